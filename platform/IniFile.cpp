/*
 * Reads and writes section and "key=value" text while keeping every line, so that writing
 * reproduces the lines no write touched. Bytes from a device or a buffer pass through
 * LineCollector, which splits them into lines and drops overlong ones. ParseLines then decodes
 * them, and AddLine sorts them into sections_, whose entry 0 holds the lines before the first
 * header. Reindex maps folded names to their first section and first key line, and every lookup
 * goes through these maps. WriteString keeps the maps current in place, while EraseSection
 * rebuilds them; Bytes and UpdateFile turn the sections back into UTF-8 text with CR LF line ends.
 */
#include "IniFile.h"

#include "SafeSaveFile.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>

#include <cstdint>
#include <cstring>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The form names are compared in: equal for names that differ in case alone.
QString Folded(const QString& name)
{
    return name.toCaseFolded();
}

// Keeps the first place of a name.
void InsertFirst(QHash<QString, size_t>& index, const QString& name, size_t at)
{
    if (!index.contains(name))
        index.insert(name, at);
}

// Strips one pair of matching quotes, double or single: "\"abc\"" gives abc, while "'abc\"" and a
// lone quote stay as they are.
QString Unquoted(QString v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

// Collects lines from pieces of text, leaving out those that grow too long
// without ever holding more than the longest line kept.
class LineCollector {
public:
    explicit LineCollector(std::vector<QByteArray>& lines) : lines_(lines) {}
    // A line may be split across calls, so current_ carries the unfinished part and skipping_
    // carries whether it is already too long.
    void Add(const char* p, const char* end)
    {
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = nl ? nl : end;
            if (!skipping_) {
                // The test comes before the append, so current_ never exceeds kMaxLineBytes. With
                // a limit of 65536, a 65536-byte line is kept and a 65537-byte line is counted
                // once and dropped. Any '\r' counts toward the length.
                if (int64_t(current_.size()) + (stop - p) > TIniFile::kMaxLineBytes) {
                    skipping_ = true;
                    current_ = QByteArray();
                    ++dropped_;
                } else {
                    current_.append(p, stop - p);
                }
            }
            // Without a newline the piece stays in current_ for the next Add or for Finish.
            if (!nl)
                return;
            if (!skipping_)
                lines_.push_back(std::move(current_));
            current_ = QByteArray();
            skipping_ = false;
            p = nl + 1;
        }
    }
    int Finish()
    {
        // A last line without a line end.
        if (!skipping_ && !current_.isEmpty())
            lines_.push_back(std::move(current_));
        return dropped_;
    }

private:
    std::vector<QByteArray>& lines_;
    QByteArray current_;
    bool skipping_ = false;
    int dropped_ = 0;
};

} // namespace

// An unopenable file leaves sections_ empty and loaded_ false, but fileName_ is kept, so
// UpdateFile can still create the file.
TIniFile::TIniFile(const QString& fileName) : fileName_(fileName)
{
    if (fileName.isEmpty())
        return;
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly)) {
        int dropped = 0;
        const std::vector<QByteArray> lines = ReadLines(f, &dropped);
        ParseLines(lines, {}, dropped);
        loaded_ = true;
    }
}

std::vector<QByteArray> TIniFile::ReadLines(QIODevice& device, int* dropped)
{
    std::vector<QByteArray> lines;
    LineCollector collect(lines);
    std::vector<char> buffer(size_t(64) * 1024);
    for (;;) {
        const qint64 n = device.read(buffer.data(), qint64(buffer.size()));
        // End of input and read errors both stop the loop, and the lines gathered so far are kept.
        if (n <= 0)
            break;
        collect.Add(buffer.data(), buffer.data() + n);
    }
    const int d = collect.Finish();
    if (dropped)
        *dropped = d;
    return lines;
}

std::vector<QByteArray> TIniFile::SplitLines(const QByteArray& bytes, int* dropped)
{
    std::vector<QByteArray> lines;
    LineCollector collect(lines);
    collect.Add(bytes.constData(), bytes.constData() + bytes.size());
    const int d = collect.Finish();
    if (dropped)
        *dropped = d;
    return lines;
}

void TIniFile::Parse(const QByteArray& bytes)
{
    int dropped = 0;
    const std::vector<QByteArray> lines = SplitLines(bytes, &dropped);
    ParseLines(lines, {}, dropped);
}

void TIniFile::ParseLines(const std::vector<QByteArray>& lines, const Decoder& decode, int dropped)
{
    std::vector<QString> text;
    text.reserve(lines.size());
    if (decode) {
        for (const QByteArray& l : lines)
            text.push_back(decode(l));
    } else {
        // UTF-8 unless some line is not; then the whole file is Latin-1.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        bool latin1 = false;
        for (const QByteArray& l : lines) {
            text.push_back(utf8.decode(l));
            if (utf8.hasError()) {
                latin1 = true;
                break;
            }
        }
        if (latin1) {
            // This discards the UTF-8 lines decoded before the error.
            text.clear();
            for (const QByteArray& l : lines)
                text.push_back(QString::fromLatin1(l));
        }
    }
    ParseDecoded(text);
    // Set after ParseDecoded, because ParseDecoded resets it to zero.
    dropped_ = dropped;
}

void TIniFile::ParseText(QString text)
{
    std::vector<QString> lines;
    int dropped = 0;
    // Here the limit is measured in UTF-16 units, not bytes. Any '\r' is left for AddLine to
    // remove.
    for (QString& raw : text.split(QLatin1Char('\n'))) {
        if (raw.size() > kMaxLineBytes)
            ++dropped;
        else
            lines.push_back(std::move(raw));
    }
    // The split leaves one empty line after the last line end.
    if (!lines.empty() && lines.back().isEmpty())
        lines.pop_back();
    ParseDecoded(lines);
    dropped_ = dropped;
}

void TIniFile::ParseDecoded(const std::vector<QString>& lines)
{
    // Entry 0 always exists after parsing, even when empty, and Bytes writes no header for it.
    sections_.clear();
    dropped_ = 0;
    sections_.push_back(Section{});
    for (const QString& raw : lines)
        AddLine(raw);
    Reindex();
}

void TIniFile::AddLine(QString raw)
{
    // A byte order mark is removed only from the very first line.
    if (sections_.size() == 1 && sections_.front().lines.empty() && raw.startsWith(QChar(0xFEFF)))
        raw.remove(0, 1);
    if (raw.endsWith(QLatin1Char('\r')))
        raw.chop(1);
    const QString trimmed = raw.trimmed();
    // The name is the text up to the first ']', trimmed, and anything after that ']' is lost. "[
    // Main ] ;x" becomes section Main and is written back as "[Main]".
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
        sections_.push_back(Section{trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed(), {}, {}});
        return;
    }
    Line line;
    const int eq = int(raw.indexOf(QLatin1Char('=')));
    // eq > 0 excludes a leading '=', but "  =x" still gets an empty key and is kept as text. Lines
    // starting with ';' never become keys.
    if (eq > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
        line.key = raw.left(eq).trimmed();
        line.value = raw.mid(eq + 1).trimmed();
    }
    if (line.key.isEmpty())
        line.text = raw;
    sections_.back().lines.push_back(std::move(line));
}

// InsertFirst makes the earliest of any duplicate win; later duplicates stay in lines and are
// written out, but are unreachable. Entry 0 is never indexed, so the name "" finds a "[]" section,
// not the leading lines.
void TIniFile::Reindex()
{
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) {
        Section& s = sections_[i];
        if (i > 0)
            InsertFirst(sectionIndex_, Folded(s.name), i);
        s.keys.clear();
        for (size_t k = 0; k < s.lines.size(); ++k)
            if (!s.lines[k].key.isEmpty())
                InsertFirst(s.keys, Folded(s.lines[k].key), k);
    }
}

QByteArray TIniFile::Bytes() const
{
    QString out;
    for (const Section& s : sections_) {
        if (&s != &sections_.front())
            out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const Line& l : s.lines)
            out += (l.key.isEmpty() ? l.text : l.key + QLatin1Char('=') + l.value) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

const TIniFile::Section* TIniFile::FindSection(const QString& name) const
{
    const auto it = sectionIndex_.constFind(Folded(name));
    return it == sectionIndex_.cend() ? nullptr : &sections_[*it];
}

TIniFile::Section* TIniFile::FindSection(const QString& name)
{
    return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

const TIniFile::Line* TIniFile::FindKey(const QString& section, const QString& key) const
{
    const Section* s = FindSection(section);
    if (!s)
        return nullptr;
    const auto it = s->keys.constFind(Folded(key));
    return it == s->keys.cend() ? nullptr : &s->lines[*it];
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    const Line* l = FindKey(section, key);
    return l ? Unquoted(l->value) : fallback;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    const Line* l = FindKey(section, key);
    if (!l)
        return fallback;
    bool ok = false;
    const QString v = Unquoted(l->value);
    int n = v.toInt(&ok, 10);
    // Hex is tried only after decimal fails: "0x1F" and "$1F" both read as 31.
    if (!ok && (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || v.startsWith(QLatin1Char('$'))))
        n = v.mid(v.startsWith(QLatin1Char('$')) ? 1 : 2).toInt(&ok, 16);
    return ok ? n : fallback;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const
{
    // Any number other than 0 is true, "$FF" included, and a value that is no number gives the
    // fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindKey(section, key) != nullptr;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

// A key that appears twice is listed twice.
QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty())
                keys << l.key;
    return keys;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Covers an object made without a file, whose constructor returned before parsing.
    if (sections_.empty())
        sections_.push_back(Section{}); // the lines before the first section
    Section* s = FindSection(section);
    if (!s) {
        // sections_.size() is the index the pushed section is about to get.
        InsertFirst(sectionIndex_, Folded(section), sections_.size());
        sections_.push_back(Section{section, {}, {}});
        s = &sections_.back();
    }
    const auto found = s->keys.constFind(Folded(key));
    if (found != s->keys.cend()) {
        // Only the value changes, and the key keeps the spelling it was first written with.
        s->lines[*found].value = value;
        return;
    }
    // New keys go after the section's last key, before trailing blank lines;
    // only lines that are no keys lie behind that place, so no key moves.
    auto at = s->lines.end();
    // Only blank non-key lines are skipped. With k1, k2, blank, blank the new key goes to index 2;
    // with k1, ";c", blank it goes after ";c". The shifted lines hold no keys, so the stored
    // positions stay valid.
    while (at != s->lines.begin() && (at - 1)->key.isEmpty() && (at - 1)->text.trimmed().isEmpty())
        --at;
    const size_t position = size_t(at - s->lines.begin());
    s->lines.insert(at, Line{QString(), key, value});
    s->keys.insert(Folded(key), position);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Every section with this name is matched, ignoring case, and entry 0 never is. Because erasing
// shifts positions, Reindex runs afterwards.
void TIniFile::EraseSection(const QString& section, bool keepPlace)
{
    bool kept = false;
    for (size_t i = 1; i < sections_.size(); ++i)
        if (SameName(sections_[i].name, section)) {
            if (keepPlace && !kept) {
                sections_[i].lines.clear();
                sections_[i].keys.clear();
                kept = true;
                continue;
            }
            sections_.erase(sections_.begin() + long(i));
            --i;
        }
    Reindex();
}

bool TIniFile::UpdateFile() const
{
    if (fileName_.isEmpty())
        return false;
    SafeSaveFile f(fileName_);
    if (!f.Open())
        return false;
    const QByteArray bytes = Bytes();
    // Commit is reached only when every byte was written.
    if (f.write(bytes) != bytes.size())
        return false;
    return f.Commit();
}
