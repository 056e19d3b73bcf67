// Small images from value lists, and a filter run on them the way the host
// runs it (the handles lent in a record, with an optional selection,
// parameters and stop answer).
#pragma once

#include "Bitmap.h"
#include "PointListUnit.h"
#include "QELFilterUtils.h"

#include <array>
#include <memory>
#include <vector>

namespace kit {

using RGB = std::array<uint8_t, 3>; // red, green, blue

// 8-bit grey (the grey ramp palette), values row by row.
std::unique_ptr<TBitmap> Grey(int w, int h, const std::vector<int>& values);
// 24-bit, pixels row by row.
std::unique_ptr<TBitmap> Rgb(int w, int h, const std::vector<RGB>& pixels);
// The bytes of an 8-bit image, or one channel (0 blue, 1 green, 2 red) of a
// 24-bit one, row by row.
std::vector<int> Values(const TBitmap& b, int channel = 0);
std::vector<RGB> Pixels(const TBitmap& b);
bool SamePicture(const TBitmap& a, const TBitmap& b);

struct Params {
    FilterParamList list{};
    explicit Params(const std::vector<int32_t>& ints = {});
    ~Params();
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;
    void SetFloat(int index, float v);
    FilterParamList* get() { return list.count ? &list : nullptr; }
};

struct Runner {
    FilterParamList* params = nullptr;
    const TPointList* selection = nullptr;
    bool stop = false;       // the stop query answers yes from the first call
    int stopAfter = -1;      // or after this many queries
    const char* fileName = nullptr;
    int32_t operator()(FilterProc fn, TBitmap& b) const;
};

} // namespace kit
