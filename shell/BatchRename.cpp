/*
 * Computes and checks batch rename names without any widget. UpdateRenamePreview fills each row's
 * NewName by running the name and extension masks through ParseRenameMask with per-row token
 * values. CheckRenameRows then marks rows whose new names are invalid or clash, and RenameFile
 * moves one file. The steps share only the TRenameRow vector, so the check must run after the
 * preview because it reads NewName. RenameTarget joins a row's folder with its new name and serves
 * both the check and the caller's move.
 */
#include "BatchRename.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Mask characters for which ParseRenameMask writes "_"; token values are never passed through this
// test.
bool IsForbidden(QChar c)
{
    switch (c.unicode()) {
    case '\\': case '/': case '?': case '*': case '|': case ':': case '"': case '<': case '>':
        return true;
    default:
        return false;
    }
}

// Maps a token letter to its field in t, or nullptr for any other letter, which the parser then
// copies as is, so "[X]" gives "X". Letters are case sensitive: "M" is the month field, "m" the
// minute field.
const QString* TokenValue(QChar c, const TRenameTokens& t)
{
    switch (c.unicode()) {
    case 'N': return &t.N;
    case 'C': return &t.C;
    case 'Y': return &t.Y;
    case 'M': return &t.M;
    case 'D': return &t.D;
    case 'h': return &t.h;
    case 'm': return &t.m;
    case 's': return &t.s;
    case 'E': return &t.E;
    default: return nullptr;
    }
}

// 1 lowercases and 2 uppercases; any other value, including 0, -1 or a larger number, returns text
// unchanged.
QString ApplyCase(const QString& text, int mode)
{
    if (mode == 1)
        return text.toLower();
    if (mode == 2)
        return text.toUpper();
    return text;
}

// Keeps the trailing slash so a bare file name can be appended; a path with no slash gives an
// empty folder, so the joined target is relative.
QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

QString ParseRenameMask(const QString& mask, const TRenameTokens& tokens)
{
    // Token mode is a flag, not a depth: "[[N]" ends at the first "]", and a "]" with no "[" is
    // just dropped. Forbidden characters become "_" even inside brackets, before the token lookup.
    // Example: mask "[N]_[C]" with N "photo" and C "007" gives "photo_007", while "N_C" without
    // brackets stays "N_C".
    QString out;
    bool tokenMode = false;
    for (QChar c : mask) {
        if (c == QLatin1Char('[')) {
            tokenMode = true;
            continue;
        }
        if (c == QLatin1Char(']')) {
            tokenMode = false;
            continue;
        }
        if (IsForbidden(c)) {
            out += QLatin1Char('_');
            continue;
        }
        const QString* value = tokenMode ? TokenValue(c, tokens) : nullptr;
        if (value)
            out += *value;
        else
            out += c;
    }
    return out;
}

void UpdateRenamePreview(std::vector<TRenameRow>& rows, const TBatchRenameOptions& o, const QDateTime& now)
{
    TRenameTokens t;
    const QDate d = now.date();
    const QTime tm = now.time();
    // Date and time are read once for the whole batch, so every row gets the same values; "%.2d"
    // pads to two digits, so minute 5 becomes "05".
    t.Y = QString::asprintf("%.2d", d.year());
    t.M = QString::asprintf("%.2d", d.month());
    t.D = QString::asprintf("%.2d", d.day());
    t.h = QString::asprintf("%.2d", tm.hour());
    t.m = QString::asprintf("%.2d", tm.minute());
    t.s = QString::asprintf("%.2d", tm.second());
    // Digits is clamped to 1..10 whatever the options hold; the counter is 64-bit, so a Start near
    // the int limit keeps counting without wrapping.
    const int digits = std::clamp(o.Digits, 1, 10);
    long long counter = o.Start;
    for (TRenameRow& row : rows) {
        // The precision pads with zeros: Digits 3 and Start 7 give "007", "008" and so on. A
        // negative counter keeps its sign, so -5 becomes "-005", and a number longer than Digits
        // is not cut.
        t.C = QString::asprintf("%.*lld", digits, counter++);
        // The last dot splits name and extension: "a.tar.gz" gives N "a.tar" and E "gz", ".bashrc"
        // gives an empty N and E "bashrc", and a name without a dot has an empty E.
        const qsizetype dot = row.OldName.lastIndexOf(QLatin1Char('.'));
        t.N = dot < 0 ? row.OldName : row.OldName.left(dot);
        // Search and replace act only on N, and only when both fields are filled, so an empty
        // Replace never deletes matches.
        if (!o.Search.isEmpty() && !o.Replace.isEmpty())
            t.N.replace(o.Search, o.Replace, Qt::CaseSensitive);
        // A slash from the replace text would move the file into another
        // folder (or fail); it is the one character a name cannot hold.
        t.N.replace(QLatin1Char('/'), QLatin1Char('_'));
        // Null characters are removed because no file name can hold them.
        t.N.remove(QChar(0));
        t.E = dot < 0 ? QString() : row.OldName.mid(dot + 1);
        t.E.remove(QLatin1Char('.'));
        const QString name = ApplyCase(ParseRenameMask(o.Mask, t), o.NameCase);
        // The dot is always added, so an empty extension result leaves the name ending in ".":
        // "README" with ExtMask "[E]" becomes "README.".
        const QString ext = QLatin1Char('.') + ApplyCase(ParseRenameMask(o.ExtMask, t), o.ExtCase);
        row.NewName = name + ext;
    }
}

QString RenameTarget(const TRenameRow& row)
{
    return FolderOf(row.OldPath) + row.NewName;
}

int CheckRenameRows(std::vector<TRenameRow>& rows)
{
    // Paths compare as the file system does (case matters).
    QHash<QString, int> sources;
    // Absolute paths make relative and full spellings of one file meet. If two rows share a
    // source, the later index is kept.
    for (int i = 0; i < int(rows.size()); ++i)
        sources.insert(QFileInfo(rows[size_t(i)].OldPath).absoluteFilePath(), i);
    QHash<QString, int> targets;
    int blocking = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
        TRenameRow& r = rows[size_t(i)];
        r.Problem.clear();
        r.Blocking = false;
        r.TargetExists = false;
        const QString source = QFileInfo(r.OldPath).absoluteFilePath();
        const QString target = QFileInfo(RenameTarget(r)).absoluteFilePath();
        // Unchanged rows are neither blocking nor registered as targets, so another row moving
        // onto such a file is caught by the source check below.
        if (r.NewName == r.OldName) {
            r.Problem = QStringLiteral("unchanged");
            continue;
        }
        // The 255 limit counts UTF-8 bytes, so 128 two-byte characters (256 bytes) are already
        // refused.
        if (r.NewName.isEmpty() || r.NewName == QLatin1String(".") || r.NewName == QLatin1String("..") ||
            r.NewName.toUtf8().size() > 255) {
            r.Problem = QStringLiteral("not a valid file name");
            r.Blocking = true;
            ++blocking;
            continue;
        }
        // The first row to claim a target keeps it; each later row onto the same path is blocking
        // and names that first row.
        auto t = targets.constFind(target);
        if (t != targets.constEnd()) {
            r.Problem = QStringLiteral("same new name as \"%1\"").arg(rows[size_t(*t)].OldName);
            r.Blocking = true;
            ++blocking;
            continue;
        }
        targets.insert(target, i);
        auto s = sources.constFind(target);
        if (s != sources.constEnd() && *s != i) {
            // Renaming in order would overwrite a file of the batch that has
            // not been renamed yet, or bring back a name already given up.
            r.Problem = QStringLiteral("the new name is that of \"%1\" in this batch").arg(rows[size_t(*s)].OldName);
            r.Blocking = true;
            ++blocking;
            continue;
        }
        // Only a file outside the batch can be left here. It is a non-blocking problem, and the
        // caller decides by its overwrite option or by asking.
        if (source != target && QFileInfo::exists(target)) {
            r.TargetExists = true;
            r.Problem = QStringLiteral("exists");
        }
    }
    return blocking;
}

bool RenameFile(const QString& from, const QString& to, bool replace, QString& error)
{
    // Both names go through Qt's file name encoding before they reach the C calls.
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    // Moving a file onto its own name is reported as a failure rather than done.
    if (from == to) {
        error = QStringLiteral("Cannot move file: ") + from;
        return false;
    }
    int r;
    if (replace) {
        // rename(2) puts the new name in place in one step: the old target
        // is never gone before the source has its name.
        r = ::rename(a.constData(), b.constData());
    } else {
#ifdef SYS_renameat2
        // A failing renameat2 returns -1 with errno set. Only ENOSYS or EINVAL, the call or flag
        // being unsupported, fall through to the link route; any other error, EEXIST included, is
        // returned as is.
        r = int(::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), 1 /* RENAME_NOREPLACE */));
        if (r != 0 && (errno == ENOSYS || errno == EINVAL))
#else
        r = -1;
        errno = ENOSYS;
        if (true)
#endif
        {
            // Without the flag: a hard link fails on an existing name.
            r = ::link(a.constData(), b.constData());
            // The source is unlinked only after the link exists, so the file always has a name.
            // The unlink result is not checked, so r stays 0.
            if (r == 0)
                ::unlink(a.constData());
        }
    }
    if (r != 0) {
        error = QStringLiteral("Cannot move file: ") + from;
        // errno still holds the failed call's value, so EEXIST adds the existing target's name to
        // the message.
        if (errno == EEXIST)
            error += QStringLiteral(" (\"%1\" exists)").arg(QFileInfo(to).fileName());
        return false;
    }
    return true;
}
