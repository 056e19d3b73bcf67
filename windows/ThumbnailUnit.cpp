/*
 * Runs the thumbnail browser: a folder tree that lists subfolders on demand, beside a scroll area
 * that paints one record per file from a shared vector of tiles. Choosing a folder or the
 * play-list node builds placeholder tiles, sorts them and hands each path to a thread pool.
 * Workers make the thumbnail, through the disk cache when it is on, and post it back; files they
 * cannot read are queued for the codec host and handled one per event-loop turn on the GUI thread.
 * Results find their tile by path through an index that is rebuilt after every reorder or removal.
 * A generation counter and a shared stop flag make results from an older or stopped load be
 * ignored. Pictures of tiles far from view are dropped under a memory budget and reloaded when
 * painted again.
 */
#include "ThumbnailUnit.h"

#include "formats/TavixFormatManager.h"
#include "platform/HostServices.h"
#include "platform/Registry.h"
#include "FileUtils.h"
#include "ShellUtils.h"
#include "TavixSysUtils.h"
#include "QELConfig.h"
#include "windows/ThumbCache.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCollator>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The folder tree's width when none was kept: a name of some 30
// characters, four levels down.
int DefaultTreeWidth(const QTreeView* tree)
{
    // Example: an average character width of 7 and an indentation of 20 give 7 * 30 + 20 * 5 = 310
    // pixels.
    return tree->fontMetrics().averageCharWidth() * 30 + tree->indentation() * 5;
}

} // namespace

namespace {

// Item data roles on tree nodes: the folder path, empty for nodes with no folder, and the
// top-level node number that BuildTree assigns (0 file list, 1 computer, 2 to 4 shell folders).
constexpr int kPathRole = Qt::UserRole;
constexpr int kNumberRole = Qt::UserRole + 1;
// Pixels moved per scroll-bar step, per wheel notch and per Page Up or Page Down press in the tile
// view.
constexpr int kScrollStep = 30;
const char* const kTileMime = kThumbTileMime;

// Converts for the registry calls, which take std::string keys and values.
std::string Std(const QString& s)
{
    return s.toStdString();
}

QFont TileFont()
{
    // Every tile label is painted in this 11-pixel font; paintEvent makes it once per paint, not
    // once per tile.
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

bool ValidNewName(const QString& name)
{
    // Accepts a bare file name only: empty, "." and "..", any slash and any NUL character are
    // refused, so a rename cannot leave the tile's folder or name the folder itself.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// ---------------------------------------------------------------------------
// Layout and sorting

int TTileLayout::Columns() const
{
    // The first tile needs gap + tileW and each further one tileW + gap; no gap is kept after the
    // last. Example: clientW 400, gap 8, tileW 124 give room 268, 268 / 132 = 2, so 3 columns
    // ending at 396. A viewport narrower than one tile still gets 1 column.
    const int room = clientW - gap - tileW;
    return room < 0 ? 1 : room / (tileW + gap) + 1;
}

QRect TTileLayout::TileRect(int index) const
{
    // Tiles flow left to right, then down. With 3 columns, gap 8 and a 124 x 139 tile, index 4 is
    // column 1, row 1: left 8 + 132 = 140, top 8 + 147 = 155.
    const int c = Columns();
    return {gap + (index % c) * (tileW + gap), gap + (index / c) * (tileH + gap), tileW, tileH};
}

int TTileLayout::ContentHeight(int count) const
{
    // No tiles means no content height; otherwise a partly filled last row counts as a whole row.
    if (count <= 0)
        return 0;
    // Example: 7 tiles in 3 columns make 3 rows, so with gap 8 and tile height 139 the content is
    // 8 + 3 * 147 = 449 pixels tall.
    const int rows = (count + Columns() - 1) / Columns();
    return gap + rows * (tileH + gap);
}

int TTileLayout::IndexAt(QPoint p, int count) const
{
    // Points in the leading gap, right of the last column or past the last tile hit nothing. A
    // point in the gap between two tiles still maps to a column and row but fails the TileRect
    // test, so it also gives -1.
    if (p.x() < gap || p.y() < gap)
        return -1;
    const int col = (p.x() - gap) / (tileW + gap);
    const int row = (p.y() - gap) / (tileH + gap);
    if (col >= Columns())
        return -1;
    const int i = row * Columns() + col;
    if (i >= count || !TileRect(i).contains(p))
        return -1;
    return i;
}

int CompareTiles(const TThumbnailPanel& a, const TThumbnailPanel& b, int sortType, bool descending)
{
    const TImageFileInfo& x = a.FInfo;
    const TImageFileInfo& y = b.FInfo;
    // Every sort type starts from the case-insensitive file name, which stays the result for types
    // with no case of their own.
    int c = QString::compare(x.FileName, y.FileName, Qt::CaseInsensitive);
    switch (sortType) {
    case 1:
        // Sort type 1 orders by format name, which is only set once a tile's thumbnail has been
        // delivered.
        c = QString::compare(a.FFormatName, b.FFormatName, Qt::CaseInsensitive);
        break;
    case 2:
        // Example: sizes 10 and 20 give -1; descending order later turns it into 1.
        c = x.FileSize < y.FileSize ? -1 : x.FileSize > y.FileSize ? 1 : 0;
        break;
    case 3: {
        const qint64 d = x.FileDate.toMSecsSinceEpoch() - y.FileDate.toMSecsSinceEpoch();
        c = d < 0 ? -1 : d > 0 ? 1 : 0;
        break;
    }
    case 6:
        // Exif dates compare only when both tiles have one; otherwise the name result from above
        // stands.
        if (x.ExifDate.isValid() && y.ExifDate.isValid()) {
            const qint64 d = x.ExifDate.toMSecsSinceEpoch() - y.ExifDate.toMSecsSinceEpoch();
            c = d < 0 ? -1 : d > 0 ? 1 : 0;
        }
        break;
    default:
        break;
    }
    // Equal format, size or date falls back to the file name.
    if (c == 0)
        c = QString::compare(x.FileName, y.FileName, Qt::CaseInsensitive);
    // Sort types 4 and 5 replace the whole result with their own file-name comparisons, so the
    // tie-break above plays no part for them.
    if (sortType == 4)
        c = CompareNumberRuns(x.FileName, y.FileName);
    else if (sortType == 5)
        c = NaturalCompareText(x.FileName, y.FileName);
    // Descending order negates the final result, tie-break included.
    return descending ? -c : c;
}

// ---------------------------------------------------------------------------
// TThumbView

TThumbView::TThumbView(TThumbnailForm* form) : QAbstractScrollArea(form), form_(form)
{
    // Tiles are painted on the viewport over a light grey fill; horizontal scrolling is off
    // because the column count follows the viewport width.
    setObjectName(QStringLiteral("ThumbnailPanel"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    viewport()->setPalette(pal);
    // Without mouse tracking, move events reach mouseMoveEvent only while a button is held, which
    // is all TileMove needs.
    viewport()->setMouseTracking(false);
    verticalScrollBar()->setSingleStep(kScrollStep);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TTileLayout TThumbView::Layout() const
{
    TTileLayout l;
    const int size = form_->ThumbSize();
    // A probe tile of the configured size supplies the tile width (size + 24) and height (size +
    // text + two margins), so layout and painting agree on the tile box.
    TThumbnailPanel probe(size);
    l.tileW = probe.Width();
    l.tileH = probe.Height();
    l.gap = TThumbnailForm::kGap;
    l.clientW = viewport()->width();
    return l;
}

void TThumbView::UpdateScrollRange()
{
    const TTileLayout l = Layout();
    // The range is the content height less one viewport, floored at 0; call this after the tile
    // count, thumbnail size or viewport size changes.
    const int h = l.ContentHeight(int(form_->FTiles.size()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    viewport()->update();
}

void TThumbView::EnsureVisible(int index)
{
    // A negative index means no tile. A tile above the view is scrolled to one gap below the top
    // edge; one below it is scrolled until its bottom sits one gap above the bottom edge.
    if (index < 0)
        return;
    const QRect r = Layout().TileRect(index);
    QScrollBar* sb = verticalScrollBar();
    if (r.top() < sb->value())
        sb->setValue(r.top() - TThumbnailForm::kGap);
    else if (r.bottom() > sb->value() + viewport()->height())
        sb->setValue(r.bottom() - viewport()->height() + TThumbnailForm::kGap + 1);
}

void TThumbView::VisibleRange(int& first, int& last) const
{
    // Gives the indices of tiles in rows that overlap the viewport; with no tiles first is 0 and
    // last is -1, an empty range.
    const TTileLayout l = Layout();
    const int top = verticalScrollBar()->value();
    const int cols = l.Columns();
    const int n = int(form_->FTiles.size());
    const int rowH = l.tileH + l.gap;
    // Row r covers gap + r * rowH to gap + r * rowH + tileH - 1.
    const int above = top - l.gap - l.tileH + 1;
    const int firstRow = above <= 0 ? 0 : (above + rowH - 1) / rowH;
    // The last row is the one holding the viewport's bottom pixel; with a 300-pixel viewport in
    // the example, (200 + 299 - 8) / 147 = 3.
    const int lastRow = std::max(0, (top + viewport()->height() - 1 - l.gap) / rowH);
    // Whole rows are taken and clamped to the tile count, so a partly filled last row ends at n -
    // 1.
    first = std::min(n, firstRow * cols);
    last = std::min(n - 1, (lastRow + 1) * cols - 1);
}

int TThumbView::TileAt(QPoint pos) const
{
    // Viewport coordinates are shifted by the scroll value into content coordinates before the hit
    // test.
    return Layout().IndexAt(pos + QPoint(0, verticalScrollBar()->value()), int(form_->FTiles.size()));
}

void TThumbView::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const TTileLayout l = Layout();
    const int top = verticalScrollBar()->value();
    const int n = int(form_->FTiles.size());
    const int cols = l.Columns();
    // The exposed rectangle is moved into content coordinates so it can be compared with TileRect.
    const QRect area = e->rect().translated(0, top);
    // Only rows that meet the exposed area are painted.
    const int firstRow = std::max(0, (area.top() - l.gap) / (l.tileH + l.gap));
    const int lastRow = std::max(0, (area.bottom() - l.gap) / (l.tileH + l.gap));
    const QFont font = TileFont();
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int c = 0; c < cols; ++c) {
            const int i = row * cols + c;
            if (i >= n)
                break;
            const QRect r = l.TileRect(i);
            if (!r.intersects(area))
                continue;
            TThumbnailPanel& tile = form_->FTiles[size_t(i)];
            // Each painted tile takes the next value of the form's paint clock; TrimImages drops
            // the tiles with the oldest values first.
            tile.FLastPaint = ++form_->paintClock_;
            // A loaded tile whose picture was trimmed asks for it again; the picture appears once
            // ReloadTile posts it back and repaints the tile.
            if (tile.FLoaded && tile.FBitmap.isNull())
                form_->ReloadTile(i);
            p.save();
            // Paint draws at the painter's origin, so the painter is moved to the tile's place in
            // viewport coordinates and restored afterwards.
            p.translate(r.left(), r.top() - top);
            tile.Paint(p, font);
            p.restore();
            if (tile.FLoaded)
                ++painted_;
        }
    }
}

void TThumbView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // A new width can change the column count and with it the content height and scroll range.
    UpdateScrollRange();
}

bool TThumbView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int i = TileAt(he->pos());
        // Over no tile any tooltip is hidden and the event is consumed.
        if (i < 0) {
            QToolTip::hideText();
            return true;
        }
        // The description is made when asked for: it may read the file.
        TThumbnailPanel& t = form_->FTiles[size_t(i)];
        TImageFileInfo info;
        FormatManager().GetImageFileInfo(t.FFileName, info);
        // Size and colour depth come from the tile, filled by the thumbnail read, in place of what
        // the fresh file-info call found.
        info.ImageWidth = t.FInfo.ImageWidth;
        info.ImageHeight = t.FInfo.ImageHeight;
        info.ColorBits = t.FInfo.ColorBits;
        QToolTip::showText(he->globalPos(), TFormatManager::FileInfoHint(info), viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void TThumbView::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    // Presses, moves and releases that hit no tile are not passed on to the form.
    const int i = TileAt(e->position().toPoint());
    if (i >= 0)
        form_->TilePress(i, e->modifiers(), e->position().toPoint());
}

void TThumbView::mouseMoveEvent(QMouseEvent* e)
{
    const int i = TileAt(e->position().toPoint());
    if (i >= 0)
        form_->TileMove(i, e->buttons(), e->position().toPoint());
}

void TThumbView::mouseReleaseEvent(QMouseEvent* e)
{
    setFocus();
    const int i = TileAt(e->position().toPoint());
    if (i >= 0)
        form_->TileRelease(i, e->button(), e->modifiers());
}

void TThumbView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const int i = TileAt(e->position().toPoint());
    if (i >= 0 && e->button() == Qt::LeftButton)
        form_->TileDoubleClick(i);
}

void TThumbView::contextMenuEvent(QContextMenuEvent* e)
{
    const int i = TileAt(e->pos());
    if (i < 0)
        return;
    // The tile under the cursor is stored on the menu; the Show Current action reads it back from
    // there.
    form_->PopupMenu->setProperty("tile", i);
    form_->PopupMenu->popup(e->globalPos());
}

void TThumbView::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::SelectAll)) {
        form_->SelectAll();
        return;
    }
    // Page Up and Page Down move by one scroll step, not by a page.
    QScrollBar* sb = verticalScrollBar();
    if (e->key() == Qt::Key_PageUp) {
        sb->setValue(sb->value() - kScrollStep);
        return;
    }
    if (e->key() == Qt::Key_PageDown) {
        sb->setValue(sb->value() + kScrollStep);
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void TThumbView::wheelEvent(QWheelEvent* e)
{
    // One wheel notch is 120 units of angle delta; a delta of 240 scrolls 2 * 30 = 60 pixels up.
    // The event is accepted so no parent scrolls too.
    const int notches = e->angleDelta().y() / 120;
    QScrollBar* sb = verticalScrollBar();
    sb->setValue(sb->value() - notches * kScrollStep);
    e->accept();
}

// ---------------------------------------------------------------------------
// TThumbnailForm: construction

struct TThumbnailForm::Result {
    // rc 0 means a thumbnail was made; it starts at 1 so any path that reaches no codec counts as
    // failed. needsHost marks results that Deliver sends to the GUI-thread queue.
    int rc = 1;
    bool needsHost = false; // no worker could read it: the codec host tries
    QImage image;
    FormatImageInfo info{};
};

const QStringList& TThumbnailForm::SortCaptions()
{
    // The play list's sort items share their language keys with these, so
    // both menus read alike; the sort button shows the short names below.
    static const QStringList c = {QStringLiteral("File Name"),
                                  QStringLiteral("File Type"),
                                  QStringLiteral("File Size"),
                                  QStringLiteral("File Date/Time"),
                                  QStringLiteral("Numbers in file name (ignore text)"),
                                  QStringLiteral("Smart Sort (by text and numbers)"),
                                  QStringLiteral("Exif Date/Time")};
    return c;
}

namespace {

QStringList& SortShortNameTexts()
{
    // Not const, unlike SortCaptions: SetSortShortName can replace entries, and the sort button
    // shows them.
    static QStringList c = {QStringLiteral("Name"),    QStringLiteral("Type"),    QStringLiteral("Size"),
                            QStringLiteral("Date"),    QStringLiteral("Numbers"), QStringLiteral("Smart"),
                            QStringLiteral("ExifDate")};
    return c;
}

} // namespace

const QStringList& TThumbnailForm::SortShortNames()
{
    return SortShortNameTexts();
}

void TThumbnailForm::SetSortShortName(int index, const QString& name)
{
    // Indices outside the seven names are ignored.
    if (index >= 0 && index < SortShortNameTexts().size())
        SortShortNameTexts()[index] = name;
}

TThumbnailForm::TThumbnailForm(QWidget* owner, TQELConfig* config)
    : TQelMainWindowForm(owner, QStringLiteral("ThumbnailForm")), config_(config),
      stop_(std::make_shared<std::atomic<bool>>(false))
{
    FConfig = config;
    setWindowTitle(QStringLiteral("Thumbnails"));
    // Disk cache settings are loaded once, by the first form that finds them unloaded.
    if (!ThumbCache().Loaded())
        ThumbCache().LoadSettings();
    pool_ = new QThreadPool(this);
    // One decode per core at most.
    pool_->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    guiTimer_ = new QTimer(this);
    // An interval of 0 fires on each pass of the event loop, which RunGuiQueue uses to handle one
    // queued file per pass.
    guiTimer_->setInterval(0);
    connect(guiTimer_, &QTimer::timeout, this, [this] { RunGuiQueue(); });
    // ChooseFolder and AskNewName are replaceable callbacks; these defaults show the standard
    // dialogs. AskNewName changes the name only when the dialog is accepted, and returns whether
    // it was.
    ChooseFolder = [this](const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(this, caption, start);
    };
    AskNewName = [this](QString& name) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, QStringLiteral("Rename File"),
                                                     QStringLiteral("Enter the new file name:"), QLineEdit::Normal,
                                                     name, &ok);
        if (ok)
            name = answer;
        return ok;
    };
    // BuildTree fills TreeView, so the controls must exist first.
    BuildControls();
    BuildTree();
    resize(720, 480);
}

TThumbnailForm::~TThumbnailForm()
{
    // Workers see the stop flag, queued tasks are dropped, and the destructor blocks until running
    // ones return, so none runs on after the form's members are gone.
    stop_->store(true);
    pool_->clear();
    pool_->waitForDone();
}

int TThumbnailForm::ThumbSize() const
{
    // Sizes outside 16 to 1024 fall back to 100; 8 and 2000 both give 100.
    const int s = config_ ? config_->Thumbs.ThumbSize : 100;
    return s >= 16 && s <= 1024 ? s : 100;
}

void TThumbnailForm::BuildControls()
{
    auto* layout = new QVBoxLayout(ContentPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QToolBar(ContentPanel);
    bar->setIconSize(QSize(16, 16));
    caption_ = new QLabel(QStringLiteral("[ Thumbnails ]"), bar);
    bar->addWidget(caption_);
    bar->addSeparator();
    QAction* reload = bar->addAction(QStringLiteral("Reload Thumbnails"));
    reload->setObjectName(QStringLiteral("ToolButton1"));
    connect(reload, &QAction::triggered, this, [this] { Reload(); });
    QAction* addFolder = bar->addAction(QStringLiteral("Add Folder to Play List"));
    addFolder->setObjectName(QStringLiteral("ToolButton2"));
    connect(addFolder, &QAction::triggered, this, [this] {
        if (TreeView->currentItem())
            DoAddFolderToList(NodePath(TreeView->currentItem()));
    });
    sortBtn = new QToolButton(bar);
    sortBtn->setObjectName(QStringLiteral("sortBtn"));
    sortBtn->setPopupMode(QToolButton::MenuButtonPopup);
    sortMenu = new QMenu(sortBtn);
    auto* group = new QActionGroup(sortMenu);
    // One object name per entry of SortCaptions, in the same order; both lists hold seven entries.
    const char* sortItemNames[7] = {"Name1",     "Type1", "Size1", "DateTime1", "NumbersinFileNameignoretext1",
                                    "SmartSortbytextandnumbers1", "ExifDateTime1"};
    for (int i = 0; i < SortCaptions().size(); ++i) {
        QAction* a = sortMenu->addAction(SortCaptions()[i]);
        a->setObjectName(QString::fromLatin1(sortItemNames[i]));
        a->setCheckable(true);
        group->addAction(a);
        // Each item passes its position as the sort type, the number CompareTiles switches on.
        connect(a, &QAction::triggered, this, [this, i] { SetSortType(i); });
    }
    sortBtn->setMenu(sortMenu);
    ShowSortOrder();
    // Clicking the button itself flips ascending and descending, then re-sorts with the current
    // type.
    connect(sortBtn, &QToolButton::clicked, this, [this] {
        config_->Thumbs.ThumbSortDescending = !config_->Thumbs.ThumbSortDescending;
        SetSortType(config_->Thumbs.ThumbSortType);
    });
    bar->addWidget(sortBtn);
    layout->addWidget(bar);

    splitter_ = new QSplitter(Qt::Horizontal, ContentPanel);
    TreeView = new QTreeWidget(splitter_);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    // Names are never cut short: the column is as wide as they are, and the
    // tree scrolls sideways when it is narrower.
    TreeView->header()->setStretchLastSection(false);
    TreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    view_ = new TThumbView(this);
    // The view is made with the form as parent, which it keeps as form_, and then moved into the
    // splitter.
    view_->setParent(splitter_);
    splitter_->addWidget(TreeView);
    splitter_->addWidget(view_);
    // Only the tile pane grows with the window; the tree keeps its width.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({DefaultTreeWidth(TreeView), 520});
    layout->addWidget(splitter_, 1);
    statusBar_ = new QStatusBar(ContentPanel);
    statusBar_->setSizeGripEnabled(false);
    layout->addWidget(statusBar_);

    // Subfolders are listed when a node is first expanded, not when the tree is built.
    connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) { TreeViewExpanding(n); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });

    TreePopupMenu = new QMenu(this);
    auto treeAction = [this](const char* caption, const char* name) {
        QAction* a = TreePopupMenu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(treeAction("Add Folder to Play List", "AddFolderToList1"), &QAction::triggered, this, [this] {
        if (TreeView->currentItem())
            DoAddFolderToList(NodePath(TreeView->currentItem()));
    });
    connect(treeAction("Open Folder in Play List", "OpenFolderinList1"), &QAction::triggered, this, [this] {
        if (TreeView->currentItem())
            DoOpenFolderInList(NodePath(TreeView->currentItem()));
    });
    connect(treeAction("Reload Thumbnails", "Reload1"), &QAction::triggered, this, [this] { Reload(); });
    // Rescan rebuilds the whole tree and then walks back to the folder that was current.
    connect(treeAction("Rescan Folders", "RescanFolders1"), &QAction::triggered, this, [this] {
        const QString path = TreeView->currentItem() ? NodePath(TreeView->currentItem()) : QString();
        BuildTree();
        GoToPath(path);
    });
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        // A right-click first makes the node under the cursor current, so the menu's actions act
        // on that node.
        if (QTreeWidgetItem* it = TreeView->itemAt(pos))
            TreeView->setCurrentItem(it);
        TreePopupMenu->popup(TreeView->viewport()->mapToGlobal(pos));
    });

    PopupMenu = new QMenu(this);
    auto tileAction = [this](const char* caption, const char* name, std::function<void()> fn) {
        QAction* a = PopupMenu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, std::move(fn));
    };
    tileAction("Show Current", "ShowCurrent1", [this] { ShowTile(PopupMenu->property("tile").toInt()); });
    PopupMenu->addSeparator();
    tileAction("Copy To...", "Copyto1", [this] { CopySelectedTo(); });
    tileAction("Move To...", "MoveTo1", [this] { MoveSelectedTo(); });
    tileAction("Rename", "Rename1", [this] { RenameCurrent(); });
    tileAction("Delete", "Delete1", [this] { DeleteSelected(); });
    tileAction("Open With...", "OpenWith1", [this] { OpenWithCurrent(); });
    PopupMenu->addSeparator();
    tileAction("Add to Play List", "AddtoList1", [this] { AddSelectedToList(); });
    tileAction("Select All", "SelectAll1", [this] { SelectAll(); });
    tileAction("Deselect All", "DeselectAll1", [this] { DeselectAll(); });

    // Esc stops a load; otherwise the window's own Esc handling.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), mainPanel, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, [this] {
        // While loading, Esc only stops the load; the window's own Esc handling runs otherwise.
        if (FLoading)
            StopLoading();
        else
            EscapeShortCut();
    });
}

void TThumbnailForm::keyPressEvent(QKeyEvent* e)
{
    // Covers Esc presses that reach the window itself rather than the shortcut's widgets.
    if (e->key() == Qt::Key_Escape && FLoading) {
        StopLoading();
        e->accept();
        return;
    }
    TQelMainWindowForm::keyPressEvent(e);
}

void TThumbnailForm::FormClose()
{
    // A running load is stopped before the base class closes the window.
    if (FLoading)
        StopLoading();
    TQelMainWindowForm::FormClose();
}

void TThumbnailForm::SetStatus(const QString& text)
{
    statusBar_->showMessage(text);
    // The toolbar caption repeats the status, as "[ Thumbnails - [3/10] images, ... ]"; empty text
    // restores the plain caption.
    caption_->setText(text.isEmpty() ? QStringLiteral("[ Thumbnails ]")
                                     : QStringLiteral("[ Thumbnails - ") + text + QStringLiteral(" ]"));
}

QString TThumbnailForm::StatusText() const
{
    return statusBar_->currentMessage();
}

// ---------------------------------------------------------------------------
// Tree

QString TThumbnailForm::NodeText(const QString& name, int count) const
{
    // Example: "Photos   <12 images>" when counts are on and the folder holds any images;
    // otherwise the bare name.
    if (count > 0 && config_->Thumbs.TreeShowNumImages)
        return QStringLiteral("%1   <%2 images>").arg(name).arg(count);
    return name;
}

int TThumbnailForm::CountImages(const QString& folder)
{
    // Counts files, hidden and system ones too, whose extension the format manager knows; file
    // contents are not read.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    int n = 0;
    for (const QString& f : files)
        if (FormatManager().IsKnownExtension(f))
            ++n;
    return n;
}

QTreeWidgetItem* TThumbnailForm::AddTopNode(const QString& text, int number, const QString& path)
{
    auto* item = new QTreeWidgetItem(TreeView, QStringList{text});
    item->setData(0, kNumberRole, number);
    item->setData(0, kPathRole, path);
    // Only nodes with a folder get an expand mark, so the file-list and computer nodes have none
    // of their own.
    if (!path.isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void TThumbnailForm::BuildTree()
{
    // FTreeBusy makes TreeViewChange and LoadFolder return at once while clear and setCurrentItem
    // fire currentItemChanged.
    FTreeBusy = true;
    TreeView->clear();
    AddTopNode(QStringLiteral("File List"), 0, QString());
    QTreeWidgetItem* computer = AddTopNode(QStringLiteral("Computer"), 1, QString());
    // The file system root hangs under the computer node and is listed on first expansion like any
    // other folder.
    auto* root = new QTreeWidgetItem(computer, QStringList{QStringLiteral("/")});
    root->setData(0, kPathRole, QStringLiteral("/"));
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // Desktop, home and pictures become top-level nodes 2 to 4; a location that is empty, not a
    // folder, or the same as one already added (pictures equal to home, say) is skipped.
    const std::pair<QStandardPaths::StandardLocation, int> shell[] = {
        {QStandardPaths::DesktopLocation, 2}, {QStandardPaths::HomeLocation, 3}, {QStandardPaths::PicturesLocation, 4}};
    QStringList seen;
    for (const auto& [loc, number] : shell) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(loc));
        if (path.isEmpty() || !QFileInfo(path).isDir() || seen.contains(path))
            continue;
        seen << path;
        const int count = CountImages(path);
        // Unlike NodeText, these labels show the count even when it is 0 or TreeShowNumImages is
        // off.
        AddTopNode(QStringLiteral("%1   <%2 images>").arg(QFileInfo(path).fileName()).arg(count), number, path);
    }
    TreeView->setCurrentItem(computer);
    computer->setExpanded(true);
    FTreeBusy = false;
}

QString TThumbnailForm::NodePath(QTreeWidgetItem* node) const
{
    return node ? node->data(0, kPathRole).toString() : QString();
}

void TThumbnailForm::AddSubfolderNodes(const QString& folder, QTreeWidgetItem* node)
{
    // Listing and counting can take a while in large folders, so the wait cursor stays until the
    // children are in.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QFileInfoList dirs =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    // Folders are counted only when a count is shown or folders without images are hidden.
    const bool counts = config_->Thumbs.TreeShowNumImages || config_->Thumbs.TreeShowFoldersWithImages;
    for (const QFileInfo& d : dirs) {
        // Names starting with a dot are left out even though the listing asked for hidden entries.
        if (d.fileName().startsWith(QLatin1Char('.')))
            continue; // hidden folders stay out of the tree
        const QString path = d.absoluteFilePath();
        // Only the presence of subfolders is checked, so a node can show an expand mark without
        // being listed yet.
        const bool hasSub = !QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
        int count = 0;
        if (counts) {
            count = CountImages(path);
            // With TreeShowFoldersWithImages a folder holding no known image files is left out,
            // even if folders below it hold some.
            if (config_->Thumbs.TreeShowFoldersWithImages && count == 0)
                continue;
        }
        auto* child = new QTreeWidgetItem(node, QStringList{NodeText(d.fileName(), count)});
        child->setData(0, kPathRole, path);
        child->setChildIndicatorPolicy(hasSub ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
    // Children are sorted by their shown text, which includes any count suffix.
    node->sortChildren(0, Qt::AscendingOrder);
    QApplication::restoreOverrideCursor();
    SetStatus(QString());
}

void TThumbnailForm::TreeViewExpanding(QTreeWidgetItem* node)
{
    // Docking moves widgets and can fire expansions, which are ignored. The File List node is
    // recognised by number 0, no parent, no path and its caption; it has nothing to list.
    if (FDocking || !node || (node->data(0, kNumberRole).toInt() == 0 && node->parent() == nullptr &&
                             NodePath(node).isEmpty() && node->text(0) == QLatin1String("File List")))
        return;
    // A node with children was listed already; its children stay until the tree is rebuilt.
    if (node->childCount() > 0)
        return; // listed once
    const QString path = NodePath(node);
    if (path.isEmpty())
        return;
    AddSubfolderNodes(path, node);
    // A folder that turned out to have no listed subfolders loses its expand mark.
    if (node->childCount() == 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TThumbnailForm::TreeViewChange()
{
    QTreeWidgetItem* node = TreeView->currentItem();
    // No load while docking or while the tree is being built or walked.
    if (FDocking || !node || FTreeBusy)
        return;
    if (FLoading)
        StopLoading();
    FCurrentFolder = NodePath(node);
    // The top-level node numbered 0 is the file list: its tiles come from the PlayListEntries
    // callback, or none when it is unset.
    if (!node->parent() && node->data(0, kNumberRole).toInt() == 0) {
        ShowListItems(PlayListEntries ? PlayListEntries() : QStringList());
        return;
    }
    if (!FCurrentFolder.isEmpty())
        LoadFolder(FCurrentFolder);
}

void TThumbnailForm::GoToPath(const QString& path)
{
    const QString target = QDir::cleanPath(path);
    // Only absolute paths are followed; anything else leaves the tree as it is.
    if (target.isEmpty() || !target.startsWith(QLatin1Char('/')))
        return;
    // While walking, setCurrentItem's change signal must not start a load; ShowFolder loads after
    // the walk.
    FTreeBusy = true;
    // The deepest top folder that holds the path; else the file system root.
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = TreeView->topLevelItem(i);
        const QString p = NodePath(top);
        // The target must equal a node's path or continue below it after a slash, so a node for
        // /home/ann does not claim /home/anna; the longest matching path wins.
        if (!p.isEmpty() && (target == p || target.startsWith(p + QLatin1Char('/'))) &&
            (!node || p.size() > NodePath(node).size()))
            node = top;
    }
    if (!node) {
        // With no shell folder holding the target, the walk starts from the "/" node under the
        // computer node.
        for (int i = 0; i < TreeView->topLevelItemCount() && !node; ++i)
            if (TreeView->topLevelItem(i)->data(0, kNumberRole).toInt() == 1 && TreeView->topLevelItem(i)->childCount())
                node = TreeView->topLevelItem(i)->child(0);
    }
    // Each pass lists the node's subfolders and steps into the child that holds the target; the
    // walk ends at the target or at the deepest listed folder on the way, such as the parent of a
    // dot folder.
    while (node && NodePath(node) != target) {
        TreeViewExpanding(node);
        node->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        const QString base = NodePath(node) == QLatin1String("/") ? QString() : NodePath(node);
        for (int i = 0; i < node->childCount() && !next; ++i) {
            const QString p = NodePath(node->child(i));
            if (target == p || target.startsWith(p + QLatin1Char('/')))
                next = node->child(i);
        }
        Q_UNUSED(base);
        if (!next)
            break;
        node = next;
    }
    // The node reached is made current even when it is only an ancestor of the target.
    if (node) {
        TreeView->setCurrentItem(node);
        TreeView->scrollToItem(node);
    }
    FTreeBusy = false;
    // FCurrentFolder is the target itself, whether or not the tree reached it.
    FCurrentFolder = target;
}

void TThumbnailForm::ShowFolder(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    const QFileInfo fi(fileName);
    // A folder path is used as it is; a file path gives the folder that holds it.
    const QString folder = fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
    GoToPath(folder);
    LoadFolder(folder);
}

void TThumbnailForm::Reload()
{
    if (TreeView->currentItem()) {
        // Clearing FTreeBusy lets TreeViewChange reload whatever node is current, the file-list
        // node included.
        FTreeBusy = false;
        TreeViewChange();
    } else if (!FCurrentFolder.isEmpty()) {
        LoadFolder(FCurrentFolder);
    }
}

void TThumbnailForm::DoAddFolderToList(const QString& folder)
{
    if (OnAddFolderToList && !folder.isEmpty())
        OnAddFolderToList(this, folder);
}

void TThumbnailForm::DoOpenFolderInList(const QString& folder)
{
    if (OnOpenFolderInList && !folder.isEmpty())
        OnOpenFolderInList(this, folder);
}

void TThumbnailForm::DoOpenFile()
{
    // Needs a valid current tile; each callback that is set gets its path.
    if (FCurrent < 0 || FCurrent >= int(FTiles.size()))
        return;
    const QString path = FTiles[size_t(FCurrent)].FFileName;
    if (OpenOrAddFile)
        OpenOrAddFile(path);
    if (OnOpenFile)
        OnOpenFile(this, path);
}

// ---------------------------------------------------------------------------
// Loading

void TThumbnailForm::ClearTiles()
{
    // The index and byte total are reset with the tiles so neither can refer to old entries.
    FTiles.clear();
    imageBytes_ = 0;
    byPath_.clear();
    FCurrent = -1;
    view_->verticalScrollBar()->setValue(0);
    view_->UpdateScrollRange();
}

void TThumbnailForm::RebuildIndex()
{
    // byPath_ maps each tile's path to its position in FTiles; Deliver, ReloadTile and the file
    // operations find tiles through it, so it is rebuilt after each sort or removal.
    byPath_.clear();
    byPath_.reserve(qsizetype(FTiles.size()));
    for (size_t i = 0; i < FTiles.size(); ++i)
        byPath_.insert(FTiles[i].FFileName, int(i));
}

void TThumbnailForm::LoadFolder(const QString& folder)
{
    // No load while the tree is being built or walked.
    if (FTreeBusy)
        return;
    FCurrentFolder = QDir::cleanPath(folder);
    FLoadFolder = FCurrentFolder.endsWith(QLatin1Char('/')) ? FCurrentFolder : FCurrentFolder + QLatin1Char('/');
    QString mask = config_->Thumbs.ThumbFilter.trimmed();
    // A mask such as "*.jpg;*.png" becomes two name filters; an empty mask or "*.*" becomes "*"
    // because QDir's "*.*" matches only names containing a dot.
    if (mask.isEmpty() || mask == QLatin1String("*.*"))
        mask = QStringLiteral("*"); // names without a dot are files too
    QDir dir(FLoadFolder);
    dir.setNameFilters(mask.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCollator coll;
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    // Names are put in locale-aware, case-insensitive order; StartLoading re-sorts only for other
    // sort types or descending order.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return coll.compare(a, b) < 0; });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& n : names)
        paths << FLoadFolder + n;
    StartLoading(paths);
}

void TThumbnailForm::ShowListItems(const QStringList& rows)
{
    // An empty list stops any load and clears the view instead of starting an empty load.
    if (rows.isEmpty()) {
        if (FLoading)
            StopLoading();
        ClearTiles();
        return;
    }
    StartLoading(rows);
}

void TThumbnailForm::StartLoading(const QStringList& paths)
{
    // A running load is stopped and its tiles cleared before the new placeholders are made.
    if (FLoading)
        StopLoading();
    ClearTiles();
    // The new generation and fresh stop flag cut off earlier workers: the old flag stays set, and
    // results carrying the old generation are dropped in Deliver.
    ++generation_;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // The extension-to-format cache is emptied for each load.
    formatOfExtension_.clear();
    statusShown_.invalidate();
    const int size = ThumbSize();
    FTiles.reserve(size_t(paths.size()));
    for (const QString& p : paths) {
        TThumbnailPanel t(size);
        t.FFileName = p;
        t.FShowType = config_->Thumbs.ShowThumbTypes;
        // Size and date come from the file with any page suffix stripped from the path.
        const QFileInfo fi(TFormatManager::StripPageSuffix(p));
        t.FInfo.FullName = fi.absoluteFilePath();
        t.FInfo.FileName = fi.fileName();
        t.FInfo.Folder = fi.absolutePath() + QLatin1Char('/');
        t.FInfo.FileSize = fi.size();
        t.FInfo.FileDate = fi.lastModified();
        FTiles.push_back(std::move(t));
    }
    // Placeholders show at once, in the order the sort type gives.
    const int type = config_->Thumbs.ThumbSortType;
    // Ascending name order keeps the paths as given; any other order is stable-sorted, so equal
    // keys keep that order.
    if (type != 0 || config_->Thumbs.ThumbSortDescending) {
        const bool desc = config_->Thumbs.ThumbSortDescending;
        std::stable_sort(FTiles.begin(), FTiles.end(), [&](const TThumbnailPanel& a, const TThumbnailPanel& b) {
            return CompareTiles(a, b, type, desc) < 0;
        });
    }
    RebuildIndex();
    view_->UpdateScrollRange();
    // found_ and pending_ start at the tile count; pending_ drops by one per delivered result and
    // the load finishes when it reaches 0.
    found_ = int(FTiles.size());
    pending_ = found_;
    FLoading = pending_ > 0;
    SetStatus(QStringLiteral("[%1/%2] images, Press \"Esc\" to stop loading.").arg(0).arg(found_));
    // With no files the load finishes at once and no worker is started.
    if (!FLoading) {
        FinishLoading();
        return;
    }
    const int gen = generation_;
    const bool useCache = config_->ThumbsUseCache;
    // The pre-processing script runs in the codec host, on this thread.
    const bool viaHost = config_->PreProcThumb;
    const std::shared_ptr<std::atomic<bool>> stop = stop_;
    QPointer<TThumbnailForm> self(this);
    for (const TThumbnailPanel& t : FTiles) {
        const QString path = t.FFileName;
        // Each worker checks the stop flag before and after its read, so a stopped load skips work
        // and posts nothing.
        pool_->start([self, stop, gen, path, size, useCache, viaHost, this] {
            if (stop->load())
                return;
            auto r = std::make_shared<Result>();
            TBitmap bmp;
            qelDefaultImageInfo(&r->info);
            // Workers read only plain files without a page suffix; every other path comes back
            // with needsHost set.
            const bool local = !viaHost && !TFormatManager::HasPageSuffix(path) && QFileInfo(path).isFile();
            if (local) {
                r->rc = useCache ? ThumbCache().GetThumbnail(path, bmp, size, size, r->info, MakeThumbnailAnyThread)
                                 : MakeThumbnailAnyThread(path, bmp, size, size, r->info);
            }
            if (r->rc == 0)
                r->image = BitmapToImage(bmp);
            else
                r->needsHost = true;
            if (stop->load())
                return;
            // The result is handed to Deliver on the GUI thread together with the generation it
            // was started under.
            QMetaObject::invokeMethod(
                self.data(), [this, gen, path, r] { Deliver(gen, 0, path, r); }, Qt::QueuedConnection);
        });
    }
}

void TThumbnailForm::Deliver(int generation, int, const QString& path, std::shared_ptr<Result> r)
{
    // Results from an older generation, or arriving after the load ended, are dropped.
    if (generation != generation_ || !FLoading)
        return;
    // A file the worker could not read is queued for the codec host; pending_ stays unchanged
    // until RunGuiQueue delivers it again with needsHost cleared.
    if (r->needsHost) {
        guiQueue_.push_back(path);
        if (!guiTimer_->isActive())
            guiTimer_->start();
        return;
    }
    --pending_;
    const auto it = byPath_.constFind(path);
    if (it != byPath_.constEnd()) {
        TThumbnailPanel& t = FTiles[size_t(*it)];
        if (r->rc == 0 && !r->image.isNull()) {
            SetTileImage(t, r->image);
            t.FLoaded = true;
            t.FFormatName = FormatNameOf(path);
            t.FInfo.FormatName = t.FFormatName;
            t.FInfo.ImageWidth = r->info.width;
            t.FInfo.ImageHeight = r->info.height;
            t.FInfo.ColorBits = r->info.bitsPerSample;
            // Only a tile currently on screen gets a repaint request.
            const QRect rect = view_->Layout().TileRect(*it).translated(0, -view_->verticalScrollBar()->value());
            if (rect.intersects(view_->viewport()->rect()))
                view_->viewport()->update(rect);
        } else {
            // A failed tile stays a placeholder until Compact or FinishLoading removes it.
            t.FFailed = true;
        }
        // One Compact is scheduled 200 ms after a failure; failures within that time are removed
        // in the same pass.
        if (t.FFailed && !compactPending_) {
            compactPending_ = true;
            QTimer::singleShot(200, this, [this] { Compact(); });
        }
    }
    // The status is refreshed at most every 100 ms, plus once when the last result arrives, as
    // "[37/120] images".
    if (pending_ <= 0 || !statusShown_.isValid() || statusShown_.elapsed() >= 100) {
        SetStatus(QStringLiteral("[%1/%2] images, Press \"Esc\" to stop loading.").arg(found_ - pending_).arg(found_));
        statusShown_.start();
    }
    if (pending_ <= 0)
        FinishLoading();
}

QString TThumbnailForm::FormatNameOf(const QString& path)
{
    // The codec host names a file's format by its extension when a codec
    // lists it: that answer is the same for every file of the extension.
    if (path.contains(QLatin1Char('?')))
        return FormatManager().ReadFormatNameOfFile(path);
    const QString ext = QFileInfo(path).suffix().toLower();
    const auto known = formatOfExtension_.constFind(ext);
    if (known != formatOfExtension_.constEnd())
        return *known;
    int codec = -1, sub = -1;
    // The answer is cached per lower-case extension only when a codec lists that extension;
    // otherwise the name is asked for each time.
    if (!ext.isEmpty() && FormatManager().FindReadableByExtension(path, codec, sub)) {
        const QString name = FormatManager().ReadFormatNameOfFile(path);
        formatOfExtension_.insert(ext, name);
        return name;
    }
    return FormatManager().ReadFormatNameOfFile(path);
}

void TThumbnailForm::RunGuiQueue()
{
    // The codec host lives on this thread: one file per turn of the event
    // loop, so the window keeps answering.
    if (guiQueue_.empty() || !FLoading) {
        guiTimer_->stop();
        return;
    }
    const QString path = guiQueue_.front();
    guiQueue_.pop_front();
    auto r = std::make_shared<Result>();
    TBitmap bmp;
    qelDefaultImageInfo(&r->info);
    const int size = ThumbSize();
    try {
        // A file no codec names gets rc 1 without a read; an exception from a codec also ends as
        // rc 1.
        if (FormatManager().ReadFormatNameOfFile(path).isEmpty())
            r->rc = 1; // no codec knows it
        else
            r->rc = config_->ThumbsUseCache ? ThumbCache().GetThumbnail(path, bmp, size, size, r->info)
                                        : FormatManager().LoadThumbnail(path, &bmp, size, size, r->info);
    } catch (...) {
        r->rc = 1;
    }
    if (r->rc == 0)
        r->image = BitmapToImage(bmp);
    // Delivered under the current generation and with needsHost false, so this result counts
    // toward pending_.
    Deliver(generation_, 0, path, r);
}

int64_t TThumbnailForm::ImageMemoryBudget() const
{
    int first = 0, last = -1;
    view_->VisibleRange(first, last);
    const int visible = std::max(0, last - first + 1);
    const int64_t size = ThumbSize();
    // Twice the visible tiles' pixels at 4 bytes each, plus the cache's memory limit in bytes.
    // Example: 12 visible tiles at size 100 give 2 * 12 * 100 * 100 * 4 = 960000 bytes, plus
    // MemLimitMB * 1048576.
    return 2 * int64_t(visible) * size * size * 4 + int64_t(ThumbCache().MemLimitMB()) * 1048576;
}

void TThumbnailForm::SetTileImage(TThumbnailPanel& tile, const QImage& image)
{
    // imageBytes_ is a running total over all tile pictures: the old picture's bytes come off
    // before the new ones go on.
    imageBytes_ -= tile.FBitmap.sizeInBytes();
    tile.FBitmap = image;
    imageBytes_ += tile.FBitmap.sizeInBytes();
    if (imageBytes_ > ImageMemoryBudget())
        TrimImages();
}

void TThumbnailForm::RecountImageBytes()
{
    imageBytes_ = 0;
    for (const TThumbnailPanel& t : FTiles)
        imageBytes_ += t.FBitmap.sizeInBytes();
}

void TThumbnailForm::TrimImages()
{
    // Down to three quarters of the budget, so that trimming is rare; the
    // visible tiles always keep their pictures.
    const int64_t target = ImageMemoryBudget() * 3 / 4;
    int first = 0, last = -1;
    view_->VisibleRange(first, last);
    std::vector<int> held;
    for (size_t i = 0; i < FTiles.size(); ++i)
        if (!FTiles[i].FBitmap.isNull() && (int(i) < first || int(i) > last))
            held.push_back(int(i));
    // Held pictures are dropped least recently painted first, until the total is at or below the
    // target.
    std::sort(held.begin(), held.end(),
              [this](int a, int b) { return FTiles[size_t(a)].FLastPaint < FTiles[size_t(b)].FLastPaint; });
    for (int i : held) {
        if (imageBytes_ <= target)
            break;
        imageBytes_ -= FTiles[size_t(i)].FBitmap.sizeInBytes();
        FTiles[size_t(i)].FBitmap = QImage();
    }
}

void TThumbnailForm::ReloadTile(int index)
{
    TThumbnailPanel& tile = FTiles[size_t(index)];
    // FReloading keeps repeated paints from starting more than one reload for the same tile.
    if (tile.FReloading)
        return;
    tile.FReloading = true;
    const QString path = tile.FFileName;
    const int size = ThumbSize();
    const int gen = generation_;
    const bool useCache = config_->ThumbsUseCache;
    QPointer<TThumbnailForm> self(this);
    // Made as before: the disk cache hands it back at once, files no
    // worker reads go through the codec host here.
    const bool local = !config_->PreProcThumb && !TFormatManager::HasPageSuffix(path) && QFileInfo(path).isFile();
    // finish runs on the GUI thread, finds the tile by path because its index may have changed,
    // and ignores results from an older generation. A null image only clears FReloading, so the
    // next paint asks again.
    auto finish = [this, gen, path](const QImage& image) {
        if (gen != generation_)
            return;
        const auto it = byPath_.constFind(path);
        if (it == byPath_.constEnd())
            return;
        TThumbnailPanel& t = FTiles[size_t(*it)];
        t.FReloading = false;
        if (image.isNull())
            return;
        SetTileImage(t, image);
        const QRect rect = view_->Layout().TileRect(*it).translated(0, -view_->verticalScrollBar()->value());
        view_->viewport()->update(rect);
    };
    pool_->start([self, path, size, useCache, local, finish] {
        TBitmap bmp;
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        int rc = 1;
        if (local)
            rc = useCache ? ThumbCache().GetThumbnail(path, bmp, size, size, info, MakeThumbnailAnyThread)
                          : MakeThumbnailAnyThread(path, bmp, size, size, info);
        QImage image = rc == 0 ? BitmapToImage(bmp) : QImage();
        const bool host = rc != 0;
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, size, useCache, host, image, finish] {
                // Nothing is done once the form is gone.
                if (!self)
                    return;
                QImage result = image;
                // Files the worker could not read are read here on the GUI thread through the
                // codec host; an exception leaves the result null.
                if (host) {
                    TBitmap b;
                    FormatImageInfo i;
                    qelDefaultImageInfo(&i);
                    try {
                        const int r = useCache ? ThumbCache().GetThumbnail(path, b, size, size, i)
                                               : FormatManager().LoadThumbnail(path, &b, size, size, i);
                        if (r == 0)
                            result = BitmapToImage(b);
                    } catch (...) {
                    }
                }
                finish(result);
            },
            Qt::QueuedConnection);
    });
}

void TThumbnailForm::Compact()
{
    // Cleared first so a later failure can schedule another pass.
    compactPending_ = false;
    // Tiles whose file no codec could read go, a batch at a time.
    std::vector<int> drop;
    for (size_t i = 0; i < FTiles.size(); ++i)
        if (FTiles[i].FFailed)
            drop.push_back(int(i));
    RemoveTiles(drop);
}

void TThumbnailForm::RemoveTiles(const std::vector<int>& indices)
{
    if (indices.empty())
        return;
    // The current tile is remembered by path and looked up again after removal; it becomes -1 if
    // it was among those removed.
    QString current = FCurrent >= 0 && FCurrent < int(FTiles.size()) ? FTiles[size_t(FCurrent)].FFileName : QString();
    // Out-of-range and repeated indices do no harm: each marks at most one slot.
    std::vector<char> drop(FTiles.size(), 0);
    for (int i : indices)
        if (i >= 0 && i < int(FTiles.size()))
            drop[size_t(i)] = 1;
    std::vector<TThumbnailPanel> kept;
    kept.reserve(FTiles.size());
    // Kept tiles stay in their previous order.
    for (size_t i = 0; i < FTiles.size(); ++i)
        if (!drop[i])
            kept.push_back(std::move(FTiles[i]));
    FTiles.swap(kept);
    RebuildIndex();
    // The byte total is recounted from the pictures that remain.
    RecountImageBytes();
    FCurrent = current.isEmpty() ? -1 : byPath_.value(current, -1);
    view_->UpdateScrollRange();
}

void TThumbnailForm::FinishLoading()
{
    // Any files still waiting for the codec host are dropped.
    guiTimer_->stop();
    guiQueue_.clear();
    FLoading = false;
    pending_ = 0;
    // Failed reads leave placeholders: remove them.
    std::vector<int> drop;
    for (size_t i = 0; i < FTiles.size(); ++i)
        if (!FTiles[i].FLoaded)
            drop.push_back(int(i));
    RemoveTiles(drop);
    // Format and Exif order depend on data the reads filled in, so these types are sorted again.
    if (config_->Thumbs.ThumbSortType == 1 || config_->Thumbs.ThumbSortType == 6)
        SortTiles(); // these need what the reads found
    SetStatus(QStringLiteral("[%1] images").arg(FTiles.size()));
    view_->viewport()->update();
}

void TThumbnailForm::StopLoading()
{
    if (!FLoading)
        return;
    // Workers see the flag, queued tasks are dropped, and the new generation makes Deliver ignore
    // anything already posted.
    stop_->store(true);
    pool_->clear();
    ++generation_;
    FinishLoading();
}

void TThumbnailForm::AfterLayoutChange()
{
    view_->UpdateScrollRange();
}

// ---------------------------------------------------------------------------
// Sorting and selection

void TThumbnailForm::SetSortType(int t)
{
    // An out-of-range type, such as 9 read from the registry, becomes 0, name order.
    if (t < 0 || t >= SortShortNames().size())
        t = 0;
    config_->Thumbs.ThumbSortType = uint8_t(t);
    const QList<QAction*> items = sortMenu->actions();
    // Checking the item moves the group's check mark to it.
    if (t < items.size())
        items[t]->setChecked(true);
    ShowSortOrder();
    SortTiles();
}

void TThumbnailForm::ShowSortOrder()
{
    // Name is shown when there is no config or the type is out of range; an up arrow means
    // ascending, a down arrow descending.
    const int t = config_ && config_->Thumbs.ThumbSortType < SortShortNames().size() ? config_->Thumbs.ThumbSortType : 0;
    const bool down = config_ && config_->Thumbs.ThumbSortDescending;
    sortBtn->setText(SortShortNames()[t] + (down ? QStringLiteral(" \u2193") : QStringLiteral(" \u2191")));
}

void TThumbnailForm::SortTiles()
{
    const int type = config_->Thumbs.ThumbSortType;
    const bool desc = config_->Thumbs.ThumbSortDescending;
    // Exif dates are read only for loaded tiles that lack one, and only for this sort type.
    if (type == 6) {
        // EXIF dates are read only when they are asked for.
        for (TThumbnailPanel& t : FTiles) {
            if (t.FInfo.ExifDate.isValid() || !t.FLoaded)
                continue;
            TImageFileInfo info;
            FormatManager().GetImageFileInfo(t.FFileName, info);
            t.FInfo.ExifDate = info.ExifDate;
        }
    }
    // The current tile is remembered by path and found again after the sort.
    const QString current = FCurrent >= 0 && FCurrent < int(FTiles.size()) ? FTiles[size_t(FCurrent)].FFileName : QString();
    std::sort(FTiles.begin(), FTiles.end(), [&](const TThumbnailPanel& a, const TThumbnailPanel& b) {
        return CompareTiles(a, b, type, desc) < 0;
    });
    RebuildIndex();
    FCurrent = current.isEmpty() ? -1 : byPath_.value(current, -1);
    // Each sort scrolls back to the top.
    view_->verticalScrollBar()->setValue(0);
    view_->UpdateScrollRange();
}

void TThumbnailForm::SetCurrentTile(int index)
{
    // Only the previous current tile is unselected; any other selected tiles stay selected.
    if (FCurrent >= 0 && FCurrent < int(FTiles.size()))
        FTiles[size_t(FCurrent)].SetSelected(false);
    FCurrent = index;
    if (index >= 0 && index < int(FTiles.size()))
        FTiles[size_t(index)].SetSelected(true);
    view_->viewport()->update();
}

void TThumbnailForm::SelectAll()
{
    for (TThumbnailPanel& t : FTiles)
        t.SetSelected(true);
    // The first tile becomes current, or none when there are no tiles.
    FCurrent = FTiles.empty() ? -1 : 0;
    view_->viewport()->update();
}

void TThumbnailForm::DeselectAll()
{
    for (TThumbnailPanel& t : FTiles)
        t.SetSelected(false);
    FCurrent = -1;
    view_->viewport()->update();
}

void TThumbnailForm::SelectRange(int index)
{
    // FCurrent is the anchor: the range runs from it to the clicked tile inclusive. Example:
    // current 5, Shift-click on 2 selects 2 to 5 and makes 2 current; Shift-click on 8 selects 5
    // to 8 and keeps 5. With no current tile the clicked one becomes current alone.
    const int j = FCurrent;
    for (TThumbnailPanel& t : FTiles)
        t.SetSelected(false);
    if (j < 0) {
        SetCurrentTile(index);
        return;
    }
    if (index < j)
        FCurrent = index;
    for (int k = std::min(index, j); k <= std::max(index, j); ++k)
        FTiles[size_t(k)].SetSelected(true);
    view_->viewport()->update();
}

void TThumbnailForm::TilePress(int index, Qt::KeyboardModifiers mods, QPoint pos)
{
    // The press point is kept as the start of a possible drag.
    FDown = pos;
    const bool anySelected =
        std::any_of(FTiles.begin(), FTiles.end(), [](const TThumbnailPanel& t) { return t.FSelected; });
    // With nothing selected the pressed tile becomes current and selected.
    if (!anySelected)
        SetCurrentTile(index);
    if (FCurrent < 0 && !(mods & Qt::ControlModifier))
        FTiles[size_t(index)].SetSelected(true);
    FDragging = false;
    view_->viewport()->update();
}

void TThumbnailForm::TileMove(int index, Qt::MouseButtons buttons, QPoint pos)
{
    if (!(buttons & Qt::LeftButton))
        return;
    const int selected =
        int(std::count_if(FTiles.begin(), FTiles.end(), [](const TThumbnailPanel& t) { return t.FSelected; }));
    // With at most one tile selected, moving over an unselected tile makes it current.
    if (selected <= 1 && !FTiles[size_t(index)].FSelected)
        SetCurrentTile(index);
    // A drag starts once the mouse is more than 2 pixels from the press point in either direction,
    // and carries the current tile only.
    if (FCurrent >= 0 && !FDragging &&
        (std::abs(pos.x() - FDown.x()) > 2 || std::abs(pos.y() - FDown.y()) > 2)) {
        FDragging = true;
        auto* drag = new QDrag(view_);
        auto* mime = new QMimeData;
        const QString path = FTiles[size_t(FCurrent)].FFileName;
        // The path goes out as the browser's own type and as a file URL for other applications; a
        // picture, if held, becomes a preview of at most 48 pixels.
        mime->setData(QString::fromLatin1(kTileMime), path.toUtf8());
        mime->setUrls({QUrl::fromLocalFile(path)});
        drag->setMimeData(mime);
        if (!FTiles[size_t(FCurrent)].FBitmap.isNull())
            drag->setPixmap(QPixmap::fromImage(FTiles[size_t(FCurrent)].FBitmap.scaled(48, 48, Qt::KeepAspectRatio)));
        // exec returns when the drag ends; FDragging is then cleared.
        drag->exec(Qt::CopyAction);
        FDragging = false;
    }
}

void TThumbnailForm::TileRelease(int index, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    // Only left-button releases count; a release after a drag or on the current tile changes
    // nothing.
    if (button != Qt::LeftButton || FDragging || index == FCurrent)
        return;
    // Ctrl toggles the tile and makes it current when there was none; Shift selects a range from
    // the current tile; a plain click leaves only this tile selected.
    if (mods & Qt::ControlModifier) {
        TThumbnailPanel& t = FTiles[size_t(index)];
        t.SetSelected(!t.FSelected);
        if (FCurrent < 0 && t.FSelected)
            FCurrent = index;
    } else if (mods & Qt::ShiftModifier) {
        SelectRange(index);
    } else {
        DeselectAll();
        SetCurrentTile(index);
    }
    view_->viewport()->update();
}

void TThumbnailForm::TileDoubleClick(int index)
{
    SetCurrentTile(index);
    DoOpenFile();
}

void TThumbnailForm::ShowTile(int index)
{
    // Needs a current tile and a valid index; each callback that is set gets the tile's path.
    if (FCurrent < 0 || index < 0 || index >= int(FTiles.size()))
        return;
    const QString path = FTiles[size_t(index)].FFileName;
    if (OpenOrAddFile)
        OpenOrAddFile(path);
    if (OnOpenFile)
        OnOpenFile(this, path);
}

bool TThumbnailForm::ShowTileOfFile(const QString& path)
{
    // A path with no tile returns false and changes nothing.
    const int index = byPath_.value(path, -1);
    if (index < 0)
        return false;
    if (FCurrent != index)
        SetCurrentTile(index);
    ShowTile(index);
    return true;
}

// ---------------------------------------------------------------------------
// File operations

void TThumbnailForm::RenameCurrent()
{
    if (FCurrent < 0 || FCurrent >= int(FTiles.size()))
        return;
    TThumbnailPanel& t = FTiles[size_t(FCurrent)];
    const QFileInfo fi(t.FFileName);
    QString name = fi.fileName();
    // Nothing happens when the callback is unset, the dialog is cancelled or the name is
    // unchanged.
    if (!AskNewName || !AskNewName(name) || name == fi.fileName())
        return;
    // The answer names a file in the same folder, nothing else.
    if (!ValidNewName(name)) {
        HostServices().ReportWarning(0, QStringLiteral("Invalid file name: ") + name);
        return;
    }
    const QString target = fi.absolutePath() + QLatin1Char('/') + name;
    // MoveFileWithConfirm may ask before overwriting, as ConfirmOverwrite says; a false result
    // leaves the tile as it was.
    if (!MoveFileWithConfirm(t.FFileName, target, config_->ConfirmOverwrite))
        return;
    // The index entry moves from the old path to the new one at the same position.
    byPath_.remove(t.FFileName);
    t.FFileName = target;
    t.FInfo.FileName = name;
    t.FInfo.FullName = target;
    byPath_.insert(target, FCurrent);
    HostServices().LogOperation(1, QStringLiteral("Renamed File: ") + name);
    view_->viewport()->update();
}

void TThumbnailForm::DeleteSelected()
{
    // Needs a current tile.
    if (FCurrent < 0)
        return;
    std::vector<int> gone;
    // Only tiles whose file was deleted are removed; the walk runs from the end of the vector.
    for (int i = int(FTiles.size()) - 1; i >= 0; --i)
        if (FTiles[size_t(i)].FSelected && HostServices().DeleteFileLogged(FTiles[size_t(i)].FFileName))
            gone.push_back(i);
    // With FCurrent at -1, RemoveTiles keeps no current tile.
    FCurrent = -1;
    RemoveTiles(gone);
    FCurrent = -1;
}

void TThumbnailForm::MoveSelectedTo()
{
    if (FCurrent < 0)
        return;
    // The dialog starts in SaveFolder when set; an empty answer or a cancel stops here.
    const QString folder = ChooseFolder ? ChooseFolder(QStringLiteral("Move To..."), SaveFolder ? SaveFolder() : QString())
                                        : QString();
    if (folder.isEmpty())
        return;
    std::vector<int> gone;
    for (int i = int(FTiles.size()) - 1; i >= 0; --i) {
        const TThumbnailPanel& t = FTiles[size_t(i)];
        if (!t.FSelected)
            continue;
        const QString target = QDir(folder).filePath(QFileInfo(t.FFileName).fileName());
        // A tile is removed only when its file was moved and the target lies in another folder.
        if (HostServices().MoveFileLogged(t.FFileName, target) && !SameFolder(t.FFileName, target))
            gone.push_back(i);
    }
    FCurrent = -1;
    RemoveTiles(gone);
    FCurrent = -1;
    // The chosen folder is handed to SetSaveFolder, which can offer it as the next start folder.
    if (SetSaveFolder)
        SetSaveFolder(folder);
}

void TThumbnailForm::CopySelectedTo()
{
    if (FCurrent < 0)
        return;
    const QString folder = ChooseFolder ? ChooseFolder(QStringLiteral("Copy To..."), SaveFolder ? SaveFolder() : QString())
                                        : QString();
    if (folder.isEmpty())
        return;
    // Copies keep their file names; the tiles are not changed.
    for (const TThumbnailPanel& t : FTiles)
        if (t.FSelected)
            HostServices().CopyFileLogged(t.FFileName, QDir(folder).filePath(QFileInfo(t.FFileName).fileName()));
    if (SetSaveFolder)
        SetSaveFolder(folder);
}

void TThumbnailForm::AddSelectedToList()
{
    if (FTiles.empty())
        return;
    // With no current tile the first becomes current and selected; then each selected tile goes to
    // AddToPlayList when it is set.
    if (FCurrent < 0)
        SetCurrentTile(0);
    for (const TThumbnailPanel& t : FTiles)
        if (t.FSelected && AddToPlayList)
            AddToPlayList(t.FFileName);
}

void TThumbnailForm::OpenWithCurrent()
{
    if (FCurrent >= 0 && FCurrent < int(FTiles.size()))
        OpenWithDialog(FTiles[size_t(FCurrent)].FFileName);
}

// ---------------------------------------------------------------------------
// Progress and placement

void TThumbnailForm::ShowProgress()
{
    // Any previous bar is removed first, so at most one shows.
    HideProgress();
    FProgressBar = new QProgressBar(statusBar_);
    FProgressBar->setRange(0, 100);
    statusBar_->addWidget(FProgressBar, 1);
    FProgressBar->show();
}

void TThumbnailForm::SetProgress(int position)
{
    if (FProgressBar)
        FProgressBar->setValue(position);
}

void TThumbnailForm::HideProgress()
{
    if (!FProgressBar)
        return;
    statusBar_->removeWidget(FProgressBar);
    delete FProgressBar;
    FProgressBar = nullptr;
}

void TThumbnailForm::LoadPlacement(const QString& section)
{
    TQelMainWindowForm::LoadPlacement(section);
    const std::string key = Std(PlacementKey());
    TQELThumbs& t = config_->Thumbs;
    // A saved tree width is used only between 1 and 4999, and the tile pane keeps at least 50
    // pixels. Example: panes 310 + 410 and a saved 400 give 400 and 320.
    const int treeW = registry::ReadInteger(key, "TreeViewWidth", DefaultTreeWidth(TreeView));
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() == 2 && treeW > 0 && treeW < 5000) {
        const int total = sizes[0] + sizes[1];
        splitter_->setSizes({treeW, std::max(50, total - treeW)});
    }
    t.ShowThumbTypes = registry::ReadBool(key, "ShowThumbTypes", true);
    // An out-of-range size is kept here; ThumbSize() maps it to 100 when used.
    t.ThumbSize = registry::ReadInteger(key, "ThumbSize", 100);
    t.ThumbFilter = QString::fromStdString(registry::ReadString(key, "ThumbFilter", "*.*"));
    t.TreeShowNumImages = registry::ReadBool(key, "TreeShowNumImages", t.TreeShowNumImages);
    t.TreeShowFoldersWithImages = registry::ReadBool(key, "TreeShowFoldersWithImages", t.TreeShowFoldersWithImages);
    // SetSortType also checks the menu item, updates the button text and re-sorts any tiles.
    SetSortType(registry::ReadInteger(key, "ThumbSortType", t.ThumbSortType));
    // The saved tree path is followed only when it still names a folder.
    if (t.RememberTreePos) {
        const QString path = QString::fromStdString(registry::ReadString(key, "TreeViewPath", ""));
        if (!path.isEmpty() && QFileInfo(path).isDir())
            GoToPath(path);
    }
}

void TThumbnailForm::SavePlacement()
{
    TQelMainWindowForm::SavePlacement();
    // Nothing is written without a registry section.
    if (FRegistrySection.isEmpty())
        return;
    const std::string key = Std(PlacementKey());
    const TQELThumbs& t = config_->Thumbs;
    registry::WriteInteger(key, "TreeViewWidth", std::max(1, TreeView->width()));
    registry::WriteBool(key, "ShowThumbTypes", t.ShowThumbTypes);
    registry::WriteInteger(key, "ThumbSize", t.ThumbSize);
    registry::WriteString(key, "ThumbFilter", Std(t.ThumbFilter));
    registry::WriteBool(key, "TreeShowNumImages", t.TreeShowNumImages);
    registry::WriteBool(key, "TreeShowFoldersWithImages", t.TreeShowFoldersWithImages);
    registry::WriteInteger(key, "ThumbSortType", t.ThumbSortType);
    if (t.RememberTreePos && TreeView->currentItem())
        registry::WriteString(key, "TreeViewPath", Std(NodePath(TreeView->currentItem())));
}

void TThumbnailForm::Dock()
{
    // FDocking makes tree expansion and change signals fired during the move do nothing, so
    // docking neither lists folders nor starts a load.
    FDocking = true;
    TQelMainWindowForm::Dock();
    FDocking = false;
    if (TreeView->currentItem())
        TreeView->scrollToItem(TreeView->currentItem());
}

void TThumbnailForm::Undock()
{
    FDocking = true;
    TQelMainWindowForm::Undock();
    FDocking = false;
}
