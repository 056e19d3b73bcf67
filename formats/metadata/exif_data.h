// The metadata of one image file: the marker segments of a JPEG file that
// carry metadata (EXIF, IPTC, comment, JFIF) or the directories of a
// TIFF-structured file, the decoded EXIF entries with their display texts,
// and the writing of that metadata back into JPEG files.
//
// Every offset and count read from a file is checked against the bytes
// actually held before it is used: a crafted file may point anywhere.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class QIODevice;
class TJPEGImage;
class TImageInfo;
class TimgData;
class TIPTCdata; // the IPTC records are decoded by a class of their own

// Turns the value text of an entry into a readable text.
using TTagDecoder = QString (*)(const QString& valueText);

// One entry of a directory, and the row type of every tag table.
struct TTagEntry {
    int32_t Id = 0; // 0 directory entry, 1 maker-note entry
    uint16_t DataType = 0;
    uint16_t RecordNumber = 0;
    uint16_t TagNumber = 0; // 0 stands for no tag
    QString Name;
    QString Description;
    QString ValueCodes;
    QString ValueText;
    QByteArray RawBytes;
    int32_t ValuePosition = 0;
    QString DisplayFormat;
    int32_t ByteCount = 0;
    TTagDecoder Decoder = nullptr;
};

// A number read from a file as an integer, half to even; 0 for numbers no
// integer holds (a crafted file can store any double).
int ExifRound(double value);

// Element sizes of the TIFF data types 0..12; 0 for unknown types.
int ExifTypeSize(int dataType);

// The tag tables: 251 main rows (the last is "Unknown", never matched) and
// 31 GPS rows, with their descriptions completed.
const std::vector<TTagEntry>& ExifMainTable();
const std::vector<TTagEntry>& ExifGpsTable();

// Bytes in a byte order. Reads outside the bytes answer 0.
class tEndInd {
public:
    QByteArray Bytes;
    bool BigEndian = false;

    uint32_t Read16(int64_t offset) const;
    uint32_t Read32(int64_t offset) const;
    bool Inside(int64_t offset, int64_t count) const
    {
        return offset >= 0 && count >= 0 && offset <= Bytes.size() && count <= Bytes.size() - offset;
    }
};

// One kept marker segment: the length field and the payload as in the file.
struct tSection {
    QByteArray SegmentBytes;
    uint8_t Marker = 0;
    uint16_t SegmentLength = 0;
};

class TImageInfo : public tEndInd {
public:
    enum Kind { kMain = 1, kGps = 2, kThumbnail = 4 };

    TImageInfo(TimgData* owner, int listMode);
    virtual ~TImageInfo() = default;

    std::vector<TTagEntry> Tags;
    std::vector<TTagEntry> ThumbnailTags;
    TimgData* Owner = nullptr;
    int ListMode = 255;
    bool FromTiff = false;

    QString VersionText;
    QString MakeText;
    QString ModelText;
    QString DateText;
    int Width = 0;
    int Height = 0;
    int32_t WidthPosition = 0;
    int32_t HeightPosition = 0;
    int FlashValue = 0;
    int32_t DateTimePosition = 0;
    int32_t CaptureDatePosition = 0;
    int32_t DigitizedDatePosition = 0;
    QByteArray MakerNoteBytes;
    int32_t MakerNotePosition = 0;
    bool MakerNoteDecoded = false;
    int64_t ThumbnailStart = 0;
    int64_t ThumbnailLength = 0;
    int ThumbnailCompression = 0;
    int IterationIndex = 0;

    // The maker-note decoder, installed by the maker-note classes; true when
    // it recognised the camera maker.
    using MakerNoteHook = bool (*)(TImageInfo& info);
    static void SetMakerNoteDecoder(MakerNoteHook hook);

    void WalkDirectory(int64_t start, int64_t base, int kind, int64_t allowedLength);
    void ReadThumbnailDirectory();

    virtual int IndexOfTag(const QString& name) const;
    virtual QString TagText(const QString& name) const;
    TTagEntry CopyOfTag(const QString& name) const;
    TTagEntry TagAt(int index) const;
    void StoreTagAt(int index, const TTagEntry& entry);
    void ResetIterator() { IterationIndex = 0; }
    bool NextTagWithId(int id, TTagEntry& entry);
    double TagNumber(const QString& name) const;
    int TagInteger(const QString& name) const;

    int SetTagValue(const QString& name, int value);
    void PatchDimensions(int height, int width);
    void FixSectionLength();
    void Derive35mmFocalLength();
    QDateTime DateTaken() const; // invalid when no date can be read
    QString SummaryText() const;

    int32_t BytesToInt(const QByteArray& bytes) const;
    double NumericValue(const QByteArray& rawBytes, int dataType) const;
    QString ValueText(const QByteArray& rawBytes, int dataType, const QString& valueCodes,
                      const QString& displayFormat) const;

    void AppendTag(const TTagEntry& entry);
    void AppendThumbnailTag(const TTagEntry& entry);
    void AppendMakerTag(const QString& name, const QString& valueText, int dataType);

    // Value texts shared with the maker-note decoders.
    static QString CodeText(const QString& codes, const QString& key);
    static QString PrintableText(const QString& text);
    static double FractionValue(const QString& text);

private:
    friend class TimgData;
    struct DimensionField {
        int32_t position;
        uint16_t dataType;
    };
    void WriteToOwner(int64_t position, uint32_t value, int size);
    QString UserCommentText(const QByteArray& raw) const;
    void WalkGuarded(int64_t start, int64_t base, int kind, int64_t allowedLength, int depth);

    std::set<int64_t> walked_;
    int64_t entryBudget_ = 0;
    bool firstMainSeen_ = false;
    int64_t thumbnailLinkPosition_ = -1; // where the link to the second directory lies
    int64_t mainDataEnd_ = 0;            // end of every byte the main directories use
    std::vector<DimensionField> dimensionFields_;
};

class TimgData : public tEndInd {
public:
    static constexpr int kReadSlots = 20;
    static constexpr int kTiffBlockSize = 256000;

    explicit TimgData(int listMode = 255);
    ~TimgData();
    TimgData(const TimgData&) = delete;
    TimgData& operator=(const TimgData&) = delete;

    std::array<tSection, kReadSlots + 1> Sections;
    int UsedSections = 0;
    tSection* ExifSection = nullptr;
    tSection* IptcSection = nullptr;
    tSection* CommentSection = nullptr;
    tSection* JfifSection = nullptr;
    // Segments the file carries besides those four (XMP, ICC profile and
    // other application segments); kept so a written file loses none.
    std::vector<tSection> CarriedSections;
    int ListMode = 255;
    QString SourceFile;
    QDateTime SourceDate;
    int64_t SourceLength = 0;
    QString ErrorText;
    std::unique_ptr<TImageInfo> Exif;
    std::shared_ptr<TIPTCdata> Iptc; // null until the IPTC records are read
    bool FromTiff = false;

    void ClearState();
    bool LoadMetadata(const QString& fileName);
    // The readers on bytes in memory (fuzzing, tests).
    bool ScanJpegStream(QIODevice& stream);
    bool ScanTiffData(const QByteArray& data);

    bool MetadataFound() const { return ExifSection || CommentSection || IptcSection; }
    bool ExifFound() const { return ExifSection != nullptr; }
    bool ExifUsable() const;
    QString CommentText() const;
    QByteArray ThumbnailBytes() const;
    std::unique_ptr<TJPEGImage> ExifThumbnail() const;
    void CreateIptc();
    void PutIptcBlock(const QByteArray& payload);
    void PutComment(const QByteArray& text);

    void EmitHeaderSegments(QIODevice& stream) const;
    // Writes `jpeg` behind the kept segments; throws when the file cannot be
    // written, leaving any earlier file of that name as it was.
    void SaveJpegWithMetadata(TJPEGImage& jpeg, const QString& fileName, bool adjustSize);
    // A just encoded JPEG file with its own header segments replaced by the
    // kept ones (dimensions patched to the encoded picture's when asked);
    // empty when `encoded` is not a JPEG file.
    QByteArray WithMetadata(const QByteArray& encoded, bool adjustSize);
    // Writes the kept EXIF, IPTC and comment segments into an existing JPEG
    // file in place of its first EXIF segment, its first APP13 and its last
    // comment (added where the file has none): every other segment stays
    // once, in its place, and the compressed data byte for byte.
    // False with ErrorText set when the file is not a JPEG file or cannot be
    // replaced; the file is then untouched.
    bool WriteMetadataInPlace(const QString& fileName);
    // The same on bytes in memory; empty when they are not a JPEG file.
    QByteArray SpliceMetadata(const QByteArray& jpegFile) const;

    // Size of a JPEG picture from its frame header; false when none.
    static bool JpegFrameSize(const QByteArray& jpegFile, int& width, int& height);

private:
    friend class TImageInfo;
    bool ScanJpegFile(const QString& fileName);
    bool ScanTiffFile(const QString& fileName);
    void NoteFileStamp(const QString& fileName);
    void DecodeExifBlock();
    bool ExifWritable() const;
};
