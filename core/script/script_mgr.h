// The game's entry to the script machine: creation, built-in functions, compiled script files,
// calls by name key, delayed calls and timers run once per frame, the script clock, and script
// tables written to and read from save buffers.
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/vm.h"

struct Queue;
struct DynArray;

class DScriptMgr {
  public:
    static constexpr int kMaxDelayedCalls = 100;
    static constexpr int kMaxDelayedArgs = 10;

    struct DelayCall {
        s32 nargs;
        VM::VarType args[kMaxDelayedArgs];
        VM::VMObject* function;
    };

    // Saved-table tags.
    enum SaveTag : u8 {
        SAVE_BOOLEAN = 0,
        SAVE_NUMBER = 1,
        SAVE_TABLE = 2,
        SAVE_USERDATA = 3,
        SAVE_STRING = 4
    };
    static constexpr u32 kSaveEndTable = 6;
    static constexpr u32 kSaveEnd = 0;

    static bool Create(unsigned objects, unsigned tables, unsigned entries);
    static void Destroy();
    static void Update(float dt);

    static void AddFunction(const char* name, int params, VM::NativeFn fn, void* user);
    static void AddClassFunction(VM::VMObject* classTable, const char* shortName, const char* longName,
                                 int params, VM::NativeFn fn, void* user);

    // Registers the functions of a compiled script image as globals owned by the file's name.
    // 1 on success; 0 (reported, nothing registered) for a wrong magic or records that run past
    // the size or hold malformed code.
    static int LoadScript(const char* image, int size, const char* name);
    static void UnloadScript(const char* name, int functionsOnly);

    static void Call(unsigned key, int nargs, int result);
    static void Call(VM::VMObject* function, int nargs, int result);
    static void DelayedCall(unsigned key, int nargs, int firstSlot);
    static void DelayedCall(VM::VMObject* function, int nargs, int firstSlot);
    static void ExecuteDelayedCalls();
    static void FlushDelayedCall(VM::VMObject* function);
    static void Flush();
    static void Pause(int on);
    static void PrintStats() {}

    // Writes the table from offset 0, closed by the word 0. Returns the bytes written, or -1 when
    // some entries did not fit (the stream is still closed and readable) or the buffer cannot
    // hold even the closing word.
    static int SaveTable(VM::VMObject* table, char* buffer, int bufferSize, int userdataSize);
    // A new temporary table read from the stream at the byte offset. The bounded form stops (with
    // a report) at the end of the bytes, keeping what was read.
    static VM::VMObject* LoadTable(const char* buffer, int offset);
    static VM::VMObject* LoadTable(const char* buffer, int offset, int size);
    // Why the size bytes are not a stream SaveTable writes into a zeroed buffer (an entry of no
    // known kind, a truth value other than 0 or 1, a number that is not finite, a text without its
    // end or its zero padding, tables not closed or nested too deep, bytes after the closing word),
    // or null when they are one.
    static const char* SavedTableFault(const u8* buffer, u32 size);
    static void Table2PosAngle(const VM::VMObject* table, V_t* position, float* angle);
    // A name key argument in the stack slot: a string's key or a key value; 0 for anything else.
    static u32 GetKeyArg(int slot) {
        const VM::VarType* v = VM::GetStack(slot);
        if (v->type == VM::TYPE_STRING) return Cinder::Crc32(v->Object()->Text()).Value();
        if (v->type == VM::TYPE_USERDATA) return v->value;
        return 0;
    }
    static VM::VMObject* PosAngle2Table(const V_t* position, float angle);

    // Built-in script functions.
    static void DPrint(int nargs, int result);
    static void DRandom(int nargs, int result);
    static void DIRandom(int nargs, int result);
    static void DTimestamp(int nargs, int result);
    static void DCrc32(int nargs, int result);
    static void DVDist(int nargs, int result);
    static void DCos(int nargs, int result);
    static void DSin(int nargs, int result);
    static void DMod(int nargs, int result);
    static void DFMod(int nargs, int result);
    static void DCreateTimer(int nargs, int result);
    static void DPrintStats(int nargs, int result);
    static void DResetStats(int nargs, int result);
    static void DPrintAllVars(int nargs, int result);
    static void DRound(int nargs, int result);
    static void DSetVarConstant(int nargs, int result);

    static Queue* mpDelayedCallQueue;
    static DynArray* mpTimerFuncs;
    static u32 mvTimestamp;
    static int mvPauseRefCount;
    static char* mpSaveBuffer;
    static int mvSaveBufferSize;
    static int mvSavePos;
    static int mvSaveDataBufferSize;
    static int mvLoadPos;

  private:
    static void RunDelayedCall(DelayCall& call);
    static void ReleaseDelayedCall(DelayCall& call);
};
