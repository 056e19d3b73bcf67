// The point and lookup-table filters on small images: expected pixels come
// from the filters' formulas worked out by hand (halves rounded to even),
// with and without a selection.
#include "Bitmap.h"
#include "HostServices.h"
#include "PointListUnit.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "processing/TavixFilterManager.h"
#include "processing/filters/FilterFrame.h"
#include "processing/filters/PointFilters.h"
#include "shell/MainFilterPath.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// The nine channel values of the test image; each table gives a filter's output for these values
// in the same order.
constexpr std::array<uint8_t, 9> V = {0, 1, 118, 120, 127, 128, 138, 200, 255};
using Table = std::array<uint8_t, 9>; // output for each value of V

// Pixel x of every row: blue V[x], green V[(x+3)%9], red V[(x+6)%9].
void MakeImage(TBitmap& b)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(9, 3);
    for (int y = 0; y < 3; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < 9; ++x) {
            // Each channel reads V with its own offset, so every value appears in every channel:
            // pixel 0 has blue 0, green 120, red 138.
            p[3 * x] = V[x];
            p[3 * x + 1] = V[(x + 3) % 9];
            p[3 * x + 2] = V[(x + 6) % 9];
        }
    }
}

// Builds a list of long entries with ids from 1000, range -255 to 255; an empty vector leaves the
// list zeroed and get() returns null, so the filter runs on its defaults.
struct Params {
    FilterParamList list{};
    explicit Params(const std::vector<int32_t>& values)
    {
        if (values.empty())
            return;
        AllocParamList(int(values.size()), &list);
        for (std::size_t i = 0; i < values.size(); ++i)
            SetParamEntry(&list, int(i), uint32_t(1000 + i), META_TYPE_LONG, 1, "p", FilterValueInt(values[i]), -255, 255);
    }
    ~Params() { FreeParamList(&list); }
    FilterParamList* get() { return list.count ? &list : nullptr; }
};

// Runs the filter on the bitmap with an optional point-list selection and
// callbacks, as the host does.
int32_t RunOn(FilterProc fn, TBitmap& b, FilterParamList* params, const TPointList* selection = nullptr,
            CancelProc cancel = nullptr)
{
    FilterRecord r;
    // All fields start at zero before InitFilterRecord runs.
    std::memset(&r, 0, sizeof(r));
    InitFilterRecord(&r);
    r.params = params;
    r.pointList = const_cast<TPointList*>(selection);
    r.cancel = cancel;
    // The handles move from the bitmap into the record; the filter may swap them, e.g. when it
    // converts to 24 bits, so whatever the record holds afterwards is attached back.
    r.bitmap = b.ReleaseHandle();
    r.palette = b.ReleasePalette();
    const int32_t result = fn(&r);
    b.AttachHandles(r.bitmap, r.palette);
    return result;
}

struct LutCase {
    const char* name;
    FilterProc fn;
    std::vector<int32_t> params;
    Table blue, green, red;
};

const std::vector<LutCase>& LutCases()
{
    static const std::vector<LutCase> cases = [] {
        // Negative is 255 - v: 118 gives 137 and 255 gives 0.
        const Table neg = {255, 254, 137, 135, 128, 127, 117, 55, 0};
        // Adding 30 saturates at 255: 118 gives 148 and 255 stays 255.
        const Table bright30 = {30, 31, 148, 150, 157, 158, 168, 230, 255};
        const Table black{}, white = {255, 255, 255, 255, 255, 255, 255, 255, 255};
        // Contrast 100 maps 120 to 113.6, which rounds to 114, and 0 to -1638.4, which clamps to
        // 0.
        const Table contrast100 = {0, 0, 108, 114, 127, 128, 148, 255, 255};
        // Contrast -100 flattens every value to 128 or 127, as the curve checks further down
        // confirm.
        const Table contrastM100 = {128, 128, 128, 128, 128, 127, 127, 127, 127};
        // 118 and 138 land on halves (115.5, 140.5): even neighbours.
        const Table contrast25 = {0, 0, 116, 118, 127, 128, 140, 255, 255};
        const Table bc = {0, 0, 123, 127, 137, 138, 153, 255, 255};
        // Threshold 128 sends values below 128 to 0 and the rest to 255; threshold 2 sends only 0
        // and 1 to 0, and the default gives the same table as 128.
        const Table thr128 = {0, 0, 0, 0, 0, 255, 255, 255, 255};
        const Table thr2 = {0, 0, 255, 255, 255, 255, 255, 255, 255};
        // Brightness at its default changes nothing.
        const Table identity = V;
        // Green -20 floors at 0, so 118 gives 98 and 255 gives 235; red +10 caps at 255.
        const Table gMinus20 = {0, 0, 98, 100, 107, 108, 118, 180, 235};
        const Table rPlus10 = {10, 11, 128, 130, 137, 138, 148, 210, 255};
        return std::vector<LutCase>{
            {"negative", ColorNegativeProc, {}, neg, neg, neg},
            {"brightness +30", ColorBrightnessProc, {30}, bright30, bright30, bright30},
            {"brightness -255", ColorBrightnessProc, {-255}, black, black, black},
            {"brightness +255", ColorBrightnessProc, {255}, white, white, white},
            {"brightness default", ColorBrightnessProc, {}, identity, identity, identity},
            {"contrast 100", ColorContrastProc, {100}, contrast100, contrast100, contrast100},
            {"contrast -100", ColorContrastProc, {-100}, contrastM100, contrastM100, contrastM100},
            {"contrast 25", ColorContrastProc, {25}, contrast25, contrast25, contrast25},
            {"brightness 10 contrast 50", ColorBrightnessContrastProc, {10, 50}, bc, bc, bc},
            {"threshold 128", ColorThresholdProc, {128}, thr128, thr128, thr128},
            {"threshold default", ColorThresholdProc, {}, thr128, thr128, thr128},
            {"threshold 2", ColorThresholdProc, {2}, thr2, thr2, thr2},
            // red +10, green -20, blue +300 (out of range: clamped)
            {"adjust rgb", ColorAdjustRGBProc, {10, -20, 300}, white, gMinus20, rPlus10},
        };
    }();
    return cases;
}

void ExpectPixel(const TBitmap& b, int x, int y, const LutCase& c, bool changed)
{
    const uint8_t* p = b.ScanLine(y) + 3 * x;
    // The indices repeat the channel offsets of MakeImage, so each byte is checked against the
    // table entry for the value it started with.
    const int ib = x, ig = (x + 3) % 9, ir = (x + 6) % 9;
    EXPECT_EQ(p[0], changed ? c.blue[ib] : V[ib]) << "blue x=" << x << " y=" << y;
    EXPECT_EQ(p[1], changed ? c.green[ig] : V[ig]) << "green x=" << x << " y=" << y;
    EXPECT_EQ(p[2], changed ? c.red[ir] : V[ir]) << "red x=" << x << " y=" << y;
}

TEST(PointFilters, LookupFiltersWholeImage)
{
    for (const LutCase& c : LutCases()) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        MakeImage(b);
        Params p(c.params);
        // Every table filter hands back a 24-bit image.
        EXPECT_EQ(RunOn(c.fn, b, p.get()), 0);
        ASSERT_EQ(b.BitsPerPixel(), 24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                ExpectPixel(b, x, y, c, true);
    }
}

TEST(PointFilters, LookupFiltersInsideSelection)
{
    // Row 1 from column 2 to 5; rows 0 and 2 hold no selected pixel.
    TPointList sel;
    sel.AddPoint(5, 1);
    sel.AddPoint(2, 1);
    sel.AddPoint(3, 1);
    // RunOn passes the list as it stands, so it is sorted here before use.
    sel.SortPoints();
    for (const LutCase& c : LutCases()) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        MakeImage(b);
        Params p(c.params);
        EXPECT_EQ(RunOn(c.fn, b, p.get(), &sel), 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                ExpectPixel(b, x, y, c, y == 1 && x >= 2 && x <= 5);
    }
}

TEST(PointFilters, ContrastCurveValues)
{
    // The raw curve is neither rounded nor clamped: 0 at contrast 100 lies far below the byte
    // range.
    EXPECT_DOUBLE_EQ(ContrastCurve(100, 0), -1638.4);
    EXPECT_NEAR(ContrastCurve(100, 120), 113.6, 1e-9);
    EXPECT_DOUBLE_EQ(ContrastCurve(-100, 0), 128.0);
    EXPECT_DOUBLE_EQ(ContrastCurve(-100, 128), 127.0);
    EXPECT_DOUBLE_EQ(ContrastCurve(-100, 255), 127.0);
}

TEST(PointFilters, GreyStaysEightBitColourPaletteBecomes24)
{
    TBitmap grey(4, 1, pf8bit);
    SetGreyPalette(grey);
    uint8_t* row = grey.ScanLine(0);
    // On a grey 8-bit image the filter keeps 8 bits and changes the indices themselves; brightness
    // -255 sends all four to 0.
    row[0] = 0; row[1] = 100; row[2] = 200; row[3] = 255;
    Params p({-255});
    EXPECT_EQ(RunOn(ColorBrightnessProc, grey, p.get()), 0);
    ASSERT_EQ(grey.BitsPerPixel(), 8);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(grey.ScanLine(0)[x], 0);

    TBitmap colour(2, 1, pf8bit);
    QelRGBQuad pal[2] = {{10, 20, 30, 0}, {200, 100, 50, 0}}; // blue, green, red
    colour.SetColors(pal, 2);
    colour.ScanLine(0)[0] = 0;
    colour.ScanLine(0)[1] = 1;
    EXPECT_EQ(RunOn(ColorNegativeProc, colour, nullptr), 0);
    ASSERT_EQ(colour.BitsPerPixel(), 24);
    const uint8_t* q = colour.ScanLine(0);
    // A colour palette is expanded to 24 bits and each channel negated: entry 0 (10, 20, 30)
    // becomes 245, 235, 225 and entry 1 (200, 100, 50) becomes 55, 155, 205.
    EXPECT_EQ(q[0], 245); EXPECT_EQ(q[1], 235); EXPECT_EQ(q[2], 225);
    EXPECT_EQ(q[3], 55);  EXPECT_EQ(q[4], 155); EXPECT_EQ(q[5], 205);
}

TEST(PointFilters, OneBitNegativeComesBack24Bit)
{
    TBitmap mono(8, 2, pf1bit);
    QelRGBQuad pal[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    mono.SetColors(pal, 2);
    // Row 0 is all bit 0 (black) and row 1 all bit 1 (white); after the negative they swap, in a
    // 24-bit image.
    std::memset(mono.ScanLine(0), 0x00, 1);
    std::memset(mono.ScanLine(1), 0xFF, 1);
    EXPECT_EQ(RunOn(ColorNegativeProc, mono, nullptr), 0);
    ASSERT_EQ(mono.BitsPerPixel(), 24);
    EXPECT_EQ(mono.Pixel(3, 0), MakeColor(255, 255, 255));
    EXPECT_EQ(mono.Pixel(3, 1), MakeColor(0, 0, 0));
}

TEST(PointFilters, MissingOrEmptyImage)
{
    struct Case {
        FilterProc fn;
        int32_t expected;
    };
    // With no bitmap, threshold and the swaps answer 0 while the other filters answer 1; none of
    // them creates a bitmap.
    for (Case c : {Case{ColorNegativeProc, 1}, Case{ColorBrightnessProc, 1}, Case{ColorContrastProc, 1},
                   Case{ColorBrightnessContrastProc, 1}, Case{ColorThresholdProc, 0}, Case{ColorAdjustRGBProc, 1},
                   Case{SwapRGBtoBGRProc, 0}, Case{SwapRGBtoBRGProc, 0}}) {
        FilterRecord r;
        std::memset(&r, 0, sizeof(r));
        InitFilterRecord(&r);
        EXPECT_EQ(c.fn(&r), c.expected);
        EXPECT_EQ(r.bitmap, nullptr);
    }
}

int32_t gCancelAfter = 0;
int32_t CancelAfterCalls()
{
    // Counts down on each call and asks to stop once below zero: starting from 1, the first call
    // answers 0 and the second answers 1.
    return --gCancelAfter < 0 ? 1 : 0;
}

TEST(PointFilters, StopKeepsRowsDoneAndAnswersOne)
{
    TBitmap b;
        MakeImage(b);
    gCancelAfter = 1; // the first row runs, the second asks to stop
    EXPECT_EQ(RunOn(ColorNegativeProc, b, nullptr, nullptr, CancelAfterCalls), 1);
    ASSERT_FALSE(b.Empty());
    // Row 0 was negated (0 to 255) and kept, even though the run answered 1; row 1 still holds its
    // 0.
    EXPECT_EQ(b.ScanLine(0)[0], 255);
    EXPECT_EQ(b.ScanLine(1)[0], 0);
}

TEST(PointFilters, ChannelSwaps)
{
    // One pixel blue 1, green 2, red 3; expected bytes blue, green, red.
    struct Case {
        const char* name;
        FilterProc fn;
        std::array<uint8_t, 3> bgr;
    };
    const Case cases[] = {
        {"BGR", SwapRGBtoBGRProc, {3, 2, 1}}, // red <-> blue
        {"RBG", SwapRGBtoRBGProc, {2, 1, 3}}, // green <-> blue
        {"GRB", SwapRGBtoGRBProc, {1, 3, 2}}, // red <-> green
        {"BRG", SwapRGBtoBRGProc, {3, 1, 2}}, // red=G, green=B, blue=R
        {"GBR", SwapRGBtoGBRProc, {2, 3, 1}}, // red=B, green=R, blue=G
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b(3, 2, pf24bit);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                uint8_t* p = b.ScanLine(y) + 3 * x;
                p[0] = 1; p[1] = 2; p[2] = 3;
            }
        TPointList sel;
        // One selected pixel, at x 1 of row 0; all others must keep blue 1, green 2, red 3.
        sel.AddPoint(1, 0);
        sel.SortPoints();
        EXPECT_EQ(RunOn(c.fn, b, nullptr, &sel), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const uint8_t* p = b.ScanLine(y) + 3 * x;
                const bool in = y == 0 && x == 1;
                EXPECT_EQ(p[0], in ? c.bgr[0] : 1);
                EXPECT_EQ(p[1], in ? c.bgr[1] : 2);
                EXPECT_EQ(p[2], in ? c.bgr[2] : 3);
            }
    }
}

TEST(PointFilters, BrgThenGbrRestores)
{
    TBitmap b;
        MakeImage(b);
    // BRG turns (1, 2, 3) into (3, 1, 2), and GBR maps that back to (1, 2, 3), so the pair
    // restores the image.
    EXPECT_EQ(RunOn(SwapRGBtoBRGProc, b, nullptr), 0);
    EXPECT_EQ(RunOn(SwapRGBtoGBRProc, b, nullptr), 0);
    TBitmap ref;
    MakeImage(ref);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(b.ScanLine(y), ref.ScanLine(y), 27), 0);
}

TEST(PointFilters, SwapConverts8BitTo24)
{
    TBitmap grey(2, 1, pf8bit);
    SetGreyPalette(grey);
    grey.ScanLine(0)[0] = 7;
    // A swap on an 8-bit image converts it to 24 bits.
    EXPECT_EQ(RunOn(SwapRGBtoBGRProc, grey, nullptr), 0);
    EXPECT_EQ(grey.BitsPerPixel(), 24);
}

TEST(PointFilters, StoppedSwapsAnswerOne)
{
    for (FilterProc fn : {SwapRGBtoBGRProc, SwapRGBtoBRGProc}) {
        TBitmap b;
        MakeImage(b);
        // The stop comes at the second query, so each swap answers 1.
        gCancelAfter = 1;
        EXPECT_EQ(RunOn(fn, b, nullptr, nullptr, CancelAfterCalls), 1);
    }
}

// The main form's filter path on a picture of its own, with a host that
// answers the stop query with yes from its n-th call on.
class StopView : public IFilterPathView {
public:
    TBitmap* Graphic() override { return &image; }
    QString FileName() const override { return QStringLiteral("/tmp/pic.bmp"); }
    // ImageChanged does nothing, so the modified flag is set only through SetModified.
    void ImageChanged() override {}
    bool Modified() const override { return modified; }
    void SetModified(bool m) override { modified = m; }
    void ReopenImage() override {}
    TBitmap image;
    bool modified = false;
};

class StopAfterHost : public FakeHostServices {
public:
    // Answers yes once the queries exceed allowed: 0 stops at the first query and 3 at the fourth,
    // and the base host may also ask to stop.
    bool CancelRequested() override { return ++queries > allowed || FakeHostServices::CancelRequested(); }
    int queries = 0, allowed = 0;
};

// A stop during any of the table filters, the swaps or the conversions run
// from a menu leaves the picture as it was (depth included) and the run
// fails; a run without a stop goes through.
TEST(PointFilters, StopOnTheMenuRoadKeepsThePicture)
{
    const char* ids[] = {"QEL_COLOR_NEGATIVE",      "QEL_COLOR_BRIGHTNESS",     "QEL_COLOR_CONTRAST",
                         "QEL_COLOR_THRESHOLD",     "QEL_COLOR_ADJUST_RGB",     "QEL_CHANNEL_SWAP_RGB_BGR",
                         "QEL_CHANNEL_SWAP_RGB_GBR", "QEL_COLOR_SPACE_RGB_HSL", "QEL_COLOR_SPACE_HSL_RGB",
                         "QEL_COLOR_SPACE_RGB_YUV", "QEL_COLOR_SPACE_YUV_RGB",  "QEL_COLOR_SPACE_RGB_CMYK",
                         "QEL_COLOR_SPACE_CMYK_RGB"};
    // One thread and enough rows for several bands.
    SetFilterThreadCount(1);
    StopAfterHost host;
    SetHostServices(&host);
    for (const char* id : ids) {
        const FilterHeader* h = FilterManager().FindFilter(QString::fromLatin1(id));
        ASSERT_NE(h, nullptr) << id;
        for (int allowed : {0, 3, 1000}) {
            SCOPED_TRACE(std::string(id) + " stop after " + std::to_string(allowed));
            StopView view;
            view.image.SetPixelFormat(pf24bit);
            view.image.SetSize(37, 300);
            uint32_t seed = 99;
            for (int y = 0; y < 300; ++y)
                for (int i = 0; i < view.image.Stride(); ++i)
                    view.image.ScanLine(y)[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            TBitmap before;
            // A copy of the picture, depth included, to compare against after the run.
            before.Assign(view.image);
            // The preview dialog of the parameter filters is answered
            // with "apply" at once.
            TMainFilterPath path(view);
            path.SetPreviewDialog([](TBitmap&, FilterProc, FilterParamList*, const QString&) { return true; });
            host.queries = 0;
            host.allowed = allowed;
            const int32_t result = path.RunFilter(h);
            // The picture counts as the same only if the depth matches and every row's stride
            // bytes match.
            bool same = view.image.BitsPerPixel() == before.BitsPerPixel();
            for (int y = 0; same && y < 300; ++y)
                same = std::memcmp(view.image.ScanLine(y), before.ScanLine(y), size_t(before.Stride())) == 0;
            if (allowed == 1000) {
                EXPECT_EQ(result, 0);
                // Brightness, contrast and adjust at their defaults change
                // nothing.
                if (!h->params || std::string(id) == "QEL_COLOR_THRESHOLD")
                    EXPECT_FALSE(same);
            } else {
                // A stopped run answers 1, restores the picture and leaves it unmarked.
                EXPECT_EQ(result, 1);
                EXPECT_TRUE(same);
                EXPECT_FALSE(view.modified);
            }
        }
    }
    SetHostServices(nullptr);
    // Restores the host and the thread count so later tests run with their usual setup.
    SetFilterThreadCount(0);
}

} // namespace
