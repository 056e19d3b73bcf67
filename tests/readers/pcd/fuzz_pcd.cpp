// libFuzzer target for the Photo-CD Huffman residual decoder: tables and
// row headers from the bytes, planes bounded whatever the rows claim.
#include "readers/pcd/PCDDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // 1537 and more pixels a row take three tables.
    const uint32_t w = (data[0] & 0x80) ? 1537 + (data[0] & 0x7F) : uint32_t(data[0]) + 1;
    const uint32_t h = uint32_t(data[1]) + 1;
    std::vector<uint8_t> stream(data + 2, data + size);
    std::vector<uint8_t> luma(size_t(w) * h), c1(size_t(w) * ((h + 1) / 2)), c2(c1.size());
    TPCDPlanes planes{{luma.data(), c1.data(), c2.data()}, {luma.size(), c1.size(), c2.size()}};
    TExtMemoryStream s(stream.data(), stream.size());
    TPCDDecoder d(&s);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(&planes);
    uint8_t* unused = nullptr;
    try {
        d.DecodeBlock(src, unused, int32_t(w), int32_t(h));
    } catch (const EReadError&) {
    } catch (const EAbort&) {
    }
    return 0;
}
