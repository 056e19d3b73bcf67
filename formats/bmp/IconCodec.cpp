/*
 * Decodes one image out of an icon or cursor file and draws it as a 24-bit image. ReadDirectory
 * checks the six-byte header and turns each 16-byte directory record into an Entry. DecodeIconFile
 * ranks the entries, then tries them in rank order: data that begin with the PNG signature go to
 * DecodePngEntry, anything else to DecodeDibEntry, and the first that decodes is returned. Both
 * decoders fill one IconImage with top-down BGRA pixels, a per-pixel screen mask and an alpha
 * flag, which RenderIcon later reads. LooksLikeIconDirectory is a separate, cheaper probe on a
 * file's first bytes.
 */
#include "IconCodec.h"

#include "Bitmap.h"
#include "ByteReader.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>

namespace winformats {

namespace {

// One directory record. Width and height run from 1 to 256, since a stored 0 means 256. Bits is
// always nonzero and only ranks entries. Bytes and offset are kept as stored and are checked
// against the file only when the entry is tried.
struct Entry {
    int width;
    int height;
    int bits;
    uint32_t bytes;
    uint32_t offset;
};

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Reads width and height where a PNG keeps them, at bytes 16 to 23, after the 8-byte signature and
// the IHDR length and type. They are checked before QImage allocates anything. Ptr throws when the
// entry holds fewer than 24 bytes.
IconImage DecodePngEntry(const uint8_t* p, size_t n, const DecodeLimits& limits)
{
    ByteReader in(p, n);
    // IHDR width and height, big-endian, checked before Qt allocates.
    const uint8_t* ihdr = in.Ptr(16, 8);
    // The top byte is widened first, so a side of 0x80000000 or more stays positive. Because of
    // short-circuiting, w * h is formed only once both sides are within the side limit, so the
    // product cannot overflow.
    int64_t w = (int64_t(ihdr[0]) << 24) | (ihdr[1] << 16) | (ihdr[2] << 8) | ihdr[3];
    int64_t h = (int64_t(ihdr[4]) << 24) | (ihdr[5] << 16) | (ihdr[6] << 8) | ihdr[7];
    if (w <= 0 || h <= 0 || w > QEL_MAX_IMAGE_SIDE || h > QEL_MAX_IMAGE_SIDE || w * h > limits.maxPixels)
        throw FormatError("icon image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
    // QImage::fromData takes an int length, so a larger entry is cut to INT32_MAX bytes.
    QImage png = QImage::fromData(p, int(std::min<size_t>(n, size_t(INT32_MAX))), "PNG");
    if (png.isNull())
        throw FormatError("the PNG image inside the icon cannot be read");
    // In ARGB32 each scan line is width * 4 bytes, laid out B G R A on a little-endian machine.
    // The lines are copied as they are. A PNG entry is always blended by alpha, and its screen
    // mask stays all zero.
    png = png.convertToFormat(QImage::Format_ARGB32);
    IconImage icon;
    icon.width = png.width();
    icon.height = png.height();
    icon.alpha = true;
    icon.bgra.resize(size_t(icon.width) * size_t(icon.height) * 4);
    icon.screen.assign(size_t(icon.width) * size_t(icon.height), 0);
    for (int y = 0; y < icon.height; ++y)
        std::memcpy(icon.bgra.data() + size_t(y) * size_t(icon.width) * 4, png.constScanLine(y), size_t(icon.width) * 4);
    return icon;
}

// DecodeDib decodes the colour part. Its pixelEnd is the offset where the AND mask begins. Each
// row goes through RowToBGRA, so every depth ends up as 4 bytes a pixel.
IconImage DecodeDibEntry(const uint8_t* p, size_t n, const DecodeLimits& limits)
{
    DibResult dib = DecodeDib(p, n, 0, 0, true, limits);
    const QelImage& img = *dib.image;
    IconImage icon;
    icon.width = img.width;
    icon.height = img.height;
    const size_t pixels = size_t(img.width) * size_t(img.height);
    icon.bgra.resize(pixels * 4);
    for (int y = 0; y < img.height; ++y)
        RowToBGRA(qelImageRow(&img, y), img.bitsPerPixel, img.colors, img.colorCount, img.width,
                  reinterpret_cast<BGRA*>(icon.bgra.data() + size_t(y) * size_t(img.width) * 4));
    // Only 32-bit images can carry alpha. The flag turns on at the first nonzero alpha byte, and
    // the loop stops there. An all-zero alpha channel leaves the flag off, so the image is drawn
    // through its mask instead.
    if (img.bitsPerPixel == 32) {
        for (size_t i = 0; i < pixels && !icon.alpha; ++i)
            icon.alpha = icon.bgra[i * 4 + 3] != 0;
    }
    // Depths below 32 have no alpha, so every pixel is made opaque.
    if (img.bitsPerPixel != 32)
        for (size_t i = 0; i < pixels; ++i)
            icon.bgra[i * 4 + 3] = 255;

    // The AND mask follows the colour bits: 1 bit a pixel, rows padded to 4
    // bytes, bottom-up. Alpha images may go without it.
    icon.screen.assign(pixels, 0);
    // Each mask row holds 1 bit a pixel, rounded up to whole 32-bit words. A width of 48 gives (48
    // + 31) / 32 = 2 words, which is 8 bytes. A width of 16 gives 4 bytes.
    const uint64_t maskStride = ((uint64_t(img.width) + 31) / 32) * 4;
    ByteReader in(p, n);
    // When the mask is missing, an alpha image is still returned, with a screen mask of all zeros.
    // Any other image fails.
    if (!in.Has(dib.pixelEnd, maskStride * uint64_t(img.height))) {
        if (icon.alpha)
            return icon;
        throw FormatError("the icon's mask lies past the end of its data");
    }
    const uint8_t* mask = p + dib.pixelEnd;
    for (int y = 0; y < img.height; ++y) {
        // The mask is stored bottom-up, so output row y reads stored row height - 1 - y.
        const uint8_t* row = mask + uint64_t(img.height - 1 - y) * maskStride;
        uint8_t* out = icon.screen.data() + size_t(y) * size_t(img.width);
        for (int x = 0; x < img.width; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return icon;
}

// Checks reserved word 0 and a type equal to the IconKind value (1 for icons, 2 for cursors), plus
// a nonzero count. The whole directory is range-checked up front, so every read in the loop stays
// in bounds. A count of 3 needs bytes 6 to 53.
std::vector<Entry> ReadDirectory(const ByteReader& in, IconKind kind)
{
    if (in.Size() < 6 || in.U16(0) != 0 || in.U16(2) != uint16_t(kind))
        throw FormatError(kind == IconKind::Icon ? "not a Windows icon file" : "not a Windows cursor file");
    unsigned count = in.U16(4);
    if (count == 0)
        throw FormatError("the file holds no image");
    if (!in.Has(6, uint64_t(count) * 16))
        throw FormatError("the image directory lies past the end of the file");
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        size_t e = 6 + size_t(i) * 16;
        Entry entry;
        entry.width = in.U8(e) ? in.U8(e) : 256;
        entry.height = in.U8(e + 1) ? in.U8(e + 1) : 256;
        int colours = in.U8(e + 2);
        // Cursors keep the hot spot where icons keep planes and bits.
        entry.bits = kind == IconKind::Icon ? in.U16(e + 6) : 0;
        // Cursors, and icons that store no bit count, get a depth from the colour count. 0 gives
        // 8, up to 2 gives 1, up to 16 gives 4, and any higher count gives 8.
        if (entry.bits == 0)
            entry.bits = colours == 0 ? 8 : colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
        entry.bytes = in.U32(e + 8);
        entry.offset = in.U32(e + 12);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

// Looks only at the bytes it is given. A check that needs more bytes than the head holds is
// skipped, so a 6-byte head can pass on the header alone. The first entry's data size sits at 14
// (6 + 8) and its offset at 18 (6 + 12).
bool LooksLikeIconDirectory(const uint8_t* head, size_t size, IconKind kind)
{
    if (!head || size < 6)
        return false;
    ByteReader in(head, size);
    if (in.U16(0) != 0 || in.U16(2) != uint16_t(kind))
        return false;
    unsigned count = in.U16(4);
    if (count == 0)
        return false;
    // The first entry, as far as the head reaches: a data size and data
    // that start after the directory.
    if (size >= 18 && in.U32(14) == 0)
        return false;
    // The data must start past the directory. With one entry, that means an offset of 22 or more.
    if (size >= 22 && in.U32(18) < 6 + 16 * uint64_t(count))
        return false;
    return true;
}

IconImage DecodeIconFile(const uint8_t* data, size_t size, IconKind kind, const DecodeLimits& limits)
{
    ByteReader in(data, size);
    std::vector<Entry> entries = ReadDirectory(in, kind);
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Cursors prefer the smallest distance |w - 32| + |h - 32|, so 48 x 48 and 16 x 16 tie at 32.
    // Icons prefer the larger area. Ties go to the higher bit depth, then to the lower index, so
    // the order is fully determined.
    auto better = [&](size_t a, size_t b) {
        const Entry& x = entries[a];
        const Entry& y = entries[b];
        if (kind == IconKind::Cursor) {
            int dx = std::abs(x.width - 32) + std::abs(x.height - 32);
            int dy = std::abs(y.width - 32) + std::abs(y.height - 32);
            if (dx != dy)
                return dx < dy;
        } else if (int64_t(x.width) * x.height != int64_t(y.width) * y.height) {
            return int64_t(x.width) * x.height > int64_t(y.width) * y.height;
        }
        if (x.bits != y.bits)
            return x.bits > y.bits;
        return a < b;
    };
    std::stable_sort(order.begin(), order.end(), better);

    std::string firstError;
    for (size_t i : order) {
        const Entry& e = entries[i];
        try {
            // Each entry is checked on its own, so a bad record only moves on to the next
            // candidate. 6 + 16 * count is the first byte after the directory.
            if (e.offset < 6 + 16 * entries.size() || !in.Has(e.offset, e.bytes) || e.bytes < 12)
                throw FormatError("the image data lies outside the file");
            const uint8_t* p = data + e.offset;
            if (e.bytes >= 8 && std::memcmp(p, kPngSignature, 8) == 0)
                return DecodePngEntry(p, e.bytes, limits);
            return DecodeDibEntry(p, e.bytes, limits);
        } catch (const FormatError& err) {
            if (firstError.empty())
                firstError = err.what();
        }
    }
    throw FormatError(firstError);
}

// The output image is made before the empty-icon check. Sampling is nearest neighbour. Stretching
// a 16-wide icon to 32 maps x = 0 and 1 to column 0, and x = 31 to column 15. The column table is
// built once and reused for every row.
ImagePtr RenderIcon(const IconImage& icon, int width, int height, uint8_t background)
{
    ImagePtr out = NewImage(width, height, 24, DecodeLimits{});
    if (icon.width <= 0 || icon.height <= 0)
        throw FormatError("empty icon");
    std::vector<int> cols(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        cols[size_t(x)] = int(int64_t(x) * icon.width / width);
    for (int y = 0; y < height; ++y) {
        int sy = int(int64_t(y) * icon.height / height);
        const uint8_t* src = icon.bgra.data() + size_t(sy) * size_t(icon.width) * 4;
        const uint8_t* scr = icon.screen.data() + size_t(sy) * size_t(icon.width);
        uint8_t* dst = qelImageRow(out.get(), y);
        for (int x = 0; x < width; ++x) {
            int sx = cols[size_t(x)];
            const uint8_t* c = src + size_t(sx) * 4;
            uint8_t* d = dst + size_t(x) * 3;
            if (icon.alpha) {
                unsigned a = c[3];
                for (int k = 0; k < 3; ++k)
                    d[k] = uint8_t((c[k] * a + background * (255 - a) + 127) / 255);
            } else {
                // Where the mask keeps the background, the colour is XORed with it. On background
                // 255, black becomes 255 and 0x10 becomes 0xEF. Elsewhere the colour is used as it
                // is.
                uint8_t keep = scr[sx] ? background : 0;
                for (int k = 0; k < 3; ++k)
                    d[k] = uint8_t(keep ^ c[k]);
            }
        }
    }
    return out;
}

} // namespace winformats
