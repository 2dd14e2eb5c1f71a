/*
 * Runs the game's root job from creation to teardown. Game_New registers the file types,
 * descriptors and factories, allocates the GameRoot and points the job at Game_LoadJob. Game_Load
 * then moves through its states over several frames, waiting for queued files between them, and at
 * last switches the job to Game_RunJob and starts the chosen top-level object. Game_Clean ends
 * that object and takes the managers down. Game_IsGameDisc and Game_HasStartObject need no root
 * and can check a disc folder or an object name beforehand.
 */
#include "startup/game_root.h"
#include "startup/core_services.h"

#include <new>
#include <cstdio>
#include <cstring>

#include "ai/ai_create_component.h"
#include "ai/ai_encounter_zone_component.h"
#include "ai/ai_world_db_entry_component.h"
#include "anim/anim_dataset.h"
#include "anim/anim_table.h"
#include "anim/character_desc.h"
#include "character/grapple_target_component.h"
#include "character/push_box_component.h"
#include "character/struggle_component.h"
#include "objects/animator_component.h"
#include "combat/attack_phantom_component.h"
#include "core/components/factory_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "core/grid_definition.h"
#include "core/heap.h"
#include "objects/zone_component.h"
#include "core/job.h"
#include "core/rom_instance.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "sound/sound_dataset.h"
#include "sound/sound_mgr.h"
#include "core/stream/stream_mgr.h"
#include "core/system.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"
#include "core/boot_wii.h"
#include "game/city_walk.h"
#include "game/figure_walk.h"
#include "game/mission_mgr.h"
#include "game/ragdoll_drop.h"
#include "game/unittest_root.h"
#include "objects/level_component.h"
#include "game/script_caller.h"
#include "player/lockon_component.h"
#include "player/person_events.h"
#include "player/rail_shooter_component.h"
#include "host/app/app.h"
#include "objects/heat_component.h"
#include "physics/breakable_collision_container.h"
#include "physics/havok_physics.h"
#include "physics/trigger_component.h"
#include "physics/physical_component.h"
#include "physics/trigger_mgr.h"
#include "platform/game_state.h"
#include "platform/hbm_mgr.h"
#include "core/input/controller_mgr.h"
#include "player/player_input_mgr.h"
#include "render/cam.h"
#include "render/components/fx_components.h"
#include "render/components/decal_component.h"
#include "render/components/halo_component.h"
#include "render/components/heat_vent_component.h"
#include "render/components/light_component.h"
#include "render/components/mesh_component.h"
#include "render/components/mesh_shockwave_component.h"
#include "anim/mesh_skin_component.h"
#include "render/components/shadow_component.h"
#include "render/components/tree_component.h"
#include "objects/sound_component.h"
#include "render/components/uv_scroll_component.h"
#include "render/cam_ctrl.h"
#include "render/camera_manager.h"
#include "render/elysia.h"
#include "render/font_desc.h"
#include "render/fontset.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "render/tex_rom.h"
#include "ui/gl_text_mgr.h"
#include "ui/scroll_credits.h"

namespace {
// Set at the end of Game_New and cleared by Game_Clean. It is null outside that time, so users of
// Game_GetRoot must test it, as Game_AtDamagedDiscPage does on each pass of the system loop.
GameRoot* spRoot = nullptr;
int pad_delay = 0;

constexpr int kMaxFonts = 8;
constexpr const char* kGameObject = "Game Unittest";

// host: the sample disc's top-level objects (once)
void RegisterTopLevelObjects() {
    // Both Game_New and Game_HasStartObject come through here, so these calls have to bear being
    // repeated.
    CityWalk_Register();
    FigureWalk_Register();
    RagdollDrop_Register();
}
} // namespace

void Game_LoadJob(Job* job, void* root) {
    // When this returns true, job->run already points at the disc error page. Going on into
    // Game_Load could switch it away again.
    if (Game_StopOnDamagedDisc(job)) return;
    Game_Load(job, static_cast<GameRoot*>(root));
}
void Game_RunJob(Job* job, void* root) {
    // The game stops at the disc error page; the test objects handle what they load themselves.
    auto* r = static_cast<GameRoot*>(root);
    // With no root or no running object the test stops early and Game_Run gets the job as usual.
    if (r && r->running && !std::strcmp(r->running->Name(), kGameObject) && Game_StopOnDamagedDisc(job)) return;
    Game_Run(job, r);
}
void Game_CleanJob(Job* job, void* root) {
    Game_Clean(job, static_cast<GameRoot*>(root));
}

GameRoot* Game_GetRoot() {
    return spRoot;
}

// Prepares what the loader relies on and asks for no game file itself. The order matters: the
// database must be there before extensions and language files are registered with it, and the
// descriptor types before any script is read.
void Game_New(Job* job, void*) {
    Startup_RegisterCoreServices();
    Elysia_Open(153600);
    CFile::Create();
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    // host: the fix-ups of the loaded types that are turned to host order in place
    RomInstance_RegisterDatasetFixups();
    GridDefinition_RegisterDatasetFixup();
    Render_RegisterDatasetFixups();
    Anim_RegisterDatasetFixups();
    Sound_RegisterDatasetFixups();
    // The callback is chosen by the file's ending. universe.ddf and wii.ddf, which Game_Load
    // queues later, depend on the .ddf entry.
    DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr);
    DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
    DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr);
    DB_RegisterExtension(".cre", ScrollCredits_ExtensionCB_cre, nullptr);
    DB_RegisterLanguageFile(0, "global/scripts/wii_us.txt");
    DB_RegisterLanguageFile(1, "global/scripts/wii_ge.txt");
    DB_RegisterLanguageFile(2, "global/scripts/wii_sp.txt");
    DB_RegisterLanguageFile(3, "global/scripts/wii_fr.txt");
    DB_RegisterLanguageFile(4, "global/scripts/wii_it.txt");
    DB_RegisterLanguageFile(5, "global/scripts/wii_du.txt");
    // The first argument is a language number, not a position in a list: 6 to 9 have no file here.
    DB_RegisterLanguageFile(10, "global/scripts/wii_jp.txt");
    RenderMgr::CreateRenderMgr();
    Game_RegisterDesc();
    FactoryMgr::RegisterActiveCB(MissionMgr::IsObjectActive);
    // The calls from here on keep the component factories in the program, in the same way as
    // Startup_ForceLinkObjectFactories.
    BreakableCollisionFactoryForceLink();
    MeshComponentFactoryForceLink();
    TriggerComponentFactoryForceLink();
    MeshShockwaveComponentFactoryForceLink();
    MeshSkinComponentFactoryForceLink();
    UVScrollComponentFactoryForceLink();
    SoundComponentFactoryForceLink();
    LightComponentFactoryForceLink();
    FxComponentFactoriesForceLink();
    HaloComponentFactoryForceLink();
    TreeComponentFactoryForceLink();
    DecalComponentFactoryForceLink();
    ShadowComponentFactoryForceLink();
    HeatVentComponentFactoryForceLink();
    PhysicsFactoriesForceLink();
    PushBoxFreeFormComponentFactoryForceLink();
    GrappleTargetComponentFactoryForceLink();
    StruggleComponentFactoryForceLink();
    AnimatorComponentFactoryForceLink();
    CombatFactoriesForceLink();
    HeatComponentFactoryForceLink();
    AiWorldDbEntryComponentFactoryForceLink();
    AiEncounterZoneComponentFactoryForceLink();
    AiComponentsFactoryForceLink();
    LevelObjectFactoriesForceLink();
    Startup_ForceLinkObjectFactories();
    ScriptCallerForceLink();
    PersonEventsForceLink();
    LockonComponentForceLink();
    RailShooterComponentFactoryForceLink();
    RegisterTopLevelObjects();

    // The memory comes raw from the heap and no constructor runs, so the fields are set by hand
    // below. A field added to GameRoot must be given its first value here as well. Game_Clean
    // gives the block back with Mem_Free.
    auto* root = static_cast<GameRoot*>(_Mem_Alloc(sizeof(GameRoot)));
    if (!root) OSPanic(__FILE__, __LINE__, "Game_New: no memory for the root job");
    root->job = job;
    // The camera control is made with a null input if there is no controller manager.
    root->camCtrl = CamCtrl_New(CameraManager::GetDefaultCamera(),
                                ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetInput(0) : nullptr);
    SystemCnf_Init(&root->cnf);
    root->savedRun = nullptr;
    root->state = root->countdown = root->menuIndex = 0;
    root->running = nullptr;
    spRoot = root;

    // From its next run the job enters Game_LoadJob with the root as its second argument.
    job->user = root;
    job->run = Game_LoadJob;
    job->clean = Game_CleanJob;

    if (CamGame* cam = CameraManager::GetDefaultCamera()) {
        cam->cam.target = {-25.1935f, 4.183334f, -16.76823f};
        cam->cam.distance = 83.66668f;
        cam->cam.yaw = 2.982698f;
        cam->cam.pitch = 1.592675f;
    }
    if (root->camCtrl) CamCtrl_SetType(root->camCtrl, 0);
}

// On any status but 1 the values from SystemCnf_Init stay in force. On success this callback owns
// the data and frees it, so root->cnf must not keep pointers into the text.
void Game_LoadSystemCnfCB(Database*, void* data, unsigned size, void* user, int status) {
    if (status != 1) return;
    auto* root = static_cast<GameRoot*>(user);
    SystemCnf_Parse(&root->cnf, static_cast<char*>(data), size);
    Mem_Free(data);
}

// Builds the button font from its descriptor and makes it the current one. It needs the descriptor
// already fixed up and the texture loaded, which is why Game_Load calls it late in state 2.
// Without the descriptor or the font set it returns and sets no font.
void Game_InitFonts() {
    auto* desc =
        static_cast<MFFontDesc*>(DescMgr::FindName("font_button", (int)Cinder::Crc32("font").Value()));
    if (!desc) return;
    auto* texture = static_cast<TexRom*>(DB_GetTex(desc->textureKey));
    Fontset* font = Fontset_New2(desc->name, texture, (int)desc->textureKey, desc->glyphs);
    if (!font) return;
    // The font is filed under kGameFileGroup, the group that Game_Clean flushes, so there is no
    // separate delete for it.
    DB_AddFontset(kGameFileGroup, font);
    glTextMgr::AddFont(font);
    glTextMgr::SetFont(font);
}

// Does at most one step per call and keeps its place in root->state. The cases end in break, not
// return, so that StreamMgr::Update at the bottom runs in every state, including those that wait
// for files.
void Game_Load(Job* job, GameRoot* root) {
    switch (root->state) {
    case 0:
        Bravado_SetStartUpDVDErrorHandling(1);
        StreamMgr::Create(18432, 10240, aDataInfo);
        // On a drive error Game_OnDvdError puts its own function in job->run and keeps the old one
        // in savedRun. root->state is left alone, so loading goes on from the same step once the
        // drive is ready.
        StreamMgr::SetDVDErrorCB(Game_OnDvdError, root);
        DB_QFile(kGameFileGroup, "system.cnf", Game_LoadSystemCnfCB, root);
        DB_QFile(kGameFileGroup, "global/global", nullptr, nullptr);
        DB_QFile(kGameFileGroup, "global/scripts/universe.ddf", nullptr, nullptr);
        root->state = 1;
        break;
    case 1:
        // Stays in this state until the files queued in state 0 have arrived. The script manager
        // must exist before the two InitKestrelClass calls add their classes.
        if (DB_Pending()) break;
        DScriptMgr::Create(5120, 1536, 5120);
        // the sound manager came first: its script class joins the machine now
        Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance()->InitKestrelClass();
        glTextMgr::InitKestrelClass();
        HavokPhysics::Init(0x280000, 0x30000);
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                           TriggerMgr_GetParseArrayCrc32());
        DB_QFile(kGameFileGroup, "global/scripts/wii.ddf", nullptr, nullptr);
        HBMmgr::WiiHomeMenuInit(0);
        root->state = 2;
        break;
    case 2: {
        if (DB_Pending()) break;
        PlayerInputMgr::Create();
        // Reads root->cnf, so it has to wait until Game_LoadSystemCnfCB has parsed system.cnf.
        GameState::Create(&root->cnf, 96, "Zorix Prime Shift: Star Breaker", 10);
        GameState::LanguageSet(GameState::Language());
        void* fonts[kMaxFonts];
        // Fonts are fixed up here, ahead of Game_InitFonts, which reads one of them. At most
        // kMaxFonts fit in the array.
        const int n = DescMgr::FindAllByType((int)Cinder::Crc32("font").Value(), fonts, kMaxFonts);
        for (int i = 0; i < n; ++i)
            MFFontDesc_Fixup(fonts[i]);
        // Animation tables and characters name other descriptors: resolved once all are in (and not
        // again when every type is fixed up).
        for (const char* type : {"animtable", "character"})
            DescMgr::FixupType(int(Cinder::Crc32(type).Value()));
        Game_InitFonts();
        auto* input = static_cast<ControllerMgr::WiiInputDesc*>(DescMgr::FindName("wiiinput", -1));
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->WiiControllerDescriptorReady(input);
        pad_delay = 12;
        root->state = 3;
        break;
    }
    case 3: {
        // Counts calls, not seconds. From 12, the first eleven calls leave 11 down to 1 and wait;
        // the twelfth reaches 0 and goes on.
        if (--pad_delay > 0) break;
        UnittestMgr_Sort();
        job->run = Game_RunJob;
        // host: --start names another object to run
        const std::string& start = App_Options().start;
        // The job already points at Game_RunJob, so no object is started and this state is not
        // entered again.
        if (start == kTestMenuStart) {
            root->state = 3;
            break;
        }
        // An empty option stands for kGameObject. A name that is not registered starts nothing,
        // and Game_HasStartObject lets a caller find that out in advance.
        if (UnittestRoot* game =
                UnittestMgr_FindName(start.empty() ? kGameObject : start.c_str(), nullptr))
            Game_StartObject(root, game);
        break;
    }
    default:
        break;
    }
    StreamMgr::Update(job->time);
}

// Looks the names up in the disc's file table without opening a file. The text in missing is
// written only when the answer is false, and missing may be null.
bool Game_IsGameDisc(std::string* missing) {
    // What the boot loads before anything can be shown: without these the game has nothing to start.
    static const char* const kStartFiles[] = {"system.cnf", "global/global.wii", "global/scripts/universe.ddf",
                                              "global/scripts/wii.ddf"};
    std::string absent;
    std::string all;
    for (const char* name : kStartFiles) {
        if (DVDConvertPathToEntrynum(name) < 0) absent += (absent.empty() ? "" : ", ") + std::string(name);
        all += (all.empty() ? "" : ", ") + std::string(name);
    }
    if (absent.empty()) return true;
    // Both lists are built in the same order with the same separators, so they are equal exactly
    // when none of the files was found. If only system.cnf is absent, the text begins "it holds no
    // system.cnf".
    if (missing)
        *missing = absent == all ? "it holds none of the files a game disc starts with (" + all + ", ...)"
                                 : "it holds no " + absent + " (a game disc folder holds " + all + ", ...)";
    return false;
}

// Registers the objects itself, so it also works before Game_New has run. The test menu's name is
// accepted although it is handled by Game_Load and not looked up as an object. On failure known,
// if given, is replaced by the sorted names, each in quotes; on success it is left as it was.
bool Game_HasStartObject(const char* name, std::string* known) {
    RegisterTopLevelObjects();
    if (std::string(name) == kTestMenuStart || UnittestMgr_FindName(name, nullptr)) return true;
    if (known) {
        UnittestMgr_Sort();
        known->clear();
        for (unsigned i = 0; i < UnittestMgr_NumEntries(); ++i)
            *known += (i ? ", \"" : "\"") + std::string(UnittestMgr_Entry(i)->Name()) + "\"";
    }
    return false;
}

void Game_Clean(Job*, GameRoot* root) {
    // A top-level object still running is ended first, while the managers it built on are there.
    if (root && root->running) {
        root->running->Destroy();
        root->running = nullptr;
    }
    // The loaded files are released while the managers created for them are still there; the
    // stream manager and the file layer go near the end.
    DB_Flush(kGameFileGroup);
    GameState::Destroy();
    glTextMgr::Destroy();
    PlayerInputMgr::Destroy();
    DescMgr::Destroy();
    if (root && root->camCtrl) CamCtrl_Delete(root->camCtrl);
    StreamMgr::Destroy();
    DScriptMgr::Destroy();
    CFile::Destroy();
    // Cleared only if it still points at this root, so that a newer root would stay in place. The
    // block is freed last because camCtrl is read from it above.
    if (root == spRoot) spRoot = nullptr;
    Mem_Free(root);
}
