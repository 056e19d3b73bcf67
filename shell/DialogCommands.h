// The commands that open the image-processing dialogs: levels, combine
// channels, add image, the palette editor with the other palette commands,
// the filter browser and the plug-in filter picker. Each is looked up in the main form's actions by its
// caption (made when missing), enabled and connected here.
#pragma once

class TMainForm;

void InstallDialogCommands(TMainForm* form);

class QString;
class TViewImageForm;

// The palette commands of Modify > Palette on the image window's image,
// without their dialogs. Each answers whether it changed something; a
// failed palette file gives its warning.
namespace palettecommands {

// The palette dialogs' first name: the image's file name with ".pal".
QString PaletteStartName(const TViewImageForm& view);
bool OrderByLuminance(TViewImageForm& view);
// The image's palette becomes the one every image is shown with (not for
// images of more than 8 bits per pixel).
bool UseCurrentPaletteForAll(TViewImageForm& view);
void UseEachImagePalette(TViewImageForm& view);
bool LoadPalette(TViewImageForm& view, const QString& fileName);
bool SavePalette(TViewImageForm& view, const QString& fileName);

} // namespace palettecommands
