/*
 * Wires the main form's "Multi-Folder Manager" action to a file-manager tool window that is built
 * on the first trigger and reused after that. The window is held in a shared QPointer captured by
 * the handler, so it persists between triggers and reads as null once the window is deleted, and
 * the next trigger then builds a new one.
 */
#include "FileWorkCommands.h"

#include "shell/CommandTable.h"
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
        // Without an image window there is no panel to dock into, so the trigger does nothing.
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
            // The command table's folder operations do the work.
            w->OnFileOperation = [form](QObject* sender, int32_t op, const QString& folder) {
                if (form->FCommands)
                    form->FCommands->FolderCommand(sender, op, folder);
            };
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
