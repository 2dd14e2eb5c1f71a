// Descriptor files over arbitrary bytes, as the ".ddf" handler hands them over: a binary image when
// they begin with 0x1BADBABE, else XML text; then the fix-up, the lookups and the flush of the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/endian.h"
#include "core/heap.h"
#include "fuzz/ddf_fuzz_types.h"
#include "host/os/os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        OSHost_SetReportHook([](const char*) {}); // the reports are expected; printing them slows the run
        DescMgr::Create(0x8000);
        ddf_fuzz::Register();
        return DescMgr::mpMgr != nullptr;
    }();
    if (!ready) __builtin_trap();
    const char* text = reinterpret_cast<const char*>(data);
    const int fileId = 0x1234;
    if (size >= 4 && ReadBE32(data) == DescMgr::kBinaryMagic)
        DescMgr::LoadFile(text, int(size), fileId);
    else
        DescMgr::AddXML(text, int(size), fileId);
    DescMgr::Fixup();
    void* found[1024];
    const int n = DescMgr::FindAllByType(int(ddf_fuzz::kType), found, 1024);
    volatile u32 sum = 0;
    for (int i = 0; i < n; ++i) {
        const ddf_fuzz::Record* r = static_cast<const ddf_fuzz::Record*>(found[i]);
        sum = sum + u32(r->entryCount) + u32(strnlen(r->label, sizeof r->label));
    }
    const int m = DescMgr::FindAllByType(int(ddf_fuzz::kSmallType), found, 1024);
    for (int i = 0; i < m; ++i)
        sum = sum + u32(static_cast<const ddf_fuzz::Small*>(found[i])->value);
    DescMgr::FlushFile(fileId);
    if (DescMgr::CountByType(int(ddf_fuzz::kType)) || DescMgr::CountByType(int(ddf_fuzz::kSmallType)))
        __builtin_trap();
    return 0;
}
