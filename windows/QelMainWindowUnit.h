// TQelMainWindowForm: a dockable tool window with a 26-pixel strip at the
// top of its content that holds the close and detach buttons; the strip
// travels with the content when it docks.
#pragma once

#include "QelWindowUnit.h"

class QToolBar;
class QToolButton;

// The close and detach/attach buttons of a dockable window's tool bar.
struct TDockButtons {
    QToolBar* DockToolBar = nullptr;
    QToolButton* CloseButton = nullptr;
    QToolButton* DockButton = nullptr;
};

// Builds the tool bar with its two buttons; presses, moves and releases of
// the bar drag a floating form.
TDockButtons MakeDockToolBar(TQelWindowForm* form, Qt::Orientation orientation);
// The detach/attach button's picture and hint for the docked state.
void ShowDockState(QToolButton* dockButton, bool docked);

class TQelMainWindowForm : public TQelWindowForm {
    Q_OBJECT
public:
    TQelMainWindowForm(QWidget* owner, const QString& formName);

    void Dock() override;
    void Undock() override;

    QWidget* TopPanel = nullptr;
    QToolBar* DockToolBar = nullptr;
    QToolButton* CloseButton = nullptr;
    QToolButton* DockButton = nullptr;
    // Where subclasses put their content (below TopPanel inside mainPanel).
    QWidget* ContentPanel = nullptr;
};
