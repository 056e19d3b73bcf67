// What the two filter libraries share: headers and slot tables, the record
// checks every filter makes, the amount, the selection spans, progress and
// cancel, the threads, and the about box.
#include "PluginSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

using namespace fp;

namespace {

// One expected slot: identifier, caption, exported function (null for a separator), pixel format
// code and parameter kind. Kind 4 marks the morphology amount list, which, like the median list,
// runs from 1 to 50.
struct SlotRow {
    const char* id;
    const char* caption;
    const char* function;
    uint32_t code;
    int params; // 0 none, 1 edges, 2 median, 3 blur
};

// The extended library's 13 slots in slot order. The "-" rows are separators, and the 24 code
// belongs to the colour conversions.
const SlotRow kExtendedSlots[] = {
    {"QEL_IMAGE_ROTATE_90_LEFT", "Rotate by 90 degrees to the Left", "filterRL", 777, 0},
    {"QEL_IMAGE_ROTATE_90_RIGHT", "Rotate by 90 degrees to the Right", "filterRR", 777, 0},
    {"-", "-", nullptr, 0, 0},
    {"QEL_FILTER_EDGES_FIND", "Find Edges", "filterFindEdg", 666, 1},
    {"QEL_FILTER_MEDIAN", "Median", "filterMedian", 666, 2},
    {"QEL_FILTER_MEDIAN_STRONG", "Median Strong", "filterMedianStrong", 666, 2},
    {"QEL_FILTER_BLUR_SMOOTH", "Smooth", "filterBlur3x3", 666, 3},
    {"QEL_FILTER_BLUR_GAUSSIAN", "Gaussian Blur", "filterBlurGauss", 666, 3},
    {"-", "-", nullptr, 0, 0},
    {"QEL_COLOR_SPACE_RGB_HSL", "Convert RGB->HSL (normalized 0-255)", "filterRGBtoHSL", 24, 0},
    {"QEL_COLOR_SPACE_HSL_RGB", "Convert HSL->RGB (normalized 0-255)", "filterHSLtoRGB", 24, 0},
    {"QEL_COLOR_SPACE_RGB_YUV", "Convert RGB->YUV (normalized 0-255)", "filterRGBtoYUV", 24, 0},
    {"QEL_COLOR_SPACE_YUV_RGB", "Convert YUV->RGB (normalized 0-255)", "filterYUVtoRGB", 24, 0},
};

// The morphology library's 11 slots in order, with separators between the four operation pairs.
const SlotRow kMorphologySlots[] = {
    {"QEL_MORPHOLOGY_DILATION_SQUARE", "Dilation Square", "filterDilationSquare3x3", 666, 4},
    {"QEL_MORPHOLOGY_DILATION_CROSS", "Dilation Cross", "filterDilationCross3x3", 666, 4},
    {"-", "-", nullptr, 0, 0},
    {"QEL_MORPHOLOGY_EROSION_SQUARE", "Erosion Square", "filterErosionSquare3x3", 666, 4},
    {"QEL_MORPHOLOGY_EROSION_CROSS", "Erosion Cross", "filterErosionCross3x3", 666, 4},
    {"-", "-", nullptr, 0, 0},
    {"QEL_MORPHOLOGY_OPENING_SQUARE", "Opening Square", "filterOpeningSquare3x3", 666, 4},
    {"QEL_MORPHOLOGY_OPENING_CROSS", "Opening Cross", "filterOpeningCross3x3", 666, 4},
    {"-", "-", nullptr, 0, 0},
    {"QEL_MORPHOLOGY_CLOSING_SQUARE", "Closing Square", "filterClosingSquare3x3", 666, 4},
    {"QEL_MORPHOLOGY_CLOSING_CROSS", "Closing Cross", "filterClosingCross3x3", 666, 4},
};

// Checks slots 0 to n-1 against the rows. The slots just past the table must answer null.
void CheckSlots(const Library& lib, const SlotRow* rows, uint32_t n)
{
    const FilterHeader* separator = nullptr;
    // Indexed by parameter kind 0 to 4. Kind 0 never stores here, because slots without parameters
    // continue before the store.
    const FilterParamList* lists[5] = {};
    for (uint32_t slot = 0; slot < n; ++slot) {
        SCOPED_TRACE(rows[slot].id);
        const FilterHeader* h = lib.Header(slot);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->size, sizeof(FilterHeader));
        EXPECT_STREQ(h->identifier, rows[slot].id);
        EXPECT_STREQ(h->caption, rows[slot].caption);
        EXPECT_EQ(h->pixelFormat, rows[slot].code);
        if (!rows[slot].function) {
            // Every separator slot answers the one separator record.
            if (separator) {
                // Every separator slot must return the same header object, with no filter,
                // parameter list or about procedure.
                EXPECT_EQ(h, separator);
            }
            separator = h;
            EXPECT_EQ(h->filter, nullptr);
            EXPECT_EQ(h->params, nullptr);
            EXPECT_EQ(h->about, nullptr);
            EXPECT_EQ(lib.Slot(slot), nullptr);
            continue;
        }
        // The function pointer is cast to void* so it can be compared with the exported symbol of
        // that name. The slot table must hand out the same pointer.
        EXPECT_EQ(reinterpret_cast<void*>(h->filter), lib.Symbol(rows[slot].function));
        EXPECT_EQ(lib.Slot(slot), h->filter);
        EXPECT_EQ(reinterpret_cast<void*>(h->about), lib.Symbol("pluginAbout"));
        const int kind = rows[slot].params;
        if (kind == 0) {
            EXPECT_EQ(h->params, nullptr);
            continue;
        }
        ASSERT_NE(h->params, nullptr);
        EXPECT_EQ(h->params->ParamFlags, 1u);
        EXPECT_EQ(h->params->configPanel, nullptr);
        EXPECT_EQ(h->params->closePanel, nullptr);
        // Filters of a pair share one list object.
        if (lists[kind]) {
            // The first slot of a kind records its list, and each later slot of that kind must
            // point at the same object.
            EXPECT_EQ(h->params, lists[kind]);
        }
        lists[kind] = h->params;
        if (kind == 1) {
            // Find Edges takes no amount, so its list holds no entries.
            EXPECT_EQ(h->params->count, 0u);
            continue;
        }
        // Every other list has exactly one integer amount entry: id 1000, default 1, minimum 1.
        // Its maximum is 10 for the blurs and 50 for the median and morphology lists.
        ASSERT_EQ(h->params->count, 1u);
        const FilterParam& e = h->params->entries[0];
        EXPECT_EQ(e.id, 1000u);
        EXPECT_EQ(e.type, uint32_t(META_TYPE_LONG));
        EXPECT_EQ(e.count, 1u);
        EXPECT_STREQ(e.label, "Amount:");
        EXPECT_EQ(e.value.i, 1);
        EXPECT_EQ(e.minimum, 1);
        EXPECT_EQ(e.maximum, kind == 3 ? 10 : 50);
    }
    EXPECT_EQ(lib.Header(n), nullptr);
    EXPECT_EQ(lib.Slot(n), nullptr);
    // uint32_t(-1) is 4294967295. If the lookup compared it as a signed -1, it would pass a "below
    // count" test and read before the table.
    EXPECT_EQ(lib.Header(uint32_t(-1)), nullptr) << "slot numbers compare unsigned";
    EXPECT_EQ(lib.Slot(uint32_t(-1)), nullptr);
}

TEST(FilterPluginFrame, HeadersAndSlotTables)
{
    ASSERT_TRUE(Extended().Loaded()) << Extended().Error();
    ASSERT_TRUE(Morphology().Loaded()) << Morphology().Error();

    // The plugin header's size, interface version, library version and slot count must match the
    // values compared here.
    const PluginHeader* ext = Extended().Plugin();
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->size, sizeof(PluginHeader));
    EXPECT_EQ(ext->interfaceVersion, 5u);
    EXPECT_EQ(ext->reserved, 0u);
    EXPECT_EQ(ext->libraryVersion, 2u);
    EXPECT_EQ(ext->slotCount, 13u);
    EXPECT_STREQ(ext->title, "TAVIX Extended Filters");
    CheckSlots(Extended(), kExtendedSlots, 13);

    const PluginHeader* mor = Morphology().Plugin();
    ASSERT_NE(mor, nullptr);
    EXPECT_EQ(mor->libraryVersion, 1u);
    EXPECT_EQ(mor->slotCount, 11u);
    EXPECT_STREQ(mor->title, "TAVIX Morphology");
    CheckSlots(Morphology(), kMorphologySlots, 11);

    // The Lab pair has no slot but its own exports.
    EXPECT_NE(Extended().Symbol("filterRGBtoLAB"), nullptr);
    EXPECT_NE(Extended().Symbol("filterLABtoRGB"), nullptr);
    // Each library has its own helpers: nothing of one is exported by the
    // other, nor any helper at all.
    EXPECT_EQ(Morphology().Symbol("filterMedian"), nullptr);
    EXPECT_EQ(Extended().Symbol("getRowSpan"), nullptr);
}

// Every filter function of both libraries.
struct Proc {
    Library& (*lib)();
    const char* name;
};
// All 21 filter exports, 13 extended and 8 morphology, including the Lab pair, which has no slot.
const Proc kAllFilters[] = {
    {Extended, "filterRL"},
    {Extended, "filterRR"},
    {Extended, "filterFindEdg"},
    {Extended, "filterMedian"},
    {Extended, "filterMedianStrong"},
    {Extended, "filterBlur3x3"},
    {Extended, "filterBlurGauss"},
    {Extended, "filterRGBtoHSL"},
    {Extended, "filterHSLtoRGB"},
    {Extended, "filterRGBtoYUV"},
    {Extended, "filterYUVtoRGB"},
    {Extended, "filterRGBtoLAB"},
    {Extended, "filterLABtoRGB"},
    {Morphology, "filterDilationSquare3x3"},
    {Morphology, "filterDilationCross3x3"},
    {Morphology, "filterErosionSquare3x3"},
    {Morphology, "filterErosionCross3x3"},
    {Morphology, "filterOpeningSquare3x3"},
    {Morphology, "filterOpeningCross3x3"},
    {Morphology, "filterClosingSquare3x3"},
    {Morphology, "filterClosingCross3x3"},
};

TEST(FilterPluginFrame, EveryFilterRefusesShortRecordsAndUnsoundImages)
{
    for (const Proc& p : kAllFilters) {
        SCOPED_TRACE(p.name);
        FilterProc fn = p.lib().Filter(p.name);
        ASSERT_NE(fn, nullptr);
        // A null record must be refused.
        EXPECT_EQ(fn(nullptr), 1);

        QelImage* img = RandomImage(9, 7, 24, 3);
        const std::vector<int> before = Bytes(img);
        Record r(img);
        // A record one byte shorter than the minimum must return 1 and leave the image block and
        // its bytes alone.
        r.rec.size = uint32_t(QEL_FILTER_RECORD_MIN_SIZE - 1);
        EXPECT_EQ(fn(&r.rec), 1);
        EXPECT_EQ(r.Image(), img);
        EXPECT_EQ(Bytes(r.Image()), before);

        // The smallest record the libraries take.
        r.rec.size = uint32_t(QEL_FILTER_RECORD_MIN_SIZE);
        // The same record at exactly the minimum size must be accepted and filtered.
        EXPECT_EQ(fn(&r.rec), 0);

        Record none(nullptr);
        EXPECT_EQ(fn(&none.rec), 1);

        // A block whose stride does not fit its width is never addressed.
        QelImage* bad = MakeImage(9, 7, 24);
        // A 9-pixel 24-bit row needs 27 bytes, so a stride of 12 cannot hold it and the image must
        // be refused.
        bad->stride = 12;
        Record broken(bad);
        EXPECT_EQ(fn(&broken.rec), 1);
        QelImage* noPixels = MakeImage(4, 4, 24);
        // A block with no pixel buffer must be refused too.
        std::free(noPixels->pixels);
        noPixels->pixels = nullptr;
        Record empty(noPixels);
        EXPECT_EQ(fn(&empty.rec), 1);
    }
}

// A white pixel in the middle of black: Dilation Square gives a white
// square whose side tells the number of passes that ran.
int DilatedSide(Record& r)
{
    // Each Dilation Square pass grows the white square by one pixel on every side, so p passes
    // give a side of 2p + 1.
    EXPECT_EQ(Morphology().Filter("filterDilationSquare3x3")(&r.rec), 0);
    int white = 0;
    for (int v : Bytes(r.Image()))
        white += v == 255;
    int side = 0;
    // Finds the smallest side whose square reaches the white count. A count that is not a perfect
    // square returns -1.
    while (side * side < white)
        ++side;
    return side * side == white ? side : -1;
}

TEST(FilterPluginFrame, AmountComesFromAnIntegerFirstEntryOnly)
{
    // One amount case: whether a list is set, the amount, the entry type and value count, and the
    // expected square side.
    struct Case {
        const char* what;
        int32_t amount;
        uint32_t type;
        uint32_t count;
        bool list;
        int side;
    } cases[] = {
        {"no list", 0, 0, 0, false, 3},
        {"amount 1", 1, META_TYPE_LONG, 1, true, 3},
        {"amount 2", 2, META_TYPE_LONG, 1, true, 5},
        {"amount 3", 3, META_TYPE_LONG, 1, true, 7},
        {"amounts past 50 run 50 passes", 70, META_TYPE_LONG, 1, true, 101},
        {"amount 0 runs no pass", 0, META_TYPE_LONG, 1, true, 1},
        {"negative amount runs no pass", -4, META_TYPE_LONG, 1, true, 1},
        {"entry without a value", 3, META_TYPE_LONG, 0, true, 3},
        {"a real, not an integer", 3, META_TYPE_FLOAT, 1, true, 3},
    };
    // The 111 x 111 image with a white pixel at (55,55) leaves room for 50 passes: the side is
    // 101, spanning 5..105. An amount of 70 is capped at 50. An amount of 0 or a negative one runs
    // no pass, giving side 1. No list, no value, or a float entry all run the default single pass,
    // giving side 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelImage* img = MakeImage(111, 111, 8);
        qelImageRow(img, 55)[55] = 255;
        Record r(img);
        if (c.list)
            r.SetAmount(c.amount, c.type, c.count);
        EXPECT_EQ(DilatedSide(r), c.side);
    }
    // An empty list, and a list whose entries are missing.
    QelImage* img = MakeImage(11, 11, 8);
    qelImageRow(img, 5)[5] = 255;
    Record r(img);
    r.SetAmount(3);
    // The amount list with null entries falls back to one pass, turning the single white pixel
    // into a side of 3.
    r.list.entries = nullptr;
    EXPECT_EQ(DilatedSide(r), 3);
    r.SetAmount(3);
    r.list.count = 0;
    // The record still holds that 3 x 3 square. With a count of 0 the default single pass runs,
    // growing it to 5.
    EXPECT_EQ(DilatedSide(r), 5) << "the first pass made 3, one more pass";
}

// The bytes of a 24-bit image after RGB->YUV on black: 16 marks the pixels
// the filter reached.
std::vector<std::string> Reached(Record& r)
{
    // RGB->YUV turns black into a pixel whose third byte is 16. Any pixel still 0 there was never
    // reached.
    EXPECT_EQ(Extended().Filter("filterRGBtoYUV")(&r.rec), 0);
    std::vector<std::string> rows;
    const QelImage* img = r.Image();
    for (int y = 0; y < img->height; ++y) {
        std::string s;
        for (int x = 0; x < img->width; ++x)
            s += qelImageRow(img, y)[3 * x + 2] == 16 ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

TEST(FilterPluginFrame, SelectionSpansCoverFirstToLastPointOfEachRow)
{
    struct Case {
        const char* what;
        std::vector<FilterPoint> points;
        // One selection case: its points and the expected rows, where '#' marks a converted pixel.
        std::vector<std::string> reached;
    } cases[] = {
        {"no selection", {}, {"############", "############", "############", "############"}},
        {"points at 5, 6 and 9 of one row",
         {{5, 1}, {6, 1}, {9, 1}},
         {"............", ".....#####..", "............", "............"}},
        {"rows above and below the points untouched",
         {{2, 2}, {3, 2}},
         {"............", "............", "..##........", "............"}},
        {"one point per row, a gap row between",
         {{0, 0}, {11, 0}, {4, 3}},
         {"############", "............", "............", "....#......."}},
        {"points beside the image clamp to the row",
         {{-30, 1}, {400, 1}, {-5, 2}, {-1, 2}, {20, 3}, {30, 3}},
         {"............", "############", "............", "............"}},
        {"points of rows outside the image are passed by",
         {{1, -3}, {2, -1}, {3, 2}, {5, 9}},
         {"............", "............", "...#........", "............"}},
    };
    // Spans here include both ends. Points at 5, 6 and 9 reach 5..9. Points beside the image clamp
    // to it: -30..400 covers the whole row, while -5..-1 and 20..30 reach nothing. Rows above or
    // below the image are skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r(MakeImage(12, 4, 24));
        r.SetPoints(c.points);
        EXPECT_EQ(Reached(r), c.reached);
    }
    // A count without points is no selection.
    Record r(MakeImage(12, 4, 24));
    // A point count of 3 with no points array must behave like no selection.
    r.rec.pointCount = 3;
    r.rec.points = nullptr;
    EXPECT_EQ(Reached(r), cases[0].reached);
}

TEST(FilterPluginFrame, ProgressOncePerRowAndCancelStopsAtThatRow)
{
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        // The same check runs with one and with four worker threads.
        Threads t(threads);
        // Tall enough for the threaded road.
        Record r(MakeImage(200, 120, 24));
        // Armed to cancel at the progress report for row 50. Rows 0 to 49 must be converted and
        // rows from 50 on left at 0. That gives 51 reports numbered 0 to 50, in row order, even
        // with four threads.
        CallLog::Reset(50);
        CallLog::Attach(r.rec);
        // A cancelled conversion fails, so the host puts its picture back.
        EXPECT_EQ(Extended().Filter("filterRGBtoYUV")(&r.rec), 1);
        ASSERT_EQ(CallLog::positions.size(), 51u);
        for (int i = 0; i < 51; ++i)
            EXPECT_EQ(CallLog::positions[size_t(i)], i);
        EXPECT_EQ(CallLog::texts.front(), "RGB->YUV");
        const QelImage* img = r.Image();
        for (int y = 0; y < img->height; ++y)
            ASSERT_EQ(qelImageRow(img, y)[2], y < 50 ? 16 : 0) << "row " << y;
    }
    // A cancel procedure that answers 2 asks nothing to stop.
    Record r(MakeImage(5, 5, 24));
    // Only some answers ask for a stop, and 2 is not one of them. The whole image, down to its
    // last row, must be converted and the result must be 0.
    r.rec.cancel = []() -> int32_t { return 2; };
    EXPECT_EQ(Extended().Filter("filterRGBtoYUV")(&r.rec), 0);
    EXPECT_EQ(qelImageRow(r.Image(), 4)[2], 16);
}

TEST(FilterPluginFrame, ProgressTexts)
{
    const struct {
        Library& (*lib)();
        const char* name;
        std::vector<std::string> texts;
    } cases[] = {
        {Extended, "filterRR", {"Right rotation"}},
        {Extended, "filterRL", {"Left rotation"}},
        {Extended, "filterFindEdg", {"Find Edges"}},
        {Extended, "filterMedian", {"Median"}},
        {Extended, "filterMedianStrong", {"Median"}},
        {Extended, "filterBlur3x3", {"Smooth"}},
        {Extended, "filterBlurGauss", {"Gaussian Blur"}},
        {Extended, "filterRGBtoHSL", {"RGB->HSL"}},
        {Extended, "filterHSLtoRGB", {"RGB->HSL"}},
        {Extended, "filterRGBtoYUV", {"RGB->YUV"}},
        {Extended, "filterYUVtoRGB", {"RGB->YUV"}},
        {Extended, "filterRGBtoLAB", {"RGB->LAB"}},
        {Extended, "filterLABtoRGB", {"LAB->RGB"}},
        {Morphology, "filterDilationSquare3x3", {"Dilation Square"}},
        {Morphology, "filterDilationCross3x3", {"Dilation Cross"}},
        {Morphology, "filterErosionSquare3x3", {"Erosion Square"}},
        {Morphology, "filterErosionCross3x3", {"Erosion Cross"}},
        {Morphology, "filterOpeningSquare3x3", {"Erosion Square", "Dilation Square"}},
        {Morphology, "filterOpeningCross3x3", {"Erosion Cross", "Dilation Cross"}},
        {Morphology, "filterClosingSquare3x3", {"Dilation Square", "Erosion Square"}},
        {Morphology, "filterClosingCross3x3", {"Dilation Cross", "Erosion Cross"}},
    };
    // Repeats of the same text are merged, so each case lists its distinct texts in order. The
    // reverse conversions report their forward text. Opening runs erosion then dilation, and
    // closing runs dilation then erosion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record r(RandomImage(8, 8, 24, 5));
        CallLog::Reset();
        CallLog::Attach(r.rec);
        EXPECT_EQ(c.lib().Filter(c.name)(&r.rec), 0);
        std::vector<std::string> distinct;
        for (const std::string& t : CallLog::texts)
            if (distinct.empty() || distinct.back() != t)
                distinct.push_back(t);
        EXPECT_EQ(distinct, c.texts);
    }
}

// Results never depend on how the rows were shared among threads.
TEST(FilterPluginFrame, ThreadedRowsGiveTheSingleThreadResult)
{
    // Filters whose rows are compared between a one-thread and a five-thread run.
    const Proc procs[] = {
        {Extended, "filterRR"},          {Extended, "filterRL"},
        {Extended, "filterMedian"},      {Extended, "filterRGBtoHSL"},
        {Extended, "filterRGBtoLAB"},    {Morphology, "filterDilationSquare3x3"},
        {Morphology, "filterErosionCross3x3"}, {Morphology, "filterOpeningSquare3x3"},
    };
    for (const Proc& p : procs) {
        for (int bits : {8, 24}) {
            // The RGB conversions need 24-bit images, so their 8-bit runs are skipped.
            if (bits == 8 && std::strstr(p.name, "RGBto"))
                continue;
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(bits));
            std::vector<int> single;
            {
                Threads t(1);
                Record r(RandomImage(301, 203, bits, 11));
                r.SetAmount(2);
                ASSERT_EQ(p.lib().Filter(p.name)(&r.rec), 0);
                single = Bytes(r.Image());
            }
            Threads t(5);
            Record r(RandomImage(301, 203, bits, 11));
            r.SetAmount(2);
            ASSERT_EQ(p.lib().Filter(p.name)(&r.rec), 0);
            EXPECT_EQ(Bytes(r.Image()), single);
        }
    }
    // Copies large enough to be mapped rather than allocated.
    for (const Proc& p : {Proc{Extended, "filterMedian"}, Proc{Morphology, "filterClosingCross3x3"}}) {
        SCOPED_TRACE(p.name);
        std::vector<int> single;
        {
            Threads t(1);
            Record r(RandomImage(2100, 1500, 24, 5));
            ASSERT_EQ(p.lib().Filter(p.name)(&r.rec), 0);
            single = Bytes(r.Image());
        }
        Threads t(3);
        Record r(RandomImage(2100, 1500, 24, 5));
        ASSERT_EQ(p.lib().Filter(p.name)(&r.rec), 0);
        EXPECT_EQ(Bytes(r.Image()), single);
    }
}

TEST(FilterPluginFrame, AboutBoxes)
{
    const struct {
        Library& (*lib)();
        const char* text;
    } cases[] = {{Extended, "QEL5 Extended Filters v2"}, {Morphology, "Morphology Filters v1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto about = reinterpret_cast<AboutProc>(c.lib().Symbol("pluginAbout"));
        ASSERT_NE(about, nullptr);
        QString title, text;
        int icon = -1;
        // The zero-delay timer fires once the modal box's event loop is running. It reads the box
        // and accepts it, so that about() returns.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->accept();
            }
        });
        // The about procedure is called with null and 0. It must show a warning box titled "About
        // Plug-in" with the library's text.
        about(nullptr, 0);
        EXPECT_EQ(title, QStringLiteral("About Plug-in"));
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        EXPECT_EQ(icon, int(QMessageBox::Warning));
    }
}

} // namespace
