/*
 * Carries out the geometry filters on a record's image. Each entry point borrows the image through
 * TRecordBitmap, builds a new bitmap or rewrites rows, and hands the result back with TakeOver or
 * by attaching handles again. Long passes go through ParallelRows or RunBands, so progress and the
 * stop query stay on the calling thread, and a stop answers 1 after the picture is put back from a
 * copy wherever the work had already changed it. The automatic EXIF rotation reads the orientation
 * through a replaceable pair of functions, runs the matching turn, flip and mirror filters by id
 * through the filter manager, and then marks the metadata upright.
 */
#include "GeometryFilters.h"

#include "Bitmap.h"
#include "FilterFrame.h"
#include "QELFilterUtils.h"
#include "TavixSysUtils.h"
#include "formats/metadata/ExifMetadata.h"
#include "formats/TavixFormatManager.h"
#include "processing/TavixFilterManager.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Side of the square tiles Rotate90 copies in; one progress step covers this many target rows
// times the thread count, so each thread gets about one tile per band.
constexpr int kTile = 64;

// An empty bitmap of the given size with the source's format and colours.
std::unique_ptr<TBitmap> SameFormat(const TBitmap& source, int width, int height)
{
    // A failed allocation shows up as an empty bitmap and is turned into bad_alloc, so callers
    // need no check; the palette is copied so that 8-bit indices keep their colours.
    auto b = std::make_unique<TBitmap>(width, height, source.PixelFormat());
    if (b->Empty())
        throw std::bad_alloc();
    if (source.ColorCount() > 0)
        b->SetColors(source.Colors(), source.ColorCount());
    return b;
}

// Rotation by 90 degrees of an 8- or 24-bit image into a new bitmap, in
// tiles so both sides stay in the cache.
int32_t Rotate90(FilterRecord* record, bool right)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    // Kept only when the depth changes: a stop hands back the original.
    std::unique_ptr<TBitmap> original;
    // Normalise8or24 changes other depths in place, so only then is a copy needed to undo a stop;
    // 8- and 24-bit images stay untouched until the final TakeOver.
    if (bmp->BitsPerPixel() != 8 && bmp->BitsPerPixel() != 24)
        original = CopyOfBitmap(*bmp);
    Normalise8or24(*bmp);
    const int W = bmp->Width(), H = bmp->Height(), bpp = PixelBytes(*bmp);
    // The target has the sides swapped: a 640x480 image gives a 480x640 target.
    auto target = SameFormat(*bmp, H, W);
    const TBitmap& src = *bmp;
    const QString text = right ? QStringLiteral("Rotate Right") : QStringLiteral("Rotate Left");
    // Target rows are source columns; each thread takes a tile of them and
    // walks the source rows once.
    const int band = kTile * FilterThreadCount();
    // The target is handed over only after the last band, so a stop between bands leaves the
    // source rows as they were.
    for (int t0 = 0; t0 < W; t0 += band) {
        ReportFilterProgress(record, t0, W, text);
        if (FilterAbortRequested(record)) {
            if (original)
                bmp.TakeOver(*original);
            return 1;
        }
        const int t1 = std::min(W, t0 + band);
        // Each thread writes only its own target rows r0..r1 and only reads the source, so no two
        // threads write the same bytes.
        ParallelRows(t0, t1, [&](int r0, int r1) {
            for (int y0 = 0; y0 < H; y0 += kTile) {
                const int y1 = std::min(H, y0 + kTile);
                for (int r = r0; r < r1; ++r) {
                    // Target row r: right takes source column r, left the
                    // column W - 1 - r.
                    const int sx = right ? r : W - 1 - r;
                    uint8_t* out = target->ScanLine(r);
                    for (int y = y0; y < y1; ++y) {
                        const uint8_t* p = src.ScanLine(y) + std::ptrdiff_t(sx) * bpp;
                        // Right puts source row y at column H - 1 - y, which turns clockwise: with
                        // H = 3, source row 0 lands in the last column of target row sx.
                        const int tx = right ? H - 1 - y : y;
                        uint8_t* q = out + std::ptrdiff_t(tx) * bpp;
                        for (int c = 0; c < bpp; ++c)
                            q[c] = p[c];
                    }
                }
            }
        });
    }
    bmp.TakeOver(*target);
    return 0;
}

// Flip takes row y from row H - 1 - y, mirror reverses the pixels within each row; both write into
// a separate bitmap so every band reads rows no other band changes.
int32_t FlipOrMirror(FilterRecord* record, bool flip)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    std::unique_ptr<TBitmap> original;
    if (bmp->BitsPerPixel() != 8 && bmp->BitsPerPixel() != 24)
        original = CopyOfBitmap(*bmp);
    Normalise8or24(*bmp);
    const int W = bmp->Width(), H = bmp->Height(), bpp = PixelBytes(*bmp);
    // The copy supplies the row padding, since the passes below write only W * bpp bytes of each
    // row.
    auto target = CopyOfBitmap(*bmp);
    const TBitmap& src = *bmp;
    const bool done = RunBands(record, H, flip ? QStringLiteral("Flip") : QStringLiteral("Mirror"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* out = target->ScanLine(y);
            if (flip) {
                std::memcpy(out, src.ScanLine(H - 1 - y), size_t(W) * size_t(bpp));
                continue;
            }
            const uint8_t* in = src.ScanLine(y);
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < bpp; ++c)
                    out[x * bpp + c] = in[(W - 1 - x) * bpp + c];
        }
    });
    // A stop returns before the hand-over, so an 8- or 24-bit image needs no restore.
    if (!done) {
        if (original)
            bmp.TakeOver(*original);
        return 1;
    }
    bmp.TakeOver(*target);
    return 0;
}

// Copies the rectangle (left, top) of the target's size out of the source,
// for any depth (the depths below a byte pixel by pixel).
void CopyRect(const TBitmap& source, TBitmap& target, int left, int top)
{
    // At 8 bits and above whole bytes are copied (15 bits use 2 bytes, otherwise bits / 8); at 1
    // and 4 bits pixels share bytes and left need not fall on a byte boundary, so each row is
    // cleared and its pixels are ORed in one by one.
    const int bits = source.BitsPerPixel();
    const int w = target.Width(), h = target.Height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = source.ScanLine(top + y);
        uint8_t* out = target.ScanLine(y);
        if (bits >= 8) {
            const int bytes = bits == 15 ? 2 : bits / 8;
            std::memcpy(out, in + std::ptrdiff_t(left) * bytes, size_t(w) * size_t(bytes));
            continue;
        }
        std::memset(out, 0, size_t(target.Stride()));
        for (int x = 0; x < w; ++x) {
            const int sx = left + x;
            int v;
            if (bits == 1)
                v = (in[sx >> 3] >> (7 - (sx & 7))) & 1;
            else
                v = (sx & 1) ? in[sx >> 1] & 15 : in[sx >> 1] >> 4;
            if (bits == 1)
                out[x >> 3] |= uint8_t(v << (7 - (x & 7)));
            else
                out[x >> 1] |= uint8_t((x & 1) ? v : v << 4);
        }
    }
}

// The kept rectangle replaces the picture; the palette stays.
void CropTo(TRecordBitmap& bmp, int left, int top, int width, int height)
{
    // The palette is released from the old bitmap and attached together with the target's pixel
    // handle, so the record's bitmap ends up with the cropped rows under the same palette.
    auto target = SameFormat(*bmp, width, height);
    CopyRect(*bmp, *target, left, top);
    QelPalette* pal = bmp->ReleasePalette();
    bmp->AttachHandles(target->ReleaseHandle(), pal);
}

// Fills columns x0.. and rows y0.. (the area a canvas grew by) with white.
void FillWhite(TBitmap& b, int x0, int y0)
{
    // Rows above y0 are whitened from column x0 on and rows from y0 on across the whole width: a
    // 100x50 image grown to 120x60 gets columns 100..119 in rows 0..49 and all of rows 50..59.
    const int w = b.Width(), h = b.Height(), bits = b.BitsPerPixel();
    auto fillRow = [&](int y, int from) {
        if (from >= w)
            return;
        uint8_t* row = b.ScanLine(y);
        // From 15 bits up white is every bit set, written with memset; the lower depths set each
        // pixel to clWhite through SetPixel.
        if (bits >= 15) {
            const int bytes = bits == 15 ? 2 : bits / 8;
            std::memset(row + std::ptrdiff_t(from) * bytes, 0xFF, size_t(w - from) * size_t(bytes));
            if (bits == 15) // the top bit of a 5-5-5 pixel is unused
                for (int x = from; x < w; ++x)
                    row[2 * x + 1] &= 0x7F;
        } else {
            for (int x = from; x < w; ++x)
                b.SetPixel(x, y, clWhite);
        }
    };
    for (int y = 0; y < h; ++y)
        fillRow(y, y >= y0 ? 0 : x0);
}

void PutGrey(uint8_t* row, int x, double v)
{
    // Writes one grey into all three bytes of a 24-bit pixel, rounded half to even and clamped to
    // 0..255.
    const uint8_t g = uint8_t(std::clamp(RoundHalfToEven(v), 0.0, 255.0));
    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
}

// The default orientation road: the TIFF tag of the codec host's last image.
const MetaTag* LastOrientationTag(const QString& fileName)
{
    // Only tags of the file the format manager read last are kept, so any other name, or an empty
    // one, finds nothing.
    TFormatManager& fm = FormatManager();
    if (fileName.isEmpty() || fm.LastFileName() != fileName)
        return nullptr;
    const MetaTagList& tags = fm.LastMetaTags();
    // The loop also ends when items is null, so a count without a list reads as no tags.
    for (uint32_t i = 0; i < tags.count && tags.items; ++i) {
        const MetaTag& t = tags.items[i];
        if (t.group == 0 && t.tag == 274 && t.count >= 1 && t.data)
            return &t;
    }
    return nullptr;
}

int ReadTagInteger(const MetaTag& t)
{
    // Reads the first value in the tag's own width; 4-byte values are capped at 1000 before the
    // cast to int, and unknown widths give 1, for which the automatic rotation does nothing.
    switch (qelMetaTypeSize(t.type)) {
    case 1: return *static_cast<const uint8_t*>(t.data);
    case 2: { uint16_t v; std::memcpy(&v, t.data, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, t.data, 4); return int(std::min<uint32_t>(v, 1000)); }
    default: return 1;
    }
}

int DefaultReadOrientation(const QString& fileName)
{
    const MetaTag* t = LastOrientationTag(fileName);
    return t ? ReadTagInteger(*t) : 1;
}

// Writes 1 over the first value of the kept orientation tag of the last file read; tags of other
// widths are left as they are.
void DefaultMarkUpright()
{
    const MetaTag* t = LastOrientationTag(FormatManager().LastFileName());
    if (!t)
        return;
    const size_t size = qelMetaTypeSize(t->type);
    if (size == 1 || size == 2 || size == 4) {
        // The host's list owns the value's memory; the orientation is
        // written back in the width it has.
        const uint32_t one = 1;
        const uint16_t one16 = 1;
        const uint8_t one8 = 1;
        std::memcpy(t->data, size == 4 ? static_cast<const void*>(&one)
                             : size == 2 ? static_cast<const void*>(&one16) : static_cast<const void*>(&one8), size);
    }
}

int ExifReadOrientation(const QString& fileName)
{
    // A positive EXIF value wins; zero or a negative one falls back on the kept TIFF tag.
    const int o = ExifOrientationOfFile(fileName);
    return o > 0 ? o : DefaultReadOrientation(fileName);
}

void ExifMarkUpright()
{
    // Only EXIF data not taken from a TIFF file is changed here; the kept TIFF tag is marked
    // upright as well in every case.
    auto* meta = dynamic_cast<TExifMetadata*>(FormatManager().LastExif());
    if (meta && meta->Data().Exif && !meta->Data().Exif->FromTiff)
        meta->Data().Exif->SetTagValue(QStringLiteral("Orientation"), 1);
    DefaultMarkUpright();
}

// The road RotateByExifProc uses; it starts as the EXIF road and SetExifOrientationRoad replaces
// it.
std::function<int(const QString&)> gReadOrientation = ExifReadOrientation;
std::function<void()> gMarkUpright = ExifMarkUpright;

} // namespace

int ReadTiffOrientationTag(const QString& fileName)
{
    return DefaultReadOrientation(fileName);
}

void MarkTiffOrientationUpright()
{
    DefaultMarkUpright();
}

void InstallExifOrientationRoad()
{
    SetExifOrientationRoad(ExifReadOrientation, ExifMarkUpright);
}

void SetExifOrientationRoad(std::function<int(const QString&)> read, std::function<void()> markUpright)
{
    // An empty argument is replaced by the TIFF-tag default, so after this call neither function
    // is empty.
    gReadOrientation = read ? std::move(read) : DefaultReadOrientation;
    gMarkUpright = markUpright ? std::move(markUpright) : DefaultMarkUpright;
}

bool RotateByAngle(TBitmap& source, TBitmap& target, int cx, const FilterRecord* record, double angle, int cy)
{
    // Both bitmaps are converted in place; RotateProc passes a copy as source, so the record's
    // image keeps its depth.
    if (source.BitsPerPixel() != 24)
        source.SetPixelFormat(pf24bit);
    if (target.BitsPerPixel() != 24)
        target.SetPixelFormat(pf24bit);
    const int W = source.Width(), H = source.Height();
    const int tw = target.Width(), th = target.Height();
    // An empty side counts as done and answers true.
    if (W <= 0 || H <= 0 || tw <= 0 || th <= 0)
        return true;
    // Each target pixel is traced back into the source, so the inverse turn is used and the angle
    // is negated.
    const double theta = -angle * std::numbers::pi / 180.0;
    const double s = std::sin(theta), c = std::cos(theta);
    // Pixel centres turn about the true centres of both pictures (half a
    // pixel for odd sides), so a turn by 90 degrees of a picture whose
    // sides differ by an odd number lands on the pixels, not one beside.
    const double tcx = cx + (tw & 1) * 0.5, tcy = cy + (th & 1) * 0.5;
    const double scx = W / 2.0, scy = H / 2.0;
    return RunBands(record, th, QStringLiteral("Rotate"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const double v = y + 0.5 - tcy;
            uint8_t* out = target.ScanLine(y);
            for (int x = 0; x < tw; ++x) {
                const double t = x + 0.5 - tcx;
                // Example: an angle of 90 gives s = -1, c = 0, so sx = v + scx - 0.5 and sy = -t +
                // scy - 0.5.
                const double sx = t * c - v * s + scx - 0.5;
                const double sy = t * s + v * c + scy - 0.5;
                const double rx = RoundHalfToEven(sx), ry = RoundHalfToEven(sy);
                // Pixels whose rounded source position lies outside keep the colour already in the
                // target; positions up to half a pixel past an edge still pass and are read from
                // clamped neighbours.
                if (!(rx >= 0 && rx < W && ry >= 0 && ry < H))
                    continue;
                // Interpolate between the two neighbours around the
                // position (never beyond them), reading inside the image.
                const double fx0 = std::floor(sx), fy0 = std::floor(sy);
                const double fx = sx - fx0, fy = sy - fy0;
                // Clamping keeps both neighbours inside: at fx0 = W - 1 both xa and xb are W - 1,
                // so the right-hand term adds nothing.
                const int xa = std::clamp(int(fx0), 0, W - 1), xb = std::clamp(int(fx0) + 1, 0, W - 1);
                const int ya = std::clamp(int(fy0), 0, H - 1), yb = std::clamp(int(fy0) + 1, 0, H - 1);
                const uint8_t* ra = source.ScanLine(ya);
                const uint8_t* rb = source.ScanLine(yb);
                for (int ch = 0; ch < 3; ++ch) {
                    const double p00 = ra[xa * 3 + ch], p10 = ra[xb * 3 + ch];
                    const double p01 = rb[xa * 3 + ch], p11 = rb[xb * 3 + ch];
                    const double top = p00 + fx * (p10 - p00);
                    const double bottom = p01 + fx * (p11 - p01);
                    // Blends along x in the upper and lower rows, then between them along y.
                    out[x * 3 + ch] = uint8_t(std::clamp(RoundHalfToEven(top + fy * (bottom - top)), 0.0, 255.0));
                }
            }
        }
    });
}

extern "C" {

// The entry points below bind a direction or an axis; each answers 0 when done or when there is
// nothing to do, and 1 after a stop.
int32_t Rotate90RightProc(FilterRecord* record)
{
    return Rotate90(record, true);
}

int32_t Rotate90LeftProc(FilterRecord* record)
{
    return Rotate90(record, false);
}

int32_t FlipProc(FilterRecord* record)
{
    return FlipOrMirror(record, true);
}

int32_t MirrorProc(FilterRecord* record)
{
    return FlipOrMirror(record, false);
}

int32_t RotateProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    const double angle = FloatParamOr(record, 0, 0.0f);
    const auto colour = TColor(uint32_t(IntParamOr(record, 1, 0)));
    // A NaN or infinite angle answers 1 and leaves the image unchanged.
    if (!std::isfinite(angle))
        return 1;
    // Brings the angle into 0..360 for the size of the box: -30 becomes 330.
    double a = std::fmod(angle, 360.0);
    if (a < 0)
        a += 360.0;
    const double rad = a * std::numbers::pi / 180.0;
    const double s = std::sin(rad), c = std::cos(rad);
    const int W = bmp->Width(), H = bmp->Height();
    double w, h;
    // Sine and cosine of the same sign (0 to 90 or 180 to 270 degrees) use the sums, the others
    // the differences. Example: 100x50 at 30 degrees gives w = 86.6 + 25, which rounds to 112, and
    // h = 50 + 43.3, which rounds to 93; at 90 degrees the box is 50x100.
    if (s * c >= 0) {
        w = std::fabs(c * W + s * H);
        h = std::fabs(s * W + c * H);
    } else {
        w = std::fabs(c * W - s * H);
        h = std::fabs(s * W - c * H);
    }
    // At least one pixel a side, so the target is never empty.
    const int tw = std::max(1, int(RoundHalfToEven(w))), th = std::max(1, int(RoundHalfToEven(h)));
    TBitmap target(tw, th, pf24bit);
    if (target.Empty())
        throw std::bad_alloc();
    // The bytes go in blue, green, red order, the order of a 24-bit row.
    const uint8_t fill[3] = {ColorBlue(colour), ColorGreen(colour), ColorRed(colour)};
    // The background is filled first, because RotateByAngle leaves pixels that map outside the
    // source as they are.
    ParallelRows(0, th, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = target.ScanLine(y);
            for (int x = 0; x < tw; ++x)
                std::memcpy(row + 3 * x, fill, 3);
        }
    });
    // The picture is turned from a 24-bit copy, so a stop leaves the image
    // exactly as it was.
    auto source = CopyOfBitmap(*bmp);
    // The target is a local bitmap, so on a stop it is dropped and the record's image is
    // untouched.
    if (!RotateByAngle(*source, target, tw / 2, record, angle, th / 2))
        return 1;
    bmp.TakeOver(target);
    return 0;
}

int32_t CropProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    // The four parameters are margins (left, top, right, bottom); negatives count as 0, and 64-bit
    // sums keep the subtraction below from overflowing.
    const int64_t l = std::max(0, IntParamOr(record, 0, 0)), t = std::max(0, IntParamOr(record, 1, 0));
    const int64_t r = std::max(0, IntParamOr(record, 2, 0)), b = std::max(0, IntParamOr(record, 3, 0));
    // Example: 200x100 with margins 10, 5, 20, 0 keeps 170x95 starting at (10, 5).
    const int64_t w = bmp->Width() - r - l, h = bmp->Height() - b - t;
    // Margins that eat the whole picture, or all-zero margins, leave it unchanged.
    if (w <= 0 || h <= 0)
        return 0;
    if (w == bmp->Width() && h == bmp->Height())
        return 0;
    CropTo(bmp, int(l), int(t), int(w), int(h));
    return 0;
}

int32_t CropToSelectionProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    // With no selection points there is nothing to crop to.
    if (!bmp.HasPixels() || record->pointCount == 0)
        return 0;
    // The selection may reach past the picture: only what lies on it is kept.
    const int left = std::clamp(record->selectionRect[0], 0, bmp->Width());
    const int top = std::clamp(record->selectionRect[1], 0, bmp->Height());
    const int right = std::clamp(record->selectionRect[2], 0, bmp->Width());
    const int bottom = std::clamp(record->selectionRect[3], 0, bmp->Height());
    // Right and bottom are exclusive edges, so a selection from (10, 10) to (10, 50) is empty and
    // nothing changes.
    if (right <= left || bottom <= top)
        return 0;
    CropTo(bmp, left, top, right - left, bottom - top);
    return 0;
}

int32_t CanvasResizeProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    const int W = bmp->Width(), H = bmp->Height();
    int w = IntParamOr(record, 0, W), h = IntParamOr(record, 1, H);
    // Zero (or a negative value from a script) keeps that side.
    if (w <= 0)
        w = W;
    if (h <= 0)
        h = H;
    // Each side is capped at 56535 pixels.
    w = std::min(w, 56535);
    h = std::min(h, 56535);
    if (w == W && h == H)
        return 0;
    if (!bmp->SetSize(w, h))
        throw std::bad_alloc();
    // Only the area the canvas grew by is painted: 100x50 changed to 80x60 gives FillWhite(80,
    // 50), which skips every column of rows 0..49 and whitens rows 50..59.
    FillWhite(*bmp, std::min(W, w), std::min(H, h));
    return 0;
}

int32_t DeinterlaceProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    const int H = bmp->Height();
    // With three rows or fewer there is no odd row between two even ones.
    if (H <= 3)
        return 0;
    // Rows are rewritten in place and LookupNormalise may change the depth, so a full copy is
    // needed to undo a stop.
    auto backup = CopyOfBitmap(*bmp);
    LookupNormalise(*bmp);
    // A 24-bit row uses exactly W * 3 bytes; an 8-bit row is blended over its whole stride.
    const int bytes = bmp->BitsPerPixel() == 24 ? bmp->Width() * 3 : bmp->Stride();
    // Odd rows are made from the even rows around them, which stay as they
    // are, so the rows can be split among threads.
    const int pairs = (H - 1) / 2; // r = 0, 2, ... while r < H - 2
    // Example: H = 7 gives 3 pairs, rows 1, 3 and 5 are rebuilt, and the even row 6 stays. Each
    // byte is the truncated mean, so 10 and 13 give 11.
    const bool done = RunBands(record, pairs, QStringLiteral("DeInterlace"), [&](int p0, int p1) {
        for (int p = p0; p < p1; ++p) {
            const int r = 2 * p;
            if (r >= H - 2)
                continue;
            const uint8_t* a = bmp->ScanLine(r);
            const uint8_t* b = bmp->ScanLine(r + 2);
            uint8_t* out = bmp->ScanLine(r + 1);
            for (int i = 0; i < bytes; ++i)
                out[i] = uint8_t((a[i] + b[i]) / 2);
        }
    });
    if (!done) {
        bmp.TakeOver(*backup);
        return 1;
    }
    // With an even height the last row has no even row below it, so it copies the row above: H = 6
    // rebuilds rows 1 and 3, then row 5 takes row 4.
    if (H % 2 == 0)
        std::memcpy(bmp->ScanLine(H - 1), bmp->ScanLine(H - 2), size_t(bytes));
    return 0;
}

int32_t DropShadowProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    const int W = bmp->Width(), H = bmp->Height();
    // The shadow is 3% of the shorter side: 400x300 gives min(12, 9) = 9 pixels, while a side
    // under 34 pixels gives 0 and no shadow.
    const int a = std::min(3 * W / 100, 3 * H / 100);
    if (a <= 0)
        return 0;
    // PutGrey writes three bytes per pixel, so the image must be 24-bit first.
    if (bmp->BitsPerPixel() != 24)
        bmp->SetPixelFormat(pf24bit);
    if (!bmp->SetSize(W + a, H + a))
        throw std::bad_alloc();
    FillWhite(*bmp, W, H);
    const int TW = W + a, TH = H + a;
    // Level runs from 65 at k = 0 to 256 at k = a, which PutGrey clamps to 255, so the shadow
    // fades towards white going outwards.
    const double e = 191.0 / a;
    auto put = [&](int x, int y, double v) {
        // The bands of the last step would lie one past the grown canvas.
        if (x >= 0 && x < TW && y >= 0 && y < TH)
            PutGrey(bmp->ScanLine(y), x, v);
    };
    // Each step draws column W + k and row H + k at its level; the three ramps then start at 255
    // and fall by (255 - level) / a until they reach the level, so the shadow's ends fade in: with
    // a = 9 and k = 0 the step is about 21.1 and each ramp spans 9 pixels.
    for (int k = 0; k <= a; ++k) {
        const double level = 65.0 + k * e;
        for (int y = 0; y <= H + k; ++y)
            put(W + k, y, level);
        for (int x = 0; x <= W + k - 1; ++x)
            put(x, H + k, level);
        const double step = (255.0 - level) / a;
        double m = 255.0;
        for (int i = 0; i < W && m >= level; ++i, m -= step)
            put(i, H + k, m);
        m = 255.0;
        for (int i = 0; i < W && m >= level; ++i, m -= step)
            put(W + a - 1 - i, H + k, m);
        m = 255.0;
        for (int i = 0; i < H && m >= level; ++i, m -= step)
            put(W + k, i, m);
    }
    return 0;
}

int32_t RotateByExifProc(FilterRecord* record)
{
    // A null record is answered with 0.
    if (!record)
        return 0;
    const QString file = QString::fromUtf8(record->fileName ? record->fileName : "");
    if (file.isEmpty() || !QFileInfo::exists(file))
        return 0;
    // Without a read function the orientation counts as 1 and nothing is turned.
    const int o = gReadOrientation ? gReadOrientation(file) : 1;
    std::vector<const char*> steps;
    // Each orientation from 2 to 8 maps to filter ids run in order, e.g. 5 is a right turn
    // followed by a mirror and 7 a right turn followed by a flip; 1, 0 and any other value leave
    // the picture as it is.
    switch (o) {
    case 2: steps = {"QEL_IMAGE_MIRROR"}; break;
    case 3: steps = {"QEL_IMAGE_ROTATE_90_RIGHT", "QEL_IMAGE_ROTATE_90_RIGHT"}; break;
    case 4: steps = {"QEL_IMAGE_FLIP"}; break;
    case 5: steps = {"QEL_IMAGE_ROTATE_90_RIGHT", "QEL_IMAGE_MIRROR"}; break;
    case 6: steps = {"QEL_IMAGE_ROTATE_90_RIGHT"}; break;
    case 7: steps = {"QEL_IMAGE_ROTATE_90_RIGHT", "QEL_IMAGE_FLIP"}; break;
    case 8: steps = {"QEL_IMAGE_ROTATE_90_LEFT"}; break;
    default: return 0;
    }
    // A stopped step leaves the image as it was before the first one.
    TBitmap before;
    {
        TRecordBitmap bmp(record);
        if (!bmp.HasPixels())
            return 0;
        before.Assign(*bmp);
    }
    for (const char* id : steps) {
        // Any step answering nonzero puts the picture from before the first step back and answers
        // 1, and the metadata stays unmarked.
        if (FilterManager().ExecuteOnRecord(QString::fromLatin1(id), record) != 0) {
            TRecordBitmap bmp(record);
            if (bmp)
                bmp.TakeOver(before);
            return 1;
        }
    }
    // Marked upright only after every step has finished.
    if (gMarkUpright)
        gMarkUpright();
    return 0;
}

} // extern "C"
