// libFuzzer target: loads a compiled script (".ds") and runs every function it defines, with a few
// arguments of each kind, then a few frames of timers and delayed calls, all within a step budget.
// Each input gets a fresh, small machine so that pool exhaustion is reached too.
#include <cstddef>
#include <cstdint>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/script/script_mgr.h"

namespace {
constexpr long long kStepBudget = 20000;
constexpr int kMaxCalls = 64;

void SetArguments() {
    VM::SetNumber(0, 3.0f);
    VM::SetString(1, VM::NewString("fuzz"));
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::SetTable(2, t);
    VM::SetNil(3);
    VM::GetStack(4)->Set(VM::TYPE_USERDATA, Cinder::Crc32("fuzz"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    if (!DScriptMgr::Create(256, 64, 256)) return 0;
    const char* image = reinterpret_cast<const char*>(data);
    if (DScriptMgr::LoadScript(image, int(size), "fuzz.ds")) {
        // The file was accepted: its records lie within the bytes.
        uint32_t count = ReadBE32(data + 4);
        size_t pos = 8;
        for (uint32_t i = 0; i < count && int(i) < kMaxCalls; ++i) {
            uint32_t key = ReadBE32(data + pos);
            uint32_t words = ReadBE32(data + pos + 8);
            pos += 12 + size_t(words) * 4;
            SetArguments();
            VM::SetStepBudget(kStepBudget);
            DScriptMgr::Call(key, 5, 8);
        }
        for (int frame = 0; frame < 3; ++frame) {
            VM::CollectGarbage();
            VM::SetStepBudget(kStepBudget);
            DScriptMgr::Update(0.5f);
        }
        VM::SetStepBudget(-1);
        DScriptMgr::UnloadScript("fuzz.ds", 0);
        DScriptMgr::Flush();
        VM::CollectGarbage();
    }
    DScriptMgr::Destroy();
    return 0;
}
