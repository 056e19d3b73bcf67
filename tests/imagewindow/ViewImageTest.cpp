// The image window under the offscreen platform: opening, caption, status
// texts, zoom, fit, the size-unchanged rule, scrolling, the pixel readout,
// progress, and the painting of only the visible part.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "QELConfig.h"
#include "windows/ImageView.h"
#include "windows/ViewImageUnit.h"
#include "formats/TavixFormatManager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>
#include <sys/stat.h>
#include <cstring>
#include <memory>

using namespace testsupport;

namespace {

// A plasma picture made by ImageMagick.
QString MakeImage(const QString& dir, const QString& name, int w, int h)
{
    // Only EXPECT is used, not ASSERT, so a missing tool is reported and the test goes on until
    // the later open of the absent file fails. "-type TrueColor" keeps the pixels at 24 bits,
    // which the "(1920*1080*24bpp)" status check relies on, and the "BMP3:" prefix picks the
    // writer regardless of the extension.
    EXPECT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString path = QDir(dir).filePath(name);
    EXPECT_TRUE(Run(QStringLiteral("convert"),
                    {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h), QStringLiteral("plasma:"),
                     QStringLiteral("-type"), QStringLiteral("TrueColor"), QStringLiteral("BMP3:") + path}));
    return path;
}

// Each test gets default settings, the fake host services, its own temporary folder and a shown
// 900 by 700 window whose FConfig points at the fixture's config. The window saves into config
// when it goes, and config is declared before form, so config is destroyed after the window.
class ViewImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultConfig(config);
        // The host is registered globally, so warnings raised while loading land in host.warnings.
        // TearDown unregisters it before this fixture member is destroyed.
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("viewimage"));
        form = std::make_unique<TViewImageForm>();
        form->FConfig = &config;
        form->resize(900, 700);
        // Showing the window gives ScrollBox a real size under the offscreen platform, which
        // FittingStep and the fit rules read.
        form->show();
        Settle();
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    static void Settle()
    {
        // One round of processEvents can post further layout, resize and paint events, so several
        // rounds run before sizes and paint counts are read.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // The step the fit rule gives for the scroll box's current size.
    int FittingStep(int w, int h) const
    {
        // This is the largest power-of-two step that fits both sides. With an 880 by 600 box and a
        // 1920 by 1080 image, log2(0.458) floors to -2 and log2(0.556) to -1, so the step is -2,
        // that is 1:4. It ignores the refusal of tiny zooms, so it only suits large images.
        const int cw = form->ScrollBox->width(), ch = form->ScrollBox->height();
        return int(std::min(std::floor(std::log2(double(cw) / w)), std::floor(std::log2(double(ch) / h))));
    }
    QString Caption(int step, const QString& name) const
    {
        // This is the expected window title: the zoom text in brackets, the file name, then the
        // fixed suffix.
        return QStringLiteral("[%1] %2 - TAVIX Oculen n5").arg(TViewImageForm::ZoomText(step), name);
    }

    TQELConfig config;
    FakeHostServices host;
    QString dir;
    std::unique_ptr<TViewImageForm> form;
};

TEST_F(ViewImageTest, OpensAFileAndSetsCaptionAndStatusTexts)
{
    const QString path = MakeImage(dir, QStringLiteral("photo.bmp"), 1920, 1080);
    ASSERT_TRUE(form->OpenImageFile(path));
    Settle();
    EXPECT_EQ(CaptionFile(*form), QStringLiteral("photo.bmp"));
    EXPECT_EQ(StatusImageSize(*form), QSize(1920, 1080));
    // "Fit Zoom to SCREEN" is on at creation: the largest whole step that fits.
    EXPECT_EQ(CaptionStep(*form), FittingStep(1920, 1080));
    // The fitting step is a whole power of two, so the displayed width can fall short of the box
    // but must not exceed it.
    EXPECT_LE(form->ScrollBox->DisplayWidth(), form->ScrollBox->width());
    EXPECT_EQ(form->windowTitle(), Caption(FittingStep(1920, 1080), QStringLiteral("photo.bmp")));
    EXPECT_EQ(form->StatusText(0), QStringLiteral("(1920*1080*24bpp)"));
    // Panel 3 starts with the play-list position in brackets. With no FHost set that position is
    // empty, giving "[] ".
    EXPECT_TRUE(form->StatusText(3).startsWith(QStringLiteral("[] "))) << form->StatusText(3).toStdString();
    EXPECT_FALSE(AsksToSaveChanges(*form));
    // A positive ImagePaints count after Settle shows the opened picture was painted at least
    // once.
    EXPECT_GT(form->ScrollBox->ImagePaints(), 0);
}

TEST_F(ViewImageTest, FailedOpenLeavesTheWindowAsItWas)
{
    const QString path = MakeImage(dir, QStringLiteral("first.bmp"), 300, 200);
    ASSERT_TRUE(form->OpenImageFile(path));
    const QString caption = form->windowTitle();
    const QString broken = QDir(dir).filePath(QStringLiteral("broken.bmp"));
    {
        // The file starts with the bitmap's "BM" signature, so only a full read can tell it is
        // damaged.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BM this is not a bitmap");
    }
    // A damaged file and a missing one must both fail without touching the shown picture, caption
    // or title.
    for (const QString& name : {broken, QDir(dir).filePath(QStringLiteral("missing.bmp"))}) {
        SCOPED_TRACE(name.toStdString());
        host.warnings.clear();
        EXPECT_FALSE(form->OpenImageFile(name));
        EXPECT_EQ(CaptionFile(*form), QStringLiteral("first.bmp"));
        EXPECT_EQ(form->windowTitle(), caption);
        EXPECT_EQ(form->GetGraphic()->Width(), 300);
    }
    // A fresh attempt on the damaged file alone must leave a warning; the missing file's warnings
    // are not checked.
    host.warnings.clear();
    form->OpenImageFile(broken);
    EXPECT_FALSE(host.warnings.isEmpty()) << "a damaged file is reported";
}

TEST_F(ViewImageTest, FilesThatCannotBeOpenedSayWhyInTheStatusLine)
{
    ASSERT_TRUE(form->OpenImageFile(MakeImage(dir, QStringLiteral("first.bmp"), 30, 20)));
    const QString empty = QDir(dir).filePath(QStringLiteral("empty.jpg"));
    const QString text = QDir(dir).filePath(QStringLiteral("notes.png"));
    const QString fifo = QDir(dir).filePath(QStringLiteral("pipe.jpg"));
    const QString folder = QDir(dir).filePath(QStringLiteral("folder.bmp"));
    { QFile f(empty); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    { QFile f(text); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("just some words, no picture at all\n"); }
    // A FIFO opened for reading waits until some writer opens it. The loader must therefore reject
    // it without reading, as the note on the open call below requires.
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    // This is a folder with an image extension, so the reason must come from the kind of entry,
    // not from the name.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("folder.bmp")));
    struct Case {
        QString name;
        const char* why;
    } cases[] = {
        {QDir(dir).filePath(QStringLiteral("missing.bmp")), "the file does not exist"},
        {empty, "the file is empty"},
        {fifo, "it is not a regular file"},
        {folder, "it is a folder"},
        {text, "it is not an image in a format this program reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Panel 2 is cleared first, so the check sees only the text this attempt wrote.
        form->SetStatusText(2, QString());
        EXPECT_FALSE(form->OpenImageFile(c.name)); // a FIFO must not block here
        // The message carries the bare file name, not the full path, followed by the reason from
        // the table.
        EXPECT_EQ(form->StatusText(2),
                  QStringLiteral("Cannot open \"%1\": %2").arg(QFileInfo(c.name).fileName(), QLatin1String(c.why)));
        EXPECT_EQ(form->GetGraphic()->Width(), 30) << "the old picture stays";
    }
    // The other roads refuse a FIFO too, without blocking.
    TBitmap thumb;
    FormatImageInfo info{};
    // Each format manager entry returns 1 for the FIFO instead of waiting on it. info is
    // zero-initialised before the call.
    EXPECT_EQ(FormatManager().LoadThumbnail(fifo, &thumb, 64, 64, info), 1);
    EXPECT_EQ(FormatManager().LoadGraphicPage(fifo, &thumb), 1);
    EXPECT_EQ(FormatManager().LoadFileMetadata(fifo), 1);
    TImageFileInfo record;
    // GetImageFileInfo has no result to check here, but it still fills the record's FileName with
    // the bare name.
    FormatManager().GetImageFileInfo(fifo, record);
    EXPECT_EQ(record.FileName, QStringLiteral("pipe.jpg"));
}

// ZoomText maps a step n of 0 or more to 2^n:1, and a negative step to 1:2^-n. So step 3 gives 8:1
// and step -5 gives 1:32.
TEST_F(ViewImageTest, ZoomTextsOfTheCaption)
{
    const struct {
        int step;
        const char* text;
    } cases[] = {{-2, "1:4"}, {-1, "1:2"}, {0, "1:1"}, {1, "2:1"}, {3, "8:1"}, {-5, "1:32"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(TViewImageForm::ZoomText(c.step), QString::fromLatin1(c.text));
    }
}

TEST_F(ViewImageTest, ZoomInAndOutChangeScaleAndCaption)
{
    const QString path = MakeImage(dir, QStringLiteral("zoom.bmp"), 400, 300);
    ASSERT_TRUE(form->OpenImageFile(path));
    // With the fit off, the explicit steps below are not replaced by a fitted one.
    form->FitZoomToSCREEN1->setChecked(false);
    form->Zoom111Click();
    EXPECT_EQ(CaptionStep(*form), 0);
    EXPECT_EQ(form->windowTitle(), Caption(0, QStringLiteral("zoom.bmp")));
    int zoomChanged = 0;
    // The callback is set after the 1:1 reset, so only the changes below are counted.
    form->OnZoomChanged = [&](QObject*) { ++zoomChanged; };

    // One step up doubles each side, so 400 by 300 becomes 800 by 600.
    form->More1Click();
    EXPECT_EQ(CaptionStep(*form), 1);
    EXPECT_EQ(form->ScrollBox->DisplayWidth(), 800);
    EXPECT_EQ(form->ScrollBox->DisplayHeight(), 600);
    EXPECT_EQ(form->windowTitle(), Caption(1, QStringLiteral("zoom.bmp")));

    // Down to 1:4 (100 x 75); 1:8 would make the larger side 50: refused.
    for (int i = 0; i < 5; ++i)
        form->Less1Click();
    EXPECT_EQ(CaptionStep(*form), -2);
    EXPECT_EQ(form->ScrollBox->DisplayWidth(), 100);
    EXPECT_EQ(form->ScrollBox->DisplayHeight(), 75);
    EXPECT_EQ(form->windowTitle(), Caption(-2, QStringLiteral("zoom.bmp")));
    // More1 counts one, and the Less steps from 1 to 0, 0 to -1 and -1 to -2 count three. The two
    // refused attempts fire nothing, giving 4.
    EXPECT_EQ(zoomChanged, 4);
    EXPECT_FALSE(form->CanZoomTo(-3));
    // Rebuilding the caption again must read back the same step from the title.
    form->UpdateCaption();
    EXPECT_EQ(CaptionStep(*form), -2);
}

TEST_F(ViewImageTest, ZoomInKeepsTheCentreOfTheVisiblePart)
{
    const QString path = MakeImage(dir, QStringLiteral("centre.bmp"), 2000, 1600);
    ASSERT_TRUE(form->OpenImageFile(path));
    form->FitZoomToSCREEN1->setChecked(false);
    Settle();
    // The zoom keeps the pixel under the pointer in the middle.
    PointAtImage(*form, QPoint(1200, 900));
    // The readout is asserted here, so a wrong pointer mapping fails at this point rather than in
    // the centre checks.
    ASSERT_EQ(StatusPointer(*form), QPoint(1200, 900));
    form->SetZoom(0);
    Settle();
    const QRect before = form->GetVisibleRect();
    const QPoint centre(before.left() + before.width() / 2, before.top() + before.height() / 2);
    // A tolerance of 2 pixels allows for halving an odd visible width or height.
    EXPECT_NEAR(centre.x(), 1200, 2);
    EXPECT_NEAR(centre.y(), 900, 2);
    // Zooming in halves the visible part around the same centre, so its middle moves only by
    // rounding.
    form->More1Click();
    Settle();
    const QRect after = form->GetVisibleRect();
    EXPECT_NEAR(after.left() + after.width() / 2, centre.x(), 2);
    EXPECT_NEAR(after.top() + after.height() / 2, centre.y(), 2);
}

TEST_F(ViewImageTest, FitZoomToAreaExamples)
{
    const struct {
        int w, h, areaW, areaH, step;
    } cases[] = {
        {100, 100, 800, 600, 2},    // a small image is enlarged by whole steps
        {4000, 3000, 1000, 700, -3}, // 500 x 375
        {800, 600, 800, 600, 0},
        {801, 600, 800, 600, -1},
        // A fit the zoom would refuse (50 pixels or less) takes the
        // nearest step it accepts.
        {4000, 3000, 100, 30, -6},
        {40, 30, 10, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.areaW << "x" << c.areaH);
        // For example, 100 by 100 in 800 by 600 gives log2(8) = 3 and log2(6) floored to 2, so the
        // step is 2.
        form->SetBitmap(TBitmap(c.w, c.h, pf24bit));
        // The starting step differs from the expected one (0 when 1 is expected, else 1), so a
        // FitZoomToArea that did nothing could not pass.
        form->SetZoom(c.step == 1 ? 0 : 1);
        // For 4000 by 3000 in 100 by 30, 0.025 floors to -6 and 0.01 to -7. At -7 the width would
        // be 31, which is refused, so -6 (62 wide) is taken.
        form->FitZoomToArea(c.areaW, c.areaH);
        // CaptionStep reads the step from the title, so the caption is rebuilt after each fit.
        form->UpdateCaption();
        EXPECT_EQ(CaptionStep(*form), c.step);
    }
    // No area: the step stays.
    form->SetZoom(1);
    // A zero width gives no area to fit into, so the step set above stays.
    form->FitZoomToArea(0, 600);
    form->UpdateCaption();
    EXPECT_EQ(CaptionStep(*form), 1);
}

TEST_F(ViewImageTest, FitImageToWindowStretchesWithAspectKept)
{
    const QString path = MakeImage(dir, QStringLiteral("wide.bmp"), 3000, 1000);
    ASSERT_TRUE(form->OpenImageFile(path));
    // The step fitted on open is kept here to show that stretching does not change it.
    const int step = CaptionStep(*form);
    form->FitImageToWindow1->trigger();
    Settle();
    EXPECT_TRUE(form->FitImageToWindow1->isChecked());
    EXPECT_FALSE(form->FitZoomToSCREEN1->isChecked());
    const int cw = form->ScrollBox->width();
    EXPECT_EQ(form->ScrollBox->DisplayWidth(), cw);
    // The height follows from the width and the 3:1 aspect. A box 880 wide gives 1000 * 880 / 3000
    // = 293.3, rounded to 293.
    EXPECT_EQ(form->ScrollBox->DisplayHeight(), std::llround(1000.0 * cw / 3000.0));
    EXPECT_EQ(CaptionStep(*form), step) << "stretching leaves the step alone";

    // A zoom command leaves stretch mode and applies the fitting step.
    form->More1Click();
    EXPECT_FALSE(form->FitImageToWindow1->isChecked());
    EXPECT_TRUE(form->FitZoomToSCREEN1->isChecked());
    EXPECT_EQ(CaptionStep(*form), FittingStep(3000, 1000));
}

TEST_F(ViewImageTest, NoStretchSmallImagesShowsThemAtTheirOwnSize)
{
    // The flag is set before opening, so the open already applies it.
    config.ImgView.NoStretchSmallImages = true;
    const QString path = MakeImage(dir, QStringLiteral("small.bmp"), 120, 90);
    form->FitImageToWindow1->setChecked(true);
    ASSERT_TRUE(form->OpenImageFile(path));
    EXPECT_EQ(form->ScrollBox->DisplayWidth(), 120);
    EXPECT_EQ(form->ScrollBox->DisplayHeight(), 90);
    const QPoint origin = form->ScrollBox->ImageOrigin();
    // A small image is centred: in a client 880 wide, origin x is (880 - 120) / 2 = 380.
    EXPECT_EQ(origin.x(), (form->ScrollBox->ClientWidth() - 120) / 2);
    EXPECT_EQ(origin.y(), (form->ScrollBox->ClientHeight() - 90) / 2);
    config.ImgView.NoStretchSmallImages = false;
    // With the flag cleared, stretching again enlarges the small image to the window.
    form->StretchToWindow();
    EXPECT_GT(form->ScrollBox->DisplayWidth(), 120);
}

TEST_F(ViewImageTest, SameSizeKeepsZoomAndScrollAnotherSizeFitsAgain)
{
    const QString a = MakeImage(dir, QStringLiteral("a.bmp"), 1600, 1200);
    const QString b = MakeImage(dir, QStringLiteral("b.bmp"), 1600, 1200);
    const QString c = MakeImage(dir, QStringLiteral("c.bmp"), 1000, 1200);
    ASSERT_TRUE(form->OpenImageFile(a));
    Settle();
    // The pointer is placed over image pixel (1000, 800) before zooming, so the zoom below centres
    // there.
    PointAtImage(*form, QPoint(1000, 800));
    ASSERT_EQ(StatusPointer(*form), QPoint(1000, 800));
    form->SetZoom(1);
    form->ScrollBox->SetHorzPosition(700);
    form->ScrollBox->SetVertPosition(500);
    const int h = form->ScrollBox->HorzPosition(), v = form->ScrollBox->VertPosition();
    // These assert that the positions were taken as set, not clamped.
    ASSERT_EQ(h, 700);
    ASSERT_EQ(v, 500);
    // Same 1600 by 1200 size: the zoom and both scroll positions carry over, and only the file
    // name in the title changes.
    ASSERT_TRUE(form->OpenImageFile(b));
    Settle();
    EXPECT_EQ(CaptionStep(*form), 1);
    EXPECT_EQ(form->ScrollBox->HorzPosition(), h);
    EXPECT_EQ(form->ScrollBox->VertPosition(), v);
    EXPECT_EQ(form->windowTitle(), Caption(1, QStringLiteral("b.bmp")));
    // c differs only in width, which is enough for the fit to be applied again.
    ASSERT_TRUE(form->OpenImageFile(c));
    EXPECT_EQ(CaptionStep(*form), FittingStep(1000, 1200));
}

TEST_F(ViewImageTest, NeitherFitAppliesTheCurrentStep)
{
    // The fit is off before the first open, so the second picture keeps step 1 and 500 wide
    // becomes 1000.
    form->FitZoomToSCREEN1->setChecked(false);
    ASSERT_TRUE(form->OpenImageFile(MakeImage(dir, QStringLiteral("m.bmp"), 300, 200)));
    form->SetZoom(1);
    ASSERT_TRUE(form->OpenImageFile(MakeImage(dir, QStringLiteral("n.bmp"), 500, 400)));
    EXPECT_EQ(CaptionStep(*form), 1);
    EXPECT_EQ(form->ScrollBox->DisplayWidth(), 1000);
}

TEST_F(ViewImageTest, ScrollingAndPixelReadout)
{
    ASSERT_TRUE(form->OpenImageFile(MakeImage(dir, QStringLiteral("scroll.bmp"), 1500, 1200)));
    form->FitZoomToSCREEN1->setChecked(false);
    Settle();
    PointAtImage(*form, QPoint(0, 0));
    form->SetZoom(1);
    Settle();
    TImageScrollBox* box = form->ScrollBox;
    // At 2:1 the 1500 by 1200 image is shown at 3000 by 2400. Each scroll bar's range ends where
    // the far edge meets the client edge.
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 3000 - box->ClientWidth());
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 2400 - box->ClientHeight());
    box->SetHorzPosition(100);
    box->SetVertPosition(60);
    // The origin is the negated scroll position.
    EXPECT_EQ(box->ImageOrigin(), QPoint(-100, -60));
    // GetVisibleScreenRect is in displayed, zoomed pixels: it starts at the scroll position and is
    // as wide as the client.
    const QRect vis = form->GetVisibleScreenRect();
    EXPECT_EQ(vis.left(), 100);
    EXPECT_EQ(vis.top(), 60);
    EXPECT_EQ(vis.width(), box->ClientWidth());

    // At 2:1, client point (50, 41) + scroll (100, 60) is image (75, 50).
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 41), box->viewport()->mapToGlobal(QPointF(50, 41)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &move);
    // (50 + 100) / 2 = 75 and (41 + 60) / 2 = 50, with the half dropped.
    EXPECT_EQ(StatusPointer(*form), QPoint(75, 50));
    EXPECT_EQ(form->StatusText(1), QStringLiteral("( 75, 50)"));

    // Image and screen coordinates at 1:2, clamped to the image.
    form->SetZoom(-1);
    // At 1:2 one screen pixel covers two image pixels, so (10, 11) maps to (20, 22).
    EXPECT_EQ(form->ScreenToImage(QPoint(10, 11)), QPoint(20, 22));
    // Out-of-range results clamp to 0 and to the last row, 1199.
    EXPECT_EQ(form->ScreenToImage(QPoint(-5, 5000)), QPoint(0, 1199));
    // 21 / 2 = 10.5 goes to 10 and 7 / 2 = 3.5 goes to 4.
    EXPECT_EQ(form->ImageToScreen(QPoint(21, 7)), QPoint(10, 4)); // halves to even
}

TEST_F(ViewImageTest, ProgressBarAndStopButton)
{
    // This local host counts loads and stop clicks and reports "2/5" as the play-list position.
    struct Host : IViewImageHost {
        void ImageLoaded() override { ++loaded; }
        QString GetPlayListPosition() override { return QStringLiteral("2/5"); }
        void StopBtnClick() override { ++stops; }
        int loaded = 0, stops = 0;
    } mainForm;
    // FHost is set before the open so ImageLoaded is counted. It is cleared at the end because
    // mainForm dies before the window, which lives until TearDown.
    form->FHost = &mainForm;
    ASSERT_TRUE(form->OpenImageFile(MakeImage(dir, QStringLiteral("p.bmp"), 64, 48)));
    EXPECT_EQ(mainForm.loaded, 1);
    EXPECT_TRUE(form->StatusText(3).startsWith(QStringLiteral("[2/5] ")));
    // The title must still hold a readable step; it is printed if not.
    EXPECT_NE(CaptionStep(*form), INT_MIN) << form->windowTitle().toStdString();

    EXPECT_EQ(ShownProgressBar(*form), nullptr);
    form->BeginProgress();
    QProgressBar* bar = ShownProgressBar(*form);
    QPushButton* stop = ShownStopButton(*form);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("Esc to stop"));
    // SetProgress sets both the bar's value and the stop button's text.
    form->SetProgress(40, QStringLiteral("Reading: \"Esc\" to stop"));
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(stop->text(), QStringLiteral("Reading: \"Esc\" to stop"));
    // Busy is set so the click can be seen to clear it and call the host's StopBtnClick once.
    config.Busy = true;
    stop->click();
    EXPECT_FALSE(config.Busy);
    EXPECT_EQ(mainForm.stops, 1);
    // EndProgress hides both widgets again.
    form->EndProgress();
    EXPECT_EQ(ShownProgressBar(*form), nullptr);
    EXPECT_EQ(ShownStopButton(*form), nullptr);
    // ShowStatusText writes to panel 2, the panel the open failures use.
    form->ShowStatusText(QStringLiteral("idle"));
    EXPECT_EQ(form->StatusText(2), QStringLiteral("idle"));
    form->FHost = nullptr;
}

TEST_F(ViewImageTest, SettingsRoundTripThroughTheRegistryStore)
{
    // Both windows use this section name, so the second reads what the first saved.
    form->SetRegistrySection(QStringLiteral("TestSection"));
    // Loading first sets the window from whatever the section held, before the test's own values
    // are set.
    form->LoadSettings();
    form->FitZoomToSCREEN1->setChecked(false);
    ASSERT_TRUE(form->OpenImageFile(MakeImage(dir, QStringLiteral("s.bmp"), 60, 40)));
    form->SetZoom(2);
    ASSERT_EQ(CaptionStep(*form), 2);
    form->FitImageToWindow1->setChecked(true);
    config.WheelOperation = 2;
    form->SaveSettings();
    TQELConfig c2; // outlives the window, which saves into it when it goes
    auto other = std::make_unique<TViewImageForm>();
    other->FConfig = &c2;
    other->SetRegistrySection(QStringLiteral("TestSection"));
    other->LoadSettings();
    // The second window reads back stretching on and the screen fit off.
    EXPECT_TRUE(other->FitImageToWindow1->isChecked());
    EXPECT_FALSE(other->FitZoomToSCREEN1->isChecked());
    // Without a fit, the next picture comes at the kept zoom.
    other->FitImageToWindow1->setChecked(false);
    ASSERT_TRUE(other->OpenImageFile(MakeImage(dir, QStringLiteral("t.bmp"), 50, 30)));
    // The 50 by 30 picture comes at the loaded step 2.
    EXPECT_EQ(CaptionStep(*other), 2);
    // WheelOperation reaches the second window's own config through LoadSettings.
    EXPECT_EQ(c2.WheelOperation, 2);
}

// --- painting only the visible part ---------------------------------------------

std::unique_ptr<TBitmap> MakeGradient(int w, int h)
{
    // Each channel is a different function of x and y, so a pixel taken from the wrong place shows
    // a different colour, and values wrap within a byte. Bytes are in blue, green, red order, read
    // back as px[2], px[1], px[0].
    auto holder = std::make_unique<TBitmap>(w, h, pf24bit);
    TBitmap& bmp = *holder;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x + 0] = uint8_t(x * 7 + y);
            row[3 * x + 1] = uint8_t(y * 5);
            row[3 * x + 2] = uint8_t(x ^ y);
        }
    }
    return holder;
}

TEST(ImageViewPaint, EnlargedViewsShowWholeSourcePixels)
{
    auto holder = MakeGradient(64, 48);
    TBitmap& bmp = *holder;
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        QImage target(100, 80, QImage::Format_RGB32);
        target.fill(Qt::black);
        const QPoint origin(-10 * scale, -6 * scale); // scrolled by (10, 6) image pixels
        {
            QPainter p(&target);
            // The exposed rectangle is the whole 100 by 80 target, and the display size is the
            // image size times the scale.
            TImageScrollBox::PaintPart(p, bmp, origin, 64 * scale, 48 * scale, QRect(0, 0, 100, 80));
        }
        for (QPoint t : {QPoint(0, 0), QPoint(13, 7), QPoint(99, 79), QPoint(50, 33)}) {
            // This finds the source pixel of a target point. At scale 4, (13, 7) gives ((13 + 40)
            // / 4, (7 + 24) / 4) = (13, 7).
            const int sx = (t.x() - origin.x()) / scale, sy = (t.y() - origin.y()) / scale;
            // Points past the image's right or bottom edge stay black. At scale 1, (99, 79) gives
            // (109, 85), outside 64 by 48.
            if (sx >= 64 || sy >= 48) {
                EXPECT_EQ(target.pixel(t), qRgb(0, 0, 0));
                continue;
            }
            const uint8_t* px = bmp.ScanLine(sy) + 3 * sx;
            // An exact match means each source pixel becomes a solid block, with no smoothing
            // between neighbours.
            EXPECT_EQ(target.pixel(t), qRgb(px[2], px[1], px[0])) << t.x() << "," << t.y();
        }
    }
}

TEST(ImageViewPaint, OnlyTheExposedRectangleIsTouched)
{
    auto holder = MakeGradient(200, 200);
    TBitmap& bmp = *holder;
    QImage target(200, 200, QImage::Format_RGB32);
    // The odd fill colour marks every pixel PaintPart did not touch.
    target.fill(qRgb(1, 2, 3));
    {
        QPainter p(&target);
        TImageScrollBox::PaintPart(p, bmp, QPoint(0, 0), 200, 200, QRect(50, 60, 20, 10));
    }
    // The exposed rectangle spans x 50 to 69 and y 60 to 69. (49, 65) and (70, 65) lie just left
    // and right of it, and (55, 59) just above.
    EXPECT_EQ(target.pixel(49, 65), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(70, 65), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(55, 59), qRgb(1, 2, 3));
    const uint8_t* px = bmp.ScanLine(65) + 3 * 55;
    // Inside it, the image pixel at the same place is drawn, since the origin is (0, 0) and the
    // scale 1:1.
    EXPECT_EQ(target.pixel(55, 65), qRgb(px[2], px[1], px[0]));
}

TEST(ImageViewPaint, PalettedAndReducedViews)
{
    // A 4-bit image (which Qt cannot show directly) reduced to half size.
    TBitmap bmp(40, 20, pf4bit);
    QelRGBQuad colors[16] = {};
    for (int i = 0; i < 16; ++i)
        colors[i] = QelRGBQuad{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8), 0}; // blue, green, red
    bmp.SetColors(colors, 16);
    for (int y = 0; y < 20; ++y)
        std::memset(bmp.ScanLine(y), 0x33, 20); // every pixel index 3
    QImage target(20, 10, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        QPainter p(&target);
        // The display size of 20 by 10 is half of 40 by 20 in each direction.
        TImageScrollBox::PaintPart(p, bmp, QPoint(0, 0), 20, 10, target.rect());
    }
    // The target shows palette entry 3 converted to RGB.
    EXPECT_EQ(target.pixel(10, 5), qRgb(colors[3].red, colors[3].green, colors[3].blue));
}

} // namespace
