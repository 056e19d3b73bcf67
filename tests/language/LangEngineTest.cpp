// The language file reader: names and character sets of languages, code
// page decoding, the INI rules and the key defaults.
#include "shell/LangFile.h"
#include "QELConfig.h"
#include "shell/TavixLangUtils.h"

#include "CodePage.h"
#include "QELStrings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// Numbers outside the table give the name "ENGLISH" and charset 0, whether too large or negative.
// 0 has its own name, "NEUTRAL".
TEST(LanguageNames, SlotsNamesAndNumbersOutsideTheTable)
{
    struct Case {
        int id;
        const char* name;
        int charset;
    } cases[] = {
        {7, "GERMAN", 0},    {23, "ENGLISH", 0},   {25, "RUSSIAN", 204}, {36, "SLOVENIAN", 204},
        {56, "FAEROESE", 0}, {0, "NEUTRAL", 0},    {256, "ENGLISH", 0},  {257, "ENGLISH", 0},
        {0x3FF, "ENGLISH", 0}, {-1, "ENGLISH", 0}, {1 << 20, "ENGLISH", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LanguageName(c.id), QString::fromLatin1(c.name));
        EXPECT_EQ(LanguageSlotCharset(c.id), c.charset);
    }
}

TEST(LanguageNames, CharsetOfAPathIsTheFirstSlotNamedInIt)
{
    // A path naming no slot gets charset 0, like a slot whose own charset is 0.
    EXPECT_EQ(LanguageCharset(QStringLiteral("/opt/orvek5/Lang/orvek5_RUSSIAN.lng")), 204);
    EXPECT_EQ(LanguageCharset(QStringLiteral("/opt/orvek5/Lang/orvek5_FRENCH.lng")), 0);
    EXPECT_EQ(LanguageCharset(QStringLiteral("/home/u/x.lng")), 0);
    // Slot 8 comes before slot 30, wherever the names stand in the path.
    EXPECT_EQ(LanguageCharset(QStringLiteral("/home/THAI/orvek5_GREEK.lng")), 161);
    // Names are matched case-sensitively.
    EXPECT_EQ(LanguageCharset(QStringLiteral("/home/u/orvek5_russian.lng")), 0);
}

TEST(LanguageNames, LocalesMapOntoPrimaryNumbers)
{
    // Croatian and Serbian share one number, and a locale outside the table, such as Zulu, gives
    // 0.
    EXPECT_EQ(LanguageIdOfLocale(QLocale::German), 7);
    EXPECT_EQ(LanguageIdOfLocale(QLocale::Croatian), LanguageIdOfLocale(QLocale::Serbian));
    EXPECT_EQ(LanguageIdOfLocale(QLocale::NorwegianNynorsk), 20);
    EXPECT_EQ(LanguageIdOfLocale(QLocale::Zulu), 0);
    // The file path is built from the slot name under a "Lang" folder with a fixed prefix and
    // ".lng". EnglishLanguageFile follows the same pattern.
    EXPECT_TRUE(LanguageFileOf(25).endsWith(QStringLiteral("/Lang/orvek5_RUSSIAN.lng")));
    EXPECT_TRUE(EnglishLanguageFile().endsWith(QStringLiteral("/Lang/orvek5_ENGLISH.lng")));
}

TEST(CodePages, WindowsCharsetsDecodeToUnicode)
{
    // Each case decodes bytes in the page CodePageOfCharset picks for a charset number and
    // compares the result with the expected Unicode text.
    EXPECT_EQ(DecodeCodePage(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"), CodePageOfCharset(204)),
              QString::fromUtf8("Привет"));
    EXPECT_EQ(DecodeCodePage(QByteArray("\x80 caf\xe9"), CodePageOfCharset(0)), QString::fromUtf8("€ café"));
    EXPECT_EQ(DecodeCodePage(QByteArray("\xe1\xe5\xe3"), CodePageOfCharset(161)), QString::fromUtf8("αεγ"));
    // Here a two-byte sequence decodes to one character.
    EXPECT_EQ(DecodeCodePage(QByteArray("\x82\xa0"), CodePageOfCharset(128)), QString::fromUtf8("あ"));
    // An unknown charset number reads as the ANSI page; a byte the page
    // lacks, or a cut-off double-byte character, is replaced, not dropped.
    EXPECT_EQ(CodePageOfCharset(77), CodePageOfCharset(0));
    // Page names can also be passed directly as strings.
    EXPECT_EQ(DecodeCodePage(QByteArray("a\x81z"), "CP1252"), QStringLiteral("a\uFFFDz"));
    EXPECT_EQ(DecodeCodePage(QByteArray("x\x82"), "CP932"), QStringLiteral("x\uFFFD"));
    const QByteArray big(100000, 'q');
    // A single-byte page gives one character per byte, with no length cut at 100000 bytes.
    EXPECT_EQ(DecodeCodePage(big, "CP1251").size(), big.size());
}

TEST(LangFileReading, IniRulesAndCodePageByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvek5_RUSSIAN.lng"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The data holds a comment, a lower-case key with blanks and quotes around its value, a
    // repeated key, an empty value and a second section.
    f.write("; comment\r\n[listform_strings]\r\nfs0001 =  \"\xd4\xe0\xe9\xeb\"  \r\nFS0001=second\r\n"
            "FS0002=\r\n[Other]\r\nFS0003=x\r\n");
    f.close();
    TLangFile file(path);
    // Section names match regardless of case.
    EXPECT_TRUE(file.SectionExists(QStringLiteral("ListForm_Strings")));
    // The first of the two FS0001 lines wins, and surrounding blanks and quotes are dropped. The
    // bytes are decoded in the page chosen from RUSSIAN in the file name.
    EXPECT_EQ(file.Read(QStringLiteral("ListForm_Strings"), QStringLiteral("FS0001"), QString()),
              QString::fromUtf8("Файл"));
    // A key with an empty value still exists.
    EXPECT_TRUE(file.ValueExists(QStringLiteral("ListForm_Strings"), QStringLiteral("FS0002")));
    // A missing file reads as having no sections.
    EXPECT_FALSE(TLangFile(dir.filePath(QStringLiteral("missing.lng"))).SectionExists(QStringLiteral("Other")));

    // OpenLanguageFile gives no file when the first field is false, and a file when it is true and
    // the path exists.
    TQELLanguage off{false, path};
    EXPECT_EQ(OpenLanguageFile(off), nullptr);
    TQELLanguage on{true, path};
    EXPECT_NE(OpenLanguageFile(on), nullptr);
}

TEST(LangFileReading, OverlongLinesAreLeftOutBeforeTheyAreDecoded)
{
    // A text of many megabytes in a double-byte code page: the line goes,
    // the keys around it stay, in the file and in bytes already read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvek5_JAPANESE.lng"));
    // The data holds a normal line, a line of 16 MiB of one byte, and a line after it.
    QByteArray bytes = "[MainUnit_Strings]\r\nS0001=\x93\xfa\x96\x7b\r\nS0002=";
    bytes += QByteArray(16 * 1024 * 1024, '\x82');
    bytes += "\r\nS0003=after\r\n";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // The same text is read from the file, and from bytes already in memory with charset 128
    // passed directly.
    for (const TLangFile& file : {TLangFile(path), TLangFile(bytes, 128)}) {
        EXPECT_EQ(file.Read(QStringLiteral("MainUnit_Strings"), QStringLiteral("S0001"), QString()),
                  QString::fromUtf8("日本"));
        EXPECT_FALSE(file.ValueExists(QStringLiteral("MainUnit_Strings"), QStringLiteral("S0002")));
        EXPECT_EQ(file.Read(QStringLiteral("MainUnit_Strings"), QStringLiteral("S0003"), QString()),
                  QStringLiteral("after"));
    }
}

TEST(LangFileReading, EmptyAndKeepDefaultsOnEveryKindOfTarget)
{
    TLangFile file(QByteArray("[S]\r\nFS0001=One\r\nFS0002=Two\r\nFS0003=Col\r\nFS0004=Item\r\n"), 0);
    TLangSection s(file, QStringLiteral("S"));
    ASSERT_TRUE(s.Exists());
    // Key joins the default "FS" prefix and a four-digit number. The third constructor argument
    // replaces the prefix.
    EXPECT_EQ(s.Key(7), QStringLiteral("FS0007"));
    EXPECT_EQ(TLangSection(file, QStringLiteral("S"), "S").Key(53), QStringLiteral("S0053"));

    QLabel label(QStringLiteral("label"));
    QPushButton button(QStringLiteral("button"));
    QGroupBox group(QStringLiteral("group"));
    // Key 9 is missing: Keep leaves the widget's text and Empty clears it. Found keys set the
    // label's text and the button's tool tip.
    s.Caption(&label, 1, LangDefault::Empty);
    s.Caption(&button, 9, LangDefault::Keep);
    s.Caption(&group, 9, LangDefault::Empty);
    s.Hint(&button, 2, LangDefault::Keep);
    EXPECT_EQ(label.text(), QStringLiteral("One"));
    EXPECT_EQ(button.text(), QStringLiteral("button"));
    EXPECT_EQ(group.title(), QString());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Two"));

    QTabWidget tabs;
    auto* page = new QWidget;
    tabs.addTab(page, QStringLiteral("page"));
    // For a page inside a QTabWidget, Caption sets the tab's text.
    s.Caption(page, 2, LangDefault::Keep);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Two"));

    QTreeView view;
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("a"), QStringLiteral("b")});
    view.setModel(&model);
    // Column sets one header cell. Key 9 is missing, so Keep leaves "a".
    s.Column(&view, 1, 3, LangDefault::Empty);
    s.Column(&view, 0, 9, LangDefault::Keep);
    s.Column(&view, 5, 3, LangDefault::Empty); // no such column: nothing happens
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Col"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("a"));

    QComboBox combo;
    combo.addItems({QStringLiteral("x"), QStringLiteral("y")});
    s.Item(&combo, 1, 4, LangDefault::Empty);
    // Index 7 is beyond the two items, so nothing is set.
    s.Item(&combo, 7, 4, LangDefault::Empty);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Item"));

    QString message = QStringLiteral("keep me");
    // Key 8 is missing: Keep leaves the string and Empty clears it.
    s.Text(message, 8, LangDefault::Keep);
    EXPECT_EQ(message, QStringLiteral("keep me"));
    s.Text(message, 8, LangDefault::Empty);
    EXPECT_EQ(message, QString());
}

TEST(LangFileReading, FormatsKeepTheirPlaceholders)
{
    const QString english = QStringLiteral("%s : %d%% \"Esc\" to stop.");
    // A translation is used only when its placeholders match the English ones in kind and order.
    // "%s%s%n" and the swapped "%d : %s" fall back to English.
    EXPECT_EQ(CheckedFormat(english, QStringLiteral("%s : %d%% \"Esc\" stoppt.")), QStringLiteral("%s : %d%% \"Esc\" stoppt."));
    EXPECT_EQ(CheckedFormat(english, QStringLiteral("%s%s%n")), english);
    EXPECT_EQ(CheckedFormat(english, QStringLiteral("%d : %s")), english);
    EXPECT_EQ(CheckedFormat(QStringLiteral("Done in %dm %ds %dms"), QStringLiteral("Fertig: %dm %ds %dms")),
              QStringLiteral("Fertig: %dm %ds %dms"));
}

} // namespace

namespace {

TEST(MessageFormats, PlaceholdersTakeTheirValuesInOrder)
{
    struct Case {
        const char* format;
        QStringList values;
        const char* expected;
    } cases[] = {
        {"Done in %dm %ds %dms", {"1", "2", "345"}, "Done in 1m 2s 345ms"},
        {"%s : %d%% \"Esc\" to stop.", {"Reading", "40"}, "Reading : 40% \"Esc\" to stop."},
        {"%-5s|%03d", {"a", "7"}, "a|7"},
        // A translated text with more placeholders than values keeps them;
        // %n and other kinds are left as they stand.
        {"%s%s%n", {"x"}, "x%s%n"},
        {"100%", {}, "100%"},
    };
    // Values fill %s and %d in order, and "%%" becomes one "%". Flags and widths such as "-5" and
    // "03" are dropped, and a lone "%" at the end stays.
    for (const Case& c : cases)
        EXPECT_EQ(FormatPrintfText(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected)) << c.format;
    // The SDoneIn text takes its three values the same way.
    EXPECT_EQ(FormatResString(SDoneIn, {"0", "1", "2"}), QStringLiteral("Done in 0m 1s 2ms"));
}

} // namespace
