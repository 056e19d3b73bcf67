// Format listings of the codec host: the open and save dialog filters in
// Qt's syntax ("JPEG Images (*.jpg *.jpeg)" joined by ";;"), the extension
// lists, the formats page of the configuration dialog and the HTML report.
#include "TavixFormatManager.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTreeWidget>

namespace {

// Null C strings from the descriptors become empty QStrings.
QString Text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// "jpg|jpeg" gives "*.jpg *.jpeg".
QString PatternText(const FormatDescriptor& row)
{
    // Empty parts from doubled or trailing bars are dropped, and the patterns are lower case.
    QStringList out;
    for (const QString& e : Text(row.extensions).toLower().split(QLatin1Char('|'), Qt::SkipEmptyParts))
        out << QStringLiteral("*.") + e;
    return out.join(QLatin1Char(' '));
}

// The patterns of an entry: the words inside its last parentheses.
QStringList EntryPatterns(const QString& entry)
{
    // The last pair is used, so a long name with parentheses of its own is not taken for the
    // pattern list; no pair gives an empty list.
    const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
    const qsizetype close = entry.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return {};
    return entry.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Whether an entry lists the extension (".jpg"), exact case, as a whole
// pattern: ".c" does not fit "*.cpp".
bool EntryHasExtension(const QString& entry, const QString& extWithDot)
{
    return !extWithDot.isEmpty() && EntryPatterns(entry).contains(QLatin1Char('*') + extWithDot);
}

// "jpg|jpeg" gives "jpg, jpeg", for the list view and the report.
QString ExtensionsText(const FormatDescriptor& row)
{
    return Text(row.extensions).toLower().replace(QLatin1Char('|'), QStringLiteral(", "));
}

// Only the part after the last dot is replaced: "a.tar.gz" with ".png" gives "a.tar.png", and a
// name without a suffix gets the extension appended.
QString ReplaceExtension(const QString& name, const QString& extWithDot)
{
    const QFileInfo fi(name);
    const QString suffix = fi.suffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return base + extWithDot;
}

} // namespace

namespace {

enum class Listing { Open, Write, MultiPage };

// Walks the codecs from last to first, so of two rows with the same short name (compared in lower
// case) the later codec's row is listed. Open entries read "Long name (*.ext)"; write entries add
// the short name in brackets, "[JPEG] JPEG Images (*.jpg *.jpeg)", which FormatNameOfFilterText
// reads back. The final case-insensitive sort sets the order that the dialog indices refer to.
void BuildList(const TFormatManager& fm, Listing kind, QStringList& list)
{
    list.clear();
    QSet<QString> seen;
    for (int c = fm.CodecCount() - 1; c >= 0; --c) {
        const FormatHeader& h = fm.Codec(c).header;
        for (uint32_t f = 0; f < h.formatCount; ++f) {
            const FormatDescriptor& row = h.formats[f];
            // The multi-page listing needs both the write flag and the page-writing flag.
            const bool fits = kind == Listing::Open    ? row.canRead
                              : kind == Listing::Write ? row.canWrite
                                                       : (row.canWrite && row.canWritePages);
            if (!fits)
                continue;
            const QString key = Text(row.shortName).toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            if (kind == Listing::Open)
                list << QStringLiteral("%1 (%2)").arg(Text(row.longName), PatternText(row));
            else
                list << QStringLiteral("[%1] %2 (%3)").arg(Text(row.shortName), Text(row.longName), PatternText(row));
        }
    }
    list.sort(Qt::CaseInsensitive);
}

// Indices are 1-based and 0 means not found, like the filter indices the callers use; the search
// runs from the end, so the last matching entry wins.
int IndexOfFormat(const QStringList& list, const QString& shortName)
{
    const QString key = QLatin1Char('[') + shortName + QLatin1Char(']');
    for (int i = int(list.size()) - 1; i >= 0; --i)
        if (list[i].contains(key))
            return i + 1;
    return 0;
}

int IndexOfFile(const TFormatManager& fm, const QStringList& list, const QString& name)
{
    if (name.isEmpty() || fm.CodecCount() == 0)
        return 0;
    // The page suffix is stripped and the extension lowercased, so it can match the lowercase
    // patterns.
    const QString suffix = QFileInfo(TFormatManager::StripPageSuffix(name)).suffix().toLower();
    if (suffix.isEmpty())
        return 0;
    QString ext = QLatin1Char('.') + suffix;
    // A name whose extension no codec writes is matched as a .bmp file, so the entry listing *.bmp
    // is chosen when there is one.
    if (!fm.IsWritableExtension(name))
        ext = QStringLiteral(".bmp");
    for (int i = int(list.size()) - 1; i >= 0; --i)
        if (EntryHasExtension(list[i], ext))
            return i + 1;
    return 0;
}

const char* const kAllFiles = "All Files (*)";

} // namespace

void TFormatManager::GetOpenFilterList(QStringList& list) const
{
    BuildList(*this, Listing::Open, list);
    // Prepended after sorting so that it stays first; open-list indices are therefore one past the
    // positions of BuildList's entries.
    list.prepend(QString::fromLatin1(kAllFiles));
}

QString TFormatManager::GetOpenFilter() const
{
    // With no codecs, only the catch-all entry is offered.
    if (CodecCount() == 0)
        return QString::fromLatin1(kAllFiles);
    QStringList list;
    GetOpenFilterList(list);
    return list.join(QStringLiteral(";;"));
}

void TFormatManager::GetWriteFormatList(QStringList& list) const
{
    BuildList(*this, Listing::Write, list);
}

QString TFormatManager::GetSaveFilter() const
{
    QStringList list;
    GetWriteFormatList(list);
    return list.join(QStringLiteral(";;"));
}

void TFormatManager::GetMultiPageWriteFormatList(QStringList& list) const
{
    BuildList(*this, Listing::MultiPage, list);
}

QString TFormatManager::GetMultiPageSaveFilter() const
{
    QStringList list;
    GetMultiPageWriteFormatList(list);
    return list.join(QStringLiteral(";;"));
}

int TFormatManager::SaveFilterIndexOfFormat(const QString& shortName) const
{
    QStringList list;
    GetWriteFormatList(list);
    return IndexOfFormat(list, shortName);
}

int TFormatManager::SaveFilterIndexOfFile(const QString& name) const
{
    QStringList list;
    GetWriteFormatList(list);
    return IndexOfFile(*this, list, name);
}

int TFormatManager::MultiPageFilterIndexOfFormat(const QString& shortName) const
{
    QStringList list;
    GetMultiPageWriteFormatList(list);
    return IndexOfFormat(list, shortName);
}

int TFormatManager::MultiPageFilterIndexOfFile(const QString& name) const
{
    QStringList list;
    GetMultiPageWriteFormatList(list);
    return IndexOfFile(*this, list, name);
}

// "[JPEG] JPEG Images (...)" gives "JPEG"; text that does not start with a bracket, such as an
// open-list entry, gives an empty string, and a missing closing bracket takes the rest of the
// text.
QString TFormatManager::FormatNameOfFilterText(const QString& text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return QString();
    const qsizetype end = t.indexOf(QLatin1Char(']'));
    return end < 0 ? t.mid(1) : t.mid(1, end - 1);
}

QString TFormatManager::FirstExtensionOf(int codec, int subFormat) const
{
    if (codec < 0 || codec >= CodecCount())
        return QString();
    const FormatHeader& h = Codec(codec).header;
    if (subFormat < 0 || uint32_t(subFormat) >= h.formatCount)
        return QString();
    // The first listed extension, lowercased, with a dot: "jpg|jpeg" gives ".jpg".
    return QLatin1Char('.') + Text(h.formats[subFormat].extensions).toLower().section(QLatin1Char('|'), 0, 0);
}

QString TFormatManager::FirstExtensionOfFormat(const QString& shortName) const
{
    int codec, sub;
    // Only writable formats count, so a short name that can only be read yields no extension.
    if (!FindWritableFormat(shortName, codec, sub))
        return QString();
    return FirstExtensionOf(codec, sub);
}

QString TFormatManager::ChangeExtForFilterIndex(const QString& name, int index) const
{
    QStringList list;
    GetWriteFormatList(list);
    if (index < 1 || index > list.size())
        return name;
    const QString& entry = list[index - 1];
    const QString suffix = QFileInfo(name).suffix();
    // A name that already carries one of the entry's extensions is kept, compared in exact case:
    // "photo.JPG" does not match "*.jpg", and becomes "photo.jpg" when the format's first
    // extension is .jpg.
    if (!suffix.isEmpty() && EntryHasExtension(entry, QLatin1Char('.') + suffix))
        return name;
    const QString ext = FirstExtensionOfFormat(FormatNameOfFilterText(entry));
    return ext.isEmpty() ? name : ReplaceExtension(name, ext);
}

QString TFormatManager::ChangeExtForFormat(const QString& name, const QString& text) const
{
    const QString format = FormatNameOfFilterText(text);
    if (format.isEmpty())
        return name;
    const QString ext = FirstExtensionOfFormat(format);
    return ext.isEmpty() ? name : ReplaceExtension(name, ext);
}

bool TFormatManager::AppendRawSize(QString& name, const QString& shortName) const
{
    // Applies only to the RAW format, and only when the size-in-name option is on and a size
    // callback is set; an empty image size also gives false.
    if (shortName != QLatin1String("RAW") || !rawParams_.sizeInName || !currentImageSize_)
        return false;
    const QSize size = currentImageSize_();
    if (size.isEmpty())
        return false;
    QString suffix;
    // Each number is added only when the name does not already contain it as text. Example: at 640
    // x 480, "scan.raw" becomes "scan_640x480.raw" and "scan640.raw" becomes "scan640x480.raw".
    // Answers true even when both numbers were present and nothing changed.
    if (!name.contains(QString::number(size.width())))
        suffix += QStringLiteral("_%1").arg(size.width());
    if (!name.contains(QString::number(size.height())))
        suffix += QStringLiteral("x%1").arg(size.height());
    const QString ext = QFileInfo(name).suffix();
    const QString base = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
    name = base + suffix + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    return true;
}

bool TFormatManager::AppendRawSizeByFilterIndex(QString& name, int index) const
{
    QStringList list;
    GetWriteFormatList(list);
    // The index is 1-based into the sorted write list, as the save dialog reports it.
    if (index < 1 || index > list.size())
        return false;
    return AppendRawSize(name, FormatNameOfFilterText(list[index - 1]));
}

bool TFormatManager::AppendRawSizeByFilterText(QString& name, const QString& text) const
{
    return AppendRawSize(name, FormatNameOfFilterText(text));
}

namespace {

// Each extension appears once, lowercased and sorted; a row counts when it can read or, with
// writable set, when it can write.
QStringList Extensions(const TFormatManager& fm, bool writable)
{
    QSet<QString> set;
    for (int c = 0; c < fm.CodecCount(); ++c) {
        const FormatHeader& h = fm.Codec(c).header;
        for (uint32_t f = 0; f < h.formatCount; ++f) {
            const FormatDescriptor& row = h.formats[f];
            if (writable ? !row.canWrite : !row.canRead)
                continue;
            for (const QString& e : Text(row.extensions).toLower().split(QLatin1Char('|'), Qt::SkipEmptyParts))
                set.insert(e);
        }
    }
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

QString ExtensionOfName(const QString& name)
{
    return QFileInfo(TFormatManager::StripPageSuffix(name)).suffix().toLower();
}

} // namespace

QStringList TFormatManager::GetReadableExtensions() const
{
    return Extensions(*this, false);
}

QStringList TFormatManager::GetWritableExtensions() const
{
    return Extensions(*this, true);
}

bool TFormatManager::IsSupportedExtension(const QString& name) const
{
    const QString ext = ExtensionOfName(name);
    // raw is left out even when a codec reads it, and a name without an extension is never
    // supported.
    return ext != QLatin1String("raw") && !ext.isEmpty() && GetReadableExtensions().contains(ext);
}

bool TFormatManager::IsWritableExtension(const QString& name) const
{
    const QString ext = ExtensionOfName(name);
    return !ext.isEmpty() && GetWritableExtensions().contains(ext);
}

void TFormatManager::FillFormatListView(QTreeWidget* view) const
{
    if (!view || CodecCount() == 0)
        return;
    // Sorting is off while rows are added so the view does not re-sort on each insertion; at the
    // end it is turned on and applied by long name.
    view->setSortingEnabled(false);
    const auto yes = [](uint8_t flag) { return flag ? QStringLiteral("YES") : QStringLiteral("NO"); };
    for (int c = 0; c < CodecCount(); ++c) {
        const TFormatItem& item = Codec(c);
        const FormatHeader& h = item.header;
        // The codec column holds version and name, plus the library's file name for codecs loaded
        // from a library.
        QString codecText = QLatin1Char('v') + Text(h.version) + QStringLiteral(" - ") + Text(h.name);
        if (item.library)
            codecText += QStringLiteral(" (") + QFileInfo(item.libraryPath).fileName() + QLatin1Char(')');
        for (uint32_t f = 0; f < h.formatCount; ++f) {
            const FormatDescriptor& row = h.formats[f];
            auto* it = new QTreeWidgetItem(view);
            it->setText(0, Text(row.longName));
            it->setText(1, Text(row.shortName));
            it->setText(2, yes(row.canRead));
            it->setText(3, yes(row.canWrite));
            it->setText(4, yes(row.hasMetadata));
            it->setText(5, ExtensionsText(row));
            it->setText(6, codecText);
            // The codec index is kept with each row, so a selected row can be traced back to its
            // codec.
            it->setData(0, Qt::UserRole, c);
        }
    }
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
}

bool TFormatManager::SaveFormatsReport(const QString& fileName) const
{
    if (CodecCount() == 0)
        return false;
    QStringList rows;
    for (int c = 0; c < CodecCount(); ++c) {
        const TFormatItem& item = Codec(c);
        const FormatHeader& h = item.header;
        QString codecText;
        // Built-in codecs leave the codec column empty; only library codecs are named.
        if (item.library)
            codecText = Text(h.name) + QStringLiteral(" (") + QFileInfo(item.libraryPath).fileName() + QLatin1Char(')');
        for (uint32_t f = 0; f < h.formatCount; ++f) {
            const FormatDescriptor& row = h.formats[f];
            QString support;
            if (row.canRead)
                support += QLatin1Char('R');
            if (row.canWrite)
                support += QLatin1Char('W');
            if (row.hasMetadata)
                support += QLatin1Char('M');
            // Names come from plug-ins; escaped so that they stay text.
            rows << QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                        .arg(Text(row.longName).toHtmlEscaped(), support, ExtensionsText(row).toHtmlEscaped(),
                             codecText.toHtmlEscaped());
        }
    }
    // Each row string starts with its long name, so sorting the strings orders the rows by long
    // name.
    rows.sort(Qt::CaseInsensitive);
    QStringList lines;
    lines << QStringLiteral("<html><body>") << QStringLiteral("<table border=\"0\" cellpadding=\"4\" cellspacing=\"1\">")
          << QStringLiteral("<tr><th>Name</th><th>Support</th><th>Ext.</th><th>Codec</th></tr>");
    lines << rows;
    lines << QStringLiteral("</table>") << QStringLiteral("</body></html>");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString& line : lines)
        file.write(line.toUtf8() + "\r\n");
    return file.commit();
}
