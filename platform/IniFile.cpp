#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString Unquoted(QString v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName)
{
    if (fileName.isEmpty())
        return;
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly)) {
        Parse(f.readAll());
        loaded_ = true;
    }
}

void TIniFile::Parse(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    ParseText(std::move(text));
}

void TIniFile::ParseText(QString text)
{
    sections_.clear();
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    sections_.push_back(Section{});
    for (QString raw : text.split(QLatin1Char('\n'))) {
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString trimmed = raw.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            sections_.push_back(Section{trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed(), {}});
            continue;
        }
        Line line;
        const int eq = raw.indexOf(QLatin1Char('='));
        if (eq > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
            line.key = raw.left(eq).trimmed();
            line.value = raw.mid(eq + 1).trimmed();
        }
        if (line.key.isEmpty())
            line.text = raw;
        sections_.back().lines.push_back(line);
    }
    // The split leaves one empty line after the last line end.
    std::vector<Line>& last = sections_.back().lines;
    if (!last.empty() && last.back().key.isEmpty() && last.back().text.isEmpty())
        last.pop_back();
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
    for (size_t i = 1; i < sections_.size(); ++i)
        if (SameName(sections_[i].name, name))
            return &sections_[i];
    return nullptr;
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
    for (const Line& l : s->lines)
        if (!l.key.isEmpty() && SameName(l.key, key))
            return &l;
    return nullptr;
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
    if (!ok && (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || v.startsWith(QLatin1Char('$'))))
        n = v.mid(v.startsWith(QLatin1Char('$')) ? 1 : 2).toInt(&ok, 16);
    return ok ? n : fallback;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const
{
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
    if (sections_.empty())
        sections_.push_back(Section{}); // the lines before the first section
    Section* s = FindSection(section);
    if (!s) {
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (Line& l : s->lines)
        if (!l.key.isEmpty() && SameName(l.key, key)) {
            l.value = value;
            return;
        }
    // New keys go after the section's last key, before trailing blank lines.
    auto at = s->lines.end();
    while (at != s->lines.begin() && (at - 1)->key.isEmpty() && (at - 1)->text.trimmed().isEmpty())
        --at;
    s->lines.insert(at, Line{QString(), key, value});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString& section, bool keepPlace)
{
    bool kept = false;
    for (size_t i = 1; i < sections_.size(); ++i)
        if (SameName(sections_[i].name, section)) {
            if (keepPlace && !kept) {
                sections_[i].lines.clear();
                kept = true;
                continue;
            }
            sections_.erase(sections_.begin() + long(i));
            --i;
        }
}

bool TIniFile::UpdateFile() const
{
    if (fileName_.isEmpty())
        return false;
    QSaveFile f(fileName_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = Bytes();
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}
