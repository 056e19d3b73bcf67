/*
 * Keeps a disk cache of thumbnail JPEGs, indexed by image file name, size, modification time and
 * box size, and holds the thread-free helpers that decode, fit and encode those thumbnails.
 * GetThumbnail looks an entry up under the mutex, loads or makes the picture with the lock
 * released, and then retakes the lock to record the result. Hits move to the back of entries_, so
 * the front always holds the least recently used entries, and those are the ones eviction takes
 * first. LoadSettings fills the list from the registry, the index or the legacy INI file.
 * SaveSettings and Clear write the list back, but SaveSettings does nothing until the settings
 * have been loaded or cleared.
 */
#include "ThumbCache.h"

#include "formats/TavixFormatManager.h"
#include "formats/jpeg/tavix_jpeg.h"
#include "platform/HostServices.h"
#include "platform/Registry.h"
#include "SafeSaveFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Binary index kept in the cache folder; ReadIndex and WriteIndex use it.
const char* const kIndexName = "qel5_cache.qcf";
// Older INI index, read only by ImportLegacy when no binary index exists.
const char* const kLegacyName = "qel5_cache.ini";
// Eight bytes that open every index file; a file not starting with them yields no entries.
const char kSignature[8] = {'Q', 'E', 'L', '5', 'C', 'H', '0', '2'};

// Registry key under the program's own key that holds SizeKB and Folder.
std::string CacheKey()
{
    return std::string(registry::kTavixKey) + "\\Oculen5\\cache";
}

// Folder used until LoadSettings reads a stored one or SetFolder replaces it.
QString DefaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/TAVIX/Oculen5/cache_thumbnails");
}

// 100 ns units since 1601, the time stamp the thumbnail names carry.
uint64_t FileTimeOf(const QDateTime& t)
{
    // Example: ms = 1500 gives (1 + 11644473600) * 10^7 + 500 * 10^4, which is whole seconds in
    // 100 ns units plus the leftover milliseconds.
    const qint64 ms = t.toMSecsSinceEpoch();
    return uint64_t((ms / 1000 + 11644473600LL) * 10000000LL + (ms % 1000) * 10000LL);
}

// Appends the raw bytes of v; WriteIndex builds each index record from these calls.
template <typename T> void Put(QByteArray& out, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T)); // the machine is little-endian, as the file is
    out.append(b, sizeof(T));
}

// memcpy reads a value from any offset, whatever its alignment in the byte array.
template <typename T> T Get(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Field layout shared by the index and the legacy data: size 0, timeLow 4, timeHigh 8, box 12/16,
// sizeKB 20, lastUse 24, then (index only) image size 32/36 and bits 40. That is 41 bytes in all,
// or 32 without the image part.
void FillFields(TCacheItem& e, const char* p, bool withImage)
{
    e.size = Get<uint32_t>(p);
    e.timeLow = Get<uint32_t>(p + 4);
    e.timeHigh = Get<uint32_t>(p + 8);
    e.boxWidth = Get<int32_t>(p + 12);
    e.boxHeight = Get<int32_t>(p + 16);
    e.sizeKB = Get<int32_t>(p + 20);
    e.lastUse = Get<double>(p + 24);
    if (withImage) {
        e.imageWidth = Get<int32_t>(p + 32);
        e.imageHeight = Get<int32_t>(p + 36);
        e.bitsPerPixel = Get<uint8_t>(p + 40);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TThumbCache

TThumbCache::TThumbCache() : folder_(DefaultFolder())
{
    // The default maker goes through the format manager; worker threads pass their own maker to
    // GetThumbnail instead.
    maker_ = [](const QString& file, TBitmap& bitmap, int w, int h, FormatImageInfo& info) {
        return FormatManager().LoadThumbnail(file, &bitmap, w, h, info);
    };
}

// Function-local static, built on first call; C++ makes that initialisation thread-safe.
TThumbCache& ThumbCache()
{
    static TThumbCache cache;
    return cache;
}

QString TThumbCache::Folder() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_;
}
int TThumbCache::TotalKB() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return totalKB_;
}
int TThumbCache::LimitKB() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return limitKB_;
}
int TThumbCache::MemLimitMB() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return memLimitMB_;
}
bool TThumbCache::Loaded() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}
std::vector<TCacheItem> TThumbCache::Entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

void TThumbCache::SetLimitKB(int kb)
{
    std::lock_guard<std::mutex> lock(mutex_);
    limitKB_ = kb;
}

void TThumbCache::SetFolder(const QString& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleaned so that InOwnFolder's string comparison against cleaned paths can match; for example
    // "/x/cache/" becomes "/x/cache".
    QString f = QDir::cleanPath(folder);
    folder_ = f;
}

void TThumbCache::SetMaxSizeMB(int mb)
{
    // A size of zero or below falls back to 10 MB.
    if (mb <= 0)
        mb = 10;
    std::lock_guard<std::mutex> lock(mutex_);
    memLimitMB_ = mb;
    memLimitBytes_ = int64_t(mb) * 1048576;
}

double TThumbCache::NowDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The base takes the current time zone, so the result counts local wall-clock days; for
    // example, noon on 31 December 1899 gives 1.5.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), now.timeZone());
    const qint64 localMs = base.msecsTo(now);
    return double(localMs) / 86400000.0;
}

QString TThumbCache::ThumbFileName(const TCacheItem& e)
{
    // Example: "a.jpg", size 1234, times 5 and 6, box 160x120 gives "a.jpg.1234.5.6.160x120.jpg".
    // The size passes through int32_t, so a low word of 2^31 or more prints as a negative number.
    return QStringLiteral("%1.%2.%3.%4.%5x%6.jpg")
        .arg(e.name)
        .arg(int32_t(e.size))
        .arg(e.timeLow)
        .arg(e.timeHigh)
        .arg(e.boxWidth)
        .arg(e.boxHeight);
}

bool TThumbCache::SafeEntryName(const QString& name)
{
    // Names from the index become paths that eviction deletes.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// False for a missing path or a directory, leaving e default. The box fields stay 0 and the caller
// sets them.
bool TThumbCache::MakeEntry(const QString& fileName, TCacheItem& e)
{
    e = TCacheItem{};
    const QFileInfo fi(fileName);
    if (!fi.isFile())
        return false;
    e.name = fi.fileName();
    // Only the low 32 bits are kept, so files whose sizes differ by a multiple of 4 GiB give the
    // same value.
    e.size = uint32_t(uint64_t(fi.size()) & 0xFFFFFFFFu);
    const uint64_t t = FileTimeOf(fi.lastModified());
    e.timeLow = uint32_t(t & 0xFFFFFFFFu);
    e.timeHigh = uint32_t(t >> 32);
    e.lastUse = NowDateTime();
    return true;
}

// True when the file sits directly in the cache folder. Such files are thumbnails themselves, so
// GetThumbnail makes them but never records them.
bool TThumbCache::InOwnFolder(const QString& fileName) const
{
    const QString dir = QFileInfo(fileName).absolutePath();
    return QDir::cleanPath(dir) == folder_;
}

QString TThumbCache::PathOf(const TCacheItem& e) const
{
    return folder_ + QLatin1Char('/') + e.thumbName;
}

// The caller holds mutex_. namesHeld_ counts the entries that carry each name, which feeds
// FindLocked's quick miss.
void TThumbCache::AppendLocked(TCacheItem item)
{
    ++namesHeld_[item.name];
    entries_.push_back(std::move(item));
}

void TThumbCache::EraseLocked(size_t index)
{
    const auto it = namesHeld_.find(entries_[index].name);
    // The count drops and the name leaves the map at zero, so a missing name always means that no
    // entry has it.
    if (it != namesHeld_.end() && --it->second <= 0)
        namesHeld_.erase(it);
    entries_.erase(entries_.begin() + std::ptrdiff_t(index));
}

int TThumbCache::FindLocked(const TCacheItem& e) const
{
    // A folder's first pass asks for names the cache has never seen.
    if (namesHeld_.find(e.name) == namesHeld_.end())
        return -1;
    // A match needs name, size, both time words and both box sizes; lastUse, the image fields and
    // thumbName are not compared.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const TCacheItem& x = entries_[i];
        if (x.name == e.name && x.size == e.size && x.timeLow == e.timeLow && x.timeHigh == e.timeHigh &&
            x.boxWidth == e.boxWidth && x.boxHeight == e.boxHeight)
            return int(i);
    }
    return -1;
}

void TThumbCache::RemoveLocked(int index, bool deleteFile)
{
    // Copied first, because the erase invalidates any reference into entries_.
    const TCacheItem e = entries_[size_t(index)];
    EraseLocked(size_t(index));
    totalKB_ -= e.sizeKB;
    if (deleteFile && SafeEntryName(e.thumbName)) {
        const QString path = PathOf(e);
        // The warning list belongs to the GUI thread; workers stay quiet.
        if (QFileInfo::exists(path) && !QFile::remove(path) && QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            HostServices().ReportWarning(0, QStringLiteral("Cannot delete file: ") + path);
    }
}

void TThumbCache::EvictLocked(int n)
{
    // Clamped so that asking for more than the list holds just empties it.
    n = std::min<int>(n, int(entries_.size()));
    for (int i = 0; i < n; ++i) {
        // The front is the least recently used entry, because hits and new entries both go to the
        // back.
        const TCacheItem& e = entries_.front();
        if (SafeEntryName(e.thumbName))
            QFile::remove(PathOf(e));
        totalKB_ -= e.sizeKB;
        EraseLocked(0);
    }
}

int TThumbCache::GetThumbnail(const QString& fileName, TBitmap& bitmap, int w, int h, FormatImageInfo& info)
{
    return GetThumbnail(fileName, bitmap, w, h, info, maker_);
}

int TThumbCache::GetThumbnail(const QString& fileName, TBitmap& bitmap, int w, int h, FormatImageInfo& info,
                              const TThumbMaker& maker)
{
    // When found is false, rec only carries the box. The file is still handed to the maker below
    // but is never cached.
    TCacheItem rec;
    const bool found = MakeEntry(fileName, rec);
    rec.boxWidth = w;
    rec.boxHeight = h;
    bool own = false;
    QString cachedPath;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Evicts in batches of 100. With the default 20480 KB limit and 4 KB per entry, the batch
        // runs once the count passes 5120 entries and frees 400 KB.
        if (totalKB_ > limitKB_)
            EvictLocked(100);
        own = InOwnFolder(fileName);
        if (found && !own) {
            rec.thumbName = ThumbFileName(rec);
            const int i = FindLocked(rec);
            if (i >= 0) {
                if (QFileInfo::exists(PathOf(entries_[size_t(i)])))
                    cachedPath = PathOf(entries_[size_t(i)]);
                else
                    RemoveLocked(i, false); // its file went: made again below
            }
        }
    }
    if (!cachedPath.isEmpty()) {
        TBitmap cached;
        // Decoded outside the lock. A stored picture larger than the requested box counts as a
        // failure.
        const bool ok = LoadThumbJpeg(cachedPath, cached) && cached.Width() <= w && cached.Height() <= h;
        std::lock_guard<std::mutex> lock(mutex_);
        // Looked up again because other threads may have changed the list while the file was
        // loading.
        const int i = FindLocked(rec);
        if (ok && i >= 0) {
            TCacheItem e = entries_[size_t(i)];
            e.lastUse = NowDateTime();
            // Moved to the back, which makes it the most recently used entry.
            EraseLocked(size_t(i));
            AppendLocked(e);
            info.width = e.imageWidth;
            info.height = e.imageHeight;
            info.bitsPerSample = e.bitsPerPixel;
            bitmap.Assign(cached);
            return 0;
        }
        // A thumbnail that will not load or does not fit loses its entry and its file, and is made
        // again below.
        if (i >= 0)
            RemoveLocked(i, true);
    }

    bitmap.Clear();
    const int rc = maker ? maker(fileName, bitmap, w, h, info) : 1;
    // An empty bitmap with code 0 still reports failure as 1.
    if (rc != 0 || bitmap.Empty())
        return rc != 0 ? rc : 1;
    if (own || !found)
        return 0;

    rec.imageWidth = info.width;
    rec.imageHeight = info.height;
    // Clamped to 0..255 so that the value fits the one-byte field.
    rec.bitsPerPixel = uint8_t(std::clamp(info.bitsPerSample, 0, 255));
    QString folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = folder_;
    }
    QDir().mkpath(folder);
    // A file of that name that no entry claims is stale: it is replaced.
    if (!SaveThumbJpeg(folder + QLatin1Char('/') + rec.thumbName, bitmap))
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // If the folder changed during the save, the file is not recorded in the new folder's list.
    if (folder != folder_)
        return 0;
    const int old = FindLocked(rec);
    if (old >= 0)
        RemoveLocked(old, false); // a twin made at the same time: keep one
    rec.stored = true;
    // Every stored thumbnail counts as 4 KB, whatever its real file size.
    rec.sizeKB = 4;
    totalKB_ += 4;
    AppendLocked(rec);
    return 0;
}

void TThumbCache::LoadSettings()
{
    const std::string key = CacheKey();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The current values serve as registry defaults, so missing keys change nothing.
        totalKB_ = registry::ReadInteger(key, "SizeKB", totalKB_);
        const QString f = QString::fromStdString(registry::ReadString(key, "Folder", folder_.toStdString()));
        if (!f.isEmpty())
            folder_ = QDir::cleanPath(f);
        loaded_ = true;
    }
    // The legacy INI file is tried only when no binary index file exists.
    if (!ReadIndex())
        ImportLegacy();
    // The counted size follows what the index holds, whatever the
    // registry remembered.
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: 300 entries read give totalKB_ = 1200.
    totalKB_ = 0;
    for (const TCacheItem& e : entries_)
        totalKB_ += e.sizeKB;
}

void TThumbCache::SaveSettings()
{
    // A run that never loaded the settings must not overwrite a chosen
    // folder with the default.
    bool hasEntries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!loaded_)
            return;
        const std::string key = CacheKey();
        registry::WriteInteger(key, "SizeKB", totalKB_);
        registry::WriteString(key, "Folder", folder_.toStdString());
        hasEntries = !entries_.empty();
    }
    // With an empty list the index is left as it is; Clear writes it itself.
    if (hasEntries)
        WriteIndex();
}

void TThumbCache::Clear()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the cache's own files go; anything else in the folder stays.
        for (const TCacheItem& e : entries_)
            if (SafeEntryName(e.thumbName))
                QFile::remove(PathOf(e));
        entries_.clear();
        namesHeld_.clear();
        totalKB_ = 0;
        loaded_ = true;
    }
    // Clear set loaded_, so SaveSettings also writes to the registry here.
    SaveSettings();
    // Writes an index holding only the signature, which empties the one on disk.
    WriteIndex();
}

bool TThumbCache::ReadIndex()
{
    QString folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = folder_;
    }
    QFile f(folder + QLatin1Char('/') + QLatin1String(kIndexName));
    if (!f.exists())
        return false;
    // An unreadable or foreign file returns true with no entries, so ImportLegacy is not tried.
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray all = f.readAll();
    if (all.size() < 8 || std::memcmp(all.constData(), kSignature, 8) != 0)
        return true;
    std::vector<TCacheItem> read;
    // Each record is a uint16 L (name bytes plus one NUL), the name, a uint16 D, then D field
    // bytes. For "a.jpg": L = 6, D = 41, 51 bytes in all.
    qsizetype pos = 8;
    const char* p = all.constData();
    while (pos < all.size()) {
        // A damaged or foreign entry ends the reading; what came before stays.
        if (pos + 2 > all.size())
            break;
        const int L = Get<uint16_t>(p + pos);
        pos += 2;
        // L must cover at least the NUL and at most kMaxIndexName bytes plus it, and the D field
        // must fit in what remains.
        if (L < 1 || L > kMaxIndexName + 1 || pos + L + 2 > all.size())
            break;
        TCacheItem e;
        e.name = QString::fromUtf8(p + pos, L - 1);
        pos += L;
        const int D = Get<uint16_t>(p + pos);
        pos += 2;
        // A D larger than 41 is accepted; FillFields reads the first 41 bytes and the rest are
        // skipped.
        if (D < kIndexFieldBytes || pos + D > all.size())
            break;
        FillFields(e, p + pos, true);
        pos += D;
        // An unsafe name drops only its own record. The lengths are known, so reading goes on.
        if (!SafeEntryName(e.name))
            continue;
        e.thumbName = ThumbFileName(e);
        e.stored = true;
        e.sizeKB = 4;
        read.push_back(e);
    }
    // Appended to the list as it stands; nothing is cleared first.
    std::lock_guard<std::mutex> lock(mutex_);
    for (TCacheItem& e : read)
        AppendLocked(std::move(e));
    return true;
}

bool TThumbCache::WriteIndex()
{
    QByteArray out(kSignature, 8);
    QString folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = folder_;
        for (const TCacheItem& e : entries_) {
            if (!e.stored)
                continue;
            // Names are cut to kMaxIndexName UTF-8 bytes, the most ReadIndex accepts.
            const QByteArray name = e.name.toUtf8().left(kMaxIndexName);
            Put<uint16_t>(out, uint16_t(name.size() + 1));
            out.append(name);
            out.append('\0');
            Put<uint16_t>(out, uint16_t(kIndexFieldBytes));
            Put<uint32_t>(out, e.size);
            Put<uint32_t>(out, e.timeLow);
            Put<uint32_t>(out, e.timeHigh);
            Put<int32_t>(out, e.boxWidth);
            Put<int32_t>(out, e.boxHeight);
            Put<int32_t>(out, e.sizeKB);
            Put<double>(out, e.lastUse);
            Put<int32_t>(out, e.imageWidth);
            Put<int32_t>(out, e.imageHeight);
            Put<uint8_t>(out, e.bitsPerPixel);
        }
    }
    if (!QDir().mkpath(folder))
        return false;
    // True only when opening, the full write and the commit all succeed.
    SafeSaveFile f(folder + QLatin1Char('/') + QLatin1String(kIndexName));
    return f.Open() && f.write(out) == out.size() && f.Commit();
}

bool TThumbCache::ImportLegacy()
{
    // Done at once on the calling thread: the list has one owner at a time.
    QString folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = folder_;
    }
    const QString path = folder + QLatin1Char('/') + QLatin1String(kLegacyName);
    if (!QFileInfo(path).isFile())
        return false;
    QSettings ini(path, QSettings::IniFormat);
    // Items are keyed "Files/" plus a five-digit index; i = 7 gives "Files/00007_fn" and
    // "Files/00007_dt".
    const int n = ini.value(QStringLiteral("Options/numItems"), 0).toInt();
    std::vector<TCacheItem> read;
    for (int i = 0; i < n && i < 1000000; ++i) {
        const QString prefix = QStringLiteral("Files/%1").arg(i, 5, 10, QLatin1Char('0'));
        const QString name = ini.value(prefix + QStringLiteral("_fn")).toString();
        const QByteArray dt = QByteArray::fromHex(ini.value(prefix + QStringLiteral("_dt")).toString().toLatin1());
        // _dt holds the fields as hex and needs at least 32 bytes (through lastUse). The image
        // fields stay 0.
        if (dt.size() < 32 || !SafeEntryName(name))
            continue;
        TCacheItem e;
        e.name = name;
        FillFields(e, dt.constData(), false);
        e.thumbName = ThumbFileName(e);
        e.stored = true;
        e.sizeKB = 4;
        read.push_back(e);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (TCacheItem& e : read)
        AppendLocked(std::move(e));
    // True whenever the INI file exists, even if it yields no entries.
    return true;
}

// ---------------------------------------------------------------------------
// Thumbnails made on any thread

void FitIntoBox(int w, int h, int boxW, int boxH, int& outW, int& outH)
{
    outW = w;
    outH = h;
    // Non-positive sizes come back unchanged.
    if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0)
        return;
    if (w <= boxW && h <= boxH)
        return;
    // Compares aspect ratios without division. For 4000x3000 into 160x120, 480000 >= 480000, so
    // width wins and gives 160x120. For 1000x3000, height wins and gives 40x120.
    if (int64_t(w) * boxH >= int64_t(h) * boxW) {
        outW = boxW;
        outH = int(std::lrint(double(h) * boxW / w)); // current rounding mode: half to even
    } else {
        outH = boxH;
        outW = int(std::lrint(double(w) * boxH / h));
    }
    // Very thin pictures still get at least one pixel each way.
    outW = std::max(1, outW);
    outH = std::max(1, outH);
}

int JpegScaleFor(int w, int h, int boxW, int boxH)
{
    int fw, fh;
    FitIntoBox(w, h, boxW, boxH, fw, fh);
    // Smallest num whose decoded size covers the fitted size. For 200x150 into 160x120, num 6
    // gives 150x113, which is too small, and 7 gives 175x132, so the answer is 7.
    for (int num = 1; num < 8; ++num) {
        // libjpeg rounds scaled sizes up.
        const int64_t sw = (int64_t(w) * num + 7) / 8;
        const int64_t sh = (int64_t(h) * num + 7) / 8;
        if (sw >= fw && sh >= fh)
            return num;
    }
    return 8;
}

bool LooksLikeJpeg(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.read(3);
    // The JPEG start-of-image marker followed by the first byte of the next marker.
    return b.size() == 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF;
}

namespace {

// Decodes JPEG bytes at scale num/8 into a 24-bit QImage; null on failure.
// Kept free of C++ objects with destructors between setjmp and the library
// calls, so a longjmp skips nothing.
bool DecodeJpegScaled(const QByteArray& bytes, int boxW, int boxH, QImage& out, int& fullW, int& fullH, int& bits)
{
    TJpegDecompress st;
    st.cinfo.err = StandardJpegErrors(st.err);
    QImage* target = &out;
    // Library errors longjmp back here, and the function returns false.
    if (setjmp(st.err.jump))
        return false;
    jpeg_create_decompress(&st.cinfo);
    st.created = true;
    jpeg_mem_src(&st.cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    if (jpeg_read_header(&st.cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    fullW = int(st.cinfo.image_width);
    fullH = int(st.cinfo.image_height);
    bits = st.cinfo.num_components == 1 ? 8 : 24;
    // Oversized images are refused from the header alone, before any pixel memory is allocated.
    if (int64_t(fullW) * fullH > int64_t(JpegLimits().maxPixels))
        return false;
    // A box of zero or less decodes at full size (8/8), as LoadThumbJpeg uses it.
    st.cinfo.scale_num = unsigned(boxW > 0 ? JpegScaleFor(fullW, fullH, boxW, boxH) : 8);
    st.cinfo.scale_denom = 8;
    if (st.cinfo.jpeg_color_space == JCS_CMYK || st.cinfo.jpeg_color_space == JCS_YCCK)
        st.cinfo.out_color_space = JCS_CMYK;
    else
        st.cinfo.out_color_space = JCS_RGB;
    st.cinfo.dct_method = JDCT_ISLOW;
    st.cinfo.mem->max_memory_to_use = JpegLimits().maxLibraryMemory;
    jpeg_start_decompress(&st.cinfo);
    // These are the scaled output sizes, which can be smaller than fullW x fullH.
    const int ow = int(st.cinfo.output_width), oh = int(st.cinfo.output_height);
    const bool cmyk = st.cinfo.out_color_space == JCS_CMYK;
    *target = QImage(ow, oh, QImage::Format_RGB888);
    if (target->isNull())
        return false;
    std::vector<unsigned char> cmykRow(cmyk ? size_t(ow) * 4 : 0);
    while (st.cinfo.output_scanline < st.cinfo.output_height) {
        const int row = int(st.cinfo.output_scanline);
        // RGB rows decode straight into the image; CMYK rows go through a four-byte-per-pixel
        // buffer.
        JSAMPROW r = cmyk ? cmykRow.data() : target->scanLine(row);
        jpeg_read_scanlines(&st.cinfo, &r, 1);
        if (cmyk) {
            // Adobe files store inverted CMYK.
            uchar* d = target->scanLine(row);
            for (int x = 0; x < ow; ++x) {
                const int k = cmykRow[size_t(x) * 4 + 3];
                // Each channel is scaled by K; C = 255 with K = 128 gives 128.
                d[x * 3] = uchar(cmykRow[size_t(x) * 4] * k / 255);
                d[x * 3 + 1] = uchar(cmykRow[size_t(x) * 4 + 1] * k / 255);
                d[x * 3 + 2] = uchar(cmykRow[size_t(x) * 4 + 2] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&st.cinfo);
    return true;
}

QImage FitImage(const QImage& img, int boxW, int boxH)
{
    int fw, fh;
    FitIntoBox(img.width(), img.height(), boxW, boxH, fw, fh);
    // Returns the same image when no scaling is needed; otherwise it scales smoothly to the fitted
    // size.
    if (fw == img.width() && fh == img.height())
        return img;
    return img.scaled(fw, fh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage BitmapToImage(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    const QImage v = bitmap.View();
    return v.convertToFormat(QImage::Format_RGB888);
}

bool ImageToBitmap(const QImage& image, TBitmap& bitmap)
{
    if (image.isNull())
        return false;
    // Rows are copied as BGR, three bytes per pixel, into the 24-bit bitmap.
    const QImage src = image.convertToFormat(QImage::Format_BGR888);
    bitmap.Clear();
    bitmap.SetPixelFormat(pf24bit);
    if (!bitmap.SetSize(src.width(), src.height()))
        return false;
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), src.constScanLine(y), size_t(src.width()) * 3);
    return true;
}

int MakeJpegThumbnail(const QString& fileName, TBitmap& bitmap, int boxW, int boxH, FormatImageInfo& info)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = f.readAll();
    QImage img;
    int fw = 0, fh = 0, bits = 0;
    if (!DecodeJpegScaled(bytes, boxW, boxH, img, fw, fh, bits) || img.isNull())
        return 1;
    if (!ImageToBitmap(FitImage(img, boxW, boxH), bitmap))
        return 1;
    // info reports the full image size and component bits, not the thumbnail's size.
    info.width = fw;
    info.height = fh;
    info.bitsPerSample = bits;
    return 0;
}

int MakeQtThumbnail(const QString& fileName, TBitmap& bitmap, int boxW, int boxH, FormatImageInfo& info)
{
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    const QByteArray fmt = reader.format();
    // Only PNG, BMP and GIF, judged by content, are accepted; any other format returns 1 so that
    // the caller can use another maker.
    if (fmt != "png" && fmt != "bmp" && fmt != "gif")
        return 1;
    const QSize size = reader.size();
    // The size comes from the header, so the pixel limit is checked before decoding.
    if (!size.isValid() || int64_t(size.width()) * size.height() > int64_t(JpegLimits().maxPixels))
        return 1;
    QImage img = reader.read();
    if (img.isNull())
        return 1;
    // Alpha gives 32, deeper than 8 bits gives 24, and otherwise the depth itself, for example 8
    // for a paletted GIF.
    const int bits = img.hasAlphaChannel() ? 32 : img.depth() > 8 ? 24 : img.depth();
    // Transparent parts show on white, as in a tile.
    if (img.hasAlphaChannel()) {
        QImage flat(img.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, img);
        p.end();
        img = flat;
    }
    if (!ImageToBitmap(FitImage(img, boxW, boxH), bitmap))
        return 1;
    info.width = size.width();
    info.height = size.height();
    info.bitsPerSample = bits;
    return 0;
}

int MakeThumbnailAnyThread(const QString& fileName, TBitmap& bitmap, int boxW, int boxH, FormatImageInfo& info)
{
    if (LooksLikeJpeg(fileName))
        return MakeJpegThumbnail(fileName, bitmap, boxW, boxH, info);
    return MakeQtThumbnail(fileName, bitmap, boxW, boxH, info);
}

namespace {

// Its destructor destroys the compressor once created and frees the memory buffer, including after
// a longjmp return.
struct EncodeState {
    jpeg_compress_struct cinfo{};
    TJpegErrorManager err{};
    bool created = false;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    ~EncodeState()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        free(mem);
    }
};

bool EncodeJpeg(const QImage& rgb, QByteArray& out)
{
    EncodeState st;
    st.cinfo.err = StandardJpegErrors(st.err);
    if (setjmp(st.err.jump))
        return false;
    jpeg_create_compress(&st.cinfo);
    st.created = true;
    jpeg_mem_dest(&st.cinfo, &st.mem, &st.memSize);
    st.cinfo.image_width = JDIMENSION(rgb.width());
    st.cinfo.image_height = JDIMENSION(rgb.height());
    st.cinfo.input_components = 3;
    st.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&st.cinfo);
    // Quality 80, forced to baseline.
    jpeg_set_quality(&st.cinfo, 80, TRUE);
    jpeg_start_compress(&st.cinfo, TRUE);
    while (st.cinfo.next_scanline < st.cinfo.image_height) {
        // Rows are read directly, so rgb must be three bytes per pixel in RGB order, which
        // BitmapToImage provides.
        JSAMPROW r = const_cast<uchar*>(rgb.constScanLine(int(st.cinfo.next_scanline)));
        jpeg_write_scanlines(&st.cinfo, &r, 1);
    }
    jpeg_finish_compress(&st.cinfo);
    // Copied out before EncodeState frees the library's buffer.
    out = QByteArray(reinterpret_cast<const char*>(st.mem), qsizetype(st.memSize));
    return true;
}

} // namespace

bool SaveThumbJpeg(const QString& fileName, const TBitmap& bitmap)
{
    const QImage rgb = BitmapToImage(bitmap);
    if (rgb.isNull())
        return false;
    QByteArray bytes;
    if (!EncodeJpeg(rgb, bytes))
        return false;
    // A thumbnail is made again when lost: no wait for the disk.
    SafeSaveFile f(fileName);
    return f.Open() && f.write(bytes) == bytes.size() && f.Commit(false);
}

bool LoadThumbJpeg(const QString& fileName, TBitmap& bitmap)
{
    QFile f(fileName);
    // Files above 16 MiB are refused before they are read.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024)
        return false;
    const QByteArray bytes = f.readAll();
    QImage img;
    int w = 0, h = 0, bits = 0;
    // Decoded at full size; GetThumbnail checks the size against the box itself.
    if (!DecodeJpegScaled(bytes, 0, 0, img, w, h, bits))
        return false;
    return ImageToBitmap(img, bitmap);
}
