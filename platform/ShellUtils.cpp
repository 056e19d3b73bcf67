/*
 * Desktop helpers built on Qt and the session bus. Standard folders come from QStandardPaths with
 * trailing slashes cut, and the open-with chooser goes through the desktop portal, falling back to
 * QDesktopServices. The desktop extent is the union of all screen geometries, and the kernel
 * version is parsed from uname's release text. The media-key helpers turn a message parameter or a
 * Qt key into AppCommand values, and the menu helpers act only on a QAction sender.
 */
#include "ShellUtils.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>

namespace {

QString StandardFolder(QStandardPaths::StandardLocation location)
{
    QString folder = QStandardPaths::writableLocation(location);
    // A location that is unset or not an existing folder reads as empty, so callers never get a
    // path that is not a folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    // A lone "/" is kept; "/home/u/Pictures/" becomes "/home/u/Pictures", so LastComponent gives
    // "Pictures" rather than an empty name.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString LastComponent(const QString& folder)
{
    return folder.isEmpty() ? QString() : QFileInfo(folder).fileName();
}

// The portal's chooser, sent without waiting for the answer.
bool OpenWithPortal(const QString& fileName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The portal takes an open descriptor, not a path; a file that cannot be opened for reading
    // makes OpenWithDialog fall back to the default opener.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QDBusUnixFileDescriptor descriptor(fd);
    ::close(fd); // the descriptor object holds its own duplicate
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    QVariantMap options;
    // "ask" requests the chooser instead of the default handler; the empty first argument is the
    // parent window identifier.
    options.insert(QStringLiteral("ask"), true);
    call << QString() << QVariant::fromValue(descriptor) << options;
    // send returns once the message is queued, so true does not mean a chooser appeared.
    return bus.send(call);
}

QRect DesktopRect()
{
    QRect all;
    // Without a QGuiApplication there are no screens; the empty rectangle makes all four desktop
    // edges read 0.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return all;
    // Uniting with an empty rectangle yields the other one, so the first screen starts the union.
    for (QScreen* screen : QGuiApplication::screens())
        all = all.united(screen->geometry());
    return all;
}

} // namespace

void OpenWithDialog(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    if (!OpenWithPortal(fileName))
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

bool IsBrowserAddress(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void OpenURLInBrowser(void* /*ownerWindow*/, const QString& address)
{
    // Only web and mail addresses go to the browser: a "file:" or
    // "javascript:" address from a list or a file would run or open things.
    if (!IsBrowserAddress(address))
        return;
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void GetOSVersion(int32_t& major, int32_t& minor)
{
    major = 0;
    minor = 0;
    struct utsname name;
    if (::uname(&name) != 0)
        return;
    const QStringList parts = QString::fromUtf8(name.release).split(QLatin1Char('.'));
    if (!parts.isEmpty())
        major = parts[0].toInt();
    if (parts.size() > 1) {
        QString m = parts[1];
        // Only leading digits count, because toInt fails on mixed text: for release "6.8-rc2" the
        // part "8-rc2" gives digits 1, so minor is 8.
        qsizetype digits = 0;
        while (digits < m.size() && m[digits].isDigit())
            ++digits;
        minor = m.left(digits).toInt();
    }
}

int32_t GetOSMajorVersion()
{
    int32_t major = 0, minor = 0;
    GetOSVersion(major, minor);
    return major;
}

QString GetPersonalFolder()
{
    return StandardFolder(QStandardPaths::DocumentsLocation);
}

QString GetMyPicturesFolder()
{
    return StandardFolder(QStandardPaths::PicturesLocation);
}

QString GetDesktopFolder()
{
    return StandardFolder(QStandardPaths::DesktopLocation);
}

QString GetProfileFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The desktop location's parent is used even when that folder does not exist; with no desktop
    // location at all, the home path is used.
    QString folder = desktop.isEmpty() ? QDir::homePath() : QFileInfo(desktop).path();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString GetPersonalFolderName()
{
    return LastComponent(GetPersonalFolder());
}

QString GetMyPicturesFolderName()
{
    return LastComponent(GetMyPicturesFolder());
}

QString GetDesktopFolderName()
{
    return LastComponent(GetDesktopFolder());
}

int GetDesktopLeft()
{
    return DesktopRect().left();
}

int GetDesktopTop()
{
    return DesktopRect().top();
}

int GetDesktopRight()
{
    const QRect r = DesktopRect();
    // x + width is one past the last column, unlike QRect::right(): a screen at 0 that is 1920
    // wide gives 1920.
    return r.x() + r.width();
}

int GetDesktopBottom()
{
    const QRect r = DesktopRect();
    return r.y() + r.height();
}

int GetAppCommandLParam(intptr_t lParam)
{
    // For example, 0x800B0000 shifts to 0x800B, and the mask leaves 0x00B = 11,
    // APPCOMMAND_MEDIA_NEXTTRACK.
    return int((uint32_t(uintptr_t(lParam)) >> 16) & 0x0FFF);
}

int AppCommandFromQtKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_MediaNext: return APPCOMMAND_MEDIA_NEXTTRACK;
    case Qt::Key_MediaPrevious: return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    case Qt::Key_MediaStop: return APPCOMMAND_MEDIA_STOP;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    // Play, pause and toggle all map to the one toggling command.
    case Qt::Key_MediaTogglePlayPause: return APPCOMMAND_MEDIA_PLAY_PAUSE;
    default: return 0;
    }
}

bool ToggleMenuCheck(QObject* sender)
{
    auto* action = qobject_cast<QAction*>(sender);
    if (!action)
        return false;
    // setChecked has no effect on an action that is not checkable, so the action is made checkable
    // first.
    action->setCheckable(true);
    action->setChecked(!action->isChecked());
    return action->isChecked();
}

void SetMenuCheck(QObject* sender)
{
    if (auto* action = qobject_cast<QAction*>(sender)) {
        action->setCheckable(true);
        action->setChecked(true);
    }
}
