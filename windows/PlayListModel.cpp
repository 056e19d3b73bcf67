/*
 * Holds the play list as a vector of entries and shows it to Qt views as a flat five-column table.
 * The row selection in selection_ decides the current entry: navigation moves it, then reports
 * through callbacks such as OnCaption, OnScrollTo and OnFocusList. Entries come from single paths,
 * URLs, paged documents and folder scans, while list files go to OnLoadList instead. Scans insert
 * rows in batches and process events between them. shuffleOrder_ holds row positions still to be
 * played and follows every insertion, removal and reordering, so it always names rows by their
 * current index.
 */
#include "PlayListModel.h"

#include "FileUtils.h"
#include "HostServices.h"
#include "TavixSysUtils.h"
#include "HttpGetURL.h"
#include "QELConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <numeric>

namespace {

// Built-in header captions, shown for a column whose entry in columnTitles_ is still null.
const char* const kColumnTitles[TPlayListModel::ColumnCount] = {"File Name", "Path", "Type", "Size", "Date/Time"};

// A scan hands its rows to the view in batches and lets the window breathe
// between them, so that a folder of many thousand files keeps it responsive.
constexpr size_t kScanBatch = 256;
// A batch goes to the view when it holds kScanBatch rows or when this many milliseconds have
// passed since the last pump, whichever comes first.
constexpr int64_t kScanPumpMs = 40;

QString FolderOf(const QString& path)
{
    // Qt gives "." for a bare name, e.g. "a.jpg", and "/pics" for "/pics/a.jpg".
    return QFileInfo(path).path();
}

// folder + "/" + name, also for the root folder.
QString JoinPath(const QString& folder, const QString& name)
{
    // Example: "/" and "a.jpg" give "/a.jpg"; "/pics" and "a.jpg" give "/pics/a.jpg".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A copy or move of a file onto itself would at best do nothing and at
// worst lose the file (an overwrite that removes the target first).
bool SameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    // Qt gives an empty canonical path for a file that does not exist, as a copy target usually
    // does not; then the absolute paths are compared instead.
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

QString WithoutTrailingSeparator(QString folder)
{
    // Stops at one character so the root "/" stays "/"; "/pics//" becomes "/pics".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

QString TPlayListEntry::SizeText() const
{
    // Entries without details, such as internet locations, show no size; a negative size is shown
    // as 0.
    return HasDetails ? FormatFileSize(uint64_t(std::max<int64_t>(Size, 0))) : QString();
}

QString TPlayListEntry::DateText() const
{
    return HasDetails && Date.isValid() ? QLocale().toString(Date, QLocale::ShortFormat) : QString();
}

TPlayListModel::TPlayListModel(TQELConfig* config, TPlayListFileFacts facts, QObject* parent)
    : QAbstractTableModel(parent), config_(config), facts_(std::move(facts)), selection_(this)
{
    // With no config given, the model owns one, so config_ is never null afterwards.
    if (!config_) {
        ownConfig_ = std::make_unique<TQELConfig>();
        config_ = ownConfig_.get();
    }
    random_.seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    // The single position an empty list's order holds, as RebuildShuffleOrder makes it for zero
    // rows.
    shuffleOrder_ = {0};
}

TPlayListModel::~TPlayListModel() = default;

// ---- QAbstractTableModel ----

int TPlayListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : Count();
}

int TPlayListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TPlayListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !IsValid(index.row()))
        return {};
    const TPlayListEntry& e = Entry(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColFileName: return e.Caption;
        case ColPath: return e.Path;
        case ColType: return e.Type;
        case ColSize: return e.SizeText();
        case ColDateTime: return e.DateText();
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole)
        return e.Path;
    // Sizes are right-aligned so their digits line up.
    if (role == Qt::TextAlignmentRole && index.column() == ColSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TPlayListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return columnTitles_[section].isNull() ? QString::fromLatin1(kColumnTitles[section]) : columnTitles_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TPlayListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0 ||
        section >= ColumnCount)
        return false;
    columnTitles_[section] = value.toString();
    // An empty caption set by the caller must stay distinct from null, which headerData reads as
    // "use the built-in title".
    if (columnTitles_[section].isNull())
        columnTitles_[section] = QStringLiteral(""); // an empty caption, not the built-in one
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

Qt::ItemFlags TPlayListModel::flags(const QModelIndex& index) const
{
    // The area below the last row only accepts drops, so rows can be dropped at the end of the
    // list.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// ---- Reading and walking ----

QStringList TPlayListModel::Paths() const
{
    QStringList list;
    list.reserve(Count());
    for (const TPlayListEntry& e : entries_)
        list << e.Path;
    return list;
}

QString TPlayListModel::GetFile(int i) const
{
    return IsValid(i) ? Entry(i).Path : QString();
}

QString TPlayListModel::CaptionOf(const QString& path)
{
    if (IsInternetLocation(path))
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return QFileInfo(path).fileName();
}

void TPlayListModel::SelectOnly(int i)
{
    // Callers must pass a valid row: Entry(i) is read without a check. The previous selection is
    // replaced.
    selection_.select(index(i, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (OnCaption)
        OnCaption(CaptionOf(Entry(i).Path));
    DoChanged();
}

QString TPlayListModel::GoToEntry(int i)
{
    if (!IsValid(i))
        return {};
    SelectOnly(i);
    // Moves the view's current index to the row without touching the selection made just above.
    selection_.setCurrentIndex(index(i, 0), QItemSelectionModel::NoUpdate);
    if (OnScrollTo)
        OnScrollTo(i);
    return Entry(i).Path;
}

QString TPlayListModel::GetFirstFile()
{
    return Count() ? GoToEntry(0) : QString();
}

QString TPlayListModel::GetLastFile()
{
    return Count() ? GoToEntry(Count() - 1) : QString();
}

QString TPlayListModel::GetNextFile()
{
    if (Count() == 0)
        return {};
    const int selected = FirstSelected();
    // With nothing selected the first row comes next; otherwise the row after the first selected
    // one.
    int i = selected >= 0 ? selected + 1 : 0;
    if (config_->ListShuffle) {
        // In shuffle mode the next position comes from the shuffle order instead; -1 means the
        // order is used up and there is no looping.
        i = NextShuffleIndex();
        if (i == -1) {
            DoEndOfList();
            return {};
        }
    }
    // Example: 3 rows, row 2 selected, no looping: i is 3, OnEndOfList fires, row 2 is selected
    // again by GetLastFile and an empty path is returned.
    if (!config_->ListLoop && i >= Count())
        DoEndOfList();
    if (i >= Count() && config_->ListLoop)
        i = 0;
    if (i >= Count()) {
        GetLastFile();
        return {};
    }
    return GoToEntry(i);
}

QString TPlayListModel::GetPrevFile()
{
    if (Count() == 0)
        return {};
    const int selected = FirstSelected();
    // With nothing selected this goes to the first row instead of wrapping.
    int i = selected >= 0 ? selected - 1 : 0;
    if (config_->ListShuffle) {
        // The shuffle order only runs forward.
        i = NextShuffleIndex();
        if (i == -1) {
            DoEndOfList();
            return {};
        }
        // A position past the end wraps to 0 when looping; otherwise -1 leads to the first row
        // being selected and an empty result.
        if (i >= Count())
            i = config_->ListLoop ? 0 : -1;
    }
    if (i < 0 && config_->ListLoop)
        i = Count() - 1;
    if (i < 0) {
        GetFirstFile();
        return {};
    }
    return GoToEntry(i);
}

int TPlayListModel::GetCurrentIndex()
{
    if (Count() == 0)
        return -1;
    // Reading the current index also selects row 0 when nothing is selected, so later calls see a
    // current entry.
    if (FirstSelected() < 0)
        SelectOnly(0);
    return FirstSelected();
}

QString TPlayListModel::GetCurrentFile()
{
    const int i = GetCurrentIndex();
    return i >= 0 ? Entry(i).Path : QString();
}

void TPlayListModel::SelectIndex(int i)
{
    if (IsValid(i))
        SelectOnly(i);
}

void TPlayListModel::GotoIndex(int i)
{
    GoToEntry(i);
    if (!noFocus_ && OnFocusList)
        OnFocusList();
}

void TPlayListModel::SelectFile(const QString& path)
{
    // Among duplicate paths the one in the highest row is chosen, as IndexOfFile searches from the
    // end.
    const int i = IndexOfFile(path);
    if (i >= 0)
        GoToEntry(i);
}

int TPlayListModel::IndexOfFile(const QString& path) const
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (entries_[size_t(i)].Path == path)
            return i;
    }
    return -1;
}

int TPlayListModel::FirstSelected() const
{
    int first = -1;
    // Selection ranges are not ordered, so the smallest top of all of them is the first selected
    // row; -1 when none.
    for (const QItemSelectionRange& r : selection_.selection()) {
        if (r.isValid() && (first < 0 || r.top() < first))
            first = r.top();
    }
    return first;
}

std::vector<int> TPlayListModel::SelectedRows() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange& r : selection_.selection()) {
        if (!r.isValid())
            continue;
        for (int i = r.top(); i <= r.bottom(); ++i)
            rows.push_back(i);
    }
    // Ranges may overlap, so sorting and removing duplicates give each row once, in ascending
    // order; the file operations rely on that order to walk from the bottom.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool TPlayListModel::HasMultipleSelection() const
{
    return SelectedRows().size() >= 2;
}

bool TPlayListModel::IsSelected(int i) const
{
    return IsValid(i) && selection_.isRowSelected(i, QModelIndex());
}

void TPlayListModel::SetSelected(int i, bool selected)
{
    if (IsValid(i))
        selection_.select(index(i, 0), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                           QItemSelectionModel::Rows);
}

void TPlayListModel::SelectAll()
{
    if (Count() == 0)
        return;
    selection_.select(QItemSelection(index(0, 0), index(Count() - 1, ColumnCount - 1)),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TPlayListModel::InvertSelection()
{
    // With nothing selected there is nothing to invert and every row stays unselected.
    if (FirstSelected() < 0 || Count() == 0)
        return;
    selection_.select(QItemSelection(index(0, 0), index(Count() - 1, ColumnCount - 1)),
                      QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

QString TPlayListModel::PositionLabel()
{
    const int n = Count();
    // Example: 5 rows with row 2 selected give "[Play List - 3/5]"; an empty list gives "0/0".
    // This may select row 0 through GetCurrentIndex.
    const int i = n ? GetCurrentIndex() + 1 : 0;
    return QStringLiteral("[Play List - %1/%2]").arg(i).arg(n);
}

QString TPlayListModel::PositionText()
{
    // On an empty list GetCurrentIndex returns -1, which gives "0/5"-style "0/0".
    return QStringLiteral("%1/%2").arg(GetCurrentIndex() + 1).arg(Count());
}

void TPlayListModel::DoOpenItem()
{
    const int i = FirstSelected();
    if (i >= 0 && OnOpenItem)
        OnOpenItem(Entry(i).Path);
}

void TPlayListModel::DoChanged()
{
    if (OnChanged)
        OnChanged();
}

void TPlayListModel::DoStatus(const QString& text)
{
    if (OnStatus)
        OnStatus(text);
}

void TPlayListModel::DoEndOfList()
{
    if (OnEndOfList)
        OnEndOfList();
}

// ---- Adding ----

TPlayListEntry TPlayListModel::MakeEntry(const QString& path) const
{
    TPlayListEntry e;
    e.Path = path;
    e.Caption = CaptionOf(path);
    // Internet locations keep only path and caption; HasDetails stays false, so they show no size
    // or date and sort as size 0 and time 0.
    if (IsInternetLocation(path))
        return e;
    e.HasDetails = true;
    // Without a FileRecord function, a local entry has details but keeps empty type, zero size and
    // an invalid date.
    if (facts_.FileRecord)
        facts_.FileRecord(path, e.Type, e.Size, e.Date);
    return e;
}

void TPlayListModel::InsertEntries(int at, std::vector<TPlayListEntry> entries)
{
    if (entries.empty())
        return;
    // A position outside the list is clamped, so a negative value inserts at the top and one past
    // the end appends.
    at = std::clamp(at, 0, Count());
    const int n = int(entries.size());
    const int oldCount = Count();
    beginInsertRows(QModelIndex(), at, at + n - 1);
    entries_.insert(entries_.begin() + at, std::make_move_iterator(entries.begin()),
                    std::make_move_iterator(entries.end()));
    endInsertRows();
    // Entries behind the insertion moved; the shuffle order follows them.
    // (The single position an empty list's order holds stays as it is.)
    for (int& p : shuffleOrder_) {
        // Example: 4 old rows, order {3,0,2,1}, 2 rows inserted at 1: the order becomes {5,0,4,3}.
        // The new rows themselves join the order only when it is rebuilt.
        if (p >= at && p < oldCount)
            p += n;
    }
}

QString TPlayListModel::AbsoluteName(const QString& path)
{
    // Empty, "/"-rooted, internet and absolute names stay as they are; anything else is resolved
    // against the process's current folder and cleaned, e.g. "x/../a.jpg" in "/home" becomes
    // "/home/a.jpg".
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || IsInternetLocation(path) || QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool TPlayListModel::IsListFile(const QString& path)
{
    // An internet location ending in ".qls" is never treated as a list file; both tests ignore
    // case.
    return path.endsWith(QLatin1String(".qls"), Qt::CaseInsensitive) && !IsInternetLocation(path) &&
           QFileInfo(path).suffix().toLower() == QLatin1String("qls");
}

void TPlayListModel::AddFile(const QString& name)
{
    const QString path = AbsoluteName(name);
    if (IsListFile(path)) {
        // A list file is never an entry; its entries take its place.
        QString file = path;
        // A name without '/' is given "./" before it reaches OnLoadList.
        if (!file.contains(QLatin1Char('/')))
            file = QStringLiteral("./") + file;
        if (OnLoadList)
            OnLoadList(file);
        return;
    }
    std::vector<TPlayListEntry> one;
    one.push_back(MakeEntry(path));
    InsertEntries(Count(), std::move(one));
    // OpenOrAddFile reads lastAdded_ to jump to the row just added; the list-file branch above
    // does not set it.
    lastAdded_ = Count() - 1;
    if (!noFocus_ && OnFocusList)
        OnFocusList();
}

void TPlayListModel::InsertFile(const QString& path, int i)
{
    std::vector<TPlayListEntry> one;
    // Unlike AddFile, a ".qls" name here becomes an ordinary entry, and neither lastAdded_ nor
    // focus is touched.
    one.push_back(MakeEntry(AbsoluteName(path)));
    InsertEntries(i, std::move(one));
}

void TPlayListModel::AppendEntries(std::vector<TPlayListEntry> entries)
{
    if (entries.empty())
        return;
    InsertEntries(Count(), std::move(entries));
    lastAdded_ = Count() - 1;
    if (!noFocus_ && OnFocusList)
        OnFocusList();
}

void TPlayListModel::AddFiles(const QStringList& paths)
{
    for (const QString& p : paths)
        AddFile(p);
}

void TPlayListModel::AddURL(const QString& text)
{
    AddFile(CompletedURL(text));
    // Rebuilt so the new URL also takes part in shuffle play.
    RebuildShuffleOrder();
}

void TPlayListModel::AddPageEntries(const QString& path, int pageCount)
{
    if (pageCount <= 0)
        return;
    // On an empty list the pages are inserted at row 0 and row 0 is selected; otherwise the row
    // holding path is replaced in place, and nothing happens when path is not in the list.
    int p = 0;
    int c = 0;
    if (Count() > 0) {
        p = IndexOfFile(path);
        if (p == -1)
            return;
        c = GetCurrentIndex();
        RemoveRow(p);
    }
    std::vector<TPlayListEntry> pages;
    pages.reserve(size_t(pageCount));
    for (int k = 1; k <= pageCount; ++k)
        pages.push_back(MakeEntry(path + QStringLiteral("?%1").arg(k, 4, 10, QLatin1Char('0'))));
    InsertEntries(p, std::move(pages));
    SelectIndex(c);
    if (OnFocusList)
        OnFocusList();
}

// A list of exactly one file becomes every supported file of that file's folder, and the file is
// selected again. If the scan does not list it, SelectFile finds nothing and the selection is left
// unset.
void TPlayListModel::ExpandSingleFile()
{
    if (Count() != 1)
        return;
    const QString path = Entry(0).Path;
    Clear();
    AddDirectory(FolderOf(path));
    if (config_->SortOnOpen)
        SortByText();
    SelectFile(path);
    if (OnFocusList)
        OnFocusList();
}

void TPlayListModel::OpenOrAddFile(const QString& name)
{
    const QString path = AbsoluteName(name);
    // Keeps AddFile and GotoIndex from calling OnFocusList while this runs; restored at the end.
    noFocus_ = true;
    int found = -1;
    for (int i = 0; i < Count(); ++i) {
        if (entries_[size_t(i)].Path == path) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        GotoIndex(found);
    } else {
        AddFile(path);
        GotoIndex(lastAdded_);
    }
    noFocus_ = false;
}

void TPlayListModel::Busy(bool on)
{
    if (OnBusy)
        OnBusy(on);
}

void TPlayListModel::Pump()
{
    // A ProcessMessages hook, when set, takes the place of Qt's event processing. The scan loops
    // check loading_ after each entry, so anything run here that clears it stops the scan.
    if (ProcessMessages)
        ProcessMessages();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void TPlayListModel::FlushPending(std::vector<TPlayListEntry>& pending)
{
    InsertEntries(Count(), std::move(pending));
    // Cleared after the move so the same vector can be reused for the next batch; an empty batch
    // inserts nothing.
    pending.clear();
}

void TPlayListModel::AddDirectory(const QString& folder, const std::function<void(const QString&)>& firstFound)
{
    if (folder.isEmpty())
        return;
    // A file path is replaced by its folder, e.g. "/pics/a.jpg" gives "/pics"; "/pics/" gives
    // "/pics".
    listFolder_ = WithoutTrailingSeparator(AbsoluteName(folder));
    if (!QFileInfo(listFolder_).isDir())
        listFolder_ = WithoutTrailingSeparator(FolderOf(listFolder_));
    if (OnCaption)
        OnCaption(QStringLiteral("Press \"Esc\" to stop loading."));
    Busy(true);
    loading_ = true;
    Pump();
    // Shared by every nested ScanFolder call, so each folder is listed once per AddDirectory.
    QSet<QString> visited;
    std::vector<TPlayListEntry> pending;
    bool firstSent = false;
    ScanFolder(listFolder_, visited, firstFound, firstSent, pending);
    FlushPending(pending);
    loading_ = false;
    Busy(false);
    if (OnCaption)
        OnCaption(QString());
    // Any previous shuffle order is discarded; the new one holds every row once in random order.
    RebuildShuffleOrder();
}

void TPlayListModel::ScanFolder(const QString& folder, QSet<QString>& visited,
                                const std::function<void(const QString&)>& firstFound, bool& firstSent,
                                std::vector<TPlayListEntry>& pending)
{
    // A folder reached twice (a link to a parent folder) is listed once, so
    // a recursive scan always ends.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // A folder that does not exist has no canonical path and is not recorded; listing it yields
    // nothing.
    if (!canonical.isEmpty()) {
        if (visited.contains(canonical))
            return;
        visited.insert(canonical);
    }
    QElapsedTimer clock;
    clock.start();
    int64_t lastPump = 0;
    // Listed by name, as users know folders from every file manager; the
    // directory's own order on Linux file systems is arbitrary.
    const QDir::Filters kinds = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QFileInfoList entries = QDir(folder).entryInfoList(kinds, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : entries) {
        if (!loading_)
            break;
        const QString name = fi.fileName();
        // Without an IsSupportedExtension function no file is ever added.
        if (!facts_.IsSupportedExtension || !facts_.IsSupportedExtension(name))
            continue;
        TPlayListEntry e;
        e.Caption = name;
        e.Path = JoinPath(folder, name);
        e.Type = facts_.FormatNameOfName ? facts_.FormatNameOfName(name) : QString();
        e.Size = fi.size();
        e.Date = fi.lastModified();
        e.HasDetails = true;
        pending.push_back(std::move(e));
        // The first matching file of the whole scan, nested folders included, reaches the view at
        // once and is passed to firstFound, so a caller can show it before the scan ends.
        if (!firstSent && firstFound) {
            firstSent = true;
            const QString first = pending.back().Path;
            FlushPending(pending);
            firstFound(first);
        }
        // Example: 1000 files read quickly are flushed at 256, 512 and 768; the last 232 are
        // flushed by the caller after the scan.
        if (pending.size() >= kScanBatch || clock.elapsed() - lastPump >= kScanPumpMs) {
            FlushPending(pending);
            Pump();
            lastPump = clock.elapsed();
        }
    }
    // Subfolders come after the files of their folder, depth first and by name.
    if (recursive_) {
        const QStringList dirs =
            QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name | QDir::IgnoreCase);
        for (const QString& name : dirs) {
            if (!loading_)
                break;
            ScanFolder(JoinPath(folder, name), visited, firstFound, firstSent, pending);
            FlushPending(pending);
            DoStatus(QStringLiteral("Add : [") + name + QLatin1Char(']'));
            Pump();
        }
    }
    // Reported at the end of every folder, nested ones included.
    DoStatus(QStringLiteral("Done !"));
}

void TPlayListModel::OpenDirectory(const QString& folder)
{
    listFolder_ = folder;
    Clear();
    AddDirectory(folder);
    // A recursive list keeps the scan's folder-by-folder order.
    if (config_->SortOnOpen && !recursive_)
        SortByText();
    GetFirstFile();
}

QString TPlayListModel::ReloadFolder()
{
    // An empty list reports "."; otherwise the folder of the current entry, which may select row 0
    // through GetCurrentFile.
    QString folder = QStringLiteral(".");
    if (Count() > 0) {
        const QString current = GetCurrentFile();
        folder = FolderOf(current.isEmpty() ? Entry(0).Path : current);
    }
    return folder;
}

void TPlayListModel::AddFilesFromDialog(const QStringList& files)
{
    Busy(true);
    if (!files.isEmpty())
        listFolder_ = FolderOf(files.first());
    AddFiles(files);
    Busy(false);
    RebuildShuffleOrder();
}

// ---- Removing and moving ----

void TPlayListModel::Clear()
{
    if (Count() == 0)
        return;
    // Every row maps to -1, so RemapShuffle leaves an empty order, not the {0} of
    // RebuildShuffleOrder.
    std::vector<int> map(entries_.size(), -1);
    beginResetModel();
    entries_.clear();
    endResetModel();
    RemapShuffle(map);
}

void TPlayListModel::RemoveRows(const std::vector<int>& rows)
{
    if (rows.empty())
        return;
    // map takes old rows to new ones: removing rows 1 and 3 of 5 gives {0,-1,1,-1,2}; invalid rows
    // in the argument are ignored.
    std::vector<int> map(entries_.size());
    std::vector<bool> gone(entries_.size(), false);
    for (int r : rows)
        if (IsValid(r))
            gone[size_t(r)] = true;
    int next = 0;
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = gone[i] ? -1 : next++;
    // From the last run of rows to the first, one removal per run.
    int i = Count() - 1;
    // Example: removing rows 1, 2 and 4 of 6 erases row 4 first, then rows 1 to 2, so earlier runs
    // keep their indexes while later ones go.
    while (i >= 0) {
        if (!gone[size_t(i)]) {
            --i;
            continue;
        }
        int top = i;
        while (top > 0 && gone[size_t(top - 1)])
            --top;
        beginRemoveRows(QModelIndex(), top, i);
        entries_.erase(entries_.begin() + top, entries_.begin() + i + 1);
        endRemoveRows();
        i = top - 1;
    }
    RemapShuffle(map);
}

void TPlayListModel::RemoveRow(int i)
{
    if (IsValid(i))
        RemoveRows({i});
}

void TPlayListModel::RemoveSelected()
{
    RemoveRows(SelectedRows());
}

void TPlayListModel::Reorder(const std::vector<int>& order)
{
    // order[n] is the old row placed at position n, and must name each row once; map is its
    // inverse, old row to new row.
    std::vector<int> map(order.size());
    for (size_t n = 0; n < order.size(); ++n)
        map[size_t(order[n])] = int(n);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TPlayListEntry> sorted;
    sorted.reserve(entries_.size());
    for (int old : order)
        sorted.push_back(std::move(entries_[size_t(old)]));
    entries_ = std::move(sorted);
    // Persistent indexes, the selection included, are moved with their entries so the same entries
    // stay selected.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& idx : from)
        to << index(map[size_t(idx.row())], idx.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    RemapShuffle(map);
}

void TPlayListModel::MoveSelected(int dropRow, int dragIndex)
{
    const std::vector<int> moved = SelectedRows();
    if (moved.empty())
        return;
    // Without a valid drop row the block goes to the end. Dragging downward lands after the drop
    // row, dragging upward before it.
    int target = Count();
    if (IsValid(dropRow))
        target = dropRow + (dragIndex < dropRow ? 1 : 0);
    // The moved rows travel as one block in their own order; the target
    // counts among the rows that stay.
    std::vector<bool> isMoved(entries_.size(), false);
    for (int r : moved)
        isMoved[size_t(r)] = true;
    std::vector<int> staying;
    int before = 0;
    for (int i = 0; i < Count(); ++i) {
        if (isMoved[size_t(i)]) {
            if (i < target)
                ++before;
        } else {
            staying.push_back(i);
        }
    }
    // Example: rows 0 to 5, rows 1 and 2 dragged from row 1 onto row 4: target 5, before 2,
    // staying {0,3,4,5}, at 3, order {0,3,4,1,2,5}.
    const int at = std::clamp(target - before, 0, int(staying.size()));
    std::vector<int> order(staying.begin(), staying.begin() + at);
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), staying.begin() + at, staying.end());
    Reorder(order);
    selection_.clearSelection();
}

// ---- Sorting ----

int TPlayListModel::Compare(const TPlayListEntry& a, const TPlayListEntry& b) const
{
    int r = 0;
    // Number-run and natural sorting always compare captions; only the column type looks at
    // sortColumn_.
    switch (config_->ListSortType) {
    case SortNumberRuns: r = CompareNumberRuns(a.Caption, b.Caption); break;
    case SortNatural: r = NaturalCompareText(a.Caption, b.Caption); break;
    default:
        switch (sortColumn_) {
        case ColPath: r = QString::compare(a.Path, b.Path, Qt::CaseInsensitive); break;
        case ColType: r = QString::compare(a.Type, b.Type, Qt::CaseInsensitive); break;
        case ColSize: {
            const int64_t sa = a.HasDetails ? a.Size : 0;
            const int64_t sb = b.HasDetails ? b.Size : 0;
            r = sa < sb ? -1 : (sa > sb ? 1 : 0);
            break;
        }
        case ColDateTime: {
            const int64_t ta = a.HasDetails && a.Date.isValid() ? a.Date.toMSecsSinceEpoch() : 0;
            const int64_t tb = b.HasDetails && b.Date.isValid() ? b.Date.toMSecsSinceEpoch() : 0;
            r = ta < tb ? -1 : (ta > tb ? 1 : 0);
            break;
        }
        default: r = QString::compare(a.Caption, b.Caption, Qt::CaseInsensitive); break;
        }
    }
    // Reduced to -1, 0 or 1 so negating it for descending order simply reverses the result.
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return sortAscending_ ? r : -r;
}

void TPlayListModel::Sort()
{
    if (Count() < 2)
        return;
    std::vector<int> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting row numbers instead of entries lets Reorder move everything in one layout change;
    // the stable sort keeps equal entries in their old order.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return Compare(entries_[size_t(a)], entries_[size_t(b)]) < 0; });
    Reorder(order);
}

void TPlayListModel::SortByText()
{
    Sort();
}

void TPlayListModel::SetSortColumn(int column)
{
    // A column out of range falls back to the file name column.
    sortColumn_ = column >= 0 && column < ColumnCount ? column : 0;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void TPlayListModel::SortByColumn(int column)
{
    SetSortColumn(column);
    config_->ListSortType = SortByColumnType;
    SortByText();
}

void TPlayListModel::ColumnClicked(int column)
{
    // The direction flips on every click, also when a different column is clicked.
    sortAscending_ = !sortAscending_;
    SortByColumn(column);
}

void TPlayListModel::SortByNumberRuns()
{
    config_->ListSortType = SortNumberRuns;
    SetSortColumn(0);
    SortByText();
}

void TPlayListModel::SortNaturally()
{
    config_->ListSortType = SortNatural;
    SetSortColumn(0);
    SortByText();
}

void TPlayListModel::SetSortType(int type)
{
    if (type == SortNumberRuns)
        SortByNumberRuns();
    else if (type == SortNatural)
        SortNaturally();
    else
        SortByColumn(0);
}

// ---- Shuffle ----

void TPlayListModel::RebuildShuffleOrder()
{
    shuffleOrder_.clear();
    if (Count() == 0) {
        // An empty list still holds one position, 0, which InsertEntries leaves unchanged.
        shuffleOrder_.push_back(0);
        return;
    }
    std::vector<int> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random_);
    shuffleOrder_.assign(order.begin(), order.end());
}

int TPlayListModel::NextShuffleIndex()
{
    // With looping, a used-up order is refilled with a fresh random round, so each row plays once
    // per round; without looping -1 marks the end.
    if (config_->ListLoop && shuffleOrder_.empty())
        RebuildShuffleOrder();
    if (shuffleOrder_.empty())
        return -1;
    const int i = shuffleOrder_.front();
    shuffleOrder_.pop_front();
    return i;
}

void TPlayListModel::RemapShuffle(const std::vector<int>& map)
{
    std::deque<int> kept;
    for (int p : shuffleOrder_) {
        // Positions of removed rows and positions outside the old list are dropped; the others
        // take the row's new index.
        if (p >= 0 && p < int(map.size()) && map[size_t(p)] >= 0)
            kept.push_back(map[size_t(p)]);
    }
    shuffleOrder_ = std::move(kept);
}

// ---- File operations ----

void TPlayListModel::CopySelectedTo(const QString& folder)
{
    const std::vector<int> rows = SelectedRows();
    // Rows are walked from the highest so that a removal, as in the move and delete below, never
    // shifts a row still to be visited.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const QString path = Entry(*it).Path;
        if (IsInternetLocation(path))
            continue;
        const QString target = JoinPath(folder, QFileInfo(path).fileName());
        // Copying a file onto itself is skipped; the target is the folder plus the file's own
        // name.
        if (!SameFile(path, target))
            HostServices().CopyFileLogged(path, target);
    }
}

void TPlayListModel::MoveSelectedTo(const QString& folder)
{
    const std::vector<int> rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const QString path = Entry(*it).Path;
        if (IsInternetLocation(path))
            continue;
        const QString target = JoinPath(folder, QFileInfo(path).fileName());
        if (SameFile(path, target))
            continue;
        // The row goes only when the move succeeded and SameFolder reports different folders.
        if (HostServices().MoveFileLogged(path, target) && !SameFolder(path, target))
            RemoveRow(*it);
    }
}

void TPlayListModel::RenameEntry(int i, const QString& caption, const QString& path)
{
    if (!IsValid(i))
        return;
    // Only caption and path change; type, size and date are kept as they were.
    entries_[size_t(i)].Caption = caption;
    entries_[size_t(i)].Path = path;
    emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
}

void TPlayListModel::DeleteSelectedFiles()
{
    const std::vector<int> rows = SelectedRows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const QString path = Entry(*it).Path;
        if (IsInternetLocation(path))
            continue;
        // A row is removed only when its file was deleted.
        if (HostServices().DeleteFileLogged(path))
            RemoveRow(*it);
    }
}
