// RAW Image Codec: headerless pixel dumps, found by the extension "raw"
// only. Nothing in such a file tells its layout: it comes from the codec
// host's RawImageParams, which the RAW import dialog edits before a read.
#include "formats/BuiltinCodecs.h"

#include "Bitmap.h"
#include "formats/QELFormatDefs.h"
#include "formats/TavixGraph.h"
#include "TavixSysUtils.h"
#include "formats/CodecSupport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace codecsupport;

namespace {

constexpr const char* kName = "TAVIX RAW CODEC";

// The codec's placeholder parameter record; the codec host points
// codecData at its own RawImageParams when it registers the codec.
RawImageParams rawPlaceholder;

const FormatDescriptor kRows[] = {
    MakeFormatRow("RAW", "RAW Image", "raw", fmtRead | fmtWrite, FormatWriteLimits{0, 0, 0, 0, 255}),
};

RawImageParams* ParamsOf(const FormatSession* s)
{
    return s ? static_cast<RawImageParams*>(s->codecData) : nullptr;
}

// Returns -1 for every buffer, so the bytes of a file never select this codec.
int32_t Test(const uint8_t*, int32_t) { return -1; }

FormatSession* InitSession(FormatSession* s)
{
    if (!s)
        return s;
    qelDefaultSession(s);
    // Every session starts on the one shared placeholder record; ParamsOf hands back whatever
    // codecData points at.
    s->codecData = &rawPlaceholder;
    return s;
}

void Close(FormatSession* s)
{
    // Serves as both the release and the close slot; it only drops the parameter pointer and frees
    // nothing.
    if (s)
        s->codecData = nullptr;
}

void About(FormatSession*, QelWindow) { ShowCodecAbout(kName); }

// No file is opened here: the read and write slots do it themselves.
int32_t Open(FormatSession* s, int32_t mode)
{
    if (s)
        s->mode = uint8_t(mode);
    return 0;
}

int32_t PageCount(FormatSession*) { return 1; }

FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession* s, int32_t)
{
    if (!result)
        return result;
    qelDefaultImageInfo(result);
    if (const RawImageParams* p = ParamsOf(s)) {
        result->width = p->width;
        result->height = p->height;
        result->channels = p->channels;
        result->bitsPerSample = p->bits;
        result->pageCount = 1;
    }
    return result;
}

// The 16-bit samples are stretched from their smallest to their largest
// value onto 0..255; equal samples fall back to the plain /257 scale.
void BuildStretchTable(uint16_t smallest, uint16_t largest, std::vector<uint8_t>& table)
{
    table.assign(65536, 0);
    // Dividing the range by 256 maps the largest value to 256: for smallest 1000 and largest 3560
    // the scale is 10, so 1000 gives 0, 2280 gives 128 and 3560 gives 256 before RoundClampByte,
    // while values below smallest give negatives.
    const double scale = (double(largest) - double(smallest)) / 256.0;
    for (int i = 0; i < 65536; ++i) {
        // With a zero range, 257 gives 1 and 65535 gives 255.
        const double v = scale != 0.0 ? (double(i) - double(smallest)) / scale : double(i) / 257.0;
        table[size_t(i)] = RoundClampByte(v);
    }
    // The two ends are pinned after the loop whatever the range produced.
    table[0] = 0;
    table[65535] = 255;
}

class RawReader {
public:
    // p_ is a reference to the caller's record, which must outlive the reader; the file is opened
    // only in Run.
    RawReader(FormatSession* s, const RawImageParams& p) : s_(s), p_(p), file_(QString::fromUtf8(p.fileName)) {}

    int32_t Run();

private:
    void ReadExact(void* into, int64_t bytes)
    {
        // A short read throws, so no row is used with bytes left over from a previous read.
        if (file_.read(static_cast<char*>(into), bytes) != bytes)
            throw CodecError("unexpected end of file");
    }
    void SeekData()
    {
        // The header bytes are skipped by seeking; both passes of a 16-bit read start here.
        if (!file_.seek(p_.header))
            throw CodecError("cannot seek past the header");
    }
    void FindRange(uint16_t& smallest, uint16_t& largest);
    // Sample i of a row read from the file, as a byte.
    uint8_t Sample(const uint8_t* row, int64_t i) const
    {
        // 16-bit samples are little-endian: bytes 0x34, 0x12 give 0x1234, which table_ maps to a
        // byte, so the table must be built before the first 16-bit row.
        if (p_.bits != 16)
            return row[i];
        return table_[size_t(row[2 * i] | (row[2 * i + 1] << 8))];
    }
    void SwapRedBlue(uint8_t* row) const
    {
        // Only order 1, the panel's RGB, exchanges the first and third sample of each pixel; grey
        // images never swap, and a fourth channel stays in place.
        if (p_.channels < 3 || (p_.order & 0xFF) != 1)
            return;
        for (int x = 0; x < p_.width; ++x)
            std::swap(row[size_t(x) * size_t(p_.channels)], row[size_t(x) * size_t(p_.channels) + 2]);
    }
    bool Stopped(int row)
    {
        ReportFormatProgress(s_, row, p_.height - 1, "Read RAW Image");
        return FormatAbortRequested(s_);
    }

    FormatSession* s_;
    const RawImageParams& p_;
    QFile file_;
    std::vector<uint8_t> table_;
};

void RawReader::FindRange(uint16_t& smallest, uint16_t& largest)
{
    smallest = 65535;
    largest = 0;
    // Scans every 16-bit sample of every channel; it leaves the file past the data, so Run seeks
    // back before reading pixels.
    const int64_t rowBytes = int64_t(p_.width) * p_.channels * 2;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < p_.height; ++y) {
        ReadExact(row.data(), rowBytes);
        for (int64_t i = 0; i < rowBytes; i += 2) {
            const uint16_t v = uint16_t(row[size_t(i)] | (row[size_t(i) + 1] << 8));
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    }
}

int32_t RawReader::Run()
{
    if (!file_.open(QIODevice::ReadOnly))
        return 1;
    const int bytesPerSample = p_.bits == 16 ? 2 : 1;
    // 64-bit: a layout typed into the dialog must not wrap past the check.
    const int64_t needed = int64_t(p_.header) + int64_t(p_.width) * p_.height * p_.channels * bytesPerSample;
    // For a 100-byte header and 640x480 three-channel 16-bit data, 100 + 640*480*3*2 = 1843300
    // bytes are needed; larger files are accepted.
    if (file_.size() < needed) {
        ReportHostWarning(QStringLiteral("RAW: File is smaller then needed!"));
        return 1;
    }
    // The channel count picks the image depth: 1 gives 8 bits, 3 gives 24 and 4 gives 32, one byte
    // per sample.
    const int bits = p_.channels == 1 ? 8 : p_.channels == 3 ? 24 : 32;
    QelImage* img = qelImageCreate(p_.width, p_.height, bits);
    if (!img) {
        ReportHostWarning(QStringLiteral("Error in RAW file"));
        return 1;
    }
    // A one-channel image gets a 256-step grey table, entry i holding i in every colour.
    if (p_.channels == 1) {
        img->colorCount = 256;
        for (int i = 0; i < 256; ++i)
            img->colors[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    // Hands the image to the session; for one channel the session also gets its own palette copied
    // from the grey table, and a failed palette allocation leaves it null.
    auto handOver = [&] {
        s_->bitmap = img;
        s_->palette = nullptr;
        if (p_.channels == 1) {
            s_->palette = qelPaletteCreate(256);
            if (s_->palette)
                std::memcpy(s_->palette->entries, img->colors, sizeof(QelRGBQuad) * 256);
        }
    };
    try {
        // 16-bit input needs two passes over the data: one to find the sample range for the
        // stretch table, one to convert.
        if (p_.bits == 16) {
            SeekData();
            uint16_t smallest, largest;
            FindRange(smallest, largest);
            BuildStretchTable(smallest, largest, table_);
        }
        SeekData();
        // interleaved 1 means the channels of a pixel follow each other; any other value reads the
        // file as planes, every row of channel 0, then every row of channel 1 and so on.
        if (p_.interleaved == 1) {
            const int64_t samples = int64_t(p_.width) * p_.channels;
            std::vector<uint8_t> row(size_t(samples * bytesPerSample));
            for (int y = 0; y < p_.height; ++y) {
                // An abort frees the image and hands nothing to the session.
                if (Stopped(y)) {
                    qelImageFree(img);
                    return 1;
                }
                ReadExact(row.data(), int64_t(row.size()));
                uint8_t* dst = qelImageRow(img, y);
                if (p_.bits == 16) {
                    for (int64_t i = 0; i < samples; ++i)
                        dst[i] = Sample(row.data(), i);
                } else {
                    // 8-bit rows already match the image layout of one byte per channel per pixel
                    // and are copied whole.
                    std::memcpy(dst, row.data(), size_t(samples));
                }
                SwapRedBlue(dst);
            }
        } else {
            std::vector<uint8_t> row(size_t(int64_t(p_.width) * bytesPerSample));
            for (int c = 0; c < p_.channels; ++c) {
                for (int y = 0; y < p_.height; ++y) {
                    if (Stopped(y)) {
                        qelImageFree(img);
                        return 1;
                    }
                    ReadExact(row.data(), int64_t(row.size()));
                    // Each plane row fills every channels-th byte of the image row, starting at
                    // offset c; the swap waits until the last plane has filled the row.
                    uint8_t* dst = qelImageRow(img, y) + c;
                    for (int x = 0; x < p_.width; ++x)
                        dst[size_t(x) * size_t(p_.channels)] = Sample(row.data(), x);
                    if (c == p_.channels - 1)
                        SwapRedBlue(qelImageRow(img, y));
                }
            }
        }
    } catch (const std::exception&) {
        file_.close();
        ReportHostWarning(QStringLiteral("Error in RAW file"));
        // After an error the partly filled image is still handed over, though the result reports
        // failure.
        handOver();
        return 1;
    }
    file_.close();
    handOver();
    return 0;
}

int32_t ReadPage(FormatSession* s, int32_t)
{
    return Guarded<int32_t>(1, [&]() -> int32_t {
        const RawImageParams* p = ParamsOf(s);
        // A read needs a file name and a positive size; anything else fails without a warning.
        if (!p || !p->fileName || p->width <= 0 || p->height <= 0)
            return 1;
        if (!QFileInfo(QString::fromUtf8(p->fileName)).isFile())
            return 1;
        // The dialog offers only these; a settings file may hold others.
        if ((p->channels != 1 && p->channels != 3 && p->channels != 4) || (p->bits != 8 && p->bits != 16)
            || p->header < 0) {
            ReportHostWarning(QStringLiteral("Error in RAW file"));
            return 1;
        }
        RawReader reader(s, *p);
        return reader.Run();
    });
}

// Written files hold 8-bit samples, interleaved, without header, in the
// order the parameters say; the size can go only into the file name.
int32_t WritePage(FormatSession* s)
{
    return Guarded<int32_t>(1, [&]() -> int32_t {
        if (!s || !s->bitmap || !s->fileName)
            return 1;
        const QelImage& src = *s->bitmap;
        if (src.width <= 0 || src.height <= 0 || !src.pixels)
            return 1;
        const RawImageParams* p = ParamsOf(s);
        // The host delivers 8-bit grey or 24-bit images; other depths are
        // turned into 24 bits here.
        std::vector<uint8_t> converted;
        // 8-bit rows are written as their stored index bytes, whatever the colour table holds;
        // 24-bit rows are copied as they are.
        const bool direct = src.bitsPerPixel == 8 || src.bitsPerPixel == 24;
        QelRGBQuad colours[256];
        // Only paletted depths other than 8 need the colour list for the conversion.
        if (!direct && src.bitsPerPixel <= 8)
            ImageColors(src, s->palette, colours);
        const int bytesPerPixel = src.bitsPerPixel == 8 ? 1 : 3;
        // Without parameters, three-byte rows are written in the image's own order.
        const bool swap = bytesPerPixel == 3 && p && (p->order & 0xFF) == 1;
        std::vector<uint8_t> row(size_t(src.width) * size_t(bytesPerPixel));
        try {
            AtomicFileWriter file(QString::fromUtf8(s->fileName));
            std::vector<BGRA> bgra(direct ? 0 : size_t(src.width));
            for (int y = 0; y < src.height; ++y) {
                ReportFormatProgress(s, y, src.height - 1, "Write RAW Image");
                if (FormatAbortRequested(s))
                    return 1; // the temporary file goes, the target stays
                const uint8_t* in = qelImageRow(&src, y);
                if (direct) {
                    std::memcpy(row.data(), in, row.size());
                } else {
                    // Each row is expanded to BGRA and packed back into three bytes, blue, green,
                    // red, the same layout a 24-bit image row has.
                    RowToBGRA(in, src.bitsPerPixel, src.bitsPerPixel <= 8 ? colours : nullptr,
                              src.bitsPerPixel <= 8 ? 256 : 0, src.width, bgra.data());
                    for (int x = 0; x < src.width; ++x) {
                        row[size_t(x) * 3] = bgra[size_t(x)].b;
                        row[size_t(x) * 3 + 1] = bgra[size_t(x)].g;
                        row[size_t(x) * 3 + 2] = bgra[size_t(x)].r;
                    }
                }
                if (swap)
                    for (int x = 0; x < src.width; ++x)
                        std::swap(row[size_t(x) * 3], row[size_t(x) * 3 + 2]);
                file.Write(row.data(), row.size());
            }
            // Commit runs only after every row is written; an abort or a thrown error skips it.
            file.Commit();
            return 0;
        } catch (const std::exception&) {
            // A failed write is a failure: the target stays as it was.
            ReportHostWarning(QStringLiteral("Error saving RAW file."));
            return 1;
        }
    });
}

} // namespace

// Close fills both releaseSession and close, since either one only clears codecData.
constexpr BuiltinCodecDescriptor kCodec{
    .name = kName,
    .description = "RAW Image Codec",
    .formats = kRows,
    .formatCount = std::size(kRows),
    .test = Test,
    .initSession = InitSession,
    .releaseSession = Close,
    .about = About,
    .open = Open,
    .close = Close,
    .pageCount = PageCount,
    .imageInfo = ImageInfo,
    .readPage = ReadPage,
    .writePage = WritePage,
};

const FormatHeader& RawCodecHeader()
{
    // The header is filled once, on the first call, and the same object is returned afterwards.
    static const FormatHeader header = FillCodecHeader(kCodec);
    return header;
}
