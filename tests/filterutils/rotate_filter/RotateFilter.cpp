// A test filter library that replaces the image block: it turns the image a
// quarter turn clockwise into a new block and frees the one it was lent, as
// a rotating filter of a plug-in library does.
#include "qel_contract.h"

#include <cstring>

namespace {
int calls = 0;
}

extern "C" {

QEL_EXPORT int32_t testRotateFilter(FilterRecord* record)
{
    ++calls;
    if (!record || record->size < QEL_FILTER_RECORD_MIN_SIZE || !record->bitmap)
        return 1;
    QelImage* src = record->bitmap;
    if (src->bitsPerPixel != 8 && src->bitsPerPixel != 24 && src->bitsPerPixel != 32)
        return 1;
    QelImage* dst = qelImageCreate(src->height, src->width, src->bitsPerPixel);
    if (!dst)
        return 1;
    const int bpp = src->bitsPerPixel / 8;
    // Clockwise: source (x, y) goes to (height - 1 - y, x).
    for (int y = 0; y < src->height; ++y) {
        const uint8_t* row = qelImageRow(src, y);
        for (int x = 0; x < src->width; ++x)
            std::memcpy(qelImageRow(dst, x) + (src->height - 1 - y) * bpp, row + x * bpp, size_t(bpp));
    }
    dst->colorCount = src->colorCount;
    std::memcpy(dst->colors, src->colors, sizeof(dst->colors));
    QelPalette* pal = nullptr;
    if (record->palette) {
        pal = qelPaletteCreate(record->palette->count);
        if (!pal) {
            qelImageFree(dst);
            return 1;
        }
        std::memcpy(pal->entries, record->palette->entries, sizeof(pal->entries));
    }
    // Whoever replaces a block deletes the one it replaced.
    qelImageFree(src);
    qelPaletteFree(record->palette);
    record->bitmap = dst;
    record->palette = pal;
    return 0;
}

QEL_EXPORT int testRotateFilterCalls(void)
{
    return calls;
}

} // extern "C"
