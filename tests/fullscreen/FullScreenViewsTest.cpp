// The full-screen views under the offscreen platform with a manual clock:
// fit and centre on the real screen, captions, pointer hiding, the bars'
// close check, friction of the navigation and panoramic views, the
// magnifier's picture, the overview's pick and the overlay's blink.
#include "Bitmap.h"
#include "HostServices.h"
#include "Registry.h"
#include "TestSupport.h"
#include "shell/MainUnit.h"
#include "QELConfig.h"
#include "windows/BottomBarUnit.h"
#include "windows/FullScreenLogic.h"
#include "windows/LabelUnit.h"
#include "windows/MagnifierUnit.h"
#include "windows/NavigateUnit.h"
#include "windows/PanoramicUnit.h"
#include "windows/PreviewUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <memory>
#include <vector>

using namespace fullscreen;

namespace {

std::unique_ptr<TBitmap> Solid(int w, int h, TColor c)
{
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = ColorBlue(c);
            row[3 * x + 1] = ColorGreen(c);
            row[3 * x + 2] = ColorRed(c);
        }
    }
    return b;
}

QSize ScreenSize()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

// The magnifier's square pixel (x, y) of 100 x 100 as the window paints it.
QColor MagnifiedPixel(TMagnifyForm& m, int x, int y)
{
    return m.grab().toImage().pixelColor(3 + 2 * x, 3 + 2 * y);
}

void Key(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The pointer over the preview and its picture is the blank cursor.
bool PointerHidden(const TPreviewForm& preview)
{
    return preview.cursor().shape() == Qt::BlankCursor && preview.FImage->cursor().shape() == Qt::BlankCursor;
}

// The preview's bottom bar while it shows; null when none does.
TMosBotForm* ShownBar(const TPreviewForm& preview)
{
    for (QWidget* child : preview.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* bar = dynamic_cast<TMosBotForm*>(child); bar && bar->isVisible())
            return bar;
    return nullptr;
}

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultConfig(config);
        config.BlockAPM = false; // no session bus in tests
        config.FullScreenMonitor = -1;
    }
    TManualClock clock; // before the views: their timers follow it
    TQELConfig config;
};

} // namespace

TEST_F(ViewsTest, PreviewFitsLargeImagesAndCentresSmallOnes)
{
    TPreviewForm preview(nullptr);
    config.StretchFullScreen = true;
    preview.AttachSettings(&config);
    const QSize screen = ScreenSize();
    const QSize big(screen.width() * 2 + 100, screen.height() * 2);
    preview.ShowGraphic(*Solid(big.width(), big.height(), MakeColor(255, 0, 0)));
    QApplication::processEvents();
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.size(), screen);
    EXPECT_EQ(preview.FImage->geometry(), FitRect(big, screen));
    EXPECT_EQ(preview.FImage->ScaledPicture().size(), FitRect(big, screen).size());

    // Stretch off: a small picture at its own size in the middle.
    config.StretchFullScreen = false;
    const QSize small(screen.width() / 4, screen.height() / 4);
    preview.ShowGraphic(*Solid(small.width(), small.height(), MakeColor(0, 0, 255)));
    QApplication::processEvents();
    EXPECT_EQ(preview.FImage->geometry(), QRect(QPoint(0, 0), screen));
    const QImage shot = preview.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(screen.width() / 2, screen.height() / 2)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(0, 0, 0));
    // A larger picture with stretch off is cut at the edges, centred.
    preview.ShowGraphic(*Solid(big.width(), big.height(), MakeColor(0, 255, 0)));
    QApplication::processEvents();
    EXPECT_EQ(QColor(preview.grab().toImage().pixel(1, 1)), QColor(0, 255, 0));
    preview.close();
}

TEST_F(ViewsTest, PreviewCaptionAndShadowFollowTheSettings)
{
    TPreviewForm preview(nullptr);
    config.ShowFileName = true;
    config.ShowFileExt = false;
    config.FullScreenRemoveUNSC = true;
    preview.AttachSettings(&config);
    preview.SetFileName(QStringLiteral("/pics/my_holiday_photo.jpg"));
    preview.ShowGraphic(*Solid(64, 48, MakeColor(9, 9, 9)));
    EXPECT_EQ(preview.FNameLabel->text(), QStringLiteral("my holiday photo"));
    EXPECT_EQ(preview.FNameShadow->text(), preview.FNameLabel->text());
    EXPECT_TRUE(preview.FNameLabel->isVisible());
    EXPECT_FALSE(preview.FInfoLabel->isVisible());
    // The shadow lies 2 pixels right in a 2-pixel-narrower, 2-lower box
    // (its centred text sits 1 right and 2 below).
    EXPECT_EQ(preview.FNameShadow->geometry().top() - preview.FNameLabel->geometry().top(), 2);
    EXPECT_EQ(preview.FNameShadow->geometry().left(), 2);
    // A choice in the preview's menu becomes the setting.
    preview.ShowFileExtension1->trigger();
    EXPECT_EQ(preview.FNameLabel->text(), QStringLiteral("my holiday photo.jpg"));
    EXPECT_TRUE(config.ShowFileExt);
    preview.ShowFileInfo1->trigger();
    EXPECT_TRUE(config.FullScreenShowFileInfo);
    EXPECT_TRUE(preview.FInfoShadow->isVisible());
    preview.close();
}

TEST_F(ViewsTest, PreviewPointerHidesAgain100msAfterAFarMove)
{
    TPreviewForm preview(nullptr);
    preview.AttachSettings(&config);
    preview.ShowGraphic(*Solid(64, 48, MakeColor(1, 2, 3)));
    preview.activateWindow();
    QApplication::setActiveWindow(&preview);
    preview.setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(PointerHidden(preview));
    const QPoint last = preview.FLastCursorPos;
    preview.FormMouseMove(QPoint(100, 100), last + QPoint(30, 0));
    EXPECT_TRUE(PointerHidden(preview));
    preview.FormMouseMove(QPoint(100, 100), last + QPoint(60, 0));
    EXPECT_FALSE(PointerHidden(preview));
    EXPECT_TRUE(preview.Timer1->Active());
    clock.Advance(99);
    EXPECT_FALSE(PointerHidden(preview));
    clock.Advance(1);
    EXPECT_FALSE(preview.Timer1->Active());
    EXPECT_TRUE(PointerHidden(preview));
    preview.close();
}

TEST_F(ViewsTest, PreviewBarStaysWhilePointedAtAndClosesAfterTheCheck)
{
    TPreviewForm preview(nullptr);
    preview.AttachSettings(&config);
    preview.ShowGraphic(*Solid(64, 48, MakeColor(1, 2, 3)));
    QApplication::processEvents();
    const int H = preview.height();
    preview.FormMouseMove(QPoint(10, H - 2), preview.mapToGlobal(QPoint(10, H - 2)));
    TMosBotForm* bar = ShownBar(preview);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(0, H - bar->height(), preview.width(), bar->height()));
    EXPECT_EQ(bar->parentWidget(), &preview); // on the preview's own monitor
    ASSERT_EQ(bar->Buttons.size(), 7u);
    EXPECT_EQ(bar->Buttons[4]->x(), 340);

    QCursor::setPos(bar->mapToGlobal(QPoint(20, 20)));
    if (QCursor::pos() == bar->mapToGlobal(QPoint(20, 20))) {
        clock.Advance(3000);
        EXPECT_EQ(ShownBar(preview), bar); // the pointer rests on it
        QCursor::setPos(preview.mapToGlobal(QPoint(20, 20)));
        clock.Advance(2999);
        EXPECT_EQ(ShownBar(preview), bar);
        clock.Advance(1);
        EXPECT_EQ(ShownBar(preview), nullptr);
    } else {
        ADD_FAILURE() << "the platform cannot place the pointer";
    }
    QApplication::processEvents();
    preview.close();
}

TEST_F(ViewsTest, PreviewKeysWheelAndQuit)
{
    TPreviewForm preview(nullptr);
    preview.AttachSettings(&config);
    int plays = 0, ups = 0, downs = 0, quits = 0, closes = 0;
    preview.Commands.PlayStop = [&] { ++plays; };
    preview.SetWheelHandlers([&] { ++ups; }, [&] { ++downs; });
    preview.OnQuitApplication = [&] { ++quits; };
    preview.FOnClose = [&] { ++closes; };
    preview.ShowGraphic(*Solid(64, 48, MakeColor(1, 2, 3)));
    // Tab plays or stops, also with the bar (which takes focus) present.
    preview.FormMouseMove(QPoint(5, preview.height() - 1), QPoint(5, preview.height() - 1));
    ASSERT_NE(ShownBar(preview), nullptr);
    Key(&preview, Qt::Key_Tab);
    EXPECT_EQ(plays, 1);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -60), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview.FImage, &e);
    }
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(preview.FImage->Accumulator.Value(), -60);
    // A key that makes a character closes, without ending the program.
    preview.FQuitOnClose = true;
    Key(&preview, Qt::Key_A, QStringLiteral("a"));
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(closes, 1);
    // Esc in a preview started for a show ends the program.
    preview.ShowGraphic(*Solid(64, 48, MakeColor(1, 2, 3)));
    Key(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(ups, 0);
}

TEST_F(ViewsTest, NavigationFrictionSlowsTheFlickToAStop)
{
    TNavigateForm nav(nullptr);
    nav.FSettings = &config;
    EXPECT_FALSE(nav.MoveTimerActive()); // nothing runs while hidden
    const QSize screen = ScreenSize();
    nav.ShowPicture(Solid(screen.width() * 8, screen.height() * 8, MakeColor(5, 5, 5))->ToQImage());
    EXPECT_TRUE(nav.MoveTimerActive());
    nav.SetFriction(true);
    EXPECT_TRUE(nav.GetFriction());
    nav.FDX = 40;
    nav.FDY = 0;
    clock.Advance(1);
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        clock.Advance(100);
        seen.push_back(nav.FDX);
    }
    EXPECT_EQ(seen, (std::vector<int>{28, 20, 14, 10, 7, 5, 4, 3, 2, 1, 0, 0}));
    EXPECT_FALSE(nav.FrictionTimerActive());
    nav.close();
    EXPECT_FALSE(nav.MoveTimerActive());
}

TEST_F(ViewsTest, NavigationDragArrowsZoomAndSmallImages)
{
    TNavigateForm nav(nullptr);
    nav.FSettings = &config;
    const QSize screen = ScreenSize();
    const QImage big = Solid(screen.width() * 3, screen.height() * 3, MakeColor(5, 5, 5))->ToQImage();
    nav.ShowPicture(big);
    nav.FormDblClick(); // movement off
    EXPECT_FALSE(nav.MoveTimerActive());
    nav.SetPosition(500, 400);
    Mouse(&nav, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton);
    Mouse(&nav, QEvent::MouseMove, QPoint(330, 300), Qt::NoButton, Qt::LeftButton);
    Mouse(&nav, QEvent::MouseButtonRelease, QPoint(330, 300), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(nav.FPos, QPoint(470, 400)); // the picture followed 30 pixels right
    EXPECT_EQ(nav.FDX, -30);
    // The right arrow from standstill moves 2 and keeps (2, 0).
    nav.SetPosition(500, 400);
    Key(&nav, Qt::Key_Right);
    EXPECT_EQ(nav.FPos, QPoint(502, 400));
    EXPECT_EQ(nav.FDX, 2);
    EXPECT_EQ(nav.FDY, 0);
    // The "-" key with (1, -1) stops; "=" then leaves (0, 0).
    nav.FDX = 1;
    nav.FDY = -1;
    Key(&nav, Qt::Key_Minus);
    EXPECT_EQ(QPoint(nav.FDX, nav.FDY), QPoint(0, 0));
    Key(&nav, Qt::Key_Equal);
    EXPECT_EQ(QPoint(nav.FDX, nav.FDY), QPoint(0, 0));
    EXPECT_EQ(nav.FLabel->Text(), QStringLiteral("DX:   0 DY:   0"));
    // Page Up fourteen times from zoom 1 reaches 15 ("30x"); no further.
    for (int i = 0; i < 15; ++i)
        Key(&nav, Qt::Key_PageUp);
    EXPECT_EQ(nav.FMagnifier->Zoom(), 15);
    EXPECT_EQ(nav.FLabel->Text(), QStringLiteral("Zoom: 30x"));
    EXPECT_EQ(nav.FMagnifier->SourceRect().width(), 6);
    // The position never leaves the picture.
    nav.SetPosition(-50, 1 << 20);
    EXPECT_EQ(nav.FPos, QPoint(0, big.height() - nav.height()));
    // A picture smaller than the window stands centred.
    nav.ShowPicture(Solid(100, 80, MakeColor(5, 5, 5))->ToQImage());
    nav.Move(7, 7);
    EXPECT_EQ(nav.FPos, QPoint(-(nav.width() - 100) / 2, -(nav.height() - 80) / 2));
    nav.close();
}

TEST_F(ViewsTest, MagnifierShowsTheSquareAroundThePointer)
{
    TNavigateForm nav(nullptr);
    nav.FSettings = &config;
    // Black picture with one white 20 x 20 square at (500, 400).
    QImage pic(1200, 900, QImage::Format_RGB32);
    pic.fill(Qt::black);
    for (int y = 400; y < 420; ++y)
        for (int x = 500; x < 520; ++x)
            pic.setPixel(x, y, qRgb(255, 255, 255));
    nav.ShowPicture(pic);
    nav.grab(); // painted once, its tool windows stand in their places before the pointer moves
    TMagnifyForm* m = nav.FMagnifier;
    for (int i = 0; i < 4; ++i)
        m->ZoomIn(); // zoom 5: 20 x 20 pixels fill the 100 x 100 bitmap
    m->SetSource(&nav.Picture(), 510, 410);
    EXPECT_EQ(m->SourceRect(), QRect(500, 400, 20, 20));
    // The window paints the square twice as large inside its 2-pixel frame.
    EXPECT_EQ(MagnifiedPixel(*m, 1, 1), QColor(Qt::white));
    EXPECT_EQ(MagnifiedPixel(*m, 98, 98), QColor(Qt::white));
    m->ZoomOut();
    m->ZoomOut();
    m->ZoomOut();
    m->ZoomOut();
    m->ZoomOut(); // stays at 1
    EXPECT_EQ(m->Zoom(), 1);
    EXPECT_EQ(MagnifiedPixel(*m, 1, 1), QColor(Qt::black));
    EXPECT_EQ(MagnifiedPixel(*m, 50, 50), QColor(Qt::white));
    // Near the edge the part outside the picture stays black.
    m->SetSource(&nav.Picture(), 10, 10);
    EXPECT_EQ(MagnifiedPixel(*m, 0, 0), QColor(Qt::black));
    nav.close();
}

TEST_F(ViewsTest, OverviewPickCentresTheViewAndOverlayBlinks)
{
    TNavigateForm nav(nullptr);
    nav.FSettings = &config;
    nav.ShowPicture(Solid(4000, 3000, MakeColor(5, 5, 5))->ToQImage());
    nav.FormDblClick();
    ASSERT_TRUE(nav.FOverview->isVisible());
    EXPECT_DOUBLE_EQ(nav.FOverview->Scale(), 0.05);
    nav.SetPosition(1000, 500);
    const QRect o = nav.FOverview->ViewOutline();
    EXPECT_EQ(o.topLeft(), QPoint(51, 26));
    // A click in the overview at (100, 75) picks image point (2000, 1500).
    QWidget* layer = nav.FOverview->childAt(QPoint(102, 77));
    ASSERT_NE(layer, nullptr);
    Mouse(layer, QEvent::MouseButtonRelease, QPoint(100, 75), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(nav.FOverview->GetDragPos(), QPoint(2000, 1500));
    EXPECT_EQ(nav.FPos, QPoint(2000 - nav.width() / 2, 1500 - nav.height() / 2));
    EXPECT_EQ(QPoint(nav.FDX, nav.FDY), QPoint(0, 0));

    // Seven grey frames precede the overlay each time it shows.
    for (int round = 0; round < 2; ++round) {
        nav.FOverlay->show();
        EXPECT_TRUE(nav.OverlayImageWindow1->isChecked());
        // Without a second image the window shows its own grey once the blink ends.
        std::vector<QColor> greys;
        for (int i = 0; i < 9; ++i) {
            clock.Advance(60);
            greys.push_back(nav.FOverlay->grab().toImage().pixelColor(100, 100));
        }
        std::vector<QColor> expected;
        for (int g : {0, 40, 80, 120, 160, 200, 240, 192, 192})
            expected.push_back(QColor(g, g, g));
        EXPECT_EQ(greys, expected);
        EXPECT_FALSE(nav.FOverlay->Blinking());
        nav.FOverlay->CloseTool();
        EXPECT_FALSE(nav.OverlayImageWindow1->isChecked());
    }
    nav.close();
}

TEST_F(ViewsTest, PanoramaBouncesScrollsByDragAndNeverStepsNegative)
{
    TPanoramicForm pano(nullptr);
    pano.FSettings = &config;
    const QSize screen = ScreenSize();
    // A wide picture, scaled to the screen's height ("Fit the Screen").
    pano.ShowGraphic(*Solid(screen.width() * 3, screen.height() / 2, MakeColor(7, 7, 7)));
    ASSERT_TRUE(pano.ShowTimerActive());
    EXPECT_EQ(pano.Picture().height(), screen.height());
    EXPECT_EQ(pano.Picture().width(), screen.width() * 6);
    const int end = pano.Picture().width() - pano.width();
    // Step 2 per tick to the far end, then back.
    clock.Advance(end / 2);
    EXPECT_EQ(pano.FState.Offset, end);
    EXPECT_TRUE(pano.FForward);
    clock.Advance(1);
    EXPECT_FALSE(pano.FForward);
    clock.Advance(5);
    EXPECT_EQ(pano.FState.Offset, end - 10);

    // A drag of 25 pixels to the left: step 25, forward.
    pano.FState.Offset = 100;
    Mouse(&pano, QEvent::MouseButtonPress, QPoint(400, 300), Qt::LeftButton, Qt::LeftButton);
    Mouse(&pano, QEvent::MouseMove, QPoint(375, 300), Qt::NoButton, Qt::LeftButton);
    Mouse(&pano, QEvent::MouseButtonRelease, QPoint(375, 300), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(pano.FStep, 25);
    EXPECT_TRUE(pano.FForward);
    EXPECT_EQ(pano.FState.Offset, 125);
    clock.Advance(2);
    EXPECT_EQ(pano.FState.Offset, 175);

    // Friction brings 20 down to 0 and stays there when switched on again.
    pano.FStep = 20;
    pano.SetFriction(true);
    std::vector<int> seen;
    for (int i = 0; i < 9; ++i) {
        clock.Advance(100);
        seen.push_back(pano.FStep);
    }
    EXPECT_EQ(seen, (std::vector<int>{14, 10, 7, 5, 4, 3, 2, 1, 0}));
    pano.SetFriction(false);
    pano.SetFriction(true);
    const int offset = pano.FState.Offset;
    clock.Advance(300);
    EXPECT_EQ(pano.FStep, 0);
    EXPECT_EQ(pano.FState.Offset, offset);
    // The step keys stay within 0 and 100.
    Key(&pano, Qt::Key_Minus);
    EXPECT_EQ(pano.FStep, 0);
    EXPECT_EQ(pano.FLabel->Text(), QStringLiteral("Step: 0"));
    pano.close();
    EXPECT_FALSE(pano.ShowTimerActive());
}

TEST_F(ViewsTest, PanoramaTiledModeRunsOnEndlessly)
{
    TPanoramicForm pano(nullptr);
    pano.FSettings = &config;
    pano.Set360(true);
    EXPECT_TRUE(pano.Get360());
    const QSize screen = ScreenSize();
    pano.ShowGraphic(*Solid(screen.width() * 2, screen.height() / 2, MakeColor(7, 7, 7)));
    const int L = pano.Picture().width();
    clock.Advance(L / 2 + 3); // past the end: round again from the start
    EXPECT_GE(pano.FState.Offset, 0);
    EXPECT_LT(pano.FState.Offset, L);
    EXPECT_TRUE(pano.FForward);
    // The tiles fill the window across the seam.
    pano.FState.Offset = L - 10;
    const QImage shot = pano.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(5, screen.height() / 2)), QColor(7, 7, 7));
    EXPECT_EQ(QColor(shot.pixel(pano.width() - 1, screen.height() / 2)), QColor(7, 7, 7));
    pano.close();
}

TEST_F(ViewsTest, BarTogglesAlternateTheirPictures)
{
    QWidget view;
    view.resize(800, 600);
    TPanoBotForm bar(&view);
    TBarButton* b = bar.Buttons[1];
    const QImage off = bar.ImageList[2].toImage(), on = bar.ImageList[3].toImage();
    EXPECT_NE(off, on);
    bar.ToggleButton(b, 2, 3);
    EXPECT_EQ(b->Tag, 1);
    bar.ToggleButton(b, 2, 3);
    EXPECT_EQ(b->Tag, 0);
    int last = 99;
    bar.OnCommand = [&](TBottomBarForm*, int c) { last = c; };
    bar.ShowBar();
    EXPECT_EQ(bar.geometry(), QRect(0, 600 - bar.height(), 800, bar.height()));
    Key(&bar, Qt::Key_Escape);
    EXPECT_EQ(last, -1);
    const QImage painted = bar.grab().toImage();
    EXPECT_EQ(QColor(painted.pixel(400, 0)), QColor(0, 149, 244));
}

TEST_F(ViewsTest, OverviewTextsGiveMapCoordinatesForGeoImages)
{
    QWidget view;
    view.resize(1280, 1024);
    TFullImgForm overview(&view);
    overview.FGeo.Element[1] = 0.5;
    overview.FGeo.Element[2] = 0.5;
    overview.FGeo.Element[7] = 1000;
    overview.FGeo.Element[8] = 2000;
    overview.FHasGeo = true;
    overview.FUnitName = QStringLiteral("m");
    overview.SetCursorPos(10, 20);
    overview.UpdateCursorTexts();
    EXPECT_EQ(overview.Text(2), QStringLiteral("x: 1005.0000 m (10)"));
    EXPECT_EQ(overview.Text(3), QStringLiteral("y: 1990.0000 m (20)"));
    // Without geo information: the plain pixel texts.
    overview.FHasGeo = false;
    overview.UpdateCursorTexts();
    EXPECT_TRUE(overview.Text(2).startsWith(QStringLiteral("x: ")));
    EXPECT_FALSE(overview.Text(2).contains(QStringLiteral("1005")));
}

TEST_F(ViewsTest, OverlayShowsTheSamePlaceOfASecondImage)
{
    using namespace testsupport;
    ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed";
    const QString dir = MakeTempDir(QStringLiteral("overlay"));
    const QString file = dir + QStringLiteral("/second.bmp");
    // Left half red, right half blue.
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                    {QStringLiteral("-size"), QStringLiteral("400x400"), QStringLiteral("xc:red"),
                     QStringLiteral("-fill"), QStringLiteral("blue"), QStringLiteral("-draw"),
                     QStringLiteral("rectangle 200,0 399,399"), QStringLiteral("BMP3:") + file}));
    TNavigateForm nav(nullptr);
    nav.FSettings = &config;
    nav.ShowPicture(Solid(2000, 2000, MakeColor(5, 5, 5))->ToQImage());
    nav.FormDblClick();
    std::vector<QString> messages;
    nav.FOverlay->OnLoading = [&] {
        nav.ShowLabel(QStringLiteral("Loading Overlay Image"), 0);
        messages.push_back(nav.FLabel->Text());
    };
    nav.FOverlay->ChooseFile = [&] { return file; };
    nav.OpenOverlayImage1Click();
    EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("Loading Overlay Image")}));
    EXPECT_FALSE(nav.FLabel->isVisible()); // closed when loaded
    EXPECT_TRUE(nav.FOverlay->isVisible());
    EXPECT_TRUE(nav.OverlayImageWindow1->isChecked());
    clock.Advance(60 * 8); // past the blink
    // The window at (150, 100) of the view, the view at (0, 0): it shows the
    // second image from (150, 100), so red turns blue at its column 50.
    nav.SetPosition(0, 0);
    nav.FOverlay->move(150, 100);
    QImage shot = nav.FOverlay->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(49, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(50, 20)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shot.pixel(100, 20)), QColor(Qt::blue));
    // The view moves on by 30: the overlay follows the same place.
    nav.SetPosition(30, 0);
    shot = nav.FOverlay->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(19, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::blue));
    nav.SetPosition(100, 0);
    shot = nav.FOverlay->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::blue));
    // A cancelled choice changes nothing; closing the view empties it.
    nav.FOverlay->ChooseFile = [] { return QString(); };
    EXPECT_FALSE(nav.FOverlay->OpenImage());
    EXPECT_EQ(QColor(nav.FOverlay->grab().toImage().pixel(20, 20)), QColor(Qt::blue));
    nav.close();
    // Emptied: only the window's own grey is left.
    EXPECT_EQ(QColor(nav.FOverlay->grab().toImage().pixel(20, 20)), QColor(192, 192, 192));
    EXPECT_FALSE(nav.OverlayImageWindow1->isChecked());
}

// --- in the running program ----------------------------------------------------

TEST(FullScreenInProgram, TheImageWindowHasTheKeysAgainAfterAViewCloses)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("focus"));
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(dir + QStringLiteral("/a.bmp"), "BMP"));
    registry::WriteBool(registry::kProgramKey, "Runned", true);
    registry::WriteBool(registry::kProgramKey, "BlockAPM", false);
    auto form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5"), QStringLiteral("-nosplash"),
                                                        dir + QStringLiteral("/a.bmp")},
                                            false);
    QApplication::processEvents();
    TViewImageForm* view = form->ViewImageForm();
    view->activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), view);
    const char* const commands[] = {"&Full Screen Preview...", "Full Screen Navigate...", "Full Screen Panoramic..."};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        form->FActions[QString::fromLatin1(command)]->trigger();
        QApplication::processEvents();
        QWidget* shown = QApplication::activeWindow();
        ASSERT_NE(shown, view);
        ASSERT_NE(shown, nullptr);
        Key(shown, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(shown->isVisible());
        EXPECT_EQ(QApplication::activeWindow(), view);
    }
    form.reset();
    SetHostServices(nullptr);
}
