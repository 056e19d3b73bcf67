// Files made by exiftool, read by the EXIF decoder and checked against what
// exiftool itself reads from them; saves through the program and metadata
// edits checked the same way.
#include "Bitmap.h"
#include "formats/metadata/ExifMetadata.h"
#include "TestSupport.h"
#include "formats/metadata/exif_data.h"
#include "formats/jpeg/tavix_jpeg.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>



namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// exiftool's tags of a file by "Group:Tag"; numbers when `numeric`.
QJsonObject ExifTool(const QString& file, bool numeric)
{
    // -j gives JSON, -G1 prefixes each key with its group as Group:Tag, -a keeps duplicate tags,
    // and -n turns off exiftool's print conversion.
    QStringList args{QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-a")};
    if (numeric)
        args << QStringLiteral("-n");
    QByteArray out;
    EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"), args << file, &out)) << out.toStdString();
    // exiftool prints one object per file inside an array, and only the first is used. Output that
    // is not JSON gives an empty object, so every lookup returns an undefined value.
    return QJsonDocument::fromJson(out).array().at(0).toObject();
}

QString Str(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Numbers are printed with up to 15 significant digits in g form, so 2.8 stays 2.8 and 200
    // stays 200.
    return v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15);
}

double Num(const QJsonObject& o, const char* key)
{
    // A missing key gives 0.
    return o.value(QLatin1String(key)).toDouble();
}

// Where the compressed data of a JPEG file starts: its start-of-scan marker,
// found by walking the segments (a thumbnail inside EXIF has one too).
qsizetype ScanStart(const QByteArray& f)
{
    // Starts after the two-byte start-of-image marker. Each segment's length counts its own two
    // length bytes, so the next marker lies 2 + length further on. A byte other than 0xFF, or
    // running out of data, gives -1.
    qsizetype p = 2;
    while (p + 4 <= f.size() && uint8_t(f[p]) == 0xFF) {
        if (uint8_t(f[p + 1]) == 0xDA)
            return p;
        p += 2 + ((uint8_t(f[p + 2]) << 8) | uint8_t(f[p + 3]));
    }
    return -1;
}

class ExifToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running when exiftool or convert is
        // not available.
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("exiftool")));
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
        dir = testsupport::MakeTempDir(QStringLiteral("exiftool"));
    }

    // A 64 x 48 photo with the tags of a camera, a GPS position, a comment,
    // a 16 x 12 thumbnail, XMP and IPTC, in the byte order asked for.
    QString MakePhoto(const QString& name, bool bigEndian)
    {
        const QString photo = dir + QLatin1Char('/') + name;
        const QString thumb = dir + QStringLiteral("/thumb.jpg");
        // The photo is a generated gradient. The thumbnail is a plain green image written to its
        // own file and then embedded by exiftool.
        EXPECT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("64x48"),
                                                     QStringLiteral("gradient:red-blue"), photo}));
        EXPECT_TRUE(testsupport::Run(QStringLiteral("convert"),
                        {QStringLiteral("-size"), QStringLiteral("16x12"), QStringLiteral("xc:green"), thumb}));
        QByteArray out;
        // -overwrite_original edits the photo in place without a backup. A trailing # makes
        // exiftool take a number as is, and <= reads a tag's value from a file.
        EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"),
                        {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                         QStringLiteral("-ExifByteOrder=") + (bigEndian ? QStringLiteral("MM") : QStringLiteral("II")),
                         QStringLiteral("-Orientation#=6"), QStringLiteral("-DateTimeOriginal=2021:03:04 05:06:07"),
                         QStringLiteral("-ModifyDate=2020:01:02 03:04:05"), QStringLiteral("-Make=Canon"),
                         QStringLiteral("-Model=EOS X"), QStringLiteral("-ExposureTime=0.008"),
                         QStringLiteral("-FNumber=2.8"), QStringLiteral("-FocalLength=50"),
                         QStringLiteral("-ISO=200"), QStringLiteral("-EXIF:Flash#=25"),
                         QStringLiteral("-XResolution=72"), QStringLiteral("-ExifImageWidth=64"),
                         QStringLiteral("-ExifImageHeight=48"), QStringLiteral("-UserComment=hello world"),
                         QStringLiteral("-GPSLatitude=51.5042"), QStringLiteral("-GPSLatitudeRef=N"),
                         QStringLiteral("-GPSLongitude=0.0125"), QStringLiteral("-GPSLongitudeRef=W"),
                         QStringLiteral("-GPSAltitude=12.5"), QStringLiteral("-GPSTimeStamp=10:20:30"),
                         QStringLiteral("-XMP:Title=A title"), QStringLiteral("-Comment=a comment"),
                         QStringLiteral("-IPTC:Keywords=cat"), QStringLiteral("-IPTC:City=London"),
                         QStringLiteral("-ThumbnailImage<=") + thumb, photo},
                        &out))
            << out.toStdString();
        return photo;
    }

    QString dir;
};

// Degrees, minutes and seconds of our text as one number.
double Degrees(const QString& text)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+) Degrees (\\d+) Minutes (\\d+) Seconds$")).match(text);
    EXPECT_TRUE(m.hasMatch()) << text.toStdString();
    // 51 Degrees 30 Minutes 15 Seconds gives 51 + 30/60 + 15/3600 = 51.5041...
    return m.captured(1).toDouble() + m.captured(2).toDouble() / 60 + m.captured(3).toDouble() / 3600;
}

TEST_F(ExifToolTest, TagsAgreeWithExiftool)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const QString photo = MakePhoto(big ? QStringLiteral("mm.jpg") : QStringLiteral("ii.jpg"), big);
        // n holds exiftool's raw numbers and p its printed texts; each check uses whichever one
        // our text or number is meant to match.
        const QJsonObject n = ExifTool(photo, true);
        const QJsonObject p = ExifTool(photo, false);
        TimgData data;
        ASSERT_TRUE(data.LoadMetadata(photo)) << data.ErrorText.toStdString();
        ASSERT_TRUE(data.Exif);
        const TImageInfo& x = *data.Exif;
        EXPECT_EQ(data.BigEndian, Str(n, "File:ExifByteOrder") == QLatin1String("MM"));
        EXPECT_EQ(x.TagText(QStringLiteral("Make")), Str(p, "IFD0:Make"));
        EXPECT_EQ(x.TagText(QStringLiteral("Model")), Str(p, "IFD0:Model"));
        EXPECT_EQ(x.TagInteger(QStringLiteral("Orientation")), Num(n, "IFD0:Orientation"));
        // Orientation 6 is compared with a fixed text rather than exiftool's printed one.
        EXPECT_EQ(x.TagText(QStringLiteral("Orientation")), QStringLiteral("CounterClockwise 90°"));
        EXPECT_EQ(x.TagText(QStringLiteral("DateTime")), Str(p, "IFD0:ModifyDate"));
        EXPECT_EQ(x.TagText(QStringLiteral("DateTimeOriginal")), Str(p, "ExifIFD:DateTimeOriginal"));
        // DateTaken gives the ModifyDate (tag DateTime) here, not DateTimeOriginal.
        EXPECT_EQ(x.DateTaken(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        // exiftool prints 0.008 as 1/125, and our text adds sec to it.
        EXPECT_EQ(x.TagText(QStringLiteral("ExposureTime")), Str(p, "ExifIFD:ExposureTime") + QStringLiteral(" sec"));
        EXPECT_DOUBLE_EQ(x.TagNumber(QStringLiteral("FNumber")), Num(n, "ExifIFD:FNumber"));
        EXPECT_EQ(x.TagText(QStringLiteral("FNumber")), QStringLiteral("F") + Str(p, "ExifIFD:FNumber"));
        EXPECT_DOUBLE_EQ(x.TagNumber(QStringLiteral("FocalLength")), Num(n, "ExifIFD:FocalLength"));
        EXPECT_EQ(x.TagInteger(QStringLiteral("ISOSpeedRatings")), Num(n, "ExifIFD:ISO"));
        EXPECT_EQ(x.FlashValue, Num(n, "ExifIFD:Flash"));
        EXPECT_EQ(x.TagText(QStringLiteral("Flash")), QStringLiteral("On, auto mode"));
        EXPECT_EQ(x.TagText(QStringLiteral("UserComment")), Str(p, "ExifIFD:UserComment"));
        EXPECT_DOUBLE_EQ(x.TagNumber(QStringLiteral("XResolution")), Num(n, "IFD0:XResolution"));
        EXPECT_EQ(x.VersionText, Str(n, "ExifIFD:ExifVersion"));
        EXPECT_EQ(x.Width, Num(n, "ExifIFD:ExifImageWidth"));
        EXPECT_EQ(x.Height, Num(n, "ExifIFD:ExifImageHeight"));
        EXPECT_EQ(x.TagText(QStringLiteral("GPSLatitudeRef")), Str(n, "GPS:GPSLatitudeRef"));
        // Our text rounds to whole seconds, so a difference of up to one second of arc is allowed.
        EXPECT_NEAR(Degrees(x.TagText(QStringLiteral("GPSLatitude"))), Num(n, "GPS:GPSLatitude"), 1.0 / 3600);
        EXPECT_NEAR(Degrees(x.TagText(QStringLiteral("GPSLongitude"))), Num(n, "GPS:GPSLongitude"), 1.0 / 3600);
        EXPECT_EQ(x.TagText(QStringLiteral("GPSTimeStamp")), Str(p, "GPS:GPSTimeStamp"));
        EXPECT_DOUBLE_EQ(x.TagNumber(QStringLiteral("GPSAltitude")), Num(n, "GPS:GPSAltitude"));
        EXPECT_EQ(data.CommentText(), Str(p, "File:Comment"));

        // The thumbnail fields and bytes are checked after this call reads the thumbnail
        // directory.
        data.Exif->ReadThumbnailDirectory();
        EXPECT_EQ(x.ThumbnailCompression, Num(n, "IFD1:Compression"));
        QByteArray thumb;
        // exiftool -b writes the raw embedded thumbnail to standard output, so the bytes can be
        // compared exactly.
        ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-ThumbnailImage"), photo},
                        &thumb));
        EXPECT_EQ(data.ThumbnailBytes(), thumb);
        std::unique_ptr<TJPEGImage> jpeg = data.ExifThumbnail();
        ASSERT_TRUE(jpeg);
        // The decoded thumbnail must be the 16 x 12 image, not the 64 x 48 photo.
        EXPECT_EQ(jpeg->GetBitmap().Width(), 16);
    }
}

// The keys whose values differ, for the failure message.
std::string Differences(const QJsonObject& a, const QJsonObject& b)
{
    std::string out;
    // Keys of both objects are used, so a key present in only one shows as a difference against an
    // undefined value.
    QStringList keys = a.keys() + b.keys();
    keys.removeDuplicates();
    for (const QString& k : keys)
        if (a.value(k) != b.value(k))
            out += k.toStdString() + ": " + QJsonDocument(QJsonObject{{QStringLiteral("a"), a.value(k)}, {QStringLiteral("b"), b.value(k)}}).toJson(QJsonDocument::Compact).toStdString() + "\n";
    return out;
}

// exiftool's tags that a save must keep: the metadata groups, not the facts
// of the file or of the new compressed data.
QJsonObject MetadataTags(const QJsonObject& all)
{
    QJsonObject out;
    for (auto it = all.begin(); it != all.end(); ++it) {
        // The group is the part of a -G1 key before its first colon.
        const QString group = it.key().section(QLatin1Char(':'), 0, 0);
        // These groups describe the file, the tool or the compressed image rather than stored
        // metadata. SourceFile has no colon and is matched whole.
        static const QStringList skip = {QStringLiteral("SourceFile"), QStringLiteral("ExifTool"),
                                         QStringLiteral("System"), QStringLiteral("File"),
                                         QStringLiteral("Composite"), QStringLiteral("JFIF")};
        if (!skip.contains(group))
            out.insert(it.key(), it.value());
    }
    return out;
}

TEST_F(ExifToolTest, SaveThroughTheProgramKeepsEveryTagButTheSize)
{
    const QString photo = MakePhoto(QStringLiteral("source.jpg"), true);
    TFormatManager fm;
    TBitmap bmp;
    // In these checks LoadGraphic and SaveGraphic return 0 on success.
    ASSERT_EQ(fm.LoadGraphic(photo, &bmp), 0);
    ASSERT_EQ(bmp.Width(), 64);
    TBitmap half;
    half.SetPixelFormat(pf24bit);
    // A new blank 32 x 24 bitmap is saved instead of the loaded one. The source's metadata is
    // expected in the saved file, with only the EXIF image size changed to match.
    ASSERT_TRUE(half.SetSize(32, 24));
    const QString saved = dir + QStringLiteral("/saved.jpg");
    ASSERT_EQ(fm.SaveGraphic(saved, &half), 0);

    QJsonObject before = MetadataTags(ExifTool(photo, true));
    QJsonObject after = MetadataTags(ExifTool(saved, true));
    ASSERT_TRUE(before.contains(QStringLiteral("XMP-dc:Title")));
    ASSERT_TRUE(before.contains(QStringLiteral("IPTC:City")));
    // The expected tags are the source's tags with the new size.
    before[QStringLiteral("ExifIFD:ExifImageWidth")] = 32;
    before[QStringLiteral("ExifIFD:ExifImageHeight")] = 24;
    // A position in the file, which moves with the segments before it; the
    // thumbnail itself is compared below.
    before.remove(QStringLiteral("IFD1:ThumbnailOffset"));
    QJsonObject afterTags = after;
    afterTags.remove(QStringLiteral("IFD1:ThumbnailOffset"));
    EXPECT_TRUE(afterTags == before) << Differences(afterTags, before);
    QByteArray thumbBefore, thumbAfter;
    ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-ThumbnailImage"), photo}, &thumbBefore));
    ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-ThumbnailImage"), saved}, &thumbAfter));
    EXPECT_FALSE(thumbAfter.isEmpty());
    EXPECT_EQ(thumbAfter, thumbBefore);
    // Only saved.jpg may match *saved*, so the save leaves no other file behind.
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*saved*")}, QDir::Files), QStringList{QStringLiteral("saved.jpg")});

    // The program's own thumbnails come from the EXIF thumbnail.
    TBitmap thumb;
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    // The thumbnail is requested within 200 x 200. Its 16-pixel width shows the EXIF thumbnail was
    // used, while info still reports the full 64 x 48 image.
    ASSERT_EQ(fm.LoadThumbnail(photo, &thumb, 200, 200, info), 0);
    EXPECT_EQ(thumb.Width(), 16);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_NE(fm.LastFileInfo().ExifText.indexOf(QStringLiteral("Make (Model): Canon (EOS X)")), -1);
}

TEST_F(ExifToolTest, SavesCarryWhatTheSourceHad)
{
    // A TIFF file's tags are read, but never written as EXIF of a JPEG file.
    const QString tif = dir + QStringLiteral("/scan.tif");
    // An 8 x 8 TIFF with a Make tag added by exiftool.
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("8x8"),
                                                 QStringLiteral("xc:red"), tif}));
    ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                  QStringLiteral("-Make=Nikon"), tif}));
    TimgData data;
    ASSERT_TRUE(data.LoadMetadata(tif));
    EXPECT_EQ(data.Exif->MakeText, QStringLiteral("Nikon"));
    EXPECT_EQ(data.Exif->Width, 8);
    // Metadata loaded from the TIFF is applied to a fresh JPEG file, which must stay the same byte
    // for byte.
    std::unique_ptr<TExifMetadata> meta = TExifMetadata::Load(tif);
    ASSERT_TRUE(meta);
    const QString written = dir + QStringLiteral("/written.jpg");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("8x8"),
                                                 QStringLiteral("xc:red"), written}));
    const QByteArray before = ReadAll(written);
    RestoreJpegSegments(written, *meta);
    EXPECT_EQ(ReadAll(written), before);

    // A JPEG file with a comment and no EXIF keeps its comment.
    const QString commented = dir + QStringLiteral("/commented.jpg");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("8x8"),
                                                 QStringLiteral("xc:blue"), commented}));
    ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                  QStringLiteral("-Comment=only a comment"), commented}));
    TFormatManager fm;
    TBitmap bmp;
    ASSERT_EQ(fm.LoadGraphic(commented, &bmp), 0);
    const QString resaved = dir + QStringLiteral("/resaved.jpg");
    ASSERT_EQ(fm.SaveGraphic(resaved, &bmp), 0);
    // After a load and a save through the program, exiftool still finds the comment.
    EXPECT_EQ(Str(ExifTool(resaved, false), "File:Comment"), QStringLiteral("only a comment"));
}

TEST_F(ExifToolTest, MetadataEditLeavesTheCompressedDataAlone)
{
    const QString photo = MakePhoto(QStringLiteral("edit.jpg"), false);
    const QByteArray original = ReadAll(photo);
    const QJsonObject before = MetadataTags(ExifTool(photo, true));
    TimgData data;
    ASSERT_TRUE(data.LoadMetadata(photo));
    // Orientation changes from 6 to 1.
    ASSERT_EQ(data.Exif->SetTagValue(QStringLiteral("Orientation"), 1), 1);
    ASSERT_TRUE(data.WriteMetadataInPlace(photo)) << data.ErrorText.toStdString();
    const QByteArray edited = ReadAll(photo);
    // The original must have a start-of-scan marker; otherwise the comparison below would rest on
    // -1.
    ASSERT_GT(ScanStart(original), 0);
    // Everything from the start of scan to the end of the file must be unchanged, even if the
    // segments before it have moved.
    EXPECT_EQ(edited.mid(ScanStart(edited)), original.mid(ScanStart(original)));
    QJsonObject expected = before;
    // Every other metadata tag must be exactly as before.
    expected[QStringLiteral("IFD0:Orientation")] = 1;
    const QJsonObject now = MetadataTags(ExifTool(photo, true));
    EXPECT_TRUE(now == expected) << Differences(now, expected);
}

} // namespace
