// libFuzzer target for the registry's read road: the class the registry
// picks for the bytes reads them, and any input gives an image or one of
// the readers' errors.
#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    TExtMemoryStream stream(bytes.data(), bytes.size());
    const TGraphicClass* cls = GlobalFileFormatList().ClassForStream(stream);
    if (!cls)
        return 0;
    auto reader = cls->Create();
    try {
        reader->LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
    } catch (const EReadError&) {
    } catch (const EColorConversionError&) {
    } catch (const EGraphicCompression&) {
    }
    return 0;
}
