// THttpGet: downloads one internet location at a time, into a file in a
// target folder or into memory, with progress, authentication prompts and
// done and error events. Built on Qt Network; every request blocks its
// caller (a local event loop runs meanwhile) and all events fire on the
// calling thread before GetToFile or GetToMemory returns.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

// True when the text holds "http://", "https://" or "ftp://" anywhere, the
// scheme in any case.
bool IsInternetLocation(const QString& text);
// Puts "http://" in front of a text that is no internet location.
void CompleteURL(QString& text);
QString CompletedURL(const QString& text);
// The platform's temporary folder, with a trailing separator.
QString GetDefaultDownloadFolder();

// The file name a download of an address is saved under: the last element
// of the address's path, without folder parts of either slash, without
// leading dots and control characters; empty when nothing is left.
QString SafeDownloadName(const QString& address);

// The user ID and password offered in the authentication prompts. The
// password is a setting (value "AnonymousPassword" of the section
// "Oculen5\HttpGet"); a prompt the user cancels sends nothing.
QString AnonymousUserId();
QString AnonymousPassword();
void SetAnonymousPassword(const QString& password);

class THttpGet {
public:
    // Progress in the form of the picture progress event: stage 0 starting,
    // 1 running, 2 ending; percent done; the message text.
    using ProgressEvent = std::function<void(THttpGet* sender, int stage, uint8_t percent, const QString& text)>;
    using TextEvent = std::function<void(const QString&)>;
    // An input prompt: caption, prompt, the text offered, hide the typed
    // characters; false when the user cancels. The default is an input
    // dialog.
    using Prompt = std::function<bool(const QString& caption, const QString& prompt, QString& value, bool password)>;

    // The texts of failures and of the authentication.
    static constexpr const char* kErrorText = "Error opening socket";
    static constexpr const char* kCredentialsStored = "Credentials stored, please, try Again.";
    static constexpr const char* kAuthCaption = "Authentication required";
    static constexpr const char* kUserPrompt = "Enter a user ID";
    static constexpr const char* kPasswordPrompt = "Enter a password";

    explicit THttpGet(void* owner = nullptr);
    virtual ~THttpGet();
    THttpGet(const THttpGet&) = delete;
    THttpGet& operator=(const THttpGet&) = delete;

    // Answer whether the request ended in DoDone (true) or DoError (false).
    // GetToFile also answers false, without any event, when the target file
    // cannot be made (no usable file name, an unwritable folder); Reason()
    // then tells why.
    bool GetToFile(const QString& address);
    bool GetToMemory(const QString& address);
    void SetTargetFolder(const QString& folder);
    void ResetTargetFolder();

    ProgressEvent OnProgress;
    TextEvent OnDone;
    TextEvent OnError;
    // Asked on progress; true aborts the transfer (the stop button).
    std::function<bool()> CancelCheck;
    // Where the authentication warning goes; default: the host's warnings.
    TextEvent OnWarning;
    void SetPrompt(Prompt prompt) { prompt_ = std::move(prompt); }

    int32_t WorkMax = 0;
    QString URL;
    QString TargetFolder;
    void* Owner() const { return owner_; }
    const QByteArray& Memory() const { return memory_; }
    // What went wrong with the last request, for the user ("HTTP 404 Not
    // Found", "Connection refused"); empty after a success.
    const QString& Reason() const { return reason_; }
    // No reply within this time ends the request (milliseconds).
    void SetTransferTimeout(int ms) { timeoutMs_ = ms; }
    // The whole request ends after this time, however the server trickles
    // (milliseconds; 0, the default, sets no such end).
    void SetDeadline(int ms) { deadlineMs_ = ms; }
    // A download into memory that grows beyond this many bytes fails.
    void SetMemoryLimit(int64_t bytes) { memoryLimit_ = bytes; }
    static constexpr int64_t kDefaultMemoryLimit = int64_t(64) * 1024 * 1024;
    bool Running() const { return running_; }

protected:
    virtual void DoDone(const QString& fileName);
    virtual void DoError(const QString& text);
    virtual void DoProgress(THttpGet* sender, int stage, const QString& text, int percent);

    void Authorization(QNetworkReply* reply, QAuthenticator* authenticator);
    void WorkBegin(int64_t max);
    void Work(int64_t count);
    void WorkEnd();

private:
    bool DownloadToFile();
    bool DownloadToMemory();
    // Runs the request; the body goes to sink. False with reason_ set on
    // any failure.
    bool Run(const std::function<bool(const QByteArray&)>& sink);
    bool Ask(const QString& prompt, QString& value, bool password);

    void* owner_ = nullptr;
    std::unique_ptr<QNetworkAccessManager> http_;
    QByteArray memory_;
    QString reason_;
    QString sinkReason_;
    Prompt prompt_;
    int timeoutMs_ = 30000;
    int deadlineMs_ = 0;
    int64_t memoryLimit_ = kDefaultMemoryLimit;
    bool running_ = false;
    bool began_ = false;
    bool authCancelled_ = false;
};
