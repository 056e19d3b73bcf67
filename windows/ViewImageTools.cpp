// The image window's mouse tools: the tool table, its menu items and keys,
// the routing of the image's mouse events to the tools, and the selection
// operations. The tools themselves live in SelectionTools.*.
#include "ViewImageUnit.h"
#include "ToolTable.h"

#include "Bitmap.h"
#include "ImageView.h"
#include "MessageBox.h"
#include "formats/TavixFormatManager.h"
#include "formats/TavixGraph.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kClickSlop = 3; // pixels a drag may travel and still count as a click

// Converts a Qt point to the point type the selectors take.
TPoint ToT(QPoint p) { return TPoint{p.x(), p.y()}; }

// Draws a 32x32 magnifier: a wide white stroke with a narrow black one on top shows on both dark
// and light pictures, and a plus sign sits in the lens. The hotspot is the lens centre at (12,12).
QCursor MagnifierCursor()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::white, 4));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    return QCursor(pm, 12, 12);
}

} // namespace

// Takes the scroll box's mouse events before the scroll box sees them.
class TToolMouseFilter : public QObject {
public:
    // The form is not owned. The filter returns ToolMouseEvent's result, so the mouse events
    // handled there never reach the viewport, while other event types pass on.
    TToolMouseFilter(TViewImageForm* form, QObject* parent) : QObject(parent), form_(form) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return form_->ToolMouseEvent(static_cast<QMouseEvent*>(event));
        default:
            return false;
        }
    }

private:
    TViewImageForm* form_;
};

// The numbers are those of the tool table's cursor column, plus 3 for the closed hand used while
// panning. Any other number gives the arrow. The magnifier is drawn once, on first use.
QCursor TViewImageForm::ToolCursor(int number)
{
    switch (number) {
    case 1: {
        static const QCursor zoom = MagnifierCursor();
        return zoom;
    }
    case 2: return QCursor(Qt::OpenHandCursor);
    case 3: return QCursor(Qt::ClosedHandCursor);
    case 4: return QCursor(Qt::CrossCursor);
    case -21: return QCursor(Qt::PointingHandCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}

// Builds the Tools menu before OptionsMenu from kToolTable and wires the viewport's mouse events
// and overlay to the tools. OptionsMenu and ScrollBox must exist first. The action group makes the
// nine tool items exclusive.
void TViewImageForm::CreateTools()
{
    ToolsMenu = new QMenu(tr("&Tools"), this);
    ToolsMenu->setObjectName(QStringLiteral("Tools1"));
    menuBar()->insertMenu(OptionsMenu->menuAction(), ToolsMenu);
    auto* group = new QActionGroup(this);
    // Both arrays must follow the table's order: entry i of each belongs to row i.
    QAction** items[9] = {&Zoom1,   &HandMove1,           &Pointer1,          &Length1,          &Dropper1,
                          &RectangleSelection1, &FreehandSelection1, &PoligonSelection1, &EllipseSelection1};
    void (TViewImageForm::*handlers[9])() = {
        &TViewImageForm::Zoom1Click,          &TViewImageForm::HandMove1Click,
        &TViewImageForm::Pointer1Click,       &TViewImageForm::Length1Click,
        &TViewImageForm::Dropper1Click,       &TViewImageForm::RectangleSelection1Click,
        &TViewImageForm::FreehandSelection1Click, &TViewImageForm::PoligonSelection1Click,
        &TViewImageForm::EllipseSelection1Click};
    for (int i = 0; i < 9; ++i) {
        const TToolRow& row = kToolTable[i];
        QAction* a = ToolsMenu->addAction(tr(row.caption));
        a->setObjectName(QString::fromLatin1(row.name));
        a->setCheckable(true);
        group->addAction(a);
        // The letter, the digit of the main keyboard and the extra letters,
        // the letters with Shift too (the keys count, not the case); as
        // window shortcuts they give way to a focused text field, which
        // takes plain letters and digits for itself.
        QList<QKeySequence> keys;
        // Each character becomes a single-key shortcut, then each letter is added again with
        // Shift. "S6M" gives S, 6, M, Shift+S and Shift+M; digits get no Shift form.
        for (const char* k = row.keys; *k; ++k)
            keys << QKeySequence(QString(QLatin1Char(*k)));
        for (const char* k = row.keys; *k; ++k)
            if (*k >= 'A' && *k <= 'Z')
                keys << QKeySequence(Qt::SHIFT | Qt::Key(Qt::Key_A + (*k - 'A')));
        a->setShortcuts(keys);
        auto handler = handlers[i];
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        addAction(a);
        *items[i] = a;
        // The tool id is the row index, which SelectTool and the mouse code use as the tool
        // number.
        FToolItems[i] = TQelToolItem{uint8_t(i), row.cursor, QString::fromLatin1(row.statusText), a};
    }
    Zoom1->setChecked(true);
    ToolsMenu->addSeparator();
    SelectNone1 = ToolsMenu->addAction(tr("Select None"));
    SelectNone1->setObjectName(QStringLiteral("SelectNone1"));
    SelectNone1->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(SelectNone1, &QAction::triggered, this, [this] {
        if (SelectNone1Click)
            SelectNone1Click();
    });
    addAction(SelectNone1);
    SelectionInfo1 = ToolsMenu->addAction(tr("Selection Info..."));
    SelectionInfo1->setObjectName(QStringLiteral("SelectionInfo1"));
    connect(SelectionInfo1, &QAction::triggered, this, [this] { SelectionInfo1Click(); });
    // Tab plays or stops the play list.
    PlayStopKey = new QAction(this);
    PlayStopKey->setObjectName(QStringLiteral("PlayStopKey"));
    PlayStopKey->setShortcut(QKeySequence(Qt::Key_Tab));
    connect(PlayStopKey, &QAction::triggered, this, [this] {
        if (OnPlayStop)
            OnPlayStop();
    });
    addAction(PlayStopKey);

    // Other code clears selections through this member and checks that it is set, so replacing it
    // changes what "select none" does everywhere.
    SelectNone1Click = [this] { ClearSelections(); };
    // The filter is a child of the form, which owns it.
    ScrollBox->viewport()->installEventFilter(new TToolMouseFilter(this, this));
    ScrollBox->viewport()->setCursor(ToolCursor(FToolItems[0].Cursor));
    ScrollBox->OnPaintOverlay = [this](QPainter& painter) { PaintToolOverlay(painter); };
    // SelectTool re-enables the item of FCurrentTool first, so FCurrentTool holds a table index
    // before the first call.
    FCurrentTool = 0;
    SelectTool(0);
}

// --- the tool table ------------------------------------------------------------------

void TViewImageForm::SelectTool(int index)
{
    // Only the low seven bits pick the row: 130 & 127 = 2 selects Pointer, and rows 9 to 127 are
    // ignored. OnToolSelected still receives the unmasked index.
    const int r = index & 127;
    if (r < 0 || r >= 9)
        return;
    // The previous tool's item is enabled again. The new one is checked and disabled, and a
    // disabled action also ignores its keys, so pressing the active tool's key again does nothing.
    if (FCurrentTool < 9 && FToolItems[FCurrentTool].MenuItem)
        FToolItems[FCurrentTool].MenuItem->setEnabled(true);
    // A checked, disabled item marks the active tool.
    FToolItems[r].MenuItem->setChecked(true);
    FToolItems[r].MenuItem->setEnabled(false);
    FCurrentTool = FToolItems[r].ToolId;
    ScrollBox->viewport()->setCursor(ToolCursor(FToolItems[r].Cursor));
    SetStatusText(2, FToolItems[r].StatusText);
    if (OnToolSelected)
        OnToolSelected(index);
    ScrollBox->viewport()->update();
}

void TViewImageForm::Zoom1Click() { SelectTool(0); }
void TViewImageForm::HandMove1Click() { SelectTool(1); }
void TViewImageForm::Pointer1Click() { SelectTool(2); }
void TViewImageForm::Length1Click() { SelectTool(3); }
void TViewImageForm::Dropper1Click() { SelectTool(4); }
void TViewImageForm::RectangleSelection1Click() { SelectTool(5); }
void TViewImageForm::FreehandSelection1Click() { SelectTool(6); }
void TViewImageForm::PoligonSelection1Click() { SelectTool(7); }
void TViewImageForm::EllipseSelection1Click() { SelectTool(8); }

// --- selections ------------------------------------------------------------------------

void TViewImageForm::ClearSelections()
{
    // All four selectors are reset, while the ruler only loses its drawn line.
    RectangleSelector.Reset();
    ChainCodeSelector.Reset();
    PoligonSelector.Reset();
    EllipseSelector.Reset();
    // The ruler's line goes with the repaint, as any outline does.
    LineLengthMeeter.ResetDrawn();
    ScrollBox->viewport()->update();
}

void TViewImageForm::SetRectangleToPixelBounds()
{
    // The rectangle selector mirrors the bounding box of the selected pixels, so its status text
    // and SelectionRect describe the region. With no pixels the rectangle is reset.
    const TPointList& pixels = ChainCodeSelector.GetPixels();
    if (pixels.Empty()) {
        RectangleSelector.Reset();
        return;
    }
    const TRect b = pixels.GetBounds();
    RectangleSelector.SetStart(TPoint{b.Left, b.Top});
    RectangleSelector.MoveTo(TPoint{b.Right, b.Bottom});
}

void TViewImageForm::SetPolygonSelection(const TPointList& list)
{
    // The old selection is cleared first, so an empty list or a missing picture works as select
    // none. The list is taken as vertices to be outlined.
    if (SelectNone1Click)
        SelectNone1Click();
    if (list.Empty() || graphic_->Empty())
        return;
    ChainCodeSelector.LoadPoints(list, graphic_->Width(), graphic_->Height());
    SetRectangleToPixelBounds();
    SetStatusText(2, RectangleSelector.GetStatusText());
    ScrollBox->viewport()->update();
}

void TViewImageForm::SetChainSelection(const TPointList& list)
{
    // This clears first in the same way, but the list is taken as the selected pixels themselves
    // rather than as vertices.
    if (SelectNone1Click)
        SelectNone1Click();
    if (list.Empty() || graphic_->Empty())
        return;
    ChainCodeSelector.SetPixels(list, graphic_->Width(), graphic_->Height());
    SetRectangleToPixelBounds();
    SetStatusText(2, RectangleSelector.GetStatusText());
    ScrollBox->viewport()->update();
}

QRect TViewImageForm::SelectionRect() const
{
    TRect r{0, 0, 0, 0};
    // A rectangle with area wins. Otherwise the pixel selection's bounds are used, and with
    // neither the result is empty.
    TRectangleSelector rect = RectangleSelector;
    if (rect.HasArea()) {
        r = rect.GetRect();
    } else if (!ChainCodeSelector.GetPixels().Empty()) {
        // The zoom tool borrows the rectangle as its rubber band; the
        // outline's bounds still stand for the selection.
        r = ChainCodeSelector.GetPixels().GetBounds();
    }
    // Cut to the image: a moved rectangle may reach past its edges.
    const int w = graphic_->Width(), h = graphic_->Height();
    // Each edge is clamped to [0, size-1], and the width is right minus left. In a 100x80 image,
    // (-10,5)-(120,50) gives QRect(0, 5, 99, 45). A rectangle that collapses gives an empty QRect.
    const int left = std::clamp(r.Left, 0, std::max(0, w - 1)), top = std::clamp(r.Top, 0, std::max(0, h - 1));
    const int right = std::clamp(r.Right, 0, std::max(0, w - 1)), bottom = std::clamp(r.Bottom, 0, std::max(0, h - 1));
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(left, top, right - left, bottom - top);
}

const TPointList* TViewImageForm::SelectionPixels() const
{
    const TPointList& pixels = ChainCodeSelector.GetPixels();
    // Null means no pixel selection. Otherwise the pointer refers into ChainCodeSelector and
    // follows its later changes.
    return pixels.Empty() ? nullptr : &pixels;
}

TCalibration TViewImageForm::Calibration()
{
    // The ruler's units and resolution come from the format manager's last image info.
    const FormatImageInfo& info = FormatManager().LastImageInfo();
    return TCalibration{info.resolutionUnit, info.xResolution, info.yResolution};
}

QString TViewImageForm::SelectionInfoText() const
{
    const TPointList& pixels = ChainCodeSelector.GetPixels();
    // The size stays 0 by 0 when no pixel is selected. The totals are formatted with the locale's
    // digit grouping; in an English locale a 640x480 picture shows 307,200.
    const int64_t area = pixels.Area();
    TRect r{0, 0, 0, 0};
    if (area != 0)
        r = pixels.GetBounds();
    const QLocale loc;
    return QStringLiteral("Pixels in image: %1\n\nPixels in Selection: %2\nSelection Size: [%3 * %4] pixels")
        .arg(loc.toString(qlonglong(graphic_->Width()) * graphic_->Height()))
        .arg(loc.toString(qlonglong(area)))
        .arg(r.Right - r.Left)
        .arg(r.Bottom - r.Top);
}

void TViewImageForm::SelectionInfo1Click()
{
    if (graphic_->Empty())
        return;
    platform::ShowMessageBox(SelectionInfoText(), windowTitle(), platform::mbOK, platform::miInformation);
}

// --- mouse routing ---------------------------------------------------------------------------

bool TViewImageForm::InsideDisplay(QPoint displayPos) const
{
    // The point is relative to the image's origin in the viewport, and an empty picture has no
    // display area.
    return !graphic_->Empty() && displayPos.x() >= 0 && displayPos.y() >= 0 &&
           displayPos.x() < ScrollBox->DisplayWidth() && displayPos.y() < ScrollBox->DisplayHeight();
}

QPoint TViewImageForm::ToolImagePoint(QPoint displayPos) const
{
    if (graphic_->Empty())
        return QPoint(0, 0);
    // In stretch mode display positions map proportionally. With a display 400 wide and an image
    // 1000 wide, x = 200 maps to 500. The divisor is at least 1, and the result is clamped to [0,
    // size-1].
    if (stretchMode_) {
        const qint64 dw = std::max<qint64>(1, ScrollBox->DisplayWidth()), dh = std::max<qint64>(1, ScrollBox->DisplayHeight());
        const qint64 w = graphic_->Width(), h = graphic_->Height();
        return QPoint(int(std::clamp<qint64>(qint64(displayPos.x()) * w / dw, 0, w - 1)),
                      int(std::clamp<qint64>(qint64(displayPos.y()) * h / dh, 0, h - 1)));
    }
    return ScreenToImage(displayPos); // clamped to the image
}

bool TViewImageForm::ToolMouseEvent(QMouseEvent* event)
{
    // All positions below are taken relative to the image's top left in the viewport. Every mouse
    // event is consumed, so the scroll box never handles one itself.
    const QPoint displayPos = event->position().toPoint() - ScrollBox->ImageOrigin();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (InsideDisplay(displayPos)) {
            pressedOnImage_ = true;
            ImageMouseDown(event, displayPos);
        } else {
            // A press beside the picture only zooms, by button.
            ScrollBoxMouseDown(displayPos, event->button());
        }
        return true;
    case QEvent::MouseButtonDblClick:
        // Qt sends press, release, double click, release. The double click first lets the polygon
        // close, then suppressClick_ stops the last release from adding a vertex, and then it
        // counts as a press.
        if (InsideDisplay(displayPos)) {
            pressedOnImage_ = true;
            ImageDblClick();
            suppressClick_ = true;
            ImageMouseDown(event, displayPos);
        } else {
            ScrollBoxMouseDown(displayPos, event->button());
        }
        return true;
    case QEvent::MouseMove:
        // Over the image, or anywhere while a press on it lasts (the point
        // is then held at the image's edge).
        if (InsideDisplay(displayPos) || (FMousePressed && pressedOnImage_))
            ImageMouseMove(event, displayPos);
        return true;
    case QEvent::MouseButtonRelease:
        if (pressedOnImage_) {
            // A click needs the release over the picture and no double click before it.
            // pressedOnImage_ stays set while other buttons are still held.
            const bool click = !suppressClick_ && InsideDisplay(displayPos);
            pressedOnImage_ = event->buttons() != Qt::NoButton;
            suppressClick_ = false;
            PaintLayerMouseUp(event, displayPos);
            if (click)
                ImageClick();
        }
        return true;
    default:
        return false;
    }
}

// Starts the active tool's drag at the pressed image point. The case numbers are the tool table's
// rows. The polygon tool, row 7, does nothing here and works on clicks instead.
void TViewImageForm::ImageMouseDown(QMouseEvent* event, QPoint displayPos)
{
    if (ScrollBox->focusPolicy() != Qt::NoFocus)
        ScrollBox->setFocus(Qt::MouseFocusReason);
    FMousePressed = true;
    FCursorPoint = ToolImagePoint(displayPos);
    // Any press leaves fit-to-window for the zoom step that fits the scroll box.
    if (FitImageToWindow1->isChecked()) {
        // Any press leaves the stretched view for the fitting zoom step.
        FitZoomToArea(ScrollBox->width(), ScrollBox->height());
        SetZoom(FZoomStep);
        FitZoomToSCREEN1->setChecked(true);
    }
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QPoint screenPos = event->globalPosition().toPoint();
    const int w = graphic_->Width(), h = graphic_->Height();
    switch (FCurrentTool) {
    case 0:
        // The zoom tool starts a rubber band on the rectangle selector and records where the press
        // was. A left press also resets the pan travel counted in ImageMouseMove.
        RectangleSelector.ResetDrawn();
        RectangleSelector.SetStart(ToT(FCursorPoint));
        RectangleSelector.MoveTo(ToT(FCursorPoint));
        FZoomDragMode = 0;
        FPressPoint = displayPos;
        if (button == Qt::LeftButton) {
            FPanTravel[0] = FPanTravel[1] = 0;
            FLastCursorPos = screenPos;
        }
        break;
    case 1:
        FLastCursorPos = screenPos;
        if (button == Qt::LeftButton)
            SetClosedHand(true);
        break;
    case 2:
        FPressPoint = FCursorPoint;
        SetStatusText(2, QString::asprintf("(%3d,%3d)", FCursorPoint.x(), FCursorPoint.y()));
        DoPointPicked();
        break;
    case 3:
        LineLengthMeeter.ResetDrawn();
        LineLengthMeeter.SetStart(ToT(FCursorPoint));
        break;
    case 4:
        ColorPickerStatus(true);
        DoPointPicked();
        break;
    case 5: {
        const bool ctrl = mods & Qt::ControlModifier;
        // A plain press starts a new rectangle. With Ctrl the current rectangle is read before
        // select none resets it, and then it is put back.
        if (!ctrl) {
            if (SelectNone1Click)
                SelectNone1Click();
            RectangleSelector.Reset();
            RectangleSelector.ResetDrawn();
        } else {
            // The rectangle survives to be moved.
            const TRect r = RectangleSelector.GetRect();
            if (SelectNone1Click)
                SelectNone1Click();
            RectangleSelector.SetRect(r);
        }
        RectangleSelector.SetShiftState(mods & Qt::ShiftModifier, ctrl);
        if (button == Qt::LeftButton) {
            RectangleSelector.SetStart(ToT(FCursorPoint));
            RectangleSelector.MoveTo(ToT(FCursorPoint));
        }
        if (ctrl) {
            RectangleSelector.MoveTo(ToT(FCursorPoint));
            SetStatusText(2, RectangleSelector.GetStatusText());
            RectangleSelector.DrawMoving();
        }
        break;
    }
    case 6:
        if (SelectNone1Click)
            SelectNone1Click();
        RectangleSelector.Reset();
        // The freehand outline starts at the press. The picture's size bounds its points.
        ChainCodeSelector.BeginAt(ToT(FCursorPoint), w, h);
        break;
    case 8:
        if (SelectNone1Click)
            SelectNone1Click();
        // The press sets the ellipse's centre, and dragging then sets its radius.
        EllipseSelector.BeginAt(ToT(FCursorPoint), w, h);
        break;
    default: break;
    }
    ScrollBox->viewport()->update();
}

void TViewImageForm::ImageMouseMove(QMouseEvent* event, QPoint displayPos)
{
    // Over the picture, the scroll box handler updates the point and its readout. During a drag
    // beyond the picture, the point is clamped here and shown in pane 1.
    if (InsideDisplay(displayPos)) {
        ScrollBoxMouseMove(displayPos); // the point and its readout
    } else {
        FCursorPoint = ToolImagePoint(displayPos);
        SetStatusText(1, QString::asprintf("(%3d,%3d)", FCursorPoint.x(), FCursorPoint.y()));
    }
    const Qt::MouseButtons buttons = event->buttons();
    const bool pressed = FMousePressed;
    bool repaint = false;
    switch (FCurrentTool) {
    case 0:
        // Right is tested first, so holding both buttons draws the zoom rectangle (mode 1). A left
        // drag pans (mode 2) and adds up the distance moved on each axis for the click test on
        // release.
        if (pressed && (buttons & Qt::RightButton)) {
            FZoomDragMode = 1;
            RectangleSelector.MoveTo(ToT(FCursorPoint));
            SetStatusText(2, RectangleSelector.GetStatusText());
            RectangleSelector.DrawMoving();
            repaint = true;
        } else if (pressed && (buttons & Qt::LeftButton)) {
            const QPoint p = event->globalPosition().toPoint();
            FPanTravel[0] += std::abs(FLastCursorPos.x() - p.x());
            FPanTravel[1] += std::abs(FLastCursorPos.y() - p.y());
            PanStep(p);
            FZoomDragMode = 2;
            SetClosedHand(true);
        }
        break;
    case 1:
        if (pressed && (buttons & Qt::LeftButton))
            PanStep(event->globalPosition().toPoint());
        break;
    case 3:
        if (pressed) {
            LineLengthMeeter.SetEnd(ToT(FCursorPoint));
            SetStatusText(2, LineLengthMeeter.GetStatusText(Calibration()));
            LineLengthMeeter.Draw();
            repaint = true;
        }
        break;
    case 4:
        ColorPickerStatus(false);
        break;
    case 5:
        if (pressed) {
            RectangleSelector.SetShiftState(event->modifiers() & Qt::ShiftModifier,
                                            event->modifiers() & Qt::ControlModifier);
            RectangleSelector.MoveTo(ToT(FCursorPoint));
            SetStatusText(2, RectangleSelector.GetStatusText());
            RectangleSelector.DrawMoving();
            repaint = true;
        }
        break;
    case 6:
        // Points are added only once BeginAt has placed a first vertex.
        if (pressed && !ChainCodeSelector.Code.Vertices.Empty()) {
            ChainCodeSelector.AddPoint(ToT(FCursorPoint));
            repaint = true;
        }
        break;
    case 7:
        // The polygon's rubber line follows the cursor between clicks, with no button held.
        if (PoligonSelector.Active) {
            PoligonSelector.CursorPoint = ToT(FCursorPoint);
            PoligonSelector.DrawRubberLine();
            SetStatusText(2, PoligonSelector.GetStatusText());
            repaint = true;
        }
        break;
    case 8:
        // A negative centre X means no centre has been set, so there is nothing to size yet.
        if (pressed && EllipseSelector.Centre.X >= 0) {
            EllipseSelector.SetRadiusPoint(ToT(FCursorPoint));
            EllipseSelector.Draw();
            SetStatusText(2, EllipseSelector.GetStatusText());
            repaint = true;
        }
        break;
    default: break;
    }
    if (repaint)
        ScrollBox->viewport()->update();
}

// Finishes the active tool's drag. wasPressed keeps a release without a matching press from
// finishing anything.
void TViewImageForm::PaintLayerMouseUp(QMouseEvent* event, QPoint displayPos)
{
    if (ScrollBox->focusPolicy() != Qt::NoFocus)
        ScrollBox->setFocus(Qt::MouseFocusReason);
    const bool wasPressed = FMousePressed;
    FMousePressed = false;
    const Qt::MouseButton button = event->button();
    const int w = graphic_->Width(), h = graphic_->Height();
    switch (FCurrentTool) {
    case 0: {
        if (FZoomDragMode == 2) {
            SetClosedHand(false);
            // A pan that moved at most kClickSlop pixels on each axis counts as a click. A left
            // press that moved 2 px therefore zooms in below.
            if (FPanTravel[0] <= kClickSlop && FPanTravel[1] <= kClickSlop)
                FZoomDragMode = 0;
        }
        if (FZoomDragMode == 1) {
            RectangleSelector.Normalize();
            // A rubber band that ends within kClickSlop of its press is a click too. Otherwise it
            // zooms to the band, and the band is reset in both cases.
            if (std::abs(displayPos.x() - FPressPoint.x()) <= kClickSlop &&
                std::abs(displayPos.y() - FPressPoint.y()) <= kClickSlop)
                FZoomDragMode = 0;
            if (FZoomDragMode == 1)
                ZoomToRect(QPoint(RectangleSelector.StartPoint.X, RectangleSelector.StartPoint.Y),
                           QPoint(RectangleSelector.EndPoint.X, RectangleSelector.EndPoint.Y));
            RectangleSelector.Reset();
        }
        if (!graphic_->Empty() && FZoomDragMode == 0 && wasPressed) {
            SetClosedHand(false);
            FPressPoint = displayPos;
            // Left zooms in, Alt with left or the right button zooms out, and the middle button
            // goes back to zoom step 0.
            if (button == Qt::LeftButton && !(event->modifiers() & Qt::AltModifier))
                SetZoom(FZoomStep + 1);
            else if (button == Qt::LeftButton || button == Qt::RightButton)
                SetZoom(FZoomStep - 1);
            else if (button == Qt::MiddleButton)
                SetZoom(0);
        }
        FZoomDragMode = 0;
        break;
    }
    case 1:
        if (button == Qt::LeftButton) {
            SetClosedHand(false);
            // The open-hand cursor returns when the pan ends.
            ScrollBox->viewport()->setCursor(ToolCursor(2));
        }
        break;
    case 5:
        if (!wasPressed)
            break;
        RectangleSelector.Normalize();
        // The pixel selection becomes the normalized rectangle. A rectangle with neither width nor
        // height clears everything.
        ChainCodeSelector.SetRectangle(RectangleSelector.StartPoint, RectangleSelector.EndPoint, w, h);
        if (RectangleSelector.GetWidth() == 0 && RectangleSelector.GetHeight() == 0 && SelectNone1Click)
            SelectNone1Click();
        break;
    case 6: {
        if (!wasPressed || ChainCodeSelector.Code.Vertices.Empty())
            break;
        ChainCodeSelector.Close();
        SetRectangleToPixelBounds();
        if (RectangleSelector.GetWidth() == 0 && RectangleSelector.GetHeight() == 0 && SelectNone1Click)
            SelectNone1Click();
        SetStatusText(2, RectangleSelector.GetStatusText());
        break;
    }
    case 8: {
        if (!wasPressed || EllipseSelector.Centre.X < 0)
            break;
        EllipseSelector.SetRadiusPoint(ToT(FCursorPoint));
        EllipseSelector.BuildOutline();
        EllipseSelector.Draw();
        if (EllipseSelector.Outline.Empty()) {
            if (SelectNone1Click)
                SelectNone1Click();
            break;
        }
        // The closed ellipse outline becomes the pixel selection, and its bounds go to the
        // rectangle.
        const TPointList outline = EllipseSelector.Outline;
        ChainCodeSelector.LoadPoints(outline, w, h);
        SetRectangleToPixelBounds();
        if (RectangleSelector.GetWidth() == 0 && RectangleSelector.GetHeight() == 0 && SelectNone1Click)
            SelectNone1Click();
        SetStatusText(2, RectangleSelector.GetStatusText());
        break;
    }
    default: break;
    }
    ScrollBox->viewport()->update();
}

void TViewImageForm::ImageClick()
{
    // Only the polygon tool uses clicks. The first click clears and starts a polygon, and each
    // later one adds a vertex.
    if (FCurrentTool != 7 || graphic_->Empty())
        return;
    if (PoligonSelector.Active) {
        PoligonSelector.AddVertex(ToT(FCursorPoint));
    } else {
        if (SelectNone1Click)
            SelectNone1Click();
        PoligonSelector.Reset();
        PoligonSelector.BeginAt(ToT(FCursorPoint));
    }
    ScrollBox->viewport()->update();
}

void TViewImageForm::ImageDblClick()
{
    // A double click closes the active polygon, and its vertices become the pixel selection.
    if (FCurrentTool != 7 || !PoligonSelector.Active || graphic_->Empty())
        return;
    PoligonSelector.Close();
    PoligonSelector.DrawRubberLine();
    const TPointList vertices = PoligonSelector.Vertices;
    ChainCodeSelector.LoadPoints(vertices, graphic_->Width(), graphic_->Height());
    SetRectangleToPixelBounds();
    SetStatusText(2, RectangleSelector.GetStatusText());
    ScrollBox->viewport()->update();
}

void TViewImageForm::ScrollBoxMouseDown(QPoint displayPos, Qt::MouseButton button)
{
    if (graphic_->Empty())
        return;
    // Unlike a press on the picture, this press point is stored in viewport coordinates: the image
    // origin is added back.
    FPressPoint = displayPos + ScrollBox->ImageOrigin();
    if (button == Qt::LeftButton)
        SetZoom(FZoomStep + 1);
    else if (button == Qt::RightButton)
        SetZoom(FZoomStep - 1);
    else if (button == Qt::MiddleButton)
        SetZoom(0);
}

void TViewImageForm::PanStep(QPoint screenPos)
{
    // The view scrolls against the mouse's movement since the last step, so the picture follows
    // the hand. A move of 10 px to the right lowers the horizontal position by 10. The sums are
    // taken in 64 bits.
    ScrollBox->SetHorzPosition(qint64(ScrollBox->HorzPosition()) + FLastCursorPos.x() - screenPos.x());
    ScrollBox->SetVertPosition(qint64(ScrollBox->VertPosition()) + FLastCursorPos.y() - screenPos.y());
    FLastCursorPos = screenPos;
}

void TViewImageForm::SetClosedHand(bool on)
{
    // The guard keeps the override stack balanced: each switch on pushes once, and each switch off
    // pops once.
    if (on == closedHand_)
        return;
    closedHand_ = on;
    if (on)
        QApplication::setOverrideCursor(ToolCursor(3));
    else
        QApplication::restoreOverrideCursor();
}

void TViewImageForm::ColorPickerStatus(bool pressed)
{
    if (graphic_->Empty())
        return;
    const int x = FCursorPoint.x(), y = FCursorPoint.y();
    // The palette index is read only for 8-bit pictures and is 0 otherwise. While pressed, the
    // numbers are padded with spaces; while moving, with zeros, so R = 5 shows "  5" or "005". The
    // HTML part is two hex digits per channel.
    const unsigned index = graphic_->BitsPerPixel() == 8 ? unsigned(GetPixelIndex8(*graphic_, x, y)) : 0u;
    const TColor c = graphic_->Pixel(x, y);
    const unsigned r = ColorRed(c), g = ColorGreen(c), b = ColorBlue(c);
    const char* format = pressed ? "I:%3u [R:%3u G:%3u B:%3u] HTML:[#%.2x%.2x%.2x]"
                                 : "I:%.3u [R:%.3u G:%.3u B:%.3u] HTML:[#%.2x%.2x%.2x]";
    SetStatusText(2, QString::asprintf(format, index, r, g, b, r, g, b));
}

// --- overlay ---------------------------------------------------------------------------------

void TViewImageForm::PaintToolOverlay(QPainter& painter)
{
    if (graphic_->Empty())
        return;
    const double w = graphic_->Width(), h = graphic_->Height();
    // kx and ky scale image pixels to display pixels. toClient uses them with the origin to map a
    // pixel into the viewport.
    const double kx = double(ScrollBox->DisplayWidth()) / w, ky = double(ScrollBox->DisplayHeight()) / h;
    const QPointF origin = ScrollBox->ImageOrigin();
    TOverlayCanvas canvas;
    canvas.painter = &painter;
    canvas.toClient = [origin, kx, ky](QPoint p) { return QPointF(origin.x() + p.x() * kx, origin.y() + p.y() * ky); };
    canvas.clip = QRectF(ScrollBox->viewport()->rect());
    const bool pixels = !ChainCodeSelector.GetPixels().Empty();
    const bool outline = pixels || ChainCodeSelector.Code.Vertices.Count() >= 2;
    // Drawn twice, dark then light and dashed, so that an outline shows on
    // any picture.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    for (int pass = 0; pass < 2; ++pass) {
        // Width 0 gives a one-pixel line at any zoom. The white dashes of the second pass go over
        // the black line of the first.
        QPen pen(pass == 0 ? Qt::black : Qt::white, 0);
        if (pass == 1)
            pen.setDashPattern({4, 4});
        painter.setPen(pen);
        // The rectangle mirrors the pixel selection's bounds, so it is drawn only when no pixels
        // are selected or while the zoom band is being dragged.
        if (!pixels || (FCurrentTool == 0 && FZoomDragMode == 1))
            RectangleSelector.Paint(canvas);
        if (outline)
            ChainCodeSelector.Paint(canvas);
        PoligonSelector.Paint(canvas);
        // The ellipse is drawn only during its drag, and the ruler only while its tool is active.
        if (FCurrentTool == 8 && FMousePressed)
            EllipseSelector.Paint(canvas);
        if (FCurrentTool == 3)
            LineLengthMeeter.Paint(canvas);
    }
    painter.restore();
}
