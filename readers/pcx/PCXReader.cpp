/*
 * Loads PCX images with one plane of 1, 2, 4 or 8 bits, two to four one-bit planes, or three 8-bit
 * planes. The 128-byte header gives the window, plane count, bits per plane and bytes per plane
 * line. LoadFromStream takes the palette from the header, a 769-byte trailer, fixed VGA colours or
 * a grey ramp, then reads all remaining data and run-length decodes it in one call when the
 * encoding byte is 1. Bit planes are merged into 4-bit pixels by hand, and every other layout goes
 * through Converter. Short data leaves the later rows blank and raises a read error once every row
 * is stored.
 */
#include "PCXReader.h"

#include "readers/ExtCompression.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool ValidVersion(uint8_t v) { return v == 0 || v == 2 || v == 3 || v == 5; }

// The standard 16 colours of a VGA text screen, for files that carry no
// palette of their own.
const uint8_t kVga16[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                               {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                               {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                               {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

const char* const kPcx = "PCX";

} // namespace

bool TPCXGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    if (stream.Remaining() <= 128)
        return false;
    uint8_t h[128];
    if (stream.Read(h, 128) != 128)
        return false;
    // The first byte must be 10 or 205, the version 0, 2, 3 or 5, and the encoding byte 0 or 1.
    return (h[0] == 10 || h[0] == 205) && ValidVersion(h[1]) && h[2] <= 1;
}

bool TPCXGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    uint8_t h[128];
    stream.ReadBuffer(h, 128);
    if (h[0] != 10 && h[0] != 205)
        return false;
    // The window is inclusive, so an xmin of 0 and an xmax of 639 give 640 pixels.
    const int xmin = Le16(h + 4), ymin = Le16(h + 6), xmax = Le16(h + 8), ymax = Le16(h + 10);
    if (xmax < xmin || ymax < ymin)
        return false;
    TImageProperties& p = ImageHeader;
    p.FileVersion = h[1];
    p.PixelWidth = uint32_t(xmax - xmin + 1);
    p.PixelHeight = uint32_t(ymax - ymin + 1);
    p.SampleCount = h[65];
    p.SampleBits = h[3];
    // Three planes of 8 bits give 24, and any product above 255 is held to 255.
    p.PixelBits = uint8_t(std::min(255, h[65] * h[3]));
    // More than 8 bits per pixel is read as RGB.
    p.Scheme = p.PixelBits <= 8 ? psIndexed : psRGB;
    p.Coding = h[2] == 1 ? ckRunLength : ckNone;
    p.DpiX = Le16(h + 12);
    p.DpiY = Le16(h + 14);
    return true;
}

void TPCXGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    // An unreadable header leaves the graphic cleared with no error raised.
    if (!ReadImageHeader(stream, 0))
        return;
    stream.Seek(StreamOrigin);
    BeginRows(kStagePreparing);
    uint8_t h[128];
    stream.ReadBuffer(h, 128);
    if (h[0] != 10 && h[0] != 205)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    const TImageProperties& p = ImageHeader;
    const unsigned planes = h[65], bits = h[3];
    const size_t bytesPerLine = Le16(h + 66);
    const unsigned paletteInfo = Le16(h + 68);

    // The layouts this reader can store; anything else would be read past
    // its planes. Two to four planes of one bit (4, 8 or 16 colours) make
    // a 4-bit pixel, plane k giving bit k of the colour index.
    const bool bitPlanes = planes >= 2 && planes <= 4 && bits == 1;
    const bool single = planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    const bool rgb = planes == 3 && bits == 8;
    if (!bitPlanes && !single && !rgb)
        throw EInvalidGraphic(InvalidColorFormatText(kPcx));
    // Every plane line must hold the pixels it stands for.
    if (bytesPerLine == 0 || bytesPerLine * 8 < size_t(p.PixelWidth) * bits)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));

    int bpp;
    if (bitPlanes) {
        bpp = 4;
    } else {
        Converter.SetInScheme(TPixelScheme(p.Scheme));
        Converter.SetInSampleBits(uint8_t(bits));
        Converter.SetInSampleCount(uint8_t(planes));
        Converter.SetOutScheme(p.Scheme == psIndexed ? psIndexed : psBGR);
        // Two-bit pixels come out as four-bit ones.
        Converter.SetOutSampleBits(uint8_t(p.PixelBits == 2 ? 4 : bits));
        Converter.SetOutSampleCount(uint8_t(planes));
        bpp = Converter.PixelFormatOf(1);
    }

    const uint64_t fileEnd = stream.Size();
    const uint64_t dataStart = stream.Position();
    TExtPalette palette;
    if (bpp != 24) {
        // Version 3 with more than one bit per pixel takes the fixed 16 colours, 8-bit files
        // included.
        if (p.FileVersion == 3 && bpp != 1) {
            for (int i = 0; i < 16; ++i)
                palette.push_back(QelRGBQuad{kVga16[i][2], kVga16[i][1], kVga16[i][0], 0});
        } else if (bpp == 1) {
            // One-bit images get a grey palette.
            palette = Converter.GreyPalette(false);
        } else if (bpp == 4) {
            if (paletteInfo == 2 && !bitPlanes) {
                palette = Converter.GreyPalette(false);
            } else {
                // The header palette is 16 triples starting at byte 16.
                const void* data = h + 16;
                if (bitPlanes) {
                    for (int i = 0; i < 16; ++i)
                        palette.push_back(QelRGBQuad{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i], 0});
                } else {
                    // Two-bit colours are widened to four bits with their
                    // palette spread to match.
                    palette = Converter.PaletteFromData(&data, 1, plPacked8x3, 16, false);
                }
            }
        } else if (bpp == 8) {
            bool found = false;
            // An 8-bit palette sits in the file's last 769 bytes: a byte 12, then 256 triples. The
            // stream is put back at the data afterwards.
            if (fileEnd >= dataStart + 769) {
                uint8_t tail[769];
                stream.Seek(fileEnd - 769);
                stream.ReadBuffer(tail, sizeof tail);
                stream.Seek(dataStart);
                if (tail[0] == 12) {
                    const void* data = tail + 1;
                    palette = Converter.PaletteFromData(&data, 1, plPacked8x3, 256, false);
                    found = true;
                }
            }
            if (!found && paletteInfo == 2)
                palette = Converter.GreyPalette(false);
        }
    }

    const size_t line = size_t(planes) * bytesPerLine;
    uint64_t dataSize = fileEnd > dataStart ? fileEnd - dataStart : 0;
    // Those 769 bytes are never treated as pixel data, whether or not the marker byte was found.
    if (bpp == 8 && dataSize >= 769)
        dataSize -= 769;
    const bool rle = p.Coding == ckRunLength;
    // Every output byte of a run-length file costs at least 2/63 bytes.
    SizeBitmap(p.PixelWidth, p.PixelHeight, bpp, stream, (rle ? 31.5 : 1.0) * 8.0 / double(planes * bits));
    if (!palette.empty())
        SetPalette(palette);

    const uint32_t width = p.PixelWidth, height = p.PixelHeight;
    const size_t total = line * height;
    // The data bound what they can unpack to (a run of two bytes gives at
    // most 63, a stored byte one), so a header that claims huge lines holds
    // no more memory than its data could fill; rows beyond stay blank.
    const uint64_t canHold = rle ? dataSize / 2 * 63 + 63 : dataSize;
    // For example, 100 run-length bytes can hold at most 50 * 63 + 63 = 3213 bytes.
    std::vector<uint8_t> pixels(size_t(std::min<uint64_t>(total, canHold)), 0);
    size_t produced;
    {
        // Stored data are read only up to the image's total.
        std::vector<uint8_t> data(size_t(std::min<uint64_t>(dataSize, rle ? dataSize : total)));
        const size_t got = stream.Read(data.data(), data.size());
        if (rle) {
            TPCXRLEDecoder decoder;
            decoder.BeginDecoding();
            const uint8_t* src = data.data();
            uint8_t* dst = pixels.data();
            decoder.DecodeBlock(src, dst, int32_t(std::min<size_t>(got, 0x7FFFFFFF)),
                                int32_t(std::min<size_t>(pixels.size(), 0x7FFFFFFF)));
            decoder.EndDecoding();
            produced = decoder.Produced;
        } else {
            if (got)
                std::memcpy(pixels.data(), data.data(), got);
            produced = got;
        }
    }
    Progress(psEnding, 0, false, "");
    BeginRows(kStageTransfering);

    // The row the buffer ends in, then blank rows.
    const size_t fullRows = pixels.size() / line;
    // With a line of 80 and 250 bytes decoded, rows 0 to 2 come from the buffer. Row 3 comes from
    // spare, holding its first 10 bytes, and spare is zeroed at row 4 for the rest.
    std::vector<uint8_t> spare(fullRows < height ? line : 0, 0);
    if (!spare.empty() && pixels.size() > fullRows * line)
        std::memcpy(spare.data(), pixels.data() + fullRows * line, pixels.size() - fullRows * line);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = y < fullRows ? pixels.data() + size_t(y) * line : spare.data();
        if (y == fullRows + 1)
            std::fill(spare.begin(), spare.end(), uint8_t(0));
        uint8_t* dst = ScanLine(int(y));
        if (bitPlanes) {
            // Two pixels go in each byte, high nibble first. The row is cleared first because the
            // bits are ORed in. Plane bits 1, 0, 1, 1 give index 13.
            std::memset(dst, 0, (size_t(width) * 4 + 7) / 8);
            for (uint32_t x = 0; x < width; ++x) {
                const size_t byte = x / 8;
                const int bit = 7 - int(x % 8);
                unsigned v = 0;
                for (unsigned k = 0; k < planes; ++k)
                    v |= unsigned((src[k * bytesPerLine + byte] >> bit) & 1) << k;
                dst[x / 2] |= uint8_t((x & 1) ? v : v << 4);
            }
        } else if (rgb) {
            // The three colour planes of a line sit bytesPerLine apart in the decoded data.
            const void* planesP[3] = {src, src + bytesPerLine, src + 2 * bytesPerLine};
            Converter.ConvertPixels(planesP, 3, dst, width);
        } else {
            Converter.ConvertPixels(src, dst, width);
        }
        if (RowDone(y, height))
            return;
    }
    // A short file throws only after every row, blank ones included, is in the bitmap.
    if (produced < total)
        throw EReadError(StreamReadErrorText(kPcx));
    Progress(psEnding, 100, false, "");
}

namespace extclasses {
const TGraphicClass PCX = {"TPCXGraphic", true, &TPCXGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TPCXGraphic); }, false};
}
