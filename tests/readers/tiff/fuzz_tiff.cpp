// libFuzzer target for the TIFF and EPS readers: any input gives an image or one
// of the readers' errors, and nothing is read or written out of bounds.
#include "readers/ExtCompression.h"
#include "readers/tiff/TIFFReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    TExtMemoryStream stream(bytes.data(), bytes.size());
    // The EPS reader on the same bytes: it finds a preview or fails.
    TTIFFGraphic reader;
    TEPSGraphic eps;
    try {
        if (size >= 4 && data[0] == 0xC5)
            eps.LoadFromStream(stream);
        else
            reader.LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
    } catch (const EReadError&) {
    } catch (const EColorConversionError&) {
    } catch (const EGraphicCompression&) {
    }
    return 0;
}
