// TViewImageForm: the image window. It holds the program's one current
// image and is the window the user sees; the main form stays hidden and
// lends it its menus and tool bar. The image is shown in a scroll box at a
// power-of-two zoom step, or stretched to the window.
#pragma once

#include "BusyDisplay.h"
#include "SelectionTools.h"
#include "formats/TavixGraph.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QCursor;
class QMouseEvent;
class QPainter;
class QFileDialog;
class QImage;
class QPrinter;
class TTavOpenDialog;
class TTavSaveDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QSplitterHandle;
class TBitmap;
class TImageScrollBox;
class TFullScreenViews;
struct TQELConfig;

// What the image window asks of the main form (which implements it).
class IViewImageHost {
public:
    virtual ~IViewImageHost() = default;
    virtual void ImageLoaded() = 0;                        // after every successful open
    virtual QString GetPlayListPosition() = 0;             // "%d/%d" or empty
    virtual void StopBtnClick() = 0;                        // the Stop button was pressed
};

class TViewImageForm : public QMainWindow, public IBusyDisplay {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TViewImageForm(QWidget* owner = nullptr);
    ~TViewImageForm() override;

    // --- the current image --------------------------------------------
    bool OpenImageFile(const QString& name); // true when the file was read
    void SetBitmap(const TBitmap& bitmap);   // shows a copy
    TBitmap* GetGraphic() const { return graphic_.get(); }
    void ImageChanged() override;
    void RefreshView();
    void ResetView();
    void ShowImageWindow();
    bool ExecuteOpenDialog();
    void SetFileCaption(const QString& name);
    bool IsPreviewShowing() const;
    void UpdateCaption();
    static QString ZoomText(int step);
    // The first picture while it is read: the size in device pixels a
    // picture of width x height opened now would take on the screen, when
    // the window would show it reduced (empty otherwise, and once the
    // window holds a picture); and a reduced copy of the picture `name`
    // shown in its place, at its zoom, scroll range and size. The open of
    // that picture puts its own block in the copy's place and changes
    // nothing else; an open that fails leaves the window empty.
    QSize ReducedDisplaySize(uint32_t width, uint32_t height) const;
    void ShowReducedCopy(TBitmap& copy, uint32_t width, uint32_t height, const QString& name);
    // The open of `name` will show a reduced copy from within its read: its
    // wait cursor comes after that paint (making the themed cursor, an
    // animation of many frames, takes longer than the paint).
    void ExpectReducedCopy(const QString& name) { reducedCopyName_ = name; }

    // --- full-screen flags (the views come with their own windows) ------
    void SetStartFullScreen(bool on);
    void SetFullScreenOnly(bool on);
    void SetPreviewQuitsApplication(bool on);
    void StartFullScreenPreview();
    void ShowNavigate();
    void ShowPanoramic();
    void TerminateIfFullScreenOnly();
    // The preview, navigation and panoramic views (made on first use).
    TFullScreenViews& FullScreenViews();

    // --- settings ------------------------------------------------------
    void SetRegistrySection(const QString& section);
    void LoadSettings();
    void SaveSettings();
    void SetWheelHandlers(std::function<void()> up, std::function<void()> down);

    // --- zoom, fit and scrolling ----------------------------------------
    QPoint ScreenToImage(QPoint p) const;
    QPoint ImageToScreen(QPoint p) const;
    void SetZoom(int step);
    bool CanZoomTo(int step);
    void FitZoomToScreen();
    void FitZoomToArea(int width, int height);
    int NearestAllowedStep(int step) const;
    void StretchToWindow();
    void AutoResizeWindow();
    void ZoomToRect(QPoint p1, QPoint p2);
    void FitZoomToRect(int dx, int dy);
    QRect GetVisibleScreenRect() const; // zoomed-image coordinates, right/bottom exclusive
    QRect GetVisibleRect() const;       // the same in image pixels
    void CenterOn(QPoint imagePoint);
    void CenterImage();
    bool UseDirectPaint() const;
    int SideDockWidth() const;
    int TopBottomDockHeight() const;
    QPoint GetWorkAreaLimit() const;

    // Menu handlers of the zoom items.
    void More1Click();
    void Less1Click();
    void GotoZOOM1Click();
    void Zoom111Click();
    void FitZoomToSCREEN1Click();
    void FitImageToWindow1Click();
    void AutoResize1Click();
    void ScrollBoxResize();

    // --- progress and status (IBusyDisplay) ------------------------------
    void BeginProgress() override;
    void EndProgress() override;
    void SetProgress(int percent, const QString& text) override;
    void ShowStatusText(const QString& text) override; // status panel 2
    QString CurrentFileName() const override { return FFileName; }
    void StopBtnClick();
    QString StatusText(int panel) const;
    void SetStatusText(int panel, const QString& text);

    // --- hooks of the tools, selections and edit commands -----------------
    // (clear every selection; the save question, answering false on Cancel)
    std::function<void()> SelectNone1Click;
    std::function<bool()> AskSaveChanges;

    // --- events, in the order of their fire operations --------------------
    TNotifyEvent OnPointPicked;
    TNotifyEvent OnImageWindowShown;
    std::function<void(QObject* sender, QPoint newPos)> OnMoving;
    std::function<void(QFileDialog* dialog)> OnFilesChosen;
    TNotifyEvent OnWindowClose;
    TNotifyEvent OnWindowShow;
    TNotifyEvent OnScroll;
    TNotifyEvent OnZoomChanged;

    virtual void DoPointPicked();
    virtual void DoImageWindowShown();
    virtual void DoMoving(QPoint newPos);
    virtual void DoFilesChosen(QFileDialog* dialog);
    virtual void DoWindowClose();
    virtual void DoWindowShow();
    virtual void DoScroll();
    virtual void DoZoomChanged();

    // --- state (the fields the main form and the tools read) -------------
    IViewImageHost* FHost = nullptr; // the main form; may stay null
    TQELConfig* FConfig = nullptr;   // not owned
    QString FFileName;
    bool FModified = false;
    uint32_t FImageWidth = 0;
    uint32_t FImageHeight = 0;
    int32_t FZoomStep = 0;
    uint32_t FScaledWidth = 0;
    uint32_t FScaledHeight = 0;
    bool FAutoResize = false;
    bool FStartFullScreen = false;
    bool FFullScreenOnly = false;
    uint8_t FCurrentTool = 0;
    QPoint FCursorPoint;
    QPoint FPressPoint;
    QString FRegistrySection;
    QString FLastFolder;
    bool FFixedPaletteOn = false;
    // While FFixedPaletteOn: the palette every image of 8 bits or fewer is shown with.
    TTavColorTable FFixedPalette;
    int32_t FPasteCounter = 1;
    // The picture is no file's (pasted, dropped from another program): its
    // name is only proposed, and Save asks where to write it.
    bool FNoFile = false;
    int32_t FOSMajor = 0;
    int32_t FOSMinor = 0;
    bool FDirectPaint = false;

    // --- controls ---------------------------------------------------------
    QWidget* TopDockPanel = nullptr;
    QSplitter* ClientPanel = nullptr;
    QSplitterHandle* mbotSplitter = nullptr;
    QWidget* mbotDockPanel = nullptr;
    QSplitter* Client2Panel = nullptr;
    QSplitterHandle* BotSplitter = nullptr;
    QWidget* BotDockPanel = nullptr;
    QSplitter* ClientPanel4 = nullptr;
    QSplitterHandle* imgBotSplitter = nullptr;
    QWidget* imgBotDockPanel = nullptr;
    QSplitter* Client3Panel = nullptr;
    QSplitter* LeftDockPanel = nullptr;
    QSplitterHandle* LeftSplitter = nullptr;
    QWidget* InfoDockPanel = nullptr;
    QSplitterHandle* InfoSplitter = nullptr;
    TImageScrollBox* ScrollBox = nullptr;
    QWidget* rightDockPanel = nullptr;
    QSplitterHandle* rightSplitter = nullptr;
    QLabel* StatusPanels[4] = {};
    QProgressBar* FProgressBar = nullptr;
    QPushButton* FStopButton = nullptr;

    // Menus: the window's own items, and the menus the main form fills.
    QMenu* FileMenu = nullptr;
    QMenu* ListMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* ZoomMenu = nullptr;
    QMenu* OptionsMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* Open1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Less1 = nullptr;
    QAction* More1 = nullptr;
    QAction* GotoZOOM1 = nullptr;
    QAction* Zoom111 = nullptr;
    QAction* FitZoomToSCREEN1 = nullptr;
    QAction* FitImageToWindow1 = nullptr;
    QAction* AutoResize1 = nullptr;


    // --- mouse tools, selections and measuring (ViewImageTools.cpp) -------
    // One row of the tool table: the tool, its cursor number, its name in
    // status panel 2 and its item in the Tools menu.
    struct TQelToolItem {
        uint8_t ToolId = 0;
        int16_t Cursor = 0;
        QString StatusText;
        QAction* MenuItem = nullptr;
    };
    TQelToolItem FToolItems[9];
    void SelectTool(int index);
    void Zoom1Click();
    void HandMove1Click();
    void Pointer1Click();
    void Length1Click();
    void Dropper1Click();
    void RectangleSelection1Click();
    void FreehandSelection1Click();
    void PoligonSelection1Click();
    void EllipseSelection1Click();
    void SelectionInfo1Click();
    QString SelectionInfoText() const;
    // A selection file's list: kind 1 vertices, kind 2 outline pixels.
    void SetPolygonSelection(const TPointList& list);
    void SetChainSelection(const TPointList& list);
    // For the filter record: the selection's rectangle (left, top, and the
    // corners' distances as width and height; empty without a selection)
    // and its outline pixels (null without a closed selection).
    QRect SelectionRect() const;
    const TPointList* SelectionPixels() const;
    // The resolution of the last file read, for calibrated lengths.
    static TCalibration Calibration();
    // Cursor numbers of the tool table as cursors.
    static QCursor ToolCursor(int number);

    TLineLengthMeeter LineLengthMeeter;
    TRectangleSelector RectangleSelector;
    TChainCodeSelector ChainCodeSelector;
    TPoligonSelector PoligonSelector;
    TEllipseSelector EllipseSelector;
    bool FMousePressed = false;
    QPoint FLastCursorPos;        // screen coordinates
    qint64 FPanTravel[2] = {0, 0};
    int FZoomDragMode = 0;        // 0 click, 1 rubber rectangle, 2 pan
    std::function<void()> OnPlayStop;        // Tab: the main form plays or stops
    std::function<void(int)> OnToolSelected; // the main form marks the tool

    QMenu* ToolsMenu = nullptr;
    QAction* Zoom1 = nullptr;
    QAction* HandMove1 = nullptr;
    QAction* Pointer1 = nullptr;
    QAction* Length1 = nullptr;
    QAction* Dropper1 = nullptr;
    QAction* RectangleSelection1 = nullptr;
    QAction* FreehandSelection1 = nullptr;
    QAction* PoligonSelection1 = nullptr;
    QAction* EllipseSelection1 = nullptr;
    QAction* SelectNone1 = nullptr;
    QAction* SelectionInfo1 = nullptr;
    QAction* PlayStopKey = nullptr;

    // --- file, edit and print commands (ViewImageFileCommands.cpp) -------
    void CreateFileCommands();
    // The save question: QMessageBox::Yes (saved), No, Cancel or NoToAll;
    // 0 when none was asked. Yes counts only when the save worked: a
    // cancelled or failed save answers Cancel and the changes stay.
    int AskSaveChangesQuestion();
    bool Save1Click();
    bool SaveAs1Click();
    bool SaveMultiPage(const QStringList& files);
    void Print1Click();
    void PrinterSetup1Click();
    bool PrintGraphic(const TBitmap& graphic, QPrinter& printer);
    bool PrinterReady() const;
    // The printed size of a width x height image on a pw x ph page.
    static QSize PrintSize(int width, int height, int pw, int ph);
    void ReOpen1Click();
    void Close1Click();
    void Copy1Click();
    void Paste1Click();
    bool PasteFromClipboard();
    QString NextPasteName();
    void BitmapDropped(const QImage& image);
    void SaveDialogTypeChange(TTavOpenDialog& dialog);
    void MultiPageDialogTypeChange(TTavOpenDialog& dialog);
    void LoadFileSettings(const std::string& key);
    void SaveFileSettings(const std::string& key);
    // Dialog runners, replaceable (tests): true on OK.
    std::function<bool(TTavSaveDialog& dialog)> RunSaveDialog;
    std::function<int()> AskSaveQuestion; // the message box
    std::function<bool(QPrinter& printer)> RunPrintDialog;
    // The compare pane's buttons lead to the main form's compare mode.
    std::function<void()> OnOpenCompare, OnCloseCompare, OnCopyToCompare, OnCopyFromCompare, OnSwapCompare;
    QString FOpenPath = QStringLiteral(".");
    QString FSavePath = QStringLiteral(".");
    QString FSaveName;
    QAction* ReOpen1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* PrinterSetup1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Close1 = nullptr;
    QMenu* EditMenu = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    std::unique_ptr<QPrinter> FPrinter;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void ReportOpenFailure(const QString& name);
    void PlaceImage(uint32_t width, uint32_t height);
    static int AllowedStep(int step, double longest);
    static int FittingStep(uint32_t imageW, uint32_t imageH, int width, int height);
    static QSize StretchedSize(uint32_t imageW, uint32_t imageH, int width, int height);
    void DropReducedCopy(bool replaced);
    void CreateMenus();
    void PlaceProgress();
    int ApplyStepChecks(int step) const;
    bool ScrollBoxWheel(int delta);
    void ScrollBoxMouseMove(QPoint displayPos);
    void ScrollBoxOutsideMouseDown(QPoint displayPos, Qt::MouseButton button);
    QString SettingsKey() const;

    // Mouse tools (ViewImageTools.cpp).
    friend class TToolMouseFilter;
    void CreateTools();
    void ClearSelections();
    bool ToolMouseEvent(QMouseEvent* event);
    QPoint ToolImagePoint(QPoint displayPos) const;
    bool InsideDisplay(QPoint displayPos) const;
    void ImageMouseDown(QMouseEvent* event, QPoint displayPos);
    void ImageMouseMove(QMouseEvent* event, QPoint displayPos);
    void PaintLayerMouseUp(QMouseEvent* event, QPoint displayPos);
    void ImageClick();
    void ImageDblClick();
    void ScrollBoxMouseDown(QPoint displayPos, Qt::MouseButton button);
    void PanStep(QPoint screenPos);
    void ColorPickerStatus(bool pressed);
    void SetRectangleToPixelBounds();
    void PaintToolOverlay(QPainter& painter);
    void SetClosedHand(bool on);
    bool pressedOnImage_ = false;
    bool suppressClick_ = false;
    bool closedHand_ = false;

    std::unique_ptr<TBitmap> graphic_;
    QWidget* progressStrip_ = nullptr;
    std::function<void()> wheelUp_;
    std::function<void()> wheelDown_;
    bool stretchMode_ = false; // "Fit Image to WINDOW" is in effect
    qint64 stretchW_ = 0;
    qint64 stretchH_ = 0;
    bool settingsLoaded_ = false;
    bool reducedCopy_ = false; // a reduced copy stands in for the picture being opened
    QString reducedCopyName_;  // the open that shows a reduced copy first
    bool waitCursorAfterCopy_ = false; // that open's wait cursor is still to come
    std::unique_ptr<TFullScreenViews> fullScreen_;
};
