// C++ Image Codec.
#include "BuiltinCodecs.h"

const FormatHeader& CSourceCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader("TAVIX C++ CODEC", "C++ Image Codec", 0, nullptr, 0);
        h.version = "1.0.0";
        return h;
    }();
    return header;
}
