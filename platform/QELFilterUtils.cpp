/*
 * Connects the program's bitmaps and point lists to the C filter contract. A bitmap's image and
 * palette handles move into a FilterRecord while the filter runs. TakeBack then moves them back,
 * checking the block first and freeing it when it is not usable. Parameter lists are calloc'd C
 * arrays. Typed getters read single entries. ParamValueText and SetParamFromText convert entries
 * to and from script text; SetParamFromText throws EConvertError on bad text.
 */
#include "QELFilterUtils.h"

#include "Bitmap.h"
#include "PointListUnit.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// A point list's points are handed to filters as the record's point array.
static_assert(sizeof(TPoint) == sizeof(FilterPoint) && offsetof(TPoint, X) == offsetof(FilterPoint, x) &&
                  offsetof(TPoint, Y) == offsetof(FilterPoint, y),
              "TPoint is laid out as FilterPoint");

void InitFilterRecord(FilterRecord* record)
{
    if (!record)
        return;
    // Only the bytes before reserved80 are cleared; size then records the whole structure's size.
    std::memset(record, 0, offsetof(FilterRecord, reserved80));
    record->size = uint32_t(sizeof(FilterRecord));
}

bool IsValidImageBlock(const QelImage* image)
{
    if (!image || !image->pixels)
        return false;
    // The stride recomputed from width and depth must equal the stored one. A negative result
    // means qelImageStride rejected that width and depth.
    int64_t stride = qelImageStride(image->width, image->bitsPerPixel);
    if (stride < 0 || image->stride != stride)
        return false;
    if (image->height <= 0 || image->height > QEL_MAX_IMAGE_SIDE)
        return false;
    // The pixel count is computed in 64 bits so the product cannot overflow.
    if (int64_t(image->width) * image->height > QEL_MAX_IMAGE_PIXELS)
        return false;
    return image->colorCount >= 0 && image->colorCount <= 256;
}

namespace {

bool IsValidPalette(const QelPalette* palette)
{
    // A null palette is accepted, meaning the image has none.
    return !palette || (palette->count >= 0 && palette->count <= 256);
}

} // namespace

std::unique_ptr<TBitmap> BitmapFromHandles(QelImage* image, QelPalette* palette)
{
    if (!IsValidImageBlock(image) || !IsValidPalette(palette))
        return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    // The handles are attached only after both checks pass. On failure nothing is attached and the
    // caller keeps them.
    bitmap->AttachHandles(image, palette);
    return bitmap;
}

void ReleaseBitmapHandles(std::unique_ptr<TBitmap> bitmap, QelImage*& image, QelPalette*& palette)
{
    // Both outputs are cleared first, so a null bitmap gives two nulls.
    image = nullptr;
    palette = nullptr;
    if (!bitmap)
        return;
    image = bitmap->ReleaseHandle();
    palette = bitmap->ReleasePalette();
}

void GetSelectionSpan(const FilterRecord* record, int width, int row, int& first, int& last)
{
    // The span is the whole row unless a non-empty point list narrows it; width 0 gives the empty
    // span 0..-1.
    first = 0;
    last = width - 1;
    if (!record || !record->pointList)
        return;
    const auto* list = static_cast<const TPointList*>(record->pointList);
    if (list->Empty())
        return;
    int32_t f = first, l = last;
    // RowSpan receives the whole-row bounds as its starting values, and whatever it sets becomes
    // the result.
    list->RowSpan(row, f, l);
    first = f;
    last = l;
}

namespace {

// The entry at the index when the record holds one with at least one value.
const FilterParam* EntryAt(const FilterRecord* record, int index)
{
    if (!record || !record->params || !record->params->entries)
        return nullptr;
    if (index < 0 || uint32_t(index) >= record->params->count)
        return nullptr;
    const FilterParam* e = &record->params->entries[index];
    // An entry with no values counts as absent.
    return e->count > 0 ? e : nullptr;
}

uint64_t ValueBytes(const FilterParam& e)
{
    // For example, three values of a 2-byte type give 6 bytes, more than the word holds.
    return uint64_t(e.count) * qelMetaTypeSize(e.type);
}

// The value word holds the value itself up to this many bytes.
constexpr uint64_t kWordBytes = 4;

} // namespace

bool GetIntParam(const FilterRecord* record, int index, int32_t& value)
{
    const FilterParam* e = EntryAt(record, index);
    // The type must match exactly; a float entry does not answer an integer request.
    if (!e || e->type != META_TYPE_LONG)
        return false;
    value = e->value.i;
    return true;
}

bool GetFloatParam(const FilterRecord* record, int index, float& value)
{
    const FilterParam* e = EntryAt(record, index);
    if (!e || e->type != META_TYPE_FLOAT)
        return false;
    value = e->value.f;
    return true;
}

bool GetPointerParam(const FilterRecord* record, int index, void*& value)
{
    const FilterParam* e = EntryAt(record, index);
    // The type is bounds-checked before it indexes MetaTypeSizes.
    if (!e || e->type >= META_TYPE_COUNT || MetaTypeSizes[e->type] < 4)
        return false;
    value = e->value.p;
    return true;
}

void ReportFilterProgress(const FilterRecord* record, int32_t position, int32_t total, const QString& text)
{
    if (record && record->progress)
        record->progress(position, total, text.toUtf8().constData());
}

bool FilterAbortRequested(const FilterRecord* record)
{
    // Any nonzero answer from the cancel callback counts as a request to abort.
    return record && record->cancel && record->cancel() != 0;
}

void AllocParamList(int n, FilterParamList* list)
{
    if (!list || n <= 0)
        return;
    // calloc zeroes the entries. If it fails, entries is null and count is left as it was, so
    // callers test entries.
    auto* entries = static_cast<FilterParam*>(std::calloc(size_t(n), sizeof(FilterParam)));
    list->entries = entries;
    if (!entries)
        return;
    list->ParamFlags = FILTER_KIND_PREVIEW;
    list->count = uint32_t(n);
}

void FreeParamList(FilterParamList* list)
{
    if (!list)
        return;
    // free accepts null, and the reset makes a second call harmless.
    std::free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

void SetParamEntry(FilterParamList* list, int index, uint32_t id, uint32_t type, uint32_t count, const char* label,
                   FilterValue value, int32_t minimum, int32_t maximum)
{
    // An index outside the list is ignored.
    if (!list || !list->entries || index < 0 || uint32_t(index) >= list->count)
        return;
    FilterParam& e = list->entries[index];
    e.id = id;
    e.type = type;
    e.count = count;
    // Only the label pointer is stored, so the string must outlive the list.
    e.label = label;
    e.value = value;
    e.minimum = minimum;
    e.maximum = maximum;
}

namespace {

// Gives the record's handles back to the bitmap once, also when the filter
// throws.
class TakeBack {
public:
    TakeBack(TBitmap& bitmap, FilterRecord& record) : bitmap_(bitmap), record_(record) {}
    // If Give was not called, for example because the filter threw, the destructor returns the
    // handles.
    ~TakeBack()
    {
        if (!done_)
            Give();
    }
    bool Give()
    {
        // done_ is set before anything else, so the destructor never repeats a give-back, even a
        // failed one.
        done_ = true;
        QelImage* image = record_.bitmap;
        QelPalette* palette = record_.palette;
        record_.bitmap = nullptr;
        record_.palette = nullptr;
        // The record's handles are checked again, since the filter works on them and may change or
        // replace them.
        if (!IsValidImageBlock(image) || !IsValidPalette(palette)) {
            // Nothing a bitmap could own came back: free what there is
            // rather than keep a block nobody can read.
            qelImageFree(image);
            qelPaletteFree(palette);
            bitmap_.AttachHandles(nullptr, nullptr);
            return false;
        }
        bitmap_.AttachHandles(image, palette);
        return true;
    }

private:
    TBitmap& bitmap_;
    FilterRecord& record_;
    bool done_ = false;
};

} // namespace

int32_t RunFilterOnBitmap(FilterProc filter, TBitmap& bitmap, FilterParamList* params)
{
    // Here 1 is the failure result.
    if (!filter || bitmap.Empty())
        return 1;
    FilterRecord record;
    // The whole record is zeroed, including the tail that InitFilterRecord leaves alone.
    std::memset(&record, 0, sizeof(record));
    InitFilterRecord(&record);
    // While the filter runs, the bitmap is empty and the record holds the handles.
    record.bitmap = bitmap.ReleaseHandle();
    record.palette = bitmap.ReleasePalette();
    record.params = params;
    TakeBack takeBack(bitmap, record);
    int32_t result = filter(&record);
    // If an unusable block came back, the result is 1 whatever the filter answered, and the bitmap
    // stays empty.
    if (!takeBack.Give())
        return 1;
    return result;
}

int32_t RunFilterWithPointer(FilterProc filter, TBitmap& bitmap, void* pointer)
{
    FilterParamList list;
    std::memset(&list, 0, sizeof(list));
    AllocParamList(1, &list);
    if (!list.entries)
        return 1;
    // The local struct frees the list on every way out, exceptions included.
    struct Free {
        FilterParamList* list;
        ~Free() { FreeParamList(list); }
    } freeList{&list};
    // The pointer travels as a single word-type entry, which SetParamFromText never overwrites.
    SetParamEntry(&list, 0, 1000, META_TYPE_WORD, 1, "pointer", FilterValuePointer(pointer), 0, 0);
    return RunFilterOnBitmap(filter, bitmap, &list);
}

namespace {

QString TwoDecimals(double v)
{
    // A value that rounds to zero is written without a sign, so "-0.00"
    // never appears and a written value always reads back to the same text.
    QString text = QString::number(v, 'f', 2);
    // For example, -0.001 formats as "-0.00" and is stored as "0.00".
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

bool IsIntegerKind(uint32_t type)
{
    switch (type) {
    case META_TYPE_WORD: case META_TYPE_BYTE: case META_TYPE_SHORT: case META_TYPE_LONG:
    case META_TYPE_SBYTE: case META_TYPE_UNDEFINED: case META_TYPE_SSHORT: case META_TYPE_SLONG:
        return true;
    default:
        return false;
    }
}

// Float64 entries hold their value behind the pointer; reading them back
// needs at least one value and the pointer.
bool HasFloat64(const FilterParam& e)
{
    return e.type == META_TYPE_RATIONAL && e.count > 0 && e.value.p;
}

int32_t TextToInt(const QString& text)
{
    QByteArray t = text.trimmed().toLatin1();
    const char* b = t.constData();
    const char* end = b + t.size();
    // from_chars rejects a leading '+', so it is skipped. "+-5" keeps it and fails; "+42" gives
    // 42, and "7x" throws.
    if (end - b > 1 && *b == '+' && b[1] != '-')
        ++b;
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(b, end, v, 10);
    if (b == end || ec != std::errc() || ptr != end)
        throw EConvertError::NotInteger(text);
    return v;
}

double TextToFloat(const QString& text)
{
    QString trimmed = text.trimmed();
    QByteArray t = trimmed.toLatin1();
    const char* b = t.constData();
    const char* end = b + t.size();
    if (end - b > 1 && *b == '+' && b[1] != '-')
        ++b;
    double v = 0;
    auto [ptr, ec] = std::from_chars(b, end, v, std::chars_format::general);
    // A number written with "," or any other character, an empty text, "inf"
    // and "nan" are no numbers of a script.
    if (b == end || ec != std::errc() || ptr != end || !std::isfinite(v))
        throw EConvertError::NotFloat(text);
    return v;
}

} // namespace

QString ParamValueText(const FilterParam& e)
{
    const uint64_t n = ValueBytes(e);
    // The value is read as a nul-terminated UTF-8 string behind the pointer.
    if (e.type == META_TYPE_ASCII)
        return e.value.p ? QString::fromUtf8(static_cast<const char*>(e.value.p)) : QString();
    // A float64 is always larger than the word and so was never written;
    // it is written with the two decimals of float32 values.
    if (e.type == META_TYPE_RATIONAL)
        return HasFloat64(e) ? TwoDecimals(*static_cast<const double*>(e.value.p)) : QString();
    // Values that fit in the word: floats get two decimals, integer kinds print value.i, and other
    // types give empty text.
    if (n <= kWordBytes) {
        if (e.type == META_TYPE_FLOAT)
            return TwoDecimals(double(e.value.f));
        if (IsIntegerKind(e.type))
            return QString::number(e.value.i);
        return QString();
    }
    // Larger byte arrays print each byte followed by ';': {1,20,255} gives "1;20;255;".
    if ((e.type == META_TYPE_BYTE || e.type == META_TYPE_UNDEFINED) && e.value.p) {
        const auto* bytes = static_cast<const uint8_t*>(e.value.p);
        QString text;
        text.reserve(int(e.count) * 4);
        for (uint32_t i = 0; i < e.count; ++i) {
            text += QString::number(bytes[i]);
            text += QLatin1Char(';');
        }
        return text;
    }
    return QString();
}

void SetParamFromText(FilterParamList* list, int id, const QString& text)
{
    if (!list || !list->entries || id < 0)
        return;
    FilterParam* e = nullptr;
    // Entries are looked up by id, not by index; the first match wins.
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].id == uint32_t(id)) {
            e = &list->entries[i];
            break;
        }
    }
    if (!e)
        return;
    // A float64 is written through its pointer; without a pointer the text is ignored.
    if (e->type == META_TYPE_RATIONAL) {
        if (HasFloat64(*e))
            *static_cast<double*>(e->value.p) = TextToFloat(text);
        return;
    }
    // Type 0 carries an address: a text from a script file never becomes one.
    if (ValueBytes(*e) > kWordBytes || e->type == META_TYPE_WORD)
        return;
    if (IsIntegerKind(e->type)) {
        e->value = FilterValueInt(TextToInt(text));
    } else if (e->type == META_TYPE_FLOAT) {
        double v = TextToFloat(text);
        // A text such as "1e39" parses as a double but exceeds the float range, so it throws.
        if (std::fabs(v) > double(std::numeric_limits<float>::max()))
            throw EConvertError::NotFloat(text);
        e->value = FilterValueFloat(float(v));
    }
}
