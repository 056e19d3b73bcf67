// RAW Image Codec.
#include "BuiltinCodecs.h"

const FormatHeader& RawCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader("TAVIX RAW CODEC", "RAW Image Codec", 0, nullptr, 0);
        h.version = "1.0.0";
        return h;
    }();
    return header;
}
