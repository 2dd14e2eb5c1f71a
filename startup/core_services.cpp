/*
 * Connects the lower layers to the subsystems above them by handing over function pointers, so
 * that the lower code can call upwards without including those subsystems.
 * Startup_RegisterCoreServices does the handing over. The small functions before it adapt the
 * managers' calls to the form the hooks expect, and several of them also cover a manager or player
 * that does not exist yet. Saved state takes one shared path: LoadState and SaveState both pick
 * their store and key through Store.
 */
#include "startup/core_services.h"

#include <cstdint>

#include "ai/ai_spatial_mgr.h"
#include "character/attack_phantom_listener.h"
#include "core/components/component_container_mgr.h"
#include "core/cutscene_query.h"
#include "core/hud_query.h"
#include "core/input/controller_mgr.h"
#include "core/player_query.h"
#include "core/files/database.h"
#include "core/job.h"
#include "core/stream/city_grid_cell.h"
#include "core/stream/city_mgr.h"
#include "core/stream/city_stream.h"
#include "core/stream/stream_mgr.h"
#include "core/system.h"
#include "game/cutscene_in_game_mgr.h"
#include "physics/havok_physics.h"
#include "physics/ics_str.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/player.h"
#include "player/player_mgr.h"
#include "render/components/mesh_component.h"
#include "render/ext_light_mgr.h"
#include "render/fontset.h"
#include "render/mesh3d_data_str.h"
#include "render/mesh3d_str.h"
#include "render/render_mgr.h"
#include "render/tex_anim_mgr.h"
#include "render/tex_rom_str.h"
#include "render/world_ray.h"
#include "sound/ai_vo_manager.h"
#include "sound/sound_bank.h"
#include "ui/overlay.h"
#include "ui/subtitle_mgr.h"

namespace {

// The integers go through intptr_t so that they widen properly where pointers are 64 bits.
// mpInstance is used straight away, so CreateInstance must have set it.
void CreateControllers(int f, int g) {
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->CreateInternal(reinterpret_cast<void*>(static_cast<intptr_t>(f)),
                                              reinterpret_cast<void*>(static_cast<intptr_t>(g)));
}

// Does nothing while there is no controller manager, so it may be called before creation.
void UpdateControllers(float dt) {
    if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->Update(dt);
}

// DestroyInternal needs the instance, so it comes before DestroyInstance.
void DestroyControllers() {
    if (!ControllerMgr::mpInstance) return;
    ControllerMgr::mpInstance->DestroyInternal();
    ControllerMgr::DestroyInstance();
}

// A container kept with the game is stored under its name and the profile's save id.
PersistenceMgr* Store(unsigned* name, int global) {
    // The mission store uses the name as given. For the game store the name is changed through the
    // pointer: 0x1234 with save id 0x00FF becomes 0x12CB, which keeps the profiles' entries apart.
    if (!global) return GameState::GetMissionPersistence();
    *name ^= GameState::GetGlobalSaveID();
    return GameState::GetGamePersistence();
}

// The name is passed by value, so Store changes only this copy and the caller's name stays usable
// for the next call.
void* LoadState(unsigned name, int global, unsigned* size) {
    PersistenceMgr* store = Store(&name, global);
    return store->Load(name, size);
}

// Must build its key exactly as LoadState does. State saved with global set is found again only
// with the same flag and the same save id.
void* SaveState(unsigned name, int global, unsigned size) {
    PersistenceMgr* store = Store(&name, global);
    return store->Save(name, size);
}

void CreateStreamCompanions() {
    TexAnimMgr::Create();
    ExtLightMgr::Create();
}

// Undoes CreateStreamCompanions and also tells the sound banks that the streamer has gone, a step
// with no counterpart at creation.
void DestroyStreamCompanions() {
    TexAnimMgr::Destroy();
    ExtLightMgr::Destroy();
    Cinder::Sound::SoundBank::StreamerGone();
}

// Gives null for a player that does not exist, so the users of the query must test the result.
const Mtx_t* PlayerMtx(int i) {
    Player* p = PlayerMgr::GetPlayer(i);
    return p ? p->GetMtx() : nullptr;
}

// The player's cursor as the overlay tells it: the channel the player holds, a 2D cursor whose
// pointer is on, or a 3D cursor.
int ShowsCursor(int player) {
    // The || binds tighter than the ?:, so either cursor being on gives 1.
    return Overlay::GetCursorEnable(player) || Overlay::Get3DCursorEnable(player) ? 1 : 0;
}

} // namespace

// Nothing is started here; the functions are only stored for later calls. The braced lists are
// positional, so their entries must keep the order of the hook structure's members, and a
// null-capable query such as PlayerMtx keeps its meaning only in its own place.
void Startup_RegisterCoreServices() {
    System_SetControllerHooks({CreateControllers, UpdateControllers, DestroyControllers});
    MemDelay_SetIdleTest(GameState::isIdle);
    ComponentContainerMgr::SetStateStore({LoadState, SaveState});
    ComponentContainerMgr::SetPhysicsWorld(HavokPhysics::GetWorld);
    DB_SetFontsetHooks({Fontset_Delete, [](const Fontset* f) { return f->nameKey; }});
    StreamMgr::SetCompanions(CreateStreamCompanions, DestroyStreamCompanions);
    CityMgr::SetFinishMoveTest(RenderMgr::IsFinishMove);
    // Turns the overlay's answer into exactly 1 or 0 for a hook that returns a number.
    MeshComponent::mpIsGameLock = [] { return Overlay::IsGameLock() ? 1 : 0; };
    // Wraps DoRayCast to hide its last argument, which the renderer's hook has no use for and
    // which is passed as null.
    Render_SetWorldRayCast([](const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal) {
        return HavokPhysics::DoRayCast(from, to, filter, fraction, normal, nullptr);
    });
    Players_SetQueries({PlayerMgr::GetPos, PlayerMtx, PlayerMgr::GetPersonSim, PlayerMgr::CameraShake,
                        PlayerMgr::AimDeadZone});
    Hud_SetQueries({Overlay::GetCursorPos, ShowsCursor, Overlay::GetSystemConditionCount, Overlay::PauseMovie,
                    Overlay::LoadHBMBanIcon, Overlay::FreeHBMBanIcon, Overlay::SetHBMBanIconAlpha});
    AiVoManager::SetSubtitles(SubtitleMgr::Start, SubtitleMgr::Stop);
    AttackPhantomListener_Register();
    Player::SetEnemiesClearTest(AiSpatialMgr::IsPositionClearOfEnemies);
    Cutscene_SetQueries({CutSceneInGameMgr::IsPlaying, CutSceneInGameMgr::IsPlayerControl,
                         CutSceneInGameMgr::IsOverlayOn, CutSceneInGameMgr::IsWeaponsDisabled});
    // Each cell list type gets the creator of its own streamed item, so that a list of bare keys
    // is enough to start loading. A new list type that is to be streamed ahead needs its own line
    // here.
    CityStream_RegisterPrestream(CELLLIST_ICS, [](u32 key) { IcsStr::Create(key, 1, 1); });
    CityStream_RegisterPrestream(CELLLIST_MESHES, [](u32 key) { Mesh3dStr::Create(key, 1, 1); });
    CityStream_RegisterPrestream(CELLLIST_MESHDATA, [](u32 key) { Mesh3dDataStr::Create(key, 1, 1); });
    CityStream_RegisterPrestream(CELLLIST_TEXTURES, [](u32 key) { TexRomStr::Create(key, 1, 1); });
}
