/*
 * Loads the test build's filter plugin libraries and builds the images, records and environment
 * that tests hand to their filters. A Library opens one shared object, and its lookups resolve an
 * export by name each time they are called, so a failed load or a missing export shows up as a
 * null result rather than a crash. The image helpers convert between byte lists, PNM files and
 * blocks made by qelImageCreate. A Record owns its block, palette, parameter entry and point
 * storage, and the record's pointers lead into that storage. CallLog keeps its state in statics,
 * so a test calls Reset before Attach.
 */
#include "PluginSupport.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace fp {

Library::Library(const char* fileName)
{
    const std::string path = std::string(QEL_TEST_BIN_DIR) + "/plugin_filters/" + fileName;
    // RTLD_NOW resolves every symbol at load, so an incomplete library fails here. RTLD_LOCAL
    // keeps each library's exports apart, so two plugins can both export qelGetPluginHeader.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        error_ = dlerror();
}

Library::~Library()
{
    if (handle_)
        dlclose(handle_);
}

void* Library::Symbol(const char* name) const
{
    // Returns null when the load failed, so callers only need to test the result.
    return handle_ ? dlsym(handle_, name) : nullptr;
}

const PluginHeader* Library::Plugin() const
{
    auto get = reinterpret_cast<QelGetPluginHeaderProc>(Symbol("qelGetPluginHeader"));
    return get ? get() : nullptr;
}

const FilterHeader* Library::Header(uint32_t slot) const
{
    auto get = reinterpret_cast<QelGetFilterHeaderProc>(Symbol("qelGetFilterHeader"));
    return get ? get(slot) : nullptr;
}

FilterProc Library::Slot(uint32_t slot) const
{
    auto get = reinterpret_cast<QelGetFilterProc>(Symbol("qelGetFilter"));
    return get ? get(slot) : nullptr;
}

Library& Extended()
{
    // Loaded on first use and kept until the process exits, shared by every test that calls this.
    static Library lib("qel5_filters_plugin.so");
    return lib;
}

Library& Morphology()
{
    static Library lib("qel5_morphology_plugin.so");
    return lib;
}

QelImage* MakeImage(int width, int height, int bits, const std::vector<int>& bytes)
{
    QelImage* img = qelImageCreate(width, height, bits);
    if (!img)
        return nullptr;
    // Rounds the bit count up to whole bytes. For example, width 3 at 24 bits gives (72 + 7) / 8 =
    // 9, and width 5 at 1 bit gives 12 / 8 = 1. Stride padding past this is not written.
    const int rowBytes = int((int64_t(width) * bits + 7) / 8);
    size_t i = 0;
    // Input bytes are consumed row by row. A short list leaves the rest of the block as created,
    // and extra bytes are ignored.
    for (int y = 0; y < height; ++y)
        for (int b = 0; b < rowBytes && i < bytes.size(); ++b)
            qelImageRow(img, y)[b] = uint8_t(bytes[i++]);
    return img;
}

std::vector<int> Bytes(const QelImage* img)
{
    std::vector<int> out;
    // Uses the same byte count as MakeImage, so Bytes(MakeImage(w, h, b, v)) gives back v when v
    // fills the block.
    const int rowBytes = int((int64_t(img->width) * img->bitsPerPixel + 7) / 8);
    for (int y = 0; y < img->height; ++y)
        for (int b = 0; b < rowBytes; ++b)
            out.push_back(qelImageRow(img, y)[b]);
    return out;
}

QelImage* RandomImage(int width, int height, int bits, uint32_t seed)
{
    QelImage* img = qelImageCreate(width, height, bits);
    for (int y = 0; y < height; ++y)
        for (int b = 0; b < img->stride; ++b) {
            // A linear congruential step modulo 2^32. The top byte is kept because the low bits of
            // such a generator repeat with short periods.
            seed = seed * 1664525u + 1013904223u;
            qelImageRow(img, y)[b] = uint8_t(seed >> 24);
        }
    return img;
}

bool WritePnm(const QelImage* img, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Any depth other than 8 is written as three bytes a pixel.
    const bool grey = img->bitsPerPixel == 8;
    f.write(QStringLiteral("%1\n%2 %3\n255\n").arg(grey ? "P5" : "P6").arg(img->width).arg(img->height).toLatin1());
    for (int y = 0; y < img->height; ++y) {
        const uint8_t* row = qelImageRow(img, y);
        if (grey) {
            f.write(reinterpret_cast<const char*>(row), img->width);
        } else {
            for (int x = 0; x < img->width; ++x) {
                // The block's byte 2 is written first and byte 0 last, so blue-green-red pixel
                // bytes become the red-green-blue order of PPM.
                const char rgb[3] = {char(row[3 * x + 2]), char(row[3 * x + 1]), char(row[3 * x])};
                f.write(rgb, 3);
            }
        }
    }
    return true;
}

QelImage* ReadPnm(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray data = f.readAll();
    // Magic, width, height, maximum, then one white-space byte.
    int pos = 0;
    QList<QByteArray> fields;
    // Splits on white space only and does not skip comment lines in the header.
    while (fields.size() < 4 && pos < data.size()) {
        while (pos < data.size() && std::isspace(uint8_t(data[pos])))
            ++pos;
        int start = pos;
        while (pos < data.size() && !std::isspace(uint8_t(data[pos])))
            ++pos;
        fields << data.mid(start, pos - start);
    }
    // Steps over the single white-space byte that ends the header, so a pixel value that equals a
    // space code is not eaten.
    ++pos;
    if (fields.size() < 4 || fields[3] != "255")
        return nullptr;
    const bool grey = fields[0] == "P5";
    if (!grey && fields[0] != "P6")
        return nullptr;
    const int w = fields[1].toInt(), h = fields[2].toInt();
    const int n = grey ? 1 : 3;
    // The product is computed in 64 bits so large header sizes cannot overflow int. A 2 x 1 P6
    // file, for example, needs 6 pixel bytes.
    if (data.size() - pos < int64_t(w) * h * n)
        return nullptr;
    QelImage* img = qelImageCreate(w, h, grey ? 8 : 24);
    if (!img)
        return nullptr;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.constData()) + pos;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = qelImageRow(img, y);
        for (int x = 0; x < w; ++x, p += n) {
            if (grey) {
                row[x] = p[0];
            } else {
                // Reverses the swap made by WritePnm, so a write followed by a read gives back the
                // same block.
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            }
        }
    }
    return img;
}

Record::Record(QelImage* img)
{
    // rec was value-initialised, so every other field, including palette and the callbacks, starts
    // out null or zero.
    rec.size = uint32_t(sizeof(FilterRecord));
    rec.bitmap = img;
}

Record::~Record()
{
    // Frees whatever block and palette the record holds at destruction, including ones a filter
    // put in place of the originals.
    qelImageFree(rec.bitmap);
    qelPaletteFree(rec.palette);
}

void Record::SetAmount(int32_t amount, uint32_t type, uint32_t count)
{
    param = FilterParam{1000, type, count, "Amount:", {amount}, 1, 50};
    // rec.params points into this object, which is one reason Record cannot be copied.
    list = FilterParamList{FILTER_KIND_PREVIEW, 1, &param, nullptr, nullptr};
    rec.params = &list;
}

void Record::SetPoints(std::vector<FilterPoint> pts)
{
    points = std::move(pts);
    rec.pointCount = int32_t(points.size());
    // The count and pointer refer to the vector's storage and stay valid until the next SetPoints
    // call. An empty list gives a null pointer.
    rec.points = points.empty() ? nullptr : points.data();
}

std::vector<std::string> CallLog::texts;
std::vector<int32_t> CallLog::positions;
int CallLog::cancelAfter = -1;
int CallLog::questions = 0;

void CallLog::Reset(int cancelAfterQuestions)
{
    texts.clear();
    positions.clear();
    cancelAfter = cancelAfterQuestions;
    questions = 0;
}

void CallLog::Attach(FilterRecord& rec)
{
    // The lambdas capture nothing, since they reach the static members directly, so they convert
    // to the plain function pointers the record holds.
    rec.progress = [](int32_t position, int32_t, const char* text) {
        positions.push_back(position);
        texts.emplace_back(text ? text : "");
    };
    // Questions are counted only while cancelling is armed. After Reset(2) the answers are 0, 0,
    // then 1 from the third question on.
    rec.cancel = []() -> int32_t { return (cancelAfter >= 0 && questions++ >= cancelAfter) ? 1 : 0; };
}

Threads::Threads(int n)
{
    if (const char* v = std::getenv("ORVEK5_FILTER_THREADS")) {
        had_ = true;
        // The value is copied before setenv runs, because setenv may overwrite the string getenv
        // pointed to.
        old_ = v;
    }
    setenv("ORVEK5_FILTER_THREADS", std::to_string(n).c_str(), 1);
}

Threads::~Threads()
{
    // Restores the earlier value, or removes the variable if there was none, so later tests see
    // the environment as it was.
    if (had_)
        setenv("ORVEK5_FILTER_THREADS", old_.c_str(), 1);
    else
        unsetenv("ORVEK5_FILTER_THREADS");
}

} // namespace fp
