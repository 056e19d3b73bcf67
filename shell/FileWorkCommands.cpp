#include "FileWorkCommands.h"

#include "HostServices.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/LanguageForms.h"
#include "windows/FileWorkUnit.h"
#include "windows/ListUnit.h"
#include "windows/PlayListModel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace {

QString CurrentFile(TMainForm* form)
{
    if (!form->FOpening)
        return QString();
    const QString f = form->FOpening->GetImageFileName();
    return QFileInfo(f).isFile() ? f : QString();
}

// The main form's side of the bar: every operation but the delete needs an
// existing folder.
void FolderCommand(TMainForm* form, int operation, const QString& folder)
{
    TViewImageForm* v = form->ViewImageForm();
    if (!v)
        return;
    if (operation != TFileWorkForm::opDelete && !QFileInfo(folder).isDir()) {
        HostServices().ReportWarning(0, QStringLiteral("Folder doesn't exist: ") + folder);
        return;
    }
    const QString file = CurrentFile(form);
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
    TPlayListModel* list = form->FOpening ? &form->FOpening->List()->Model() : nullptr;
    switch (operation) {
    case TFileWorkForm::opCopyTo:
    case TFileWorkForm::opCopyFile:
        if (!file.isEmpty())
            HostServices().CopyFileLogged(file, target);
        break;
    case TFileWorkForm::opMoveTo:
    case TFileWorkForm::opMoveFile:
        if (!file.isEmpty() && HostServices().MoveFileLogged(file, target) && list) {
            const int row = list->IndexOfFile(file);
            if (row >= 0)
                list->RenameEntry(row, QFileInfo(target).fileName(), target);
        }
        break;
    case TFileWorkForm::opOpenFolder:
        if (list)
            form->FOpening->List()->OpenDirectory(folder);
        break;
    case TFileWorkForm::opOpenFrom:
        v->FOpenPath = folder;
        v->Open1->trigger();
        break;
    case TFileWorkForm::opSaveTo:
        v->FSavePath = folder;
        v->SaveAs1Click();
        break;
    case TFileWorkForm::opDelete:
        if (list && list->SelectedRows().size() > 1)
            list->DeleteSelectedFiles();
        else if (!file.isEmpty() && HostServices().DeleteFileLogged(file) && list) {
            const int row = list->IndexOfFile(file);
            if (row >= 0)
                list->RemoveRow(row);
        }
        break;
    default:
        break;
    }
}

} // namespace

void InstallFileWorkCommand(TMainForm* form)
{
    auto it = form->FActions.find(QStringLiteral("Multi-Folder Manager"));
    if (it == form->FActions.end())
        return;
    QAction* action = it->second;
    action->setEnabled(true);
    auto window = std::make_shared<QPointer<TFileWorkForm>>();
    QObject::connect(action, &QAction::triggered, form, [form, window] {
        TViewImageForm* v = form->ViewImageForm();
        if (!v)
            return;
        const bool fresh = !*window;
        if (fresh) {
            auto* w = new TFileWorkForm(form);
            w->FHostPanel = v->imgBotDockPanel;
            w->FConfig = &form->FConfig;
            w->OnDock = [form](QWidget* f) { form->ToolWindowDocked(f); };
            w->OnUndock = [form](QWidget* f) { form->ToolWindowUndocked(f); };
            w->OnWindowClose = [form](QWidget* f) { form->ToolWindowClosed(f); };
            w->OnWindowShow = [form](QWidget* f) { form->ToolWindowShown(f); };
            w->OnFileOperation = [form](QObject*, int32_t op, const QString& folder) { FolderCommand(form, op, folder); };
            w->GetSaveFolder = [v] { return v->FSavePath; };
            w->SetSaveFolder = [v](const QString& f) { v->FSavePath = f; };
            w->FDockedWhenClosed = true;
            w->LoadPlacement(QString::fromLatin1(kMainSection));
            TranslateFileWorkForm(form->FConfig.Language, w);
            *window = w;
        }
        // The first placement load docks or shows the bar already.
        if (!fresh || !((*window)->FDocked || (*window)->isVisible()))
            (*window)->ToggleWindow();
        else
            form->UpdateToolWindowState(*window, true);
    });
}
