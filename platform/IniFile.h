// TIniFile: the text files of sections and "key=value" lines that play
// lists and language files use. Section and key names compare without
// regard to case, the first of two equal keys wins, blanks around names and
// values are dropped and a value in matching quotes loses them. Writes keep
// every line they do not touch and go to the file in one atomic rename.
// A line longer than kMaxLineBytes is left out as it is read: no text of
// these files is that long, and a file is outside input.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QIODevice;

class TIniFile {
public:
    // Reads the file when it exists; a missing or unreadable file is empty.
    explicit TIniFile(const QString& fileName = QString());

    static constexpr int kMaxLineBytes = 64 * 1024;
    using Decoder = std::function<QString(const QByteArray&)>;

    // The lines of a file or of bytes, without their line ends; a line
    // longer than kMaxLineBytes is left out (and counted in *dropped).
    static std::vector<QByteArray> ReadLines(QIODevice& device, int* dropped = nullptr);
    static std::vector<QByteArray> SplitLines(const QByteArray& bytes, int* dropped = nullptr);

    // The text of a file: UTF-8, or Latin-1 when it is no valid UTF-8 (lists
    // written by older versions); CR LF or LF line ends.
    void Parse(const QByteArray& bytes);
    // Lines as ReadLines gives them, each decoded by decode (language files,
    // whose code page their name tells), else as Parse decodes them.
    void ParseLines(const std::vector<QByteArray>& lines, const Decoder& decode, int dropped = 0);
    // Text already decoded.
    void ParseText(QString text);
    // Lines left out of the last read for their length.
    int DroppedLines() const { return dropped_; }
    // The file as it would be written: CR LF line ends, UTF-8.
    QByteArray Bytes() const;

    const QString& FileName() const { return fileName_; }
    bool Loaded() const { return loaded_; }

    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // A value that is no decimal number reads as the fallback.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    // True when the value is a number other than 0.
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;
    bool ValueExists(const QString& section, const QString& key) const;
    bool SectionExists(const QString& section) const;
    QStringList ReadSection(const QString& section) const; // its keys in order

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    // keepPlace: the section stays where it is, empty, so that keys
    // written into it again do not move it to the end of the file.
    void EraseSection(const QString& section, bool keepPlace = false);

    // Writes the file through a temporary file beside it; false when that
    // fails (the old file is then untouched).
    bool UpdateFile() const;

private:
    struct Line {
        QString text;   // the line as read, for lines that are not keys
        QString key;    // empty for other lines
        QString value;
    };
    struct Section {
        QString name;   // empty for the lines before the first section
        std::vector<Line> lines;
        QHash<QString, size_t> keys; // folded key -> its first line
    };
    void AddLine(QString raw);
    void ParseDecoded(const std::vector<QString>& lines);
    void Reindex();
    const Section* FindSection(const QString& name) const;
    Section* FindSection(const QString& name);
    const Line* FindKey(const QString& section, const QString& key) const;

    QString fileName_;
    bool loaded_ = false;
    int dropped_ = 0;
    std::vector<Section> sections_;
    QHash<QString, size_t> sectionIndex_; // folded name -> its first section
};
