// Filters that change the colour depth, take channels apart or put them
// together, and lay a second image over the current one.
#pragma once

#include "qel_contract.h"

#include <cstdint>

class TBitmap;

// Parameter 0 (by pointer) of CombineChannelsProc.
struct CombineChannelsParams {
    uint32_t sizeRule = 0; // 0: the largest sides of the three, 1: the smallest
    TBitmap* red = nullptr;
    TBitmap* green = nullptr;
    TBitmap* blue = nullptr;
};

// Parameter 0 (by pointer) of AddImageProc.
struct AddImageParams {
    uint8_t writeMode = 0; // 0..4, see AddImageProc
    uint8_t sizeRule = 0;  // 0 current, 1 second, 2 larger sides, 3 smaller sides
    uint8_t keyRed = 0, keyGreen = 0, keyBlue = 0;
    TBitmap* second = nullptr;
    uint32_t fuseOn = 0;
    int32_t fusePercent = 100;
};

void InitCombineChannelsParams(CombineChannelsParams& params);
void InitAddImageParams(AddImageParams& params);

// Channel 0 red, 1 green, 2 blue: the image becomes an 8-bit grey image of
// that channel. 1 for a missing, empty or not 24-bit image, or a stop.
int32_t ExtractChannel(FilterRecord* record, int channel);
// Sets the channels not kept to 0 inside the selection.
int32_t KeepChannels(FilterRecord* record, bool red, bool green, bool blue);

extern "C" {
int32_t ColorDepthFilter(FilterRecord* record);
int32_t ExtractChannelProc(FilterRecord* record);
int32_t ExtractRedProc(FilterRecord* record);
int32_t ExtractGreenProc(FilterRecord* record);
int32_t ExtractBlueProc(FilterRecord* record);
int32_t KeepRedGreenProc(FilterRecord* record);
int32_t KeepRedBlueProc(FilterRecord* record);
int32_t KeepGreenBlueProc(FilterRecord* record);
int32_t CombineChannelsProc(FilterRecord* record);
int32_t AddImageProc(FilterRecord* record);
}
