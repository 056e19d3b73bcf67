// The image information panel under the offscreen platform: its rows for a
// photo made by exiftool, and its write links, which change only the
// file's metadata segments (every byte from the start of scan stays).
#include "../formats/metadata/ExifFixtures.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"
#include "formats/metadata/iptc_data.h"
#include "formats/metadata/makernote_data.h"
#include "windows/ImageInfoUnit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whole file contents, or an empty array if it cannot be opened.
QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The compressed data of a JPEG file: everything from its start of scan.
QByteArray FromScan(const QByteArray& f)
{
    // Starts after the two-byte SOI marker and walks marker segments: each is FF, a marker byte
    // and a big-endian length that counts its own two bytes, so a segment with length 16 at p = 2
    // puts the next at 20; it stops at the first non-FF byte or the end, returning empty, or at
    // SOS (DA), returning from there to the end.
    qsizetype p = 2;
    while (p + 4 <= f.size() && uint8_t(f[p]) == 0xFF) {
        if (uint8_t(f[p + 1]) == 0xDA)
            return f.mid(p);
        p += 2 + ((uint8_t(f[p + 2]) << 8) | uint8_t(f[p + 3]));
    }
    return QByteArray();
}

// Label-to-value map of the list's top-level rows; rows with an empty label are skipped, and a
// repeated label keeps its last value.
std::map<QString, QString> Rows(QTreeWidget* view)
{
    std::map<QString, QString> m;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = view->topLevelItem(i);
        if (!it->text(0).isEmpty())
            m[it->text(0)] = it->text(1);
    }
    return m;
}

// exiftool's JSON for one file: -G1 prefixes each tag with its group, as in "IPTC:City", and -a
// keeps repeated tags; the array's first object is the file.
QJsonObject ExifTool(const QString& file)
{
    QByteArray out;
    EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"),
                                 {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-a"), file}, &out));
    return QJsonDocument::fromJson(out).array().at(0).toObject();
}

// Each test gets a fresh temp directory with a 64x48 JPEG that exiftool has given Canon EXIF, a
// date, a comment segment, an XMP title and two IPTC fields.
class ImageInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("exiftool")));
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
        InstallMakerNoteDecoder();
        // The fake host collects the warnings and log lines the tests inspect; TearDown unsets it
        // before the fixture, and so the fake, is destroyed.
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("imageinfo"));
        photo = dir + QStringLiteral("/photo.jpg");
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("64x48"),
                                                                  QStringLiteral("gradient:red-blue"), photo}));
        QByteArray out;
        // exiftool's output is printed only when tagging fails.
        ASSERT_TRUE(testsupport::Run(
            QStringLiteral("exiftool"),
            {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Canon"),
             QStringLiteral("-Model=EOS X"), QStringLiteral("-DateTimeOriginal=2021:03:04 05:06:07"),
             QStringLiteral("-Comment=a comment"), QStringLiteral("-XMP:Title=A title"),
             QStringLiteral("-IPTC:Caption-Abstract=Old caption"), QStringLiteral("-IPTC:City=London"), photo},
            &out))
            << out.toStdString();
    }
    void TearDown() override { SetHostServices(nullptr); }

    FakeHostServices host;
    QString dir, photo;
};

TEST_F(ImageInfoTest, ShowsTheRowsOfAPhoto)
{
    TImageInfoForm panel(nullptr);
    TBitmap bmp(64, 48, pf24bit);
    panel.ShowImageInfo(&bmp, photo, QStringLiteral("Geo line one\n\nGeo line three"));
    const auto info = Rows(panel.GenListView);
    EXPECT_EQ(info.at(QStringLiteral("File name")), photo);
    // Memory is width x height x 3 bytes: 64 x 48 x 3 = 9216 bytes, 9.00KB, about 0.0088MB shown
    // as 0.01MB.
    EXPECT_EQ(info.at(QStringLiteral("Spase resolution")), QStringLiteral("[64 * 48] pixels"));
    EXPECT_EQ(info.at(QStringLiteral("Color resolution")), QStringLiteral("24 bit - 16,777,216 colors"));
    EXPECT_EQ(info.at(QStringLiteral("Memory used")), QStringLiteral("0.01MB = 9.00KB = 9216 bytes"));
    // 3072 pixels is 0.003 million, which shows as 0.0M.
    EXPECT_EQ(info.at(QStringLiteral("Pixels in image")), QStringLiteral("3072 (0.0M pixels)"));
    EXPECT_EQ(info.at(QStringLiteral("EXIF")), QStringLiteral("Present"));
    EXPECT_EQ(info.at(QStringLiteral("IPTC")), QStringLiteral("Present"));
    EXPECT_EQ(info.at(QStringLiteral("Thumbnail")), QStringLiteral("none"));

    const auto exif = Rows(panel.ExifListView);
    EXPECT_EQ(exif.at(QStringLiteral("Make")), QStringLiteral("Canon"));
    EXPECT_EQ(exif.at(QStringLiteral("Comment Segment")), QStringLiteral("a comment"));

    const TImageInfoForm::IptcField* caption = panel.FieldOf(QStringLiteral("ImageCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(panel.FieldText(*caption), QStringLiteral("Old caption"));
    // The caption field gets a multi-line edit, 100 pixels high.
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(caption->edit), nullptr); // 2000 characters: a memo
    EXPECT_EQ(caption->edit->height(), 100);
    EXPECT_EQ(panel.FieldText(*panel.FieldOf(QStringLiteral("City"))), QStringLiteral("London"));
    // The hint button's tooltip lists each filled field as "[name]\rvalue\r\r".
    EXPECT_TRUE(panel.iptcHintBtn->toolTip().contains(QStringLiteral("[City]\rLondon\r\r")));
    EXPECT_EQ(panel.IptcFields.size(), 48u);
    // Urgency holds one character, its box twelve.
    EXPECT_EQ(qobject_cast<QLineEdit*>(panel.FieldOf(QStringLiteral("Urgency"))->edit)->maxLength(), 12);

    // The memo shows the passed text with its empty middle line turned into a single space.
    EXPECT_EQ(panel.MetaMemo->toPlainText(), QStringLiteral("Geo line one\n \nGeo line three"));
}

// The EXIF page's filter and its maker rows, on a block built byte by byte:
// IFD0 with ImageWidth, Make, StripOffsets, Orientation, RowsPerStrip and
// the EXIF link; the EXIF directory with a Canon maker note.
TEST_F(ImageInfoTest, ExifPageFilterAndMakerRows)
{
    using exiftest::Tiff;
    // The EXIF link's value 200 is where the second Dir call puts the EXIF directory, and the
    // maker note's value 250 is where the third puts the maker directory.
    Tiff t(false, 400);
    t.Dir(8, 6, 0);
    t.Entry(8, 0, 0x0100, 3, 1, 64);
    t.EntryBytes(8, 1, 0x010F, 2, 6, QByteArray("Canon\0", 6), 100);
    t.Entry(8, 2, 0x0111, 4, 1, 300);
    t.Entry(8, 3, 0x0112, 3, 1, 6);
    t.Entry(8, 4, 0x0116, 4, 1, 48);
    t.Entry(8, 5, 0x8769, 4, 1, 200);
    t.Dir(200, 1, 0);
    t.Entry(200, 0, 0x927C, 7, 18, 250);
    t.Dir(250, 1, 0);
    t.Entry(250, 0, 0x0008, 4, 1, 4242); // ImageNumber
    TimgData data;
    // The block goes into the APP1 segment of a minimal JPEG, which is scanned into data.
    ASSERT_TRUE(exiftest::ScanBytes(data, exiftest::Jpeg({exiftest::ExifApp1(t.d)})));
    TImageInfoForm panel(nullptr);
    // Fills the EXIF page from the scanned data alone, with no image or file.
    panel.ShowMetadataPresence(&data);
    QStringList labels;
    for (int i = 0; i < panel.ExifListView->topLevelItemCount(); ++i)
        labels << panel.ExifListView->topLevelItem(i)->text(0);
    // A sub-directory's entries come before the entry that links to it.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Make"), QStringLiteral("Orientation"), QStringLiteral("Maker Note"),
                                   QStringLiteral("Exif Offset"),
                                   QString(), QStringLiteral("Maker Specific Data"), QStringLiteral("ImageNumber")}))
        << labels.join(QLatin1Char('|')).toStdString();
    // 4242 is the value stored in the maker directory's single entry.
    EXPECT_EQ(Rows(panel.ExifListView).at(QStringLiteral("ImageNumber")), QStringLiteral("4242"));
    EXPECT_EQ(Rows(panel.GenListView).at(QStringLiteral("EXIF")), QStringLiteral("Present"));
}

TEST_F(ImageInfoTest, MemoryOfALargeImage)
{
    TImageInfoForm panel(nullptr);
    // 1000 x 800 x 3 = 2,400,000 bytes, 2343.75KB, about 2.29MB.
    TBitmap bmp(1000, 800, pf24bit);
    // Page 2 of a multi-page file: the name without its page suffix.
    panel.ShowImageInfo(&bmp, dir + QStringLiteral("/scan.tif?0002"), QString());
    EXPECT_EQ(panel.CurrentFile, dir + QStringLiteral("/scan.tif"));
    const auto info = Rows(panel.GenListView);
    EXPECT_EQ(info.at(QStringLiteral("File name")), dir + QStringLiteral("/scan.tif"));
    EXPECT_EQ(info.at(QStringLiteral("Memory used")), QStringLiteral("2.29MB = 2343.75KB = 2400000 bytes"));
    EXPECT_EQ(info.at(QStringLiteral("Pixels in image")), QStringLiteral("800000 (0.8M pixels)"));
    EXPECT_EQ(info.at(QStringLiteral("Thumbnail")), QStringLiteral("none"));
    // The file does not exist, so there is no EXIF row and the EXIF page stays empty.
    EXPECT_EQ(info.count(QStringLiteral("EXIF")), 0u);
    EXPECT_EQ(panel.ExifListView->topLevelItemCount(), 0);
}

TEST_F(ImageInfoTest, WriteLinkChangesOnlyTheMetadataSegments)
{
    const QByteArray before = ReadAll(photo);
    TImageInfoForm panel(nullptr);
    TBitmap bmp(64, 48, pf24bit);
    panel.ShowImageInfo(&bmp, photo, QString());
    panel.SetFieldText(*panel.FieldOf(QStringLiteral("ImageCaption")), QStringLiteral("New caption"));
    panel.SetFieldText(*panel.FieldOf(QStringLiteral("Keywords")), QStringLiteral("sun,sea"));
    panel.writeIptcLabelClick();
    EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(panel.topLabel->text(), QStringLiteral("[Image Info] - Done writing IPTC/EXIF!"));
    ASSERT_FALSE(host.log.isEmpty());
    EXPECT_TRUE(host.log.last().contains(QStringLiteral("Written IPTC/EXIF to ") + photo));

    const QByteArray after = ReadAll(photo);
    // The write changed the file, yet everything from the start of scan is equal; the nonempty
    // check keeps the equality from passing on two empty results.
    EXPECT_NE(after, before);
    ASSERT_FALSE(FromScan(before).isEmpty());
    EXPECT_EQ(FromScan(after), FromScan(before));
    const QJsonObject o = ExifTool(photo);
    EXPECT_EQ(o.value(QStringLiteral("IPTC:Caption-Abstract")).toString(), QStringLiteral("New caption"));
    // City was not edited and keeps its value beside the changed caption.
    EXPECT_EQ(o.value(QStringLiteral("IPTC:City")).toString(), QStringLiteral("London"));
    const QJsonArray keywords = o.value(QStringLiteral("IPTC:Keywords")).toArray();
    ASSERT_EQ(keywords.size(), 2);
    EXPECT_EQ(keywords.at(0).toString(), QStringLiteral("sun"));
    EXPECT_EQ(keywords.at(1).toString(), QStringLiteral("sea"));
    // Segments the panel does not edit stay.
    EXPECT_EQ(o.value(QStringLiteral("XMP-dc:Title")).toString(), QStringLiteral("A title"));
    EXPECT_EQ(o.value(QStringLiteral("IFD0:Make")).toString(), QStringLiteral("Canon"));

    // Clearing empties the lists and boxes and drops the codec host's kept
    // metadata, but the panel's own container
    // keeps its data: the EXIF link still writes the file's EXIF and IPTC.
    FormatManager().LoadExifOfLastRead(photo);
    ASSERT_NE(FormatManager().LastExif(), nullptr);
    panel.clearMetaDataLabelClick();
    EXPECT_EQ(FormatManager().LastExif(), nullptr);
    EXPECT_EQ(panel.ExifListView->topLevelItemCount(), 0);
    EXPECT_TRUE(panel.FieldText(*panel.FieldOf(QStringLiteral("City"))).isEmpty());
    EXPECT_EQ(host.log.last(), QStringLiteral("Removed all meta-data from memory"));
    // The EXIF write after the clear still writes the caption from the panel's data, and the
    // checks below find the program name and version in the IPTC as well.
    panel.writeExifLabelClick();
    EXPECT_TRUE(host.warnings.isEmpty());
    EXPECT_EQ(panel.topLabel->text(), QStringLiteral("[Image Info] - Done writing EXIF!"));
    EXPECT_EQ(FromScan(ReadAll(photo)), FromScan(before));
    const QJsonObject o2 = ExifTool(photo);
    EXPECT_EQ(o2.value(QStringLiteral("IPTC:Caption-Abstract")).toString(), QStringLiteral("New caption"));
    EXPECT_EQ(o2.value(QStringLiteral("IPTC:OriginatingProgram")).toString(), QStringLiteral("TAVIX Oculen n5"));
    EXPECT_EQ(o2.value(QStringLiteral("IPTC:ProgramVersion")).toString(), QStringLiteral("5.1.0.102"));
    EXPECT_EQ(o2.value(QStringLiteral("IFD0:Model")).toString(), QStringLiteral("EOS X"));
}

TEST_F(ImageInfoTest, RemovedThumbnailIsGoneAfterTheWrite)
{
    // A small green JPEG to embed as the EXIF thumbnail.
    const QString thumb = dir + QStringLiteral("/thumb.jpg");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("16x12"), QStringLiteral("xc:green"), thumb}));
    QByteArray out;
    ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                               QStringLiteral("-ThumbnailImage<=") + thumb, photo},
                                 &out))
        << out.toStdString();
    // The thumbnail must be there before the panel removes it.
    ASSERT_TRUE(ExifTool(photo).contains(QStringLiteral("IFD1:ThumbnailImage")));
    const QByteArray before = ReadAll(photo);
    TImageInfoForm panel(nullptr);
    TBitmap bmp(64, 48, pf24bit);
    panel.ShowImageInfo(&bmp, photo, QString());
    EXPECT_EQ(Rows(panel.GenListView).at(QStringLiteral("Thumbnail")), QStringLiteral("Present"));
    EXPECT_EQ(Rows(panel.ExifListView).at(QStringLiteral("Thumbnail")), QStringLiteral("Present"));

    panel.removeThumbExifLabelClick();
    EXPECT_EQ(panel.topLabel->text(), QStringLiteral("[Image Info] - Done removing thumbnail!"));
    EXPECT_EQ(host.log.last(), QStringLiteral("Removed thumbnail from EXIF"));
    // Removing the thumbnail only changes the panel's data; the file changes at the EXIF write.
    EXPECT_EQ(ReadAll(photo), before); // the file is left as it is
    EXPECT_EQ(Rows(panel.ExifListView).count(QStringLiteral("Thumbnail")), 0u);

    // The write drops the thumbnail but keeps the Make and the caption, which was never edited.
    panel.writeExifLabelClick();
    EXPECT_TRUE(host.warnings.isEmpty());
    const QJsonObject o = ExifTool(photo);
    EXPECT_FALSE(o.contains(QStringLiteral("IFD1:ThumbnailImage")));
    EXPECT_EQ(o.value(QStringLiteral("IFD0:Make")).toString(), QStringLiteral("Canon"));
    EXPECT_EQ(o.value(QStringLiteral("IPTC:Caption-Abstract")).toString(), QStringLiteral("Old caption"));
    EXPECT_EQ(FromScan(ReadAll(photo)), FromScan(before));
}

TEST_F(ImageInfoTest, FailedWriteLeavesTheFileAndSaysSo)
{
    // A PNG: both write links must refuse it.
    const QString png = dir + QStringLiteral("/picture.png");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"), png}));
    const QByteArray before = ReadAll(png);
    TImageInfoForm panel(nullptr);
    TBitmap bmp(8, 8, pf24bit);
    panel.ShowImageInfo(&bmp, png, QString());
    panel.SetFieldText(*panel.FieldOf(QStringLiteral("City")), QStringLiteral("Paris"));
    panel.writeIptcLabelClick();
    // Exactly one warning per failed write.
    ASSERT_EQ(host.warnings.size(), 1);
    EXPECT_TRUE(host.warnings[0].contains(QStringLiteral("Error writing IPTC, probably not a JPEG file!")));
    panel.writeExifLabelClick();
    ASSERT_EQ(host.warnings.size(), 2);
    EXPECT_TRUE(host.warnings[1].contains(QStringLiteral("Error writing EXIF, probably not a JPEG file!")));
    EXPECT_EQ(panel.topLabel->text(), QStringLiteral("[Image Info] - Not written, the file is unchanged"));
    EXPECT_EQ(ReadAll(png), before);
    // No "Written" line is logged for either failed write.
    EXPECT_TRUE(host.log.filter(QStringLiteral("Written")).isEmpty());
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("picture.png")}));
}

// The header segments of a JPEG file up to its start of scan, each with its
// marker, length field and payload.
struct HeaderSegment {
    // marker is the byte after FF; bytes holds the whole segment, FF, marker, length field and
    // payload.
    uint8_t marker;
    QByteArray bytes;
};

// Same walk as FromScan, but each header segment is kept, stopping before SOS.
std::vector<HeaderSegment> HeaderSegments(const QByteArray& f)
{
    std::vector<HeaderSegment> out;
    qsizetype p = 2;
    while (p + 4 <= f.size() && uint8_t(f[p]) == 0xFF && uint8_t(f[p + 1]) != 0xDA) {
        const int len = (uint8_t(f[p + 2]) << 8) | uint8_t(f[p + 3]);
        out.push_back({uint8_t(f[p + 1]), f.mid(p, 2 + len)});
        p += 2 + len;
    }
    return out;
}

// Label in the form exiftool -v1 prints: "APPn", "COM", "DQT", "DHT", "SOF0" or the marker in
// lowercase hex, then the payload size, which is the whole segment less its four marker and length
// bytes; an 18-byte APP0 gives "APP0 (14 bytes)".
QString KindOf(const HeaderSegment& s)
{
    const uint8_t m = s.marker;
    QString kind;
    if (m >= 0xE0 && m <= 0xEF)
        kind = QStringLiteral("APP%1").arg(m - 0xE0);
    else if (m == 0xFE)
        kind = QStringLiteral("COM");
    else if (m == 0xDB)
        kind = QStringLiteral("DQT");
    else if (m == 0xC4)
        kind = QStringLiteral("DHT");
    else if (m == 0xC0)
        kind = QStringLiteral("SOF0");
    else
        kind = QString::number(m, 16);
    return kind + QStringLiteral(" (%1 bytes)").arg(s.bytes.size() - 4);
}

// The same list as exiftool reads it.
QStringList ExifToolSegments(const QString& file)
{
    QByteArray out;
    // mid(5) drops the leading "JPEG " of each segment line, and the colons are removed, so that
    // each line matches KindOf; reading stops at SOS, as HeaderSegments does.
    EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-v1"), file}, &out));
    QStringList kinds;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("JPEG SOS"))
            break;
        if (line.startsWith("JPEG "))
            kinds << QString::fromLatin1(line.mid(5)).remove(QLatin1Char(':'));
    }
    return kinds;
}

// How often exiftool lists each "[group] tag" of a file.
std::map<QString, int> ExifToolTagCounts(const QString& file)
{
    QByteArray out;
    EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"),
                                 {QStringLiteral("-G1"), QStringLiteral("-a"), QStringLiteral("-s"), file}, &out));
    std::map<QString, int> counts;
    for (const QByteArray& line : out.split('\n')) {
        // Each "-s" line is "[group] tag : value"; simplified() removes the padding that aligns
        // the colons, so the key is "[group] tag".
        const qsizetype colon = line.indexOf(" : ");
        if (colon > 0)
            ++counts[QString::fromLatin1(line.left(colon)).simplified()];
    }
    return counts;
}

// Writing IPTC (and then EXIF) from the panel into files whose header
// segments stand in the layouts that common writers and cameras make:
// the APP13 segment is replaced where it stands, or added behind the
// leading application and comment segments; every other segment stays
// exactly once, in its place, byte for byte, and so does everything from
// the start of scan on.
TEST_F(ImageInfoTest, WritesKeepEverySegmentTheyDoNotEdit)
{
    using exiftest::Segment;
    // exiftool's own segments: EXIF, XMP, a comment and IPTC.
    const QString base = dir + QStringLiteral("/base.jpg");
    // A plain JPEG from convert whose first segment, asserted below, is the JFIF APP0.
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("32x24"),
                                                              QStringLiteral("gradient:red-blue"), base}));
    const QByteArray plain = ReadAll(base);
    const std::vector<HeaderSegment> baseSegments = HeaderSegments(plain);
    ASSERT_FALSE(baseSegments.empty());
    ASSERT_EQ(baseSegments[0].marker, 0xE0);
    QByteArray exif, xmp, comment, iptc;
    // Takes the tagged photo's segments: an APP1 starting with the "Exif\0" signature is the EXIF,
    // any other APP1 the XMP, FE the comment and ED the IPTC.
    for (const HeaderSegment& s : HeaderSegments(ReadAll(photo))) {
        if (s.marker == 0xE1 && s.bytes.mid(4, 5) == QByteArray("Exif\0", 5))
            exif = s.bytes;
        else if (s.marker == 0xE1)
            xmp = s.bytes;
        else if (s.marker == 0xFE)
            comment = s.bytes;
        else if (s.marker == 0xED)
            iptc = s.bytes;
    }
    ASSERT_FALSE(exif.isEmpty() || xmp.isEmpty() || comment.isEmpty() || iptc.isEmpty());
    const QByteArray jfif = baseSegments[0].bytes;
    // Extra segments built here: a second comment, an APP15, an ICC APP2 and an Adobe APP14.
    const QByteArray second = Segment(0xFE, "a second comment");
    const QByteArray app15 = Segment(0xEF, "vendor data");
    const QByteArray icc = Segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01profile-bytes", 27));
    const QByteArray adobe = Segment(0xEE, QByteArray("Adobe\0\x64\x00\x00\x00\x00\x01", 12));
    // The picture: the base file's own segments after its JFIF header.
    QByteArray picture;
    // Index 0 is skipped so each layout decides whether the JFIF header is present; the rest of
    // the base file's segments and its scan data follow every layout.
    for (size_t i = 1; i < baseSegments.size(); ++i)
        picture += baseSegments[i].bytes;
    picture += FromScan(plain);

    struct Layout {
        const char* what;
        std::vector<QByteArray> segments;
    };
    const std::vector<Layout> layouts = {
        {"JFIF, comment, EXIF", {jfif, comment, exif}},
        {"APP15, EXIF", {app15, exif}},
        {"comment, EXIF", {comment, exif}},
        {"JFIF, two comments", {jfif, comment, second}},
        {"EXIF, ICC, XMP, Adobe, IPTC, comment", {exif, icc, xmp, adobe, iptc, comment}},
        {"JFIF, EXIF, comment, IPTC, comment", {jfif, exif, comment, iptc, second}},
        {"JFIF alone", {jfif}},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const QString file = dir + QStringLiteral("/layout%1.jpg").arg(++n);
        // Each file is SOI, the layout's segments, then the picture.
        QByteArray content("\xFF\xD8", 2);
        for (const QByteArray& s : layout.segments)
            content += s;
        content += picture;
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const std::vector<HeaderSegment> before = HeaderSegments(content);
        QStringList kinds;
        for (const HeaderSegment& s : before)
            kinds << KindOf(s);
        // Checks exiftool reads the built file as the same segment list, so the layout is a
        // readable JPEG.
        ASSERT_EQ(ExifToolSegments(file), kinds); // the layout as exiftool reads it

        // What the write should give: the first APP13 replaced, or one added
        // before the first segment that is neither application data nor a
        // comment.
        int iptcAt = -1;
        // Index of the first APP13, if there is one, which the write should replace in place.
        for (int i = 0; i < int(before.size()) && iptcAt < 0; ++i)
            if (before[size_t(i)].marker == 0xED)
                iptcAt = i;
        std::vector<HeaderSegment> expected = before;
        // With no APP13, the new one goes after the leading run of APPn and COM segments: "JFIF,
        // two comments" puts it at index 3, ahead of the picture's first segment, which is
        // neither.
        if (iptcAt < 0) {
            iptcAt = 0;
            while (iptcAt < int(before.size()) &&
                   (before[size_t(iptcAt)].marker == 0xFE ||
                    (before[size_t(iptcAt)].marker >= 0xE0 && before[size_t(iptcAt)].marker <= 0xEF)))
                ++iptcAt;
            // Placeholder: at iptcAt only the marker is compared, as the segment's content is new.
            expected.insert(expected.begin() + iptcAt, HeaderSegment{0xED, QByteArray()});
        }
        const auto check = [&](const char* link) {
            SCOPED_TRACE(link);
            const QByteArray after = ReadAll(file);
            EXPECT_EQ(FromScan(after), FromScan(content));
            const std::vector<HeaderSegment> now = HeaderSegments(after);
            ASSERT_EQ(now.size(), expected.size());
            for (size_t i = 0; i < now.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(now[i].marker, expected[i].marker);
                // Every segment but the IPTC one must be identical byte for byte.
                if (int(i) != iptcAt)
                    EXPECT_EQ(now[i].bytes, expected[i].bytes);
            }
            QStringList nowKinds;
            for (const HeaderSegment& s : now)
                nowKinds << KindOf(s);
            EXPECT_EQ(ExifToolSegments(file), nowKinds);
            const auto counts = ExifToolTagCounts(file);
            // City appears once, so no second APP13 was added, and each IFD0 and ExifIFD tag
            // appears once, so the EXIF was not doubled.
            EXPECT_EQ(counts.count(QStringLiteral("[IPTC] City")) ? counts.at(QStringLiteral("[IPTC] City")) : 0, 1);
            for (const auto& [tag, count] : counts)
                if (tag.startsWith(QLatin1String("[IFD0]")) || tag.startsWith(QLatin1String("[ExifIFD]")))
                    EXPECT_EQ(count, 1) << tag.toStdString();
        };

        TImageInfoForm panel(nullptr);
        TBitmap bmp(32, 24, pf24bit);
        panel.ShowImageInfo(&bmp, file, QString());
        panel.SetFieldText(*panel.FieldOf(QStringLiteral("City")), QStringLiteral("Paris"));
        // Warnings from earlier layouts are cleared so that each layout is judged alone.
        host.warnings.clear();
        panel.writeIptcLabelClick();
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(QLatin1Char('\n')).toStdString();
        check("IPTC link");
        EXPECT_EQ(ExifTool(file).value(QStringLiteral("IPTC:City")).toString(), QStringLiteral("Paris"));
        // The EXIF write after the IPTC one must leave the same layout, so expected still holds.
        panel.writeExifLabelClick();
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(QLatin1Char('\n')).toStdString();
        check("EXIF link");
    }
}

// The written file keeps the owner, group and mode of the one it replaces.
TEST_F(ImageInfoTest, WritesKeepTheFilesOwnerGroupAndMode)
{
    // Root can give the file any owner, so it uses 65534 for owner and group; other users can only
    // change the group to another of their own groups, and the test is skipped without one.
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (owner == 0) {
        owner = 65534;
        group = 65534;
    } else {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != ::getegid())
                group = groups[i];
        if (group == ::getegid())
            GTEST_SKIP() << "needs root or a second group";
    }
    // The owner, group and mode set here must all come back unchanged after the write.
    ASSERT_EQ(::chown(QFile::encodeName(photo).constData(), owner, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(photo).constData(), 0664), 0);
    TImageInfoForm panel(nullptr);
    TBitmap bmp(64, 48, pf24bit);
    panel.ShowImageInfo(&bmp, photo, QString());
    panel.SetFieldText(*panel.FieldOf(QStringLiteral("City")), QStringLiteral("Paris"));
    panel.writeIptcLabelClick();
    EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ExifTool(photo).value(QStringLiteral("IPTC:City")).toString(), QStringLiteral("Paris"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(photo).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    // 07777 keeps the permission bits together with setuid, setgid and sticky, so an added bit
    // would also fail.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// The wheel over the IPTC fields scrolls them; past their end it stops
// there and never reaches the window, which would page the play list.
TEST_F(ImageInfoTest, WheelPastTheIptcFieldsEndStaysOnThePage)
{
    TImageInfoForm panel(nullptr);
    int pages = 0;
    // Both paging handlers bump the same counter, so any wheel event that reaches the window shows
    // as pages > 0.
    panel.SetWheelHandlers([&] { ++pages; }, [&] { ++pages; });
    TBitmap bmp(64, 48, pf24bit);
    panel.ShowImageInfo(&bmp, photo, QString());
    panel.PageControl->setCurrentIndex(2);
    // A small window makes the IPTC fields overflow, which the maximum check confirms.
    panel.resize(300, 300);
    panel.show();
    QApplication::processEvents();
    QScrollBar* bar = panel.iptcScrollBox->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWidget* field = panel.FieldOf(QStringLiteral("City"))->label;
    // Turns the wheel over the centre of the City label; a negative delta scrolls down, a positive
    // one up.
    const auto turn = [&](int delta) {
        const QPointF at(field->width() / 2.0, field->height() / 2.0);
        QWheelEvent wheel(at, field->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the window system, which hands a wheel turn on to the
        // parents while they ignore it (sendEvent would not).
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(field, &wheel);
    };
    bar->setValue(0);
    turn(-120);
    EXPECT_GT(bar->value(), 0); // the page scrolls
    // At the bottom, two more turns down have nowhere to scroll; then at the top a turn up also
    // has none, and none of the three may page the window or move the bar.
    bar->setValue(bar->maximum());
    turn(-120);
    turn(-120);
    bar->setValue(0);
    turn(120);
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
