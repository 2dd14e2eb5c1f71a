// libFuzzer target: the on-screen keyboard's word filter file (":number n", ":entries", then the words
// one a line between a "(" and a ")" that begins its own line) built into the keyboard's table, and
// entries tested against it. No crash and no sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/mem_outside.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "ui/virtual_keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = DScriptMgr::Create(256, 64, 256) && (DescMgr::Create(0x10000), true);
    if (!ready || size > 1u << 16) return 0;
    Mem_SetOutsideEngine(false);
    auto* k = new VirtualKeyboardElement(0, 0, 1, 1, 3, 0, 0, 1, 1, 1, 1, 1, 1);
    k->BuildFilterTable(reinterpret_cast<const char*>(data), unsigned(size));
    // entries made of the input's first bytes, and a few fixed ones
    const char* fixed[] = {"", "   ", "abc", "name"};
    for (const char* e : fixed) {
        std::strncpy(k->maEntry.data(), e, k->maEntry.size() - 1);
        (void)k->SequenceFilter();
    }
    const size_t n = size < k->maEntry.size() - 1 ? size : k->maEntry.size() - 1;
    std::memset(k->maEntry.data(), 0, k->maEntry.size());
    for (size_t i = 0; i < n; ++i)
        k->maEntry[i] = data[i] ? char(data[i]) : ' ';
    (void)k->SequenceFilter();
    // built again over the first table
    k->BuildFilterTable(reinterpret_cast<const char*>(data), unsigned(size / 2));
    (void)k->SequenceFilter();
    delete k;
    Mem_SetOutsideEngine(true);
    return 0;
}
