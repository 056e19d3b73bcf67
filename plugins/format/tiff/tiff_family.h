// The TIFF family (TIFF, STK, PSIA, Fluoview) of qel5_format_plugin,
// descriptor indices 1 to 4, on libtiff.
#pragma once

#include "qel_contract.h"

#include <cstdint>

namespace qelfmt {

int tiffTest(const uint8_t* head, int count);
int tiffOpen(FormatSession* session, int mode);
void tiffClose(FormatSession* session);
int tiffPageCount(FormatSession* session);
FormatImageInfo* tiffImageInfo(FormatImageInfo* result, FormatSession* session, int page);
int tiffReadPage(FormatSession* session, int page);
int tiffWritePage(FormatSession* session);
int tiffReadMetadata(FormatSession* session, int page, int kind, int tag, int type);
char* tiffCommentText(FormatSession* session);

// Largest width x height a read accepts and libtiff's largest single
// allocation (the fuzz target lowers both).
void tiffSetLimits(int64_t pixels, int64_t allocBytes);

} // namespace qelfmt
