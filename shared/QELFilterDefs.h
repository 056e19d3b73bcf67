// The two exports of a filter plug-in library, bound by name by the filter
// host: a slot's FilterHeader and a slot's filter procedure.
#pragma once

inline constexpr const char* FilterHeaderExportName = "qelGetFilterHeader";
inline constexpr const char* FilterProcExportName = "qelGetFilter";
