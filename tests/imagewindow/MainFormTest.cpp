// The main form: its creation hides it into the image window, the command
// line opens the first file, and handed-over command lines follow their
// rules (skip line 0, stop at an empty line, open the first new entry).
#include "shell/MainOpening.h"
#include "windows/ListUnit.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "Registry.h"
#include "formats/TavixFormatManager.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "shell/MainUnit.h"
#include "windows/QelMainWindowUnit.h"
#include "windows/ImageView.h"
#include "windows/ViewImageUnit.h"
#include "windows/ThumbnailUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QWheelEvent>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using namespace testsupport;

namespace {

QString MakeImage(const QString& dir, const QString& name, int w, int h)
{
    EXPECT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString path = QDir(dir).filePath(name);
    EXPECT_TRUE(Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h),
                                                QStringLiteral("xc:red"), QStringLiteral("BMP3:") + path}));
    return path;
}

TEST(SplitCommandLine, QuotesAndSpaces)
{
    const struct {
        const char* text;
        QStringList args;
    } cases[] = {
        {"", {}},
        {"prog a b", {"prog", "a", "b"}},
        {"  prog   a  ", {"prog", "a"}},
        {"/usr/bin/orvek5 \"/home/u/my photo.jpg\" -full", {"/usr/bin/orvek5", "/home/u/my photo.jpg", "-full"}},
        {"prog \"\" x", {"prog", "x"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TMainForm::SplitCommandLine(QString::fromUtf8(c.text)), c.args);
    }
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("mainform"));
        a = MakeImage(dir, QStringLiteral("a.bmp"), 40, 30);
        b = MakeImage(dir, QStringLiteral("b.bmp"), 50, 30);
        QDir(dir).mkpath(QStringLiteral("folder"));
        f1 = MakeImage(dir + QStringLiteral("/folder"), QStringLiteral("f1.bmp"), 20, 20);
        f2 = MakeImage(dir + QStringLiteral("/folder"), QStringLiteral("f2.bmp"), 20, 20);
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    void Create(const QStringList& args)
    {
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        QApplication::processEvents();
    }

    FakeHostServices host;
    QString dir, a, b, f1, f2;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormTest, CreationHidesTheMainFormIntoTheImageWindow)
{
    Create({a});
    TViewImageForm* v = form->ViewImageForm();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(v->isVisible());
    EXPECT_FALSE(form->FConfig.Busy);
    EXPECT_EQ(form->CoolBar->parentWidget(), v->TopDockPanel);
    EXPECT_EQ(CaptionFile(*v), QStringLiteral("a.bmp"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("[%1] a.bmp - TAVIX Oculen n5").arg(TViewImageForm::ZoomText(CaptionStep(*v))));
    EXPECT_EQ(StatusImageSize(*v), QSize(40, 30));
    // The image window's menus hold the main form's own actions: a new
    // caption shows in both places.
    QAction* close = form->FActions.at(QStringLiteral("Close"));
    EXPECT_TRUE(v->FileMenu->actions().contains(close));
    close->setText(QStringLiteral("Schliessen"));
    bool found = false;
    for (QAction* act : v->FileMenu->actions())
        found = found || act->text() == QStringLiteral("Schliessen");
    EXPECT_TRUE(found);
}

TEST_F(MainFormTest, FullScreenOptionsKeepTheImageWindowHidden)
{
    Create({QStringLiteral("-PANO")});
    EXPECT_FALSE(form->ViewImageForm()->isVisible());
    EXPECT_TRUE(form->FConfig.CmdPano);
}

TEST_F(MainFormTest, RemoteCommandLineAddsInOrderAndOpensTheFirstNewEntry)
{
    Create({});
    const QString sender = QStringLiteral("/usr/bin/orvek5");
    form->ProcessRemoteCommandLine({sender, a, QStringLiteral("-dir"), dir + QStringLiteral("/folder"), b});
    EXPECT_EQ(form->ListCount(), 4);
    EXPECT_EQ(CaptionFile(*form->ViewImageForm()), QStringLiteral("a.bmp"));
    EXPECT_EQ(form->GetPlayListPosition(), QStringLiteral("1/4"));

    // A second hand-over opens its own first entry, not the list's first.
    form->ProcessRemoteCommandLine({sender, b});
    EXPECT_EQ(form->ListCount(), 5);
    EXPECT_EQ(CaptionFile(*form->ViewImageForm()), QStringLiteral("b.bmp"));
}

TEST_F(MainFormTest, RemoteCommandLineEdgeCases)
{
    Create({});
    const QString sender = QStringLiteral("/usr/bin/orvek5");
    // Only the sender's path, and no list at all: nothing happens.
    form->ProcessRemoteCommandLine({sender});
    form->ProcessRemoteCommandLine({});
    EXPECT_EQ(form->ListCount(), 0);
    // "-dir" as the last line is ignored; line 0 is never an entry.
    form->ProcessRemoteCommandLine({a, QStringLiteral("-dir")});
    EXPECT_EQ(form->ListCount(), 0);
    // An empty line ends everything: what came before is added, nothing opens.
    form->ProcessRemoteCommandLine({sender, a, QString(), b});
    EXPECT_EQ(form->ListCount(), 1);
    EXPECT_TRUE(form->ViewImageForm()->GetGraphic()->Empty());
    EXPECT_EQ(CaptionFile(*form->ViewImageForm()), QString());
    // Options in any case; the flags stay set.
    form->ProcessRemoteCommandLine({sender, QStringLiteral("-NoSplash"), QStringLiteral("-Nav")});
    EXPECT_TRUE(form->FConfig.CmdNoSplash);
    EXPECT_TRUE(form->FConfig.CmdNav);
    form->ProcessRemoteCommandLine({sender, QStringLiteral("-full")});
    EXPECT_TRUE(form->ViewImageForm()->IsPreviewShowing());
}

TEST_F(MainFormTest, ClosingTheImageWindowSavesTheSettings)
{
    Create({a});
    form->ViewImageForm()->close();
    form.reset();
    EXPECT_EQ(registry::ReadString("Software\\TAVIX\\Oculen5", "Runned", ""), "1");
    EXPECT_TRUE(registry::ValueExists("Software\\TAVIX\\Oculen5\\ViewImageForm", "ZoomRatio"));
}

} // namespace

namespace {

// The play list docked at a first start: narrow, its close button stays
// reachable; undocked the first time, it opens at a usable size on the
// desktop, not at its docked strip's size in a corner.
TEST_F(MainFormTest, PlayListUndocksAtAUsableSizeAndKeepsItsCloseButton)
{
    Create({});
    TViewImageForm* v = form->ViewImageForm();
    TListForm* list = form->FOpening->List();
    ASSERT_TRUE(v->LeftDockPanel->isAncestorOf(list->mainPanel));
    v->LeftDockPanel->setFixedWidth(120);
    QApplication::processEvents();
    EXPECT_TRUE(list->CloseButton->isVisible());
    EXPECT_TRUE(list->DockButton->isVisible());
    v->LeftDockPanel->setMinimumWidth(0);
    v->LeftDockPanel->setMaximumWidth(QWIDGETSIZE_MAX);

    list->DockButtonAction();
    QApplication::processEvents();
    ASSERT_FALSE(v->LeftDockPanel->isAncestorOf(list->mainPanel));
    EXPECT_TRUE(list->isVisible());
    EXPECT_GE(list->width(), 200);
    EXPECT_GE(list->height(), 150);
    const QRect desktop = VirtualDesktopRect();
    EXPECT_TRUE(desktop.contains(list->geometry().topLeft())) << list->x() << "," << list->y();
}

TEST_F(MainFormTest, DockingAToolWindowShowsItsHostPanel)
{
    Create({});
    TViewImageForm* v = form->ViewImageForm();
    // The program's own play list docks at a first start; it steps aside
    // for the stand-in here.
    form->FOpening->List()->CloseButtonAction();
    QApplication::processEvents();
    TQelMainWindowForm list(nullptr, QStringLiteral("ListForm"));
    list.FHostPanel = v->LeftDockPanel;
    list.OnDock = [this](QWidget* f) { form->ToolWindowDocked(f); };
    list.OnUndock = [this](QWidget* f) { form->ToolWindowUndocked(f); };
    list.OnWindowClose = [this](QWidget* f) { form->ToolWindowClosed(f); };
    QAction* item = form->FActions.at(QStringLiteral("Play List"));
    EXPECT_FALSE(v->LeftDockPanel->isVisible());
    list.DoDock();
    QApplication::processEvents();
    EXPECT_TRUE(v->LeftDockPanel->isVisible());
    EXPECT_EQ(list.mainPanel->parentWidget(), static_cast<QWidget*>(v->LeftDockPanel));
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(v->ViewMenu->actions().contains(item)) << "the image window's View item is the same action";
    list.CloseButtonAction(); // docked: back into the hidden form
    QApplication::processEvents();
    EXPECT_FALSE(v->LeftDockPanel->isVisible());
    EXPECT_FALSE(item->isChecked());
    list.ToggleWindow();
    EXPECT_TRUE(v->LeftDockPanel->isVisible());
}

} // namespace

namespace {

TEST_F(MainFormTest, BuiltinFiltersRunFromTheModifyMenu)
{
    Create({a});
    TViewImageForm* v = form->ViewImageForm();
    ASSERT_NE(v->GetGraphic(), nullptr);
    ASSERT_EQ(v->GetGraphic()->Width(), 40);
    // The item sits in a family submenu of Modify, which the image window
    // shows as its own.
    QAction* modify = form->FActions.at(QStringLiteral("Modify"));
    QAction* image = form->FActions.at(QStringLiteral("Image"));
    EXPECT_TRUE(modify->menu()->actions().contains(image));
    QAction* right = form->FActions.at(QStringLiteral("Rotate Right 90 deg"));
    EXPECT_TRUE(image->menu()->actions().contains(right));
    right->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->GetGraphic()->Width(), 30);
    EXPECT_EQ(v->GetGraphic()->Height(), 40);
    EXPECT_TRUE(AsksToSaveChanges(*v));
    for (const char* caption : {"Equalize histogram", "Gaussian Blur...", "RGB -> HSL", "Green", "Crop into selection",
                                "Auto"})
        EXPECT_TRUE(form->FActions.count(QString::fromLatin1(caption))) << caption;
}

} // namespace

TEST_F(MainFormTest, WheelInWalkModeStepsThroughThePlayList)
{
    Create({a, b});
    TViewImageForm* v = form->ViewImageForm();
    ASSERT_EQ(CaptionFile(*v), QStringLiteral("a.bmp"));
    form->FConfig.WheelOperation = 1;
    // A wheel turn over the picture, passed up the parents while no widget
    // takes it, as the application does with the system's wheel events.
    auto turn = [&](int dy) {
        for (QWidget* w = v->ScrollBox->viewport(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            if (QApplication::sendEvent(w, &e) && e.isAccepted())
                break;
        }
        QApplication::processEvents();
    };
    turn(-120); // towards the user: the next entry
    EXPECT_EQ(CaptionFile(*v), QStringLiteral("b.bmp"));
    turn(120);
    EXPECT_EQ(CaptionFile(*v), QStringLiteral("a.bmp"));
    // The zoom mode keeps the entry and changes the zoom instead.
    form->FConfig.WheelOperation = 0;
    const int step = CaptionStep(*v);
    turn(-120);
    EXPECT_EQ(CaptionFile(*v), QStringLiteral("a.bmp"));
    EXPECT_NE(CaptionStep(*v), step);
}

TEST_F(MainFormTest, RawNamesCarryTheShownImageSize)
{
    Create({a});
    RawImageParams saved = FormatManager().RawParams();
    FormatManager().RawParams().sizeInName = true;
    QString name = QStringLiteral("picture.raw");
    EXPECT_TRUE(FormatManager().AppendRawSize(name, QStringLiteral("RAW")));
    EXPECT_EQ(name, QStringLiteral("picture_40x30.raw"));
    FormatManager().RawParams() = saved;
}

TEST_F(MainFormTest, ThumbnailsCommandShowsTheBrowserWithTheCurrentFolder)
{
    Create({a});
    TViewImageForm* v = form->ViewImageForm();
    QAction* thumbs = form->FActions.at(QStringLiteral("Thumbnails"));
    ASSERT_TRUE(thumbs->isEnabled());
    thumbs->trigger();
    QApplication::processEvents();
    auto* browser = form->findChild<TThumbnailForm*>();
    ASSERT_NE(browser, nullptr);
    // Docked into the image window's bottom panel, or floating: either way
    // it shows, with room for its tiles.
    const bool docked = v->BotDockPanel->isAncestorOf(browser->mainPanel);
    QWidget* shown = docked ? static_cast<QWidget*>(v->BotDockPanel) : static_cast<QWidget*>(browser);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_GE(shown->height(), 100);
    EXPECT_EQ(browser->CurrentFolder(), QDir::cleanPath(dir));
    EXPECT_TRUE(thumbs->isChecked());
    // The same command hides it again.
    thumbs->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(docked ? v->BotDockPanel->isVisible() : browser->isVisible());
}
