// Memory for what the host layers keep between calls: the C heap, never the engine heap that
// happens to be current when a container grows.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

template <class T> struct HostAlloc {
    using value_type = T;
    HostAlloc() = default;
    template <class U> HostAlloc(const HostAlloc<U>&) {}
    T* allocate(size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> bool operator==(const HostAlloc<U>&) const { return true; }
};
template <class T> using HostVector = std::vector<T, HostAlloc<T>>;

// The same, but growing leaves new elements of a plain type unset: for buffers written right after.
template <class T> struct HostAllocUnset : HostAlloc<T> {
    template <class U> struct rebind {
        using other = HostAllocUnset<U>;
    };
    HostAllocUnset() = default;
    template <class U> HostAllocUnset(const HostAllocUnset<U>&) {}
    template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<A&&>(args)...);
    }
};
template <class T> using HostBuffer = std::vector<T, HostAllocUnset<T>>;
using HostString = std::basic_string<char, std::char_traits<char>, HostAlloc<char>>;

// An object of its own in host memory (null when there is none), and its end.
template <class T, class... A> T* HostNew(A&&... args) {
    void* p = std::malloc(sizeof(T));
    return p ? new (p) T(static_cast<A&&>(args)...) : nullptr;
}
template <class T> void HostDelete(T* p) {
    if (!p) return;
    p->~T();
    std::free(p);
}
