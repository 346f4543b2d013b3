// Counts the allocations and frees of the whole program while `counting` is
// set, or of one thread while its `countingThisThread` is: it replaces
// operator new and delete and the C allocator with counting versions, or,
// where a sanitizer owns the allocator, listens to its hooks. Include it in
// one source file of a test program only.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_SANITIZER_OWNS_MALLOC 1
#endif

namespace {

std::atomic<bool> counting{false};
// Counts only this thread's calls, where other threads allocate meanwhile
// (a plug-in's worker beside its audio thread).
thread_local bool countingThisThread = false;
std::atomic<long> allocations{0};

[[maybe_unused]] void noteAllocation() {
    if (countingThisThread || counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

#ifdef KORVANE_SANITIZER_OWNS_MALLOC
// A sanitizer replaces the allocator itself and a second replacement would
// hand it memory it never gave out; it reports every allocation and free of
// the C and C++ allocators through these hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void onSanitizerMalloc(const volatile void*, std::size_t) {
    noteAllocation();
}
void onSanitizerFree(const volatile void* pointer) {
    if (pointer != nullptr) {
        noteAllocation();
    }
}
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&onSanitizerMalloc, &onSanitizerFree);
}  // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

extern "C" {
void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void free(void* pointer) {
    if (pointer != nullptr) {
        noteAllocation();
    }
    __libc_free(pointer);
}
}

void* operator new(std::size_t size) {
    noteAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* pointer) noexcept {
    free(pointer);
}
void operator delete[](void* pointer) noexcept {
    free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    free(pointer);
}
#endif
