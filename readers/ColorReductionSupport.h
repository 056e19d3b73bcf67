// Small routines the colour-reduction kit shares with the GIF classes:
// the exceptions of the GIF unit, row arithmetic, byte and sub-block
// stream helpers, and the palette-entry to colour-table conversion.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <stdexcept>
#include <string>

class QIODevice;

// Raised for malformed GIF data and misuse of the GIF classes.
class GIFException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A graphics operation outside the image (a scan line out of range).
class EInvalidGraphicOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Memory for pixels could not be had.
class EOutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A system object could not be made.
class EOutOfResources : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void RaiseGifError(const std::string& text);
// Raises EOutOfResources with the system's text for errno, or "Out of
// system resources" when errno holds none.
[[noreturn]] void RaiseOutOfResources();

// Answers the handle when it is not null; otherwise raises EOutOfResources.
template <class T>
T* GdiHandleOrFail(T* handle)
{
    if (!handle)
        RaiseOutOfResources();
    return handle;
}

// Bytes of a row of `pixels` pixels of `bitsPerPixel` bits, padded to a
// multiple of `alignmentBits` bits. 64-bit, so no row can overflow it.
int64_t AlignedRowBytes(int64_t pixels, int bitsPerPixel, int alignmentBits);

// Bits needed to index `count` colours: 0 for 0, else the smallest n >= 1
// with 2^n >= count.
int BitsForColours(int64_t count);

void StreamPutByte(QIODevice& stream, uint8_t value);
// Raises GIFException "Premature end of data" at the end of the stream.
uint8_t StreamGetByte(QIODevice& stream);
// Reads exactly n bytes or raises GIFException "Premature end of data".
void ReadExact(QIODevice& stream, void* buffer, int64_t n);

// Lines as GIF data sub-blocks: each line as blocks of at most 255 bytes
// (an empty line writes nothing), then one zero-length terminator. Reading
// makes one line of each sub-block up to the terminator.
void WriteTextBlocks(QIODevice& stream, const QList<QByteArray>& lines);
QList<QByteArray> ReadTextBlocks(QIODevice& stream);

// Palette entries (red, green, blue, flags) become colour-table entries
// (blue, green, red, 0) in place; `entries` holds count x 4 bytes.
void QuadsFromEntries(uint8_t* entries, int count);
