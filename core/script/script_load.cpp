// Compiled script files (".ds"): the magic 0x1BADBABE, a function count, then per function its name
// key, declared parameter count, code length in words and code words, all big-endian. Inline text
// keeps its byte order; instruction and literal words are turned to host order.
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/heap.h"
#include "core/script/script_mgr.h"
#include "core/script/vm_code.h"
#include "host/os/os.h"

namespace {
constexpr u32 kScriptMagic = 0x1BADBABE;

// Host-order copy of one function's code. Where the instructions stop making sense the remaining
// words are turned as they are; the check that follows reports them.
void ConvertCode(const u8* src, int words, s32* dst) {
    int pc = 0;
    while (pc < words) {
        u32 w = ReadBE32(src + pc * 4);
        dst[pc++] = s32(w);
        u32 op = w & 0xFF;
        int lits = ScriptOp_Literals(op);
        if (pc + lits > words) break;
        for (int i = 0; i < lits; ++i, ++pc)
            dst[pc] = s32(ReadBE32(src + pc * 4));
        if (op == OP_STRING) {
            int n = ScriptCode_TextWords(src + pc * 4, u32(words - pc) * 4);
            if (n < 0) break;
            std::memcpy(dst + pc, src + pc * 4, size_t(n) * 4);
            pc += n;
        }
    }
    for (; pc < words; ++pc)
        dst[pc] = s32(ReadBE32(src + pc * 4));
}

void Refuse(const char* name, const char* format, u32 a, const char* why = "") {
    char text[256];
    std::snprintf(text, sizeof text, format, a, why);
    VM::Error("DScriptMgr::LoadScript - Error, \"%s\": %s", name, text);
    OSReport("DScriptMgr::LoadScript - Error, \"%s\": %s\n", name, text);
}
} // namespace

int DScriptMgr::LoadScript(const char* image, int size, const char* name) {
    if (!name) name = "";
    const u8* bytes = reinterpret_cast<const u8*>(image);
    if (!image || size < 8 || ReadBE32(bytes) != kScriptMagic) {
        Refuse(name, "not a compiled script (no magic 0x%08x)%s", kScriptMagic);
        return 0;
    }
    u32 count = ReadBE32(bytes + 4);
    const int owner = int(u32(Cinder::Crc32(name)));
    // Two passes: every record is checked before any function is registered.
    u32 unregistered = 0;
    for (int pass = 0; pass < 2; ++pass) {
        size_t pos = 8;
        for (u32 i = 0; i < count; ++i) {
            if (size_t(size) - pos < 12) {
                Refuse(name, "function record %u runs past the end of the file%s", i);
                return 0;
            }
            u32 key = ReadBE32(bytes + pos);
            s32 params = s32(ReadBE32(bytes + pos + 4));
            u32 words = ReadBE32(bytes + pos + 8);
            pos += 12;
            if (words > (size_t(size) - pos) / 4) {
                Refuse(name, "function 0x%08x: its code runs past the end of the file%s", key);
                return 0;
            }
            s32* code = static_cast<s32*>(_Mem_Alloc(words * 4 + 4));
            if (!code) {
                Refuse(name, "function 0x%08x: no memory for its code%s", key);
                return 0;
            }
            ConvertCode(bytes + pos, int(words), code);
            pos += size_t(words) * 4;
            if (pass == 0) {
                s32 lo, hi;
                const char* why = ScriptCode_Check(code, int(words), &lo, &hi);
                if (why) {
                    Mem_Free(code);
                    Refuse(name, "function 0x%08x: %s", key, why);
                    return 0;
                }
            } else if (VM::VMObject* fn = VM::NewFunction(key, params, code, int(words), owner)) {
                VM::SetVarFunction(key, fn);
            } else {
                ++unregistered; // no script object left (reported by the machine)
            }
            Mem_Free(code);
        }
    }
    if (unregistered) {
        Refuse(name, "%u of its functions could not be registered%s", unregistered);
        return 0;
    }
    return 1;
}
