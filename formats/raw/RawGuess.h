// Guessing the size of a headerless pixel dump from its file size: the
// sample count is factorised and split into widths and heights close to
// square or 4:3.
#pragma once

#include "formats/QELFormatDefs.h"

#include <cstdint>
#include <vector>

// One candidate size; ratio is width / height as a 32-bit float.
struct TWHRecord {
    int32_t width;
    int32_t height;
    float ratio;
};

class TWHRList {
public:
    void Add(int32_t width, int32_t height, float ratio) { items_.push_back({width, height, ratio}); }
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    const TWHRecord& operator[](int i) const { return items_[size_t(i)]; }
    // Closest to square first; equal ones keep their order.
    void SortBySquareness();

private:
    std::vector<TWHRecord> items_;
};

// The guesses of one file, each a copy of the template with a guessed
// width, height, channel count and score.
class TGuessList {
public:
    void Clear();
    int Count() const { return int(items_.size()); }
    const RawImageParams& operator[](int i) const { return items_[size_t(i)]; }
    void SetTemplate(const RawImageParams& params) { template_ = params; }
    const RawImageParams& Template() const { return template_; }
    // Width is the larger of a and b, height the smaller.
    void AddGuess(int32_t a, int32_t b, double score, int32_t channels);
    // The next guess, cycling; the template while there are none.
    RawImageParams NextGuess();
    // Smallest score first; equal ones keep their order.
    void SortByScore();

private:
    std::vector<RawImageParams> items_;
    RawImageParams template_;
    int next_ = -1;
};

// header + width x height x channels x bytes per sample equals the file size.
bool RawParamsFit(const RawImageParams& params);
// The prime factors of n, each as often as its exponent, ascending.
std::vector<uint32_t> FactorList(uint64_t n);
// The candidate sizes of a factor list (at most ten factors are used).
void GuessSizes(const std::vector<uint32_t>& factors, TWHRList& result);
// Fills `guesses` for the template's file size, header, depth and channels.
void GuessRawSizes(TGuessList& guesses);
