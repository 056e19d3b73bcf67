#include "FuzzSession.h"

#include "tiff/tiff_family.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small inputs can claim huge images; keep within the fuzzer's memory.
    qelfmt::tiffSetLimits(1 << 20, 64 << 20);
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    fuzzsupport::Session f;
    if (qelfmt::tiffOpen(&f.s, FMT_MODE_READ) == 0) {
        const int pages = qelfmt::tiffPageCount(&f.s);
        // Every page, bounded so that one input stays quick.
        for (int page = 0; page < pages && page < 8; ++page) {
            FormatImageInfo info;
            qelfmt::tiffImageInfo(&info, &f.s, page);
            qelImageFree(f.s.bitmap);
            qelPaletteFree(f.s.palette);
            f.s.bitmap = nullptr;
            f.s.palette = nullptr;
            qelfmt::tiffReadPage(&f.s, page);
            qelfmt::tiffReadMetadata(&f.s, page, -1, -1, -1);
        }
        free(qelfmt::tiffCommentText(&f.s));
    }
    qelfmt::tiffClose(&f.s);
    return 0;
}
