#include "SessionBus.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kAddress[] = "DBUS_SESSION_BUS_ADDRESS";
// An address of no known transport: the library refuses it without trying
// anything.
constexpr char kNowhere[] = "disabled:";

bool IsSocket(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool CanRunDbusLaunch()
{
    // The library's own copy first, then the search path, as it runs it.
    if (::access("/usr/bin/dbus-launch", X_OK) == 0)
        return true;
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty();
}

} // namespace

bool SessionBusUnreachable()
{
    if (!qgetenv(kAddress).isEmpty())
        return false;
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty() && IsSocket(runtime + "/bus"))
        return false;
    return !CanRunDbusLaunch();
}

TNoSessionBus::TNoSessionBus()
{
    if (!SessionBusUnreachable())
        return;
    qputenv(kAddress, kNowhere);
    active_ = true;
}

TNoSessionBus::~TNoSessionBus()
{
    if (active_ && qgetenv(kAddress) == kNowhere)
        qunsetenv(kAddress);
}

} // namespace platform
