// Filter scripts: an ordered list of filter runs, each with its own copy of
// the filter's parameter values, kept in ".qsc" XML files and run on an
// image. The model and its files are free of widgets; the item editor is
// the one window it opens.
#pragma once

#include "qel_contract.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TBitmap;
class QListWidget;
struct TTXTreeNode;
class TTXTreeList;
struct TFilterItem;

// One step of a script. The entries array belongs to the item; the labels
// and the panel procedures inside are the filter's and only referred to.
struct TScriptItem {
    enum : uint8_t { Filter = 0, Keyword = 1 };
    uint8_t itemType = Filter;
    QString identifier;
    QString description;
    FilterParamList params{};
    uint32_t reserved = 0;
};

// Where a script finds its filters: the program's filter manager, or a
// stand-in in tests and tools.
class IScriptFilters {
public:
    virtual ~IScriptFilters() = default;
    virtual const FilterHeader* FindFilter(const QString& identifier) const = 0;
    // The library file name (without folder) a filter comes from; empty
    // for built-in filters.
    virtual QString LibraryOf(const QString& identifier) const = 0;
};
// The filter manager's view.
IScriptFilters& ManagerScriptFilters();

// What a run needs of the program: the filters, and reading and writing
// the image file around filters that work on the file.
class IScriptHost {
public:
    virtual ~IScriptHost() = default;
    virtual int32_t ExecuteOnBitmap(const QString& identifier, TBitmap& bitmap, FilterParamList* params,
                                    const QString& imageName) = 0;
    virtual int SaveGraphic(const QString& name, TBitmap& graphic) = 0; // 0 saved
    virtual int LoadGraphic(const QString& name, TBitmap& graphic) = 0; // 0 read
    virtual void ReportWarning(const QString& text) = 0;
};
// The filter manager and codec host of the program.
IScriptHost& ProgramScriptHost();

class TQelScript {
public:
    // Items of a script file are capped; a file with more is refused.
    static constexpr int MaxItems = 4096;

    explicit TQelScript(const QString& name = QStringLiteral("-"), const QString& description = QStringLiteral("-"),
                        IScriptFilters* filters = nullptr);
    ~TQelScript();
    TQelScript(const TQelScript&) = delete;
    TQelScript& operator=(const TQelScript&) = delete;

    QString name;
    QString description;

    int Count() const { return int(items_.size()); }
    int AddFilterHeader(const FilterHeader* header);
    int AddFilter(const QString& identifier);       // -1 for an unknown filter
    const TScriptItem& GetItem(int index) const { return *items_.at(std::size_t(index)); }
    TScriptItem& Item(int index) { return *items_.at(std::size_t(index)); }
    void DeleteItem(int index);
    void Clear();
    void SwapItems(int i, int j);
    void MoveItemUp(int i);
    void MoveItemDown(int i);

    // "filter{ID}" per item, in order.
    QStringList ListLines() const;
    void FillListBox(QListWidget* box) const;
    bool HasImageFilters() const;
    QString GetUsesList() const;

    // The file text, lines ended by CR LF; now gives the date line.
    QByteArray FileText(const QDateTime& now = QDateTime::currentDateTime()) const;
    // 0 written; 1 not (the file in place is untouched; Error() says why).
    int SaveToFile(const QString& fileName, const QDateTime& now = QDateTime::currentDateTime());
    // 0 read; 1 not read: the file is missing, not well-formed, names a
    // filter that is not installed, or holds a value that is no number of
    // its kind. A script that was not read has no items, so nothing of a
    // half-read file ever runs; Error() says why.
    int LoadFromFile(const QString& fileName);
    int LoadFromData(const QByteArray& data);
    const QString& Error() const { return error_; }

    // The item's parameter editor (a modal window); always false.
    bool ConfigureItem(int index);

    // Runs every item on the graphic; around filters that rewrite the image
    // file the graphic is saved to and read back from imageName. A save or
    // read that fails stops the run (the graphic keeps what was done so
    // far). 0 when every filter answered 0.
    int RunOn(TBitmap& graphic, const QString& imageName, IScriptHost& host = ProgramScriptHost());

private:
    int ReadTree(const TTXTreeList& tree, bool failed);
    void ReadItem(const TTXTreeNode& node);
    void ReadArg(const TTXTreeNode& node, FilterParamList& list);
    IScriptFilters& Filters() const;

    IScriptFilters* filters_;
    std::vector<std::unique_ptr<TScriptItem>> items_;
    QString error_;
};
