/*
 * Recognises RLA files by a marker word and a kind text of "rgb" or "xyz", reads the fixed
 * 740-byte big-endian header into image properties, and decodes only "rgb" images. LoadFromStream
 * reads the header through ReadImageHeader, then a table with one 32-bit row offset per row,
 * counted from the image's start in the stream. Each row holds one length-prefixed run-length
 * block per channel, each decoded into its own plane. The converter merges the planes into a BGR
 * or BGRA scan line, and rows are placed in reverse order when RowsBottomUp is set.
 */
#include "RLAReader.h"

#include "readers/ExtCompression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr size_t kHeaderSize = 740;

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
int16_t BeS16(const uint8_t* p) { return int16_t(Be16(p)); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Takes the 32 bytes at offset 580, cut at the first NUL and lowercased, so "RGB" also matches
// "rgb"; a field with no NUL keeps all 32 characters.
std::string KindText(const uint8_t* h)
{
    std::string s(reinterpret_cast<const char*>(h + 580), 32);
    s = s.substr(0, s.find('\0'));
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

} // namespace

// Cuts at the first NUL, trims spaces and tabs at both ends, and the whole remainder must parse: "
// 2.2 " gives 2.2, while "2.2x", "0", "-1", "inf" or a blank field give 1.0.
float RlaGammaFromText(const char* text, size_t size)
{
    std::string s(text, size);
    s = s.substr(0, s.find('\0'));
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return 1.0f;
    const size_t b = s.find_last_not_of(" \t");
    s = s.substr(a, b - a + 1);
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v) || v <= 0)
        return 1.0f;
    return v;
}

bool TRLAGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    if (stream.Remaining() <= kHeaderSize)
        return false;
    uint8_t h[kHeaderSize];
    if (stream.Read(h, kHeaderSize) != kHeaderSize)
        return false;
    if (Be16(h + 26) != 0xFFFE)
        return false;
    const std::string kind = KindText(h);
    return kind == "rgb" || kind == "xyz";
}

bool TRLAGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    uint8_t h[kHeaderSize];
    stream.ReadBuffer(h, kHeaderSize);
    TImageProperties& p = ImageHeader;
    p.LayoutFlags = lfBigEndian;
    const bool matte = Be16(h + 22) == 1;
    // The colour channel count is the low byte of the word at offset 20, and a matte flag of 1
    // adds one, so three colour channels with a matte give 4 samples.
    p.SampleCount = uint8_t((Be16(h + 20) & 0xFF) + (matte ? 1 : 0));
    p.SampleBits = uint8_t(Be16(h + 658) & 0xFF);
    p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
    p.AlphaPresent = matte;
    // The fields above are filled for any kind, but only "rgb" continues; LoadFromStream then
    // returns with the image left cleared.
    if (KindText(h) != "rgb")
        return false;
    p.Scheme = matte ? psRGBAlpha : psRGB;
    p.SourceGamma = RlaGammaFromText(reinterpret_cast<const char*>(h + 28), 16);
    p.Coding = ckRunLength;
    // The edges are signed. Width is right - left + 1, so 0 and 639 give 640, and it becomes 0
    // when negative. Height is the distance between bottom and top plus one, whichever edge is
    // larger.
    const int left = BeS16(h + 8), right = BeS16(h + 10), bottom = BeS16(h + 12), top = BeS16(h + 14);
    const int w = right - left + 1;
    p.PixelWidth = w > 0 ? uint32_t(w) : 0;
    p.PixelHeight = uint32_t(std::abs(bottom - top) + 1);
    p.RowsBottomUp = bottom < top;
    return true;
}

void TRLAGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (stream.Remaining() <= kHeaderSize)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    if (!ReadImageHeader(stream, 0))
        return;
    const TImageProperties& p = ImageHeader;
    // Three colour channels and at most one matte channel are read; other
    // counts and depths have no row layout the reader knows.
    const bool matte = p.Scheme == psRGBAlpha;
    if (p.SampleCount != (matte ? 4 : 3) || (p.SampleBits != 8 && p.SampleBits != 16))
        throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
    BeginRows(kStageTransfering);

    Converter.SetInSampleCount(p.SampleCount);
    Converter.SetOutSampleCount(p.SampleCount);
    Converter.SetInSampleBits(p.SampleBits);
    Converter.SetOutSampleBits(8);
    Converter.SetInScheme(TPixelScheme(p.Scheme));
    Converter.SetOutScheme(matte ? psBGRAlpha : psBGR);
    Converter.InFlags = (matte ? sfAlpha : 0) | (p.SampleBits == 16 ? sfSwapBytes : 0);
    Converter.OutFlags = matte ? sfAlpha : 0;
    if (p.SourceGamma != 1.0f) {
        Converter.SetGammas(p.SourceGamma, 2.2f);
        Converter.OutFlags |= sfGamma;
        ImageHeader.LayoutFlags |= lfGammaApplied;
    }
    const uint32_t width = p.PixelWidth, height = p.PixelHeight;
    // Four bytes per row, checked against the bytes left before the table is allocated, so a huge
    // height in a short file fails with a read error.
    const uint64_t tableBytes = uint64_t(height) * 4;
    if (tableBytes > stream.Remaining())
        throw EReadError(StreamReadErrorText(FormatName()));
    // A run of 128 values costs two bytes; a row's channels have a length word each.
    SizeBitmap(width, height, matte ? 32 : 24, stream, 128.0 / 2.0 / double(p.SampleCount));

    std::vector<uint8_t> raw(static_cast<size_t>(tableBytes));
    stream.ReadBuffer(raw.data(), raw.size());
    std::vector<uint32_t> offsets(height);
    for (uint32_t i = 0; i < height; ++i)
        offsets[i] = Be32(raw.data() + 4 * size_t(i));

    const size_t valueBytes = p.SampleBits == 16 ? 2 : 1;
    const size_t rowBytes = size_t(width) * valueBytes;
    std::vector<uint8_t> planes(rowBytes * 4);
    // A channel's length word is 16 bits, so 0xFFFF bytes hold any packed block.
    std::vector<uint8_t> packed(0xFFFF);
    const void* sources[4] = {planes.data(), planes.data() + rowBytes, planes.data() + 2 * rowBytes,
                              planes.data() + 3 * rowBytes};
    TRLADecoder decoder;
    const int channels = matte ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y) {
        stream.Seek(StreamOrigin + offsets[y]);
        for (int c = 0; c < channels; ++c) {
            uint8_t len[2];
            stream.ReadBuffer(len, 2);
            const uint16_t n = Be16(len);
            stream.ReadBuffer(packed.data(), n);
            uint8_t* dst = planes.data() + size_t(c) * rowBytes;
            // Cleared first so values a short block does not produce read as zero.
            std::memset(dst, 0, rowBytes);
            const uint8_t* src = packed.data();
            decoder.DecodeBlock(src, dst, int32_t(n), int32_t(rowBytes));
        }
        // With bottom-up rows, file row y goes to bitmap row height - 1 - y, so row 0 of 480 lands
        // on row 479.
        uint8_t* line = ScanLine(int(p.RowsBottomUp ? height - 1 - y : y));
        Converter.ConvertPixels(sources, channels, line, width);
        // When RowDone returns true the method returns here, and the closing Progress call below
        // is not made.
        if (RowDone(y, height))
            return;
    }
    Progress(psEnding, 100, true, "");
}

namespace extclasses {
const TGraphicClass RLA = {"TRLAGraphic", true, &TRLAGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TRLAGraphic); }, false};
}
