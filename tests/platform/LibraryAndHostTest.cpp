// The library loader, the message-box hook and the host callbacks.
#include "HostServices.h"
#include "Library.h"
#include "MessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <stdexcept>

namespace {

// An ASSERT in this helper returns only from the helper, so the calling test goes on after a
// failed open.
void Touch(const QString& path, const QByteArray& data = QByteArray("x"))
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(Library, FilesOfAFolderInNameOrder)
{
    QString dir = testsupport::MakeTempDir(QStringLiteral("libs"));
    // This mix covers a wrong suffix, a trailing version number, an upper-case suffix and, below,
    // a folder whose name ends in .so.
    for (const char* name : {"b_codec.so", "a_codec.so", "C_upper.SO", "notes.txt", "a_codec.so.1", "Z.so"})
        Touch(QDir(dir).filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("folder.so")));
    QStringList files = platform::LibraryFilesIn(dir);
    QStringList names;
    for (const QString& f : files) {
        EXPECT_TRUE(QDir::isAbsolutePath(f));
        names << QFileInfo(f).fileName();
    }
    // Only regular files ending in .so in any case are kept, and they are sorted by plain
    // character order, so upper-case names come before lower-case ones.
    EXPECT_EQ(names, QStringList({"C_upper.SO", "Z.so", "a_codec.so", "b_codec.so"}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(platform::LibraryFilesIn(QDir(dir).filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(Library, LoadFailuresAreReported)
{
    QString dir = testsupport::MakeTempDir(QStringLiteral("badlib"));
    QString fake = QDir(dir).filePath(QStringLiteral("fake.so"));
    // The file exists but cannot be loaded, so the error text must be filled in.
    Touch(fake, QByteArray("not an ELF file"));
    QString error;
    EXPECT_EQ(platform::LoadLibrary(fake, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    // The error pointer is optional, and a null module or name gives null rather than a crash.
    EXPECT_EQ(platform::LoadLibrary(QDir(dir).filePath(QStringLiteral("absent.so"))), nullptr);
    EXPECT_EQ(platform::GetProcAddress(nullptr, "x"), nullptr);
    platform::FreeLibrary(nullptr);

    // This is a real library built with the tests and named by a compile-time path, so export
    // lookup is tested against a real file.
    QelModule rec = platform::LoadLibrary(QStringLiteral(QEL_RECORDING_CODEC_PATH), &error);
    ASSERT_NE(rec, nullptr) << error.toStdString();
    EXPECT_NE(platform::GetProcAddress(rec, "qelGetFormatHeader"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(rec, "noSuchExport"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(rec, nullptr), nullptr);
    platform::FreeLibrary(rec);
    EXPECT_EQ(platform::ProgramFolder(), QCoreApplication::applicationDirPath());
}

TEST(MessageBox, HookAndDefaultAnswers)
{
    // With no hook, each button set answers with its refusing choice (No, Cancel), and a plain box
    // answers OK.
    EXPECT_EQ(platform::ShowMessageBox(QStringLiteral("q"), QStringLiteral("c"), platform::mbYesNo), platform::idNo);
    EXPECT_EQ(platform::ShowMessageBox(QStringLiteral("q"), QStringLiteral("c"), platform::mbOKCancel),
              platform::idCancel);
    EXPECT_EQ(platform::ShowMessageBox(QStringLiteral("q"), QStringLiteral("c")), platform::idOK);
    QString seen;
    platform::SetMessageBoxHook([&](const QString& text, const QString& caption, int buttons, int icon) {
        seen = caption + QLatin1Char('|') + text + QLatin1Char('|') + QString::number(buttons) + QLatin1Char('|') +
               QString::number(icon);
        return int(platform::idYes);
    });
    EXPECT_EQ(platform::ShowMessageBox(QStringLiteral("Replace?"), QStringLiteral("orvek5"), platform::mbYesNoCancel,
                                       platform::miQuestion),
              platform::idYes);
    // The hook gets caption, text, buttons and icon; here the yes/no/cancel set arrives as 3 and
    // the question icon as 32.
    EXPECT_EQ(seen, QStringLiteral("orvek5|Replace?|3|32"));
    // Clearing the hook brings the default answers back.
    platform::SetMessageBoxHook(nullptr);
    EXPECT_EQ(platform::ShowMessageBox(QStringLiteral("q"), QStringLiteral("c"), platform::mbYesNo), platform::idNo);
}

namespace {

// Every callback throws, to prove the C-style callbacks below keep exceptions from leaving them.
class ThrowingHost : public FakeHostServices {
public:
    void ReportProgress(int64_t, int64_t, const QString&) override { throw std::runtime_error("progress"); }
    bool CancelRequested() override { throw std::runtime_error("cancel"); }
    void ReportWarning(int, const QString&) override { throw std::runtime_error("warning"); }
};

} // namespace

TEST(HostServices, CallbacksForwardToTheCurrentHost)
{
    FakeHostServices host;
    SetHostServices(&host);
    HostProgressCallback(5, 10, "Reading");
    // A null text still counts as a progress call; the message bytes are read as UTF-8, as the
    // expected text shows.
    HostProgressCallback(6, 10, nullptr);
    HostMessageCallback(0, "Gr\xc3\xb6\xc3\x9f" "e");
    EXPECT_EQ(host.progressCalls, 2);
    EXPECT_EQ(host.progressTexts.first(), QStringLiteral("Reading"));
    EXPECT_EQ(host.warnings, QStringList({QStringLiteral("Größe")}));
    // The fake host also puts each warning into its status line, with a prefix.
    EXPECT_EQ(host.status, QStringLiteral("Warning: Größe"));

    // Outside a BeginBusy/EndBusy bracket, cancel always answers 1, meaning stop.
    EXPECT_EQ(HostCancelCallback(), 1) << "outside a busy bracket the answer is stop";
    host.BeginBusy();
    EXPECT_EQ(HostCancelCallback(), 0);
    host.cancelNow = true;
    EXPECT_EQ(HostCancelCallback(), 1);
    host.EndBusy();

    void* block = HostGetMem(100);
    ASSERT_NE(block, nullptr);
    // Freeing returns null; a negative size is refused, while a size of zero still gives a
    // non-null block.
    EXPECT_EQ(HostFreeMem(block), nullptr);
    EXPECT_EQ(HostGetMem(-1), nullptr);
    void* empty = HostGetMem(0);
    EXPECT_NE(empty, nullptr);
    HostFreeMem(empty);
    HostFreeMem(nullptr);

    ThrowingHost thrower;
    SetHostServices(&thrower);
    EXPECT_NO_THROW(HostProgressCallback(1, 2, "x"));
    EXPECT_NO_THROW(HostMessageCallback(0, "x"));
    // An exception from CancelRequested turns into a stop answer.
    EXPECT_EQ(HostCancelCallback(), 1) << "a failing host stops the work";
    SetHostServices(nullptr);
    // After clearing, calls no longer reach the throwing host.
    EXPECT_EQ(&HostServices() == &thrower, false);
}

TEST(HostServices, FakeFileOperationsAreLogged)
{
    FakeHostServices host;
    QString dir = testsupport::MakeTempDir(QStringLiteral("fileops"));
    QString a = QDir(dir).filePath(QStringLiteral("a.txt"));
    QString b = QDir(dir).filePath(QStringLiteral("b.txt"));
    QString c = QDir(dir).filePath(QStringLiteral("c.txt"));
    Touch(a, "first");
    Touch(b, "old");
    // This copies over the existing b, moves b to c and deletes a; the second delete fails because
    // a is already gone.
    EXPECT_TRUE(host.CopyFileLogged(a, b));
    EXPECT_TRUE(host.MoveFileLogged(b, c));
    EXPECT_TRUE(host.DeleteFileLogged(a));
    EXPECT_FALSE(host.DeleteFileLogged(a));
    QFile f(c);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // c holds a's text, so the copy replaced "old" before the move.
    EXPECT_EQ(f.readAll(), QByteArray("first"));
    // Four calls leave three log entries.
    EXPECT_EQ(host.log.size(), 3);
}
