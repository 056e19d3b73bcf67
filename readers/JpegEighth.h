// A sequential JPEG decoded at an eighth of its size by several threads at
// once: the first picture's quick copy of a large photo.
//
// At an eighth, each 8x8 block of a component becomes one sample, its DC
// coefficient. What costs the time then is the entropy decoding of the whole
// scan, which without restart markers is one Huffman stream, and no thread
// can enter it in the middle knowing where a code starts. Huffman codes fall
// back into step quickly, though: a decoder started at any byte soon reaches
// a block boundary at the very bit, and the very block of the MCU, where
// the true decoding has one; from there on the two decode alike. So the
// scan is cut into pieces, each piece is decoded from its first byte as if
// a block began there, and the decoding of the piece before runs on into it
// until the two meet. The DC differences are summed across the pieces once
// every meeting point is known.
//
// The samples are exactly those of libjpeg's decode at scale 1/8 (its 1 x 1
// inverse DCT, its range limit and its colour conversion). Files it takes:
// sequential Huffman coding of 8 bits, one scan of all components, no
// restart interval, and grey, or colour whose components are all sampled
// alike (YCbCr or RGB). Bits that are no code, and runs of 0xFF before a
// stuffed zero, are decoded as the library decodes them. It answers nullptr
// for every other file, for files too small to gain from threads, for a scan
// with too few bits (the library fills the rest its own way), for a scan
// not followed by the end of the picture, and for pieces that never meet:
// the caller then decodes through the library.
#pragma once

#include <cstddef>
#include <cstdint>

struct QelImage;

struct TJpegEighthOptions {
    int threads = 0;       // 0: half the cores, at most four (none below two)
    size_t pieceBytes = 0; // 0: the scan cut for the threads; tests cut it finer
};

// The picture at an eighth of its size (each side rounded up): 24 bits in
// the codecs' blue-green-red order, or 8 bits with a grey palette.
QelImage* DecodeJpegEighth(const uint8_t* data, size_t size, const TJpegEighthOptions& options = {});

// The same, of a file mapped for the decode.
QelImage* ReadJpegEighth(const char* path, const TJpegEighthOptions& options = {});
