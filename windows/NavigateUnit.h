// TNavigateForm: the current image at its own size on a black full-screen
// window, moved by dragging (the picture follows the pointer), flicking
// (the last drag speed carries on), the arrow keys, or an automatic
// movement that friction can slow to a stop. A magnifier, an overview and
// an overlay window go with it, and a bottom bar shows at the bottom edge.
#pragma once

#include "FullScreenLogic.h"
#include "FullScreenWindow.h"

#include <QImage>

class QAction;
class QMenu;
class TAltImageForm;
class TBitmap;
class TFullImgForm;
class TLabelForm;
class TMagnifyForm;
class TNavBotForm;

class TNavigateForm : public TFullScreenWindow {
public:
    explicit TNavigateForm(QWidget* owner);
    ~TNavigateForm() override;

    void ShowGraphic(const TBitmap& graphic);
    void ShowPicture(const QImage& picture);
    bool Move(int dx, int dy);
    void SetPosition(int x, int y);
    bool GetFriction() const;
    void SetFriction(bool on);
    void ShowLabel(const QString& text, int ms);
    void ShowLabelFmt(const QString& format, int value, int ms);
    // The small commands of the bar and the overview (WM_USER+4).
    void WMUser4(int first, int second);

    // Timer handlers (the timers call them; tests may too).
    void MoveTimerTimer();
    void FrictionTimerTimer();
    bool MoveTimerActive() const;
    bool FrictionTimerActive() const;
    void FormDblClick();

    void Hotkeys1Click();
    void FrictionAutostop1Click();
    void OpenOverlayImage1Click();
    void ToggleTool(QWidget* tool, QAction* item);
    void PointerAt(QPoint windowPos); // the pointer's movement over the view
    void KeyDown(int key);

    QPoint FPos;
    int FDX = 1, FDY = 1;
    TNavBotForm* FBar = nullptr;
    TLabelForm* FLabel = nullptr;
    TMagnifyForm* FMagnifier = nullptr;
    TFullImgForm* FOverview = nullptr;
    TAltImageForm* FOverlay = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *FullImageWindow1 = nullptr, *Magnifywindow1 = nullptr, *OverlayImageWindow1 = nullptr,
            *OpenOverlayImage1 = nullptr, *FrictionAutostop1 = nullptr;
    const QImage& Picture() const { return picture_; }
    static QString HotKeysText();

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
    void AfterMove();
    void OverlayMoved();
    void ToolShown(QWidget* tool, bool shown);
    QImage picture_;
    bool moveOn_ = true; // the automatic movement (MoveTimer) is switched on
    fullscreen::TViewTimer* moveTimer_;
    fullscreen::TViewTimer* frictionTimer_;
};
