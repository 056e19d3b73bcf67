// The built-in JPEG codec through its slots, in the codec host's order.
#include "JpegFixtures.h"
#include "TestSupport.h"

#include "formats/BuiltinCodecs.h"
#include "formats/TavixFormatManager.h"
#include "formats/jpeg/qel_jpeg_format.h"
#include "formats/jpeg/tavix_jpeg.h"
#include "platform/HostServices.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace jpegtest;

namespace {

// One temporary directory for every test in the process, made on the first call and kept in a
// function-local static; later calls return the same path.
QString Dir()
{
    static const QString dir = testsupport::MakeTempDir("jpeg_codec");
    return dir;
}

// The session callbacks are plain C functions: they record into globals.
QStringList gMessages;
// Counts progress callbacks since SetUp; the read and write tests only require that the codec
// reported at least once.
int gProgressCalls = 0;
int gCancelAfter = -1; // answer 1 from this poll on; -1 never
int gCancelPolls = 0;

// The message level is ignored; only the text is kept, in arrival order, so tests can check the
// count and the first or last message.
void RecordMessage(int32_t, const char* text)
{
    gMessages << QString::fromUtf8(text);
}
void RecordProgress(int32_t, int32_t, const char*)
{
    ++gProgressCalls;
}
// Counts every poll and answers 1 once the count passes gCancelAfter: with gCancelAfter = 3, polls
// one to three answer 0 and the fourth answers 1; with -1 the answer stays 0.
int32_t Cancel()
{
    ++gCancelPolls;
    return gCancelAfter >= 0 && gCancelPolls > gCancelAfter ? 1 : 0;
}

// Each test starts with cleared callback globals, the fake host installed and a session template
// that the codec's own initSession filled in.
class JpegCodec : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMessages.clear();
        gProgressCalls = 0;
        gCancelAfter = -1;
        gCancelPolls = 0;
        // The host goes in before initSession so anything the codec asks of the host during setup
        // reaches this fixture's fake; TearDown clears it so no later test sees a pointer to a
        // destroyed fixture.
        SetHostServices(&host);
        h.initSession(&tmpl);
    }
    void TearDown() override { SetHostServices(nullptr); }

    // A copy of the template for one call, as the host makes it.
    FormatSession Session(const QString& file, bool callbacks)
    {
        // A copy of the template, so each call starts from the codec's defaults without changes
        // left by an earlier call.
        FormatSession s = tmpl;
        // The UTF-8 bytes live in the fixture member so s.fileName stays valid after this returns;
        // the next Session call replaces them, so only one session's file name is valid at a time.
        name = file.toUtf8();
        s.fileName = name.data();
        if (callbacks) {
            s.progress = RecordProgress;
            s.message = RecordMessage;
            s.cancel = Cancel;
        }
        return s;
    }

    // initSession, open, pageCount, readPage, imageInfo, close.
    int Read(const QString& file, std::unique_ptr<TBitmap>& out, FormatImageInfo& info, bool callbacks = true)
    {
        FormatSession s = Session(file, callbacks);
        // The host hands the codec the first signatureSize bytes of the file (three, per the
        // header test) as the sniffed head.
        const QByteArray head = ReadFile(file).left(int(h.signatureSize));
        s.headBytes = reinterpret_cast<const uint8_t*>(head.constData());
        s.headSize = int32_t(head.size());
        // A failed open returns here without close or releaseSession, so the codec must leave
        // nothing behind on that path.
        if (h.open(&s, FMT_MODE_READ) != 0)
            return 1;
        EXPECT_EQ(h.pageCount(&s), 1);
        const int rc = h.readPage(&s, 0);
        // imageInfo is asked even when readPage failed, as the host does, before the session is
        // torn down.
        h.imageInfo(&info, &s, 0);
        h.close(&s);
        h.releaseSession(&s);
        // releaseSession has to clear codecData; a stale pointer would show up here.
        EXPECT_EQ(s.codecData, nullptr);
        if (rc == 0) {
            // The image and palette handles are taken into a bitmap only when the read succeeded;
            // on failure out keeps its previous value.
            out = std::make_unique<TBitmap>();
            out->AttachHandles(s.bitmap, s.palette);
        }
        return rc;
    }

    // open mode 1, writePage, close; the bitmap's handles must come back.
    int Write(const QString& file, TBitmap& bmp, int quality, int progressive, bool callbacks = true)
    {
        FormatSession s = Session(file, callbacks);
        s.options[FMT_OPT_QUALITY] = quality;
        s.options[FMT_OPT_PROGRESSIVE] = progressive;
        EXPECT_EQ(h.open(&s, FMT_MODE_WRITE), 0);
        // The bitmap gives up its handles to the session for the write; afterwards the codec must
        // hand back the same pointers, and they are re-attached before rc is looked at, so even a
        // failed or cancelled write leaves the bitmap whole.
        QelImage* img = bmp.ReleaseHandle();
        QelPalette* pal = bmp.ReleasePalette();
        s.bitmap = img;
        s.palette = pal;
        const int rc = h.writePage(&s);
        EXPECT_EQ(s.bitmap, img) << "the image block goes back to the host";
        EXPECT_EQ(s.palette, pal);
        bmp.AttachHandles(s.bitmap, s.palette);
        h.close(&s);
        return rc;
    }

    const FormatHeader& h = JpegCodecHeader();
    FormatSession tmpl{};
    QByteArray name;
    FakeHostServices host;
};

// Runs ImageMagick's identify with %Q for the estimated quality; a missing tool or bad output
// reads as 0 through toInt.
int IdentifyQuality(const QString& path)
{
    QProcess p;
    p.start("identify", {"-format", "%Q", path});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().trimmed().toInt();
}

// FF C2 is SOF2, the progressive start-of-frame marker, so its presence tells a progressive file
// from a baseline one.
bool HasSof2(const QString& path)
{
    const QByteArray d = ReadFile(path);
    return d.contains(QByteArray("\xFF\xC2", 2));
}

// A 24-bit bitmap filled from a three-channel pattern: pixel x takes bytes 3x, 3x+1 and 3x+2 of
// its row as red, green and blue.
std::unique_ptr<TBitmap> MakeBitmapPtr(int w, int h)
{
    auto out = std::make_unique<TBitmap>(w, h, pf24bit);
    TBitmap& bmp = *out;
    const Pnm src = MakePattern(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bmp.SetPixel(x, y, MakeColor(src.Row(y)[3 * x], src.Row(y)[3 * x + 1], src.Row(y)[3 * x + 2]));
    return out;
}

} // namespace

TEST_F(JpegCodec, HeaderDescriptorAndSignature)
{
    EXPECT_STREQ(h.name, "TAVIX JPEG CODEC");
    EXPECT_STREQ(h.version, "1.0.0");
    EXPECT_STREQ(h.description, "JPEG Image Format Codec");
    EXPECT_EQ(h.size, sizeof(FormatHeader));
    EXPECT_EQ(h.signatureSize, 3u);
    EXPECT_EQ(h.reserved, 12u);
    ASSERT_EQ(h.formatCount, 1u);
    const FormatDescriptor& d = h.formats[0];
    EXPECT_STREQ(d.shortName, "JPEG");
    EXPECT_STREQ(d.longName, "JPEG Images");
    EXPECT_STREQ(d.extensions, "jpg|jpeg|jpe|jfif|jif");
    EXPECT_EQ(d.canRead, 255);
    EXPECT_EQ(d.canWrite, 255);
    EXPECT_EQ(d.hasMetadata, 255);
    EXPECT_EQ(d.canWritePages, 0);
    EXPECT_EQ(d.minChannels + d.maxChannels + d.minBits + d.maxBits + d.greyOrTrueColour, 0u);
    // Slots offered: as RAW; no metadata, comment or option slots.
    for (const void* slot : {(const void*)h.test, (const void*)h.initSession, (const void*)h.releaseSession,
                             (const void*)h.about, (const void*)h.open, (const void*)h.close,
                             (const void*)h.pageCount, (const void*)h.imageInfo, (const void*)h.readPage,
                             (const void*)h.writePage})
        EXPECT_NE(slot, nullptr);
    EXPECT_EQ(h.readMetadata, nullptr);
    EXPECT_EQ(h.commentText, nullptr);
    EXPECT_EQ(h.createOptions, nullptr);

    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    // The signature is FF D8 FF and needs all three bytes: three or four bytes match, two do not,
    // and a third byte of 00 fails.
    EXPECT_EQ(h.test(jpeg, 3), 0);
    EXPECT_EQ(h.test(jpeg, 4), 0);
    EXPECT_EQ(h.test(jpeg, 2), -1);
    const uint8_t other[] = {0xFF, 0xD8, 0x00};
    EXPECT_EQ(h.test(other, 3), -1);

    EXPECT_EQ(tmpl.size, sizeof(FormatSession));
    // The template defaults checked here are what the write tests start from before they set their
    // own options.
    EXPECT_EQ(tmpl.options[FMT_OPT_QUALITY], 100);
    EXPECT_EQ(tmpl.options[FMT_OPT_PROGRESSIVE], 0);
}

TEST_F(JpegCodec, ReadRoadMatchesDjpeg)
{
    ASSERT_TRUE(RequireTool("cjpeg") && RequireTool("djpeg"));
    struct Case {
        const char* name;
        int channels;
        QStringList args;
    } cases[] = {{"colour", 3, {"-sample", "2x2"}}, {"grey", 1, {"-progressive"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = MakeJpeg(Dir(), c.name, 75, 50, c.channels, c.args);
        std::unique_ptr<TBitmap> bmp;
        FormatImageInfo info;
        ASSERT_EQ(Read(file, bmp, info), 0);
        // CompareBitmap yields an empty string when the pixels match djpeg's output, and a
        // description of the difference otherwise.
        EXPECT_EQ(CompareBitmap(*bmp, Djpeg(file, {})).toStdString(), "");
        EXPECT_EQ(info.size, 64u);
        EXPECT_EQ(info.width, 75);
        EXPECT_EQ(info.height, 50);
        EXPECT_EQ(info.pageCount, 1);
        EXPECT_EQ(info.bitsPerSample, 8);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.resolutionUnit, 0);
        // A grey JPEG comes back as a paletted bitmap with a full 256-entry table.
        if (c.channels == 1) {
            ASSERT_NE(bmp->Palette(), nullptr);
            EXPECT_EQ(bmp->Palette()->count, 256);
        }
        EXPECT_GT(gProgressCalls, 0);
        EXPECT_TRUE(gMessages.isEmpty()) << gMessages.join("; ").toStdString();
    }
}

TEST_F(JpegCodec, ImageInfoWithoutPictureIsTheDefault)
{
    FormatImageInfo info;
    // Set to a non-zero value first, so the expected 0 shows that imageInfo wrote the default
    // instead of leaving the field alone.
    info.width = 99;
    h.imageInfo(&info, &tmpl, 0);
    EXPECT_EQ(info.size, 64u);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.pageCount, 0);
    // readPage and writePage on a session that was never opened, or a null session, fail with 1
    // rather than touching codec data.
    EXPECT_EQ(h.readPage(&tmpl, 0), 1);
    EXPECT_EQ(h.readPage(nullptr, 0), 1);
    EXPECT_EQ(h.writePage(&tmpl), 1);
}

TEST_F(JpegCodec, OpenFailures)
{
    const QString notJpeg = QDir(Dir()).filePath("not.jpg");
    // Text starting with BM fails the FF D8 FF signature, while the missing file fails in the open
    // itself; both give the same opening error.
    ASSERT_TRUE(WriteFile(notJpeg, "BM this is no jpeg"));
    struct Case {
        const char* name;
        QString file;
    } cases[] = {{"not a JPEG", notJpeg}, {"missing file", QDir(Dir()).filePath("missing.jpg")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMessages.clear();
        FormatSession s = Session(c.file, true);
        EXPECT_EQ(h.open(&s, FMT_MODE_READ), 1);
        EXPECT_EQ(s.codecData, nullptr);
        ASSERT_EQ(gMessages.size(), 1);
        EXPECT_TRUE(gMessages[0].startsWith("Error opening JPEG file")) << gMessages[0].toStdString();
        // Without a message callback the text is dropped.
        FormatSession quiet = Session(c.file, false);
        EXPECT_EQ(h.open(&quiet, FMT_MODE_READ), 1);
        EXPECT_EQ(gMessages.size(), 1);
    }
    FormatSession s = Session(notJpeg, true);
    // A mode that is neither read nor write is refused even for an existing file.
    EXPECT_EQ(h.open(&s, 7), 1);
}

TEST_F(JpegCodec, DamagedFilesReportThroughTheSessionOrTheHost)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "damaged", 64, 96, 3, {});
    const QByteArray bytes = ReadFile(file);
    const QString cut = QDir(Dir()).filePath("damaged_cut.jpg");
    // Half of a valid file: the read still returns 0 with all 96 rows, and the single
    // premature-end warning goes to the session's message callback if there is one, otherwise to
    // the host's warnings.
    ASSERT_TRUE(WriteFile(cut, bytes.left(bytes.size() / 2)));
    for (bool callbacks : {true, false}) {
        SCOPED_TRACE(callbacks);
        gMessages.clear();
        host.warnings.clear();
        std::unique_ptr<TBitmap> bmp;
        FormatImageInfo info;
        ASSERT_EQ(Read(cut, bmp, info, callbacks), 0) << "a truncated file still gives its rows";
        EXPECT_EQ(bmp->Height(), 96);
        const QStringList& told = callbacks ? gMessages : host.warnings;
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains("Premature end of JPEG file")) << told[0].toStdString();
    }

    // A table that cannot be decoded: the read fails with the library's code.
    const QByteArray overfull = OverfullHuffmanTable(bytes);
    const QString bad = QDir(Dir()).filePath("damaged_table.jpg");
    ASSERT_TRUE(WriteFile(bad, overfull));
    gMessages.clear();
    std::unique_ptr<TBitmap> bmp;
    FormatImageInfo info;
    EXPECT_EQ(Read(bad, bmp, info), 1);
    ASSERT_FALSE(gMessages.isEmpty());
    // Only the last message is checked, since earlier warnings may come before the fatal error.
    EXPECT_TRUE(gMessages.back().startsWith("JPEG error #")) << gMessages.back().toStdString();
}

TEST_F(JpegCodec, WriteUsesLowByteOfQualityAndAnyProgressiveValue)
{
    ASSERT_TRUE(RequireTool("identify"));
    struct Case {
        int quality;
        int progressive;
        int expectQuality;
        bool expectProgressive;
    } cases[] = {{75, 0, 75, false}, {300, 0, 44, false}, {0, 0, 1, false}, {90, 2, 90, true}, {100, 1, 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quality << "/" << c.progressive);
        const QString file = QDir(Dir()).filePath(QStringLiteral("w_%1_%2.jpg").arg(c.quality).arg(c.progressive));
        auto bmpPtr = MakeBitmapPtr(50, 40);
        TBitmap& bmp = *bmpPtr;
        ASSERT_EQ(Write(file, bmp, c.quality, c.progressive), 0);
        EXPECT_EQ(IdentifyQuality(file), c.expectQuality);
        EXPECT_EQ(HasSof2(file), c.expectProgressive);
        // The width shows the bitmap got its handles back after the write.
        EXPECT_EQ(bmp.Width(), 50);
    }
    EXPECT_GT(gProgressCalls, 0);
}

TEST_F(JpegCodec, WriteTakesPalettedImages)
{
    auto bmpPtr = MakeBitmapPtr(30, 20);
        TBitmap& bmp = *bmpPtr;
    // The bitmap is converted to 8-bit with a palette synced from its colours; the write keeps it
    // at 8 bits, and the file reads back as 24-bit, three channels.
    ASSERT_TRUE(bmp.SetPixelFormat(pf8bit));
    bmp.SyncPaletteFromColors();
    const QString file = QDir(Dir()).filePath("paletted.jpg");
    ASSERT_EQ(Write(file, bmp, 95, 0), 0);
    EXPECT_EQ(bmp.BitsPerPixel(), 8);
    std::unique_ptr<TBitmap> back;
    FormatImageInfo info;
    ASSERT_EQ(Read(file, back, info), 0);
    EXPECT_EQ(back->BitsPerPixel(), 24);
    EXPECT_EQ(info.channels, 3);
}

TEST_F(JpegCodec, CancelledWriteLeavesNoFile)
{
    const QString dir = testsupport::MakeTempDir("jpeg_codec_cancel");
    const QString file = QDir(dir).filePath("cancel.jpg");
    auto bmpPtr = MakeBitmapPtr(40, 200);
        TBitmap& bmp = *bmpPtr;
    // The fourth poll answers 1: the write returns 1, no file is left in the directory, and the
    // bitmap keeps all 200 rows.
    gCancelAfter = 3;
    EXPECT_EQ(Write(file, bmp, 90, 0), 1);
    EXPECT_TRUE(FilesIn(dir).isEmpty());
    EXPECT_EQ(bmp.Height(), 200);

    // An existing file is left as it was.
    ASSERT_TRUE(WriteFile(file, "previous"));
    // The poll count restarts so the cancel again comes on the fourth poll; the existing file
    // keeps its bytes and stays the only file in the directory.
    gCancelPolls = 0;
    EXPECT_EQ(Write(file, bmp, 90, 0), 1);
    EXPECT_EQ(ReadFile(file), QByteArray("previous"));
    EXPECT_EQ(FilesIn(dir), QStringList{"cancel.jpg"});

    // A write that cannot create its file fails and keeps the image.
    gCancelAfter = -1;
    // A folder that does not exist makes the file creation fail, not a cancel.
    EXPECT_EQ(Write(QDir(dir).filePath("no/such/folder.jpg"), bmp, 90, 0), 1);
    EXPECT_EQ(bmp.Height(), 200);
}

TEST_F(JpegCodec, CancelledReadKeepsDecodedRows)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "cancelread", 32, 300, 3, {});
    // The third poll answers 1, yet the read still returns 0 with the full 300 rows; gCancelPolls
    // staying at 3 shows the codec polls no more once told to stop.
    gCancelAfter = 2;
    std::unique_ptr<TBitmap> bmp;
    FormatImageInfo info;
    ASSERT_EQ(Read(file, bmp, info), 0);
    EXPECT_EQ(bmp->Height(), 300);
    EXPECT_EQ(gCancelPolls, 3);
}

TEST_F(JpegCodec, SettingsLiveInTheRegistry)
{
    // With both values gone, loading must keep the template's quality of 100.
    registry::DeleteValue(registry::kFormatsKey, kJpegQualityValue);
    registry::DeleteValue(registry::kFormatsKey, kJpegProgressiveValue);
    FormatSession t;
    h.initSession(&t);
    LoadJpegCodecSettings(t);
    EXPECT_EQ(t.options[FMT_OPT_QUALITY], 100) << "missing values keep the template's";
    // 256 + 80 is saved as "80": only the low byte is stored, as a string, under "JPEG_Quality"
    // and "jpeg_progressive".
    t.options[FMT_OPT_QUALITY] = 256 + 80;
    t.options[FMT_OPT_PROGRESSIVE] = 1;
    SaveJpegCodecSettings(t);
    EXPECT_EQ(registry::ReadString(registry::kFormatsKey, "JPEG_Quality", ""), "80");
    EXPECT_EQ(registry::ReadString(registry::kFormatsKey, "jpeg_progressive", ""), "1");
    FormatSession u;
    h.initSession(&u);
    LoadJpegCodecSettings(u);
    EXPECT_EQ(u.options[FMT_OPT_QUALITY], 80);
    EXPECT_EQ(u.options[FMT_OPT_PROGRESSIVE], 1);
}

namespace {

// Counts the host's cancel questions; never says stop.
class CountingHost : public FakeHostServices {
public:
    bool CancelRequested() override
    {
        // Every question is counted and answered with no, so a non-zero count means some scan got
        // far enough to ask.
        ++asked;
        return false;
    }
    int asked = 0;
};

} // namespace

// Both JPEG roads of the host (the built-in codec and the format plug-in,
// which reads JPEG in the program) refuse a file of endless scans before
// they take any in: the cancel question that every scan would ask is never
// asked, and the file fails with its warning.
TEST(JpegRoads, ScansPastTheCapFailBeforeTheyAreTakenIn)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString source = MakeJpeg(Dir(), "road-scans", 64, 48, 3, {"-progressive"});
    QByteArray bytes = ReadFile(source);
    // The last scan again and again: a file above the size from which the
    // host hands the codec its cancel question.
    const qsizetype eoi = bytes.lastIndexOf(QByteArray("\xFF\xD9", 2));
    const qsizetype lastSos = bytes.lastIndexOf(QByteArray("\xFF\xDA", 2));
    // The end marker must follow the last start-of-scan so the copied scan has a positive length.
    ASSERT_GT(eoi, lastSos);
    const QByteArray scan = bytes.mid(lastSos, eoi - lastSos);
    QByteArray endless = bytes.left(eoi);
    // Whole copies of the last scan are appended until the data reaches 300000 bytes, so the file
    // ends at or past that size plus the two end-marker bytes.
    while (endless.size() < 300000)
        endless += scan;
    endless += QByteArray("\xFF\xD9", 2);
    const QString file = QDir(Dir()).filePath("road-scans-endless.jpg");
    ASSERT_TRUE(WriteFile(file, endless));
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "format plug-in" : "built-in codec");
        // A fresh counting host for each path, installed before the manager exists; the inner
        // block destroys the manager before the host is cleared.
        CountingHost host;
        SetHostServices(&host);
        {
            TFormatManager fm;
            if (plugin)
                fm.LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH));
            TBitmap b;
            // A non-zero result means the load failed, and the bitmap must stay empty.
            EXPECT_NE(fm.LoadGraphic(file, &b), 0);
            EXPECT_TRUE(b.Empty());
        }
        SetHostServices(nullptr);
        // No cancel question asked means the file was refused before any scan was taken in, yet a
        // warning still reached the host.
        EXPECT_EQ(host.asked, 0);
        EXPECT_FALSE(host.warnings.isEmpty());
    }
}
