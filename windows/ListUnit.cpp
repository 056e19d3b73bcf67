/*
 * Builds the file-list window: a top strip with label and tool buttons carrying the Open, Clear
 * and View menus, plus a stack holding a tree view and an icon list. Both views share one model
 * and one selection model, so switching style keeps rows and selection. The model's events (open
 * item, end of list, status, caption, scroll, focus) come back through lambdas and leave as the
 * form's own callbacks with the form as sender. Dialogs live in replaceable function members that
 * the menu commands call. One list loader reads every list, nested ones included. Settings go to
 * the registry under the placement key, and one event filter handles keys and drag-and-drop for
 * both views.
 */
#include "ListUnit.h"

#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "Registry.h"
#include "HttpGetURL.h"
#include "ProgramEnd.h"
#include "QELConfig.h"

#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char* const kUrlCaption = "Enter Internet Location URL";
const char* const kUrlPrompt = "Internet location, for example http://www.example.com/pictures/photo.jpg";
// Default column widths, one per model column, kept until LoadPlacement reads saved ones.
const int kDesignWidths[TPlayListModel::ColumnCount] = {200, 100, 80, 70, 150};
// The first five entries sort by columns 0 to 4, and the last two select sort types 1 and 2; see
// the trigger lambda in BuildControls and UpdateSortChecks.
const char* const kSortCaptions[] = {"File Name", "File Path", "File Type", "File Size", "File Date/Time",
                                     "Numbers in file name (ignore text)", "Smart Sort (by text and numbers)"};

std::string Std(const QString& s)
{
    return s.toStdString();
}

// Only local-file URLs are kept, so remote URLs in a drag are ignored; a null mime object gives an
// empty list.
QStringList LocalFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime)
        return files;
    for (const QUrl& u : mime->urls()) {
        if (u.isLocalFile())
            files << u.toLocalFile();
    }
    return files;
}

} // namespace

TListForm::TListForm(QWidget* owner, TQELConfig* config, TPlayListFileFacts facts)
    : TQelMainWindowForm(owner, QStringLiteral("ListForm")),
      model_(std::make_unique<TPlayListModel>(config, std::move(facts)))
{
    FConfig = config;
    setWindowTitle(QStringLiteral("File List"));
    BuildControls();
    TPlayListModel& m = *model_;
    m.OnOpenItem = [this](const QString& path) {
        if (OnOpenItem)
            OnOpenItem(this, path);
    };
    m.OnEndOfList = [this] { DoEndOfList(); };
    m.OnChanged = [this] { DoChanged(); };
    m.OnStatus = [this](const QString& t) { DoStatus(t); };
    m.OnCaption = [this](const QString& c) { setWindowTitle(c.isEmpty() ? QStringLiteral("File List") : c); };
    // Both views get the same column-0 index, so either one shows the row after a style switch.
    m.OnScrollTo = [this](int row) {
        if (!ListView->isVisible())
            return;
        const QModelIndex idx = model_->index(row, 0);
        ListView->scrollTo(idx);
        IconView->scrollTo(idx);
    };
    m.OnFocusList = [this] { FocusList(); };
    // A ".qls" that reaches the list (a drop, an argument, an entry of
    // another list) is read as a list; the one loader keeps nested lists
    // from reading themselves again.
    listLoader_ = std::make_unique<playlistfiles::TListLoader>(m, &SettingsLink);
    // Lists the model asks for go through LoadList, so a list named inside another reaches the
    // running loader instead of starting a second read.
    m.OnLoadList = [this](const QString& file) { LoadList(file); };
    // A long list shows how far it is and keeps the window alive; Esc, or
    // the program ending, stops it.
    listLoader_->OnProgress = [this](int64_t done, int64_t total) {
        // The percentage comes from integer arithmetic: 250 done of 1000 shows 25%. A total of 0
        // shows 0% instead of dividing by zero.
        DoStatus(QStringLiteral("Loading list : %1%").arg(total > 0 ? done * 100 / total : 0));
        // Pumping events here keeps the window painting and lets an Esc press reach StopLoading
        // during the read.
        QCoreApplication::processEvents();
        // Returning false ends the load once the model is no longer loading, as after Esc or
        // FormClose, or once the program is ending.
        return model_->Loading() && !programend::Ending();
    };
    // Said in the status line and in a message of its own, which stays when
    // the first picture's status replaces the warning.
    listLoader_->OnWarning = [](const QString& text) {
        HostServices().ReportWarning(0, text);
        HostServices().ShowPopupMessage(0, text);
    };
    // Qt's override cursors stack, so every busy=true must be matched by one busy=false, or the
    // wait cursor stays.
    m.OnBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    setAcceptDrops(true);
    // Answers false when the dialog is cancelled, and fills files only when it is accepted.
    ChooseFiles = [this](QStringList& files) {
        QFileDialog dialog(this, QStringLiteral("Open"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        // Every readable format, then each format; the RAW entry forces the
        // RAW codec for the file chosen.
        dialog.setNameFilter(OpenFilter.isEmpty() ? FormatManager().GetOpenFilter() : OpenFilter);

        if (!model_->ListFolder().isEmpty())
            dialog.setDirectory(model_->ListFolder());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // The chosen filter's 1-based position goes to the format manager: the third filter gives
        // 3, and a filter not found gives -1 + 1 = 0.
        FormatManager().ForceRawForOpenFilter(int(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1);
        files = dialog.selectedFiles();
        return true;
    };
    ChooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"), start);
    };
    ChooseListToOpen = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Open List"), QStringLiteral("."),
                                            QStringLiteral("TAVIX List (*.QLS *.qls)"));
    };
    ChooseListToSave = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save List"), QStringLiteral("."),
                                            QStringLiteral("TAVIX List (*.QLS *.qls);;TAVIX XML List (*.QXS *.qxs)"));
    };
    // Returns whether OK was pressed; the text may still be empty.
    AskURL = [this](QString& location) {
        bool ok = false;
        location = QInputDialog::getText(this, QString::fromLatin1(kUrlCaption), QString::fromLatin1(kUrlPrompt),
                                         QLineEdit::Normal, QString(), &ok);
        return ok;
    };
}

TListForm::~TListForm()
{
    // The own values join the placement while this object is still whole.
    FormDestroy();
}

// Runs from the constructor before the model callbacks are set, so ListView, IconView and the
// menus already exist when those callbacks fire.
void TListForm::BuildControls()
{
    auto* layout = new QVBoxLayout(ContentPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The strip at the top: the label and the list's own tool buttons.
    auto* top = qobject_cast<QHBoxLayout*>(TopPanel->layout());
    topLabel = new QLabel(QStringLiteral("[Play List]"), TopPanel);
    topLabel->setObjectName(QStringLiteral("topLabel"));
    auto* tools = new QToolBar(TopPanel);
    tools->setIconSize(QSize(16, 16));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // Items are named as the language file knows them.
    auto act = [this](QMenu* menu, const char* caption, auto fn, const QKeySequence& key = {}, const char* name = nullptr) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        if (name)
            a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, fn);
        return a;
    };

    OpenPopupMenu = new QMenu(QStringLiteral("Open..."), this);
    OpenPopupMenu->setObjectName(QStringLiteral("Open1"));
    act(OpenPopupMenu, "Add Files...", [this] { AddFiles1Click(); }, QKeySequence(Qt::CTRL | Qt::Key_O), "AddFiles1");
    act(OpenPopupMenu, "Open Files...", [this] { OpenFiles1Click(); }, {}, "OpenFiles1");
    OpenPopupMenu->addSeparator();
    act(OpenPopupMenu, "Open Directory...", [this] { OpenDirectory1Click(); }, {}, "OpenDirectory1");
    act(OpenPopupMenu, "Open Directory Recursively...", [this] { OpenDirectoryRecursively1Click(); }, {}, "OpenDirectoryRecursively1");
    act(OpenPopupMenu, "Add Directory...", [this] { AddDirectory1Click(); }, QKeySequence(Qt::CTRL | Qt::Key_D), "AddDirectory1");
    act(OpenPopupMenu, "Add Directory Recursively...", [this] { AddDirectoryRecursively1Click(); }, {}, "AddDirectoryRecursively1");
    act(OpenPopupMenu, "Reload Directory", [this] { ReloadDirectory1Click(); }, {}, "ReloadDirectory1");
    OpenPopupMenu->addSeparator();
    act(OpenPopupMenu, "Add URL...", [this] { AddURL1Click(); }, QKeySequence(Qt::CTRL | Qt::Key_U), "AddURL1");
    OpenPopupMenu->addSeparator();
    act(OpenPopupMenu, "Open List...", [this] { OpenList1Click(); }, {}, "OpenList1");
    act(OpenPopupMenu, "Add List...", [this] { AddList1Click(); }, {}, "AddList1");
    act(OpenPopupMenu, "Save List...", [this] { SaveList1Click(); }, {}, "SaveList1");

    ClearPopupMenu = new QMenu(QStringLiteral("Clear..."), this);
    ClearPopupMenu->setObjectName(QStringLiteral("Clear1"));
    act(ClearPopupMenu, "Select All", [this] { SelectAll1Click(); }, {}, "SelectAll1");
    act(ClearPopupMenu, "Invert Selection", [this] { invertSelection1Click(); }, {}, "invertSelection1");
    act(ClearPopupMenu, "Clear Selected", [this] { ClearFile1Click(); }, {}, "ClearFile1");
    act(ClearPopupMenu, "Clear All", [this] { ClearAll1Click(); }, {}, "ClearAll1");
    ClearPopupMenu->addSeparator();
    act(ClearPopupMenu, "Copy Selected Files...", [this] { CopySelectedFilesTo1Click(); }, {}, "CopySelectedFilesTo1");
    act(ClearPopupMenu, "Move Selected Files...", [this] { MoveSelectedFiles1Click(); }, {}, "MoveSelectedFiles1");
    act(ClearPopupMenu, "Delete Selected Files From Disk", [this] { DeleteSelectedFiles(); }, {}, "DeleteSelectedFiles1");

    ViewPopupMenu = new QMenu(QStringLiteral("View..."), this);
    ViewPopupMenu->setObjectName(QStringLiteral("View1"));
    auto* styles = new QActionGroup(this);
    // Style indices 0 to 3 match SetViewStyle and CurrentView. Report (3) starts checked, matching
    // the tree view that the stack shows first.
    const char* styleNames[] = {"Icon", "Small Icon", "List", "Report"};
    const char* styleObjects[] = {"Icon1", "SmallIcon1", "List1", "Report1"};
    for (int s = 0; s < 4; ++s) {
        QAction* a = act(ViewPopupMenu, styleNames[s], [this, s] { SetViewStyle(s); }, {}, styleObjects[s]);
        a->setCheckable(true);
        a->setChecked(s == 3);
        styles->addAction(a);
    }
    ViewPopupMenu->addSeparator();
    SortMenu = ViewPopupMenu->addMenu(QStringLiteral("Sort by"));
    SortMenu->setObjectName(QStringLiteral("Sortby1"));
    const char* sortObjects[] = {"FileName1",     "FilePath1",          "FileType1",
                                 "FileSize1",     "FileDateTime1",      "Numbersinfilename1",
                                 "SmartSortbytextandnumbers1"};
    auto* sorts = new QActionGroup(this);
    // sortActions_ is indexed like kSortCaptions, and UpdateSortChecks depends on that to tick
    // entry k.
    for (int k = 0; k < 7; ++k) {
        QAction* a = SortMenu->addAction(QString::fromLatin1(kSortCaptions[k]));
        a->setObjectName(QString::fromLatin1(sortObjects[k]));
        a->setCheckable(true);
        sorts->addAction(a);
        sortActions_ << a;
        connect(a, &QAction::triggered, this, [this, k] {
            // k = 5 becomes sort type 1 and k = 6 becomes sort type 2.
            if (k < 5)
                SortByColumn(k);
            else
                SetSortType(k - 4);
        });
    }

    OpenFilesButton = new QToolButton(tools);
    OpenFilesButton->setObjectName(QStringLiteral("ToolButton1"));
    OpenFilesButton->setText(QStringLiteral("Open Files"));
    OpenFilesButton->setMenu(OpenPopupMenu);
    OpenFilesButton->setPopupMode(QToolButton::MenuButtonPopup);
    // With MenuButtonPopup, a click on the button face runs Add Files, while the arrow opens the
    // full menu.
    connect(OpenFilesButton, &QToolButton::clicked, this, [this] { AddFiles1Click(); });
    tools->addWidget(OpenFilesButton);
    auto* selectButton = new QToolButton(tools);
    selectButton->setObjectName(QStringLiteral("ToolButton2"));
    selectButton->setText(QStringLiteral("Select All"));
    selectButton->setMenu(ClearPopupMenu);
    selectButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(selectButton, &QToolButton::clicked, this, [this] { SelectAll1Click(); });
    tools->addWidget(selectButton);
    auto* viewButton = new QToolButton(tools);
    viewButton->setObjectName(QStringLiteral("ToolButton3"));
    viewButton->setText(QStringLiteral("Change View Style"));
    viewButton->setMenu(ViewPopupMenu);
    viewButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(viewButton, &QToolButton::clicked, this, [this] { ToolButton3Click(); });
    tools->addWidget(viewButton);
    if (top) {
        top->insertWidget(0, topLabel);
        top->insertWidget(1, tools);
    }

    // The list view and, for the other view styles, a list of icons on the
    // same rows and the same selection.
    views_ = new QStackedWidget(ContentPanel);
    ListView = new QTreeView(views_);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true); // fast with many thousand rows
    ListView->setAllColumnsShowFocus(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setModel(model_.get());
    // The tree view and icon list share this selection model, so selecting in one view selects in
    // the other.
    ListView->setSelectionModel(model_->Selection());
    ListView->header()->setSectionsClickable(true);
    ListView->header()->setSortIndicatorShown(true);
    ListView->header()->setStretchLastSection(false);
    for (int c = 0; c < TPlayListModel::ColumnCount; ++c)
        ListView->setColumnWidth(c, kDesignWidths[c]);
    IconView = new QListView(views_);
    IconView->setModel(model_.get());
    IconView->setSelectionModel(model_->Selection());
    IconView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IconView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    IconView->setUniformItemSizes(true);
    IconView->setMovement(QListView::Static);
    views_->addWidget(ListView);
    views_->addWidget(IconView);
    views_->setCurrentWidget(ListView);
    layout->addWidget(views_, 1);

    // Drag-and-drop events reach the viewport, and key events reach the view itself, so both are
    // filtered for each view.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ListView), static_cast<QAbstractItemView*>(IconView)}) {
        v->setDragEnabled(true);
        v->setAcceptDrops(true);
        v->setDropIndicatorShown(true);
        v->setDragDropMode(QAbstractItemView::DragDrop);
        v->setDefaultDropAction(Qt::MoveAction);
        v->viewport()->installEventFilter(this);
        v->installEventFilter(this);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        // A double-click opens whichever item the model treats as current, not necessarily the row
        // clicked.
        connect(v, &QAbstractItemView::doubleClicked, this, [this] { DoOpenItem(); });
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
            QMenu menu;
            menu.addMenu(OpenPopupMenu);
            menu.addMenu(ClearPopupMenu);
            menu.addMenu(ViewPopupMenu);
            menu.exec(v->viewport()->mapToGlobal(p));
        });
    }
    // Files dropped on the panel outside the views also reach eventFilter, with view left null.
    mainPanel->setAcceptDrops(true);
    mainPanel->installEventFilter(this);
    connect(ListView->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        model_->ColumnClicked(column);
        UpdateSortChecks();
    });
    // A change to the selection retitles the window with the first selected file and refreshes the
    // position label; an empty selection leaves both as they were.
    connect(model_->Selection(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int i = model_->FirstSelected();
        if (i < 0)
            return;
        setWindowTitle(TPlayListModel::CaptionOf(model_->GetFile(i)));
        DoChanged();
    });
    UpdateSortChecks();
}

QAbstractItemView* TListForm::CurrentView() const
{
    // Report style (3) uses the tree view, and the other three styles use the icon list.
    return viewStyle_ == 3 ? static_cast<QAbstractItemView*>(ListView) : static_cast<QAbstractItemView*>(IconView);
}

void TListForm::FocusList()
{
    // Focus moves only when the form is docked or shown and the current view is visible, so a
    // hidden form does not steal focus.
    if ((FDocked || isVisible()) && CurrentView()->isVisible())
        CurrentView()->setFocus();
}

// ---- events ----

void TListForm::DoOpenItem()
{
    model_->DoOpenItem();
}

void TListForm::DoChanged()
{
    // The position label is updated before OnChanged runs, so handlers already see the new text.
    topLabel->setText(model_->PositionLabel());
    if (OnChanged)
        OnChanged(this);
}

void TListForm::DoMoving()
{
    if (OnMoving)
        OnMoving(this);
}

void TListForm::DoMoved()
{
    if (OnMoved)
        OnMoved(this);
}

void TListForm::DoStatus(const QString& text)
{
    if (OnStatus)
        OnStatus(this, text);
}

void TListForm::DoEndOfList()
{
    if (OnEndOfList)
        OnEndOfList(this);
}

// ---- adding ----

void TListForm::AddDirectory(const QString& folder, const std::function<void(const QString&)>& firstFound)
{
    model_->AddDirectory(folder, firstFound);
}

void TListForm::OpenDirectory(const QString& folder)
{
    model_->OpenDirectory(folder);
}

void TListForm::ExpandSingleFile()
{
    // Runs only for a list of exactly one item, such as one file opened on its own.
    if (model_->Count() != 1)
        return;
    // The requested image shows first; its folder is listed afterwards.
    model_->GetFirstFile();
    DoOpenItem();
    model_->ExpandSingleFile();
}

void TListForm::AddFilesFromDialog(const QStringList& files)
{
    // Repainting is switched off during the bulk add so thousands of inserted rows do not repaint
    // one by one.
    ListView->setUpdatesEnabled(false);
    model_->AddFilesFromDialog(files);
    ListView->setUpdatesEnabled(true);
}

bool TListForm::OpenFilesWithDialog()
{
    QStringList files;
    // The list is cleared only after the dialog returns files, so Cancel or an empty choice keeps
    // the old list.
    if (!ChooseFiles(files) || files.isEmpty())
        return false;
    model_->Clear();
    AddFilesFromDialog(files);
    if (model_->Config().SortOnOpen)
        SortByText();
    return true;
}

bool TListForm::AddFilesWithDialog()
{
    QStringList files;
    if (!ChooseFiles(files) || files.isEmpty())
        return false;
    AddFilesFromDialog(files);
    if (model_->Config().SortOnAdd)
        SortByText();
    return true;
}

void TListForm::OpenURL()
{
    QString location;
    // Clearing happens only after OK, so cancelling the URL prompt leaves the list untouched.
    if (!AskURL(location))
        return;
    model_->Clear();
    model_->AddURL(location);
    model_->GetFirstFile();
    DoOpenItem();
}

void TListForm::LoadList(const QString& fileName, bool trusted)
{
    // While a list is being read, this call comes from an entry inside that list. It goes straight
    // to the loader, and the outer call alone restores the loading state.
    if (listLoader_->Loading()) {
        listLoader_->Load(fileName, trusted); // a list named by the one being read
        return;
    }
    ListView->setUpdatesEnabled(false);
    // The earlier loading flag is restored afterwards, so a folder scan that was already running
    // stays marked as loading.
    const bool scanning = model_->Loading();
    model_->SetLoading(true);
    listLoader_->Load(fileName, trusted);
    model_->SetLoading(scanning);
    ListView->setUpdatesEnabled(true);
}

bool TListForm::SaveList(const QString& fileName)
{
    // A list half read (the program ends while it loads) is not what the
    // file holds: the file stays as it is.
    if (listLoader_->Loading())
        return false;
    // Full paths are written only when the config asks for them; without a config, the list is
    // saved with short names.
    return playlistfiles::SaveList(*model_, fileName, FConfig && FConfig->ListSaveFullName, &SettingsLink);
}

void TListForm::OpenList1Click()
{
    const QString file = ChooseListToOpen ? ChooseListToOpen() : QString();
    if (file.isEmpty())
        return;
    model_->Clear();
    LoadList(file);
}

void TListForm::AddList1Click()
{
    const QString file = ChooseListToOpen ? ChooseListToOpen() : QString();
    if (!file.isEmpty())
        LoadList(file);
}

void TListForm::SaveList1Click()
{
    const QString file = ChooseListToSave ? ChooseListToSave() : QString();
    if (file.isEmpty())
        return;
    if (!SaveList(file))
        HostServices().ReportWarning(0, QStringLiteral("Error writing play list: \"%1\"")
                                            .arg(QFileInfo(playlistfiles::ListFileName(file)).fileName()));
}

void TListForm::AddURL1Click()
{
    QString location;
    if (AskURL(location))
        model_->AddURL(location);
}

// Shared by the four directory commands. The model's recursive flag is set only for this one scan
// and cleared at the end.
void TListForm::FolderCommand(bool open, bool recursive)
{
    const QString folder = ChooseFolder(model_->ListFolder());
    if (folder.isEmpty())
        return;
    TQELConfig& c = model_->Config();
    model_->SetRecursive(recursive);
    if (open) {
        model_->Clear();
        // The first image shows as soon as the scan finds it unless the
        // list is sorted first.
        bool opened = false;
        // Opening recursively, or without sort-on-open, shows the first image as soon as the scan
        // finds it. A plain open with SortOnOpen waits: the list is sorted first, and then the
        // first file opens below.
        const bool early = recursive || !c.SortOnOpen;
        // The callback holds a reference to the local flag, so the scan must call it before
        // FolderCommand returns; the flag stops the first file from opening a second time.
        model_->AddDirectory(folder, early ? std::function<void(const QString&)>([this, &opened](const QString&) {
            opened = true;
            model_->GetFirstFile();
            DoOpenItem();
        })
                                           : std::function<void(const QString&)>());
        if (c.SortOnOpen)
            SortByText();
        if (!opened) {
            model_->GetFirstFile();
            DoOpenItem();
        }
    } else {
        model_->AddDirectory(folder);
        if (c.SortOnAdd)
            SortByText();
    }
    model_->SetRecursive(false);
}

void TListForm::OpenDirectory1Click()
{
    FolderCommand(true, false);
}

void TListForm::OpenDirectoryRecursively1Click()
{
    FolderCommand(true, true);
}

void TListForm::AddDirectory1Click()
{
    FolderCommand(false, false);
}

void TListForm::AddDirectoryRecursively1Click()
{
    FolderCommand(false, true);
}

void TListForm::ClearFile1Click()
{
    model_->RemoveSelected();
}

void TListForm::MoveSelectedTo(const QString& folder)
{
    ListView->setUpdatesEnabled(false);
    model_->MoveSelectedTo(folder);
    ListView->setUpdatesEnabled(true);
}

void TListForm::DeleteSelectedFiles()
{
    ListView->setUpdatesEnabled(false);
    model_->DeleteSelectedFiles();
    ListView->setUpdatesEnabled(true);
}

void TListForm::CopySelectedFilesTo1Click()
{
    // With no items or no selection, the folder dialog is not shown at all.
    if (model_->Count() == 0 || model_->FirstSelected() < 0)
        return;
    const QString folder = ChooseFolder(model_->ListFolder());
    if (!folder.isEmpty())
        CopySelectedTo(folder);
}

void TListForm::MoveSelectedFiles1Click()
{
    if (model_->Count() == 0 || model_->FirstSelected() < 0)
        return;
    const QString folder = ChooseFolder(model_->ListFolder());
    if (!folder.isEmpty())
        MoveSelectedTo(folder);
}

// ---- sorting and view ----

void TListForm::UpdateSortChecks()
{
    const int type = model_->Config().ListSortType;
    // Type 0 ticks the entry of the sort column (0 to 4), while types 1 and 2 tick entries 5 and
    // 6. An index out of range, such as a negative column, leaves the checks as they are.
    const int k = type == 0 ? model_->SortColumn() : 4 + type;
    if (k >= 0 && k < sortActions_.size())
        sortActions_[k]->setChecked(true);
    // The header's sort arrow follows the model's column and direction even when a type sort is
    // active.
    ListView->header()->setSortIndicator(model_->SortColumn(),
                                         model_->SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TListForm::SetSortType(int type)
{
    model_->SetSortType(type);
    UpdateSortChecks();
}

void TListForm::SortByColumn(int column)
{
    model_->SortByColumn(column);
    UpdateSortChecks();
}

void TListForm::ToolButton3Click()
{
    // The styles cycle Icon, Small Icon, List, Report, and then back to Icon (3 + 1) % 4 = 0.
    SetViewStyle((viewStyle_ + 1) % 4);
}

void TListForm::SetViewStyle(int style)
{
    viewStyle_ = std::clamp(style, 0, 3);
    const QList<QAction*> items = ViewPopupMenu->actions();
    // The four style actions are the menu's first entries, added before the separator and the Sort
    // submenu, so the action at index viewStyle_ is that style's entry.
    if (viewStyle_ < items.size())
        items[viewStyle_]->setChecked(true);
    if (viewStyle_ == 3) {
        views_->setCurrentWidget(ListView);
        return;
    }
    // Icon (0) uses icon mode with 32-pixel icons. Small Icon (1) runs left to right, and List (2)
    // runs top to bottom, both with 16-pixel icons and wrapping.
    IconView->setViewMode(viewStyle_ == 0 ? QListView::IconMode : QListView::ListMode);
    IconView->setFlow(viewStyle_ == 2 ? QListView::TopToBottom : QListView::LeftToRight);
    IconView->setWrapping(true);
    IconView->setIconSize(viewStyle_ == 0 ? QSize(32, 32) : QSize(16, 16));
    views_->setCurrentWidget(IconView);
}

// ---- placement ----

void TListForm::Dock()
{
    // While docked the Open Files button is hidden; undocking shows it again once the base class
    // has finished.
    OpenFilesButton->hide();
    TQelMainWindowForm::Dock();
}

void TListForm::Undock()
{
    TQelMainWindowForm::Undock();
    OpenFilesButton->show();
}

void TListForm::LoadPlacement(const QString& section)
{
    TQelMainWindowForm::LoadPlacement(section);
    // The values are read after the base placement so PlacementKey refers to the loaded section;
    // each setting's current value serves as its default.
    const std::string key = Std(PlacementKey());
    TQELConfig& c = model_->Config();
    c.SortOnOpen = registry::ReadBool(key, "SortOnOpen", c.SortOnOpen);
    c.SortOnAdd = registry::ReadBool(key, "SortOnAdd", c.SortOnAdd);
    c.ListLoop = registry::ReadBool(key, "ListLoop", c.ListLoop);
    c.ListShuffle = registry::ReadBool(key, "ListShuffle", c.ListShuffle);
    c.AdvanceOnWheel = registry::ReadBool(key, "AdvanceOnWheel", c.AdvanceOnWheel);
    const int type = registry::ReadInteger(key, "ListSortType", c.ListSortType);
    // A stored sort type outside 0 to 2 falls back to 0, and SetSortType also updates the menu
    // checks.
    SetSortType(type >= 0 && type <= 2 ? type : 0);
    model_->SetListFolder(
        QString::fromStdString(registry::ReadString(key, "Path", Std(model_->ListFolder()))));
    for (int k = 0; k < TPlayListModel::ColumnCount; ++k) {
        const int w = registry::ReadInteger(key, "ColWidth" + std::to_string(k), ListView->columnWidth(k));
        // A stored width outside 0 to 9999 is ignored, so the column keeps its current width.
        if (w >= 0 && w < 10000)
            ListView->setColumnWidth(k, w);
    }
}

void TListForm::SavePlacement()
{
    TQelMainWindowForm::SavePlacement();
    // Writes the same keys that LoadPlacement reads, under the same placement key.
    const std::string key = Std(PlacementKey());
    const TQELConfig& c = model_->Config();
    registry::WriteString(key, "Path", Std(model_->ListFolder()));
    registry::WriteBool(key, "SortOnOpen", c.SortOnOpen);
    registry::WriteBool(key, "SortOnAdd", c.SortOnAdd);
    registry::WriteBool(key, "ListLoop", c.ListLoop);
    registry::WriteBool(key, "ListShuffle", c.ListShuffle);
    registry::WriteBool(key, "AdvanceOnWheel", c.AdvanceOnWheel);
    registry::WriteInteger(key, "ListSortType", c.ListSortType);
    for (int k = 0; k < TPlayListModel::ColumnCount; ++k)
        registry::WriteInteger(key, "ColWidth" + std::to_string(k), ListView->columnWidth(k));
}

// ---- life cycle, keys and drops ----

void TListForm::FormClose()
{
    // Stops any running scan and clears the recursive flag before the base class closes the form.
    model_->SetRecursive(false);
    model_->StopLoading();
    TQelMainWindowForm::FormClose();
}

void TListForm::FormShow()
{
    TQelMainWindowForm::FormShow();
}

void TListForm::keyPressEvent(QKeyEvent* event)
{
    // Esc stops a folder scan without closing the window.
    if (event->key() == Qt::Key_Escape && model_->Loading()) {
        model_->StopLoading();
        event->accept();
        return;
    }
    TQelMainWindowForm::keyPressEvent(event);
}

void TListForm::moveEvent(QMoveEvent* event)
{
    TQelMainWindowForm::moveEvent(event);
    DoMoved();
}

void TListForm::DropFiles(const QStringList& files)
{
    // Each file is added separately, so an exception on one file reports a warning and the rest
    // are still added.
    for (const QString& f : files) {
        try {
            model_->AddFile(f);
        } catch (...) {
            HostServices().ReportWarning(0, QStringLiteral("Error dropping files !"));
        }
    }
}

bool TListForm::eventFilter(QObject* watched, QEvent* event)
{
    // view is the item view whose widget or viewport got the event; it stays null for mainPanel.
    QAbstractItemView* view = nullptr;
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ListView), static_cast<QAbstractItemView*>(IconView)})
        if (watched == v || watched == v->viewport())
            view = v;
    switch (event->type()) {
    case QEvent::KeyRelease: {
        if (watched != ListView && watched != IconView)
            break;
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->isAutoRepeat())
            break;
        // A command runs on release only if the same key was pressed on a view, so a key pressed
        // elsewhere and released over the list does nothing. Auto-repeat presses and releases are
        // ignored.
        const bool pressedHere = pressedKey_ == k->key();
        pressedKey_ = 0;
        if (!pressedHere)
            break;
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            DoOpenItem();
        else if (k->key() == Qt::Key_Delete)
            ClearFile1Click();
        else if (ctrl && k->key() == Qt::Key_A)
            SelectAll1Click();
        else if (ctrl && k->key() == Qt::Key_X)
            ClearAll1Click();
        else if (ctrl && k->key() == Qt::Key_I)
            invertSelection1Click();
        else
            break;
        return true;
    }
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        if ((watched == ListView || watched == IconView) && !k->isAutoRepeat())
            pressedKey_ = k->key();
        // Esc on a view during a scan stops the scan and is swallowed; otherwise the press
        // continues to the view.
        if ((watched == ListView || watched == IconView) && k->key() == Qt::Key_Escape && model_->Loading()) {
            model_->StopLoading();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* d = static_cast<QDropEvent*>(event);
        // Accepts drags that start in either view (reordering) and drags that carry local files.
        // At the start of an internal drag, the first selected row is remembered as the origin of
        // the move.
        if (d->source() == ListView || d->source() == IconView || !LocalFiles(d->mimeData()).isEmpty()) {
            if (event->type() == QEvent::DragEnter && (d->source() == ListView || d->source() == IconView))
                dragIndex_ = model_->FirstSelected();
            d->acceptProposedAction();
            // On a view the event is not consumed, so the view still draws its drop indicator; on
            // mainPanel the filter consumes it.
            return view == nullptr; // the view draws its drop indicator
        }
        break;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(event);
        if (d->source() == ListView || d->source() == IconView) {
            // The target row comes from the drop point: dropping below the last row or onto
            // mainPanel gives -1.
            const int row = view ? view->indexAt(d->position().toPoint()).row() : -1;
            model_->MoveSelected(row, dragIndex_);
            d->setDropAction(Qt::CopyAction); // the rows are already in place; nothing to remove
            d->accept();
            return true;
        }
        // An outside drop adds its local files; a drop with none falls through to the base filter.
        const QStringList files = LocalFiles(d->mimeData());
        if (!files.isEmpty()) {
            DropFiles(files);
            d->acceptProposedAction();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return TQelMainWindowForm::eventFilter(watched, event);
}
