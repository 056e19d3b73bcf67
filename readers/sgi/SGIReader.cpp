/*
 * Reads SGI images. The 512-byte big-endian header must have the magic value, a value size of 1 or
 * 2 bytes and a dimension from 1 to 3, and ReadImageHeader maps it to image properties. For
 * run-length storage, LoadFromStream loads two tables (row starts, then row sizes) with one 32-bit
 * entry per row of each channel and creates the decoder that ReadChannelRows uses. For verbatim
 * storage, ReadChannelRows seeks straight to each channel row. Each output row gathers one row of
 * every channel read into separate planes, which the converter merges into the bitmap, bottom row
 * first.
 */
#include "SGIReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 512;

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct SgiHeader {
    uint16_t magic;
    uint8_t storage, bytesPerValue;
    uint16_t dimension, width, height, channels;
};

SgiHeader Parse(const uint8_t* h)
{
    return {Be16(h), h[2], h[3], Be16(h + 4), Be16(h + 6), Be16(h + 8), Be16(h + 10)};
}

bool Plausible(const SgiHeader& s)
{
    return s.magic == 474 && (s.bytesPerValue == 1 || s.bytesPerValue == 2) && s.dimension >= 1 && s.dimension <= 3;
}

} // namespace

bool TSGIGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    if (stream.Remaining() <= kHeaderSize)
        return false;
    uint8_t h[kHeaderSize];
    if (stream.Read(h, kHeaderSize) != kHeaderSize)
        return false;
    return Plausible(Parse(h));
}

bool TSGIGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    uint8_t h[kHeaderSize];
    stream.ReadBuffer(h, kHeaderSize);
    const SgiHeader s = Parse(h);
    if (s.magic != 474)
        return false;
    TImageProperties& p = ImageHeader;
    p.LayoutFlags = lfBigEndian;
    p.SampleBits = uint8_t(s.bytesPerValue * 8);
    p.PixelWidth = s.width;
    p.PixelHeight = s.height;
    p.SampleCount = uint8_t(s.channels & 0xFF);
    // Three channels are RGB and four RGBA; any other count is treated as indexed, and only the
    // first channel is read.
    p.Scheme = p.SampleCount == 3 ? psRGB : p.SampleCount == 4 ? psRGBAlpha : psIndexed;
    p.PixelBits = uint8_t(p.SampleBits * p.SampleCount);
    p.Coding = s.storage == 1 ? ckRunLength : ckNone;
    p.AlphaPresent = p.SampleCount == 4;
    return true;
}

void TSGIGraphic::ReadChannelRows(uint32_t row, uint32_t bytesPerValue, uint8_t* const buffers[4])
{
    const uint32_t width = ImageHeader.PixelWidth, height = ImageHeader.PixelHeight;
    const size_t rowBytes = size_t(width) * bytesPerValue;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!buffers[c])
            continue;
        // Data and tables are channel-major, all rows of channel 0 first, so row 5 of channel 2 in
        // a 100-row image is entry 205.
        const uint64_t index = uint64_t(c) * height + row;
        if (RowDecoder) {
            // Tables hold `channels` entries per row; a channel the file
            // lacks is an invalid file, not a read past the tables.
            if (index >= RowStarts.size())
                throw EInvalidGraphic(InvalidFormatText(FormatName()));
            const uint32_t size = RowSizes[index];
            // A size larger than the whole stream is rejected before the buffer is resized to it.
            if (uint64_t(size) > SourceStream->Size())
                throw EReadError(StreamReadErrorText(FormatName()));
            FPacked.resize(size_t(size) + 1); // never empty: an empty row still has a buffer
            SourceStream->Seek(StreamOrigin + RowStarts[index]);
            SourceStream->ReadBuffer(FPacked.data(), size);
            // Cleared first so a block that stops short leaves zeros in the rest of the row.
            std::memset(buffers[c], 0, rowBytes);
            const uint8_t* src = FPacked.data();
            uint8_t* dst = buffers[c];
            RowDecoder->DecodeBlock(src, dst, int32_t(size), int32_t(rowBytes));
        } else {
            // Verbatim rows follow the header directly: entry 205 with 100 two-byte values starts
            // at 512 + 205 * 200.
            SourceStream->Seek(StreamOrigin + kHeaderSize + index * rowBytes);
            SourceStream->ReadBuffer(buffers[c], rowBytes);
        }
    }
}

void TSGIGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    // State from an earlier load is dropped so a verbatim image never uses an old decoder or old
    // tables.
    RowDecoder.reset();
    RowStarts.clear();
    RowSizes.clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (stream.Remaining() <= kHeaderSize || !ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // ReadImageHeader consumed the header; it is read again here so Plausible can check the value
    // size and dimension.
    stream.Seek(StreamOrigin);
    uint8_t h[kHeaderSize];
    stream.ReadBuffer(h, kHeaderSize);
    const SgiHeader s = Parse(h);
    const TImageProperties& p = ImageHeader;
    if (!Plausible(s) || p.SampleCount == 0)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    BeginRows(kStagePreparing);

    // Its destructor runs on every exit (normal end, a RowDone return or an exception), releasing
    // the decoder and packed buffer and sending a closing progress event.
    struct EndingEvent {
        TSGIGraphic& g;
        ~EndingEvent()
        {
            g.RowDecoder.reset();
            g.FPacked.clear();
            g.FPacked.shrink_to_fit();
            g.Progress(psEnding, 100, true, "");
        }
    } ending{*this};

    const uint32_t width = p.PixelWidth, height = p.PixelHeight;
    const uint32_t bytesPerValue = s.bytesPerValue;
    // The channels read: three or four for colour, the first otherwise.
    FChannels = p.Scheme == psRGB ? 3 : p.Scheme == psRGBAlpha ? 4 : 1;
    if (p.Coding == ckRunLength) {
        // Bounded by the file before anything is allocated.
        const uint64_t entries = uint64_t(height) * p.SampleCount;
        // Two tables of 4-byte entries need 8 bytes per entry, so 512 rows of 3 channels need
        // 12288 bytes left after the header.
        if (entries * 8 > stream.Remaining())
            throw EReadError(StreamReadErrorText(FormatName()));
        std::vector<uint8_t> raw(size_t(entries) * 4);
        RowStarts.resize(size_t(entries));
        RowSizes.resize(size_t(entries));
        stream.ReadBuffer(raw.data(), raw.size());
        for (size_t i = 0; i < entries; ++i)
            RowStarts[i] = Be32(raw.data() + 4 * i);
        // The buffer is reused, because all starts were copied out before the sizes overwrite it.
        stream.ReadBuffer(raw.data(), raw.size());
        for (size_t i = 0; i < entries; ++i)
            RowSizes[i] = Be32(raw.data() + 4 * i);
        RowDecoder = std::make_unique<TSGIRLEDecoder>(p.SampleBits);
    }

    Converter.SetInSampleBits(p.SampleBits);
    Converter.SetOutSampleBits(8);
    Converter.SetInSampleCount(p.SampleCount);
    Converter.SetOutSampleCount(p.SampleCount);
    Converter.SetInScheme(TPixelScheme(p.Scheme));
    Converter.SetOutScheme(p.Scheme == psRGB ? psBGR : p.Scheme == psRGBAlpha ? psBGRAlpha : psIndexed);
    Converter.InFlags = bytesPerValue == 2 ? sfSwapBytes : 0;
    Converter.OutFlags = 0;
    if (p.Scheme == psRGBAlpha) {
        Converter.InFlags |= sfAlpha;
        Converter.OutFlags |= sfAlpha;
    }
    const int bpp = FChannels == 1 ? 8 : FChannels == 3 ? 24 : 32;
    // A run-length value pair gives at most 127 values.
    const double perByte = p.Coding == ckRunLength ? 127.0 / double(2 * bytesPerValue) : 1.0 / double(bytesPerValue);
    SizeBitmap(width, height, bpp, stream, perByte / double(FChannels));
    // A single-channel image becomes an 8-bit bitmap with a grey palette.
    if (bpp == 8)
        SetPalette(Converter.GreyPalette(false));
    // Closes the preparing stage before the transfer stage; the EndingEvent sends another closing
    // event when the load ends.
    Progress(psEnding, 100, true, "");
    BeginRows(kStageTransfering);

    const size_t rowBytes = size_t(width) * bytesPerValue;
    std::vector<uint8_t> planes(rowBytes * FChannels);
    uint8_t* buffers[4] = {};
    const void* sources[4] = {};
    for (uint32_t c = 0; c < FChannels; ++c) {
        buffers[c] = planes.data() + c * rowBytes;
        sources[c] = buffers[c];
    }
    for (uint32_t y = 0; y < height; ++y) {
        ReadChannelRows(y, bytesPerValue, buffers);
        uint8_t* line = ScanLine(int(height - 1 - y));
        // A single channel goes through the one-buffer conversion, and colour passes one plane
        // pointer per channel.
        if (FChannels == 1)
            Converter.ConvertPixels(buffers[0], line, width);
        else
            Converter.ConvertPixels(sources, int(FChannels), line, width);
        if (RowDone(y, height))
            return;
    }
}

namespace extclasses {
const TGraphicClass SGI = {"TSGIGraphic", true, &TSGIGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TSGIGraphic); }, false};
}
