// The check shared by the image targets: the input fills an image area of the capacity (zeros after
// it, as a record's area is); a store that takes it serialises to an image that loads to the same.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/engine_input.h"
#include "platform/persistence_mgr.h"

inline int SaveImageCheck(const uint8_t* data, size_t size, u32 capacity) {
    static PersistenceMgr* store = new PersistenceMgr(nullptr);
    static PersistenceMgr* again = new PersistenceMgr(nullptr);
    std::vector<u8> bytes(capacity, 0);
    std::memcpy(bytes.data(), data, size < capacity ? size : capacity);
    EngineInput area(bytes.data(), capacity); // in engine memory, exactly the area: reads past it are caught
    if (!area.Bytes()) return 0;
    if (store->SavegameLoad(area.Bytes(), capacity, "image")) {
        const int n = store->SavegameSizeof();
        if (n < 4 || u32(n) > capacity) std::abort(); // it came from the area: it fits the area
        std::vector<u8> out(size_t(n), 0);
        store->SavegameSave(out.data());
        if (!again->SavegameLoad(out.data(), u32(n), "image") || again->NumRecords() != store->NumRecords())
            std::abort();
    }
    store->Flush();
    again->Flush();
    return 0;
}
