/*
 * Shows a picture larger than the screen at offset FPos in a full-screen pan view. The picture
 * moves with drags, arrow keys, or a 1 ms move timer that adds the speed FDX/FDY on each tick, and
 * a 100 ms friction timer can reduce that speed. Every change of position goes through AfterMove,
 * which clamps FPos and passes it to the overview and the overlay. The view owns the label,
 * magnifier, overview and overlay tools. The popup menu's check marks follow those tools through
 * their OnShown and OnClosed events. A bottom bar is created the first time the pointer reaches
 * the bottom edge. The bar's buttons, the overview's picks and some menu commands arrive as
 * WMUser4 codes.
 */
#include "NavigateUnit.h"

#include "Bitmap.h"
#include "BottomBarUnit.h"
#include "LabelUnit.h"
#include "MagnifierUnit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

using fullscreen::TViewTimer;

TNavigateForm::TNavigateForm(QWidget* owner) : TFullScreenWindow(owner)
{
    setObjectName(QStringLiteral("NavigateForm"));
    // paintEvent fills the whole rectangle with the background before drawing the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    FLabel = new TLabelForm(this);
    FMagnifier = new TMagnifyForm(this);
    FMagnifier->move(10, 40);
    FOverview = new TFullImgForm(this);
    FOverlay = new TAltImageForm(this);

    PopupMenu1 = new QMenu(this);
    FullImageWindow1 = PopupMenu1->addAction(QStringLiteral("Full Image Window"));
    Magnifywindow1 = PopupMenu1->addAction(QStringLiteral("Magnify window"));
    PopupMenu1->addSeparator();
    OverlayImageWindow1 = PopupMenu1->addAction(QStringLiteral("Overlay Image Window"));
    OpenOverlayImage1 = PopupMenu1->addAction(QStringLiteral("Open Overlay Image"));
    PopupMenu1->addSeparator();
    FrictionAutostop1 = PopupMenu1->addAction(QStringLiteral("Friction (Auto stop)"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Hot keys?"), this, [this] { Hotkeys1Click(); });
    PopupMenu1->addAction(QStringLiteral("BackGround Color"), this, [this] { BackGroundColor1Click(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Close"), this, [this] { CloseView(); });
    for (QAction* a : {FullImageWindow1, Magnifywindow1, OverlayImageWindow1, FrictionAutostop1})
        a->setCheckable(true);
    // These two start checked because ShowPicture shows the magnifier and the overview.
    FullImageWindow1->setChecked(true);
    Magnifywindow1->setChecked(true);
    connect(FullImageWindow1, &QAction::triggered, this, [this] { ToggleTool(FOverview, FullImageWindow1); });
    connect(Magnifywindow1, &QAction::triggered, this, [this] { ToggleTool(FMagnifier, Magnifywindow1); });
    connect(OverlayImageWindow1, &QAction::triggered, this, [this] { ToggleTool(FOverlay, OverlayImageWindow1); });
    connect(OpenOverlayImage1, &QAction::triggered, this, [this] { OpenOverlayImage1Click(); });
    // A checkable item has flipped its check when triggered; the handler
    // toggles it itself.
    connect(FrictionAutostop1, &QAction::triggered, this, [this] {
        FrictionAutostop1->setChecked(!FrictionAutostop1->isChecked());
        // Example: unchecked, then the trigger flips it to checked, the line above flips it back,
        // and the handler flips it to checked once.
        FrictionAutostop1Click();
    });

    FMagnifier->OnShown = [this] { ToolShown(FMagnifier, true); };
    FMagnifier->OnClosed = [this] { ToolShown(FMagnifier, false); };
    FOverview->OnShown = [this] { ToolShown(FOverview, true); };
    FOverview->OnClosed = [this] { ToolShown(FOverview, false); };
    // A pick in the overview becomes code 8, which centres the view on the picked point.
    FOverview->OnPick = [this] { WMUser4(8, 0); };
    FOverlay->OnShown = [this] { ToolShown(FOverlay, true); };
    FOverlay->OnClosed = [this] { ToolShown(FOverlay, false); };
    FOverlay->OnMoved = [this] { OverlayMoved(); };
    FOverlay->OnLoading = [this] { ShowLabel(QStringLiteral("Loading Overlay Image"), 0); };
    FOverlay->OnLoaded = [this] { FLabel->CloseLabel(); };

    // The move timer adds FDX/FDY on each tick; the friction timer reduces them.
    moveTimer_ = new TViewTimer(this, 1, [this] { MoveTimerTimer(); });
    frictionTimer_ = new TViewTimer(this, 100, [this] { FrictionTimerTimer(); });
}

TNavigateForm::~TNavigateForm() = default;

QString TNavigateForm::HotKeysText()
{
    // The step keys as they act: "=" (with "+") faster, "-" slower.
    return QStringList{QStringLiteral("Hot Keys:"),         QStringLiteral("[Esc]: Close"),
                       QStringLiteral("[=]: Inc step"),     QStringLiteral("[-]: Dec step"),
                       QStringLiteral("[PG UP]: Inc zoom"), QStringLiteral("[PG DOWN]: Dec zoom"),
                       QStringLiteral("[Dbl Click]: Start/Stop movement"),
                       QStringLiteral("[ARROWS, MOUSE]: Navigate")}
        .join(QLatin1Char('\n'));
}

void TNavigateForm::ShowGraphic(const TBitmap& graphic)
{
    // An empty graphic becomes a null image, so ShowPicture only resets the position and speed.
    ShowPicture(graphic.Empty() ? QImage() : graphic.ToQImage());
}

void TNavigateForm::ShowPicture(const QImage& picture)
{
    PlaceOnMonitor();
    FPos = QPoint(0, 0);
    // Position and speed are reset even for a null picture, while picture_ keeps the previous
    // image.
    FDX = FDY = 1;
    if (picture.isNull())
        return;
    // A copy is kept because the magnifier holds a pointer to picture_. SetImage must come before
    // SetViewRect, which uses the scale that SetImage sets.
    picture_ = picture;
    ShowIfHidden();
    FMagnifier->show();
    FMagnifier->SetSource(&picture_, width() / 2, height() / 2);
    FOverview->SetImage(picture_);
    FOverview->show();
    FOverview->SetViewRect(FPos, size());
    setFocus();
    update();
}

void TNavigateForm::showEvent(QShowEvent* event)
{
    TFullScreenWindow::showEvent(event);
    // The timers run only while the view shows.
    if (moveOn_)
        moveTimer_->Start();
}

void TNavigateForm::hideEvent(QHideEvent* event)
{
    // On the next show only the move timer restarts. Friction restarts from MoveTimerTimer once
    // the speed exceeds 1.
    moveTimer_->Stop();
    frictionTimer_->Stop();
    TFullScreenWindow::hideEvent(event);
}

bool TNavigateForm::MoveTimerActive() const
{
    return moveTimer_->Active();
}

bool TNavigateForm::FrictionTimerActive() const
{
    return frictionTimer_->Active();
}

void TNavigateForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Background());
    if (picture_.isNull())
        return;
    // Clamping here also writes FPos back. A negative offset shifts the drawing target instead:
    // FPos (-100,0) draws source x 0 at screen x 100.
    FPos = fullscreen::ClampNavPosition(FPos, picture_.size(), size());
    const QPoint target(std::max(0, -FPos.x()), std::max(0, -FPos.y()));
    const QRect source = QRect(QPoint(std::max(0, FPos.x()), std::max(0, FPos.y())), size()).intersected(picture_.rect());
    p.drawImage(target, picture_, source);
}

void TNavigateForm::AfterMove()
{
    FPos = fullscreen::ClampNavPosition(FPos, picture_.size(), size());
    update();
    FOverview->SetViewRect(FPos, size());
    FOverlay->SetOffset(FPos);
}

bool TNavigateForm::Move(int dx, int dy)
{
    // The delta also becomes the timer's speed, even when it is zero; a zero delta returns without
    // a repaint.
    FDX = dx;
    FDY = dy;
    if (dx == 0 && dy == 0)
        return false;
    FPos += QPoint(dx, dy);
    AfterMove();
    return true;
}

void TNavigateForm::SetPosition(int x, int y)
{
    // A zero speed makes later timer ticks do nothing until a key or a drag sets it again.
    FDX = FDY = 0;
    FPos = QPoint(x, y);
    AfterMove();
}

void TNavigateForm::MoveTimerTimer()
{
    // The timer pauses during a hand drag. After release, the last drag delta keeps moving the
    // picture.
    if (FDragging)
        return;
    Move(FDX, FDY);
    if (std::abs(FDX) > 1 || std::abs(FDY) > 1) {
        if (FrictionAutostop1->isChecked())
            frictionTimer_->Start();
        else
            frictionTimer_->Stop();
    }
}

void TNavigateForm::FrictionTimerTimer()
{
    // Runs every 100 ms; the timer stops once both speeds are within 1.
    if (std::abs(FDX) <= 1 && std::abs(FDY) <= 1)
        frictionTimer_->Stop(); // this tick still applies
    FDX = fullscreen::NavFrictionStep(FDX);
    FDY = fullscreen::NavFrictionStep(FDY);
}

void TNavigateForm::FormDblClick()
{
    // The timer starts only while visible; showEvent starts it later otherwise. Bar button 0
    // switches between images 0 and 1.
    moveOn_ = !moveOn_;
    if (moveOn_ && isVisible())
        moveTimer_->Start();
    else
        moveTimer_->Stop();
    if (FBar && !FBar->Buttons.empty())
        FBar->ToggleButton(FBar->Buttons[0], 0, 1);
}

bool TNavigateForm::GetFriction() const
{
    return FrictionAutostop1->isChecked();
}

void TNavigateForm::SetFriction(bool on)
{
    // The opposite value is set because FrictionAutostop1Click flips it. So on=true ends checked,
    // with the timer and the bar button updated.
    FrictionAutostop1->setChecked(!on);
    FrictionAutostop1Click();
}

void TNavigateForm::FrictionAutostop1Click()
{
    FrictionAutostop1->setChecked(!FrictionAutostop1->isChecked());
    if (FrictionAutostop1->isChecked() && isVisible())
        frictionTimer_->Start();
    else
        frictionTimer_->Stop();
    if (FBar && FBar->Buttons.size() > 1)
        FBar->ToggleButton(FBar->Buttons[1], 2, 3);
}

void TNavigateForm::ShowLabel(const QString& text, int ms)
{
    FLabel->ShowText(text, ms);
    // Focus returns to the view so keys keep reaching KeyDown.
    setFocus();
}

void TNavigateForm::ShowLabelFmt(const QString& format, int value, int ms)
{
    FLabel->ShowFmt(format, value, ms);
    setFocus();
}

void TNavigateForm::Hotkeys1Click()
{
    ShowLabel(HotKeysText(), 5000);
}

void TNavigateForm::OpenOverlayImage1Click()
{
    // Any exception from opening the overlay is swallowed.
    try {
        if (FOverlay->OpenImage())
            FOverlay->show();
    } catch (...) {
        // a failed overlay leaves the view as it was
    }
}

void TNavigateForm::ToggleTool(QWidget* tool, QAction* item)
{
    // The check mark follows the window (ToolShown); undo the menu's own flip.
    item->setChecked(tool->isVisible());
    if (tool->isVisible())
        static_cast<TToolWindowBase*>(tool)->CloseTool();
    else
        tool->show();
    // After toggling the overlay, focus is not pulled back to the view.
    if (tool != FOverlay)
        setFocus();
}

void TNavigateForm::ToolShown(QWidget* tool, bool shown)
{
    if (tool == FMagnifier)
        Magnifywindow1->setChecked(shown);
    else if (tool == FOverview)
        FullImageWindow1->setChecked(shown);
    else if (tool == FOverlay)
        OverlayImageWindow1->setChecked(shown);
}

void TNavigateForm::OverlayMoved()
{
    // While fast auto-movement runs, the timer's own repaints cover this one.
    if (!(std::abs(FDX) > 1 || std::abs(FDY) > 1) || !moveTimer_->Active()) {
        update();
        FOverview->DrawViewRect();
    }
    // The magnifier shows the overlay's centre in image coordinates: overlay at (50,60), 200x200,
    // FPos (300,100) gives (450,260).
    const QPoint c = FOverlay->pos() + FPos + QPoint(FOverlay->width() / 2, FOverlay->height() / 2);
    FMagnifier->SetSource(&picture_, c.x(), c.y());
}

void TNavigateForm::WMUser4(int first, int second)
{
    switch (first) {
    case 1: Hotkeys1Click(); break;
    case 2: PopupMenu1->popup(QCursor::pos()); break;
    case 3: FormDblClick(); break;
    case 6:
        if (second == 1)
            OpenOverlayImage1Click();
        else if (second == 2)
            FrictionAutostop1Click();
        break;
    case 8: {
        const QPoint p = FOverview->GetDragPos();
        // Example: a pick at (800,600) on a 1920x1080 view gives (-160,60), which AfterMove then
        // clamps.
        SetPosition(p.x() - width() / 2, p.y() - height() / 2);
        break;
    }
    default: break;
    }
}

void TNavigateForm::PointerAt(QPoint pt)
{
    try {
        // Above the bottom 5-pixel strip, dragging moves FPos against the pointer. A move from x
        // 500 to 480 calls Move(20,0), so the picture follows the hand.
        if (pt.y() < height() - 5) {
            if (FDragging)
                Move(FLastX - pt.x(), FLastY - pt.y());
            FLastX = pt.x();
            FLastY = pt.y();
            // FPos is clamped before mapping, so the magnifier and the coordinates use the
            // position as drawn.
            FPos = fullscreen::ClampNavPosition(FPos, picture_.size(), size());
            const QPoint ip = pt + FPos;
            FMagnifier->SetSource(&picture_, ip.x(), ip.y());
            FOverview->SetCursorPos(ip.x(), ip.y());
            FOverview->UpdateCursorTexts();
            return;
        }
        if (!FBar) {
            FBar = new TNavBotForm(this);
            // OnClosed clears FBar, so the next visit to the bottom strip builds a new bar. The
            // toggles then match the bar's buttons to the current state.
            FBar->OnClosed = [this](TBottomBarForm*) { FBar = nullptr; };
            FBar->OnViewMessage = [this](int a, int b) { WMUser4(a, b); };
            FBar->Buttons[1]->setToolTip(FrictionAutostop1->text());
            FBar->Buttons[2]->setToolTip(OpenOverlayImage1->text());
            if (moveOn_)
                FBar->ToggleButton(FBar->Buttons[0], 0, 1);
            if (FrictionAutostop1->isChecked())
                FBar->ToggleButton(FBar->Buttons[1], 2, 3);
        }
        FBar->ShowBar();
    } catch (...) {
        // following the pointer never stops the view
    }
}

void TNavigateForm::mouseMoveEvent(QMouseEvent* event)
{
    PointerAt(event->position().toPoint());
}

void TNavigateForm::mousePressEvent(QMouseEvent* event)
{
    StartDrag(event);
}

void TNavigateForm::mouseReleaseEvent(QMouseEvent* event)
{
    EndDrag(event);
}

void TNavigateForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FormDblClick();
}

void TNavigateForm::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
}

void TNavigateForm::KeyDown(int key)
{
    // Arrow keys use the speed's size of at least 2 and ignore its sign. Example: FDX -1 becomes
    // -2, and Right calls Move(2,0).
    auto atLeast2 = [](int& v) {
        if (std::abs(v) < 2)
            v = v < 0 ? -2 : 2;
    };
    switch (key) {
    case Qt::Key_Right: atLeast2(FDX); Move(std::abs(FDX), 0); break;
    case Qt::Key_Left: atLeast2(FDX); Move(-std::abs(FDX), 0); break;
    case Qt::Key_Up: atLeast2(FDY); Move(0, -std::abs(FDY)); break;
    case Qt::Key_Down: atLeast2(FDY); Move(0, std::abs(FDY)); break;
    case Qt::Key_PageUp:
        if (FMagnifier->Zoom() < 15)
            FMagnifier->ZoomIn();
        // The label shows twice the magnifier's zoom value.
        ShowLabelFmt(QStringLiteral("Zoom: %dx"), FMagnifier->Zoom() * 2, 1000);
        break;
    case Qt::Key_PageDown:
        if (FMagnifier->Zoom() > 0)
            FMagnifier->ZoomOut();
        ShowLabelFmt(QStringLiteral("Zoom: %dx"), FMagnifier->Zoom() * 2, 1000);
        break;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
    case Qt::Key_Minus: {
        const bool grow = key != Qt::Key_Minus;
        FDX = fullscreen::SpeedKeyChange(FDX, grow);
        FDY = fullscreen::SpeedKeyChange(FDY, grow);
        ShowLabel(fullscreen::SpeedText(FDX, FDY), 1000);
        break;
    }
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: CloseView(); break;
    default: break;
    }
}

void TNavigateForm::keyPressEvent(QKeyEvent* event)
{
    // Every key is accepted, so none reaches the parent.
    KeyDown(event->key());
    event->accept();
}

void TNavigateForm::FormClose()
{
    if (FBar) {
        // FBar is cleared and the bar's OnClosed removed before CloseBar, so its callback does not
        // run during the close.
        TNavBotForm* bar = FBar;
        FBar = nullptr;
        bar->OnClosed = nullptr;
        bar->CloseBar();
    }
    FMagnifier->CloseTool();
    FOverview->CloseTool();
    FOverlay->CloseTool();
    // The overlay image is dropped, so the next view starts without one.
    FOverlay->ClearImage();
    FLabel->CloseLabel();
    QuitIfAsked();
}
