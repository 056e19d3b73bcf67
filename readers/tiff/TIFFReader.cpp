/*
 * Reads TIFF images: the header and one image file directory are parsed into a Directory sorted by
 * tag, tag values fill the image properties, and the strips are read, decoded and turned into
 * bitmap rows. LoadFromStream runs ReadImageHeader, CheckPixelLayout, CreateDecoder,
 * PrepareBitmap, ReadStrips and TransferRows in that order, sharing one TStripLayout with the
 * strip offsets, sizes and output depth. Multi-byte values follow the file's byte order through
 * U16 and U32, and file offsets are added to StreamOrigin, so a TIFF found partway into a stream,
 * as in an EPS file, loads the same way. Tiled images load as an empty bitmap.
 */
#include "TIFFReader.h"

#include "CCITTDecoder.h"
#include "TIFFJPEGDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

namespace {

enum : uint16_t {
    tgWidth = 256, tgHeight = 257, tgBits = 258, tgCompression = 259, tgPhotometric = 262, tgFillOrder = 266,
    tgStripOffsets = 273, tgSamples = 277, tgRowsPerStrip = 278, tgStripCounts = 279, tgXRes = 282, tgYRes = 283,
    tgPlanar = 284, tgT4Options = 292, tgResUnit = 296, tgPredictor = 317, tgColourMap = 320, tgTileWidth = 322,
    tgTileLength = 323, tgExtraSamples = 338, tgJpegTables = 347, tgYCbCrCoefficients = 529,
    tgYCbCrSubsampling = 530, tgYCbCrPositioning = 531
};

// Byte size of one element of a directory entry type; 0 for any unknown type, which EntryBytes
// treats as unreadable.
uint32_t TypeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// Arrays from a file are held to a sane length.
constexpr uint64_t kMaxArrayBytes = uint64_t(64) << 20;

// Scales a 16-bit sample to 8 bits with truncation: 65535 gives 255, 32768 gives 127.
inline uint8_t To8(uint16_t v) { return uint8_t(uint32_t(v) * 255 / 65535); }

// Extracts sample i from a row packed most significant bit first. For depth 2 and i 5: bit 10 is
// in byte 1, shifted right by 8-2-2 = 4 and masked with 3.
inline unsigned Packed(const uint8_t* row, uint32_t i, unsigned depth)
{
    const size_t bit = size_t(i) * depth;
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Writes palette index v at pixel x into a 1-, 4- or 8-bit bitmap row; in a 4-bit row an even x
// takes the high nibble and an odd x the low one.
inline void PutIndex(uint8_t* line, uint32_t x, int bpp, unsigned v)
{
    if (bpp == 1) {
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        line[x >> 3] = uint8_t(v ? (line[x >> 3] | m) : (line[x >> 3] & ~m));
    } else if (bpp == 4) {
        line[x >> 1] = (x & 1) ? uint8_t((line[x >> 1] & 0xF0) | (v & 15)) : uint8_t((line[x >> 1] & 0x0F) | ((v & 15) << 4));
    } else {
        line[x] = uint8_t(v);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Directory routines

uint16_t TTIFFGraphic::U16(const uint8_t* p) const
{
    // Big() follows the byte order from the file header ("MM" big-endian, "II" little-endian).
    return Big() ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}

uint32_t TTIFFGraphic::U32(const uint8_t* p) const
{
    return Big() ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                 : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool TTIFFGraphic::FindTag(uint16_t tag, size_t& index) const
{
    // Binary search, which relies on ReadDirectory having sorted Directory by tag; with duplicate
    // tags it finds the first.
    auto it = std::lower_bound(Directory.begin(), Directory.end(), tag,
                               [](const TDirEntry& e, uint16_t t) { return e.Tag < t; });
    if (it == Directory.end() || it->Tag != tag)
        return false;
    index = size_t(it - Directory.begin());
    return true;
}

bool TTIFFGraphic::EntryBytes(const TDirEntry& e, std::vector<uint8_t>& out, uint32_t& elementSize)
{
    elementSize = TypeSize(e.Type);
    out.clear();
    if (elementSize == 0 || e.Count == 0)
        return false;
    const uint64_t bytes = uint64_t(e.Count) * elementSize;
    // Values of four bytes or less sit in the entry's own value field; larger ones are at Offset,
    // counted from StreamOrigin.
    if (bytes <= 4) {
        out.assign(e.Value, e.Value + bytes);
        return true;
    }
    const uint64_t at = StreamOrigin + e.Offset;
    // Refuses arrays above 64 MiB or past the stream's end; subtracting from the size instead of
    // adding to at keeps the comparison from overflowing.
    if (bytes > kMaxArrayBytes || at > SourceStream->Size() || bytes > SourceStream->Size() - at)
        return false;
    out.resize(size_t(bytes));
    SourceStream->Seek(at);
    SourceStream->ReadBuffer(out.data(), out.size());
    return true;
}

double TTIFFGraphic::Element(const TDirEntry& e, const std::vector<uint8_t>& b, uint32_t i) const
{
    // b must hold at least i+1 elements of this entry's type, as EntryBytes returns for i below
    // Count.
    const uint8_t* p = b.data() + size_t(i) * TypeSize(e.Type);
    switch (e.Type) {
    case 1: case 2: case 7: return p[0];
    case 6: return int8_t(p[0]);
    case 3: return U16(p);
    case 8: return int16_t(U16(p));
    case 4: return U32(p);
    case 9: return int32_t(U32(p));
    case 5:
    case 10: {
        // Rational types hold numerator then denominator; a zero denominator gives 0 rather than
        // dividing by zero.
        const uint32_t d = U32(p + 4);
        return d ? double(U32(p)) / double(d) : 0.0;
    }
    case 11: {
        const uint32_t v = U32(p);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    case 12: {
        // The two 32-bit halves are put together in the file's byte order before the bits are read
        // as a double.
        uint64_t v = Big() ? (uint64_t(U32(p)) << 32 | U32(p + 4)) : (uint64_t(U32(p + 4)) << 32 | U32(p));
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    default: return 0;
    }
}

uint32_t TTIFFGraphic::ReadIntTag(uint16_t tag, uint32_t defaultValue)
{
    uint32_t count;
    return ReadIntTagCount(tag, defaultValue, count);
}

uint32_t TTIFFGraphic::ReadIntTagCount(uint16_t tag, uint32_t defaultValue, uint32_t& count)
{
    size_t i;
    count = 0;
    if (!FindTag(tag, i))
        return defaultValue;
    const TDirEntry& e = Directory[i];
    count = e.Count;
    if (e.Count != 1)
        return e.Offset;
    switch (e.Type) {
    // A single value sits at the start of the value field, so its size decides how many of those
    // bytes are read.
    case 1: case 6: return e.Value[0];
    case 3: case 8: return U16(e.Value);
    case 4: case 9: return U32(e.Value);
    default: return defaultValue;
    }
}

float TTIFFGraphic::ReadFloatTag(uint16_t tag, float defaultValue)
{
    size_t i;
    if (!FindTag(tag, i) || Directory[i].Count != 1)
        return defaultValue;
    const TDirEntry& e = Directory[i];
    // Accepts one integer, rational or float value; other types fall back to the default, as does
    // a NaN or infinite result.
    if (e.Type != 1 && e.Type != 3 && e.Type != 4 && e.Type != 5 && e.Type != 10 && e.Type != 11)
        return defaultValue;
    std::vector<uint8_t> b;
    uint32_t size;
    if (!EntryBytes(e, b, size))
        return defaultValue;
    const double v = Element(e, b, 0);
    return std::isfinite(v) ? float(v) : defaultValue;
}

void TTIFFGraphic::ReadByteArrayTag(uint16_t tag, TByteArray& out)
{
    out.clear();
    size_t i;
    if (!FindTag(tag, i))
        return;
    const TDirEntry& e = Directory[i];
    std::vector<uint8_t> b;
    uint32_t size;
    if (!EntryBytes(e, b, size))
        return;
    // One-byte elements are copied as they are; wider ones are converted and cut to their low 8
    // bits.
    if (size == 1) {
        out = b;
        return;
    }
    out.resize(e.Count);
    for (uint32_t k = 0; k < e.Count; ++k)
        out[k] = uint8_t(uint32_t(int64_t(Element(e, b, k))));
}

void TTIFFGraphic::ReadLongArrayTag(uint16_t tag, TCardinalArray& out)
{
    out.clear();
    size_t i;
    if (!FindTag(tag, i))
        return;
    const TDirEntry& e = Directory[i];
    // Only the integer types 1, 3, 4, 6, 8 and 9 pass; type 0 and other unknown types are then
    // refused by EntryBytes. Signed values wrap, so -1 becomes 0xFFFFFFFF.
    if (e.Type > 9 || e.Type == 5 || e.Type == 2 || e.Type == 7)
        return;
    std::vector<uint8_t> b;
    uint32_t size;
    if (!EntryBytes(e, b, size))
        return;
    out.resize(e.Count);
    for (uint32_t k = 0; k < e.Count; ++k)
        out[k] = uint32_t(int64_t(Element(e, b, k)));
}

void TTIFFGraphic::ReadFloatArrayTag(uint16_t tag, TFloatArray& out)
{
    out.clear();
    size_t i;
    if (!FindTag(tag, i))
        return;
    const TDirEntry& e = Directory[i];
    std::vector<uint8_t> b;
    uint32_t size;
    if (!EntryBytes(e, b, size))
        return;
    out.resize(e.Count);
    for (uint32_t k = 0; k < e.Count; ++k)
        out[k] = float(Element(e, b, k));
}

void TTIFFGraphic::ReadDirectory(uint64_t offset)
{
    Directory.clear();
    TExtStream& s = *SourceStream;
    s.Seek(StreamOrigin + offset);
    uint8_t c[2];
    s.ReadBuffer(c, 2);
    // Each directory entry is 12 bytes: tag, type, count, then four bytes holding the value or its
    // offset.
    const uint32_t n = U16(c);
    if (uint64_t(n) * 12 > s.Remaining())
        throw EReadError(StreamReadErrorText(FormatName()));
    // One spare byte keeps the buffer non-empty even for a directory with no entries.
    std::vector<uint8_t> raw(size_t(n) * 12 + 1);
    s.ReadBuffer(raw.data(), size_t(n) * 12);
    Directory.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + 12 * size_t(i);
        TDirEntry& e = Directory[i];
        e.Tag = U16(p);
        e.Type = U16(p + 2);
        e.Count = U32(p + 4);
        std::memcpy(e.Value, p + 8, 4);
        e.Offset = U32(p + 8);
    }
    // Sorted so FindTag can search by halves; the stable sort keeps duplicate tags in file order.
    std::stable_sort(Directory.begin(), Directory.end(), [](const TDirEntry& a, const TDirEntry& b) { return a.Tag < b.Tag; });
}

// ---------------------------------------------------------------------------
// The header

bool TTIFFGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    const uint64_t left = stream.Remaining();
    // Needs more than the 8 header bytes, since the directory must follow.
    if (left <= 8)
        return false;
    uint8_t h[8];
    if (stream.Read(h, 8) != 8)
        return false;
    bool big;
    if (h[0] == 'I' && h[1] == 'I')
        big = false;
    else if (h[0] == 'M' && h[1] == 'M')
        big = true;
    else
        return false;
    const uint16_t version = big ? uint16_t((h[2] << 8) | h[3]) : uint16_t(h[2] | (h[3] << 8));
    const uint32_t off = big ? uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7]
                             : uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    // The signed cast makes an offset of 0x80000000 or more negative, so such an offset passes
    // this check; the directory itself is only read when loading.
    return version == 42 && int64_t(int32_t(off)) < int64_t(left);
}

bool TTIFFGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    SourceStream = &stream;
    TImageProperties& p = ImageHeader;
    stream.Seek(StreamOrigin);
    uint8_t h[8];
    stream.ReadBuffer(h, 8);
    if (h[0] == 'M' && h[1] == 'M')
        p.LayoutFlags |= lfBigEndian;
    else if (h[0] != 'I' || h[1] != 'I')
        return false;
    p.FileVersion = U16(h + 2);
    p.IfdOffset = U32(h + 4);
    if (p.FileVersion != 42)
        return false;
    uint64_t offset = p.IfdOffset;
    // Walks the directory chain: each directory is a 2-byte entry count, 12 bytes per entry, then
    // the 4-byte offset of the next; an offset of 0 ends the chain before the wanted image.
    for (int index = imageIndex; index > 0; --index) {
        stream.Seek(StreamOrigin + offset);
        uint8_t c[4];
        stream.ReadBuffer(c, 2);
        stream.Seek(stream.Position() + uint64_t(U16(c)) * 12);
        stream.ReadBuffer(c, 4);
        offset = U32(c);
        if (offset == 0)
            return false;
    }
    ReadDirectory(offset);
    p.PixelWidth = ReadIntTag(tgWidth, 0);
    p.PixelHeight = ReadIntTag(tgHeight, 0);
    if (p.PixelWidth == 0 || p.PixelHeight == 0)
        return false;
    ReadLongArrayTag(tgRowsPerStrip, p.StripRows);
    // A missing rows-per-strip, 0 or 0xFFFFFFFF, means one strip for the whole image.
    if (p.StripRows.empty() || p.StripRows[0] == 0xFFFFFFFFu || p.StripRows[0] == 0)
        p.StripRows.assign(1, p.PixelHeight);
    p.SampleCount = uint8_t(std::min<uint32_t>(ReadIntTag(tgSamples, 1), 255));
    TCardinalArray bits;
    ReadLongArrayTag(tgBits, bits);
    p.SampleBits = uint8_t(bits.empty() ? 1 : std::min<uint32_t>(bits[0], 255));
    p.TileCols = ReadIntTag(tgTileWidth, 0);
    p.TileRows = ReadIntTag(tgTileLength, 0);
    if (p.TileCols && p.TileRows)
        p.LayoutFlags |= lfTiled;
    TCardinalArray extra;
    ReadLongArrayTag(tgExtraSamples, extra);
    // Alpha is taken as present only when every extra-sample value is at most 2; an empty list
    // means none.
    p.AlphaPresent = !extra.empty() && std::all_of(extra.begin(), extra.end(), [](uint32_t v) { return v <= 2; });
    // Bits per pixel across all samples, capped at 255: 8-bit RGB gives 24.
    p.PixelBits = uint8_t(std::min<uint32_t>(uint32_t(p.SampleBits) * p.SampleCount, 255));
    // No compression tag means no compression (the format's own default).
    switch (ReadIntTag(tgCompression, 1)) {
    case 1: p.Coding = ckNone; break;
    case 2: p.Coding = ckCCITTModifiedHuffman; break;
    case 3: p.Coding = ckCCITTGroup3; break;
    case 4: p.Coding = ckCCITTGroup4; break;
    case 5: p.Coding = ckLZW; break;
    case 6: p.Coding = ckOldJPEG; break;
    case 7: p.Coding = ckJPEG; break;
    case 8: case 32946: p.Coding = ckDeflate; break;
    case 32766: p.Coding = ckNeXT; break;
    case 32771: p.Coding = ckCCITTModifiedHuffmanWord; break;
    case 32773: p.Coding = ckPackBits; break;
    case 32809: p.Coding = ckThunderScan; break;
    case 32895: p.Coding = ckIT8CTPadding; break;
    case 32896: p.Coding = ckIT8LineWork; break;
    case 32897: p.Coding = ckIT8MonochromePicture; break;
    case 32898: p.Coding = ckIT8BinaryLineArt; break;
    case 32908: p.Coding = ckPixarFilm; break;
    case 32909: p.Coding = ckPixarLog; break;
    case 32947: p.Coding = ckDCS; break;
    case 34661: p.Coding = ckJBIG; break;
    default: p.Coding = ckUnknown; break;
    }
    switch (ReadIntTag(tgPhotometric, 0)) {
    // Photometric 0 is grey with 0 meaning white, kept as lfMinIsWhite so PrepareBitmap inverts
    // the palette.
    case 0: p.Scheme = psGrey; p.LayoutFlags |= lfMinIsWhite; break;
    case 1: p.Scheme = psGrey; break;
    case 2: p.Scheme = p.SampleCount >= 4 ? psRGBAlpha : psRGB; break;
    case 3: p.Scheme = psIndexed; break;
    case 5: p.Scheme = psCMYK; break;
    case 6: p.Scheme = psYCbCr; break;
    case 8: p.Scheme = psLab; break;
    default: p.Scheme = psUnknown; break;
    }
    if (p.Scheme == psYCbCr) {
        ReadByteArrayTag(tgYCbCrSubsampling, p.ChromaSubsampling);
        // With fewer than two values the subsampling becomes 2×2, which later steps rely on always
        // having two entries.
        if (p.ChromaSubsampling.size() < 2)
            p.ChromaSubsampling = {2, 2};
        ChromaSiting = ReadIntTag(tgYCbCrPositioning, 1);
        ReadFloatArrayTag(tgYCbCrCoefficients, ChromaWeights);
        if (ChromaWeights.size() < 3)
            ChromaWeights = {0.299f, 0.587f, 0.114f};
    }
    p.JpegColourMode = 0;
    p.JpegTableMode = 3;
    // TIFF's own default is contiguous samples.
    p.PlaneLayout = ReadIntTag(tgPlanar, 1);
    p.DpiX = ReadFloatTag(tgXRes, 0);
    p.DpiY = ReadFloatTag(tgYRes, 0);
    // Unit 3 is centimetres; multiplying dots per centimetre by 2.54 gives dots per inch.
    if (ReadIntTag(tgResUnit, 2) == 3) {
        p.DpiX *= 2.54f;
        p.DpiY *= 2.54f;
    }
    p.PredictorKind = ReadIntTag(tgPredictor, 0);
    // Fill order 2 stores each byte least significant bit first; the flag is passed to the CCITT
    // decoders.
    if (ReadIntTag(tgFillOrder, 1) == 2)
        p.LayoutFlags |= lfReversedBits;
    return true;
}

// ---------------------------------------------------------------------------
// Loading

// What a directory's strips hold and how they lie in the file.
struct TTIFFGraphic::TStripLayout {
    // What the rows hold after decoding, and what the bitmap becomes.
    enum Kind { kdGrey, kdIndexed, kdRGB, kdRGBA, kdCMYK, kdLab, kdYCbCr, kdBGR } kind = kdGrey;
    // bits and samples mirror the header's SampleBits and SampleCount; width and height its pixel
    // size.
    uint32_t width = 0, height = 0, bits = 0, samples = 0;
    bool planar = false, jpeg = false;
    int bpp = 0;
    TCardinalArray offsets, counts;
    // planeRowBytes is a decoded row of one plane (or of all samples when chunky); stripsPerPlane
    // counts strips in each plane.
    uint64_t planeRowBytes = 0, rowsPerStrip = 0, stripsPerPlane = 0;
    uint32_t planes = 1;
};

void TTIFFGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (stream.Remaining() <= 8 || !ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    TImageProperties& p = ImageHeader;
    // Its destructor reports the end of progress on every way out of this function, including the
    // early return for tiles and any exception.
    struct Ending {
        TTIFFGraphic& g;
        ~Ending() { g.Progress(psEnding, 100, true, ""); }
    } ending{*this};
    if (p.LayoutFlags & lfTiled)
        return; // tiles are not read: an empty bitmap, no error
    BeginRows(kStagePreparing);
    TStripLayout l;
    ReadLongArrayTag(tgStripOffsets, l.offsets);
    ReadLongArrayTag(tgStripCounts, l.counts);
    CheckPixelLayout(l);
    const std::unique_ptr<TDecoder> decoder = CreateDecoder(l);
    PrepareBitmap(stream, l, decoder != nullptr);

    // Strips: a chunky file has one set, a planar one a set per sample.
    p.RowBytes = uint32_t(std::min<uint64_t>((uint64_t(p.PixelBits) * l.width + 7) / 8, 0xFFFFFFFFu));
    if (l.jpeg)
        p.RowBytes = l.width * l.samples;
    l.planeRowBytes = l.planar ? (uint64_t(l.bits) * l.width + 7) / 8 : p.RowBytes;
    l.planes = l.planar ? l.samples : 1;
    l.rowsPerStrip = std::min<uint64_t>(p.StripRows[0], l.height);
    // Rounds up so a short last strip is counted: height 100 with 30 rows per strip gives 4
    // strips.
    l.stripsPerPlane = (l.height + l.rowsPerStrip - 1) / l.rowsPerStrip;
    if (l.offsets.empty())
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // The decoded rows: one plane after the other for planar files.
    if (l.planeRowBytes * l.height * l.planes > (uint64_t(1) << 31))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // Zero-filled so rows from missing or short strips stay blank.
    std::vector<uint8_t> image(size_t(l.planeRowBytes * l.height * l.planes) + 1, 0);
    Progress(psEnding, 100, true, "");
    BeginRows(kStageLoading);
    if (decoder)
        decoder->BeginDecoding();
    std::vector<uint8_t> packed;
    const bool cut = ReadStrips(stream, l, decoder.get(), image, packed);
    if (decoder)
        decoder->EndDecoding();
    Progress(psEnding, 100, true, "");
    BeginRows(kStageTransfering);
    // A stop during transfer ends loading quietly; a file cut short is only reported after the
    // rows read have reached the bitmap.
    if (!TransferRows(l, image, packed))
        return;
    if (cut)
        throw EReadError(StreamReadErrorText(FormatName()));
}

// The scheme and sample layout, checked against what this reader takes.
void TTIFFGraphic::CheckPixelLayout(TStripLayout& l)
{
    using K = TStripLayout;
    const TImageProperties& p = ImageHeader;
    l.width = p.PixelWidth;
    l.height = p.PixelHeight;
    l.bits = p.SampleBits;
    l.samples = p.SampleCount;
    // Planar storage only matters with more than one sample; a single-sample plane is laid out
    // like a chunky row.
    l.planar = p.PlaneLayout == 2 && l.samples > 1;
    l.jpeg = p.Coding == ckJPEG;
    switch (p.Scheme) {
    case psGrey: l.kind = K::kdGrey; break;
    case psIndexed: l.kind = K::kdIndexed; break;
    case psRGB: l.kind = K::kdRGB; break;
    case psRGBAlpha: l.kind = K::kdRGBA; break;
    case psCMYK: l.kind = K::kdCMYK; break;
    case psLab: l.kind = K::kdLab; break;
    case psYCbCr: l.kind = K::kdYCbCr; break;
    default: throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
    }
    const uint32_t bits = l.bits, samples = l.samples;
    const bool planar = l.planar, jpeg = l.jpeg;
    K::Kind& kind = l.kind;
    // Only 1, 2, 4, 8 and 16 bits per sample and at most 16 samples pass, before each scheme adds
    // its own limits.
    const bool validBits = (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) && samples <= 16;
    bool ok = validBits;
    if (kind == K::kdIndexed)
        ok = ok && bits <= 8;
    if (kind == K::kdRGB || kind == K::kdLab || kind == K::kdYCbCr)
        ok = ok && samples >= 3 && bits >= 8;
    if (kind == K::kdRGBA)
        ok = ok && bits >= 8;
    if (kind == K::kdCMYK)
        ok = ok && samples >= 4 && bits >= 8;
    // Multi-sample grey or indexed pixels need whole bytes, since TransferRows then takes only the
    // first sample of each pixel.
    if (kind == K::kdGrey || kind == K::kdIndexed)
        ok = ok && (samples == 1 || bits >= 8);
    // Planar data must be byte-sized, and JPEG planes are refused.
    if (planar && (bits < 8 || jpeg))
        ok = false;
    if (jpeg) {
        // The JPEG decoder hands out blue, green, red or grey bytes.
        ok = ok && bits == 8 && (samples == 1 || samples == 3) &&
             (kind == K::kdGrey || kind == K::kdRGB || kind == K::kdYCbCr);
        // Three JPEG samples are already converted to blue, green, red, so TransferRows copies
        // them without touching the colour.
        if (samples == 3)
            kind = K::kdBGR;
    } else if (kind == K::kdYCbCr) {
        // Subsampled YCbCr is stored in blocks this reader does not take
        // apart; only full-resolution chroma is read.
        ok = ok && p.ChromaSubsampling[0] == 1 && p.ChromaSubsampling[1] == 1;
    }
    if (!ok)
        throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
}

// The decoder of the strips' coding, none for uncoded strips.
std::unique_ptr<TDecoder> TTIFFGraphic::CreateDecoder(const TStripLayout& l)
{
    TImageProperties& p = ImageHeader;
    const uint32_t width = l.width;
    std::unique_ptr<TDecoder> decoder;
    const bool reverse = (p.LayoutFlags & lfReversedBits) != 0;
    switch (p.Coding) {
    case ckNone: break;
    case ckPackBits: decoder = std::make_unique<TPackbitsRLEDecoder>(); break;
    case ckLZW: decoder = std::make_unique<TTIFFLZWDecoder>(); break;
    case ckCCITTGroup3:
        // The T4 options tag defaults to 0; the last argument says whether rows start on word
        // boundaries, which only code 32771 uses.
        decoder = std::make_unique<TCCITTFax3Decoder>(ReadIntTag(tgT4Options, 0), reverse, false, width);
        break;
    case ckCCITTModifiedHuffman:
    case ckCCITTModifiedHuffmanWord:
        decoder = std::make_unique<TCCITTMHDecoder>(ReadIntTag(tgT4Options, 0), reverse,
                                                    p.Coding == ckCCITTModifiedHuffmanWord, width);
        break;
    // Deflate strips go through zlib with sync flushing.
    case ckDeflate: decoder = std::make_unique<TLZ77Decoder>(Z_SYNC_FLUSH, true); break;
    case ckJPEG:
        // The tables must be in JpegTableData before the decoder is built, since its constructor
        // keeps a pointer to them.
        ReadByteArrayTag(tgJpegTables, p.JpegTableData);
        decoder = std::make_unique<TTIFFJPEGDecoder>(p);
        break;
    // A ThunderScan row holds two 4-bit pixels per byte: width 7 gives 4 bytes.
    case ckThunderScan: decoder = std::make_unique<TThunderDecoder>((width + 1) / 2); break;
    default: throw EInvalidGraphic(UnsupportedCompressionText(FormatName()));
    }
    // The checks follow construction, so an unsupported coding is reported first; CCITT needs one
    // 1-bit sample and ThunderScan one 4-bit sample.
    if ((p.Coding == ckCCITTGroup3 || p.Coding == ckCCITTModifiedHuffman || p.Coding == ckCCITTModifiedHuffmanWord) &&
        (l.bits != 1 || l.samples != 1))
        throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
    if (p.Coding == ckThunderScan && (l.bits != 4 || l.samples != 1))
        throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
    return decoder;
}

// The bitmap's size and depth, and its palette for grey and indexed rows.
void TTIFFGraphic::PrepareBitmap(TExtStream& stream, TStripLayout& l, bool decoded)
{
    using K = TStripLayout;
    const TImageProperties& p = ImageHeader;
    const uint32_t width = l.width, height = l.height, bits = l.bits, samples = l.samples;
    const K::Kind kind = l.kind;
    int& bpp = l.bpp;
    switch (kind) {
    // Grey of 2 or 4 bits uses a 4-bit bitmap and one-bit grey a 1-bit one; anything wider or with
    // several samples becomes 8 bits.
    case K::kdGrey: bpp = samples == 1 && bits == 1 ? 1 : samples == 1 && bits <= 4 ? 4 : 8; break;
    case K::kdIndexed: bpp = bits == 1 ? 1 : bits <= 4 ? 4 : 8; break;
    case K::kdRGBA: bpp = 32; break;
    default: bpp = 24; break;
    }
    // Pixels per byte of the stream given to SizeBitmap: uncoded 8-bit RGB gives 8/24 = 1/3; coded
    // streams use a larger factor.
    const double perByte = decoded ? 1032.0 * 8.0 / double(bits * samples) : 8.0 / double(bits * samples);
    SizeBitmap(width, height, bpp, stream, perByte);
    RowProgressRect.Right = int(width);
    if (kind == K::kdGrey) {
        // A ramp of 2^bpp greys: bpp 4 gives 16 levels 0, 17, …, 255, flipped when 0 means white.
        const int levels = 1 << std::min(bpp, 8);
        const bool white = (p.LayoutFlags & lfMinIsWhite) != 0;
        TExtPalette pal(static_cast<size_t>(levels), QelRGBQuad{0, 0, 0, 0});
        for (int i = 0; i < levels; ++i) {
            const uint8_t v = uint8_t(i * 255 / (levels - 1));
            const uint8_t g = white ? uint8_t(255 - v) : v;
            pal[size_t(i)] = QelRGBQuad{g, g, g, 0};
        }
        SetPalette(pal);
    } else if (kind == K::kdIndexed) {
        uint32_t c = 0;
        size_t i;
        TExtPalette pal(size_t(1) << bpp, QelRGBQuad{0, 0, 0, 0});
        if (FindTag(tgColourMap, i) && Directory[i].Count > 0) {
            // Never more than the 768 words the map holds.
            TDirEntry e = Directory[i];
            e.Count = std::min<uint32_t>(e.Count, 768);
            c = e.Count;
            std::vector<uint8_t> b;
            uint32_t size;
            // Only a map of 16-bit words is read; for other types ColourMapWords keeps whatever it
            // held before.
            if (e.Type == 3 && EntryBytes(e, b, size))
                for (uint32_t k = 0; k < c; ++k)
                    ColourMapWords[k] = U16(b.data() + 2 * k);
            // The map holds all reds, then all greens, then all blues, n words each, and each
            // entry takes blue first; 768 words give 256 entries, cut to the palette's size.
            const uint32_t n = c / 3;
            for (uint32_t k = 0; k < n && k < pal.size(); ++k)
                pal[k] = QelRGBQuad{To8(ColourMapWords[2 * n + k]), To8(ColourMapWords[n + k]), To8(ColourMapWords[k]), 0};
        }
        SetPalette(pal);
    }
}

// Reads and decodes every strip into `image`; true when the file ends
// before the last of them (the missing rows stay blank).
bool TTIFFGraphic::ReadStrips(TExtStream& stream, const TStripLayout& l, TDecoder* decoder, std::vector<uint8_t>& image,
                              std::vector<uint8_t>& packed)
{
    TImageProperties& p = ImageHeader;
    const uint32_t height = l.height, planes = l.planes;
    const uint64_t planeRowBytes = l.planeRowBytes, rowsPerStrip = l.rowsPerStrip, stripsPerPlane = l.stripsPerPlane;
    const TCardinalArray& offsets = l.offsets;
    const TCardinalArray& counts = l.counts;
    const uint64_t fileSize = stream.Size();
    bool cut = false;
    for (uint32_t plane = 0; plane < planes && !cut; ++plane)
        for (uint64_t s = 0; s < stripsPerPlane; ++s) {
            // Planar files list all strips of the first plane, then those of the next; too few
            // offsets end reading as a cut file.
            const uint64_t index = uint64_t(plane) * stripsPerPlane + s;
            if (index >= offsets.size()) {
                cut = true;
                break;
            }
            const uint64_t firstRow = s * rowsPerStrip;
            // The last strip of a plane may be short: height 100 and 30 rows per strip leave 10
            // rows for strip 3.
            const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - firstRow);
            const uint64_t stripBytes = rows * planeRowBytes;
            uint8_t* target = image.data() + size_t(plane * planeRowBytes * height + firstRow * planeRowBytes);
            const uint64_t at = StreamOrigin + offsets[index];
            if (at >= fileSize) {
                cut = true;
                break;
            }
            // A missing byte count: the strip may run to the end of the file.
            uint64_t n = index < counts.size() && counts[index] ? counts[index]
                                                                : (decoder ? std::min(fileSize - at, 2 * stripBytes + 4096)
                                                                           : stripBytes);
            // Uncoded data never go past the strip's room in the image.
            if (!decoder) {
                n = std::min(n, stripBytes);
                if (n < stripBytes)
                    cut = true; // the strip's missing rows stay blank
            }
            // A strip running past the file's end is cut there and the file is marked as cut.
            if (n > fileSize - at) {
                n = fileSize - at;
                cut = true;
            }
            // One spare byte keeps the buffer non-empty when n is 0.
            packed.resize(size_t(n) + 1);
            stream.Seek(at);
            stream.ReadBuffer(packed.data(), size_t(n));
            if (decoder) {
                // RowCursor lets the JPEG decoder work out how many rows this strip must hold.
                p.RowCursor = uint32_t(firstRow);
                const uint8_t* src = packed.data();
                uint8_t* dst = target;
                // Both sizes are capped to fit the decoder's 32-bit signed parameters.
                decoder->DecodeBlock(src, dst, int32_t(std::min<uint64_t>(n, 0x7FFFFFFF)),
                                     int32_t(std::min<uint64_t>(stripBytes, 0x7FFFFFFF)));
            } else {
                std::memcpy(target, packed.data(), size_t(n));
            }
        }
    return cut;
}

// Turns the decoded rows into the bitmap's rows; false when stopped.
bool TTIFFGraphic::TransferRows(const TStripLayout& l, std::vector<uint8_t>& image, std::vector<uint8_t>& packed)
{
    using K = TStripLayout;
    const TImageProperties& p = ImageHeader;
    const uint32_t width = l.width, height = l.height, bits = l.bits, samples = l.samples;
    const bool planar = l.planar;
    const int bpp = l.bpp;
    const uint64_t planeRowBytes = l.planeRowBytes;
    const K::Kind kind = l.kind;
    // The horizontal predictor, sample by sample.
    const bool predict = p.Coding != ckNone && p.PredictorKind == 2 && bits >= 8;
    // The same channel is step samples back: a whole pixel in a chunky row, the previous sample in
    // a plane.
    const uint32_t step = planar ? 1 : samples;
    auto unpredict = [&](uint8_t* row) {
        if (bits == 8) {
            // Adds back from the left, modulo 256: RGB 10,20,30 then 5,5,5 become 10,20,30 then
            // 15,25,35.
            for (uint64_t k = step; k < uint64_t(width) * step; ++k)
                row[k] = uint8_t(row[k] + row[k - step]);
        } else {
            for (uint64_t k = step; k < uint64_t(width) * step; ++k) {
                uint8_t* q = row + 2 * k;
                // 16-bit samples are summed in the file's byte order and written back in that
                // order.
                const uint16_t v = uint16_t(U16(q) + U16(q - 2 * step));
                if (Big()) {
                    q[0] = uint8_t(v >> 8);
                    q[1] = uint8_t(v);
                } else {
                    q[0] = uint8_t(v);
                    q[1] = uint8_t(v >> 8);
                }
            }
        }
    };

    Converter.SetInSampleBits(8);
    Converter.SetOutSampleBits(8);
    // Only CMYK and Lab go through the converter; set once here, before any row.
    if (kind == K::kdCMYK || kind == K::kdLab) {
        Converter.SetInScheme(kind == K::kdCMYK ? psCMYK : psLab);
        Converter.SetOutScheme(psBGR);
        Converter.SetInSampleCount(kind == K::kdCMYK ? 4 : 3);
        Converter.SetOutSampleCount(3);
        Converter.InFlags = kind == K::kdLab ? TSampleFlags(sfLabScaledL) : TSampleFlags(0);
        Converter.OutFlags = 0;
    }
    const float kr = ChromaWeights.size() >= 3 ? ChromaWeights[0] : 0.299f;
    const float kb = ChromaWeights.size() >= 3 ? ChromaWeights[2] : 0.114f;
    // The green weight follows from red and blue weights summing with it to 1.
    const float kg = 1.0f - kr - kb;
    // Scratch for one row of 8-bit interleaved samples, filled for planar or 16-bit rows.
    std::vector<uint8_t> eight(size_t(width) * samples + 4);
    for (uint32_t y = 0; y < height; ++y) {
        // The row's samples, 8 bits each and interleaved.
        const uint8_t* row;
        if (planar) {
            for (uint32_t c = 0; c < samples; ++c) {
                uint8_t* src = image.data() + size_t(c * planeRowBytes * height + y * planeRowBytes);
                if (predict)
                    unpredict(src);
                for (uint32_t x = 0; x < width; ++x)
                    eight[size_t(x) * samples + c] = bits == 8 ? src[x] : To8(U16(src + 2 * size_t(x)));
            }
            row = eight.data();
        } else {
            uint8_t* src = image.data() + size_t(y * planeRowBytes);
            if (predict)
                unpredict(src);
            if (bits == 16) {
                for (uint64_t k = 0; k < uint64_t(width) * samples; ++k)
                    eight[size_t(k)] = To8(U16(src + 2 * k));
                row = eight.data();
            } else {
                row = src;
            }
        }
        uint8_t* line = ScanLine(int(y));
        switch (kind) {
        case K::kdGrey:
        case K::kdIndexed:
            if (bits < 8) {
                // 2-bit grey indexes a 16-entry palette, so values 0..3 are spread to 0, 5, 10, 15
                // to reach white.
                const unsigned spread = kind == K::kdGrey && bits == 2 ? 5 : 1;
                for (uint32_t x = 0; x < width; ++x)
                    PutIndex(line, x, bpp, Packed(row, x, bits) * spread);
            } else {
                for (uint32_t x = 0; x < width; ++x)
                    line[x] = row[size_t(x) * samples];
            }
            break;
        case K::kdRGB:
        case K::kdRGBA: {
            const size_t out = kind == K::kdRGBA ? 4 : 3;
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* s = row + size_t(x) * samples;
                uint8_t* d = line + out * x;
                // File order red, green, blue becomes the bitmap's blue, green, red; RGBA also
                // keeps alpha as the fourth byte.
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (out == 4)
                    d[3] = s[3];
            }
            break;
        }
        case K::kdBGR:
            std::memcpy(line, row, size_t(width) * 3);
            break;
        case K::kdYCbCr:
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* s = row + size_t(x) * samples;
                const float Y = s[0], cb = float(s[1]) - 128.0f, cr = float(s[2]) - 128.0f;
                // Red and blue come from their chroma differences, then green from luma minus
                // their weighted parts. Y 128 with Cb and Cr 128 gives 128 for all three.
                const float r = Y + cr * (2 - 2 * kr);
                const float b = Y + cb * (2 - 2 * kb);
                const float g = (Y - kb * b - kr * r) / kg;
                uint8_t* d = line + 3 * size_t(x);
                d[0] = TColorManager::ClipToByte(int(std::lround(b)));
                d[1] = TColorManager::ClipToByte(int(std::lround(g)));
                d[2] = TColorManager::ClipToByte(int(std::lround(r)));
            }
            break;
        case K::kdCMYK:
        case K::kdLab: {
            // The converter takes planes; extra samples are passed over.
            const uint32_t n = kind == K::kdCMYK ? 4 : 3;
            // The packed buffer is no longer needed for strips, so it is reused as scratch for one
            // row's separate planes.
            std::vector<uint8_t>& planesBuf = packed;
            planesBuf.resize(size_t(width) * n + 1);
            for (uint32_t c = 0; c < n; ++c)
                for (uint32_t x = 0; x < width; ++x)
                    planesBuf[size_t(c) * width + x] = row[size_t(x) * samples + c];
            const void* src[4] = {planesBuf.data(), planesBuf.data() + width, planesBuf.data() + 2 * size_t(width),
                                  planesBuf.data() + 3 * size_t(width)};
            Converter.ConvertPixels(src, int(n), line, width);
            break;
        }
        }
        // A stop request ends the transfer; rows already written stay.
        if (RowDone(y, height))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// EPS

bool TEPSGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    if (stream.Remaining() <= 30)
        return false;
    uint8_t h[30];
    if (stream.Read(h, 30) != 30)
        return false;
    // A little-endian offset at byte 20 and a length at byte 24 locate the TIFF inside the EPS
    // file.
    const uint32_t offset = uint32_t(h[20]) | uint32_t(h[21]) << 8 | uint32_t(h[22]) << 16 | uint32_t(h[23]) << 24;
    const uint32_t length = uint32_t(h[24]) | uint32_t(h[25]) << 8 | uint32_t(h[26]) << 16 | uint32_t(h[27]) << 24;
    return h[0] == 0xC5 && h[1] == 0xD0 && h[2] == 0xD3 && h[3] == 0xC6 && uint64_t(offset) >= guard.pos + 30 &&
           length > 0;
}

void TEPSGraphic::LoadFromStream(TExtStream& stream)
{
    const uint64_t start = stream.Position();
    uint8_t h[30];
    if (stream.Remaining() < 30)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    stream.ReadBuffer(h, 30);
    if (!(h[0] == 0xC5 && h[1] == 0xD0 && h[2] == 0xD3 && h[3] == 0xC6))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    const uint32_t offset = uint32_t(h[20]) | uint32_t(h[21]) << 8 | uint32_t(h[22]) << 16 | uint32_t(h[23]) << 24;
    // The offset must lie past the 30-byte header and within the stream; loading then goes on as a
    // TIFF at that position, with StreamOrigin set there.
    if (offset < 30 || start + offset >= stream.Size())
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    stream.Seek(start + offset);
    TTIFFGraphic::LoadFromStream(stream);
}

namespace extclasses {
// Registers each format by class name, stream test and factory.
const TGraphicClass TIFF = {"TTIFFGraphic", true, &TTIFFGraphic::AcceptsStream,
                            [] { return std::unique_ptr<TExtFormatGraphic>(new TTIFFGraphic); }, false};
const TGraphicClass EPS = {"TEPSGraphic", true, &TEPSGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TEPSGraphic); }, false};
}
