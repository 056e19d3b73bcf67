/*
 * Helpers that build JPEG test material and check decodes against the reference tools. MakePattern
 * makes a deterministic picture and WritePnm stores it. MakeJpeg runs cjpeg on that picture, and
 * Djpeg runs djpeg back into a Pnm that is parsed by ReadPnmBytes; every tool goes through
 * RunTool. CompareBitmap demands exact equality with a reference, while MeanDifference gives a
 * tolerance measure for lossy round trips. OverfullHuffmanTable edits the bytes of an encoded file
 * to break it, and FilesIn lists a folder so tests can look for leftovers.
 */
#include "JpegFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstdlib>

namespace jpegtest {

// Waits at most 10 s for the start and 120 s for the end. A tool that hangs is killed and answers
// -1, as does one that cannot start or that crashes. Standard error is read only once the tool has
// finished.
int RunTool(const QString& program, const QStringList& args, QByteArray* errors)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // Closing standard input lets a tool that reads it see end of file at once instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (errors)
        *errors = p.readAllStandardError();
    // After a crash the exit code means nothing, so it is turned into -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool RequireTool(const QString& program)
{
    if (!QStandardPaths::findExecutable(program).isEmpty())
        return true;
    ADD_FAILURE() << "the test needs the tool '" << program.toStdString()
                  << "' (Debian: libjpeg-turbo-progs for cjpeg/djpeg, imagemagick for convert/identify)";
    return false;
}

Pnm MakePattern(int width, int height, int channels)
{
    Pnm p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.pixels.resize(size_t(width) * size_t(height) * size_t(channels));
    // A fixed seed makes every call with the same size give the same pixels, so a reference file
    // made in one place matches a picture made in another.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.pixels.data() + size_t(y) * size_t(width) * size_t(channels);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top 16 bits of the state, masked to 0..15, minus 8: noise in -8..7 added to all
            // three channels.
            const int noise = int((seed >> 16) & 15) - 8;
            // Cells are 7 pixels wide and 5 high, and every third diagonal is a block. For x=14,
            // y=5 the sum is 2+1=3, so that pixel is in a block: red flips and blue drops to 40,
            // giving a sharp edge for the DCT.
            const bool block = ((x / 7) + (y / 5)) % 3 == 0;
            int r = (x * 255) / std::max(1, width - 1);
            int g = (y * 255) / std::max(1, height - 1);
            int b = int(127.5 + 127.5 * std::sin(double(x + y) / 9.0));
            if (block) {
                r = 255 - r;
                b = 40;
            }
            r = std::clamp(r + noise, 0, 255);
            g = std::clamp(g + noise, 0, 255);
            b = std::clamp(b + noise, 0, 255);
            if (channels == 1) {
                // Grey is 0.3 R + 0.5 G + 0.2 B in integers; r=g=b=100 gives (300+500+200)/10 =
                // 100.
                row[x] = uint8_t((r * 3 + g * 5 + b * 2) / 10);
            } else {
                row[3 * x] = uint8_t(r);
                row[3 * x + 1] = uint8_t(g);
                row[3 * x + 2] = uint8_t(b);
            }
        }
    }
    return p;
}

bool WritePnm(const QString& path, const Pnm& pnm)
{
    QByteArray data = QByteArray(pnm.channels == 1 ? "P5\n" : "P6\n") + QByteArray::number(pnm.width) + ' ' +
                      QByteArray::number(pnm.height) + "\n255\n";
    data.append(reinterpret_cast<const char*>(pnm.pixels.data()), qsizetype(pnm.pixels.size()));
    return WriteFile(path, data);
}

// Header comments (#) are not accepted, only a maxval of 255 is, and bytes after the samples are
// ignored. For a header of P6, 4, 2, 255 the fields are 4, 2 and 255, and 24 sample bytes must
// follow.
bool ReadPnmBytes(const QByteArray& data, Pnm& pnm)
{
    // "P5"/"P6", width, height, maxval, one whitespace, then the samples.
    int fields[3] = {0, 0, 0};
    if (data.size() < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
        return false;
    qsizetype pos = 2;
    for (int& f : fields) {
        while (pos < data.size() && std::isspace(uint8_t(data[pos])))
            ++pos;
        if (pos >= data.size() || !std::isdigit(uint8_t(data[pos])))
            return false;
        while (pos < data.size() && std::isdigit(uint8_t(data[pos])))
            f = f * 10 + (data[pos++] - '0');
    }
    // Skips the single whitespace byte that ends the header; no more may be skipped, because the
    // first sample may itself have a whitespace value.
    ++pos;
    pnm.width = fields[0];
    pnm.height = fields[1];
    pnm.channels = data[1] == '5' ? 1 : 3;
    const size_t bytes = size_t(pnm.width) * size_t(pnm.height) * size_t(pnm.channels);
    if (fields[2] != 255 || size_t(data.size() - pos) < bytes)
        return false;
    pnm.pixels.assign(data.constData() + pos, data.constData() + pos + qsizetype(bytes));
    return true;
}

bool ReadPnm(const QString& path, Pnm& pnm)
{
    return ReadPnmBytes(ReadFile(path), pnm);
}

QString MakeJpeg(const QString& dir, const QString& name, int width, int height, int channels,
                 const QStringList& cjpegArgs)
{
    // The source picture stays beside the JPEG so tests can read it back as the original.
    const QString source = QDir(dir).filePath(name + (channels == 1 ? ".pgm" : ".ppm"));
    const QString target = QDir(dir).filePath(name + ".jpg");
    if (!WritePnm(source, MakePattern(width, height, channels)))
        return QString();
    QStringList args = cjpegArgs;
    args << "-outfile" << target << source;
    QByteArray errors;
    if (RunTool("cjpeg", args, &errors) != 0) {
        ADD_FAILURE() << "cjpeg failed: " << errors.toStdString();
        return QString();
    }
    return target;
}

Pnm Djpeg(const QString& jpeg, const QStringList& args, bool allowWarning)
{
    // The counter gives every reference decode its own file name, so decodes of one JPEG at
    // several scales never overwrite each other.
    static int counter = 0;
    const QString out = jpeg + QStringLiteral(".ref%1.pnm").arg(++counter);
    QStringList all{"-pnm"};
    all << args << "-outfile" << out << jpeg;
    QByteArray errors;
    const int rc = RunTool("djpeg", all, &errors);
    Pnm pnm;
    // djpeg answers 2 when it ends with a warning, as on a truncated file; that code is accepted
    // only for callers that ask for it.
    if (rc != 0 && !(allowWarning && rc == 2)) {
        ADD_FAILURE() << "djpeg failed (" << rc << "): " << errors.toStdString();
        return pnm;
    }
    if (!ReadPnm(out, pnm))
        ADD_FAILURE() << "cannot read djpeg output " << out.toStdString();
    QFile::remove(out);
    return pnm;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QString CompareBitmap(const TBitmap& bmp, const Pnm& ref, int maxRows)
{
    if (bmp.Width() != ref.width || bmp.Height() != ref.height)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(bmp.Width())
            .arg(bmp.Height())
            .arg(ref.width)
            .arg(ref.height);
    const int rows = maxRows < 0 ? ref.height : std::min(maxRows, ref.height);
    // A grey reference is checked through the bitmap's palette: each index must map to an entry
    // whose three channels all equal the grey byte.
    if (ref.channels == 1) {
        if (bmp.BitsPerPixel() != 8)
            return QStringLiteral("depth %1, expected 8").arg(bmp.BitsPerPixel());
        const QelRGBQuad* colors = bmp.Colors();
        for (int y = 0; y < rows; ++y) {
            const uint8_t* a = bmp.ScanLine(y);
            const uint8_t* b = ref.Row(y);
            for (int x = 0; x < ref.width; ++x) {
                const QelRGBQuad c = colors[a[x]];
                if (c.red != b[x] || c.green != b[x] || c.blue != b[x])
                    return QStringLiteral("grey pixel (%1,%2): %3, expected %4").arg(x).arg(y).arg(c.red).arg(b[x]);
            }
        }
        return QString();
    }
    if (bmp.BitsPerPixel() != 24)
        return QStringLiteral("depth %1, expected 24").arg(bmp.BitsPerPixel());
    for (int y = 0; y < rows; ++y) {
        const uint8_t* a = bmp.ScanLine(y);
        const uint8_t* b = ref.Row(y);
        for (int x = 0; x < ref.width; ++x) {
            // Bitmap rows hold B, G, R while the PNM holds R, G, B, so the first and third bytes
            // are compared crosswise.
            if (a[3 * x] != b[3 * x + 2] || a[3 * x + 1] != b[3 * x + 1] || a[3 * x + 2] != b[3 * x])
                return QStringLiteral("pixel (%1,%2): BGR %3,%4,%5, expected RGB %6,%7,%8")
                    .arg(x)
                    .arg(y)
                    .arg(a[3 * x])
                    .arg(a[3 * x + 1])
                    .arg(a[3 * x + 2])
                    .arg(b[3 * x])
                    .arg(b[3 * x + 1])
                    .arg(b[3 * x + 2]);
        }
    }
    return QString();
}

double MeanDifference(const TBitmap& bmp, const Pnm& ref)
{
    double sum = 0;
    int64_t count = 0;
    std::vector<BGRA> row(size_t(std::max(1, bmp.Width())));
    for (int y = 0; y < std::min(bmp.Height(), ref.height); ++y) {
        // Each row is turned into BGRA first, so the measure works for any depth or palette; only
        // the area both pictures share is compared.
        RowToBGRA(bmp.ScanLine(y), bmp.BitsPerPixel(), bmp.Colors(), bmp.ColorCount(), bmp.Width(), row.data());
        const uint8_t* b = ref.Row(y);
        for (int x = 0; x < std::min(bmp.Width(), ref.width); ++x) {
            const BGRA& p = row[size_t(x)];
            const int r = ref.channels == 1 ? b[x] : b[3 * x];
            const int g = ref.channels == 1 ? b[x] : b[3 * x + 1];
            const int bl = ref.channels == 1 ? b[x] : b[3 * x + 2];
            sum += std::abs(p.r - r) + std::abs(p.g - g) + std::abs(p.b - bl);
            // Each pixel adds three channels to the count, so a single pixel that is off by 3 in
            // red alone gives a mean of 1.
            count += 3;
        }
    }
    return count ? sum / double(count) : 0.0;
}

QByteArray OverfullHuffmanTable(const QByteArray& jpeg)
{
    QByteArray out = jpeg;
    const qsizetype dht = out.indexOf(QByteArray("\xFF\xC4", 2));
    if (dht < 0)
        return QByteArray();
    // dht+5 skips FF C4, the two length bytes and the class/id byte, and lands on the count of
    // 1-bit codes; counts+i is the count of codes that are i+1 bits long.
    const qsizetype counts = dht + 5;
    int moved = 0;
    // Takes three codes off the longest lengths first, then adds three 1-bit codes. The total
    // stays the same, but at most two 1-bit codes can exist.
    for (int i = 15; i >= 1 && moved < 3; --i)
        while (uint8_t(out[counts + i]) > 0 && moved < 3) {
            out[counts + i] = char(uint8_t(out[counts + i]) - 1);
            ++moved;
        }
    out[counts] = char(uint8_t(out[counts]) + 3);
    return out;
}

QStringList FilesIn(const QString& dir)
{
    // Hidden and system files are listed too, so any leftover temporary file shows up; the list is
    // sorted by name for a stable comparison.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace jpegtest
