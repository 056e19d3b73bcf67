// TPanoramicForm: a panorama on a black full-screen window, scrolled along
// its long side by a timer (turning back at the ends, or endless with the
// picture repeated in the "360 degrees" mode), by dragging and by the
// arrow keys; friction can slow the scrolling to a stop.
#pragma once

#include "FullScreenLogic.h"
#include "FullScreenWindow.h"

#include <QImage>

class QAction;
class QMenu;
class QPainter;
class QProgressBar;
class TBitmap;
class TBottomBarForm;
class TLabelForm;
class TPanoBotForm;

class TPanoramicForm : public TFullScreenWindow {
public:
    explicit TPanoramicForm(QWidget* owner);
    ~TPanoramicForm() override;

    void ShowGraphic(const TBitmap& graphic);
    void PrepareImage(const TBitmap& graphic);
    void DrawPanorama();
    // Paints the tiles with the painter (the window's or the buffer's).
    void RenderTo(QPainter& p);
    bool StepForward(int n);
    bool StepBackward(int n);
    bool ScrollBy(int delta);
    void ShowLabelFmt(const QString& format, int value, int ms);
    bool Get360() const;
    void Set360(bool on);
    bool GetFriction() const;
    void SetFriction(bool on);
    bool FittheScreen() const;
    void CreateBuffer();
    void FreeBuffer();
    void ProgressStart();
    void ProgressPosition(int n);
    void ProgressEnd();
    void BarCommand(TBottomBarForm* bar, int32_t command);
    void WMUser4(int first, int second);
    void KeyDown(int key);
    void PointerAt(QPoint windowPos);

    void ShowTimerTimer();
    void FrictionTimerTimer();
    bool ShowTimerActive() const;
    bool FrictionTimerActive() const;
    void FormDblClick();
    void N360degrees1Click();
    void FrictionAutostop1Click();
    void Hotkeys1Click();
    static QString HotKeysText();

    bool IsWide() const { return picture_.height() < picture_.width(); }
    const QImage& Picture() const { return picture_; }
    // Scales the graphic for the panorama; replaceable (tests, benchmarks).
    std::function<QImage(const TBitmap& graphic, QSize target)> ScalePicture;

    TPanoBotForm* FBar = nullptr;
    TLabelForm* FLabel = nullptr;
    fullscreen::TPanoState FState; // offset and 360-degree mode
    int FStep = 2;
    bool FScaled = false;
    bool FForward = true;
    QImage FBuffer;
    QProgressBar* ProgressBar = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *N360degrees1 = nullptr, *FrictionAutostop1 = nullptr, *FittheScreen1 = nullptr,
            *ScreenBuffer1 = nullptr;

protected:
    void FormClose() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage picture_;
    bool showOn_ = false; // the automatic view is switched on
    fullscreen::TViewTimer* showTimer_;
    fullscreen::TViewTimer* frictionTimer_;
};
