// libFuzzer target for the BMP, icon and cursor readers: any input must
// give an image or a FormatError, never a read or write out of bounds.
#include "BmpCodec.h"
#include "IconCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace winformats;
    DecodeLimits limits;
    limits.maxPixels = int64_t(1) << 22; // keeps each run fast and small
    try {
        DecodeBmp(data, size, limits);
    } catch (const FormatError&) {
    }
    // The file reader's road: pixels read straight into the image.
    try {
        MemorySource source(data, size);
        DecodeBmp(source, limits);
    } catch (const FormatError&) {
    }
    // The same bytes as a bare DIB, plain and as an icon image.
    for (bool iconRows : {false, true}) {
        try {
            DecodeDib(data, size, 0, 0, iconRows, limits);
        } catch (const FormatError&) {
        }
    }
    for (IconKind kind : {IconKind::Icon, IconKind::Cursor}) {
        LooksLikeIconDirectory(data, size, kind);
        try {
            IconImage icon = DecodeIconFile(data, size, kind, limits);
            RenderIcon(icon, kind == IconKind::Cursor ? 32 : icon.width, kind == IconKind::Cursor ? 32 : icon.height,
                       kind == IconKind::Cursor ? 128 : 255);
        } catch (const FormatError&) {
        }
    }
    return 0;
}
