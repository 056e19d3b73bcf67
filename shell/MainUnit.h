// TMainForm: the application's main form and its controller. It never shows
// itself: while it is created it builds and connects every other window,
// lends its menus and tool bar to the image window and hides. From then on
// the image window is the visible main window, and its menu items are the
// main form's own actions (one QAction in both places, so a language change
// renames both).
#pragma once

#include "shell/MainFilterPath.h"
#include "shell/MainFormServices.h"
#include "QELConfig.h"
#include "windows/ViewImageUnit.h"

#include <QMainWindow>
#include <QStringList>

#include <map>
#include <memory>

class QToolBar;
class THistogramForm;
class TMainOpening;
class TMainSlideShow;
namespace singleinstance {
class TInstanceServer;
}

class TMainForm : public QMainWindow, public IViewImageHost {
    Q_OBJECT
public:
    // args: the process arguments, argument 0 first. listen: this process
    // holds the instance lock and receives later starts' command lines.
    // firstPicture: the first picture's read ahead, when one runs; it may
    // paint a reduced copy before the picture is read.
    TMainForm(const QStringList& args, bool listen, class TFirstPictureRead* firstPicture = nullptr);
    ~TMainForm() override;

    // Life cycle.
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void HideIntoImageWindow();
    void CopyMainMenuToImageWindow();
    // The RAW import dialog the codec host shows before each RAW read.
    static void InstallRawDialog(QWidget* owner);
    void CopyMenuCaptionsToImageWindow();
    void CreateUserFolders();
    void SetDefaultSettings();
    void LoadSettings(const QString& section);
    void SaveSettings();
    // The interface language (shell/LanguageUnit.cpp).
    void LoadDefaultTexts();
    void ApplyLanguage();
    void TranslateConfigForms(class TConfigForm* form);

    // Tool windows created on first use (each a no-op once it exists).
    void CreateThumbnailForm();
    void BindThumbnailAction();
    void CreateImageInfoForm();
    void CreateWindowTabsForm();
    void CreateHistogramForm();
    void ToolWindowShown(QObject* form);
    void ToolWindowClosed(QObject* form);
    void ToolWindowDocked(QObject* form);
    void ToolWindowUndocked(QObject* form);
    void ToolWindowHostResize(QObject* form, bool relative, int width, int height);
    void UpdateToolWindowState(QObject* form, bool shown);

    // Command lines: the start's own, and those handed over by later starts.
    void ProcessCommandLine();
    void ORVEK5DDEExecuteMacro(const QStringList& msg);
    void ProcessRemoteCommandLine(const QStringList& lines);
    void WMUserCommandLine();
    static QStringList SplitCommandLine(const QString& text);
    void UnassociateAll();

    // Opening from the play list.
    void PlayListOpenItem(const QString& fileName);
    void OpenFile(const QString& fileName);
    void Play1Click();
    void BindOpeningActions();

    // Modify > Arithmetic: the play list's selected files folded into the
    // current image with operation code 0 to 5.
    void ApplyArithmetic(int code);

    // IViewImageHost.
    void ImageLoaded() override;
    QString GetPlayListPosition() override;
    void StopBtnClick() override;

    // Interim play-list entries, until the play-list window takes them: the
    // same operations the command lines use on it.
    void ListAddFile(const QString& entry);
    void ListAddDirectory(const QString& folder);
    int ListCount() const;
    void ListGotoIndex(int index);
    QString ListGetCurrentFile() const;
    void ListExpandSingleFile();

    TQELConfig FConfig;
    TMainFormValues FValues;
    // The services of codecs, filters and windows: busy bracket, progress,
    // warnings list and operation log.
    std::unique_ptr<TMainFormServices> FServices;
    // The play list and every road into the image window.
    std::unique_ptr<TMainOpening> FOpening;
    // The slide-show player and what the main form keeps of it.
    std::unique_ptr<TMainSlideShow> FSlideShow;
    void CreateSlideShow();
    TViewImageForm* ViewImageForm() const { return viewImage_.get(); }
    // The filter path: RunFilter and its relatives on the current image.
    TMainFilterPath* FilterPath() const { return filterPath_.get(); }
    QToolBar* mainToolBar = nullptr;
    QWidget* CoolBar = nullptr;
    // The main form's actions by caption (the menu and tool-bar commands).
    std::map<QString, QAction*> FActions;

    // The command table and what hangs on it (keys, tray, compare mode).
    class TMainCommands* FCommands = nullptr; // child of this form
    bool FMainFormHidden = false;
    bool FSlideShowRequested = false;
    bool FRunned = false;
    QString FDefaultPlayList;

private:
    QAction* MakeAction(const QString& caption);
    void BuildMenus();
    void OfferReducedFirstPaint();

    QStringList args_;
    bool listen_ = false;
    class TFirstPictureRead* firstPicture_ = nullptr;
    std::unique_ptr<TViewImageForm> viewImage_;
    class TThumbnailForm* thumbs_ = nullptr; // owned by this form (Qt parent)
    std::unique_ptr<IFilterPathView> filterView_;
    std::unique_ptr<TMainFilterPath> filterPath_;
    singleinstance::TInstanceServer* server_ = nullptr;
    QStringList FListEntries;
    int listIndex_ = -1;
    bool destroyed_ = false;
    THistogramForm* histogramForm_ = nullptr; // owned as a child
};
