// TThumbCache: the disk cache of thumbnails. Every thumbnail the browser
// makes is kept as a small JPEG file in the cache folder, and handed back
// the next time the same file is asked for in the same box. Entries stand in
// least-recently-used order; once their counted size passes the limit the
// oldest are thrown away. The list survives between runs in the index file
// "qel5_cache.qcf" in the cache folder.
//
// An entry belongs to one file in one box: full file name (extension
// included), file size, modification time and box size. The thumbnail's
// file name carries all four, so two boxes or two extensions never share a
// file, and a file edited in place gets a new one. A thumbnail file that
// does not belong to its entry (lost index, stale file) is written anew.
//
// The cache is safe to use from several threads at once: the entry list is
// guarded, and decoding, scaling and file writing run outside the lock.
#pragma once

#include "platform/Bitmap.h"
#include "qel_contract.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

struct TCacheItem {
    QString name;          // the image file's name, without folder
    uint32_t size = 0;     // low 32 bits of its size
    uint32_t timeLow = 0;  // modification time in 100 ns units since 1601
    uint32_t timeHigh = 0;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    int32_t sizeKB = 0;    // what it counts: 4 once stored
    double lastUse = 0;    // days since 30 December 1899
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    uint8_t bitsPerPixel = 0;
    QString thumbName;     // file name in the cache folder
    bool stored = false;
};

// How the cache makes a thumbnail from an image file: answers 0 and fills the
// bitmap (fitted into w x h) and info, else an error code.
using TThumbMaker = std::function<int(const QString& file, TBitmap& bitmap, int w, int h, FormatImageInfo& info)>;

class TThumbCache {
public:
    static constexpr int kIndexFieldBytes = 41;
    static constexpr int kMaxIndexName = 4000;

    TThumbCache();

    // The default maker is the codec host's thumbnail reader (GUI thread
    // only); workers pass one of their own to GetThumbnail.
    void SetMaker(TThumbMaker maker) { maker_ = std::move(maker); }

    // 0 when bitmap holds a thumbnail of the file fitting w x h.
    int GetThumbnail(const QString& fileName, TBitmap& bitmap, int w, int h, FormatImageInfo& info);
    int GetThumbnail(const QString& fileName, TBitmap& bitmap, int w, int h, FormatImageInfo& info,
                     const TThumbMaker& maker);

    void LoadSettings();
    void SaveSettings();
    void Clear();
    void SetMaxSizeMB(int mb);
    void SetLimitKB(int kb);
    void SetFolder(const QString& folder); // without trailing separator

    // Reading the state (tests, the configuration page).
    QString Folder() const;
    int TotalKB() const;
    int LimitKB() const;
    int MemLimitMB() const;
    bool Loaded() const;
    std::vector<TCacheItem> Entries() const;

    // The index file in the folder: false when none exists (a file with a
    // wrong signature counts as present and yields no entries).
    bool ReadIndex();
    bool WriteIndex();
    bool ImportLegacy();

private:
    static QString ThumbFileName(const TCacheItem& item);
    static bool MakeEntry(const QString& fileName, TCacheItem& item);
    static bool SafeEntryName(const QString& name);
    static double NowDateTime();
    void EvictLocked(int n);
    int FindLocked(const TCacheItem& item) const;
    void AppendLocked(TCacheItem item);
    void EraseLocked(size_t index);
    void RemoveLocked(int index, bool deleteFile);
    bool InOwnFolder(const QString& fileName) const;
    QString PathOf(const TCacheItem& item) const;

    mutable std::mutex mutex_;
    QString folder_;
    int totalKB_ = 0;
    int limitKB_ = 20480;
    int memLimitMB_ = 10;
    int64_t memLimitBytes_ = 10LL * 1048576;
    bool loaded_ = false;
    std::vector<TCacheItem> entries_;
    std::unordered_map<QString, int> namesHeld_; // how many entries have each name
    TThumbMaker maker_;
};

// The program's one cache.
TThumbCache& ThumbCache();

// ---- Thumbnails made off the GUI thread ----
// Code here keeps no state between calls and touches no GUI object, so any
// thread may run it.

// Fits w x h into the box keeping the aspect (at least 1 x 1); a picture
// that fits already keeps its size.
void FitIntoBox(int w, int h, int boxW, int boxH, int& outW, int& outH);
// The libjpeg scale numerator (over 8) that decodes a w x h JPEG to the
// smallest size still covering its fitted box size.
int JpegScaleFor(int w, int h, int boxW, int boxH);
// True when the file starts like a JPEG file.
bool LooksLikeJpeg(const QString& fileName);
// A JPEG file decoded at the smallest scale covering the box, then fitted
// into it. 0 when done.
int MakeJpegThumbnail(const QString& fileName, TBitmap& bitmap, int boxW, int boxH, FormatImageInfo& info);
// A file Qt's own readers can decode (PNG, BMP, GIF ...), fitted into the box.
int MakeQtThumbnail(const QString& fileName, TBitmap& bitmap, int boxW, int boxH, FormatImageInfo& info);
// The thread-safe maker: JPEG by libjpeg, else Qt's readers; 1 for files
// neither knows (the caller then asks the codec host on the GUI thread).
int MakeThumbnailAnyThread(const QString& fileName, TBitmap& bitmap, int boxW, int boxH, FormatImageInfo& info);
// Writing and reading the cache's JPEG files (quality 80).
bool SaveThumbJpeg(const QString& fileName, const TBitmap& bitmap);
bool LoadThumbJpeg(const QString& fileName, TBitmap& bitmap);

// Conversions between the program's bitmap and QImage (24 bits).
QImage BitmapToImage(const TBitmap& bitmap);
bool ImageToBitmap(const QImage& image, TBitmap& bitmap);
