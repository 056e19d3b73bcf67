// Exports of qel5_filters_plugin: the three slot exports of the filter
// contract and each filter under its own name (the Lab pair has no slot and
// is reached only by these names).
#pragma once

#include "qel_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

QEL_EXPORT const PluginHeader* qelGetPluginHeader(void);
QEL_EXPORT const FilterHeader* qelGetFilterHeader(uint32_t slot);
QEL_EXPORT FilterProc qelGetFilter(uint32_t slot);
QEL_EXPORT void pluginAbout(QelWindow owner, intptr_t zero);

QEL_EXPORT int32_t filterRL(FilterRecord* record);
QEL_EXPORT int32_t filterRR(FilterRecord* record);
QEL_EXPORT int32_t filterFindEdg(FilterRecord* record);
QEL_EXPORT int32_t filterMedian(FilterRecord* record);
QEL_EXPORT int32_t filterMedianStrong(FilterRecord* record);
QEL_EXPORT int32_t filterBlur3x3(FilterRecord* record);
QEL_EXPORT int32_t filterBlurGauss(FilterRecord* record);
QEL_EXPORT int32_t filterRGBtoHSL(FilterRecord* record);
QEL_EXPORT int32_t filterHSLtoRGB(FilterRecord* record);
QEL_EXPORT int32_t filterRGBtoYUV(FilterRecord* record);
QEL_EXPORT int32_t filterYUVtoRGB(FilterRecord* record);
QEL_EXPORT int32_t filterRGBtoLAB(FilterRecord* record);
QEL_EXPORT int32_t filterLABtoRGB(FilterRecord* record);

#ifdef __cplusplus
}
#endif
