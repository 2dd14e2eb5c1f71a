// The goal scripts' view of perception: the "aidb_" functions search the database of the NPC whose
// goals run for the best or all entries passing a set of thresholds, and the "aidbentry_" functions
// read and mark one entry.
#include "ai/ai_world_db_script.h"

#include "ai/ai_npc.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "physics/trigger_mgr.h"

namespace {

constexpr u32 kFactionBits = 0xF8000000u;

int Int(int slot) {
    return ScriptArg::IntOr(slot, 0);
}
float Num(int slot) {
    return ScriptArg::NumberOr(slot, 0.0f);
}

PersonSim* EntryPerson(const AiWorldDbEntry* e) {
    return e->GetType() == AiWorldDbEntryComponent::TYPE_PERSON ? static_cast<PersonSim*>(e->GetObject()) : nullptr;
}

// A null person or one without a description gives 0, which shares no bit with a faction mask, so
// it fails every faction test.
u32 PersonGroup(const PersonSim* p) {
    return p && p->mpDesc ? u32(p->mpDesc->triggerGroup) : 0;
}

// Turns a faction key into trigger group bits as the running NPC sees them: its listener's slot 0
// holds friends, slot 1 enemies, slot 2 neutrals. Without an NPC or listener those three give 0
// and no person matches, while 'any' still gives all five bits. An unknown key logs an error and
// gives 0.
u32 FactionMask(u32 key) {
    AiNpc* npc = AiNpc::spAiNpc;
    TriggerListener* l = npc ? npc->mWorldDb.mpListener : nullptr;
    auto slot = [&](int i) { return l ? l->Slot(i).committed & kFactionBits : 0u; };
    if (key == Cinder::Crc32("enemy").Value()) return slot(1);
    if (key == Cinder::Crc32("friend").Value()) return slot(0);
    if (key == Cinder::Crc32("neutral").Value()) return slot(2);
    if (key == Cinder::Crc32("any").Value()) return kFactionBits;
    VM::Error("AiWorldDbScript::SetupFactions -> ERROR: Unrecognized Faction put 'enemy', 'friend', 'neutral' or 'any'\n");
    return 0;
}

// Type 0 takes every type, and -1 in minVision or maxUsers switches that test off; minGlobal is
// compared even at -1. The default faction 0 rejects every person until a mask is set. minValue
// and value count only while useValue is true.
struct Filter {
    int type = 0;
    u32 faction = 0;
    float minVision = -1, minGlobal = -1, minValue = -1;
    int maxUsers = -1;
    bool playersOnly = false, skipDead = true, useValue = false;
    int value = 0; // 2 threat, 3 attack
};

// Thresholds are strict: an awareness equal to its minimum fails. The faction, death and player
// tests apply to persons only, so other entries pass whatever the faction mask is.
bool Passes(const AiWorldDbEntry* e, const Filter& f) {
    if (!e->IsValid()) return false;
    if (f.type && e->GetType() != f.type) return false;
    // With maxUsers 2 an entry with one user passes and one with two does not; at 0 even an unused
    // entry is refused. Entries without a shared record skip the test.
    if (f.maxUsers != -1 && e->mpShared && e->mpShared->users >= f.maxUsers) return false;
    if (e->GetType() == AiWorldDbEntryComponent::TYPE_PERSON) {
        PersonSim* p = EntryPerson(e);
        if (!p || !(PersonGroup(p) & f.faction)) return false;
        if (f.skipDead && p->IsDead()) return false;
        if (f.playersOnly && !p->IsPlayer()) return false;
    }
    if (f.minVision != -1 && e->mfAwarenessVision <= f.minVision) return false;
    if (!(e->mfAwarenessGlobal > f.minGlobal)) return false;
    if (f.useValue && !((f.value == 2 ? e->mfAwarenessThreat : e->mfAwarenessAttack) > f.minValue)) return false;
    return true;
}

// Walks the running NPC's list and keeps the highest score. The comparison is strict, so the first
// of equals wins: scores 0.4, 0.7, 0.7 give the second entry. A score of -1 or less is never
// chosen, because top starts there.
AiWorldDbEntry* Best(const Filter& f) {
    AiNpc* npc = AiNpc::spAiNpc;
    if (!npc) return nullptr;
    AiWorldDbEntry* best = nullptr;
    float top = -1;
    for (AiWorldDbEntry* e = npc->mWorldDb.First(); e; e = e->mpNext) {
        if (!Passes(e, f)) continue;
        const float v = !f.useValue ? e->mfAwarenessGlobal : f.value == 2 ? e->mfAwarenessThreat : e->mfAwarenessAttack;
        if (v > top) {
            top = v;
            best = e;
        }
    }
    return best;
}

void ReturnEntry(int result, AiWorldDbEntry* e) {
    VM::VMObject* t = e ? e->GetKestrelTable() : nullptr;
    if (t)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}

// The filter of (type, faction, vision, global) in the first four arguments.
Filter TypeFilter() {
    Filter f;
    f.type = AiWorldDbEntryComponent::Crc32ToType(DScriptMgr::GetKeyArg(0));
    f.faction = FactionMask(DScriptMgr::GetKeyArg(1));
    f.minVision = Num(2);
    f.minGlobal = Num(3);
    return f;
}

void DFindPlayer(int, int result) {
    Filter f;
    f.type = AiWorldDbEntryComponent::TYPE_PERSON;
    f.playersOnly = true;
    f.faction = FactionMask(DScriptMgr::GetKeyArg(0));
    f.minVision = Num(1);
    f.minGlobal = Num(2);
    f.maxUsers = Int(3);
    ReturnEntry(result, Best(f));
}

void DFind(int, int result) {
    Filter f = TypeFilter();
    f.maxUsers = Int(4);
    ReturnEntry(result, Best(f));
}

// Stores the table of each passing entry in the caller's table, argument 5, in list order and not
// by awareness. The result itself is nil, and what the table held before is not cleared here.
void DFindAll(int, int result) {
    Filter f = TypeFilter();
    f.maxUsers = Int(4);
    VM::VMObject* out = VM::IsTable(5) ? VM::GetTable(5) : nullptr;
    int n = 0;
    if (out && AiNpc::spAiNpc)
        for (AiWorldDbEntry* e = AiNpc::spAiNpc->mWorldDb.First(); e; e = e->mpNext)
            if (Passes(e, f))
                if (VM::VMObject* t = e->GetKestrelTable()) {
                    VM::VarType v{}, index{};
                    v.SetObject(VM::TYPE_TABLE, t);
                    // n advances only when an entry is stored, so the keys run 0, 1, 2 without
                    // gaps.
                    index.SetNumber(float(n++)); // under the key a script's t[n] reads
                    VM::SetTableVar(out, VM::MakeTableKey(&index), &v);
                }
    VM::ReturnNil(result);
}

// Serves both the threat and the attack search: the userdata given at registration, 2 or 3, picks
// the awareness that is tested and ranked. Dead persons are included here, unlike in the other
// searches.
void DFindExThreshold(int, int result) {
    Filter f = TypeFilter();
    f.minValue = Num(4);
    f.maxUsers = Int(5);
    f.skipDead = false;
    f.useValue = true;
    f.value = int(reinterpret_cast<intptr_t>(VM::GetCurrentFunctionUserdata()));
    ReturnEntry(result, Best(f));
}

// The entry of a script value: only an entry's own table names one.
AiWorldDbEntry* EntryArg(int slot) {
    KestrelObject* o = KestrelObject::GetThis(VM::GetStack(slot), int(AiWorldDbEntry::kTypeId));
    return o && o->IsKestrelType(int(AiWorldDbEntry::kTypeId)) ? static_cast<AiWorldDbEntry*>(o) : nullptr;
}

// Hands the entry in argument 4 to the database of each matching non-player person that an AiNpc
// owns, and returns how many persons matched. Faction and awareness are judged from the running
// NPC's view, not the receiver's.
void DInformAll(int, int result) {
    AiNpc* npc = AiNpc::spAiNpc;
    const u32 faction = FactionMask(DScriptMgr::GetKeyArg(0));
    const float minVision = Num(1), minGlobal = Num(2), maxDistance = Num(3);
    // the entry handed on must be an entry (a made-up value is not used as one)
    AiWorldDbEntry* shared = EntryArg(4);
    int count = 0;
    if (npc)
        for (AiWorldDbEntry* e = npc->mWorldDb.First(); e; e = e->mpNext) {
            if (!e->IsValid() || e->GetType() != AiWorldDbEntryComponent::TYPE_PERSON) continue;
            // A maximum distance of 0 or less means no limit.
            if (maxDistance > 0 && e->mfDistance > maxDistance) continue;
            PersonSim* p = EntryPerson(e);
            if (!p || !(PersonGroup(p) & faction) || p->IsPlayer()) continue;
            if (minVision != -1 && e->mfAwarenessVision <= minVision) continue;
            if (!(e->mfAwarenessGlobal > minGlobal)) continue;
            // Counted before the hand-over, so the result includes persons without an AiNpc owner,
            // and without a valid entry to share the call only counts.
            ++count;
            auto* owner = dynamic_cast<AiNpc*>(p->mpOwner);
            if (owner && shared && shared->IsValid()) owner->mWorldDb.DBEntryAddExternal(shared);
        }
    VM::ReturnNumber(result, float(count));
}

// Declares e in the calling handler and returns from it with ret when argument 0 is not a valid
// entry. It expands to two statements, so it must not stand under an unbraced if, and ret must be
// a void expression.
#define ENTRY_OR(ret)                                                                                         \
    AiWorldDbEntry* e = EntryArg(0);                                                                         \
    if (!e || !e->IsValid()) return ret

void DLock(int, int result) {
    AiWorldDbEntry* e = EntryArg(0);
    if (e && e->IsValid()) e->Lock();
    VM::ReturnNil(result);
}
// At a lock count of 2 UnLock runs; at 1 the call does nothing.
void DUnlock(int, int result) {
    AiWorldDbEntry* e = EntryArg(0);
    // a lock that was never taken is not given back
    if (e && e->IsValid() && e->mnLockCount > 1) e->UnLock();
    VM::ReturnNil(result);
}
// One handler for four script names, told apart by the userdata 0 to 3. The order of v must match
// the numbers used at registration; the & 3 keeps the index inside the array. An invalid entry
// reads as 0, not nil.
void DAwareness(int, int result) {
    ENTRY_OR(VM::ReturnNumber(result, 0));
    const float v[4] = {e->mfAwarenessGlobal, e->mfAwarenessVision, e->mfAwarenessThreat, e->mfAwarenessAttack};
    VM::ReturnNumber(result, v[reinterpret_cast<intptr_t>(VM::GetCurrentFunctionUserdata()) & 3]);
}
void DRange(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    VM::ReturnNumber(result, e->mfDistance);
}
void DPosition(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    VM::VMObject* t = DScriptMgr::PosAngle2Table(e->GetPosition(), 0);
    t ? VM::ReturnTable(result, t) : VM::ReturnNil(result);
}
void DSpeed(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    VM::ReturnNumber(result, e->GetSpeed());
}
void DObject(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    VM::VMObject* t = e->GetObjKestrelTable();
    t ? VM::ReturnTable(result, t) : VM::ReturnNil(result);
}
// Gives nil for an invalid entry but false for a valid one without an object.
void DTstObj(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    VM::ReturnBool(result, e->GetObject() != nullptr);
}
void DIsInAvoid(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    AiSpatialReader* r = e->GetSpatialReader();
    VM::ReturnBool(result, r && AiSpatialMgr::IsReaderInsideType(r, AiSpatialReader::SPATIALREADER_AVOID));
}
// The id leaves as userdata, not through ReturnNumber: a float is exact for whole numbers only up
// to 16777216, while a sector id has its cell key in bits 16 to 30.
void DSectorId(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, e->GetAISectorID());
    VM::ReturnValue(result, &v);
}
// The kUser flag marks this entry as already counted, so repeated calls raise users only once. The
// searches compare that count with their maxUsers.
void DUseSet(int, int result) {
    AiWorldDbEntry* e = EntryArg(0);
    if (e && e->IsValid() && !(e->mnEntryFlags & AiWorldDbEntry::kUser) && e->mpShared) {
        e->mnEntryFlags |= AiWorldDbEntry::kUser;
        ++e->mpShared->users;
    }
    VM::ReturnNil(result);
}
// Undoes DUseSet only while the flag is set, so a second call changes nothing.
void DUseRem(int, int result) {
    AiWorldDbEntry* e = EntryArg(0);
    if (e && e->IsValid() && (e->mnEntryFlags & AiWorldDbEntry::kUser) && e->mpShared) {
        e->mnEntryFlags &= u8(~AiWorldDbEntry::kUser);
        if (e->mpShared->users) --e->mpShared->users;
    }
    VM::ReturnNil(result);
}
// Goes from the entry to its person and on to that person's owner, whose table is returned; a
// missing link gives nil.
void DAiTable(int, int result) {
    ENTRY_OR(VM::ReturnNil(result));
    PersonSim* p = EntryPerson(e);
    KestrelObject* owner = p ? p->mpOwner : nullptr;
    VM::VMObject* t = owner ? owner->GetKestrelTable() : nullptr;
    t ? VM::ReturnTable(result, t) : VM::ReturnNil(result);
}

// Packs a small number into the userdata pointer; the handlers cast it back and never dereference
// it.
void* U(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

} // namespace

// The number after each name equals the argument slots its handler reads: DFindPlayer reads 0 to
// 3, hence 4.
void AiWorldDbScript::SetupScriptFunctions() {
    DScriptMgr::AddFunction("aidb_find_player", 4, DFindPlayer, nullptr);
    DScriptMgr::AddFunction("aidb_find", 5, DFind, nullptr);
    DScriptMgr::AddFunction("aidb_find_all", 6, DFindAll, nullptr);
    DScriptMgr::AddFunction("aidb_find_threat", 6, DFindExThreshold, U(2));
    DScriptMgr::AddFunction("aidb_find_attack", 6, DFindExThreshold, U(3));
    DScriptMgr::AddFunction("aidb_inform_all", 5, DInformAll, nullptr);
}

void AiWorldDbEntryScript::SetupScriptFunctions() {
    DScriptMgr::AddFunction("aidbentry_lock", 1, DLock, nullptr);
    DScriptMgr::AddFunction("aidbentry_unlock", 1, DUnlock, nullptr);
    DScriptMgr::AddFunction("aidbentry_awareness_global", 1, DAwareness, U(0));
    DScriptMgr::AddFunction("aidbentry_awareness_vision", 1, DAwareness, U(1));
    DScriptMgr::AddFunction("aidbentry_awareness_threat", 1, DAwareness, U(2));
    DScriptMgr::AddFunction("aidbentry_awareness_attack", 1, DAwareness, U(3));
    DScriptMgr::AddFunction("aidbentry_range", 1, DRange, nullptr);
    DScriptMgr::AddFunction("aidbentry_position", 1, DPosition, nullptr);
    DScriptMgr::AddFunction("aidbentry_speed", 1, DSpeed, nullptr);
    DScriptMgr::AddFunction("aidbentry_object", 1, DObject, nullptr);
    DScriptMgr::AddFunction("aidbentry_tstobj", 1, DTstObj, nullptr);
    DScriptMgr::AddFunction("aidbentry_isinavoid", 1, DIsInAvoid, nullptr);
    DScriptMgr::AddFunction("aidbentry_sectorid", 1, DSectorId, nullptr);
    DScriptMgr::AddFunction("aidbentry_useset", 1, DUseSet, nullptr);
    DScriptMgr::AddFunction("aidbentry_userem", 1, DUseRem, nullptr);
    DScriptMgr::AddFunction("aidbentry_aitable", 1, DAiTable, nullptr);
}
