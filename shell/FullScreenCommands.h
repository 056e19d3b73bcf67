// The full-screen commands of the main form: "Full Screen Preview" (F9),
// "Full Screen Navigate..." (F10) and "Full Screen Panoramic..." (F11),
// the slide show's way into the preview, and the window tabs bar.
#pragma once

class TMainForm;

void InstallFullScreenCommands(TMainForm* main);
