// The tag tables of the EXIF decoder and the decoders that turn some value
// texts into readable ones. Rows: tag number, name, own description (empty:
// made from the name), value codes, display format, decoder.
#include "exif_data.h"

#include <QStringList>

#include <cmath>

namespace {

// Turns two constant row arrays, one of 251 main EXIF tags and one of 31 GPS tags, into the tag
// tables, and supplies the decoders some rows point to. Build copies each Row into a TTagEntry,
// and DescriptionOf makes the description when the row gives none. ExifMainTable and ExifGpsTable
// each build their vector once, on first call, and hand out the same reference afterwards. The
// decoders see only the value text. Those for rational values read each part through
// TImageInfo::FractionValue and print the result with printf-style patterns.
struct Row {
    // In the main rows 0 appears only on the closing "Unknown" row; in the GPS rows 0x0000 is the
    // real GPSVersionID tag.
    uint16_t tag;
    const char* name;
    // Must be a literal, never nullptr: Build tests its first character to choose between this
    // text and one made from the name.
    const char* description;
    // Pairs of number and text joined by colons and separated by commas (some rows put a blank
    // after the comma); Build copies the text unchanged.
    const char* codes;
    // A printf-style pattern copied into DisplayFormat; empty for most rows.
    const char* format;
    // Null for rows whose value text is shown as it is.
    TTagDecoder decoder;
};

// The pattern must consume exactly one double, because only that one argument is passed.
QString Fmt(const char* pattern, double a)
{
    return QString::asprintf(pattern, a);
}

// Bytes 1, 2, 3, 0 stand for Y, Cb, Cr; the text starts with a double quote.
QString DecodeComponents(const QString& text)
{
    // Index 0 is empty, so a 0 byte adds nothing; values 4 to 6 give R, G and B.
    static const char* const names[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    QString out;
    // Positions 1 to 4 are the four component bytes after the quote; a shorter text stops early.
    // Example: bytes 1, 2, 3, 0 give "YCbCr".
    for (int i = 1; i <= 4 && i < text.size(); ++i) {
        const int c = text.at(i).unicode();
        if (c >= 1 && c <= 6)
            out += QLatin1String(names[c]);
    }
    return out;
}

QString DecodeShutterSpeed(const QString& text)
{
    // The value is an APEX number: the exposure time is 2 to the power of minus the value.
    const double v = TImageInfo::FractionValue(text);
    // Example: a value of 8 gives t = 1/256 = 0.00390625, printed as "0.0039 sec (1/256)". A value
    // of 0 gives t = 1, "1.0000 sec", with no fraction.
    const double t = 1.0 / std::pow(2.0, v);
    QString out = Fmt("%4.4f sec", t);
    // The fraction is added only for times up to half a second. ExifRound answers 0 when 1/t does
    // not fit an integer, and t is 0 when pow overflows, so both cases skip the suffix.
    if (t <= 0.5 && t > 0 && ExifRound(1.0 / t) > 0)
        out += QString::asprintf(" (1/%d)", ExifRound(1.0 / t));
    return out;
}

QString DecodeFlash(const QString& text)
{
    // Text that is not an integer gives just "Off", with none of the detail below.
    bool ok = false;
    const int f = text.trimmed().toInt(&ok);
    QString out = (ok && (f & 1)) ? QStringLiteral("On") : QStringLiteral("Off");
    if (!ok)
        return out;
    // Bits 1 and 2 give the strobe-return state; 0 adds nothing.
    switch (f & 6) {
    case 2: out += QLatin1String(", UNKNOWN"); break;
    case 4: out += QLatin1String(", no strobe return"); break;
    case 6: out += QLatin1String(", strobe return"); break;
    default: break;
    }
    // Bits 3 and 4 give the flash mode. Example: 25 (binary 11001) has bit 0 set and both mode
    // bits set, so the result is "On, auto mode".
    switch (f & 24) {
    case 8: out += QLatin1String(", forced"); break;
    case 16: out += QLatin1String(", surpressed"); break;
    case 24: out += QLatin1String(", auto mode"); break;
    default: break;
    }
    if (f & 32)
        out += QLatin1String(", no flash function");
    if (f & 64)
        out += QLatin1String(", red-eye reduction");
    return out;
}

QString DecodeUserComment(const QString& text)
{
    // Drops the first eight characters, which in an EXIF UserComment hold the character-code
    // identifier. A text of eight characters or fewer gives an empty result.
    return text.mid(8);
}

// Bytes of a UTF-16 text shown as numbers: every second number is a
// character's low byte.
QString DecodeWideText(const QString& text)
{
    // Example: "84,0,101,0,120,0,116,0" has 8 parts and 7 commas. The loop reads parts 0, 2, 4 and
    // 6 and gives "Text".
    const QStringList parts = text.split(QLatin1Char(','));
    const int commas = int(parts.size()) - 1;
    QString out;
    // Only even-indexed parts are read, and only below the comma count, so the last part is never
    // read.
    for (int i = 0; i < commas && i < parts.size(); i += 2) {
        bool ok = false;
        const int v = parts[i].trimmed().toInt(&ok);
        // Zero bytes and parts that are not numbers are skipped, and only the low byte of each
        // number is kept.
        if (ok && (v & 0xFF) != 0)
            out += QChar(ushort(v & 0xFF));
    }
    return out;
}

QString DecodeDegrees(const QString& text)
{
    // Parts are expected as degrees, minutes and seconds separated by ", "; each missing part
    // counts as 0.
    const QStringList parts = text.split(QStringLiteral(", "));
    const double d = parts.size() > 0 ? TImageInfo::FractionValue(parts[0]) : 0;
    double m = parts.size() > 1 ? TImageInfo::FractionValue(parts[1]) : 0;
    double s = parts.size() > 2 ? TImageInfo::FractionValue(parts[2]) : 0;
    // With no seconds the fractional minutes are turned into seconds (times 100 times 0.6, that is
    // times 60). Example: parts worth 51, 30.75 and 0 give s = 0.75 * 60 = 45 and m = 30, printed
    // "51 Degrees 30 Minutes 45 Seconds".
    if (s == 0) {
        s = (m - std::trunc(m)) * 100 * 0.6;
        m = std::trunc(m);
    }
    // Each number is rounded to a whole by %0.0f.
    return QString::asprintf("%0.0f Degrees %0.0f Minutes %0.0f Seconds", d, m, s);
}

QString DecodeTimeStamp(const QString& text)
{
    const QStringList parts = text.split(QStringLiteral(", "));
    double v[3] = {0, 0, 0};
    // Only the first three parts count; fewer parts leave the rest at 0.
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        v[i] = TImageInfo::FractionValue(parts[i]);
    // Not zero-padded: values 9, 5 and 7 print as "9:5:7".
    return QString::asprintf("%0.0f:%0.0f:%0.0f", v[0], v[1], v[2]);
}

// Sorted by tag number, but "Unknown" must stay last, because ExifMainTable clears the description
// of the final row. Names are not unique: FlashEnergy, ImageNumber, CFAPattern and others appear
// under two tag numbers. Rows with their own description avoid what DescriptionOf would give.
// FocalLengthin35mmFilm would become "Focal Lengthin35mm Film", and IPTC/NAA would become "IPTC/
// NAA", because '/' counts as a non-capital.
constexpr Row kMainRows[] = {
    {0x0001, "InteroperabilityIndex", "", "", "", nullptr},
    {0x0002, "InteroperabilityVersion", "", "", "", nullptr},
    {0x000B, "ACDComment", "", "", "", nullptr},
    {0x00FE, "NewSubfileType", "", "", "", nullptr},
    {0x00FF, "SubfileType", "", "", "", nullptr},
    {0x0100, "ImageWidth", "", "", "", nullptr},
    {0x0101, "ImageLength", "", "", "", nullptr},
    {0x0102, "BitsPerSample", "", "", "", nullptr},
    {0x0103, "Compression", "", "6:Jpeg,3:Uncompressed,1:TIFF", "", nullptr},
    {0x0106, "PhotometricInterpretation", "", "1:Monochrome, 2:RGB, 6:YCbCr", "", nullptr},
    {0x010A, "FillOrder", "", "", "", nullptr},
    {0x010D, "DocumentName", "", "", "", nullptr},
    {0x010E, "ImageDescription", "", "", "", nullptr},
    {0x010F, "Make", "", "", "", nullptr},
    {0x0110, "Model", "", "", "", nullptr},
    {0x0111, "StripOffsets", "", "", "", nullptr},
    {0x0112, "Orientation", "", "1:Normal,2:Horizontal Flip,3:Rotated 180°,4:Vertical Flip,6:CounterClockwise 90°,8:Clockwise 90°", "", nullptr},
    {0x0115, "SamplesPerPixel", "", "", "", nullptr},
    {0x0116, "RowsPerStrip", "", "", "", nullptr},
    {0x0117, "StripByteCounts", "", "", "", nullptr},
    {0x0118, "MinSampleValue", "", "", "", nullptr},
    {0x0119, "MaxSampleValue", "", "", "", nullptr},
    {0x011A, "XResolution", "", "", "%5.2f", nullptr},
    {0x011B, "YResolution", "", "", "%5.2f", nullptr},
    {0x011C, "PlanarConfiguration", "", "", "", nullptr},
    {0x011D, "PageName", "", "", "", nullptr},
    {0x011E, "XPosition", "", "", "", nullptr},
    {0x011F, "YPosition", "", "", "", nullptr},
    {0x0120, "FreeOffsets", "", "", "", nullptr},
    {0x0121, "FreeByteCounts", "", "", "", nullptr},
    {0x0122, "GrayReponseUnit", "", "", "", nullptr},
    {0x0123, "GrayReponseCurve", "", "", "", nullptr},
    {0x0124, "T4Options", "", "", "", nullptr},
    {0x0125, "T6Options", "", "", "", nullptr},
    {0x0128, "ResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr},
    {0x0129, "PageNumber", "", "", "", nullptr},
    {0x012D, "TransferFunction", "", "", "", nullptr},
    {0x0131, "Software", "", "", "", nullptr},
    {0x0132, "DateTime", "", "", "", nullptr},
    {0x013B, "Artist", "", "", "", nullptr},
    {0x013C, "HostComputer", "", "", "", nullptr},
    {0x013D, "Predictor", "", "", "", nullptr},
    {0x013E, "WhitePoint", "", "", "", nullptr},
    {0x013F, "PrimaryChromaticities", "", "", "", nullptr},
    {0x0140, "ColorMap", "", "", "", nullptr},
    {0x0141, "HalfToneHints", "", "", "", nullptr},
    {0x0142, "TileWidth", "", "", "", nullptr},
    {0x0143, "TileLength", "", "", "", nullptr},
    {0x0144, "TileOffsets", "", "", "", nullptr},
    {0x0145, "TileByteCounts", "", "", "", nullptr},
    {0x014A, "SubIFDs", "", "", "", nullptr},
    {0x014C, "InkSet", "", "", "", nullptr},
    {0x014D, "InkNames", "", "", "", nullptr},
    {0x014E, "NumberOfInks", "", "", "", nullptr},
    {0x0150, "DotRange", "", "", "", nullptr},
    {0x0151, "TargetPrinter", "", "", "", nullptr},
    {0x0152, "ExtraSample", "", "", "", nullptr},
    {0x0153, "SampleFormat", "", "", "", nullptr},
    {0x0154, "SMinSampleValue", "", "", "", nullptr},
    {0x0155, "SMaxSampleValue", "", "", "", nullptr},
    {0x0156, "TransferRange", "", "", "", nullptr},
    {0x0157, "ClipPath", "", "", "", nullptr},
    {0x0158, "XClipPathUnits", "", "", "", nullptr},
    {0x0159, "YClipPathUnits", "", "", "", nullptr},
    {0x015A, "Indexed", "", "", "", nullptr},
    {0x015B, "JPEGTables", "", "", "", nullptr},
    {0x015F, "OPIProxy", "", "", "", nullptr},
    {0x0200, "JPEGProc", "", "", "", nullptr},
    {0x0201, "JPEGInterchangeFormat", "", "", "", nullptr},
    {0x0202, "JPEGInterchangeFormatLength", "", "", "", nullptr},
    {0x0203, "JPEGRestartInterval", "", "", "", nullptr},
    {0x0205, "JPEGLosslessPredictors", "", "", "", nullptr},
    {0x0206, "JPEGPointTransforms", "", "", "", nullptr},
    {0x0207, "JPEGQTables", "", "", "", nullptr},
    {0x0208, "JPEGDCTables", "", "", "", nullptr},
    {0x0209, "JPEGACTables", "", "", "", nullptr},
    {0x0211, "YCbCrCoefficients", "", "", "", nullptr},
    {0x0212, "YCbCrSubSampling", "", "", "", nullptr},
    {0x0213, "YCbCrPositioning", "", "1:Centered,2:Co-sited", "", nullptr},
    {0x0214, "ReferenceBlackWhite", "", "", "", nullptr},
    {0x02BC, "ExtensibleMetadataPlatform", "", "", "", nullptr},
    {0x0301, "Gamma", "", "", "", nullptr},
    {0x0302, "ICCProfileDescriptor", "", "", "", nullptr},
    {0x0303, "SRGBRenderingIntent", "", "", "", nullptr},
    {0x0304, "ImageTitle", "", "", "", nullptr},
    {0x1000, "RelatedImageFileFormat", "", "", "", nullptr},
    {0x1001, "RelatedImageWidth", "", "", "", nullptr},
    {0x1002, "RelatedImageHeight", "", "", "", nullptr},
    {0x5001, "ResolutionXUnit", "", "", "", nullptr},
    {0x5002, "ResolutionYUnit", "", "", "", nullptr},
    {0x5003, "ResolutionXLengthUnit", "", "", "", nullptr},
    {0x5004, "ResolutionYLengthUnit", "", "", "", nullptr},
    {0x5005, "PrintFlags", "", "", "", nullptr},
    {0x5006, "PrintFlagsVersion", "", "", "", nullptr},
    {0x5007, "PrintFlagsCrop", "", "", "", nullptr},
    {0x5008, "PrintFlagsBleedWidth", "", "", "", nullptr},
    {0x5009, "PrintFlagsBleedWidthScale", "", "", "", nullptr},
    {0x500A, "HalftoneLPI", "", "", "", nullptr},
    {0x500B, "HalftoneLPIUnit", "", "", "", nullptr},
    {0x500C, "HalftoneDegree", "", "", "", nullptr},
    {0x500D, "HalftoneShape", "", "", "", nullptr},
    {0x500E, "HalftoneMisc", "", "", "", nullptr},
    {0x500F, "HalftoneScreen", "", "", "", nullptr},
    {0x5010, "JPEGQuality", "", "", "", nullptr},
    {0x5011, "GridSize", "", "", "", nullptr},
    {0x5012, "ThumbnailFormat", "", "", "", nullptr},
    {0x5013, "ThumbnailWidth", "", "", "", nullptr},
    {0x5014, "ThumbnailHeight", "", "", "", nullptr},
    {0x5015, "ThumbnailColorDepth", "", "", "", nullptr},
    {0x5016, "ThumbnailPlanes", "", "", "", nullptr},
    {0x5017, "ThumbnailRawBytes", "", "", "", nullptr},
    {0x5018, "ThumbnailSize", "", "", "", nullptr},
    {0x5019, "ThumbnailCompressedSize", "", "", "", nullptr},
    {0x501A, "ColorTransferFunction", "", "", "", nullptr},
    {0x501B, "ThumbnailData", "", "", "", nullptr},
    {0x5020, "ThumbnailImageWidth", "", "", "", nullptr},
    {0x5021, "ThumbnailImageHeight", "", "", "", nullptr},
    {0x5022, "ThumbnailBitsPerSample", "", "", "", nullptr},
    {0x5023, "ThumbnailCompression", "", "", "", nullptr},
    {0x5024, "ThumbnailPhotometricInterp", "", "", "", nullptr},
    {0x5025, "ThumbnailImageDescription", "", "", "", nullptr},
    {0x5026, "ThumbnailEquipMake", "", "", "", nullptr},
    {0x5027, "ThumbnailEquipModel", "", "", "", nullptr},
    {0x5028, "ThumbnailStripOffsets", "", "", "", nullptr},
    {0x5029, "ThumbnailOrientation", "", "", "", nullptr},
    {0x502A, "ThumbnailSamplesPerPixel", "", "", "", nullptr},
    {0x502B, "ThumbnailRowsPerStrip", "", "", "", nullptr},
    {0x502C, "ThumbnailStripBytesCount", "", "", "", nullptr},
    {0x502D, "ThumbnailResolutionX", "", "", "", nullptr},
    {0x502E, "ThumbnailResolutionY", "", "", "", nullptr},
    {0x502F, "ThumbnailPlanarConfig", "", "", "", nullptr},
    {0x5030, "ThumbnailResolutionUnit", "", "", "", nullptr},
    {0x5031, "ThumbnailTransferFunction", "", "", "", nullptr},
    {0x5032, "ThumbnailSoftwareUsed", "", "", "", nullptr},
    {0x5033, "ThumbnailDateTime", "", "", "", nullptr},
    {0x5034, "ThumbnailArtist", "", "", "", nullptr},
    {0x5035, "ThumbnailWhitePoint", "", "", "", nullptr},
    {0x5036, "ThumbnailPrimaryChromaticities", "", "", "", nullptr},
    {0x5037, "ThumbnailYCbCrCoefficients", "", "", "", nullptr},
    {0x5038, "ThumbnailYCbCrSubsampling", "", "", "", nullptr},
    {0x5039, "ThumbnailYCbCrPositioning", "", "", "", nullptr},
    {0x503A, "ThumbnailRefBlackWhite", "", "", "", nullptr},
    {0x503B, "ThumbnailCopyRight", "", "", "", nullptr},
    {0x5090, "LuminanceTable", "", "", "", nullptr},
    {0x5091, "ChrominanceTable", "", "", "", nullptr},
    {0x5100, "FrameDelay", "", "", "", nullptr},
    {0x5101, "LoopCount", "", "", "", nullptr},
    {0x5110, "PixelUnit", "", "", "", nullptr},
    {0x5111, "PixelPerUnitX", "", "", "", nullptr},
    {0x5112, "PixelPerUnitY", "", "", "", nullptr},
    {0x5113, "PaletteHistogram", "", "", "", nullptr},
    {0x800D, "ImageID", "", "", "", nullptr},
    {0x80E3, "Matteing", "", "", "", nullptr},
    {0x80E4, "DataType", "", "", "", nullptr},
    {0x80E5, "ImageDepth", "", "", "", nullptr},
    {0x80E6, "TileDepth", "", "", "", nullptr},
    {0x828D, "CFARepeatPatternDim", "", "", "", nullptr},
    {0x828E, "CFAPattern", "", "", "", nullptr},
    {0x828F, "BatteryLevel", "", "", "", nullptr},
    {0x8298, "Copyright", "", "", "", nullptr},
    {0x829A, "ExposureTime", "", "", "%s sec", nullptr},
    {0x829D, "FNumber", "", "", "F%0.1f", nullptr},
    {0x83BB, "IPTC/NAA", "IPTC/NAA", "", "", nullptr},
    {0x84E3, "IT8RasterPadding", "", "", "", nullptr},
    {0x84E5, "IT8ColorTable", "", "", "", nullptr},
    {0x8649, "ImageResourceInformation", "", "", "", nullptr},
    {0x8769, "ExifOffset", "", "", "", nullptr},
    {0x8773, "InterColorProfile", "", "", "", nullptr},
    {0x8822, "ExposureProgram", "", "0:Unidentified,1:Manual,2:Normal,3:Aperture priority,4:Shutter priority,5:Creative(slow),6:Action(high-speed),7:Portrait mode,8:Landscape mode", "", nullptr},
    {0x8824, "SpectralSensitivity", "", "", "", nullptr},
    {0x8825, "GPSInfo", "", "", "", nullptr},
    {0x8827, "ISOSpeedRatings", "", "", "", nullptr},
    {0x8828, "OECF", "", "", "", nullptr},
    {0x8829, "Interlace", "", "", "", nullptr},
    {0x882A, "TimeZoneOffset", "", "", "", nullptr},
    {0x882B, "SelfTimerMode", "", "", "", nullptr},
    {0x9000, "ExifVersion", "", "", "", nullptr},
    {0x9003, "DateTimeOriginal", "", "", "", nullptr},
    {0x9004, "DateTimeDigitized", "", "", "", nullptr},
    {0x9101, "ComponentsConfiguration", "", "", "", DecodeComponents},
    {0x9102, "CompressedBitsPerPixel", "", "", "", nullptr},
    {0x9201, "ShutterSpeedValue", "", "", "", DecodeShutterSpeed},
    {0x9202, "ApertureValue", "", "", "F%0.1f", nullptr},
    {0x9203, "BrightnessValue", "", "", "", nullptr},
    {0x9204, "ExposureBiasValue", "", "", "", nullptr},
    {0x9205, "MaxApertureValue", "", "", "F%0.1f", nullptr},
    {0x9206, "SubjectDistance", "", "", "", nullptr},
    {0x9207, "MeteringMode", "", "0:Unknown,1:Average,2:Center,3:Spot,4:MultiSpot,5:MultiSegment,6:Partial", "", nullptr},
    {0x9208, "LightSource", "", "0:Unidentified,1:Daylight,2:Fluorescent,3:Tungsten,10:Flash,17:Std A,18:Std B,19:Std C", "", nullptr},
    {0x9209, "Flash", "", "", "", DecodeFlash},
    {0x920A, "FocalLength", "", "", "%5.2f mm", nullptr},
    {0x920B, "FlashEnergy", "", "", "", nullptr},
    {0x920C, "SpatialFrequencyResponse", "", "", "", nullptr},
    {0x920D, "Noise", "", "", "", nullptr},
    {0x920E, "FocalPlaneXResolution", "", "", "", nullptr},
    {0x920F, "FocalPlaneYResolution", "", "", "", nullptr},
    {0x9210, "FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr},
    {0x9211, "ImageNumber", "", "", "", nullptr},
    {0x9212, "SecurityClassification", "", "", "", nullptr},
    {0x9213, "ImageHistory", "", "", "", nullptr},
    {0x9214, "SubjectLocation", "", "", "", nullptr},
    {0x9215, "ExposureIndex", "", "", "", nullptr},
    {0x9216, "TIFF/EPStandardID", "", "", "", nullptr},
    {0x9217, "SensingMethod", "", "", "", nullptr},
    {0x923F, "StoNits", "", "", "", nullptr},
    {0x927C, "MakerNote", "", "", "", nullptr},
    {0x9286, "UserComment", "", "", "", DecodeUserComment},
    {0x9290, "SubSecTime", "", "", "", nullptr},
    {0x9291, "SubSecTimeOriginal", "", "", "", nullptr},
    {0x9292, "SubSecTimeDigitized", "", "", "", nullptr},
    {0x953C, "ImageSourceData", "", "", "", nullptr},
    {0x9C9B, "Title", "", "", "", DecodeWideText},
    {0x9C9C, "Comments", "", "", "", DecodeWideText},
    {0x9C9D, "Author", "", "", "", DecodeWideText},
    {0x9C9E, "Keywords", "", "", "", DecodeWideText},
    {0x9C9F, "Subject", "", "", "", DecodeWideText},
    {0xA000, "FlashPixVersion", "", "", "", nullptr},
    {0xA001, "ColorSpace", "", "0:sBW,1:sRGB", "", nullptr},
    {0xA002, "ExifImageWidth", "", "", "", nullptr},
    {0xA003, "ExifImageLength", "", "", "", nullptr},
    {0xA004, "RelatedSoundFile", "", "", "", nullptr},
    {0xA005, "InteroperabilityOffset", "", "", "", nullptr},
    {0xA20B, "FlashEnergy", "", "", "", nullptr},
    {0xA20C, "SpatialFrequencyResponse", "", "", "", nullptr},
    {0xA20E, "FocalPlaneXResolution", "", "", "", nullptr},
    {0xA20F, "FocalPlaneYResolution", "", "", "", nullptr},
    {0xA210, "FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr},
    {0xA211, "ImageNumber", "", "", "", nullptr},
    {0xA212, "SecurityClassification", "", "", "", nullptr},
    {0xA213, "ImageHistory", "", "", "", nullptr},
    {0xA214, "SubjectLocation", "", "", "", nullptr},
    {0xA215, "ExposureIndex", "", "", "", nullptr},
    {0xA216, "TIFF/EPStandardID", "TIFF/EPStandardID", "", "", nullptr},
    {0xA217, "SensingMethod", "", "0:Unknown,1:MonochromeArea,2:OneChipColorArea,3:TwoChipColorArea,4:ThreeChipColorArea,5:ColorSequentialArea,6:MonochromeLinear,7:TriLinear,8:ColorSequentialLinear", "", nullptr},
    {0xA300, "FileSource", "", "1:Unknown,3:Digital Still Camera", "", nullptr},
    {0xA301, "SceneType", "", "0:Unknown,1:Directly Photographed", "", nullptr},
    {0xA302, "CFAPattern", "", "", "", nullptr},
    {0xA401, "CustomRendered", "", "0:Normal process,1:Custom process", "", nullptr},
    {0xA402, "ExposureMode", "", "0:Auto,1:Manual,2:Auto bracket", "", nullptr},
    {0xA403, "WhiteBalance", "", "0:Auto,1:Manual", "", nullptr},
    {0xA404, "DigitalZoomRatio", "", "", "", nullptr},
    {0xA405, "FocalLengthin35mmFilm", "Focal Length in 35mm Film", "", "%5.2f mm", nullptr},
    {0xA406, "SceneCaptureType", "", "0:Standard,1:Landscape,2:Portrait,3:Night scene", "", nullptr},
    {0xA407, "GainControl", "", "0:None,1:Low gain up,2:High gain up,3:Low gain down,4:High gain down", "", nullptr},
    {0xA408, "Contrast", "", "0:Normal,1:Soft,2:Hard", "", nullptr},
    {0xA409, "Saturation", "", "0:Normal,1:Low,2:High", "", nullptr},
    {0xA40A, "Sharpness", "", "0:Normal,1:Soft,2:Hard", "", nullptr},
    {0xA40B, "DeviceSettingDescription", "", "", "", nullptr},
    {0xA40C, "SubjectDistanceRange", "", "0:Unknown,1:Macro,2:Close view,3:Distant view", "", nullptr},
    {0xA420, "ImageUniqueID", "", "0:Close view,1:Distant view", "", nullptr},
    {0x0000, "Unknown", "", "", "", nullptr},
};

// The tags run from 0x00 to 0x1E without gaps, so each row's index equals its tag number. No row
// gives its own description or codes beyond GPSAltitudeRef.
constexpr Row kGpsRows[] = {
    {0x0000, "GPSVersionID", "", "", "", nullptr},
    {0x0001, "GPSLatitudeRef", "", "", "", nullptr},
    {0x0002, "GPSLatitude", "", "", "", DecodeDegrees},
    {0x0003, "GPSLongitudeRef", "", "", "", nullptr},
    {0x0004, "GPSLongitude", "", "", "", DecodeDegrees},
    {0x0005, "GPSAltitudeRef", "", "0:Sealevel", "", nullptr},
    {0x0006, "GPSAltitude", "", "", "", nullptr},
    {0x0007, "GPSTimeStamp", "", "", "", DecodeTimeStamp},
    {0x0008, "GPSSatellites", "", "", "", nullptr},
    {0x0009, "GPSStatus", "", "", "", nullptr},
    {0x000A, "GPSMeasureMode", "", "", "", nullptr},
    {0x000B, "GPSDOP", "", "", "", nullptr},
    {0x000C, "GPSSpeedRef", "", "", "", nullptr},
    {0x000D, "GPSSpeed", "", "", "", nullptr},
    {0x000E, "GPSTrackRef", "", "", "", nullptr},
    {0x000F, "GPSTrack", "", "", "", nullptr},
    {0x0010, "GPSImageDirectionRef", "", "", "", nullptr},
    {0x0011, "GPSImageDirection", "", "", "", nullptr},
    {0x0012, "GPSMapDatum", "", "", "", nullptr},
    {0x0013, "GPSDestLatitudeRef", "", "", "", nullptr},
    {0x0014, "GPSDestLatitude", "", "", "", DecodeDegrees},
    {0x0015, "GPSDestLongitudeRef", "", "", "", nullptr},
    {0x0016, "GPSDestLongitude", "", "", "", DecodeDegrees},
    {0x0017, "GPSDestBearingkRef", "", "", "", nullptr},
    {0x0018, "GPSDestBearing", "", "", "", nullptr},
    {0x0019, "GPSDestDistanceRef", "", "", "", nullptr},
    {0x001A, "GPSDestDistance", "", "", "", nullptr},
    {0x001B, "GPSProcessingMode", "", "", "", nullptr},
    {0x001C, "GPSAreaInformation", "", "", "", nullptr},
    {0x001D, "GPSDateStamp", "", "", "", nullptr},
    {0x001E, "GPSDifferential", "", "", "", nullptr},
};

// Pins the counts the header promises. Adding or removing a row fails the build until this line
// and the header's comment are updated together.
static_assert(std::size(kMainRows) == 251, "250 tags and the Unknown row");
static_assert(std::size(kGpsRows) == 31);

// ExposureTime gives "Exposure Time", ISOSpeedRatings "ISOSpeed Ratings":
// a capital after a non-capital gets a blank in front of it.
QString DescriptionOf(const QString& name)
{
    // Only ASCII A to Z count as capitals; digits, '/' and lower-case letters are non-capitals. A
    // run of capitals stays together: "GPSDOP" stays as it is, and "GPSLatitudeRef" becomes
    // "GPSLatitude Ref".
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool capital = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
        if (i > 0 && capital) {
            const QChar p = name.at(i - 1);
            if (!(p >= QLatin1Char('A') && p <= QLatin1Char('Z')))
                out += QLatin1Char(' ');
        }
        out += c;
    }
    return out;
}

// N is taken from the array type, so the vector is reserved at exactly the row count and keeps row
// order.
template <size_t N>
std::vector<TTagEntry> Build(const Row (&rows)[N])
{
    std::vector<TTagEntry> out;
    out.reserve(N);
    for (const Row& r : rows) {
        TTagEntry e;
        e.TagNumber = r.tag;
        e.Name = QString::fromUtf8(r.name);
        // A description that is empty in the row is made from the name; all other fields are
        // copied as they stand, and fields the rows don't carry keep their TTagEntry defaults.
        e.Description = *r.description ? QString::fromUtf8(r.description) : DescriptionOf(e.Name);
        e.ValueCodes = QString::fromUtf8(r.codes);
        e.DisplayFormat = QString::fromUtf8(r.format);
        e.Decoder = r.decoder;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace

const std::vector<TTagEntry>& ExifMainTable()
{
    // A function-local static is built once, on first call, and C++ makes that first
    // initialisation thread-safe; every call then returns the same vector.
    static const std::vector<TTagEntry> table = [] {
        std::vector<TTagEntry> t = Build(kMainRows);
        // Depends on "Unknown" being the last row; the description made for it by DescriptionOf
        // would otherwise be "Unknown".
        t.back().Description.clear(); // "Unknown" has no description
        return t;
    }();
    return table;
}

const std::vector<TTagEntry>& ExifGpsTable()
{
    // No post-processing here, so every GPS row keeps the description made from its name.
    static const std::vector<TTagEntry> table = Build(kGpsRows);
    return table;
}
