// The work behind the combine-channels and add-image commands, free of
// widgets: reading the chosen files and putting three of them together as
// the channels of the current image.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class TBitmap;

// Reads a file into a bitmap, 0 on success (the codec host's LoadGraphic by
// default).
using TImageReader = std::function<int(const QString& name, TBitmap* into)>;

// Each file becomes an 8-bit grey picture (a grey file is kept as it is, any
// other is made grey by luminance), and the three are combined with the
// size rule (0 the largest sides, 1 the smallest) into a new 24-bit image
// that replaces the target only when all of it worked. 0 done; 1 with the
// target untouched, error naming why.
int CombineChannelFiles(const QString& red, const QString& green, const QString& blue, uint32_t sizeRule,
                        TBitmap& target, TImageReader reader = {}, QString* error = nullptr);

// Reads the image to add; 0 done, 1 with error naming why.
int ReadImageFile(const QString& name, TBitmap& into, TImageReader reader = {}, QString* error = nullptr);
