/*
 * Gives the codecs an in-memory libtiff stream and uses it to move georeferencing between TIFFs. A
 * MemoryBuffer backs the client procedures that openMemoryTiff hands to libtiff; writing grows it,
 * while reading wraps a copy of the caller's payload. memBufFromGeoTiff copies a handle's geo tags
 * into a 1 x 1 TIFF and returns its bytes. copyGeoFromBuffer, geoRecordFromBlob and reportGeoBlob
 * reopen such bytes for reading and pass the memory handle to copyGeoTags, geoRecordFromTiff or
 * reportGeoTiff. Each memory TIFF is passed to closeMemoryTiff before its buffer is freed, and the
 * report is empty when the runtime-loaded geotiff library is absent.
 */
#include "geo/geo_bridge.h"

#include "common/qel_format_common.h"
#include "geo/geotiff_library.h"

#include <geovalues.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace qelfmt::tiff {
// The family's tag extension (tiff_tags.cpp): the geo tags are registered
// there in the form libgeotiff expects.
void installExtender();
void beginOpen();
void endOpen(TIFF* tif);
void releaseExtension(TIFF* tif);
} // namespace qelfmt::tiff

namespace qelfmt::geo {

namespace {

// Standard GeoTIFF tag numbers: model pixel scale, model tiepoint and model transformation, then
// the key directory and the double and ASCII parameter tags it refers to.
constexpr uint32_t kPixelScale = 33550;
constexpr uint32_t kTiepoint = 33922;
constexpr uint32_t kTransformation = 34264;
constexpr uint32_t kKeyDirectory = 34735;
constexpr uint32_t kDoubleParams = 34736;
constexpr uint32_t kAsciiParams = 34737;

// Set as both the error and the warning handler of every memory TIFF; it drops each message and
// answers 1 to mark it handled.
int silentHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Nothing is released here; the buffer stays with the caller, who frees it with memBufFree after
// closeMemoryTiff.
int memClose(thandle_t)
{
    return 0;
}

// Reports the buffer's current logical size, which grows as libtiff writes or seeks past the end.
toff_t memSize(thandle_t h)
{
    return static_cast<MemoryBuffer*>(h)->size;
}

// Reporting no mapping makes libtiff read through the read procedure.
int memMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void memUnmap(thandle_t, void*, toff_t) {}

// Counted double values of a geo tag; false when absent.
bool doubles(TIFF* tif, uint32_t tag, uint16_t* count, double** values)
{
    *count = 0;
    *values = nullptr;
    // The tag must be known to the handle before TIFFGetField is asked for it. These tags use the
    // count-then-pointer form, and a zero count or a null array counts as absent.
    if (!tif || !TIFFFindField(tif, tag, TIFF_ANY))
        return false;
    return TIFFGetField(tif, tag, count, values) == 1 && *values && *count > 0;
}

struct Printer {
    std::string* out;
};

// Print callback: each text piece is appended to the Printer's string, and the callback always
// answers 1.
int appendPiece(char* text, void* aux)
{
    if (text)
        static_cast<Printer*>(aux)->out->append(text);
    return 1;
}

// Copies a name the library allocated, then releases it with the library's FreeMemory, so the
// returned string never points into library memory; a null name yields the fallback.
std::string nameOr(const GeoTiffLibrary& g, char* name, const char* fallback)
{
    std::string s = name ? name : fallback;
    if (name)
        g.FreeMemory(name);
    return s;
}

void printDefinition(const GeoTiffLibrary& g, const GTIFDefn* d, std::string& out)
{
    // Each section is printed only when its code is not KvUserDefined; a user-defined datum, for
    // example, produces no Datum line.
    if (d->PCS != KvUserDefined) {
        char* name = nullptr;
        g.GetPCSInfo(d->PCS, &name, nullptr, nullptr, nullptr);
        out += formatC("PCS = %d (%s)\n", d->PCS, nameOr(g, name, "name unknown").c_str());
    }
    if (d->ProjCode != KvUserDefined) {
        char* name = nullptr;
        g.GetProjTRFInfo(d->ProjCode, &name, nullptr, nullptr);
        out += formatC("Projection = %d (%s)\n", d->ProjCode, nameOr(g, name, "").c_str());
    }
    if (d->CTProjection != KvUserDefined) {
        const char* method = g.ValueName(ProjCoordTransGeoKey, d->CTProjection);
        out += formatC("Projection Method: %s\n", method ? method : "(unknown)");
        // Runs to nParms but never past MAX_GTIF_PROJPARMS; slots whose parameter id is 0 are
        // skipped.
        for (int i = 0; i < d->nParms && i < MAX_GTIF_PROJPARMS; ++i) {
            if (d->ProjParmId[i] == 0)
                continue;
            const char* key = g.KeyName(static_cast<geokey_t>(d->ProjParmId[i]));
            const std::string k = key ? key : "(unknown)";
            // The first four parameters print both as decimals and in degrees-minutes-seconds,
            // with the axis taken from the key name: "Long" is checked before "Lat", and "?" is
            // used when the name has neither. The fifth prints bare, and any later ones print with
            // an " m" suffix.
            if (i < 4) {
                const char* axis = k.find("Long") != std::string::npos  ? "Long"
                                   : k.find("Lat") != std::string::npos ? "Lat"
                                                                        : "?";
                out += formatC("   %s: %f (%s)\n", k.c_str(), d->ProjParm[i], g.DecToDMS(d->ProjParm[i], axis, 2));
            } else if (i == 4) {
                out += formatC("   %s: %f\n", k.c_str(), d->ProjParm[i]);
            } else {
                out += formatC("   %s: %f m\n", k.c_str(), d->ProjParm[i]);
            }
        }
    }
    if (d->GCS != KvUserDefined) {
        char* name = nullptr;
        g.GetGCSInfo(d->GCS, &name, nullptr, nullptr, nullptr);
        out += formatC("GCS: %d/%s\n", d->GCS, nameOr(g, name, "(unknown)").c_str());
    }
    if (d->Datum != KvUserDefined) {
        char* name = nullptr;
        g.GetDatumInfo(d->Datum, &name, nullptr);
        out += formatC("Datum: %d/%s\n", d->Datum, nameOr(g, name, "(unknown)").c_str());
    }
    if (d->Ellipsoid != KvUserDefined) {
        char* name = nullptr;
        g.GetEllipsoidInfo(d->Ellipsoid, &name, nullptr, nullptr);
        out += formatC("Ellipsoid: %d/%s (%.2f,%.2f)\n", d->Ellipsoid, nameOr(g, name, "(unknown)").c_str(), d->SemiMajor,
                       d->SemiMinor);
    }
    if (d->PM != KvUserDefined) {
        char* name = nullptr;
        g.GetPMInfo(d->PM, &name, nullptr);
        out += formatC("Prime Meridian: %d/%s (%f/%s)\n", d->PM, nameOr(g, name, "(unknown)").c_str(),
                       d->PMLongToGreenwich, g.DecToDMS(d->PMLongToGreenwich, "Long", 2));
    }
    if (d->UOMLength != KvUserDefined) {
        char* name = nullptr;
        g.GetUOMLengthInfo(d->UOMLength, &name, nullptr);
        out += formatC("Projection Linear Units: %d/%s (%fm)\n", d->UOMLength, nameOr(g, name, "(unknown)").c_str(),
                       d->UOMLengthInMeters);
    }
}

// Transforms one image position in place on the local copies x and y, then appends one labelled
// line; it answers false, with nothing appended, when the transform fails.
bool corner(const GeoTiffLibrary& g, GTIF* gtif, const GTIFDefn* d, const char* label, double x, double y, std::string& out)
{
    if (!g.ImageToPCS(gtif, &x, &y))
        return false;
    out += formatC("%-13s ", label);
    // Geographic models print longitude and latitude in DMS, each DecToDMS result formatted by its
    // own formatC before the next call; other models print two fixed-width numbers with three
    // decimals.
    if (d->Model == ModelTypeGeographic) {
        out += formatC("(%s, ", g.DecToDMS(x, "Long", 2));
        out += formatC("%s)\n", g.DecToDMS(y, "Lat", 2));
    } else {
        out += formatC("(%11.3f, %11.3f)", x, y);
        out += "\n";
    }
    return true;
}

} // namespace

// ---- memory buffer ---------------------------------------------------------------

void memBufInit(MemoryBuffer* b, int64_t size, uint8_t* data)
{
    // A non-positive size, null data or a size beyond 32 bits leaves an empty owned buffer that
    // the first write grows. Otherwise the caller's bytes are wrapped, not copied, and remain the
    // caller's to free.
    if (!b)
        return;
    b->position = 0;
    if (size <= 0 || !data || size > UINT32_MAX) {
        b->data = nullptr;
        b->size = b->capacity = 0;
        b->owned = true;
        return;
    }
    b->data = data;
    b->size = b->capacity = static_cast<uint32_t>(size);
    b->owned = false;
}

bool memBufResize(MemoryBuffer* b, uint32_t newSize)
{
    if (!b)
        return false;
    // Never shrinks: a smaller or equal size succeeds unchanged.
    if (newSize <= b->size)
        return true;
    // Reallocates with 25% headroom, so newSize 1000 gives capacity 1250; newSize 4,000,000,000
    // wants 5,000,000,000, which fails and leaves the buffer untouched. A newSize equal to the
    // capacity also reallocates.
    if (newSize >= b->capacity) {
        const uint64_t wanted = static_cast<uint64_t>(newSize) + newSize / 4;
        if (wanted > UINT32_MAX)
            return false;
        const auto cap = static_cast<uint32_t>(wanted);
        uint8_t* bigger;
        if (b->owned) {
            bigger = static_cast<uint8_t*>(realloc(b->data, cap));
        } else {
            // The caller's memory stays as it was; the buffer works on a copy.
            bigger = static_cast<uint8_t*>(malloc(cap));
            if (bigger && b->size)
                memcpy(bigger, b->data, b->size);
        }
        if (!bigger)
            return false;
        b->data = bigger;
        b->capacity = cap;
        b->owned = true;
    }
    // Bytes between the old and the new size are zeroed, so a region reached by seeking past the
    // end reads back as zeros.
    memset(b->data + b->size, 0, newSize - b->size);
    b->size = newSize;
    return true;
}

uint32_t memBufWrite(MemoryBuffer* b, const void* bytes, uint32_t count)
{
    if (!b || !bytes || count == 0)
        return 0;
    const uint64_t end = static_cast<uint64_t>(b->position) + count;
    // When growing is impossible, the write is cut to what fits. For example, with size 10 and
    // position 8, a count of 5 copies 2 bytes and answers 2; at or past the end it answers 0.
    if (end > b->size && (end > UINT32_MAX || !memBufResize(b, static_cast<uint32_t>(end)))) {
        if (b->position >= b->size)
            return 0;
        count = b->size - b->position;
    }
    memcpy(b->data + b->position, bytes, count);
    b->position += count;
    return count;
}

void memBufFree(MemoryBuffer* b)
{
    if (!b)
        return;
    if (b->owned)
        free(b->data);
    *b = MemoryBuffer{};
}

tmsize_t memTiffRead(thandle_t h, void* bytes, tmsize_t count)
{
    auto* b = static_cast<MemoryBuffer*>(h);
    // Reads are clamped to the bytes left: with size 100 and position 90, a count of 16 copies 10
    // bytes and answers 10; 0 at the end marks end of data.
    if (!b || count <= 0 || b->position >= b->size)
        return 0;
    const uint32_t left = b->size - b->position;
    const uint32_t n = static_cast<uint64_t>(count) < left ? static_cast<uint32_t>(count) : left;
    memcpy(bytes, b->data + b->position, n);
    b->position += n;
    return n;
}

tmsize_t memTiffWrite(thandle_t h, void* bytes, tmsize_t count)
{
    // A count of zero answers 0; a negative count or one beyond 32 bits answers -1, so libtiff
    // sees a failed write.
    if (count <= 0 || static_cast<uint64_t>(count) > UINT32_MAX)
        return count == 0 ? 0 : -1;
    return memBufWrite(static_cast<MemoryBuffer*>(h), bytes, static_cast<uint32_t>(count));
}

toff_t memTiffSeek(thandle_t h, toff_t offset, int whence)
{
    auto* b = static_cast<MemoryBuffer*>(h);
    const auto fail = static_cast<toff_t>(-1);
    if (!b)
        return fail;
    uint64_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = b->position; break;
    case SEEK_END: base = b->size; break;
    default: return fail;
    }
    // libtiff passes relative moves as unsigned; negative ones wrap.
    const uint64_t target = base + static_cast<uint64_t>(offset);
    // A backward move past the start wraps to a value beyond 32 bits and fails here: position 5
    // with offset -8 gives 2^64 - 3.
    if (target > UINT32_MAX)
        return fail;
    // Seeking past the end grows the buffer with zeros, so libtiff can place data beyond what has
    // been written so far.
    if (target > b->size && !memBufResize(b, static_cast<uint32_t>(target)))
        return fail;
    b->position = static_cast<uint32_t>(target);
    return b->position;
}

TIFF* openMemoryTiff(MemoryBuffer* b, const char* mode)
{
    if (!b || !mode)
        return nullptr;
    // The family's tag extension is installed before the open, so the geo tags are registered when
    // the directory is read or set up.
    tiff::installExtender();
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    if (!o)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(o, silentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(o, silentHandler, nullptr);
    // Caps any single libtiff allocation at 64 MiB (67,108,864 bytes) for these in-memory files.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, 64 << 20);
    // Any mode starting with 'w' writes little-endian; every other mode reads.
    const char* m = mode[0] == 'w' ? "wl" : "r";
    // beginOpen and endOpen bracket the open, and endOpen receives the result even when it is
    // null; the options are freed afterwards in either case.
    tiff::beginOpen();
    TIFF* tif = TIFFClientOpenExt("membuf", m, b, memTiffRead, memTiffWrite, memTiffSeek, memClose, memSize, memMap,
                                  memUnmap, o);
    tiff::endOpen(tif);
    TIFFOpenOptionsFree(o);
    return tif;
}

void closeMemoryTiff(TIFF* tif)
{
    // Passes the handle to the family's releaseExtension and ignores null; the caller frees the
    // buffer afterwards.
    if (tif)
        tiff::releaseExtension(tif);
}

// ---- bridge --------------------------------------------------------------------

void defaultGeoRecord(GeoRecord* r)
{
    memset(r, 0, sizeof *r);
    r->valid = 65536;
}

bool hasGeoTags(TIFF* tif)
{
    uint16_t n;
    double* v;
    // Only the tiepoint, pixel scale or transformation tag marks a handle as georeferenced; a key
    // directory on its own does not.
    return doubles(tif, kTiepoint, &n, &v) || doubles(tif, kPixelScale, &n, &v) || doubles(tif, kTransformation, &n, &v);
}

void copyGeoTags(TIFF* src, TIFF* dst)
{
    if (!src || !dst)
        return;
    for (uint32_t tag : {kTiepoint, kPixelScale, kTransformation, kDoubleParams}) {
        uint16_t n;
        double* v;
        if (doubles(src, tag, &n, &v))
            TIFFSetField(dst, tag, static_cast<int>(n), v);
    }
    uint16_t n = 0;
    uint16_t* keys = nullptr;
    // The key directory is copied only with at least four values, the length of its header; the
    // ASCII parameters are copied as one string.
    if (TIFFFindField(src, kKeyDirectory, TIFF_ANY) && TIFFGetField(src, kKeyDirectory, &n, &keys) == 1 && keys &&
        n >= 4)
        TIFFSetField(dst, kKeyDirectory, static_cast<int>(n), keys);
    char* text = nullptr;
    if (TIFFFindField(src, kAsciiParams, TIFF_ANY) && TIFFGetField(src, kAsciiParams, &text) == 1 && text)
        TIFFSetField(dst, kAsciiParams, text);
}

int memBufFromGeoTiff(TIFF* tif, std::vector<uint8_t>* payload)
{
    payload->clear();
    MemoryBuffer buffer;
    memBufInit(&buffer, 0, nullptr);
    TIFF* mem = openMemoryTiff(&buffer, "w");
    if (!mem) {
        memBufFree(&buffer);
        return -1;
    }
    // Describes a 1 x 1 single-sample 8-bit grey image in one strip. These fields are set before
    // the geo check, and without geo tags the function answers 0 with the payload left empty.
    TIFFSetField(mem, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(mem, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(mem, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(mem, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(mem, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(mem, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(mem, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (!hasGeoTags(tif)) {
        closeMemoryTiff(mem);
        memBufFree(&buffer);
        return 0;
    }
    copyGeoTags(tif, mem);
    uint8_t pixel = 0;
    // The one zero pixel is written as strip 0 before the directory, and the bytes are copied out
    // only after the handle has gone through closeMemoryTiff. Any failed step gives -1 and an
    // empty payload.
    bool ok = TIFFWriteEncodedStrip(mem, 0, &pixel, 1) == 1;
    ok = ok && TIFFWriteCheck(mem, 0, "MemBufFromGTIF") == 1;
    ok = ok && TIFFWriteDirectory(mem) == 1;
    closeMemoryTiff(mem);
    if (ok && buffer.size)
        payload->assign(buffer.data, buffer.data + buffer.size);
    memBufFree(&buffer);
    return ok ? 0 : -1;
}

int copyGeoFromBuffer(const uint8_t* payload, size_t length, TIFF* tif)
{
    // Having nothing to copy is not an error: null or empty input and a null tif answer 0.
    if (!tif || !payload || length == 0)
        return 0;
    // Works on a copy because memBufInit takes writable memory; the memory TIFF is closed before
    // the vector goes out of scope.
    std::vector<uint8_t> copy(payload, payload + length);
    MemoryBuffer buffer;
    memBufInit(&buffer, static_cast<int64_t>(copy.size()), copy.data());
    TIFF* mem = openMemoryTiff(&buffer, "r");
    if (!mem) {
        memBufFree(&buffer);
        return -1;
    }
    copyGeoTags(mem, tif);
    closeMemoryTiff(mem);
    memBufFree(&buffer);
    return 0;
}

void geoRecordFromTiff(TIFF* tif, GeoRecord* r)
{
    defaultGeoRecord(r);
    uint16_t n;
    double* v;
    if (doubles(tif, kPixelScale, &n, &v)) {
        double* scale = &r->pixelScaleX;
        // Stores up to three values starting at pixelScaleX, treating it and the fields after it
        // as consecutive doubles.
        for (int i = 0; i < 3 && i < n; ++i)
            scale[i] = v[i];
    }
    // Moves the tiepoint (I, J, K, X, Y, Z) back to pixel (0, 0). With tiepoint (10, 20, 0,
    // 500000, 4000000, 0) and scale 30 x 30, modelX = 500000 - 10*30 = 499700 and modelY = 4000000
    // + 20*30 = 4000600. Without a pixel-scale tag the scales are 0, so X and Y are taken
    // unchanged.
    if (doubles(tif, kTiepoint, &n, &v) && n >= 6) {
        r->modelX = v[3] - v[0] * r->pixelScaleX;
        r->modelY = v[4] + v[1] * r->pixelScaleY;
        r->modelZ = v[5];
    }
    if (doubles(tif, kTransformation, &n, &v)) {
        // A shorter matrix is padded with zeros to 16 values before its 128 bytes are copied into
        // library.
        double m[16] = {};
        for (int i = 0; i < 16 && i < n; ++i)
            m[i] = v[i];
        memcpy(r->library, m, sizeof m);
    }
}

bool geoRecordFromBlob(const uint8_t* payload, size_t length, GeoRecord* r)
{
    defaultGeoRecord(r);
    // The record is set to its defaults before any check, so a false answer still leaves it
    // filled.
    if (!payload || length == 0 || length > UINT32_MAX)
        return false;
    std::vector<uint8_t> copy(payload, payload + length);
    MemoryBuffer buffer;
    memBufInit(&buffer, static_cast<int64_t>(copy.size()), copy.data());
    TIFF* mem = openMemoryTiff(&buffer, "r");
    if (!mem) {
        memBufFree(&buffer);
        return false;
    }
    geoRecordFromTiff(mem, r);
    closeMemoryTiff(mem);
    memBufFree(&buffer);
    return true;
}

std::string reportGeoTiff(TIFF* tif, int width, int height)
{
    std::string out;
    const GeoTiffLibrary* library = geoTiffLibrary();
    if (!tif || !library)
        return out;
    const GeoTiffLibrary& g = *library;
    GTIF* gtif = g.New(tif);
    if (!gtif)
        return out;
    Printer p{&out};
    g.Print(gtif, appendPiece, &p);
    GTIFDefn* defn = g.AllocDefn();
    // The definition and the corners are added only when GetDefn succeeds; the key listing from
    // Print is kept either way.
    if (defn && g.GetDefn(gtif, defn)) {
        out += "\n";
        printDefinition(g, defn, out);
        out += "\n";
        // If either size is negative, both are read from the TIFF, so width 100 with height -1
        // replaces the given width too.
        if (width < 0 || height < 0) {
            uint32_t w = 0, h = 0;
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
            width = static_cast<int>(w);
            height = static_cast<int>(h);
        }
        out += "\nCorner Coordinates:\n";
        // Upper Left is tried first, and if it fails one notice stands in for all five corners.
        // Later corners are not checked, so a failing one simply adds no line; the centre uses
        // halves as doubles, so 101 x 50 gives (50.5, 25.0).
        if (!corner(g, gtif, defn, "Upper Left", 0, 0, out)) {
            out += " ... unable to transform points between pixel/line and PCS space\n";
        } else {
            corner(g, gtif, defn, "Lower Left", 0, height, out);
            corner(g, gtif, defn, "Upper Right", width, 0, out);
            corner(g, gtif, defn, "Lower Right", width, height, out);
            corner(g, gtif, defn, "Center", width / 2.0, height / 2.0, out);
        }
    }
    // Once New has succeeded, the definition and then the GTIF are released on every path.
    if (defn)
        g.FreeDefn(defn);
    g.Free(gtif);
    return out;
}

std::string reportGeoBlob(const uint8_t* payload, size_t length, int width, int height)
{
    // A null, empty or beyond-32-bit payload, or one libtiff cannot open, yields an empty string.
    if (!payload || length == 0 || length > UINT32_MAX)
        return std::string();
    std::vector<uint8_t> copy(payload, payload + length);
    MemoryBuffer buffer;
    memBufInit(&buffer, static_cast<int64_t>(copy.size()), copy.data());
    TIFF* mem = openMemoryTiff(&buffer, "r");
    if (!mem) {
        memBufFree(&buffer);
        return std::string();
    }
    std::string out = reportGeoTiff(mem, width, height);
    closeMemoryTiff(mem);
    memBufFree(&buffer);
    return out;
}

} // namespace qelfmt::geo
