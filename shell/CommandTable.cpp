/*
 * Turns the static command table into the main form's actions: each row becomes a menu or tool-bar
 * action bound to a filter identifier, a named handler or an existing action, with caption,
 * shortcut and visibility taken from the row. Install runs once after the form has its menus: it
 * fills Handlers, builds the rows, then places listed rows and drop-downs that need the built
 * buttons, and sets up compare mode, the key filter, tray and hot keys. All steps share
 * form_->FActions, a caption-keyed map where tool-bar actions also sit under "ToolBar." plus
 * caption. The rest are the handler bodies: resize, canvas, straighten, help, web pages, folder
 * operations, tray and global hot keys.
 */
#include "CommandTable.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "Library.h"
#include "Registry.h"
#include "shell/AboutUnit.h"
#include "shell/CompareMode.h"
#include "shell/MainKeys.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/ResizeImageUnit.h"
#include "shell/SliderUnit.h"
#include "processing/TavixFilterManager.h"
#include "processing/filters/ChannelFilters.h"
#include "processing/filters/GeometryFilters.h"
#include "windows/ImageView.h"
#include "windows/ListUnit.h"
#include "windows/ThumbnailUnit.h"
#include "windows/ViewImageUnit.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <cstring>

namespace {

using K = TCommandKind;

// A copy of the rows made at static initialisation; CommandTable() hands out this one vector.
const std::vector<TCommandEntry> kTable(std::begin(commandtable::kRows), std::end(commandtable::kRows));

// The Help menu's web pages: their handlers' names are their settings values.
constexpr const char* kWebPages[] = {"TavixHomePage", "TavixSoftwarePage", "OculenPage", "OnLineDocumentation",
                                     "GetMorePlugins"};
constexpr const char* kWebPagesSection = "WebPages";

// Null when there is no image window; otherwise whatever its GetGraphic returns.
TBitmap* Current(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    return v ? v->GetGraphic() : nullptr;
}

} // namespace

const std::vector<TCommandEntry>& CommandTable()
{
    return kTable;
}

// With f the horizontal and h the vertical extent, the cosine formula reduces to f/g, so a is the
// line's angle to the horizontal in degrees. Example: (0,0) to (10,10) gives f=10, h=10, g≈14.14,
// c≈0.707 and a=45, negated to -45; (0,10) to (10,0) keeps +45.
bool StraightenAngle(int x1, int y1, int x2, int y2, double* angle)
{
    const double f = std::abs(double(x1) - x2);
    const double h = std::abs(double(y1) - y2);
    const double g = std::sqrt(f * f + h * h);
    // A vertical line or a point: the formula divides by zero.
    if (f == 0 || g == 0)
        return false;
    double c = (g * g - h * h + f * f) / (2 * f * g);
    // Rounding can push c slightly past 1, where acos would give NaN.
    c = std::clamp(c, -1.0, 1.0);
    double a = std::acos(c) * 180.0 / M_PI;
    // Only when the end has x and y both not smaller than the start is the angle negated; every
    // other direction stays positive.
    if (x2 >= x1 && y2 >= y1)
        a = -a;
    if (angle)
        *angle = a;
    return true;
}

// The runners are std::function members so they can be replaced; the defaults go to the filter
// manager and to the dialog's own Execute.
TMainCommands::TMainCommands(TMainForm* form) : QObject(form), form_(form)
{
    FilterRunner = [](const QString& id) { FilterManager().ExecuteFilter(id); };
    FilterRunnerNoPreview = [](const QString& id) { FilterManager().ExecuteFilterNoPreview(id); };
    RunResizeDialog = [](TResizeImageForm& dialog) { return dialog.Execute(); };
    ProgramFolder = platform::ProgramFolder();
}

TMainCommands::~TMainCommands()
{
    UnregisterHotKeys();
    if (compare_)
        compare_->EndCompare();
}

// Paths are slash-separated captions such as "Modify/Histogram": the parent is resolved first by
// recursion, then its child is found or made. Every answer is cached in menus_, a null one too, so
// a path that found no menu once stays null.
QMenu* TMainCommands::MenuFor(const QString& path)
{
    auto it = menus_.find(path);
    if (it != menus_.end())
        return it->second;
    QMenu* menu = nullptr;
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash < 0) {
        // A top menu of the main form, known by its caption or found on the
        // menu bar.
        auto a = form_->FActions.find(path);
        if (a != form_->FActions.end() && a->second->menu())
            menu = a->second->menu();
        // Menu bar captions are compared with their & mnemonics removed.
        if (!menu)
            for (QAction* top : form_->menuBar()->actions())
                if (top->menu() && top->text().remove(QLatin1Char('&')) == path)
                    menu = top->menu();
    } else {
        QMenu* parent = MenuFor(path.left(slash));
        const QString title = path.mid(slash + 1);
        if (parent) {
            for (QAction* a : parent->actions())
                if (a->menu() && a->text() == title)
                    menu = a->menu();
            if (!menu) {
                // Built families go ahead of the selection, plug-in and
                // arithmetic menus.
                menu = new QMenu(title, parent);
                QAction* before = nullptr;
                // Only second-level menus (one slash) go ahead of Selection. Deeper ones, or those
                // whose parent lacks Selection, are appended, since insertMenu with a null before
                // adds at the end.
                if (path.count(QLatin1Char('/')) == 1) {
                    auto sel = form_->FActions.find(QStringLiteral("Selection"));
                    if (sel != form_->FActions.end() && parent->actions().contains(sel->second))
                        before = sel->second;
                }
                parent->insertMenu(before, menu);
                // A title already in FActions keeps its action.
                if (!form_->FActions.count(title))
                    form_->FActions[title] = menu->menuAction();
            }
        }
    }
    menus_[path] = menu;
    return menu;
}

// Walks the image window's menu bar, not the main form's, one caption per step with & removed;
// when several submenus share a caption, the last wins. The answer is the first non-separator item
// with the caption.
QAction* TMainCommands::MenuItem(const QString& path, const QString& caption) const
{
    TViewImageForm* v = form_->ViewImageForm();
    if (!v)
        return nullptr;
    auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
    QList<QAction*> items = v->menuBar()->actions();
    for (const QString& step : path.split(QLatin1Char('/'))) {
        QMenu* menu = nullptr;
        for (QAction* a : items)
            if (a->menu() && plain(a->text()) == step)
                menu = a->menu();
        if (!menu)
            return nullptr;
        items = menu->actions();
    }
    for (QAction* a : items)
        if (!a->isSeparator() && plain(a->text()) == caption)
            return a;
    return nullptr;
}

QAction* TMainCommands::ToolBarAction(const TCommandEntry& row) const
{
    const QString caption = QString::fromLatin1(row.caption);
    // Own buttons are stored under "ToolBar." plus caption. A Listed row points instead to a menu
    // command named by target, and Open is matched on the image window's Open1 text.
    if (row.kind != K::Listed) {
        auto it = form_->FActions.find(QStringLiteral("ToolBar.") + caption);
        return it != form_->FActions.end() ? it->second : nullptr;
    }
    // A button placed elsewhere runs a command of the menus.
    const QString command = QString::fromLatin1(row.target);
    TViewImageForm* v = form_->ViewImageForm();
    if (v && v->Open1 && QString(v->Open1->text()).remove(QLatin1Char('&')) == command)
        return v->Open1;
    auto it = form_->FActions.find(command);
    return it != form_->FActions.end() ? it->second : nullptr;
}

QToolButton* TMainCommands::ToolBarButton(const TCommandEntry& row) const
{
    QAction* a = ToolBarAction(row);
    if (!a)
        return nullptr;
    // widgetForAction finds buttons added as actions; a button added as a widget is found by its
    // default action.
    if (auto* b = qobject_cast<QToolButton*>(form_->mainToolBar->widgetForAction(a)))
        return b;
    // A button put on the bar as a widget of its own.
    for (QToolButton* b : form_->mainToolBar->findChildren<QToolButton*>())
        if (b->defaultAction() == a)
            return b;
    return nullptr;
}

void TMainCommands::PlaceListedRows()
{
    // Each row is either a drop-down entry or, when Listed with a shortcut and off the tool bar,
    // gets its key on the matching image-window menu item, parsed as PortableText.
    for (const TCommandEntry& row : kTable) {
        const QString caption = QString::fromLatin1(row.caption);
        // Only Existing rows fill drop-downs; other rows that name a drop-down are passed over.
        if (const char* button = commandtable::DropDownOf(row)) {
            // A button's drop-down: the commands of the menus, by caption.
            if (row.kind != K::Existing)
                continue;
            // The button is that of the tool-bar row whose caption is the drop-down's name. The
            // command is the menu item of the plain row with this caption, looked up by that row's
            // menu path.
            QToolButton* b = nullptr;
            for (const TCommandEntry& r : kTable)
                if (commandtable::IsToolBarRow(r) && std::strcmp(r.caption, button) == 0)
                    b = ToolBarButton(r);
            QAction* command = nullptr;
            for (const TCommandEntry& r : kTable)
                if (!commandtable::IsToolBarRow(r) && !commandtable::DropDownOf(r) && std::strcmp(r.caption, row.caption) == 0)
                    command = MenuItem(QString::fromLatin1(r.menu), caption);
            if (!b || !command)
                continue;
            // The menu is made at the first command for this button; MenuButtonPopup keeps the
            // button's own click and opens the list from its arrow.
            if (!b->menu()) {
                b->setMenu(new QMenu(b));
                b->setPopupMode(QToolButton::MenuButtonPopup);
            }
            b->menu()->addAction(command);
            continue;
        }
        // The keys of commands made elsewhere come from the table too.
        if (row.kind == K::Listed && row.shortcut && !commandtable::IsToolBarRow(row))
            if (QAction* a = MenuItem(QString::fromLatin1(row.menu), caption))
                a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut), QKeySequence::PortableText));
    }
}

void TMainCommands::RunFilter(const QString& identifier)
{
    // A filter whose library is missing says so instead of doing nothing.
    if (!FilterManager().FindFilter(identifier)) {
        HostServices().ShowPopupMessage(2, QStringLiteral("The filter \"%1\" is not installed.").arg(identifier));
        return;
    }
    if (FilterRunner)
        FilterRunner(identifier);
}

// A key with no handler, or an empty one, shows a popup instead of doing nothing.
void TMainCommands::RunHandler(const QString& key)
{
    auto it = Handlers.find(key);
    if (it != Handlers.end() && it->second)
        it->second();
    else
        HostServices().ShowPopupMessage(2, QStringLiteral("This command is not available yet."));
}

void TMainCommands::BuildRow(const TCommandEntry& row)
{
    if (row.kind == K::Listed)
        return; // made by another part of the program
    const QString caption = QString::fromLatin1(row.caption);
    const QString menuPath = QString::fromLatin1(row.menu);
    const bool toolBar = menuPath == QLatin1String("ToolBar");
    auto& actions = form_->FActions;
    QAction* a = nullptr;

    if (toolBar) {
        // Tool buttons are actions of their own with the button's caption;
        // those of an existing menu item follow it.
        a = new QAction(caption, form_);
        if (row.kind == K::Feature)
            a->setEnabled(false);
        // An Existing button triggers the named action and mirrors its enabled state, tips and
        // check state through changed, starting with one copy now; with no such action it stays
        // disabled.
        if (row.kind == K::Existing) {
            auto target = actions.find(QString::fromLatin1(row.target));
            QAction* item = target != actions.end() ? target->second : nullptr;
            if (item) {
                connect(a, &QAction::triggered, item, [item] { item->trigger(); });
                auto follow = [a, item] {
                    a->setEnabled(item->isEnabled());
                    a->setToolTip(item->toolTip());
                    a->setStatusTip(item->statusTip());
                    a->setCheckable(item->isCheckable());
                    a->setChecked(item->isChecked());
                };
                connect(item, &QAction::changed, a, follow);
                follow();
            } else {
                a->setEnabled(false);
            }
        }
        form_->mainToolBar->addAction(a);
        // The plain caption goes to the button only if no action holds it yet; the "ToolBar." key
        // always names this button.
        if (!actions.count(caption))
            actions[caption] = a;
        actions[QStringLiteral("ToolBar.") + caption] = a;
    } else if (row.kind == K::Existing) {
        return; // placed by its own feature, or into a drop-down below
    } else {
        auto found = actions.find(caption);
        // An action with a submenu under this caption is a menu, not a command, so a new action is
        // made instead.
        if (found != actions.end() && !found->second->menu()) {
            a = found->second; // made by the menus already: bind it here
        } else {
            // ToolBarPopup rows get no menu here; Install puts them on the tool bar's pop-up.
            QMenu* menu = menuPath == QLatin1String("ToolBarPopup") ? nullptr : MenuFor(menuPath);
            a = new QAction(caption, form_);
            if (menu)
                menu->addAction(a);
            actions[caption] = a;
            if (row.kind == K::Feature)
                a->setEnabled(false);
            // The image window's own top menus show the same action (the
            // Modify family is one menu object in both places).
            if (TViewImageForm* v = form_->ViewImageForm()) {
                const std::pair<const char*, QMenu*> tops[] = {
                    {"File", v->FileMenu}, {"View", v->ViewMenu}, {"Options", v->OptionsMenu}, {"Help", v->HelpMenu}};
                for (const auto& [top, own] : tops)
                    if (menuPath == QLatin1String(top) && own && own != menu)
                        own->addAction(a);
                // Added to the image window as well, so its shortcut works while that window has
                // the focus.
                v->addAction(a);
            }
        }
    }
    // Hidden rows keep their action and shortcut but show no menu entry.
    if (row.hidden)
        a->setVisible(false);
    if (row.shortcut) {
        a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut), QKeySequence::PortableText));
        if (form_->ViewImageForm())
            form_->ViewImageForm()->addAction(a); // shortcuts while the main form hides
    }
    a->setData(QString::fromLatin1(row.handler));

    switch (row.kind) {
    // Filter and Handler rows are enabled whatever happened above; Feature rows stay disabled with
    // no connection.
    case K::Filter:
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this, id = QString::fromLatin1(row.target)] { RunFilter(id); });
        break;
    case K::Handler:
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this, key = QString::fromLatin1(row.target)] { RunHandler(key); });
        break;
    case K::Existing:
    case K::Feature:
    case K::Listed:
        break;
    }
}

void TMainCommands::Install()
{
    BindHandlers();
    // The tool bar keeps Open, Prev, Play and Next; the zoom items it held
    // are the rows' own buttons now.
    if (TViewImageForm* v = form_->ViewImageForm())
        for (QAction* a : {v->Less1, v->More1, v->Zoom111, v->FitZoomToSCREEN1, v->FitImageToWindow1})
            form_->mainToolBar->removeAction(a);
    form_->mainToolBar->addSeparator();
    for (const TCommandEntry& row : kTable)
        BuildRow(row);

    // Runs after every BuildRow because drop-downs and listed keys need the built buttons and menu
    // items.
    PlaceListedRows();

    // "Show Captions" on the tool bar's pop-up menu, which holds it alone
    // (it is no button of the bar).
    QAction* captions = form_->FActions[QStringLiteral("Show Captions")];
    // The table must hold a "Show Captions" row; its action is made checkable here and set from
    // the config.
    captions->setCheckable(true);
    captions->setChecked(form_->FConfig.ShowMainCaptions);
    toolBarPopup_ = new QMenu(form_->mainToolBar);
    toolBarPopup_->setObjectName(QStringLiteral("ToolBarPopup"));
    // The pop-up holds every row whose menu is the pop-up's name, in table order.
    for (const TCommandEntry& row : kTable)
        if (std::strcmp(row.menu, commandtable::kToolBarPopup) == 0)
            toolBarPopup_->addAction(form_->FActions[QString::fromLatin1(row.caption)]);
    form_->mainToolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_->mainToolBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { toolBarPopup_->popup(form_->mainToolBar->mapToGlobal(at)); });
    form_->mainToolBar->setToolButtonStyle(form_->FConfig.ShowMainCaptions ? Qt::ToolButtonTextBesideIcon
                                                                            : Qt::ToolButtonIconOnly);
    // Without captions the buttons still need something to show.
    const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
        {"ToolBar.Rotate Left", QStyle::SP_ArrowBack},      {"ToolBar.Rotate Right", QStyle::SP_ArrowForward},
        {"ToolBar.Zoom 1:1", QStyle::SP_TitleBarNormalButton}, {"ToolBar.Fit Image", QStyle::SP_TitleBarMaxButton},
        {"ToolBar.Stretch", QStyle::SP_DesktopIcon},        {"ToolBar.Full Screen", QStyle::SP_ComputerIcon},
        {"ToolBar.Panoramic", QStyle::SP_DriveNetIcon},     {"ToolBar.Play List", QStyle::SP_FileDialogListView},
        {"ToolBar.Thumbs", QStyle::SP_FileDialogContentsView}, {"ToolBar.Info", QStyle::SP_MessageBoxInformation},
        {"ToolBar.Folders", QStyle::SP_DirIcon},            {"ToolBar.Speed", QStyle::SP_MediaSeekForward},
        {"ToolBar.Pre-Proc", QStyle::SP_BrowserReload},     {"Prev", QStyle::SP_MediaSkipBackward},
        {"Play / Stop", QStyle::SP_MediaPlay},              {"Next", QStyle::SP_MediaSkipForward},
    };
    // An icon is set only where the action has none, and keys absent from FActions are skipped.
    for (const auto& [key, pixmap] : icons) {
        auto it = form_->FActions.find(QString::fromLatin1(key));
        if (it != form_->FActions.end() && it->second->icon().isNull())
            it->second->setIcon(form_->style()->standardIcon(pixmap));
    }

    // compare_ is made after BindHandlers; the compare handler reads it only when clicked.
    compare_ = std::make_unique<TCompareMode>(form_);
    compare_->Install();
    keys_ = new TMainKeyFilter(form_, this);
    // Installed on the whole application, so the filter sees key events of every window.
    qApp->installEventFilter(keys_);
    if (form_->FConfig.TrayControls)
        ShowTrayControls();
    if (form_->FConfig.Hotkeys)
        RegisterHotKeys();
}

void TMainCommands::BindHandlers()
{
    TMainForm* f = form_;
    Handlers[QStringLiteral("compare")] = [this] { compare_->CompareImage1Click(); };
    Handlers[QStringLiteral("resize")] = [this] { Resize1Click(); };
    Handlers[QStringLiteral("canvas")] = [this] { Canvassize1Click(); };
    Handlers[QStringLiteral("straighten")] = [this] { Straighten1Click(); };
    // Needs a rectangle with an area; after the crop, the selection is cleared.
    Handlers[QStringLiteral("crop")] = [f] {
        TViewImageForm* v = f->ViewImageForm();
        if (!v)
            return;
        // Only a rectangle with an area; the selection goes afterwards.
        if (!v->RectangleSelector.HasArea()) {
            HostServices().ShowPopupMessage(2, QStringLiteral("Please select a rectangle first."));
            return;
        }
        f->FilterPath()->ExecuteFilterFunction(CropToSelectionProc, nullptr);
        // SelectNone1Click is a callback that may be empty.
        if (v->SelectNone1Click)
            v->SelectNone1Click();
    };
    // Channel numbers 0, 1 and 2 go to ExtractChannelProc for the red, green and blue keys.
    for (const auto& [key, channel] : {std::pair{"extract.red", 0}, {"extract.green", 1}, {"extract.blue", 2}})
        Handlers[QString::fromLatin1(key)] = [f, ch = channel] {
            f->FilterPath()->RunFilterFunctionWithValue(ExtractChannelProc, ch);
        };
    // The image window's own items, so their checks follow.
    Handlers[QStringLiteral("zoom11")] = [f] { f->ViewImageForm()->Zoom111->trigger(); };
    Handlers[QStringLiteral("fit")] = [f] { f->ViewImageForm()->FitZoomToSCREEN1->trigger(); };
    Handlers[QStringLiteral("stretch")] = [f] { f->ViewImageForm()->FitImageToWindow1->trigger(); };
    Handlers[QStringLiteral("speed")] = [this] { SpeedClick(); };
    Handlers[QStringLiteral("help")] = [this] { Help2Click(); };
    // The key is "web." followed by the page name, and the address is read from the settings at
    // click time.
    for (const char* page : kWebPages)
        Handlers[QStringLiteral("web.") + QLatin1String(page)] = [page] {
            OpenWebPage(WebPageAddress(QString::fromLatin1(page)));
        };
    // Toggles the config flag, the menu check and the button style together so they cannot drift
    // apart.
    Handlers[QStringLiteral("captions")] = [f] {
        f->FConfig.ShowMainCaptions = !f->FConfig.ShowMainCaptions;
        f->FActions[QStringLiteral("Show Captions")]->setChecked(f->FConfig.ShowMainCaptions);
        f->mainToolBar->setToolButtonStyle(f->FConfig.ShowMainCaptions ? Qt::ToolButtonTextBesideIcon
                                                                       : Qt::ToolButtonIconOnly);
    };
    Handlers[QStringLiteral("multipage")] = [f] {
        TListForm* list = f->FOpening ? f->FOpening->List() : nullptr;
        if (!list || !f->ViewImageForm())
            return;
        TPlayListModel& m = list->Model();
        if (m.Count() == 0) {
            HostServices().ShowPopupMessage(
                0, QStringLiteral("Multi-Page image uses files selected in Play List!\rPlease, open some files and try again."));
            return;
        }
        // One or no selected entry counts as none: every entry is selected and used, with a
        // notice.
        if (m.SelectedRows().size() <= 1) {
            HostServices().ShowPopupMessage(
                2, QStringLiteral("Multi-Page image uses files selected in Play List!\rAll files were selected now."));
            m.SelectAll();
        }
        QStringList files;
        for (int row : m.SelectedRows())
            files << m.GetFile(row);
        f->ViewImageForm()->SaveMultiPage(files);
    };
}

void TMainCommands::Resize1Click()
{
    TBitmap* g = Current(form_);
    if (!g || g->Empty())
        return;
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_RESIZE"));
    if (!h || !h->params || h->params->count < 2) {
        HostServices().ShowPopupMessage(2, QStringLiteral("The filter \"QEL_IMAGE_RESIZE\" is not installed."));
        return;
    }
    // The first two parameters get the image's width and height so the dialog opens with its size;
    // the header's list is written directly.
    h->params->entries[0].value.i = g->Width();
    h->params->entries[1].value.i = g->Height();
    // A zeroed record with its size set carries the list into the dialog.
    FilterRecord record{};
    record.size = sizeof(FilterRecord);
    record.params = h->params;
    TResizeImageForm dialog(form_->ViewImageForm());
    dialog.BitsPerPixel = PixelFormatBits(g->PixelFormat());
    dialog.SetParameters(&record);
    const bool ok = RunResizeDialog && RunResizeDialog(dialog);
    if (ok)
        dialog.WriteParameters();
    // Parameters are written back only when the dialog was accepted, and the dialog is detached
    // from record before this local goes out of scope.
    dialog.SetParameters(nullptr);
    if (ok)
        RunFilter(QStringLiteral("QEL_IMAGE_RESIZE"));
}

void TMainCommands::Canvassize1Click()
{
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_CANVAS_RESIZE"));
    if (!h) {
        RunFilter(QStringLiteral("QEL_IMAGE_CANVAS_RESIZE")); // says it is missing
        return;
    }
    TBitmap* g = Current(form_);
    // Prefilled only with an image and at least two parameters; otherwise the filter runs with its
    // stored values.
    if (g && !g->Empty() && h->params && h->params->count >= 2) {
        h->params->entries[0].value.i = g->Width();
        h->params->entries[1].value.i = g->Height();
    }
    RunFilter(QStringLiteral("QEL_IMAGE_CANVAS_RESIZE"));
}

void TMainCommands::Straighten1Click()
{
    TViewImageForm* v = form_->ViewImageForm();
    if (!v)
        return;
    const QString hint = QStringLiteral("\"Straighten\" uses Line Selection to find the angle.\r"
                                        "Please select straightening line and run \"Straighten\" again.");
    // When tool 3 is not current or no meter line is shown, the hint appears and tool 3 is
    // selected; the user then runs the command again.
    if (v->FCurrentTool != 3 || !v->LineLengthMeeter.Shown()) {
        HostServices().ShowPopupMessage(2, hint);
        v->SelectTool(3);
        return;
    }
    const auto& m = v->LineLengthMeeter;
    double angle = 0;
    if (!StraightenAngle(m.StartPoint.X, m.StartPoint.Y, m.EndPoint.X, m.EndPoint.Y, &angle)) {
        HostServices().ShowPopupMessage(2, QStringLiteral("The line is vertical or has no length: nothing to straighten."));
        return;
    }
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_ROTATE"));
    if (!h) {
        RunFilter(QStringLiteral("QEL_IMAGE_ROTATE"));
        return;
    }
    // The angle goes into the first parameter as a float; with no parameter the filter runs with
    // its own value.
    if (h->params && h->params->count > 0)
        h->params->entries[0].value.f = float(angle);
    // Without the preview dialog: the angle is already chosen.
    if (FilterRunnerNoPreview)
        FilterRunnerNoPreview(QStringLiteral("QEL_IMAGE_ROTATE"));
}

void TMainCommands::SpeedClick()
{
    // The slider pop-up under the pointer sets the image time at once.
    if (!slider_) {
        // Made once and kept, owned by the image window; later calls only reset its range and
        // position.
        auto* s = new TSliderForm(form_->ViewImageForm());
        s->setWindowFlags(Qt::Popup);
        s->OnChange = [this, s](QObject*) {
            if (form_->FOpening)
                form_->FOpening->SetSlideInterval(s->GetValue());
        };
        slider_ = s;
    }
    auto* s = static_cast<TSliderForm*>(slider_);
    // The current timer interval is the start value; without the opening part 3000 is used.
    const int now = form_->FOpening ? form_->FOpening->ImageTimer.interval() : 3000;
    s->SetRange(TSliderForm::kMinValue, TSliderForm::kTrackMax, now);
    s->move(QCursor::pos());
    s->show();
}

void TMainCommands::Help2Click()
{
    // The help page is looked up under ProgramFolder and opened by the desktop's handler for local
    // files.
    const QString file = QDir(ProgramFolder).filePath(QStringLiteral("help/help.html"));
    if (!QFileInfo::exists(file)) {
        HostServices().ShowPopupMessage(2, QStringLiteral("The help file was not found: ") + file);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        HostServices().ReportWarning(0, QStringLiteral("No browser could open ") + file);
}

// --- the maker's web pages ------------------------------------------------------

QString TMainCommands::WebPageAddress(const QString& page)
{
    // The value is read under the program's registry key, the main section and "WebPages", joined
    // with backslashes; the page name is the value name and the About form's address the default.
    const std::string key = std::string(registry::kTavixKey) + "\\" + kMainSection + "\\" + kWebPagesSection;
    return QString::fromStdString(
        registry::ReadString(key, page.toStdString(), TAboutForm::WebPageAddress().toStdString()));
}

bool TMainCommands::OpenWebPage(const QString& address)
{
    // Only web addresses: a settings value could name a file or a program.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The address must parse strictly, have a host and use http or https, so a bare path or
    // another scheme is refused with a popup.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        HostServices().ShowPopupMessage(2, QStringLiteral("Only http and https addresses are opened in the browser: ") +
                                               address);
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        HostServices().ReportWarning(0, QStringLiteral("No browser could open ") + url.toString());
        return false;
    }
    return true;
}

// --- folder operations of the multi-folder manager -------------------------------

void TMainCommands::FolderCommand(QObject*, int operation, const QString& folderIn)
{
    // Trailing slashes are cut, but a lone "/" stays, so target is the folder, "/" and the current
    // file's name.
    QString folder = folderIn;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    TViewImageForm* v = form_->ViewImageForm();
    TListForm* list = form_->FOpening ? form_->FOpening->List() : nullptr;
    if (!v || !list)
        return;
    // Operation 5 skips the folder test; it deletes and never uses folder.
    if (operation != 5 && !QFileInfo(folder).isDir()) {
        HostServices().ReportWarning(0, QStringLiteral("Folder doesn't exist: ") + folder);
        return;
    }
    TPlayListModel& m = list->Model();
    // The current image's file, when it is one (a pasted picture is not).
    const QString current = v->FNoFile || !QFileInfo(v->FFileName).isFile() ? QString() : v->FFileName;
    const QString name = QFileInfo(v->FFileName).fileName();
    const QString target = folder + QLatin1Char('/') + name;
    // The thumbnail browser's selection when its tiles have the focus, else
    // the play list's when two or more entries are selected, else the
    // current file.
    TThumbnailForm* thumbs = form_->findChild<TThumbnailForm*>(QString(), Qt::FindDirectChildrenOnly);
    const bool tiles = thumbs && thumbs->View() && thumbs->View()->isVisible() && thumbs->View()->hasFocus();
    const bool listSelection = m.SelectedRows().size() >= 2;
    // The browser asks for its folder; here the folder is chosen already.
    auto intoBrowser = [thumbs, &folder](void (TThumbnailForm::*run)()) {
        auto ask = thumbs->ChooseFolder;
        thumbs->ChooseFolder = [&folder](const QString&, const QString&) { return folder; };
        (thumbs->*run)();
        thumbs->ChooseFolder = ask;
    };
    switch (operation) {
    // 2 loads the folder into the list, 3 sets it and runs Open1Click, and 4 makes it the save
    // folder and runs SaveAs1Click with the current name.
    case 2:
        v->FLastFolder = folder;
        v->FOpenPath = folder;
        m.SetListFolder(folder);
        list->OpenDirectory(folder);
        return;
    case 3:
        v->FLastFolder = folder;
        v->FOpenPath = folder;
        m.SetListFolder(folder);
        if (form_->FOpening)
            form_->FOpening->Open1Click();
        return;
    case 4:
        v->FLastFolder = folder;
        v->FSavePath = folder;
        if (!name.isEmpty())
            v->SetFileCaption(target);
        v->SaveAs1Click();
        return;
    // 0 and 6 copy, 1 and 7 move: the thumbnails' selection when the tiles have focus, else the
    // list's, else the current file.
    case 0: case 6:
        if (tiles)
            intoBrowser(&TThumbnailForm::CopySelectedTo);
        else if (listSelection)
            m.CopySelectedTo(folder);
        else if (!current.isEmpty())
            HostServices().CopyFileLogged(current, target);
        return;
    case 1: case 7:
        if (tiles) {
            intoBrowser(&TThumbnailForm::MoveSelectedTo);
        } else if (listSelection) {
            m.MoveSelectedTo(folder);
        } else if (!current.isEmpty() && HostServices().MoveFileLogged(current, target)) {
            // The list's entry and the window follow the file.
            const int row = m.IndexOfFile(current);
            if (row >= 0)
                m.RenameEntry(row, QFileInfo(target).fileName(), target);
            v->SetFileCaption(target);
        }
        return;
    // 5 deletes the same choice of files; for the single current file its list entry is removed
    // too.
    case 5:
        if (tiles) {
            thumbs->DeleteSelected();
        } else if (listSelection) {
            list->DeleteSelectedFiles();
        } else if (!current.isEmpty() && HostServices().DeleteFileLogged(current)) {
            const int row = m.IndexOfFile(current);
            if (row >= 0)
                m.RemoveRow(row);
        }
        return;
    default:
        return;
    }
}

// --- tray --------------------------------------------------------------------------

void TMainCommands::ShowTrayControls()
{
    if (tray_)
        return;
    // The pop-up is made once and outlives the tray icon, so showing the icon again reuses it.
    if (!trayPopup_) {
        trayPopup_ = new QMenu(form_->ViewImageForm());
        trayPopup_->setObjectName(QStringLiteral("trayPopup"));
        auto item = [this](const char* caption, std::function<void()> run, QStyle::StandardPixmap icon) {
            QAction* a = trayPopup_->addAction(form_->style()->standardIcon(icon), QString::fromLatin1(caption));
            connect(a, &QAction::triggered, this, run);
        };
        TMainForm* f = form_;
        // Actions are looked up at click time and run only when enabled.
        auto trigger = [f](const char* caption) {
            return [f, caption] {
                auto it = f->FActions.find(QString::fromLatin1(caption));
                if (it != f->FActions.end() && it->second->isEnabled())
                    it->second->trigger();
            };
        };
        item("Open..", [f] { if (f->FOpening) f->FOpening->Open1Click(); }, QStyle::SP_DialogOpenButton);
        item("Open Directory...", trigger("Open Directory..."), QStyle::SP_DirOpenIcon);
        trayPopup_->addSeparator();
        item("Save As...", [f] { if (f->ViewImageForm()) f->ViewImageForm()->SaveAs1Click(); }, QStyle::SP_DialogSaveButton);
        trayPopup_->addSeparator();
        item("Prev", trigger("Prev"), QStyle::SP_MediaSkipBackward);
        item("Play / Stop", trigger("Play / Stop"), QStyle::SP_MediaPlay);
        item("Next", trigger("Next"), QStyle::SP_MediaSkipForward);
        trayPopup_->addSeparator();
        item("Close Tray Controls", [this] { CloseTrayControls1Click(); }, QStyle::SP_DialogCloseButton);
        // Named so TranslateTrayMenu can recognise it as the last item.
        trayPopup_->actions().last()->setObjectName(QStringLiteral("CloseTrayControls1"));
    }
    tray_ = new QSystemTrayIcon(form_->style()->standardIcon(QStyle::SP_DesktopIcon), this);
    tray_->setToolTip(form_->windowTitle());
    tray_->setContextMenu(trayPopup_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger && trayPopup_)
            trayPopup_->popup(QCursor::pos());
    });
    tray_->show();
    TranslateTrayMenu();
}

void TMainCommands::TranslateTrayMenu()
{
    if (!trayPopup_)
        return;
    // The tray items take the menus' current captions.
    const char* captions[] = {"Open...", "Open Directory...", nullptr, "Save As...", nullptr, "Prev", "Play / Stop", "Next"};
    // Items are matched to captions by position: one entry per pop-up item in creation order,
    // nullptr for separators, so both lists must stay aligned.
    const QList<QAction*> items = trayPopup_->actions();
    TViewImageForm* v = form_->ViewImageForm();
    for (int i = 0; i < int(std::size(captions)) && i < items.size(); ++i) {
        if (!captions[i])
            continue;
        QString text;
        const QString c = QString::fromLatin1(captions[i]);
        if (c == QLatin1String("Open...") && v)
            text = v->Open1->text();
        else if (c == QLatin1String("Save As...") && v)
            text = v->SaveAs1->text();
        else if (form_->FActions.count(c))
            text = form_->FActions[c]->text();
        if (!text.isEmpty())
            items[i]->setText(text);
    }
    if (!items.isEmpty() && items.last()->objectName() == QLatin1String("CloseTrayControls1"))
        items.last()->setText(TrayCloseCaption);
}

void TMainCommands::HideTrayControls()
{
    // Only the icon is deleted; the pop-up stays for the next ShowTrayControls.
    delete tray_;
    tray_ = nullptr;
}

void TMainCommands::CloseTrayControls1Click()
{
    form_->FConfig.TrayControls = false;
    HideTrayControls();
}

// --- hot keys ----------------------------------------------------------------------

void TMainCommands::RegisterHotKeys()
{
    if (!hotKeys_)
        hotKeys_ = std::make_unique<TGlobalHotKeys>();
    TMainForm* f = form_;
    auto run = [f](const char* caption) {
        return [f, caption] {
            auto it = f->FActions.find(QString::fromLatin1(caption));
            // Hot keys do nothing while the form is busy or the action is disabled.
            if (it != f->FActions.end() && it->second->isEnabled() && !f->FConfig.Busy)
                it->second->trigger();
        };
    };
    // Each key code comes from the config, and each entry runs the matching main action by
    // caption.
    hotKeys_->Register({{QStringLiteral("QEL5_PREV"), f->FConfig.vkPrev, run("Prev")},
                        {QStringLiteral("QEL5_PLAY"), f->FConfig.vkPlay, run("Play / Stop")},
                        {QStringLiteral("QEL5_NEXT"), f->FConfig.vkNext, run("Next")}});
}

void TMainCommands::UnregisterHotKeys()
{
    if (hotKeys_)
        hotKeys_->Unregister();
}

TMainCommands* InstallMainCommands(TMainForm* form)
{
    // The form is the QObject parent, so it owns and deletes the commands.
    auto* c = new TMainCommands(form);
    c->Install();
    return c;
}
