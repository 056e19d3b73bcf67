/*
 * Reads and writes JPEG-2000 pictures, both JP2 files and raw code streams, through OpenJPEG, and
 * walks the JP2 box structure itself to get the colour box, the palette flag and the GeoJP2
 * payload. jp2Open reads the whole file into a Jp2State hung on the session's codecData and checks
 * the boxes. jp2ReadPage then checks colours and size limits, decodes from memory through the
 * MemStream callbacks, converts the samples into an 8- or 24-bit DIB, and turns any geo payload
 * into meta tags. jp2WritePage builds an OpenJPEG image from the session bitmap and encodes it
 * into memory. For .jp2 targets it inserts a GeoJP2 box, then writes the file through an
 * AtomicFile; jp2CommentText reports the geo tags using the size stored by the read.
 */
#include "jp2/jp2_codec.h"

#include "common/qel_format_common.h"
#include "geo/geo_bridge.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace qelfmt {

namespace {

// The identifier that follows the "uuid" box type in a GeoJP2 box; jp2WalkBoxes compares against
// it and jp2InsertGeoBox writes it.
const uint8_t kGeoJp2Uuid[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                 0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};
// jp2Open refuses files larger than 2 GiB (1 << 31 bytes) before reading them into memory.
constexpr int64_t kMaxFileBytes = int64_t(1) << 31;
// Shared by all sessions and replaced by jp2SetPixelLimit. jp2ReadPage compares the pixel count,
// the decoded sample bytes and the per-tile bytes against it.
int64_t g_pixelLimit = QEL_MAX_IMAGE_PIXELS;

// The codec's own record: the host's image-information record is never ours
// to free, whatever the mode.
struct Jp2State {
    FormatImageInfo info;  // first, as the frame expects of a reader record
    // The mode given to jp2Open. Reads and writes refuse a state opened in the other mode, and
    // jp2Close clears meta tags only when it is not the write mode.
    uint8_t mode = 0;
    // The whole input file, filled by jp2Open in read mode; jp2ReadPage refuses to run while it is
    // empty.
    std::vector<uint8_t> file;
    // Bytes after the identifier of the last GeoJP2 box before the code stream; empty for raw code
    // streams.
    std::vector<uint8_t> geoPayload;
    Jp2Colour colour;
    // Set only after a successful read; jp2CommentText passes them to the report so the corners
    // match the real image.
    int width = 0, height = 0;
};

// Null for a null session, and also before jp2Open or after jp2Close, because codecData is null
// then.
Jp2State* stateOf(FormatSession* s)
{
    return s ? static_cast<Jp2State*>(s->codecData) : nullptr;
}

// Big-endian read of four bytes, e.g. 00 00 00 0C gives 12; the caller must ensure four bytes are
// readable.
uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void putBe32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// Handler that drops OpenJPEG's messages, so the codec prints nothing.
void silent(const char*, void*) {}

// Streams over memory. Progress is the share of the bytes the coder has
// taken or given; a cancel fails the stream, which ends the coder's work.
struct MemStream {
    FormatSession* session = nullptr;
    // Only one of in and out is set. Which one decides how far streamSkip and streamSeek may go.
    const uint8_t* in = nullptr;
    std::vector<uint8_t>* out = nullptr;
    // Length of in; unused for output, where out's own size grows with writes.
    uint64_t size = 0;
    uint64_t pos = 0;
    const char* text = "";
    bool cancelled = false;
    // -1 so the first poll always reports progress.
    int lastStep = -1;
};

// Reports progress and asks about abort only when the whole-percent step changes, so a large input
// polls at most 101 times. Once cancelled, the stream stays cancelled.
bool pollCancel(MemStream* m, uint64_t done, uint64_t total)
{
    if (m->cancelled)
        return true;
    // A zero total reports step 0 instead of dividing by zero.
    const int step = total ? int(done * 100 / total) : 0;
    if (step != m->lastStep) {
        m->lastStep = step;
        sessionProgress(m->session, step, 100, m->text);
        if (sessionAbortRequested(m->session) == 1)
            m->cancelled = true;
    }
    return m->cancelled;
}

OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<MemStream*>(user);
    // Returning -1 tells OpenJPEG the data has ended, which is also how a cancel stops the
    // decoder.
    if (m->pos >= m->size || pollCancel(m, m->pos, m->size))
        return OPJ_SIZE_T(-1);
    // e.g. size 100, pos 90, n 64 gives k = 10.
    const uint64_t k = std::min<uint64_t>(n, m->size - m->pos);
    memcpy(buffer, m->in + m->pos, size_t(k));
    m->pos += k;
    return OPJ_SIZE_T(k);
}

OPJ_SIZE_T streamWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<MemStream*>(user);
    // Writes poll abort on every call without a progress step, since the final size is unknown.
    if (m->cancelled || sessionAbortRequested(m->session) == 1) {
        m->cancelled = true;
        return OPJ_SIZE_T(-1);
    }
    // A skip or seek past the end followed by a write grows the vector, and the gap reads as zero
    // bytes.
    const uint64_t end = m->pos + n;
    if (end > m->out->size())
        m->out->resize(size_t(end));
    memcpy(m->out->data() + m->pos, buffer, n);
    m->pos = end;
    return n;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<MemStream*>(user);
    const int64_t target = int64_t(m->pos) + n;
    // Output may move anywhere forward, because a write extends the buffer. Input may not pass its
    // size.
    const uint64_t limit = m->out ? UINT64_MAX : m->size;
    if (target < 0 || uint64_t(target) > limit)
        return -1;
    m->pos = uint64_t(target);
    return n;
}

OPJ_BOOL streamSeek(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<MemStream*>(user);
    // Absolute position; the same bounds as streamSkip.
    if (n < 0 || (!m->out && uint64_t(n) > m->size))
        return OPJ_FALSE;
    m->pos = uint64_t(n);
    return OPJ_TRUE;
}

opj_stream_t* makeStream(MemStream* m, bool input)
{
    // 64 KiB internal buffer; the flag tells OpenJPEG whether this is an input stream.
    opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
    if (!s)
        return nullptr;
    // No free function is given: the MemStream belongs to the caller and must outlive the stream.
    opj_stream_set_user_data(s, m, nullptr);
    if (input) {
        // The declared length lets OpenJPEG know where the input ends.
        opj_stream_set_user_data_length(s, m->size);
        opj_stream_set_read_function(s, streamRead);
    } else {
        opj_stream_set_write_function(s, streamWrite);
    }
    opj_stream_set_skip_function(s, streamSkip);
    opj_stream_set_seek_function(s, streamSeek);
    return s;
}

// Deleters for unique_ptr, so every early return releases the codec, stream or image.
struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

void silence(opj_codec_t* c)
{
    opj_set_info_handler(c, silent, nullptr);
    opj_set_warning_handler(c, silent, nullptr);
    opj_set_error_handler(c, silent, nullptr);
}

// Maps one sample to 0..255. Negative values give 0. Above 8 bits, the value is shifted down: a
// 12-bit 4095 >> 4 = 255. Below 8 bits, it is scaled up: a 4-bit 7 gives 7*255/15 = 119. Values
// over the top of the range are clamped first.
uint8_t toByte(OPJ_INT32 v, OPJ_UINT32 prec)
{
    if (v < 0)
        return 0;
    if (prec > 8)
        return uint8_t(std::min<OPJ_INT32>(v >> (prec - 8), 255));
    if (prec < 8) {
        const OPJ_INT32 top = (1 << prec) - 1;
        return uint8_t(std::min<OPJ_INT32>(v, top) * 255 / top);
    }
    return uint8_t(std::min<OPJ_INT32>(v, 255));
}

} // namespace

namespace {

// The colour boxes inside the JP2 header box; the first colr box counts.
void readHeaderBoxes(const uint8_t* data, size_t size, Jp2Colour* colour)
{
    // Uses the same length rules as jp2WalkBoxes, but a broken inner box just ends the walk and
    // keeps what was found.
    size_t at = 0;
    while (at + 8 <= size) {
        uint64_t length = be32(data + at);
        size_t header = 8;
        // Length 1 means a 64-bit length follows the type; length 0 means the box runs to the end
        // of the data.
        if (length == 1) {
            if (at + 16 > size)
                return;
            length = (uint64_t(be32(data + at + 8)) << 32) | be32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // Rejecting a length below the header size also rules out a zero step, which would loop
        // forever.
        if (length < header || length > size - at)
            return;
        const uint8_t* type = data + at + 4;
        const uint8_t* body = data + at + header;
        const size_t bodySize = size_t(length) - header;
        // Only the first colr box is used because of the present flag. A body of fewer than 3
        // bytes is ignored.
        if (memcmp(type, "colr", 4) == 0 && !colour->present && bodySize >= 3) {
            colour->present = true;
            colour->method = body[0];
            // The enumerated value starts at offset 3. For ICC methods, the profile starts at
            // offset 3, and its four bytes at profile offset 16 are kept as the data colour space.
            if (colour->method == 1 && bodySize >= 7)
                colour->enumerated = be32(body + 3);
            else if ((colour->method == 2 || colour->method == 3) && bodySize >= 3 + 20)
                memcpy(colour->profileSpace, body + 3 + 16, 4);
        } else if (memcmp(type, "pclr", 4) == 0) {
            // A pclr box anywhere in the header sets the flag, before or after colr.
            colour->palette = true;
        }
        at += size_t(length);
    }
}

} // namespace

// Walks the top-level boxes up to the code stream; false when the box
// structure is broken before it. The last GeoJP2 box seen wins.
bool jp2WalkBoxes(const uint8_t* data, size_t size, std::vector<uint8_t>* geo, Jp2Colour* colour)
{
    // Outputs are reset first, so a broken file or a file without a GeoJP2 box leaves them empty.
    if (geo)
        geo->clear();
    if (colour)
        *colour = Jp2Colour{};
    size_t at = 0;
    // Fewer than 8 bytes left cannot hold a box header; running out of data this way returns
    // false.
    while (at + 8 <= size) {
        uint64_t length = be32(data + at);
        size_t header = 8;
        const uint8_t* type = data + at + 4;
        if (length == 1) {
            if (at + 16 > size)
                return false;
            length = (uint64_t(be32(data + at + 8)) << 32) | be32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at)
            return false;
        // Reaching the code-stream box is the only success. Boxes after it, including a GeoJP2
        // box, are never looked at.
        if (memcmp(type, "jp2c", 4) == 0)
            return true;
        // The box must hold at least the 16-byte identifier; the payload is the rest of the box
        // and may be empty.
        if (memcmp(type, "uuid", 4) == 0 && length >= header + 16 && memcmp(data + at + header, kGeoJp2Uuid, 16) == 0 &&
            geo)
            geo->assign(data + at + header + 16, data + at + length);
        if (memcmp(type, "jp2h", 4) == 0 && colour)
            readHeaderBoxes(data + at + header, size_t(length) - header, colour);
        at += size_t(length);
    }
    return false;
}

// Puts a GeoJP2 box before the code-stream box of a JP2 file.
bool jp2InsertGeoBox(std::vector<uint8_t>& file, const std::vector<uint8_t>& payload)
{
    // Only 32-bit lengths are followed here. An extended (1) or to-end (0) length before jp2c
    // fails the length < 8 check.
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t length = be32(file.data() + at);
        if (memcmp(file.data() + at + 4, "jp2c", 4) == 0) {
            // The 32-bit length covers an 8-byte header, a 16-byte identifier and the payload,
            // e.g. 100 payload bytes give 124.
            if (payload.size() > UINT32_MAX - 24)
                return false;
            std::vector<uint8_t> box;
            putBe32(box, uint32_t(payload.size() + 24));
            box.insert(box.end(), {'u', 'u', 'i', 'd'});
            box.insert(box.end(), kGeoJp2Uuid, kGeoJp2Uuid + 16);
            box.insert(box.end(), payload.begin(), payload.end());
            // Inserted directly before jp2c, so the boxes before it keep their offsets.
            file.insert(file.begin() + long(at), box.begin(), box.end());
            return true;
        }
        if (length < 8 || length > file.size() - at)
            return false;
        at += length;
    }
    // Without a jp2c box the file is left unchanged.
    return false;
}

// Not synchronised with reads; set it before any read starts.
void jp2SetPixelLimit(int64_t pixels)
{
    g_pixelLimit = pixels;
}

// Checks that bytes 4-7 are the JP2 signature box type; returns 0 on a match and -1 otherwise. Raw
// code streams never match, and jp2Open tests them separately.
int jp2Test(const uint8_t* h, int count)
{
    return (h && count >= 8 && h[4] == 'j' && h[5] == 'P' && h[6] == ' ' && h[7] == ' ') ? 0 : -1;
}

// Meta tags are cleared only for reading sessions; in write mode, the session's tags are the input
// jp2WritePage reads its geo keys from.
void jp2Close(FormatSession* s)
{
    Jp2State* st = stateOf(s);
    if (!st)
        return;
    if (st->mode != FMT_MODE_WRITE)
        metaTagListClear(s, &s->metaTags);
    delete st;
    // Nulled, so a second close or a later stateOf finds no state.
    s->codecData = nullptr;
}

int jp2Open(FormatSession* s, int mode)
{
    if (!s)
        return 1;
    // Reopening drops any earlier state and its tags.
    jp2Close(s);
    auto* st = new Jp2State;
    fillDefaultImageInfo(&st->info);
    st->mode = uint8_t(mode);
    // The state is installed before any check, so even a failed open leaves a record for jp2Close
    // to free.
    s->codecData = st;
    s->mode = uint8_t(mode);
    if (!s->fileName)
        return 1;
    if (mode == FMT_MODE_WRITE) {
        // Only these two can be written; anything else fails before the
        // target is touched.
        const char* dot = strrchr(s->fileName, '.');
        // Exact text after the last dot: "a.jp2" and "a.jpc" pass, other extensions fail.
        return dot && (strcmp(dot + 1, "jp2") == 0 || strcmp(dot + 1, "jpc") == 0) ? 0 : 1;
    }
    if (mode != FMT_MODE_READ)
        return 1;
    FILE* f = fopen(s->fileName, "rb");
    if (!f)
        return 1;
    // fclose runs on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
    if (fseeko(f, 0, SEEK_END) != 0)
        return 1;
    const int64_t size = ftello(f);
    // Files under 12 bytes or over kMaxFileBytes are refused.
    if (size < 12 || size > kMaxFileBytes || fseeko(f, 0, SEEK_SET) != 0)
        return 1;
    st->file.resize(size_t(size));
    if (fread(st->file.data(), 1, st->file.size(), f) != st->file.size())
        return 1;
    const uint8_t* d = st->file.data();
    const bool jp2 = jp2Test(d, int(std::min<int64_t>(size, 16))) == 0;
    // The start-of-code-stream marker followed by the size marker, which is how a raw code stream
    // begins.
    const bool j2k = d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51;
    if (!jp2 && !j2k)
        return 1;
    // Only JP2 files have boxes. A raw stream keeps an empty geo payload and the default colour,
    // for which coloursOf gives 0.
    if (jp2 && !jp2WalkBoxes(d, st->file.size(), &st->geoPayload, &st->colour))
        return 1;
    return 0;
}

// Returns a copy of the state's record; the page number is ignored, since only page 0 exists.
FormatImageInfo* jp2ImageInfo(FormatImageInfo* result, FormatSession* s, int)
{
    Jp2State* st = stateOf(s);
    if (!result)
        return result;
    if (st)
        *result = st->info;
    else
        fillDefaultImageInfo(result);
    return result;
}

namespace {

const char kUndecodable[] = "Damaged JPEG-2000 file: it cannot be decoded";

// Used only for refusal messages; values not listed appear as "number N".
std::string enumeratedName(uint32_t e)
{
    switch (e) {
    case 1: return "YCbCr";
    case 3: return "YCbCr";
    case 4: return "YCbCr";
    case 9: return "PhotoYCC";
    case 11: return "CMY";
    case 12: return "CMYK";
    case 13: return "YCCK";
    case 14: return "CIELab";
    case 15: return "CIEJab";
    case 18: return "sYCC";
    case 19: return "YPbPr";
    case 20: return "e-sRGB";
    case 21: return "ROMM-RGB";
    case 22: return "YPbPr";
    case 24: return "e-sYCC";
    default: return formatC("number %u", e);
    }
}

// Grey (1) or RGB (3) as the file's colour box says, 0 where it says
// nothing (a raw code stream: the component count decides), or -1 with a
// reason when the colours are of a kind shown wrongly as RGB or grey.
int coloursOf(const Jp2Colour& c, std::string* refusal)
{
    if (!c.present)
        return 0;
    if (c.method == 1) {
        if (c.enumerated == 16)
            return 3;
        if (c.enumerated == 17)
            return 1;
        *refusal = "JPEG-2000 pictures in the " + enumeratedName(c.enumerated) + " colour space are not supported";
        return -1;
    }
    if (c.method == 2 || c.method == 3) {
        // The zeroed fifth byte of profileSpace ends the string after at most four characters.
        std::string space(c.profileSpace);
        while (!space.empty() && space.back() == ' ')
            space.pop_back();
        if (space == "RGB")
            return 3;
        if (space == "GRAY")
            return 1;
        *refusal = "JPEG-2000 pictures with a colour profile for " + (space.empty() ? std::string("another") : space) +
                   " colours are not supported";
        return -1;
    }
    *refusal = "JPEG-2000 pictures of this colour specification are not supported";
    return -1;
}

// Why the first `comps` components cannot make the picture, or nothing.
std::string componentProblem(const opj_image_t* image, int comps, int64_t w, int64_t h)
{
    if (image->numcomps < OPJ_UINT32(comps))
        return "JPEG-2000 picture without all of its colour components";
    for (int c = 0; c < comps; ++c) {
        const opj_image_comp_t& k = image->comps[c];
        if (k.sgnd)
            return "JPEG-2000 pictures of signed samples are not supported";
        if (k.dx != 1 || k.dy != 1 || k.x0 != image->x0 || k.y0 != image->y0 || k.w != OPJ_UINT32(w) ||
            k.h != OPJ_UINT32(h))
            return "JPEG-2000 pictures with subsampled or shifted components are not supported";
        if (k.prec == 0 || k.prec > 31)
            return formatC("JPEG-2000 pictures of %u-bit samples are not supported", k.prec);
    }
    return std::string();
}

// Gives the memory of samples no longer needed back to the system; the
// buffer itself stays allocated until the image is destroyed.
void releaseTail(OPJ_INT32* data, size_t from, size_t count)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data + from) + page - 1) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data + count) & ~(page - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// At least one thread, whatever opj_get_num_cpus returns.
int decoderThreads()
{
    return std::max(1, opj_get_num_cpus());
}

} // namespace

int jp2ReadPage(FormatSession* s, int page)
{
    Jp2State* st = stateOf(s);
    if (!st || st->mode != FMT_MODE_READ || st->file.empty())
        return 1;
    // The page is recorded even when refused; any page other than 0 fails.
    s->page = page;
    if (page != 0)
        return 1;
    const bool jp2 = jp2Test(st->file.data(), int(std::min<size_t>(st->file.size(), 16))) == 0;
    // The colour box decides before anything is decoded: OpenJPEG itself
    // reads it only while decoding.
    std::string refusal;
    const int boxComps = jp2 ? coloursOf(st->colour, &refusal) : 0;
    if (boxComps < 0) {
        sessionMessage(s, refusal);
        return 1;
    }
    // JP2 files use the JP2 codec, which reads the boxes; raw streams use J2K.
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return 1;
    silence(codec.get());
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec.get(), &params))
        return 1;
    opj_codec_set_threads(codec.get(), decoderThreads());
    // m is declared before the stream, so the stream is destroyed first while m is still alive.
    MemStream m;
    m.session = s;
    m.in = st->file.data();
    m.size = st->file.size();
    m.text = "Reading JPEG-2000";
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(makeStream(&m, true));
    if (!stream)
        return 1;
    opj_image_t* raw = nullptr;
    // The header gives the size and components without samples, so the limits below are checked
    // before any decoding memory is taken.
    if (!opj_read_header(stream.get(), codec.get(), &raw) || !raw) {
        if (raw)
            opj_image_destroy(raw);
        // After a cancel, the damage message is skipped.
        if (!m.cancelled)
            sessionMessage(s, kUndecodable);
        return 1;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
    const int64_t w = int64_t(image->x1) - image->x0, h = int64_t(image->y1) - image->y0;
    // OpenJPEG holds 4 bytes per sample of every component, and as much per
    // tile while it decodes: both stay within the limit every reader keeps.
    int64_t pixels = 0, samples = 0, bytes = 0, tileBytes = 0;
    // e.g. 10000 x 10000 with 3 components: 1e8 pixels, 3e8 samples, 1.2e9 bytes. This fits only
    // if the limit is at least 1.2e9. checkedMul rejects any product that overflows.
    bool fits = w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX && checkedMul(w, h, &pixels) &&
                pixels <= g_pixelLimit && checkedMul(pixels, int64_t(image->numcomps), &samples) &&
                checkedMul(samples, 4, &bytes) && bytes <= g_pixelLimit;
    if (fits) {
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get())) {
            // Tile sizes are capped at the image size, so one tile covering the image counts as
            // the image itself.
            const int64_t tw = std::min<int64_t>(info->tdx, w), th = std::min<int64_t>(info->tdy, h);
            fits = checkedMul(tw, th, &tileBytes) && checkedMul(tileBytes, int64_t(image->numcomps) * 4, &tileBytes) &&
                   tileBytes <= g_pixelLimit;
            opj_destroy_cstr_info(&info);
        }
    }
    if (!fits) {
        sessionMessage(s, formatC("JPEG-2000 picture too large to open: %lld x %lld pixels of %u components",
                                  static_cast<long long>(w), static_cast<long long>(h), image->numcomps));
        return 1;
    }
    // A box that says RGB over a single component (some writers do) shows
    // the component as grey.
    int comps = boxComps > 0 ? boxComps : image->numcomps >= 3 ? 3 : 1;
    // With a palette, the only component before decoding is the index, so the RGB count is kept.
    if (comps == 3 && image->numcomps < 3 && !st->colour.palette)
        comps = 1;
    // A palette makes the colour components only while decoding.
    if (!st->colour.palette) {
        const std::string problem = componentProblem(image.get(), comps, w, h);
        if (!problem.empty()) {
            sessionMessage(s, problem);
            return 1;
        }
    }
    // A cancel shows as a failed read or decode through streamRead.
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
        if (!m.cancelled)
            sessionMessage(s, kUndecodable);
        return 1;
    }
    // A code stream whose own markers name another colour space.
    if (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC ||
        image->color_space == OPJ_CLRSPC_CMYK) {
        sessionMessage(s, std::string("JPEG-2000 pictures in the ") +
                              (image->color_space == OPJ_CLRSPC_CMYK ? "CMYK" : "YCC") +
                              " colour space are not supported");
        return 1;
    }
    // Checked again after decoding, because a palette expands into new components only then.
    const std::string problem = componentProblem(image.get(), comps, w, h);
    if (!problem.empty()) {
        sessionMessage(s, problem);
        return 1;
    }
    for (int c = 0; c < comps; ++c)
        if (!image->comps[c].data)
            return 1;
    // The decoder's own buffers go before the picture is made.
    stream.reset();
    codec.reset();
    const int width = int(w), height = int(h);
    uint8_t* bits = nullptr;
    QelRGBQuad grey[256];
    fillGreyRamp(grey);
    if (sessionCreateDib(s, width, height, comps == 1 ? 8 : 24, comps == 1 ? 256 : 0, comps == 1 ? grey : nullptr,
                         &bits) != 0) {
        sessionMessage(s, formatC("Not enough memory for a picture of %d x %d pixels", width, height));
        return 1;
    }
    // Rows from the bottom up, so the samples of the rows done can be given
    // back while the picture fills: the picture and the decoded samples
    // never both take their full size.
    const size_t total = size_t(width) * size_t(height);
    for (int y = height - 1; y >= 0; --y) {
        sessionProgress(s, height - 1 - y, height, "Reading JPEG-2000");
        if (sessionAbortRequested(s) == 1)
            return 1;
        uint8_t* row = getRowAddress(y, bits, width, comps == 1 ? 8 : 24);
        const size_t base = size_t(y) * size_t(width);
        if (comps == 1) {
            const OPJ_INT32* g = image->comps[0].data + base;
            const OPJ_UINT32 p = image->comps[0].prec;
            for (int x = 0; x < width; ++x)
                row[x] = toByte(g[x], p);
        } else {
            const OPJ_INT32* r = image->comps[0].data + base;
            const OPJ_INT32* g = image->comps[1].data + base;
            const OPJ_INT32* b = image->comps[2].data + base;
            const OPJ_UINT32 pr = image->comps[0].prec, pg = image->comps[1].prec, pb = image->comps[2].prec;
            // For 8-bit samples, a clamp gives the same result as toByte without the per-sample
            // branches.
            if (pr == 8 && pg == 8 && pb == 8) {
                for (int x = 0; x < width; ++x) {
                    // The DIB stores blue, green, red, so component 2 goes first.
                    row[3 * x] = uint8_t(std::clamp<OPJ_INT32>(b[x], 0, 255));
                    row[3 * x + 1] = uint8_t(std::clamp<OPJ_INT32>(g[x], 0, 255));
                    row[3 * x + 2] = uint8_t(std::clamp<OPJ_INT32>(r[x], 0, 255));
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    row[3 * x] = toByte(b[x], pb);
                    row[3 * x + 1] = toByte(g[x], pg);
                    row[3 * x + 2] = toByte(r[x], pr);
                }
            }
        }
        // Every 64 rows: with height 1000, the first release comes at y = 936 and frees rows
        // 936..999.
        if ((height - y) % 64 == 0)
            for (int c = 0; c < comps; ++c)
                releaseTail(image->comps[c].data, base, total);
    }
    st->width = width;
    st->height = height;
    if (!st->geoPayload.empty()) {
        GeoRecord record;
        // A payload that does not parse leaves the tags and resolution untouched.
        if (geo::geoRecordFromBlob(st->geoPayload.data(), st->geoPayload.size(), &record)) {
            // Session-allocated copies. When metaTagSet returns 0, the list owns the copy and the
            // pointer is nulled, so only copies not taken are freed below. Old geo tags are
            // removed first, so a repeated read does not add duplicates.
            void* payload = sessionAlloc(s, st->geoPayload.size());
            void* rec = sessionAlloc(s, sizeof record);
            if (payload && rec) {
                memcpy(payload, st->geoPayload.data(), st->geoPayload.size());
                memcpy(rec, &record, sizeof record);
                metaTagRemove(&s->metaTags, META_GROUP_GEO, META_GEO_KEYS);
                metaTagRemove(&s->metaTags, META_GROUP_GEO, META_GEO_RECORD);
                if (metaTagSet(s, &s->metaTags, META_GROUP_GEO, META_GEO_KEYS, META_TYPE_BYTE,
                               uint32_t(st->geoPayload.size()), payload) == 0)
                    payload = nullptr;
                if (metaTagSet(s, &s->metaTags, META_GROUP_GEO, META_GEO_RECORD, META_TYPE_BYTE, sizeof record, rec) ==
                    0)
                    rec = nullptr;
            }
            if (payload)
                sessionFree(s, payload);
            if (rec)
                sessionFree(s, rec);
            // The defaults from jp2Open stay unless a payload parses.
            st->info.resolutionUnit = 4;
            st->info.xResolution = record.pixelScaleX;
            st->info.yResolution = record.pixelScaleY;
        }
    }
    return 0;
}

char* jp2CommentText(FormatSession* s)
{
    Jp2State* st = stateOf(s);
    if (!s || !st || st->mode == FMT_MODE_WRITE)
        return nullptr;
    const MetaTagList& list = s->metaTags;
    // Only the first tag is looked at; it must be a geo tag with data.
    if (!list.items || list.count == 0 || list.items[0].group != META_GROUP_GEO || !list.items[0].data ||
        list.items[0].count == 0)
        return nullptr;
    // The corners are those of the real image, not of the payload's 1 x 1.
    const std::string report = geo::reportGeoBlob(static_cast<const uint8_t*>(list.items[0].data),
                                                  list.items[0].count, st->width, st->height);
    // The report is prefixed with this heading.
    return newText("[GeoJpeg2000 Geo MetaData]\n\n" + report);
}

int jp2WritePage(FormatSession* s)
{
    Jp2State* st = stateOf(s);
    if (!st || st->mode != FMT_MODE_WRITE || !s->fileName || !s->bitmap)
        return 1;
    const char* dot = strrchr(s->fileName, '.');
    if (!dot)
        return 1;
    const bool jp2 = strcmp(dot + 1, "jp2") == 0;
    if (!jp2 && strcmp(dot + 1, "jpc") != 0)
        return 1;
    const QelImage* img = s->bitmap;
    // The stride must equal the packed stride for the width and depth, since rows are addressed as
    // y * stride.
    if (!img->pixels || img->width <= 0 || img->height <= 0 ||
        qelImageStride(img->width, img->bitsPerPixel) != img->stride)
        return 1;
    const int width = img->width, height = img->height;
    // 8-bit pictures with grey colours become one component holding the stored byte values;
    // everything else becomes RGB through rowToBGR.
    const int comps = img->bitsPerPixel == 8 && hasGreyColours(img, s->palette) ? 1 : 3;
    opj_image_cmptparm_t parm[3];
    // Zeroes the fields not set in the loop.
    memset(parm, 0, sizeof parm);
    for (auto& p : parm) {
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(width);
        p.h = OPJ_UINT32(height);
        p.prec = 8;
        p.sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(
        opj_image_create(OPJ_UINT32(comps), parm, comps == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image)
        return 1;
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    // One BGR row buffer, reused for every row.
    std::vector<uint8_t> bgr(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        sessionProgress(s, y, height, "Writing JPEG-2000");
        if (sessionAbortRequested(s) == 1)
            return 1;
        const size_t base = size_t(y) * size_t(width);
        if (comps == 1) {
            const uint8_t* row = img->pixels + size_t(y) * size_t(img->stride);
            for (int x = 0; x < width; ++x)
                image->comps[0].data[base + x] = row[x];
        } else {
            rowToBGR(img, s->palette, y, bgr.data());
            for (int x = 0; x < width; ++x) {
                // BGR bytes become the R, G, B components in that order.
                image->comps[0].data[base + x] = bgr[3 * x + 2];
                image->comps[1].data[base + x] = bgr[3 * x + 1];
                image->comps[2].data[base + x] = bgr[3 * x];
            }
        }
    }
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    // The factor becomes a compression rate: 10 gives 100, 50 gives 20, 1 gives 1000. Only 100
    // takes the lossless path.
    const int factor = std::clamp(s->options[FMT_OPT_QUALITY], 1, 100);
    params.tcp_numlayers = 1;
    if (factor < 100) {
        params.tcp_rates[0] = 1000.0f / float(factor);
        params.cp_disto_alloc = 1;
    } else {
        params.tcp_rates[0] = 0;  // lossless
        params.cp_disto_alloc = 1;
    }
    // The reversible wavelet is used at every quality; combined with rate 0, it makes the output
    // lossless.
    params.irreversible = 0;
    // The component transform applies only to three components.
    params.tcp_mct = comps == 3 ? 1 : 0;
    // Small images need fewer resolution levels than the default.
    int levels = 1;
    while (levels < 6 && (width >> levels) >= 1 && (height >> levels) >= 1)
        ++levels;
    params.numresolution = std::min(params.numresolution, levels);
    std::string comment = std::string("Creator: TAVIX&OpenJPEG Version ") + opj_version();
    // cp_comment points into comment, which must stay alive until encoding ends.
    params.cp_comment = comment.data();
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return 1;
    silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &params, image.get()))
        return 1;
    std::vector<uint8_t> out;
    MemStream m;
    m.session = s;
    m.out = &out;
    m.text = "Writing JPEG-2000";
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(makeStream(&m, false));
    if (!stream)
        return 1;
    // A cancel fails a write, but the cancelled flag is also checked in case OpenJPEG still
    // reports success.
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()) || m.cancelled)
        return 1;
    stream.reset();
    if (jp2) {
        // The geo keys are the session's meta tags, as left by a read or set by the host.
        const int at = metaTagIndex(&s->metaTags, META_GROUP_GEO, META_GEO_KEYS);
        if (at >= 0 && s->metaTags.items[at].data && s->metaTags.items[at].count) {
            const auto* p = static_cast<const uint8_t*>(s->metaTags.items[at].data);
            // If the box cannot be inserted, the write fails before the target is opened.
            if (!jp2InsertGeoBox(out, std::vector<uint8_t>(p, p + s->metaTags.items[at].count)))
                return 1;
        }
    }
    // Nothing is opened on disk until the whole encoded file is in memory.
    AtomicFile file;
    if (!atomicOpen(file, s->fileName))
        return 1;
    if (fwrite(out.data(), 1, out.size(), file.stream) != out.size()) {
        atomicAbort(file);
        return 1;
    }
    return atomicCommit(file) ? 0 : 1;
}

} // namespace qelfmt
