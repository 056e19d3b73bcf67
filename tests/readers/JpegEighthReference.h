// The reference of the threaded decode at an eighth: libjpeg's own decode
// at scale 1/8 of the same bytes, for its tests and its fuzz target.
#pragma once

#include "qel_contract.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace jpegeighth {

// The samples in the codecs' order (blue, green, red; or grey), rows
// packed; empty when the library fails on the bytes.
struct TReference {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;
};

struct TJumpErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

inline TReference LibraryEighth(const uint8_t* data, size_t size)
{
    TReference r;
    TJumpErrors err;
    jpeg_decompress_struct c{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<TJumpErrors*>(ci->err)->jump, 1); };
    err.pub.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&c);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return TReference{};
    }
    c.mem->max_memory_to_use = 256L * 1024 * 1024;
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    c.scale_num = 1;
    c.scale_denom = 8;
    const bool grey = c.num_components == 1;
    c.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&c);
    r.width = int(c.output_width);
    r.height = int(c.output_height);
    r.channels = grey ? 1 : 3;
    r.samples.resize(size_t(r.width) * size_t(r.height) * size_t(r.channels));
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = r.samples.data() + size_t(c.output_scanline) * size_t(r.width) * size_t(r.channels);
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return r;
}

// Where the picture first differs from the reference ("" when it does not).
inline std::string Difference(const QelImage& image, const TReference& ref)
{
    if (image.width != ref.width || image.height != ref.height || image.bitsPerPixel != ref.channels * 8)
        return "size " + std::to_string(image.width) + "x" + std::to_string(image.height) + " against " +
               std::to_string(ref.width) + "x" + std::to_string(ref.height);
    for (int y = 0; y < ref.height; ++y) {
        const uint8_t* row = qelImageRow(&image, y);
        const uint8_t* want = ref.samples.data() + size_t(y) * size_t(ref.width) * size_t(ref.channels);
        for (int x = 0; x < ref.width * ref.channels; ++x)
            if (row[x] != want[x])
                return "sample " + std::to_string(x) + " of row " + std::to_string(y) + ": " + std::to_string(row[x]) +
                       " against " + std::to_string(want[x]);
    }
    return std::string();
}

} // namespace jpegeighth
