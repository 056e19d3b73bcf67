/*
 * Chooses the host that engines report to: a host set for the calling thread first, then the
 * program's host, then a FakeHostServices built on first use. The C callbacks handed to libraries
 * forward to that host and swallow exceptions. The fake host records each call in its public
 * lists.
 */
#include "HostServices.h"

#include <QFile>

#include <cstdlib>

namespace {

FakeHostServices& DefaultHost()
{
    static FakeHostServices host;
    return host;
}

IHostServices* currentHost = nullptr;
// thread_local, so a worker's host is seen only by calls made on that worker thread.
thread_local IHostServices* threadHost = nullptr;

} // namespace

IHostServices& HostServices()
{
    if (threadHost)
        return *threadHost;
    return currentHost ? *currentHost : DefaultHost();
}

void SetHostServices(IHostServices* host)
{
    currentHost = host;
}

void SetThreadHostServices(IHostServices* host)
{
    threadHost = host;
}

extern "C" {

void HostProgressCallback(int32_t position, int32_t total, const char* text)
{
    try {
        HostServices().ReportProgress(position, total, QString::fromUtf8(text ? text : ""));
    } catch (...) {
    }
}

void HostMessageCallback(int32_t kind, const char* text)
{
    try {
        HostServices().ReportWarning(kind, QString::fromUtf8(text ? text : ""));
    } catch (...) {
    }
}

int32_t HostCancelCallback(void)
{
    try {
        return HostServices().CancelRequested() ? 1 : 0;
    } catch (...) {
        // An exception while asking is answered as a request to stop.
        return 1;
    }
}

void* HostGetMem(int32_t size)
{
    if (size < 0)
        return nullptr;
    // A zero size is raised to one byte so that a successful call answers a distinct block;
    // HostFreeMem takes it back with free and answers null.
    return std::malloc(size_t(size > 0 ? size : 1));
}

void* HostFreeMem(void* block)
{
    std::free(block);
    return nullptr;
}

} // extern "C"

void FakeHostServices::BeginBusy()
{
    busy = true;
    // Counts calls; EndBusy does not lower the count.
    ++busyBrackets;
}

void FakeHostServices::EndBusy()
{
    busy = false;
}

void FakeHostServices::EndBusyQuiet()
{
    busy = false;
}

void FakeHostServices::ReportProgress(int64_t, int64_t, const QString& text)
{
    ++progressCalls;
    // Only changes of text are stored; progressCalls still counts every call.
    if (progressTexts.isEmpty() || progressTexts.last() != text)
        progressTexts << text;
}

bool FakeHostServices::CancelRequested()
{
    // Outside a BeginBusy/EndBusy bracket the fake answers cancel.
    return cancelNow || !busy;
}

void FakeHostServices::ReportWarning(int, const QString& text)
{
    warnings << text;
    status = QStringLiteral("Warning: ") + text;
}

void FakeHostServices::LogOperation(int, const QString& text)
{
    log << text;
}

void FakeHostServices::ShowPopupMessage(int, const QString& text)
{
    popups << text;
}

bool FakeHostServices::CopyFileLogged(const QString& source, const QString& target)
{
    // QFile::copy and QFile::rename do not overwrite, so an existing target is removed first; if
    // it cannot be removed, the operation fails.
    if (QFile::exists(target) && !QFile::remove(target))
        return false;
    bool ok = QFile::copy(source, target);
    if (ok)
        log << QStringLiteral("Copied file: ") + source;
    return ok;
}

bool FakeHostServices::MoveFileLogged(const QString& source, const QString& target)
{
    if (QFile::exists(target) && !QFile::remove(target))
        return false;
    bool ok = QFile::rename(source, target);
    if (ok)
        log << QStringLiteral("Moved file: ") + source;
    return ok;
}

bool FakeHostServices::DeleteFileLogged(const QString& file)
{
    bool ok = QFile::remove(file);
    if (ok)
        log << QStringLiteral("Deleted file: ") + file;
    return ok;
}
