// The thumbnail browser on generated folders, and the painting of one tile.
#include "windows/ThumbnailUnit.h"

#include "HostServices.h"
#include "QELConfig.h"
#include "windows/ThumbCache.h"
#include "windows/ThumbnailPanel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <memory>

namespace {

using testsupport::MakeTempDir;

// Paint and the format-tag test's QFontMetrics both use this one font, so the tag height computed
// there matches the height that was drawn.
QFont TileFontForTest()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

// Renders a tile onto an image exactly its own size. The image is pre-filled with the unusual
// colour (1, 2, 3), so any pixel the tile leaves untouched can be told apart from anything it
// paints.
QImage PaintTile(const TThumbnailPanel& tile)
{
    QImage out(tile.Width(), tile.Height(), QImage::Format_RGB32);
    out.fill(QColor(1, 2, 3));
    QPainter p(&out);
    tile.Paint(p, TileFontForTest());
    return out;
}

QColor At(const QImage& img, int x, int y)
{
    return img.pixelColor(x, y);
}

TEST(ThumbnailTile, PaintingPlacesPictureShadowAndTag)
{
    // A thumb size of 100 gives a 124 x 139 tile. The 124 x 124 square takes the top and 15 rows
    // lie below it.
    TThumbnailPanel tile(100);
    ASSERT_EQ(tile.Width(), 124);
    ASSERT_EQ(tile.Height(), 139);
    // A 100 x 75 picture in the 124 square gives a left of (124 - 100) / 2 = 12 and a top of (124
    // - 75) / 2 = 24 with integer division. The picture therefore ends at column 111 and row 98.
    QImage pic(100, 75, QImage::Format_RGB32);
    pic.fill(QColor(200, 30, 40));
    tile.FBitmap = pic;
    tile.FFileName = QStringLiteral("/photos/holiday.jpg");
    // With the tag off, nothing is drawn over the picture's top edge, so the corner pixel at (12,
    // 24) is pure picture colour.
    tile.FShowType = false;
    const QImage img = PaintTile(tile);
    // Centred in the 124 x 124 square on top: (12, 24) to (111, 98).
    EXPECT_EQ(At(img, 12, 24), QColor(200, 30, 40));
    EXPECT_EQ(At(img, 111, 98), QColor(200, 30, 40));
    // Column 11 is one pixel left of the picture and still shows the tile's white background.
    EXPECT_EQ(At(img, 11, 24), QColor(255, 255, 255));
    // The outline leaves out its end points: the last column and row keep
    // what was there.
    EXPECT_EQ(At(img, 123, 50), QColor(1, 2, 3));
    EXPECT_EQ(At(img, 50, 138), QColor(1, 2, 3));
    // Bottom shadow below the middle of the picture: six hard lines, 65 up
    // to 240, then the background.
    const int greys[] = {65, 100, 135, 170, 205, 240};
    // Rows 99 to 104 sit directly under the picture's last row, 98. The greys step by 35 each row.
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(At(img, 60, 99 + j), QColor(greys[j], greys[j], greys[j])) << j;
    EXPECT_EQ(At(img, 60, 105), QColor(255, 255, 255));
    // The right side fades in from the top over seven pixels.
    const int fade[] = {255, 223, 191, 159, 127, 95, 65}; // 63 would be below 65: the hard line shows
    // Column 112 is the first column right of the picture, and the fade is sampled from the
    // picture's top row, 24, downwards.
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(At(img, 112, 24 + n), QColor(fade[n], fade[n], fade[n])) << n;
    // Further down, the side shadow settles on the same grey as the bottom shadow's first line.
    EXPECT_EQ(At(img, 112, 60), QColor(65, 65, 65));

    // Selected: light blue, five hard lines from 50.
    tile.SetSelected(true);
    // A selected tile fills with light blue at (5, 5), while column 0 shows a silver-grey edge
    // instead.
    const QImage sel = PaintTile(tile);
    EXPECT_EQ(At(sel, 5, 5), QColor(175, 207, 255));
    EXPECT_EQ(At(sel, 0, 5), QColor(192, 192, 192));
    const int selGreys[] = {50, 85, 120, 155, 190};
    // With five lines covering rows 99 to 103, row 104 is already the selected background.
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(At(sel, 60, 99 + j), QColor(selGreys[j], selGreys[j], selGreys[j])) << j;
    EXPECT_EQ(At(sel, 60, 104), QColor(175, 207, 255));
}

TEST(ThumbnailTile, FormatTagStraddlesThePicturesTopEdge)
{
    // Each format name maps to a tag fill colour. CANON-RAW and PNG share a colour, and the
    // unknown XYZ falls to black.
    struct Case {
        const char* format;
        QColor colour;
    } cases[] = {
        {"JPEG", QColor(0, 0, 128)}, {"RAW", QColor(128, 128, 0)}, {"CANON-RAW", QColor(0, 128, 128)},
        {"PNG", QColor(0, 128, 128)}, {"XYZ", QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TThumbnailPanel tile(100);
        QImage pic(100, 75, QImage::Format_RGB32);
        pic.fill(QColor(200, 30, 40));
        tile.FBitmap = pic;
        tile.FFormatName = QString::fromLatin1(c.format);
        tile.FShowType = true;
        const QImage img = PaintTile(tile);
        const QFontMetrics fm(TileFontForTest());
        const int cy = fm.height();
        // The tag is font height plus 3 tall, centred on the picture's top row 24. For example, a
        // height of 13 gives top = 24 - 16 / 2 = 16.
        const int top = 24 - (cy + 3) / 2;
        // Column 18 lies 6 pixels into the picture. The outline is there, and the fill starts one
        // column to the right.
        EXPECT_EQ(At(img, 12 + 6, top + 1), QColor(128, 128, 128)); // the tag's outline
        EXPECT_EQ(At(img, 12 + 7, top + 1), c.colour);               // its fill, left of the text
        EXPECT_EQ(At(img, 12 + 7, top + cy), c.colour);
    }
}

// Each test gets the fake host services, a default config with 100-pixel thumbs and a fresh
// temporary folder.
class ThumbnailBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        SetDefaultConfig(config);
        config.Thumbs.ThumbSize = 100;
        folder = MakeTempDir(QStringLiteral("browser"));
    }
    void TearDown() override
    {
        // The form is destroyed before the host services are cleared, so it never outlives them.
        form.reset();
        SetHostServices(nullptr);
    }
    // Files are named img0000, img0001 and so on, with the lowercased format as extension. The red
    // channel follows i % 256 so neighbouring files differ. An ASSERT here leaves only this
    // helper, not the calling test.
    void MakeImages(int n, int w, int h, const char* format)
    {
        QImage img(w, h, QImage::Format_RGB888);
        for (int i = 0; i < n; ++i) {
            img.fill(QColor(i % 256, 100, 50));
            ASSERT_TRUE(img.save(QStringLiteral("%1/img%2.%3").arg(folder).arg(i, 4, 10, QLatin1Char('0')).arg(
                                     QString::fromLatin1(format).toLower()),
                                 format));
        }
    }
    void Open()
    {
        form = std::make_unique<TThumbnailForm>(nullptr, &config);
        form->resize(700, 500);
        form->show();
        // Processing events once lets the shown form lay out its view before a folder is loaded.
        QApplication::processEvents();
    }
    // Pumps events in 20 ms slices until loading stops or ms (default 60 s) runs out. It returns
    // whether loading finished.
    bool WaitLoaded(int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (form->IsLoading() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return !form->IsLoading();
    }
    void ScrollTo(int value)
    {
        form->View()->verticalScrollBar()->setValue(value);
        // The synchronous repaint makes PaintedTiles reflect the new scroll position as soon as
        // this returns.
        form->View()->viewport()->repaint();
        QApplication::processEvents();
    }

    FakeHostServices host;
    TQELConfig config;
    QString folder;
    std::unique_ptr<TThumbnailForm> form;
};

TEST_F(ThumbnailBrowserTest, AFolderOfTwoThousandFillsEveryTile)
{
    // 2000 tiny 12 x 9 BMPs keep the folder large while each image stays cheap to load.
    MakeImages(2000, 12, 9, "BMP");
    Open();
    form->LoadFolder(folder);
    // Placeholders at once, before any thumbnail arrived.
    EXPECT_EQ(form->Tiles().size(), 2000u);
    EXPECT_TRUE(form->IsLoading());
    ASSERT_TRUE(WaitLoaded());
    ASSERT_EQ(form->Tiles().size(), 2000u);
    for (const TThumbnailPanel& t : form->Tiles())
        ASSERT_TRUE(t.FLoaded) << t.FFileName.toStdString();
    EXPECT_EQ(form->StatusText(), QStringLiteral("[2000] images"));
    // Painting covers only what is visible, wherever the view stands.
    QScrollBar* sb = form->View()->verticalScrollBar();
    // Only the difference from the earlier count is taken, so the paints done while loading are
    // excluded. Under 200 of 2000 tiles shows that painting stopped at what is visible.
    const int before = form->View()->PaintedTiles();
    ScrollTo(sb->maximum());
    const int painted = form->View()->PaintedTiles() - before;
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, 200);
    int first = 0, last = -1;
    // VisibleRange fills an inclusive first..last pair. At the bottom of the scroll range, last
    // must be the final index, 1999.
    form->View()->VisibleRange(first, last);
    EXPECT_EQ(last, 1999);
}

TEST_F(ThumbnailBrowserTest, EscStopsTheLoadingEarly)
{
    MakeImages(2000, 12, 9, "BMP");
    Open();
    form->LoadFolder(folder);
    ASSERT_TRUE(form->IsLoading());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key synchronously, so IsLoading is checked right after Esc with no
    // event loop in between.
    QApplication::sendEvent(form.get(), &esc);
    EXPECT_FALSE(form->IsLoading());
    const size_t kept = form->Tiles().size();
    // Fewer tiles remain than files, and each remaining tile is loaded, so the tiles still waiting
    // are removed rather than left as placeholders.
    EXPECT_LT(kept, 2000u);
    // Nothing arrives afterwards.
    QElapsedTimer t;
    t.start();
    // 300 ms of event processing gives any late thumbnail time to arrive, which would change the
    // count.
    while (t.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(form->Tiles().size(), kept);
    for (const TThumbnailPanel& tile : form->Tiles())
        EXPECT_TRUE(tile.FLoaded);
}

TEST_F(ThumbnailBrowserTest, PicturesHeldStayWithinTheBudgetAndComeBackWhenSeen)
{
    // 300 pictures of 100 x 75 (30 KB each, 9 MB in all) against a budget
    // of the visible tiles plus the cache's 1 MB.
    config.ThumbsUseCache = true;
    // The cache gets its own temporary folder and a 1 MB limit.
    ThumbCache().SetFolder(MakeTempDir(QStringLiteral("browsercache")));
    ThumbCache().SetMaxSizeMB(1);
    // The files are 400 x 300 JPEGs, so each thumbnail is a scaled 100 x 75 picture.
    MakeImages(300, 400, 300, "JPEG");
    Open();
    form->LoadFolder(folder);
    ASSERT_TRUE(WaitLoaded());
    ASSERT_EQ(form->Tiles().size(), 300u);
    EXPECT_LE(form->HeldImageBytes(), form->ImageMemoryBudget());
    // 300 * 100 * 75 * 3 / 2 = 3,375,000 bytes, far below what holding every picture at once would
    // take.
    EXPECT_LT(form->HeldImageBytes(), 300LL * 100 * 75 * 3 / 2);
    // Scrolling to either end brings the pictures of what shows back.
    for (int value : {form->View()->verticalScrollBar()->maximum(), 0}) {
        SCOPED_TRACE(value);
        ScrollTo(value);
        QElapsedTimer t;
        t.start();
        int first = 0, last = -1;
        // Re-reads the visible range on every call and counts the visible tiles whose picture is
        // still null.
        auto missing = [&] {
            form->View()->VisibleRange(first, last);
            int n = 0;
            for (int i = first; i <= last; ++i)
                n += form->Tiles()[size_t(i)].FBitmap.isNull() ? 1 : 0;
            return n;
        };
        // Repaints on each pass, for up to 10 s, until every visible tile has a picture again.
        while (missing() > 0 && t.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            form->View()->viewport()->repaint();
        }
        EXPECT_EQ(missing(), 0);
        EXPECT_GT(last, first);
        EXPECT_LE(form->HeldImageBytes(), form->ImageMemoryBudget());
    }
    // Puts the cache limit back to 10 MB for later tests.
    ThumbCache().SetMaxSizeMB(10);
}

} // namespace
