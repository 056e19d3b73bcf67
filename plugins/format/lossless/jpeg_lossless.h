// The lossless JPEG operations offered as filters. They arrive later; until
// then each refuses the image.
#pragma once

#include "qel_contract.h"

namespace qelfmt {

int32_t filterJpegLosslessAutoRotate(FilterRecord* record);
int32_t filterJpegLosslessRotateLeft(FilterRecord* record);
int32_t filterJpegLosslessRotateRight(FilterRecord* record);
int32_t filterJpegLosslessFlipVertical(FilterRecord* record);
int32_t filterJpegLosslessFlipHorizontal(FilterRecord* record);

} // namespace qelfmt
