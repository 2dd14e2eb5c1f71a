// The AI's descriptor types: "aiclass" (what an NPC of a class perceives and which script functions
// choose its goals), and the waves' "formation" (marker positions) and "aicreate" (how an NPC of a
// wave is made).
#pragma once
#include "core/crc32.h"
#include "host/os/types.h"

struct AiClassDesc {
    f32 hfov;      // cosine of half the horizontal field of view
    f32 vfovupper; // cosine of the angle seen above the eye line
    f32 vfovlower; // ... and below it
    f32 range;     // perception radius and greatest seeing distance
    f32 fadeTime;  // seconds of a full alpha fade
    f32 lookahead; // kept; not used
    s32 useTurnAnimations;
    u32 friendsFaction, enemiesFaction, neutralFaction; // faction bits
    u32 friendsObjects, enemiesObjects, neutralObjects; // object-type bits
    u32 function;                                       // name key of the decision function
    u32 init;                                           // name key of the init function; 0 none
};
static_assert(sizeof(AiClassDesc) == 60, "an aiclass record is 60 bytes");

struct FormationDesc {
    static constexpr int kMaxMarkers = 16;
    struct Marker {
        f32 x, y, z;
    };
    Marker markers[kMaxMarkers];
    s32 count;
};
static_assert(sizeof(FormationDesc) == 196, "a formation record is 196 bytes");

struct AiCreateDesc {
    static constexpr int kMaxRanks = 8;
    struct Rank {
        u32 createcb, deathcb, deletecb;
    };
    Rank ranks[kMaxRanks];
    s32 rankCount;
    u32 aiclass;
    u32 person;
    u32 character;
    u32 animtable;
    u32 priority;
    u32 volookupcb;
    u32 spline;
    u32 physical;
    u32 vision;
    s32 markerAsGround;
    s32 excludeFromCutscene;
    s32 ignorePositionClear;
    char animfile[24];
    char descfile[24];
    char name[32];
};
static_assert(sizeof(AiCreateDesc) == 228, "an aicreate record is 228 bytes");

constexpr u32 kAiClassType = Cinder::Crc32("aiclass");
constexpr u32 kFormationType = Cinder::Crc32("formation");
constexpr u32 kAiCreateType = Cinder::Crc32("aicreate");

// Registers "aiclass"; the encounter zones' two types are registered with it.
void AiDesc_Register();
// Registers "formation" and "aicreate" (once).
void AiEncounterDesc_Register();
