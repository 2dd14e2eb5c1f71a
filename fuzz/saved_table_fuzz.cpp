// libFuzzer target: reads a saved script table (the payload of save data) and writes it again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/script/script_mgr.h"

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
