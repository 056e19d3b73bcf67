// One filter call through the program's filter host, as the pixel
// benchmarks time it.
#pragma once

#include "filterhost_common.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "platform/HostServices.h"
#include "processing/TavixFilterManager.h"
#include "processing/filters/FilterFrame.h"
#include "shell/MainFormServices.h"

#include <cstdio>
#include <cstring>

namespace pixbench {

// One call through the host: the record as the main form fills it, the
// handles lent and taken back; only the call is timed.
inline double ThroughHost(FilterProc fn, TBitmap& b, FilterParamList* params = nullptr, bool menuKeepsPicture = false)
{
    FilterRecord record;
    std::memset(&record, 0, sizeof(record));
    InitFilterRecord(&record);
    record.size = uint32_t(sizeof(FilterRecord));
    record.progress = HostProgressCallback;
    record.message = HostMessageCallback;
    record.cancel = HostCancelCallback;
    record.params = params;
    record.hostInfo = FilterManager().GetHostRecord();
    record.bitmap = b.ReleaseHandle();
    record.palette = b.ReleasePalette();
    HostServices().BeginBusy();
    double seconds = 0;
    int32_t result = 1;
    {
        TCallerKeepsPicture keeps(menuKeepsPicture);
        const auto t0 = Clock::now();
        result = fn(&record);
        seconds = Seconds(t0, Clock::now());
    }
    b.AttachHandles(record.bitmap, record.palette);
    HostServices().EndBusyQuiet();
    if (result != 0)
        std::fprintf(stderr, "the filter answered %d\n", result);
    return seconds;
}

} // namespace pixbench
