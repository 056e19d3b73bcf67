// Calling the built-in codecs' slots the way the codec host does, and the
// reference tools the tests compare with.
#pragma once

#include "qel_contract.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace wctest {

// Texts the codecs sent through the session's message callback.
std::vector<std::string>& Messages();

struct ReadResult {
    int32_t openResult = -1;
    int32_t readResult = -1;
    int32_t pageCount = 0;
    QelImage* image = nullptr;
    QelPalette* palette = nullptr;
    FormatImageInfo info{};
    std::string comment;
    ReadResult() = default;
    ReadResult(const ReadResult&) = delete;
    ReadResult& operator=(const ReadResult&) = delete;
    ReadResult(ReadResult&& o) noexcept;
    ~ReadResult();
};

// initSession, open(0), pageCount, readPage, commentText, imageInfo, close,
// releaseSession; the head bytes are the file's first 16.
ReadResult ReadWithCodec(const FormatHeader& codec, const QString& file);

// initSession, open(1), writePage, close; the image stays the caller's.
int32_t WriteWithCodec(const FormatHeader& codec, const QString& file, int formatIndex, QelImage* image,
                       QelPalette* palette = nullptr, CancelProc cancel = nullptr, ProgressProc progress = nullptr);

QByteArray ReadFile(const QString& file);
void WriteFile(const QString& file, const QByteArray& bytes);
QByteArray Bytes(std::initializer_list<int> values);

// An image with pseudo-random pixels (and a colour table for paletted
// depths), owned by the caller.
QelImage* RandomImage(int width, int height, int bits, uint32_t seed);

// Runs a reference tool and answers its output; fails the test with a clear
// message when the tool is missing or fails.
QByteArray Tool(const QString& program, const QStringList& args);
// The file's pixels as ImageMagick reads them, 8-bit RGBA.
std::vector<uint8_t> MagickRgba(const QString& file, int* width = nullptr, int* height = nullptr);

// Pixel (x, y) of any depth as R, G, B, A.
void PixelRgba(const QelImage& img, int x, int y, uint8_t out[4]);

} // namespace wctest
