// BioRad PIC reader of qel5_format_plugin (sub-format 7, read-only).
#pragma once

#include "qel_contract.h"

#include <cstdint>

namespace qelfmt {

// 0 when the head carries the BioRad mark, -1 otherwise.
int bioRadTest(const uint8_t* head, int count);
int bioRadOpen(FormatSession* session, int mode);
void bioRadClose(FormatSession* session);
int bioRadPageCount(FormatSession* session);
FormatImageInfo* bioRadImageInfo(FormatImageInfo* result, FormatSession* session);
// 0 when the page is read into session->bitmap, 1 on any failure.
int bioRadReadPage(FormatSession* session, int page);
char* bioRadCommentText(FormatSession* session);

} // namespace qelfmt
