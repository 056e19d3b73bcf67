// The frame the built-in filters share: the record's image as a bitmap that
// goes back into the record whatever happens, typed parameters with
// defaults, selection spans per row, bands of rows with progress and stop,
// and a pool of worker threads that splits rows of a band among the cores.
//
// Progress and the stop query always run on the calling (GUI) thread; the
// workers only touch pixels of the rows they were given.
#pragma once

#include "qel_contract.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TBitmap;

// The number of threads the pool uses (the calling thread included); 0
// restores the default of one per core.
int FilterThreadCount();
void SetFilterThreadCount(int count);

// Runs fn(first, last) over [begin, end) split into contiguous pieces, one
// per thread; returns when all are done. Work that must not be split
// (results depending on earlier rows) does not come here.
void ParallelRows(int begin, int end, const std::function<void(int first, int last)>& fn);

// Walks rows 0 .. rows - 1 in bands: before each band progress (first row of
// the band, rows, text) and the stop query. Each band's rows are split
// among the threads when parallel is set. False after a stop; canStop off
// leaves out the stop query (work that must run to its end).
bool RunBands(const FilterRecord* record, int rows, const QString& text,
              const std::function<void(int first, int last)>& fn, bool parallel = true, bool canStop = true);

// The record's image lent as a bitmap; its handles (possibly of a new block)
// go back into the record when this ends.
class TRecordBitmap {
public:
    explicit TRecordBitmap(FilterRecord* record);
    ~TRecordBitmap();
    TRecordBitmap(const TRecordBitmap&) = delete;
    TRecordBitmap& operator=(const TRecordBitmap&) = delete;

    TBitmap* get() const { return bmp_.get(); }
    TBitmap* operator->() const { return bmp_.get(); }
    TBitmap& operator*() const { return *bmp_; }
    explicit operator bool() const { return bmp_ != nullptr; }
    // Present with at least one pixel.
    bool HasPixels() const;
    // The bitmap takes over the other's content (the old block is freed).
    void TakeOver(TBitmap& other);

private:
    FilterRecord* record_;
    std::unique_ptr<TBitmap> bmp_;
};

int32_t IntParamOr(const FilterRecord* record, int index, int32_t fallback);
float FloatParamOr(const FilterRecord* record, int index, float fallback);

// The selected columns of one row, limited to the image; empty when
// last < first.
struct TRowSpan {
    int first = 0;
    int last = -1;
};
std::vector<TRowSpan> SelectionSpans(const FilterRecord* record, int width, int height);

// 24-bit colour or 8-bit grey: anything else, and 8-bit images with a
// colour palette, become 24-bit.
void LookupNormalise(TBitmap& bmp);
// 8 bits stay 8 bits, anything else becomes 24-bit.
void Normalise8or24(TBitmap& bmp);

// Bytes per pixel of an 8- or 24-bit bitmap's rows as the filters treat
// them (1 or 3).
int PixelBytes(const TBitmap& bmp);

// A deep copy (the source of a neighbourhood pass, or what a stopped filter
// puts back); throws std::bad_alloc when memory is short.
std::unique_ptr<TBitmap> CopyOfBitmap(const TBitmap& bmp);
