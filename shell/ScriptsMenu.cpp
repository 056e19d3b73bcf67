/*
 * Fills the Scripts menu from the script manager and wires scripts, the script editor and the
 * filter preview into the main form's image view. InstallScriptManager scans two folders and gives
 * the manager a runner that applies a script to the view's bitmap and marks the image modified
 * when it changed. It then adds the fixed editor items and calls BuildScriptMenu. The fixed items
 * carry a tag in their data, so RebuildScriptMenu can drop and rebuild only the script items after
 * the editor closes.
 */
#include "ScriptsMenu.h"

#include "Bitmap.h"
#include "CommonTypesUnit.h"
#include "processing/TavixScriptManager.h"
#include "shell/MainFilterPath.h"
#include "shell/LanguageForms.h"
#include "processing/dialogs/FilterPreviewUnit.h"
#include "processing/dialogs/ScriptEditUnit.h"

#include <QAction>
#include <QMenu>

#include <QCryptographicHash>

#include <map>

namespace {

// The tag of the Scripts menu's own items ("Script Editor..." and the
// separator below it); the rest is the script manager's.
constexpr int kFixedScriptItem = -11;

// SHA-1 of the size, the pixel format and the bytes each row's pixels occupy. A 10-pixel row at 24
// bits hashes (240 + 7) / 8 = 30 bytes, so bytes past a row's last pixel do not count.
QByteArray PixelDigest(const TBitmap& b)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const int rowBytes = int((int64_t(b.Width()) * PixelFormatBits(b.PixelFormat()) + 7) / 8);
    hash.addData(QByteArray::number(b.Width()) + 'x' + QByteArray::number(b.Height()) + 'x' +
                 QByteArray::number(int(b.PixelFormat())));
    for (int y = 0; y < b.Height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(b.ScanLine(y)), rowBytes));
    return hash.result();
}

} // namespace

void BuildScriptMenu(QMenu* parent, TScriptManager& manager)
{
    if (!parent)
        return;
    // Submenus are made in the order of their group's first entry; the map only finds them again.
    // Entries without a path still get their group's submenu.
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
        // The manager is captured by reference and must outlive the menu; the index is the entry's
        // place in Entries when the menu was built.
        QObject::connect(a, &QAction::triggered, parent, [&manager, i] { manager.RunEntry(i); });
    }
    manager.SetMenuBuilt();
}

void RebuildScriptMenu(QMenu* scripts)
{
    if (!scripts)
        return;
    // The fixed items stay; every other item is made again.
    for (QAction* a : scripts->actions()) {
        // Submenus carry -1 and script items their index, so only the two fixed items match.
        if (a->data() == QVariant(kFixedScriptItem))
            continue;
        scripts->removeAction(a);
        if (QMenu* sub = a->menu())
            sub->deleteLater();
        else if (a->parent() == scripts)
            a->deleteLater();
    }
    BuildScriptMenu(scripts, ScriptManager());
}

void InstallScriptManager(QMenu* scripts, IFilterPathView& view, QWidget* owner)
{
    TScriptManager& m = ScriptManager();
    m.ScanFolder(TScriptManager::ProgramScriptFolder(), QString::fromLatin1(StandardScriptGroup));
    m.ScanFolder(TScriptManager::UserScriptFolder(), QString::fromLatin1(UserScriptGroup));
    m.SetCurrentImageRunner([&view](TQelScript& script) {
        TBitmap* b = view.Graphic();
        // Returns 1 without running the script when there is no image or it is empty.
        if (!b || b->Empty())
            return 1;
        const QByteArray before = PixelDigest(*b);
        const int result = script.RunOn(*b, view.FileName());
        view.ImageChanged();
        // The image window asks to save on close by this flag; a script
        // that stopped half-way may have changed the pixels all the same.
        if (result == 0 || PixelDigest(*b) != before)
            view.SetModified(true);
        return result;
    });
    if (!scripts)
        return;
    QAction* editor = scripts->addAction(QStringLiteral("Script Editor..."));
    editor->setObjectName(QStringLiteral("ScriptEditor1"));
    editor->setData(kFixedScriptItem);
    QObject::connect(editor, &QAction::triggered, scripts,
                     [owner, scripts] { OpenScriptEditor(owner, [scripts] { RebuildScriptMenu(scripts); },
                                                       [](TScriptEditForm* e) { TranslateScriptEditForm(ProgramLanguage(), e); }); });
    scripts->addSeparator()->setData(kFixedScriptItem);
    BuildScriptMenu(scripts, m);
}

void UseFilterPreviewDialog(TMainFilterPath& path)
{
    path.SetPreviewDialog([](TBitmap& image, FilterProc fn, FilterParamList* params, const QString& caption) {
        TFilterPreviewForm dialog;
        TranslateFilterPreviewForm(ProgramLanguage(), &dialog);
        dialog.setWindowTitle(caption);
        // One modal dialog per preview; its result is what the filter path gets.
        return dialog.Execute(&image, fn, params);
    });
}
