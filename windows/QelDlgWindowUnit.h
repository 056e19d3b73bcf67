// TQelDlgWindowForm: a dockable tool window whose close and detach buttons
// stand in a tool bar at the right edge of its content.
#pragma once

#include "QelWindowUnit.h"

class QToolBar;
class QToolButton;

class TQelDlgWindowForm : public TQelWindowForm {
    Q_OBJECT
public:
    TQelDlgWindowForm(QWidget* owner, const QString& formName);

    void Dock() override;
    void Undock() override;

    QToolBar* DockToolBar = nullptr;
    QToolButton* CloseButton = nullptr;
    QToolButton* DockButton = nullptr;
    // Where subclasses put their content (left of the tool bar).
    QWidget* ContentPanel = nullptr;
};
