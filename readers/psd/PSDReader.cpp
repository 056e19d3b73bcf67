/*
 * Reads the merged composite image of Photoshop files. ReadImageHeader parses the 26-byte
 * big-endian header, skips the three length-prefixed sections and records the compression and
 * FMode. LoadFromStream then rereads the file from StreamOrigin. It classifies mode, channel count
 * and depth into a Kind, loads the palette of indexed images, and works out where each plane row
 * starts (PackBits byte counts or a fixed row size). It reads all the plane data needed into one
 * buffer and decodes row by row: each plane is unpacked, 16-bit values are narrowed to 8, and the
 * planes are interleaved or colour-converted into the scanline. FMode is set by ReadImageHeader,
 * so that call must come first.
 */
#include "PSDReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 26;

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

enum Mode : uint16_t { mdBitmap = 0, mdGrey = 1, mdIndexed = 2, mdRGB = 3, mdCMYK = 4, mdMulti = 7, mdDuotone = 8, mdLab = 9 };

// What the merged image becomes.
enum Kind { kdBitmap, kdGrey, kdIndexed, kdRGB, kdRGBA, kdCMYK, kdLab, kdInvalid };

// Maps a file to what it becomes, or kdInvalid. Depth 1 is allowed only in bitmap mode, other
// modes need 8 or 16 bits, and indexed needs 8. RGB with 5 channels gives kdRGBA, and the extra
// channel is never read.
Kind KindOf(uint16_t mode, uint32_t channels, uint32_t bits)
{
    if (channels == 0)
        return kdInvalid;
    if (bits == 1)
        return mode == mdBitmap ? kdBitmap : kdInvalid;
    if (bits != 8 && bits != 16)
        return kdInvalid;
    switch (mode) {
    case mdGrey:
    case mdDuotone:
        return kdGrey;
    case mdIndexed:
        return bits == 8 ? kdIndexed : kdInvalid;
    case mdRGB:
        return channels >= 4 ? kdRGBA : channels == 3 ? kdRGB : kdInvalid;
    case mdMulti:
        // One or two channels have no colour to show: the first is grey.
        return channels >= 4 ? kdRGBA : channels == 3 ? kdRGB : kdGrey;
    case mdCMYK:
        return channels >= 4 ? kdCMYK : kdInvalid;
    case mdLab:
        return channels >= 3 ? kdLab : kdInvalid;
    default:
        return kdInvalid;
    }
}

// Number of planes read per row; any channels beyond these are skipped.
uint32_t PlanesOf(Kind k)
{
    switch (k) {
    case kdRGB:
    case kdLab:
        return 3;
    case kdRGBA:
    case kdCMYK:
        return 4;
    default:
        return 1;
    }
}

// Narrows by truncation: 65535 gives 255, and 32768 gives 8355840 / 65535 = 127.
inline uint8_t To8(uint16_t v) { return uint8_t(uint32_t(v) * 255 / 65535); }

// Skips one section of a 32-bit length, never past the end of the file.
uint32_t SkipSection(TExtStream& s)
{
    // The 4-byte big-endian length is read, then checked against the bytes left before seeking
    // past it.
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    const uint32_t n = Be32(b);
    if (n > s.Remaining())
        throw EReadError("Stream read error");
    s.Seek(s.Position() + n);
    return n;
}

} // namespace

bool TPSDGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    // The signature is compared case-insensitively here, and the version word at offset 4 must be
    // 1.
    if (stream.Remaining() <= kHeaderSize)
        return false;
    uint8_t h[kHeaderSize];
    if (stream.Read(h, kHeaderSize) != kHeaderSize)
        return false;
    const char sig[] = "8BPS";
    for (int i = 0; i < 4; ++i)
        if (std::toupper(h[i]) != sig[i])
            return false;
    return Be16(h + 4) == 1;
}

bool TPSDGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    uint8_t h[kHeaderSize];
    stream.ReadBuffer(h, kHeaderSize);
    // Unlike AcceptsStream, this comparison is case-sensitive.
    if (std::memcmp(h, "8BPS", 4) != 0)
        return false;
    TImageProperties& p = ImageHeader;
    p.LayoutFlags = lfBigEndian;
    // Header offsets: 12 channel count, 14 height, 18 width, 22 depth, 24 colour mode.
    const uint16_t channels = Be16(h + 12);
    // Values are clamped to fit the byte-sized fields, and the sample count is capped at 4.
    p.SampleBits = uint8_t(std::min<uint16_t>(Be16(h + 22), 255));
    p.FileChannels = uint8_t(std::min<uint16_t>(channels, 255));
    p.SampleCount = uint8_t(std::min<uint16_t>(channels, 4));
    p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
    FMode = Be16(h + 24);
    switch (FMode) {
    // Bitmap mode marks 0 as white.
    case mdBitmap: p.Scheme = psGrey; p.LayoutFlags |= lfMinIsWhite; break;
    case mdGrey:
    case mdDuotone: p.Scheme = psGrey; break;
    case mdIndexed: p.Scheme = psIndexed; break;
    case mdRGB:
    case mdMulti: p.Scheme = channels == 3 ? psRGB : psRGBAlpha; break;
    case mdCMYK: p.Scheme = psCMYK; break;
    case mdLab: p.Scheme = psLab; break;
    default: p.Scheme = psUnknown; break;
    }
    p.AlphaPresent = p.Scheme == psRGBAlpha;
    p.PixelHeight = Be32(h + 14);
    p.PixelWidth = Be32(h + 18);
    // Skips colour mode data, image resources, and layer and mask information, reaching the
    // compression word of the merged image.
    for (int i = 0; i < 3; ++i)
        SkipSection(stream);
    uint8_t c[2];
    stream.ReadBuffer(c, 2);
    // 0 means raw, 1 means PackBits; anything else is recorded as unknown and rejected on load.
    p.Coding = Be16(c) == 1 ? ckPackBits : Be16(c) == 0 ? ckNone : ckUnknown;
    return true;
}

void TPSDGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    if (stream.Remaining() <= kHeaderSize || !ReadImageHeader(stream, 0))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // The header read has moved past the sections, so everything is read again from the start.
    stream.Seek(StreamOrigin);
    BeginRows(kStagePreparing);

    // Its destructor sends the final progress on every exit from here, including throws and the
    // early return.
    struct Ending {
        TPSDGraphic& g;
        ~Ending() { g.Progress(psEnding, 100, true, ""); }
    } ending{*this};

    uint8_t h[kHeaderSize];
    stream.ReadBuffer(h, kHeaderSize);
    const uint32_t channels = Be16(h + 12);
    const uint32_t height = Be32(h + 14), width = Be32(h + 18), bits = Be16(h + 22);
    const Kind kind = KindOf(FMode, channels, bits);
    if (kind == kdInvalid)
        throw EInvalidGraphic(channels == 0 ? InvalidFormatText(FormatName()) : InvalidColorFormatText(FormatName()));
    if (ImageHeader.Coding == ckUnknown)
        throw EInvalidGraphic(UnsupportedCompressionText(FormatName()));
    const uint32_t planes = PlanesOf(kind);
    const uint32_t bytesPerValue = bits == 16 ? 2 : 1;

    // Colour mode data: the palette of indexed images, skipped otherwise.
    TExtPalette palette;
    {
        uint8_t b[4];
        stream.ReadBuffer(b, 4);
        const uint32_t n = Be32(b);
        if (n > stream.Remaining())
            throw EReadError(StreamReadErrorText(FormatName()));
        if (kind == kdIndexed) {
            // The palette section holds every red, then every green, then every blue, at most 256
            // each. With n = 768, entry i takes data[512 + i], data[256 + i] and data[i] in that
            // order, and entries past n / 3 stay black.
            if (n > 768)
                throw EInvalidGraphic(InvalidFormatText(FormatName()));
            // One spare byte keeps the buffer non-empty when n is zero.
            std::vector<uint8_t> data(n + 1);
            stream.ReadBuffer(data.data(), n);
            const uint32_t count = n / 3;
            palette.assign(256, QelRGBQuad{0, 0, 0, 0});
            for (uint32_t i = 0; i < count; ++i)
                palette[i] = QelRGBQuad{data[2 * count + i], data[count + i], data[i], 0};
        } else {
            stream.Seek(stream.Position() + n);
        }
    }
    SkipSection(stream); // image resources
    SkipSection(stream); // layers and masks
    uint8_t cw[2];
    stream.ReadBuffer(cw, 2);
    // Read again here because the header's value is not carried over; 1 means PackBits rows.
    const bool packed = Be16(cw) == 1;

    const int bpp = kind == kdBitmap ? 1 : (kind == kdGrey || kind == kdIndexed) ? 8 : kind == kdRGBA ? 32 : 24;
    // PackBits gives at most 128 bytes for 2.
    const double perByte = (packed ? 64.0 : 1.0) * 8.0 / double(bits) / double(planes);
    SizeBitmap(width, height, bpp, stream, perByte);
    if (kind == kdBitmap) {
        const QelRGBQuad bw[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
        SetPalette(TExtPalette(bw, bw + 2));
    } else if (kind == kdGrey) {
        Converter.SetInSampleBits(8);
        Converter.SetOutSampleBits(8);
        SetPalette(Converter.GreyPalette(false));
    } else if (kind == kdIndexed) {
        SetPalette(palette);
    }

    // Width 10 gives 2 bytes at 1 bit and 20 bytes at 16 bits.
    const uint64_t rowBytes = (uint64_t(width) * bits + 7) / 8;
    // Where each row of each plane read starts in `data`, and its size.
    std::vector<uint64_t> rowStart(size_t(height) * planes);
    std::vector<uint32_t> rowSize(size_t(height) * planes);
    uint64_t total = 0;
    if (packed) {
        // The file holds one 16-bit byte count per row for every channel, stored channel by
        // channel. Only the counts of the planes shown are read, and the rest are skipped to reach
        // the data.
        const uint64_t entries = uint64_t(height) * channels;
        if (entries * 2 > stream.Remaining())
            throw EReadError(StreamReadErrorText(FormatName()));
        std::vector<uint8_t> counts(size_t(uint64_t(height) * planes * 2));
        stream.ReadBuffer(counts.data(), counts.size());
        stream.Seek(stream.Position() + (entries - uint64_t(height) * planes) * 2);
        // Offsets are running sums, indexed c * height + y to match the channel-by-channel order
        // of the data.
        for (size_t i = 0; i < rowStart.size(); ++i) {
            rowStart[i] = total;
            rowSize[i] = Be16(counts.data() + 2 * i);
            total += rowSize[i];
        }
    } else {
        for (size_t i = 0; i < rowStart.size(); ++i) {
            rowStart[i] = total;
            rowSize[i] = uint32_t(rowBytes);
            total += rowBytes;
        }
    }
    // The planes shown, as stored; a file cut short keeps the rows it holds.
    const uint64_t available = std::min<uint64_t>(total, stream.Remaining());
    // The spare byte keeps data() usable when nothing is available.
    std::vector<uint8_t> data(size_t(available) + 1);
    BeginRows(kStageLoading);
    stream.ReadBuffer(data.data(), size_t(available));
    Progress(psEnding, 100, true, "");
    BeginRows(kStageTransfering);

    TPackbitsRLEDecoder decoder;
    // raw holds one stored row per plane; eight holds the same rows narrowed to one byte per
    // value.
    std::vector<uint8_t> raw(size_t(rowBytes) * planes + 1);
    std::vector<uint8_t> eight(size_t(width) * planes + 1);
    // Points each plane at its 8-bit values: into eight for 16-bit files, otherwise straight into
    // raw.
    const uint8_t* plane8[4] = {};
    for (uint32_t c = 0; c < planes; ++c)
        plane8[c] = bytesPerValue == 2 ? eight.data() + size_t(width) * c : raw.data() + size_t(rowBytes) * c;
    if (kind == kdCMYK || kind == kdLab) {
        Converter.SetInSampleBits(8);
        Converter.SetOutSampleBits(8);
        Converter.SetInScheme(kind == kdCMYK ? psCMYK : psLab);
        Converter.SetOutScheme(psBGR);
        Converter.SetInSampleCount(uint8_t(planes));
        Converter.SetOutSampleCount(3);
        // L*a*b* samples are marked with a scaled L and biased a and b.
        Converter.InFlags = kind == kdLab ? TSampleFlags(sfLabScaledL | sfLabBiasedAB) : TSampleFlags(0);
        Converter.OutFlags = 0;
    }

    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t c = 0; c < planes; ++c) {
            const size_t i = size_t(c) * height + y;
            uint8_t* dst = raw.data() + size_t(rowBytes) * c;
            // A row beyond the data read throws; the rows before it are already in the bitmap.
            if (rowStart[i] + rowSize[i] > available)
                throw EReadError(StreamReadErrorText(FormatName()));
            const uint8_t* src = data.data() + rowStart[i];
            if (packed) {
                // Cleared so that a PackBits stream that ends early leaves zeros rather than the
                // previous row.
                std::memset(dst, 0, size_t(rowBytes));
                decoder.DecodeBlock(src, dst, int32_t(rowSize[i]), int32_t(rowBytes));
            } else {
                std::memcpy(dst, src, size_t(rowBytes));
            }
            if (bytesPerValue == 2) {
                const uint8_t* s = raw.data() + size_t(rowBytes) * c;
                uint8_t* d = eight.data() + size_t(width) * c;
                // Each big-endian pair is narrowed with To8 into the 8-bit plane.
                for (uint32_t x = 0; x < width; ++x)
                    d[x] = To8(Be16(s + 2 * size_t(x)));
            }
        }
        uint8_t* line = ScanLine(int(y));
        switch (kind) {
        case kdBitmap:
            // Packed bits are copied unchanged; the palette set above makes 0 white and 1 black.
            std::memcpy(line, raw.data(), size_t(rowBytes));
            break;
        case kdGrey:
        case kdIndexed:
            std::memcpy(line, plane8[0], width);
            break;
        case kdRGB:
            // Scanlines are in blue, green, red order, so plane 2 comes first.
            for (uint32_t x = 0; x < width; ++x) {
                line[3 * size_t(x)] = plane8[2][x];
                line[3 * size_t(x) + 1] = plane8[1][x];
                line[3 * size_t(x) + 2] = plane8[0][x];
            }
            break;
        case kdRGBA:
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* d = line + 4 * size_t(x);
                d[0] = plane8[2][x];
                d[1] = plane8[1][x];
                d[2] = plane8[0][x];
                d[3] = plane8[3][x];
            }
            break;
        case kdCMYK: {
            // Photoshop stores ink as 255 minus the amount.
            uint8_t* p = const_cast<uint8_t*>(plane8[0]);
            // At 16 bits the four narrowed planes lie next to each other in eight, so one pass of
            // 4 * width bytes inverts all of them.
            for (size_t k = 0; k < size_t(width) * 4 && bytesPerValue == 2; ++k)
                p[k] = uint8_t(~p[k]);
            // At 8 bits plane8 points into raw, so inverting raw changes what the converter reads.
            if (bytesPerValue == 1)
                for (uint32_t c = 0; c < 4; ++c)
                    for (uint32_t x = 0; x < width; ++x)
                        raw[size_t(rowBytes) * c + x] = uint8_t(~raw[size_t(rowBytes) * c + x]);
            const void* src[4] = {plane8[0], plane8[1], plane8[2], plane8[3]};
            Converter.ConvertPixels(src, 4, line, width);
            break;
        }
        case kdLab: {
            const void* src[3] = {plane8[0], plane8[1], plane8[2]};
            Converter.ConvertPixels(src, 3, line, width);
            break;
        }
        default:
            break;
        }
        if (RowDone(y, height))
            return;
    }
}

namespace extclasses {
// Registers the reader with its name, stream sniffer and factory.
const TGraphicClass PSD = {"TPSDGraphic", true, &TPSDGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TPSDGraphic); }, false};
}
