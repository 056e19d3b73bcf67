// The program's built-in JPEG codec ("TAVIX JPEG CODEC"): reads and writes
// JPEG files through TJPEGImage. Its header comes from JpegCodecHeader()
// (BuiltinCodecs.h); this header adds what the codec host and the option
// panel need besides the slots.
#pragma once

#include "qel_contract.h"

// Registry values of the codec's two write options under the Formats key.
inline const char* const kJpegQualityValue = "JPEG_Quality";
inline const char* const kJpegProgressiveValue = "JPEG_Progressive";

// Reads "JPEG_Quality" and "JPEG_Progressive" into the session template's
// option words (missing values keep what the template holds).
void LoadJpegCodecSettings(FormatSession& tmpl);
// Writes them back; the quality is stored in its low byte only, as the
// writer uses it.
void SaveJpegCodecSettings(const FormatSession& tmpl);
