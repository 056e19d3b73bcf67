// CompuServe Image Format Codec.
#include "BuiltinCodecs.h"

const FormatHeader& GifCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader("TAVIX GIF CODEC", "CompuServe Image Format Codec", 4, nullptr, 0);
        h.version = "1.0.2";
        return h;
    }();
    return header;
}
