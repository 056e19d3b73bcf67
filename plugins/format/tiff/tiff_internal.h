// Private pieces of the TIFF family: the per-session state, the family's own
// view of the file's directories, the private-tag extension and the readers
// of the STK, PSIA and Fluoview variants.
#pragma once

#include "common/qel_format_common.h"
#include "qel_contract.h"

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qelfmt::tiff {

enum Variant : int32_t { kPlain = 0, kStk = 1, kPsia = 2, kFluoview = 3 };

// One directory entry (12 bytes in a classic file, 20 in a BigTIFF); tag,
// type and count in machine order, the value bytes (4, or 8 in a BigTIFF)
// as they stand in the file.
struct DirEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    uint8_t value[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

struct Directory {
    uint64_t offset = 0;
    std::vector<DirEntry> entries;
    uint64_t next = 0;
};

struct Rational {
    uint32_t num = 0;
    uint32_t den = 1;
};

struct StkFields {
    std::vector<uint64_t> stripOffsets;
    uint32_t planes = 1;
    int32_t autoScale = 0, minScale = 0, maxScale = 0, spatialCalibration = 0;
    Rational xCalibration, yCalibration;
    std::string calibrationUnits, name;
    int32_t threshState = 0, threshRed = 0, threshGreen = 0, threshBlue = 0, threshLo = 0, threshHi = 0;
    int32_t zoom = 0;
    std::vector<Rational> wavelength, zDistance;
    std::vector<uint32_t> createDate, createTime, modifyDate, modifyTime;
};

struct PsiaFields {
    std::string source, headMode, setPointUnit, zUnit;
    double lowPass = 0, rotation = 0, overScan = 0;
    int32_t autoFlatten = 0, acTrack = 0, width = 0, height = 0, sineScan = 0;
    int32_t fastDir = 0, slowDir = 0, fastAxis = 0;
    double xScan = 0, yScan = 0, xOffset = 0, yOffset = 0, scanRate = 0, setPoint = 0;
    double tipBias = 0, sampleBias = 0, dataGain = 0, zScale = 0, zOffset = 0;
    int32_t dataMin = 0, dataMax = 0, dataAvg = 0, compression = 0;
};

constexpr int kFluoviewHeaderBytes = 1454;
constexpr int kFluoviewDimOffset = 284;
constexpr int kFluoviewDims = 10;

struct FluoviewDim {
    std::string name;
    int32_t size = 0;
    double origin = 0, resolution = 0;
    std::string units;
};

struct FluoviewFields {
    int32_t channels = 1, zSlices = 1, timeFrames = 1, pagesPerChannel = 1;
    double xRes = 0, yRes = 0, zRes = 0;
    FluoviewDim dims[kFluoviewDims];
    int colourOfChannel[4] = {0, 1, 2, 3};  // 0 red, 1 green, 2 blue, 3 alpha
};

struct FileState {
    FormatImageInfo info;  // first: the frame reads a reader record this way
    TIFF* tif = nullptr;
    int32_t variant = kPlain;
    uint8_t mode = FMT_MODE_READ;

    // Reading: our own descriptor for raw reads, the file's size and order.
    int fd = -1;
    int64_t fileSize = 0;
    bool bigEndian = false;
    bool bigTiff = false;
    std::vector<Directory> dirs;

    StkFields stk;
    PsiaFields psia;
    FluoviewFields fluoview;
    int32_t pagesBeforeDivision = 0;

    // Normalisation facts of the last page read.
    int32_t fileBits = 0;
    uint32_t minSample = 0, maxSample = 0;

    // Writing.
    AtomicFile out;
    bool failed = false;
    int pagesWritten = 0;
};

FileState* stateOf(FormatSession* session);

// ---- libtiff handles ------------------------------------------------------
// Opens through the private-tag extension with libtiff's texts kept away
// from the user; errors mark the state failed.
// A read handle works through buffers; a mapped one reads through a
// mapping of the file.
TIFF* openRead(FileState* st, const char* name, bool mapped = false);
TIFF* openWrite(FileState* st, const char* name, int fd);
void closeHandle(TIFF* tif);

// ---- the family's own directory walk and raw values ------------------------
uint16_t get16(const uint8_t* p, bool bigEndian);
uint32_t get32(const uint8_t* p, bool bigEndian);
uint64_t get64(const uint8_t* p, bool bigEndian);
void readDirectoryIndex(FileState* st);
// The file offset an entry's value bytes hold (for values that do not fit
// in them).
uint64_t valueOffset(const FileState* st, const DirEntry& e);
// The entry of the directory libtiff is at; -1 when the family's own walk
// did not reach it.
int currentDirectoryIndex(const FileState* st);
const DirEntry* findEntry(const FileState* st, size_t dir, uint16_t tag);
bool hasTag(const FileState* st, size_t dir, uint16_t tag);
// Raw bytes of an entry's value, swapped to machine order by field type;
// empty when the tag is absent or its value does not lie inside the file.
std::vector<uint8_t> entryData(const FileState* st, size_t dir, uint16_t tag, uint16_t* type = nullptr);
// Reads bytes at a file offset; false unless all of them lie in the file.
bool readAt(const FileState* st, uint64_t offset, void* buffer, size_t bytes);
uint32_t typeSize(uint16_t type);
void swapByType(std::vector<uint8_t>& bytes, uint16_t type);

// ---- variants -------------------------------------------------------------
void readStkFields(FileState* st);
void readPsiaHeader(FileState* st);
void readFluoviewHeader(FileState* st);
// Colours of a single-channel Fluoview image from its "[LUT Ch0]" table;
// false when it has none.
bool readFluoviewPalette(const FileState* st, QelRGBQuad* colours);
// The description of the first directory with every NUL made a newline.
std::string descriptionText(const FileState* st);
std::string tagText(const FileState* st, uint16_t tag);

void julianDayToDate(uint32_t day, int* year, int* month, int* dayOfMonth);
void millisecondsToTime(uint32_t ms, int* hours, int* minutes, int* seconds);

// ---- image information ------------------------------------------------------
void fillImageInfo(FileState* st);

// ---- GeoTIFF ----------------------------------------------------------------
// The family's side of the GeoTIFF bridge (geo/geo_bridge.h).
bool geoRecordFromHandle(TIFF* tif, GeoRecord* record);
std::string geoReport(TIFF* tif);
bool geoMetadata(FormatSession* session, FileState* st);
bool geoWriteKeys(TIFF* tif, const MetaTag& keys);

// Tags the family reads itself and never copies through as plain tags.
bool isPrivateOrGeoTag(uint32_t tag);
bool isIfdPointerTag(uint32_t tag);

} // namespace qelfmt::tiff
