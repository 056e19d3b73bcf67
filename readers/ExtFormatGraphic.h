// The base of the extended readers (a bitmap with a colour converter, the
// decoded header, row progress and an abort query), the streams they read
// from, and the registry that finds the reader for a file by its content.
#pragma once

#include "Bitmap.h"
#include "ExtColor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// EInvalidGraphic: a file the reader cannot take; the text names the
// format. EReadError: a read past the end of the data; readers let it pass
// out and the bitmap keeps the rows stored so far, so a caller may still
// show them.
#include "GraphicErrors.h"

// ---------------------------------------------------------------------------
// Streams

class TExtStream {
public:
    virtual ~TExtStream() = default;
    virtual uint64_t Size() const = 0;
    virtual uint64_t Position() const = 0;
    virtual void Seek(uint64_t pos) = 0;
    // Up to `count` bytes; answers how many were read.
    virtual size_t Read(void* buffer, size_t count) = 0;

    // Exactly `count` bytes, else EReadError.
    void ReadBuffer(void* buffer, size_t count);
    uint64_t Remaining() const
    {
        const uint64_t p = Position(), s = Size();
        return p < s ? s - p : 0;
    }
};

// Borrowed bytes.
class TExtMemoryStream : public TExtStream {
public:
    TExtMemoryStream(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    uint64_t Position() const override { return pos_; }
    void Seek(uint64_t pos) override { pos_ = pos; }
    size_t Read(void* buffer, size_t count) override;

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t pos_ = 0;
};

// A file opened read-only, read through a buffer.
class TExtFileStream : public TExtStream {
public:
    explicit TExtFileStream(const std::string& path); // throws EInvalidGraphic when it cannot be opened
    ~TExtFileStream() override;
    TExtFileStream(const TExtFileStream&) = delete;
    TExtFileStream& operator=(const TExtFileStream&) = delete;
    uint64_t Size() const override { return size_; }
    uint64_t Position() const override { return pos_; }
    void Seek(uint64_t pos) override { pos_ = pos; }
    size_t Read(void* buffer, size_t count) override;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buf_;
    uint64_t bufStart_ = 0;
    size_t bufLen_ = 0;
};

// Puts a stream's position back on every path out of a content test.
struct TStreamPositionGuard {
    TExtStream& stream;
    uint64_t pos;
    explicit TStreamPositionGuard(TExtStream& s) : stream(s), pos(s.Position()) {}
    ~TStreamPositionGuard() { stream.Seek(pos); }
};

// ---------------------------------------------------------------------------
// The decoded header

enum : uint8_t { lfTiled = 1, lfBigEndian = 2, lfMinIsWhite = 4, lfReversedBits = 8, lfGammaApplied = 16 };

enum TCodingKind : uint8_t {
    ckUnknown, ckNone, ckRunLength, ckPackBits, ckLZW, ckCCITTGroup3, ckCCITTModifiedHuffman, ckCCITTGroup4,
    ckCCITTModifiedHuffmanWord, ckDeflate, ckJPEG, ckOldJPEG, ckThunderScan, ckNeXT, ckIT8CTPadding,
    ckIT8LineWork, ckIT8MonochromePicture, ckIT8BinaryLineArt, ckPixarFilm, ckPixarLog, ckDCS, ckJBIG,
    ckPhotoCDHuffman
};

using TCardinalArray = std::vector<uint32_t>;
using TByteArray = std::vector<uint8_t>;
using TFloatArray = std::vector<float>;

struct TImageProperties {
    uint32_t FileVersion = 0;
    uint8_t LayoutFlags = 0;
    uint32_t PixelWidth = 0, PixelHeight = 0;
    uint8_t Scheme = psUnknown;
    uint8_t SampleBits = 0, SampleCount = 0, PixelBits = 0;
    TCodingKind Coding = ckUnknown;
    float SourceGamma = 1.0f;
    float DpiX = 0, DpiY = 0;
    bool InterlacedRows = false;
    bool AlphaPresent = false;
    uint32_t IfdOffset = 0;
    uint32_t PlaneLayout = 0;
    uint32_t RowCursor = 0;
    uint32_t TileCols = 0, TileRows = 0;
    uint32_t RowBytes = 0;
    TCardinalArray StripRows;
    TByteArray ChromaSubsampling;
    TByteArray JpegTableData;
    uint32_t JpegColourMode = 0, JpegTableMode = 0;
    uint32_t StripCursor = 0, StripTotal = 0;
    uint32_t PredictorKind = 0;
    bool OverviewPack = false;
    uint8_t Orientation = 0;
    bool LocalPalette = false;
    bool RowsBottomUp = false;
    uint8_t FileChannels = 0;
};

// ---------------------------------------------------------------------------
// The reader base

struct TExtRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

using TExtProgressEvent =
    std::function<void(TProgressStage stage, int percent, bool redraw, const TExtRect& rect, const std::string& text)>;
using TExtAbortQuery = std::function<bool()>;

extern const char* const kStagePreparing;  // "Preparing..."
extern const char* const kStageLoading;    // "Loading data..."
extern const char* const kStageUpsampling; // "Upsampling..."
extern const char* const kStageTransfering; // "Transfering..."

// The resource texts; %s is the reader's format name.
std::string InvalidFormatText(const std::string& format);      // "Cannot load image. Invalid or unexpected %s image format."
std::string InvalidColorFormatText(const std::string& format); // "Invalid color format in %s file."
std::string StreamReadErrorText(const std::string& format);    // "Stream read error in %s file."
std::string UnsupportedCompressionText(const std::string& format);

class TExtFormatGraphic : public TBitmap {
public:
    TExtFormatGraphic() = default;
    virtual ~TExtFormatGraphic() = default;

    TColorManager Converter;
    TImageProperties ImageHeader;
    uint64_t StreamOrigin = 0;
    TExtStream* SourceStream = nullptr;
    TExtRect RowProgressRect;
    TExtAbortQuery OnAbortQuery;
    TExtProgressEvent OnProgress;

    // Copies the header record, then the bitmap.
    void Assign(const TExtFormatGraphic& source);

    virtual bool ReadImageHeader(TExtStream& stream, int imageIndex);
    virtual void LoadFromStream(TExtStream& stream) = 0;
    virtual void LoadFromFile(const std::string& path);
    virtual void SaveToStream(class TExtOutput& out);
    bool AbortRequested() const { return OnAbortQuery ? OnAbortQuery() : false; }

    // The format name used in the error texts.
    virtual std::string FormatName() const = 0;

protected:
    void Progress(TProgressStage stage, int percent, bool redraw, const std::string& text);
    // Starts the row progress: the rectangle and the starting event.
    void BeginRows(const char* stage);
    // After row `row` of `height`: running event, abort query, rectangle
    // moved on. True when the load must stop.
    bool RowDone(uint32_t row, uint32_t height);
    // Sizes the bitmap. Refuses sizes it cannot hold or that the stream's
    // remaining bytes could not fill (at `maxPixelsPerByte` pixels per byte
    // of data at best), before anything is allocated.
    void SizeBitmap(uint32_t width, uint32_t height, int bitsPerPixel, const TExtStream& stream,
                    double maxPixelsPerByte);
    void SetPalette(const TExtPalette& pal);
};

// Where a writer puts its bytes.
class TExtOutput {
public:
    virtual ~TExtOutput() = default;
    virtual void Write(const void* data, size_t size) = 0;
};

// ---------------------------------------------------------------------------
// The registry

// A graphic class: its name, whether it is an extended reader, its content
// test and its factory. Platform classes and readers not built in have no
// test and are passed over by the finder.
struct TGraphicClass {
    const char* Name;
    bool ExtReader;
    bool (*AcceptsStream)(TExtStream& stream);
    std::unique_ptr<TExtFormatGraphic> (*Create)();
    // Formats without a signature, picked by their extension when no
    // content test accepts a file.
    bool ByExtension;
};

// The content test of a class, run on a file (false when it cannot be read).
bool AcceptsFile(const TGraphicClass& cls, const std::string& path);

enum : uint8_t { fkAnimation = 1, fkLayers = 2, fkPages = 4, fkRaster = 8, fkVector = 16 };

struct TClassEntry {
    const TGraphicClass* GraphicType;
    std::string TypeText;
    int32_t Users = 0;
};

struct TExtensionEntry {
    std::string Suffix;
    std::string SuffixText;
    uint8_t KindFlags = 0;
    TClassEntry* Owner = nullptr;
};

class TFileFormatList {
public:
    TFileFormatList() = default;
    ~TFileFormatList() { DropAll(); }
    TFileFormatList(const TFileFormatList&) = delete;
    TFileFormatList& operator=(const TFileFormatList&) = delete;

    void RegisterExtension(const std::string& extension, const std::string& classText, const std::string& ownText,
                           uint8_t kindFlags, bool replace, const TGraphicClass* cls);
    void UnregisterExtension(const std::string& extension, const TGraphicClass* cls);
    int ExtensionIndex(const std::string& extension) const;
    int ClassIndex(const TGraphicClass* cls) const;
    // The reader for a file by its content (the extension plays no part,
    // except for classes picked by extension). Throws EInvalidGraphic when
    // the file cannot be opened.
    const TGraphicClass* ClassForFile(const std::string& path) const;
    const TGraphicClass* ClassForStream(TExtStream& stream) const;
    void DropAll();

    const std::vector<std::unique_ptr<TClassEntry>>& ClassEntries() const { return classes_; }
    const std::vector<std::unique_ptr<TExtensionEntry>>& ExtensionEntries() const { return extensions_; }

    // The mirror of the program-wide picture format table: extension,
    // description and class, as registered.
    struct PictureFormat {
        std::string Extension;
        std::string Description;
        const TGraphicClass* GraphicType;
    };
    const std::vector<PictureFormat>& PictureFormats() const { return picture_; }

private:
    void LinkEntry(TExtensionEntry& e, const std::string& classText, const TGraphicClass* cls);
    void ReleaseClassEntry(TClassEntry* entry);
    void PictureRegister(const std::string& ext, const std::string& text, const TGraphicClass* cls);
    void PictureUnregisterClass(const TGraphicClass* cls);

    std::vector<std::unique_ptr<TClassEntry>> classes_;
    std::vector<std::unique_ptr<TExtensionEntry>> extensions_;
    std::vector<PictureFormat> picture_;
};

// The program's one registry, with the 40 extensions registered in order.
TFileFormatList& GlobalFileFormatList();

// The classes of the registration table.
namespace extclasses {
extern const TGraphicClass Bitmap, Icon, Metafile, JPEGImage, Targa, TIFF, EPS, PCX, RLA, SGI, PSD, PPM, Autodesk, PCD,
    GIF, CUT, PSP, PNG;
}
