// Parameter values as script text and back, as one table of cases.
#include "QELFilterUtils.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstring>
#include <optional>

namespace {

// One case of the table: an entry's type, count and stored value, the text expected for it, and
// what setting it from text should do.
struct ParamCase {
    const char* what;
    uint32_t type;
    uint32_t count;
    // The value: an integer or float32 in the word, or the bytes, text or
    // float64 the word points to.
    int32_t word = 0;
    float f32 = 0;
    std::vector<uint8_t> bytes = {};
    const char* text = nullptr;
    std::optional<double> f64 = {};
    const char* expected;    // ParamValueText
    const char* set;         // given to SetParamFromText, or null
    // The cases pair "9" with an unchanged array and "7" with unchanged text. A set value with
    // this field equal to expected means the text was ignored without an error.
    const char* afterSet;    // ParamValueText afterwards, or null when it throws
};

// Floats are shown rounded to two decimals, so 0.126 shows as "0.13". Types the text form does not
// cover, and a LONG with count 2, show as empty text and ignore whatever is set.
const ParamCase kCases[] = {
    {"int -5", META_TYPE_LONG, 1, -5, 0, {}, nullptr, {}, "-5", "17", "17"},
    {"int with blanks", META_TYPE_LONG, 1, 3, 0, {}, nullptr, {}, "3", " 42 ", "42"},
    {"int with plus", META_TYPE_LONG, 1, 3, 0, {}, nullptr, {}, "3", "+8", "8"},
    {"int not a number", META_TYPE_LONG, 1, -5, 0, {}, nullptr, {}, "-5", "abc", nullptr},
    {"int given a float", META_TYPE_LONG, 1, -5, 0, {}, nullptr, {}, "-5", "1.5", nullptr},
    {"int out of range", META_TYPE_LONG, 1, -5, 0, {}, nullptr, {}, "-5", "99999999999", nullptr},
    {"int empty text", META_TYPE_LONG, 1, -5, 0, {}, nullptr, {}, "-5", "", nullptr},
    {"int two signs", META_TYPE_LONG, 1, -5, 0, {}, nullptr, {}, "-5", "+-5", nullptr},
    {"word", META_TYPE_WORD, 1, 123456, 0, {}, nullptr, {}, "123456", "-1", "-1"},
    {"short", META_TYPE_SHORT, 1, 300, 0, {}, nullptr, {}, "300", "-2", "-2"},
    {"sbyte", META_TYPE_SBYTE, 1, -7, 0, {}, nullptr, {}, "-7", "9", "9"},
    {"sshort", META_TYPE_SSHORT, 2, 65537, 0, {}, nullptr, {}, "65537", "4", "4"},
    {"slong", META_TYPE_SLONG, 1, INT32_MIN, 0, {}, nullptr, {}, "-2147483648", "2147483647", "2147483647"},
    {"four bytes in the word", META_TYPE_BYTE, 4, 0x01020304, 0, {}, nullptr, {}, "16909060", "5", "5"},
    {"three bytes in the word", META_TYPE_UNDEFINED, 3, 0x030201, 0, {}, nullptr, {}, "197121", "5", "5"},
    {"no values", META_TYPE_LONG, 0, 12, 0, {}, nullptr, {}, "12", "13", "13"},
    {"float32 0.5", META_TYPE_FLOAT, 1, 0, 0.5f, {}, nullptr, {}, "0.50", "2.25", "2.25"},
    {"float32 rounds to two decimals", META_TYPE_FLOAT, 1, 0, 0.126f, {}, nullptr, {}, "0.13", "-3", "-3.00"},
    {"float32 exponent", META_TYPE_FLOAT, 1, 0, 1.f, {}, nullptr, {}, "1.00", "1e3", "1000.00"},
    {"float32 comma", META_TYPE_FLOAT, 1, 0, 1.f, {}, nullptr, {}, "1.00", "0,5", nullptr},
    {"float32 inf", META_TYPE_FLOAT, 1, 0, 1.f, {}, nullptr, {}, "1.00", "inf", nullptr},
    {"float32 too large", META_TYPE_FLOAT, 1, 0, 1.f, {}, nullptr, {}, "1.00", "1e300", nullptr},
    {"byte array", META_TYPE_UNDEFINED, 6, 0, 0, {1, 2, 3, 4, 5, 6}, nullptr, {}, "1;2;3;4;5;6;", "9", "1;2;3;4;5;6;"},
    {"byte array high", META_TYPE_BYTE, 5, 0, 0, {0, 255, 128, 7, 10}, nullptr, {}, "0;255;128;7;10;", nullptr, nullptr},
    {"text", META_TYPE_ASCII, 6, 0, 0, {}, "hello", {}, "hello", "7", "hello"},
    {"short text", META_TYPE_ASCII, 3, 0, 0, {}, "ab", {}, "ab", nullptr, nullptr},
    {"utf-8 text", META_TYPE_ASCII, 7, 0, 0, {}, "Gr\xc3\xb6\xc3\x9f" "e", {}, "Gr\xc3\xb6\xc3\x9f" "e", nullptr, nullptr},
    {"float64", META_TYPE_RATIONAL, 1, 0, 0, {}, nullptr, 3.14159, "3.14", "2.5", "2.50"},
    {"float64 negative", META_TYPE_RATIONAL, 1, 0, 0, {}, nullptr, -0.004, "-0.00", "-12.346", "-12.35"},
    {"float64 not a number", META_TYPE_RATIONAL, 1, 0, 0, {}, nullptr, 1.0, "1.00", "x", nullptr},
    {"srational", META_TYPE_SRATIONAL, 1, 5, 0, {}, nullptr, {}, "", "1", ""},
    {"double type", META_TYPE_DOUBLE, 1, 5, 0, {}, nullptr, {}, "", "1", ""},
    {"type 13", META_TYPE_13, 1, 5, 0, {}, nullptr, {}, "", "1", ""},
    {"unknown type", 99, 1, 5, 0, {}, nullptr, {}, "", "1", ""},
    {"two longs", META_TYPE_LONG, 2, 0, 0, {}, nullptr, {}, "", "3", ""},
};

// An entry built from a case, with the storage its word points to.
struct Entry {
    explicit Entry(const ParamCase& c)
    {
        // Zeroes the whole entry, including the upper bytes of the pointer-wide word, before the
        // value is stored.
        std::memset(&param, 0, sizeof(param));
        param.id = 1000;
        param.type = c.type;
        param.count = c.count;
        param.label = "Amount:";
        // The first field the case fills decides the storage: float64, then text, then bytes, then
        // float32, and otherwise the integer word.
        if (c.f64) {
            f64 = *c.f64;
            param.value = FilterValuePointer(&f64);
        } else if (c.text) {
            text = c.text;
            // The pointer refers to this Entry's own copy of the text, so it stays valid only as
            // long as the Entry does.
            param.value = FilterValuePointer(text.data());
        } else if (!c.bytes.empty()) {
            bytes = c.bytes;
            param.value = FilterValuePointer(bytes.data());
        } else if (c.type == META_TYPE_FLOAT) {
            param.value = FilterValueFloat(c.f32);
        } else {
            param.value = FilterValueInt(c.word);
        }
    }
    FilterParam param;
    double f64 = 0;
    QByteArray text;
    std::vector<uint8_t> bytes;
};

TEST(ParamText, TableOfCases)
{
    // The user's locale must not reach script texts.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const ParamCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Entry e(c);
        EXPECT_EQ(ParamValueText(e.param), QString::fromUtf8(c.expected));
        if (!c.set)
            continue;
        FilterParamList list{};
        // A one-entry list over the case's entry, looked up by id 1000.
        list.count = 1;
        list.entries = &e.param;
        if (c.afterSet) {
            EXPECT_NO_THROW(SetParamFromText(&list, 1000, QString::fromUtf8(c.set)));
            EXPECT_EQ(ParamValueText(e.param), QString::fromUtf8(c.afterSet));
        } else {
            EXPECT_THROW(SetParamFromText(&list, 1000, QString::fromUtf8(c.set)), EConvertError);
            // The text still matching the original value shows that a rejected text leaves the
            // entry untouched.
            EXPECT_EQ(ParamValueText(e.param), QString::fromUtf8(c.expected)) << "a failed read changes nothing";
        }
    }
    // Puts back the C locale, so later tests do not run under German.
    QLocale::setDefault(QLocale::c());
}

TEST(ParamText, Float64IsReadIntoItsOwnStorage)
{
    double stored = 1.0;
    FilterParam entry{};
    entry.id = 1001;
    entry.type = META_TYPE_RATIONAL;
    entry.count = 1;
    entry.value = FilterValuePointer(&stored);
    FilterParamList list{0, 1, &entry, nullptr, nullptr};
    // 0.125 is exact in binary, so an exact comparison holds.
    SetParamFromText(&list, 1001, QStringLiteral("0.125"));
    EXPECT_EQ(stored, 0.125) << "the value keeps every digit read";
    // The value is written through the pointer, and the pointer itself is left alone.
    EXPECT_EQ(entry.value.p, &stored);

    entry.value = FilterValuePointer(nullptr);
    // With null storage, setting from text does nothing and does not throw, and the value shows as
    // empty text.
    EXPECT_NO_THROW(SetParamFromText(&list, 1001, QStringLiteral("2"))) << "no storage: nothing to set";
    EXPECT_EQ(ParamValueText(entry), QString());
}

TEST(ParamText, WhichEntryIsSet)
{
    FilterParam entries[3]{};
    for (int i = 0; i < 3; ++i) {
        entries[i].type = META_TYPE_LONG;
        entries[i].count = 1;
    }
    entries[0].id = 1000;
    entries[1].id = 1001;
    entries[2].id = 1001;
    FilterParamList list{1, 3, entries, nullptr, nullptr};
    SetParamFromText(&list, 1001, QStringLiteral("5"));
    // Only the first entry with a matching id is set.
    EXPECT_EQ(entries[1].value.i, 5) << "the first entry with the id";
    EXPECT_EQ(entries[2].value.i, 0);
    // An unknown id, a negative id and a null list are all ignored without effect.
    SetParamFromText(&list, 1002, QStringLiteral("5"));
    SetParamFromText(&list, -1, QStringLiteral("5"));
    SetParamFromText(nullptr, 1000, QStringLiteral("5"));
    EXPECT_EQ(entries[0].value.i, 0);

    // The word is pointer-wide: an integer set from text leaves no stale
    // upper bytes of a former pointer behind.
    entries[0].value = FilterValuePointer(reinterpret_cast<void*>(~uintptr_t(0)));
    SetParamFromText(&list, 1000, QStringLiteral("1"));
    // The whole word now holds 1, so no bits of the former all-ones pointer are left.
    EXPECT_EQ(entries[0].value.p, reinterpret_cast<void*>(uintptr_t(1)));
}

} // namespace
