// The lossless JPEG operations offered as filters: each rewrites the JPEG
// file named in the filter record through the transform engine, after a
// warning the user can silence for good; the host then reads the file again.
#pragma once

#include "lossless/jpeg_transform.h"
#include "qel_contract.h"

#include <string>

namespace qelfmt {

int32_t filterJpegLosslessAutoRotate(FilterRecord* record);
int32_t filterJpegLosslessRotateLeft(FilterRecord* record);
int32_t filterJpegLosslessRotateRight(FilterRecord* record);
int32_t filterJpegLosslessFlipVertical(FilterRecord* record);
int32_t filterJpegLosslessFlipHorizontal(FilterRecord* record);

// The shared driver: the warning, the transform into a new file beside the
// image, and that file renamed over the image in one step. 0 when the image
// file was rewritten.
int32_t runLosslessOperation(FilterRecord* record, TransformRequest request);

// True to go on: the warning is silenced, or the user answered Yes or No.
bool confirmLosslessOperation();

// The settings key whose existence silences the warning.
extern const char* const kLosslessWarningKey;
extern const char* const kLosslessErrorText;
extern const char* const kLosslessCancelledText;

} // namespace qelfmt
