// QELFilterUtils: the routines every part of the program uses around a
// filter call: filling a filter record, moving image blocks between a
// TBitmap and a record (lend, replace, take back), reading typed parameters,
// running a filter function on any bitmap and turning parameter values into
// script text and back.
//
// The image exchange: the bitmap's block and palette are taken out of it and
// lent in the record; the filter works on the block in place or replaces it
// (freeing the one it replaced, so exactly one block and at most one palette
// come back); whatever the record holds after the call is attached to the
// bitmap again, which owns it from then on.
//
// Texts are QString here and UTF-8 in the records.
#pragma once

#include "ConvertError.h"
#include "qel_contract.h"

#include <QString>

#include <memory>

class TBitmap;

// Fills the record's leading fields (everything before reserved80) with
// defaults: size, no image, no callbacks, no selection, no parameters.
// The reserved tail is left as it is.
void InitFilterRecord(FilterRecord* record);

// True when the block is one a TBitmap can own: a depth of 1, 4, 8, 15, 16,
// 24 or 32 bits, sides within the limits, the stride of its width and depth,
// pixels present and a colour table of at most 256 entries.
bool IsValidImageBlock(const QelImage* image);

// A new bitmap that owns both handles; null when they cannot be attached
// (no block, or one that is not valid), in which case they stay the
// caller's.
std::unique_ptr<TBitmap> BitmapFromHandles(QelImage* image, QelPalette* palette);
// Takes both handles out of the bitmap into the outputs, then frees the
// bitmap. A null bitmap gives two nulls.
void ReleaseBitmapHandles(std::unique_ptr<TBitmap> bitmap, QelImage*& image, QelPalette*& palette);

// The columns of `row` that lie in the record's selection: the whole row
// (0 and width - 1) unless the record carries a non-empty point list, whose
// row span then answers (-1 and -2 for a row without selected pixels).
void GetSelectionSpan(const FilterRecord* record, int width, int row, int& first, int& last);

// Typed parameters by entry index (from 0). They answer false, leaving the
// output alone, unless the record, its list and the entries exist, the index
// lies in the list and the entry holds at least one value of the kind asked
// for: type 4 (integer), type 11 (float32), or for the pointer any type
// whose item size is at least 4 bytes (0, 4, 5, 9, 10, 11, 12).
bool GetIntParam(const FilterRecord* record, int index, int32_t& value);
bool GetFloatParam(const FilterRecord* record, int index, float& value);
bool GetPointerParam(const FilterRecord* record, int index, void*& value);

// Progress and cancel through the record's callbacks, when set.
void ReportFilterProgress(const FilterRecord* record, int32_t position, int32_t total, const QString& text);
bool FilterAbortRequested(const FilterRecord* record);

// Allocates n zeroed entries, sets ParamFlags 1 and count n. n <= 0 does
// nothing; when memory is short the entries become null and flags and count
// keep their values. The entries are freed with FreeParamList.
void AllocParamList(int n, FilterParamList* list);
// Frees the entries; entries null, count 0.
void FreeParamList(FilterParamList* list);
// Fills one entry; nothing when the list has no entries or the index is
// outside 0 to count - 1.
void SetParamEntry(FilterParamList* list, int index, uint32_t id, uint32_t type, uint32_t count, const char* label,
                   FilterValue value, int32_t minimum, int32_t maximum);

// Value words with every byte defined (the word is pointer-wide).
inline FilterValue FilterValueInt(int32_t i)
{
    FilterValue v;
    v.p = nullptr;
    v.i = i;
    return v;
}
inline FilterValue FilterValueFloat(float f)
{
    FilterValue v;
    v.p = nullptr;
    v.f = f;
    return v;
}
inline FilterValue FilterValuePointer(void* p)
{
    FilterValue v;
    v.p = p;
    return v;
}

// Runs the filter on the whole bitmap (no callbacks, no file name, no
// selection) with the given list, and answers the filter's result. An empty
// bitmap is not given to the filter and answers 1. The handles the record
// holds after the call are given back to the bitmap; a filter that hands
// back no block, or one that is not valid, leaves the bitmap empty and the
// run answers 1. An exception of a built-in filter passes to the caller,
// after the handles were given back.
int32_t RunFilterOnBitmap(FilterProc filter, TBitmap& bitmap, FilterParamList* params);
// The same with a one-entry list (id 1000, type 0, label "pointer") that
// carries the pointer.
int32_t RunFilterWithPointer(FilterProc filter, TBitmap& bitmap, void* pointer);

// The entry's value as script text: integer kinds held in the word as
// decimal, float32 and float64 with two decimals and ".", texts as they
// are, byte arrays longer than the word as "1;2;3;", anything else empty.
QString ParamValueText(const FilterParam& entry);
// Sets the value of the first entry with that id from script text. Integer
// kinds held in the word (not type 0, which carries an address), float32 in
// the word and float64 through the pointer are read back; other kinds, and
// ids that no entry has, change nothing. Throws EConvertError when the text is not a number of the
// entry's kind.
void SetParamFromText(FilterParamList* list, int id, const QString& text);
