// Fuzz target: the marker scan of JPEG files and the writers that splice
// kept segments into a file's header.
#include "formats/metadata/exif_data.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300000)
        return 0;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    TimgData meta;
    QBuffer b;
    b.setData(file);
    b.open(QIODevice::ReadOnly);
    meta.ScanJpegStream(b);
    (void)meta.CommentText();
    (void)meta.ThumbnailBytes();
    int w = 0, h = 0;
    TimgData::JpegFrameSize(file, w, h);
    const QByteArray spliced = meta.SpliceMetadata(file);
    const QByteArray rebuilt = meta.WithMetadata(file, true);
    // What the splice wrote scans again.
    if (!spliced.isEmpty()) {
        TimgData again;
        QBuffer c;
        c.setData(spliced);
        c.open(QIODevice::ReadOnly);
        again.ScanJpegStream(c);
    }
    (void)rebuilt;
    return 0;
}
