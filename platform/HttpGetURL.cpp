/*
 * Downloads one HTTP, HTTPS or FTP address either into a file in a target folder or into a
 * size-limited memory buffer. Both paths go through Run, which sends a GET request and waits in a
 * local event loop. Its signal handlers pass each body chunk to a sink and report progress. They
 * also poll cancel, program end and a whole-request deadline, and abort the request when needed.
 * Run leaves the cause of a failure in reason_. DownloadToFile writes through a SafeSaveFile and
 * commits it under the first free numbered name, and running_ refuses a second download while one
 * waits.
 */
#include "HttpGetURL.h"

#include "HostServices.h"
#include "Registry.h"
#include "ProgramEnd.h"
#include "SafeSaveFile.h"

#include <QAuthenticator>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

const char* const kHttpGetKey = "Software\\TAVIX\\Oculen5\\HttpGet";
const char* const kAnonymousPasswordValue = "AnonymousPassword";
// The password offered for anonymous access, as shipped.
const char* const kDefaultAnonymousPassword = "guest@example";

// Longest file name most file systems take, in bytes.
constexpr int kMaxNameBytes = 255;

// Names of at most 255 UTF-8 bytes stay as they are. A longer name keeps an extension cut to 16
// characters and loses characters from the end of its base until the whole fits. Example: a
// 300-byte ASCII name ending in ".jpg" keeps ".jpg" and 251 base bytes.
QString ClipName(const QString& name)
{
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    const QFileInfo fi(name);
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix().left(16);
    QString base = name.left(name.size() - (fi.suffix().isEmpty() ? 0 : fi.suffix().size() + 1));
    while (!base.isEmpty() && (base + ext).toUtf8().size() > kMaxNameBytes)
        base.chop(1);
    return base + ext;
}

// "cat.jpg", then "cat (1).jpg", "cat (2).jpg", ...
QString NumberedName(const QString& name, int n)
{
    if (n == 0)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString tag = QStringLiteral(" (%1)").arg(n);
    // With a dot at index 0 or no dot, the number goes at the end: ".cfg" gives ".cfg (1)", while
    // "cat.tar.gz" gives "cat.tar (1).gz".
    if (dot <= 0)
        return name + tag;
    return name.left(dot) + tag + name.mid(dot);
}

// Turns any exception thrown by the callback into a false result.
bool SafeCall(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool IsInternetLocation(const QString& text)
{
    return text.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("https://"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("ftp://"), Qt::CaseInsensitive);
}

void CompleteURL(QString& text)
{
    if (!IsInternetLocation(text))
        text.prepend(QLatin1String("http://"));
}

QString CompletedURL(const QString& text)
{
    QString t = text;
    CompleteURL(t);
    return t;
}

QString GetDefaultDownloadFolder()
{
    QString t = QDir::tempPath();
    if (!t.endsWith(QLatin1Char('/')))
        t += QLatin1Char('/');
    return t;
}

QString SafeDownloadName(const QString& address)
{
    // The path of the address, percent-decoded, so that "%2F" and "%5C"
    // cannot smuggle folder parts into the name; the query is no part of it.
    const QUrl url(address);
    // An invalid URL is treated as raw text, and its query and fragment are cut at the first ? or
    // #.
    QString path = url.isValid() ? url.path(QUrl::FullyDecoded) : address;
    if (!url.isValid()) {
        const int cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (cut >= 0)
            path.truncate(cut);
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        clean += c;
    }
    // Leading dots and white space are removed, so ".." and hidden names cannot become the file
    // name; an address ending in a slash gives an empty name.
    int lead = 0;
    while (lead < clean.size() && (clean[lead] == QLatin1Char('.') || clean[lead].isSpace()))
        ++lead;
    clean = clean.mid(lead).trimmed();
    return ClipName(clean);
}

QString AnonymousUserId()
{
    return QStringLiteral("anonimous");
}

QString AnonymousPassword()
{
    // The stored password, or the shipped default when none is stored.
    return QString::fromStdString(
        registry::ReadString(kHttpGetKey, kAnonymousPasswordValue, kDefaultAnonymousPassword));
}

void SetAnonymousPassword(const QString& password)
{
    registry::WriteString(kHttpGetKey, kAnonymousPasswordValue, password.toStdString());
}

// The manager is owned by this object, so the handler that captures this cannot run after
// destruction.
THttpGet::THttpGet(void* owner) : owner_(owner), http_(std::make_unique<QNetworkAccessManager>())
{
    QObject::connect(http_.get(), &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply* reply, QAuthenticator* auth) { Authorization(reply, auth); });
    TargetFolder = GetDefaultDownloadFolder();
}

THttpGet::~THttpGet() = default;

bool THttpGet::GetToFile(const QString& address)
{
    URL = address;
    return DownloadToFile();
}

bool THttpGet::GetToMemory(const QString& address)
{
    URL = address;
    return DownloadToMemory();
}

void THttpGet::SetTargetFolder(const QString& folder)
{
    TargetFolder = folder;
    if (!TargetFolder.isEmpty() && !TargetFolder.endsWith(QLatin1Char('/')))
        TargetFolder += QLatin1Char('/');
}

void THttpGet::ResetTargetFolder()
{
    TargetFolder = GetDefaultDownloadFolder();
}

void THttpGet::DoDone(const QString& fileName)
{
    if (OnDone)
        OnDone(fileName);
}

void THttpGet::DoError(const QString& text)
{
    if (OnError)
        OnError(text);
}

void THttpGet::DoProgress(THttpGet* sender, int stage, const QString& text, int percent)
{
    // percent is clamped to 0..255 to fit the uint8_t argument.
    if (OnProgress)
        OnProgress(sender, stage, uint8_t(std::clamp(percent, 0, 255)), text);
}

void THttpGet::WorkBegin(int64_t max)
{
    // An unknown content length (0) or a negative one gives WorkMax 0, and Work then reports 0
    // percent throughout.
    WorkMax = int32_t(std::clamp<int64_t>(max, 0, INT32_MAX));
    began_ = true;
    DoProgress(this, 0, QStringLiteral("Downloading"), 0);
}

void THttpGet::Work(int64_t count)
{
    // Example: WorkMax 2000 and 500 bytes received give 25; counts past the announced length stay
    // at 100.
    const int percent = WorkMax > 0 ? int(std::clamp<int64_t>(count * 100 / WorkMax, 0, 100)) : 0;
    DoProgress(this, 1, QStringLiteral("Downloading"), percent);
}

void THttpGet::WorkEnd()
{
    WorkMax = 0;
    began_ = false;
    DoProgress(this, 2, QStringLiteral("Done"), 100);
}

bool THttpGet::Ask(const QString& prompt, QString& value, bool password)
{
    // A prompt_ callback, when set, replaces the dialog and gets the same caption, prompt, value
    // and echo mode.
    if (prompt_)
        return prompt_(QString::fromLatin1(kAuthCaption), prompt, value, password);
    bool ok = false;
    const QString answer = QInputDialog::getText(nullptr, QString::fromLatin1(kAuthCaption), prompt,
                                                 password ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}

void THttpGet::Authorization(QNetworkReply* reply, QAuthenticator* authenticator)
{
    // The anonymous user ID and password are offered in the prompts; a
    // cancelled prompt leaves the credentials empty, so the request ends as
    // refused instead of sending credentials the user did not choose.
    // The prompts wait for the user while the request goes on: when it has
    // ended meanwhile (the timeout), its authenticator is no longer asked for.
    const QPointer<QNetworkReply> alive(reply);
    // A dialog runs its own event loop, so the reply may be deleted meanwhile; the QPointer then
    // reads null.
    const auto ended = [&] { return !alive || alive->isFinished(); };
    QString user = AnonymousUserId();
    if (!Ask(QString::fromLatin1(kUserPrompt), user, false) || ended()) {
        authCancelled_ = true;
        return;
    }
    QString password = AnonymousPassword();
    if (!Ask(QString::fromLatin1(kPasswordPrompt), password, true) || ended()) {
        authCancelled_ = true;
        return;
    }
    authenticator->setUser(user);
    authenticator->setPassword(password);
    const QString text = QString::fromLatin1(kCredentialsStored);
    if (OnWarning)
        OnWarning(text);
    else
        HostServices().ReportWarning(0, text);
}

bool THttpGet::Run(const std::function<bool(const QByteArray&)>& sink)
{
    // Each call starts from cleared failure texts and progress state, because one object serves
    // many downloads.
    reason_.clear();
    sinkReason_.clear();
    authCancelled_ = false;
    began_ = false;
    WorkMax = 0;
    const QUrl url(URL);
    // A text without a host, such as a bare file name, is refused before any request is sent.
    if (!url.isValid() || url.host().isEmpty()) {
        reason_ = QStringLiteral("Not an internet location: %1").arg(URL);
        return false;
    }
    if (programend::Ending()) {
        reason_ = QStringLiteral("The program is ending: %1").arg(URL);
        return false;
    }
    QNetworkRequest request(url);
    // The transfer timeout ends a request that stalls for timeoutMs_; the deadline below bounds
    // the total time.
    request.setTransferTimeout(timeoutMs_);
    // Redirects are followed except from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QPointer<QNetworkReply> reply = http_->get(request);
    // The reply holds no more than this between two reads of ours.
    reply->setReadBufferSize(256 * 1024);
    bool handlerFailed = false;
    bool cancelled = false;
    bool sinkFailed = false;
    bool pastDeadline = false;
    bool ended = false;
    QEventLoop loop;
    // The handlers below see this call's locals: they are tied to this
    // object, so none of them runs once the call has returned.
    QObject guard;
    auto begin = [&] {
        if (began_ || !reply)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!SafeCall([&] { WorkBegin(length.isValid() ? length.toLongLong() : 0); }))
            handlerFailed = true;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &guard, [&] {
        // Headers of a redirect or an authentication challenge come first;
        // the transfer begins with the answer that carries the body.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Example: a 302 or 401 answer waits; a 200 answer starts progress with its
        // Content-Length.
        if (status == 401 || status == 407 || (status >= 300 && status < 400))
            return;
        begin();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &guard, [&] {
        if (!reply)
            return;
        const QByteArray chunk = reply->readAll();
        // A chunk read after an error, such as the body of an error page, reaches no sink.
        if (reply->error() != QNetworkReply::NoError)
            return;
        if (!sink(chunk)) {
            sinkFailed = true;
            // abort finishes the reply, which emits finished and so quits the loop.
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &guard, [&](qint64 received, qint64) {
        if (!began_ || reply->error() != QNetworkReply::NoError)
            return;
        if (!SafeCall([&] { Work(received); }))
            handlerFailed = true;
        // Progress is reported before CancelCheck is asked; a throwing handler counts as a failure
        // and, like a cancel, aborts the transfer.
        if (!handlerFailed && CancelCheck && !SafeCall([&] { cancelled = CancelCheck(); }))
            handlerFailed = true;
        if (handlerFailed || cancelled)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // One end for the whole request, however slowly the bytes come, and
    // none that outlives the program.
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(100);
    // Runs every 100 ms. Program end takes precedence over the deadline, and a deadlineMs_ of 0 or
    // less sets no deadline.
    QObject::connect(&watch, &QTimer::timeout, &guard, [&] {
        if (!reply || reply->isFinished())
            return;
        if (programend::Ending())
            ended = true;
        else if (deadlineMs_ > 0 && clock.elapsed() >= deadlineMs_)
            pastDeadline = true;
        else
            return;
        reply->abort();
    });
    watch.start();
    // When the reply has already finished, or the program is already ending, no loop runs; an
    // unfinished reply is then aborted below as interrupted.
    if (!reply->isFinished() && !programend::Ending())
        loop.exec();
    watch.stop();
    // The wait can also end from outside (the application quits): an answer
    // not complete then is no answer.
    bool interrupted = false;
    if (reply && !reply->isFinished()) {
        interrupted = true;
        reply->abort();
    }
    // Bytes left unread when the loop ended are still given to the sink.
    if (reply && reply->bytesAvailable() > 0 && reply->error() == QNetworkReply::NoError) {
        if (!sink(reply->readAll()))
            sinkFailed = true;
    }
    // Status, error and texts are read before the reply is scheduled for deletion.
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QNetworkReply::NetworkError error = reply ? reply->error() : QNetworkReply::UnknownNetworkError;
    const QString errorString = reply ? reply->errorString() : QString();
    const QString phrase = reply ? reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString() : QString();
    if (reply) {
        // The handlers are disconnected before the final abort, so its signals neither feed the
        // sink nor touch this call's locals.
        QObject::disconnect(reply, nullptr, &guard, nullptr);
        QObject::disconnect(reply, nullptr, &loop, nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
    // WorkEnd runs only when WorkBegin ran, so each begin is paired with one end.
    if (began_ && !SafeCall([&] { WorkEnd(); }))
        handlerFailed = true;
    began_ = false;
    // The first matching cause is reported, in this order: handler error, cancel, program end,
    // interruption, deadline, sink failure, then the network or HTTP error. Example: deadlineMs_
    // 30000 gives "No complete answer within 30 s".
    if (handlerFailed)
        reason_ = QStringLiteral("Stopped by an error of the progress display");
    else if (cancelled)
        reason_ = QStringLiteral("Stoped by user");
    else if (ended || (programend::Ending() && (interrupted || error != QNetworkReply::NoError)))
        reason_ = QStringLiteral("The program is ending");
    else if (interrupted)
        reason_ = QStringLiteral("The request was interrupted");
    else if (pastDeadline)
        reason_ = QStringLiteral("No complete answer within %1 s").arg(deadlineMs_ / 1000.0);
    else if (sinkFailed)
        reason_ = sinkReason_.isEmpty() ? QStringLiteral("Cannot write the downloaded data") : sinkReason_;
    else if (error != QNetworkReply::NoError) {
        // Status 400 and above gives the HTTP code and phrase, and a 401 also tells whether the
        // prompt was cancelled; other errors, such as an unknown host, use Qt's error text.
        if (status >= 400) {
            reason_ = QStringLiteral("HTTP %1").arg(status);
            if (!phrase.isEmpty())
                reason_ += QLatin1Char(' ') + phrase;
            if (status == 401)
                reason_ += authCancelled_ ? QStringLiteral(" (authentication cancelled)")
                                          : QStringLiteral(" (authentication failed)");
        } else {
            reason_ = errorString;
        }
    }
    if (!reason_.isEmpty())
        reason_ += QStringLiteral(": ") + URL;
    // Success means exactly that reason_ is empty.
    return reason_.isEmpty();
}

bool THttpGet::DownloadToFile()
{
    // Run waits in a nested event loop, so a handler may call in again; this flag refuses that
    // second download.
    if (running_) {
        reason_ = QStringLiteral("Another download is running");
        return false;
    }
    if (TargetFolder.isEmpty())
        ResetTargetFolder();
    const QString name = SafeDownloadName(URL);
    if (name.isEmpty()) {
        reason_ = QStringLiteral("The address names no file: %1").arg(URL);
        return false;
    }
    const QString folder = QDir::cleanPath(TargetFolder);
    if (!QDir().mkpath(folder)) {
        reason_ = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    // The body goes into a new file beside the target and takes the
    // target's name only when complete; a failed transfer leaves nothing.
    SafeSaveFile part(folder + QLatin1Char('/') + ClipName(name), SafeSaveFile::Link::Replace);
    if (!part.Open()) {
        reason_ = QStringLiteral("Cannot create a file in %1").arg(folder);
        return false;
    }
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // the user's alone
    running_ = true;
    bool ok = Run([&](const QByteArray& chunk) { return part.write(chunk) == chunk.size(); });
    running_ = false;
    // Data still buffered in the file must be written out before the file may be committed.
    if (ok && !part.flush()) {
        ok = false;
        reason_ = QStringLiteral("Cannot write the downloaded data: %1").arg(URL);
    }
    QString target;
    if (ok) {
        // Never over an existing file: the first free numbered name.
        ok = false;
        for (int n = 0; n < 10000 && !ok; ++n) {
            target = folder + QLatin1Char('/') + ClipName(NumberedName(name, n));
            // isSymLink also catches a link whose target is missing, which exists() reports as
            // absent.
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                continue;
            // Example: with cat.jpg and cat (1).jpg present, the download becomes cat (2).jpg;
            // names are tried up to n = 9999.
            ok = part.CommitNew(target, false);
            // An empty TempName means the temporary file is gone after the failed commit, so no
            // further name can be tried.
            if (!ok && part.TempName().isEmpty())
                break; // the file could not be finished
        }
        if (!ok)
            reason_ = QStringLiteral("Cannot save the download as %1").arg(target);
    }
    if (!ok) {
        // DoError gets the fixed kErrorText, while the cause stays in reason_.
        DoError(QString::fromLatin1(kErrorText));
        return false;
    }
    // An exception from the OnDone handler turns a finished download into a failure, though the
    // committed file stays.
    if (!SafeCall([&] { DoDone(target); })) {
        reason_ = QStringLiteral("Error in the handler of the finished download: %1").arg(URL);
        DoError(QString::fromLatin1(kErrorText));
        return false;
    }
    return true;
}

bool THttpGet::DownloadToMemory()
{
    if (running_) {
        reason_ = QStringLiteral("Another download is running");
        return false;
    }
    // memory_ holds only the answer of this call.
    memory_.clear();
    running_ = true;
    // Example: with memoryLimit_ 1000000, 999000 bytes held and a 2000-byte chunk, the chunk is
    // refused and Run reports the limit as its cause.
    const bool ok = Run([&](const QByteArray& chunk) {
        // Outside input: held only up to the limit.
        if (int64_t(memory_.size()) + chunk.size() > memoryLimit_) {
            sinkReason_ = QStringLiteral("The answer is larger than %1 bytes").arg(memoryLimit_);
            return false;
        }
        memory_.append(chunk);
        return true;
    });
    running_ = false;
    if (!ok) {
        memory_.clear(); // an error page is no download
        DoError(QString::fromLatin1(kErrorText));
        return false;
    }
    if (!SafeCall([&] { DoDone(QString()); })) {
        reason_ = QStringLiteral("Error in the handler of the finished download: %1").arg(URL);
        DoError(QString::fromLatin1(kErrorText));
        return false;
    }
    return true;
}
