/*
 * Keeps one running instance per user and passes later command lines to it. The first process
 * takes an exclusive flock on a lock file in a private runtime folder and listens on a local
 * socket beside it. A process that does not get the lock can call HandOver, which sends its
 * arguments, made absolute for its working folder, as a header line and one escaped line each,
 * then waits for the fixed answer. The server accepts only peers of the same user and decodes the
 * growing buffer until a message is complete. It then answers and passes the lines to
 * OnCommandLine from the event loop.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace singleinstance {

namespace {

// Bounds on a received message; a larger one is rejected as invalid.
constexpr int kMaxLines = 100000;
constexpr qsizetype kMaxMessage = 4 * 1024 * 1024;
// A connection that has not sent a complete message within this time is aborted.
constexpr int kServeTimeoutMs = 10000;
const QByteArray kMagic = QByteArrayLiteral("ORVEK5 1 ");
const QByteArray kAnswer = QByteArrayLiteral("OK\n");

// A folder of ours that no one else may enter.
bool IsPrivateDir(const QByteArray& path)
{
    struct stat st {};
    if (lstat(path.constData(), &st) != 0)
        return false;
    // lstat does not follow links, so a symbolic link fails S_ISDIR; no group or other permission
    // bit may be set.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// A backslash becomes two backslashes and a newline becomes a backslash followed by n, so each
// argument fills exactly one line of the message.
QByteArray Escape(const QString& line)
{
    QByteArray in = line.toUtf8(), out;
    out.reserve(in.size() + 2);
    for (char c : in) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Reverses Escape; a trailing lone backslash or any other escaped character makes the line
// invalid.
bool Unescape(const QByteArray& in, QString* line)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= in.size())
            return false;
        if (in[i] == '\\')
            out += '\\';
        else if (in[i] == 'n')
            out += '\n';
        else
            return false;
    }
    *line = QString::fromUtf8(out);
    return true;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for `events` on fd until the deadline; true when ready.
bool WaitFd(int fd, short events, int64_t deadline)
{
    // The time left is recomputed on each pass, so EINTR restarts the wait without extending the
    // deadline. Hang-up and error count as ready, so the following send or recv reports the
    // failure.
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, int(left));
        if (rc > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0 && !(p.revents & POLLNVAL);
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

QString RuntimeDir()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && IsPrivateDir(QByteArray(xdg)))
        return QString::fromLocal8Bit(xdg);
    // No usable runtime folder: one of our own below /tmp, checked after
    // creation so that a folder someone else planted there is never used.
    QByteArray dir = QByteArray("/tmp/orvek5-") + QByteArray::number(qulonglong(getuid()));
    if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return IsPrivateDir(dir) ? QString::fromLocal8Bit(dir) : QString();
}

QString LockPath()
{
    const QString dir = RuntimeDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/orvek5.lock");
}

QString SocketPath()
{
    const QString dir = RuntimeDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/orvek5.socket");
}

// True means this process now holds the lock. False with *failed false means another process holds
// it; false with *failed true means the lock could not be tried.
bool AcquireInstanceLock(bool* failed)
{
    if (failed)
        *failed = false;
    const QString path = LockPath();
    if (path.isEmpty()) {
        if (failed)
            *failed = true;
        return false;
    }
    // O_NOFOLLOW refuses a lock file that is a symbolic link.
    int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (failed)
            *failed = true;
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true; // held, with fd left open, until the process ends
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    if (failed)
        *failed = !held;
    return false;
}

QByteArray EncodeLines(const QStringList& lines)
{
    // Two arguments give the magic, "2" and a newline, then each escaped argument with its own
    // newline.
    QByteArray out = kMagic + QByteArray::number(lines.size()) + '\n';
    for (const QString& l : lines)
        out += Escape(l) + '\n';
    return out;
}

// Returns 1 with *lines set when data holds exactly one complete message, 0 when more bytes may
// still complete it, and -1 when it can never be valid. *lines is untouched unless 1 is returned.
int DecodeLines(const QByteArray& data, QStringList* lines)
{
    if (data.size() > kMaxMessage)
        return -1;
    const qsizetype headerEnd = data.indexOf('\n');
    if (headerEnd < 0)
        return data.size() > 64 || !kMagic.startsWith(data.left(kMagic.size())) ? -1 : 0;
    const QByteArray header = data.left(headerEnd);
    if (!header.startsWith(kMagic))
        return -1;
    bool ok = false;
    const int count = header.mid(kMagic.size()).toInt(&ok);
    if (!ok || count < 0 || count > kMaxLines)
        return -1;
    QStringList out;
    qsizetype pos = headerEnd + 1;
    for (int i = 0; i < count; ++i) {
        const qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            return 0;
        QString line;
        if (!Unescape(data.mid(pos, end - pos), &line))
            return -1;
        out << line;
        pos = end + 1;
    }
    // Bytes after the last counted line make the message invalid.
    if (pos != data.size())
        return -1;
    *lines = out;
    return 1;
}

// Index 0 is never changed. The value after -dir, in any case, is resolved even when it starts
// with '-', while URLs and absolute paths stay as they are. From /work, "pics/../a.png" becomes
// "/work/a.png".
QStringList AbsoluteArguments(const QStringList& lines, const QString& workingFolder)
{
    QStringList out = lines;
    const QDir here(workingFolder);
    for (qsizetype i = 1; i < out.size(); ++i) {
        const QString& line = out[i];
        const bool folderFollows = line.compare(QLatin1String("-dir"), Qt::CaseInsensitive) == 0;
        if (folderFollows && i + 1 < out.size())
            ++i; // the folder itself, below
        else if (line.isEmpty() || line.startsWith(QLatin1Char('-')))
            continue;
        QString& name = out[i];
        if (name.isEmpty() || name.contains(QLatin1String("://")) || QDir::isAbsolutePath(name))
            continue;
        name = QDir::cleanPath(here.absoluteFilePath(name));
    }
    return out;
}

HandOverResult HandOver(const QStringList& linesIn, int timeoutMs)
{
    const QStringList lines = AbsoluteArguments(linesIn, QDir::currentPath());
    // One deadline covers connecting, sending and waiting for the answer.
    const int64_t deadline = NowMs() + timeoutMs;
    const QByteArray path = SocketPath().toLocal8Bit();
    sockaddr_un addr{};
    // The path and its terminating zero must fit sun_path; addr is zeroed, so the copy stays
    // terminated.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(addr.sun_path))
        return HandOverResult::NoServer;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return HandOverResult::NoServer;
    auto fail = [fd] {
        close(fd);
        return HandOverResult::NoServer;
    };
    // The socket is non-blocking, so connect may still be in progress; SO_ERROR gives its outcome
    // once the socket is writable.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return fail();
        if (!WaitFd(fd, POLLOUT, deadline))
            return fail();
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return fail();
    }
    const QByteArray message = EncodeLines(lines);
    qsizetype sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE.
        ssize_t n = send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFd(fd, POLLOUT, deadline))
            continue;
        return fail();
    }
    QByteArray answer;
    // Reads until at least as many bytes as the answer has have come; every failure on the way is
    // reported as NoServer.
    while (answer.size() < kAnswer.size()) {
        if (!WaitFd(fd, POLLIN, deadline))
            return fail();
        char buf[16];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return fail();
        answer.append(buf, n);
    }
    close(fd);
    return answer.startsWith(kAnswer) ? HandOverResult::Delivered : HandOverResult::NoServer;
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent) {}

TInstanceServer::~TInstanceServer()
{
    if (server_)
        server_->close();
}

bool TInstanceServer::IsListening() const
{
    return server_ && server_->isListening();
}

bool TInstanceServer::Listen()
{
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    // Only the holder of the instance lock listens, so a socket file left
    // by a crashed instance is stale and goes.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    // The socket is made in a private folder of its own and moved into
    // place, so that it never shows with wider rights than the user's.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path))
        return false;
    chmod(path.toLocal8Bit().constData(), 0600);
    connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
    return true;
}

void TInstanceServer::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        ucred cred{};
        socklen_t len = sizeof(cred);
        const int fd = int(socket->socketDescriptor());
        // SO_PEERCRED gives the connecting process's user; any other user's connection is aborted
        // unread.
        if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Serve(socket);
    }
}

void TInstanceServer::Serve(QLocalSocket* socket)
{
    // The buffer lives for as long as the socket and is freed when the socket is destroyed; the
    // timer is the socket's child and goes with it.
    auto* buffer = new QByteArray;
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        // The whole buffer is decoded again on each read: 0 waits for more bytes, and -1 drops the
        // connection.
        buffer->append(socket->readAll());
        QStringList lines;
        const int rc = DecodeLines(*buffer, &lines);
        if (rc == 0)
            return;
        if (rc < 0) {
            socket->abort();
            return;
        }
        buffer->clear();
        socket->write(kAnswer);
        socket->flush();
        // The disconnect leads to the disconnected signal, which deletes the socket later.
        socket->disconnectFromServer();
        // The command line runs from the event loop, not inside this read.
        QTimer::singleShot(0, this, [this, lines] {
            if (OnCommandLine)
                OnCommandLine(lines);
        });
    });
    timer->start(kServeTimeoutMs);
}

} // namespace singleinstance
