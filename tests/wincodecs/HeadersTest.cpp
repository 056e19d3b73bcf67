// Header values, descriptor rows, session templates and signature tests of
// the built-in codecs (the JPEG codec's are tested with it).
#include "formats/BuiltinCodecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One expected header per built-in codec. The readPage and commentText flags say only whether
// those slots are filled.
struct HeaderCase {
    const char* label;
    const FormatHeader& (*header)();
    const char* name;
    const char* version;
    const char* description;
    uint32_t signatureSize;
    uint32_t formatCount;
    bool readPage;
    bool commentText;
};

// Only the ex, gif and bmp codecs declare a non-zero signatureSize. ex declares 13 descriptor
// rows, bmp 4 and the rest 1.
const HeaderCase kHeaders[] = {
    {"raw", RawCodecHeader, "TAVIX RAW CODEC", "1.0.0", "RAW Image Codec", 0, 1, true, false},
    {"cpp", CSourceCodecHeader, "TAVIX C++ CODEC", "1.0.0", "C++ Image Codec", 0, 1, false, false},
    {"dat", DatCodecHeader, "TAVIX DAT ASCII CODEC", "1.0.0", "DAT ASCII (X,Y,C) Image Codec", 0, 1, false, false},
    {"ex", ExtFormatsCodecHeader, "ExtFormats CODEC", "1.0.0", "ExtFormats Codec", 18, 13, true, false},
    {"gif", GifCodecHeader, "TAVIX GIF CODEC", "1.0.2", "CompuServe Image Format Codec", 4, 1, true, false},
    {"bmp", WinFormatsCodecHeader, "TAVIX Windows Formats CODEC", "1.0.0", "Windows Image Formats Codec", 4, 4, true,
     true},
};

TEST(BuiltinHeaders, ValuesAndSlots)
{
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.label);
        const FormatHeader& h = c.header();
        EXPECT_EQ(h.size, sizeof(FormatHeader));
        EXPECT_EQ(h.reserved, 12u);
        EXPECT_STREQ(h.name, c.name);
        EXPECT_STREQ(h.version, c.version);
        EXPECT_STREQ(h.description, c.description);
        EXPECT_EQ(h.signatureSize, c.signatureSize);
        EXPECT_EQ(h.formatCount, c.formatCount);
        // ASSERT here ends the whole test, not just this case, because formats is indexed in the
        // loop below.
        ASSERT_NE(h.formats, nullptr);
        EXPECT_TRUE(h.test && h.initSession && h.releaseSession && h.about && h.open && h.close && h.pageCount &&
                    h.imageInfo && h.writePage);
        EXPECT_EQ(h.readPage != nullptr, c.readPage);
        EXPECT_EQ(h.commentText != nullptr, c.commentText);
        // These four slots are null for every codec in the table.
        EXPECT_EQ(h.readMetadata, nullptr);
        EXPECT_EQ(h.createOptions, nullptr);
        EXPECT_EQ(h.applyOptions, nullptr);
        EXPECT_EQ(h.readPreview, nullptr);
        // Every row is complete and its reserved flags are clear.
        for (uint32_t i = 0; i < h.formatCount; ++i) {
            EXPECT_EQ(h.formats[i].reservedFlag, 0);
            EXPECT_EQ(h.formats[i].auxFlag, 0u);
        }
    }
}

// One expected descriptor row. The flag fields are ints because the table uses 0 and 255 for them.
struct RowCase {
    const FormatHeader& (*header)();
    int index;
    const char* shortName;
    const char* longName;
    const char* extensions;
    int read, write, meta, pages;
    uint32_t minCh, maxCh, minBits, maxBits;
    int greyOrTrue;
};

// Indices follow each header's formatCount: 0 to 12 for ExtFormats and 0 to 3 for WinFormats.
const RowCase kRows[] = {
    {RawCodecHeader, 0, "RAW", "RAW Image", "raw", 255, 255, 0, 0, 0, 0, 0, 0, 255},
    {CSourceCodecHeader, 0, "CPP", "C++ Const Array Image", "cpp", 0, 255, 0, 0, 0, 0, 0, 0, 0},
    {DatCodecHeader, 0, "DAT", "DAT ASCII (X,Y,C) Image", "dat", 0, 255, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 0, "TARGA", "Targa Truevision", "tga|win|vst|vda|icb", 255, 255, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 1, "TIFF", "Tagged Image File Format", "tif|tiff|fax", 255, 255, 255, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 2, "EPS", "Encapsulated Postscript", "eps|ps", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 3, "PCX", "ZSoft Paintbrush Images", "pcx|pcc|scr", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 4, "RLA", "Alias/Wavefront Images", "rla|rpf", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 5, "SGI", "SGI Images", "sgi|rgba|rgb|bw", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 6, "PSD", "Photoshop Images", "psd|pdd", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 7, "PPM", "Portable Map", "ppm|pgm|pbm", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 8, "AUTODESK", "Autodesk Images", "cel|pic", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 9, "PCD", "Kodak Photo-CD Images", "pcd", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 10, "HALO", "Dr. Halo Images", "cut", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 11, "PSP", "Paintshop Pro Images", "psp", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {ExtFormatsCodecHeader, 12, "PNG", "Portable Network Graphic", "png", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {GifCodecHeader, 0, "GIF", "CompuServe Images", "gif", 255, 255, 0, 255, 1, 1, 1, 8, 0},
    {WinFormatsCodecHeader, 0, "BMP", "Bitmap Image", "bmp|dib|rle", 255, 255, 0, 0, 0, 0, 0, 0, 0},
    {WinFormatsCodecHeader, 1, "ICO", "Windows Icon", "ico", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {WinFormatsCodecHeader, 2, "CUR", "Windows Cursor", "cur", 255, 0, 0, 0, 0, 0, 0, 0, 0},
    {WinFormatsCodecHeader, 3, "WMF", "Windows Metafile", "wmf|emf", 255, 0, 255, 0, 0, 0, 0, 0, 0},
};

TEST(BuiltinHeaders, RegisteredInOrder)
{
    const FormatHeader* const* list = BuiltinCodecHeaders();
    // The JPEG codec's header sits at index 4, between the DAT and ExtFormats headers and GIF.
    // kBuiltinCodecCount must not exceed the seven entries listed here.
    const FormatHeader* expected[] = {&RawCodecHeader(),  &CSourceCodecHeader(), &DatCodecHeader(),
                                      &ExtFormatsCodecHeader(), &JpegCodecHeader(), &GifCodecHeader(),
                                      &WinFormatsCodecHeader()};
    for (int i = 0; i < kBuiltinCodecCount; ++i)
        EXPECT_EQ(list[i], expected[i]) << i;
}

TEST(BuiltinHeaders, DescriptorRows)
{
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(std::string(c.shortName));
        // Nothing bounds-checks index here. Each table row must stay below its header's
        // formatCount.
        const FormatDescriptor& d = c.header().formats[c.index];
        EXPECT_STREQ(d.shortName, c.shortName);
        EXPECT_STREQ(d.longName, c.longName);
        EXPECT_STREQ(d.extensions, c.extensions);
        EXPECT_EQ(d.canRead, c.read);
        EXPECT_EQ(d.canWrite, c.write);
        EXPECT_EQ(d.hasMetadata, c.meta);
        uint32_t pagesWord;
        // Copies the four bytes starting at canWritePages and compares them as one 32-bit value.
        // Only the GIF row expects 255. memcpy avoids reading through a mistyped pointer.
        std::memcpy(&pagesWord, &d.canWritePages, 4);
        EXPECT_EQ(pagesWord, uint32_t(c.pages));
        EXPECT_EQ(d.minChannels, c.minCh);
        EXPECT_EQ(d.maxChannels, c.maxCh);
        EXPECT_EQ(d.minBits, c.minBits);
        EXPECT_EQ(d.maxBits, c.maxBits);
        EXPECT_EQ(d.greyOrTrueColour, c.greyOrTrue);
    }
}

TEST(BuiltinHeaders, SessionTemplates)
{
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.label);
        FormatSession s;
        // Filling with 0xAB first makes any field that initSession leaves unset show up as a
        // mismatch. initSession must return the pointer it was given.
        std::memset(&s, 0xAB, sizeof s);
        ASSERT_EQ(c.header().initSession(&s), &s);
        EXPECT_EQ(s.size, sizeof(FormatSession));
        EXPECT_EQ(s.options[FMT_OPT_QUALITY], 100);
        bool gif = std::string(c.label) == "gif";
        bool raw = std::string(c.label) == "raw";
        // Only GIF gets a default delay of 1000 and a pageInfo. Only RAW gets codecData.
        EXPECT_EQ(s.options[FMT_OPT_GIF_DELAY], gif ? 1000 : 0);
        EXPECT_EQ(s.pageInfo != nullptr, gif);
        EXPECT_EQ(s.codecData != nullptr, raw);
        EXPECT_EQ(s.fileName, nullptr);
        EXPECT_EQ(s.bitmap, nullptr);
        FormatImageInfo info;
        // Like the session, info is pre-filled with 0x5A. With no image open, imageInfo must still
        // write size 64, width 0 and resolution 0.
        std::memset(&info, 0x5A, sizeof info);
        c.header().imageInfo(&info, &s, 0);
        EXPECT_EQ(info.size, 64u);
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.xResolution, 0.0);
        // The GIF codec counts the frames of an open image: none here.
        EXPECT_EQ(c.header().pageCount(&s), gif ? 0 : 1);
        // Every session opened here is released before the next codec is tried.
        c.header().releaseSession(&s);
    }
}

TEST(BuiltinHeaders, TextWritersRefuseReading)
{
    for (auto header : {CSourceCodecHeader, DatCodecHeader}) {
        FormatSession s;
        header().initSession(&s);
        // For the C++ and DAT codecs, open returns 1 for mode 0 and 0 for mode 1, storing the mode
        // in the session either way.
        EXPECT_EQ(header().open(&s, 0), 1);
        EXPECT_EQ(s.mode, 0);
        EXPECT_EQ(header().open(&s, 1), 0);
        EXPECT_EQ(s.mode, 1);
    }
}

// Bytes are taken as ints so hex values and characters can mix. The buffer is zero-padded to at
// least 32 bytes so a test that looks beyond count stays inside it. For example, {'G', 'I', 'F'}
// is tested with count 3 and 29 zeros after it.
int RunTest(const FormatHeader& h, std::vector<int> bytes, int count = -1)
{
    std::vector<uint8_t> b(bytes.begin(), bytes.end());
    b.resize(std::max<size_t>(b.size(), 32), 0); // what lies beyond the count is never read as data
    return h.test(b.data(), count < 0 ? int(bytes.size()) : count);
}

TEST(BuiltinSignatures, WindowsFormats)
{
    const FormatHeader& h = WinFormatsCodecHeader();
    struct Case {
        const char* label;
        std::vector<int> head;
        int count;
        int expected;
    } cases[] = {
        {"placeable wmf", {0xD7, 0xCD, 0xC6, 0x9A}, 4, 3},
        {"emf", {0x01, 0x00, 0x00, 0x00}, 4, 3},
        {"plain wmf is not recognised", {0x01, 0x00, 0x09, 0x00}, 4, -1},
        {"wmf needs three bytes", {0xD7, 0xCD}, 2, -1},
        {"icon", {0, 0, 1, 0}, 4, 1},
        {"icon needs three bytes", {0, 0}, 2, -1},
        {"cursor", {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0x30, 1, 0, 0, 22, 0, 0, 0}, 22, 2},
        {"cursor head of 8 bytes", {0, 0, 2, 0, 1, 0, 32, 32}, 8, 2},
        // An uncompressed true-colour Targa file begins 00 00 02 too.
        {"targa is no cursor", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 48, 0, 24, 0, 0, 0, 0, 0}, 22, -1},
        {"targa head of 8 bytes", {0, 0, 2, 0, 0, 0, 0, 0}, 8, -1},
        {"cursor with data inside its directory", {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0x30, 1, 0, 0, 6, 0, 0, 0},
         22, -1},
        {"BM", {'B', 'M'}, 2, 0},
        {"BA", {'B', 'A'}, 2, 0},
        {"IC", {'I', 'C'}, 2, 0},
        {"PI", {'P', 'I'}, 2, 0},
        {"CI", {'C', 'I'}, 2, 0},
        {"CP", {'C', 'P'}, 2, 0},
        {"one byte is no bitmap", {'B'}, 1, -1},
        {"png", {0x89, 'P', 'N', 'G'}, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RunTest(h, c.head, c.count), c.expected);
    }
    // A null buffer is rejected with -1 even when a count is given.
    EXPECT_EQ(h.test(nullptr, 4), -1);
}

TEST(BuiltinSignatures, GifAndTextCodecs)
{
    // "GIF89a" picks row 0, while "GIF" alone and "GIF7" are both rejected.
    EXPECT_EQ(RunTest(GifCodecHeader(), {'G', 'I', 'F', '8', '9', 'a'}), 0);
    EXPECT_EQ(RunTest(GifCodecHeader(), {'G', 'I', 'F'}), -1);
    EXPECT_EQ(RunTest(GifCodecHeader(), {'G', 'I', 'F', '7'}), -1);
    // RAW, C++ and DAT declare no signature bytes, so none of them claims a head that mixes other
    // formats' openings.
    for (auto header : {RawCodecHeader, CSourceCodecHeader, DatCodecHeader})
        EXPECT_EQ(RunTest(header(), {'G', 'I', 'F', '8', 0xFF, 0xD8, 0xFF, 'B', 'M'}), -1);
}

TEST(BuiltinSignatures, ExtendedFormats)
{
    const FormatHeader& h = ExtFormatsCodecHeader();
    struct Case {
        const char* label;
        std::vector<int> head;
        int expected;
    } cases[] = {
        {"psp", {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h'}, 11},
        {"png", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 12},
        {"pcd", {'P', 'C', 'D', '_', 'O', 'P', 'A', 0}, 9},
        {"eps", {0xC5, 0xD0, 0xD3, 0xC6, 0, 0, 0, 0}, 2},
        {"psd", {'8', 'B', 'P', 'S', 0, 1, 0, 0}, 6},
        {"autodesk", {0x19, 0x91, 0, 0, 0, 0, 0, 0}, 8},
        {"ppm P1", {'P', '1', '\n', 0, 0, 0, 0, 0}, 7},
        {"ppm P6", {'P', '6', '\n', 0, 0, 0, 0, 0}, 7},
        {"P7 is no portable map", {'P', '7', '\n', 0, 0, 0, 0, 0}, -1},
        {"pcx 0A", {0x0A, 5, 1, 8, 0, 0, 0, 0}, 3},
        {"pcx CD", {0xCD, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"sgi", {0x01, 0xDA, 0, 1, 0, 3, 0, 0}, 5},
        {"byte-swapped sgi", {0xDA, 0x01, 0, 1, 0, 3, 0, 0}, -1},
        {"targa", {0, 0, 2, 0, 0, 0, 0, 0}, -1},
        {"tiff", {'I', 'I', 42, 0, 8, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case passes a count of 8, whatever length its head has.
        EXPECT_EQ(RunTest(h, c.head, 8), c.expected);
    }
    // A short head is never read past its end.
    const uint8_t two[2] = {0x0A, 0};
    // Two bytes starting with 0x0A are still enough to pick the PCX row, 3.
    EXPECT_EQ(h.test(two, 2), 3);
}

} // namespace
