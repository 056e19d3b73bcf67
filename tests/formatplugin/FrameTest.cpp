// The library's records, its signature test and the frame's slot dispatch.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

using namespace fmtharness;

namespace {

// Narrows each int to a byte, so byte lists can be written as plain literals.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// strlen leaves out the terminator, so the head holds only the visible characters: "\\*File lis"
// is 10 bytes.
std::vector<uint8_t> text(const char* s)
{
    return std::vector<uint8_t>(s, s + strlen(s));
}

// 56 bytes carrying the BioRad file id at bytes 54 and 55 after the given
// leading bytes.
std::vector<uint8_t> withBioRadId(std::vector<uint8_t> lead)
{
    // resize pads with zeros or cuts to 56 bytes, the format's signatureSize, and keeps the
    // leading bytes in front of the id.
    lead.resize(56, 0);
    lead[54] = 0x39;
    lead[55] = 0x30;
    return lead;
}

} // namespace

TEST(FormatPluginFrame, HeadersHoldTheLibrarysValues)
{
    const Plugin& p = plugin();
    ASSERT_NE(p.format, nullptr);
    ASSERT_NE(p.plugin, nullptr);

    // Each size field must equal the size of the struct this test was built with.
    EXPECT_EQ(p.plugin->size, sizeof(PluginHeader));
    EXPECT_EQ(p.plugin->interfaceVersion, 5u);
    EXPECT_EQ(p.plugin->reserved, 2u);
    EXPECT_EQ(p.plugin->libraryVersion, 11u);
    EXPECT_EQ(p.plugin->slotCount, 6u);
    EXPECT_STREQ(p.plugin->title, "JPEG Lossless Operations");

    const FormatHeader* h = p.format;
    EXPECT_EQ(h->size, sizeof(FormatHeader));
    EXPECT_STREQ(h->version, "1.1.0");
    EXPECT_STREQ(h->name, "TAVIX eXTenDed Codec");
    EXPECT_STREQ(h->description, "Extended formats codec for qel5");
    EXPECT_EQ(h->signatureSize, 56u);
    EXPECT_EQ(h->reserved, 1u);
    EXPECT_EQ(h->formatCount, 9u);
    // Every slot a host calls must be present, while readPreview and the reserved slots stay null.
    EXPECT_TRUE(h->test && h->initSession && h->releaseSession && h->about && h->open && h->close &&
                h->pageCount && h->imageInfo && h->readPage && h->writePage && h->readMetadata &&
                h->commentText && h->createOptions && h->applyOptions);
    EXPECT_EQ(h->readPreview, nullptr);
    EXPECT_EQ(h->slotReserved48, nullptr);
    for (void* slot : h->slotReserved124)
        EXPECT_EQ(slot, nullptr);
}

TEST(FormatPluginFrame, DescriptorTable)
{
    struct Row {
        const char* shortName;
        const char* longName;
        const char* extensions;
        int flags[4];
        int pages, limits, minCh, maxCh, minBits, maxBits, greyOrColour;
    };
    // flags holds canRead, canWrite, hasMetadata and reservedFlag in that order; limits is
    // compared with auxFlag, and the channel and bit ranges are zero for families that set no
    // limits.
    const Row rows[9] = {
        {"JPEG", "JPEG File Interchange Format", "jpg|jpeg|jpe|jif|jfif", {1, 1, 1, 0}, 0, 1, 1, 4, 8, 8, 1},
        {"TIFF", "Tagged Image File Format (GeoTIFF)", "tif|tiff|fax|geotiff", {1, 1, 1, 0}, 1, 0, 0, 0, 0, 0, 0},
        {"STK", "Metamorph Stack File Format", "stk", {1, 0, 1, 0}, 0, 0, 0, 0, 0, 0, 0},
        {"PSIA", "AFM PSIA TIFF File Format", "tif|tiff", {1, 0, 1, 0}, 0, 0, 0, 0, 0, 0, 0},
        {"FLUOVIEW", "Fluoview TIFF File Format", "tif|tiff", {1, 0, 1, 0}, 0, 0, 0, 0, 0, 0, 0},
        {"JPEG2000", "JPEG 2000 Format (GeoJPEG-2000)", "jp2|j2c|j2k|jpc|jpx|geojp2", {1, 1, 1, 0}, 0, 1, 1, 4, 8, 8, 1},
        {"PNG", "Portable Network Graphics", "png", {1, 1, 1, 1}, 0, 1, 1, 4, 1, 16, 0},
        {"BIORAD-PIC", "BioRad PIC file", "pic", {1, 0, 1, 0}, 0, 0, 1, 1, 8, 16, 1},
        {"NANOSCOPE", "NanoScope II/III file", "nan", {1, 0, 1, 0}, 0, 0, 1, 1, 16, 16, 1},
    };
    // The table is indexed by format index: 5 is JPEG 2000 and 7 is BioRad, as the other tests use
    // them.
    const FormatDescriptor* d = plugin().format->formats;
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(rows[i].shortName);
        EXPECT_STREQ(d[i].shortName, rows[i].shortName);
        EXPECT_STREQ(d[i].longName, rows[i].longName);
        EXPECT_STREQ(d[i].extensions, rows[i].extensions);
        EXPECT_EQ(d[i].canRead, rows[i].flags[0]);
        EXPECT_EQ(d[i].canWrite, rows[i].flags[1]);
        EXPECT_EQ(d[i].hasMetadata, rows[i].flags[2]);
        EXPECT_EQ(d[i].reservedFlag, rows[i].flags[3]);
        EXPECT_EQ(d[i].canWritePages, rows[i].pages);
        EXPECT_EQ(d[i].reserved20, 0u);
        EXPECT_EQ(d[i].reserved24, 0u);
        EXPECT_EQ(d[i].auxFlag, static_cast<uint32_t>(rows[i].limits));
        EXPECT_EQ(d[i].minChannels, static_cast<uint32_t>(rows[i].minCh));
        EXPECT_EQ(d[i].maxChannels, static_cast<uint32_t>(rows[i].maxCh));
        EXPECT_EQ(d[i].minBits, static_cast<uint32_t>(rows[i].minBits));
        EXPECT_EQ(d[i].maxBits, static_cast<uint32_t>(rows[i].maxBits));
        EXPECT_EQ(d[i].greyOrTrueColour, rows[i].greyOrColour);
        for (uint32_t z : d[i].reserved52)
            EXPECT_EQ(z, 0u);
    }
}

TEST(FormatPluginFrame, FilterSlots)
{
    const Plugin& p = plugin();
    ASSERT_TRUE(p.filterHeader && p.filter);
    // Slot 1 is a separator named "-", with no filter, parameters or about box.
    const char* ids[6] = {"JPEG_LOSSLESS_AUTO_ROTATE_BY_EXIF", "-", "JPEG_LOSSLESS_ROTATE_90_LEFT",
                          "JPEG_LOSSLESS_ROTATE_90_RIGHT", "JPEG_LOSSLESS_FLIP_VERTICAL",
                          "JPEG_LOSSLESS_FLIP_HORIZONTAL"};
    const char* captions[6] = {"Auto loss-lessly rotate JPEG image using EXIF info", "-",
                               "JPEG Lossless rotate by 90 degrees to the Left",
                               "JPEG Lossless rotate by 90 degrees to the Right", "JPEG Lossless Vertical Flip",
                               "JPEG Lossless Horizontal Flip"};
    for (uint32_t slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE(slot);
        const FilterHeader* f = p.filterHeader(slot);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size, sizeof(FilterHeader));
        EXPECT_STREQ(f->identifier, ids[slot]);
        EXPECT_STREQ(f->caption, captions[slot]);
        EXPECT_EQ(f->pixelFormat, 0u);
        if (slot == 1) {
            EXPECT_EQ(f->filter, nullptr);
            EXPECT_EQ(f->params, nullptr);
            EXPECT_EQ(f->about, nullptr);
            EXPECT_EQ(p.filter(slot), nullptr);
            continue;
        }
        ASSERT_NE(f->params, nullptr);
        // Each real slot has a parameter list with flags 256 and no entries.
        EXPECT_EQ(f->params->ParamFlags, 256u);
        EXPECT_EQ(f->params->count, 0u);
        EXPECT_EQ(f->params->entries, nullptr);
        EXPECT_NE(f->about, nullptr);
        EXPECT_EQ(p.filter(slot), f->filter);
        // A lossless operation without a file name refuses.
        FilterRecord rec{};
        rec.size = sizeof rec;
        EXPECT_EQ(f->filter(&rec), 1);
    }
    // Slots 0 and 5 hold the same list object.
    EXPECT_EQ(p.filterHeader(0)->params, p.filterHeader(5)->params) << "one shared list";
    // Slots from 6 upward, up to the largest uint32_t, answer null.
    EXPECT_EQ(p.filterHeader(6), nullptr);
    EXPECT_EQ(p.filter(6), nullptr);
    EXPECT_EQ(p.filterHeader(0xFFFFFFFFu), nullptr);
}

TEST(FormatPluginFrame, SignatureTestTakesTheFirstMatch)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        int expected;
    };
    std::vector<uint8_t> pngSig = pngSignature();
    std::vector<uint8_t> jp2 = bytes({0, 0, 0, 12, 'j', 'P', ' ', ' '});
    // Expected values are format indices, with -1 for no match. JPEG needs the three bytes FF D8
    // FF; TIFF needs 0x2A in the byte order its II or MM names; JPEG 2000 and PNG need all 8
    // bytes; NanoScope matches on 11 bytes, so "\\*Force fil" matches and the 10-byte "\\*File
    // lis" does not. The last cases show that a TIFF, JPEG or PNG head wins over the BioRad id it
    // also carries.
    const std::vector<Case> cases = {
        {"two JPEG bytes", bytes({0xFF, 0xD8}), -1},
        {"JPEG", bytes({0xFF, 0xD8, 0xFF}), 0},
        {"FF D8 00", bytes({0xFF, 0xD8, 0x00}), -1},
        {"TIFF big-endian", bytes({'M', 'M', 0, 0x2A}), 1},
        {"TIFF little-endian", bytes({'I', 'I', 0x2A, 0}), 1},
        {"TIFF mixed", bytes({'I', 'I', 0, 0x2A}), -1},
        {"JPEG-2000", jp2, 5},
        {"JPEG-2000 short", std::vector<uint8_t>(jp2.begin(), jp2.begin() + 7), -1},
        {"PNG", pngSig, 6},
        {"PNG short", std::vector<uint8_t>(pngSig.begin(), pngSig.begin() + 7), -1},
        {"BioRad", withBioRadId({}), 7},
        {"BioRad 55 bytes", std::vector<uint8_t>(55, 0), -1},
        {"NanoScope file list", text("\\*File list"), 8},
        {"NanoScope force file list", text("\\*Force file list"), 8},
        {"NanoScope 11 bytes of force", text("\\*Force fil"), 8},
        {"NanoScope 10 bytes", text("\\*File lis"), -1},
        {"TIFF with BioRad id", withBioRadId(bytes({'I', 'I', 0x2A, 0})), 1},
        {"JPEG with BioRad id", withBioRadId(bytes({0xFF, 0xD8, 0xFF})), 0},
        {"PNG with BioRad id", withBioRadId(pngSig), 6},
        {"nothing", std::vector<uint8_t>(56, 0), -1},
    };
    const FormatHeader* h = plugin().format;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(h->test(c.head.data(), static_cast<int32_t>(c.head.size())), c.expected);
    }
    // A null head answers -1 even when a size is given.
    EXPECT_EQ(h->test(nullptr, 10), -1);
}

TEST(FormatPluginFrame, OpenChoosesTheFamilyInTheTestsOrder)
{
    const FormatHeader* h = plugin().format;
    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        int formatIndex;
        int mode;
        int openRc;
        int32_t formatId;  // of the state an open that worked leaves
    };
    // formatIndex is the family the session template names; mode 0 reads and mode 1 writes. When
    // the head matches a signature, that family replaces the named one: the JPEG head opens as 0
    // though 7 was named, and the bare id opens as 7 though 0 was named. With no match the named
    // family stays, and mode 2 opens but records -1.
    const std::vector<Case> cases = {
        // The weak BioRad id never takes a file another test accepts: the
        // BioRad family would open this file, the TIFF family (not yet
        // here) refuses it.
        {"TIFF with BioRad id", withBioRadId(bytes({'I', 'I', 0x2A, 0})), 7, 0, 1, -1},
        {"JPEG with BioRad id", withBioRadId(bytes({0xFF, 0xD8, 0xFF})), 7, 0, 0, 0},
        {"BioRad id alone", withBioRadId({}), 0, 0, 0, 7},
        {"no match, STK chosen", std::vector<uint8_t>(56, 0), 2, 0, 0, 2},
        {"no match, BioRad chosen", std::vector<uint8_t>(56, 0), 7, 0, 0, 7},
        {"write BioRad", {}, 7, 1, 1, -1},
        {"mode 2", withBioRadId({}), 7, 2, 0, -1},
    };
    const std::string dir = tempDir("frameopen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = dir + "/file";
        writeBytes(name, c.head);
        // headBytes and fileName point into c.head and name, which live past the open and close
        // below.
        FormatSession s = templateSession(c.formatIndex);
        s.headBytes = c.head.data();
        s.headSize = static_cast<int32_t>(c.head.size());
        s.fileName = name.data();
        EXPECT_EQ(h->open(&s, c.mode), c.openRc);
        if (c.openRc == 0) {
            ASSERT_NE(s.codecState, nullptr);
            // The codec state begins with the int32_t format id the open settled on.
            EXPECT_EQ(*static_cast<int32_t*>(s.codecState), c.formatId);
        } else {
            EXPECT_EQ(s.codecState, nullptr) << "a failed open leaves no state";
            EXPECT_EQ(s.codecData, nullptr);
            EXPECT_EQ(s.fileHandle, nullptr);
            EXPECT_EQ(h->pageCount(&s), 0);
        }
        // close clears the three pointers whether or not open worked, so the session leaves
        // nothing behind either way.
        h->close(&s);
        EXPECT_EQ(s.codecState, nullptr);
        EXPECT_EQ(s.codecData, nullptr);
        EXPECT_EQ(s.fileHandle, nullptr);
    }
}

TEST(FormatPluginFrame, SlotsWithoutAFamily)
{
    const FormatHeader* h = plugin().format;
    FormatImageInfo info;
    // The 0x55 fill shows that imageInfo writes size and width itself.
    memset(&info, 0x55, sizeof info);

    // No session at all.
    EXPECT_EQ(h->open(nullptr, 0), 1);
    EXPECT_EQ(h->pageCount(nullptr), 0);
    EXPECT_EQ(h->readPage(nullptr, 0), 1);
    EXPECT_EQ(h->writePage(nullptr), 1);
    EXPECT_EQ(h->readMetadata(nullptr, 0, -1, -1, -1), 0);
    EXPECT_EQ(h->commentText(nullptr), nullptr);
    // imageInfo answers its own info argument, with size 64 and width 0 when no session is given.
    EXPECT_EQ(h->imageInfo(&info, nullptr, 0), &info);
    EXPECT_EQ(info.size, 64u);
    EXPECT_EQ(info.width, 0);
    h->close(nullptr);
    h->releaseSession(nullptr);
    h->createOptions(nullptr, nullptr);
    h->applyOptions(nullptr, nullptr);

    // A session of the STK sub-format opened without a family.
    FormatSession s = templateSession(2);
    std::vector<uint8_t> head(56, 0);
    s.headBytes = head.data();
    s.headSize = 56;
    // STK with no matching head still opens; with no family behind it, it reports 1 page and
    // refuses reading and writing.
    EXPECT_EQ(h->open(&s, 0), 0);
    EXPECT_EQ(h->pageCount(&s), 1);
    EXPECT_EQ(h->readPage(&s, 3), 1);
    EXPECT_EQ(s.page, 3) << "readPage stores the page first";
    EXPECT_EQ(h->writePage(&s), 1);
    EXPECT_EQ(h->commentText(&s), nullptr);
    // releaseSession drops the state that open created.
    h->releaseSession(&s);
    EXPECT_EQ(s.codecState, nullptr);
}

TEST(FormatPluginFrame, InitSessionGivesTheDefaults)
{
    FormatSession s;
    // The 0xCD fill makes bytes that initSession skips differ, so the memcmp below passes only if
    // initSession and qelDefaultSession leave the same value in every byte, padding included.
    memset(&s, 0xCD, sizeof s);
    EXPECT_EQ(plugin().format->initSession(&s), &s);
    EXPECT_EQ(s.size, sizeof(FormatSession));
    // Quality defaults to 100.
    EXPECT_EQ(s.options[FMT_OPT_QUALITY], 100);
    FormatSession zero;
    qelDefaultSession(&zero);
    EXPECT_EQ(memcmp(&s, &zero, sizeof s), 0);
}

TEST(FormatPluginFrame, PngOptionsPanelEditsTheTemplate)
{
    const FormatHeader* h = plugin().format;
    QWidget parent;
    FormatSession t = templateSession(6);
    // options[3] is the slot the PNG panel's list shows, and 1 selects its second entry.
    t.options[3] = 1;
    h->createOptions(&t, &parent);
    auto* list = parent.findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Not Interlaced"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("Interlaced"));
    EXPECT_EQ(list->currentIndex(), 1);
    // The list sits at a fixed place on the parent.
    EXPECT_EQ(list->geometry(), QRect(10, 10, 160, 30));
    list->setCurrentIndex(0);
    // applyOptions writes the list's index back into options[3] and deletes the list.
    h->applyOptions(&t, &parent);
    EXPECT_EQ(t.options[3], 0);
    EXPECT_EQ(parent.findChild<QComboBox*>(), nullptr) << "apply removes the list";
    EXPECT_EQ(t.codecState, nullptr) << "the template is never opened";

    // Other sub-formats have no panel here.
    FormatSession tiff = templateSession(1);
    // The TIFF template gets no list, and apply leaves options[3] at 0.
    h->createOptions(&tiff, &parent);
    EXPECT_EQ(parent.findChild<QComboBox*>(), nullptr);
    h->applyOptions(&tiff, &parent);
    EXPECT_EQ(tiff.options[3], 0);
}
