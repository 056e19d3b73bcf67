// The filter record, its parameters and the image exchange between a bitmap
// and a filter, with a filter library that replaces the image block.
#include "Bitmap.h"
#include "Library.h"
#include "PointListUnit.h"
#include "QELFilterUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// GCC signals AddressSanitizer through this macro, and Clang through __has_feature.
#define QEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ASAN 1
#endif
#endif
#ifdef QEL_ASAN
// Under the sanitizer, its own allocator serves the heap, so mallinfo2 would not see the test's
// allocations.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Bytes of heap in use now, from the allocator that serves this process.
int64_t LiveHeapBytes()
{
#ifdef QEL_ASAN
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    // glibc's count of bytes in allocated chunks.
    return int64_t(mallinfo2().uordblks);
#endif
}

// Loads the rotating test filter together with its call counter and unloads the library when
// destroyed.
class RotateFilterLibrary {
public:
    RotateFilterLibrary()
    {
        module_ = platform::LoadLibrary(QStringLiteral(QEL_ROTATE_FILTER_PATH), &error);
        filter = reinterpret_cast<FilterProc>(platform::GetProcAddress(module_, "testRotateFilter"));
        calls_ = reinterpret_cast<int (*)()>(platform::GetProcAddress(module_, "testRotateFilterCalls"));
    }
    ~RotateFilterLibrary() { platform::FreeLibrary(module_); }
    // -1 means the counter export was not found.
    int Calls() const { return calls_ ? calls_() : -1; }

    QString error;
    FilterProc filter = nullptr;

private:
    QelModule module_ = nullptr;
    int (*calls_)() = nullptr;
};

TColor PatternColor(int x, int y)
{
    // Gives every pixel of the 3 x 2 test image its own colour, so the position each pixel moves
    // to can be checked.
    return MakeColor(uint8_t(10 + x), uint8_t(20 + y), uint8_t(30 + x * y));
}

TEST(DibExchange, ReplacingFilterRotatesAndLeaksNoBlock)
{
    RotateFilterLibrary lib;
    ASSERT_NE(lib.filter, nullptr) << lib.error.toStdString();

    TBitmap bmp(3, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bmp.SetPixel(x, y, PatternColor(x, y));
    bmp.SetTransparent(true);
    const QelImage* lent = bmp.Handle();

    // A return of 0 means the filter succeeded and its replacement block was taken over.
    ASSERT_EQ(RunFilterOnBitmap(lib.filter, bmp, nullptr), 0);
    EXPECT_EQ(lib.Calls(), 1);
    ASSERT_EQ(bmp.Width(), 2);
    ASSERT_EQ(bmp.Height(), 3);
    EXPECT_NE(bmp.Handle(), lent) << "the bitmap holds the new block";
    EXPECT_TRUE(bmp.Transparent()) << "the bitmap object itself is kept";
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bmp.Pixel(1 - y, x), PatternColor(x, y)) << x << "," << y;

    // Round trips of replaced blocks and palettes: the heap in use is the
    // same before and after. The warm-up rounds let the allocator's
    // per-thread caches settle; after them one round frees what it takes,
    // and a leak of even the smallest pixel buffer per call would show as
    // 40 x 32 bytes.
    TBitmap grey(5, 4, pf8bit);
    // Gives the 8-bit bitmap a palette, so each round also hands a palette to the filter and takes
    // one back.
    grey.SyncPaletteFromColors();
    ASSERT_NE(grey.Palette(), nullptr);
    auto round = [&] {
        RunFilterOnBitmap(lib.filter, bmp, nullptr);
        RunFilterOnBitmap(lib.filter, grey, nullptr);
    };
    for (int i = 0; i < 16; ++i)
        round();
    const int64_t before = LiveHeapBytes();
    for (int i = 0; i < 40; ++i)
        round();
    const int64_t after = LiveHeapBytes();
    // 256 bytes is well below the 40 x 32 bytes a leak per round would add.
    EXPECT_LT(std::llabs(after - before), 256) << "before " << before << ", after " << after;
    // bmp has now been turned 1 + 16 + 40 = 57 times, an odd number, so it is still 2 wide.
    EXPECT_EQ(bmp.Width(), 2);
    EXPECT_EQ(grey.Width(), 5) << "an even number of quarter turns";
    EXPECT_EQ(grey.Height(), 4);
    ASSERT_NE(grey.Palette(), nullptr);
    EXPECT_EQ(grey.ColorCount(), 256);
}

TEST(DibExchange, EmptyBitmapNeverReachesTheFilter)
{
    RotateFilterLibrary lib;
    ASSERT_NE(lib.filter, nullptr) << lib.error.toStdString();
    TBitmap empty;
    int before = lib.Calls();
    // 1 signals a failure, and the unchanged call count shows the filter was never called.
    EXPECT_EQ(RunFilterOnBitmap(lib.filter, empty, nullptr), 1);
    EXPECT_EQ(lib.Calls(), before);
    EXPECT_TRUE(empty.Empty());
}

// Built-in filters of this test.
int32_t ThrowingFilter(FilterRecord* record)
{
    // Writes a marker before throwing, so the test can see the lent block came back with the
    // filter's changes in it.
    record->bitmap->pixels[0] = 0x5A;
    throw std::runtime_error("filter failed");
}

int32_t LosingFilter(FilterRecord* record)
{
    // Frees the block and hands back nothing.
    qelImageFree(record->bitmap);
    record->bitmap = nullptr;
    return 0;
}

int32_t BrokenBlockFilter(FilterRecord* record)
{
    // Leaves the block's stride too small for its width, so the bitmap must refuse to take it
    // back.
    record->bitmap->stride = 1; // no longer a block a bitmap can own
    return 0;
}

// A byte copy of the record: the pointers in it are only compared with null after the run, because
// what they point to may be gone by then.
FilterRecord seenRecord;
int32_t RecordingFilter(FilterRecord* record)
{
    std::memcpy(&seenRecord, record, sizeof(FilterRecord));
    void* p = nullptr;
    // Writes through the pointer held in entry 0, so the caller can check that the parameter
    // reached the filter.
    if (GetPointerParam(record, 0, p) && p)
        *static_cast<int*>(p) = 4711;
    // An arbitrary result that the caller must pass back unchanged.
    return 7;
}

TEST(DibExchange, HandlesComeBackWhateverTheFilterDoes)
{
    TBitmap bmp(4, 4, pf24bit);
    EXPECT_THROW(RunFilterOnBitmap(ThrowingFilter, bmp, nullptr), std::runtime_error);
    ASSERT_FALSE(bmp.Empty()) << "the lent block came back before the exception passed on";
    EXPECT_EQ(bmp.ScanLine(0)[0], 0x5A);

    EXPECT_EQ(RunFilterOnBitmap(LosingFilter, bmp, nullptr), 1) << "no image back is a failure";
    EXPECT_TRUE(bmp.Empty());

    TBitmap broken(4, 4, pf24bit);
    EXPECT_EQ(RunFilterOnBitmap(BrokenBlockFilter, broken, nullptr), 1);
    // The bitmap ends up empty rather than holding the block it refused.
    EXPECT_TRUE(broken.Empty());
}

TEST(DibExchange, RecordOfAWholeImageRun)
{
    TBitmap bmp(6, 2, pf8bit);
    int target = 0;
    EXPECT_EQ(RunFilterWithPointer(RecordingFilter, bmp, &target), 7) << "the filter's own result";
    EXPECT_EQ(target, 4711);
    EXPECT_EQ(seenRecord.size, sizeof(FilterRecord));
    EXPECT_NE(seenRecord.bitmap, nullptr);
    EXPECT_EQ(seenRecord.progress, nullptr);
    EXPECT_EQ(seenRecord.cancel, nullptr);
    EXPECT_EQ(seenRecord.fileName, nullptr);
    EXPECT_EQ(seenRecord.pointCount, 0);
    EXPECT_EQ(seenRecord.pointList, nullptr);
    ASSERT_NE(seenRecord.params, nullptr);
    EXPECT_EQ(bmp.Width(), 6);

    FilterParamList list{};
    AllocParamList(1, &list);
    // A pointer-wide word type can carry the address, which GetPointerParam then returns.
    SetParamEntry(&list, 0, 1000, META_TYPE_WORD, 1, "pointer", FilterValuePointer(&target), 0, 0);
    FilterRecord rec;
    InitFilterRecord(&rec);
    rec.params = &list;
    void* p = nullptr;
    ASSERT_TRUE(GetPointerParam(&rec, 0, p));
    EXPECT_EQ(p, &target);
    FreeParamList(&list);
}

TEST(FilterRecord, InitFillsTheLeadingFieldsOnly)
{
    FilterRecord rec;
    // 0xCD marks the bytes InitFilterRecord does not touch.
    std::memset(&rec, 0xCD, sizeof(rec));
    InitFilterRecord(&rec);
    EXPECT_EQ(rec.size, sizeof(FilterRecord));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&rec);
    for (size_t i = sizeof(rec.size); i < offsetof(FilterRecord, reserved80); ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    for (size_t i = offsetof(FilterRecord, reserved80); i < sizeof(rec); ++i)
        ASSERT_EQ(bytes[i], 0xCD) << "byte " << i << " of the reserved tail is left alone";
    // A null record is accepted and ignored.
    InitFilterRecord(nullptr);
}

TEST(FilterRecord, TypedParameters)
{
    FilterParamList list{};
    // An empty list gets no entry array.
    AllocParamList(0, &list);
    EXPECT_EQ(list.entries, nullptr);
    AllocParamList(16, &list);
    ASSERT_NE(list.entries, nullptr);
    EXPECT_EQ(list.ParamFlags, 1u);
    EXPECT_EQ(list.count, 16u);
    double d = 1.5;
    for (uint32_t type = 0; type < 14; ++type)
        SetParamEntry(&list, int(type), 1000 + type, type, 1, "x", FilterValuePointer(&d), 0, 0);
    list.entries[4].value = FilterValueInt(-9);
    list.entries[11].value = FilterValueFloat(0.25f);
    SetParamEntry(&list, 14, 1014, META_TYPE_LONG, 0, "none", FilterValueInt(3), 0, 0); // holds no value
    SetParamEntry(&list, 16, 1, 4, 1, "outside", FilterValueInt(1), 0, 0);              // ignored
    // Indices outside 0 to count - 1 are ignored, just as index 16 is.
    SetParamEntry(&list, -1, 1, 4, 1, "outside", FilterValueInt(1), 0, 0);

    FilterRecord rec;
    InitFilterRecord(&rec);
    rec.params = &list;
    int32_t i = 77;
    float f = 7.f;
    EXPECT_TRUE(GetIntParam(&rec, 4, i));
    EXPECT_EQ(i, -9);
    EXPECT_TRUE(GetFloatParam(&rec, 11, f));
    EXPECT_EQ(f, 0.25f);
    i = 77;
    f = 7.f;
    // Each typed getter accepts only its own entry type, so the integer entry cannot be read as a
    // float and the float entry cannot be read as an integer.
    EXPECT_FALSE(GetIntParam(&rec, 11, i));
    EXPECT_FALSE(GetFloatParam(&rec, 4, f));
    EXPECT_FALSE(GetIntParam(&rec, 14, i)) << "an entry without values";
    EXPECT_FALSE(GetIntParam(&rec, -1, i));
    EXPECT_FALSE(GetIntParam(&rec, 16, i));
    EXPECT_FALSE(GetIntParam(nullptr, 4, i));
    EXPECT_EQ(i, 77) << "a refusal leaves the output alone";
    EXPECT_EQ(f, 7.f);
    for (uint32_t type = 0; type < 14; ++type) {
        SCOPED_TRACE(type);
        void* p = nullptr;
        // The types whose word GetPointerParam accepts as a pointer.
        bool wide = type == 0 || type == 4 || type == 5 || type == 9 || type == 10 || type == 11 || type == 12;
        EXPECT_EQ(GetPointerParam(&rec, int(type), p), wide);
    }
    // Entry 15 was never set by SetParamEntry and gets an unknown type here.
    list.entries[15].type = 200;
    list.entries[15].count = 1;
    void* p = nullptr;
    EXPECT_FALSE(GetPointerParam(&rec, 15, p)) << "unknown types are refused";

    FreeParamList(&list);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(list.count, 0u);
    // After FreeParamList the list holds no entries, so every lookup is refused.
    EXPECT_FALSE(GetIntParam(&rec, 4, i));
}

int progressCalls = 0;
QByteArray lastProgressText;
void Progress(int32_t, int32_t, const char* text)
{
    ++progressCalls;
    lastProgressText = text;
}
int32_t YesCancel()
{
    return 1;
}

TEST(FilterRecord, ProgressCancelAndSelection)
{
    FilterRecord rec;
    InitFilterRecord(&rec);
    ReportFilterProgress(&rec, 1, 2, QStringLiteral("x"));
    ReportFilterProgress(nullptr, 1, 2, QStringLiteral("x"));
    // With no callback, or no record, reporting progress does nothing.
    EXPECT_EQ(progressCalls, 0);
    EXPECT_FALSE(FilterAbortRequested(&rec));
    EXPECT_FALSE(FilterAbortRequested(nullptr));
    rec.progress = Progress;
    rec.cancel = YesCancel;
    ReportFilterProgress(&rec, 1, 2, QStringLiteral("Größe"));
    EXPECT_EQ(progressCalls, 1);
    // The text reaches the callback as UTF-8 bytes.
    EXPECT_EQ(lastProgressText, QByteArray("Gr\xc3\xb6\xc3\x9f" "e"));
    EXPECT_TRUE(FilterAbortRequested(&rec));

    int first = 9, last = 9;
    // With no record the span is the whole row, from 0 to width - 1.
    GetSelectionSpan(nullptr, 10, 0, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);
    TPointList empty;
    rec.pointList = &empty;
    GetSelectionSpan(&rec, 10, 3, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);

    TPointList outline;
    for (TPoint p : {TPoint{2, 1}, TPoint{7, 1}, TPoint{4, 2}, TPoint{3, 1}})
        outline.AddPoint(p);
    outline.SortPoints();
    rec.pointList = &outline;
    // Row 1 holds the x values 2, 7 and 3, so its span runs from the smallest to the largest, 2 to
    // 7.
    GetSelectionSpan(&rec, 10, 1, first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 7);
    GetSelectionSpan(&rec, 10, 2, first, last);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 4);
    GetSelectionSpan(&rec, 10, 5, first, last);
    // A row with no points gives last < first, so a loop from first to last runs zero times.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -2);
}

TEST(DibExchange, HandlesToAndFromBitmaps)
{
    QelImage* img = qelImageCreate(3, 3, 8);
    QelPalette* pal = qelPaletteCreate(2);
    pal->entries[1] = QelRGBQuad{255, 255, 255, 0};
    std::unique_ptr<TBitmap> bmp = BitmapFromHandles(img, pal);
    ASSERT_NE(bmp, nullptr);
    // The bitmap adopts the block itself rather than a copy.
    EXPECT_EQ(bmp->Handle(), img);
    EXPECT_EQ(bmp->ColorCount(), 2) << "a block without a colour table takes the palette's";
    QelImage* outImg = nullptr;
    QelPalette* outPal = nullptr;
    // Gives both handles back to the caller, who frees them afterwards.
    ReleaseBitmapHandles(std::move(bmp), outImg, outPal);
    EXPECT_EQ(outImg, img);
    EXPECT_EQ(outPal, pal);

    EXPECT_EQ(BitmapFromHandles(nullptr, pal), nullptr);
    img->bitsPerPixel = 12;
    // The same block, with a depth it cannot take, is refused.
    EXPECT_EQ(BitmapFromHandles(img, pal), nullptr) << "an unknown depth cannot be attached";
    img->bitsPerPixel = 8;
    pal->count = 300;
    // A palette count above 256 is refused.
    EXPECT_EQ(BitmapFromHandles(img, pal), nullptr);
    qelImageFree(img);
    qelPaletteFree(pal);

    // A null bitmap gives back null handles.
    ReleaseBitmapHandles(nullptr, outImg, outPal);
    EXPECT_EQ(outImg, nullptr);
    EXPECT_EQ(outPal, nullptr);
}

} // namespace
