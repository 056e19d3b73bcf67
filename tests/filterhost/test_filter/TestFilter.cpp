// A filter library for the host's tests. It declares "QEL_COLOR_NEGATIVE"
// (a built-in identifier) with a filter that paints every byte 0x5A, and a
// filter that refuses. Build switches make variants: TEST_VERSION sets the
// interface version, TEST_NO_FILTER_HEADER drops that export.
#include "qel_contract.h"

#include <cstring>

#ifndef TEST_VERSION
#define TEST_VERSION 5u
#endif

namespace {

int32_t PaintFilter(FilterRecord* record)
{
    if (!record || record->size < QEL_FILTER_RECORD_MIN_SIZE || !record->bitmap)
        return 1;
    QelImage* img = record->bitmap;
    for (int32_t y = 0; y < img->height; ++y)
        std::memset(qelImageRow(img, y), 0x5A, size_t(img->stride));
    return 0;
}

int32_t RefuseFilter(FilterRecord*)
{
    return 1;
}

const PluginHeader plugin = {sizeof(PluginHeader), TEST_VERSION, 0, 1, 3, "Test Filters"};
const FilterHeader headers[3] = {
    {sizeof(FilterHeader), "QEL_COLOR_NEGATIVE", "Test Paint", PaintFilter, 0, nullptr, nullptr},
    {sizeof(FilterHeader), "-", "-", nullptr, 0, nullptr, nullptr},
    {sizeof(FilterHeader), "TEST_REFUSE", "Test Refuse", RefuseFilter, 0, nullptr, nullptr},
};

} // namespace

extern "C" {
__attribute__((visibility("default"))) const PluginHeader* qelGetPluginHeader(void)
{
    return &plugin;
}
#ifndef TEST_NO_FILTER_HEADER
__attribute__((visibility("default"))) const FilterHeader* qelGetFilterHeader(uint32_t slot)
{
    return slot < 3 ? &headers[slot] : nullptr;
}
#endif
__attribute__((visibility("default"))) FilterProc qelGetFilter(uint32_t slot)
{
    return slot < 3 ? headers[slot].filter : nullptr;
}
}
