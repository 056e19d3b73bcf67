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

// The seven headers in the order of registration (index = codec index).
constexpr int kBuiltinCodecCount = 7;
const FormatHeader* const* BuiltinCodecHeaders();

// A header with its size, texts and the default-session slot filled; the
// codecs build theirs from it.
FormatHeader MakeBuiltinHeader(const char* name, const char* description, uint32_t signatureSize,
                               const FormatDescriptor* formats, uint32_t formatCount);

// A descriptor row: named flags are stored as 255, the write limits as the
// module's one limit block.
struct FormatWriteLimits {
    uint32_t minChannels = 0;
    uint32_t maxChannels = 0;
    uint32_t minBits = 0;
    uint32_t maxBits = 0;
    uint8_t greyOrTrueColour = 0;
};
enum FormatRowFlags : unsigned { fmtRead = 1, fmtWrite = 2, fmtMetadata = 4, fmtPages = 8 };

constexpr FormatDescriptor MakeFormatRow(const char* shortName, const char* longName, const char* extensions,
                                         unsigned flags, const FormatWriteLimits& limits = {})
{
    FormatDescriptor d{};
    d.shortName = shortName;
    d.longName = longName;
    d.extensions = extensions;
    d.canRead = (flags & fmtRead) ? 255 : 0;
    d.canWrite = (flags & fmtWrite) ? 255 : 0;
    d.hasMetadata = (flags & fmtMetadata) ? 255 : 0;
    d.canWritePages = (flags & fmtPages) ? 255 : 0;
    d.minChannels = limits.minChannels;
    d.maxChannels = limits.maxChannels;
    d.minBits = limits.minBits;
    d.maxBits = limits.maxBits;
    d.greyOrTrueColour = limits.greyOrTrueColour;
    return d;
}

// The about slot of the built-in codecs: an information box with the
// codec's name and one OK button.
void ShowCodecAbout(const char* codecName);

// Slots shared by the codecs that only write text dumps of an image: they
// cannot tell a file by its bytes, hold nothing between calls, open only for
// writing and describe a single page.
namespace dumpcodec {
int32_t Test(const uint8_t* head, int32_t count);
void Close(FormatSession* s);
int32_t Open(FormatSession* s, int32_t mode);
int32_t PageCount(FormatSession* s);
FormatImageInfo* ImageInfo(FormatImageInfo* result, FormatSession* s, int32_t page);
} // namespace dumpcodec
