/*
 * Zeroes the shared count and sets this thread's flag; stopping clears it, then reads.
 */
#include "tests/lv2/allocation_counter.h"

#include "tests/counting_allocator.h"

namespace lv2test {

void startCountingAllocations() {
    allocations = 0;
    countingThisThread = true;
}

long stopCountingAllocations() {
    countingThisThread = false;
    return allocations.load();
}

}  // namespace lv2test
