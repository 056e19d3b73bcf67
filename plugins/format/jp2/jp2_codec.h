// JPEG-2000 codec of qel5_format_plugin (sub-format 5) on OpenJPEG, with a
// box layer of its own for the GeoJP2 box OpenJPEG does not know.
#pragma once

#include "qel_contract.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelfmt {

// What the first colour specification box of a JP2 header says.
struct Jp2Colour {
    bool present = false;   // a colr box was found
    uint8_t method = 0;     // 1 enumerated, 2 and 3 an ICC profile
    uint32_t enumerated = 0;
    char profileSpace[5] = {0, 0, 0, 0, 0};  // the ICC profile's data colour space
    bool palette = false;   // the header holds a pclr box
};

// The top-level boxes up to the code stream; false when they are broken.
// The payload of the last GeoJP2 box goes to geo, the colour boxes of the
// JP2 header to colour.
bool jp2WalkBoxes(const uint8_t* data, size_t size, std::vector<uint8_t>* geo, Jp2Colour* colour = nullptr);
bool jp2InsertGeoBox(std::vector<uint8_t>& file, const std::vector<uint8_t>& payload);
// The largest image a read accepts (a fuzzer keeps it small).
void jp2SetPixelLimit(int64_t pixels);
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
