// libFuzzer target for the GIF first-frame reader: any input gives an image or one
// of the readers' errors, and nothing is read or written out of bounds.
#include "readers/ExtCompression.h"
#include "readers/gif/GIFReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    TExtMemoryStream stream(bytes.data(), bytes.size());
    TGIFGraphic reader;
    try {
        reader.LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
    } catch (const EReadError&) {
    } catch (const EColorConversionError&) {
    } catch (const EGraphicCompression&) {
    }
    return 0;
}
