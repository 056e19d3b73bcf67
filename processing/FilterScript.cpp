/*
 * Keeps an ordered list of filter items, each with its own copy of the filter's parameter list,
 * saves and loads that list as a small 8-bit XML file, and runs it on a bitmap. Filters are looked
 * up through an IScriptFilters: the one given at construction, or the manager's when none was
 * given. Loading clears the list first, and on any error it leaves the list empty with the old
 * name and description restored. RunOn goes through the items in order. Whenever a step's kind
 * moves between image filters and file filters, it uses the host to save or reload the image.
 */
#include "FilterScript.h"

#include "Bitmap.h"
#include "ConvertError.h"
#include "QELFilterUtils.h"
#include "ScriptTree.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cstring>
#include <utility>

namespace {

// Script files are 8-bit text: markup characters and anything beyond
// Latin-1 go as references, so every name and label reads back as written.
QByteArray Escaped(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '<')
            out += "&lt;";
        else if (u == '>')
            out += "&gt;";
        else if (u == '&')
            out += "&amp;";
        else if (u < 0x20)
            out += ' '; // control characters have no place in XML text
        else if (u < 0x100)
            out += char(u);
        else if (c.isSurrogate())
            out += '?';
        else
            out += "&#" + QByteArray::number(unsigned(u)) + ';';
    }
    return out;
}

void Line(QByteArray& out, const char* indent, const char* tag, const QString& value)
{
    // Builds one element on one line. For example, indent "  ", tag "name" and value "A&B" give
    // <name>A&amp;B</name> after two spaces, ended by CR LF like every line of the file.
    out += indent;
    out += '<';
    out += tag;
    out += '>';
    out += Escaped(value);
    out += "</";
    out += tag;
    out += ">\r\n";
}

bool IsImageKind(uint32_t kind)
{
    return kind == FILTER_KIND_PLAIN || kind == FILTER_KIND_PREVIEW;
}

bool IsFileKind(uint32_t kind)
{
    return kind == FILTER_KIND_ON_FILE || kind == FILTER_KIND_ON_FILE_PREVIEW;
}

} // namespace

TQelScript::TQelScript(const QString& n, const QString& d, IScriptFilters* filters)
    : name(n), description(d), filters_(filters)
{
}

TQelScript::~TQelScript()
{
    Clear();
}

IScriptFilters& TQelScript::Filters() const
{
    return filters_ ? *filters_ : ManagerScriptFilters();
}

// Appends a filter item copied from the header: the identifier and caption as text, the kind
// flags, the panel callbacks and a byte copy of the entries. It returns the new index, or -1 when
// the entries could not be allocated; in that case nothing is appended.
int TQelScript::AddFilterHeader(const FilterHeader* header)
{
    if (!header)
        return 0;
    auto item = std::make_unique<TScriptItem>();
    item->itemType = TScriptItem::Filter;
    item->identifier = QString::fromUtf8(header->identifier ? header->identifier : "");
    item->description = QString::fromUtf8(header->caption ? header->caption : "");
    if (const FilterParamList* src = header->params) {
        item->params.ParamFlags = src->ParamFlags;
        item->params.configPanel = src->configPanel;
        item->params.closePanel = src->closePanel;
        if (src->count > 0 && src->entries) {
            AllocParamList(int(src->count), &item->params);
            if (!item->params.entries)
                return -1;
            item->params.ParamFlags = src->ParamFlags;
            std::memcpy(item->params.entries, src->entries, sizeof(FilterParam) * src->count);
        }
    }
    items_.push_back(std::move(item));
    return Count() - 1;
}

int TQelScript::AddFilter(const QString& identifier)
{
    const FilterHeader* h = Filters().FindFilter(identifier);
    return h ? AddFilterHeader(h) : -1;
}

void TQelScript::DeleteItem(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The parameter list is freed before the item is erased. Clear relies on this and removes
    // items from the end.
    FreeParamList(&items_[std::size_t(index)]->params);
    items_.erase(items_.begin() + index);
}

void TQelScript::Clear()
{
    while (!items_.empty())
        DeleteItem(Count() - 1);
}

void TQelScript::SwapItems(int i, int j)
{
    if (i >= 0 && j >= 0 && i < Count() && j < Count())
        std::swap(items_[std::size_t(i)], items_[std::size_t(j)]);
}

void TQelScript::MoveItemUp(int i)
{
    if (i > 0 && i < Count())
        SwapItems(i, i - 1);
}

void TQelScript::MoveItemDown(int i)
{
    // Moving the last item down, or the first item up, does nothing.
    if (i >= 0 && i < Count() - 1)
        SwapItems(i, i + 1);
}

QStringList TQelScript::ListLines() const
{
    QStringList lines;
    for (const auto& item : items_)
        lines << QStringLiteral("filter{") + item->identifier + QLatin1Char('}');
    return lines;
}

bool TQelScript::HasImageFilters() const
{
    // The kind is kept in ParamFlags, and one plain or preview filter is enough for true.
    for (const auto& item : items_)
        if (IsImageKind(item->params.ParamFlags))
            return true;
    return false;
}

QString TQelScript::GetUsesList() const
{
    QStringList uses;
    for (const auto& item : items_) {
        if (item->itemType != TScriptItem::Filter)
            continue;
        // Only the library's file name counts, so two filters from one library list it once. The
        // names are joined with commas in first-seen order.
        const QString lib = QFileInfo(Filters().LibraryOf(item->identifier)).fileName();
        if (!lib.isEmpty() && !uses.contains(lib))
            uses << lib;
    }
    return uses.join(QLatin1Char(','));
}

QByteArray TQelScript::FileText(const QDateTime& now) const
{
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n";
    out += "<qel5Script>\r\n";
    out += "  <ver>1</ver>\r\n";
    Line(out, "  ", "name", name);
    Line(out, "  ", "descr", description);
    Line(out, "  ", "group", QStringLiteral("Standard"));
    Line(out, "  ", "author", QStringLiteral("TAVIX Oculen n5"));
    // At midnight only the date is written. Any other time is appended in the system locale's long
    // format.
    QString date = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (now.time() != QTime(0, 0))
        date += QLatin1Char(' ') + QLocale::system().toString(now.time(), QLocale::LongFormat);
    Line(out, "  ", "date", date);
    Line(out, "  ", "uses", GetUsesList());
    for (const auto& item : items_) {
        out += "\r\n  <item>\r\n";
        Line(out, "    ", "type", item->itemType == TScriptItem::Filter ? QStringLiteral("filter") : QStringLiteral("keyword"));
        Line(out, "    ", "command", item->identifier);
        Line(out, "    ", "descr", item->description);
        // Each entry goes out as its id, its label and its value as text from ParamValueText.
        // ReadArg later hands that value back to SetParamFromText by id.
        if (item->params.count > 0 && item->params.entries) {
            for (uint32_t i = 0; i < item->params.count; ++i) {
                const FilterParam& e = item->params.entries[i];
                out += "    <arg>\r\n";
                Line(out, "      ", "id", QString::number(e.id));
                Line(out, "      ", "text", QString::fromUtf8(e.label ? e.label : ""));
                Line(out, "      ", "data", ParamValueText(e));
                out += "    </arg>\r\n";
            }
        }
        out += "  </item>\r\n";
    }
    out += "</qel5Script>\r\n";
    return out;
}

int TQelScript::SaveToFile(const QString& fileName, const QDateTime& now)
{
    error_.clear();
    // Written beside the target and renamed over it only when complete.
    QSaveFile f(fileName);
    const QByteArray text = FileText(now);
    // After a short write or a failed commit, the old file stays as it was and QSaveFile's error
    // text is kept.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        error_ = f.errorString();
        return 1;
    }
    return 0;
}

int TQelScript::LoadFromFile(const QString& fileName)
{
    Clear();
    error_.clear();
    TTXTreeList tree;
    // A missing file clears the items but keeps the name and description.
    if (!QFileInfo(fileName).isFile()) {
        error_ = QStringLiteral("The file does not exist");
        return 1;
    }
    return ReadTree(tree, tree.LoadFromFile(fileName));
}

int TQelScript::LoadFromData(const QByteArray& data)
{
    Clear();
    error_.clear();
    TTXTreeList tree;
    return ReadTree(tree, tree.LoadFromData(data));
}

int TQelScript::ReadTree(const TTXTreeList& tree, bool failed)
{
    if (failed) {
        error_ = tree.Error();
        return 1;
    }
    // The name and description are restored on error. The items were already cleared by the
    // caller, so a failed load always ends with an empty list.
    const QString oldName = name, oldDescription = description;
    try {
        for (const TTXTreeNode& node : tree.Nodes()) {
            if (node.name == QLatin1String("name"))
                name = node.text;
            else if (node.name == QLatin1String("descr"))
                description = node.text;
            else if (node.name == QLatin1String("item"))
                ReadItem(node);
        }
    } catch (const EConvertError& e) {
        error_ = e.Message();
    }
    // Any error message fails the load, whether it came from the tree or from a conversion
    // exception.
    if (!error_.isEmpty()) {
        Clear();
        name = oldName;
        description = oldDescription;
        return 1;
    }
    return 0;
}

void TQelScript::ReadItem(const TTXTreeNode& node)
{
    // Items that are not filters, or that have no command, are skipped without error.
    const QString type = LastChildText(node, QStringLiteral("type"));
    const QString command = LastChildText(node, QStringLiteral("command"));
    if (type != QLatin1String("filter") || command.isEmpty())
        return;
    const FilterHeader* h = Filters().FindFilter(command);
    // A script that needs a filter this installation lacks is refused as a
    // whole: running the rest would give a result the user never asked for.
    if (!h)
        throw EConvertError(QStringLiteral("Unknown filter: %1").arg(command));
    // The check comes before the add, so the list never grows past MaxItems.
    if (Count() >= MaxItems)
        throw EConvertError(QStringLiteral("The script has more than %1 items").arg(MaxItems));
    const int index = AddFilterHeader(h);
    if (index < 0)
        throw EConvertError(QStringLiteral("Out of memory"));
    // Every child is passed on, and ReadArg ignores those that are not arg nodes.
    for (const TTXTreeNode& child : node.children)
        ReadArg(child, items_[std::size_t(index)]->params);
}

void TQelScript::ReadArg(const TTXTreeNode& node, FilterParamList& list)
{
    if (node.name != QLatin1String("arg") || node.children.empty())
        return;
    const QString idText = LastChildText(node, QStringLiteral("id"));
    bool ok = false;
    // An id that is not an integer, such as "x1", aborts the whole load. An id of 0 or below, or
    // empty data, is only skipped.
    const int id = idText.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError::NotInteger(idText);
    const QString data = LastChildText(node, QStringLiteral("data"));
    if (id > 0 && !data.isEmpty())
        SetParamFromText(&list, id, data);
}

// Runs each filter item in order on graphic through the host. It returns 1 if any filter failed,
// but later items still run. A failed save or reload stops the run at once with a warning.
int TQelScript::RunOn(TBitmap& graphic, const QString& imageName, IScriptHost& host)
{
    int result = 0;
    uint32_t previous = 0;
    bool first = true;
    for (const auto& item : items_) {
        const uint32_t kind = item->params.ParamFlags;
        // The first item is compared with its own kind, so it never triggers a save or reload.
        // previous follows every item, including the skipped non-filter ones.
        const uint32_t before = first ? kind : previous;
        first = false;
        previous = kind;
        if (item->itemType != TScriptItem::Filter)
            continue;
        // The run's list: kind 0 (no preview), the item's entries.
        FilterParamList run = item->params;
        run.ParamFlags = 0;
        // Example with kinds plain, on-file, preview: before the second item the image is saved
        // under imageName, so the file filter works on the current picture; before the third it is
        // read back into graphic.
        if (IsImageKind(before) && IsFileKind(kind)) {
            if (imageName.isEmpty() || host.SaveGraphic(imageName, graphic) != 0) {
                host.ReportWarning(QStringLiteral("Script stopped: the image could not be saved before \"%1\"")
                                       .arg(item->identifier));
                return 1;
            }
        } else if (IsFileKind(before) && IsImageKind(kind)) {
            TBitmap reread;
            if (imageName.isEmpty() || host.LoadGraphic(imageName, reread) != 0 || reread.Empty()) {
                host.ReportWarning(QStringLiteral("Script stopped: the image could not be read again before \"%1\"")
                                       .arg(item->identifier));
                return 1;
            }
            graphic.Assign(reread);
        }
        if (host.ExecuteOnBitmap(item->identifier, graphic, &run, imageName) != 0)
            result = 1;
    }
    return result;
}
