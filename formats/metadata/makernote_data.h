// Camera maker notes: the MakerNote value of EXIF data (tag 0x927C) of
// eight makers, decoded by the maker's layout and tag table into entries of
// the EXIF object (Id 1), and three Canon values split into named settings.
//
// The maker note is a directory of its own inside the EXIF bytes; its
// offsets are bounded by the note's bytes (and, where a value lies outside
// the note, by the EXIF bytes): a crafted note reads nothing else.
#pragma once

#include "exif_data.h"

#include <vector>

class TmsInfo {
public:
    // Where a layout's value offsets count from.
    enum Layout {
        kFromTiffHeader = 0, // the EXIF data's TIFF header
        kFromNoteHeader = 1, // the note's own TIFF header at its offset 10
        kFromNoteStart = 2,  // the note's first byte
    };

    TmsInfo(bool fromTiff, TImageInfo* imageInfo) : FromTiff(fromTiff), ImageInfo(imageInfo) {}

    // True when the maker was recognised and its note walked.
    bool DecodeMakerNote(TImageInfo& imageInfo);

    bool FromTiff = false;
    TImageInfo* ImageInfo = nullptr;
};

// The Canon decoders' signature: they add entries of their own.
using TMakerDecoder = void (*)(TImageInfo& info, const QString& valueText);

// One row of a maker table: the entry to add, and the decoder that splits
// its value (null for none).
struct TMakerRow {
    TTagEntry Entry;
    TMakerDecoder Decoder = nullptr;
};

// The maker tables by name ("Nikon A", "Nikon B", "Olympus", "Casio",
// "Fuji", "Canon", "Seiko", "Sanyo", "Minolta"); empty for other names.
const std::vector<TMakerRow>& MakerTable(const QString& name);

// Walks one maker-note directory at `directoryOffset` of the maker note,
// adding the found rows' entries to `info` with Id 1.
void WalkMakerDirectory(TImageInfo& info, const std::vector<TMakerRow>& table, int64_t directoryOffset,
                        TmsInfo::Layout layout, bool fromTiff);

// The Canon decoders on a value text of comma-separated numbers; each adds
// its named settings through AppendMakerTag.
void CanonSettings1(TImageInfo& info, const QString& valueText);
void CanonSettings2(TImageInfo& info, const QString& valueText);
void CanonCustomFunctions(TImageInfo& info, const QString& valueText);

// Installs the maker-note decoder into the EXIF directory walk.
void InstallMakerNoteDecoder();
