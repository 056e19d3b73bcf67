// TQelBaseForm: the one base of the tool windows. It keeps the window's
// placement in the registry store, tells its owner when it is shown and
// closed, and closes on Esc while floating; TQelWindowForm adds docking
// into a host panel. A window of this base alone never docks, and writes
// "Docked" and "DockedWhenClosed" (always false) for the dockable ones' sake.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

struct TQELConfig;

// The union of all monitors (the virtual desktop).
QRect VirtualDesktopRect();

// A position and size brought back onto the virtual desktop: a window that
// lies wholly left, right, above or below it moves to 0 on that axis.
QRect ClampToDesktop(QRect r, const QRect& desktop);

// A window's position, size and maximised state under a registry key
// ("Top", "Left", "Width", "Height", "Maximized"), as the tool windows and
// the image window keep them; a read brings the window onto the desktop.
void ReadWindowPlacement(QWidget& window, const std::string& key);
void WriteWindowPlacement(const QWidget& window, const std::string& key);

class TQelBaseForm : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QWidget* sender)>;
    using THostResizeEvent = std::function<void(QWidget* sender, bool relative, int width, int height)>;

    TQelBaseForm(QWidget* owner, const QString& formName);
    ~TQelBaseForm() override;

    TNotifyEvent OnWindowClose;
    TNotifyEvent OnWindowShow;
    THostResizeEvent OnHostPanelResize;

    bool FDocked = false;           // set by the dockable base only
    bool FDockedWhenClosed = false; // set by the dockable base only
    TQELConfig* FConfig = nullptr;  // not owned
    QString FRegistrySection;       // empty until the placement was loaded

    virtual void DoWindowClose();
    virtual void DoWindowShow();
    virtual void DoHostPanelResize(bool relative, int width, int height);
    virtual void LoadPlacement(const QString& section);
    virtual void SavePlacement();
    // Esc on a floating window closes it; answers true when it did.
    bool EscapeShortCut();
    // Saves the placement once (when it was loaded). Subclasses that add
    // values to the placement call it first thing in their destructor, so
    // their own SavePlacement runs; the base destructor calls it otherwise.
    virtual void FormDestroy();
    // The registry key of the placement: "Software\TAVIX\" + FRegistrySection.
    QString PlacementKey() const;

protected:
    virtual void FormClose();
    virtual void FormShow();
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool destroyed_ = false;
};
