// TBottomBarForm: the strip of picture buttons a full-screen view shows at
// its bottom edge while the pointer is near it; it closes itself 3000 ms
// after the pointer has left it. Three descendants carry the buttons of
// the preview, the navigation view and the panoramic view.
//
// The bar is a child of its view, so it always lands on the view's monitor.
#pragma once

#include "FullScreenLogic.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

class QProgressBar;

// One 32 x 32 picture button; its tag holds a toggle state (0 or 1).
class TBarButton : public QWidget {
public:
    TBarButton(QWidget* bar, int left, const QPixmap& picture);
    void SetPicture(const QPixmap& picture);
    int Tag = 0;
    std::function<void()> OnClick;
    std::function<void(QMouseEvent*)> OnMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
};

// The button pictures, drawn once.
enum class TBarArt {
    Play, Stop, Prev, Next, Menu, RotateLeft, RotateRight, Overlay, HotKeys,
    AutoOff, AutoOn, FrictionOff, FrictionOn, TiledOff, TiledOn
};
QPixmap BarArt(TBarArt art);

class TBottomBarForm : public QWidget {
public:
    explicit TBottomBarForm(QWidget* view, int height = 40);
    ~TBottomBarForm() override;

    std::function<void(TBottomBarForm* bar, int32_t command)> OnCommand;
    std::function<void(TBottomBarForm* bar)> OnClosed;
    // Small commands of the navigation and panoramic bars (WM_USER+4 to the
    // view in the old design), delivered queued.
    std::function<void(int first, int second)> OnViewMessage;

    virtual void DoCommand(int32_t command);
    virtual void DoClosed();

    void ShowBar();
    void CloseBar();
    int MonitorWidth() const;
    int MonitorHeight() const;
    bool CloseTimerActive() const { return closeTimer_->Active(); }
    // The close check, as the timer runs it.
    void CloseTimerTimer();

    std::vector<TBarButton*> Buttons; // Image1, Image2, ... in order

protected:
    TBarButton* AddButton(int left, const QPixmap& picture, const QString& hint);
    void PostViewMessage(int first, int second);
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void BarMouseMove();

private:
    fullscreen::TViewTimer* closeTimer_;
    bool closing_ = false;
};

// The preview's bar: start, stop, previous, next, menu, rotate left and
// right, and a progress bar.
class TMosBotForm : public TBottomBarForm {
public:
    explicit TMosBotForm(QWidget* view);
    QProgressBar* ProgressBar = nullptr;
    std::function<void()> StartSlideShow, StopSlideShow, Prev, Next, RotateLeft, RotateRight;
};

// The navigation view's bar: movement, friction, overlay, hot keys, menu.
class TNavBotForm : public TBottomBarForm {
public:
    explicit TNavBotForm(QWidget* view);
    void ToggleButton(TBarButton* button, int offPicture, int onPicture);
    std::vector<QPixmap> ImageList;
};

// The panoramic view's bar: automatic view, 360 degrees, friction, hot
// keys, menu.
class TPanoBotForm : public TBottomBarForm {
public:
    explicit TPanoBotForm(QWidget* view);
    void ToggleButton(TBarButton* button, int offPicture, int onPicture);
    std::vector<QPixmap> ImageList;
};
