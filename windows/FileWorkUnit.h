// TFileWorkForm, the multi-folder file manager: a dockable bar of target
// folders. A click on a folder's button asks for the operation its mode
// button shows (copy or move the current file there, open the folder into
// the play list, open a file from it, save the image into it); two more
// buttons copy or move the current file into a folder picked in a dialog,
// and delete it. The window only reports the operation and folder through
// OnFileOperation; the main form carries it out. Folders and mode live in
// the settings store beside the placement.
#pragma once

#include "QelDlgWindowUnit.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

class TFileWorkForm : public TQelDlgWindowForm {
    Q_OBJECT
public:
    enum Operation { opCopyTo = 0, opMoveTo, opOpenFolder, opOpenFrom, opSaveTo, opDelete, opCopyFile, opMoveFile };

    explicit TFileWorkForm(QWidget* owner);
    ~TFileWorkForm() override;

    static QString OperationName(int code);
    static QString OperationHint(int code);
    // "..." and the last 12 characters of the folder (without its trailing
    // separator when strip is set).
    static QString FolderCaption(const QString& folder, bool strip = true);

    std::function<void(QObject* sender, int32_t operation, const QString& folder)> OnFileOperation;
    // Folder pickers, replaceable (tests): the chosen folder, empty when
    // cancelled. start: where the dialog opens.
    std::function<QString(const QString& start)> PickFolder;
    std::function<QString(const QString& start)> PickSaveFolder;
    // The initial folder of the image window's save dialog (read and set).
    std::function<QString()> GetSaveFolder;
    std::function<void(const QString&)> SetSaveFolder;

    virtual void DoFileOperation(int code, const QString& folder);
    void AddFolderButton(const QString& folder);
    void SetFolderMode(int code);
    void ShowFolderMode();
    void ShowFileMode();
    void MarkFolderButton(QToolButton* button);
    void FolderButtonClick(QToolButton* button);
    void ChangeFolder(QToolButton* button);
    void RemoveFolder(QToolButton* button);
    void AddNewFolder();

    void LoadPlacement(const QString& section) override;
    void SavePlacement() override;
    void FormDestroy() override;

    void mvBtnClick();
    void copyButtonClick();
    void delBtnClick();

    uint8_t FileMode() const { return FFileMode; }

    QToolBar* OperationBar = nullptr;
    QToolBar* FolderBar = nullptr;
    QToolButton* copyButton = nullptr;
    QToolButton* delBtn = nullptr;
    QToolButton* AddButton = nullptr;
    QToolButton* mvBtn = nullptr;

private:
    QIcon Picture(int index) const;

    QStringList FFolders;
    std::vector<QToolButton*> buttons_; // beside FFolders, same order
    uint8_t FFolderMode = opOpenFolder;
    uint8_t FFileMode = opCopyFile;
    QMenu* PopupMenu = nullptr; // of the folder buttons
    QAction* modeItems_[5] = {};  // the folder modes, opCopyTo..opSaveTo
    QAction* fileItems_[2] = {};  // opCopyFile, opMoveFile
    QToolButton* menuButton_ = nullptr; // the button PopupMenu was opened on
};
