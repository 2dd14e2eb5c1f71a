// The check of compiled code and the making of compiled functions.
#include "core/script/vm_code.h"

#include <cstdio>
#include <cstring>

#include "core/heap.h"
#include "core/script/vm.h"

// Counts the words a text fills including its zero byte: "abc" takes (3 + 4) / 4 = 1 word, "abcd"
// takes 2. Returns -1 when no zero lies within the given bytes.
int ScriptCode_TextWords(const void* text, u32 bytes) {
    const void* zero = std::memchr(text, 0, bytes);
    if (!zero) return -1;
    u32 len = u32(static_cast<const char*>(zero) - static_cast<const char*>(text));
    return int((len + 4) / 4);
}

namespace {
// Starts inverted, so the first Add sets both ends, and hi below lo means that no slot was added.
struct SlotRange {
    s32 lo = 0x7FFFFFFF, hi = -0x7FFFFFFF - 1;
    void Add(s32 s) {
        if (s < lo) lo = s;
        if (s > hi) hi = s;
    }
};

// Operand fields sit above the opcode byte. A and B are unsigned bytes, while D, A24 and B16 keep
// the sign of the top bits: 0xFF020105 gives A 1, B 2, D -1 and B16 -254.
inline s32 A(u32 w) {
    return s32((w >> 8) & 0xFF);
}
inline s32 B(u32 w) {
    return s32((w >> 16) & 0xFF);
}
inline s32 D(u32 w) {
    return s32(w) >> 24;
}
inline s32 A24(u32 w) {
    return s32(w) >> 8;
}
inline s32 B16(u32 w) {
    return s32(w) >> 16;
}

// Shared by all checks, so a reason returned from here must be used before the next check
// overwrites it.
char sWhy[128];
} // namespace

// Works in two passes: the first walks the instructions, marks where each begins and gathers the
// slots they name; the second tests the jumps. Returns null and fills the slot range on success,
// otherwise returns the reason and leaves both outputs untouched.
const char* ScriptCode_Check(const s32* code, int words, s32* minSlot, s32* maxSlot) {
    if (words < 0) return "negative code length";
    // One flag per code word; the extra byte keeps the request above zero for empty code.
    u8* starts = static_cast<u8*>(_Mem_Alloc(u32(words) + 1));
    if (!starts) return "no memory to check the code";
    std::memset(starts, 0, size_t(words) + 1);
    SlotRange slots;
    const char* why = nullptr;
    int pc = 0;
    while (pc < words && !why) {
        int at = pc;
        starts[at] = 1;
        u32 w = u32(code[pc++]);
        u32 op = w & 0xFF;
        int lits = ScriptOp_Literals(op);
        if (pc + lits > words) {
            std::snprintf(sWhy, sizeof sWhy, "instruction at word %d runs past the end of the code", at);
            why = sWhy;
            break;
        }
        switch (op) {
        case OP_NIL:
        case OP_NUMBER:
        case OP_USERDATA:
        case OP_GETGLOBAL:
        case OP_SETGLOBAL:
        case OP_NEWTABLE:
        case OP_RETURNVALUE:
            slots.Add(A24(w));
            break;
        case OP_BOOL:
            slots.Add(A(w));
            break;
        case OP_STRING: {
            slots.Add(A24(w));
            // The text lies inline after the instruction word, so its length has to be measured to
            // find the next instruction. If no words remain, the search covers 0 bytes and gives
            // -1.
            int n = ScriptCode_TextWords(code + pc, u32(words - pc) * 4);
            if (n < 0) {
                std::snprintf(sWhy, sizeof sWhy, "text at word %d has no end within the code", at);
                why = sWhy;
            }
            pc += n;
            break;
        }
        case OP_MOVE:
        case OP_NOT:
        case OP_GETFIELD:
        case OP_SETFIELD:
        case OP_NEXT:
            slots.Add(A(w));
            slots.Add(B16(w));
            break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_CONCAT:
        case OP_EQ:
        case OP_NE:
        case OP_LT:
        case OP_GT:
        case OP_AND:
        case OP_OR:
        case OP_GETINDEX:
        case OP_SETINDEX:
        case OP_ITERATE:
            slots.Add(A(w));
            slots.Add(B(w));
            slots.Add(D(w));
            break;
        case OP_JUMPIFTRUE:
        case OP_JUMPIFFALSE:
            slots.Add(A(w));
            break;
        case OP_CALL: {
            slots.Add(A(w));
            s32 result = code[pc];
            // A result of -1 means that none is wanted, so it must not widen the range as if it
            // were a register.
            if (result != -1) slots.Add(result);
            break;
        }
        default:
            break;
        }
        pc += lits;
    }
    // Jumps must land on an instruction of this function.
    for (int i = 0; i < words && !why; ++i) {
        // Operand and text words can look like jumps, so only marked words are decoded. This needs
        // the finished first pass, because a jump may go forward to an instruction marked later.
        if (!starts[i]) continue;
        u32 w = u32(code[i]);
        u32 op = w & 0xFF;
        s32 target;
        if (op == OP_JUMP)
            target = A24(w);
        else if (op == OP_JUMPIFTRUE || op == OP_JUMPIFFALSE)
            target = B16(w);
        else
            continue;
        // Targets are word indexes from the start of the function, not distances. In code of 10
        // words a jump to 10 is refused, as is one into the operands or text of another
        // instruction, which would run data as code.
        if (target < 0 || target >= words || !starts[target]) {
            std::snprintf(sWhy, sizeof sWhy, "jump at word %d to word %d leaves the code", i, target);
            why = sWhy;
        }
    }
    Mem_Free(starts);
    // Registers no frame of the stack can hold: the function could never run.
    if (!why && slots.hi >= slots.lo &&
        (slots.hi >= VM::kStackSize || slots.lo <= -VM::kStackSize || slots.hi - slots.lo >= VM::kStackSize)) {
        // Registers -10 to 373 span exactly 384 slots and pass, while -10 to 374 do not. The two
        // outer limits are tested before the difference, which keeps the subtraction from
        // overflowing.
        std::snprintf(sWhy, sizeof sWhy, "its registers %d to %d fit in no frame of %d slots", int(slots.lo),
                      int(slots.hi), VM::kStackSize);
        why = sWhy;
    }
    if (!why) {
        *minSlot = slots.lo;
        *maxSlot = slots.hi;
    }
    return why;
}

// The function gets its own copy of the words, so the caller keeps ownership of its buffer. The
// object returned is temporary with count 0 and must be referenced or locked to outlive the next
// garbage collection.
VM::VMObject* VM::NewFunction(unsigned key, int params, const int* code, int words, int owner) {
    s32 lo = 0, hi = -1;
    if (const char* why = ScriptCode_Check(code, words, &lo, &hi)) {
        Error("VM::NewFunction - Error, function 0x%08x: %s", key, why);
        return nullptr;
    }
    s32* copy = static_cast<s32*>(_Mem_Alloc(u32(words + 1) * 4));
    if (!copy) {
        Error("VM::NewFunction - Error, no memory for %d code words", words);
        return nullptr;
    }
    if (words) std::memcpy(copy, code, size_t(words) * 4);
    copy[words] = OP_RETURN; // running off the end returns Nil
    // The native overload makes the object with a null function; the fields that turn it into a
    // compiled one are filled in below.
    VMObject* obj = NewFunction(key, params, NativeFn(nullptr), nullptr);
    if (!obj) {
        // The record does not own the copy yet, so a failure here has to free it.
        Mem_Free(copy);
        return nullptr;
    }
    FunctionRecord* rec = obj->Function();
    rec->words = words;
    rec->code = copy;
    rec->owner = owner;
    rec->minSlot = lo;
    rec->maxSlot = hi;
    return obj;
}
