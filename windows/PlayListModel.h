// The play list's entries and everything done to them, without widgets:
// adding files, folders and internet locations, walking with loop and
// shuffle, sorting, removing and moving rows, and the file operations on
// the selected rows. TListForm shows it in a list view and shares its
// selection model, so the selection the user sees is the one walked here.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

struct TQELConfig;

// One row: caption ("File Name"), the identity "Path", and for files the
// "Type", the size and the date. Internet locations carry no details.
struct TPlayListEntry {
    QString Caption;
    QString Path;
    QString Type;
    int64_t Size = 0;
    QDateTime Date;
    bool HasDetails = false; // false for internet locations
    QString SizeText() const;
    QString DateText() const;
};

// What the list asks about files. The program answers through the codec
// host; tests give their own answers.
struct TPlayListFileFacts {
    // A readable extension, ".raw" excluded (the folder scan's filter).
    std::function<bool(const QString& name)> IsSupportedExtension;
    // The format name a name's extension stands for (the scan opens no file).
    std::function<QString(const QString& name)> FormatNameOfName;
    // Type, size and date of a file added one by one (may read the file).
    std::function<void(const QString& path, QString& type, int64_t& size, QDateTime& date)> FileRecord;
    // The codec host's answers.
    static TPlayListFileFacts CodecHost();
};

class TPlayListModel : public QAbstractTableModel {
public:
    enum Column { ColFileName = 0, ColPath, ColType, ColSize, ColDateTime, ColumnCount };
    // Sort types of ListSortType.
    enum SortType { SortByColumnType = 0, SortNumberRuns = 1, SortNatural = 2 };

    // config may be null: the list then keeps its own settings record.
    explicit TPlayListModel(TQELConfig* config = nullptr, TPlayListFileFacts facts = TPlayListFileFacts::CodecHost(),
                            QObject* parent = nullptr);
    ~TPlayListModel() override;

    // ---- QAbstractTableModel ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Column captions (the language file renames them).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QItemSelectionModel* Selection() { return &selection_; }
    TQELConfig& Config() { return *config_; }

    // Hooks for the window around the list; each may stay unset.
    std::function<void(const QString& path)> OnOpenItem; // DoOpenItem
    std::function<void()> OnEndOfList;                   // DoEndOfList
    std::function<void()> OnChanged;                     // after DoChanged set the label text
    std::function<void(const QString& text)> OnStatus;   // DoStatus
    std::function<void(const QString& caption)> OnCaption; // the window's own caption
    std::function<void(int row)> OnScrollTo;              // GoToEntry while the view is visible
    std::function<void()> OnFocusList;                    // AddFile and GotoIndex ask for the focus
    std::function<void()> ProcessMessages;                // lets Esc reach the window during a scan
    std::function<void(bool busy)> OnBusy;                // busy cursor on or off
    // Play-list files (".qls") are read by the play-list file reader.
    std::function<void(const QString& file)> OnLoadList;

    // ---- Entries ----
    int Count() const { return int(entries_.size()); }
    const TPlayListEntry& Entry(int i) const { return entries_[size_t(i)]; }
    QStringList Paths() const;
    bool IsValid(int i) const { return i >= 0 && i < Count(); }

    // ---- Reading and walking ----
    QString GetFile(int i) const;
    QString GoToEntry(int i);
    QString GetFirstFile();
    QString GetLastFile();
    QString GetNextFile();
    QString GetPrevFile();
    int GetCurrentIndex();
    QString GetCurrentFile();
    void SelectIndex(int i);
    void GotoIndex(int i);
    void SelectFile(const QString& path);
    int IndexOfFile(const QString& path) const;
    bool HasMultipleSelection() const;
    // The position of the first selected row, -1 when none.
    int FirstSelected() const;
    std::vector<int> SelectedRows() const; // ascending
    bool IsSelected(int i) const;
    void SetSelected(int i, bool selected);
    void SelectAll();
    void InvertSelection();
    // "[Play List - %d/%d]".
    QString PositionLabel();
    QString PositionText(); // "%d/%d" for the status line

    void DoOpenItem();
    void DoChanged();
    void DoStatus(const QString& text);
    void DoEndOfList();

    // ---- Adding ----
    // Names relative to the working folder become absolute as they are
    // added, so that they lead to the same files from anywhere.
    void AddFile(const QString& path);
    void InsertFile(const QString& path, int i);
    void AddFiles(const QStringList& paths);
    // The play-list file reader's road: rows made one by one (a list file
    // too becomes a row here), then appended at once, one insertion for the
    // view.
    TPlayListEntry EntryFor(const QString& path) const { return MakeEntry(AbsoluteName(path)); }
    void AppendEntries(std::vector<TPlayListEntry> entries);
    // path made absolute in the working folder; internet locations and
    // empty names as they are.
    static QString AbsoluteName(const QString& path);
    // A play-list file (".qls"), which is read as a list, never an entry.
    static bool IsListFile(const QString& path);
    void AddURL(const QString& text);
    void AddPageEntries(const QString& path, int pageCount);
    void ExpandSingleFile();
    void OpenOrAddFile(const QString& path);
    // Scans a folder (recursively while Recursive() is set) and appends its
    // readable files. firstFound, when given, is called once with the first
    // entry as soon as the scan has one, so that it can be shown before the
    // rest of a large folder is listed.
    void AddDirectory(const QString& folder, const std::function<void(const QString&)>& firstFound = {});
    void OpenDirectory(const QString& folder);
    // "Reload Directory": the folder of the current entry, else ".".
    QString ReloadFolder();
    // Files chosen in an open dialog: sets the list folder, adds them in
    // their order, rebuilds the shuffle order.
    void AddFilesFromDialog(const QStringList& files);

    int LastAdded() const { return lastAdded_; }
    const QString& ListFolder() const { return listFolder_; }
    void SetListFolder(const QString& folder) { listFolder_ = folder; }
    bool Loading() const { return loading_; }
    void StopLoading() { loading_ = false; } // Esc during a scan or a list load
    void SetLoading(bool on) { loading_ = on; }
    bool Recursive() const { return recursive_; }
    void SetRecursive(bool on) { recursive_ = on; }
    void SetNoFocus(bool on) { noFocus_ = on; }

    // ---- Removing and moving ----
    void Clear();
    void RemoveRow(int i);
    void RemoveSelected();
    // Moves the selected rows, in their order, to the target row of a drop
    // (the row under the mouse, -1 for none). dragIndex is the selected row
    // when the drag began.
    void MoveSelected(int dropRow, int dragIndex);

    // ---- Sorting ----
    void SortByText();
    void SetSortType(int type);
    void SortByColumn(int column);
    void SetSortColumn(int column);
    void ColumnClicked(int column); // flips the direction, then sorts
    void SortByNumberRuns();        // "Numbers in file name (ignore text)"
    void SortNaturally();           // "Smart Sort (by text and numbers)"
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    void SetSortAscending(bool on) { sortAscending_ = on; }
    int Compare(const TPlayListEntry& a, const TPlayListEntry& b) const; // ListViewCompare

    // ---- Shuffle ----
    void RebuildShuffleOrder();
    int NextShuffleIndex();
    void SeedRandom(uint32_t seed) { random_.seed(seed); }

    // ---- File operations on the selected rows (last first) ----
    void CopySelectedTo(const QString& folder);
    void MoveSelectedTo(const QString& folder);
    void DeleteSelectedFiles();
    // A file of row i was renamed: the row shows the new caption and path.
    void RenameEntry(int i, const QString& caption, const QString& path);

    // Internet locations: "http://", "https://" or "ftp://" in the text.
    static QString CaptionOf(const QString& path);

private:
    QString columnTitles_[ColumnCount];
    TPlayListEntry MakeEntry(const QString& path) const;
    void InsertEntries(int at, std::vector<TPlayListEntry> entries);
    void RemoveRows(const std::vector<int>& rows); // ascending
    // Puts the rows into a new order: order[new] = old.
    void Reorder(const std::vector<int>& order);
    void ScanFolder(const QString& folder, QSet<QString>& visited, const std::function<void(const QString&)>& firstFound,
                    bool& firstSent, std::vector<TPlayListEntry>& pending);
    void FlushPending(std::vector<TPlayListEntry>& pending);
    void Pump();
    // Keeps the shuffle order on the same entries after rows moved: map[old]
    // is the new position, -1 for a removed row.
    void RemapShuffle(const std::vector<int>& map);
    void SelectOnly(int i);
    void Sort();
    void Busy(bool on);

    std::unique_ptr<TQELConfig> ownConfig_;
    TQELConfig* config_;
    TPlayListFileFacts facts_;
    std::vector<TPlayListEntry> entries_;
    QItemSelectionModel selection_;
    std::deque<int> shuffleOrder_;
    std::mt19937 random_;
    QString listFolder_;
    bool noFocus_ = false;
    bool loading_ = false;
    bool recursive_ = false;
    int lastAdded_ = -1;
    int sortColumn_ = 0;
    bool sortAscending_ = true;
};
