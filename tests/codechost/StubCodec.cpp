/*
 * Implements an in-process codec whose entry points are gathered into one FormatHeader, so host
 * tests can drive it like a loaded codec. Open and ReadPage write what the host passed into a
 * single file-wide StubCodecState, which tests read through StubState and restore with ResetStub
 * between cases. Test claims data by a four-byte signature, Info reports the state's size, and
 * ReadPage either fails on request or creates an image and hands it to the session.
 */
#include "StubCodec.h"

#include <cstring>

namespace {

// The one state object shared by every entry point; it lives for the whole test run, so tests must
// call ResetStub to start from its defaults.
StubCodecState state;

const FormatDescriptor kFormats[2] = {
    {"JPEG", "Stub JPEG", "jpg|jpeg", 255, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
    {"JPEG2000", "Stub JPEG 2000", "jp2|j2k", 255, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
};

// The count check comes first, so memcmp never reads past a buffer shorter than four bytes. For
// example, "STB2" gives 1, "STB1" gives 0, and "STB" with a count of 3 gives -1.
int32_t Test(const uint8_t* head, int32_t count)
{
    if (count < 4 || std::memcmp(head, "STB", 3) != 0)
        return -1;
    return head[3] == '2' ? 1 : 0;
}

FormatSession* Init(FormatSession* s)
{
    return qelDefaultSession(s);
}

void Release(FormatSession*) {}

int32_t Open(FormatSession* s, int32_t)
{
    ++state.opens;
    state.hadProgress = s->progress != nullptr;
    state.hadMessage = s->message != nullptr;
    state.cancelAtOpen = s->cancel != nullptr;
    state.hadAlloc = s->allocMem != nullptr && s->freeMem != nullptr;
    state.headSize = s->headSize;
    // With a null headBytes, the range is null to null and the copy is empty. With 4 bytes, all 4
    // are kept.
    state.head.assign(s->headBytes, s->headBytes + (s->headBytes ? s->headSize : 0));
    state.codecData = s->codecData;
    // A null file name is stored as an empty string.
    state.fileName = QString::fromUtf8(s->fileName ? s->fileName : "");
    state.page = s->page;
    return 0;
}

void Close(FormatSession*) {}

int32_t PageCount(FormatSession*)
{
    return 1;
}

FormatImageInfo* Info(FormatImageInfo* r, FormatSession*, int32_t)
{
    qelDefaultImageInfo(r);
    r->width = state.width;
    r->height = state.height;
    r->xResolution = 300;
    r->yResolution = 300;
    r->resolutionUnit = 2;
    return r;
}

int32_t ReadPage(FormatSession* s, int32_t)
{
    // The read is counted before the failure check, so a failed read still shows in reads.
    ++state.reads;
    state.hadCancel = s->cancel != nullptr;
    // The temporary from toUtf8 lives until the end of the statement, so the pointer passed to the
    // callback stays valid for the call.
    if (!state.readMessage.isEmpty() && s->message)
        s->message(0, state.readMessage.toUtf8().constData());
    if (state.failReadPage)
        return 1;
    QelImage* img = qelImageCreate(state.width, state.height, state.bits);
    if (!img)
        return 1;
    // Keeps the block's address so a test can check that the host hands the same pixels on.
    state.lastPixels = img->pixels;
    s->bitmap = img;
    return 0;
}

} // namespace

const FormatHeader& StubCodecHeader()
{
    // Built once on first use; signatureSize 4 matches the four bytes Test needs, and formatCount
    // matches the two entries of kFormats.
    static const FormatHeader header = [] {
        FormatHeader h{};
        h.size = sizeof(FormatHeader);
        h.version = "1.0";
        h.name = "STUB CODEC";
        h.description = "Stub";
        h.signatureSize = 4;
        h.formatCount = 2;
        h.formats = kFormats;
        h.test = Test;
        h.initSession = Init;
        h.releaseSession = Release;
        h.open = Open;
        h.close = Close;
        h.pageCount = PageCount;
        h.imageInfo = Info;
        h.readPage = ReadPage;
        return h;
    }();
    return header;
}

StubCodecState& StubState()
{
    return state;
}

void ResetStub()
{
    state = StubCodecState();
}
