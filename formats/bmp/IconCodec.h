// Windows icon (ICO) and cursor (CUR) files: the directory, the choice of
// one image, its decoding (DIB images with their AND mask, PNG images) and
// its drawing on a plain background the way the platform draws icons.
#pragma once

#include "BmpCodec.h"

#include <cstdint>
#include <vector>

namespace winformats {

enum class IconKind { Icon = 1, Cursor = 2 };

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;   // width * height pixels, top-down, B G R A
    std::vector<uint8_t> screen; // per pixel: 1 where the AND mask keeps the background
    bool alpha = false;          // blend by alpha rather than AND/XOR
};

// True when the bytes hold a directory of the kind: reserved word 0, the
// type, at least one entry and, as far as the bytes reach, a first entry
// with data that lie past the directory.
bool LooksLikeIconDirectory(const uint8_t* head, size_t size, IconKind kind);

// Reads the file and decodes one image: for icons the largest (then the
// deepest), for cursors the one nearest to 32 x 32.
IconImage DecodeIconFile(const uint8_t* data, size_t size, IconKind kind, const DecodeLimits& limits = {});

// A 24-bit image of the given size with the icon drawn on a background of
// one grey level, stretched by nearest neighbour: alpha images are
// blended, others keep (background AND mask) XOR colour.
ImagePtr RenderIcon(const IconImage& icon, int width, int height, uint8_t background);

} // namespace winformats
