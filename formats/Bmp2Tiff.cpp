/*
 * Writes an image as an uncompressed, little-endian, one-strip baseline TIFF through an
 * AtomicFileWriter, so the target is replaced only on success. SaveImageAsTiff first picks the
 * kind (bilevel, palette or RGB), then computes every offset in advance, because the header must
 * name the directory's position before anything else is written. Bytes gathers the little-endian
 * fields of the header, the value block and the directory, while pixel rows go to the file one at
 * a time, RGB rows rebuilt in R, G, B order. SaveBitmapAsTiff only passes a bitmap's image block
 * and palette on.
 */
#include "Bmp2Tiff.h"

#include "Bitmap.h"
#include "formats/CodecSupport.h"

#include <cstring>
#include <vector>

using namespace codecsupport;

namespace {

enum : uint16_t { tShort = 3, tLong = 4, tRational = 5, tAscii = 2 };

const char kSoftware[] = "TAVIX SOFT"; // written without its terminating zero
constexpr uint32_t kSoftwareLength = 10;

// A little-endian byte buffer; every multi-byte field of the file passes through it.
class Bytes {
public:
    void U16(uint32_t v)
    {
        b_.push_back(uint8_t(v));
        b_.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Raw(const void* p, size_t n)
    {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b_.insert(b_.end(), q, q + n);
    }
    // One 12-byte directory entry: tag, type and count, then the value itself when it fits in four
    // bytes, else the offset of the values.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(count);
        U32(value); // a SHORT stands in the low 16 bits
    }
    const std::vector<uint8_t>& Data() const { return b_; }

private:
    std::vector<uint8_t> b_;
};

enum class Kind { Bilevel, Palette, Rgb };

} // namespace

bool SaveImageAsTiff(const QString& fileName, const QelImage& img, const QelPalette* palette, FormatSession* session)
{
    if (img.width <= 0 || img.height <= 0 || !img.pixels)
        throw CodecError("there is no image to write");
    const int bits = img.bitsPerPixel;
    const uint32_t w = uint32_t(img.width), h = uint32_t(img.height);

    QelRGBQuad colors[256];
    ImageColors(img, palette, colors);
    // Depths of 15 bits and up become RGB; 1, 4 and 8 bits start out as palette images.
    Kind kind = bits >= 15 ? Kind::Rgb : Kind::Palette;
    uint16_t photometric = 3;
    if (bits == 1) {
        // A black and white table is bilevel in either order; any other
        // pair of colours keeps its colours as a palette image.
        auto is = [&](int i, uint8_t v) { return colors[i].red == v && colors[i].green == v && colors[i].blue == v; };
        if (is(0, 0) && is(1, 255)) {
            kind = Kind::Bilevel;
            photometric = 1;
        } else if (is(0, 255) && is(1, 0)) {
            kind = Kind::Bilevel;
            photometric = 0;
        }
    }
    if (kind == Kind::Rgb)
        photometric = 2;

    // RGB rows are always 3 bytes per pixel whatever the source depth, while packed rows round up
    // to whole bytes, e.g. w = 10 at 1 bit gives (10 + 7) / 8 = 2 bytes.
    const uint64_t rowBytes = kind == Kind::Rgb ? uint64_t(w) * 3 : (uint64_t(w) * uint64_t(bits) + 7) / 8;
    const uint64_t pixelBytes = rowBytes * h;
    // The TIFF colour map holds 2^bits entries per channel, e.g. 16 for 4 bits.
    const uint32_t mapEntries = kind == Kind::Palette ? (1u << bits) : 0;
    const uint64_t prefix = 8 + uint64_t(mapEntries) * 6 + 16 + (kind == Kind::Rgb ? 6 : 0) + kSoftwareLength;
    // The whole file must be addressable by 32-bit offsets: values, pixels, a directory of at most
    // 15 entries, its count, the next-directory link and one pad byte.
    if (prefix + pixelBytes + 2 + 15 * 12 + 4 + 2 > 0xFFFFFFFFull)
        throw CodecError("the image is too large for this TIFF writer (4 GiB)");

    // Offsets of the parts, in the order they are written.
    uint32_t xresAt, yresAt, bpsAt = 0, softAt, pixelsAt, mapAt = 8;
    // Bilevel files have no colour map and no per-sample sizes, so their pixels start right after
    // the 8-byte header and the values follow the pixels; the other kinds write their values first
    // and their pixels last.
    if (kind == Kind::Bilevel) {
        pixelsAt = 8;
        // Example: 5 bytes of pixels end at offset 13, so the resolution values start at 14.
        xresAt = uint32_t((8 + pixelBytes + 1) & ~uint64_t(1)); // values start on a word boundary
        yresAt = xresAt + 8;
        softAt = yresAt + 8;
    } else {
        xresAt = 8 + mapEntries * 6;
        yresAt = xresAt + 8;
        bpsAt = yresAt + 8;
        softAt = kind == Kind::Rgb ? bpsAt + 6 : bpsAt;
        pixelsAt = softAt + kSoftwareLength;
    }
    uint64_t end = kind == Kind::Bilevel ? uint64_t(softAt) + kSoftwareLength : uint64_t(pixelsAt) + pixelBytes;
    // The directory starts on an even offset; end is the first byte after the last part written.
    const uint32_t dirAt = uint32_t((end + 1) & ~uint64_t(1));

    AtomicFileWriter file(fileName);
    Bytes head;
    head.Raw("II", 2);
    head.U16(42);
    // The header names the directory's offset, which is why every offset was computed before
    // writing.
    head.U32(dirAt);
    file.Write(head.Data().data(), head.Data().size());

    auto writeValues = [&] {
        Bytes v;
        if (mapEntries) {
            // All reds, then all greens, then all blues, 16 bits each.
            for (uint32_t i = 0; i < mapEntries; ++i)
                v.U16(colors[i].red * 257u);
            for (uint32_t i = 0; i < mapEntries; ++i)
                v.U16(colors[i].green * 257u);
            for (uint32_t i = 0; i < mapEntries; ++i)
                v.U16(colors[i].blue * 257u);
        }
        // XResolution, then YResolution, each a RATIONAL of numerator and denominator, at xresAt
        // and yresAt.
        v.U32(877);
        v.U32(10);
        v.U32(877);
        v.U32(10);
        // The three 8s are the BitsPerSample values the RGB entry points to, since three SHORTs do
        // not fit inside the entry.
        if (kind == Kind::Rgb) {
            v.U16(8);
            v.U16(8);
            v.U16(8);
        }
        v.Raw(kSoftware, kSoftwareLength);
        file.Write(v.Data().data(), v.Data().size());
    };
    const uint8_t zero[2] = {0, 0};

    if (kind != Kind::Bilevel)
        writeValues();

    std::vector<uint8_t> row(size_t(rowBytes) + 4);
    std::vector<BGRA> bgra(kind == Kind::Rgb && bits != 24 ? w : 0);
    for (uint32_t y = 0; y < h; ++y) {
        ReportFormatProgress(session, int32_t(y), int32_t(h) - 1, "Write TIFF Image");
        if (FormatAbortRequested(session))
            return false; // the temporary file goes, the target stays
        const uint8_t* src = qelImageRow(&img, int32_t(y));
        // Bilevel and palette rows are written as stored, and only the first rowBytes bytes of
        // each row are written.
        if (kind != Kind::Rgb) {
            file.Write(src, size_t(rowBytes));
            continue;
        }
        uint8_t* d = row.data();
        // 24-bit rows are stored B, G, R and are swapped to R, G, B; other depths go through
        // RowToBGRA with no palette.
        if (bits == 24) {
            for (uint32_t x = 0; x < w; ++x, src += 3, d += 3) {
                d[0] = src[2];
                d[1] = src[1];
                d[2] = src[0];
            }
        } else {
            RowToBGRA(src, bits, nullptr, 0, int(w), bgra.data());
            for (uint32_t x = 0; x < w; ++x, d += 3) {
                d[0] = bgra[x].r;
                d[1] = bgra[x].g;
                d[2] = bgra[x].b;
            }
        }
        file.Write(row.data(), size_t(rowBytes));
    }
    if (kind == Kind::Bilevel) {
        // Pads the pixels to the even offset that xresAt assumed.
        if ((8 + pixelBytes) & 1)
            file.Write(zero, 1);
        writeValues();
    }
    // Pads to the even offset dirAt was rounded to.
    if (end & 1)
        file.Write(zero, 1);

    Bytes dir;
    // Width and height are SHORT when both fit in 16 bits, else both are LONG.
    const uint16_t sizeType = (w > 0xFFFF || h > 0xFFFF) ? tLong : tShort;
    // The entry count is 14 shared entries, plus PlanarConfiguration for RGB or ColorMap for
    // palette images; the tags are written in ascending order, as TIFF requires.
    dir.U16(kind == Kind::Bilevel ? 14 : 15);
    dir.Entry(254, tLong, 1, 0);
    dir.Entry(256, sizeType, 1, w);
    dir.Entry(257, sizeType, 1, h);
    if (kind == Kind::Rgb)
        dir.Entry(258, tShort, 3, bpsAt);
    else
        dir.Entry(258, tShort, 1, uint32_t(bits));
    dir.Entry(259, tShort, 1, 1);
    dir.Entry(262, tShort, 1, photometric);
    dir.Entry(273, tLong, 1, pixelsAt);
    dir.Entry(277, tShort, 1, kind == Kind::Rgb ? 3 : 1);
    // RowsPerStrip equals the height, so the whole image is one strip of pixelBytes bytes at
    // pixelsAt.
    dir.Entry(278, tLong, 1, h);
    dir.Entry(279, tLong, 1, uint32_t(pixelBytes));
    dir.Entry(282, tRational, 1, xresAt);
    dir.Entry(283, tRational, 1, yresAt);
    if (kind == Kind::Rgb)
        dir.Entry(284, tShort, 1, 1);
    dir.Entry(296, tShort, 1, 2);
    dir.Entry(305, tAscii, kSoftwareLength, softAt);
    if (kind == Kind::Palette)
        dir.Entry(320, tShort, 3 * mapEntries, mapAt);
    // A zero next-directory offset marks the only image in the file.
    dir.U32(0);
    file.Write(dir.Data().data(), dir.Data().size());
    file.Commit();
    return true;
}

bool SaveBitmapAsTiff(const QString& fileName, const TBitmap& bitmap, FormatSession* session)
{
    if (bitmap.Empty())
        throw CodecError("there is no image to write");
    return SaveImageAsTiff(fileName, *bitmap.Handle(), bitmap.Palette(), session);
}
