// The script model's ties to the running program: the filter manager, the
// codec host, the host's warnings and the item editor window.
#include "FilterScript.h"

#include "Bitmap.h"
#include "FilterConfigUnit.h"
#include "HostServices.h"
#include "TavixFilterManager.h"
#include "formats/TavixFormatManager.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Answers the script's filter lookups from the program's filter manager; LibraryOf gives the file
// name recorded on the manager's item, or an empty string when the manager has no item for the
// identifier.
class ManagerFilters : public IScriptFilters {
public:
    const FilterHeader* FindFilter(const QString& identifier) const override
    {
        return FilterManager().FindFilter(identifier);
    }
    QString LibraryOf(const QString& identifier) const override
    {
        const TFilterItem* item = FilterManager().FindItem(identifier);
        return item ? item->fileName : QString();
    }
};

// Passes runs to the filter manager and image reads and writes to the format manager, returning
// their codes as they are; warnings go to the host services with 0 as the first argument.
class ProgramHost : public IScriptHost {
public:
    int32_t ExecuteOnBitmap(const QString& identifier, TBitmap& bitmap, FilterParamList* params,
                            const QString& imageName) override
    {
        return FilterManager().ExecuteOnBitmap(identifier, bitmap, params, imageName);
    }
    int SaveGraphic(const QString& name, TBitmap& graphic) override
    {
        return FormatManager().SaveGraphic(name, &graphic);
    }
    int LoadGraphic(const QString& name, TBitmap& graphic) override
    {
        return FormatManager().LoadGraphic(name, &graphic);
    }
    void ReportWarning(const QString& text) override { HostServices().ReportWarning(0, text); }
};

} // namespace

// Both accessors hand out a function-local static, built on the first call and shared by every
// caller after it.
IScriptFilters& ManagerScriptFilters()
{
    static ManagerFilters filters;
    return filters;
}

IScriptHost& ProgramScriptHost()
{
    static ProgramHost host;
    return host;
}

void TQelScript::FillListBox(QListWidget* box) const
{
    if (!box)
        return;
    box->clear();
    // Sorting is switched off so that row i of the box stays item i of the script.
    box->setSortingEnabled(false);
    box->addItems(ListLines());
}

bool TQelScript::ConfigureItem(int index)
{
    if (index < 0 || index >= Count())
        return false;
    TScriptItem& item = *items_[std::size_t(index)];
    // Only filter items that carry parameter entries get a window; keywords and filters without
    // parameters return at once.
    if (item.itemType != TScriptItem::Filter || item.params.count == 0 || !item.params.entries)
        return false;
    QDialog dialog(static_cast<QWidget*>(HostServices().MainWindow()));
    dialog.setObjectName(QStringLiteral("ScriptItemConfigForm"));
    dialog.setWindowTitle(QStringLiteral("Configure Format: ") + item.identifier);
    auto* layout = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    // The editor page is created without a parent; setWidget gives it to the scroll area, a child
    // of the dialog, so all of it goes when the dialog leaves scope.
    auto* box = new QWidget;
    scroll->setWidget(box);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    {
        // The editors write into the item's own entries.
        TFilterConfigManager editors(box, &item.params);
        const int height = editors.BuildEditors();
        box->setMinimumHeight(height);
        dialog.resize(360, height + 80);
        dialog.exec();
    }
    // False however the window was closed; any edits already sit in the item's own entries.
    return false;
}
