// Confirmed file operations, the per-user folders and the shell queries.
#include "CommonTypesUnit.h"
#include "FileUtils.h"
#include "HostServices.h"
#include "MessageBox.h"
#include "SafeSaveFile.h"
#include "ShellUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the whole file, or the marker "<missing>" when it cannot be opened, so a deleted file
// never matches the content a test expects, not even an empty one.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates or truncates the named file inside dir and returns its full path, which the tests then
// pass to the functions under test.
QString Write(const QString& dir, const char* name, const QByteArray& content)
{
    const QString p = QDir(dir).filePath(QString::fromUtf8(name));
    QFile f(p);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return p;
}

// Each test gets a fresh temporary folder, a fake host that collects warnings, and a message-box
// hook that records each question and returns whatever answer holds at that moment, so
// confirmations run without any window.
class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("fileutils"));
        // Only the question text is kept; the caption and the two int arguments are ignored, and
        // every question gets the same answer until a test changes it.
        platform::SetMessageBoxHook([this](const QString& text, const QString&, int, int) {
            questions << text;
            return answer;
        });
    }
    void TearDown() override
    {
        // The hook and the host pointer are both cleared so later tests in the same process never
        // call into this destroyed fixture.
        platform::SetMessageBoxHook({});
        SetHostServices(nullptr);
    }

    FakeHostServices host;
    QString dir;
    QStringList questions;
    // Defaults to Yes; a test that wants refusal sets idNo before the call it concerns.
    int answer = platform::idYes;
};

// A source equal to the target, or an empty name on either side, gives false with no question and
// no warning, and the file keeps its content.
TEST_F(FileUtilsTest, MoveOntoItselfOrWithoutNamesDoesNothing)
{
    const QString a = Write(dir, "a.jpg", "A");
    EXPECT_FALSE(MoveFileWithConfirm(a, a, true));
    EXPECT_FALSE(MoveFileWithConfirm(QString(), a, true));
    EXPECT_FALSE(MoveFileWithConfirm(a, QString(), true));
    EXPECT_EQ(Read(a), "A");
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(host.warnings.isEmpty());
}

// The order of steps matters: a.jpg is moved only after the two refused attempts, and the last
// move shows that a target that does not exist needs no question even with confirmation off.
TEST_F(FileUtilsTest, MoveOnTheSameFileSystem)
{
    const QString a = Write(dir, "a.jpg", "A");
    const QString b = Write(dir, "b.jpg", "B");
    // Without confirmation an existing target makes the move fail.
    EXPECT_FALSE(MoveFileWithConfirm(a, b, false));
    // The warning names the source path, not the target.
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Cannot move file: ") + a});
    EXPECT_EQ(Read(b), "B");
    EXPECT_EQ(Read(a), "A");

    // Asked, "No" keeps both.
    answer = platform::idNo;
    EXPECT_FALSE(MoveFileWithConfirm(a, b, true));
    // Exactly one question is asked, and its text is built from the path a.
    EXPECT_EQ(questions, QStringList{QStringLiteral("\"%1\" exists. Overwrite?").arg(a)});
    EXPECT_EQ(Read(b), "B");

    // "Yes" replaces the target.
    answer = platform::idYes;
    EXPECT_TRUE(MoveFileWithConfirm(a, b, true));
    EXPECT_EQ(Read(b), "A");
    // After a successful move the source is gone, so this is a move and not a copy.
    EXPECT_FALSE(QFileInfo::exists(a));

    const QString c = QDir(dir).filePath(QStringLiteral("c.jpg"));
    EXPECT_TRUE(MoveFileWithConfirm(b, c, false));
    EXPECT_EQ(Read(c), "A");
}

// Confirming and then failing must still return false, warn with the missing source's path, and
// leave b holding "B".
TEST_F(FileUtilsTest, FailedMoveAfterYesKeepsTheTarget)
{
    const QString b = Write(dir, "b.jpg", "B");
    const QString missing = QDir(dir).filePath(QStringLiteral("missing.jpg"));
    answer = platform::idYes;
    // The user agrees to replace b.jpg, then the move itself fails.
    EXPECT_FALSE(MoveFileWithConfirm(missing, b, true));
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(Read(b), "B") << "the target is kept";
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Cannot move file: ") + missing});
}

// No refuses the copy and confirmation off overwrites without asking; a missing source gives a
// warning naming it and leaves b unchanged.
TEST_F(FileUtilsTest, CopyOverwritesAndLeavesNoPartialFile)
{
    const QString a = Write(dir, "a.jpg", "AAAA");
    const QString b = Write(dir, "b.jpg", "B");
    answer = platform::idNo;
    EXPECT_FALSE(CopyFileWithConfirm(a, b, true));
    EXPECT_EQ(Read(b), "B");
    EXPECT_TRUE(CopyFileWithConfirm(a, b, false));
    EXPECT_EQ(Read(b), "AAAA");
    EXPECT_EQ(Read(a), "AAAA");

    host.warnings.clear();
    const QString missing = QDir(dir).filePath(QStringLiteral("missing.jpg"));
    EXPECT_FALSE(CopyFileWithConfirm(missing, b, false));
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Cannot copy file: ") + missing});
    // The count of 2 includes hidden entries, so any temporary or partial file left by the copies
    // would raise it.
    EXPECT_EQ(Read(b), "AAAA");
    // Nothing but the two files is left in the folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(FileUtilsTest, TheSafeWriterReplacesWholeKeepsModesAndLeavesNothingElse)
{
    // Lists every entry, hidden and system ones included, so a temporary file left behind would
    // show up in the counts below.
    auto names = [&] { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };
    // Uses lstat, so for a symbolic link it reports the link itself; this is what lets S_ISLNK
    // tell whether the link survived. Gives 0 when lstat fails.
    auto mode = [](const QString& p) {
        struct stat st{};
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? unsigned(st.st_mode) : 0u;
    };
    const QString a = Write(dir, "a.ini", "old");
    // 0640 differs from the usual default mode, so the check after Commit can tell a kept mode
    // from a fresh one.
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0640), 0);
    {
        SCOPED_TRACE("an existing file keeps its mode");
        SafeSaveFile f(a);
        ASSERT_TRUE(f.Open());
        f.write("new");
        ASSERT_TRUE(f.Commit());
        EXPECT_EQ(Read(a), "new");
        // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(mode(a) & 07777, 0640u);
    }
    const QString n = QDir(dir).filePath(QStringLiteral("n.ini"));
    {
        SCOPED_TRACE("a new file gets the mode asked for");
        // SafeTarget takes a native byte path and hands back a raw file descriptor, which the test
        // writes and closes itself before Commit.
        SafeTarget t(QFile::encodeName(n).toStdString());
        t.SetNewFileMode(0600);
        const int fd = t.Open();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        ASSERT_TRUE(t.Commit());
        EXPECT_EQ(Read(n), "x");
        EXPECT_EQ(mode(n) & 07777, 0600u);
    }
    {
        // Neither object is committed before the closing brace; the checks after the block show
        // a.ini still holds "new" and no temporary file remains.
        SCOPED_TRACE("writes never committed leave nothing");
        SafeSaveFile open(a);
        ASSERT_TRUE(open.Open());
        open.write("lost");
        SafeSaveFile named(a);
        ASSERT_TRUE(named.Create());
        EXPECT_EQ(QFileInfo(named.TempName()).fileName(), QStringLiteral("a.ini")); // the target's own name
        // Create gives a temporary named like the target but placed outside the target's folder.
        EXPECT_NE(QFileInfo(named.TempName()).absolutePath(), QDir(dir).absolutePath());
    }
    EXPECT_EQ(Read(a), "new");
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a.ini"), QStringLiteral("n.ini")}));
    {
        // CommitNew with false returns false and leaves an existing file alone; a free name such
        // as d1.jpg receives the data.
        SCOPED_TRACE("a file given a new name never replaces one");
        SafeSaveFile f(QDir(dir).filePath(QStringLiteral("d.jpg")));
        ASSERT_TRUE(f.Open());
        f.write("download");
        EXPECT_FALSE(f.CommitNew(a, false));
        EXPECT_EQ(Read(a), "new");
        EXPECT_TRUE(f.CommitNew(QDir(dir).filePath(QStringLiteral("d1.jpg")), false));
        EXPECT_EQ(Read(QDir(dir).filePath(QStringLiteral("d1.jpg"))), "download");
    }
    {
        // By default a write through a link lands in the file it points to and keeps the link;
        // Link::Replace puts a regular file where the link was and leaves a.ini holding "through".
        SCOPED_TRACE("through a link, or in its place");
        const QString link = QDir(dir).filePath(QStringLiteral("link.ini"));
        ASSERT_TRUE(QFile::link(a, link));
        SafeSaveFile through(link);
        ASSERT_TRUE(through.Open());
        through.write("through");
        ASSERT_TRUE(through.Commit());
        EXPECT_TRUE(S_ISLNK(mode(link)));
        EXPECT_EQ(Read(a), "through");
        SafeSaveFile replace(link, SafeSaveFile::Link::Replace);
        ASSERT_TRUE(replace.Open());
        replace.write("replaced");
        ASSERT_TRUE(replace.Commit());
        EXPECT_TRUE(S_ISREG(mode(link)));
        EXPECT_EQ(Read(link), "replaced");
        EXPECT_EQ(Read(a), "through");
    }
    // Four entries are a.ini, n.ini, d1.jpg and link.ini; d.jpg, the name the CommitNew writer was
    // built with, never appears.
    EXPECT_EQ(names().size(), 4);
}

TEST_F(FileUtilsTest, DeleteWithConfirmation)
{
    const QString a = Write(dir, "a.jpg", "A");
    answer = platform::idNo;
    // With confirmation and No the file stays, and the question is "Delete" followed by the quoted
    // path.
    EXPECT_FALSE(DeleteFileWithConfirm(a, true, true));
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Delete \"%1\"?").arg(a)});
    EXPECT_TRUE(DeleteFileWithConfirm(a, false, true));
    EXPECT_FALSE(QFileInfo::exists(a));
    // With the third argument false, deleting a file that is already gone gives false and no
    // warning, while DeleteFileReport on the same path adds one.
    EXPECT_FALSE(DeleteFileWithConfirm(a, false, false));
    EXPECT_TRUE(host.warnings.isEmpty());
    EXPECT_FALSE(DeleteFileReport(a, false));
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Cannot delete file: ") + a});
    EXPECT_FALSE(DeleteFileWithConfirm(QString(), false, true));
}

TEST_F(FileUtilsTest, FoldersAndDrives)
{
    // Only the folders are compared, and case counts: /a/B and /a/b differ.
    EXPECT_TRUE(SameFolder(QStringLiteral("/a/b/x.jpg"), QStringLiteral("/a/b/y.png")));
    EXPECT_FALSE(SameFolder(QStringLiteral("/a/B/x.jpg"), QStringLiteral("/a/b/x.jpg")));
    // The second path's subfolder "new" does not exist, yet the two paths still count as on the
    // same drive.
    EXPECT_TRUE(SameDrive(QDir(dir).filePath(QStringLiteral("x")), QDir(dir).filePath(QStringLiteral("new/y"))));

    // The folders are created first so the isDir check below has something to find.
    CreateUserScriptFolders();
    EXPECT_TRUE(QFileInfo(ProductDataPath() + QStringLiteral("/scripts")).isDir());
    EXPECT_TRUE(ProductDataPath().startsWith(testsupport::TestHome()));
    EXPECT_TRUE(ProductDataPath().endsWith(QStringLiteral("/TAVIX/Oculen5")));
    // MakerDataFolder is appended to the user data folder directly, with no separator added.
    EXPECT_EQ(MakerDataPath(), GetUserDataFolder() + QString::fromUtf8(MakerDataFolder));
}

// The scheme matches without regard to case, a bare www address counts as web, and mailto is
// allowed; file, a local path, javascript, ftp, smb and the empty string are all refused.
TEST_F(FileUtilsTest, OnlyWebAndMailAddressesGoToTheBrowser)
{
    struct Case {
        const char* address;
        bool browser;
    } cases[] = {
        {"http://example.org/a.jpg", true},
        {"HTTPS://example.org/", true},
        {"www.example.org", true}, // typed without a scheme: a web address
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"/home/user/run.sh", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsBrowserAddress(QString::fromUtf8(c.address)), c.browser);
    }
}

TEST_F(FileUtilsTest, ShellQueries)
{
    // The two values show the command comes from the high 16 bits with the top four dropped:
    // 0x800E becomes 0x00E, which is 14, and 0x000B is 11.
    EXPECT_EQ(GetAppCommandLParam(intptr_t(0x800E0000)), 14);
    EXPECT_EQ(GetAppCommandLParam(intptr_t(0x000B1234)), 11);
    EXPECT_EQ(AppCommandFromQtKey(Qt::Key_MediaTogglePlayPause), APPCOMMAND_MEDIA_PLAY_PAUSE);
    EXPECT_EQ(AppCommandFromQtKey(Qt::Key_MediaNext), APPCOMMAND_MEDIA_NEXTTRACK);
    EXPECT_EQ(AppCommandFromQtKey(Qt::Key_A), 0);
    EXPECT_GT(GetOSMajorVersion(), 0);
    EXPECT_FALSE(GetProfileFolder().endsWith(QLatin1Char('/')));
    EXPECT_LE(GetDesktopLeft(), GetDesktopRight());

    // ToggleMenuCheck returns the new checked state; a plain QObject that is no action gives
    // false, and SetMenuCheck on it must simply return.
    QAction action(nullptr);
    EXPECT_TRUE(ToggleMenuCheck(&action));
    EXPECT_FALSE(ToggleMenuCheck(&action));
    SetMenuCheck(&action);
    EXPECT_TRUE(action.isChecked());
    QObject other;
    EXPECT_FALSE(ToggleMenuCheck(&other));
    SetMenuCheck(&other);
}

} // namespace
