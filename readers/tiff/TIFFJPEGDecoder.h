// JPEG-compressed TIFF strips, decoded by libjpeg with the file's shared
// tables. Whole rows come out as blue, green, red (or grey) samples.
#pragma once

#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

#include <functional>
#include <memory>
#include <string>

class TTIFFJPEGDecoder : public TDecoder {
public:
    // The warning shown when a strip's data end early (decoding goes on
    // with an end-of-image marker); none given means no warning.
    using TWarning = std::function<void(const std::string& text, const std::string& caption)>;

    TTIFFJPEGDecoder(TImageProperties& properties, TWarning warning = {});
    ~TTIFFJPEGDecoder() override;
    void BeginDecoding() override;
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
    void EndDecoding() override;

    struct State; // the libjpeg records

private:
    TImageProperties& FImageHeader;
    TWarning FWarning;
    std::unique_ptr<State> FState;
};
