// Memory mapped ahead of the start's first touches: what was mapped takes
// no page fault when it is written.
#include "StartupMemory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Minor faults of the calling thread so far.
long ThreadFaults()
{
    rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

class TFilledWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::darkCyan);
        ++paints;
    }
};

constexpr std::size_t kMiB = std::size_t(1) << 20;

} // namespace

TEST(StartupMemory, PrefaultedPagesAreWrittenWithoutFaults)
{
    constexpr std::size_t size = 4 * kMiB;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    // Not page aligned at either end: the pages around the range count too.
    char* start = static_cast<char*>(map) + 100;
    const std::size_t length = size - 200;
    if (!platform::PrefaultPages(start, length)) {
        munmap(map, size);
        GTEST_SKIP() << "this kernel cannot map pages ahead (Linux 5.14 and later can)";
    }
    const long before = ThreadFaults();
    std::memset(map, 0x5a, size);
    // One fault a page, 1024, when they are not mapped. A sanitizer's
    // memset also writes the shadow of the range, an eighth of its pages.
    EXPECT_LT(ThreadFaults() - before, long(size / 4096 / 4));
    EXPECT_FALSE(platform::PrefaultPages(nullptr, 4096));
    EXPECT_FALSE(platform::PrefaultPages(start, 0));
    munmap(map, size);
}

TEST(StartupMemory, WarmHeapServesTheNextAllocations)
{
    if (UnderAddressSanitizer())
        GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
    std::vector<char> probe(4096);
    if (!platform::PrefaultPages(probe.data(), probe.size()))
        GTEST_SKIP() << "this kernel cannot map pages ahead";
    std::vector<void*> pieces;
    long faults = 0;
    {
        platform::TWarmHeap warm(4 * kMiB);
        // Some 3 MiB in the small pieces windows are made of, each written.
        const long before = ThreadFaults();
        for (std::size_t got = 0; got < 3 * kMiB; got += 200) {
            void* p = std::malloc(200);
            ASSERT_NE(p, nullptr);
            std::memset(p, 1, 200);
            pieces.push_back(p);
        }
        faults = ThreadFaults() - before;
    }
    for (void* p : pieces)
        std::free(p);
    // Without the warm heap this is one fault a page, some 770.
    EXPECT_LT(faults, 64);
}

TEST(StartupMemory, FirstPaintDrawsIntoAMappedSurface)
{
    // Large enough that its surface is a fresh mapping of its own, whatever
    // the allocator holds already.
    TFilledWidget window;
    window.resize(3000, 3000);
    window.show();
    platform::PrefaultPaintSurface(&window);
    const long before = ThreadFaults();
    QElapsedTimer waited;
    waited.start();
    while (window.paints == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents();
    ASSERT_GT(window.paints, 0);
    // The surface is 3000 * 3000 * 4 bytes, 8790 pages; the paint itself
    // may touch a few fresh pages of its own.
    EXPECT_LT(ThreadFaults() - before, 200);
    // Hidden windows and plain children are left alone.
    QWidget hidden;
    platform::PrefaultPaintSurface(&hidden);
    platform::PrefaultPaintSurface(nullptr);
    TFilledWidget child;
    child.setParent(&window);
    platform::PrefaultPaintSurface(&child);
}
