/*
 * Loads the 768 x 512 image of a Photo-CD image pack, or the 192 x 128 first image of an overview
 * pack, as 24-bit colour. ReadImageHeader reads the 6144-byte header to recognise the pack and its
 * orientation. LoadFromStream reads the uncompressed luma plane and the half-size chroma planes at
 * a fixed sector, then widens both chroma planes with Upsample. It converts each row from Photo
 * YCC through Converter and writes it to the bitmap, with a quarter turn when the orientation is 1
 * or 3. Loading and upsampling stop early when AbortRequested answers true.
 */
#include "PCDReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t kSector = 2048;
constexpr size_t kHeader = 6144;

bool IsOverview(const uint8_t* h) { return std::memcmp(h, "PCD_OPA", 7) == 0; }
bool IsImagePack(const uint8_t* h) { return std::memcmp(h + 2048, "PCD", 3) == 0; }

// Widens a chroma plane (stride w) from its top-left (w/2) x (h/2) to w x h.
void Upsample(uint8_t* p, uint32_t w, uint32_t h)
{
    // Rows are widened bottom up and right to left, so writing sample 2x of row 2y never
    // overwrites an input not yet read. Inputs 10 and 20 give 10 and 15, and the last input is
    // repeated.
    const uint32_t w2 = w / 2, h2 = h / 2;
    for (uint32_t y = h2; y-- > 0;) {
        uint8_t* in = p + size_t(y) * w;
        uint8_t* out = p + size_t(2 * y) * w;
        for (uint32_t x = w2; x-- > 0;) {
            const unsigned a = in[x];
            const unsigned b = x + 1 < w2 ? in[x + 1] : a;
            out[2 * x] = uint8_t(a);
            out[2 * x + 1] = uint8_t(x + 1 < w2 ? (a + b + 1) / 2 : a);
        }
    }
    // Odd rows come from the even rows around them: even columns average two samples, and odd
    // columns average the four diagonal ones.
    for (uint32_t y = 0; y + 1 < h2; ++y) {
        const uint8_t* above = p + size_t(2 * y) * w;
        const uint8_t* below = above + 2 * size_t(w);
        uint8_t* row = p + size_t(2 * y + 1) * w;
        for (uint32_t x = 0; x < w; ++x) {
            if (x % 2 == 0 || x + 2 >= w)
                row[x] = uint8_t((above[x] + below[x] + 1) / 2);
            else
                row[x] = uint8_t((above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1] + 2) / 4);
        }
    }
    // The last row has no row below it, so it copies the one above.
    if (h >= 2)
        std::memcpy(p + size_t(h - 1) * w, p + size_t(h - 2) * w, w);
}

} // namespace

bool TPCDGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    // The 2051 bytes reach byte 2050, the end of the PCD tag at byte 2048.
    if (stream.Remaining() <= kHeader)
        return false;
    uint8_t h[2051];
    if (stream.Read(h, sizeof h) != sizeof h)
        return false;
    return IsOverview(h) || IsImagePack(h);
}

bool TPCDGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    // Index i gives 192 << i by 128 << i, so 2 gives 768 x 512 and 5 gives 6144 x 4096. Above 2,
    // the image is Huffman-coded.
    int index = std::clamp(imageIndex, 0, 5);
    std::vector<uint8_t> h(kHeader);
    stream.ReadBuffer(h.data(), kHeader);
    TImageProperties& p = ImageHeader;
    p.OverviewPack = IsOverview(h.data());
    if (!p.OverviewPack && !IsImagePack(h.data()))
        return false;
    p.Orientation = h[3586] & 3;
    if (p.OverviewPack)
        index = 0;
    p.PixelWidth = 192u << index;
    p.PixelHeight = 128u << index;
    if (p.Orientation == 1 || p.Orientation == 3)
        std::swap(p.PixelWidth, p.PixelHeight);
    p.Scheme = psPhotoYCC;
    p.SampleBits = 8;
    p.SampleCount = 3;
    p.PixelBits = 24;
    p.Coding = index <= 2 ? ckNone : ckPhotoCDHuffman;
    return true;
}

void TPCDGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    SourceStream = &stream;
    // Index 2 makes the header report the 768 x 512 size, or 192 x 128 for an overview pack.
    if (!ReadImageHeader(stream, 2))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    stream.Seek(StreamOrigin);
    BeginRows(kStagePreparing);
    const TImageProperties& hp = ImageHeader;
    const bool overview = hp.OverviewPack;
    const uint8_t orientation = hp.Orientation;
    const uint32_t r = overview ? 0 : 2;
    const uint32_t W = 192u << r, H = 128u << r;
    std::vector<uint8_t> planes[3];
    for (auto& pl : planes)
        pl.assign(size_t(W) * H, 0);
    // The data start at sector 5 for an overview pack and at sector 96 otherwise, which is byte
    // 10240 or byte 196608.
    stream.Seek(StreamOrigin + (overview ? 5 : 96) * kSector);
    Converter.SetInScheme(psPhotoYCC);
    Converter.SetOutScheme(psBGR);
    Converter.SetInSampleBits(8);
    Converter.SetOutSampleBits(8);
    Converter.SetInSampleCount(3);
    Converter.SetOutSampleCount(3);
    Converter.InFlags = 0;
    Converter.OutFlags = 0;
    const float weights[3] = {0.2125f, 0.7154f, 0.0721f};
    Converter.SetChromaParams(weights, 3, 2, 2);
    Progress(psEnding, 100, true, "");

    BeginRows(kStageLoading);
    // Each group is two luma rows, then one half-width row of each chroma plane, stored at stride
    // W in the top-left quarter that Upsample expects. At a W of 768, a group is 1536 + 384 + 384
    // bytes, and there are 256 groups.
    for (uint32_t g = 0; g < H / 2; ++g) {
        // Row g 128 of an H of 512 reports 50 percent.
        Progress(psRunning, int(std::nearbyint(double(2 * g) * 100.0 / H)), false, "");
        if (AbortRequested())
            return;
        stream.ReadBuffer(planes[0].data() + size_t(2 * g) * W, 2 * size_t(W));
        stream.ReadBuffer(planes[1].data() + size_t(g) * W, W / 2);
        stream.ReadBuffer(planes[2].data() + size_t(g) * W, W / 2);
    }
    Progress(psEnding, 100, true, "");
    BeginRows(kStageUpsampling);
    Upsample(planes[1].data(), W, H);
    Progress(psRunning, 80, false, "");
    if (AbortRequested())
        return;
    Upsample(planes[2].data(), W, H);
    Progress(psRunning, 100, false, "");
    Progress(psEnding, 100, true, "");

    BeginRows(kStageTransfering);
    const bool turned = orientation == 1 || orientation == 3;
    SizeBitmap(turned ? H : W, turned ? W : H, 24, stream, 1e9);
    std::vector<uint8_t> row(size_t(W) * 3);
    for (uint32_t y = 0; y < H; ++y) {
        const void* src[3] = {planes[0].data() + size_t(y) * W, planes[1].data() + size_t(y) * W,
                              planes[2].data() + size_t(y) * W};
        if (!turned) {
            Converter.ConvertPixels(src, 3, ScanLine(int(y)), W);
        } else {
            Converter.ConvertPixels(src, 3, row.data(), W);
            for (uint32_t x = 0; x < W; ++x) {
                // 1: a quarter turn counter-clockwise; 3: clockwise.
                const uint32_t by = orientation == 1 ? W - 1 - x : x;
                const uint32_t bx = orientation == 1 ? y : H - 1 - y;
                std::memcpy(ScanLine(int(by)) + 3 * size_t(bx), row.data() + 3 * size_t(x), 3);
            }
        }
        if (RowDone(y, H))
            return;
    }
    Progress(psEnding, 100, true, "");
}

namespace extclasses {
const TGraphicClass PCD = {"TPCDGraphic", true, &TPCDGraphic::AcceptsStream,
                           [] { return std::unique_ptr<TExtFormatGraphic>(new TPCDGraphic); }, false};
}
