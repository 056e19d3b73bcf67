// CompuServe Image Format Codec. The GIF reading and writing come with the
// GIF object model; until then open answers failure.
#include "BuiltinCodecs.h"

namespace {

constexpr const char* kName = "TAVIX GIF CODEC";

// The one page-information record of every GIF session; it outlives them.
FormatImageInfo gifPageInfo = {sizeof(FormatImageInfo), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0};

const FormatDescriptor kRows[] = {
    MakeFormatRow("GIF", "CompuServe Images", "gif", fmtRead | fmtWrite | fmtPages, FormatWriteLimits{1, 1, 1, 8, 0}),
};

int32_t Test(const uint8_t* head, int32_t count)
{
    if (head && count >= 4 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8')
        return 0;
    return -1;
}

FormatSession* InitSession(FormatSession* s)
{
    if (!s)
        return s;
    qelDefaultSession(s);
    s->options[FMT_OPT_GIF_DELAY] = 1000;
    s->pageInfo = &gifPageInfo;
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

const FormatHeader& GifCodecHeader()
{
    static const FormatHeader header = [] {
        FormatHeader h = MakeBuiltinHeader(kName, "CompuServe Image Format Codec", 4, kRows, 1);
        h.version = "1.0.2";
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
