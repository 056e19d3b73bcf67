// The single-instance hand-over: the message format, the sender's timeout,
// and two real processes of the program, the second handing its arguments
// to the first.
#include "TestSupport.h"
#include "shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace testsupport;
using namespace singleinstance;

namespace {

TEST(HandOverMessage, RoundTripsAnyArguments)
{
    const QStringList lines{QStringLiteral("/usr/bin/orvek5"), QStringLiteral("a b.jpg"), QString(),
                            QStringLiteral("back\\slash\\n"), QStringLiteral("line\nfeed"),
                            QStringLiteral("Grüße.png"), QStringLiteral("-full")};
    const QByteArray data = EncodeLines(lines);
    QStringList out;
    ASSERT_EQ(DecodeLines(data, &out), 1);
    EXPECT_EQ(out, lines);
    // Every proper prefix asks for more.
    for (qsizetype n = 0; n < data.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(DecodeLines(data.left(n), &out), 0);
    }
}

TEST(HandOverMessage, RejectsMalformedMessages)
{
    QStringList out;
    for (const char* bad : {"HELLO\n", "ORVEK5 1 -1\n", "ORVEK5 1 x\n", "ORVEK5 1 1\nbad\\q\n",
                            "ORVEK5 1 1\na\nextra\n", "ORVEK5 1 99999999\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DecodeLines(QByteArray(bad), &out), -1);
    }
    EXPECT_EQ(DecodeLines(QByteArray(200, 'A'), &out), -1) << "a header line never ends";
}

TEST(HandOver, NoServerAndHungServerEndTheSender)
{
    ASSERT_FALSE(RuntimeDir().isEmpty());
    const QString path = SocketPath();
    QFile::remove(path);
    EXPECT_EQ(HandOver({QStringLiteral("x"), QStringLiteral("y")}, 500), HandOverResult::NoServer);

    // A server that accepts the connection but never answers.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    EXPECT_EQ(HandOver({QStringLiteral("x"), QStringLiteral("y")}, 300), HandOverResult::NoServer);
    close(fd);
    QFile::remove(path);
}

TEST(HandOver, RuntimeFolderMustBePrivate)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QString open = MakeTempDir(QStringLiteral("openrun"));
    chmod(open.toLocal8Bit().constData(), 0777);
    qputenv("XDG_RUNTIME_DIR", open.toLocal8Bit());
    const QString dir = RuntimeDir();
    EXPECT_NE(dir, open) << "a folder others may enter is never used";
    if (!dir.isEmpty()) {
        struct stat st {};
        ASSERT_EQ(stat(dir.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        EXPECT_EQ(st.st_uid, getuid());
    }
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(RuntimeDir(), QString::fromLocal8Bit(saved));
}

// Kills the process at the end of the test, whatever happens.
struct ProcessGuard {
    QProcess& p;
    ~ProcessGuard()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

TEST(SingleInstance, SecondStartHandsItsArgumentsToTheFirst)
{
    const QString program = BinDir() + QStringLiteral("/orvek5");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString home = MakeTempDir(QStringLiteral("instances"));
    const QString run = home + QStringLiteral("/run");
    const QString config = home + QStringLiteral("/config");
    QDir().mkpath(run);
    QDir().mkpath(config + QStringLiteral("/TAVIX"));
    chmod(run.toLocal8Bit().constData(), 0700);
    {
        // A first run has saved its settings: later starts hand over.
        QFile ini(config + QStringLiteral("/TAVIX/Oculen5.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[.]\nMultipleInstances=0\nRunned=1\n");
    }
    const QString log = home + QStringLiteral("/received.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("ORVEK5_REMOTE_LOG"), log);

    QProcess first;
    ProcessGuard guard{first};
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = run + QStringLiteral("/orvek5.socket");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(socket); }, 30000)) << "the first instance never listened";
    struct stat st {};
    ASSERT_EQ(stat(socket.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QStringList args{QStringLiteral("/nowhere/one.bmp"), QStringLiteral("-full"),
                           QStringLiteral("/nowhere/two words.bmp")};
    QProcess second;
    ProcessGuard guard2{second};
    second.setProcessEnvironment(env);
    second.start(program, args);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray received;
    ASSERT_TRUE(WaitFor(
        [&] {
            QFile f(log);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            received = f.readAll();
            return received.endsWith("END\n");
        },
        30000))
        << "nothing arrived";
    QByteArray expected = "> " + program.toLocal8Bit() + "\n";
    for (const QString& a : args)
        expected += "> " + a.toLocal8Bit() + "\n";
    expected += "END\n";
    EXPECT_EQ(received, expected);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance keeps running";
}

} // namespace
