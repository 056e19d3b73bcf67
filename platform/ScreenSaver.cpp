/*
 * Carries out TScreenSaverBlock's inhibit and release as blocking calls to the freedesktop
 * ScreenSaver service on the session bus. Each call waits at most two seconds, and the cookie from
 * Inhibit is handed back to UnInhibit.
 */
#include "ScreenSaver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kTimeoutMs = 2000;
} // namespace

bool TScreenSaverBlock::Inhibit(const QString& reason)
{
    // A second Inhibit while one is active makes no new request, so only one cookie is ever held.
    if (active_)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    m << QCoreApplication::applicationName() << reason;
    const QDBusMessage reply = bus.call(m, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Release needs this cookie, since UnInhibit only ends the block that carries it.
    cookie_ = reply.arguments().front().toUInt();
    active_ = true;
    return true;
}

void TScreenSaverBlock::Release()
{
    if (!active_)
        return;
    // The flag is cleared before the bus check, so a lost bus still ends the block locally; the
    // reply is ignored.
    active_ = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    m << cookie_;
    bus.call(m, QDBus::Block, kTimeoutMs);
}
