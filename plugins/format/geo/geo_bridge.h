// GeoTIFF georeferencing carried between the codecs of qel5_format_plugin
// in one form: a degenerate 1 x 1 GeoTIFF held in memory (the payload of
// the group-3 tag 0), the 208-byte record derived from it, and the
// human-readable report. All of it runs on TIFFs held in memory.
#pragma once

#include "qel_contract.h"

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qelfmt::geo {

// A growable byte buffer; it owns its memory unless it wraps the caller's.
struct MemoryBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t position = 0;
    bool owned = false;
};

void memBufInit(MemoryBuffer* buffer, int64_t size, uint8_t* data);
// Grows to newSize (capacity newSize x 1.25); false when memory is short.
bool memBufResize(MemoryBuffer* buffer, uint32_t newSize);
uint32_t memBufWrite(MemoryBuffer* buffer, const void* bytes, uint32_t count);
void memBufFree(MemoryBuffer* buffer);
// The client procedures of a memory TIFF, usable on their own.
tmsize_t memTiffRead(thandle_t h, void* bytes, tmsize_t count);
tmsize_t memTiffWrite(thandle_t h, void* bytes, tmsize_t count);
toff_t memTiffSeek(thandle_t h, toff_t offset, int whence);

// A memory TIFF over the buffer, "r" or "w" (written little-endian), with
// the family's tag extension; null when libtiff refuses it.
TIFF* openMemoryTiff(MemoryBuffer* buffer, const char* mode);
void closeMemoryTiff(TIFF* tif);

void defaultGeoRecord(GeoRecord* record);
bool hasGeoTags(TIFF* tif);
// The degenerate GeoTIFF of the handle's current directory; empty without
// georeferencing tags. 0, or -1 when the memory TIFF cannot be made.
int memBufFromGeoTiff(TIFF* tif, std::vector<uint8_t>* payload);
// Copies the georeferencing of a payload into a TIFF being written;
// -1 when the payload is no readable TIFF.
int copyGeoFromBuffer(const uint8_t* payload, size_t length, TIFF* tif);
void copyGeoTags(TIFF* source, TIFF* destination);
// The record of the handle's current directory (defaults without tags).
void geoRecordFromTiff(TIFF* tif, GeoRecord* record);
// false (and the record at its defaults) when the payload is unreadable.
bool geoRecordFromBlob(const uint8_t* payload, size_t length, GeoRecord* record);
// The report: key listing, definition lines and corners. The corners are
// those of a width x height image (the TIFF's own size when width < 0).
std::string reportGeoTiff(TIFF* tif, int width = -1, int height = -1);
std::string reportGeoBlob(const uint8_t* payload, size_t length, int width = -1, int height = -1);

} // namespace qelfmt::geo
