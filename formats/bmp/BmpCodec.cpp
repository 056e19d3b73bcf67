/*
 * Decodes Windows bitmaps into QelImage blocks and writes QelImage blocks back as BMP files.
 * Decoding runs in a fixed order: ReadDibHeader parses and checks the header, PlanDib picks the
 * output depth and whether pixels need bit-field conversion, CheckPixelSize checks the data's
 * length, NewImage allocates, and CopyColorTable fills the palette. Pixels are then either
 * run-length decoded by DecodeRle or copied row by row. The ByteSource overload reads only the
 * file's head; for plain layouts it reads the pixels straight into the image, and otherwise it
 * falls back to the in-memory decoder. EncodeBmp writes a 40-byte info header, 5-6-5 masks for 16
 * bits, the colour table and then the rows bottom-up.
 */
#include "BmpCodec.h"

#include "ByteReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace winformats {

namespace {

// Values of the header's compression field. JPEG and PNG are listed only so that they can be
// refused by name.
enum : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6
};

// After ReadDibHeader, height is positive and topDown holds the sign it had in the file. tablePos
// points past any masks that follow a short header.
struct DibHeader {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = BI_RGB;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    size_t tablePos = 0;
    size_t tableEntrySize = 4;
    size_t tableEntries = 0; // entries stored in the file
};

// Reads the header at pos and throws FormatError for an unknown header size, a non-positive size,
// an unsupported bit count, a compression that does not match the bit count, or a colour table
// that runs past the data. Example: a 40-byte header with BI_BITFIELDS has its three masks at
// pos+40, so tablePos becomes pos+52.
DibHeader ReadDibHeader(const ByteReader& in, size_t pos)
{
    DibHeader h;
    h.headerSize = in.U32(pos);
    if (h.headerSize == 12) {
        // OS/2 1.x and Windows 2 core header: 16-bit sizes, 3-byte colours.
        h.width = in.U16(pos + 4);
        h.height = in.U16(pos + 6);
        h.bits = in.U16(pos + 10);
        h.tableEntrySize = 3;
    } else if (h.headerSize >= 16 && h.headerSize <= 4096) {
        h.width = in.I32(pos + 4);
        int64_t height = in.I32(pos + 8);
        h.bits = in.U16(pos + 14);
        if (h.headerSize >= 20)
            h.compression = in.U32(pos + 16);
        if (h.headerSize >= 36)
            h.colorsUsed = in.U32(pos + 32);
        // A 64-byte header is the OS/2 2.x one, where codes 3 and 4 mean other schemes than bit
        // fields and JPEG.
        if (h.headerSize == 64 && (h.compression == 3 || h.compression == 4))
            throw FormatError("OS/2 Huffman and RLE24 bitmaps are not supported");
        // The height is held in int64_t, so negating the smallest 32-bit value cannot overflow.
        h.topDown = height < 0;
        h.height = height < 0 ? -height : height;
        // Headers of 52 bytes or more carry the colour masks at offset 40; from 56 bytes on, they
        // also carry the alpha mask.
        if (h.headerSize >= 52) {
            for (int i = 0; i < 3; ++i)
                h.masks[i] = in.U32(pos + 40 + 4 * i);
            if (h.headerSize >= 56)
                h.masks[3] = in.U32(pos + 52);
        }
    } else {
        throw FormatError("unknown bitmap header size " + std::to_string(h.headerSize));
    }
    h.tablePos = pos + h.headerSize;
    if (h.headerSize < 52 && (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS)) {
        // Masks of a plain info header follow it, before the colour table.
        int n = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        for (int i = 0; i < n; ++i)
            h.masks[i] = in.U32(h.tablePos + 4 * size_t(i));
        h.tablePos += 4 * size_t(n);
    }

    // Core-header sizes are unsigned 16-bit values, so there only a zero side fails this check.
    if (h.width <= 0 || h.height <= 0)
        throw FormatError("invalid bitmap size " + std::to_string(h.width) + " x " + std::to_string(h.height));
    switch (h.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: throw FormatError("unsupported bit count " + std::to_string(h.bits));
    }
    switch (h.compression) {
    case BI_RGB: break;
    case BI_RLE8:
        if (h.bits != 8)
            throw FormatError("RLE8 compression needs 8 bits per pixel");
        break;
    case BI_RLE4:
        if (h.bits != 4)
            throw FormatError("RLE4 compression needs 4 bits per pixel");
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (h.bits != 16 && h.bits != 32)
            throw FormatError("bit fields need 16 or 32 bits per pixel");
        break;
    case BI_JPEG:
    case BI_PNG: throw FormatError("bitmaps holding JPEG or PNG data are not supported");
    default: throw FormatError("unknown bitmap compression " + std::to_string(h.compression));
    }
    // A colorsUsed of 0 means the full table. Example: 4 bits gives 16 entries, which is 64 bytes
    // with 4-byte entries or 48 bytes with a core header's 3-byte entries, and all of them must be
    // present.
    if (h.bits <= 8) {
        if (h.colorsUsed > 256)
            throw FormatError("colour table of " + std::to_string(h.colorsUsed) + " entries (at most 256)");
        h.tableEntries = h.colorsUsed ? h.colorsUsed : (size_t(1) << h.bits);
        if (!in.Has(h.tablePos, h.tableEntries * h.tableEntrySize))
            throw FormatError("the colour table lies past the end of the file");
    } else {
        // A table beside true-colour pixels is only an optimisation hint.
        h.tableEntries = h.headerSize == 12 ? 0 : h.colorsUsed;
    }
    return h;
}

struct MaskChannel {
    int shift = 0;
    int bits = 0;
};

// The shift is the count of trailing zero bits, and the width is the run of ones starting there.
// Example: 0x03E0 gives shift 5 and 5 bits. Only the lowest run of ones is counted.
MaskChannel AnalyseMask(uint32_t mask)
{
    MaskChannel c;
    if (mask == 0)
        return c;
    c.shift = std::countr_zero(mask);
    c.bits = std::countr_one(mask >> c.shift);
    return c;
}

// Extracts a channel and widens it to 8 bits. Channels of 8 bits or more keep their top 8 bits.
// Narrower ones are repeated until at least 8 bits are built. Example with 5 bits: 31 becomes 1023
// over 10 bits, and shifting right by 2 gives 255; 16 becomes 528, which gives 132.
inline uint8_t ScaleChannel(uint32_t v, const MaskChannel& c)
{
    if (c.bits == 0)
        return 0;
    // A 32-bit field needs its own mask, because shifting 1u by 32 is undefined.
    uint32_t x = (v >> c.shift) & ((c.bits >= 32) ? 0xFFFFFFFFu : ((1u << c.bits) - 1));
    if (c.bits >= 8)
        return uint8_t(x >> (c.bits - 8));
    // Replicate the high bits so that full scale maps to 255.
    uint32_t out = 0;
    int have = 0;
    while (have < 8) {
        out = (out << c.bits) | x;
        have += c.bits;
    }
    return uint8_t(out >> (have - 8));
}

// y counts rows in file order and rowPtr maps them to image rows. put packs 4-bit pixels with the
// even column in the high nibble.
void DecodeRle(const ByteReader& in, size_t pos, size_t end, const DibHeader& h, QelImage& img)
{
    const bool four = h.compression == BI_RLE4;
    const int64_t w = h.width;
    // Encoders such as ImageMagick's code the row's padding too: a run may
    // reach to the padded end of the row, and only its pixels inside the
    // row are kept. A run past the padded row is damage.
    const int64_t padded = four ? ((w * 4 + 31) / 32) * 8 : ((w + 3) / 4) * 4;
    const int64_t height = h.height;
    int64_t x = 0;
    int64_t y = 0; // in file order: 0 is the bottom row unless top-down
    // A write at or past the last file row throws, so data after all rows ends the decoding
    // instead of being written.
    auto rowPtr = [&](int64_t fileRow) {
        if (fileRow >= height)
            throw FormatError("RLE data past the last row");
        int64_t r = h.topDown ? fileRow : height - 1 - fileRow;
        return qelImageRow(&img, int32_t(r));
    };
    auto put = [&](uint8_t* row, int64_t col, uint8_t v) {
        if (four) {
            uint8_t& b = row[col >> 1];
            b = (col & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | (v << 4));
        } else {
            row[col] = v;
        }
    };
    while (true) {
        // Data that ends cleanly once y has passed every row is accepted.
        if (pos + 2 > end) {
            if (y >= height)
                return; // every row ended, only the end-of-bitmap mark is missing
            throw FormatError("RLE data ends before the end of the bitmap");
        }
        uint8_t count = in.U8(pos);
        uint8_t value = in.U8(pos + 1);
        pos += 2;
        if (count > 0) {
            // An encoded run repeats one byte. For 4 bits its high and low nibbles alternate. Only
            // the pixels left of w are written, but x moves on by the whole count so that the next
            // check against padded stays correct.
            if (x + count > padded)
                throw FormatError("RLE run past the end of a row");
            uint8_t* row = rowPtr(y);
            // Once x has passed w, n is 0 and nothing is written.
            const int n = int(std::max<int64_t>(0, std::min<int64_t>(count, w - x)));
            if (four) {
                for (int i = 0; i < n; ++i)
                    put(row, x + i, (i & 1) ? (value & 0x0F) : (value >> 4));
            } else {
                std::memset(row + x, value, size_t(n));
            }
            x += count;
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: { // delta
            if (pos + 2 > end)
                throw FormatError("RLE data ends inside a delta");
            // A delta moves right and further along in file order. It may land exactly on padded
            // or height; a later pixel at y == height then throws in rowPtr.
            x += in.U8(pos);
            y += in.U8(pos + 1);
            pos += 2;
            if (x > padded || y > height)
                throw FormatError("RLE delta past the end of the bitmap");
            break;
        }
        default: { // absolute run of `value` pixels, padded to 16 bits
            // A literal run of value pixels takes ceil(value/2) bytes at 4 bits, padded to an even
            // count. Example: 5 pixels at 8 bits store 6 bytes; 3 pixels at 4 bits store 2.
            size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            size_t stored = (bytes + 1) & ~size_t(1);
            if (pos + stored > end)
                throw FormatError("RLE data ends inside a literal run");
            if (x + value > padded)
                throw FormatError("RLE run past the end of a row");
            uint8_t* row = rowPtr(y);
            const uint8_t* src = in.Ptr(pos, bytes);
            const int n = int(std::max<int64_t>(0, std::min<int64_t>(value, w - x)));
            if (four) {
                for (int i = 0; i < n; ++i)
                    put(row, x + i, (i & 1) ? (src[i >> 1] & 0x0F) : (src[i >> 1] >> 4));
            } else {
                std::memcpy(row + x, src, size_t(n));
            }
            x += value;
            pos += stored;
            break;
        }
        }
    }
}

} // namespace

// Checks both sides and the pixel count against the limits before allocating, and turns a null
// block from qelImageCreate into FormatError.
ImagePtr NewImage(int64_t width, int64_t height, int bitsPerPixel, const DecodeLimits& limits)
{
    if (width <= 0 || height <= 0 || width > QEL_MAX_IMAGE_SIDE || height > QEL_MAX_IMAGE_SIDE ||
        width * height > limits.maxPixels)
        throw FormatError("image of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is too large");
    QelImage* img = qelImageCreate(int32_t(width), int32_t(height), bitsPerPixel);
    if (!img)
        throw FormatError("not enough memory for an image of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels");
    return ImagePtr(img);
}

namespace {

// What a header asks for: the output depth and whether pixels need the
// per-pixel bit-field conversion.
struct DibPlan {
    // DibPlan bundles the parsed header with the chosen output depth and, when generic is set, the
    // channel layout for the per-pixel conversion.
    DibHeader h;
    int outBits = 0;
    bool generic = false;
    MaskChannel ch[4];
    bool Rle() const { return h.compression == BI_RLE4 || h.compression == BI_RLE8; }
    // Example: width 10 at 24 bits gives 240 bits per row, a 32-byte stride and a 30-byte last
    // row. With height 3, Need is 32*2 + 30 = 94 bytes.
    uint64_t RowBits() const { return uint64_t(h.width) * h.bits; }
    uint64_t SrcStride() const { return ((RowBits() + 31) / 32) * 4; }
    uint64_t LastRow() const { return (RowBits() + 7) / 8; }
    // Bytes of uncompressed pixels: the last row's padding may be missing.
    uint64_t Need() const { return SrcStride() * uint64_t(h.height - 1) + LastRow(); }
    size_t TableEnd() const { return h.tablePos + h.tableEntries * h.tableEntrySize; }
};

// 16 bits without usable masks become 15 (5-5-5). The standard 5-6-5 masks give 16, and the
// standard 32-bit masks keep 32. Any other mask set turns on the generic conversion into 24 bits,
// or 32 when there is an alpha mask.
DibPlan PlanDib(const ByteReader& in, size_t headerPos, bool iconRows)
{
    DibPlan plan;
    DibHeader& h = plan.h;
    h = ReadDibHeader(in, headerPos);
    if (iconRows) {
        // Colour bits and mask bits share the header's height.
        h.height /= 2;
        if (h.height <= 0)
            throw FormatError("icon image without rows");
        if (h.compression != BI_RGB && h.compression != BI_BITFIELDS)
            throw FormatError("compressed icon images are not supported");
    }
    plan.outBits = int(h.bits);
    if (h.bits == 16 || h.bits == 32) {
        bool fields = h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS;
        uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2], a = h.masks[3];
        // Bit-field files whose three colour masks are all zero are read as the default layout.
        if (!fields || (r == 0 && g == 0 && b == 0)) {
            plan.outBits = h.bits == 16 ? 15 : 32;
        } else if (h.bits == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F && (a == 0 || a == 0x8000)) {
            plan.outBits = 15;
        } else if (h.bits == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F && a == 0) {
            plan.outBits = 16;
        } else if (h.bits == 32 && r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF &&
                   (a == 0 || a == 0xFF000000u)) {
            plan.outBits = 32;
        } else {
            plan.generic = true;
            for (int i = 0; i < 4; ++i)
                plan.ch[i] = AnalyseMask(h.masks[i]);
            plan.outBits = a ? 32 : 24;
        }
    }
    return plan;
}

// Checks the pixel data's size before anything is allocated.
void CheckPixelSize(const DibPlan& plan, uint64_t pixelPos, uint64_t size, const DecodeLimits& limits)
{
    if (plan.Rle())
        return;
    if (plan.h.width > QEL_MAX_IMAGE_SIDE || plan.h.height > QEL_MAX_IMAGE_SIDE)
        NewImage(plan.h.width, plan.h.height, plan.outBits, limits); // throws "too large"
    const uint64_t need = plan.Need();
    if (pixelPos > size || need > size - pixelPos)
        throw FormatError("the file is truncated: " + std::to_string(need) + " bytes of pixels expected, " +
                          std::to_string(pixelPos <= size ? size - pixelPos : 0) + " present");
}

// Copies at most 2^bits entries, so extra entries counted by colorsUsed are dropped, and
// colorCount records how many were kept. The entries were already checked to lie inside the data
// by ReadDibHeader.
void CopyColorTable(const ByteReader& in, const DibPlan& plan, QelImage& img)
{
    const DibHeader& h = plan.h;
    if (h.bits > 8)
        return;
    int keep = int(std::min<size_t>(h.tableEntries, size_t(1) << h.bits));
    for (int i = 0; i < keep; ++i) {
        const uint8_t* e = in.Ptr(h.tablePos + size_t(i) * h.tableEntrySize, 3);
        img.colors[i] = QelRGBQuad{e[0], e[1], e[2], 0};
    }
    img.colorCount = keep;
}

} // namespace

// A pixelPos of 0 or one past the data means the bits start right after the colour table. Plain
// layouts copy bytes row by row. Generic ones read each pixel little-endian and write the bytes as
// blue, green, red and then alpha.
DibResult DecodeDib(const uint8_t* data, size_t size, size_t headerPos, size_t pixelPos, bool iconRows,
                    const DecodeLimits& limits)
{
    ByteReader in(data, size);
    const DibPlan plan = PlanDib(in, headerPos, iconRows);
    const DibHeader& h = plan.h;
    const int outBits = plan.outBits;
    const bool generic = plan.generic;
    const MaskChannel* ch = plan.ch;

    // ReadDibHeader has checked that the colour table fits, but the table's end can still equal or
    // exceed size; the check below covers that case.
    if (pixelPos == 0 || pixelPos >= size)
        pixelPos = plan.TableEnd();
    if (pixelPos > size)
        throw FormatError("the pixel data lies past the end of the file");
    const bool rle = plan.Rle();
    const uint64_t srcStride = plan.SrcStride();
    const uint64_t lastRow = plan.LastRow();
    CheckPixelSize(plan, pixelPos, size, limits);

    ImagePtr img = NewImage(h.width, h.height, outBits, limits);
    CopyColorTable(in, plan, *img);

    DibResult result;
    if (rle) {
        DecodeRle(in, pixelPos, size, h, *img);
        // The RLE stream's end is not tracked, so the whole data counts as used.
        result.pixelEnd = size;
        result.image = std::move(img);
        return result;
    }

    const uint8_t* bits = data + pixelPos;
    const int32_t height = img->height;
    const int32_t width = img->width;
    for (int32_t y = 0; y < height; ++y) {
        int32_t fileRow = h.topDown ? y : height - 1 - y;
        const uint8_t* src = bits + uint64_t(fileRow) * srcStride;
        uint8_t* dst = qelImageRow(img.get(), y);
        if (!generic) {
            // File row height-1 is the last one in the data, and it copies only lastRow bytes,
            // since its padding may be missing.
            size_t n = fileRow == height - 1 ? size_t(lastRow) : size_t(std::min<uint64_t>(srcStride, img->stride));
            std::memcpy(dst, src, std::min<size_t>(n, size_t(img->stride)));
            continue;
        }
        const int outBytes = outBits / 8;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = h.bits == 16 ? uint32_t(src[2 * x]) | (uint32_t(src[2 * x + 1]) << 8)
                                      : uint32_t(src[4 * x]) | (uint32_t(src[4 * x + 1]) << 8) |
                                            (uint32_t(src[4 * x + 2]) << 16) | (uint32_t(src[4 * x + 3]) << 24);
            uint8_t* p = dst + size_t(x) * size_t(outBytes);
            p[0] = ScaleChannel(v, ch[2]);
            p[1] = ScaleChannel(v, ch[1]);
            p[2] = ScaleChannel(v, ch[0]);
            if (outBytes == 4)
                p[3] = ScaleChannel(v, ch[3]);
        }
    }
    // This offset counts full padded rows, including the last row's padding.
    result.pixelEnd = size_t(pixelPos + srcStride * uint64_t(h.height));
    result.image = std::move(img);
    return result;
}

namespace {

// Other OS/2 two-letter signatures get their own message instead of the generic one.
void CheckSignature(const ByteReader& in)
{
    const char a = char(in.U8(0)), b = char(in.U8(1));
    if (a == 'B' && b == 'M')
        return;
    if ((a == 'I' && b == 'C') || (a == 'P' && b == 'I') || (a == 'C' && (b == 'I' || b == 'P')))
        throw FormatError("OS/2 icons and pointers are not supported");
    throw FormatError("not a Windows bitmap (no \"BM\" signature)");
}

} // namespace

// Needs at least the 14-byte file header and the smallest, 12-byte, core header. In an OS/2 array
// only the first entry is decoded. Its offBits is read at at+10 and counts from the start of the
// data.
ImagePtr DecodeBmp(const uint8_t* data, size_t size, const DecodeLimits& limits)
{
    ByteReader in(data, size);
    if (size < 14 + 12)
        throw FormatError("the file is too short for a bitmap");
    size_t at = 0;
    if (in.U8(0) == 'B' && in.U8(1) == 'A') {
        // An OS/2 bitmap array: its first entry's file header follows the
        // 14-byte array header; offsets count from the start of the file.
        at = 14;
        if (!in.Has(at, 14 + 12) || in.U8(at) != 'B' || in.U8(at + 1) != 'M')
            throw FormatError("the OS/2 bitmap array holds no bitmap first (icons and pointers are not supported)");
    } else {
        CheckSignature(in);
    }
    uint32_t offBits = in.U32(at + 10);
    return std::move(DecodeDib(data, size, at + 14, offBits, false, limits).image);
}

// The check subtracts rather than adding pos and count, so the sum cannot wrap.
void MemorySource::Read(uint64_t pos, void* dst, size_t count)
{
    if (pos > size_ || count > size_ - pos)
        throw FormatError("the file is truncated");
    if (count > 0)
        std::memcpy(dst, data_ + pos, count);
}

ImagePtr DecodeBmp(ByteSource& source, const DecodeLimits& limits)
{
    const uint64_t size = source.Size();
    // File header, the largest info header and masks, and a full colour
    // table fit in the head.
    if (size < 14 + 12)
        throw FormatError("the file is too short for a bitmap");
    // The head holds the 14-byte file header, the largest accepted header size of 4096, 16 bytes
    // of masks and a 256-entry table.
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(size, 14 + 4096 + 16 + 256 * 4)));
    source.Read(0, head.data(), head.size());
    ByteReader in(head.data(), head.size());
    const bool array = in.U8(0) == 'B' && in.U8(1) == 'A';
    if (!array)
        CheckSignature(in);
    // In an array the header at offset 14 is not an info header, so no plan is made.
    const DibPlan plan = array ? DibPlan{} : PlanDib(in, 14, false);
    if (array || plan.Rle() || plan.generic) {
        // These are decoded from memory.
        std::vector<uint8_t> all(static_cast<size_t>(size));
        source.Read(0, all.data(), all.size());
        return DecodeBmp(all.data(), all.size(), limits);
    }
    uint64_t pixelPos = in.U32(10);
    if (pixelPos == 0 || pixelPos >= size)
        pixelPos = plan.TableEnd();
    CheckPixelSize(plan, pixelPos, size, limits);
    ImagePtr img = NewImage(plan.h.width, plan.h.height, plan.outBits, limits);
    CopyColorTable(in, plan, *img);
    // The file's rows have the image's padding: one read in file order,
    // then the rows are put top-down.
    if (uint64_t(img->stride) != plan.SrcStride())
        throw FormatError("unexpected row size");
    // Reading Need bytes means a file without the last row's padding still loads.
    source.Read(pixelPos, img->pixels, size_t(plan.Need()));
    if (!plan.h.topDown) {
        std::vector<uint8_t> tmp(size_t(img->stride));
        // Swaps rows from both ends towards the middle; the middle row of an odd height stays in
        // place.
        for (int32_t a = 0, b = img->height - 1; a < b; ++a, --b) {
            uint8_t* ra = qelImageRow(img.get(), a);
            uint8_t* rb = qelImageRow(img.get(), b);
            std::memcpy(tmp.data(), ra, tmp.size());
            std::memcpy(ra, rb, tmp.size());
            std::memcpy(rb, tmp.data(), tmp.size());
        }
    }
    return img;
}

namespace {

// Put16 and Put32 store values little-endian, as the BMP headers require.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

// Example header sizes: 8 bits take 14+40+1024 = 1078 bytes, 16 bits take 14+40+12 = 66, and 24
// bits take 54. The pixels start right after the header.
bool EncodeBmp(const QelImage& img, const QelRGBQuad* colors, ByteSink& sink, RowCallback rowDone, void* context)
{
    const int bits = img.bitsPerPixel;
    int fileBits = bits == 15 ? 16 : bits;
    int64_t stride = qelImageStride(img.width, bits);
    // The image's stride must equal the one computed for its width and depth, so every row can be
    // written as it is.
    if (stride < 0 || stride != img.stride || img.height <= 0 || !img.pixels)
        throw FormatError("invalid image for a bitmap file");
    const bool fields = bits == 16;
    const uint32_t tableEntries = bits <= 8 ? (1u << bits) : 0;
    const uint32_t headerBytes = 14 + 40 + (fields ? 12 : 0) + tableEntries * 4;
    const uint64_t imageBytes = uint64_t(stride) * uint64_t(img.height);
    const uint64_t fileBytes = headerBytes + imageBytes;
    // The file-size field has only 32 bits.
    if (fileBytes > 0xFFFFFFFFull)
        throw FormatError("the image is too large for a bitmap file (4 GiB)");

    std::vector<uint8_t> head(headerBytes, 0);
    uint8_t* p = head.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, uint32_t(fileBytes));
    Put32(p + 10, headerBytes);
    p += 14;
    Put32(p, 40);
    Put32(p + 4, uint32_t(img.width));
    // A positive height marks the rows as bottom-up.
    Put32(p + 8, uint32_t(img.height));
    Put16(p + 12, 1);
    Put16(p + 14, uint32_t(fileBits));
    Put32(p + 16, fields ? BI_BITFIELDS : BI_RGB);
    Put32(p + 20, uint32_t(imageBytes));
    Put32(p + 32, tableEntries);
    p += 40;
    if (fields) {
        Put32(p, 0xF800);
        Put32(p + 4, 0x07E0);
        Put32(p + 8, 0x001F);
        p += 12;
    }
    // With null colors the table keeps its zero fill, which gives black entries.
    for (uint32_t i = 0; i < tableEntries && colors; ++i, p += 4) {
        p[0] = colors[i].blue;
        p[1] = colors[i].green;
        p[2] = colors[i].red;
        p[3] = 0;
    }
    sink.Write(head.data(), head.size());

    // The image block's rows have the file's padding; only their order is
    // reversed.
    for (int32_t i = 0; i < img.height; ++i) {
        // The bottom image row goes first. The callback runs before each write with i rows done; a
        // false answer leaves a partial file in the sink.
        int32_t row = img.height - 1 - i;
        if (rowDone && !rowDone(context, i, img.height))
            return false;
        sink.Write(qelImageRow(&img, row), size_t(stride));
    }
    return true;
}

} // namespace winformats
