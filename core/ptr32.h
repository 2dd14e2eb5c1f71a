// A pointer held in a 32-bit slot. Loaded records, script values and heap block headers keep
// addresses in 4-byte words; all engine memory lies below 4 GB, so such a slot holds a real address.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Reports an address that does not fit 32 bits and stops: storing it would corrupt the record.
[[noreturn]] void Ptr32_BadAddress(const void* p);

inline uint32_t Ptr32_Pack(const void* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    if (v > 0xFFFFFFFFu) Ptr32_BadAddress(p);
    return static_cast<uint32_t>(v);
}

template <typename T> inline T* Ptr32_Unpack(uint32_t v) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
}

template <typename T> class Ptr32 {
  public:
    Ptr32() = default;
    Ptr32(T* p) : mValue(Ptr32_Pack(p)) {}
    Ptr32& operator=(T* p) {
        mValue = Ptr32_Pack(p);
        return *this;
    }
    T* get() const { return Ptr32_Unpack<T>(mValue); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    uint32_t raw() const { return mValue; }
    void setRaw(uint32_t v) { mValue = v; }
    explicit operator bool() const { return mValue != 0; }

  private:
    uint32_t mValue = 0;
};

template <> class Ptr32<void> {
  public:
    Ptr32() = default;
    Ptr32(void* p) : mValue(Ptr32_Pack(p)) {}
    Ptr32& operator=(void* p) {
        mValue = Ptr32_Pack(p);
        return *this;
    }
    void* get() const { return Ptr32_Unpack<void>(mValue); }
    operator void*() const { return get(); }
    uint32_t raw() const { return mValue; }
    void setRaw(uint32_t v) { mValue = v; }
    explicit operator bool() const { return mValue != 0; }

  private:
    uint32_t mValue = 0;
};

static_assert(sizeof(Ptr32<int>) == 4 && sizeof(Ptr32<void>) == 4);
