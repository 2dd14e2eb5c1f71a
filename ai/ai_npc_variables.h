// The blackboard of one NPC: its body, navigation state, facing request, home, callbacks and the
// steering vectors that the NPC, the flocking and the plan actions read and write.
#pragma once
#include "ai/ai_desc.h"
#include "ai/map_cell_mgr.h"
#include "core/math_types.h"
#include "core/script/vm.h"

class AiNpc;
class PersonSim;

typedef void (*AiNpcCallback)(AiNpc* npc, void* data);

struct AiNpcVariables {
    // Bits of flags.
    static constexpr u16 kJumping = 0x0008;
    static constexpr u16 kAvoidValid = 0x0020;
    static constexpr u16 kIgnoreAvoidance = 0x0040;
    static constexpr u16 kHeld = 0x0080;
    static constexpr u16 kStuck = 0x0100;
    static constexpr u16 kTurnGradually = 0x0200;
    static constexpr u16 kFacing = 0x0400;

    AiNpcVariables() {}
    ~AiNpcVariables() {}
    // Everything but the slot index, the avoidance directions and the native death callback and its
    // data back to the start values.
    void Init();
    void Clear() { Init(); }
    void SetName(int key) { nameKey = u32(key); }
    // The class it acts by, copied (a mission may unload the file of the record while the NPC uses it);
    // null: none.
    void SetClass(const AiClassDesc* cls);

    PersonSim* personSim = nullptr;
    u32 sectorId = u32(-1);
    u16 flags = kFacing;
    s8 slotIndex = 0;
    s8 avoidSide = 0;
    u32 nameKey = 0;
    s32 faceOwner = 0;
    f32 turnRate = 0, faceYaw = 0;
    f32 homeYaw = 0;
    V_t homePos{};
    V_t moveTarget{};
    V_t avoidDirA{}, avoidDirB{};
    f32 deltaTime = 0;
    s32 updateMode = 0;
    const AiClassDesc* classDesc = nullptr;
    AiClassDesc classRecord{}; // what classDesc points at once set
    VM::VMObject* deathCallback = nullptr;
    VM::VMObject* deleteCallback = nullptr;
    VM::VMObject* voLookup = nullptr;
    Plane_t groundPlane{0, 1, 0, 0};
    V_t targetDir{};
    s32 circleSide = 0;
    f32 flockTimer = 0;
    AiNpcCallback nativeDeathCallback = nullptr;
    AiNpcCallback nativeDeleteCallback = nullptr;
    void* callbackData = nullptr;
};
