/*
 * Formats and parses file-size texts, compares names by folder and by file system, and runs
 * delete, move and copy operations that ask the user through the message box and report failures
 * as warnings of the current host. Each copy writes a new file beside the target through
 * SafeSaveFile and commits it under the target's name. A move renames in place when both names
 * share a file system; otherwise it copies and then unlinks the source. The per-user folders are
 * the XDG data location plus the folder constants, and each is created after its parent.
 */
#include "FileUtils.h"
#include "QELStrings.h"
#include "SafeSaveFile.h"
#include "TavixSysUtils.h"

#include "CommonTypesUnit.h"
#include "HostServices.h"
#include "MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The hourglass while a file operation runs, where a GUI exists.
class WaitCursor {
public:
    // Only a QGuiApplication can show a cursor, so a console application sets none, and the
    // destructor restores only what was set.
    WaitCursor()
    {
        active_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        if (active_)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active_ = false;
};

// Uses lstat, so a dangling symbolic link still counts as existing and gets the overwrite
// question.
bool Exists(const QString& name)
{
    struct stat st;
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0;
}

bool AskYes(const QString& text)
{
    return platform::ShowMessageBox(text, QString::fromUtf8(ProductTitle), platform::mbYesNo,
                                    platform::miQuestion) == platform::idYes;
}

// Walks up from the absolute name until stat succeeds, so a target not yet created answers the
// device of its nearest existing folder. At the root, QFileInfo's path equals the path itself and
// the walk stops.
bool DeviceOf(const QString& name, dev_t& dev)
{
    QString path = QFileInfo(name).absoluteFilePath();
    while (!path.isEmpty()) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            dev = st.st_dev;
            return true;
        }
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return false;
}

// Copies into a new file beside the target and renames it over the target,
// so a failed copy leaves the old target as it was and no partial file.
bool CopyOverwriting(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // A link in the target's place gives way to the copy, as with cp's
    // replace; the copy has the source's permissions.
    SafeSaveFile out(target, SafeSaveFile::Link::Replace);
    if (!out.Open())
        return false;
    // Reads 1 MiB at a time; a read error or a short write returns before Commit.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
    if (!out.flush())
        return false;
    out.setPermissions(in.permissions());
    return out.Commit(false);
}

bool RenameNoReplace(const QString& source, const QString& target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean the call itself is not available; any other, such as EEXIST, is a
    // real refusal.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace rename: a hard link fails on an
    // existing target just the same.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    return ::unlink(from.constData()) == 0;
}

} // namespace

QString FormatFileSize(uint64_t bytes)
{
    // Example: 1536 bytes gives "1.50 k" and 3145728 gives "3.00 M"; below 1024 the plain integer
    // is shown without the locale.
    const QLocale locale = ScreenLocale();
    const double size = double(bytes);
    if (size / 1048576.0 >= 1.0)
        return locale.toString(size / 1048576.0, 'f', 2) + QStringLiteral(" M");
    if (size / 1024.0 >= 1.0)
        return locale.toString(size / 1024.0, 'f', 2) + QStringLiteral(" k");
    return QString::number(bytes) + QStringLiteral(" b");
}

int64_t ParseFileSize(const QString& text)
{
    if (text.size() < 2)
        return 0;
    // The last two characters are taken as the unit, as in "1.50 k": "1.50" is read in the default
    // locale, then in C, giving 1.5 times 1024 = 1536. Any last character other than k or M leaves
    // the number unscaled.
    const QString number = text.left(text.size() - 2).trimmed();
    const QLocale locale;
    bool ok = false;
    double v = locale.toDouble(number, &ok);
    if (!ok)
        v = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(v))
        return 0;
    const QChar last = text.back();
    if (last == QLatin1Char('k'))
        v *= 1024.0;
    else if (last == QLatin1Char('M'))
        v *= 1048576.0;
    // Ties go to the even integer, so "2.5 b" gives 2; values beyond about 9.2e18 in size would
    // not fit int64_t and answer 0.
    const double r = RoundHalfToEven(v);
    if (r >= 9.2e18 || r <= -9.2e18)
        return 0;
    return int64_t(r);
}

bool SameFolder(const QString& a, const QString& b)
{
    // QFileInfo::path of a bare name is ".", so "x.txt" and "./y.txt" both give "./" and compare
    // equal.
    auto folder = [](const QString& n) {
        QString f = QFileInfo(n).path();
        if (!f.endsWith(QLatin1Char('/')))
            f += QLatin1Char('/');
        return f;
    };
    return folder(a) == folder(b);
}

bool SameDrive(const QString& a, const QString& b)
{
    dev_t da = 0, db = 0;
    if (!DeviceOf(a, da) || !DeviceOf(b, db))
        return false;
    return da == db;
}

bool DeleteFileWithConfirm(const QString& name, bool confirm, bool report)
{
    if (name.isEmpty())
        return false;
    // The question is asked only for a name that exists; unlink removes no folders.
    if (confirm && Exists(name) && !AskYes(QStringLiteral("Delete \"%1\"?").arg(name)))
        return false;
    const bool ok = ::unlink(QFile::encodeName(name).constData()) == 0;
    if (!ok && report)
        HostServices().ReportWarning(0, QStringLiteral("Cannot delete file: ") + name);
    return ok;
}

bool DeleteFileReport(const QString& name, bool confirm)
{
    return DeleteFileWithConfirm(name, confirm, true);
}

bool MoveFileWithConfirm(const QString& source, const QString& target, bool confirm)
{
    if (source.isEmpty() || target.isEmpty() || source == target)
        return false;
    bool replace = false;
    // Without confirm, replace stays false, so a move within one file system refuses an existing
    // target, while the copy across file systems below replaces it.
    if (confirm && Exists(target)) {
        if (!AskYes(QStringLiteral("\"%1\" exists. Overwrite?").arg(source)))
            return false;
        // The old target goes only when the rename that replaces it works,
        // so a failed move never loses it.
        replace = true;
    }
    bool ok;
    {
        // The cursor lives only in this block, so it is restored before any warning is shown.
        WaitCursor cursor;
        if (SameDrive(source, target)) {
            // One step on the same file system; like the system's move it
            // does not replace an existing target unless the user said so.
            ok = replace ? ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0
                         : RenameNoReplace(source, target);
        } else {
            // The source is unlinked only after the copy has been committed.
            ok = CopyOverwriting(source, target) && ::unlink(QFile::encodeName(source).constData()) == 0;
        }
    }
    if (!ok)
        HostServices().ReportWarning(0, QStringLiteral("Cannot move file: ") + source);
    return ok;
}

bool CopyFileWithConfirm(const QString& source, const QString& target, bool confirm)
{
    if (source.isEmpty() || target.isEmpty() || source == target)
        return false;
    if (confirm && Exists(target) && !AskYes(QStringLiteral("\"%1\" exists. Overwrite?").arg(source)))
        return false;
    bool ok;
    {
        WaitCursor cursor;
        ok = CopyOverwriting(source, target);
    }
    if (!ok)
        HostServices().ReportWarning(0, QStringLiteral("Cannot copy file: ") + source);
    return ok;
}

QString GetUserDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Trailing slashes are dropped, but a lone "/" stays.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString MakerDataPath()
{
    return GetUserDataFolder() + QString::fromUtf8(MakerDataFolder);
}

QString ProductDataPath()
{
    return GetUserDataFolder() + QString::fromUtf8(ProductDataFolder);
}

void CreateMakerFolder()
{
    QDir().mkpath(MakerDataPath());
}

void CreateProductFolder()
{
    // Each creator first makes the parent folder; mkpath also creates missing ancestors and
    // succeeds on an existing folder, and its result is ignored.
    CreateMakerFolder();
    QDir().mkpath(ProductDataPath());
}

void CreateUserScriptFolders()
{
    CreateProductFolder();
    QDir().mkpath(ProductDataPath() + QLatin1Char('/') + QString::fromUtf8(ScriptFolder));
}
