// Helper routines every filter of the two filter libraries uses to reach the
// host through the filter record: progress, cancel, the selection span of a
// row, the integer parameter, row addressing and new image blocks. Each
// library links its own copy.
#pragma once

#include "qel_contract.h"

#include <cstdint>
#include <functional>

namespace qelfp {

// What a filter takes from the image block it is lent. Rows run top-down,
// so an image row is the memory row of the same number.
struct ImageDesc {
    QelImage* block = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t bitsPerPixel = 0;
    uint8_t* pixels = nullptr;

    uint8_t* Row(int32_t y) const { return pixels + int64_t(y) * stride; }
    int64_t Bytes() const { return int64_t(stride) * height; }
};

// Calls the record's progress procedure when there is one.
void notifyProgress(const FilterRecord* record, int32_t position, int32_t total, const char* text);
// The record's cancel answer, 0 without a procedure. Filters stop on exactly 1.
int32_t isCancelRequested(const FilterRecord* record);

// The first and last column of image row `row` inside the selection, the
// whole row [0, width - 1] without one, the empty span (1, 0) for a row the
// selection misses. `cursor` walks the sorted point list and is kept by the
// caller between rows, asked in increasing order from 0. Columns are kept
// inside [0, width - 1] so no caller ever reads beside the row.
void getRowSpan(const FilterRecord* record, int32_t width, int32_t row, int32_t& cursor, int32_t& first,
                int32_t& last);

// 1 and the value of parameter entry `index` when it exists, has a value and
// is a 32-bit integer; 0 with `value` untouched otherwise.
int32_t getIntParameter(const FilterRecord* record, uint32_t index, int32_t& value);

// The number of passes a filter with an amount runs: 1 unless the call's
// list says otherwise, and never more than the list's range allows (a
// script with a wild amount would otherwise run on without end).
int32_t amountOf(const FilterRecord* record, int32_t most);

// Bytes of a row of the given width and depth, padded to 4.
int32_t getStride(int32_t width, int32_t bitsPerPixel);
uint8_t* getRowAddress(int32_t row, uint8_t* bits, int32_t width, int32_t bitsPerPixel);

// A new zeroed image block; with colours, the first colourCount entries (at
// most the table's size) go into its table and a palette of them into
// `palette`. Null when the size is invalid or memory is short.
QelImage* createDibSection(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colourCount,
                           const QelRGBQuad* colours, uint8_t*& bits, QelPalette*& palette);
QelPalette* createPaletteFromQuads(int32_t count, const QelRGBQuad* quads);

// Fills `img` from a block; false for a block no filter can address (no
// pixels, sizes out of range, a stride that does not match the depth).
bool describeImage(QelImage* block, ImageDesc& img);

// The checks every filter entry makes before its work: a record too small
// or without an image, or an image block that is not sound, answers 1. The
// work's own result is returned otherwise; nothing thrown leaves the entry.
int32_t runEntry(FilterRecord* record, const std::function<int32_t(FilterRecord*, ImageDesc&)>& work) noexcept;

// Threads a filter may use; ORVEK5_FILTER_THREADS overrides the number of
// processors.
int threadCount();

// Runs work(y) for the rows begin..end-1. Before row y is worked, progress
// (y, total, text) is reported and the cancel question asked, both on the
// calling thread; a cancel leaves row y and every later row undone and
// answers false. With `parallel`, rows are shared among threads (the work
// of a row must then depend only on data no other row writes).
bool forEachRow(const FilterRecord* record, int32_t begin, int32_t end, int32_t total, const char* text,
                bool parallel, const std::function<void(int32_t)>& work);

// The rows 0 .. rows-1 in bands (at most 128, so a row each in small
// images): before band b, progress (its first row, rows, text) and the
// cancel question on the calling thread; a cancel leaves that band and
// every later one undone and answers false. With `parallel`, bands are
// shared among threads (bands must not depend on each other).
bool forEachBand(const FilterRecord* record, int32_t rows, const char* text, bool parallel,
                 const std::function<void(int32_t first, int32_t last)>& work);

} // namespace qelfp

#include <vector>

namespace qelfp {

struct Span {
    int32_t first;
    int32_t last;
};

// The span of every row 0..height-1, walked once in row order, for filters
// that work their rows out of order.
std::vector<Span> rowSpans(const FilterRecord* record, int32_t width, int32_t height);

// The about box of a library: a warning box with one OK button, owned by
// the window that has the focus; nothing without a running application.
void showAboutBox(const char* text) noexcept;

} // namespace qelfp

namespace qelfp {

// A scratch copy of an image's pixel memory for the length of a call. Large
// copies ask for huge pages: first touching a big fresh buffer page by page
// costs more than the filter's own work.
class ScratchBuffer {
public:
    explicit ScratchBuffer(int64_t bytes) noexcept;
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    uint8_t* Data() const { return data_; }

private:
    void* map_ = nullptr;
    size_t mapBytes_ = 0;
    uint8_t* data_ = nullptr;
};

// memcpy shared among the filter threads for large blocks.
void parallelCopy(uint8_t* dst, const uint8_t* src, int64_t bytes);

} // namespace qelfp
