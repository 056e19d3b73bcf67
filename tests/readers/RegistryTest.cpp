// The reader registry and the reader base's contract (abort, assign).
#include "TestSupport.h"
#include "readers/autodesk/AutodeskReader.h"
#include "readers/ExtFormatGraphic.h"
#include "readers/targa/TargaReader.h"

#include <gtest/gtest.h>

#include <QFile>

#include <vector>

namespace {

// Width and height are stored low byte first at bytes 2 and 4. Palette bytes cycle through 0 to
// 63. Pixel bytes are 1 + (i % 200), so they are never 0, which lets a test tell read rows from
// untouched ones.
std::vector<uint8_t> AutodeskFile(int width, int height)
{
    std::vector<uint8_t> f(32 + 768 + size_t(width) * size_t(height));
    f[0] = 0x19;
    f[1] = 0x91;
    f[2] = uint8_t(width);
    f[3] = uint8_t(width >> 8);
    f[4] = uint8_t(height);
    f[5] = uint8_t(height >> 8);
    f[10] = 8;
    for (int i = 0; i < 768; ++i)
        f[32 + size_t(i)] = uint8_t(i % 64);
    for (size_t i = 32 + 768; i < f.size(); ++i)
        f[i] = uint8_t(1 + (i % 200));
    return f;
}

TEST(Registry, TableHoldsTheFortyExtensionsInOrder)
{
    const TFileFormatList& l = GlobalFileFormatList();
    // The registry holds 40 extension entries shared among 18 classes, listed in registration
    // order.
    ASSERT_EQ(l.ExtensionEntries().size(), 40u);
    const char* classes[] = {"TBitmap", "TIcon", "TMetafile", "TJPEGImage", "TTargaGraphic", "TTIFFGraphic",
                             "TEPSGraphic", "TPCXGraphic", "TRLAGraphic", "TSGIGraphic", "TPSDGraphic",
                             "TPPMGraphic", "TAutodeskGraphic", "TPCDGraphic", "TGIFGraphic", "TCUTGraphic",
                             "TPSPGraphic", "TPNGGraphic"};
    ASSERT_EQ(l.ClassEntries().size(), 18u);
    for (size_t i = 0; i < 18; ++i)
        EXPECT_STREQ(l.ClassEntries()[i]->GraphicType->Name, classes[i]);
    EXPECT_EQ(l.ClassEntries()[4]->TypeText, "Targa Truevision images");
    // Users counts the extensions a class serves; five of them point at Targa.
    EXPECT_EQ(l.ClassEntries()[4]->Users, 5);
    EXPECT_EQ(l.ClassEntries()[3]->TypeText, "JPG images");
    // The upper-case query finds the entry, and an empty extension finds nothing.
    EXPECT_EQ(l.ExtensionIndex("TGA"), 13);
    EXPECT_EQ(l.ExtensionIndex(""), -1);
    // The picture table gets the extension's own text, else its class's.
    bool dib = false, vst = false;
    for (const auto& f : l.PictureFormats()) {
        if (f.Extension == "dib")
            dib = f.Description == "Device independant Windows bitmaps";
        if (f.Extension == "vst")
            vst = f.Description == "Targa Truevision images";
    }
    EXPECT_TRUE(dib);
    EXPECT_TRUE(vst);
}

TEST(Registry, RegisteringAndUnregistering)
{
    TFileFormatList l;
    l.RegisterExtension("bmp", "Windows bitmaps", "", 8, false, &extclasses::Bitmap);
    l.RegisterExtension("rle", "Windows bitmaps", "Run length", 8, false, &extclasses::Bitmap);
    l.RegisterExtension("dib", "", "", 8, false, &extclasses::Bitmap);
    l.RegisterExtension("tga", "Targa", "", 8, false, &extclasses::Targa);
    try {
        // The same extension in another case counts as a duplicate, and the message keeps the case
        // given.
        l.RegisterExtension("TGA", "Targa", "", 8, false, &extclasses::Targa);
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Attempt to register TGA twice.");
    }
    // With a null class, only the named extension goes; Bitmap stays first and serves bmp and dib.
    l.UnregisterExtension("rle", nullptr);
    EXPECT_EQ(l.ClassIndex(&extclasses::Bitmap), 0);
    EXPECT_EQ(l.ClassEntries()[0]->Users, 2);
    // Moving an extension to another class with the replace flag; the old
    // class goes when it has no extension left.
    l.RegisterExtension("tga", "", "", 8, true, &extclasses::PCX);
    EXPECT_EQ(l.ClassIndex(&extclasses::Targa), -1);
    EXPECT_EQ(l.ExtensionEntries()[size_t(l.ExtensionIndex("tga"))]->Owner->GraphicType, &extclasses::PCX);
    // An empty extension with a class removes all of that class's extensions and then the class,
    // leaving only "tga".
    l.UnregisterExtension("", &extclasses::Bitmap);
    EXPECT_EQ(l.ClassIndex(&extclasses::Bitmap), -1);
    EXPECT_EQ(l.ExtensionIndex("bmp"), -1);
    EXPECT_EQ(l.ExtensionEntries().size(), 1u);
}

// Memory streams have no name, so each class must be found from the bytes alone, and the stream
// must be back at position 0 afterwards.
TEST(Registry, FindsReadersByContentOnly)
{
    const TFileFormatList& l = GlobalFileFormatList();
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const TGraphicClass* expected;
    } cases[] = {
        {"autodesk", AutodeskFile(4, 2), &extclasses::Autodesk},
        {"portable map", {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3}, &extclasses::PPM},
        {"targa", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20, 1, 2, 3}, &extclasses::Targa},
        {"pcx", [] {
             // In PCX, bytes 0, 1 and 2 are the manufacturer, version and encoding; the buffer
             // runs past the 128-byte header.
             std::vector<uint8_t> p(140, 0);
             p[0] = 10;
             p[1] = 5;
             p[2] = 1;
             return p;
         }(),
         &extclasses::PCX},
        {"png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1},
         &extclasses::PNG},
        {"unknown bytes: no reader", {'Z', 'Q', 'X', 'W', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1},
         nullptr},
        {"too short for any test", {'P', '6'}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TExtMemoryStream s(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(l.ClassForStream(s), c.expected);
        EXPECT_EQ(s.Position(), 0u);
    }
}

TEST(Registry, FormatsWithoutSignatureAreFoundByTheirExtension)
{
    // This class never accepts a stream, so only its registered extension can find it.
    static const TGraphicClass byExt = {
        "TByExtension", true, [](TExtStream&) { return false; },
        [] { return std::unique_ptr<TExtFormatGraphic>(new TAutodeskGraphic); }, true};
    TFileFormatList l;
    l.RegisterExtension("cut", "Dr. Halo images", "", 8, false, &byExt);
    const QString dir = testsupport::MakeTempDir("byext");
    for (const char* name : {"/a.cut", "/a.CUT", "/a.xyz"}) {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 42 filler bytes that carry no format signature.
        f.write("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    }
    EXPECT_EQ(l.ClassForFile((dir + "/a.cut").toStdString()), &byExt);
    // The extension matches in any case, an unregistered one finds nothing, and a missing file
    // throws.
    EXPECT_EQ(l.ClassForFile((dir + "/a.CUT").toStdString()), &byExt);
    EXPECT_EQ(l.ClassForFile((dir + "/a.xyz").toStdString()), nullptr);
    EXPECT_THROW(l.ClassForFile((dir + "/missing.cut").toStdString()), EInvalidGraphic);
}

TEST(ReaderBase, AbortAfterRowTenKeepsAFullSizeImage)
{
    const std::vector<uint8_t> file = AutodeskFile(16, 100);
    TExtMemoryStream s(file.data(), file.size());
    TAutodeskGraphic r;
    int asked = 0;
    std::vector<int> percents;
    // The 11th query comes after row 10, so rows 0 to 10 hold data and rows 11 to 99 stay zero.
    r.OnAbortQuery = [&] { return ++asked == 11; };
    r.OnProgress = [&](TProgressStage stage, int percent, bool, const TExtRect&, const std::string&) {
        if (stage == psRunning)
            percents.push_back(percent);
    };
    ASSERT_NO_THROW(r.LoadFromStream(s));
    EXPECT_EQ(r.Width(), 16);
    EXPECT_EQ(r.Height(), 100);
    // Row 10 starts at pixel offset 10 * 16 = 160. The next rows read 0, which no pixel byte has.
    EXPECT_EQ(r.ScanLine(10)[0], file[32 + 768 + 160]);
    EXPECT_EQ(r.ScanLine(11)[0], 0);
    EXPECT_EQ(r.ScanLine(99)[15], 0);
    ASSERT_EQ(percents.size(), 11u);
    // One progress report comes per row read; row 10 of 100 reports 10.
    EXPECT_EQ(percents[10], 10);

    // Assigning copies the header record and the bitmap.
    TAutodeskGraphic copy;
    copy.Assign(r);
    EXPECT_EQ(copy.ImageHeader.PixelHeight, 100u);
    EXPECT_EQ(copy.Height(), 100);
    EXPECT_EQ(copy.ScanLine(10)[0], r.ScanLine(10)[0]);
}

TEST(ReaderBase, HostileSizesAreRefusedBeforeAllocating)
{
    // A 30000 x 30000 Autodesk header with a few bytes behind it.
    std::vector<uint8_t> f = AutodeskFile(2, 2);
    // 0x30 low and 0x75 high give 30000 on each side, far more pixels than the bytes that follow.
    // Loading throws and leaves the image empty.
    f[2] = f[4] = 0x30;
    f[3] = f[5] = 0x75; // 30000 x 30000
    TExtMemoryStream s(f.data(), f.size());
    TAutodeskGraphic r;
    try {
        r.LoadFromStream(s);
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected Autodesk image format.");
    }
    EXPECT_TRUE(r.Empty());
}

} // namespace
