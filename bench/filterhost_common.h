// What the pixel benchmarks share: a noisy photographic picture made by
// ImageMagick at run time, and the timing of a road beside a memcpy of the
// same buffer in the same iteration, reported as minimum and median of each
// and their ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pixbench {

constexpr int kWidth = 6000, kHeight = 4000;

// R, G, B bytes of a 6000 x 4000 picture: ImageMagick's plasma with
// Gaussian noise (photographic detail in every channel, nothing that packs
// or predicts unrealistically well). Without ImageMagick a generated noisy
// picture stands in, and the report says so.
inline const std::vector<uint8_t>& NoisyRgb()
{
    static std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> out;
        QProcess p;
        p.start(QStringLiteral("convert"),
                {QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"),
                 QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("plasma:"),
                 QStringLiteral("-attenuate"), QStringLiteral("0.3"), QStringLiteral("+noise"),
                 QStringLiteral("Gaussian"), QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("ppm:-")});
        QByteArray data;
        if (p.waitForStarted(10000)) {
            while (p.state() != QProcess::NotRunning) {
                p.waitForReadyRead(1000);
                data += p.readAllStandardOutput();
            }
            data += p.readAllStandardOutput();
        }
        const QByteArray head = QByteArrayLiteral("P6\n") + QByteArray::number(kWidth) + ' ' +
                                QByteArray::number(kHeight) + QByteArrayLiteral("\n255\n");
        const size_t bytes = size_t(kWidth) * kHeight * 3;
        if (data.startsWith(head) && size_t(data.size()) >= head.size() + bytes) {
            out.assign(data.constData() + head.size(), data.constData() + head.size() + bytes);
            return out;
        }
        std::fprintf(stderr, "ImageMagick's convert gave no picture: a generated noisy picture stands in\n");
        out.resize(bytes);
        uint32_t seed = 12345;
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int v = int((i / 3) % kWidth) * 255 / kWidth + int(seed >> 27) - 16;
            out[i] = uint8_t(std::clamp(v, 0, 255));
        }
        return out;
    }();
    return rgb;
}

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Times of one road and of its reference, iteration by iteration.
struct Samples {
    std::vector<double> road, reference;
};

inline double Min(std::vector<double> v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counters in milliseconds, and the road's times over the reference's:
// minimum over minimum and median over median.
inline void Report(benchmark::State& state, const Samples& s, const char* reference = "memcpy")
{
    const double rMin = Min(s.road), rMed = Median(s.road), fMin = Min(s.reference), fMed = Median(s.reference);
    state.counters["ms_min"] = rMin * 1e3;
    state.counters["ms_med"] = rMed * 1e3;
    state.counters[std::string(reference) + "_min"] = fMin * 1e3;
    state.counters[std::string(reference) + "_med"] = fMed * 1e3;
    if (fMin > 0 && fMed > 0) {
        state.counters["x_min"] = rMin / fMin;
        state.counters["x_med"] = rMed / fMed;
    }
}

// A buffer of the given size whose pages have all been written once, so a
// copy into it measures the copy and not the first touch.
inline std::vector<uint8_t>& WarmBuffer(size_t bytes)
{
    static std::vector<uint8_t> buffer;
    if (buffer.size() < bytes)
        buffer.assign(bytes, 1);
    return buffer;
}

// The reference of one iteration: memcpy of `bytes` bytes into a warm
// buffer, on one thread.
inline double TimedMemcpy(const uint8_t* from, size_t bytes)
{
    std::vector<uint8_t>& to = WarmBuffer(bytes);
    const auto t0 = Clock::now();
    std::memcpy(to.data(), from, bytes);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    return Seconds(t0, t1);
}

} // namespace pixbench
