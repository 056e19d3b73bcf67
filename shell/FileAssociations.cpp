/*
 * Makes the program the default handler of image MIME types on a freedesktop desktop by editing
 * the user's mimeapps.list and writing the program's own desktop entries. MimeApps loads that list
 * as raw lines, changes only lines inside the defaults group, and writes the whole file back on
 * Save, and only when something changed. AssociateIn and UnassociateIn keep the replaced default
 * in the settings store and put it back later, and TFileAssociations drives them per extension
 * through MimeTypesOfExtension. After defaults change, RefreshEntryTypes rewrites the existing
 * file-type entries so that their MimeType lists match the types they now own.
 */
#include "FileAssociations.h"

#include "Registry.h"
#include "SafeSaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

namespace assoc {

namespace {

const QString kProductName = QStringLiteral("TAVIX Oculen n5");
const QString kDefaultGroup = QStringLiteral("[Default Applications]");

// Only the two file-type entries count, so a type whose default is the folder entry reads as
// someone else's.
bool IsOurs(const QString& id)
{
    return id == QLatin1String(kFileId) || id == QLatin1String(kNoIconId);
}

// A value may list several entries separated by ';', and only the first is the default:
// "a.desktop;b.desktop;" gives "a.desktop", and an empty or null value gives an empty string.
QString FirstEntry(const QString& value)
{
    return value.section(QLatin1Char(';'), 0, 0).trimmed();
}

// ".ICO" and "cur" both map to the no-icon entry; every other extension, including an empty one,
// maps to the file entry.
QString EntryFor(const QString& ext)
{
    QString e = ext.toLower();
    if (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    return e == QLatin1String("ico") || e == QLatin1String("cur") ? QString::fromLatin1(kNoIconId)
                                                                    : QString::fromLatin1(kFileId);
}

// Missing parent folders are created first, so the first write into a fresh data or config folder
// can succeed; a short write counts as failure and is not committed.
bool WriteWhole(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SafeSaveFile f(path);
    return f.Open() && f.write(data) == data.size() && f.Commit();
}

// The user's mimeapps.list, held as its lines so that everything else in it
// is written back unchanged.
class MimeApps {
public:
    // A missing or unreadable file leaves no lines, so Set later builds a fresh defaults group.
    // Splitting "a\nb\n" gives three parts, the last empty; dropping it stops Save from adding a
    // blank line on every round trip.
    MimeApps()
    {
        QFile f(MimeAppsFile());
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll());
            lines_ = text.split(QLatin1Char('\n'));
            if (!lines_.isEmpty() && lines_.last().isEmpty())
                lines_.removeLast();
        }
    }

    // The value of a type in the defaults group; null when there is none.
    QString Get(const QString& mime) const
    {
        const int at = Find(mime);
        // Find has already checked the line, so the value is whatever follows the type name and
        // one more character.
        return at < 0 ? QString() : lines_[at].mid(mime.size() + 1);
    }

    // A null value removes the type's line.
    void Set(const QString& mime, const QString& value)
    {
        // A null value removes the line, and marks a change only when there was one. A line that
        // already exists is replaced in place; otherwise the line goes into the defaults group,
        // which is created at the end when it is missing.
        const int at = Find(mime);
        if (value.isNull()) {
            if (at >= 0) {
                lines_.removeAt(at);
                changed_ = true;
            }
            return;
        }
        const QString line = mime + QLatin1Char('=') + value;
        if (at >= 0) {
            lines_[at] = line;
        } else {
            // A new group is preceded by a blank line when the file's last line has text.
            int group = int(lines_.indexOf(kDefaultGroup));
            if (group < 0) {
                if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
                    lines_ << QString();
                lines_ << kDefaultGroup;
                group = int(lines_.size()) - 1;
            }
            // After the group's last entry.
            int end = group + 1;
            // The scan runs to the next group header, then steps back over blank lines. For
            // ["[Default Applications]", "a=x;", "", "[Added Associations]"] it stops at 3 and
            // steps back to 2, so the new line follows "a=x;" and the blank separator stays.
            while (end < lines_.size() && !lines_[end].startsWith(QLatin1Char('[')))
                ++end;
            while (end > group + 1 && lines_[end - 1].trimmed().isEmpty())
                --end;
            lines_.insert(end, line);
        }
        changed_ = true;
    }

    // The types whose default is the given entry.
    QStringList TypesOf(const QString& id) const
    {
        // Only lines inside the defaults group count. Each value is judged by its first entry, so
        // a type that lists the program second is not included. Type names come back trimmed.
        QStringList out;
        bool in = false;
        for (const QString& l : lines_) {
            if (l.startsWith(QLatin1Char('['))) {
                in = l.trimmed() == kDefaultGroup;
                continue;
            }
            const int eq = int(l.indexOf(QLatin1Char('=')));
            if (in && eq > 0 && FirstEntry(l.mid(eq + 1)) == id)
                out << l.left(eq).trimmed();
        }
        return out;
    }

    bool Save()
    {
        // When nothing changed, no file is written and the call succeeds. After a failed write
        // changed_ stays set, so a later Save tries again.
        if (!changed_)
            return true;
        const bool ok = WriteWhole(MimeAppsFile(), (lines_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        if (ok)
            changed_ = false;
        return ok;
    }

private:
    int Find(const QString& mime) const
    {
        // A line matches when it starts with the type name followed by optional spaces and '=', so
        // "image/png" does not match "image/pngx=...". The same key in another group is ignored.
        bool in = false;
        for (int i = 0; i < lines_.size(); ++i) {
            const QString& l = lines_[i];
            if (l.startsWith(QLatin1Char('['))) {
                in = l.trimmed() == kDefaultGroup;
                continue;
            }
            if (in && l.startsWith(mime) && l.mid(mime.size()).trimmed().startsWith(QLatin1Char('=')))
                return i;
        }
        return -1;
    }

    QStringList lines_;
    bool changed_ = false;
};

// When the program already owns the type, nothing is stored, so associating twice never replaces
// the kept original default with the program's own entry. The previous value is kept even when it
// is empty. Always returns true.
bool AssociateIn(MimeApps& apps, const QString& mime, const QString& id)
{
    const QString current = apps.Get(mime);
    if (IsOurs(FirstEntry(current)))
        return true;
    registry::WriteString(kBackKey, mime.toStdString(), current.toStdString());
    apps.Set(mime, id + QLatin1Char(';'));
    return true;
}

// Only types whose first entry is one of the program's are changed; a type another program has
// since claimed keeps its default. A blank kept value removes the line, and the kept value is
// deleted once it has been restored.
void UnassociateIn(MimeApps& apps, const QString& mime)
{
    if (!IsOurs(FirstEntry(apps.Get(mime))))
        return;
    const QString back = QString::fromStdString(registry::ReadString(kBackKey, mime.toStdString(), std::string()));
    apps.Set(mime, back.trimmed().isEmpty() ? QString() : back);
    registry::DeleteValue(kBackKey, mime.toStdString());
}

// An argument of an Exec line: as it is when it holds no reserved
// character, else quoted with the characters the quoting reserves escaped,
// then escaped once more as a string value.
QString ExecArgument(const QString& arg)
{
    // An empty argument is quoted. For example, "C$x" becomes C\$x, then "C\$x" with quotes, then
    // "C\\$x" once the backslash is doubled. '%' is doubled in both branches because Exec reads
    // '%' as the start of a field code.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool plain = !arg.isEmpty();
    for (QChar c : arg)
        plain = plain && !reserved.contains(c);
    if (plain)
        return QString(arg).replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString q;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    q = QLatin1Char('"') + q + QLatin1Char('"');
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    q.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return q;
}

} // namespace

QString ApplicationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

QString MimeAppsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
}

QStringList MimeTypesOfExtension(const QString& ext)
{
    // The lookup uses the name "x.<ext>", so only the file-name patterns decide. The database's
    // default type is dropped, so an unknown extension gives an empty list. The database object is
    // built once and shared by all calls.
    QString e = ext;
    if (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    if (e.isEmpty())
        return {};
    static QMimeDatabase db;
    QStringList out;
    for (const QMimeType& t : db.mimeTypesForFileName(QStringLiteral("x.") + e.toLower()))
        if (t.isValid() && !t.isDefault())
            out << t.name();
    return out;
}

QString DefaultApplication(const QString& mimeType)
{
    // The list is read from disk on every call.
    return FirstEntry(MimeApps().Get(mimeType));
}

QImage ProgramIcon(int index)
{
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The hue moves 45 degrees per index: index 3 gives hue 135, the eight icon indices 0 to 7 get
    // eight hues, and index 8 repeats index 0.
    const QColor base = QColor::fromHsv((index * 45) % 360, 170, 190);
    p.setPen(QPen(base.darker(150), 1.5));
    p.setBrush(base);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    // An eye: white, with an iris of the darker shade.
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 9, 24, 14));
    p.setBrush(base.darker(170));
    p.drawEllipse(QRectF(11, 11, 10, 10));
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(14, 14, 4, 4));
    return img;
}

TFileAssociations::TFileAssociations(QString program) : program_(std::move(program)) {}

QString TFileAssociations::IconText(int fileIcon)
{
    // Indices outside 0 to kIconCount-1 fall back to the desktop's standard image icon name, as
    // does a PNG that could not be written. A PNG that already exists is reused and not drawn
    // again.
    if (fileIcon < 0 || fileIcon >= kIconCount)
        return QStringLiteral("image-x-generic");
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/TAVIX/Oculen5/icons/orvek5_%1.png").arg(fileIcon);
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        SafeSaveFile f(path);
        if (!f.Open() || !ProgramIcon(fileIcon).save(&f, "PNG") || !f.Commit())
            return QStringLiteral("image-x-generic");
    }
    return path;
}

bool TFileAssociations::WriteEntry(const QString& id, int fileIcon, bool keepIcon)
{
    const QString path = ApplicationsFolder() + QLatin1Char('/') + id;
    // A line break in the program name would end the Exec line and start a new key, so no entry is
    // written.
    if (program_.contains(QLatin1Char('\n')) || program_.contains(QLatin1Char('\r')))
        return false;
    QString icon;
    if (id == QLatin1String(kFileId)) {
        if (keepIcon) {
            // The icon a former write chose stays.
            QFile old(path);
            // When several Icon= lines exist, the last one wins; without any, a fresh icon is
            // chosen.
            if (old.open(QIODevice::ReadOnly))
                for (const QByteArray& l : old.readAll().split('\n'))
                    if (l.startsWith("Icon="))
                        icon = QString::fromUtf8(l.mid(5));
        }
        if (icon.isEmpty())
            icon = IconText(fileIcon);
    } else if (id == QLatin1String(kNoIconId)) {
        icon = QStringLiteral("image-x-generic");
    } else {
        icon = QStringLiteral("folder");
    }
    const QString exec = ExecArgument(program_);
    QString text;
    QTextStream out(&text);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n";
    // The folder entry names only inode/directory and has no view action. The file entries list
    // the types whose defaults currently name them, read from disk, so they reflect only defaults
    // already saved.
    if (id == QLatin1String(kFolderId)) {
        out << "Name=View folder in " << kProductName << "\n"
            << "Exec=" << exec << " -dir %f\n"
            << "MimeType=inode/directory;\n";
    } else {
        out << "Name=" << kProductName << "\n"
            << "GenericName=" << kProductName << " Image\n"
            << "Exec=" << exec << " %f\n"
            << "MimeType=" << MimeApps().TypesOf(id).join(QLatin1Char(';'))
            << (MimeApps().TypesOf(id).isEmpty() ? "" : ";") << "\n"
            << "Actions=view;\n";
    }
    out << "Icon=" << icon << "\n"
        << "Terminal=false\n"
        << "NoDisplay=true\n";
    if (id != QLatin1String(kFolderId))
        out << "\n[Desktop Action view]\n"
            << "Name=View in " << kProductName << "\n"
            << "Exec=" << exec << " %f\n";
    out.flush();
    return WriteWhole(path, text.toUtf8());
}

bool TFileAssociations::RefreshEntryTypes()
{
    bool ok = true;
    // Only entries that already exist are rewritten, and their icon is kept. A failure of one
    // entry still lets the other be rewritten.
    for (const char* id : {kFileId, kNoIconId})
        if (QFileInfo::exists(ApplicationsFolder() + QLatin1Char('/') + QLatin1String(id)))
            ok = WriteEntry(QString::fromLatin1(id), fileIcon_, true) && ok;
    return ok;
}

bool TFileAssociations::WriteAssociations(const QStringList& items, const std::vector<bool>& selected,
                                          bool add2ShellMenu, int fileIcon)
{
    // The entries are written first with empty or stale MimeType lists; the refresh after the
    // defaults are saved fills the lists in.
    fileIcon_ = fileIcon;
    bool ok = WriteEntry(QString::fromLatin1(kFileId), fileIcon, false);
    ok = WriteEntry(QString::fromLatin1(kNoIconId), fileIcon, false) && ok;
    const QString folder = ApplicationsFolder() + QLatin1Char('/') + QLatin1String(kFolderId);
    if (add2ShellMenu)
        ok = WriteEntry(QString::fromLatin1(kFolderId), fileIcon, false) && ok;
    else if (QFileInfo::exists(folder))
        ok = QFile::remove(folder) && ok;

    // A type stays the program's when any chosen extension names it.
    QSet<QString> wanted;
    // With "jpg" cleared and "jpeg" selected, both naming image/jpeg, image/jpeg is wanted, so the
    // cleared "jpg" does not undo it. Items beyond the end of selected count as cleared.
    for (int i = 0; i < items.size(); ++i)
        if (i < int(selected.size()) && selected[size_t(i)])
            for (const QString& m : MimeTypesOfExtension(items[i]))
                wanted.insert(m);
    MimeApps apps;
    for (int i = 0; i < items.size(); ++i) {
        const bool on = i < int(selected.size()) && selected[size_t(i)];
        for (const QString& m : MimeTypesOfExtension(items[i])) {
            if (on)
                AssociateIn(apps, m, EntryFor(items[i]));
            else if (!wanted.contains(m))
                UnassociateIn(apps, m);
        }
    }
    ok = apps.Save() && ok;
    return RefreshEntryTypes() && ok;
}

bool TFileAssociations::AssociateExtension(const QString& ext)
{
    // An extension with no known type fails without touching any file.
    const QStringList types = MimeTypesOfExtension(ext);
    if (types.isEmpty())
        return false;
    MimeApps apps;
    for (const QString& m : types)
        AssociateIn(apps, m, EntryFor(ext));
    const bool ok = apps.Save();
    // A missing entry is written; its result does not change the returned value.
    if (!QFileInfo::exists(ApplicationsFolder() + QLatin1Char('/') + EntryFor(ext)))
        WriteEntry(EntryFor(ext), fileIcon_, false);
    return RefreshEntryTypes() && ok;
}

bool TFileAssociations::UnassociateExtension(const QString& ext)
{
    MimeApps apps;
    for (const QString& m : MimeTypesOfExtension(ext))
        UnassociateIn(apps, m);
    const bool ok = apps.Save();
    return RefreshEntryTypes() && ok;
}

std::vector<bool> TFileAssociations::ReadAssociations(const QStringList& items) const
{
    MimeApps apps;
    std::vector<bool> out;
    out.reserve(size_t(items.size()));
    for (const QString& item : items) {
        const QStringList types = MimeTypesOfExtension(item);
        // An extension with no known types reads as cleared; otherwise every one of its types must
        // have one of the program's entries first.
        bool all = !types.isEmpty();
        for (const QString& m : types)
            all = all && IsOurs(FirstEntry(apps.Get(m)));
        out.push_back(all);
    }
    return out;
}

bool TFileAssociations::WriteDefaultIcon(int fileIcon)
{
    // Storing the index lets later refreshes use it when an entry has no Icon= line to keep.
    fileIcon_ = fileIcon;
    return WriteEntry(QString::fromLatin1(kFileId), fileIcon, false);
}

bool TFileAssociations::UnassociateAll(const QStringList& items)
{
    // Every type of every listed extension is undone, including types shared with extensions not
    // in the list.
    MimeApps apps;
    for (const QString& item : items)
        for (const QString& m : MimeTypesOfExtension(item))
            UnassociateIn(apps, m);
    const bool ok = apps.Save();
    return RefreshEntryTypes() && ok;
}

} // namespace assoc
