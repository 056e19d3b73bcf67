// The marker scan of JPEG files, the TIFF read, and the JPEG files written
// with the kept segments.
#include "ExifFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace exiftest;

namespace {

// Builds a small TIFF block whose single directory at offset 8 holds two entries: the text under
// tag 0x010F, which the tests read back as MakeText "Canon", and the short 3 under tag 0x0112,
// which they read as Orientation "Rotated 180°". Passing true gives the byte order that ScanBytes
// reports as BigEndian.
QByteArray SmallExif(bool big = false)
{
    Tiff t(big, 64);
    t.Dir(8, 2, 0);
    t.EntryBytes(8, 0, 0x010F, 2, 6, QByteArray("Canon\0", 6), 40);
    t.Entry(8, 1, 0x0112, 3, 1, 3);
    return t.d;
}

// These fixed segments are only compared byte for byte between input and expected output, so any
// change to one must stay consistent across the tests that use it.
const QByteArray kJfif = Segment(0xE0, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
const QByteArray kDqt = Segment(0xDB, QByteArray(65, '\x01'));
const QByteArray kSof = Segment(0xC0, QByteArray("\x08\x00\x10\x00\x20\x01\x01\x11\x00", 9));
const QByteArray kDht = Segment(0xC4, QByteArray(20, '\x00'));
const QByteArray kXmp = Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
const QByteArray kIcc = Segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01profile-bytes", 27));

// Returns the file from its first FF DA marker on, so two files can be compared by their image
// data while their header segments differ.
QByteArray AfterScanStart(const QByteArray& file)
{
    return file.mid(file.indexOf(QByteArray("\xFF\xDA", 2)));
}

// ScanBytes returns true when EXIF or a comment lies among the first five segments; the same EXIF
// in sixth place, or no metadata at all, gives false.
TEST(JpegScan, FirstFiveSegmentsDecide)
{
    struct Case {
        const char* what;
        QByteArray file;
        bool found;
    };
    const std::vector<Case> cases = {
        {"EXIF after five plain segments", Jpeg({kJfif, kDqt, kDqt, kSof, kDht, ExifApp1(SmallExif())}), false},
        {"EXIF as the fifth segment", Jpeg({kJfif, kDqt, kDqt, kSof, ExifApp1(SmallExif())}), true},
        {"comment as the fifth segment", Jpeg({kJfif, kDqt, kDqt, kSof, Segment(0xFE, "hi")}), true},
        {"no metadata at all", Jpeg({kJfif, kDqt, kSof}), false},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's text, since all cases share one loop.
        SCOPED_TRACE(c.what);
        TimgData data;
        EXPECT_EQ(ScanBytes(data, c.file), c.found);
    }
}

TEST(JpegScan, WhichSegmentsAreKept)
{
    // Differs from SmallExif in its text, so "Canon" below proves that the first EXIF segment was
    // parsed and the second was not.
    Tiff other(false, 64);
    other.Dir(8, 1, 0);
    other.EntryBytes(8, 0, 0x010F, 2, 6, QByteArray("Nikon\0", 6), 40);

    TimgData two;
    ASSERT_TRUE(ScanBytes(two, Jpeg({ExifApp1(SmallExif()), ExifApp1(other.d)})));
    EXPECT_EQ(two.Exif->MakeText, QStringLiteral("Canon"));
    EXPECT_EQ(two.UsedSections, 1); // the second's slot was given back

    // An XMP segment first does not hide the EXIF segment behind it.
    TimgData xmpFirst;
    ASSERT_TRUE(ScanBytes(xmpFirst, Jpeg({kXmp, ExifApp1(SmallExif(true))})));
    ASSERT_TRUE(xmpFirst.Exif);
    EXPECT_EQ(xmpFirst.Exif->MakeText, QStringLiteral("Canon"));
    EXPECT_TRUE(xmpFirst.BigEndian);
    EXPECT_EQ(xmpFirst.CarriedSections.size(), 1u);

    // Only the first 20 segments are looked at; the last comment wins.
    QByteArray many("\xFF\xD8", 2);
    many += Segment(0xFE, "first");
    for (int i = 0; i < 20; ++i)
        many += kDqt;
    many += Segment(0xFE, "late");
    TimgData twenty;
    ASSERT_TRUE(ScanBytes(twenty, many + Segment(0xDA, "x")));
    EXPECT_EQ(twenty.CommentText(), QStringLiteral("first"));
    TimgData last;
    ASSERT_TRUE(ScanBytes(last, Jpeg({Segment(0xFE, "one"), Segment(0xFE, "two")})));
    EXPECT_EQ(last.CommentText(), QStringLiteral("two"));
}

TEST(JpegScan, TruncatedFileKeepsItsExif)
{
    const QByteArray whole = Jpeg({kJfif, ExifApp1(SmallExif()), kDqt});
    // One cut falls three bytes into the DQT segment, the other just before it; in both, the EXIF
    // segment is whole and its Orientation is still read.
    for (qsizetype cut : {whole.indexOf(kDqt) + 3, whole.indexOf(kDqt)}) {
        SCOPED_TRACE(cut);
        TimgData data;
        EXPECT_TRUE(ScanBytes(data, whole.left(cut)));
        EXPECT_EQ(data.Exif->TagText(QStringLiteral("Orientation")), QStringLiteral("Rotated 180°"));
    }
    TimgData cutExif;
    // Ten bytes before the DQT segment is ten bytes short of the EXIF segment's end.
    const QByteArray inside = whole.left(whole.indexOf(kDqt) - 10);
    EXPECT_TRUE(ScanBytes(cutExif, inside)); // the segment is there, though short
    // ... but it is never written: its length field claims bytes it lacks.
    const QByteArray out = cutExif.WithMetadata(Jpeg({kSof}), false);
    // The JFIF segment comes from the scanned file and the SOF from the encoded one, with the tail
    // that Jpeg puts after its segments.
    EXPECT_EQ(out, QByteArray("\xFF\xD8", 2) + kJfif + kSof + AfterScanStart(Jpeg({})));
}

TEST(JpegScan, FilesByName)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("exifscan"));
    // Writes the bytes under the given name in the temporary directory and returns the full path,
    // so LoadMetadata sees the file's extension.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    TimgData data;
    // Content that is no picture fails with this ErrorText; a file that does not exist fails as
    // well.
    EXPECT_FALSE(data.LoadMetadata(write(QStringLiteral("fake.jpg"), "this is no picture")));
    EXPECT_EQ(data.ErrorText, QStringLiteral("Not an EXIF file"));
    EXPECT_FALSE(data.LoadMetadata(dir + QStringLiteral("/missing.jpg")));

    // A TIFF file in Motorola order: offsets count from the file's start.
    Tiff t(true, 64);
    // The directory is placed at 20 rather than 8 by rewriting the offset at byte 4; entry 0x0100
    // with the long 640 is read back as Width.
    t.U32(4, 20);
    t.Dir(20, 2, 0);
    t.EntryBytes(20, 0, 0x010F, 2, 6, QByteArray("Nikon\0", 6), 100);
    t.Entry(20, 1, 0x0100, 4, 1, 640);
    ASSERT_TRUE(data.LoadMetadata(write(QStringLiteral("scan.TIF"), t.d)));
    EXPECT_EQ(data.ErrorText, QStringLiteral("<none>"));
    EXPECT_TRUE(data.Exif->FromTiff);
    EXPECT_FALSE(data.FromTiff);
    EXPECT_EQ(data.Exif->MakeText, QStringLiteral("Nikon"));
    EXPECT_EQ(data.Exif->Width, 640);
    // SourceLength counts the whole TIFF file.
    EXPECT_EQ(data.SourceLength, t.d.size());

    // Reusing data shows that a JPEG load leaves Exif->FromTiff false after the TIFF load set it.
    ASSERT_TRUE(data.LoadMetadata(write(QStringLiteral("photo.jpeg"), Jpeg({ExifApp1(SmallExif())}))));
    EXPECT_FALSE(data.Exif->FromTiff);
}

// ---------------------------------------------------------------------------
// Writing

TEST(JpegWrite, HeaderWithoutKeptSegmentsIsTheFixedJfif)
{
    TimgData data;
    // The scan fails, yet EmitHeaderSegments still writes the start marker and one fixed JFIF
    // segment, 20 bytes in all.
    ASSERT_FALSE(ScanBytes(data, Jpeg({kDqt})));
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    data.EmitHeaderSegments(b);
    EXPECT_EQ(b.data(), QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x01\x2C\x01\x2C\x00\x00", 20));
}

TEST(JpegWrite, EncodersOwnSegmentsGiveWayToTheKeptOnes)
{
    const QByteArray exif = ExifApp1(SmallExif());
    const QByteArray iptc = Segment(0xED, QByteArray("Photoshop 3.0\0", 14) + "8BIM");
    TimgData data;
    ASSERT_TRUE(ScanBytes(data, Jpeg({kJfif, exif, kIcc, iptc, Segment(0xFE, "kept"), kXmp})));
    const QByteArray encoded =
        Jpeg({kJfif, Segment(0xE1, "Exif\0\0encoder"), Segment(0xED, "enc"), Segment(0xFE, "encoder"), kDqt, kSof});
    const QByteArray out = data.WithMetadata(encoded, false);
    // The encoder's JFIF, EXIF, 0xED and comment segments are dropped, and so is the scanned JFIF;
    // the kept ones follow in the order EXIF, ICC, XMP, 0xED, comment, which differs from the
    // input order, and then come the encoder's DQT, SOF and image data.
    const QByteArray expected = QByteArray("\xFF\xD8", 2) + exif + kIcc + kXmp + iptc + Segment(0xFE, "kept") +
                                kDqt + kSof + AfterScanStart(encoded);
    EXPECT_EQ(out, expected);

    // Every comment is kept; the last, the one shown, comes last.
    TimgData two;
    ASSERT_TRUE(ScanBytes(two, Jpeg({kJfif, Segment(0xFE, "first"), Segment(0xFE, "second"), kDqt})));
    EXPECT_EQ(two.CommentText(), QStringLiteral("second"));
    // Without EXIF, the scanned JFIF segment is written, and both comments stay in their order.
    EXPECT_EQ(two.WithMetadata(encoded, false), QByteArray("\xFF\xD8", 2) + kJfif + Segment(0xFE, "first") +
                                                    Segment(0xFE, "second") + kDqt + kSof + AfterScanStart(encoded));
}

TEST(JpegWrite, DimensionsFollowTheEncodedPicture)
{
    Tiff t(false, 64);
    t.Dir(8, 2, 0);
    t.Entry(8, 0, 0xA002, 4, 1, 4000);
    t.Entry(8, 1, 0xA003, 4, 1, 3000);
    TimgData data;
    ASSERT_TRUE(ScanBytes(data, Jpeg({ExifApp1(t.d)})));
    // With true, the Width and Height from the EXIF (4000 and 3000) are replaced by the encoded
    // picture's size.
    const QByteArray out = data.WithMetadata(Jpeg({kSof}), true); // 32 x 16
    TimgData again;
    ASSERT_TRUE(ScanBytes(again, out));
    EXPECT_EQ(again.Exif->Width, 32);
    EXPECT_EQ(again.Exif->Height, 16);
    // Input that is not a JPEG file yields an empty result.
    EXPECT_TRUE(data.WithMetadata("not a jpeg", true).isEmpty());
}

TEST(JpegWrite, SplicingKeepsEverySegmentItDoesNotEdit)
{
    TimgData data;
    const QByteArray file = Jpeg({kJfif, ExifApp1(SmallExif()), kIcc, kXmp, Segment(0xFE, "old"), kDqt, kSof});
    ASSERT_TRUE(ScanBytes(data, file));
    // SetTagValue returns 1 here, and ASSERT_EQ stops the test otherwise.
    ASSERT_EQ(data.Exif->SetTagValue(QStringLiteral("Orientation"), 1), 1);
    data.PutComment("new");
    // SpliceMetadata edits the original file rather than an encoded one, so the image data, ICC
    // and XMP must survive unchanged, and only EXIF and comment change.
    const QByteArray out = data.SpliceMetadata(file);
    EXPECT_EQ(AfterScanStart(out), AfterScanStart(file));
    EXPECT_TRUE(out.contains(kIcc));
    EXPECT_TRUE(out.contains(kXmp));
    EXPECT_TRUE(out.contains(Segment(0xFE, "new")));
    EXPECT_FALSE(out.contains(Segment(0xFE, "old")));
    TimgData again;
    ASSERT_TRUE(ScanBytes(again, out));
    EXPECT_EQ(again.Exif->TagInteger(QStringLiteral("Orientation")), 1);

    // A file without EXIF gets it behind its JFIF segment; one that is no
    // JPEG file, or breaks off before its image data, gets nothing.
    const QByteArray bare = Jpeg({kJfif, kDqt});
    const QByteArray added = data.SpliceMetadata(bare);
    // The new EXIF segment is built from the stored SegmentBytes minus their first two bytes, as
    // Segment adds its own framing.
    EXPECT_TRUE(added.startsWith(QByteArray("\xFF\xD8", 2) + kJfif + Segment(0xE1, data.ExifSection->SegmentBytes.mid(2))));
    EXPECT_EQ(AfterScanStart(added), AfterScanStart(bare));
    EXPECT_TRUE(data.SpliceMetadata("GIF89a").isEmpty());
    // A cut five bytes into the DQT segment ends before the image data.
    EXPECT_TRUE(data.SpliceMetadata(bare.left(bare.indexOf(kDqt) + 5)).isEmpty());
}

TEST(JpegWrite, InPlaceWriteFailsCleanly)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("exifinplace"));
    const QString name = dir + QStringLiteral("/broken.jpg");
    // Forty bytes keep enough of the EXIF segment for LoadMetadata to succeed, while the file has
    // no image data to write back.
    const QByteArray broken = Jpeg({ExifApp1(SmallExif())}).left(40);
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }
    TimgData data;
    ASSERT_TRUE(data.LoadMetadata(name));
    data.PutComment("x");
    EXPECT_FALSE(data.WriteMetadataInPlace(name));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A failed write must neither change the file nor leave any other file in the directory, as
    // the entry list checks.
    EXPECT_EQ(f.readAll(), broken); // untouched
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("broken.jpg")});
}

} // namespace
