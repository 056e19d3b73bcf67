/*
 * Builds small test bitmaps from value lists, reads their bytes back, compares them, and runs a
 * filter procedure the way the host does. Runner zeroes and initialises a FilterRecord, moves the
 * bitmap's handles into it, calls the filter, then reattaches whatever handles the record holds
 * afterwards, so a filter that replaces its bitmap hands the new one back. Stop requests go
 * through two file-level counters behind the record's cancel callback, reset at the start of each
 * run. Params owns a parameter list and frees it on destruction.
 */
#include "FilterKit.h"

#include "formats/TavixGraph.h"

#include <cstring>

namespace kit {

std::unique_ptr<TBitmap> Grey(int w, int h, const std::vector<int>& values)
{
    auto b = std::make_unique<TBitmap>(w, h, pf8bit);
    SetGreyPalette(*b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->ScanLine(y)[x] = uint8_t(values[size_t(y * w + x)]);
    return b;
}

std::unique_ptr<TBitmap> Rgb(int w, int h, const std::vector<RGB>& pixels)
{
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB& p = pixels[size_t(y * w + x)];
            uint8_t* q = b->ScanLine(y) + 3 * x;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return b;
}

std::vector<int> Values(const TBitmap& b, int channel)
{
    std::vector<int> v;
    // 24-bit steps 3 bytes, 32-bit 4, anything else 1, where channel is ignored.
    const int step = b.BitsPerPixel() == 24 ? 3 : (b.BitsPerPixel() == 32 ? 4 : 1);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            v.push_back(b.ScanLine(y)[x * step + (step == 1 ? 0 : channel)]);
    return v;
}

std::vector<RGB> Pixels(const TBitmap& b)
{
    std::vector<RGB> v;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.ScanLine(y) + 3 * x;
            v.push_back({p[2], p[1], p[0]});
        }
    return v;
}

bool SamePicture(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel())
        return false;
    const size_t bytes = size_t((a.Width() * a.BitsPerPixel() + 7) / 8);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0)
            return false;
    return true;
}

Params::Params(const std::vector<int32_t>& ints)
{
    // An empty list is never allocated, so list stays zeroed and get() returns null.
    if (ints.empty())
        return;
    AllocParamList(int(ints.size()), &list);
    for (size_t i = 0; i < ints.size(); ++i)
        SetParamEntry(&list, int(i), uint32_t(1000 + i), META_TYPE_LONG, 1, "p", FilterValueInt(ints[i]), 0, 0);
}

Params::~Params()
{
    FreeParamList(&list);
}

void Params::SetFloat(int index, float v)
{
    SetParamEntry(&list, index, uint32_t(1000 + index), META_TYPE_FLOAT, 1, "f", FilterValueFloat(v), 0, 0);
}

namespace {
int gStopAfter = -1;
int gQueries = 0;
int32_t StopAnswer()
{
    ++gQueries;
    // gStopAfter -1 never stops; with 3 the answers are no, no, no, then yes from the fourth query
    // on.
    return gStopAfter >= 0 && gQueries > gStopAfter ? 1 : 0;
}
} // namespace

int32_t Runner::operator()(FilterProc fn, TBitmap& b) const
{
    FilterRecord r;
    std::memset(&r, 0, sizeof(r));
    InitFilterRecord(&r);
    r.params = params;
    r.pointList = const_cast<TPointList*>(selection);
    r.fileName = fileName;
    gQueries = 0;
    // stop sets the limit to 0, so the very first query answers yes.
    gStopAfter = stop ? 0 : stopAfter;
    if (stop || stopAfter >= 0)
        r.cancel = StopAnswer;
    r.bitmap = b.ReleaseHandle();
    r.palette = b.ReleasePalette();
    const int32_t result = fn(&r);
    b.AttachHandles(r.bitmap, r.palette);
    gStopAfter = -1;
    return result;
}

} // namespace kit
