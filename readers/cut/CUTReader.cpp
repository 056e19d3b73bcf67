/*
 * Loads an 8-bit run-length image whose only header is a width word and a height word, with its
 * palette taken from a separate file. LoadFromFile derives that file's name from the image path
 * before the base class loads the stream. A load straight from a stream therefore keeps whatever
 * PaletteFileName already holds, empty on a new object, and then gets a grey ramp. LoadFromStream
 * reads every remaining byte into memory and decodes one row per DecodeBlock call, with s as the
 * cursor shared by all rows.
 */
#include "CUTReader.h"

#include "readers/ExtCompression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The ".pal" file beside the image: 512-byte blocks, the colour count
// minus one at byte 12, colours of three 16-bit values from byte 40.
TExtPalette ReadPaletteFile(const std::string& path)
{
    TExtPalette pal;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return pal;
    std::vector<uint8_t> data(1 << 16);
    const size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    data.resize(n);
    // Fewer than 14 bytes cannot hold the count word at byte 12.
    if (n < 14)
        return pal;
    // A count word of 15 gives 16 colours, and any word of 255 or more is held to 256.
    const uint32_t count = std::min<uint32_t>(uint32_t(Le16(data.data() + 12)) + 1, 256);
    size_t block = 0, pos = 40;
    for (uint32_t i = 0; i < count; ++i) {
        // A 6-byte colour fits while it starts at byte 506 or lower. Starting from byte 40, that
        // allows 78 colours, and the 79th starts block 1 at offset 0.
        if (pos > 506) {
            ++block;
            pos = 0;
        }
        const size_t at = block * 512 + pos;
        if (at + 6 > n)
            break;
        // The low byte of each little-endian 16-bit value is taken, in reverse order.
        pal.push_back(QelRGBQuad{data[at + 4], data[at + 2], data[at], 0});
        pos += 6;
    }
    return pal;
}

} // namespace

bool TCUTGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    uint8_t h[6];
    stream.ReadBuffer(h, 6);
    TImageProperties& p = ImageHeader;
    p.PixelWidth = Le16(h);
    p.PixelHeight = Le16(h + 2);
    p.Scheme = psIndexed;
    p.SampleBits = 8;
    p.SampleCount = 1;
    p.PixelBits = 8;
    p.Coding = ckRunLength;
    return true;
}

void TCUTGraphic::LoadFromFile(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Only a dot after the last slash counts as an extension, so a/b.cut gives a/b.pal and d.x/img
    // gives d.x/img.pal.
    PaletteFileName = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot)
                                                                                               : path) +
                      ".pal";
    TExtFormatGraphic::LoadFromFile(path);
}

void TCUTGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (stream.Remaining() < 6)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    ReadImageHeader(stream, 0);
    // ReadImageHeader reads exactly 6 bytes, and the coded rows start right after them.
    stream.Seek(StreamOrigin + 6);
    BeginRows(kStageTransfering);
    const uint32_t width = ImageHeader.PixelWidth, height = ImageHeader.PixelHeight;
    // A row of n bytes costs at least 3 bytes plus 2 per 127 bytes.
    SizeBitmap(width, height, 8, stream, 127.0 / 2.0);
    TExtPalette pal = PaletteFileName.empty() ? TExtPalette() : ReadPaletteFile(PaletteFileName);
    if (pal.empty())
        for (int i = 0; i < 256; ++i)
            pal.push_back(QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0});
    // A short palette file is padded with black up to 256 entries.
    pal.resize(256, QelRGBQuad{0, 0, 0, 0});
    SetPalette(pal);

    std::vector<uint8_t> data(size_t(stream.Remaining()) + 1);
    stream.ReadBuffer(data.data(), data.size() - 1);
    const uint8_t* s = data.data();
    const uint8_t* end = data.data() + data.size() - 1;
    TCUTRLEDecoder decoder;
    for (uint32_t y = 0; y < height; ++y) {
        if (s >= end)
            throw EReadError(StreamReadErrorText(FormatName())); // the rows so far stay
        uint8_t* line = ScanLine(int(y));
        decoder.DecodeBlock(s, line, int32_t(std::min<ptrdiff_t>(end - s, 0x7FFFFFFF)), int32_t(width));
        if (RowDone(y, height))
            return;
    }
    Progress(psEnding, 100, true, "");
}

namespace extclasses {
const TGraphicClass CUT = {"TCUTGraphic", true, &TCUTGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TCUTGraphic); }, true};
}
