// The codec registry: registration order, plug-in loading, lookups by name,
// extension and content, and the stored options.
#include "Bitmap.h"
#include "formats/BuiltinCodecs.h"
#include "CodecHostSupport.h"
#include "HostServices.h"
#include "Registry.h"
#include "StubCodec.h"
#include "formats/TavixFormatManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace codechost;

namespace {

class CodecRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host services are installed before any manager is built, so warnings raised while
        // plug-ins load are already collected in host.warnings. TearDown clears the pointer again
        // because host is destroyed with the fixture.
        SetHostServices(&host);
        // The stub's settings are shared state. They are reset here so that a setting one test
        // leaves behind does not change the next test.
        ResetStub();
        // Two separate directories are used so that LoadPlugins, which scans a directory, sees
        // only the libraries the test copied into plugins and none of the image files written to
        // dir.
        dir = testsupport::MakeTempDir(QStringLiteral("registry"));
        plugins = testsupport::MakeTempDir(QStringLiteral("registry_plugins"));
    }
    void TearDown() override { SetHostServices(nullptr); }

    FakeHostServices host;
    QString dir;
    QString plugins;
};

TEST_F(CodecRegistryTest, BuiltinsFirstThenMagickThenOtherLibrariesInSortedOrder)
{
    // The copies are made out of name order (b, then the magick library, then a). The expected
    // order below can therefore only come from how the loader sorts and places libraries, not from
    // the order the files were made.
    auto b = CopyRecordingCodec(plugins, QStringLiteral("b_codec.so"));
    auto magick = CopyRecordingCodec(plugins, QStringLiteral("QEL5_MAGICK.so"));
    auto a = CopyRecordingCodec(plugins, QStringLiteral("a_codec.so"));
    ASSERT_TRUE(a && b && magick);
    // broken.so has a plug-in name but is no library, and readme.txt has no plug-in name. Neither
    // may add a codec or a warning, which the count of 10 and the empty warning list check.
    WriteFile(plugins, QStringLiteral("broken.so"), "not a library");
    WriteFile(plugins, QStringLiteral("readme.txt"), "text");

    // The default constructor registers the seven program codecs listed in builtins before any
    // plug-in is loaded.
    TFormatManager fm;
    fm.LoadPlugins(plugins);

    const FormatHeader* builtins[] = {&RawCodecHeader(),   &CSourceCodecHeader(), &DatCodecHeader(),
                                      &ExtFormatsCodecHeader(), &JpegCodecHeader(), &GifCodecHeader(),
                                      &WinFormatsCodecHeader()};
    // Seven program codecs plus the three loadable copies give 10.
    ASSERT_EQ(fm.CodecCount(), 10);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fm.Codec(i).header.name, builtins[i]->name);
        // Program codecs carry no library handle; only plug-ins do.
        EXPECT_EQ(fm.Codec(i).library, nullptr);
    }
    // The QEL5_MAGICK library sits directly after the program codecs at index 7. a_codec and
    // b_codec follow it in name order.
    EXPECT_EQ(QFileInfo(fm.Codec(7).libraryPath).fileName(), QStringLiteral("QEL5_MAGICK.so"));
    EXPECT_EQ(QFileInfo(fm.Codec(8).libraryPath).fileName(), QStringLiteral("a_codec.so"));
    EXPECT_EQ(QFileInfo(fm.Codec(9).libraryPath).fileName(), QStringLiteral("b_codec.so"));
    // These indices follow the builtins array: the RAW header is at 0 and the JPEG header is at 4.
    EXPECT_EQ(fm.RawCodec(), 0);
    EXPECT_EQ(fm.JpegCodec(), 4);
    EXPECT_EQ(fm.BuiltInCount(), 7);
    // The RAW codec's template points its codecData at the manager's own RawParams, so the RAW
    // options it reads are the ones the manager stores.
    EXPECT_EQ(fm.Template(0)->codecData, &fm.RawParams());
    EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();

    // A magick library loaded after others still goes right after the
    // program's codecs.
    TFormatManager late;
    // b is loaded first, so it starts at index 7. Loading the magick library afterwards must move
    // b to 8.
    late.LoadPlugin(QDir(plugins).filePath(QStringLiteral("b_codec.so")));
    late.LoadPlugin(QDir(plugins).filePath(QStringLiteral("QEL5_MAGICK.so")));
    ASSERT_EQ(late.CodecCount(), 9);
    EXPECT_EQ(QFileInfo(late.Codec(7).libraryPath).fileName(), QStringLiteral("QEL5_MAGICK.so"));
    EXPECT_EQ(QFileInfo(late.Codec(8).libraryPath).fileName(), QStringLiteral("b_codec.so"));
}

TEST_F(CodecRegistryTest, LoadFailuresAndTheirMessages)
{
    auto noInit = CopyRecordingCodec(plugins, QStringLiteral("noinit.so"));
    auto empty = CopyRecordingCodec(plugins, QStringLiteral("empty.so"));
    ASSERT_TRUE(noInit && empty);
    // The recording codec's "null" control makes it offer no initSession entry. The empty
    // "formats" control makes the other copy list no sub-formats.
    noInit->Set("null", QStringLiteral("initSession"));
    empty->Set("formats", QString());

    // Codecs::None starts with no program codecs, so every count below covers plug-ins alone.
    TFormatManager fm(TFormatManager::Codecs::None);
    // A missing path and a file that is no library are both skipped without a warning, as the zero
    // count and the empty list show.
    fm.LoadPlugin(QDir(plugins).filePath(QStringLiteral("missing.so")));
    fm.LoadPlugin(WriteFile(plugins, QStringLiteral("garbage.so"), "garbage"));
    EXPECT_EQ(fm.CodecCount(), 0);
    EXPECT_TRUE(host.warnings.isEmpty());

    // A library that loads but lacks initSession is refused. The warning names only the file name,
    // not its directory.
    fm.LoadPlugin(QDir(plugins).filePath(QStringLiteral("noinit.so")));
    EXPECT_EQ(fm.CodecCount(), 0);
    EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Error loading format: \"noinit.so\"")});

    // A codec without sub-formats is taken and contributes nothing.
    fm.LoadPlugin(QDir(plugins).filePath(QStringLiteral("empty.so")));
    ASSERT_EQ(fm.CodecCount(), 1);
    int codec = 0, sub = 0;
    // A failed lookup still writes both outputs, setting each to -1.
    EXPECT_FALSE(fm.FindFormat(QStringLiteral("REC"), codec, sub));
    EXPECT_EQ(codec, -1);
    EXPECT_EQ(sub, -1);
}

// From these cases, a name counts as a plug-in when it ends in .so in any letter case, with or
// without a directory. A .dll or a versioned .so.1 does not count.
TEST_F(CodecRegistryTest, IsPluginFile)
{
    EXPECT_TRUE(TFormatManager::IsPluginFile(QStringLiteral("/x/qel5_format_plugin.so")));
    EXPECT_TRUE(TFormatManager::IsPluginFile(QStringLiteral("QEL5_MAGICK.SO")));
    EXPECT_FALSE(TFormatManager::IsPluginFile(QStringLiteral("codec.dll")));
    EXPECT_FALSE(TFormatManager::IsPluginFile(QStringLiteral("codec.so.1")));
}

// The stub stands for a program codec offering "JPEG"; recording codec A and
// then B are plug-ins loaded after it.
class CodecLookupTest : public CodecRegistryTest {
protected:
    // Puts the stub at index 0, A at 1 and B at 2. Each codec gets a different image width so that
    // a later test can tell from a bitmap's width which codec read it.
    void SetUp() override
    {
        CodecRegistryTest::SetUp();
        a = CopyRecordingCodec(plugins, QStringLiteral("a.so"));
        b = CopyRecordingCodec(plugins, QStringLiteral("b.so"));
        ASSERT_TRUE(a && b);
        // Entries are split by semicolons; each gives a name, a description, extensions split by
        // '|', then r and w flags. A offers REC as sub 0, JPEG as sub 1, NIKON-RAW as sub 2, and
        // CPP (writable only) as sub 3. B offers REC as sub 0 and TGA as sub 1.
        a->Set("formats", QStringLiteral("REC,Rec A,rec|rcd,rwm;JPEG,Rec JPEG,jpg,r;NIKON-RAW,Nikon,nef,r;"
                                         "CPP,C source,cpp|c,w"));
        a->Set("width", QStringLiteral("5"));
        b->Set("formats", QStringLiteral("REC,Rec B,rec,r;TGA,Targa,tga,r"));
        b->Set("width", QStringLiteral("7"));
        // RegisterCodec answers the index it gave the codec. With no program codecs, the stub is
        // first.
        ASSERT_EQ(fm.RegisterCodec(&StubCodecHeader()), 0);
        fm.LoadPlugin(QDir(plugins).filePath(QStringLiteral("a.so")));
        fm.LoadPlugin(QDir(plugins).filePath(QStringLiteral("b.so")));
        ASSERT_EQ(fm.CodecCount(), 3);
    }

    // Built without program codecs, so indices 0 to 2 are only the stub, A and B.
    TFormatManager fm{TFormatManager::Codecs::None};
    std::unique_ptr<RecordingCodec> a, b;
};

TEST_F(CodecLookupTest, LaterCodecsWinEveryLookup)
{
    // Each kind calls one of the six lookups. Names match regardless of case, so "jpeg2000" finds
    // the stub's sub 1, and the extension lookups take the extension from the file name.
    enum Kind { Any, Readable, Writable, Ext, ReadableExt, WritableExt };
    struct Case {
        Kind kind;
        const char* text;
        int codec;
        int sub;
    } cases[] = {
        {Any, "rec", 2, 0},              // both plug-ins: the later one
        {Any, "JPEG", 1, 1},             // a plug-in overrides the program's codec
        {Readable, "jpeg2000", 0, 1},
        {Any, "CPP", 1, 3},              // a write-only sub-format is found by name
        {Readable, "CPP", -1, -1},       // ... but not as readable
        {Writable, "REC", 1, 0},         // B's REC cannot be written
        {Any, "nothing", -1, -1},
        {Ext, "photo.JPG", 1, 1},
        {Ext, "/x/y.rcd", 1, 0},
        {Ext, "scan.tga?0002", 2, 1},    // a page suffix is not part of the extension
        {Ext, "archive.tar.gz", -1, -1},
        {Ext, "noext", -1, -1},
        {ReadableExt, "x.cpp", -1, -1},
        {WritableExt, "x.c", 1, 3},
        {ReadableExt, "x.j2k", 0, 1},
    };
    // B's REC is read-only, so the writable lookup falls back to A's REC. The "?0002" page suffix
    // in scan.tga?0002 is dropped before the extension is taken, so it still reaches B's TGA.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The outputs are seeded with 99 so each case proves the lookup writes both of them,
        // including -1 when it finds nothing.
        int codec = 99, sub = 99;
        const QString t = QString::fromUtf8(c.text);
        bool found = false;
        switch (c.kind) {
        case Any: found = fm.FindFormat(t, codec, sub); break;
        case Readable: found = fm.FindReadableFormat(t, codec, sub); break;
        case Writable: found = fm.FindWritableFormat(t, codec, sub); break;
        case Ext: found = fm.FindByExtension(t, codec, sub); break;
        case ReadableExt: found = fm.FindReadableByExtension(t, codec, sub); break;
        case WritableExt: found = fm.FindWritableByExtension(t, codec, sub); break;
        }
        // A lookup answers true exactly when the case expects a codec index of 0 or more.
        EXPECT_EQ(found, c.codec >= 0);
        EXPECT_EQ(codec, c.codec);
        EXPECT_EQ(sub, c.sub);
    }
    // "NEF" matches A's lower-case "nef", so the extension check also ignores case.
    EXPECT_TRUE(fm.IsKnownExtension(QStringLiteral("a.NEF")));
    EXPECT_FALSE(fm.IsKnownExtension(QStringLiteral("a.bmp")));
}

TEST_F(CodecLookupTest, ExtensionInList)
{
    struct Case {
        const char* ext;
        const char* list;
        bool in;
    } cases[] = {
        {"jpg", "jpg|jpeg|jpe", true}, {"JPEG", "jpg|jpeg", true}, {"jp", "jpg|jpeg", false},
        {"jpe", "JPG|JPE", true},      {"", "jpg|", true},        {"", "jpg", false},
    };
    // From the cases, the list is split at '|' and the extension must equal a whole entry,
    // ignoring case, so "jp" misses "jpg". An empty extension matches only the empty entry that a
    // trailing '|' leaves.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " in " + c.list);
        EXPECT_EQ(TFormatManager::ExtensionInList(QString::fromUtf8(c.ext), QString::fromUtf8(c.list)), c.in);
    }
}

// Which codec a file reaches: each codec makes images of its own width
// (stub 2, A 5, B 7).
TEST_F(CodecLookupTest, WhichCodecAFileReaches)
{
    struct Case {
        const char* name;
        QByteArray content;
        int width; // 0: not read
    } cases[] = {
        {"a.rec", "REC1 data", 7},    // both claim the bytes: the last registered
        {"a.jpg", "REC1 data", 7},    // the content, not the extension, decides
        {"photo.png", "STB0 data", 2},
        {"x.jpg", "STB0 data", 2},    // a plug-in names the format, the content picks the codec
        {"x.nef", "STB0 data", 5},    // camera-raw names: the codec the extension names
        {"x.tga", "TGA data", 7},     // no codec claims the bytes: the codec the extension names
        {"empty.rec", "", 0},
    };
    // REC1 bytes are claimed by both A and B, so B (width 7) reads them whatever the extension.
    // STB0 bytes go to the stub (width 2), except for x.nef, which goes to A (width 5) because its
    // extension names A's codec. A width of 0 means LoadGraphic must answer 1 instead of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Warnings are cleared per case, so the final check concerns only this file, including the
        // empty one, which fails without a warning.
        host.warnings.clear();
        const QString file = WriteFile(dir, QString::fromUtf8(c.name), c.content);
        TBitmap bmp;
        const int r = fm.LoadGraphic(file, &bmp);
        EXPECT_EQ(r, c.width ? 0 : 1);
        EXPECT_EQ(bmp.Width(), c.width);
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();
    }
}

TEST_F(CodecLookupTest, ReadFormatNameOfFileAndDetectFormatName)
{
    const QString jpgNamedRec = WriteFile(dir, QStringLiteral("p.jpg"), "REC1 data");
    const QString unknown = WriteFile(dir, QStringLiteral("p.xyz"), "STB2 data");
    const QString nothing = WriteFile(dir, QStringLiteral("p.zzz"), "nothing");
    // p.jpg's extension names A's JPEG although its bytes are REC. p.xyz has no known extension,
    // so its STB2 bytes pick the stub's JPEG2000. p.zzz matches neither and yields an empty name.
    EXPECT_EQ(fm.ReadFormatNameOfFile(jpgNamedRec), QStringLiteral("JPEG"));    // by extension
    EXPECT_EQ(fm.ReadFormatNameOfFile(unknown), QStringLiteral("JPEG2000"));    // by content
    EXPECT_EQ(fm.ReadFormatNameOfFile(nothing), QString());
    EXPECT_EQ(fm.DetectFormatName(jpgNamedRec), QStringLiteral("JPEG"));        // JPEG keeps its extension's name
    const QString tga = WriteFile(dir, QStringLiteral("p.tga"), "REC1 data");
    EXPECT_EQ(fm.ReadFormatNameOfFile(tga), QStringLiteral("TGA"));
    // For an extension other than JPEG, DetectFormatName goes by content: the REC1 bytes win over
    // the tga extension that ReadFormatNameOfFile reports.
    EXPECT_EQ(fm.DetectFormatName(tga), QStringLiteral("REC"));                  // others by content
}

TEST_F(CodecRegistryTest, SignatureBufferIsTheLargestAndZeroedBeforeEachRead)
{
    auto big = CopyRecordingCodec(plugins, QStringLiteral("big.so"));
    ASSERT_TRUE(big);
    big->Set("signatureSize", QStringLiteral("56"));
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&StubCodecHeader());
    // The stub alone needs 4 signature bytes. big raises the buffer to 56, and a second stub
    // registration leaves it at the largest size seen.
    EXPECT_EQ(fm.SignatureSize(), 4);
    fm.LoadPlugin(QDir(plugins).filePath(QStringLiteral("big.so")));
    EXPECT_EQ(fm.SignatureSize(), 56);
    fm.RegisterCodec(&StubCodecHeader());
    EXPECT_EQ(fm.SignatureSize(), 56); // never shrinks

    // A 100-byte file fills all 56 bytes. The 3-byte file fails, yet its bytes are placed at the
    // start and the other 56 - 3 = 53 are zeroed. A missing file leaves the whole buffer zeroed.
    EXPECT_TRUE(fm.ReadSignatureBytes(WriteFile(dir, QStringLiteral("long.bin"), QByteArray(100, 'x'))));
    EXPECT_FALSE(fm.ReadSignatureBytes(WriteFile(dir, QStringLiteral("short.bin"), "STB")));
    const QByteArray bytes(reinterpret_cast<const char*>(fm.SignatureBytes()), fm.SignatureSize());
    EXPECT_EQ(bytes, QByteArray("STB") + QByteArray(53, '\0'));
    EXPECT_FALSE(fm.ReadSignatureBytes(QDir(dir).filePath(QStringLiteral("absent"))));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fm.SignatureBytes()), 56), QByteArray(56, '\0'));

    // Every test gets the whole buffer.
    big->ClearLog();
    // Calls every codec's signature test. big logs the length it was handed, which must be the
    // full 56 even though the last read stored only zeros.
    fm.DetectBySignature();
    EXPECT_TRUE(big->Log().contains(QStringLiteral("test 56")));
}

TEST_F(CodecRegistryTest, DetectBySignatureAllAnswersTheSubFormat)
{
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&StubCodecHeader());
    int codec = 9, sub = 9;
    // "STB2" is what the stub claims as its sub 1, so codec 0 and sub 1 come back. Bytes that no
    // codec claims set codec to -1 and sub to a negative value.
    fm.ReadSignatureBytes(WriteFile(dir, QStringLiteral("a.bin"), "STB2...."));
    EXPECT_TRUE(fm.DetectBySignatureAll(codec, sub));
    EXPECT_EQ(codec, 0);
    EXPECT_EQ(sub, 1);
    fm.ReadSignatureBytes(WriteFile(dir, QStringLiteral("b.bin"), "none"));
    EXPECT_FALSE(fm.DetectBySignatureAll(codec, sub));
    EXPECT_EQ(codec, -1);
    EXPECT_LT(sub, 0);
}

TEST_F(CodecRegistryTest, SettingsGoToTheLastCodecOfferingJpegAndGif)
{
    // The stored formats key is deleted first so that values left by another run cannot reach
    // LoadSettings.
    registry::DeleteKey(registry::kFormatsKey);
    auto rec = CopyRecordingCodec(plugins, QStringLiteral("jg.so"));
    ASSERT_TRUE(rec);
    // PNG, JPEG and GIF become subs 0, 1 and 2 of codec 1. The stub at codec 0 also offers JPEG,
    // so codec 1 is the last codec offering both JPEG and GIF.
    rec->Set("formats", QStringLiteral("PNG,Png,png,rw;JPEG,Jpeg,jpg,rw;GIF,Gif,gif,rw"));
    rec->Set("options", QStringLiteral("0,90,1,0"));
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&StubCodecHeader());
    fm.LoadPlugin(QDir(plugins).filePath(QStringLiteral("jg.so")));
    ASSERT_EQ(fm.CodecCount(), 2);

    // Missing values keep the template's; the RAW values their defaults.
    fm.LoadSettings();
    // With nothing stored, the template keeps the options from the "options" control (quality 90,
    // progressive 1). The RAW parameters keep their defaults: 1 channel, 8 bits and guessing on.
    EXPECT_EQ(fm.FormatTemplate(1, 1)->options[FMT_OPT_QUALITY], 90);
    EXPECT_EQ(fm.FormatTemplate(1, 1)->options[FMT_OPT_PROGRESSIVE], 1);
    EXPECT_EQ(fm.RawParams().channels, 1);
    EXPECT_EQ(fm.RawParams().bits, 8);
    EXPECT_EQ(fm.RawParams().autoGuess, 1);

    registry::WriteString(registry::kFormatsKey, "JPEG_Quality", "300"); // one byte kept: 44
    registry::WriteString(registry::kFormatsKey, "JPEG_Progressive", "0");
    registry::WriteString(registry::kFormatsKey, "GIF_Interlaced", "1");
    registry::WriteString(registry::kFormatsKey, "RAW_Width", "640");
    registry::WriteString(registry::kFormatsKey, "RAW_AutoGuess", "0");
    fm.LoadSettings();
    // Stored values are applied to the last codec's JPEG template. The 300 written above comes
    // back as 300 - 256 = 44.
    EXPECT_EQ(fm.FormatTemplate(1, 1)->options[FMT_OPT_QUALITY], 44);
    EXPECT_EQ(fm.FormatTemplate(1, 1)->options[FMT_OPT_PROGRESSIVE], 0);
    // GIF_Interlaced reaches only the GIF sub-format, sub 2. The JPEG sub-format's own word at
    // that option index stays 0.
    EXPECT_EQ(fm.FormatTemplate(1, 2)->options[FMT_OPT_GIF_INTERLACED], 1);
    EXPECT_EQ(fm.FormatTemplate(1, 1)->options[FMT_OPT_GIF_INTERLACED], 0); // sub-formats keep their own words
    // The stub's JPEG is not offered by the last codec offering JPEG, so it keeps its quality of
    // 100.
    EXPECT_EQ(fm.FormatTemplate(0, 0)->options[FMT_OPT_QUALITY], 100); // the overridden codec keeps its own
    EXPECT_EQ(fm.RawParams().width, 640);
    EXPECT_EQ(fm.RawParams().autoGuess, 0);

    fm.FormatTemplate(1, 1)->options[FMT_OPT_QUALITY] = 75;
    fm.RawParams().height = 480;
    fm.RawParams().sizeInName = 1;
    // SaveSettings writes values as decimal strings: the changed quality, the changed RAW fields,
    // and RAW_Order with the value 1 even though this test never set it.
    fm.SaveSettings();
    EXPECT_EQ(registry::ReadString(registry::kFormatsKey, "JPEG_Quality", ""), "75");
    EXPECT_EQ(registry::ReadString(registry::kFormatsKey, "RAW_Height", ""), "480");
    EXPECT_EQ(registry::ReadString(registry::kFormatsKey, "RAW_SizeInName", ""), "1");
    EXPECT_EQ(registry::ReadString(registry::kFormatsKey, "RAW_Order", ""), "1");
    EXPECT_FALSE(registry::ValueExists(registry::kFormatsKey, "GIF_Transparent")); // no pageInfo
}

TEST_F(CodecRegistryTest, UnloadPluginsLeavesTheProgramsCodecsWithDefaultTemplates)
{
    auto rec = CopyRecordingCodec(plugins, QStringLiteral("u.so"));
    ASSERT_TRUE(rec);
    TFormatManager fm;
    // Seven program codecs plus the one plug-in copied into the directory give 8.
    fm.LoadPlugins(plugins);
    ASSERT_EQ(fm.CodecCount(), 8);
    // Index 4 is the JPEG codec. Its template is changed here so the unload below can prove that
    // templates return to their defaults.
    fm.FormatTemplate(4, 0)->options[FMT_OPT_QUALITY] = 12;
    rec->ClearLog();
    // The log holds exactly one releaseSession call from the plug-in and nothing else.
    fm.ReleaseSessions();
    EXPECT_EQ(rec->Log(), QStringList{QStringLiteral("releaseSession")});
    // Unloading drops only the plug-in and rebuilds the templates. The JPEG quality returns to
    // 100, and the RAW template is again tied to RawParams.
    fm.UnloadPlugins();
    EXPECT_EQ(fm.CodecCount(), 7);
    EXPECT_EQ(fm.FormatTemplate(4, 0)->options[FMT_OPT_QUALITY], 100);
    EXPECT_EQ(fm.Template(0)->codecData, &fm.RawParams());
}

} // namespace

namespace {

// FormatManager answers the same object on each call. That object holds the seven program codecs,
// with RAW at 0 and JPEG at 4, like a default-built manager.
TEST(GlobalFormatManagerTest, TheProgramsHostHasTheBuiltinCodecs)
{
    TFormatManager& fm = FormatManager();
    EXPECT_EQ(&fm, &FormatManager());
    EXPECT_EQ(fm.BuiltInCount(), 7);
    EXPECT_EQ(fm.RawCodec(), 0);
    EXPECT_EQ(fm.JpegCodec(), 4);
}

} // namespace
