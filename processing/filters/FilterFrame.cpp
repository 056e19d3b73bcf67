#include "FilterFrame.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {

// One per processor, or what ORVEK5_FILTER_THREADS says, as in the filter
// libraries.
int DefaultThreads()
{
    if (const char* env = std::getenv("ORVEK5_FILTER_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && n >= 1)
            return int(std::min<long>(n, 64));
    }
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp(n == 0 ? 1u : n, 1u, 64u));
}

// Set while this thread shares work with the pool: the progress and stop
// callbacks run then, and a filter started from inside them (the host lets
// events run there) works alone rather than wait for the pool it holds.
thread_local bool tSharing = false; // always set on the pool's own threads

struct TSharing {
    TSharing() { tSharing = true; }
    ~TSharing() { tSharing = false; }
};

// A fixed set of workers that wait for a job of n pieces; the caller takes
// pieces too and returns when every piece is done.
class TRowPool {
public:
    ~TRowPool() { Stop(); }

    void Run(int pieces, const std::function<void(int)>& piece)
    {
        if (pieces <= 0)
            return;
        if (pieces == 1) {
            piece(0);
            return;
        }
        std::lock_guard<std::mutex> runLock(runMutex_); // one job at a time
        EnsureWorkers(pieces - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &piece;
            pieces_ = pieces;
            next_.store(0);
            remaining_ = pieces;
            ++generation_;
        }
        wake_.notify_all();
        Work();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return remaining_ == 0; });
        job_ = nullptr;
    }

    // `pieces` pieces on the workers alone while the caller runs `beside`;
    // returns when both are done.
    void RunBeside(int pieces, const std::function<void(int)>& piece, const std::function<void()>& beside)
    {
        std::lock_guard<std::mutex> runLock(runMutex_);
        EnsureWorkers(pieces);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &piece;
            pieces_ = pieces;
            next_.store(0);
            remaining_ = pieces;
            ++generation_;
        }
        wake_.notify_all();
        std::exception_ptr failure;
        try {
            beside();
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return remaining_ == 0; });
        job_ = nullptr;
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void EnsureWorkers(int count)
    {
        while (int(workers_.size()) < count)
            workers_.emplace_back([this] { Loop(); });
    }

    void Work()
    {
        for (;;) {
            const int i = next_.fetch_add(1);
            if (i >= pieces_)
                return;
            (*job_)(i);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--remaining_ == 0)
                done_.notify_all();
        }
    }

    void Loop()
    {
        tSharing = true;
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_)
                    return;
                seen = generation_;
            }
            Work();
        }
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
        workers_.clear();
    }

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(int)>* job_ = nullptr;
    int pieces_ = 0;
    std::atomic<int> next_{0};
    int remaining_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

TRowPool& Pool()
{
    static TRowPool pool;
    return pool;
}

std::atomic<int> gThreads{0};

} // namespace

int FilterThreadCount()
{
    const int n = gThreads.load();
    return n > 0 ? n : DefaultThreads();
}

void SetFilterThreadCount(int count)
{
    gThreads.store(std::clamp(count, 0, 64));
}

void ParallelRows(int begin, int end, const std::function<void(int, int)>& fn)
{
    const int rows = end - begin;
    if (rows <= 0)
        return;
    const int threads = std::min(FilterThreadCount(), rows);
    if (threads <= 1 || tSharing) {
        fn(begin, end);
        return;
    }
    TSharing sharing;
    Pool().Run(threads, [&](int i) {
        const int first = begin + int(int64_t(rows) * i / threads);
        const int last = begin + int(int64_t(rows) * (i + 1) / threads);
        if (first < last)
            fn(first, last);
    });
}

namespace {

// Bands of a walk: at most this many, so progress and the stop query come
// often enough to follow and few enough to cost nothing beside the work.
constexpr int kMaxBands = 128;
thread_local int tCallerKeeps = 0;

// The pipelined walk: the calling thread reports progress and asks the stop
// query band by band, releasing each band to the workers only afterwards
// and working bands itself while it may not release more; the workers never
// wait for each other between bands.
class TBandWalk {
public:
    TBandWalk(const FilterRecord* record, int rows, int bandRows, int bands, const QString& text,
              const std::function<void(int, int)>& fn, bool canStop)
        : record_(record), rows_(rows), bandRows_(bandRows), bands_(bands), text_(text), fn_(fn), canStop_(canStop)
    {
    }

    bool Run(int threads)
    {
        Pool().RunBeside(threads - 1, [this](int) { Worker(); }, [this, threads] { Caller(threads); });
        if (failure_)
            std::rethrow_exception(failure_);
        return !stopped_.load();
    }

private:
    // The next released band nobody has taken, or -1 when there is none
    // now (wait is false) or will be none (after the last band or a halt).
    int Claim(bool wait)
    {
        for (;;) {
            int n = next_.load();
            const int released = released_.load();
            if (n >= bands_.load())
                return -1;
            if (n < released) {
                if (next_.compare_exchange_weak(n, n + 1))
                    return n;
                continue;
            }
            if (!wait)
                return -1;
            released_.wait(released);
        }
    }

    void Work(int band)
    {
        if (!failed_.load()) {
            const int y0 = band * bandRows_;
            try {
                fn_(y0, std::min(rows_, y0 + bandRows_));
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex_);
                if (!failure_)
                    failure_ = std::current_exception();
                failed_.store(true);
            }
        }
        completed_.fetch_add(1);
        completed_.notify_one();
    }

    void Worker()
    {
        for (int band = Claim(true); band >= 0; band = Claim(true))
            Work(band);
    }

    void Caller(int threads)
    {
        const int window = 2 * threads;
        int band = 0;
        while (band < bands_.load()) {
            if (band - completed_.load() >= window) {
                // Far enough ahead: work instead of releasing more.
                const int own = Claim(false);
                if (own >= 0) {
                    Work(own);
                } else {
                    const int seen = completed_.load();
                    if (band - seen >= window)
                        completed_.wait(seen);
                }
                continue;
            }
            ReportFilterProgress(record_, band * bandRows_, rows_, text_);
            if (failed_.load() || (canStop_ && FilterAbortRequested(record_))) {
                stopped_.store(!failed_.load());
                // Nobody takes a band from here on; the bands released
                // before are still worked.
                bands_.store(band);
                released_.store(INT_MAX);
                released_.notify_all();
                break;
            }
            released_.store(band + 1);
            released_.notify_all();
            ++band;
        }
        for (int own = Claim(false); own >= 0; own = Claim(false))
            Work(own);
        // Bands the workers still hold.
        for (int seen = completed_.load(); seen < bands_.load(); seen = completed_.load())
            completed_.wait(seen);
    }

    const FilterRecord* record_;
    const int rows_, bandRows_;
    std::atomic<int> bands_;
    const QString& text_;
    const std::function<void(int, int)>& fn_;
    const bool canStop_;
    std::atomic<int> next_{0}, released_{0}, completed_{0};
    std::atomic<bool> stopped_{false}, failed_{false};
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

} // namespace

bool RunBands(const FilterRecord* record, int rows, const QString& text, const std::function<void(int, int)>& fn,
              bool parallel, bool canStop)
{
    if (rows <= 0)
        return true;
    const int bandRows = std::max(1, (rows + kMaxBands - 1) / kMaxBands);
    const int bands = (rows + bandRows - 1) / bandRows;
    const int threads = parallel && !tSharing ? std::min(FilterThreadCount(), bands) : 1;
    if (threads <= 1) {
        for (int b = 0; b < bands; ++b) {
            const int y0 = b * bandRows;
            ReportFilterProgress(record, y0, rows, text);
            if (canStop && FilterAbortRequested(record))
                return false;
            fn(y0, std::min(rows, y0 + bandRows));
        }
        return true;
    }
    TBandWalk walk(record, rows, bandRows, bands, text, fn, canStop);
    TSharing sharing;
    return walk.Run(threads);
}

TCallerKeepsPicture::TCallerKeepsPicture(bool keeps) : keeps_(keeps)
{
    if (keeps_)
        ++tCallerKeeps;
}

TCallerKeepsPicture::~TCallerKeepsPicture()
{
    if (keeps_)
        --tCallerKeeps;
}

bool TCallerKeepsPicture::Active()
{
    return tCallerKeeps > 0;
}

TRecordBitmap::TRecordBitmap(FilterRecord* record) : record_(record)
{
    if (record_)
        bmp_ = BitmapFromHandles(record_->bitmap, record_->palette);
}

TRecordBitmap::~TRecordBitmap()
{
    if (record_ && bmp_)
        ReleaseBitmapHandles(std::move(bmp_), record_->bitmap, record_->palette);
}

bool TRecordBitmap::HasPixels() const
{
    return bmp_ && !bmp_->Empty() && bmp_->Width() > 0 && bmp_->Height() > 0;
}

void TRecordBitmap::TakeOver(TBitmap& other)
{
    if (!bmp_)
        return;
    QelImage* img = other.ReleaseHandle();
    QelPalette* pal = other.ReleasePalette();
    bmp_->AttachHandles(img, pal);
}

int32_t IntParamOr(const FilterRecord* record, int index, int32_t fallback)
{
    int32_t v = fallback;
    GetIntParam(record, index, v);
    return v;
}

float FloatParamOr(const FilterRecord* record, int index, float fallback)
{
    float v = fallback;
    GetFloatParam(record, index, v);
    return v;
}

std::vector<TRowSpan> SelectionSpans(const FilterRecord* record, int width, int height)
{
    std::vector<TRowSpan> spans(size_t(std::max(height, 0)));
    for (int y = 0; y < height; ++y) {
        int first = 0, last = width - 1;
        GetSelectionSpan(record, width, y, first, last);
        spans[size_t(y)].first = std::max(first, 0);
        spans[size_t(y)].last = std::min(last, width - 1);
    }
    return spans;
}

void LookupNormalise(TBitmap& bmp)
{
    const int bits = bmp.BitsPerPixel();
    if (bits == 24)
        return;
    if (bits == 8 && !IsColorPalette(&bmp))
        return;
    bmp.SetPixelFormat(pf24bit);
}

void Normalise8or24(TBitmap& bmp)
{
    const int bits = bmp.BitsPerPixel();
    if (bits != 8 && bits != 24)
        bmp.SetPixelFormat(pf24bit);
}

int PixelBytes(const TBitmap& bmp)
{
    return bmp.BitsPerPixel() == 8 ? 1 : 3;
}

std::unique_ptr<TBitmap> CopyOfBitmap(const TBitmap& bmp)
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(bmp);
    if (copy->Empty() != bmp.Empty())
        throw std::bad_alloc();
    return copy;
}
