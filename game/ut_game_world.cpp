// The world frame: the game managers of a running world (a mission, the title or the credits) in their
// creation and teardown orders, the world update and render orders, the city's data, the static data,
// a new game's start, the start markers and the players.
#include <cmath>
#include <cstdio>

#include "ai/ai_manager.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/map_cell_mgr.h"
#include "anim/anim_table.h"
#include "anim/skel_anim_cache.h"
#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "character/time_scale.h"
#include "core/components/component.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "game/world_desc.h"
#include "core/grid_definition.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "game/cutscene_in_game_mgr.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "objects/path_mgr.h"
#include "game/rain_mgr.h"
#include "game/skydome.h"
#include "game/ut_game.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "objects/hotspot_component.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "platform/game_state.h"
#include "player/lock_on_mgr.h"
#include "player/player_mgr.h"
#include "render/light_mgr.h"
#include "render/world_effects.h"
#include "render/tex_anim_mgr.h"
#include "ui/character_frame_element.h"
#include "ui/overlay.h"
#include "ui/subtitle_mgr.h"

namespace {
// The group numbers keep database files apart: FlushCityData empties group 20 alone, so static
// data queued under group 10 stays loaded when the city goes.
constexpr s32 kCityGroup = 20;
constexpr s32 kGameGroup = 10;

// Each step of the manager orders goes to the call log, so the orders can be checked.
void Step(const char* what) {
    HostCallLog_Add("World: %s", what);
}

// The city takes a callback with an int result and an untyped pointer. CreateCity registers this
// function with the game object as that pointer, and the answer is passed on as exactly 1 or 0.
int IsPlayerInWorld(void* game) {
    return UTGame::OnIsPlayerInWorld(game) ? 1 : 0;
}

// Accepts a null marker, so callers can pass either start marker without checking it. The result
// can be null too, and FindStartPos tests for that.
const RomInstance* Instance(RomInstanceStr* marker) {
    return marker ? marker->RomInstance() : nullptr;
}
} // namespace

// Each step is logged before its call, so if a creation fails to return, the last log line names
// the manager concerned. DestroyGameManagers undoes the list in nearly the reverse order, so a
// manager added here needs its place there as well. The int argument is not used.
void UTGame::CreateGameManagers(int) {
    Step("create HavokPhysics");
    HavokPhysics::Create(5000.0f, -9.8f);
    Step("create SkelAnimCache");
    SkelAnimCache::Create();
    Step("create AnimTableMgr");
    AnimTableMgr::Create();
    Step("create DecalMgr");
    DecalMgr::Create();
    Step("create HaloMgr");
    HaloMgr::Create();
    Step("create ComponentContainerMgr");
    ComponentContainerMgr::Create();
    Step("create TreeMgr");
    TreeMgr::Create();
    Step("create MapCellMgr");
    MapCellMgr::Create();
    Step("create LightMgr");
    LightMgr::Create();
    Step("create RainMgr");
    RainMgr::Create(0);
    Step("create SubtitleMgr");
    SubtitleMgr::Create();
    Step("create MissionMgr");
    MissionMgr::Create();
    Step("create PathMgr");
    PathMgr::Create();
    Step("create AiManager");
    AiManager::Create();
    Step("create PersonSimMgr");
    PersonSimMgr::Create();
    Step("create PlayerMgr");
    PlayerMgr::Create();
    Step("create LockOnMgr");
    LockOnMgr::Create();
    Step("create CutSceneInGameMgr");
    CutSceneInGameMgr::Create();
}

// Runs close to the reverse of CreateGameManagers, so users of animation, physics and containers
// go before those services. The exceptions matter when editing: PersonSimMgr goes before PlayerMgr
// and LockOnMgr, and LightMgr is only flushed at its mirrored place, then destroyed after
// HavokPhysics. The int argument is not used.
void UTGame::DestroyGameManagers(int) {
    // A menu still open as the world goes (a quit asked for under it, not through its own lines) is
    // ended, its pages and its screen taken down: they would stay over the title and run under its menu. Character frames left elsewhere
    // lose their characters before the animation data they play.
    if (Overlay::GetState() == Overlay::STATE_MENU) {
        Overlay::ExitRunUser(nullptr);
        Overlay::ClearMenuStack();
        Overlay::RemoveAllElements();
    }
    CharacterFrameElement::ReleaseWorldCharacters();
    Step("flush AiManager");
    // The AI is emptied before the first manager is destroyed, while the people, players and paths
    // are still there. The manager itself goes only after cutscenes, people, players and lock-on.
    AiManager::Flush();
    Step("destroy CutSceneInGameMgr");
    CutSceneInGameMgr::Destroy();
    Step("destroy PersonSimMgr");
    PersonSimMgr::Destroy();
    Step("destroy PlayerMgr");
    PlayerMgr::Destroy();
    Step("destroy LockOnMgr");
    LockOnMgr::Destroy();
    Step("destroy AiManager");
    AiManager::Destroy();
    Step("destroy PathMgr");
    PathMgr::Destroy();
    Step("destroy MissionMgr");
    MissionMgr::Destroy();
    Step("stop SubtitleMgr");
    SubtitleMgr::Stop();
    Step("destroy RainMgr");
    RainMgr::Destroy();
    Step("flush LightMgr");
    LightMgr::Flush();
    Step("destroy MapCellMgr");
    MapCellMgr::Destroy();
    Step("destroy TreeMgr");
    TreeMgr::Destroy();
    Step("destroy ComponentContainerMgr");
    ComponentContainerMgr::Destroy();
    Step("destroy HaloMgr");
    HaloMgr::Destroy();
    Step("destroy DecalMgr");
    DecalMgr::Destroy();
    Step("destroy AnimTableMgr");
    AnimTableMgr::Destroy();
    Step("destroy SkelAnimCache");
    SkelAnimCache::Destroy();
    Step("destroy HavokPhysics");
    HavokPhysics::Destroy();
    Step("destroy LightMgr");
    LightMgr::Destroy();
    Step("destroy TriggerMgr");
    TriggerMgr::Destroy();
    // the physics layer and the trigger manager outlive the world: made again for the next one
    HavokPhysics::Quit();
    HavokPhysics::Init(0x280000, 0x30000);
    // CreateGameManagers does not make a TriggerMgr, so the next world depends on the one created
    // here.
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                       TriggerMgr_GetParseArrayCrc32());
    EndSlowMotion();
    DScriptMgr::Flush();
    DScriptMgr::PrintStats();
}

// Advances one frame by t. The mission and the texture animations run even while paused;
// everything after the pause test is frozen by it, apart from the few managers named in that
// branch. STATE_TITLE_RUN_MISSION ignores the pause altogether, so the world behind the title
// keeps moving under an open overlay.
void UTGame::UpdateWorld(float t) {
    MissionMgr::Update(t);
    TexAnimMgr::Update(t, mState == STATE_TITLE_RUN_MISSION || !Overlay::IsAnimTexPaused());
    if (Overlay::IsPaused() && mState != STATE_TITLE_RUN_MISSION) {
        // Under a game lock the subtitles, the AI and the creation of containers go on, but
        // people, players, physics and triggers stand still. A paused menu that is playing a movie
        // keeps only the subtitles running.
        if (Overlay::IsGameLock()) {
            SubtitleMgr::SetFullWidthAvailable(1);
            SubtitleMgr::Update(t);
            ComponentContainerMgr::UpdateInternalForCreateContainer();
            AiManager::Update(t);
        } else if (Overlay::GetState() == Overlay::STATE_MENU && Overlay::IsMoviePlaying()) {
            SubtitleMgr::SetFullWidthAvailable(1);
            SubtitleMgr::Update(t);
        }
        return;
    }
    CutSceneInGameMgr::Update(t);
    SubtitleMgr::SetFullWidthAvailable(1);
    SubtitleMgr::Update(t);
    PersonSimMgr::Update(t);
    PlayerMgr::Update(t);
    ComponentFactoryMgr::Update(t);
    ComponentContainerMgr::Update(t);
    MapCellMgr::Update();
    AiManager::Update(t);
    DecalMgr::Update(t);
    HaloMgr::Update(t);
    TreeMgr::Update(t);
    RainMgr::Update(t);
    TriggerMgr::Update(t);
    PathMgr::Update(t);
    // Physics steps last, so it works with what the people, players, components and triggers did
    // earlier in the same frame.
    HavokPhysics::Update(t);
}

// Draws nothing while a movie plays. Otherwise the order of the calls is the drawing order, from
// the skydomes to the city cell at the end. Skydome slots may be null and mpCity may not exist
// yet, so both are tested.
void UTGame::RenderGameRunning() {
    if (Overlay::IsMoviePlaying()) return;
    // the sky lies beneath everything else
    for (Skydome* dome : mapSkydome)
        if (dome) dome->Render();
    AiManager::Render();
    DecalMgr::Render();
    HaloMgr::Render();
    ComponentContainerMgr::Render();
    TreeMgr::Render();
    RainMgr::Render();
    MapCellMgr::Render();
    PathMgr::Render();
    MissionMgr::Render();
    PersonSimMgr::Render();
    CutSceneInGameMgr::PassRenderInfoToOverlay();
    PlayerMgr::Render();
    if (mpCity) mpCity->RenderCell();
}

// Queues the city's database file and its eight stream files, all built from one base name. With
// path "a" and file "b" the base is "a/b" and the first stream file is "a/b_r". CreateCity later
// looks the grid up by maCityFile, so the file given here has to be the same one.
void UTGame::SetCityData(const char* path, const char* file) {
    char base[300];
    std::snprintf(base, sizeof base, "%s/%s", path, file);
    DB_QFile(kCityGroup, base, nullptr, nullptr);
    static const struct {
        const char* suffix;
        int type, priority;
    } kFiles[] = {{"_r", 0, 100}, {"_m", 1, 100}, {"_d", 2, 100}, {"_t", 3, 100},
                  {"_c", 4, 100}, {"_a", 5, 100}, {"_i", 6, 100}, {"_s", STREAM_TYPE_DUPLDATA, 0}};
    // Ten characters longer than base, so a two-letter suffix still fits when base is filled to
    // its limit of 299 characters.
    char name[310];
    for (const auto& f : kFiles) {
        std::snprintf(name, sizeof name, "%s%s", base, f.suffix);
        StreamMgr::AddStreamFile(f.type, name, f.priority);
    }
}

void UTGame::FlushCityData() {
    DB_Flush(kCityGroup);
}

// Needs the files queued by SetCityData to be loaded. The grid is found by the checksum of the
// file name alone, without its path. On failure it reports the city and returns false with mpCity
// untouched. On success mpCity is overwritten, so an earlier city must already have been deleted,
// as TearDownWorldNow does.
bool UTGame::CreateCity() {
    auto* grid = static_cast<GridDefinition*>(DB_GetCityGrid(Cinder::Crc32(maCityFile).Value()));
    if (!grid) {
        OSReport(
            "UTGame: the city \"%s/%s\" could not be loaded (its file is missing or holds no city grid)\n",
            maCityPath, maCityFile);
        return false;
    }
    mpCity = new CityMgrPub(grid);
    mpCity->SetBadStreamingCB(OnBadStreamingCB, this);
    mpCity->SetIsPlayerInWorldCB(IsPlayerInWorld, this);
    return true;
}

// Queues the data shared by all worlds. None of it is in the city's group, so a world teardown
// leaves it loaded. The last file goes under group 5, apart from the rest in group 10.
void UTGame::LoadStaticData() {
    static const char* const kFiles[] = {
        "global/a_plyr",
        "global/scripts/player.ddf",
        "global/scripts/halo.ddf",
        "global/scripts/rain.ddf",
        "global/scripts/wissions.ddf",
        "global/scripts/ai_globl.ddf",
        "global/scripts/char.ddf",
        "global/scripts/effects.ddf",
        "global/scripts/archetyp.at",
        "global/scripts/globals.ds",
        "global/scripts/frontend.ds",
        "global/scripts/circdisp.ds",
        "global/scripts/menu.ds",
        "global/scripts/misscr.ds",
    };
    for (const char* file : kFiles)
        DB_QFile(kGameGroup, file, nullptr, nullptr);
    DB_QFile(5, "global/scripts/gld_wii.ds", nullptr, nullptr);
}

// Does nothing for a world without a mission, such as one whose descriptor has mission 0.
void UTGame::StartMission() {
    if (mbMissionActive) MissionMgr::StartMission();
}

// Returns null for a negative selection or one past the end: with three worlds, 0 to 2 are valid,
// while -1 and 3 give null. Callers treat null as mission 0 and marker 0.
const WorldDesc* UTGame::SelectedWorld() const {
    return mSelectedWorld >= 0 && u32(mSelectedWorld) < mWorldCount ? mapWorlds[mSelectedWorld] : nullptr;
}

// The next state is chosen from mbMissionActive before this method changes it: a mission still
// running must first be ended, otherwise loading starts at once. Moving the switch below the last
// line would test the new world's flag instead of the old one's.
void UTGame::StartNewGame() {
    SwitchState(mbMissionActive ? STATE_PRE_END_MISSION : STATE_LOAD_MISSION, 0);
    GameState::FlushMission();
    // mKeepGame works once: it spares the game state for this start and is cleared, so the
    // following new game flushes it again.
    if (mKeepGame)
        mKeepGame = 0;
    else
        GameState::FlushGame();
    // Without worlds there is nothing to start: LoadMission reports it and returns to the title.
    const WorldDesc* world = SelectedWorld();
    const u32 mission = world ? world->mission : 0;
    MissionMgr::NewMissionGameState(int(mission));
    mbMissionActive = mission != 0 ? 1 : 0;
}

// Meant to be called repeatedly until it returns true. The first call creates the markers and
// later calls find them present and only ask whether they are ready. Without a mission the key
// comes from the selected world; with one, the keys and the spline come from the checkpoint. A key
// of 0 means no marker, and with neither marker the answer is true at once.
bool UTGame::CreateStartMarker() {
    int key1 = 0, key2 = 0;
    mCheckpointSpline = 0;
    if (!mbMissionActive) {
        const WorldDesc* world = SelectedWorld();
        key1 = world ? int(world->startMarker) : 0;
    } else {
        int spline = 0;
        MissionMgr::GetMissionCheckpointMarker(&key1, &key2, &spline);
        mCheckpointSpline = u32(spline);
    }
    // If either marker has the wrong key both are dropped, and the lines below create again
    // whichever have a key. An unchanged checkpoint keeps its markers and their streaming
    // progress.
    if ((mpStartMarker1 && mpStartMarker1->Key() != u32(key1)) ||
        (mpStartMarker2 && mpStartMarker2->Key() != u32(key2)))
        DestroyStartMarker();
    if (!mpStartMarker1 && key1) mpStartMarker1 = RomInstanceStr::Create(unsigned(key1), 0, 0);
    if (!mpStartMarker2 && key2) mpStartMarker2 = RomInstanceStr::Create(unsigned(key2), 0, 0);
    return (!mpStartMarker1 || mpStartMarker1->isReady()) && (!mpStartMarker2 || mpStartMarker2->isReady());
}

void UTGame::DestroyStartMarker() {
    if (mpStartMarker1) mpStartMarker1->Delete(0);
    if (mpStartMarker2) mpStartMarker2->Delete(0);
    mpStartMarker1 = mpStartMarker2 = nullptr;
}

// Tells the city and the AI cell map where to begin, using the first marker or, if there is none,
// the second. The city cell and the AI cell are independent: a marker with only an AI cell leaves
// the city's start and mFocusPos as they were.
void UTGame::FindStartPos() {
    const RomInstance* inst = Instance(mpStartMarker1 ? mpStartMarker1 : mpStartMarker2);
    if (!inst) return;
    const RomInstanceCellInfo* info = RomInstance_CellInfo(inst);
    if (!info) return;
    if (info->cityCell) {
        if (mpCity) mpCity->SetStartCellID(info->cityCell);
        mFocusPos = inst->position;
    }
    if (info->aiCell) MapCellMgr::SetStartCellID(info->aiCell);
}

bool UTGame::IsCityIdle() const {
    return !mpCity || mpCity->isIdle();
}

// Called each frame until true, with mStateParam at 4 on entry. The first idle frame sets up the
// camera and rain and moves to 5. After that the city must stay idle for more than half a second
// without a break, since a busy frame sets the timer back to 0. At 0.2 s a frame the timer reads
// 0.2, 0.4, 0.6, and the third idle frame returns true.
bool UTGame::SettleWorld(float t) {
    const bool idle = IsCityIdle();
    if (mStateParam == 4) {
        if (!idle) return false;
        AiSpatialMgr::InitCamera();
        RainMgr::Init();
        mStateTimer = 0;
        mStateParam = 5;
        return false;
    }
    if (!idle) {
        mStateTimer = 0;
        return false;
    }
    mStateTimer += t;
    return mStateTimer > 0.5f;
}

// Needs the markers from CreateStartMarker, which also set mCheckpointSpline. Both calls receive
// both start instances and differ in the descriptor and the player number. Without a mission or
// its descriptor, both descriptor keys are 0.
void UTGame::CreatePlayer() {
    const Mission* mission = MissionMgr::GetCurrentMission();
    const MissionDesc* desc = mission ? mission->mpDesc : nullptr;
    const int desc1 = desc ? int(desc->playerDesc) : 0, desc2 = desc ? int(desc->player2Desc) : 0;
    auto* start = const_cast<RomInstance*>(Instance(mpStartMarker1));
    auto* start2 = const_cast<RomInstance*>(Instance(mpStartMarker2));
    PlayerMgr::SetIsInLevel(1);
    PlayerMgr::CreatePlayer(start, start2, desc1, 0, int(mCheckpointSpline), 1);
    PlayerMgr::CreatePlayer(start, start2, desc2, 0, int(mCheckpointSpline), 2);
}

// Empties the managers of what belongs to the play in progress but leaves them standing, so a
// player can be created again in the same world. The start markers go as well and
// CreateStartMarker has to run again first.
void UTGame::DestroyPlayer() {
    DestroyStartMarker();
    PlayerMgr::DestroyPlayer();
    AiManager::Flush();
    MapCellMgr::Reset();
    PersonSimMgr::Restart();
    TriggerMgr::Flush();
    Overlay::Flush();
    ComponentContainerMgr::Flush();
    DecalMgr::Flush();
    RainMgr::Disable();
    EndSlowMotion();
}

// Reached from both DestroyPlayer and DestroyGameManagers. In a full teardown the second call
// finds the multiplier at 1.0 already and only clears the ducker again.
void UTGame::EndSlowMotion() {
    // set only when it differs: a second set would hide from the sounds a change not yet applied
    if (TimeScale::mvMultiplier != 1.0f) TimeScale::SetDeltaMultiplier(1.0f);
    PersonSim::SetSlowMotionDucker(false);
}

void UTGame::TearDownWorldNow() {
    // Returns only when the players, the mission manager and the city are all absent, so a world
    // that was only partly built is still taken down.
    if (!PlayerMgr::mpPlayerMgr && !MissionMgr::GetInstance() && !mpCity) return;
    // the objects a lock holds go with the others
    ObjectLockComponent_ForceUnlockAll();
    DeleteSkydomes();
    DestroyPlayer();
    MissionMgr::DestroyMission();
    // not shut down in order: the city's objects go with the container manager
    delete mpCity;
    mpCity = nullptr;
    DestroyGameManagers(mbMissionActive);
    // Deletions may take several passes to drain. The limit of 100 keeps one that never finishes
    // from hanging the teardown.
    for (int i = 0; i < 100 && StreamMgr::GetNumDelayed() > 0; ++i)
        StreamMgr::FlushDelayedDelete();
    StreamMgr::ReleaseCityMemory();
    // Comes after the city is deleted, because mpCity was built on a grid that lives in this
    // group's data.
    FlushCityData();
}

// Clearing mbMissionActive first means the states that follow see no mission. mEndMissionNotify is
// cleared after the switch so that it ends at 0 whatever SwitchState left in it.
void UTGame::AbandonToTitle() {
    // the teardown of whatever was built, then the title: nothing for the scripts to end
    mbQuitToTitle = 1;
    mbMissionActive = 0;
    SwitchState(STATE_END_MISSION, 0);
    mEndMissionNotify = 0;
    Overlay::SetContinueRequest(1);
}
