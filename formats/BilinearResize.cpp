/*
 * Resizes a bitmap by fixed-point bilinear interpolation into a 24-bit picture, and fits a box to
 * a bitmap's proportions. BilinearSource picks the rows to read: the bitmap itself when it is
 * 24-bit or an 8-bit grey ramp, else a 24-bit copy made once. Interpolate reads only those rows
 * and asks the FilterRecord for progress and stop once per target row. ResizeBilinear swaps the
 * result into the bitmap only after every row is done, while ResizeBilinearInto writes straight
 * into a destination it has cleared first.
 */
#include "BilinearResize.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "TavixSysUtils.h"

#include <algorithm>
#include <memory>
#include <vector>

// Only the exact identity table qualifies: each of the 256 entries i must be (i, i, i), so the
// pixel bytes can be read directly as grey values; a table of fewer than 256 colours is converted
// instead.
bool IsGreyRamp(const TBitmap& b)
{
    if (b.BitsPerPixel() != 8 || b.ColorCount() < 256 || !b.Colors())
        return false;
    const QelRGBQuad* c = b.Colors();
    for (int i = 0; i < 256; ++i)
        if (c[i].red != i || c[i].green != i || c[i].blue != i)
            return false;
    return true;
}

namespace {

// The source rows as the interpolation reads them: an 8-bit grey picture as
// it is, a 24-bit one as it is, anything else converted to 24 bits once.
struct BilinearSource {
    const TBitmap* bitmap = nullptr;
    std::unique_ptr<TBitmap> converted;
    int channels = 3;

    // False only when the 24-bit copy cannot be made; when the source is used directly, bitmap
    // points at it, so the source must outlive this object.
    bool Init(const TBitmap& source)
    {
        if (source.BitsPerPixel() == 24) {
            bitmap = &source;
            channels = 3;
            return true;
        }
        if (IsGreyRamp(source)) {
            bitmap = &source;
            channels = 1;
            return true;
        }
        converted = std::make_unique<TBitmap>(source.Width(), source.Height(), pf24bit);
        if (converted->Empty())
            return false;
        // Each row is widened to BGRA through the palette, then packed as B, G, R bytes, the byte
        // order the interpolation and the 24-bit target rows use.
        std::vector<BGRA> row(size_t(source.Width()));
        for (int y = 0; y < source.Height(); ++y) {
            RowToBGRA(source.ScanLine(y), source.BitsPerPixel(), source.Colors(), source.ColorCount(),
                      source.Width(), row.data());
            uint8_t* d = converted->ScanLine(y);
            for (int x = 0; x < source.Width(); ++x) {
                d[x * 3] = row[size_t(x)].b;
                d[x * 3 + 1] = row[size_t(x)].g;
                d[x * 3 + 2] = row[size_t(x)].r;
            }
        }
        bitmap = converted.get();
        channels = 3;
        return true;
    }
};

// Fills target rows of a 24-bit bitmap by fixed-point bilinear interpolation
// with 15 fraction bits; false when stopped.
bool Interpolate(const BilinearSource& src, TBitmap& target, const FilterRecord* record)
{
    const TBitmap& s = *src.bitmap;
    const int64_t W = s.Width(), H = s.Height();
    const int w = target.Width(), h = target.Height();
    // Step per target pixel in 1/32768 source pixels, spread over W - 1 so the last column's right
    // neighbour stays inside the row. Example: W = 100 and w = 50 give 99 * 32768 / 50 = 64880; x
    // = 49 lands at 3179120, which is column 97 plus 624/32768, with right neighbour 98.
    const int64_t xs = ((W - 1) * 32768) / w;
    const int64_t ys = ((H - 1) * 32768) / h;
    const int ch = src.channels;

    // Column positions and weights are the same for every row.
    std::vector<int32_t> col0(static_cast<size_t>(w)), col1(static_cast<size_t>(w)), fxs(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        const int64_t sx = int64_t(x) * xs;
        col0[size_t(x)] = int32_t(sx >> 15);
        // A one-pixel-wide source has step 0 and no right neighbour, so both taps read column 0.
        col1[size_t(x)] = W == 1 ? col0[size_t(x)] : col0[size_t(x)] + 1;
        fxs[size_t(x)] = int32_t(sx & 32767);
    }
    for (int y = 0; y < h; ++y) {
        if (record && record->progress)
            record->progress(y, h, "Resize");
        if (record && record->cancel && record->cancel() != 0)
            return false;
        const int64_t sy = int64_t(y) * ys;
        const int row0 = int(sy >> 15);
        const int row1 = H == 1 ? row0 : row0 + 1;
        const int64_t fy = sy & 32767;
        const int64_t wy = 32768 - fy;
        const uint8_t* top = s.ScanLine(row0);
        const uint8_t* bottom = s.ScanLine(row1);
        uint8_t* d = target.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int64_t fx = fxs[size_t(x)];
            // f and g approximate fx(1 - fy) and fx * fy, while wtl and wbl take the remainders,
            // so the four weights always add to exactly 32768 and the shifted sum stays within
            // 0..255.
            const int64_t f = (fx * wy) >> 15;
            const int64_t g = (fx * fy) >> 15;
            const int64_t wtl = wy - f, wbl = fy - g;
            const uint8_t* tl = top + size_t(col0[size_t(x)]) * size_t(ch);
            const uint8_t* tr = top + size_t(col1[size_t(x)]) * size_t(ch);
            const uint8_t* bl = bottom + size_t(col0[size_t(x)]) * size_t(ch);
            const uint8_t* br = bottom + size_t(col1[size_t(x)]) * size_t(ch);
            // A grey source has one byte per pixel, and its value is repeated into all three
            // target bytes.
            if (ch == 1) {
                const uint8_t v = uint8_t((tl[0] * wtl + tr[0] * f + bl[0] * wbl + br[0] * g) >> 15);
                d[0] = d[1] = d[2] = v;
            } else {
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t((tl[c] * wtl + tr[c] * f + bl[c] * wbl + br[c] * g) >> 15);
            }
            d += 3;
        }
    }
    return true;
}

} // namespace

void ResizeBilinear(TBitmap* bitmap, int32_t width, int32_t height, FilterRecord* record)
{
    if (!bitmap || bitmap->Empty() || width <= 0 || height <= 0)
        return;
    BilinearSource src;
    if (!src.Init(*bitmap))
        return;
    TBitmap target(width, height, pf24bit);
    if (target.Empty())
        return;
    // The bitmap takes the new picture only when every row is done.
    if (!Interpolate(src, target, record))
        return;
    // Drops the converted copy, and the pointer into bitmap, before the bitmap's picture is
    // replaced.
    src = BilinearSource();
    // The Transparent setting is read before the handle swap and set again after it.
    const bool transparent = bitmap->Transparent();
    bitmap->AttachHandles(target.ReleaseHandle(), nullptr);
    bitmap->SetTransparent(transparent);
}

void ResizeBilinearInto(const TBitmap* graphic, TBitmap* destination, int32_t width, int32_t height,
                        FilterRecord* record)
{
    if (!destination)
        return;
    // The destination is cleared and made 24-bit before any check, so bad sizes or an empty source
    // leave it empty; a stop leaves filled only the rows done so far.
    destination->Clear();
    destination->SetPixelFormat(pf24bit);
    if (width <= 0 || height <= 0 || !destination->SetSize(width, height))
        return;
    if (!graphic || graphic->Empty())
        return;
    BilinearSource src;
    if (!src.Init(*graphic))
        return;
    Interpolate(src, *destination, record);
}

void FitSizeKeepAspect(const TBitmap* bitmap, int32_t& width, int32_t& height)
{
    if (!bitmap || bitmap->Empty())
        return;
    const double W = bitmap->Width(), H = bitmap->Height();
    // Compares the box's width/height ratio with the image's. Height follows from width when the
    // box is at least square and no wider than the image, or narrower than square and wider than
    // the image; otherwise width follows from height. Example: a 300 x 100 image in a 200 x 100
    // box gives box 2 and image 3, so height becomes round(100 * 200 / 300) = 67.
    const double box = double(width) / double(height);
    const double image = W / H;
    constexpr double threshold = 1.0;
    if ((box >= threshold) == (box <= image))
        height = RoundToInt32(H * width / W);
    else
        width = RoundToInt32(W * height / H);
}
