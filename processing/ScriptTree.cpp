/*
 * Parses an XML byte buffer with QXmlStreamReader into a tree of named nodes, each keeping one
 * normalised text run and its child elements. LoadFromFile checks the open, the size and the read,
 * then hands the bytes to LoadFromData. LoadFromData clears the list and the error, walks the
 * tokens with a stack of pointers to the open elements, and stops at the size limits, at an
 * unresolved entity or at stray text. Afterwards the root is replaced by its children.
 */
#include "ScriptTree.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// Trimmed, with every inner run of blank, tab, CR and LF made one blank.
QString Normalised(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (QChar c : text) {
        const bool ws = c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
        if (ws) {
            blank = true;
            continue;
        }
        // Only a blank run between two kept characters becomes a space. For example "  a \t b\n"
        // gives "a b": the leading blanks meet an empty out, and the trailing ones are never
        // followed by a character.
        if (blank && !out.isEmpty())
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    return out;
}

} // namespace

int TTXTreeList::AddNode(const TTXTreeNode& node)
{
    nodes_.push_back(node);
    return Count() - 1;
}

int TTXTreeList::AddElement(const QString& name)
{
    TTXTreeNode n;
    n.name = name;
    nodes_.push_back(std::move(n));
    return Count() - 1;
}

TTXTreeNode& TTXTreeList::AddChildElement(TTXTreeNode& parent, const QString& name)
{
    TTXTreeNode n;
    n.name = name;
    // The returned reference points into parent.children and holds only until that vector grows
    // again.
    parent.children.push_back(std::move(n));
    return parent.children.back();
}

void TTXTreeList::DeleteNode(int index)
{
    // An index out of range is ignored.
    if (index >= 0 && index < Count())
        nodes_.erase(nodes_.begin() + index);
}

bool TTXTreeList::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = f.errorString();
        return true;
    }
    if (f.size() > MaxFileSize) {
        error_ = QStringLiteral("The file is too large");
        return true;
    }
    // Reading one byte past the limit lets LoadFromData's size check catch a file that grew after
    // size() was taken.
    const QByteArray data = f.read(MaxFileSize + 1);
    if (f.error() != QFileDevice::NoError) {
        error_ = f.errorString();
        return true;
    }
    return LoadFromData(data);
}

bool TTXTreeList::LoadFromData(const QByteArray& data)
{
    nodes_.clear();
    error_.clear();
    if (data.size() > MaxFileSize) {
        error_ = QStringLiteral("The file is too large");
        return true;
    }
    QXmlStreamReader xml(data);
    // Entities declared in a document type are never expanded.
    xml.setEntityResolver(nullptr);
    // The path of open elements; the first entry is the top-level node.
    std::vector<TTXTreeNode*> path;
    QString run;          // the text read since the last tag
    int nodes = 0;
    // Gives the run to the innermost open element and replaces any earlier text, so in
    // <a>x<b/>y</a> the element a ends with "y". Runs that are empty after normalising are
    // dropped.
    auto flushText = [&] {
        const QString t = Normalised(run);
        run.clear();
        if (!t.isEmpty() && !path.empty())
            path.back()->text = t;
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            flushText();
            // The root opens at path size 0, so the 33rd nested element stops the load. Nodes read
            // so far stay in the list.
            if (++nodes > MaxNodes || int(path.size()) >= MaxDepth) {
                error_ = QStringLiteral("The file has too many elements");
                break;
            }
            const QString name = xml.name().toString();
            if (path.empty()) {
                AddElement(name);
                // The pointers in path stay valid: only the deepest open element's children grow,
                // and that vector holds no open element.
                path.push_back(&nodes_.back());
            } else {
                path.push_back(&AddChildElement(*path.back(), name));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            flushText();
            if (!path.empty())
                path.pop_back();
        } else if (token == QXmlStreamReader::Characters) {
            if (path.empty() && !xml.isWhitespace()) {
                error_ = QStringLiteral("Text outside the root element");
                break;
            }
            run += xml.text();
        } else if (token == QXmlStreamReader::EntityReference) {
            // An entity the reader could not resolve: not ours to guess.
            error_ = QStringLiteral("Unknown entity &%1;").arg(xml.name().toString());
            break;
        }
    }
    // The reader's own error is used only when no break above has already set a message.
    if (error_.isEmpty() && xml.hasError())
        error_ = QStringLiteral("%1 (line %2, column %3)")
                     .arg(xml.errorString())
                     .arg(xml.lineNumber())
                     .arg(xml.columnNumber());
    if (error_.isEmpty() && nodes_.empty())
        error_ = QStringLiteral("The file holds no element");
    if (!error_.isEmpty())
        return true;
    // The root's children become the list.
    if (!nodes_.empty() && !nodes_.front().children.empty()) {
        // The children are moved out before the root is erased, so erasing it loses nothing.
        std::vector<TTXTreeNode> children = std::move(nodes_.front().children);
        nodes_.erase(nodes_.begin());
        nodes_.insert(nodes_.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
    }
    return false;
}

QString LastChildText(const TTXTreeNode& node, const QString& name)
{
    // Searching from the back makes the last matching child win; a match that has no text also
    // gives an empty string.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        if (it->name == name)
            return it->text;
    return QString();
}
