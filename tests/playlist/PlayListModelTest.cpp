/*
 * Exercises the play-list model against real temporary folders, using file facts built from
 * lambdas instead of the codec host, so only .jpg, .png and .gif names count as readable. The
 * fixture builds a TPlayListModel over a fresh TQELConfig and seeds its shuffle with a fixed
 * value. It also swaps the model's message pump and end-of-list hooks for counters, so tests can
 * assert how often a scan yielded and how often the end of the list was reported. Parameterised
 * suites cover walking, sorting and drag-and-drop moves; the other tests cover shuffle
 * bookkeeping, page entries, URLs and list files, folder scans, file operations and selection.
 * Flags such as ListLoop and ListShuffle are set on the shared config just before the call they
 * should affect, because the model is handed that config's address.
 */
#include "windows/PlayListModel.h"

#include "HostServices.h"
#include "QELConfig.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// File facts without the codec host: .jpg, .png and .gif are readable.
TPlayListFileFacts FakeFacts()
{
    TPlayListFileFacts f;
    // Only the suffix decides, compared without case: photo.JPG passes, while notes.txt, x.tif and
    // list.qls do not. Paths such as /p/a.jpg need not exist to pass.
    f.IsSupportedExtension = [](const QString& name) {
        const QString ext = QFileInfo(name).suffix().toLower();
        return ext == QLatin1String("jpg") || ext == QLatin1String("png") || ext == QLatin1String("gif");
    };
    // The format name is the upper-cased suffix, e.g. x.tif gives TIF.
    f.FormatNameOfName = [](const QString& name) { return QFileInfo(name).suffix().toUpper(); };
    // Fills the three detail fields through their references. A path that does not exist yields an
    // empty type, size 0 and a null date, which DuplicatesAndMissingFiles checks for.
    f.FileRecord = [](const QString& path, QString& type, int64_t& size, QDateTime& date) {
        const QFileInfo fi(path);
        type = fi.exists() ? fi.suffix().toUpper() : QString();
        size = fi.exists() ? fi.size() : 0;
        date = fi.exists() ? fi.lastModified() : QDateTime();
    };
    return f;
}

void WriteFile(const QString& path, int bytes = 1)
{
    // Creates the parent folders first, so a path like .hidden/deep.png can be written in one
    // call.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test. The
    // file then holds `bytes` copies of 'x'.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(QByteArray(bytes, 'x'));
}

class PlayListModelTest : public ::testing::Test {
protected:
    // config is declared before list, so it is constructed first and its address is valid when
    // handed to the model.
    PlayListModelTest() : list(&config, FakeFacts())
    {
        // A fixed seed makes the shuffle orders repeat from run to run.
        list.SeedRandom(12345);
        // These hooks only count calls; tests that need the pump to act, such as stopping a scan,
        // replace it.
        list.ProcessMessages = [this] { ++pumps; };
        list.OnEndOfList = [this] { ++endOfList; };
    }

    // Adds one entry per name in the given order and does not check that the files exist.
    void Fill(const QStringList& names)
    {
        for (const QString& n : names)
            list.AddFile(n);
    }
    // Returns the displayed names, the last segment of each path, in the current row order; the
    // sort and move tests compare against this list.
    QStringList Captions() const
    {
        QStringList c;
        for (int i = 0; i < list.Count(); ++i)
            c << list.Entry(i).Caption;
        return c;
    }

    TQELConfig config;
    TPlayListModel list;
    int pumps = 0;
    int endOfList = 0;
};

// Every getter on an empty list returns an empty string or -1, and the label reads 0/0. Asking for
// a next file here does not count as reaching the end.
TEST_F(PlayListModelTest, EmptyListAnswersNothing)
{
    EXPECT_EQ(list.GetNextFile(), QString());
    EXPECT_EQ(list.GetPrevFile(), QString());
    EXPECT_EQ(list.GetFirstFile(), QString());
    EXPECT_EQ(list.GetCurrentFile(), QString());
    EXPECT_EQ(list.GetCurrentIndex(), -1);
    EXPECT_EQ(list.GetFile(0), QString());
    EXPECT_EQ(list.PositionLabel(), QStringLiteral("[Play List - 0/0]"));
    EXPECT_EQ(endOfList, 0);
}

// Walking with and without repeat and shuffle.
struct WalkCase {
    const char* name;
    int selected; // -1: none
    bool loop;
    bool next;    // false: previous
    const char* answer;
    // The row expected to be selected after the step, since a step moves the selection to the file
    // it returns.
    int selectedAfter;
    // How many times OnEndOfList must have fired.
    int endOfList;
};

class PlayListWalkTest : public PlayListModelTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(PlayListWalkTest, NextAndPrevious)
{
    const WalkCase& c = GetParam();
    Fill({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")});
    // With no selection the walk starts before the first row, so Next gives row 0.
    if (c.selected >= 0)
        list.SelectIndex(c.selected);
    // Set after filling and selecting; the loop flag is read at the moment of the step.
    config.ListLoop = c.loop;
    const QString answer = c.next ? list.GetNextFile() : list.GetPrevFile();
    EXPECT_EQ(answer, QString::fromLatin1(c.answer));
    EXPECT_EQ(list.FirstSelected(), c.selectedAfter);
    EXPECT_EQ(endOfList, c.endOfList);
}

// Only stepping forward past the last row without loop fires the end hook and keeps the selection
// on row 2. Stepping back from row 0 without loop returns empty without firing it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayListWalkTest,
    ::testing::Values(WalkCase{"NextFromNone", -1, false, true, "/p/a.jpg", 0, 0},
                      WalkCase{"NextFromFirst", 0, false, true, "/p/b.jpg", 1, 0},
                      WalkCase{"NextAtEndNoLoop", 2, false, true, "", 2, 1},
                      WalkCase{"NextAtEndLoop", 2, true, true, "/p/a.jpg", 0, 0},
                      WalkCase{"PrevFromLast", 2, false, false, "/p/b.jpg", 1, 0},
                      WalkCase{"PrevAtStartNoLoop", 0, false, false, "", 0, 0},
                      WalkCase{"PrevAtStartLoop", 0, true, false, "/p/c.jpg", 2, 0}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// Without loop, three steps return each of the three paths once, in the seeded order. The fourth
// step returns empty and fires the end hook exactly once.
TEST_F(PlayListModelTest, ShuffleWithoutRepeatPlaysEachEntryOnceThenEnds)
{
    config.ListShuffle = true;
    list.AddFilesFromDialog({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")});
    QSet<QString> seen;
    for (int k = 0; k < 3; ++k)
        seen.insert(list.GetNextFile());
    EXPECT_EQ(seen, (QSet<QString>{QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")}));
    EXPECT_EQ(endOfList, 0);
    EXPECT_EQ(list.GetNextFile(), QString());
    EXPECT_EQ(endOfList, 1);
}

// With loop on, each run of three steps covers all three entries again, and the end hook never
// fires.
TEST_F(PlayListModelTest, ShuffleWithRepeatStartsANewOrder)
{
    config.ListShuffle = true;
    config.ListLoop = true;
    list.AddFilesFromDialog({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QSet<QString> seen;
        for (int k = 0; k < 3; ++k)
            seen.insert(list.GetNextFile());
        EXPECT_EQ(seen.size(), 3);
    }
    EXPECT_EQ(endOfList, 0);
}

// Checks that the set of entries still due in a shuffled walk follows removals, row moves and
// sorts, so no removed path is returned and no unplayed one is lost.
TEST_F(PlayListModelTest, ShuffleOrderStaysValidAfterRemovalsAndMoves)
{
    config.ListShuffle = true;
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << QStringLiteral("/p/%1.jpg").arg(i);
    list.AddFilesFromDialog(names);
    QSet<QString> played;
    played.insert(list.GetNextFile());
    played.insert(list.GetNextFile());
    // Remove two entries that were not played yet, and one that was.
    QStringList removed;
    // Takes the first two rows, in row order, whose paths were not yet returned, then adds one
    // played path. Removing these three from 8 entries leaves 5.
    for (int i = 0; i < list.Count() && removed.size() < 2; ++i) {
        if (!played.contains(list.GetFile(i)))
            removed << list.GetFile(i);
    }
    removed << *played.begin();
    // Cleared first because each walk step selects the file it returns, and only the three chosen
    // rows should go.
    list.Selection()->clearSelection();
    for (const QString& r : removed)
        list.SetSelected(list.IndexOfFile(r), true);
    list.RemoveSelected();
    ASSERT_EQ(list.Count(), 5);
    // Moving and sorting rows keeps the same entries still to play.
    list.SetSelected(0, true);
    list.SetSelected(3, true);
    list.MoveSelected(-1, 0);
    list.SetSortAscending(false);
    list.SortByColumn(TPlayListModel::ColFileName);
    // 8 names minus the 2 played and the 3 removed; one removed path was also played, so 4 remain.
    QSet<QString> expected(names.begin(), names.end());
    for (const QString& p : played)
        expected.remove(p);
    for (const QString& r : removed)
        expected.remove(r);
    // Each entry still to play comes once (as many files as entries left,
    // and all of them), and nothing else.
    QStringList walked;
    for (int k = 0; k < int(expected.size()); ++k) {
        const QString f = list.GetNextFile();
        EXPECT_FALSE(f.isEmpty());
        EXPECT_TRUE(list.IndexOfFile(f) >= 0) << f.toStdString();
        walked << f;
    }
    EXPECT_EQ(QSet<QString>(walked.begin(), walked.end()), expected);
    // Once those 4 are walked, the next step finds nothing due, returns empty and fires the end
    // hook for the first time.
    EXPECT_EQ(list.GetNextFile(), QString());
    EXPECT_EQ(endOfList, 1);
}

// Sort orders: captions under each sort type, ascending.
struct SortCase {
    const char* name;
    int sortType; // 0 by column (file name), 1 number runs, 2 natural
    QStringList expected;
};

class PlayListSortTest : public PlayListModelTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(PlayListSortTest, SortsCaptions)
{
    const SortCase& c = GetParam();
    // Mixed case, digit runs of different lengths and a run followed by a letter (img2b) are
    // enough to tell the three orders apart.
    Fill({QStringLiteral("/p/img10.jpg"), QStringLiteral("/p/img2.jpg"), QStringLiteral("/p/IMG1.jpg"),
          QStringLiteral("/p/img2b.jpg"), QStringLiteral("/p/a100.jpg")});
    // Setting the type both stores it in config and re-sorts at once, as the caption check shows.
    list.SetSortType(c.sortType);
    EXPECT_EQ(int(config.ListSortType), c.sortType);
    EXPECT_EQ(Captions(), c.expected);
}

// ByText compares whole names without case, so a100 < IMG1 < img10 < img2. NumbersOnly orders by
// the digit runs 1, 2, 2, 10, 100. Natural compares the text, then the numbers as values, so img2
// and img2b come before img10.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayListSortTest,
    ::testing::Values(SortCase{"ByText", 0,
                               {"a100.jpg", "IMG1.jpg", "img10.jpg", "img2.jpg", "img2b.jpg"}},
                      SortCase{"NumbersOnly", 1,
                               {"IMG1.jpg", "img2.jpg", "img2b.jpg", "img10.jpg", "a100.jpg"}},
                      SortCase{"Natural", 2,
                               {"a100.jpg", "IMG1.jpg", "img2.jpg", "img2b.jpg", "img10.jpg"}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST_F(PlayListModelTest, ColumnClicksFlipTheDirectionAndSizeSortsByBytes)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("sizes"));
    // 900 KiB and 1.5 MiB, plus a 10-byte file and a URL whose size is unknown.
    WriteFile(dir + QStringLiteral("/small.jpg"), 900 * 1024);
    WriteFile(dir + QStringLiteral("/large.jpg"), 1536 * 1024); // 1.50 M
    WriteFile(dir + QStringLiteral("/tiny.jpg"), 10);
    Fill({dir + QStringLiteral("/small.jpg"), dir + QStringLiteral("/tiny.jpg"), dir + QStringLiteral("/large.jpg"),
          QStringLiteral("http://host/web.jpg")});
    // The first click after start sorts descending: the largest file first.
    list.ColumnClicked(TPlayListModel::ColSize);
    // A first click on a column chooses descending. The URL, with no size, sorts as the smallest,
    // so it is last here and comes first after the second click flips the direction.
    EXPECT_FALSE(list.SortAscending());
    EXPECT_EQ(Captions(), (QStringList{"large.jpg", "small.jpg", "tiny.jpg", "web.jpg"}));
    list.ColumnClicked(TPlayListModel::ColSize);
    EXPECT_EQ(Captions(), (QStringList{"web.jpg", "tiny.jpg", "small.jpg", "large.jpg"}));
    // An invalid column sorts by file name.
    list.SortByColumn(9);
    // Column 9 is out of range and falls back to column 0, the file name.
    EXPECT_EQ(list.SortColumn(), 0);
}

// Sorting moves c.jpg from row 0 to row 2, and the selection moves with it. c.jpg is therefore
// still current and, as the last row with loop not set, has no next file.
TEST_F(PlayListModelTest, SelectionFollowsItsEntryThroughASort)
{
    Fill({QStringLiteral("/p/c.jpg"), QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg")});
    list.SelectIndex(0);
    list.SortByText();
    EXPECT_EQ(list.GetCurrentFile(), QStringLiteral("/p/c.jpg"));
    EXPECT_EQ(list.GetNextFile(), QString());
}

struct MoveCase {
    const char* name;
    std::vector<int> selected;
    // The row under the drop; -1 means below all rows.
    int dropRow;
    QStringList expected;
};

class PlayListMoveTest : public PlayListModelTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PlayListMoveTest, DraggedRowsKeepTheirOrder)
{
    const MoveCase& c = GetParam();
    Fill({"/p/A", "/p/B", "/p/C", "/p/D", "/p/E", "/p/F"});
    for (int r : c.selected)
        list.SetSelected(r, true);
    // The second argument is the row the drag started from, here the first selected row.
    list.MoveSelected(c.dropRow, c.selected.front());
    EXPECT_EQ(Captions(), c.expected);
    // A move leaves nothing selected.
    EXPECT_EQ(list.FirstSelected(), -1);
}

// Selected rows keep their relative order and are lifted out. They are inserted after the drop row
// when the drag started above it (B, D after F) and before it when it started below (D, E before
// A). IntoTheMiddle starts at row 0, so A and F land after C.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayListMoveTest,
    ::testing::Values(MoveCase{"OntoALowerRow", {1, 3}, 5, {"A", "C", "E", "F", "B", "D"}},
                      MoveCase{"OntoAHigherRow", {3, 4}, 0, {"D", "E", "A", "B", "C", "F"}},
                      MoveCase{"BelowAllRows", {0, 2}, -1, {"B", "D", "E", "F", "A", "C"}},
                      MoveCase{"IntoTheMiddle", {0, 5}, 2, {"B", "C", "A", "F", "D", "E"}},
                      MoveCase{"OntoItself", {2}, 2, {"A", "B", "C", "D", "E", "F"}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// x.tif's row is replaced by page entries x.tif?0001 to ?0003, and the neighbours stay in place.
// The selection on x.tif moves to its first page.
TEST_F(PlayListModelTest, PageEntriesTakeTheFilesPlace)
{
    Fill({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/x.tif"), QStringLiteral("/p/b.jpg")});
    list.SelectIndex(1);
    list.AddPageEntries(QStringLiteral("/p/x.tif"), 3);
    EXPECT_EQ(list.Paths(), (QStringList{"/p/a.jpg", "/p/x.tif?0001", "/p/x.tif?0002", "/p/x.tif?0003", "/p/b.jpg"}));
    EXPECT_EQ(list.GetCurrentFile(), QStringLiteral("/p/x.tif?0001"));
    // A file that is not in the list changes nothing.
    list.AddPageEntries(QStringLiteral("/p/other.tif"), 2);
    EXPECT_EQ(list.Count(), 5);
}

TEST_F(PlayListModelTest, InternetLocationsAndListFiles)
{
    QStringList loaded;
    list.OnLoadList = [&](const QString& f) { loaded << f; };
    list.AddURL(QStringLiteral("example.com/pics/cat.jpg"));
    list.AddURL(QStringLiteral("https://example.com/dog.png"));
    list.AddURL(QStringLiteral("HTTP://EXAMPLE.COM/BIRD.GIF"));
    // Names ending in .qls, in any case, are not added as entries but passed to OnLoadList.
    list.AddFile(QStringLiteral("list.qls"));
    list.AddFile(QStringLiteral("/lists/other.QLS"));
    EXPECT_EQ(list.Paths(), (QStringList{"http://example.com/pics/cat.jpg", "https://example.com/dog.png",
                                         "HTTP://EXAMPLE.COM/BIRD.GIF"}));
    EXPECT_EQ(list.Entry(0).Caption, QStringLiteral("cat.jpg"));
    // URL entries carry no file details, so their size text is empty.
    EXPECT_FALSE(list.Entry(1).HasDetails);
    EXPECT_EQ(list.Entry(1).SizeText(), QString());
    // A list named relative to the working folder is read from there.
    EXPECT_EQ(loaded, (QStringList{QDir::current().absoluteFilePath(QStringLiteral("list.qls")), "/lists/other.QLS"}));
}

TEST_F(PlayListModelTest, DuplicatesAndMissingFiles)
{
    // Two rows share one path; lookup by path finds the later one, row 2.
    Fill({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/dup.jpg"), QStringLiteral("/p/dup.jpg")});
    EXPECT_EQ(list.IndexOfFile(QStringLiteral("/p/dup.jpg")), 2);
    list.SelectFile(QStringLiteral("/p/dup.jpg"));
    EXPECT_EQ(list.GetCurrentIndex(), 2);
    // For a path already present, OpenOrAddFile selects row 1, the first copy, instead of adding
    // it again. A new path is appended and becomes current (row 3).
    list.OpenOrAddFile(QStringLiteral("/p/dup.jpg"));
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    list.OpenOrAddFile(QStringLiteral("/p/new.jpg"));
    EXPECT_EQ(list.GetCurrentIndex(), 3);
    // A path that is no file still becomes an entry, with empty details.
    EXPECT_EQ(list.Entry(3).Type, QString());
    EXPECT_EQ(list.Entry(3).Size, 0);
}

TEST_F(PlayListModelTest, FolderScanTakesReadableFilesAndEntersHiddenSubFolders)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("scan"));
    WriteFile(dir + QStringLiteral("/photo.JPG"));
    WriteFile(dir + QStringLiteral("/notes.txt"));
    WriteFile(dir + QStringLiteral("/.hidden/deep.png"));
    WriteFile(dir + QStringLiteral("/sub/more.gif"));
    // A link back to the folder itself must not make the scan endless.
    ASSERT_TRUE(QFile::link(dir, dir + QStringLiteral("/sub/loop")));
    QStringList status;
    list.OnStatus = [&](const QString& s) { status << s; };

    // Without recursion only the folder's own readable files are added. The trailing slash is
    // dropped, so ListFolder equals dir without it.
    list.AddDirectory(dir + QStringLiteral("/"));
    EXPECT_EQ(list.Paths(), QStringList{dir + QStringLiteral("/photo.JPG")});
    EXPECT_EQ(list.Entry(0).Type, QStringLiteral("JPG"));
    EXPECT_EQ(list.ListFolder(), dir);
    EXPECT_FALSE(list.Loading());

    list.Clear();
    // With recursion the hidden folder and sub are entered and notes.txt is still skipped. The
    // loop link adds no duplicates, since exactly three paths come back. Status messages name each
    // sub-folder and end with Done !.
    list.SetRecursive(true);
    list.AddDirectory(dir);
    QStringList found = list.Paths();
    // Sorted because the order across sub-folders is not what this test checks.
    found.sort();
    EXPECT_EQ(found, (QStringList{dir + "/.hidden/deep.png", dir + "/photo.JPG", dir + "/sub/more.gif"}));
    EXPECT_EQ(status.last(), QStringLiteral("Done !"));
    EXPECT_TRUE(status.contains(QStringLiteral("Add : [sub]")));
}

TEST_F(PlayListModelTest, FolderScanListsFilesByName)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("order"));
    // Created out of order: the list must not follow the directory's order.
    for (const char* name : {"d10.jpg", "B2.jpg", "c3.png", "a1.png"})
        WriteFile(dir + QLatin1Char('/') + QLatin1String(name));
    list.AddDirectory(dir);
    // Entries come out by name without case (a1, B2, c3, d10), not in creation order.
    EXPECT_EQ(list.Paths(), (QStringList{dir + "/a1.png", dir + "/B2.jpg", dir + "/c3.png", dir + "/d10.jpg"}));
}

TEST_F(PlayListModelTest, LargeFolderShowsItsFirstFileEarlyAndStaysResponsive)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("large"));
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        WriteFile(dir + QStringLiteral("/f%1.jpg").arg(i, 5, 10, QLatin1Char('0')), 0);
    int countWhenFirstShown = -1;
    QString first;
    // The callback gets the first file found. At that moment the list holds exactly one entry, so
    // that file can be shown before the scan ends.
    list.AddDirectory(dir, [&](const QString& path) {
        first = path;
        countWhenFirstShown = list.Count();
    });
    EXPECT_EQ(list.Count(), kFiles);
    EXPECT_EQ(countWhenFirstShown, 1);
    EXPECT_EQ(first, list.GetFile(0));
    // The window got to handle its events many times during the scan.
    EXPECT_GE(pumps, kFiles / 256);
}

TEST_F(PlayListModelTest, EscStopsAScan)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("esc"));
    for (int i = 0; i < 2000; ++i)
        WriteFile(dir + QStringLiteral("/f%1.jpg").arg(i), 0);
    // Stops the scan from inside the second pump, while events are being handled. The list keeps
    // the files added up to then, so its count lies strictly between 0 and 2000.
    list.ProcessMessages = [this] {
        if (++pumps == 2)
            list.StopLoading();
    };
    list.AddDirectory(dir);
    EXPECT_GT(list.Count(), 0);
    EXPECT_LT(list.Count(), 2000);
}

TEST_F(PlayListModelTest, ExpandSingleFileSelectsTheFileInItsFolder)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("expand"));
    for (const char* n : {"c.jpg", "a.jpg", "b.jpg"})
        WriteFile(dir + QLatin1Char('/') + QLatin1String(n));
    // With SortOnOpen set, expanding the single opened file loads its folder's readable files
    // sorted by name and keeps that file current.
    config.SortOnOpen = true;
    list.AddFile(dir + QStringLiteral("/b.jpg"));
    list.ExpandSingleFile();
    EXPECT_EQ(Captions(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(list.GetCurrentFile(), dir + QStringLiteral("/b.jpg"));
}

TEST_F(PlayListModelTest, FileOperationsOnSelectedRows)
{
    FakeHostServices host;
    // The file operations go through the global host services. A fake is installed for this test
    // and the global is reset to null at its end.
    SetHostServices(&host);
    const QString dir = testsupport::MakeTempDir(QStringLiteral("ops"));
    const QString other = testsupport::MakeTempDir(QStringLiteral("ops-target"));
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        WriteFile(dir + QLatin1Char('/') + QLatin1String(n));
    Fill({dir + "/a.jpg", dir + "/b.jpg", dir + "/c.jpg"});
    list.SetSelected(0, true);
    list.SetSelected(2, true);
    // Into their own folder: the rows stay.
    list.MoveSelectedTo(dir);
    EXPECT_EQ(list.Count(), 3);
    list.CopySelectedTo(other);
    EXPECT_TRUE(QFileInfo::exists(other + "/a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(other + "/c.jpg"));
    // Moving to another folder drops the moved rows, leaving only b.jpg.
    list.MoveSelectedTo(other);
    EXPECT_EQ(list.Paths(), QStringList{dir + "/b.jpg"});
    list.SelectAll();
    // Deleting removes both the row and the file on disk.
    list.DeleteSelectedFiles();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir + "/b.jpg"));
    SetHostServices(nullptr);
}

TEST_F(PlayListModelTest, InvertSelectionNeedsASelection)
{
    // Inverting with nothing selected selects nothing. With row 1 selected, it selects rows 0 and
    // 2.
    Fill({"/p/a", "/p/b", "/p/c"});
    list.InvertSelection();
    EXPECT_EQ(list.FirstSelected(), -1);
    list.SetSelected(1, true);
    list.InvertSelection();
    EXPECT_EQ(list.SelectedRows(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(list.HasMultipleSelection());
}

} // namespace
