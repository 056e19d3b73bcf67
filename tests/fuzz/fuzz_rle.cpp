// libFuzzer target for the run-length decoders: whatever the bytes claim,
// no decoder reads past its input or writes past its output.
#include "readers/ExtCompression.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the output size, the rest is the packed data
    // (copied so that the sanitizer sees its exact end).
    const size_t room = size_t(data[0]) * 7 + 1;
    std::vector<uint8_t> packed(data + 1, data + size);
    std::unique_ptr<TDecoder> decoders[] = {
        std::make_unique<TTargaRLEDecoder>(8),  std::make_unique<TTargaRLEDecoder>(16),
        std::make_unique<TTargaRLEDecoder>(24), std::make_unique<TTargaRLEDecoder>(32),
        std::make_unique<TPackbitsRLEDecoder>(), std::make_unique<TPCXRLEDecoder>(),
        std::make_unique<TSGIRLEDecoder>(8),    std::make_unique<TSGIRLEDecoder>(16),
        std::make_unique<TCUTRLEDecoder>(),     std::make_unique<TPSPRLEDecoder>(),
        std::make_unique<TRLADecoder>(),        std::make_unique<TThunderDecoder>(3),
    };
    for (auto& d : decoders) {
        std::vector<uint8_t> out(room);
        const uint8_t* src = packed.data();
        uint8_t* dst = out.data();
        // Targa counts pixels: at most room / 4 of the widest.
        const bool pixels = dynamic_cast<TTargaRLEDecoder*>(d.get()) != nullptr;
        d->DecodeBlock(src, dst, int32_t(packed.size()), int32_t(pixels ? room / 4 : room));
    }
    // The encoder: any row packs within its bound and decodes back.
    for (int bits : {8, 16, 24, 32}) {
        const size_t b = size_t((bits + 1) / 8);
        const uint32_t count = uint32_t(packed.size() / b);
        if (!count)
            continue;
        TTargaRLEDecoder t(bits);
        std::vector<uint8_t> enc(TTargaRLEDecoder::EncodeBound(count, bits));
        uint32_t stored = 0;
        t.EncodeBlock(packed.data(), enc.data(), count, stored);
        if (stored > enc.size())
            __builtin_trap();
        std::vector<uint8_t> back(size_t(count) * b);
        const uint8_t* src = enc.data();
        uint8_t* dst = back.data();
        t.DecodeBlock(src, dst, int32_t(stored), int32_t(count));
        if (std::vector<uint8_t>(packed.begin(), packed.begin() + long(back.size())) != back)
            __builtin_trap();
    }
    return 0;
}
