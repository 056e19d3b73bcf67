/*
 * Keeps a tool window's position, size and maximised state in the registry store, and reports its
 * showing and closing to the owner's callbacks. LoadPlacement records the section and restores the
 * geometry; FormDestroy writes it back through SavePlacement at most once, and only when a section
 * was recorded. Qt's close, show and key events are routed into FormClose, FormShow and
 * EscapeShortCut.
 */
#include "QelBaseFormUnit.h"

#include "Registry.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

QRect VirtualDesktopRect()
{
    // Starts null: uniting a null rect with a screen gives that screen, so with no screens the
    // result stays null.
    QRect r;
    for (QScreen* s : QGuiApplication::screens())
        r = r.united(s->geometry());
    return r;
}

QRect ClampToDesktop(QRect r, const QRect& desktop)
{
    // One past the desktop's last column and row. For example, with a desktop 1920 wide starting
    // at 0, a window at left 2000 is moved to left 0.
    const int right = desktop.left() + desktop.width();
    const int bottom = desktop.top() + desktop.height();
    if (desktop.left() >= r.left() + r.width() || r.left() >= right)
        r.moveLeft(0);
    if (desktop.top() >= r.top() + r.height() || r.top() >= bottom)
        r.moveTop(0);
    return r;
}

void ReadWindowPlacement(QWidget& window, const std::string& key)
{
    QRect r(window.x(), window.y(), window.width(), window.height());
    r.moveTop(registry::ReadInteger(key, "Top", r.top()));
    r.moveLeft(registry::ReadInteger(key, "Left", r.left()));
    r.setWidth(registry::ReadInteger(key, "Width", r.width()));
    r.setHeight(registry::ReadInteger(key, "Height", r.height()));
    r = ClampToDesktop(r, VirtualDesktopRect());
    window.move(r.topLeft());
    window.resize(r.size());
    // Maximising comes after the normal geometry is set, so that geometry remains the size to
    // restore to.
    if (registry::ReadBool(key, "Maximized", false))
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void WriteWindowPlacement(const QWidget& window, const std::string& key)
{
    const bool maximized = window.windowState() & Qt::WindowMaximized;
    // A maximised window leaves the stored normal geometry untouched, so the next load restores
    // the earlier size rather than the maximised one.
    if (!maximized) {
        registry::WriteInteger(key, "Top", window.y());
        registry::WriteInteger(key, "Left", window.x());
        registry::WriteInteger(key, "Width", window.width());
        registry::WriteInteger(key, "Height", window.height());
    }
    registry::WriteBool(key, "Maximized", maximized);
}

TQelBaseForm::TQelBaseForm(QWidget* owner, const QString& formName) : QWidget(owner, Qt::Window)
{
    setObjectName(formName);
}

TQelBaseForm::~TQelBaseForm()
{
    TQelBaseForm::FormDestroy();
}

void TQelBaseForm::FormDestroy()
{
    // A subclass destructor and this base destructor may both call it; the flag makes the second
    // call do nothing.
    if (destroyed_)
        return;
    destroyed_ = true;
    if (!FRegistrySection.isEmpty())
        SavePlacement();
}

void TQelBaseForm::DoWindowClose()
{
    if (OnWindowClose)
        OnWindowClose(this);
}

void TQelBaseForm::DoWindowShow()
{
    if (OnWindowShow)
        OnWindowShow(this);
}

void TQelBaseForm::DoHostPanelResize(bool relative, int width, int height)
{
    if (OnHostPanelResize)
        OnHostPanelResize(this, relative, width, height);
}

QString TQelBaseForm::PlacementKey() const
{
    return QString::fromUtf8(registry::kTavixKey) + QLatin1Char('\\') + FRegistrySection;
}

void TQelBaseForm::LoadPlacement(const QString& section)
{
    FRegistrySection = section + QLatin1Char('\\') + objectName();
    ReadWindowPlacement(*this, PlacementKey().toStdString());
}

void TQelBaseForm::SavePlacement()
{
    const std::string key = PlacementKey().toStdString();
    WriteWindowPlacement(*this, key);
    registry::WriteBool(key, "Docked", FDocked);
    registry::WriteBool(key, "DockedWhenClosed", FDockedWhenClosed);
}

bool TQelBaseForm::EscapeShortCut()
{
    // While docked, Esc is left unhandled and goes on to the base key handler.
    if (FDocked)
        return false;
    close();
    return true;
}

void TQelBaseForm::FormClose()
{
    if (!FDocked)
        FDockedWhenClosed = false;
    DoWindowClose();
}

void TQelBaseForm::FormShow()
{
    DoWindowShow();
}

void TQelBaseForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    FormClose();
}

void TQelBaseForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events the window system sends by itself are not reported; only shows the program asks
    // for reach OnWindowShow.
    if (!event->spontaneous())
        FormShow();
}

void TQelBaseForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && EscapeShortCut()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
