#include "lossless/jpeg_transform.h"

#include "common/qel_format_common.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <unistd.h>

namespace qelfmt {

namespace {

// ---- orientations -----------------------------------------------------------
// Each transform and each orientation is one of the eight symmetries of the
// rectangle, written as a 2x2 matrix on (x right, y down).
struct Mat {
    int a, b, c, d;
    bool operator==(const Mat&) const = default;
};

constexpr Mat kTransformMat[8] = {
    {1, 0, 0, 1},   // none
    {-1, 0, 0, 1},  // horizontal flip
    {1, 0, 0, -1},  // vertical flip
    {0, 1, 1, 0},   // transpose
    {0, -1, -1, 0}, // transverse
    {0, -1, 1, 0},  // rotate 90 clockwise
    {-1, 0, 0, -1}, // rotate 180
    {0, 1, -1, 0},  // rotate 270 clockwise
};

// The correction each EXIF orientation asks for, as a transform code.
constexpr int32_t kOrientationCorrection[9] = {0, kTransformNone, kTransformFlipH, kTransformRot180,
                                               kTransformFlipV, kTransformTranspose, kTransformRot90,
                                               kTransformTransverse, kTransformRot270};

constexpr Mat multiply(const Mat& p, const Mat& q)
{
    return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c, p.c * q.b + p.d * q.d};
}

// ---- TIFF structure in an EXIF block ------------------------------------------
struct TiffView {
    uint8_t* data;
    size_t length;
    bool little;

    uint32_t get16(size_t at) const
    {
        return little ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1];
    }
    uint32_t get32(size_t at) const
    {
        return little ? get16(at) | (get16(at + 2) << 16) : (get16(at) << 16) | get16(at + 2);
    }
    void put16(size_t at, uint32_t v) const
    {
        data[at + (little ? 0 : 1)] = uint8_t(v);
        data[at + (little ? 1 : 0)] = uint8_t(v >> 8);
    }
    void put32(size_t at, uint32_t v) const
    {
        put16(at + (little ? 0 : 2), v & 0xFFFF);
        put16(at + (little ? 2 : 0), v >> 16);
    }
};

constexpr uint32_t kTagOrientation = 274;
constexpr uint32_t kTagExifIfd = 34665;
constexpr uint32_t kTagPixelXDimension = 40962;
constexpr uint32_t kTagPixelYDimension = 40963;
constexpr uint32_t kTypeShort = 3;
constexpr uint32_t kTypeLong = 4;

bool isExifMarker(const jpeg_saved_marker_ptr m)
{
    return m && m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0;
}

// The first APP1 that is an EXIF block (an XMP packet may come ahead of
// it), or null.
jpeg_saved_marker_ptr firstExifMarker(jpeg_decompress_struct* src)
{
    for (jpeg_saved_marker_ptr m = src->marker_list; m; m = m->next)
        if (isExifMarker(m))
            return m;
    return nullptr;
}

// ---- the library's objects ------------------------------------------------------
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf* jump;
};

void engineErrorExit(j_common_ptr cinfo)
{
    longjmp(*reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// The library's texts never reach the user; warnings are still counted.
void engineSilentOutput(j_common_ptr) {}

// Reading the coefficients is the first half of the work, writing them the
// second; the library counts each in passes of rows.
struct ProgressManager {
    jpeg_progress_mgr pub;
    TransformProgress report;
    int32_t base;
    int32_t last;
};

void engineProgress(j_common_ptr cinfo)
{
    auto* p = reinterpret_cast<ProgressManager*>(cinfo->progress);
    const jpeg_progress_mgr& m = p->pub;
    if (!p->report || m.pass_limit <= 0 || m.total_passes <= 0)
        return;
    const double within = (double(m.completed_passes) + double(m.pass_counter) / double(m.pass_limit)) /
                          double(m.total_passes);
    const int32_t position = p->base + int32_t(std::min(1.0, within) * 50.0);
    if (position == p->last)
        return;
    p->last = position;
    p->report(position, 100, "Lossless transform");
}

struct Engine {
    jpeg_decompress_struct src;
    ProgressManager srcProgress;
    ProgressManager dstProgress;
    jpeg_compress_struct dst;
    ErrorManager srcErr;
    ErrorManager dstErr;
    jmp_buf jump;
    jvirt_barray_ptr workspace[MAX_COMPONENTS];
    bool srcMade = false;
    bool dstMade = false;
};

// Coefficient memory allowed when the caller names none: big enough for
// any camera picture, small enough that a hostile header cannot take the
// machine's memory.
constexpr uint64_t kDefaultMaxMemory = uint64_t(3) << 30;

constexpr JDIMENSION roundUp(JDIMENSION v, int m)
{
    return m > 0 ? (v + JDIMENSION(m) - 1) / JDIMENSION(m) * JDIMENSION(m) : v;
}

bool transposes(int32_t code)
{
    return code == kTransformTranspose || code == kTransformTransverse || code == kTransformRot90 ||
           code == kTransformRot270;
}

// ---- block operations ---------------------------------------------------------
// Each destination coefficient k is sign[k] * source[from[k]].
enum BlockOp { kCopy, kOpFlipH, kOpFlipV, kOpRot180, kOpTranspose, kOpRot90, kOpRot270, kOpTransverse, kOpCount };

struct BlockTable {
    uint8_t from[DCTSIZE2];
    int8_t sign[DCTSIZE2];
};

struct BlockTables {
    BlockTable t[kOpCount];
    BlockTables()
    {
        for (int op = 0; op < kOpCount; ++op)
            for (int i = 0; i < DCTSIZE; ++i)
                for (int j = 0; j < DCTSIZE; ++j) {
                    const int k = i * DCTSIZE + j;
                    const bool transposed = op >= kOpTranspose;
                    t[op].from[k] = uint8_t(transposed ? j * DCTSIZE + i : k);
                    // In destination terms: a horizontal mirror negates odd
                    // columns, a vertical mirror odd rows.
                    bool negate = false;
                    switch (op) {
                    case kOpFlipH: case kOpRot90: negate = j & 1; break;
                    case kOpFlipV: case kOpRot270: negate = i & 1; break;
                    case kOpRot180: case kOpTransverse: negate = (i + j) & 1; break;
                    default: break;
                    }
                    t[op].sign[k] = negate ? -1 : 1;
                }
    }
};

const BlockTables& blockTables()
{
    static const BlockTables tables;
    return tables;
}

inline void applyBlock(const BlockTable& t, const JCOEF* in, JCOEF* out)
{
    for (int k = 0; k < DCTSIZE2; ++k)
        out[k] = JCOEF(t.sign[k] * in[t.from[k]]);
}

// Where a destination block comes from: source column, row and operation.
struct Source {
    JDIMENSION x, y;
    BlockOp op;
};

// Blocks inside the whole iMCUs of the destination (compW x compH) are
// mirrored; the partial iMCUs at the right and bottom edges cannot be, so
// they keep the part of the transform that stays within them.
inline Source sourceOf(int32_t code, JDIMENSION x, JDIMENSION y, JDIMENSION compW, JDIMENSION compH)
{
    const bool inW = x < compW, inH = y < compH;
    switch (code) {
    case kTransformFlipV:
        return inH ? Source{x, compH - 1 - y, kOpFlipV} : Source{x, y, kCopy};
    case kTransformRot180:
        if (inW && inH) return {compW - 1 - x, compH - 1 - y, kOpRot180};
        if (inH) return {x, compH - 1 - y, kOpFlipV};
        if (inW) return {compW - 1 - x, y, kOpFlipH};
        return {x, y, kCopy};
    case kTransformTranspose:
        return {y, x, kOpTranspose};
    case kTransformRot90:
        return inW ? Source{y, compW - 1 - x, kOpRot90} : Source{y, x, kOpTranspose};
    case kTransformRot270:
        return inH ? Source{compH - 1 - y, x, kOpRot270} : Source{y, x, kOpTranspose};
    case kTransformTransverse:
        if (inW && inH) return {compH - 1 - y, compW - 1 - x, kOpTransverse};
        if (inH) return {compH - 1 - y, x, kOpRot270};
        if (inW) return {y, compW - 1 - x, kOpRot90};
        return {y, x, kOpTranspose};
    default:
        return {x, y, kCopy};
    }
}

// ---- the engine's steps ---------------------------------------------------------

void setupMarkerCopy(jpeg_decompress_struct* src)
{
    jpeg_save_markers(src, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(src, JPEG_APP0 + m, 0xFFFF);
}

void copySavedMarkers(jpeg_decompress_struct* src, jpeg_compress_struct* dst)
{
    for (jpeg_saved_marker_ptr m = src->marker_list; m; m = m->next) {
        if (dst->write_JFIF_header && m->marker == JPEG_APP0 && m->data_length >= 5 &&
            std::memcmp(m->data, "JFIF\0", 5) == 0)
            continue;
        if (dst->write_Adobe_marker && m->marker == JPEG_APP0 + 14 && m->data_length >= 5 &&
            std::memcmp(m->data, "Adobe", 5) == 0)
            continue;
        jpeg_write_marker(dst, m->marker, m->data, m->data_length);
    }
}

// Sizes in blocks of a source component, padded to whole iMCUs.
JDIMENSION paddedWidth(const jpeg_component_info& c)
{
    return roundUp(c.width_in_blocks, c.h_samp_factor);
}
JDIMENSION paddedHeight(const jpeg_component_info& c)
{
    return roundUp(c.height_in_blocks, c.v_samp_factor);
}

// Coefficient bytes the source arrays and the workspace take together;
// false when that is more than allowed.
bool fitsMemory(const jpeg_decompress_struct* src, int32_t code, uint64_t maxMemory)
{
    uint64_t total = 0;
    for (int ci = 0; ci < src->num_components; ++ci) {
        const jpeg_component_info& c = src->comp_info[ci];
        int64_t blocks = 0;
        if (!checkedMul(int64_t(paddedWidth(c)), int64_t(paddedHeight(c)), &blocks))
            return false;
        int64_t bytes = 0;
        if (!checkedMul(blocks, int64_t(sizeof(JBLOCK)), &bytes))
            return false;
        const int copies = (code == kTransformNone || code == kTransformFlipH) ? 1 : 2;
        total += uint64_t(bytes) * uint64_t(copies);
        if (total > maxMemory)
            return false;
    }
    return true;
}

void requestTransformWorkspace(jpeg_decompress_struct* src, int32_t code, TransformRequest& request,
                               jvirt_barray_ptr* workspace)
{
    request.componentCount = src->num_components;
    request.workspace = nullptr;
    if (code == kTransformNone || code == kTransformFlipH)
        return;
    const bool t = transposes(code);
    for (int ci = 0; ci < src->num_components; ++ci) {
        const jpeg_component_info& c = src->comp_info[ci];
        // Transposed: the destination's factors are the source's exchanged.
        const JDIMENSION w = t ? paddedHeight(c) : paddedWidth(c);
        const JDIMENSION h = t ? paddedWidth(c) : paddedHeight(c);
        const JDIMENSION access = JDIMENSION(t ? c.h_samp_factor : c.v_samp_factor);
        workspace[ci] = (*src->mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(src), JPOOL_IMAGE, FALSE,
                                                         w, h, access);
    }
    request.workspace = workspace;
}

void transposeCriticalParameters(jpeg_compress_struct* dst)
{
    std::swap(dst->image_width, dst->image_height);
    for (int ci = 0; ci < dst->num_components; ++ci)
        std::swap(dst->comp_info[ci].h_samp_factor, dst->comp_info[ci].v_samp_factor);
    for (int q = 0; q < NUM_QUANT_TBLS; ++q) {
        JQUANT_TBL* table = dst->quant_tbl_ptrs[q];
        if (!table)
            continue;
        for (int i = 0; i < DCTSIZE; ++i)
            for (int j = i + 1; j < DCTSIZE; ++j)
                std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
    }
}

// The destination's geometry and the EXIF step; answers the arrays to be
// written.
jvirt_barray_ptr* adjustTransformParameters(jpeg_decompress_struct* src, jpeg_compress_struct* dst,
                                            jvirt_barray_ptr* srcArrays, int32_t code, TransformRequest& request)
{
    if (transposes(code))
        transposeCriticalParameters(dst);
    // The EXIF block is made true to the new layout wherever it stands.
    // When it is the first marker, no JFIF header goes ahead of it; when
    // the file had JFIF first, that order is kept.
    if (jpeg_saved_marker_ptr m = firstExifMarker(src)) {
        if (m == src->marker_list)
            dst->write_JFIF_header = FALSE;
        rewriteExifForTransform(m->data + 6, m->data_length - 6, dst->image_width, dst->image_height, code);
    }
    return request.workspace ? static_cast<jvirt_barray_ptr*>(request.workspace) : srcArrays;
}

void flipHorizontalInPlace(jpeg_decompress_struct* src, jpeg_compress_struct* dst, jvirt_barray_ptr* arrays)
{
    const BlockTable& flip = blockTables().t[kOpFlipH];
    const int maxH = dst->max_h_samp_factor;
    const JDIMENSION mcuCols = dst->image_width / JDIMENSION(maxH * DCTSIZE);
    JBLOCK tmp;
    for (int ci = 0; ci < dst->num_components; ++ci) {
        jpeg_component_info& c = dst->comp_info[ci];
        const JDIMENSION compW = mcuCols * JDIMENSION(c.h_samp_factor);
        const JDIMENSION rows = roundUp(c.height_in_blocks, c.v_samp_factor);
        for (JDIMENSION y0 = 0; y0 < rows; y0 += JDIMENSION(c.v_samp_factor)) {
            JBLOCKARRAY buf = (*src->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(src), arrays[ci], y0,
                                                              JDIMENSION(c.v_samp_factor), TRUE);
            for (int r = 0; r < c.v_samp_factor; ++r) {
                JBLOCKROW row = buf[r];
                for (JDIMENSION x = 0; x < compW / 2; ++x) {
                    JCOEF* left = row[x];
                    JCOEF* right = row[compW - 1 - x];
                    applyBlock(flip, left, tmp);
                    applyBlock(flip, right, left);
                    std::memcpy(right, tmp, sizeof(JBLOCK));
                }
                if (compW & 1) {
                    JCOEF* mid = row[compW / 2];
                    applyBlock(flip, mid, tmp);
                    std::memcpy(mid, tmp, sizeof(JBLOCK));
                }
            }
        }
    }
}

// Fills the workspace from the source arrays. Destination rows go in
// groups of the component's vertical factor, and the source rows they need
// are fetched in groups too: a group of destination rows (or, transposed,
// of columns) never straddles the mirrored range, which is a whole number
// of groups.
void transformIntoWorkspace(jpeg_decompress_struct* src, jpeg_compress_struct* dst, jvirt_barray_ptr* srcArrays,
                            jvirt_barray_ptr* workspace, int32_t code)
{
    const BlockTables& tables = blockTables();
    const bool t = transposes(code);
    const JDIMENSION mcuCols = dst->image_width / JDIMENSION(dst->max_h_samp_factor * DCTSIZE);
    const JDIMENSION mcuRows = dst->image_height / JDIMENSION(dst->max_v_samp_factor * DCTSIZE);
    j_common_ptr common = reinterpret_cast<j_common_ptr>(src);
    for (int ci = 0; ci < dst->num_components; ++ci) {
        const jpeg_component_info& dc = dst->comp_info[ci];
        const jpeg_component_info& sc = src->comp_info[ci];
        const JDIMENSION hd = JDIMENSION(dc.h_samp_factor), vd = JDIMENSION(dc.v_samp_factor);
        const JDIMENSION compW = mcuCols * hd, compH = mcuRows * vd;
        const JDIMENSION dstW = t ? paddedHeight(sc) : paddedWidth(sc);
        const JDIMENSION dstH = t ? paddedWidth(sc) : paddedHeight(sc);
        for (JDIMENSION y0 = 0; y0 < dstH; y0 += vd) {
            JBLOCKARRAY out = (*src->mem->access_virt_barray)(common, workspace[ci], y0, vd, TRUE);
            if (!t) {
                // Whole destination row groups come from one source row group.
                const Source first = sourceOf(code, 0, y0, compW, compH);
                const JDIMENSION sy0 = y0 < compH ? first.y - (vd - 1) : y0;
                JBLOCKARRAY in = (*src->mem->access_virt_barray)(common, srcArrays[ci], sy0, vd, FALSE);
                for (JDIMENSION r = 0; r < vd; ++r) {
                    const JDIMENSION y = y0 + r;
                    for (JDIMENSION x = 0; x < dstW; ++x) {
                        const Source s = sourceOf(code, x, y, compW, compH);
                        applyBlock(tables.t[s.op], in[s.y - sy0][s.x], out[r][x]);
                    }
                }
                continue;
            }
            // Transposed: destination columns are source rows.
            for (JDIMENSION x0 = 0; x0 < dstW; x0 += hd) {
                const Source first = sourceOf(code, x0, y0, compW, compH);
                const JDIMENSION sy0 = x0 < compW && (code == kTransformRot90 || code == kTransformTransverse)
                                           ? first.y - (hd - 1)
                                           : x0;
                JBLOCKARRAY in = (*src->mem->access_virt_barray)(common, srcArrays[ci], sy0, hd, FALSE);
                for (JDIMENSION r = 0; r < vd; ++r) {
                    const JDIMENSION y = y0 + r;
                    for (JDIMENSION x = x0; x < x0 + hd; ++x) {
                        const Source s = sourceOf(code, x, y, compW, compH);
                        applyBlock(tables.t[s.op], in[s.y - sy0][s.x], out[r][x]);
                    }
                }
            }
        }
    }
}

void executeTransform(jpeg_decompress_struct* src, jpeg_compress_struct* dst, jvirt_barray_ptr* srcArrays,
                      const TransformRequest& request, int32_t code)
{
    if (code == kTransformNone)
        return;
    if (code == kTransformFlipH) {
        flipHorizontalInPlace(src, dst, srcArrays);
        return;
    }
    transformIntoWorkspace(src, dst, srcArrays, static_cast<jvirt_barray_ptr*>(request.workspace), code);
}

int32_t findExifOrientation(jpeg_decompress_struct* src)
{
    jpeg_saved_marker_ptr m = firstExifMarker(src);
    return m ? readExifOrientation(m->data, m->data_length) : 0;
}

// Holds the jump point, so it keeps no object with a destructor in its
// frame; everything it makes lives in the engine and is destroyed by the
// caller.
int runEngine(Engine& e, FILE* input, FILE* output, TransformRequest& request, uint64_t maxMemory,
              TransformProgress progress)
{
    static_assert(sizeof(jvirt_barray_ptr) == sizeof(void*));
    if (setjmp(e.jump))
        return 1;
    e.dst.err = jpeg_std_error(&e.dstErr.pub);
    e.dstErr.pub.error_exit = engineErrorExit;
    e.dstErr.pub.output_message = engineSilentOutput;
    e.dstErr.jump = &e.jump;
    jpeg_create_compress(&e.dst);
    e.dstMade = true;
    e.dst.err->trace_level = 0;
    e.src.err = jpeg_std_error(&e.srcErr.pub);
    e.srcErr.pub.error_exit = engineErrorExit;
    e.srcErr.pub.output_message = engineSilentOutput;
    e.srcErr.jump = &e.jump;
    jpeg_create_decompress(&e.src);
    e.srcMade = true;
    e.src.err->trace_level = e.dst.err->trace_level;
    e.src.mem->max_memory_to_use = long(maxMemory);
    e.dst.mem->max_memory_to_use = long(maxMemory);

    if (progress) {
        e.srcProgress = {{engineProgress, 0, 0, 0, 0}, progress, 0, -1};
        e.dstProgress = {{engineProgress, 0, 0, 0, 0}, progress, 50, -1};
        e.src.progress = &e.srcProgress.pub;
        e.dst.progress = &e.dstProgress.pub;
    }

    jpeg_stdio_src(&e.src, input);
    setupMarkerCopy(&e.src);
    if (jpeg_read_header(&e.src, TRUE) != JPEG_HEADER_OK)
        return 1;
    // A damaged file is refused rather than rewritten: what the library
    // skipped or made up would replace the user's picture.
    if (e.src.err->num_warnings)
        return 1;

    int32_t code = request.transform;
    if (code == kTransformNone) {
        code = orientationToTransform(findExifOrientation(&e.src));
    }
    if (code < kTransformNone || code > kTransformRot270)
        return 1;
    if (!fitsMemory(&e.src, code, maxMemory))
        return 1;

    requestTransformWorkspace(&e.src, code, request, e.workspace);
    jvirt_barray_ptr* srcArrays = jpeg_read_coefficients(&e.src);
    if (!srcArrays || e.src.err->num_warnings)
        return 1;
    jpeg_copy_critical_parameters(&e.src, &e.dst);
    jvirt_barray_ptr* dstArrays = adjustTransformParameters(&e.src, &e.dst, srcArrays, code, request);

    jpeg_stdio_dest(&e.dst, output);
    jpeg_write_coefficients(&e.dst, dstArrays);
    copySavedMarkers(&e.src, &e.dst);
    executeTransform(&e.src, &e.dst, srcArrays, request, code);
    jpeg_finish_compress(&e.dst);
    jpeg_finish_decompress(&e.src);
    request.workspace = nullptr;  // released with the library objects
    if (progress)
        progress(100, 100, "Lossless transform");
    return 0;
}

} // namespace

int32_t transformedOrientation(int32_t orientation, int32_t transform)
{
    if (orientation < 1 || orientation > 8 || transform < kTransformNone || transform > kTransformRot270)
        return orientation;
    // Displaying the new pixels must give the old picture: the new
    // correction is the old one after undoing the transform (the inverse
    // of a symmetry matrix is its transpose).
    const Mat& t = kTransformMat[transform];
    const Mat undo{t.a, t.c, t.b, t.d};
    const Mat wanted = multiply(kTransformMat[kOrientationCorrection[orientation]], undo);
    for (int32_t o = 1; o <= 8; ++o)
        if (kTransformMat[kOrientationCorrection[o]] == wanted)
            return o;
    return orientation;
}

int32_t orientationToTransform(int32_t orientation)
{
    return orientation >= 1 && orientation <= 8 ? kOrientationCorrection[orientation] : kTransformNone;
}

int32_t readExifOrientation(const uint8_t* data, size_t length)
{
    if (!data || length < 6 || length > 0xFFFF)
        return 0;
    ExifData* exif = exif_data_new();
    if (!exif)
        return 0;
    // As stored: no entry is added, converted or dropped while loading.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, data, unsigned(length));
    int32_t value = 0;
    if (ExifContent* ifd0 = exif->ifd[EXIF_IFD_0]) {
        ExifEntry* entry = exif_content_get_entry(ifd0, EXIF_TAG_ORIENTATION);
        if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components == 1 && entry->data &&
            entry->size >= 2)
            value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    }
    exif_data_unref(exif);
    return value;
}

void rewriteExifForTransform(uint8_t* tiff, size_t length, uint32_t width, uint32_t height, int32_t transform)
{
    if (!tiff || length < 12)
        return;
    TiffView v{tiff, length, true};
    if (tiff[0] == 'I' && tiff[1] == 'I')
        v.little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        v.little = false;
    else
        return;
    if (v.get16(2) != 0x2A)
        return;
    const uint32_t ifd0 = v.get32(4);
    if (ifd0 > length - 2)
        return;
    const uint32_t count = v.get16(ifd0);
    if (count == 0)
        return;
    auto entryAt = [&](size_t ifd, uint32_t i) -> size_t { return ifd + 2 + size_t(i) * 12; };
    auto fits = [&](size_t entry) { return entry <= length - 12; };

    uint32_t i = 0;
    for (; i < count && fits(entryAt(ifd0, i)); ++i)
        if (v.get16(entryAt(ifd0, i)) == kTagOrientation)
            break;
    if (i == count || !fits(entryAt(ifd0, i)))
        return;
    const size_t orientation = entryAt(ifd0, i);
    // Only a single SHORT is an orientation, as the reader takes it.
    if (v.get16(orientation + 2) == kTypeShort && v.get32(orientation + 4) == 1) {
        const uint32_t value = v.get16(orientation + 8);
        v.put16(orientation + 8, uint32_t(transformedOrientation(int32_t(value), transform)));
    }

    for (; i < count && fits(entryAt(ifd0, i)); ++i)
        if (v.get16(entryAt(ifd0, i)) == kTagExifIfd)
            break;
    if (i == count || !fits(entryAt(ifd0, i)))
        return;
    const uint32_t exifIfd = v.get32(entryAt(ifd0, i) + 8);
    if (exifIfd > length - 2)
        return;
    const uint32_t exifCount = v.get16(exifIfd);
    if (exifCount < 2)
        return;
    for (uint32_t k = 0; k < exifCount && fits(entryAt(exifIfd, k)); ++k) {
        const size_t entry = entryAt(exifIfd, k);
        const uint32_t tag = v.get16(entry);
        if (tag != kTagPixelXDimension && tag != kTagPixelYDimension)
            continue;
        v.put16(entry + 2, kTypeLong);
        v.put32(entry + 4, 1);
        v.put32(entry + 8, (tag == kTagPixelXDimension ? width : height) & 0xFFFF);
    }
}

int32_t transformJpegStream(FILE* input, FILE* output, TransformRequest& request, uint64_t maxMemory,
                            TransformProgress progress)
{
    if (!input || !output)
        return 1;
    if (maxMemory == 0)
        maxMemory = kDefaultMaxMemory;
    Engine* e = new (std::nothrow) Engine;
    if (!e)
        return 1;
    std::memset(&e->src, 0, sizeof e->src);
    std::memset(&e->dst, 0, sizeof e->dst);
    const int rc = runEngine(*e, input, output, request, maxMemory, progress);
    if (e->dstMade)
        jpeg_destroy_compress(&e->dst);
    if (e->srcMade)
        jpeg_destroy_decompress(&e->src);
    delete e;
    request.workspace = nullptr;
    return rc;
}

int32_t transformJpegFile(const char* inputPath, const char* outputPath, TransformRequest request)
{
    if (!inputPath || !outputPath)
        return 1;
    FILE* input = fopen(inputPath, "rb");
    if (!input)
        return 1;
    AtomicFile out;
    if (!atomicOpen(out, outputPath)) {
        fclose(input);
        return 1;
    }
    const int32_t rc = transformJpegStream(input, out.stream, request);
    fclose(input);
    if (rc != 0) {
        atomicAbort(out);
        return 1;
    }
    return atomicCommit(out) ? 0 : 1;
}

} // namespace qelfmt
