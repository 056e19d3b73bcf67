#include "QelWindowUnit.h"

#include <algorithm>

#include "Registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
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
    content->show();
}

QRect VirtualDesktopRect()
{
    QRect r;
    for (QScreen* s : QGuiApplication::screens())
        r = r.united(s->geometry());
    return r;
}

QRect ClampToDesktop(QRect r, const QRect& desktop)
{
    const int right = desktop.left() + desktop.width();
    const int bottom = desktop.top() + desktop.height();
    if (desktop.left() >= r.left() + r.width() || r.left() >= right)
        r.moveLeft(0);
    if (desktop.top() >= r.top() + r.height() || r.top() >= bottom)
        r.moveTop(0);
    return r;
}

TQelWindowForm::TQelWindowForm(QWidget* owner, const QString& formName) : QWidget(owner, Qt::Window)
{
    setObjectName(formName);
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
    TQelWindowForm::FormDestroy();
    // Docked content goes with its window, not with the host panel.
    if (mainPanel && mainPanel->parent() != this)
        delete mainPanel.data();
}

void TQelWindowForm::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    if (!FRegistrySection.isEmpty())
        SavePlacement();
}

void TQelWindowForm::DoWindowClose()
{
    if (OnWindowClose)
        OnWindowClose(this);
}

void TQelWindowForm::DoWindowShow()
{
    if (OnWindowShow)
        OnWindowShow(this);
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

void TQelWindowForm::DoHostPanelResize(bool relative, int width, int height)
{
    if (OnHostPanelResize)
        OnHostPanelResize(this, relative, width, height);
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
    QRect r(QPoint(0, 0), QSize(std::max({320, hint.width(), width()}), std::max({480, hint.height(), height()})));
    const QWidget* beside = FHostPanel ? FHostPanel->window() : nullptr;
    const QRect desktop = VirtualDesktopRect();
    if (beside && beside != this) {
        const QRect f = beside->frameGeometry();
        r.moveTop(f.top());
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

QString TQelWindowForm::PlacementKey() const
{
    return QString::fromUtf8(registry::kTavixKey) + QLatin1Char('\\') + FRegistrySection;
}

void TQelWindowForm::LoadPlacement(const QString& section)
{
    FRegistrySection = section + QLatin1Char('\\') + objectName();
    const std::string key = PlacementKey().toStdString();
    QRect r(x(), y(), width(), height());
    r.moveTop(registry::ReadInteger(key, "Top", r.top()));
    r.moveLeft(registry::ReadInteger(key, "Left", r.left()));
    r.setWidth(registry::ReadInteger(key, "Width", r.width()));
    r.setHeight(registry::ReadInteger(key, "Height", r.height()));
    r = ClampToDesktop(r, VirtualDesktopRect());
    move(r.topLeft());
    resize(r.size());
    if (registry::ReadBool(key, "Maximized", false))
        setWindowState(windowState() | Qt::WindowMaximized);
    FDockedWhenClosed = registry::ReadBool(key, "DockedWhenClosed", FDockedWhenClosed);
    if (registry::ReadBool(key, "Docked", true))
        DoDock();
}

void TQelWindowForm::SavePlacement()
{
    const std::string key = PlacementKey().toStdString();
    const bool maximized = windowState() & Qt::WindowMaximized;
    if (!maximized) {
        registry::WriteInteger(key, "Top", y());
        registry::WriteInteger(key, "Left", x());
        registry::WriteInteger(key, "Width", width());
        registry::WriteInteger(key, "Height", height());
    }
    registry::WriteBool(key, "Maximized", maximized);
    registry::WriteBool(key, "Docked", FDocked);
    registry::WriteBool(key, "DockedWhenClosed", FDockedWhenClosed);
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

bool TQelWindowForm::EscapeShortCut()
{
    if (FDocked)
        return false;
    close();
    return true;
}

void TQelWindowForm::FormClose()
{
    if (!FDocked)
        FDockedWhenClosed = false;
    DoWindowClose();
}

void TQelWindowForm::FormShow()
{
    DoWindowShow();
}

void TQelWindowForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    FormClose();
}

void TQelWindowForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TQelWindowForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && EscapeShortCut()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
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
    move(x() + pos.x() - FDragStart.x(), y() + pos.y() - FDragStart.y());
}

void TQelWindowForm::EndDrag()
{
    if (!FDragging)
        return;
    QApplication::restoreOverrideCursor();
    FDragging = false;
}
