// JPEG-2000 codec of qel5_format_plugin (sub-format 5). Its codec arrives
// later; until then every operation answers failure.
#pragma once

#include "qel_contract.h"

#include <cstdint>

namespace qelfmt {

int jp2Test(const uint8_t* head, int count);
int jp2Open(FormatSession* session, int mode);
void jp2Close(FormatSession* session);
FormatImageInfo* jp2ImageInfo(FormatImageInfo* result, FormatSession* session, int page);
int jp2ReadPage(FormatSession* session, int page);
int jp2WritePage(FormatSession* session);
char* jp2CommentText(FormatSession* session);
void createJp2Options(FormatSession* session, QelWindow parent);
void applyJp2Options(FormatSession* session, QelWindow parent);

} // namespace qelfmt
