/*
 * Drives a media player that offers the MPRIS interface on the D-Bus session bus, and starts its
 * program when no player runs. Each command looks the player up again by its bus name and becomes
 * one blocking method call. Stop-after-current instead subscribes to the player's property-change
 * signal, and the first track change removes that subscription and sends Stop. The lazily opened
 * bus and the watched service name are the state that the calls share.
 */
#include "TavWinamp.h"

#include "Registry.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kTimeoutMs = 3000;

} // namespace

TWinamp::TWinamp(QObject* parent) : QObject(parent) {}

TWinamp::TWinamp(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

// The session bus is opened only on first use; the constructor that takes a bus fills bus_ at
// once, so this step is skipped. bus_ is mutable so that const lookups can open it.
QDBusConnection& TWinamp::Bus() const
{
    if (!bus_)
        bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

// A set ServiceName is answered only while that name is registered. Otherwise the player names are
// sorted and the first is taken: of "org.mpris.MediaPlayer2.b" and "org.mpris.MediaPlayer2.a" the
// ".a" one wins. The dot in the prefix excludes the bare root name.
QString TWinamp::FindPlayer() const
{
    if (!Bus().isConnected() || !Bus().interface())
        return QString();
    const QStringList names = Bus().interface()->registeredServiceNames().value();
    if (!ServiceName.isEmpty())
        return names.contains(ServiceName) ? ServiceName : QString();
    QStringList players;
    for (const QString& n : names)
        if (n.startsWith(kRoot + QLatin1Char('.')))
            players << n;
    players.sort();
    return players.isEmpty() ? QString() : players.front();
}

QString TWinamp::ProgramFile() const
{
    // A settings value that names a folder gets FExeName appended. Any other value is used as the
    // program path. The result counts only when it is an executable file, and it is returned as an
    // absolute path.
    const QString named = QString::fromStdString(registry::ReadString("Software\\Winamp", "", ""));
    QString program;
    if (!named.isEmpty())
        program = QFileInfo(named).isDir() ? QDir(named).filePath(FExeName) : named;
    else
        program = QDir(QCoreApplication::applicationDirPath()).filePath(FExeName);
    const QFileInfo fi(program);
    return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
}

void TWinamp::Launch()
{
    // A registered player means there is nothing to start.
    if (!FindPlayer().isEmpty())
        return;
    const QString program = ProgramFile();
    if (program.isEmpty())
        return;
    // The parameters come from settings and list files: an argument list,
    // never a shell line.
    const QStringList args = QProcess::splitCommand(FCommandLine);
    QProcess::startDetached(program, args);
}

bool TWinamp::Call(const QString& service, const QString& interface, const QString& method)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, kPath, interface, method);
    // Waits at most three seconds; a timeout or an error reply gives false.
    const QDBusMessage reply = Bus().call(m, QDBus::Block, kTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

int TWinamp::SendCommand(int command)
{
    const QString service = FindPlayer();
    if (service.isEmpty())
        return 0;
    bool ok = false;
    switch (command) {
    case cmdPlay: ok = Call(service, kPlayer, QStringLiteral("Play")); break;
    case cmdPause: ok = Call(service, kPlayer, QStringLiteral("Pause")); break;
    case cmdStop:
        // Clearing the watched name makes a pending stop-after-current ignore later track changes.
        watched_.clear();
        ok = Call(service, kPlayer, QStringLiteral("Stop"));
        break;
    case cmdPrevious: ok = Call(service, kPlayer, QStringLiteral("Previous")); break;
    case cmdNext: ok = Call(service, kPlayer, QStringLiteral("Next")); break;
    case cmdClose: ok = Call(service, kRoot, QStringLiteral("Quit")); break;
    case cmdStopAfterCurrent:
        // MPRIS has no such command: the music stops when the player moves
        // to its next track.
        WatchTrackChange(service);
        // Reported as taken whether or not the subscription succeeded.
        ok = true;
        break;
    default: return 0;
    }
    return ok ? 1 : 0;
}

void TWinamp::WatchTrackChange(const QString& service)
{
    // Only one player is watched at a time, so the earlier subscription is dropped first.
    if (!watched_.isEmpty())
        Bus().disconnect(watched_, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                         SLOT(PlayerPropertiesChanged(QString, QVariantMap, QStringList)));
    watched_ = service;
    Bus().connect(service, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(PlayerPropertiesChanged(QString, QVariantMap, QStringList)));
}

void TWinamp::PlayerPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // Only a changed Metadata on the Player interface counts as a new track.
    if (watched_.isEmpty() || interface != kPlayer || !changed.contains(QStringLiteral("Metadata")))
        return;
    const QString service = watched_;
    // The subscription is removed before Stop, so the watch fires once.
    Bus().disconnect(service, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(PlayerPropertiesChanged(QString, QVariantMap, QStringList)));
    watched_.clear();
    Call(service, kPlayer, QStringLiteral("Stop"));
}

bool TWinamp::IsPlaying()
{
    const QString service = FindPlayer();
    if (service.isEmpty())
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(service, kPath, kProperties, QStringLiteral("Get"));
    m << kPlayer << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = Bus().call(m, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps its answer in a D-Bus variant, which must be unwrapped before
    // comparing.
    const QVariant v = reply.arguments().front().value<QDBusVariant>().variant();
    return v.toString() == QLatin1String("Playing");
}
