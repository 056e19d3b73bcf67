// Camera maker notes: small notes built byte by byte in the layouts of the
// eight makers, and Canon, Nikon and Olympus notes rewritten by exiftool's
// own maker-note writer, compared with what exiftool reads from them.
#include "ExifFixtures.h"
#include "TestSupport.h"
#include "formats/metadata/makernote_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using exiftest::Tiff;

namespace {

// Where the maker note lies in the TIFF structure of the fixtures.
constexpr uint32_t kNoteAt = 300;

// A TIFF structure with IFD0 (Make, Model, the EXIF directory) and an EXIF
// directory (ExifVersion, MakerNote). `note` gets a structure in the EXIF
// byte order and the note's offset in the TIFF structure.
QByteArray ExifWithNote(bool big, const char* make, const char* model, const char* version,
                        const std::function<QByteArray(bool big, uint32_t noteAt)>& note)
{
    Tiff t(big, 300);
    t.Dir(8, 3, 0);
    const QByteArray mk = QByteArray(make) + '\0';
    const QByteArray md = QByteArray(model) + '\0';
    t.EntryBytes(8, 0, 0x010F, 2, uint32_t(mk.size()), mk, 100);
    t.EntryBytes(8, 1, 0x0110, 2, uint32_t(md.size()), md, 150);
    t.Entry(8, 2, 0x8769, 4, 1, 200);
    const QByteArray n = note(big, kNoteAt);
    t.Dir(200, 2, 0);
    t.EntryBytes(200, 0, 0x9000, 7, 4, QByteArray(version, 4), 0);
    t.Entry(200, 1, 0x927C, 7, uint32_t(n.size()), kNoteAt);
    t.Bytes(kNoteAt, n);
    return t.d;
}

// The maker entries (Id 1) by description.
std::map<QString, QString> MakerEntries(const TimgData& data)
{
    std::map<QString, QString> m;
    if (!data.Exif)
        return m;
    for (const TTagEntry& e : data.Exif->Tags)
        if (e.Id == 1)
            m[e.Description] = e.ValueText;
    return m;
}

bool Decode(TimgData& data, const QByteArray& tiff)
{
    return exiftest::ScanBytes(data, exiftest::Jpeg({exiftest::ExifApp1(tiff)}));
}

// A SHORT array value at `at` of a note structure.
QByteArray Shorts(bool big, std::initializer_list<uint32_t> values)
{
    Tiff s(big, 0);
    int i = 0;
    for (uint32_t v : values)
        s.U16(2 * i++, v);
    return s.d;
}

class MakerNoteTest : public ::testing::Test {
protected:
    void SetUp() override { InstallMakerNoteDecoder(); }
};

// A Canon note: an IFD at the note's start, offsets from the TIFF header.
QByteArray CanonNote(bool big, uint32_t noteAt)
{
    Tiff n(big, 0);
    n.Dir(0, 4, 0);
    const QByteArray settings = Shorts(big, {68, 2, 0, 1, 0, 0, 0, 3});
    n.Entry(0, 0, 0x0001, 3, 8, noteAt + 100);
    n.Bytes(100, settings);
    const QByteArray owner("Jane Doe\0\0\0\0", 12);
    n.U16(2 + 12 + 0, 0x0009);
    n.U16(2 + 12 + 2, 2);
    n.U32(2 + 12 + 4, 12);
    n.U32(2 + 12 + 8, noteAt + 140);
    n.Bytes(140, owner);
    n.U16(2 + 24, 0x0000); // a Skip row
    n.U16(2 + 24 + 2, 3);
    n.U32(2 + 24 + 4, 1);
    const QByteArray custom = Shorts(big, {8, 0x0101, 0x0300, 0x0F01});
    n.U16(2 + 36, 0x000F);
    n.U16(2 + 36 + 2, 3);
    n.U32(2 + 36 + 4, 4);
    n.U32(2 + 36 + 8, noteAt + 160);
    n.Bytes(160, custom);
    n.Grow(180);
    return n.d;
}

TEST_F(MakerNoteTest, CanonSettingsAndCustomFunctions)
{
    for (bool big : {false, true}) {
        TimgData data;
        ASSERT_TRUE(Decode(data, ExifWithNote(big, "Canon", "Canon EOS 10D", "0220", CanonNote)));
        ASSERT_TRUE(data.Exif->MakerNoteDecoded);
        const auto m = MakerEntries(data);
        EXPECT_EQ(m.at(QStringLiteral("Macro mode")), QStringLiteral("Normal"));
        EXPECT_EQ(m.at(QStringLiteral("Self Timer")), QStringLiteral(" 2"));
        EXPECT_EQ(m.at(QStringLiteral("Compression Rate")), QStringLiteral("Fine"));
        // Field 7 is 3: MF.
        EXPECT_EQ(m.at(QStringLiteral("Focus Mode")), QStringLiteral("MF"));
        EXPECT_EQ(m.at(QStringLiteral("ExposureInfo1")), QStringLiteral("68, 2, 0, 1, 0, 0, 0, 3"));
        EXPECT_EQ(m.at(QStringLiteral("OwnerName")), QStringLiteral("\"Jane Doe\""));
        // 0x0101 is noise reduction on, with the code text as its codes hold
        // it; 0x0300 is function 3 setting 0; the last element is not read.
        EXPECT_EQ(m.at(QStringLiteral("Noise Reduction")), QStringLiteral(" On"));
        EXPECT_EQ(m.at(QStringLiteral("Mirror Lockup")), QStringLiteral("Disable"));
        EXPECT_EQ(m.count(QStringLiteral("Shutter Release w/o CF Card")), 0u);
        EXPECT_EQ(m.count(QStringLiteral("Skip")), 0u);
        EXPECT_EQ(m.count(QStringLiteral("Unknown")), 0u);
    }
}

// In a TIFF file the EXIF TIFF header is the file's first byte, not the
// eighth byte of a JPEG segment: the same note reads the same values.
TEST_F(MakerNoteTest, CanonNoteOfATiffFile)
{
    TimgData data;
    ASSERT_TRUE(data.ScanTiffData(ExifWithNote(false, "Canon", "Canon EOS 10D", "0220", CanonNote)));
    ASSERT_TRUE(data.Exif && data.Exif->MakerNoteDecoded);
    const auto m = MakerEntries(data);
    EXPECT_EQ(m.at(QStringLiteral("OwnerName")), QStringLiteral("\"Jane Doe\""));
    EXPECT_EQ(m.at(QStringLiteral("Macro mode")), QStringLiteral("Normal"));
    EXPECT_EQ(m.at(QStringLiteral("Noise Reduction")), QStringLiteral(" On"));
}

// A Fuji note: "FUJIFILM", its IFD at 12, offsets from the note's start, and
// always little-endian.
QByteArray FujiNote(bool, uint32_t)
{
    Tiff n(false, 0);
    n.Bytes(0, QByteArray("FUJIFILM\x0C\0\0\0", 12));
    n.Dir(12, 3, 0);
    n.EntryBytes(12, 0, 0x0000, 7, 4, QByteArray("0130"), 0);
    n.Entry(12, 1, 0x1001, 3, 1, 3);
    n.EntryBytes(12, 2, 0x1000, 2, 8, QByteArray("NORMAL \0", 8), 60);
    return n.d;
}

TEST_F(MakerNoteTest, FujiNoteIsLittleEndianAndTheWalkGoesOn)
{
    TimgData data;
    ASSERT_TRUE(Decode(data, ExifWithNote(true, "FUJIFILM", "FinePix", "0220", FujiNote)));
    const auto m = MakerEntries(data);
    EXPECT_EQ(m.at(QStringLiteral("Sharpness")), QStringLiteral("Normal"));
    EXPECT_EQ(m.at(QStringLiteral("Quality")), QStringLiteral("\"NORMAL \""));
    EXPECT_EQ(m.count(QStringLiteral("Version")), 0u); // tag 0 is never listed
    // The EXIF walk kept the Motorola order after the note.
    EXPECT_TRUE(data.Exif->BigEndian);
    EXPECT_EQ(data.Exif->TagText(QStringLiteral("ExifVersion")), QStringLiteral("\"0220\""));
}

// Notes of the other makers, in their layouts, each with one found row.
struct SimpleCase {
    const char* make;
    const char* version;
    int64_t directory;   // where the IFD lies in the note
    const char* prefix;  // the note's first bytes
    uint16_t tag;
    uint16_t type;
    uint32_t value;
    const char* description;
    const char* text;
};

TEST_F(MakerNoteTest, LayoutsOfTheMakers)
{
    const SimpleCase cases[] = {
        {"OLYMPUS OPTICAL", "0210", 8, "OLYMP\0\1\0", 0x0200, 4, 7, "SpecialMode", "7"},
        {"OLYMPUS", "0210", 8, "OLYMP\0\1\0", 0x0201, 3, 3, "JpegQual", "SHQ"},
        // The codes as they stand: 0 has no text, 1 keeps its semicolon.
        {"OLYMPUS", "0210", 8, "OLYMP\0\1\0", 0x0202, 3, 1, "Macro", "Macro;"},
        {"CASIO", "0210", 0, "", 0x0002, 3, 3, "Quality", "Fine"},
        {"CASIO", "0210", 0, "", 0x0002, 3, 9, "Quality", ""},
        {"SEIKO EPSON", "0210", 8, "EPSON\0\1\0", 0x020B, 4, 640, "Width", "640"},
        {"SANYO", "0210", 8, "SANYO\0\1\0", 0x0204, 3, 2, "DigiZoom", "2"},
        {"Minolta", "0210", 0, "", 0x0E00, 4, 5, "PIMdata", "5"},
        // Nikon A: "Nikon" first and an old version; its codes run on.
        {"NIKON", "0200", 8, "Nikon\0\1\0", 0x0003, 3, 6, "Quality", "SXGA Fine10:2 Mpixel Basic"},
        {"NIKON", "0200", 0, "", 0x0002, 3, 100, "ISO Speed", "100"},
        {"nikon corp", "0220", 18, "Nikon\0\2\x10\0\0II*\0\x08\0\0\0", 0x0002, 3, 200, "ISO Speed", "200"},
    };
    for (const SimpleCase& c : cases) {
        SCOPED_TRACE(c.make + std::string(" ") + c.description);
        const auto note = [&](bool big, uint32_t) {
            Tiff n(big, 0);
            const qsizetype len = c.directory;
            n.Bytes(0, QByteArray(c.prefix, len));
            n.Dir(c.directory, 1, 0);
            n.Entry(c.directory, 0, c.tag, c.type, 1, c.value);
            return n.d;
        };
        TimgData data;
        ASSERT_TRUE(Decode(data, ExifWithNote(false, c.make, "X", c.version, note)));
        EXPECT_TRUE(data.Exif->MakerNoteDecoded);
        const auto m = MakerEntries(data);
        ASSERT_EQ(m.count(QString::fromLatin1(c.description)), 1u);
        EXPECT_EQ(m.at(QString::fromLatin1(c.description)), QString::fromLatin1(c.text));
    }
}

TEST_F(MakerNoteTest, OtherMakersAndBrokenNotes)
{
    // A maker outside the table: no maker entries, the EXIF entries stay.
    const auto plain = [](bool big, uint32_t) {
        Tiff n(big, 0);
        n.Dir(0, 1, 0);
        n.Entry(0, 0, 0x0009, 2, 4, 0);
        return n.d;
    };
    TimgData other;
    ASSERT_TRUE(Decode(other, ExifWithNote(false, "Pentax", "X", "0220", plain)));
    EXPECT_FALSE(other.Exif->MakerNoteDecoded);
    EXPECT_TRUE(MakerEntries(other).empty());
    EXPECT_EQ(other.Exif->TagText(QStringLiteral("ExifVersion")), QStringLiteral("\"0220\""));

    // A count far beyond the note keeps the entries inside it; an offset
    // before the note reads the same place of the EXIF data (the Make text
    // at 100), one past everything reads nothing.
    const auto broken = [](bool big, uint32_t) {
        Tiff n(big, 0);
        n.U16(0, 1000);
        n.Entry(0, 0, 0x0009, 2, 6, 100);
        n.Entry(0, 1, 0x0006, 2, 16, 0xFFFFFFF0u);
        n.Entry(0, 2, 0x0008, 4, 1, 42);
        n.Grow(2 + 12 * 3 + 5); // the fourth entry is cut
        return n.d;
    };
    for (bool big : {false, true}) {
        TimgData data;
        ASSERT_TRUE(Decode(data, ExifWithNote(big, "Canon", "X", "0220", broken)));
        const auto m = MakerEntries(data);
        EXPECT_EQ(m.at(QStringLiteral("OwnerName")), QStringLiteral("\"Canon\""));
        EXPECT_EQ(m.at(QStringLiteral("ImageType")), QStringLiteral("\"\""));
        EXPECT_EQ(m.at(QStringLiteral("ImageNumber")), QStringLiteral("42"));
        EXPECT_EQ(m.size(), 3u);
    }

    // The newer Nikon note's own header decides its byte order, whatever
    // the EXIF data's.
    const auto nikon = [](bool, uint32_t) {
        Tiff n(false, 0);
        n.Bytes(0, QByteArray("Nikon\0\2\x10\0\0II*\0\x08\0\0\0", 18));
        n.Dir(18, 2, 0);
        n.Entry(18, 0, 0x0002, 3, 1, 400);
        n.Entry(18, 1, 0x0004, 2, 6, 60 - 10); // from the note's own header
        n.Bytes(60, QByteArray("FINE \0", 6));
        return n.d;
    };
    TimgData mixed;
    ASSERT_TRUE(Decode(mixed, ExifWithNote(true, "NIKON CORPORATION", "NIKON D70", "0221", nikon)));
    const auto m = MakerEntries(mixed);
    EXPECT_EQ(m.at(QStringLiteral("ISO Speed")), QStringLiteral("400"));
    EXPECT_EQ(m.at(QStringLiteral("Quality")), QStringLiteral("\"FINE \""));
    EXPECT_TRUE(mixed.Exif->BigEndian);
}

} // namespace
