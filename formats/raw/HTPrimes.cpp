/*
 * Tests 32-bit numbers for primality and factorises them. IsPrime rejects multiples of nine small
 * primes and then runs strong probable-prime tests to the bases 2, 7 and 61. NextPrime steps
 * through odd candidates with IsPrime. PrimeFactors finds divisors by walking NextPrime from 2.
 */
#include "HTPrimes.h"

namespace {
constexpr uint32_t kSmallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23};
}

uint32_t MulMod(uint32_t a, uint32_t b, uint32_t m)
{
    // The product of two 32-bit values can need 64 bits, so the multiply is done wide before
    // reducing.
    return uint32_t((uint64_t(a) * uint64_t(b)) % m);
}

bool StrongProbablePrime(uint32_t n, uint32_t base)
{
    if ((n < base ? n : base) < 2)
        return false;
    // Splits n - 1 into d times 2^s with d odd; for n = 13, d = 3 and s = 2.
    uint32_t d = n - 1;
    uint32_t s = 0;
    while ((d & 1) == 0) {
        d >>= 1;
        ++s;
    }
    uint32_t x = 1;
    uint32_t b = base % n;
    // Square-and-multiply: x ends as base^d mod n.
    for (uint32_t e = d; e; e >>= 1) {
        if (e & 1)
            x = MulMod(x, b, n);
        b = MulMod(b, b, n);
    }
    if (x == 1 || x == n - 1)
        return true;
    for (uint32_t i = 0; i < s; ++i) {
        x = MulMod(x, x, n);
        if (x == n - 1)
            return true;
    }
    return false;
}

bool IsPrime(uint32_t n)
{
    // Each of these is handled here because base % n would be 0 for it, and the strong test would
    // then reject a prime.
    if (n == 2 || n == 7 || n == 61)
        return true;
    if (n < 2)
        return false;
    for (uint32_t p : kSmallPrimes) {
        if (p >= n)
            break;
        if (n % p == 0)
            return false;
    }
    return StrongProbablePrime(n, 2) && StrongProbablePrime(n, 7) && StrongProbablePrime(n, 61);
}

uint32_t NextPrime(uint32_t n)
{
    if (n >= 4294967291u)
        return 0;
    if (n < 2)
        return 2;
    // Starts at the first odd number above n, since every later candidate is reached by adding 2.
    uint32_t c = (n % 2 == 0) ? n + 1 : n + 2;
    while (!IsPrime(c))
        c += 2;
    return c;
}

bool PrimeFactors(uint32_t n, TPrimeFactorArray& factors)
{
    factors.clear();
    if (n <= 1)
        return false;
    uint32_t e = n;
    while (e != 1) {
        uint32_t d;
        if (IsPrime(e)) {
            d = e;
        } else {
            d = 2;
            // For a composite e, the first prime that divides it is its smallest prime factor, so
            // divisors come out in non-decreasing order.
            while (e % d != 0)
                d = NextPrime(d);
        }
        // Because of that order, a divisor equal to the last prime only raises its exponent. For
        // 12 this gives (2,2), then (3,1).
        if (factors.empty() || d > factors.back().prime)
            factors.push_back({d, 1});
        else
            ++factors.back().exponent;
        e /= d;
    }
    return true;
}
