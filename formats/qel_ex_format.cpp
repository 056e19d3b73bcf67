// ExtFormats Codec.
#include "BuiltinCodecs.h"

const FormatHeader& ExtFormatsCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader("ExtFormats CODEC", "ExtFormats Codec", 8, nullptr, 0);
        h.version = "1.0.0";
        return h;
    }();
    return header;
}
