// Script files: the exact bytes written, reading back every parameter type,
// and files that must be refused as a whole.
#include "QELFilterUtils.h"
#include "processing/FilterScript.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// This is the procedure of every fake filter. It returns 0 without touching the record.
int32_t NoOp(FilterRecord*) { return 0; }

// Filters of every parameter type, one from a library.
struct FakeFilters : IScriptFilters {
    // These six bytes are what the T_BYTES parameter points at. They are written out as one
    // decimal per byte, each followed by a semicolon, so 250 and 0 appear as they are.
    uint8_t bytes[6] = {1, 2, 3, 250, 0, 7};
    // This is the text T_TEXT points at. Its parameter declares count 6: the five letters plus the
    // terminator.
    char text[8] = "hello";
    // Arrays, lists and headers all live inside the object and point at each other. A copy of a
    // FakeFilters would therefore point into the original's members.
    FilterParam intP[2]{}, floatP[1]{}, textP[1]{}, bytesP[1]{};
    FilterParamList intL{}, floatL{}, textL{}, bytesL{};
    FilterHeader hInt{}, hFloat{}, hText{}, hBytes{}, hNone{};
    FakeFilters()
    {
        // The 1000 and the label come out as the arg's id and text in the written file, and -42
        // comes out as its data. The value lies inside the -100..100 range given after it.
        intP[0] = {1000, META_TYPE_LONG, 1, "Amount:", FilterValueInt(-42), -100, 100};
        // The second entry has id 1001. The reading test sets it to 9 by naming that id.
        intP[1] = {1001, META_TYPE_BYTE, 1, "Byte:", FilterValueInt(200), 0, 255};
        // The first member is ParamFlags, the filter's kind (0 here), followed by the entry count
        // and the entries.
        intL = {0, 2, intP, nullptr, nullptr};
        floatP[0] = {1000, META_TYPE_FLOAT, 1, "Angle:", FilterValueFloat(1.5f), 0, 360};
        // The float list has kind 1.
        floatL = {1, 1, floatP, nullptr, nullptr};
        textP[0] = {1000, META_TYPE_ASCII, 6, "Name:", FilterValuePointer(text), 0, 0};
        textL = {0, 1, textP, nullptr, nullptr};
        bytesP[0] = {1000, META_TYPE_BYTE, 6, "Table:", FilterValuePointer(bytes), 0, 0};
        // This list has kind 256. A script holding only this filter reports no image filters.
        bytesL = {256, 1, bytesP, nullptr, nullptr};
        // These fields are read elsewhere: the identifier is what FindFilter and the written
        // command match, and the description is written as the item's descr.
        hInt = {sizeof(FilterHeader), "T_INT", "Integers", NoOp, 24, &intL, nullptr};
        hFloat = {sizeof(FilterHeader), "T_FLOAT", "Float", NoOp, 24, &floatL, nullptr};
        hText = {sizeof(FilterHeader), "T_TEXT", "Text", NoOp, 24, &textL, nullptr};
        hBytes = {sizeof(FilterHeader), "T_BYTES", "Bytes", NoOp, 24, &bytesL, nullptr};
        // This header has no parameter list. An item added from it gets kind 0 and no entries.
        hNone = {sizeof(FilterHeader), "T_NONE", "No parameters", NoOp, 24, nullptr, nullptr};
    }
    // This is a linear search by exact identifier. An unknown id gives nullptr, which AddFilter
    // reports as -1 and which loading turns into an error naming the id.
    const FilterHeader* FindFilter(const QString& id) const override
    {
        for (const FilterHeader* h : {&hInt, &hFloat, &hText, &hBytes, &hNone})
            if (id == QLatin1String(h->identifier))
                return h;
        return nullptr;
    }
    QString LibraryOf(const QString& id) const override
    {
        // Two of the five filters name the same library. `||` binds tighter than `?:`, so either
        // id selects the library name.
        return id == QLatin1String("T_BYTES") || id == QLatin1String("T_FLOAT") ? QStringLiteral("libextra.so") : QString();
    }
};

// A fixed time is handed to FileText and SaveToFile, so the date element and the expected bytes do
// not depend on when the tests run.
const QDateTime kWhen(QDate(2026, 3, 4), QTime(0, 0));

// Returns the text a script would be saved as, always stamped with the fixed time.
QByteArray Bytes(const TQelScript& s)
{
    return s.FileText(kWhen);
}

} // namespace

TEST(ScriptFile, EmptyScriptIsTheHeaderLinesOnly)
{
    FakeFilters f;
    TQelScript s(QStringLiteral("Sharp"), QStringLiteral("Makes it sharp"), &f);
    // The file uses CRLF line ends and two-space indents. The uses element is written even when no
    // filter names a library.
    EXPECT_EQ(Bytes(s).toStdString(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
              "<qel5Script>\r\n"
              "  <ver>1</ver>\r\n"
              "  <name>Sharp</name>\r\n"
              "  <descr>Makes it sharp</descr>\r\n"
              "  <group>Standard</group>\r\n"
              "  <author>TAVIX Oculen n5</author>\r\n"
              "  <date>2026-03-04</date>\r\n"
              "  <uses></uses>\r\n"
              "</qel5Script>\r\n");
    // The second script starts with another name and description, so the read has to replace them.
    TQelScript back(QStringLiteral("x"), QStringLiteral("y"), &f);
    ASSERT_EQ(back.LoadFromData(Bytes(s)), 0) << back.Error().toStdString();
    EXPECT_EQ(back.Count(), 0);
    EXPECT_EQ(back.name, QStringLiteral("Sharp"));
    EXPECT_EQ(back.description, QStringLiteral("Makes it sharp"));
}

TEST(ScriptFile, ItemLinesAndValuesOfEveryType)
{
    FakeFilters f;
    TQelScript s(QStringLiteral("n"), QStringLiteral("d"), &f);
    s.AddFilter(QStringLiteral("T_INT"));
    s.AddFilter(QStringLiteral("T_FLOAT"));
    s.AddFilter(QStringLiteral("T_BYTES"));
    s.AddFilter(QStringLiteral("T_FLOAT"));
    const std::string text = Bytes(s).toStdString();
    // T_FLOAT (added twice) and T_BYTES name the same library, yet the uses element holds it once.
    EXPECT_NE(text.find("  <uses>libextra.so</uses>\r\n"), std::string::npos); // listed once
    // A blank line comes before each item. The item gives type, command and descr, then one arg
    // per parameter with id, text and data, all indented by two more spaces per level.
    EXPECT_NE(text.find("\r\n\r\n  <item>\r\n    <type>filter</type>\r\n    <command>T_INT</command>\r\n"
                        "    <descr>Integers</descr>\r\n    <arg>\r\n      <id>1000</id>\r\n"
                        "      <text>Amount:</text>\r\n      <data>-42</data>\r\n    </arg>\r\n"),
              std::string::npos);
    // Floats are written with two decimals, so 1.5 becomes 1.50.
    EXPECT_NE(text.find("<data>1.50</data>"), std::string::npos);
    // The six table bytes are written as decimals, each followed by a semicolon, including the
    // last.
    EXPECT_NE(text.find("<data>1;2;3;250;0;7;</data>"), std::string::npos);
}

// Each script is written, read and written again: the same bytes.
TEST(ScriptFile, RoundTripsByteForByte)
{
    struct Case {
        const char* name;
        QString scriptName, descr;
        std::vector<const char*> filters;
        std::map<int, std::pair<int32_t, float>> edits; // item -> int/float value for entry 0
    };
    const std::vector<Case> cases = {
        {"empty", QStringLiteral("E"), QStringLiteral("empty"), {}, {}},
        {"no parameters", QStringLiteral("N"), QStringLiteral("n"), {"T_NONE", "T_NONE"}, {}},
        {"integers", QStringLiteral("I"), QStringLiteral("i"), {"T_INT"}, {{0, {77, 0}}}},
        {"float", QStringLiteral("F"), QStringLiteral("f"), {"T_FLOAT"}, {{0, {0, -12.25f}}}},
        {"text", QStringLiteral("T"), QStringLiteral("t"), {"T_TEXT"}, {}},
        {"bytes", QStringLiteral("B"), QStringLiteral("b"), {"T_BYTES"}, {}},
        {"all", QStringLiteral("All"), QStringLiteral("every type"), {"T_INT", "T_FLOAT", "T_TEXT", "T_BYTES", "T_NONE"},
         {{1, {0, 359.5f}}}},
        {"markup in texts", QStringLiteral("a<b&c>"), QStringLiteral("x &amp; \"y\""), {"T_INT"}, {}},
        {"beyond latin-1", QString::fromUtf8("Ψ € ü"), QString::fromUtf8("日本"), {"T_NONE"}, {}},
    };
    // The last two cases put markup characters and characters outside Latin-1 into the name and
    // description, although the header declares ISO-8859-1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFilters f;
        TQelScript s(c.scriptName, c.descr, &f);
        for (const char* id : c.filters)
            ASSERT_GE(s.AddFilter(QString::fromLatin1(id)), 0);
        for (const auto& [item, v] : c.edits) {
            FilterParam& e = s.Item(item).params.entries[0];
            // The entry's type picks the union member: a float entry takes v.second, and any other
            // type takes v.first.
            if (e.type == META_TYPE_FLOAT)
                e.value = FilterValueFloat(v.second);
            else
                e.value = FilterValueInt(v.first);
        }
        // The first text is read into a fresh script and written again. Since the time is fixed,
        // only the contents can make the two texts differ.
        const QByteArray first = Bytes(s);
        // The placeholder name and description must be overwritten by the file.
        TQelScript back(QStringLiteral("-"), QStringLiteral("-"), &f);
        ASSERT_EQ(back.LoadFromData(first), 0) << back.Error().toStdString();
        EXPECT_EQ(back.name, c.scriptName);
        EXPECT_EQ(back.description, c.descr);
        EXPECT_EQ(back.Count(), s.Count());
        EXPECT_EQ(Bytes(back), first);
    }
}

TEST(ScriptFile, ValuesReadBackIntoTheItemNotTheFilter)
{
    FakeFilters f;
    // Inside an item the command may come before the type, and data is read with its spaces
    // trimmed. The item of type keyword and the item with an empty command are not added, which
    // leaves three items.
    const QByteArray file =
        "<?xml version=\"1.0\"?><qel5Script><item><command>T_FLOAT</command><type>filter</type>"
        "<arg><id>1000</id><data>  2.75 </data></arg></item>"
        "<item><type>filter</type><command>T_INT</command><arg><id>1001</id><data>9</data></arg>"
        "<arg><id>0</id><data>5</data></arg><arg><id>1000</id><data></data></arg></item>"
        "<item><type>filter</type><command>T_TEXT</command><arg><id>1000</id><data>other</data></arg></item>"
        "<item><type>keyword</type><command>T_INT</command></item><item><type>filter</type><command></command></item>"
        "</qel5Script>";
    TQelScript s(QStringLiteral("keep"), QStringLiteral("me"), &f);
    ASSERT_EQ(s.LoadFromData(file), 0) << s.Error().toStdString();
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.name, QStringLiteral("keep")); // no name element
    // The value read from the file lands in the item's own parameter copy.
    EXPECT_FLOAT_EQ(s.GetItem(0).params.entries[0].value.f, 2.75f);
    EXPECT_EQ(s.GetItem(1).params.entries[0].value.i, -42); // id 0 and empty data change nothing
    EXPECT_EQ(s.GetItem(1).params.entries[1].value.i, 9);
    // The data "other" does not replace the text the parameter points at.
    EXPECT_STREQ(static_cast<const char*>(s.GetItem(2).params.entries[0].value.p), "hello");
    EXPECT_FLOAT_EQ(f.floatP[0].value.f, 1.5f); // the filter's own list is untouched
    // There is no descr in the file, so the item's description comes from the filter header.
    EXPECT_EQ(s.GetItem(0).description, QStringLiteral("Float"));
}

TEST(ScriptFile, BadFilesAreRefusedWithAClearErrorAndNoItems)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* errorPart;
    };
    // This builds MaxItems + 1 items; the error text is expected to contain 4096.
    QByteArray many = "<qel5Script>";
    for (int i = 0; i <= TQelScript::MaxItems; ++i)
        many += "<item><type>filter</type><command>T_NONE</command></item>";
    many += "</qel5Script>";
    // This is a chain of 101 open elements that are never closed; the expected error mentions
    // elements.
    QByteArray deep = "<a>";
    for (int i = 0; i < 100; ++i)
        deep += "<b>";
    const std::vector<Case> cases = {
        {"unknown filter", "<s><item><type>filter</type><command>T_NONE</command></item>"
                           "<item><type>filter</type><command>QEL_NOT_THERE</command></item></s>", "QEL_NOT_THERE"},
        {"id not a number", "<s><item><type>filter</type><command>T_INT</command><arg><id>x1</id><data>1</data></arg></item></s>", "x1"},
        {"integer not a number", "<s><item><type>filter</type><command>T_INT</command><arg><id>1000</id><data>1.5</data></arg></item></s>", "1.5"},
        {"float with comma", "<s><item><type>filter</type><command>T_FLOAT</command><arg><id>1000</id><data>1,5</data></arg></item></s>", "1,5"},
        {"mismatched tags", "<s><name>x</descr></s>", ""},
        {"bare ampersand", "<s><name>a & b</name></s>", ""},
        {"text outside root", "junk<s/>", ""},
        {"truncated", "<s><item><type>filter</typ", ""},
        {"empty", "", ""},
        {"too many items", many, "4096"},
        {"too deep", deep, "elements"},
        {"undeclared entity", "<s><name>&foo;</name></s>", ""},
    };
    // One FakeFilters serves every case, since no case changes its lists.
    FakeFilters f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQelScript s(QStringLiteral("old"), QStringLiteral("old d"), &f);
        // Each script starts with one item and its own name. The checks below then show that a
        // failed load drops the items but keeps the name, even when good items come before the bad
        // one.
        s.AddFilter(QStringLiteral("T_INT"));
        // LoadFromData returns 1 on failure and 0 on success.
        EXPECT_EQ(s.LoadFromData(c.data), 1);
        EXPECT_EQ(s.Count(), 0);
        EXPECT_EQ(s.name, QStringLiteral("old"));
        EXPECT_FALSE(s.Error().isEmpty());
        EXPECT_TRUE(s.Error().contains(QLatin1String(c.errorPart))) << s.Error().toStdString();
    }
}

TEST(ScriptFile, SaveReplacesOnlyOnSuccess)
{
    QTemporaryDir dir;
    FakeFilters f;
    TQelScript s(QStringLiteral("n"), QStringLiteral("d"), &f);
    s.AddFilter(QStringLiteral("T_INT"));
    const QString path = dir.filePath(QStringLiteral("a.qsc"));
    // SaveToFile returns 0, and the file holds exactly the bytes FileText gives for the same time.
    ASSERT_EQ(s.SaveToFile(path, kWhen), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Bytes(s));
    file.close();
    // A folder that does not exist: failure, nothing written.
    EXPECT_EQ(s.SaveToFile(dir.filePath(QStringLiteral("no/such/b.qsc")), kWhen), 1);
    // The failed save leaves an error message to read.
    EXPECT_FALSE(s.Error().isEmpty());
    TQelScript back(QStringLiteral("-"), QStringLiteral("-"), &f);
    // The earlier file still reads, with its one item, after the failed save to another path.
    EXPECT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.Count(), 1);
    // A missing file fails with 1 and clears the item loaded just before.
    EXPECT_EQ(back.LoadFromFile(dir.filePath(QStringLiteral("missing.qsc"))), 1);
    EXPECT_EQ(back.Count(), 0);
}

TEST(ScriptModel, MovesSwapsAndKinds)
{
    FakeFilters f;
    TQelScript s(QStringLiteral("n"), QStringLiteral("d"), &f);
    EXPECT_FALSE(s.HasImageFilters());
    // An unknown id adds nothing and returns -1.
    EXPECT_EQ(s.AddFilter(QStringLiteral("nope")), -1);
    s.AddFilter(QStringLiteral("T_BYTES")); // kind 256
    EXPECT_FALSE(s.HasImageFilters());
    s.AddFilter(QStringLiteral("T_INT"));
    s.AddFilter(QStringLiteral("T_NONE"));
    EXPECT_TRUE(s.HasImageFilters());
    // The list starts as BYTES, INT, NONE. The expected lines hold only if up on row 0, down on
    // the last row and a swap with row 7 each change nothing, while down on row 0 swaps the first
    // two: INT, BYTES, NONE.
    s.MoveItemUp(0);
    s.MoveItemDown(2);
    s.MoveItemDown(0);
    s.SwapItems(1, 7);
    EXPECT_EQ(s.ListLines(), QStringList({"filter{T_INT}", "filter{T_BYTES}", "filter{T_NONE}"}));
    // Deleting row 1 removes BYTES, and deleting row 5, past the end, removes nothing.
    s.DeleteItem(1);
    s.DeleteItem(5);
    EXPECT_EQ(s.ListLines(), QStringList({"filter{T_INT}", "filter{T_NONE}"}));
    EXPECT_EQ(s.GetItem(1).params.ParamFlags, 0u); // no list: kind 0
}
