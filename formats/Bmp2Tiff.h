// The program's own TIFF writer: an uncompressed, little-endian,
// single-strip baseline TIFF with "TAVIX SOFT" in the Software tag.
#pragma once

#include "qel_contract.h"

#include <QString>

class TBitmap;

// Writes the bitmap to the file (through a temporary file renamed over it
// on success). 1-bit images with a black and white table are bilevel,
// other 1-bit, 4- and 8-bit images palette images, 15-, 16-, 24- and 32-bit
// images RGB. The session (may be null) gives progress and cancel.
// Answers false when cancelled (the target is then untouched); throws
// codecsupport::CodecError when the image is empty or writing fails.
bool SaveBitmapAsTiff(const QString& fileName, const TBitmap& bitmap, FormatSession* session);
bool SaveImageAsTiff(const QString& fileName, const QelImage& image, const QelPalette* palette,
                     FormatSession* session);
