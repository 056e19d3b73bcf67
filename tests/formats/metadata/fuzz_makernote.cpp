// Fuzz target: the camera maker-note walker. The first byte chooses the
// maker and the EXIF byte order, the second the EXIF version; the rest is
// the maker note, put into an EXIF block behind the directories.
#include "formats/metadata/exif_data.h"
#include "formats/metadata/makernote_data.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Block {
    bool big;
    QByteArray d;
    void U16(int at, uint32_t v)
    {
        d[at] = char(big ? v >> 8 : v);
        d[at + 1] = char(big ? v : v >> 8);
    }
    void U32(int at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            d[at + i] = char(v >> (big ? 8 * (3 - i) : 8 * i));
    }
    void Entry(int at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        U16(at, tag);
        U16(at + 2, type);
        U32(at + 4, count);
        U32(at + 8, value);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        InstallMakerNoteDecoder();
        return true;
    }();
    (void)installed;
    if (size < 2 || size > 60000)
        return 0;
    static const char* const makes[] = {"NIKON", "OLYMPUS", "CASIO", "FUJIFILM", "Canon", "SEIKO EPSON",
                                        "SANYO", "Minolta", "Nikon", "Pentax"};
    static const char* const versions[] = {"0200", "0210", "0220", "0230"};
    const char* make = makes[(data[0] >> 1) % 10];
    const char* version = versions[data[1] % 4];
    const QByteArray note(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));

    // TIFF header, IFD0 (Make, EXIF link) at 8, EXIF IFD (version, note)
    // at 40, Make text at 80, the note at 120.
    Block t{bool(data[0] & 1), QByteArray(120, '\0')};
    t.d[0] = t.d[1] = t.big ? 'M' : 'I';
    t.U16(2, 42);
    t.U32(4, 8);
    t.U16(8, 2);
    t.Entry(10, 0x010F, 2, 16, 80);
    t.Entry(22, 0x8769, 4, 1, 40);
    t.U16(40, 2);
    t.Entry(42, 0x9000, 7, 4, 0);
    t.d.replace(50, 4, QByteArray(version, 4));
    t.Entry(54, 0x927C, 7, uint32_t(note.size()), 120);
    t.d.replace(80, qsizetype(strlen(make)), QByteArray(make));
    t.d += note;

    const QByteArray body = QByteArray("Exif\0\0", 6) + t.d;
    QByteArray f("\xFF\xD8\xFF\xE1", 4);
    f += char((body.size() + 2) >> 8);
    f += char((body.size() + 2) & 0xFF);
    f += body + QByteArray("\xFF\xDA\x00\x02\xFF\xD9", 6);
    QBuffer b;
    b.setData(f);
    b.open(QIODevice::ReadOnly);
    TimgData meta;
    meta.ScanJpegStream(b);
    if (meta.Exif) {
        // The EXIF bytes and order are back after the note.
        if (meta.Exif->Bytes != meta.ExifSection->SegmentBytes || meta.Exif->BigEndian != t.big)
            __builtin_trap();
        for (const TTagEntry& e : meta.Exif->Tags)
            (void)e.ValueText.size();
    }
    return 0;
}
