// The codec helper routines, compiled in from the library's own source.
#include "common/qel_format_common.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace qelfmt;

namespace {

// Holds every size requested through recordingAlloc, so a test can count allocations and check
// their sizes; a test clears it before the calls it checks.
std::vector<int32_t> g_allocSizes;

// Allocation hook for the session: it logs the requested size, then allocates with malloc, so the
// matching free hook must be free-compatible, as plainFree is.
void* recordingAlloc(int32_t size)
{
    g_allocSizes.push_back(size);
    return malloc(static_cast<size_t>(size));
}

// Free hook paired with recordingAlloc; it returns nullptr only to fit the hook's signature.
void* plainFree(void* p)
{
    free(p);
    return nullptr;
}

// Makes a heap copy of value to hand to metaTagSet as tag data, which the list then owns until the
// tag is replaced.
void* copyOf(uint32_t value)
{
    auto* p = static_cast<uint32_t*>(malloc(sizeof value));
    *p = value;
    return p;
}

} // namespace

// A default session with no stream gives fixed results: read returns 0 items, flush and close
// return -1, seek returns 1 and no abort is requested; progress accepts a null session, and
// creating a bitmap on a null session fails with 1.
TEST(FormatHelpers, StreamRoutinesWithoutAStream)
{
    FormatSession s;
    fillDefaultSession(&s);
    char buf[4];
    EXPECT_EQ(sessionRead(&s, buf, 1, 4), 0);
    EXPECT_EQ(sessionFlush(&s), -1);
    EXPECT_EQ(sessionSeek(&s, 0, SEEK_SET), 1);
    EXPECT_EQ(sessionClose(&s), -1);
    EXPECT_EQ(sessionAbortRequested(&s), 0);
    sessionProgress(&s, 1, 2, "x");
    sessionProgress(nullptr, 1, 2, "x");
    EXPECT_EQ(sessionCreateDib(nullptr, 2, 2, 8, 0, nullptr, nullptr), 1);
}

TEST(FormatHelpers, MetaTagList)
{
    FormatSession s;
    fillDefaultSession(&s);
    s.allocMem = recordingAlloc;
    s.freeMem = plainFree;
    MetaTagList list{};
    g_allocSizes.clear();
    // The first insertion grows the empty list with a single allocation of exactly one MetaTag, so
    // the list does not reserve spare items.
    ASSERT_EQ(metaTagSet(&s, &list, 0, 256, META_TYPE_LONG, 1, copyOf(7)), 0);
    ASSERT_EQ(g_allocSizes.size(), 1u);
    EXPECT_EQ(g_allocSizes[0], static_cast<int32_t>(sizeof(MetaTag))) << "exactly one item";
    // A new key is appended, so this tag sits at index 1 and the next one at index 2.
    ASSERT_EQ(metaTagSet(&s, &list, 3, 0, META_TYPE_BYTE, 1, copyOf(1)), 0);
    ASSERT_EQ(metaTagSet(&s, &list, 0, 257, META_TYPE_LONG, 2, malloc(8)), 0);
    EXPECT_EQ(list.count, 3u);
    void* old = list.items[1].data;
    void* fresh = copyOf(9);
    // The key (3, 0) already exists, so its item is overwritten at the same index, even with a new
    // type; the old data pointer is not freed by the list.
    ASSERT_EQ(metaTagSet(&s, &list, 3, 0, META_TYPE_LONG, 1, fresh), 0);
    EXPECT_EQ(list.count, 3u) << "replaced in place";
    EXPECT_EQ(list.items[1].data, fresh);
    free(old);  // the caller owns a replaced item's data
    EXPECT_TRUE(metaTagExists(&list, 0, 257));
    // Lookup matches both the first argument and the tag, so the same tag 257 under key 1 is not
    // found.
    EXPECT_EQ(metaTagIndex(&list, 0, 257), 2);
    EXPECT_EQ(metaTagIndex(&list, 1, 257), -1);
    // Removal zeroes the item's tag in place instead of shifting the later items down, so the
    // indices of the other items stay the same.
    metaTagRemove(&list, 0, 257);
    EXPECT_EQ(list.count, 3u) << "the list keeps its length";
    EXPECT_EQ(list.items[2].tag, 0u);
    EXPECT_FALSE(metaTagExists(&list, 0, 257));
    // A null list is refused with 1.
    EXPECT_EQ(metaTagSet(&s, nullptr, 0, 1, 0, 0, nullptr), 1);
    // Clearing frees the items and resets both count and pointer, so the list can be reused from
    // empty.
    metaTagListClear(&s, &list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_FALSE(metaTagExists(&list, 0, 256));
}

TEST(FormatHelpers, StridesAndClamping)
{
    // Rows are padded to whole 4-byte words: 3 pixels at 24 bits is 72 bits, or 9 bytes, rounded
    // up to 12; 5 bits needs 1 byte, rounded up to 4; 33 bits needs 5 bytes, rounded up to 8.
    EXPECT_EQ(getStride(3, 24), 12);
    EXPECT_EQ(getStride(5, 1), 4);
    EXPECT_EQ(getStride(33, 1), 8);
    EXPECT_EQ(clampToByte(-5), 0);
    EXPECT_EQ(clampToByte(300), 255);
    EXPECT_EQ(clampToByte(77), 77);
    int64_t out = 0;
    // (INT64_MAX / 2) * 3 overflows, so checkedMul reports false; 2^20 * 2^20 = 2^40 fits and is
    // written to out.
    EXPECT_FALSE(checkedMul(INT64_MAX / 2, 3, &out));
    EXPECT_TRUE(checkedMul(1 << 20, 1 << 20, &out));
    EXPECT_EQ(out, int64_t(1) << 40);
    EXPECT_FALSE(checkedAdd(INT64_MAX, 1, &out));
}

TEST(FormatHelpers, CreateDib)
{
    FormatSession s;
    fillDefaultSession(&s);
    QelRGBQuad grey[256];
    // Fills a 256-entry table whose entry i has every channel equal to i.
    fillGreyRamp(grey);
    uint8_t* bits = nullptr;
    // A 7x5 8-bit bitmap with a 256-entry palette: bits points at the new pixels and the stride is
    // getStride(7, 8) = 8.
    ASSERT_EQ(sessionCreateDib(&s, 7, 5, 8, 256, grey, &bits), 0);
    ASSERT_NE(s.bitmap, nullptr);
    ASSERT_NE(s.palette, nullptr);
    EXPECT_EQ(bits, s.bitmap->pixels);
    EXPECT_EQ(s.bitmap->stride, getStride(7, 8));
    EXPECT_EQ(s.palette->count, 256);
    // The palette is also copied into the bitmap's own colour table, so entry 200 of the ramp
    // reads back as 200.
    EXPECT_EQ(s.bitmap->colors[200].green, 200);
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    s.bitmap = nullptr;
    s.palette = nullptr;
    // At 24 bits no palette is made, and 7 pixels take 21 bytes, which pad to a stride of 24.
    ASSERT_EQ(sessionCreateDib(&s, 7, 5, 24, 0, nullptr, &bits), 0);
    EXPECT_EQ(s.palette, nullptr) << "no palette at 24 bits";
    EXPECT_EQ(s.bitmap->stride, 24);
    qelImageFree(s.bitmap);
    // Entries beyond the depth's table are not copied.
    s.bitmap = nullptr;
    // At 1 bit only 2 of the 256 supplied entries fit, so both the palette and the bitmap's table
    // hold 2.
    ASSERT_EQ(sessionCreateDib(&s, 3, 1, 1, 256, grey, &bits), 0);
    EXPECT_EQ(s.palette->count, 2);
    EXPECT_EQ(s.bitmap->colorCount, 2);
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    // A zero width is refused with 1, as is a size whose pixel count is past the cap.
    EXPECT_EQ(sessionCreateDib(&s, 0, 5, 8, 0, nullptr, &bits), 1);
    EXPECT_EQ(sessionCreateDib(&s, 100000, 100000, 24, 0, nullptr, &bits), 1) << "past the pixel cap";
}

TEST(FormatHelpers, NumbersUseThePointWhateverTheLocale)
{
    float f = 0;
    // scanC and formatC always use '.' as the decimal point, so the results do not depend on the
    // process locale.
    EXPECT_EQ(scanC("2.075000e-01", "%e", &f), 1);
    EXPECT_FLOAT_EQ(f, 0.2075f);
    EXPECT_EQ(formatC("%.2f", 10.0), "10.00");
}
