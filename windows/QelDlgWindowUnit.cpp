/*
 * Lays out a dockable tool window with its content on the left and a vertical dock tool bar on the
 * right, both inside mainPanel so they dock together.
 */
#include "QelDlgWindowUnit.h"

#include "QelMainWindowUnit.h"

#include <QHBoxLayout>
#include <QToolBar>

TQelDlgWindowForm::TQelDlgWindowForm(QWidget* owner, const QString& formName) : TQelWindowForm(owner, formName)
{
    auto* layout = new QHBoxLayout(mainPanel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    ContentPanel = new QWidget(mainPanel);
    ContentPanel->setObjectName(QStringLiteral("ContentPanel"));
    layout->addWidget(ContentPanel, 1);
    TDockButtons b = MakeDockToolBar(this, Qt::Vertical);
    DockToolBar = b.DockToolBar;
    CloseButton = b.CloseButton;
    DockButton = b.DockButton;
    layout->addWidget(DockToolBar, 0, Qt::AlignTop);
}

void TQelDlgWindowForm::Dock()
{
    TQelWindowForm::Dock();
    // Runs after the base has moved the panel, so the button shows the new state.
    ShowDockState(DockButton, true);
}

void TQelDlgWindowForm::Undock()
{
    TQelWindowForm::Undock();
    ShowDockState(DockButton, false);
}
