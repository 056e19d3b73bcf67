// RAW Image Codec: headerless pixel dumps, found by the extension "raw"
// only. Reading and writing come with the RAW codec itself; until then
// open answers failure.
#include "BuiltinCodecs.h"

namespace {

constexpr const char* kName = "TAVIX RAW CODEC";

// The codec's placeholder parameter record; the codec host points
// codecData at its own RawImageParams when it registers the codec.
alignas(8) unsigned char rawPlaceholder[128] = {};

const FormatDescriptor kRows[] = {
    MakeFormatRow("RAW", "RAW Image", "raw", fmtRead | fmtWrite, FormatWriteLimits{0, 0, 0, 0, 255}),
};

int32_t Test(const uint8_t*, int32_t) { return -1; }

FormatSession* InitSession(FormatSession* s)
{
    if (!s)
        return s;
    qelDefaultSession(s);
    s->codecData = rawPlaceholder;
    return s;
}

void Close(FormatSession* s)
{
    if (s)
        s->codecData = nullptr;
}

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

int32_t Open(FormatSession* s, int32_t mode)
{
    if (s)
        s->mode = uint8_t(mode);
    return 1;
}

int32_t PageCount(FormatSession*) { return 1; }

FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession*, int32_t)
{
    return result ? qelDefaultImageInfo(result) : result;
}

int32_t ReadPage(FormatSession*, int32_t) { return 1; }
int32_t WritePage(FormatSession*) { return 1; }

} // namespace

const FormatHeader& RawCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader(kName, "RAW Image Codec", 0, kRows, 1);
        h.version = "1.0.0";
        h.test = Test;
        h.initSession = InitSession;
        h.releaseSession = Close;
        h.about = About;
        h.open = Open;
        h.close = Close;
        h.pageCount = PageCount;
        h.imageInfo = ImageInfo;
        h.readPage = ReadPage;
        h.writePage = WritePage;
        return h;
    }();
    return header;
}
