// libFuzzer target for the CCITT group 3 and modified Huffman decoders.
#include "readers/tiff/CCITTDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // The first byte and the low four bits of the second byte give the width minus one, so width
    // runs from 1 to 4096; for example, bytes 0xFF and 0x0F give 0xFFF + 1 = 4096.
    const uint32_t width = uint32_t(data[0] | (data[1] & 0x0F) << 8) + 1;
    const bool reverse = data[1] & 0x10, word = data[1] & 0x20;
    // This is room for data[2] + 1 rows of one-bit pixels, each row rounded up to whole bytes. A
    // width of 10 needs 2 bytes a row, so data[2] = 3 gives 2 * 4 = 8 bytes.
    const size_t room = (size_t(width) + 7) / 8 * (size_t(data[2]) + 1);
    std::vector<uint8_t> packed(data + 3, data + size);
    std::vector<uint8_t> out(room);
    {
        TCCITTFax3Decoder d(0, reverse, false, width);
        const uint8_t* src = packed.data();
        uint8_t* dst = out.data();
        d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(out.size()));
    }
    // The second decoder gets the same coded bytes and the same output buffer, and it also gets
    // the 0x20 flag from the second header byte.
    TCCITTMHDecoder d(0, reverse, word, width);
    const uint8_t* src = packed.data();
    uint8_t* dst = out.data();
    d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(out.size()));
    return 0;
}
