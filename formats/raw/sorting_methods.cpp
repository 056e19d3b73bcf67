/*
 * Bubble-sorts values[0..lastIndex] into descending order in place; a lastIndex past the end is
 * cut to the last element, and a negative one sorts nothing.
 */
#include "sorting_methods.h"

#include <utility>

void BubbleSortDescending(std::vector<uint32_t>& values, int lastIndex)
{
    if (lastIndex >= int(values.size()))
        lastIndex = int(values.size()) - 1;
    for (int pass = 0; pass <= lastIndex; ++pass)
        for (int i = 0; i < lastIndex; ++i)
            if (values[size_t(i)] < values[size_t(i) + 1])
                std::swap(values[size_t(i)], values[size_t(i) + 1]);
}
