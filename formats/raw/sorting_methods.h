// Small sorts whose exact pass order the RAW size guesses depend on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Neighbour exchanges over the whole array, as many passes as elements,
// each pass exchanging every pair whose first value is the smaller.
void BubbleSortDescending(std::vector<uint32_t>& values, int lastIndex);
