// TFullScreenWindow: what the three full-screen views share: a frameless
// black window covering the monitor the settings name, the screen saver
// held off while it shows (when the settings block it), the background
// colour, and media keys handed on to the main form.
#pragma once

#include "ScreenSaver.h"

#include <QWidget>

#include <functional>

class QMouseEvent;

struct TQELConfig;

class TFullScreenWindow : public QWidget {
public:
    explicit TFullScreenWindow(QWidget* owner);
    ~TFullScreenWindow() override;

    TQELConfig* FSettings = nullptr; // not owned
    bool FQuitOnClose = false;
    // Ends the application (the main form's own shut-down path).
    std::function<void()> OnQuitApplication;
    // Fired after the window closed (hidden).
    std::function<void()> OnClosedView;

    // Covers the monitor of the settings' FullScreenMonitor and shows.
    void PlaceOnMonitor();
    void ShowIfHidden();
    void SetBackground(const QColor& c);
    QColor Background() const;
    void BackGroundColor1Click();
    // Esc, Enter, the close item: hide, end the program when asked, close.
    void CloseView();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Tab is a command of the views (play or stop), never a focus move.
    bool focusNextPrevChild(bool) override { return false; }
    // Called from closeEvent, before OnClosedView.
    virtual void FormClose() {}
    void QuitIfAsked();

    // Dragging the picture with the left button, the closed hand shown
    // meanwhile. StartDrag and EndDrag answer whether the event was the
    // drag's; a view closed in the middle of a drag puts the pointer back.
    bool StartDrag(const QMouseEvent* event);
    bool EndDrag(const QMouseEvent* event);
    void CancelDrag();
    bool FDragging = false;
    int FLastX = 0, FLastY = 0;

private:
    TScreenSaverBlock screenSaver_;
    bool closing_ = false;
};
