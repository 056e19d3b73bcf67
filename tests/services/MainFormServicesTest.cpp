/*
 * Checks the busy-bracket services the main form offers to long operations: BeginBusy opens a
 * bracket, ReportProgress and ReportWarning feed it, and EndBusy or EndBusyQuiet close it with a
 * done or warning text. The fixture drives every timing from a fake clock (the fixture's now) and
 * records every display call in FakeDisplay, so throttling and elapsed times are exact. The tests
 * also reach the same object through the global Host* callbacks once SetHostServices installs it.
 * They cover the logged file operations, which ask through a message box hook, and the popup and
 * busy cursor tied to the main window. TearDown clears both global hooks so no test reaches
 * services from an earlier fixture.
 */
#include "shell/MainFormServices.h"
#include "QELConfig.h"
#include "shell/TavixMessageUnit.h"

#include "MessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <climits>
#include <cstring>

namespace {

// Records each IBusyDisplay call so tests can count begin, end and image-changed calls and see
// every percent and status text that reached the image window; CurrentFileName returns whatever a
// test puts in file.
struct FakeDisplay : IBusyDisplay {
    void BeginProgress() override { ++begun; }
    void EndProgress() override { ++ended; }
    void SetProgress(int percent, const QString& caption) override
    {
        // One entry per displayed report, so a change in the list size tells a test whether a
        // ReportProgress call got through the throttle.
        percents << percent;
        // Only the latest caption is kept.
        stopCaption = caption;
    }
    void ShowStatusText(const QString& text) override { statusTexts << text; }
    void ImageChanged() override { ++changed; }
    QString CurrentFileName() const override { return file; }

    int begun = 0, ended = 0, changed = 0;
    QList<int> percents;
    QString stopCaption;
    QStringList statusTexts;
    QString file;
};

// Services on a fake clock, with a fake display and status line.
struct ServicesFixture : ::testing::Test {
    void SetUp() override
    {
        // The clock reads the fixture's now, so a test moves time forward by adding to now; no
        // real time passes.
        services.SetClock([this] { return now; });
        services.SetDisplay(&display);
        services.SetStatusLine([this](const QString& t) { statusLine << t; });
    }
    void TearDown() override
    {
        // Both hooks are global, and services dies with the fixture, so they are reset here before
        // the next test runs.
        SetHostServices(nullptr);
        platform::SetMessageBoxHook({});
    }

    TQELConfig config;
    // Tests watch config.Busy to see the bracket open and close.
    TMainFormServices services{&config};
    FakeDisplay display;
    QStringList statusLine;
    // An arbitrary non-zero start; tests only ever add to it.
    int64_t now = 1000000;
};

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so it never matches expected content such
    // as an empty file would.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Reports arrive every 10 ms from 10 to 1000 ms after BeginBusy; only the calls at 250, 500, 750
// and 1000 ms pass the throttle, each at least 250 ms after the previous shown one (the first
// after the bracket start).
TEST_F(ServicesFixture, ProgressIsThrottledTo250ms)
{
    services.BeginBusy();
    QList<int64_t> shownAt;
    const int64_t start = now;
    // Each step sets now to start + t and reports t of 1000, so the shown percent equals t / 10.
    for (int t = 10; t <= 1000; t += 10) {
        now = start + t;
        const qsizetype before = display.percents.size();
        services.ReportProgress(t, 1000, QStringLiteral("Reading"));
        // A longer percents list means this call was shown.
        if (display.percents.size() != before)
            shownAt << t;
    }
    EXPECT_EQ(shownAt, (QList<int64_t>{250, 500, 750, 1000}));
    EXPECT_EQ(display.percents, (QList<int>{25, 50, 75, 100}));
    // The caption passed to the display has the stop hint appended after a colon.
    EXPECT_EQ(display.stopCaption, QStringLiteral("Reading: \"Esc\" to stop"));
    // The status text is "<caption> : <percent>% ..." and ends with a full stop.
    EXPECT_EQ(services.StatusText(), QStringLiteral("Reading : 100% \"Esc\" to stop."));
    // While busy the status goes only to the main form's own line.
    EXPECT_EQ(display.statusTexts, QStringList());
    services.EndBusy();
}

// ProgressPercent gives -1 for a total of zero or below, clamps to 0..100 and truncates: 1 of 3
// gives 33 and 2 of 3 gives 66. Very large operands do not overflow, and INT64_MAX / 2 of the odd
// INT64_MAX is just under half, so it gives 49.
TEST_F(ServicesFixture, ProgressPercentNeverDividesByZeroOrOverflows)
{
    struct Case {
        int64_t position, total;
        int percent;
    } cases[] = {
        {5, 0, -1},
        {5, -10, -1},
        {0, 100, 0},
        {1, 3, 33},
        {2, 3, 66},
        {150, 100, 100},
        {-5, 100, 0},
        {int64_t(3) << 31, int64_t(4) << 31, 75},
        {INT64_MAX / 2, INT64_MAX, 49},
        {INT64_MAX, INT64_MAX, 100},
        {INT64_MIN, INT64_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " of " << c.total);
        EXPECT_EQ(TMainFormServices::ProgressPercent(c.position, c.total), c.percent);
    }

    services.BeginBusy();
    // 300 ms moves past the 250 ms throttle so the report is shown.
    now += 300;
    // A zero total gives percent -1: the status text then has no percent part, and the display
    // receives 0.
    services.ReportProgress(7, 0, QStringLiteral("Writing"));
    EXPECT_EQ(services.StatusText(), QStringLiteral("Writing : \"Esc\" to stop."));
    EXPECT_EQ(display.percents.last(), 0);
    services.EndBusyQuiet();
}

// Once SetHostServices installs these services, the global Host* callbacks act on them.
TEST_F(ServicesFixture, CallbacksReachTheInstalledServices)
{
    SetHostServices(&services);
    services.BeginBusy();
    // Exactly 250 ms after the bracket start is enough for a report to be shown.
    now += 250;
    // 32-bit positions near the top of the range: the percentage is taken
    // in 64 bits.
    HostProgressCallback(2000000000, 2100000000, "Decoding");
    // 2000000000 of 2100000000 is 95.2%, truncated to 95.
    EXPECT_EQ(display.percents, QList<int>{95});
    HostProgressCallback(5, 10, nullptr); // within 250 ms: not shown
    EXPECT_EQ(display.percents, QList<int>{95});

    // The first argument is not checked here; the text goes to the warning list.
    HostMessageCallback(42, "Bad strip");
    EXPECT_EQ(services.Warnings(), QStringList{QStringLiteral("Bad strip")});
    // Inside an open bracket with no stop request, the cancel poll returns 0.
    EXPECT_EQ(HostCancelCallback(), 0);
    services.EndBusyQuiet();
    // With no bracket open, the poll asks the caller to stop.
    EXPECT_EQ(HostCancelCallback(), 1); // outside a bracket

    void* block = HostGetMem(64);
    ASSERT_NE(block, nullptr);
    // Writing all 64 bytes shows the block has the requested size.
    std::memset(block, 0xAB, 64);
    // HostFreeMem returns nullptr after freeing.
    EXPECT_EQ(HostFreeMem(block), nullptr);
    // A negative size gives nullptr instead of a block.
    EXPECT_EQ(HostGetMem(-1), nullptr);
    EXPECT_EQ(HostFreeMem(nullptr), nullptr);
}

// CancelRequested is true outside a bracket. Inside one, it turns true only after StopBtnClick,
// which also clears config.Busy.
TEST_F(ServicesFixture, StopButtonDuringABracketCancels)
{
    SetHostServices(&services);
    EXPECT_TRUE(services.CancelRequested()); // no bracket open
    services.BeginBusy();
    EXPECT_TRUE(config.Busy);
    EXPECT_EQ(display.begun, 1);
    EXPECT_EQ(HostCancelCallback(), 0);
    // The click arrives while the operation runs; it takes effect when the
    // next cancel poll processes pending messages.
    QMetaObject::invokeMethod(qApp, [this] { services.StopBtnClick(); }, Qt::QueuedConnection);
    EXPECT_EQ(HostCancelCallback(), 1);
    EXPECT_FALSE(config.Busy);
    // Closing a cancelled bracket quietly still ends the progress display but does not report a
    // changed image.
    services.EndBusyQuiet();
    EXPECT_EQ(display.ended, 1);
    EXPECT_EQ(display.changed, 0);
}

TEST_F(ServicesFixture, BracketEndsWithDoneTextUnlessWarned)
{
    services.BeginBusy();
    // BeginBusy writes "Running..." to the status line.
    EXPECT_EQ(statusLine.last(), QStringLiteral("Running..."));
    // 3723004 ms; the done text drops whole hours.
    now += ((1 * 60 + 2) * 60 + 3) * 1000 + 4; // 1 h 2 min 3.004 s
    services.EndBusy();
    EXPECT_FALSE(config.Busy);
    // EndBusy tells the image window once and ends its progress display once.
    EXPECT_EQ(display.changed, 1);
    EXPECT_EQ(display.ended, 1);
    EXPECT_EQ(services.StatusText(), QStringLiteral("Done in 2m 3s 4ms"));
    EXPECT_EQ(display.statusTexts.last(), QStringLiteral("Done in 2m 3s 4ms"));

    services.BeginBusy();
    // After a warning in the bracket, EndBusy shows "Warning: <text>" instead of the done text.
    services.ReportWarning(0, QStringLiteral("Error while reading image \"a.png\""));
    now += 10;
    services.EndBusy();
    EXPECT_EQ(services.StatusText(), QStringLiteral("Warning: Error while reading image \"a.png\""));
    // Shown while busy only on the main form's line, it reaches the image
    // window at the end.
    EXPECT_EQ(display.statusTexts.last(), QStringLiteral("Warning: Error while reading image \"a.png\""));

    // A new bracket forgets the warning, the list keeps it.
    services.BeginBusy();
    // 1500 ms gives "0m 1s 500ms".
    now += 1500;
    // EndBusyQuiet also replaces the status text with the done text, but it does not call
    // ImageChanged.
    services.EndBusyQuiet();
    EXPECT_EQ(services.StatusText(), QStringLiteral("Done in 0m 1s 500ms"));
    EXPECT_EQ(services.Warnings().size(), 1);
    EXPECT_EQ(display.changed, 2); // only EndBusy tells the image window
}

// DoneText splits milliseconds into minutes, seconds and milliseconds modulo one hour: 61001 gives
// 1m 1s 1ms, 3600000 gives all zeros, and negative input gives all zeros.
TEST(MainFormServices, DoneTextDropsWholeHours)
{
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "Done in 0m 0s 0ms"},
        {999, "Done in 0m 0s 999ms"},
        {61001, "Done in 1m 1s 1ms"},
        {3723004, "Done in 2m 3s 4ms"},
        {3600000, "Done in 0m 0s 0ms"},
        {-5, "Done in 0m 0s 0ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(TMainFormServices::DoneText(c.ms), QString::fromLatin1(c.text));
    }
}

// Event kind 0 opens a bracket and kind 1 reports the given percent under the caption "Reading".
// Kind 2 closes the bracket quietly, so ImageChanged is not called.
TEST_F(ServicesFixture, ProgressEventsOpenAndCloseABracket)
{
    services.HandleProgressEvent(0, 0);
    EXPECT_TRUE(config.Busy);
    // Past the 250 ms throttle, so the kind 1 event is shown.
    now += 300;
    services.HandleProgressEvent(1, 40);
    EXPECT_EQ(display.percents, QList<int>{40});
    EXPECT_EQ(display.stopCaption, QStringLiteral("Reading: \"Esc\" to stop"));
    services.HandleProgressEvent(2, 100);
    EXPECT_FALSE(config.Busy);
    EXPECT_EQ(display.changed, 0);
}

// LogOperation writes every kind to the log. Kind 0 lines hold the time, the image's file name
// (without its folder) in brackets, then " - " and the text; with no current image the brackets
// are empty. Kind 1 has no file name part, and only kinds above 0 go to the status line.
TEST_F(ServicesFixture, LogLinesCarryTimeAndImageName)
{
    services.LogOperation(0, QStringLiteral("Filter: QEL_FILTER_BLUR"));
    display.file = QStringLiteral("/pictures/holiday/beach.jpg");
    services.LogOperation(0, QStringLiteral("Filter: QEL_FILTER_SHARPEN"));
    services.LogOperation(1, QStringLiteral("Copied file: /a/b.png"));
    services.LogOperation(-1, QStringLiteral("quiet"));
    ASSERT_EQ(services.Log().size(), 4);
    // Any bracketed text with at least one digit counts as the time, so the test does not depend
    // on the time format.
    const QString time = QStringLiteral("\\[[^\\]]*\\d[^\\]]*\\]");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1 \\[\\] - Filter: QEL_FILTER_BLUR$").arg(time))
                    .match(services.Log()[0])
                    .hasMatch())
        << services.Log()[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1 \\[beach\\.jpg\\] - Filter: QEL_FILTER_SHARPEN$").arg(time))
                    .match(services.Log()[1])
                    .hasMatch())
        << services.Log()[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1 - Copied file: /a/b.png$").arg(time))
                    .match(services.Log()[2])
                    .hasMatch())
        << services.Log()[2].toStdString();
    // Only kinds above 0 reach the status line.
    EXPECT_EQ(statusLine, QStringList{services.Log()[2]});
}

TEST_F(ServicesFixture, LoggedFileOperationsConfirmAndReport)
{
    // With these services installed, failures end up in services.Warnings().
    SetHostServices(&services); // failures are reported to the current host
    const QString dir = testsupport::MakeTempDir(QStringLiteral("fileops"));
    const QString a = dir + QStringLiteral("/a.txt"), b = dir + QStringLiteral("/b.txt");
    WriteFile(a, "alpha");
    WriteFile(b, "beta");
    QStringList asked;
    int answer = platform::idNo;
    // Replaces the real message box: each question text is recorded and the current answer is
    // returned.
    platform::SetMessageBoxHook([&](const QString& text, const QString&, int, int) {
        asked << text;
        return answer;
    });

    config.ConfirmOverwrite = true;
    config.ConfirmDelete = true;
    // Overwrite declined: the copy returns false, the target keeps its content and nothing is
    // logged.
    EXPECT_FALSE(services.CopyFileLogged(a, b));
    EXPECT_EQ(asked, QStringList{QStringLiteral("\"%1\" exists. Overwrite?").arg(a)});
    EXPECT_EQ(ReadFile(b), "beta");
    EXPECT_TRUE(services.Log().isEmpty());

    answer = platform::idYes;
    EXPECT_TRUE(services.CopyFileLogged(a, b));
    EXPECT_EQ(ReadFile(b), "alpha");
    // The log line names the source file.
    EXPECT_TRUE(services.Log().last().endsWith(QStringLiteral("] - Copied file: ") + a));

    // Onto itself: nothing happens, the file stays.
    EXPECT_FALSE(services.CopyFileLogged(a, a));
    EXPECT_FALSE(services.MoveFileLogged(a, a));
    EXPECT_EQ(ReadFile(a), "alpha");

    // Without confirmation a move on the same file system does not replace
    // an existing target.
    config.ConfirmOverwrite = false;
    WriteFile(b, "beta");
    asked.clear();
    // No question is asked; the move fails with a "Cannot move file: <source>" warning and both
    // files stay as they were.
    EXPECT_FALSE(services.MoveFileLogged(a, b));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(services.Warnings().last(), QStringLiteral("Cannot move file: ") + a);
    EXPECT_EQ(ReadFile(a), "alpha");
    EXPECT_EQ(ReadFile(b), "beta");

    // Confirmed, it replaces the target in one step.
    config.ConfirmOverwrite = true;
    // With overwrite confirmed, the move replaces b and a is gone.
    EXPECT_TRUE(services.MoveFileLogged(a, b));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(ReadFile(b), "alpha");
    EXPECT_TRUE(services.Log().last().endsWith(QStringLiteral("] - Moved file: ") + a));

    answer = platform::idNo;
    // Delete declined: the file stays and the question was "Delete \"<path>\"?".
    EXPECT_FALSE(services.DeleteFileLogged(b));
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_EQ(asked.last(), QStringLiteral("Delete \"%1\"?").arg(b));
    answer = platform::idYes;
    EXPECT_TRUE(services.DeleteFileLogged(b));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(services.Log().last().endsWith(QStringLiteral("] - Deleted file: ") + b));

    config.ConfirmDelete = false;
    // b no longer exists, so even without confirmation the delete fails with a warning.
    EXPECT_FALSE(services.DeleteFileLogged(b));
    EXPECT_EQ(services.Warnings().last(), QStringLiteral("Cannot delete file: ") + b);
    // A missing source gives a "Cannot copy file: <source>" warning and does not create the
    // target.
    EXPECT_FALSE(services.CopyFileLogged(dir + QStringLiteral("/none"), b));
    EXPECT_EQ(services.Warnings().last(), QStringLiteral("Cannot copy file: ") + dir + QStringLiteral("/none"));
    EXPECT_FALSE(QFile::exists(b));
}

// ShowPopupMessage creates a TTavMessageForm as a child of the window given to SetMainWindow,
// shows it and puts the text in msgLabel.
TEST_F(ServicesFixture, PopupMessageIsOwnedByTheMainWindow)
{
    QWidget window;
    window.setGeometry(100, 100, 800, 600);
    services.SetMainWindow(&window);
    services.ShowPopupMessage(2, QStringLiteral("Copied to clipboard"));
    auto popups = window.findChildren<TTavMessageForm*>();
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(popups[0]->msgLabel->text(), QStringLiteral("Copied to clipboard"));
    EXPECT_TRUE(popups[0]->isVisible());
    // Closed so no visible popup remains after the test.
    popups[0]->close();
}

// Destroying installed services puts a FakeHostServices back as HostServices(), so the global
// never refers to a destroyed object.
TEST(MainFormServices, UninstallsItselfOnDestruction)
{
    {
        bool busy = false;
        // Here the services are built on a bare bool busy flag instead of a config record.
        TMainFormServices services(&busy);
        SetHostServices(&services);
        EXPECT_EQ(&HostServices(), &services);
    }
    EXPECT_NE(dynamic_cast<FakeHostServices*>(&HostServices()), nullptr);
}

// BeginBusy sets the wait cursor as the override only when none is set, and EndBusy or
// EndBusyQuiet removes only what BeginBusy set.
TEST_F(ServicesFixture, BusyCursorIsShownOnceAndRestored)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    services.BeginBusy();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A second BeginBusy adds no second override, so the single EndBusy leaves none.
    services.BeginBusy(); // brackets do not nest
    services.EndBusy();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // During a full-screen slide show the cursor stays hidden.
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    // An existing override (the hidden cursor of a full-screen slide show) is left in place.
    services.BeginBusy();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    services.EndBusyQuiet();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    // This test's own restore leaves no override, so the services pushed nothing of their own.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
