#include "QelBaseFormUnit.h"

#include "QelWindowUnit.h"
#include "Registry.h"

#include <QCloseEvent>
#include <QKeyEvent>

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
}

void TQelBaseForm::SavePlacement()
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

bool TQelBaseForm::EscapeShortCut()
{
    close();
    return true;
}

void TQelBaseForm::FormClose()
{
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
