// TConfigForm: the modal options dialog. Its pages edit the settings record
// and a few values of the slide-show player in place, choose the interface
// language, write the file associations, list the formats, filters and logs,
// and run the update check. The main form makes it on first use and keeps
// it; every ShowDialog loads the controls from the settings again, so
// "Cancel" drops every edit except the actions that act at once.
#pragma once

#include "shell/FileAssociations.h"
#include "shell/UpdateCheck.h"

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TImageTransition;
struct TQELConfig;

// A read-only edit that takes the code of whatever key is pressed in it.
class TKeyCodeEdit : public QLineEdit {
public:
    explicit TKeyCodeEdit(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class TConfigForm : public QDialog {
public:
    // The pages by index, as callers name them.
    enum Page {
        pgGeneral = 0, pgSystem, pgFileTypes, pgImageView, pgPlayList, pgThumbnails, pgSlideShow,
        pgFormats, pgFilters, pgLogs, pgScripts, pgUpdate
    };

    explicit TConfigForm(QWidget* parent = nullptr);
    ~TConfigForm() override;

    TQELConfig* Settings = nullptr;
    TImageTransition* Player = nullptr;
    bool AssociationsChanged = false;
    bool IconChanged = false;
    bool DialogResult = false;
    std::unique_ptr<TUpdateManager> Updater;

    // Set by the main form.
    std::function<void()> OnLanguageChanged;
    std::function<void()> OnTranslate;               // re-captions this dialog
    std::function<void(bool)> OnTrayControls;        // show or hide the tray controls
    std::function<void(bool)> OnHotkeys;             // register or unregister the hot keys
    std::function<void()> OnApplyToolbarCaptions;
    std::function<void(int)> OnListSortType;         // the play list's sort type
    std::function<void(int)> OnTransitionType;       // the player's type (checks its menu item)
    std::function<void()> OnEditPreProcessScript;    // the script editor on the file below
    // The program's full file name for the associations.
    QString ProgramFile;
    // The program folder (its "Lang" folder holds the language files).
    QString ProgramFolder;
    // The user's language number for "Select Automatically" (tests set it).
    std::function<int()> UserLanguage;
    // The items of the formats' and filters' pop-up menu: Configure Format,
    // About Format, Configure Filter, About Filter.
    QString PopupCaptions[4] = {QStringLiteral("Configure Format"), QStringLiteral("About Format"),
                                QStringLiteral("Configure Filter"), QStringLiteral("About Filter")};

    bool ShowDialog();
    void ShowPage(int index);
    void LoadControls();
    void StoreControls();
    void ApplyBtnClick();

    // The "File Types" list: "qls" first, then the readable extensions.
    void SetExtensions(const QStringList& extensions);
    QStringList Extensions() const;
    std::vector<bool> ExtensionSelection() const;
    void ReadAssociations();
    bool WriteAssociations();
    bool WriteDefaultIcon();
    bool UnassociateAll();
    assoc::TFileAssociations& Associations() { return *associations_; }

    void SetLogs(const QStringList& operations, const QStringList& errors);

    // The language choices.
    void UseOriginalLanguageBtnClick();
    void AutomaticSelectionBtnClick();
    void LoadLanguageFile();
    virtual void LanguageChanged();

    // The update page.
    void checkUpdateBtnClick();
    void DownloadUpdate();

    // "Formats Report" on the formats page: the installed formats written
    // as an HTML page into the user's data folder and opened in the browser.
    static QString FormatsReportFile();
    bool formatsReportBtnClick();

    static QString PreProcessScriptFile();
    void scriptConfBtnClick();

    // Controls, by their names in the form.
    QTabWidget* Pages = nullptr;
    QCheckBox *trayCheck, *multiInstCheck, *mainCaptionsCheck, *rememberListCheck, *closeEscCheck;
    QCheckBox *confirmDeleteCheck, *confirmOverwriteCheck, *warnModifiedCheck;
    QCheckBox *blockAPMCheck, *enqueueDirCheck, *hotkeysCheck;
    QLineEdit* DownloadDirEdit;
    TKeyCodeEdit *prevEdit, *playEdit, *nextEdit;
    QLineEdit *prevNameEdit, *playNameEdit, *nextNameEdit;
    QListWidget* ExtListBox;
    QCheckBox *shellMenuCheck, *winIconCheck;
    QSlider* iconTrack;
    QLabel* iconPreview;
    QRadioButton* wheelRadio[3];
    QCheckBox *noStretchCheck, *stretchFullCheck, *showFileNameCheck, *showFileExtCheck, *showFileInfoCheck,
        *removeUnscCheck;
    QComboBox* monitorCombo;
    QCheckBox *loopCheck, *shuffleCheck, *sortOnOpenCheck, *sortOnAddCheck, *advanceWheelCheck, *saveFullNameCheck;
    QComboBox* sortTypeCombo;
    QCheckBox *showThumbTypeCheck, *rememberTreeCheck, *treeNumCheck, *treeOnlyImagesCheck, *thumbCacheCheck;
    QComboBox* thumbFilterCombo;
    QSpinBox *thumbSizeSpin, *cacheSizeSpin, *memCacheSpin;
    QComboBox* slideTypeCombo;
    QSpinBox *previewTimeSpin, *stepSpin, *speedSpin, *canvasWidthSpin, *canvasHeightSpin;
    QCheckBox *playFullCheck, *playSoundCheck, *songPerImageCheck;
    QLineEdit* winampCmdEdit;
    QTreeWidget *formatList, *filterList;
    QPushButton* formatsReportBtn = nullptr;
    QListWidget *operationsList, *errorsList;
    QCheckBox *preProcImageCheck, *preProcThumbCheck;
    QPushButton* checkUpdateBtn;
    QLabel *currentVerLabel, *latestVerLabel, *statusLabel, *releaseDateLabel, *priorityLabel, *infoLabel;
    QCheckBox* autoUpdateCheck;
    QSpinBox* updateDaysSpin;

private:
    void BuildPages();
    void BuildGeneralPage();
    void BuildSystemPage();
    void BuildFileTypesPage();
    void BuildImageViewPage();
    void BuildPlayListPage();
    void BuildThumbnailsPage();
    void BuildSlideShowPage();
    void BuildFormatsPage();
    void BuildFiltersPage();
    void BuildLogsPage();
    void BuildScriptsPage();
    void BuildUpdatePage();
    void FillFormatAndFilterLists();
    void DrawIconPreview();
    void UpdateChecked();
    void UpdateDownloaded(const QString& fileName);
    void UpdateFailed();
    bool WizardActive() const;

    std::unique_ptr<assoc::TFileAssociations> associations_;
    bool downloading_ = false;
};
