#include "MainUnit.h"
#include "ResizeImageUnit.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "Registry.h"
#include "StartupMemory.h"
#include "formats/raw/RawTypeUnit.h"
#include "formats/TavixFormatManager.h"
#include "shell/ArithmeticCommands.h"
#include "shell/BatchConvertUnit.h"
#include "shell/BuiltinFilterMenu.h"
#include "shell/DialogCommands.h"
#include "shell/FirstPicture.h"
#include "shell/ExportCommands.h"
#include "shell/FullScreenCommands.h"
#include "shell/ConfigCommands.h"
#include "shell/CommandTable.h"
#include "shell/CompareMode.h"
#include "shell/HistogramCommands.h"
#include "shell/ImageInfoCommands.h"
#include "shell/LanguageForms.h"
#include "windows/HistogramUnit.h"
#include "shell/MainOpening.h"
#include "shell/MainSlideShow.h"
#include "shell/MainSelection.h"
#include "shell/PreProcess.h"
#include "ProgramEnd.h"
#include "shell/ScriptsMenu.h"
#include "shell/SingleInstance.h"
#include "shell/WindowTabsWiring.h"
#include "windows/ImageView.h"
#include "windows/ListUnit.h"
#include "windows/QelWindowUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCollator>
#include <QSplitter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTextStream>
#include <QTimer>
#include "windows/ThumbCache.h"
#include "windows/ThumbnailUnit.h"
#include "windows/WindowTabsUnit.h"

#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kProductName = QStringLiteral("TAVIX Oculen n5");

// The user's data folder: $XDG_DATA_HOME/TAVIX/Oculen5.
QString UserDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/TAVIX/Oculen5");
}

QString UserCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/TAVIX/Oculen5");
}

// Options of a command line that take their effect on the image window and
// the settings record; answers true when the argument was one.
bool IsFullScreenOption(const QString& lower)
{
    return lower == QLatin1String("-onlyfull") || lower == QLatin1String("-pano") || lower == QLatin1String("-nav");
}

// The first picture goes on the screen before the rest of the start-up
// (the folder listing, the language, tool windows, the default play list).
void PaintFirstPicture(TViewImageForm* v)
{
    QApplication::processEvents();
    if (v && v->isVisible() && v->ScrollBox && v->ScrollBox->viewport()->isVisible())
        v->ScrollBox->viewport()->repaint();
}

} // namespace

TMainForm::TMainForm(const QStringList& args, bool listen, TFirstPictureRead* firstPicture)
    : QMainWindow(nullptr), args_(args), listen_(listen), firstPicture_(firstPicture)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kProductName);
    FDefaultPlayList = UserDataFolder() + QStringLiteral("/default.qls");
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

QAction* TMainForm::MakeAction(const QString& caption)
{
    auto* a = new QAction(caption, this);
    // Commands whose handlers arrive with their own windows stay disabled
    // until then.
    a->setEnabled(false);
    FActions[caption] = a;
    return a;
}

void TMainForm::BuildMenus()
{
    QMenuBar* mb = menuBar();
    QMenu* file = mb->addMenu(tr("&File"));
    for (const char* c : {"Open Directory...", "Open Directory Recursively...", "Open from internet URL..."})
        file->addAction(MakeAction(QString::fromLatin1(c)));
    file->addSeparator();
    for (const char* c : {"Batch Conversion...", "Batch File Rename...", "Save As Multi-Page"})
        file->addAction(MakeAction(QString::fromLatin1(c)));
    for (const char* c : {"Import", "Export"}) {
        QMenu* sub = file->addMenu(QString::fromLatin1(c));
        FActions[QString::fromLatin1(c)] = sub->menuAction();
    }
    file->addSeparator();
    QAction* close = file->addAction(tr("Close"));
    FActions[QStringLiteral("Close")] = close;
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Through the image window's own close, which asks about unsaved changes.
    connect(close, &QAction::triggered, this, [this] {
        if (viewImage_)
            viewImage_->Close1Click();
        else
            ToolWindowClosed(nullptr);
    });

    QMenu* list = mb->addMenu(tr("&List"));
    for (const char* c : {"First", "Prev", "Play / Stop", "Next", "Last"})
        list->addAction(MakeAction(QString::fromLatin1(c)));
    list->addSeparator();
    for (const char* c : {"Add Files...", "Add Directory...", "Add Directory Recursively...", "Add URL...", "Save List..."})
        list->addAction(MakeAction(QString::fromLatin1(c)));

    QMenu* view = mb->addMenu(tr("&View"));
    for (const char* c : {"Play List", "Thumbnails", "Multi-Folder Manager", "Window Tabs", "Image Info", "Histogram",
                          "Compare Image"}) {
        QAction* a = MakeAction(QString::fromLatin1(c));
        a->setCheckable(true);
        view->addAction(a);
    }
    // The filter family "Histogram" under Modify takes the plain caption.
    FActions[QStringLiteral("View.Histogram")] = FActions[QStringLiteral("Histogram")];
    QMenu* modify = mb->addMenu(tr("&Modify"));
    FActions[QStringLiteral("Modify")] = modify->menuAction();
    // Under Modify with Meta-Data and Pre-Process (placed with them).
    QMenu* scripts = modify->addMenu(tr("Scripts"));
    FActions[QStringLiteral("Scripts")] = scripts->menuAction();
    QMenu* options = mb->addMenu(tr("&Options"));
    for (const char* c : {"Preferences...", "Installed Formats...", "Installed Filters...", "Logs..."})
        options->addAction(MakeAction(QString::fromLatin1(c)));
    QMenu* help = mb->addMenu(tr("&Help"));
    FActions[QStringLiteral("Help")] = help->menuAction();
    // The top menus by name, for the language file.
    FActions[QStringLiteral("Menu.File")] = file->menuAction();
    FActions[QStringLiteral("Menu.List")] = list->menuAction();
    FActions[QStringLiteral("Menu.View")] = view->menuAction();
    FActions[QStringLiteral("Menu.Options")] = options->menuAction();

    // The tool bar in its cool bar; it moves into the image window's top
    // dock panel when the main form hides.
    CoolBar = new QWidget(this);
    CoolBar->setObjectName(QStringLiteral("CoolBar"));
    auto* coolLayout = new QVBoxLayout(CoolBar);
    coolLayout->setContentsMargins(0, 0, 0, 0);
    mainToolBar = new QToolBar(CoolBar);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    mainToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    coolLayout->addWidget(mainToolBar);
    setCentralWidget(CoolBar);
}

// --- life cycle -------------------------------------------------------------------

void TMainForm::FormCreate()
{
    BuildMenus();
    // The warnings list and the operation log come first and go last.
    FServices = std::make_unique<TMainFormServices>(&FConfig);
    FServices->SetStatusLine([this](const QString& text) { statusBar()->showMessage(text); });
    SetHostServices(FServices.get());
    FMainFormHidden = false;
    SetDefaultSettings();

    // Codec host: the libraries of plugin_formats beside the program, then
    // its saved options.
    FormatManager().LoadPlugins();
    FormatManager().LoadSettings();
    // Filter manager: plugin_filters, then plugin_formats, and its menus
    // under "Modify".
    filterView_ = MakeImageWindowFilterView([this] { return viewImage_.get(); });
    filterPath_ = std::make_unique<TMainFilterPath>(*filterView_);
    FilterManager().SetRunner(filterPath_.get());
    FilterManager().LoadProgramFolders();
    InstallResizePanel();
    if (QMenu* modify = FActions[QStringLiteral("Modify")]->menu()) {
        AddConvertColorsMenu(modify, *filterPath_, FActions);
        mainselection::AddSelectionMenu(modify, this);
        FilterManager().BuildMenu(modify, this);
        // The built-in filters come with the command table (Colors, Image,
        // Filters, Effects); filters that ask for it get the preview
        // dialog before they run.
        UseFilterPreviewDialog(*filterPath_);
        // Image arithmetic on the play list's selected files.
        AddArithmeticMenu(modify, this);
    }
    // Levels, combine channels, add image, palette editor, filter browser.
    InstallDialogCommands(this);
    // Script manager: "scripts" beside the program ("Standard") and the
    // user's script folder ("User defined"), and the Scripts menu.
    InstallScriptManager(FActions[QStringLiteral("Scripts")]->menu(), *filterView_, this);

    FConfig.DownloadDir = QDir::tempPath();
    FSlideShowRequested = false;

    // Status texts of the start go to the hidden main form only, and keys
    // are swallowed, until the settings are loaded.
    FConfig.Busy = true;

    if (!viewImage_) {
        viewImage_ = std::make_unique<TViewImageForm>();
        TViewImageForm* v = viewImage_.get();
        v->FHost = this;
        v->FConfig = &FConfig;
        v->SetRegistrySection(QString::fromLatin1(kMainSection));
        v->OnWindowClose = [this](QObject* f) { ToolWindowClosed(f); };
        v->OnWindowShow = [this](QObject* f) { ToolWindowShown(f); };
        v->OnImageWindowShown = [](QObject*) {};
        v->LoadSettings();
        v->OnScroll = [](QObject*) {};     // window tabs navigator and compare pane follow here
        v->OnZoomChanged = [](QObject*) {}; // the compare pane follows here
        v->OnPlayStop = [this] { // Tab in the image window
            if (FOpening)
                Play1Click();
        };
        FServices->SetDisplay(v);
        FServices->SetMainWindow(v);
        FormatManager().SetOwnerWindow(v);
        InstallRawDialog(v);
    }
    CopyMainMenuToImageWindow();
    // The image window's own commands on the main tool bar.
    {
        TViewImageForm* v = viewImage_.get();
        v->Open1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
        mainToolBar->addAction(v->Open1);
        mainToolBar->addSeparator();
        for (QAction* a : {v->Less1, v->More1, v->Zoom111, v->FitZoomToSCREEN1, v->FitImageToWindow1})
            mainToolBar->addAction(a);
    }
    bool fullScreenStart = false;
    for (int i = 1; i < args_.size(); ++i)
        fullScreenStart = fullScreenStart || IsFullScreenOption(args_[i].toLower());
    if (!fullScreenStart) {
        viewImage_->show();
        // Its first paint comes once the rest of the form is made.
        platform::PrefaultPaintSurface(viewImage_.get());
    }
    // Wheel mode "walk the list": up and down are the previous and next
    // play-list entry.
    // Not while an operation runs.
    viewImage_->SetWheelHandlers([this] { if (FOpening && !FConfig.Busy) FOpening->Prev1Click(); },
                                 [this] { if (FOpening && !FConfig.Busy) FOpening->Next1Click(); });
    // Listings that name the image size (RAW names) read the current one.
    FormatManager().SetCurrentImageSize([this] {
        const TBitmap* g = viewImage_ ? viewImage_->GetGraphic() : nullptr;
        return g && !g->Empty() ? QSize(g->Width(), g->Height()) : QSize();
    });

    // Play list window and slide-show player plug in here.
    FOpening = std::make_unique<TMainOpening>(this, viewImage_.get(), &FConfig);
    BindOpeningActions();
    CreateSlideShow();
    // The histogram window follows every new image while it is shown.
    FOpening->RefreshHistogram = [this] { RefreshHistogramForm(this, histogramForm_); };
    if (QAction* h = FActions[QStringLiteral("View.Histogram")]) {
        h->setEnabled(true);
        connect(h, &QAction::triggered, this, [this](bool on) {
            CreateHistogramForm();
            histogramForm_->setVisible(on);
            RefreshHistogramForm(this, histogramForm_);
        });
    }
    // A multi-page file opened without a page suffix goes into the play list
    // as one entry per page.
    FormatManager().SetAddPagesToPlayList([this](const QString& path, int pages) {
        if (FOpening)
            FOpening->AddPagesToPlayList(path, pages);
    });
    BindThumbnailAction();
    // The command table: menus, tool bar, keys, hot keys, tray, compare mode.
    FCommands = InstallMainCommands(this);
    // The families of Modify in their order, among the table's own.
    mainselection::ArrangeModifyMenu(this);
    SetLanguageMainForm(this);
    // Batch conversion, batch rename and the multi-folder manager.
    InstallBatchCommands(this);
    // F9/F10/F11, the slide show's full-screen preview and the window tabs bar.
    InstallFullScreenCommands(this);
    // Preferences, the update check, About and Hot Keys.
    InstallConfigCommands(this);
    InstallImageInfo(this); // "Image Info", Meta-Data and the refresh after each load
    // Pre-processing of images and thumbnails; the disc export and the
    // maker's external tools.
    InstallPreProcessCommands(this);
    InstallExportCommands(this);

    LoadSettings(QString::fromLatin1(kMainSection));
    FConfig.Busy = false;
    viewImage_->setAcceptDrops(true);
    CreateUserFolders();
    // The window is complete before the first picture shows in it; the
    // language follows the picture.
    HideIntoImageWindow();
    OfferReducedFirstPaint();
    ProcessCommandLine();
    RestoreImageInfoWindow(this);
    LoadDefaultTexts();
    ApplyLanguage();
    // The start-up wizard, until a first run has saved its settings.
    ShowStartupWizardIfFirstRun(this);
    QApplication::processEvents();
    // The default play list when it is to be remembered and the list is
    // empty; the automatic update check.
    FSlideShow->LoadDefaultList(FDefaultPlayList);

    if (listen_) {
        server_ = new singleinstance::TInstanceServer(this);
        server_->OnCommandLine = [this](const QStringList& lines) { ORVEK5DDEExecuteMacro(lines); };
        server_->Listen();
    }
    // Last, so that later starts can hand over while the check waits.
    AutoUpdateCheck(this);
}

// The first picture may go on the screen reduced while it is read, when
// the image window shows it in a window of its own.
void TMainForm::OfferReducedFirstPaint()
{
    TViewImageForm* v = viewImage_.get();
    if (!firstPicture_ || !v || !v->isVisible())
        return;
    for (int i = 1; i < args_.size(); ++i) {
        const QString lower = args_[i].toLower();
        if (IsFullScreenOption(lower) || lower == QLatin1String("-full") || lower == QLatin1String("-play"))
            return;
    }
    QPointer<TViewImageForm> view(v);
    firstPicture_->OfferReducedCopy(
        [view](QSize picture) {
            return view ? view->ReducedDisplaySize(uint32_t(picture.width()), uint32_t(picture.height())) : QSize();
        },
        [view](TBitmap& copy, QSize picture, const QString& name) {
            if (view)
                view->ShowReducedCopy(copy, uint32_t(picture.width()), uint32_t(picture.height()), name);
        });
    v->ExpectReducedCopy(firstPicture_->ReducedCopyName());
}

void TMainForm::FormClose()
{
    if (FSlideShow && FOpening)
        FSlideShow->SaveDefaultList(FDefaultPlayList);
}

void TMainForm::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    programend::Reset();
    if (FilterManager().Runner() == filterPath_.get())
        FilterManager().SetRunner(nullptr);
    // Compare mode ends, the tray icon and hot keys go.
    if (FCommands) {
        FCommands->Compare()->EndCompare();
        FCommands->UnregisterHotKeys();
        FCommands->HideTrayControls();
    }
    SaveSettings();
    // The commands go while the actions and windows they name still exist
    // (as a child they would go only after this form's members).
    delete FCommands;
    FCommands = nullptr;
    // The slide-show player, downloader, thumbnail browser and information
    // window go here.
    FSlideShow.reset();
    FormatManager().SetAddPagesToPlayList(nullptr);
    if (thumbs_) {
        thumbs_->StopLoading();
        thumbs_->OnWindowClose = nullptr;
        thumbs_->OnDock = nullptr;
        thumbs_->OnUndock = nullptr;
        thumbs_->FormDestroy();
        delete thumbs_;
        thumbs_ = nullptr;
    }
    ThumbCache().SaveSettings();
    FormatManager().SetCurrentImageSize(nullptr);
    DestroyWindowTabs(this);
    FOpening.reset(); // the play list, docked in the image window, goes first
    if (viewImage_) {
        viewImage_->OnWindowClose = nullptr;
        viewImage_->OnWindowShow = nullptr;
        viewImage_->FHost = nullptr;
        if (FServices)
            FServices->SetDisplay(nullptr);
        FormatManager().SetOwnerWindow(nullptr);
        viewImage_.reset();
    }
    delete server_;
    server_ = nullptr;
    FServices.reset();
}

void TMainForm::HideIntoImageWindow()
{
    TViewImageForm* v = viewImage_.get();
    v->setMinimumWidth(400);
    DockInto(CoolBar, v->TopDockPanel);
    hide();
    FMainFormHidden = true;
    v->TopDockPanel->setFixedHeight(CoolBar->sizeHint().height());
}

void TMainForm::InstallRawDialog(QWidget* owner)
{
    QPointer<QWidget> parent(owner);
    FormatManager().SetRawDialog([parent](RawImageParams& params) {
        TTypeForm dialog(parent.data());
        dialog.SetParams(params);
        if (dialog.Execute() != 1)
            return false;
        params = dialog.Params();
        return true;
    });
}

void TMainForm::CopyMainMenuToImageWindow()
{
    // The image window's menus take the main form's actions themselves, so
    // enabling, checks and captions are the same in both places.
    TViewImageForm* v = viewImage_.get();
    auto take = [this](QMenu* menu, std::initializer_list<const char*> captions) {
        for (const char* c : captions) {
            auto it = FActions.find(QString::fromLatin1(c));
            if (it != FActions.end())
                menu->addAction(it->second);
        }
    };
    v->FileMenu->addSeparator();
    take(v->FileMenu, {"Open Directory...", "Open Directory Recursively...", "Open from internet URL..."});
    v->FileMenu->addSeparator();
    take(v->FileMenu, {"Batch Conversion...", "Batch File Rename...", "Save As Multi-Page", "Import", "Export"});
    v->FileMenu->addSeparator();
    take(v->FileMenu, {"Close"});
    take(v->ListMenu, {"First", "Prev", "Play / Stop", "Next", "Last"});
    v->ListMenu->addSeparator();
    take(v->ListMenu, {"Add Files...", "Add Directory...", "Add Directory Recursively...", "Add URL...", "Save List..."});
    v->ViewMenu->addSeparator();
    take(v->ViewMenu, {"Play List", "Thumbnails", "Multi-Folder Manager", "Window Tabs", "Image Info", "View.Histogram",
                       "Compare Image"});
    v->menuBar()->insertAction(v->OptionsMenu->menuAction(), FActions[QStringLiteral("Modify")]);
    take(v->OptionsMenu, {"Preferences...", "Installed Formats...", "Installed Filters...", "Logs..."});
    if (QMenu* help = FActions[QStringLiteral("Help")]->menu())
        for (QAction* a : help->actions())
            v->HelpMenu->addAction(a);
    // Shortcuts of the shared actions work while the main form is hidden.
    for (auto& [caption, action] : FActions)
        v->addAction(action);
}

void TMainForm::CopyMenuCaptionsToImageWindow()
{
    // Shared actions: a caption set once shows in both menus. The image
    // window's List menu is its own and shows the main form's caption.
    if (viewImage_ && viewImage_->ListMenu)
        viewImage_->ListMenu->setTitle(FActions[QStringLiteral("Menu.List")]->text());
}

void TMainForm::CreateUserFolders()
{
    QDir().mkpath(UserDataFolder());
    QDir().mkpath(UserCacheFolder());
}

void TMainForm::SetDefaultSettings()
{
    SetDefaultConfig(FConfig);
}

void TMainForm::LoadSettings(const QString& section)
{
    FValues.Top = y();
    FValues.Left = x();
    FValues.Width = width();
    FValues.Height = height();
    LoadConfig(FConfig, FValues, QApplication::applicationFilePath(), CurrentMonitors(), section);
    FRunned = FValues.Runned;
    if (FSlideShow) {
        FSlideShow->SetTransitionType(FValues.TransitionType);
        if (FValues.TransitionSpeed > 0)
            FOpening->SetSlideInterval(FValues.TransitionSpeed);
    }
}

void TMainForm::SaveSettings()
{
    FValues.Maximized = windowState() & Qt::WindowMaximized;
    if (FSlideShow) {
        FValues.TransitionType = FSlideShow->Player().FTransitionType;
        FValues.TransitionSpeed = FSlideShow->Player().GetInterval();
    }
    SaveConfig(FConfig, FValues);
}


// --- tool windows ---------------------------------------------------------------

// The thumbnail browser, made on first use and docked in the image
// window's bottom panel.
void TMainForm::CreateThumbnailForm()
{
    if (thumbs_ || !viewImage_)
        return;
    thumbs_ = new TThumbnailForm(this, &FConfig);
    thumbs_->FHostPanel = viewImage_->BotDockPanel;
    thumbs_->OnDock = [this](QWidget* f) { ToolWindowDocked(f); };
    thumbs_->OnUndock = [this](QWidget* f) { ToolWindowUndocked(f); };
    thumbs_->OnWindowClose = [this](QWidget* f) { ToolWindowClosed(f); };
    thumbs_->OnWindowShow = [this](QWidget* f) { ToolWindowShown(f); };
    thumbs_->OnOpenFile = [this](QObject*, const QString& path) { PlayListOpenItem(path); };
    FOpening->OnTileDropped = [this](const QString& path) { return thumbs_ && thumbs_->ShowTileOfFile(path); };
    thumbs_->OnAddFolderToList = [this](QObject*, const QString& folder) { ListAddDirectory(folder); };
    thumbs_->OnOpenFolderInList = [this](QObject*, const QString& folder) { FOpening->List()->OpenDirectory(folder); };
    thumbs_->PlayListEntries = [this] {
        QStringList rows;
        for (int i = 0; i < FOpening->List()->Count(); ++i)
            rows << FOpening->List()->GetFile(i);
        return rows;
    };
    thumbs_->AddToPlayList = [this](const QString& path) { FOpening->List()->AddFile(path); };
    thumbs_->OpenOrAddFile = [this](const QString& path) { FOpening->List()->OpenOrAddFile(path); };
    ThumbCache().SetLimitKB(FConfig.ThumbsMaxCacheSizeKB);
    ThumbCache().SetMaxSizeMB(FConfig.ThumbsMaxMemCacheSizeMB);
    thumbs_->LoadPlacement(QString::fromLatin1(kMainSection));
    TranslateThumbnailForm(FConfig.Language, thumbs_);
}

void TMainForm::BindThumbnailAction()
{
    auto it = FActions.find(QStringLiteral("Thumbnails"));
    if (it == FActions.end())
        return;
    it->second->setEnabled(true);
    connect(it->second, &QAction::triggered, this, [this] {
        const bool existed = thumbs_ != nullptr;
        CreateThumbnailForm();
        if (!thumbs_)
            return;
        // A browser made by this command docks itself where it was last
        // time: it is shown then, and the command is done.
        if (existed || !(thumbs_->FDocked || thumbs_->isVisible()))
            thumbs_->ToggleWindow();
        const QString current = ListGetCurrentFile();
        if (thumbs_->FDocked || thumbs_->isVisible()) {
            if (!current.isEmpty() && thumbs_->Tiles().empty())
                thumbs_->ShowFolder(current);
        }
    });
}
void TMainForm::CreateWindowTabsForm()
{
    CreateWindowTabs(this);
}
void TMainForm::CreateHistogramForm()
{
    if (histogramForm_)
        return;
    histogramForm_ = new THistogramForm(this);
    histogramForm_->OnWindowClose = [this](QWidget* f) { ToolWindowClosed(f); };
    histogramForm_->OnWindowShow = [this](QWidget* f) { ToolWindowShown(f); };
    histogramForm_->LoadPlacement(QString::fromLatin1(kMainSection));
}

void TMainForm::ToolWindowShown(QObject* form)
{
    UpdateToolWindowState(form, true);
}

void TMainForm::ToolWindowClosed(QObject* form)
{
    if (form == viewImage_.get() && (FMainFormHidden || !isVisible())) {
        // Closing the image window ends the program, also while it is
        // still starting.
        QApplication::processEvents();
        FormClose();
        programend::EndProgram();
        return;
    }
    // A docked window stays checked.
    bool docked = false;
    if (auto* w = qobject_cast<TQelWindowForm*>(form))
        docked = w->FDocked;
    UpdateToolWindowState(form, docked);
}

namespace {

// The tool windows by form name, with their "View" item.
struct TToolWindowKind {
    const char* formName;
    const char* viewCaption;
};
constexpr TToolWindowKind kToolWindows[] = {
    {"ThumbnailForm", "Thumbnails"},       {"ListForm", "Play List"},  {"FileWorkForm", "Multi-Folder Manager"},
    {"WindowTabsForm", "Window Tabs"},     {"HistogramForm", "View.Histogram"}, {"ImageInfoForm", "Image Info"},
};

bool IsForm(QObject* form, const char* name)
{
    return form && form->objectName() == QLatin1String(name);
}

} // namespace

void TMainForm::ToolWindowDocked(QObject* form)
{
    TViewImageForm* v = viewImage_.get();
    if (IsForm(form, "ListForm")) {
        v->LeftDockPanel->show();
    } else if (IsForm(form, "ImageInfoForm")) {
        v->LeftDockPanel->show();
        v->InfoDockPanel->show();
    } else if (IsForm(form, "ThumbnailForm")) {
        v->BotDockPanel->show();
    } else if (IsForm(form, "FileWorkForm")) {
        v->imgBotDockPanel->show();
    } else if (IsForm(form, "WindowTabsForm")) {
        v->mbotDockPanel->show();
    }
    UpdateToolWindowState(form, true);
}

void TMainForm::ToolWindowUndocked(QObject* form)
{
    TViewImageForm* v = viewImage_.get();
    if (IsForm(form, "ListForm")) {
        if (!v->InfoDockPanel->isVisibleTo(v->LeftDockPanel))
            v->LeftDockPanel->hide();
    } else if (IsForm(form, "ImageInfoForm")) {
        v->InfoDockPanel->hide();
        // The play list's content, when docked, is the pane's other widget.
        bool listDocked = false;
        for (int i = 0; i < v->LeftDockPanel->count(); ++i) {
            QWidget* w = v->LeftDockPanel->widget(i);
            listDocked = listDocked || (w != v->InfoDockPanel && !w->isHidden());
        }
        if (!listDocked)
            v->LeftDockPanel->hide();
    } else if (IsForm(form, "ThumbnailForm")) {
        v->BotDockPanel->hide();
    } else if (IsForm(form, "FileWorkForm")) {
        v->imgBotDockPanel->hide();
    } else if (IsForm(form, "WindowTabsForm")) {
        v->mbotDockPanel->hide();
    }
    UpdateToolWindowState(form, false);
}

void TMainForm::ToolWindowHostResize(QObject* form, bool relative, int width, int height)
{
    if (!IsForm(form, "WindowTabsForm"))
        return;
    QWidget* panel = viewImage_->mbotDockPanel;
    QList<int> sizes = viewImage_->ClientPanel->sizes();
    if (sizes.size() < 2)
        return;
    const int h = relative ? sizes[1] + height : height;
    Q_UNUSED(width); // the bar spans the window's width
    sizes[0] = std::max(0, sizes[0] + sizes[1] - h);
    sizes[1] = std::max(0, h);
    viewImage_->ClientPanel->setSizes(sizes);
    panel->setMinimumHeight(0);
}

void TMainForm::UpdateToolWindowState(QObject* form, bool shown)
{
    if (viewImage_ && viewImage_->centralWidget())
        viewImage_->centralWidget()->updateGeometry();
    for (const TToolWindowKind& k : kToolWindows) {
        if (!IsForm(form, k.formName))
            continue;
        auto it = FActions.find(QString::fromLatin1(k.viewCaption));
        if (it != FActions.end())
            it->second->setChecked(shown); // one action: both menus
    }
}

// --- command lines --------------------------------------------------------------

void TMainForm::ProcessCommandLine()
{
    if (args_.size() < 2)
        return;
    // "-unassociateall" as argument 1: every association goes, then the
    // program ends once its start is done.
    if (args_[1].toLower() == QLatin1String("-unassociateall")) {
        UnassociateAll();
        QuitOnceRunning();
    }
    bool play = false;
    for (int i = 1; i < args_.size(); ++i) {
        QApplication::processEvents();
        const QString& a = args_[i];
        if (!a.startsWith(QLatin1Char('-')))
            ListAddFile(a); // a list file is loaded as a list
        const QString lower = a.toLower();
        if (lower == QLatin1String("-play")) {
            play = true;
            FSlideShowRequested = true;
            viewImage_->SetPreviewQuitsApplication(true);
            Play1Click();
        }
        if (lower == QLatin1String("-full"))
            viewImage_->SetStartFullScreen(true);
        if (lower == QLatin1String("-onlyfull"))
            viewImage_->SetFullScreenOnly(true);
        if (lower == QLatin1String("-dir") && i + 1 < args_.size()) {
            ListAddDirectory(args_[i + 1]);
            ++i;
            continue;
        }
        if (lower == QLatin1String("-pano"))
            FConfig.CmdPano = true;
        if (lower == QLatin1String("-nav"))
            FConfig.CmdNav = true;
        if (lower == QLatin1String("-nosplash"))
            FConfig.CmdNoSplash = true;
    }
    QApplication::processEvents();
    // With -onlyfull, -pano or -nav the image window stays hidden under the
    // full-screen view: the first entry opens without bringing it up.
    bool stayHidden = false;
    for (int i = 1; i < args_.size(); ++i)
        stayHidden = stayHidden || IsFullScreenOption(args_[i].toLower());
    const bool opened = !play && ListCount() > 0;
    if (opened) {
        ListGotoIndex(0);
        if (stayHidden) {
            FOpening->ShowPlayListPosition();
            FOpening->OpenFile(ListGetCurrentFile());
        } else {
            PlayListOpenItem(ListGetCurrentFile());
            PaintFirstPicture(viewImage_.get());
        }
    }
    if (viewImage_->FStartFullScreen)
        viewImage_->StartFullScreenPreview();
    if (FConfig.EqueueDirIfOne && ListCount() == 1)
        FOpening->ExpandSingleFile(opened);
    if (FConfig.CmdPano)
        viewImage_->ShowPanoramic();
    if (FConfig.CmdNav)
        viewImage_->ShowNavigate();
}

void TMainForm::ORVEK5DDEExecuteMacro(const QStringList& msg)
{
    // Tests and scripts can watch hand-overs arrive.
    const QByteArray log = qgetenv("ORVEK5_REMOTE_LOG");
    if (!log.isEmpty()) {
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&f);
            for (const QString& line : msg)
                out << "> " << line << '\n';
            out << "END\n";
        }
    }
    const QStringList lines = msg;
    ProcessRemoteCommandLine(lines);
    if (viewImage_)
        QApplication::alert(viewImage_.get(), viewImage_->isMinimized() ? 3000 : 1000);
}

void TMainForm::ProcessRemoteCommandLine(const QStringList& lines)
{
    if (lines.size() < 2)
        return;
    if (lines[1].toLower() == QLatin1String("-unassociateall")) {
        UnassociateAll();
        QApplication::quit();
    }
    const int n0 = ListCount();
    for (int i = 1; i < lines.size(); ++i) {
        QApplication::processEvents();
        const QString& line = lines[i];
        if (line.isEmpty())
            return; // an empty line ends everything: nothing is opened
        if (!line.startsWith(QLatin1Char('-')))
            ListAddFile(line);
        const QString lower = line.toLower();
        if (lower == QLatin1String("-play")) {
            FSlideShowRequested = true;
            viewImage_->SetPreviewQuitsApplication(true);
            Play1Click();
        } else if (lower == QLatin1String("-full")) {
            viewImage_->SetStartFullScreen(true);
        } else if (lower == QLatin1String("-onlyfull")) {
            viewImage_->SetFullScreenOnly(true);
        } else if (lower == QLatin1String("-dir")) {
            if (i + 1 < lines.size())
                ListAddDirectory(lines[++i]);
        } else if (lower == QLatin1String("-pano")) {
            FConfig.CmdPano = true;
        } else if (lower == QLatin1String("-nav")) {
            FConfig.CmdNav = true;
        } else if (lower == QLatin1String("-nosplash")) {
            FConfig.CmdNoSplash = true;
        }
    }
    QApplication::processEvents();
    if (viewImage_->FStartFullScreen)
        viewImage_->StartFullScreenPreview();
    // The single file is shown before its folder is listed.
    const bool expanded = FConfig.EqueueDirIfOne && ListCount() == 1;
    if (expanded)
        ListExpandSingleFile();
    if (FConfig.CmdPano)
        viewImage_->ShowPanoramic();
    if (FConfig.CmdNav)
        viewImage_->ShowNavigate();
    const int n1 = ListCount();
    if (!expanded && n1 - n0 >= 1) {
        ListGotoIndex(n0);
        PlayListOpenItem(ListGetCurrentFile());
    }
}

void TMainForm::WMUserCommandLine()
{
    QString text;
    if (QClipboard* cb = QApplication::clipboard())
        text = cb->text().left(1024);
    ProcessRemoteCommandLine(SplitCommandLine(text));
    if (viewImage_)
        QApplication::alert(viewImage_.get(), 3000);
}

QStringList TMainForm::SplitCommandLine(const QString& text)
{
    QStringList list{QString()};
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') && !quoted)
            list << QString();
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else
            list.last() += c;
    }
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list[i].isEmpty())
            list.removeAt(i);
    return list;
}

void TMainForm::UnassociateAll()
{
    UnassociateAllExtensions(this);
}

// --- opening --------------------------------------------------------------------

void TMainForm::PlayListOpenItem(const QString& fileName)
{
    FOpening->PlayListOpenItem(fileName);
}

void TMainForm::OpenFile(const QString& fileName)
{
    FOpening->OpenFile(fileName);
}

void TMainForm::Play1Click()
{
    FOpening->Play1Click();
}

void TMainForm::ImageLoaded()
{
    if (FOpening)
        FOpening->ImageLoaded();
}

QString TMainForm::GetPlayListPosition()
{
    return FOpening ? FOpening->GetPlayListPosition() : QString();
}

void TMainForm::StopBtnClick()
{
    if (FServices)
        FServices->StopBtnClick();
}

// --- interim play-list entries ---------------------------------------------------

void TMainForm::ListAddFile(const QString& entry)
{
    if (entry.isEmpty())
        return;
    if (QFileInfo(entry).isDir())
        ListAddDirectory(entry);
    else
        FOpening->List()->AddFile(entry);
}

void TMainForm::ListAddDirectory(const QString& folder)
{
    FOpening->List()->AddDirectory(folder);
}

void TMainForm::ListGotoIndex(int index)
{
    FOpening->List()->GotoIndex(index);
}

QString TMainForm::ListGetCurrentFile() const
{
    return FOpening->List()->GetCurrentFile();
}

int TMainForm::ListCount() const
{
    return FOpening ? FOpening->List()->Count() : 0;
}

void TMainForm::ListExpandSingleFile()
{
    // Shows the single file first, then lists its folder.
    FOpening->ExpandSingleFile();
}

void TMainForm::CreateSlideShow()
{
    FSlideShow = std::make_unique<TMainSlideShow>(this, FOpening.get(), viewImage_.get(), &FConfig);
    // Prev, Play with the transition types as its drop-down, and Next on
    // the tool bar.
    QAction* open = viewImage_ ? viewImage_->Open1 : nullptr;
    QAction* before = nullptr;
    if (open) {
        const QList<QAction*> items = mainToolBar->actions();
        const int at = int(items.indexOf(open));
        before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
    }
    auto* play = new QToolButton(mainToolBar);
    play->setDefaultAction(FActions[QStringLiteral("Play / Stop")]);
    play->setMenu(FSlideShow->TypeMenu());
    play->setPopupMode(QToolButton::MenuButtonPopup);
    mainToolBar->insertAction(before, FActions[QStringLiteral("Prev")]);
    mainToolBar->insertWidget(before, play);
    mainToolBar->insertAction(before, FActions[QStringLiteral("Next")]);
}

void TMainForm::BindOpeningActions()
{
    TMainOpening* o = FOpening.get();
    TListForm* l = o->List();
    l->OnDock = [this](QWidget* f) { ToolWindowDocked(f); };
    l->OnUndock = [this](QWidget* f) { ToolWindowUndocked(f); };
    l->OnWindowClose = [this](QWidget* f) { ToolWindowClosed(f); };
    l->OnWindowShow = [this](QWidget* f) { ToolWindowShown(f); };
    const std::pair<const char*, std::function<void()>> bindings[] = {
        {"Open Directory...", [l] { l->OpenDirectory1Click(); }},
        {"Open Directory Recursively...", [l] { l->OpenDirectoryRecursively1Click(); }},
        {"Open from internet URL...", [l] { l->OpenURL(); }},
        {"First", [o] { o->First1Click(); }},
        {"Prev", [o] { o->Prev1Click(); }},
        {"Play / Stop", [o] { o->Play1Click(); }},
        {"Next", [o] { o->Next1Click(); }},
        {"Last", [o] { o->Last1Click(); }},
        {"Add Files...", [l] { l->AddFiles1Click(); }},
        {"Add Directory...", [l] { l->AddDirectory1Click(); }},
        {"Add Directory Recursively...", [l] { l->AddDirectoryRecursively1Click(); }},
        {"Add URL...", [l] { l->AddURL1Click(); }},
        {"Save List...", [l] { l->SaveList1Click(); }},
        {"Play List", [l] { l->ToggleWindow(); }},
    };
    for (const auto& [caption, fn] : bindings) {
        auto it = FActions.find(QString::fromLatin1(caption));
        if (it == FActions.end())
            continue;
        it->second->setEnabled(true);
        connect(it->second, &QAction::triggered, this, fn);
    }
    if (viewImage_ && viewImage_->Open1) {
        viewImage_->Open1->disconnect();
        connect(viewImage_->Open1, &QAction::triggered, this, [o] { o->Open1Click(); });
    }
    l->LoadPlacement(QString::fromLatin1(kMainSection));
}
