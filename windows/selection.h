// Selection files (".qsf") and masks. A selection is a TPointList: either
// the vertices of a closed outline (kind 1, "QEL5SE01") or the pixels of a
// rasterised outline sorted by row, then column (kind 2, "QEL5SE02").
//
// File layout, little-endian: the 8 signature bytes, a signed 32-bit count
// N, then N pairs of signed 32-bit X and Y.
#pragma once

#include "PointListUnit.h"

#include <QString>

#include <cstdint>

class TBitmap;

// Write the list as kind 1 / kind 2. An empty list writes nothing and
// answers false, as does a file that cannot be written; the target is
// replaced only once the whole file is written.
bool WriteSelectionPolygonFile(const TPointList& list, const QString& fileName);
bool WriteSelectionPointsFile(const TPointList& list, const QString& fileName);

// 1 or 2, the kind read into the list; 0 when nothing was read (missing,
// unreadable or not a regular file, another signature: the list is then
// left as it was). A count larger than the file holds gives the points
// present; a point cut short at the end of the file is dropped.
int ReadSelectionFile(const QString& fileName, TPointList& list);

// The list's outline into an 8-bit mask prepared with every byte 0: 255
// where a pixel lies in both its row's and its column's span of the
// outline, and on the outline. Points outside the mask are ignored. The
// list is left sorted by column, then row.
void PointListToMask(TBitmap& mask, TPointList& list);

// Every pixel whose mask byte is 255 is raised by 100 (clamped) in an 8- or
// 24-bit graphic; answers how many. Other depths are left as they are.
int64_t HighlightMaskedPixels(TBitmap& graphic, const TBitmap& mask);

// Every point of the list set to white on the graphic.
void DrawPointListOnGraphic(TBitmap& graphic, const TPointList& list);

// The non-zero pixels of an 8-bit graphic, in row order, moved into the
// list (they become 0). Other depths give an empty list.
void MaskToPointList(TBitmap& graphic, TPointList& list);
