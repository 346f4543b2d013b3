// Counts the allocations and frees that one thread makes between start and
// stop: the test program replaces the C allocator and operator new, so the
// plug-in's own calls (made inside the library lilv loads) are counted too.
#pragma once

namespace lv2test {

void startCountingAllocations();
// The count since startCountingAllocations() on this thread.
long stopCountingAllocations();

}  // namespace lv2test
