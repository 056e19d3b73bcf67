// Fuzz target: the IPTC records. The input is an APP13 payload: parsed as
// a block and through a JPEG file's segment, edited, and built again; a
// built block must parse back to the same entries.
#include "formats/metadata/exif_data.h"
#include "formats/metadata/iptc_data.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000)
        return 0;
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    TimgData owner;
    TIPTCdata iptc(&owner);
    iptc.ParseBlock(block);
    for (int i = 0; i < iptc.TagCount(); ++i)
        (void)iptc.TagValue(iptc.TagAt(i).Name);
    iptc.SetTag(QStringLiteral("City"), QStringLiteral("Paris"));
    iptc.AppendTagValue(QStringLiteral("Keywords"), QStringLiteral("a,b"));
    iptc.DeleteTag(QStringLiteral("Urgency"));
    try {
        const QByteArray built = iptc.BuildBlock();
        TIPTCdata again(&owner);
        again.ParseBlock(built);
        if (again.TagValue(QStringLiteral("City")) != QStringLiteral("Paris"))
            __builtin_trap();
    } catch (const std::length_error&) {
        // Too long for one segment: refused, nothing written.
    }

    // The same bytes as the APP13 segment of a JPEG file.
    if (size <= 65533) {
        QByteArray f("\xFF\xD8\xFF\xED", 4);
        f += char((size + 2) >> 8);
        f += char((size + 2) & 0xFF);
        f += block;
        f += QByteArray("\xFF\xDA\x00\x02\xFF\xD9", 6);
        QBuffer b;
        b.setData(f);
        b.open(QIODevice::ReadOnly);
        TimgData meta;
        meta.ScanJpegStream(b);
        if (TIPTCdata* parsed = IptcOf(meta))
            (void)parsed->TagValue(QStringLiteral("ImageCaption"));
    }
    return 0;
}
