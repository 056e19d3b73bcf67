// The rotations and the neighbourhood filters of qel5_filters_plugin on
// small images worked out by hand.
#include "PluginSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace fp;

namespace {

// Looks the named export up in the extended library and runs it on the record's filter record. It
// hands back the filter's own status: these tests read 0 as done and 1 as refused or failed.
int32_t Apply(const char* name, Record& r)
{
    return Extended().Filter(name)(&r.rec);
}

TEST(ExtendedRotations, QuarterTurnsOf8And24BitImages)
{
    // One rotation case: the export to run, the bit depth, and the 3 x 2 source bytes row by row
    // next to the expected 2 x 3 result. For 24-bit images each pixel is three bytes, and these
    // move as one.
    struct Case {
        const char* name;
        int bits;
        std::vector<int> in;
        std::vector<int> out;
    } cases[] = {
        {"filterRR", 8, {1, 2, 3, 4, 5, 6}, {4, 1, 5, 2, 6, 3}},
        {"filterRL", 8, {1, 2, 3, 4, 5, 6}, {3, 6, 2, 5, 1, 4}},
        {"filterRR", 24,
         {1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24, 5, 15, 25, 6, 16, 26},
         {4, 14, 24, 1, 11, 21, 5, 15, 25, 2, 12, 22, 6, 16, 26, 3, 13, 23}},
        {"filterRL", 24,
         {1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24, 5, 15, 25, 6, 16, 26},
         {3, 13, 23, 6, 16, 26, 2, 12, 22, 5, 15, 25, 1, 11, 21, 4, 14, 24}},
    };
    // Each case pins the turn direction. For the rows {1,2,3} and {4,5,6}, a right turn gives
    // {4,1} {5,2} {6,3}: new row y is old column y read bottom to top. A left turn gives {3,6}
    // {2,5} {1,4}: the columns from the last one, each read top to bottom.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bits));
        QelImage* src = MakeImage(3, 2, c.bits, c.in);
        Record r(src);
        ASSERT_EQ(Apply(c.name, r), 0);
        // A rotation allocates a fresh block with swapped width and height and puts it in the
        // record, so the source pointer must no longer be the record's image.
        ASSERT_NE(r.Image(), src) << "a new block replaces the old one";
        EXPECT_EQ(r.Image()->width, 2);
        EXPECT_EQ(r.Image()->height, 3);
        EXPECT_EQ(r.Image()->bitsPerPixel, c.bits);
        EXPECT_EQ(Bytes(r.Image()), c.out);
    }
}

// An 8-bit turn must build a 256-entry colour table. It comes from the record's palette if there
// is one, else from the block's own table, else a grey ramp.
TEST(ExtendedRotations, ColourTableOfATurned8BitImage)
{
    // From the palette lent with the image: its entries, then zeros.
    Record withPalette(MakeImage(4, 3, 8));
    withPalette.rec.palette = qelPaletteCreate(16);
    for (int i = 0; i < 16; ++i)
        withPalette.rec.palette->entries[i] = QelRGBQuad{uint8_t(i), uint8_t(100 + i), uint8_t(200 + i), 7};
    QelPalette* lent = withPalette.rec.palette;
    ASSERT_EQ(Apply("filterRR", withPalette), 0);
    const QelImage* img = withPalette.Image();
    EXPECT_EQ(img->colorCount, 256);
    for (int i = 0; i < 256; ++i) {
        const QelRGBQuad q = img->colors[i];
        // The palette entries carry 7 in their reserved byte, but the copied table must hold 0
        // there. Entries 16 to 255 beyond the 16-entry palette must be all zero.
        const QelRGBQuad want = i < 16 ? QelRGBQuad{uint8_t(i), uint8_t(100 + i), uint8_t(200 + i), 0}
                                       : QelRGBQuad{0, 0, 0, 0};
        EXPECT_TRUE(q.blue == want.blue && q.green == want.green && q.red == want.red && q.reserved == 0) << i;
    }
    // The filter reads the lent palette but leaves the record pointing at the same object.
    EXPECT_EQ(withPalette.rec.palette, lent) << "the palette stays with the record";

    // Without a palette object, the block's own table.
    QelImage* own = MakeImage(4, 3, 8);
    // Only two entries are valid, so entry 1 (red 60) is copied and entry 2 must come out zero.
    own->colorCount = 2;
    own->colors[0] = QelRGBQuad{10, 20, 30, 0};
    own->colors[1] = QelRGBQuad{40, 50, 60, 0};
    Record withTable(own);
    ASSERT_EQ(Apply("filterRL", withTable), 0);
    EXPECT_EQ(withTable.Image()->colors[1].red, 60);
    EXPECT_EQ(withTable.Image()->colors[2].red, 0);

    // Neither: the grey ramp.
    Record bare(MakeImage(4, 3, 8));
    // With no palette object and a colorCount of 0, entry i must be grey level i in every channel.
    ASSERT_EQ(Apply("filterRR", bare), 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(bare.Image()->colors[i].red == i && bare.Image()->colors[i].blue == i) << i;
}

// Rotations take only 8-bit and 24-bit images. Any other depth, and a cancelled run, must return 1
// and leave the record on the untouched source block.
TEST(ExtendedRotations, OtherDepthsAndCancelKeepTheImageAndFail)
{
    for (const char* name : {"filterRR", "filterRL"}) {
        for (int bits : {1, 4, 16, 32}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(bits));
            QelImage* src = RandomImage(5, 3, bits, 9);
            const std::vector<int> before = Bytes(src);
            Record r(src);
            EXPECT_EQ(Apply(name, r), 1);
            EXPECT_EQ(r.Image(), src);
            EXPECT_EQ(Bytes(src), before);
        }
        // A half-turned image would replace the picture with black columns.
        QelImage* src = RandomImage(5, 30, 24, 9);
        const std::vector<int> before = Bytes(src);
        Record r(src);
        // The call log arms the record's cancel so the run stops part way. The progress test below
        // shows Reset(50) stopping after row 50's report. A rotation that stops must discard its
        // half-filled new block and keep the source.
        CallLog::Reset(10);
        CallLog::Attach(r.rec);
        EXPECT_EQ(Apply(name, r), 1);
        EXPECT_EQ(r.Image(), src);
        EXPECT_EQ(Bytes(src), before);
    }
}

TEST(ExtendedFindEdges, HandWorkedImages)
{
    // One edge case: a description, the size, 8-bit bytes in and out, and an optional selection.
    struct Case {
        const char* what;
        int w, h;
        std::vector<int> in, out;
        std::vector<FilterPoint> points;
    } cases[] = {
        {"3x3: rows 0..1 from right and lower neighbours, bottom row cleared, last column kept",
         3, 3,
         {10, 21, 40, 10, 60, 40, 0, 90, 30},
         {5, 29, 40, 30, 25, 40, 0, 0, 30}, {}},
        {"uniform image", 4, 3,
         {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
         {0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 7}, {}},
        {"one row: nothing", 3, 1, {1, 50, 3}, {1, 50, 3}, {}},
        {"one column: nothing", 1, 3, {1, 50, 3}, {1, 50, 3}, {}},
        {"a selection reaching the last column stops one short", 3, 2,
         {10, 20, 200, 30, 40, 50},
         {10, 100, 200, 30, 0, 50},
         {{1, 0}, {2, 0}}},
    };
    // The expected bytes follow (|p - right| + |p - below|) / 2, truncated. For the 3x3 case,
    // pixel 21 has right 40 and below 60: (19 + 39) / 2 = 29. Pixel 10 in row 1 has right 60 and
    // below 0: (50 + 10) / 2 = 30. The last column keeps its bytes, and the bottom row is cleared
    // except that column. Images of one row or one column are left alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r(MakeImage(c.w, c.h, 8, c.in));
        // In the selection case, row 0 spans x = 1..2. Only x = 1 is filtered: 20 has right 200
        // and below 40, so (180 + 20) / 2 = 100. The pixel below it, at x = 1 in the bottom row,
        // comes out 0, while x = 0 keeps its 30.
        r.SetPoints(c.points);
        EXPECT_EQ(Apply("filterFindEdg", r), 0);
        EXPECT_EQ(Bytes(r.Image()), c.out);
    }
    // 24-bit: each byte of a pixel on its own.
    Record rgb(MakeImage(2, 2, 24, {10, 20, 30, 14, 20, 0, 10, 24, 30, 0, 0, 0}));
    EXPECT_EQ(Apply("filterFindEdg", rgb), 0);
    // Each colour byte is worked with the same bytes of its neighbours. For pixel (0,0): blue (4 +
    // 0) / 2 = 2, green (0 + 4) / 2 = 2, red (30 + 0) / 2 = 15.
    EXPECT_EQ(Bytes(rgb.Image()), (std::vector<int>{2, 2, 15, 14, 20, 0, 0, 0, 0, 0, 0, 0}));
}

// The median of every 3 x 3 neighbourhood inside the span, read from the
// unchanged image.
std::vector<int> ReferenceMedian(const QelImage* img, const std::vector<FilterPoint>& points)
{
    // Starting from a copy means every pixel the loops skip keeps its value. The border rows and
    // columns, and anything outside the selection, stay as they were.
    std::vector<int> out = Bytes(img);
    const int bpp = img->bitsPerPixel / 8, rowBytes = img->width * bpp;
    // Only rows with a full 3 x 3 neighbourhood, 1 to height-2, are filtered.
    for (int y = 1; y < img->height - 1; ++y) {
        int first = 0, last = img->width - 1;
        if (!points.empty()) {
            // With a selection, a row that has no points gets first = 1 and last = 0, so its x
            // loop below never runs.
            first = 1;
            last = 0;
            std::vector<int> xs;
            for (const FilterPoint& p : points)
                if (p.y == y)
                    xs.push_back(p.x);
            if (!xs.empty()) {
                // The span runs from the row's first listed point to its last, in list order, not
                // by min and max. The test selections list x in rising order.
                first = xs.front();
                last = xs.back();
            }
        }
        // Only pixels strictly inside the span are filtered. A span of 3..15 filters 4..14, and a
        // single point or two neighbours filter nothing.
        for (int x = first + 1; x <= last - 1; ++x)
            for (int c = 0; c < bpp; ++c) {
                int v[9], n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        v[n++] = qelImageRow(img, y + dy)[(x + dx) * bpp + c];
                // After nth_element, v[4] holds the fifth smallest of the nine values, which is
                // the median.
                std::nth_element(v, v + 4, v + 9);
                out[size_t(y * rowBytes + x * bpp + c)] = v[4];
            }
    }
    return out;
}

TEST(ExtendedMedian, HandWorkedImages)
{
    // amount is set through the record's amount entry. The names choose between the plain and the
    // strong median.
    struct Case {
        const char* what;
        const char* name;
        int w, h, amount;
        std::vector<int> in, out;
    } cases[] = {
        {"3x3: only the centre", "filterMedian", 3, 3, 1,
         {9, 1, 8, 2, 7, 3, 6, 4, 5}, {9, 1, 8, 2, 5, 3, 6, 4, 5}},
        {"from a copy", "filterMedian", 4, 3, 1,
         {9, 9, 0, 0, 9, 0, 0, 9, 9, 9, 9, 0}, {9, 9, 0, 0, 9, 9, 0, 9, 9, 9, 9, 0}},
        {"strong: the filtered left neighbour counts", "filterMedianStrong", 4, 3, 1,
         {9, 9, 0, 0, 9, 0, 0, 9, 9, 9, 9, 0}, {9, 9, 0, 0, 9, 9, 9, 9, 9, 9, 9, 0}},
        {"two rows: nothing", "filterMedian", 4, 2, 1,
         {9, 0, 9, 0, 0, 9, 0, 9}, {9, 0, 9, 0, 0, 9, 0, 9}},
        {"two columns: nothing", "filterMedianStrong", 2, 4, 1,
         {9, 0, 0, 9, 9, 0, 0, 9}, {9, 0, 0, 9, 9, 0, 0, 9}},
        {"amount 0: nothing", "filterMedian", 3, 3, 0,
         {9, 1, 8, 2, 7, 3, 6, 4, 5}, {9, 1, 8, 2, 7, 3, 6, 4, 5}},
    };
    // The "from a copy" and "strong" cases differ only at row 1, x = 2. Its neighbourhood in the
    // input holds five 0s and four 9s, so the plain median gives 0. The strong filter has already
    // turned x = 1 from 0 into 9. That makes five 9s, so the result is 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r(MakeImage(c.w, c.h, 8, c.in));
        r.SetAmount(c.amount);
        EXPECT_EQ(Apply(c.name, r), 0);
        EXPECT_EQ(Bytes(r.Image()), c.out);
    }
}

TEST(ExtendedMedian, MatchesTheMedianOfEveryNeighbourhood)
{
    struct Case {
        int w, h, bits;
        std::vector<FilterPoint> points;
    } cases[] = {
        {37, 23, 8, {}},
        {37, 23, 24, {}},
        {300, 120, 24, {}},
        {19, 9, 24, {{3, 2}, {15, 2}, {0, 3}, {18, 3}, {5, 5}, {6, 5}, {7, 6}}},
        {9, 9, 8, {{4, 4}}},
    };
    // The selection case covers several row shapes. Row 3 spans the full width, 0..18. Row 5 has
    // adjacent points 5 and 6, and row 6 has a single point; neither of these gets any filtered
    // pixel.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.bits));
        // Seeding with w*h gives each case its own repeatable random image.
        QelImage* img = RandomImage(c.w, c.h, c.bits, uint32_t(c.w * c.h));
        const std::vector<int> want = ReferenceMedian(img, c.points);
        Record r(img);
        r.SetPoints(c.points);
        EXPECT_EQ(Apply("filterMedian", r), 0);
        EXPECT_EQ(Bytes(r.Image()), want);
    }
    // Amounts past the list's range run its largest.
    Record most(RandomImage(12, 12, 8, 3)), wild(RandomImage(12, 12, 8, 3));
    most.SetAmount(10);
    wild.SetAmount(1000000);
    ASSERT_EQ(Apply("filterBlur3x3", most), 0);
    ASSERT_EQ(Apply("filterBlur3x3", wild), 0);
    // Smooth's amount entry allows at most 10. Matching bytes show that 1000000 runs the same
    // number of passes as 10.
    EXPECT_EQ(Bytes(wild.Image()), Bytes(most.Image()));

    // Two passes are the median of the median.
    QelImage* img = RandomImage(40, 30, 24, 77);
    Record once(img);
    ASSERT_EQ(Apply("filterMedian", once), 0);
    // Both records start from seed 77, so they hold identical images. Amount 2 must equal one pass
    // followed by the reference median of that result.
    const std::vector<int> want = ReferenceMedian(once.Image(), {});
    Record twice(RandomImage(40, 30, 24, 77));
    twice.SetAmount(2);
    ASSERT_EQ(Apply("filterMedian", twice), 0);
    EXPECT_EQ(Bytes(twice.Image()), want);
}

TEST(ExtendedBlur, HandWorkedImages)
{
    // One blur case: the export, size, amount and 8-bit bytes in and out, all hand checked.
    struct Case {
        const char* what;
        const char* name;
        int w, h, amount;
        std::vector<int> in, out;
    } cases[] = {
        {"smooth 3x3: centre and edge middles, corners kept", "filterBlur3x3", 3, 3, 1,
         {0, 0, 0, 0, 90, 0, 0, 0, 0}, {0, 15, 0, 17, 13, 4, 0, 5, 0}},
        {"smooth of a uniform image", "filterBlur3x3", 4, 3, 3,
         std::vector<int>(12, 77), std::vector<int>(12, 77)},
        {"smooth amount 0", "filterBlur3x3", 3, 3, 0,
         {0, 0, 0, 0, 90, 0, 0, 0, 0}, {0, 0, 0, 0, 90, 0, 0, 0, 0}},
        {"smooth of one row", "filterBlur3x3", 4, 1, 1, {0, 90, 0, 9}, {0, 90, 0, 9}},
        {"smooth of one column", "filterBlur3x3", 1, 4, 1, {0, 90, 0, 9}, {0, 90, 0, 9}},
        {"gaussian 5x5 impulse", "filterBlurGauss", 5, 5, 1,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 2, 0, 0, 0, 0, 10, 0, 0, 3, 11, 18, 2, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0}},
        {"gaussian of a uniform image", "filterBlurGauss", 7, 6, 2,
         std::vector<int>(42, 201), std::vector<int>(42, 201)},
        {"gaussian of three rows", "filterBlurGauss", 6, 3, 1,
         {0, 9, 0, 9, 0, 9, 9, 0, 9, 0, 9, 0, 0, 9, 0, 9, 0, 9},
         {0, 9, 0, 9, 0, 9, 9, 0, 9, 0, 9, 0, 0, 9, 0, 9, 0, 9}},
        {"gaussian of three columns", "filterBlurGauss", 3, 6, 1,
         {0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9},
         {0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9}},
    };
    // The tests pin these results. For Smooth, corners keep their bytes, a uniform image stays
    // uniform, and amount 0, one row or one column leaves the image unchanged. For the Gaussian,
    // images with three rows or three columns are unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r(MakeImage(c.w, c.h, 8, c.in));
        r.SetAmount(c.amount);
        EXPECT_EQ(Apply(c.name, r), 0);
        EXPECT_EQ(Bytes(r.Image()), c.out);
    }
}

TEST(ExtendedBlur, RowsOutsideTheSelectionKeepTheirPixels)
{
    // Each of these filters is given a selection of points (0,3) and (7,3). Row 3 must change, and
    // every other row must keep its bytes.
    for (const char* name : {"filterBlur3x3", "filterBlurGauss", "filterMedianStrong", "filterFindEdg"}) {
        SCOPED_TRACE(name);
        QelImage* img = RandomImage(8, 8, 24, 21);
        const std::vector<int> before = Bytes(img);
        Record r(img);
        r.SetPoints({{0, 3}, {7, 3}});
        EXPECT_EQ(Apply(name, r), 0);
        const std::vector<int> after = Bytes(r.Image());
        bool rowChanged = false;
        for (int y = 0; y < 8; ++y) {
            // Each 8-pixel 24-bit row is 24 bytes, so row y occupies bytes y*24 to (y+1)*24 of the
            // flat byte vector.
            const bool same = std::equal(after.begin() + y * 24, after.begin() + (y + 1) * 24, before.begin() + y * 24);
            if (y == 3)
                rowChanged = !same;
            else
                EXPECT_TRUE(same) << "row " << y;
        }
        EXPECT_TRUE(rowChanged);
    }
}

// The neighbourhood filters take only 8-bit and 24-bit images. Other depths must return 1 with the
// bytes unchanged, since doing nothing does not count as success.
TEST(ExtendedNeighbourhood, OtherDepthsAreRefusedUnchanged)
{
    for (const char* name : {"filterFindEdg", "filterMedian", "filterMedianStrong", "filterBlur3x3", "filterBlurGauss"}) {
        for (int bits : {1, 4, 16, 32}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(bits));
            QelImage* img = RandomImage(9, 9, bits, 4);
            const std::vector<int> before = Bytes(img);
            Record r(img);
            EXPECT_EQ(Apply(name, r), 1) << "nothing done is no success";
            EXPECT_EQ(Bytes(r.Image()), before);
        }
    }
}

} // namespace
