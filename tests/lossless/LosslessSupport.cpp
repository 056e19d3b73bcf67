/*
 * Test helpers that make JPEG inputs with external tools, read the decoded pixels back and edit
 * JPEG headers byte by byte. A picture is written as binary PPM and encoded by cjpeg through run.
 * djpeg or ImageMagick's convert decode it again into PNM, which parsePnm turns into a Picture for
 * maxDifference to compare. leadingEnd walks the APPn and COM segments after SOI: leadingSegments
 * collects them, and withSegments rebuilds the file with a new set ahead of the rest of the
 * stream. exifPayload uses Writer to build a TIFF block in either byte order, used as a segment's
 * data.
 */
#include "LosslessSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace losslesstest {

Bytes readFile(const std::string& path)
{
    // A missing or unreadable file gives an empty vector, because the stream iterator then starts
    // at end-of-stream.
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    // trunc makes a shorter write replace all of the old content.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string tempDir(const std::string& tag)
{
    return testsupport::MakeTempDir(QString::fromStdString(tag)).toStdString();
}

bool run(const std::string& program, const std::vector<std::string>& args, Bytes* out)
{
    // A tool that is not found fails the current test through ADD_FAILURE, but the test carries
    // on. run returns false, so the caller's EXPECT_TRUE records the call as well.
    if (!testsupport::HaveTool(QString::fromStdString(program))) {
        ADD_FAILURE() << "the tool \"" << program << "\" is not installed (./dev installs it)";
        return false;
    }
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    QProcess p;
    // Separate channels keep stderr out of the captured bytes, so *out holds only stdout.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QString::fromStdString(program), list);
    // Waits up to 10 s for the start and 120 s for the finish. A timeout returns false without
    // reading any output.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return false;
    if (out) {
        const QByteArray data = p.readAllStandardOutput();
        out->assign(data.begin(), data.end());
    }
    // Success needs both a normal exit and exit code 0, so a crash counts as failure even when
    // output was read.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::string makeJpeg(const std::string& dir, const std::string& name, int width, int height,
                     const std::string& sample, int quality)
{
    const std::string pnm = dir + "/" + name + ".ppm";
    std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Gradients that differ along x and y, a diagonal texture and a
            // mark near the top-left corner.
            const bool mark = x < width / 4 && y < height / 5;
            // Red rises from left to right: with width 64, x = 63 gives 63*255/63 = 255. max(1, …)
            // keeps a one-pixel-wide picture from dividing by zero. Inside the mark (x < 16 and y
            // < 8 for a 64x40 picture) red is fixed at 250.
            b.push_back(uint8_t(mark ? 250 : x * 255 / std::max(1, width - 1)));
            b.push_back(uint8_t(y * 255 / std::max(1, height - 1)));
            // Blue mixes four diagonal bands with (x*y) % 17. The largest value, 3*60 + 16 = 196,
            // fits in a byte.
            b.push_back(uint8_t(((x + 2 * y) / 3 % 4) * 60 + (x * y) % 17));
        }
    writeFile(pnm, b);
    const std::string jpeg = dir + "/" + name + ".jpg";
    std::vector<std::string> args = {"-quality", std::to_string(quality)};
    // "grey" asks for a one-component JPEG. Any other string goes to cjpeg's -sample unchanged.
    if (sample == "grey")
        args.push_back("-grayscale");
    else
        args.insert(args.end(), {"-sample", sample});
    args.insert(args.end(), {"-outfile", jpeg, pnm});
    // A cjpeg failure is recorded in the test, but the path is returned anyway.
    EXPECT_TRUE(run("cjpeg", args)) << "cjpeg " << name;
    return jpeg;
}

Picture parsePnm(const Bytes& pnm)
{
    Picture p;
    // Only P5 and P6 headers are accepted. Anything else gives a Picture with zero sizes and no
    // pixels.
    if (pnm.size() < 3 || pnm[0] != 'P' || (pnm[1] != '5' && pnm[1] != '6'))
        return p;
    p.channels = pnm[1] == '6' ? 3 : 1;
    size_t i = 2;
    int fields[3] = {0, 0, 0};
    // Reads width, height and maxval in turn, skipping white space before each one. maxval is
    // parsed only to step past it, and each sample is taken as one byte.
    for (int f = 0; f < 3; ++f) {
        while (i < pnm.size() && std::isspace(pnm[i]))
            ++i;
        while (i < pnm.size() && std::isdigit(pnm[i]))
            fields[f] = fields[f] * 10 + (pnm[i++] - '0');
    }
    ++i;  // the one white-space byte after maxval
    p.width = fields[0];
    p.height = fields[1];
    // The size is computed in size_t, so width*height*channels cannot overflow int; 640x480x3
    // gives 921600 bytes.
    const size_t size = size_t(p.width) * p.height * p.channels;
    // Truncated pixel data gives an empty Picture rather than a partial one.
    if (i + size > pnm.size())
        return Picture{};
    p.pixels.assign(pnm.begin() + long(i), pnm.begin() + long(i + size));
    return p;
}

Picture decode(const std::string& path)
{
    Bytes out;
    EXPECT_TRUE(run("djpeg", {"-pnm", path}, &out)) << "djpeg " << path;
    return parsePnm(out);
}

Picture autoOriented(const std::string& path)
{
    Bytes out;
    // -auto-orient applies the file's EXIF orientation, and ppm:- sends the turned picture to
    // stdout.
    EXPECT_TRUE(run("convert", {path, "-auto-orient", "ppm:-"}, &out)) << "convert " << path;
    return parsePnm(out);
}

int maxDifference(const Picture& a, const Picture& b)
{
    // -1 cannot be a real sample difference, so callers can tell a shape mismatch from a pixel
    // mismatch.
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

namespace {

bool isLeading(uint8_t m)
{
    return (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

size_t leadingEnd(const Bytes& jpeg, std::vector<Segment>* out)
{
    // Starts just after the two SOI bytes; SOI itself is not checked.
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && isLeading(jpeg[i + 1])) {
        // The big-endian length counts its own two bytes but not the marker, so a segment spans 2
        // + len bytes from i; a length of 16 holds 14 payload bytes.
        const size_t len = (size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
        // A length below 2, or one that runs past the end, stops the walk with i left at that
        // segment's marker.
        if (len < 2 || i + 2 + len > jpeg.size())
            break;
        if (out)
            out->push_back({jpeg[i + 1], Bytes(jpeg.begin() + long(i + 4), jpeg.begin() + long(i + 2 + len))});
        i += 2 + len;
    }
    return i;
}

// Collects TIFF bytes in the order chosen by big. u32 is built from two u16 calls, so the one flag
// governs both widths.
struct Writer {
    bool big;
    Bytes b;
    void u16(uint32_t v)
    {
        if (big) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    }
    void u32(uint32_t v)
    {
        if (big) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    }
    // A 12-byte entry whose value fits the value field.
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        u16(tag);
        u16(type);
        u32(count);
        // A single type-3 value fills only two of the four value bytes, padded with zeros. In
        // little-endian, orientation 6 gives 06 00 00 00.
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    }
};

} // namespace

std::vector<Segment> leadingSegments(const Bytes& jpeg)
{
    std::vector<Segment> out;
    leadingEnd(jpeg, &out);
    return out;
}

Bytes withSegments(const Bytes& jpeg, const std::vector<Segment>& segments)
{
    // end is where the old leading segments stop. Everything from there on is copied unchanged
    // after the new segments.
    const size_t end = leadingEnd(jpeg, nullptr);
    Bytes out = {0xFF, 0xD8};
    for (const Segment& s : segments) {
        // The length includes its own two bytes, so each payload must stay within 65533 bytes to
        // fit 16 bits.
        const size_t len = s.data.size() + 2;
        out.insert(out.end(), {0xFF, s.marker, uint8_t(len >> 8), uint8_t(len)});
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
    out.insert(out.end(), jpeg.begin() + long(end), jpeg.end());
    return out;
}

Bytes exifPayload(const ExifFields& fields)
{
    Writer w{fields.bigEndian, {}};
    if (fields.bigEndian)
        w.b = {'M', 'M'};
    else
        w.b = {'I', 'I'};
    // TIFF header: the byte-order mark, 42, then offset 8 to IFD0, which follows directly.
    w.u16(0x2A);
    w.u32(8);
    const uint16_t ifd0Count = uint16_t((fields.orientation > 0 ? 1 : 0) + (fields.exifEntries > 0 ? 1 : 0));
    // IFD0 is a 2-byte count, 12 bytes per entry and a 4-byte next offset. With both entries
    // present, the EXIF IFD starts at 8 + 2 + 24 + 4 = 38, counted from the TIFF header.
    const uint32_t exifOffset = 8 + 2 + 12u * ifd0Count + 4;
    w.u16(ifd0Count);
    if (fields.orientation > 0)
        w.entry(274, fields.orientationType, fields.orientationCount, uint32_t(fields.orientation));
    if (fields.exifEntries > 0)
        w.entry(34665, 4, 1, exifOffset);
    w.u32(0);
    if (fields.exifEntries > 0) {
        w.u16(uint16_t(fields.exifEntries));
        // The stored count is exifEntries even above three, while at most three entries follow.
        // The version entry carries its four bytes inline.
        if (fields.exifEntries >= 3) {
            w.u16(36864);  // ExifVersion, UNDEFINED "0230"
            w.u16(7);
            w.u32(4);
            w.b.insert(w.b.end(), {'0', '2', '3', '0'});
        }
        // The pixelX entry is always written; pixelY follows from exifEntries 2 on. Both use
        // dimensionType.
        w.entry(40962, fields.dimensionType, 1, fields.pixelX);
        if (fields.exifEntries >= 2)
            w.entry(40963, fields.dimensionType, 1, fields.pixelY);
        w.u32(0);
    }
    static const uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    Bytes payload(sizeof kHeader + w.b.size());
    std::copy(kHeader, kHeader + sizeof kHeader, payload.begin());
    std::copy(w.b.begin(), w.b.end(), payload.begin() + sizeof kHeader);
    return payload;
}

Segment jfifSegment()
{
    return {0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}};
}

std::vector<std::string> exiftoolValues(const std::string& path, const std::vector<std::string>& tags)
{
    std::vector<std::string> args = {"-n", "-s3"};
    for (const std::string& t : tags)
        args.push_back("-" + t);
    args.push_back(path);
    Bytes out;
    EXPECT_TRUE(run("exiftool", args, &out));
    std::vector<std::string> values;
    // The output is split on newlines, one value per line in exiftool's order.
    std::istringstream lines(std::string(out.begin(), out.end()));
    for (std::string line; std::getline(lines, line);)
        values.push_back(line);
    return values;
}

} // namespace losslesstest
