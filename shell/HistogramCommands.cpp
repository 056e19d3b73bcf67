/*
 * Hands the image window's current picture to the histogram window. Only the selection's pixels
 * are counted when the free-hand or polygon path yields points; otherwise the whole image is
 * counted.
 */
#include "HistogramCommands.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "shell/MainUnit.h"
#include "windows/HistogramUnit.h"

void RefreshHistogramForm(TMainForm* form, THistogramForm* window)
{
    if (window && window->isVisible())
        ComputeHistogram(form, window);
}

void ComputeHistogram(TMainForm* form, THistogramForm* window)
{
    if (!window || !form->ViewImageForm())
        return;
    TBitmap* g = form->ViewImageForm()->GetGraphic();
    if (!g || g->Empty())
        return;
    // The pixels of a free-hand or polygon selection, when it holds any.
    FilterRecord record{};
    if (form->FilterPath())
        form->FilterPath()->FillFilterRecord(record, nullptr);
    // Only the selection count is bracketed as busy, and the bracket is closed quietly.
    if (record.pointList && record.pointCount > 0) {
        HostServices().BeginBusy();
        window->ShowSelectionHistogram(g, &record);
        HostServices().EndBusyQuiet();
    } else {
        window->ShowHistogram(g);
    }
}
