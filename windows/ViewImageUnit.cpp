/*
 * Shows one picture in a main window, zoomed by powers of two, inside a scroll box surrounded by
 * nested splitters that hold hidden dock panels, under a zoom menu and over a status bar of four
 * text panels. An open goes through the codec host into graphic_, then ResetView, then PlaceImage,
 * which chooses between stretching into the window, fitting to the screen or keeping the fixed
 * step FZoomStep. While a read runs, a reduced copy can stand in for the picture; DropReducedCopy
 * ends that state once the read returns. Settings are read and written under one registry key; the
 * full-screen views are made only when first needed. Owners learn of events through optional
 * std::function hooks that each Do method calls when set.
 */
#include "ViewImageUnit.h"
#include "formats/TavixGraph.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "ImageView.h"
#include "MessageBox.h"
#include "FullScreenViews.h"
#include "QelWindowUnit.h"
#include "Registry.h"
#include "TavixSysUtils.h"
#include "formats/QELFormatUtils.h"
#include "formats/TavixFormatManager.h"
#include "QELConfig.h"

#include <QAction>
#include <QPrinter>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <sys/utsname.h>

namespace {

// Used in the window title and as the caption of the Goto Zoom error box.
const QString kProductName = QStringLiteral("TAVIX Oculen n5");

// Scaled sizes stay well inside the 32-bit coordinates of widgets and
// scroll bars: zooming in stops once the larger side would pass this.
constexpr double kMaxScaledSide = double(1 << 28);


// The open dialog's filter, until the codec host lists its formats.
// The codec host's open filter: every readable format, then each format.
QString OpenDialogFilter()
{
    // ExecuteOpenDialog passes this to setNameFilter and hands the chosen filter's 1-based
    // position back to the codec host.
    return FormatManager().GetOpenFilter();
}

// -------------------------------------------------------------------------

QSplitter* MakeSplitter(Qt::Orientation o, const char* name, QWidget* parent)
{
    // Children cannot collapse, so no pane can be dragged down to zero size and lost; the handle
    // is 4 pixels wide.
    auto* s = new QSplitter(o, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setChildrenCollapsible(false);
    s->setHandleWidth(4);
    return s;
}

QWidget* MakeDockPanel(const char* name, QWidget* parent)
{
    // A bare panel with a zero-margin vertical layout for whatever is docked into it. It starts
    // hidden, so it takes no room in its splitter until something shows it.
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    w->hide();
    return w;
}

} // namespace

// graphic_ is made in the initialiser list, so it already exists when CreateControls gives its
// pointer to the scroll box.
TViewImageForm::TViewImageForm(QWidget* owner) : QMainWindow(owner, Qt::Window), graphic_(std::make_unique<TBitmap>())
{
    setObjectName(QStringLiteral("ViewImageForm"));
    setMinimumSize(150, 100);
    // Its own task-bar entry: a window of its own although the main form
    // is its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // CreateControls makes ScrollBox and the status panels, and CreateMenus makes the zoom
    // actions; UpdateCaption and the zoom code use both.
    CreateControls();
    CreateMenus();
    CreateTools(); // the mouse tools, their menu and keys (ViewImageTools.cpp)
    CreateFileCommands(); // save, print, clipboard (ViewImageFileCommands.cpp)

    // Creation state.
    FAutoResize = false;
    FZoomStep = 0;
    FCurrentTool = 0;
    FPasteCounter = 1;
    FStartFullScreen = false;
    FFullScreenOnly = false;
    // The kernel release string is read as major.minor, e.g. "5.15.0" gives 5 and 15. If uname
    // fails, both fields are left as they were.
    struct utsname un {};
    if (uname(&un) == 0)
        std::sscanf(un.release, "%d.%d", &FOSMajor, &FOSMinor);
    // The default section is the object name "ViewImageForm"; SetRegistrySection can later put a
    // prefix in front of it.
    FRegistrySection = objectName();
    FPressPoint = QPoint(0, 0);
    setAcceptDrops(true);
    // At creation the file name is empty and FZoomStep is 0, so the title starts as "[1:1]  -
    // TAVIX Oculen n5".
    UpdateCaption();
    resize(900, 650);
}

TViewImageForm::~TViewImageForm()
{
    // Settings are saved first, while the menu actions and the config are still alive.
    SaveSettings();
    fullScreen_.reset();
    // graphic_ is destroyed after this body, but the scroll box is a child widget and is deleted
    // later, by the base class. Detaching the pointer here keeps the scroll box from holding a
    // dangling one in between.
    ScrollBox->SetGraphic(nullptr);
}

void TViewImageForm::CreateControls()
{
    // Layout from outside in: ClientPanel stacks Client2Panel over mbotDockPanel, Client2Panel
    // stacks ClientPanel4 over BotDockPanel, ClientPanel4 stacks Client3Panel over
    // imgBotDockPanel, and Client3Panel sets LeftDockPanel, ScrollBox and rightDockPanel side by
    // side.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    TopDockPanel = new QWidget(central);
    TopDockPanel->setObjectName(QStringLiteral("TopDockPanel"));
    auto* topLayout = new QVBoxLayout(TopDockPanel);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    layout->addWidget(TopDockPanel);

    // Nested panels, each with a bottom dock panel behind a splitter:
    // window tabs, thumbnails, then the file manager under the image.
    ClientPanel = MakeSplitter(Qt::Vertical, "ClientPanel", central);
    // Stretch 1 gives the splitters all the height left over below TopDockPanel.
    layout->addWidget(ClientPanel, 1);
    Client2Panel = MakeSplitter(Qt::Vertical, "Client2Panel", ClientPanel);
    ClientPanel->addWidget(Client2Panel);
    mbotDockPanel = MakeDockPanel("mbotDockPanel", ClientPanel);
    ClientPanel->addWidget(mbotDockPanel);
    // handle(1) is the handle in front of a splitter's second widget, here the one just above
    // mbotDockPanel; the same pattern picks out the other dock splitters below.
    mbotSplitter = ClientPanel->handle(1);

    ClientPanel4 = MakeSplitter(Qt::Vertical, "ClientPanel4", Client2Panel);
    Client2Panel->addWidget(ClientPanel4);
    BotDockPanel = MakeDockPanel("BotDockPanel", Client2Panel);
    Client2Panel->addWidget(BotDockPanel);
    BotSplitter = Client2Panel->handle(1);

    Client3Panel = MakeSplitter(Qt::Horizontal, "Client3Panel", ClientPanel4);
    ClientPanel4->addWidget(Client3Panel);
    imgBotDockPanel = MakeDockPanel("imgBotDockPanel", ClientPanel4);
    ClientPanel4->addWidget(imgBotDockPanel);
    imgBotSplitter = ClientPanel4->handle(1);

    // Left pane: the information panel on top, the play list below it.
    LeftDockPanel = MakeSplitter(Qt::Vertical, "LeftDockPanel", Client3Panel);
    LeftDockPanel->hide();
    Client3Panel->addWidget(LeftDockPanel);
    InfoDockPanel = MakeDockPanel("InfoDockPanel", LeftDockPanel);
    LeftDockPanel->addWidget(InfoDockPanel);
    ScrollBox = new TImageScrollBox(Client3Panel);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    Client3Panel->addWidget(ScrollBox);
    // Index 1 is the scroll box, so extra width goes to the image and not to the side panels.
    Client3Panel->setStretchFactor(1, 1);
    LeftSplitter = Client3Panel->handle(1);
    rightDockPanel = MakeDockPanel("rightDockPanel", Client3Panel);
    Client3Panel->addWidget(rightDockPanel);
    // handle(2) sits between the scroll box and rightDockPanel.
    rightSplitter = Client3Panel->handle(2);
    InfoSplitter = nullptr; // exists once a second panel shares the left pane

    ScrollBox->SetGraphic(graphic_.get());
    // The scroll box reports its events through these hooks. OnWheel returns whether the form used
    // the wheel (see ScrollBoxWheel).
    ScrollBox->OnPaint = [this] { DoScroll(); };
    ScrollBox->OnResize = [this] { ScrollBoxResize(); };
    ScrollBox->OnWheel = [this](int delta) { return ScrollBoxWheel(delta); };
    ScrollBox->OnMouseMove = [this](QPoint p) { ScrollBoxMouseMove(p); };
    ScrollBox->OnMousePress = [this](QPoint p, Qt::MouseButton b) { ScrollBoxOutsideMouseDown(p, b); };

    // Status bar: four panels, design widths 120, 90, 200 and the rest.
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("StatusBar"));
    sb->setSizeGripEnabled(true);
    const int widths[3] = {120, 90, 200};
    const char* texts[4] = {"(1000*1000*24bpp)", "(1000*1000)", "ZOOM", ""};
    // The sample texts are only used to measure each panel in the current font and are cleared
    // straight after. For example, panel 0 becomes max(120, width of "(1000*1000*24bpp)" + 8)
    // wide. Panel 3 has no fixed width and takes stretch 1; resizeEvent later replaces the width
    // of panel 2.
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(texts[i]), sb);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(1);
        // The design widths, or what the design text needs in this font.
        if (i < 3)
            label->setFixedWidth(std::max(widths[i], label->sizeHint().width() + 8));
        label->clear();
        sb->addWidget(label, i == 3 ? 1 : 0);
        StatusPanels[i] = label;
    }
    // The filter lets the progress strip follow the status bar's size (see eventFilter).
    sb->installEventFilter(this);
}

void TViewImageForm::CreateMenus()
{
    QMenuBar* mb = menuBar();
    FileMenu = mb->addMenu(tr("&File"));
    FileMenu->setObjectName(QStringLiteral("File1"));
    // QKeySequence::Open is the platform's standard open shortcut.
    Open1 = FileMenu->addAction(tr("&Open..."), this, [this] { ExecuteOpenDialog(); });
    Open1->setObjectName(QStringLiteral("Open1"));
    Open1->setShortcut(QKeySequence::Open);
    ListMenu = mb->addMenu(tr("&List"));
    ListMenu->setObjectName(QStringLiteral("List1"));
    ViewMenu = mb->addMenu(tr("&View"));
    ViewMenu->setObjectName(QStringLiteral("View1"));
    ZoomMenu = ViewMenu->addMenu(tr("&Zoom"));
    ZoomMenu->setObjectName(QStringLiteral("Zoom1Menu"));
    // Each zoom item is wired to a member function through a pointer to that member; an empty key
    // sequence leaves the item without a shortcut.
    auto add = [this](const char* name, const QString& caption, QKeySequence key, void (TViewImageForm::*slot)()) {
        QAction* a = ZoomMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        addAction(a); // shortcuts work while the menu bar is hidden too
        return a;
    };
    // F5 zooms out, F6 zooms in and F8 returns to 1:1.
    Less1 = add("Less1", tr("Zoom &Out"), QKeySequence(Qt::Key_F5), &TViewImageForm::Less1Click);
    More1 = add("More1", tr("Zoom &In"), QKeySequence(Qt::Key_F6), &TViewImageForm::More1Click);
    GotoZOOM1 = add("GotoZOOM1", tr("Goto Zoom"), QKeySequence(), &TViewImageForm::GotoZOOM1Click);
    Zoom111 = add("Zoom111", tr("&Zoom = 0 (1:1)"), QKeySequence(Qt::Key_F8), &TViewImageForm::Zoom111Click);
    ZoomMenu->addSeparator();
    FitZoomToSCREEN1 = add("FitZoomToSCREEN1", tr("Fit Zoom to SCREEN"), QKeySequence(),
                           &TViewImageForm::FitZoomToSCREEN1Click);
    FitImageToWindow1 = add("FitImageToWindow1", tr("Fit Image to WINDOW"), QKeySequence(),
                            &TViewImageForm::FitImageToWindow1Click);
    AutoResize1 = add("AutoResize1", tr("Fit Window to Image (Auto Resize Window)"), QKeySequence(),
                      &TViewImageForm::AutoResize1Click);
    // The two fit items are one radio group in which neither may be checked.
    auto* fitGroup = new QActionGroup(this);
    fitGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {FitZoomToSCREEN1, FitImageToWindow1}) {
        a->setCheckable(true);
        fitGroup->addAction(a);
    }
    // Fit to screen is the default until LoadSettings reads the stored choice. AutoResize1 is
    // checkable but stays outside the group, so it can be on together with either fit.
    FitZoomToSCREEN1->setChecked(true);
    AutoResize1->setCheckable(true);
    OptionsMenu = mb->addMenu(tr("&Options"));
    OptionsMenu->setObjectName(QStringLiteral("Options1"));
    HelpMenu = mb->addMenu(tr("&Help"));
    HelpMenu->setObjectName(QStringLiteral("Help1"));
}

// --- opening and showing ---------------------------------------------------

bool TViewImageForm::OpenImageFile(const QString& name)
{
    // Any exception from the steps below ends up in the outer catch. That catch shows a warning
    // and the method returns false.
    bool loaded = false;
    try {
        if (SelectNone1Click)
            SelectNone1Click();
        if (AskSaveChanges)
            AskSaveChanges(); // the answer does not stop the opening
        FModified = false;
        const QString ext = QFileInfo(name).suffix().toLower();
        // A raw file is refused while the full-screen preview is showing. This happens before the
        // cursor changes, but after FModified has already been cleared.
        if (IsPreviewShowing() && ext == QLatin1String("raw"))
            return false;
        if (ext == QLatin1String("raw"))
            FormatManager().ForceRawForNextRead();
        // A blank override cursor, as a hidden-cursor view sets, is left alone, so the wait cursor
        // never makes the pointer visible.
        const bool cursorHidden = QApplication::overrideCursor() &&
                                  QApplication::overrideCursor()->shape() == Qt::BlankCursor;
        // A reduced copy shown from within the read sets the wait cursor
        // once it is on the screen.
        waitCursorAfterCopy_ = !cursorHidden && !reducedCopyName_.isEmpty() && reducedCopyName_ == name;
        // The announced name applies to this one open only.
        reducedCopyName_.clear();
        if (!cursorHidden && !waitCursorAfterCopy_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto cursorOff = [this, cursorHidden] {
            if (!cursorHidden && !waitCursorAfterCopy_)
                QApplication::restoreOverrideCursor();
            waitCursorAfterCopy_ = false;
        };
        // Starts non-zero, so it only reads as success after LoadGraphic returns 0.
        int rc = 1;
        try {
            rc = FormatManager().LoadGraphic(name, graphic_.get());
        } catch (...) {
            DropReducedCopy(false);
            cursorOff();
            throw;
        }
        // On success the loaded picture has already replaced the copy. On failure a shown copy
        // empties the window; without a copy the old picture stays.
        DropReducedCopy(rc == 0);
        cursorOff();
        if (rc == 0) {
            FFileName = name;
            FNoFile = false;
            // The fixed palette is forced onto images of 8 bits per pixel or less. The last
            // argument is the palette's highest index, e.g. 255 for 256 entries.
            if (FFixedPaletteOn && !FFixedPalette.empty() && graphic_->BitsPerPixel() <= 8)
                SetBitmapPaletteRGB(*graphic_, FFixedPalette, int(FFixedPalette.size()) - 1);
            ResetView();
            if (FHost)
                FHost->ImageLoaded();
            loaded = true;
        } else {
            // A failed open keeps FFileName, so the title still names the previous file.
            ReportOpenFailure(name);
        }
    } catch (...) {
        HostServices().ReportWarning(0, QStringLiteral("Error opening image !"));
    }
    return loaded;
}

// The status line says which file could not be opened and why; the old
// picture stays.
void TViewImageForm::ReportOpenFailure(const QString& name)
{
    // The codec host's reason is used when it gives one, otherwise a generic text; both go to
    // status panel 2.
    QString why = FormatManager().LastOpenError();
    if (why.isEmpty())
        why = QStringLiteral("the image could not be read");
    SetStatusText(2, QStringLiteral("Cannot open \"%1\": %2").arg(QFileInfo(name).fileName(), why));
}

// After the open that a reduced copy stood in for: the picture has taken
// its place, or the window is empty again.
void TViewImageForm::DropReducedCopy(bool replaced)
{
    // Nothing happens unless a reduced copy is being shown.
    if (!reducedCopy_)
        return;
    reducedCopy_ = false;
    if (replaced)
        return;
    graphic_->Clear();
    // Zeroing the stored size makes the next ResetView treat any picture as a new size and place
    // it afresh.
    FImageWidth = FImageHeight = 0;
    FFileName.clear();
    SetStatusText(0, QString());
    UpdateCaption();
    ScrollBox->viewport()->update();
}

void TViewImageForm::SetBitmap(const TBitmap& bitmap)
{
    // The selection is dropped only when the new bitmap's size differs from the current one.
    if ((uint32_t(bitmap.Width()) != FImageWidth || uint32_t(bitmap.Height()) != FImageHeight) && SelectNone1Click)
        SelectNone1Click();
    graphic_->Assign(bitmap);
    ResetView();
    ScrollBox->viewport()->update();
}

void TViewImageForm::ImageChanged()
{
    ResetView();
    // Set after ResetView, so the picture is marked as modified by whatever changed it.
    graphic_->Modified = true;
    ScrollBox->viewport()->update();
}

void TViewImageForm::RefreshView()
{
    // While the preview is showing, the full-screen view is redrawn instead of this window.
    if (IsPreviewShowing()) {
        fullScreen_->Refresh();
        return;
    }
    ScrollBox->viewport()->update();
}

void TViewImageForm::ResetView()
{
    // An empty picture leaves the status texts, caption and zoom as they are.
    if (graphic_->Empty())
        return;
    try {
        // For example "(640*480*" followed by the depth's short name and ")"; panel 3 gets
        // "[position] " and the codec host's info line.
        SetStatusText(0, QStringLiteral("(%1*%2*%3)")
                             .arg(graphic_->Width())
                             .arg(graphic_->Height())
                             .arg(ColorDepthShortName(int(graphic_->PixelFormat()))));
        const QString pos = FHost ? FHost->GetPlayListPosition() : QString();
        SetStatusText(3, QStringLiteral("[") + pos + QStringLiteral("] ") + FormatManager().GetLastFileInfoLine());
    } catch (...) {
        // The texts are a courtesy; the caption and the fit still run.
    }
    UpdateCaption();
    // The preview is started again, so it takes up the new picture.
    if (IsPreviewShowing())
        StartFullScreenPreview();
    ScrollBox->viewport()->update();
    // A picture of the same size keeps the current zoom and scroll position; only a change of size
    // places it anew.
    if (uint32_t(graphic_->Width()) == FImageWidth && uint32_t(graphic_->Height()) == FImageHeight)
        return;
    PlaceImage(uint32_t(graphic_->Width()), uint32_t(graphic_->Height()));
}

// The zoom, the scroll range and the place of a picture of this size.
void TViewImageForm::PlaceImage(uint32_t width, uint32_t height)
{
    // Stretching to the window wins over fitting to the screen, which wins over the fixed step.
    // FStartFullScreen is acted on only in the fixed-step case.
    FImageWidth = width;
    FImageHeight = height;
    if (FitImageToWindow1->isChecked()) {
        StretchToWindow();
    } else if (FitZoomToSCREEN1->isChecked()) {
        FitZoomToScreen();
    } else {
        SetZoom(FZoomStep);
        if (FStartFullScreen)
            StartFullScreenPreview();
    }
}

// --- the first picture, shown reduced while it is read -------------------------

QSize TViewImageForm::ReducedDisplaySize(uint32_t width, uint32_t height) const
{
    // An empty size means no reduced copy is wanted. This is the case for a zero size, a picture
    // already in the window, the preview showing, or a start in full screen.
    if (width == 0 || height == 0 || !graphic_->Empty() || IsPreviewShowing() || FStartFullScreen)
        return QSize();
    const int boxW = ScrollBox->width(), boxH = ScrollBox->height();
    qint64 w = 0, h = 0;
    if (FitImageToWindow1->isChecked()) {
        // As StretchToWindow places it.
        if (boxW < 1 || boxH < 1 ||
            (FConfig && FConfig->ImgView.NoStretchSmallImages && width < uint32_t(boxW) && height < uint32_t(boxH)))
            return QSize();
        // For example, 4000x3000 stretched into an 800x800 box gives 800x600.
        const QSize stretched = StretchedSize(width, height, boxW, boxH);
        w = stretched.width();
        h = stretched.height();
    } else {
        // As FitZoomToScreen and SetZoom place it.
        const double longest = double(std::max(width, height));
        int step = FZoomStep;
        if (FitZoomToSCREEN1->isChecked() && boxW > 0 && boxH > 0)
            step = FittingStep(width, height, boxW, boxH);
        else if (AllowedStep(step, longest) != step)
            return QSize(); // the zoom refuses the step
        // A step of 0 or more shows the picture at full size or larger, so a reduced copy would
        // gain nothing.
        if (step >= 0)
            return QSize();
        // For example, 4000x3000 at step -3 gives 500x375.
        w = qint64(RoundHalfToEven(std::ldexp(double(width), step)));
        h = qint64(RoundHalfToEven(std::ldexp(double(height), step)));
    }
    // A stretch that does not shrink the picture needs no reduced copy either.
    if (w >= qint64(width) && h >= qint64(height))
        return QSize();
    // The size is returned in device pixels. At ratio 1.5, 500x375 becomes 750x563 (562.5 rounded
    // up).
    const double ratio = devicePixelRatioF();
    return QSize(int(std::ceil(double(w) * ratio)), int(std::ceil(double(h) * ratio)));
}

void TViewImageForm::ShowReducedCopy(TBitmap& copy, uint32_t width, uint32_t height, const QString& name)
{
    // A copy is only shown in an empty window.
    if (copy.Empty() || !graphic_->Empty())
        return;
    if (FFixedPaletteOn && !FFixedPalette.empty() && copy.BitsPerPixel() <= 8)
        SetBitmapPaletteRGB(copy, FFixedPalette, int(FFixedPalette.size()) - 1);
    // The window takes over the copy's bitmap and palette handles instead of copying the pixels.
    graphic_->AttachHandles(copy.ReleaseHandle(), copy.ReleasePalette());
    reducedCopy_ = true;
    FFileName = name;
    SetStatusText(0, QStringLiteral("(%1*%2*%3)")
                         .arg(width)
                         .arg(height)
                         .arg(ColorDepthShortName(int(graphic_->PixelFormat()))));
    // The full picture's size is placed, not the copy's, so zoom, scroll range and title already
    // match the final image.
    PlaceImage(width, height);
    UpdateCaption();
    // repaint paints at once instead of queueing an update, so the copy is on screen before
    // control returns.
    ScrollBox->viewport()->repaint();
    if (waitCursorAfterCopy_) {
        waitCursorAfterCopy_ = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void TViewImageForm::ShowImageWindow()
{
    // Nothing is shown while the preview is showing; otherwise the hook runs even when the window
    // was already active.
    if (IsPreviewShowing())
        return;
    if (!isVisible() || !isActiveWindow()) {
        show();
        raise();
        activateWindow();
    }
    DoImageWindowShown();
}

bool TViewImageForm::ExecuteOpenDialog()
{
    QFileDialog dialog(this, tr("Open"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(OpenDialogFilter());
    if (!FLastFolder.isEmpty())
        dialog.setDirectory(FLastFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // The selected filter's position is passed 1-based, so the first filter is 1. A filter not
    // found in the list gives indexOf -1 and so 0.
    FormatManager().ForceRawForOpenFilter(int(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1);
    // Only the first selected file is opened; the dialog, with the whole selection, goes to
    // OnFilesChosen. The result is true even if that open failed.
    OpenImageFile(dialog.selectedFiles().first());
    DoFilesChosen(&dialog);
    return true;
}

void TViewImageForm::SetFileCaption(const QString& name)
{
    // Only the stored name changes; the title follows at the next UpdateCaption.
    FFileName = name;
}

bool TViewImageForm::IsPreviewShowing() const
{
    return fullScreen_ && fullScreen_->PreviewShowing();
}

QString TViewImageForm::ZoomText(int step)
{
    // Step 3 gives "8:1", step -2 gives "1:4" and step 0 gives "1:1"; format 'f' with 0 digits
    // prints no decimals.
    const double f = std::ldexp(1.0, std::abs(step));
    const QString n = QString::number(f, 'f', 0);
    return step >= 0 ? n + QStringLiteral(":1") : QStringLiteral("1:") + n;
}

void TViewImageForm::UpdateCaption()
{
    const QString zoom = ZoomText(FZoomStep);
    setWindowTitle(QStringLiteral("[%1] %2 - %3").arg(zoom, QFileInfo(FFileName).fileName(), kProductName));
}

// --- full-screen flags --------------------------------------------------------

void TViewImageForm::SetStartFullScreen(bool on)
{
    FStartFullScreen = on;
    if (on)
        StartFullScreenPreview();
}

void TViewImageForm::SetFullScreenOnly(bool on)
{
    FFullScreenOnly = on;
    SetStartFullScreen(true);
}

TFullScreenViews& TViewImageForm::FullScreenViews()
{
    // Made on first use. If settings were already loaded, the new views read them at once;
    // otherwise LoadSettings loads them later.
    if (!fullScreen_) {
        fullScreen_ = std::make_unique<TFullScreenViews>(this);
        if (settingsLoaded_)
            fullScreen_->LoadSettings(SettingsKey());
    }
    return *fullScreen_;
}

void TViewImageForm::SetPreviewQuitsApplication(bool on)
{
    FullScreenViews().SetPreviewQuits(on);
}

void TViewImageForm::StartFullScreenPreview()
{
    FullScreenViews().StartPreview();
}

void TViewImageForm::ShowNavigate()
{
    FullScreenViews().ShowNavigate(true);
}

void TViewImageForm::ShowPanoramic()
{
    FullScreenViews().ShowPanoramic(true);
}

void TViewImageForm::TerminateIfFullScreenOnly()
{
    if (FFullScreenOnly)
        QApplication::quit();
}

// --- settings -------------------------------------------------------------------

void TViewImageForm::SetRegistrySection(const QString& section)
{
    // Each call puts another prefix in front, e.g. "Main" turns "ViewImageForm" into
    // "Main\ViewImageForm".
    FRegistrySection = section + QLatin1Char('\\') + FRegistrySection;
}

QString TViewImageForm::SettingsKey() const
{
    return QString::fromUtf8(registry::kTavixKey) + QLatin1Char('\\') + FRegistrySection;
}

void TViewImageForm::LoadSettings()
{
    const std::string key = SettingsKey().toStdString();
    ReadWindowPlacement(*this, key);
    FZoomStep = registry::ReadInteger(key, "ZoomRatio", FZoomStep);
    if (FConfig) {
        FConfig->ImgView.NoStretchSmallImages =
            registry::ReadBool(key, "NoStretchSmallImages", FConfig->ImgView.NoStretchSmallImages);
    }
    // The stored value is read inverted because AutoResize1Click toggles it back. A stored true
    // gives false here, and the click turns it true, checks the item and resizes the window.
    FAutoResize = !registry::ReadBool(key, "AutoResize", FAutoResize);
    AutoResize1->setChecked(FAutoResize);
    AutoResize1Click();
    FitZoomToSCREEN1->setChecked(registry::ReadBool(key, "EntireImageSCREEN", FitZoomToSCREEN1->isChecked()));
    // If both stored values are true, checking the window item unchecks the screen item through
    // the exclusive group, so the window fit wins.
    FitImageToWindow1->setChecked(registry::ReadBool(key, "EntireImageWINDOW", FitImageToWindow1->isChecked()));
    if (FConfig) {
        FConfig->WheelOperation =
            uint8_t(std::clamp(registry::ReadInteger(key, "WheelOperation", FConfig->WheelOperation), 0, 255));
    }
    LoadFileSettings(key);
    // Set before the full-screen views load, so views made afterwards read the settings
    // themselves.
    settingsLoaded_ = true;
    if (fullScreen_)
        fullScreen_->LoadSettings(SettingsKey());
}

void TViewImageForm::SaveSettings()
{
    // Without a config, or before LoadSettings has run, nothing is written, so defaults never
    // overwrite what is stored.
    if (!FConfig || !settingsLoaded_)
        return;
    const std::string key = SettingsKey().toStdString();
    WriteWindowPlacement(*this, key);
    registry::WriteInteger(key, "ZoomRatio", FZoomStep);
    registry::WriteBool(key, "NoStretchSmallImages", FConfig->ImgView.NoStretchSmallImages);
    registry::WriteBool(key, "AutoResize", FAutoResize);
    registry::WriteBool(key, "EntireImageSCREEN", FitZoomToSCREEN1->isChecked());
    registry::WriteBool(key, "EntireImageWINDOW", FitImageToWindow1->isChecked());
    registry::WriteInteger(key, "WheelOperation", FConfig->WheelOperation);
    SaveFileSettings(key);
    if (fullScreen_)
        fullScreen_->SaveSettings(SettingsKey());
}

void TViewImageForm::SetWheelHandlers(std::function<void()> up, std::function<void()> down)
{
    // wheelEvent calls these for wheel turns that the scroll box did not take.
    wheelUp_ = std::move(up);
    wheelDown_ = std::move(down);
}

// --- coordinates ----------------------------------------------------------------

QPoint TViewImageForm::ScreenToImage(QPoint p) const
{
    // Screen to image divides by 2^step and rounds down. At step 1, x 7 gives 3; at step -2, x 10
    // gives 40. The double is clamped to the int range before the cast, then the point is clamped
    // into the picture, which gives 0 for an empty one.
    const double f = std::ldexp(1.0, FZoomStep);
    int x = int(std::clamp<double>(std::floor(p.x() / f), INT_MIN, INT_MAX));
    int y = int(std::clamp<double>(std::floor(p.y() / f), INT_MIN, INT_MAX));
    x = std::max(0, std::min(x, graphic_->Width() - 1));
    y = std::max(0, std::min(y, graphic_->Height() - 1));
    return QPoint(x, y);
}

QPoint TViewImageForm::ImageToScreen(QPoint p) const
{
    const double f = std::ldexp(1.0, FZoomStep);
    // The product is rounded half to even: at step -1, x 3 gives 1.5 and so 2, and x 5 gives 2.5
    // and also 2.
    return QPoint(int(std::clamp(RoundHalfToEven(f * p.x()), double(INT_MIN), double(INT_MAX))),
                  int(std::clamp(RoundHalfToEven(f * p.y()), double(INT_MIN), double(INT_MAX))));
}

// --- zoom -------------------------------------------------------------------------

bool TViewImageForm::CanZoomTo(int step)
{
    // A reduction is accepted only while the rounded longest side stays above 50 pixels: 400
    // pixels at step -3 gives 50 and is refused, at -2 it gives 100 and is accepted. An
    // enlargement is accepted only up to kMaxScaledSide, and step 0 is always accepted. On success
    // the step is stored in FZoomStep.
    const double side = std::ldexp(double(std::max(FImageWidth, FImageHeight)), step);
    const double s = RoundHalfToEven(side);
    if (!(s > 50 || step >= 0))
        return false;
    if (step > 0 && side > kMaxScaledSide)
        return false;
    FZoomStep = step;
    return true;
}

void TViewImageForm::SetZoom(int step)
{
    // Nothing changes when the picture is empty or the step is refused.
    if (graphic_->Empty() || !CanZoomTo(step))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Leaving stretch mode, the requested step gives way to the one fitting the box, and screen
    // fit is checked, which unchecks the window fit.
    if (FitImageToWindow1->isChecked()) {
        FitZoomToArea(ScrollBox->width(), ScrollBox->height());
        FitZoomToSCREEN1->setChecked(true);
    }
    stretchMode_ = false;
    // For example, 1000 pixels at step -3 gives 125.
    FScaledWidth = uint32_t(RoundHalfToEven(std::ldexp(double(FImageWidth), FZoomStep)));
    FScaledHeight = uint32_t(RoundHalfToEven(std::ldexp(double(FImageHeight), FZoomStep)));
    FDirectPaint = UseDirectPaint();
    // Resizing the window needs the new scaled size, so it comes after that size is computed and
    // before the scroll box takes it.
    if (FAutoResize)
        AutoResizeWindow();
    ScrollBox->SetDisplaySize(FScaledWidth, FScaledHeight, true);
    // The scroll position is set so that FCursorPoint lands in the middle of the client area.
    const QPoint c = ImageToScreen(FCursorPoint);
    ScrollBox->SetHorzPosition(qint64(c.x()) - ScrollBox->ClientWidth() / 2);
    ScrollBox->SetVertPosition(qint64(c.y()) - ScrollBox->ClientHeight() / 2);
    UpdateCaption();
    ScrollBoxResize();
    DoZoomChanged();
    QApplication::restoreOverrideCursor();
}

void TViewImageForm::FitZoomToArea(int width, int height)
{
    if (FImageWidth == 0 || FImageHeight == 0)
        return;
    // A non-positive area has no fitting step: keep the current one.
    if (width <= 0 || height <= 0)
        return;
    // For example, 4000x3000 in 1000x700: log2(0.25) gives -2, log2(0.233) rounded down gives -3,
    // so the step is -3 and the scaled size 500x375.
    FZoomStep = FittingStep(FImageWidth, FImageHeight, width, height);
}

// The largest power-of-two step at which a picture of this size fits the
// area, as the zoom accepts it.
int TViewImageForm::FittingStep(uint32_t imageW, uint32_t imageH, int width, int height)
{
    // An area larger than the picture gives a positive step: 100x100 in 800x600 gives min(3, 2) =
    // 2, so 400x400.
    const double a = std::floor(std::log2(double(width) / imageW));
    const double b = std::floor(std::log2(double(height) / imageH));
    return AllowedStep(int32_t(std::min(a, b)), double(std::max(imageW, imageH)));
}

// A fit gives the step the zoom accepts nearest to it: the zoom refuses a
// reduction to 50 pixels or less and an enlargement past the largest side,
// and a refused step would leave the scaled size of the previous image.
int TViewImageForm::NearestAllowedStep(int step) const
{
    return AllowedStep(step, double(std::max(FImageWidth, FImageHeight)));
}

int TViewImageForm::AllowedStep(int step, double longest)
{
    // Moves the step towards 0 until the zoom would accept it. For a longest side of 400, step -4
    // (25) and -3 (50) are too small, so the result is -2 (100).
    while (step < 0 && RoundHalfToEven(std::ldexp(longest, step)) <= 50)
        ++step;
    while (step > 0 && std::ldexp(longest, step) > kMaxScaledSide)
        --step;
    return step;
}

int TViewImageForm::SideDockWidth() const
{
    // Only visible widgets count, splitter handles included.
    int w = 0;
    for (QWidget* c : {static_cast<QWidget*>(LeftDockPanel), static_cast<QWidget*>(LeftSplitter), rightDockPanel,
                       static_cast<QWidget*>(rightSplitter)})
        if (c && c->isVisible())
            w += c->width();
    return w;
}

int TViewImageForm::TopBottomDockHeight() const
{
    int h = 0;
    for (QWidget* c : {TopDockPanel, static_cast<QWidget*>(BotSplitter), BotDockPanel,
                       static_cast<QWidget*>(mbotSplitter), mbotDockPanel, imgBotDockPanel,
                       static_cast<QWidget*>(imgBotSplitter), static_cast<QWidget*>(statusBar())})
        if (c && c->isVisible())
            h += c->height();
    return h;
}

QPoint TViewImageForm::GetWorkAreaLimit() const
{
    // The desktop's work area (without panels and docks) of the window's screen.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QPoint(width(), height());
    const QRect a = screen->availableGeometry();
    // The exclusive bottom-right corner of the work area, e.g. (1920, 1040) for an available rect
    // of 0,0,1920x1040. Without any screen, the window's own size is returned.
    return QPoint(a.x() + a.width(), a.y() + a.height());
}

void TViewImageForm::FitZoomToScreen()
{
    // Checking screen fit first unchecks the window fit, so SetZoom below does not take its
    // stretch branch.
    FitZoomToSCREEN1->setChecked(true);
    // The scroll box is the form's client area without the side panels and
    // the bars; maximised, it already spans the work area.
    FitZoomToArea(ScrollBox->width(), ScrollBox->height());
    SetZoom(FZoomStep);
}

void TViewImageForm::StretchToWindow()
{
    if (graphic_->Empty())
        return;
    int w = ScrollBox->width(), h = ScrollBox->height();
    // With NoStretchSmallImages, a picture smaller than the box in both directions gets its own
    // size as the area, so it is shown 1:1 instead of enlarged.
    if (FConfig && FConfig->ImgView.NoStretchSmallImages && FImageWidth < uint32_t(std::max(w, 0)) &&
        FImageHeight < uint32_t(std::max(h, 0))) {
        w = int(FImageWidth);
        h = int(FImageHeight);
    }
    if (w < 1 || h < 1 || FImageWidth == 0 || FImageHeight == 0)
        return;
    // Direct painting is turned off because a stretched view never uses it; checking the window
    // fit unchecks screen fit.
    FDirectPaint = false;
    FitImageToWindow1->setChecked(true);
    stretchMode_ = true;
    const QSize stretched = StretchedSize(FImageWidth, FImageHeight, w, h);
    stretchW_ = stretched.width();
    stretchH_ = stretched.height();
    // At least 1x1, so the scroll box never gets a zero display size.
    ScrollBox->SetDisplaySize(std::max<qint64>(1, stretchW_), std::max<qint64>(1, stretchH_), false);
    CenterImage();
}

// A picture of this size stretched into the area, its proportions kept.
QSize TViewImageForm::StretchedSize(uint32_t imageW, uint32_t imageH, int width, int height)
{
    // The side that is relatively longer fills the area. 1600x900 in 800x800 gives 800x450;
    // 900x1600 in 800x800 gives 450x800.
    if (double(imageW) / imageH >= double(width) / height)
        return QSize(width, int(RoundHalfToEven(imageH / (double(imageW) / width))));
    return QSize(int(RoundHalfToEven(imageW / (double(imageH) / height))), height);
}

void TViewImageForm::AutoResizeWindow()
{
    // A maximised window or an empty picture is left alone.
    if ((windowState() & Qt::WindowMaximized) || graphic_->Empty())
        return;
    const QPoint limit = GetWorkAreaLimit();
    const QRect frame = frameGeometry();
    // frameW and frameH are the decoration around the client area; aroundW and aroundH are the
    // menus, bars and docks around the scroll box.
    const int frameW = frame.width() - width(), frameH = frame.height() - height();
    // The window minus the scroll box is what surrounds the image.
    const int aroundW = width() - ScrollBox->width();
    const int aroundH = height() - ScrollBox->height();
    const qint64 wantW = qint64(FScaledWidth) + aroundW;
    const qint64 wantH = qint64(FScaledHeight) + aroundH;
    int newW = width(), newH = height();
    // If the window would pass the work area, it shrinks so its frame ends one pixel inside. Limit
    // 1920, left 100, frame 16 and a wanted width of 2000 give 1920 - 100 - 16 - 1 = 1803.
    if (limit.x() < frame.left() + frameW + wantW)
        newW = limit.x() - frame.left() - frameW - 1;
    else
        newW = int(wantW);
    if (limit.y() < frame.top() + frameH + wantH)
        newH = limit.y() - frame.top() - frameH - 1;
    else
        newH = int(wantH);
    // Never below the minimum size of 150x100 set in the constructor.
    resize(std::max(newW, minimumWidth()), std::max(newH, minimumHeight()));
    DoImageWindowShown();
}

void TViewImageForm::ZoomToRect(QPoint p1, QPoint p2)
{
    const int old = FZoomStep;
    FitZoomToRect(p2.x() - p1.x(), p2.y() - p1.y());
    // If fitting the rectangle does not change the step, the zoom goes in by one instead, so a
    // drag always has an effect.
    const int step = FZoomStep == old ? old + 1 : FZoomStep;
    // The step counts only once the zoom accepts it.
    FZoomStep = old;
    // The rectangle's centre by integer halves: (10,20) to (110,70) gives (60,45).
    FCursorPoint = QPoint(p1.x() + (p2.x() - p1.x()) / 2, p1.y() + (p2.y() - p1.y()) / 2);
    SetZoom(step);
}

void TViewImageForm::FitZoomToRect(int dx, int dy)
{
    if (dx == 0 || dy == 0)
        return;
    const int w = ScrollBox->width(), h = ScrollBox->height();
    if (w <= 0 || h <= 0)
        return;
    // abs lets a rectangle dragged in any direction count. A box of 800x600 and a rectangle of
    // 100x50 give min(3, 3) = 3; zero extents return without changing anything.
    FZoomStep = NearestAllowedStep(int32_t(std::min(std::floor(std::log2(double(w) / std::abs(dx))),
                                                    std::floor(std::log2(double(h) / std::abs(dy))))));
}

QRect TViewImageForm::GetVisibleScreenRect() const
{
    const int cw = ScrollBox->ClientWidth(), ch = ScrollBox->ClientHeight();
    int l, r, t, b;
    // A scaled picture wider than the client area shows the span at the scroll position; a
    // narrower one is shown whole from 0. The rectangle is inclusive, hence the -1 on the right
    // and bottom.
    if (FScaledWidth >= uint32_t(std::max(cw, 0))) {
        l = ScrollBox->HorzPosition();
        r = l + cw;
    } else {
        l = 0;
        r = int(FScaledWidth);
    }
    if (FScaledHeight >= uint32_t(std::max(ch, 0))) {
        t = ScrollBox->VertPosition();
        b = t + ch;
    } else {
        t = 0;
        b = int(FScaledHeight);
    }
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

QRect TViewImageForm::GetVisibleRect() const
{
    const QRect s = GetVisibleScreenRect();
    const QPoint a = ScreenToImage(s.topLeft());
    // The exclusive screen corner is converted and clamped into the picture, so the result's
    // bottom-right is at most the last pixel.
    const QPoint b = ScreenToImage(QPoint(s.right() + 1, s.bottom() + 1));
    return QRect(a, b);
}

void TViewImageForm::CenterOn(QPoint imagePoint)
{
    const QPoint c = ImageToScreen(imagePoint);
    ScrollBox->SetHorzPosition(qint64(c.x()) - ScrollBox->ClientWidth() / 2);
    ScrollBox->SetVertPosition(qint64(c.y()) - ScrollBox->ClientHeight() / 2);
}

void TViewImageForm::CenterImage()
{
    // The scroll box centres a view smaller than its client area itself.
    ScrollBox->viewport()->update();
}

bool TViewImageForm::UseDirectPaint() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize s = screen ? screen->size() : QSize(1024, 768);
    // Direct painting is chosen only for an enlargement in which both the scaled and the original
    // picture reach the screen size in at least one direction, and only outside the window fit.
    // The size falls back to 1024x768 when there is no primary screen.
    return FZoomStep > 0 &&
           (FScaledWidth >= uint32_t(s.width()) || FScaledHeight >= uint32_t(s.height())) &&
           (FImageWidth >= uint32_t(s.width()) || FImageHeight >= uint32_t(s.height())) &&
           !FitImageToWindow1->isChecked();
}

void TViewImageForm::ScrollBoxResize()
{
    // Boxes of 1 pixel or less are skipped, as during layout.
    if (graphic_->Empty() || ScrollBox->width() <= 1 || ScrollBox->height() <= 1)
        return;
    if (FitImageToWindow1->isChecked())
        StretchToWindow();
    else
        CenterImage();
}

void TViewImageForm::More1Click()
{
    // Zooming keeps the middle of what is visible in the middle.
    const QRect v = GetVisibleRect();
    FCursorPoint = QPoint(v.left() + v.width() / 2, v.top() + v.height() / 2);
    SetZoom(FZoomStep + 1);
}

void TViewImageForm::Less1Click()
{
    // FCursorPoint is left as set by the last mouse move, so zooming out centres on the last
    // pointed-at pixel.
    SetZoom(FZoomStep - 1);
}

void TViewImageForm::GotoZOOM1Click()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Goto ZOOM"),
                                               QStringLiteral("Type new value [ -5 .. 5 ]"), QLineEdit::Normal,
                                               QString::number(FZoomStep), &ok);
    if (!ok)
        return;
    bool isInt = false;
    // Whitespace is trimmed and base 10 is used: " 3 " is accepted, "2.5" is refused. An accepted
    // value goes to SetZoom unchanged, so only the limits of CanZoomTo bound it.
    const int step = text.trimmed().toInt(&isInt);
    if (!isInt) {
        platform::ShowMessageBox(QStringLiteral("'%1' is not a valid integer value").arg(text), kProductName,
                                 platform::mbOK, platform::miError);
        return;
    }
    const QRect v = GetVisibleRect();
    FCursorPoint = QPoint(v.left() + v.width() / 2, v.top() + v.height() / 2);
    SetZoom(step);
}

void TViewImageForm::Zoom111Click()
{
    if (graphic_->Empty())
        return;
    const QRect v = GetVisibleRect();
    FCursorPoint = QPoint(v.left() + v.width() / 2, v.top() + v.height() / 2);
    SetZoom(0);
}

void TViewImageForm::FitZoomToSCREEN1Click()
{
    // The radio group has already inverted the check.
    if (FitZoomToSCREEN1->isChecked())
        FitZoomToScreen();
}

void TViewImageForm::FitImageToWindow1Click()
{
    if (FitImageToWindow1->isChecked()) {
        StretchToWindow();
    } else {
        // Leaving the stretch goes back to the step that fits the box.
        FitZoomToArea(ScrollBox->width(), ScrollBox->height());
        SetZoom(FZoomStep);
    }
}

void TViewImageForm::AutoResize1Click()
{
    // The item's own check state is not read; the flag is toggled and the check forced to match
    // it.
    FAutoResize = !FAutoResize;
    AutoResize1->setChecked(FAutoResize);
    if (FAutoResize)
        AutoResizeWindow();
}

bool TViewImageForm::ScrollBoxWheel(int delta)
{
    const int op = FConfig ? FConfig->WheelOperation : 0;
    // A zero delta is taken without any action.
    if (delta == 0)
        return true;
    if (op == 0) {
        // Turning the wheel towards the user (negative delta) zooms in.
        SetZoom(delta < 0 ? FZoomStep + 1 : FZoomStep - 1);
        return true;
    }
    if (op == 2) {
        const int cw = std::max(1, ScrollBox->ClientWidth()), ch = std::max(1, ScrollBox->ClientHeight());
        // The step is 10 pixels per wheel line, e.g. 30 for 3 lines. The view scrolls along the
        // axis where the picture overflows the client area most.
        const int px = 10 * QApplication::wheelScrollLines() * (delta < 0 ? 1 : -1);
        if (double(FScaledWidth) / cw > double(FScaledHeight) / ch)
            ScrollBox->SetHorzPosition(qint64(ScrollBox->HorzPosition()) + px);
        else
            ScrollBox->SetVertPosition(qint64(ScrollBox->VertPosition()) + px);
        return true;
    }
    // Other wheel operations leave the wheel to the scroll box.
    return false;
}

void TViewImageForm::wheelEvent(QWheelEvent* event)
{
    // The wheel not taken by the scroll box walks the play list.
    const int dy = event->angleDelta().y();
    if (dy < 0 && wheelDown_)
        wheelDown_();
    else if (dy > 0 && wheelUp_)
        wheelUp_();
    // Accepted in every case, so the wheel goes no further up.
    event->accept();
}

void TViewImageForm::ScrollBoxMouseMove(QPoint displayPos)
{
    if (graphic_->Empty())
        return;
    const qint64 dw = ScrollBox->DisplayWidth(), dh = ScrollBox->DisplayHeight();
    // Points outside the displayed picture leave the cursor point and its status text as they
    // were.
    if (displayPos.x() < 0 || displayPos.y() < 0 || displayPos.x() >= dw || displayPos.y() >= dh)
        return;
    if (stretchMode_) {
        // In stretch mode positions map proportionally: 450 displayed pixels for a 900-pixel
        // picture turn x 225 into 450, clamped to the last pixel.
        FCursorPoint = QPoint(int(std::min<qint64>(displayPos.x() * qint64(FImageWidth) / dw, FImageWidth - 1)),
                              int(std::min<qint64>(displayPos.y() * qint64(FImageHeight) / dh, FImageHeight - 1)));
    } else {
        FCursorPoint = ScreenToImage(displayPos);
    }
    // %3d pads each coordinate to at least three characters.
    SetStatusText(1, QString::asprintf("(%3d,%3d)", FCursorPoint.x(), FCursorPoint.y()));
}

void TViewImageForm::ScrollBoxOutsideMouseDown(QPoint displayPos, Qt::MouseButton button)
{
    Q_UNUSED(button); // every button places the press point
    ScrollBoxMouseMove(displayPos);
    FPressPoint = FCursorPoint;
    // A press on a stretched picture leaves the stretch for the step that fits the box, with
    // screen fit checked.
    if (FitImageToWindow1->isChecked() && !graphic_->Empty()) {
        FitZoomToArea(ScrollBox->width(), ScrollBox->height());
        SetZoom(FZoomStep);
        FitZoomToSCREEN1->setChecked(true);
    }
}

// --- progress and status --------------------------------------------------------

QString TViewImageForm::StatusText(int panel) const
{
    // Panels outside 0..3 read as empty and are ignored on write.
    return panel >= 0 && panel < 4 ? StatusPanels[panel]->text() : QString();
}

void TViewImageForm::SetStatusText(int panel, const QString& text)
{
    if (panel >= 0 && panel < 4)
        StatusPanels[panel]->setText(text);
}

void TViewImageForm::ShowStatusText(const QString& text)
{
    SetStatusText(2, text);
}

void TViewImageForm::PlaceProgress()
{
    // The strip covers the whole status bar, lying over the four panels.
    if (progressStrip_)
        progressStrip_->setGeometry(statusBar()->rect());
}

void TViewImageForm::BeginProgress()
{
    // Any earlier strip is removed first, so at most one exists.
    EndProgress();
    progressStrip_ = new QWidget(statusBar());
    auto* layout = new QHBoxLayout(progressStrip_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FProgressBar = new QProgressBar(progressStrip_);
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(0);
    FStopButton = new QPushButton(QStringLiteral("Esc to stop"), progressStrip_);
    FStopButton->setFixedWidth(200);
    // Esc triggers the stop button through its shortcut.
    FStopButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(FStopButton, &QPushButton::clicked, this, [this] { StopBtnClick(); });
    layout->addWidget(FProgressBar, 1);
    layout->addWidget(FStopButton);
    PlaceProgress();
    progressStrip_->show();
    progressStrip_->raise();
    if (fullScreen_)
        fullScreen_->BeginProgress();
}

void TViewImageForm::SetProgress(int percent, const QString& text)
{
    if (FProgressBar)
        FProgressBar->setValue(std::clamp(percent, 0, 100));
    if (FStopButton)
        FStopButton->setText(text);
    if (fullScreen_)
        fullScreen_->SetProgress(std::clamp(percent, 0, 100));
}

void TViewImageForm::EndProgress()
{
    if (progressStrip_) {
        progressStrip_->hide();
        // deleteLater instead of delete, so the strip can be ended from within its own button's
        // click. The pointers are reset so later SetProgress calls do nothing.
        progressStrip_->deleteLater();
    }
    progressStrip_ = nullptr;
    FProgressBar = nullptr;
    FStopButton = nullptr;
    if (fullScreen_)
        fullScreen_->EndProgress();
}

void TViewImageForm::StopBtnClick()
{
    if (FConfig)
        FConfig->Busy = false;
    // Clearing Busy and letting pending events run before the host is told to stop.
    QApplication::processEvents();
    if (FHost)
        FHost->StopBtnClick();
}

// --- events ---------------------------------------------------------------------

void TViewImageForm::DoPointPicked()
{
    if (OnPointPicked)
        OnPointPicked(this);
}

void TViewImageForm::DoImageWindowShown()
{
    if (OnImageWindowShown)
        OnImageWindowShown(this);
}

void TViewImageForm::DoMoving(QPoint newPos)
{
    if (OnMoving)
        OnMoving(this, newPos);
}

void TViewImageForm::DoFilesChosen(QFileDialog* dialog)
{
    if (OnFilesChosen)
        OnFilesChosen(dialog);
}

void TViewImageForm::DoWindowClose()
{
    if (OnWindowClose)
        OnWindowClose(this);
}

void TViewImageForm::DoWindowShow()
{
    if (OnWindowShow)
        OnWindowShow(this);
}

void TViewImageForm::DoScroll()
{
    if (OnScroll)
        OnScroll(this);
}

void TViewImageForm::DoZoomChanged()
{
    if (OnZoomChanged)
        OnZoomChanged(this);
}

void TViewImageForm::closeEvent(QCloseEvent* event)
{
    // A hook answering false keeps the window open; without a hook the close goes through. With
    // WA_DeleteOnClose off, an accepted close hides the window instead of deleting it.
    if (AskSaveChanges && !AskSaveChanges()) {
        event->ignore();
        return;
    }
    event->accept();
    DoWindowClose();
}

void TViewImageForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, e.g. restoring from the task bar; only shows
    // made by the program run the hook.
    if (!event->spontaneous())
        DoWindowShow();
}

void TViewImageForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Status panel 2 takes half of what panels 0 and 1 leave.
    const int w = (statusBar()->width() - StatusPanels[0]->width() - StatusPanels[1]->width()) / 2;
    StatusPanels[2]->setFixedWidth(std::max(1, w));
}

void TViewImageForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // pos() is the window's new position.
    DoMoving(event->pos());
}

void TViewImageForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    auto* e = static_cast<QWindowStateChangeEvent*>(event);
    // Maximising suspends "Fit Window to Image"; restoring turns it on again
    // and resizes the window around the image.
    if ((windowState() & Qt::WindowMaximized) && !(e->oldState() & Qt::WindowMaximized)) {
        // The item stays checked while the window is maximised; only the flag is cleared.
        FAutoResize = false;
    } else if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) &&
               (e->oldState() & Qt::WindowMaximized) && AutoResize1->isChecked()) {
        // The item is unchecked and the flag cleared so AutoResize1Click toggles both back on and
        // resizes the window around the image.
        AutoResize1->setChecked(false);
        FAutoResize = false;
        AutoResize1Click();
    }
}

bool TViewImageForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == statusBar() && event->type() == QEvent::Resize)
        PlaceProgress();
    // The event still goes to the base class, so the status bar lays itself out as usual.
    return QMainWindow::eventFilter(watched, event);
}
