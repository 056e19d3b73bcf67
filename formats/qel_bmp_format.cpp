// Windows Image Formats Codec.
#include "BuiltinCodecs.h"

const FormatHeader& WinFormatsCodecHeader()
{
    // Built on the first call only; every later call returns the same header, with its version
    // already set.
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader("TAVIX Windows Formats CODEC", "Windows Image Formats Codec", 4, nullptr, 0);
        h.version = "1.0.0";
        return h;
    }();
    return header;
}
