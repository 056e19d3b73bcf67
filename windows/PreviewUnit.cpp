/*
 * Shows one image on the full-screen preview window and handles the pointer, keys and wheel around
 * it. TTavImage holds the picture, which for a large 24- or 32-bit bitmap is a reduced sample; it
 * scales the picture to its rectangle only when painting needs it, keeps that result, and turns
 * wheel deltas into up and down callbacks. TPreviewForm places the image control and four caption
 * labels, each black shadow lying under its green text. Its popup menu toggles the name, extension
 * and info captions and writes each change back to the settings, and a timer hides a resting
 * pointer. A pointer at the bottom edge creates the bottom bar on first use and routes its buttons
 * to Commands; closing detaches the bar, then clears the picture and calls FOnClose.
 */
#include "PreviewUnit.h"

#include "Bitmap.h"
#include "BottomBarUnit.h"
#include "QELConfig.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

using fullscreen::TViewTimer;

// --- the image control ----------------------------------------------------------

TTavImage::TTavImage(QWidget* parent) : QWidget(parent)
{
    // Tracking delivers moves with no button held; the form's event filter passes them on to
    // FormMouseMove to reveal the pointer or open the bar.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

namespace {

// A 24- or 32-bit bitmap reduced to the given size by averaging the block
// of source pixels behind each target pixel, read once row by row: a large
// picture is never converted or copied whole.
QImage ReduceRows(const TBitmap& bitmap, QSize size)
{
    const int W = bitmap.Width(), H = bitmap.Height();
    const int tw = size.width(), th = size.height();
    // Only the first three bytes of each pixel are summed; the output puts byte 2 in red and byte
    // 0 in blue.
    const int bpp = bitmap.BitsPerPixel() / 8;
    std::vector<int> column(static_cast<size_t>(W));
    std::vector<uint64_t> count(static_cast<size_t>(tw), 0);
    for (int x = 0; x < W; ++x) {
        // Maps each source column to a target column; int64_t keeps x*tw from overflowing. With
        // W=1000 and tw=300, x=999 gives 299, so each target column gathers 3 or 4 source columns
        // and count records how many.
        column[size_t(x)] = int(int64_t(x) * tw / W);
        ++count[size_t(column[size_t(x)])];
    }
    // Three sums per target column, cleared and reused for each target row.
    std::vector<uint64_t> acc(static_cast<size_t>(tw) * 3);
    QImage out(size, QImage::Format_RGB32);
    int y = 0;
    for (int ty = 0; ty < th; ++ty) {
        // y1 is the end of this target row's band, and y carries over, so each source row is read
        // once. With H=1000 and th=300, the bands end at rows 3, 6 and 10.
        const int y1 = int(int64_t(ty + 1) * H / th);
        const int rows = std::max(1, y1 - y);
        std::fill(acc.begin(), acc.end(), 0);
        for (; y < y1; ++y) {
            const uint8_t* p = bitmap.ScanLine(y);
            for (int x = 0; x < W; ++x, p += bpp) {
                uint64_t* a = &acc[size_t(column[size_t(x)]) * 3];
                a[0] += p[0];
                a[1] += p[1];
                a[2] += p[2];
            }
        }
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(ty));
        for (int tx = 0; tx < tw; ++tx) {
            // The divisor is the block's pixel count, e.g. 4 columns times 3 rows gives 12; max(1,
            // …) keeps it from being zero.
            const uint64_t n = std::max<uint64_t>(1, count[size_t(tx)] * uint64_t(rows));
            const uint64_t* a = &acc[size_t(tx) * 3];
            dst[tx] = qRgb(int(a[2] / n), int(a[1] / n), int(a[0] / n));
        }
    }
    return out;
}

} // namespace

void TTavImage::SetPicture(const TBitmap& bitmap)
{
    if (bitmap.Empty()) {
        ClearPicture();
        return;
    }
    // size_ keeps the source's size even when picture_ becomes a reduced sample, so FitImage can
    // still fit by the true aspect ratio.
    const QSize own(bitmap.Width(), bitmap.Height());
    // Fitted into a much smaller rectangle: only the samples needed for a
    // smooth reduction are taken.
    if (Stretch && !size().isEmpty() && (bitmap.BitsPerPixel() == 24 || bitmap.BitsPerPixel() == 32) &&
        own.width() > 2 * width() && own.height() > 2 * height()) {
        // The sample is made at exactly the control's size, so ScaledPicture finds the sizes equal
        // and paints it as it is, with no second scaling.
        picture_ = ReduceRows(bitmap, size());
        size_ = own;
        scaled_ = QImage();
        update();
        return;
    }
    // Otherwise a copy of the rows as they are.
    QImage view = bitmap.View();
    // A null view falls back to ToQImage; otherwise copy() takes a deep copy of the view's pixels.
    SetPicture(view.isNull() ? bitmap.ToQImage() : view.copy());
}

void TTavImage::SetPicture(const QImage& image)
{
    picture_ = image;
    size_ = image.size();
    // Dropping the cached scale makes the next paint rescale from the new picture.
    scaled_ = QImage();
    update();
}

void TTavImage::ClearPicture()
{
    picture_ = QImage();
    size_ = QSize();
    scaled_ = QImage();
    update();
}

// Returns picture_ itself when there is nothing to scale. scaled_ is remade only when its size no
// longer matches the control. For example, 3000x2000 into 1200x800 is first sampled fast to
// 2400x1600, then smoothed to 1200x800.
const QImage& TTavImage::ScaledPicture()
{
    if (picture_.isNull() || !Stretch || picture_.size() == size())
        return picture_;
    if (scaled_.size() != size()) {
        // A large reduction first samples down to twice the target, then
        // filters: the look of a smooth scale at a fraction of its cost.
        const QImage* src = &picture_;
        QImage half;
        if (picture_.width() > 2 * width() && picture_.height() > 2 * height()) {
            half = picture_.scaled(size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            src = &half;
        }
        scaled_ = src->scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return scaled_;
}

void TTavImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    if (Stretch) {
        // Drawn at the origin, because the form has already placed the control on the fitted
        // rectangle.
        p.drawImage(QPoint(0, 0), ScaledPicture());
        return;
    }
    // Not stretched: the form gives the control the whole window, and the picture is centred
    // inside it at its own size.
    const QRect r = fullscreen::CenterRect(picture_.size(), size());
    p.drawImage(r.topLeft(), picture_);
}

// OnMouseWheel sees the wheel first and may consume it. Otherwise the accumulator returns signed
// whole steps, and each step fires one down callback (negative) or one up callback (positive).
void TTavImage::Wheel(Qt::KeyboardModifiers mods, int delta, QPoint pos)
{
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(mods, delta, pos, handled);
    if (handled)
        return;
    int steps = Accumulator.Add(delta);
    for (; steps < 0; ++steps)
        if (OnMouseWheelDown)
            OnMouseWheelDown();
    for (; steps > 0; --steps)
        if (OnMouseWheelUp)
            OnMouseWheelUp();
}

void TTavImage::wheelEvent(QWheelEvent* event)
{
    // Only the vertical delta counts; horizontal wheel movement is ignored.
    Wheel(event->modifiers(), event->angleDelta().y(), event->position().toPoint());
    event->accept();
}

// --- the preview ----------------------------------------------------------------

namespace {

QLabel* MakeCaption(QWidget* parent, const QColor& color, int pixelHeight, Qt::Alignment align)
{
    auto* l = new QLabel(parent);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelHeight);
    l->setFont(f);
    l->setAlignment(align);
    l->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(color.name()));
    // Transparent to the mouse, so moves and clicks reach the image or the form beneath a caption.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

} // namespace

TPreviewForm::TPreviewForm(QWidget* owner) : TFullScreenWindow(owner)
{
    setObjectName(QStringLiteral("PreviewForm"));
    FImage = new TTavImage(this);
    // The filter lets the form see pointer moves and left-button releases on the image control.
    FImage->installEventFilter(this);
    // Shadows first, so that the captions lie above them.
    FNameShadow = MakeCaption(this, Qt::black, 37, Qt::AlignHCenter | Qt::AlignTop);
    FNameLabel = MakeCaption(this, QColor(0, 255, 0), 37, Qt::AlignHCenter | Qt::AlignTop);
    FInfoShadow = MakeCaption(this, Qt::black, 18, Qt::AlignRight | Qt::AlignTop);
    FInfoLabel = MakeCaption(this, QColor(0, 255, 0), 18, Qt::AlignRight | Qt::AlignTop);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("BackGround Color"), this, [this] { BackGroundColor1Click(); });
    ShowFileName1 = PopupMenu1->addAction(QStringLiteral("Show File Name"));
    ShowFileExtension1 = PopupMenu1->addAction(QStringLiteral("Show File Extension"));
    ShowFileInfo1 = PopupMenu1->addAction(QStringLiteral("Show File Info"));
    for (QAction* a : {ShowFileName1, ShowFileExtension1, ShowFileInfo1})
        a->setCheckable(true);
    // Each toggle flips its flag. UpdateDisplayOptions then syncs the check marks and caption
    // visibility and stores the settings at once.
    connect(ShowFileName1, &QAction::triggered, this, [this] {
        FShowName = !FShowName;
        UpdateDisplayOptions();
    });
    connect(ShowFileExtension1, &QAction::triggered, this, [this] {
        FShowExt = !FShowExt;
        UpdateDisplayOptions();
    });
    connect(ShowFileInfo1, &QAction::triggered, this, [this] {
        FShowInfo = !FShowInfo;
        UpdateDisplayOptions();
    });
    PopupMenu1->addAction(QStringLiteral("Close"), this, [this] { CloseView(); });
    // The pointer stays visible over the menu.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        Timer1->Stop();
        SetCursorShape(Qt::ArrowCursor);
    });

    Timer1 = new TViewTimer(this, 100, [this] { Timer1Timer(); });
}

TPreviewForm::~TPreviewForm() = default;

// A null argument leaves the current settings in place. SetShowExtension runs last, so the name
// caption is rebuilt with the loaded extension and underscore flags.
void TPreviewForm::AttachSettings(TQELConfig* settings)
{
    if (!settings)
        return;
    FSettings = settings;
    FShowName = settings->ShowFileName;
    FStretch = settings->StretchFullScreen;
    FShowInfo = settings->FullScreenShowFileInfo;
    FUnderscoresAsBlanks = settings->FullScreenRemoveUNSC;
    SetShowExtension(settings->ShowFileExt);
}

void TPreviewForm::StoreSettings()
{
    if (!FSettings)
        return;
    FSettings->ShowFileName = FShowName;
    FSettings->StretchFullScreen = FStretch;
    FSettings->ShowFileExt = FShowExt;
    FSettings->FullScreenShowFileInfo = FShowInfo;
    FSettings->FullScreenRemoveUNSC = FUnderscoresAsBlanks;
}

// Label and shadow always get the same text, rebuilt from FFileName each time.
void TPreviewForm::SetShowExtension(bool on)
{
    FShowExt = on;
    const QString text = fullscreen::CaptionText(FFileName, FShowExt, FUnderscoresAsBlanks);
    FNameLabel->setText(text);
    FNameShadow->setText(text);
}

void TPreviewForm::UpdateDisplayOptions()
{
    ShowFileName1->setChecked(FShowName);
    ShowFileExtension1->setChecked(FShowExt);
    ShowFileInfo1->setChecked(FShowInfo);
    SetShowExtension(FShowExt);
    FNameLabel->setVisible(FShowName);
    FNameShadow->setVisible(FShowName);
    FInfoLabel->setVisible(FShowInfo);
    FInfoShadow->setVisible(FShowInfo);
    StoreSettings();
}

void TPreviewForm::SetFileName(const QString& path)
{
    FFileName = path;
    SetShowExtension(FShowExt);
}

void TPreviewForm::SetInfoText(const QString& text)
{
    FInfoText = text;
    FInfoLabel->setText(text);
    FInfoShadow->setText(text);
}

void TPreviewForm::SetWheelHandlers(std::function<void()> up, std::function<void()> down)
{
    FImage->OnMouseWheelUp = up;
    FImage->OnMouseWheelDown = down;
}

void TPreviewForm::ShowGraphic(const TBitmap& graphic)
{
    // Empty or zero-sized bitmaps are ignored and the window stays as it is.
    if (graphic.Empty() || graphic.Width() == 0 || graphic.Height() == 0)
        return;
    // Re-reads the attached settings, so changes made elsewhere since the last show take effect.
    AttachSettings(FSettings);
    PlaceOnMonitor();
    FNameLabel->setVisible(FShowName);
    FNameShadow->setVisible(FShowName);
    FInfoLabel->setVisible(FShowInfo);
    FInfoShadow->setVisible(FShowInfo);
    ShowIfHidden();
    FImage->Stretch = FStretch;
    // The geometry is set before SetPicture, so TTavImage's reduction test compares the source
    // against the fitted size.
    FImage->setGeometry(FStretch ? fullscreen::FitRect(QSize(graphic.Width(), graphic.Height()), size()) : rect());
    FImage->SetPicture(graphic);
    LayoutImage();
    LayoutLabels();
    UpdateDisplayOptions();
    setFocus();
}

// Keeps the current geometry. repaint() draws now, not at the next event-loop pass.
void TPreviewForm::RefreshGraphic(const TBitmap& graphic)
{
    FImage->SetPicture(graphic);
    FImage->repaint();
}

void TPreviewForm::LayoutImage()
{
    if (FStretch)
        FitImage();
    else
        CenterImage();
}

void TPreviewForm::FitImage()
{
    if (FImage->Empty())
        return;
    FImage->Stretch = true;
    // Fits by PictureSize, the source's size, so a reduced sample keeps its aspect ratio.
    FImage->setGeometry(fullscreen::FitRect(FImage->PictureSize(), size()));
    FImage->update();
}

void TPreviewForm::CenterImage()
{
    FImage->Stretch = false;
    FImage->setGeometry(rect());
    FImage->update();
}

void TPreviewForm::LayoutLabels()
{
    const int W = width(), H = height();
    // The name sits in a 42-pixel band at the bottom and the info at the top right, 15 pixels in
    // from the edge. The shadows are offset 2 and 1 pixels down and right.
    FNameLabel->setGeometry(0, H - 42, W, 42);
    FNameShadow->setGeometry(2, H - 40, W - 2, 40);
    FInfoLabel->setGeometry(0, 20, W - 15, H);
    FInfoShadow->setGeometry(1, 21, W - 15, H);
    // Raising shadows before their labels leaves the labels on top; the bar is raised last, above
    // them all.
    for (QLabel* l : {FNameShadow, FNameLabel, FInfoShadow, FInfoLabel})
        l->raise();
    if (FBar)
        FBar->raise();
}

void TPreviewForm::resizeEvent(QResizeEvent* event)
{
    TFullScreenWindow::resizeEvent(event);
    // The image is relaid only when it holds a picture; the labels always follow the new size.
    if (!FImage->Empty())
        LayoutImage();
    LayoutLabels();
}

void TPreviewForm::SetCursorShape(Qt::CursorShape shape)
{
    setCursor(shape);
    FImage->setCursor(shape);
}

void TPreviewForm::showEvent(QShowEvent* event)
{
    TFullScreenWindow::showEvent(event);
    // The starting position is the rest point later moves are measured from, and the pointer is
    // hidden from the start.
    FLastCursorPos = QCursor::pos();
    SetCursorShape(Qt::BlankCursor);
}

void TPreviewForm::FormMouseMove(QPoint windowPos, QPoint screenPos)
{
    // Above the bottom 5 pixels, the pointer reappears only after moving far from its rest point,
    // and the hide timer restarts.
    if (windowPos.y() < height() - 5) {
        if (fullscreen::PointerMovedFar(FLastCursorPos, screenPos)) {
            SetCursorShape(Qt::ArrowCursor);
            Timer1->Restart();
        }
        return;
    }
    // The bar is made on first use; each forwarded command checks that its handler is set.
    if (!FBar) {
        FBar = new TMosBotForm(this);
        FBar->OnCommand = [this](TBottomBarForm* bar, int32_t command) { BarCommand(bar, command); };
        FBar->OnClosed = [this](TBottomBarForm*) { BarClosed(); };
        FBar->StartSlideShow = [this] { if (Commands.StartSlideShow) Commands.StartSlideShow(); };
        FBar->StopSlideShow = [this] { if (Commands.StopSlideShow) Commands.StopSlideShow(); };
        FBar->Prev = [this] { if (Commands.Prev) Commands.Prev(); };
        FBar->Next = [this] { if (Commands.Next) Commands.Next(); };
        FBar->RotateLeft = [this] { if (Commands.RotateLeft) Commands.RotateLeft(); };
        FBar->RotateRight = [this] { if (Commands.RotateRight) Commands.RotateRight(); };
    }
    FBar->ShowBar();
}

// The timer fires once and stops itself. The position becomes the new rest point, and the pointer
// is blanked only while this window is active or focused.
void TPreviewForm::Timer1Timer()
{
    Timer1->Stop();
    FLastCursorPos = QCursor::pos();
    if (isActiveWindow() || hasFocus())
        SetCursorShape(Qt::BlankCursor);
}

void TPreviewForm::BarCommand(TBottomBarForm*, int32_t command)
{
    // Command 0 opens the menu at the pointer and -1 leaves; other commands are ignored.
    if (command == 0) {
        PopupAt(QCursor::pos());
    } else if (command == -1) {
        LeaveView();
    }
}

void TPreviewForm::BarClosed()
{
    FBar = nullptr; // it frees itself
}

void TPreviewForm::PopupAt(QPoint screenPos)
{
    UpdateDisplayOptions();
    PopupMenu1->popup(screenPos);
}

void TPreviewForm::ProgressStart()
{
    if (!FBar)
        return;
    FBar->ProgressBar->setValue(0);
    FBar->ProgressBar->show();
}

void TPreviewForm::ProgressPosition(int n)
{
    if (FBar)
        FBar->ProgressBar->setValue(n);
}

void TPreviewForm::ProgressEnd()
{
    if (FBar)
        FBar->ProgressBar->hide();
}

void TPreviewForm::LeaveView()
{
    // Esc, Enter and the bar's close end the program when the preview was
    // started for that (a "-play" show).
    hide();
    QuitIfAsked();
    close();
}

void TPreviewForm::DoClose()
{
    if (FOnClose)
        FOnClose();
}

void TPreviewForm::FormClose()
{
    // The bar is detached and its OnClosed cleared first, so BarClosed does not run while CloseBar
    // tears it down.
    if (FBar) {
        TMosBotForm* bar = FBar;
        FBar = nullptr;
        bar->OnClosed = nullptr;
        bar->CloseBar();
    }
    Timer1->Stop();
    SetCursorShape(Qt::ArrowCursor);
    // Frees the picture before the close hook runs.
    FImage->ClearPicture();
    DoClose();
}

void TPreviewForm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        LeaveView();
        return;
    case Qt::Key_Tab:
        event->accept();
        if (Commands.PlayStop)
            Commands.PlayStop();
        return;
    default:
        break;
    }
    // Any printable key closes the view; other keys go to the base window.
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->accept();
        CloseView();
        return;
    }
    TFullScreenWindow::keyPressEvent(event);
}

void TPreviewForm::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove(event->position().toPoint(), event->globalPosition().toPoint());
}

void TPreviewForm::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button closes; other buttons do nothing here.
    if (event->button() == Qt::LeftButton)
        CloseView();
}

void TPreviewForm::contextMenuEvent(QContextMenuEvent* event)
{
    PopupAt(event->globalPos());
}

void TPreviewForm::wheelEvent(QWheelEvent* event)
{
    // Goes through the image's Wheel, so one accumulator serves both the picture and the black
    // border.
    FImage->Wheel(event->modifiers(), event->angleDelta().y(), event->position().toPoint());
    event->accept();
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FImage) {
        if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Positions on the image are mapped into the window, so the bottom-edge test works
            // over the picture as well.
            FormMouseMove(FImage->mapTo(this, me->position().toPoint()), me->globalPosition().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                CloseView();
                // Returning true consumes the left-button release, so the image control does not
                // handle it too.
                return true;
            }
        }
    }
    return TFullScreenWindow::eventFilter(watched, event);
}
