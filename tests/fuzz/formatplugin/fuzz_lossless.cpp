#include "FuzzSession.h"

#include "lossless/jpeg_transform.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t code = data[0] % 8;
    ++data;
    --size;
    // The EXIF steps on their own, on the bytes as an EXIF block.
    std::vector<uint8_t> copy(data, data + size);
    qelfmt::readExifOrientation(copy.data(), copy.size());
    qelfmt::rewriteExifForTransform(copy.data(), copy.size(), 640, 480, code);
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    FILE* in = fopen(fuzzsupport::inputPath().c_str(), "rb");
    FILE* out = fopen("/dev/null", "wb");
    if (in && out) {
        qelfmt::TransformRequest request;
        request.transform = code;
        // Small inputs can claim huge pictures; keep within the fuzzer's memory.
        qelfmt::transformJpegStream(in, out, request, uint64_t(256) << 20);
    }
    if (in)
        fclose(in);
    if (out)
        fclose(out);
    return 0;
}
