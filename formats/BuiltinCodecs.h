// The seven codecs compiled into the program, in the order the codec host
// registers them: RAW 0, C source array 1, DAT 2, extended-format wrapper 3,
// JPEG 4, GIF 5, Windows formats 6.
#pragma once

#include "qel_contract.h"

#include <iterator>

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

// What a built-in codec declares once: its texts, its sub-format rows and
// the slots it fills. Each codec keeps one as a constant and makes its
// header from it with FillCodecHeader.
struct BuiltinCodecDescriptor {
    const char* name = nullptr;
    const char* description = nullptr;
    const char* version = "1.0.0";
    uint32_t signatureSize = 0; // bytes its signature test looks at
    const FormatDescriptor* formats = nullptr;
    uint32_t formatCount = 0;
    FmtTestProc test = nullptr;
    FmtInitSessionProc initSession = nullptr; // null: the contract's default session
    FmtReleaseSessionProc releaseSession = nullptr;
    FmtAboutProc about = nullptr;
    FmtOpenProc open = nullptr;
    FmtCloseProc close = nullptr;
    FmtPageCountProc pageCount = nullptr;
    FmtImageInfoProc imageInfo = nullptr;
    FmtReadPageProc readPage = nullptr;
    FmtWritePageProc writePage = nullptr;
    FmtCommentTextProc commentText = nullptr;
};

// The contract's header of a built-in codec: its size set, the descriptor's
// texts, rows and slots, every other slot empty.
FormatHeader FillCodecHeader(const BuiltinCodecDescriptor& codec);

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
