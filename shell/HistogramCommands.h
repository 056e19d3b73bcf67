// The main form's commands for the histogram window.
#pragma once

class TMainForm;
class THistogramForm;

// Shows the current image's histogram when the window is visible.
void RefreshHistogramForm(TMainForm* form, THistogramForm* window);
// Lets the window count the current image, or only the pixels of the
// free-hand or polygon selection when that holds any (shown or not).
void ComputeHistogram(TMainForm* form, THistogramForm* window);
