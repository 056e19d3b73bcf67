/*
 * Tests the registry-style settings store, which keeps each key path in INI files under the user's
 * config folder. Writes change the live store and the file, and Reload reads the files again. Most
 * tests therefore write, reload, then read, to prove the values reached the disk. Names and keys
 * compare without case but keep the spelling they were first written with. Keys form a tree:
 * SubKeys lists direct children, and DeleteKey removes a key with everything below it.
 */
#include "Registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <locale>
#include <QStandardPaths>

TEST(Registry, RoundTripWithCaseInsensitiveNames)
{
    const std::string key = "Software\\TAVIX\\Oculen5\\RegistryTest";
    registry::WriteString(key, "SomeValue", "hello");
    registry::WriteInteger(key, "Count", 42);
    registry::WriteBool(key, "Flag", true);
    // A backslash and a line break inside a value must come back unchanged through the file.
    registry::WriteString(key, "Multi", "a\\b\nc");
    registry::Reload(); // read back from disk
    EXPECT_EQ(registry::ReadString(key, "somevalue", ""), "hello");
    EXPECT_EQ(registry::ReadInteger(key, "COUNT", 0), 42);
    EXPECT_TRUE(registry::ReadBool(key, "flag", false));
    EXPECT_EQ(registry::ReadString(key, "multi", ""), "a\\b\nc");
    EXPECT_TRUE(registry::ValueExists(key, "SOMEVALUE"));
    // The name keeps the spelling it was written with, even though reads above used other cases.
    EXPECT_EQ(registry::ValueNames(key).front(), "SomeValue");
}

TEST(Registry, MissingOrNonNumericGivesDefault)
{
    const std::string key = "Software\\TAVIX\\Oculen5\\RegistryTest2";
    EXPECT_EQ(registry::ReadInteger(key, "Absent", 7), 7);
    registry::WriteString(key, "NotANumber", "12abc");
    // "12abc" starts with digits but is not wholly a number, so the default wins.
    EXPECT_EQ(registry::ReadInteger(key, "NotANumber", 7), 7);
    EXPECT_EQ(registry::ReadString(key, "Absent", "dflt"), "dflt");
}

TEST(Registry, KeysAndDeletion)
{
    const std::string base = "Software\\TAVIX\\Oculen5\\Tree";
    registry::WriteString(base + "\\A", "v", "1");
    registry::WriteString(base + "\\B\\C", "v", "2");
    // Only direct children are listed: B, not C below it.
    auto subs = registry::SubKeys(base);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0], "A");
    EXPECT_EQ(subs[1], "B");
    registry::DeleteKey(base);
    registry::Reload();
    EXPECT_FALSE(registry::ValueExists(base + "\\B\\C", "v"));
    EXPECT_TRUE(registry::SubKeys(base).empty());
}

namespace {

QString ConfigFolder()
{
    // The test reads the store's folder from the same environment variable, to inspect the files
    // it writes.
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TAVIX");
}

// Makes the comma the decimal point, so a locale-dependent float writer would produce "2,25".
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

} // namespace

TEST(Registry, NamesThatLookLikeStructureRoundTrip)
{
    const std::string key = "Software\\TAVIX\\Oculen5\\Odd";
    // These names use INI syntax characters: an equals sign, brackets, comment starts, a
    // backslash, an empty name, and CRLF and spaces in values. Each must come back exactly.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"a=b", "1"},     {"[x]", "[v]"},     {";comment", "="},   {"#hash", "  spaced  "},
        {"back\\slash", "c:\\x"}, {"", "default value"}, {"x", "line1\r\nline2"}, {"[", "]"},
    };
    for (const auto& [name, value] : values)
        registry::WriteString(key, name, value);
    registry::Reload();
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(registry::ValueExists(key, name));
        EXPECT_EQ(registry::ReadString(key, name, "missing"), value);
    }
    // The count shows that no extra names appear from how the odd names are stored.
    EXPECT_EQ(registry::ValueNames(key).size(), values.size());
}

TEST(Registry, KeysCompareWithoutCaseAlsoOnDisk)
{
    registry::WriteString("Software\\TAVIX\\CaseTest\\Sub", "Name", "v1");
    registry::Reload();
    EXPECT_EQ(registry::ReadString("SOFTWARE\\tavix\\CASETEST\\sub", "NAME", ""), "v1");
    // The same key and name written in another case replaces the value instead of adding a second
    // one.
    registry::WriteString("software\\TAVIX\\casetest\\SUB", "name", "v2");
    registry::Reload();
    EXPECT_EQ(registry::ReadString("Software\\TAVIX\\CaseTest\\Sub", "Name", ""), "v2");
    QStringList files = QDir(ConfigFolder()).entryList(QStringList() << QStringLiteral("*.ini"), QDir::Files);
    // One file only, named after the key's first spelling.
    EXPECT_EQ(files.filter(QStringLiteral("casetest"), Qt::CaseInsensitive), QStringList({"CaseTest.ini"}))
        << "one file, under the spelling it was first written with";
    EXPECT_EQ(registry::ValueNames("Software\\TAVIX\\CaseTest\\Sub"), std::vector<std::string>({"Name"}));
}

TEST(Registry, SubKeysAtEveryLevel)
{
    registry::WriteString("Software\\TAVIX\\KeyTree\\ViewImageForm", "Top", "1");
    registry::WriteString("Software\\TAVIX\\KeyTree\\cache", "SizeKB", "100");
    registry::WriteString("Software\\TAVIX\\KeyTree\\Formats\\Deep\\Deeper", "v", "1");
    // A sibling that shares the KeyTree prefix must not be listed as a child of KeyTree.
    registry::WriteString("Software\\TAVIX\\KeyTreeOther", "v", "1");
    registry::WriteString("Software\\Vendor\\Thing", "v", "1");
    registry::Reload();
    std::vector<std::string> top = registry::SubKeys("Software\\TAVIX");
    EXPECT_NE(std::find(top.begin(), top.end(), "KeyTree"), top.end());
    EXPECT_NE(std::find(top.begin(), top.end(), "KeyTreeOther"), top.end());
    EXPECT_EQ(std::find(top.begin(), top.end(), "Vendor"), top.end()) << "other vendors' keys are not ours";
    EXPECT_TRUE(registry::KeyExists("Software\\TAVIX"));
    EXPECT_EQ(registry::ReadString("Software\\Vendor\\Thing", "v", ""), "1");
    // The order is the order of first write, not alphabetical with or without case.
    EXPECT_EQ(registry::SubKeys("Software\\TAVIX\\KeyTree"),
              std::vector<std::string>({"ViewImageForm", "cache", "Formats"}));
    // Deep is listed but Deeper is not, and Formats exists although it holds no values of its own.
    EXPECT_EQ(registry::SubKeys("Software\\TAVIX\\KeyTree\\Formats"), std::vector<std::string>({"Deep"}));
    EXPECT_TRUE(registry::KeyExists("Software\\TAVIX\\KeyTree\\Formats"));
    EXPECT_FALSE(registry::KeyExists("Software\\TAVIX\\KeyTree\\Nothing"));

    // Deleting a key takes its sub-keys and nothing beside it.
    registry::DeleteKey("Software\\TAVIX\\KeyTree\\Formats");
    registry::Reload();
    EXPECT_FALSE(registry::KeyExists("Software\\TAVIX\\KeyTree\\Formats\\Deep\\Deeper"));
    EXPECT_EQ(registry::ReadString("Software\\TAVIX\\KeyTree\\cache", "SizeKB", ""), "100");

    // Sections of this file are sub-keys of the base key, so ViewImageForm is the key written
    // directly above.
    registry::TRegIniFile ini("Software\\TAVIX\\KeyTree");
    ini.WriteInteger("ViewImageForm", "Left", -20);
    ini.WriteBool("ViewImageForm", "Maximized", true);
    EXPECT_EQ(ini.ReadInteger("viewimageform", "left", 0), -20);
    EXPECT_TRUE(ini.ReadBool("ViewImageForm", "MAXIMIZED", false));
    // A true bool is stored as the text "1".
    EXPECT_EQ(registry::ReadString("Software\\TAVIX\\KeyTree\\ViewImageForm", "Maximized", ""), "1");
    ini.EraseSection("ViewImageForm");
    // Erasing the section also removes Top, which was written through the plain registry calls.
    EXPECT_FALSE(ini.ValueExists("ViewImageForm", "Top"));
}

TEST(Registry, WritesAreAtomic)
{
    const std::string key = "Software\\TAVIX\\Atomic";
    for (int i = 0; i < 50; ++i)
        registry::WriteInteger(key, "Value" + std::to_string(i), i);
    QDir folder(ConfigFolder());
    // Each write goes through a temporary file beside Atomic.ini, and after 50 writes none may
    // remain.
    EXPECT_TRUE(folder.entryList(QStringList() << QStringLiteral("Atomic.ini.*"), QDir::Files).isEmpty())
        << "no temporary file is left behind";
    registry::Reload();
    EXPECT_EQ(registry::ReadInteger(key, "Value49", -1), 49);

    // A write that cannot replace the file leaves no partial file and keeps
    // the value for this run.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("Blocked.ini")));
    registry::WriteString("Software\\TAVIX\\Blocked", "v", "x");
    // The failed write still keeps the value in memory, leaves no temporary file and leaves the
    // folder as it was.
    EXPECT_EQ(registry::ReadString("Software\\TAVIX\\Blocked", "v", ""), "x");
    EXPECT_TRUE(folder.entryList(QStringList() << QStringLiteral("Blocked.ini.*"), QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("Blocked.ini"))).isDir());
}

TEST(Registry, FloatsUseAPointWhateverTheLocale)
{
    // This swaps the global locale for the comma facet; the old one is restored at the end, since
    // EXPECT failures do not leave the test.
    std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const std::string key = "Software\\TAVIX\\Oculen5\\Floats";
    registry::WriteFloat(key, "Gamma", 2.25);
    EXPECT_EQ(registry::ReadString(key, "Gamma", ""), "2.25");
    EXPECT_EQ(registry::ReadFloat(key, "Gamma", 0), 2.25);
    registry::WriteString(key, "Comma", "2,25");
    // A comma decimal is not read as a float, whatever the locale.
    EXPECT_EQ(registry::ReadFloat(key, "Comma", -1), -1) << "not a number of a settings file";
    std::locale::global(old);
}
