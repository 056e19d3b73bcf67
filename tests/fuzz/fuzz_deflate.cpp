// libFuzzer target for the deflate decoder, fed in blocks as readers do.
#include "readers/ExtCompression.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks a block size from 1 to 64 (a byte of 70 gives 70 % 64 + 1 = 7); the
    // rest is the packed stream.
    const size_t block = size_t(data[0] % 64) + 1;
    std::vector<uint8_t> packed(data + 1, data + size);
    for (int flush : {1, 4}) {
        for (bool reset : {false, true}) {
            TLZ77Decoder d(flush, reset);
            try {
                d.BeginDecoding();
                std::vector<uint8_t> out(4096);
                uint8_t* dst = out.data();
                const uint8_t* src = packed.data();
                const uint8_t* end = packed.data() + packed.size();
                // The loop ends when the input runs out or the 4096-byte output is full.
                while (src < end && dst < out.data() + out.size()) {
                    const uint8_t* before = src;
                    const size_t n = std::min(block, size_t(end - src));
                    d.DecodeBlock(src, dst, int32_t(n), int32_t(out.data() + out.size() - dst));
                    // A block the decoder did not consume is skipped by hand, so the loop always
                    // moves forward and ends.
                    if (src == before)
                        src += n;
                }
                d.EndDecoding();
            } catch (const EGraphicCompression&) {
            }
        }
    }
    return 0;
}
