// qel5_filters_plugin: its headers, parameter lists and slot table.
#include "ExtendedFilters.h"

#include "FilterPluginUtils.h"

#include <iterator>

namespace {

// Shared by the filters of a pair: an amount set for one holds for both.
FilterParam gMedianParams[] = {{1000, META_TYPE_LONG, 1, "Amount:", {1}, 1, 50}};
// This range ends at 10, the kBlurMost that NeighbourhoodFilters passes to amountOf; if one is
// changed without the other, the clamp and the list disagree.
FilterParam gBlurParams[] = {{1000, META_TYPE_LONG, 1, "Amount:", {1}, 1, 10}};
// Find Edges has a preview but no parameters, so its list has a count of zero and no table.
FilterParamList gEdgesList = {FILTER_KIND_PREVIEW, 0, nullptr, nullptr, nullptr};
FilterParamList gMedianList = {FILTER_KIND_PREVIEW, 1, gMedianParams, nullptr, nullptr};
FilterParamList gBlurList = {FILTER_KIND_PREVIEW, 1, gBlurParams, nullptr, nullptr};

// Builds a header whose first field is its own size; every filter made here shares pluginAbout,
// and params stays null unless a list is given.
FilterHeader Filter(const char* id, const char* caption, FilterProc fn, uint32_t code,
                    FilterParamList* params = nullptr)
{
    return FilterHeader{uint32_t(sizeof(FilterHeader)), id, caption, fn, code, params, pluginAbout};
}

// Built by hand because it has no entry and no about routine; qelGetFilter answers null for both
// of its slots.
FilterHeader gSeparator = {uint32_t(sizeof(FilterHeader)), "-", "-", nullptr, 0, nullptr, nullptr};

// The rotations and the colour-space conversions take no amount, so their parameter list is null.
FilterHeader gRotateLeft = Filter("QEL_IMAGE_ROTATE_90_LEFT", "Rotate by 90 degrees to the Left", filterRL, 777);
FilterHeader gRotateRight = Filter("QEL_IMAGE_ROTATE_90_RIGHT", "Rotate by 90 degrees to the Right", filterRR, 777);
FilterHeader gFindEdges = Filter("QEL_FILTER_EDGES_FIND", "Find Edges", filterFindEdg, 666, &gEdgesList);
FilterHeader gMedian = Filter("QEL_FILTER_MEDIAN", "Median", filterMedian, 666, &gMedianList);
FilterHeader gMedianStrong = Filter("QEL_FILTER_MEDIAN_STRONG", "Median Strong", filterMedianStrong, 666, &gMedianList);
FilterHeader gSmooth = Filter("QEL_FILTER_BLUR_SMOOTH", "Smooth", filterBlur3x3, 666, &gBlurList);
FilterHeader gGaussian = Filter("QEL_FILTER_BLUR_GAUSSIAN", "Gaussian Blur", filterBlurGauss, 666, &gBlurList);
FilterHeader gRgbToHsl = Filter("QEL_COLOR_SPACE_RGB_HSL", "Convert RGB->HSL (normalized 0-255)", filterRGBtoHSL, 24);
FilterHeader gHslToRgb = Filter("QEL_COLOR_SPACE_HSL_RGB", "Convert HSL->RGB (normalized 0-255)", filterHSLtoRGB, 24);
FilterHeader gRgbToYuv = Filter("QEL_COLOR_SPACE_RGB_YUV", "Convert RGB->YUV (normalized 0-255)", filterRGBtoYUV, 24);
FilterHeader gYuvToRgb = Filter("QEL_COLOR_SPACE_YUV_RGB", "Convert YUV->RGB (normalized 0-255)", filterYUVtoRGB, 24);
// Declared like the others but given no slot: the host never lists them.
[[maybe_unused]] FilterHeader gRgbToLab =
    Filter("QEL_COLOR_SPACE_RGB_LAB", "Convert RGB->LAB (normalized 0-255)", filterRGBtoLAB, 24);
[[maybe_unused]] FilterHeader gLabToRgb =
    Filter("QEL_COLOR_SPACE_LAB_RGB", "Convert LAB->RGB (normalized 0-255)", filterLABtoRGB, 24);

// The host lists the filters in this order, with a separator between groups; the slot index a
// caller passes is the position in this table, not anything stored in the header.
FilterHeader* const gSlots[] = {
    &gRotateLeft, &gRotateRight, &gSeparator, &gFindEdges, &gMedian,   &gMedianStrong, &gSmooth,
    &gGaussian,   &gSeparator,   &gRgbToHsl,  &gHslToRgb,  &gRgbToYuv, &gYuvToRgb,
};

// The slot count comes from std::size(gSlots), so adding a slot updates it.
PluginHeader gPluginHeader = {uint32_t(sizeof(PluginHeader)), QEL_FILTER_INTERFACE_VERSION, 0, 2,
                              uint32_t(std::size(gSlots)), "TAVIX Extended Filters"};

} // namespace

extern "C" {

const PluginHeader* qelGetPluginHeader(void)
{
    return &gPluginHeader;
}

const FilterHeader* qelGetFilterHeader(uint32_t slot)
{
    // Any slot at or past the count answers null.
    return slot < std::size(gSlots) ? gSlots[slot] : nullptr;
}

FilterProc qelGetFilter(uint32_t slot)
{
    return slot < std::size(gSlots) ? gSlots[slot]->filter : nullptr;
}

void pluginAbout(QelWindow, intptr_t)
{
    // The owner and the second argument are unused, because the box takes the focused widget as
    // its owner.
    qelfp::showAboutBox("QEL5 Extended Filters v2");
}

} // extern "C"
