// GeoTIFF georeferencing through read and resave, and the JPEG-2000 codec
// against OpenJPEG's own decoder.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>

#include <cstring>
#include <string>
#include <vector>

using namespace fmtharness;

namespace {

constexpr int kJp2 = 5;
constexpr int kTiffIndex = 1;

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
    const std::string png = dir + "/src.png", tif = dir + "/geo.tif";
    EXPECT_TRUE(runTool("convert", {"-size", "40x30", "gradient:red-blue", png}));
    EXPECT_TRUE(runTool("gdal_translate", {"-q", "-of", "GTiff", "-a_srs", "EPSG:32633", "-a_ullr", "500000",
                                           "4000000", "500400", "3999700", png, tif}));
    return tif;
}

struct Block {
    QelImage* img = nullptr;
    ~Block() { qelImageFree(img); }
};

void makeBlock(Block& b, int w, int h, int bpp)
{
    b.img = qelImageCreate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = qelImageRow(b.img, y);
        for (int i = 0; i < b.img->stride; ++i)
            row[i] = static_cast<uint8_t>(i * 7 + y * 29);
    }
    if (bpp == 8) {
        b.img->colorCount = 256;
        for (int i = 0; i < 256; ++i)
            b.img->colors[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
}

GeoRecord recordOf(const ReadResult& r)
{
    GeoRecord g{};
    const ReadResult::Tag* t = r.findTag(META_GROUP_GEO, META_GEO_RECORD);
    if (t && t->bytes.size() == sizeof g)
        memcpy(&g, t->bytes.data(), sizeof g);
    return g;
}

int filesIn(const std::string& dir)
{
    return int(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size());
}

} // namespace

TEST(GeoTiff, ReadGivesPayloadRecordResolutionAndReport)
{
    const std::string dir = tempDir("geotiffread");
    const ReadResult r = readFile(makeGeoTiff(dir));
    ASSERT_EQ(r.readRc, 0);
    const GeoRecord g = recordOf(r);
    EXPECT_EQ(g.valid, 65536u);
    EXPECT_DOUBLE_EQ(g.pixelScaleX, 10.0);
    EXPECT_DOUBLE_EQ(g.pixelScaleY, 10.0);
    EXPECT_DOUBLE_EQ(g.modelX, 500000.0);
    EXPECT_DOUBLE_EQ(g.modelY, 4000000.0);
    const ReadResult::Tag* payload = r.findTag(META_GROUP_GEO, META_GEO_KEYS);
    ASSERT_NE(payload, nullptr);
    ASSERT_GT(payload->bytes.size(), 8u);
    EXPECT_EQ(payload->bytes[0], 'I');  // little-endian whatever the host
    EXPECT_EQ(r.info.resolutionUnit, 4);
    EXPECT_DOUBLE_EQ(r.info.xResolution, 10.0);
    EXPECT_NE(r.comment.find("[Geo Metadata]"), std::string::npos) << r.comment;
    EXPECT_NE(r.comment.find("PCS = 32633 (WGS 84 / UTM zone 33N)"), std::string::npos) << r.comment;
    EXPECT_NE(r.comment.find("Corner Coordinates:"), std::string::npos);
    // Corners of the real 40 x 30 image.
    EXPECT_NE(r.comment.find("Lower Right   ( 500400.000, 3999700.000)"), std::string::npos) << r.comment;
}

TEST(GeoTiff, TiepointsAloneAreKeptLikeAPixelScale)
{
    const std::string dir = tempDir("geotiffgcp");
    const std::string png = dir + "/src.png", tif = dir + "/gcp.tif";
    ASSERT_TRUE(runTool("convert", {"-size", "20x20", "xc:gray", png}));
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-of", "GTiff", "-a_srs", "EPSG:4326", "-gcp", "0", "0", "10", "50",
                                           "-gcp", "20", "0", "11", "50", "-gcp", "0", "20", "10", "49", png, tif}));
    const ReadResult r = readFile(tif);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_NE(r.findTag(META_GROUP_GEO, META_GEO_KEYS), nullptr);
}

TEST(GeoTiff, KeysSurviveAResaveAsTiffAndAsJp2)
{
    const std::string dir = tempDir("geotiffresave");
    const std::string src = makeGeoTiff(dir);
    const ReadResult r = readFile(src);
    const ReadResult::Tag* payload = r.findTag(META_GROUP_GEO, META_GEO_KEYS);
    ASSERT_NE(payload, nullptr);
    std::vector<uint8_t> bytes = payload->bytes;
    MetaTag tag{META_GROUP_GEO, META_GEO_KEYS, META_TYPE_BYTE, uint32_t(bytes.size()), bytes.data()};
    Block b;
    makeBlock(b, 40, 30, 24);
    for (const char* name : {"/again.tif", "/again.jp2"}) {
        WriteOptions opt;
        opt.formatIndex = std::string(name).find("jp2") != std::string::npos ? kJp2 : kTiffIndex;
        opt.tags = {tag};
        const std::string out = dir + name;
        ASSERT_EQ(writeFile(out, b.img, nullptr, opt), 0) << name;
        if (opt.formatIndex == kTiffIndex) {
            const std::string keys = toolOutput("listgeo", {QString::fromStdString(out)});
            EXPECT_NE(keys.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N"), std::string::npos) << keys;
        }
        const std::string info = toolOutput("gdalinfo", {QString::fromStdString(out)});
        EXPECT_NE(info.find("UTM zone 33N"), std::string::npos) << name << info;
        EXPECT_NE(info.find("Origin = (500000.0"), std::string::npos) << name << info;
    }
    const ReadResult j = readFile(dir + "/again.jp2");
    ASSERT_EQ(j.readRc, 0);
    EXPECT_EQ(j.comment.rfind("[GeoJpeg2000 Geo MetaData]\n\n", 0), 0u) << j.comment;
    EXPECT_NE(j.comment.find("Lower Right   ( 500400.000, 3999700.000)"), std::string::npos) << j.comment;
    EXPECT_EQ(j.info.resolutionUnit, 4);
    EXPECT_DOUBLE_EQ(recordOf(j).modelY, 4000000.0);
}

// GDAL's GeoTIFFs in the classic and the BigTIFF layout, in both byte
// orders: the family's own walk finds the geo keys, DocumentName and
// GDAL's private metadata tag in each, and a resave carries them all.
struct GdalLayout {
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
    const ReadResult::Tag* name = r.findTag(META_GROUP_TIFF, 269);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name->bytes.begin(), name->bytes.end()), std::string("survey sheet", 13));
    ASSERT_NE(r.findTag(META_GROUP_TIFF, 42112), nullptr);
    ASSERT_NE(r.findTag(META_GROUP_GEO, META_GEO_KEYS), nullptr);
    EXPECT_NE(r.comment.find(" \n\n[Document Name]\nsurvey sheet\n"), std::string::npos) << r.comment;
    EXPECT_NE(r.comment.find("PCS = 32633 (WGS 84 / UTM zone 33N)"), std::string::npos) << r.comment;

    std::vector<std::vector<uint8_t>> keep;
    std::vector<MetaTag> tags;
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
    const std::string keys = toolOutput("listgeo", {QString::fromStdString(out)});
    EXPECT_NE(keys.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N"), std::string::npos) << keys;
    const std::string info = toolOutput("tiffinfo", {QString::fromStdString(out)});
    EXPECT_NE(info.find("DocumentName: survey sheet"), std::string::npos) << info;
    const std::string gdal = toolOutput("gdalinfo", {QString::fromStdString(out)});
    EXPECT_NE(gdal.find("SURVEY=north"), std::string::npos) << gdal;
    EXPECT_NE(gdal.find("Origin = (500000.0"), std::string::npos) << gdal;
}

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
    ASSERT_TRUE(runTool("gdal_translate", {"-q", "-of", "JP2OpenJPEG", "-co", "GeoJP2=YES", "-co", "GMLJP2=NO",
                                           makeGeoTiff(dir), jp2}));
    const ReadResult r = readFile(jp2);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.formatId, kJp2);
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
    ASSERT_TRUE(runTool("convert", {"-size", "37x23", c.source, "-depth", "8", pnm}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", pnm, "-o", coded, "-r", "20", "-n", "3"}));
    ASSERT_TRUE(runTool("opj_decompress", {"-i", coded, "-o", ref}));
    const ReadResult r = readFile(coded, kJp2);
    ASSERT_EQ(r.readRc, 0) << c.name;
    EXPECT_EQ(r.bitsPerPixel, std::string(c.ext) == "pgm" ? 8 : 24);
    const Rgb want = readPnm(ref);
    EXPECT_EQ(r.rgb.data, want.data) << c.name;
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
    ASSERT_TRUE(runTool("convert", {"-size", "16x8", "gradient:black-white", "-depth", "16", dir + "/w.pgm"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/w.pgm", "-o", dir + "/w.jp2", "-n", "2"}));
    ASSERT_TRUE(runTool("convert", {dir + "/w.pgm", "-depth", "8", dir + "/n.pgm"}));
    const std::vector<uint8_t> wide = readBytes(dir + "/w.pgm");
    const ReadResult r = readFile(dir + "/w.jp2", kJp2);
    ASSERT_EQ(r.readRc, 0);
    // The last sample of the file is the bottom-right pixel, big-endian.
    const uint16_t last = uint16_t(wide[wide.size() - 2] << 8 | wide.back());
    EXPECT_EQ(r.rgb.at(15, 7, 0), last >> 8);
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

TEST_P(Jp2Writing, LosslessAtOneHundredInBothForms)
{
    const Jp2WriteCase c = GetParam();
    const std::string dir = tempDir(std::string("jp2w") + c.name);
    Block b;
    makeBlock(b, 45, 31, c.bpp);
    for (const char* ext : {"jp2", "jpc"}) {
        const std::string out = dir + "/o." + ext, ref = dir + "/o." + ext + (c.bpp == 8 ? ".pgm" : ".ppm");
        WriteOptions opt;
        opt.formatIndex = kJp2;
        opt.quality = 100;
        ASSERT_EQ(writeFile(out, b.img, nullptr, opt), 0) << ext;
        const std::vector<uint8_t> bytes = readBytes(out);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find("Creator: TAVIX&OpenJPEG Version "), std::string::npos);
        EXPECT_EQ(std::string(ext) == "jp2", text.find("jP  ") == 4) << ext;
        std::string codedName = out;
        if (std::string(ext) == "jpc") {
            codedName = dir + "/o.j2k";  // opj_decompress goes by extension
            writeBytes(codedName, bytes);
        }
        ASSERT_TRUE(runTool("opj_decompress", {"-i", codedName, "-o", ref}));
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
    for (const Case& c : {Case{"a.JP2", -1}, Case{"a.j2k", -1}, Case{"a.geojp2", -1}, Case{"noext", -1},
                          Case{"c.jp2", 3}}) {
        const std::string path = dir + "/" + c.name;
        writeBytes(path, {'o', 'l', 'd'});
        WriteOptions opt;
        opt.formatIndex = kJp2;
        resetHostLog(c.cancelAt);
        EXPECT_EQ(writeFile(path, b.img, nullptr, opt), 1) << c.name;
        EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.name;
    }
    resetHostLog();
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
    cases.emplace_back(bytes.begin(), bytes.begin() + long(bytes.size() / 2));  // truncated code stream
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
        EXPECT_TRUE(r.openRc != 0 || r.readRc != 0) << path;
    }
}

TEST(Jp2Read, CancelAnswersFailure)
{
    const std::string dir = tempDir("jp2cancel");
    ASSERT_TRUE(runTool("convert", {"-size", "64x64", "plasma:", dir + "/c.ppm"}));
    ASSERT_TRUE(runTool("opj_compress", {"-i", dir + "/c.ppm", "-o", dir + "/c.jp2", "-n", "3"}));
    resetHostLog(1);
    const ReadResult r = readFile(dir + "/c.jp2", kJp2);
    resetHostLog();
    EXPECT_NE(r.readRc, 0);
}
