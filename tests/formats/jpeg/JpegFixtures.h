// Fixtures for the JPEG tests: source pictures written as PNM, JPEG files
// made from them by the reference tools (cjpeg, ImageMagick), and reference
// decodes by djpeg.
#pragma once

#include "platform/Bitmap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace jpegtest {

// A decoded picture: rows top-down, `channels` bytes per pixel in R, G, B
// (or grey) order, as a PNM file holds them.
struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* Row(int y) const { return pixels.data() + size_t(y) * size_t(width) * size_t(channels); }
};

// Runs a tool; answers its exit code (-1 when it could not run). Tools that
// end with a warning (djpeg on a truncated file) answer 2.
int RunTool(const QString& program, const QStringList& args, QByteArray* errors = nullptr);
// Fails the test (ADD_FAILURE) with the tool's name when it is missing.
bool RequireTool(const QString& program);

// A deterministic colour (or grey) picture with smooth areas, edges and
// fine detail, so that chroma subsampling and the DCT are exercised.
Pnm MakePattern(int width, int height, int channels);
bool WritePnm(const QString& path, const Pnm& pnm);
bool ReadPnm(const QString& path, Pnm& pnm);
bool ReadPnmBytes(const QByteArray& data, Pnm& pnm);

// cjpeg on a pattern of the given size; args e.g. {"-quality","85","-sample","2x2"}.
QString MakeJpeg(const QString& dir, const QString& name, int width, int height, int channels,
                 const QStringList& cjpegArgs);
// djpeg -pnm with extra arguments into a file in dir; the decode or an
// empty Pnm. allowWarning accepts djpeg's warning exit code.
Pnm Djpeg(const QString& jpeg, const QStringList& args, bool allowWarning = false);

QByteArray ReadFile(const QString& path);
bool WriteFile(const QString& path, const QByteArray& data);

// Compares a bitmap with a reference decode; answers an empty text when
// every pixel is equal, else where the first difference is.
QString CompareBitmap(const TBitmap& bmp, const Pnm& ref, int maxRows = -1);
// Mean absolute difference of the channels of a bitmap (any depth) and a
// picture: small for a faithful lossy copy, large for swapped channels.
double MeanDifference(const TBitmap& bmp, const Pnm& ref);

// The file with one Huffman table made over-full (three 1-bit codes, the
// same number of codes in all): the header reads, decoding cannot start.
QByteArray OverfullHuffmanTable(const QByteArray& jpeg);

// The files of a folder, for checks that nothing was left behind.
QStringList FilesIn(const QString& dir);

} // namespace jpegtest
