// Small EXIF blocks and JPEG files built byte by byte, for the decoder and
// the marker scan.
#pragma once

#include "formats/metadata/exif_data.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <initializer_list>

namespace exiftest {

// A TIFF structure in either byte order, written at explicit offsets.
struct Tiff {
    bool big = false;
    QByteArray d;

    explicit Tiff(bool bigEndian, int size = 512) : big(bigEndian), d(size, '\0')
    {
        if (size < 8)
            return;
        d[0] = d[1] = big ? 'M' : 'I';
        U16(2, 42);
        U32(4, 8);
    }
    void Grow(int64_t end)
    {
        if (end > d.size())
            d.resize(qsizetype(end), '\0');
    }
    void U16(int64_t at, uint32_t v)
    {
        Grow(at + 2);
        for (int i = 0; i < 2; ++i)
            d[qsizetype(at + i)] = char((v >> (big ? 8 * (1 - i) : 8 * i)) & 0xFF);
    }
    void U32(int64_t at, uint32_t v)
    {
        Grow(at + 4);
        for (int i = 0; i < 4; ++i)
            d[qsizetype(at + i)] = char((v >> (big ? 8 * (3 - i) : 8 * i)) & 0xFF);
    }
    void Bytes(int64_t at, const QByteArray& b)
    {
        Grow(at + b.size());
        for (qsizetype i = 0; i < b.size(); ++i)
            d[at + i] = b[i];
    }
    // A directory of n entries at `at`; entry i lies at at + 2 + 12 i.
    void Dir(int64_t at, int n, uint32_t next)
    {
        U16(at, uint32_t(n));
        U32(at + 2 + 12 * n, next);
    }
    void Entry(int64_t dir, int i, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        const int64_t e = dir + 2 + 12 * i;
        U16(e, tag);
        U16(e + 2, type);
        U32(e + 4, count);
        const int64_t size = int64_t(ExifTypeSize(type)) * int64_t(count);
        if (size > 0 && size <= 2 && (type == 3 || type == 8))
            U16(e + 8, value);
        else if (size > 0 && size <= 1)
            d[qsizetype(e + 8)] = char(value);
        else
            U32(e + 8, value);
    }
    // A value of bytes given in the structure's order: inline when it fits.
    void EntryBytes(int64_t dir, int i, uint16_t tag, uint16_t type, uint32_t count, const QByteArray& value,
                    int64_t dataAt)
    {
        const int64_t e = dir + 2 + 12 * i;
        U16(e, tag);
        U16(e + 2, type);
        U32(e + 4, count);
        if (value.size() <= 4)
            Bytes(e + 8, value);
        else {
            U32(e + 8, uint32_t(dataAt));
            Bytes(dataAt, value);
        }
    }
    QByteArray R(uint32_t num, uint32_t den) const
    {
        Tiff t(big, 8);
        t.U32(0, num);
        t.U32(4, den);
        return t.d;
    }
};

// The bytes of an EXIF segment as kept: length field, "Exif\0\0", TIFF.
inline QByteArray ExifSegmentBytes(const QByteArray& tiff)
{
    QByteArray s(2, '\0');
    const int len = int(tiff.size() + 8);
    s[0] = char(len >> 8);
    s[1] = char(len & 0xFF);
    s += QByteArray("Exif\0\0", 6);
    s += tiff;
    return s;
}

inline QByteArray Segment(uint8_t marker, const QByteArray& payload)
{
    QByteArray s;
    s += char(0xFF);
    s += char(marker);
    const int len = int(payload.size() + 2);
    s += char(len >> 8);
    s += char(len & 0xFF);
    s += payload;
    return s;
}

inline QByteArray ExifApp1(const QByteArray& tiff)
{
    return Segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

// A JPEG file of the given segments, then a start of scan and some data.
inline QByteArray Jpeg(std::initializer_list<QByteArray> segments)
{
    QByteArray f("\xFF\xD8", 2);
    for (const QByteArray& s : segments)
        f += s;
    f += Segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    f += QByteArray("\x12\x34\x56\xFF\x00\x78\xFF\xD9", 8);
    return f;
}

inline bool ScanBytes(TimgData& data, const QByteArray& file)
{
    QBuffer b;
    b.setData(file);
    b.open(QIODevice::ReadOnly);
    data.ErrorText = QStringLiteral("Not an EXIF file");
    const bool ok = data.ScanJpegStream(b);
    if (ok)
        data.ErrorText = QStringLiteral("<none>");
    return ok;
}

} // namespace exiftest
