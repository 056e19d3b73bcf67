/*
 * Fills the contract's headers for the built-in codecs from their descriptors and lists those
 * headers in registration order. It also supplies the about box and the slots shared by the
 * text-dump codecs.
 */
#include "BuiltinCodecs.h"

#include "MessageBox.h"

namespace {
FormatSession* DefaultInitSession(FormatSession* result)
{
    return qelDefaultSession(result);
}
} // namespace

FormatHeader FillCodecHeader(const BuiltinCodecDescriptor& codec)
{
    FormatHeader h{};
    h.size = sizeof(FormatHeader);
    h.version = codec.version;
    h.name = codec.name;
    h.description = codec.description;
    h.signatureSize = codec.signatureSize;
    h.reserved = 12;
    h.formatCount = codec.formatCount;
    h.formats = codec.formats;
    h.test = codec.test;
    // A descriptor without its own session slot gets the contract's default through this adapter.
    h.initSession = codec.initSession ? codec.initSession : DefaultInitSession;
    h.releaseSession = codec.releaseSession;
    h.about = codec.about;
    h.open = codec.open;
    h.close = codec.close;
    h.pageCount = codec.pageCount;
    h.imageInfo = codec.imageInfo;
    h.readPage = codec.readPage;
    h.writePage = codec.writePage;
    h.commentText = codec.commentText;
    return h;
}

void ShowCodecAbout(const char* codecName)
{
    // Exceptions are swallowed because this runs as a codec slot.
    try {
        platform::ShowMessageBox(QString::fromUtf8(codecName ? codecName : ""), QString(), platform::mbOK,
                                 platform::miInformation);
    } catch (...) {
    }
}

const FormatHeader* const* BuiltinCodecHeaders()
{
    // Built once, on the first call; the array index is the codec index.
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
    // The mode is stored before the check; only write mode answers 0, while other modes and a null
    // session answer 1.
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
