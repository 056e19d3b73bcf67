// qel5_format_plugin: the library's entry points.
#include "qel_contract.h"

namespace {

const FormatHeader kHeader = [] {
    FormatHeader h{};
    h.size = sizeof(FormatHeader);
    h.version = "1.0.0";
    h.name = "TAVIX FORMAT PLUGIN";
    h.description = "TIFF, JPEG, JPEG-2000 and PNG codecs";
    h.signatureSize = 56;
    h.reserved = 1;
    return h;
}();

} // namespace

extern "C" QEL_EXPORT const FormatHeader* qelGetFormatHeader(void)
{
    return &kHeader;
}
