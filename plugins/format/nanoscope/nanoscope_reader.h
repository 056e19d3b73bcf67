// NanoScope II/III reader of qel5_format_plugin (sub-format 8, read-only).
#pragma once

#include "qel_contract.h"

#include <cstdint>

namespace qelfmt {

// 0 when the first 11 bytes open a NanoScope header, -1 otherwise.
int nanoScopeTest(const uint8_t* head, int count);
// 0 on success; a failed parse frees the state.
int nanoScopeOpen(FormatSession* session, int mode);
void nanoScopeClose(FormatSession* session);
int nanoScopePageCount(FormatSession* session);
FormatImageInfo* nanoScopeImageInfo(FormatImageInfo* result, FormatSession* session);
// 0 when the page was read into the session bitmap.
int nanoScopeReadPage(FormatSession* session, int page);
char* nanoScopeCommentText(FormatSession* session);

} // namespace qelfmt
