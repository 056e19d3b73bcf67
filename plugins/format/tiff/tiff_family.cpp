/*
 * Opens TIFF-family files for the host: tiffOpen puts a FileState in the session and opens a
 * libtiff handle, by path for reading or on the descriptor of an atomic temporary file for
 * writing. For reading it also walks the directory chain itself with pread, so raw entries stay
 * reachable by directory index and tag. It then picks the variant from tags of the first
 * directory, counts pages and fills the image information, which tiffImageInfo refreshes when
 * another page is asked for. Limits are process-wide and reach only handles opened after they are
 * set. libtiff errors set the state's failed flag, which tiffClose checks before it commits a
 * write.
 */
#include "tiff/tiff_family.h"

#include "tiff/tiff_internal.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace qelfmt {

namespace tiff {

namespace {

// The longest chain the family walks itself (its directory count is 16-bit).
constexpr size_t kMaxDirectories = 65535;

// Read through pixelLimit(); setLimits replaces it for the whole process.
int64_t g_pixelLimit = QEL_MAX_IMAGE_PIXELS;
// Copied into each handle's options by makeOptions, so a change reaches only handles opened
// afterwards.
tmsize_t g_allocLimit = tmsize_t(1) << 31;

// libtiff's error and warning texts stay inside the library; an error
// marks the session failed so a write never reports success after one.
int silentError(TIFF*, void* user, const char*, const char*, va_list)
{
    // user is the FileState that makeOptions registered; it may be null, and then nothing is
    // recorded.
    if (user)
        static_cast<FileState*>(user)->failed = true;
    return 1;
}

int silentWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

TIFFOpenOptions* makeOptions(FileState* st)
{
    // The options object is needed only while the handle opens; both openRead and openWrite free
    // it right after the open call.
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    if (!o)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(o, silentError, st);
    TIFFOpenOptionsSetWarningHandlerExtR(o, silentWarning, st);
    // libtiff refuses any single allocation above this, whatever the file's fields claim.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, g_allocLimit);
    return o;
}

// The write handle works on the descriptor of our temporary file; closing
// the handle must not close it, since the commit still needs it.
struct WriteFd {
    int fd;
};

// Loops until size bytes are read; at end of file or on an error it returns the shorter count
// instead of failing.
tmsize_t fdRead(thandle_t h, void* buf, tmsize_t size)
{
    const int fd = static_cast<WriteFd*>(h)->fd;
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(buf) + done, static_cast<size_t>(size - done));
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Any write that makes no progress fails the whole call with -1, so a partly written buffer is
// never reported as done.
tmsize_t fdWrite(thandle_t h, void* buf, tmsize_t size)
{
    const int fd = static_cast<WriteFd*>(h)->fd;
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, static_cast<const char*>(buf) + done, static_cast<size_t>(size - done));
        if (n <= 0)
            return -1;
        done += n;
    }
    return done;
}

toff_t fdSeek(thandle_t h, toff_t off, int whence)
{
    const off_t r = ::lseek(static_cast<WriteFd*>(h)->fd, static_cast<off_t>(off), whence);
    return r < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(r);
}

// Frees only the small holder made in openWrite; the descriptor itself belongs to the atomic file.
int fdClose(thandle_t h)
{
    delete static_cast<WriteFd*>(h);
    return 0;
}

toff_t fdSize(thandle_t h)
{
    struct stat sb;
    // A failed fstat reports size 0 rather than an error.
    return fstat(static_cast<WriteFd*>(h)->fd, &sb) == 0 ? static_cast<toff_t>(sb.st_size) : 0;
}

// Returning 0 refuses mapping, so libtiff uses fdRead and fdSeek for every access to the written
// file.
int noMap(thandle_t, void**, toff_t*)
{
    return 0;
}
void noUnmap(thandle_t, void*, toff_t) {}

} // namespace

void setLimits(int64_t pixels, int64_t allocBytes)
{
    // Takes effect for handles opened later; an open handle keeps the allocation limit it was
    // given.
    g_pixelLimit = pixels;
    g_allocLimit = static_cast<tmsize_t>(allocBytes);
}

int64_t pixelLimit()
{
    return g_pixelLimit;
}

FileState* stateOf(FormatSession* session)
{
    // codecData is the FileState that tiffOpen stored, or null before an open and after tiffClose.
    return session ? static_cast<FileState*>(session->codecData) : nullptr;
}

void installExtender();
void beginOpen();
void endOpen(TIFF* tif);
void releaseExtension(TIFF* tif);

TIFF* openRead(FileState* st, const char* name, bool mapped)
{
    // The extender must be in place before TIFFOpenExt so the private tags are known while the
    // first directory is read; beginOpen and endOpen bracket the open call for the same reason.
    installExtender();
    TIFFOpenOptions* o = makeOptions(st);
    if (!o)
        return nullptr;
    beginOpen();
    // Read through buffers, not a mapping of the whole file, so a page
    // costs its picture and libtiff's strip or tile buffers only.
    TIFF* tif = TIFFOpenExt(name, mapped ? "r" : "rm", o);
    endOpen(tif);
    TIFFOpenOptionsFree(o);
    return tif;
}

TIFF* openWrite(FileState* st, const char* name, int fd)
{
    installExtender();
    TIFFOpenOptions* o = makeOptions(st);
    if (!o)
        return nullptr;
    // Ownership of h passes to libtiff, which frees it through fdClose, also when the open fails.
    auto* h = new WriteFd{fd};
    beginOpen();
    TIFF* tif = TIFFClientOpenExt(name, "w", h, fdRead, fdWrite, fdSeek, fdClose, fdSize, noMap, noUnmap, o);
    endOpen(tif);
    TIFFOpenOptionsFree(o);
    // On failure libtiff has already run the close procedure.
    return tif;
}

void closeHandle(TIFF* tif)
{
    // A null handle (failed open) is skipped, so tiffClose can call this whatever state the open
    // ended in.
    if (tif)
        releaseExtension(tif);
}

// ---- the family's own directory walk ------------------------------------------

uint16_t get16(const uint8_t* p, bool be)
{
    // Example: bytes 0x12 0x34 give 0x1234 when big-endian and 0x3412 when little-endian.
    return be ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p, bool be)
{
    return be ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
              : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool readAt(const FileState* st, uint64_t offset, void* buffer, size_t bytes)
{
    // Checking offset first and then bytes against the rest keeps offset + bytes from overflowing;
    // a range running even one byte past the end fails before any read.
    if (st->fd < 0 || offset > static_cast<uint64_t>(st->fileSize) ||
        bytes > static_cast<uint64_t>(st->fileSize) - offset)
        return false;
    size_t done = 0;
    while (done < bytes) {
        // pread leaves the descriptor's position alone, so these raw reads never disturb other
        // reads on the same descriptor.
        const ssize_t n = pread(st->fd, static_cast<char*>(buffer) + done, bytes - done,
                                static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint32_t typeSize(uint16_t type)
{
    static const uint32_t sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    // Types above 12 give 0, which entryData and putTag treat as a value they cannot size.
    return type <= 12 ? sizes[type] : 0;
}

void swapByType(std::vector<uint8_t>& bytes, uint16_t type)
{
    size_t unit = 0;
    switch (type) {
    case 3: case 8: unit = 2; break;
    case 4: case 5: case 9: case 10: case 11: unit = 4; break;
    case 12: unit = 8; break;
    default: return;
    }
    // Reverses each whole unit in place; trailing bytes that do not fill a unit are left as they
    // are.
    for (size_t i = 0; i + unit <= bytes.size(); i += unit)
        for (size_t a = i, b = i + unit - 1; a < b; ++a, --b)
            std::swap(bytes[a], bytes[b]);
}

uint64_t get64(const uint8_t* p, bool be)
{
    const uint64_t a = get32(p, be), b = get32(p + 4, be);
    // The two 32-bit halves are joined in the file's order: the first half is high when big-endian
    // and low otherwise.
    return be ? (a << 32) | b : (b << 32) | a;
}

uint64_t valueOffset(const FileState* st, const DirEntry& e)
{
    return st->bigTiff ? get64(e.value, st->bigEndian) : get32(e.value, st->bigEndian);
}

int currentDirectoryIndex(const FileState* st)
{
    if (!st->tif)
        return -1;
    // Matches libtiff's position against the offsets of the family's own walk, so both sides agree
    // on which directory is meant.
    const uint64_t at = TIFFCurrentDirOffset(st->tif);
    for (size_t i = 0; i < st->dirs.size(); ++i)
        if (st->dirs[i].offset == at)
            return static_cast<int>(i);
    // libtiff forgets the offset when a step past the last directory fails;
    // both walks follow the same chain, so the index tells.
    const tdir_t index = TIFFCurrentDirectory(st->tif);
    // tdir_t is unsigned, so any index past the family's walk gives -1.
    return index < st->dirs.size() ? static_cast<int>(index) : -1;
}

void readDirectoryIndex(FileState* st)
{
    // Even an unreadable header leaves one empty directory, so directory 0 normally exists after
    // this call and hasTag(st, 0, ...) is safe to ask.
    st->dirs.clear();
    uint8_t head[16];
    if (!readAt(st, 0, head, 8)) {
        st->dirs.emplace_back();
        return;
    }
    // Any order mark other than MM is read as little-endian.
    st->bigEndian = head[0] == 'M' && head[1] == 'M';
    const uint16_t magic = get16(head + 2, st->bigEndian);
    // A BigTIFF has 64-bit offsets and counts: a 16-byte header, 8-byte
    // entry counts, 20-byte entries with 8 value bytes and 8-byte links.
    st->bigTiff = magic == 43;
    // The 16-bit value after the magic must be 8 in a BigTIFF; otherwise the file gets the single
    // empty directory.
    if (st->bigTiff && (!readAt(st, 8, head + 8, 8) || get16(head + 4, st->bigEndian) != 8)) {
        st->dirs.emplace_back();
        return;
    }
    const size_t countBytes = st->bigTiff ? 8 : 2;
    const size_t entryBytes = st->bigTiff ? 20 : 12;
    const size_t linkBytes = st->bigTiff ? 8 : 4;
    uint64_t offset = st->bigTiff ? get64(head + 8, st->bigEndian) : get32(head + 4, st->bigEndian);
    std::unordered_set<uint64_t> visited;
    bool first = true;
    // The first directory is read even when its offset is 0; after that a zero link ends the
    // chain.
    while (st->dirs.size() < kMaxDirectories && (first || offset != 0)) {
        first = false;
        Directory dir;
        dir.offset = offset;
        // A chain that comes back to a directory already read ends here.
        if (!visited.insert(offset).second)
            break;
        uint8_t countRaw[8];
        if (readAt(st, offset, countRaw, countBytes)) {
            uint64_t n = st->bigTiff ? get64(countRaw, st->bigEndian) : get16(countRaw, st->bigEndian);
            // Tags are 16-bit: a directory of more entries keeps the first
            // ones and ends the chain.
            const bool capped = n > 65535;
            n = std::min<uint64_t>(n, 65535);
            const uint64_t start = offset + countBytes;
            // The count, capped at 65535, keeps this buffer bounded: at most 65535 × 20 + 8 bytes
            // in a BigTIFF.
            std::vector<uint8_t> raw(static_cast<size_t>(n) * entryBytes + linkBytes);
            size_t whole = 0;
            if (readAt(st, start, raw.data(), raw.size()))
                whole = static_cast<size_t>(n);
            else {
                // Keep the entries that lie inside the file; no next offset.
                const int64_t left = st->fileSize - static_cast<int64_t>(start);
                // Example: a classic file of 150 bytes with entries starting at offset 100 leaves
                // 50 bytes, so 50 / 12 = 4 entries are kept.
                whole = left > 0 ? std::min<size_t>(static_cast<size_t>(n), static_cast<size_t>(left) / entryBytes) : 0;
                if (whole > 0 && !readAt(st, start, raw.data(), whole * entryBytes))
                    whole = 0;
            }
            dir.entries.resize(whole);
            for (size_t i = 0; i < whole; ++i) {
                const uint8_t* e = raw.data() + i * entryBytes;
                DirEntry& d = dir.entries[i];
                d.tag = get16(e, st->bigEndian);
                d.type = get16(e + 2, st->bigEndian);
                if (st->bigTiff) {
                    d.count = get64(e + 4, st->bigEndian);
                    memcpy(d.value, e + 12, 8);
                } else {
                    d.count = get32(e + 4, st->bigEndian);
                    memcpy(d.value, e + 8, 4);
                }
            }
            // The next link is taken only when every counted entry and the link were read;
            // otherwise next stays 0 and the chain ends after this directory.
            if (whole == n && !capped) {
                const uint8_t* link = raw.data() + static_cast<size_t>(n) * entryBytes;
                dir.next = st->bigTiff ? get64(link, st->bigEndian) : get32(link, st->bigEndian);
            }
        }
        offset = dir.next;
        try {
            st->dirs.push_back(std::move(dir));
        } catch (...) {
            // Running out of memory ends the chain with the directories already stored.
            break;
        }
    }
}

const DirEntry* findEntry(const FileState* st, size_t dir, uint16_t tag)
{
    if (dir >= st->dirs.size())
        return nullptr;
    for (const DirEntry& e : st->dirs[dir].entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

bool hasTag(const FileState* st, size_t dir, uint16_t tag)
{
    return findEntry(st, dir, tag) != nullptr;
}

std::vector<uint8_t> entryData(const FileState* st, size_t dir, uint16_t tag, uint16_t* typeOut)
{
    std::vector<uint8_t> out;
    const DirEntry* e = findEntry(st, dir, tag);
    if (!e)
        return out;
    if (typeOut)
        *typeOut = e->type;
    const uint64_t size = typeSize(e->type);
    // count is checked against the file size before it is multiplied; since a type is at most 8
    // bytes, the product cannot overflow.
    if (size == 0 || e->count == 0 || e->count > static_cast<uint64_t>(st->fileSize))
        return out;
    const uint64_t length = e->count * size;
    if (length > static_cast<uint64_t>(st->fileSize) && length > (st->bigTiff ? 8u : 4u))
        return out;
    out.resize(static_cast<size_t>(length));
    // Values that fit in the entry's 4 (or 8 in a BigTIFF) value bytes are stored there; longer
    // ones lie at the offset those bytes hold. Example: three 2-byte values need 6 bytes, so a
    // classic file reads them from the offset.
    if (length <= (st->bigTiff ? 8u : 4u)) {
        memcpy(out.data(), e->value, static_cast<size_t>(length));
    } else if (!readAt(st, valueOffset(st, *e), out.data(), out.size())) {
        out.clear();
        return out;
    }
    // Values are handed on in the machine's (little-endian) order.
    if (st->bigEndian)
        swapByType(out, e->type);
    return out;
}

bool isIfdPointerTag(uint32_t tag)
{
    return tag == 34665 || tag == 34853 || tag == 40965;
}

bool isPrivateOrGeoTag(uint32_t tag)
{
    return tag == 33550 || (tag >= 33628 && tag <= 33631) || tag == 33920 || tag == 33922 || tag == 34264 ||
           tag == 34361 || tag == 34362 || tag == 34386 || (tag >= 34735 && tag <= 34737) ||
           (tag >= 50432 && tag <= 50437);
}

// ---- image information ------------------------------------------------------

void fillImageInfo(FileState* st)
{
    FormatImageInfo& info = st->info;
    const int32_t pages = info.pageCount;
    // fillDefaultImageInfo resets pageCount as well, so the count set by tiffOpen is saved and put
    // back.
    fillDefaultImageInfo(&info);
    info.pageCount = pages;
    TIFF* tif = st->tif;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    // Widths above INT32_MAX are clamped so they fit the signed field.
    info.width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
    info.height = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
    info.channels = spp;
    info.bitsPerSample = bps;
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        info.tileWidth = static_cast<int32_t>(std::min<uint32_t>(tw, INT32_MAX));
        info.tileHeight = static_cast<int32_t>(std::min<uint32_t>(th, INT32_MAX));
    }
    uint16_t unit = 0;
    float xr = 0, yr = 0;
    // Resolution is taken only when unit, X and Y are all present; otherwise the defaults stand.
    if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr)) {
        info.resolutionUnit = unit;
        info.xResolution = xr;
        info.yResolution = yr;
    }
    // Variant values, and then the geo record below, override the tag resolution; the last one set
    // wins.
    if (st->variant == kFluoview) {
        info.resolutionUnit = 5;
        info.xResolution = st->fluoview.xRes;
        info.yResolution = st->fluoview.yRes;
    } else if (st->variant == kPsia) {
        info.resolutionUnit = 5;
        info.xResolution = st->psia.xScan;
        info.yResolution = st->psia.xScan;
    }
    // Only directory 0 is asked for this tag, whatever page libtiff is on.
    if (hasTag(st, 0, 33550)) {
        GeoRecord geo{};
        if (geoRecordFromHandle(tif, &geo)) {
            info.resolutionUnit = 4;
            info.xResolution = geo.pixelScaleX;
            info.yResolution = geo.pixelScaleY;
        }
    }
}

} // namespace tiff

using namespace tiff;

int tiffTest(const uint8_t* h, int count)
{
    // Needs at least 4 header bytes; 0 accepts the file and -1 refuses it.
    if (!h || count < 4)
        return -1;
    // Order mark and magic must agree in byte order: MM has the magic in its fourth byte, II in
    // its third.
    const bool mm = h[0] == 'M' && h[1] == 'M' && h[2] == 0x00 && (h[3] == 0x2A || h[3] == 0x2B);
    const bool ii = h[0] == 'I' && h[1] == 'I' && (h[2] == 0x2A || h[2] == 0x2B) && h[3] == 0x00;
    return (mm || ii) ? 0 : -1;
}

void tiffSetLimits(int64_t pixels, int64_t allocBytes)
{
    setLimits(pixels, allocBytes);
}

int tiffOpen(FormatSession* session, int mode)
{
    if (!session)
        return 1;
    // A second open on the same session first closes what the first one left.
    if (stateOf(session))
        tiffClose(session);
    auto* st = new FileState;
    fillDefaultImageInfo(&st->info);
    st->mode = static_cast<uint8_t>(mode);
    // State is attached before any check can fail, so every early return of 1 still leaves state
    // that tiffClose releases.
    session->codecData = st;
    session->mode = static_cast<uint8_t>(mode);
    if (!session->fileName || !*session->fileName)
        return 1;
    if (mode == FMT_MODE_WRITE) {
        if (!atomicOpen(st->out, session->fileName))
            return 1;
        // libtiff writes through the atomic file's stream descriptor; tiffClose decides whether
        // the result replaces the target.
        st->tif = openWrite(st, session->fileName, fileno(st->out.stream));
        return st->tif ? 0 : 1;
    }
    // A separate descriptor serves the family's own raw reads, apart from libtiff's handle.
    st->fd = ::open(session->fileName, O_RDONLY | O_CLOEXEC);
    if (st->fd < 0)
        return 1;
    struct stat sb;
    if (fstat(st->fd, &sb) != 0)
        return 1;
    st->fileSize = sb.st_size;
    st->tif = openRead(st, session->fileName);
    if (!st->tif)
        return 1;
    readDirectoryIndex(st);

    // The variant is decided on the first directory; a later test wins.
    st->variant = kPlain;
    // If both variants match, PSIA replaces STK.
    if (hasTag(st, 0, 33629) || hasTag(st, 0, 33630) || hasTag(st, 0, 33631)) {
        st->variant = kStk;
        readStkFields(st);
    }
    if (hasTag(st, 0, 50434) || hasTag(st, 0, 50435)) {
        st->variant = kPsia;
        readPsiaHeader(st);
    }
    int32_t pages = 1;
    if (st->variant == kStk) {
        // STK planes are not directories, so the page count is the plane count and the chain is
        // not walked here.
        pages = static_cast<int32_t>(st->stk.planes);
    } else {
        if (!TIFFSetDirectory(st->tif, 0))
            return 1;
        // Counts directories by stepping libtiff through the chain, at most 65535; a step that
        // fails ends the count.
        while (pages < 65535 && TIFFReadDirectory(st->tif))
            ++pages;
    }
    st->info.pageCount = pages;
    // Fluoview divides the page count into pages per channel below; this keeps the directory count
    // that tiffImageInfo checks page numbers against.
    st->pagesBeforeDivision = pages;
    if (hasTag(st, 0, 34361) || hasTag(st, 0, 34362) || hasTag(st, 0, 34386)) {
        st->variant = kFluoview;
        readFluoviewHeader(st);
        st->info.pageCount = st->fluoview.pagesPerChannel;
    }
    fillImageInfo(st);
    // The frame keeps the family in its own record; the sub-format field
    // tells the host which variant the file is.
    session->formatIndex = 1 + st->variant;
    return 0;
}

void tiffClose(FormatSession* session)
{
    FileState* st = stateOf(session);
    if (!st)
        return;
    if (st->mode != FMT_MODE_WRITE) {
        // Geo items are removed first, then the rest of the list is cleared.
        metaTagRemove(&session->metaTags, META_GROUP_GEO, META_GEO_KEYS);
        metaTagRemove(&session->metaTags, META_GROUP_GEO, META_GEO_RECORD);
        // The host has copied what it keeps of the list.
        metaTagListClear(session, &session->metaTags);
        closeHandle(st->tif);
        st->tif = nullptr;
    } else {
        closeHandle(st->tif);
        st->tif = nullptr;
        // Only a file whose every page was written completely replaces the
        // target.
        if (!st->failed && st->pagesWritten > 0)
            atomicCommit(st->out);
        else
            atomicAbort(st->out);
    }
    // Closed after the libtiff handle; fd is -1 in write mode, so nothing is closed there.
    if (st->fd >= 0)
        ::close(st->fd);
    delete st;
    session->codecData = nullptr;
}

int tiffPageCount(FormatSession* session)
{
    FileState* st = stateOf(session);
    // Write sessions and failed opens report 0 pages.
    return st && st->tif && st->mode != FMT_MODE_WRITE ? st->info.pageCount : 0;
}

FormatImageInfo* tiffImageInfo(FormatImageInfo* result, FormatSession* session, int page)
{
    // Every return fills result, so a failed query yields default information.
    fillDefaultImageInfo(result);
    FileState* st = stateOf(session);
    if (!st || !st->tif || st->mode == FMT_MODE_WRITE)
        return result;
    session->page = page;
    session->formatIndex = 1 + st->variant;
    // STK pages share one directory and are never sought here; a page that is out of range or
    // cannot be set keeps the information of the directory libtiff was on.
    if (st->variant != kStk && page >= 0 && TIFFCurrentDirectory(st->tif) != static_cast<tdir_t>(page)) {
        if (page < st->pagesBeforeDivision && TIFFSetDirectory(st->tif, static_cast<tdir_t>(page)))
            fillImageInfo(st);
    }
    *result = st->info;
    return result;
}

} // namespace qelfmt
