// TIFF files through the program's own roads with qel5_format_plugin
// loaded: a page of a multi-page file read by its page suffix, saved with
// the compression the TIFF option panel chose, and pages gathered into one
// multi-page file.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"
#include "formats/qel_tiff_config.h"

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QString ToolText(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " is not installed (./dev installs it)";
        return QString();
    }
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class TiffRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake host is installed before the plugin loads or any file is made, so any warning
        // or busy report in the test lands in this fixture's host; TearDown takes it out again.
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("tiffroad"));
        fm.LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH));
        // The index takes the plugin just loaded to be the last codec, after the manager's own
        // codecs.
        plugin = fm.CodecCount() - 1;
        source = QDir(dir).filePath(QStringLiteral("three.tif"));
        // Three pages in this order: 40x20 red, 30x10 gradient from yellow to blue, and 8x8 lime.
        // The tests pick them by the one-based suffixes ?0001 to ?0003.
        ToolText(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("40x20"), QStringLiteral("xc:red"), QStringLiteral("-size"),
                  QStringLiteral("30x10"), QStringLiteral("gradient:yellow-blue"), QStringLiteral("-size"),
                  QStringLiteral("8x8"), QStringLiteral("xc:lime"), QStringLiteral("-depth"), QStringLiteral("8"),
                  source});
    }
    void TearDown() override { SetHostServices(nullptr); }

    FakeHostServices host;
    TFormatManager fm;
    int plugin = -1;
    QString dir, source;
};

} // namespace

TEST_F(TiffRoadTest, APageReadBySuffixSavesWithThePanelsCompression)
{
    TBitmap page;
    // "?0002" selects the second page, the 30x10 gradient, which the size checks confirm.
    ASSERT_EQ(fm.LoadGraphicPage(source + QStringLiteral("?0002"), &page), 0);
    EXPECT_EQ(page.Width(), 30);
    EXPECT_EQ(page.Height(), 10);

    // The user picks LZW in the TIFF panel of the save dialog.
    QWidget box;
    {
        // The panel is built on the TIFF plugin's sub-format 1 template and is destroyed at the
        // end of the block. The save below still expects LZW, so the choice must stay in the
        // template after the panel is gone.
        TTiffConfig panel(&box, fm.FormatTemplate(plugin, 1));
        panel.List()->setCurrentIndex(3);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice. The
        // signal is emitted by hand so the panel's handler runs as if entry 3 had been picked.
        emit panel.List()->activated(3);
    }
    const QString target = QDir(dir).filePath(QStringLiteral("saved.tif"));
    // No codec or options are passed here, so the compression seen by tiffinfo can only come from
    // the template the panel changed.
    ASSERT_EQ(fm.SaveGraphic(target, &page), 0);
    const QString info = ToolText(QStringLiteral("tiffinfo"), {target});
    EXPECT_TRUE(info.contains(QStringLiteral("Compression Scheme: LZW"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("TAVIX TIFF WRAPPER"))) << info.toStdString();
    TBitmap back;
    // Every pixel is compared with the page that was read, so the LZW round trip must give back
    // the same values.
    ASSERT_EQ(fm.LoadBitmap(target, &back), 0);
    ASSERT_EQ(back.Width(), 30);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(back.Pixel(x, y), page.Pixel(x, y)) << x << "," << y;
}

TEST_F(TiffRoadTest, PagesGatherIntoOneMultiPageFile)
{
    const QString target = QDir(dir).filePath(QStringLiteral("gathered.tif"));
    // The pages are gathered in the reverse of the source order: page 3 (8x8 lime) first, then
    // page 1 (40x20 red). The second page of the result must therefore be 40 pixels wide.
    const QStringList pages = {source + QStringLiteral("?0003"), source + QStringLiteral("?0001")};
    ASSERT_EQ(fm.SaveMultiPage(target, pages), 0);
    const QString info = ToolText(QStringLiteral("tiffinfo"), {target});
    // tiffinfo prints one "TIFF Directory at offset" header per directory, so a count of exactly 2
    // means exactly two pages were written.
    EXPECT_EQ(info.count(QStringLiteral("TIFF Directory at offset")), 2) << info.toStdString();
    TBitmap second;
    ASSERT_EQ(fm.LoadGraphicPage(target + QStringLiteral("?0002"), &second), 0);
    EXPECT_EQ(second.Width(), 40);
}

TEST_F(TiffRoadTest, SixteenBitPagesReadOneAfterAnother)
{
    const QString file = QDir(dir).filePath(QStringLiteral("wide.tif"));
    // Two pages at 16 bits per sample. Pixel (0,0) is red on the first page and the yellow end of
    // the gradient on the second, so a page that decodes as black fails the check below.
    ToolText(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("40x20"), QStringLiteral("xc:red"),
                                         QStringLiteral("-size"), QStringLiteral("30x10"),
                                         QStringLiteral("gradient:yellow-black"), QStringLiteral("-depth"),
                                         QStringLiteral("16"), file});
    // Both pages are read in turn through the same manager, so the second read follows the first
    // on one codec.
    for (const char* suffix : {"?0001", "?0002"}) {
        SCOPED_TRACE(suffix);
        TBitmap page;
        ASSERT_EQ(fm.LoadGraphicPage(file + QLatin1String(suffix), &page), 0);
        EXPECT_NE(page.Pixel(0, 0), MakeColor(0, 0, 0));
    }
}

// A picture read from a file with a resolution is saved with it again, on
// the single-page road and, page by page, when pages are gathered.
TEST_F(TiffRoadTest, ResolutionOfThePictureReadIsWrittenAgain)
{
    struct Case {
        const char* name;
        QStringList density;  // ImageMagick's settings for the source
        const char* expected; // tiffinfo's line for the saved file
    };
    // The centimetre case uses different x and y densities, so a swapped pair would not match its
    // expected line.
    const Case cases[] = {
        {"inch", {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"), QStringLiteral("-density"),
                  QStringLiteral("300")},
         "Resolution: 300, 300 pixels/inch"},
        {"centimetre", {QStringLiteral("-units"), QStringLiteral("PixelsPerCentimeter"), QStringLiteral("-density"),
                        QStringLiteral("120x60")},
         "Resolution: 120, 60 pixels/cm"},
    };
    QStringList gathered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = QDir(dir).filePath(QStringLiteral("%1.tif").arg(QLatin1String(c.name)));
        // Each source is a 12x8 orange picture; only its density arguments differ.
        ToolText(QStringLiteral("convert"), QStringList{QStringLiteral("-size"), QStringLiteral("12x8"),
                                                        QStringLiteral("xc:orange")} +
                                                c.density + QStringList{src});
        TBitmap picture;
        ASSERT_EQ(fm.LoadBitmap(src, &picture), 0);
        const QString target = QDir(dir).filePath(QStringLiteral("saved-%1.tif").arg(QLatin1String(c.name)));
        ASSERT_EQ(fm.SaveGraphic(target, &picture), 0);
        const QString info = ToolText(QStringLiteral("tiffinfo"), {target});
        EXPECT_TRUE(info.contains(QLatin1String(c.expected))) << info.toStdString();
        // The source files, not the saved copies, are gathered, so the multi-page save reads each
        // resolution from the file convert wrote.
        gathered << src;
    }
    // Another picture read last must not lend its resolution to the pages.
    TBitmap other;
    // The three-page file from SetUp is read after every source and before the gather, so its
    // resolution is the one most recently read.
    ASSERT_EQ(fm.LoadBitmap(source, &other), 0);
    const QString target = QDir(dir).filePath(QStringLiteral("gathered-resolution.tif"));
    ASSERT_EQ(fm.SaveMultiPage(target, gathered), 0);
    const QString info = ToolText(QStringLiteral("tiffinfo"), {target});
    // Each case's line must appear in the output, and the centimetre line must come after the inch
    // line, matching the order of the gathered pages.
    const qsizetype first = info.indexOf(QLatin1String(cases[0].expected));
    const qsizetype second = info.indexOf(QLatin1String(cases[1].expected));
    EXPECT_GE(first, 0) << info.toStdString();
    EXPECT_GT(second, first) << info.toStdString();
}
