// TThumbnailPanel: one tile of the thumbnail browser. Tiles are plain
// records painted by the browser's single tile view, so thousands of them
// cost no widgets; this unit holds the record, its colours and the painting.
#pragma once

#include "formats/QELFormatUtils.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>

class QPainter;
class QFont;

struct TThumbnailPanel {
    static constexpr int kMargin = 12;
    static constexpr int kTextHeight = 15;
    static constexpr int kExtraHeight = 0;

    explicit TThumbnailPanel(int size = 100) : FBoxWidth(size), FBoxHeight(size) {}

    bool FSelected = false;
    QString FFileName;
    QString FFormatName;
    int FBoxWidth;
    int FBoxHeight;
    TImageFileInfo FInfo;
    bool FShowType = true;
    QImage FBitmap; // the thumbnail; null while it is being made
    bool FLoaded = false;
    bool FFailed = false; // no codec could read the file
    // Memory: a loaded tile far from view gives its picture up and gets it
    // back (from the disk cache) when it is painted again.
    uint64_t FLastPaint = 0;
    bool FReloading = false;

    int Width() const { return FBoxWidth + 24; }
    int Height() const { return FBoxHeight + kTextHeight + 2 * kMargin + kExtraHeight; }
    QColor BackColor() const;
    QColor BorderColor() const;
    int ShadowStart() const;
    void SetSelected(bool on) { FSelected = on; }
    // The path; the format name comes from the caller (the codec host).
    void SetFileName(const QString& path, const QString& formatName);
    QColor FormatColor() const;
    static QColor FormatColorOf(const QString& formatName);

    // Paints the tile with its top-left corner at the painter's origin.
    void Paint(QPainter& painter, const QFont& font) const;
};

inline const QColor kTileFontColor(51, 51, 51);

// The drag type of a tile dragged out of the browser (its data: the path).
inline constexpr char kThumbTileMime[] = "application/x-orvek5-thumbnail";

// 0.3 R + 0.59 G + 0.11 B, rounded half to even.
int Luminance(const QColor& c);
