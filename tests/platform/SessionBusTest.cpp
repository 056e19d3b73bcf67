// Whether a session bus can be had, from the environment the bus library
// looks at, and the address that keeps it from forking where none can.
#include "SessionBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets a variable for a scope (unset for an empty value) and puts it back.
class TEnv {
public:
    TEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

void Listen(const QString& path, int* fd)
{
    *fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(*fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    ASSERT_LT(std::size_t(p.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
    ASSERT_EQ(::bind(*fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(*fd, 1), 0);
}

} // namespace

TEST(SessionBus, ReachableWhereTheLibraryWouldFindOrStartOne)
{
    const QString root = testsupport::MakeTempDir(QStringLiteral("sessionbus"));
    QDir(root).mkpath(QStringLiteral("withsocket"));
    QDir(root).mkpath(QStringLiteral("withfile"));
    QDir(root).mkpath(QStringLiteral("empty"));
    QDir(root).mkpath(QStringLiteral("launcher"));
    int fd = -1;
    Listen(root + QStringLiteral("/withsocket/bus"), &fd);
    {
        QFile f(root + QStringLiteral("/withfile/bus"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        QFile f(root + QStringLiteral("/launcher/dbus-launch"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 1\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The library's own dbus-launch, where this machine has one, can always
    // start a bus.
    const bool systemLauncher = ::access("/usr/bin/dbus-launch", X_OK) == 0;
    const struct {
        const char* what;
        QByteArray address, runtime, path;
        bool unreachable;
    } cases[] = {
        {"an address named", "unix:path=/nowhere", "", "", false},
        {"a bus socket in the runtime folder", "", "withsocket", "", false},
        {"a plain file named bus", "", "withfile", "", true},
        {"no runtime folder", "", "", "", true},
        {"dbus-launch on the search path", "", "empty", "launcher", false},
        {"nothing at all", "", "empty", "empty", true},
    };
    const QByteArray base = QFile::encodeName(root) + '/';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        TEnv runtime("XDG_RUNTIME_DIR", c.runtime.isEmpty() ? QByteArray() : base + c.runtime);
        TEnv path("PATH", base + (c.path.isEmpty() ? QByteArray("empty") : c.path));
        const bool unreachable = c.unreachable && !systemLauncher;
        EXPECT_EQ(platform::SessionBusUnreachable(), unreachable);
        {
            platform::TNoSessionBus none;
            EXPECT_EQ(none.Active(), unreachable);
            EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), unreachable ? QByteArray("disabled:") : c.address);
        }
        // Programs started later look for a bus of their own again.
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.address);
    }
    ::close(fd);
}
