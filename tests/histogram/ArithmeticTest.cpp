/*
 * Checks ApplyArithmeticToFiles against an in-memory reader instead of real files. Files maps each
 * name to a size and one colour, Read fills a 24-bit bitmap of that size with that colour, and
 * Reader wraps Read as the TArithmeticReader callback the function takes. The three tests cover
 * each operation's result for one pixel pair, how the target's size follows the files, which files
 * are used or skipped, the failure codes that leave the target as it was, and when progress is
 * reported and what a cancel ends.
 */
#include "Bitmap.h"
#include "processing/arithmetic.h"

#include <QSize>

#include <gtest/gtest.h>

#include <map>

namespace {

// Fake file store: a name maps to the image size and the single colour that fills it.
struct Files {
    std::map<QString, std::pair<QSize, TColor>> images;
    // Returns 1 for a name not in the map and leaves the bitmap untouched; otherwise rebuilds it
    // as 24-bit at the stored size, paints every pixel and returns 0.
    int Read(const QString& name, TBitmap* into) const
    {
        auto it = images.find(name);
        if (it == images.end())
            return 1;
        into->Clear();
        into->SetPixelFormat(pf24bit);
        into->SetSize(it->second.first.width(), it->second.first.height());
        for (int y = 0; y < into->Height(); ++y)
            for (int x = 0; x < into->Width(); ++x)
                into->SetPixel(x, y, it->second.second);
        return 0;
    }
    // The lambda captures this, so the Files object must outlive every call through the returned
    // reader; each test here keeps it alive for the whole call.
    TArithmeticReader Reader() const
    {
        return [this](const QString& n, TBitmap* b) { return Read(n, b); };
    }
};

} // namespace

TEST(Arithmetic, PixelTable)
{
    // op is one of the ao constants, a and b are the grey levels of files "a" and "b", and want is
    // the expected grey: 200+100 saturates at 255, 10-200 clamps to 0, and the average of 255 and
    // 0 or of 3 and 4 rounds down to 127 and 3.
    struct Case {
        int op;
        uint8_t a, b, want;
    } cases[] = {
        {aoMax, 10, 200, 200},       {aoMin, 10, 200, 10},         {aoDifference, 10, 200, 190},
        {aoDifference, 200, 10, 190}, {aoAdd, 200, 100, 255},      {aoAdd, 20, 30, 50},
        {aoSubtract, 10, 200, 0},    {aoSubtract, 200, 10, 190},   {aoAverage, 255, 0, 127},
        {aoAverage, 3, 4, 3},        {aoDifference, 0, 255, 255},  {aoAverage, 255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " a " << int(c.a) << " b " << int(c.b));
        Files f;
        f.images[QStringLiteral("a")] = {QSize(2, 2), MakeColor(c.a, c.a, c.a)};
        f.images[QStringLiteral("b")] = {QSize(2, 2), MakeColor(c.b, c.b, c.b)};
        // The target starts at 1x1 and is read at (1,1) below, so the call must also resize it to
        // the files' 2x2.
        TBitmap target(1, 1, pf24bit);
        ASSERT_EQ(ApplyArithmeticToFiles({"a", "b"}, c.op, &target, nullptr, f.Reader()), 0);
        EXPECT_EQ(target.Pixel(1, 1), MakeColor(c.want, c.want, c.want));
    }
}

// Result size is the common top-left part of the files; operations are checked for which files
// take part, and the failure codes for a missing or single file.
TEST(Arithmetic, SizesFilesAndFailures)
{
    Files f;
    f.images[QStringLiteral("a")] = {QSize(100, 100), MakeColor(1, 1, 1)};
    f.images[QStringLiteral("b")] = {QSize(80, 120), MakeColor(5, 5, 5)};
    f.images[QStringLiteral("c")] = {QSize(90, 90), MakeColor(9, 9, 9)};
    TBitmap target(1, 1, pf24bit);

    // Max of three: the common top-left part, every file merged.
    ASSERT_EQ(ApplyArithmeticToFiles({"a", "b", "c"}, aoMax, &target, nullptr, f.Reader()), 0);
    // Width is the smallest of 100, 80 and 90, and height the smallest of 100, 120 and 90.
    EXPECT_EQ(target.Width(), 80);
    EXPECT_EQ(target.Height(), 90);
    // At the far corner of the common area, the max of the greys 1, 5 and 9 is 9.
    EXPECT_EQ(target.Pixel(79, 89), MakeColor(9, 9, 9));

    // Add uses the first two only; an unreadable later file is skipped.
    ASSERT_EQ(ApplyArithmeticToFiles({"a", "b", "c"}, aoAdd, &target, nullptr, f.Reader()), 0);
    // 1 + 5 = 6: file "c" (grey 9) takes no part in Add.
    EXPECT_EQ(target.Pixel(0, 0), MakeColor(6, 6, 6));
    // "missing" is skipped, so Min works on "a" and "c": width min(100, 90) = 90 and grey min(1,
    // 9) = 1.
    ASSERT_EQ(ApplyArithmeticToFiles({"a", "missing", "c"}, aoMin, &target, nullptr, f.Reader()), 0);
    EXPECT_EQ(target.Width(), 90);
    EXPECT_EQ(target.Pixel(0, 0), MakeColor(1, 1, 1));

    // Too few files, or an unreadable first one: nothing changes.
    TBitmap keep(3, 3, pf24bit);
    keep.SetPixel(2, 2, MakeColor(7, 8, 9));
    // A single name is too few and returns 1.
    EXPECT_EQ(ApplyArithmeticToFiles({"a"}, aoMax, &keep, nullptr, f.Reader()), 1);
    // An unreadable first file also returns 1, even with a readable file after it.
    EXPECT_EQ(ApplyArithmeticToFiles({"missing", "a"}, aoMax, &keep, nullptr, f.Reader()), 1);
    // After both failures the 3x3 target keeps its size and its marked pixel.
    EXPECT_EQ(keep.Width(), 3);
    EXPECT_EQ(keep.Pixel(2, 2), MakeColor(7, 8, 9));
}

TEST(Arithmetic, ProgressOnlyForLargeTargetsAndCancelEndsOnePass)
{
    Files f;
    f.images[QStringLiteral("a")] = {QSize(4, 4), MakeColor(0, 0, 0)};
    f.images[QStringLiteral("b")] = {QSize(4, 4), MakeColor(50, 50, 50)};
    f.images[QStringLiteral("c")] = {QSize(4, 4), MakeColor(90, 90, 90)};
    int reports = 0;
    bool cancelNow = false;
    TArithmeticProgress p;
    // Every report must carry the operation's name; the row argument is not checked.
    p.report = [&](int row, int, const QString& text) {
        EXPECT_EQ(text, QStringLiteral("Arithmetic: Max"));
        ++reports;
        cancelNow = reports == 2; // the second row of the first pass
    };
    // cancelNow is recomputed on each report, so cancelled() is true only between the second and
    // third report: the current pass stops there, and later passes run to their end.
    p.cancelled = [&] { return cancelNow; };

    // The files are 4x4 in both calls, so only the target's size at call time differs between this
    // call and the next; 300x300 gives no report.
    TBitmap small(300, 300, pf24bit);
    ASSERT_EQ(ApplyArithmeticToFiles({"a", "b"}, aoMax, &small, &p, f.Reader()), 0);
    EXPECT_EQ(reports, 0);

    TBitmap large(600, 400, pf24bit);
    // 600x400 gets reports, and with three files Max runs more than one pass.
    ASSERT_EQ(ApplyArithmeticToFiles({"a", "b", "c"}, aoMax, &large, &p, f.Reader()), 0);
    // Row 0 got "b", row 1 and below were left when the pass was cancelled;
    // the next file starts a pass of its own.
    EXPECT_EQ(large.Pixel(0, 0), MakeColor(90, 90, 90));
    // Both rows end at 90 because the pass for "c" runs fully after the cancelled one.
    EXPECT_EQ(large.Pixel(0, 3), MakeColor(90, 90, 90));
    // More than two reports means reporting went on in the pass after the cancel.
    EXPECT_GT(reports, 2);
}
