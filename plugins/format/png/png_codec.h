// PNG codec of qel5_format_plugin (sub-format 6).
#pragma once

#include "qel_contract.h"

#include <cstdint>

namespace qelfmt {

// The session's option word that selects interlaced writing (0 plain, any
// other value Adam7).
constexpr int kPngInterlaceOption = 3;

int pngTest(const uint8_t* head, int count);
int pngOpen(FormatSession* session, int mode);
void pngClose(FormatSession* session);
int pngPageCount(FormatSession* session);
FormatImageInfo* pngImageInfo(FormatImageInfo* result, FormatSession* session);
int pngReadPage(FormatSession* session, int page);
char* pngCommentText(FormatSession* session);
int pngWritePage(FormatSession* session);

// The options panel (Qt widgets under the host's parent widget).
void createPngOptions(FormatSession* session, QelWindow parent);
void applyPngOptions(FormatSession* session, QelWindow parent);

// Largest width x height a read accepts (the fuzz target lowers it).
void pngSetPixelLimit(int64_t pixels);

} // namespace qelfmt
