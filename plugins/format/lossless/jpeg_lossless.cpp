#include "lossless/jpeg_lossless.h"

namespace qelfmt {

int32_t filterJpegLosslessAutoRotate(FilterRecord*) { return 1; }
int32_t filterJpegLosslessRotateLeft(FilterRecord*) { return 1; }
int32_t filterJpegLosslessRotateRight(FilterRecord*) { return 1; }
int32_t filterJpegLosslessFlipVertical(FilterRecord*) { return 1; }
int32_t filterJpegLosslessFlipHorizontal(FilterRecord*) { return 1; }

} // namespace qelfmt
