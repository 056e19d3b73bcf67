// One running instance per user: a lock file tells a start whether an
// instance runs already, and a local socket carries a later start's command
// line to it. Both live in the user's private runtime folder
// ($XDG_RUNTIME_DIR), so no other local user can reach them; the socket is
// mode 0600 and the receiver also checks the peer's user id.
//
// The hand-over: one header line "ORVEK5 1 <count>", then <count> lines,
// the sender's own path first and one argument a line (backslash and line
// feed escaped as "\\" and "\n"); the receiver answers "OK" once it holds
// the whole message.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace singleinstance {

// The per-user folder of the lock and the socket: $XDG_RUNTIME_DIR when it
// is a folder of this user that nobody else may enter, else a private
// folder below /tmp made for the purpose. Empty when neither is safe.
QString RuntimeDir();
QString LockPath();
QString SocketPath();

// Takes the instance lock; true when this process is now the running
// instance (the lock is then held until the process ends). False when
// another process holds it or no safe folder exists (*failed tells which).
bool AcquireInstanceLock(bool* failed = nullptr);

enum class HandOverResult {
    Delivered, // the running instance accepted the lines
    NoServer,  // nothing listens, or it did not answer in time
};

// The running instance works in a folder of its own: names of files and
// folders (the arguments that are no options, and the folder after "-dir")
// are made absolute in the sender's working folder. Line 0, options and
// internet locations stay as they are.
QStringList AbsoluteArguments(const QStringList& lines, const QString& workingFolder);

// Sends the lines to the running instance (their names made absolute in
// this process's working folder) and waits for its answer, at most
// timeoutMs in all, so a hung instance never hangs this start.
HandOverResult HandOver(const QStringList& lines, int timeoutMs = 5000);

QByteArray EncodeLines(const QStringList& lines);
// Parses a complete message. Answers 1 when `data` holds one (lines set),
// 0 when more bytes are needed, -1 when it is malformed or too large.
int DecodeLines(const QByteArray& data, QStringList* lines);

// The receiving side, owned by the running instance.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TInstanceServer(QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Starts listening on SocketPath(); false when it cannot.
    bool Listen();
    bool IsListening() const;

    // Each accepted command line, delivered from the event loop after the
    // sender has its answer.
    std::function<void(const QStringList& lines)> OnCommandLine;

private:
    void Accept();
    void Serve(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
};

} // namespace singleinstance
