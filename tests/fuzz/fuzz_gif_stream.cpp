// libFuzzer target for the GIF stream reader: any bytes load or fail with
// a GIFException; what loads composes and saves, and the saved bytes load
// again into the same pictures.
#include "readers/GIFImage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TGIFImage image;
    image.OnGifWarning = [](const std::string&) {};
    try {
        image.LoadFromBytes(data, size);
    } catch (const GIFException&) {
    }
    // Keep each run small: huge screens are valid but slow to compose.
    if (size_t(image.screenWidth) * size_t(image.screenHeight) > 1u << 18 || image.FrameCount() > 64)
        return 0;
    size_t pixels = 0;
    for (const auto& f : image.frames)
        pixels += f->pixels.size();
    if (pixels > 1u << 20)
        return 0;
    if (image.FrameCount() > 0) {
        try {
            TGIFComposer composer(image);
            composer.ComposeTo(image.FrameCount() - 1);
            composer.ComposeTo(0);
        } catch (const GIFException&) {
        }
        std::vector<uint8_t> saved;
        try {
            saved = image.SaveToBytes();
        } catch (const GIFException&) {
            return 0; // pixels outside their table, say
        }
        TGIFImage back;
        back.OnGifWarning = [](const std::string&) {};
        back.LoadFromBytes(saved.data(), saved.size());
        // Frames of extensions only join the next frame when read back; the
        // frames with pixels come back in order, unchanged.
        auto pictures = [](const TGIFImage& im) {
            std::vector<const std::vector<uint8_t>*> out;
            for (const auto& f : im.frames)
                if (!f->IsEmptyFrame())
                    out.push_back(&f->pixels);
            return out;
        };
        const auto a = pictures(image), b = pictures(back);
        if (a.size() != b.size())
            std::abort();
        for (size_t i = 0; i < a.size(); ++i)
            if (*a[i] != *b[i])
                std::abort();
    }
    return 0;
}
