/* Limits both JPEG readers (the program's and the format plug-in's) put on
 * hostile files. Include after jpeglib.h. */
#pragma once

#include "qel_contract.h"

#include <stdint.h>

/* A progressive file may carry any number of scans, each of which makes the
 * decoder revisit the whole coefficient buffer; real files have a dozen. */
#define QEL_JPEG_MAX_SCANS 500

/* Whether the compressed bytes can describe the size the header claims.
 * Every 8x8 block of a scanned component costs at least one Huffman bit, so
 * the component with the fewest blocks bounds the pixel count by the file
 * size. Arithmetic coding can go well below a bit per block on flat images,
 * so it gets a far looser bound (1/64 bit a block) that still stops a few
 * hundred bytes from claiming gigabytes. Call after jpeg_read_header. */
static inline int qelJpegSizePlausible(const struct jpeg_decompress_struct* cinfo, int64_t fileSize)
{
    if (fileSize < 0 || cinfo->num_components <= 0)
        return 0;
    if ((int64_t)cinfo->image_width * cinfo->image_height > QEL_MAX_IMAGE_PIXELS)
        return 0;
    int64_t fewest = -1;
    for (int i = 0; i < cinfo->num_components; ++i) {
        const int64_t blocks =
            (int64_t)cinfo->comp_info[i].width_in_blocks * (int64_t)cinfo->comp_info[i].height_in_blocks;
        if (fewest < 0 || blocks < fewest)
            fewest = blocks;
    }
    const int64_t blocksPerByte = cinfo->arith_code ? 8 * 64 : 8;
    return fewest <= fileSize * blocksPerByte;
}
