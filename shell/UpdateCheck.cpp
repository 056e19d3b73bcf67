/*
 * Checks an update site for a new version and downloads it through one THttpGet owned by the
 * manager. Check and Download set mode_ and start a transfer. The getter's handlers, installed
 * once in MakeGetter, route each result by mode_ either to parsing or to the downloaded-file
 * event, then through the virtual Do methods to the public callbacks. fired_ records whether any
 * result event ran, so a transfer that fails without one still reports a single error.
 */
#include "UpdateCheck.h"

#include "QELStrings.h"
#include "HostServices.h"
#include "TavixSysUtils.h"
#include "HttpGetURL.h"


namespace {

QString CreateError() { return LoadResString(SErrorCreatingSocket); }

} // namespace

void ParseVersionFile(const QByteArray& data, TVersionInfo& info)
{
    // CR LF is replaced first, so it becomes one LF rather than two.
    QString text = QString::fromUtf8(data);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A last line end does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    auto value = [&lines](int line, int skip) { return lines[line].mid(skip); };
    if (lines.size() >= 3) {
        info.LatestVersion = value(0, 14);
        info.BaseURL = value(1, 10);
        info.InstallerName = value(2, 16);
    }
    // A file of 4 or 5 lines sets only the first three fields.
    if (lines.size() >= 6) {
        info.ReleaseDate = value(3, 11);
        info.Priority = value(4, 15);
        info.Info = value(5, 11);
    }
}

bool UpdateCheckDue(const TQELUpdate& u, double now)
{
    // Example: with UpdateLast 45000.25 and UpdateDays 7, the check is due from now = 45007.25 on,
    // but not at 45007.0.
    return u.UpdateAuto && now - u.UpdateLast >= double(u.UpdateDays);
}

int UpdateNeeded(const QString& current, const QString& latest)
{
    // Only a result of 1 from CompareVersions counts as needed; every other result gives 0.
    return CompareVersions(current, latest) == 1 ? 1 : 0;
}

TUpdateManager::TUpdateManager()
{
    // Starts from the default configuration's update address, so a check works before anything
    // else sets BaseURL.
    TQELConfig defaults;
    SetDefaultConfig(defaults);
    BaseURL = defaults.Update.UpdateURL;
}

TUpdateManager::~TUpdateManager() = default;

QString TUpdateManager::Reason() const
{
    return getter_ ? getter_->Reason() : QString();
}

bool TUpdateManager::MakeGetter()
{
    if (getter_)
        return true;
    try {
        // Any exception while building the getter becomes a false answer, which Check and Download
        // report as the socket-creation warning.
        getter_ = std::make_unique<THttpGet>();
    } catch (...) {
        getter_.reset();
        return false;
    }
    // The events are set once and dispatch by what runs, so that a handler
    // may start the next transfer.
    getter_->OnDone = [this](const QString& fileName) {
        if (mode_ == Mode::Check)
            ParseVersionInfo();
        else if (mode_ == Mode::Download)
            InstallerDownloaded(fileName);
    };
    getter_->OnError = [this](const QString&) { DownloadFailed(); };
    // The uint8_t percent widens to int for the public callback.
    getter_->OnProgress = [this](THttpGet*, int stage, uint8_t percent, const QString& text) {
        if (OnProgress)
            OnProgress(stage, percent, text);
    };
    return true;
}

void TUpdateManager::Check()
{
    // Without a getter no transfer starts, so no error event fires; only the warning goes out.
    if (!MakeGetter()) {
        if (OnWarning)
            OnWarning(CreateError());
        else
            HostServices().ReportWarning(0, CreateError());
        return;
    }
    mode_ = Mode::Check;
    // Cleared before the call, so an event fired during the call is seen afterwards and no second
    // failure is reported.
    fired_ = false;
    // The version file is held in memory and capped at kMaxVersionFileBytes, and the transfer ends
    // after CheckDeadlineMs.
    getter_->SetMemoryLimit(kMaxVersionFileBytes);
    getter_->SetDeadline(CheckDeadlineMs);
    if (!getter_->GetToMemory(BaseURL + QLatin1String(kVersionFileName)) && !fired_)
        DownloadFailed();
}

void TUpdateManager::Download(const QString& folder)
{
    if (!MakeGetter()) {
        if (OnWarning)
            OnWarning(CreateError());
        else
            HostServices().ReportWarning(0, CreateError());
        return;
    }
    mode_ = Mode::Download;
    getter_->SetDeadline(0); // an installer may take its time
    getter_->SetTargetFolder(folder);
    fired_ = false;
    // A target that cannot be made answers false without an event: that is
    // a failure too.
    if (!getter_->GetToFile(BaseURL + InstallerName) && !fired_)
        DownloadFailed();
}

void TUpdateManager::ParseVersionInfo()
{
    if (!getter_)
        return;
    // Set before the callbacks run, so Check does not also call DownloadFailed.
    fired_ = true;
    // The parse writes into this object's own TVersionInfo fields, BaseURL included. A version
    // file that names another address therefore changes where the next Check and Download fetch
    // from.
    ParseVersionFile(getter_->Memory(), *this);
    DoChecked();
}

void TUpdateManager::InstallerDownloaded(const QString& fileName)
{
    fired_ = true;
    DoDownloaded(fileName);
}

void TUpdateManager::DownloadFailed()
{
    // Every failure path, both the getter's error event and a refused start, goes through here.
    fired_ = true;
    DoError();
}

void TUpdateManager::DoChecked()
{
    if (OnChecked)
        OnChecked();
}

void TUpdateManager::DoDownloaded(const QString& fileName)
{
    if (OnDownloaded)
        OnDownloaded(fileName);
}

void TUpdateManager::DoError()
{
    if (OnError)
        OnError();
}
