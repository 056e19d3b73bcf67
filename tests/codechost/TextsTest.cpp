// Texts and comparisons: natural and number-run order, versions, the
// full-screen start options, resolution, physical-size, colour-depth and
// file-size texts, the string table and the metadata-item routines.
#include "FileUtils.h"
#include "HostServices.h"
#include "formats/QELFormatUtils.h"
#include "QELStrings.h"
#include "TavixSysUtils.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstring>

namespace {

// Each test starts in the C locale, so the expected texts use '.' as the decimal point. A test
// that changes the locale restores it itself.
class TextsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(TextsTest, NaturalCompareText)
{
    struct Case {
        QString a, b;
        int r;
    } cases[] = {
        {"file10", "file9", 1},
        {"img2", "img10", -1},
        {"IMG2", "img2", 0},
        {"img", "img1", -1},
        {"b", "A", 1},
        {"", "", 0},
        {"", "a", -1},
        {"a1b2", "a1b10", -1},
        {"x007", "x7", 0},
        // beyond 32 bits the run compares as text
        {"n99999999999", "n100000000000", 1},
        {QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "ete", 1},
        {QString(300, 'a'), "a", 1},
    };
    // Every pair is also checked reversed and must give the opposite sign. The cases show the
    // rules: case is ignored ("IMG2" equals "img2"), digit runs compare as numbers ("img2" sorts
    // before "img10"), leading zeros don't count ("x007" equals "x7"), and a prefix sorts first.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + " / " + c.b).toStdString());
        EXPECT_EQ(NaturalCompareText(c.a, c.b), c.r);
        EXPECT_EQ(NaturalCompareText(c.b, c.a), -c.r);
    }
    // Text and digit runs come out as separate, alternating chunks, so "img12b" gives three
    // chunks. Empty text gives none.
    EXPECT_EQ(SplitDigitRuns("img12b"), (Chunks{"img", "12", "b"}));
    EXPECT_TRUE(SplitDigitRuns("").empty());
}

// Only the numbers in the names are compared. A name without digits counts as the single run -1
// (see "abc" below), so "x" sorts before "1". Empty text has no runs and sorts before any list.
// When one list starts with the other, the longer list is larger ("p1_2" after "p1").
TEST_F(TextsTest, CompareNumberRuns)
{
    struct Case {
        QString a, b;
        int r;
    } cases[] = {
        {"a10", "a9", 1},
        {"x", "1", -1},          // -1 against 1
        {"", "x", -1},           // no runs against one
        {"img12_3", "img12_3", 0},
        {"p1_2", "p1", 1},
        {"n99999999999", "n0", -1}, // too long: -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + " / " + c.b).toStdString());
        EXPECT_EQ(CompareNumberRuns(c.a, c.b), c.r);
    }
    EXPECT_EQ(ExtractNumberRuns("img12_3"), (NumberRuns{12, 3}));
    EXPECT_EQ(ExtractNumberRuns("abc"), (NumberRuns{-1}));
    EXPECT_TRUE(ExtractNumberRuns("").empty());
}

TEST_F(TextsTest, Versions)
{
    EXPECT_EQ(VersionToDisplayText("5.1.0.102"), QStringLiteral("5.1.0 build 102"));
    EXPECT_EQ(FormatVersionText(1, 2, 3, 4), QStringLiteral("1.2.3 build 4"));
    struct Case {
        QString a, b;
        int r;
    } cases[] = {
        {"5.1.0.102", "5.1.0.103", 1},
        {"5.2.0.1", "5.1.9.999", -1},
        {"5.1.0.102", "5.1.0.102", 0},
        {"5.01.0.7", "5.1.0.7", 0},
        {"4.9.9.9", "5.0.0.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + " / " + c.b).toStdString());
        EXPECT_EQ(CompareVersions(c.a, c.b), c.r);
    }
    // Exactly four numeric parts are required. Three parts, five parts, an empty part, letters or
    // empty text all throw EConvertError.
    for (const char* bad : {"5.1.0", "1.2.3.4.5", "5.1..2", "a.b.c.d", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SplitVersionText(QString::fromUtf8(bad)), EConvertError);
    }
}

// Options match without regard to case ("-PANO", "-Nav"), but only as the whole argument. A
// trailing digit, a leading space or another word does not count, and an empty list has no option.
TEST_F(TextsTest, HasFullScreenOption)
{
    EXPECT_TRUE(HasFullScreenOption(QStringList{"a.jpg", "-PANO"}));
    EXPECT_TRUE(HasFullScreenOption(QStringList{"-onlyfull"}));
    EXPECT_TRUE(HasFullScreenOption(QStringList{"-Nav"}));
    EXPECT_FALSE(HasFullScreenOption(QStringList{"-pano2"}));
    EXPECT_FALSE(HasFullScreenOption(QStringList{" -pano"}));
    EXPECT_FALSE(HasFullScreenOption(QStringList{"-full"}));
    EXPECT_FALSE(HasFullScreenOption(QStringList{}));
}

TEST_F(TextsTest, ResolutionAndPhysicalSizeTexts)
{
    struct Case {
        int unit;
        double res;
        int pixels;
        const char* resolution;
        const char* physical;
    } cases[] = {
        {2, 72.0, 720, "72.00 dpi", "10.0000 '' (720 pixels)"},
        {3, 118.11, 1181, "118.11 cm", "9.9992 cm (1181 pixels)"},
        {4, 0.0001, 1000, "0.0001 m", "0.1000 m (1000 pixels)"},
        {5, 0.5, 100, "0.5000 \xC2\xB5m", "50.0000 \xC2\xB5m (100 pixels)"},
        {0, 72.0, 10, "", ""},
        {1, 72.0, 10, "", ""},
        {2, 0.0, 10, "0.00 dpi", ""}, // no length without a resolution
    };
    // yResolution is set to twice x, so the X texts must read only the x value. For units 2 and 3,
    // the length is pixels divided by resolution (720 / 72 = 10.0000 ''). For units 4 and 5, it is
    // pixels times resolution (1000 × 0.0001 = 0.1000 m). Units 0 and 1 give empty texts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        info.resolutionUnit = c.unit;
        info.xResolution = c.res;
        info.yResolution = c.res * 2;
        EXPECT_EQ(ResolutionXText(info), QString::fromUtf8(c.resolution));
        EXPECT_EQ(PhysicalWidthText(info, c.pixels), QString::fromUtf8(c.physical));
    }
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    info.resolutionUnit = 2;
    info.yResolution = 150;
    // The Y variants read yResolution: 300 pixels at 150 dpi gives 2.0000 ''.
    EXPECT_EQ(ResolutionYText(info), QStringLiteral("150.00 dpi"));
    EXPECT_EQ(PhysicalHeightText(info, 300), QStringLiteral("2.0000 '' (300 pixels)"));
}

TEST_F(TextsTest, NumbersOnScreenKeepTheLocalesPointButNoThousandsSeparators)
{
    struct Case {
        QLocale locale;
        const char* resolution;
        const char* physical;
        const char* size;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "1200.00 dpi", "1.0000 '' (1200 pixels)", "20480.00 M"},
        {QLocale(QLocale::German, QLocale::Germany), "1200,00 dpi", "1,0000 '' (1200 pixels)", "20480,00 M"},
    };
    // Holds the default set by SetUp, so the C locale is back for later tests once the loop has
    // switched locales.
    const QLocale before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        QLocale::setDefault(c.locale);
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        info.resolutionUnit = 2;
        info.xResolution = 1200;
        EXPECT_EQ(ResolutionXText(info), QString::fromUtf8(c.resolution));
        EXPECT_EQ(PhysicalWidthText(info, 1200), QString::fromUtf8(c.physical));
        // 5 << 32 bytes is 20480 M, which tests that the decimal point follows the locale but no
        // group separator is inserted.
        EXPECT_EQ(FormatFileSize(uint64_t(5) << 32), QString::fromUtf8(c.size));
    }
    QLocale::setDefault(before);
}

TEST_F(TextsTest, ColourDepthTexts)
{
    struct Case {
        int code;
        int bits;
        const char* name;
        const char* shortName;
    } cases[] = {
        {0, 0, "Device", "Device"},           {1, 1, "1 bit - 2", "1bpp"},
        {2, 4, "4 bit - 16", "4bpp"},         {3, 8, "8 bit - 256", "8bpp"},
        {4, 15, "15 bit - 32,768", "15bpp"},  {5, 16, "16 bit - 65,535", "16bpp"},
        {6, 24, "24 bit - 16,777,216", "24bpp"}, {7, 32, "32 bit - 4,294,967,296", "32bpp"},
        {8, 0, "Custom", "Custom"},           {9, 0, "1 bit - 2", "1bpp"},
    };
    // Code 9 lies past the named depths and is expected to give 0 bits but the 1-bit names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ColorDepthBits(c.code), c.bits);
        EXPECT_EQ(ColorDepthName(c.code), QString::fromUtf8(c.name));
        EXPECT_EQ(ColorDepthShortName(c.code), QString::fromUtf8(c.shortName));
    }
    EXPECT_EQ(BitsToColorName(24), QStringLiteral("24 bit - 16,777,216"));
    EXPECT_EQ(BitsToColorName(1), QStringLiteral("1 bit - 2"));
    // A depth with no name of its own, such as 7, is expected to fall back to the 1-bit text.
    EXPECT_EQ(BitsToColorName(7), QStringLiteral("1 bit - 2"));
}

TEST_F(TextsTest, FileSizeTexts)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 b"},
        {1023, "1023 b"},
        {1024, "1.00 k"},
        {1536, "1.50 k"},
        {3145728, "3.00 M"},
        {uint64_t(5) << 32, "20480.00 M"}, // beyond 32 bits
    };
    // Below 1024 the size is in bytes. From 1024 it is shown in k with two decimals (1536 / 1024 =
    // 1.50 k), and 3145728 = 3 × 1024² gives 3.00 M. 5 << 32 = 21474836480 bytes stays in M as
    // 20480.00, so the size must not wrap at 32 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatFileSize(c.bytes), QString::fromUtf8(c.text));
    }
    struct Parse {
        const char* text;
        int64_t bytes;
    } parses[] = {
        {"1.50 k", 1536}, {"100 b", 100}, {"3.00 M", 3145728}, {"x", 0}, {"", 0}, {"abc k", 0},
        {"20480.00 M", int64_t(5) << 32},
    };
    // Parsing reverses the texts above. Text without a readable number gives 0.
    for (const Parse& p : parses) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(ParseFileSize(QString::fromUtf8(p.text)), p.bytes);
    }
}

TEST_F(TextsTest, StringTable)
{
    EXPECT_EQ(LoadResString(65119), QStringLiteral("Error while reading image"));
    EXPECT_EQ(LoadResString(65072), QStringLiteral("Canvas width"));
    EXPECT_EQ(LoadResString(65135), QStringLiteral("3) orvek5 (TAVIX Oculen)"));
    EXPECT_EQ(LoadResString(65111), QStringLiteral("%s : %d%% \"Esc\" to stop."));
    EXPECT_EQ(LoadResString(65080), QString()); // between the runs
    EXPECT_FALSE(IsResStringId(65087));
    // An entry set at run time replaces the built-in text until ResetProgramTexts. That call also
    // restores program captions such as PlayCaptionText and SelectedLanguageText.
    SetResString(65119, QStringLiteral("Fehler"));
    EXPECT_EQ(LoadResString(65119), QStringLiteral("Fehler"));
    PlayCaptionText = QStringLiteral("Spielen");
    ResetProgramTexts();
    EXPECT_EQ(LoadResString(65119), QStringLiteral("Error while reading image"));
    EXPECT_EQ(PlayCaptionText, QStringLiteral("Play"));
    EXPECT_EQ(SelectedLanguageText, QStringLiteral("Selected language"));
}

// Builds an item of count elements, each MetaTypeSizes[type] bytes, in host memory. Every byte is
// filled with the tag's low byte so that copies can be compared by content. A count of 0 leaves
// data null.
MetaTag Item(uint32_t group, uint32_t tag, uint32_t type, uint32_t count)
{
    MetaTag t{group, tag, type, count, nullptr};
    if (count) {
        const uint32_t n = count * MetaTypeSizes[type];
        t.data = HostGetMem(int32_t(n));
        std::memset(t.data, int(tag & 0xFF), n);
    }
    return t;
}

TEST_F(TextsTest, MetadataItems)
{
    MetaTagList list{4, static_cast<MetaTag*>(HostGetMem(4 * sizeof(MetaTag)))};
    list.items[0] = Item(0, 270, 2, 5);
    list.items[1] = Item(3, 0, 7, 4);
    list.items[2] = Item(3, 1, 7, 208);
    list.items[3] = Item(3, 1, 7, 8);
    // Items 2 and 3 both have group 3 and tag 1, and the later index is expected. A group of -1 or
    // a null list gives -1.
    EXPECT_EQ(FindMetaTag(&list, 3, 1), 3);
    EXPECT_EQ(FindMetaTag(&list, 0, 270), 0);
    EXPECT_EQ(FindMetaTag(&list, -1, 1), -1);
    EXPECT_EQ(FindMetaTag(nullptr, 3, 1), -1);

    MetaTagList copy{};
    CopyMetaTagList(&list, &copy);
    ASSERT_EQ(copy.count, 4u);
    // The copy has its own data blocks: the pointers differ but the 208 bytes are equal.
    EXPECT_NE(copy.items[2].data, list.items[2].data);
    EXPECT_EQ(std::memcmp(copy.items[2].data, list.items[2].data, 208), 0);

    // An empty source leaves the target as it was; an empty item copies as
    // all zeros.
    MetaTagList empty{};
    CopyMetaTagList(&empty, &copy);
    EXPECT_EQ(copy.count, 4u);
    // Freeing one item clears its data and count, but the item stays in the list.
    FreeMetaTag(&list.items[1]);
    EXPECT_EQ(list.items[1].data, nullptr);
    EXPECT_EQ(list.items[1].count, 0u);
    CopyMetaTagList(&list, &copy);
    EXPECT_EQ(copy.items[1].count, 0u);
    EXPECT_EQ(copy.items[1].data, nullptr);

    // Freeing a list leaves count 0 and a null items pointer.
    FreeMetaTagList(&copy);
    EXPECT_EQ(copy.count, 0u);
    EXPECT_EQ(copy.items, nullptr);
    FreeMetaTagList(&list);
}

} // namespace
