// Maker notes rewritten by exiftool's own maker-note writer: a small seed
// note of the maker's layout goes into a photo, exiftool changes some of its
// entries (and may move the note), and the decoder must read what exiftool
// reads from the result.
#include "ExifFixtures.h"
#include "TestSupport.h"
#include "formats/metadata/makernote_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using exiftest::Tiff;

namespace {

// An unopenable file yields an empty array, which callers cannot tell apart from an empty file.
QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and every byte was written; a short write counts as failure.
bool WriteAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Values of a directory's entries placed behind it, in the order given.
struct NoteIfd {
    // One directory entry: tag, TIFF type and count go into the 12-byte row, and value holds the
    // raw bytes already in the note's byte order.
    struct Item {
        uint16_t tag, type;
        uint32_t count;
        QByteArray value;
    };
    std::vector<Item> items;

    // The IFD at `at` of `n`; value offsets are `valueBase` plus the place.
    void Put(Tiff& n, int64_t at, int64_t valueBase) const
    {
        n.Dir(at, int(items.size()), 0);
        // The value area starts right after the directory: the 2-byte entry count, 12 bytes per
        // entry and the 4-byte link to the next directory; five entries at 8 give 8 + 2 + 60 + 4 =
        // 74.
        int64_t data = at + 2 + 12 * int64_t(items.size()) + 4;
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& it = items[i];
            const int64_t e = at + 2 + 12 * int64_t(i);
            n.U16(e, it.tag);
            n.U16(e + 2, it.type);
            n.U32(e + 4, it.count);
            // Values of up to four bytes sit in the entry's value field itself; longer ones go to
            // the value area and the field gets their offset.
            if (it.value.size() <= 4) {
                n.Bytes(e + 8, it.value);
            } else {
                // valueBase moves the offset to the origin the maker counts from: the note's place
                // in the TIFF structure for Canon and Olympus, zero for the Nikon note whose
                // offsets count from its own header.
                n.U32(e + 8, uint32_t(valueBase + data));
                n.Bytes(data, it.value);
                // Each value starts on an even byte: a 13-byte value at 82 moves the area to 96,
                // not 95.
                data += it.value.size() + (it.value.size() & 1);
            }
        }
        // Grow is given the end of the value area, pad byte included, so the note's size covers
        // every value.
        n.Grow(data);
    }
};

// Each value becomes a 16-bit word at 2 * i in the requested byte order.
QByteArray Shorts(bool big, std::vector<uint32_t> values)
{
    Tiff s(big, 0);
    for (size_t i = 0; i < values.size(); ++i)
        s.U16(int64_t(2 * i), values[i]);
    return s.d;
}

// Each value becomes a 32-bit word at 4 * i in the requested byte order.
QByteArray Longs(bool big, std::vector<uint32_t> values)
{
    Tiff s(big, 0);
    for (size_t i = 0; i < values.size(); ++i)
        s.U32(int64_t(4 * i), values[i]);
    return s.d;
}

// The text stops at its first NUL and is then padded with NULs or cut to size: "D4029" becomes six
// bytes ending in one NUL, a longer text loses its tail.
QByteArray Padded(const char* text, int size)
{
    QByteArray b(text);
    b.resize(size, '\0');
    return b;
}

// The EXIF structure of the seed: IFD0 with Make, Model and the EXIF
// directory link, and the EXIF directory with ExifVersion and the note.
QByteArray SeedExif(bool big, const char* make, const char* model,
                    const std::function<QByteArray(bool big, uint32_t noteAt)>& note)
{
    // Make text at 100, Model at 150, EXIF directory at 200 and the note at 300: make and model
    // must each stay within 50 bytes with their NUL, and the note lies behind everything else.
    constexpr uint32_t kNoteAt = 300;
    Tiff t(big, 300);
    t.Dir(8, 3, 0);
    const QByteArray mk = QByteArray(make) + '\0';
    const QByteArray md = QByteArray(model) + '\0';
    t.EntryBytes(8, 0, 0x010F, 2, uint32_t(mk.size()), mk, 100);
    t.EntryBytes(8, 1, 0x0110, 2, uint32_t(md.size()), md, 150);
    t.Entry(8, 2, 0x8769, 4, 1, 200);
    // The note is built first because its size goes into the MakerNote count; the callback gets
    // kNoteAt for makers whose offsets count from the TIFF header.
    const QByteArray n = note(big, kNoteAt);
    t.Dir(200, 2, 0);
    t.EntryBytes(200, 0, 0x9000, 7, 4, QByteArray("0220"), 0);
    t.Entry(200, 1, 0x927C, 7, uint32_t(n.size()), kNoteAt);
    t.Bytes(kNoteAt, n);
    return t.d;
}

QByteArray CanonSeed(bool big, uint32_t noteAt)
{
    NoteIfd ifd;
    std::vector<uint32_t> settings(40, 0), shot(30, 0);
    settings[0] = 80;
    settings[1] = 2;
    shot[0] = 60;
    ifd.items = {
        {0x0001, 3, 40, Shorts(big, settings)},
        {0x0004, 3, 30, Shorts(big, shot)},
        {0x0006, 2, 32, Padded("IMG:EOS 10D JPEG", 32)},
        {0x0007, 2, 24, Padded("Firmware Version 1.0.0", 24)},
        {0x0008, 4, 1, Longs(big, {1001234})},
        {0x0009, 2, 32, Padded("Nobody", 32)},
        {0x000C, 4, 1, Longs(big, {560012345})},
    };
    // Seven entries put the value area at 0 + 2 + 84 + 4 = 90: the 80-byte settings array lands
    // there with offset noteAt + 90 (390 here), the shot array at 170, the two texts at 230 and
    // 262, the owner at 286, ending at 318; both LONG entries stay inline.
    Tiff n(big, 0);
    ifd.Put(n, 0, noteAt); // Canon offsets count from the TIFF header
    return n.d;
}

QByteArray NikonSeed(bool, uint32_t)
{
    // The newer note: its own big-endian TIFF header at 10, whatever the
    // EXIF data's order.
    NoteIfd ifd;
    // The ISO shorts are built big-endian whatever the EXIF order, matching the note's own header.
    ifd.items = {
        {0x0001, 7, 4, QByteArray("0210")},
        {0x0002, 3, 2, Shorts(true, {0, 200})},
        {0x0004, 2, 8, Padded("FINE   ", 8)},
        {0x0005, 2, 13, Padded("AUTO        ", 13)},
        {0x0007, 2, 7, Padded("AF-S  ", 7)},
    };
    Tiff n(true, 0);
    // The ten-byte prefix is followed by a big-endian TIFF header whose first directory lies 8
    // bytes past it, at note byte 18.
    n.Bytes(0, QByteArray("Nikon\0\2\x10\0\0MM\0\x2A\0\0\0\x08", 18));
    Tiff inner(true, 0);
    // Put builds the directory at 8 of a separate buffer with offsets from that buffer's start;
    // dropping its first 8 bytes and copying the rest to 18 makes those offsets count from the
    // header at note byte 10, so the Quality text at inner 74 lands at note byte 84.
    ifd.Put(inner, 8, 0);
    n.Bytes(18, inner.d.mid(8));
    return n.d;
}

QByteArray OlympusSeed(bool big, uint32_t noteAt)
{
    NoteIfd ifd;
    ifd.items = {
        {0x0200, 4, 3, Longs(big, {0, 1, 0})},
        {0x0201, 3, 1, Shorts(big, {2})},
        {0x0202, 3, 1, Shorts(big, {0})},
        {0x0207, 2, 6, Padded("D4029", 6)},
        {0x0209, 7, 32, Padded("OLYMPUS DIGITAL CAMERA", 32)},
    };
    Tiff n(big, 0);
    n.Bytes(0, QByteArray("OLYMP\0\1\0", 8));
    // After the 8-byte prefix the value area starts at 8 + 2 + 60 + 4 = 74: SpecialMode's 12 bytes
    // get offset noteAt + 74, CameraType follows at 86 and CameraID at 92, while Quality and Macro
    // stay inline.
    ifd.Put(n, 8, noteAt);
    return n.d;
}

// The decoder shows text values between double quotes, so exiftool's strings are wrapped to match.
QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString Text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Numbers print with up to 15 significant digits so 1234567 stays whole rather than the
    // default six-digit 1.23457e+06; a missing key is undefined and prints as 0.
    return v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15);
}

class MakerNoteToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so without exiftool or ImageMagick's
        // convert these tests fail at once.
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("exiftool")));
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
        InstallMakerNoteDecoder();
        dir = testsupport::MakeTempDir(QStringLiteral("makernotes"));
        base = dir + QStringLiteral("/base.jpg");
        // A 32x24 gradient JPEG serves as the carrier photo for every test of the fixture.
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("32x24"),
                                                                  QStringLiteral("gradient:red-blue"), base}));
    }

    // The photo with the seed's EXIF segment, then exiftool's edits of it.
    QString Photo(const QString& name, const QByteArray& tiff, const QStringList& edits)
    {
        const QString photo = dir + QLatin1Char('/') + name;
        const QByteArray jpeg = ReadAll(base);
        // The EXIF segment goes right after the two-byte start-of-image marker, ahead of the base
        // file's own segments; EXPECT is used because ASSERT cannot appear in a function that
        // returns a value.
        EXPECT_TRUE(WriteAll(photo, jpeg.left(2) + exiftest::ExifApp1(tiff) + jpeg.mid(2)));
        QByteArray out;
        // A tag name ending in # writes the raw value, bypassing exiftool's print conversion; on
        // failure exiftool's output is printed.
        EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"),
                                     QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} + edits
                                         << photo,
                                     &out))
            << out.toStdString();
        return photo;
    }

    // What exiftool reads, as numbers.
    QJsonObject ExifTool(const QString& photo)
    {
        QByteArray out;
        // -n gives raw numbers, -a keeps duplicate tags, -u adds unknown ones and -G1 prefixes
        // each key with its group, as in "Canon:OwnerName".
        EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"),
                                     {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-a"),
                                      QStringLiteral("-u"), QStringLiteral("-G1"), photo},
                                     &out));
        // Unparsable output yields an empty object, and every Text lookup on it then gives 0.
        return QJsonDocument::fromJson(out).array().at(0).toObject();
    }

    std::map<QString, QString> Ours(const QString& photo)
    {
        TimgData data;
        EXPECT_TRUE(data.LoadMetadata(photo));
        std::map<QString, QString> m;
        // Only maker entries (Id 1) are kept; a repeated description keeps its last value.
        EXPECT_TRUE(data.Exif && data.Exif->MakerNoteDecoded);
        if (data.Exif)
            for (const TTagEntry& e : data.Exif->Tags)
                if (e.Id == 1)
                    m[e.Description] = e.ValueText;
        return m;
    }

    QString dir, base;
};

TEST_F(MakerNoteToolTest, CanonNoteWrittenByExiftool)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "Motorola" : "Intel");
        const QString photo =
            Photo(big ? QStringLiteral("canon-mm.jpg") : QStringLiteral("canon-ii.jpg"),
                  SeedExif(big, "Canon", "Canon EOS 10D", CanonSeed),
                  {QStringLiteral("-Canon:OwnerName=Jane Roe"), QStringLiteral("-Canon:MacroMode#=1"),
                   QStringLiteral("-Canon:SelfTimer#=20"), QStringLiteral("-Canon:Quality#=3"),
                   QStringLiteral("-Canon:WhiteBalance#=3"), QStringLiteral("-Canon:CanonFirmwareVersion=Firmware 2.2"),
                   QStringLiteral("-Canon:SerialNumber#=1234567"), QStringLiteral("-Canon:FileNumber#=1007777")});
        const QJsonObject ref = ExifTool(photo);
        // ASSERT here ends the whole test if exiftool did not write the owner name, since the
        // comparisons below would then mean nothing.
        ASSERT_EQ(Text(ref, "Canon:OwnerName"), QStringLiteral("Jane Roe"));
        const auto m = Ours(photo);
        EXPECT_EQ(m.at(QStringLiteral("OwnerName")), Quoted(Text(ref, "Canon:OwnerName")));
        EXPECT_EQ(m.at(QStringLiteral("FirmwareVersion")), Quoted(Text(ref, "Canon:CanonFirmwareVersion")));
        EXPECT_EQ(m.at(QStringLiteral("ImageType")), Quoted(Text(ref, "Canon:CanonImageType")));
        // Numeric entries come without quotes, so file and serial numbers match exiftool's plain
        // numbers.
        EXPECT_EQ(m.at(QStringLiteral("ImageNumber")), Text(ref, "Canon:FileNumber"));
        EXPECT_EQ(m.at(QStringLiteral("CameraSerialNumber")), Text(ref, "Canon:SerialNumber"));
        // The settings by the program's own code texts of exiftool's numbers.
        EXPECT_EQ(Text(ref, "Canon:MacroMode"), QStringLiteral("1"));
        EXPECT_EQ(m.at(QStringLiteral("Macro mode")), QStringLiteral("Macro"));
        // "Self Timer" shows field 1 as the settings table has it, the same
        // field as the macro mode (exiftool's self timer is field 2).
        EXPECT_EQ(Text(ref, "Canon:SelfTimer"), QStringLiteral("20"));
        EXPECT_EQ(m.at(QStringLiteral("Self Timer")), QStringLiteral(" 1"));
        EXPECT_EQ(Text(ref, "Canon:Quality"), QStringLiteral("3"));
        EXPECT_EQ(m.at(QStringLiteral("Compression Rate")), QStringLiteral("Basic"));
        EXPECT_EQ(Text(ref, "Canon:WhiteBalance"), QStringLiteral("3"));
        EXPECT_EQ(m.at(QStringLiteral("White balance")), QStringLiteral("Tungsten"));
    }
}

TEST_F(MakerNoteToolTest, NikonNoteWrittenByExiftool)
{
    // Intel EXIF data around a Motorola note.
    const QString photo = Photo(QStringLiteral("nikon.jpg"), SeedExif(false, "NIKON CORPORATION", "NIKON D70", NikonSeed),
                                {QStringLiteral("-Nikon:Quality=NORMAL"), QStringLiteral("-Nikon:WhiteBalance=SUNNY"),
                                 QStringLiteral("-Nikon:ISO#=0 400"), QStringLiteral("-Nikon:FocusMode=AF-C")});
    const QJsonObject ref = ExifTool(photo);
    ASSERT_EQ(Text(ref, "Nikon:Quality"), QStringLiteral("NORMAL"));
    const auto m = Ours(photo);
    EXPECT_EQ(m.at(QStringLiteral("Quality")), Quoted(Text(ref, "Nikon:Quality")));
    EXPECT_EQ(m.at(QStringLiteral("White Balance")), Quoted(Text(ref, "Nikon:WhiteBalance")));
    EXPECT_EQ(m.at(QStringLiteral("Focus Mode")), Quoted(Text(ref, "Nikon:FocusMode")));
    // The decoder joins array elements with ", " and exiftool -n with spaces, so "0, 400" becomes
    // "0 400" before comparing.
    EXPECT_EQ(QString(m.at(QStringLiteral("ISO Speed"))).replace(QLatin1String(", "), QLatin1String(" ")),
              Text(ref, "Nikon:ISO"));
    // No edit touches MakerNoteVersion, so the seed's "0210" must survive exiftool's rewrite,
    // quoted.
    EXPECT_EQ(m.at(QStringLiteral("Family ID")), Quoted(Text(ref, "Nikon:MakerNoteVersion")));
}

TEST_F(MakerNoteToolTest, OlympusNoteWrittenByExiftool)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "Motorola" : "Intel");
        const QString photo =
            Photo(big ? QStringLiteral("olympus-mm.jpg") : QStringLiteral("olympus-ii.jpg"),
                  SeedExif(big, "OLYMPUS OPTICAL CO.,LTD", "C3040Z", OlympusSeed),
                  {QStringLiteral("-Olympus:Quality#=3"), QStringLiteral("-Olympus:Macro#=1"),
                   QStringLiteral("-Olympus:CameraType#=D4030"), QStringLiteral("-Olympus:CameraID=OLYMPUS CAMERA TWO"),
                   QStringLiteral("-Olympus:SpecialMode#=0 5 2")});
        const QJsonObject ref = ExifTool(photo);
        ASSERT_EQ(Text(ref, "Olympus:Quality"), QStringLiteral("3"));
        const auto m = Ours(photo);
        // exiftool's raw quality 3 must appear as the decoder's code text.
        EXPECT_EQ(m.at(QStringLiteral("JpegQual")), QStringLiteral("SHQ"));
        EXPECT_EQ(Text(ref, "Olympus:Macro"), QStringLiteral("1"));
        EXPECT_EQ(m.at(QStringLiteral("Macro")), QStringLiteral("Macro;"));
        // CameraType was written raw as D4030 and is read back through the decoder's Firmware row.
        EXPECT_EQ(m.at(QStringLiteral("Firmware")), Quoted(Text(ref, "Olympus:CameraType")));
        EXPECT_EQ(m.at(QStringLiteral("Camera ID")), Quoted(Text(ref, "Olympus:CameraID")));
        // The same separator change as for the Nikon ISO, here for the three SpecialMode longs 0 5
        // 2.
        EXPECT_EQ(QString(m.at(QStringLiteral("SpecialMode"))).replace(QLatin1String(", "), QLatin1String(" ")),
                  Text(ref, "Olympus:SpecialMode"));
    }
}

} // namespace
