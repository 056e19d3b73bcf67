// The classes of the registration table that have no reader here: the
// platform's own picture classes, never picked by content, listed so that
// the table and its order stay whole.
#include "ExtFormatGraphic.h"

namespace extclasses {
const TGraphicClass Bitmap = {"TBitmap", false, nullptr, nullptr, false};
const TGraphicClass Icon = {"TIcon", false, nullptr, nullptr, false};
const TGraphicClass Metafile = {"TMetafile", false, nullptr, nullptr, false};
const TGraphicClass JPEGImage = {"TJPEGImage", false, nullptr, nullptr, false};
} // namespace extclasses
