// The settings record. The main form holds one by value; the image window,
// the play list, the thumbnail browser and the configuration dialog hold a
// pointer to it and change its fields in place. Only the main form fills the
// defaults and loads and saves the main values (section "Oculen5" below
// "Software\TAVIX"); the windows store their own fields in their own sections.
#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>

#include <cstdint>

struct TQELLanguage {
    bool ExternalLanguage = false; // true: captions come from LanguageFile
    QString LanguageFile;          // its full path
};

struct TQELImgView {
    QString SaveFormat;   // name of the last format chosen for saving
    QString SaveFormatMP; // the same for multi-page saving
    bool NoStretchSmallImages = false; // fit only images bigger than the window
};

struct TQELThumbs {
    bool ShowThumbTypes = false;
    QString ThumbFilter;
    int32_t ThumbSize = 0;
    bool TreeShowNumImages = false;
    bool TreeShowFoldersWithImages = false;
    bool RememberTreePos = false;
    // 0 name, 1 type, 2 size, 3 date/time, 4 numbers in the file name,
    // 5 text and numbers, 6 EXIF date/time
    uint8_t ThumbSortType = 0;
    bool ThumbSortDescending = false;
};

struct TBatchConvConf {
    int32_t BatchWidth = 0;
    int32_t BatchHeight = 0;
    int32_t BatchCols = 0;
    int32_t BatchInterpol = 0;
    int32_t BatchFmt = 0;
    int32_t BatchOutSel = 0;
    bool BatchOverwrite = false;
    QString LastBatchDir;
};

struct TBatchRenConf {
    QString BatchRenMask;
    QString BatchRenSearch;
    QString BatchRenRep;
    int32_t BatchRenDig = 0;
    int32_t BatchRenStart = 0;
    QString BatchRenExtMask;
    uint8_t BatchRenCase = 0;
    uint8_t BatchRenExtCase = 0;
};

struct TQELUpdate {
    QString UpdateURL;  // base address of the update site
    QString UpdateFile;
    bool UpdateAuto = false;
    int32_t UpdateDays = 0;  // days between automatic checks
    double UpdateLast = 0.0; // time of the last check: days since 1899-12-30 (0: never)
};

// Members start zero, false or empty, as in a freshly created main form;
// SetDefaultConfig gives the program's defaults.
struct TQELConfig {
    bool Busy = false; // busy flag of long operations; always the first field
    bool CmdPano = false;
    bool CmdNav = false;
    bool CmdNoSplash = false;
    bool WarnModified = false;
    bool ConfirmDelete = false;
    bool ConfirmOverwrite = false;
    TQELLanguage Language;
    bool Add2ShellMenu = false;
    int32_t FileIcon = 0; // index in the program's icons, -1: the desktop's standard viewer icon
    bool MultipleInstances = false;
    bool EqueueDirIfOne = false;
    bool PlayFullScreen = false;
    int32_t SlideInterval = 0; // copy of the slide-show image timer's interval for the dialog
    int32_t StepInterval = 0;  // copy of the transition step timer's interval
    int32_t FillColor = 0;     // copy of the slide-show player's fill colour
    bool RememberPlayList = false;
    bool CloseWithEsc = false;
    bool ThumbsUseCache = false;
    int32_t ThumbsMaxCacheSizeKB = 0;
    int32_t ThumbsMaxMemCacheSizeMB = 0;
    bool ShowFileName = false;
    bool ShowFileExt = false;
    bool StretchFullScreen = false;
    bool FullScreenShowFileInfo = false;
    bool FullScreenRemoveUNSC = false;
    bool ListLoop = false;
    bool ListShuffle = false;
    bool SortOnOpen = false;
    bool SortOnAdd = false;
    bool ListSaveFullName = false;
    bool AdvanceOnWheel = false;
    uint8_t ListSortType = 0;
    QString DownloadDir;
    bool BlockAPM = false;
    bool TrayControls = false;
    bool Hotkeys = false;
    int32_t vkPrev = 0;
    int32_t vkPlay = 0;
    int32_t vkNext = 0;
    TQELImgView ImgView;
    TQELThumbs Thumbs;
    bool ShowMainCaptions = false;
    bool PreProcImage = false;
    bool PreProcThumb = false;
    bool CompareSync = false;
    int32_t FullScreenMonitor = 0; // -1: the default monitor
    uint8_t WheelOperation = 0;
    QString HTMLCreateCmd;
    TBatchConvConf BatchConv;
    TBatchRenConf BatchRen;
    TQELUpdate Update;
};

// The monitors as the defaults and the monitor check see them.
struct TMonitorInfo {
    int count = 1;
    int primary = 0; // index of the primary monitor
    QRect desktop;   // union of all monitors (the virtual desktop)
};
// The screens of the running application (one 1920 x 1080 monitor without one).
TMonitorInfo CurrentMonitors();

// The default monitor for full-screen views: -1, or with more than one
// monitor the first one that is not the primary.
int32_t DefaultFullScreenMonitor(const TMonitorInfo& monitors);

// The main form's defaults (TMainForm.SetDefaultSettings).
void SetDefaultConfig(TQELConfig& config, const TMonitorInfo& monitors = CurrentMonitors());

// The values the main form keeps in its section outside the record. Load
// takes the current values as defaults and answers what is stored; the main
// form applies them (placement, transition, which tool windows to create).
struct TMainFormValues {
    int Top = 0, Left = 0, Width = 0, Height = 0;
    bool Maximized = false;        // save: placement only when not maximised
    int TransitionType = 0;        // 0 normal, 1 smooth, 2 slide down, 3 slide left
    int TransitionSpeed = 0;       // slide-show image interval in milliseconds
    bool FileList = false;         // play-list window visible
    bool SaveFileList = true;      // save: false after a run started with "-onlyfull"
    bool Runned = false;           // a run has saved its settings before
    // Tool windows: visible (stored), docked (read from each window's own
    // sub-section, default true) and, for saving, whether the window exists.
    bool FileWorksVisible = false, WindowTabsVisible = false, ThumbnailViewVisible = false, InfoViewVisible = false;
    bool FileWorksDocked = true, WindowTabsDocked = true, ThumbnailViewDocked = true, InfoViewDocked = true;
    bool FileWorksExists = false, WindowTabsExists = false, ThumbnailViewExists = false, InfoViewExists = false;
};

// The main section, "Software\TAVIX\Oculen5".
inline const char* const kMainSection = "Oculen5";

// Keeps a placement on the virtual desktop: a form wholly left of or right
// of it goes to Left 0, wholly above or below it to Top 0.
void KeepOnDesktop(const QRect& desktop, TMainFormValues& values);

// TMainForm.LoadSettings: reads the main values into the record and the form
// values. programPath is written as "Path" (and its folder as "PluginsPath").
// The placement comes back already kept on monitors.desktop, and a
// FullScreenMonitor that is not present becomes -1. The main form then
// applies what it read: the placement, SetTransitionType(TransitionType),
// SetSlideInterval(TransitionSpeed), the play-list window when FileList is
// set and none of "-onlyfull", "-pano", "-nav" was given, each tool window
// (created and shown when visible, created only when docked), the thumbnail
// cache sizes (ThumbsMaxCacheSizeKB, ThumbsMaxMemCacheSizeMB) and
// ApplyToolbarCaptions; "Runned" false means the start-up wizard runs.
void LoadConfig(TQELConfig& config, TMainFormValues& values, const QString& programPath,
                const TMonitorInfo& monitors = CurrentMonitors(), const QString& section = kMainSection);
// TMainForm.SaveSettings.
void SaveConfig(const TQELConfig& config, const TMainFormValues& values, const QString& section = kMainSection);

// The values of the thumbnail browser's page of the configuration dialog,
// kept with the browser's placement (sub-key "ThumbnailForm"): read with the
// main values, so that the dialog shows them before the browser was ever
// opened, and written when the dialog stores them, so that they last also
// when it is not. Missing values keep the record's.
void LoadThumbnailValues(TQELThumbs& thumbs, const QString& section = kMainSection);
void SaveThumbnailValues(const TQELThumbs& thumbs, const QString& section = kMainSection);

// The date-time of the record (days since 1899-12-30) and its stored text
// ("yyyy-MM-dd hh:mm:ss", local time).
double DateTimeToDays(const QDateTime& time);
QDateTime DaysToDateTime(double days);
QString DateTimeText(double days);
// False when the text is not a date and time.
bool ParseDateTimeText(const QString& text, double& days);
