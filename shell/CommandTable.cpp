#include "CommandTable.h"

#include "Bitmap.h"
#include "HostServices.h"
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

namespace {

using K = TCommandKind;

constexpr const char* kFullScreenIssue = "comes with the full-screen views and the window tabs bar (issue 29)";
constexpr const char* kInfoIssue = "comes with the image information panel (issue 19)";
constexpr const char* kBatchIssue = "comes with batch conversion, batch rename and the multi-folder manager (issue 36)";
constexpr const char* kConfigIssue = "comes with the configuration dialog and the About box (issue 37)";
constexpr const char* kDialogsIssue = "comes with its dialog (issues 31 and 32)";
constexpr const char* kNoAddress = "has no web address in this build";
// Placed by the table, connected by the feature's own install function.
constexpr const char* kBatchFeature = "InstallBatchCommands";
constexpr const char* kFullScreenFeature = "InstallFullScreenCommands";
constexpr const char* kInfoFeature = "InstallImageInfo";
constexpr const char* kDialogsFeature = "InstallDialogCommands";
constexpr const char* kConfigFeature = "InstallConfigCommands";
constexpr const char* kPreProcFeature = "InstallPreProcessCommands";
constexpr const char* kExportFeature = "InstallExportCommands";

// clang-format off
const std::vector<TCommandEntry> kTable = {
    // File
    {"File", "Batch Conversion...", "BatchConversion1Click", K::Feature, "", kBatchFeature},
    {"File", "Batch File Rename...", "BatchFileRename1Click", K::Feature, "", kBatchFeature},
    {"File", "Save As Multi-Page", "Saveasmultipage1Click", K::Handler, "multipage", ""},
    {"File/Import", "Video for Windows", "VideoforWindows1Click", K::Feature, "", kExportFeature},
    {"File/Export", "Create autorun for CD slideshow...", "CreateautorunClick", K::Feature, "", kExportFeature},
    {"File/Export", "Create thumbnails HTML...", "ThumbnailsHTML1Click", K::Feature, "", kExportFeature},
    {"File", "Close", "Close1Click", K::Existing, "", ""},

    // View: window toggles
    {"View", "Play List", "FileList1Click", K::Existing, "", ""},
    {"View", "Thumbnails", "Thumbnails1Click", K::Existing, "", ""},
    {"View", "Multi-Folder Manager", "Filecopier1Click", K::Feature, "", kBatchFeature},
    {"View", "Window Tabs", "WindowTabs1Click", K::Feature, "", kFullScreenFeature},
    {"View", "Image Info", "Imageinfo1Click", K::Feature, "", kInfoFeature},
    {"View", "View.Histogram", "Histogram1Click", K::Existing, "", ""},
    {"View", "Compare Image", "CompareImage1Click", K::Handler, "compare", ""},
    {"View", "Full Screen Navigate...", "FullScreenNavigate1Click", K::Feature, "", kFullScreenFeature},
    {"View", "Full Screen Panoramic...", "FullScreenPanoramic1Click", K::Feature, "", kFullScreenFeature},

    // Modify > Colors
    {"Modify/Colors", "Negative Image", "NegativeImage1Click", K::Filter, "QEL_COLOR_NEGATIVE", ""},
    {"Modify/Colors", "Threshold...", "Threshold1Click", K::Filter, "QEL_COLOR_THRESHOLD", ""},
    {"Modify/Colors", "Brightness...", "Brightness1Click", K::Filter, "QEL_COLOR_BRIGHTNESS", "", true},
    {"Modify/Colors", "Contrast...", "Contrast1Click", K::Filter, "QEL_COLOR_CONTRAST", "", true},
    {"Modify/Colors", "Brightness/Contrast...", "BrightnessContrast1Click", K::Filter, "QEL_COLOR_BRIGHTNESS_CONTRAST", ""},
    {"Modify/Colors/Contrast Enhancement", "Auto", "Auto2Click", K::Filter, "QEL_COLOR_CONTRAST_ENHANCE", ""},
    {"Modify/Colors/Contrast Enhancement", "Lighter", "Lighter1Click", K::Filter, "QEL_COLOR_CONTRAST_ENHANCE_LIGHTER", ""},
    {"Modify/Colors/Contrast Enhancement", "Darker", "Darker1Click", K::Filter, "QEL_COLOR_CONTRAST_ENHANCE_DARKER", ""},
    {"Modify/Colors/Saturation Enhancement", "Low", "Low1Click", K::Filter, "QEL_COLOR_SATURATION_ENHANCE_LOW", ""},
    {"Modify/Colors/Saturation Enhancement", "Medium", "Medium1Click", K::Filter, "QEL_COLOR_SATURATION_ENHANCE_MED", ""},
    {"Modify/Colors/Saturation Enhancement", "High", "High1Click", K::Filter, "QEL_COLOR_SATURATION_ENHANCE_HIGH", ""},
    {"Modify/Colors/Saturation Enhancement", "Custom", "Custom1Click", K::Filter, "QEL_COLOR_SATURATION_ENHANCE", ""},
    {"Modify/Colors", "Adjust R/G/B", "AdjustRGB1Click", K::Filter, "QEL_COLOR_ADJUST_RGB", ""},
    {"Modify/Colors", "Adjust Histogram", "AdjustHistogram1Click", K::Feature, "", kDialogsFeature},
    {"Modify/Colors", "Equalize histogram", "Equalizehistogram1Click", K::Filter, "QEL_HISTOGRAM_EQUALIZE", ""},
    {"Modify/Colors/Stretch histogram", "Auto by min-max", "Auto1Click", K::Filter, "QEL_HISTOGRAM_STRETCH", ""},
    {"Modify/Colors/Stretch histogram", "Auto by 0.5% cut", "StretchHistogramby2cut1Click", K::Filter, "QEL_HISTOGRAM_STRETCH_HALF_PERCENT", ""},
    {"Modify/Colors/Stretch histogram", "Custom cut", "StretchhistogrambyCustomcut1Click", K::Filter, "QEL_HISTOGRAM_STRETCH_CUSTOM", ""},
    {"Modify/Colors/Swap Channels", "RGB -> BGR", "RGBBGR1Click", K::Filter, "QEL_CHANNEL_SWAP_RGB_BGR", ""},
    {"Modify/Colors/Swap Channels", "RGB -> RBG", "RGBRBG1Click", K::Filter, "QEL_CHANNEL_SWAP_RGB_RBG", ""},
    {"Modify/Colors/Swap Channels", "RGB -> BRG", "RGBBRG1Click", K::Filter, "QEL_CHANNEL_SWAP_RGB_BRG", ""},
    {"Modify/Colors/Swap Channels", "RGB -> GRB", "RGBGRB1Click", K::Filter, "QEL_CHANNEL_SWAP_RGB_GRB", ""},
    {"Modify/Colors/Swap Channels", "RGB -> GBR", "RGBGBR1Click", K::Filter, "QEL_CHANNEL_SWAP_RGB_GBR", ""},
    {"Modify/Colors/Extract Channel", "Red", "Red1Click", K::Handler, "extract.red", ""},
    {"Modify/Colors/Extract Channel", "Green", "Green1Click", K::Handler, "extract.green", ""},
    {"Modify/Colors/Extract Channel", "Blue", "Blue1Click", K::Handler, "extract.blue", ""},
    {"Modify/Colors/Extract Channel", "Red and Green", "RedandGreen1Click", K::Filter, "QEL_CHANNELS_EXTRACT_RED_GREEN", ""},
    {"Modify/Colors/Extract Channel", "Red and Blue", "RedandBlue1Click", K::Filter, "QEL_CHANNELS_EXTRACT_RED_BLUE", ""},
    {"Modify/Colors/Extract Channel", "Green and Blue", "GreenandBlue1Click", K::Filter, "QEL_CHANNELS_EXTRACT_GREEN_BLUE", ""},
    {"Modify/Colors/Convert Color Spaces", "RGB -> HSL", "RGBHSL1Click", K::Filter, "QEL_COLOR_SPACE_RGB_HSL", ""},
    {"Modify/Colors/Convert Color Spaces", "HSL -> RGB", "HSLRGB1Click", K::Filter, "QEL_COLOR_SPACE_HSL_RGB", ""},
    {"Modify/Colors/Convert Color Spaces", "RGB -> YUV (YCbCr)", "RGBYUV1Click", K::Filter, "QEL_COLOR_SPACE_RGB_YUV", ""},
    {"Modify/Colors/Convert Color Spaces", "YUV (YCbCr) -> RGB", "YUVRGB1Click", K::Filter, "QEL_COLOR_SPACE_YUV_RGB", ""},
    {"Modify/Colors/Convert Color Spaces", "RGB -> CMYK", "RGBCMYK1Click", K::Filter, "QEL_COLOR_SPACE_RGB_CMYK", ""},
    {"Modify/Colors/Convert Color Spaces", "CMYK -> RGB", "CMYKRGB1Click", K::Filter, "QEL_COLOR_SPACE_CMYK_RGB", ""},
    {"Modify/Colors", "Combine from RGB...", "CombinefromRGB1Click", K::Feature, "", kDialogsFeature},

    // Modify > Image
    {"Modify/Image", "Resize...", "Resize1Click", K::Handler, "resize", ""},
    {"Modify/Image", "Canvas size...", "Canvassize1Click", K::Handler, "canvas", ""},
    {"Modify/Image", "Rotate...", "Rotate1Click", K::Filter, "QEL_IMAGE_ROTATE", ""},
    {"Modify/Image", "Rotate Left 90 deg", "RotateLeft2Click", K::Filter, "QEL_IMAGE_ROTATE_90_LEFT", "", false, ","},
    {"Modify/Image", "Rotate Right 90 deg", "RotateRight2Click", K::Filter, "QEL_IMAGE_ROTATE_90_RIGHT", "", false, "."},
    {"Modify/Image", "Straighten", "Straighten1Click", K::Handler, "straighten", ""},
    {"Modify/Image", "Vertical Flip", "VerticalFlip1Click", K::Filter, "QEL_IMAGE_FLIP", ""},
    {"Modify/Image", "Horizontal Mirror", "HorizontalMirror1Click", K::Filter, "QEL_IMAGE_MIRROR", ""},
    {"Modify/Image", "Auto rotate by EXIF", "AutorotatebyEXIF1Click", K::Filter, "QEL_IMAGE_ROTATE_BY_EXIF", ""},
    {"Modify/Image", "Crop into selection", "Cropintoselection1Click", K::Handler, "crop", ""},
    {"Modify/Image", "Add Image...", "AddImage1Click", K::Feature, "", kDialogsFeature},

    // Modify > Filters, Effects
    {"Modify/Filters", "Blur...", "GaussianBlur1Click", K::Filter, "QEL_FILTER_BLUR", ""},
    {"Modify/Filters", "Gaussian Blur...", "SlowGaussianBlur1Click", K::Filter, "QEL_FILTER_BLUR_GAUSSIAN", ""},
    {"Modify/Filters", "Smooth...", "Slowsmooth1Click", K::Filter, "QEL_FILTER_BLUR_SMOOTH", ""},
    {"Modify/Filters", "Sharpen...", "Slowsharpen1Click", K::Filter, "QEL_FILTER_SHARPEN", ""},
    {"Modify/Filters", "Sharpen More...", "Sharpenmore1Click", K::Filter, "QEL_FILTER_SHARPEN_MORE", ""},
    {"Modify/Filters", "Fast Find Edges...", "FindEdges1Click", K::Filter, "QEL_FILTER_EDGES_FIND", ""},
    {"Modify/Filters", "De-Interlace...", "DeInterlace1Click", K::Filter, "QEL_IMAGE_DEINTERLACE", ""},
    {"Modify/Effects", "Drop shadow", "Dropshadow1Click", K::Filter, "QEL_EFFECT_DROP_SHADOW", ""},
    {"Modify/Meta-Data", "Load meta-data from external file", "Loadmetadatafromexternalfile1Click", K::Feature, "", kInfoFeature},
    {"Modify/Meta-Data", "Write EXIF/IPTC tags into JPEG file", "WriteEXIFIPTCtagsintoJPEGfile1Click", K::Feature, "", kInfoFeature},
    {"Modify/Meta-Data", "Clear meta-data from memory (leave file intact)", "Clearmetadatafrommemoryleavefileintact1Click", K::Feature, "", kInfoFeature},
    {"Modify/Meta-Data", "Remove thumbnail from EXIF meta-data  (leave file intact)", "RemovethumbnailfromEXIFmetadataleavefileintact1Click", K::Feature, "", kInfoFeature},
    {"Modify", "Pre-Process", "PreProcess2Click", K::Feature, "", kPreProcFeature, false, "Ctrl+P"},
    {"Modify", "Filter Browser...", "FilterBrowser1Click", K::Feature, "", kDialogsFeature},
    // Shown, unlike in the original menus, or no one could reach the picker.
    {"Modify", "Plug-in Filters...", "PluginFilters1Click", K::Feature, "", kDialogsFeature},

    // Options
    {"Options", "Preferences...", "Preferences1Click", K::Feature, "", kConfigFeature},
    {"Options", "Installed Formats...", "InstalledFormats1Click", K::Feature, "", kConfigFeature},
    {"Options", "Installed Filters...", "InstalledFilters1Click", K::Feature, "", kConfigFeature},
    {"Options", "Logs...", "ErrorLog1Click", K::Feature, "", kConfigFeature},
    {"Options", "Configure Pre-Process", "ConfigurePreProcess1Click", K::Feature, "", kConfigFeature},

    // Help
    {"Help", "Help...", "Help2Click", K::Handler, "help", ""},
    {"Help", "Hot Keys...", "HotKeys1Click", K::Feature, "", kConfigFeature},
    {"Help", "Check for Update...", "CheckUpdate1Click", K::Feature, "", kConfigFeature},
    {"Help", "TAVIX Home Page", "TavixHomePage1Click", K::Pending, "", kNoAddress},
    {"Help", "TAVIX Software Page", "TavixSoftwarePage1Click", K::Pending, "", kNoAddress},
    {"Help", "Oculen Page", "OculenPage1Click", K::Pending, "", kNoAddress},
    {"Help", "On-Line Documentation", "OnLineDocumentation1Click", K::Pending, "", kNoAddress},
    {"Help", "Get More Plug-ins", "GetMorePlugins1Click", K::Pending, "", kNoAddress},
    {"Help", "About Tavix Oculen...", "About1Click", K::Feature, "", kConfigFeature},

    // The tool bar, after Open, Prev, Play and Next.
    {"ToolBar", "Speed", "SpeedBtnClick", K::Handler, "speed", ""},
    {"ToolBar", "Rotate Left", "rotLButtonClick", K::Filter, "QEL_IMAGE_ROTATE_90_LEFT", ""},
    {"ToolBar", "Rotate Right", "rotRButtonClick", K::Filter, "QEL_IMAGE_ROTATE_90_RIGHT", ""},
    {"ToolBar", "Pre-Proc", "PreProcess2Click", K::Feature, "", kPreProcFeature},
    {"ToolBar", "Zoom 1:1", "zoom11BtnClick", K::Handler, "zoom11", ""},
    {"ToolBar", "Fit Image", "fitBtnClick", K::Handler, "fit", ""},
    {"ToolBar", "Stretch", "ToolButton9Click", K::Handler, "stretch", ""},
    {"ToolBar", "Full Screen", "fullBtnClick", K::Feature, "", kFullScreenFeature},
    {"ToolBar", "Panoramic", "panoBtnClick", K::Feature, "", kFullScreenFeature},
    {"ToolBar", "Play List", "ListToolButtonClick", K::Existing, "Play List", ""},
    {"ToolBar", "Thumbs", "ThumbToolButtonClick", K::Existing, "Thumbnails", ""},
    {"ToolBar", "Info", "infoBtnClick", K::Existing, "Image Info", ""},
    {"ToolBar", "Folders", "folderBtnClick", K::Existing, "Multi-Folder Manager", ""},
    // The tool bar's pop-up menu.
    {"ToolBarPopup", "Show Captions", "ShowCaptions1Click", K::Handler, "captions", ""},
};
// clang-format on

constexpr const char* kPendingPrefix = "Not available yet: this command ";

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

bool StraightenAngle(int x1, int y1, int x2, int y2, double* angle)
{
    const double f = std::abs(double(x1) - x2);
    const double h = std::abs(double(y1) - y2);
    const double g = std::sqrt(f * f + h * h);
    // A vertical line or a point: the formula divides by zero.
    if (f == 0 || g == 0)
        return false;
    double c = (g * g - h * h + f * f) / (2 * f * g);
    c = std::clamp(c, -1.0, 1.0);
    double a = std::acos(c) * 180.0 / M_PI;
    if (x2 >= x1 && y2 >= y1)
        a = -a;
    if (angle)
        *angle = a;
    return true;
}

QString TMainCommands::PendingText(const char* note)
{
    return QString::fromLatin1(kPendingPrefix) + QString::fromLatin1(note) + QLatin1Char('.');
}

TMainCommands::TMainCommands(TMainForm* form) : QObject(form), form_(form)
{
    FilterRunner = [](const QString& id) { FilterManager().ExecuteFilter(id); };
    FilterRunnerNoPreview = [](const QString& id) { FilterManager().ExecuteFilterNoPreview(id); };
    RunResizeDialog = [](TResizeImageForm& dialog) { return dialog.Execute(); };
}

TMainCommands::~TMainCommands()
{
    UnregisterHotKeys();
    if (compare_)
        compare_->EndCompare();
}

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
                if (path.count(QLatin1Char('/')) == 1) {
                    auto sel = form_->FActions.find(QStringLiteral("Selection"));
                    if (sel != form_->FActions.end() && parent->actions().contains(sel->second))
                        before = sel->second;
                }
                parent->insertMenu(before, menu);
                if (!form_->FActions.count(title))
                    form_->FActions[title] = menu->menuAction();
            }
        }
    }
    menus_[path] = menu;
    return menu;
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
    const QString caption = QString::fromLatin1(row.caption);
    const QString menuPath = QString::fromLatin1(row.menu);
    const bool toolBar = menuPath == QLatin1String("ToolBar");
    auto& actions = form_->FActions;
    QAction* a = nullptr;

    if (toolBar) {
        // Tool buttons are actions of their own with the button's caption;
        // those of an existing menu item follow it.
        a = new QAction(caption, form_);
        if (row.kind == K::Pending || row.kind == K::Feature)
            a->setEnabled(false);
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
        if (!actions.count(caption))
            actions[caption] = a;
        actions[QStringLiteral("ToolBar.") + caption] = a;
    } else if (row.kind == K::Existing) {
        return; // placed by its own feature
    } else {
        auto found = actions.find(caption);
        if (found != actions.end() && !found->second->menu()) {
            a = found->second; // made by the menus already: bind it here
        } else {
            QMenu* menu = menuPath == QLatin1String("ToolBarPopup") ? nullptr : MenuFor(menuPath);
            a = new QAction(caption, form_);
            if (menu)
                menu->addAction(a);
            actions[caption] = a;
            if (row.kind == K::Pending || row.kind == K::Feature)
                a->setEnabled(false);
            // The image window's own top menus show the same action (the
            // Modify family is one menu object in both places).
            if (TViewImageForm* v = form_->ViewImageForm()) {
                const std::pair<const char*, QMenu*> tops[] = {
                    {"File", v->FileMenu}, {"View", v->ViewMenu}, {"Options", v->OptionsMenu}, {"Help", v->HelpMenu}};
                for (const auto& [top, own] : tops)
                    if (menuPath == QLatin1String(top) && own && own != menu)
                        own->addAction(a);
                v->addAction(a);
            }
        }
    }
    if (row.hidden)
        a->setVisible(false);
    if (row.shortcut) {
        a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        if (form_->ViewImageForm())
            form_->ViewImageForm()->addAction(a); // shortcuts while the main form hides
    }
    a->setData(QString::fromLatin1(row.handler));

    switch (row.kind) {
    case K::Filter:
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this, id = QString::fromLatin1(row.target)] { RunFilter(id); });
        break;
    case K::Handler:
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this, key = QString::fromLatin1(row.target)] { RunHandler(key); });
        break;
    case K::Pending:
        if (!a->isEnabled()) {
            // Until its feature connects it; the text goes once it does.
            const QString text = PendingText(row.note);
            a->setToolTip(text);
            a->setStatusTip(text);
            connect(a, &QAction::changed, a, [a, text] {
                if (a->isEnabled() && a->statusTip() == text) {
                    a->setStatusTip(QString());
                    a->setToolTip(a->text());
                }
            });
        }
        break;
    case K::Existing:
    case K::Feature:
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

    // "Show Captions" on the tool bar's pop-up menu.
    QAction* captions = form_->FActions[QStringLiteral("Show Captions")];
    captions->setCheckable(true);
    captions->setChecked(form_->FConfig.ShowMainCaptions);
    form_->mainToolBar->setContextMenuPolicy(Qt::ActionsContextMenu);
    form_->mainToolBar->addAction(captions);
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
    for (const auto& [key, pixmap] : icons) {
        auto it = form_->FActions.find(QString::fromLatin1(key));
        if (it != form_->FActions.end() && it->second->icon().isNull())
            it->second->setIcon(form_->style()->standardIcon(pixmap));
    }

    // The fixed keys of the main menu.
    const std::pair<const char*, QKeySequence> keys[] = {
        {"Open Directory...", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"Open from internet URL...", QKeySequence(Qt::CTRL | Qt::Key_U)},
    };
    for (const auto& [caption, key] : keys) {
        auto it = form_->FActions.find(QString::fromLatin1(caption));
        if (it != form_->FActions.end() && it->second->shortcut().isEmpty())
            it->second->setShortcut(key);
    }

    compare_ = std::make_unique<TCompareMode>(form_);
    compare_->Install();
    keys_ = new TMainKeyFilter(form_, this);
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
        if (v->SelectNone1Click)
            v->SelectNone1Click();
    };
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
    h->params->entries[0].value.i = g->Width();
    h->params->entries[1].value.i = g->Height();
    FilterRecord record{};
    record.size = sizeof(FilterRecord);
    record.params = h->params;
    TResizeImageForm dialog(form_->ViewImageForm());
    dialog.BitsPerPixel = PixelFormatBits(g->PixelFormat());
    dialog.SetParameters(&record);
    const bool ok = RunResizeDialog && RunResizeDialog(dialog);
    if (ok)
        dialog.WriteParameters();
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
        auto* s = new TSliderForm(form_->ViewImageForm());
        s->setWindowFlags(Qt::Popup);
        s->OnChange = [this, s](QObject*) {
            if (form_->FOpening)
                form_->FOpening->SetSlideInterval(s->GetValue());
        };
        slider_ = s;
    }
    auto* s = static_cast<TSliderForm*>(slider_);
    const int now = form_->FOpening ? form_->FOpening->ImageTimer.interval() : 3000;
    s->SetRange(TSliderForm::kMinValue, TSliderForm::kTrackMax, now);
    s->move(QCursor::pos());
    s->show();
}

void TMainCommands::Help2Click()
{
    const QString file = QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("help/help.html"));
    if (!QFileInfo::exists(file)) {
        HostServices().ShowPopupMessage(2, QStringLiteral("The help file was not found: ") + file);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

// --- folder operations of the multi-folder manager -------------------------------

void TMainCommands::FolderCommand(QObject*, int operation, const QString& folderIn)
{
    QString folder = folderIn;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    TViewImageForm* v = form_->ViewImageForm();
    TListForm* list = form_->FOpening ? form_->FOpening->List() : nullptr;
    if (!v || !list)
        return;
    if (operation != 5 && !QFileInfo(folder).isDir()) {
        HostServices().ReportWarning(0, QStringLiteral("Folder doesn't exist: ") + folder);
        return;
    }
    TPlayListModel& m = list->Model();
    const QString current = v->FFileName;
    const QString target = folder + QLatin1Char('/') + QFileInfo(current).fileName();
    switch (operation) {
    case 2:
        v->FLastFolder = folder;
        v->FOpenPath = folder;
        list->OpenDirectory(folder);
        return;
    case 3:
        v->FLastFolder = folder;
        v->FOpenPath = folder;
        if (form_->FOpening)
            form_->FOpening->Open1Click();
        return;
    case 4:
        v->FLastFolder = folder;
        v->FSavePath = folder;
        if (!current.isEmpty())
            v->SetFileCaption(target);
        v->SaveAs1Click();
        return;
    case 0: case 6: case 1: case 7: {
        const bool move = operation == 1 || operation == 7;
        const std::vector<int> rows = m.SelectedRows();
        if (rows.size() >= 2) {
            for (int row : rows) {
                const QString src = m.GetFile(row);
                const QString dst = folder + QLatin1Char('/') + QFileInfo(src).fileName();
                move ? HostServices().MoveFileLogged(src, dst) : HostServices().CopyFileLogged(src, dst);
            }
        } else if (!current.isEmpty()) {
            move ? HostServices().MoveFileLogged(current, target) : HostServices().CopyFileLogged(current, target);
        }
        return;
    }
    case 5: {
        const std::vector<int> rows = m.SelectedRows();
        if (rows.size() >= 2)
            list->DeleteSelectedFiles();
        else if (!current.isEmpty())
            HostServices().DeleteFileLogged(current);
        return;
    }
    default:
        return;
    }
}

// --- tray --------------------------------------------------------------------------

void TMainCommands::ShowTrayControls()
{
    if (tray_)
        return;
    if (!trayPopup_) {
        trayPopup_ = new QMenu(form_->ViewImageForm());
        trayPopup_->setObjectName(QStringLiteral("trayPopup"));
        auto item = [this](const char* caption, std::function<void()> run, QStyle::StandardPixmap icon) {
            QAction* a = trayPopup_->addAction(form_->style()->standardIcon(icon), QString::fromLatin1(caption));
            connect(a, &QAction::triggered, this, run);
        };
        TMainForm* f = form_;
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
            if (it != f->FActions.end() && it->second->isEnabled() && !f->FConfig.Busy)
                it->second->trigger();
        };
    };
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
    auto* c = new TMainCommands(form);
    c->Install();
    return c;
}
