// libFuzzer target for the GIF stream reader: any bytes load or fail with
// a GIFException; what loads composes and saves, and the saved bytes load
// again into the same pictures.
#include "formats/gif/GIFImage.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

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
        // The page road: the same bytes with the pixels decoded when drawn,
        // composed as colour indexes, page after page and back; every page
        // shows what the plain composer shows.
        auto bytes = std::make_shared<TGIFBytes>();
        bytes->data.reset(new uint8_t[size + 1]);
        std::copy(data, data + size, bytes->data.get());
        bytes->size = size;
        TGIFImage deferred;
        deferred.OnGifWarning = [](const std::string&) {};
        try {
            deferred.LoadDeferred(bytes);
        } catch (const GIFException&) {
        }
        // Damage inside a frame's pixel data ends the plain read there; the
        // deferred read meets it only when that frame is drawn.
        if (deferred.FrameCount() < image.FrameCount())
            std::abort();
        TGIFComposer plain(image), pages(deferred, true);
        const int n = image.FrameCount();
        for (int step = 0; step < 2 * n; ++step) {
            const int k = step < n ? step : 2 * n - 1 - step;
            const TBitmap *a = nullptr, *b = nullptr;
            try {
                a = &plain.ComposeTo(k);
            } catch (const GIFException&) {
            }
            try {
                b = &pages.ComposeTo(k);
            } catch (const GIFException&) {
            }
            if (!a || !b)
                continue; // damage the eager read met earlier: not the same frames
            for (int y = 0; y < a->Height(); ++y)
                for (int x = 0; x < a->Width(); ++x)
                    if (a->Pixel(x, y) != b->Pixel(x, y))
                        std::abort();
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
