/*
 * Decodes and encodes JPEG images for a format session through the jpeg library, plugging in its
 * own source, destination, error and progress managers. jpegReadPage opens the file, wires the
 * managers into a decompress struct and calls jpegDecode. jpegDecode checks the header's
 * plausibility, the pixel limit and the scan count before decoding rows straight into the
 * session's bitmap. Library errors, the scan cap and a user cancel all longjmp back to the setjmp
 * in jpegDecode or jpegEncode, which then return 1. jpegWritePage chooses grey, BGR or BGRX input,
 * and jpegEncode streams the rows into an atomic file that is committed only on success.
 */
#include "jpeg/jpeg_codec.h"

#include "common/qel_format_common.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "qel_jpeg_limits.h"

namespace qelfmt {

namespace {

// Chunk size of the input and output buffers: each refill reads at most this many bytes, and each
// flush of a full buffer writes exactly this many.
constexpr size_t kBufferSize = 4096;

// Compared with the header's width times height before anything is allocated; jpegSetPixelLimit
// replaces it for later reads.
int64_t g_pixelLimit = QEL_MAX_IMAGE_PIXELS;

const char* const kWarnDamaged = "Damaged JPEG file, the image may be incomplete";

// pub must stay the first member, because the callbacks cast cinfo->err back to this struct; the
// same holds for pub in the progress, source and destination managers.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    // Armed by setjmp in jpegDecode or jpegEncode; jpegErrorExit and jpegProgressMonitor jump here
    // with value 1.
    jmp_buf jump;
    int warnings = 0;                   // corrupt-data warnings of the decode
    char firstWarning[JMSG_LENGTH_MAX] = {};
};

// Stops a hostile progressive file after QEL_JPEG_MAX_SCANS scans and lets
// the user cancel while the library is still taking in the scans, before the
// first row comes out.
struct JpegProgress {
    jpeg_progress_mgr pub;
    FormatSession* session;
};

struct JpegSourceManager {
    jpeg_source_mgr pub;
    FormatSession* session;
    JOCTET buffer[kBufferSize];
};

struct JpegDestinationManager {
    jpeg_destination_mgr pub;
    FILE* stream;
    JOCTET buffer[kBufferSize];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    // Never returns to the library: control resumes at the armed setjmp, which makes the running
    // decode or encode return 1.
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// The library's texts never reach the user as they are.
void jpegSilentMessage(j_common_ptr) {}

// Warnings (level -1) mean damaged data: counted, the first one kept.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    // Levels 0 and above are trace messages and are dropped.
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // The library's count includes the harmless notes skipped below; err->warnings counts only the
    // damage.
    ++err->pub.num_warnings;
    // Notes about odd but harmless headers are not damage.
    const int code = err->pub.msg_code;
    if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC)
        return;
    // The post-increment means only the first counted warning formats its text into firstWarning.
    if (err->warnings++ == 0)
        err->pub.format_message(cinfo, err->firstWarning);
}

void jpegProgressMonitor(j_common_ptr cinfo)
{
    auto* prog = reinterpret_cast<JpegProgress*>(cinfo->progress);
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > QEL_JPEG_MAX_SCANS)
        longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
    // Lets a cancel take effect during jpeg_start_decompress, before the row loop checks for it.
    if (sessionAbortRequested(prog->session) == 1)
        longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

// Always returns TRUE, so the library never sees a suspended source.
boolean jpegFillInput(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSourceManager*>(cinfo->src);
    int n = sessionRead(src->session, src->buffer, 1, kBufferSize);
    if (n <= 0) {
        // A file cut short ends in an inserted end-of-image marker, so what
        // was decoded is kept; the user is told it is damaged.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // Two bytes, 0xFF then EOI, make the library end the image where the data stops.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

// Consumes the buffered bytes and refills until the rest fits. For example, count 10000 with 1000
// buffered leaves 9000, then 4904, then 808 after three 4096-byte refills; the last 808 bytes are
// then skipped in the buffer.
void jpegSkipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    auto* src = reinterpret_cast<JpegSourceManager*>(cinfo->src);
    size_t n = static_cast<size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        jpegFillInput(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void jpegInitDestination(j_compress_ptr) {}

// Goes through error_exit, that is jpegErrorExit, so a failed write ends jpegEncode with 1.
void jpegWriteFailure(j_compress_ptr cinfo)
{
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

boolean jpegEmptyOutput(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestinationManager*>(cinfo->dest);
    // The library calls this only when the buffer is full, so the whole buffer is written.
    if (fwrite(dest->buffer, 1, kBufferSize, dest->stream) != kBufferSize)
        jpegWriteFailure(cinfo);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBufferSize;
    return TRUE;
}

void jpegTermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestinationManager*>(cinfo->dest);
    // Bytes filled since the last flush; zero skips the write, but the stream is still flushed.
    const size_t n = kBufferSize - dest->pub.free_in_buffer;
    if (n && fwrite(dest->buffer, 1, n, dest->stream) != n)
        jpegWriteFailure(cinfo);
    if (fflush(dest->stream) != 0)
        jpegWriteFailure(cinfo);
}

// Whether the file holds more scans than the cap: read on its own (the
// library's stream stays where it is), before any scan is decoded.
bool tooManyScans(FormatSession* session)
{
    // pread at explicit offsets leaves the FILE position that the source manager reads from
    // untouched.
    FILE* f = session ? static_cast<FILE*>(session->fileHandle) : nullptr;
    if (!f)
        return false;
    const int fd = fileno(f);
    QelJpegScanCounter counter;
    qelJpegScanCounterInit(&counter);
    uint8_t piece[65536];
    // Reads 64 KiB pieces from the start until the count passes the cap, the counter reaches the
    // end state, or a read returns nothing.
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, piece, sizeof piece, at);
        if (n <= 0)
            return false;
        if (qelJpegScanCounterFeed(&counter, piece, size_t(n)) > QEL_JPEG_MAX_SCANS)
            return true;
        if (counter.state == QEL_JSC_END)
            return false;
        at += n;
    }
}

// The functions below hold the jump points; they keep no object with a
// destructor in their frames.
int jpegDecode(FormatSession* session, jpeg_decompress_struct* cinfo, JpegErrorManager* err,
               JpegSourceManager* src, JpegProgress* prog, int64_t fileSize)
{
    if (setjmp(err->jump))
        return 1;
    jpeg_create_decompress(cinfo);
    // About 2 GiB (2047 MiB) of working memory for the library.
    cinfo->mem->max_memory_to_use = 2047L * 1024 * 1024;
    cinfo->src = &src->pub;
    cinfo->progress = &prog->pub;
    jpeg_read_header(cinfo, TRUE);
    // A few bytes that claim a huge picture are refused before anything
    // is allocated.
    if (!qelJpegSizePlausible(cinfo, fileSize) ||
        static_cast<int64_t>(cinfo->image_width) * cinfo->image_height > g_pixelLimit)
        return 1;
    // Only multi-scan files are counted, before jpeg_start_decompress takes in their scans.
    if (jpeg_has_multiple_scans(cinfo) && tooManyScans(session))
        return 1;
    if (cinfo->out_color_space == JCS_RGB)
        cinfo->out_color_space = JCS_EXT_BGR;  // the block's own byte order
    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
    // Any other component count has no matching bitmap layout.
    if (components != 1 && components != 3 && components != 4)
        return 1;
    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    QelRGBQuad grey[256];
    fillGreyRamp(grey);
    uint8_t* bits = nullptr;
    // Bits per pixel are 8, 24 or 32; only one component gets the 256-entry grey palette.
    if (sessionCreateDib(session, width, height, components * 8, components == 1 ? 256 : 0,
                         components == 1 ? grey : nullptr, &bits) != 0)
        return 1;
    QelImage* img = session->bitmap;
    // The library hands out its upsampled rows in groups; taking a whole
    // group at once spares it a copy through a buffer of its own.
    const int group = cinfo->rec_outbuf_height >= 1 && cinfo->rec_outbuf_height <= 16 ? cinfo->rec_outbuf_height : 1;
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = static_cast<int>(cinfo->output_scanline);
        // The last group may be shorter: with height 10 and group 4, y = 8 gives n = 2.
        const int n = height - y < group ? height - y : group;
        for (int i = 0; i < n; ++i) {
            sessionProgress(session, y + i, height, "Reading JPEG image");
            rows[i] = qelImageRow(img, y + i);
        }
        if (sessionAbortRequested(session) == 1)
            return 1;
        const int got = static_cast<int>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(n)));
        // Swaps bytes 0 and 2 of each four-byte pixel.
        if (components == 4) {
            // C, M, Y, K into the block as Y, M, C, K.
            for (int i = 0; i < got; ++i) {
                uint8_t* row = rows[i];
                for (int x = 0; x < width; ++x) {
                    const uint8_t t = row[4 * x];
                    row[4 * x] = row[4 * x + 2];
                    row[4 * x + 2] = t;
                }
            }
        }
        // No rows returned ends the decode, so the loop cannot spin forever.
        if (got <= 0)
            return 1;
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

// Built by jpegWritePage and read by jpegEncode. direct feeds bitmap rows as they are; otherwise
// rowToBGR converts each row into rowBuffer.
struct EncodeArgs {
    FormatSession* session;
    const QelImage* img;
    const QelPalette* pal;
    int quality;
    bool progressive;
    bool grey;       // one component
    bool direct;     // rows go to the library as they are
    J_COLOR_SPACE inSpace;
    int inComponents;
    uint8_t* rowBuffer;  // 3 x width, for converted rows
    uint8_t* greyBuffer; // width, for converted grey rows
};

int jpegEncode(EncodeArgs* a, jpeg_compress_struct* cinfo, JpegErrorManager* err, JpegDestinationManager* dest)
{
    if (setjmp(err->jump))
        return 1;
    jpeg_create_compress(cinfo);
    cinfo->dest = &dest->pub;
    const QelImage* img = a->img;
    cinfo->image_width = static_cast<JDIMENSION>(img->width);
    cinfo->image_height = static_cast<JDIMENSION>(img->height);
    cinfo->input_components = a->inComponents;
    cinfo->in_color_space = a->inSpace;
    // Must follow in_color_space and input_components, because the defaults depend on them.
    jpeg_set_defaults(cinfo);
    // TRUE keeps the scaled quantization values within the baseline range.
    jpeg_set_quality(cinfo, a->quality, TRUE);
    if (a->progressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    const int height = img->height;
    while (cinfo->next_scanline < cinfo->image_height) {
        const int y = static_cast<int>(cinfo->next_scanline);
        sessionProgress(a->session, y, height, "Writing JPEG image");
        if (sessionAbortRequested(a->session) == 1)
            return 1;
        JSAMPROW row;
        if (a->direct) {
            // The library takes non-const rows but only reads them.
            row = const_cast<JSAMPROW>(qelImageRow(img, y));
        } else {
            rowToBGR(img, a->pal, y, a->rowBuffer);
            if (a->grey) {
                for (int x = 0; x < img->width; ++x)
                    a->greyBuffer[x] = a->rowBuffer[3 * x];
                row = a->greyBuffer;
            } else {
                row = a->rowBuffer;
            }
        }
        // One row per call, so the progress report and the cancel check run for every row.
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return 0;
}

} // namespace

void jpegSetPixelLimit(int64_t pixels)
{
    g_pixelLimit = pixels;
}

// 0 when the data opens with the start-of-image marker followed by another marker byte; -1
// otherwise.
int jpegTest(const uint8_t* head, int count)
{
    return (head && count >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) ? 0 : -1;
}

// Keeps no per-session state; only a null session fails.
int jpegOpen(FormatSession* session, int)
{
    return session ? 0 : 1;
}

void jpegClose(FormatSession*) {}

FormatImageInfo* jpegImageInfo(FormatImageInfo* result, FormatSession*, int)
{
    return fillDefaultImageInfo(result);
}

int jpegReadPage(FormatSession* session, int page)
{
    if (!session || !session->fileName)
        return 1;
    FILE* f = fopen(session->fileName, "rb");
    if (!f)
        return 1;
    session->fileHandle = f;
    session->page = page;
    // Heap-allocated because jpegDecode's frame must hold no object with a destructor, and freed
    // on both the success and the failure path.
    auto* src = new JpegSourceManager{};
    src->pub.init_source = jpegInitSource;
    src->pub.fill_input_buffer = jpegFillInput;
    src->pub.skip_input_data = jpegSkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = jpegTermSource;
    src->session = session;
    const int64_t fileSize = sessionFileSize(session);
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegSilentMessage;
    err.pub.emit_message = jpegEmitMessage;
    JpegProgress prog{};
    prog.pub.progress_monitor = jpegProgressMonitor;
    prog.session = session;
    const int r = jpegDecode(session, &cinfo, &err, src, &prog, fileSize);
    // Runs both after success and after a longjmp out of jpegDecode.
    jpeg_destroy_decompress(&cinfo);
    delete src;
    sessionClose(session);
    // What was decoded of a damaged file is kept, and the user is told.
    if (r == 0 && err.warnings > 0 && session->message) {
        const std::string text = std::string(kWarnDamaged) + ": " + err.firstWarning;
        session->message(0, text.c_str());
    }
    return r;
}

int jpegWritePage(FormatSession* session)
{
    if (!session || !session->fileName || !session->bitmap)
        return 1;
    const QelImage* img = session->bitmap;
    // Rows are read with qelImageStride's layout, so a bitmap whose stride differs is refused.
    if (!img->pixels || img->width <= 0 || img->height <= 0 ||
        qelImageStride(img->width, img->bitsPerPixel) != img->stride)
        return 1;

    EncodeArgs a{};
    a.session = session;
    a.img = img;
    a.pal = session->palette;
    // Only the low byte is kept, then clamped: 0 gives 1, 150 gives 100, and 500 (low byte 244)
    // gives 100.
    int q = session->options[FMT_OPT_QUALITY] & 0xFF;
    a.quality = q < 1 ? 1 : q > 100 ? 100 : q;
    a.progressive = session->options[FMT_OPT_PROGRESSIVE] != 0;
    // Grey images go out as one component; an image with a colour palette
    // is written in the colours it shows, not as its index values.
    a.grey = img->bitsPerPixel <= 8 && hasGreyColours(img, a.pal);
    a.inComponents = a.grey ? 1 : 3;
    a.inSpace = a.grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // 8-bit grey, 24-bit and 32-bit rows go in unchanged (32-bit as BGRX, the fourth byte
    // ignored); every other depth is converted row by row.
    if (img->bitsPerPixel == 8 && a.grey)
        a.direct = true;
    else if (img->bitsPerPixel == 24)
        a.direct = true;
    else if (img->bitsPerPixel == 32) {
        a.direct = true;
        a.inSpace = JCS_EXT_BGRX;
        a.inComponents = 4;
    }
    // Kept in this frame because jpegEncode holds the jump point and must keep no object with a
    // destructor.
    std::vector<uint8_t> rowBuffer, greyBuffer;
    if (!a.direct) {
        rowBuffer.resize(static_cast<size_t>(img->width) * 3);
        greyBuffer.resize(static_cast<size_t>(img->width));
        a.rowBuffer = rowBuffer.data();
        a.greyBuffer = greyBuffer.data();
    }

    AtomicFile out;
    if (!atomicOpen(out, session->fileName))
        return 1;
    session->fileHandle = out.stream;
    auto* dest = new JpegDestinationManager{};
    dest->pub.init_destination = jpegInitDestination;
    dest->pub.empty_output_buffer = jpegEmptyOutput;
    dest->pub.term_destination = jpegTermDestination;
    // Set here because jpegInitDestination does nothing.
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBufferSize;
    dest->stream = out.stream;
    jpeg_compress_struct cinfo{};
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegSilentMessage;
    const int r = jpegEncode(&a, &cinfo, &err, dest);
    jpeg_destroy_compress(&cinfo);
    delete dest;
    // The stream belongs to the atomic file, which is committed or aborted next.
    session->fileHandle = nullptr;
    if (r != 0) {
        atomicAbort(out);
        return 1;
    }
    return atomicCommit(out) ? 0 : 1;
}

} // namespace qelfmt
