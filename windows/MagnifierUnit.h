// The three small tool windows of the full-screen navigation view: the
// magnifier under the pointer (TMagnifyForm), the overview of the whole
// image with the visible part and the pointer's coordinates (TFullImgForm,
// map coordinates for geo-referenced files) and the overlay that shows the
// same place of a second image (TAltImageForm). All three are children of
// the view, can be dragged, and close on Esc.
#pragma once

#include "FullScreenLogic.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;

// Drag-to-move and Esc for the tool windows.
class TToolWindowBase : public QWidget {
public:
    explicit TToolWindowBase(QWidget* view);
    std::function<void()> OnClosed, OnShown;
    virtual void DoClosed();
    virtual void DoShown();
    void CloseTool();

protected:
    void BeginMove(QPoint globalPos);
    bool MoveStep(QPoint globalPos);
    void EndMove();
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool FDragging = false;
    QPoint FDragStart;
};

class TMagnifyForm : public TToolWindowBase {
public:
    explicit TMagnifyForm(QWidget* view);
    void SetSource(const QImage* source, int x, int y);
    void ZoomIn();
    void ZoomOut();
    int Zoom() const { return FZoom; }
    // The image square shown now.
    QRect SourceRect() const { return fullscreen::MagnifierSource(FCenter, FZoom); }
    void Redraw();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FZoom = 1;
    QPoint FCenter;
    const QImage* FSource = nullptr;
    QImage bitmap_;
};

class TFullImgForm : public TToolWindowBase {
public:
    explicit TFullImgForm(QWidget* view);
    void SetImage(const QImage& image);
    // The visible part: its image position and the view's client size.
    void SetViewRect(QPoint imagePos, QSize clientSize);
    void DrawViewRect();
    void SetCursorPos(double x, double y);
    void UpdateCursorTexts();
    void UpdateResolutionTexts();
    QPoint GetDragPos() const { return FDragPos; }
    QRect ViewOutline() const;
    QString Text(int i) const;
    double Scale() const { return FScale; }
    // Posted after a pick in the overview (WM_USER+4 (8, 0) to the view).
    std::function<void()> OnPick;
    // The geo record and units come from the last file read; tests may set
    // them directly.
    fullscreen::TGeoRecord FGeo;
    bool FHasGeo = false;
    QString FUnitName;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pick(QPoint p);
    QWidget* paintLayer_ = nullptr;
    QImage overview_;
    QPoint FViewPos, FLastViewPos;
    QSize FViewSize;
    double FScale = 1.0;
    double FCursorX = 0, FCursorY = 0;
    QPoint FDragPos;
    QLabel* Texts[4] = {};
};

class TAltImageForm : public TToolWindowBase {
public:
    explicit TAltImageForm(QWidget* view);
    std::function<void()> OnMoved, OnLoading, OnLoaded;
    virtual void DoMoved();
    virtual void DoLoading();
    virtual void DoLoaded();

    bool OpenImage();
    bool LoadImage(const QString& path);
    void SetOffset(QPoint pos);
    void ClearImage();
    int BlinkLevel() const { return FBlinkLevel; }
    bool Blinking() const;
    // The file dialog; replaceable (tests). Empty: cancelled.
    std::function<QString()> ChooseFile;
    void BlinkTimerTimer();
    bool Framed() const { return framed_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage FOverlay;
    int FBlinkLevel = 0;
    int lastGrey_ = -1;
    QPoint FOffset;
    QPoint FWindowPos;
    fullscreen::TViewTimer* blinkTimer_;
    QMenu* menu_ = nullptr;
    bool framed_ = false;
    QWidget* grip_ = nullptr;
};
