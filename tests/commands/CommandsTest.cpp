// The main form's commands: every row of the command table reaches its
// target, the key decisions with their Esc cascade and busy rule, the
// command line as argument lists against the state they leave, and compare
// mode's copy and swap keeping both images intact.
#include "Bitmap.h"
#include "FolderBarSeen.h"
#include "HostServices.h"
#include "Registry.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "processing/TavixFilterManager.h"
#include "shell/CommandTable.h"
#include "shell/CompareMode.h"
#include "shell/MainKeys.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/ResizeImageUnit.h"
#include "windows/ToolTable.h"
#include "windows/ImageView.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"
#include "shell/KeyTable.h"
#include "windows/ThumbnailUnit.h"
#include "windows/TavixDlgs.h"
#include "windows/PlayListModel.h"
#include "windows/FileWorkUnit.h"
#include "shell/TavixMessageUnit.h"
#include "shell/ConfigUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QBackingStore>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QImage>
#include <QLabel>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSplitter>
#include <QToolButton>
#include <functional>
#include <QSpinBox>
#include <QCheckBox>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QSystemTrayIcon>
#include <QToolBar>

#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

// The compare view: the window, named so, whose scroll box the compare pane
// shows; null outside compare mode.
TViewImageForm* CompareView()
{
    // Every top-level widget is checked against the object name, and a widget with that name that
    // is not a TViewImageForm is skipped. The compare view can therefore be found without a
    // pointer from the compare mode, and it stops being found as soon as it is destroyed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CompareViewImageForm"))
            if (auto* v = qobject_cast<TViewImageForm*>(w))
                return v;
    return nullptr;
}

// Writes a BMP of the given size through ImageMagick's convert. The colour is a convert input such
// as "xc:red" for a plain fill or "gradient:blue-yellow". The BMP3: prefix makes convert write
// that BMP variant whatever the name ends in. For example, MakeImage(dir, "a.bmp", 40, 30) runs
// convert -size 40x30 xc:red BMP3:dir/a.bmp and returns dir/a.bmp.
QString MakeImage(const QString& dir, const QString& name, int w, int h, const char* colour = "xc:red")
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. A failure is recorded here, and the path is still returned.
    EXPECT_TRUE(HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    const QString path = QDir(dir).filePath(name);
    EXPECT_TRUE(Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h),
                                                QString::fromLatin1(colour), QStringLiteral("BMP3:") + path}));
    return path;
}

// The pixels of a bitmap as bytes, to compare images.
QByteArray Pixels(const TBitmap& b)
{
    // Concatenates the rows so that two bitmaps compare equal exactly when their pixel bytes
    // match, whatever their line stride.
    QByteArray out;
    for (int y = 0; y < b.Height(); ++y)
        out.append(reinterpret_cast<const char*>(b.ScanLine(y)), (b.Width() * PixelFormatBits(b.PixelFormat()) + 7) / 8);
    return out;
}

// Each test gets fake host services and five BMPs: a (40x30, red), b (50x20, gradient) and one
// 20x20 image in each of the subfolders f1 and f2. The main form is built only when the test calls
// Create.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any form exists, so the form made by Create talks to the fake and not
        // to the real desktop.
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("commands"));
        // a and b share one folder and differ in size and content, so the swap and copy checks can
        // tell them apart by width alone.
        a = MakeImage(dir, QStringLiteral("a.bmp"), 40, 30);
        b = MakeImage(dir, QStringLiteral("b.bmp"), 50, 20, "gradient:blue-yellow");
        QDir(dir).mkpath(QStringLiteral("f1"));
        QDir(dir).mkpath(QStringLiteral("f2"));
        // Each subfolder holds exactly one image. Opening a subfolder as a folder therefore gives
        // a list of one.
        f1 = MakeImage(dir + QStringLiteral("/f1"), QStringLiteral("x.bmp"), 20, 20);
        f2 = MakeImage(dir + QStringLiteral("/f2"), QStringLiteral("y.bmp"), 20, 20);
        // One image argument lists nothing more unless a test asks so.
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", false);
        // Not a first start: no start-up wizard holds the keys.
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "Runned", true);
        // A list saved by an earlier form would otherwise add entries to the next form's list and
        // change every count the tests check.
        QFile::remove(DefaultList());
    }
    // The play list the form keeps between runs: default.qls under TAVIX/Oculen5 in the generic
    // data location.
    static QString DefaultList()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/TAVIX/Oculen5/default.qls");
    }
    void TearDown() override
    {
        // The form is destroyed first, so it never outlives the fake host services it was built
        // against.
        form.reset();
        SetHostServices(nullptr);
        // Put back to false because the single-image command-line test sets it to true.
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", false);
    }
    // Builds a fresh main form from an argument list.
    void Create(const QStringList& args)
    {
        // "orvek5" stands in argv[0]'s place, so args holds only the options and files. Assigning
        // the unique_ptr destroys any previous form only after the new one has been built.
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        // Lets work queued while the form was built run before the test looks at it, such as
        // opening the images named on the command line.
        QApplication::processEvents();
    }
    // Looks up an action by its caption in FActions. A tool-bar button's action is filed under
    // "ToolBar." plus its caption.
    QAction* Act(const char* caption) const
    {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        // A missing caption gives null, so the callers' ASSERT_NE turns a bad caption into a plain
        // failure instead of a crash.
        return it == form->FActions.end() ? nullptr : it->second;
    }
    TViewImageForm* View() const { return form->ViewImageForm(); }
    // The command object holds the handler map, the replaceable filter runners and dialog hooks,
    // and the tool-bar and menu lookups.
    TMainCommands* Cmds() const { return form->FCommands; }

    // Lives as long as the fixture; SetHostServices only stores its address.
    FakeHostServices host;
    QString dir, a, b, f1, f2;
    std::unique_ptr<TMainForm> form;
};

// --- the command table -------------------------------------------------------------

TEST_F(CommandsTest, EveryRowHasItsActionAndReachesItsTarget)
{
    // One image is open so that actions needing an image are enabled.
    Create({a});
    ASSERT_NE(Cmds(), nullptr);
    QStringList ran;
    // Replacing the runner records each filter id instead of running it. Triggering a filter item
    // then shows which filter it would run, and the image stays unchanged.
    Cmds()->FilterRunner = [&](const QString& id) { ran << id; };
    int filters = 0;
    // Walks every row of the command table once. SCOPED_TRACE names the caption in any failure
    // inside the loop.
    for (const TCommandEntry& row : CommandTable()) {
        const QString caption = QString::fromLatin1(row.caption);
        SCOPED_TRACE(caption.toStdString());
        const bool toolBar = commandtable::IsToolBarRow(row);
        // Listed rows and rows that sit in a tool button's drop-down have no action of their own
        // in FActions.
        if (row.kind == TCommandKind::Listed || commandtable::DropDownOf(row))
            continue; // made elsewhere: the built menus' own test
        // A tool-bar row is looked up under its "ToolBar." key; a menu row under its bare caption.
        QAction* act = toolBar ? Act(("ToolBar." + caption.toStdString()).c_str()) : Act(row.caption);
        ASSERT_NE(act, nullptr) << "no action in FActions";
        switch (row.kind) {
        // A filter row must name a filter that the filter manager knows, whether or not the row is
        // shown.
        case TCommandKind::Filter: {
            ++filters;
            EXPECT_NE(FilterManager().FindFilter(QString::fromLatin1(row.target)), nullptr) << row.target;
            // A hidden filter row is only checked for being invisible; it is not triggered.
            if (row.hidden) {
                EXPECT_FALSE(act->isVisible()); // and so not enabled either
                break;
            }
            EXPECT_TRUE(act->isEnabled());
            ran.clear();
            // Triggering must reach the runner exactly once, with the row's target as the id. The
            // list is cleared first so that only this row's run counts.
            act->trigger();
            EXPECT_EQ(ran, QStringList{QString::fromLatin1(row.target)});
            break;
        }
        // A handler row is enabled, and its target must be a key of the Handlers map.
        case TCommandKind::Handler:
            EXPECT_TRUE(act->isEnabled());
            EXPECT_TRUE(Cmds()->Handlers.count(QString::fromLatin1(row.target))) << row.target;
            break;
        case TCommandKind::Feature:
            // Connected by its feature once the main form is made.
            if (row.hidden)
                EXPECT_FALSE(act->isVisible());
            else
                EXPECT_TRUE(act->isEnabled()) << row.note;
            break;
        // Existing and Listed rows are checked by the other tests only.
        case TCommandKind::Existing:
        case TCommandKind::Listed:
            break;
        }
        // Every shown menu item under Modify must be visible, because the image window shows the
        // Modify menu.
        if (!toolBar && QLatin1String(row.menu).startsWith(QLatin1String("Modify/")) && !row.hidden)
            EXPECT_TRUE(act->isVisible());
    }
    // The 45 filter items of the menus, and the two rotation buttons.
    EXPECT_EQ(filters, 45 + 2);
    // The families sit under Modify, which the image window shows.
    QMenu* modify = Act("Modify")->menu();
    // Each family must be a direct entry of Modify's own menu, not one nested deeper.
    for (const char* family : {"Colors", "Image", "Filters", "Effects", "Selection"})
        EXPECT_TRUE(modify->actions().contains(Act(family))) << family;
    // Compared as key sequences, so two spellings of the same key count as equal.
    EXPECT_TRUE(Act("Rotate Left 90 deg")->shortcut() == QKeySequence(QStringLiteral(",")));
    EXPECT_TRUE(Act("Rotate Right 90 deg")->shortcut() == QKeySequence(QStringLiteral(".")));
    EXPECT_TRUE(Act("Open Directory...")->shortcut() == QKeySequence(QStringLiteral("Ctrl+D")));
}

// The menus and the tool bar the user sees hold the table's rows, each at
// its place, visible or hidden as the table says, with the table's key; and
// they hold nothing the table does not name, so the help page made from the
// table lists every item.
TEST_F(CommandsTest, TheBuiltMenusAndToolBarAreTheTable)
{
    // The table is matched against the built widgets both ways: first each row is looked up, then
    // every visible widget entry is walked back to a row.
    Create({a});
    // Removes the '&' mnemonic markers, so "&File" compares as "File".
    auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
    // Filled by the row loop and read by the walk that follows it.
    QSet<QString> named;   // "path/caption" of every menu row
    QSet<QString> folders; // every menu path of the table
    for (const TCommandEntry& row : CommandTable()) {
        const QString caption = QString::fromLatin1(row.caption);
        const QString path = QString::fromLatin1(row.menu);
        SCOPED_TRACE((path + QLatin1Char('/') + caption).toStdString());
        // The table's key text is parsed in portable form. A row without a key gives an empty
        // sequence, and the item must then have no key of its own.
        const QKeySequence key = row.shortcut ? QKeySequence(QString::fromLatin1(row.shortcut), QKeySequence::PortableText)
                                              : QKeySequence();
        // A tool-bar row only needs its button to sit inside the main tool bar; it has no menu
        // item to check.
        if (commandtable::IsToolBarRow(row)) {
            QToolButton* button = Cmds()->ToolBarButton(row);
            ASSERT_NE(button, nullptr) << "no button on the tool bar";
            EXPECT_TRUE(form->mainToolBar->isAncestorOf(button));
            continue;
        }
        // For a drop-down row, the owning tool-bar row is the one whose caption equals the row's
        // owner name. If several match, the last one wins.
        if (const char* of = commandtable::DropDownOf(row)) {
            const TCommandEntry* owner = nullptr;
            for (const TCommandEntry& r : CommandTable())
                if (commandtable::IsToolBarRow(r) && QLatin1String(r.caption) == QLatin1String(of))
                    owner = &r;
            ASSERT_NE(owner, nullptr);
            QToolButton* button = Cmds()->ToolBarButton(*owner);
            ASSERT_NE(button, nullptr);
            // The owner's button must carry a menu and split into a button part and an arrow part,
            // with the drop-down opening from the arrow.
            ASSERT_NE(button->menu(), nullptr) << "the button has no drop-down";
            EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
            QStringList items;
            for (QAction* x : button->menu()->actions())
                items << plain(x->text());
            EXPECT_TRUE(items.contains(caption)) << items.join(QLatin1Char('|')).toStdString();
            continue;
        }
        // Rows in the tool-bar pop-up go in the view's ToolBarPopup menu. They must not also
        // appear as buttons on the bar.
        if (QLatin1String(row.menu) == QLatin1String(commandtable::kToolBarPopup)) {
            ASSERT_NE(testsupport::Control<QMenu>(*View(), "ToolBarPopup"), nullptr);
            EXPECT_TRUE(testsupport::Control<QMenu>(*View(), "ToolBarPopup")->actions().contains(Act(row.caption)));
            EXPECT_FALSE(form->mainToolBar->actions().contains(Act(row.caption))) << "no button of the bar";
            continue;
        }
        // Every other row must be an item at its menu path, visible exactly when the table does
        // not hide it.
        QAction* item = Cmds()->MenuItem(path, caption);
        ASSERT_NE(item, nullptr) << "not in the image window's menus";
        EXPECT_EQ(item->isVisible(), !row.hidden);
        // The mouse tools take their keys from the tool table: the letters,
        // the digit, the letters with Shift.
        QList<QKeySequence> keys;
        // The expected keys start with the table's own key. shortcuts() is compared as an ordered
        // list, so the order built here must match the form's order.
        if (!key.isEmpty())
            keys << key;
        // For a row under Tools that names a mouse tool, each character of the tool's keys adds a
        // key. Then each capital letter among them adds a Shift form. For keys "Ab1" the list
        // would be A, b, 1, Shift+A.
        for (const TToolRow& tool : kToolTable)
            if (path == QLatin1String("Tools") && caption == QLatin1String(tool.caption)) {
                for (const char* k = tool.keys; *k; ++k)
                    keys << QKeySequence(QString(QLatin1Char(*k)));
                for (const char* k = tool.keys; *k; ++k)
                    if (*k >= 'A' && *k <= 'Z')
                        keys << QKeySequence(QStringLiteral("Shift+") + QLatin1Char(*k));
            }
        // On a mismatch, the item's actual keys are printed as text.
        EXPECT_EQ(item->shortcuts(), keys) << QKeySequence::listToString(item->shortcuts()).toStdString();
        named << path + QLatin1Char('/') + caption;
        // Records the path and every prefix of it. For "Modify/Colors": first "Modify/Colors",
        // then left(lastIndexOf('/')) gives "Modify". For "Modify", lastIndexOf returns -1, the
        // std::max clamps it to 0, left(0) is empty, and the loop ends.
        for (QString p = path; !p.isEmpty(); p = p.left(std::max<qsizetype>(0, p.lastIndexOf(QLatin1Char('/')))))
            folders << p;
    }
    // Nothing the table does not hold (the plug-in libraries' own menus
    // under Modify and the scripts the script manager lists aside).
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
        // Separators and hidden entries are skipped. Only what the user can see has to come from
        // the table.
        for (QAction* x : menu->actions()) {
            if (x->isSeparator() || !x->isVisible())
                continue;
            const QString at = path + QLatin1Char('/') + plain(x->text());
            // A submenu at a path the table names is walked further. One at an unnamed path is
            // allowed only directly under Modify.
            if (x->menu()) {
                if (folders.contains(at))
                    walk(x->menu(), at);
                else
                    EXPECT_EQ(path, QStringLiteral("Modify")) << "a menu the table does not name: " << at.toStdString();
                continue;
            }
            // A plain item must be a named row, except under Modify/Scripts.
            EXPECT_TRUE(named.contains(at) || path == QStringLiteral("Modify/Scripts"))
                << "an item the table does not name: " << at.toStdString();
        }
    };
    // Collects the visible top menus in menu-bar order. Each must be a path of the table and is
    // walked from there.
    QStringList tops;
    for (QAction* top : View()->menuBar()->actions())
        if (top->menu() && top->isVisible()) {
            tops << plain(top->text());
            EXPECT_TRUE(folders.contains(plain(top->text()))) << top->text().toStdString();
            walk(top->menu(), plain(top->text()));
        }
    // The whole list is compared, so both the set of top menus and their order are checked.
    EXPECT_EQ(tops, (QStringList{"File", "Edit", "List", "View", "Tools", "Modify", "Options", "Help"}));
    // Every tool button is a row.
    int rows = 0;
    // Counts the tool-bar rows of the table.
    for (const TCommandEntry& row : CommandTable())
        rows += commandtable::IsToolBarRow(row) ? 1 : 0;
    int buttons = 0;
    // Counts the visible non-separator actions on the bar. Equal counts with the per-row check
    // above mean no button exists without a row.
    for (QAction* x : form->mainToolBar->actions())
        buttons += !x->isSeparator() && x->isVisible() ? 1 : 0;
    // The per-row loop found a button for each row; equal counts mean the bar holds no extra
    // visible button.
    EXPECT_EQ(buttons, rows);
}

// Every top menu answers Alt and a letter of its own.
TEST_F(CommandsTest, EveryTopMenuHasItsOwnMnemonic)
{
    // An image is open so the image window and its menu bar are built.
    Create({a});
    // The first pass checks the built-in captions. The second applies the English language file,
    // which replaces the captions and could bring two menus onto the same letter.
    for (bool language : {false, true}) {
        SCOPED_TRACE(language ? "with the English language file" : "built in");
        if (language) {
            form->FConfig.Language.ExternalLanguage = true;
            // The language file is found under Lang beside the test binary.
            form->FConfig.Language.LanguageFile = QDir(BinDir()).filePath(QStringLiteral("Lang/orvek5_ENGLISH.lng"));
            ASSERT_TRUE(QFileInfo::exists(form->FConfig.Language.LanguageFile));
            // Replaces the captions in place; the pass that follows reads the new texts.
            form->ApplyLanguage();
        }
        // Maps each upper-cased mnemonic letter to the caption that claimed it first. Upper-casing
        // makes "&file" and "&Font" clash on F.
        QMap<QChar, QString> letters;
        for (QAction* top : View()->menuBar()->actions()) {
            if (!top->menu() || !top->isVisible())
                continue;
            const QString text = top->text();
            // Only the first '&' of a caption is read as the mnemonic marker.
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            ASSERT_GE(amp, 0) << text.toStdString() << " has no mnemonic";
            // An '&' as the last character marks no letter; the check stops before indexing past
            // the end.
            ASSERT_LT(amp + 1, text.size());
            const QChar letter = text[amp + 1].toUpper();
            EXPECT_FALSE(letters.contains(letter))
                << text.toStdString() << " shares Alt+" << QString(letter).toStdString() << " with "
                << letters.value(letter).toStdString();
            letters[letter] = text;
        }
        // Modify keeps Alt+M in both passes.
        EXPECT_EQ(letters.value(QLatin1Char('M')), QStringLiteral("&Modify"));
    }
}

TEST_F(CommandsTest, FilterItemsRunTheRealFilters)
{
    // The runner is left as built, so the items here run the real filters on a, which is 40 wide
    // and 30 high.
    Create({a});
    TViewImageForm* v = View();
    ASSERT_EQ(v->GetGraphic()->Width(), 40);
    // Rotating right a quarter turn swaps the sides: 40x30 becomes 30x40.
    Act("Rotate Right 90 deg")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->GetGraphic()->Width(), 30);
    EXPECT_EQ(v->GetGraphic()->Height(), 40);
    // The rotation counts as a change, so closing the image would ask to save it.
    EXPECT_TRUE(testsupport::AsksToSaveChanges(*v));
    // The tool-bar button turns the image back, giving a width of 40 again.
    Act("ToolBar.Rotate Left")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->GetGraphic()->Width(), 40);
    // A handler that calls a filter function directly.
    Act("Green")->trigger();
    QApplication::processEvents();
    // Green must run without changing the image's size.
    EXPECT_EQ(v->GetGraphic()->Width(), 40);
}

TEST_F(CommandsTest, AMissingFilterSaysSoAndRunsNothing)
{
    // The runner only counts calls. The id is not in the filter manager, so the runner must never
    // be reached.
    Create({a});
    int runs = 0;
    Cmds()->FilterRunner = [&](const QString&) { ++runs; };
    Cmds()->RunFilter(QStringLiteral("QEL_NO_SUCH_FILTER"));
    EXPECT_EQ(runs, 0);
    bool shown = false;
    // A message counts when a visible top-level window whose class is TTavMessageForm has child
    // widgets. The class is matched by name through the meta-object.
    for (QWidget* w : QApplication::topLevelWidgets())
        shown = shown || (w->isVisible() && w->findChildren<QWidget*>().size() > 0 &&
                          w->metaObject()->className() == QByteArray("TTavMessageForm"));
    EXPECT_TRUE(shown) << "a message says the filter is missing";
}

TEST_F(CommandsTest, ResizePreparesTheFilterAndRunsItOnOk)
{
    // No image is open at first, so the first Resize trigger must not show the dialog at all.
    Create({});
    int dialogs = 0;
    QStringList ran;
    Cmds()->FilterRunner = [&](const QString& id) { ran << id; };
    // Stands in for the modal dialog. It checks that the dialog starts from the image's size
    // (40x30). It clears the aspect box so that 20x10, which is not 4:3, is kept as entered, and
    // returns true as OK would.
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
    // After a is opened, the same item shows the dialog once.
    ASSERT_TRUE(View()->OpenImageFile(a));
    Act("Resize...")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dialogs, 1);
    // The dialog's sizes are in the filter's list when it runs.
    ASSERT_EQ(ran, QStringList{QStringLiteral("QEL_IMAGE_RESIZE")});
    // The dialog's values are written into the resize filter's parameter list before it runs:
    // entry 0 holds the width and entry 1 the height.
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
    // Straighten runs through the no-preview runner, which is the one replaced here.
    Create({a});
    TViewImageForm* v = View();
    QStringList ran;
    Cmds()->FilterRunnerNoPreview = [&](const QString& id) { ran << id; };
    // Another tool is chosen first, so switching to the line tool can be seen.
    v->SelectTool(0);
    // With no line drawn yet, the command only switches to the line tool.
    Act("Straighten")->trigger();
    EXPECT_TRUE(v->Length1->isChecked()) << "the line tool is chosen";
    EXPECT_TRUE(ran.isEmpty());
    // Both the logical ends and the drawn ends of the line are set. Together they stand for a line
    // the user has drawn.
    v->LineLengthMeeter.SetStart({0, 0});
    v->LineLengthMeeter.SetEnd({10, 10});
    v->LineLengthMeeter.DrawnStart = {0, 0};
    v->LineLengthMeeter.DrawnEnd = {10, 10};
    Act("Straighten")->trigger();
    // The second trigger runs the rotation filter once.
    ASSERT_EQ(ran, QStringList{QStringLiteral("QEL_IMAGE_ROTATE")});
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_ROTATE"));
    // The line from (0,0) to (10,10) falls to the right, so the angle is -45 degrees, as in the
    // StraightenAngle table below.
    EXPECT_NEAR(h->params->entries[0].value.f, -45.0f, 1e-4);
}

TEST(StraightenAngle, LinesAndTheirAngles)
{
    // Each case gives a line's two ends, whether an angle exists, and the angle expected in
    // degrees.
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
    // For (0,0)-(10,1): atan(1/10) is 5.7106 degrees, negated because y grows downward. Lines with
    // no horizontal extent return false.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        // The angle starts at 99, so a case that reports success without writing the angle fails
        // the NEAR check.
        double angle = 99;
        EXPECT_EQ(StraightenAngle(c.x1, c.y1, c.x2, c.y2, &angle), c.ok);
        // When the result is false the angle is not checked at all.
        if (c.ok)
            EXPECT_NEAR(angle, c.angle, 1e-6);
    }
}

TEST_F(CommandsTest, ViewButtonsAndSettingsToggles)
{
    // a is open so that the zoom and fit items act on an image.
    Create({a});
    TViewImageForm* v = View();
    // Zoom step 2 is set first, so the 1:1 button's return to step 0 can be seen.
    v->SetZoom(2);
    Act("ToolBar.Zoom 1:1")->trigger();
    EXPECT_EQ(testsupport::CaptionStep(*v), 0);
    // Stretch checks the fit-to-window item, and Fit Image the fit-to-screen item: each button
    // drives one View menu item.
    Act("ToolBar.Stretch")->trigger();
    EXPECT_TRUE(v->FitImageToWindow1->isChecked());
    Act("ToolBar.Fit Image")->trigger();
    EXPECT_TRUE(v->FitZoomToSCREEN1->isChecked());
    // The play list button follows the View item.
    QAction* list = Act("Play List");
    QAction* button = Act("ToolBar.Play List");
    // The tool-bar button and the View item share one state. Pressing the button flips the item,
    // and both then show the same check.
    const bool before = list->isChecked();
    button->trigger();
    QApplication::processEvents();
    EXPECT_NE(list->isChecked(), before);
    EXPECT_EQ(button->isChecked(), list->isChecked());
    // Show Captions.
    const bool captions = form->FConfig.ShowMainCaptions;
    Act("Show Captions")->trigger();
    EXPECT_NE(form->FConfig.ShowMainCaptions, captions);
    // With captions shown the buttons have text beside the icon; without them, icons only.
    EXPECT_EQ(form->mainToolBar->toolButtonStyle(),
              form->FConfig.ShowMainCaptions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

TEST_F(CommandsTest, FolderOperations)
{
    // Mode 0 copies and mode 2 opens a folder, as the comments below say. The first argument is
    // null in every call here.
    Create({a});
    // A folder that does not exist produces a warning naming it, and no copy or open.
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
    // Each row holds a key, a flag for any modifier, the active window, the focus and loading
    // state, and the action expected back.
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
    // Each row is turned into a key context and decided on its own; no state carries from one row
    // to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyContext k;
        k.key = c.key;
        // modifiers is a single flag, so Shift and Control are treated alike.
        k.modifiers = c.mods;
        k.form = c.form;
        k.inputHasFocus = c.input;
        k.listLoading = c.listLoading;
        k.thumbsLoading = c.thumbsLoading;
        k.busy = c.busy;
        k.closeWithEsc = c.closeWithEsc;
        // The enum values are compared as ints, so a mismatch prints as two numbers.
        EXPECT_EQ(int(DecideShortCut(k)), int(c.expected));
    }
}

TEST(VirtualKeys, StoredCodesBecomeKeySyms)
{
    // Stored key codes become keysyms. The three media codes give the media keysyms named in the
    // comments, and a code with no mapping gives 0.
    EXPECT_EQ(VirtualKeyToKeySym(177), 0x1008FF16ul); // previous track
    EXPECT_EQ(VirtualKeyToKeySym(179), 0x1008FF14ul); // play/pause
    EXPECT_EQ(VirtualKeyToKeySym(176), 0x1008FF17ul); // next track
    EXPECT_EQ(VirtualKeyToKeySym('P'), 0x70ul);
    EXPECT_EQ(VirtualKeyToKeySym(0x71), 0xFFBFul); // F2
    EXPECT_EQ(VirtualKeyToKeySym(0x27), 0xFF53ul); // right arrow
    EXPECT_EQ(VirtualKeyToKeySym(0xFE), 0ul);
    // The media keys map onto the same actions as the navigation keys; any other key gives None.
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_MediaNext)), int(TKeyAction::Next));
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_MediaPrevious)), int(TKeyAction::Prev));
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_MediaTogglePlayPause)), int(TKeyAction::PlayStop));
    EXPECT_EQ(int(MediaKeyAction(Qt::Key_A)), int(TKeyAction::None));
}

TEST_F(CommandsTest, KeysWalkTheListAndABusyStateSwallowsThem)
{
    // Two images, so next and previous move between a and b.
    Create({a, b});
    TViewImageForm* v = View();
    // A key press as the keyboard delivers it: to the control with the
    // focus, else to the window.
    auto press = [v](int key, Qt::KeyboardModifiers modifiers) {
        // Sends to the focus widget, else to the window. processEvents then lets any opening
        // queued by the key finish before the caption is read.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(v);
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
        QApplication::processEvents();
    };
    // The wheel over the picture, where it walks the list. A wheel turn
    // that a widget leaves goes on to its parents, as the window system's
    // does (a sent one would stop at the first).
    form->FConfig.WheelOperation = 1;
    // Aims at the viewport's centre in global coordinates. The event is rebuilt for each widget
    // with that widget's local position, because a sent event is not passed on to the parent by
    // itself.
    auto wheel = [v](bool down) {
        QWidget* port = v->ScrollBox->viewport();
        const QPointF at = port->mapToGlobal(QPointF(port->width() / 2.0, port->height() / 2.0));
        for (QWidget* w = port; w; w = w->parentWidget()) {
            // One notch is 120: -120 turns down (next) and +120 turns up (previous).
            QWheelEvent event(w->mapFromGlobal(at), at, QPoint(),
                              QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // The event is marked ignored before sending, so only a widget that really handles it
            // leaves it accepted.
            event.ignore();
            // Stops at the first widget that takes the turn, or at the window, beyond which a turn
            // is not passed on.
            if ((QApplication::sendEvent(w, &event) && event.isAccepted()) || w->isWindow())
                break;
        }
        QApplication::processEvents();
    };
    ASSERT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName());
    // Right moves from a to b, Backspace back to a. With Shift, Right walks nothing: the decision
    // table returns None for any modifier.
    press(Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(b).fileName());
    press(Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName());
    press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName()) << "shift+right walks nothing";

    // A long operation runs: keys are swallowed, Esc stops it and the
    // program stays even with close-with-Esc set.
    form->FConfig.CloseWithEsc = true;
    // While busy, neither an arrow key nor a media key moves the list.
    form->FConfig.Busy = true;
    press(Qt::Key_Right, Qt::NoModifier);
    press(Qt::Key_MediaNext, Qt::NoModifier);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName());
    // Esc while busy stops the operation instead of closing the program, even with close-with-Esc
    // on. Busy is cleared and the window stays.
    press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(form->FConfig.Busy);
    EXPECT_TRUE(v->isVisible());
    EXPECT_FALSE(form->FServices->CancelRequested() == false) << "the operation's next cancel query stops it";

    // The busy rule reaches real key events and the menus' shortcuts too.
    int saves = 0;
    // Counts Save runs, so a shortcut that got through while busy would show.
    QObject::connect(v->Save1, &QAction::triggered, [&] { ++saves; });
    form->FConfig.Busy = true;
    // Accepting a ShortcutOverride makes Qt deliver Ctrl+S as a plain key press and skip the
    // shortcut. The busy rule claims it there, so the Save item never fires.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(v);
    QApplication::sendEvent(target, &override);
    EXPECT_TRUE(override.isAccepted()) << "claimed ahead of the shortcut";
    form->FConfig.Busy = false;
    EXPECT_EQ(saves, 0);

    // Media keys while idle.
    press(Qt::Key_MediaNext, Qt::NoModifier);
    // Once idle, the media key moves the list on to b.
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(b).fileName());
    // The wheel: down is next, but not while busy.
    form->FConfig.Busy = true;
    // Busy also blocks the wheel: the turn down leaves b shown. Once idle, the turn up goes back
    // to a.
    wheel(true);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(b).fileName());
    form->FConfig.Busy = false;
    wheel(false);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName());

    // Esc while idle with close-with-Esc: the program ends.
    press(Qt::Key_Escape, Qt::NoModifier);
    // Idle Esc with close-with-Esc set closes the image window.
    EXPECT_FALSE(v->isVisible());
}

TEST_F(CommandsTest, TrayMenuAndHotKeys)
{
    // No image is needed; the tray only needs the form.
    Create({});
    // Showing the tray controls gives the form a QSystemTrayIcon child and fills the menu named
    // trayPopup.
    Cmds()->ShowTrayControls();
    ASSERT_NE(form->findChild<QSystemTrayIcon*>(), nullptr);
    QStringList items;
    // Separators are listed as "-", so the positions below count them too.
    for (QAction* a : testsupport::Control<QMenu>(*View(), "trayPopup")->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items.size(), 10);
    EXPECT_EQ(items[1], QStringLiteral("Open Directory..."));
    EXPECT_EQ(items.mid(5, 3), (QStringList{QStringLiteral("Prev"), QStringLiteral("Play / Stop"), QStringLiteral("Next")}));
    EXPECT_EQ(items.last(), QStringLiteral("Close Tray Controls"));
    // A caption changed in the menus reaches the tray with the next translation.
    Act("Next")->setText(QStringLiteral("Weiter"));
    Cmds()->TranslateTrayMenu();
    EXPECT_EQ(testsupport::Control<QMenu>(*View(), "trayPopup")->actions()[7]->text(), QStringLiteral("Weiter"));
    // The setting is set first, so that the close entry clearing it can be seen.
    form->FConfig.TrayControls = true;
    // The close entry removes the tray icon and clears the setting.
    testsupport::Control<QMenu>(*View(), "trayPopup")->actions().last()->trigger();
    EXPECT_EQ(form->findChild<QSystemTrayIcon*>(), nullptr);
    EXPECT_FALSE(form->FConfig.TrayControls);

    // Without X11 no key can be grabbed; the calls still answer, twice over.
    Cmds()->RegisterHotKeys();
    Cmds()->RegisterHotKeys();
    Cmds()->UnregisterHotKeys();
    Cmds()->UnregisterHotKeys();
    // When no key can be grabbed, Register reports 0 keys taken and none are held.
    if (!TGlobalHotKeys::Available()) {
        TGlobalHotKeys keys;
        EXPECT_EQ(keys.Register({{QStringLiteral("QEL5_NEXT"), 176, [] {}}}), 0);
        EXPECT_EQ(keys.RegisteredCount(), 0);
    }
}

// --- the command line --------------------------------------------------------------

TEST_F(CommandsTest, CommandLineArgumentListsAndTheirState)
{
    // count is the list's length and opened the file shown. The flags follow, in field order:
    // window shown, start full screen, full screen only, pano, nav, no splash, play requested.
    struct Case {
        const char* what;
        QStringList args;
        int count;
        QString opened;
        bool shown, startFull, fullOnly, pano, nav, noSplash, play;
    };
    const QString folder1 = dir + QStringLiteral("/f1");
    const QString folder2 = dir + QStringLiteral("/f2");
    // Option names are matched without regard to case, as the capital and mixed-case spellings in
    // the cases show.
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
        // The image shows in the full-screen view alone: the image window
        // stays hidden under it.
        {"-onlyfull with an image", {QStringLiteral("-onlyfull"), a}, 1, a, false, true, true, false, false, false, false},
        {"-pano with an image", {a, QStringLiteral("-pano")}, 1, a, false, false, false, true, false, false, false},
        {"-nav with an image", {QStringLiteral("-nav"), b}, 1, b, false, false, false, false, true, false, false},
        {"-nosplash", {QStringLiteral("-nosplash")}, 0, QString(), true, false, false, false, false, true, false},
        {"unknown options and a late -unassociateall are ignored",
         {QStringLiteral("-bogus"), a, QStringLiteral("-unassociateall")}, 1, a, true, false, false, false, false, false,
         false},
    };
    // Each case builds its own form, checks it and destroys it before the next one, so no state
    // carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(c.args);
        EXPECT_EQ(form->ListCount(), c.count);
        // When nothing opens, QFileInfo of an empty path gives an empty file name. That matches a
        // caption naming no file.
        EXPECT_EQ(testsupport::CaptionFile(*View()), QFileInfo(c.opened).fileName());
        // Pano, nav and only-full with an image leave the image window hidden, since the image
        // shows in a full-screen view.
        EXPECT_EQ(View()->isVisible(), c.shown);
        EXPECT_EQ(View()->FStartFullScreen, c.startFull);
        EXPECT_EQ(View()->FFullScreenOnly, c.fullOnly);
        EXPECT_EQ(form->FConfig.CmdPano, c.pano);
        EXPECT_EQ(form->FConfig.CmdNav, c.nav);
        EXPECT_EQ(form->FConfig.CmdNoSplash, c.noSplash);
        EXPECT_EQ(form->FSlideShowRequested, c.play);
        // The form is destroyed before the list file is removed, so the removal comes after
        // anything the form writes on the way out.
        form.reset();
        QFile::remove(DefaultList()); // what the list held is no start of the next case
    }
}

TEST_F(CommandsTest, CommandLineSingleImageListsItsFolder)
{
    // With this setting, a single image on the command line lists its whole folder.
    registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", true);
    // The same single image is given plain and with each full-screen option.
    for (const QStringList& args : {QStringList{a}, QStringList{QStringLiteral("-onlyfull"), a},
                                    QStringList{QStringLiteral("-pano"), a}, QStringList{a, QStringLiteral("-nav")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        Create(args);
        QApplication::processEvents();
        EXPECT_EQ(testsupport::CaptionFile(*View()), QFileInfo(a).fileName());
        // The folder holds a.bmp and b.bmp; the images in the f1 and f2 subfolders are not listed.
        // a stays the current entry.
        EXPECT_EQ(form->ListCount(), 2) << "a.bmp and b.bmp";
        EXPECT_EQ(form->ListGetCurrentFile(), a);
        // Only the plain list, of size 1, carries no full-screen option, so only it shows the
        // window.
        EXPECT_EQ(View()->isVisible(), args.size() == 1) << "shown only without a full-screen option";
        form.reset();
    }
}

TEST_F(CommandsTest, PlayWithTwoImagesStartsTheShow)
{
    // With -play after two images, the show is requested and actually starts.
    Create({a, b, QStringLiteral("-play")});
    EXPECT_TRUE(form->FSlideShowRequested);
    // PlayerPlaying must be set before it is called.
    ASSERT_TRUE(form->FOpening->PlayerPlaying);
    EXPECT_TRUE(form->FOpening->PlayerPlaying());
    // The show is stopped before the form is destroyed in TearDown.
    form->FOpening->StopSlideShow();
}

TEST_F(CommandsTest, HandedOverCommandLineTakesTheSameOptions)
{
    Create({});
    // The first entry stands where argv[0] does and carries the sending program's path.
    const QString sender = QStringLiteral("/usr/bin/orvek5");
    // A handed-over list with -OnlyFull sets full-screen-only and opens a, just as at start-up.
    form->ProcessRemoteCommandLine({sender, QStringLiteral("-OnlyFull"), a});
    EXPECT_TRUE(View()->FFullScreenOnly);
    EXPECT_EQ(testsupport::CaptionFile(*View()), QFileInfo(a).fileName());
    // -dir adds f2's image to the list, which already holds a. That gives 2 entries, with f2's
    // image shown.
    form->ProcessRemoteCommandLine({sender, QStringLiteral("-dir"), dir + QStringLiteral("/f2")});
    EXPECT_EQ(form->ListCount(), 2);
    EXPECT_EQ(testsupport::CaptionFile(*View()), QFileInfo(f2).fileName());
}

// --- compare mode ------------------------------------------------------------------

TEST_F(CommandsTest, CompareModeDocksCopiesAndSwapsKeepingBothImages)
{
    // a is open so the compare item is enabled.
    Create({a});
    TViewImageForm* v = View();
    QAction* item = Act("Compare Image");
    ASSERT_TRUE(item->isEnabled());
    // Starting compare mode builds the compare view and moves only its scroll box into the image
    // window's right dock. The view's own window stays hidden.
    item->trigger();
    QApplication::processEvents();
    TCompareMode* cm = Cmds()->Compare();
    TViewImageForm* c = CompareView();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(v->rightDockPanel->isVisible());
    EXPECT_TRUE(v->rightDockPanel->isAncestorOf(c->ScrollBox));
    EXPECT_FALSE(c->isVisible()) << "only its scroll box shows";
    // The compare view starts with no image.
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
    // Swapping exchanges the pictures whole: the main view gets b (50 wide) and the compare view a
    // (40 wide), each with its pixels intact.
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
    // With tracking on, the main view's zoom step is copied to the compare view. A zoom in the
    // compare view does not travel back.
    v->SetZoom(1);
    EXPECT_EQ(testsupport::CaptionStep(*c), 1);
    c->SetZoom(2);
    EXPECT_EQ(testsupport::CaptionStep(*v), 1) << "the main image does not follow";
    // With tracking off, a zoom in the main view leaves the compare view at the step it last had,
    // 2.
    form->FConfig.CompareSync = false;
    v->SetZoom(0);
    EXPECT_EQ(testsupport::CaptionStep(*c), 2);

    // Swapping with an empty compare view empties the main image, and the
    // compare view keeps it.
    c->SetBitmap(TBitmap());
    cm->SwapCompareImages();
    EXPECT_TRUE(v->GetGraphic()->Empty());
    EXPECT_EQ(Pixels(*c->GetGraphic()), imageA);

    // Closing destroys the compare view, unchecks the item and hides the dock.
    v->OnCloseCompare();
    EXPECT_EQ(CompareView(), nullptr);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(v->rightDockPanel->isVisible());
    // And once more: a second start works after an end.
    cm->CompareImage1Click();
    EXPECT_NE(CompareView(), nullptr);
}

// What the window shows: the backing store the widgets paint into and the
// platform scrolls in.
QImage Shown(QWidget* window)
{
    // Three rounds of events let pending layout and paint work reach the backing store.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QBackingStore* store = window->backingStore();
    // On the raster platforms the backing store paints into a QImage. Elsewhere the cast gives
    // null and a null image comes back.
    auto* image = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
    // copy() detaches the result from the store, so later painting cannot change it.
    return image ? image->copy() : QImage();
}

TEST_F(CommandsTest, ZoomingInCompareModePaintsNothingBesideTheViews)
{
    // 400x300 is larger than the views, so every zoom step scrolls. Plasma gives pixels that
    // differ from their neighbours, so a misplaced pixel shows.
    const QString big = QDir(dir).filePath(QStringLiteral("big.bmp"));
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("400x300"), QStringLiteral("plasma:"),
                                                QStringLiteral("-type"), QStringLiteral("TrueColor"),
                                                QStringLiteral("BMP3:") + big}));
    Create({big});
    TViewImageForm* v = View();
    // A fixed window size keeps the views' geometry the same on every run.
    v->resize(900, 650);
    // Tracking is on, so each zoom in the main view also reaches the compare view.
    form->FConfig.CompareSync = true;
    Act("Compare Image")->trigger();
    TCompareMode* cm = Cmds()->Compare();
    ASSERT_NE(CompareView(), nullptr);
    v->OnCopyToCompare();
    // The reference for the panels beside the views, taken once before any zoom.
    const QImage before = Shown(v);
    ASSERT_FALSE(before.isNull());
    // The button column and the play list beside the views.
    QList<QRect> beside{QRect(cm->MidPanel()->mapTo(v, QPoint()), cm->MidPanel()->size())};
    if (v->LeftDockPanel->isVisible())
        beside << QRect(v->LeftDockPanel->mapTo(v, QPoint()), v->LeftDockPanel->size());
    // Widget coordinates are scaled by the device pixel ratio to reach the store's pixels.
    const qreal dpr = before.devicePixelRatio();
    // Steps 1, 2, 1, 3 mean zoom factors 2, 4, 2 and 8; going back down is checked as well as up.
    for (int step : {1, 2, 1, 3}) {
        SCOPED_TRACE(step);
        // The pointer is placed over image point (300,200) before each zoom.
        testsupport::PointAtImage(*v, QPoint(300, 200));
        v->SetZoom(step);
        ASSERT_EQ(testsupport::CaptionStep(*CompareView()), step);
        const QImage after = Shown(v);
        // Converts a widget rectangle to store pixels. At a ratio of 2, (10,20) with size 5x5
        // becomes (20,40) with size 10x10.
        auto pixels = [dpr](const QRect& r) {
            return QRect(QPoint(int(r.left() * dpr), int(r.top() * dpr)), QSize(int(r.width() * dpr), int(r.height() * dpr)));
        };
        // Zooming may repaint only the views; the panels beside them must match the reference
        // pixel for pixel.
        for (const QRect& r : beside)
            EXPECT_EQ(after.copy(pixels(r)), before.copy(pixels(r))) << "painted over at " << r.x() << "," << r.y();
        // Each view shows its picture where its scroll position puts it.
        for (TViewImageForm* w : {v, CompareView()}) {
            SCOPED_TRACE(w == v ? "the image window" : "the compare view");
            const QImage picture = w->GetGraphic()->ToQImage();
            // Each image pixel covers a k x k block on screen.
            const int k = 1 << step;
            const QPoint origin = w->ScrollBox->ImageOrigin();
            QWidget* view = w->ScrollBox->viewport();
            int wrong = 0, seen = 0;
            // Samples every 7th screen pixel from k/2 onward. The image pixel under each sample is
            // found by removing the origin and dividing by k.
            for (int vy = k / 2; vy < view->height(); vy += 7)
                for (int vx = k / 2; vx < view->width(); vx += 7) {
                    // With k = 4 and an origin x of -100, the sample at x = 2 falls on image
                    // column (2+100)/4 = 25. The centre of that block is at -100 + 25*4 + 2 = 2.
                    const int ix = (vx - origin.x()) / k, iy = (vy - origin.y()) / k;
                    if (ix < 0 || iy < 0 || ix >= picture.width() || iy >= picture.height())
                        continue;
                    // The sample is taken at the centre of the image pixel's block, mapped into
                    // the window. Blocks whose centre lies outside the viewport are skipped.
                    const QPoint at = view->mapTo(v, QPoint(origin.x() + ix * k + k / 2, origin.y() + iy * k + k / 2));
                    if (!view->rect().contains(view->mapFrom(v, at)))
                        continue;
                    ++seen;
                    wrong += after.pixel(int(at.x() * dpr), int(at.y() * dpr)) != picture.pixel(ix, iy);
                }
            // At least 101 samples must land inside the picture, so a view that shows almost
            // nothing cannot pass.
            EXPECT_GT(seen, 100);
            EXPECT_EQ(wrong, 0) << "of " << seen;
        }
    }
}

// --- help, web pages and the formats report ---------------------------------------

// Catches what the program hands the desktop to open, so no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registers the catcher as the handler of each scheme. QDesktopServices then calls its Open
    // slot instead of starting a browser.
    explicit UrlCatcher(std::initializer_list<const char*> schemes)
    {
        for (const char* s : schemes) {
            schemes_ << QString::fromLatin1(s);
            QDesktopServices::setUrlHandler(schemes_.last(), this, "Open");
        }
    }
    ~UrlCatcher() override
    {
        // The handlers are removed again, so later openings go back to the desktop's own handling.
        for (const QString& s : schemes_)
            QDesktopServices::unsetUrlHandler(s);
    }
    // Q_INVOKABLE lets QDesktopServices call it by the name given at registration.
    Q_INVOKABLE void Open(const QUrl& url) { urls << url; }
    // Every address handed over, in order, for the tests to compare.
    QList<QUrl> urls;

private:
    QStringList schemes_;
};

// The texts of the pop-up messages shown now; they are closed.
QStringList TakePopups()
{
    // Returns each visible message's text and closes it, so the next check sees only new messages.
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TTavMessageForm*>(w); m && m->isVisible()) {
            texts << m->msgLabel->text();
            m->close();
        }
    return texts;
}

// The page is checked in an installed tree, where it lies in help beside the program.
TEST_F(CommandsTest, HelpOpensTheInstalledPageThatNamesEveryItemAndKey)
{
    // The installed tree: the page lies in "help" beside the program, as
    // the language files lie in "Lang".
    ASSERT_TRUE(HaveTool(QStringLiteral("cmake")));
    // cmake --install copies the built files into the empty prefix.
    const QString prefix = MakeTempDir(QStringLiteral("install"));
    ASSERT_TRUE(testsupport::Run(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QEL_TEST_BINARY_DIR),
                                              QStringLiteral("--prefix"), prefix}));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString page = bin + QStringLiteral("/help/help.html");
    // Both the language file and the help page must be installed.
    ASSERT_TRUE(QFileInfo(bin + QStringLiteral("/Lang/orvek5_ENGLISH.lng")).isFile());
    ASSERT_TRUE(QFileInfo(page).isFile());

    Create({});
    UrlCatcher browser({"file", "http", "https"});
    // The help command looks for help/help.html under ProgramFolder, pointed here at the installed
    // bin folder.
    Cmds()->ProgramFolder = bin;
    Act("Help...")->trigger();
    // The page is handed over once as a local file URL, with no message shown.
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl::fromLocalFile(page)});
    EXPECT_TRUE(TakePopups().isEmpty());

    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // Texts are searched in their HTML-escaped form, since the page escapes characters such as &
    // and <.
    auto named = [&html](const QString& text) { return html.contains(text.toHtmlEscaped()); };
    // Every shown row's caption must be on the page. A row's key must start a table row, in a cell
    // of its own.
    for (const TCommandEntry& row : CommandTable()) {
        SCOPED_TRACE(row.caption);
        if (row.hidden) {
            EXPECT_FALSE(named(QStringLiteral("<td>") + QLatin1String(row.caption) + QStringLiteral("</td>")));
            continue;
        }
        EXPECT_TRUE(named(QString::fromLatin1(row.caption)));
        if (row.shortcut)
            EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>%1</td><td>").arg(QString::fromLatin1(row.shortcut).toHtmlEscaped())))
                << row.shortcut;
    }
    // Each mouse tool's key characters must appear on the page.
    for (const TToolRow& tool : kToolTable)
        for (const char* k = tool.keys; *k; ++k)
            EXPECT_TRUE(html.contains(QString(QLatin1Char(*k)))) << tool.caption;
    // Each navigation key and its text must appear on the page.
    for (const TNavigationKey& k : kNavigationKeys) {
        EXPECT_TRUE(html.contains(QString::fromLatin1(k.key))) << k.key;
        EXPECT_TRUE(named(QString::fromLatin1(k.text))) << k.text;
    }

    // Without the page the user is told where it was looked for.
    browser.urls.clear();
    // A folder with no help page: nothing is opened, and one message names the full path that was
    // tried.
    Cmds()->ProgramFolder = MakeTempDir(QStringLiteral("nohelp"));
    Act("Help...")->trigger();
    EXPECT_TRUE(browser.urls.isEmpty());
    EXPECT_EQ(TakePopups(), QStringList{QStringLiteral("The help file was not found: ") + Cmds()->ProgramFolder +
                                        QStringLiteral("/help/help.html")});
}

TEST_F(CommandsTest, HelpWebPagesOpenTheirAddressesInTheBrowser)
{
    // With the key deleted, each page falls back to its built-in address.
    const std::string key = std::string(registry::kTavixKey) + "\\Oculen5\\WebPages";
    registry::DeleteKey(key);
    Create({});
    // Every scheme the cases use is caught, so a refused address that was still handed over would
    // show up in urls.
    UrlCatcher browser({"http", "https", "file", "ftp", "javascript", "mailto"});
    // Each pair is a Help item's caption and the settings value that can give it its own address.
    const std::pair<const char*, const char*> pages[] = {
        {"TAVIX Home Page", "TavixHomePage"},           {"TAVIX Software Page", "TavixSoftwarePage"},
        {"Oculen Page", "OculenPage"},                  {"On-Line Documentation", "OnLineDocumentation"},
        {"Get More Plug-ins", "GetMorePlugins"},
    };
    // By default each opens the About box's address.
    for (const auto& [caption, value] : pages) {
        SCOPED_TRACE(caption);
        // Each item is enabled and hands over the same built-in address.
        ASSERT_TRUE(Act(caption)->isEnabled());
        browser.urls.clear();
        Act(caption)->trigger();
        EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("http://www.tavix.com"))});
    }
    // A settings value gives a page its own address; only web addresses
    // go to the browser, anything else is refused with a message.
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://example.org/oculen/docs.html", true},
        {"http://example.org/plugins?x=1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/pub", false},
        {"mailto:someone@example.org", false},
        {"/usr/bin/xterm", false},
        {"", false},
    };
    // Only http and https pass. Every other address, including the empty one, gives one message
    // that quotes it, and no address is handed over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        registry::WriteString(key, "OnLineDocumentation", c.address);
        browser.urls.clear();
        // Clears any message left from the case before.
        TakePopups();
        Act("On-Line Documentation")->trigger();
        if (c.opened) {
            EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QString::fromLatin1(c.address))});
            EXPECT_TRUE(TakePopups().isEmpty());
        } else {
            EXPECT_TRUE(browser.urls.isEmpty());
            EXPECT_EQ(TakePopups(), QStringList{QStringLiteral("Only http and https addresses are opened in the browser: ") +
                                                QString::fromLatin1(c.address)});
        }
    }
    // Removed so that later tests again get the built-in addresses.
    registry::DeleteKey(key);
}

TEST_F(CommandsTest, TheConfigurationDialogShowsTheFormatsReport)
{
    Create({});
    // The report is opened as a file URL, which the catcher takes.
    UrlCatcher browser({"file"});
    int rows = -1;
    bool clicked = false;
    // The item opens the dialog modally, so the single-shot runs inside the dialog's own event
    // loop, once it is showing.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<TConfigForm*>(QApplication::activeModalWidget());
        // With no modal dialog up, clicked stays false and the check after the trigger fails.
        if (!dialog)
            return;
        // The item opens the dialog on its formats page.
        EXPECT_EQ(dialog->Pages->currentIndex(), int(TConfigForm::pgFormats));
        rows = dialog->formatList->topLevelItemCount();
        // An ASSERT here leaves only the lambda. The dialog then stays open, and clicked stays
        // false.
        ASSERT_TRUE(dialog->formatsReportBtn->isVisible());
        dialog->formatsReportBtn->click();
        clicked = true;
        // Rejecting ends the modal loop, so the trigger returns.
        dialog->reject();
    });
    Act("Installed Formats...")->trigger();
    ASSERT_TRUE(clicked) << "the dialog did not show";
    // The report file is written by the button and handed over once.
    const QString file = TConfigForm::FormatsReportFile();
    ASSERT_EQ(browser.urls, QList<QUrl>{QUrl::fromLocalFile(file)});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // The report begins with CR LF line ends.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html><body>\r\n")));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><th>Name</th><th>Support</th><th>Ext.</th><th>Codec</th></tr>")));
    // One line per format the dialog's list shows.
    EXPECT_GT(rows, 10);
    // Each data row starts with "<tr><td>" and the header uses th cells, so the count of that text
    // is the number of formats.
    EXPECT_EQ(int(html.count(QStringLiteral("<tr><td>"))), rows);
}

// --- the multi-folder manager -------------------------------------------------------

TEST_F(CommandsTest, TheMultiFolderManagerRunsTheFolderOperations)
{
    // a and b are both in the play list.
    Create({a, b});
    TViewImageForm* v = View();
    TPlayListModel& list = form->FOpening->List()->Model();
    Act("Multi-Folder Manager")->trigger();
    QApplication::processEvents();
    auto* manager = form->findChild<TFileWorkForm*>();
    ASSERT_NE(manager, nullptr);
    // The two new buttons are the last two, whatever buttons the manager already held.
    manager->AddFolderButton(dir + QStringLiteral("/f1/"));
    manager->AddFolderButton(dir + QStringLiteral("/f2/"));
    const std::vector<QToolButton*> buttons = testsupport::FolderButtons(*manager);
    ASSERT_GE(buttons.size(), 2u);
    QToolButton* to1 = buttons[buttons.size() - 2];
    QToolButton* to2 = buttons.back();
    // Sets the manager's operation mode, then clicks a folder button to apply it.
    auto run = [&](int mode, QToolButton* button) {
        manager->SetFolderMode(mode);
        button->click();
        QApplication::processEvents();
    };

    // Copy to, with both play-list entries selected: both files.
    list.SelectAll();
    run(TFileWorkForm::opCopyTo, to1);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/f1/a.bmp")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/f1/b.bmp")));
    EXPECT_TRUE(QFileInfo::exists(a) && QFileInfo::exists(b));

    // Move to, with only the current entry selected: the shown image's file;
    // the list and the window follow it.
    list.Selection()->clearSelection();
    list.SetSelected(0, true);
    ASSERT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName());
    run(TFileWorkForm::opMoveTo, to2);
    const QString moved = dir + QStringLiteral("/f2/a.bmp");
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(moved));
    // After the move, the list entry and the window both name the file's new place.
    EXPECT_EQ(list.GetFile(0), moved);
    EXPECT_EQ(v->CurrentFileName(), moved) << "the same name, in the other folder";

    // Save to: the save dialog opens in the folder with the shown name.
    QString savedIn, proposed;
    // Records where the dialog opens and the name it proposes, then answers false as Cancel does.
    v->RunSaveDialog = [&](TTavSaveDialog& d) {
        savedIn = d.directory().absolutePath();
        proposed = QFileInfo(d.CurrentFileName()).fileName();
        return false;
    };
    run(TFileWorkForm::opSaveTo, to1);
    EXPECT_EQ(savedIn, dir + QStringLiteral("/f1"));
    EXPECT_EQ(proposed, QStringLiteral("a.bmp"));
    // Even though the dialog was cancelled, the window's file name now points into f1.
    EXPECT_EQ(v->CurrentFileName(), dir + QStringLiteral("/f1/a.bmp")) << "the same name, in the other folder";

    // Open Folder: the list becomes the folder's images, and the folder is
    // the last one used.
    run(TFileWorkForm::opOpenFolder, to1);
    EXPECT_EQ(form->ListCount(), 3) << "x.bmp, a.bmp, b.bmp";
    EXPECT_EQ(v->FLastFolder, dir + QStringLiteral("/f1"));
    EXPECT_EQ(list.ListFolder(), dir + QStringLiteral("/f1"));

    // A missing folder says so.
    manager->AddFolderButton(dir + QStringLiteral("/gone/"));
    form->FServices->Warnings();
    run(TFileWorkForm::opCopyTo, testsupport::FolderButtons(*manager).back());
    ASSERT_FALSE(form->FServices->Warnings().isEmpty());
    EXPECT_EQ(form->FServices->Warnings().last(), QStringLiteral("Folder doesn't exist: ") + dir + QStringLiteral("/gone"));
}

TEST_F(CommandsTest, TheMultiFolderManagerCopiesTheThumbnailsSelection)
{
    Create({a});
    // Opens the thumbnail browser while a is shown in the image window.
    Act("Thumbnails")->trigger();
    QApplication::processEvents();
    auto* thumbs = form->findChild<TThumbnailForm*>();
    ASSERT_NE(thumbs, nullptr);
    thumbs->LoadFolder(dir + QStringLiteral("/f2"));
    QElapsedTimer waited;
    waited.start();
    // Waits for loading, polling every 5 ms for at most 20 seconds; the ASSERT after it fails if
    // loading has not ended.
    while (thumbs->IsLoading() && waited.elapsed() < 20000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_FALSE(thumbs->IsLoading());
    // All tiles are selected. f2 holds only y.bmp, so the selection is that one file.
    thumbs->SelectAll();
    thumbs->SetCurrentTile(0);
    // The image window is activated and the tiles take the focus. The manager must then read the
    // browser's selection, not the shown image.
    View()->activateWindow();
    thumbs->View()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(thumbs->View()->hasFocus());
    Act("Multi-Folder Manager")->trigger();
    QApplication::processEvents();
    auto* manager = form->findChild<TFileWorkForm*>();
    ASSERT_NE(manager, nullptr);
    manager->AddFolderButton(dir + QStringLiteral("/f1/"));
    manager->SetFolderMode(TFileWorkForm::opCopyTo);
    // The button is clicked with the tiles still holding the focus.
    testsupport::FolderButtons(*manager).back()->click();
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/f1/y.bmp"))) << "the browser's selection";
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/f1/a.bmp"))) << "not the shown image";
}

// --- keys of the image window ----------------------------------------------------------

TEST_F(CommandsTest, TheImageWindowsKeysReachTheirCommands)
{
    // Two images, so Home and End lead to different files.
    Create({a, b});
    TViewImageForm* v = View();
    // The keys must reach an active window, with the scroll box holding the focus.
    v->activateWindow();
    v->ScrollBox->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(v->isActiveWindow());
    // Sends a press and then a release, as the keyboard does, and lets the results run.
    auto key = [](QWidget* to, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods);
        QApplication::sendEvent(to, &release);
        QApplication::processEvents();
    };
    // Ctrl+R, Ctrl+A and F1 run their menu items.
    for (const auto& [k, caption] : {std::pair{int(Qt::Key_R), "Open Directory Recursively..."},
                                     std::pair{int(Qt::Key_A), "Add Files..."}}) {
        SCOPED_TRACE(caption);
        int runs = 0;
        QAction* item = Act(caption);
        // The item's own connections are removed so no folder dialog opens. Only the counter below
        // sees the trigger.
        item->disconnect(); // no folder dialog here
        QObject::connect(item, &QAction::triggered, [&runs] { ++runs; });
        // Each Ctrl key reaches its item exactly once.
        key(v->ScrollBox, k, Qt::ControlModifier);
        EXPECT_EQ(runs, 1);
    }
    ASSERT_FALSE(Act("Image Info")->isChecked());
    // F1 turns on Image Info, which shows the image information window.
    key(v->ScrollBox, Qt::Key_F1);
    EXPECT_TRUE(Act("Image Info")->isChecked()) << "the image information window shows";

    // Home and End open the list's first and last image, also while the
    // docked play list has the focus.
    key(v->ScrollBox, Qt::Key_End);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(b).fileName());
    key(v->ScrollBox, Qt::Key_Home);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName());
    TListForm* list = form->FOpening->List();
    // The play list is docked in the image window if it is not already there.
    if (!v->LeftDockPanel->isAncestorOf(list->mainPanel))
        list->DoDock(); // docked in the image window
    QApplication::processEvents();
    ASSERT_TRUE(v->LeftDockPanel->isAncestorOf(list->mainPanel));
    ASSERT_TRUE(list->ListView->isVisible());
    v->activateWindow();
    list->ListView->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(list->ListView->hasFocus());
    // From the focused list view, End and Home still open the last and first image, and move the
    // list's current entry with them.
    key(list->ListView, Qt::Key_End);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(b).fileName());
    EXPECT_EQ(list->Model().GetCurrentIndex(), 1);
    key(list->ListView, Qt::Key_Home);
    EXPECT_EQ(testsupport::CaptionFile(*v), QFileInfo(a).fileName());
    EXPECT_EQ(list->Model().GetCurrentIndex(), 0);
    // Ctrl+A in the focused list selects its entries instead.
    int adds = 0;
    // A new connection counts Add Files runs; the earlier one was removed when the item was
    // disconnected.
    QObject::connect(Act("Add Files..."), &QAction::triggered, [&adds] { ++adds; });
    list->Model().Selection()->clearSelection();
    // In the focused list, Ctrl+A selects both entries and does not run Add Files.
    key(list->ListView, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(adds, 0);
    EXPECT_EQ(list->Model().SelectedRows().size(), 2u);
}

TEST_F(CommandsTest, SaveAsMultiPageAsksOnceForTheSelectedEntries)
{
    Create({a, b});
    // Only entry 0 is selected before the command runs.
    TPlayListModel& list = form->FOpening->List()->Model();
    list.Selection()->clearSelection();
    list.SetSelected(0, true);
    int dialogs = 0;
    // Counts save dialogs and cancels each one.
    View()->RunSaveDialog = [&](TTavSaveDialog&) { ++dialogs; return false; };
    Act("Save As Multi-Page")->trigger();
    QApplication::processEvents();
    // The command selects every entry itself and says so in one message. It then asks once for a
    // file, whatever the selection was before.
    EXPECT_EQ(dialogs, 1) << "one save dialog";
    // The message's line break is a lone carriage return.
    EXPECT_EQ(TakePopups(), QStringList{QStringLiteral(
                                "Multi-Page image uses files selected in Play List!\rAll files were selected now.")});
    // Both entries are selected after the command.
    EXPECT_EQ(list.SelectedRows().size(), 2u);
}

} // namespace

#include "CommandsTest.moc"
