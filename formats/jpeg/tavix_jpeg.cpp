/*
 * Wraps libjpeg for TJPEGImage. The compressed bytes live in shared TJPEGData and are decoded
 * lazily into a TBitmap on the first GetBitmap. Assigning a bitmap drops the bytes, and Compress
 * re-encodes that bitmap when the image is saved. Every library run goes through RunDecode or
 * RunEncode, which catch the library's error exit with setjmp and keep all their state in a
 * DecodeJob or EncodeJob, so the long jump skips no destructor. Input comes from an in-memory
 * source manager and output goes to a growing malloc'ed block, while a progress manager enforces
 * the scan cap, polls for abort between scans and feeds MonitorProgress.
 */
#include "tavix_jpeg.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <jerror.h>

#include "SafeSaveFile.h"
#include "qel_jpeg_limits.h"

// ---------------------------------------------------------------------------
// Error manager
// ---------------------------------------------------------------------------

EJPEG::EJPEG(int code, std::string detail)
    : EInvalidGraphic("JPEG error #" + std::to_string(code)), code_(code), detail_(std::move(detail))
{
}

namespace {

constexpr int kErrAborted = 1001; // not an error: the decode was stopped

} // namespace

void RaiseJpegError(const TJpegErrorManager& mgr)
{
    // The code and text are those the error manager recorded at the library's error exit, or those
    // SetTooManyScans filled in.
    throw EJPEG(mgr.errorCode, mgr.errorText);
}

TJpegLimits& JpegLimits()
{
    // One process-wide set of limits, read by every decode and encode run.
    static TJpegLimits limits;
    return limits;
}

// ---------------------------------------------------------------------------
// Source, destination and progress managers
// ---------------------------------------------------------------------------

namespace {

// The compressed bytes are all in memory: the source hands them over at once
// and answers a fake end-of-image marker past their end, so that a truncated
// file decodes as far as its data goes (libjpeg then fills the rest) with a
// warning instead of an error.
struct TJpegSource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    size_t size;
};

// Handed out each time the real data runs out, so the decoder sees an end-of-image marker.
const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

extern "C" {

static void SourceInit(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
    // The whole buffer is exposed at once, so the library calls the fill routine only after
    // consuming all of it.
    src->pub.next_input_byte = src->data;
    src->pub.bytes_in_buffer = src->size;
}

static boolean SourceFill(j_decompress_ptr cinfo)
{
    // Raises a premature-end warning and supplies the two marker bytes; returning TRUE tells the
    // library data is available, so decoding ends rather than failing.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kFakeEOI;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

static void SourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    // A skip past the end refills with the 2-byte marker as often as needed; e.g. skipping 10 with
    // 3 bytes left refills four times and lands on the second marker byte.
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        SourceFill(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

// Nothing to release: the bytes belong to the caller.
static void SourceTerm(j_decompress_ptr) {}

} // extern "C"

void InstallSource(j_decompress_ptr cinfo, TJpegSource& src, const uint8_t* data, size_t size)
{
    src.pub.init_source = SourceInit;
    src.pub.fill_input_buffer = SourceFill;
    src.pub.skip_input_data = SourceSkip;
    // Restart-marker resync uses the library's default routine.
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = SourceTerm;
    // Left empty until init_source runs inside jpeg_read_header.
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.data = data;
    // The source only points at the bytes, which must stay alive and unchanged for the whole run.
    src.size = size;
    cinfo->src = &src.pub;
}

// The encoder writes into a growing malloc'ed block (no C++ allocation runs
// inside the library's frames).
struct TJpegDest {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    size_t capacity;
    size_t used;
};

extern "C" {

static void DestInit(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TJpegDest*>(cinfo->dest);
    // The block starts at 64 KiB and is freed by Compress's guard, not by the library.
    dest->capacity = 64 * 1024;
    dest->buffer = static_cast<JOCTET*>(std::malloc(dest->capacity));
    if (!dest->buffer)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    dest->used = 0;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

static boolean DestEmpty(j_compress_ptr cinfo)
{
    // Called when the whole buffer is full.
    auto* dest = reinterpret_cast<TJpegDest*>(cinfo->dest);
    // The block doubles and its new half becomes free space; e.g. 64 KiB grows to 128 KiB, with
    // output resuming at offset 65536.
    size_t grown = dest->capacity * 2;
    auto* bigger = static_cast<JOCTET*>(std::realloc(dest->buffer, grown));
    if (!bigger)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
    dest->buffer = bigger;
    // Output resumes right after the old capacity because the library calls this only when the
    // whole buffer is full.
    dest->pub.next_output_byte = bigger + dest->capacity;
    dest->pub.free_in_buffer = grown - dest->capacity;
    dest->capacity = grown;
    return TRUE;
}

static void DestTerm(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TJpegDest*>(cinfo->dest);
    // The byte count is the capacity minus the space still free.
    dest->used = dest->capacity - dest->pub.free_in_buffer;
}

} // extern "C"

struct TJpegProgress {
    jpeg_progress_mgr pub;
    TJPEGImage* owner;
    int maxScans;
    int lastScan;  // the scan the library was taking in at the last call
    bool aborted;  // the abort query said stop between two scans
};

bool PollAbort(TJPEGImage* owner) noexcept;

extern "C" {

static void ProgressMonitor(j_common_ptr cinfo)
{
    auto* prog = reinterpret_cast<TJpegProgress*>(cinfo->progress);
    if (cinfo->is_decompressor) {
        const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
        // A scan number past the cap stops the decode through the library's error exit, with the
        // cap as the message parameter.
        if (prog->maxScans > 0 && scan > prog->maxScans) {
            cinfo->err->msg_code = kErrTooManyScans;
            cinfo->err->msg_parm.i[0] = prog->maxScans;
            (*cinfo->err->error_exit)(cinfo);
        }
        // A multi-scan file is taken in whole before the first row comes
        // out: between two scans the user may stop it.
        if (scan != prog->lastScan) {
            prog->lastScan = scan;
            // Scan 1 never polls, so the first poll comes when the second scan begins.
            if (prog->owner && scan > 1 && PollAbort(prog->owner)) {
                prog->aborted = true;
                cinfo->err->msg_code = kErrAborted;
                (*cinfo->err->error_exit)(cinfo);
            }
        }
    }
    // The owner's timed progress runs on every library callback, for encoding and decoding alike.
    if (prog->owner)
        prog->owner->MonitorProgress(cinfo);
}

} // extern "C"

void InstallProgress(j_common_ptr cinfo, TJpegProgress& prog, TJPEGImage* owner)
{
    prog.pub.progress_monitor = ProgressMonitor;
    prog.pub.pass_counter = 0;
    prog.pub.pass_limit = 0;
    prog.pub.completed_passes = 0;
    prog.pub.total_passes = 0;
    prog.owner = owner;
    // The cap is read once, when the run starts.
    prog.maxScans = JpegLimits().maxScans;
    prog.lastScan = 0;
    prog.aborted = false;
    cinfo->progress = &prog.pub;
}

int64_t TickMs()
{
    using namespace std::chrono;
    // A monotonic clock, so the 500 ms throttle in MonitorProgress does not follow changes to the
    // wall clock.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Adobe's CMYK files (those with an APP14 "Adobe" marker, as Photoshop and
// ImageMagick write them) store the inks inverted: 255 is no ink.
inline uint8_t InkToValue(unsigned a, unsigned k)
{
    // Scales a by k/255 with rounding; e.g. a=200 and k=128 give (25600+127)/255 = 100.
    return uint8_t((a * k + 127) / 255);
}

void CmykRowToBGR(const uint8_t* src, uint8_t* dst, int width, bool inverted)
{
    // Output is in B, G, R order: blue comes from the third component and red from the first.
    if (inverted) {
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            unsigned k = src[3];
            dst[0] = InkToValue(src[2], k);
            dst[1] = InkToValue(src[1], k);
            dst[2] = InkToValue(src[0], k);
        }
    } else {
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            // Plain data stores ink amounts, so each channel and K are flipped before scaling;
            // e.g. all zeros give 255, white.
            unsigned k = 255u - src[3];
            dst[0] = InkToValue(255u - src[2], k);
            dst[1] = InkToValue(255u - src[1], k);
            dst[2] = InkToValue(255u - src[0], k);
        }
    }
}

void SetGreyTable(QelImage* img)
{
    // Index i shows grey level i, so an 8-bit grey bitmap's indices are its levels.
    for (int i = 0; i < 256; ++i)
        img->colors[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    img->colorCount = 256;
}

// A palette of the 6x6x6 colour cube and 40 greys, for 24-bit output on a
// display of 256 colours.
QelPalette* MakeHalftonePalette()
{
    QelPalette* pal = qelPaletteCreate(256);
    if (!pal)
        return nullptr;
    int n = 0;
    // The first 216 entries step each channel by 51 (0, 51, ..., 255), with blue varying fastest.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                pal->entries[n++] = QelRGBQuad{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0};
    // The last 40 entries are greys from 0 up to 249; e.g. i=39 gives (9945+20)/40 = 249.
    for (int i = 0; n < 256; ++i) {
        uint8_t v = uint8_t((i * 255 + 20) / 40);
        pal->entries[n++] = QelRGBQuad{v, v, v, 0};
    }
    return pal;
}

QelPalette* CopyPalette(const QelPalette* p)
{
    if (!p)
        return nullptr;
    // The count is clamped to 0..256, and every entry slot is copied whatever the count.
    QelPalette* copy = qelPaletteCreate(std::clamp(p->count, 0, 256));
    if (copy)
        std::memcpy(copy->entries, p->entries, sizeof copy->entries);
    return copy;
}

// Rows passed to the library per read or write call.
constexpr int kMaxBatch = 16;

} // namespace

// ---------------------------------------------------------------------------
// Jobs: everything one libjpeg run needs, kept out of the frame that calls
// setjmp so that nothing with a destructor is skipped by the jump back.
// ---------------------------------------------------------------------------

struct TJPEGImage::DecodeJob {
    // TooLarge and NoMemory end before any row is decoded; Failed leaves the message in err,
    // including the too-many-scans refusal.
    enum Result { Done, Failed, TooLarge, NoMemory };
    TJpegErrorManager err;
    TJpegSource src;
    TJpegProgress prog;
    jpeg_decompress_struct cinfo;
    // In
    TJPEGImage* owner;
    const uint8_t* data;
    size_t size;
    // Stops after the header, or, with wantScaledSize, after computing the scaled output
    // dimensions.
    bool headerOnly;
    bool wantScaledSize;
    // Installs the progress manager, which brings the scan cap, the abort between scans and timed
    // progress.
    bool useMonitor;
    // Out
    int width, height;
    bool grey;
    bool multiScan;
    // Created by the run and handed to the owner's bitmap through the row callback; the job never
    // frees it.
    QelImage* image;
    // Rows of the final pass read so far; after an interim pass it briefly holds the full height.
    int rowsDone;
    bool aborted;
    int warningCount;
    int firstWarningCode;
};

struct TJPEGImage::EncodeJob {
    TJpegErrorManager err;
    TJpegDest dest;
    TJpegProgress prog;
    jpeg_compress_struct cinfo;
    TJPEGImage* owner;
    // Borrowed from the owner's bitmap.
    const QelImage* image;
    bool aborted;
};

namespace {

// Noexcept bridges from the C-style runs back into the object.
bool PollAbort(TJPEGImage* owner) noexcept
{
    try {
        return owner->AbortRequested();
    } catch (...) {
        // An abort query that throws counts as a request to stop.
        return true;
    }
}

void SetTooManyScans(TJpegErrorManager& err, int maxScans)
{
    err.errorCode = kErrTooManyScans;
    // Fills the error manager as a library error would, so RaiseJpegError reports this case the
    // same way.
    std::snprintf(err.errorText, sizeof err.errorText, "Too many scans in progressive JPEG file (more than %d)",
                  maxScans);
}

} // namespace

// Reads the header, and for a decode all rows, into job.image. Locals of this
// frame are only PODs; results go to the job.
static int RunDecode(TJPEGImage::DecodeJob& job,
                     void (*rowsDone)(TJPEGImage::DecodeJob& job, int row, int height, bool redraw) noexcept,
                     const TJPEGImage& settings, const QelPalette* tempPal)
{
    j_decompress_ptr cinfo = &job.cinfo;
    cinfo->err = StandardJpegErrors(job.err);
    // Any library error longjmps back here and the decompressor is destroyed; only an abort raised
    // between scans counts as Done.
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(cinfo);
        if (job.useMonitor && job.prog.aborted) {
            // Stopped while the scans were taken in: the full-size bitmap
            // stands, with no row decoded.
            job.aborted = true;
            return TJPEGImage::DecodeJob::Done;
        }
        return TJPEGImage::DecodeJob::Failed;
    }
    jpeg_create_decompress(cinfo);
    // Caps libjpeg's working memory for this run.
    cinfo->mem->max_memory_to_use = JpegLimits().maxLibraryMemory;
    InstallSource(cinfo, job.src, job.data, job.size);
    if (job.useMonitor)
        InstallProgress(reinterpret_cast<j_common_ptr>(cinfo), job.prog, job.owner);
    // TRUE makes a stream holding only tables an error.
    jpeg_read_header(cinfo, TRUE);
    job.width = int(cinfo->image_width);
    job.height = int(cinfo->image_height);
    job.grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    job.multiScan = jpeg_has_multiple_scans(cinfo);
    // Callers that need neither rows nor the scaled size stop here with the full-size dimensions.
    if (job.headerOnly && !job.wantScaledSize) {
        jpeg_destroy_decompress(cinfo);
        return TJPEGImage::DecodeJob::Done;
    }

    cinfo->scale_num = 1;
    // The denominator is 2 raised to the scale value; e.g. a value of 3 decodes at 1/8 size.
    cinfo->scale_denom = 1u << int(settings.Scale());
    cinfo->do_fancy_upsampling = settings.Smoothing ? TRUE : FALSE;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // A file with one component always decodes to grey, whatever OutputDepth says.
    const bool greyOut = settings.Greyscale || cinfo->num_components == 1;
    // Grey output keeps all 256 levels in an 8-bit bitmap; only 8-bit colour
    // output is quantised, to a full 256-entry palette.
    const bool quantize = !greyOut && settings.OutputDepth == jf8Bit;
    if (greyOut)
        cinfo->out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        cinfo->out_color_space = JCS_CMYK;
    else if (quantize)
        cinfo->out_color_space = JCS_RGB; // the colour map comes in R, G, B planes
    else
        cinfo->out_color_space = JCS_EXT_BGR;
    // The library never quantises CMYK: four-component rows are turned into BGR below, so the
    // bitmap is 24-bit.
    if (cmyk && quantize)
        cinfo->out_color_space = JCS_CMYK; // converted below, then no palette
    const bool useQuant = quantize && !cmyk;
    if (useQuant) {
        cinfo->quantize_colors = TRUE;
        cinfo->desired_number_of_colors = 256;
    }
    // Best-speed mode uses the fast integer DCT, one-pass quantisation and ordered dither.
    if (settings.FastDecode == jpBestSpeed) {
        cinfo->dct_method = JDCT_IFAST;
        cinfo->two_pass_quantize = FALSE;
        cinfo->dither_mode = JDITHER_ORDERED;
    }
    // Kept so that the final pass of a buffered decode can restore these after the fast interim
    // passes.
    const J_DCT_METHOD finalDct = cinfo->dct_method;
    const boolean finalTwoPass = cinfo->two_pass_quantize;
    const J_DITHER_MODE finalDither = cinfo->dither_mode;
    // Scans are shown one by one only when incremental display is on and the file has several
    // scans; otherwise the library produces a single output pass.
    const bool buffered = settings.IncrementalDisplay && job.multiScan;
    if (buffered) {
        cinfo->buffered_image = TRUE;
        if (useQuant) {
            // Both quantiser modes are enabled before jpeg_start_decompress, so interim passes can
            // use one-pass quantising while the final pass may use two-pass.
            cinfo->enable_1pass_quant = TRUE;
            cinfo->enable_2pass_quant = finalTwoPass;
        }
    }
    // A palette set by the caller becomes the library's fixed colour map, so decoded indices refer
    // to it; at most 256 entries are used.
    if (useQuant && tempPal && tempPal->count > 0) {
        int count = std::min(tempPal->count, 256);
        cinfo->colormap = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                      JDIMENSION(count), 3);
        for (int i = 0; i < count; ++i) {
            cinfo->colormap[0][i] = tempPal->entries[i].red;
            cinfo->colormap[1][i] = tempPal->entries[i].green;
            cinfo->colormap[2][i] = tempPal->entries[i].blue;
        }
        cinfo->actual_number_of_colors = count;
    }
    // Output size for the chosen scale, rounded up; e.g. 1000x750 at denominator 4 gives 250x188.
    jpeg_calc_output_dimensions(cinfo);
    job.width = int(cinfo->output_width);
    job.height = int(cinfo->output_height);
    if (job.headerOnly) {
        jpeg_destroy_decompress(cinfo);
        return TJPEGImage::DecodeJob::Done;
    }

    // Refused when the pixel count passes the cap or qelJpegSizePlausible rejects these dimensions
    // for this many input bytes; the product is taken in 64 bits.
    if (int64_t(cinfo->output_width) * cinfo->output_height > JpegLimits().maxPixels ||
        !qelJpegSizePlausible(cinfo, int64_t(job.size))) {
        jpeg_destroy_decompress(cinfo);
        return TJPEGImage::DecodeJob::TooLarge;
    }
    // Every scan makes the library go over the whole coefficient buffer
    // again: a file with more scans than the cap is refused before the
    // first of them is decoded.
    if (job.multiScan && JpegLimits().maxScans > 0 &&
        qelJpegTooManyScans(job.data, job.size, JpegLimits().maxScans)) {
        jpeg_destroy_decompress(cinfo);
        SetTooManyScans(job.err, JpegLimits().maxScans);
        return TJPEGImage::DecodeJob::Failed;
    }
    // 8 bits per pixel for grey or palette output, 24 for colour and CMYK.
    job.image = qelImageCreate(int32_t(cinfo->output_width), int32_t(cinfo->output_height),
                               (greyOut || useQuant) ? 8 : 24);
    if (!job.image) {
        jpeg_destroy_decompress(cinfo);
        return TJPEGImage::DecodeJob::NoMemory;
    }
    if (greyOut)
        SetGreyTable(job.image);
    rowsDone(job, -1, 0, false); // the bitmap exists: hand it to the owner

    jpeg_start_decompress(cinfo);
    const int width = int(cinfo->output_width);
    const int height = int(cinfo->output_height);
    uint8_t* const base = job.image->pixels;
    const size_t stride = size_t(job.image->stride);
    // saw_Adobe_marker selects the inverted-ink formula in CmykRowToBGR.
    const bool inverted = cmyk && cinfo->saw_Adobe_marker;
    JSAMPARRAY cmykRows = nullptr;
    // CMYK rows need 4 bytes per pixel, but bitmap rows hold 3, so they are decoded into this
    // scratch batch and converted into the bitmap.
    if (cmyk)
        cmykRows = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               JDIMENSION(width) * 4, kMaxBatch);
    JSAMPROW rows[kMaxBatch];

    if (buffered) {
        // Show each scan as it arrives, with the fast settings.
        while (!jpeg_input_complete(cinfo)) {
            cinfo->dct_method = JDCT_IFAST;
            if (useQuant) {
                cinfo->two_pass_quantize = FALSE;
                cinfo->dither_mode = JDITHER_ORDERED;
            }
            jpeg_start_output(cinfo, cinfo->input_scan_number);
            // The colour map is copied only once, from the first interim pass; libjpeg keeps it in
            // R, G, B planes, while the bitmap's entries are B, G, R.
            if (useQuant && job.image->colorCount == 0) {
                job.image->colorCount = cinfo->actual_number_of_colors;
                for (int i = 0; i < cinfo->actual_number_of_colors; ++i)
                    job.image->colors[i] = QelRGBQuad{cinfo->colormap[2][i], cinfo->colormap[1][i],
                                                      cinfo->colormap[0][i], 0};
            }
            while (cinfo->output_scanline < cinfo->output_height) {
                const int first = int(cinfo->output_scanline);
                // The last batch may be shorter; e.g. height 40 reads 16, 16, then 8.
                const int n = std::min(kMaxBatch, height - first);
                for (int i = 0; i < n; ++i)
                    rows[i] = cmyk ? cmykRows[i] : base + size_t(first + i) * stride;
                const int got = int(jpeg_read_scanlines(cinfo, rows, JDIMENSION(n)));
                if (cmyk)
                    for (int i = 0; i < got; ++i)
                        CmykRowToBGR(cmykRows[i], base + size_t(first + i) * stride, width, inverted);
                // An abort in an interim pass keeps the rows drawn so far and skips the final
                // pass.
                if (PollAbort(job.owner)) {
                    job.aborted = true;
                    break;
                }
            }
            if (job.aborted)
                break;
            jpeg_finish_output(cinfo);
            job.rowsDone = height;
            // A whole interim picture is ready, so the owner is asked to redraw it.
            rowsDone(job, height, height, true);
        }
        if (!job.aborted) {
            cinfo->dct_method = finalDct;
            cinfo->two_pass_quantize = finalTwoPass;
            cinfo->dither_mode = finalDither;
            // With two-pass quantising and no caller palette, the interim map is dropped so that
            // the final pass computes its own.
            if (useQuant && finalTwoPass && !tempPal)
                cinfo->colormap = nullptr; // the final pass builds its own
            // Starts the final output pass, with the original settings; the loop below reads its
            // rows.
            jpeg_start_output(cinfo, cinfo->input_scan_number);
        }
    }

    // With quantising, the table comes from the library's map unless a caller palette fixed it;
    // buffered one-pass output has already copied the map in its first interim pass.
    if (!job.aborted && useQuant && (!buffered || finalTwoPass) && !(tempPal && tempPal->count > 0)) {
        job.image->colorCount = cinfo->actual_number_of_colors;
        for (int i = 0; i < cinfo->actual_number_of_colors; ++i)
            job.image->colors[i] =
                QelRGBQuad{cinfo->colormap[2][i], cinfo->colormap[1][i], cinfo->colormap[0][i], 0};
    } else if (useQuant && tempPal && tempPal->count > 0 && job.image->colorCount == 0) {
        // With a caller palette, the table takes that palette's entries unless an interim pass
        // already filled it.
        job.image->colorCount = std::min(tempPal->count, 256);
        std::memcpy(job.image->colors, tempPal->entries, sizeof(QelRGBQuad) * size_t(job.image->colorCount));
    }

    if (!job.aborted) {
        // Restarted so that it counts rows of the final pass only.
        job.rowsDone = 0;
        while (cinfo->output_scanline < cinfo->output_height) {
            const int first = int(cinfo->output_scanline);
            const int n = std::min(kMaxBatch, height - first);
            for (int i = 0; i < n; ++i)
                rows[i] = cmyk ? cmykRows[i] : base + size_t(first + i) * stride;
            const int got = int(jpeg_read_scanlines(cinfo, rows, JDIMENSION(n)));
            if (cmyk)
                for (int i = 0; i < got; ++i)
                    CmykRowToBGR(cmykRows[i], base + size_t(first + i) * stride, width, inverted);
            job.rowsDone = int(cinfo->output_scanline);
            rowsDone(job, job.rowsDone, height, false);
            // Polled after each batch; a stop keeps the rows read so far.
            if (PollAbort(job.owner)) {
                job.aborted = true;
                break;
            }
        }
    }
    if (job.aborted) {
        // An aborted run discards the library's state without reading further, and the partly
        // filled bitmap stays.
        jpeg_abort_decompress(cinfo);
    } else {
        // A buffered decode closes its final output pass before finishing.
        if (buffered)
            jpeg_finish_output(cinfo);
        jpeg_finish_decompress(cinfo);
    }
    // Warnings, such as SourceFill's premature end of data, are counted by the error manager; only
    // the first one is passed on later.
    job.warningCount = job.err.warningCount;
    job.firstWarningCode = job.err.firstWarningCode;
    jpeg_destroy_decompress(cinfo);
    return TJPEGImage::DecodeJob::Done;
}

// Encodes job.image. Rows of a 24-bit image go to the library as they are;
// other depths are expanded one row at a time.
static bool RunEncode(TJPEGImage::EncodeJob& job,
                      void (*rowsDone)(TJPEGImage::EncodeJob& job, int row, int height, bool redraw) noexcept,
                      const TJPEGImage& settings)
{
    j_compress_ptr cinfo = &job.cinfo;
    cinfo->err = StandardJpegErrors(job.err);
    // Cleared before setjmp so that the owner's guard can free the block whether or not DestInit
    // ran.
    job.dest.buffer = nullptr;
    job.dest.capacity = 0;
    job.dest.used = 0;
    // Any library error comes back here, and the partly filled output block is left for the caller
    // to free.
    if (setjmp(job.err.jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    // Encoding always installs the progress manager; its scan checks apply to decompressors only.
    InstallProgress(reinterpret_cast<j_common_ptr>(cinfo), job.prog, job.owner);
    job.dest.pub.init_destination = DestInit;
    job.dest.pub.empty_output_buffer = DestEmpty;
    job.dest.pub.term_destination = DestTerm;
    cinfo->dest = &job.dest.pub;

    const QelImage* img = job.image;
    const int width = img->width;
    const int height = img->height;
    const bool direct24 = img->bitsPerPixel == 24;
    const bool direct32 = img->bitsPerPixel == 32;
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    // 24-bit rows go as BGR, while 32-bit rows and rows expanded from other depths go as four-byte
    // BGRX.
    cinfo->input_components = direct24 ? 3 : 4;
    cinfo->in_color_space = direct24 ? JCS_EXT_BGR : JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);
    // TRUE keeps quantisation table entries within the 8-bit baseline range.
    jpeg_set_quality(cinfo, settings.Quality, TRUE);
    if (settings.Greyscale)
        jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    if (settings.ProgressiveWrite)
        jpeg_simple_progression(cinfo);

    JSAMPARRAY expanded = nullptr;
    // Palette and other depths are expanded row by row into this scratch batch of BGRA pixels.
    if (!direct24 && !direct32)
        expanded = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               JDIMENSION(width) * 4, kMaxBatch);
    JSAMPROW rows[kMaxBatch];
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        const int first = int(cinfo->next_scanline);
        // Reported with the row about to be written and before the abort poll, so this never
        // reaches 100%.
        rowsDone(job, first, height, false);
        if (PollAbort(job.owner)) {
            job.aborted = true;
            break;
        }
        const int n = std::min(kMaxBatch, height - first);
        for (int i = 0; i < n; ++i) {
            uint8_t* src = img->pixels + size_t(first + i) * size_t(img->stride);
            if (expanded) {
                RowToBGRA(src, img->bitsPerPixel, img->colors, img->colorCount, width,
                          reinterpret_cast<BGRA*>(expanded[i]));
                rows[i] = expanded[i];
            } else {
                rows[i] = src;
            }
        }
        // The whole batch is taken at once because DestEmpty always returns TRUE and the
        // destination never suspends.
        jpeg_write_scanlines(cinfo, rows, JDIMENSION(n));
    }
    // A cancelled encode still returns true, with job.aborted set, and the caller discards the
    // bytes.
    if (job.aborted)
        jpeg_abort_compress(cinfo);
    else
        jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

// ---------------------------------------------------------------------------
// TJPEGImage
// ---------------------------------------------------------------------------

int TJPEGImage::ScreenBitsPerPixel()
{
    // Computed once per process; outside a GUI application, or without a primary screen, it
    // assumes 24 bits.
    static const int bits = [] {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            if (QScreen* screen = QGuiApplication::primaryScreen())
                return screen->depth();
        return 24;
    }();
    return bits;
}

TJPEGImage::TJPEGImage() : data_(std::make_shared<TJPEGData>())
{
    // On a display of 8 bits or fewer, decodes default to 8-bit palette output.
    if (ScreenBitsPerPixel() <= 8)
        OutputDepth = jf8Bit;
}

TJPEGImage::~TJPEGImage()
{
    // The image owns its temporary palette; the bitmap goes with its unique_ptr.
    qelPaletteFree(tempPal_);
}

void TJPEGImage::SetScale(TJPEGScale s)
{
    // A new scale drops the decoded bitmap and marks the scaled size stale, so Width and Height
    // recompute it.
    if (s != scale_) {
        FreeBitmap();
        scale_ = s;
        needRecalc_ = true;
    }
}

void TJPEGImage::NewData()
{
    // The shared data is replaced, not cleared, so images assigned from this one keep their bytes.
    data_ = std::make_shared<TJPEGData>();
}

void TJPEGImage::FreeBitmap()
{
    bitmap_.reset();
}

void TJPEGImage::Changed()
{
    if (OnChange)
        OnChange(*this);
}

void TJPEGImage::Progress(TProgressStage stage, int percent, bool redraw, const QRect& r, const QString& text)
{
    if (OnProgress)
        OnProgress(*this, stage, percent, redraw, r, text);
}

bool TJPEGImage::AbortRequested()
{
    // The abort callback is given null, not this image.
    return OnAbortQuery ? OnAbortQuery(nullptr) : false;
}

void TJPEGImage::MonitorProgress(j_common_ptr cinfo)
{
    // Called from inside the library: nothing may be thrown from here.
    try {
        jpeg_progress_mgr* p = cinfo->progress;
        const int64_t now = TickMs();
        // The first call only starts the clock; after that, reports come at most every 500 ms.
        if (lastTick_ < 0) {
            lastTick_ = now;
            return;
        }
        if (now - lastTick_ < 500)
            return;
        lastTick_ = now;
        if (p->total_passes <= 0 || p->pass_limit <= 0)
            return;
        // The current pass's fraction is added to the finished passes and taken over the total;
        // e.g. counter 50 of 200 with 1 of 4 passes done gives (0.25+1)*100/4 = 31.
        const int percent = int(((double(p->pass_counter) / double(p->pass_limit)) + p->completed_passes) * 100.0 /
                                p->total_passes);
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        QRect r;
        if (decoding_ && cinfo->is_decompressor) {
            auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
            int row = int(d->output_scanline);
            // When the row went back, because a new output pass began, the band runs to the bottom
            // of the image.
            int bottom = row < lastRow_ ? int(d->output_height) : row;
            r = QRect(0, lastRow_, int(d->output_width), bottom - lastRow_);
            lastRow_ = row;
        }
        // Redraw is asked for only when the band is at least 4 rows high.
        Progress(psRunning, percent, r.height() >= 4, r, QString());
    } catch (...) {
    }
}

void TJPEGImage::Assign(const TJPEGImage& source)
{
    if (&source == this)
        return;
    // The compressed data is shared rather than copied; a bitmap, if any, is deep-copied.
    data_ = source.data_;
    FreeBitmap();
    if (source.bitmap_) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(*source.bitmap_);
        bitmap_ = std::move(copy);
    }
    needRecalc_ = true;
    Changed();
}

void TJPEGImage::Assign(const TBitmap& source)
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(source);
    AssignBitmap(std::move(copy));
}

void TJPEGImage::AssignBitmap(std::unique_ptr<TBitmap> bitmap)
{
    bitmap_ = std::move(bitmap);
    // A new bitmap invalidates the compressed bytes, and Compress rebuilds them on save.
    NewData();
    aborted_ = false;
    Changed();
}

void TJPEGImage::AssignTo(TBitmap& dest)
{
    dest.Assign(GetBitmap());
}

void TJPEGImage::Draw(QPainter& painter, const QRectF& target)
{
    TBitmap& bmp = GetBitmap();
    bmp.Draw(painter, target, QRect(0, 0, bmp.Width(), bmp.Height()));
}

bool TJPEGImage::Equals(const TJPEGImage& other) const
{
    // Two images with bytes compare by content; otherwise they are equal only when they share the
    // same data object.
    if (data_->hasData && other.data_->hasData)
        return data_->data == other.data_->data;
    return data_ == other.data_;
}

bool TJPEGImage::Empty() const
{
    if (data_->hasData)
        return false;
    return !bitmap_ || bitmap_->Empty();
}

int TJPEGImage::Width()
{
    if (bitmap_)
        return bitmap_->Width();
    // Without a bitmap, full size comes from the stored header values, and any other scale needs a
    // header pass for the scaled size.
    if (scale_ == jsFullSize)
        return data_->width;
    CalcScaledSize();
    return scaledWidth_;
}

int TJPEGImage::Height()
{
    if (bitmap_)
        return bitmap_->Height();
    if (scale_ == jsFullSize)
        return data_->height;
    CalcScaledSize();
    return scaledHeight_;
}

void TJPEGImage::SetWidth(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

void TJPEGImage::SetHeight(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

const QelPalette* TJPEGImage::GetPalette()
{
    if (bitmap_)
        return bitmap_->Palette();
    if (tempPal_)
        return tempPal_;
    // 24-bit output shown on a display of 8 bits or fewer gets the halftone palette, created once
    // and kept in tempPal_.
    if (OutputDepth == jf24Bit && ScreenBitsPerPixel() <= 8) {
        tempPal_ = MakeHalftonePalette();
        return tempPal_;
    }
    return nullptr;
}

void TJPEGImage::SetPalette(const QelPalette* palette)
{
    // Setting the palette the image already holds does nothing.
    if (palette == tempPal_)
        return;
    bool dropped = false;
    // A different palette drops the decoded bitmap, so the next decode maps to the copy kept in
    // tempPal_, which RunDecode is given.
    if (bitmap_ && bitmap_->Palette() != palette) {
        FreeBitmap();
        dropped = true;
    }
    qelPaletteFree(tempPal_);
    tempPal_ = CopyPalette(palette);
    // Changed fires only when a bitmap was dropped.
    if (dropped) {
        paletteModified_ = true;
        Changed();
    }
}

void TJPEGImage::LoadFromMemory(const uint8_t* bytes, size_t count)
{
    LoadFromMemory(std::vector<uint8_t>(bytes, bytes + count));
}

void TJPEGImage::LoadFromMemory(std::vector<uint8_t> bytes)
{
    NewData();
    FreeBitmap();
    aborted_ = false;
    // A stream of no bytes holds no picture: the image stays empty and the
    // library is not asked.
    data_->data = std::move(bytes);
    data_->hasData = !data_->data.empty();
    needRecalc_ = true;
    // The header pass runs now, so a damaged or non-JPEG stream throws here, after the bytes have
    // been stored.
    if (data_->hasData)
        ReadHeader();
    // Marked so that the first Decode announces Changed once the palette is known.
    paletteModified_ = true;
    Changed();
}

void TJPEGImage::LoadFromStream(QIODevice& stream)
{
    QByteArray all = stream.readAll();
    LoadFromMemory(reinterpret_cast<const uint8_t*>(all.constData()), size_t(all.size()));
}

void TJPEGImage::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInvalidGraphic(("Cannot open file \"" + fileName + "\"").toStdString());
    const qint64 size = f.size();
    // A size that cannot be held in a size_t is refused as a read error.
    if (size < 0 || uint64_t(size) > uint64_t(SIZE_MAX))
        throw EReadError("Stream read error");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && f.read(reinterpret_cast<char*>(bytes.data()), size) != size)
        throw EReadError("Stream read error");
    LoadFromMemory(std::move(bytes));
}

void TJPEGImage::ReadData(QIODevice& stream)
{
    uint8_t count[4];
    if (stream.read(reinterpret_cast<char*>(count), 4) != 4)
        throw EReadError("Stream read error");
    // The count is little-endian; e.g. bytes 0x10 0x27 0 0 give 10000.
    const uint32_t n = uint32_t(count[0]) | (uint32_t(count[1]) << 8) | (uint32_t(count[2]) << 16) |
                       (uint32_t(count[3]) << 24);
    // Read in pieces so that a bogus count cannot make us allocate more than
    // the stream really holds.
    std::vector<uint8_t> bytes;
    uint32_t left = n;
    while (left > 0) {
        // Pieces are at most 1 MiB, and a short read throws before the vector grows any further.
        const uint32_t piece = std::min<uint32_t>(left, 1u << 20);
        const size_t at = bytes.size();
        bytes.resize(at + piece);
        if (stream.read(reinterpret_cast<char*>(bytes.data() + at), piece) != qint64(piece))
            throw EReadError("Stream read error");
        left -= piece;
    }
    // A count of zero loads an empty image, and the library is not called.
    LoadFromMemory(std::move(bytes));
}

void TJPEGImage::ReadHeader()
{
    DecodeJob job{};
    job.owner = this;
    job.data = data_->data.data();
    job.size = data_->data.size();
    job.headerOnly = true;
    auto noRows = [](DecodeJob&, int, int, bool) noexcept {};
    // Any failure of the header pass throws the library's error.
    if (RunDecode(job, noRows, *this, nullptr) != DecodeJob::Done)
        RaiseJpegError(job.err);
    data_->width = job.width;
    data_->height = job.height;
    data_->greyscale = job.grey;
    // A later encode therefore keeps the file's own choice of progressive or standard.
    ProgressiveWrite = job.multiScan;
}

void TJPEGImage::CalcScaledSize()
{
    // Cached until SetScale or new data sets needRecalc_ again.
    if (!needRecalc_)
        return;
    if (!data_->hasData || data_->data.empty()) {
        scaledWidth_ = scaledHeight_ = 0;
        needRecalc_ = false;
        return;
    }
    DecodeJob job{};
    job.owner = this;
    job.data = data_->data.data();
    job.size = data_->data.size();
    job.headerOnly = true;
    job.wantScaledSize = true;
    auto noRows = [](DecodeJob&, int, int, bool) noexcept {};
    if (RunDecode(job, noRows, *this, nullptr) != DecodeJob::Done)
        RaiseJpegError(job.err);
    scaledWidth_ = job.width;
    scaledHeight_ = job.height;
    // This can only set ProgressiveWrite, never clear it.
    if (job.multiScan)
        ProgressiveWrite = true;
    needRecalc_ = false;
}

TBitmap& TJPEGImage::GetBitmap()
{
    if (!bitmap_)
        Decode();
    return *bitmap_;
}

std::unique_ptr<TBitmap> TJPEGImage::TakeBitmap()
{
    GetBitmap();
    // The image gives up its bitmap, so the next access decodes again.
    return std::move(bitmap_);
}

void TJPEGImage::Decode()
{
    auto bmp = std::make_unique<TBitmap>();
    // Without data the bitmap is an empty placeholder and the library is not run.
    if (!data_->hasData || data_->data.empty()) {
        bitmap_ = std::move(bmp);
        decodedRows_ = 0;
        return;
    }
    DecodeJob job{};
    job.owner = this;
    job.data = data_->data.data();
    job.size = data_->data.size();
    job.useMonitor = true;
    // The empty bitmap is installed before decoding, so that the row callback can attach the pixel
    // block and progress handlers can draw rows as they arrive.
    bitmap_ = std::move(bmp);
    decoding_ = true;
    lastTick_ = -1;
    lastPercent_ = -1;
    lastRow_ = 0;
    decodedRows_ = 0;
    // Only a palette made by the decode itself, not one the caller set, marks the palette as
    // changed.
    bool ownPalette = !tempPal_;
    bool ok = false;
    Progress(psStarting, 0, false, QRect(), QString());
    struct EndGuard {
        TJPEGImage* self;
        bool& ok;
        ~EndGuard()
        {
            // Runs on every exit, throws included: the ending report says 100 only after success,
            // and a palette change is announced once.
            self->decoding_ = false;
            try {
                self->Progress(psEnding, ok ? 100 : 0, false, QRect(), QString());
            } catch (...) {
            }
            if (self->paletteModified_) {
                self->paletteModified_ = false;
                try {
                    self->Changed();
                } catch (...) {
                }
            }
        }
    } endGuard{this, ok};

    auto rowsDone = [](DecodeJob& job, int row, int height, bool redraw) noexcept {
        TJPEGImage* owner = job.owner;
        try {
            if (row < 0) {
                // The block exists: the owner's bitmap takes it now, so that
                // a progress handler can show the rows as they arrive.
                owner->bitmap_->AttachHandles(job.image, nullptr);
                return;
            }
            if (redraw) // a whole interim pass of a multi-scan file
                owner->Progress(psRunning, std::max(0, owner->lastPercent_), true,
                                QRect(0, 0, owner->bitmap_->Width(), height), QStringLiteral("Reading JPEG"));
            else if (height > 0)
                owner->Progress(psRunning, int(int64_t(row) * 100 / height), false, QRect(),
                                QStringLiteral("Reading JPEG"));
        } catch (...) {
        }
    };
    // tempPal_ becomes the fixed colour map when the caller set a palette.
    const int result = RunDecode(job, rowsDone, *this, tempPal_);
    decodedRows_ = job.rowsDone;
    // On any failure the bitmap, with any block already attached, is dropped before the error is
    // thrown.
    if (result != DecodeJob::Done)
        FreeBitmap();
    if (result == DecodeJob::TooLarge)
        throw EInvalidGraphic("JPEG image too large (" + std::to_string(job.width) + " x " +
                              std::to_string(job.height) + " pixels)");
    if (result == DecodeJob::NoMemory)
        throw EInvalidGraphic("Not enough memory to decode JPEG image (" + std::to_string(job.width) + " x " +
                              std::to_string(job.height) + " pixels)");
    if (result == DecodeJob::Failed)
        RaiseJpegError(job.err);
    // An abort is not an error: the partial bitmap stays, and aborted_ records that it is partial.
    aborted_ = job.aborted;
    // Attached here only if the row callback has not already done it.
    if (bitmap_->Empty())
        bitmap_->AttachHandles(job.image, nullptr);
    if (bitmap_->BitsPerPixel() == 8) {
        // For an 8-bit result, the bitmap's palette is built from the colour table the decode
        // filled in.
        bitmap_->SyncPaletteFromColors();
        if (ownPalette)
            paletteModified_ = true;
    }
    // Only the first warning is passed on, with its code and text.
    if (job.warningCount > 0 && OnWarning)
        OnWarning(*this, job.firstWarningCode, QString::fromLocal8Bit(job.err.firstWarningText));
    // Stops at 99; the guard's final report gives 100.
    Progress(psRunning, 99, false, QRect(), QStringLiteral("Reading JPEG"));
    ok = true;
}

void TJPEGImage::Compress()
{
    aborted_ = false;
    // The shared data is replaced, not overwritten, so images sharing it keep their bytes.
    if (data_->hasData)
        NewData();
    // Marked as holding data even when there is no bitmap to encode, so SaveToStream then writes
    // nothing instead of compressing again.
    data_->hasData = true;
    if (!bitmap_ || bitmap_->Empty() || bitmap_->Width() == 0 || bitmap_->Height() == 0)
        return;
    data_->width = bitmap_->Width();
    data_->height = bitmap_->Height();
    data_->greyscale = Greyscale;

    EncodeJob job{};
    job.owner = this;
    job.image = bitmap_->Handle();
    decoding_ = false;
    lastTick_ = -1;
    lastPercent_ = -1;
    bool ok = false;
    Progress(psStarting, 0, false, QRect(), QString());
    struct EndGuard {
        TJPEGImage* self;
        bool& ok;
        TJpegDest& dest;
        ~EndGuard()
        {
            // The block DestInit malloc'ed is freed here on every path.
            std::free(dest.buffer);
            try {
                self->Progress(psEnding, ok ? 100 : 0, false, QRect(), QString());
            } catch (...) {
            }
        }
    } endGuard{this, ok, job.dest};
    auto rowsDone = [](EncodeJob& job, int row, int height, bool) noexcept {
        try {
            // height is never 0 here, because empty bitmaps returned earlier.
            job.owner->Progress(psRunning, int(int64_t(row) * 100 / height), false, QRect(),
                            QStringLiteral("Writing JPEG"));
        } catch (...) {
        }
    };
    if (!RunEncode(job, rowsDone, *this)) {
        // The partial output is discarded by replacing the data before the error is thrown.
        NewData();
        RaiseJpegError(job.err);
    }
    if (job.aborted) {
        // A cancelled encode keeps nothing: a later save must not write a
        // cut-off file.
        NewData();
        aborted_ = true;
        return;
    }
    // The bytes are copied out of the malloc'ed block, which the guard then frees.
    data_->data.assign(job.dest.buffer, job.dest.buffer + job.dest.used);
    ok = true;
}

void TJPEGImage::SaveToStream(QIODevice& stream)
{
    if (!data_->hasData)
        Compress();
    // A cancelled compress is reported as EAbort, and nothing is written to the stream.
    if (aborted_)
        throw EAbort();
    const auto& bytes = data_->data;
    if (!bytes.empty() &&
        stream.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        throw EInvalidGraphic("Stream write error");
}

void TJPEGImage::SaveToFile(const QString& fileName)
{
    // Encode before the file is touched: a failure or a cancel leaves the
    // target as it was.
    if (!data_->hasData)
        Compress();
    if (aborted_)
        throw EAbort();
    SafeSaveFile file(fileName);
    if (!file.Open())
        throw EInvalidGraphic(("Cannot create file \"" + fileName + "\"").toStdString());
    SaveToStream(file);
    if (!file.Commit())
        throw EInvalidGraphic(("Cannot write file \"" + fileName + "\"").toStdString());
}

void TJPEGImage::WriteData(QIODevice& stream)
{
    const auto& bytes = data_->data;
    // An image without data writes a zero count, which ReadData loads back as an empty image.
    const uint32_t n = data_->hasData ? uint32_t(bytes.size()) : 0;
    const uint8_t count[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    if (stream.write(reinterpret_cast<const char*>(count), 4) != 4 ||
        (n > 0 && stream.write(reinterpret_cast<const char*>(bytes.data()), qint64(n)) != qint64(n)))
        throw EInvalidGraphic("Stream write error");
}

void TJPEGImage::LoadFromClipboardFormat()
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip)
        return;
    auto bmp = std::make_unique<TBitmap>();
    // Throws when the clipboard image cannot be turned into a bitmap.
    if (!bmp->FromQImage(clip->image()))
        throw EInvalidGraphic("Unsupported clipboard format");
    // The clipboard bitmap replaces the compressed data.
    AssignBitmap(std::move(bmp));
}

void TJPEGImage::SaveToClipboardFormat()
{
    if (QClipboard* clip = QGuiApplication::clipboard())
        clip->setImage(GetBitmap().ToQImage());
}
