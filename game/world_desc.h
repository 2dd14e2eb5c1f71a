// The world records of the title, mission and credits screens: "world", "titlescreenworld" and
// "creditsscreenworld" descriptors (registered by the start-up, read by the game object).
#pragma once
#include "host/os/types.h"

struct WorldDesc {
    u32 caption;
    f32 sequence;
    u32 mission;
    u32 startMarker;
    s32 isNewGameStartWorld;
    u32 missionThumb;
    u32 missionImage;
    s32 selectable;
};
static_assert(sizeof(WorldDesc) == 32, "a world descriptor is 32 bytes");

struct TitleScreenWorldDesc {
    char path[128];
    char file[128];
    u32 startMarker;
    u32 camera;
    u32 playerDesc;
    u32 music;
    u32 endMission; // credits screens
    u32 skydome;
    f32 ambient[3]; // title screens; 0..1 after the fix-up
};
static_assert(sizeof(TitleScreenWorldDesc) == 292, "a title-screen world descriptor is 292 bytes");
using CreditsScreenWorldDesc = TitleScreenWorldDesc;
