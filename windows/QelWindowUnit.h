// TQelWindowForm: base of the dockable tool windows. The window's content
// lives in `mainPanel`; docking moves that panel into a host panel of the
// image window (the form itself then stays hidden), undocking moves it back.
// The placement (position, size, maximised, docked) is kept in the registry
// store under Software\TAVIX\<section>\<form name>.
#pragma once

#include "QelBaseFormUnit.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// Moves `content` into `host`: appended to a splitter or to the host's
// layout, else simply made a child. Shared by the tool-window bases and the
// main form's tool bar.
void DockInto(QWidget* content, QWidget* host);

class TQelWindowForm : public TQelBaseForm {
    Q_OBJECT
public:
    // owner: the main form (the window stays a top-level window of its own).
    TQelWindowForm(QWidget* owner, const QString& formName);
    ~TQelWindowForm() override;

    TNotifyEvent OnDock;
    TNotifyEvent OnUndock;

    QWidget* FHostPanel = nullptr; // not owned; null: not dockable

    // The content; a child of the form, or of the host panel while docked.
    QPointer<QWidget> mainPanel;

    virtual void DoDock();
    virtual void DoUndock();

    virtual void Dock();
    virtual void Undock();
    // A usable size beside the host panel's window for a window never placed.
    void GiveUsableGeometry();
    // The base's placement, then the docked state ("Docked", by default on).
    void LoadPlacement(const QString& section) override;

    void SetWheelHandlers(std::function<void()> up, std::function<void()> down);
    void DockButtonAction();
    void CloseButtonAction();
    void ToggleWindow();
    bool IsShowing();

    // Moving a floating window by dragging its dock tool bar (positions in
    // tool-bar coordinates).
    void BeginDrag(QPoint pos);
    void DragTo(QPoint pos);
    void EndDrag();

protected:
    void wheelEvent(QWheelEvent* event) override;

    // The form's own layout, which holds mainPanel while undocked.
    QVBoxLayout* FormLayout() const { return formLayout_; }

    bool FDragging = false;
    QPoint FDragStart;

private:
    QVBoxLayout* formLayout_ = nullptr;
    std::function<void()> wheelUp_;
    std::function<void()> wheelDown_;
};
