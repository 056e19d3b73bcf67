// The main form's commands: every row of the command table reaches its
// target, the key decisions with their Esc cascade and busy rule, the
// command line as argument lists against the state they leave, and compare
// mode's copy and swap keeping both images intact.
#include "Bitmap.h"
#include "HostServices.h"
#include "Registry.h"
#include "TestSupport.h"
#include "processing/TavixFilterManager.h"
#include "shell/CommandTable.h"
#include "shell/CompareMode.h"
#include "shell/MainKeys.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/ResizeImageUnit.h"
#include "windows/ImageView.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QMenu>
#include <QSpinBox>
#include <QCheckBox>
#include <QKeyEvent>
#include <QSystemTrayIcon>
#include <QToolBar>

#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

QString MakeImage(const QString& dir, const QString& name, int w, int h, const char* colour = "xc:red")
{
    EXPECT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString path = QDir(dir).filePath(name);
    EXPECT_TRUE(Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h),
                                                QString::fromLatin1(colour), QStringLiteral("BMP3:") + path}));
    return path;
}

// The pixels of a bitmap as bytes, to compare images.
QByteArray Pixels(const TBitmap& b)
{
    QByteArray out;
    for (int y = 0; y < b.Height(); ++y)
        out.append(reinterpret_cast<const char*>(b.ScanLine(y)), (b.Width() * PixelFormatBits(b.PixelFormat()) + 7) / 8);
    return out;
}

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("commands"));
        a = MakeImage(dir, QStringLiteral("a.bmp"), 40, 30);
        b = MakeImage(dir, QStringLiteral("b.bmp"), 50, 20, "gradient:blue-yellow");
        QDir(dir).mkpath(QStringLiteral("f1"));
        QDir(dir).mkpath(QStringLiteral("f2"));
        f1 = MakeImage(dir + QStringLiteral("/f1"), QStringLiteral("x.bmp"), 20, 20);
        f2 = MakeImage(dir + QStringLiteral("/f2"), QStringLiteral("y.bmp"), 20, 20);
        // One image argument lists nothing more unless a test asks so.
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", false);
        // Not a first start: no start-up wizard holds the keys.
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "Runned", true);
        QFile::remove(DefaultList());
    }
    static QString DefaultList()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/TAVIX/Oculen5/default.qls");
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", false);
    }
    void Create(const QStringList& args)
    {
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        QApplication::processEvents();
    }
    QAction* Act(const char* caption) const
    {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        return it == form->FActions.end() ? nullptr : it->second;
    }
    TViewImageForm* View() const { return form->ViewImageForm(); }
    TMainCommands* Cmds() const { return form->FCommands; }

    FakeHostServices host;
    QString dir, a, b, f1, f2;
    std::unique_ptr<TMainForm> form;
};

// --- the command table -------------------------------------------------------------

TEST_F(CommandsTest, EveryRowHasItsActionAndReachesItsTarget)
{
    Create({a});
    ASSERT_NE(Cmds(), nullptr);
    QStringList ran;
    Cmds()->FilterRunner = [&](const QString& id) { ran << id; };
    int filters = 0;
    for (const TCommandEntry& row : CommandTable()) {
        const QString caption = QString::fromLatin1(row.caption);
        SCOPED_TRACE(caption.toStdString());
        const bool toolBar = QLatin1String(row.menu) == QLatin1String("ToolBar");
        QAction* act = toolBar ? Act(("ToolBar." + caption.toStdString()).c_str()) : Act(row.caption);
        ASSERT_NE(act, nullptr) << "no action in FActions";
        switch (row.kind) {
        case TCommandKind::Filter: {
            ++filters;
            EXPECT_NE(FilterManager().FindFilter(QString::fromLatin1(row.target)), nullptr) << row.target;
            if (row.hidden) {
                EXPECT_FALSE(act->isVisible()); // and so not enabled either
                break;
            }
            EXPECT_TRUE(act->isEnabled());
            ran.clear();
            act->trigger();
            EXPECT_EQ(ran, QStringList{QString::fromLatin1(row.target)});
            break;
        }
        case TCommandKind::Handler:
            EXPECT_TRUE(act->isEnabled());
            EXPECT_TRUE(Cmds()->Handlers.count(QString::fromLatin1(row.target))) << row.target;
            break;
        case TCommandKind::Pending:
            // Never a silent no-op: disabled, and it says why. (A row whose
            // feature lands becomes an Existing or Handler row.)
            EXPECT_FALSE(act->isEnabled());
            EXPECT_EQ(act->statusTip(), TMainCommands::PendingText(row.note));
            EXPECT_FALSE(QString::fromLatin1(row.note).isEmpty());
            break;
        case TCommandKind::Feature:
            // Connected by its feature once the main form is made.
            EXPECT_TRUE(act->isEnabled()) << row.note;
            break;
        case TCommandKind::Existing:
            break;
        }
        if (!toolBar && QLatin1String(row.menu).startsWith(QLatin1String("Modify/")) && !row.hidden)
            EXPECT_TRUE(act->isVisible());
    }
    // The 45 filter items of the menus, and the two rotation buttons.
    EXPECT_EQ(filters, 45 + 2);
    // The families sit under Modify, which the image window shows.
    QMenu* modify = Act("Modify")->menu();
    for (const char* family : {"Colors", "Image", "Filters", "Effects", "Selection"})
        EXPECT_TRUE(modify->actions().contains(Act(family))) << family;
    EXPECT_TRUE(Act("Rotate Left 90 deg")->shortcut() == QKeySequence(QStringLiteral(",")));
    EXPECT_TRUE(Act("Rotate Right 90 deg")->shortcut() == QKeySequence(QStringLiteral(".")));
    EXPECT_TRUE(Act("Open Directory...")->shortcut() == QKeySequence(QStringLiteral("Ctrl+D")));
}

TEST_F(CommandsTest, FilterItemsRunTheRealFilters)
{
    Create({a});
    TViewImageForm* v = View();
    ASSERT_EQ(v->GetGraphic()->Width(), 40);
    Act("Rotate Right 90 deg")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->GetGraphic()->Width(), 30);
    EXPECT_EQ(v->GetGraphic()->Height(), 40);
    EXPECT_TRUE(v->FModified);
    Act("ToolBar.Rotate Left")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->GetGraphic()->Width(), 40);
    // A handler that calls a filter function directly.
    Act("Green")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->GetGraphic()->Width(), 40);
}

TEST_F(CommandsTest, AMissingFilterSaysSoAndRunsNothing)
{
    Create({a});
    int runs = 0;
    Cmds()->FilterRunner = [&](const QString&) { ++runs; };
    Cmds()->RunFilter(QStringLiteral("QEL_NO_SUCH_FILTER"));
    EXPECT_EQ(runs, 0);
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        shown = shown || (w->isVisible() && w->findChildren<QWidget*>().size() > 0 &&
                          w->metaObject()->className() == QByteArray("TTavMessageForm"));
    EXPECT_TRUE(shown) << "a message says the filter is missing";
}

TEST_F(CommandsTest, ResizePreparesTheFilterAndRunsItOnOk)
{
    Create({});
    int dialogs = 0;
    QStringList ran;
    Cmds()->FilterRunner = [&](const QString& id) { ran << id; };
    Cmds()->RunResizeDialog = [&](TResizeImageForm& d) {
        ++dialogs;
        EXPECT_EQ(d.WEdit->value(), 40);
        EXPECT_EQ(d.HEdit->value(), 30);
        d.MaintainCB->setChecked(false);
        d.WEdit->setValue(20);
        d.HEdit->setValue(10);
        return true;
    };
    // An empty image: nothing happens.
    Act("Resize...")->trigger();
    EXPECT_EQ(dialogs, 0);
    ASSERT_TRUE(View()->OpenImageFile(a));
    Act("Resize...")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dialogs, 1);
    // The dialog's sizes are in the filter's list when it runs.
    ASSERT_EQ(ran, QStringList{QStringLiteral("QEL_IMAGE_RESIZE")});
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_RESIZE"));
    EXPECT_EQ(h->params->entries[0].value.i, 20);
    EXPECT_EQ(h->params->entries[1].value.i, 10);
    // Cancel runs nothing.
    Cmds()->RunResizeDialog = [&](TResizeImageForm&) { return false; };
    Act("Resize...")->trigger();
    EXPECT_EQ(ran.size(), 1);
}

TEST_F(CommandsTest, StraightenAsksForALineThenRotatesByItsAngle)
{
    Create({a});
    TViewImageForm* v = View();
    QStringList ran;
    Cmds()->FilterRunnerNoPreview = [&](const QString& id) { ran << id; };
    v->SelectTool(0);
    Act("Straighten")->trigger();
    EXPECT_EQ(v->FCurrentTool, 3) << "the line tool is chosen";
    EXPECT_TRUE(ran.isEmpty());
    v->LineLengthMeeter.SetStart({0, 0});
    v->LineLengthMeeter.SetEnd({10, 10});
    v->LineLengthMeeter.DrawnStart = {0, 0};
    v->LineLengthMeeter.DrawnEnd = {10, 10};
    Act("Straighten")->trigger();
    ASSERT_EQ(ran, QStringList{QStringLiteral("QEL_IMAGE_ROTATE")});
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_ROTATE"));
    EXPECT_NEAR(h->params->entries[0].value.f, -45.0f, 1e-4);
}

TEST(StraightenAngle, LinesAndTheirAngles)
{
    const struct {
        int x1, y1, x2, y2;
        bool ok;
        double angle;
    } cases[] = {
        {0, 0, 10, 10, true, -45},  // down to the right: negated
        {0, 10, 10, 0, true, 45},   // up to the right
        {10, 10, 0, 0, true, 45},   // drawn backwards
        {0, 5, 20, 5, true, -0.0},  // horizontal
        {0, 0, 10, 1, true, -5.710593137},
        {3, 0, 3, 9, false, 0},     // vertical: no horizontal extent
        {4, 4, 4, 4, false, 0},     // a point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        double angle = 99;
        EXPECT_EQ(StraightenAngle(c.x1, c.y1, c.x2, c.y2, &angle), c.ok);
        if (c.ok)
            EXPECT_NEAR(angle, c.angle, 1e-6);
    }
}

TEST_F(CommandsTest, ViewButtonsAndSettingsToggles)
{
    Create({a});
    TViewImageForm* v = View();
    v->SetZoom(2);
    Act("ToolBar.Zoom 1:1")->trigger();
    EXPECT_EQ(v->FZoomStep, 0);
    Act("ToolBar.Stretch")->trigger();
    EXPECT_TRUE(v->FitImageToWindow1->isChecked());
    Act("ToolBar.Fit Image")->trigger();
    EXPECT_TRUE(v->FitZoomToSCREEN1->isChecked());
    // The play list button follows the View item.
    QAction* list = Act("Play List");
    QAction* button = Act("ToolBar.Play List");
    const bool before = list->isChecked();
    button->trigger();
    QApplication::processEvents();
    EXPECT_NE(list->isChecked(), before);
    EXPECT_EQ(button->isChecked(), list->isChecked());
    // Show Captions.
    const bool captions = form->FConfig.ShowMainCaptions;
    Act("Show Captions")->trigger();
    EXPECT_NE(form->FConfig.ShowMainCaptions, captions);
    EXPECT_EQ(form->mainToolBar->toolButtonStyle(),
              form->FConfig.ShowMainCaptions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

TEST_F(CommandsTest, FolderOperations)
{
    Create({a});
    Cmds()->FolderCommand(nullptr, 0, dir + QStringLiteral("/missing"));
    ASSERT_FALSE(form->FServices->Warnings().isEmpty());
    EXPECT_EQ(form->FServices->Warnings().last(), QStringLiteral("Folder doesn't exist: ") + dir + QStringLiteral("/missing"));
    // Copy: the current image's file into the folder.
    Cmds()->FolderCommand(nullptr, 0, dir + QStringLiteral("/f1/"));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/f1/a.bmp")));
    EXPECT_TRUE(QFileInfo::exists(a));
    // Open Folder: the list becomes the folder's images.
    Cmds()->FolderCommand(nullptr, 2, dir + QStringLiteral("/f2"));
    QApplication::processEvents();
    EXPECT_EQ(form->ListCount(), 1);
    EXPECT_EQ(View()->FLastFolder, dir + QStringLiteral("/f2"));
}

// --- keys --------------------------------------------------------------------------

TEST(DecideShortCut, EscCascadeBusyRuleAndNavigation)
{
    using F = TActiveForm;
    using A = TKeyAction;
    const struct {
        const char* what;
        int key;
        bool mods;
        F form;
        bool input, listLoading, thumbsLoading, busy, closeWithEsc;
        A expected;
    } cases[] = {
        {"esc stops the list loading first", Qt::Key_Escape, false, F::ImageWindow, false, true, true, true, true, A::StopListLoading},
        {"then the thumbnails", Qt::Key_Escape, false, F::ImageWindow, false, false, true, true, true, A::StopThumbsLoading},
        {"then the operation, not the program", Qt::Key_Escape, false, F::ImageWindow, false, false, false, true, true, A::StopBusy},
        {"idle esc closes when set", Qt::Key_Escape, false, F::ImageWindow, false, false, false, false, true, A::Close},
        {"idle esc does nothing when clear", Qt::Key_Escape, false, F::ImageWindow, false, false, false, false, false, A::Swallow},
        {"esc in the preview is the preview's", Qt::Key_Escape, false, F::Preview, false, false, false, false, true, A::None},
        {"but busy swallows it there", Qt::Key_Escape, false, F::Preview, false, false, false, true, true, A::Swallow},
        {"esc in a bottom bar too", Qt::Key_Escape, false, F::FullScreenView, false, false, false, false, true, A::None},
        {"a floating tool window closes itself", Qt::Key_Escape, false, F::Other, false, false, false, false, true, A::None},
        {"busy stops from a tool window too", Qt::Key_Escape, false, F::Other, false, false, false, true, false, A::StopBusy},
        {"busy swallows keys", Qt::Key_Right, false, F::ImageWindow, false, false, false, true, false, A::Swallow},
        {"busy swallows menu shortcuts", Qt::Key_S, true, F::ImageWindow, false, false, false, true, false, A::Swallow},
        {"right is next", Qt::Key_Right, false, F::ImageWindow, false, false, false, false, false, A::Next},
        {"down is next", Qt::Key_Down, false, F::Thumbnails, false, false, false, false, false, A::Next},
        {"space is next", Qt::Key_Space, false, F::FileWork, false, false, false, false, false, A::Next},
        {"left is previous", Qt::Key_Left, false, F::Preview, false, false, false, false, false, A::Prev},
        {"backspace is previous", Qt::Key_Backspace, false, F::ImageWindow, false, false, false, false, false, A::Prev},
        {"up is previous", Qt::Key_Up, false, F::ImageWindow, false, false, false, false, false, A::Prev},
        {"enter opens the preview", Qt::Key_Return, false, F::ImageWindow, false, false, false, false, false, A::FullScreen},
        {"tab plays", Qt::Key_Tab, false, F::ImageWindow, false, false, false, false, false, A::PlayStop},
        {"shift+right does not navigate", Qt::Key_Right, true, F::ImageWindow, false, false, false, false, false, A::None},
        {"space types into a text box", Qt::Key_Space, false, F::ImageWindow, true, false, false, false, false, A::None},
        {"a floating play list moves its own cursor", Qt::Key_Right, false, F::Other, false, false, false, false, false, A::None},
        {"other keys go on", Qt::Key_A, false, F::ImageWindow, false, false, false, false, false, A::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyContext k;
        k.key = c.key;
        k.modifiers = c.mods;
        k.form = c.form;
        k.inputHasFocus = c.input;
        k.listLoading = c.listLoading;
        k.thumbsLoading = c.thumbsLoading;
        k.busy = c.busy;
        k.closeWithEsc = c.closeWithEsc;
        EXPECT_EQ(int(DecideShortCut(k)), int(c.expected));
    }
}

TEST(VirtualKeys, StoredCodesBecomeKeySyms)
{
    EXPECT_EQ(VirtualKeyToKeySym(177), 0x1008FF16ul); // previous track
    EXPECT_EQ(VirtualKeyToKeySym(179), 0x1008FF14ul); // play/pause
    EXPECT_EQ(VirtualKeyToKeySym(176), 0x1008FF17ul); // next track
    EXPECT_EQ(VirtualKeyToKeySym('P'), 0x70ul);
    EXPECT_EQ(VirtualKeyToKeySym(0x71), 0xFFBFul); // F2
    EXPECT_EQ(VirtualKeyToKeySym(0x27), 0xFF53ul); // right arrow
    EXPECT_EQ(VirtualKeyToKeySym(0xFE), 0ul);
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_MediaNext)), int(TKeyAction::Next));
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_MediaPrevious)), int(TKeyAction::Prev));
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_MediaTogglePlayPause)), int(TKeyAction::PlayStop));
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_A)), int(TKeyAction::None));
}

TEST_F(CommandsTest, KeysWalkTheListAndABusyStateSwallowsThem)
{
    Create({a, b});
    TViewImageForm* v = View();
    TMainKeyFilter* keys = Cmds()->Keys();
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(v->FFileName, a);
    EXPECT_TRUE(keys->KeyPressed(v->ScrollBox, Qt::Key_Right, Qt::NoModifier));
    QApplication::processEvents();
    EXPECT_EQ(v->FFileName, b);
    EXPECT_TRUE(keys->KeyPressed(v->ScrollBox, Qt::Key_Backspace, Qt::NoModifier));
    QApplication::processEvents();
    EXPECT_EQ(v->FFileName, a);
    EXPECT_FALSE(keys->KeyPressed(v->ScrollBox, Qt::Key_Right, Qt::ShiftModifier));

    // A long operation runs: keys are swallowed, Esc stops it and the
    // program stays even with close-with-Esc set.
    form->FConfig.CloseWithEsc = true;
    form->FConfig.Busy = true;
    EXPECT_TRUE(keys->KeyPressed(v->ScrollBox, Qt::Key_Right, Qt::NoModifier));
    EXPECT_TRUE(keys->KeyPressed(v->ScrollBox, Qt::Key_MediaNext, Qt::NoModifier));
    QApplication::processEvents();
    EXPECT_EQ(v->FFileName, a);
    EXPECT_TRUE(keys->KeyPressed(v->ScrollBox, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(form->FConfig.Busy);
    EXPECT_TRUE(v->isVisible());
    EXPECT_FALSE(form->FServices->CancelRequested() == false) << "the operation's next cancel query stops it";

    // The busy rule reaches real key events and the menus' shortcuts too.
    int saves = 0;
    QObject::connect(v->Save1, &QAction::triggered, [&] { ++saves; });
    form->FConfig.Busy = true;
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(v);
    QApplication::sendEvent(target, &override);
    EXPECT_TRUE(override.isAccepted()) << "claimed ahead of the shortcut";
    form->FConfig.Busy = false;
    EXPECT_EQ(saves, 0);

    // Media keys while idle.
    EXPECT_TRUE(keys->KeyPressed(v, Qt::Key_MediaNext, Qt::NoModifier));
    QApplication::processEvents();
    EXPECT_EQ(v->FFileName, b);
    // The wheel: down is next, but not while busy.
    form->FConfig.Busy = true;
    EXPECT_TRUE(keys->Wheel(true, v->ScrollBox));
    EXPECT_EQ(v->FFileName, b);
    form->FConfig.Busy = false;
    EXPECT_TRUE(keys->Wheel(false, v->ScrollBox));
    QApplication::processEvents();
    EXPECT_EQ(v->FFileName, a);

    // Esc while idle with close-with-Esc: the program ends.
    EXPECT_TRUE(keys->KeyPressed(v->ScrollBox, Qt::Key_Escape, Qt::NoModifier));
    QApplication::processEvents();
    EXPECT_FALSE(v->isVisible());
}

TEST_F(CommandsTest, TrayMenuAndHotKeys)
{
    Create({});
    Cmds()->ShowTrayControls();
    ASSERT_NE(Cmds()->TrayIcon(), nullptr);
    QStringList items;
    for (QAction* a : Cmds()->TrayPopup()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items.size(), 10);
    EXPECT_EQ(items[1], QStringLiteral("Open Directory..."));
    EXPECT_EQ(items.mid(5, 3), (QStringList{QStringLiteral("Prev"), QStringLiteral("Play / Stop"), QStringLiteral("Next")}));
    EXPECT_EQ(items.last(), QStringLiteral("Close Tray Controls"));
    // A caption changed in the menus reaches the tray with the next translation.
    Act("Next")->setText(QStringLiteral("Weiter"));
    Cmds()->TranslateTrayMenu();
    EXPECT_EQ(Cmds()->TrayPopup()->actions()[7]->text(), QStringLiteral("Weiter"));
    form->FConfig.TrayControls = true;
    Cmds()->TrayPopup()->actions().last()->trigger();
    EXPECT_EQ(Cmds()->TrayIcon(), nullptr);
    EXPECT_FALSE(form->FConfig.TrayControls);

    // Without X11 no key can be grabbed; the calls still answer.
    Cmds()->RegisterHotKeys();
    ASSERT_NE(Cmds()->HotKeys(), nullptr);
    if (!TGlobalHotKeys::Available())
        EXPECT_EQ(Cmds()->HotKeys()->RegisteredCount(), 0);
    Cmds()->UnregisterHotKeys();
    EXPECT_EQ(Cmds()->HotKeys()->RegisteredCount(), 0);
}

// --- the command line --------------------------------------------------------------

TEST_F(CommandsTest, CommandLineArgumentListsAndTheirState)
{
    struct Case {
        const char* what;
        QStringList args;
        int count;
        QString opened;
        bool shown, startFull, fullOnly, pano, nav, noSplash, play;
    };
    const QString folder1 = dir + QStringLiteral("/f1");
    const QString folder2 = dir + QStringLiteral("/f2");
    const Case cases[] = {
        {"one image", {a}, 1, a, true, false, false, false, false, false, false},
        {"two images open the first", {b, a}, 2, b, true, false, false, false, false, false, false},
        {"-dir twice adds both folders in order", {QStringLiteral("-dir"), folder1, QStringLiteral("-DIR"), folder2}, 2, f1,
         true, false, false, false, false, false, false},
        {"-dir as the last argument is ignored", {a, QStringLiteral("-dir")}, 1, a, true, false, false, false, false, false, false},
        {"-play first: the list is empty then, and nothing opens", {QStringLiteral("-play"), a, b}, 2, QString(), true,
         false, false, false, false, false, true},
        {"-full in capitals", {QStringLiteral("-FULL"), a}, 1, a, true, true, false, false, false, false, false},
        // (an image opened with these shows in the full-screen views)
        {"-onlyfull keeps the image window hidden", {QStringLiteral("-onlyfull")}, 0, QString(), false, true, true,
         false, false, false, false},
        {"-pano and -nav", {QStringLiteral("-Pano"), QStringLiteral("-nav")}, 0, QString(), false, false, false, true,
         true, false, false},
        {"-nosplash", {QStringLiteral("-nosplash")}, 0, QString(), true, false, false, false, false, true, false},
        {"unknown options and a late -unassociateall are ignored",
         {QStringLiteral("-bogus"), a, QStringLiteral("-unassociateall")}, 1, a, true, false, false, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(c.args);
        EXPECT_EQ(form->ListCount(), c.count);
        EXPECT_EQ(View()->FFileName, c.opened);
        EXPECT_EQ(View()->isVisible(), c.shown);
        EXPECT_EQ(View()->FStartFullScreen, c.startFull);
        EXPECT_EQ(View()->FFullScreenOnly, c.fullOnly);
        EXPECT_EQ(form->FConfig.CmdPano, c.pano);
        EXPECT_EQ(form->FConfig.CmdNav, c.nav);
        EXPECT_EQ(form->FConfig.CmdNoSplash, c.noSplash);
        EXPECT_EQ(form->FSlideShowRequested, c.play);
        form.reset();
        QFile::remove(DefaultList()); // what the list held is no start of the next case
    }
}

TEST_F(CommandsTest, CommandLineSingleImageListsItsFolder)
{
    registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", true);
    Create({a});
    QApplication::processEvents();
    EXPECT_EQ(View()->FFileName, a);
    EXPECT_EQ(form->ListCount(), 2) << "a.bmp and b.bmp";
    EXPECT_EQ(form->ListGetCurrentFile(), a);
}

TEST_F(CommandsTest, PlayWithTwoImagesStartsTheShow)
{
    Create({a, b, QStringLiteral("-play")});
    EXPECT_TRUE(form->FSlideShowRequested);
    ASSERT_TRUE(form->FOpening->PlayerPlaying);
    EXPECT_TRUE(form->FOpening->PlayerPlaying());
    form->FOpening->StopSlideShow();
}

TEST_F(CommandsTest, HandedOverCommandLineTakesTheSameOptions)
{
    Create({});
    const QString sender = QStringLiteral("/usr/bin/orvek5");
    form->ProcessRemoteCommandLine({sender, QStringLiteral("-OnlyFull"), a});
    EXPECT_TRUE(View()->FFullScreenOnly);
    EXPECT_EQ(View()->FFileName, a);
    form->ProcessRemoteCommandLine({sender, QStringLiteral("-dir"), dir + QStringLiteral("/f2")});
    EXPECT_EQ(form->ListCount(), 2);
    EXPECT_EQ(View()->FFileName, f2);
}

// --- compare mode ------------------------------------------------------------------

TEST_F(CommandsTest, CompareModeDocksCopiesAndSwapsKeepingBothImages)
{
    Create({a});
    TViewImageForm* v = View();
    QAction* item = Act("Compare Image");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    QApplication::processEvents();
    TCompareMode* cm = Cmds()->Compare();
    TViewImageForm* c = cm->CompareWindow();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(v->rightDockPanel->isVisible());
    EXPECT_TRUE(v->rightDockPanel->isAncestorOf(c->ScrollBox));
    EXPECT_FALSE(c->isVisible()) << "only its scroll box shows";
    EXPECT_TRUE(c->GetGraphic()->Empty());

    const QByteArray imageA = Pixels(*v->GetGraphic());
    // Copy right: both hold the same picture, the main one untouched.
    v->OnCopyToCompare();
    EXPECT_EQ(Pixels(*c->GetGraphic()), imageA);
    EXPECT_EQ(Pixels(*v->GetGraphic()), imageA);
    // Load b into the compare view, then swap.
    cm->RunOpenDialog = [this](TViewImageForm& w) { return w.OpenImageFile(b); };
    v->OnOpenCompare();
    ASSERT_EQ(c->GetGraphic()->Width(), 50);
    const QByteArray imageB = Pixels(*c->GetGraphic());
    EXPECT_NE(imageA, imageB);
    v->OnSwapCompare();
    EXPECT_EQ(Pixels(*v->GetGraphic()), imageB);
    EXPECT_EQ(v->GetGraphic()->Width(), 50);
    EXPECT_EQ(Pixels(*c->GetGraphic()), imageA);
    EXPECT_EQ(c->GetGraphic()->Width(), 40);
    // Copy left.
    v->OnCopyFromCompare();
    EXPECT_EQ(Pixels(*v->GetGraphic()), imageA);
    EXPECT_EQ(Pixels(*c->GetGraphic()), imageA);

    // Zoom follows one way, and only while tracking.
    form->FConfig.CompareSync = true;
    v->SetZoom(1);
    EXPECT_EQ(c->FZoomStep, 1);
    c->SetZoom(2);
    EXPECT_EQ(v->FZoomStep, 1) << "the main image does not follow";
    form->FConfig.CompareSync = false;
    v->SetZoom(0);
    EXPECT_EQ(c->FZoomStep, 2);

    // Swapping with an empty compare view empties the main image, and the
    // compare view keeps it.
    c->SetBitmap(TBitmap());
    cm->SwapCompareImages();
    EXPECT_TRUE(v->GetGraphic()->Empty());
    EXPECT_EQ(Pixels(*c->GetGraphic()), imageA);

    v->OnCloseCompare();
    EXPECT_EQ(cm->CompareWindow(), nullptr);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(v->rightDockPanel->isVisible());
    // And once more: a second start works after an end.
    cm->CompareImage1Click();
    EXPECT_NE(cm->CompareWindow(), nullptr);
}

} // namespace
