// The main form's services: busy bracket, throttled progress, cancel,
// warnings list, operation log, status text and logged file operations.
// The main form owns one and installs it as the current host services; the
// image window shows its progress through IBusyDisplay.
#pragma once

#include "HostServices.h"
#include "windows/BusyDisplay.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <functional>

struct TQELConfig;

class TMainFormServices : public IHostServices {
public:
    // busyFlag is the first field of the settings record.
    explicit TMainFormServices(bool* busyFlag);
    // The settings record: its busy flag, and the confirmation switches of
    // the file operations (ConfirmOverwrite, ConfirmDelete).
    explicit TMainFormServices(TQELConfig* config);
    // Uninstalls itself when it is the current host.
    ~TMainFormServices() override;

    // A monotonic millisecond clock; tests feed their own ticks.
    using Clock = std::function<int64_t()>;
    void SetClock(Clock clock);
    static int64_t MonotonicMs();
    // Confirmation switches when no settings record was given (default on).
    void SetConfirm(bool overwrite, bool remove) { confirmOverwrite_ = overwrite; confirmDelete_ = remove; }

    void SetDisplay(IBusyDisplay* display) { display_ = display; }
    // The main form's own status line (may stay unset).
    void SetStatusLine(std::function<void(const QString&)> statusLine) { statusLine_ = std::move(statusLine); }
    // Thumbnail browser progress, when it exists.
    void SetThumbnailProgress(std::function<void(int percent)> show, std::function<void(bool visible)> visible);

    void BeginBusy() override;
    void EndBusy() override;
    void EndBusyQuiet() override;
    bool IsBusy() const override;
    void ReportProgress(int64_t position, int64_t total, const QString& text) override;
    bool CancelRequested() override;
    void ReportWarning(int kind, const QString& text) override;
    void LogOperation(int kind, const QString& text) override;
    void SetStatusText(const QString& text) override;
    void ShowPopupMessage(int kind, const QString& text) override;
    bool CopyFileLogged(const QString& source, const QString& target) override;
    bool MoveFileLogged(const QString& source, const QString& target) override;
    bool DeleteFileLogged(const QString& file) override;
    QelWindow MainWindow() const override { return mainWindow_; }
    void SetMainWindow(QelWindow w) { mainWindow_ = w; }

    // Picture progress events: stage 0 starting, 1 running, 2 ending.
    void HandleProgressEvent(int stage, int percentDone);
    void ShowProgress(int percent, const QString& text);
    void StopBtnClick();

    const QStringList& Warnings() const { return warnings_; }
    const QStringList& Log() const { return log_; }

    // The "Done in %dm %ds %dms" text for an elapsed time.
    static QString DoneText(int64_t elapsedMs);
    // The percentage of position in total, truncated toward zero and kept
    // within 0..100; -1 when total is 0 or less (no percentage to show).
    static int ProgressPercent(int64_t position, int64_t total);

    // The latest status text.
    const QString& StatusText() const { return status_; }

private:
    int64_t Now() const;
    bool ConfirmOverwrite() const;
    bool ConfirmDelete() const;
    void SetBusyCursor(bool on);
    void ShowEndText(int64_t elapsedMs);

    bool ownBusy_ = false;
    bool* busy_;
    bool begun_ = false;
    TQELConfig* config_ = nullptr;
    bool confirmOverwrite_ = true;
    bool confirmDelete_ = true;
    Clock clock_;
    bool cursorSet_ = false;
    QString status_;
    IBusyDisplay* display_ = nullptr;
    QelWindow mainWindow_ = nullptr;
    std::function<void(const QString&)> statusLine_;
    std::function<void(int)> thumbProgress_;
    std::function<void(bool)> thumbVisible_;
    bool hadWarnings_ = false;
    int64_t startTick_ = 0;
    int64_t lastProgressTick_ = 0;
    QStringList warnings_;
    QStringList log_;
};
