/*
 * Holds the main form's side of long operations and file work: a busy bracket that sets a shared
 * busy flag, a wait cursor and progress displays, plus status text, warnings, a log and file
 * operations that ask for confirmation. BeginBusy must come before ReportProgress and one of the
 * two EndBusy calls, since it records the start tick used for the "Done in" text and the progress
 * throttle. The busy flag lives outside the object when one is given, so other code can clear it;
 * CancelRequested reads it back after processing events. SetStatusText only reaches the image
 * window while not busy, which is why the end calls clear the flag before showing their text.
 */
#include "MainFormServices.h"

#include "QELStrings.h"
#include "QELConfig.h"
#include "FileUtils.h"
#include "TavixMessageUnit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QWidget>

#include <chrono>

namespace {

constexpr int64_t kProgressInterval = 250; // ms between shown progress updates

// Without an application instance (tests, headless tools) there is no event loop to pump, so this
// does nothing.
void ProcessPendingMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// The locale's long time format without the time-zone name, which the log
// lines do not need.
QString LongTimeText()
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(QTime::currentTime(), format.trimmed());
}

} // namespace

// A null flag falls back to the object's own flag, so busy_ is never null.
TMainFormServices::TMainFormServices(bool* busyFlag) : busy_(busyFlag ? busyFlag : &ownBusy_) {}

// config must not be null: its busy flag is taken at once.
TMainFormServices::TMainFormServices(TQELConfig* config) : busy_(&config->Busy), config_(config) {}

TMainFormServices::~TMainFormServices()
{
    if (&HostServices() == this)
        SetHostServices(nullptr);
    SetBusyCursor(false);
}

int64_t TMainFormServices::MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TMainFormServices::SetClock(Clock clock)
{
    clock_ = std::move(clock);
}

int64_t TMainFormServices::Now() const
{
    return clock_ ? clock_() : MonotonicMs();
}

bool TMainFormServices::ConfirmOverwrite() const
{
    // A settings record, when given, overrides whatever SetConfirm stored.
    return config_ ? config_->ConfirmOverwrite : confirmOverwrite_;
}

bool TMainFormServices::ConfirmDelete() const
{
    return config_ ? config_->ConfirmDelete : confirmDelete_;
}

void TMainFormServices::SetThumbnailProgress(std::function<void(int)> show, std::function<void(bool)> visible)
{
    thumbProgress_ = std::move(show);
    thumbVisible_ = std::move(visible);
}

void TMainFormServices::SetBusyCursor(bool on)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // cursorSet_ keeps the override cursor stack balanced, with one push per restore. When the
    // cursor is blank, nothing is pushed and cursorSet_ stays false, so the later restore is
    // skipped too.
    if (on && !cursorSet_) {
        // A hidden cursor (a full-screen slide show) stays hidden.
        const QCursor* current = QGuiApplication::overrideCursor();
        if (current && current->shape() == Qt::BlankCursor)
            return;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet_ = true;
    } else if (!on && cursorSet_) {
        QGuiApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
}

// TMainForm.BeginBusy
void TMainFormServices::BeginBusy()
{
    if (display_)
        display_->BeginProgress();
    if (thumbVisible_)
        thumbVisible_(true);
    // Both ticks start equal, so a progress report within the first 250 ms after this call is not
    // shown.
    startTick_ = Now();
    begun_ = true;
    hadWarnings_ = false;
    *busy_ = true;
    lastProgressTick_ = startTick_;
    // The flag is already set, so "Running" goes only to status_ and the main form's line, not to
    // the image window.
    SetBusyCursor(true);
    SetStatusText(LoadResString(SRunning));
    ProcessPendingMessages();
}

// TMainForm.EndBusy
void TMainFormServices::EndBusy()
{
    // Without an earlier BeginBusy, no start tick exists and the elapsed time counts as 0.
    const int64_t elapsed = begun_ ? Now() - startTick_ : 0;
    SetBusyCursor(false);
    *busy_ = false;
    if (display_)
        display_->ImageChanged();
    ShowEndText(elapsed);
    if (display_)
        display_->EndProgress();
    if (thumbVisible_)
        thumbVisible_(false);
    ProcessPendingMessages();
}

// TMainForm.EndBusyQuiet
void TMainFormServices::EndBusyQuiet()
{
    const int64_t elapsed = begun_ ? Now() - startTick_ : 0;
    // Unlike EndBusy, the display gets no ImageChanged call and no events are processed.
    SetBusyCursor(false);
    *busy_ = false;
    ShowEndText(elapsed);
    if (display_)
        display_->EndProgress();
    if (thumbVisible_)
        thumbVisible_(false);
}

void TMainFormServices::ShowEndText(int64_t elapsedMs)
{
    if (!hadWarnings_) {
        SetStatusText(DoneText(elapsedMs));
    } else if (!warnings_.isEmpty()) {
        // The warning was shown while busy, when only the main form's own
        // (hidden) line takes status texts; the image window shows it now.
        SetStatusText(QStringLiteral("Warning: ") + warnings_.last());
    }
}

bool TMainFormServices::IsBusy() const
{
    return *busy_;
}

int TMainFormServices::ProgressPercent(int64_t position, int64_t total)
{
    if (total <= 0)
        return -1;
    // 128-bit product: positions near the top of the 64-bit range stay exact.
    const __int128 percent = static_cast<__int128>(position) * 100 / total;
    // For example, position 3 of total 8 gives 300 / 8 = 37. A negative position clamps to 0.
    return percent < 0 ? 0 : percent > 100 ? 100 : int(percent);
}

// TMainForm.ReportProgress
void TMainFormServices::ReportProgress(int64_t position, int64_t total, const QString& text)
{
    const int64_t now = Now();
    // Example: with the last tick at 1000, a report at 1200 (elapsed 200) is dropped, and one at
    // 1300 is shown and becomes the new last tick.
    const int64_t elapsed = now - lastProgressTick_;
    // A stored tick ahead of the clock is stale: show, and start over from now.
    if (elapsed < kProgressInterval && elapsed >= 0)
        return;
    ShowProgress(ProgressPercent(position, total), text);
    lastProgressTick_ = now;
}

// TMainForm.ShowProgress; a percent below 0 shows the text without a number.
void TMainFormServices::ShowProgress(int percent, const QString& text)
{
    // With percent -1 the text is shown without a number, while the display and thumbnail bars get
    // 0.
    if (percent >= 0)
        SetStatusText(FormatResString(SProgressEscToStop, {text, QString::number(percent)}));
    else
        SetStatusText(QStringLiteral("%1 : \"Esc\" to stop.").arg(text));
    if (display_)
        display_->SetProgress(std::max(percent, 0), FormatResString(SEscToStop, {text}));
    if (thumbProgress_)
        thumbProgress_(std::max(percent, 0));
    if (auto* window = static_cast<QWidget*>(mainWindow_); window && window->isVisible())
        window->repaint();
}

// TMainForm.HandleProgressEvent
void TMainFormServices::HandleProgressEvent(int stage, int percentDone)
{
    switch (stage) {
    case 0:
        BeginBusy();
        break;
    case 1:
        // Stage 1 reports go through the same 250 ms throttle as any other progress.
        ReportProgress(percentDone, 100, QStringLiteral("Reading"));
        break;
    case 2:
        EndBusyQuiet();
        break;
    default:
        break;
    }
}

// TMainForm.CancelRequested: the Esc key and the stop button take effect
// while pending messages are processed here.
bool TMainFormServices::CancelRequested()
{
    ProcessPendingMessages();
    // The Esc or stop handlers run during the event processing and clear the flag, so a cleared
    // flag means "cancel".
    return !*busy_;
}

void TMainFormServices::StopBtnClick()
{
    *busy_ = false;
    ProcessPendingMessages();
}

void TMainFormServices::ReportWarning(int, const QString& text)
{
    hadWarnings_ = true;
    warnings_ << text;
    SetStatusText(QStringLiteral("Warning: ") + text);
    ProcessPendingMessages();
}

void TMainFormServices::LogOperation(int kind, const QString& text)
{
    const QString time = LongTimeText();
    QString line;
    // Kind 0 lines carry the current file's name. Only a positive kind also goes to the status
    // text, so a negative kind is logged silently without a file name.
    if (kind != 0) {
        line = QStringLiteral("[%1] - %2").arg(time, text);
    } else {
        const QString file = display_ ? QFileInfo(display_->CurrentFileName()).fileName() : QString();
        line = QStringLiteral("[%1] [%2] - %3").arg(time, file, text);
    }
    log_ << line;
    if (kind > 0)
        SetStatusText(line);
    ProcessPendingMessages();
}

void TMainFormServices::SetStatusText(const QString& text)
{
    status_ = text;
    if (statusLine_)
        statusLine_(text);
    if (!*busy_ && display_)
        display_->ShowStatusText(text);
}

void TMainFormServices::ShowPopupMessage(int kind, const QString& text)
{
    // Widgets need a widget application; headless tools have none.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The popup is parented to the main window; it is not deleted here.
    auto* popup = new TTavMessageForm(static_cast<QWidget*>(mainWindow_));
    popup->ShowMessage(kind, text);
}

// The confirmed operations report their failures to the current host
// services, which is this object once the main form has installed it.
bool TMainFormServices::CopyFileLogged(const QString& source, const QString& target)
{
    const bool ok = CopyFileWithConfirm(source, target, ConfirmOverwrite());
    if (ok)
        LogOperation(1, QStringLiteral("Copied file: ") + source);
    return ok;
}

bool TMainFormServices::MoveFileLogged(const QString& source, const QString& target)
{
    const bool ok = MoveFileWithConfirm(source, target, ConfirmOverwrite());
    if (ok)
        LogOperation(1, QStringLiteral("Moved file: ") + source);
    return ok;
}

bool TMainFormServices::DeleteFileLogged(const QString& file)
{
    const bool ok = DeleteFileReport(file, ConfirmDelete());
    if (ok)
        LogOperation(1, QStringLiteral("Deleted file: ") + file);
    return ok;
}

QString TMainFormServices::DoneText(int64_t elapsedMs)
{
    // A negative elapsed time, such as from a clock fed by tests, is shown as 0.
    if (elapsedMs < 0)
        elapsedMs = 0;
    // Whole hours are dropped.
    const int64_t ms = elapsedMs % 1000;
    const int64_t s = elapsedMs / 1000 % 60;
    // Example: 3725500 ms gives ms 500, s 3725 % 60 = 5 and m 62 % 60 = 2, so "2m 5s 500ms", with
    // the hour lost.
    const int64_t m = elapsedMs / 60000 % 60;
    return FormatResString(SDoneIn, {QString::number(m), QString::number(s), QString::number(ms)});
}
