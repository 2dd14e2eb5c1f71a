/*
 * Puts an NPC's blackboard fields back to their start values, among them a turn rate of one full
 * circle, and points classDesc at the object's own copy of a class record or at nothing.
 */
#include "ai/ai_npc_variables.h"

void AiNpcVariables::Init() {
    personSim = nullptr;
    sectorId = u32(-1);
    flags = kFacing;
    avoidSide = 0;
    nameKey = 0;
    faceOwner = 0;
    turnRate = 2 * 3.14159265f;
    faceYaw = homeYaw = 0;
    homePos = moveTarget = targetDir = V_t{};
    deltaTime = 0;
    flockTimer = 0;
    updateMode = 0;
    classDesc = nullptr;
    deathCallback = deleteCallback = voLookup = nullptr;
    groundPlane = Plane_t{0, 1, 0, 0};
    circleSide = 0;
    nativeDeleteCallback = nullptr;
}

void AiNpcVariables::SetClass(const AiClassDesc* cls) {
    if (!cls) {
        classDesc = nullptr;
        return;
    }
    classRecord = *cls;
    classDesc = &classRecord;
}
