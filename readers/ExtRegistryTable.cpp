// The classes of the registration table that have no reader here: the
// platform's own picture classes (never picked by content) and the readers
// not built yet, listed so that the table and its order stay whole.
#include "ExtFormatGraphic.h"

namespace extclasses {
const TGraphicClass Bitmap = {"TBitmap", false, nullptr, nullptr, false};
const TGraphicClass Icon = {"TIcon", false, nullptr, nullptr, false};
const TGraphicClass Metafile = {"TMetafile", false, nullptr, nullptr, false};
const TGraphicClass JPEGImage = {"TJPEGImage", false, nullptr, nullptr, false};
const TGraphicClass PCD = {"TPCDGraphic", true, nullptr, nullptr, false};
const TGraphicClass GIF = {"TGIFGraphic", true, nullptr, nullptr, false};
const TGraphicClass CUT = {"TCUTGraphic", true, nullptr, nullptr, true};
} // namespace extclasses
