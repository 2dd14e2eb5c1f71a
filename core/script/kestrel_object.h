// The base of every native object that scripts can hold. An object's script table (a Table whose
// class table holds the class's native functions) carries the native pointer under the key
// "_kestrelobject"; the pointer is null once the object is gone, so scripts may outlive it.
#pragma once
#include <cstddef>

#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/vm.h"

class KestrelObject {
  public:
    static constexpr u32 kObjectKey = Cinder::Crc32("_kestrelobject");
    static constexpr u32 kTypeId = Cinder::Crc32("default");
    // Flag of the "_kestrelobject" value the engine stores; reads into script values clear it.
    static constexpr u16 kBoundMark = 0x4B4F;

    KestrelObject() = default;
    KestrelObject(const KestrelObject&) = delete;
    KestrelObject& operator=(const KestrelObject&) = delete;

    // Virtual slots, in order.
    virtual ~KestrelObject();
    virtual void InitKestrelFields(VM::VMObject* table);
    virtual bool IsKestrelType(int typeId) const;
    virtual VM::VMObject* GetKestrelClass();

    // Script-visible objects live in engine memory: their address goes into 32-bit script values.
    static void* operator new(size_t size) noexcept; // null when memory is short
    static void operator delete(void* p);

    // The object's script table, made (and counted once for this object) on first use; made anew on a
    // script machine made after the one the last was made on.
    VM::VMObject* GetKestrelTable();
    void ClrKestrelTable();
    void KestrelActivate();
    void KestrelDeactivate();
    VM::VMObject* PeekKestrelTable() const { return mpKestrelTable; }

    static bool IsCreated(const VM::VarType* value);
    // The native object held by a Table value, or null (not a table, no object, object gone, or a
    // value a script wrote: reported). The type id is not compared with the object's class.
    static KestrelObject* GetThis(const VM::VarType* value, int typeId);
    // The same for frame slot 0: the object a class function was called on.
    static KestrelObject* GetThis(int typeId);

    static void DIsCreated(int nargs, int result);
    static void DIsTable(int nargs, int result);
    static void DIsUserdata(int nargs, int result);
    static void DPauseScriptTimer(int nargs, int result);

  private:
    KeptClassTable mpKestrelTable; // of the machine it was made on
};
