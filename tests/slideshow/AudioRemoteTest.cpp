// The music remote against a fake media player on a private session bus
// of its own (dbus-daemon started by the test).
#include "TestSupport.h"
#include "Registry.h"
#include "windows/TavWinamp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

namespace {

// A media player with the MPRIS object: it records the methods it is
// called with and answers the playback status. It lives on its own thread
// so that the remote's blocking calls get their answers.
class FakePlayer : public QDBusVirtualObject {
public:
    // Answers every message sent to the registered path. A Properties.Get gets the current status
    // in a variant, whatever property it names. Any other call is recorded as the interface's last
    // dotted part plus the member, so Play on "org.mpris.MediaPlayer2.Player" becomes
    // "Player.Play", and then gets an empty reply. Returning true marks the message as handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // handleMessage runs on playerThread while the test thread reads Calls(), so both calls
        // and status are touched only under this lock.
        QMutexLocker lock(&mutex);
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
            && message.member() == QLatin1String("Get")) {
            // Whatever the property, the reply is status, which is how IsPlaying sees "Playing"
            // after Play and "Stopped" after Stop.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(status))));
            return true;
        }
        // Only the last dotted part of the interface is kept, so Quit on "org.mpris.MediaPlayer2"
        // is recorded as "MediaPlayer2.Quit".
        calls << message.interface().section(QLatin1Char('.'), -1) + QLatin1Char('.') + message.member();
        // Only Play and Stop move the status; Pause, Next and Previous leave it as it was.
        if (message.member() == QLatin1String("Play"))
            status = QStringLiteral("Playing");
        if (message.member() == QLatin1String("Stop"))
            status = QStringLiteral("Stopped");
        // An empty reply lets the remote's blocking call return at once instead of waiting for a
        // timeout.
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return QString(); }

    // Returns a copy taken under the lock, so the test compares a stable list while the player
    // thread may still be appending.
    QStringList Calls()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    QMutex mutex;
    QStringList calls;
    // Starts as "Stopped", so IsPlaying answers false before any Play.
    QString status = QStringLiteral("Stopped");
};

class AudioRemoteTest : public ::testing::Test {
protected:
    // If the tool is missing, the test fails here rather than being skipped. --nofork keeps the
    // daemon as this QProcess's own child, so TearDown can terminate it. --print-address makes the
    // bus address its first line of output.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("dbus-daemon")));
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // Waits up to 10 s for the address line before reading it.
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The connection is opened under the name "remote" so TearDown can release it by that
        // name.
        remoteBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("remote")));
        ASSERT_TRUE(remoteBus->isConnected());
    }
    // The player thread is stopped before any connection goes away. remoteBus is reset before
    // disconnectFromBus, so the fixture holds no copy of the named connection. Only then is the
    // daemon terminated, with a wait of up to 5 s.
    void TearDown() override
    {
        if (playerThread.isRunning()) {
            playerThread.quit();
            playerThread.wait();
        }
        remoteBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("remote"));
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    // The player gets a connection of its own named "player". The object is moved to playerThread
    // before registration, so its messages are answered there while the remote blocks on the test
    // thread. It sits at the MPRIS object path and claims "org.mpris.MediaPlayer2.fake", which
    // FindPlayer is expected to return.
    void StartPlayer()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("player"));
        ASSERT_TRUE(bus.isConnected());
        player.moveToThread(&playerThread);
        playerThread.start();
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.fake")));
    }
    // Emits PropertiesChanged with a new Metadata entry, the change that StopAfterCurrent waits
    // for.
    void SendTrackChange()
    {
        // Looks up the "player" connection opened in StartPlayer by name, so StartPlayer must run
        // first.
        QDBusConnection bus(QStringLiteral("player"));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        QVariantMap changed;
        changed.insert(QStringLiteral("Metadata"), QVariant::fromValue(QDBusVariant(QStringLiteral("next song"))));
        // The three signal arguments are the interface name, the map of changed properties and the
        // list of invalidated ones, empty here.
        signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
        bus.send(signal);
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> remoteBus;
    FakePlayer player;
    QThread playerThread;
};

} // namespace

// With no player name on the bus, FindPlayer answers an empty name, commands answer 0 and
// IsPlaying stays false.
TEST_F(AudioRemoteTest, WithoutAPlayerEveryCommandIsANoOp)
{
    TWinamp remote(*remoteBus);
    EXPECT_EQ(remote.FindPlayer(), QString());
    EXPECT_EQ(remote.Play(), 0);
    EXPECT_EQ(remote.Next(), 0);
    EXPECT_FALSE(remote.IsPlaying());
}

// Each known command answers 1 and reaches the player in order. Close arrives as Quit on the root
// interface. The unknown command 12345 answers 0 and reaches no one: the recorded list has six
// entries for the six commands that answered 1.
TEST_F(AudioRemoteTest, CommandsReachThePlayer)
{
    StartPlayer();
    TWinamp remote(*remoteBus);
    EXPECT_EQ(remote.FindPlayer(), QStringLiteral("org.mpris.MediaPlayer2.fake"));
    EXPECT_FALSE(remote.IsPlaying());
    EXPECT_EQ(remote.Play(), 1);
    EXPECT_TRUE(remote.IsPlaying());
    EXPECT_EQ(remote.Next(), 1);
    EXPECT_EQ(remote.Previous(), 1);
    EXPECT_EQ(remote.Pause(), 1);
    EXPECT_EQ(remote.Stop(), 1);
    EXPECT_FALSE(remote.IsPlaying());
    EXPECT_EQ(remote.Close(), 1);
    EXPECT_EQ(remote.SendCommand(12345), 0);
    EXPECT_EQ(player.Calls(), (QStringList{QStringLiteral("Player.Play"), QStringLiteral("Player.Next"),
                                           QStringLiteral("Player.Previous"), QStringLiteral("Player.Pause"),
                                           QStringLiteral("Player.Stop"), QStringLiteral("MediaPlayer2.Quit")}));
    // A chosen player that does not run is no player.
    remote.ServiceName = QStringLiteral("org.mpris.MediaPlayer2.other");
    EXPECT_EQ(remote.Play(), 0);
}

// StopAfterCurrent answers 1 but sends nothing yet; the list still holds only Play. Stop must
// follow the track-change signal.
TEST_F(AudioRemoteTest, StopAfterCurrentStopsAtTheNextTrack)
{
    StartPlayer();
    TWinamp remote(*remoteBus);
    EXPECT_EQ(remote.Play(), 1);
    EXPECT_EQ(remote.StopAfterCurrent(), 1);
    EXPECT_EQ(player.Calls(), QStringList{QStringLiteral("Player.Play")});
    SendTrackChange();
    // Polls for up to 200 × 10 ms = 2 s. It processes events because the signal reaches the remote
    // through its connection on this thread.
    for (int i = 0; i < 200 && player.Calls().size() < 2; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(player.Calls(), (QStringList{QStringLiteral("Player.Play"), QStringLiteral("Player.Stop")}));
}

// The fake program is a shell script named "winamp". It writes each argument in brackets, one per
// line, to args.txt, then writes its own $0 to ran.txt. The registry's default value points at the
// folder that holds it.
TEST_F(AudioRemoteTest, LaunchStartsTheProgramWithAnArgumentList)
{
    TWinamp remote(*remoteBus);
    const QString dir = testsupport::MakeTempDir(QStringLiteral("player"));
    const QString program = dir + QStringLiteral("/winamp");
    const QString out = dir + QStringLiteral("/args.txt");
    const QString ran = dir + QStringLiteral("/ran.txt"); // the program as started, written last
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // ran.txt is written after args.txt, so once ran.txt has content, args.txt is complete.
        f.write("#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" + out.toUtf8() + "\"\necho \"$0\" > \"" +
                ran.toUtf8() + "\"\n");
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    remote.FExeName = QStringLiteral("winamp");
    // The expected output splits this into five arguments: the double quotes group "two words",
    // and ";rm", "-rf" and "x" arrive as plain words, so no shell interprets the line.
    remote.FCommandLine = QStringLiteral("--one \"two words\" ;rm -rf x");
    // The settings key names the player's folder.
    registry::WriteString("Software\\Winamp", "", dir.toStdString());
    remote.Launch();
    // Waits up to 2 s for ran.txt to have content, then returns it trimmed, or an empty array if
    // it cannot be opened.
    auto ranText = [&] {
        for (int i = 0; i < 200 && QFileInfo(ran).size() == 0; ++i)
            QThread::msleep(10);
        QFile f(ran);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    // $0 is the path the script was started under, so this checks that Launch used the registry
    // folder plus "/winamp".
    EXPECT_EQ(ranText(), program.toUtf8());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[--one]\n[two words]\n[;rm]\n[-rf]\n[x]\n"));

    // With a player running nothing is started.
    ASSERT_TRUE(QFile::remove(ran));
    // With a player now on the bus, Launch must start nothing. After 300 ms, ran.txt must still be
    // absent.
    StartPlayer();
    remote.Launch();
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(ran));
    // Deletes the registry value so later tests do not find this folder.
    registry::DeleteValue("Software\\Winamp", "");
}
