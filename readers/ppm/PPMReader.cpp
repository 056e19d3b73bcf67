/*
 * Reads PBM, PGM and PPM images (P1 to P6) through a 4096-byte character buffer laid over
 * SourceStream. ReadImageHeader takes the magic, width, height and, except for bilevel kinds, the
 * maximum value as tokens, and stores the kind digit in FileVersion. LoadFromStream checks those
 * values, sizes the bitmap, then decodes each row by kind: ASCII bits, packed binary bits, ASCII
 * numbers, or binary bytes or 16-bit big-endian pairs. Samples are scaled to 0..255 and colour
 * rows are converted from RGB to BGR. The pixel data usually start inside the buffer already
 * filled by the header, so ReadBytes drains that buffer before it reads the stream directly.
 */
#include "PPMReader.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const kPpm = "PPM";


// Sides beyond this are refused before anything is allocated.
constexpr uint32_t kMaxSide = 1000000;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

// Sniffs only the two magic bytes; the guard puts the stream position back whatever the outcome.
bool TPPMGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    if (stream.Remaining() <= 10)
        return false;
    uint8_t h[2];
    if (stream.Read(h, 2) != 2)
        return false;
    return h[0] == 'P' && h[1] >= '1' && h[1] <= '6';
}

// Refills the whole buffer from the current stream position, so the stream always sits just past
// the buffered bytes; false at the end of the data.
bool TPPMGraphic::Fill()
{
    if (!SourceStream)
        return false;
    CharCount = uint32_t(SourceStream->Read(CharBuffer, sizeof CharBuffer));
    CharIndex = 0;
    return CharCount > 0;
}

uint8_t TPPMGraphic::NextChar()
{
    // ResetBuffer leaves CharIndex at or past CharCount, so the first call always fills; running
    // out of data here is a read error.
    if (CharIndex >= CharCount && !Fill())
        throw EReadError(StreamReadErrorText(kPpm));
    return CharBuffer[CharIndex++];
}

// Never refills: at a drained buffer it answers 0, so callers that need the next chunk must call
// Fill first.
uint8_t TPPMGraphic::PeekChar()
{
    if (CharIndex >= CharCount)
        return 0;
    return CharBuffer[CharIndex];
}

// Consumes a comment through its line end, accepting LF, CR or CR LF.
void TPPMGraphic::ReadCommentLine()
{
    for (;;) {
        const uint8_t c = NextChar();
        if (c == '\n')
            return;
        if (c == '\r') {
            // A CR that is the last buffered byte may have its LF in the next chunk; at the end of
            // the data Fill fails, PeekChar gives 0 and nothing more is skipped.
            if (CharIndex >= CharCount)
                Fill();
            if (PeekChar() == '\n')
                ++CharIndex;
            return;
        }
    }
}

uint32_t TPPMGraphic::ReadNumber()
{
    // Only white space and comments stand before a number, and one of them
    // (or the end of the data) after it: a sign, a letter or a digit run
    // too long for 32 bits makes the file malformed.
    uint8_t c = NextChar();
    while (c < '0' || c > '9') {
        if (c == '#')
            ReadCommentLine();
        else if (!IsSpace(c))
            throw EInvalidGraphic(InvalidFormatText(FormatName()));
        c = NextChar();
    }
    // Accumulated in 64 bits so the limit can be caught: "4294967296" reaches 4294967296, which is
    // over 0xFFFFFFFF and throws.
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + uint64_t(c - '0');
        if (v > 0xFFFFFFFFull)
            throw EInvalidGraphic(InvalidFormatText(FormatName()));
        // The character that ends the number is consumed with it; at the
        // end of the data the number simply ends.
        if (CharIndex >= CharCount && !Fill())
            return uint32_t(v);
        c = NextChar();
    }
    // A '#' straight after the digits starts a comment, which also ends the number.
    if (c == '#')
        ReadCommentLine();
    else if (!IsSpace(c))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    return uint32_t(v);
}

// Copies what is left in the buffer, then reads the rest straight from the stream: with 100 bytes
// buffered and n = 300, 100 are copied and 200 read. The buffer ends drained, so a later NextChar
// refills from after the direct read. A short read throws.
void TPPMGraphic::ReadBytes(uint8_t* dst, size_t n)
{
    const size_t inBuffer = std::min<size_t>(n, CharIndex < CharCount ? CharCount - CharIndex : 0);
    std::memcpy(dst, CharBuffer + CharIndex, inBuffer);
    CharIndex += uint32_t(inBuffer);
    if (inBuffer < n && SourceStream->Read(dst + inBuffer, n - inBuffer) != n - inBuffer)
        throw EReadError(StreamReadErrorText(kPpm));
}

// Returns false only for a wrong magic; a malformed or overlong number throws from ReadNumber.
bool TPPMGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    SourceStream = &stream;
    ResetBuffer();
    ImageHeader.Coding = ckNone;
    if (NextChar() != 'P')
        return false;
    const uint8_t kind = NextChar();
    if (kind < '1' || kind > '6')
        return false;
    TImageProperties& p = ImageHeader;
    p.PixelWidth = ReadNumber();
    p.PixelHeight = ReadNumber();
    if (kind == '1' || kind == '4') {
        p.SampleCount = 1;
        p.SampleBits = 1;
        p.Scheme = psIndexed;
        p.PixelBits = 1;
        // P1 and P4 carry no maximum value token, so reading one here would eat the first pixel
        // data.
        MaxValue = 1;
    } else {
        MaxValue = ReadNumber();
        p.SampleCount = (kind == '3' || kind == '6') ? 3 : 1;
        p.SampleBits = 8;
        p.Scheme = p.SampleCount == 3 ? psRGB : psIndexed;
        p.PixelBits = uint8_t(p.SampleCount * 8);
    }
    // The kind digit is kept as the version so that LoadFromStream can choose its decoding from
    // it.
    p.FileVersion = uint32_t(kind - '0');
    return true;
}

void TPPMGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (!ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    const TImageProperties& p = ImageHeader;
    const unsigned kind = p.FileVersion;
    const uint32_t width = p.PixelWidth, height = p.PixelHeight;
    // Sides must be 1..kMaxSide and, outside bilevel kinds, the maximum value must be 1..65535.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        (kind != 1 && kind != 4 && (MaxValue == 0 || MaxValue > 65535)))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // The header has been read through the buffer; the pixel data follow
    // in it (re-reading the header would give the same place).
    RowProgressRect = TExtRect{0, 0, int(width), 1};
    Progress(psStarting, 0, false, kStageTransfering);

    const bool bilevel = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    const bool binary = kind >= 4;
    // Binary samples above 255 take two bytes each, most significant byte first.
    const bool wide = binary && MaxValue > 255;
    const int bpp = bilevel ? 1 : colour ? 24 : 8;
    // Pixels per byte of file data, passed to SizeBitmap: P4 gives 8, P6 gives 1/3, and P6 with a
    // maximum over 255 gives 1/6.
    const double perByte = bilevel ? (binary ? 8.0 : 1.0) : (colour ? 1.0 / 3 : 1.0) / (wide ? 2 : 1);
    SizeBitmap(width, height, bpp, stream, perByte);

    Converter.SetOutSampleCount(1);
    if (bilevel) {
        Converter.SetOutSampleBits(1);
        SetPalette(Converter.GreyPalette(true));
    } else if (!colour) {
        Converter.SetOutSampleBits(8);
        SetPalette(Converter.GreyPalette(false));
    }
    Converter.SetInScheme(psRGB);
    Converter.SetOutScheme(psBGR);
    Converter.SetInSampleCount(3);
    Converter.SetOutSampleCount(3);
    Converter.SetInSampleBits(8);
    Converter.SetOutSampleBits(8);

    // Samples are brought to 0..255 by the file's maximum value, as the
    // format defines them.
    std::vector<uint8_t> scale;
    // Maps v to round(v * 255 / MaxValue). For MaxValue 15, v = 7 gives (1785 + 7) / 15 = 119 and
    // v = 15 gives 255. No table is built at 255, where samples pass through unchanged.
    if (!bilevel && MaxValue != 255) {
        scale.resize(size_t(MaxValue) + 1);
        for (uint32_t v = 0; v <= MaxValue; ++v)
            scale[v] = uint8_t((uint64_t(v) * 255 + MaxValue / 2) / MaxValue);
    }
    auto level = [&](uint32_t v) -> uint8_t {
        if (scale.empty())
            return uint8_t(v);
        // Binary samples can exceed the declared maximum; they are clamped to it first.
        return scale[std::min<uint32_t>(v, MaxValue)];
    };

    const size_t samples = size_t(width) * (colour ? 3 : 1);
    // Bilevel rows hold packed bits (width 10 gives 2 bytes); other rows hold samples, doubled
    // when wide.
    std::vector<uint8_t> row(bilevel ? (size_t(width) + 7) / 8 : samples * (wide ? 2 : 1));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* dst = ScanLine(int(y));
        if (kind == 1) {
            // Only 1 bits are ORed in below, so the packed row must start cleared.
            std::memset(dst, 0, row.size());
            for (uint32_t x = 0; x < width; ++x) {
                // A digit alone is one pixel; "0"/"1" need no separator.
                uint8_t c = NextChar();
                while (c != '0' && c != '1') {
                    if (c == '#')
                        ReadCommentLine();
                    else if (!IsSpace(c))
                        throw EInvalidGraphic(InvalidFormatText(FormatName()));
                    c = NextChar();
                }
                // Bits go most significant first: x = 10 sets 0x20 in byte 1.
                if ((c - '0') & 1)
                    dst[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        } else if (kind == 4) {
            // P4 rows are already packed, padded to whole bytes, and are copied unchanged.
            ReadBytes(dst, row.size());
        } else if (!binary) {
            for (size_t i = 0; i < samples; ++i)
                row[i] = level(ReadNumber());
            if (colour)
                Converter.ConvertPixels(row.data(), dst, width);
            else
                std::memcpy(dst, row.data(), width);
        } else {
            // Reads the row's raw bytes, then narrows or scales them in place from the front of
            // the buffer.
            ReadBytes(row.data(), row.size());
            if (wide) {
                for (size_t i = 0; i < samples; ++i)
                    row[i] = level(uint32_t(row[2 * i]) << 8 | row[2 * i + 1]);
            } else if (!scale.empty()) {
                for (size_t i = 0; i < samples; ++i)
                    row[i] = level(row[i]);
            }
            if (colour)
                Converter.ConvertPixels(row.data(), dst, width);
            else
                std::memcpy(dst, row.data(), width);
        }
        // When RowDone reports true, loading stops without the closing progress call.
        if (RowDone(y, height))
            return;
    }
    Progress(psEnding, 100, false, "");
}

namespace extclasses {
// Registers the reader with its name, stream sniffer and factory.
const TGraphicClass PPM = {"TPPMGraphic", true, &TPPMGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TPPMGraphic); }, false};
}
