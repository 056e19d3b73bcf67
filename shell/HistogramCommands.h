// The main form's commands for the histogram window.
#pragma once

class TMainForm;
class THistogramForm;

// Shows the current image's histogram when the window is visible.
void RefreshHistogramForm(TMainForm* form, THistogramForm* window);
