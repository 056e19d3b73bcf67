// Histogram counting and statistics, checked against ImageMagick's own
// statistics of the same small images.
#include "Bitmap.h"
#include "formats/TavixFormatManager.h"
#include "processing/HistogramClass.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a w x h 24-bit bitmap whose pixel colours come from f(x, y); the caller owns it through
// the unique_ptr.
std::unique_ptr<TBitmap> Make24(int w, int h, std::function<TColor(int, int)> f)
{
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->SetPixel(x, y, f(x, y));
    return b;
}

// Runs ImageMagick's convert with args, waiting up to 30 seconds; a timeout or a nonzero exit
// fails the test with stderr shown but still returns, and the result is stdout split on spaces
// with empty pieces dropped.
QStringList Magick(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(HistogramClass, StatisticsMatchImageMagick)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList make; // ImageMagick arguments producing the fixture
    } cases[] = {
        {"gradient", {"-size", "7x5", "gradient:red-blue", "-depth", "8"}},
        {"plasma", {"-size", "9x4", "-seed", "3", "plasma:", "-depth", "8"}},
        {"two-tone", {"-size", "1x1", "xc:black", "-size", "1x1", "xc:white", "+append", "-depth", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".bmp"));
        // "-type TrueColor" with the BMP3 prefix writes a 24-bit BMP rather than a palette one, so
        // the histogram is of the colour kind.
        Magick(QStringList(c.make) << QStringLiteral("-type") << QStringLiteral("TrueColor") << (QStringLiteral("BMP3:") + file));
        TBitmap bmp;
        ASSERT_EQ(FormatManager().LoadGraphicPage(file, &bmp), 0);
        // Forces 24-bit after loading so that Compute always sees a colour image.
        ASSERT_TRUE(bmp.SetPixelFormat(pf24bit));
        TTavHistogram h;
        h.Compute(&bmp);
        ASSERT_EQ(h.kind, TTavHistogram::kColour);
        const char* chan[] = {"r", "g", "b"};
        for (int ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(chan[ch]);
            // fx statistics are on a 0..1 scale, so each is multiplied by 255 to match the
            // histogram's 0..255 values; the four results are space-separated, giving the four
            // items checked below.
            const QString ref = QStringLiteral("%[fx:255*mean.%1] %[fx:255*standard_deviation.%1] %[fx:255*minima.%1] "
                                               "%[fx:255*maxima.%1]")
                                    .arg(QLatin1String(chan[ch]));
            const QStringList v = Magick({file, QStringLiteral("-format"), ref, QStringLiteral("info:")});
            ASSERT_EQ(v.size(), 4);
            // Channels 1 to 3 are red, green and blue, in the order of chan.
            h.SelectChannel(ch + 1);
            EXPECT_NEAR(h.current->Mean(), v[0].toDouble(), 0.01);
            EXPECT_NEAR(h.current->StdDev(), v[1].toDouble(), 0.01);
            // Minimum and maximum are whole values, so the reference is rounded before the exact
            // compare.
            EXPECT_EQ(h.current->MinValue(), qRound(v[2].toDouble()));
            EXPECT_EQ(h.current->MaxValue(), qRound(v[3].toDouble()));
        }
    }
}

TEST(HistogramClass, EdgeCases)
{
    // Uniform grey 128: one bin in every channel, no spread.
    auto grey = Make24(4, 3, [](int, int) { return MakeColor(128, 128, 128); });
    TTavHistogram h;
    h.Compute(grey.get());
    EXPECT_EQ(h.StatisticsText(),
              (QStringList{"Channel, Mean, Std, Colors, Min, Max", "Grey, 128.00, 0.00, 1, 128, 128",
                           "Red, 128.00, 0.00, 1, 128, 128", "Green, 128.00, 0.00, 1, 128, 128",
                           "Blue, 128.00, 0.00, 1, 128, 128"}));
    EXPECT_EQ(h.StatisticsRows().size(), 27u);

    // A single pixel (and a single row): deviation 0, and the progress
    // maximum of 0 reaches the listener without anything dividing by it.
    auto one = Make24(1, 1, [](int, int) { return MakeColor(10, 20, 30); });
    int calls = 0, maxSeen = -1;
    // The one-pixel image has a single row, and its progress maximum arrives as 0.
    h.onProgress = [&](int, int m, const QString&) {
        ++calls;
        maxSeen = m;
    };
    h.Compute(one.get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(maxSeen, 0);
    h.SelectChannel(1);
    EXPECT_EQ(h.current->StdDev(), 0.0);
    // Every red value is 10, so bin 10 holds all pixels; 256 lies past the 0..255 bins and gives
    // 0.
    EXPECT_EQ(h.current->Percent(10), 100.0);
    EXPECT_EQ(h.current->Percent(256), 0.0);

    // Luminance lands in the grey list, rounded half to even.
    EXPECT_EQ(Luminance(255, 0, 0), 76);   // 76.5 -> 76
    EXPECT_EQ(Luminance(10, 20, 30), 18);  // 17.9
}

TEST(HistogramClass, PaletteAndLowDepths)
{
    TBitmap pal(3, 1, pf8bit);
    QelRGBQuad colours[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}}; // red, blue
    pal.SetColors(colours, 2);
    // Two pixels use index 1 and one uses index 0, which makes index 1 the most frequent with
    // count 2.
    pal.ScanLine(0)[0] = 1;
    pal.ScanLine(0)[1] = 1;
    pal.ScanLine(0)[2] = 0;
    TTavHistogram h;
    h.Compute(&pal);
    EXPECT_EQ(h.kind, TTavHistogram::kPalette);
    EXPECT_EQ(h.grey.GetBin(1).count, 2u);
    EXPECT_EQ(h.grey.GetBin(1).color, MakeColor(0, 0, 255));
    EXPECT_EQ(h.MostFrequent().value, 1);
    EXPECT_EQ(h.StatisticsRows().size(), 6u);

    // A 1-bit image keeps the previous count.
    TBitmap mono(8, 8, pf1bit);
    h.Compute(&mono);
    // Count 2 is still the palette image's result from the Compute above.
    EXPECT_EQ(h.grey.GetBin(1).count, 2u);

    // Sorting by count and back by value restores the order.
    h.grey.SortByCount();
    // After sorting by count, position 0 holds value 1, the bin with the larger count.
    EXPECT_EQ(h.grey.GetBin(0).value, 1);
    h.grey.SortByValue();
    // Sorting by value puts value 1 back at position 1.
    EXPECT_EQ(h.grey.GetBin(1).value, 1);
}
