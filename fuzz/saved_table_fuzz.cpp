// libFuzzer target: reads a saved script table (the payload of save data) and writes it again.
// fuzz-sources: core/script/vm*.cpp core/script/script_*.cpp core/script/saved_table.cpp
// fuzz-sources: core/script/timer_function.cpp core/script/kestrel_object.cpp core/crc32.cpp core/hash_tab.cpp
// fuzz-sources: core/mem_pool.cpp core/queue.cpp core/dyn_array.cpp core/eng_math.cpp core/mem_delay.cpp
// fuzz-sources: core/job.cpp core/vector.cpp core/quat.cpp core/matrix.cpp platform/game_state_idle.cpp
// fuzz-sources: core/heap*.cpp core/mem_alloc.cpp core/mem_new.cpp core/ptr32.cpp host/os/call_log.cpp host/os/os_arena.cpp host/os/os_cache.cpp host/os/os_power.cpp host/os/os_report.cpp host/os/os_thread.cpp host/os/os_time.cpp host/mtx/*.cpp
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/script/script_mgr.h"
#include "ui/overlay.h"

// the delayed frees ask the game state whether a save runs; no overlay here
Overlay* Overlay::mpOverlay = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    if (!DScriptMgr::Create(256, 64, 256)) return 0;
    VM::VMObject* table = DScriptMgr::LoadTable(reinterpret_cast<const char*>(data), 0, int(size));
    if (table) {
        std::vector<char> out(size + 64);
        DScriptMgr::SaveTable(table, out.data(), int(out.size()), 0);
    }
    VM::CollectGarbage();
    DScriptMgr::Destroy();
    return 0;
}
