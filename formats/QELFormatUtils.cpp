/*
 * Forwards progress, error and cancel queries to a codec session, and manages metadata items whose
 * data blocks come from HostGetMem and go back through HostFreeMem. Copying an item frees the
 * target's old data only after the new block exists; copying a list frees the target list first,
 * then deep-copies each item into a fresh array. The remaining helpers turn a resolution and its
 * unit into locale text, and map pixel-format codes through a nine-row depth table.
 */
#include "QELFormatUtils.h"
#include "QELStrings.h"

#include "HostServices.h"
#include "QELFormatDefs.h"

#include <QFileInfo>
#include <QLocale>

#include <cstring>

void ReportFormatProgress(const FormatSession* session, int32_t position, int32_t total, const char* text)
{
    if (session && session->progress)
        session->progress(position, total, text);
}

void ReportFormatError(const FormatSession* session, int32_t kind, const char* text)
{
    if (session && session->message)
        session->message(kind, text);
}

bool FormatAbortRequested(const FormatSession* session)
{
    // A missing session or callback counts as "go on"; any nonzero answer from the callback means
    // stop.
    return session && session->cancel && session->cancel() != 0;
}

void ClearMetaTag(MetaTag* item)
{
    if (item)
        std::memset(item, 0, sizeof(MetaTag));
}

int FindMetaTag(const MetaTagList* list, int64_t group, int64_t tag)
{
    if (!list || list->count == 0 || !list->items)
        return -1;
    // The scan does not stop at a match, so with duplicate group/tag pairs the last one's index is
    // returned; a negative group or tag never matches and gives -1.
    int found = -1;
    for (uint32_t i = 0; i < list->count; ++i) {
        const MetaTag& item = list->items[i];
        if (group >= 0 && tag >= 0 && int64_t(item.group) == group && int64_t(item.tag) == tag)
            found = int(i);
    }
    return found;
}

void FreeMetaTag(MetaTag* item)
{
    // Only an item that has both a nonzero count and data is freed and zeroed; any other item is
    // left as it is.
    if (item && item->count != 0 && item->data) {
        HostFreeMem(item->data);
        ClearMetaTag(item);
    }
}

void FreeMetaTagList(MetaTagList* list)
{
    if (!list)
        return;
    if (list->count != 0 && list->items) {
        for (uint32_t i = 0; i < list->count; ++i)
            FreeMetaTag(&list->items[i]);
        HostFreeMem(list->items);
    }
    // Reset even when nothing was freed, so the list is empty afterwards.
    list->items = nullptr;
    list->count = 0;
}

void CopyMetaTag(const MetaTag* source, MetaTag* target)
{
    // The type indexes MetaTypeSizes, so an out-of-range type is refused; on every refusal the
    // target keeps its old contents.
    if (!source || !target || source->count == 0 || !source->data || source->type >= META_TYPE_COUNT)
        return;
    // For example, 10 values of a 4-byte type need 40 bytes; a product above INT32_MAX is refused
    // because HostGetMem takes an int32_t.
    const uint64_t bytes = uint64_t(MetaTypeSizes[source->type]) * source->count;
    if (bytes > uint64_t(INT32_MAX))
        return;
    void* data = HostGetMem(int32_t(bytes));
    if (!data)
        return;
    std::memcpy(data, source->data, size_t(bytes));
    // The target's old data goes only after the copy exists, so a failed allocation leaves the
    // target intact.
    FreeMetaTag(target);
    target->group = source->group;
    target->tag = source->tag;
    target->type = source->type;
    target->count = source->count;
    target->data = data;
}

void CopyMetaTagList(const MetaTagList* source, MetaTagList* target)
{
    if (!source || !target || source->count == 0 || !source->items)
        return;
    const uint64_t bytes = uint64_t(source->count) * sizeof(MetaTag);
    if (bytes > uint64_t(INT32_MAX))
        return;
    // Unlike CopyMetaTag, the target is emptied before allocating; if the allocation then fails,
    // the target stays an empty list.
    FreeMetaTagList(target);
    auto* items = static_cast<MetaTag*>(HostGetMem(int32_t(bytes)));
    if (!items)
        return;
    target->count = source->count;
    target->items = items;
    for (uint32_t i = 0; i < source->count; ++i) {
        // Each new slot is zeroed first, so FreeMetaTag inside CopyMetaTag finds no stale data,
        // and an item CopyMetaTag refuses stays empty.
        ClearMetaTag(&items[i]);
        CopyMetaTag(&source->items[i], &items[i]);
    }
}

namespace {

QString ResolutionText(double value, int32_t unit)
{
    const QLocale locale = ScreenLocale();
    const QString unitText = QString::fromUtf8(ResolutionUnitText(unit));
    // Units 2 and 3 (dpi, cm) get two decimals, 4 and 5 (m, µm) four; units 0, 1 and any other
    // give empty text.
    switch (unit) {
    case 2:
    case 3: return locale.toString(value, 'f', 2) + QLatin1Char(' ') + unitText;
    case 4:
    case 5: return locale.toString(value, 'f', 4) + QLatin1Char(' ') + unitText;
    default: return QString();
    }
}

QString PhysicalText(double resolution, int32_t unit, int32_t pixels)
{
    double length;
    QString unitText;
    switch (unit) {
    case 2:
    case 3:
        // The resolution counts pixels per unit; without one there is no length.
        if (resolution == 0.0)
            return QString();
        // Pixels divided by pixels-per-unit: 300 pixels at 150 dpi give 2.0000, shown with '' as
        // the inch sign.
        length = double(pixels) / resolution;
        unitText = unit == 3 ? QStringLiteral("cm") : QStringLiteral("''");
        break;
    case 4:
    case 5:
        // For m and µm the resolution is a pixel's size, so 1000 pixels at 0.0005 m give 0.5000 m.
        length = double(pixels) * resolution; // the size of one pixel
        unitText = QString::fromUtf8(ResolutionUnitText(unit));
        break;
    default: return QString();
    }
    return QStringLiteral("%1 %2 (%3 pixels)").arg(ScreenLocale().toString(length, 'f', 4), unitText).arg(pixels);
}

struct DepthRow {
    int bits;
    const char* name;
    const char* shortName;
};

// Indexed by pixel-format code; rows 0 (device) and 8 (custom) both have 0 bits.
constexpr DepthRow kDepths[9] = {
    {0, "Device", "Device"},
    {1, "1 bit - 2", "1bpp"},
    {4, "4 bit - 16", "4bpp"},
    {8, "8 bit - 256", "8bpp"},
    {15, "15 bit - 32,768", "15bpp"},
    {16, "16 bit - 65,535", "16bpp"},
    {24, "24 bit - 16,777,216", "24bpp"},
    {32, "32 bit - 4,294,967,296", "32bpp"},
    {0, "Custom", "Custom"},
};

} // namespace

QString ResolutionXText(const FormatImageInfo& info)
{
    return ResolutionText(info.xResolution, info.resolutionUnit);
}

QString ResolutionYText(const FormatImageInfo& info)
{
    return ResolutionText(info.yResolution, info.resolutionUnit);
}

QString PhysicalWidthText(const FormatImageInfo& info, int32_t pixels)
{
    return PhysicalText(info.xResolution, info.resolutionUnit, pixels);
}

QString PhysicalHeightText(const FormatImageInfo& info, int32_t pixels)
{
    return PhysicalText(info.yResolution, info.resolutionUnit, pixels);
}

int ColorDepthBits(int code)
{
    // Codes outside 0..8 give 0 bits.
    return code >= 0 && code <= 8 ? kDepths[code].bits : 0;
}

QString ColorDepthName(int code)
{
    // Unknown codes fall back to the one-bit row's text.
    return QString::fromUtf8(code >= 0 && code <= 8 ? kDepths[code].name : kDepths[1].name);
}

QString ColorDepthShortName(int code)
{
    return QString::fromUtf8(code >= 0 && code <= 8 ? kDepths[code].shortName : kDepths[1].shortName);
}

QString BitsToColorName(int bits)
{
    // Only rows 2..7 are searched: 24 finds row 6, while 1, 12 or 0 match none and give the
    // one-bit name.
    for (int code = 2; code <= 7; ++code) {
        if (kDepths[code].bits == bits)
            return QString::fromUtf8(kDepths[code].name);
    }
    return QString::fromUtf8(kDepths[1].name);
}

void ClearImageFileInfo(TImageFileInfo& info)
{
    info = TImageFileInfo();
}

int64_t FileSizeOfName(const QString& name)
{
    const QFileInfo fi(name);
    // A missing path or a folder gives 0.
    return fi.exists() && fi.isFile() ? int64_t(fi.size()) : 0;
}
