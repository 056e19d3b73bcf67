// JPEG codec of qel5_format_plugin (sub-format 0).
#pragma once

#include "qel_contract.h"

#include <cstdint>

namespace qelfmt {

int jpegTest(const uint8_t* head, int count);
int jpegOpen(FormatSession* session, int mode);
void jpegClose(FormatSession* session);
FormatImageInfo* jpegImageInfo(FormatImageInfo* result, FormatSession* session, int page);
int jpegReadPage(FormatSession* session, int page);
int jpegWritePage(FormatSession* session);

// Largest width x height a read accepts (the fuzz target lowers it).
void jpegSetPixelLimit(int64_t pixels);

} // namespace qelfmt
