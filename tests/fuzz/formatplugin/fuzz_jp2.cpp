/*
 * Caps the pixel count and walks the boxes of the raw bytes. It then writes the bytes to the
 * in-memory file. If the open returns 0, it reads page 0 and frees the comment text; close always
 * runs.
 */
#include "FuzzSession.h"

#include "jp2/jp2_codec.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small inputs can claim huge images; keep within the fuzzer's memory.
    qelfmt::jp2SetPixelLimit(1 << 20);
    std::vector<uint8_t> geo;
    qelfmt::jp2WalkBoxes(data, size, &geo);
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    fuzzsupport::Session f;
    if (qelfmt::jp2Open(&f.s, FMT_MODE_READ) == 0) {
        qelfmt::jp2ReadPage(&f.s, 0);
        free(qelfmt::jp2CommentText(&f.s));
    }
    qelfmt::jp2Close(&f.s);
    return 0;
}
