/*
 * Converts a list of entries, each a file path optionally naming one page, into one output format
 * inside an output folder. Run plans every entry on the calling thread: Plan settles skips and
 * failures, picks a byte copy or a codec read/write, and fills per-job codec sessions. A pool of
 * worker threads then runs Work on each unsettled job: either Copy, or Read, Process and Write.
 * Codecs not known to be reentrant share one mutex. Every output goes through a temporary file
 * that is renamed over the target only on success. The calling thread hands finished reports to
 * OnFileDone, calls Pump while waiting, and returns the reports in entry order.
 */
#include "BatchConvert.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "SafeSaveFile.h"
#include "TavixSysUtils.h"
#include "formats/TavixFormatManager.h"
#include "processing/ResizeOperations.h"
#include "processing/TavixFilterManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Codecs whose slots keep nothing between calls beyond their session: they
// may run on several threads at once. Any other codec is called by one
// thread at a time.
bool IsReentrantFormat(const QString& shortName)
{
    return shortName == QLatin1String("JPEG") || shortName == QLatin1String("PNG");
}

// One mutex for the whole process, taken by every serial read and write, so two different serial
// codecs never run at the same time either.
std::mutex& SerialCodecLock()
{
    static std::mutex m;
    return m;
}

// The short name of row sub, or empty when sub is out of range or the row has no name; sub < 0 is
// tested before the unsigned cast, so negative values cannot wrap.
QString RowName(const FormatHeader& h, int sub)
{
    if (sub < 0 || uint32_t(sub) >= h.formatCount || !h.formats[sub].shortName)
        return QString();
    return QString::fromUtf8(h.formats[sub].shortName);
}

// The format short name of the codec that reads with this header: its
// first readable row (a codec that reads JPEG and something else would be
// named by its first).
QString ReadName(const FormatHeader& h)
{
    for (uint32_t i = 0; i < h.formatCount; ++i)
        if (h.formats[i].canRead)
            return RowName(h, int(i));
    return QString();
}

// Key for spotting output collisions. A target that does not exist yet has no canonical path, so
// its folder is canonicalised and the file name appended. For example, "out/../out/a.png" with
// "out" present becomes the absolute "…/out/a.png". If the folder is missing too, the plain
// absolute path is used.
QString CanonicalOrAbsolute(const QString& path)
{
    const QFileInfo fi(path);
    const QString c = fi.canonicalFilePath();
    if (!c.isEmpty())
        return c;
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? fi.absolutePath() : folder) + QLatin1Char('/') + fi.fileName();
}

// A new file with the target's name in a new folder beside the target; on
// Commit it is renamed over the target, when the codec wrote anything.
// Whatever does not commit leaves nothing behind.
class TBatchTarget {
public:
    explicit TBatchTarget(const QString& target) : file_(target, SafeSaveFile::Link::Replace) {}
    bool Create()
    {
        if (!file_.Create())
            return false;
        // The encoded name is kept in name_ so the char* handed to the codec as
        // FormatSession::fileName stays valid for the whole write.
        name_ = QFile::encodeName(file_.TempName());
        return true;
    }
    char* Name() { return name_.data(); }
    QString TempName() const { return file_.TempName(); }
    bool Commit()
    {
        // A missing or empty temporary file is never renamed over the target, so a codec that
        // reported success but wrote nothing leaves the old target in place.
        if (QFileInfo(file_.TempName()).size() <= 0)
            return false;
        return file_.Commit(false);
    }

private:
    SafeSaveFile file_;
    QByteArray name_;
};

// The codec's messages of a read, for the worker that runs it: a codec
// reports through a plain callback, on the thread that called it.
thread_local QStringList* tReadMessages = nullptr;

extern "C" {
// The numeric argument is ignored. The text goes to whichever list Read installed for this thread,
// and is dropped when none is installed.
static void CollectReadMessage(int32_t, const char* text)
{
    if (tReadMessages && text)
        tReadMessages->append(QString::fromUtf8(text));
}
}


} // namespace

struct TBatchConverter::Job {
    TBatchFileReport report;
    QString source; // without page suffix
    int page = 1;   // the codec's page is page - 1
    bool done = false; // settled while planning (skipped or failed)
    bool copy = false;
    // Reading.
    int readCodec = -1;
    // Serial is the default; Plan clears it only for JPEG or PNG codecs.
    bool readSerial = true;
    FormatSession readTemplate{};
    // Signature bytes read while planning; Read passes them to the codec as headBytes.
    std::vector<uint8_t> head;
    RawImageParams raw;
    // Owns the UTF-8 bytes that raw.fileName points to.
    QByteArray rawName;
    // Writing.
    int writeCodec = -1;
    int writeSub = -1;
    bool writeSerial = true;
    FormatSession writeTemplate{};
    FormatDescriptor row{};
};

// For an entry naming page 3 of scan.tif, with folder "/out//", extension ".png" and pageNumbers
// true, this gives "/out/scan_0003.png"; with pageNumbers false it gives "/out/scan.png". Trailing
// slashes are trimmed, but a lone "/" is kept. A dot at index 0 does not count, so ".hidden" keeps
// its whole name as the base.
QString BatchOutputPath(const QString& folder, const QString& entry, const QString& extension, bool pageNumbers)
{
    const bool hasPage = TFormatManager::HasPageSuffix(entry);
    const int page = hasPage ? TFormatManager::PageOfName(entry) : 0;
    QString ext = extension;
    if (page > 0 && pageNumbers)
        ext = QString::asprintf("_%.4d", page) + extension;
    const QString file = QFileInfo(TFormatManager::StripPageSuffix(entry)).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? file.left(dot) : file;
    QString dir = folder;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir + QLatin1Char('/') + base + ext;
}

// Format may be a filter text or a bare format name. An empty extension_ makes every Plan fail
// with "Cannot write the format".
TBatchConverter::TBatchConverter(TFormatManager& formats, TBatchConvertOptions options)
    : formats_(formats), options_(std::move(options))
{
    formatName_ = TFormatManager::FormatNameOfFilterText(options_.Format);
    if (formatName_.isEmpty())
        formatName_ = options_.Format.trimmed();
    extension_ = formats_.FirstExtensionOfFormat(formatName_);
}

QString TBatchConverter::OutputExtension() const
{
    return extension_;
}

QString TBatchConverter::OutputPathFor(const QString& entry) const
{
    return BatchOutputPath(options_.OutputFolder, entry, extension_, options_.PageNumbers);
}

// Checks run in a fixed order: extension, output collision, existing target, readability, copy
// decision, read codec, write codec. The target is claimed before the existing-file skip, so a
// skipped entry still blocks a later entry with the same output.
void TBatchConverter::Plan(const QString& entry, Job& job, std::vector<QString>& claimed)
{
    TBatchFileReport& r = job.report;
    r.Source = entry;
    auto fail = [&](const QString& why) {
        r.Result = TBatchResult::Failed;
        r.Error = why;
        job.done = true;
    };
    job.source = TFormatManager::StripPageSuffix(entry);
    job.page = TFormatManager::HasPageSuffix(entry) ? std::max(1, TFormatManager::PageOfName(entry)) : 1;
    if (extension_.isEmpty())
        return fail(QStringLiteral("Cannot write the format: ") + formatName_);
    r.Target = OutputPathFor(entry);
    // Two entries with the same name from different folders would land on
    // one output: the later one is not written over the earlier one's.
    const QString key = CanonicalOrAbsolute(r.Target);
    if (std::find(claimed.begin(), claimed.end(), key) != claimed.end())
        return fail(QStringLiteral("Another file of this batch is written as: ") + r.Target);
    claimed.push_back(key);
    if (QFileInfo::exists(r.Target) && !options_.Overwrite) {
        r.Result = TBatchResult::Skipped;
        job.done = true;
        return;
    }
    const QString unreadable = TFormatManager::UnreadableReason(job.source);
    if (!unreadable.isEmpty())
        return fail(QStringLiteral("Cannot read \"%1\": %2").arg(job.source, unreadable));

    // The script counts as processing only when a runner is set and the script is known to contain
    // image filters.
    const bool processing = (options_.Resize && options_.Width > 0 && options_.Height > 0) || options_.ConvertColors ||
                            (options_.RunScript && ScriptRunner && ScriptHasImageFilters);
    // A copy of a multi-page file would carry every page: an entry naming one
    // page is read and written.
    const bool onePage = TFormatManager::HasPageSuffix(entry);
    // With no processing and a whole file, a source whose detected format matches the writer's
    // format for the target is copied byte for byte instead of being decoded.
    if (!processing && !onePage && formats_.DetectFormatName(job.source) == formats_.WriteFormatNameOfFile(r.Target)) {
        job.copy = true;
        // Copying a file onto itself would go through the temporary file and rename for nothing,
        // so it is reported as skipped.
        if (CanonicalOrAbsolute(job.source) == key) { // the file is its own output
            r.Result = TBatchResult::Skipped;
            job.done = true;
        }
        return;
    }

    // The reading codec, as the viewer's read picks it.
    const TFormatManager::TReadChoice choice = formats_.ChooseReadCodec(entry, TFormatManager::ReadEntry::Batch);
    const int codec = choice.codec;
    if (codec < 0)
        return fail(QStringLiteral("Cannot read \"%1\": it is not an image in a format this program reads").arg(job.source));
    // The signature bytes are copied into the job here, so the worker's read does not depend on
    // the manager after planning moves on to other entries.
    formats_.ReadSignatureBytes(job.source);
    job.head.assign(formats_.SignatureBytes(), formats_.SignatureBytes() + formats_.SignatureSize());
    const TFormatItem& item = formats_.Codec(codec);
    job.readCodec = codec;
    job.readTemplate = item.session;
    // A codec its extension chose reads the file as that sub-format.
    if (choice.subFormat >= 0 && uint32_t(choice.subFormat) < item.header.formatCount)
        job.readTemplate.formatIndex = choice.subFormat;
    formats_.SetHostMemoryOnly(job.readTemplate);
    job.readTemplate.library = item.library;
    // The raw codec is always serial, as is every codec whose first readable row is neither JPEG
    // nor PNG.
    job.readSerial = !IsReentrantFormat(ReadName(item.header)) || codec == formats_.RawCodec();
    // Raw reads get their own copy of the manager's raw parameters, pointing at this job's file
    // name and size.
    if (codec == formats_.RawCodec()) {
        job.raw = formats_.RawParams();
        job.rawName = job.source.toUtf8();
        job.raw.fileName = job.rawName.constData();
        job.raw.fileSize = QFileInfo(job.source).size();
    }

    if (!formats_.FindWritableByExtension(r.Target, job.writeCodec, job.writeSub))
        return fail(QStringLiteral("Cannot write the format: ") + formatName_);
    const FormatSession* t = formats_.FormatTemplate(job.writeCodec, job.writeSub);
    const TFormatItem& out = formats_.Codec(job.writeCodec);
    if (!t)
        return fail(QStringLiteral("Cannot write the format: ") + formatName_);
    job.writeTemplate = *t;
    formats_.SetHostMemoryOnly(job.writeTemplate);
    job.writeTemplate.library = out.library;
    job.row = out.header.formats[job.writeSub];
    // A writer with pageInfo stays serial even for JPEG or PNG, because Write sets pageCount
    // through that pointer, which every copy of the template shares.
    job.writeSerial = !IsReentrantFormat(RowName(out.header, job.writeSub)) || job.writeTemplate.pageInfo != nullptr;
}

bool TBatchConverter::Read(Job& job, TBitmap& bitmap, QStringList& messages)
{
    const FormatHeader& h = formats_.Codec(job.readCodec).header;
    if (!h.open || !h.readPage || !h.close)
        return false;
    // The lock is deferred and taken only for serial codecs; reentrant ones run in parallel.
    std::unique_lock<std::mutex> serial(SerialCodecLock(), std::defer_lock);
    if (job.readSerial)
        serial.lock();
    FormatSession s = job.readTemplate;
    const QByteArray fileName = QFile::encodeName(job.source);
    s.fileName = const_cast<char*>(fileName.constData());
    s.bitmap = nullptr;
    s.palette = nullptr;
    s.headBytes = job.head.empty() ? nullptr : job.head.data();
    s.headSize = int32_t(job.head.size());
    s.page = job.page - 1;
    s.mode = FMT_MODE_READ;
    s.metaTags.count = 0;
    s.metaTags.items = nullptr;
    s.codecData = job.readCodec == formats_.RawCodec() ? &job.raw : nullptr;
    // What the codec says about the file (a damaged JPEG, say) comes back
    // with the file's report.
    s.message = CollectReadMessage;
    // Installs this call's message list for the thread and restores the previous one on every exit
    // path, including exceptions.
    struct Collect {
        QStringList* before;
        explicit Collect(QStringList& m) : before(tReadMessages) { tReadMessages = &m; }
        ~Collect() { tReadMessages = before; }
    } collect(messages);
    bool ok = false;
    // Tracks whether close is still owed if readPage throws, so the second try block can close the
    // session.
    bool opened = false;
    try {
        if (h.open(&s, FMT_MODE_READ) == 0) {
            opened = true;
            const int32_t pages = h.pageCount ? h.pageCount(&s) : 1;
            // Pages are 1-based in the job and 0-based for the codec. Asking for page 3 of a
            // 2-page file fails the check 2 < 2, so readPage is never called. Without a pageCount
            // slot, the file counts as one page.
            ok = job.page - 1 < std::max(pages, 1) && h.readPage(&s, job.page - 1) == 0;
            h.close(&s);
            opened = false;
        }
    } catch (...) {
        ok = false;
    }
    try {
        if (opened)
            h.close(&s);
        // releaseSession runs whether or not the read succeeded.
        if (h.releaseSession)
            h.releaseSession(&s);
    } catch (...) {
    }
    QelImage* img = s.bitmap;
    QelPalette* pal = s.palette;
    // The result is rejected unless the image block is valid and any palette has 0 to 256 entries;
    // on rejection, both handles returned by the codec are freed.
    if (!ok || !IsValidImageBlock(img) || (pal && (pal->count < 0 || pal->count > 256))) {
        qelImageFree(img);
        qelPaletteFree(pal);
        return false;
    }
    bitmap.AttachHandles(img, pal);
    // Device and custom pixel formats become 24-bit, so later filters and writers get a plain
    // format.
    if (bitmap.PixelFormat() == pfDevice || bitmap.PixelFormat() == pfCustom)
        bitmap.SetPixelFormat(pf24bit);
    return !bitmap.Empty();
}

bool TBatchConverter::Process(Job& job, TBitmap& bitmap)
{
    if (options_.Resize && options_.Width > 0 && options_.Height > 0) {
        ResizeParams p;
        p.width = options_.Width;
        p.height = options_.Height;
        p.useRatio = 1;
        p.ratio = 1.0f;
        p.method = std::clamp(options_.Interpolation, 0, 3);
        // With a 800×600 box and a 4000×2000 image, s = min(0.2, 0.3) = 0.2, giving 800×400. Each
        // side is at least 1 pixel.
        if (options_.KeepRatio) {
            // The image fits inside the box, whichever side of it is longer.
            const double s = std::min(double(p.width) / bitmap.Width(), double(p.height) / bitmap.Height());
            p.width = std::max(1, RoundToInt32(bitmap.Width() * s));
            p.height = std::max(1, RoundToInt32(bitmap.Height() * s));
        }
        // The resize filter runs only when the size actually changes.
        if (p.width != bitmap.Width() || p.height != bitmap.Height()) {
            if (RunFilterWithPointer(ResizeImageProc, bitmap, &p) != 0 || bitmap.Empty())
                return false;
        }
    }
    if (options_.ConvertColors) {
        // Colors 0 or below means plain 24-bit. Values 1 to 4 select codes[Colors-1], and anything
        // above 4 is treated as 4.
        if (options_.Colors <= 0) {
            if (bitmap.PixelFormat() != pf24bit && !bitmap.SetPixelFormat(pf24bit))
                return false;
        } else {
            static const int32_t codes[] = {888, 8, 444, 111};
            FilterProc depth = FilterManager().GetFilterProc(QStringLiteral("QEL_COLOR_DEPTH"));
            if (!depth)
                return false;
            FilterParamList list{};
            AllocParamList(1, &list);
            SetParamEntry(&list, 0, 1000, META_TYPE_LONG, 1, "Struct",
                          FilterValueInt(codes[std::min(options_.Colors, 4) - 1]), 0, 0);
            const int32_t r = RunFilterOnBitmap(depth, bitmap, &list);
            FreeParamList(&list);
            if (r != 0 || bitmap.Empty())
                return false;
        }
    }
    // The script receives the target path; a nonzero result fails the file.
    if (options_.RunScript && ScriptRunner) {
        if (ScriptRunner(bitmap, job.report.Target) != 0)
            return false;
    }
    return true;
}

bool TBatchConverter::Write(Job& job, TBitmap& bitmap)
{
    const FormatHeader& h = formats_.Codec(job.writeCodec).header;
    if (!h.open || !h.writePage || !h.close || !job.row.canWrite)
        return false;
    // Write limits are applied before the temporary file is created, so a bitmap the row cannot
    // take leaves no file behind.
    if (!TFormatManager::ApplyWriteLimits(job.row, bitmap, false))
        return false;
    TBatchTarget file(job.report.Target);
    if (!file.Create())
        return false;
    bool done = false;
    {
        std::unique_lock<std::mutex> serial(SerialCodecLock(), std::defer_lock);
        if (job.writeSerial)
            serial.lock();
        FormatSession s = job.writeTemplate;
        s.formatIndex = job.writeSub;
        s.mode = FMT_MODE_WRITE;
        s.fileName = file.Name();
        s.metaTags.count = 0;
        s.metaTags.items = nullptr;
        s.page = 0;
        if (s.pageInfo)
            s.pageInfo->pageCount = 1;
        // Ownership of the handles passes to the session for the write. They are attached back
        // afterwards whatever the result, so the bitmap owns whatever the codec left in the
        // session.
        s.bitmap = bitmap.ReleaseHandle();
        s.palette = bitmap.ReleasePalette();
        try {
            if (h.open(&s, FMT_MODE_WRITE) == 0) {
                done = h.writePage(&s) == 0;
                h.close(&s);
            }
        } catch (...) {
            done = false;
        }
        bitmap.AttachHandles(s.bitmap, s.palette);
    }
    // The lock has been released by this point, so the rename in Commit never runs under the codec
    // mutex.
    return done && file.Commit();
}

bool TBatchConverter::Copy(Job& job)
{
    QFile in(job.source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    TBatchTarget file(job.report.Target);
    if (!file.Create())
        return false;
    QFile out(file.TempName());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray buffer;
    // Copies in 1 MiB chunks; a short write returns early, leaving the temporary file uncommitted.
    for (;;) {
        buffer = in.read(1 << 20);
        if (buffer.isEmpty())
            break;
        if (out.write(buffer) != buffer.size())
            return false;
    }
    // The data is flushed and synced to disk before the rename, so a committed copy is complete.
    if (in.error() != QFileDevice::NoError || !out.flush() || ::fsync(out.handle()) != 0)
        return false;
    out.close();
    return file.Commit();
}

// Every outcome is written into the job's report. Exceptions are caught here, so a failing file
// never escapes a worker thread.
void TBatchConverter::Work(Job& job)
{
    if (job.done)
        return;
    TBatchFileReport& r = job.report;
    try {
        if (job.copy) {
            if (Copy(job)) {
                r.Result = TBatchResult::Copied;
            } else {
                r.Result = TBatchResult::Failed;
                r.Error = QStringLiteral("Cannot copy file: ") + job.source;
            }
            return;
        }
        TBitmap bitmap;
        QStringList said;
        if (!Read(job, bitmap, said)) {
            r.Result = TBatchResult::Failed;
            r.Error = QStringLiteral("Error reading image: \"%1\"").arg(r.Source);
            if (!said.isEmpty())
                r.Error += QStringLiteral(": ") + said.join(QStringLiteral("; "));
            return;
        }
        // Read, but the codec told what is wrong with the file: the picture
        // is shown in part.
        if (!said.isEmpty()) {
            r.Damaged = true;
            r.Warning = said.join(QStringLiteral("; "));
            // When SkipDamaged is set, a file the codec complained about is skipped without being
            // written.
            if (options_.SkipDamaged) {
                r.Result = TBatchResult::Skipped;
                return;
            }
        }
        if (!Process(job, bitmap)) {
            r.Result = TBatchResult::Failed;
            r.Error = QStringLiteral("Error during filter execution: \"%1\"").arg(r.Source);
            return;
        }
        if (bitmap.Empty() || !Write(job, bitmap)) {
            r.Result = TBatchResult::Failed;
            r.Error = QStringLiteral("Error writing image: \"%1\"").arg(r.Target);
            return;
        }
        r.Result = TBatchResult::Converted;
    } catch (...) {
        r.Result = TBatchResult::Failed;
        r.Error = QStringLiteral("Error converting \"%1\"").arg(r.Source);
    }
}

std::vector<TBatchFileReport> TBatchConverter::Run(const QStringList& entries)
{
    const int total = int(entries.size());
    std::vector<Job> jobs(static_cast<size_t>(total));
    std::vector<QString> claimed;
    // Planning asks the codec host, so it stays on this thread.
    for (int i = 0; i < total && !stop_; ++i) {
        Plan(entries[i], jobs[size_t(i)], claimed);
        if (Pump && i % 16 == 15)
            Pump();
    }

    // Uses Workers, or the hardware thread count if Workers is not positive. A count of 0 becomes
    // 1, and the total is capped at the number of entries: 8 cores and 3 entries give 3 threads.
    unsigned n = options_.Workers > 0 ? unsigned(options_.Workers) : std::thread::hardware_concurrency();
    n = std::clamp(n, 1u, unsigned(std::max(total, 1)));
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> finished;
    std::atomic<int> next{0};
    std::atomic<int> started{0};
    // Each worker decrements running under m as it exits; running reaching 0 is what lets the
    // collecting loop end.
    int running = int(n);
    std::vector<std::thread> pool;
    pool.reserve(n);
    for (unsigned w = 0; w < n; ++w) {
        pool.emplace_back([&] {
            for (;;) {
                if (stop_)
                    break;
                // fetch_add hands out each index exactly once across all workers.
                const int i = next.fetch_add(1);
                if (i >= total)
                    break;
                started.fetch_add(1);
                Work(jobs[size_t(i)]);
                std::lock_guard<std::mutex> lock(m);
                finished.push_back(i);
                cv.notify_all();
            }
            std::lock_guard<std::mutex> lock(m);
            --running;
            cv.notify_all();
        });
    }

    int done = 0;
    std::vector<char> reported(size_t(total), 0);
    for (;;) {
        std::deque<int> batch;
        bool end;
        {
            std::unique_lock<std::mutex> lock(m);
            // Waits at most 30 ms, so Pump keeps running on this thread even while no file
            // finishes.
            cv.wait_for(lock, std::chrono::milliseconds(30), [&] { return !finished.empty() || running == 0; });
            batch.swap(finished);
            // The loop ends only when every worker has exited and nothing is left queued. The
            // queue is swapped out under the lock, so callbacks run without holding it.
            end = running == 0 && batch.empty();
        }
        // OnFileDone runs on the calling thread, with a running count in completion order.
        for (int i : batch) {
            ++done;
            reported[size_t(i)] = 1;
            if (OnFileDone)
                OnFileDone(done, total, jobs[size_t(i)].report);
        }
        if (end)
            break;
        if (Pump)
            Pump();
    }
    // Every worker has exited by this point, so the joins only reclaim the threads.
    for (std::thread& t : pool)
        t.join();

    std::vector<TBatchFileReport> out;
    out.reserve(size_t(total));
    // Only reported jobs are returned, in entry order; a stopped run returns fewer reports than
    // entries.
    for (int i = 0; i < total; ++i)
        if (reported[size_t(i)])
            out.push_back(std::move(jobs[size_t(i)].report));
    return out;
}
