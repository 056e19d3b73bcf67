/*
 * Moves a dockable window's mainPanel between the form's own layout and a host panel. Dock and
 * Undock do the move and set FDocked, and DoDock and DoUndock notify OnDock or OnUndock first. The
 * button and toggle actions combine these with show and close, while FDockedWhenClosed records
 * whether a closed window comes back docked.
 */
#include "QelWindowUnit.h"

#include <algorithm>

#include "Registry.h"

#include <QApplication>
#include <QLayout>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>

void DockInto(QWidget* content, QWidget* host)
{
    if (!content || !host)
        return;
    if (auto* splitter = qobject_cast<QSplitter*>(host))
        splitter->addWidget(content);
    else if (host->layout())
        host->layout()->addWidget(content);
    else
        content->setParent(host);
    // Reparenting hides a widget, so it is shown again in its new place.
    content->show();
}

TQelWindowForm::TQelWindowForm(QWidget* owner, const QString& formName) : TQelBaseForm(owner, formName)
{
    formLayout_ = new QVBoxLayout(this);
    formLayout_->setContentsMargins(0, 0, 0, 0);
    formLayout_->setSpacing(0);
    mainPanel = new QWidget(this);
    mainPanel->setObjectName(QStringLiteral("mainPanel"));
    mainPanel->setMinimumHeight(35);
    formLayout_->addWidget(mainPanel);
}

TQelWindowForm::~TQelWindowForm()
{
    FormDestroy();
    // Docked content goes with its window, not with the host panel.
    if (mainPanel && mainPanel->parent() != this)
        delete mainPanel.data();
}

void TQelWindowForm::DoDock()
{
    if (OnDock)
        OnDock(this);
    Dock();
}

void TQelWindowForm::DoUndock()
{
    if (OnUndock)
        OnUndock(this);
    Undock();
}

void TQelWindowForm::Dock()
{
    FDocked = true;
    if (FHostPanel && mainPanel)
        DockInto(mainPanel, FHostPanel);
}

void TQelWindowForm::Undock()
{
    FDocked = false;
    if (!mainPanel)
        return;
    // Adding it to the form's layout takes it back from the host panel.
    formLayout_->addWidget(mainPanel);
    mainPanel->show();
    GiveUsableGeometry();
}

// A window never placed before (or left too small to use) opens at a
// usable size beside the window its host panel sits in.
void TQelWindowForm::GiveUsableGeometry()
{
    constexpr int kMinWidth = 200, kMinHeight = 150;
    if (width() >= kMinWidth && height() >= kMinHeight)
        return;
    const QSize hint = sizeHint();
    // The size is at least 320 by 480, or the size hint or current size where larger. For example,
    // a 100x80 form with a 250x600 hint gets 320x600.
    QRect r(QPoint(0, 0), QSize(std::max({320, hint.width(), width()}), std::max({480, hint.height(), height()})));
    const QWidget* beside = FHostPanel ? FHostPanel->window() : nullptr;
    const QRect desktop = VirtualDesktopRect();
    if (beside && beside != this) {
        const QRect f = beside->frameGeometry();
        r.moveTop(f.top());
        // The window goes right of the host's window when it fits on the desktop, else to its
        // left. For example, with a host right edge of 1500, width 320 and desktop right edge
        // 1919: 1821 <= 1920, so left is 1501.
        if (f.right() + 1 + r.width() <= desktop.right() + 1)
            r.moveLeft(f.right() + 1);
        else
            r.moveLeft(f.left() - r.width());
    } else {
        r.moveCenter(desktop.center());
    }
    r = ClampToDesktop(r, desktop);
    resize(r.size());
    move(r.topLeft());
}

void TQelWindowForm::LoadPlacement(const QString& section)
{
    TQelBaseForm::LoadPlacement(section);
    const std::string key = PlacementKey().toStdString();
    FDockedWhenClosed = registry::ReadBool(key, "DockedWhenClosed", FDockedWhenClosed);
    // A missing value docks the window.
    if (registry::ReadBool(key, "Docked", true))
        DoDock();
}

void TQelWindowForm::SetWheelHandlers(std::function<void()> up, std::function<void()> down)
{
    wheelUp_ = std::move(up);
    wheelDown_ = std::move(down);
}

void TQelWindowForm::DockButtonAction()
{
    if (!FHostPanel) {
        FDocked = false;
        return;
    }
    // Undocking brings the panel back into the now-shown form. Docking leaves the form empty, so
    // it is closed; since FDocked is already set, that close keeps FDockedWhenClosed.
    if (FDocked) {
        DoUndock();
        show();
    } else {
        DoDock();
        close();
    }
}

void TQelWindowForm::CloseButtonAction()
{
    // Closing a docked window takes the panel out of the host and marks it to come back docked, so
    // ToggleWindow docks it again.
    if (FDocked) {
        FDockedWhenClosed = true;
        DoUndock();
    } else {
        FDockedWhenClosed = false;
        close();
    }
}

void TQelWindowForm::ToggleWindow()
{
    // A showing window (docked or visible) is closed. A hidden one comes back floating or docked,
    // as FDockedWhenClosed says.
    if (FDocked || isVisible())
        CloseButtonAction();
    else if (!FDockedWhenClosed)
        show();
    else
        DoDock();
}

bool TQelWindowForm::IsShowing()
{
    QApplication::processEvents();
    return FDocked || isVisible();
}

void TQelWindowForm::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (dy > 0 && wheelUp_) {
        wheelUp_();
        event->accept();
    } else if (dy < 0 && wheelDown_) {
        wheelDown_();
        event->accept();
    } else {
        QWidget::wheelEvent(event);
    }
}

void TQelWindowForm::BeginDrag(QPoint pos)
{
    if (FDocked)
        return;
    FDragging = true;
    QApplication::setOverrideCursor(Qt::SizeAllCursor);
    FDragStart = pos;
}

void TQelWindowForm::DragTo(QPoint pos)
{
    if (!FDragging)
        return;
    // Moves by the pointer's offset from the press point. The bar moves with the form, so each
    // offset is measured afresh: press at (10,5) and move to (14,5), and the form goes 4 to the
    // right.
    move(x() + pos.x() - FDragStart.x(), y() + pos.y() - FDragStart.y());
}

void TQelWindowForm::EndDrag()
{
    if (!FDragging)
        return;
    QApplication::restoreOverrideCursor();
    FDragging = false;
}
