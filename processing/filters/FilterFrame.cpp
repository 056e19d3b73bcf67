#include "FilterFrame.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

int DefaultThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp(n == 0 ? 1u : n, 1u, 64u));
}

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
    if (threads <= 1) {
        fn(begin, end);
        return;
    }
    Pool().Run(threads, [&](int i) {
        const int first = begin + int(int64_t(rows) * i / threads);
        const int last = begin + int(int64_t(rows) * (i + 1) / threads);
        if (first < last)
            fn(first, last);
    });
}

bool RunBands(const FilterRecord* record, int rows, const QString& text, const std::function<void(int, int)>& fn,
              bool parallel, bool canStop)
{
    // Bands big enough to keep every core busy, small enough that progress
    // moves and a stop is answered quickly.
    const int band = parallel ? std::max(16, 8 * FilterThreadCount()) : 16;
    for (int y = 0; y < rows; y += band) {
        ReportFilterProgress(record, y, rows, text);
        if (canStop && FilterAbortRequested(record))
            return false;
        const int end = std::min(rows, y + band);
        if (parallel)
            ParallelRows(y, end, fn);
        else
            fn(y, end);
    }
    return true;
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
