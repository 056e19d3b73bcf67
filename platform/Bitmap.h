// TBitmap: the program's bitmap. It owns one image block and one palette
// (the records of qel_contract.h), so pixels can be lent to codecs and
// filters across library boundaries and taken back without a copy.
//
// Pixel formats are those of the image block: 1, 4, 8 bits with a colour
// table, 15 (5-5-5) and 16 (5-6-5) bits, 24 bits (blue, green, red) and
// 32 bits (blue, green, red, alpha). Rows run top-down.
#pragma once

#include "qel_contract.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class QImage;
class QPainter;
class QRect;
class QRectF;

// A colour as 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;

constexpr TColor MakeColor(uint8_t r, uint8_t g, uint8_t b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t ColorRed(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t ColorGreen(TColor c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t ColorBlue(TColor c) { return uint8_t((c >> 16) & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
// "No colour": the transparent colour is taken from the bottom-left pixel.
constexpr TColor clDefault = 0x20000000;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits of a pixel format (0 for device and custom), and back.
int PixelFormatBits(TPixelFormat pf);
TPixelFormat PixelFormatFromBits(int bits);

enum TTransparentMode { tmAuto, tmFixed };

class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat pf);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return img_ ? img_->width : 0; }
    int Height() const { return img_ ? img_->height : 0; }
    bool Empty() const { return img_ == nullptr; }
    TPixelFormat PixelFormat() const;
    int BitsPerPixel() const { return img_ ? img_->bitsPerPixel : 0; }
    int Stride() const { return img_ ? img_->stride : 0; }

    // Changes the depth, converting the pixels. Going down to a paletted
    // depth maps every pixel to the nearest entry of the colour table (a
    // standard table when there is none). An empty bitmap only remembers
    // the format for its next SetSize. False when memory is short.
    bool SetPixelFormat(TPixelFormat pf);

    // Resizes, keeping the top-left part of the pixels and the colour table.
    // A zero side empties the bitmap. False when the size is invalid or
    // memory is short (the bitmap is then unchanged).
    bool SetSize(int width, int height);

    // A row of pixels; throws std::out_of_range for a row outside the image
    // (also on an empty bitmap) rather than handing out a wild pointer.
    uint8_t* ScanLine(int row) { return qelImageRow(RowImage(row), row); }
    const uint8_t* ScanLine(int row) const { return qelImageRow(RowImage(row), row); }

    // The colour table of the block (paletted depths only).
    int ColorCount() const { return img_ ? img_->colorCount : 0; }
    const QelRGBQuad* Colors() const { return img_ ? img_->colors : nullptr; }
    void SetColors(const QelRGBQuad* colors, int count);
    void SetColor(int index, QelRGBQuad c);

    // The palette object (the stand-in for a palette handle); may be null.
    // SetPalette takes ownership; it does not change the colour table.
    const QelPalette* Palette() const { return pal_; }
    void SetPalette(QelPalette* pal);
    // Makes the palette object a copy of the colour table.
    void SyncPaletteFromColors();

    // The image block, and lending it out: after ReleaseHandle the bitmap is
    // empty and the caller owns the block. AttachHandles takes ownership of
    // a block and palette (either may be null) and frees the old ones unless
    // they are the same objects.
    QelImage* Handle() const { return img_; }
    QelImage* ReleaseHandle();
    QelPalette* ReleasePalette();
    void AttachHandles(QelImage* img, QelPalette* pal);

    void Assign(const TBitmap& source); // deep copy, transparency included
    void Clear();                       // empty, palette and transparency reset

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on) { transparent_ = on; }
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode m) { transparentMode_ = m; }
    // tmAuto answers the bottom-left pixel's colour; tmFixed the colour set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor c); // also switches to tmFixed

    // A 1-bit mask of the bitmap's size: 1 where a pixel has the colour.
    std::unique_ptr<TBitmap> CreateMask(TColor color) const;

    // Reading and writing single pixels (slow; tests and small tools).
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor c);

    // A QImage over the same memory for depths Qt can show directly (1, 8,
    // 15, 16, 24, 32 bits); it stays valid while the block lives. For 4-bit
    // bitmaps it answers a converted copy.
    QImage View() const;
    // Draws the source rectangle of the bitmap into the target rectangle,
    // converting only that part when the depth needs it.
    void Draw(QPainter& painter, const QRectF& target, const QRect& source) const;
    // A detached copy as a 32-bit QImage, and back (any QImage format).
    QImage ToQImage() const;
    bool FromQImage(const QImage& image);

    bool Modified = false;

private:
    QelImage* RowImage(int row) const
    {
        if (!img_ || row < 0 || row >= img_->height)
            throw std::out_of_range("Scan line index out of range");
        return img_;
    }

    QelImage* img_ = nullptr;
    QelPalette* pal_ = nullptr;
    TPixelFormat pendingFormat_ = pf24bit;
    bool transparent_ = false;
    TTransparentMode transparentMode_ = tmAuto;
    TColor transparentColor_ = clDefault;
};

// One pixel of any depth as blue, green, red, alpha.
struct BGRA {
    uint8_t b, g, r, a;
};

// Row converters shared by codecs, filters and display: a row of `width`
// pixels of the source depth into 32-bit BGRA (alpha 255 unless the source
// is 32-bit), using the colour table for paletted depths.
void RowToBGRA(const uint8_t* src, int bitsPerPixel, const QelRGBQuad* colors, int colorCount,
               int width, BGRA* dst);
