// TPreviewForm: the current image alone on a black full-screen window; the
// slide show's full-screen target. It captions the image with the file
// name and an information text (each with a shadow), hides the pointer
// while it rests, shows the bottom bar when the pointer touches the bottom
// edge, and keeps the screen saver away while it shows.
#pragma once

#include "FullScreenLogic.h"
#include "FullScreenWindow.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class TBitmap;
class TMosBotForm;
class TBottomBarForm;

// The image control: draws its picture fitted into its rectangle or at its
// own size, centred; takes the wheel through an accumulator.
class TTavImage : public QWidget {
public:
    explicit TTavImage(QWidget* parent);

    void SetPicture(const TBitmap& bitmap);
    void SetPicture(const QImage& image);
    void ClearPicture();
    bool Empty() const { return picture_.isNull(); }
    // The source's own size (the picture kept may be a reduced sample).
    QSize PictureSize() const { return size_; }
    const QImage& Picture() const { return picture_; }
    // Scaled to the control's rectangle (else drawn at its own size,
    // centred in the control).
    bool Stretch = false;

    // The wheel: OnMouseWheel may mark it handled; otherwise every 120 of
    // accumulated delta fires OnMouseWheelDown (negative) or Up.
    std::function<void(Qt::KeyboardModifiers, int delta, QPoint pos, bool& handled)> OnMouseWheel;
    std::function<void()> OnMouseWheelDown, OnMouseWheelUp;
    void Wheel(Qt::KeyboardModifiers mods, int delta, QPoint pos);
    fullscreen::TWheelAccumulator Accumulator;

    // The scaled picture as it will be painted (made on demand).
    const QImage& ScaledPicture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage picture_;
    QImage scaled_;
    QSize size_;
};

// The commands of the main form the preview and its bar reach.
struct TFullScreenCommands {
    std::function<void()> StartSlideShow, StopSlideShow, Prev, Next, RotateLeft, RotateRight;
    std::function<void()> PlayStop; // Tab: start or stop the show
};

class TPreviewForm : public TFullScreenWindow {
public:
    explicit TPreviewForm(QWidget* owner);
    ~TPreviewForm() override;

    void ShowGraphic(const TBitmap& graphic);
    void RefreshGraphic(const TBitmap& graphic);
    void SetFileName(const QString& path);
    void SetInfoText(const QString& text);
    void SetWheelHandlers(std::function<void()> up, std::function<void()> down);
    void AttachSettings(TQELConfig* settings);
    void StoreSettings();
    void UpdateDisplayOptions();
    void SetShowExtension(bool on);
    void FitImage();
    void CenterImage();
    void ProgressStart();
    void ProgressPosition(int n);
    void ProgressEnd();
    void BarCommand(TBottomBarForm* bar, int32_t command);
    void BarClosed();
    // The pointer's movement, in the window's coordinates, as the form,
    // the image control and the labels report it.
    void FormMouseMove(QPoint windowPos, QPoint screenPos);
    void Timer1Timer();
    void DoClose();
    void LeaveView();

    std::function<void()> FOnClose;
    TFullScreenCommands Commands;

    TMosBotForm* FBar = nullptr;
    bool FStretch = true;
    bool FShowName = false;
    bool FShowInfo = false;
    bool FUnderscoresAsBlanks = true;
    bool FShowExt = false;
    QPoint FLastCursorPos;
    QString FFileName;
    QString FInfoText;
    QLabel* FNameLabel = nullptr;
    QLabel* FNameShadow = nullptr;
    QLabel* FInfoLabel = nullptr;
    QLabel* FInfoShadow = nullptr;
    TTavImage* FImage = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ShowFileName1 = nullptr;
    QAction* ShowFileExtension1 = nullptr;
    QAction* ShowFileInfo1 = nullptr;
    fullscreen::TViewTimer* Timer1 = nullptr;

protected:
    void FormClose() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutLabels();
    void LayoutImage();
    void SetCursorShape(Qt::CursorShape shape);
    void PopupAt(QPoint screenPos);
};
