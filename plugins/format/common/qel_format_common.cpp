/*
 * Shared helpers for format readers and writers. Session I/O calls use the stream procedures the
 * host lent on the session when present, and the C buffered file functions otherwise; sessionAlloc
 * and sessionFree likewise prefer the host's allocator. Tag lists grow by one new array per added
 * tag through these allocators. Image helpers compute 4-byte-padded rows, attach new blocks and
 * palettes to the session and turn rows of each handled depth into BGR bytes. atomicOpen and
 * atomicCommit write through a temporary file renamed over the target, and scanC and formatC parse
 * and print numbers in the C locale.
 */
#include "common/qel_format_common.h"

#include <climits>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelfmt {

namespace {

// The host may lend its own stream procedures; their argument order is that
// of the buffered file functions they stand for.
using HostFlushProc = int (*)(void* stream);
using HostSeekProc = int (*)(void* stream, long offset, int origin);
using HostCloseProc = int (*)(void* stream);

FILE* streamOf(FormatSession* session)
{
    return session ? static_cast<FILE*>(session->fileHandle) : nullptr;
}

// Switches the calling thread to the C numeric locale for its lifetime.
class CNumericLocale {
public:
    CNumericLocale()
    {
        // Only LC_NUMERIC is taken from the C locale, and uselocale changes only the calling
        // thread; if newlocale fails nothing changes and the current locale stays in force.
        c_ = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        if (c_)
            old_ = uselocale(c_);
    }
    ~CNumericLocale()
    {
        if (c_) {
            uselocale(old_);
            freelocale(c_);
        }
    }
    // Copies are refused because two destructors would free the same locale.
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_ = static_cast<locale_t>(0);
    locale_t old_ = static_cast<locale_t>(0);
};

} // namespace

int sessionRead(FormatSession* session, void* buffer, size_t itemSize, size_t itemCount)
{
    FILE* f = streamOf(session);
    // Without a stream no items are read, which callers see as a short read.
    if (!f)
        return 0;
    // The host read procedure takes fread's arguments in fread's order.
    if (session->fileRead)
        return reinterpret_cast<FileReadProc>(session->fileRead)(buffer, itemSize, itemCount, f);
    return static_cast<int>(fread(buffer, itemSize, itemCount, f));
}

int sessionFlush(FormatSession* session)
{
    FILE* f = streamOf(session);
    if (!f)
        return -1;
    if (session->fileFlush)
        return reinterpret_cast<HostFlushProc>(session->fileFlush)(f);
    return fflush(f);
}

int sessionSeek(FormatSession* session, int64_t offset, int origin)
{
    FILE* f = streamOf(session);
    if (!f)
        return 1;
    if (session->fileSeek)
        return reinterpret_cast<HostSeekProc>(session->fileSeek)(f, static_cast<long>(offset), origin);
    return fseeko(f, static_cast<off_t>(offset), origin) == 0 ? 0 : 1;
}

int sessionClose(FormatSession* session)
{
    FILE* f = streamOf(session);
    if (!f)
        return -1;
    int r = session->fileClose ? reinterpret_cast<HostCloseProc>(session->fileClose)(f) : fclose(f);
    // The handle is cleared so later calls find no stream; the close result is passed on.
    session->fileHandle = nullptr;
    return r;
}

int64_t sessionFileSize(FormatSession* session)
{
    FILE* f = streamOf(session);
    if (!f)
        return -1;
    struct stat st;
    // -1 for a stream that is not a regular file, such as a pipe; callers take that as an unknown
    // size.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

void sessionProgress(FormatSession* session, int position, int total, const char* text)
{
    if (session && session->progress)
        session->progress(position, total, text);
}

void sessionMessage(FormatSession* session, const std::string& text)
{
    if (session && session->message)
        session->message(0, text.c_str());
}

int sessionAbortRequested(FormatSession* session)
{
    // Without a cancel procedure the answer is always "not cancelled".
    if (!session || !session->cancel)
        return 0;
    return session->cancel();
}

void* sessionAlloc(FormatSession* session, size_t size)
{
    if (session && session->allocMem) {
        // The host allocator takes a 32-bit size, so anything larger is refused instead of being
        // cut short.
        if (size > INT32_MAX)
            return nullptr;
        return session->allocMem(static_cast<int32_t>(size));
    }
    // malloc(0) may return null, so at least one byte is requested.
    return malloc(size ? size : 1);
}

void* sessionFree(FormatSession* session, void* block)
{
    if (session && session->freeMem)
        return session->freeMem(block);
    free(block);
    // Returning null means that stored pointer is cleared.
    return nullptr;
}

uint8_t clampToByte(int value)
{
    // Example: -5 gives 0, 300 gives 255, 128 stays 128.
    return value < 0 ? 0 : value > 255 ? 255 : static_cast<uint8_t>(value);
}

// ---- MetaTagList -------------------------------------------------------------

int metaTagIndex(const MetaTagList* list, uint32_t group, uint32_t tag)
{
    // Gives the first entry matching both group and tag, by linear search; a null, empty or
    // itemless list gives -1.
    if (!list || list->count == 0 || !list->items)
        return -1;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->items[i].group == group && list->items[i].tag == tag)
            return static_cast<int>(i);
    return -1;
}

bool metaTagExists(const MetaTagList* list, uint32_t group, uint32_t tag)
{
    return metaTagIndex(list, group, tag) >= 0;
}

void metaTagRemove(MetaTagList* list, uint32_t group, uint32_t tag)
{
    metaTagClearAt(list, metaTagIndex(list, group, tag));
}

void metaTagClearAt(MetaTagList* list, int index)
{
    // The entry is zeroed but stays in the list, so count does not change; an index out of range
    // does nothing.
    if (!list || !list->items || index < 0 || static_cast<uint32_t>(index) >= list->count)
        return;
    metaTagRelease(&list->items[index]);
}

// Tag data is always a block of its own (never held in the data field), so
// any data pointer is freed.
int metaTagRelease(MetaTag* item)
{
    if (!item)
        return 0;
    // A zero count leaves data alone, even when the pointer is set.
    if (item->count != 0 && item->data)
        free(item->data);
    metaTagZero(item);
    return 0;
}

void metaTagFreeData(FormatSession* session, MetaTag* item)
{
    if (!item)
        return;
    // Same as metaTagRelease, but through the session's free.
    if (item->count != 0 && item->data)
        sessionFree(session, item->data);
    metaTagZero(item);
}

void metaTagZero(MetaTag* item)
{
    if (item)
        memset(item, 0, sizeof(MetaTag));
}

void metaTagListFreeArray(FormatSession* session, MetaTagList* list)
{
    if (!list || list->count == 0 || !list->items)
        return;
    // Only the array is freed; the tags' own data is released by metaTagListClear before it calls
    // this.
    list->items = static_cast<MetaTag*>(sessionFree(session, list->items));
    list->count = 0;
}

void metaTagListClear(FormatSession* session, MetaTagList* list)
{
    if (!list)
        return;
    if (list->items)
        for (uint32_t i = 0; i < list->count; ++i)
            metaTagFreeData(session, &list->items[i]);
    metaTagListFreeArray(session, list);
}

int metaTagSet(FormatSession* session, MetaTagList* list, uint32_t group, uint32_t tag,
               uint32_t type, uint32_t count, void* data)
{
    if (!list)
        return 1;
    // A null item array means the list is empty, whatever count says.
    if (!list->items)
        list->count = 0;
    int at = metaTagIndex(list, group, tag);
    if (at >= 0) {
        // An existing group and tag pair is overwritten in place, and the list keeps its size.
        list->items[at] = MetaTag{group, tag, type, count, data};
        return 0;
    }
    // Keeps (count + 1) x sizeof(MetaTag) within the 32-bit size that sessionAlloc accepts for a
    // host allocator.
    if (list->count >= INT32_MAX / sizeof(MetaTag))
        return 1;
    // Each append allocates an array one entry longer, copies the old entries and frees the old
    // array; on failure the list is unchanged.
    auto* items = static_cast<MetaTag*>(sessionAlloc(session, (list->count + 1) * sizeof(MetaTag)));
    if (!items)
        return 1;
    if (list->count)
        memcpy(items, list->items, list->count * sizeof(MetaTag));
    items[list->count] = MetaTag{group, tag, type, count, data};
    if (list->items)
        sessionFree(session, list->items);
    list->items = items;
    list->count += 1;
    return 0;
}

// ---- image blocks ---------------------------------------------------------------

int getStride(int width, int bitsPerPixel)
{
    // Rows are padded to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) >> 5 = 3
    // words, 12 bytes; width 10 at 1 bit takes 4 bytes.
    return static_cast<int>(((static_cast<int64_t>(width) * bitsPerPixel + 31) >> 5) * 4);
}

uint8_t* getRowAddress(int row, uint8_t* bits, int width, int bitsPerPixel)
{
    // Rows run from bits in order, row 0 first, with no bottom-up flip.
    return bits + static_cast<size_t>(row) * static_cast<size_t>(getStride(width, bitsPerPixel));
}

QelPalette* createPaletteFromQuads(int entryCount, const QelRGBQuad* quads)
{
    // A negative count or more than 256 entries gives null.
    if (entryCount < 0 || entryCount > 256)
        return nullptr;
    QelPalette* pal = qelPaletteCreate(entryCount);
    if (!pal)
        return nullptr;
    for (int i = 0; i < entryCount; ++i)
        pal->entries[i] = QelRGBQuad{quads[i].blue, quads[i].green, quads[i].red, 0};
    return pal;
}

void fillGreyRamp(QelRGBQuad* quads)
{
    for (int i = 0; i < 256; ++i) {
        auto v = static_cast<uint8_t>(i);
        quads[i] = QelRGBQuad{v, v, v, 0};
    }
}

int sessionCreateDib(FormatSession* session, int width, int height, int bitsPerPixel,
                     int colourCount, const QelRGBQuad* colours, uint8_t** bitsOut)
{
    if (!session)
        return 1;
    QelImage* img = qelImageCreate(width, height, bitsPerPixel);
    if (!img)
        return 1;
    QelPalette* pal = nullptr;
    if (bitsPerPixel <= 8) {
        // Blocks of 8 bits or fewer always get a full table of 2^bits entries: 2 for 1-bit, 16 for
        // 4-bit, 256 for 8-bit.
        const int tableSize = 1 << bitsPerPixel;
        img->colorCount = tableSize;
        if (colourCount > 0 && colours) {
            // Extra colours are ignored; entries past colourCount keep what the new block already
            // held.
            const int n = colourCount < tableSize ? colourCount : tableSize;
            for (int i = 0; i < n; ++i)
                img->colors[i] = QelRGBQuad{colours[i].blue, colours[i].green, colours[i].red, 0};
            // A palette is made only when colours are given, and it is made from the whole table.
            pal = createPaletteFromQuads(tableSize, img->colors);
            if (!pal) {
                qelImageFree(img);
                return 1;
            }
        }
    }
    // The session holds the new block, and the new palette when one was made.
    session->bitmap = img;
    if (pal)
        session->palette = pal;
    if (bitsOut)
        *bitsOut = img->pixels;
    return 0;
}

bool hasGreyColours(const QelImage* image, const QelPalette* palette)
{
    if (!image || image->bitsPerPixel > 8)
        return false;
    const QelRGBQuad* table = image->colors;
    int count = image->colorCount;
    // The block's own table wins; the palette is used only when the block has none.
    if (count <= 0 && palette && palette->count > 0) {
        table = palette->entries;
        count = palette->count;
    }
    // No table at all counts as grey, which matches rowToBGR's scaling of bare indexes.
    if (count <= 0)
        return true;
    const int levels = 1 << image->bitsPerPixel;
    if (count != levels)
        return false;
    // Each entry must equal the exact ramp value, with step 255 for 1-bit, 17 for 4-bit and 1 for
    // 8-bit; a table of any other length is not grey.
    const int step = 255 / (levels - 1);
    for (int i = 0; i < count; ++i) {
        const int v = i * step;
        if (table[i].red != v || table[i].green != v || table[i].blue != v)
            return false;
    }
    return true;
}

void rowToBGR(const QelImage* image, const QelPalette* palette, int row, uint8_t* out)
{
    // out must hold 3 x width bytes; every depth comes out in blue, green, red order.
    const uint8_t* src = qelImageRow(image, row);
    const int w = image->width;
    const QelRGBQuad* table = image->colors;
    int count = image->colorCount;
    if (count <= 0 && palette && palette->count > 0) {
        table = palette->entries;
        count = palette->count;
    }
    auto putIndex = [&](int x, unsigned index, int bits) {
        uint8_t* d = out + 3 * x;
        if (count > 0) {
            // An index past the table uses entry 0.
            const QelRGBQuad& q = table[index < static_cast<unsigned>(count) ? index : 0];
            d[0] = q.blue;
            d[1] = q.green;
            d[2] = q.red;
        } else {
            // Without a table the index is stretched to 0..255: 4-bit index 15 gives 15 x 255 / 15
            // = 255, and 1-bit index 1 gives 255.
            const auto v = static_cast<uint8_t>(index * 255 / ((1u << bits) - 1));
            d[0] = d[1] = d[2] = v;
        }
    };
    switch (image->bitsPerPixel) {
    case 1:
        for (int x = 0; x < w; ++x)
            putIndex(x, (src[x >> 3] >> (7 - (x & 7))) & 1, 1);
        break;
    case 4:
        for (int x = 0; x < w; ++x)
            putIndex(x, (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4), 4);
        break;
    case 8:
        for (int x = 0; x < w; ++x)
            putIndex(x, src[x], 8);
        break;
    case 15:
    case 16:
        for (int x = 0; x < w; ++x) {
            // Pixels are little-endian 16-bit words: 15-bit is 5-5-5 and 16-bit is 5-6-5, red in
            // the top bits.
            const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
            uint8_t* d = out + 3 * x;
            unsigned r, g, b;
            if (image->bitsPerPixel == 15) {
                r = (v >> 10) & 31; g = (v >> 5) & 31; b = v & 31;
                d[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
            } else {
                r = (v >> 11) & 31; g = (v >> 5) & 63; b = v & 31;
                d[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
            }
            // The top bits are repeated into the low ones so full scale reaches 255: 31 becomes
            // 248 | 7 = 255.
            d[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
            d[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
        }
        break;
    case 24:
        memcpy(out, src, static_cast<size_t>(w) * 3);
        break;
    case 32:
        for (int x = 0; x < w; ++x) {
            // The fourth byte of each pixel is dropped.
            out[3 * x] = src[4 * x];
            out[3 * x + 1] = src[4 * x + 1];
            out[3 * x + 2] = src[4 * x + 2];
        }
        break;
    default:
        // Other depths give a black row.
        memset(out, 0, static_cast<size_t>(w) * 3);
        break;
    }
}

// ---- defaults -------------------------------------------------------------------

FormatSession* fillDefaultSession(FormatSession* result)
{
    return qelDefaultSession(result);
}

FormatImageInfo* fillDefaultImageInfo(FormatImageInfo* result)
{
    return qelDefaultImageInfo(result);
}

// ---- checked sizes ------------------------------------------------------------

bool checkedMul(int64_t a, int64_t b, int64_t* out)
{
    // Negative inputs fail as well as overflow, so one check refuses both a negative page or size
    // and a product too large.
    if (a < 0 || b < 0)
        return false;
    return !__builtin_mul_overflow(a, b, out);
}

bool checkedAdd(int64_t a, int64_t b, int64_t* out)
{
    if (a < 0 || b < 0)
        return false;
    return !__builtin_add_overflow(a, b, out);
}

// ---- atomic writes --------------------------------------------------------------

bool atomicOpen(AtomicFile& file, const char* target)
{
    // Any earlier temporary of this AtomicFile is closed and removed first.
    atomicAbort(file);
    if (!target || !*target)
        return false;
    file.target = target;
    const auto slash = file.target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : file.target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? file.target : file.target.substr(slash + 1);
    if (base.empty())
        return false;
    // The temporary name keeps within the file system's limit for one name
    // (the dot before and ".XXXXXX" after take 8 bytes), cut at a character.
    std::string stem = base;
    // room is NAME_MAX less the 8 bytes taken by the leading dot and the ".XXXXXX" suffix.
    const size_t room = NAME_MAX - 8;
    if (stem.size() > room) {
        size_t cut = room;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls at the start of a
        // character instead of inside one.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    // The temporary sits in the target's directory, so the final rename stays on one file system;
    // without a slash it is made in the current directory.
    std::string pattern = (slash == std::string::npos ? std::string() : dir) + "." + stem + ".XXXXXX";
    // mkostemp replaces XXXXXX in pattern in place and opens the file close-on-exec.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkstemp makes the file private; give it the mode the target has, or
    // the one a plainly created file would get.
    struct stat st;
    mode_t mode;
    if (stat(target, &st) == 0)
        mode = st.st_mode & 07777;
    else {
        // umask can be read only by setting it, so it is set to 0 and put straight back; the
        // change is process-wide.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    (void)fchmod(fd, mode);
    // fdopen takes over fd; when it fails, fd is closed here and the empty temporary removed.
    file.stream = fdopen(fd, "wb");
    if (!file.stream) {
        close(fd);
        unlink(pattern.c_str());
        return false;
    }
    file.temp = pattern;
    return true;
}

bool atomicCommit(AtomicFile& file)
{
    if (!file.stream)
        return false;
    // Each step runs only if the previous ones succeeded, except fclose, which always runs so the
    // stream is released.
    bool ok = fflush(file.stream) == 0 && !ferror(file.stream);
    ok = ok && fsync(fileno(file.stream)) == 0;
    ok = (fclose(file.stream) == 0) && ok;
    file.stream = nullptr;
    if (ok)
        ok = rename(file.temp.c_str(), file.target.c_str()) == 0;
    if (!ok)
        unlink(file.temp.c_str());
    file.temp.clear();
    return ok;
}

void atomicAbort(AtomicFile& file)
{
    // Calling this again, or on an AtomicFile never opened, does nothing.
    if (file.stream) {
        fclose(file.stream);
        file.stream = nullptr;
    }
    if (!file.temp.empty()) {
        unlink(file.temp.c_str());
        file.temp.clear();
    }
}

// ---- texts and numbers ------------------------------------------------------------

int scanC(const char* text, const char* format, ...)
{
    // The C numeric locale holds for this call only, so '.' is the decimal point whatever the
    // user's locale.
    CNumericLocale c;
    va_list ap;
    va_start(ap, format);
    int n = vsscanf(text, format, ap);
    va_end(ap);
    return n;
}

std::string formatC(const char* format, ...)
{
    CNumericLocale c;
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0)
        return std::string();
    // Output is cut to 511 characters; vsnprintf returns the full length it wanted, hence the
    // clamp.
    return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

char* newText(const std::string& text)
{
    // Allocated with malloc, so callers release it with free; null when memory runs out.
    char* p = static_cast<char*>(malloc(text.size() + 1));
    if (!p)
        return nullptr;
    memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

} // namespace qelfmt
