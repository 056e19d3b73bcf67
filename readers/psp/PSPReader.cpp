/*
 * Reads Paint Shop Pro images. After a 36-byte file header (signature and a major version of at
 * least 3), the file is a chain of blocks. Each block opens with '~', a 16-bit id and a 32-bit
 * length; the block header is 14 bytes in version 3 and 10 otherwise. ReadImageHeader reads the
 * attributes block into FCompression, FBitDepth and FGreyFlag. LoadFromStream walks the top-level
 * blocks, taking the palette for indexed images and handing each layer inside the layer block to
 * ReadLayer until one is shown. ReadLayer decompresses channels into FPlanes by channel type, then
 * builds the scanlines from them.
 */
#include "PSPReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <zlib.h>

namespace {

constexpr size_t kFileHeader = 36;
const char kSignature[] = "Paint Shop Pro Image File";

enum : uint16_t { bkAttributes = 0, bkPalette = 2, bkLayerStart = 3, bkLayer = 4 };

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool SignatureOk(const uint8_t* h)
{
    // Compares the 25 signature characters case-insensitively; the version word sits at offset 32.
    for (size_t i = 0; i < 25; ++i)
        if (std::tolower(h[i]) != std::tolower(uint8_t(kSignature[i])))
            return false;
    return Le16(h + 32) >= 3;
}

uint32_t ReadLe32(TExtStream& s)
{
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    return Le32(b);
}
uint16_t ReadLe16(TExtStream& s)
{
    uint8_t b[2];
    s.ReadBuffer(b, 2);
    return Le16(b);
}

} // namespace

bool TPSPGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    if (stream.Remaining() <= kFileHeader)
        return false;
    uint8_t h[kFileHeader];
    return stream.Read(h, kFileHeader) == kFileHeader && SignatureOk(h);
}

// Returns the block unmarked as valid when too few bytes remain or the '~' marker is missing.
// Otherwise the length is taken from the header's last 4 bytes, and end is the position after the
// header plus that length.
TPSPGraphic::BlockHeader TPSPGraphic::ReadBlockHeader()
{
    BlockHeader b;
    TExtStream& s = *SourceStream;
    const size_t size = FMajor == 3 ? 14 : 10;
    if (s.Remaining() < size)
        return b;
    uint8_t h[14];
    s.ReadBuffer(h, size);
    if (h[0] != '~')
        return b;
    b.id = Le16(h + 4);
    const uint32_t total = Le32(h + size - 4);
    b.end = s.Position() + total;
    b.valid = true;
    return b;
}

bool TPSPGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    SourceStream = &stream;
    uint8_t h[kFileHeader];
    stream.ReadBuffer(h, kFileHeader);
    if (!SignatureOk(h))
        return false;
    FMajor = Le16(h + 32);
    TImageProperties& p = ImageHeader;
    p.FileVersion = FMajor;
    const BlockHeader b = ReadBlockHeader();
    if (!b.valid || b.id != bkAttributes)
        return false;
    // From version 4 on, the attributes data open with their own length, which is read and passed
    // over.
    if (FMajor >= 4)
        ReadLe32(stream); // chunk length
    // Width, height, an 8-byte resolution, unit, compression and depth are read from fixed
    // offsets, and the grey flag is the last byte.
    uint8_t a[8 + 8 + 1 + 2 + 2 + 2 + 4 + 1];
    stream.ReadBuffer(a, sizeof a);
    const uint32_t width = Le32(a), height = Le32(a + 4);
    double resolution;
    // Copied raw, so the resolution is taken in the machine's own byte order.
    std::memcpy(&resolution, a + 8, 8);
    const uint8_t unit = a[16];
    FCompression = Le16(a + 17);
    FBitDepth = Le16(a + 19);
    FGreyFlag = a[27] != 0;
    p.PixelWidth = width;
    p.PixelHeight = height;
    if (FBitDepth == 24) {
        p.SampleBits = 8;
        p.SampleCount = 3;
        p.Scheme = psRGB;
    } else {
        p.SampleBits = uint8_t(std::min<uint16_t>(FBitDepth, 255));
        p.SampleCount = 1;
        p.Scheme = FGreyFlag ? psGrey : psIndexed;
    }
    p.PixelBits = uint8_t(p.SampleBits * p.SampleCount);
    p.Coding = FCompression == 0 ? ckNone : FCompression == 1 ? ckRunLength : FCompression == 2 ? ckDeflate
             : FCompression == 3 ? ckJPEG : ckUnknown;
    // Anything negative, huge or NaN (which fails both comparisons) becomes 0.
    if (!(resolution >= 0 && resolution < 1e6))
        resolution = 0;
    // Unit 2 is scaled by 2.54, as from per-centimetre to per-inch.
    p.DpiX = float(unit == 2 ? resolution * 2.54 : resolution);
    p.DpiY = p.DpiX;
    // Seeking to the recorded end leaves the stream at the next block whatever fields were passed
    // over.
    stream.Seek(b.end);
    return true;
}

// Returns false, so the caller moves on, for layers of types the code does not draw (2 or more
// from version 4, anything but 0 before that); otherwise fills the bitmap and returns true.
bool TPSPGraphic::ReadLayer(const BlockHeader& layer, uint32_t rowBytes)
{
    TExtStream& s = *SourceStream;
    uint8_t type;
    if (FMajor >= 4) {
        const uint64_t start = s.Position();
        const uint32_t length = ReadLe32(s);
        const uint16_t nameLength = ReadLe16(s);
        s.Seek(s.Position() + nameLength);
        s.ReadBuffer(&type, 1);
        // Later versions add fields to the layer information.
        s.Seek(std::max<uint64_t>(s.Position() + 114, start + length));
        if (type >= 2)
            return false;
    } else {
        s.Seek(s.Position() + 256);
        s.ReadBuffer(&type, 1);
        s.Seek(s.Position() + 114);
        if (type != 0)
            return false;
    }
    Progress(psStarting, 0, false, kStageLoading);
    uint16_t channels;
    {
        const uint64_t start = s.Position();
        const uint32_t length = FMajor >= 4 ? ReadLe32(s) : 0;
        ReadLe16(s); // bitmap count
        channels = ReadLe16(s);
        if (FMajor >= 4)
            s.Seek(std::max<uint64_t>(s.Position(), start + length));
    }
    const uint64_t planeSize = uint64_t(rowBytes) * ImageHeader.PixelHeight;
    for (auto& p : FPlanes)
        p.clear();
    // A 24-bit image with more than three channels gets a 32-bit bitmap so that alpha can be kept.
    if (channels > 3 && FBitDepth == 24) {
        SetPixelFormat(pf32bit);
        SetSize(int(ImageHeader.PixelWidth), int(ImageHeader.PixelHeight));
    }
    std::vector<uint8_t> packed;
    // Stops at the declared channel count or at the end of the layer block, whichever comes first.
    for (uint32_t c = 0; c < channels && s.Position() < layer.end; ++c) {
        const BlockHeader ch = ReadBlockHeader();
        if (!ch.valid)
            break;
        const uint64_t start = s.Position();
        const uint32_t length = FMajor >= 4 ? ReadLe32(s) : 0;
        const uint32_t compressed = ReadLe32(s);
        ReadLe32(s); // uncompressed length: the plane is sized by the image
        ReadLe16(s); // bitmap type
        const uint16_t channelType = ReadLe16(s);
        if (FMajor >= 4)
            s.Seek(std::max<uint64_t>(s.Position(), start + length));
        // Types 0 to 3 index FPlanes. Plane 0 is the only plane at 8 bits or less and the alpha at
        // 32 bits; planes 1 to 3 are red, green and blue.
        if (channelType <= 3) {
            if (compressed > s.Remaining())
                throw EReadError(StreamReadErrorText(FormatName()));
            packed.resize(size_t(compressed) + 1);
            s.ReadBuffer(packed.data(), compressed);
            std::vector<uint8_t>& plane = FPlanes[channelType];
            plane.assign(size_t(planeSize) + 1, 0);
            const uint8_t* src = packed.data();
            uint8_t* dst = plane.data();
            // The decoders take a 32-bit output size, so it is capped at the largest int32_t.
            const int32_t out = int32_t(std::min<uint64_t>(planeSize, 0x7FFFFFFF));
            if (FCompression == 0) {
                // Uncompressed data are copied only up to the plane size.
                std::memcpy(dst, src, size_t(std::min<uint64_t>(compressed, planeSize)));
            } else if (FCompression == 1) {
                TPSPRLEDecoder rle;
                rle.DecodeBlock(src, dst, int32_t(compressed), out);
            } else {
                // Any other compression here is deflate; a negative inflate result throws.
                TLZ77Decoder z(Z_FINISH, false);
                z.BeginDecoding();
                z.DecodeBlock(src, dst, int32_t(compressed), out);
                if (z.InflateResult() < 0)
                    throw EGraphicCompression("LZ77 decompression error.");
                z.EndDecoding();
            }
        }
        // A channel of another type is passed over whole.
        s.Seek(ch.end);
    }
    Progress(psEnding, 100, true, "");
    BeginRows(kStageTransfering);
    const uint32_t width = ImageHeader.PixelWidth, height = ImageHeader.PixelHeight;
    // Channels the layer lacked become zero planes, so the row loop can read all four.
    for (auto& p : FPlanes)
        if (p.empty())
            p.assign(size_t(planeSize) + 1, 0);
    const int bpp = BitsPerPixel();
    const size_t stride = size_t(qelImageStride(int(width), bpp));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* line = ScanLine(int(y));
        const size_t at = size_t(y) * rowBytes;
        if (bpp <= 8) {
            // Copies at most one stride, so a stored row wider than the scanline is cut.
            std::memcpy(line, FPlanes[0].data() + at, std::min<size_t>(rowBytes, stride));
        } else {
            const uint8_t *r = FPlanes[1].data() + at, *g = FPlanes[2].data() + at, *b = FPlanes[3].data() + at,
                          *a = FPlanes[0].data() + at;
            const size_t n = size_t(bpp / 8);
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* d = line + n * x;
                d[0] = b[x];
                d[1] = g[x];
                d[2] = r[x];
                if (n == 4)
                    d[3] = a[x];
            }
        }
        // The planes are released on an early stop too, before returning.
        if (RowDone(y, height)) {
            for (auto& p : FPlanes)
                p.clear();
            return true;
        }
    }
    for (auto& p : FPlanes)
        p.clear();
    Progress(psEnding, 100, true, "");
    return true;
}

void TPSPGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (stream.Remaining() <= kFileHeader || !ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    BeginRows(kStagePreparing);
    const TImageProperties& p = ImageHeader;
    uint32_t rowBytes;
    // Bytes per stored row at each supported depth; 24-bit images have SampleBits 8 and use width
    // bytes per plane.
    switch (p.SampleBits) {
    case 1: rowBytes = (p.PixelWidth + 7) / 8; break;
    case 4: rowBytes = p.PixelWidth / 2 + 1; break;
    case 8: rowBytes = p.PixelWidth; break;
    default: throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
    }
    // Code 3 is refused as unsupported, and anything higher as a bad format.
    if (FCompression == 3)
        throw EInvalidGraphic(UnsupportedCompressionText(FormatName()));
    if (FCompression > 3)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    const int bpp = FBitDepth == 24 ? 24 : p.SampleBits;
    // Run-length packs at most 127 bytes in 2, deflate about 1032 in 1.
    SizeBitmap(p.PixelWidth, p.PixelHeight, bpp, stream, 1032.0 * 8.0 / double(p.PixelBits));
    // Indexed and grey images start with a grey palette, which a palette block later replaces when
    // the image is not grey.
    if (bpp <= 8) {
        Converter.SetInSampleBits(uint8_t(bpp));
        Converter.SetOutSampleBits(uint8_t(bpp));
        Converter.SetInSampleCount(1);
        Converter.SetOutSampleCount(1);
        SetPalette(Converter.GreyPalette(false));
    }
    Progress(psEnding, 100, true, "");

    bool shown = false;
    while (!shown && stream.Remaining() > 0) {
        const BlockHeader b = ReadBlockHeader();
        if (!b.valid)
            break;
        // Entries are 4 bytes each. The palette has 1 << bpp entries (16 at 4 bits); extra entries
        // in the file are dropped and missing ones stay black.
        if (b.id == bkPalette && bpp <= 8 && !FGreyFlag) {
            if (FMajor >= 4)
                ReadLe32(stream);
            const uint32_t n = ReadLe32(stream);
            if (uint64_t(n) * 4 > stream.Remaining())
                throw EReadError(StreamReadErrorText(FormatName()));
            std::vector<uint8_t> q(size_t(n) * 4 + 1);
            stream.ReadBuffer(q.data(), size_t(n) * 4);
            TExtPalette pal(size_t(1) << bpp, QelRGBQuad{0, 0, 0, 0});
            for (uint32_t i = 0; i < n && i < pal.size(); ++i)
                pal[i] = QelRGBQuad{q[4 * i], q[4 * i + 1], q[4 * i + 2], 0};
            SetPalette(pal);
        } else if (b.id == bkLayerStart) {
            while (stream.Position() < b.end) {
                const BlockHeader sub = ReadBlockHeader();
                if (!sub.valid || sub.id != bkLayer)
                    break;
                if (ReadLayer(sub, rowBytes)) {
                    shown = true;
                    break;
                }
                stream.Seek(sub.end);
            }
        }
        // Each top-level block is left at its recorded end, whatever its handler read.
        stream.Seek(b.end);
    }
    // A file with no drawable raster layer is refused.
    if (!shown)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
}

namespace extclasses {
const TGraphicClass PSP = {"TPSPGraphic", true, &TPSPGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TPSPGraphic); }, false};
}
