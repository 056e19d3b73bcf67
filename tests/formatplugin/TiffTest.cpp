// The TIFF family: layouts made by tiffcp and ImageMagick against the
// reference decoders, writing checked with tiffinfo and tiffdump, and small
// generated STK, PSIA and Fluoview files for the variants.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace fmtharness;

namespace {

// stdout of a tool (empty when it failed).
std::string toolOutput(const std::string& program, const std::vector<std::string>& args)
{
    // Runs the tool and returns whatever it printed to stdout. A tool that does not start within
    // 10 seconds fails the test and yields an empty string, and a started tool is given up to two
    // minutes to end.
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    QProcess p;
    p.start(QString::fromStdString(program), list);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "the tool \"" << program << "\" is not installed (./dev installs it)";
        return std::string();
    }
    p.waitForFinished(120000);
    return p.readAllStandardOutput().toStdString();
}

bool contains(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// ---- a small TIFF builder for the variants --------------------------------

struct Entry {
    // One directory entry: tag, TIFF field type (1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED),
    // count of values and the value bytes.
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> data;  // little-endian value bytes
};

// These writers emit little-endian bytes, matching the "II" byte order of the files built below.
void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The double's bit pattern goes out low byte first.
void putDouble(std::vector<uint8_t>& b, double d)
{
    uint64_t v;
    memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes in place, little-endian, for offsets that are known only after later data
// is placed.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Entry shortEntry(uint16_t tag, uint16_t v)
{
    Entry e{tag, 3, 1, {}};
    put16(e.data, v);
    return e;
}
Entry longEntry(uint16_t tag, uint32_t v)
{
    Entry e{tag, 4, 1, {}};
    put32(e.data, v);
    return e;
}
Entry asciiEntry(uint16_t tag, const std::string& s)
{
    // ASCII counts include the terminating NUL.
    Entry e{tag, 2, static_cast<uint32_t>(s.size() + 1), std::vector<uint8_t>(s.begin(), s.end())};
    e.data.push_back(0);
    return e;
}
// A count of 0 means one value per byte. STK's UIC2 passes the plane count instead.
Entry bytesEntry(uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes, uint32_t count = 0)
{
    return Entry{tag, type, count ? count : static_cast<uint32_t>(bytes.size()), bytes};
}
Entry longsEntry(uint16_t tag, const std::vector<uint32_t>& values)
{
    Entry e{tag, 4, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values)
        put32(e.data, v);
    return e;
}
// Type 0 marks a tag that buildTiff removes from its defaults and does not write.
Entry leaveOut(uint16_t tag)
{
    return Entry{tag, 0, 0, {}};
}

// One directory per page of 8-bit grey pixels, strips in one piece; extra
// entries go in as given. StripOffsets is fixed up to the pixel data.
struct Page {
    // Width and height go into the directory as given, even when pixels holds fewer bytes than
    // they imply.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<Entry> extra;
    uint16_t bits = 8;
};

// Lays out a little-endian classic TIFF: an 8-byte header, then for each page its pixels, its
// out-of-line values and its directory, linked page to page. The first page's pixels start at
// offset 8, which the strip and tile helpers below rely on.
std::vector<uint8_t> buildTiff(const std::vector<Page>& pages)
{
    // "II", then 42, then a first-directory offset that is patched once the directory's place is
    // known.
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    // Where the offset of the next directory goes: the header at first, then the end of the
    // previous directory.
    size_t linkAt = 4;
    for (const Page& p : pages) {
        const uint32_t pixelsAt = static_cast<uint32_t>(f.size());
        f.insert(f.end(), p.pixels.begin(), p.pixels.end());
        // Keeps every offset even, since TIFF asks for word-aligned offsets.
        if (f.size() % 2)
            f.push_back(0);
        // Default entries describe uncompressed 8-bit min-is-black grey in a single strip of all
        // rows, with the strip's offset and byte count taken from the pixels.
        std::vector<Entry> es = {longEntry(256, p.width), longEntry(257, p.height), shortEntry(258, p.bits),
                                 shortEntry(259, 1), shortEntry(262, 1), longEntry(273, pixelsAt),
                                 shortEntry(277, 1), longEntry(278, p.height),
                                 longEntry(279, static_cast<uint32_t>(p.pixels.size()))};
        for (const Entry& e : p.extra) {
            // An extra entry replaces any default with the same tag.
            es.erase(std::remove_if(es.begin(), es.end(), [&](const Entry& x) { return x.tag == e.tag; }), es.end());
            if (e.type != 0)  // type 0: the tag is left out
                es.push_back(e);
        }
        // Entries within a directory must appear in ascending tag order.
        std::sort(es.begin(), es.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        // Values longer than four bytes go before the directory.
        std::vector<uint32_t> valueAt(es.size(), 0);
        // Values longer than four bytes are stored out of line and referenced by offset. Values of
        // four bytes or fewer sit in the entry itself, zero-padded.
        for (size_t i = 0; i < es.size(); ++i)
            if (es[i].data.size() > 4) {
                valueAt[i] = static_cast<uint32_t>(f.size());
                f.insert(f.end(), es[i].data.begin(), es[i].data.end());
                if (f.size() % 2)
                    f.push_back(0);
            }
        const uint32_t dirAt = static_cast<uint32_t>(f.size());
        // Links this directory from the header or from the previous page.
        set32(f, linkAt, dirAt);
        put16(f, static_cast<uint16_t>(es.size()));
        for (size_t i = 0; i < es.size(); ++i) {
            put16(f, es[i].tag);
            put16(f, es[i].type);
            put32(f, es[i].count);
            if (es[i].data.size() > 4) {
                put32(f, valueAt[i]);
            } else {
                std::vector<uint8_t> v = es[i].data;
                v.resize(4, 0);
                f.insert(f.end(), v.begin(), v.end());
            }
        }
        // The next page patches this zero link. After the last page it stays 0, which ends the
        // chain.
        linkAt = f.size();
        put32(f, 0);
    }
    return f;
}

std::vector<uint8_t> greyPixels(uint32_t w, uint32_t h, int seed)
{
    // Values wrap at 256: i * 17 + seed * 40.
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(i * 17 + seed * 40);
    return v;
}

// A session kept open across several calls, as the image window does when
// it goes page by page.
struct OpenFile {
    // head and name are members because the session keeps pointers into them for as long as it is
    // open.
    FormatSession s;
    std::vector<uint8_t> head;
    std::string name;
    int openRc = -1;
    // Opens with format -1, which lets the plugin pick the variant; the tests then see formatIndex
    // 2 for STK and 4 for Fluoview. Only the first signatureSize bytes of the file are passed as
    // the head.
    explicit OpenFile(const std::string& path)
    {
        s = templateSession(-1);
        head = readBytes(path);
        if (head.size() > plugin().format->signatureSize)
            head.resize(plugin().format->signatureSize);
        s.headBytes = head.data();
        s.headSize = static_cast<int32_t>(head.size());
        name = path;
        s.fileName = name.data();
        s.mode = FMT_MODE_READ;
        openRc = plugin().format->open(&s, FMT_MODE_READ);
    }
    // Frees any image, then closes the session and releases it, in that order.
    ~OpenFile()
    {
        dropImage();
        plugin().format->close(&s);
        plugin().format->releaseSession(&s);
    }
    // Frees and clears the bitmap and palette the session holds, so each read starts without them.
    void dropImage()
    {
        qelImageFree(s.bitmap);
        qelPaletteFree(s.palette);
        s.bitmap = nullptr;
        s.palette = nullptr;
    }
    int read(int page)
    {
        dropImage();
        return plugin().format->readPage(&s, page);
    }
    FormatImageInfo info(int page)
    {
        FormatImageInfo i{};
        plugin().format->imageInfo(&i, &s, page);
        return i;
    }
    std::string comment()
    {
        // A null comment is returned as an empty string.
        const char* t = plugin().format->commentText(&s);
        return t ? t : "";
    }
};

// ---- reading the layouts ---------------------------------------------------------

struct Layout {
    // One layout of the base picture, with the bitsPerPixel the plugin must report for it and the
    // tolerance allowed per sample.
    const char* name;
    // Made from the base picture (a 8-bit RGB TIFF) by this tool and its
    // arguments; "{in}" and "{out}" are replaced.
    const char* tool;
    std::vector<std::string> args;
    int bpp;
    int tolerance = 0;  // libtiff and ImageMagick round CMYK differently
};

class TiffLayouts : public ::testing::TestWithParam<Layout> {};

// Builds the 61 x 37 uncompressed 8-bit RGB base that every layout starts from.
std::string makeBase(const std::string& dir)
{
    const std::string base = dir + "/base.tif";
    EXPECT_TRUE(runTool("convert", {"-size", "61x37", "plasma:red-blue", "-seed", "7", "-depth", "8",
                                    "-type", "TrueColor", "-compress", "none", base}));
    return base;
}

} // namespace

TEST_P(TiffLayouts, PixelsMatchTheReferenceDecoder)
{
    const Layout& l = GetParam();
    const std::string dir = tempDir("tifflayout");
    const std::string base = makeBase(dir);
    const std::string out = dir + "/" + l.name + ".tif";
    std::vector<std::string> args;
    // Replaces the placeholders with the base and output paths.
    for (const std::string& a : l.args)
        args.push_back(a == "{in}" ? base : a == "{out}" ? out : a);
    ASSERT_TRUE(runTool(l.tool, args)) << l.name;

    resetHostLog();
    ReadResult r = readFile(out, -1);
    ASSERT_EQ(r.openRc, 0);
    EXPECT_EQ(r.formatId, 1);
    EXPECT_EQ(r.pageCount, 1);
    ASSERT_EQ(r.readRc, 0);
    // 8-bit grey and palette files in strips stay at 8 bits per pixel. Tiled, sub-8-bit, alpha and
    // CMYK layouts come back as 24.
    EXPECT_EQ(r.bitsPerPixel, l.bpp);
    EXPECT_EQ(hostLog().lastText, "Reading TIFF image");
    const Rgb ref = referenceRgb(out);
    ASSERT_EQ(r.rgb.width, ref.width);
    ASSERT_EQ(r.rgb.height, ref.height);
    int bad = 0;
    for (size_t i = 0; i < ref.data.size() && bad < 5; ++i)
        if (std::abs(int(r.rgb.data[i]) - int(ref.data[i])) > l.tolerance) {
            ++bad;
            ADD_FAILURE() << l.name << " sample " << i << ": ours " << int(r.rgb.data[i]) << ", reference "
                          << int(ref.data[i]);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffLayouts,
    ::testing::Values(
        Layout{"rgb_none", "tiffcp", {"-c", "none", "{in}", "{out}"}, 24},
        Layout{"rgb_lzw_predictor", "tiffcp", {"-c", "lzw:2", "{in}", "{out}"}, 24},
        Layout{"rgb_packbits", "tiffcp", {"-c", "packbits", "{in}", "{out}"}, 24},
        Layout{"rgb_deflate", "tiffcp", {"-c", "zip", "{in}", "{out}"}, 24},
        Layout{"rgb_bigendian", "tiffcp", {"-B", "-c", "lzw", "{in}", "{out}"}, 24},
        Layout{"rgb_planar", "tiffcp", {"-p", "separate", "{in}", "{out}"}, 24},
        Layout{"rgb_planar_bigendian_lzw", "tiffcp", {"-B", "-p", "separate", "-c", "lzw", "{in}", "{out}"}, 24},
        Layout{"rgb_tiled", "tiffcp", {"-t", "-w", "16", "-l", "16", "{in}", "{out}"}, 24},
        Layout{"rgb_tiled_deflate", "tiffcp", {"-c", "zip", "-t", "-w", "32", "-l", "16", "{in}", "{out}"}, 24},
        Layout{"rgb_tiled_lzw_bigendian", "tiffcp", {"-B", "-c", "lzw:2", "-t", "-w", "16", "-l", "32", "{in}", "{out}"},
               24},
        Layout{"rgb_tiled_planar", "tiffcp", {"-p", "separate", "-t", "-w", "16", "-l", "16", "{in}", "{out}"}, 24},
        Layout{"grey8_tiled", "convert",
               {"{in}", "-colorspace", "gray", "-depth", "8", "-define", "tiff:tile-geometry=16x16", "{out}"}, 24},
        Layout{"grey8_tiled_min_is_white", "convert",
               {"{in}", "-colorspace", "gray", "-depth", "8", "-define", "tiff:tile-geometry=16x16", "-define",
                "tiff:photometric=min-is-white", "{out}"},
               24},
        Layout{"palette8_tiled", "convert",
               {"{in}", "-colors", "60", "-type", "Palette", "-define", "tiff:tile-geometry=16x16", "{out}"}, 24},
        Layout{"rgb_small_strips", "tiffcp", {"-r", "3", "{in}", "{out}"}, 24},
        Layout{"rgb_bigtiff", "tiffcp", {"-8", "-c", "lzw", "{in}", "{out}"}, 24},
        Layout{"grey8", "convert", {"{in}", "-colorspace", "gray", "-depth", "8", "{out}"}, 8},
        Layout{"grey8_min_is_white", "convert",
               {"{in}", "-colorspace", "gray", "-depth", "8", "-define", "tiff:photometric=min-is-white", "{out}"}, 8},
        Layout{"palette8", "convert", {"{in}", "-colors", "200", "-type", "Palette", "{out}"}, 8},
        Layout{"palette4", "convert", {"{in}", "-colors", "16", "-depth", "4", "-type", "Palette", "{out}"}, 24},
        Layout{"bilevel", "convert", {"{in}", "-monochrome", "-type", "bilevel", "-depth", "1", "{out}"}, 24},
        Layout{"grey2", "convert", {"{in}", "-colorspace", "gray", "-depth", "2", "{out}"}, 24},
        Layout{"rgba", "convert", {"{in}", "-alpha", "set", "-channel", "A", "-evaluate", "set", "100%", "{out}"}, 24},
        Layout{"cmyk", "convert", {"{in}", "-colorspace", "cmyk", "{out}"}, 24, 1},
        Layout{"cmyk_tiled", "convert", {"{in}", "-colorspace", "cmyk", "-define", "tiff:tile-geometry=16x16", "{out}"},
               24, 1}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

TEST(TiffRead, SixteenBitGreyIsNormalisedAndReported)
{
    const std::string dir = tempDir("tiff16");
    // Samples 1000, 2500, 4840 and a ramp between: step (4840-1000)/256 = 15.
    const int w = 16, h = 2;
    std::vector<uint8_t> pgm;
    // A binary PGM with maximum 65535 holds 16-bit big-endian samples, which is why the high byte
    // is pushed first.
    const std::string head = "P5\n16 2\n65535\n";
    pgm.assign(head.begin(), head.end());
    std::vector<uint16_t> values;
    // The ramp ends at 1000 + 31 * 120 = 4720, so 1000 and 4840 remain the minimum and maximum.
    for (int i = 0; i < w * h; ++i)
        values.push_back(static_cast<uint16_t>(1000 + i * 120));
    values[0] = 1000;
    values[1] = 2500;
    values[2] = 4840;
    for (uint16_t v : values) {
        pgm.push_back(static_cast<uint8_t>(v >> 8));
        pgm.push_back(static_cast<uint8_t>(v));
    }
    writeBytes(dir + "/g.pgm", pgm);
    ASSERT_TRUE(runTool("convert", {dir + "/g.pgm", "-depth", "16", dir + "/g.tif"}));
    ReadResult r = readFile(dir + "/g.tif", -1);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.bitsPerPixel, 8);
    ASSERT_GE(r.rawRows.size(), 3u);
    // Samples map to (v - min) / step, clipped to 255. So 1000 gives 0, 2500 gives 1500 / 15 =
    // 100, and 4840 gives 256, which is clipped.
    EXPECT_EQ(r.rawRows[0], 0);
    EXPECT_EQ(r.rawRows[1], 100);
    EXPECT_EQ(r.rawRows[2], 255);
    // After normalising, the information reports 8 bits per sample, and the comment records the
    // original range.
    EXPECT_EQ(r.info.bitsPerSample, 8);
    EXPECT_TRUE(contains(r.comment, "Normalized from 16 bits per sample.\nOriginal min: 1000\nOriginal max: 4840\n\n"))
        << r.comment;
}

TEST(TiffRead, SixteenBitRgbRangeCoversEveryPixelOfARow)
{
    const std::string dir = tempDir("tiff16rgb");
    // The brightest and darkest samples lie in the last pixel of the row,
    // past the first third: a range of the first width values misses them.
    const int w = 6, h = 1;
    std::string head = "P6\n6 1\n65535\n";
    std::vector<uint8_t> ppm(head.begin(), head.end());
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
            uint16_t v = 30000;
            // Only the last pixel differs: its red 60000 and green 1000 are the row's extremes.
            if (x == w - 1)
                v = c == 0 ? 60000 : c == 1 ? 1000 : 30000;
            ppm.push_back(static_cast<uint8_t>(v >> 8));
            ppm.push_back(static_cast<uint8_t>(v));
        }
    writeBytes(dir + "/c.ppm", ppm);
    ASSERT_TRUE(runTool("convert", {dir + "/c.ppm", "-depth", "16", dir + "/c.tif"}));
    ReadResult r = readFile(dir + "/c.tif", -1);
    ASSERT_EQ(r.readRc, 0);
    ASSERT_EQ(r.bitsPerPixel, 24);
    EXPECT_EQ(r.rgb.at(w - 1, 0, 0), 255);  // 60000 is the maximum
    EXPECT_EQ(r.rgb.at(w - 1, 0, 1), 0);    // 1000 is the minimum
    // Step (60000 - 1000) / 256 = 230, so 30000 maps to 29000 / 230 = 126.
    const int step = (60000 - 1000) / 256;
    EXPECT_EQ(r.rgb.at(0, 0, 0), (30000 - 1000) / step);
    EXPECT_TRUE(contains(r.comment, "Original min: 1000\nOriginal max: 60000\n")) << r.comment;
}

TEST(TiffRead, PagesOpenOneByOneWithTheirOwnInformation)
{
    const std::string dir = tempDir("tiffpages");
    // Three pages: 20 x 10 red, 30 x 15 blue and 8 x 4 lime.
    ASSERT_TRUE(runTool("convert", {"-size", "20x10", "xc:red", "-size", "30x15", "xc:blue", "-size", "8x4",
                                    "xc:lime", dir + "/p.tif"}));
    OpenFile f(dir + "/p.tif");
    ASSERT_EQ(f.openRc, 0);
    EXPECT_EQ(plugin().format->pageCount(&f.s), 3);
    // Right after opening the information is that of the last directory.
    const int expect[3][4] = {{20, 10, 255, 0}, {30, 15, 0, 0}, {8, 4, 0, 255}};
    // Each row holds the width, the height, and the red and green of pixel (0, 0). Visiting the
    // pages out of order shows that each info call and each read finds its own directory.
    for (int page : {1, 0, 2}) {
        SCOPED_TRACE(page);
        const FormatImageInfo i = f.info(page);
        EXPECT_EQ(i.width, expect[page][0]);
        EXPECT_EQ(i.height, expect[page][1]);
        EXPECT_EQ(i.pageCount, 3);
        ASSERT_EQ(f.read(page), 0);
        const Rgb rgb = toRgb(f.s.bitmap);
        ASSERT_EQ(rgb.width, expect[page][0]);
        EXPECT_EQ(rgb.at(0, 0, 0), expect[page][2]);
        EXPECT_EQ(rgb.at(0, 0, 1), expect[page][3]);
    }
    // Page 3 does not exist, so the read returns 1.
    EXPECT_EQ(f.read(3), 1);
}

TEST(TiffRead, CancelAtTheFirstRowLeavesAnEmptyPicture)
{
    const std::string dir = tempDir("tiffcancel");
    ASSERT_TRUE(runTool("convert", {"-size", "20x10", "xc:white", "-type", "TrueColor", dir + "/w.tif"}));
    // With 0 the harness cancels at the first row. Unlike a PNG read, this read still returns 0,
    // and the white picture comes back all zero.
    resetHostLog(0);
    ReadResult r = readFile(dir + "/w.tif", -1);
    resetHostLog();
    EXPECT_EQ(r.readRc, 0);
    ASSERT_EQ(r.rgb.width, 20);
    for (uint8_t v : r.rgb.data)
        ASSERT_EQ(v, 0);
}

TEST(TiffRead, DescriptionTagsMakeTheCommentText)
{
    const std::string dir = tempDir("tiffcomment");
    // A 2 x 2 page carrying tags 269 and 271.
    Page p{2, 2, greyPixels(2, 2, 0), {asciiEntry(269, "A"), asciiEntry(271, "B")}};
    writeBytes(dir + "/d.tif", buildTiff({p}));
    ReadResult r = readFile(dir + "/d.tif", -1);
    ASSERT_EQ(r.readRc, 0);
    // Each tag adds a space, a blank line, its bracketed name and its text.
    EXPECT_EQ(r.comment, " \n\n[Document Name]\nA\n \n\n[Make]\nB\n");
}

TEST(TiffRead, BigEndianEntriesReadInMachineOrder)
{
    const std::string dir = tempDir("tiffmm");
    ASSERT_TRUE(runTool("convert", {"-size", "4x4", "xc:gray", "-set", "comment", "abc", dir + "/le.tif"}));
    // tiffcp -B rewrites the little-endian file as big-endian.
    ASSERT_TRUE(runTool("tiffcp", {"-B", dir + "/le.tif", dir + "/be.tif"}));
    ReadResult r = readFile(dir + "/be.tif", -1);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_TRUE(contains(r.comment, "[Image Description]\nabc\n")) << r.comment;
}

TEST(TiffRead, MetadataOfAPageBeyondTheLastIsThatOfTheFirst)
{
    const std::string dir = tempDir("tiffmeta");
    // Page a carries a description and a private LONG tag 40000. Page b carries only its own
    // description.
    Page a{2, 2, greyPixels(2, 2, 0), {asciiEntry(269, "first"), longEntry(40000, 77)}};
    Page b{2, 2, greyPixels(2, 2, 1), {asciiEntry(269, "second")}};
    writeBytes(dir + "/m.tif", buildTiff({a, b}));
    OpenFile f(dir + "/m.tif");
    ASSERT_EQ(f.openRc, 0);
    // Page 5 lies past the two pages, yet the call succeeds and falls back to page 0.
    EXPECT_EQ(plugin().format->readMetadata(&f.s, 5, -1, -1, -1), 0);
    EXPECT_EQ(f.s.page, 0);
    std::map<uint32_t, std::string> seen;
    for (uint32_t i = 0; i < f.s.metaTags.count; ++i) {
        const MetaTag& t = f.s.metaTags.items[i];
        // The value bytes are the count times the size of one value, so "first" takes 6 bytes with
        // its NUL.
        seen[t.tag] = std::string(static_cast<const char*>(t.data), t.count * qelMetaTypeSize(t.type));
    }
    EXPECT_EQ(seen[269], std::string("first", 6));
    ASSERT_EQ(seen.count(40000), 1u);
    // The LONG is little-endian, so its first byte holds 77.
    EXPECT_EQ(seen[40000][0], 77);
    EXPECT_EQ(seen.count(256), 0u) << "layout tags stay out";
    EXPECT_EQ(plugin().format->readMetadata(&f.s, 0, 4, -1, -1), 1);
}

// ---- files that lie --------------------------------------------------------------

TEST(TiffRead, LyingFilesFailWithoutCrashing)
{
    // Every case must fail at open or at read, with two exceptions checked below: the directory
    // cycle, which reads normally, and STK planes past the end, where only the last plane fails.
    const std::string dir = tempDir("tifflies");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    {
        Page p{8, 8, greyPixels(8, 8, 0), {}};
        std::vector<uint8_t> f = buildTiff({p});
        // Keeps 6 of the 8 header bytes, so the directory offset is cut short.
        cases.emplace_back("truncated_header", std::vector<uint8_t>(f.begin(), f.begin() + 6));
        std::vector<uint8_t> off = f;
        // Points the only strip far past the end of the file.
        Page q{8, 8, greyPixels(8, 8, 0), {longEntry(273, 0x7FFFFF00)}};
        cases.emplace_back("strip_past_end", buildTiff({q}));
        // Points the first directory far past the end of the file.
        set32(off, 4, 0x7FFFFFF0);
        cases.emplace_back("directory_past_end", off);
    }
    {
        // Declares 60000 x 60000 pixels over 16 bytes of data.
        Page p{60000, 60000, greyPixels(4, 4, 0), {}};
        cases.emplace_back("dimensions_beyond_data", buildTiff({p}));
    }
    {
        // A directory whose next link points at itself.
        Page p{4, 4, greyPixels(4, 4, 0), {}};
        std::vector<uint8_t> f = buildTiff({p});
        // The header's first-directory offset, read little-endian.
        const uint32_t dirAt = f[4] | (f[5] << 8) | (f[6] << 16) | (uint32_t(f[7]) << 24);
        // The last four bytes are the next-directory link of the only page.
        set32(f, f.size() - 4, dirAt);
        cases.emplace_back("directory_cycle", f);
    }
    {
        // PSIA height data shorter than the header's width x height.
        std::vector<uint8_t> header(276, 0);
        // The header declares width and height 100 at bytes 100 and 104, the layout psiaHeader
        // uses below, while the data tag holds only 20 bytes.
        set32(header, 100, 100);
        set32(header, 104, 100);
        Page p{1, 1, {0}, {bytesEntry(50434, 1, std::vector<uint8_t>(20, 1)), bytesEntry(50435, 7, header)}};
        cases.emplace_back("psia_short_data", buildTiff({p}));
    }
    {
        // STK planes beyond the end of the file.
        std::vector<uint8_t> uic2(24 * 1000, 0);
        // UIC2 declares 1000 planes of six LONGs (24 bytes each), over a single 16 x 16 plane of
        // pixels.
        Page p{16, 16, greyPixels(16, 16, 0), {bytesEntry(33629, 4, uic2, 1000)}};
        cases.emplace_back("stk_planes_past_end", buildTiff({p}));
    }
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name + ".tif";
        writeBytes(path, bytes);
        ReadResult r = readFile(path, -1);
        // The cycle must not loop forever: the file opens and its page reads.
        if (name == "directory_cycle") {
            EXPECT_EQ(r.openRc, 0);
            EXPECT_EQ(r.readRc, 0);
        } else if (name == "stk_planes_past_end") {
            ASSERT_EQ(r.openRc, 0);
            OpenFile f(path);
            EXPECT_EQ(f.read(0), 0);
            // The first plane lies inside the file and reads. The last plane does not, and its
            // read fails.
            EXPECT_EQ(f.read(plugin().format->pageCount(&f.s) - 1), 1);
        } else {
            EXPECT_TRUE(r.openRc != 0 || r.readRc != 0) << "a lying file reads as good";
        }
    }
}

// ---- strips and tiles that cannot cover the picture ---------------------------------

namespace {

uint8_t greyAt(uint32_t x, uint32_t y)
{
    // Value of pixel (x, y) in the picture behind the strip and tile cases, wrapping at 256.
    return static_cast<uint8_t>(x * 3 + y * 7 + 1);
}

// Rows y0 to y0 + rows - 1 of that picture, w bytes each.
std::vector<uint8_t> greyBand(uint32_t w, uint32_t y0, uint32_t rows)
{
    std::vector<uint8_t> v;
    for (uint32_t y = y0; y < y0 + rows; ++y)
        for (uint32_t x = 0; x < w; ++x)
            v.push_back(greyAt(x, y));
    return v;
}

// A tile of the picture above, tw x th, stored uncompressed.
std::vector<uint8_t> greyTile(uint32_t tx, uint32_t ty, uint32_t tw, uint32_t th)
{
    std::vector<uint8_t> v;
    for (uint32_t y = 0; y < th; ++y)
        for (uint32_t x = 0; x < tw; ++x)
            v.push_back(greyAt(tx * tw + x, ty * th + y));
    return v;
}

constexpr uint32_t kPast = 0x7FFFFF00;  // an offset far beyond any test file

// One reading case: the file, the size the decoded picture must have, which pixels must hold the
// picture's values (all others must be 0), and whether the plugin must report damage.
struct Cover {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t width, height;                            // the picture expected
    std::function<bool(uint32_t x, uint32_t y)> data;  // pixels that come from the file
    bool damaged;
};

// Strips of 64 x 10 rows of a 64 x 40 picture, the data of strips kept[]
// laid one after another from offset 8; the others as the entries say.
std::vector<uint8_t> stripFile(const std::vector<int>& kept, const std::vector<uint32_t>& offsets,
                               const std::vector<uint32_t>& counts)
{
    std::vector<uint8_t> blob;
    for (int k : kept) {
        const std::vector<uint8_t> b = greyBand(64, static_cast<uint32_t>(k) * 10, 10);
        blob.insert(blob.end(), b.begin(), b.end());
    }
    // Each 64 x 10 strip takes 640 bytes, so kept strip k sits at 8 + 640 * k when all strips are
    // kept. Offset or count lists shorter than four leave strips unlisted.
    Page p{64, 40, blob, {longEntry(278, 10), longsEntry(273, offsets), longsEntry(279, counts)}};
    return buildTiff({p});
}

// A 32 x 32 picture in four 16 x 16 tiles; tile data laid from offset 8 in
// the order given by kept[].
std::vector<uint8_t> tileFile(const std::vector<int>& kept, const std::vector<uint32_t>& offsets,
                              const std::vector<uint32_t>& counts)
{
    std::vector<uint8_t> blob;
    for (int k : kept) {
        // Tile k sits at column k % 2 and row k / 2. Each 16 x 16 tile takes 256 bytes, so the
        // second kept tile starts at 264.
        const std::vector<uint8_t> t = greyTile(static_cast<uint32_t>(k) % 2, static_cast<uint32_t>(k) / 2, 16, 16);
        blob.insert(blob.end(), t.begin(), t.end());
    }
    // The strip tags are left out, and tile tags 322 to 325 are given instead.
    Page p{32, 32, blob,
           {leaveOut(273), leaveOut(278), leaveOut(279), shortEntry(322, 16), shortEntry(323, 16),
            longsEntry(324, offsets), longsEntry(325, counts)}};
    return buildTiff({p});
}

} // namespace

TEST(TiffRead, DataThatCannotCoverThePictureShowsWhatItHoldsAndSaysDamaged)
{
    const std::string dir = tempDir("tiffcover");
    const auto all = [](uint32_t, uint32_t) { return true; };
    std::vector<Cover> cases;
    {
        // A picture of 3000 x 2000 whose file holds the first row only.
        const std::vector<uint8_t> row = greyBand(3000, 0, 1);
        // RowsPerStrip 1 calls for 2000 strips, but only the first offset and count are listed.
        cases.push_back({"rows_of_one_strip_each_one_listed",
                         buildTiff({Page{3000, 2000, row, {longEntry(278, 1), longEntry(273, 8), longEntry(279, 3000)}}}),
                         3000, 1, all, true});
        // A single strip declared with all 2000 rows, whose byte count covers only one 3000-byte
        // row.
        cases.push_back({"one_strip_holding_one_row",
                         buildTiff({Page{3000, 2000, row, {longEntry(279, 3000)}}}), 3000, 1, all, true});
        // The count claims 6,000,000 bytes, but the file ends after the first row.
        cases.push_back({"one_strip_running_past_the_end",
                         buildTiff({Page{3000, 2000, row, {longEntry(279, 3000u * 2000u)}}}), 3000, 1, all, true});
    }
    // The picture shrinks to the strips that can be read: two of the four, so 20 rows.
    cases.push_back({"last_strips_past_the_end", stripFile({0, 1}, {8, 648, kPast, kPast}, {640, 640, 640, 640}), 64,
                     20, all, true});
    cases.push_back({"last_strips_not_listed", stripFile({0, 1}, {8, 648}, {640, 640}), 64, 20, all, true});
    // An offset of 0 with a non-zero count is missing data: rows 10 to 19 stay black, and damage
    // is reported.
    cases.push_back({"a_strip_in_the_middle_without_data", stripFile({0, 2, 3}, {8, 0, 648, 1288}, {640, 640, 640, 640}),
                     64, 40, [](uint32_t, uint32_t y) { return y < 10 || y >= 20; }, true});
    // Offset and count both 0: a strip its writer left empty on purpose.
    cases.push_back({"a_sparse_strip", stripFile({0, 2, 3}, {8, 0, 648, 1288}, {640, 0, 640, 640}), 64, 40,
                     [](uint32_t, uint32_t y) { return y < 10 || y >= 20; }, false});
    cases.push_back({"every_strip_there", stripFile({0, 1, 2, 3}, {8, 648, 1288, 1928}, {640, 640, 640, 640}), 64, 40,
                     all, false});
    // Tiles 1 and 3 form the right column, so without them the picture keeps only the left 16
    // columns.
    cases.push_back({"right_tiles_past_the_end", tileFile({0, 2}, {8, kPast, 264, kPast}, {256, 256, 256, 256}), 16, 32,
                     all, true});
    cases.push_back({"lower_tiles_not_listed", tileFile({0, 1}, {8, 264}, {256, 256}), 32, 16, all, true});
    // Tiles 1 and 2 are sparse, so only the top-left and bottom-right quarters hold data.
    cases.push_back({"sparse_tiles", tileFile({0, 3}, {8, 0, 0, 264}, {256, 0, 0, 256}), 32, 32,
                     [](uint32_t x, uint32_t y) { return (x < 16) == (y < 16); }, false});
    for (const Cover& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".tif";
        writeBytes(path, c.file);
        resetHostLog();
        const ReadResult r = readFile(path, -1);
        ASSERT_EQ(r.openRc, 0);
        ASSERT_EQ(r.readRc, 0);
        ASSERT_EQ(r.rgb.width, static_cast<int>(c.width));
        ASSERT_EQ(r.rgb.height, static_cast<int>(c.height));
        if (c.damaged) {
            // Damage must be reported by exactly one message.
            EXPECT_EQ(hostLog().messages, 1);
            EXPECT_EQ(hostLog().lastMessage, "Damaged TIFF file, the image may be incomplete");
        } else {
            EXPECT_EQ(hostLog().messages, 0) << hostLog().lastMessage;
        }
        int bad = 0;
        for (uint32_t y = 0; y < c.height && bad < 3; ++y)
            for (uint32_t x = 0; x < c.width && bad < 3; ++x) {
                // Pixels outside the data predicate must be black, and every pixel is grey, with
                // all three components equal.
                const int want = c.data(x, y) ? greyAt(x, y) : 0;
                for (int k = 0; k < 3; ++k)
                    if (r.rgb.at(static_cast<int>(x), static_cast<int>(y), k) != want) {
                        ++bad;
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(r.rgb.at(int(x), int(y), k))
                                      << " for " << want;
                        // Reports each bad pixel only once, and the loops stop after three
                        // reports.
                        break;
                    }
            }
    }
}

TEST(TiffRead, AFileWithNoStripInsideRefusesAndSaysWhy)
{
    const std::string dir = tempDir("tiffnostrip");
    // All four strips point past the end, so nothing can be shown.
    writeBytes(dir + "/n.tif", stripFile({}, {kPast, kPast, kPast, kPast}, {640, 640, 640, 640}));
    resetHostLog();
    const ReadResult r = readFile(dir + "/n.tif", -1);
    EXPECT_EQ(r.readRc, 1);
    EXPECT_EQ(hostLog().lastMessage, "Damaged TIFF file: it holds no image data");
}

// Floating-point pages cannot be shown: refused, and the user is told why.
TEST(TiffRead, FloatingPointPagesAreRefusedWithTheReason)
{
    const std::string dir = tempDir("tifffloat");
    const std::string png = dir + "/g.png";
    // Turns a 20 x 10 gradient into 32-bit and 64-bit float files with GDAL, and into a 16-bit
    // float file with ImageMagick.
    ASSERT_TRUE(runTool("convert", {"-size", "20x10", "gradient:", png}));
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-ot", "Float32", png, dir + "/f32.tif"}));
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-ot", "Float64", png, dir + "/f64.tif"}));
    ASSERT_TRUE(runTool("convert", {png, "-depth", "16", "-define", "quantum:format=floating-point", dir + "/f16.tif"}));
    for (const char* bits : {"16", "32", "64"}) {
        SCOPED_TRACE(bits);
        resetHostLog();
        const ReadResult r = readFile(dir + "/f" + bits + ".tif", -1);
        ASSERT_EQ(r.openRc, 0);
        EXPECT_EQ(r.readRc, 1);
        EXPECT_EQ(hostLog().lastMessage,
                  std::string("TIFF pictures of ") + bits + "-bit floating-point samples are not supported");
    }
}

// A sparse tiled file as GDAL writes it: tiles without data have offset and
// count 0. They show black, and the tiles with data are decoded one at a
// time straight into the picture.
TEST(TiffRead, SparseTiledFilesMatchGdal)
{
    const std::string dir = tempDir("tiffsparse");
    const std::string png = dir + "/src.png", tif = dir + "/sparse.tif", ref = dir + "/ref.ppm";
    // A black 700 x 600 picture with a 150 x 120 plasma patch at (300, 200). With 128-pixel tiles,
    // most tiles hold only black, and GDAL leaves those out.
    ASSERT_TRUE(runTool("convert", {"-size", "700x600", "xc:black", "(", "-size", "150x120", "plasma:", ")",
                                    "-geometry", "+300+200", "-composite", "-depth", "8", png}));
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-co", "TILED=YES", "-co", "BLOCKXSIZE=128", "-co", "BLOCKYSIZE=128",
                                           "-co", "COMPRESS=DEFLATE", "-co", "SPARSE_OK=TRUE", png, tif}));
    // GDAL's own decoding of the file, written as PNM, is the reference.
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-of", "PNM", tif, ref}));
    resetHostLog();
    const ReadResult r = readFile(tif, -1);
    ASSERT_EQ(r.readRc, 0);
    // Sparse tiles are not damage, so no message is expected.
    EXPECT_EQ(hostLog().messages, 0) << hostLog().lastMessage;
    const Rgb want = readPnm(ref);
    ASSERT_EQ(r.rgb.width, 700);
    ASSERT_EQ(r.rgb.height, 600);
    ASSERT_EQ(want.data.size(), r.rgb.data.size());
    EXPECT_TRUE(want.data == r.rgb.data);
    // (370, 260) lies inside the patch, so it must not be black in all three components.
    EXPECT_NE(r.rgb.at(370, 260, 0) + r.rgb.at(370, 260, 1) + r.rgb.at(370, 260, 2), 0);
}

// Reading a tiled picture costs its block and a few tiles: under an address
// space limit of the block plus 24 MB the read still works (a raster of the
// whole picture beside the block would need 36 MB more).
TEST(TiffRead, TiledPicturesNeedNoWholePictureRasterBesideTheBlock)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
#endif
#endif
    const std::string dir = tempDir("tifftilemem");
    const std::string tif = dir + "/t.tif";
    // A 3000 x 3000 tiled file of three bands, with every sample set to 90.
    ASSERT_TRUE(runTool("gdal_create", {"-q", "-outsize", "3000", "3000", "-bands", "3", "-burn", "90", "-co",
                                        "TILED=YES", "-co", "COMPRESS=DEFLATE", tif}));
    const FormatHeader* h = plugin().format;
    // The limit is set in a child process, so the test process keeps its own address space limit.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long pages = 0;
        // The first field of /proc/self/statm is the total program size in pages.
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            fclose(f);
        }
        // The current size, plus 27,000,000 bytes for the 3000 x 3000 24-bit block, plus 24 MB.
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                             rlim_t(3000) * 3000 * 3 + (rlim_t(24) << 20);
        const struct rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        FormatSession s;
        h->initSession(&s);
        std::vector<uint8_t> head = readBytes(tif);
        head.resize(std::min<size_t>(head.size(), 64));
        std::string name = tif;
        s.headBytes = head.data();
        s.headSize = static_cast<int32_t>(head.size());
        s.fileName = name.data();
        s.formatIndex = -1;
        // The child builds its session by hand. Any failed step, or a wrong last pixel, gives exit
        // code 1.
        const bool ok = h->open(&s, FMT_MODE_READ) == 0 && h->readPage(&s, 0) == 0 && s.bitmap &&
                        s.bitmap->width == 3000 && qelImageRow(s.bitmap, 2999)[3 * 2999] == 90;
        // _exit ends the child without running the exit handlers it inherited from the test
        // process.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The pieces of a tiled picture are put where the file's orientation says,
// as ImageMagick shows the file turned upright.
TEST(TiffRead, TiledPicturesFollowTheirOrientation)
{
    const std::string dir = tempDir("tifforient");
    const std::string base = makeBase(dir);
    for (const char* layout : {"rgb", "planar"})
        for (const char* orientation : {"2", "3", "4"}) {
            SCOPED_TRACE(std::string(layout) + " orientation " + orientation);
            const std::string out = dir + "/" + layout + orientation + ".tif";
            // 16 x 16 deflate tiles. The planar runs store each channel separately.
            std::vector<std::string> args = {"-t", "-w", "16", "-l", "16", "-c", "zip"};
            if (std::string(layout) == "planar")
                args.insert(args.end(), {"-p", "separate"});
            args.insert(args.end(), {base, out});
            ASSERT_TRUE(runTool("tiffcp", args));
            // Sets tag 274, the Orientation, to the loop's value.
            ASSERT_TRUE(runTool("tiffset", {"-s", "274", orientation, out}));
            const std::string upright = dir + "/upright.tif";
            // ImageMagick turns the file upright, which gives the reference.
            ASSERT_TRUE(runTool("convert", {out, "-auto-orient", upright}));
            const ReadResult r = readFile(out, -1);
            ASSERT_EQ(r.readRc, 0);
            const Rgb ref = referenceRgb(upright);
            ASSERT_EQ(r.rgb.width, ref.width);
            ASSERT_EQ(r.rgb.height, ref.height);
            EXPECT_TRUE(r.rgb.data == ref.data);
        }
}

// ---- writing ----------------------------------------------------------------------

namespace {

// Owns a block and its palette and frees both when it leaves scope.
struct Block {
    QelImage* img = nullptr;
    QelPalette* pal = nullptr;
    ~Block()
    {
        qelImageFree(img);
        qelPaletteFree(pal);
    }
};

// A block of the given depth with a recognisable pattern; images up to 8
// bits get a colour table of distinct colours.
void makeBlock(Block& b, int w, int h, int bpp)
{
    b.img = qelImageCreate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = qelImageRow(b.img, y);
        // Fills the whole stride, padding included.
        for (int i = 0; i < b.img->stride; ++i)
            row[i] = static_cast<uint8_t>(i * 7 + y * 29);
    }
    if (bpp <= 8) {
        b.img->colorCount = 1 << bpp;
        // Each entry is built as blue i * 3, green 255 - i, red i * 11, so entry 1 is red 11,
        // green 254, blue 3.
        for (int i = 0; i < b.img->colorCount; ++i)
            b.img->colors[i] = QelRGBQuad{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                                          static_cast<uint8_t>(i * 11), 0};
        // A bilevel file holds black and white only.
        if (bpp == 1) {
            b.img->colors[0] = QelRGBQuad{0, 0, 0, 0};
            b.img->colors[1] = QelRGBQuad{255, 255, 255, 0};
        }
    }
}

std::string tiffinfo(const std::string& path)
{
    // With -c, tiffinfo also prints the colour map.
    return toolOutput("tiffinfo", {"-c", path});
}

} // namespace

// One writing case: the block depth, the compression asked for, and pieces of tiffinfo's report
// that must or must not appear.
struct WriteCase {
    const char* name;
    int bpp;
    // The compression asked for: 32773 is PackBits, 4 is CCITT Group 4, 5 is LZW and 0 is none.
    int request;
    std::vector<std::string> expected;   // pieces of tiffinfo's report
    std::vector<std::string> unexpected;
};

class TiffWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TiffWriting, LayoutCompressionAndPixels)
{
    const WriteCase& c = GetParam();
    const std::string dir = tempDir("tiffwrite");
    const std::string path = dir + "/" + c.name + ".tif";
    Block b;
    makeBlock(b, 33, 17, c.bpp);
    WriteOptions opt;
    opt.formatIndex = 1;
    // The compression request travels in the progressive option.
    opt.progressive = c.request;
    resetHostLog();
    ASSERT_EQ(writeFile(path, b.img, b.pal, opt), 0);
    EXPECT_EQ(hostLog().lastText, "Writing TIFF image");
    const std::string info = tiffinfo(path);
    for (const std::string& e : c.expected)
        EXPECT_TRUE(contains(info, e)) << "missing \"" << e << "\" in\n" << info;
    for (const std::string& e : c.unexpected)
        EXPECT_FALSE(contains(info, e)) << "unexpected \"" << e << "\" in\n" << info;
    // The Software tag must name the writer.
    EXPECT_TRUE(contains(info, "Software: TAVIX TIFF WRAPPER <")) << info;
    // The pixels come back as written, by the reference decoder.
    const Rgb ref = referenceRgb(path);
    // The reference decoder must return the block as toRgb shows it, sample for sample.
    const Rgb ours = toRgb(b.img);
    ASSERT_EQ(ref.width, 33);
    int bad = 0;
    for (size_t i = 0; i < ref.data.size() && bad < 5; ++i)
        if (ref.data[i] != ours.data[i]) {
            ++bad;
            ADD_FAILURE() << c.name << " sample " << i << ": written " << int(ours.data[i]) << ", read "
                          << int(ref.data[i]);
        }
}

// The colour map is printed at 16 bits, so entry 1 reads 11 * 257 = 2827, 254 * 257 = 65278 and 3
// * 257 = 771. Bilevel with PackBits, RGB with Group 4 and 4-bit palette with LZW all fall back to
// no compression, and Group 4 writes the 17 rows as a single strip.
INSTANTIATE_TEST_SUITE_P(
    Writing, TiffWriting,
    ::testing::Values(
        WriteCase{"palette8_packbits", 8, 32773,
                  {"Compression Scheme: PackBits", "palette color", "   1:  2827 65278   771"}, {"Predictor"}},
        WriteCase{"bilevel_packbits_is_none", 1, 32773, {"Compression Scheme: None", "Bits/Sample: 1"}, {}},
        WriteCase{"bilevel_g4_one_strip", 1, 4, {"Compression Scheme: CCITT Group 4", "Rows/Strip: 17"}, {}},
        WriteCase{"rgb_lzw_predictor", 24, 5,
                  {"Compression Scheme: LZW", "Predictor: horizontal differencing", "RGB color"}, {}},
        WriteCase{"rgb_g4_is_none", 24, 4, {"Compression Scheme: None"}, {}},
        WriteCase{"palette4_lzw_is_none", 4, 5, {"Compression Scheme: None", "Bits/Sample: 4", "  15:"}, {"  16:"}},
        WriteCase{"rgbx_none", 32, 0, {"Samples/Pixel: 4", "Extra Samples: 1<unspecified>"}, {}}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST(TiffWrite, BilevelKeepsItsBlackAndWhiteSense)
{
    const std::string dir = tempDir("tiffbw");
    for (bool whiteIsZero : {false, true}) {
        SCOPED_TRACE(whiteIsZero);
        Block b;
        makeBlock(b, 16, 4, 1);
        const QelRGBQuad black{0, 0, 0, 0}, white{255, 255, 255, 0};
        // Swapping the two colours decides which index is white.
        b.img->colors[0] = whiteIsZero ? white : black;
        b.img->colors[1] = whiteIsZero ? black : white;
        const std::string path = dir + (whiteIsZero ? "/w0.tif" : "/b0.tif");
        WriteOptions opt;
        opt.formatIndex = 1;
        opt.progressive = 4;
        ASSERT_EQ(writeFile(path, b.img, b.pal, opt), 0);
        // A block whose index 0 is white must be written min-is-white, so the pixels keep their
        // sense.
        EXPECT_TRUE(contains(tiffinfo(path), whiteIsZero ? "min-is-white" : "min-is-black"));
        const Rgb ref = referenceRgb(path);
        EXPECT_EQ(ref.data, toRgb(b.img).data);
    }
}

TEST(TiffWrite, ResolutionAndCarriedTags)
{
    const std::string dir = tempDir("tiffres");
    struct Res {
        int unit;
        double x, y;
        const char* expected;
    };
    // Units 0 and 1 fall back to 72 pixels per inch, unit 2 means inches and unit 3 means
    // centimetres.
    const Res table[] = {{0, 0, 0, "Resolution: 72, 72 pixels/inch"},
                         {1, 10, 10, "Resolution: 72, 72 pixels/inch"},
                         {3, 300, 300, "Resolution: 300, 300 pixels/cm"},
                         {2, 150, 75, "Resolution: 150, 75 pixels/inch"}};
    for (const Res& r : table) {
        SCOPED_TRACE(r.expected);
        Block b;
        makeBlock(b, 8, 8, 24);
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        info.resolutionUnit = r.unit;
        info.xResolution = r.x;
        info.yResolution = r.y;
        const std::string path = dir + "/r.tif";
        // writeFile has no image information; a session of our own here.
        FormatSession s = templateSession(1);
        // The session holds pointers to name, info and the tag array, so all three must live until
        // close.
        std::string name = path;
        s.fileName = name.data();
        s.mode = FMT_MODE_WRITE;
        s.bitmap = b.img;
        s.pageInfo = &info;
        char doc[] = "the name";
        char geo[24] = {};
        uint32_t exif = 8;
        // A DocumentName, a DOUBLE tag 33550 with three values and a LONG tag 34665. The last two
        // must not reach the file.
        MetaTag tags[3] = {{0, 269, 2, sizeof doc, doc}, {0, 33550, 12, 3, geo}, {0, 34665, 4, 1, &exif}};
        s.metaTags.count = 3;
        s.metaTags.items = tags;
        ASSERT_EQ(plugin().format->open(&s, FMT_MODE_WRITE), 0);
        ASSERT_EQ(plugin().format->writePage(&s), 0);
        plugin().format->close(&s);
        const std::string out = tiffinfo(path);
        EXPECT_TRUE(contains(out, r.expected)) << out;
        EXPECT_TRUE(contains(out, "DocumentName: the name")) << out;
        // The family reads the resolution back as it was written.
        const ReadResult back = readFile(path, -1);
        // Reading back gives centimetres for unit 3 and inches otherwise. A unit below 2 comes
        // back as 72 in both directions.
        EXPECT_EQ(back.info.resolutionUnit, r.unit == 3 ? 3 : 2);
        EXPECT_DOUBLE_EQ(back.info.xResolution, r.unit >= 2 ? r.x : 72.0);
        EXPECT_DOUBLE_EQ(back.info.yResolution, r.unit >= 2 ? r.y : 72.0);
        const std::string dump = toolOutput("tiffdump", {path});
        EXPECT_FALSE(contains(dump, "33550")) << dump;
        EXPECT_FALSE(contains(dump, "34665")) << dump;
    }
}

TEST(TiffWrite, TwoPagesBetweenOneOpenAndClose)
{
    const std::string dir = tempDir("tiffwrite2");
    const std::string path = dir + "/two.tif";
    Block a, b;
    makeBlock(a, 10, 5, 24);
    makeBlock(b, 7, 3, 8);
    FormatSession s = templateSession(1);
    std::string name = path;
    s.fileName = name.data();
    s.mode = FMT_MODE_WRITE;
    // 5 asks for LZW, as in the writing cases.
    s.options[FMT_OPT_PROGRESSIVE] = 5;
    ASSERT_EQ(plugin().format->open(&s, FMT_MODE_WRITE), 0);
    // The bitmap is set per page after the open, so both pages share one open and one close.
    s.bitmap = a.img;
    ASSERT_EQ(plugin().format->writePage(&s), 0);
    s.bitmap = b.img;
    ASSERT_EQ(plugin().format->writePage(&s), 0);
    plugin().format->close(&s);
    OpenFile f(path);
    ASSERT_EQ(f.openRc, 0);
    EXPECT_EQ(plugin().format->pageCount(&f.s), 2);
    // Reads the second page first, which shows that each page is found through its own directory.
    ASSERT_EQ(f.read(1), 0);
    EXPECT_EQ(toRgb(f.s.bitmap).data, toRgb(b.img).data);
    ASSERT_EQ(f.read(0), 0);
    EXPECT_EQ(toRgb(f.s.bitmap).data, toRgb(a.img).data);
}

TEST(TiffWrite, ACancelledWriteLeavesTheTargetUntouched)
{
    const std::string dir = tempDir("tiffcancelw");
    const std::string path = dir + "/keep.tif";
    writeBytes(path, {'o', 'l', 'd'});
    Block b;
    makeBlock(b, 20, 20, 24);
    WriteOptions opt;
    opt.formatIndex = 1;
    // With 5 the harness cancels the write partway.
    resetHostLog(5);
    EXPECT_EQ(writeFile(path, b.img, nullptr, opt), 1);
    EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // No temporary file stays behind.
    int files = 0;
    // Counts hidden files too, so a leftover temporary file would show.
    for (const auto& e : QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden))
        (void)e, ++files;
    EXPECT_EQ(files, 1);
    resetHostLog();
}

TEST(TiffWrite, AnEmptyBlockFailsAndWritesNothing)
{
    const std::string dir = tempDir("tiffempty");
    const std::string path = dir + "/none.tif";
    WriteOptions opt;
    opt.formatIndex = 1;
    EXPECT_EQ(writeFile(path, nullptr, nullptr, opt), 1);
    struct stat sb;
    EXPECT_NE(stat(path.c_str(), &sb), 0);
}

// ---- STK, PSIA, Fluoview -------------------------------------------------------------

namespace {

// Builds a one-directory STK file: all planes as one strip, UIC2 with six LONGs per plane, a
// description, and UIC1 with four pairs whose last pair points at a length-prefixed name.
std::vector<uint8_t> stkFile(int planes, uint32_t w, uint32_t h, bool lyingNameLength = false,
                             const std::string& description = "stack description")
{
    // Planes of 8-bit pixels lie one after the other from the first strip.
    std::vector<uint8_t> pixels;
    for (int p = 0; p < planes; ++p) {
        const std::vector<uint8_t> g = greyPixels(w, h, p);
        pixels.insert(pixels.end(), g.begin(), g.end());
    }
    std::vector<uint8_t> uic2;
    for (int p = 0; p < planes; ++p) {
        put32(uic2, 1);
        put32(uic2, 1);
        put32(uic2, 2451544 + p);            // 2000-01-01 onwards
        put32(uic2, 45296000 + p * 1000);    // 12:34:56
        put32(uic2, 0);
        put32(uic2, 0);
    }
    // UIC1 pairs point at values after the pair table: 7 a text, 9 and 10
    // plain values.
    Page page{w, h, pixels, {}};
    // The UIC2 count is the plane count, not the byte count.
    page.extra.push_back(bytesEntry(33629, 4, uic2, static_cast<uint32_t>(planes)));
    page.extra.push_back(asciiEntry(270, description));
    std::vector<uint8_t> uic1;
    const std::string name = "MyStack";
    // Pairs first, then the text (LONG length + characters); offsets are
    // fixed once the pair table's place is known.
    put32(uic1, 9);
    put32(uic1, 111);
    put32(uic1, 10);
    put32(uic1, 222);
    put32(uic1, 15);
    put32(uic1, 3);
    put32(uic1, 7);
    put32(uic1, 0);  // offset of the text, set below
    // The name's place within uic1: four pairs of 8 bytes each, so offset 32.
    const size_t textAt = uic1.size();
    // A lying length claims almost 2 GB for a 7-character name.
    put32(uic1, lyingNameLength ? 0x7FFFFFF0u : static_cast<uint32_t>(name.size()));
    uic1.insert(uic1.end(), name.begin(), name.end());
    Page withUic1 = page;
    // The UIC1 count is the number of pairs, four.
    withUic1.extra.push_back(bytesEntry(33628, 4, uic1, 4));
    std::vector<uint8_t> g = buildTiff({withUic1});
    // Find the pair table (it starts with the pair 9, 111).
    for (size_t i = 0; i + 8 <= g.size(); ++i)
        if (g[i] == 9 && g[i + 1] == 0 && g[i + 2] == 0 && g[i + 3] == 0 && g[i + 4] == 111 && g[i + 5] == 0) {
            // The text offset is the second value of the fourth pair, 3 * 8 + 4 = 28 bytes past
            // the table's start. It gets the file offset of the name, 32 bytes past the start.
            set32(g, i + 28, static_cast<uint32_t>(i + textAt));
            break;
        }
    return g;
}

std::vector<uint8_t> psiaHeader(int w, int h, int slowDir)
{
    // A 276-byte header: width, height and slow-scan direction as LONGs at 100, 104 and 132,
    // doubles at 140 and 220, and a LONG of 30 at 264.
    std::vector<uint8_t> hd(276, 0);
    const std::string src = "Topography";
    // The source name goes in as UTF-16LE, one character every two bytes from byte 4.
    for (size_t i = 0; i < src.size(); ++i)
        hd[4 + 2 * i] = static_cast<uint8_t>(src[i]);
    set32(hd, 100, static_cast<uint32_t>(w));
    set32(hd, 104, static_cast<uint32_t>(h));
    set32(hd, 132, static_cast<uint32_t>(slowDir));
    std::vector<uint8_t> d;
    putDouble(d, 5.0);
    std::copy(d.begin(), d.end(), hd.begin() + 140);  // X scan size
    d.clear();
    putDouble(d, 2.0);
    std::copy(d.begin(), d.end(), hd.begin() + 220);  // data gain
    // The unit "um" is written as UTF-16LE as well.
    hd[244] = 'u';
    hd[246] = 'm';
    set32(hd, 264, 30);
    return hd;
}

std::vector<uint8_t> fluoviewHeader(int channels)
{
    // 1454 bytes. From byte 284 come four dimension records of 100 bytes each: the name at 0, the
    // size at 16, the resolution as a double at 28 and the units at 36.
    std::vector<uint8_t> hd(1454, 0);
    struct Dim {
        const char* name;
        int size;
        double res;
        const char* units;
    };
    const Dim dims[] = {{"X", 2, 0.25, "um"}, {"Y", 2, 0.5, "um"}, {"Ch", channels, 0, ""}, {"Z", 1, 1.5, "um"}};
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = 284 + 100 * i;
        memcpy(&hd[at], dims[i].name, strlen(dims[i].name));
        set32(hd, at + 16, static_cast<uint32_t>(dims[i].size));
        std::vector<uint8_t> d;
        putDouble(d, dims[i].res);
        std::copy(d.begin(), d.end(), hd.begin() + at + 28);
        memcpy(&hd[at + 36], dims[i].units, strlen(dims[i].units));
    }
    return hd;
}

} // namespace

TEST(TiffVariants, StkPlanesDatesAndFields)
{
    const std::string dir = tempDir("stk");
    const std::string path = dir + "/s.stk";
    // Five planes of 4 x 3 pixels.
    writeBytes(path, stkFile(5, 4, 3));
    OpenFile f(path);
    ASSERT_EQ(f.openRc, 0);
    // The file is detected as STK (formatIndex 2), and each plane is a page.
    EXPECT_EQ(f.s.formatIndex, 2);
    EXPECT_EQ(plugin().format->pageCount(&f.s), 5);
    resetHostLog();
    // Plane 3 lies 3 * 12 bytes into the strip.
    ASSERT_EQ(f.read(3), 0);
    EXPECT_EQ(hostLog().lastText, "Reading STK image");
    const std::vector<uint8_t> plane3 = greyPixels(4, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(qelImageRow(f.s.bitmap, y)[x], plane3[y * 4 + x]) << x << "," << y;
    const std::string c = f.comment();
    EXPECT_TRUE(contains(c, " \n\n[Image Description]\nstack description")) << c;
    EXPECT_TRUE(contains(c, "[MetaMorph Stack (STK) Fields]\n \nName:                MyStack\n")) << c;
    EXPECT_TRUE(contains(c, "Thresh State:        0\nThresh State Red:    222\n")) << c;
    // UIC2 dates and times become one line per plane, with the day and the time advancing by one
    // per plane.
    EXPECT_TRUE(contains(c, "Zoom:                3\nPage 000: 2000-01-01 12:34:56\nPage 001: 2000-01-02 12:34:57\n"))
        << c;
    EXPECT_TRUE(contains(c, "Page 004: 2000-01-05 12:35:00\n")) << c;
    // UIC2 goes to the host as six LONGs per plane.
    ASSERT_EQ(plugin().format->readMetadata(&f.s, 0, -1, 33629, -1), 0);
    bool found = false;
    for (uint32_t i = 0; i < f.s.metaTags.count; ++i)
        if (f.s.metaTags.items[i].tag == 33629) {
            found = true;
            // Five planes of six LONGs give 30 values.
            EXPECT_EQ(f.s.metaTags.items[i].count, 30u);
        }
    EXPECT_TRUE(found);
}

// The description of a stack is shown up to its first NUL, its last
// character included, whether its value lies in the entry or elsewhere.
TEST(TiffVariants, StkDescriptionKeepsItsLastCharacter)
{
    const std::string dir = tempDir("stkdesc");
    // The first description holds a NUL after 15 characters, and only what comes before it is
    // shown.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("Exposure: 20 ms\0Plane 2", 23), "Exposure: 20 ms"},
        {"ab", "ab"},
        {"stack description", "stack description"},
    };
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(shown);
        writeBytes(dir + "/d.stk", stkFile(2, 4, 3, false, stored));
        const ReadResult r = readFile(dir + "/d.stk", -1);
        ASSERT_EQ(r.openRc, 0);
        EXPECT_TRUE(contains(r.comment, " \n\n[Image Description]\n" + shown + " \n[MetaMorph Stack (STK) Fields]\n"))
            << r.comment;
    }
}

TEST(TiffVariants, StkNameLongerThanTheFileIsLeftEmpty)
{
    const std::string dir = tempDir("stkname");
    writeBytes(dir + "/n.stk", stkFile(2, 4, 3, true));
    ReadResult r = readFile(dir + "/n.stk", -1);
    ASSERT_EQ(r.openRc, 0);
    EXPECT_EQ(r.readRc, 0);
    // The name's length runs past the end of the file, so its line is left empty and the read
    // still succeeds.
    EXPECT_TRUE(contains(r.comment, "Name:                \nAuto Scale:")) << r.comment;
}

TEST(TiffVariants, PsiaHeightsAndMetadata)
{
    const std::string dir = tempDir("psia");
    const int w = 3, h = 2;
    std::vector<uint8_t> data;
    // Six 16-bit samples for 3 x 2 pixels, little-endian.
    for (int i = 0; i < w * h; ++i)
        put16(data, static_cast<uint16_t>(100 + i * 1000));  // row 0: 100..2100, row 1: 3100..5100
    // The height data goes in tag 50434 as bytes, the header in tag 50435 and a comment in tag
    // 50436. The directory's own image is 1 x 1.
    Page p{1, 1, {0}, {bytesEntry(50434, 1, data), bytesEntry(50435, 7, psiaHeader(w, h, 0)),
                        asciiEntry(50436, "a comment")}};
    writeBytes(dir + "/p.tif", buildTiff({p}));
    resetHostLog();
    ReadResult r = readFile(dir + "/p.tif", -1);
    ASSERT_EQ(r.openRc, 0);
    EXPECT_EQ(r.formatId, 1);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(hostLog().lastText, "Reading PSIA image");
    ASSERT_EQ(r.rgb.width, w);
    ASSERT_EQ(r.rgb.height, h);
    // Data row 0 is the bottom row; the highest value is black.
    EXPECT_EQ(r.rgb.at(0, 1, 0), 255);
    // Data row 0 is drawn at the bottom. Its first sample, 100, is the minimum and shows white at
    // (0, 1). 5100, the last sample of data row 1, shows black at (2, 0).
    EXPECT_EQ(r.rgb.at(2, 0, 0), 0);
    // Resolution unit 5, with the header's X scan size of 5.0 as the resolution.
    EXPECT_EQ(r.info.resolutionUnit, 5);
    EXPECT_DOUBLE_EQ(r.info.xResolution, 5.0);
    EXPECT_TRUE(contains(r.comment, "[PSIA Metadata]\nSource:          Topography\n")) << r.comment;
    EXPECT_TRUE(contains(r.comment, "Slow Scan Dir:   Top to Bototm\n")) << r.comment;
    EXPECT_TRUE(contains(r.comment, "Data Max:        60 (um)\n")) << r.comment;
    EXPECT_TRUE(contains(r.comment, "Comments: a comment\n")) << r.comment;
    EXPECT_TRUE(contains(r.comment, "Normalized from 16 bits per sample.\nOriginal min: 100\nOriginal max: 5100\n"))
        << r.comment;
}

TEST(TiffVariants, FluoviewChannelsAreComposited)
{
    const std::string dir = tempDir("fluoview");
    const std::string desc =
        "Channel 1 Dye=FITC\nChannel 2 Dye=TRITC\n[LUT Ch0]\nRGB 255=0\t255\t0\n[LUT Ch1]\nRGB 255=0\t200\t0\n";
    std::vector<Page> pages;
    // Two channels of two pages each: directories ch0p0, ch0p1, ch1p0, ch1p1.
    for (int d = 0; d < 4; ++d) {
        // Each directory's 2 x 2 pixels hold 10 + 50 * d: 10, 60, 110 and 160.
        Page p{2, 2, std::vector<uint8_t>(4, static_cast<uint8_t>(10 + d * 50)), {}};
        if (d == 0) {
            // The header and the description go only in the first directory.
            p.extra.push_back(bytesEntry(34361, 1, fluoviewHeader(2)));
            p.extra.push_back(asciiEntry(270, desc));
        }
        pages.push_back(p);
    }
    writeBytes(dir + "/f.tif", buildTiff(pages));
    OpenFile f(dir + "/f.tif");
    ASSERT_EQ(f.openRc, 0);
    EXPECT_EQ(f.s.formatIndex, 4);
    // Four directories over two channels make two pages.
    EXPECT_EQ(plugin().format->pageCount(&f.s), 2);
    // Page 1 combines directory 1 (60) and directory 3 (160) into one 24-bit picture.
    ASSERT_EQ(f.read(1), 0);
    ASSERT_EQ(f.s.bitmap->bitsPerPixel, 24);
    const Rgb rgb = toRgb(f.s.bitmap);
    // Channel 0 (directory 1) is green, channel 1 (directory 3) moves to red.
    EXPECT_EQ(rgb.at(0, 0, 1), 60);
    EXPECT_EQ(rgb.at(0, 0, 0), 160);
    EXPECT_EQ(rgb.at(0, 0, 2), 0);
    const FormatImageInfo i = f.info(0);
    EXPECT_EQ(i.resolutionUnit, 5);
    // Resolution unit 5, with the resolutions of the header's first two dimensions.
    EXPECT_DOUBLE_EQ(i.xResolution, 0.25);
    EXPECT_DOUBLE_EQ(i.yResolution, 0.5);
    const std::string c = f.comment();
    EXPECT_TRUE(contains(c, "[Fluoview Metadata]\nNumber of Channels:    2\nNumber of Time Frames: 1\n"
                            "Number of Z slices:    1\n"))
        << c;
    EXPECT_TRUE(contains(c, "X Resolution: 0.250000 um\nY Resolution: 0.500000 um\n")) << c;
    // Dye names from the description are listed by colour, followed by the description with its
    // LUT sections removed.
    EXPECT_TRUE(contains(c, "Green: FITC\nRed  : TRITC\n \nChannel 1 Dye=FITC\n")) << c;
    EXPECT_FALSE(contains(c, "[LUT Ch0]")) << c;
}

// Channels whose description gives no "[LUT Ch%d]" table keep red, green
// and blue in their order, next to channels that have one.
TEST(TiffVariants, FluoviewChannelsWithoutTablesAllReachThePicture)
{
    const std::string dir = tempDir("fluoviewnolut");
    struct Case {
        const char* name;
        std::string desc;
        int colourOf[3];  // 0 red, 1 green, 2 blue, for channels 0..2
    };
    const Case cases[] = {
        {"no_tables", "Channel 1 Dye=DAPI\nChannel 2 Dye=FITC\nChannel 3 Dye=TRITC\n", {0, 1, 2}},
        {"a_table_for_the_last", "Channel 1 Dye=DAPI\n[LUT Ch2]\nRGB 255=0\t0\t255\n", {0, 1, 2}},
        {"a_green_table_first", "[LUT Ch0]\nRGB 255=0\t255\t0\n", {1, 0, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Page> pages;
        for (int d = 0; d < 3; ++d) {
            // One directory per channel, with pixel values 40, 120 and 200.
            Page p{2, 2, std::vector<uint8_t>(4, static_cast<uint8_t>(40 + d * 80)), {}};
            if (d == 0) {
                p.extra.push_back(bytesEntry(34361, 1, fluoviewHeader(3)));
                p.extra.push_back(asciiEntry(270, k.desc));
            }
            pages.push_back(p);
        }
        const std::string path = dir + "/" + k.name + ".tif";
        writeBytes(path, buildTiff(pages));
        const ReadResult r = readFile(path, -1);
        ASSERT_EQ(r.readRc, 0);
        ASSERT_EQ(r.bitsPerPixel, 24);
        // Each channel's value must land in the component that its table, or its order, gives it.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(r.rgb.at(1, 1, k.colourOf[ch]), 40 + ch * 80) << "channel " << ch;
    }
}

TEST(TiffVariants, FluoviewWithoutChannelsOrDescription)
{
    const std::string dir = tempDir("fluoview0");
    std::vector<Page> pages;
    for (int d = 0; d < 3; ++d) {
        Page p{2, 2, greyPixels(2, 2, d), {}};
        // A header declaring 0 channels, and no description.
        if (d == 0)
            p.extra.push_back(bytesEntry(34361, 1, fluoviewHeader(0)));
        pages.push_back(p);
    }
    writeBytes(dir + "/f0.tif", buildTiff(pages));
    ReadResult r = readFile(dir + "/f0.tif", -1);
    ASSERT_EQ(r.openRc, 0);
    // Without channels, each directory is a page of its own.
    EXPECT_EQ(r.pageCount, 3);
    EXPECT_EQ(r.readRc, 0);
    // A channel count of 0 is reported as 1.
    EXPECT_TRUE(contains(r.comment, "Number of Channels:    1\n")) << r.comment;
    EXPECT_FALSE(contains(r.comment, "Dye")) << r.comment;
}
