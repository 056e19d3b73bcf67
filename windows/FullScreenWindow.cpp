/*
 * Base window of the full-screen views: a frameless top-level widget owned by its opener that is
 * hidden rather than deleted on close, so it can be shown again. Show and hide events hold and
 * release the screen-saver block. closeEvent runs FormClose, hides, gives focus back to the opener
 * and then fires OnClosedView, once per showing. A left-button drag helper keeps an override
 * cursor and must be ended or cancelled to restore it.
 */
#include "FullScreenWindow.h"

#include "FullScreenLogic.h"
#include "QELConfig.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

TFullScreenWindow::TFullScreenWindow(QWidget* owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    // Closing only hides the window, so the view object and its state are kept for the next
    // showing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    SetBackground(Qt::black);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

TFullScreenWindow::~TFullScreenWindow() = default;

void TFullScreenWindow::SetBackground(const QColor& c)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
    update();
}

QColor TFullScreenWindow::Background() const
{
    return palette().color(QPalette::Window);
}

void TFullScreenWindow::BackGroundColor1Click()
{
    const QColor c = QColorDialog::getColor(Background(), this);
    if (c.isValid())
        SetBackground(c);
}

void TFullScreenWindow::PlaceOnMonitor()
{
    // No settings means -1, which selects the primary screen.
    const QRect g = fullscreen::ScreenGeometry(FSettings ? FSettings->FullScreenMonitor : -1);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The QScreen is found by its geometry and set before the geometry, so the window opens on
    // that monitor.
    for (QScreen* s : screens)
        if (s->geometry() == g) {
            if (windowHandle())
                windowHandle()->setScreen(s);
            else
                setScreen(s);
            break;
        }
    setGeometry(g);
}

void TFullScreenWindow::ShowIfHidden()
{
    if (!isVisible() || !isActiveWindow()) {
        if (!isVisible())
            showFullScreen();
        raise();
        activateWindow();
    }
}

void TFullScreenWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // This re-arms closeEvent for the next close of this showing.
    closing_ = false;
    if (FSettings && FSettings->BlockAPM)
        screenSaver_.Inhibit(QStringLiteral("Full-screen view"));
}

void TFullScreenWindow::hideEvent(QHideEvent* event)
{
    screenSaver_.Release();
    QWidget::hideEvent(event);
}

void TFullScreenWindow::QuitIfAsked()
{
    if (FQuitOnClose && OnQuitApplication)
        OnQuitApplication();
}

void TFullScreenWindow::CloseView()
{
    close();
}

void TFullScreenWindow::closeEvent(QCloseEvent* event)
{
    // A close arriving while one is being handled, or before the window is shown again, is
    // accepted without running FormClose and the callbacks a second time.
    if (closing_) {
        event->accept();
        return;
    }
    closing_ = true;
    // The drag is ended first, so a view closed mid-drag does not leave the closed-hand override
    // cursor on the stack.
    CancelDrag();
    FormClose();
    event->accept();
    hide();
    // The window the view came from takes the keys again (F9, F10, F11),
    // without a click first.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr; owner && owner->isVisible()) {
        owner->raise();
        owner->activateWindow();
    }
    if (OnClosedView)
        OnClosedView();
}

bool TFullScreenWindow::StartDrag(const QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    FDragging = true;
    FLastX = event->position().toPoint().x();
    FLastY = event->position().toPoint().y();
    // Each override pushed here is popped by EndDrag or CancelDrag; FDragging guards against
    // popping twice.
    QApplication::setOverrideCursor(Qt::ClosedHandCursor);
    return true;
}

bool TFullScreenWindow::EndDrag(const QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !FDragging)
        return false;
    FDragging = false;
    QApplication::restoreOverrideCursor();
    setCursor(Qt::OpenHandCursor);
    return true;
}

void TFullScreenWindow::CancelDrag()
{
    if (!FDragging)
        return;
    FDragging = false;
    QApplication::restoreOverrideCursor();
}
