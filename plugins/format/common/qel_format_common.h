// Helper routines every format family of qel5_format_plugin uses to reach
// the host through a FormatSession: file access, progress and cancel, host
// memory, the metadata list, the image block a reader hands back, the
// default records, and the write-through-a-temporary-file helper.
#pragma once

#include "qel_contract.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace qelfmt {

// ---- file and host access ------------------------------------------------
int sessionRead(FormatSession* session, void* buffer, size_t itemSize, size_t itemCount);
int sessionFlush(FormatSession* session);
int sessionSeek(FormatSession* session, int64_t offset, int origin);
int sessionClose(FormatSession* session);
// Size of the session's open stream in bytes, -1 when unknown; the position
// is kept.
int64_t sessionFileSize(FormatSession* session);
void sessionProgress(FormatSession* session, int position, int total, const char* text);
// Tells the user why a file is refused or that a picture is incomplete,
// through the host's message callback (nothing when the host gave none).
void sessionMessage(FormatSession* session, const std::string& text);
int sessionAbortRequested(FormatSession* session);
void* sessionAlloc(FormatSession* session, size_t size);
void* sessionFree(FormatSession* session, void* block);
uint8_t clampToByte(int value);

// ---- MetaTagList ----------------------------------------------------------
bool metaTagExists(const MetaTagList* list, uint32_t group, uint32_t tag);
int metaTagIndex(const MetaTagList* list, uint32_t group, uint32_t tag);
void metaTagRemove(MetaTagList* list, uint32_t group, uint32_t tag);
void metaTagClearAt(MetaTagList* list, int index);
int metaTagRelease(MetaTag* item);
void metaTagFreeData(FormatSession* session, MetaTag* item);
void metaTagZero(MetaTag* item);
void metaTagListFreeArray(FormatSession* session, MetaTagList* list);
void metaTagListClear(FormatSession* session, MetaTagList* list);
int metaTagSet(FormatSession* session, MetaTagList* list, uint32_t group, uint32_t tag,
               uint32_t type, uint32_t count, void* data);

// ---- image blocks -----------------------------------------------------------
int getStride(int width, int bitsPerPixel);
uint8_t* getRowAddress(int row, uint8_t* bits, int width, int bitsPerPixel);
// Makes a top-down image block (and, up to 8 bits with colours given, a
// palette) and stores them in the session's bitmap and palette fields.
// 0 on success, 1 otherwise; the pixels are zeroed.
int sessionCreateDib(FormatSession* session, int width, int height, int bitsPerPixel,
                     int colourCount, const QelRGBQuad* colours, uint8_t** bitsOut);
QelPalette* createPaletteFromQuads(int entryCount, const QelRGBQuad* quads);
// Entry i = (i, i, i) for 256 entries.
void fillGreyRamp(QelRGBQuad* quads);

// One row of any block depth as B,G,R bytes (3 x width); colours of 1-, 4-
// and 8-bit rows come from the block's colour table, or the palette when the
// table is empty.
void rowToBGR(const QelImage* image, const QelPalette* palette, int row, uint8_t* out);
// True when the 8-bit (or lower) image's colours are the plain grey ramp of
// its depth, or it has none.
bool hasGreyColours(const QelImage* image, const QelPalette* palette);

// ---- defaults -------------------------------------------------------------
FormatSession* fillDefaultSession(FormatSession* result);
FormatImageInfo* fillDefaultImageInfo(FormatImageInfo* result);

// ---- checked sizes ----------------------------------------------------------
// a * b into *out; false on overflow or a negative operand.
bool checkedMul(int64_t a, int64_t b, int64_t* out);
bool checkedAdd(int64_t a, int64_t b, int64_t* out);

// ---- writing without losing the old file -----------------------------------
// A new file is written under a temporary name in the target's folder
// (created exclusively) and renamed over the target only by commit; abort
// removes it and leaves the target as it was.
struct AtomicFile {
    std::string target;
    std::string temp;
    FILE* stream = nullptr;
};
bool atomicOpen(AtomicFile& file, const char* target);
// Flushes, syncs, closes and renames; false (and the temporary removed) on
// any failure.
bool atomicCommit(AtomicFile& file);
void atomicAbort(AtomicFile& file);

// ---- texts and numbers ------------------------------------------------------
// sscanf / snprintf with "." as decimal separator whatever the locale.
int scanC(const char* text, const char* format, ...);
std::string formatC(const char* format, ...);
// A malloc'ed copy the host frees with free(); null when memory is short.
char* newText(const std::string& text);

// Runs fn and answers fallback for anything it throws: the guard every slot
// wraps its family call in, so no exception reaches a C frame.
template <typename R, typename F>
R guarded(R fallback, F&& fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        return fallback;
    }
}
template <typename F>
void guardedVoid(F&& fn) noexcept
{
    try {
        fn();
    } catch (...) {
    }
}

} // namespace qelfmt
