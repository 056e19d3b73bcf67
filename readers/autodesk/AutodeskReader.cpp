/*
 * Reads an uncompressed 8-bit indexed image made of a 32-byte header, then 256 palette triples,
 * then width bytes per row. The header's first little-endian word is 0x9119, and its words at
 * bytes 2 and 4 give the width and height. AcceptsStream only peeks, and its guard puts the stream
 * back afterwards. LoadFromStream checks the header through ReadImageHeader, seeks back to
 * StreamOrigin and reads the header again before the palette and rows.
 */
#include "AutodeskReader.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Components run 0 to 63; a larger value is clipped rather than wrapped.
uint8_t Six(uint8_t v) { return uint8_t(v >= 64 ? 255 : v * 4); }

} // namespace

bool TAutodeskGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    // A stream of exactly 32 bytes is refused too, since a header with nothing after it is not
    // taken.
    if (stream.Remaining() <= 32)
        return false;
    uint8_t h[32];
    if (stream.Read(h, 32) != 32)
        return false;
    return Le16(h) == 0x9119 && h[10] == 8 && h[11] == 0;
}

bool TAutodeskGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    uint8_t h[32];
    stream.ReadBuffer(h, 2);
    if (Le16(h) != 0x9119)
        return false;
    stream.ReadBuffer(h + 2, 30);
    TImageProperties& p = ImageHeader;
    p.Scheme = psIndexed;
    p.PixelWidth = Le16(h + 2);
    p.PixelHeight = Le16(h + 4);
    p.SampleBits = 8;
    p.SampleCount = 1;
    p.PixelBits = 8;
    p.Coding = ckNone;
    return true;
}

void TAutodeskGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    if (!ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    stream.Seek(StreamOrigin);
    BeginRows(kStageTransfering);
    uint8_t h[32];
    stream.ReadBuffer(h, 32);
    uint8_t map[768];
    stream.ReadBuffer(map, sizeof map);
    TExtPalette palette(256);
    // Each triple goes into the quad in reverse byte order, and each component is scaled by Six,
    // so 63 becomes 252.
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = QelRGBQuad{Six(map[3 * i + 2]), Six(map[3 * i + 1]),
                                        Six(map[3 * i]), 0};
    const uint32_t width = ImageHeader.PixelWidth, height = ImageHeader.PixelHeight;
    SizeBitmap(width, height, 8, stream, 1.0);
    SetPalette(palette);
    for (uint32_t y = 0; y < height; ++y) {
        // A short row throws, and the rows stored before it stay in the bitmap.
        if (stream.Read(ScanLine(int(y)), width) != width)
            throw EReadError(StreamReadErrorText(FormatName()));
        if (RowDone(y, height))
            return;
    }
    Progress(psEnding, 100, false, "");
}

namespace extclasses {
const TGraphicClass Autodesk = {"TAutodeskGraphic", true, &TAutodeskGraphic::AcceptsStream,
                                [] { return std::unique_ptr<TExtFormatGraphic>(new TAutodeskGraphic); }, false};
}
