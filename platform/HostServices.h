// The services of the main form that engines (the codec host, the filter
// manager, the image window, readers) reach without knowing the main form:
// busy bracket, progress, cancel, warnings, the operation log, status text
// and logged file operations. The main form installs itself as the current
// host; tests install a FakeHostServices.
#pragma once

#include "qel_contract.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class IHostServices {
public:
    virtual ~IHostServices() = default;

    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;      // the current image may have changed
    virtual void EndBusyQuiet() = 0; // it did not
    virtual bool IsBusy() const = 0;

    // Throttled progress; position and total may be any values (a total of
    // 0 or less shows no percentage).
    virtual void ReportProgress(int64_t position, int64_t total, const QString& text) = 0;
    // True when the user asked to stop, and whenever no busy bracket is open.
    virtual bool CancelRequested() = 0;
    virtual void ReportWarning(int kind, const QString& text) = 0;
    virtual void LogOperation(int kind, const QString& text) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void ShowPopupMessage(int kind, const QString& text) = 0;

    // Confirmed, logged file operations; true when done.
    virtual bool CopyFileLogged(const QString& source, const QString& target) = 0;
    virtual bool MoveFileLogged(const QString& source, const QString& target) = 0;
    virtual bool DeleteFileLogged(const QString& file) = 0;

    // The main window, owner of dialogs and of what codecs show; may be null.
    virtual QelWindow MainWindow() const { return nullptr; }
};

// The current host (never null: a quiet default that answers "cancel"
// outside brackets, keeps warnings and logs, and does no file operation
// questions). SetHostServices(nullptr) restores the default.
IHostServices& HostServices();
void SetHostServices(IHostServices* host);
// A host for the calling thread alone, in front of the program's; null
// removes it. A worker that reads ahead keeps what it is told this way, and
// the GUI thread tells the program's host later.
void SetThreadHostServices(IHostServices* host);

// The five host callbacks put into every session and filter record. They
// forward to the current host and never let an exception escape.
extern "C" {
void HostProgressCallback(int32_t position, int32_t total, const char* text);
void HostMessageCallback(int32_t kind, const char* text);
int32_t HostCancelCallback(void);
void* HostGetMem(int32_t size);
void* HostFreeMem(void* block);
}

// A host for tests and headless tools: records everything it is told.
class FakeHostServices : public IHostServices {
public:
    void BeginBusy() override;
    void EndBusy() override;
    void EndBusyQuiet() override;
    bool IsBusy() const override { return busy; }
    void ReportProgress(int64_t position, int64_t total, const QString& text) override;
    bool CancelRequested() override;
    void ReportWarning(int kind, const QString& text) override;
    void LogOperation(int kind, const QString& text) override;
    void SetStatusText(const QString& text) override { status = text; }
    void ShowPopupMessage(int kind, const QString& text) override;
    bool CopyFileLogged(const QString& source, const QString& target) override;
    bool MoveFileLogged(const QString& source, const QString& target) override;
    bool DeleteFileLogged(const QString& file) override;

    bool busy = false;
    bool cancelNow = false;  // CancelRequested answers true while set
    int busyBrackets = 0;    // BeginBusy calls
    int progressCalls = 0;
    QStringList progressTexts;
    QStringList warnings;
    QStringList log;
    QStringList popups;
    QString status;
};
