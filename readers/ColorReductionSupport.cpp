/*
 * Shared helpers for the GIF and colour-reduction code: exception raisers, padded-row and
 * index-width arithmetic, and single-byte and exact-length transfers on a QIODevice. Short
 * transfers become GIFException. The sub-block reader is built on StreamGetByte and ReadExact, so
 * a truncated stream raises the same "Premature end of data" error.
 */
#include "readers/ColorReductionSupport.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

void RaiseGifError(const std::string& text)
{
    throw GIFException(text);
}

void RaiseOutOfResources()
{
    // errno is copied first so that nothing run while building the exception can change the value
    // reported.
    int err = errno;
    if (err != 0)
        throw EOutOfResources(std::strerror(err));
    throw EOutOfResources("Out of system resources");
}

int64_t AlignedRowBytes(int64_t pixels, int bitsPerPixel, int alignmentBits)
{
    if (pixels <= 0 || bitsPerPixel <= 0 || alignmentBits <= 0)
        return 0;
    // Rounds up to the alignment, then converts to bytes: 10 pixels of 4 bits aligned to 32 give
    // 40 + 31 = 71 bits, 64 after rounding down to a multiple of 32, so 8 bytes.
    int64_t bits = pixels * bitsPerPixel + alignmentBits - 1;
    return bits / alignmentBits * alignmentBits / 8;
}

int BitsForColours(int64_t count)
{
    if (count <= 0)
        return 0;
    int n = 1;
    // n starts at 1, so one colour still needs one bit; 256 colours give 8 and 257 give 9.
    while ((int64_t(1) << n) < count)
        ++n;
    return n;
}

void StreamPutByte(QIODevice& stream, uint8_t value)
{
    char c = char(value);
    if (stream.write(&c, 1) != 1)
        RaiseGifError("Error writing data");
}

uint8_t StreamGetByte(QIODevice& stream)
{
    char c;
    if (stream.read(&c, 1) != 1)
        RaiseGifError("Premature end of data");
    return uint8_t(c);
}

void ReadExact(QIODevice& stream, void* buffer, int64_t n)
{
    if (n <= 0)
        return;
    if (stream.read(static_cast<char*>(buffer), n) != n)
        RaiseGifError("Premature end of data");
}

void WriteTextBlocks(QIODevice& stream, const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& line : lines) {
        // A 300-byte line becomes blocks of 255 and 45 bytes, and the whole chain goes out in one
        // write.
        for (qsizetype at = 0; at < line.size(); at += 255) {
            qsizetype n = std::min<qsizetype>(255, line.size() - at);
            out.append(char(n));
            out.append(line.constData() + at, n);
        }
    }
    out.append('\0');
    if (stream.write(out) != out.size())
        RaiseGifError("Error writing data");
}

QList<QByteArray> ReadTextBlocks(QIODevice& stream)
{
    QList<QByteArray> lines;
    for (;;) {
        uint8_t n = StreamGetByte(stream);
        if (n == 0)
            break;
        QByteArray block(n, '\0');
        ReadExact(stream, block.data(), n);
        lines.append(block);
    }
    return lines;
}

void QuadsFromEntries(uint8_t* entries, int count)
{
    for (int i = 0; i < count; ++i) {
        uint8_t* e = entries + size_t(i) * 4;
        std::swap(e[0], e[2]);
        e[3] = 0;
    }
}
