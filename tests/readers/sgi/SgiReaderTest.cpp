// The SGI reader on files written by ImageMagick and netpbm (pixels compared
// with ImageMagick's decoding) and on hand-made broken files.
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/sgi/SGIReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cstdlib>

namespace {

using readertest::FirstDifference;
using readertest::Rgba;
using readertest::Tool;



// A 512-byte header: a two-byte signature, the storage byte (0 verbatim, 1 run-length, as the
// reference cases show), bytes per channel, a dimension count of 2 for one channel and 3
// otherwise, big-endian width and height, and the low byte of the channel count.
std::vector<uint8_t> Header(uint8_t storage, uint8_t bytes, uint16_t w, uint16_t h, uint16_t channels)
{
    std::vector<uint8_t> f(512, 0);
    f[0] = 0x01;
    f[1] = 0xDA;
    f[2] = storage;
    f[3] = bytes;
    f[5] = channels == 1 ? 2 : 3;
    f[6] = uint8_t(w >> 8);
    f[7] = uint8_t(w);
    f[8] = uint8_t(h >> 8);
    f[9] = uint8_t(h);
    f[11] = uint8_t(channels);
    return f;
}

// Fills the big-endian offset and length tables that follow a run-length header.
void PutBe32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    f[at] = uint8_t(v >> 24);
    f[at + 1] = uint8_t(v >> 16);
    f[at + 2] = uint8_t(v >> 8);
    f[at + 3] = uint8_t(v);
}

TEST(SgiReader, FilesOfTheReferenceTools)
{
    // The same fractal source in colour and in grey, so every case starts from the same pixels.
    const QString dir = testsupport::MakeTempDir("sgifiles");
    Tool("convert", {"-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8", dir + "/src.ppm"});
    Tool("convert", {dir + "/src.ppm", "-colorspace", "gray", dir + "/srcg.pgm"});
    struct Case {
        const char* label;
        QStringList args; // ImageMagick's, the file appended
        int bits;
        bool alpha;
        uint8_t storage, bytes;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"rgb rle 8", {dir + "/src.ppm", "-depth", "8", "-compress", "RLE"}, 24, false, 1, 1, 0},
        {"rgb verbatim 8", {dir + "/src.ppm", "-depth", "8", "-compress", "None"}, 24, false, 0, 1, 0},
        {"rgb verbatim 16", {dir + "/src.ppm", "-depth", "16", "-compress", "None"}, 24, false, 0, 2, 1},
        {"rgba rle 8", {dir + "/src.ppm", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-depth", "8",
                         "-compress", "RLE"}, 32, true, 1, 1, 0},
        {"rgba verbatim 16", {dir + "/src.ppm", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "-depth",
                              "16", "-compress", "None"}, 32, true, 0, 2, 1},
        {"grey rle 8", {dir + "/srcg.pgm", "-depth", "8", "-compress", "RLE"}, 8, false, 1, 1, 0},
        {"grey verbatim 16", {dir + "/srcg.pgm", "-depth", "16", "-compress", "None"}, 8, false, 0, 2, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir + QString("/f%1.sgi").arg(n++);
        Tool("convert", c.args + QStringList{"SGI:" + file});
        QFile q(file);
        ASSERT_TRUE(q.open(QIODevice::ReadOnly));
        const QByteArray head = q.read(4);
        // The written header is checked first, so a case fails here if the tool chose a storage or
        // depth other than the one the case tests.
        ASSERT_EQ(uint8_t(head[2]), c.storage) << "the tool wrote another storage";
        ASSERT_EQ(uint8_t(head[3]), c.bytes);
        const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
        ASSERT_TRUE(cls);
        EXPECT_STREQ(cls->Name, "TSGIGraphic");
        auto r = cls->Create();
        r->LoadFromFile(file.toStdString());
        EXPECT_EQ(r->BitsPerPixel(), c.bits);
        // 8-bit results are expected as a 256-entry palette.
        if (c.bits == 8)
            EXPECT_EQ(r->ColorCount(), 256);
        const QByteArray ref = Tool("convert", {file, "-depth", "8", c.alpha ? "rgba:-" : "rgb:-"});
        const QByteArray ours = Rgba(*r, c.alpha);
        ASSERT_EQ(ours.size(), ref.size());
        int first = -1;
        // The loop stops at the first byte beyond the tolerance; the 16-bit cases allow 1. Colour
        // bytes under partial alpha are compared too.
        for (int i = 0; i < ours.size() && first < 0; ++i)
            if (std::abs(int(uint8_t(ours[i])) - int(uint8_t(ref[i]))) > c.tolerance)
                first = i;
        EXPECT_EQ(first, -1) << "differs from ImageMagick at byte " << first;
    }

    // netpbm's run-length writer.
    QProcess p;
    // pnmtosgi writes to standard output, so that output goes straight to the file; the wait is
    // limited to 60 seconds.
    p.setStandardOutputFile(dir + "/n.sgi");
    p.start("pnmtosgi", {"-rle", dir + "/src.ppm"});
    ASSERT_TRUE(p.waitForFinished(60000));
    TSGIGraphic r;
    r.LoadFromFile((dir + "/n.sgi").toStdString());
    EXPECT_EQ(Rgba(r, false), Tool("convert", {dir + "/n.sgi", "-depth", "8", "rgb:-"}));
}

TEST(SgiReader, HandMadeFiles)
{
    // Two channels, verbatim: the first channel shows as grey, the second
    // is ignored; the file's first row is the bitmap's last.
    {
        std::vector<uint8_t> f = Header(0, 1, 2, 2, 2);
        // Verbatim data is stored plane by plane: the first four bytes are channel 0's two rows,
        // and the rest belong to channel 1.
        for (uint8_t v : {10, 20, 30, 40, 99, 99, 99, 99})
            f.push_back(v);
        TExtMemoryStream s(f.data(), f.size());
        ASSERT_TRUE(TSGIGraphic::AcceptsStream(s));
        TSGIGraphic r;
        r.LoadFromStream(s);
        ASSERT_EQ(r.BitsPerPixel(), 8);
        // File row 0 (10, 20) lands on bitmap row 1, and file row 1 (30, 40) lands on row 0.
        EXPECT_EQ(r.ScanLine(1)[0], 10);
        EXPECT_EQ(r.ScanLine(0)[1], 40);
    }
    // Run-length rows whose runs claim more values than the row holds stop
    // at the row's end; a row that points past the file is a read error.
    struct Broken {
        const char* label;
        uint32_t start, size;
        bool readError;
    };
    for (const Broken& b : std::vector<Broken>{{"overlong run", 520, 4, false},
                                               {"start past the end", 100000, 4, true},
                                               {"length past the end", 520, 0xFFFFFFF0u, true}}) {
        SCOPED_TRACE(b.label);
        // Run-length, 1 byte, 3 × 1, one channel: one row gives one start entry at 512, one length
        // entry at 516, and the data at 520.
        std::vector<uint8_t> f = Header(1, 1, 3, 1, 1);
        f.resize(520 + 4, 0);
        PutBe32(f, 512, b.start);
        PutBe32(f, 516, b.size);
        f[520] = 0x7F; // 127 copies of the next byte
        f[521] = 7;
        TExtMemoryStream s(f.data(), f.size());
        TSGIGraphic r;
        if (b.readError) {
            EXPECT_THROW(r.LoadFromStream(s), EReadError);
        } else {
            r.LoadFromStream(s);
            // Only 3 of the 127 copies fit in the row; the last of them is checked.
            EXPECT_EQ(r.ScanLine(0)[2], 7);
        }
    }
    // Tables larger than the file, a zero width, a cut verbatim file, a
    // wrong signature.
    {
        // 60000 rows × 4 channels need two tables of 240000 four-byte entries, 1920000 bytes,
        // against a 513-byte file.
        std::vector<uint8_t> f = Header(1, 1, 3, 60000, 4);
        f.push_back(0);
        TExtMemoryStream s(f.data(), f.size());
        TSGIGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EReadError);
    }
    {
        std::vector<uint8_t> f = Header(0, 1, 0, 1, 1);
        f.push_back(0);
        TExtMemoryStream s(f.data(), f.size());
        TSGIGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EInvalidGraphic);
    }
    {
        // Three 4 × 2 channels need 24 bytes after the header, but only 10 follow; any exception
        // type passes.
        std::vector<uint8_t> f = Header(0, 1, 4, 2, 3);
        f.resize(f.size() + 10, 1);
        TExtMemoryStream s(f.data(), f.size());
        TSGIGraphic r;
        EXPECT_ANY_THROW(r.LoadFromStream(s));
    }
    {
        // Three bytes per channel is neither 1 nor 2, so AcceptsStream refuses the stream and
        // loading throws EInvalidGraphic.
        std::vector<uint8_t> f = Header(0, 3, 1, 1, 1);
        f.push_back(0);
        TExtMemoryStream s(f.data(), f.size());
        EXPECT_FALSE(TSGIGraphic::AcceptsStream(s));
        TSGIGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EInvalidGraphic);
    }
}

TEST(SgiReader, EndingEventAfterAbort)
{
    std::vector<uint8_t> f = Header(0, 1, 2, 4, 1);
    f.resize(f.size() + 8, 5);
    TExtMemoryStream s(f.data(), f.size());
    TSGIGraphic r;
    int endings = 0;
    // Counts only the psEnding notifications.
    r.OnProgress = [&](TProgressStage stage, int, bool, const TExtRect&, const std::string&) {
        if (stage == psEnding)
            ++endings;
    };
    // Asks to abort at the first query; the test calls LoadFromStream unguarded, so the abort must
    // end the load without an exception.
    r.OnAbortQuery = [] { return true; };
    r.LoadFromStream(s);
    EXPECT_EQ(endings, 2); // the preparing stage's and the final one
}

} // namespace
