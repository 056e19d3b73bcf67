// Primes of 32-bit numbers: the factorisation the RAW size guesses rest on.
#pragma once

#include <cstdint>
#include <vector>

struct TPrimeFactor {
    uint32_t prime;
    uint32_t exponent;
};
using TPrimeFactorArray = std::vector<TPrimeFactor>;

// (a * b) mod m over 64 bits.
uint32_t MulMod(uint32_t a, uint32_t b, uint32_t m);
// The strong probable-prime test of n to one base.
bool StrongProbablePrime(uint32_t n, uint32_t base);
// Trial division by the first nine primes, then the strong tests to the
// bases 2, 7 and 61 (exact for every 32-bit number).
bool IsPrime(uint32_t n);
// The smallest prime above n; 2 below 2; 0 when there is none in 32 bits.
uint32_t NextPrime(uint32_t n);
// The factorisation of n as ascending (prime, exponent) pairs; false and
// empty for n of 1 or less.
bool PrimeFactors(uint32_t n, TPrimeFactorArray& factors);
