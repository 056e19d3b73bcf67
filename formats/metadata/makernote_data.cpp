/*
 * Decodes the maker note inside EXIF data by camera make, using one table per make that lists each
 * note tag's name, description, value codes and optional decoder. DecodeMakerNote picks the table,
 * where the directory starts, how value offsets are counted and the byte order. WalkMakerDirectory
 * then reads the note as one IFD through the EXIF reader of TImageInfo, which is pointed at the
 * note bytes for the duration of the walk. Each entry with a table row is appended as a tag; the
 * Canon rows also hand the full value text to a decoder that splits it into extra labelled tags.
 * InstallMakerNoteDecoder registers the hook through which TImageInfo reaches this code.
 */
#include "makernote_data.h"

#include <QStringList>

#include <algorithm>
#include <exception>
#include <map>

namespace {

// A null description makes Build use the name, a null codes string leaves ValueCodes empty, and a
// null decoder means the value is only shown.
struct RowSpec {
    uint16_t tag;
    const char* name;
    const char* description; // null: the name
    const char* codes;       // null: none
    TMakerDecoder decoder;
};

// Every row gets Id 1, the same Id the walker sets on the entries it appends.
std::vector<TMakerRow> Build(std::initializer_list<RowSpec> specs)
{
    std::vector<TMakerRow> rows;
    rows.reserve(specs.size());
    for (const RowSpec& s : specs) {
        TMakerRow r;
        r.Entry.TagNumber = s.tag;
        r.Entry.Name = QString::fromLatin1(s.name);
        r.Entry.Description = s.description ? QString::fromLatin1(s.description) : r.Entry.Name;
        if (s.codes)
            r.Entry.ValueCodes = QString::fromLatin1(s.codes);
        r.Entry.Id = 1;
        r.Decoder = s.decoder;
        rows.push_back(r);
    }
    return rows;
}

// Rows that only hide a tag.
RowSpec Skip(uint16_t tag)
{
    // The description falls back to the name "Skip", which the walker compares ignoring case, so
    // these tags are read but never appended; a row named "skip" hides its tag the same way.
    return {tag, "Skip", nullptr, nullptr, nullptr};
}

// Built once on first call; the keys are the exact strings DecodeMakerNote passes to MakerTable,
// and rows keep their listed order, which matters when the walker looks up a tag.
const std::map<QString, std::vector<TMakerRow>>& Tables()
{
    static const std::map<QString, std::vector<TMakerRow>> tables = [] {
        std::map<QString, std::vector<TMakerRow>> t;
        t[QStringLiteral("Nikon A")] = Build({
            {0x0002, "FamilyID", nullptr, nullptr, nullptr},
            {0x0003, "Quality", nullptr,
             "1:Vga Basic,2:Vga Normal,3:Vga Fine,4:SXGA Basic,5:SXGA Normal,6:SXGA Fine10:2 Mpixel Basic,"
             "11:2 Mpixel Normal,12:2 Mpixel Fine",
             nullptr},
            {0x0004, "ColorMode", nullptr, "1:Color,2:Monochrome", nullptr},
            {0x0005, "ImageAdjustment", nullptr, "0:Normal,1:Bright+,2:Bright-,3:Contrast+,4:Contrast-", nullptr},
            {0x0006, "ISOSpeed", nullptr, "0:ISO80,2:ISO160,4:ISO320,5:ISO100", nullptr},
            {0x0007, "WhiteBalance", nullptr,
             "0:Auto,1:Preset,2:Daylight,3:Incandescense,4:Fluorescence,5:Cloudy,6:SpeedLight", nullptr},
            {0x0008, "Focus", nullptr, nullptr, nullptr},
            Skip(0x0009),
            {0x000A, "DigitalZoom", nullptr, nullptr, nullptr},
            {0x000B, "Converter", nullptr, "0:Not used,1:Used", nullptr},
            Skip(0x0F00),
        });
        t[QStringLiteral("Nikon B")] = Build({
            {0x0001, "FamilyID", "Family ID", nullptr, nullptr},
            {0x0002, "ISOSpeed", "ISO Speed", nullptr, nullptr},
            {0x0003, "ColorMode", "Color Mode", nullptr, nullptr},
            {0x0004, "Quality", nullptr, nullptr, nullptr},
            {0x0005, "WhiteBalance", "White Balance", nullptr, nullptr},
            {0x0006, "ImageSharpening", "Image Sharpening", nullptr, nullptr},
            {0x0007, "FocusMode", "Focus Mode", nullptr, nullptr},
            {0x0008, "FlashSetting", "Flash Setting", nullptr, nullptr},
            {0x0009, "AutoFlashMode", "Auto Flash Mode", nullptr, nullptr},
            Skip(0x000A),
            {0x000B, "WhiteBiasValue", "White Bias Value", nullptr, nullptr},
            {0x000F, "DigitalZoom", "Digital Zoom", nullptr, nullptr},
            Skip(0x0010),
            Skip(0x0011),
            {0x0080, "ImageAdjustment", "Image Adjustment", nullptr, nullptr},
            {0x0081, "ImageAdjustment", "Image Adjustment", nullptr, nullptr},
            {0x0082, "Adapter", nullptr, nullptr, nullptr},
            {0x0084, "LensInformation", "Lens information", nullptr, nullptr},
            {0x0085, "ManualFocusDistance", "Manual Focus Distance", nullptr, nullptr},
            {0x0086, "DigitalZoom", "Digital Zoom", nullptr, nullptr},
            {0x0088, "FocusArea", "Focus Area", nullptr, nullptr},
            {0x0089, "Mode", nullptr, nullptr, nullptr},
            {0x008D, "ColorMode", "Color Mode", nullptr, nullptr},
            {0x008F, "SceneMode", "Scene Mode", nullptr, nullptr},
            {0x0092, "HueAdjustment", "Hue Adjustment", nullptr, nullptr},
            {0x0094, "Saturation", nullptr, nullptr, nullptr},
            {0x0095, "NoiseReduction", "Noise Reduction", nullptr, nullptr},
            Skip(0x0F00),
        });
        t[QStringLiteral("Olympus")] = Build({
            {0x0200, "SpecialMode", nullptr, nullptr, nullptr},
            {0x0201, "JpegQual", nullptr, "1:SQ,2:HQ,3:SHQ,4:Raw", nullptr},
            {0x0202, "Macro", nullptr, "0=Normal,1:Macro;", nullptr},
            Skip(0x0203),
            {0x0204, "DigiZoom", "Digital Zoom Ratio", nullptr, nullptr},
            Skip(0x0205),
            Skip(0x0206),
            {0x0207, "Firmware", nullptr, nullptr, nullptr},
            {0x0208, "PictInfo", "Picture Info", nullptr, nullptr},
            {0x0209, "CameraID", "Camera ID", nullptr, nullptr},
            Skip(0x0F00),
            {0x1004, "FlashMode", "Flash Mode", nullptr, nullptr},
            {0x1006, "Bracket", nullptr, nullptr, nullptr},
            {0x100B, "FocusMode", "Focus Mode", nullptr, nullptr},
            {0x100C, "FocusDistance", "Focus Distance", nullptr, nullptr},
            {0x100D, "Zoom", nullptr, nullptr, nullptr},
            {0x100E, "MacroFocus", "Macro Focus", nullptr, nullptr},
            {0x100F, "Sharpness", nullptr, nullptr, nullptr},
            {0x1011, "ColorMatrix", "Color Matrix", nullptr, nullptr},
            {0x1012, "BlackLevel", "Black Level", nullptr, nullptr},
            {0x1015, "WhiteBalance", "White Balance", nullptr, nullptr},
            {0x1017, "RedBias", "Red Bias", nullptr, nullptr},
            {0x1018, "BlueBias", "Blue Bias", nullptr, nullptr},
            {0x101A, "SerialNumber", nullptr, nullptr, nullptr},
            {0x1023, "FlashBias", "Flash Bias", nullptr, nullptr},
            {0x1029, "Contrast", nullptr, nullptr, nullptr},
            {0x102A, "SharpnessFactor", "Sharpness Factor", nullptr, nullptr},
            {0x102B, "ColorControl", "Color Control", nullptr, nullptr},
            {0x102C, "ValidBits", "Valid Bits", nullptr, nullptr},
            {0x102D, "Coring", "Coring Filter", nullptr, nullptr},
            {0x102E, "FinalWidth", "Final Width", nullptr, nullptr},
            {0x102F, "FinalHeight", "Final Height", nullptr, nullptr},
            {0x1034, "CompressionRatio", "Compression Ratio", nullptr, nullptr},
        });
        t[QStringLiteral("Casio")] = Build({
            {0x0001, "RecordingMode", nullptr, "1:Single Shutter,2:Panorama,3:Night Scene,4:Portrait,5:Landscape",
             nullptr},
            {0x0002, "Quality", nullptr, "1:Economy,2:Normal,3:Fine", nullptr},
            {0x0003, "FocusingMode", nullptr, "2:Macro,3:Auto Focus,4:Manual Focus,5:Infinity", nullptr},
            {0x0004, "FlashMode", nullptr, "1:Auto,2:On,3:Off,4:Red Eye Reduction", nullptr},
            {0x0005, "FlashIntensity", nullptr, "11:Weak,13:Normal,15:Strong", nullptr},
            {0x0006, "ObjectDistance", nullptr, nullptr, nullptr},
            {0x0007, "WhiteBalance", nullptr, "1:Auto,2:Tungsten,3:Daylight,4:Fluorescent,5:Shade,129:Manual",
             nullptr},
            Skip(0x0008),
            Skip(0x0009),
            {0x000A, "DigitalZoom", nullptr, "65536:Off,65537:2X Digital Zoom", nullptr},
            {0x000B, "Sharpness", nullptr, "0:Normal,1:Soft,2:Hard", nullptr},
            {0x000C, "Contrast", nullptr, "0:Normal,1:Low,2:High", nullptr},
            {0x000D, "Saturation", nullptr, "0:Normal,1:Low,2:High", nullptr},
            Skip(0x000E), Skip(0x000F), Skip(0x0010), Skip(0x0011), Skip(0x0012), Skip(0x0013),
            {0x0014, "CCDSensitivity", nullptr, "64:Normal,125:+1.0,250:+2.0,244:+3.0,80:Normal,100:High", nullptr},
            Skip(0x0015), Skip(0x0016), Skip(0x0017), Skip(0x0018), Skip(0x0019), Skip(0x001A),
        });
        t[QStringLiteral("Fuji")] = Build({
            {0x0000, "Version", nullptr, nullptr, nullptr},
            {0x1000, "Quality", nullptr, nullptr, nullptr},
            {0x1001, "Sharpness", nullptr, "1:Soft,2:Soft,3:Normal,4:Hard,5:Hard", nullptr},
            {0x1002, "WhiteBalance", nullptr,
             "0:Auto,256:Daylight,512:Cloudy,768:DaylightColor-fluorescence,769:DaywhiteColor-fluorescence,"
             "770:White-fluorescence,1024:Incandenscense,3840:Custom white balance.",
             nullptr},
            {0x1003, "Color", nullptr, "0:Normal,256:High,512:Low", nullptr},
            {0x1004, "Tone", nullptr, "0:Normal,256:High,512:Low", nullptr},
            {0x1010, "FlashMode", nullptr, "0:Auto,1:On,2:Off,3:Red-eye reduction", nullptr},
            {0x1011, "FlashStrength", nullptr, nullptr, nullptr},
            {0x1020, "Macro", nullptr, "0:Off,1:On", nullptr},
            {0x1021, "Focusmode", nullptr, "0:Auto Focus,1:Manual Focus", nullptr},
            {0x1030, "SlowSync", nullptr, "0:Off,1:On", nullptr},
            {0x1031, "PictureMode", nullptr,
             "0:Auto,1:Portrait scene,2:Landscape scene,4:Sports scene,5:Night scene,6:Program AE,"
             "256:Aperture prior AE,512:Shutter prior AE,768:Manual exposure",
             nullptr},
            Skip(0x1032),
            {0x1100, "ContTake/Bracket", nullptr, "0:Off,1:On", nullptr},
            Skip(0x1200),
            {0x1300, "BlurWarning", nullptr, "0:No blur warning,1:Blur warning", nullptr},
            {0x1301, "FocusWarning", nullptr, "0:Auto Focus good,1:Out of focus", nullptr},
            {0x1302, "AEWarning", nullptr, "0:AE good,1:Over exposure", nullptr},
        });
        t[QStringLiteral("Canon")] = Build({
            Skip(0x0000),
            {0x0001, "ExposureInfo1", nullptr, nullptr, &CanonSettings1},
            Skip(0x0002),
            Skip(0x0003),
            {0x0004, "ExposureInfo2", nullptr, nullptr, &CanonSettings2},
            {0x0006, "ImageType", nullptr, nullptr, nullptr},
            {0x0007, "FirmwareVersion", nullptr, nullptr, nullptr},
            {0x0008, "ImageNumber", nullptr, nullptr, nullptr},
            {0x0009, "OwnerName", nullptr, nullptr, nullptr},
            Skip(0x000A),
            Skip(0x000B),
            {0x000C, "CameraSerialNumber", nullptr, nullptr, nullptr},
            Skip(0x000D),
            Skip(0x000E),
            {0x000F, "CustomFunctions", nullptr, nullptr, &CanonCustomFunctions},
            Skip(0x0010),
        });
        t[QStringLiteral("Seiko")] = Build({
            {0x0200, "Special Mode", nullptr, nullptr, nullptr},
            {0x0201, "JpegQuality", nullptr, nullptr, nullptr},
            {0x0202, "Macro", nullptr, nullptr, nullptr},
            Skip(0x0203),
            {0x0204, "DigiZoom", nullptr, nullptr, nullptr},
            {0x0209, "CameraID", nullptr, nullptr, nullptr},
            {0x020A, "Comments", nullptr, nullptr, nullptr},
            {0x020B, "Width", nullptr, nullptr, nullptr},
            {0x020C, "Height", nullptr, nullptr, nullptr},
            {0x020D, "SoftRelease", nullptr, nullptr, nullptr},
            {0x0300, "??", nullptr, nullptr, nullptr},
            {0x0F00, "skip", nullptr, nullptr, nullptr},
        });
        t[QStringLiteral("Sanyo")] = Build({
            {0x0200, "Special Mode", nullptr, nullptr, nullptr},
            {0x0201, "JpegQuality", nullptr, nullptr, nullptr},
            {0x0202, "Macro", nullptr, nullptr, nullptr},
            Skip(0x0203),
            {0x0204, "DigiZoom", nullptr, nullptr, nullptr},
            {0x0F00, "DataDump", nullptr, nullptr, nullptr},
        });
        t[QStringLiteral("Minolta")] = Build({
            {0x0000, "ModelID", nullptr, nullptr, nullptr},
            {0x0E00, "PIMdata", nullptr, nullptr, nullptr},
        });
        return t;
    }();
    return tables;
}

// Tries UTF-8 first; when any replacement character results, the bytes are read again as Latin-1,
// one character per byte. A UTF-8 string that itself holds U+FFFD is read as Latin-1 too.
QString TextOfBytes(const QByteArray& bytes)
{
    QString s = QString::fromUtf8(bytes);
    if (s.contains(QChar::ReplacementCharacter))
        s = QString::fromLatin1(bytes);
    return s;
}

// Drops the first NUL and everything after it; without a NUL all bytes are kept.
QByteArray UpToZero(const QByteArray& bytes)
{
    const qsizetype z = bytes.indexOf('\0');
    return z < 0 ? bytes : bytes.left(z);
}

// The value text of every element: the EXIF value text holds eight at most,
// so the value goes through it in runs of eight.
QString AllElementsText(const TImageInfo& info, const QByteArray& raw, int type)
{
    const int size = ExifTypeSize(type);
    if (size == 0)
        return QString();
    QStringList parts;
    // n counts whole elements, so trailing bytes that do not fill one are dropped. Example: 20
    // shorts (size 2, 40 bytes) give runs of 8, 8 and 4 elements, three ValueText calls joined by
    // ", ".
    const qsizetype n = raw.size() / size;
    for (qsizetype i = 0; i < n; i += 8)
        parts << info.ValueText(raw.mid(i * size, std::min<qsizetype>(8, n - i) * size), type, QString(), QString());
    return parts.join(QLatin1String(", "));
}

// The fields of a value text cut at every comma; field 0 runs from the
// start, the others keep the blank that follows their comma.
QString Field(const QStringList& fields, int k)
{
    // An index outside the list gives empty text, which AddIfNotBlank then skips.
    return k >= 0 && k < fields.size() ? fields[k] : QString();
}

// Blank or whitespace-only text adds nothing; any other is appended as a maker tag of type 2.
void AddIfNotBlank(TImageInfo& info, const QString& label, const QString& text)
{
    if (!text.trimmed().isEmpty())
        info.AppendMakerTag(label, text, 2);
}

struct SettingField {
    int field;
    const char* label;
    const char* codes; // null: plain
};

// Indexes count the pieces of the whole value split at commas; a field with codes goes through
// CodeText, one without is shown as it stands.
void DecodeFields(TImageInfo& info, const QString& valueText, std::initializer_list<SettingField> fields)
{
    const QStringList parts = valueText.split(QLatin1Char(','));
    for (const SettingField& f : fields) {
        const QString field = Field(parts, f.field);
        const QString text = f.codes ? TImageInfo::CodeText(QString::fromLatin1(f.codes), field) : field;
        AddIfNotBlank(info, QString::fromLatin1(f.label), text);
    }
}

// Puts the note's bytes (and, for a layout that asks, its byte order) in
// place of the EXIF bytes while the note is walked, and back afterwards
// whatever happens.
struct BytesSwap {
    // Copies of the EXIF bytes and byte order are taken at construction and restored by the
    // destructor, also when the walk throws. The byte order is only saved here; DecodeMakerNote
    // sets the note's order before the object is made.
    TImageInfo& info;
    QByteArray exifBytes;
    bool bigEndian;
    BytesSwap(TImageInfo& i, const QByteArray& note) : info(i), exifBytes(i.Bytes), bigEndian(i.BigEndian)
    {
        info.Bytes = note;
    }
    ~BytesSwap()
    {
        info.Bytes = exifBytes;
        info.BigEndian = bigEndian;
    }
};

} // namespace

// An unknown name gives one shared empty table, with which the walker appends nothing.
const std::vector<TMakerRow>& MakerTable(const QString& name)
{
    static const std::vector<TMakerRow> none;
    const auto& t = Tables();
    const auto it = t.find(name);
    return it == t.end() ? none : it->second;
}

// Labels are appended in this list's order, each from the element at its field index in the note
// value, mapped through its codes where given; a field past the end of the value adds nothing.
void CanonSettings1(TImageInfo& info, const QString& valueText)
{
    static const char kLowNormalHigh[] = "65535:Low,0:Normal,1:High";
    DecodeFields(info, valueText,
                 {
                     {1, "Macro mode", "1:Macro,2:Normal"},
                     {1, "Self Timer", nullptr},
                     {3, "Compression Rate", "0:SuperFine,1:Fine,2:Normal,3:Basic,5:SuperFine"},
                     {4, "Flash Mode",
                      "0:Not fired,1:Auto,2:On,3:Red-eye,4:Slow sync,5:Auto+red-eye,6:On+red eye,16:External flash"},
                     {5, "Drive Mode", "0:Single,1:Continuous"},
                     {7, "Focus Mode", "0:One-Shot,1:AI Servo,2:AI Focus,3:MF,4:Single,5:Continuous,6:MF"},
                     {10, "Image Size", "0:Large,1:Medium,2:Small,4:5MPixel,5:2 MPixel,6:1.5 MPixel"},
                     {11, "Easy Shoot",
                      "0:Full Auto,1:Manual,2:Landscape,3:Fast Shutter,4:Slow Shutter,5:Night,6:B&W,7:Sepia,"
                      "8:Portrait,9:Sports,10:Macro/Close-Up,11:Pan Focus"},
                     {13, "Contrast", kLowNormalHigh},
                     {14, "Saturation", kLowNormalHigh},
                     {15, "Sharpness", kLowNormalHigh},
                     {16, "CCD ISO", "0:Not used,15:auto,16:50,17:100,18:200,19:400"},
                     {17, "Metering Mode", kLowNormalHigh},
                     {19, "AF Point", kLowNormalHigh},
                     {20, "Exposure Mode", kLowNormalHigh},
                     {23, "Long focal", nullptr},
                     {24, "Short focal", nullptr},
                     {25, "Focal Units", nullptr},
                     {28, "Flash Details", nullptr},
                     {32, "Focus Mode", kLowNormalHigh},
                 });
}

// Same scheme for the second Canon settings tag; elements not listed here are not shown.
void CanonSettings2(TImageInfo& info, const QString& valueText)
{
    DecodeFields(info, valueText,
                 {
                     {7, "White balance", "0:Auto,1:Sunny,2:Cloudy,3:Tungsten,4:Flourescent,5:Flash,6:Custom"},
                     {8, "Sequence Number", nullptr},
                     {10, "OpticalZoom Step", nullptr},
                     {13, "AF point", nullptr},
                     {15, "Flash bias",
                      "65472:-2 EV,65484:-1.67 EV,65488:-1.50 EV,65492:-1.33 EV,65504:-1 EV,65516:-0.67 EV,"
                      "65520:-0.50 EV,65524:-0.33 EV,0:0 EV,12:0.33 EV,16:0.50 EV,20:0.67 EV,32:1 EV,44:1.33 EV,"
                      "48:1.50 EV,52:1.67 EV,64:2 EV"},
                     {18, "Distance", nullptr},
                 });
}

// Each element packs a function number in its high byte and its setting in the low byte: 769
// (0x0301) gives function 3, "Mirror Lockup", setting 1, looked up in "0:Disable,1:Enable".
void CanonCustomFunctions(TImageInfo& info, const QString& valueText)
{
    static const struct {
        const char* label;
        const char* codes;
    } kFunctions[16] = {
        {nullptr, nullptr},
        {"Noise Reduction", "0: Off,1: On"},
        {"Shutter AE Lock Button", "0:AF/AE lock,1:AE lock/AF,2:AF/AF lock,3:AE+release/AE+AF"},
        {"Mirror Lockup", "0:Disable,1:Enable"},
        {"Exposure Level", "0:1/2 stop,1:1/3 stop"},
        {"AF Assist", "0:On (auto),1:Off"},
        {"AV Shutter Speed", "0:Automatic,1: 1/200 (fixed)"},
        {"AEB Sequence", "0:0, -, + / Enabled1: 0, -, + / Disabled,2: -, 0, + / Enabled,3: -, 0, + / Disabled"},
        {"Shutter Sync", "0:1st-curtain sync,1: 2nd-curtain sync"},
        {"Lens AF Button", "0:AF stop,1:Operate AF,2:Lock AE and start timer"},
        {"Fill Flash Reduction", "0:Enable,1:Disable"},
        {"Menu Return", "0:Top,1:Previous (volatile),2:Previous"},
        {"Set Button", "0:Not assigned,1:Change quality,2:Change ISO speed,3:Select parameters"},
        {"Sensor Cleaning", "0:Disable,1:Enable"},
        {"Superimposed Display", "0: On,1: Off"},
        {"Shutter Release w/o CF Card", "0:Enable,1:Disable"},
    };
    const QStringList fields = valueText.split(QLatin1Char(','));
    const qsizetype commas = fields.size() - 1;
    // The element behind the last comma is not read.
    for (qsizetype k = 0; k < commas; ++k) {
        bool ok = false;
        const int v = fields[k].trimmed().toInt(&ok);
        // Non-numbers and values outside 0 to 4095 are skipped, which keeps the function at most
        // 15, the last slot of kFunctions.
        if (!ok || v < 0 || v > 4095)
            continue;
        const int function = v / 256;
        const int setting = v % 256;
        // Function 0 has no label in the table and is skipped too.
        if (function < 1 || function > 15)
            continue;
        AddIfNotBlank(info, QString::fromLatin1(kFunctions[function].label),
                      TImageInfo::CodeText(QString::fromLatin1(kFunctions[function].codes), QString::number(setting)));
    }
}

// Reads one IFD at directoryOffset in the note: a 16-bit entry count, then 12-byte entries of tag,
// type, element count and a four-byte value or offset, all in the byte order set in
// info.BigEndian. Only entries with a row in table are appended.
void WalkMakerDirectory(TImageInfo& info, const std::vector<TMakerRow>& table, int64_t directoryOffset,
                        TmsInfo::Layout layout, bool fromTiff)
{
    // The EXIF bytes are copied before the swap so that values whose offset falls outside the note
    // can still be read from them.
    const QByteArray exif = info.Bytes;
    // P is where the note starts in the EXIF bytes: a note position plus P is the same byte's EXIF
    // position.
    const int64_t P = info.MakerNotePosition;
    // Where the EXIF data's TIFF header lies in the EXIF bytes: behind the
    // segment's length field and "Exif\0\0" in a JPEG, at 0 in a TIFF file.
    const int64_t tiffHeader = fromTiff ? 0 : 8;
    // From here on, Inside, Read16 and Read32 work on the note bytes.
    BytesSwap swap(info, info.MakerNoteBytes);
    const int64_t N = info.Bytes.size();
    const int64_t d = directoryOffset;
    if (!info.Inside(d, 2))
        return;
    const int64_t n = info.Read16(d);
    for (int64_t i = 0; i < n; ++i) {
        // Entry 0 starts at d+2, entry 3 at d+38.
        const int64_t e = d + 2 + 12 * i;
        if (!info.Inside(e, 12))
            break; // the entries that lie inside the note are kept
        const uint16_t tag = uint16_t(info.Read16(e));
        const int type = int(info.Read16(e + 2));
        const int64_t count = info.Read32(e + 4);
        // Types above 12 are stepped over without reading a value.
        if (type > 12)
            continue;
        // Values of at most four bytes sit in the entry itself at e+8; longer ones are reached
        // through the offset.
        const int64_t length = count * ExifTypeSize(type);
        QByteArray raw;
        if (length <= 4) {
            raw = info.Bytes.mid(e + 8, length);
        } else {
            const int64_t o = info.Read32(e + 8);
            int64_t at = 0;
            // Turns the offset into a note position by layout. In a JPEG with P 800 and offset 900
            // counted from the TIFF header, at = 8+900-800 = 108; kFromNoteHeader adds the 10
            // bytes before the note's own header, and kFromNoteStart takes the offset as is.
            switch (layout) {
            case TmsInfo::kFromTiffHeader: at = tiffHeader + o - P; break;
            case TmsInfo::kFromNoteHeader: at = 10 + o; break;
            case TmsInfo::kFromNoteStart: at = o; break;
            }
            // Comparing length with N - at instead of summing at and length keeps the check from
            // overflowing.
            if (at >= 0 && at <= N && length <= N - at) {
                raw = info.Bytes.mid(at, length);
            } else {
                // The same place in the EXIF data, as far as it reaches.
                const int64_t x = P + at;
                if (x >= 0 && x < exif.size())
                    raw = exif.mid(x, std::min<int64_t>(length, exif.size() - x));
            }
        }

        const TMakerRow* row = nullptr;
        const TMakerRow* codesRow = nullptr;
        // The first row for the tag gives name and decoder, the last gives codes and display
        // format; with one row per tag, as in these tables, both are the same.
        for (const TMakerRow& r : table)
            if (r.Entry.TagNumber == tag) {
                if (!row)
                    row = &r;
                codesRow = &r;
            }
        // A tag without a row is named "Unknown" but is not appended below.
        const QString name = row ? row->Entry.Description : QStringLiteral("Unknown");
        if (name.compare(QLatin1String("SKIP"), Qt::CaseInsensitive) == 0)
            continue;

        QString text;
        // Text types 2 and 7 are both shown quoted up to the first NUL: bytes "Fine\0\0" give
        // "Fine" in quotes.
        if (type == 2)
            text = QLatin1Char('"') + TextOfBytes(UpToZero(raw)) + QLatin1Char('"');
        else if (type == 7)
            text = QLatin1Char('"') + TextOfBytes(UpToZero(raw)) + QLatin1Char('"');
        else
            text = info.ValueText(raw, type, codesRow ? codesRow->Entry.ValueCodes : QString(),
                                  codesRow ? codesRow->Entry.DisplayFormat : QString());

        if (row && row->Decoder) {
            // Decoders get every element, through AllElementsText, rather than the shorter
            // ValueText shown; text types pass their quoted text.
            const QString all = type == 2 || type == 7 ? text : AllElementsText(info, raw, type);
            row->Decoder(info, all);
        }
        if (row) {
            // RawBytes and ByteCount record the bytes actually read, which may be fewer than count
            // times the element size when clipped at the end of the EXIF data.
            TTagEntry entry = row->Entry;
            entry.ValueText = text;
            entry.RawBytes = raw;
            entry.ByteCount = int32_t(raw.size());
            entry.DataType = uint16_t(type);
            entry.Id = 1;
            info.AppendTag(entry);
        }
    }
}

bool TmsInfo::DecodeMakerNote(TImageInfo& info)
{
    // Only the first five letters count, trimmed and uppercased, so "Nikon Corporation" matches
    // NIKON and "FUJIFILM" matches FUJIF.
    const QString make = info.MakeText.trimmed().left(5).toUpper();
    const QByteArray& note = info.MakerNoteBytes;
    const char* table = nullptr;
    int64_t directory = 0;
    Layout layout = kFromTiffHeader;
    bool littleEndian = false;
    bool noteOrder = false;
    if (make == QLatin1String("NIKON")) {
        // A string comparison: "0220" is above "0210", while "0210" itself is not.
        bool withHeader = info.VersionText > QLatin1String("0210");
        // A TIFF file without a version is judged by the model's second word, or its first without
        // a blank: in "NIKON D70" the blank is at 5 and the character at 6 is 'D', so the note has
        // its own header.
        if (info.VersionText.isEmpty() && FromTiff) {
            const QString model = info.ModelText;
            const qsizetype blank = model.indexOf(QLatin1Char(' '));
            const qsizetype at = blank < 0 ? 0 : blank + 1;
            withHeader = at < model.size() && model[at] == QLatin1Char('D');
        }
        if (withHeader) {
            table = "Nikon B";
            // The directory lies at 18, eight bytes past the note's own header at 10.
            directory = 18;
            layout = kFromNoteHeader;
            noteOrder = true;
        } else if (note.startsWith("Nikon")) {
            table = "Nikon A";
            directory = 8;
        } else {
            table = "Nikon B";
        }
    } else if (make == QLatin1String("OLYMP")) {
        table = "Olympus";
        directory = 8;
    } else if (make == QLatin1String("CASIO")) {
        // Like Canon and Minolta below, the directory is at 0 with offsets from the EXIF TIFF
        // header in the EXIF byte order.
        table = "Casio";
    } else if (make == QLatin1String("FUJIF")) {
        table = "Fuji";
        // Offsets count from the start of the note and the note is read little-endian whatever the
        // EXIF order.
        directory = 12;
        layout = kFromNoteStart;
        littleEndian = true;
    } else if (make == QLatin1String("CANON")) {
        table = "Canon";
    } else if (make == QLatin1String("SEIKO")) {
        table = "Seiko";
        directory = 8;
    } else if (make == QLatin1String("SANYO")) {
        table = "Sanyo";
        directory = 8;
    } else if (make == QLatin1String("MINOL")) {
        table = "Minolta";
    } else {
        return false;
    }
    // The EXIF byte order is restored once the walk ends, also after an exception.
    const bool exifOrder = info.BigEndian;
    try {
        if (littleEndian)
            info.BigEndian = false;
        // The newer Nikon note carries a TIFF header of its own at 10; its
        // offsets and numbers follow that header's byte order.
        if (noteOrder && note.size() >= 12 && note[10] == note[11] && (note[10] == 'I' || note[10] == 'M'))
            info.BigEndian = note[10] == 'M';
        WalkMakerDirectory(info, MakerTable(QString::fromLatin1(table)), directory, layout, FromTiff);
    } catch (const std::exception& e) {
        // The exception text goes to the owner's ErrorText; tags appended before the throw stay,
        // and true is still returned.
        if (info.Owner)
            info.Owner->ErrorText = QStringLiteral("Error Detected = ") + QString::fromUtf8(e.what());
    }
    info.BigEndian = exifOrder;
    return true;
}

namespace {

bool DecodeHook(TImageInfo& info)
{
    // Each note gets a fresh TmsInfo built from the image's FromTiff flag and the info itself.
    TmsInfo decoder(info.FromTiff, &info);
    return decoder.DecodeMakerNote(info);
}

} // namespace

void InstallMakerNoteDecoder()
{
    // Registers DecodeHook with TImageInfo, through which its maker-note step reaches
    // DecodeMakerNote.
    TImageInfo::SetMakerNoteDecoder(&DecodeHook);
}
