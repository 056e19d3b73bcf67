/*
 * Keeps an image as a QelImage pixel block with its own colour table, plus a separately owned
 * QelPalette, and converts between bit depths by expanding rows to BGRA and packing them back,
 * with a nearest-colour search for paletted targets. pendingFormat_ carries the depth while no
 * block exists, so calling SetPixelFormat before SetSize, or SetSize after Clear, creates the
 * block at that depth. The destructor frees both handles; ReleaseHandle and ReleasePalette pass
 * them out, while AttachHandles and SetPalette take them in. Views and painting go through Qt,
 * wrapping the pixel buffer directly where Qt has a matching format.
 */
#include "Bitmap.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstring>
#include <unordered_map>

// pfCustom and any other value give 0, which SetSize turns into 24 bits and SetPixelFormat
// refuses.
int PixelFormatBits(TPixelFormat pf)
{
    switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
    }
}

// Counts without a matching format become pfCustom.
TPixelFormat PixelFormatFromBits(int bits)
{
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfCustom;
    }
}

namespace {

bool IsPaletted(int bits) { return bits <= 8; }

// Standard colour tables for paletted depths without a table of their own.
int StandardColors(int bits, QelRGBQuad* out)
{
    if (bits == 1) {
        out[0] = {0, 0, 0, 0};
        out[1] = {255, 255, 255, 0};
        return 2;
    }
    if (bits == 4) {
        static const uint8_t vga[16][3] = {
            {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
            {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},
            {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (int i = 0; i < 16; ++i)
            out[i] = {vga[i][2], vga[i][1], vga[i][0], 0};
        return 16;
    }
    // 8 bits: a 6x6x6 cube followed by 40 greys.
    int n = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                out[n++] = {uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0};
    for (int i = 0; i < 40; ++i) {
        // Forty greys spread over 0..255 with rounding: i = 0 gives 0, 1 gives 7, and 39 gives
        // 255.
        uint8_t v = uint8_t((i * 255 + 19) / 39);
        out[n++] = {v, v, v, 0};
    }
    return n;
}

// Nearest entry of a colour table, cached per colour.
class NearestColor {
public:
    // The colour list is not copied and must stay valid while the object is used.
    NearestColor(const QelRGBQuad* colors, int count) : colors_(colors), count_(count) {}
    uint8_t operator()(uint8_t b, uint8_t g, uint8_t r)
    {
        // Colours are packed into a 24-bit key so each distinct colour is searched only once.
        uint32_t key = uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16);
        auto it = cache_.find(key);
        if (it != cache_.end())
            return it->second;
        int best = 0;
        int bestDist = INT32_MAX;
        // Squared RGB distance; ties keep the lower index, an exact match ends the search, and an
        // empty list yields index 0.
        for (int i = 0; i < count_; ++i) {
            int db = int(colors_[i].blue) - b, dg = int(colors_[i].green) - g, dr = int(colors_[i].red) - r;
            int d = db * db + dg * dg + dr * dr;
            if (d < bestDist) {
                bestDist = d;
                best = i;
                if (d == 0)
                    break;
            }
        }
        cache_.emplace(key, uint8_t(best));
        return uint8_t(best);
    }

private:
    const QelRGBQuad* colors_;
    int count_;
    std::unordered_map<uint32_t, uint8_t> cache_;
};

// Packs a BGRA row into the given depth; paletted depths need nearest, the others ignore it, and
// an unlisted depth writes nothing.
void RowFromBGRA(const BGRA* src, int width, int bits, NearestColor* nearest, uint8_t* dst)
{
    switch (bits) {
    case 1:
        // 1-bit rows are cleared first and take only the low bit of each index, with the leftmost
        // pixel in the top bit.
        std::memset(dst, 0, size_t((width + 7) / 8));
        for (int x = 0; x < width; ++x)
            if ((*nearest)(src[x].b, src[x].g, src[x].r) & 1)
                dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
        break;
    case 4:
        // Two pixels per byte, the even pixel in the high nibble.
        std::memset(dst, 0, size_t((width + 1) / 2));
        for (int x = 0; x < width; ++x) {
            uint8_t i = (*nearest)(src[x].b, src[x].g, src[x].r) & 15;
            dst[x >> 1] |= (x & 1) ? i : uint8_t(i << 4);
        }
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            dst[x] = (*nearest)(src[x].b, src[x].g, src[x].r);
        break;
    case 15:
        for (int x = 0; x < width; ++x) {
            uint16_t v = uint16_t(((src[x].r >> 3) << 10) | ((src[x].g >> 3) << 5) | (src[x].b >> 3));
            dst[2 * x] = uint8_t(v);
            dst[2 * x + 1] = uint8_t(v >> 8);
        }
        break;
    case 16:
        for (int x = 0; x < width; ++x) {
            // 5-6-5 stored little-endian: pure red gives 0xF800, written as 0x00 then 0xF8.
            uint16_t v = uint16_t(((src[x].r >> 3) << 11) | ((src[x].g >> 2) << 5) | (src[x].b >> 3));
            dst[2 * x] = uint8_t(v);
            dst[2 * x + 1] = uint8_t(v >> 8);
        }
        break;
    case 24:
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[x].b;
            dst[3 * x + 1] = src[x].g;
            dst[3 * x + 2] = src[x].r;
        }
        break;
    case 32:
        // 32-bit rows copy all four bytes, the alpha byte included.
        std::memcpy(dst, src, size_t(width) * 4);
        break;
    }
}

// Widens by repeating the top bits below: Expand5 turns 31 into 255 and 16 into 132, and Expand6
// turns 63 into 255.
uint8_t Expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Expand6(unsigned v) { return uint8_t((v << 2) | (v >> 4)); }

} // namespace

// Unpacks a row into BGRA with alpha 255, except that 32-bit rows keep their fourth byte and an
// unknown depth gives all zeros.
void RowToBGRA(const uint8_t* src, int bits, const QelRGBQuad* colors, int colorCount, int width, BGRA* dst)
{
    auto fromIndex = [&](unsigned i) {
        // An index past colorCount gives opaque black instead of reading beyond the table.
        if (int(i) < colorCount)
            return BGRA{colors[i].blue, colors[i].green, colors[i].red, 255};
        return BGRA{0, 0, 0, 255};
    };
    switch (bits) {
    case 1:
        for (int x = 0; x < width; ++x)
            dst[x] = fromIndex((src[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            dst[x] = fromIndex((x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4));
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            dst[x] = fromIndex(src[x]);
        break;
    case 15:
        for (int x = 0; x < width; ++x) {
            unsigned v = unsigned(src[2 * x]) | (unsigned(src[2 * x + 1]) << 8);
            dst[x] = BGRA{Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), 255};
        }
        break;
    case 16:
        for (int x = 0; x < width; ++x) {
            unsigned v = unsigned(src[2 * x]) | (unsigned(src[2 * x + 1]) << 8);
            dst[x] = BGRA{Expand5(v & 31), Expand6((v >> 5) & 63), Expand5((v >> 11) & 31), 255};
        }
        break;
    case 24:
        for (int x = 0; x < width; ++x)
            dst[x] = BGRA{src[3 * x], src[3 * x + 1], src[3 * x + 2], 255};
        break;
    case 32:
        std::memcpy(dst, src, size_t(width) * 4);
        break;
    default:
        std::memset(dst, 0, size_t(width) * 4);
    }
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat pf)
{
    // The depth is stored first so SetSize creates the block at it.
    pendingFormat_ = pf;
    SetSize(width, height);
}

TBitmap::~TBitmap()
{
    qelImageFree(img_);
    qelPaletteFree(pal_);
}

TPixelFormat TBitmap::PixelFormat() const
{
    return img_ ? PixelFormatFromBits(img_->bitsPerPixel) : pendingFormat_;
}

bool TBitmap::SetSize(int width, int height)
{
    // Zero width or height drops the block but keeps its depth for later; negative sizes fail and
    // change nothing.
    if (width <= 0 || height <= 0) {
        if (width == 0 || height == 0) {
            if (img_)
                pendingFormat_ = PixelFormat();
            qelImageFree(img_);
            img_ = nullptr;
            return true;
        }
        return false;
    }
    if (img_ && img_->width == width && img_->height == height)
        return true;
    // The depth comes from the current block or pendingFormat_; a custom format falls back to 24
    // bits.
    int bits = PixelFormatBits(PixelFormat());
    if (bits == 0)
        bits = 24;
    QelImage* fresh = qelImageCreate(width, height, bits);
    if (!fresh)
        return false;
    // Resizing keeps the overlapping top-left part: the smaller row count, and per row only as
    // many bytes as the narrower stride holds.
    if (img_) {
        int rows = std::min(img_->height, height);
        int bytes = std::min(img_->stride, fresh->stride);
        for (int y = 0; y < rows; ++y)
            std::memcpy(qelImageRow(fresh, y), qelImageRow(img_, y), size_t(bytes));
        fresh->colorCount = img_->colorCount;
        std::memcpy(fresh->colors, img_->colors, sizeof(fresh->colors));
        qelImageFree(img_);
    } else if (IsPaletted(bits)) {
        // Only a first block at a paletted depth gets a standard colour table; a resized one keeps
        // its own.
        fresh->colorCount = StandardColors(bits, fresh->colors);
    }
    img_ = fresh;
    return true;
}

bool TBitmap::SetPixelFormat(TPixelFormat pf)
{
    int bits = PixelFormatBits(pf);
    if (bits == 0)
        return false;
    // Without a block, only the depth is remembered.
    if (!img_) {
        pendingFormat_ = pf;
        return true;
    }
    if (bits == img_->bitsPerPixel)
        return true;
    QelImage* fresh = qelImageCreate(img_->width, img_->height, bits);
    if (!fresh)
        return false;
    // A paletted target keeps the source table, cut to 1 << bits entries, if the source is
    // paletted with colours; otherwise it gets the standard table.
    if (IsPaletted(bits)) {
        int maxEntries = 1 << bits;
        if (IsPaletted(img_->bitsPerPixel) && img_->colorCount > 0) {
            fresh->colorCount = std::min(img_->colorCount, maxEntries);
            std::memcpy(fresh->colors, img_->colors, sizeof(QelRGBQuad) * size_t(fresh->colorCount));
        } else {
            fresh->colorCount = StandardColors(bits, fresh->colors);
        }
    }
    // Paletted to paletted with the same table keeps indices where they fit.
    bool keepIndices = IsPaletted(bits) && IsPaletted(img_->bitsPerPixel) && img_->colorCount <= fresh->colorCount;
    std::vector<BGRA> row(size_t(img_->width));
    NearestColor nearest(fresh->colors, fresh->colorCount);
    for (int y = 0; y < img_->height; ++y) {
        const uint8_t* src = qelImageRow(img_, y);
        uint8_t* dst = qelImageRow(fresh, y);
        // For example, 16 colours at 4 bits going to 8 bits keep every index, while a 256-colour
        // 8-bit image going to 4 bits has only 16 entries left, so its pixels are matched again by
        // colour.
        if (keepIndices) {
            for (int x = 0; x < img_->width; ++x) {
                unsigned i;
                switch (img_->bitsPerPixel) {
                case 1: i = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
                case 4: i = (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4); break;
                default: i = src[x];
                }
                switch (bits) {
                // Going to 1 bit keeps only the low bit of each index.
                case 1: if (i & 1) dst[x >> 3] |= uint8_t(0x80 >> (x & 7)); break;
                case 4: dst[x >> 1] |= (x & 1) ? uint8_t(i & 15) : uint8_t((i & 15) << 4); break;
                default: dst[x] = uint8_t(i);
                }
            }
            continue;
        }
        RowToBGRA(src, img_->bitsPerPixel, img_->colors, img_->colorCount, img_->width, row.data());
        RowFromBGRA(row.data(), img_->width, bits, &nearest, dst);
    }
    qelImageFree(img_);
    img_ = fresh;
    // The separate palette is dropped only for a non-paletted target.
    if (!IsPaletted(bits)) {
        qelPaletteFree(pal_);
        pal_ = nullptr;
    }
    return true;
}

void TBitmap::SetColors(const QelRGBQuad* colors, int count)
{
    if (!img_)
        return;
    // Counts are clamped to 0..256; colors is read only when the count is above 0.
    count = std::clamp(count, 0, 256);
    img_->colorCount = count;
    if (count > 0)
        std::memcpy(img_->colors, colors, sizeof(QelRGBQuad) * size_t(count));
}

void TBitmap::SetColor(int index, QelRGBQuad c)
{
    if (!img_ || index < 0 || index > 255)
        return;
    img_->colors[index] = c;
    // Setting index 5 on a two-entry table makes colorCount 6; entries 2 to 4 keep what they held.
    if (index >= img_->colorCount)
        img_->colorCount = index + 1;
}

void TBitmap::SetPalette(QelPalette* pal)
{
    // Passing the current palette again must not free it; otherwise the old one is freed and the
    // new one becomes owned.
    if (pal == pal_)
        return;
    qelPaletteFree(pal_);
    pal_ = pal;
}

void TBitmap::SyncPaletteFromColors()
{
    if (!img_ || img_->colorCount == 0) {
        SetPalette(nullptr);
        return;
    }
    QelPalette* pal = qelPaletteCreate(img_->colorCount);
    // If the allocation fails, the previous palette stays.
    if (!pal)
        return;
    std::memcpy(pal->entries, img_->colors, sizeof(QelRGBQuad) * size_t(img_->colorCount));
    SetPalette(pal);
}

QelImage* TBitmap::ReleaseHandle()
{
    QelImage* img = img_;
    // The caller now owns the block; its depth is kept so a later SetSize recreates the same
    // format, and the palette stays attached.
    if (img)
        pendingFormat_ = PixelFormatFromBits(img->bitsPerPixel);
    img_ = nullptr;
    return img;
}

QelPalette* TBitmap::ReleasePalette()
{
    QelPalette* pal = pal_;
    pal_ = nullptr;
    return pal;
}

void TBitmap::AttachHandles(QelImage* img, QelPalette* pal)
{
    // Both handles become owned; a replaced handle is freed, and passing null drops the current
    // one.
    if (img != img_) {
        qelImageFree(img_);
        img_ = img;
    }
    if (pal != pal_) {
        qelPaletteFree(pal_);
        pal_ = pal;
    }
    // A paletted block without a colour table takes the palette's entries.
    if (img_ && IsPaletted(img_->bitsPerPixel) && img_->colorCount == 0 && pal_ && pal_->count > 0) {
        img_->colorCount = std::min(pal_->count, 256);
        std::memcpy(img_->colors, pal_->entries, sizeof(QelRGBQuad) * size_t(img_->colorCount));
    }
}

void TBitmap::Assign(const TBitmap& source)
{
    if (&source == this)
        return;
    // Copies are built before anything is freed, so a failed image allocation throws with this
    // bitmap unchanged; a failed palette allocation leaves no palette.
    QelImage* img = nullptr;
    if (source.img_) {
        img = qelImageCreate(source.img_->width, source.img_->height, source.img_->bitsPerPixel);
        if (!img)
            throw std::bad_alloc();
        std::memcpy(img->pixels, source.img_->pixels, size_t(img->stride) * size_t(img->height));
        img->colorCount = source.img_->colorCount;
        std::memcpy(img->colors, source.img_->colors, sizeof(img->colors));
    }
    QelPalette* pal = nullptr;
    if (source.pal_) {
        pal = qelPaletteCreate(source.pal_->count);
        if (pal)
            std::memcpy(pal->entries, source.pal_->entries, sizeof(pal->entries));
    }
    qelImageFree(img_);
    qelPaletteFree(pal_);
    img_ = img;
    pal_ = pal;
    pendingFormat_ = source.pendingFormat_;
    transparent_ = source.transparent_;
    transparentMode_ = source.transparentMode_;
    transparentColor_ = source.transparentColor_;
}

void TBitmap::Clear()
{
    // Clearing keeps the depth and resets transparency to automatic.
    if (img_)
        pendingFormat_ = PixelFormatFromBits(img_->bitsPerPixel);
    qelImageFree(img_);
    qelPaletteFree(pal_);
    img_ = nullptr;
    pal_ = nullptr;
    transparent_ = false;
    transparentMode_ = tmAuto;
    transparentColor_ = clDefault;
}

TColor TBitmap::TransparentColor() const
{
    // A fixed colour wins; otherwise the bottom-left pixel is used, and an empty bitmap gives
    // clDefault.
    if (transparentMode_ == tmFixed && transparentColor_ != clDefault)
        return transparentColor_;
    if (!img_)
        return clDefault;
    return Pixel(0, img_->height - 1);
}

void TBitmap::SetTransparentColor(TColor c)
{
    transparentColor_ = c;
    // clDefault switches back to automatic mode; any other colour fixes it.
    transparentMode_ = c == clDefault ? tmAuto : tmFixed;
}

std::unique_ptr<TBitmap> TBitmap::CreateMask(TColor color) const
{
    auto mask = std::make_unique<TBitmap>();
    if (!img_)
        return mask;
    // On the new, empty mask this only records 1 bit, so SetSize creates it with the standard
    // black and white table, and matching pixels show white.
    mask->SetPixelFormat(pf1bit);
    if (!mask->SetSize(img_->width, img_->height))
        return mask;
    std::vector<BGRA> row(size_t(img_->width));
    for (int y = 0; y < img_->height; ++y) {
        RowToBGRA(qelImageRow(img_, y), img_->bitsPerPixel, img_->colors, img_->colorCount, img_->width, row.data());
        uint8_t* dst = mask->ScanLine(y);
        for (int x = 0; x < img_->width; ++x)
            if (MakeColor(row[size_t(x)].r, row[size_t(x)].g, row[size_t(x)].b) == (color & 0xFFFFFF))
                dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    return mask;
}

TColor TBitmap::Pixel(int x, int y) const
{
    // Out-of-range coordinates and an empty bitmap give clDefault.
    if (!img_ || x < 0 || y < 0 || x >= img_->width || y >= img_->height)
        return clDefault;
    const uint8_t* row = qelImageRow(img_, y);
    BGRA px[1];
    int bits = img_->bitsPerPixel;
    // Convert just one pixel: shift the row pointer to the pixel's byte.
    switch (bits) {
    case 1: {
        // 1- and 4-bit pixels share bytes, so their index is extracted here instead of shifting
        // the row pointer.
        unsigned i = (row[x >> 3] >> (7 - (x & 7))) & 1;
        px[0] = int(i) < img_->colorCount ? BGRA{img_->colors[i].blue, img_->colors[i].green, img_->colors[i].red, 255} : BGRA{0, 0, 0, 255};
        break;
    }
    case 4: {
        unsigned i = (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
        px[0] = int(i) < img_->colorCount ? BGRA{img_->colors[i].blue, img_->colors[i].green, img_->colors[i].red, 255} : BGRA{0, 0, 0, 255};
        break;
    }
    case 8: RowToBGRA(row + x, 8, img_->colors, img_->colorCount, 1, px); break;
    case 15: case 16: RowToBGRA(row + 2 * x, bits, nullptr, 0, 1, px); break;
    case 24: RowToBGRA(row + 3 * x, 24, nullptr, 0, 1, px); break;
    // Any other depth is read as 32 bits per pixel.
    default: RowToBGRA(row + 4 * x, 32, nullptr, 0, 1, px); break;
    }
    return MakeColor(px[0].r, px[0].g, px[0].b);
}

void TBitmap::SetPixel(int x, int y, TColor c)
{
    if (!img_ || x < 0 || y < 0 || x >= img_->width || y >= img_->height)
        return;
    uint8_t* row = qelImageRow(img_, y);
    uint8_t r = ColorRed(c), g = ColorGreen(c), b = ColorBlue(c);
    switch (img_->bitsPerPixel) {
    case 1: case 4: case 8: {
        // Paletted depths take the nearest table entry; the lookup cache lives only for this call.
        NearestColor nearest(img_->colors, img_->colorCount);
        uint8_t i = nearest(b, g, r);
        if (img_->bitsPerPixel == 1) {
            // The other pixels sharing the byte are masked in and kept.
            if (i & 1)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            else
                row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        } else if (img_->bitsPerPixel == 4) {
            if (x & 1)
                row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (i & 15));
            else
                row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((i & 15) << 4));
        } else {
            row[x] = i;
        }
        break;
    }
    case 15: case 16: {
        BGRA px{b, g, r, 255};
        RowFromBGRA(&px, 1, img_->bitsPerPixel, nullptr, row + 2 * x);
        break;
    }
    case 24:
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        break;
    default:
        row[4 * x] = b;
        row[4 * x + 1] = g;
        row[4 * x + 2] = r;
        // Other depths are written as 32 bits, with the fourth byte set to 255.
        row[4 * x + 3] = 255;
    }
}

namespace {
QVector<QRgb> ColorTable(const QelImage* img)
{
    // Without colours the table holds 2^bits black entries, with bits capped at 8, so a 1-bit
    // image gets two.
    QVector<QRgb> table(img->colorCount > 0 ? img->colorCount : (1 << std::min(img->bitsPerPixel, 8)), qRgb(0, 0, 0));
    for (int i = 0; i < img->colorCount; ++i)
        table[i] = qRgb(img->colors[i].red, img->colors[i].green, img->colors[i].blue);
    return table;
}
} // namespace

QImage TBitmap::View() const
{
    if (!img_)
        return QImage();
    // The QImage wraps img_->pixels without copying, so it stays valid only while this block lives
    // unchanged; 4-bit and unknown depths fall back to the copy from ToQImage.
    const uchar* bits = img_->pixels;
    int w = img_->width, h = img_->height;
    qsizetype bpl = img_->stride;
    switch (img_->bitsPerPixel) {
    case 1: {
        QImage v(bits, w, h, bpl, QImage::Format_Mono);
        v.setColorTable(ColorTable(img_));
        return v;
    }
    case 8: {
        QImage v(bits, w, h, bpl, QImage::Format_Indexed8);
        v.setColorTable(ColorTable(img_));
        return v;
    }
    case 15: return QImage(bits, w, h, bpl, QImage::Format_RGB555);
    case 16: return QImage(bits, w, h, bpl, QImage::Format_RGB16);
    case 24: return QImage(bits, w, h, bpl, QImage::Format_BGR888);
    case 32: return QImage(bits, w, h, bpl, QImage::Format_RGB32);
    default: return ToQImage();
    }
}

void TBitmap::Draw(QPainter& painter, const QRectF& target, const QRect& source) const
{
    if (!img_)
        return;
    // The source rectangle is clipped to the image, and nothing is drawn if nothing remains.
    QRect src = source.intersected(QRect(0, 0, img_->width, img_->height));
    if (src.isEmpty())
        return;
    if (img_->bitsPerPixel != 4) {
        painter.drawImage(target, View(), QRectF(src));
        return;
    }
    // Qt has no 4-bit format: expand only the rows and columns drawn.
    QImage part(src.width(), src.height(), QImage::Format_Indexed8);
    part.setColorTable(ColorTable(img_));
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* row = qelImageRow(img_, src.top() + y);
        uchar* dst = part.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            int sx = src.left() + x;
            dst[x] = (sx & 1) ? (row[sx >> 1] & 15) : (row[sx >> 1] >> 4);
        }
    }
    // The part is drawn from its own origin, since it holds only the clipped rectangle.
    painter.drawImage(target, part, QRectF(0, 0, src.width(), src.height()));
}

QImage TBitmap::ToQImage() const
{
    if (!img_)
        return QImage();
    // 32-bit blocks keep their fourth byte as alpha; every other depth becomes opaque RGB32.
    QImage out(img_->width, img_->height, img_->bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < img_->height; ++y)
        RowToBGRA(qelImageRow(img_, y), img_->bitsPerPixel, img_->colors, img_->colorCount, img_->width,
                  reinterpret_cast<BGRA*>(out.scanLine(y)));
    // RowToBGRA already sets alpha 255 for known depths; this pass also makes an unknown depth's
    // zeroed rows opaque.
    if (img_->bitsPerPixel != 32)
        for (int y = 0; y < img_->height; ++y) {
            auto* px = reinterpret_cast<BGRA*>(out.scanLine(y));
            for (int x = 0; x < img_->width; ++x)
                px[x].a = 255;
        }
    return out;
}

bool TBitmap::FromQImage(const QImage& image)
{
    // A null image clears the bitmap and counts as success.
    if (image.isNull()) {
        Clear();
        return true;
    }
    bool alpha = image.hasAlphaChannel();
    // Images with alpha become 32-bit blocks and all others 24-bit, where RowFromBGRA drops the
    // fourth byte.
    QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QelImage* img = qelImageCreate(src.width(), src.height(), alpha ? 32 : 24);
    if (!img)
        return false;
    for (int y = 0; y < src.height(); ++y)
        RowFromBGRA(reinterpret_cast<const BGRA*>(src.constScanLine(y)), src.width(), img->bitsPerPixel, nullptr,
                    qelImageRow(img, y));
    // AttachHandles frees the old block and, given null, the old palette as well.
    AttachHandles(img, nullptr);
    SetPalette(nullptr);
    return true;
}
