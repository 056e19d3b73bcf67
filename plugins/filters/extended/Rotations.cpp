// The two quarter turns: a new image block with width and height swapped
// replaces the one the host lent.
#include "ExtendedFilters.h"

#include "FilterPluginUtils.h"

#include <cstring>

using namespace qelfp;

namespace {

// The colour table of a turned 8-bit image: the palette the host lent, else
// the block's own table, else the grey ramp; entries past them stay zero.
void FillColourTable(const FilterRecord* record, const ImageDesc& src, QelImage* dst)
{
    dst->colorCount = 256;
    std::memset(dst->colors, 0, sizeof(dst->colors));
    const QelPalette* pal = record->palette;
    if (pal && pal->count > 0 && pal->count <= 256) {
        for (int32_t i = 0; i < pal->count; ++i)
            dst->colors[i] = QelRGBQuad{pal->entries[i].blue, pal->entries[i].green, pal->entries[i].red, 0};
        return;
    }
    const QelImage* block = src.block;
    if (block->colorCount > 0 && block->colorCount <= 256) {
        for (int32_t i = 0; i < block->colorCount; ++i)
            dst->colors[i] = QelRGBQuad{block->colors[i].blue, block->colors[i].green, block->colors[i].red, 0};
        return;
    }
    for (int i = 0; i < 256; ++i)
        dst->colors[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
}

int32_t Rotate(FilterRecord* record, ImageDesc& src, bool right)
{
    if (src.bitsPerPixel != 8 && src.bitsPerPixel != 24)
        return 1;
    uint8_t* bits = nullptr;
    QelPalette* unusedPalette = nullptr;
    QelImage* dst = createDibSection(src.height, src.width, src.bitsPerPixel, 0, nullptr, bits, unusedPalette);
    if (!dst || !bits) {
        qelImageFree(dst);
        return 1;
    }
    if (src.bitsPerPixel == 8)
        FillColourTable(record, src, dst);
    else
        dst->colorCount = 0;
    const int bpp = src.bitsPerPixel / 8;
    const int32_t W = src.width, H = src.height;
    const int64_t dstStride = dst->stride;
    const bool done = forEachRow(record, 0, H, H, right ? "Right rotation" : "Left rotation", true, [&](int32_t y) {
        const uint8_t* s = src.Row(y);
        if (right) {
            // Source row y becomes column H - 1 - y, read top to bottom.
            uint8_t* d = bits + int64_t(H - 1 - y) * bpp;
            for (int32_t x = 0; x < W; ++x, s += bpp, d += dstStride)
                std::memcpy(d, s, size_t(bpp));
        } else {
            // Source row y becomes column y, read bottom to top.
            uint8_t* d = bits + int64_t(W - 1) * dstStride + int64_t(y) * bpp;
            for (int32_t x = 0; x < W; ++x, s += bpp, d -= dstStride)
                std::memcpy(d, s, size_t(bpp));
        }
    });
    if (!done) {
        // A half-turned image is no result: the old one stays, and the call
        // fails so nothing marks the image changed.
        qelImageFree(dst);
        return 1;
    }
    qelImageFree(record->bitmap);
    record->bitmap = dst;
    return 0;
}

} // namespace

extern "C" {

int32_t filterRR(FilterRecord* record)
{
    return runEntry(record, [](FilterRecord* r, ImageDesc& img) { return Rotate(r, img, true); });
}

int32_t filterRL(FilterRecord* record)
{
    return runEntry(record, [](FilterRecord* r, ImageDesc& img) { return Rotate(r, img, false); });
}

} // extern "C"
