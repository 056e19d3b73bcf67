// The pixel work of the slide-show transitions: one step of each kind on
// 24-bit bitmaps (blue, green, red), and fitting a picture onto the show's
// canvas. A step answers 1 while more steps follow and 0 when done.
#pragma once

#include <cstdint>

class TBitmap;

// Moves every byte of `shown` by up to `step` towards `target`.
int SmoothStep(const TBitmap& target, TBitmap& shown, int step);
// The new picture slides in from the top edge, pushing the old one down.
int SlideDownStep(const TBitmap& target, TBitmap& shown, int pos, int step);
// The new picture slides in from the right edge, pushing the old one left.
int SlideLeftStep(const TBitmap& target, TBitmap& shown, int pos, int step);
// Scales the bitmap to the canvas (height first below 4:3, width first
// above) and centres it on a canvas of width x height in fillColor
// (0x00BBGGRR).
void FitIntoCanvas(TBitmap& bitmap, int width, int height, uint32_t fillColor);
// Frames the bitmap to 4:3 with bars of fillColor; answers its new size.
void LetterboxTo4x3(TBitmap& bitmap, uint32_t fillColor, int& width, int& height);
