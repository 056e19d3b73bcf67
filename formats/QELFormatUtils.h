// Routines around the codec contract: the session callbacks the program's
// own codecs use, metadata items and lists, the texts of resolution,
// physical size and colour depth, and the file-information record the
// image window, the play list and the thumbnail browser show.
#pragma once

#include "qel_contract.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

// Session callbacks; each does nothing without a session or callback.
void ReportFormatProgress(const FormatSession* session, int32_t position, int32_t total, const char* text);
void ReportFormatError(const FormatSession* session, int32_t kind, const char* text);
bool FormatAbortRequested(const FormatSession* session);

// Metadata items; memory through HostGetMem/HostFreeMem.
void ClearMetaTag(MetaTag* item);
int FindMetaTag(const MetaTagList* list, int64_t group, int64_t tag);
void FreeMetaTag(MetaTag* item);
void FreeMetaTagList(MetaTagList* list);
void CopyMetaTag(const MetaTag* source, MetaTag* target);
void CopyMetaTagList(const MetaTagList* source, MetaTagList* target);

// "%.2f %s" (inch, cm) or "%.4f %s" (m, µm); empty for other units.
QString ResolutionXText(const FormatImageInfo& info);
QString ResolutionYText(const FormatImageInfo& info);
// "%.4f %s (%d pixels)": the length of that many pixels; empty for units
// without a physical size and for a zero resolution.
QString PhysicalWidthText(const FormatImageInfo& info, int32_t pixels);
QString PhysicalHeightText(const FormatImageInfo& info, int32_t pixels);

// Pixel-format codes: 0 device, 1 one bit, 2 four, 3 eight, 4 fifteen,
// 5 sixteen, 6 twenty-four, 7 thirty-two, 8 custom.
int ColorDepthBits(int code);
QString ColorDepthName(int code);
QString ColorDepthShortName(int code);
QString BitsToColorName(int bits);

struct TImageFileInfo {
    QString FullName;   // without page suffix
    QString FileName;   // without folder
    QString Folder;     // with a trailing separator
    QString FormatName;
    int64_t FileSize = 0;
    QDateTime FileDate; // last write
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    int32_t ColorBits = 0;
    QDateTime ExifDate; // invalid: none
    QString ExifText;
    QString IptcText;
};

void ClearImageFileInfo(TImageFileInfo& info);

// Size in bytes, 0 when the file does not exist.
int64_t FileSizeOfName(const QString& name);
