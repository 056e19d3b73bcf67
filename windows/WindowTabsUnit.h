// TWindowTabsForm: the slim dockable bar below the image: toggles for the
// other tool windows, the image window's six tool buttons, a small
// navigator with the visible part outlined in red, and the zoom track.
// It holds no image of its own; the main form feeds it and it sends the
// user's choices back.
#pragma once

#include "QelDlgWindowUnit.h"

#include <QImage>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QToolButton;

class TWindowTabsForm : public TQelDlgWindowForm {
public:
    explicit TWindowTabsForm(QWidget* owner);
    ~TWindowTabsForm() override;

    void SetZoom(int step);
    void SetPreview(const QImage& image);
    void SetViewRect(int left, int top, int width, int height);
    void SetTool(int tool);
    void LoadPlacement(const QString& section) override;
    void SavePlacement() override;
    void ShowCaptions1Click();
    void ShowZoomText(int step);
    void DrawViewRect();
    // A point of the navigator picked with the left button.
    void NavigatorPick(QPoint p);

    // The choices sent back: the zoom step (SetImageZoom), the centre of
    // the view (WM_USER+4 (8, 0) to the main form), the image tool.
    std::function<void(int step)> OnZoom;
    std::function<void(QPoint imagePoint)> OnCenter;

    double FScale = 1.0;
    int FViewX = 0, FViewY = 0, FViewW = 0, FViewH = 0;
    int FTargetX = 0, FTargetY = 0;

    QToolButton *playListBtn = nullptr, *ThumbsBtn = nullptr, *ImgInfoBtn = nullptr, *MFMBtn = nullptr,
                *cmpBtn = nullptr;
    // In display order: zoom, hand move, line length, colour picker,
    // rectangle and freehand selection.
    QToolButton* ToolButtons[6] = {};
    QWidget* PaintLayer = nullptr;
    QSlider* zoomTrack = nullptr;
    QLabel* zoomLabel = nullptr;
    QMenu* tabsPopupMenu = nullptr;
    QAction* ShowCaptions1 = nullptr;
    const QImage& Navigator() const { return navigator_; }
    QRect Outline() const;
    int ButtonHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void zoomTrackChange(int position);
    void SetCaptionsShown(bool shown);
    QImage navigator_;
    bool captions_ = true;
};
