// Modify > Arithmetic: which play-list entries are used and what the user is
// told, and the pixels each operation leaves in the current image.
#include "SelCommandsFixture.h"

#include "shell/ArithmeticCommands.h"
#include "windows/PlayListModel.h"

#include <QFile>
#include <QFileInfo>

using namespace selcommands;

namespace {

// These are the popup texts the host records, with \r between the two lines.
const QString kEmptyList = QStringLiteral("Arithmetics use files selected in Play List!\rPlease, open some files and try again.");
const QString kAutomatic = QStringLiteral("Arithmetics use files selected in Play List!\rFiles are selected automatically.");
const QString kAtMostTwo = QStringLiteral("This operation needs at most 2 files\rFirst selections will be used.");

// Converts a braced list to the vector type that SelectedRows is compared with.
std::vector<int> Rows(std::initializer_list<int> rows)
{
    return rows;
}

TEST(ArithmeticFileChoice, SelectionRulesAndTheirMessages)
{
    struct Case {
        const char* what;
        int entries;
        std::vector<int> selected;
        int code;
        std::vector<int> used;          // the rows whose files are folded
        std::vector<int> selectedAfter;
        std::vector<int> kinds;
        QStringList popups;
    };
    // Codes follow the case names: 0 Lightest, 1 Darkest, 2 Difference, 3 Add, 4 Subtract, 5
    // Average. Difference with row 2 of three selected uses rows 0 and 1 but leaves all three
    // selected. Add with three selected uses the first two. Fewer than two entries gives the
    // empty-list message and no files.
    const Case cases[] = {
        {"an empty list", 0, {}, 0, {}, {}, {0}, {kEmptyList}},
        {"Difference with one selected of three", 3, {2}, 2, {0, 1}, {0, 1, 2}, {2}, {kAutomatic}},
        {"Lightest with five and none selected", 5, {}, 0, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {2}, {kAutomatic}},
        {"Darkest takes the selected ones", 5, {1, 3}, 1, {1, 3}, {1, 3}, {}, {}},
        {"Add with three selected", 4, {0, 2, 3}, 3, {0, 2}, {0, 2, 3}, {2}, {kAtMostTwo}},
        {"Average with two selected", 4, {1, 2}, 5, {1, 2}, {1, 2}, {}, {}},
        {"Lightest with the current row of five selected", 5, {2}, 0, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {2},
         {kAutomatic}},
        {"Subtract with none selected of one", 1, {}, 4, {}, {}, {0}, {kEmptyList}},
        {"Lightest with one entry", 1, {0}, 0, {}, {0}, {0}, {kEmptyList}},
    };
    const QString dir = testsupport::MakeTempDir(QStringLiteral("choice"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        SetHostServices(&host);
        TPlayListModel list;
        QStringList paths;
        for (int i = 0; i < c.entries; ++i) {
            paths << QDir(dir).filePath(QStringLiteral("e%1.bmp").arg(i));
            // Each entry is an empty file created on disk before it is added to the list.
            QFile(paths.last()).open(QIODevice::WriteOnly);
            list.AddFile(paths.last());
        }
        for (int row : c.selected)
            list.SetSelected(row, true);
        const QStringList files = ChooseArithmeticFiles(list, c.code);
        QStringList expected;
        for (int row : c.used)
            expected << paths[row];
        EXPECT_EQ(files, expected);
        EXPECT_EQ(list.SelectedRows(), c.selectedAfter);
        EXPECT_EQ(host.popups, c.popups);
        EXPECT_EQ(host.kinds, c.kinds);
        // The host is removed after each case, and the next case installs a fresh one, so popups
        // never carry over.
        SetHostServices(nullptr);
    }
}

class ArithmeticCommandsTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        // Convert builds each image from the given arguments: a and b are solid 4x3 images, c is
        // 6x5 and current is 8x8.
        a = Convert(QStringLiteral("a.bmp"), {"-size", "4x3", "xc:rgb(200,100,50)", "-type", "TrueColor"});
        b = Convert(QStringLiteral("b.bmp"), {"-size", "4x3", "xc:rgb(100,150,25)", "-type", "TrueColor"});
        c = Convert(QStringLiteral("c.bmp"), {"-size", "6x5", "xc:rgb(120,90,240)", "-type", "TrueColor"});
        current = Convert(QStringLiteral("current.bmp"), {"-size", "8x8", "xc:rgb(1,2,3)", "-type", "TrueColor"});
    }
    // The play list holds the files; the rows given are selected.
    void List(const QStringList& files, std::initializer_list<int> selected)
    {
        TPlayListModel& list = MainFormFixture::List();
        list.Clear();
        for (const QString& f : files)
            list.AddFile(f);
        // Clearing first makes the given rows the only selected ones.
        list.Selection()->clearSelection();
        for (int row : selected)
            list.SetSelected(row, true);
    }
    void Start()
    {
        // Opens the 8x8 image of colour 1,2,3. Later checks expect that colour back when nothing
        // is folded.
        Create({current});
        ASSERT_EQ(Image().Pixel(0, 0), MakeColor(1, 2, 3));
    }
    QString a, b, c, current;
};

TEST_F(ArithmeticCommandsTest, EachOperationFoldsTheSelectedFiles)
{
    struct Case {
        const char* caption;
        TColor pixel;
    };
    // With a = 200,100,50 and b = 100,150,25 per channel: Add clips 300 to 255, giving 255,250,75.
    // Subtract clips 100 - 150 to 0, giving 100,0,25. Average truncates 37.5, giving 150,125,37.
    const Case cases[] = {
        {"Lightest (Max)", MakeColor(200, 150, 50)}, {"Darkest (Min)", MakeColor(100, 100, 25)},
        {"Difference", MakeColor(100, 50, 25)},      {"Add", MakeColor(255, 250, 75)},
        {"Subtract", MakeColor(100, 0, 25)},         {"Average", MakeColor(150, 125, 37)},
    };
    Start();
    // Answers yes if the save question comes up.
    View()->AskSaveChanges = [] { return true; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.caption);
        List({a, b}, {0, 1});
        // The flag is cleared on each pass, so AsksToSave afterwards shows that this operation
        // marked the image changed.
        View()->FModified = false;
        host.popups.clear();
        host.warnings.clear();
        Trigger(k.caption);
        EXPECT_TRUE(host.popups.isEmpty()) << host.popups.join('\n').toStdString();
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();
        // The result takes the 4x3 size of the folded files, not the 8x8 size of the current
        // image.
        ASSERT_EQ(Image().Width(), 4);
        ASSERT_EQ(Image().Height(), 3);
        EXPECT_EQ(Image().Pixel(0, 0), k.pixel);
        EXPECT_EQ(Image().Pixel(3, 2), k.pixel);
        EXPECT_TRUE(AsksToSave());
    }
}

TEST_F(ArithmeticCommandsTest, TheSelectionIsMadeToFit)
{
    Start();
    // "Difference" with the third entry selected uses the first two.
    List({a, b, c}, {2});
    Trigger("Difference");
    EXPECT_EQ(host.popups, QStringList{kAutomatic});
    EXPECT_EQ(host.kinds, std::vector<int>{2});
    // Rows 0 and 1 fold to the per-channel difference of a and b: 100,50,25.
    EXPECT_EQ(Image().Pixel(0, 0), MakeColor(100, 50, 25));

    // "Lightest (Max)" with none selected folds the whole list, at the size
    // all three share.
    List({a, b, c}, {});
    View()->FModified = false;
    host.popups.clear();
    Trigger("Lightest (Max)");
    EXPECT_EQ(host.popups, QStringList{kAutomatic});
    EXPECT_EQ(MainFormFixture::List().SelectedRows(), Rows({0, 1, 2}));
    EXPECT_EQ(Image().Width(), 4);
    EXPECT_EQ(Image().Height(), 3);
    // This is the per-channel maximum over a, b and c: 200 from a, 150 from b and 240 from c.
    EXPECT_EQ(Image().Pixel(1, 1), MakeColor(200, 150, 240));
    // The window shows the folded picture at its new size.
    EXPECT_TRUE(View()->StatusText(0).startsWith(QStringLiteral("(4*3*"))) << View()->StatusText(0).toStdString();
}

TEST_F(ArithmeticCommandsTest, AFolderOpenedInTheListIsFoldedWhole)
{
    // A plain folder of same-size images, opened as the user does: its
    // current row is the only selected one.
    const QString folder = Path(QStringLiteral("same"));
    QDir().mkpath(folder);
    for (const QString& f : {a, b})
        ASSERT_TRUE(QFile::copy(f, QDir(folder).filePath(QFileInfo(f).fileName())));
    // Opens the folder through the same arguments the command line takes.
    Create({QStringLiteral("-dir"), folder});
    ASSERT_EQ(MainFormFixture::List().Count(), 2);
    ASSERT_EQ(MainFormFixture::List().SelectedRows().size(), 1u);
    View()->AskSaveChanges = [] { return true; };
    for (const auto& [caption, pixel] : {std::pair{"Lightest (Max)", MakeColor(200, 150, 50)},
                                         std::pair{"Darkest (Min)", MakeColor(100, 100, 25)}}) {
        SCOPED_TRACE(caption);
        host.popups.clear();
        host.warnings.clear();
        MainFormFixture::List().Selection()->clearSelection();
        // Only row 1 is selected, as after opening. The operation is expected to select both rows
        // and fold them.
        MainFormFixture::List().SetSelected(1, true);
        Trigger(caption);
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();
        EXPECT_EQ(host.popups, QStringList{kAutomatic});
        EXPECT_EQ(MainFormFixture::List().SelectedRows(), Rows({0, 1}));
        EXPECT_EQ(Image().Pixel(2, 1), pixel);
    }

    // One image in the list: the user is told two are needed, no error.
    MainFormFixture::List().Clear();
    MainFormFixture::List().AddFile(a);
    MainFormFixture::List().SetSelected(0, true);
    host.popups.clear();
    host.warnings.clear();
    Trigger("Lightest (Max)");
    EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();
    // The one-entry list gets the empty-list message as a popup, with no warning.
    EXPECT_EQ(host.popups, QStringList{kEmptyList});
}

TEST_F(ArithmeticCommandsTest, NothingFoldedLeavesTheImageAsItWas)
{
    Start();
    // An empty list.
    MainFormFixture::List().Clear();
    Trigger("Add");
    EXPECT_EQ(host.popups, QStringList{kEmptyList});
    // The empty-list popup comes with kind 0.
    EXPECT_EQ(host.kinds, std::vector<int>{0});

    // The first file cannot be read.
    QFile broken(Path(QStringLiteral("broken.bmp")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file starts with BM but holds no valid bitmap, so reading it fails.
    broken.write("BM this is not a bitmap");
    broken.close();
    List({broken.fileName(), a}, {0, 1});
    Trigger("Add");
    ASSERT_FALSE(host.warnings.isEmpty());
    // The failed read shows as this warning.
    EXPECT_EQ(host.warnings.last(), QStringLiteral("Error during filter execution"));
    EXPECT_FALSE(AsksToSave()) << "a failed run is no edit";

    // Unsaved edits and the save question answered Cancel.
    View()->FModified = true;
    int asked = 0;
    // Cancel on the save question: the question is asked once, the operation is abandoned and the
    // unsaved mark stays.
    View()->AskSaveChanges = [&asked] {
        ++asked;
        return false;
    };
    List({a, b}, {0, 1});
    Trigger("Average");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(AsksToSave());

    // None of the three attempts changed any pixel of the 8x8 current image.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(Image().Pixel(x, y), MakeColor(1, 2, 3)) << x << "," << y;
}

} // namespace
