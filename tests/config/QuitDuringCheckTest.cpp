// The program, started with the automatic update check due and an update
// site that sends a byte a second, still ends when it is told to quit.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>

// The built program runs as a separate process with its own home folders, an update check due at
// start and an update site that never finishes its answer; the test passes only when the program
// exits by itself.
TEST(QuitDuringCheck, QuitEndsTheProgramWhileTheServerTrickles)
{
    const QString program = testsupport::BinDir() + QStringLiteral("/orvek5");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    // requests counts answered requests; the test expects exactly one, which shows the check did
    // start.
    int requests = 0;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [&requests, s] {
                if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                    return;
                ++requests;
                // The answered property keeps further data on the same connection from getting a
                // second reply. The header promises 100000 bytes while the timer, a child of the
                // socket and deleted with it, sends one byte a second, so the body would take
                // about 100000 s.
                s->setProperty("answered", true);
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                auto* t = new QTimer(s);
                QObject::connect(t, &QTimer::timeout, s, [s] { s->write("L"); });
                t->start(1000);
            });
        }
    });

    // A home of its own, with the check due at every start.
    const QString home = testsupport::MakeTempDir(QStringLiteral("quit-home"));
    for (const char* sub : {"/c/TAVIX", "/d", "/k", "/r"})
        QDir().mkpath(home + QLatin1String(sub));
    // Owner-only read, write and execute on the runtime folder, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(home + QStringLiteral("/r"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
    QFile settings(home + QStringLiteral("/c/TAVIX/Oculen5.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // Runned skips the wizard, UpdateAuto with UpdateDays=1 and no UpdateLast entry makes the
    // check due, the remembered play list is off, and UpdateURL points at this test's port.
    settings.write(QStringLiteral("[.]\nRunned=1\nUpdateAuto=1\nUpdateDays=1\nRememberPlayList=0\n"
                                  "UpdateURL=http://127.0.0.1:%1/\n")
                       .arg(server.serverPort())
                       .toUtf8());
    settings.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/c"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/d"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/k"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/r"));
    // Read by the program; with it at 1500 the run is expected to end well within the 10 s bound
    // checked below.
    env.insert(QStringLiteral("ORVEK5_QUIT_AFTER_MS"), QStringLiteral("1500"));
    p.setProcessEnvironment(env);
    // Merged output lets the failure messages below show everything the program printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList());
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();

    // The server lives in this process: serve it while waiting.
    QElapsedTimer t;
    t.start();
    // The server lives on this thread, so the loop alternates up to 50 ms of event handling to
    // serve it with a 20 ms wait for the exit; one long blocking wait would leave the server
    // unserved for its whole length.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        p.waitForFinished(20);
    }
    const bool ended = p.state() == QProcess::NotRunning;
    // A program still running is killed so it does not outlive the test; the assert that follows
    // then reports its output.
    if (!ended) {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "still running after 15 s:\n" << p.readAll().toStdString();
    EXPECT_EQ(requests, 1);
    EXPECT_LT(t.elapsed(), 10000); // well before the check's own deadline of 30 s
    // A normal exit with code 0, not a crash or the kill above.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAll().toStdString();
    EXPECT_EQ(p.exitCode(), 0);
}
