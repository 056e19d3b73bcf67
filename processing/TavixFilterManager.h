// The program's one filter host: the 53 built-in filters and the filters of
// every filter library, lookup by identifier (the library loaded last wins,
// built-in filters last), the roads that run a filter, the plug-in filter
// menus and the lists dialogs show.
#pragma once

#include "qel_contract.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QObject;
class TBitmap;
class TFilterConfigManager;

// One registry entry: one built-in filter, or one library.
struct TFilterItem {
    QelModule handle = nullptr;                  // null for a built-in filter
    const PluginHeader* pluginHeader = nullptr;  // null for a built-in filter
    QString fileName;                            // without folder, lower case
    int filterCount = 0;
    std::vector<const FilterHeader*> filters;    // slot order, separators included
};

// The main form's side of running a filter (the filter path). Results are
// the filter's own: 0 only when the filter ran and answered 0.
class IFilterRunner {
public:
    virtual ~IFilterRunner() = default;
    virtual int32_t RunFilter(const FilterHeader* header) = 0;
    virtual int32_t RunFilterCopy(const FilterHeader* header) = 0;
    virtual int32_t RunFilterOnBitmap(FilterProc fn, TBitmap& bitmap, FilterParamList* params,
                                      const QString& imageName) = 0;
};

// The built-in headers, in registration order.
int BuiltinFilterCount();
const FilterHeader* BuiltinFilterHeader(int index);

class TFilterManager {
public:
    TFilterManager();
    ~TFilterManager();
    TFilterManager(const TFilterManager&) = delete;
    TFilterManager& operator=(const TFilterManager&) = delete;

    // Registration.
    int AddBuiltinFilter(const FilterHeader* header);
    static bool IsPluginFile(const QString& fileName);
    // Loads and registers one library; false when it was skipped.
    bool LoadPlugin(const QString& path);
    // Every library of the folder, in sorted file-name order.
    void LoadFolder(const QString& folder);
    // plugin_filters, then plugin_formats, beside the program.
    void LoadProgramFolders();
    void UnloadPlugins();

    int Count() const { return int(items_.size()); }
    const TFilterItem& Item(int index) const { return items_.at(std::size_t(index)); }

    // Lookup (exact, case-sensitive; last entry first).
    const FilterHeader* FindFilter(const QString& identifier) const;
    const TFilterItem* FindItem(const QString& identifier) const;
    FilterProc GetFilterProc(const QString& identifier) const;
    static int32_t MakeTag(int itemIndex, int filterIndex);
    const FilterHeader* FilterByTag(int32_t tag) const;

    // Roads that run a filter. The log line "Filter: " is written only when
    // the filter answered 0.
    void SetRunner(IFilterRunner* runner) { runner_ = runner; }
    IFilterRunner* Runner() const { return runner_; }
    int32_t ExecuteFilter(const QString& identifier);
    int32_t ExecuteFilterNoPreview(const QString& identifier);
    int32_t ExecuteOnRecord(const QString& identifier, FilterRecord* record);
    int32_t ExecuteOnBitmap(const QString& identifier, TBitmap& bitmap, FilterParamList* params,
                            const QString& imageName);
    // The action of a plug-in filter menu item with the given tag.
    int32_t FilterMenuClick(int32_t tag);

    // One submenu per loaded library under the parent.
    void BuildMenu(QMenu* parent, QObject* owner = nullptr);
    // Rows of identifier, code, caption, file name (entries last to first).
    struct ListRow {
        QString identifier, code, caption, fileName;
    };
    std::vector<ListRow> ListRows() const;
    // Every identifier once, sorted; ByFlags only headers without a list or
    // whose kind is one of the given ones.
    QStringList IdentifierList() const;
    QStringList IdentifierListByFlags(const std::vector<uint32_t>& kinds) const;

    void ShowAbout(const QString& identifier) const;
    // The modal parameter editor on the filter's own list.
    void ConfigureFilter(const QString& identifier);
    FilterHostInfo* GetHostRecord();

    static bool WantsPreview(uint32_t kind) { return kind == 1 || kind == 257 || kind == 513; }
    static bool LeavesImageUnchanged(uint32_t kind) { return kind == 256 || kind == 257 || kind == 512 || kind == 513; }
    static bool WorksOnFile(uint32_t kind) { return kind == 256 || kind == 257; }
    static uint32_t KindOf(const FilterParamList* params) { return params ? params->ParamFlags : 0; }

private:
    bool IsSeparator(const FilterHeader* h) const;

    std::vector<TFilterItem> items_;
    std::unique_ptr<TFilterConfigManager> configManager_;
    FilterHostInfo hostInfo_{};
    IFilterRunner* runner_ = nullptr;
};

// The one instance of the program.
TFilterManager& FilterManager();
