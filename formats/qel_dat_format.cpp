// DAT ASCII (X,Y,C) Image Codec.
#include "BuiltinCodecs.h"

const FormatHeader& DatCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader("TAVIX DAT ASCII CODEC", "DAT ASCII (X,Y,C) Image Codec", 0, nullptr, 0);
        h.version = "1.0.0";
        return h;
    }();
    return header;
}
