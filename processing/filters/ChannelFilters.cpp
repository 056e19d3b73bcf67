/*
 * Channel and colour-depth filters on the record's bitmap, reached through TRecordBitmap. They
 * extract one channel as 8-bit grey, zero channels, change pixel depth, merge three 8-bit pictures
 * into one 24-bit picture, and lay a second picture over the record's. Pixel loops run through
 * RunBands over row bands. When a run does not finish, filters that took a CopyOfBitmap backup put
 * it back, and ExtractChannel leaves the record untouched because it wrote elsewhere. 24-bit rows
 * hold blue, green, red bytes, which the offsets, masks and key order follow. The procedures
 * return 1 when they refuse the input or are stopped.
 */
#include "ChannelFilters.h"

#include "Bitmap.h"
#include "FilterFrame.h"
#include "PixelRows.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A bitmap counts only when it exists, is not empty and has positive width and height.
bool Usable(const TBitmap* b)
{
    return b && !b->Empty() && b->Width() > 0 && b->Height() > 0;
}

// Cut or extend (the new area black) a bitmap to the size.
void Fit(TBitmap& b, int w, int h)
{
    if (b.Width() == w && b.Height() == h)
        return;
    const int ow = b.Width(), oh = b.Height();
    if (!b.SetSize(w, h))
        throw std::bad_alloc();
    // Only 24-bit and 8-bit layouts are expected here: 3 bytes per pixel at 24 bits, 1 otherwise.
    const int bytes = b.BitsPerPixel() == 24 ? 3 : 1;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.ScanLine(y);
        // Rows that existed are blanked from pixel min(ow, w) on, and rows below the old height
        // are blanked whole. Fitting a 4x2 picture to 6x3 zeroes pixels 4-5 of rows 0-1 and all of
        // row 2.
        const int from = y < oh ? std::min(ow, w) : 0;
        if (from < w)
            std::memset(row + std::ptrdiff_t(from) * bytes, 0, size_t(w - from) * size_t(bytes));
    }
}

// A 24-bit picture made 8-bit grey in its own memory, as BitmapToGrey8
// would make it in a new one. Row y's grey bytes go to the 8-bit row's
// place, which never lies past 24-bit bytes still to be read; rows are
// shared among threads in runs whose grey rows land only on rows read
// before the run. The block is then shrunk to its 8-bit size.
void GreyInPlace(TBitmap& bmp)
{
    QelImage* img = bmp.ReleaseHandle();
    const int w = img->width, h = img->height;
    const int64_t s24 = img->stride, s8 = qelImageStride(w, 8);
    uint8_t* px = img->pixels;
    const bool shuffles = pixelrows::UseShuffles();
    auto rows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* dst = px + int64_t(y) * s8;
            pixelrows::GreyFromPixels(px + int64_t(y) * s24, dst, size_t(w), shuffles);
            // The padding past w in each 8-bit row is zeroed.
            std::memset(dst + w, 0, size_t(s8 - w));
        }
    };
    for (int64_t done = 0; done < h;) {
        // A run ends where its grey output would reach the first unread 24-bit byte: until * s8 <=
        // done * s24, but at least one row. For strides 300 and 100 the runs end at rows 1, 3, 9,
        // 27 and 81, growing threefold until they pass the 64-row mark for parallel work.
        const int64_t until = std::clamp<int64_t>(done * s24 / s8, done + 1, h);
        if (until - done >= 64)
            ParallelRows(int(done), int(until), rows);
        else
            rows(int(done), int(until));
        done = until;
    }
    // A block that cannot shrink stays as large as it was.
    if (auto* smaller = static_cast<uint8_t*>(std::realloc(px, size_t(s8 * h))))
        img->pixels = smaller;
    // The header changes only after every row is converted. AttachHandles gives the image back to
    // the bitmap, which then gets a grey palette for its byte values.
    img->bitsPerPixel = 8;
    img->stride = int32_t(s8);
    bmp.AttachHandles(img, nullptr);
    SetGreyPalette(bmp);
}

// An empty callback means ReduceToDepthCode reports nothing. The lambda keeps the record pointer,
// so the record must outlive the reduction.
TReduceProgress RecordProgress(const FilterRecord* record)
{
    if (!record || !record->progress)
        return {};
    return [record](int row, int rows, const QString& text) { ReportFilterProgress(record, row, rows, text); };
}

// Same rule as the progress callback: no record or no cancel hook gives an empty callback.
TReduceCancel RecordCancel(const FilterRecord* record)
{
    if (!record || !record->cancel)
        return {};
    return [record] { return FilterAbortRequested(record); };
}

} // namespace

void InitCombineChannelsParams(CombineChannelsParams& params)
{
    params = CombineChannelsParams{};
}

// fusePercent starts at 100, so a fused overlay with defaults copies the second picture outright.
// Every other field is value-initialised.
void InitAddImageParams(AddImageParams& params)
{
    params = AddImageParams{};
    params.fusePercent = 100;
}

// Channels are 0 red, 1 green and 2 blue, and only 24-bit pictures are taken. The grey result
// replaces the record only after all bands ran.
int32_t ExtractChannel(FilterRecord* record, int channel)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels() || bmp->BitsPerPixel() != 24 || channel < 0 || channel > 2)
        return 1;
    const int W = bmp->Width(), H = bmp->Height();
    TBitmap grey(W, H, pf8bit);
    if (grey.Empty())
        throw std::bad_alloc();
    SetGreyPalette(grey);
    // Channel 0 reads byte 2 of each pixel and channel 2 reads byte 0.
    const int offset = 2 - channel; // red is byte 2
    const bool done = RunBands(record, H, QStringLiteral("Extract channel"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = bmp->ScanLine(y) + offset;
            uint8_t* out = grey.ScanLine(y);
            for (int x = 0; x < W; ++x, p += 3)
                out[x] = *p;
        }
    });
    if (!done)
        return 1;
    bmp.TakeOver(grey);
    return 0;
}

// A picture with no pixels counts as done. A non-24-bit picture is converted first, and the backup
// is taken after that, so a stopped run still leaves it 24-bit.
int32_t KeepChannels(FilterRecord* record, bool red, bool green, bool blue)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    if (bmp->BitsPerPixel() != 24)
        bmp->SetPixelFormat(pf24bit);
    const int W = bmp->Width(), H = bmp->Height();
    // Each row's span is the inclusive column range inside the selection, and only those pixels
    // are masked.
    const std::vector<TRowSpan> spans = SelectionSpans(record, W, H);
    // Keeping red and green gives the mask {0, FF, FF}, so each blue byte becomes 0.
    const uint8_t mask[3] = {uint8_t(blue ? 0xFF : 0), uint8_t(green ? 0xFF : 0), uint8_t(red ? 0xFF : 0)};
    auto backup = CopyOfBitmap(*bmp);
    const bool done = RunBands(record, H, QStringLiteral("Remove Channels"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = bmp->ScanLine(y);
            const TRowSpan s = spans[size_t(y)];
            for (int x = s.first; x <= s.last; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] &= mask[c];
        }
    });
    if (!done) {
        bmp.TakeOver(*backup);
        return 1;
    }
    return 0;
}

extern "C" {

// Parameter 0 is a depth code. 24, 32, 15 and 16 are plain format changes, and 888 becomes grey in
// place after ensuring 24 bits. 111, 444 and 1 to 8 go through ReduceToDepthCode, and their
// palette is sorted by luminance.
int32_t ColorDepthFilter(FilterRecord* record)
{
    if (!record)
        return 1;
    int32_t depth = 0;
    if (!GetIntParam(record, 0, depth))
        return 1;
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 1;
    switch (depth) {
    case 24:
        return bmp->SetPixelFormat(pf24bit) ? 0 : 1;
    case 32:
        return bmp->SetPixelFormat(pf32bit) ? 0 : 1;
    case 15:
        return bmp->SetPixelFormat(pf15bit) ? 0 : 1;
    case 16:
        return bmp->SetPixelFormat(pf16bit) ? 0 : 1;
    case 888:
        if (bmp->BitsPerPixel() != 24 && !bmp->SetPixelFormat(pf24bit))
            return 1;
        GreyInPlace(*bmp);
        return 0;
    case 111:
    case 444:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        // The reduction builds a separate bitmap, so the record stays unchanged when it fails or
        // is stopped.
        std::unique_ptr<TBitmap> reduced = ReduceToDepthCode(*bmp, depth, RecordProgress(record), RecordCancel(record));
        if (!reduced || reduced->Empty())
            return 1;
        // A stop during the reduction keeps the picture as it was.
        if (FilterAbortRequested(record))
            return 1;
        SortPaletteByLuminance(*reduced);
        bmp.TakeOver(*reduced);
        return 0;
    }
    default:
        // No such depth (0, the list's default, among them).
        return 1;
    }
}

int32_t ExtractChannelProc(FilterRecord* record)
{
    if (!record)
        return 1;
    // Only the low byte of parameter 0 is used, defaulting to 0 (red). For example 0x102 selects 2
    // (blue), and values above 2 are refused by ExtractChannel.
    return ExtractChannel(record, IntParamOr(record, 0, 0) & 0xFF);
}

int32_t ExtractRedProc(FilterRecord* record) { return ExtractChannel(record, 0); }
int32_t ExtractGreenProc(FilterRecord* record) { return ExtractChannel(record, 1); }
int32_t ExtractBlueProc(FilterRecord* record) { return ExtractChannel(record, 2); }
int32_t KeepRedGreenProc(FilterRecord* record) { return KeepChannels(record, true, true, false); }
int32_t KeepRedBlueProc(FilterRecord* record) { return KeepChannels(record, true, false, true); }
int32_t KeepGreenBlueProc(FilterRecord* record) { return KeepChannels(record, false, true, true); }

// Parameter 0 points to CombineChannelsParams, and all three sources must be usable 8-bit bitmaps.
// sizeRule 1 takes the smallest width and height, any other value the largest: widths 100, 80 and
// 120 give 80 or 120. The sources are cut or extended in place and stay so even after a stop.
int32_t CombineChannelsProc(FilterRecord* record)
{
    void* p = nullptr;
    if (!record || !GetPointerParam(record, 0, p) || !p)
        return 1;
    auto* params = static_cast<CombineChannelsParams*>(p);
    TBitmap* src[3] = {params->red, params->green, params->blue};
    for (TBitmap* b : src)
        if (!Usable(b) || b->BitsPerPixel() != 8)
            return 1;
    TRecordBitmap bmp(record);
    if (!bmp)
        return 1;
    int w = src[0]->Width(), h = src[0]->Height();
    for (TBitmap* b : src) {
        w = params->sizeRule == 1 ? std::min(w, b->Width()) : std::max(w, b->Width());
        h = params->sizeRule == 1 ? std::min(h, b->Height()) : std::max(h, b->Height());
    }
    // An empty record bitmap first gets the output size so it can be converted and filled.
    if (bmp->Empty()) {
        if (!bmp->SetSize(w, h))
            throw std::bad_alloc();
    }
    auto backup = CopyOfBitmap(*bmp);
    if (bmp->BitsPerPixel() != 24)
        bmp->SetPixelFormat(pf24bit);
    Fit(*bmp, w, h);
    for (TBitmap* b : src)
        Fit(*b, w, h);
    const bool done = RunBands(record, h, QStringLiteral("Combine channels"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* out = bmp->ScanLine(y);
            const uint8_t* r = src[0]->ScanLine(y);
            const uint8_t* g = src[1]->ScanLine(y);
            const uint8_t* b = src[2]->ScanLine(y);
            for (int x = 0; x < w; ++x) {
                // Each source's byte becomes one channel of the output, in blue, green, red order.
                out[3 * x] = b[x];
                out[3 * x + 1] = g[x];
                out[3 * x + 2] = r[x];
            }
        }
    });
    if (!done) {
        bmp.TakeOver(*backup);
        return 1;
    }
    return 0;
}

// The second picture must not be the record's own bitmap. It is converted to 24 bits and fitted in
// place, and unlike the record it is not restored after a stop. sizeRule: 0 keeps the record's
// size, 1 takes the second's, 2 the larger of each, 3 the smaller.
int32_t AddImageProc(FilterRecord* record)
{
    void* p = nullptr;
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels() || !GetPointerParam(record, 0, p) || !p)
        return 1;
    auto* params = static_cast<AddImageParams*>(p);
    TBitmap* second = params->second;
    if (!Usable(second) || second == bmp.get())
        return 1;
    auto backup = CopyOfBitmap(*bmp);
    if (bmp->BitsPerPixel() != 24)
        bmp->SetPixelFormat(pf24bit);
    if (second->BitsPerPixel() != 24)
        second->SetPixelFormat(pf24bit);
    int w = bmp->Width(), h = bmp->Height();
    switch (params->sizeRule) {
    case 1: w = second->Width(); h = second->Height(); break;
    case 2: w = std::max(w, second->Width()); h = std::max(h, second->Height()); break;
    case 3: w = std::min(w, second->Width()); h = std::min(h, second->Height()); break;
    default: break;
    }
    Fit(*bmp, w, h);
    Fit(*second, w, h);
    // The key colour is arranged in pixel byte order so it compares directly.
    const uint8_t key[3] = {params->keyBlue, params->keyGreen, params->keyRed};
    const int mode = params->writeMode;
    const bool fuse = params->fuseOn != 0;
    const int pct = params->fusePercent;
    const bool done = RunBands(record, h, QStringLiteral("Add image"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* P = bmp->ScanLine(y);
            const uint8_t* S = second->ScanLine(y);
            for (int x = 0; x < w; ++x, P += 3, S += 3) {
                const bool sIsKey = S[0] == key[0] && S[1] == key[1] && S[2] == key[2];
                const bool pIsKey = P[0] == key[0] && P[1] == key[1] && P[2] == key[2];
                bool write = true;
                // Modes 0 and 1 write where the second pixel is not, or is, the key colour. Modes
                // 2 and 3 test the record's pixel instead, and any other mode always writes.
                switch (mode) {
                case 0: write = !sIsKey; break;
                case 1: write = sIsKey; break;
                case 2: write = !pIsKey; break;
                case 3: write = pIsKey; break;
                default: write = true; break;
                }
                if (!write)
                    continue;
                // With fusing, each byte blends by percent: at 25, S = 200 and P = 100 give (5000
                // + 7500) / 100 = 125. Without it the second picture's byte is copied.
                for (int c = 0; c < 3; ++c) {
                    if (fuse)
                        P[c] = uint8_t(std::clamp((pct * S[c] + (100 - pct) * P[c]) / 100, 0, 255));
                    else
                        P[c] = S[c];
                }
            }
        }
    });
    if (!done) {
        bmp.TakeOver(*backup);
        return 1;
    }
    return 0;
}

} // extern "C"
