// Exports of qel5_morphology_plugin: the three slot exports of the filter
// contract and each filter under its own name.
#pragma once

#include "qel_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

QEL_EXPORT const PluginHeader* qelGetPluginHeader(void);
QEL_EXPORT const FilterHeader* qelGetFilterHeader(uint32_t slot);
QEL_EXPORT FilterProc qelGetFilter(uint32_t slot);
QEL_EXPORT void pluginAbout(QelWindow owner, intptr_t zero);

QEL_EXPORT int32_t filterDilationSquare3x3(FilterRecord* record);
QEL_EXPORT int32_t filterDilationCross3x3(FilterRecord* record);
QEL_EXPORT int32_t filterErosionSquare3x3(FilterRecord* record);
QEL_EXPORT int32_t filterErosionCross3x3(FilterRecord* record);
QEL_EXPORT int32_t filterOpeningSquare3x3(FilterRecord* record);
QEL_EXPORT int32_t filterOpeningCross3x3(FilterRecord* record);
QEL_EXPORT int32_t filterClosingSquare3x3(FilterRecord* record);
QEL_EXPORT int32_t filterClosingCross3x3(FilterRecord* record);

#ifdef __cplusplus
}
#endif
