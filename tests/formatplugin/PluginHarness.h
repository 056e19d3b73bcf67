// A small host of our own for qel5_format_plugin: loads the built library
// with dlopen and drives its slots in the order the program's codec host
// does.
#pragma once

#include "qel_contract.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fmtharness {

// The loaded library; loaded once per test program.
struct Plugin {
    void* handle = nullptr;
    const FormatHeader* format = nullptr;
    const PluginHeader* plugin = nullptr;
    QelGetFilterHeaderProc filterHeader = nullptr;
    QelGetFilterProc filter = nullptr;
};
const Plugin& plugin();

// Host callbacks: counters and a cancel that answers 1 from the given
// progress call on (-1 never).
struct HostLog {
    int progressCalls = 0;
    int lastTotal = 0;
    std::string lastText;
    int cancelAtProgress = -1;
    bool cancelAlways = false;  // cancel answers 1 from the first question on
    int messages = 0;
    std::string lastMessage;
};
HostLog& hostLog();
void resetHostLog(int cancelAtProgress = -1);

// A session copied from the library's template with the host's callbacks.
FormatSession templateSession(int formatIndex);

// Pixels as plain R, G, B bytes, top row first.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    uint8_t at(int x, int y, int c) const { return data[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};
Rgb toRgb(const QelImage* img);

// Result of a read through the host's calling order.
struct ReadResult {
    int openRc = -1;
    int pageCount = -1;
    int readRc = -1;
    int metaRc = -1;
    std::string comment;
    bool hasComment = false;
    FormatImageInfo infoBefore{};  // imageInfo(0) before the page read
    FormatImageInfo info{};        // imageInfo(0) after the page read
    int32_t formatId = -2;         // the family the frame chose at open
    int bitsPerPixel = 0;
    int paletteCount = -1;         // -1: no palette handed back
    Rgb rgb;
    std::vector<QelRGBQuad> colors;  // the block's colour table
    std::vector<uint8_t> rawRows;    // the block's pixel rows, stride removed
    // The session's tags after the metadata read, as (group, tag, bytes).
    struct Tag {
        uint32_t group = 0, tag = 0, type = 0, count = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Tag> tags;
    const Tag* findTag(uint32_t group, uint32_t tag) const
    {
        for (const Tag& t : tags)
            if (t.group == group && t.tag == tag)
                return &t;
        return nullptr;
    }
};
ReadResult readFile(const std::string& path, int formatIndex = -1, int page = 0);

// A write through the host's calling order on a copy of the template.
struct WriteOptions {
    int formatIndex = 6;
    int quality = 100;
    int progressive = 0;
    int pngInterlace = 0;
    std::vector<MetaTag> tags;
};
int writeFile(const std::string& path, const QelImage* img, const QelPalette* pal, const WriteOptions& opt);

// Files and tools.
std::string tempDir(const std::string& tag);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);
// Runs a program with arguments (no shell); true when it exited 0. A missing
// tool fails the calling test with a clear message.
bool runTool(const std::string& program, const std::vector<std::string>& args);
// The reference decoding of an image file by ImageMagick, 16 bits per
// sample, R, G, B; the high bytes in Rgb, the full values in wide.
Rgb referenceRgb(const std::string& path, std::vector<uint16_t>* wide = nullptr);
// A PNM file (P5 or P6) as RGB.
Rgb readPnm(const std::string& path);

// A raw PNG stream built chunk by chunk (for cases libpng would not write).
void appendChunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data);
std::vector<uint8_t> pngSignature();
std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0);
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& raw);

} // namespace fmtharness
