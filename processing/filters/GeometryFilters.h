// Filters that move pixels or change the canvas: rotations by 90 degrees,
// flip, mirror, rotation by any angle, crop by margins and to the
// selection, canvas size, deinterlace, drop shadow and the automatic
// rotation by the EXIF orientation.
#pragma once

#include "qel_contract.h"

#include <QString>

#include <functional>

class TBitmap;

// Bilinear rotation of the source into the target (both become 24-bit),
// centred at (cx, cy) of the target; a positive angle turns clockwise.
// Target pixels whose rounded source position lies outside keep their
// colour. False after a stop (the target is then partly filled).
bool RotateByAngle(TBitmap& source, TBitmap& target, int cx, const FilterRecord* record, double angle, int cy);

// Where the automatic rotation finds a file's orientation (1 to 8; 0 or 1
// when there is none) and how it marks the codec host's last metadata as
// upright after turning the picture. Empty functions stand for the TIFF
// tag 274 the codec host keeps of the last image it read.
void SetExifOrientationRoad(std::function<int(const QString& fileName)> read, std::function<void()> markUpright);
// The TIFF tag's road itself, for roads that fall back on it.
int ReadTiffOrientationTag(const QString& fileName);
void MarkTiffOrientationUpright();
// The program's road, taken from the start: JPEG orientations from the EXIF
// data (TIFF files keep the codec host's tag), and the codec host's kept
// EXIF marked upright after the turn.
void InstallExifOrientationRoad();

extern "C" {
int32_t Rotate90RightProc(FilterRecord* record);
int32_t Rotate90LeftProc(FilterRecord* record);
int32_t FlipProc(FilterRecord* record);
int32_t MirrorProc(FilterRecord* record);
int32_t RotateProc(FilterRecord* record);
int32_t CropProc(FilterRecord* record);
int32_t CropToSelectionProc(FilterRecord* record);
int32_t CanvasResizeProc(FilterRecord* record);
int32_t DeinterlaceProc(FilterRecord* record);
int32_t DropShadowProc(FilterRecord* record);
int32_t RotateByExifProc(FilterRecord* record);
}
