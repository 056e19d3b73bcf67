// A filter library for the picker's tests: four slots, the second without a
// header and the third a separator, so the rows and the slots differ.
#include "qel_contract.h"

#include <cstring>

namespace {

int32_t FillWith(FilterRecord* record, int value)
{
    if (!record || !record->bitmap)
        return 1;
    QelImage* img = record->bitmap;
    for (int32_t y = 0; y < img->height; ++y)
        std::memset(qelImageRow(img, y), value, size_t(img->stride));
    return 0;
}

int32_t FillA(FilterRecord* r) { return FillWith(r, 0x11); }
int32_t FillB(FilterRecord* r) { return FillWith(r, 0x22); }
int32_t FillHidden(FilterRecord* r) { return FillWith(r, 0x33); }

const PluginHeader plugin = {sizeof(PluginHeader), 5u, 0, 1, 4, "Extended Filters"};
const FilterHeader headers[4] = {
    {sizeof(FilterHeader), "PICK_A", "Fill A", FillA, 24, nullptr, nullptr},
    {sizeof(FilterHeader), "PICK_HIDDEN", "Hidden", FillHidden, 24, nullptr, nullptr},
    {sizeof(FilterHeader), "-", "-", nullptr, 0, nullptr, nullptr},
    {sizeof(FilterHeader), "PICK_B", "Fill B", FillB, 24, nullptr, nullptr},
};

} // namespace

extern "C" {
__attribute__((visibility("default"))) const PluginHeader* qelGetPluginHeader(void)
{
    return &plugin;
}
__attribute__((visibility("default"))) const FilterHeader* qelGetFilterHeader(uint32_t slot)
{
    return slot < 4 && slot != 1 ? &headers[slot] : nullptr;
}
__attribute__((visibility("default"))) FilterProc qelGetFilter(uint32_t slot)
{
    return slot < 4 ? headers[slot].filter : nullptr;
}
}
