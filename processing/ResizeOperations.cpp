/*
 * Resizes images for the resize filters: a standalone 24-bit nearest-neighbour resize, and filter
 * procedures that take a ResizeParams block and choose nearest, smoothed nearest, bilinear or
 * B-spline scaling by its method byte. ResizeFilterProc reads the record's entries into a
 * ResizeParams and passes it to ResizeImageFitProc or ResizeImageProc through a one-entry pointer
 * list. The fit procedure may first derive width or height from the image's aspect;
 * ResizeImageProc wraps the record's pixel block in a TBitmap, resizes it and hands the resulting
 * block back to the record.
 */
#include "ResizeOperations.h"

#include "Bitmap.h"
#include "resample.h"
#include "QELFilterUtils.h"
#include "TavixSysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

void InitResizeParams(int32_t width, int32_t height, ResizeParams& params)
{
    params.width = width;
    params.height = height;
    params.useRatio = 0;
    params.ratio = 0.0f;
    params.method = rmBilinear;
}

// Returns 0 both after a resize and when the bitmap is missing, empty or not 24-bit; 1 for missing
// params, a non-positive size or an unchanged size.
int32_t ResizeNearest(TBitmap* bitmap, const ResizeParams* params)
{
    if (!bitmap || bitmap->Empty() || bitmap->BitsPerPixel() != 24)
        return 0;
    if (!params)
        return 1;
    const int w = params->width, h = params->height;
    const int W = bitmap->Width(), H = bitmap->Height();
    if (w <= 0 || h <= 0 || (w == W && h == H))
        return 1;
    TBitmap target(w, h, pf24bit);
    if (target.Empty())
        return 1;
    std::vector<int32_t> cols(static_cast<size_t>(w));
    // Source column per target column, W / w * c rounded and clamped: W = 4, w = 2 maps columns 0
    // and 1 to 0 and 2; the clamp keeps rounding inside the row.
    for (int c = 0; c < w; ++c)
        cols[size_t(c)] = std::clamp(RoundToInt32(double(W) / w * c), 0, W - 1);
    for (int r = 0; r < h; ++r) {
        const int sr = std::clamp(RoundToInt32(double(H) / h * r), 0, H - 1);
        const uint8_t* s = bitmap->ScanLine(sr);
        uint8_t* d = target.ScanLine(r);
        for (int c = 0; c < w; ++c) {
            const uint8_t* p = s + size_t(cols[size_t(c)]) * 3;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            d += 3;
        }
    }
    // The bitmap takes over the target's pixel block and palette, leaving target empty when it
    // goes out of scope.
    bitmap->AttachHandles(target.ReleaseHandle(), target.ReleasePalette());
    return 0;
}

// ---------------------------------------------------------------------------
// The resize filter functions

namespace {

// The first entry's pointer value is read as the ResizeParams block; null when the record, list or
// entry is missing.
ResizeParams* PointerParam(const FilterRecord* record)
{
    if (!record || !record->params || record->params->count < 1 || !record->params->entries)
        return nullptr;
    return static_cast<ResizeParams*>(record->params->entries[0].value.p);
}

// Reports progress before each row; any non-zero answer from the cancel callback stops the resize.
bool Stopped(const FilterRecord* record, int row, int total)
{
    if (record->progress)
        record->progress(row, total, "Resize");
    return record->cancel && record->cancel() != 0;
}

// Method 0 and 1: 8-bit pictures stay 8-bit, any other becomes 24-bit.
bool NormaliseNearest(TBitmap& b)
{
    if (b.BitsPerPixel() == 8 || b.BitsPerPixel() == 24)
        return true;
    return b.SetPixelFormat(pf24bit);
}

// dst must share src's pixel format; bpp is bytes per pixel, 1 or 3 after normalising. Smooth mode
// averages, byte by byte, the up to 3 by 3 source pixels around the mapped one, clipped at the
// edges: at corner (0, 0) only four count.
void NearestInto(const TBitmap& src, TBitmap& dst, const FilterRecord* record, bool smooth, bool& stopped)
{
    const int W = src.Width(), H = src.Height();
    const int w = dst.Width(), h = dst.Height();
    const int bpp = src.BitsPerPixel() / 8;
    std::vector<int32_t> cols(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        cols[size_t(x)] = std::clamp(RoundToInt32(double(x) * W / w), 0, W - 1);
    stopped = false;
    for (int y = 0; y < h; ++y) {
        // Rows from this one on are not written.
        if (Stopped(record, y, h)) {
            stopped = true;
            return;
        }
        const int sy = std::clamp(RoundToInt32(double(y) * H / h), 0, H - 1);
        uint8_t* d = dst.ScanLine(y);
        if (!smooth) {
            const uint8_t* s = src.ScanLine(sy);
            for (int x = 0; x < w; ++x)
                std::memcpy(d + size_t(x) * size_t(bpp), s + size_t(cols[size_t(x)]) * size_t(bpp), size_t(bpp));
            continue;
        }
        const int y0 = std::max(0, sy - 1), y1 = std::min(H - 1, sy + 1);
        for (int x = 0; x < w; ++x) {
            const int sx = cols[size_t(x)];
            const int x0 = std::max(0, sx - 1), x1 = std::min(W - 1, sx + 1);
            const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
            for (int c = 0; c < bpp; ++c) {
                int sum = 0;
                for (int yy = y0; yy <= y1; ++yy) {
                    const uint8_t* s = src.ScanLine(yy);
                    for (int xx = x0; xx <= x1; ++xx)
                        sum += s[size_t(xx) * size_t(bpp) + size_t(c)];
                }
                d[size_t(x) * size_t(bpp) + size_t(c)] = uint8_t(std::min(255, RoundToInt32(double(sum) / n)));
            }
        }
    }
}

void ResizeWithMethod(TBitmap& b, const ResizeParams& p, const FilterRecord* record)
{
    const int w = p.width, h = p.height;
    if (b.Empty() || w <= 0 || h <= 0 || (w == b.Width() && h == b.Height()))
        return;
    // Only the low byte selects; any value other than nearest, smooth nearest or bilinear takes
    // the B-spline branch.
    const int method = p.method & 0xFF;
    switch (method) {
    case rmNearest:
    case rmSmoothNearest: {
        if (!NormaliseNearest(b))
            return;
        TBitmap target(w, h, b.PixelFormat());
        if (target.Empty())
            return;
        if (b.BitsPerPixel() == 8)
            target.SetColors(b.Colors(), b.ColorCount());
        bool stopped = false;
        NearestInto(b, target, record, method == rmSmoothNearest, stopped);
        // A stopped 24-bit nearest resize keeps its new, partly filled
        // picture, as it works in place; the others keep the old one.
        if (stopped && !(method == rmNearest && b.BitsPerPixel() == 24))
            return;
        // The new pixels keep the source's palette, whose colours the 8-bit target was given.
        QelPalette* pal = b.ReleasePalette();
        b.AttachHandles(target.ReleaseHandle(), pal);
        return;
    }
    case rmBilinear: {
        // Grey-ramp images stay 8-bit with their palette; others are made 24-bit first, and a
        // failed conversion ends the resize.
        const bool grey = IsGreyRamp(b);
        if (!grey && b.BitsPerPixel() != 24 && !b.SetPixelFormat(pf24bit))
            return;
        TBitmap copy;
        copy.Assign(b);
        TBitmap target(w, h, grey ? pf8bit : pf24bit);
        if (target.Empty())
            return;
        if (grey)
            target.SetColors(b.Colors(), b.ColorCount());
        // In place: a stop leaves the picture resized and partly filled.
        const int W = copy.Width(), H = copy.Height();
        // Steps in 15-bit fixed point (32768 is 1): W = 3, w = 4 give xs = 16384, so target column
        // 3 lands at 1.5, halfway between source columns 1 and 2. As (w - 1) * xs < (W - 1) *
        // 32768, c0 never passes W - 2, so c1 stays in the row.
        const int64_t xs = (int64_t(W - 1) * 32768) / w;
        const int64_t ys = (int64_t(H - 1) * 32768) / h;
        const int ch = grey ? 1 : 3;
        for (int y = 0; y < h; ++y) {
            if (Stopped(record, y, h))
                break;
            const int64_t sy = int64_t(y) * ys;
            const int row0 = int(sy >> 15);
            // A single row or column has no neighbour, so both taps read the same one.
            const int row1 = H == 1 ? row0 : row0 + 1;
            const int64_t fy = sy & 32767, wy = 32768 - fy;
            const uint8_t* top = copy.ScanLine(row0);
            const uint8_t* bottom = copy.ScanLine(row1);
            uint8_t* d = target.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                const int64_t sx = int64_t(x) * xs;
                const int c0 = int(sx >> 15);
                const int c1 = W == 1 ? c0 : c0 + 1;
                const int64_t fx = sx & 32767;
                // f and g are fx * (1 - fy) and fx * fy in fixed point; the four weights sum to
                // 32768, so v >> 15 stays within 0 to 255.
                const int64_t f = (fx * wy) >> 15, g = (fx * fy) >> 15;
                for (int c = 0; c < ch; ++c) {
                    const int64_t v = top[c0 * ch + c] * (wy - f) + top[c1 * ch + c] * f +
                                      bottom[c0 * ch + c] * (fy - g) + bottom[c1 * ch + c] * g;
                    d[x * ch + c] = uint8_t(v >> 15);
                }
            }
        }
        QelPalette* pal = b.ReleasePalette();
        // A 24-bit result has no palette, so the source's is freed; grey results keep theirs.
        if (!grey) {
            qelPaletteFree(pal);
            pal = nullptr;
        }
        b.AttachHandles(target.ReleaseHandle(), pal);
        return;
    }
    default: {
        TBitmap target(w, h, pf24bit);
        if (target.Empty())
            return;
        // A throw from StretchBitmap leaves the image as it was; a finished result is 24-bit
        // without a palette.
        try {
            StretchBitmap(&b, &target, BSplineFilter, record, BSplineSupport);
        } catch (...) {
            return;
        }
        b.AttachHandles(target.ReleaseHandle(), nullptr);
        return;
    }
    }
}

} // namespace

// Always returns 0, also when parameters or bitmap are missing or nothing was resized.
int32_t ResizeImageProc(FilterRecord* record)
{
    try {
        const ResizeParams* p = PointerParam(record);
        if (!p || !record->bitmap)
            return 0;
        TBitmap b;
        b.AttachHandles(record->bitmap, record->palette);
        // Whatever happens inside (memory running short included), the
        // record gets back the block the bitmap holds: the caller owns and
        // frees it, never the bitmap here.
        struct HandBack {
            TBitmap& b;
            FilterRecord* record;
            ~HandBack()
            {
                record->palette = b.ReleasePalette();
                record->bitmap = b.ReleaseHandle();
            }
        } handBack{b, record};
        // The HandBack destructor runs after this call whether it returns or throws, so the record
        // always gets back the current palette and handle, new or old.
        ResizeWithMethod(b, *p, record);
    } catch (...) {
    }
    return 0;
}

// Changes the caller's ResizeParams in place. With useRatio set one side is derived by the image's
// aspect: box 200 x 100 (2.0), image 400 x 400 (1.0) and ratio 1.5 give true == false, so width
// becomes 400 * 100 / 400 = 100. Otherwise a side of -1 follows from the other: width 200 on a 400
// x 300 image gives height 150.
int32_t ResizeImageFitProc(FilterRecord* record)
{
    ResizeParams* p = PointerParam(record);
    if (!p)
        return 0;
    const QelImage* img = record->bitmap;
    if (img && img->width > 0 && img->height > 0) {
        const double W = img->width, H = img->height;
        if (p->useRatio & 0xFF) {
            const double box = double(p->width) / double(p->height);
            const double image = W / H;
            const double t = p->ratio;
            if ((box >= t) == (box <= image))
                p->height = RoundToInt32(H * p->width / W);
            else
                p->width = RoundToInt32(W * p->height / H);
        } else {
            if (p->height == -1)
                p->height = RoundToInt32(double(p->width) * H / W);
            if (p->width == -1)
                p->width = RoundToInt32(double(p->height) * W / H);
        }
    }
    return ResizeImageProc(record);
}

int32_t ResizeFilterProc(FilterRecord* record)
{
    if (!record)
        return 1;
    ResizeParams p;
    InitResizeParams(0, 0, p);
    int32_t value = 0;
    float ratio = 0.0f;
    // Entries 0 and 1 are width and height, 2 the method, 3 the ratio and 4 the fitting flag; an
    // entry not read keeps its InitResizeParams default.
    if (GetIntParam(record, 0, value))
        p.width = value;
    if (GetIntParam(record, 1, value))
        p.height = value;
    if (GetFloatParam(record, 3, ratio))
        p.ratio = ratio;
    if (GetIntParam(record, 2, value))
        p.method = value & 0xFF;
    if (GetIntParam(record, 4, value))
        p.useRatio = value & 0xFF;
    // Zero in either side is refused with 1; -1 passes, for the fit procedure to fill in.
    if (p.width == 0 || p.height == 0)
        return 1;
    // The resize functions take the record through a one-entry list that
    // carries its address; the caller's list is put back afterwards, so
    // only the new handles reach the caller.
    FilterParam entry{1000, 0, 1, "Struct", FilterValuePointer(&p), 0, 0};
    // p, entry and list live on this stack frame, so the pointer entry holds only for the duration
    // of the call below.
    FilterParamList list{0, 1, &entry, nullptr, nullptr};
    FilterRecord copy = *record;
    copy.params = &list;
    const int32_t result = p.useRatio ? ResizeImageFitProc(&copy) : ResizeImageProc(&copy);
    copy.params = record->params;
    *record = copy;
    return result;
}
