// An allocator over the C library's malloc and free, for reference containers that must not run on the
// engine heaps (the global operator new allocates from the current engine heap).
#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>

template <typename T> struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    template <typename U> MallocAllocator(const MallocAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (void* p = std::malloc(n * sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U> bool operator==(const MallocAllocator<U>&) const { return true; }
};
