/*
 * Caps pixels and writes the input to the in-memory file. After a successful open, it calls page
 * count, image info, the page 0 read and the comment text in turn. The Session destructor frees
 * what the read handed back.
 */
#include "FuzzSession.h"

#include "png/png_codec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small inputs can claim huge images; keep within the fuzzer's memory.
    qelfmt::pngSetPixelLimit(1 << 22);
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    fuzzsupport::Session f;
    if (qelfmt::pngOpen(&f.s, FMT_MODE_READ) == 0) {
        qelfmt::pngPageCount(&f.s);
        FormatImageInfo info;
        qelfmt::pngImageInfo(&info, &f.s);
        qelfmt::pngReadPage(&f.s, 0);
        free(qelfmt::pngCommentText(&f.s));
    }
    qelfmt::pngClose(&f.s);
    return 0;
}
