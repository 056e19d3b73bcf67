// Loading the filter libraries of the build, small images and filter
// records for the tests that drive them.
#pragma once

#include "qel_contract.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace fp {

class Library {
public:
    explicit Library(const char* fileName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;
    FilterProc Filter(const char* name) const { return reinterpret_cast<FilterProc>(Symbol(name)); }
    const PluginHeader* Plugin() const;
    const FilterHeader* Header(uint32_t slot) const;
    FilterProc Slot(uint32_t slot) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

Library& Extended();
Library& Morphology();

// An image block of the given depth filled from bytes listed row by row
// (width * bytes-per-pixel values a row, no padding).
QelImage* MakeImage(int width, int height, int bits, const std::vector<int>& bytes = {});
// The bytes of a block row by row, without padding.
std::vector<int> Bytes(const QelImage* img);
// A block of random bytes.
QelImage* RandomImage(int width, int height, int bits, uint32_t seed);
// Writes a block as binary PGM (8-bit) or PPM (24-bit); reads one back.
bool WritePnm(const QelImage* img, const QString& path);
QelImage* ReadPnm(const QString& path);

// A record for the image with no callbacks; the caller owns the image, also
// the one a filter may have put in its place.
struct Record {
    FilterRecord rec{};
    FilterParam param{};
    FilterParamList list{};
    std::vector<FilterPoint> points;

    explicit Record(QelImage* img);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // One integer amount entry as the host's parameter editor leaves it.
    void SetAmount(int32_t amount, uint32_t type = META_TYPE_LONG, uint32_t count = 1);
    // Selection points, sorted by row and column.
    void SetPoints(std::vector<FilterPoint> pts);
    QelImage* Image() const { return rec.bitmap; }
};

// Callbacks that log progress and cancel after a number of questions.
struct CallLog {
    static std::vector<std::string> texts;
    static std::vector<int32_t> positions;
    static int cancelAfter; // -1 never
    static int questions;
    static void Reset(int cancelAfterQuestions = -1);
    static void Attach(FilterRecord& rec);
};

// Sets ORVEK5_FILTER_THREADS for the life of the object.
class Threads {
public:
    explicit Threads(int n);
    ~Threads();

private:
    std::string old_;
    bool had_ = false;
};

} // namespace fp
