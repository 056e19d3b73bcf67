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

// Walks rows 0 .. rows - 1 in bands (at most 128 of them): before each band
// progress (first row of the band, rows, text) and the stop query, both on
// the calling thread. With parallel set the bands are shared among the
// threads, the calling one included, while the queries go on, so bands
// must not depend on each other. A stop leaves the bands from the one it
// was asked at undone and answers false; canStop off leaves out the stop
// query (work that must run to its end).
bool RunBands(const FilterRecord* record, int rows, const QString& text,
              const std::function<void(int first, int last)>& fn, bool parallel = true, bool canStop = true);

// While one lives on a thread, the caller of the filters that thread runs
// holds the picture as it was and puts it back itself when a filter answers
// 1 (the menu road does), so a filter need not copy the picture to undo a
// stop.
class TCallerKeepsPicture {
public:
    explicit TCallerKeepsPicture(bool keeps = true);
    ~TCallerKeepsPicture();
    TCallerKeepsPicture(const TCallerKeepsPicture&) = delete;
    TCallerKeepsPicture& operator=(const TCallerKeepsPicture&) = delete;
    static bool Active();

private:
    bool keeps_;
};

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
