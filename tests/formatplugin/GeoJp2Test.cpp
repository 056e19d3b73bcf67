// GeoTIFF georeferencing through read and resave, and the JPEG-2000 codec
// against OpenJPEG's own decoder.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

using namespace fmtharness;

namespace {

// Format indices from the descriptor table: 5 is the JPEG 2000 row and 1 the TIFF row.
constexpr int kJp2 = 5;
constexpr int kTiffIndex = 1;

// Waits up to 60 seconds; a timeout is a non-fatal failure, and whatever output came is still
// returned, possibly empty, so the callers' find checks fail with it printed.
std::string toolOutput(const std::string& program, const QStringList& args)
{
    QProcess p;
    p.start(QString::fromStdString(program), args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program;
    return p.readAllStandardOutput().toStdString();
}

// A 40 x 30 GeoTIFF in UTM zone 33N, 10 m pixels, upper left (500000, 4000000).
std::string makeGeoTiff(const std::string& dir)
{
    // The corners give 400 m across 40 pixels and 300 m down 30 pixels, 10 m each way, and the
    // later checks on 10.0, 500000 and (500400, 3999700) come from these numbers. The tool checks
    // are expectations, not assertions, so on failure the caller goes on and fails at the read.
    const std::string png = dir + "/src.png", tif = dir + "/geo.tif";
    EXPECT_TRUE(runTool("convert", {"-size", "40x30", "gradient:red-blue", png}));
    EXPECT_TRUE(runTool("gdal_translate", {"-q", "-of", "GTiff", "-a_srs", "EPSG:32633", "-a_ullr", "500000",
                                           "4000000", "500400", "3999700", png, tif}));
    return tif;
}

// Owns one image block and frees it when the test ends, including when an ASSERT returns early.
struct Block {
    QelImage* img = nullptr;
    ~Block() { qelImageFree(img); }
};

void makeBlock(Block& b, int w, int h, int bpp)
{
    // Every byte of each row up to stride, padding included, gets i * 7 + y * 29 cut to 8 bits, so
    // row 0 begins 0, 7, 14 and row 1 begins 29.
    b.img = qelImageCreate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = qelImageRow(b.img, y);
        for (int i = 0; i < b.img->stride; ++i)
            row[i] = static_cast<uint8_t>(i * 7 + y * 29);
    }
    // An 8-bit block gets a 256-entry grey palette where index i is grey level i, so the picture
    // reads as its raw bytes.
    if (bpp == 8) {
        b.img->colorCount = 256;
        for (int i = 0; i < 256; ++i)
            b.img->colors[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
}

GeoRecord recordOf(const ReadResult& r)
{
    // The record stays zeroed when the tag is missing or has another size, so the checks fail on
    // values instead of copying a wrong length.
    GeoRecord g{};
    const ReadResult::Tag* t = r.findTag(META_GROUP_GEO, META_GEO_RECORD);
    if (t && t->bytes.size() == sizeof g)
        memcpy(&g, t->bytes.data(), sizeof g);
    return g;
}

// Counts plain and hidden files but not directories, so a leftover temporary file beside a target
// shows up.
int filesIn(const std::string& dir)
{
    return int(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size());
}

} // namespace

TEST(GeoTiff, ReadGivesPayloadRecordResolutionAndReport)
{
    const std::string dir = tempDir("geotiffread");
    // With no index given, readFile finds the family by signature.
    const ReadResult r = readFile(makeGeoTiff(dir));
    ASSERT_EQ(r.readRc, 0);
    const GeoRecord g = recordOf(r);
    EXPECT_EQ(g.valid, 65536u);
    EXPECT_DOUBLE_EQ(g.pixelScaleX, 10.0);
    EXPECT_DOUBLE_EQ(g.pixelScaleY, 10.0);
    EXPECT_DOUBLE_EQ(g.modelX, 500000.0);
    EXPECT_DOUBLE_EQ(g.modelY, 4000000.0);
    // The raw GeoTIFF key payload comes back as a tag so that a resave can write it again.
    const ReadResult::Tag* payload = r.findTag(META_GROUP_GEO, META_GEO_KEYS);
    ASSERT_NE(payload, nullptr);
    ASSERT_GT(payload->bytes.size(), 8u);
    EXPECT_EQ(payload->bytes[0], 'I');  // little-endian whatever the host
    // Unit 4 with an x resolution of 10.0: the resolution fields carry the pixel size in map
    // units.
    EXPECT_EQ(r.info.resolutionUnit, 4);
    EXPECT_DOUBLE_EQ(r.info.xResolution, 10.0);
    EXPECT_NE(r.comment.find("[Geo Metadata]"), std::string::npos) << r.comment;
    EXPECT_NE(r.comment.find("PCS = 32633 (WGS 84 / UTM zone 33N)"), std::string::npos) << r.comment;
    EXPECT_NE(r.comment.find("Corner Coordinates:"), std::string::npos);
    // Corners of the real 40 x 30 image.
    EXPECT_NE(r.comment.find("Lower Right   ( 500400.000, 3999700.000)"), std::string::npos) << r.comment;
}

// libgeotiff, and PROJ, SQLite, curl and GnuTLS beneath it, load with the
// first GeoTIFF report, not with the plug-in: every start would pay for them.
TEST(GeoTiff, LibraryIsLoadedForTheFirstReportOnly)
{
    const auto loaded = [] {
        // With RTLD_NOLOAD, dlopen answers a handle only when the library is already in the
        // process and never loads it; dlclose drops the reference that handle took.
        void* h = dlopen(QEL_GEOTIFF_SONAME, RTLD_LAZY | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    };
    // A load cannot be undone within the process, so the test skips rather than fails when another
    // test has already loaded the library.
    if (loaded())
        GTEST_SKIP() << "an earlier test of this process has loaded libgeotiff";
    const std::string dir = tempDir("geotifflate");
    const std::string plain = dir + "/plain.tif";
    // A plain LZW TIFF with no georeferencing must read without loading libgeotiff.
    ASSERT_TRUE(runTool("convert", {"-size", "40x30", "gradient:", "-compress", "lzw", plain}));
    ASSERT_EQ(readFile(plain).readRc, 0);
    EXPECT_FALSE(loaded()) << "a TIFF without georeferencing loaded libgeotiff";
    const ReadResult r = readFile(makeGeoTiff(dir));
    ASSERT_EQ(r.readRc, 0);
    EXPECT_NE(r.comment.find("PCS = 32633 (WGS 84 / UTM zone 33N)"), std::string::npos) << r.comment;
    // Only the file with geo keys pulls the library in.
    EXPECT_TRUE(loaded());
}

TEST(GeoTiff, TiepointsAloneAreKeptLikeAPixelScale)
{
    const std::string dir = tempDir("geotiffgcp");
    const std::string png = dir + "/src.png", tif = dir + "/gcp.tif";
    ASSERT_TRUE(runTool("convert", {"-size", "20x20", "xc:gray", png}));
    // Three ground control points and a CRS, with no pixel scale or corner transform.
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-of", "GTiff", "-a_srs", "EPSG:4326", "-gcp", "0", "0", "10", "50",
                                           "-gcp", "20", "0", "11", "50", "-gcp", "0", "20", "10", "49", png, tif}));
    const ReadResult r = readFile(tif);
    ASSERT_EQ(r.readRc, 0);
    // The key payload is kept even though no scale was given.
    EXPECT_NE(r.findTag(META_GROUP_GEO, META_GEO_KEYS), nullptr);
}

TEST(GeoTiff, KeysSurviveAResaveAsTiffAndAsJp2)
{
    const std::string dir = tempDir("geotiffresave");
    const std::string src = makeGeoTiff(dir);
    const ReadResult r = readFile(src);
    const ReadResult::Tag* payload = r.findTag(META_GROUP_GEO, META_GEO_KEYS);
    ASSERT_NE(payload, nullptr);
    // The payload is copied into a vector this test owns, so the tag's pointer stays valid through
    // both writes.
    std::vector<uint8_t> bytes = payload->bytes;
    MetaTag tag{META_GROUP_GEO, META_GEO_KEYS, META_TYPE_BYTE, uint32_t(bytes.size()), bytes.data()};
    Block b;
    // The pixels are a fresh pattern, not the source gradient: only the tag carries the
    // georeferencing.
    makeBlock(b, 40, 30, 24);
    for (const char* name : {"/again.tif", "/again.jp2"}) {
        WriteOptions opt;
        // The file name decides the family: a name with jp2 goes to JPEG 2000, the other to TIFF.
        opt.formatIndex = std::string(name).find("jp2") != std::string::npos ? kJp2 : kTiffIndex;
        opt.tags = {tag};
        const std::string out = dir + name;
        ASSERT_EQ(writeFile(out, b.img, nullptr, opt), 0) << name;
        if (opt.formatIndex == kTiffIndex) {
            // Only the TIFF output goes through listgeo; both outputs go through gdalinfo.
            const std::string keys = toolOutput("listgeo", {QString::fromStdString(out)});
            EXPECT_NE(keys.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N"), std::string::npos) << keys;
        }
        const std::string info = toolOutput("gdalinfo", {QString::fromStdString(out)});
        EXPECT_NE(info.find("UTM zone 33N"), std::string::npos) << name << info;
        EXPECT_NE(info.find("Origin = (500000.0"), std::string::npos) << name << info;
    }
    const ReadResult j = readFile(dir + "/again.jp2");
    ASSERT_EQ(j.readRc, 0);
    // rfind from position 0 answers 0 only when the comment starts with this heading.
    EXPECT_EQ(j.comment.rfind("[GeoJpeg2000 Geo MetaData]\n\n", 0), 0u) << j.comment;
    EXPECT_NE(j.comment.find("Lower Right   ( 500400.000, 3999700.000)"), std::string::npos) << j.comment;
    EXPECT_EQ(j.info.resolutionUnit, 4);
    // The model origin read back from the JP2 matches the one in the GeoTIFF.
    EXPECT_DOUBLE_EQ(recordOf(j).modelY, 4000000.0);
}

// GDAL's GeoTIFFs in the classic and the BigTIFF layout, in both byte
// orders: the family's own walk finds the geo keys, DocumentName and
// GDAL's private metadata tag in each, and a resave carries them all.
struct GdalLayout {
    // name names the instance and its temporary directory; bigTiff and endianness pass straight to
    // GDAL's creation options.
    const char* name;
    const char* bigTiff;
    const char* endianness;
};

class GdalGeoTiffs : public ::testing::TestWithParam<GdalLayout> {};

TEST_P(GdalGeoTiffs, CarryTheirKeysAndTagsIntoAResave)
{
    const GdalLayout& l = GetParam();
    const std::string dir = tempDir(std::string("gdal") + l.name);
    const std::string png = dir + "/src.png", tif = dir + "/src.tif", out = dir + "/again.tif";
    ASSERT_TRUE(runTool("convert", {"-size", "40x30", "gradient:red-blue", "-depth", "8", png}));
    // TIFFTAG_DOCUMENTNAME fills DocumentName, while SURVEY=north has no tag of its own and goes
    // into GDAL's metadata tag.
    ASSERT_TRUE(runTool("gdal_translate",
                        {"-q", "-of", "GTiff", "-co", std::string("BIGTIFF=") + l.bigTiff, "-co",
                         std::string("ENDIANNESS=") + l.endianness, "-a_srs", "EPSG:32633", "-a_ullr", "500000",
                         "4000000", "500400", "3999700", "-mo", "TIFFTAG_DOCUMENTNAME=survey sheet", "-mo",
                         "SURVEY=north", png, tif}));
    const ReadResult r = readFile(tif);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.info.resolutionUnit, 4);
    EXPECT_DOUBLE_EQ(r.info.xResolution, 10.0);
    EXPECT_DOUBLE_EQ(recordOf(r).modelX, 500000.0);
    // 269 is the DocumentName tag number.
    const ReadResult::Tag* name = r.findTag(META_GROUP_TIFF, 269);
    ASSERT_NE(name, nullptr);
    // The 13-byte expectation includes the zero terminator, so the tag keeps the ASCII string's
    // terminator.
    EXPECT_EQ(std::string(name->bytes.begin(), name->bytes.end()), std::string("survey sheet", 13));
    // 42112 is GDAL's metadata tag, which holds SURVEY=north.
    ASSERT_NE(r.findTag(META_GROUP_TIFF, 42112), nullptr);
    ASSERT_NE(r.findTag(META_GROUP_GEO, META_GEO_KEYS), nullptr);
    // The document name gets its own heading in the comment, after the geo report.
    EXPECT_NE(r.comment.find(" \n\n[Document Name]\nsurvey sheet\n"), std::string::npos) << r.comment;
    EXPECT_NE(r.comment.find("PCS = 32633 (WGS 84 / UTM zone 33N)"), std::string::npos) << r.comment;

    // Each tag points into its own vector in keep; when keep grows, its inner vectors are moved,
    // and a moved vector keeps its buffer, so earlier pointers still reach their bytes.
    std::vector<std::vector<uint8_t>> keep;
    std::vector<MetaTag> tags;
    // Every tag the read reported is written back, whatever its group.
    for (const ReadResult::Tag& t : r.tags) {
        keep.push_back(t.bytes);
        tags.push_back(MetaTag{t.group, t.tag, t.type, t.count, keep.back().data()});
    }
    Block b;
    makeBlock(b, 40, 30, 24);
    WriteOptions opt;
    opt.formatIndex = kTiffIndex;
    opt.tags = tags;
    ASSERT_EQ(writeFile(out, b.img, nullptr, opt), 0);
    // Each tool reads one kind of tag: listgeo the geo keys, tiffinfo DocumentName, and gdalinfo
    // the metadata item and the origin.
    const std::string keys = toolOutput("listgeo", {QString::fromStdString(out)});
    EXPECT_NE(keys.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N"), std::string::npos) << keys;
    const std::string info = toolOutput("tiffinfo", {QString::fromStdString(out)});
    EXPECT_NE(info.find("DocumentName: survey sheet"), std::string::npos) << info;
    const std::string gdal = toolOutput("gdalinfo", {QString::fromStdString(out)});
    EXPECT_NE(gdal.find("SURVEY=north"), std::string::npos) << gdal;
    EXPECT_NE(gdal.find("Origin = (500000.0"), std::string::npos) << gdal;
}

// The last argument turns each layout's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Layouts, GdalGeoTiffs,
                         ::testing::Values(GdalLayout{"classic", "NO", "LITTLE"},
                                           GdalLayout{"classic_bigendian", "NO", "BIG"},
                                           GdalLayout{"bigtiff", "YES", "LITTLE"},
                                           GdalLayout{"bigtiff_bigendian", "YES", "BIG"}),
                         [](const ::testing::TestParamInfo<GdalLayout>& i) { return std::string(i.param.name); });

TEST(GeoJp2, BoxWrittenByGdalIsRead)
{
    const std::string dir = tempDir("geojp2gdal");
    const std::string jp2 = dir + "/g.jp2";
    // GeoJP2=YES with GMLJP2=NO writes only the GeoJP2 box, so the georeferencing must come from
    // that box.
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-of", "JP2OpenJPEG", "-co", "GeoJP2=YES", "-co", "GMLJP2=NO",
                                           makeGeoTiff(dir), jp2}));
    const ReadResult r = readFile(jp2);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.formatId, kJp2);
    // The 10 m pixel size of makeGeoTiff survives GDAL's conversion.
    EXPECT_DOUBLE_EQ(recordOf(r).pixelScaleX, 10.0);
    EXPECT_NE(r.comment.find("WGS 84 / UTM zone 33N"), std::string::npos) << r.comment;
}

namespace {
struct Jp2ReadCase {
    const char* name;
    const char* source;  // ImageMagick source
    const char* ext;     // pgm or ppm
    const char* coded;   // j2k or jp2
};

class Jp2Pixels : public ::testing::TestWithParam<Jp2ReadCase> {};
} // namespace

TEST_P(Jp2Pixels, MatchOpjDecompress)
{
    const Jp2ReadCase c = GetParam();
    const std::string dir = tempDir(std::string("jp2pix") + c.name);
    const std::string pnm = dir + "/s." + c.ext, coded = dir + "/s." + c.coded, ref = dir + "/r." + c.ext;
    // ImageMagick renders the source at 8 bits, and -r 20 compresses it lossily with 3 resolution
    // levels, so the reference is opj_decompress's output, not the source.
    ASSERT_TRUE(runTool("convert", {"-size", "37x23", c.source, "-depth", "8", pnm}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", pnm, "-o", coded, "-r", "20", "-n", "3"}));
    ASSERT_TRUE(runTool("opj_decompress", {"-i", coded, "-o", ref}));
    const ReadResult r = readFile(coded, kJp2);
    ASSERT_EQ(r.readRc, 0) << c.name;
    // A PGM source gives an 8-bit grey page and a PPM source a 24-bit colour page.
    EXPECT_EQ(r.bitsPerPixel, std::string(c.ext) == "pgm" ? 8 : 24);
    const Rgb want = readPnm(ref);
    // The pixels must match the reference decoder byte for byte.
    EXPECT_EQ(r.rgb.data, want.data) << c.name;
    // A file without geo boxes gives no comment at all.
    EXPECT_FALSE(r.hasComment);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Jp2Pixels,
                         ::testing::Values(Jp2ReadCase{"grey", "gradient:black-white", "pgm", "jp2"},
                                           Jp2ReadCase{"rgb", "plasma:red-green", "ppm", "jp2"},
                                           Jp2ReadCase{"rawgrey", "gradient:white-black", "pgm", "j2k"},
                                           Jp2ReadCase{"rawrgb", "gradient:yellow-blue", "ppm", "j2k"}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Jp2Read, SixteenBitSamplesAreShiftedDown)
{
    const std::string dir = tempDir("jp216");
    // A 16-bit PGM, whose samples are stored big-endian, compressed losslessly with 2 resolution
    // levels.
    ASSERT_TRUE(runTool("convert", {"-size", "16x8", "gradient:black-white", "-depth", "16", dir + "/w.pgm"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/w.pgm", "-o", dir + "/w.jp2", "-n", "2"}));
    ASSERT_TRUE(runTool("convert", {dir + "/w.pgm", "-depth", "8", dir + "/n.pgm"}));
    const std::vector<uint8_t> wide = readBytes(dir + "/w.pgm");
    const ReadResult r = readFile(dir + "/w.jp2", kJp2);
    ASSERT_EQ(r.readRc, 0);
    // The last sample of the file is the bottom-right pixel, big-endian.
    const uint16_t last = uint16_t(wide[wide.size() - 2] << 8 | wide.back());
    // Each 16-bit sample keeps only its high byte: the last sample's high byte is the pixel shown.
    EXPECT_EQ(r.rgb.at(15, 7, 0), last >> 8);
    // The top-left pixel reads 0 and the bottom-right one 255.
    EXPECT_EQ(r.rgb.at(0, 0, 0), 0);
    EXPECT_EQ(r.rgb.at(15, 7, 0), 255);
}

namespace {
struct Jp2WriteCase {
    const char* name;
    int bpp;
};
class Jp2Writing : public ::testing::TestWithParam<Jp2WriteCase> {};
} // namespace

// Quality 100 must be lossless in both the boxed .jp2 form and the raw .jpc code stream.
TEST_P(Jp2Writing, LosslessAtOneHundredInBothForms)
{
    const Jp2WriteCase c = GetParam();
    const std::string dir = tempDir(std::string("jp2w") + c.name);
    Block b;
    makeBlock(b, 45, 31, c.bpp);
    for (const char* ext : {"jp2", "jpc"}) {
        // The reference name ends in .pgm or .ppm so that opj_decompress writes the matching PNM
        // kind.
        const std::string out = dir + "/o." + ext, ref = dir + "/o." + ext + (c.bpp == 8 ? ".pgm" : ".ppm");
        WriteOptions opt;
        opt.formatIndex = kJp2;
        opt.quality = 100;
        ASSERT_EQ(writeFile(out, b.img, nullptr, opt), 0) << ext;
        const std::vector<uint8_t> bytes = readBytes(out);
        const std::string text(bytes.begin(), bytes.end());
        // The writer puts its creator text into the file.
        EXPECT_NE(text.find("Creator: TAVIX&OpenJPEG Version "), std::string::npos);
        // Only the boxed form has the JP2 signature box type at bytes 4 to 7, and the raw code
        // stream must not have it.
        EXPECT_EQ(std::string(ext) == "jp2", text.find("jP  ") == 4) << ext;
        std::string codedName = out;
        if (std::string(ext) == "jpc") {
            codedName = dir + "/o.j2k";  // opj_decompress goes by extension
            writeBytes(codedName, bytes);
        }
        ASSERT_TRUE(runTool("opj_decompress", {"-i", codedName, "-o", ref}));
        // The decoded pixels must equal the source block's exactly.
        EXPECT_EQ(readPnm(ref).data, toRgb(b.img).data) << ext;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Jp2Writing, ::testing::Values(Jp2WriteCase{"grey", 8}, Jp2WriteCase{"rgb", 24}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Jp2Write, LowerFactorsMakeSmallerFiles)
{
    const std::string dir = tempDir("jp2rate");
    Block b;
    makeBlock(b, 128, 96, 24);
    std::vector<size_t> sizes;
    // Lower quality factors must give strictly smaller files, in the order 100, 50, 5.
    for (int factor : {100, 50, 5}) {
        WriteOptions opt;
        opt.formatIndex = kJp2;
        opt.quality = factor;
        const std::string out = dir + "/f" + std::to_string(factor) + ".jp2";
        ASSERT_EQ(writeFile(out, b.img, nullptr, opt), 0);
        sizes.push_back(readBytes(out).size());
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
}

TEST(Jp2Write, NamesItCannotWriteAndCancelsLeaveTheTargetAlone)
{
    const std::string dir = tempDir("jp2refuse");
    Block b;
    makeBlock(b, 20, 20, 24);
    struct Case {
        const char* name;
        int cancelAt;
    };
    // The writer refuses upper-case .JP2, .j2k and .geojp2 (though the descriptor lists those two
    // extensions) and a name with no extension; c.jp2 is accepted by name but is cancelled through
    // resetHostLog(3). Every write answers 1.
    for (const Case& c : {Case{"a.JP2", -1}, Case{"a.j2k", -1}, Case{"a.geojp2", -1}, Case{"noext", -1},
                          Case{"c.jp2", 3}}) {
        const std::string path = dir + "/" + c.name;
        // Each target already exists holding "old", and it must still hold exactly that
        // afterwards.
        writeBytes(path, {'o', 'l', 'd'});
        WriteOptions opt;
        opt.formatIndex = kJp2;
        resetHostLog(c.cancelAt);
        EXPECT_EQ(writeFile(path, b.img, nullptr, opt), 1) << c.name;
        EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.name;
    }
    // Clears the cancel so that later tests run uncancelled.
    resetHostLog();
    // Five targets and nothing else: no temporary or partial file is left in the directory.
    EXPECT_EQ(filesIn(dir), 5);
}

TEST(Jp2Read, BrokenFilesFailCleanly)
{
    const std::string dir = tempDir("jp2bad");
    const std::string good = dir + "/g.jp2";
    ASSERT_TRUE(runTool("convert", {"-size", "32x32", "plasma:", dir + "/g.ppm"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/g.ppm", "-o", good, "-n", "3"}));
    const std::vector<uint8_t> bytes = readBytes(good);
    std::vector<std::vector<uint8_t>> cases;
    // Half of the file, so the code stream ends early.
    cases.emplace_back(bytes.begin(), bytes.begin() + long(bytes.size() / 2));  // truncated code stream
    // 30 bytes, cut inside the first boxes.
    cases.emplace_back(bytes.begin(), bytes.begin() + 30);                      // truncated boxes
    std::vector<uint8_t> longBox = bytes;
    longBox[12 + 3] = 0xF0;  // the file-type box claims more than the file
    longBox[12 + 2] = 0xFF;
    cases.push_back(longBox);
    // A raw code stream whose size marker claims 65535 x 65535 x 3.
    std::vector<uint8_t> huge = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x2F, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F,
                                 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00,
                                 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03,
                                 0x07, 1, 1, 0x07, 1, 1, 0x07, 1, 1};
    cases.push_back(huge);
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = dir + "/bad" + std::to_string(i++) + ".jp2";
        writeBytes(path, c);
        const ReadResult r = readFile(path, kJp2);
        // Either stage may refuse, but one of them must.
        EXPECT_TRUE(r.openRc != 0 || r.readRc != 0) << path;
    }
}

TEST(Jp2Read, CancelAnswersFailure)
{
    const std::string dir = tempDir("jp2cancel");
    ASSERT_TRUE(runTool("convert", {"-size", "64x64", "plasma:", dir + "/c.ppm"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/c.ppm", "-o", dir + "/c.jp2", "-n", "3"}));
    // Sets cancel point 1 through the host log for this read only, then resets it so that later
    // tests are not cancelled.
    resetHostLog(1);
    const ReadResult r = readFile(dir + "/c.jp2", kJp2);
    resetHostLog();
    EXPECT_NE(r.readRc, 0);
}

// ---- colour spaces, palettes and sizes the code stream claims ----------------------

namespace {

// Reads a big-endian 32-bit value; the caller keeps at + 4 within the vector.
uint32_t be32At(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

// Appends x big-endian, the byte order of JP2 box lengths.
void putBe32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 3; i >= 0; --i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// The JP2 file with the colour box of its header replaced by one with the
// given body (the header box's length follows).
std::vector<uint8_t> withColourBox(const std::vector<uint8_t>& file, const std::vector<uint8_t>& colr)
{
    // Walks the top-level boxes by their length fields and copies each box except jp2h unchanged.
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t length = be32At(file, at);
        // A length below 8, or one running past the end, stops the walk, and what follows is left
        // out.
        if (length < 8 || at + length > file.size())
            break;
        if (memcmp(&file[at + 4], "jp2h", 4) != 0) {
            out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + length));
        } else {
            std::vector<uint8_t> inner;
            // Inside jp2h the sub-boxes are walked the same way, and all but colr are copied.
            for (size_t i = at + 8; i + 8 <= at + length;) {
                const uint32_t n = be32At(file, i);
                if (n < 8)
                    break;
                if (memcmp(&file[i + 4], "colr", 4) == 0) {
                    // The new colr box's length is its body plus the 8 bytes of length and type.
                    putBe32(inner, uint32_t(colr.size() + 8));
                    inner.insert(inner.end(), {'c', 'o', 'l', 'r'});
                    inner.insert(inner.end(), colr.begin(), colr.end());
                } else {
                    inner.insert(inner.end(), file.begin() + long(i), file.begin() + long(i + n));
                }
                i += n;
            }
            // jp2h's length is recomputed because the new colr box can differ in size from the old
            // one.
            putBe32(out, uint32_t(inner.size() + 8));
            out.insert(out.end(), {'j', 'p', '2', 'h'});
            out.insert(out.end(), inner.begin(), inner.end());
        }
        at += length;
    }
    return out;
}

std::vector<uint8_t> enumeratedColour(uint32_t space)
{
    // Method 1 (an enumerated colour space), then the precedence and approximation bytes, then the
    // 4-byte space number.
    std::vector<uint8_t> b = {1, 0, 0};
    putBe32(b, space);
    return b;
}

// A colour box with a (restricted) ICC profile: only the header matters
// here, its data colour space at bytes 16 to 19.
std::vector<uint8_t> profileColour(const char space[4])
{
    // Method 2 (a restricted ICC profile), followed by a 128-byte profile header alone.
    std::vector<uint8_t> b = {2, 0, 0};
    std::vector<uint8_t> icc(128, 0);
    // The profile size, 128, is stored big-endian in bytes 0 to 3.
    icc[3] = 128;
    memcpy(&icc[12], "mntr", 4);
    memcpy(&icc[16], space, 4);
    memcpy(&icc[20], "XYZ ", 4);
    memcpy(&icc[36], "acsp", 4);
    b.insert(b.end(), icc.begin(), icc.end());
    return b;
}

} // namespace

// Files whose colour box names a space other than grey or RGB are refused
// with the reason, before anything is decoded; OpenJPEG alone would hand
// their samples over as if they were RGB.
TEST(Jp2Read, ColourSpacesOtherThanGreyAndRgbAreRefusedWithTheirName)
{
    const std::string dir = tempDir("jp2colour");
    ASSERT_TRUE(runTool("convert", {"-size", "24x16", "plasma:", "-depth", "8", dir + "/c.ppm"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/c.ppm", "-o", dir + "/c.jp2", "-n", "2"}));
    ASSERT_TRUE(runTool("convert", {"-size", "24x16", "plasma:", "-alpha", "set", "-depth", "8", dir + "/a.png"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/a.png", "-o", dir + "/a.jp2", "-n", "2"}));
    // c.jp2 has three components, and a.jp2, made from a PNG with alpha, has four.
    const std::vector<uint8_t> rgb = readBytes(dir + "/c.jp2"), four = readBytes(dir + "/a.jp2");
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;  // a piece of the message; null: the file reads
    };
    // The CMYK boxes go on the four-component file and the others on the three-component one; sRGB
    // and an RGB profile read normally.
    const Case cases[] = {
        {"sycc", withColourBox(rgb, enumeratedColour(18)), "sYCC colour space"},
        {"cielab", withColourBox(rgb, enumeratedColour(14)), "CIELab colour space"},
        {"cmyk", withColourBox(four, enumeratedColour(12)), "CMYK colour space"},
        {"cmyk_profile", withColourBox(four, profileColour("CMYK")), "colour profile for CMYK"},
        {"lab_profile", withColourBox(rgb, profileColour("Lab ")), "colour profile for Lab"},
        {"rgb_profile", withColourBox(rgb, profileColour("RGB ")), nullptr},
        {"srgb", withColourBox(rgb, enumeratedColour(16)), nullptr},
    };
    // The unchanged file gives the pixels that the accepted cases must equal.
    const ReadResult plain = readFile(dir + "/c.jp2", kJp2);
    ASSERT_EQ(plain.readRc, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".jp2";
        writeBytes(path, c.file);
        resetHostLog();
        const ReadResult r = readFile(path, kJp2);
        ASSERT_EQ(r.openRc, 0);
        if (c.reason) {
            EXPECT_EQ(r.readRc, 1);
            // Exactly one message, naming the space and saying it is not supported.
            EXPECT_EQ(hostLog().messages, 1);
            EXPECT_NE(hostLog().lastMessage.find(c.reason), std::string::npos) << hostLog().lastMessage;
            EXPECT_NE(hostLog().lastMessage.find("not supported"), std::string::npos) << hostLog().lastMessage;
        } else {
            ASSERT_EQ(r.readRc, 0);
            EXPECT_EQ(hostLog().messages, 0) << hostLog().lastMessage;
            // An accepted colour box changes nothing in the decoded pixels.
            EXPECT_EQ(r.rgb.data, plain.rgb.data);
        }
    }
}

// A palette JP2 as GDAL writes it (pclr and cmap boxes) shows its colours,
// as opj_decompress and the source picture do.
TEST(Jp2Read, PaletteFilesShowTheirColours)
{
    const std::string dir = tempDir("jp2palette");
    const std::string png = dir + "/p.png", jp2 = dir + "/p.jp2", ref = dir + "/r.ppm", src = dir + "/s.ppm";
    // A 16-colour PNG written as an 8-bit palette file.
    ASSERT_TRUE(runTool("convert", {"-size", "40x30", "plasma:", "-colors", "16", "-type", "Palette", "PNG8:" + png}));
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-of", "JP2OpenJPEG", png, jp2}));
    ASSERT_TRUE(runTool("opj_decompress", {"-i", jp2, "-o", ref}));
    ASSERT_TRUE(runTool("convert", {png, "-depth", "8", src}));
    const ReadResult r = readFile(jp2, kJp2);
    ASSERT_EQ(r.readRc, 0);
    // The palette is expanded to 24-bit colour.
    EXPECT_EQ(r.bitsPerPixel, 24);
    EXPECT_EQ(r.rgb.data, readPnm(ref).data);
    // The result matches both the reference decoder and the source picture.
    EXPECT_EQ(r.rgb.data, readPnm(src).data);
}

// A code stream whose size marker claims 203 x 2097304 pixels of three
// components is refused at once with the reason: OpenJPEG would need 4
// bytes per sample of every component, over 5 GB.
TEST(Jp2Read, SizesBeyondTheLimitAreRefusedBeforeDecoding)
{
    const std::string dir = tempDir("jp2huge");
    ASSERT_TRUE(runTool("convert", {"-size", "8x8", "plasma:", "-depth", "8", dir + "/s.ppm"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/s.ppm", "-o", dir + "/s.j2k", "-n", "1"}));
    // The edits below need the SIZ marker, FF 51, straight after the two-byte start-of-code-stream
    // marker.
    std::vector<uint8_t> c = readBytes(dir + "/s.j2k");
    ASSERT_GT(c.size(), 40u);
    ASSERT_EQ(c[2], 0xFF);
    ASSERT_EQ(c[3], 0x51);
    // Writes a big-endian 32-bit value in place.
    auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            c[at + i] = uint8_t(v >> (8 * (3 - i)));
    };
    set32(8, 203);        // Xsiz
    set32(12, 2097304);   // Ysiz
    // Tile sizes equal to the image size keep a single tile covering the whole picture.
    set32(24, 203);       // XTsiz
    set32(28, 2097304);   // YTsiz
    writeBytes(dir + "/huge.j2k", c);
    resetHostLog();
    const ReadResult r = readFile(dir + "/huge.j2k", kJp2);
    // The read is refused before decoding, with a message quoting the claimed size and component
    // count.
    EXPECT_EQ(r.readRc, 1);
    EXPECT_NE(hostLog().lastMessage.find("JPEG-2000 picture too large to open: 203 x 2097304 pixels of 3 components"),
              std::string::npos)
        << hostLog().lastMessage;
}
