#include "BuiltinCodecs.h"

#include "MessageBox.h"

namespace {
FormatSession* DefaultInitSession(FormatSession* result)
{
    return qelDefaultSession(result);
}
} // namespace

FormatHeader MakeBuiltinHeader(const char* name, const char* description, uint32_t signatureSize,
                               const FormatDescriptor* formats, uint32_t formatCount)
{
    FormatHeader h{};
    h.size = sizeof(FormatHeader);
    h.version = "1.0.0";
    h.name = name;
    h.description = description;
    h.signatureSize = signatureSize;
    h.reserved = 12;
    h.formatCount = formatCount;
    h.formats = formats;
    h.initSession = DefaultInitSession;
    return h;
}

void ShowCodecAbout(const char* codecName)
{
    try {
        platform::ShowMessageBox(QString::fromUtf8(codecName ? codecName : ""), QString(), platform::mbOK,
                                 platform::miInformation);
    } catch (...) {
    }
}

const FormatHeader* const* BuiltinCodecHeaders()
{
    static const FormatHeader* const headers[kBuiltinCodecCount] = {
        &RawCodecHeader(),  &CSourceCodecHeader(), &DatCodecHeader(),        &ExtFormatsCodecHeader(),
        &JpegCodecHeader(), &GifCodecHeader(),     &WinFormatsCodecHeader(),
    };
    return headers;
}

namespace dumpcodec {

int32_t Test(const uint8_t*, int32_t)
{
    return -1;
}

void Close(FormatSession*) {}

int32_t Open(FormatSession* s, int32_t mode)
{
    if (!s)
        return 1;
    s->mode = uint8_t(mode);
    return mode == FMT_MODE_WRITE ? 0 : 1;
}

int32_t PageCount(FormatSession*)
{
    return 1;
}

FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession*, int32_t)
{
    return result ? qelDefaultImageInfo(result) : result;
}

} // namespace dumpcodec
