// Fuzz target: the EXIF block decoder. The first byte chooses how the rest
// is read: as the TIFF structure of a JPEG EXIF segment, or as the start of
// a TIFF file. Every query and change of the decoded block runs on it.
#include "formats/metadata/exif_data.h"
#include "formats/jpeg/tavix_jpeg.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

QByteArray App1(const QByteArray& tiff)
{
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff.left(65533 - 6);
    QByteArray s("\xFF\xD8\xFF\xE1", 4);
    const int len = int(body.size() + 2);
    s += char(len >> 8);
    s += char(len & 0xFF);
    return s + body + QByteArray("\xFF\xDA\x00\x02\xFF\xD9", 6);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = [] {
        JpegLimits().maxPixels = 1 << 18;
        JpegLimits().maxLibraryMemory = 64L * 1024 * 1024;
        return true;
    }();
    (void)limited;
    if (size < 1 || size > 300000)
        return 0;
    const QByteArray block(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    TimgData meta;
    if (data[0] & 1) {
        meta.ScanTiffData(block);
    } else {
        QBuffer b;
        b.setData(App1(block));
        b.open(QIODevice::ReadOnly);
        meta.ScanJpegStream(b);
    }
    if (!meta.Exif)
        return 0;
    TImageInfo& x = *meta.Exif;
    x.ReadThumbnailDirectory();
    (void)x.SummaryText();
    (void)x.DateTaken();
    for (const TTagEntry& e : x.Tags)
        (void)x.ValueText(e.RawBytes, e.DataType, e.ValueCodes, e.DisplayFormat);
    (void)meta.ThumbnailBytes();
    try {
        (void)meta.ExifThumbnail();
    } catch (const std::exception&) {
    }
    x.SetTagValue(QStringLiteral("Orientation"), 1);
    x.PatchDimensions(7, 9);
    x.FixSectionLength();
    const QByteArray out = meta.WithMetadata(App1(QByteArray()), true);
    if (!out.isEmpty() && (uint8_t(out[0]) != 0xFF || uint8_t(out[1]) != 0xD8))
        __builtin_trap();
    return 0;
}
