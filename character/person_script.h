// What the bindings of the script class "person" share: the person a call was made on and the
// argument readers. The bindings themselves live in person_script.cpp and person_script_actions.cpp.
#pragma once
#include "character/person_sim.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"

namespace PersonScript {

// The person of slot 0, or null when self holds none.
PersonSim* Self();
// A raw 32-bit argument (a name key, archetype or id): a number is truncated, a string gives its key.
u32 Raw(int slot);
int Int(int slot);
void ReturnRaw(int result, u32 value);
// A callback setter: a function replaces the held one (locked), nil clears it, anything else reports
// the message and keeps the held one.
void SetCallback(VM::VMObject*& held, int slot, const char* error);
// Replaces a held script object: the new one is locked, the old one unlocked.
void Hold(VM::VMObject*& held, VM::VMObject* object);

// The "person" class rows of person_script_actions.cpp.
void DPlayAnim(int nargs, int result);
void DBlendAnim(int nargs, int result);
void DFreeze(int nargs, int result);
void DFreezePose(int nargs, int result);
void DSetHand(int nargs, int result);
void DSetWeapon(int nargs, int result);
void DGetWeapon(int nargs, int result);
void DSetHintComponent(int nargs, int result);
void DCancelHintComponent(int nargs, int result);
void DAttachObject(int nargs, int result);
void DAttachObjectToBone(int nargs, int result);
void DDetachObject(int nargs, int result);
void DSwitchCharacter(int nargs, int result);
void DDoStunned(int nargs, int result);

} // namespace PersonScript
