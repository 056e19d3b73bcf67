// qel5_morphology_plugin: dilation, erosion, opening and closing with the
// 3 x 3 square and cross, on 8-bit and 24-bit images, each pass reading a
// copy of the image taken at its start.
#include "MorphologyFilters.h"

#include "FilterPluginUtils.h"
#include "PixelOps.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

using namespace qelfp;

namespace {

// Square hands all nine neighbourhood values to the reducer; Cross uses five of them.
enum class Element { Square, Cross };
// Min gives erosion and Max dilation; Morph3x3 picks its reducer from this and the Element.
enum class Extreme { Min, Max };

// Runs `passes` passes of one worker. 1 when its copy cannot be made.
int32_t Morph3x3(FilterRecord* record, const ImageDesc& img, int32_t passes, Extreme extreme, Element element,
                 const char* text)
{
    // Other depths are refused, not passed over as if filtered.
    if (img.bitsPerPixel != 8 && img.bitsPerPixel != 24)
        return 1;
    const int64_t bytes = img.Bytes();
    // One scratch copy the size of the whole image. Each pass refreshes it from the pixels and
    // reads neighbours only from it, so values written earlier in a pass never feed later rows of
    // the same pass.
    ScratchBuffer copy(bytes);
    if (!copy.Data())
        return 1;
    const int step = img.bitsPerPixel / 8;
    // One column range per row; a row whose first is not below last is left alone.
    const std::vector<Span> spans = rowSpans(record, img.width, img.height);
    auto row = [&](int32_t y, auto op) {
        const Span s = spans[size_t(y)];
        if (s.first >= s.last)
            return;
        // The rows above and below lie one stride away in the copy, which is why the first and
        // last image rows are never visited.
        const uint8_t* mid = copy.Data() + int64_t(y) * img.stride;
        // The range is passed in bytes: for a 24-bit row with first 9 and last 20 it runs from
        // byte 30 to byte 60, with step 3.
        neighbourRow(mid - img.stride, mid, mid + img.stride, img.Row(y), int64_t(s.first + 1) * step,
                     int64_t(s.last) * step, step, op);
    };
    // The reducers take generic arguments so that neighbourRow can call them with whatever value
    // type it passes.
    auto squareMax = [](auto a0, auto a1, auto a2, auto a3, auto a4, auto a5, auto a6, auto a7, auto a8) {
        return vmax(vmax(vmax(vmax(a0, a1), vmax(a2, a3)), vmax(vmax(a4, a5), vmax(a6, a7))), a8);
    };
    auto squareMin = [](auto a0, auto a1, auto a2, auto a3, auto a4, auto a5, auto a6, auto a7, auto a8) {
        return vmin(vmin(vmin(vmin(a0, a1), vmin(a2, a3)), vmin(vmin(a4, a5), vmin(a6, a7))), a8);
    };
    // The four unnamed arguments are ignored, so the cross reduces five values.
    auto crossMax = [](auto, auto a1, auto, auto a3, auto a4, auto a5, auto, auto a7, auto) {
        return vmax(vmax(vmax(a1, a3), vmax(a4, a5)), a7);
    };
    auto crossMin = [](auto, auto a1, auto, auto a3, auto a4, auto a5, auto, auto a7, auto) {
        return vmin(vmin(vmin(a1, a3), vmin(a4, a5)), a7);
    };
    // Passes compound: three passes of square dilation grow a single bright pixel into a 7 x 7
    // block, one pixel on every side per pass.
    for (int32_t pass = 0; pass < passes; ++pass) {
        parallelCopy(copy.Data(), img.pixels, bytes);
        // A cancel ends this pass only; a later pass asks again.
        forEachRow(record, 1, img.height - 1, img.height, text, true, [&](int32_t y) {
            if (element == Element::Square) {
                if (extreme == Extreme::Max)
                    row(y, squareMax);
                else
                    row(y, squareMin);
            } else if (extreme == Extreme::Max) {
                row(y, crossMax);
            } else {
                row(y, crossMin);
            }
        });
    }
    // Returns 0 even after a cancelled pass; only a refused depth or a failed copy gives 1.
    return 0;
}

// Each wrapper fixes the element, the extreme and the progress text; all four share the Worker
// signature that RunWorkers calls.
int32_t ErodeSquare3x3(FilterRecord* r, const ImageDesc& img, int32_t passes)
{
    return Morph3x3(r, img, passes, Extreme::Min, Element::Square, "Erosion Square");
}
int32_t DilateSquare3x3(FilterRecord* r, const ImageDesc& img, int32_t passes)
{
    return Morph3x3(r, img, passes, Extreme::Max, Element::Square, "Dilation Square");
}
int32_t ErodeCross3x3(FilterRecord* r, const ImageDesc& img, int32_t passes)
{
    return Morph3x3(r, img, passes, Extreme::Min, Element::Cross, "Erosion Cross");
}
int32_t DilateCross3x3(FilterRecord* r, const ImageDesc& img, int32_t passes)
{
    return Morph3x3(r, img, passes, Extreme::Max, Element::Cross, "Dilation Cross");
}

using Worker = int32_t (*)(FilterRecord*, const ImageDesc&, int32_t);

// One worker, or two one after the other (opening, closing), each with the
// full number of passes.
int32_t RunWorkers(FilterRecord* record, Worker first, Worker second)
{
    // The same image goes to both workers, so the second works on the first's result.
    return runEntry(record, [&](FilterRecord* rec, ImageDesc& img) -> int32_t {
        // One pass count, read once, serves both workers.
        const int32_t passes = amountOf(rec, 50);
        // A failing first worker stops the run before the second one starts.
        if (first(rec, img, passes) != 0)
            return 1;
        if (second && second(rec, img, passes) != 0)
            return 1;
        return 0;
    });
}

// The amount every filter of the library shares.
FilterParam gMorphologyParams[] = {{1000, META_TYPE_LONG, 1, "Amount:", {1}, 1, 50}};
// Every header points to this single list, so all eight filters share one Amount setting.
FilterParamList gMorphologyList = {FILTER_KIND_PREVIEW, 1, gMorphologyParams, nullptr, nullptr};

// Builds one filter's header with the shared list, the about box and the QEL_PF_24OR_GREY format
// flag.
FilterHeader Filter(const char* id, const char* caption, FilterProc fn)
{
    return FilterHeader{uint32_t(sizeof(FilterHeader)), id, caption, fn, QEL_PF_24OR_GREY, &gMorphologyList,
                        pluginAbout};
}

// Separator slots carry no filter procedure, so qelGetFilter returns null for them.
FilterHeader gSeparator = {uint32_t(sizeof(FilterHeader)), "-", "-", nullptr, 0, nullptr, nullptr};

FilterHeader gDilationSquare = Filter("QEL_MORPHOLOGY_DILATION_SQUARE", "Dilation Square", filterDilationSquare3x3);
FilterHeader gDilationCross = Filter("QEL_MORPHOLOGY_DILATION_CROSS", "Dilation Cross", filterDilationCross3x3);
FilterHeader gErosionSquare = Filter("QEL_MORPHOLOGY_EROSION_SQUARE", "Erosion Square", filterErosionSquare3x3);
FilterHeader gErosionCross = Filter("QEL_MORPHOLOGY_EROSION_CROSS", "Erosion Cross", filterErosionCross3x3);
FilterHeader gOpeningSquare = Filter("QEL_MORPHOLOGY_OPENING_SQUARE", "Opening Square", filterOpeningSquare3x3);
FilterHeader gOpeningCross = Filter("QEL_MORPHOLOGY_OPENING_CROSS", "Opening Cross", filterOpeningCross3x3);
FilterHeader gClosingSquare = Filter("QEL_MORPHOLOGY_CLOSING_SQUARE", "Closing Square", filterClosingSquare3x3);
FilterHeader gClosingCross = Filter("QEL_MORPHOLOGY_CLOSING_CROSS", "Closing Cross", filterClosingCross3x3);

// Slot order is the menu order: eight filters in four pairs with separators between, eleven slots
// in all, the count the plugin header reports.
FilterHeader* const gSlots[] = {
    &gDilationSquare, &gDilationCross, &gSeparator,     &gErosionSquare, &gErosionCross, &gSeparator,
    &gOpeningSquare,  &gOpeningCross,  &gSeparator,     &gClosingSquare, &gClosingCross,
};

PluginHeader gPluginHeader = {uint32_t(sizeof(PluginHeader)), QEL_FILTER_INTERFACE_VERSION, 0, 1,
                              uint32_t(std::size(gSlots)), "TAVIX Morphology"};

} // namespace

extern "C" {

const PluginHeader* qelGetPluginHeader(void)
{
    return &gPluginHeader;
}

const FilterHeader* qelGetFilterHeader(uint32_t slot)
{
    // A slot at or past the count gives null instead of reading past the array.
    return slot < std::size(gSlots) ? gSlots[slot] : nullptr;
}

FilterProc qelGetFilter(uint32_t slot)
{
    return slot < std::size(gSlots) ? gSlots[slot]->filter : nullptr;
}

void pluginAbout(QelWindow, intptr_t)
{
    // Both arguments are ignored.
    showAboutBox("Morphology Filters v1");
}

int32_t filterDilationSquare3x3(FilterRecord* record)
{
    return RunWorkers(record, DilateSquare3x3, nullptr);
}
int32_t filterDilationCross3x3(FilterRecord* record)
{
    return RunWorkers(record, DilateCross3x3, nullptr);
}
int32_t filterErosionSquare3x3(FilterRecord* record)
{
    return RunWorkers(record, ErodeSquare3x3, nullptr);
}
int32_t filterErosionCross3x3(FilterRecord* record)
{
    return RunWorkers(record, ErodeCross3x3, nullptr);
}
int32_t filterOpeningSquare3x3(FilterRecord* record)
{
    // Opening erodes then dilates; closing, below, dilates then erodes, each step with the full
    // pass count.
    return RunWorkers(record, ErodeSquare3x3, DilateSquare3x3);
}
int32_t filterOpeningCross3x3(FilterRecord* record)
{
    return RunWorkers(record, ErodeCross3x3, DilateCross3x3);
}
int32_t filterClosingSquare3x3(FilterRecord* record)
{
    return RunWorkers(record, DilateSquare3x3, ErodeSquare3x3);
}
int32_t filterClosingCross3x3(FilterRecord* record)
{
    return RunWorkers(record, DilateCross3x3, ErodeCross3x3);
}

} // extern "C"
