// The thumbnail disk cache: its index file, the order it throws entries away
// in, which file an entry belongs to, and what clearing removes.
#include "windows/ThumbCache.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <map>

namespace {

using testsupport::MakeTempDir;

// A maker that counts its calls per file and fills a small picture whose
// blue value tells which call made it.
struct CountingMaker {
    std::map<QString, int> calls;
    int total = 0;
    TThumbMaker Maker()
    {
        return [this](const QString& file, TBitmap& bitmap, int w, int h, FormatImageInfo& info) {
            ++calls[QFileInfo(file).fileName()];
            ++total;
            bitmap.SetPixelFormat(pf24bit);
            bitmap.SetSize(std::min(w, 40), std::min(h, 30));
            for (int y = 0; y < bitmap.Height(); ++y) {
                uint8_t* row = bitmap.ScanLine(y);
                for (int x = 0; x < bitmap.Width(); ++x) {
                    row[x * 3] = uint8_t(std::min(255, total * 40));
                    row[x * 3 + 1] = 128;
                    row[x * 3 + 2] = 64;
                }
            }
            info.width = 400;
            info.height = 300;
            info.bitsPerSample = 24;
            return 0;
        };
    }
};

QString MakeFile(const QString& dir, const QString& name, const QByteArray& content = "picture")
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

class ThumbCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        images = MakeTempDir(QStringLiteral("thumbimages"));
        folder = MakeTempDir(QStringLiteral("thumbcache"));
        cache.SetFolder(folder);
    }
    int Get(const QString& path, int box = 100)
    {
        TBitmap bmp;
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        return cache.GetThumbnail(path, bmp, box, box, info, maker.Maker());
    }

    QString images, folder;
    TThumbCache cache;
    CountingMaker maker;
};

TEST_F(ThumbCacheTest, IndexRoundTripKeepsEveryEntryInOrder)
{
    const QStringList names = {QStringLiteral("a.jpg"), QStringLiteral("b b.png"), QStringLiteral("Grüße.tif")};
    for (const QString& n : names)
        ASSERT_EQ(Get(MakeFile(images, n)), 0);
    ASSERT_EQ(Get(images + QStringLiteral("/a.jpg"), 160), 0);
    ASSERT_TRUE(cache.WriteIndex());

    TThumbCache again;
    again.SetFolder(folder);
    ASSERT_TRUE(again.ReadIndex());
    const auto a = cache.Entries(), b = again.Entries();
    ASSERT_EQ(b.size(), 4u);
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].name.toStdString());
        EXPECT_EQ(b[i].name, a[i].name);
        EXPECT_EQ(b[i].size, a[i].size);
        EXPECT_EQ(b[i].timeLow, a[i].timeLow);
        EXPECT_EQ(b[i].timeHigh, a[i].timeHigh);
        EXPECT_EQ(b[i].boxWidth, a[i].boxWidth);
        EXPECT_EQ(b[i].imageWidth, 400);
        EXPECT_EQ(b[i].imageHeight, 300);
        EXPECT_EQ(b[i].bitsPerPixel, 24);
        EXPECT_EQ(b[i].thumbName, a[i].thumbName);
        EXPECT_DOUBLE_EQ(b[i].lastUse, a[i].lastUse);
    }
    // The second cache hands the thumbnails back without making them.
    TBitmap bmp;
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    const int before = maker.total;
    EXPECT_EQ(again.GetThumbnail(images + QStringLiteral("/b b.png"), bmp, 100, 100, info, maker.Maker()), 0);
    EXPECT_EQ(maker.total, before);
    EXPECT_EQ(bmp.Width(), 40);
    EXPECT_EQ(info.width, 400);
}

TEST_F(ThumbCacheTest, DamagedOrHostileIndexKeepsWhatCameBefore)
{
    ASSERT_EQ(Get(MakeFile(images, QStringLiteral("one.jpg"))), 0);
    ASSERT_EQ(Get(MakeFile(images, QStringLiteral("two.jpg"))), 0);
    ASSERT_TRUE(cache.WriteIndex());
    QFile f(folder + QStringLiteral("/qel5_cache.qcf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // An entry naming a path outside the folder is skipped (eviction would
    // delete it); a cut entry ends the reading.
    QByteArray hostile = bytes.mid(8, 2 + 8 + 2 + 41);
    hostile.replace(2, 7, "../evil");
    QByteArray damaged = bytes + hostile + bytes.mid(8, 20);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    TThumbCache again;
    again.SetFolder(folder);
    EXPECT_TRUE(again.ReadIndex());
    const auto entries = again.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, QStringLiteral("one.jpg"));
    EXPECT_EQ(entries[1].name, QStringLiteral("two.jpg"));
}

TEST_F(ThumbCacheTest, OverTheLimitTheLeastRecentlyUsedGoFirst)
{
    // Each stored thumbnail counts 4 KB; a request that finds the count
    // past the limit first throws away the 100 oldest entries.
    cache.SetLimitKB(4 * 120);
    QStringList paths;
    for (int i = 0; i < 120; ++i)
        paths << MakeFile(images, QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    for (const QString& p : paths)
        ASSERT_EQ(Get(p), 0);
    EXPECT_EQ(cache.TotalKB(), 120 * 4);
    // Using p000 again makes it the most recent one, without making it anew.
    ASSERT_EQ(Get(paths[0]), 0);
    EXPECT_EQ(maker.calls[QStringLiteral("p000.jpg")], 1);
    ASSERT_EQ(Get(MakeFile(images, QStringLiteral("new1.jpg"))), 0); // at the limit: kept
    EXPECT_EQ(cache.Entries().size(), 121u);
    QString goneFile; // p001's thumbnail, among the first to go
    for (const TCacheItem& e : cache.Entries())
        if (e.name == QFileInfo(paths[1]).fileName())
            goneFile = folder + QLatin1Char('/') + e.thumbName;
    ASSERT_FALSE(goneFile.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(goneFile));
    ASSERT_EQ(Get(MakeFile(images, QStringLiteral("new2.jpg"))), 0); // past it: 100 go first
    const auto entries = cache.Entries();
    ASSERT_EQ(entries.size(), 22u);
    EXPECT_EQ(entries[0].name, QStringLiteral("p101.jpg"));
    EXPECT_EQ(entries[18].name, QStringLiteral("p119.jpg"));
    EXPECT_EQ(entries[19].name, QStringLiteral("p000.jpg"));
    EXPECT_EQ(entries[20].name, QStringLiteral("new1.jpg"));
    EXPECT_EQ(entries[21].name, QStringLiteral("new2.jpg"));
    EXPECT_EQ(cache.TotalKB(), 22 * 4);
    // The thrown-away thumbnails' files are gone, the others stay.
    EXPECT_FALSE(QFileInfo::exists(goneFile));
    for (const TCacheItem& e : entries)
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + e.thumbName)) << e.thumbName.toStdString();
}

TEST_F(ThumbCacheTest, AnEntryBelongsToOneFileInOneBox)
{
    const QString jpg = MakeFile(images, QStringLiteral("same.jpg"));
    const QString png = MakeFile(images, QStringLiteral("same.png"));
    struct Step {
        const char* what;
        std::function<void()> action;
        QString path;
        int box;
        int makes; // calls of the maker for this request
    } steps[] = {
        {"first request", [] {}, jpg, 100, 1},
        {"the same again", [] {}, jpg, 100, 0},
        {"same name, other extension", [] {}, png, 100, 1},
        {"same file, other box", [] {}, jpg, 160, 1},
        {"edited in place (other size)", [&] { MakeFile(images, QStringLiteral("same.jpg"), "changed picture"); }, jpg,
         100, 1},
        {"edited in place (other time, same size)",
         [&] {
             QFile f(jpg);
             f.open(QIODevice::ReadWrite);
             f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
         },
         jpg, 100, 1},
        {"its thumbnail file deleted",
         [&] {
             for (const TCacheItem& e : cache.Entries())
                 if (e.name == QLatin1String("same.png"))
                     QFile::remove(folder + QLatin1Char('/') + e.thumbName);
         },
         png, 100, 1},
        {"its thumbnail file larger than the box",
         [&] {
             for (const TCacheItem& e : cache.Entries())
                 if (e.name == QLatin1String("same.png")) {
                     QImage big(300, 300, QImage::Format_RGB888);
                     big.fill(Qt::red);
                     big.save(folder + QLatin1Char('/') + e.thumbName, "JPEG");
                 }
         },
         png, 100, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.action();
        const int before = maker.total;
        TBitmap bmp;
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        ASSERT_EQ(cache.GetThumbnail(s.path, bmp, s.box, s.box, info, maker.Maker()), 0);
        EXPECT_EQ(maker.total - before, s.makes);
        EXPECT_LE(bmp.Width(), s.box);
        EXPECT_LE(bmp.Height(), s.box);
    }
    // A file in the cache's own folder is never cached.
    const QString inside = MakeFile(folder, QStringLiteral("inside.jpg"));
    const size_t n = cache.Entries().size();
    EXPECT_EQ(Get(inside), 0);
    EXPECT_EQ(Get(inside), 0);
    EXPECT_EQ(maker.calls[QStringLiteral("inside.jpg")], 2);
    EXPECT_EQ(cache.Entries().size(), n);
}

TEST_F(ThumbCacheTest, AStaleFileOfTheSameNameIsReplaced)
{
    const QString path = MakeFile(images, QStringLiteral("stale.jpg"));
    // The name the thumbnail is filed under, from a cache in another folder.
    QString thumbFile;
    {
        TThumbCache other;
        other.SetFolder(MakeTempDir(QStringLiteral("thumbcache-other")));
        CountingMaker otherMaker;
        TBitmap bmp;
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        ASSERT_EQ(other.GetThumbnail(path, bmp, 100, 100, info, otherMaker.Maker()), 0);
        ASSERT_EQ(other.Entries().size(), 1u);
        thumbFile = folder + QLatin1Char('/') + other.Entries()[0].thumbName;
    }
    // A thumbnail file no entry claims (a lost index): never shown.
    QImage wrong(20, 20, QImage::Format_RGB888);
    wrong.fill(Qt::red);
    ASSERT_TRUE(wrong.save(thumbFile, "JPEG"));
    TBitmap bmp;
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    ASSERT_EQ(cache.GetThumbnail(path, bmp, 100, 100, info, maker.Maker()), 0);
    EXPECT_EQ(maker.total, 1);
    EXPECT_EQ(bmp.Width(), 40);
    TBitmap again;
    ASSERT_TRUE(LoadThumbJpeg(thumbFile, again));
    EXPECT_EQ(again.Width(), 40);
}

TEST_F(ThumbCacheTest, ClearingDeletesOnlyTheCachesOwnFiles)
{
    ASSERT_EQ(Get(MakeFile(images, QStringLiteral("x.jpg"))), 0);
    ASSERT_EQ(Get(MakeFile(images, QStringLiteral("y.jpg"))), 0);
    const QString notes = MakeFile(folder, QStringLiteral("notes.txt"), "mine");
    const QString look = MakeFile(folder, QStringLiteral("x.jpg.123.4.5.100x100.jpg"), "looks like one");
    QDir(folder).mkdir(QStringLiteral("sub"));
    const QString deeper = MakeFile(folder + QStringLiteral("/sub"), QStringLiteral("keep.jpg"));
    const auto entries = cache.Entries();
    ASSERT_EQ(entries.size(), 2u);
    cache.Clear();
    EXPECT_TRUE(cache.Entries().empty());
    EXPECT_EQ(cache.TotalKB(), 0);
    for (const TCacheItem& e : entries)
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + e.thumbName));
    EXPECT_TRUE(QFileInfo::exists(notes));
    EXPECT_TRUE(QFileInfo::exists(look));
    EXPECT_TRUE(QFileInfo::exists(deeper));
    // The emptied index is written, so a restart finds nothing either.
    TThumbCache again;
    again.SetFolder(folder);
    EXPECT_TRUE(again.ReadIndex());
    EXPECT_TRUE(again.Entries().empty());
}

TEST(ThumbGeometry, FitAndJpegScale)
{
    struct Case {
        int w, h, box, fitW, fitH, scale;
    } cases[] = {
        {4000, 3000, 160, 160, 120, 1},  // 1/8 gives 500 x 375, still covering
        {1000, 750, 160, 160, 120, 2},   // 1/8 gives 125: too small; 2/8 gives 250
        {640, 480, 160, 160, 120, 2},    // 1/8 gives 80 x 60: 2/8 gives 160 x 120
        {100, 50, 160, 100, 50, 8},      // fits already: full scale
        {3000, 4000, 160, 120, 160, 1},
        {1, 10000, 160, 1, 160, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        int fw = 0, fh = 0;
        FitIntoBox(c.w, c.h, c.box, c.box, fw, fh);
        EXPECT_EQ(fw, c.fitW);
        EXPECT_EQ(fh, c.fitH);
        EXPECT_EQ(JpegScaleFor(c.w, c.h, c.box, c.box), c.scale);
    }
}

// djpeg's picture of a file at a scale, as 24-bit RGB; null when djpeg
// gives none. Warnings (a cut-off file) still give a picture.
QImage Djpeg(const QString& file, const QString& scale, const QString& out)
{
    QProcess p;
    p.setStandardOutputFile(out);
    p.start(QStringLiteral("djpeg"), {QStringLiteral("-scale"), scale, QStringLiteral("-dct"), QStringLiteral("int"),
                                      QStringLiteral("-pnm"), file});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() == 1)
        return {};
    return QImage(out, "PNM").convertToFormat(QImage::Format_RGB888);
}

QImage Thumbnail(const QString& file, int box, int& rc, FormatImageInfo& info)
{
    TBitmap bmp;
    qelDefaultImageInfo(&info);
    rc = MakeThumbnailAnyThread(file, bmp, box, box, info);
    return rc == 0 ? BitmapToImage(bmp) : QImage();
}

// Photos made by ImageMagick, thumbnailed on a worker's road, against
// libjpeg's own djpeg at the scale the box asks for: where that scale fits
// the box the pixels are djpeg's; elsewhere they are djpeg's fitted by the
// same smooth step (the scaled size, rounded up, sets the aspect).
TEST(JpegThumbnails, PixelsAreDjpegsAtTheScaleOfTheBox)
{
    if (!testsupport::HaveTool(QStringLiteral("convert")) || !testsupport::HaveTool(QStringLiteral("djpeg")))
        GTEST_SKIP() << "ImageMagick's convert or djpeg is missing";
    const QString dir = MakeTempDir(QStringLiteral("jpegthumbs"));
    struct Case {
        const char* name;
        int w, h, box;
        QStringList options;
        const char* scale;
    } cases[] = {
        {"photo444", 400, 300, 50, {"-quality", "90", "-sampling-factor", "1x1"}, "1/8"},
        {"photo420", 400, 300, 50, {"-quality", "75", "-sampling-factor", "2x2"}, "1/8"},
        {"portrait422", 240, 320, 40, {"-sampling-factor", "2x1"}, "1/8"},
        {"grey", 320, 240, 40, {"-colorspace", "Gray"}, "1/8"},
        {"progressive", 400, 300, 50, {"-interlace", "JPEG"}, "1/8"},
        {"fitted", 401, 300, 100, {"-quality", "85"}, "2/8"},
        {"odd", 997, 13, 100, {"-sampling-factor", "2x2"}, "1/8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".jpg");
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                     QStringList{QStringLiteral("-size"), QStringLiteral("%1x%2").arg(c.w).arg(c.h),
                                                 QStringLiteral("plasma:"), QStringLiteral("-attenuate"),
                                                 QStringLiteral("0.3"), QStringLiteral("+noise"),
                                                 QStringLiteral("Gaussian")} +
                                         c.options + QStringList{file}));
        const QImage ref = Djpeg(file, QLatin1String(c.scale), file + QStringLiteral(".pnm"));
        ASSERT_FALSE(ref.isNull());
        int fw = 0, fh = 0;
        FitIntoBox(ref.width(), ref.height(), c.box, c.box, fw, fh);
        const QImage expected =
            ref.size() == QSize(fw, fh) ? ref : ref.scaled(fw, fh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int rc = -1;
        FormatImageInfo info;
        const QImage got = Thumbnail(file, c.box, rc, info);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(got.size(), QSize(fw, fh));
        EXPECT_TRUE(got == expected.convertToFormat(QImage::Format_RGB888));
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.bitsPerSample, QByteArray(c.name) == "grey" ? 8 : 24);
    }
}

// One worker makes thumbnails of files of every size in turn: a smaller
// file after a larger one is that file and nothing of the one before; a
// cut-off photo gives what libjpeg makes of it, a lone signature or a PNG
// named like a JPEG are no photo.
TEST(JpegThumbnails, EachFileIsReadAfreshOneAfterAnother)
{
    if (!testsupport::HaveTool(QStringLiteral("convert")) || !testsupport::HaveTool(QStringLiteral("djpeg")))
        GTEST_SKIP() << "ImageMagick's convert or djpeg is missing";
    const QString dir = MakeTempDir(QStringLiteral("jpegthumbseq"));
    const QString big = dir + QStringLiteral("/big.jpg");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("800x600"), QStringLiteral("plasma:"),
                                  QStringLiteral("+noise"), QStringLiteral("Gaussian"), QStringLiteral("-quality"),
                                  QStringLiteral("95"), big}));
    QFile in(big);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = dir + QStringLiteral("/cut.jpg");
    const QString sig = dir + QStringLiteral("/sig.jpg");
    const QString png = dir + QStringLiteral("/png.jpg");
    MakeFile(dir, QStringLiteral("cut.jpg"), bytes.left(bytes.size() / 3));
    MakeFile(dir, QStringLiteral("sig.jpg"), QByteArray("\xFF\xD8\xFF", 3));
    QImage(40, 20, QImage::Format_RGB888).save(png, "PNG");

    int rc = -1;
    FormatImageInfo info;
    const QImage whole = Thumbnail(big, 50, rc, info);
    ASSERT_EQ(rc, 0);
    const QImage cutRef = Djpeg(cut, QStringLiteral("1/8"), cut + QStringLiteral(".pnm"));
    ASSERT_FALSE(cutRef.isNull());
    const QImage fromCut = Thumbnail(cut, 50, rc, info);
    if (rc == 0) {
        EXPECT_TRUE(fromCut == cutRef.scaled(50, 38, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        EXPECT_FALSE(fromCut == whole);
    }
    EXPECT_TRUE(Thumbnail(sig, 50, rc, info).isNull());
    EXPECT_NE(rc, 0);
    const QImage fromPng = Thumbnail(png, 50, rc, info);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(fromPng.size(), QSize(40, 20));
    EXPECT_TRUE(Thumbnail(big, 50, rc, info) == whole);
    EXPECT_TRUE(Thumbnail(dir + QStringLiteral("/missing.jpg"), 50, rc, info).isNull());
}

} // namespace

// Entries the index brings back are found by the next request; entries
// that went (evicted, cleared) are made again.
TEST_F(ThumbCacheTest, EntriesFromTheIndexAreFoundAndGoneOnesAreMadeAgain)
{
    std::vector<QString> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(MakeFile(images, QStringLiteral("f%1.jpg").arg(i)));
    for (const QString& f : files)
        ASSERT_EQ(Get(f), 0);
    ASSERT_EQ(maker.total, 5);
    ASSERT_TRUE(cache.WriteIndex());

    TThumbCache again;
    again.SetFolder(folder);
    ASSERT_TRUE(again.ReadIndex());
    CountingMaker second;
    auto get = [&](TThumbCache& c, const QString& f) {
        TBitmap bmp;
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        return c.GetThumbnail(f, bmp, 100, 100, info, second.Maker());
    };
    for (const QString& f : files)
        ASSERT_EQ(get(again, f), 0);
    EXPECT_EQ(second.total, 0) << "every thumbnail came from the cache";

    // Over the limit the oldest go first; asked again, they are made again.
    cache.SetLimitKB(8);
    ASSERT_EQ(Get(files[0]), 0); // evicts all five, then makes this one
    EXPECT_EQ(maker.total, 6);
    ASSERT_EQ(Get(files[1]), 0);
    EXPECT_EQ(maker.total, 7);
    ASSERT_EQ(Get(files[0]), 0);
    EXPECT_EQ(maker.total, 7) << "made after the eviction: found again";

    cache.Clear();
    ASSERT_EQ(Get(files[0]), 0);
    EXPECT_EQ(maker.total, 8);
}
