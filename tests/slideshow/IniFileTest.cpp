// The INI text of play lists and language files: names without regard to
// case, the first of two keys, blanks and quotes, and writes that keep what
// they do not touch.
#include "IniFile.h"

#include <gtest/gtest.h>

// Lines may end in CRLF, and ";" starts a comment. Section and key names match without regard to
// case, so "Files=3" beats the later "files=9". Outer quotes of either kind are removed, and
// blanks around a value are trimmed. "12x" is not an integer, so the default 7 comes back. A
// header with no keys still counts as a section. ReadSection lists key names in file order, as
// stored.
TEST(IniFile, ReadingRules)
{
    TIniFile ini;
    ini.Parse("; comment\r\n[Options]\r\n  Files = 3 \r\nfiles=9\r\n[files]\r\nFile0=\"quoted value\"\r\n"
              "File1='single'\r\nFile2=  spaced out  \r\nBad=12x\r\n[Empty]\r\n");
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("OPTIONS"), QStringLiteral("FILES"), 0), 3); // the first wins
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("file0"), QString()), QStringLiteral("quoted value"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("File1"), QString()), QStringLiteral("single"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("File2"), QString()), QStringLiteral("spaced out"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Files"), QStringLiteral("Bad"), 7), 7);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Files"), QStringLiteral("Missing"), true));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Empty"), QStringLiteral("x")));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("empty")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("files")),
              (QStringList{QStringLiteral("File0"), QStringLiteral("File1"), QStringLiteral("File2"), QStringLiteral("Bad")}));
}

// Updating KEEP changes the stored "Keep" line in place. A new key goes at the end of its section,
// after the comment. EraseSection removes the header and every key, so the later write recreates
// [Files] at the end. Output always uses CRLF.
TEST(IniFile, WritesKeepOtherLinesAndEraseWholeSections)
{
    TIniFile ini;
    ini.Parse("[Mine]\nKeep=1\n; note\n[Files]\nFile0=a\nFile1=b\n");
    ini.WriteString(QStringLiteral("mine"), QStringLiteral("KEEP"), QStringLiteral("2"));
    ini.WriteInteger(QStringLiteral("Mine"), QStringLiteral("New"), 5);
    ini.EraseSection(QStringLiteral("FILES"));
    ini.WriteString(QStringLiteral("Files"), QStringLiteral("File0"), QStringLiteral("c"));
    EXPECT_EQ(ini.Bytes(), QByteArray("[Mine]\r\nKeep=2\r\n; note\r\nNew=5\r\n[Files]\r\nFile0=c\r\n"));
}

// Bytes that are not valid UTF-8 are read as Latin-1, and valid UTF-8 is read as UTF-8, so both
// files give the same name.
TEST(IniFile, LatinOneFilesAreRead)
{
    TIniFile ini;
    ini.Parse(QByteArray("[Files]\nFile0=caf\xe9.jpg\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("File0"), QString()), QStringLiteral("caf\u00e9.jpg"));
    ini.Parse(QByteArray("[Files]\nFile0=caf\xc3\xa9.jpg\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("File0"), QString()), QStringLiteral("caf\u00e9.jpg"));
}
