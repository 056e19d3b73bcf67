// JPEG Image Format Codec.
#include "BuiltinCodecs.h"

const FormatHeader& JpegCodecHeader()
{
    // Built on the first call only; every later call returns this same header object.
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader("TAVIX JPEG CODEC", "JPEG Image Format Codec", 3, nullptr, 0);
        h.version = "1.0.0";
        return h;
    }();
    return header;
}
