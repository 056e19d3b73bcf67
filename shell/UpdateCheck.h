// The update check: a short version file on the update site names the
// latest version and its download. The program compares it with its own
// version, and on request downloads the new version into the download
// folder and says where it is. It never starts a downloaded file: this
// desktop has no installer signature check, and the file's address comes
// from the network.
#pragma once

#include "QELConfig.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class THttpGet;

// The program's own version, as the version file names versions.
inline constexpr const char* kProgramVersion = "5.1.0.102";
// The version file below the update address.
inline constexpr const char* kVersionFileName = "oculen_info.txt";
// A version file is a few hundred bytes: a longer answer is no version file.
inline constexpr int64_t kMaxVersionFileBytes = 64 * 1024;
// The check, which blocks the window, ends after this time however the
// server answers (milliseconds).
inline constexpr int kCheckDeadlineMs = 30000;

// The fields of a version file. Lines end in CR LF, LF or CR; each line has
// a label of fixed width (14, 10, 16, 11, 15, 11 characters) that is
// skipped. Lines 1 to 3 are taken only from a file of at least 3 lines,
// lines 4 to 6 only from one of at least 6; other fields keep their values.
struct TVersionInfo {
    QString LatestVersion;
    QString BaseURL;
    QString InstallerName = QStringLiteral("orvek5.exe");
    QString ReleaseDate = QStringLiteral("00/00/0000 00:00:00");
    QString Priority = QStringLiteral("None");
    QString Info = QStringLiteral("None");
};
void ParseVersionFile(const QByteArray& data, TVersionInfo& info);

// True when the automatic check is on and at least UpdateDays days (with
// fractions) have passed since UpdateLast; now in days since 1899-12-30.
bool UpdateCheckDue(const TQELUpdate& update, double now);

// 1 when the latest version is newer than the current one, 0 when not;
// throws EConvertError when either is no version.
int UpdateNeeded(const QString& current, const QString& latest);

class TUpdateManager : public TVersionInfo {
public:
    TUpdateManager();
    virtual ~TUpdateManager();
    TUpdateManager(const TUpdateManager&) = delete;
    TUpdateManager& operator=(const TUpdateManager&) = delete;

    std::function<void()> OnChecked;
    std::function<void(const QString& fileName)> OnDownloaded;
    std::function<void()> OnError;
    // Progress of the transfers (stage 0 start, 1 running, 2 end; percent).
    std::function<void(int stage, int percent, const QString& text)> OnProgress;
    // Where "Error creating socket !" goes; default the host's warnings.
    std::function<void(const QString&)> OnWarning;
    // The end of a check, however the server answers (milliseconds).
    int CheckDeadlineMs = kCheckDeadlineMs;

    // Fetches BaseURL + "oculen_info.txt" into memory and parses it; the
    // events fire before it returns.
    void Check();
    // Fetches BaseURL + InstallerName into the folder. The file is saved
    // under the last part of the address.
    void Download(const QString& folder);

    // Why the last transfer failed ("HTTP 404 Not Found"), for the page.
    QString Reason() const;

protected:
    virtual void DoChecked();
    virtual void DoDownloaded(const QString& fileName);
    virtual void DoError();

private:
    enum class Mode { None, Check, Download };
    bool MakeGetter();
    void ParseVersionInfo();
    void InstallerDownloaded(const QString& fileName);
    void DownloadFailed();

    std::unique_ptr<THttpGet> getter_;
    Mode mode_ = Mode::None;
    bool fired_ = false;
};
