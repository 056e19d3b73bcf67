// The TIFF and EPS readers on files written by ImageMagick and tiffcp
// (pixels compared with ImageMagick's decoding) and on files built here.
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/tiff/TIFFReader.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <map>

namespace {

using readertest::FirstDifference;
using readertest::Rgba;
using readertest::Tool;




// A little-endian TIFF: the tags given (SHORT or LONG values), one strip.
std::vector<uint8_t> Tiff(std::map<uint16_t, std::vector<uint32_t>> tags, const std::vector<uint8_t>& strip,
                          bool longs = false)
{
    // Little-endian header: "II", 42, and the first directory at offset 8.
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Both writers append little-endian values: put16 the low 16 bits, and put32 low half first.
    auto put16 = [&](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    // A strip offset entry is always added. Since std::map keeps its keys sorted, the entries are
    // written in ascending tag order.
    tags[273] = {0}; // patched below
    // A given byte count is kept, so a file can declare a size other than the strip's real size.
    if (!tags.count(279))
        tags[279] = {uint32_t(strip.size())};
    // The entry count takes 2 bytes, each entry 12, and the next-directory offset 4; for example,
    // 6 tags give 78 bytes.
    const size_t dirSize = 2 + 12 * tags.size() + 4;
    std::vector<uint8_t> extra;
    // Values too large for an entry are stored right after the directory.
    const size_t extraAt = 8 + dirSize;
    std::vector<uint8_t> dir;
    put16(dir, uint32_t(tags.size()));
    size_t stripField = 0;
    for (auto& [tag, values] : tags) {
        // Strip offsets and byte counts are always LONG; other tags are SHORT unless longs is set.
        const bool asLong = longs || tag == 273 || tag == 279;
        put16(dir, tag);
        put16(dir, asLong ? 4 : 3);
        put32(dir, uint32_t(values.size()));
        const size_t size = values.size() * (asLong ? 4 : 2);
        std::vector<uint8_t> bytes;
        for (uint32_t v : values)
            asLong ? put32(bytes, v) : put16(bytes, v);
        // The value field begins 8 bytes into the entry, which is where dir now ends, offset by
        // the 8-byte header.
        if (tag == 273)
            stripField = 8 + dir.size();
        // Values of up to 4 bytes are stored in the entry, padded with zeros; larger ones go to
        // the extra area, and the entry holds their offset.
        if (size <= 4) {
            bytes.resize(4, 0);
            dir.insert(dir.end(), bytes.begin(), bytes.end());
        } else {
            put32(dir, uint32_t(extraAt + extra.size()));
            extra.insert(extra.end(), bytes.begin(), bytes.end());
        }
    }
    // A next-directory offset of 0: the file holds a single image.
    put32(dir, 0);
    f.insert(f.end(), dir.begin(), dir.end());
    f.insert(f.end(), extra.begin(), extra.end());
    // The strip follows the extra values, and its offset is written over the placeholder, low byte
    // first.
    const uint32_t stripAt = uint32_t(f.size());
    for (int k = 0; k < 4; ++k)
        f[stripField + size_t(k)] = uint8_t(stripAt >> (8 * k));
    f.insert(f.end(), strip.begin(), strip.end());
    return f;
}

// Loads from memory, so read errors and invalid data come out of LoadFromStream as exceptions.
void Load(TTIFFGraphic& r, const std::vector<uint8_t>& f)
{
    TExtMemoryStream s(f.data(), f.size());
    r.LoadFromStream(s);
}

} // namespace

TEST(TiffReader, CodingsAndLayoutsAgainstImageMagick)
{
    const QString dir = testsupport::MakeTempDir("tifffiles");
    // A fixed seed and an odd size of 37x23 give the same source on every run, with rows that are
    // not a multiple of common block sizes.
    Tool("convert", {"-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8", dir + "/src.ppm"});
    Tool("convert", {dir + "/src.ppm", "-depth", "8", "-compress", "None", dir + "/plain.tif"});
    struct Case {
        const char* label;
        QString program;
        QStringList args; // the file appended
        // Bits is the expected BitsPerPixel, and tolerance is the largest difference allowed in
        // any byte compared with ImageMagick; only the JPEG and CMYK cases allow one.
        int bits;
        bool alpha;
        int tolerance;
    };
    const QString src = dir + "/src.ppm", plain = dir + "/plain.tif";
    const QStringList grey = {"-colorspace", "gray"};
    const std::vector<Case> cases = {
        {"none", "convert", {src, "-compress", "None"}, 24, false, 0},
        {"none big-endian", "convert", {src, "-compress", "None", "-endian", "MSB"}, 24, false, 0},
        {"lzw", "convert", {src, "-compress", "LZW"}, 24, false, 0},
        {"lzw predictor", "convert", {src, "-compress", "LZW", "-define", "tiff:predictor=2"}, 24, false, 0},
        {"deflate", "convert", {src, "-compress", "Zip"}, 24, false, 0},
        {"packbits", "convert", {src, "-compress", "RLE", "-define", "tiff:rows-per-strip=5"}, 24, false, 0},
        {"jpeg", "convert", {src, "-compress", "JPEG", "-quality", "90"}, 24, false, 6},
        {"16 bits predictor", "convert", {src, "-depth", "16", "-compress", "Zip", "-define", "tiff:predictor=2"}, 24,
         false, 0},
        {"16 bits big-endian", "convert", {src, "-depth", "16", "-compress", "LZW", "-endian", "MSB"}, 24, false, 0},
        {"planar", "convert", {src, "-interlace", "plane", "-compress", "LZW"}, 24, false, 0},
        {"rgba", "convert", {src, "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-compress", "LZW"}, 32,
         true, 0},
        {"grey", "convert", {src, "-colorspace", "gray", "-compress", "RLE"}, 8, false, 0},
        {"grey 4 bits", "convert", {src, "-colorspace", "gray", "-depth", "4"}, 4, false, 0},
        {"min-is-white", "convert", {src, "-colorspace", "gray", "-define", "tiff:photometric=min-is-white"}, 8, false, 0},
        {"bilevel", "convert", {src, "-colorspace", "gray", "-threshold", "50%", "-type", "bilevel", "-depth", "1", "-compress", "None"},
         1, false, 0},
        {"fax group 3", "convert", {src, "-colorspace", "gray", "-threshold", "50%", "-type", "bilevel", "-compress",
                                    "Fax"}, 1, false, 0},
        {"palette", "convert", {src, "-colors", "40", "-type", "Palette", "-compress", "LZW"}, 8, false, 0},
        {"cmyk", "convert", {src, "-colorspace", "CMYK", "-compress", "LZW"}, 24, false, 1},
        {"tiffcp lzw predictor", "tiffcp", {"-c", "lzw:2", plain}, 24, false, 0},
        {"tiffcp deflate planar", "tiffcp", {"-c", "zip:2", "-p", "separate", plain}, 24, false, 0},
        {"tiffcp packbits strips", "tiffcp", {"-c", "packbits", "-r", "3", plain}, 24, false, 0},
        {"tiffcp jpeg rgb", "tiffcp", {"-c", "jpeg:90", plain}, 24, false, 6},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes its own file: f0.tif, f1.tif and so on.
        const QString file = dir + QString("/f%1.tif").arg(n++);
        Tool(c.program, c.args + QStringList{file});
        // The class is chosen from the file itself through the global format list, and it must be
        // the TIFF reader.
        const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
        ASSERT_TRUE(cls);
        EXPECT_STREQ(cls->Name, "TTIFFGraphic");
        auto r = cls->Create();
        r->LoadFromFile(file.toStdString());
        EXPECT_EQ(r->BitsPerPixel(), c.bits);
        // The reference is ImageMagick's sRGB decoding at 8 bits per sample, with alpha only for
        // the alpha case.
        const QByteArray ref = Tool("convert", {file, "-colorspace", "sRGB", "-depth", "8", c.alpha ? "rgba:-" : "rgb:-"});
        // Rgba gives the reader's pixels in the same layout, and a result of -1 means no byte
        // differs by more than the tolerance.
        const int first = FirstDifference(Rgba(*r, c.alpha), ref, c.tolerance);
        EXPECT_EQ(first, -1) << "differs from ImageMagick at byte " << first;
    }

    // A tiled file gives an empty bitmap without an error.
    const QString tiled = dir + "/tiled.tif";
    // A 16x16 tile geometry turns the output into a tiled file.
    Tool("convert", {src, "-define", "tiff:tile-geometry=16x16", tiled});
    TTIFFGraphic t;
    t.LoadFromFile(tiled.toStdString());
    EXPECT_TRUE(t.Empty());

    // An EPS file loads its TIFF preview, wherever it starts: at byte
    // 5000, or right after the 30-byte header (the PostScript after it).
    QFile pf(plain);
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    const QByteArray preview = pf.readAll();
    // At 5000 the PostScript lies in the gap before the preview; at 30 the preview comes first and
    // the PostScript follows it.
    for (const uint32_t at : {5000u, 30u}) {
        SCOPED_TRACE(at);
        // The file starts as at spaces, so bytes between the header and the preview are padding or
        // PostScript.
        std::vector<uint8_t> eps(at, ' ');
        // The four signature bytes of a binary EPS header.
        const uint8_t head[4] = {0xC5, 0xD0, 0xD3, 0xC6};
        std::copy(head, head + 4, eps.begin());
        // Writes a little-endian 32-bit header field at pos.
        auto put = [&](size_t pos, uint32_t v) {
            for (int k = 0; k < 4; ++k)
                eps[pos + size_t(k)] = uint8_t(v >> (8 * k));
        };
        // Header fields: PostScript offset and length (100), two zeros for the absent metafile,
        // then the TIFF offset and length.
        const uint32_t psAt = at == 30 ? 30 + uint32_t(preview.size()) : 30;
        put(4, psAt);
        put(8, 100);
        put(12, 0);
        put(16, 0);
        put(20, at);
        put(24, uint32_t(preview.size()));
        eps.insert(eps.end(), preview.begin(), preview.end());
        // The 100 bytes of PostScript declared in the header, after the preview.
        if (at == 30)
            eps.insert(eps.end(), 100, ' ');
        TExtMemoryStream es(eps.data(), eps.size());
        ASSERT_TRUE(TEPSGraphic::AcceptsStream(es));
        // The TIFF reader refuses the stream because it does not begin with a TIFF header.
        EXPECT_FALSE(TTIFFGraphic::AcceptsStream(es));
        const QString epsFile = dir + QString("/x%1.eps").arg(at);
        {
            QFile q(epsFile);
            ASSERT_TRUE(q.open(QIODevice::WriteOnly));
            q.write(reinterpret_cast<const char*>(eps.data()), qint64(eps.size()));
        }
        const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(epsFile.toStdString());
        ASSERT_TRUE(cls);
        EXPECT_STREQ(cls->Name, "TEPSGraphic");
        TEPSGraphic e;
        e.LoadFromFile(epsFile.toStdString());
        // The preview's pixels must equal those of the TIFF file it was copied from.
        EXPECT_EQ(Rgba(e, false), Tool("convert", {plain, "-depth", "8", "rgb:-"}));
    }
}

TEST(TiffReader, HandMadeFiles)
{
    // 4-bit palette: 16 colours from map values 0-15, 16-31 and 32-47.
    {
        // The colour map holds 16 red values, then 16 green, then 16 blue. Byte 0x12 gives index 1
        // and then index 2: index 1 is (0xFFFF, 0x8080, 0), or (255, 128, 0), and index 2 is (0,
        // 0, 255).
        std::vector<uint32_t> map(48, 0);
        map[1] = 0xFFFF;
        map[16 + 1] = 0x8080;
        map[32 + 2] = 0xFFFF;
        TTIFFGraphic r;
        // Width 2, height 1, 4 bits, no compression, palette photometric, and the colour map.
        Load(r, Tiff({{256, {2}}, {257, {1}}, {258, {4}}, {259, {1}}, {262, {3}}, {320, map}}, {0x12}));
        EXPECT_EQ(r.BitsPerPixel(), 4);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(255, 128, 0));
        EXPECT_EQ(r.Pixel(1, 0), MakeColor(0, 0, 255));
    }
    // A colour map that declares more than 768 values is read no further.
    {
        // All 900 values are 0x4040, and index 7 must read as 64 in each channel.
        std::vector<uint32_t> map(900, 0x4040);
        TTIFFGraphic r;
        Load(r, Tiff({{256, {1}}, {257, {1}}, {258, {8}}, {262, {3}}, {320, map}}, {7}));
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(64, 64, 64));
    }
    // Photometric 0 with 1 bit: 0 shows white.
    {
        TTIFFGraphic r;
        // The byte 0x0F gives four 0 pixels, which show white, and then four 1 pixels, which show
        // black.
        Load(r, Tiff({{256, {8}}, {257, {1}}, {258, {1}}, {262, {0}}}, {0x0F}));
        EXPECT_EQ(r.Pixel(0, 0), clWhite);
        EXPECT_EQ(r.Pixel(7, 0), clBlack);
    }
    // Predictor 2 on grey with alpha (two samples): each sample from its own.
    {
        TTIFFGraphic r;
        // PackBits header 5 copies the next 6 bytes literally: 10, 255, 5, 255, 5, 255. Adding
        // each pair to the one before gives grey 10, 15 and 20, and only the grey sample reaches
        // the 8-bit bitmap.
        Load(r, Tiff({{256, {3}}, {257, {1}}, {258, {8, 8}}, {259, {32773}}, {262, {1}}, {277, {2}}, {317, {2}},
                      {338, {2}}},
                     {5, 10, 255, 5, 255, 5, 255}));
        EXPECT_EQ(r.BitsPerPixel(), 8);
        EXPECT_EQ(r.ScanLine(0)[0], 10);
        EXPECT_EQ(r.ScanLine(0)[1], 15);
        EXPECT_EQ(r.ScanLine(0)[2], 20);
    }
    // Compression 1 with predictor 2 is not undone.
    {
        TTIFFGraphic r;
        // Without compression the second byte stays 10 rather than becoming 20.
        Load(r, Tiff({{256, {2}}, {257, {1}}, {258, {8}}, {259, {1}}, {262, {1}}, {317, {2}}}, {10, 10}));
        EXPECT_EQ(r.ScanLine(0)[1], 10);
    }
    // Rows per strip 0xFFFFFFFF: one strip.
    {
        TTIFFGraphic r;
        // All tags are written as LONG so that 0xFFFFFFFF fits; the three rows then come from a
        // single strip.
        Load(r, Tiff({{256, {1}}, {257, {3}}, {258, {8}}, {262, {1}}, {278, {0xFFFFFFFFu}}}, {1, 2, 3}, true));
        EXPECT_EQ(r.ScanLine(2)[0], 3);
    }
}

TEST(TiffReader, BrokenFiles)
{
    // Each case must throw: EReadError when text is null, or else EInvalidGraphic with exactly
    // that message.
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* text; // null: a read error
    };
    const std::vector<Case> cases = {
        {"old-style jpeg", Tiff({{256, {1}}, {257, {1}}, {258, {8}}, {259, {6}}, {262, {1}}}, {0}),
         "Cannot load image. The compression scheme is not supported for TIF/TIFF files."},
        {"group 4", Tiff({{256, {1}}, {257, {1}}, {258, {1}}, {259, {4}}, {262, {0}}}, {0}),
         "Cannot load image. The compression scheme is not supported for TIF/TIFF files."},
        {"zero width", Tiff({{256, {0}}, {257, {1}}, {258, {8}}, {262, {1}}}, {0}),
         "Cannot load image. Invalid or unexpected TIF/TIFF image format."},
        {"huge", Tiff({{256, {0xFFFFFF}}, {257, {0xFFFFFF}}, {258, {8}}, {262, {1}}}, {0}, true),
         "Cannot load image. Invalid or unexpected TIF/TIFF image format."},
        {"unknown photometric", Tiff({{256, {1}}, {257, {1}}, {258, {8}}, {262, {4}}}, {0}),
         "Invalid color format in TIF/TIFF file."},
        {"rgb of one sample", Tiff({{256, {1}}, {257, {1}}, {258, {8}}, {262, {2}}}, {0}),
         "Invalid color format in TIF/TIFF file."},
        {"12 bits", Tiff({{256, {1}}, {257, {1}}, {258, {12}}, {262, {1}}}, {0, 0}),
         "Invalid color format in TIF/TIFF file."},
        {"subsampled ycbcr without jpeg", Tiff({{256, {2}}, {257, {2}}, {258, {8, 8, 8}}, {262, {6}}, {277, {3}}}, {0, 0, 0, 0, 0, 0}),
         "Invalid color format in TIF/TIFF file."},
        {"strip cut", Tiff({{256, {4}}, {257, {4}}, {258, {8}}, {262, {1}}}, {1, 2, 3}), nullptr},
        {"strip past the end", Tiff({{256, {4}}, {257, {1}}, {258, {8}}, {262, {1}}, {279, {0x7FFFFFFF}}}, {1, 2}),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TTIFFGraphic r;
        try {
            Load(r, c.bytes);
            // Load returning normally means the broken file was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const EReadError&) {
            EXPECT_EQ(c.text, nullptr);
        } catch (const EInvalidGraphic& e) {
            ASSERT_NE(c.text, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // A directory past the end of the file, and a bad EPS signature.
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 0xF0, 0, 0, 0, 0};
    // The first directory's offset, 0xF0, lies past the end of the 9-byte file.
    TTIFFGraphic r;
    EXPECT_ANY_THROW(Load(r, f));
    // Forty zero bytes, without the EPS signature.
    std::vector<uint8_t> eps(40, 0);
    TEPSGraphic e;
    try {
        TExtMemoryStream s(eps.data(), eps.size());
        e.LoadFromStream(s);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& x) {
        EXPECT_STREQ(x.what(), "Cannot load image. Invalid or unexpected EPS image format.");
    }
}
