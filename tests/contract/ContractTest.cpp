// The format plug-in contract driven across a real library boundary: the
// recording codec is loaded with the platform loader and its slots are
// called in the orders a codec host uses.
#include "Bitmap.h"
#include "RecordingCodec.h"
#include "TestSupport.h"
#include "qel_contract.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Host memory callbacks that count what is still out.
int liveHostBlocks = 0;
// Every call counts as live, even a size of zero or less, which still gets one byte so the block
// can be freed and uncounted like any other.
void* CountingAlloc(int32_t size)
{
    ++liveHostBlocks;
    return std::malloc(size_t(size > 0 ? size : 1));
}
// A null block is not counted, so freeing null leaves liveHostBlocks unchanged. The return is
// always null.
void* CountingFree(void* block)
{
    if (block)
        --liveHostBlocks;
    std::free(block);
    return nullptr;
}

// File-scope, like liveHostBlocks, so SetUp clears it before each test.
QStringList messages;
void CollectMessage(int32_t, const char* text)
{
    messages << QString::fromUtf8(text);
}

bool AllZero(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

// A deep copy of a codec's metadata list in host memory, as a host keeps it.
struct HostMeta {
    // items keeps the codec's MetaTag records as they were, with their data pointers into codec
    // memory. data holds the bytes those pointers held at copy time.
    std::vector<MetaTag> items;
    std::vector<std::vector<uint8_t>> data;
};
HostMeta CopyMeta(const MetaTagList& list)
{
    HostMeta m;
    for (uint32_t i = 0; i < list.count; ++i) {
        MetaTag t = list.items[i];
        // The byte length is count times the per-type size. The full-read test expects 2 bytes for
        // its one SHORT item.
        uint32_t bytes = t.count * qelMetaTypeSize(t.type);
        const auto* d = static_cast<const uint8_t*>(t.data);
        // A null data pointer gives an empty byte vector. The copy must be taken before close,
        // because close leaves the codec's list empty.
        m.data.emplace_back(d, d + (d ? bytes : 0));
        m.items.push_back(t);
    }
    return m;
}

class ContractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rec.Loaded()) << rec.Error().toStdString();
        // The recording codec's settings and these file-scope counters outlive a single test, so
        // each test starts from a reset codec and zeroed host state.
        rec.Reset();
        liveHostBlocks = 0;
        messages.clear();
        // Each test writes its own small file whose first 8 bytes match head.
        dir = testsupport::MakeTempDir(QStringLiteral("contract"));
        file = QDir(dir).filePath(QStringLiteral("image.rec"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REC1 recorded image\n");
        // Sessions point fileName at this array's data, so it must outlive every session the test
        // builds.
        fileName = QFile::encodeName(file);
    }

    // The header as the host copies it at registration.
    FormatHeader Header()
    {
        // The entry point is found by name in the loaded module. If it is null, the EXPECT fails
        // but the helper goes on and returns a zeroed header.
        auto get = reinterpret_cast<QelGetFormatHeaderProc>(platform::GetProcAddress(rec.Module(), "qelGetFormatHeader"));
        EXPECT_NE(get, nullptr);
        const FormatHeader* h = get ? get() : nullptr;
        EXPECT_NE(h, nullptr);
        FormatHeader copy;
        // The header starts zeroed so a missing header gives null slots and a zero format count.
        // The memcpy copies pointer fields such as name and formats, which still point into the
        // library.
        std::memset(&copy, 0, sizeof(copy));
        if (h)
            std::memcpy(&copy, h, sizeof(copy));
        return copy;
    }

    // Registration, then the session of one read made from the template.
    void Register()
    {
        header = Header();
        ASSERT_NE(header.initSession, nullptr);
        // The template is filled once. ClearLog then drops its initSession entry, so the first
        // "initSession" in a test's log comes from ReadSession.
        header.initSession(&templ);
        rec.ClearLog();
    }
    FormatSession ReadSession()
    {
        FormatSession s;
        header.initSession(&s);
        // The session initSession just filled is overwritten by the template, so the codec sees
        // the template's options. The call still shows in the log as "initSession".
        s = templ; // the template copy replaces the fresh result at once
        s.allocMem = CountingAlloc;
        s.freeMem = CountingFree;
        s.message = CollectMessage;
        // These are the first 8 bytes of the file written in SetUp, "REC1 rec", which the
        // signature test accepts at index 0.
        s.headBytes = head;
        s.headSize = int32_t(sizeof(head));
        s.fileName = fileName.data();
        s.mode = FMT_MODE_READ;
        return s;
    }

    RecordingCodec rec;
    QString dir, file;
    QByteArray fileName;
    FormatHeader header{};
    FormatSession templ{};
    uint8_t head[8] = {'R', 'E', 'C', '1', ' ', 'r', 'e', 'c'};
};

TEST_F(ContractTest, RecordSizesAndDefaults)
{
    struct Row {
        const char* name;
        size_t size;
    };
    const Row rows[] = {
        {"PluginHeader", sizeof(PluginHeader)},       {"FormatHeader", sizeof(FormatHeader)},
        {"FormatDescriptor", sizeof(FormatDescriptor)}, {"FormatSession", sizeof(FormatSession)},
        {"FormatImageInfo", sizeof(FormatImageInfo)}, {"MetaTag", sizeof(MetaTag)},
        {"MetaTagList", sizeof(MetaTagList)},         {"FilterHeader", sizeof(FilterHeader)},
        {"FilterParamList", sizeof(FilterParamList)}, {"FilterParam", sizeof(FilterParam)},
        {"FilterRecord", sizeof(FilterRecord)},       {"FilterHostInfo", sizeof(FilterHostInfo)},
        {"GeoRecord", sizeof(GeoRecord)},             {"QelImage", sizeof(QelImage)},
        {"QelPalette", sizeof(QelPalette)},
    };
    // RecordProperty puts every record size into the test report. Only the sizes checked below are
    // pinned.
    for (const Row& r : rows)
        RecordProperty(r.name, int(r.size));
    EXPECT_EQ(sizeof(FormatImageInfo), 64u);
    EXPECT_EQ(sizeof(FilterHostInfo), 44u);
    EXPECT_EQ(sizeof(GeoRecord), 208u);
    // 35 procedure slots follow the eight leading fields.
    EXPECT_EQ((sizeof(FormatHeader) - offsetof(FormatHeader, test)) / sizeof(void*), 35u);
    EXPECT_EQ(offsetof(FormatHeader, applyOptions) - offsetof(FormatHeader, test), 22 * sizeof(void*));

    FormatSession s;
    // Filling with 0xAB first shows that qelDefaultSession writes every byte. Once size and
    // quality are set back to zero, any byte it left alone fails AllZero.
    std::memset(&s, 0xAB, sizeof(s));
    qelDefaultSession(&s);
    EXPECT_EQ(s.size, sizeof(FormatSession));
    EXPECT_EQ(s.options[FMT_OPT_QUALITY], 100);
    s.size = 0;
    s.options[FMT_OPT_QUALITY] = 0;
    EXPECT_TRUE(AllZero(&s, sizeof(s))) << "every other byte of the default session is zero";

    FormatImageInfo info;
    std::memset(&info, 0xAB, sizeof(info));
    qelDefaultImageInfo(&info);
    EXPECT_EQ(info.size, 64u);
    // The first 4 bytes hold size, which is 64. Everything after them must be zero.
    EXPECT_TRUE(AllZero(reinterpret_cast<uint8_t*>(&info) + 4, sizeof(info) - 4));
}

// A 24-megapixel block comes zeroed and asks for huge pages: its first
// touch then faults once per 2 MiB, and freeing it is as cheap.
TEST(ImageBlock, LargeBlocksAreZeroAndOnHugePages)
{
    QelImage* img = qelImageCreate(6000, 4000, 24);
    ASSERT_NE(img, nullptr);
    // The block is checked for zero over stride times height, which covers any row padding.
    const size_t bytes = size_t(img->stride) * size_t(img->height);
    EXPECT_TRUE(AllZero(img->pixels, bytes));
    // The middle address lies inside the pixel block, so the mapping that holds it is the block's
    // own mapping.
    const uintptr_t middle = reinterpret_cast<uintptr_t>(img->pixels) + bytes / 2;
    // The mapping that holds the middle of the pixels, as the kernel sees it.
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false, found = false;
    int eligible = -1;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping header line starts with a hex "from-to" range, and its first space comes
        // before any ':'. In attribute lines such as "Size:  4 kB" the ':' comes first, so those
        // lines are not taken as headers.
        if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = middle >= from && middle < to;
            found = found || inside;
            continue;
        }
        // Only the THPeligible line of the matching mapping counts. eligible stays -1 if the
        // kernel never reports the field.
        if (inside && line.rfind("THPeligible:", 0) == 0)
            eligible = std::stoi(line.substr(12));
    }
    // The block is freed before any ASSERT can end the test early.
    qelImageFree(img);
    ASSERT_TRUE(found);
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(mode, modes);
    // The test skips, rather than fails, when the field is absent or the system-wide mode is
    // "[never]".
    if (eligible < 0 || modes.find("[never]") != std::string::npos)
        GTEST_SKIP() << "this kernel has no transparent huge pages to give";
    EXPECT_EQ(eligible, 1);
}

TEST_F(ContractTest, HeaderCrossesTheBoundary)
{
    FormatHeader h = Header();
    EXPECT_EQ(h.size, sizeof(FormatHeader));
    EXPECT_STREQ(h.name, "TAVIX RECORDING CODEC");
    EXPECT_STREQ(h.version, "1.0.0");
    EXPECT_EQ(h.signatureSize, 4u);
    ASSERT_EQ(h.formatCount, 1u);
    const FormatDescriptor& d = h.formats[0];
    EXPECT_STREQ(d.shortName, "REC");
    EXPECT_STREQ(d.extensions, "rec|rcd");
    EXPECT_TRUE(d.canRead && d.canWrite && d.hasMetadata);
    EXPECT_FALSE(d.canWritePages || d.greyOrTrueColour);
    for (void* p : {(void*)h.test, (void*)h.initSession, (void*)h.releaseSession, (void*)h.open, (void*)h.close,
                    (void*)h.pageCount, (void*)h.imageInfo, (void*)h.readPage, (void*)h.writePage,
                    (void*)h.readPreview, (void*)h.readMetadata, (void*)h.commentText, (void*)h.createOptions,
                    (void*)h.applyOptions})
        EXPECT_NE(p, nullptr);
    // Reserved slots must come back null even while every procedure slot above is set.
    EXPECT_EQ(h.slotReserved48, nullptr);
    for (void* r : h.slotReserved124)
        EXPECT_EQ(r, nullptr);

    // With flags "rwpg", the first format reports canWritePages and greyOrTrueColour, 1 to 3
    // channels and at most 16 bits. The second format, with flags "r" only, reports no canWrite.
    ASSERT_TRUE(rec.Set("formats", "TIF,Tagged,tif|tiff,rwpg,1,3,1,16;PIC,Pictures,pic,r"));
    // "null" names slots the header then leaves empty, while other slots such as readPage stay
    // set.
    ASSERT_TRUE(rec.Set("null", "readPreview,commentText"));
    // Set rejects an unknown option name.
    ASSERT_FALSE(rec.Set("no such option", "1"));
    // h is a copy taken before the Set calls, so it is fetched again to see them.
    h = Header();
    ASSERT_EQ(h.formatCount, 2u);
    EXPECT_TRUE(h.formats[0].canWritePages && h.formats[0].greyOrTrueColour);
    EXPECT_EQ(h.formats[0].minChannels, 1u);
    EXPECT_EQ(h.formats[0].maxChannels, 3u);
    EXPECT_EQ(h.formats[0].maxBits, 16u);
    EXPECT_FALSE(h.formats[1].canWrite);
    EXPECT_EQ(h.readPreview, nullptr);
    EXPECT_EQ(h.commentText, nullptr);
    EXPECT_NE(h.readPage, nullptr);

    // An empty format list gives a count of 0 and a null formats pointer, not an empty array.
    rec.Set("formats", "");
    h = Header();
    EXPECT_EQ(h.formatCount, 0u);
    EXPECT_EQ(h.formats, nullptr);
}

TEST_F(ContractTest, SignatureTest)
{
    FormatHeader h = Header();
    const uint8_t other[8] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    // test returns the index of the matching signature, or a negative value when nothing matches.
    EXPECT_EQ(h.test(head, 8), 0);
    EXPECT_LT(h.test(other, 8), 0);
    // Three bytes are fewer than signatureSize 4, so nothing can match.
    EXPECT_LT(h.test(head, 3), 0) << "fewer bytes than the signature";
    // signatureIndex changes the index a match reports, here 2 for a 56-byte head.
    rec.Set("signatureIndex", "2");
    EXPECT_EQ(h.test(head, 56), 2);
    rec.Set("signature", "");
    EXPECT_LT(h.test(head, 8), 0);
    // Every call is logged with the byte count it got, the failing calls included.
    EXPECT_EQ(rec.Log(), QStringList({"test 8", "test 8", "test 3", "test 56", "test 8"}));
}

TEST_F(ContractTest, FullReadOfOneImage)
{
    rec.Set("width", "5");
    rec.Set("height", "4");
    Register();
    FormatSession s = ReadSession();
    ASSERT_EQ(header.open(&s, FMT_MODE_READ), 0);
    ASSERT_EQ(header.pageCount(&s), 1);
    ASSERT_EQ(header.readPage(&s, 0), 0);
    // Metadata is read after the page and before close.
    header.readMetadata(&s, 0, -1, -1, -1);
    ASSERT_EQ(s.metaTags.count, 3u);
    // The list is copied before close, since the codec gives its items back at close.
    HostMeta copy = CopyMeta(s.metaTags);
    QString comment = QString::fromUtf8(header.commentText(&s));
    FormatImageInfo info;
    header.imageInfo(&info, &s, 0);
    header.close(&s);
    TBitmap bmp;
    // The bitmap takes the image and palette, and the session fields are cleared so releaseSession
    // no longer sees handles TBitmap now holds.
    bmp.AttachHandles(s.bitmap, s.palette);
    s.bitmap = nullptr;
    s.palette = nullptr;
    header.releaseSession(&s);

    EXPECT_EQ(rec.Log(), QStringList({"initSession", "open 0", "pageCount", "readPage 0", "readMetadata 0 -1 -1 -1",
                                      "commentText", "imageInfo 0", "close", "releaseSession"}));
    EXPECT_EQ(comment, QStringLiteral("Recording comment"));

    // The image crossed as a block the host now owns.
    ASSERT_EQ(bmp.Width(), 5);
    ASSERT_EQ(bmp.Height(), 4);
    EXPECT_EQ(bmp.BitsPerPixel(), 24);
    // Each row is 15 bytes, 5 pixels at 3 bytes each for 24 bits, and every byte is checked
    // against RecordingPixelByte for page 0.
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 15; ++i)
            ASSERT_EQ(bmp.ScanLine(y)[i], RecordingPixelByte(0, y, i));

    // Default image information: nothing but what the codec set.
    EXPECT_EQ(info.size, 64u);
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(info.pageCount, 1);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.xResolution, 0.0);
    EXPECT_EQ(info.tileWidth, 0);

    // Metadata: every item's data is host memory, also for a two-byte value;
    // the codec gave back all of it at close and left the list empty.
    ASSERT_EQ(copy.items.size(), 3u);
    EXPECT_EQ(copy.items[1].tag, 274u);
    EXPECT_EQ(copy.items[1].type, uint32_t(META_TYPE_SHORT));
    EXPECT_NE(copy.items[1].data, nullptr);
    ASSERT_EQ(copy.data[1].size(), 2u);
    EXPECT_EQ(copy.data[1][1], RecordingMetaByte(274, 1));
    EXPECT_EQ(copy.items[2].group, uint32_t(META_GROUP_GEO));
    EXPECT_EQ(copy.data[2].size(), 208u);
    EXPECT_EQ(copy.data[0].back(), 0) << "ASCII values end in a zero";
    EXPECT_EQ(s.metaTags.count, 0u);
    EXPECT_EQ(s.metaTags.items, nullptr);
    // Every host allocation was matched by a free, including those made for metadata data blocks.
    EXPECT_EQ(liveHostBlocks, 0);
    // The codec's own four metadata allocations are balanced by four frees.
    EXPECT_EQ(rec.Count("metaAllocs"), 4);
    EXPECT_EQ(rec.Count("metaFrees"), 4);
    EXPECT_EQ(rec.Count("openFiles"), 0);
}

TEST_F(ContractTest, ImageInfoOfPageZeroAfterALaterPage)
{
    // With pageStep 10 each page is 10 pixels wider than the one before: page 0 is 3 wide, so page
    // 3 is 3 + 3 × 10 = 33.
    rec.Set("pages", "4");
    rec.Set("pageStep", "10");
    rec.Set("resolution", "300,150,2");
    Register();
    FormatSession s = ReadSession();
    ASSERT_EQ(header.open(&s, FMT_MODE_READ), 0);
    EXPECT_EQ(header.pageCount(&s), 4);
    ASSERT_EQ(header.readPage(&s, 3), 0);
    EXPECT_EQ(s.bitmap->width, 33);
    FormatImageInfo info;
    header.imageInfo(&info, &s, 0);
    // imageInfo answers for the page it is asked about, not for the last page read.
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.pageCount, 4);
    EXPECT_EQ(info.resolutionUnit, 2);
    EXPECT_EQ(info.xResolution, 300.0);
    EXPECT_EQ(info.yResolution, 150.0);
    // Pages run 0 to 3, so page 4 fails with 1.
    EXPECT_EQ(header.readPage(&s, 4), 1) << "a page past the end fails";
    header.close(&s);
    // Nothing took over these handles, so the test frees them itself with the image and palette
    // calls.
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    header.releaseSession(&s);
}

TEST_F(ContractTest, MetadataOnlyPixelsOnlyAndPreview)
{
    rec.Set("pages", "3");
    rec.Set("bits", "8");
    Register();

    // Metadata only: no page count, no page.
    FormatSession s = ReadSession();
    ASSERT_EQ(header.open(&s, FMT_MODE_READ), 0);
    header.readMetadata(&s, 2, -1, -1, -1);
    HostMeta meta = CopyMeta(s.metaTags);
    header.commentText(&s);
    FormatImageInfo info;
    header.imageInfo(&info, &s, 0);
    header.close(&s);
    header.releaseSession(&s);
    EXPECT_EQ(meta.items.size(), 3u);
    EXPECT_EQ(rec.Log(), QStringList({"initSession", "open 0", "readMetadata 2 -1 -1 -1", "commentText",
                                      "imageInfo 0", "close", "releaseSession"}));

    // Pixels only: a paletted page comes with its palette.
    rec.ClearLog();
    s = ReadSession();
    // The page to read is set before open and passed again to readPage.
    s.page = 1;
    ASSERT_EQ(header.open(&s, FMT_MODE_READ), 0);
    ASSERT_EQ(header.readPage(&s, 1), 0);
    header.close(&s);
    TBitmap page;
    page.AttachHandles(s.bitmap, s.palette);
    header.releaseSession(&s);
    EXPECT_EQ(rec.Log(), QStringList({"initSession", "open 0", "readPage 1", "close", "releaseSession"}));
    EXPECT_EQ(page.BitsPerPixel(), 8);
    // With "bits" set to 8, a page comes with a 256-entry palette.
    EXPECT_EQ(page.ColorCount(), 256);
    ASSERT_NE(page.Palette(), nullptr);
    EXPECT_EQ(page.Palette()->count, 256);
    EXPECT_EQ(page.ScanLine(1)[2], RecordingPixelByte(1, 1, 2));

    // Preview, with the sizes a host passes.
    rec.ClearLog();
    s = ReadSession();
    ASSERT_EQ(header.open(&s, FMT_MODE_READ), 0);
    // The preview comes back at the image's own width of 3, not the 100 asked for.
    ASSERT_EQ(header.readPreview(&s, 100, 100), 0);
    header.close(&s);
    TBitmap preview;
    preview.AttachHandles(s.bitmap, s.palette);
    header.releaseSession(&s);
    EXPECT_EQ(rec.Log(), QStringList({"initSession", "open 0", "readPreview 100 100", "close", "releaseSession"}));
    EXPECT_EQ(preview.Width(), 3);
    EXPECT_EQ(liveHostBlocks, 0);
}

TEST_F(ContractTest, FailedOpenLeavesNothingBehind)
{
    rec.Set("fail", "open");
    Register();
    FormatSession s = ReadSession();
    EXPECT_NE(header.open(&s, FMT_MODE_READ), 0);
    EXPECT_EQ(rec.Log(), QStringList({"initSession", "open 0"}));
    // A failed open leaves no codec state and no file open.
    EXPECT_EQ(s.codecState, nullptr);
    EXPECT_EQ(rec.Count("openFiles"), 0);

    // A file that is not there fails the same way, with a message.
    rec.Set("fail", "");
    // The forced failure is cleared, so only the missing file makes this open fail.
    s = ReadSession();
    QByteArray missing = QFile::encodeName(QDir(dir).filePath(QStringLiteral("missing.rec")));
    s.fileName = missing.data();
    EXPECT_NE(header.open(&s, FMT_MODE_READ), 0);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(rec.Count("openFiles"), 0);
}

TEST_F(ContractTest, WriteOneAndSeveralPages)
{
    rec.Set("formats", "REC,Recording Images,rec,rwp");
    Register();
    QString target = QDir(dir).filePath(QStringLiteral("out.rec"));
    QByteArray targetName = QFile::encodeName(target);

    // The host's metadata of the last read image, lent (not copied).
    uint16_t orientation = 6;
    // The item's data points at a local value, so the list is lent and must not be freed by the
    // codec.
    MetaTag hostItems[1] = {{0, 274, META_TYPE_SHORT, 1, &orientation}};

    TBitmap bmp(4, 3, pf8bit);
    // The raw handles are taken out of bmp for the session and given back through AttachHandles
    // after close.
    QelImage* lentImage = bmp.ReleaseHandle();
    QelPalette* lentPalette = bmp.ReleasePalette();

    // Without initSession the log starts at open, and the session keeps the template's options.
    FormatSession s = templ; // no initSession when writing
    s.allocMem = CountingAlloc;
    s.freeMem = CountingFree;
    s.message = CollectMessage;
    s.fileName = targetName.data();
    s.formatIndex = 0;
    s.page = 0;
    s.mode = FMT_MODE_WRITE;
    s.bitmap = lentImage;
    s.palette = lentPalette;
    s.metaTags = MetaTagList{1, hostItems};
    ASSERT_EQ(header.open(&s, FMT_MODE_WRITE), 0);
    header.writePage(&s);
    header.close(&s);
    EXPECT_EQ(s.bitmap, lentImage) << "the lent handles come back";
    bmp.AttachHandles(s.bitmap, s.palette);
    EXPECT_EQ(rec.Log(), QStringList({"open 1", "writePage 0", "close"}));
    // One record per written page. pageCount shows -1 when no pageInfo is given, and 3 below when
    // pageInfo says 3.
    EXPECT_EQ(rec.Writes(),
              QStringList({"page 0 format 0 image 4x3x8 colours 256 palette -1 meta 1 pageCount -1"}));
    // The session still points at the host's array, and the codec counted no metadata frees.
    EXPECT_EQ(s.metaTags.items, hostItems) << "a lent list is only read";
    EXPECT_EQ(rec.Count("metaFrees"), 0);

    // Several pages: pageInfo tells how many; writePage runs once per page.
    rec.ClearLog();
    FormatImageInfo pages;
    qelDefaultImageInfo(&pages);
    pages.pageCount = 3;
    s = templ;
    s.allocMem = CountingAlloc;
    s.freeMem = CountingFree;
    s.fileName = targetName.data();
    s.mode = FMT_MODE_WRITE;
    // pageInfo points at a local that must stay alive until close.
    s.pageInfo = &pages;
    ASSERT_EQ(header.open(&s, FMT_MODE_WRITE), 0);
    for (int p = 0; p < 3; ++p) {
        // Page widths are 2, 3 and 4, so the last record reads 4x2x24.
        TBitmap pg(2 + p, 2, pf24bit);
        s.page = p;
        s.bitmap = pg.ReleaseHandle();
        s.palette = pg.ReleasePalette();
        header.writePage(&s);
        pg.AttachHandles(s.bitmap, s.palette);
    }
    header.close(&s);
    EXPECT_EQ(rec.Log(), QStringList({"open 1", "writePage 0", "writePage 1", "writePage 2", "close"}));
    ASSERT_EQ(rec.Writes().size(), 3);
    EXPECT_EQ(rec.Writes()[2], QStringLiteral("page 2 format 0 image 4x2x24 colours 0 palette -1 meta 0 pageCount 3"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds a header line, then one line per page written.
    EXPECT_EQ(f.readAll(), QByteArray("REC1\npage 0 2x2x24\npage 1 3x2x24\npage 2 4x2x24\n"));
}

TEST_F(ContractTest, WriteFailureGoesThroughMessage)
{
    rec.Set("fail", "writePage");
    Register();
    QByteArray target = QFile::encodeName(QDir(dir).filePath(QStringLiteral("bad.rec")));
    TBitmap bmp(2, 2, pf24bit);
    // Here a writePage failure shows only as a message, since its return value is not checked.
    FormatSession s = templ;
    s.message = CollectMessage;
    s.fileName = target.data();
    s.mode = FMT_MODE_WRITE;
    s.bitmap = bmp.ReleaseHandle();
    ASSERT_EQ(header.open(&s, FMT_MODE_WRITE), 0);
    header.writePage(&s);
    header.close(&s);
    bmp.AttachHandles(s.bitmap, s.palette);
    // The codec still closed its file after the failed write.
    EXPECT_EQ(messages, QStringList({"Recording codec: write failed"}));
    EXPECT_EQ(rec.Count("openFiles"), 0);
}

TEST_F(ContractTest, OptionPanelsChangeTheTemplate)
{
    // The template starts with GIF delay 1000 and quality 90.
    rec.Set("options", "1000,90");
    // Each pair is an option index and a value for applyOptions. Here quality becomes 75 and
    // progressive becomes 1, while GIF delay keeps 1000.
    rec.Set("applyOptions", "1=75,2=1");
    Register();
    EXPECT_EQ(templ.options[FMT_OPT_GIF_DELAY], 1000);
    EXPECT_EQ(templ.options[FMT_OPT_QUALITY], 90);
    int parentStandIn = 0;
    header.createOptions(&templ, &parentStandIn);
    header.applyOptions(&templ, &parentStandIn);
    EXPECT_EQ(rec.Log(), QStringList({"createOptions", "applyOptions"}));
    EXPECT_EQ(templ.options[FMT_OPT_QUALITY], 75);
    EXPECT_EQ(templ.options[FMT_OPT_PROGRESSIVE], 1);
    EXPECT_EQ(templ.options[FMT_OPT_GIF_DELAY], 1000);

    // The next write's session is a copy of the changed template.
    FormatSession w = templ;
    EXPECT_EQ(w.options[FMT_OPT_QUALITY], 75);

    // Program end: the template is released once.
    header.releaseSession(&templ);
    EXPECT_EQ(rec.Log().last(), QStringLiteral("releaseSession"));
}

TEST_F(ContractTest, TwoCopiesAreTwoCodecs)
{
    // A second file copy is loaded as its own module, so it has its own state.
    QString copyPath = QDir(dir).filePath(QStringLiteral("zz_second.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QEL_RECORDING_CODEC_PATH), copyPath));
    RecordingCodec second(copyPath);
    ASSERT_TRUE(second.Loaded()) << second.Error().toStdString();
    second.Reset();
    second.Set("name", "SECOND");
    // Renaming the second copy leaves the first copy's header unchanged.
    EXPECT_STREQ(Header().name, "TAVIX RECORDING CODEC");
    auto get = reinterpret_cast<QelGetFormatHeaderProc>(platform::GetProcAddress(second.Module(), "qelGetFormatHeader"));
    ASSERT_NE(get, nullptr);
    EXPECT_STREQ(get()->name, "SECOND");
}

} // namespace

namespace {

int progressRows = 0;
// CancelLater says cancel once progressRows reaches this value. At -1 it would cancel from the
// first poll.
int cancelAfter = -1;
void CountProgress(int32_t, int32_t, const char*)
{
    ++progressRows;
}
int32_t CancelLater()
{
    // Returns 1 to cancel, 0 to go on.
    return progressRows >= cancelAfter ? 1 : 0;
}

TEST_F(ContractTest, CallbacksArePassedInAndCancelStopsARead)
{
    rec.Set("progress", "1");
    rec.Set("height", "10");
    rec.Set("readWarning", "Recording codec: odd header");
    Register();
    FormatSession s = ReadSession();
    s.progress = CountProgress;
    s.cancel = CancelLater;
    progressRows = 0;
    // With 10 rows and one progress call per row, the cancel check fires after the fourth row.
    cancelAfter = 4;
    ASSERT_EQ(header.open(&s, FMT_MODE_READ), 0);
    // The cancelled read fails, sets no bitmap and logs "cancelled" after "readPage 0".
    EXPECT_NE(header.readPage(&s, 0), 0) << "a cancelled read fails";
    EXPECT_EQ(s.bitmap, nullptr);
    EXPECT_EQ(progressRows, 4);
    EXPECT_EQ(messages, QStringList({"Recording codec: odd header"}));
    header.close(&s);
    header.releaseSession(&s);
    EXPECT_EQ(rec.Log(), QStringList({"initSession", "open 0", "readPage 0", "cancelled", "close", "releaseSession"}));
    ASSERT_EQ(rec.Opens().size(), 1);
    // Opens records what the codec saw at open: each callback as 1 or 0, the option values with
    // quality 100, and the file name.
    EXPECT_EQ(rec.Opens()[0], QStringLiteral("mode 0 format 0 page 0 head 8 progress 1 message 1 cancel 1 codecData 0 "
                                             "options 0 100 0 0 0 0 0 0 file ") +
                                  file);

    // Without callbacks the same read runs to the end.
    rec.ClearLog();
    s = ReadSession();
    // ReadSession sets no progress or cancel, and message is cleared too, so all three reach the
    // codec as 0 and the read runs through all 10 rows.
    s.message = nullptr;
    ASSERT_EQ(header.open(&s, FMT_MODE_READ), 0);
    EXPECT_EQ(header.readPage(&s, 0), 0);
    header.close(&s);
    TBitmap bmp;
    bmp.AttachHandles(s.bitmap, s.palette);
    header.releaseSession(&s);
    EXPECT_EQ(bmp.Height(), 10);
    EXPECT_TRUE(rec.Opens()[0].contains(QStringLiteral("progress 0 message 0 cancel 0")));
}

} // namespace
