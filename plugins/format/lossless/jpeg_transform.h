// The lossless transform engine: rewrites one JPEG file into another with
// its picture flipped, transposed or turned by quarter turns, working on the
// quantised DCT coefficients, so nothing is lost. Markers are copied, and an
// EXIF block gets its orientation and pixel dimensions made true to the new
// pixel layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qelfmt {

enum TransformCode : int32_t {
    kTransformNone = 0,      // with the engine: chosen from the EXIF orientation
    kTransformFlipH = 1,
    kTransformFlipV = 2,
    kTransformTranspose = 3, // across the upper-left to lower-right diagonal
    kTransformTransverse = 4,// across the upper-right to lower-left diagonal
    kTransformRot90 = 5,     // clockwise
    kTransformRot180 = 6,
    kTransformRot270 = 7,
};

struct TransformRequest {
    int32_t transform = kTransformNone;
    int32_t trim = 0;           // always off: partial edge blocks stay
    int32_t grey = 0;           // always off: no colour conversion
    int32_t componentCount = 0; // filled by the engine
    void* workspace = nullptr;  // filled by the engine: per-component block arrays
};

// 0 when the output file was completely written, 1 otherwise. The output is
// written beside its final name and renamed into place, so a failure never
// leaves a partial file under that name.
int32_t transformJpegFile(const char* inputPath, const char* outputPath, TransformRequest request);

// Reports how far the work is: position out of total (100), with a text.
using TransformProgress = void (*)(int32_t position, int32_t total, const char* text);

// The same on open streams (input readable, output writable, both binary);
// the caller closes them. maxMemory bounds the coefficient memory the
// source and the workspace may take together (0: the engine's default).
int32_t transformJpegStream(FILE* input, FILE* output, TransformRequest& request, uint64_t maxMemory = 0,
                            TransformProgress progress = nullptr);

// The orientation value that describes the same scene after the pixels
// were changed by the transform; values outside 1..8 stay as they are.
int32_t transformedOrientation(int32_t orientation, int32_t transform);

// The transform that turns pixels stored with the orientation into the
// upright picture; 0 for 1 and for values outside 1..8.
int32_t orientationToTransform(int32_t orientation);

// The IFD0 Orientation of an APP1 "Exif\0\0" block (the whole marker data),
// read with libexif; 0 when it is missing, not a single SHORT, or the block
// does not parse.
int32_t readExifOrientation(const uint8_t* data, size_t length);

// Rewrites, in place, the Orientation of IFD0 and the pixel dimensions of
// the EXIF IFD of the TIFF structure that follows "Exif\0\0". Anything that
// does not match the expected structure is left exactly as it was.
void rewriteExifForTransform(uint8_t* tiff, size_t length, uint32_t width, uint32_t height, int32_t transform);

} // namespace qelfmt
