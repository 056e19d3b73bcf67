// The private tags: libtiff's extension for them, and the readers of the
// STK, PSIA and Fluoview data they carry.
#include "tiff/tiff_internal.h"

#include "geo/geo_bridge.h"

#include <cmath>
#include <cstdarg>
#include <algorithm>
#include <cstring>

namespace qelfmt::tiff {

namespace {

// Key under which each handle's TagExtension is stored with TIFFSetClientInfo; extensionOf looks
// it up under the same name, so the two must match.
const char kExtensionName[] = "TAVIX_TIFF_TAG_EXTENSION";

// The STK plane count as libtiff last set tag 33629, and a copy of its values.
struct TagExtension {
    // libtiff's own tag methods, saved when extender hooks the handle; extensionSet and
    // extensionGet pass every other tag on to them, and releaseExtension puts them back.
    TIFFVSetMethod vset = nullptr;
    TIFFVGetMethod vget = nullptr;
    // Set only by extensionSet for tag 33629; a zero count or a null stkCopy means no copy, and
    // extensionGet then reports the tag as absent.
    uint16_t stkCount = 0;
    uint32_t* stkCopy = nullptr;
};

// Each entry is a custom field that may be changed (the 1), with pass telling libtiff whether the
// caller supplies a count before the value.
#define QEL_FIELD(tag, rc, wc, type, pass, name) \
    { tag, rc, wc, type, FIELD_CUSTOM, 1, pass, const_cast<char*>(name) }

// Single LONG values do not pass a count: libtiff 4 has no fetch road for a
// counted field of fixed count one.
const TIFFFieldInfo kFields[] = {
    QEL_FIELD(33628, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_LONG, 1, "StkUIC1"),
    QEL_FIELD(33629, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_LONG, 1, "StkUIC2"),
    QEL_FIELD(33630, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_RATIONAL, 1, "StkUIC3"),
    QEL_FIELD(33631, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_LONG, 1, "StkUIC4"),
    QEL_FIELD(50432, 1, 1, TIFF_LONG, 0, "PsiaMagicNumber"),
    QEL_FIELD(50433, 1, 1, TIFF_LONG, 0, "PsiaVersion"),
    QEL_FIELD(50434, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_BYTE, 1, "PsiaData"),
    QEL_FIELD(50435, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_UNDEFINED, 1, "PsiaHeader"),
    QEL_FIELD(50436, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, 0, "PsiaComments"),
    QEL_FIELD(50437, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_BYTE, 1, "PsiaLineProfileHeader"),
    QEL_FIELD(34665, 1, 1, TIFF_LONG, 0, "ExifIFD"),
    QEL_FIELD(34361, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_BYTE, 1, "FluoviewHeader"),
    QEL_FIELD(34362, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_BYTE, 1, "FluoviewStamp"),
    QEL_FIELD(34386, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_BYTE, 1, "FluoviewUserBlock"),
    QEL_FIELD(33550, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, 1, "GeoPixelScale"),
    QEL_FIELD(33920, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, 1, "Intergraph TransformationMatrix"),
    QEL_FIELD(34264, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, 1, "GeoTransformationMatrix"),
    QEL_FIELD(33922, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, 1, "GeoTiePoints"),
    QEL_FIELD(34735, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_SHORT, 1, "GeoKeyDirectory"),
    QEL_FIELD(34736, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, 1, "GeoDoubleParams"),
    QEL_FIELD(34737, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, 0, "GeoASCIIParams"),
};
// extender copies the unknown fields into a local array of 21 entries, so the table must not grow
// past that size.
static_assert(sizeof kFields / sizeof kFields[0] == 21);

// The extender that was installed before ours, as returned by TIFFSetTagExtender; extender calls
// it last so that other extensions still run.
TIFFExtendProc g_parentExtender = nullptr;
// Without this guard, a second install would save extender as its own parent, and every directory
// setup would then recurse without end.
bool g_extenderInstalled = false;
// The record for the handle being opened: made before libtiff opens, so a
// failed open (whose handle libtiff frees itself) cannot lose it.
TagExtension* g_pending = nullptr;

TagExtension* extensionOf(TIFF* tif)
{
    return static_cast<TagExtension*>(TIFFGetClientInfo(tif, kExtensionName));
}

// Returns 0 (failure to libtiff) when the handle has no record or no saved method, for example on
// a handle opened without beginOpen.
int extensionSet(TIFF* tif, uint32_t tag, va_list ap)
{
    TagExtension* ext = extensionOf(tif);
    if (!ext || !ext->vset)
        return 0;
    // For a counted field the arguments are an int count and then a pointer. The values are copied
    // into the record and never reach libtiff's storage, and any earlier copy is freed first so
    // that repeated sets do not leak. A count of zero or a null pointer leaves the tag absent.
    if (tag == 33629) {
        const int count = va_arg(ap, int);
        const uint32_t* values = va_arg(ap, const uint32_t*);
        free(ext->stkCopy);
        ext->stkCopy = nullptr;
        ext->stkCount = 0;
        if (count > 0 && values) {
            // Four bytes per value, since each entry of this tag is a LONG.
            ext->stkCopy = static_cast<uint32_t*>(malloc(static_cast<size_t>(count) * 4));
            if (ext->stkCopy) {
                memcpy(ext->stkCopy, values, static_cast<size_t>(count) * 4);
                ext->stkCount = static_cast<uint16_t>(count);
            }
        }
        return 1;
    }
    // PsiaComments is accepted and dropped, which matches extensionGet always answering null for
    // it.
    if (tag == 50436)
        return 1;
    return ext->vset(tif, tag, ap);
}

int extensionGet(TIFF* tif, uint32_t tag, va_list ap)
{
    TagExtension* ext = extensionOf(tif);
    if (!ext || !ext->vget)
        return 0;
    // The caller must pass a uint16_t* and then a uint32_t**. The pointer returned is the record's
    // own copy, which is freed on the next set of the tag, on the next directory, or in
    // releaseExtension.
    if (tag == 33629) {
        if (!ext->stkCount || !ext->stkCopy)
            return 0;
        *va_arg(ap, uint16_t*) = ext->stkCount;
        *va_arg(ap, uint32_t**) = ext->stkCopy;
        return 1;
    }
    if (tag == 50436) {
        // Registered as plain text: no count, and no value.
        *va_arg(ap, char**) = nullptr;
        return 1;
    }
    return ext->vget(tif, tag, ap);
}

// libtiff sets every directory up afresh, so the fields are merged and the
// methods hooked each time; the record itself lives as long as the handle.
void extender(TIFF* tif)
{
    // On the first directory of a handle the record made by beginOpen is attached to it; later
    // directories find the record through the client info.
    TagExtension* ext = extensionOf(tif);
    if (!ext && g_pending) {
        ext = g_pending;
        TIFFSetClientInfo(tif, ext, kExtensionName);
    }
    if (ext) {
        // The STK copy belongs to one directory, so it is cleared here; a directory without tag
        // 33629 then does not report the previous directory's values.
        free(ext->stkCopy);
        ext->stkCopy = nullptr;
        ext->stkCount = 0;
        // Tags libtiff defines itself (ExifIFD) keep its definition.
        TIFFFieldInfo unknown[21];
        uint32_t n = 0;
        // Only tags libtiff does not already know are merged. For example, if it knows ExifIFD, 20
        // entries go in.
        for (const TIFFFieldInfo& f : kFields)
            if (!TIFFFindField(tif, f.field_tag, TIFF_ANY))
                unknown[n++] = f;
        if (n)
            TIFFMergeFieldInfo(tif, unknown, n);
        TIFFTagMethods* m = TIFFAccessTagMethods(tif);
        // The tag methods outlive a directory change. Without this check the second directory
        // would save extensionSet as vset, and extensionSet would then call itself.
        if (m && m->vsetfield != extensionSet) {
            ext->vset = m->vsetfield;
            ext->vget = m->vgetfield;
            m->vsetfield = extensionSet;
            m->vgetfield = extensionGet;
        }
    }
    // Chained after our own work, so a parent extender sees the fields already merged.
    if (g_parentExtender)
        g_parentExtender(tif);
}

} // namespace

// Must run before any handle is opened, because libtiff calls the extender while it opens; calling
// it more than once does nothing.
void installExtender()
{
    if (g_extenderInstalled)
        return;
    g_extenderInstalled = true;
    g_parentExtender = TIFFSetTagExtender(extender);
}

// Call just before opening a handle. Any record left from an earlier open is deleted, and a fresh
// record waits for extender to attach it.
void beginOpen()
{
    delete g_pending;
    g_pending = new TagExtension;
}

// Call right after the open, with the handle or null. If the open failed, or the handle never took
// the pending record, the record is freed here. Otherwise the handle owns it and releaseExtension
// must free it. In every case g_pending ends up null.
void endOpen(TIFF* tif)
{
    if (!tif || extensionOf(tif) != g_pending) {
        if (g_pending)
            free(g_pending->stkCopy);
        delete g_pending;
    }
    g_pending = nullptr;
}

// Use this in place of TIFFClose for handles opened between beginOpen and endOpen. The saved
// methods go back before the close so that no hooked call can reach the record while the handle is
// torn down.
void releaseExtension(TIFF* tif)
{
    TagExtension* ext = extensionOf(tif);
    if (ext) {
        if (TIFFTagMethods* m = TIFFAccessTagMethods(tif)) {
            if (m->vsetfield == extensionSet)
                m->vsetfield = ext->vset;
            if (m->vgetfield == extensionGet)
                m->vgetfield = ext->vget;
        }
    }
    // libtiff frees the link itself; the record is ours.
    TIFFClose(tif);
    // The record is deleted only after the close, because until then the handle's client info
    // still points at it.
    if (ext) {
        free(ext->stkCopy);
        delete ext;
    }
}

// ---- STK ---------------------------------------------------------------------

namespace {

// A LONG length and that many characters, bounded by the file.
std::string stkText(const FileState* st, uint32_t offset)
{
    uint8_t len[4];
    if (!readAt(st, offset, len, 4))
        return std::string();
    const uint32_t n = get32(len, st->bigEndian);
    // Bounding the length by the file size keeps a corrupt length from allocating a huge string
    // before the read fails. A zero length also gives an empty string.
    if (n == 0 || static_cast<int64_t>(n) > st->fileSize)
        return std::string();
    std::string s(n, '\0');
    if (!readAt(st, uint64_t(offset) + 4, s.data(), n))
        return std::string();
    // Text stops at the first NUL. For example, a length of 5 with bytes "um\0xx" gives "um".
    const auto nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

// Reads two LONGs in the file's byte order. On a failed read it returns false and leaves *r
// unchanged.
bool stkRational(const FileState* st, uint32_t offset, Rational* r)
{
    uint8_t b[8];
    if (!readAt(st, offset, b, 8))
        return false;
    r->num = get32(b, st->bigEndian);
    r->den = get32(b + 4, st->bigEndian);
    return true;
}

// The plane count can't be more than the file holds: every plane has at
// least one byte of pixels.
uint32_t planeCountOf(const FileState* st)
{
    // The first of 33629, 33630, 33631 with a nonzero count gives the plane count, capped by the
    // file size (at least 1). For example, a count of 1000 in a 500-byte file gives 500. With none
    // of these tags there is one plane.
    for (uint16_t tag : {33629, 33630, 33631})
        if (const DirEntry* e = findEntry(st, 0, tag))
            if (e->count > 0)
                return static_cast<uint32_t>(std::min<uint64_t>({e->count, static_cast<uint64_t>(std::max<int64_t>(st->fileSize, 1)), UINT32_MAX}));
    return 1;
}

} // namespace

// Rebuilds st->stk from scratch from the first directory, so values from an earlier call never
// linger.
void readStkFields(FileState* st)
{
    StkFields& k = st->stk;
    k = StkFields{};
    const uint32_t strips = TIFFNumberOfStrips(st->tif);
    uint64_t* offsets = nullptr;
    if (strips > 0 && TIFFGetField(st->tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets)
        k.stripOffsets.assign(offsets, offsets + strips);
    // The plane count sizes every per-plane array below, which keeps the indexed writes in the
    // loops within bounds.
    k.planes = planeCountOf(st);
    const size_t p = k.planes;
    k.wavelength.assign(p, Rational{});
    k.zDistance.assign(p, Rational{});
    k.createDate.assign(p, 0);
    k.createTime.assign(p, 0);
    k.modifyDate.assign(p, 0);
    k.modifyTime.assign(p, 0);

    // UIC2 holds 24 bytes per plane: a z-distance rational (8 bytes), then create date, create
    // time, modify date and modify time. The block is read whole, so if the file cannot supply
    // p*24 bytes, every plane keeps zeros.
    if (const DirEntry* e = findEntry(st, 0, 33629)) {
        std::vector<uint8_t> b(p * 24);
        if (readAt(st, valueOffset(st, *e), b.data(), b.size())) {
            for (size_t i = 0; i < p; ++i) {
                const uint8_t* q = b.data() + i * 24;
                k.zDistance[i] = Rational{get32(q, st->bigEndian), get32(q + 4, st->bigEndian)};
                k.createDate[i] = get32(q + 8, st->bigEndian);
                k.createTime[i] = get32(q + 12, st->bigEndian);
                k.modifyDate[i] = get32(q + 16, st->bigEndian);
                k.modifyTime[i] = get32(q + 20, st->bigEndian);
            }
        }
    }
    // UIC3 holds one 8-byte rational per plane, the wavelength, and is read all or nothing in the
    // same way.
    if (const DirEntry* e = findEntry(st, 0, 33630)) {
        std::vector<uint8_t> b(p * 8);
        if (readAt(st, valueOffset(st, *e), b.data(), b.size()))
            for (size_t i = 0; i < p; ++i)
                k.wavelength[i] = Rational{get32(b.data() + i * 8, st->bigEndian),
                                           get32(b.data() + i * 8 + 4, st->bigEndian)};
    }
    // UIC1 is a list of 8-byte (id, value) pairs, capped at fileSize/8. For ids 4 to 7 the value
    // is a file offset to a rational or a text; for the others it is the number itself, taken as
    // signed.
    if (const DirEntry* e = findEntry(st, 0, 33628)) {
        const uint64_t base = valueOffset(st, *e);
        const uint64_t pairs = std::min<uint64_t>(e->count, static_cast<uint64_t>(st->fileSize) / 8);
        std::vector<uint8_t> b(static_cast<size_t>(pairs) * 8);
        if (pairs && readAt(st, base, b.data(), b.size())) {
            for (size_t i = 0; i < pairs; ++i) {
                const uint32_t id = get32(b.data() + i * 8, st->bigEndian);
                const uint32_t v = get32(b.data() + i * 8 + 4, st->bigEndian);
                const auto sv = static_cast<int32_t>(v);
                switch (id) {
                case 0: k.autoScale = sv; break;
                case 1: k.minScale = sv; break;
                case 2: k.maxScale = sv; break;
                case 3: k.spatialCalibration = sv; break;
                case 4: stkRational(st, v, &k.xCalibration); break;
                case 5: stkRational(st, v, &k.yCalibration); break;
                case 6: k.calibrationUnits = stkText(st, v); break;
                case 7: k.name = stkText(st, v); break;
                case 8: k.threshState = sv; break;
                case 10: k.threshRed = sv; break;
                case 11: k.threshGreen = sv; break;
                case 12: k.threshBlue = sv; break;
                case 13: k.threshLo = sv; break;
                case 14: k.threshHi = sv; break;
                case 15: k.zoom = sv; break;
                default: break;  // read but not shown, or unknown
                }
            }
        }
    }
}

// ---- PSIA ------------------------------------------------------------------------

namespace {

// The bytes are assembled little-endian whatever the host order, then the 64 bits are
// reinterpreted as a double.
double leDouble(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    double d;
    memcpy(&d, &v, 8);
    return d;
}

int32_t leLong(const uint8_t* p)
{
    return static_cast<int32_t>(get32(p, false));
}

// UTF-16 units narrowed to their low bytes, up to the first zero.
std::string narrow(const uint8_t* p, int units)
{
    std::string s;
    for (int i = 0; i < units; ++i) {
        const char c = static_cast<char>(p[2 * i]);
        // Stops only when both bytes of a unit are zero, so a unit with a zero low byte but a
        // nonzero high byte still adds a '\0'.
        if (!c && !p[2 * i + 1])
            break;
        s.push_back(c);
    }
    return s;
}

} // namespace

// When tag 50435 is missing or empty, st->psia is left as it was.
void readPsiaHeader(FileState* st)
{
    std::vector<uint8_t> h = entryData(st, 0, 50435);
    if (h.empty())
        return;
    // The values sit at fixed offsets in a little-endian header; a short one
    // reads as zeros past its end.
    if (h.size() < 276)
        h.resize(276, 0);
    PsiaFields& p = st->psia;
    const uint8_t* b = h.data();
    // Text fields are counted in UTF-16 units, so 32 units cover the 64 bytes starting at offset
    // 4.
    p.source = narrow(b + 4, 32);
    p.headMode = narrow(b + 68, 8);
    p.lowPass = leDouble(b + 84);
    p.autoFlatten = leLong(b + 92);
    p.acTrack = leLong(b + 96);
    p.width = leLong(b + 100);
    p.height = leLong(b + 104);
    p.rotation = leDouble(b + 108);
    p.sineScan = leLong(b + 116);
    p.overScan = leDouble(b + 120);
    p.fastDir = leLong(b + 128);
    p.slowDir = leLong(b + 132);
    p.fastAxis = leLong(b + 136);
    p.xScan = leDouble(b + 140);
    p.yScan = leDouble(b + 148);
    p.xOffset = leDouble(b + 156);
    p.yOffset = leDouble(b + 164);
    p.scanRate = leDouble(b + 172);
    p.setPoint = leDouble(b + 180);
    p.setPointUnit = narrow(b + 188, 8);
    p.tipBias = leDouble(b + 204);
    p.sampleBias = leDouble(b + 212);
    p.dataGain = leDouble(b + 220);
    p.zScale = leDouble(b + 228);
    p.zOffset = leDouble(b + 236);
    p.zUnit = narrow(b + 244, 8);
    p.dataMin = leLong(b + 260);
    p.dataMax = leLong(b + 264);
    p.dataAvg = leLong(b + 268);
    p.compression = leLong(b + 272);
}

// ---- Fluoview -----------------------------------------------------------------

std::string tagText(const FileState* st, uint16_t tag)
{
    // NULs become newlines, so text made of several NUL-separated parts stays searchable as one
    // string. A missing tag gives an empty string.
    std::vector<uint8_t> v = entryData(st, 0, tag);
    std::string s(v.begin(), v.end());
    for (char& c : s)
        if (c == '\0')
            c = '\n';
    return s;
}

std::string descriptionText(const FileState* st)
{
    return tagText(st, 270);
}

namespace {

// "RGB 255=" followed by three tab-separated numbers: the colour is the last
// of red, green, blue whose number is the largest.
int lutColour(const std::string& text, size_t from, int fallback)
{
    // Ties go to the later colour. For example, 0, 255, 0 gives 1 (green); 255, 255, 0 also gives
    // 1; and 0, 0, 0 gives 2.
    const size_t at = text.find("RGB 255=", from);
    if (at == std::string::npos)
        return fallback;
    int r = 0, g = 0, b = 0;
    // Unless scanC reports all three numbers, the caller's fallback colour is kept.
    if (scanC(text.c_str() + at, "RGB 255=%d\t%d\t%d", &r, &g, &b) != 3)
        return fallback;
    int colour = 0, best = r;
    if (g >= best) { colour = 1; best = g; }
    if (b >= best) colour = 2;
    return colour;
}

} // namespace

// Resets st->fluoview, pads or cuts the header to kFluoviewHeaderBytes, and reads kFluoviewDims
// records of 100 bytes each: a 16-byte name, the size LONG at 16, origin and resolution doubles at
// 20 and 28, and 64 bytes of units at 36.
void readFluoviewHeader(FileState* st)
{
    FluoviewFields& f = st->fluoview;
    f = FluoviewFields{};
    std::vector<uint8_t> h = entryData(st, 0, 34361);
    if (h.empty())
        return;
    h.resize(kFluoviewHeaderBytes, 0);
    for (int i = 0; i < kFluoviewDims; ++i) {
        const uint8_t* d = h.data() + kFluoviewDimOffset + 100 * i;
        FluoviewDim& dim = f.dims[i];
        dim.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 16));
        dim.size = leLong(d + 16);
        dim.origin = leDouble(d + 20);
        dim.resolution = leDouble(d + 28);
        dim.units.assign(reinterpret_cast<const char*>(d + 36), strnlen(reinterpret_cast<const char*>(d + 36), 64));
        // The dimension's role comes from its name prefix, with "Ch" checked before the others; if
        // two dimensions share a prefix, the later one wins.
        if (dim.name.rfind("Ch", 0) == 0)
            f.channels = dim.size;
        else if (dim.name.rfind("T", 0) == 0)
            f.timeFrames = dim.size;
        else if (dim.name.rfind("Z", 0) == 0) {
            f.zSlices = dim.size;
            f.zRes = dim.resolution;
        } else if (dim.name.rfind("X", 0) == 0)
            f.xRes = dim.resolution;
        else if (dim.name.rfind("Y", 0) == 0)
            f.yRes = dim.resolution;
    }
    // A channel count of 0 (or less) would divide by zero here and when the
    // channels are composited.
    if (f.channels < 1)
        f.channels = 1;
    // For example, 30 pages and 3 channels give 10 pages per channel, while 2 pages and 3 channels
    // give 0, which is raised to 1.
    f.pagesPerChannel = std::max(1, st->pagesBeforeDivision / f.channels);

    const int defaults[4] = {0, 1, 2, 3};
    int map[4] = {0, 1, 2, 3};
    bool taken[4] = {false, false, false, false};
    // Without a description (tag 270), each channel keeps the colour of its own number.
    if (hasTag(st, 0, 270)) {
        const std::string text = descriptionText(st);
        for (int i = 0; i < 4; ++i) {
            const std::string section = formatC("[LUT Ch%d]", i);
            const size_t at = text.find(section);
            // Without a table the channel keeps its own colour (red, green,
            // blue, alpha by its number), so every channel reaches the
            // picture.
            int colour = map[i];
            if (at != std::string::npos)
                colour = lutColour(text, at, colour);
            if (colour < 0 || colour > 3)
                colour = defaults[i];
            // A colour already taken moves to the lowest free one. When channel i is placed, at
            // most i of the four colours are taken, so a free one always exists. For example, two
            // red tables give channel 0 red and channel 1 colour 1.
            if (taken[colour]) {
                for (int c = 0; c < 4; ++c)
                    if (!taken[c]) {
                        colour = c;
                        break;
                    }
            }
            taken[colour] = true;
            map[i] = colour;
        }
    }
    for (int i = 0; i < 4; ++i)
        f.colourOfChannel[i] = map[i];
}

// The caller must supply room for 256 entries. Entries are read in order, each search starting
// after the previous match, and reading stops at the first missing or malformed entry; entries
// past that point are left untouched. Returns true if at least one entry was read.
bool readFluoviewPalette(const FileState* st, QelRGBQuad* colours)
{
    if (!hasTag(st, 0, 270))
        return false;
    const std::string text = descriptionText(st);
    size_t at = text.find("[LUT Ch0]");
    if (at == std::string::npos)
        return false;
    bool any = false;
    for (int i = 0; i < 256; ++i) {
        const std::string key = formatC("RGB %d=", i);
        at = text.find(key, at);
        if (at == std::string::npos)
            break;
        int r = 0, g = 0, b = 0;
        // formatC turns %%d into %d, so only the index is fixed, and each entry must end with a
        // newline after its blue value.
        const std::string pattern = formatC("RGB %d=%%d\t%%d\t%%d\n", i);
        if (scanC(text.c_str() + at, pattern.c_str(), &r, &g, &b) != 3)
            break;
        // The fourth byte is always written as zero.
        colours[i] = QelRGBQuad{clampToByte(b), clampToByte(g), clampToByte(r), 0};
        any = true;
        at += key.size();
    }
    return any;
}

// ---- dates ---------------------------------------------------------------------

void julianDayToDate(uint32_t j, int* year, int* month, int* dayOfMonth)
{
    // Converts day number j to a calendar date, switching to the Gregorian correction from z =
    // 2299161. For example, j = 2451544 gives alpha 15, a 2451558, b 2453082, c 6715 and e 14,
    // which is 1 January 2000.
    const double z = static_cast<double>(j) + 1.0;
    double a = z;
    if (z >= 2299161.0) {
        const double alpha = std::trunc((z - 1867216.25) / 36524.25);
        a = z + 1 + alpha - std::trunc(alpha / 4);
    }
    const double b = a > 1721423 ? a + 1524 : a + 1158;
    const double c = std::trunc((b - 122.1) / 365.25);
    const double d = std::trunc(365.25 * c);
    const double e = std::trunc((b - d) / 30.6001);
    *dayOfMonth = static_cast<int>(b - d - std::trunc(30.6001 * e));
    *month = static_cast<int>(e < 13.5 ? e - 1 : e - 13);
    *year = static_cast<int>(*month > 2.5 ? c - 4716 : c - 4715);
}

// Hours are not wrapped at 24. For example, 45296789 ms gives m = 754, so 12:34:56.
void millisecondsToTime(uint32_t t, int* hours, int* minutes, int* seconds)
{
    uint32_t m = t / 60000;
    *hours = static_cast<int>(m / 60);
    *minutes = static_cast<int>(m % 60);
    *seconds = static_cast<int>((t % 60000) / 1000);
}

// ---- GeoTIFF ---------------------------------------------------------------------

bool geoRecordFromHandle(TIFF* tif, GeoRecord* record)
{
    // The record is filled only when the handle carries GeoTIFF tags; otherwise it is left
    // untouched and false is returned.
    if (!tif || !record || !geo::hasGeoTags(tif))
        return false;
    geo::geoRecordFromTiff(tif, record);
    return true;
}

std::string geoReport(TIFF* tif)
{
    return geo::hasGeoTags(tif) ? geo::reportGeoTiff(tif) : std::string();
}

// The payload and the record of the first directory become group-3 tags 0
// and 1; tiepoints or a transformation alone are georeferencing too.
bool geoMetadata(FormatSession* session, FileState* st)
{
    if (!session || !st || !st->tif)
        return false;
    // The geo data is always taken from the first directory, and the caller's directory is
    // restored afterwards. If moving to directory 0 fails, nothing is read.
    const tdir_t was = TIFFCurrentDirectory(st->tif);
    if (was != 0 && !TIFFSetDirectory(st->tif, 0))
        return false;
    std::vector<uint8_t> payload;
    GeoRecord record;
    // Needs both a zero result and a non-empty buffer. The record is filled either way, but it is
    // stored only if this succeeds.
    const bool made = geo::memBufFromGeoTiff(st->tif, &payload) == 0 && !payload.empty();
    geo::geoRecordFromTiff(st->tif, &record);
    if (was != 0)
        TIFFSetDirectory(st->tif, was);
    if (!made)
        return false;
    // Each value is copied into a fresh heap block, and any earlier tag of the same group and
    // number is released first. The copy is freed here only when metaTagSet fails.
    auto put = [&](uint32_t tag, const void* bytes, size_t n) {
        void* data = malloc(n);
        if (!data)
            return false;
        memcpy(data, bytes, n);
        const int at = metaTagIndex(&session->metaTags, META_GROUP_GEO, tag);
        if (at >= 0)
            metaTagRelease(&session->metaTags.items[at]);
        if (metaTagSet(session, &session->metaTags, META_GROUP_GEO, tag, META_TYPE_BYTE, static_cast<uint32_t>(n),
                       data) != 0) {
            free(data);
            return false;
        }
        return true;
    };
    // The record is stored only after the key payload is stored.
    return put(META_GEO_KEYS, payload.data(), payload.size()) && put(META_GEO_RECORD, &record, sizeof record);
}

// keys.count is taken as a byte count, matching the BYTE type and the length with which
// geoMetadata stores the payload.
bool geoWriteKeys(TIFF* tif, const MetaTag& keys)
{
    if (!tif || !keys.data || keys.count == 0)
        return false;
    return geo::copyGeoFromBuffer(static_cast<const uint8_t*>(keys.data), keys.count, tif) == 0;
}

} // namespace qelfmt::tiff
