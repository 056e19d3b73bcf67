// Fuzz target: TJPEGImage reading, decoding and re-encoding arbitrary bytes.
// The decode options come from the last byte, so the fuzzer explores them
// together with the file.
#include "formats/jpeg/tavix_jpeg.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Keep every allocation far below libFuzzer's malloc limit, as
    // libjpeg-turbo's own fuzz targets do.
    static const bool limited = [] {
        JpegLimits().maxPixels = 1 << 20;
        JpegLimits().maxLibraryMemory = 256L * 1024 * 1024;
        return true;
    }();
    (void)limited;
    if (size == 0 || size > (1u << 20))
        return 0;
    const uint8_t opts = data[size - 1];
    TJPEGImage image;
    image.SetScale(TJPEGScale(opts & 3));
    image.IncrementalDisplay = (opts & 4) != 0;
    image.OutputDepth = (opts & 8) ? jf8Bit : jf24Bit;
    image.FastDecode = (opts & 16) ? jpBestSpeed : jpBestQuality;
    image.Smoothing = (opts & 32) != 0;
    image.Greyscale = (opts & 64) != 0;
    int warnings = 0;
    image.OnWarning = [&](TJPEGImage&, int, const QString&) { ++warnings; };
    try {
        image.LoadFromMemory(data, size);
        (void)image.Width();
        (void)image.Height();
        TBitmap& bmp = image.GetBitmap();
        if (!bmp.Empty() && int64_t(bmp.Width()) * bmp.Height() <= 65536) {
            TJPEGImage again;
            again.Quality = 1 + (opts % 100);
            again.ProgressiveWrite = (opts & 128) != 0;
            again.Greyscale = (opts & 64) != 0;
            again.Assign(bmp);
            again.Compress();
            TJPEGImage back;
            back.LoadFromMemory(again.Data().data);
            if (back.GetBitmap().Width() != bmp.Width())
                __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
