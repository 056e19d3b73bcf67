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

// Each line stresses the encoding: a space, an empty string, backslashes followed by "n", an
// embedded newline, non-ASCII text and a dash option. Decoding the encoded bytes must give the
// same list back. DecodeLines is used here as returning 1 for a complete message, 0 when more
// bytes are needed and -1 for a malformed one.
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
    // The malformed cases are a wrong header word; a last header field that is negative,
    // non-numeric or very large; an unknown backslash escape; and a line beyond the announced
    // count.
    for (const char* bad : {"HELLO\n", "ORVEK5 1 -1\n", "ORVEK5 1 x\n", "ORVEK5 1 1\nbad\\q\n",
                            "ORVEK5 1 1\na\nextra\n", "ORVEK5 1 99999999\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DecodeLines(QByteArray(bad), &out), -1);
    }
    // 200 bytes with no newline are rejected outright, not treated as an incomplete prefix. An
    // unterminated header therefore has a length limit at or below 200 bytes.
    EXPECT_EQ(DecodeLines(QByteArray(200, 'A'), &out), -1) << "a header line never ends";
}

TEST(HandOver, NoServerAndHungServerEndTheSender)
{
    // The test needs a runtime folder and stops here when RuntimeDir gives none.
    ASSERT_FALSE(RuntimeDir().isEmpty());
    const QString path = SocketPath();
    // Removing any stale socket file means the first HandOver meets no listener, and it must
    // report NoServer within its 500 ms budget.
    QFile::remove(path);
    EXPECT_EQ(HandOver({QStringLiteral("x"), QStringLiteral("y")}, 500), HandOverResult::NoServer);

    // A server that accepts the connection but never answers.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    // memcpy copies the path without a terminator; the zero-initialised sockaddr_un supplies it,
    // provided the path is shorter than sun_path.
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // The socket listens but never calls accept(). A client's connect can still complete through
    // the backlog, so HandOver meets a peer that never replies. It must give up after 300 ms and
    // report NoServer instead of hanging.
    ASSERT_EQ(listen(fd, 4), 0);
    EXPECT_EQ(HandOver({QStringLiteral("x"), QStringLiteral("y")}, 300), HandOverResult::NoServer);
    // Closing and unlinking leave no socket file behind for later tests that use the same path.
    close(fd);
    QFile::remove(path);
}

TEST(HandOver, RuntimeFolderMustBePrivate)
{
    // The real value is saved so it can be restored, and checked again, at the end.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QString open = MakeTempDir(QStringLiteral("openrun"));
    // Mode 0777 opens the folder to every user, so RuntimeDir must refuse it.
    chmod(open.toLocal8Bit().constData(), 0777);
    qputenv("XDG_RUNTIME_DIR", open.toLocal8Bit());
    const QString dir = RuntimeDir();
    EXPECT_NE(dir, open) << "a folder others may enter is never used";
    // RuntimeDir may fall back to another folder or to none. When it gives one, that folder must
    // have no group or other permission bits and must belong to the current user.
    if (!dir.isEmpty()) {
        struct stat st {};
        ASSERT_EQ(stat(dir.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        EXPECT_EQ(st.st_uid, getuid());
    }
    // After the variable is restored, RuntimeDir must return it unchanged, so the choice follows
    // the environment at each call.
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(RuntimeDir(), QString::fromLocal8Bit(saved));
}

// Kills the process at the end of the test, whatever happens.
struct ProcessGuard {
    QProcess& p;
    // Killing and then waiting up to 5 s stops a child left running by a failed assertion from
    // outliving the test or holding the socket.
    ~ProcessGuard()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

// Checks the condition before each sleep, so even a zero timeout tests it once. Returns true as
// soon as it holds, or false once more than timeoutMs has passed, polling every 20 ms.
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

// A first instance of the program in a private home, listening for later
// starts; each later start runs in the folder given.
struct Instances {
    // The program under test is looked for in BinDir.
    QString program = BinDir() + QStringLiteral("/orvek5");
    QString home = MakeTempDir(QStringLiteral("instances"));
    QString log = home + QStringLiteral("/received.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess first;
    // guard is declared after first, so it is destroyed first: the process is killed and reaped
    // while its QProcess still exists.
    ProcessGuard guard{first};

    // Starts the first instance in the folder; false when it never listens.
    bool StartFirst(const QString& folder)
    {
        // The run and config folders live under the temporary home, so the test never touches the
        // user's own socket or settings.
        const QString run = home + QStringLiteral("/run");
        const QString config = home + QStringLiteral("/config");
        QDir().mkpath(run);
        QDir().mkpath(config + QStringLiteral("/TAVIX"));
        // 0700 keeps the run folder private; RuntimeDir refuses folders that others may enter, as
        // the test above checks.
        chmod(run.toLocal8Bit().constData(), 0700);
        {
            // A first run has saved its settings: later starts hand over.
            QFile ini(config + QStringLiteral("/TAVIX/Oculen5.ini"));
            if (!ini.open(QIODevice::WriteOnly))
                return false;
            ini.write("[.]\nMultipleInstances=0\nRunned=1\n");
        }
        // The offscreen platform lets the program start without a display. HOME and the XDG
        // variables point every per-user location into the temporary home, and the log variable
        // names the file that Received reads.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("ORVEK5_REMOTE_LOG"), log);
        // env stays in the member, so StartSecond gives the later process the same locations and
        // therefore the same socket.
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.setWorkingDirectory(folder);
        first.start(program, {});
        if (!first.waitForStarted(10000))
            return false;
        // The socket file appearing in the run folder is taken as the sign that the first instance
        // listens; startup may take up to 30 s.
        return WaitFor([&] { return QFileInfo::exists(run + QStringLiteral("/orvek5.socket")); }, 30000);
    }
    // A later start with the arguments; true when it ended by itself.
    bool StartSecond(const QString& folder, const QStringList& args)
    {
        QProcess second;
        // guard2 is declared after second, so a hung second process is killed before its QProcess
        // is destroyed.
        ProcessGuard guard2{second};
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(folder);
        second.start(program, args);
        // Success needs the process to end by itself within 30 s with exit code 0. A crash, a
        // timeout or any other exit code counts as failure.
        return second.waitForFinished(30000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }
    // What the first instance received, once it is complete.
    QByteArray Received()
    {
        // The log is re-read every 20 ms until it ends with the END line, because the first
        // instance may still be writing it. After 30 s the last text read is returned, so a
        // mismatch shows the partial content.
        QByteArray received;
        WaitFor(
            [&] {
                QFile f(log);
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                received = f.readAll();
                return received.endsWith("END\n");
            },
            30000);
        return received;
    }
};

TEST(SingleInstance, SecondStartHandsItsArgumentsToTheFirst)
{
    Instances i;
    ASSERT_TRUE(QFileInfo(i.program).isExecutable()) << i.program.toStdString();
    ASSERT_TRUE(i.StartFirst(i.home)) << "the first instance never listened";
    struct stat st {};
    ASSERT_EQ(stat((i.home + QStringLiteral("/run/orvek5.socket")).toLocal8Bit().constData(), &st), 0);
    // From the moment it shows: the user's alone.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Connecting to a Unix socket needs write permission on it, so the owner's write bit must be
    // set while the group and other bits stay clear.
    EXPECT_TRUE(st.st_mode & S_IWUSR);

    const QStringList args{QStringLiteral("/nowhere/one.bmp"), QStringLiteral("-full"),
                           QStringLiteral("/nowhere/two words.bmp")};
    ASSERT_TRUE(i.StartSecond(i.home, args));
    // The log holds the program path first, then each argument, each as a "> " line, then END.
    // These arguments are absolute or options, so they arrive unchanged.
    QByteArray expected = "> " + i.program.toLocal8Bit() + "\n";
    for (const QString& a : args)
        expected += "> " + a.toLocal8Bit() + "\n";
    expected += "END\n";
    EXPECT_EQ(i.Received(), expected);
    // Handling a hand-over must not end the first instance.
    EXPECT_EQ(i.first.state(), QProcess::Running) << "the first instance keeps running";
}

TEST(SingleInstance, NamesReachTheFirstAbsoluteInTheSendersFolder)
{
    Instances i;
    // The folder as the sender's getcwd() names it.
    const QString here = QFileInfo(MakeTempDir(QStringLiteral("sender"))).canonicalFilePath();
    QDir().mkpath(here + QStringLiteral("/pics"));
    ASSERT_TRUE(i.StartFirst(i.home)) << "the first instance never listened";
    // Relative names, including the folder after -dir, are resolved against the sender's folder.
    // Options stay as they are, and "./sub/../d.png" is normalised to d.png directly in that
    // folder.
    const QStringList args{QStringLiteral("b1.png"), QStringLiteral("-dir"), QStringLiteral("pics"),
                           QStringLiteral("-nosplash"), QStringLiteral("./sub/../d.png")};
    ASSERT_TRUE(i.StartSecond(here, args));
    const QByteArray expected = "> " + i.program.toLocal8Bit() + "\n> " + here.toLocal8Bit() + "/b1.png\n" +
                                "> -dir\n> " + here.toLocal8Bit() + "/pics\n> -nosplash\n> " + here.toLocal8Bit() +
                                "/d.png\nEND\n";
    EXPECT_EQ(i.Received(), expected);
}

TEST(HandOverMessage, NamesAreMadeAbsoluteInTheWorkingFolder)
{
    // The working folder is plain text, so AbsoluteArguments is tested without any real folder.
    const QString cwd = QStringLiteral("/home/u/pics");
    const struct {
        QStringList in, out;
    } cases[] = {
        {{"/bin/orvek5", "b1.png"}, {"/bin/orvek5", "/home/u/pics/b1.png"}},
        {{"orvek5", "../x/a.jpg", "/abs/c.jpg"}, {"orvek5", "/home/u/x/a.jpg", "/abs/c.jpg"}},
        {{"p", "-DIR", "sub", "-full"}, {"p", "-DIR", "/home/u/pics/sub", "-full"}},
        {{"p", "-dir"}, {"p", "-dir"}},
        {{"p", "a.png", "", "b.png"}, {"p", "/home/u/pics/a.png", "", "/home/u/pics/b.png"}},
        {{"p", "https://host/a.png", "ftp://host/b.png"}, {"p", "https://host/a.png", "ftp://host/b.png"}},
        {{"p", "multi.tif?2"}, {"p", "/home/u/pics/multi.tif?2"}},
    };
    // Across the cases, the first element is never changed, even when relative, and ".." is
    // resolved. Options in any case stay as they are, and a trailing -dir with nothing after it is
    // kept. Empty strings stay empty, names with a scheme stay untouched, and a "?2" suffix stays
    // on the resolved name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(AbsoluteArguments(c.in, cwd), c.out);
    }
}

} // namespace
