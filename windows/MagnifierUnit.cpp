/*
 * Implements the three child tool windows of the full-screen view on one shared base: each starts
 * hidden on a black background, moves with a left-button drag and closes on Esc. The magnifier
 * copies the square chosen by SourceRect from a borrowed image into a 100x100 bitmap and paints it
 * at twice that size. The overview draws a scaled copy of the whole image, outlines the visible
 * part in red and shows resolution and pointer texts in four labels. A pick in the overview is
 * posted to OnPick. The overlay draws the part of a second image that lies under its own window,
 * with a short grey blink each time it is shown.
 */
#include "MagnifierUnit.h"

#include "Bitmap.h"
#include "TavixSysUtils.h"
#include "formats/QELFormatUtils.h"
#include "formats/TavixFormatManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>

// --- moving a tool window ---------------------------------------------------------

TToolWindowBase::TToolWindowBase(QWidget* view) : QWidget(view)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // ClickFocus lets a click give the tool focus, so that an Esc pressed afterwards reaches
    // keyPressEvent.
    setFocusPolicy(Qt::ClickFocus);
    hide();
}

void TToolWindowBase::DoClosed()
{
    if (OnClosed)
        OnClosed();
}

void TToolWindowBase::DoShown()
{
    if (OnShown)
        OnShown();
}

// EndMove comes first so that a close in the middle of a drag still restores the cursor. The
// visibility check makes OnClosed fire only on a real change from shown to hidden, so repeated
// closes report once.
void TToolWindowBase::CloseTool()
{
    EndMove();
    if (!isVisible())
        return;
    hide();
    DoClosed();
}

void TToolWindowBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // raise keeps the tool that was just shown above its sibling tools inside the view.
    raise();
    DoShown();
}

void TToolWindowBase::keyPressEvent(QKeyEvent* event)
{
    // Esc is accepted so it does not also travel up to the parent view, whose own Esc handling
    // closes the whole view.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        CloseTool();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TToolWindowBase::BeginMove(QPoint globalPos)
{
    FDragging = true;
    // The offset between the pointer and the top-left corner stays constant during the drag.
    // Example: window at (10,40), press at global (500,300), offset (490,260); when the pointer
    // reaches (520,310), MoveStep moves the window to (30,50).
    FDragStart = globalPos - pos();
    // Override cursors stack, so each BeginMove must be matched by exactly one EndMove.
    QApplication::setOverrideCursor(Qt::SizeAllCursor);
}

bool TToolWindowBase::MoveStep(QPoint globalPos)
{
    if (!FDragging)
        return false;
    move(globalPos - FDragStart);
    return true;
}

void TToolWindowBase::EndMove()
{
    // The guard keeps the restore balanced with the single set made in BeginMove.
    if (!FDragging)
        return;
    FDragging = false;
    QApplication::restoreOverrideCursor();
}

void TToolWindowBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        BeginMove(event->globalPosition().toPoint());
}

void TToolWindowBase::mouseMoveEvent(QMouseEvent* event)
{
    MoveStep(event->globalPosition().toPoint());
}

void TToolWindowBase::mouseReleaseEvent(QMouseEvent*)
{
    EndMove();
}

// --- the magnifier ------------------------------------------------------------------

TMagnifyForm::TMagnifyForm(QWidget* view) : TToolWindowBase(view), bitmap_(100, 100, QImage::Format_RGB32)
{
    // The 204x204 window leaves a 2-pixel border around the 200x200 picture, which is the 100x100
    // bitmap doubled.
    resize(204, 204);
    bitmap_.fill(Qt::black);
    setCursor(Qt::OpenHandCursor);
}

void TMagnifyForm::SetSource(const QImage* source, int x, int y)
{
    FCenter = QPoint(x, y);
    // Only the pointer is kept, so the image must stay alive for as long as Redraw can still read
    // it.
    FSource = source;
    Redraw();
}

void TMagnifyForm::ZoomIn()
{
    // There is no upper bound here; the view stops zooming in at 15. ZoomOut stops at 1.
    ++FZoom;
    Redraw();
}

void TMagnifyForm::ZoomOut()
{
    FZoom = std::max(1, FZoom - 1);
    Redraw();
}

void TMagnifyForm::Redraw()
{
    // Parts of the square that lie outside the picture stay black.
    bitmap_.fill(Qt::black);
    if (FSource && !FSource->isNull()) {
        const QRect src = SourceRect();
        const QRect part = src.intersected(FSource->rect());
        if (!part.isEmpty()) {
            // The part inside the picture keeps its place in the square.
            const double f = 100.0 / src.width();
            const QRectF target((part.x() - src.x()) * f, (part.y() - src.y()) * f, part.width() * f,
                                part.height() * f);
            QPainter p(&bitmap_);
            p.drawImage(target, *FSource, part);
        }
    }
    update();
}

void TMagnifyForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Drawing into a 200x200 rectangle doubles the bitmap. The 2-pixel pen at (1,1) then paints
    // the white frame over the border.
    p.drawImage(QRect(2, 2, 200, 200), bitmap_);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, width() - 2, height() - 2));
}

// --- the overview ---------------------------------------------------------------------

TFullImgForm::TFullImgForm(QWidget* view) : TToolWindowBase(view), overview_(200, 200, QImage::Format_RGB32)
{
    // The height holds the 200-pixel square with its 2-pixel border and then four 16-pixel text
    // rows starting at y=204.
    resize(204, 272);
    overview_.fill(Qt::black);
    // This child covers the overview square and is watched by eventFilter, so presses there pick a
    // place instead of dragging the window. Without mouse tracking it receives moves only while a
    // button is held.
    paintLayer_ = new QWidget(this);
    paintLayer_->setGeometry(2, 2, 200, 200);
    paintLayer_->setCursor(Qt::PointingHandCursor);
    paintLayer_->setMouseTracking(false);
    paintLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    paintLayer_->installEventFilter(this);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    for (int i = 0; i < 4; ++i) {
        Texts[i] = new QLabel(this);
        Texts[i]->setFont(f);
        Texts[i]->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        Texts[i]->setGeometry(8, 204 + 16 * i, 189, 16);
        // Labels let the mouse pass through, so a press on the text area reaches the tool and
        // starts a drag.
        Texts[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void TFullImgForm::SetImage(const QImage& image)
{
    // The scale is computed before the null check, so a null image still sets FScale. The image is
    // drawn at the top-left and the rest of the square stays black.
    FScale = fullscreen::OverviewScale(image.size(), 200);
    overview_.fill(Qt::black);
    if (!image.isNull()) {
        QPainter p(&overview_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, RoundToInt32(image.width() * FScale), RoundToInt32(image.height() * FScale)),
                    image);
    }
    update();
}

void TFullImgForm::SetViewRect(QPoint imagePos, QSize clientSize)
{
    const QRect r = fullscreen::OverviewViewRect(imagePos, clientSize, FScale);
    FViewPos = r.topLeft();
    FViewSize = r.size();
    DrawViewRect();
    FLastViewPos = FViewPos;
}

QRect TFullImgForm::ViewOutline() const
{
    return fullscreen::OutlineCorners(QRect(FViewPos, FViewSize), 199);
}

void TFullImgForm::DrawViewRect()
{
    // Both widgets are repainted; the red outline itself is drawn in the form's paintEvent.
    paintLayer_->update();
    update();
}

void TFullImgForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(2, 2, overview_);
    const QRect c = ViewOutline();
    p.setPen(QPen(QColor(255, 0, 0), 1));
    // The translation lets the outline use overview-pixel coordinates; the transform is reset
    // before the outer frame is drawn in window coordinates.
    p.translate(2, 2);
    p.drawLine(c.topLeft(), c.topRight());
    p.drawLine(c.topRight(), c.bottomRight());
    p.drawLine(c.bottomRight(), c.bottomLeft());
    p.drawLine(c.bottomLeft(), c.topLeft());
    p.resetTransform();
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, width() - 2, height() - 2));
}

void TFullImgForm::SetCursorPos(double x, double y)
{
    FCursorX = x;
    FCursorY = y;
}

void TFullImgForm::UpdateResolutionTexts()
{
    const FormatImageInfo& info = FormatManager().LastImageInfo();
    FUnitName = QString::fromUtf8(ResolutionUnitText(info.resolutionUnit));
    // Two resolution-unit codes switch the label word to "Pixel Resolution".
    const QString word = info.resolutionUnit == 4 || info.resolutionUnit == 5 ? QStringLiteral("Pixel Resolution")
                                                                             : QStringLiteral("Resolution");
    Texts[0]->setText(QStringLiteral("%1 x: %2").arg(word, ResolutionXText(info)));
    Texts[1]->setText(QStringLiteral("%1 y: %2").arg(word, ResolutionYText(info)));
}

void TFullImgForm::UpdateCursorTexts()
{
    // With a geo record, the cursor's image pixel becomes map coordinates with four decimals,
    // followed by the pixel in brackets. The unit goes through UTF-8 because asprintf reads %s as
    // UTF-8.
    if (FHasGeo) {
        const QPointF m = fullscreen::PixelToMap(FGeo, RoundToInt32(FCursorX), RoundToInt32(FCursorY));
        const QByteArray unit = FUnitName.toUtf8();
        Texts[2]->setText(QString::asprintf("x: %.4f %s (%.0f)", m.x(), unit.constData(), FCursorX));
        Texts[3]->setText(QString::asprintf("y: %.4f %s (%.0f)", m.y(), unit.constData(), FCursorY));
        return;
    }
    const FormatImageInfo& info = FormatManager().LastImageInfo();
    Texts[2]->setText(QStringLiteral("x: ") + PhysicalWidthText(info, RoundToInt32(FCursorX)));
    Texts[3]->setText(QStringLiteral("y: ") + PhysicalHeightText(info, RoundToInt32(FCursorY)));
}

QString TFullImgForm::Text(int i) const
{
    // An index outside 0 to 3 gives an empty string.
    return i >= 0 && i < 4 ? Texts[i]->text() : QString();
}

void TFullImgForm::showEvent(QShowEvent* event)
{
    // The texts and the geo record are read again from the format manager's last file on every
    // show. The window is placed 10 pixels in from the parent's top-right corner.
    UpdateResolutionTexts();
    FHasGeo = fullscreen::ReadGeoInfo(&FormatManager().LastMetaTags(), FGeo);
    if (parentWidget())
        move(parentWidget()->width() - width() - 10, 10);
    TToolWindowBase::showEvent(event);
}

void TFullImgForm::Pick(QPoint p)
{
    FDragPos = fullscreen::NavigatorTarget(p, FScale);
    // The call is queued so the view moves only after the mouse event has returned. OnPick is
    // checked again at delivery, and using this as the context drops the call if the form is gone.
    if (OnPick)
        QMetaObject::invokeMethod(this, [this] { if (OnPick) OnPick(); }, Qt::QueuedConnection);
}

bool TFullImgForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == paintLayer_) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton)
                Pick(me->position().toPoint());
            // Returning true keeps these events from reaching the form's drag handlers.
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->buttons() & Qt::LeftButton)
                Pick(me->position().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress)
            return true; // a pick, not a move of the window
    }
    return TToolWindowBase::eventFilter(watched, event);
}

// --- the overlay -----------------------------------------------------------------------

TAltImageForm::TAltImageForm(QWidget* view) : TToolWindowBase(view)
{
    QPalette pal = palette();
    // The grey shows while no overlay is loaded. WA_OpaquePaintEvent fits because paintEvent fills
    // the whole rectangle on every path.
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 200);
    // The overlay is centred in the view using the view's size at construction. The 60 ms timer
    // drives the blink, and the grip stays hidden until the frame is turned on.
    if (view)
        move((view->width() - 200) / 2, (view->height() - 200) / 2);
    blinkTimer_ = new fullscreen::TViewTimer(this, 60, [this] { BlinkTimerTimer(); });
    menu_ = new QMenu(this);
    menu_->addAction(QStringLiteral("Open Image"), this, [this] { OpenImage(); });
    grip_ = new QSizeGrip(this);
    grip_->hide();
}

void TAltImageForm::DoMoved()
{
    if (OnMoved)
        OnMoved();
}

void TAltImageForm::DoLoading()
{
    if (OnLoading)
        OnLoading();
}

void TAltImageForm::DoLoaded()
{
    if (OnLoaded)
        OnLoaded();
}

bool TAltImageForm::OpenImage()
{
    QString file;
    // An empty name means cancel and returns false, with no loading events. The dialog starts in
    // the last file's folder with that file preselected.
    if (ChooseFile) {
        file = ChooseFile();
    } else {
        const QString last = FormatManager().LastFileName();
        QFileDialog dialog(this, QStringLiteral("Open Overlay Image"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(FormatManager().GetOpenFilter());
        if (!last.isEmpty()) {
            dialog.setDirectory(QFileInfo(last).absolutePath());
            dialog.selectFile(QFileInfo(last).fileName());
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().first();
    }
    if (file.isEmpty())
        return false;
    DoLoading();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // This lets the loading label and the wait cursor appear before the blocking load.
    QApplication::processEvents();
    LoadImage(file);
    update();
    QApplication::restoreOverrideCursor();
    // OnLoaded fires and the call returns true once a name has been chosen, whether or not
    // LoadImage succeeded.
    DoLoaded();
    return true;
}

bool TAltImageForm::LoadImage(const QString& path)
{
    TBitmap bmp;
    // The old overlay is dropped first, so after a failure nothing is drawn. A nonzero result or
    // an empty bitmap counts as failure.
    FOverlay = QImage();
    if (FormatManager().LoadGraphic(path, &bmp) != 0 || bmp.Empty())
        return false; // the codec host has reported why; nothing is drawn
    FOverlay = bmp.ToQImage();
    return true;
}

void TAltImageForm::SetOffset(QPoint pos)
{
    // The comparison uses the raw position before clamping. So a repeated negative position such
    // as (-5,3), stored as (0,3), still repaints.
    if (pos == FOffset)
        return;
    FOffset = QPoint(std::max(0, pos.x()), std::max(0, pos.y()));
    update();
}

void TAltImageForm::ClearImage()
{
    FOverlay = QImage();
    update();
}

bool TAltImageForm::Blinking() const
{
    return blinkTimer_->Active();
}

void TAltImageForm::showEvent(QShowEvent* event)
{
    TToolWindowBase::showEvent(event);
    FBlinkLevel = 0;
    blinkTimer_->Start();
}

void TAltImageForm::BlinkTimerTimer()
{
    // The grey level steps 0, 40, …, 240 over seven ticks. At 280 the timer stops and lastGrey_ is
    // reset, so the last repaint shows the overlay.
    if (FBlinkLevel < 255) {
        lastGrey_ = FBlinkLevel;
        FBlinkLevel += 40;
        repaint();
        return;
    }
    blinkTimer_->Stop();
    FBlinkLevel = 0;
    lastGrey_ = -1;
    repaint();
}

void TAltImageForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (Blinking() && lastGrey_ >= 0) {
        p.fillRect(rect(), QColor(lastGrey_, lastGrey_, lastGrey_));
        return;
    }
    if (FOverlay.isNull()) {
        p.fillRect(rect(), palette().color(QPalette::Window));
    } else {
        p.fillRect(rect(), Qt::black);
        // The source is the view offset plus this window's position. Example: with FOffset
        // (300,100) and the window at (50,60), the copy starts at image point (350,160).
        p.drawImage(QPoint(0, 0), FOverlay, QRect(FOffset + FWindowPos, size()));
    }
    if (framed_) {
        p.setPen(QPen(QColor(230, 230, 230), 3));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void TAltImageForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Keeping FWindowPos current makes paintEvent pick the matching part of the image. DoMoved
    // lets the view make the magnifier follow the overlay.
    FWindowPos = pos();
    if (isVisible())
        update();
    DoMoved();
}

void TAltImageForm::mouseDoubleClickEvent(QMouseEvent*)
{
    // The first press of a double-click has already started a drag, so that drag is ended before
    // the frame and the resize grip are toggled.
    EndMove();
    framed_ = !framed_;
    grip_->setVisible(framed_);
    if (framed_)
        grip_->move(width() - grip_->sizeHint().width(), height() - grip_->sizeHint().height());
    update();
}

void TAltImageForm::contextMenuEvent(QContextMenuEvent* event)
{
    menu_->popup(event->globalPos());
}
