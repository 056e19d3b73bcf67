/*
 * Keeps the IPTC datasets of a picture as a list of TTagEntry values in Tags, with names and
 * limits taken from a fixed dataset table. ParseBlock turns the owner's IPTC segment bytes into
 * entries, joining the values of the repeatable datasets with commas. The setters find, add,
 * extend and delete entries by name, ignoring case. BuildBlock splits the joined values again and
 * wraps all datasets in the Photoshop resource layout, and WriteToJpegFile hands that block to the
 * owning TimgData, which writes the file. IptcOf and EnsureIptc create the object on a container
 * lazily and keep it there.
 */
#include "iptc_data.h"

#include <QFile>

#include <stdexcept>

namespace {

// One static dataset description: the record and dataset numbers, the name callers look tags up
// by, a label, and the maximum value length in bytes.
struct Row {
    uint16_t record;
    uint16_t dataset;
    const char* name;
    const char* description;
    int maximum;
};

// The array size is fixed by kTableRows (49), and this list fills it exactly, so a new row fails
// to compile until the constant rises with it. Row {2,0}, named SKIP, is the record version, which
// ParseBlock drops and BuildBlock writes itself.
constexpr Row kRows[TIPTCdata::kTableRows] = {
    {2, 0, "SKIP", "Record Version", 64},
    {2, 3, "ObjectType", "Object Type Ref", 67},
    {2, 4, "ObjectAttr", "Object Attribute Ref", 67},
    {2, 5, "ObjectName", "Object name", 64},
    {2, 7, "EditStatus", "Edit Status", 64},
    {2, 8, "EditorialUpdate", "Editorial Update", 2},
    {2, 10, "Urgency", "Urgency", 1},
    {2, 12, "SubRef", "Subject Reference", 236},
    {2, 15, "Category", "Category", 3},
    {2, 20, "SuppCategory", "Supplemental category", 32},
    {2, 22, "FixtureID", "Fixture ID", 32},
    {2, 25, "Keywords", "Keywords", 64},
    {2, 26, "ContentLocCode", "Content Location Code", 3},
    {2, 27, "ContentLocName", "Content Location Name", 64},
    {2, 30, "ReleaseDate", "Release Date", 8},
    {2, 35, "ReleaseTime", "Release Time", 11},
    {2, 37, "ExpireDate", "Expiration Date", 8},
    {2, 38, "ExpireTime", "Expiration Time", 11},
    {2, 40, "SpecialInstru", "Special Instructions", 256},
    {2, 42, "ActionAdvised", "Action Advised", 2},
    {2, 45, "RefService", "Reference Service", 10},
    {2, 47, "RefDate", "Reference Date", 8},
    {2, 50, "RefNumber", "Reference Number", 8},
    {2, 55, "DateCreated", "Date created", 8},
    {2, 60, "TimeCreated", "Time created", 11},
    {2, 62, "DigitizeDate", "Digital Creation Date", 8},
    {2, 63, "DigitizeTime", "Digital Creation Time", 11},
    {2, 65, "OriginatingProgram", "Originating Program", 32},
    {2, 70, "ProgramVersion", "Program version", 10},
    {2, 75, "ObjectCycle", "Object Cycle", 1},
    {2, 80, "ByLine", "ByLine", 32},
    {2, 85, "ByLineTitle", "ByLine Title", 32},
    {2, 90, "City", "City", 32},
    {2, 92, "SubLocation", "Sublocation", 32},
    {2, 95, "State", "Province/State", 32},
    {2, 100, "LocationCode", "Country/Primary Location Code", 3},
    {2, 101, "LocationName", "Country/Primary Location Name", 64},
    {2, 103, "TransmissionRef", "Original Transmission Reference", 32},
    {2, 105, "ImageHeadline", "Image headline", 256},
    {2, 110, "ImageCredit", "Image credit", 32},
    {2, 115, "Source", "Source", 32},
    {2, 116, "Copyright", "Copyright Notice", 128},
    {2, 118, "Contact", "Contact", 128},
    {2, 120, "ImageCaption", "Image caption", 2000},
    {2, 122, "ImageCaptionWriter", "Image caption writer", 32},
    {2, 130, "ImageType", "Image type", 2},
    {2, 131, "Orientation", "Image Orientation", 1},
    {2, 135, "LangID", "Language ID", 3},
    {8, 10, "Subfile", "Subfile", 2},
};

// Only Supplemental category (20) and Keywords (25) may occur many times; callers test for record
// 2 first, since record 8 numbers its datasets on its own.
bool Repeatable(int dataset)
{
    return dataset == 20 || dataset == 25;
}

// Searches the static table, not Tags, so it tells whether a name may be added at all; -1 when no
// row matches, case ignored.
int TableIndex(const QString& name)
{
    const auto& t = TIPTCdata::Table();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// One dataset: marker 0x1C, record, dataset, the length as two big-endian bytes, then the value;
// callers keep the value within 16 bits. Example: Keywords "abc" gives 1C 02 19 00 03 followed by
// the three letters.
void PutDataset(QByteArray& out, int record, int dataset, const QByteArray& value)
{
    out += char(0x1C);
    out += char(record);
    out += char(dataset);
    out += char((value.size() >> 8) & 0xFF);
    out += char(value.size() & 0xFF);
    out += value;
}

} // namespace

// Built once on first call from kRows; every entry gets DataType 2, the type the maker-note walker
// also treats as text, and ByteCount holds the table's maximum, while BuildBlock checks only the
// 16-bit length limit.
const std::vector<TTagEntry>& TIPTCdata::Table()
{
    static const std::vector<TTagEntry> table = [] {
        std::vector<TTagEntry> t;
        for (const Row& r : kRows) {
            TTagEntry e;
            e.RecordNumber = r.record;
            e.TagNumber = r.dataset;
            e.Name = QString::fromLatin1(r.name);
            e.Description = QString::fromLatin1(r.description);
            e.ByteCount = r.maximum;
            e.DataType = 2;
            t.push_back(e);
        }
        return t;
    }();
    return table;
}

// Returns the first entry whose name matches, ignoring case; a later entry of the same name (a
// repeated non-repeatable dataset from ParseBlock) is not reached by the name-based methods.
int TIPTCdata::IndexOfTag(const QString& name) const
{
    for (size_t i = 0; i < Tags.size(); ++i)
        if (Tags[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Removes only the first matching entry; an unknown name does nothing.
void TIPTCdata::DeleteTag(const QString& name)
{
    const int i = IndexOfTag(name);
    if (i >= 0)
        Tags.erase(Tags.begin() + i);
}

// Capacity grows in steps of 25 instead of the vector's own growth.
void TIPTCdata::Add(const TTagEntry& entry)
{
    if (Tags.size() == Tags.capacity())
        Tags.reserve(Tags.size() + 25);
    Tags.push_back(entry);
}

// An existing entry keeps its value when value is empty, yet its index is still returned:
// SetTag("city", "") on a present City changes nothing. A new entry is a copy of the table row, so
// its Name takes the table's spelling; names outside the table give -1 and add nothing.
int TIPTCdata::SetTag(const QString& name, const QString& value)
{
    const int i = IndexOfTag(name);
    if (i >= 0) {
        if (!value.isEmpty())
            Tags[size_t(i)].ValueText = value;
        return i;
    }
    const int row = TableIndex(name);
    if (row < 0)
        return -1;
    TTagEntry e = Table()[size_t(row)];
    e.ValueText = value;
    Add(e);
    return int(Tags.size()) - 1;
}

// Joins with a bare comma, which BuildBlock later splits at and trims: appending "b" to "a" stores
// "a,b" and writes two datasets. A value that itself holds a comma is written as several datasets.
int TIPTCdata::AppendTagValue(const QString& name, const QString& value)
{
    const int i = IndexOfTag(name);
    if (i < 0)
        return SetTag(name, value);
    if (!value.isEmpty())
        Tags[size_t(i)].ValueText += QLatin1Char(',') + value;
    return i;
}

void TIPTCdata::StoreTagValue(const QString& name, const QString& value)
{
    // A repeatable dataset gathers its values; any other is replaced.
    const int row = TableIndex(name);
    // The record check keeps datasets 20 and 25 of record 8 from being treated as repeatable.
    if (row >= 0 && Table()[size_t(row)].RecordNumber == 2 && Repeatable(Table()[size_t(row)].TagNumber))
        AppendTagValue(name, value);
    else
        SetTag(name, value);
}

// defaultValue comes back only when no entry has the name; an entry with empty text returns that
// empty text.
QString TIPTCdata::TagValue(const QString& name, const QString& defaultValue) const
{
    const int i = IndexOfTag(name);
    return i < 0 ? defaultValue : Tags[size_t(i)].ValueText;
}

// Entries are cleared first, so a failed load leaves an empty list; the result is true only when
// at least one dataset was parsed.
bool TIPTCdata::LoadFromFile(const QString& fileName)
{
    ClearTags();
    if (!Owner || !Owner->LoadMetadata(fileName))
        return false;
    if (Owner->IptcSection)
        ParseOwnerSection();
    return !Tags.empty();
}

// An index out of range yields a default-constructed entry instead of throwing.
TTagEntry TIPTCdata::TagAt(int index) const
{
    if (index < 0 || index >= int(Tags.size()))
        return TTagEntry();
    return Tags[size_t(index)];
}

void TIPTCdata::ParseOwnerSection()
{
    if (Owner && Owner->IptcSection)
        ParseBlock(Owner->IptcSection->SegmentBytes);
}

// Starts just past the "Photoshop 3.0" signature (13 bytes) when present, else at 12, and scans
// for the first 0x1C followed by record 2 or 8; the 8BIM resource headers themselves are not read.
void TIPTCdata::ParseBlock(const QByteArray& bytes)
{
    ClearTags();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype size = bytes.size();
    const qsizetype sig = bytes.indexOf(QByteArrayLiteral("Photoshop 3.0"));
    qsizetype pos = sig >= 0 ? sig + 13 : 12;
    while (pos + 1 < size && !(p[pos] == 0x1C && (p[pos + 1] == 2 || p[pos + 1] == 8)))
        ++pos;
    if (pos + 1 >= size)
        return;
    const auto& table = Table();
    qsizetype r = pos + 1; // offset of the record byte
    // Each step reads the four header bytes r..r+3, so r stays below size-3.
    while (r < size - 3) {
        const int record = p[r];
        const int dataset = p[r + 1];
        const int n = p[r + 2] << 8 | p[r + 3];
        const qsizetype from = r + 4;
        // A length past the block keeps what is there.
        const QByteArray value = bytes.mid(from, std::min<qsizetype>(n, size - from));
        // Steps over the value and the next marker: with r 20 and n 3 the value is bytes 24 to 26,
        // the marker 27, the next record byte 28 = 20+3+5. The marker byte itself is not checked.
        r += qsizetype(n) + 5;
        // Datasets of other records are stepped over but not kept.
        if (record != 2 && record != 8)
            continue;
        int row = -1;
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].RecordNumber == record && table[i].TagNumber == dataset) {
                row = int(i);
                break;
            }
        TTagEntry e;
        // Row 0 is the record version, dropped below anyway; unknown pairs get a custom entry, so
        // dataset 200 becomes Custom_200 with 64 as its maximum.
        if (row > 0) {
            e = table[size_t(row)];
        } else {
            e.RecordNumber = uint16_t(record);
            e.TagNumber = uint16_t(dataset);
            e.Name = e.Description = QStringLiteral("Custom_%1").arg(dataset);
            e.ByteCount = 64;
            e.DataType = 2;
        }
        e.ValueText = QString::fromUtf8(value);
        if (dataset == 0)
            continue; // the record version is written anew
        // Known repeatable datasets merge into one comma-joined entry; everything else, including
        // a second copy of a non-repeatable dataset, becomes an entry of its own.
        if (record == 2 && Repeatable(dataset) && row > 0)
            AppendTagValue(e.Name, e.ValueText);
        else
            Add(e);
    }
}

QByteArray TIPTCdata::BuildBlock() const
{
    QByteArray sets;
    for (const TTagEntry& e : Tags) {
        // Each comma-separated part becomes its own dataset, so an empty repeatable value writes
        // none, while an empty non-repeatable value writes a zero-length dataset.
        if (e.RecordNumber == 2 && Repeatable(e.TagNumber)) {
            QString rest = e.ValueText;
            // Trace: "a, b,c" gives "a", then rest "b,c", then "b", then "c"; a leading comma
            // gives an empty first part, written as an empty dataset.
            while (!rest.isEmpty()) {
                const qsizetype comma = rest.indexOf(QLatin1Char(','));
                QString part = comma < 0 ? rest : rest.left(comma).trimmed();
                rest = comma < 0 ? QString() : rest.mid(comma + 1).trimmed();
                const QByteArray v = part.toUtf8();
                if (v.size() > 0xFFFF)
                    throw std::length_error("IPTC value too long");
                PutDataset(sets, e.RecordNumber, e.TagNumber, v);
            }
        } else {
            const QByteArray v = e.ValueText.toUtf8();
            if (v.size() > 0xFFFF)
                throw std::length_error("IPTC value too long");
            PutDataset(sets, e.RecordNumber, e.TagNumber, v);
        }
    }
    // Makes the dataset bytes odd so that s, seven bytes more, is even: 30 bytes become 31 and s
    // becomes 38.
    if (sets.size() % 2 == 0)
        sets += char(0);
    // s counts the seven-byte record-version dataset written at 291 plus all other datasets; the
    // check adds the 26 header bytes and the 12 trailer bytes, and the 2 leaves room for the
    // segment's own length field.
    const qsizetype s = sets.size() + 7;
    // Header, datasets and trailer must fit one segment (and S its 16 bits).
    if (s > 0xFFFF || 26 + s + 12 > 0xFFFF - 2)
        throw std::length_error("IPTC records too long for one JPEG segment");
    // Header: signature and a zero byte (14), "8BIM", resource id bytes 04 04, four zero bytes,
    // then s in two bytes: 26 bytes, as counted in the check above.
    QByteArray out("Photoshop 3.0", 13);
    out += char(0);
    out += "8BIM";
    out += char(0x04);
    out += char(0x04);
    out += char(0);
    out += char(0);
    out += char(0);
    out += char(0);
    out += char((s >> 8) & 0xFF);
    out += char(s & 0xFF);
    // The record-version dataset (record 2, dataset 0, two-byte value) goes ahead of all others,
    // which is why ParseBlock drops dataset 0.
    out += QByteArray("\x1C\x02\x00\x00\x02\x00\x02", 7);
    out += sets;
    // A second 8BIM resource, id bytes 04 0B followed by six zero bytes, closes the block: the 12
    // trailer bytes counted above.
    out += "8BIM";
    out += char(0x04);
    out += char(0x0B);
    out += QByteArray(6, '\0');
    return out;
}

void TIPTCdata::WriteToJpegFile(const QString& fileName, const QString& sourceName)
{
    if (!Owner)
        throw std::runtime_error("no metadata container");
    // An empty sourceName means the named file is edited by itself; QFile::copy does not
    // overwrite, so with a different source the target must not exist yet.
    const QString source = sourceName.isEmpty() ? fileName : sourceName;
    // The segments go into the named file as it is: its picture is never
    // decoded and encoded again.
    if (source != fileName && !QFile::copy(source, fileName))
        throw std::runtime_error("cannot copy the source file");
    // BuildBlock's length_error is rethrown as runtime_error, so callers catch a single exception
    // type.
    QByteArray block;
    try {
        block = BuildBlock();
    } catch (const std::length_error& e) {
        throw std::runtime_error(e.what());
    }
    // The block is stored in the owner before writing; on a failed write the owner's ErrorText
    // becomes the exception message.
    Owner->PutIptcBlock(block);
    if (!Owner->WriteMetadataInPlace(fileName))
        throw std::runtime_error(Owner->ErrorText.toStdString());
}

// Made and parsed from the container's IPTC section on the first call only; later calls return the
// same object, so edits stay with the container.
TIPTCdata* IptcOf(TimgData& data)
{
    if (!data.Iptc) {
        if (!data.IptcSection)
            return nullptr;
        data.Iptc = std::make_shared<TIPTCdata>(&data);
        data.Iptc->ParseOwnerSection();
    }
    return data.Iptc.get();
}

// Without an IPTC section, CreateIptc is asked of the container and a fresh, empty object is set;
// it is not parsed.
TIPTCdata& EnsureIptc(TimgData& data)
{
    if (TIPTCdata* iptc = IptcOf(data))
        return *iptc;
    data.CreateIptc();
    data.Iptc = std::make_shared<TIPTCdata>(&data);
    return *data.Iptc;
}
