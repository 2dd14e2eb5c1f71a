// The script machine: tagged values, pooled objects (strings, tables, iterators, functions), the
// global variables, and the register machine that runs compiled script code. VM is a static class:
// every member is process-wide, made by VM::Create and torn down by VM::Destroy. Main thread only.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

class MemPool;
struct HashTab;

class VM {
  public:
    struct VMObject;

    enum Type : s16 {
        TYPE_NIL = 0,
        TYPE_BOOLEAN = 1,
        TYPE_NUMBER = 2,
        TYPE_STRING = 3,
        TYPE_TABLE = 4,
        TYPE_FUNCTION = 5,
        TYPE_USERDATA = 6,
        TYPE_ITERATOR = 7,
    };

    // A script value: an 8-byte record copied by value. The value word holds a Boolean, the bits of
    // a single-precision Number, raw Userdata bits or the 32-bit address of an object.
    struct VarType {
        s16 type;
        u16 flag; // 1 marks a global Number as constant; KestrelObject marks its native pointer
        u32 value;

        f32 Number() const { return __builtin_bit_cast(f32, value); }
        VMObject* Object() const { return Ptr32_Unpack<VMObject>(value); }
        void SetNil() { type = TYPE_NIL, flag = 0; }
        void Set(s16 t, u32 v) { type = t, flag = 0, value = v; }
        void SetNumber(f32 f) { Set(TYPE_NUMBER, __builtin_bit_cast(u32, f)); }
        void SetObject(s16 t, VMObject* o) { Set(t, Ptr32_Pack(o)); }
    };
    static_assert(sizeof(VarType) == 8, "a script value is an 8-byte record");

    enum ObjectKind : s8 {
        KIND_FREE = -1,
        KIND_STRING = 0,
        KIND_CONST_STRING = 1,
        KIND_TABLE = 2,
        KIND_ITERATOR = 3,
        KIND_FUNCTION = 4,
    };

    struct TableEntry {
        Ptr32<TableEntry> next;
        u32 key;
        VarType value;
    };
    static constexpr int kTableBuckets = 17;
    struct TableBlock {
        Ptr32<TableEntry> heads[kTableBuckets];
    };

    struct IteratorRecord {
        VMObject* table;
        TableEntry* current; // null before the first step
        int nextBucket;      // 0 .. 17
    };

    typedef void (*NativeFn)(int nargs, int result);

    struct FunctionRecord {
        u32 key;
        s32 params;
        s32 words;
        s32* code; // owned, host order, one return word behind the last; null for a native
        NativeFn native;
        void* user;
        s32 owner;
        // Range of frame slots the code names, checked against the stack at each call.
        s32 minSlot;
        s32 maxSlot;
    };

    // One slot of the object pool.
    struct VMObject {
        s8 kind;
        u8 pad;
        s16 refCount;
        s16 tempIndex; // position in the temporary list, -1 when not temporary
        u16 pad2;
        u32 classTable; // tables: address of the class table searched first, 0 for none
        Ptr32<void> data;

        const char* Text() const { return static_cast<const char*>(data.get()); }
        TableBlock* Table() const { return static_cast<TableBlock*>(data.get()); }
        VMObject* ClassTable() const { return Ptr32_Unpack<VMObject>(classTable); }
        IteratorRecord* Iterator() const { return static_cast<IteratorRecord*>(data.get()); }
        FunctionRecord* Function() const { return static_cast<FunctionRecord*>(data.get()); }
    };
    static_assert(sizeof(VMObject) == 16);

    struct CallRecord {
        const FunctionRecord* function;
        int line;
    };

    static constexpr int kStackSize = 384;
    static constexpr int kCallDepth = 16;
    static constexpr int kMaxObjects = 32767;

    static const char* const apzTypes[8];

    // Creation and teardown -------------------------------------------------------------------
    static bool Create(unsigned objects, unsigned tables, unsigned entries);
    static void Destroy();
    static bool IsCreated() { return maObjects != nullptr; }
    // Counts the machines made: a class table kept by a native class belongs to the machine of its
    // count, and is gone with it.
    static unsigned Generation() { return mvGeneration; }

    // Objects ------------------------------------------------------------------------------------
    // Each new object starts temporary with count 0; null (with a report) when a pool is empty.
    static VMObject* NewObject();
    static VMObject* NewString(const char* text);
    static VMObject* NewString(int length);
    static VMObject* NewTable(VMObject* classTable);
    static VMObject* NewIterator();
    // A compiled function over code words in host order; null (with a report) when the code is not
    // well formed: an instruction whose operands run past the end, or a jump that leaves it.
    static VMObject* NewFunction(unsigned key, int params, const int* code, int words, int owner);
    static VMObject* NewFunction(unsigned key, int params, NativeFn fn, void* user);
    static void LockObject(VMObject* obj);
    static void UnlockObject(VMObject* obj);
    static void DecreaseObjectRef(const VarType* v);
    static void IncreaseObjectRef(const VarType* v);
    static bool IsVMObject(const VarType* v) { return v->type == TYPE_STRING || v->type == TYPE_TABLE; }
    static bool IsCounted(const VarType* v) {
        return v->type == TYPE_STRING || v->type == TYPE_TABLE || v->type == TYPE_FUNCTION;
    }
    // Frees every temporary object; the frame stack is cleared, since nothing runs between frames.
    static void CollectGarbage();

    // Tables ---------------------------------------------------------------------------------------
    static u32 MakeTableKey(const VarType* v);
    static VarType* GetTableVar(const VMObject* table, unsigned key) {
        if (table->classTable) {
            if (TableEntry* e = FindOwnEntry(table->ClassTable(), key)) return &e->value;
        }
        TableEntry* e = FindOwnEntry(table, key);
        return e ? &e->value : nullptr;
    }
    static TableEntry* FindOwnEntry(const VMObject* table, unsigned key) {
        for (TableEntry* e = table->Table()->heads[key % kTableBuckets]; e; e = e->next)
            if (e->key == key) return e;
        return nullptr;
    }
    static void SetTableVar(VMObject* table, unsigned key, const VarType* v);
    static void SetTableUserdata(VMObject* table, unsigned key, void* p);
    static void TableCall(VMObject* table, void (*cb)(int key, VarType* value, void* user), void* user);
    static void TableGetNext(int iteratorSlot, int valueSlot);

    // Globals --------------------------------------------------------------------------------------
    static void SetVar(unsigned key, const VarType* v);
    static VarType* GetVar(unsigned key);
    static void SetVarFunction(unsigned key, VMObject* fn);
    static void SetVarTable(unsigned key, VMObject* table);
    static void VarCall(void (*cb)(int key, VarType* value, void* user), void* user);
    static void FlushVars(int owner, int functionsOnly);

    // Conversions and reports ------------------------------------------------------------------
    // Text of a Number (written into the caller's 64-byte buffer) or of a String; null otherwise.
    static const char* Var2String(const VarType* v, char* buffer);
    static bool GetAsBool(const VarType* v) {
        return v->type == TYPE_BOOLEAN ? v->value != 0 : v->type != TYPE_NIL;
    }
    static bool GetAsBool(int slot) { return GetAsBool(GetStack(slot)); }
    static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The last message Error formatted (it is shown nowhere) and the number of reports so far.
    static const char* LastError();
    static unsigned ErrorCount();
    // The machine keeps no statistics: both do nothing, and no caller needs them (the built-ins
    // "kestrel_printstats" and "kestrel_resetstats" do nothing of their own either).
    static void PrintStats() {}
    static void ResetStats() {}

    // Calls ----------------------------------------------------------------------------------------
    static void Call(VMObject* function, int argOffset, int nargs, int resultSlot);
    static void Call(unsigned key, int argOffset, int nargs, int resultSlot);
    // Runs the code of the function on top of the call stack in the frame already set up. The code
    // must be the code words of a function record: they are checked when the record is made. The
    // result slot is absolute (-1: none); one outside the stack is refused with an error.
    static void RunCode(const int* code, int resultSlot);
    static bool IsScriptContext() { return mvCallStackPos >= 0; }
    static void* GetCurrentFunctionUserdata();
    static int GetSafeStackIndex() { return mnSafeStackIndex; }
    // Limits the jumps and calls that script code may still take (negative: no limit); when they
    // run out every running script function returns Nil. For tests and fuzzing.
    static void SetStepBudget(long long steps);

    // Accessors on frame slots (relative to the running frame). A slot outside the stack reads as
    // Nil and takes writes harmlessly.
    static VarType* GetStack(int slot) {
        unsigned abs = unsigned(mvBase + slot);
        return abs < unsigned(kStackSize) ? &maFullStack[abs] : ScratchSlot();
    }
    static f32 GetNumber(int slot) { return GetStack(slot)->Number(); }
    static int GetBool(int slot) { return int(GetStack(slot)->value); }
    static void* GetUserdata(int slot) { return Ptr32_Unpack<void>(GetStack(slot)->value); }
    static VMObject* GetTable(int slot) { return GetStack(slot)->Object(); }
    static VMObject* GetFunction(int slot) { return GetStack(slot)->Object(); }
    static VMObject* GetString(int slot) { return GetStack(slot)->Object(); }
    static bool IsNil(int slot) { return IsNil(GetStack(slot)); }
    static bool IsNumber(int slot) { return IsNumber(GetStack(slot)); }
    static bool IsString(int slot) { return IsString(GetStack(slot)); }
    static bool IsTable(int slot) { return IsTable(GetStack(slot)); }
    static bool IsFunction(int slot) { return IsFunction(GetStack(slot)); }
    static bool IsUserdata(int slot) { return IsUserdata(GetStack(slot)); }
    static bool IsNil(const VarType* v) { return v->type == TYPE_NIL; }
    static bool IsNumber(const VarType* v) { return v->type == TYPE_NUMBER; }
    static bool IsString(const VarType* v) { return v->type == TYPE_STRING; }
    static bool IsTable(const VarType* v) { return v->type == TYPE_TABLE; }
    static bool IsFunction(const VarType* v) { return v->type == TYPE_FUNCTION; }
    static bool IsUserdata(const VarType* v) { return v->type == TYPE_USERDATA; }
    static void SetNil(int slot) { SetNil(GetStack(slot)); }
    static void SetBool(int slot, int b) { SetBool(GetStack(slot), b); }
    static void SetNumber(int slot, f32 f) { SetNumber(GetStack(slot), f); }
    static void SetString(int slot, VMObject* s) { SetString(GetStack(slot), s); }
    static void SetTable(int slot, VMObject* t) { SetTable(GetStack(slot), t); }
    static void SetUserdata(int slot, void* p) { SetUserdata(GetStack(slot), p); }
    static void SetNil(VarType* v) { v->SetNil(); }
    static void SetBool(VarType* v, int b) { v->Set(TYPE_BOOLEAN, u32(b)); }
    static void SetNumber(VarType* v, f32 f) { v->SetNumber(f); }
    static void SetString(VarType* v, VMObject* s) { SetObjectOrNil(v, TYPE_STRING, s); }
    static void SetTable(VarType* v, VMObject* t) { SetObjectOrNil(v, TYPE_TABLE, t); }
    static void SetFunction(VarType* v, VMObject* f) { SetObjectOrNil(v, TYPE_FUNCTION, f); }
    static void SetUserdata(VarType* v, void* p) { v->Set(TYPE_USERDATA, Ptr32_Pack(p)); }
    // The Return accessors take the absolute result slot a native function was given; -1 writes
    // nothing.
    static void ReturnNil(int result) {
        if (VarType* v = ResultSlot(result)) v->SetNil();
    }
    static void ReturnBool(int result, int b) {
        if (VarType* v = ResultSlot(result)) SetBool(v, b);
    }
    static void ReturnNumber(int result, f32 f) {
        if (VarType* v = ResultSlot(result)) v->SetNumber(f);
    }
    static void ReturnString(int result, VMObject* s) {
        if (VarType* v = ResultSlot(result)) SetString(v, s);
    }
    static void ReturnTable(int result, VMObject* t) {
        if (VarType* v = ResultSlot(result)) SetTable(v, t);
    }
    static void ReturnUserdata(int result, void* p) {
        if (VarType* v = ResultSlot(result)) SetUserdata(v, p);
    }
    static void ReturnValue(int result, const VarType* value) {
        if (VarType* v = ResultSlot(result)) *v = *value;
    }

    // Machine state (read by tests and the script manager) ----------------------------------------
    static VarType maFullStack[kStackSize];
    static int mvBase;
    static VarType* mpStack;
    static int mvStackMax;
    static CallRecord maCallStack[kCallDepth];
    static int mvCallStackPos;
    static int mnSafeStackIndex;

    static VMObject* maObjects;
    static int g_VMObjectSize;
    static s16* mavFreeObjects;
    static int mnFreeObjects;
    static s16* mavTempObjects;
    static int mnTempObjects;
    static MemPool* mpTablePool;
    static MemPool* mpTableEntryPool;
    static HashTab* mpVars;
    static unsigned mvGeneration;

  private:
    static VarType* ScratchSlot();
    static VarType* ResultSlot(int result) {
        return unsigned(result) < unsigned(kStackSize) ? &maFullStack[result] : nullptr;
    }
    static void SetObjectOrNil(VarType* v, s16 type, VMObject* o) {
        if (o)
            v->SetObject(type, o);
        else
            v->SetNil();
    }
    static void DeleteObject(VMObject* obj);
    static void MakeTemporary(VMObject* obj);
    static void Run(const FunctionRecord* fn, int resultSlot);
    friend struct VMInternal;
};
