// The lossless transform engine against jpegtran, exiftool and ImageMagick:
// pixels, orientation, EXIF dimensions, markers, and files it must refuse.
#include "LosslessSupport.h"

#include "lossless/jpeg_transform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace losslesstest;
using namespace qelfmt;

namespace {

struct Transform {
    int32_t code;
    std::vector<std::string> jpegtranArgs;
    bool transposes;
};

const Transform kTransforms[] = {
    {kTransformFlipH, {"-flip", "horizontal"}, false}, {kTransformFlipV, {"-flip", "vertical"}, false},
    {kTransformTranspose, {"-transpose"}, true},        {kTransformTransverse, {"-transverse"}, true},
    {kTransformRot90, {"-rotate", "90"}, true},         {kTransformRot180, {"-rotate", "180"}, false},
    {kTransformRot270, {"-rotate", "270"}, true},
};

int32_t transform(const std::string& in, const std::string& out, int32_t code)
{
    TransformRequest r;
    r.transform = code;
    return transformJpegFile(in.c_str(), out.c_str(), r);
}

// The inverse DCT rounds rows and columns apart, so a transposed picture
// may differ from the picture transposed by a few levels; a wrong
// orientation differs by far more (the test picture has a bright mark in
// one corner).
constexpr int kIdctRounding = 4;

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

Bytes exifOf(const std::string& path)
{
    for (const Segment& s : leadingSegments(readFile(path)))
        if (s.marker == 0xE1 && s.data.size() > 6 && std::equal(s.data.begin(), s.data.begin() + 6, "Exif\0\0"))
            return s.data;
    return {};
}

} // namespace

// Every transform, on sizes that are and are not whole MCUs, on 4:2:0,
// 4:2:2, 4:4:4 and grey: our file decodes exactly as jpegtran's (no trim).
TEST(LosslessEngine, PixelsEqualJpegtran)
{
    const std::string dir = tempDir("lossless-jpegtran");
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{64, 48}, {67, 45}, {13, 29}};
    const char* samples[] = {"2x2", "2x1", "1x1", "grey"};
    for (const Size& size : sizes)
        for (const char* sample : samples) {
            const std::string name = std::to_string(size.w) + "x" + std::to_string(size.h) + "-" + sample;
            const std::string src = makeJpeg(dir, name, size.w, size.h, sample);
            const Picture original = decode(src);
            ASSERT_EQ(original.width, size.w);
            for (const Transform& t : kTransforms) {
                SCOPED_TRACE(name + " transform " + std::to_string(t.code));
                const std::string ours = dir + "/" + name + "-ours-" + std::to_string(t.code) + ".jpg";
                const std::string ref = dir + "/" + name + "-ref-" + std::to_string(t.code) + ".jpg";
                ASSERT_EQ(transform(src, ours, t.code), 0);
                std::vector<std::string> args = t.jpegtranArgs;
                args.insert(args.end(), {"-outfile", ref, src});
                ASSERT_TRUE(run("jpegtran", args));
                const Picture a = decode(ours), b = decode(ref);
                EXPECT_EQ(a.width, t.transposes ? size.h : size.w);
                EXPECT_EQ(a.height, t.transposes ? size.w : size.h);
                EXPECT_EQ(a.channels, b.channels);
                EXPECT_EQ(maxDifference(a, b), 0);
            }
            // No transform: the same coefficients, so the same pixels.
            const std::string same = dir + "/" + name + "-none.jpg";
            ASSERT_EQ(transform(src, same, kTransformNone), 0);
            EXPECT_EQ(maxDifference(decode(same), original), 0) << name;
        }
}

// A progressive source is written back sequential, the pixels unchanged.
TEST(LosslessEngine, ProgressiveSourceTurnsLikeJpegtran)
{
    const std::string dir = tempDir("lossless-progressive");
    const std::string base = makeJpeg(dir, "base", 70, 50, "2x2");
    const std::string prog = dir + "/prog.jpg";
    ASSERT_TRUE(run("jpegtran", {"-progressive", "-outfile", prog, base}));
    ASSERT_EQ(transform(prog, dir + "/ours.jpg", kTransformRot90), 0);
    ASSERT_TRUE(run("jpegtran", {"-rotate", "90", "-outfile", dir + "/ref.jpg", base}));
    EXPECT_EQ(maxDifference(decode(dir + "/ours.jpg"), decode(dir + "/ref.jpg")), 0);
    const Bytes out = readFile(dir + "/ours.jpg");
    bool sequential = false;
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
            sequential = out[i + 1] == 0xC0;
            break;
        }
    EXPECT_TRUE(sequential);
}

// The orientation written is the composition of the old one with the
// transform: the picture a viewer shows stays the same.
TEST(LosslessEngine, OrientationTableOfStartAndTransform)
{
    // Rows: start orientation 1..8; columns: transform codes 0..7.
    const int32_t expected[8][8] = {
        //  0  H  V  Tp Tv 90 180 270
        {1, 2, 4, 5, 7, 8, 3, 6},  // 1
        {2, 1, 3, 6, 8, 7, 4, 5},  // 2
        {3, 4, 2, 7, 5, 6, 1, 8},  // 3
        {4, 3, 1, 8, 6, 5, 2, 7},  // 4
        {5, 8, 6, 1, 3, 2, 7, 4},  // 5
        {6, 7, 5, 2, 4, 1, 8, 3},  // 6
        {7, 6, 8, 3, 1, 4, 5, 2},  // 7
        {8, 5, 7, 4, 2, 3, 6, 1},  // 8
    };
    for (int o = 1; o <= 8; ++o)
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(transformedOrientation(o, t), expected[o - 1][t]) << "orientation " << o << " transform " << t;
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(transformedOrientation(0, t), 0);
        EXPECT_EQ(transformedOrientation(9, t), 9);
    }
    // The automatic correction of each orientation leads to 1.
    for (int o = 1; o <= 8; ++o)
        EXPECT_EQ(transformedOrientation(o, orientationToTransform(o)), 1) << o;
}

// The same on real files: what ImageMagick shows after honouring the new
// orientation is what it showed before, for every start and transform.
TEST(LosslessEngine, ViewerShowsTheSamePictureAfterEveryTransform)
{
    const std::string dir = tempDir("lossless-view");
    const std::string plain = makeJpeg(dir, "plain", 48, 32, "1x1", 95);
    const Bytes plainBytes = readFile(plain);
    for (int o = 1; o <= 8; ++o) {
        ExifFields fields;
        fields.orientation = o;
        fields.pixelX = 48;
        fields.pixelY = 32;
        const std::string src = dir + "/o" + std::to_string(o) + ".jpg";
        writeFile(src, withSegments(plainBytes, {{0xE1, exifPayload(fields)}}));
        const Picture shown = autoOriented(src);
        for (const Transform& t : kTransforms) {
            SCOPED_TRACE("orientation " + std::to_string(o) + " transform " + std::to_string(t.code));
            const std::string out = dir + "/o" + std::to_string(o) + "-" + std::to_string(t.code) + ".jpg";
            ASSERT_EQ(transform(src, out, t.code), 0);
            EXPECT_LE(maxDifference(autoOriented(out), shown), kIdctRounding);
        }
    }
}

// exiftool reads back the orientation and the EXIF pixel dimensions, in
// both byte orders, and with the JFIF header first or the EXIF block first.
TEST(LosslessEngine, ExiftoolReadsOrientationAndDimensions)
{
    const std::string dir = tempDir("lossless-exiftool");
    const std::string plain = makeJpeg(dir, "plain", 40, 24, "2x2");
    const Bytes plainBytes = readFile(plain);
    struct Case {
        const char* name;
        bool bigEndian;
        bool jfifFirst;
        uint16_t dimensionType;
        int orientation;
        int32_t code;
        const char* orientationAfter;
        const char* widthAfter;
        const char* heightAfter;
    };
    const Case cases[] = {
        {"le-exif-first", false, false, 3, 6, kTransformRot90, "1", "24", "40"},
        {"be-exif-first", true, false, 3, 6, kTransformRot90, "1", "24", "40"},
        {"le-jfif-first", false, true, 4, 1, kTransformRot90, "8", "24", "40"},
        {"be-jfif-first", true, true, 3, 3, kTransformFlipH, "4", "40", "24"},
        {"be-long-dims", true, false, 4, 8, kTransformRot270, "1", "24", "40"},
        {"le-transpose", false, false, 3, 1, kTransformTranspose, "5", "24", "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExifFields fields;
        fields.bigEndian = c.bigEndian;
        fields.orientation = c.orientation;
        fields.pixelX = 40;
        fields.pixelY = 24;
        fields.dimensionType = c.dimensionType;
        std::vector<Segment> segments = {{0xE1, exifPayload(fields)}};
        if (c.jfifFirst)
            segments.insert(segments.begin(), jfifSegment());
        const std::string src = dir + "/" + c.name + ".jpg";
        const std::string out = dir + "/" + c.name + "-out.jpg";
        writeFile(src, withSegments(plainBytes, segments));
        ASSERT_EQ(transform(src, out, c.code), 0);
        const auto v = exiftoolValues(out, {"Orientation", "ExifImageWidth", "ExifImageHeight"});
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0], c.orientationAfter);
        EXPECT_EQ(v[1], c.widthAfter);
        EXPECT_EQ(v[2], c.heightAfter);
        // The JFIF header stays ahead of the EXIF block where it was, and
        // none is put ahead of an EXIF block that came first.
        const auto out_segments = leadingSegments(readFile(out));
        ASSERT_GE(out_segments.size(), 1u);
        EXPECT_EQ(out_segments[0].marker, c.jfifFirst ? 0xE0 : 0xE1);
    }
}

// EXIF blocks the rewrite must leave alone, entirely or in part.
TEST(LosslessEngine, ExifRewriteEdgeCases)
{
    auto tiffOf = [](const ExifFields& s) {
        Bytes p = exifPayload(s);
        return Bytes(p.begin() + 6, p.end());
    };
    ExifFields base;
    base.orientation = 6;
    base.pixelX = 640;
    base.pixelY = 480;
    {
        SCOPED_TRACE("big-endian orientation 6 turned right becomes 1");
        ExifFields s = base;
        s.bigEndian = true;
        Bytes t = tiffOf(s);
        rewriteExifForTransform(t.data(), t.size(), 480, 640, kTransformRot90);
        ExifFields want = s;
        want.orientation = 1;
        want.pixelX = 480;
        want.pixelY = 640;
        want.dimensionType = 4;
        EXPECT_EQ(t, tiffOf(want));
    }
    {
        SCOPED_TRACE("no orientation: the dimensions stay");
        ExifFields s = base;
        s.orientation = 0;
        Bytes t = tiffOf(s);
        const Bytes before = t;
        rewriteExifForTransform(t.data(), t.size(), 480, 640, kTransformRot90);
        EXPECT_EQ(t, before);
    }
    {
        SCOPED_TRACE("an EXIF IFD with one entry stays");
        ExifFields s = base;
        s.exifEntries = 1;
        Bytes t = tiffOf(s);
        rewriteExifForTransform(t.data(), t.size(), 480, 640, kTransformRot90);
        ExifFields want = s;
        want.orientation = 1;
        EXPECT_EQ(t, tiffOf(want));
    }
    {
        SCOPED_TRACE("an orientation that is not one SHORT stays");
        for (auto [type, count] : {std::pair<uint16_t, uint32_t>{4, 1}, {3, 2}}) {
            ExifFields s = base;
            s.orientationType = type;
            s.orientationCount = count;
            Bytes t = tiffOf(s);
            const size_t entry = 10;  // the first IFD0 entry
            const Bytes valueBefore(t.begin() + entry + 8, t.begin() + entry + 12);
            rewriteExifForTransform(t.data(), t.size(), 480, 640, kTransformRot90);
            EXPECT_EQ(Bytes(t.begin() + entry + 8, t.begin() + entry + 12), valueBefore);
        }
    }
    // Broken structure: offsets past the block, counts larger than the
    // block holds, a bad signature. Nothing outside the block is touched
    // (the sanitizer build watches) and nothing inside changes.
    struct Broken {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes;
        size_t cut;  // length kept, 0 for all
    };
    const Broken broken[] = {
        {"ifd0 past the end", 4, {0xF0, 0x00, 0x00, 0x00}, 0},
        {"ifd0 offset upper bytes", 4, {0x08, 0x00, 0x01, 0x00}, 0},
        {"bad signature", 2, {0x2B, 0x00}, 0},
        {"bad byte order", 0, {'I', 'M'}, 0},
        {"cut inside ifd0", 0, {}, 15},
        {"short block", 0, {}, 11},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        ExifFields s = base;
        s.orientation = 3;  // unchanged by no transform below only if skipped
        Bytes t = tiffOf(s);
        std::copy(b.bytes.begin(), b.bytes.end(), t.begin() + long(b.at));
        if (b.cut)
            t.resize(b.cut);
        std::vector<uint8_t> heap(t.begin(), t.end());
        const Bytes before = heap;
        rewriteExifForTransform(heap.data(), heap.size(), 1, 2, kTransformRot90);
        EXPECT_EQ(heap, before);
    }
    {
        SCOPED_TRACE("exif pointer past the block: orientation done, dimensions skipped");
        Bytes t = tiffOf(base);
        // IFD0: orientation entry at 10, EXIF pointer entry at 22; its value at 30.
        t[30] = 0xF0;
        t[31] = 0x0F;
        const Bytes before = t;
        rewriteExifForTransform(t.data(), t.size(), 480, 640, kTransformRot90);
        EXPECT_EQ(t[18], 1);
        Bytes rest = t;
        rest[18] = before[18];
        EXPECT_EQ(rest, before);
    }
    {
        SCOPED_TRACE("entry counts larger than the block");
        Bytes t = tiffOf(base);
        t[8] = 0xFF;  // IFD0 count
        t[9] = 0xFF;
        std::vector<uint8_t> heap(t.begin(), t.end());
        rewriteExifForTransform(heap.data(), heap.size(), 480, 640, kTransformRot90);
        EXPECT_EQ(heap[18], 1);  // the orientation entry is still inside
    }
}

// The orientation reader (libexif) takes only a single SHORT, in the
// block's byte order, and answers 0 for blocks it cannot parse.
TEST(LosslessEngine, OrientationReader)
{
    struct Case {
        const char* name;
        ExifFields fields;
        int expected;
    };
    ExifFields le;
    le.orientation = 6;
    ExifFields be = le;
    be.bigEndian = true;
    be.orientation = 8;
    ExifFields wrongType = le;
    wrongType.orientationType = 4;
    ExifFields twoValues = le;
    twoValues.orientationCount = 2;
    ExifFields none = le;
    none.orientation = 0;
    const Case cases[] = {
        {"little-endian", le, 6}, {"big-endian", be, 8}, {"LONG", wrongType, 0}, {"count 2", twoValues, 0},
        {"missing", none, 0},
    };
    for (const Case& c : cases) {
        const Bytes p = exifPayload(c.fields);
        EXPECT_EQ(readExifOrientation(p.data(), p.size()), c.expected) << c.name;
    }
    Bytes garbage = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(readExifOrientation(garbage.data(), garbage.size()), 0);
}

// Every COM and APPn segment is copied in order, byte for byte (ICC, XMP,
// Photoshop); only the library's own JFIF header is written in place of
// the source's.
TEST(LosslessEngine, MarkersSurvive)
{
    const std::string dir = tempDir("lossless-markers");
    const Bytes plain = readFile(makeJpeg(dir, "plain", 32, 32, "2x2"));
    Bytes icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    for (int i = 0; i < 3000; ++i)
        icc.push_back(uint8_t(i * 7));
    const std::string xmpText = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
    const Bytes xmp(xmpText.begin(), xmpText.end());
    const Bytes comment = {'h', 'e', 'l', 'l', 'o'};
    const Bytes photoshop = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, '8', 'B', 'I', 'M'};
    const Bytes big(65533, 0x5A);
    const std::vector<Segment> segments = {jfifSegment(), {0xE1, xmp},       {0xE2, icc},
                                           {0xED, photoshop}, {0xFE, comment}, {0xE9, big}};
    const std::string src = dir + "/markers.jpg";
    writeFile(src, withSegments(plain, segments));
    for (int32_t code : {kTransformNone, kTransformFlipH, kTransformRot90}) {
        SCOPED_TRACE(code);
        const std::string out = dir + "/out" + std::to_string(code) + ".jpg";
        ASSERT_EQ(transform(src, out, code), 0);
        const auto got = leadingSegments(readFile(out));
        ASSERT_EQ(got.size(), segments.size());
        EXPECT_EQ(got[0].marker, 0xE0);  // the library's JFIF header
        for (size_t i = 1; i < segments.size(); ++i) {
            EXPECT_EQ(got[i].marker, segments[i].marker) << i;
            EXPECT_EQ(got[i].data, segments[i].data) << i;
        }
    }
}

// Files the engine refuses: no output file appears, and an existing file at
// the output's name keeps its bytes.
TEST(LosslessEngine, BadInputFailsWithoutAPartialFile)
{
    const std::string dir = tempDir("lossless-bad");
    const Bytes good = readFile(makeJpeg(dir, "good", 64, 64, "2x2"));
    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    Bytes noEoi(good.begin(), good.end() - 2);
    Bytes garbled = good;
    const size_t scan = garbled.size() / 2;
    for (size_t i = scan; i < scan + 40; ++i)
        garbled[i] = 0xFF;  // markers where data should be
    Bytes hugeHeader = good;
    for (size_t i = 2; i + 8 < hugeHeader.size(); ++i)
        if (hugeHeader[i] == 0xFF && hugeHeader[i + 1] == 0xC0) {
            hugeHeader[i + 5] = 0xFF;  // height 65535
            hugeHeader[i + 6] = 0xFF;
            hugeHeader[i + 7] = 0xFF;  // width 65535
            hugeHeader[i + 8] = 0xFF;
            break;
        }
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"not a jpeg", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"only the start", {0xFF, 0xD8, 0xFF}},
        {"truncated", truncated},
        {"garbled scan", garbled},
        {"huge claimed size", hugeHeader},
    };
    const Bytes keep = {'k', 'e', 'e', 'p'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir + "/bad.jpg";
        writeFile(src, c.bytes);
        const std::string fresh = dir + "/fresh.jpg";
        unlink(fresh.c_str());
        EXPECT_EQ(transform(src, fresh, kTransformRot90), 1);
        EXPECT_FALSE(exists(fresh));
        const std::string existing = dir + "/existing.jpg";
        writeFile(existing, keep);
        EXPECT_EQ(transform(src, existing, kTransformFlipH), 1);
        EXPECT_EQ(readFile(existing), keep);
    }
    // A file without its end marker still carries all its data.
    writeFile(dir + "/noeoi.jpg", noEoi);
    EXPECT_EQ(transform(dir + "/noeoi.jpg", dir + "/noeoi-out.jpg", kTransformRot90), 1);
    EXPECT_EQ(transform(dir + "/missing.jpg", dir + "/x.jpg", kTransformRot90), 1);
    EXPECT_EQ(transform(dir + "/good.jpg", dir + "/no/such/folder/x.jpg", kTransformRot90), 1);
    // Only the intended files are left in the folder.
    EXPECT_FALSE(exists(dir + "/x.jpg"));
}

// The automatic transform (code 0) follows the EXIF orientation and leaves
// Orientation 1, for 5 and 7 too, and also with JFIF ahead of the EXIF block.
TEST(LosslessEngine, AutomaticTransformUprightsAndWritesOne)
{
    const std::string dir = tempDir("lossless-auto");
    const Bytes plain = readFile(makeJpeg(dir, "plain", 48, 32, "2x2", 95));
    for (bool jfifFirst : {false, true})
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE((jfifFirst ? "jfif first, orientation " : "exif first, orientation ") + std::to_string(o));
            ExifFields fields;
            fields.orientation = o;
            fields.pixelX = 48;
            fields.pixelY = 32;
            std::vector<Segment> segments = {{0xE1, exifPayload(fields)}};
            if (jfifFirst)
                segments.insert(segments.begin(), jfifSegment());
            const std::string src = dir + "/auto.jpg";
            const std::string out = dir + "/auto-out.jpg";
            writeFile(src, withSegments(plain, segments));
            ASSERT_EQ(transform(src, out, kTransformNone), 0);
            const Bytes exif = exifOf(out);
            EXPECT_EQ(readExifOrientation(exif.data(), exif.size()), 1);
            const Picture upright = decode(out);
            EXPECT_LE(maxDifference(upright, autoOriented(src)), kIdctRounding);
        }
}

// A CMYK file (Adobe marker, four components) turns as jpegtran turns it,
// with one Adobe marker: the library's own in place of the source's.
TEST(LosslessEngine, AdobeCmykTurnsLikeJpegtran)
{
    const std::string dir = tempDir("lossless-cmyk");
    const std::string rgb = makeJpeg(dir, "rgb", 40, 24, "1x1", 95);
    const std::string cmyk = dir + "/cmyk.jpg";
    ASSERT_TRUE(run("convert", {rgb, "-colorspace", "CMYK", "-quality", "90", cmyk}));
    ASSERT_EQ(transform(cmyk, dir + "/ours.jpg", kTransformRot270), 0);
    ASSERT_TRUE(run("jpegtran", {"-rotate", "270", "-outfile", dir + "/ref.jpg", cmyk}));
    Bytes ours, ref;
    ASSERT_TRUE(run("convert", {dir + "/ours.jpg", "cmyk:-"}, &ours));
    ASSERT_TRUE(run("convert", {dir + "/ref.jpg", "cmyk:-"}, &ref));
    EXPECT_EQ(ours.size(), size_t(40 * 24 * 4));
    EXPECT_EQ(ours, ref);
    int adobe = 0;
    for (const Segment& s : leadingSegments(readFile(dir + "/ours.jpg")))
        adobe += s.marker == 0xEE && s.data.size() >= 5 && std::equal(s.data.begin(), s.data.begin() + 5, "Adobe");
    EXPECT_EQ(adobe, 1);
}

// A whole file whose EXIF block is broken still turns; the block is copied
// as it was, apart from an orientation entry that lies wholly inside it.
TEST(LosslessEngine, BrokenExifBlockIsCopiedUnchanged)
{
    const std::string dir = tempDir("lossless-broken-exif");
    const Bytes plain = readFile(makeJpeg(dir, "plain", 32, 16, "2x2"));
    ExifFields fields;
    fields.orientation = 6;
    fields.pixelX = 32;
    fields.pixelY = 16;
    // Offsets in the payload (after "Exif\0\0": IFD0 count at 8, the
    // orientation entry at 10 with its value at 18, the EXIF IFD link's
    // value at 30).
    constexpr size_t kOrientationValue = 6 + 18;
    struct Case {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes;
        uint8_t orientationAfterRot90;
        uint8_t orientationAfterAuto;
        int widthAfterAuto;
        bool exifIfdReached;  // its dimensions are then rewritten
    };
    const Case cases[] = {
        {"ifd0 past the block", 6 + 4, {0x00, 0xFF, 0x00, 0x00}, 6, 6, 32, false},
        {"ifd0 count past the block", 6 + 8, {0xFF, 0x7F}, 1, 1, 16, true},
        {"exif ifd past the block", 6 + 30, {0xF0, 0xFF}, 1, 1, 16, false},
    };
    constexpr size_t kExifIfd = 6 + 8 + 2 + 2 * 12 + 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes exif = exifPayload(fields);
        std::copy(c.bytes.begin(), c.bytes.end(), exif.begin() + long(c.at));
        const std::string src = dir + "/broken.jpg";
        writeFile(src, withSegments(plain, {{0xE1, exif}}));
        for (int32_t code : {kTransformRot90, kTransformNone}) {
            SCOPED_TRACE(code);
            const std::string out = dir + "/out.jpg";
            ASSERT_EQ(transform(src, out, code), 0);
            Bytes got = exifOf(out);
            ASSERT_EQ(got.size(), exif.size());
            EXPECT_EQ(got[kOrientationValue], code == kTransformRot90 ? c.orientationAfterRot90 : c.orientationAfterAuto);
            got[kOrientationValue] = exif[kOrientationValue];
            Bytes want = exif;
            if (c.exifIfdReached) {
                got.resize(kExifIfd);
                want.resize(kExifIfd);
            }
            EXPECT_EQ(got, want);
            EXPECT_EQ(decode(out).width, code == kTransformRot90 ? 16 : c.widthAfterAuto);
        }
    }
}
