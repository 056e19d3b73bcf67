// The threaded decode at an eighth against libjpeg's own decode at scale
// 1/8, on files ImageMagick and cjpeg write: the same samples, or no
// picture at all (then the caller takes the library's road).
#include "../wincodecs/WinCodecTestSupport.h"
#include "JpegEighthReference.h"
#include "ReaderTestTools.h"
#include "TestSupport.h"
#include "qel_contract.h"
#include "readers/JpegEighth.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <vector>

namespace {

using jpegeighth::Difference;
using jpegeighth::TReference;
using readertest::Tool;
using wctest::ReadFile;

// libjpeg's own decode at 1/8 of the file.
TReference LibraryEighth(const QByteArray& file)
{
    return jpegeighth::LibraryEighth(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
}

using TImage = std::unique_ptr<QelImage, void (*)(QelImage*)>;

TImage Eighth(const QByteArray& file, int threads, size_t pieceBytes)
{
    TJpegEighthOptions o;
    o.threads = threads;
    o.pieceBytes = pieceBytes;
    return TImage(DecodeJpegEighth(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), o),
                  qelImageFree);
}

class JpegEighth : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QString(testsupport::MakeTempDir("eighth"));
        const QString d = *dir_;
        // Noisy photographic content, as a camera's picture is. The seed
        // keeps the files the same from run to run; with this one, the
        // quality-100 file cut for four threads has a piece whose decoding
        // keeps in step with the true one at the bit but a place of the MCU
        // off, so the piece before goes on through it to the next.
        Tool("convert", {"-seed", "59", "-size", "1203x805", "plasma:", "-attenuate", "0.3", "+noise", "Gaussian",
                         "-depth", "8", d + "/noisy.ppm"});
        Tool("convert", {"-size", "1000x701", "gradient:navy-orange", "-depth", "8", d + "/gradient.ppm"});
        Tool("convert", {d + "/noisy.ppm", "-quality", "90", d + "/photo.jpg"});
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static QString Path(const QString& name) { return *dir_ + "/" + name; }
    static QString* dir_;
};
QString* JpegEighth::dir_ = nullptr;

// Pieces of a few kilobytes put many meeting points in a small file;
// smooth content meets late, RGB files whose components share their tables
// meet at any place of the MCU.
TEST_F(JpegEighth, SamplesAreTheLibrarysEighthOnFilesOfCommonWriters)
{
    struct TCase {
        const char* name;
        QString tool;
        QStringList args;
    };
    const QString noisy = Path("noisy.ppm"), gradient = Path("gradient.ppm");
    const std::vector<TCase> cases = {
        {"magick-q90.jpg", "convert", {noisy, "-quality", "90"}},
        {"magick-q100.jpg", "convert", {noisy, "-quality", "100"}},
        {"magick-grey.jpg", "convert", {noisy, "-colorspace", "Gray", "-quality", "92"}},
        {"magick-gradient.jpg", "convert", {gradient, "-quality", "95"}},
        {"cjpeg-444.jpg", "cjpeg", {"-quality", "85", "-sample", "1x1", "-outfile", "", noisy}},
        {"cjpeg-optimized.jpg", "cjpeg", {"-quality", "75", "-sample", "1x1", "-optimize", "-outfile", "", noisy}},
        {"cjpeg-rgb.jpg", "cjpeg", {"-rgb", "-quality", "90", "-outfile", "", noisy}},
        {"cjpeg-grey-gradient.jpg", "cjpeg", {"-grayscale", "-quality", "50", "-outfile", "", gradient}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args = c.args;
        const QString out = Path(QString::fromLatin1(c.name));
        if (c.tool == "convert")
            args << out;
        else
            args[args.indexOf(QString())] = out;
        Tool(c.tool, args);
        const QByteArray file = ReadFile(out);
        const TReference ref = LibraryEighth(file);
        ASSERT_FALSE(ref.samples.empty());
        for (const auto& [threads, piece] : std::vector<std::pair<int, size_t>>{{1, 3000}, {4, 1500}, {3, 40000}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece));
            const TImage image = Eighth(file, threads, piece);
            ASSERT_TRUE(image);
            EXPECT_EQ(Difference(*image, ref), "");
        }
    }
    // The file road, as the first picture takes it.
    TJpegEighthOptions o;
    o.pieceBytes = 5000;
    const TImage fromFile(ReadJpegEighth(QFile::encodeName(Path("photo.jpg")).constData(), o), qelImageFree);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(Difference(*fromFile, LibraryEighth(ReadFile(Path("photo.jpg")))), "");
}

// Files whose decode at an eighth needs more than each block's DC, or that
// code their scan otherwise, are left to the library.
TEST_F(JpegEighth, OtherCodingsAreLeftToTheLibrary)
{
    const QString noisy = Path("noisy.ppm");
    const std::vector<std::pair<const char*, QStringList>> cases = {
        {"subsampled.jpg", {"-quality", "90", "-sample", "2x2"}},
        {"horizontal.jpg", {"-quality", "90", "-sample", "2x1"}},
        {"progressive.jpg", {"-quality", "90", "-sample", "1x1", "-progressive"}},
        {"restarts.jpg", {"-quality", "90", "-sample", "1x1", "-restart", "4"}},
        {"arithmetic.jpg", {"-quality", "90", "-sample", "1x1", "-arithmetic"}},
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        const QString out = Path(QString::fromLatin1(name));
        Tool("cjpeg", QStringList(args) << "-outfile" << out << noisy);
        EXPECT_FALSE(Eighth(ReadFile(out), 4, 2000));
    }
    Tool("convert", {noisy, "-colorspace", "CMYK", "-quality", "90", Path("cmyk.jpg")});
    EXPECT_FALSE(Eighth(ReadFile(Path("cmyk.jpg")), 4, 2000));
    EXPECT_FALSE(Eighth(QByteArray("\xFF\xD8\xFF\xD9", 4), 4, 2000));
}

// A cut or damaged scan gives either no picture or the library's own
// samples (which it decodes from the same bits); never anything else.
TEST_F(JpegEighth, DamagedScansGiveNoPictureOrTheLibrarysSamples)
{
    const QByteArray good = ReadFile(Path("photo.jpg"));
    ASSERT_GT(good.size(), 100000);
    std::vector<QByteArray> damaged;
    for (const double at : {0.3, 0.71, 0.999})
        damaged.push_back(good.left(int(good.size() * at)));
    for (const double at : {0.05, 0.5, 0.93}) {
        QByteArray d = good;
        const int i = int(d.size() * at);
        d[i] = char(~uint8_t(d[i]));
        d[i + 1] = char(0x5A);
        damaged.push_back(d);
    }
    QByteArray marker = good;
    marker[marker.size() / 2] = char(0xFF);
    marker[marker.size() / 2 + 1] = char(0xD3); // a restart marker where none belongs
    damaged.push_back(marker);
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("damage " + std::to_string(i));
        const TImage image = Eighth(damaged[i], 4, 4000);
        if (image) {
            EXPECT_EQ(Difference(*image, LibraryEighth(damaged[i])), "");
        }
    }
    // A cut file is never taken: the library fills what is missing.
    EXPECT_FALSE(Eighth(damaged[0], 4, 4000));

    // Fill bytes: a run of 0xFF before a stuffed zero reads as one 0xFF,
    // so the picture is the good file's.
    QByteArray filled = good;
    const int stuffed = int(filled.indexOf(QByteArray("\xFF\x00", 2), filled.size() / 2));
    ASSERT_GT(stuffed, 0);
    filled.insert(stuffed, QByteArray(3, char(0xFF)));
    const TImage image = Eighth(filled, 4, 4000);
    ASSERT_TRUE(image);
    EXPECT_EQ(Difference(*image, LibraryEighth(good)), "");
}

} // namespace
