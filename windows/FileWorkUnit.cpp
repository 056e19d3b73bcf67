/*
 * Provides a tool window that performs file operations on the shown image against a row of
 * user-chosen folders. It has two toolbars: an operation bar with a copy/move split button and a
 * delete button, and a folder bar with an add button, a mode button cycling through five folder
 * operations, and one button per folder. Clicking a folder button fires OnFileOperation with the
 * current folder mode and that button's folder. The copy button first asks for a save folder.
 * FFolders and buttons_ are parallel lists indexed together. The mode and folder list persist
 * through the registry in LoadPlacement and SavePlacement.
 */
#include "FileWorkUnit.h"

#include "Registry.h"
#include "TavixDlgs.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace {

struct TOperationText {
    const char* name;
    const char* hint;
};
// The table is indexed by operation code: 0-4 are the folder modes the mode button cycles through,
// 5 is delete, and 6 and 7 are the copy/move file modes.
constexpr TOperationText kOperations[] = {
    {"Copy to", "Copy current image file into selected folder"},
    {"Move to", "Move current image file into selected folder"},
    {"Open Folder", "Open all files form selected folder into Play List"},
    {"Open from", "Open file form selected folder"},
    {"Save to", "Save current image into selected folder"},
    {"Delete", "Delete current file"},
    {"Copy File", "Copy current file"},
    {"Move File", "Move current file"},
};

QString WithSlash(const QString& folder)
{
    // Appends a slash only when one is missing, so "a/b" and "a/b/" both become "a/b/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

QString TFileWorkForm::OperationName(int code)
{
    // Codes outside 0-7 give an empty string rather than reading past the table; OperationHint
    // below uses the same bound.
    return code >= 0 && code < 8 ? QString::fromLatin1(kOperations[code].name) : QString();
}

QString TFileWorkForm::OperationHint(int code)
{
    return code >= 0 && code < 8 ? QString::fromLatin1(kOperations[code].hint) : QString();
}

QString TFileWorkForm::FolderCaption(const QString& folder, bool strip)
{
    QString f = folder;
    if (strip && f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    // Keeps at most the last 12 characters after "...". For example, "/data/photos/holiday/" with
    // strip loses its slash, leaving 20 characters, and becomes "...otos/holiday".
    return QStringLiteral("...") + (f.size() > 12 ? f.right(12) : f);
}

TFileWorkForm::TFileWorkForm(QWidget* owner) : TQelDlgWindowForm(owner, QStringLiteral("FileWorkForm"))
{
    setWindowTitle(QStringLiteral("Multi folder file manager"));
    setWindowFlag(Qt::Tool);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(747, 69);
    auto* lay = new QHBoxLayout(ContentPanel);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);

    OperationBar = new QToolBar(ContentPanel);
    OperationBar->setObjectName(QStringLiteral("OperationBar"));
    OperationBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copyButton = new QToolButton(OperationBar);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setPopupMode(QToolButton::MenuButtonPopup);
    copyButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* cpmv = new QMenu(copyButton);
    QAction* copy2 = cpmv->addAction(OperationName(opCopyFile));
    QAction* move2 = cpmv->addAction(OperationName(opMoveFile));
    copy2->setObjectName(QStringLiteral("Copy2"));
    move2->setObjectName(QStringLiteral("Move2"));
    copyButton->setMenu(cpmv);
    // ShowFileMode takes the copy button's caption from these two items, index 0 for copy and 1
    // for move.
    fileItems_[0] = copy2;
    fileItems_[1] = move2;
    OperationBar->addWidget(copyButton);
    OperationBar->addSeparator();
    delBtn = new QToolButton(OperationBar);
    delBtn->setObjectName(QStringLiteral("delBtn"));
    delBtn->setText(QStringLiteral(" Delete "));
    delBtn->setToolTip(QStringLiteral("Delete showed file"));
    delBtn->setIcon(Picture(5));
    delBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    OperationBar->addWidget(delBtn);
    lay->addWidget(OperationBar);

    FolderBar = new QToolBar(ContentPanel);
    FolderBar->setObjectName(QStringLiteral("FolderBar"));
    FolderBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont bold = FolderBar->font();
    bold.setBold(true);
    FolderBar->setFont(bold);
    FolderBar->setContextMenuPolicy(Qt::CustomContextMenu);
    AddButton = new QToolButton(FolderBar);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    AddButton->setText(QStringLiteral("Add Folder"));
    AddButton->setToolTip(QStringLiteral("Add new folder's button"));
    AddButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    AddButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FolderBar->addWidget(AddButton);
    mvBtn = new QToolButton(FolderBar);
    mvBtn->setObjectName(QStringLiteral("mvBtn"));
    mvBtn->setText(QStringLiteral(" Copy to->"));
    mvBtn->setPopupMode(QToolButton::MenuButtonPopup);
    mvBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The mode items hold the names the buttons show, so that a language
    // file's names stay when the mode changes.
    auto* modes = new QMenu(mvBtn);
    modes->setToolTipsVisible(true);
    const char* modeNames[5] = {"Copy1", "Move1", "Folder1", "Open1", "Save1"};
    for (int code = 0; code < 5; ++code) {
        QAction* a = modes->addAction(OperationName(code));
        a->setObjectName(QString::fromLatin1(modeNames[code]));
        a->setToolTip(OperationHint(code));
        a->setStatusTip(OperationHint(code));
        // modeItems_ is indexed by mode code, which ShowFolderMode relies on to pick the caption.
        modeItems_[code] = a;
        connect(a, &QAction::triggered, this, [this, code] { SetFolderMode(code); });
    }
    mvBtn->setMenu(modes);
    FolderBar->addWidget(mvBtn);
    FolderBar->addSeparator();
    lay->addWidget(FolderBar, 1);

    PopupMenu = new QMenu(this);
    QAction* change = PopupMenu->addAction(QStringLiteral("Change button's folder"));
    QAction* remove = PopupMenu->addAction(QStringLiteral("Remove folder's button"));
    QAction* add = PopupMenu->addAction(QStringLiteral("Add new folder's button"));
    change->setObjectName(QStringLiteral("Selectfolder1"));
    remove->setObjectName(QStringLiteral("Removefolder1"));
    add->setObjectName(QStringLiteral("Addnewfolder1"));
    auto* barMenu = new QMenu(this);
    QAction* addOnBar = barMenu->addAction(QStringLiteral("Add new folder's button"));
    addOnBar->setObjectName(QStringLiteral("Addnewfoldersbutton1"));
    connect(addOnBar, &QAction::triggered, this, &TFileWorkForm::AddNewFolder);
    // Both actions act on menuButton_, the folder button whose context menu was last opened.
    connect(change, &QAction::triggered, this, [this] { ChangeFolder(menuButton_); });
    connect(remove, &QAction::triggered, this, [this] { RemoveFolder(menuButton_); });
    connect(add, &QAction::triggered, this, &TFileWorkForm::AddNewFolder);
    // A right-click on empty toolbar space shows only the add item, since there is no folder
    // button to change or remove.
    connect(FolderBar, &QWidget::customContextMenuRequested, this,
            [this, barMenu](const QPoint& p) { barMenu->exec(FolderBar->mapToGlobal(p)); });

    connect(copyButton, &QToolButton::clicked, this, &TFileWorkForm::copyButtonClick);
    connect(copy2, &QAction::triggered, this, [this] {
        FFileMode = opCopyFile;
        ShowFileMode();
    });
    connect(move2, &QAction::triggered, this, [this] {
        FFileMode = opMoveFile;
        ShowFileMode();
    });
    connect(delBtn, &QToolButton::clicked, this, &TFileWorkForm::delBtnClick);
    connect(AddButton, &QToolButton::clicked, this, &TFileWorkForm::AddNewFolder);
    connect(mvBtn, &QToolButton::clicked, this, &TFileWorkForm::mvBtnClick);

    auto pick = [this](const QString& start, bool save) {
        std::unique_ptr<TOpenFolderDialog> d;
        if (save)
            d = std::make_unique<TSaveIntoFolderDialog>(this);
        else
            d = std::make_unique<TOpenFolderDialog>(this);
        if (!start.isEmpty())
            d->setDirectory(start);
        // The dialog is freed on return. The result is the dialog's Folder when Execute reports
        // success, and empty otherwise, which every caller treats as a cancel.
        return d->Execute() ? d->Folder : QString();
    };
    PickFolder = [pick](const QString& start) { return pick(start, false); };
    PickSaveFolder = [pick](const QString& start) { return pick(start, true); };
    // Gives both buttons their first caption, hint and icon from the initial modes.
    ShowFolderMode();
    ShowFileMode();
}

TFileWorkForm::~TFileWorkForm()
{
    // Saving the placement happens here, so the folder list and mode are written when the form is
    // destroyed.
    FormDestroy();
}

QIcon TFileWorkForm::Picture(int index) const
{
    static const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_DialogSaveButton, QStyle::SP_ArrowRight,     QStyle::SP_DirIcon,        QStyle::SP_DialogOpenButton,
        QStyle::SP_DriveHDIcon,      QStyle::SP_TrashIcon,      QStyle::SP_FileIcon,       QStyle::SP_DirOpenIcon,
    };
    if (index == 2)
        return style()->standardIcon(QStyle::SP_DirIcon);
    // Clamping keeps any index, such as a negative offset, inside the 8-entry table.
    return style()->standardIcon(pictures[std::clamp(index, 0, 7)]);
}

void TFileWorkForm::DoFileOperation(int code, const QString& folder)
{
    if (OnFileOperation)
        OnFileOperation(this, code, folder);
}

void TFileWorkForm::AddFolderButton(const QString& folder)
{
    // An empty folder, such as a standard location the system does not provide, adds no button.
    if (folder.isEmpty())
        return;
    auto* b = new QToolButton(FolderBar);
    b->setObjectName(QStringLiteral("folderButton"));
    b->setText(FolderCaption(folder));
    b->setToolTip(WithSlash(folder));
    b->setIcon(Picture(2));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(b, &QToolButton::clicked, this, [this, b] { FolderButtonClick(b); });
    connect(b, &QWidget::customContextMenuRequested, this, [this, b](const QPoint& p) {
        menuButton_ = b;
        PopupMenu->exec(b->mapToGlobal(p));
    });
    QAction* action = FolderBar->addWidget(b);
    // The toolbar's action for the widget is kept on the button so RemoveFolder can take it off
    // the bar.
    b->setProperty("barAction", QVariant::fromValue<QObject*>(action));
    // The folder and its button are appended together, keeping FFolders[i] matched to buttons_[i].
    FFolders << WithSlash(folder);
    buttons_.push_back(b);
}

void TFileWorkForm::SetFolderMode(int code)
{
    // Out-of-range codes, such as a bad registry value of 9, are clamped to 0-4.
    FFolderMode = uint8_t(std::clamp(code, 0, 4));
    ShowFolderMode();
}

void TFileWorkForm::ShowFolderMode()
{
    // The caption comes from the menu item's current text, so a renamed item's text is kept.
    mvBtn->setText(QLatin1Char(' ') + modeItems_[FFolderMode]->text() + QLatin1Char(' '));
    mvBtn->setToolTip(QLatin1Char(' ') + OperationHint(FFolderMode) + QLatin1Char(' '));
    mvBtn->setIcon(Picture(FFolderMode));
}

void TFileWorkForm::ShowFileMode()
{
    copyButton->setText(QLatin1Char(' ') + fileItems_[FFileMode == opMoveFile ? 1 : 0]->text() + QLatin1Char(' '));
    copyButton->setToolTip(QLatin1Char(' ') + OperationHint(FFileMode) + QLatin1Char(' '));
    // The file mode less 6 picks the icon, and Picture clamps the result into its table.
    copyButton->setIcon(Picture(FFileMode - 6));
}

void TFileWorkForm::MarkFolderButton(QToolButton* button)
{
    // The clicked folder gets the open-folder icon (7), and all others revert to the closed one
    // (2).
    for (QToolButton* b : buttons_)
        b->setIcon(Picture(b == button ? 7 : 2));
}

void TFileWorkForm::FolderButtonClick(QToolButton* button)
{
    const auto it = std::find(buttons_.begin(), buttons_.end(), button);
    // A button not in the list, such as one already removed but not yet deleted, is ignored.
    if (it == buttons_.end())
        return;
    MarkFolderButton(button);
    DoFileOperation(FFolderMode, FFolders[int(it - buttons_.begin())]);
}

void TFileWorkForm::ChangeFolder(QToolButton* button)
{
    const auto it = std::find(buttons_.begin(), buttons_.end(), button);
    if (it == buttons_.end() || !PickFolder)
        return;
    const int i = int(it - buttons_.begin());
    // The dialog opens at the button's current folder.
    const QString folder = PickFolder(FFolders[i]);
    if (folder.isEmpty())
        return;
    button->setText(FolderCaption(folder, false));
    button->setToolTip(WithSlash(folder));
    FFolders[i] = WithSlash(folder);
}

void TFileWorkForm::RemoveFolder(QToolButton* button)
{
    const auto it = std::find(buttons_.begin(), buttons_.end(), button);
    if (it == buttons_.end())
        return;
    // The same index is removed from both lists so they stay parallel.
    FFolders.removeAt(int(it - buttons_.begin()));
    buttons_.erase(it);
    if (menuButton_ == button)
        menuButton_ = nullptr;
    if (auto* action = qobject_cast<QAction*>(button->property("barAction").value<QObject*>())) {
        FolderBar->removeAction(action);
        action->deleteLater();
    }
    button->hide();
    // Deleted later rather than at once, because the request can arrive while this button's own
    // context-menu signal is still being handled.
    button->deleteLater();
}

void TFileWorkForm::AddNewFolder()
{
    if (!PickFolder)
        return;
    const QString folder = PickFolder(QDir::homePath());
    if (!folder.isEmpty())
        AddFolderButton(folder);
}

void TFileWorkForm::mvBtnClick()
{
    // Cycles the folder mode 0, 1, 2, 3, 4 and back to 0.
    SetFolderMode((FFolderMode + 1) % 5);
}

void TFileWorkForm::copyButtonClick()
{
    if (!PickSaveFolder)
        return;
    // The dialog opens at the folder from GetSaveFolder. The operation receives the folder with a
    // trailing slash, while SetSaveFolder stores it as the dialog returned it.
    const QString folder = PickSaveFolder(GetSaveFolder ? GetSaveFolder() : QString());
    if (folder.isEmpty())
        return;
    DoFileOperation(FFileMode, WithSlash(folder));
    if (SetSaveFolder)
        SetSaveFolder(folder);
}

void TFileWorkForm::delBtnClick()
{
    // Delete needs no target folder, so an empty folder is passed.
    DoFileOperation(opDelete, QString());
}

void TFileWorkForm::LoadPlacement(const QString& section)
{
    TQelDlgWindowForm::LoadPlacement(section);
    const std::string key = PlacementKey().toStdString();
    // With no stored value, the mode defaults to opOpenFolder.
    SetFolderMode(registry::ReadInteger(key, "FileOperation", opOpenFolder));
    const int n = registry::ReadInteger(key, "PathNum", 0);
    // With no stored list, the bar is seeded with the Documents, Desktop and Pictures locations.
    if (n <= 0) {
        for (auto where : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation,
                           QStandardPaths::PicturesLocation})
            AddFolderButton(QStandardPaths::writableLocation(where));
    } else {
        for (int i = 0; i < n; ++i)
            AddFolderButton(QString::fromStdString(registry::ReadString(key, "Path" + std::to_string(i), "")));
    }
}

void TFileWorkForm::SavePlacement()
{
    TQelDlgWindowForm::SavePlacement();
    const std::string key = PlacementKey().toStdString();
    registry::WriteInteger(key, "FileOperation", FFolderMode);
    // PathNum bounds what LoadPlacement reads, so Path keys left from a longer earlier list are
    // ignored.
    registry::WriteInteger(key, "PathNum", int(FFolders.size()));
    for (int i = 0; i < FFolders.size(); ++i)
        registry::WriteString(key, "Path" + std::to_string(i), FFolders[i].toStdString());
}

void TFileWorkForm::FormDestroy()
{
    TQelDlgWindowForm::FormDestroy();
    // Placement is saved only when the form has a registry section to write to.
    if (!FRegistrySection.isEmpty())
        SavePlacement();
}
