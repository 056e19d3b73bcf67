/*
 * Decodes the metadata segments of a JPEG file, or the leading block of a TIFF file, and writes
 * kept segments back into JPEG files. TimgData scans the segments into fixed slots. It keeps the
 * first EXIF APP1 among the first five slots, the first APP13, the last COM and the carried
 * application segments, and it hands the EXIF bytes to a TImageInfo. TImageInfo's guarded
 * directory walk turns each entry into a TTagEntry holding display text, raw bytes and positions.
 * Those positions let it patch values, picture sizes and the thumbnail link straight into the
 * owner's segment bytes. On output the kept segments either replace an encoder's header
 * (WithMetadata) or are spliced into an existing file's header (SpliceMetadata), and the
 * compressed data is left as it is.
 */
#include "exif_data.h"

#include "formats/jpeg/tavix_jpeg.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes per element for data type numbers 0 to 12, read through ExifTypeSize; type 0 maps to 0, so
// an entry of that type is skipped as empty.
constexpr int kTypeSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Sub-directories nest a few levels in real files; a deeper chain is a
// crafted one.
constexpr int kMaxDepth = 16;
// Entries looked at in one decoding: far above any camera's, low enough that
// overlapping crafted directories cannot make the walk crawl.
constexpr int64_t kEntryBudget = 20000;

// Stored in TimgData::ErrorText after a successful load; SummaryText shows the error form for any
// other value, the empty string included.
constexpr const char kNoError[] = "<none>";

// Texts in files are mostly ASCII; UTF-8 where a tool wrote it, else Latin-1.
QString TextOfBytes(const QByteArray& bytes)
{
    // Text that validly encodes U+FFFD itself also falls back to Latin-1, since only the presence
    // of that character is tested.
    QString s = QString::fromUtf8(bytes);
    if (s.contains(QChar::ReplacementCharacter))
        s = QString::fromLatin1(bytes);
    return s;
}

QByteArray UpToZero(const QByteArray& bytes)
{
    // Cuts at the first zero byte; bytes holding no zero come back whole.
    const qsizetype z = bytes.indexOf('\0');
    return z < 0 ? bytes : bytes.left(z);
}

// A display format applied to a number: one conversion of the kinds the
// tables use (f, e, g, d); anything else shows the number plainly.
QString FormatNumber(const QString& format, double value)
{
    // Copies the format byte by byte, turning %% into % and one conversion into text; flags, up to
    // two width digits and up to two precision digits are accepted. Example: f/%.1f with 2.8 gives
    // f/2.8.
    const QByteArray f = format.toUtf8();
    QByteArray out;
    bool converted = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < f.size() && (f[j] == '-' || f[j] == '+' || f[j] == ' ' || f[j] == '0'))
            ++j;
        qsizetype digits = 0;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9' && digits < 2)
            ++j, ++digits;
        if (j < f.size() && f[j] == '.') {
            ++j;
            digits = 0;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9' && digits < 2)
                ++j, ++digits;
        }
        // A second conversion, or a format that ends inside one, falls back to QString::number for
        // the whole value.
        if (converted || j >= f.size())
            return QString::number(value);
        const char conv = f[j];
        const QByteArray flags = f.mid(i, j - i);
        // Integer output rounds to nearest and is used only for finite values below 2e9 in size;
        // any other letter gives the plain number. So does a third width digit, which leaves a
        // digit where the letter should be.
        if (conv == 'f' || conv == 'e' || conv == 'g')
            out += QString::asprintf((flags + conv).constData(), value).toUtf8();
        else if (conv == 'd' && std::isfinite(value) && std::fabs(value) < 2e9)
            out += QString::asprintf((flags + 'd').constData(), int(std::nearbyint(value))).toUtf8();
        else
            return QString::number(value);
        // Marks the single conversion as used and resumes after its letter.
        converted = true;
        i = j;
    }
    return QString::fromUtf8(out);
}

QString FormatText(const QString& format, const QString& text)
{
    QString out = format;
    // Only the first %s is replaced by the text.
    out.replace(out.indexOf(QLatin1String("%s")), 2, text);
    return out;
}

// Reads a JPEG length or size field, most significant byte first, with no range check; each caller
// here checks first that both bytes exist.
uint16_t BigEndian16(const QByteArray& b, qsizetype at)
{
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

void PutBigEndian16(QByteArray& b, qsizetype at, uint16_t v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}

// Builds a complete segment: the two marker bytes followed by the stored bytes, which already
// begin with their length field.
QByteArray SegmentOf(uint8_t marker, const QByteArray& segmentBytes)
{
    QByteArray out;
    out.reserve(segmentBytes.size() + 2);
    out += char(0xFF);
    out += char(marker);
    out += segmentBytes;
    return out;
}

// A segment cut short by the end of its file is never written: its length
// field would claim bytes that are not there.
bool Whole(const tSection& s)
{
    // Example: stored bytes 00 10 followed by 14 more, 16 in all, are whole; the same length field
    // over 10 stored bytes is not.
    return s.SegmentBytes.size() >= 2 && s.SegmentBytes.size() <= 0xFFFF &&
           BigEndian16(s.SegmentBytes, 0) == s.SegmentBytes.size();
}

bool IsExifPayload(const QByteArray& segmentBytes)
{
    // The payload starts after the two length bytes, so the five header bytes are compared at
    // offset 2; at least 8 bytes are required.
    return segmentBytes.size() >= 8 && std::memcmp(segmentBytes.constData() + 2, "Exif\0", 5) == 0;
}

// Markers that stand alone, without a length field.
bool IsStandalone(uint8_t m)
{
    // 0x01 and the range D0 to D8.
    return m == 0x01 || (m >= 0xD0 && m <= 0xD8);
}

TImageInfo::MakerNoteHook& MakerNoteDecoder()
{
    // One hook for the whole process, shared by every TImageInfo; it is set through
    // SetMakerNoteDecoder and called while a maker note entry is walked.
    static TImageInfo::MakerNoteHook hook = nullptr;
    return hook;
}

} // namespace

// NaN, infinities and values beyond the int range give 0. Other values round to nearest in the
// current rounding mode, so 2.5 becomes 2 under the default mode.
int ExifRound(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 2147483647.0)
        return 0;
    return int(std::nearbyint(value));
}

int ExifTypeSize(int dataType)
{
    // Unknown type numbers give 0, which callers treat as no data.
    return dataType >= 0 && dataType <= 12 ? kTypeSizes[dataType] : 0;
}

// ---------------------------------------------------------------------------
// tEndInd

uint32_t tEndInd::Read16(int64_t offset) const
{
    // Out-of-range reads give 0 instead of failing. Bytes 12 34 read as 0x1234 in a big-endian
    // block and as 0x3412 in a little-endian one.
    if (!Inside(offset, 2))
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(Bytes.constData()) + offset;
    return BigEndian ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
}

uint32_t tEndInd::Read32(int64_t offset) const
{
    if (!Inside(offset, 4))
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(Bytes.constData()) + offset;
    if (BigEndian)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// ---------------------------------------------------------------------------
// TImageInfo: value conversions

TImageInfo::TImageInfo(TimgData* owner, int listMode) : Owner(owner), ListMode(listMode)
{
    // Room for 25 tags up front; AppendTag grows the list in steps of 25.
    Tags.reserve(25);
    (void)ExifMainTable();
    (void)ExifGpsTable();
}

void TImageInfo::SetMakerNoteDecoder(MakerNoteHook hook)
{
    // Replaces the hook for every instance; a null hook stops maker note decoding, since the walk
    // calls the hook only when it is set.
    MakerNoteDecoder() = hook;
}

int32_t TImageInfo::BytesToInt(const QByteArray& bytes) const
{
    // Folds the bytes into 32 bits in the block's byte order and returns the signed reading, so FF
    // FF FF FF gives -1. Little-endian example: 01 02 gives 513.
    uint32_t v = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (BigEndian) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            v = (v << 8) | p[i];
    } else {
        for (qsizetype i = 0; i < bytes.size() && i < 4; ++i)
            v |= uint32_t(p[i]) << (8 * i);
    }
    return int32_t(v);
}

double TImageInfo::NumericValue(const QByteArray& raw, int dataType) const
{
    // Reads the leading element of raw as a number of the given type; unknown types and input that
    // is too short give 0.
    switch (dataType) {
    case 1: case 3: case 4: case 6: case 8: case 9:
        return BytesToInt(raw);
    case 5: case 10: {
        if (raw.size() < 8)
            return 0;
        const int32_t d = BytesToInt(raw.mid(4, 4));
        // Example: numerator 28 and denominator 10 give 2.8; a zero denominator gives 0 instead of
        // infinity.
        return d == 0 ? 0.0 : double(BytesToInt(raw.left(4))) / d;
    }
    case 11: {
        if (raw.size() < 4)
            return 0;
        const uint32_t u = uint32_t(BytesToInt(raw.left(4)));
        // The four bytes are taken in the block's byte order, and their bit pattern is copied into
        // a float.
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    case 12: {
        if (raw.size() < 8)
            return 0;
        uint64_t u = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(raw.constData());
        // Assembles the eight bytes least significant first, reversing them for big-endian blocks,
        // then copies the bit pattern into a double.
        for (int i = 0; i < 8; ++i)
            u |= uint64_t(p[BigEndian ? 7 - i : i]) << (8 * i);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    default:
        return 0;
    }
}

QString TImageInfo::CodeText(const QString& codes, const QString& key)
{
    // Codes are comma-separated key:text pairs; wrapping both ends in commas lets the first and
    // last pairs match like the rest. Example: codes 0:No,1:Yes with key 1 give Yes; a key that is
    // not listed gives an empty string.
    const QString all = QLatin1Char(',') + codes + QLatin1Char(',');
    const QString look = QLatin1Char(',') + key.trimmed() + QLatin1Char(':');
    const qsizetype at = all.indexOf(look);
    if (at < 0)
        return QString();
    const qsizetype from = at + look.size();
    return all.mid(from, all.indexOf(QLatin1Char(','), from) - from);
}

QString TImageInfo::PrintableText(const QString& text)
{
    // Keeps at most 50 characters and shows control characters as dots.
    QString out = text.left(50);
    for (QChar& c : out)
        if (c.unicode() < 32)
            c = QLatin1Char('.');
    return out;
}

double TImageInfo::FractionValue(const QString& text)
{
    // Accepts a fraction with an optional whole part: 1 1/2 gives (1*2+1)/2 = 1.5. Text with no
    // slash, parts that cannot be parsed, or a zero denominator give 0.
    QString t = text.trimmed();
    double whole = 0;
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank > 0) {
        bool ok = false;
        whole = t.left(blank).toDouble(&ok);
        if (!ok)
            return 0;
        t = t.mid(blank + 1).trimmed();
    }
    const qsizetype slash = t.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return 0;
    bool okA = false, okB = false;
    const double a = t.left(slash).toDouble(&okA);
    const double b = t.mid(slash + 1).toDouble(&okB);
    if (!okA || !okB || b == 0)
        return 0;
    return (whole * b + a) / b;
}

QString TImageInfo::ValueText(const QByteArray& raw, int dataType, const QString& codes,
                              const QString& displayFormat) const
{
    const int size = ExifTypeSize(dataType);
    if (size == 0)
        return QStringLiteral("0");
    // At most eight elements are listed, joined with commas; trailing bytes too few for a whole
    // element are ignored.
    const qsizetype n = std::min<qsizetype>(raw.size() / size, 8);
    QString text;
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        const QByteArray el = raw.mid(i * size, size);
        switch (dataType) {
        case 1: case 3: case 4: case 6: case 8: case 9: {
            const QString number = QString::number(BytesToInt(el));
            text += codes.isEmpty() ? number : CodeText(codes, number);
            break;
        }
        case 5: case 10:
            text += QStringLiteral("%1/%2").arg(BytesToInt(el.left(4))).arg(BytesToInt(el.mid(4, 4)));
            if (!codes.isEmpty())
                text += CodeText(codes, text);
            break;
        case 11: case 12:
            // Float and double elements show a fixed placeholder here; a display format gives
            // their real value through NumericValue.
            text += QLatin1String("-9999.99");
            break;
        default:
            text += QLatin1Char('?');
            break;
        }
    }
    // A format holding %s receives the joined text. Any other format receives only the leading
    // element's numeric value, so codes and later elements drop out.
    if (!displayFormat.isEmpty()) {
        if (displayFormat.contains(QLatin1String("%s")))
            return FormatText(displayFormat, text);
        return FormatNumber(displayFormat, NumericValue(raw, dataType));
    }
    return text;
}

// ---------------------------------------------------------------------------
// TImageInfo: the directory walk

void TImageInfo::WalkDirectory(int64_t start, int64_t base, int kind, int64_t allowedLength)
{
    // The budget resets only for the first walk of a decoding, while no directory has been
    // recorded yet; nested and thumbnail walks share whatever is left of it.
    if (walked_.empty())
        entryBudget_ = kEntryBudget;
    WalkGuarded(start, base, kind, allowedLength, 0);
}

void TImageInfo::ReadThumbnailDirectory()
{
    if (ThumbnailStart == 0)
        return;
    // The thumbnail directory's offset counts from the TIFF header at byte 8 of the segment, as do
    // the offsets of its entries.
    WalkDirectory(8 + ThumbnailStart, 8, kThumbnail, ThumbnailLength - 12);
}

void TImageInfo::WalkGuarded(int64_t start, int64_t base, int kind, int64_t allowedLength, int depth)
{
    const int64_t B = Bytes.size();
    // A start outside the block, a chain deeper than kMaxDepth or a spent budget ends the walk
    // quietly, and the tags read so far are kept.
    if (start < 0 || start + 2 > B || depth > kMaxDepth || entryBudget_ <= 0)
        return;
    if (!walked_.insert(start).second)
        return; // walked before: a loop of directory links
    const int64_t n = Read16(start);
    // A directory is a 2-byte count and 12 bytes per entry, followed by a 4-byte link; table is
    // its size without the link.
    const int64_t table = 2 + 12 * n;
    // A JPEG block's limit counts from its length field, a TIFF file's is
    // the block read.
    const int64_t limit = FromTiff ? allowedLength : allowedLength + 9;
    // Example: 100 entries need 1202 bytes, so a JPEG block with allowed length 1000 (limit 1009)
    // sets the error and reads no entries.
    if (table > limit) {
        if (Owner)
            Owner->ErrorText = QStringLiteral("Illegally sized directory");
        return;
    }
    // Only the link after the first main directory of a JPEG block is read as the thumbnail
    // directory's offset; its position is kept so that FixSectionLength can clear it.
    if (kind == kMain && !FromTiff && !firstMainSeen_) {
        firstMainSeen_ = true;
        if (ThumbnailStart == 0) {
            thumbnailLinkPosition_ = start + table;
            ThumbnailStart = Read32(start + table);
            // Example: allowed length 5000 and a link value of 4000 give ThumbnailLength 1009.
            ThumbnailLength = allowedLength + 9 - ThumbnailStart;
        }
    }
    // Tracks the furthest byte that main-directory data uses, so that FixSectionLength does not
    // cut such data off.
    if (kind != kThumbnail)
        mainDataEnd_ = std::max(mainDataEnd_, std::min(B, start + table + 4));

    const std::vector<TTagEntry>& table_ = kind == kGps ? ExifGpsTable() : ExifMainTable();
    // The main table's last row is left out of the search. Rows are searched from the end, so of
    // two rows with the same tag number the later one wins.
    const size_t rows = kind == kGps ? table_.size() : table_.size() - 1;

    for (int64_t i = 0; i < n; ++i) {
        const int64_t e = start + 2 + 12 * i;
        if (!Inside(e, 12))
            break;
        // Every entry costs one from the shared budget, including entries skipped below.
        if (--entryBudget_ < 0)
            return;
        const uint16_t tag = uint16_t(Read16(e));
        const int type = int(Read16(e + 2));
        const int64_t count = Read32(e + 4);
        // Types above 12 and zero-length values are skipped without storing a tag.
        if (type > 12)
            continue;
        const int64_t length = count * ExifTypeSize(type);
        if (length == 0)
            continue;
        // Values of up to four bytes sit in the entry's own value field, longer ones at the offset
        // stored there, counted from base. A value that runs past the block is cut at the block's
        // end, and one that starts outside it gives empty raw bytes.
        const int64_t position = length <= 4 ? e + 8 : base + int64_t(Read32(e + 8));
        QByteArray raw;
        if (position >= 0 && position < B)
            raw = Bytes.mid(position, std::min(length, B - position));
        if (kind != kThumbnail && !raw.isEmpty())
            mainDataEnd_ = std::max<int64_t>(mainDataEnd_, position + raw.size());

        const TTagEntry* def = nullptr;
        for (size_t r = rows; r-- > 0;)
            if (table_[r].TagNumber == tag) {
                def = &table_[r];
                break;
            }
        // Tags missing from the table fall back to this row. Its decoder is not used and no tag is
        // stored for it, since both steps require a nonzero TagNumber.
        static const TTagEntry unknown = [] {
            TTagEntry u;
            u.Name = QStringLiteral("Unknown");
            return u;
        }();
        if (!def)
            def = &unknown;

        QString text;
        if (type == 2) {
            // ASCII text: the last byte of the counted value is dropped as its terminator, a
            // leading zero byte is skipped when enough bytes remain, and the text ends at the
            // first zero.
            QByteArray s = raw.left(raw.size() - 1);
            if (s.size() > 2 && raw.size() > 2 && raw[0] == '\0')
                s = s.mid(1);
            text = TextOfBytes(UpToZero(s));
        } else if (type == 7) {
            // Undefined-type bytes are shown in quotes, up to the first zero.
            text = QLatin1Char('"') + TextOfBytes(UpToZero(raw)) + QLatin1Char('"');
        } else {
            text = ValueText(raw, type, def->ValueCodes, def->DisplayFormat);
        }
        // A row's decoder turns the raw text into its display form; text without a decoder is cut
        // to 50 printable characters.
        if (def->TagNumber != 0 && def->Decoder)
            text = def->Decoder(text);
        else
            text = PrintableText(text);
        // The user comment's text replaces whatever the steps above produced, in main and
        // thumbnail directories alike.
        if (kind != kGps && tag == 0x9286)
            text = UserCommentText(raw);

        // PatchDimensions later overwrites this value field itself, not data it might point to;
        // for a two-byte type the value sits in the field's first two bytes.
        const int64_t valueFieldPos = e + 8;
        // Positions name bytes of the block only.
        const int32_t valuePos = raw.isEmpty() ? 0 : int32_t(position);
        if (kind != kGps) {
            switch (tag) {
            // Both the plain and the EXIF size tags are listed, so that PatchDimensions rewrites
            // all of them; the last one read sets Width or Height.
            case 0x0100: case 0xA002:
                if (kind != kThumbnail) {
                    WidthPosition = int32_t(valueFieldPos);
                    Width = ExifRound(NumericValue(raw, type));
                    dimensionFields_.push_back({WidthPosition, uint16_t(type)});
                }
                break;
            case 0x0101: case 0xA003:
                if (kind != kThumbnail) {
                    HeightPosition = int32_t(valueFieldPos);
                    Height = ExifRound(NumericValue(raw, type));
                    dimensionFields_.push_back({HeightPosition, uint16_t(type)});
                }
                break;
            case 0x0103:
                if (kind == kThumbnail)
                    ThumbnailCompression = ExifRound(NumericValue(raw, type));
                break;
            case 0x010F: MakeText = text.left(32); break;
            case 0x0110: ModelText = text.left(40); break;
            case 0x0132:
                DateText = text.left(20);
                DateTimePosition = valuePos;
                break;
            case 0x9003:
                DateText = text.left(20);
                CaptureDatePosition = valuePos;
                break;
            case 0x9004: DigitizedDatePosition = valuePos; break;
            case 0x9000: VersionText = QString::fromLatin1(UpToZero(raw.left(6))); break;
            case 0x9209: FlashValue = ExifRound(NumericValue(raw, type)); break;
            case 0x927C:
                MakerNoteBytes = raw;
                MakerNotePosition = valuePos;
                // The hook runs with this object as soon as the maker note's bytes are stored, so
                // it sees only the tags walked before it.
                if (MakerNoteDecoder())
                    MakerNoteDecoded = MakerNoteDecoder()(*this);
                break;
            default: break;
            }
        }

        // These tags point to sub-directories, walked with the same base and allowed length one
        // level deeper; 0x8825 leads to the GPS table.
        if (kind != kGps && (tag == 0x014A || tag == 0x8769 || tag == 0xA005 || tag == 0x8825)) {
            const int64_t sub = base + int64_t(Read32(e + 8));
            try {
                WalkGuarded(sub, base, tag == 0x8825 ? kGps : kMain, allowedLength, depth + 1);
            } catch (...) {
                if (tag != 0x8825)
                    throw;
            }
        }

        if (def->TagNumber != 0) {
            // The stored copy keeps the row's name, codes and decoder and adds this entry's text,
            // bytes, position and type; Id 0 marks tags read from the file, while maker tags carry
            // Id 1.
            TTagEntry entry = *def;
            entry.ValueText = text;
            entry.RawBytes = raw;
            entry.ByteCount = int32_t(raw.size());
            entry.ValuePosition = valuePos;
            entry.DataType = uint16_t(type);
            entry.Id = 0;
            if (kind == kThumbnail)
                AppendThumbnailTag(entry);
            else
                AppendTag(entry);
        }
    }
}

// The comment's first eight bytes name its character code; what follows is
// the text, often padded with zeros or blanks.
QString TImageInfo::UserCommentText(const QByteArray& raw) const
{
    // Example: a header starting with UNICODE followed by 00 41 00 42 in a big-endian block gives
    // AB. Reading stops at a zero unit, and an odd trailing byte is ignored.
    QByteArray body = raw.mid(8);
    const QByteArray code = raw.left(8);
    if (code.startsWith("UNICODE")) {
        QString s;
        for (qsizetype i = 0; i + 1 < body.size(); i += 2) {
            const uint8_t a = uint8_t(body[i]), b = uint8_t(body[i + 1]);
            const ushort u = BigEndian ? ushort(a << 8 | b) : ushort(b << 8 | a);
            if (u == 0)
                break;
            s += QChar(u);
        }
        return s.trimmed();
    }
    return TextOfBytes(UpToZero(body)).trimmed();
}

// ---------------------------------------------------------------------------
// TImageInfo: lookups

int TImageInfo::IndexOfTag(const QString& name) const
{
    // Names compare case-insensitively and the first match wins, so a maker tag appended later is
    // found only when no file tag has the same name.
    for (size_t i = 0; i < Tags.size(); ++i)
        if (Tags[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString TImageInfo::TagText(const QString& name) const
{
    const int i = IndexOfTag(name);
    return i < 0 ? QString() : Tags[size_t(i)].ValueText;
}

TTagEntry TImageInfo::CopyOfTag(const QString& name) const
{
    const int i = IndexOfTag(name);
    return i < 0 ? TTagEntry{} : Tags[size_t(i)];
}

TTagEntry TImageInfo::TagAt(int index) const
{
    // Out-of-range indexes give an empty entry, and StoreTagAt stores nothing for them.
    return index >= 0 && size_t(index) < Tags.size() ? Tags[size_t(index)] : TTagEntry{};
}

void TImageInfo::StoreTagAt(int index, const TTagEntry& entry)
{
    if (index >= 0 && size_t(index) < Tags.size())
        Tags[size_t(index)] = entry;
}

bool TImageInfo::NextTagWithId(int id, TTagEntry& entry)
{
    // Continues from IterationIndex, which the caller sets before the first call; each call moves
    // it past the match, and when no match is left the entry is cleared.
    while (IterationIndex >= 0 && size_t(IterationIndex) < Tags.size()) {
        const TTagEntry& e = Tags[size_t(IterationIndex++)];
        if (e.Id == id) {
            entry = e;
            return true;
        }
    }
    entry = TTagEntry{};
    return false;
}

double TImageInfo::TagNumber(const QString& name) const
{
    const int i = IndexOfTag(name);
    // Missing tags read as 0; the value comes from the stored raw bytes, not from the display
    // text.
    return i < 0 ? 0.0 : NumericValue(Tags[size_t(i)].RawBytes, Tags[size_t(i)].DataType);
}

int TImageInfo::TagInteger(const QString& name) const
{
    return ExifRound(TagNumber(name));
}

void TImageInfo::AppendTag(const TTagEntry& entry)
{
    if (entry.TagNumber == 0)
        return;
    // Capacity grows by 25 at a time rather than by the vector's own growth factor.
    if (Tags.size() == Tags.capacity())
        Tags.reserve(Tags.size() + 25);
    Tags.push_back(entry);
}

void TImageInfo::AppendThumbnailTag(const TTagEntry& entry)
{
    if (entry.TagNumber != 0)
        ThumbnailTags.push_back(entry);
}

void TImageInfo::AppendMakerTag(const QString& name, const QString& valueText, int dataType)
{
    TTagEntry e;
    e.Id = 1;
    e.Name = name;
    e.Description = name;
    e.ValueText = valueText;
    // Maker tags hold their text as UTF-8 raw bytes, so TagNumber on one reads those bytes as the
    // given type.
    e.RawBytes = valueText.toUtf8();
    e.ByteCount = int32_t(e.RawBytes.size());
    e.DataType = uint16_t(dataType);
    Tags.push_back(e);
}

// ---------------------------------------------------------------------------
// TImageInfo: changes written into the owner's EXIF bytes

void TImageInfo::WriteToOwner(int64_t position, uint32_t value, int size)
{
    // Writes only inside both the owner's EXIF segment and this copy; without an owner segment
    // nothing happens.
    if (!Owner || !Owner->ExifSection)
        return;
    QByteArray& target = Owner->ExifSection->SegmentBytes;
    if (position < 0 || position + size > target.size() || position + size > Bytes.size())
        return;
    for (int i = 0; i < size; ++i) {
        // Example: value 0x0280 with size 2 becomes 02 80 in a big-endian block and 80 02 in a
        // little-endian one.
        const int shift = BigEndian ? 8 * (size - 1 - i) : 8 * i;
        const qsizetype at = qsizetype(position + i);
        target[at] = char((value >> shift) & 0xFF);
        Bytes[at] = target[at];
    }
    // The owner's own copy follows only while its length matches the segment's.
    if (Owner->Bytes.size() == target.size())
        Owner->Bytes = target;
}

int TImageInfo::SetTagValue(const QString& name, int value)
{
    // Returns 1 after writing value over the first element of a 2- or 4-byte tag. One-byte and
    // eight-byte types, unknown names, values without a position and positions past the segment
    // give 0.
    const TTagEntry e = CopyOfTag(name);
    if (e.TagNumber == 0)
        return 0;
    const int size = ExifTypeSize(e.DataType);
    if (size != 2 && size != 4)
        return 0;
    if (!Owner || !Owner->ExifSection || e.ValuePosition <= 0 ||
        int64_t(e.ValuePosition) + size > Owner->ExifSection->SegmentBytes.size())
        return 0;
    WriteToOwner(e.ValuePosition, uint32_t(value), size);
    return 1;
}

void TImageInfo::PatchDimensions(int height, int width)
{
    // Nothing is written when no size was read or when the sizes already match.
    if (Width <= 0 || Height <= 0 || (Width == width && Height == height))
        return;
    // Every size field of the picture's directories, not only the last one
    // seen, so no stale size stays behind.
    for (const DimensionField& f : dimensionFields_) {
        // Type 3 fields take two bytes; every other listed type is written as four.
        const int size = f.dataType == 3 ? 2 : 4;
        const bool isWidth = [&] {
            // The field sits 8 bytes into its 12-byte entry, so the tag number is read 8 bytes
            // before it.
            const int64_t entry = f.position - 8;
            const uint32_t tag = Read16(entry);
            return tag == 0x0100 || tag == 0xA002;
        }();
        WriteToOwner(f.position, uint32_t(isWidth ? width : height), size);
    }
}

void TImageInfo::FixSectionLength()
{
    if (ThumbnailStart == 0 || !Owner || !Owner->ExifSection)
        return;
    QByteArray& s = Owner->ExifSection->SegmentBytes;
    // Keeps the bytes up to the thumbnail directory. Example: ThumbnailStart 512 keeps 520 bytes,
    // and the length field becomes 520.
    const int64_t keep = 8 + ThumbnailStart;
    if (keep < 10 || keep > s.size())
        return;
    // The link to the removed directory must not point past the block.
    if (thumbnailLinkPosition_ >= 0)
        WriteToOwner(thumbnailLinkPosition_, 0, 4);
    // Data that the main directories keep behind the thumbnail directory
    // stays; only then is the block cut.
    if (mainDataEnd_ <= keep) {
        s.truncate(qsizetype(keep));
        PutBigEndian16(s, 0, uint16_t(keep));
        Owner->ExifSection->SegmentLength = uint16_t(keep);
    }
    // Both copies follow the segment even when it was not cut, and the thumbnail state is dropped
    // either way, so a second call does nothing.
    Bytes = s;
    Owner->Bytes = s;
    ThumbnailStart = 0;
    ThumbnailLength = 0;
    ThumbnailTags.clear();
}

void TImageInfo::Derive35mmFocalLength()
{
    // A 35 mm focal length tag read from the file takes precedence, since the name lookup ignores
    // case.
    if (IndexOfTag(QStringLiteral("FocalLengthin35mmFilm")) >= 0)
        return;
    int unit = TagInteger(QStringLiteral("FocalPlaneResolutionUnit"));
    if (unit <= 0)
        unit = TagInteger(QStringLiteral("ResolutionUnit"));
    // Resolution unit 2 gives 25.4 mm per unit and unit 3 gives 10; any other unit leaves the tag
    // underived.
    const double factor = unit == 2 ? 25.4 : unit == 3 ? 10.0 : 0.0;
    const double f = TagNumber(QStringLiteral("FocalLength"));
    if (factor == 0 || f == 0)
        return;
    const int x = TagInteger(QStringLiteral("FocalPlaneXResolution"));
    const int y = TagInteger(QStringLiteral("FocalPlaneYResolution"));
    // Sensor width and height in mm are the pixel counts divided by the resolution, times the unit
    // factor. Example: unit 3, Width 3000 at 1000 and Height 4000 at 1000 give 30 by 40 mm, a 50
    // mm diagonal; the multiplier is 43.26661531/50 ≈ 0.865, so a focal length of 10 shows as
    // 8.65.
    const double w = x > 0 ? factor * Width / x : 0;
    const double h = y > 0 ? factor * Height / y : 0;
    if (!(w * h > 0))
        return;
    const double multiplier = 43.26661531 / std::sqrt(w * w + h * h);
    for (const TTagEntry& row : ExifMainTable()) {
        if (row.Name.compare(QLatin1String("FocalLengthIn35mmFilm"), Qt::CaseInsensitive) != 0)
            continue;
        TTagEntry e = row;
        // The derived tag has no raw bytes, so TagNumber on it gives 0; only its text carries the
        // value.
        e.ValueText = QString::asprintf("%5.2f", f * multiplier);
        e.RawBytes.clear();
        e.ByteCount = 0;
        e.DisplayFormat = QStringLiteral("%s mm");
        e.DataType = 10;
        AppendTag(e);
        break;
    }
}

QDateTime TImageInfo::DateTaken() const
{
    // Prefers the DateTime value, then the capture date, then the digitized date; a zero byte just
    // before the text is skipped.
    int64_t pos = DateTimePosition ? DateTimePosition : CaptureDatePosition ? CaptureDatePosition
                                                                            : DigitizedDatePosition;
    if (pos <= 0 || !Inside(pos, 1))
        return QDateTime();
    if (Bytes.at(qsizetype(pos)) == '\0')
        ++pos;
    if (!Inside(pos, 19))
        return QDateTime();
    const QByteArray s = Bytes.mid(pos, 19);
    // Reads fixed-width digit fields of the 19-character form year:month:day hour:minute:second.
    // The separator characters are not checked; a non-digit in any field, or an impossible date or
    // time, gives an invalid QDateTime.
    auto num = [&](int at, int len, bool& ok) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') {
                ok = false;
                return 0;
            }
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    bool ok = true;
    const int y = num(0, 4, ok), mo = num(5, 2, ok), d = num(8, 2, ok);
    const int h = num(11, 2, ok), mi = num(14, 2, ok), se = num(17, 2, ok);
    if (!ok)
        return QDateTime();
    const QDate date(y, mo, d);
    const QTime time(h, mi, se);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

QString TImageInfo::SummaryText() const
{
    if (!Owner || !Owner->ExifSection)
        return QString();
    // Any ErrorText other than the no-error marker, an empty one included, gives the file name and
    // the error instead of the summary.
    if (Owner->ErrorText != QLatin1String(kNoError))
        return QStringLiteral("File Name: ") + QFileInfo(Owner->SourceFile).fileName() +
               QStringLiteral("\nExif Error: ") + Owner->ErrorText;
    QString out = QStringLiteral("Make (Model): ") + MakeText + QStringLiteral(" (") + ModelText +
                  QStringLiteral(")\nDimensions: ") + QString::number(Width) + QStringLiteral(" x ") +
                  QString::number(Height);
    auto add = [&](const char* label, QString text) {
        if (!text.isEmpty())
            out += QLatin1Char('\n') + QLatin1String(label) + text;
    };
    // ExposureTime is shown when present, ShutterSpeedValue otherwise; empty values are left out
    // of the text.
    QString exposure = TagText(QStringLiteral("ExposureTime"));
    if (exposure.isEmpty())
        exposure = TagText(QStringLiteral("ShutterSpeedValue"));
    add("Exposure Time: ", exposure);
    add("Focal Length: ", TagText(QStringLiteral("FocalLength")));
    add("Focal Length (35mm): ", TagText(QStringLiteral("FocalLengthin35mmFilm")));
    add("FNumber: ", TagText(QStringLiteral("FNumber")));
    add("ISO: ", TagText(QStringLiteral("ISOSpeedRatings")));
    add("Image Number: ", TagText(QStringLiteral("ImageNumber")));
    add("Owner Name: ", TagText(QStringLiteral("OwnerName")));
    // Flash shows Yes when bit 0 of the flash value is set.
    out += QStringLiteral("\nFlash: ") + ((FlashValue & 1) ? QStringLiteral("Yes") : QStringLiteral("No"));
    return out;
}

// ---------------------------------------------------------------------------
// TimgData: reading

TimgData::TimgData(int listMode) : ListMode(listMode)
{
    ClearState();
}

TimgData::~TimgData() = default;

void TimgData::ClearState()
{
    // The fixed slots are cleared in place; the section pointers into them are cleared right
    // after.
    for (tSection& s : Sections)
        s = tSection{};
    UsedSections = 0;
    ExifSection = IptcSection = CommentSection = JfifSection = nullptr;
    CarriedSections.clear();
    SourceFile.clear();
    SourceDate = QDateTime();
    SourceLength = 0;
    ErrorText.clear();
    Exif.reset();
    Iptc.reset();
    BigEndian = false;
    Bytes.clear();
}

void TimgData::NoteFileStamp(const QString& fileName)
{
    const QFileInfo fi(fileName);
    // For a file that does not exist, the stamp stays empty.
    if (!fi.exists())
        return;
    SourceFile = fileName;
    SourceDate = fi.lastModified();
    SourceLength = fi.size();
}

bool TimgData::LoadMetadata(const QString& fileName)
{
    ClearState();
    // A name that is not a regular file fails with ErrorText left empty; otherwise ErrorText keeps
    // the not-EXIF text unless a scan succeeds.
    if (!QFileInfo(fileName).isFile())
        return false;
    NoteFileStamp(fileName);
    ErrorText = QStringLiteral("Not an EXIF file");
    try {
        const QString ext = QFileInfo(fileName).suffix().toLower();
        static const QStringList jpegExts = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"),
                                             QStringLiteral("jif"), QStringLiteral("jfif"), QStringLiteral("thm")};
        // The extension alone selects the JPEG scanner; every other file is read as TIFF.
        const bool ok = jpegExts.contains(ext) ? ScanJpegFile(fileName) : ScanTiffFile(fileName);
        if (ok)
            ErrorText = QLatin1String(kNoError);
        return ok;
    } catch (...) {
        ErrorText = QStringLiteral("Illegal Exif construction");
        return false;
    }
}

bool TimgData::ScanJpegFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ScanJpegStream(file);
}

bool TimgData::ScanJpegStream(QIODevice& f)
{
    char soi[2];
    // A JPEG file must open with FF D8; any other start means no metadata.
    if (f.read(soi, 2) != 2 || uint8_t(soi[0]) != 0xFF || uint8_t(soi[1]) != 0xD8)
        return false;
    bool exifTaken = false;
    int segments = 0; // every segment seen, the reused slots included
    while (UsedSections < kReadSlots) {
        char c;
        uint8_t marker = 0xFF;
        // Any number of FF fill bytes may stand before a marker.
        while (marker == 0xFF) {
            if (!f.getChar(&c))
                return MetadataFound(); // a truncated file keeps what was read
            marker = uint8_t(c);
        }
        // A start-of-scan or end-of-image marker ends the header.
        if (marker == 0xD9 || marker == 0xDA)
            return MetadataFound();
        if (IsStandalone(marker))
            continue;
        tSection& slot = Sections[size_t(UsedSections++)];
        ++segments;
        slot.Marker = marker;
        char len[2];
        if (f.read(len, 2) != 2)
            return MetadataFound();
        const uint16_t L = uint16_t(uint8_t(len[0]) << 8 | uint8_t(len[1]));
        slot.SegmentLength = L;
        slot.SegmentBytes = QByteArray(len, 2);
        // A length below 2 leaves the slot holding only its length field; Whole rejects it, and no
        // section pointer refers to it.
        if (L < 2)
            continue; // a broken length: nothing to keep
        // A short read at the end of the file leaves the slot shorter than its length field
        // claims.
        slot.SegmentBytes += f.read(L - 2);

        // The first five segments decide whether the file carries metadata;
        // a metadata segment in fifth place still counts.
        switch (marker) {
        case 0xE0:
            JfifSection = &slot;
            break;
        case 0xE1:
            // Example: with slots APP0, APP1 (EXIF) and then a second APP1, the second APP1 is
            // carried, and its slot is cleared and handed back, so the next segment takes it.
            if (UsedSections <= 5 && !exifTaken && IsExifPayload(slot.SegmentBytes)) {
                exifTaken = true;
                ExifSection = &slot;
                Exif = std::make_unique<TImageInfo>(this, ListMode);
                Bytes = slot.SegmentBytes;
                DecodeExifBlock();
            } else {
                CarriedSections.push_back(slot);
                slot = tSection{};
                --UsedSections;
            }
            break;
        case 0xED:
            if (!IptcSection)
                IptcSection = &slot; // the IPTC records decode it on demand
            else
                CarriedSections.push_back(slot);
            break;
        case 0xFE:
            // The last comment is the one shown and edited; earlier ones
            // are carried.
            if (CommentSection && Whole(*CommentSection))
                CarriedSections.push_back(*CommentSection);
            CommentSection = &slot;
            break;
        default:
            // APP2 to APP15 are carried, except APP14; other segments keep their slots but are
            // neither carried nor written by EmitHeaderSegments.
            if (marker >= 0xE2 && marker <= 0xEF && marker != 0xEE)
                CarriedSections.push_back(slot);
            break;
        }
        // Once five slots are used and MetadataFound still reports none, scanning stops with
        // false.
        if (UsedSections == 5 && !MetadataFound())
            return false;
        // The slot count can stall while APP1 slots are handed back; the segment count ends such a
        // run after four times the slot count.
        if (segments > 4 * kReadSlots)
            break;
    }
    return MetadataFound();
}

void TimgData::DecodeExifBlock()
{
    if (!ExifSection)
        return;
    if (!Exif)
        Exif = std::make_unique<TImageInfo>(this, ListMode);
    const QByteArray& E = ExifSection->SegmentBytes;
    const int64_t L = ExifSection->SegmentLength;
    if (!IsExifPayload(E)) {
        ErrorText = QStringLiteral("Incorrect Exif header");
        return;
    }
    // The TIFF header starts at byte 8 of the stored bytes, after the length field and the
    // six-byte EXIF header; its first two bytes give the byte order.
    if (E.size() >= 10 && E[8] == 'I' && E[9] == 'I')
        BigEndian = false;
    else if (E.size() >= 10 && E[8] == 'M' && E[9] == 'M')
        BigEndian = true;
    else {
        ErrorText = QStringLiteral("Invalid Exif alignment marker");
        return;
    }
    Exif->Bytes = E;
    Exif->BigEndian = BigEndian;
    const uint32_t first = Read32(12);
    // The first directory's offset counts from byte 8; an offset of 0 is read as the directory
    // right after the 8-byte TIFF header, at 16.
    Exif->WalkDirectory(first == 0 ? 16 : 8 + int64_t(first), 8, TImageInfo::kMain, L - 6);
    if (!ErrorText.isEmpty())
        Exif->Derive35mmFocalLength();
}

bool TimgData::ScanTiffFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ScanTiffData(file.read(kTiffBlockSize));
}

bool TimgData::ScanTiffData(const QByteArray& data)
{
    // Clears FromTiff on every return, including the early ones, so that later scans are not read
    // as TIFF.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FromTiff};
    FromTiff = true;
    if (data.size() < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return false;
    const QByteArray block = data.left(kTiffBlockSize);
    BigEndian = data[0] == 'M';
    Bytes = block;
    // The first directory's offset sits right after the byte-order mark and the two-byte
    // identifier.
    const uint32_t first = Read32(4);
    // The whole block stands in slot 0 as the EXIF section, with marker and length 0; ExifWritable
    // refuses it because the TImageInfo is marked FromTiff, so it is not written as a segment.
    tSection& slot = Sections[0];
    slot.SegmentBytes = block;
    slot.Marker = 0;
    slot.SegmentLength = 0;
    UsedSections = 1;
    ExifSection = &slot;
    Exif = std::make_unique<TImageInfo>(this, ListMode);
    Exif->FromTiff = true;
    Exif->Bytes = block;
    Exif->BigEndian = BigEndian;
    // Every offset of a TIFF file counts from its first byte.
    Exif->WalkDirectory(int64_t(first), 0, TImageInfo::kMain, kTiffBlockSize);
    Exif->Derive35mmFocalLength();
    return true;
}

bool TimgData::ExifUsable() const
{
    return ExifSection && Exif && Exif->ThumbnailStart > 21 && Exif->ThumbnailLength > 256;
}

QString TimgData::CommentText() const
{
    if (!CommentSection)
        return QString();
    // The text runs from after the length field for the length that field states and stops at the
    // first zero byte; a length below 2 gives empty text.
    const int64_t n = std::max<int64_t>(0, int64_t(CommentSection->SegmentLength) - 2);
    return TextOfBytes(UpToZero(CommentSection->SegmentBytes.mid(2, qsizetype(n))));
}

QByteArray TimgData::ThumbnailBytes() const
{
    if (!ExifUsable())
        return QByteArray();
    const QByteArray& E = ExifSection->SegmentBytes;
    // The thumbnail directory says where the picture lies; trusted only when
    // it lies inside the block and starts like a JPEG file.
    for (const TTagEntry& t : Exif->ThumbnailTags) {
        if (t.TagNumber != 0x0201)
            continue;
        // Tag 0x0201 gives the thumbnail's offset from the TIFF header, so 8 is added; the length
        // comes from the last 0x0202 tag.
        const int64_t at = 8 + int64_t(ExifRound(Exif->NumericValue(t.RawBytes, t.DataType)));
        int64_t len = 0;
        for (const TTagEntry& l : Exif->ThumbnailTags)
            if (l.TagNumber == 0x0202)
                len = ExifRound(Exif->NumericValue(l.RawBytes, l.DataType));
        if (len > 4 && at > 8 && at + len <= E.size() && uint8_t(E.at(qsizetype(at))) == 0xFF &&
            uint8_t(E.at(qsizetype(at + 1))) == 0xD8)
            return E.mid(qsizetype(at), qsizetype(len));
    }
    // Otherwise a search starting at byte ThumbnailStart − 1 (at least 0) finds the first of three
    // start patterns, tried in order, and takes everything up to the next end-of-image marker
    // after it.
    const qsizetype from = qsizetype(std::max<int64_t>(0, Exif->ThumbnailStart - 1));
    if (from >= E.size())
        return QByteArray();
    qsizetype at = E.indexOf(QByteArray("\xFF\xD8\xFF\xDB", 4), from);
    if (at < 0)
        at = E.indexOf(QByteArray("\xFF\xD8\xFF\xC4", 4), from);
    if (at < 0)
        at = E.indexOf(QByteArray("\xFF\xD8\xFF\xE0", 4), from); // tool-made thumbnails start with JFIF
    if (at < 0)
        return QByteArray();
    const qsizetype end = E.indexOf(QByteArray("\xFF\xD9", 2), at + 2);
    if (end < 0)
        return QByteArray();
    return E.mid(at, end + 2 - at);
}

std::unique_ptr<TJPEGImage> TimgData::ExifThumbnail() const
{
    // Only thumbnails with compression value 6 are decoded; all others give null.
    if (!ExifUsable() || Exif->ThumbnailCompression != 6)
        return nullptr;
    const QByteArray bytes = ThumbnailBytes();
    if (bytes.isEmpty())
        return nullptr;
    auto jpeg = std::make_unique<TJPEGImage>();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    jpeg->LoadFromStream(buffer);
    return jpeg;
}

void TimgData::CreateIptc()
{
    // An empty payload still produces a two-byte segment with length 2.
    PutIptcBlock(QByteArray());
    Iptc.reset(); // the IPTC records class builds its own view of the block
}

void TimgData::PutIptcBlock(const QByteArray& payload)
{
    // Example: a 65533-byte payload gives length 65535, the most one length field holds; longer
    // payloads throw before any slot is taken.
    if (payload.size() > 0xFFFF - 2)
        throw std::length_error("IPTC block too long for one segment");
    if (!IptcSection) {
        // Reuses the IPTC slot if there is one; otherwise a new slot is taken from the fixed
        // array, and this throws when the array is full.
        if (UsedSections >= int(Sections.size()))
            throw std::length_error("no free segment slot");
        IptcSection = &Sections[size_t(UsedSections++)];
    }
    const uint16_t len = uint16_t(payload.size() + 2);
    QByteArray b(2, '\0');
    PutBigEndian16(b, 0, len);
    IptcSection->SegmentBytes = b + payload;
    IptcSection->SegmentLength = len;
    IptcSection->Marker = 0xED;
}

void TimgData::PutComment(const QByteArray& text)
{
    // The same rules as PutIptcBlock, with marker FE.
    if (text.size() > 0xFFFF - 2)
        throw std::length_error("comment too long for one segment");
    if (!CommentSection) {
        if (UsedSections >= int(Sections.size()))
            throw std::length_error("no free segment slot");
        CommentSection = &Sections[size_t(UsedSections++)];
    }
    const uint16_t len = uint16_t(text.size() + 2);
    QByteArray b(2, '\0');
    PutBigEndian16(b, 0, len);
    CommentSection->SegmentBytes = b + text;
    CommentSection->SegmentLength = len;
    CommentSection->Marker = 0xFE;
}

// ---------------------------------------------------------------------------
// TimgData: writing

// A TIFF file's directories are no EXIF segment, and a segment whose header
// is not EXIF's is not written in EXIF's place.
bool TimgData::ExifWritable() const
{
    return ExifSection && Exif && !Exif->FromTiff && IsExifPayload(ExifSection->SegmentBytes) &&
           Whole(*ExifSection);
}

void TimgData::EmitHeaderSegments(QIODevice& stream) const
{
    // The output opens with FF D8 and then one of three segments: the EXIF segment when it is
    // writable, else the file's whole JFIF segment, else a fixed JFIF segment.
    QByteArray out("\xFF\xD8", 2);
    if (ExifWritable())
        out += SegmentOf(ExifSection->Marker, ExifSection->SegmentBytes);
    else if (JfifSection && Whole(*JfifSection))
        out += SegmentOf(JfifSection->Marker, JfifSection->SegmentBytes);
    else
        out += QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x01\x2C\x01\x2C\x00\x00", 18);
    // Carried segments follow in the order they were read, then IPTC, then the comment; segments
    // cut short are skipped.
    for (const tSection& s : CarriedSections)
        if (Whole(s))
            out += SegmentOf(s.Marker, s.SegmentBytes);
    if (IptcSection && Whole(*IptcSection))
        out += SegmentOf(IptcSection->Marker, IptcSection->SegmentBytes);
    if (CommentSection && Whole(*CommentSection))
        out += SegmentOf(CommentSection->Marker, CommentSection->SegmentBytes);
    // A short write throws rather than leaving a partial header.
    if (stream.write(out) != out.size())
        throw std::runtime_error("cannot write the header segments");
}

bool TimgData::JpegFrameSize(const QByteArray& f, int& width, int& height)
{
    // Walks the marker segments from just after FF D8 until a frame header supplies the size.
    if (f.size() < 4 || uint8_t(f[0]) != 0xFF || uint8_t(f[1]) != 0xD8)
        return false;
    qsizetype p = 2;
    while (p + 4 <= f.size()) {
        if (uint8_t(f[p]) != 0xFF)
            return false;
        const uint8_t m = uint8_t(f[p + 1]);
        if (m == 0xFF) {
            ++p;
            continue;
        }
        if (IsStandalone(m)) {
            p += 2;
            continue;
        }
        const uint16_t len = BigEndian16(f, p + 2);
        // Frame headers are C0 to CF except C4, C8 and CC. After the marker and length come one
        // precision byte and then height and width, two bytes each: height at p+5, width at p+7.
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame) {
            if (p + 9 > f.size())
                return false;
            height = BigEndian16(f, p + 5);
            width = BigEndian16(f, p + 7);
            return true;
        }
        // The size must appear before the scan; a scan marker, an end marker or a broken length
        // means no size is found.
        if (m == 0xDA || m == 0xD9 || len < 2)
            return false;
        p += 2 + len;
    }
    return false;
}

QByteArray TimgData::WithMetadata(const QByteArray& m, bool adjustSize)
{
    if (m.size() < 4 || uint8_t(m[0]) != 0xFF || uint8_t(m[1]) != 0xD8)
        return QByteArray();
    int w = 0, h = 0;
    // The kept EXIF's size fields are rewritten to the encoded frame's size before any segment is
    // emitted.
    if (adjustSize && Exif && JpegFrameSize(m, w, h))
        Exif->PatchDimensions(h, w);
    // The encoder's own header segments give way to the kept ones, each
    // only where it stands, in this order.
    qsizetype p = 2;
    // Example: encoder output FF D8, APP1, APP0 loses the APP1 but keeps the APP0, since APP0 is
    // tested only in first place.
    for (uint8_t marker : {uint8_t(0xE0), uint8_t(0xE1), uint8_t(0xED), uint8_t(0xFE)}) {
        if (p + 4 <= m.size() && uint8_t(m[p]) == 0xFF && uint8_t(m[p + 1]) == marker)
            p = std::min<qsizetype>(m.size(), p + 2 + BigEndian16(m, p + 2));
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EmitHeaderSegments(out);
    // Everything from the first byte not skipped onward, tables and scan included, follows the new
    // header.
    out.write(m.constData() + p, m.size() - p);
    return out.data();
}

void TimgData::SaveJpegWithMetadata(TJPEGImage& jpeg, const QString& fileName, bool adjustSize)
{
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    jpeg.SaveToStream(encoded);
    // An empty result means the encoded data did not start with FF D8.
    const QByteArray content = WithMetadata(encoded.data(), adjustSize);
    if (content.isEmpty())
        throw std::runtime_error("the encoder gave no JPEG data");
    // QSaveFile writes a temporary file and replaces fileName only at commit, so a failure leaves
    // the old file in place.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw std::runtime_error("cannot write " + fileName.toStdString());
}

QByteArray TimgData::SpliceMetadata(const QByteArray& f) const
{
    if (f.size() < 4 || uint8_t(f[0]) != 0xFF || uint8_t(f[1]) != 0xD8)
        return QByteArray();
    // The header as it stands: each segment's bytes from its first fill
    // byte to its end, up to the start of scan (or the end of image).
    struct Piece {
        qsizetype from, to;
        uint8_t marker; // 0 for a marker without a length field
        bool exif;
    };
    std::vector<Piece> pieces;
    qsizetype p = 2;
    qsizetype scan = -1;
    while (scan < 0) {
        const qsizetype from = p;
        while (p < f.size() && uint8_t(f[p]) == 0xFF && p + 1 < f.size() && uint8_t(f[p + 1]) == 0xFF)
            ++p; // fill bytes belong to the segment they stand before
        // A missing marker byte, or a file that ends inside the header, rejects the whole file.
        if (p + 2 > f.size() || uint8_t(f[p]) != 0xFF)
            return QByteArray(); // no image data where it belongs
        const uint8_t m = uint8_t(f[p + 1]);
        if (m == 0xDA || m == 0xD9) {
            // scan marks where the untouched tail starts, including any fill bytes before the scan
            // marker.
            scan = from;
            break;
        }
        if (IsStandalone(m)) {
            pieces.push_back({from, p + 2, 0, false});
            p += 2;
            continue;
        }
        if (p + 4 > f.size())
            return QByteArray();
        const uint16_t len = BigEndian16(f, p + 2);
        // A length running past the file rejects it, so no piece is partial.
        if (len < 2 || p + 2 + len > f.size())
            return QByteArray();
        // A piece counts as EXIF only when it is an APP1 carrying the EXIF header.
        pieces.push_back({from, p + 2 + len, m, m == 0xE1 && IsExifPayload(f.mid(p + 2, len))});
        p += 2 + len;
    }

    // Each kept section edits one segment of the file: the EXIF segment
    // the first EXIF APP1, the IPTC segment the first APP13, the comment the
    // last COM, as the scan takes them. A section the file lacks is added:
    // EXIF behind the leading JFIF segments, IPTC and comment behind the
    // leading application and comment segments. Every other segment stays
    // exactly once, where it is.
    const int none = -1;
    int exifAt = none, iptcAt = none, commentAt = none;
    for (int i = 0; i < int(pieces.size()); ++i) {
        const Piece& pc = pieces[size_t(i)];
        if (pc.exif && exifAt == none)
            exifAt = i;
        if (pc.marker == 0xED && iptcAt == none)
            iptcAt = i;
        if (pc.marker == 0xFE)
            commentAt = i;
    }
    // Example: a file with APP0, DQT and SOF has no EXIF, IPTC or comment, so both insert points
    // are 1 and the output is SOI, APP0, EXIF, IPTC, comment, DQT, SOF and then the scan.
    int exifInsert = 0;
    while (exifInsert < int(pieces.size()) && pieces[size_t(exifInsert)].marker == 0xE0)
        ++exifInsert;
    int tailInsert = 0;
    while (tailInsert < int(pieces.size()) && (pieces[size_t(tailInsert)].marker == 0xFE ||
                                               (pieces[size_t(tailInsert)].marker >= 0xE0 &&
                                                pieces[size_t(tailInsert)].marker <= 0xEF)))
        ++tailInsert;

    // A section that is not writable leaves the file's own segment unchanged and adds nothing.
    const tSection* exif = ExifWritable() ? ExifSection : nullptr;
    const tSection* iptc = IptcSection && Whole(*IptcSection) ? IptcSection : nullptr;
    const tSection* comment = CommentSection && Whole(*CommentSection) ? CommentSection : nullptr;
    QByteArray out("\xFF\xD8", 2);
    out.reserve(f.size() + 0x10000);
    // The loop runs one step past the last piece, so insertions at the end still happen.
    for (int i = 0; i <= int(pieces.size()); ++i) {
        if (exif && exifAt == none && i == exifInsert)
            out += SegmentOf(0xE1, exif->SegmentBytes);
        if (i == tailInsert) {
            if (iptc && iptcAt == none)
                out += SegmentOf(0xED, iptc->SegmentBytes);
            if (comment && commentAt == none)
                out += SegmentOf(0xFE, comment->SegmentBytes);
        }
        if (i == int(pieces.size()))
            break;
        const Piece& pc = pieces[size_t(i)];
        if (exif && i == exifAt)
            out += SegmentOf(0xE1, exif->SegmentBytes);
        else if (iptc && i == iptcAt)
            out += SegmentOf(0xED, iptc->SegmentBytes);
        else if (comment && i == commentAt)
            out += SegmentOf(0xFE, comment->SegmentBytes);
        else
            out += f.mid(pc.from, pc.to - pc.from);
    }
    out += f.mid(scan); // the compressed data, untouched
    return out;
}

bool TimgData::WriteMetadataInPlace(const QString& fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) {
        ErrorText = QStringLiteral("Cannot read ") + fileName;
        return false;
    }
    // The whole file is read into memory; if no header ending in a scan or end marker is found,
    // the file is left as it is.
    const QByteArray original = in.readAll();
    in.close();
    const QByteArray content = SpliceMetadata(original);
    if (content.isEmpty()) {
        ErrorText = QStringLiteral("Not a JPEG file");
        return false;
    }
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
        ErrorText = QStringLiteral("Cannot write ") + fileName;
        return false;
    }
    // The new file takes the old one's place with its owner, group and
    // mode; where they cannot be kept the file stays as it is.
    struct stat st{};
    // The original's owner and mode are read before commit replaces the file; when stat fails,
    // neither owner nor mode is changed.
    const bool known = ::stat(QFile::encodeName(fileName).constData(), &st) == 0;
    // Changing the group first: it may clear the set-id bits.
    if (known && ::fchown(out.handle(), st.st_uid, st.st_gid) != 0) {
        ErrorText = QStringLiteral("Cannot keep the owner and group of ") + fileName;
        return false; // the temporary file goes with `out`
    }
    // Only the permission and set-id bits of the mode are copied.
    if ((known && ::fchmod(out.handle(), st.st_mode & 07777) != 0) || !out.commit()) {
        ErrorText = QStringLiteral("Cannot write ") + fileName;
        return false;
    }
    return true;
}
