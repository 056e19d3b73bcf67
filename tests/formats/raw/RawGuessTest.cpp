// Size guessing of headerless dumps and the primes it rests on.
#include "formats/raw/HTPrimes.h"
#include "formats/raw/RawGuess.h"
#include "formats/raw/sorting_methods.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Shown {
    int width, height, channels;
};

// Builds a template from size, channels, depth and header, runs the guesser, and copies what each
// guess shows.
std::vector<Shown> Guesses(int64_t fileSize, int channels = 1, int bits = 8, int header = 0)
{
    RawImageParams p;
    p.fileSize = fileSize;
    p.channels = channels;
    p.bits = bits;
    p.header = header;
    TGuessList list;
    list.SetTemplate(p);
    GuessRawSizes(list);
    std::vector<Shown> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back({list[i].width, list[i].height, list[i].channels});
    return out;
}

} // namespace

TEST(RawGuess, OrderOfGuessesFor307200Bytes)
{
    // 307200 = 2^12 x 3 x 5^2. The guesses mix one channel (640 x 480 = 307200) and three channels
    // (320 x 320 x 3 = 307200).
    const std::vector<Shown> expected = {{320, 320, 3}, {600, 512, 1}, {400, 256, 3}, {640, 480, 1},
                                         {768, 400, 1}, {512, 200, 3}, {800, 384, 1}, {960, 320, 1},
                                         {640, 160, 3}, {800, 128, 3}};
    const auto got = Guesses(307200);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].width, expected[i].width);
        EXPECT_EQ(got[i].height, expected[i].height);
        EXPECT_EQ(got[i].channels, expected[i].channels);
    }
}

TEST(RawGuess, A640x480ColourDumpOffersItsSize)
{
    // 921600 is both 960 x 960 single samples and 640 x 480 x 3. The square single-channel guess
    // comes first, and the colour size appears later in the list.
    const auto got = Guesses(921600);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].width, 960);
    EXPECT_EQ(got[0].height, 960);
    EXPECT_EQ(got[0].channels, 1);
    bool found = false;
    for (const Shown& s : got)
        found = found || (s.width == 640 && s.height == 480 && s.channels == 3);
    EXPECT_TRUE(found);
}

TEST(RawGuess, HeaderDepthAndFourChannelsShrinkTheSampleCount)
{
    // 16-bit four-channel 64x48 with a 100-byte header: 64*48 samples per
    // channel remain, and every guess keeps four channels.
    const auto got = Guesses(100 + 64 * 48 * 4 * 2, 4, 16, 100);
    ASSERT_FALSE(got.empty());
    bool found = false;
    for (const Shown& s : got) {
        EXPECT_EQ(s.channels, 4);
        found = found || (s.width == 64 && s.height == 48);
    }
    EXPECT_TRUE(found);
}

TEST(RawGuess, NoGuessesWithoutAFactorisation)
{
    // 1 and zero or negative sizes have nothing to factor, and a prime count has only itself as a
    // factor.
    EXPECT_TRUE(Guesses(1000003).empty()); // a prime sample count
    EXPECT_TRUE(Guesses(1).empty());
    EXPECT_TRUE(Guesses(0).empty());
    EXPECT_TRUE(Guesses(-5).empty());
    EXPECT_TRUE(Guesses(int64_t(1) << 40).empty()); // beyond 32-bit factorisation
}

TEST(RawGuess, CandidatesStayWithinTheRatioBandAndAppearOnce)
{
    TWHRList list;
    // The product, 196035840, fits in 32 bits and has many divisors, which gives many width and
    // height splits.
    GuessSizes(FactorList(2u * 2 * 2 * 2 * 2 * 2 * 2 * 2 * 3 * 3 * 5 * 7 * 11 * 13 * 17), list);
    ASSERT_GT(list.Count(), 0);
    std::vector<int> widths;
    for (int i = 0; i < list.Count(); ++i) {
        // Each ratio lies strictly between 0.3 and 7, each width appears once, and the ratio's
        // distance from 1 never decreases down the list.
        EXPECT_GT(list[i].ratio, 0.3f);
        EXPECT_LT(list[i].ratio, 7.0f);
        for (int w : widths)
            EXPECT_NE(w, list[i].width);
        widths.push_back(list[i].width);
        if (i > 0) {
            EXPECT_LE(std::fabs(1.0 - list[i - 1].ratio), std::fabs(1.0 - list[i].ratio));
        }
    }
}

TEST(RawGuess, NextGuessCycles)
{
    RawImageParams t;
    t.width = 7;
    TGuessList list;
    list.SetTemplate(t);
    // With an empty list, NextGuess returns the template itself.
    EXPECT_EQ(list.NextGuess().width, 7); // no guesses: the template
    list.AddGuess(10, 20, 0.5, 1);
    list.AddGuess(30, 5, 0.1, 3);
    // AddGuess(10, 20, ...) shows up as width 20 and height 10.
    EXPECT_EQ(list[0].width, 20);
    EXPECT_EQ(list[0].height, 10);
    list.SortByScore();
    // After SortByScore, the entry added second comes first, and NextGuess alternates between the
    // two entries and wraps around.
    EXPECT_EQ(list.NextGuess().width, 30);
    EXPECT_EQ(list.NextGuess().width, 20);
    EXPECT_EQ(list.NextGuess().width, 30);
}

TEST(RawGuess, FitTestUsesTheWholeLayoutIn64Bits)
{
    RawImageParams p;
    p.width = 640;
    p.height = 480;
    p.bits = 16;
    // 640 x 480 x 2 bytes is exactly 614400. Adding one header byte makes 614401 bytes needed.
    p.fileSize = 2 * 640 * 480;
    EXPECT_TRUE(RawParamsFit(p));
    p.header = 1;
    EXPECT_FALSE(RawParamsFit(p));
    // 65536 x 65536 x 1 byte wraps to 0 in 32 bits.
    RawImageParams big;
    big.width = 65536;
    big.height = 65536;
    big.fileSize = 0;
    // 65536^2 = 2^32, which is 0 in 32 bits and equal to a fileSize of 0.
    EXPECT_FALSE(RawParamsFit(big));
}

TEST(Primes, IsPrimeNextPrimeAndFactors)
{
    struct Case {
        uint32_t n;
        bool prime;
    };
    // 91 = 7 x 13 and 529 = 23^2 are composite. 3215031751 = 151 x 751 x 28351 is a strong
    // pseudoprime to bases 2, 3, 5 and 7. 4294967291 is the largest prime below 2^32, and
    // 4294967295 = 2^32 - 1.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, false},
                          Case{7, true}, Case{61, true}, Case{91, false}, Case{529, false}, Case{1000003, true},
                          Case{4294967291u, true}, Case{4294967295u, false}, Case{3215031751u, false},
                          Case{2147483647u, true}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(IsPrime(c.n), c.prime);
    }
    // NextPrime gives the smallest prime strictly above n, and 0 when none fits in 32 bits, as
    // after 4294967291.
    EXPECT_EQ(NextPrime(0), 2u);
    EXPECT_EQ(NextPrime(2), 3u);
    EXPECT_EQ(NextPrime(13), 17u);
    EXPECT_EQ(NextPrime(24), 29u);
    EXPECT_EQ(NextPrime(4294967290u), 4294967291u);
    EXPECT_EQ(NextPrime(4294967291u), 0u);

    TPrimeFactorArray f;
    // 1 has no prime factors, so the call returns false and leaves the array empty.
    EXPECT_FALSE(PrimeFactors(1, f));
    EXPECT_TRUE(f.empty());
    // Factors come in ascending order with their exponents: 307200 = 2^12 x 3 x 5^2.
    ASSERT_TRUE(PrimeFactors(307200, f));
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].prime, 2u);
    EXPECT_EQ(f[0].exponent, 12u);
    EXPECT_EQ(f[1].prime, 3u);
    EXPECT_EQ(f[1].exponent, 1u);
    EXPECT_EQ(f[2].prime, 5u);
    EXPECT_EQ(f[2].exponent, 2u);
    ASSERT_TRUE(PrimeFactors(4294967291u, f));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].prime, 4294967291u);
    // FactorList repeats each prime as often as its exponent: 360 = 2^3 x 3^2 x 5.
    EXPECT_EQ(FactorList(360), (std::vector<uint32_t>{2, 2, 2, 3, 3, 5}));
}

TEST(Primes, BubbleSortDescending)
{
    std::vector<uint32_t> v{3, 9, 1, 9, 4};
    // With 4 passed, all five elements end sorted descending, and both 9s are kept.
    BubbleSortDescending(v, 4);
    EXPECT_EQ(v, (std::vector<uint32_t>{9, 9, 4, 3, 1}));
}
