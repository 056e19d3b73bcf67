// The image information panel under the offscreen platform: its rows for a
// photo made by exiftool, and its write links, which change only the
// file's metadata segments (every byte from the start of scan stays).
#include "../exif/ExifFixtures.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"
#include "formats/iptc_data.h"
#include "formats/makernote_data.h"
#include "windows/ImageInfoUnit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The compressed data of a JPEG file: everything from its start of scan.
QByteArray FromScan(const QByteArray& f)
{
    qsizetype p = 2;
    while (p + 4 <= f.size() && uint8_t(f[p]) == 0xFF) {
        if (uint8_t(f[p + 1]) == 0xDA)
            return f.mid(p);
        p += 2 + ((uint8_t(f[p + 2]) << 8) | uint8_t(f[p + 3]));
    }
    return QByteArray();
}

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

QJsonObject ExifTool(const QString& file)
{
    QByteArray out;
    EXPECT_TRUE(testsupport::Run(QStringLiteral("exiftool"),
                                 {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-a"), file}, &out));
    return QJsonDocument::fromJson(out).array().at(0).toObject();
}

class ImageInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("exiftool")));
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
        InstallMakerNoteDecoder();
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("imageinfo"));
        photo = dir + QStringLiteral("/photo.jpg");
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("64x48"),
                                                                  QStringLiteral("gradient:red-blue"), photo}));
        QByteArray out;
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
    EXPECT_EQ(info.at(QStringLiteral("Spase resolution")), QStringLiteral("[64 * 48] pixels"));
    EXPECT_EQ(info.at(QStringLiteral("Color resolution")), QStringLiteral("24 bit - 16,777,216 colors"));
    EXPECT_EQ(info.at(QStringLiteral("Memory used")), QStringLiteral("0.01MB = 9.00KB = 9216 bytes"));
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
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(caption->edit), nullptr); // 2000 characters: a memo
    EXPECT_EQ(caption->edit->height(), 100);
    EXPECT_EQ(panel.FieldText(*panel.FieldOf(QStringLiteral("City"))), QStringLiteral("London"));
    EXPECT_TRUE(panel.iptcHintBtn->toolTip().contains(QStringLiteral("[City]\rLondon\r\r")));
    EXPECT_EQ(panel.IptcFields.size(), 48u);
    // Urgency holds one character, its box twelve.
    EXPECT_EQ(qobject_cast<QLineEdit*>(panel.FieldOf(QStringLiteral("Urgency"))->edit)->maxLength(), 12);

    EXPECT_EQ(panel.MetaMemo->toPlainText(), QStringLiteral("Geo line one\n \nGeo line three"));
}

// The EXIF page's filter and its maker rows, on a block built byte by byte:
// IFD0 with ImageWidth, Make, StripOffsets, Orientation, RowsPerStrip and
// the EXIF link; the EXIF directory with a Canon maker note.
TEST_F(ImageInfoTest, ExifPageFilterAndMakerRows)
{
    using exiftest::Tiff;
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
    ASSERT_TRUE(exiftest::ScanBytes(data, exiftest::Jpeg({exiftest::ExifApp1(t.d)})));
    TImageInfoForm panel(nullptr);
    panel.ShowMetadataPresence(&data);
    QStringList labels;
    for (int i = 0; i < panel.ExifListView->topLevelItemCount(); ++i)
        labels << panel.ExifListView->topLevelItem(i)->text(0);
    // A sub-directory's entries come before the entry that links to it.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Make"), QStringLiteral("Orientation"), QStringLiteral("Maker Note"),
                                   QStringLiteral("Exif Offset"),
                                   QString(), QStringLiteral("Maker Specific Data"), QStringLiteral("ImageNumber")}))
        << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Rows(panel.ExifListView).at(QStringLiteral("ImageNumber")), QStringLiteral("4242"));
    EXPECT_EQ(Rows(panel.GenListView).at(QStringLiteral("EXIF")), QStringLiteral("Present"));
}

TEST_F(ImageInfoTest, MemoryOfALargeImage)
{
    TImageInfoForm panel(nullptr);
    TBitmap bmp(1000, 800, pf24bit);
    // Page 2 of a multi-page file: the name without its page suffix.
    panel.ShowImageInfo(&bmp, dir + QStringLiteral("/scan.tif?0002"), QString());
    EXPECT_EQ(panel.CurrentFile, dir + QStringLiteral("/scan.tif"));
    const auto info = Rows(panel.GenListView);
    EXPECT_EQ(info.at(QStringLiteral("File name")), dir + QStringLiteral("/scan.tif"));
    EXPECT_EQ(info.at(QStringLiteral("Memory used")), QStringLiteral("2.29MB = 2343.75KB = 2400000 bytes"));
    EXPECT_EQ(info.at(QStringLiteral("Pixels in image")), QStringLiteral("800000 (0.8M pixels)"));
    EXPECT_EQ(info.at(QStringLiteral("Thumbnail")), QStringLiteral("none"));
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
    EXPECT_NE(after, before);
    ASSERT_FALSE(FromScan(before).isEmpty());
    EXPECT_EQ(FromScan(after), FromScan(before));
    const QJsonObject o = ExifTool(photo);
    EXPECT_EQ(o.value(QStringLiteral("IPTC:Caption-Abstract")).toString(), QStringLiteral("New caption"));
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
    const QString thumb = dir + QStringLiteral("/thumb.jpg");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("16x12"), QStringLiteral("xc:green"), thumb}));
    QByteArray out;
    ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                               QStringLiteral("-ThumbnailImage<=") + thumb, photo},
                                 &out))
        << out.toStdString();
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
    EXPECT_EQ(ReadAll(photo), before); // the file is left as it is
    EXPECT_EQ(Rows(panel.ExifListView).count(QStringLiteral("Thumbnail")), 0u);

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
    const QString png = dir + QStringLiteral("/picture.png");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"), png}));
    const QByteArray before = ReadAll(png);
    TImageInfoForm panel(nullptr);
    TBitmap bmp(8, 8, pf24bit);
    panel.ShowImageInfo(&bmp, png, QString());
    panel.SetFieldText(*panel.FieldOf(QStringLiteral("City")), QStringLiteral("Paris"));
    panel.writeIptcLabelClick();
    ASSERT_EQ(host.warnings.size(), 1);
    EXPECT_TRUE(host.warnings[0].contains(QStringLiteral("Error writing IPTC, probably not a JPEG file!")));
    panel.writeExifLabelClick();
    ASSERT_EQ(host.warnings.size(), 2);
    EXPECT_TRUE(host.warnings[1].contains(QStringLiteral("Error writing EXIF, probably not a JPEG file!")));
    EXPECT_EQ(panel.topLabel->text(), QStringLiteral("[Image Info] - Not written, the file is unchanged"));
    EXPECT_EQ(ReadAll(png), before);
    EXPECT_TRUE(host.log.filter(QStringLiteral("Written")).isEmpty());
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("picture.png")}));
}

} // namespace
