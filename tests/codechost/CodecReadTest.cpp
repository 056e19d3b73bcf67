// The read roads: slot orders, callback choice by file size, what the host
// remembers of the last read, failures, the forced RAW codec and page
// suffixes.
#include "Bitmap.h"
#include "CodecHostSupport.h"
#include "HostServices.h"
#include "formats/QELFormatUtils.h"
#include "StubCodec.h"
#include "formats/TavixFormatManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocale>

#include <functional>

using namespace codechost;

namespace {

// Fixture for the read tests. The host services collect warnings and busy state, rec controls and
// logs the recording codec library, and each test gets a fresh directory with image.rec, whose
// REC1 bytes the recording codec claims.
class CodecReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The C locale is used so that numbers in the texts checked later, such as "1.50 k" and
        // "16,777,216", do not depend on the machine's locale.
        QLocale::setDefault(QLocale::c());
        SetHostServices(&host);
        // rec must be loaded before any of its controls can be set. On failure, its error text is
        // shown.
        ASSERT_TRUE(rec.Loaded()) << rec.Error().toStdString();
        rec.Reset();
        ResetStub();
        dir = testsupport::MakeTempDir(QStringLiteral("read"));
        // The file is 20 bytes long, which the "Size: 20 b" checks in the file information test
        // rely on.
        file = WriteFile(dir, QStringLiteral("image.rec"), "REC1 recorded image\n");
    }
    void TearDown() override { SetHostServices(nullptr); }

    // A host with the recording codec as its only codec.
    std::unique_ptr<TFormatManager> Host()
    {
        // Loads every plug-in in the recording codec's directory and expects that to be just the
        // one. The log is cleared after loading, so it holds only the calls the test's reads make.
        auto fm = std::make_unique<TFormatManager>(TFormatManager::Codecs::None);
        fm->LoadPlugins(QStringLiteral(QEL_RECORDING_CODEC_DIR));
        EXPECT_EQ(fm->CodecCount(), 1);
        rec.ClearLog();
        return fm;
    }

    FakeHostServices host;
    RecordingCodec rec;
    QString dir;
    QString file;
};

TEST_F(CodecReadTest, SlotOrderOfEveryRoad)
{
    using Road = std::function<int(TFormatManager&, const QString&, TBitmap&)>;
    // Each road wraps one of the manager's read entry points behind the same signature, so a
    // single table can drive them all; the metadata road ignores the bitmap.
    const Road full = [](TFormatManager& fm, const QString& n, TBitmap& b) { return fm.LoadGraphic(n, &b); };
    const Road page = [](TFormatManager& fm, const QString& n, TBitmap& b) { return fm.LoadGraphicPage(n, &b); };
    const Road meta = [](TFormatManager& fm, const QString& n, TBitmap&) { return fm.LoadFileMetadata(n); };
    const Road preview = [](TFormatManager& fm, const QString& n, TBitmap& b) { return fm.LoadPreview(n, &b); };
    struct Case {
        const char* what;
        Road road;
        const char* suffix;
        const char* fail;
        int result;
        QStringList calls;
    } cases[] = {
        {"full read", full, "", "", 0,
         {"initSession", "open 0", "pageCount", "readPage 0", "readMetadata 0 -1 -1 -1", "commentText",
          "imageInfo 0", "close", "releaseSession"}},
        {"full read of page 2: no metadata", full, "?0002", "", 0,
         {"initSession", "open 0", "pageCount", "readPage 1", "commentText", "imageInfo 0", "close",
          "releaseSession"}},
        {"page read", page, "?2", "", 0, {"initSession", "open 0", "readPage 1", "close", "releaseSession"}},
        {"metadata only, any page", meta, "?2", "", 0,
         {"initSession", "open 0", "readMetadata 1 -1 -1 -1", "commentText", "imageInfo 0", "close",
          "releaseSession"}},
        {"preview", preview, "", "", 0, {"initSession", "open 0", "readPreview 100 100", "close", "releaseSession"}},
        {"failed open: nothing more", full, "", "open", 1, {"initSession", "open 0"}},
        {"failed page read is a failure", full, "", "readPage", 1,
         {"initSession", "open 0", "pageCount", "readPage 0", "close", "releaseSession"}},
        {"failed page read of a page", page, "?2", "readPage", 1,
         {"initSession", "open 0", "readPage 1", "close", "releaseSession"}},
    };
    // Page numbers in suffixes count from one, while slots get zero-based pages: "?0002" and "?2"
    // both give readPage 1. A full read of a later page skips readMetadata. A failed open logs
    // nothing after open, while a failed readPage still closes the file and releases the session.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.Reset();
        // Three pages let the "?2" suffix name a page that exists. The "fail" control names the
        // slot the recording codec should fail; when it is empty, no slot fails.
        rec.Set("pages", QStringLiteral("3"));
        rec.Set("fail", QString::fromUtf8(c.fail));
        // Each case gets a new host, so the log starts with this case's own initSession.
        auto fm = Host();
        TBitmap bmp;
        EXPECT_EQ(c.road(*fm, file + QString::fromUtf8(c.suffix), bmp), c.result);
        // SlotCalls drops the signature test lines, so the list holds only the read's own slot
        // calls.
        EXPECT_EQ(SlotCalls(rec), c.calls);
        // Whatever the outcome, the busy state must be cleared and the codec must have no file
        // left open.
        EXPECT_FALSE(host.busy);
        EXPECT_EQ(rec.Count("openFiles"), 0);
    }
}

TEST_F(CodecReadTest, MultiPageFilesAskForTheirPagesOnlyWithoutSuffix)
{
    rec.Set("pages", QStringLiteral("5"));
    auto fm = Host();
    QStringList asked;
    // The callback records the file and its page count. A full read without a suffix must report
    // the 5 pages exactly once.
    fm->SetAddPagesToPlayList([&](const QString& n, int pages) { asked << QStringLiteral("%1 %2").arg(n).arg(pages); });
    TBitmap bmp;
    ASSERT_EQ(fm->LoadGraphic(file, &bmp), 0);
    EXPECT_EQ(asked, QStringList{file + QStringLiteral(" 5")});
    // The three tags are the recording codec's metadata for the first page. The read of page 2
    // below reads no metadata, so the count drops to 0.
    EXPECT_EQ(fm->LastMetaTags().count, 3u);

    asked.clear();
    ASSERT_EQ(fm->LoadGraphic(file + QStringLiteral("?0002"), &bmp), 0);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(fm->LastMetaTags().count, 0u);
    // The remembered file name has the "?0002" suffix removed.
    EXPECT_EQ(fm->LastFileName(), file);
}

TEST_F(CodecReadTest, TheLastReadIsRemembered)
{
    auto fm = Host();
    TBitmap bmp;
    ASSERT_EQ(fm->LoadGraphic(file, &bmp), 0);
    // 3 x 2 is the recording codec's default image size.
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.Height(), 2);
    EXPECT_EQ(fm->LastFileName(), file);
    EXPECT_EQ(fm->LastComment(), QStringLiteral("Recording comment"));
    // No resolution from the codec: 72 dpi.
    EXPECT_EQ(fm->LastImageInfo().xResolution, 72.0);
    EXPECT_EQ(fm->LastImageInfo().yResolution, 72.0);
    // A resolution unit of 2 comes with the default 72 by 72 dpi.
    EXPECT_EQ(fm->LastImageInfo().resolutionUnit, 2);
    // A deep copy of the codec's items, which the codec freed itself.
    const MetaTagList& tags = fm->LastMetaTags();
    ASSERT_EQ(tags.count, 3u);
    // The first tag is 305 and the third carries 208 bytes. Each byte is compared with
    // RecordingMetaByte for page 1, so a copy that is cut short or differs fails here.
    EXPECT_EQ(tags.items[0].tag, 305u);
    ASSERT_NE(tags.items[2].data, nullptr);
    EXPECT_EQ(tags.items[2].count, 208u);
    const auto* bytes = static_cast<const uint8_t*>(tags.items[2].data);
    for (uint32_t k = 0; k < 208; ++k)
        ASSERT_EQ(bytes[k], RecordingMetaByte(1, k));
    // Equal counts show that the codec freed every metadata block it allocated, while the host's
    // copy checked above still holds the bytes.
    EXPECT_EQ(rec.Count("metaAllocs"), rec.Count("metaFrees"));
    EXPECT_EQ(fm->LastFileInfo().FormatName, QStringLiteral("REC"));
    EXPECT_EQ(fm->LastFileInfo().FileName, QStringLiteral("image.rec"));
    EXPECT_EQ(fm->LastFileInfo().FileSize, QFileInfo(file).size());
    // One full read is bracketed by a single busy call.
    EXPECT_EQ(host.busyBrackets, 1);

    // A resolution the codec gives is kept.
    rec.Set("resolution", QStringLiteral("300,200,3"));
    // The control gives x, y and unit as "300,200,3". Values the codec supplies replace the 72 dpi
    // defaults.
    ASSERT_EQ(fm->LoadGraphic(file, &bmp), 0);
    EXPECT_EQ(fm->LastImageInfo().xResolution, 300.0);
    EXPECT_EQ(fm->LastImageInfo().yResolution, 200.0);
    EXPECT_EQ(fm->LastImageInfo().resolutionUnit, 3);

    // ClearLastMetadata empties both the tags and the comment.
    fm->ClearLastMetadata();
    EXPECT_EQ(fm->LastMetaTags().count, 0u);
    EXPECT_TRUE(fm->LastComment().isEmpty());
}

TEST_F(CodecReadTest, AFailedReadWarnsOnceAndChangesNothing)
{
    auto fm = Host();
    TBitmap bmp;
    ASSERT_EQ(fm->LoadGraphic(file, &bmp), 0);
    // The handle of the image shown so far. A failed read must leave this same handle in the
    // bitmap.
    QelImage* shown = bmp.Handle();

    const QString other = WriteFile(dir, QStringLiteral("other.rec"), "REC1 other\n");
    rec.Set("fail", QStringLiteral("readPage"));
    rec.Set("comment", QStringLiteral("other comment"));
    host.warnings.clear();
    EXPECT_EQ(fm->LoadGraphic(other, &bmp), 1);
    // The warning is built from the file name in quotes, the codec's name in brackets, and then
    // the codec's reason.
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Error while reading image: \"other.rec\" "
                                                        "[TAVIX RECORDING CODEC]: Recording codec: cannot read the page")});
    EXPECT_EQ(bmp.Handle(), shown);
    // The failed read of other.rec leaves the last read's name, comment and tags as they were.
    EXPECT_EQ(fm->LastFileName(), file);
    EXPECT_EQ(fm->LastComment(), QStringLiteral("Recording comment"));
    EXPECT_EQ(fm->LastMetaTags().count, 3u);

    rec.Set("fail", QStringLiteral("open"));
    host.warnings.clear();
    // A failed open during a full read gives exactly one warning.
    EXPECT_EQ(fm->LoadGraphic(other, &bmp), 1);
    EXPECT_EQ(host.warnings.size(), 1);
    // Page reads and previews fail silently on open.
    host.warnings.clear();
    EXPECT_EQ(fm->LoadGraphicPage(other, &bmp), 1);
    EXPECT_EQ(fm->LoadPreview(other, &bmp), 1);
    EXPECT_TRUE(host.warnings.isEmpty());
    EXPECT_FALSE(host.busy);
}

TEST_F(CodecReadTest, ASmallFilesDamageWarningReachesTheUserAfterTheRead)
{
    // A small file goes without live callbacks, yet a codec that reads it
    // with damage (a truncated JPEG, say) still says so.
    rec.Set("readWarning", QStringLiteral("Damaged JPEG file"));
    auto fm = Host();
    TBitmap bmp;
    host.warnings.clear();
    ASSERT_EQ(fm->LoadGraphic(file, &bmp), 0);
    // The codec's warning reaches the host exactly once, after the read, and the image is still
    // kept.
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Damaged JPEG file")});
    EXPECT_FALSE(bmp.Empty());
}

// A read that fails says why in one warning, with the codec's own reason,
// and the reason is what the host answers for the failed open; the same for
// a plug-in's session and a codec of the program, small file or large.
TEST_F(CodecReadTest, AFailedReadGivesTheCodecsReason)
{
    struct Case {
        const char* what;
        bool plugin;
        // A size of -1 keeps the written size. 300000 pads the file past every size at which the
        // callback test expects live callbacks on a full read, so both callback paths are covered.
        qint64 size;
    } cases[] = {
        {"plug-in, small file", true, -1},
        {"plug-in, large file", true, 300000},
        {"program's codec, small file", false, 100},
        {"program's codec, large file", false, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.warnings.clear();
        TBitmap bmp;
        QString reason, expected;
        if (c.plugin) {
            auto fm = Host();
            // The failure is set after Host(), which only clears the log, so the plug-in fails its
            // readPage in this case.
            rec.Set("fail", QStringLiteral("readPage"));
            const QString f = WriteFile(dir, QStringLiteral("refused.rec"), "REC1 refused\n", c.size);
            EXPECT_EQ(fm->LoadGraphic(f, &bmp), 1);
            reason = fm->LastOpenError();
            expected = QStringLiteral("Error while reading image: \"refused.rec\" [TAVIX RECORDING CODEC]: "
                                      "Recording codec: cannot read the page");
            // Cleared so the failure set for this case does not reach later reads in this test.
            rec.Set("fail", QString());
        } else {
            TFormatManager fm(TFormatManager::Codecs::None);
            fm.RegisterCodec(&StubCodecHeader());
            ResetStub();
            // The stub fails its page read and supplies the reason text that the warning must
            // carry.
            StubState().failReadPage = true;
            StubState().readMessage = QStringLiteral("Stub: sample format not supported");
            const QString f = WriteFile(dir, QStringLiteral("refused.jpg"), "STB0", c.size);
            EXPECT_EQ(fm.LoadGraphic(f, &bmp), 1);
            reason = fm.LastOpenError();
            expected = QStringLiteral("Error while reading image: \"refused.jpg\" [STUB CODEC]: "
                                      "Stub: sample format not supported");
        }
        EXPECT_EQ(host.warnings, QStringList{expected});
        // The stored reason is the warning's tail after the last "]: ". For the stub this is
        // "Stub: sample format not supported".
        EXPECT_EQ(reason, expected.mid(expected.lastIndexOf(QStringLiteral("]: ")) + 3));
        EXPECT_TRUE(bmp.Empty());
        EXPECT_FALSE(host.busy);
    }
}

// A picture read with a complaint is shown and said to be damaged: in the
// codec's words when they say so, else the host says it.
TEST_F(CodecReadTest, APictureReadWithAComplaintIsDamaged)
{
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&StubCodecHeader());
    // 100 and 300000 bytes lie on either side of the sizes at which a full read gets live
    // callbacks.
    for (qint64 size : {qint64(100), qint64(300000)}) {
        SCOPED_TRACE(size);
        ResetStub();
        StubState().readMessage = QStringLiteral("Stub: the file ends after 3 of 8 rows");
        const QString f = WriteFile(dir, QStringLiteral("short.jpg"), "STB0", size);
        host.warnings.clear();
        TBitmap bmp;
        // A read with a message but no failure succeeds. It answers 0, gives a non-empty bitmap,
        // puts the host's damage prefix before the codec's text, and leaves no open error.
        EXPECT_EQ(fm.LoadGraphic(f, &bmp), 0);
        EXPECT_FALSE(bmp.Empty());
        EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Damaged file, the image may be incomplete: "
                                                            "Stub: the file ends after 3 of 8 rows")});
        EXPECT_TRUE(fm.LastOpenError().isEmpty());
    }
}

// When no signature test claims a file, the codec its extension names
// reads it (raw JPEG-2000 code streams carry no box a test knows), on the
// full read, the page read and the preview alike; a file no codec knows
// by either way is refused with that reason.
TEST_F(CodecReadTest, TheExtensionChoosesWhenNoSignatureClaimsTheFile)
{
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&StubCodecHeader());
    ResetStub();
    // Four bytes padded with zeros to 64 bytes. The stub's signature test claims none of them, so
    // the .j2k extension must pick the stub.
    const QString stream = WriteFile(dir, QStringLiteral("stream.j2k"), QByteArray("\xFF\x4F\xFF\x51", 4), 64);
    TBitmap bmp;
    EXPECT_EQ(fm.LoadGraphic(stream, &bmp), 0);
    EXPECT_FALSE(bmp.Empty());
    EXPECT_EQ(StubState().fileName, stream);
    TBitmap page;
    EXPECT_EQ(fm.LoadGraphicPage(stream, &page), 0);
    EXPECT_FALSE(page.Empty());
    // Both the full read and the page read went through the stub, which gives 2 reads.
    EXPECT_EQ(StubState().reads, 2);

    auto plugin = Host();
    // In the plug-in host, the .rcd extension leads to the recording codec even though the bytes
    // carry no REC1 signature. The preview takes the same way.
    const QString rcd = WriteFile(dir, QStringLiteral("no-signature.rcd"), "plain bytes\n");
    TBitmap other;
    EXPECT_EQ(plugin->LoadGraphic(rcd, &other), 0);
    EXPECT_FALSE(other.Empty());
    EXPECT_EQ(plugin->LoadPreview(rcd, &other), 0);

    const QString unknown = WriteFile(dir, QStringLiteral("notes.xyz"), "plain bytes\n");
    host.warnings.clear();
    // Neither the .xyz extension nor the bytes match a codec, so the read fails with this reason
    // as the open error.
    EXPECT_EQ(fm.LoadGraphic(unknown, &bmp), 1);
    EXPECT_EQ(fm.LastOpenError(), QStringLiteral("it is not an image in a format this program reads"));
}

TEST_F(CodecReadTest, AMissingSlotFailsTheReadWithTheHostsMessage)
{
    // The recording codec offers no imageInfo slot, so the read fails after the file was opened.
    rec.Set("null", QStringLiteral("imageInfo"));
    auto fm = Host();
    TBitmap bmp;
    EXPECT_EQ(fm->LoadGraphic(file, &bmp), 1);
    // With no codec reason available, the warning is the host's message with the file name only.
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Error while reading image: \"image.rec\"")});
    EXPECT_TRUE(bmp.Empty());
    EXPECT_FALSE(host.busy);
    // The file opened before the missing slot was found has been closed.
    EXPECT_EQ(rec.Count("openFiles"), 0);
}

TEST_F(CodecReadTest, PagesPreviewsAndCacheReadsLeaveTheLastReadAlone)
{
    auto fm = Host();
    TBitmap bmp;
    // Page reads and previews succeed but leave the remembered file name and tags empty.
    EXPECT_EQ(fm->LoadGraphicPage(file, &bmp), 0);
    EXPECT_EQ(fm->LoadPreview(file, &bmp), 0);
    EXPECT_TRUE(fm->LastFileName().isEmpty());
    EXPECT_EQ(fm->LastMetaTags().count, 0u);
    // Without the program's JPEG codec there is no cache read.
    EXPECT_EQ(fm->LoadForCache(file, &bmp), 1);
}

// Callbacks by file size, seen by the stub at open.
TEST_F(CodecReadTest, CallbacksArePassedByFileSize)
{
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&StubCodecHeader());
    // A JPEG (STB0) full read gets progress and cancel callbacks from 200000 bytes on. A JPEG2000
    // (STB2) full read gets them above 60000 bytes, and a page read above 600000 bytes. For
    // example, 199999 gets none and 200000 gets them.
    struct Case {
        const char* name;
        const char* head;
        qint64 size;
        bool page; // LoadGraphicPage in place of LoadGraphic
        bool full;
    } cases[] = {
        {"small.jpg", "STB0", 150000, false, false},
        {"edge.jpg", "STB0", 199999, false, false},
        {"big.jpg", "STB0", 200000, false, true},
        {"small.jp2", "STB2", 60000, false, false},
        {"mid.jp2", "STB2", 60001, false, true},
        {"j2k.jp2", "STB2", 150000, false, true},
        {"page.jpg", "STB0", 600000, true, false},
        {"bigpage.jpg", "STB0", 600001, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStub();
        // Reset per case, so the bracket count belongs to this read alone.
        host.busyBrackets = 0;
        const QString f = WriteFile(dir, QString::fromUtf8(c.name), c.head, c.size);
        TBitmap bmp;
        ASSERT_EQ(c.page ? fm.LoadGraphicPage(f, &bmp) : fm.LoadGraphic(f, &bmp), 0);
        EXPECT_EQ(StubState().hadProgress, c.full);
        // A full read always hears the codec's messages (held until the
        // read ends); a page read only when large.
        EXPECT_EQ(StubState().hadMessage, c.page ? c.full : true);
        EXPECT_EQ(StubState().hadCancel, c.full);
        EXPECT_FALSE(StubState().cancelAtOpen); // no busy bracket yet: it would answer "stop"
        // The allocation callback is passed on every read, small or large.
        EXPECT_TRUE(StubState().hadAlloc);
        // A full read is always bracketed; a page read only when large.
        EXPECT_EQ(host.busyBrackets, c.page ? (c.full ? 1 : 0) : 1);
    }
}

TEST_F(CodecReadTest, TheHostAdoptsTheCodecsImageBlock)
{
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&StubCodecHeader());
    // A 64 x 48 size makes the stub allocate a pixel block whose address it records in lastPixels.
    StubState().width = 64;
    StubState().height = 48;
    const QString f = WriteFile(dir, QStringLiteral("a.jpg"), "STB0 pixels");
    TBitmap bmp;
    ASSERT_EQ(fm.LoadGraphic(f, &bmp), 0);
    ASSERT_FALSE(bmp.Empty());
    // The same address shows that the host keeps the codec's pixel block as the image instead of
    // copying it.
    EXPECT_EQ(bmp.Handle()->pixels, StubState().lastPixels);
    // The session told the codec about this file and nothing else.
    EXPECT_EQ(StubState().fileName, f);
    // The session passed the 4 signature bytes read from the file, no codec data, and page 0.
    EXPECT_EQ(StubState().headSize, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(StubState().head.data()), 4), QByteArray("STB0"));
    EXPECT_EQ(StubState().codecData, nullptr);
    EXPECT_EQ(StubState().page, 0);
    // The stub's resolution of 300 is kept in the last image information.
    EXPECT_EQ(fm.LastImageInfo().xResolution, 300.0);
}

TEST_F(CodecReadTest, LoadBitmapGivesTwentyFourBits)
{
    // The recording codec gives an 8-bit image. LoadGraphic keeps that depth, and LoadBitmap
    // converts it to 24 bits.
    rec.Set("bits", QStringLiteral("8"));
    auto fm = Host();
    TBitmap bmp;
    ASSERT_EQ(fm->LoadGraphic(file, &bmp), 0);
    EXPECT_EQ(bmp.BitsPerPixel(), 8);
    ASSERT_EQ(fm->LoadBitmap(file, &bmp), 0);
    EXPECT_EQ(bmp.BitsPerPixel(), 24);
}

TEST_F(CodecReadTest, TheForcedRawCodecIsOneShot)
{
    // The default manager contains the RAW codec that forcing needs, and the recording plug-in is
    // loaded after it.
    TFormatManager fm;
    fm.LoadPlugins(QStringLiteral(QEL_RECORDING_CODEC_DIR));
    int dialogs = 0;
    RawImageParams seen;
    QString seenName;
    // The dialog counts its calls, copies the parameters it receives and cancels, so the forced
    // RAW read fails.
    fm.SetRawDialog([&](RawImageParams& p) {
        ++dialogs;
        seen = p;
        seenName = QString::fromUtf8(p.fileName);
        return false; // cancelled
    });
    const QString raw = WriteFile(dir, QStringLiteral("dump.bin"), QByteArray(1234, 'r'));
    TBitmap bmp;

    fm.ForceRawForNextRead();
    // Forcing sets the forced codec to the RAW codec's index until a read takes it.
    EXPECT_EQ(fm.ForcedCodec(), fm.RawCodec());
    EXPECT_EQ(fm.LoadGraphic(raw, &bmp), 1);
    EXPECT_EQ(dialogs, 1);
    // The dialog receives the file's size, 1234 bytes, and its path.
    EXPECT_EQ(seen.fileSize, 1234);
    EXPECT_EQ(seenName, raw);
    // The read used up the forcing even though it failed.
    EXPECT_EQ(fm.ForcedCodec(), -1);

    // The next file is not forced to RAW.
    EXPECT_EQ(fm.LoadGraphic(file, &bmp), 0);
    EXPECT_EQ(dialogs, 1);
    // Width 3 is the recording codec's, so image.rec was read by its content, not by RAW.
    EXPECT_EQ(bmp.Width(), 3);

    // Reads without a dialog, and a read that picks no codec, clear it too.
    fm.ForceRawForNextRead();
    // LoadBitmap reads without showing the dialog yet still clears the forcing. LoadGraphicPage
    // clears it as well.
    fm.LoadBitmap(raw, &bmp);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(fm.ForcedCodec(), -1);
    fm.ForceRawForNextRead();
    fm.LoadGraphicPage(raw, &bmp);
    EXPECT_EQ(fm.ForcedCodec(), -1);
}

TEST_F(CodecReadTest, ForceRawForOpenFilter)
{
    TFormatManager fm;
    // Three filter entries. The results show that the index passed to ForceRawForOpenFilter counts
    // from 1, so 3 is "RAW (*.raw)".
    fm.SetOpenFilterEntries([] {
        return QStringList{QStringLiteral("All (*.jpg *.raw)"), QStringLiteral("JPEG (*.jpg)"),
                           QStringLiteral("RAW (*.raw)")};
    });
    // 2 is the JPEG entry and 4 is past the end of the list. Neither forces anything.
    fm.ForceRawForOpenFilter(2);
    EXPECT_EQ(fm.ForcedCodec(), -1);
    fm.ForceRawForOpenFilter(4);
    EXPECT_EQ(fm.ForcedCodec(), -1);
    fm.ForceRawForOpenFilter(3);
    EXPECT_EQ(fm.ForcedCodec(), fm.RawCodec());
}

TEST_F(CodecReadTest, PageSuffixes)
{
    // An existing file whose name ends in "?2", used to show that such a name is not split.
    const QString odd = WriteFile(dir, QStringLiteral("what?2"), "REC1");
    struct Case {
        QString name;
        bool suffix;
        QString stripped;
        int page;
    } cases[] = {
        {dir + QStringLiteral("/scan.tif?0002"), true, dir + QStringLiteral("/scan.tif"), 2},
        {QStringLiteral("scan.tif?12"), true, QStringLiteral("scan.tif"), 12},
        {QStringLiteral("scan.tif"), false, QStringLiteral("scan.tif"), 1},
        {odd, false, odd, 1}, // an existing file whose name holds a question mark
        {QStringLiteral("a?3"), false, QStringLiteral("a?3"), 1},
        {QStringLiteral("scan.tif?"), false, QStringLiteral("scan.tif?"), 1},
        {QStringLiteral("scan.tif?x2"), false, QStringLiteral("scan.tif?x2"), 1},
        {QStringLiteral("/odd?dir/scan.tif?3"), true, QStringLiteral("/odd?dir/scan.tif"), 3},
    };
    // A suffix is a trailing question mark followed by digits, read as the page, so "?0002" is
    // page 2; a name without one is page 1. The cases do not take "a?3", "scan.tif?", "?x2" or an
    // existing file's name as a suffix. A question mark earlier in the path is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(TFormatManager::HasPageSuffix(c.name), c.suffix);
        EXPECT_EQ(TFormatManager::StripPageSuffix(c.name), c.stripped);
        EXPECT_EQ(TFormatManager::PageOfName(c.name), c.page);
    }
    // FileExists strips the suffix first, so image.rec?0003 counts as existing.
    EXPECT_TRUE(TFormatManager::FileExists(file + QStringLiteral("?0003")));
    EXPECT_TRUE(TFormatManager::FileExists(odd));

    // A file whose name holds a question mark is read as a whole.
    auto fm = Host();
    TBitmap bmp;
    EXPECT_EQ(fm->LoadGraphic(odd, &bmp), 0);
    // The file whose name holds "?2" is read at page index 0, not as page 2.
    EXPECT_TRUE(SlotCalls(rec).contains(QStringLiteral("readPage 0")));
}

TEST_F(CodecReadTest, CompanionThumbnailFiles)
{
    const QString crw = WriteFile(dir, QStringLiteral("IMG_1.CRW"), "x");
    const QString thm = WriteFile(dir, QStringLiteral("IMG_1.THM"), "x");
    const QString lone = WriteFile(dir, QStringLiteral("IMG_2.crw"), "x");
    // The .THM file beside a .CRW with the same stem is answered. Without such a file, or for a
    // file that is not a CRW, the path itself comes back.
    EXPECT_EQ(TFormatManager::CrwThumbnailFile(crw), thm);
    EXPECT_EQ(TFormatManager::CrwThumbnailFile(lone), lone);
    EXPECT_EQ(TFormatManager::CrwThumbnailFile(file), file);
    EXPECT_EQ(TFormatManager::CanonThumbnailFile(crw, QStringLiteral("CANON-RAW")), thm);
    // CanonThumbnailFile looks for the .THM file only when the format name is CANON-RAW.
    EXPECT_EQ(TFormatManager::CanonThumbnailFile(crw, QStringLiteral("TIFF")), crw);
}

TEST_F(CodecReadTest, ThumbnailsAreFittedIntoTheBox)
{
    // The recording codec is set to a 400 x 100 image.
    rec.Set("width", QStringLiteral("400"));
    rec.Set("height", QStringLiteral("100"));
    auto fm = Host();
    TBitmap bmp;
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    // Asks for a thumbnail in a 200 x 200 box. The recording codec's preview comes from
    // readPreview with 100 100.
    ASSERT_EQ(fm->LoadThumbnail(file, &bmp, 200, 200, info), 0);
    // The preview (at most 100 x 100 here) already fits.
    EXPECT_EQ(SlotCalls(rec), QStringList({"initSession", "open 0", "readPreview 100 100", "close", "releaseSession"}));
    // info reports the preview's size and depth.
    EXPECT_EQ(info.width, 100);
    EXPECT_EQ(info.height, 100);
    EXPECT_EQ(info.bitsPerSample, 24);

    // Without a preview: the first page, shrunk keeping its proportions.
    rec.Set("null", QStringLiteral("readPreview"));
    auto fm2 = Host();
    int preprocessed = 0;
    fm2->SetPreProcessThumbnail([&](TBitmap&) { ++preprocessed; });
    TBitmap page;
    // Without a preview, the 400 x 100 first page is read and info keeps that size. The page is
    // shrunk by 200 / 400 to 200 x 50 at 24 bits.
    ASSERT_EQ(fm2->LoadThumbnail(file, &page, 200, 200, info), 0);
    EXPECT_EQ(info.width, 400);
    EXPECT_EQ(info.height, 100);
    EXPECT_EQ(page.Width(), 200);
    EXPECT_EQ(page.Height(), 50);
    EXPECT_EQ(page.BitsPerPixel(), 24);
    // The preprocess hook runs exactly once for this thumbnail.
    EXPECT_EQ(preprocessed, 1);
    // Thumbnail reads leave the last read empty.
    EXPECT_TRUE(fm2->LastFileName().isEmpty());

    TBitmap none;
    // A missing file makes LoadThumbnail answer 1.
    EXPECT_EQ(fm2->LoadThumbnail(QDir(dir).filePath(QStringLiteral("absent.rec")), &none, 200, 200, info), 1);
}

// The metadata container the host asks, as the JPEG metadata classes will
// answer.
class FakeMetadata : public TImageMetadata {
public:
    // When this is 0, ReadExifThumbnail fails. Any other value gives a 160 x 120 image at 24 bits.
    int thumbnails = 0;
    bool HasExif() const override { return true; }
    bool HasComment() const override { return false; }
    bool HasIptc() const override { return true; }
    QString ExifSummaryText() const override { return QStringLiteral("Camera: X"); }
    QDateTime ExifPictureDate() const override { return QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)); }
    QList<IptcEntry> IptcRecords() override { return {{QStringLiteral("Caption"), QStringLiteral("A cat")}}; }
    bool ReadExifThumbnail(TBitmap& b) override
    {
        if (!thumbnails)
            return false;
        b.SetPixelFormat(pf24bit);
        return b.SetSize(160, 120);
    }
    int ExifImageWidth() const override { return 4000; }
    int ExifImageHeight() const override { return 3000; }
};

TEST_F(CodecReadTest, FileInformationWithMetadata)
{
    auto fm = Host();
    QStringList asked;
    // The loader records each file it is asked for and returns fixed metadata.
    fm->SetMetadataLoader([&](const QString& n) -> std::unique_ptr<TImageMetadata> {
        asked << n;
        return std::make_unique<FakeMetadata>();
    });
    TBitmap bmp;
    ASSERT_EQ(fm->LoadGraphic(file, &bmp), 0);
    // A full read asks the loader once, with the file's path.
    EXPECT_EQ(asked, QStringList{file});
    ASSERT_NE(fm->LastExif(), nullptr);
    const TImageFileInfo& info = fm->LastFileInfo();
    EXPECT_EQ(info.ExifText, QStringLiteral("Camera: X"));
    // IPTC records become "[name]: value" lines.
    EXPECT_EQ(info.IptcText, QStringLiteral("[Caption]: A cat\n"));
    EXPECT_TRUE(info.ExifDate.isValid());
    const QString text = fm->GetLastFileInfoText();
    // The text starts with the type, the size in bytes and the date, then has an EXIF date line.
    // It ends with the EXIF and IPTC sections, each followed by a blank line.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Type: REC\nSize: 20 b\nDate: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nEXIF Date: ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n[EXIF]\nCamera: X\n\n[IPTC]\n[Caption]: A cat\n\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Colors:"))); // a read fills no size or depth
    // The one-line form joins the same fields with commas.
    EXPECT_TRUE(fm->GetLastFileInfoLine().startsWith(QStringLiteral("Type: REC, Size: 20 b, Date: ")));
}

TEST_F(CodecReadTest, ThumbnailFromTheExifDataNeverDecodesThePicture)
{
    // Makes the recording codec offer only a JPEG sub-format, so photo.jpg is a JPEG to the host.
    rec.Set("formats", QStringLiteral("JPEG,Jpeg,jpg,r"));
    auto fm = Host();
    fm->SetMetadataLoader([](const QString&) -> std::unique_ptr<TImageMetadata> {
        auto m = std::make_unique<FakeMetadata>();
        m->thumbnails = 1;
        return m;
    });
    const QString jpg = WriteFile(dir, QStringLiteral("photo.jpg"), "REC1 jpeg");
    TBitmap bmp;
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    ASSERT_EQ(fm->LoadThumbnail(jpg, &bmp, 200, 200, info), 0);
    // The 160-wide EXIF thumbnail is used as it is, and info takes the EXIF picture size of 4000 x
    // 3000.
    EXPECT_EQ(bmp.Width(), 160);
    EXPECT_EQ(info.width, 4000);
    EXPECT_EQ(info.height, 3000);
    EXPECT_EQ(info.bitsPerSample, 24);
    // There are no slot calls at all: the codec never opened the file.
    EXPECT_TRUE(SlotCalls(rec).isEmpty()) << SlotCalls(rec).join(',').toStdString();
}

TEST_F(CodecReadTest, ThumbnailHintShowsSizeAndDepth)
{
    TImageFileInfo r;
    r.FileName = QStringLiteral("a.jpg");
    r.FormatName = QStringLiteral("JPEG");
    // 1536 bytes shows as 1536 / 1024 = 1.50 k.
    r.FileSize = 1536;
    r.FileDate = QDateTime(QDate(2021, 1, 2), QTime(3, 4, 5));
    r.ImageWidth = 10;
    r.ImageHeight = 20;
    // 24 bits gives 2 to the 24th power, 16,777,216 colours, grouped with commas.
    r.ColorBits = 24;
    const QString hint = TFormatManager::FileInfoHint(r);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Name: a.jpg\nType: JPEG\nDisk size: 1.50 k\nDate: ")));
    EXPECT_TRUE(hint.endsWith(QStringLiteral("\nPixels: 10x20\nColors: 24 bit - 16,777,216\n")));
    // FileInfoText puts the pixel size on its own line as WxH.
    EXPECT_TRUE(TFormatManager::FileInfoText(r).contains(QStringLiteral("\n10x20\nColors: ")));
    TImageFileInfo none;
    // With no width, height or depth set, there is no Colors line.
    EXPECT_FALSE(TFormatManager::FileInfoText(none).contains(QStringLiteral("Colors")));
}

} // namespace
