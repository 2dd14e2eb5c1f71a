// The shape of compiled script code: which opcodes carry literal words or inline text, and the
// check every function's code passes before it can run.
#pragma once
#include "host/os/types.h"

enum ScriptOp : u8 {
    OP_NOP = 0,
    OP_NIL = 1,
    OP_BOOL = 2,
    OP_NUMBER = 3,
    OP_STRING = 4,
    OP_USERDATA = 5,
    OP_MOVE = 6,
    OP_GETGLOBAL = 7,
    OP_SETGLOBAL = 8,
    OP_COPYGLOBAL = 9,
    OP_ADD = 10,
    OP_SUB = 11,
    OP_MUL = 12,
    OP_DIV = 13,
    OP_CONCAT = 14,
    OP_NOT = 15,
    OP_EQ = 16,
    OP_NE = 17,
    OP_LT = 18,
    OP_GT = 19,
    OP_AND = 20,
    OP_OR = 21,
    OP_NEWTABLE = 22,
    OP_GETFIELD = 23,
    OP_GETINDEX = 24,
    OP_SETFIELD = 25,
    OP_SETINDEX = 26,
    OP_ITERATE = 27,
    OP_NEXT = 28,
    OP_JUMP = 29,
    OP_JUMPIFTRUE = 30,
    OP_JUMPIFFALSE = 31,
    OP_CALL = 32,
    OP_RETURN = 33,
    OP_RETURNVALUE = 34,
    OP_LINE = 35,
    OP_COUNT = 36,
};

// Literal words that follow the instruction word of an opcode (inline text not counted).
inline int ScriptOp_Literals(u32 op) {
    switch (op) {
    case OP_NUMBER:
    case OP_USERDATA:
    case OP_GETGLOBAL:
    case OP_SETGLOBAL:
    case OP_GETFIELD:
    case OP_SETFIELD:
    case OP_CALL:
        return 1;
    case OP_COPYGLOBAL:
        return 2;
    default:
        return 0;
    }
}

// Words taken by the zero-terminated text that starts at `text`, or -1 when no zero lies within
// `bytes`.
int ScriptCode_TextWords(const void* text, u32 bytes);

// Checks code words in host order: every instruction's literals and text lie within the words,
// every jump lands on an instruction, and the registers named fit in one frame of the stack. On success returns null and gives the lowest and
// highest frame slot the code names (max < min when it names none); otherwise a message.
const char* ScriptCode_Check(const s32* code, int words, s32* minSlot, s32* maxSlot);
