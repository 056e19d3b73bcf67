// The seven codecs compiled into the program, in the order the codec host
// registers them: RAW 0, C source array 1, DAT 2, extended-format wrapper 3,
// JPEG 4, GIF 5, Windows formats 6.
#pragma once

#include "qel_contract.h"

const FormatHeader& RawCodecHeader();
const FormatHeader& CSourceCodecHeader();
const FormatHeader& DatCodecHeader();
const FormatHeader& ExtFormatsCodecHeader();
const FormatHeader& JpegCodecHeader();
const FormatHeader& GifCodecHeader();
const FormatHeader& WinFormatsCodecHeader();

// A header with its size, texts and the default-session slot filled; the
// codecs build theirs from it.
FormatHeader MakeBuiltinHeader(const char* name, const char* description, uint32_t signatureSize,
                               const FormatDescriptor* formats, uint32_t formatCount);
