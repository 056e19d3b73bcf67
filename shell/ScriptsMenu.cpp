#include "ScriptsMenu.h"

#include "Bitmap.h"
#include "CommonTypesUnit.h"
#include "processing/TavixScriptManager.h"
#include "shell/MainFilterPath.h"
#include "shell/LanguageForms.h"
#include "windows/FilterPreviewUnit.h"
#include "windows/ScriptEditUnit.h"

#include <QAction>
#include <QMenu>

#include <map>

void BuildScriptMenu(QMenu* parent, TScriptManager& manager)
{
    if (!parent)
        return;
    std::map<QString, QMenu*> groups;
    const auto& entries = manager.Entries();
    auto groupOf = [](const TScriptEntry& e) {
        return e.group.isEmpty() ? QString::fromLatin1(StandardScriptGroup) : e.group;
    };
    for (const TScriptEntry& e : entries) {
        const QString g = groupOf(e);
        if (!groups.count(g)) {
            QMenu* sub = parent->addMenu(g);
            sub->menuAction()->setData(-1);
            groups[g] = sub;
        }
    }
    for (int i = 0; i < int(entries.size()); ++i) {
        const TScriptEntry& e = entries[std::size_t(i)];
        if (e.path.isEmpty())
            continue;
        QAction* a = groups[groupOf(e)]->addAction(e.name);
        a->setStatusTip(e.description);
        a->setToolTip(e.description);
        a->setData(i);
        QObject::connect(a, &QAction::triggered, parent, [&manager, i] { manager.RunEntry(i); });
    }
    manager.SetMenuBuilt();
}

void InstallScriptManager(QMenu* scripts, IFilterPathView& view, QWidget* owner)
{
    TScriptManager& m = ScriptManager();
    m.ScanFolder(TScriptManager::ProgramScriptFolder(), QString::fromLatin1(StandardScriptGroup));
    m.ScanFolder(TScriptManager::UserScriptFolder(), QString::fromLatin1(UserScriptGroup));
    m.SetCurrentImageRunner([&view](TQelScript& script) {
        TBitmap* b = view.Graphic();
        if (!b || b->Empty())
            return 1;
        const int result = script.RunOn(*b, view.FileName());
        view.ImageChanged();
        return result;
    });
    if (!scripts)
        return;
    auto rebuild = [scripts, &m] {
        // The fixed items stay; the group submenus are made again.
        const auto actions = scripts->actions();
        for (int i = 2; i < actions.size(); ++i) {
            scripts->removeAction(actions[i]);
            delete actions[i]->menu();
        }
        BuildScriptMenu(scripts, m);
    };
    QAction* editor = scripts->addAction(QStringLiteral("Script Editor..."));
    editor->setObjectName(QStringLiteral("ScriptEditor1"));
    QObject::connect(editor, &QAction::triggered, scripts, [owner, rebuild] { OpenScriptEditor(owner, rebuild, [](TScriptEditForm* e) { TranslateScriptEditForm(ProgramLanguage(), e); }); });
    scripts->addSeparator();
    BuildScriptMenu(scripts, m);
}

void UseFilterPreviewDialog(TMainFilterPath& path)
{
    path.SetPreviewDialog([](TBitmap& image, FilterProc fn, FilterParamList* params, const QString& caption) {
        TFilterPreviewForm dialog;
        TranslateFilterPreviewForm(ProgramLanguage(), &dialog);
        dialog.setWindowTitle(caption);
        return dialog.Execute(&image, fn, params);
    });
}
