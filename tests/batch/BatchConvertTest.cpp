// The conversion core on a generated folder, checked against ImageMagick's
// identify.
#include "TestSupport.h"
#include "Bitmap.h"
#include "formats/TavixFormatManager.h"
#include "shell/BatchConvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>


namespace {

// Each test converts files made on the fly in a fresh source folder into a fresh output folder,
// then checks the results with ImageMagick's tools instead of the program's own readers.
class BatchConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp stops the test before it runs, so a machine without ImageMagick
        // reports a failure rather than passing.
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("identify")));
        // Loads the format plug-in from the build-time path, so fm_ can read and write more types
        // than a manager left without the plug-in.
        fm_.LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH));
        src_ = testsupport::MakeTempDir(QStringLiteral("batch-src"));
        out_ = testsupport::MakeTempDir(QStringLiteral("batch-out"));
    }

    QString Make(const QString& name, const QStringList& args)
    {
        const QString path = src_ + QLatin1Char('/') + name;
        // The output path goes last, as convert expects it; a failure is reported with the file
        // name, but the path is still returned.
        EXPECT_TRUE(testsupport::Run(QStringLiteral("convert"), QStringList(args) << path)) << name.toStdString();
        return path;
    }

    // An 80 x 60 colour picture.
    QString Picture(const QString& name)
    {
        // 80 x 60 is the base for the resize cases: 4:3, so halving and quartering both give whole
        // numbers.
        return Make(name, {QStringLiteral("-size"), QStringLiteral("80x60"), QStringLiteral("gradient:red-blue"),
                           QStringLiteral("-swirl"), QStringLiteral("90")});
    }

    static QString Identify(const QString& file, const QString& format)
    {
        QByteArray out;
        // A failed identify gives a fixed text, so the comparison fails with a readable value
        // instead of an empty string.
        if (!testsupport::Run(QStringLiteral("identify"), {QStringLiteral("-format"), format, file}, &out))
            return QStringLiteral("(identify failed)");
        return QString::fromUtf8(out).trimmed();
    }

    TBatchConvertOptions Options(const QString& format) const
    {
        TBatchConvertOptions o;
        o.OutputFolder = out_;
        o.Format = format;
        // Two workers, so every test also runs the batch with more than one worker.
        o.Workers = 2;
        return o;
    }

    std::vector<TBatchFileReport> Convert(const TBatchConvertOptions& o, const QStringList& entries)
    {
        TBatchConverter c(fm_, o);
        return c.Run(entries);
    }

    QStringList LeftOvers() const
    {
        // Lists every entry in the output folder, hidden ones included, whose name contains this
        // text; each test that calls this expects none after a run.
        return QDir(out_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".orvek5"));
    }

    TFormatManager fm_;
    QString src_;
    QString out_;
};

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which never equals a written file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(BatchConvertTest, FormatsResizeDepthAndPagesAsIdentifySeesThem)
{
    const QString jpg = Picture(QStringLiteral("a.jpg"));
    const QString png = Picture(QStringLiteral("b.png"));
    const QString grey = Make(QStringLiteral("g.png"), {QStringLiteral("-size"), QStringLiteral("64x64"),
                                                        QStringLiteral("gradient:white-black")});
    // Three pages of different sizes.
    Make(QStringLiteral("m.tif"), {QStringLiteral("-size"), QStringLiteral("30x20"), QStringLiteral("xc:red"),
                                   QStringLiteral("-size"), QStringLiteral("40x25"), QStringLiteral("xc:green"),
                                   QStringLiteral("-size"), QStringLiteral("50x30"), QStringLiteral("xc:blue")});
    // One conversion per row: input entry, target format, resize box, colour setting,
    // page-numbering flag, expected output name and what identify should print for it.
    struct Case {
        QString entry;
        QString format;
        int width, height; // 0: no resize
        bool ratio;
        int colors; // -1: no colour change
        bool pages;
        QString outName;
        QString identifyFormat;
        QString expected;
    };
    // Resize examples: 80 x 60 into 40 x 40 with the ratio kept scales by 1/2 to 40 x 30; into 100
    // x 20 the height limits, 20/60 gives 80/3 = 26.67, written as 27. Without the ratio, 50 x 50
    // is taken as given. The "?000n" suffix picks a page of the TIFF: 0002 is the 40 x 25 page,
    // written as m_0002 with page numbers and as plain m without; no suffix reads the first page,
    // 30 x 20.
    const Case cases[] = {
        {jpg, "PNG", 40, 40, true, -1, true, "a.png", "%m %w %h", "PNG 40 30"},
        {jpg, "PNG", 100, 20, true, -1, true, "a.png", "%w %h", "27 20"},  // the height limits
        {jpg, "BMP", 50, 50, false, -1, true, "a.bmp", "%m %w %h", "BMP3 50 50"},
        {png, "JPEG", 0, 0, true, 1, true, "b.jpg", "%m %[colorspace] %w %h", "JPEG Gray 80 60"},
        {png, "PNG", 0, 0, true, 2, true, "b.png", "%[type]", "Palette"},
        {grey, "BMP", 0, 0, true, 4, true, "g.bmp", "%k", "2"},
        {png, "BMP", 0, 0, true, 0, true, "b.bmp", "%z %w", "8 80"},
        {src_ + "/m.tif?0002", "PNG", 0, 0, true, -1, true, "m_0002.png", "%w %h", "40 25"},
        {src_ + "/m.tif?0003", "PNG", 0, 0, true, -1, false, "m.png", "%w %h", "50 30"},
        {src_ + "/m.tif", "PNG", 0, 0, true, -1, true, "m.png", "%w %h", "30 20"},
        // One page of a multi-page file in its own type: that page alone.
        {src_ + "/m.tif?0002", "TIFF", 0, 0, true, -1, true, "m_0002.tif", "%w %h ", "40 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.entry + " -> " + c.outName).toStdString());
        // The folder is emptied before each case, because some cases share an output name and an
        // existing target is skipped when Overwrite is off.
        QDir(out_).removeRecursively();
        QDir().mkpath(out_);
        TBatchConvertOptions o = Options(c.format);
        o.Resize = c.width > 0;
        o.Width = c.width;
        o.Height = c.height;
        o.KeepRatio = c.ratio;
        // A negative colour value in the table means no colour conversion; std::max keeps Colors
        // at zero then.
        o.ConvertColors = c.colors >= 0;
        o.Colors = std::max(c.colors, 0);
        o.PageNumbers = c.pages;
        const auto r = Convert(o, {c.entry});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Result, TBatchResult::Converted) << r[0].Error.toStdString();
        EXPECT_EQ(r[0].Target, out_ + "/" + c.outName);
        EXPECT_EQ(Identify(out_ + "/" + c.outName, c.identifyFormat), c.expected);
        // Checked after every case, not only at the end of the loop.
        EXPECT_TRUE(LeftOvers().isEmpty());
    }
}

// The batch reads a file with the codec the viewer would open it with: a
// JPEG-2000 code stream carries no box a signature test knows, so its
// extension names the codec and the sub-format it is read as.
TEST_F(BatchConvertTest, AFileIsReadByTheCodecTheViewerOpensItWith)
{
    // The test needs the OpenJPEG encoder to make a raw code stream with the .j2k extension.
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("opj_compress")));
    const QString ppm = Make(QStringLiteral("s.ppm"), {QStringLiteral("-size"), QStringLiteral("24x16"),
                                                       QStringLiteral("gradient:red-blue"), QStringLiteral("-depth"),
                                                       QStringLiteral("8")});
    const QString stream = src_ + QStringLiteral("/s.j2k");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("opj_compress"),
                                 {QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("-i"), ppm,
                                  QStringLiteral("-o"), stream}));
    TBitmap viewed;
    // LoadGraphic returns 0 on success; the size the viewer reads becomes the expected size of the
    // batch output.
    ASSERT_EQ(fm_.LoadGraphic(stream, &viewed), 0);
    const auto r = Convert(Options(QStringLiteral("BMP")), {stream});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Result, TBatchResult::Converted) << r[0].Error.toStdString();
    EXPECT_EQ(Identify(out_ + QStringLiteral("/s.bmp"), QStringLiteral("%w %h")),
              QStringLiteral("%1 %2").arg(viewed.Width()).arg(viewed.Height()));
}

TEST_F(BatchConvertTest, ExistingTargetIsSkippedWithoutOverwriteAndReplacedWithIt)
{
    const QString jpg = Picture(QStringLiteral("a.jpg"));
    // A target written by hand, so the test can tell whether the batch kept it or replaced it.
    const QString target = out_ + QStringLiteral("/a.png");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    TBatchConvertOptions o = Options(QStringLiteral("PNG"));
    auto r = Convert(o, {jpg});
    ASSERT_EQ(r.size(), 1u);
    // Overwrite is off by default, so the existing a.png is reported as skipped and keeps its
    // bytes.
    EXPECT_EQ(r[0].Result, TBatchResult::Skipped);
    EXPECT_EQ(Bytes(target), QByteArray("keep me"));

    o.Overwrite = true;
    r = Convert(o, {jpg});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Result, TBatchResult::Converted);
    // With Overwrite on, the same run replaces the text file with a real 80 x 60 PNG.
    EXPECT_EQ(Identify(target, QStringLiteral("%m %w %h")), QStringLiteral("PNG 80 60"));
}

TEST_F(BatchConvertTest, AFailingFileIsReportedAndTheRestGoOn)
{
    QStringList entries;
    // Six entries, the third and fifth of them corrupt, plus a missing file: 7 in all, 4 of them
    // good.
    for (int i = 0; i < 6; ++i) {
        if (i == 2 || i == 4) {
            // A JPEG start followed by garbage.
            const QString bad = src_ + QStringLiteral("/bad%1.jpg").arg(i);
            QFile f(bad);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, '\x5A'));
            f.close();
            entries << bad;
        } else {
            entries << Picture(QStringLiteral("p%1.jpg").arg(i));
        }
    }
    entries << src_ + QStringLiteral("/missing.jpg");
    TBatchConvertOptions o = Options(QStringLiteral("PNG"));
    o.Resize = true;
    o.Width = 20;
    o.Height = 20;
    // Three workers: the progress callback must still count up by exactly one per call, 1 to 7.
    o.Workers = 3;
    int last = 0;
    TBatchConverter c(fm_, o);
    c.OnFileDone = [&](int done, int total, const TBatchFileReport&) {
        EXPECT_EQ(done, last + 1);
        EXPECT_EQ(total, 7);
        last = done;
    };
    const auto r = c.Run(entries);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(last, 7);
    int converted = 0;
    for (const TBatchFileReport& f : r) {
        const bool bad = f.Source.contains(QStringLiteral("bad")) || f.Source.contains(QStringLiteral("missing"));
        EXPECT_EQ(f.Result, bad ? TBatchResult::Failed : TBatchResult::Converted) << f.Source.toStdString();
        if (bad) {
            EXPECT_FALSE(f.Error.isEmpty());
            // A failed file must leave no target behind, whether it broke while reading or did not
            // exist.
            EXPECT_FALSE(QFileInfo::exists(f.Target)) << "nothing written for a failed file";
        } else {
            ++converted;
            // The options here do not set KeepRatio, so the expected 20 x 15 (80 x 60 scaled by
            // 1/4 into 20 x 20) shows that the ratio is kept by default.
            EXPECT_EQ(Identify(f.Target, QStringLiteral("%w %h")), QStringLiteral("20 15"));
        }
    }
    EXPECT_EQ(converted, 4);
    EXPECT_TRUE(LeftOvers().isEmpty());
}

TEST_F(BatchConvertTest, SameFormatWithoutProcessingIsCopiedUnchanged)
{
    const QString png = Picture(QStringLiteral("b.png"));
    const auto r = Convert(Options(QStringLiteral("PNG")), {png});
    ASSERT_EQ(r.size(), 1u);
    // PNG to PNG with no resize, colour change or script: the file is copied byte for byte, not
    // re-encoded.
    EXPECT_EQ(r[0].Result, TBatchResult::Copied);
    EXPECT_EQ(Bytes(out_ + QStringLiteral("/b.png")), Bytes(png));

    // Into its own folder with overwrite: the file is its own output and
    // stays as it is.
    TBatchConvertOptions o = Options(QStringLiteral("PNG"));
    // The "/./" makes the path text differ from the source folder while pointing at the same
    // folder; the batch still sees that source and target are one file and skips it, even with
    // Overwrite on.
    o.OutputFolder = src_ + QStringLiteral("/./");
    o.Overwrite = true;
    const QByteArray before = Bytes(png);
    const auto self = Convert(o, {png});
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0].Result, TBatchResult::Skipped);
    EXPECT_EQ(Bytes(png), before);
}

TEST_F(BatchConvertTest, TwoSourcesOfOneOutputNameDoNotOverwriteEachOther)
{
    QDir().mkpath(src_ + QStringLiteral("/x"));
    QDir().mkpath(src_ + QStringLiteral("/y"));
    const QString first = Picture(QStringLiteral("x/a.jpg"));
    const QString second = Make(QStringLiteral("y/a.jpg"), {QStringLiteral("-size"), QStringLiteral("10x10"), QStringLiteral("xc:red")});
    TBatchConvertOptions o = Options(QStringLiteral("PNG"));
    o.Overwrite = true;
    // Both sources map to out_/a.png; with Overwrite on, the first is written and the second is
    // reported as failed instead of replacing it.
    const auto r = Convert(o, {first, second});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Result, TBatchResult::Converted);
    EXPECT_EQ(r[1].Result, TBatchResult::Failed);
    // The 80 x 60 size shows the surviving file is the first source's, not the 10 x 10 red square.
    EXPECT_EQ(Identify(out_ + QStringLiteral("/a.png"), QStringLiteral("%w %h")), QStringLiteral("80 60"));
}

TEST_F(BatchConvertTest, StopLeavesTheFilesNotStartedUntouched)
{
    QStringList entries;
    for (int i = 0; i < 5; ++i)
        entries << Picture(QStringLiteral("s%1.jpg").arg(i));
    TBatchConvertOptions o = Options(QStringLiteral("PNG"));
    // One worker runs the files in order, so stopping after the second report leaves the later
    // files unstarted.
    o.Workers = 1;
    TBatchConverter c(fm_, o);
    c.OnFileDone = [&](int done, int, const TBatchFileReport&) {
        if (done == 2)
            c.Stop();
    };
    const auto r = c.Run(entries);
    EXPECT_TRUE(c.Stopped());
    // Between 2 and 4 reports: the file in progress when Stop is called may still finish, but the
    // fifth never starts.
    ASSERT_GE(r.size(), 2u);
    ASSERT_LT(r.size(), 5u);
    EXPECT_FALSE(QFileInfo::exists(out_ + QStringLiteral("/s4.png")));
}

TEST(BatchOutputPath, PageSuffixAndExtension)
{
    // Shows the rules: a trailing slash on the folder is allowed, the page suffix becomes "_0003"
    // only with page numbers, only the last extension is replaced, and a name without one gets the
    // new extension added.
    EXPECT_EQ(BatchOutputPath("/o/", "/in/scan.tif?0003", ".png", true), QStringLiteral("/o/scan_0003.png"));
    EXPECT_EQ(BatchOutputPath("/o", "/in/scan.tif?0003", ".png", false), QStringLiteral("/o/scan.png"));
    EXPECT_EQ(BatchOutputPath("/o", "/in/a.b.jpg", ".bmp", true), QStringLiteral("/o/a.b.bmp"));
    EXPECT_EQ(BatchOutputPath("/o", "/in/noext", ".png", true), QStringLiteral("/o/noext.png"));
}

TEST_F(BatchConvertTest, TheScriptRunsOnEveryPictureUnderItsOutputName)
{
    const QString a = Picture(QStringLiteral("a.png"));
    const QString b = Picture(QStringLiteral("b.png"));
    TBatchConvertOptions o = Options(QStringLiteral("PNG"));
    o.RunScript = true;
    // The script runner is called from the worker threads, so the shared list is guarded by a
    // mutex.
    std::mutex m;
    QStringList names;
    TBatchConverter c(fm_, o);
    c.ScriptHasImageFilters = true;
    c.ScriptRunner = [&](TBitmap& bitmap, const QString& name) {
        std::lock_guard<std::mutex> lock(m);
        names << name;
        // A script that fails on one picture fails that file only.
        return name.endsWith(QLatin1String("b.png")) || bitmap.Empty() ? 1 : 0;
    };
    const auto r = c.Run({a, b});
    ASSERT_EQ(r.size(), 2u);
    names.sort();
    // The runner receives each picture's output path, not its source path.
    EXPECT_EQ(names, (QStringList{out_ + "/a.png", out_ + "/b.png"}));
    EXPECT_EQ(r[0].Result, TBatchResult::Converted);
    EXPECT_EQ(r[1].Result, TBatchResult::Failed);
    // A failing script leaves no file behind for that picture.
    EXPECT_FALSE(QFileInfo::exists(out_ + "/b.png"));

    // A script without image filters changes nothing: the file is copied.
    TBatchConverter copy(fm_, o);
    copy.ScriptHasImageFilters = false;
    // This runner would fail every picture; the Copied result shows it is never called when the
    // script has no image filters.
    copy.ScriptRunner = [](TBitmap&, const QString&) { return 1; };
    QDir(out_).removeRecursively();
    QDir().mkpath(out_);
    const auto plain = copy.Run({a});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].Result, TBatchResult::Copied);
}

namespace {

QByteArray Rgb(const QString& file)
{
    QByteArray out;
    // Decodes any file to raw 8-bit RGB on standard output, so pictures in different containers
    // can be compared pixel for pixel.
    testsupport::Run(QStringLiteral("convert"), {file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")},
                     &out);
    return out;
}

} // namespace

// A JPEG cut short reads as far as its data goes; the batch writes that
// picture (or skips it, as set) and says the file is damaged, for a small
// file as for a large one, through the format plug-in and the program's own
// codec alike.
TEST_F(BatchConvertTest, TruncatedJpegsAreListedAsDamagedAndWrittenOrSkipped)
{
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("djpeg")));
    QStringList entries;
    struct Cut {
        const char* name;
        const char* size;
        double keep;
    } cuts[] = {{"small", "160x120", 0.5}, {"large", "900x700", 0.8}};
    for (const Cut& c : cuts) {
        const QString whole = Make(QStringLiteral("%1-whole.jpg").arg(c.name),
                                   {QStringLiteral("-seed"), QStringLiteral("4"), QStringLiteral("-size"),
                                    QString::fromLatin1(c.size), QStringLiteral("plasma:"), QStringLiteral("-attenuate"),
                                    QStringLiteral("0.3"), QStringLiteral("+noise"), QStringLiteral("Gaussian"),
                                    QStringLiteral("-quality"), QStringLiteral("90")});
        const QByteArray bytes = Bytes(whole);
        const QString cut = src_ + QStringLiteral("/%1.jpg").arg(c.name);
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(qsizetype(bytes.size() * c.keep)));
        f.close();
        entries << cut;
    }
    ASSERT_GT(QFileInfo(entries[1]).size(), 200000) << "a file the host reads with its callbacks";
    ASSERT_LT(QFileInfo(entries[0]).size(), 200000);

    for (bool plugin : {true, false}) {
        SCOPED_TRACE(plugin ? "format plug-in" : "the program's codec");
        // Without the plug-in the program writes no PNG: BMP then.
        TFormatManager own;
        // A manager without the plug-in loaded uses only the program's own codecs.
        TFormatManager& fm = plugin ? fm_ : own;
        const QString format = plugin ? QStringLiteral("PNG") : QStringLiteral("BMP");
        for (bool skip : {false, true}) {
            SCOPED_TRACE(skip ? "skipped" : "written");
            // Earlier outputs are removed first, since an existing target would be skipped and
            // hide the result being tested.
            for (const QString& e : entries)
                QFile::remove(out_ + QLatin1Char('/') + QFileInfo(e).completeBaseName() + QLatin1Char('.') +
                              format.toLower());
            TBatchConvertOptions o = Options(format);
            // SkipDamaged decides whether a picture read from a damaged file is written or
            // skipped; either way the report must mark it as damaged.
            o.SkipDamaged = skip;
            TBatchConverter c(fm, o);
            const auto r = c.Run(entries);
            ASSERT_EQ(r.size(), 2u);
            for (const TBatchFileReport& f : r) {
                SCOPED_TRACE(f.Source.toStdString());
                EXPECT_TRUE(f.Damaged);
                EXPECT_TRUE(f.Warning.startsWith(QStringLiteral("Damaged JPEG file"))) << f.Warning.toStdString();
                if (skip) {
                    EXPECT_EQ(f.Result, TBatchResult::Skipped);
                    EXPECT_FALSE(QFileInfo::exists(f.Target));
                    continue;
                }
                EXPECT_EQ(f.Result, TBatchResult::Converted);
                // What djpeg makes of the same cut file, pixel for pixel.
                const QString ref = out_ + QStringLiteral("/ref.ppm");
                // Run through sh with "; true" so the shell's exit status is 0 even if djpeg
                // returns an error for the damaged file; its output file is what counts.
                testsupport::Run(QStringLiteral("sh"),
                                 {QStringLiteral("-c"), QStringLiteral("djpeg '%1' > '%2'; true").arg(f.Source, ref)});
                const QByteArray want = Rgb(ref);
                ASSERT_FALSE(want.isEmpty());
                // The picture the batch wrote must match djpeg's reading of the same cut file
                // pixel for pixel.
                EXPECT_TRUE(Rgb(f.Target) == want);
            }
        }
    }
    EXPECT_TRUE(LeftOvers().isEmpty());
}
