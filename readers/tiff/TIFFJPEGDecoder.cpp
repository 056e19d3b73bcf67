/*
 * Decodes JPEG-coded TIFF strips or tiles through libjpeg, feeding it from memory by a source
 * manager kept inside State. BeginDecoding creates the decompressor once and, when the file has a
 * JPEG tables field, reads it as a tables-only stream so later strips may leave those tables out.
 * DecodeBlock then reads each strip's header, checks it against the image's expected size,
 * component count, precision and sampling, and writes whole scanlines. EndDecoding or the
 * destructor destroys the decompressor. A libjpeg error jumps back to the setjmp set in each of
 * these entry points, which turns it into an exception.
 */
#include "TIFFJPEGDecoder.h"

#include "readers/JpegErrorManager.h"
#include "GraphicErrors.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

// The source manager is a member here, not a separate object, so the callbacks can get back from
// cinfo->src to the whole State through StateOf.
struct TTIFFJPEGDecoder::State {
    jpeg_decompress_struct info{};
    TJpegErrorManager errors{};
    jpeg_source_mgr source{};
    bool created = false;
    bool tablesMode = false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    const uint8_t* tables = nullptr;
    size_t tablesSize = 0;
    // Points at the decoder's own FWarning; a null pointer or an empty function means no warning
    // is shown.
    TTIFFJPEGDecoder::TWarning* warning = nullptr;
    // Subsampling steps for the first component, taken from the image's chroma subsampling; 1 when
    // the image gives fewer than two values.
    uint16_t stepX = 1, stepY = 1;
    // Bytes between output rows in the target; 0 makes DecodeBlock refuse the strip as a
    // fractional scanline.
    uint32_t rowStride = 0;
    // What the strip must hold, set before libjpeg is called.
    uint32_t expectW = 0, expectH = 0;
    // Components the strip must have: the image's sample count for contiguous samples, or 1 per
    // plane when samples are stored as separate planes.
    int wantComponents = 0;
    bool contiguous = true;
};

namespace {

using State = TTIFFJPEGDecoder::State;

const uint8_t kEndOfImage[2] = {0xFF, 0xD9};

State* StateOf(j_decompress_ptr cinfo)
{
    // Subtracts the source member's offset from the pointer libjpeg holds, which is only valid
    // because cinfo->src is always set to &State::source.
    return reinterpret_cast<State*>(reinterpret_cast<char*>(cinfo->src) - offsetof(State, source));
}

extern "C" {

static void InitSource(j_decompress_ptr cinfo)
{
    State* s = StateOf(cinfo);
    const bool tables = s->tablesMode;
    // The same callback serves both reads: the tables field during BeginDecoding and the strip's
    // bytes during DecodeBlock, switched by tablesMode.
    cinfo->src->next_input_byte = tables ? s->tables : s->data;
    cinfo->src->bytes_in_buffer = tables ? s->tablesSize : s->size;
}

static boolean FillInput(j_decompress_ptr cinfo)
{
    State* s = StateOf(cinfo);
    if (s->warning && *s->warning)
        (*s->warning)("JPEG decompression error. Unexpected end of input.", "Warning");
    // libjpeg only asks for more input once the buffer is used up, so this hands it an
    // end-of-image marker and lets decoding finish with what it has instead of failing.
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

static void SkipInput(j_decompress_ptr cinfo, long n)
{
    if (n <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    // Skipping past the end calls FillInput until the request fits, so an oversized skip ends on
    // the two end-of-image bytes, each call also showing the warning.
    while (size_t(n) > src->bytes_in_buffer) {
        n -= long(src->bytes_in_buffer);
        FillInput(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= size_t(n);
}

static void TermSource(j_decompress_ptr) {}

} // extern "C"

[[noreturn]] void Raise(const TJpegErrorManager& e)
{
    // Called right after a longjmp back to a setjmp; the error code left by the error manager
    // becomes the message.
    throw EInvalidGraphic("JPEG error #" + std::to_string(e.errorCode));
}

} // namespace

TTIFFJPEGDecoder::TTIFFJPEGDecoder(TImageProperties& properties, TWarning warning)
    : FImageHeader(properties), FWarning(std::move(warning)), FState(std::make_unique<State>())
{
    // Without a tables field the tables pointer stays null, and BeginDecoding then reads no
    // tables.
    if (!FImageHeader.JpegTableData.empty()) {
        FState->tables = FImageHeader.JpegTableData.data();
        FState->tablesSize = FImageHeader.JpegTableData.size();
    }
    FState->warning = &FWarning;
}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder()
{
    if (FState->created) {
        // A libjpeg error while destroying jumps back here with a nonzero result, so the destroy
        // is skipped rather than thrown out of a destructor.
        if (setjmp(FState->errors.jump) == 0)
            jpeg_destroy_decompress(&FState->info);
        FState->created = false;
    }
}

void TTIFFJPEGDecoder::BeginDecoding()
{
    State& s = *FState;
    // Only the first call sets up libjpeg; later calls keep the existing decompressor and the
    // tables it has read.
    if (s.created)
        return;
    s.info.err = StandardJpegErrors(s.errors);
    if (setjmp(s.errors.jump))
        Raise(s.errors);
    jpeg_create_decompress(&s.info);
    s.created = true;
    const TByteArray& sub = FImageHeader.ChromaSubsampling;
    s.stepX = sub.size() >= 2 ? sub[0] : 1;
    s.stepY = sub.size() >= 2 ? sub[1] : 1;
    s.source.init_source = InitSource;
    s.source.fill_input_buffer = FillInput;
    s.source.skip_input_data = SkipInput;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = TermSource;
    s.info.src = &s.source;
    if (s.tables) {
        s.tablesMode = true;
        // Passing FALSE lets the header read accept a tables-only stream; anything else means the
        // field does not hold bare tables.
        if (jpeg_read_header(&s.info, FALSE) != JPEG_HEADER_TABLES_ONLY) {
            s.tablesMode = false;
            throw EGraphicCompression("Bogus JPEG tables field.");
        }
    }
    s.tablesMode = false;
}

void TTIFFJPEGDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize,
                                   int32_t unpackedSize)
{
    State& s = *FState;
    if (!s.created || !source || !target || packedSize <= 0)
        return;
    const TImageProperties& p = FImageHeader;
    // Set before libjpeg is called: a jump back from it keeps no locals.
    if (p.LayoutFlags & lfTiled) {
        s.expectW = p.TileCols;
        s.expectH = p.PixelHeight;
        FImageHeader.RowBytes = 0;
    } else {
        s.expectW = p.PixelWidth;
        // A strip holds the rows left from RowCursor, capped by the rows per strip: height 100, 30
        // rows per strip and RowCursor 90 give 10.
        s.expectH = p.PixelHeight > p.RowCursor ? p.PixelHeight - p.RowCursor : 0;
        if (!p.StripRows.empty() && p.StripRows[0] < s.expectH)
            s.expectH = p.StripRows[0];
    }
    s.rowStride = FImageHeader.RowBytes;
    s.contiguous = p.PlaneLayout == 1;
    s.wantComponents = s.contiguous ? p.SampleCount : 1;
    const char* problem = nullptr;

    if (setjmp(s.errors.jump))
        Raise(s.errors);
    // Resets any state left by the previous strip so its header can be read afresh, keeping the
    // tables read in BeginDecoding.
    jpeg_abort_decompress(&s.info);
    s.data = source;
    s.size = size_t(packedSize);
    jpeg_read_header(&s.info, TRUE);
    if (s.info.image_width != s.expectW || s.info.image_height != s.expectH)
        problem = "Improper JPEG strip/tile size.";
    else if (s.info.num_components != s.wantComponents)
        problem = "Improper JPEG component count.";
    else if (s.info.data_precision != p.SampleBits)
        problem = "Improper JPEG data precision.";
    else {
        for (int c = 0; c < s.info.num_components && !problem; ++c) {
            const jpeg_component_info& ci = s.info.comp_info[c];
            // Only the first component of interleaved data carries the chroma steps; the others
            // must be 1. With 2×2 subsampling the first component must say 2,2 and the other two
            // 1,1.
            const int wantX = s.contiguous && c == 0 ? s.stepX : 1;
            const int wantY = s.contiguous && c == 0 ? s.stepY : 1;
            if (ci.h_samp_factor != wantX || ci.v_samp_factor != wantY)
                problem = "Improper JPEG sampling factors.";
        }
    }
    // unpackedSize must be a whole number of output rows; with a row stride of 300, 3000 bytes
    // give 10 rows, 3050 are refused.
    if (!problem && (s.rowStride == 0 || uint32_t(unpackedSize) % s.rowStride != 0))
        problem = "Fractional JPEG scanline unsupported.";
    if (problem) {
        jpeg_abort_decompress(&s.info);
        throw EGraphicCompression(problem);
    }
    // Photometric RGB and grey data are taken as they are stored.
    if (s.info.num_components == 3)
        s.info.jpeg_color_space = p.Scheme == psYCbCr ? JCS_YCbCr : JCS_RGB;
    else if (s.info.num_components == 1)
        s.info.jpeg_color_space = JCS_GRAYSCALE;
    // Three components come out as blue, green, red, the order the bitmap rows use, so TIFFReader
    // can copy them directly.
    s.info.out_color_space = s.info.num_components == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
    s.info.raw_data_out = FALSE;
    jpeg_start_decompress(&s.info);
    const uint32_t rows = uint32_t(unpackedSize) / s.rowStride;
    const uint32_t rowBytes = s.info.output_width * uint32_t(s.info.output_components);
    if (rowBytes > s.rowStride) {
        jpeg_abort_decompress(&s.info);
        throw EGraphicCompression("Improper JPEG strip/tile size.");
    }
    uint8_t* out = target;
    // Stops at whichever ends first, the rows the target holds or the rows the JPEG has.
    for (uint32_t r = 0; r < rows && s.info.output_scanline < s.info.output_height; ++r) {
        JSAMPROW row = out;
        if (jpeg_read_scanlines(&s.info, &row, 1) != 1)
            break;
        out += s.rowStride;
    }
    jpeg_finish_decompress(&s.info);
}

void TTIFFJPEGDecoder::EndDecoding()
{
    State& s = *FState;
    if (!s.created)
        return;
    // As in the destructor, an error during destroy returns here and is dropped; created is
    // cleared either way, so BeginDecoding can set up again.
    if (setjmp(s.errors.jump) == 0)
        jpeg_destroy_decompress(&s.info);
    s.created = false;
}
