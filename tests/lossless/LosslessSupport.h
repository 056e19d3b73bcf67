// Fixtures for the lossless JPEG tests: pictures made by cjpeg, decoded by
// djpeg, EXIF blocks built byte by byte, and marker segments spliced into
// JPEG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace losslesstest {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
std::string tempDir(const std::string& tag);
// Runs a program (no shell); false when it failed. A missing tool fails the
// calling test with a clear message. stdout goes to *out when given.
bool run(const std::string& program, const std::vector<std::string>& args, Bytes* out = nullptr);

// A picture with detail in every direction, so that any wrong move of a
// block shows: "sample" is cjpeg's -sample value ("2x2", "1x1", "2x1") or
// "grey".
std::string makeJpeg(const std::string& dir, const std::string& name, int width, int height,
                     const std::string& sample, int quality = 85);

// The decoded picture: djpeg -ppm (or -pnm for grey) output.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;
};
Picture decode(const std::string& path);
// Reads a binary PNM.
Picture parsePnm(const Bytes& pnm);
// The picture turned by an EXIF orientation as ImageMagick displays it.
Picture autoOriented(const std::string& path);
// Largest difference of one sample; -1 when the sizes differ.
int maxDifference(const Picture& a, const Picture& b);

// One marker segment: code (0xE0..0xEF, 0xFE) and payload.
struct Segment {
    uint8_t marker;
    Bytes data;
};
// The segments between SOI and the first non-APPn/COM marker.
std::vector<Segment> leadingSegments(const Bytes& jpeg);
// The file with its leading APPn and COM segments replaced.
Bytes withSegments(const Bytes& jpeg, const std::vector<Segment>& segments);

// An EXIF APP1 payload ("Exif\0\0" + TIFF). orientation 0 leaves the entry
// out; exifEntries 0 leaves the EXIF IFD out.
struct ExifFields {
    bool bigEndian = false;
    int orientation = 1;
    uint16_t orientationType = 3;   // SHORT
    uint32_t orientationCount = 1;
    int exifEntries = 3;            // PixelX, PixelY and one more
    uint32_t pixelX = 0;
    uint32_t pixelY = 0;
    uint16_t dimensionType = 3;     // SHORT, as many cameras write them
};
Bytes exifPayload(const ExifFields& fields);
Segment jfifSegment();

// Values exiftool reads: -n -s3 of the given tags, one line each.
std::vector<std::string> exiftoolValues(const std::string& path, const std::vector<std::string>& tags);

} // namespace losslesstest
