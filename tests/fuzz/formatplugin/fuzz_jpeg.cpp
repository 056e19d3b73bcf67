#include "FuzzSession.h"

#include "jpeg/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small inputs can claim huge images; keep within the fuzzer's memory.
    qelfmt::jpegSetPixelLimit(1 << 22);
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    fuzzsupport::Session f;
    if (qelfmt::jpegOpen(&f.s, FMT_MODE_READ) == 0)
        qelfmt::jpegReadPage(&f.s, 0);
    qelfmt::jpegClose(&f.s);
    return 0;
}
