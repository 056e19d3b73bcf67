// The window tabs bar in the running main form: its zoom track sets the
// image window's zoom, and the image window's zoom moves the track without
// asking back; the navigator centres the image window; F9, F10 and F11
// open the full-screen views.
#include "HostServices.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "windows/FullScreenViews.h"
#include "windows/NavigateUnit.h"
#include "windows/PanoramicUnit.h"
#include "windows/ViewImageUnit.h"
#include "windows/WindowTabsUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <memory>

using namespace testsupport;

namespace {

// Each test starts from a new main form opened on a generated 800x400 gradient BMP in its own
// temporary directory, with a fake host installed. The sizes checked later, the navigator scale
// and the navigator picture, follow from that 800x400.
class TabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake host goes in before the form is built, and TearDown destroys the form before
        // taking the host out again.
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("tabs"));
        // The picture is made by ImageMagick at run time, so without convert the test stops here.
        ASSERT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed";
        image = QDir(dir).filePath(QStringLiteral("photo.bmp"));
        // The BMP3: prefix makes convert write that BMP variant to the given path.
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("800x400"),
                                                    QStringLiteral("gradient:red-blue"), QStringLiteral("BMP3:") + image}));
        // The arguments read like a command line: a program name, then the picture to open.
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5"), image}, false);
        // Queued events from building the form run before any test looks at it.
        QApplication::processEvents();
        form->FConfig.BlockAPM = false;
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    // Triggers the Window Tabs action, lets its events run and looks the tabs form up by object
    // name. The result is null when no such child exists, so callers assert on it.
    TWindowTabsForm* OpenTabs()
    {
        QAction* a = form->FActions.at(QStringLiteral("Window Tabs"));
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
        QApplication::processEvents();
        return form->findChild<TWindowTabsForm*>(QStringLiteral("WindowTabsForm"));
    }
    FakeHostServices host;
    QString dir, image;
    std::unique_ptr<TMainForm> form;
};

} // namespace

TEST_F(TabsTest, ZoomTrackSetsTheImageWindowsZoomAndFollowsIt)
{
    TViewImageForm* v = form->ViewImageForm();
    ASSERT_EQ(testsupport::CaptionFile(*v), QFileInfo(image).fileName());
    TWindowTabsForm* tabs = OpenTabs();
    ASSERT_NE(tabs, nullptr);
    QAction* item = form->FActions.at(QStringLiteral("Window Tabs"));
    // The tabs are docked into the image window's bottom panel, and the menu item shows checked.
    EXPECT_TRUE(v->mbotDockPanel->isAncestorOf(tabs->mainPanel));
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(v->mbotDockPanel->isVisibleTo(v));
    item->trigger(); // the second choice hides it, the third shows it again
    // Both the form and its panel must be hidden here; after the next trigger, either one being
    // visible is enough.
    EXPECT_FALSE(tabs->isVisible() || tabs->mainPanel->isVisible());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(tabs->isVisible() || tabs->mainPanel->isVisible());
    // Fit to screen goes off first, so the zoom steps set by hand are the ones read back.
    v->FitZoomToSCREEN1->setChecked(false);
    // The track holds a zoom step: as the label checks show, -2 gives 1:4, -1 gives 1:2 and 1
    // gives 2:1.
    tabs->zoomTrack->setValue(-2);
    EXPECT_EQ(testsupport::CaptionStep(*v), -2);
    EXPECT_EQ(tabs->zoomLabel->text(), QStringLiteral("Zoom 1:4"));
    tabs->zoomTrack->setValue(1);
    EXPECT_EQ(testsupport::CaptionStep(*v), 1);
    EXPECT_EQ(tabs->zoomLabel->text(), QStringLiteral("Zoom 2:1"));
    // The image window's zoom moves the track, without asking back.
    int asked = 0;
    auto zoom = tabs->OnZoom;
    // The wrapper counts calls and still forwards them. If asked stays 0, the window moved the
    // track without the tabs' zoom handler running.
    tabs->OnZoom = [&](int s) { ++asked; zoom(s); };
    v->SetZoom(-1);
    EXPECT_EQ(tabs->zoomTrack->value(), -1);
    EXPECT_EQ(tabs->zoomLabel->text(), QStringLiteral("Zoom 1:2"));
    EXPECT_EQ(asked, 0);
    // Tools: the image window's choice presses the matching button.
    v->HandMove1Click();
    EXPECT_TRUE(tabs->ToolButtons[1]->isChecked());
    v->Pointer1Click();
    for (QToolButton* b : tabs->ToolButtons)
        EXPECT_FALSE(b->isChecked());
    tabs->ToolButtons[0]->click();
    EXPECT_TRUE(v->Zoom1->isChecked());
}

TEST_F(TabsTest, NavigatorCentresTheImageWindow)
{
    TViewImageForm* v = form->ViewImageForm();
    TWindowTabsForm* tabs = OpenTabs();
    ASSERT_NE(tabs, nullptr);
    // With the 800x400 picture the navigator scale is 0.05, so picking (30, 10) maps to 30 / 0.05
    // = 600 and 10 / 0.05 = 200 in picture pixels.
    EXPECT_DOUBLE_EQ(tabs->FScale, 0.05);
    v->FitZoomToSCREEN1->setChecked(false);
    v->SetZoom(1);
    tabs->NavigatorPick(QPoint(30, 10));
    QApplication::processEvents();
    EXPECT_EQ(QPoint(tabs->FTargetX, tabs->FTargetY), QPoint(600, 200));
    const QRect r = v->GetVisibleRect();
    EXPECT_NEAR(r.center().x(), 600, r.width() / 2 + 2);
    EXPECT_TRUE(r.contains(QPoint(600, 200)));
    // Hiding the captions shrinks the buttons; the choice is kept.
    tabs->ShowCaptions1->trigger();
    EXPECT_FALSE(tabs->ShowCaptions1->isChecked());
    EXPECT_EQ(tabs->playListBtn->height(), 25);
}

TEST_F(TabsTest, FunctionKeysOpenTheFullScreenViews)
{
    TViewImageForm* v = form->ViewImageForm();
    QAction* f9 = nullptr;
    QAction* f10 = nullptr;
    QAction* f11 = nullptr;
    // The keys are found by shortcut, not by caption; if two actions share a key, the last one met
    // wins.
    for (auto& [caption, a] : form->FActions) {
        if (a->shortcut() == QKeySequence(Qt::Key_F9))
            f9 = a;
        if (a->shortcut() == QKeySequence(Qt::Key_F10))
            f10 = a;
        if (a->shortcut() == QKeySequence(Qt::Key_F11))
            f11 = a;
    }
    ASSERT_TRUE(f9 && f10 && f11);
    // The F9 action is added to the image window itself, so its key works from there.
    EXPECT_TRUE(v->actions().contains(f9));
    f9->trigger();
    EXPECT_TRUE(v->IsPreviewShowing());
    TPreviewForm* preview = v->FullScreenViews().Preview(false);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->FFileName, image);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(preview, &esc);
    EXPECT_FALSE(v->IsPreviewShowing());

    f10->trigger();
    TNavigateForm* nav = v->FullScreenViews().Navigate(false);
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->isVisible());
    EXPECT_EQ(nav->Picture().size(), QSize(800, 400));
    nav->close();
    f11->trigger();
    TPanoramicForm* pano = v->FullScreenViews().Panoramic(false);
    ASSERT_NE(pano, nullptr);
    EXPECT_TRUE(pano->isVisible());
    pano->close();
    EXPECT_FALSE(form->FConfig.Busy);
}

TEST_F(TabsTest, AShowPlayedInFullScreenRunsInThePreview)
{
    TViewImageForm* v = form->ViewImageForm();
    const QString second = QDir(dir).filePath(QStringLiteral("second.bmp"));
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("300x200"),
                                                             QStringLiteral("xc:green"), QStringLiteral("BMP3:") + second}));
    form->ListAddFile(second);
    form->FConfig.PlayFullScreen = true;
    form->Play1Click();
    QApplication::processEvents();
    ASSERT_TRUE(v->IsPreviewShowing());
    TPreviewForm* preview = v->FullScreenViews().Preview(false);
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->FImage->Empty());
    // Tab in the preview stops the show.
    ASSERT_TRUE(form->FOpening->PlayerPlaying());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(preview, &tab);
    EXPECT_FALSE(form->FOpening->PlayerPlaying());
    preview->close();
}
