// The NPC's goals: its class's script functions choose what it pursues and a plan of actions carries
// it out. Stand-in until goals and plans land: the init and decision functions are not run; an NPC
// that has seen a player turns toward it and steps toward it directly until it stands close.
#pragma once
#include "host/os/types.h"

class AiNpc;

class AiGoalMgr {
  public:
    // How near the NPC steps to the player it closes in on.
    static constexpr float kCloseDistance = 2.0f;

    void Init(AiNpc* npc, int decisionKey, int initKey);
    void Reset();
    void Update();

    AiNpc* mpOwner = nullptr;
    s8 mnState = 0; // 0 init not yet run, 1 decide, 2 build the plan, 3 run the plan
    s8 mnReason = 0;
    u32 mnDecisionFunction = 0;
    u32 mnInitFunction = 0;
};
