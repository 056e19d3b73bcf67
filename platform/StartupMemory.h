// Memory the start touches page by page, mapped beforehand in one call.
//
// Each first touch of a page costs a page fault, and on virtual machines a
// fault is far dearer than the page itself: some 25 us each on the machines
// we measure on, where mapping the same pages with one madvise call costs
// well under a microsecond a page. A start touches a few thousand fresh
// pages before its first picture is on the screen: the heap the windows are
// built in, and the window's paint surface.
//
// Both helpers only map memory that is about to be used; they never change
// its contents. Where the system cannot map ahead (a kernel before 5.14)
// they do nothing and the pages fault in as before.
#pragma once

#include <cstddef>

class QWidget;

namespace platform {

// Grows the main thread's heap by `bytes` and maps it, then hands the
// memory back to the allocator, which serves the next allocations from it.
// The heap keeps that size while the object lives (one block above the
// rest holds it up); make it on the thread whose heap it is.
class TWarmHeap {
public:
    explicit TWarmHeap(std::size_t bytes);
    ~TWarmHeap();
    TWarmHeap(const TWarmHeap&) = delete;
    TWarmHeap& operator=(const TWarmHeap&) = delete;

private:
    void* top_ = nullptr;
};

// Makes the paint surface of a shown top-level window at its present size
// and maps its pages, so that the first paint draws into mapped memory.
// Does nothing for a window not shown or not painted by the raster engine.
void PrefaultPaintSurface(QWidget* window);

// Maps the pages of [start, start + size) for writing; false where the
// system cannot (the pages then fault in as they are touched).
bool PrefaultPages(void* start, std::size_t size);

} // namespace platform
