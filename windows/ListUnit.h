// TListForm: the play-list window ("File List"). A dockable tool window
// around TPlayListModel: the list view in report style (or icons, small
// icons, a list), its tool bar and menus, the folder and file dialogs,
// drops from the desktop and row drags inside the list, and the placement
// with the list's own settings.
#pragma once

#include "QelMainWindowUnit.h"
#include "windows/PlayListFiles.h"
#include "windows/PlayListModel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAbstractItemView;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;
class QTreeView;

class TListForm : public TQelMainWindowForm {
    Q_OBJECT
public:
    TListForm(QWidget* owner, TQELConfig* config, TPlayListFileFacts facts = TPlayListFileFacts::CodecHost());
    ~TListForm() override;

    TPlayListModel& Model() { return *model_; }

    // Events (each may stay unset).
    std::function<void(QObject* sender, const QString& path)> OnOpenItem;
    std::function<void(QObject* sender)> OnEndOfList;
    std::function<void(QObject* sender)> OnChanged;
    std::function<void(QObject* sender, const QString& text)> OnStatus;
    std::function<void(QObject* sender)> OnMoving;
    std::function<void(QObject* sender)> OnMoved;

    virtual void DoOpenItem();
    virtual void DoChanged();
    virtual void DoMoving();
    virtual void DoMoved();
    virtual void DoStatus(const QString& text);
    virtual void DoEndOfList();

    // Dialogs, replaceable (tests): the chosen files (false on cancel), a
    // folder (empty on cancel), an internet location (false on cancel).
    std::function<bool(QStringList& files)> ChooseFiles;
    std::function<QString(const QString& startFolder)> ChooseFolder;
    std::function<bool(QString& location)> AskURL;
    // The open dialog's filter (the image window's).
    QString OpenFilter;

    // Reading and walking.
    QString GetFile(int i) const { return model_->GetFile(i); }
    QString GoToEntry(int i) { return model_->GoToEntry(i); }
    QString GetFirstFile() { return model_->GetFirstFile(); }
    QString GetLastFile() { return model_->GetLastFile(); }
    QString GetNextFile() { return model_->GetNextFile(); }
    QString GetPrevFile() { return model_->GetPrevFile(); }
    int GetCurrentIndex() { return model_->GetCurrentIndex(); }
    QString GetCurrentFile() { return model_->GetCurrentFile(); }
    void SelectIndex(int i) { model_->SelectIndex(i); }
    void GotoIndex(int i) { model_->GotoIndex(i); }
    void SelectFile(const QString& path) { model_->SelectFile(path); }
    int IndexOfFile(const QString& path) const { return model_->IndexOfFile(path); }
    bool HasMultipleSelection() const { return model_->HasMultipleSelection(); }
    int Count() const { return model_->Count(); }

    // Adding.
    void AddFile(const QString& path) { model_->AddFile(path); }
    void InsertFile(const QString& path, int i) { model_->InsertFile(path, i); }
    void AddDirectory(const QString& folder, const std::function<void(const QString&)>& firstFound = {});
    void OpenDirectory(const QString& folder);
    void AddURL(const QString& text) { model_->AddURL(text); }
    void OpenURL();
    void OpenOrAddFile(const QString& path) { model_->OpenOrAddFile(path); }
    void AddPageEntries(const QString& path, int pages) { model_->AddPageEntries(path, pages); }
    // Opens the single entry first, then fills the list with its folder.
    void ExpandSingleFile();
    void AddFilesFromDialog(const QStringList& files);
    bool OpenFilesWithDialog();
    bool AddFilesWithDialog();
    void SortByText() { model_->SortByText(); }
    void SetSortType(int type);
    void SortByColumn(int column);
    void CopySelectedTo(const QString& folder) { model_->CopySelectedTo(folder); }
    void MoveSelectedTo(const QString& folder);
    void DeleteSelectedFiles();

    // Commands of the window.
    void AddFiles1Click() { AddFilesWithDialog(); }
    void OpenFiles1Click() { OpenFilesWithDialog(); }
    void OpenDirectory1Click();
    void OpenDirectoryRecursively1Click();
    void AddDirectory1Click();
    void AddDirectoryRecursively1Click();
    void AddURL1Click();
    void SelectAll1Click() { model_->SelectAll(); }
    void ClearFile1Click();
    void ClearAll1Click() { model_->Clear(); }
    void invertSelection1Click() { model_->InvertSelection(); }
    void ReloadDirectory1Click() { OpenDirectory(model_->ReloadFolder()); }
    void CopySelectedFilesTo1Click();
    void MoveSelectedFiles1Click();
    void ToolButton3Click(); // next view style

    // Play-list files. LoadList appends; SaveList answers false when the
    // list's folder is missing or the file cannot be written.
    void LoadList(const QString& fileName, bool trusted = false);
    bool SaveList(const QString& fileName);
    void OpenList1Click();
    void AddList1Click();
    void SaveList1Click();
    // The slide-show settings a list file carries; set by the main form.
    TPlayListSettingsLink SettingsLink;
    // The list-file dialogs, replaceable (tests): a name, empty on cancel.
    std::function<QString()> ChooseListToOpen;
    std::function<QString()> ChooseListToSave;
    void SetViewStyle(int style); // 0 icon, 1 small icon, 2 list, 3 report

    void Dock() override;
    void Undock() override;
    void LoadPlacement(const QString& section) override;
    void SavePlacement() override;

    // Files dropped from the desktop, in their order.
    void DropFiles(const QStringList& files);

    QTreeView* ListView = nullptr;
    QLabel* topLabel = nullptr;
    QToolButton* OpenFilesButton = nullptr;
    QMenu* OpenPopupMenu = nullptr;
    QMenu* ClearPopupMenu = nullptr;
    QMenu* ViewPopupMenu = nullptr;
    QMenu* SortMenu = nullptr;

protected:
    void FormClose() override;
    void FormShow() override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FocusList();
    void FolderCommand(bool open, bool recursive);
    void UpdateSortChecks();
    QAbstractItemView* CurrentView() const;

    std::unique_ptr<TPlayListModel> model_;
    std::unique_ptr<playlistfiles::TListLoader> listLoader_;
    QStackedWidget* views_ = nullptr;
    QListView* IconView = nullptr;
    int viewStyle_ = 3;
    int dragIndex_ = -1;
    // The key last pressed in a view: a release counts only for a key the
    // view saw go down (Enter confirming a dialog is released over the list).
    int pressedKey_ = 0;
    QList<QAction*> sortActions_;
};
