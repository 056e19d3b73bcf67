/*
 * Decodes PNG images into the host bitmap: AcceptsStream checks the signature, ReadImageHeader
 * fills the image properties from IHDR and looks ahead for a gAMA, and LoadFromStream walks the
 * chunks in file order. Chunks before the image data set the palette, gamma table, fill colour and
 * key colour. The first IDAT hands control to ReadImageData, which inflates each row through
 * InflateRow and NextImageInput, undoes its filter and converts it into a scan line. Every chunk
 * step needs ReadChunkHeader first, since IsChunk, ReadChunkData and SkipChunk all work on the
 * header last read. ChunkData, ChunkCursor and the input counters are shared by the chunk and row
 * readers.
 */
#include "PNGReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

namespace {

// Compared byte for byte with the first eight bytes of a stream, both when probing and when
// loading.
const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// PNG limits chunk lengths to 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

// PNG integers are big-endian: Be32 of the bytes 0, 0, 1, 2 gives 258.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

std::string CrcErrorText() { return "Cannot load image. CRC error found in PNG file."; }
std::string PaletteErrorText() { return "Cannot load image. Palette in PNG file is invalid."; }
std::string ExtraDataText() { return "Cannot load image. Extra compressed data found in PNG file."; }
std::string CompressionErrorText() { return "Cannot load image. Compression error found in PNG file."; }
std::string CriticalChunkText() { return "Cannot load PNG image. Unexpected but critical chunk detected."; }

// 16-bit samples to 8 bits, as the colour manager scales them.
inline uint8_t To8(uint16_t v) { return uint8_t(uint32_t(v) * 255 / 65535); }

// A sample of `depth` bits (below 8) of pixel i of a packed row.
inline unsigned Packed(const uint8_t* row, uint32_t i, unsigned depth)
{
    // Samples are packed from the high bit down: for depth 2 and pixel 5, bit is 10, so byte 1 is
    // shifted right by 8 - 2 - 2 = 4 and masked with 3.
    const size_t bit = size_t(i) * depth;
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Writes index v at pixel x of a row of bpp bits per pixel and keeps the other pixels sharing its
// byte. At 1 bit, pixel 0 is bit 7; at 4 bits, even x takes the high nibble. Any other bpp is one
// byte per pixel.
inline void PutIndex(uint8_t* line, uint32_t x, int bpp, unsigned v)
{
    switch (bpp) {
    case 1: {
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        line[x >> 3] = uint8_t(v ? (line[x >> 3] | m) : (line[x >> 3] & ~m));
        break;
    }
    case 4:
        if (x & 1)
            line[x >> 1] = uint8_t((line[x >> 1] & 0xF0) | (v & 15));
        else
            line[x >> 1] = uint8_t((line[x >> 1] & 0x0F) | ((v & 15) << 4));
        break;
    default:
        line[x] = uint8_t(v);
        break;
    }
}

// Image data is read through a buffer of this many bytes at most.
constexpr size_t kInputPiece = size_t(1) << 18;

// The Paeth predictor of a (left), b (above) and c (above left): the one
// nearest to a + b - c, preferring a, then b. Without branches, as the
// choice is a coin toss on photographic content.
inline unsigned Paeth(int a, int b, int c)
{
    // pa, pb and pc are the distances of a + b - c from a, b and c. For a = 10, b = 20, c = 15 the
    // estimate is 15, pa = pb = 5 and pc = 0, so c is chosen.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return unsigned(pa <= pb && pa <= pc ? a : bc);
}

// Undoes the filters of one row of n bytes (d) against the row above (b),
// `Stride` bytes per pixel, known at compile time for the usual depths.
template <int Stride>
void UnfilterRow(unsigned type, uint8_t* __restrict d, const uint8_t* __restrict b, size_t n, size_t stride)
{
    // A Stride of 0 takes the run-time stride. head is s clipped to n, so the first-pixel loops
    // never pass the row's end.
    const size_t s = Stride > 0 ? size_t(Stride) : stride;
    const size_t head = std::min(s, n);
    switch (type) {
    // Sub: the first pixel has 0 to its left and stays as stored. Each later byte adds the
    // restored byte one pixel left, so the loop must run forward.
    case 1:
        for (size_t i = s; i < n; ++i)
            d[i] = uint8_t(d[i] + d[i - s]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            d[i] = uint8_t(d[i] + b[i]);
        break;
    // Average: the sum is taken as unsigned before the shift, so 255 + 255 gives 255 rather than
    // wrapping.
    case 3:
        for (size_t i = 0; i < head; ++i)
            d[i] = uint8_t(d[i] + (b[i] >> 1));
        for (size_t i = s; i < n; ++i)
            d[i] = uint8_t(d[i] + ((unsigned(d[i - s]) + b[i]) >> 1));
        break;
    case 4:
        // Before the first pixel a and c are 0, so the predictor is b.
        for (size_t i = 0; i < head; ++i)
            d[i] = uint8_t(d[i] + b[i]);
        for (size_t i = s; i < n; ++i)
            d[i] = uint8_t(d[i] + Paeth(d[i - s], b[i], b[i - s]));
        break;
    default: // 0, and unknown types: the row as stored
        break;
    }
}

// Undoes a row's filter in place; the first byte is the filter type.
void Unfilter(uint8_t* row, const uint8_t* prev, size_t size, uint32_t stride)
{
    // A row holding only its filter byte has nothing to restore.
    if (size <= 1)
        return;
    const unsigned type = row[0];
    uint8_t* d = row + 1;
    // prev is laid out like row, filter byte first, so b[i] is the byte above d[i]; for a first
    // row it is all zeros.
    const uint8_t* b = prev + 1;
    const size_t n = size - 1;
    // The stride is bytes per whole pixel, at least 1 even for packed depths. The listed values
    // are those SetUpPixelFormat returns, and each gets its own compiled loop.
    switch (stride) {
    case 1: UnfilterRow<1>(type, d, b, n, 1); break;
    case 2: UnfilterRow<2>(type, d, b, n, 2); break;
    case 3: UnfilterRow<3>(type, d, b, n, 3); break;
    case 4: UnfilterRow<4>(type, d, b, n, 4); break;
    case 6: UnfilterRow<6>(type, d, b, n, 6); break;
    case 8: UnfilterRow<8>(type, d, b, n, 8); break;
    default: UnfilterRow<0>(type, d, b, n, stride); break;
    }
}

struct Pass {
    uint32_t col, colStep, row, rowStep;
};
// An Adam7 pass takes the columns from col in steps of colStep and the rows from row in steps of
// rowStep. The entries are in the order the passes are stored.
const Pass kAdam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                        {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

} // namespace

bool TPNGGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    // Eight bytes or fewer are refused, as such a stream could hold at most the signature.
    if (stream.Remaining() <= 8)
        return false;
    uint8_t h[8];
    return stream.Read(h, 8) == 8 && std::memcmp(h, kSignature, 8) == 0;
}

// Reads the length and type. The CRC covers the type and data but not the length, so it starts
// from the type bytes. The data stay in the stream for ReadChunkData, SkipChunk or the image-data
// reader.
void TPNGGraphic::ReadChunkHeader()
{
    uint8_t h[8];
    SourceStream->ReadBuffer(h, 8);
    ChunkLength = Be32(h);
    std::memcpy(ChunkType, h + 4, 4);
    RunningCrc = uint32_t(crc32(0L, ChunkType, 4));
}

void TPNGGraphic::ReadChunkData()
{
    // Both bounds are checked before resize, so a corrupt length cannot allocate more than the
    // file holds; the added 4 is the CRC after the data.
    if (ChunkLength > kMaxChunkLength)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // Never more than the file can still give.
    if (uint64_t(ChunkLength) + 4 > SourceStream->Remaining())
        throw EReadError(StreamReadErrorText(FormatName()));
    ChunkData.resize(size_t(ChunkLength) + 1);
    SourceStream->ReadBuffer(ChunkData.data(), ChunkLength);
    uint8_t crc[4];
    SourceStream->ReadBuffer(crc, 4);
    RunningCrc = uint32_t(crc32(RunningCrc, ChunkData.data(), ChunkLength));
    // A mismatch with the stored CRC rejects the whole image.
    if (RunningCrc != Be32(crc))
        throw EInvalidGraphic(CrcErrorText());
}

// Data and CRC are jumped over together, so skipped chunks are never checked.
void TPNGGraphic::SkipChunk() { SourceStream->Seek(SourceStream->Position() + uint64_t(ChunkLength) + 4); }

// Both sides are compared with bit 5 set, which ignores case, so "idat" also matches "IDAT". A
// zeroed ChunkType matches no name.
bool TPNGGraphic::IsChunk(const char* type) const
{
    for (int i = 0; i < 4; ++i)
        if ((ChunkType[i] | 0x20) != (uint8_t(type[i]) | 0x20))
            return false;
    return true;
}

TPNGGraphic::Ihdr TPNGGraphic::ParseIhdr() const
{
    Ihdr h;
    // A chunk shorter than 13 bytes leaves every field 0.
    if (ChunkLength < 13)
        return h;
    const uint8_t* d = ChunkData.data();
    h.width = Be32(d);
    h.height = Be32(d + 4);
    h.depth = d[8];
    h.colourType = d[9];
    h.compression = d[10];
    h.filter = d[11];
    h.interlace = d[12];
    return h;
}

bool TPNGGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    SourceStream = &stream;
    uint8_t sig[8];
    if (stream.Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0)
        return false;
    ReadChunkHeader();
    if (!IsChunk("IHDR") || ChunkLength != 13)
        return false;
    ReadChunkData();
    const Ihdr h = ParseIhdr();
    // Sizes of 0 or above 2^31 - 1 are refused, so the later int casts of row numbers stay in
    // range.
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu)
        return false;
    TImageProperties& p = ImageHeader;
    p.LayoutFlags = lfBigEndian;
    p.PixelWidth = h.width;
    p.PixelHeight = h.height;
    // Only method 0 (deflate) is known; LoadFromStream refuses any other.
    p.Coding = h.compression == 0 ? ckDeflate : ckUnknown;
    p.SampleBits = h.depth;
    p.SampleCount = 1;
    switch (h.colourType) {
    case 0: p.Scheme = psGrey; break;
    case 2: p.Scheme = psRGB; p.SampleCount = 3; break;
    case 3: p.Scheme = psIndexed; break;
    case 4: p.Scheme = psGreyAlpha; break;
    case 6: p.Scheme = psRGBAlpha; p.SampleCount = 4; break;
    default: p.Scheme = psUnknown; break;
    }
    // Samples times depth: RGB at 16 bits gives 48, a 4-bit palette gives 4.
    p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
    p.InterlacedRows = h.interlace != 0;
    p.AlphaPresent = p.Scheme == psGreyAlpha || p.Scheme == psRGBAlpha;
    // The gamma is the only chunk the header looks for; a file cut short
    // after the header still has one.
    try {
        for (;;) {
            ReadChunkHeader();
            if (IsChunk("gAMA")) {
                ReadChunkData();
                if (ChunkLength >= 4)
                    p.SourceGamma = float(Be32(ChunkData.data()) / 100000.0);
                break;
            }
            if (IsChunk("IEND"))
                break;
            // Other chunks are passed over unchecked, so a gAMA after the image data is still
            // found here.
            SkipChunk();
        }
    } catch (const EReadError&) {
    }
    return true;
}

uint32_t TPNGGraphic::SetUpPixelFormat(uint8_t colourType, uint8_t depth)
{
    // Picks the bitmap depth and returns the bytes per whole pixel the filters step by. Grey and
    // palette depths of 2 and 4 become 4-bit bitmaps, and grey with alpha becomes 8-bit grey.
    // Combinations not listed throw.
    int bpp = 0;
    uint32_t result = 0;
    switch (colourType) {
    case 0:
        if (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) {
            bpp = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
            // 16-bit grey gives 2 bytes; every smaller depth gives 1.
            result = (depth + 7u) / 8u;
        }
        break;
    case 2:
        if (depth == 8 || depth == 16) {
            bpp = 24;
            result = depth * 3u / 8u;
        }
        break;
    case 3:
        if (depth == 1 || depth == 2 || depth == 4 || depth == 8) {
            bpp = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
            result = 1;
        }
        break;
    case 4:
        if (depth == 8 || depth == 16) {
            bpp = 8;
            result = depth * 2u / 8u;
        }
        break;
    case 6:
        if (depth == 8 || depth == 16) {
            bpp = 32;
            result = depth * 4u / 8u;
        }
        break;
    default:
        break;
    }
    if (bpp == 0)
        throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
    // The converter is told the layout too, for readers of the header.
    Converter.SetInSampleBits(depth);
    Converter.SetOutSampleBits(depth == 16 ? 8 : depth == 2 ? 4 : depth);
    SetPixelFormat(PixelFormatFromBits(bpp));
    // The ramp at 4 bits has 16 levels of i * 255 / 15, so entry 5 is 85. FGammaMap applies if a
    // gAMA came before this call, which for grey images is at the start of the image data.
    if (colourType == 0 || colourType == 4) {
        // A grey ramp over the levels the bitmap holds.
        const int levels = 1 << std::min(bpp, 8);
        PendingPalette.assign(size_t(levels), QelRGBQuad{0, 0, 0, 0});
        for (int i = 0; i < levels; ++i) {
            const uint8_t v = uint8_t(i * 255 / (levels - 1));
            const uint8_t g = FGamma ? FGammaMap[v] : v;
            PendingPalette[size_t(i)] = QelRGBQuad{g, g, g, 0};
        }
    }
    // Tells ReadImageData that a PLTE has already set the format up.
    FFormatSet = true;
    FTargetBits = bpp;
    FStride = std::max<uint32_t>(result, 1);
    return FStride;
}

TColor TPNGGraphic::SampleColour(const uint8_t* data, size_t size) const
{
    // bKGD and tRNS store grey and RGB as 16-bit samples of the image depth. At depth 4, value 7
    // gives 7 * 255 / 15 = 119, and larger values are clamped. Palette images give one index. A
    // short body or an index past the palette returns clDefault, which callers read as no colour.
    const unsigned depth = FHeader.depth;
    auto level = [&](uint16_t v) -> uint8_t {
        if (depth == 16)
            return To8(v);
        if (depth == 8)
            return uint8_t(v);
        const unsigned max = (1u << depth) - 1;
        return uint8_t(std::min<unsigned>(v, max) * 255 / max);
    };
    switch (FHeader.colourType) {
    case 0:
    case 4:
        if (size >= 2) {
            const uint8_t g = level(Be16(data));
            return MakeColor(g, g, g);
        }
        break;
    case 2:
    case 6:
        if (size >= 6)
            return MakeColor(level(Be16(data)), level(Be16(data + 2)), level(Be16(data + 4)));
        break;
    case 3:
        if (size >= 1 && data[0] < FFilePalette.size()) {
            const QelRGBQuad& q = FFilePalette[data[0]];
            return MakeColor(q.red, q.green, q.blue);
        }
        break;
    default:
        break;
    }
    return clDefault;
}

void TPNGGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    FFormatSet = false;
    FGamma = false;
    FFilePalette.clear();
    if (stream.Remaining() <= 8 || !ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // ReadImageHeader has read ahead to gAMA or IEND, so the walk starts again after the
    // signature.
    stream.Seek(StreamOrigin + 8);
    BeginRows(kStagePreparing);
    PendingPalette.clear();
    FillColour = clWhite;
    HasKeyColour = false;
    Converter.InFlags = sfSwapBytes; // 16-bit samples are big-endian
    Converter.OutFlags = 0;

    struct Ending {
        TPNGGraphic& g;
        // Runs on every way out, return or throw. EndDecoding errors are swallowed, as a
        // destructor must not throw.
        ~Ending()
        {
            if (g.Inflater) {
                try {
                    g.Inflater->EndDecoding();
                } catch (...) {
                }
            }
            g.Inflater.reset();
            g.ChunkData.clear();
            g.ChunkData.shrink_to_fit();
            g.ChunkCursor = nullptr;
            g.ChunkLeft = 0;
            g.Progress(psEnding, 100, true, "");
        }
    } ending{*this};

    ReadChunkHeader();
    ReadChunkData();
    FHeader = ParseIhdr();
    if (FHeader.compression != 0)
        throw EInvalidGraphic(UnsupportedCompressionText(FormatName()));
    // One decoder serves all the IDAT chunks, which together hold one zlib stream.
    Inflater = std::make_unique<TLZ77Decoder>(Z_NO_FLUSH, false);
    Inflater->BeginDecoding();

    bool sawImageData = false;
    FAtEnd = false;
    ReadChunkHeader();
    for (;;) {
        if (IsChunk("IDAT") && !sawImageData) {
            Progress(psEnding, 100, true, "");
            // ReadImageData reads every consecutive IDAT and leaves the following header read,
            // which is why the loop continues without a header read.
            if (!ReadImageData(FHeader))
                return; // stopped by the user: the rows read so far stay
            sawImageData = true;
            if (FAtEnd)
                break; // the file ends after its image data
            continue;  // the chunk after the image data is the current one
        }
        if (IsChunk("PLTE") && !sawImageData) {
            // Three bytes per entry; any other length is refused before the data are read.
            if (ChunkLength % 3 != 0)
                throw EInvalidGraphic(PaletteErrorText());
            ReadChunkData();
            const uint32_t n = ChunkLength / 3;
            FFilePalette.assign(n, QelRGBQuad{0, 0, 0, 0});
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* t = ChunkData.data() + 3 * i;
                FFilePalette[i] = QelRGBQuad{t[2], t[1], t[0], 0};
            }
            // Only indexed images load the palette into the bitmap, with gamma if gAMA came first.
            // For other colour types it is kept only for SampleColour.
            if (FHeader.colourType == 3) {
                SetUpPixelFormat(FHeader.colourType, FHeader.depth);
                PendingPalette = FFilePalette;
                if (FGamma)
                    for (QelRGBQuad& q : PendingPalette) {
                        q.red = FGammaMap[q.red];
                        q.green = FGammaMap[q.green];
                        q.blue = FGammaMap[q.blue];
                    }
            }
        } else if (IsChunk("gAMA") && !sawImageData) {
            ReadChunkData();
            const double g = ChunkLength >= 4 ? Be32(ChunkData.data()) / 100000.0 : 0.0;
            // A gamma of 0 is ignored. The converter's table from file gamma to 2.2 is copied for
            // palettes, grey ramps and RGB samples.
            if (g > 0) {
                Converter.SetInSampleBits(8);
                Converter.SetOutSampleBits(8);
                Converter.SetGammas(float(g), 2.2f);
                std::memcpy(FGammaMap, Converter.GammaMap(), sizeof FGammaMap);
                FGamma = true;
                ImageHeader.LayoutFlags |= lfGammaApplied;
            }
        } else if (IsChunk("bKGD") && !sawImageData) {
            ReadChunkData();
            const TColor c = SampleColour(ChunkData.data(), ChunkLength);
            if (c != clDefault)
                FillColour = c;
        } else if (IsChunk("tRNS") && !sawImageData) {
            ReadChunkData();
            // A key colour is kept only for grey and RGB images.
            if (FHeader.colourType == 0 || FHeader.colourType == 2) {
                const TColor c = SampleColour(ChunkData.data(), ChunkLength);
                if (c != clDefault) {
                    KeyColour = c;
                    HasKeyColour = true;
                }
            }
        } else {
            // Known chunks after the image data land here too: a later PLTE counts as critical and
            // is refused, and a later IDAT is skipped.
            if (IsChunk("IEND"))
                break;
            // Bit 5 of the first letter clear: a chunk the image needs.
            if (!(ChunkType[0] & 0x20) && !IsChunk("IDAT"))
                throw EInvalidGraphic(CriticalChunkText());
            SkipChunk();
        }
        ReadChunkHeader();
    }
    if (!sawImageData)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
}

bool TPNGGraphic::BeginImageChunk()
{
    if (FAtEnd || !IsChunk("IDAT"))
        return false;
    if (ChunkLength > kMaxChunkLength)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // Never more than the file can still give.
    if (uint64_t(ChunkLength) + 4 > SourceStream->Remaining())
        throw EReadError(StreamReadErrorText(FormatName()));
    // The data are not read here; NextImageInput pulls them in pieces, and FChunkUnread counts
    // what is still in the file.
    FChunkUnread = ChunkLength;
    FInChunk = true;
    return true;
}

bool TPNGGraphic::NextImageInput()
{
    // Each round reads at most kInputPiece bytes and folds them into the chunk's CRC. After a
    // chunk's last piece, its CRC is checked and the next header is read, so the chunk after the
    // image data becomes current here. A zero-length IDAT gives no input, so the loop moves to the
    // next chunk.
    for (;;) {
        if (!FInChunk && !BeginImageChunk())
            return false;
        if (FChunkUnread > 0) {
            const size_t n = std::min<size_t>(FChunkUnread, kInputPiece);
            if (ChunkData.size() < n)
                ChunkData.resize(n);
            SourceStream->ReadBuffer(ChunkData.data(), n);
            RunningCrc = uint32_t(crc32(RunningCrc, ChunkData.data(), uInt(n)));
            FChunkUnread -= uint32_t(n);
            ChunkCursor = ChunkData.data();
            FInputLeft = uint32_t(n);
        }
        if (FChunkUnread == 0) {
            // The chunk's data are all read: its CRC, then the header after
            // it (a file may end here).
            uint8_t crc[4];
            SourceStream->ReadBuffer(crc, 4);
            if (RunningCrc != Be32(crc))
                throw EInvalidGraphic(CrcErrorText());
            FInChunk = false;
            try {
                ReadChunkHeader();
            } catch (const EReadError&) {
                FAtEnd = true;
                std::memset(ChunkType, 0, 4);
            }
        }
        ChunkLeft = FInputLeft + FChunkUnread;
        if (FInputLeft > 0)
            return true;
    }
}

void TPNGGraphic::DropImageData()
{
    // Buffered input is dropped, and each remaining IDAT is read to its end so that its CRC is
    // still checked.
    FInputLeft = 0;
    while (FInChunk || (!FAtEnd && IsChunk("IDAT")))
        NextImageInput();
    ChunkLeft = 0;
}

bool TPNGGraphic::InflateRow(uint8_t* row, size_t size)
{
    // The decoder may still give output when its input is used up (a match
    // it could not finish copying), so the end of the image data only ends
    // a row that then makes no more progress.
    static const uint8_t kNothing = 0;
    size_t done = 0;
    bool more = true;
    while (done < size) {
        if (FInputLeft == 0 && more)
            more = NextImageInput();
        // After the end of the stream only data would give an error.
        if (!more && FInputLeft == 0 && FStreamEnded)
            return false;
        // With no input the decoder still gets a valid pointer with length 0, so it can give
        // output it holds.
        const uint8_t* in = FInputLeft > 0 ? ChunkCursor : &kNothing;
        const uint8_t* from = in;
        uint8_t* out = row + done;
        Inflater->DecodeBlock(in, out, int32_t(FInputLeft), int32_t(std::min<size_t>(size - done, 0x7FFFFFFF)));
        const size_t before = done;
        if (FInputLeft > 0) {
            FInputLeft -= uint32_t(in - from);
            ChunkCursor = in;
        }
        ChunkLeft = FInputLeft + FChunkUnread;
        done = size_t(out - row);
        const int r = Inflater->InflateResult();
        if (r == Z_STREAM_END) {
            FStreamEnded = true;
            // The stream may end only exactly at the row's end, with nothing left in the buffer or
            // the current chunk.
            if (done < size || ChunkLeft > 0)
                throw EInvalidGraphic(ExtraDataText());
        } else if (r != Z_OK) {
            throw EInvalidGraphic(CompressionErrorText());
        }
        // No input, none to come and no bytes this round: the row cannot be finished.
        if (!more && FInputLeft == 0 && done == before)
            return false;
    }
    return true;
}

void TPNGGraphic::ConvertRow(const uint8_t* row, uint32_t y, uint32_t startX, uint32_t stepX, uint32_t count)
{
    // Writes count pixels of a row that starts after its filter byte to columns startX, startX +
    // stepX and so on of bitmap row y. Colour is written blue, green, red with alpha last. Gamma
    // applies to colour and never to alpha.
    uint8_t* line = ScanLine(int(y));
    const int bpp = BitsPerPixel();
    const unsigned depth = FHeader.depth;
    const uint8_t* g = FGammaMap;
    const bool gamma = FGamma;
    uint32_t x = startX;
    // The common forms of whole rows, byte for byte as below.
    if (stepX == 1 && depth == 8) {
        switch (FHeader.colourType) {
        // At depth 8 grey and palette bytes are already the indices, since the grey ramp has 256
        // levels and gamma lives in the palette.
        case 0:
        case 3:
            std::memcpy(line + x, row, count);
            return;
        case 2: {
            uint8_t* d = line + size_t(x) * 3;
            if (gamma)
                for (uint32_t i = 0; i < count; ++i, row += 3, d += 3) {
                    d[0] = g[row[2]];
                    d[1] = g[row[1]];
                    d[2] = g[row[0]];
                }
            else
                for (uint32_t i = 0; i < count; ++i, row += 3, d += 3) {
                    d[0] = row[2];
                    d[1] = row[1];
                    d[2] = row[0];
                }
            return;
        }
        case 6: {
            uint8_t* d = line + size_t(x) * 4;
            if (gamma)
                for (uint32_t i = 0; i < count; ++i, row += 4, d += 4) {
                    d[0] = g[row[2]];
                    d[1] = g[row[1]];
                    d[2] = g[row[0]];
                    d[3] = row[3];
                }
            else
                for (uint32_t i = 0; i < count; ++i, row += 4, d += 4) {
                    d[0] = row[2];
                    d[1] = row[1];
                    d[2] = row[0];
                    d[3] = row[3];
                }
            return;
        }
        default:
            break;
        }
    }
    switch (FHeader.colourType) {
    case 0:
    case 3:
        for (uint32_t i = 0; i < count; ++i, x += stepX) {
            unsigned v;
            // Samples are taken by pixel number i, as the row holds only this pass's pixels. 2-bit
            // grey levels 0 to 3 become 0, 5, 10 and 15, whose ramp entries are 0, 85, 170 and
            // 255.
            if (depth < 8)
                v = Packed(row, i, depth);
            else if (depth == 8)
                v = row[i];
            else
                v = To8(Be16(row + 2 * size_t(i)));
            // Two-bit grey levels spread over the 16-level ramp.
            if (FHeader.colourType == 0 && depth == 2)
                v *= 5;
            PutIndex(line, x, bpp, v);
        }
        break;
    case 4:
        // Only the grey sample is kept, the first of each 2- or 4-byte pixel; alpha is dropped.
        for (uint32_t i = 0; i < count; ++i, x += stepX)
            line[x] = depth == 8 ? row[2 * size_t(i)] : To8(Be16(row + 4 * size_t(i)));
        break;
    case 2:
    case 6: {
        // step is bytes per file pixel, 6 for RGB at 16 bits.
        const size_t step = (FHeader.colourType == 6 ? 4 : 3) * size_t(depth / 8);
        const size_t sample = depth / 8;
        const int out = FHeader.colourType == 6 ? 4 : 3;
        for (uint32_t i = 0; i < count; ++i, x += stepX) {
            const uint8_t* s = row + step * i;
            uint8_t rgba[4];
            for (int k = 0; k < out; ++k)
                rgba[k] = sample == 1 ? s[k] : To8(Be16(s + 2 * k));
            uint8_t* d = line + size_t(x) * size_t(out);
            d[0] = gamma ? g[rgba[2]] : rgba[2];
            d[1] = gamma ? g[rgba[1]] : rgba[1];
            d[2] = gamma ? g[rgba[0]] : rgba[0];
            if (out == 4)
                d[3] = rgba[3];
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// The palette entry nearest to a colour.
unsigned NearestIndex(const TExtPalette& pal, TColor c)
{
    // Squared distance over red, green and blue. Ties keep the lower index, and an empty palette
    // gives 0.
    unsigned best = 0;
    long bestD = -1;
    for (size_t i = 0; i < pal.size(); ++i) {
        const long dr = long(pal[i].red) - ColorRed(c), dg = long(pal[i].green) - ColorGreen(c),
                   db = long(pal[i].blue) - ColorBlue(c);
        const long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = unsigned(i);
        }
    }
    return best;
}

} // namespace

void TPNGGraphic::FillRows(uint32_t first, uint32_t last)
{
    const int bpp = BitsPerPixel();
    const size_t bytes = size_t(qelImageStride(Width(), bpp));
    if (first >= last)
        return;
    // The nearest entry is repeated through each byte: index 3 at 4 bits gives 0x33, and any
    // nonzero index at 1 bit gives all ones.
    if (bpp <= 8) {
        TExtPalette pal(Colors(), Colors() + ColorCount());
        const unsigned index = NearestIndex(pal, FillColour);
        const uint8_t pattern = bpp == 1 ? (index ? 0xFF : 0) : bpp == 4 ? uint8_t(index * 0x11) : uint8_t(index);
        for (uint32_t y = first; y < last; ++y)
            std::memset(ScanLine(int(y)), pattern, bytes);
        return;
    }
    // One row made pixel by pixel, copied into the others.
    const uint8_t px[4] = {ColorBlue(FillColour), ColorGreen(FillColour), ColorRed(FillColour), 255};
    const int n = bpp / 8;
    uint8_t* line = ScanLine(int(first));
    for (int x = 0; x < Width(); ++x)
        std::memcpy(line + size_t(x) * n, px, size_t(n));
    for (uint32_t y = first + 1; y < last; ++y)
        std::memcpy(ScanLine(int(y)), line, bytes);
}

bool TPNGGraphic::ReadImageData(const Ihdr& h)
{
    Progress(psStarting, 0, false, kStageTransfering);
    PixelStride = FFormatSet ? FStride : SetUpPixelFormat(h.colourType, h.depth);
    // An indexed image whose PLTE did not come before its data has no palette and is refused.
    if (h.colourType == 3 && PendingPalette.empty())
        throw EInvalidGraphic(PaletteErrorText());
    const int bpp = FTargetBits;
    // factor is samples per pixel, as PixelStride counts two bytes per sample at depth 16. rowSize
    // adds the filter byte: 10 RGB pixels at depth 8 give 31 bytes.
    const uint32_t factor = h.depth == 16 ? PixelStride / 2 : PixelStride;
    auto rowSize = [&](uint32_t pixels) -> size_t {
        return size_t((uint64_t(pixels) * h.depth + 7) / 8 * factor + 1);
    };

    // Deflate packs at best about 1032 to 1.
    const double perByte = 1032.0 * 8.0 / double(std::max<uint32_t>(uint32_t(h.depth) * factor, 1));
    // perByte is the bits one compressed byte can yield over the bits per file pixel: 8256 / 24 =
    // 344 for 8-bit RGB.
    SizeBitmap(h.width, h.height, bpp, *SourceStream, perByte);
    if (bpp <= 8) {
        TExtPalette pal = PendingPalette;
        // Indices past the file's palette show black, never another table.
        pal.resize(size_t(1) << bpp, QelRGBQuad{0, 0, 0, 0});
        SetPalette(pal);
    }
    // Rows the file does not give keep the background colour: an
    // interlaced picture gets it everywhere first, as its passes leave gaps
    // until the last; a plain one row by row where its rows end early.
    uint32_t rowsDone = 0;
    const bool interlaced = h.interlace != 0;
    if (interlaced)
        FillRows(0, h.height);
    struct FillRest {
        TPNGGraphic& g;
        // Held by reference, so an abort or a truncation throw fills from the last row decoded.
        // After a full image done equals height and nothing is filled.
        const uint32_t& done;
        uint32_t height;
        bool on;
        ~FillRest()
        {
            if (on)
                g.FillRows(done, height);
        }
    } fillRest{*this, rowsDone, h.height, !interlaced};
    if (HasKeyColour) {
        SetTransparentColor(KeyColour);
        SetTransparent(true);
    }
    BeginRows(kStageTransfering);

    const size_t full = rowSize(h.width);
    // The buffers swap after each row, so the restored row becomes the one above; previous starts
    // as zeros.
    std::vector<uint8_t> current(full, 0), previous(full, 0);
    ChunkLeft = 0;
    ChunkCursor = nullptr;
    FInputLeft = 0;
    FChunkUnread = 0;
    FInChunk = false;
    FStreamEnded = false;
    auto truncated = [&] { throw EReadError(StreamReadErrorText(FormatName())); };

    if (!interlaced) {
        for (uint32_t y = 0; y < h.height; ++y) {
            if (!InflateRow(current.data(), full))
                truncated();
            Unfilter(current.data(), previous.data(), full, PixelStride);
            ConvertRow(current.data() + 1, y, 0, 1, h.width);
            rowsDone = y + 1;
            current.swap(previous);
            if (RowDone(y, h.height))
                return false;
        }
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const Pass& ps = kAdam7[pass];
            if (ps.col >= h.width)
                continue;
            // Width 10 in the pass starting at column 4 with step 8 gives (10 + 8 - 4 - 1) / 8 = 1
            // pixel.
            const uint32_t pixels = uint32_t((uint64_t(h.width) + ps.colStep - ps.col - 1) / ps.colStep);
            const size_t size = rowSize(pixels);
            // Each pass is filtered on its own, so its first row has zeros above.
            std::fill(previous.begin(), previous.begin() + ptrdiff_t(size), uint8_t(0));
            for (uint64_t y = ps.row; y < h.height; y += ps.rowStep) {
                if (!InflateRow(current.data(), size))
                    truncated();
                Unfilter(current.data(), previous.data(), size, PixelStride);
                ConvertRow(current.data() + 1, uint32_t(y), ps.col, ps.colStep, pixels);
                current.swap(previous);
                // Progress and the abort query run only in the last pass, which holds every odd
                // row.
                if (pass == 6 && RowDone(uint32_t(y), h.height))
                    return false;
            }
        }
    }
    // The rest of the image data is read, checked and dropped.
    DropImageData();
    return true;
}

namespace extclasses {
// Registers the reader by class name, with AcceptsStream as its probe and a factory for new
// instances.
const TGraphicClass PNG = {"TPNGGraphic", true, &TPNGGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TPNGGraphic); }, false};
}
