/*
 * Guesses the width and height of a headerless pixel dump from its byte count. GuessRawSizes turns
 * the template's file size into a sample count, and FactorList breaks that count into primes.
 * GuessSizes splits the primes into width and height pairs through SizeCollector's recursive
 * enumeration, keeping pairs with a ratio between 0.3 and 7. The five pairs closest to square are
 * scored by how near their ratio is to 1 or 1.33 and stored in a TGuessList. The dialog then steps
 * through that list with NextGuess.
 */
#include "RawGuess.h"

#include "HTPrimes.h"
#include "sorting_methods.h"

#include <algorithm>
#include <cmath>

void TWHRList::SortBySquareness()
{
    // Ties keep their order, so among equally square sizes the first one enumerated wins.
    std::stable_sort(items_.begin(), items_.end(), [](const TWHRecord& a, const TWHRecord& b) {
        return std::fabs(1.0 - double(a.ratio)) < std::fabs(1.0 - double(b.ratio));
    });
}

void TGuessList::Clear()
{
    items_.clear();
    next_ = -1;
}

void TGuessList::AddGuess(int32_t a, int32_t b, double score, int32_t channels)
{
    RawImageParams p = template_;
    p.width = std::max(a, b);
    p.height = std::min(a, b);
    p.channels = channels;
    p.score = score;
    items_.push_back(p);
    // The first guess makes the cursor point at the start of the list; Clear sets it back to -1.
    if (next_ < 0)
        next_ = 0;
}

RawImageParams TGuessList::NextGuess()
{
    if (items_.empty())
        return template_;
    // Wraps to the first guess once every guess has been handed out, so repeated calls cycle.
    if (next_ < 0 || next_ >= Count())
        next_ = 0;
    return items_[size_t(next_++)];
}

void TGuessList::SortByScore()
{
    std::stable_sort(items_.begin(), items_.end(),
                     [](const RawImageParams& a, const RawImageParams& b) { return a.score < b.score; });
}

bool RawParamsFit(const RawImageParams& p)
{
    // Any depth other than 16 counts as one byte per sample.
    const int64_t bytes = p.bits == 16 ? 2 : 1;
    return int64_t(p.header) + int64_t(p.width) * p.height * p.channels * bytes == p.fileSize;
}

std::vector<uint32_t> FactorList(uint64_t n)
{
    std::vector<uint32_t> list;
    TPrimeFactorArray factors;
    // Numbers above 32 bits, and 0 and 1, give an empty list.
    if (n > UINT32_MAX || !PrimeFactors(uint32_t(n), factors))
        return list;
    for (const TPrimeFactor& f : factors)
        list.insert(list.end(), f.exponent, f.prime);
    return list;
}

namespace {

// The candidates one GuessSizes run collects: each width is offered once,
// in one orientation only.
struct SizeCollector {
    TWHRList found;
    std::vector<int64_t> widths, heights;

    void Add(int64_t w, int64_t h)
    {
        // The product of w and h is the same for every call in one run, so w alone picks the pair.
        // An earlier width or height equal to w means this size, or its swap, is already listed.
        if (w > INT32_MAX || h > INT32_MAX || h <= 0)
            return;
        const float ratio = float(double(w) / double(h));
        if (ratio <= 0.3f || ratio >= 7.0f)
            return;
        if (std::find(widths.begin(), widths.end(), w) != widths.end()
            || std::find(heights.begin(), heights.end(), w) != heights.end())
            return;
        widths.push_back(w);
        heights.push_back(h);
        found.Add(int32_t(w), int32_t(h), ratio);
    }

    void Enumerate(int64_t c, std::vector<uint32_t> copy)
    {
        for (size_t i = 0; i < copy.size(); ++i) {
            if (copy[i] == 1)
                continue;
            int64_t e = 1;
            // e is the product of every factor except the one being moved, so c times copy[i]
            // times e is the whole sample count.
            for (size_t j = 0; j < copy.size(); ++j)
                if (j != i)
                    e *= copy[j];
            // This return ends the whole loop, not just this factor: it stops at the first factor
            // that would leave a height of 1 or a height under a tenth of c.
            if (e == 1 || double(e) / double(c) < 0.1)
                return;
            Add(c * copy[i], e);
            const uint32_t saved = copy[i];
            // The moved factor is set to 1 while the recursion grows the width further, then put
            // back for the next choice.
            copy[i] = 1;
            Enumerate(c * saved, copy);
            copy[i] = saved;
        }
    }
};

} // namespace

void GuessSizes(const std::vector<uint32_t>& factors, TWHRList& result)
{
    result.Clear();
    const int count = int(factors.size());
    if (count < 2)
        return;
    std::vector<uint32_t> work(factors);
    std::sort(work.begin(), work.end(), std::greater<>());
    // Fold the smallest factors into the largest so at most ten remain.
    int k = count - 10;
    // For example, 14 factors give k = 4: the four largest absorb the four smallest, leaving ten.
    // The cap at count / 2 - 1 keeps the folding within the list.
    if (k > 0 && k >= count / 2)
        k = count / 2 - 1;
    if (k > 0)
        for (int i = 0; i < k; ++i) {
            work[size_t(i)] *= work[size_t(count - 1 - i)];
            work[size_t(count - 1 - i)] = 1;
        }
    BubbleSortDescending(work, count - 1);
    // Only count - k entries are kept.
    if (k > 0)
        work.resize(size_t(count - k));
    SizeCollector collector;
    for (size_t i = 0; i < work.size(); ++i) {
        const uint32_t f = work[i];
        // Each factor in turn seeds the width, with its own slot set to 1 so it is not counted
        // twice.
        work[i] = 1;
        collector.Enumerate(f, work);
        work[i] = f;
    }
    collector.found.SortBySquareness();
    for (int i = 0; i < collector.found.Count(); ++i)
        result.Add(collector.found[i].width, collector.found[i].height, collector.found[i].ratio);
}

void GuessRawSizes(TGuessList& guesses)
{
    guesses.Clear();
    const RawImageParams& p = guesses.Template();
    int64_t n = p.fileSize;
    // The sample count is the bytes after the header, halved for 16-bit and quartered for four
    // channels. Three channels are handled below by dropping one factor 3.
    if (p.header != 0)
        n -= p.header;
    if (p.bits == 16)
        n /= 2;
    if (p.channels == 4)
        n /= 4;
    if (n <= 1)
        return;
    std::vector<uint32_t> factors = FactorList(uint64_t(n));
    TWHRList candidates;
    auto addFirst = [&](int32_t channels) {
        for (int i = 0; i < std::min(5, candidates.Count()); ++i) {
            const double r = double(candidates[i].ratio);
            // The score is the distance of the ratio to 1 or to 1.33, whichever is nearer. An 800
            // x 600 size (ratio 1.333) scores about 0.003, so it sorts ahead of a square one.
            guesses.AddGuess(candidates[i].width, candidates[i].height,
                             std::min(std::fabs(r - 1.0), std::fabs(r - 1.33)), channels);
        }
    };
    GuessSizes(factors, candidates);
    addFirst(p.channels == 4 ? 4 : 1);
    // One-channel and three-channel guesses share one list, both built from the same count.
    if (p.channels != 4) {
        auto three = std::find(factors.begin(), factors.end(), 3u);
        if (three != factors.end()) {
            factors.erase(three);
            GuessSizes(factors, candidates);
            addFirst(3);
        }
    }
    // The smallest score comes first, so NextGuess starts with the size closest to square or 4:3.
    guesses.SortByScore();
}
