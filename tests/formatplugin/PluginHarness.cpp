/*
 * Loads the built format library once with dlopen and acts as its host for the tests. Callbacks
 * for progress, messages, cancel and memory all write to or read one shared HostLog. readFile
 * drives a read through open, pageCount, imageInfo, readPage, readMetadata, commentText, imageInfo
 * again, close and releaseSession, then copies the bitmap, palette, tags and comment out before
 * freeing them. writeFile runs open, then writePage only if open succeeded, then close. The rest
 * reads and writes files, calls ImageMagick and parses PNM output as reference pixels, and builds
 * raw PNG streams chunk by chunk with zlib CRCs.
 */
#include "PluginHarness.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace fmtharness {

const Plugin& plugin()
{
    // A static initializer builds this on the first call only. After a failed dlopen the failure
    // is reported, and the same empty Plugin is returned on every later call.
    static Plugin p = [] {
        Plugin r;
        r.handle = dlopen(QEL_FORMAT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!r.handle) {
            ADD_FAILURE() << "cannot load " << QEL_FORMAT_PLUGIN_PATH << ": " << dlerror();
            return r;
        }
        // A symbol the library lacks leaves its slot null. The format and plugin headers are
        // fetched now by calling their getters.
        auto fmt = reinterpret_cast<QelGetFormatHeaderProc>(dlsym(r.handle, "qelGetFormatHeader"));
        auto plg = reinterpret_cast<QelGetPluginHeaderProc>(dlsym(r.handle, "qelGetPluginHeader"));
        r.filterHeader = reinterpret_cast<QelGetFilterHeaderProc>(dlsym(r.handle, "qelGetFilterHeader"));
        r.filter = reinterpret_cast<QelGetFilterProc>(dlsym(r.handle, "qelGetFilter"));
        r.format = fmt ? fmt() : nullptr;
        r.plugin = plg ? plg() : nullptr;
        return r;
    }();
    return p;
}

HostLog& hostLog()
{
    // The one log every callback and test shares for the whole program.
    static HostLog log;
    return log;
}

void resetHostLog(int cancelAtProgress)
{
    // Replaces the whole log, so counters, texts and cancelAlways go back to their defaults before
    // cancelAtProgress is set.
    hostLog() = HostLog{};
    hostLog().cancelAtProgress = cancelAtProgress;
}

namespace {

// Counts calls and keeps only the latest total and text; a null text is stored as empty.
void onProgress(int32_t, int32_t total, const char* text)
{
    HostLog& l = hostLog();
    ++l.progressCalls;
    l.lastTotal = total;
    l.lastText = text ? text : "";
}

void onMessage(int32_t, const char* text)
{
    ++hostLog().messages;
    hostLog().lastMessage = text ? text : "";
}

int32_t onCancel()
{
    const HostLog& l = hostLog();
    // With cancelAtProgress 2, the answer becomes 1 once the third progress call has been counted;
    // 0 cancels after the first call, and -1 leaves only cancelAlways.
    return l.cancelAlways || (l.cancelAtProgress >= 0 && l.progressCalls > l.cancelAtProgress) ? 1 : 0;
}

void* onAlloc(int32_t size)
{
    // A request of zero or less is raised to 1 byte, so malloc is never asked for 0.
    return malloc(size > 0 ? static_cast<size_t>(size) : 1);
}

void* onFree(void* block)
{
    free(block);
    return nullptr;
}

void rgbFromIndex(const QelImage* img, unsigned index, uint8_t* d)
{
    // Indexes of 256 and above read as an all-zero quad, which is black.
    const QelRGBQuad q = index < 256 ? img->colors[index] : QelRGBQuad{};
    d[0] = q.red;
    d[1] = q.green;
    d[2] = q.blue;
}

} // namespace

FormatSession templateSession(int formatIndex)
{
    FormatSession t;
    memset(&t, 0xAB, sizeof t);  // initSession must set every byte
    // initSession runs first, so the host's callbacks and format index written below replace
    // whatever the template set.
    plugin().format->initSession(&t);
    t.progress = onProgress;
    t.message = onMessage;
    t.cancel = onCancel;
    t.allocMem = onAlloc;
    t.freeMem = onFree;
    t.formatIndex = formatIndex;
    return t;
}

Rgb toRgb(const QelImage* img)
{
    Rgb r;
    if (!img)
        return r;
    r.width = img->width;
    r.height = img->height;
    // Unsupported depths leave their pixels at 0 from this resize.
    r.data.resize(static_cast<size_t>(img->width) * img->height * 3);
    for (int y = 0; y < img->height; ++y) {
        const uint8_t* s = qelImageRow(img, y);
        for (int x = 0; x < img->width; ++x) {
            uint8_t* d = &r.data[(static_cast<size_t>(y) * img->width + x) * 3];
            switch (img->bitsPerPixel) {
            // 1 bit: most significant bit first, so x = 10 reads byte 1, bit 5.
            case 1: rgbFromIndex(img, (s[x / 8] >> (7 - x % 8)) & 1, d); break;
            // 4 bit: even x takes the high nibble, odd x the low one.
            case 4: rgbFromIndex(img, (x % 2) ? (s[x / 2] & 15) : (s[x / 2] >> 4), d); break;
            case 8: rgbFromIndex(img, s[x], d); break;
            case 24:
                // 24- and 32-bit rows store blue first; the bytes are swapped into R, G, B, and
                // the fourth byte of a 32-bit pixel is skipped.
                d[0] = s[3 * x + 2];
                d[1] = s[3 * x + 1];
                d[2] = s[3 * x];
                break;
            case 32:
                d[0] = s[4 * x + 2];
                d[1] = s[4 * x + 1];
                d[2] = s[4 * x];
                break;
            default: break;
            }
        }
    }
    return r;
}

ReadResult readFile(const std::string& path, int formatIndex, int page)
{
    ReadResult r;
    const FormatHeader* h = plugin().format;
    FormatSession s = templateSession(formatIndex);
    std::vector<uint8_t> head = readBytes(path);
    if (head.size() > h->signatureSize)
        head.resize(h->signatureSize);
    s.headBytes = head.data();
    s.headSize = static_cast<int32_t>(head.size());
    // The session keeps a char pointer into this copy, which lives until the function returns.
    std::string name = path;
    s.fileName = name.data();
    s.mode = FMT_MODE_READ;

    // Every slot below runs even when open fails, so tests can check what each one returns on a
    // bad file.
    r.openRc = h->open(&s, FMT_MODE_READ);
    // The family id is the first int32_t of the codec state; -2 means open left no state.
    r.formatId = s.codecState ? *static_cast<int32_t*>(s.codecState) : -2;
    r.pageCount = h->pageCount(&s);
    h->imageInfo(&r.infoBefore, &s, 0);
    r.readRc = h->readPage(&s, page);
    r.metaRc = h->readMetadata(&s, page, -1, -1, -1);
    for (uint32_t i = 0; s.metaTags.items && i < s.metaTags.count; ++i) {
        const MetaTag& m = s.metaTags.items[i];
        ReadResult::Tag t{m.group, m.tag, m.type, m.count, {}};
        // Geo tags count bytes directly; other groups count items of qelMetaTypeSize(type) bytes,
        // so 3 items of a 4-byte type copy 12 bytes.
        const size_t bytes = m.group == META_GROUP_GEO ? m.count : size_t(m.count) * qelMetaTypeSize(m.type);
        if (m.data)
            t.bytes.assign(static_cast<const uint8_t*>(m.data), static_cast<const uint8_t*>(m.data) + bytes);
        r.tags.push_back(t);
    }
    const char* text = h->commentText(&s);
    if (text) {
        r.hasComment = true;
        r.comment = text; // the library keeps the text; the host only copies it
    }
    h->imageInfo(&r.info, &s, 0);
    h->close(&s);
    h->releaseSession(&s);
    EXPECT_EQ(s.codecState, nullptr) << "close leaves no state";
    EXPECT_EQ(s.codecData, nullptr) << "close leaves no reader record";
    EXPECT_EQ(s.fileHandle, nullptr) << "close leaves no open file";
    // The bitmap is still there after close and release; the host owns it, copies from it here and
    // frees it below.
    if (s.bitmap) {
        r.bitsPerPixel = s.bitmap->bitsPerPixel;
        r.rgb = toRgb(s.bitmap);
        r.colors.assign(s.bitmap->colors, s.bitmap->colors + s.bitmap->colorCount);
        // Bytes of real pixels per row, without stride padding: width 10 at 1 bit gives (10 + 7) /
        // 8 = 2. The 64-bit product keeps wide images from overflowing.
        const int64_t rowBytes = (static_cast<int64_t>(s.bitmap->width) * s.bitmap->bitsPerPixel + 7) / 8;
        for (int y = 0; y < s.bitmap->height; ++y) {
            const uint8_t* row = qelImageRow(s.bitmap, y);
            r.rawRows.insert(r.rawRows.end(), row, row + rowBytes);
        }
    }
    if (s.palette)
        r.paletteCount = s.palette->count;
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    // Tag data and the array are released only after the copies above, since each Tag holds its
    // own bytes.
    for (uint32_t i = 0; s.metaTags.items && i < s.metaTags.count; ++i)
        free(s.metaTags.items[i].data);
    free(s.metaTags.items);
    return r;
}

int writeFile(const std::string& path, const QelImage* img, const QelPalette* pal, const WriteOptions& opt)
{
    const FormatHeader* h = plugin().format;
    FormatSession s = templateSession(opt.formatIndex);
    s.options[FMT_OPT_QUALITY] = opt.quality;
    s.options[FMT_OPT_PROGRESSIVE] = opt.progressive;
    // Slot 3 carries the PNG interlace flag.
    s.options[3] = opt.pngInterlace;
    // The session points into this local copy, which stays alive through writePage and close.
    std::vector<MetaTag> tags = opt.tags;
    s.metaTags.count = static_cast<uint32_t>(tags.size());
    s.metaTags.items = tags.empty() ? nullptr : tags.data();
    std::string name = path;
    s.fileName = name.data();
    s.mode = FMT_MODE_WRITE;
    // The session's pointers are non-const; the caller keeps ownership of the image and palette.
    s.bitmap = const_cast<QelImage*>(img);
    s.palette = const_cast<QelPalette*>(pal);
    int rc = h->open(&s, FMT_MODE_WRITE);
    // writePage runs only after a successful open, while close runs in either case.
    if (rc == 0)
        rc = h->writePage(&s);
    h->close(&s);
    EXPECT_EQ(s.codecState, nullptr);
    EXPECT_EQ(s.fileHandle, nullptr);
    return rc;
}

std::string tempDir(const std::string& tag)
{
    return testsupport::MakeTempDir(QString::fromStdString(tag)).toStdString();
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // trunc overwrites any earlier file at the same path.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool runTool(const std::string& program, const std::vector<std::string>& args)
{
    if (!testsupport::HaveTool(QString::fromStdString(program))) {
        ADD_FAILURE() << "the tool \"" << program << "\" is not installed (./dev installs it)";
        return false;
    }
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    QProcess p;
    // The tool's error output goes to the test's stderr; its standard output is captured and not
    // read.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString::fromStdString(program), list);
    // Allows up to 10 s to start and 2 minutes to finish; a timeout, a crash or a nonzero exit all
    // count as failure.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Rgb referenceRgb(const std::string& path, std::vector<uint16_t>* wide)
{
    Rgb r;
    const std::string raw = path + ".ref.rgb";
    const std::string dims = path + ".ref.txt";
    // convert writes 16-bit big-endian R, G, B samples to a raw file beside the input.
    if (!runTool("convert", {path, "-depth", "16", "-endian", "MSB", "rgb:" + raw}))
        return r;
    QProcess p;
    p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), QString::fromStdString(path)});
    p.waitForFinished(60000);
    // identify prints "%w %h"; anything other than two space-separated fields gives up with an
    // empty Rgb.
    const QStringList wh = QString::fromUtf8(p.readAllStandardOutput()).split(' ');
    if (wh.size() != 2)
        return r;
    r.width = wh[0].toInt();
    r.height = wh[1].toInt();
    const std::vector<uint8_t> bytes = readBytes(raw);
    const size_t n = static_cast<size_t>(r.width) * r.height * 3;
    // Two bytes per sample, so a 2 by 1 image needs 2 * 1 * 3 * 2 = 12 bytes.
    if (bytes.size() != n * 2) {
        ADD_FAILURE() << "unexpected reference size for " << path;
        return Rgb{};
    }
    r.data.resize(n);
    if (wide)
        wide->resize(n);
    for (size_t i = 0; i < n; ++i) {
        // High byte first: a sample 0x1234 keeps 0x12 in data and 0x1234 in wide.
        r.data[i] = bytes[2 * i];
        if (wide)
            (*wide)[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    return r;
}

Rgb readPnm(const std::string& path)
{
    Rgb r;
    const std::vector<uint8_t> b = readBytes(path);
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6'))
        return r;
    const bool grey = b[1] == '5';
    size_t pos = 2;
    int values[3] = {0, 0, 0};
    // Reads width, height and maximum in turn; the maximum is parsed, but samples are still taken
    // as one byte each.
    for (int i = 0; i < 3; ++i) {
        // Blanks and comment lines (OpenJPEG's writer puts one in).
        while (pos < b.size() && (isspace(b[pos]) || b[pos] == '#')) {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        while (pos < b.size() && isdigit(b[pos]))
            values[i] = values[i] * 10 + (b[pos++] - '0');
    }
    ++pos;  // the one blank after the maximum
    r.width = values[0];
    r.height = values[1];
    const size_t n = static_cast<size_t>(r.width) * r.height;
    // A short file gives an empty Rgb rather than a partial one.
    if (b.size() < pos + n * (grey ? 1 : 3))
        return Rgb{};
    r.data.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            r.data[i * 3 + c] = grey ? b[pos + i] : b[pos + i * 3 + c];
    return r;
}

void appendChunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data)
{
    const uint32_t len = static_cast<uint32_t>(data.size());
    // The length is big-endian and counts only the data; the CRC covers type and data but not the
    // length, as PNG requires.
    for (int s = 24; s >= 0; s -= 8)
        png.push_back(static_cast<uint8_t>(len >> s));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
    for (int s = 24; s >= 0; s -= 8)
        png.push_back(static_cast<uint8_t>(crc >> s));
}

std::vector<uint8_t> pngSignature()
{
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace)
{
    std::vector<uint8_t> d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            d.push_back(static_cast<uint8_t>(v >> s));
    d.push_back(static_cast<uint8_t>(depth));
    d.push_back(static_cast<uint8_t>(colorType));
    // Compression and filter method are both 0, the only values PNG defines.
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(interlace));
    return d;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    // The buffer is sized by compressBound and then shrunk to the length compress reports.
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

} // namespace fmtharness
