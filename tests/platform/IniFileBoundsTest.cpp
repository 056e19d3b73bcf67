// The INI reader of play lists and language files on outside input: an
// overlong line is left out as it is read, whatever its place, and what
// stays reads as before; many keys are found without a walk over the file.
#include "IniFile.h"
#include "Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <string>

namespace {

QByteArray Long(int bytes)
{
    return QByteArray(bytes, 'x');
}

} // namespace

TEST(IniFileBounds, OverlongLinesAreLeftOutWhereverTheyLie)
{
    const int max = TIniFile::kMaxLineBytes;
    struct Case {
        const char* name;
        QByteArray bytes;
        int dropped;
    };
    const Case cases[] = {
        // The line's bytes count with its CR.
        {"a line at the limit", "[S]\r\nA=1\r\nB=" + Long(max - 3) + "\r\nC=3\r\n", 0},
        {"one byte over", "[S]\r\nA=1\r\nB=" + Long(max - 2) + "\r\nC=3\r\n", 1},
        {"a huge first line", "B=" + Long(3 * max) + "\n[S]\nA=1\nC=3\n", 1},
        {"a huge last line without a line end", "[S]\nA=1\nC=3\nB=" + Long(2 * max), 1},
        {"a huge section line", "[" + Long(2 * max) + "]\n[S]\nA=1\nC=3\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIniFile ini;
        ini.Parse(c.bytes);
        EXPECT_EQ(ini.DroppedLines(), c.dropped);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("A"), 0), 1);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("C"), 0), 3);
        EXPECT_EQ(ini.ValueExists(QStringLiteral("S"), QStringLiteral("B")), c.dropped == 0);

        // The file road reads in pieces: the same lines, whatever the piece size.
        const QString file = testsupport::MakeTempDir(QStringLiteral("ini")) + QStringLiteral("/x.ini");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const TIniFile read(file);
        EXPECT_EQ(read.DroppedLines(), c.dropped);
        EXPECT_EQ(read.Bytes(), ini.Bytes());
    }
}

TEST(IniFileBounds, LinesSplitAcrossReadsAndLineEnds)
{
    // A device handing out a few bytes at a time still gives whole lines.
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "K" + QByteArray::number(i) + "=" + QByteArray(i % 97, 'v') + (i % 2 ? "\r\n" : "\n");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    int dropped = -1;
    const std::vector<QByteArray> lines = TIniFile::ReadLines(buffer, &dropped);
    EXPECT_EQ(dropped, 0);
    ASSERT_EQ(lines.size(), 5000u);
    EXPECT_EQ(lines[4999], "K4999=" + QByteArray(4999 % 97, 'v') + "\r");
    EXPECT_EQ(TIniFile::SplitLines(bytes), lines);
}

TEST(IniFileBounds, ManyKeysReadAndWriteByName)
{
    // The first of two equal names wins also when they differ in case, and
    // a key written later is found again: the index follows the writes.
    TIniFile ini;
    QByteArray bytes = "[Files]\r\n";
    for (int i = 0; i < 20000; ++i)
        bytes += "File" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
    bytes += "FILE7=duplicate\r\n[files]\r\nFile1=second section\r\n";
    ini.Parse(bytes);
    EXPECT_EQ(ini.ReadString(QStringLiteral("FILES"), QStringLiteral("file7"), QString()), QStringLiteral("7"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("File19999"), QString()), QStringLiteral("19999"));
    ini.WriteString(QStringLiteral("files"), QStringLiteral("New"), QStringLiteral("n"));
    ini.WriteString(QStringLiteral("Files"), QStringLiteral("file3"), QStringLiteral("changed"));
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("A"), QStringLiteral("a"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("NEW"), QString()), QStringLiteral("n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("File3"), QString()), QStringLiteral("changed"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("other"), QStringLiteral("a"), QString()), QStringLiteral("a"));
    ini.EraseSection(QStringLiteral("FILES"), true);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Files"), QStringLiteral("File3")));
    ini.WriteString(QStringLiteral("Files"), QStringLiteral("File0"), QStringLiteral("z"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Files"), QStringLiteral("File0"), QString()), QStringLiteral("z"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("A"), QString()), QStringLiteral("a"));
    EXPECT_TRUE(ini.Bytes().startsWith("[Files]\r\nFile0=z\r\n[Other]\r\nA=a\r\n"));
}

TEST(IniFileBounds, TheSettingsStoreLeavesOutOverlongLines)
{
    // The settings files are INI text too, and outside input once copied.
    const QString folder = testsupport::TestHome() + QStringLiteral("/config/TAVIX");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/Bounds.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[.]\nBefore=1\nHuge=" + QByteArray(8 * 1024 * 1024, 'h') + "\nAfter=2\n");
    f.close();
    registry::Reload();
    const std::string key = "Software\\TAVIX\\Bounds";
    EXPECT_EQ(registry::ReadInteger(key, "Before", 0), 1);
    EXPECT_EQ(registry::ReadInteger(key, "After", 0), 2);
    EXPECT_FALSE(registry::ValueExists(key, "Huge"));
    QFile::remove(f.fileName());
    registry::Reload();
}
