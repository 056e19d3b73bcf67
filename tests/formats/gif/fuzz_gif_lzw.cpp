// libFuzzer target for the GIF LZW decoder: the first two bytes choose the
// frame's size and interlacing, the rest is image data (minimum code size
// and sub-blocks). Canary bytes behind the output catch overruns.
#include "formats/gif/GIFLzw.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int w = 1 + (data[0] & 0x3F);
    const int h = 1 + (data[1] & 0x3F);
    const bool interlaced = data[0] & 0x80;
    std::vector<uint8_t> out(size_t(w) * size_t(h) + 16, 0xA5);
    gif::ByteReader in{data + 2, size - 2, 0};
    try {
        gif::DecodePixels(in, out.data(), w, h, interlaced, [](const std::string&) {});
    } catch (const std::runtime_error&) {
    }
    if (in.pos > in.size)
        std::abort();
    for (size_t i = size_t(w) * size_t(h); i < out.size(); ++i)
        if (out[i] != 0xA5)
            std::abort();
    // What was decoded codes again and decodes back the same.
    out.resize(size_t(w) * size_t(h));
    std::vector<uint8_t> coded;
    gif::EncodeFrame(coded, 8, w, h, interlaced, out.data(), 256);
    std::vector<uint8_t> back(out.size() + 1, 0);
    gif::ByteReader again{coded.data(), coded.size(), 0};
    gif::DecodePixels(again, back.data(), w, h, interlaced, [](const std::string&) { std::abort(); });
    back.pop_back();
    if (back != out || again.pos != coded.size())
        std::abort();
    return 0;
}
