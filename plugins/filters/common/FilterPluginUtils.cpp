/*
 * Helpers for filter plugins that work on a FilterRecord. They cover null-guarded progress and
 * cancel callbacks, row spans from a list of points, integer parameters, padded row layout and
 * palettes, and an entry wrapper that checks the bitmap and turns any exception into status 1.
 * forEachRow and forEachBand both feed forEachStep, which runs serially or hands steps to a thread
 * pool while the calling thread keeps reporting progress and polling for cancel. getRowSpan needs
 * rows visited in increasing order with one shared cursor, as rowSpans does. ScratchBuffer and
 * parallelCopy serve large temporary buffers.
 */
#include "FilterPluginUtils.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qelfp {

void notifyProgress(const FilterRecord* record, int32_t position, int32_t total, const char* text)
{
    if (record && record->progress)
        record->progress(position, total, text);
}

// Only a return of exactly 1 is treated as a cancel by the loops below.
int32_t isCancelRequested(const FilterRecord* record)
{
    if (record && record->cancel)
        return record->cancel();
    return 0;
}

void getRowSpan(const FilterRecord* record, int32_t width, int32_t row, int32_t& cursor, int32_t& first,
                int32_t& last)
{
    // With no points, the span is the whole row, 0 to width-1.
    first = 0;
    last = width - 1;
    if (!record || record->pointCount <= 0 || !record->points)
        return;
    // first > last marks an empty span, returned for rows that have no points.
    first = 1;
    last = 0;
    const int32_t count = record->pointCount;
    const FilterPoint* pts = record->points;
    if (cursor < 0)
        cursor = 0;
    // Points are read as sorted by row; cursor carries over between calls, so each row must come
    // after the previous one.
    while (cursor < count && pts[cursor].y < row)
        ++cursor;
    if (cursor >= count || pts[cursor].y != row)
        return;
    // The span runs from the first point of the row to the last one, so points within a row are
    // read as ordered by x.
    int32_t lo = pts[cursor].x;
    int32_t hi = lo;
    while (cursor < count && pts[cursor].y == row) {
        hi = pts[cursor].x;
        ++cursor;
    }
    // Points beside the image (or out of order) must not take a filter
    // outside the row.
    lo = std::max(lo, 0);
    // Example: width 100 with points (x -5, row 3) and (x 40, row 3) gives the span 0 to 40.
    hi = std::min(hi, width - 1);
    if (lo > hi)
        return;
    first = lo;
    last = hi;
}

int32_t getIntParameter(const FilterRecord* record, uint32_t index, int32_t& value)
{
    if (!record || !record->params)
        return 0;
    const FilterParamList* list = record->params;
    // An index past the list, an empty entry or a non-integer type gives 0 and leaves value as it
    // was.
    if (index >= list->count || !list->entries)
        return 0;
    const FilterParam& e = list->entries[index];
    if (e.count == 0 || e.type != META_TYPE_LONG)
        return 0;
    value = e.value.i;
    return 1;
}

int32_t amountOf(const FilterRecord* record, int32_t most)
{
    int32_t amount = 1;
    // With no integer parameter 0, the amount is 1; it is only capped at most, never raised.
    if (!getIntParameter(record, 0, amount))
        amount = 1;
    return std::min(amount, most);
}

int32_t getStride(int32_t width, int32_t bitsPerPixel)
{
    // Rows are padded to whole 32-bit words. Example: width 3 at 24 bits is 72 bits, (72 + 31) >>
    // 5 = 3 words, so 12 bytes.
    return int32_t(((int64_t(width) * bitsPerPixel + 31) >> 5) * 4);
}

uint8_t* getRowAddress(int32_t row, uint8_t* bits, int32_t width, int32_t bitsPerPixel)
{
    // Row 0 starts at bits, and rows follow downward in memory.
    return bits + int64_t(row) * getStride(width, bitsPerPixel);
}

QelPalette* createPaletteFromQuads(int32_t count, const QelRGBQuad* quads)
{
    // Rejects counts outside 0 to 256, and a null quads pointer when there is something to copy.
    if (count < 0 || count > 256 || (count > 0 && !quads))
        return nullptr;
    QelPalette* pal = qelPaletteCreate(count);
    if (!pal)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        pal->entries[i] = QelRGBQuad{quads[i].blue, quads[i].green, quads[i].red, 0};
    return pal;
}

QelImage* createDibSection(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colourCount,
                           const QelRGBQuad* colours, uint8_t*& bits, QelPalette*& palette)
{
    // bits is cleared first so that a failed create leaves it null.
    bits = nullptr;
    QelImage* img = qelImageCreate(width, height, bitsPerPixel);
    if (!img)
        return nullptr;
    // Images of 8 bits or fewer get 2^bits colour slots, for example 256 at 8 bits.
    if (bitsPerPixel <= 8)
        img->colorCount = 1 << bitsPerPixel;
    if (colourCount > 0 && colours && img->colorCount > 0) {
        const int32_t n = std::min(colourCount, img->colorCount);
        for (int32_t i = 0; i < n; ++i)
            img->colors[i] = QelRGBQuad{colours[i].blue, colours[i].green, colours[i].red, 0};
        // palette is assigned only in this branch; otherwise it keeps the caller's value.
        palette = createPaletteFromQuads(img->colorCount, img->colors);
    }
    bits = img->pixels;
    return img;
}

bool describeImage(QelImage* block, ImageDesc& img)
{
    if (!block || !block->pixels)
        return false;
    if (block->width <= 0 || block->height <= 0 || block->height > QEL_MAX_IMAGE_SIDE)
        return false;
    if (int64_t(block->width) * block->height > QEL_MAX_IMAGE_PIXELS)
        return false;
    // The stored stride must equal the one computed for the width and depth, so rows padded in
    // another way are refused.
    const int64_t stride = qelImageStride(block->width, block->bitsPerPixel);
    if (stride < 0 || block->stride != stride)
        return false;
    img.block = block;
    img.width = block->width;
    img.height = block->height;
    img.stride = block->stride;
    img.bitsPerPixel = block->bitsPerPixel;
    img.pixels = block->pixels;
    return true;
}

// noexcept, with everything caught inside: a bad record, a bad bitmap or any exception from work
// all give 1, and otherwise work's own result is returned.
int32_t runEntry(FilterRecord* record, const std::function<int32_t(FilterRecord*, ImageDesc&)>& work) noexcept
{
    try {
        if (!record || record->size < QEL_FILTER_RECORD_MIN_SIZE)
            return 1;
        if (!record->bitmap)
            return 1;
        ImageDesc img;
        if (!describeImage(record->bitmap, img))
            return 1;
        return work(record, img);
    } catch (...) {
        return 1;
    }
}

int threadCount()
{
    // A value from the environment wins when it starts with a number of at least 1, capped at 64.
    // "8x" counts as 8, while "0" or text falls back to the hardware count.
    if (const char* env = std::getenv("ORVEK5_FILTER_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && n >= 1)
            return int(std::min<long>(n, 64));
    }
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0, which is treated as 1.
    return n == 0 ? 1 : int(std::min(n, 64u));
}

namespace {

// Below this much work a pass is not worth waking threads for.
constexpr int64_t kParallelBytes = 64 * 1024;

using Position = std::function<int32_t(int32_t)>;

bool forEachStepSerial(const FilterRecord* record, int32_t begin, int32_t end, int32_t total, const char* text,
                       const Position& position, const std::function<void(int32_t)>& work)
{
    for (int32_t y = begin; y < end; ++y) {
        // Progress is reported before the cancel check, and both come before the work of the row.
        notifyProgress(record, position(y), total, text);
        if (isCancelRequested(record) == 1)
            return false;
        work(y);
    }
    return true;
}

// Steps begin .. end-1 (rows, or bands of rows), progress at position(step).
bool forEachStep(const FilterRecord* record, int32_t begin, int32_t end, int32_t total, const char* text,
                 bool parallel, int64_t bytes, const Position& position, const std::function<void(int32_t)>& work)
{
    if (end <= begin)
        return true;
    // Never more threads than steps; when the step is too small in bytes, the work stays serial
    // regardless of the thread count.
    const int threads = parallel ? std::min(threadCount(), end - begin) : 1;
    if (threads <= 1 || bytes < kParallelBytes)
        return forEachStepSerial(record, begin, end, total, text, position, work);

    // The calling thread reports progress and asks the cancel question row
    // by row, releasing each row to the workers only afterwards and keeping
    // at most a window of rows ahead of the work, so the progress shown
    // follows the work and a cancel stops at the row where it was asked.
    // Nobody sleeps or wakes another unless one side is really waiting.
    std::atomic<int32_t> next{begin};
    // next is the step a worker takes next, and released lets only steps below it start. limit is
    // lowered to the cancel row, and done counts finished steps, which the main thread waits on
    // once wanted is reached. sleepers counts workers waiting on signal, a counter bumped before
    // each notify.
    std::atomic<int32_t> released{begin};
    std::atomic<int32_t> limit{end};
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> wanted{INT_MAX};
    std::atomic<int32_t> sleepers{0};
    std::atomic<uint32_t> signal{0};
    std::atomic<bool> failed{false};

    auto worker = [&] {
        for (;;) {
            const int32_t y = next.fetch_add(1);
            if (y >= end)
                break;
            // The worker registers as a sleeper before it reads signal and re-checks released. The
            // main thread stores released before it reads sleepers, so one side always sees the
            // other and no wake is lost. signal.wait(seen) returns at once if signal has moved on.
            if (y >= released.load()) {
                sleepers.fetch_add(1);
                for (;;) {
                    const uint32_t seen = signal.load();
                    if (y < released.load() || y >= limit.load())
                        break;
                    signal.wait(seen);
                }
                sleepers.fetch_sub(1);
            }
            // Still not released means the loop left because y >= limit after a cancel, so this
            // worker stops.
            if (y >= released.load())
                break; // cancelled before this row
            try {
                work(y);
            } catch (...) {
                // An exception does not stop the other rows; it is rethrown as runtime_error after
                // all threads join.
                failed = true;
            }
            if (done.fetch_add(1) + 1 >= wanted.load())
                done.notify_one();
        }
    };

    // With nobody to tell about progress or to ask about a cancel, every
    // row is free at once and the calling thread works as one of them.
    const bool quiet = !record || (!record->progress && !record->cancel);
    if (quiet)
        released.store(end);

    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    try {
        // In quiet mode the calling thread is one of the workers, so one fewer thread is started.
        for (int i = quiet ? 1 : 0; i < threads; ++i)
            pool.emplace_back(worker);
    } catch (...) {
        // Fewer threads than asked for: those there are do the work.
    }
    if (quiet) {
        worker();
        for (std::thread& t : pool)
            t.join();
        if (failed)
            throw std::runtime_error("row work failed");
        return true;
    }
    // If no thread could be started, the rows run serially on this thread.
    if (pool.empty())
        return forEachStepSerial(record, begin, end, total, text, position, work);

    auto wake = [&] {
        if (sleepers.load() > 0) {
            signal.fetch_add(1);
            signal.notify_all();
        }
    };
    // Example: 4 workers give max(64, 64) = 64 rows, and 8 workers give 128.
    const int32_t window = std::max<int32_t>(64, 16 * int32_t(pool.size()));
    bool cancelled = false;
    for (int32_t y = begin; y < end; ++y) {
        // When more than window rows are released but unfinished, the loop waits until done
        // reaches half a window behind. Example: 65 rows released, window 64, none done: it waits
        // for 33.
        if ((y - begin) - done.load() > window) {
            wanted.store((y - begin) - window / 2);
            for (int32_t d = done.load(); d < wanted.load(); d = done.load())
                done.wait(d);
            wanted.store(INT_MAX);
        }
        notifyProgress(record, position(y), total, text);
        if (isCancelRequested(record) == 1) {
            cancelled = true;
            // Lowering limit and bumping signal wakes every sleeper, and rows at or past y are
            // then never worked. Rows already released still finish before the join.
            limit.store(y);
            signal.fetch_add(1);
            signal.notify_all();
            break;
        }
        released.store(y + 1);
        wake();
    }
    for (std::thread& t : pool)
        t.join();
    if (failed)
        throw std::runtime_error("row work failed");
    return !cancelled;
}

} // namespace

bool forEachRow(const FilterRecord* record, int32_t begin, int32_t end, int32_t total, const char* text,
                bool parallel, const std::function<void(int32_t)>& work)
{
    // Without a bitmap, bytes is INT64_MAX, so the size threshold never holds the work to a single
    // thread.
    const int64_t bytes = record && record->bitmap ? int64_t(record->bitmap->stride) * (end - begin) : INT64_MAX;
    return forEachStep(record, begin, end, total, text, parallel, bytes, [](int32_t y) { return y; }, work);
}

bool forEachBand(const FilterRecord* record, int32_t rows, const char* text, bool parallel,
                 const std::function<void(int32_t, int32_t)>& work)
{
    constexpr int32_t kMaxBands = 128;
    if (rows <= 0)
        return true;
    // Bands are at most 128. Example: 1000 rows give 8 rows a band and 125 bands, the last
    // covering rows 992 to 999.
    const int32_t bandRows = (rows + kMaxBands - 1) / kMaxBands;
    const int32_t bands = (rows + bandRows - 1) / bandRows;
    const int64_t bytes = record && record->bitmap ? int64_t(record->bitmap->stride) * rows : INT64_MAX;
    // Progress is reported at the first row of each band, out of rows in all.
    return forEachStep(
        record, 0, bands, rows, text, parallel, bytes, [bandRows](int32_t b) { return b * bandRows; },
        [&](int32_t b) { work(b * bandRows, std::min(rows, (b + 1) * bandRows)); });
}

} // namespace qelfp

namespace qelfp {

std::vector<Span> rowSpans(const FilterRecord* record, int32_t width, int32_t height)
{
    // A negative height gives an empty vector; the shared cursor works because rows go in
    // increasing order.
    std::vector<Span> spans(size_t(std::max(height, 0)));
    int32_t cursor = 0;
    for (int32_t y = 0; y < height; ++y)
        getRowSpan(record, width, y, cursor, spans[size_t(y)].first, spans[size_t(y)].last);
    return spans;
}

} // namespace qelfp

#include <sys/mman.h>

namespace qelfp {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

ScratchBuffer::ScratchBuffer(int64_t bytes) noexcept
{
    // Rejects sizes of 0 or less, and sizes so large that adding the alignment slack would wrap
    // size_t.
    if (bytes <= 0 || uint64_t(bytes) > SIZE_MAX - kHugePage)
        return;
    // Below 8 MiB plain malloc is used.
    if (size_t(bytes) < 4 * kHugePage) {
        data_ = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
        return;
    }
    // An extra 2 MiB is mapped so that data_ can start at a 2 MiB boundary. Example: 10 MiB maps
    // 12 MiB.
    mapBytes_ = size_t(bytes) + kHugePage;
    map_ = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED) {
        map_ = nullptr;
        mapBytes_ = 0;
        return;
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(map_) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    data_ = reinterpret_cast<uint8_t*>(start);
#ifdef MADV_HUGEPAGE
    // The advised length is rounded up to whole 2 MiB pages; without MADV_HUGEPAGE the mapping is
    // used as it is.
    madvise(data_, (size_t(bytes) + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
}

ScratchBuffer::~ScratchBuffer()
{
    // A mapping is released whole from its own start, not from the aligned data_.
    if (map_)
        munmap(map_, mapBytes_);
    else
        std::free(data_);
}

void parallelCopy(uint8_t* dst, const uint8_t* src, int64_t bytes)
{
    // One thread for each 4 MiB, so anything under 8 MiB is a single memcpy. Example: 20 MiB with
    // 8 hardware threads uses 5.
    const int threads = int(std::min<int64_t>(threadCount(), bytes / (int64_t(4) << 20)));
    if (threads <= 1) {
        std::memcpy(dst, src, size_t(bytes));
        return;
    }
    // Slices of whole 4 KiB pages, so no two threads touch one page first.
    const int64_t slice = ((bytes / threads) + 4095) & ~int64_t(4095);
    // Each slice is cut at bytes; slices starting past the end copy nothing. The lambda captures
    // by reference, which holds because every thread joins before return.
    auto copy = [&](int i) {
        const int64_t from = i * slice;
        if (from < bytes)
            std::memcpy(dst + from, src + from, size_t(std::min(slice, bytes - from)));
    };
    std::vector<std::thread> pool;
    int started = 1;
    try {
        for (; started < threads; ++started)
            pool.emplace_back(copy, started);
    } catch (...) {
    }
    // The calling thread copies slice 0 itself.
    copy(0);
    for (std::thread& t : pool)
        t.join();
    // Slices no thread could be started for.
    for (int i = started; i < threads; ++i)
        copy(i);
}

} // namespace qelfp
