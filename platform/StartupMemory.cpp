#include "StartupMemory.h"

#include <QBackingStore>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace platform {

namespace {

// Below the allocator's threshold for blocks of their own mapping, so that
// each comes from the heap.
constexpr std::size_t kWarmBlock = 64 * 1024;

} // namespace

bool PrefaultPages(void* start, std::size_t size)
{
    if (!start || size == 0)
        return false;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = std::uintptr_t(start) & ~(page - 1);
    const std::uintptr_t end = std::uintptr_t(start) + size;
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
}

TWarmHeap::TWarmHeap(std::size_t bytes)
{
    std::vector<void*> blocks;
    blocks.reserve(bytes / kWarmBlock + 1);
    for (std::size_t got = 0; got < bytes; got += kWarmBlock) {
        void* b = std::malloc(kWarmBlock);
        if (!b)
            break;
        blocks.push_back(b);
    }
    if (blocks.empty())
        return;
    const auto [low, high] = std::minmax_element(blocks.begin(), blocks.end(),
                                                 [](void* a, void* b) { return std::uintptr_t(a) < std::uintptr_t(b); });
    PrefaultPages(*low, std::uintptr_t(*high) - std::uintptr_t(*low) + kWarmBlock);
    // The highest block stays: freed, the blocks below it join into one free
    // block the allocator splits, where without it they would join the top
    // of the heap and be given back to the system at once.
    top_ = *high;
    for (void* b : blocks)
        if (b != top_)
            std::free(b);
}

TWarmHeap::~TWarmHeap()
{
    std::free(top_);
}

void PrefaultPaintSurface(QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return;
    QBackingStore* store = window->backingStore();
    if (!store)
        return;
    // The size the first paint asks for, so that it finds the surface made.
    if (store->size() != window->size())
        store->resize(window->size());
    store->beginPaint(QRegion());
    QPaintDevice* device = store->paintDevice();
    if (device && device->devType() == QInternal::Image) {
        // Read through the const view: the surface's image must not detach.
        const auto* image = static_cast<const QImage*>(device);
        PrefaultPages(const_cast<uchar*>(image->constBits()), std::size_t(image->sizeInBytes()));
    }
    store->endPaint();
}

} // namespace platform
