// The Windows-formats codec read through the codec host, which lets the
// file's content choose the codec.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "WinCodecTestSupport.h"
#include "formats/BuiltinCodecs.h"
#include "formats/TavixFormatManager.h"

#include <gtest/gtest.h>

using namespace wctest;

namespace {

// Slot of the Windows-formats codec in the manager's codec list; the name assertion below fails
// first if that order changes.
constexpr int kWinCodec = 6;

TEST(HostRead, WindowsFilesAreFoundByContentAndRead)
{
    FakeHostServices host;
    // Warnings from loading collect in host, and the failing load assertion prints them; the
    // pointer is cleared at the end because host is a local.
    SetHostServices(&host);
    const QString dir = testsupport::MakeTempDir("hostread");
    const QString src = dir + "/src.png";
    Tool("convert", {"-size", "20x12", "gradient:yellow-navy", src});
    // A 40-colour palette bitmap stored with RLE compression, so the loaded bitmap is expected at
    // 8 bits.
    Tool("convert", {src, "-colors", "40", "-type", "palette", "-compress", "RLE", "BMP3:" + dir + "/a.bmp"});
    Tool("convert", {src, "-define", "icon:auto-resize=16", dir + "/a.ico"});
    QByteArray cursor = ReadFile(dir + "/a.ico");
    // Byte 2 is the low byte of the directory's type word, 1 for an icon and 2 for a cursor, so
    // this gives a cursor holding the icon's image; cursors are drawn at 32 x 32, hence that
    // case's size.
    cursor[2] = 2;
    WriteFile(dir + "/a.cur", cursor);
    // The same bitmap under a wrong extension is still read by its content.
    WriteFile(dir + "/bitmap.jpg", ReadFile(dir + "/a.bmp"));

    TFormatManager mgr;
    ASSERT_STREQ(mgr.Codec(kWinCodec).header.name, "TAVIX Windows Formats CODEC");
    struct Case {
        const char* file;
        const char* formatName;
        int width, height, bits;
    } cases[] = {
        {"a.bmp", "BMP", 20, 12, 8},
        {"bitmap.jpg", "JPEG", 20, 12, 8},
        {"a.ico", "ICO", 16, 16, 24},
        {"a.cur", "CUR", 32, 32, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = dir + "/" + c.file;
        // The name follows the extension while the signature check goes by content: bitmap.jpg is
        // named JPEG yet detected as the Windows codec.
        EXPECT_EQ(mgr.ReadFormatNameOfFile(file), QString(c.formatName));
        ASSERT_TRUE(mgr.ReadSignatureBytes(file));
        EXPECT_EQ(mgr.DetectBySignature(), kWinCodec);
        TBitmap bmp;
        ASSERT_EQ(mgr.LoadGraphic(file, &bmp), 0) << host.warnings.join("\n").toStdString();
        EXPECT_EQ(bmp.Width(), c.width);
        EXPECT_EQ(bmp.Height(), c.height);
        EXPECT_EQ(bmp.BitsPerPixel(), c.bits);
    }
    SetHostServices(nullptr);
}

TEST(HostRead, TargaIsNotTakenForACursor)
{
    FakeHostServices host;
    SetHostServices(&host);
    const QString dir = testsupport::MakeTempDir("hosttga");
    const QString tga = dir + "/a.tga";
    Tool("convert", {"-size", "64x48", "gradient:red-blue", "-compress", "None", "TGA:" + tga});
    // Bytes 0, 0, 2 also begin a cursor directory (reserved word 0, type 2), so the codec's test
    // must look past them to turn this file down.
    QByteArray head = ReadFile(tga).left(3);
    ASSERT_EQ(head, QByteArray("\0\0\x02", 3)) << "an uncompressed true-colour Targa file";
    TFormatManager mgr;
    ASSERT_TRUE(mgr.ReadSignatureBytes(tga));
    EXPECT_NE(mgr.DetectBySignature(), kWinCodec);
    // The codec's test answers -1 for content it does not take; for a cursor directory it answers
    // 2.
    EXPECT_EQ(WinFormatsCodecHeader().test(mgr.SignatureBytes(), mgr.SignatureSize()), -1);
    EXPECT_EQ(mgr.ReadFormatNameOfFile(tga), QString("TARGA"));
    SetHostServices(nullptr);
}

} // namespace
