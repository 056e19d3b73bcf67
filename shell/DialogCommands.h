// The commands that open the image-processing dialogs: levels, combine
// channels, add image, the palette editor, the filter browser and the
// plug-in filter picker. Each is looked up in the main form's actions by its
// caption (made when missing), enabled and connected here.
#pragma once

class TMainForm;

void InstallDialogCommands(TMainForm* form);
