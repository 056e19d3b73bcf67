// libFuzzer target for the Targa reader and writer: any input gives an
// image or one of the readers' errors, nothing is read or written out of
// bounds, and an image that was read is written and read back unchanged.
#include "readers/ExtCompression.h"
#include "readers/targa/TargaReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class VectorOutput : public TExtOutput {
public:
    void Write(const void* data, size_t size) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    std::vector<uint8_t> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    TExtMemoryStream stream(bytes.data(), bytes.size());
    TTargaGraphic reader;
    try {
        TTargaGraphic::AcceptsStream(stream);
        reader.LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
        return 0;
    } catch (const EReadError&) {
        return 0;
    } catch (const EColorConversionError&) {
        return 0;
    } catch (const EGraphicCompression&) {
        return 0;
    }
    if (reader.Empty() || reader.Width() > 0xFFFF || reader.Height() > 0xFFFF)
        return 0;
    VectorOutput out;
    TTargaGraphic writer;
    if (!writer.WriteTarga(reader, out, true))
        __builtin_trap();
    TExtMemoryStream back(out.bytes.data(), out.bytes.size());
    TTargaGraphic again;
    again.LoadFromStream(back);
    if (again.Width() != reader.Width() || again.Height() != reader.Height() ||
        again.BitsPerPixel() != reader.BitsPerPixel())
        __builtin_trap();
    const size_t rowBytes = (size_t(reader.Width()) * size_t(reader.BitsPerPixel() == 15 ? 16 : reader.BitsPerPixel()) + 7) / 8;
    for (int y = 0; y < reader.Height(); ++y)
        if (std::memcmp(reader.ScanLine(y), again.ScanLine(y), rowBytes) != 0)
            __builtin_trap();
    return 0;
}
