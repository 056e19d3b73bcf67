// Fuzz target: the threaded decode at an eighth on arbitrary bytes, cut into
// small pieces so that every file has meeting points. Whatever picture it
// gives must be libjpeg's own decode at scale 1/8 of the same bytes.
#include "qel_contract.h"
#include "readers/JpegEighth.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <vector>

namespace {

struct TJumpErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// False when the library fails on the bytes.
bool LibraryMatches(const uint8_t* data, size_t size, const QelImage& image)
{
    TJumpErrors err;
    jpeg_decompress_struct c{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<TJumpErrors*>(ci->err)->jump, 1); };
    err.pub.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&c);
    std::vector<uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    c.mem->max_memory_to_use = 256L * 1024 * 1024;
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    c.scale_num = 1;
    c.scale_denom = 8;
    const int channels = c.num_components == 1 ? 1 : 3;
    c.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&c);
    bool same = int(c.output_width) == image.width && int(c.output_height) == image.height &&
                image.bitsPerPixel == channels * 8;
    row.resize(size_t(c.output_width) * size_t(channels));
    while (same && c.output_scanline < c.output_height) {
        const int y = int(c.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
        same = std::memcmp(row.data(), qelImageRow(&image, y), row.size()) == 0;
    }
    jpeg_destroy_decompress(&c);
    return same;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint8_t opts = data[size - 1];
    TJpegEighthOptions o;
    o.threads = 1 + (opts & 3);
    o.pieceBytes = 64 + size_t(opts >> 2) * 32;
    QelImage* image = DecodeJpegEighth(data, size - 1, o);
    if (image) {
        if (!LibraryMatches(data, size - 1, *image)) {
            std::fprintf(stderr, "the picture differs from libjpeg's decode at 1/8\n");
            std::abort();
        }
        qelImageFree(image);
    }
    return 0;
}
