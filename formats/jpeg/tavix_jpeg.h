// TJPEGImage: the program's JPEG picture. It holds a JPEG file's compressed
// bytes, decodes them into a TBitmap on demand and encodes a bitmap into JPEG
// bytes on demand, with libjpeg-turbo (libjpeg 6b interface) doing the work.
//
// Decoded colour rows are written by the library straight into the bitmap's
// rows in blue, green, red order; grey files decode to 8 bits with a
// 256-level grey colour table; CMYK and YCCK files are converted to 24 bits
// one row at a time.
//
// libjpeg reports fatal errors through our error manager, which jumps back
// (longjmp) to the entry that called the library; the error becomes a C++
// exception only there, so no exception ever runs through libjpeg's frames.
#pragma once

#include "GraphicErrors.h"
#include "platform/Bitmap.h"
#include "readers/JpegErrorManager.h"

#include <QRect>
#include <QString>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

class QIODevice;
class QPainter;
class QRectF;

// ---------------------------------------------------------------------------
// Exceptions
// ---------------------------------------------------------------------------

// An operation the picture does not allow.
class EInvalidGraphicOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A libjpeg error: the text is "JPEG error #<message code>"; detail() holds
// the library's own wording for logs and warnings.
class EJPEG : public EInvalidGraphic {
public:
    EJPEG(int code, std::string detail);
    int code() const { return code_; }
    const std::string& detail() const { return detail_; }

private:
    int code_;
    std::string detail_;
};

// ---------------------------------------------------------------------------
// The libjpeg error manager shared by the program's JPEG glue
// ---------------------------------------------------------------------------

// (TJpegErrorManager and StandardJpegErrors: readers/JpegErrorManager.h)

// The C++ error for a fatal library error: EJPEG ("JPEG error #%d").
[[noreturn]] void RaiseJpegError(const TJpegErrorManager& mgr);

// Limits that protect against hostile files. A progressive file may carry
// any number of scans, each of which makes the decoder revisit the whole
// coefficient buffer; like libjpeg-turbo's own fuzz targets we stop after
// 500 scans. The pixel count is checked before the bitmap is made, and
// libjpeg's own working memory (coefficient buffers of multi-scan files) is
// bounded as well.
struct TJpegLimits {
    int maxScans = 500; // QEL_JPEG_MAX_SCANS
    int64_t maxPixels = QEL_MAX_IMAGE_PIXELS;
    long maxLibraryMemory = 2047L * 1024 * 1024;
};
TJpegLimits& JpegLimits();

// ---------------------------------------------------------------------------
// Shared compressed data
// ---------------------------------------------------------------------------

// What two TJPEGImage objects may share: the compressed bytes and the facts
// of the file's header. Copies made by Assign share one object (reference
// counted through shared_ptr) until one of them reads or encodes anew.
struct TJPEGData {
    std::vector<uint8_t> data; // the JPEG file's bytes; empty when none
    bool hasData = false;      // bytes were read, or an encode ran (0 bytes for an empty bitmap)
    int width = 0;
    int height = 0;
    bool greyscale = false;    // one component in the file, or encoded grey
};

enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// ---------------------------------------------------------------------------
// TJPEGImage
// ---------------------------------------------------------------------------

class TJPEGImage {
public:
    // (sender, stage, percent, redraw now, changed rows, text)
    using ProgressEvent =
        std::function<void(TJPEGImage& sender, TProgressStage stage, int percent, bool redrawNow,
                           const QRect& changed, const QString& text)>;
    // Answers true to stop the running decode or encode.
    using AbortQuery = std::function<bool(TJPEGImage* sender)>;
    // A corrupt-data or truncation warning from the library while decoding
    // (the decode goes on); the text is the library's wording.
    using WarningEvent = std::function<void(TJPEGImage& sender, int code, const QString& text)>;

    TJPEGImage();
    ~TJPEGImage();
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    // Settings (defaults: smoothing on, colour, 24-bit output unless the
    // screen has 8 bits or fewer, quality 90, no incremental display, no
    // progressive writing, best quality, full size).
    bool Smoothing = true;
    bool Greyscale = false;
    TJPEGPixelFormat OutputDepth = jf24Bit;
    int Quality = 90; // 1..100; values outside are clamped by the library
    bool IncrementalDisplay = false;
    bool ProgressiveWrite = false;
    TJPEGPerformance FastDecode = jpBestQuality;
    TJPEGScale Scale() const { return scale_; }
    void SetScale(TJPEGScale s);

    ProgressEvent OnProgress;
    AbortQuery OnAbortQuery;
    WarningEvent OnWarning;
    std::function<void(TJPEGImage&)> OnChange;

    // Copies: from another JPEG image the compressed data is shared and a
    // decoded bitmap copied; from a bitmap the pixels are copied and the
    // compressed data dropped (it is made again on the next save).
    void Assign(const TJPEGImage& source);
    void Assign(const TBitmap& source);
    // Takes over a bitmap without copying it (the codec's write road).
    void AssignBitmap(std::unique_ptr<TBitmap> bitmap);
    // The destination becomes a copy of the decoded bitmap.
    void AssignTo(TBitmap& dest);

    void Draw(QPainter& painter, const QRectF& target);
    bool Equals(const TJPEGImage& other) const;
    bool Empty() const;
    int Width();
    int Height();
    void SetWidth(int);  // raise EInvalidGraphicOperation
    void SetHeight(int);

    // The bitmap's palette when decoded; else the temporary palette (given by
    // an owner, or a half-tone palette for 24-bit output on a display of 8
    // bits or fewer); else none.
    const QelPalette* GetPalette();
    // Keeps a copy of the palette as the temporary palette; 8-bit colour
    // output then maps to its entries. A decoded bitmap with another
    // palette is dropped.
    void SetPalette(const QelPalette* palette);

    // Reading: all bytes from the stream's position to its end; ReadData a
    // 32-bit little-endian byte count and that many bytes. Both read the
    // header (size, grey, multi-scan) and raise EJPEG for a corrupt one.
    void LoadFromStream(QIODevice& stream);
    void LoadFromMemory(const uint8_t* bytes, size_t count);
    void LoadFromMemory(std::vector<uint8_t> bytes);
    void LoadFromFile(const QString& fileName);
    void ReadData(QIODevice& stream);
    // Writing: encodes first when no compressed data exists. SaveToFile
    // writes a new file beside the target and renames it over the target
    // only when everything was written; a cancelled encode raises EAbort and
    // leaves the target untouched.
    void SaveToStream(QIODevice& stream);
    void SaveToFile(const QString& fileName);
    void WriteData(QIODevice& stream);

    void LoadFromClipboardFormat();
    void SaveToClipboardFormat();

    // The decoded bitmap, decoding first when there is none.
    TBitmap& GetBitmap();
    // The bitmap being decoded or decoded already (null when none); a
    // progress handler may draw it while rows arrive.
    const TBitmap* CurrentBitmap() const { return bitmap_.get(); }
    // Hands the decoded bitmap over (decoding first); the image keeps its
    // compressed data.
    std::unique_ptr<TBitmap> TakeBitmap();
    // Hands over the bitmap it holds, without decoding (null when none).
    std::unique_ptr<TBitmap> ReleaseBitmap() { return std::move(bitmap_); }

    // Encodes the bitmap into new compressed data. A cancel leaves the data
    // empty and makes WasAborted() true.
    void Compress();
    bool WasAborted() const { return aborted_; }
    // Rows of the last decode that hold decoded data (all of them unless it
    // was aborted).
    int DecodedRows() const { return decodedRows_; }

    bool AbortRequested();

    const TJPEGData& Data() const { return *data_; }
    bool HasData() const { return data_->hasData; }

    // Screen depth as measured once; 8 bits or fewer switch the default
    // output depth to 8-bit.
    static int ScreenBitsPerPixel();

    // Internals reached from the C callbacks of libjpeg.
    void MonitorProgress(j_common_ptr cinfo);
    struct DecodeJob;
    struct EncodeJob;

private:
    void NewData();
    void FreeBitmap();
    void Changed();
    void ReadHeader();
    void CalcScaledSize();
    void Decode();
    void Progress(TProgressStage stage, int percent, bool redraw, const QRect& r, const QString& text);

    std::shared_ptr<TJPEGData> data_;
    std::unique_ptr<TBitmap> bitmap_;
    int scaledWidth_ = 0;
    int scaledHeight_ = 0;
    QelPalette* tempPal_ = nullptr;
    TJPEGScale scale_ = jsFullSize;
    bool needRecalc_ = true;
    bool paletteModified_ = false;
    bool aborted_ = false;
    int decodedRows_ = 0;
    // Library progress monitor state.
    int64_t lastTick_ = -1;
    int lastPercent_ = -1;
    int lastRow_ = 0;
    bool decoding_ = false;
};
