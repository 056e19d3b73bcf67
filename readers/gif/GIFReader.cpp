/*
 * Reads the first image of a GIF stream into an 8-bit indexed bitmap. ReadImageHeader walks the
 * signature, screen descriptor, optional global colour table and extensions up to the first image
 * descriptor to fill ImageHeader. LoadFromStream repeats that walk from StreamOrigin, keeping the
 * colour tables this time. It gathers the data sub-blocks into one buffer, LZW-decodes all pixels
 * in one call and copies them to the rows, reordering interlaced passes. ReadByte and the skip
 * helpers read through SourceStream, which both entry points set before calling them.
 */
#include "GIFReader.h"

#include "readers/ExtCompression.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

bool TGIFGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    // The letters are compared case-blind, so gif also matches, and more than 22 bytes are needed.
    if (stream.Remaining() <= 22)
        return false;
    uint8_t h[3];
    return stream.Read(h, 3) == 3 && std::toupper(h[0]) == 'G' && std::toupper(h[1]) == 'I' &&
           std::toupper(h[2]) == 'F';
}

uint8_t TGIFGraphic::ReadByte()
{
    uint8_t b;
    SourceStream->ReadBuffer(&b, 1);
    return b;
}

void TGIFGraphic::SkipSubBlocks()
{
    for (;;) {
        // Each sub-block starts with its length byte, and a zero length ends the chain.
        const uint8_t n = ReadByte();
        if (n == 0)
            return;
        SourceStream->Seek(SourceStream->Position() + n);
    }
}

uint8_t TGIFGraphic::SkipExtensions()
{
    for (;;) {
        const uint8_t b = ReadByte();
        if (b == ',' || b == ';')
            return b;
        if (b != '!')
            continue;
        const uint8_t label = ReadByte();
        // Label 0x01 has a length byte and that many bytes before its sub-blocks. Label 0xF9 is a
        // single block, and its skip takes one byte more for the terminator after it.
        if (label == 0x01) {
            const uint8_t n = ReadByte();
            SourceStream->Seek(SourceStream->Position() + n);
            SkipSubBlocks();
        } else if (label == 0xF9) {
            const uint8_t n = ReadByte();
            SourceStream->Seek(SourceStream->Position() + n + 1);
        } else {
            // Comments, application data and any other extension: sub-blocks.
            SkipSubBlocks();
        }
    }
}

bool TGIFGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    SourceStream = &stream;
    uint8_t sig[6];
    stream.ReadBuffer(sig, 6);
    if (std::toupper(sig[0]) != 'G' || std::toupper(sig[1]) != 'I' || std::toupper(sig[2]) != 'F')
        return false;
    // A version that is not two digits is no GIF this reader knows.
    if (!std::isdigit(sig[3]) || !std::isdigit(sig[4]))
        return false;
    TImageProperties& p = ImageHeader;
    p.FileVersion = uint32_t((sig[3] - '0') * 10 + (sig[4] - '0'));
    p.Scheme = psIndexed;
    p.SampleCount = 1;
    p.SampleBits = 8;
    p.Coding = ckLZW;
    uint8_t screen[7];
    stream.ReadBuffer(screen, 7);
    // Bit 0x80 of the packed byte marks a global table of 2 << n triples, where n is its low three
    // bits. An n of 7 gives 256 colours and skips 768 bytes; an n of 0 gives 2 colours and skips 6
    // bytes.
    if (screen[4] & 0x80) {
        p.SampleBits = uint8_t((screen[4] & 7) + 1);
        stream.Seek(stream.Position() + 3u * (2u << (screen[4] & 7)));
    }
    if (SkipExtensions() == ',') {
        uint8_t d[9];
        stream.ReadBuffer(d, 9);
        // A zero size in the image descriptor falls back to the screen size.
        p.PixelWidth = Le16(d + 4) ? Le16(d + 4) : Le16(screen);
        p.PixelHeight = Le16(d + 6) ? Le16(d + 6) : Le16(screen + 2);
        p.LocalPalette = (d[8] & 0x80) != 0;
        if (p.LocalPalette)
            p.SampleBits = uint8_t((d[8] & 7) + 1);
        p.InterlacedRows = (d[8] & 0x40) != 0;
    }
    p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
    return true;
}

void TGIFGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (stream.Remaining() <= 22 || !ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    stream.Seek(StreamOrigin);
    BeginRows(kStagePreparing);
    uint8_t head[13];
    // head holds the 6-byte signature and the 7-byte screen descriptor, so head[10] is the same
    // packed byte as screen[4] in ReadImageHeader.
    stream.ReadBuffer(head, 13);
    SetPixelFormat(pf8bit);
    TExtPalette pal(256, QelRGBQuad{0, 0, 0, 0});
    // The palette is reset to 256 black entries before each table, so a local table replaces the
    // global one rather than overlaying it. At most 2 << 7 = 256 entries, which fill t exactly.
    auto readTable = [&](uint8_t flags) {
        const uint32_t n = 2u << (flags & 7);
        uint8_t t[768];
        stream.ReadBuffer(t, 3 * n);
        pal.assign(256, QelRGBQuad{0, 0, 0, 0});
        for (uint32_t i = 0; i < n; ++i)
            pal[i] = QelRGBQuad{t[3 * i + 2], t[3 * i + 1], t[3 * i], 0};
    };
    if (head[10] & 0x80)
        readTable(head[10]);
    const uint8_t block = SkipExtensions();
    Progress(psEnding, 100, true, "");
    if (block == ';')
        return; // no image: an empty bitmap

    BeginRows(kStageLoading);
    uint8_t d[9];
    stream.ReadBuffer(d, 9);
    const uint32_t width = ImageHeader.PixelWidth, height = ImageHeader.PixelHeight;
    if (d[8] & 0x80)
        readTable(d[8]);
    // LZW gives at most about 4096 pixels per byte of data.
    SizeBitmap(width, height, 8, stream, 4096.0);
    SetPalette(pal);
    const uint8_t codeSize = ReadByte();
    std::vector<uint8_t> data;
    // Sub-blocks are joined until a zero length, the end of the stream or a short read.
    for (;;) {
        uint8_t n;
        if (stream.Read(&n, 1) != 1 || n == 0)
            break;
        const size_t old = data.size();
        data.resize(old + n);
        const size_t got = stream.Read(data.data() + old, n);
        if (got < n) {
            data.resize(old + got);
            break;
        }
    }
    // One zero byte follows the data but is not counted in the packed size.
    data.push_back(0);
    // One row more than the image is allocated, but the decoder is told only width times height.
    std::vector<uint8_t> pixels(size_t(width) * (uint64_t(height) + 1), 0);
    TGIFLZWDecoder decoder(codeSize);
    const uint8_t* src = data.data();
    uint8_t* dst = pixels.data();
    decoder.DecodeBlock(src, dst, int32_t(std::min<size_t>(data.size() - 1, 0x7FFFFFFF)),
                        int32_t(std::min<uint64_t>(uint64_t(width) * height, 0x7FFFFFFF)));
    Progress(psEnding, 100, true, "");

    BeginRows(kStageTransfering);
    const uint8_t* row = pixels.data();
    if (!ImageHeader.InterlacedRows) {
        for (uint32_t y = 0; y < height; ++y, row += width) {
            std::memcpy(ScanLine(int(y)), row, width);
            if (RowDone(y, height))
                return;
        }
    } else {
        // For a height of 10, pass 0 gives rows 0 and 8, pass 1 gives 4, pass 2 gives 2 and 6, and
        // pass 3 gives the odd rows 1 to 9. The decoded rows are taken in that order.
        const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (uint32_t y = start[pass]; y < height; y += step[pass], row += width) {
                std::memcpy(ScanLine(int(y)), row, width);
                // RowDone is only called in the last pass, so the earlier passes run without it.
                if (pass == 3 && RowDone(y, height))
                    return;
            }
    }
    Progress(psEnding, 100, true, "");
}

namespace extclasses {
const TGraphicClass GIF = {"TGIFGraphic", true, &TGIFGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TGIFGraphic); }, false};
}
