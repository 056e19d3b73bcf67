// TThumbnailForm: the thumbnail browser. A dockable tool window with a
// folder tree on the left and, on the right, one tile per image of the
// chosen folder (or per play-list entry). All tiles are painted by one
// scrolling view; thumbnails are made on a pool of worker threads and
// arrive while the window stays usable.
#pragma once

#include "QelMainWindowUnit.h"
#include "windows/ThumbnailPanel.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QThreadPool;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TThumbnailForm;
struct TQELConfig;

// The flow layout of equal tiles: left to right, then top to bottom, with a
// gap between them and around them; at least one tile per row.
struct TTileLayout {
    int tileW = 124, tileH = 139, gap = 2, clientW = 0;
    int Columns() const;
    QRect TileRect(int index) const;
    int ContentHeight(int count) const;
    // The tile under a point of the content; -1 when none.
    int IndexAt(QPoint p, int count) const;
};

// Sorting of tiles: 0 name, 1 type, 2 size, 3 date, 4 numbers in the name,
// 5 text and numbers, 6 EXIF date.
int CompareTiles(const TThumbnailPanel& a, const TThumbnailPanel& b, int sortType, bool descending);

// The one view that paints every tile.
class TThumbView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TThumbView(TThumbnailForm* form);
    TTileLayout Layout() const;
    void UpdateScrollRange();
    void EnsureVisible(int index);
    int PaintedTiles() const { return painted_; }
    int TileAt(QPoint viewportPos) const;
    // The tiles that meet the viewport (last < first when none).
    void VisibleRange(int& first, int& last) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    TThumbnailForm* form_;
    int painted_ = 0;
};

class TThumbnailForm : public TQelMainWindowForm {
    Q_OBJECT
public:
    static constexpr int kGap = 2;
    static const QStringList& SortCaptions();   // menu items
    static const QStringList& SortShortNames(); // sort button captions
    // Renames a sort order (a language file's names); the button shows
    // the new name on the next ShowSortOrder.
    static void SetSortShortName(int index, const QString& name);

    TThumbnailForm(QWidget* owner, TQELConfig* config);
    ~TThumbnailForm() override;

    // Events towards the main form.
    std::function<void(QObject* sender, const QString& path)> OnOpenFile;
    std::function<void(QObject* sender, const QString& folder)> OnAddFolderToList;
    std::function<void(QObject* sender, const QString& folder)> OnOpenFolderInList;
    // The play list: its entries, appending to it, and marking the opened
    // entry (each may stay unset).
    std::function<QStringList()> PlayListEntries;
    std::function<void(const QString& path)> AddToPlayList;
    std::function<void(const QString& path)> OpenOrAddFile;
    std::function<QString()> SaveFolder;
    std::function<void(const QString& folder)> SetSaveFolder;
    // Dialogs, replaceable (tests): a folder (empty on cancel), a new name
    // (false on cancel), a yes/no question.
    std::function<QString(const QString& caption, const QString& start)> ChooseFolder;
    std::function<bool(QString& name)> AskNewName;

    virtual void DoAddFolderToList(const QString& folder);
    virtual void DoOpenFolderInList(const QString& folder);
    virtual void DoOpenFile();

    void LoadPlacement(const QString& section) override;
    void SavePlacement() override;
    void Dock() override;
    void Undock() override;

    // Folders and tiles.
    void ShowFolder(const QString& fileName);
    void LoadFolder(const QString& folder);
    void ShowListItems(const QStringList& rows);
    void GoToPath(const QString& path);
    void BuildTree();
    void Reload();
    void StopLoading(); // Esc
    bool IsLoading() const { return FLoading; }
    int PendingCount() const { return pending_; }
    // Bytes of the pictures the tiles hold, and what they may hold: the
    // visible tiles (twice over, for scrolling) plus the cache's memory
    // limit. Pictures beyond it go, least recently painted first.
    int64_t HeldImageBytes() const { return imageBytes_; }
    int64_t ImageMemoryBudget() const;
    QString CurrentFolder() const { return FCurrentFolder; }
    QTreeWidget* Tree() const { return TreeView; }
    TThumbView* View() const { return view_; }
    std::vector<TThumbnailPanel>& Tiles() { return FTiles; }
    int CurrentIndex() const { return FCurrent; }
    QString StatusText() const;
    static int CountImages(const QString& folder);

    // Sorting and selection.
    void SetSortType(int t);
    // The sort button's caption: the current order's name and direction.
    void ShowSortOrder();
    void SortTiles();
    void SetCurrentTile(int index);
    void SelectAll();
    void DeselectAll();
    void SelectRange(int index);
    void TilePress(int index, Qt::KeyboardModifiers mods, QPoint pos);
    void TileMove(int index, Qt::MouseButtons buttons, QPoint pos);
    void TileRelease(int index, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void TileDoubleClick(int index);
    void ShowTile(int index);
    // A tile dropped on the image window: its file opens. False when the
    // browser holds no tile of that path.
    bool ShowTileOfFile(const QString& path);

    // File operations on the selected (or current) tiles.
    void RenameCurrent();
    void DeleteSelected();
    void MoveSelectedTo();
    void CopySelectedTo();
    void AddSelectedToList();
    void OpenWithCurrent();

    // Status bar progress for the main form's long operations.
    void ShowProgress();
    void SetProgress(int position);
    void HideProgress();

    QMenu* PopupMenu = nullptr;
    QMenu* TreePopupMenu = nullptr;
    QMenu* sortMenu = nullptr;
    QToolButton* sortBtn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void FormClose() override;

private:
    friend class TThumbView;
    struct Job;
    struct Result;
    void BuildControls();
    void SetStatus(const QString& text);
    void ClearTiles();
    void StartLoading(const QStringList& paths);
    QString FormatNameOf(const QString& path);
    void Deliver(int generation, int index, const QString& path, std::shared_ptr<Result> r);
    void RunGuiQueue();
    void FinishLoading();
    void RemoveTiles(const std::vector<int>& indices);
    void AddSubfolderNodes(const QString& folder, QTreeWidgetItem* node);
    QTreeWidgetItem* AddTopNode(const QString& text, int number, const QString& path);
    QString NodeText(const QString& name, int count) const;
    void TreeViewExpanding(QTreeWidgetItem* node);
    void TreeViewChange();
    QString NodePath(QTreeWidgetItem* node) const;
    void AfterLayoutChange();
    int ThumbSize() const;

    TQELConfig* config_;
    QSplitter* splitter_ = nullptr;
    QTreeWidget* TreeView = nullptr;
    TThumbView* view_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* caption_ = nullptr;
    QProgressBar* FProgressBar = nullptr;
    QThreadPool* pool_ = nullptr;
    QTimer* guiTimer_ = nullptr;

    std::vector<TThumbnailPanel> FTiles;
    int FCurrent = -1;
    QPoint FDown;
    bool FDragging = false;
    bool FLoading = false;
    bool FTreeBusy = false;
    bool FDocking = false;
    QString FCurrentFolder;
    QString FLoadFolder;
    int generation_ = 0;
    int pending_ = 0;
    int found_ = 0;
    // While a folder loads: the format name each extension gives, and when
    // the count in the status line was last shown (at most ten times a
    // second, so that thousands of small files do not wait for it).
    QHash<QString, QString> formatOfExtension_;
    QElapsedTimer statusShown_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::deque<QString> guiQueue_;  // paths the codec host must read
    QHash<QString, int> byPath_;    // tile index of each path
    bool compactPending_ = false;
    int64_t imageBytes_ = 0;
    uint64_t paintClock_ = 0;
    void SetTileImage(TThumbnailPanel& tile, const QImage& image);
    void TrimImages();
    void ReloadTile(int index);
    void RecountImageBytes();
    void RebuildIndex();
    void Compact();
};
