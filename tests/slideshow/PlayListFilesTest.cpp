// Play-list files: byte-exact writing, relative paths that lead back to the
// same files, nested and self-including lists, and the settings a list may
// and may not change.
#include "TestSupport.h"
#include "windows/PlayListFiles.h"
#include "windows/PlayListModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace playlistfiles;

namespace {

// Every extension counts as supported, and every file is JPEG with size 0, so lists may name files
// that do not exist on disk.
TPlayListFileFacts PlainFacts()
{
    TPlayListFileFacts f;
    f.IsSupportedExtension = [](const QString&) { return true; };
    f.FormatNameOfName = [](const QString&) { return QStringLiteral("JPEG"); };
    f.FileRecord = [](const QString&, QString& type, int64_t& size, QDateTime&) {
        type = QStringLiteral("JPEG");
        size = 0;
    };
    return f;
}

// link.Get and link.Set read and write the settings field, so a test can see what a loaded list
// changed. ConfirmPlayer counts its calls and answers confirm, which is false unless the test sets
// it. OnLoadList sends list entries that are themselves lists back into loader.Load, which is how
// nested lists are expanded.
struct Fixture {
    TPlayListModel list{nullptr, PlainFacts()};
    TSlideShowSettings settings;
    TPlayListSettingsLink link;
    int confirmations = 0;
    bool confirm = false;
    // Declared after list and link, so both already exist when the loader is built from them.
    TListLoader loader{list, &link};

    Fixture()
    {
        link.Get = [this] { return settings; };
        link.Set = [this](const TSlideShowSettings& s) { settings = s; };
        link.ConfirmPlayer = [this](const QString&) {
            ++confirmations;
            return confirm;
        };
        list.OnLoadList = [this](const QString& f) { loader.Load(f); };
    }
};

// Returns an empty array when the file cannot be opened, so a missing file never equals the
// expected bytes.
QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    // Truncate keeps a shorter rewrite from leaving the old tail behind.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The expected settings section for the values set in the first test. Every setting that test
// leaves alone appears as 0 or empty.
const char kSettingsBlock[] =
    "[Slideshow options]\r\nType=2\r\nTimerInterval=3000\r\nFullScreen=1\r\nStep=7\r\nFillColor=255\r\n"
    "BmpMaxW=800\r\nBmpMaxH=600\r\nDownloadDir=\r\nShowFileName=1\r\nShowFileExt=0\r\nFullScreenStretch=0\r\n"
    "ListRepeat=1\r\nListShuffle=0\r\nListAdvanceOnWheel=0\r\nblockAPM=1\r\nshowTrayIcon=0\r\nPlaySound=0\r\n"
    "SongPerImage=0\r\nWinampCmdLine=\r\n";

} // namespace

// For each case: save, compare the bytes, load from another current folder, compare entries and
// settings, save again, and expect identical bytes. In "relative", a file under the list's folder
// becomes "img/a.jpg" and a sibling folder becomes "../photos/b.jpg". The URL and the "?2" suffix
// stay as written, and fullNames writes the absolute path.
TEST(PlayListFiles, ListsAreWrittenByteForByte)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("qls"));
    QDir().mkpath(dir + QStringLiteral("/lists/img"));
    struct Case {
        const char* name;
        QStringList entries;
        bool fullNames;
        QByteArray files;
    };
    const QString lists = dir + QStringLiteral("/lists");
    const Case cases[] = {
        {"empty", {}, false, "[Options]\r\nTavixOculen=5\r\nFiles=0\r\n"},
        {"relative",
         {lists + QStringLiteral("/img/a.jpg"), dir + QStringLiteral("/photos/b.jpg"),
          QStringLiteral("http://example.org/c.jpg"), lists + QStringLiteral("/img/d.tif?2")},
         false,
         "[Options]\r\nTavixOculen=5\r\nFiles=4\r\n[Files]\r\nFile0=img/a.jpg\r\nFile1=../photos/b.jpg\r\n"
         "File2=http://example.org/c.jpg\r\nFile3=img/d.tif?2\r\n"},
        {"absolute", {lists + QStringLiteral("/img/a.jpg")}, true,
         "[Options]\r\nTavixOculen=5\r\nFiles=1\r\n[Files]\r\nFile0=" + (lists + QStringLiteral("/img/a.jpg")).toUtf8() + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        fx.settings.Type = 2;
        fx.settings.TimerInterval = 3000;
        fx.settings.FullScreen = true;
        fx.settings.Step = 7;
        fx.settings.FillColor = 255;
        fx.settings.BmpMaxW = 800;
        fx.settings.BmpMaxH = 600;
        fx.settings.ShowFileName = true;
        fx.settings.ListRepeat = true;
        fx.settings.blockAPM = true;
        fx.list.AddFiles(c.entries);
        const QString name = lists + QLatin1Char('/') + QLatin1String(c.name); // no extension: ".qls" is added
        // The name has no extension here; the test reads the result back from name + ".qls".
        ASSERT_TRUE(SaveList(fx.list, name, c.fullNames, &fx.link));
        const QByteArray bytes = ReadAll(name + QStringLiteral(".qls"));
        EXPECT_EQ(bytes, c.files + kSettingsBlock);

        // Read back from another current folder: the same entries; saved
        // again: the same bytes.
        const QString cwd = QDir::currentPath();
        // With the current folder elsewhere, relative entries only come back right if they are
        // resolved against the list's own folder.
        QDir::setCurrent(QDir::tempPath());
        Fixture back;
        back.loader.Load(name + QStringLiteral(".qls"));
        QDir::setCurrent(cwd);
        EXPECT_EQ(back.list.Paths(), c.entries);
        EXPECT_EQ(back.settings.Type, 2);
        EXPECT_EQ(back.settings.BmpMaxW, 800);
        // Saving under the full ".qls" name must give the same file and the same bytes.
        ASSERT_TRUE(SaveList(back.list, name + QStringLiteral(".qls"), c.fullNames, &back.link));
        EXPECT_EQ(ReadAll(name + QStringLiteral(".qls")), bytes);
    }
}

// The old [Files] section had three keys; after saving one entry, File1 and File2 are gone. The
// foreign [Mine] section stays untouched, [Files] keeps its place, and [Options] is appended. With
// a null link, no settings section is written.
TEST(PlayListFiles, ShorterListLeavesNoStaleEntriesAndForeignKeysStay)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("qls"));
    const QString name = dir + QStringLiteral("/trip.qls");
    WriteAll(name, "[Mine]\r\nNote=kept\r\n[Files]\r\nFile0=a\r\nFile1=b\r\nFile2=c\r\n");
    Fixture fx;
    fx.list.AddFile(dir + QStringLiteral("/x.jpg"));
    ASSERT_TRUE(SaveList(fx.list, name, false, nullptr));
    const QByteArray bytes = ReadAll(name);
    // The list's own section keeps its place.
    EXPECT_EQ(bytes, QByteArray("[Mine]\r\nNote=kept\r\n[Files]\r\nFile0=x.jpg\r\n[Options]\r\nTavixOculen=5\r\nFiles=1\r\n"));
}

// SaveList answers false when the folder does not exist. ListFileName adds ".qls" when there is no
// extension and replaces another extension; a dot in a folder name does not count as one.
TEST(PlayListFiles, SavingIntoAMissingFolderFails)
{
    Fixture fx;
    fx.list.AddFile(QStringLiteral("/tmp/a.jpg"));
    EXPECT_FALSE(SaveList(fx.list, QStringLiteral("/nonexistent-folder-xyz/list.qls"), false, nullptr));
    EXPECT_EQ(ListFileName(QStringLiteral("/x/trip")), QStringLiteral("/x/trip.qls"));
    EXPECT_EQ(ListFileName(QStringLiteral("/x/trip.qxs")), QStringLiteral("/x/trip.qls"));
    EXPECT_EQ(ListFileName(QStringLiteral("/x.y/trip")), QStringLiteral("/x.y/trip.qls"));
}

TEST(PlayListFiles, ReadingMissingKeysNestedAndSelfIncludingLists)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("qls"));
    // Three announced, one present: one entry and two empty ones.
    WriteAll(dir + QStringLiteral("/short.qls"), "[Options]\nFiles=3\n[Files]\nFile0=a.jpg\n");
    // Windows separators in relative values; a list that names itself and
    // another list that names the first.
    WriteAll(dir + QStringLiteral("/self.qls"),
             "[Options]\nFiles=3\n[Files]\nFile0=sub\\b.jpg\nFile1=self.qls\nFile2=other.qls\n");
    WriteAll(dir + QStringLiteral("/other.qls"), "[Options]\nFiles=2\n[Files]\nFile0=c.jpg\nFile1=self.qls\n");

    Fixture fx;
    fx.loader.Load(dir + QStringLiteral("/short.qls"));
    // The entry count comes from Files=3; keys that are missing become empty entries.
    EXPECT_EQ(fx.list.Paths(), (QStringList{dir + QStringLiteral("/a.jpg"), QString(), QString()}));

    Fixture nested;
    nested.loader.Load(dir + QStringLiteral("/self.qls"));
    // Backslashes become "/". self.qls is not expanded while it is itself being read. other.qls
    // adds c.jpg, and its own reference back to self.qls adds nothing. The result is two entries.
    EXPECT_EQ(nested.list.Paths(), (QStringList{dir + QStringLiteral("/sub/b.jpg"), dir + QStringLiteral("/c.jpg")}));
    // Once read, the list may be read again: its entries come a second time.
    nested.loader.Load(dir + QStringLiteral("/self.qls"));
    // Skipping applies only while a list is being read, so a second load adds the same two entries
    // again.
    EXPECT_EQ(nested.list.Count(), 4);

    // Twice the same list doubles the entries; a missing list adds nothing.
    Fixture twice;
    twice.loader.Load(dir + QStringLiteral("/other.qls"));
    twice.loader.Load(dir + QStringLiteral("/other.qls"));
    // Each load gives c.jpg, then sub/b.jpg through self.qls. self.qls's reference back to
    // other.qls is skipped, so each load adds 2, for 4 in total.
    EXPECT_EQ(twice.list.Count(), 4); // c.jpg, then sub/b.jpg through self.qls, twice
    Fixture none;
    none.settings.PlaySound = true;
    none.settings.Step = 9;
    none.loader.Load(dir + QStringLiteral("/missing.qls"));
    EXPECT_EQ(none.list.Count(), 0);
    EXPECT_FALSE(none.settings.PlaySound); // the one key whose absence turns it off
    EXPECT_EQ(none.settings.Step, 9);
}

// The list asks to play music with its own command line. This prompts one confirmation. Refused,
// PlaySound is off and the old command line stays. A DownloadDir that does not exist is ignored.
// Step=256 keeps only its low 8 bits.
TEST(PlayListFiles, AListMayNotStartTheMusicPlayerOrPickFoldersUnasked)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("qls"));
    const QString list = dir + QStringLiteral("/music.qls");
    WriteAll(list, "[Options]\nFiles=0\n[Slideshow options]\nPlaySound=1\nWinampCmdLine=--evil \"a b\"\n"
                   "DownloadDir=/nonexistent-folder-xyz\nStep=256\n");
    Fixture refused;
    refused.settings.WinampCmdLine = QStringLiteral("--mine");
    refused.settings.DownloadDir = QStringLiteral("/tmp");
    refused.loader.Load(list);
    EXPECT_EQ(refused.confirmations, 1);
    EXPECT_FALSE(refused.settings.PlaySound);
    EXPECT_EQ(refused.settings.WinampCmdLine, QStringLiteral("--mine"));
    EXPECT_EQ(refused.settings.DownloadDir, QStringLiteral("/tmp")); // a missing folder is not taken
    EXPECT_EQ(refused.settings.Step, 0);                             // low 8 bits; the player treats 0 as 1

    Fixture allowed;
    allowed.confirm = true;
    allowed.loader.Load(list);
    EXPECT_TRUE(allowed.settings.PlaySound);
    EXPECT_EQ(allowed.settings.WinampCmdLine, QStringLiteral("--evil \"a b\""));

    // The user's own default list is trusted.
    Fixture own;
    // The second argument marks the user's own default list: no question is asked, and PlaySound
    // is taken as written.
    own.loader.Load(list, true);
    EXPECT_EQ(own.confirmations, 0);
    EXPECT_TRUE(own.settings.PlaySound);

    // A list that only names an existing folder is taken without any confirmation.
    WriteAll(list, "[Slideshow options]\nDownloadDir=" + dir.toUtf8() + "\n");
    Fixture folder;
    folder.loader.Load(list);
    EXPECT_EQ(folder.settings.DownloadDir, dir);
    EXPECT_EQ(folder.confirmations, 0);
}

// Paths are compared with case, so "/data/Lists" and "/data/lists" differ and the entry goes up
// one level. Drive paths, URLs and absolute paths stay as written. "../b.jpg" resolves against
// "/l/m" to "/l/b.jpg".
TEST(PlayListFiles, EntryTexts)
{
    EXPECT_EQ(EntryToListText(QStringLiteral("/data/Lists/x.jpg"), QStringLiteral("/data/lists"), false),
              QStringLiteral("../Lists/x.jpg")); // case matters here
    EXPECT_EQ(EntryFromListText(QStringLiteral("C:\\pics\\a.jpg"), QStringLiteral("/l")), QStringLiteral("C:\\pics\\a.jpg"));
    EXPECT_EQ(EntryFromListText(QStringLiteral("ftp://h/a.jpg"), QStringLiteral("/l")), QStringLiteral("ftp://h/a.jpg"));
    EXPECT_EQ(EntryFromListText(QStringLiteral("../b.jpg"), QStringLiteral("/l/m")), QStringLiteral("/l/b.jpg"));
    EXPECT_EQ(EntryFromListText(QStringLiteral("/abs/c.jpg"), QStringLiteral("/l")), QStringLiteral("/abs/c.jpg"));
}
