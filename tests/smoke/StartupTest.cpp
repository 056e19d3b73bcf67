// The program starts from the build tree, stays up and ends without a
// crash.
//
// It is started with ORVEK5_QUIT_AFTER_MS=1000: a program that honours the
// variable quits by itself, and must then exit with code 0. One that does
// not is still running after a second; it then gets SIGTERM and must end by
// that signal, not by a crash of its own (SIGSEGV, SIGABRT, ...).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <csignal>

TEST(Startup, ProgramStartsStaysUpAndEnds)
{
    const QString program = testsupport::BinDir() + QStringLiteral("/orvek5");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    for (const char* folder : {"/plugin_formats/qel5_format_plugin.so", "/plugin_filters/qel5_filters_plugin.so",
                               "/plugin_filters/qel5_morphology_plugin.so"})
        EXPECT_TRUE(QFileInfo::exists(testsupport::BinDir() + QLatin1String(folder))) << folder;

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVEK5_QUIT_AFTER_MS"), QStringLiteral("1000"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList());
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();

    const bool endedEarly = p.waitForFinished(1000);
    ASSERT_FALSE(endedEarly && p.exitStatus() == QProcess::CrashExit)
        << "crashed at start with signal " << p.exitCode() << ":\n" << p.readAll().toStdString();
    ASSERT_FALSE(endedEarly && p.exitCode() != 0)
        << "ended at start with code " << p.exitCode() << ":\n" << p.readAll().toStdString();
    if (endedEarly)
        return; // it quit by itself, cleanly

    // Up for a second. A program that honours the variable quits now.
    if (p.waitForFinished(2000)) {
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAll().toStdString();
        EXPECT_EQ(p.exitCode(), 0);
        return;
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000)) << "still running after SIGTERM";
    if (p.exitStatus() == QProcess::CrashExit)
        EXPECT_EQ(p.exitCode(), SIGTERM) << "ended by another signal:\n" << p.readAll().toStdString();
    else
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}
