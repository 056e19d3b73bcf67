/*
 * Edits the show's 24-bit bitmaps in place. Each step function moves the shown bitmap one
 * increment towards the target and answers whether another step follows. The fitting functions
 * scale and frame a picture through CentreOnCanvas, which gives every target the canvas size that
 * the steps require.
 */
#include "ImageTransition.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "TavixSysUtils.h"
#include "processing/ResizeOperations.h"

#include <algorithm>
#include <cstring>

namespace {

// On any mismatch every step answers 0 without touching either bitmap, so the transition ends
// after one tick.
bool SameFrames(const TBitmap& a, const TBitmap& b)
{
    return !a.Empty() && !b.Empty() && a.BitsPerPixel() == 24 && b.BitsPerPixel() == 24 && a.Width() == b.Width()
           && a.Height() == b.Height();
}

// A 24-bit canvas in the fill colour with `picture` drawn centred on it;
// the parts that fall outside are cut.
void CentreOnCanvas(TBitmap& bitmap, int width, int height, uint32_t fillColor)
{
    TBitmap picture;
    picture.Assign(bitmap);
    picture.SetPixelFormat(pf24bit);
    TBitmap canvas(width, height, pf24bit);
    // Bits 16–23, 8–15 and 0–7 of 0x00BBGGRR are blue, green and red, which is the byte order of
    // these pixels.
    const uint8_t fill[3] = {uint8_t(fillColor >> 16), uint8_t(fillColor >> 8), uint8_t(fillColor)};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = canvas.ScanLine(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(row + 3 * x, fill, 3);
    }
    const int w = picture.Width(), h = picture.Height();
    // A larger picture gives a negative offset: a picture 1000 wide on an 800 canvas gives left =
    // -100, so source columns 100 to 899 are copied.
    const int left = (width - w) / 2, top = (height - h) / 2; // truncated towards zero
    const int x0 = std::max(0, left), x1 = std::min(width, left + w);
    for (int y = std::max(0, top); y < std::min(height, top + h) && x1 > x0; ++y)
        std::memcpy(canvas.ScanLine(y) + 3 * x0, picture.ScanLine(y - top) + 3 * (x0 - left), size_t(3 * (x1 - x0)));
    bitmap.Assign(canvas);
}

} // namespace

int SmoothStep(const TBitmap& target, TBitmap& shown, int step)
{
    if (!SameFrames(target, shown))
        return 0;
    // Set while any byte still differed, so the call that lands the last bytes still answers 1 and
    // only the next call answers 0.
    int answer = 0;
    const int bytes = 3 * shown.Width();
    for (int y = 0; y < shown.Height(); ++y) {
        const uint8_t* t = target.ScanLine(y);
        uint8_t* s = shown.ScanLine(y);
        for (int i = 0; i < bytes; ++i) {
            const int sv = s[i], tv = t[i];
            if (sv == tv)
                continue;
            answer = 1;
            // With step 5, a byte of 10 heading for 30 becomes 15, while 28 heading for 30 snaps
            // to 30.
            if (sv < tv - step)
                s[i] = uint8_t(sv + step);
            else if (sv > tv + step)
                s[i] = uint8_t(sv - step);
            else
                s[i] = uint8_t(tv);
        }
    }
    return answer;
}

int SlideDownStep(const TBitmap& target, TBitmap& shown, int pos, int step)
{
    if (!SameFrames(target, shown))
        return 0;
    const int h = shown.Height();
    const size_t rowBytes = size_t(3) * size_t(shown.Width());
    // Past the end, the whole target is copied so the last frame is exact, and answering 0 ends
    // the transition.
    if (pos >= h) {
        for (int r = 0; r < h; ++r)
            std::memcpy(shown.ScanLine(r), target.ScanLine(r), rowBytes);
        return 0;
    }
    pos = std::max(pos, 0);
    const int shift = std::min(pos, step);
    // Runs bottom-up, so each row is read before the shift overwrites it.
    for (int r = h - 1; r >= pos; --r)
        if (r - shift >= 0 && shift > 0)
            std::memcpy(shown.ScanLine(r), shown.ScanLine(r - shift), rowBytes);
    // With pos 5, rows 0–5 take the target's last six rows, so the target's bottom edge enters
    // first.
    for (int i = 0; i <= pos; ++i)
        std::memcpy(shown.ScanLine(i), target.ScanLine(h - 1 - pos + i), rowBytes);
    return 1;
}

int SlideLeftStep(const TBitmap& target, TBitmap& shown, int pos, int step)
{
    if (!SameFrames(target, shown))
        return 0;
    const int w = shown.Width();
    if (pos >= w) {
        for (int r = 0; r < shown.Height(); ++r)
            std::memcpy(shown.ScanLine(r), target.ScanLine(r), size_t(3) * size_t(w));
        return 0;
    }
    pos = std::max(pos, 0);
    const int shift = std::min(pos, step);
    for (int r = 0; r < shown.Height(); ++r) {
        uint8_t* s = shown.ScanLine(r);
        const uint8_t* t = target.ScanLine(r);
        // Ascending columns: each reads a column to its right not yet moved.
        if (shift > 0)
            std::memmove(s, s + 3 * shift, size_t(3) * size_t(w - pos));
        // The target's first pos+1 columns fill the right end, so its left edge enters first.
        std::memcpy(s + 3 * (w - 1 - pos), t, size_t(3) * size_t(pos + 1));
    }
    return 1;
}

void FitIntoCanvas(TBitmap& bitmap, int width, int height, uint32_t fillColor)
{
    if (bitmap.Empty() || width <= 0 || height <= 0)
        return;
    if (bitmap.Width() == width && bitmap.Height() == height)
        return;
    const double r = bitmap.Height() == 0 ? 1.0 : double(bitmap.Width()) / double(bitmap.Height());
    ResizeParams params;
    InitResizeParams(0, 0, params);
    params.useRatio = 0;
    params.ratio = 1.0f;
    // A 3:4 picture (r = 0.75) takes the canvas height and a 16:9 one (about 1.78) the canvas
    // width; centring then pads or cuts it to exactly width x height.
    if (r < 1.3333) {
        params.width = -1;
        params.height = height;
    } else {
        params.width = width;
        params.height = -1;
    }
    RunFilterWithPointer(ResizeImageFitProc, bitmap, &params);
    CentreOnCanvas(bitmap, width, height, fillColor);
}

void LetterboxTo4x3(TBitmap& bitmap, uint32_t fillColor, int& width, int& height)
{
    width = bitmap.Width();
    height = bitmap.Height();
    if (bitmap.Empty())
        return;
    const double r = height == 0 ? 1.0 : double(width) / double(height);
    // 1920x1080 gives height round(1920 / 1.3333) = 1440, with bars of 180 rows; an exact 800x600
    // has r just above 1.3333 and keeps height 600.
    if (r > 1.3333)
        height = RoundToInt32(double(width) / 1.3333);
    else if (r < 1.3333)
        width = RoundToInt32(double(height) * 1.3333);
    CentreOnCanvas(bitmap, width, height, fillColor);
}
