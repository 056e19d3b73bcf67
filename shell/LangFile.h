// Language files: INI text in the code page their name tells, read key by
// key onto captions, hints, list columns, combo-box items and message
// texts. Sections are named after a window ("ListForm_Strings"), keys are
// "FS" plus four digits ("S" plus four digits for the message texts). Each
// key has a fixed default: the empty text, so a missing key blanks its
// target, or the target's current text, so a missing key leaves it alone.
#pragma once

#include "IniFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QAbstractItemView;
class QComboBox;
class QObject;
struct TQELLanguage;

enum class LangDefault { Empty, Keep };

class TLangFile {
public:
    // Reads and decodes the file by the character set of its name; a
    // missing or unreadable file has no sections.
    explicit TLangFile(const QString& path);
    // Bytes already read, in the code page of a Windows character set.
    TLangFile(const QByteArray& bytes, int charset);

    bool SectionExists(const QString& section) const { return ini_.SectionExists(section); }
    bool ValueExists(const QString& section, const QString& key) const { return ini_.ValueExists(section, key); }
    QString Read(const QString& section, const QString& key, const QString& fallback) const
    {
        return ini_.ReadString(section, key, fallback);
    }

private:
    TIniFile ini_;
};

// The language file the settings name, or nothing when language files are
// switched off.
std::unique_ptr<TLangFile> OpenLanguageFile(const TQELLanguage& language);

// One section of a language file and the key form it uses.
class TLangSection {
public:
    TLangSection(const TLangFile& file, const QString& section, const char* keyPrefix = "FS");

    bool Exists() const;
    QString Key(int number) const; // "FS0042"

    // The value of a key, or its default when the key is absent.
    QString Value(int number, LangDefault d, const QString& current) const;

    // Assigns a key to a target. Captions: a window's title, a menu's
    // title, an action's, label's, button's, group box's or edit's text.
    void Caption(QObject* target, int number, LangDefault d) const;
    void Hint(QObject* target, int number, LangDefault d) const;
    // A list or tree view's column caption.
    void Column(QAbstractItemView* view, int column, int number, LangDefault d) const;
    // One item of a combo box.
    void Item(QComboBox* combo, int index, int number, LangDefault d) const;
    // A text the program keeps (message texts, sort names).
    void Text(QString& target, int number, LangDefault d) const;

private:
    const TLangFile& file_;
    QString section_;
    QString prefix_;
};

// The caption and hint of any control, action or menu, as the language
// operations read and write them.
QString CaptionOf(const QObject* target);
void SetCaption(QObject* target, const QString& text);
QString HintOf(const QObject* target);
void SetHint(QObject* target, const QString& text);

// A translated text that is used as a printf-style format must hold the
// same placeholders, in the same order, as the English one; otherwise the
// English text is used.
QString CheckedFormat(const QString& english, const QString& translated);
