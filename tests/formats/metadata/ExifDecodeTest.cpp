// The EXIF decoder on blocks built byte by byte: value texts, the directory
// walk and its guards, and the changes written back into the block.
#include "ExifFixtures.h"

#include <gtest/gtest.h>

using namespace exiftest;

namespace {

// Decodes a TIFF structure as a JPEG EXIF segment.
std::unique_ptr<TimgData> Decode(const Tiff& t)
{
    // ScanBytes returns false when the scan fails; EXPECT_TRUE records the failure but still
    // returns the partly filled data, so callers ASSERT on Exif before they use it.
    auto data = std::make_unique<TimgData>(255);
    EXPECT_TRUE(ScanBytes(*data, Jpeg({ExifApp1(t.d)})));
    return data;
}

// Builds raw bytes from small integers, each narrowed to one char, so embedded zeros are kept:
// Le({'T', 0}) gives two bytes where a string literal would stop at the zero.
QByteArray Le(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b += char(v);
    return b;
}

// One row of the value table: a tag written into a one-entry directory, and the text TagText must
// return for it under the given tag name. Either values or bytes is filled, and Elements uses
// bytes whenever it is not empty.
struct ValueCase {
    const char* what;
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint32_t> values; // elements (rationals: numerator, denominator)
    QByteArray bytes;             // or raw bytes (ASCII, UNDEFINED, BYTE)
    const char* name;
    QString text;
};

// Turns a case into value bytes in the byte order of t. Rational types 5 and 10 are laid out as
// 4-byte numerator and denominator words, so {1, 125} becomes 8 bytes. Other types use U16 for
// 2-byte sizes, U32 for 4-byte sizes and one byte per value otherwise.
QByteArray Elements(const Tiff& t, const ValueCase& c)
{
    if (!c.bytes.isEmpty())
        return c.bytes;
    // A zero-size Tiff writes no header, since its constructor returns for sizes under 8. It grows
    // as each element is written, so v.d ends up holding just the elements.
    Tiff v(t.big, 0);
    const int size = (c.type == 5 || c.type == 10) ? 4 : ExifTypeSize(c.type);
    for (size_t i = 0; i < c.values.size(); ++i) {
        if (size == 2)
            v.U16(int64_t(i) * 2, c.values[i]);
        else if (size == 4)
            v.U32(int64_t(i) * 4, c.values[i]);
        else
            v.Bytes(int64_t(i), QByteArray(1, char(c.values[i])));
    }
    return v.d;
}

TEST(ExifValueTexts, TagsShowTheTextsOfTheirTables)
{
    // Expected texts are taken as the decoder gives them, spellings and a leading blank included.
    // ShutterSpeedValue is an APEX value: 6 gives 2^-6 = 0.015625 sec, shown as 0.0156, and
    // 0xFFFFFFFF read as a signed -1 gives 2^1 = 2 sec. FNumber 28/10 gives F2.8, the ten-element
    // short array shows only its first eight, and the 61-byte ASCII value is cut to 50 characters.
    const std::vector<ValueCase> cases = {
        {"orientation 3", 0x0112, 3, 1, {3}, {}, "Orientation", QStringLiteral("Rotated 180°")},
        {"orientation 5 has no code", 0x0112, 3, 1, {5}, {}, "Orientation", QString()},
        {"blank after comma hides RGB", 0x0106, 3, 1, {2}, {}, "PhotometricInterpretation", QString()},
        {"first code is found", 0x0106, 3, 1, {1}, {}, "PhotometricInterpretation", QStringLiteral("Monochrome")},
        {"exposure", 0x829A, 5, 1, {1, 125}, {}, "ExposureTime", QStringLiteral("1/125 sec")},
        {"f-number", 0x829D, 5, 1, {28, 10}, {}, "FNumber", QStringLiteral("F2.8")},
        {"focal length", 0x920A, 5, 1, {50, 1}, {}, "FocalLength", QStringLiteral("50.00 mm")},
        {"resolution", 0x011A, 5, 1, {72, 1}, {}, "XResolution", QStringLiteral("72.00")},
        {"resolution keeps its width", 0x011B, 5, 1, {7, 1}, {}, "YResolution", QStringLiteral(" 7.00")},
        {"shutter 6", 0x9201, 10, 1, {6, 1}, {}, "ShutterSpeedValue", QStringLiteral("0.0156 sec (1/64)")},
        {"shutter -1", 0x9201, 10, 1, {0xFFFFFFFF, 1}, {}, "ShutterSpeedValue", QStringLiteral("2.0000 sec")},
        {"flash auto", 0x9209, 3, 1, {0x19}, {}, "Flash", QStringLiteral("On, auto mode")},
        {"flash suppressed", 0x9209, 3, 1, {0x10}, {}, "Flash", QStringLiteral("Off, surpressed")},
        {"long of all ones", 0x0116, 4, 1, {0xFFFFFFFF}, {}, "RowsPerStrip", QStringLiteral("-1")},
        {"short array shows 8", 0x0102, 3, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, "BitsPerSample",
         QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8")},
        {"ascii cut at 50", 0x010E, 2, 61, {}, QByteArray(60, 'a') + '\0', "ImageDescription",
         QString(50, QLatin1Char('a'))},
        {"ascii padded with zeros", 0x010F, 2, 8, {}, QByteArray("Canon\0\0\0", 8), "Make", QStringLiteral("Canon")},
        {"components", 0x9101, 7, 4, {}, Le({1, 2, 3, 0}), "ComponentsConfiguration", QStringLiteral("YCbCr")},
        {"wide title shows 4 characters", 0x9C9B, 1, 12, {}, Le({'T', 0, 'e', 0, 's', 0, 't', 0, 'x', 0, 0, 0}),
         "Title", QStringLiteral("Test")},
        // The whole comment, not one character fewer.
        {"user comment", 0x9286, 7, 13, {}, QByteArray("ASCII\0\0\0hello", 13), "UserComment",
         QStringLiteral("hello")},
        {"exif version", 0x9000, 7, 4, {}, QByteArray("0231"), "ExifVersion", QStringLiteral("\"0231\"")},
    };
    // II is little-endian and MM big-endian; SCOPED_TRACE adds the case and the order to any
    // failure.
    for (bool big : {false, true}) {
        for (const ValueCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (big ? " MM" : " II"));
            Tiff t(big);
            // One entry at offset 8, where the header's first-directory offset points, and a zero
            // next-directory link. Values longer than four bytes go to offset 100, after the
            // entry.
            t.Dir(8, 1, 0);
            QByteArray value = Elements(t, c);
            t.EntryBytes(8, 0, c.tag, c.type, c.count, value, 100);
            auto data = Decode(t);
            ASSERT_TRUE(data->Exif);
            // The tag must be present before its text is compared, so a missing tag fails here
            // rather than matching an empty expected text.
            ASSERT_GE(data->Exif->IndexOfTag(QString::fromLatin1(c.name)), 0);
            EXPECT_EQ(data->Exif->TagText(QString::fromLatin1(c.name)), c.text);
        }
    }
}

TEST(ExifValueTexts, GpsDirectoryTexts)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Tiff t(big);
        t.Dir(8, 1, 0);
        // Tag 0x8825 links the first directory to the GPS directory at 40. Its four entries and
        // next link end at byte 94, before the values at 200 and 240.
        t.Entry(8, 0, 0x8825, 4, 1, 40);
        t.Dir(40, 4, 0);
        t.Entry(40, 0, 0x0000, 1, 4, 0x02020000); // GPSVersionID: listed nowhere
        // Latitude 51, 3025/100 and 0 as three rationals: 30.25 minutes show as 30 minutes and 15
        // seconds.
        t.EntryBytes(40, 1, 0x0002, 5, 3, t.R(51, 1) + t.R(3025, 100) + t.R(0, 1), 200);
        t.EntryBytes(40, 2, 0x0007, 5, 3, t.R(10, 1) + t.R(20, 1) + t.R(30, 1), 240);
        // A one-byte value fits inside the entry, so dataAt goes unused; the value 0 is shown as
        // Sealevel.
        t.EntryBytes(40, 3, 0x0005, 1, 1, QByteArray(1, '\0'), 0);
        auto data = Decode(t);
        const TImageInfo& x = *data->Exif;
        EXPECT_EQ(x.TagText(QStringLiteral("GPSLatitude")), QStringLiteral("51 Degrees 30 Minutes 15 Seconds"));
        EXPECT_EQ(x.TagText(QStringLiteral("GPSTimeStamp")), QStringLiteral("10:20:30"));
        EXPECT_EQ(x.TagText(QStringLiteral("GPSAltitudeRef")), QStringLiteral("Sealevel"));
        EXPECT_EQ(x.IndexOfTag(QStringLiteral("GPSVersionID")), -1);
        EXPECT_EQ(x.Tags.size(), 4u); // GPSInfo and three GPS entries
    }
}

TEST(ExifValueTexts, DescriptionsComeFromNames)
{
    // Returns the description of the first table entry with the tag, or an empty text when no
    // entry has it.
    auto desc = [](uint16_t tag) {
        for (const TTagEntry& e : ExifMainTable())
            if (e.TagNumber == tag)
                return e.Description;
        return QString();
    };
    EXPECT_EQ(desc(0x829A), QStringLiteral("Exposure Time"));
    EXPECT_EQ(desc(0x8827), QStringLiteral("ISOSpeed Ratings"));
    EXPECT_EQ(desc(0x829D), QStringLiteral("FNumber"));
    EXPECT_EQ(desc(0xA405), QStringLiteral("Focal Length in 35mm Film"));
    EXPECT_EQ(desc(0x83BB), QStringLiteral("IPTC/NAA"));
    // The table ends with an entry named Unknown, after every real tag.
    EXPECT_EQ(ExifMainTable().back().Name, QStringLiteral("Unknown"));
}

TEST(ExifValueTexts, CodeTextAndFractions)
{
    // The code table is code:text pairs split by commas. The looked-up value matches with its
    // blanks trimmed, and a code not in the table gives an empty text.
    EXPECT_EQ(TImageInfo::CodeText(QStringLiteral("0:Auto,1:Manual"), QStringLiteral(" 1 ")), QStringLiteral("Manual"));
    EXPECT_EQ(TImageInfo::CodeText(QStringLiteral("0:Auto,1:Manual"), QStringLiteral("2")), QString());
    // A leading whole number is added to the fraction, so 1 + 1/2 = 1.5. A zero denominator and a
    // text without a slash both give 0.
    EXPECT_DOUBLE_EQ(TImageInfo::FractionValue(QStringLiteral("1 1/2")), 1.5);
    EXPECT_DOUBLE_EQ(TImageInfo::FractionValue(QStringLiteral("3/0")), 0.0);
    EXPECT_DOUBLE_EQ(TImageInfo::FractionValue(QStringLiteral("12")), 0.0);
    // A tab is not printable and is replaced by a dot.
    EXPECT_EQ(TImageInfo::PrintableText(QStringLiteral("a\tb")), QStringLiteral("a.b"));
}

TEST(ExifFacts, DerivedFocalLengthIn35mmFilm)
{
    Tiff t(false);
    t.Dir(8, 6, 0);
    // Focal length 58/10 = 5.8 mm, focal-plane resolution unit code 2 with 8000 per unit on both
    // axes, and a 2048 x 1536 image. These are the inputs from which the 35 mm value is derived,
    // since the block holds no FocalLengthIn35mmFilm tag of its own.
    t.EntryBytes(8, 0, 0x920A, 5, 1, t.R(58, 10), 200);
    t.Entry(8, 1, 0x9210, 3, 1, 2);
    t.EntryBytes(8, 2, 0x920E, 5, 1, t.R(8000, 1), 208);
    t.EntryBytes(8, 3, 0x920F, 5, 1, t.R(8000, 1), 216);
    t.Entry(8, 4, 0xA002, 4, 1, 2048);
    t.Entry(8, 5, 0xA003, 3, 1, 1536);
    auto data = Decode(t);
    EXPECT_EQ(data->Exif->Width, 2048);
    EXPECT_EQ(data->Exif->Height, 1536);
    EXPECT_EQ(data->Exif->TagText(QStringLiteral("FocalLengthIn35mmFilm")), QStringLiteral("30.87"));
}

TEST(ExifFacts, DatesMakeModelAndSummary)
{
    // A big-endian block with make, model, original date and a flash value of 1. The ASCII values
    // are longer than four bytes, so they are stored at 100, 110 and 120.
    Tiff t(true);
    t.Dir(8, 4, 0);
    t.EntryBytes(8, 0, 0x010F, 2, 6, QByteArray("Canon\0", 6), 100);
    t.EntryBytes(8, 1, 0x0110, 2, 6, QByteArray("EOS X\0", 6), 110);
    t.EntryBytes(8, 2, 0x9003, 2, 20, QByteArray("2021:03:04 05:06:07\0", 20), 120);
    t.Entry(8, 3, 0x9209, 3, 1, 1);
    auto data = Decode(t);
    const TImageInfo& x = *data->Exif;
    EXPECT_EQ(x.MakeText, QStringLiteral("Canon"));
    EXPECT_EQ(x.DateText, QStringLiteral("2021:03:04 05:06:07"));
    EXPECT_EQ(x.DateTaken(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    // No width or height tags are written, so the summary shows 0 x 0; a flash value of 1 reads as
    // Yes.
    EXPECT_EQ(x.SummaryText(),
              QStringLiteral("Make (Model): Canon (EOS X)\nDimensions: 0 x 0\nFlash: Yes"));
}

// Crafted blocks: each ends with a clear result and no read outside the block.
TEST(ExifWalk, CraftedDirectoriesStayInsideTheBlock)
{
    // Each case builds a block in a default 512-byte Tiff and checks what the decoder kept from
    // it.
    struct Crafted {
        const char* what;
        std::function<void(Tiff&)> make;
        std::function<void(const TimgData&)> check;
    };
    const std::vector<Crafted> cases = {
        {"sub-directory points back to the first",
         [](Tiff& t) {
             // Tag 0x8769 links back to offset 8, the directory being read. Two tags means each
             // entry is kept once and the walk does not enter the directory again.
             t.Dir(8, 2, 0);
             t.Entry(8, 0, 0x8769, 4, 1, 8);
             t.Entry(8, 1, 0x0112, 3, 1, 1);
         },
         [](const TimgData& d) { EXPECT_EQ(d.Exif->Tags.size(), 2u); }},
        {"two directories point at each other",
         [](Tiff& t) {
             t.Dir(8, 1, 0);
             // Directory 8 links to 40, which links back to 8 and to itself. The expected three
             // tags are the three entries, each kept once.
             t.Entry(8, 0, 0x8769, 4, 1, 40);
             t.Dir(40, 2, 0);
             t.Entry(40, 0, 0xA005, 4, 1, 8);
             t.Entry(40, 1, 0x8825, 4, 1, 40);
         },
         [](const TimgData& d) { EXPECT_EQ(d.Exif->Tags.size(), 3u); }},
        {"count that overflows 32 bits",
         [](Tiff& t) {
             t.Dir(8, 1, 0);
             // Type 5 takes 8 bytes per element, so 0x40000000 elements make 2^33 bytes, which
             // wraps to 0 in 32 bits. The kept byte count must not exceed the 512-byte block.
             t.Entry(8, 0, 0x829A, 5, 0x40000000, 100);
         },
         [](const TimgData& d) {
             const TTagEntry e = d.Exif->CopyOfTag(QStringLiteral("ExposureTime"));
             EXPECT_LE(e.ByteCount, 512);
         }},
        {"value offset past the end",
         [](Tiff& t) {
             t.Dir(8, 1, 0);
             // A 100-byte ASCII value at 0xFFFFFFF0 lies far past the block and must give no text.
             t.Entry(8, 0, 0x010E, 2, 100, 0xFFFFFFF0);
         },
         [](const TimgData& d) { EXPECT_EQ(d.Exif->TagText(QStringLiteral("ImageDescription")), QString()); }},
        {"directory past the end",
         [](Tiff& t) {
             t.Dir(8, 1, 0);
             // The sub-directory link lies outside the block, so only the link entry itself is
             // kept.
             t.Entry(8, 0, 0x8769, 4, 1, 0x7FFFFFF0);
         },
         [](const TimgData& d) { EXPECT_EQ(d.Exif->Tags.size(), 1u); }},
        {"directory claiming 65535 entries",
         [](Tiff& t) { t.U16(8, 0xFFFF); },
         [](const TimgData& d) {
             // 65535 entries need 2 + 12 x 65535 bytes, far more than the block holds. No tag is
             // kept, yet ScanBytes still reports success.
             EXPECT_TRUE(d.Exif->Tags.empty());
             EXPECT_EQ(d.ErrorText, QStringLiteral("<none>")); // the scan itself worked
         }},
        {"thumbnail longer than the block",
         [](Tiff& t) {
             // The first directory's next link, 300, makes the directory there the thumbnail
             // directory: compression 6, with data at 400 that starts with JPEG markers. Its
             // length of 0x7FFFFFFF is checked against a block grown to only 700 bytes, so no
             // thumbnail bytes may be returned.
             t.Dir(8, 1, 300);
             t.Entry(8, 0, 0x0112, 3, 1, 1);
             t.Dir(300, 3, 0);
             t.Entry(300, 0, 0x0103, 3, 1, 6);
             t.Entry(300, 1, 0x0201, 4, 1, 400);
             t.Entry(300, 2, 0x0202, 4, 1, 0x7FFFFFFF);
             t.Bytes(400, QByteArray("\xFF\xD8\xFF\xDB\x00\x04", 6));
             t.Grow(700);
         },
         [](const TimgData& d) { EXPECT_TRUE(d.ThumbnailBytes().isEmpty()); }},
        {"date position at the block's end",
         [](Tiff& t) {
             t.Dir(8, 1, 0);
             // A 20-byte date at 505 would end at 525, past the 512-byte block, so no date is
             // taken from it.
             t.Entry(8, 0, 0x0132, 2, 20, 505);
         },
         [](const TimgData& d) { EXPECT_FALSE(d.Exif->DateTaken().isValid()); }},
    };
    for (bool big : {false, true}) {
        for (const Crafted& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (big ? " MM" : " II"));
            Tiff t(big);
            c.make(t);
            auto data = Decode(t);
            ASSERT_TRUE(data->Exif);
            // The thumbnail directory is read and the summary built on every crafted block, so
            // those paths meet the same bad offsets.
            data->Exif->ReadThumbnailDirectory();
            c.check(*data);
            (void)data->Exif->SummaryText();
        }
    }
}

TEST(ExifWalk, OversizedDirectorySetsTheErrorWhileDecoding)
{
    Tiff t(false);
    t.U16(8, 0xFFFF);
    // Scans directly rather than through ScanBytes, which overwrites ErrorText on success, so the
    // text checked is the one the decoder set.
    QBuffer b;
    b.setData(Jpeg({ExifApp1(t.d)}));
    b.open(QIODevice::ReadOnly);
    TimgData scanned;
    scanned.ScanJpegStream(b);
    EXPECT_EQ(scanned.ErrorText, QStringLiteral("Illegally sized directory"));
}

// ---------------------------------------------------------------------------
// Changes written into the block

TEST(ExifWrite, SetTagValueAndDimensionsInBothByteOrders)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Tiff t(big);
        // Orientation is a short, width a long and height a short, so writes of both sizes are
        // tested.
        t.Dir(8, 3, 0);
        t.Entry(8, 0, 0x0112, 3, 1, 6);
        t.Entry(8, 1, 0xA002, 4, 1, 4000);
        t.Entry(8, 2, 0xA003, 3, 1, 3000);
        auto data = Decode(t);
        TImageInfo& x = *data->Exif;
        // SetTagValue returns 1 when the named tag was found and written, and 0 for an unknown
        // name.
        EXPECT_EQ(x.SetTagValue(QStringLiteral("Orientation"), 1), 1);
        EXPECT_EQ(x.SetTagValue(QStringLiteral("NoSuchTag"), 1), 0);
        // The first argument ends up as the height and the second as the width, as the rescan
        // below shows.
        x.PatchDimensions(24, 32);
        TimgData again;
        // SegmentBytes begins with the segment's two length bytes. mid(2) drops them because
        // Segment writes its own length.
        ASSERT_TRUE(ScanBytes(again, Jpeg({Segment(0xE1, data->ExifSection->SegmentBytes.mid(2))})));
        EXPECT_EQ(again.Exif->TagInteger(QStringLiteral("Orientation")), 1);
        EXPECT_EQ(again.Exif->Width, 32);
        EXPECT_EQ(again.Exif->Height, 24);
        EXPECT_EQ(x.Width, 4000); // the decoded facts stay
    }
}

TEST(ExifWrite, RemovingTheThumbnailCutsTheBlockAndClearsTheLink)
{
    // A block of 0x2000 + 400 bytes whose first directory links to a thumbnail directory at
    // 0x2000, near the block's end.
    Tiff t(false, 0x2000 + 400);
    t.Dir(8, 1, 0x2000);
    t.Entry(8, 0, 0x0112, 3, 1, 1);
    t.Dir(0x2000, 1, 0);
    t.Entry(0x2000, 0, 0x0103, 3, 1, 6);
    auto data = Decode(t);
    // The block is cut where the thumbnail directory starts: 2 length bytes, the six-byte Exif
    // header and 0x2000 TIFF bytes give 0x2008. That total is written big-endian into the length
    // field.
    data->Exif->FixSectionLength();
    const QByteArray& s = data->ExifSection->SegmentBytes;
    EXPECT_EQ(s.size(), 0x2008);
    EXPECT_EQ(uint8_t(s[0]), 0x20);
    EXPECT_EQ(uint8_t(s[1]), 0x08);
    EXPECT_EQ(data->ExifSection->SegmentLength, 0x2008);
    TimgData again;
    ASSERT_TRUE(ScanBytes(again, Jpeg({Segment(0xE1, s.mid(2))})));
    EXPECT_EQ(again.Exif->ThumbnailStart, 0); // no link past the block

    // Without a thumbnail directory nothing changes.
    Tiff plain(false);
    plain.Dir(8, 1, 0);
    plain.Entry(8, 0, 0x0112, 3, 1, 1);
    auto none = Decode(plain);
    const QByteArray before = none->ExifSection->SegmentBytes;
    none->Exif->FixSectionLength();
    EXPECT_EQ(none->ExifSection->SegmentBytes, before);
}

TEST(ExifWrite, DataBehindTheThumbnailDirectoryIsNeverCut)
{
    // A camera's maker note placed after the thumbnail directory.
    Tiff t(false);
    // The maker note's 16 bytes at 300 lie after the thumbnail directory at 100, so cutting at the
    // directory would lose them.
    t.Dir(8, 1, 100);
    t.EntryBytes(8, 0, 0x927C, 7, 16, QByteArray("MAKERNOTE-BYTES!"), 300);
    t.Dir(100, 1, 0);
    t.Entry(100, 0, 0x0103, 3, 1, 6);
    auto data = Decode(t);
    const qsizetype size = data->ExifSection->SegmentBytes.size();
    data->Exif->FixSectionLength();
    // The block keeps its size, yet the rescan finds no thumbnail link and the maker note intact.
    EXPECT_EQ(data->ExifSection->SegmentBytes.size(), size);
    TimgData again;
    ASSERT_TRUE(ScanBytes(again, Jpeg({Segment(0xE1, data->ExifSection->SegmentBytes.mid(2))})));
    EXPECT_EQ(again.Exif->ThumbnailStart, 0);
    EXPECT_EQ(again.Exif->MakerNoteBytes, QByteArray("MAKERNOTE-BYTES!"));
}

} // namespace
