// libFuzzer target: a mission image (the image area of a mission save record) taken into a store.
// fuzz-sources: platform/persistence_mgr.cpp core/crc32.cpp core/hash_tab.cpp
// fuzz-sources: core/heap*.cpp core/mem_alloc.cpp core/mem_new.cpp core/ptr32.cpp host/os/call_log.cpp host/os/os_arena.cpp host/os/os_cache.cpp host/os/os_power.cpp host/os/os_report.cpp host/os/os_thread.cpp host/os/os_time.cpp
#include "fuzz/save_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return SaveImageCheck(data, size, kMissionImageSize);
}
