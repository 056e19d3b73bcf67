// libFuzzer target for the TIFF and GIF LZW decoders.
#include "readers/ExtCompression.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t room = size_t(data[0]) * 31 + 1;
    std::vector<uint8_t> packed(data + 1, data + size);
    {
        TTIFFLZWDecoder d;
        std::vector<uint8_t> out(room);
        const uint8_t* src = packed.data();
        uint8_t* dst = out.data();
        d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(out.size()));
    }
    // Every minimum code size, the hostile ones included.
    const int codeSize = data[0] % 14;
    TGIFLZWDecoder d(codeSize);
    std::vector<uint8_t> out(room);
    const uint8_t* src = packed.data();
    uint8_t* dst = out.data();
    d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(out.size()));
    return 0;
}
