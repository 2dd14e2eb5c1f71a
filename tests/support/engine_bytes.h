// Loaded bytes as the engine holds them: in engine memory, 32-byte aligned and exactly their size,
// so that reads past them are caught.
#pragma once
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/heap.h"

struct EngineBytes {
    u8* p = nullptr; // null when engine memory ran out
    u32 size;

    EngineBytes(const void* data, size_t n) : size(static_cast<u32>(n)) {
        p = static_cast<u8*>(_Mem_AllocAlign(size ? size : 1, ALIGN_32));
        if (p && size) std::memcpy(p, data, size);
    }
    explicit EngineBytes(const std::vector<u8>& bytes) : EngineBytes(bytes.data(), bytes.size()) {}
    ~EngineBytes() {
        if (p) Mem_Free(p);
    }
    EngineBytes(const EngineBytes&) = delete;
    EngineBytes& operator=(const EngineBytes&) = delete;
};
