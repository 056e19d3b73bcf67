// Entry points of the filter library.
#include "qel_contract.h"

namespace {
// This header reports zero slots, and both slot lookups below ignore their index and return null
// to match.
const PluginHeader kPluginHeader = {sizeof(PluginHeader), QEL_FILTER_INTERFACE_VERSION, 0, 1, 0, "Morphology filters"};
} // namespace

extern "C" QEL_EXPORT const PluginHeader* qelGetPluginHeader(void)
{
    return &kPluginHeader;
}

extern "C" QEL_EXPORT const FilterHeader* qelGetFilterHeader(uint32_t)
{
    return nullptr;
}

extern "C" QEL_EXPORT FilterProc qelGetFilter(uint32_t)
{
    return nullptr;
}
