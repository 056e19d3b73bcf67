// Fuzz target: the threaded decode at an eighth on arbitrary bytes, cut into
// small pieces so that every file has meeting points. Whatever picture it
// gives must be libjpeg's own decode at scale 1/8 of the same bytes.
#include "readers/JpegEighth.h"
#include "tests/readers/JpegEighthReference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint8_t opts = data[size - 1];
    TJpegEighthOptions o;
    o.threads = 1 + (opts & 3);
    o.pieceBytes = 64 + size_t(opts >> 2) * 32;
    QelImage* image = DecodeJpegEighth(data, size - 1, o);
    if (image) {
        const jpegeighth::TReference ref = jpegeighth::LibraryEighth(data, size - 1);
        if (ref.samples.empty() || !jpegeighth::Difference(*image, ref).empty()) {
            std::fprintf(stderr, "the picture differs from libjpeg's decode at 1/8\n");
            std::abort();
        }
        qelImageFree(image);
    }
    return 0;
}
