/*
 * Shows a panorama full screen and scrolls it along its long side. ShowGraphic places and shows
 * the window, and PrepareImage scales the graphic into picture_ when the fullscreen rules ask for
 * it. DrawPanorama then paints through RenderTo, either into the optional FBuffer or straight to
 * the window. Every movement goes through StepForward and StepBackward, which change FState and
 * redraw only on a real move; the show timer, drags, keys and the bottom bar all end there. FStep
 * is shared: a drag sets it to the drag distance, the keys nudge it, and the friction timer
 * shrinks it while the show timer steps by it.
 */
#include "PanoramicUnit.h"

#include "Bitmap.h"
#include "BottomBarUnit.h"
#include "LabelUnit.h"
#include "processing/ResizeOperations.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>

using fullscreen::TViewTimer;

namespace {

// Resizes with the bilinear routine into a fresh bitmap; an empty result means the resize did not
// happen.
QImage ScaleBilinear(const TBitmap& graphic, QSize target)
{
    TBitmap scaled;
    ResizeBilinearInto(&graphic, &scaled, target.width(), target.height(), nullptr);
    if (scaled.Empty())
        return graphic.ToQImage(); // a failed scaling leaves the unscaled picture
    return scaled.ToQImage();
}

} // namespace

TPanoramicForm::TPanoramicForm(QWidget* owner) : TFullScreenWindow(owner)
{
    setObjectName(QStringLiteral("PanoramicForm"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    // The default scaler; tests may replace ScalePicture after construction.
    ScalePicture = ScaleBilinear;
    FLabel = new TLabelForm(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->hide();

    PopupMenu1 = new QMenu(this);
    N360degrees1 = PopupMenu1->addAction(QStringLiteral("360 degrees (Show tiled)"));
    FrictionAutostop1 = PopupMenu1->addAction(QStringLiteral("Friction (Auto stop)"));
    PopupMenu1->addSeparator();
    FittheScreen1 = PopupMenu1->addAction(QStringLiteral("Fit the Screen"));
    ScreenBuffer1 = PopupMenu1->addAction(QStringLiteral("Buffer Screen"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Hot keys?"), this, [this] { Hotkeys1Click(); });
    PopupMenu1->addAction(QStringLiteral("BackGround Color"), this, [this] { BackGroundColor1Click(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Close"), this, [this] { CloseView(); });
    for (QAction* a : {N360degrees1, FrictionAutostop1, FittheScreen1, ScreenBuffer1})
        a->setCheckable(true);
    // Fitting the screen is on from the start, so the first PrepareImage already uses it.
    FittheScreen1->setChecked(true);
    // The handlers toggle the checks themselves; undo the menu's own flip.
    connect(N360degrees1, &QAction::triggered, this, [this] {
        N360degrees1->setChecked(!N360degrees1->isChecked());
        N360degrees1Click();
    });
    connect(FrictionAutostop1, &QAction::triggered, this, [this] {
        FrictionAutostop1->setChecked(!FrictionAutostop1->isChecked());
        FrictionAutostop1Click();
    });
    // This action has no handler that flips the check, so it reads the check the menu has just
    // flipped.
    connect(ScreenBuffer1, &QAction::triggered, this, [this] {
        if (ScreenBuffer1->isChecked())
            CreateBuffer();
        else
            FreeBuffer();
    });

    // The show timer moves the panorama by FStep on each tick; the friction timer shrinks FStep
    // every 100.
    showTimer_ = new TViewTimer(this, 1, [this] { ShowTimerTimer(); });
    frictionTimer_ = new TViewTimer(this, 100, [this] { FrictionTimerTimer(); });
}

TPanoramicForm::~TPanoramicForm() = default;

QString TPanoramicForm::HotKeysText()
{
    return QStringList{QStringLiteral("Hot Keys:"), QStringLiteral("[Esc]: Close"), QStringLiteral("[=]: Inc step"),
                       QStringLiteral("[-]: Dec step"), QStringLiteral("[Dbl Click]: Start/Stop auto view"),
                       QStringLiteral("[ARROWS or MOUSE]: Navigate")}
        .join(QLatin1Char('\n'));
}

void TPanoramicForm::ShowGraphic(const TBitmap& graphic)
{
    // The old picture goes first, so an empty graphic leaves no picture and the offset at 0.
    picture_ = QImage();
    PlaceOnMonitor();
    FState.Offset = 0;
    if (graphic.Empty() || graphic.Width() == 0 || graphic.Height() == 0)
        return;
    ShowIfHidden();
    setFocus();
    // PrepareImage sizes the picture from size(), so the window is placed and shown first and
    // pending events are handled before it runs.
    QApplication::processEvents();
    PrepareImage(graphic);
    showOn_ = true;
    // A window not yet visible starts the timer in showEvent, since showOn_ is now set.
    if (isVisible())
        showTimer_->Start();
}

void TPanoramicForm::PrepareImage(const TBitmap& graphic)
{
    const QSize own(graphic.Width(), graphic.Height());
    if (own.isEmpty())
        return;
    // Both decisions take the picture's own size, the window's size and the fit option; a target
    // equal to the own size skips the scaling.
    FScaled = fullscreen::PanoNeedsScaling(own, size(), FittheScreen1->isChecked());
    const QSize target = fullscreen::PanoTargetSize(own, size(), FittheScreen1->isChecked());
    if (FScaled && target != own) {
        // The wait cursor stays up only for the scaling itself.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        picture_ = ScalePicture(graphic, target);
        QApplication::restoreOverrideCursor();
    } else {
        picture_ = graphic.ToQImage();
    }
    DrawPanorama();
}

void TPanoramicForm::RenderTo(QPainter& p)
{
    p.fillRect(QRect(QPoint(0, 0), size()), Background());
    if (picture_.isNull())
        return;
    // A wide picture scrolls along x and is centred vertically; a tall one scrolls along y and is
    // centred horizontally. L is the picture's long side and S the window's length on that axis.
    const bool wide = IsWide();
    const int L = wide ? picture_.width() : picture_.height();
    const int S = wide ? width() : height();
    const QPoint origin = wide ? QPoint(0, (height() - picture_.height()) / 2)
                               : QPoint((width() - picture_.width()) / 2, 0);
    // Each tile copies Length pixels from Source in the picture to Target in the window, across
    // the picture's full short side.
    for (const fullscreen::TPanoTile& t : fullscreen::PanoTiles(FState.Offset, L, S)) {
        if (wide)
            p.drawImage(origin + QPoint(t.Target, 0), picture_, QRect(t.Source, 0, t.Length, picture_.height()));
        else
            p.drawImage(origin + QPoint(0, t.Target), picture_, QRect(0, t.Source, picture_.width(), t.Length));
    }
}

void TPanoramicForm::DrawPanorama()
{
    if (picture_.isNull() || picture_.width() == 0 || picture_.height() == 0)
        return;
    const bool wide = IsWide();
    // The offset is normalised at once, as the drawing would.
    fullscreen::PanoTiles(FState.Offset, wide ? picture_.width() : picture_.height(), wide ? width() : height());
    if (!FBuffer.isNull()) {
        // A buffer from an earlier window size is replaced with one of the current size before
        // drawing.
        if (FBuffer.size() != size())
            FBuffer = QImage(size(), QImage::Format_RGB888);
        QPainter p(&FBuffer);
        RenderTo(p);
    }
    update();
}

void TPanoramicForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A buffer of another size is ignored and the tiles are painted directly.
    if (!FBuffer.isNull() && FBuffer.size() == size()) {
        p.drawImage(0, 0, FBuffer);
        return;
    }
    RenderTo(p);
}

bool TPanoramicForm::StepForward(int n)
{
    if (picture_.isNull())
        return false;
    const bool wide = IsWide();
    // The picture's long side and the window's length on that axis go to the step rule; a false
    // result means no move and no redraw.
    const bool moved = fullscreen::PanoStepForward(FState, n, wide ? picture_.width() : picture_.height(),
                                                   wide ? width() : height());
    if (moved)
        DrawPanorama();
    return moved;
}

bool TPanoramicForm::StepBackward(int n)
{
    if (picture_.isNull())
        return false;
    const bool moved = fullscreen::PanoStepBackward(FState, n);
    if (moved)
        DrawPanorama();
    return moved;
}

bool TPanoramicForm::ScrollBy(int delta)
{
    // FStep takes the distance, so after a drag the show timer carries on at the drag's speed and
    // direction. Example: delta -12 sets FForward false and FStep 12, then steps back 12. A delta
    // of 0 sets FStep to 0 and moves nothing.
    FStep = std::abs(delta);
    if (delta > 0) {
        FForward = true;
        return StepForward(FStep);
    }
    if (delta < 0) {
        FForward = false;
        return StepBackward(FStep);
    }
    return false;
}

void TPanoramicForm::ShowTimerTimer()
{
    // While dragging, only the pointer moves the picture.
    if (FDragging)
        return;
    // At a step of 1 or less the friction timer is left as it is.
    if (FStep > 1) {
        if (FrictionAutostop1->isChecked())
            frictionTimer_->Start();
        else
            frictionTimer_->Stop();
    }
    const bool moved = FForward ? StepForward(FStep) : StepBackward(FStep);
    // A step that cannot move turns the direction, so the view bounces between the ends when the
    // rule stops it there.
    if (!moved)
        FForward = !FForward;
}

void TPanoramicForm::FrictionTimerTimer()
{
    if (FStep <= 1)
        frictionTimer_->Stop(); // this tick still applies
    FStep = fullscreen::PanoFrictionStep(FStep);
}

bool TPanoramicForm::ShowTimerActive() const
{
    return showTimer_->Active();
}

bool TPanoramicForm::FrictionTimerActive() const
{
    return frictionTimer_->Active();
}

void TPanoramicForm::showEvent(QShowEvent* event)
{
    TFullScreenWindow::showEvent(event);
    // A buffer made here is kept over a hide; FormClose frees it.
    if (ScreenBuffer1->isChecked())
        CreateBuffer();
    if (showOn_)
        showTimer_->Start();
}

void TPanoramicForm::hideEvent(QHideEvent* event)
{
    // The timers run only while the view shows.
    showTimer_->Stop();
    frictionTimer_->Stop();
    TFullScreenWindow::hideEvent(event);
}

void TPanoramicForm::FormDblClick()
{
    showOn_ = !showOn_;
    if (showOn_ && isVisible())
        showTimer_->Start();
    else
        showTimer_->Stop();
    // Keeps the bar's first button in line with the new state of the automatic view.
    if (FBar)
        FBar->ToggleButton(FBar->Buttons[0], 0, 1);
}

void TPanoramicForm::N360degrees1Click()
{
    // Flips the check itself; callers that have already flipped it (the menu handler, Set360) flip
    // it back first.
    N360degrees1->setChecked(!N360degrees1->isChecked());
    FState.Tiled = N360degrees1->isChecked();
    if (FBar)
        FBar->ToggleButton(FBar->Buttons[1], 2, 3);
}

void TPanoramicForm::FrictionAutostop1Click()
{
    FrictionAutostop1->setChecked(!FrictionAutostop1->isChecked());
    // The friction timer starts only while visible; otherwise the show timer starts it on a later
    // tick once FStep is above 1.
    if (FrictionAutostop1->isChecked() && isVisible())
        frictionTimer_->Start();
    else
        frictionTimer_->Stop();
    if (FBar)
        FBar->ToggleButton(FBar->Buttons[2], 4, 5);
}

bool TPanoramicForm::Get360() const
{
    return N360degrees1->isChecked();
}

void TPanoramicForm::Set360(bool on)
{
    // Set to the opposite so that the click's own flip lands on the requested value.
    N360degrees1->setChecked(!on);
    N360degrees1Click();
}

bool TPanoramicForm::GetFriction() const
{
    return FrictionAutostop1->isChecked();
}

void TPanoramicForm::SetFriction(bool on)
{
    FrictionAutostop1->setChecked(!on);
    FrictionAutostop1Click();
}

bool TPanoramicForm::FittheScreen() const
{
    return FittheScreen1->isChecked();
}

void TPanoramicForm::CreateBuffer()
{
    // An existing buffer is kept; DrawPanorama resizes it if the window size has changed.
    if (FBuffer.isNull())
        FBuffer = QImage(size(), QImage::Format_RGB888);
    DrawPanorama();
}

void TPanoramicForm::FreeBuffer()
{
    FBuffer = QImage();
    update();
}

void TPanoramicForm::ProgressStart()
{
    // A 20-pixel bar across the bottom edge; raise puts it above the painted panorama.
    ProgressBar->setGeometry(0, height() - 20, width(), 20);
    QApplication::processEvents();
    ProgressBar->setValue(0);
    ProgressBar->show();
    ProgressBar->raise();
}

void TPanoramicForm::ProgressPosition(int n)
{
    ProgressBar->setValue(n);
}

void TPanoramicForm::ProgressEnd()
{
    ProgressBar->hide();
}

void TPanoramicForm::ShowLabelFmt(const QString& format, int value, int ms)
{
    FLabel->ShowFmt(format, value, ms);
    setFocus();
}

void TPanoramicForm::Hotkeys1Click()
{
    FLabel->ShowText(HotKeysText(), 5000);
    setFocus();
}

void TPanoramicForm::BarCommand(TBottomBarForm*, int32_t command)
{
    switch (command) {
    // Command numbers: 0 opens the menu at the pointer, 1 starts or stops the automatic view, 2
    // toggles the 360 mode and 3 toggles friction.
    case 0: PopupMenu1->popup(QCursor::pos()); break;
    case 1: FormDblClick(); break;
    case 2: N360degrees1Click(); break;
    case 3: FrictionAutostop1Click(); break;
    default: break; // the bar's Esc and Enter (-1) are ignored here
    }
}

void TPanoramicForm::WMUser4(int first, int)
{
    // The second value is not used here.
    if (first == 1)
        Hotkeys1Click();
    else if (first == 2)
        PopupMenu1->popup(QCursor::pos());
    else if (first == 3)
        FormDblClick();
}

void TPanoramicForm::PointerAt(QPoint pt)
{
    // The bottom 5 pixels call up the bar; above them the pointer drags.
    if (pt.y() < height() - 5) {
        if (FDragging) {
            setCursor(Qt::ClosedHandCursor);
            // The picture follows the pointer along the long axis: on a wide picture, moving left
            // by 10 gives delta 10, a step forward of 10.
            ScrollBy(IsWide() ? FLastX - pt.x() : FLastY - pt.y());
        }
        // Recorded even when not dragging, so a drag's first move is measured from the last
        // position seen.
        FLastX = pt.x();
        FLastY = pt.y();
        return;
    }
    // The bar is made on first need; OnClosed clears FBar so the next visit makes a new one.
    if (!FBar) {
        FBar = new TPanoBotForm(this);
        FBar->OnCommand = [this](TBottomBarForm* bar, int32_t c) { BarCommand(bar, c); };
        FBar->OnClosed = [this](TBottomBarForm*) { FBar = nullptr; };
        FBar->OnViewMessage = [this](int a, int b) { WMUser4(a, b); };
        FBar->Buttons[1]->setToolTip(N360degrees1->text());
        FBar->Buttons[2]->setToolTip(FrictionAutostop1->text());
        // These toggles bring the new bar's buttons in line with the running show, the 360 mode
        // and the friction timer.
        if (showTimer_->Active())
            FBar->ToggleButton(FBar->Buttons[0], 0, 1);
        if (FState.Tiled)
            FBar->ToggleButton(FBar->Buttons[1], 2, 3);
        if (frictionTimer_->Active())
            FBar->ToggleButton(FBar->Buttons[2], 4, 5);
    }
    FBar->ShowBar();
}

void TPanoramicForm::mouseMoveEvent(QMouseEvent* event)
{
    PointerAt(event->position().toPoint());
}

void TPanoramicForm::mousePressEvent(QMouseEvent* event)
{
    StartDrag(event);
}

void TPanoramicForm::mouseReleaseEvent(QMouseEvent* event)
{
    EndDrag(event);
}

void TPanoramicForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FormDblClick();
}

void TPanoramicForm::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
}

void TPanoramicForm::KeyDown(int key)
{
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Up: StepForward(FStep); break;
    case Qt::Key_Left:
    case Qt::Key_Down: StepBackward(FStep); break;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        // The step stays within 0 to 100 and is shown for a second.
        FStep = std::min(100, FStep + 1);
        ShowLabelFmt(QStringLiteral("Step: %d"), FStep, 1000);
        break;
    case Qt::Key_Minus:
        FStep = std::max(0, FStep - 1);
        ShowLabelFmt(QStringLiteral("Step: %d"), FStep, 1000);
        break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: CloseView(); break;
    default: break;
    }
}

void TPanoramicForm::keyPressEvent(QKeyEvent* event)
{
    KeyDown(event->key());
    event->accept();
}

void TPanoramicForm::FormClose()
{
    if (FBar) {
        // FBar is cleared and OnClosed dropped before CloseBar, so closing the bar does not call
        // back into this form.
        TPanoBotForm* bar = FBar;
        FBar = nullptr;
        bar->OnClosed = nullptr;
        bar->CloseBar();
    }
    // Only the show timer stops here; showOn_ keeps its value.
    showTimer_->Stop();
    FreeBuffer();
    picture_ = QImage();
    FLabel->CloseLabel();
    QuitIfAsked();
}
