// TQelWindowForm: base of the dockable tool windows. The window's content
// lives in `mainPanel`; docking moves that panel into a host panel of the
// image window (the form itself then stays hidden), undocking moves it back.
// The placement (position, size, maximised, docked) is kept in the registry
// store under Software\TAVIX\<section>\<form name>.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

struct TQELConfig;
class QVBoxLayout;

// Moves `content` into `host`: appended to a splitter or to the host's
// layout, else simply made a child. Shared by the tool-window bases and the
// main form's tool bar.
void DockInto(QWidget* content, QWidget* host);

// The union of all monitors (the virtual desktop).
QRect VirtualDesktopRect();

// A position and size brought back onto the virtual desktop: a window that
// lies wholly left, right, above or below it moves to 0 on that axis.
QRect ClampToDesktop(QRect r, const QRect& desktop);

class TQelWindowForm : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QWidget* sender)>;
    using THostResizeEvent = std::function<void(QWidget* sender, bool relative, int width, int height)>;

    // owner: the main form (the window stays a top-level window of its own).
    TQelWindowForm(QWidget* owner, const QString& formName);
    ~TQelWindowForm() override;

    TNotifyEvent OnWindowClose;
    TNotifyEvent OnWindowShow;
    TNotifyEvent OnDock;
    TNotifyEvent OnUndock;
    THostResizeEvent OnHostPanelResize;

    bool FDocked = false;
    bool FDockedWhenClosed = false;
    QWidget* FHostPanel = nullptr; // not owned; null: not dockable
    TQELConfig* FConfig = nullptr; // not owned
    QString FRegistrySection;      // empty until the placement was loaded

    // The content; a child of the form, or of the host panel while docked.
    QPointer<QWidget> mainPanel;

    virtual void DoWindowClose();
    virtual void DoWindowShow();
    virtual void DoDock();
    virtual void DoUndock();
    virtual void DoHostPanelResize(bool relative, int width, int height);

    virtual void Dock();
    virtual void Undock();
    // A usable size beside the host panel's window for a window never placed.
    void GiveUsableGeometry();
    virtual void LoadPlacement(const QString& section);
    virtual void SavePlacement();

    void SetWheelHandlers(std::function<void()> up, std::function<void()> down);
    void DockButtonAction();
    void CloseButtonAction();
    void ToggleWindow();
    bool IsShowing();
    // Esc on a floating window closes it; answers true when it did.
    bool EscapeShortCut();

    // Saves the placement once (when it was loaded). Subclasses that add
    // values to the placement call it first thing in their destructor, so
    // their own SavePlacement runs; the base destructor calls it otherwise.
    virtual void FormDestroy();

    // Moving a floating window by dragging its dock tool bar (positions in
    // tool-bar coordinates).
    void BeginDrag(QPoint pos);
    void DragTo(QPoint pos);
    void EndDrag();

    // The registry key of the placement: "Software\TAVIX\" + FRegistrySection.
    QString PlacementKey() const;

protected:
    virtual void FormClose();
    virtual void FormShow();

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // The form's own layout, which holds mainPanel while undocked.
    QVBoxLayout* FormLayout() const { return formLayout_; }

    bool FDragging = false;
    QPoint FDragStart;

private:
    QVBoxLayout* formLayout_ = nullptr;
    std::function<void()> wheelUp_;
    std::function<void()> wheelDown_;
    bool destroyed_ = false;
};
