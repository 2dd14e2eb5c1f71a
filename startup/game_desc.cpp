// The descriptor manager and every descriptor type, in the order the game registers them.
#include <cstddef>

#include "ai/ai_desc.h"
#include "anim/anim_descs.h"
#include "character/person_sim_desc.h"
#include "combat/attack_desc.h"
#include "core/crc32.h"
#include "startup/game_root.h"
#include "core/script/desc_mgr.h"
#include "game/game_descs.h"
#include "platform/mc_mgr_wii.h"
#include "core/input/controller_mgr.h"
#include "player/player_descs.h"
#include "render/font_desc.h"
#include "render/halo_desc.h"
#include "sound/sound_desc.h"
#include "ui/ui_descs.h"

namespace {
using WiiInputDesc = ControllerMgr::WiiInputDesc;
// The size follows from the rows below: four groups of three 4-byte fields make 48 bytes, and
// emitterDistance adds 4.
static_assert(sizeof(WiiInputDesc) == 52, "a wiiinput descriptor is 52 bytes");

// Each row ties a name in the script to a byte offset in WorldDesc. The offsets are written by
// hand, so a change to the structure must be made here too. Rows need not follow the offsets:
// selectable at 28 stands before the two images at 20 and 24. For Float the numbers after the
// offset are the default and the range, so a world without a sequence gets 1000, the top of its
// range.
const DescriptorEntry aWorldRows[] = {
    Desc::Group("settings"),
    Desc::Int(DESC_KEY, "caption", 0, 0),
    Desc::Float(DESC_FLOAT, "sequence", 4, 1000.0f, 0.0f, 1000.0f),
    Desc::Int(DESC_KEY, "mission", 8, 0),
    Desc::Int(DESC_KEY, "startmarker", 12, 0),
    Desc::Int(DESC_BOOL, "isnewgamestartworld", 16, 0),
    Desc::Group("levelselect"),
    Desc::Int(DESC_BOOL, "selectable", 28, 0),
    Desc::Int(DESC_KEY, "missionthumb", 20, 0),
    Desc::Int(DESC_KEY, "missionimage", 24, 0),
};

// The settings the title and credits screen worlds share.
#define SCREEN_WORLD_SETTINGS                                                                                \
    Desc::Group("settings"), Desc::Text("path", 0, 128), Desc::Text("file", 128, 128),                       \
        Desc::Int(DESC_KEY, "startmarker", 256, 0), Desc::Int(DESC_KEY, "camera", 260, 0),                   \
        Desc::Int(DESC_KEY, "PlayerDesc", 264, s32(Cinder::Crc32("player").Value())),                        \
        Desc::Int(DESC_KEY, "music", 268, 0)

// The shared rows hold two texts of 128 bytes, so the keys after them start at 256. The ambient
// colour is written as 0 to 255 in the script, and TitleScreenWorldDescriptorFixUp scales it.
const DescriptorEntry aTitleScreenWorldRows[] = {
    SCREEN_WORLD_SETTINGS,
    Desc::Int(DESC_KEY, "skydome", 276, 0),
    Desc::Group("ambient"),
    Desc::Float(DESC_FLOAT, "r", 280, 0, 0, 255, 1),
    Desc::Float(DESC_FLOAT, "g", 284, 0, 0, 255, 1),
    Desc::Float(DESC_FLOAT, "b", 288, 0, 0, 255, 1),
};

// Uses offset 272, which the title table leaves out, so that skydome sits at 276 in both.
const DescriptorEntry aCreditsScreenWorldRows[] = {
    SCREEN_WORLD_SETTINGS,
    Desc::Int(DESC_KEY, "endmission", 272, 0),
    Desc::Int(DESC_KEY, "skydome", 276, 0),
};
#undef SCREEN_WORLD_SETTINGS

// A row left out keeps the remote's own tuning: no play radius, full sensitivity.
#define WII_INPUT_GROUP(name, field)                                                                         \
    Desc::Group(name),                                                                                       \
        Desc::Float(DESC_FLOAT, "play_radius", offsetof(WiiInputDesc, field.playRadius), 0, 0, 4, 0.008f),   \
        Desc::Float(DESC_FLOAT, "sensitivity", offsetof(WiiInputDesc, field.sensitivity), 1, 0, 1, 0.002f),  \
        Desc::Ranged(Desc::Int(DESC_INT, "mode", offsetof(WiiInputDesc, field.mode), 0), 0, 1, 1)

// These offsets come from offsetof and follow the structure by themselves. The four groups differ
// only in the field they fill.
const DescriptorEntry aWiiInputRows[] = {
    WII_INPUT_GROUP("accel", accel),
    WII_INPUT_GROUP("cursor", cursor),
    WII_INPUT_GROUP("horizon", horizon),
    WII_INPUT_GROUP("distance", distance),
    Desc::Group("misc"),
    Desc::Float(DESC_FLOAT, "emitter_distance", offsetof(WiiInputDesc, emitterDistance), 0.05f, 0, 0.5f,
                0.001f),
};
#undef WII_INPUT_GROUP

// The row count is taken from the array's own type, so it cannot fall out of step with the table;
// passing a plain pointer does not compile. The type is stored as the CRC of its name, which is
// the form lookups such as the font search in Game_Load use. A null fixup means that the records
// are used as they were read.
template <size_t N>
int RegisterRows(const char* type, const char* name, DescMgr::RecordFn fixup, int size,
                 const DescriptorEntry (&rows)[N]) {
    return DescMgr::RegisterType((int)Cinder::Crc32(type).Value(), name, nullptr, fixup, size, rows, (int)N,
                                 nullptr);
}

void RegisterGameTypes() {
    RegisterRows("wiiinput", "WiiInput", nullptr, (int)sizeof(WiiInputDesc), aWiiInputRows);
    RegisterRows("world", "world", nullptr, (int)sizeof(WorldDesc), aWorldRows);
    // The only type here with a fix-up, because its colours have to be scaled after reading.
    RegisterRows("titlescreenworld", "titlescreenworld", TitleScreenWorldDescriptorFixUp,
                 (int)sizeof(TitleScreenWorldDesc), aTitleScreenWorldRows);
    RegisterRows("creditsscreenworld", "creditsscreenworld", nullptr, (int)sizeof(CreditsScreenWorldDesc),
                 aCreditsScreenWorldRows);
}
} // namespace

// Scales the colours from 0..255 to 0..1 in place, so 51 becomes 0.2. It must run once per record:
// a second run would turn that 0.2 into about 0.0008 and leave the scene almost black.
void TitleScreenWorldDescriptorFixUp(void* record) {
    auto* d = static_cast<TitleScreenWorldDesc*>(record);
    for (f32& c : d->ambient)
        c /= 255.0f;
}

// The manager has to exist before the types can join it. Game_New calls this ahead of the loader,
// so the types are known by the time the .ddf scripts arrive. A new descriptor type needs its own
// call here.
void Game_RegisterDesc() {
    DescMgr::Create(0x80000);
    PlayerInputDesc_Register();
    RegisterGameTypes();
    McMgr_WiiDesc_Register();
    CharacterDesc_Register();
    AnimTableDesc_Register();
    PersonSimDesc_Register();
    PlayerDesc_Register();
    PlayerMgrDesc_Register();
    LockOnMgrDesc_Register();
    BaseCamDesc_Register();
    RailCamDesc_Register();
    FixedCamDesc_Register();
    CamFPSDesc_Register();
    CamAimDesc_Register();
    BallNChainCamDesc_Register();
    Camera3rdPersonDesc_Register();
    MissionDesc_Register();
    AiDesc_Register();
    RainDesc_Register();
    EffectDesc_Register();
    OverlayDesc_Register();
    AttackDefinitionDesc_Register();
    VirtualKeyboardElementDesc_Register();
    GLTextMgrDesc_Register();
    ScrollCreditsDesc_Register();
    HaloDesc_Register();
    MFFontDesc_Register();
    RagdollDesc_Register();
    Cinder::Sound::SoundDesc_Register();
}
