// Windows metafiles: placeable WMF and enhanced EMF files, parsed with
// every record bounded by the data, and drawn with QPainter.
//
// Drawn: the mapping modes and window/viewport extents, world transforms
// (EMF), pens, brushes (solid, hatched, hollow), fonts and text, lines,
// poly-lines, polygons, poly-polygons, Bézier curves, rectangles, rounded
// rectangles, ellipses, arcs, chords, pies, paths (EMF), clipping to
// rectangles and paths, device-independent bitmaps (StretchDIB,
// DIBStretchBlt, DIBBitBlt, StretchDIBits, BitBlt, StretchBlt,
// SetDIBitsToDevice) with the copy, AND, OR, XOR and NOT raster operations,
// stretched by nearest neighbour or halftone as the stretch mode says, and
// saving and restoring the device context.
// Not drawn: other raster operations (and SetROP2 line modes), pattern
// brushes (shown grey), regions and excluded clip rectangles, palettes,
// EMF+ records in comments, and printer escapes.
#pragma once

#include "formats/bmp/BmpCodec.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QImage;

namespace winformats {

class Metafile {
public:
    // Takes a copy of the records; throws FormatError on a file that is no
    // placeable WMF or EMF, or whose header is damaged.
    static std::unique_ptr<Metafile> Load(const uint8_t* data, size_t size);

    bool Enhanced() const { return enhanced_; }
    int Width() const { return width_; }   // pixels at 96 per inch
    int Height() const { return height_; }
    int UnitsPerInch() const { return unitsPerInch_; }
    // Pixels of the drawn image per inch of the picture: 96, less for
    // pictures drawn scaled down.
    double PixelsPerInch() const { return pixelsPerInch_; }
    int WidthMM() const { return widthMM_; }
    int HeightMM() const { return heightMM_; }
    const QString& Creator() const { return creator_; }
    const QString& Description() const { return description_; }

    // Draws the picture into the image at (0, 0) at Width() x Height().
    // Damaged records end the drawing; what was drawn stays.
    void Render(QImage& target) const;

private:
    bool enhanced_ = false;
    int width_ = 0;
    int height_ = 0;
    int unitsPerInch_ = 96;
    double pixelsPerInch_ = 96;
    int widthMM_ = 0;
    int heightMM_ = 0;
    // Placeable WMF: the bounding box in metafile units.
    int boundsLeft_ = 0, boundsTop_ = 0, boundsRight_ = 0, boundsBottom_ = 0;
    QString creator_;
    QString description_;
    std::vector<uint8_t> data_;
};

} // namespace winformats
