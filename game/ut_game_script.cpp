// The script class "world": the world list, objects of the running world, sky domes and the
// request word that the title and mission states obey.
#include <cmath>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "game/world_desc.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "core/script/script_args.h"
#include "game/skydome.h"
#include "game/mission_mgr.h"
#include "game/ut_game.h"
#include "host/physkit/hk_world.h"
#include "host/sc/sc.h"
#include "physics/havok_physics.h"
#include "render/camera_manager.h"
#include "render/elysia.h"
#include "render/viewport.h"

namespace {
// Gives the scripts their "world" class: RegisterKestrel fills a table with native functions and
// publishes an object of it, and each function also gets a long plain name. A function that acts
// on the game finds it in the userdata bound at registration, reads its arguments from the script
// stack and answers through the result slot. Those that start, resume or leave a game don't change
// state themselves: they store what is wanted in the game's members, then set mRequestWord for the
// running state to read in its own update. The table is kept and locked between registrations for
// the same game, until DestroyKestrelClass gives it up.
KeptClassTable spClassTable;
UTGame* spClassOwner = nullptr; // the game the class's functions act on

// Null for functions registered without a game (the rows of kRows whose last field is false), so
// callers test the result before using it.
UTGame* Game() {
    return static_cast<UTGame*>(VM::GetCurrentFunctionUserdata());
}

// The argument's raw value word, with no look at its type. Where the type matters the caller tests
// it first, as DSetAlternateStart and DDoTransition do.
u32 Key(int slot) {
    return VM::GetStack(slot)->value;
}

// The sky dome slot of the argument; -1 (reported) outside 0 to 2.
int Slot(int slot, const char* fn) {
    // The range test is negated so that a NaN fails it as well. A fraction is dropped after the
    // test: 2.9 passes and gives slot 2, while 3 is refused.
    const float n = ScriptArg::NumberOr(slot, -1.0f);
    if (!(n >= 0.0f && n < float(UTGame::kSkydomes))) {
        VM::Error("UTGame::%s - Error, sky box slot must be 0 to %d", fn, UTGame::kSkydomes - 1);
        return -1;
    }
    return int(n);
}

// Nil covers both a key with no container and a container that has no script table.
void DObj(int, int result) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(Key(1)));
    if (VM::VMObject* t = c ? c->GetKestrelTable() : nullptr)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}

// Finds the placed instance through its stream entry and returns a table of its position and
// heading. Without an entry, or while the entry has no instance yet, the answer is nil.
void DObjPos(int, int result) {
    auto* entry = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(Key(1), 0));
    const RomInstance* instance = entry ? entry->RomInstance() : nullptr;
    if (!instance) return VM::ReturnNil(result);
    Mtx_t m;
    Mtx_Q(&m, &instance->rotation);
    // The heading in degrees, from two elements of the rotation matrix: m[2][0] = 1 with m[2][2] =
    // 0 gives 0, and m[2][0] = 0 with m[2][2] = 1 gives 90.
    const float heading = std::atan2(m.m[2][2], m.m[2][0]) * 57.295776f;
    VM::ReturnTable(result, DScriptMgr::PosAngle2Table(&instance->position, heading));
}

// A key with no container is passed over silently; the script gets nil either way, so it can't
// tell whether the message arrived.
void DObjMessage(int, int result) {
    if (ComponentContainer* c = ComponentContainerMgr::FindContainer(int(Key(1)))) c->SendMsg(int(Key(2)), 0);
    VM::ReturnNil(result);
}

void DChangeSkybox(int, int result) {
    UTGame* game = Game();
    const int slot = Slot(1, "DChangeSkybox");
    if (game && slot >= 0) {
        // The old dome goes first and the pointer is cleared at once, so with a key of zero the
        // slot is left empty rather than pointing at a deleted dome.
        delete game->mapSkydome[slot];
        game->mapSkydome[slot] = nullptr;
        game->maSkydomeName[slot] = Key(2);
        if (Key(2)) {
            game->mapSkydome[slot] = new Skydome(Key(2));
            game->mapSkydome[slot]->Init();
        }
    }
    VM::ReturnNil(result);
}

// Shared by the two functions below; rate selects the turning speed instead of the angle. Scripts
// give degrees and the dome takes radians, so 90 becomes about 1.5708. A slot without a dome keeps
// nothing: a rotation set before changeskybox is lost.
void SetDome(int result, const char* fn, bool rate) {
    UTGame* game = Game();
    const int slot = Slot(1, fn);
    float degrees;
    if (game && slot >= 0 && ScriptArg::Number(2, &degrees)) {
        if (Skydome* dome = game->mapSkydome[slot]) {
            const float radians = degrees * 0.017453292f;
            rate ? dome->SetRotationRate(radians) : dome->SetRotation(radians);
        }
    }
    VM::ReturnNil(result);
}
void DSetSkyboxRotation(int, int result) {
    SetDome(result, "DSetSkyboxRotation", false);
}
void DSetSkyboxRotationRate(int, int result) {
    SetDome(result, "DSetSkyboxRotationRate", true);
}

// Takes the mission key of the world a new game should start in. Anything but a userdata clears
// the choice; PickFirstWorld uses it once, and loading the title clears it too.
void DSetAlternateStart(int, int result) {
    if (UTGame* game = Game()) game->mAlternateStart = VM::IsUserdata(1) ? Key(1) : 0;
    VM::ReturnNil(result);
}

void DWorldStart(int, int result) {
    if (UTGame* game = Game()) {
        const u32 mission = Key(1);
        u32 i = 0;
        while (i < game->mWorldCount && game->mapWorlds[i]->mission != mission)
            ++i;
        // The title's teardown sets mSelectedWorld back to 0, so on that way it is
        // mRequestedMission that carries the choice: PickFirstWorld looks the mission up again.
        game->mSelectedWorld = s32(i);
        game->mRequestedMission = mission;
        game->mKeepGame = 1;
        game->mRequestWord = UTGame::REQUEST_NEW_GAME;
    }
    VM::ReturnNil(result);
}

// Counts the worlds that SelectableWorld numbers from 1, so a script can loop from 1 to this
// count. Without a game the count is 0.
void DGetSelWorldCount(int, int result) {
    UTGame* game = Game();
    int n = 0;
    for (u32 i = 0; game && i < game->mWorldCount; ++i)
        if (game->mapWorlds[i]->selectable) ++n;
    VM::ReturnNumber(result, float(n));
}

// Null, which the getters turn into nil, when the argument isn't a number, is below 1, or the
// world list is empty.
WorldDesc* SelWorld(int slot) {
    UTGame* game = Game();
    int index;
    return game && VM::IsNumber(slot) && ScriptArg::Int(slot, &index) ? game->SelectableWorld(index) : nullptr;
}

// The pointer to member picks which key of the world to return, so the four getters below differ
// in that alone. The key goes back as a userdata, the type DSetAlternateStart expects for one.
void ReturnKey(int result, const WorldDesc* w, u32 WorldDesc::*field) {
    if (!w) return VM::ReturnNil(result);
    VM::VarType v;
    v.Set(VM::TYPE_USERDATA, w->*field);
    VM::ReturnValue(result, &v);
}
void DGetSelMission(int, int result) {
    ReturnKey(result, SelWorld(1), &WorldDesc::mission);
}
void DGetSelMissionTxt(int, int result) {
    ReturnKey(result, SelWorld(1), &WorldDesc::caption);
}
void DGetSelMissionThumb(int, int result) {
    ReturnKey(result, SelWorld(1), &WorldDesc::missionThumb);
}
void DGetSelMissionImage(int, int result) {
    ReturnKey(result, SelWorld(1), &WorldDesc::missionImage);
}

// A missing physics world counts as at rest, so a script waiting for things to settle isn't held
// up by it.
void DHavokAtRest(int, int result) {
    hkpWorld* world = HavokPhysics::GetWorld();
    VM::ReturnBool(result, !world || world->getNumActiveSimulationIslands() == 0);
}

void DDoTransition(int, int result) {
    if (UTGame* game = Game()) {
        game->mTransitionMarker = Key(1);
        // Each callback held here has one lock: the former one is released before its pointer is
        // overwritten, and the new one is locked since it must outlast this call. A second
        // argument that isn't a function leaves no callback.
        if (game->mpTransitionCallback) VM::UnlockObject(game->mpTransitionCallback);
        game->mpTransitionCallback = VM::IsFunction(2) ? VM::GetFunction(2) : nullptr;
        if (game->mpTransitionCallback) VM::LockObject(game->mpTransitionCallback);
        game->mRequestWord = UTGame::REQUEST_TRANSITION;
    }
    VM::ReturnNil(result);
}

// Whether the mission that ended was finished (not left or failed): the front end saves then.
void DMissionSucceeded(int, int result) {
    // noted as the mission's teardown began (the manager forgets it with the mission)
    const UTGame* game = Game();
    VM::ReturnBool(result, game ? game->mbPostMoviesAllowed != 0 : MissionMgr::IsMissionSucceeded());
}

// The running title obeys this only while the overlay is paused, as it is with the menu up; it
// then tears down and restores the saved mission and game.
void DResumeGame(int, int result) {
    if (UTGame* game = Game()) {
        game->mResumeGame = 1;
        game->mRequestWord = UTGame::REQUEST_RESUME;
    }
    VM::ReturnNil(result);
}

// nargs counts slot 0 too, so 2 means one argument, found at slot 1. Without an argument mKeepGame
// is 0; with more than one, no request is made.
void DNewGame(int nargs, int result) {
    if (UTGame* game = Game()) {
        game->mKeepGame = 0;
        if (nargs == 2) game->mKeepGame = Key(1);
        if (nargs <= 2) game->mRequestWord = UTGame::REQUEST_NEW_GAME;
    }
    VM::ReturnNil(result);
}

void DAbandonGame(int, int result) {
    if (UTGame* game = Game()) game->mRequestWord = UTGame::REQUEST_ABANDON;
    VM::ReturnNil(result);
}

void DQuitTitle(int nargs, int result) {
    UTGame* game = Game();
    if (nargs == 2 && VM::IsFunction(1)) {
        // the function may release the game's script objects: call it through a held reference
        VM::VMObject* fn = VM::GetFunction(1);
        VM::LockObject(fn);
        // The second parameter is the stack index the call may use from: nargs is the first slot
        // past this function's own arguments, where other callers pass GetSafeStackIndex.
        VM::Call(fn, nargs, 0, -1);
        VM::UnlockObject(fn);
    }
    // Set after the call and by assignment, so it replaces any request the called function made
    // itself.
    if (game && nargs <= 2) game->mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
    VM::ReturnNil(result);
}

// The picture's aspect, as the console's setting: 16:9 when the last argument is true, else 4:3. The
// overlay's screen widens at once; the cameras made from then on take the new aspect.
void DSetWideScreen(int nargs, int result) {
    const bool wide = nargs > 0 && VM::GetAsBool(nargs - 1);
    // Scaling on a change only keeps a repeated call from widening the cameras twice. Going wide,
    // k is 4/3, so an aspect of 1.3333 becomes 1.7778; going back, it is 3/4 and undoes that.
    if (wide != (Bravado_isWideScreen != 0)) {
        // the cameras on the screen widen or narrow with it
        const float k = wide ? (16.0f / 9.0f) / (4.0f / 3.0f) : (4.0f / 3.0f) / (16.0f / 9.0f);
        for (unsigned i = 0; i < CameraManager::GetNumActiveViewports(); ++i)
            if (Viewport* v = CameraManager::GetViewPort(i); v && v->camera)
                v->camera->cam.aspect = Cam_SaneAspect(v->camera->cam.aspect * k);
    }
    SCHost_SetAspectRatio(wide ? SC_ASPECT_RATIO_16x9 : SC_ASPECT_RATIO_4x3);
    Bravado_isWideScreen = wide ? 1 : 0;
    Elysia_SetScreenWidth(wide ? 854.0f : 640.0f);
    VM::ReturnNil(result);
}

void DDoCredits(int, int result) {
    if (UTGame* game = Game()) game->mRequestWord = UTGame::REQUEST_CREDITS;
    VM::ReturnNil(result);
}

// The credits wait in step 2 of UpdateStateCreditsRunMission, and adding one moves them to the
// closing fade. The addition applies to whatever step the current state is in, so the call belongs
// to that wait.
void DEndCredits(int, int result) {
    if (UTGame* game = Game()) game->mStateParam += 1;
    VM::ReturnNil(result);
}

// The argument is dropped, and the getter below answers 0 whatever was set here.
void DSetRichPresence(int, int result) {
    VM::ReturnNil(result);
}

void DGetRichPresence(int, int result) {
    VM::ReturnNumber(result, 0.0f);
}
} // namespace

// Counts from 1 over the selectable worlds alone. A number past their end gives the last world of
// the whole list: with A and C selectable and B not, 2 finds C by counting and 3 gets C as the
// fallback.
WorldDesc* UTGame::SelectableWorld(int n) {
    if (n < 1 || mWorldCount == 0) return nullptr;
    int count = 0;
    for (u32 i = 0; i < mWorldCount; ++i)
        if (mapWorlds[i]->selectable && ++count == n) return mapWorlds[i];
    return mapWorlds[mWorldCount - 1];
}

void UTGame::RegisterKestrel() {
    // The functions carry the game's address as userdata, so a table made for another game can't
    // be reused and is built anew.
    if (!spClassTable || spClassOwner != this) {
        spClassOwner = this;
        spClassTable = VM::NewTable(nullptr);
        if (!spClassTable) return;
        VM::LockObject(spClassTable);
        struct Row {
            const char* name;
            const char* longName;
            int params;
            VM::NativeFn fn;
            bool game;
        };
        // The parameter count includes slot 0, so 2 stands for one argument. The rows with -1 are
        // those whose functions look at nargs themselves.
        static const Row kRows[] = {
            {"obj", "world_obj", 2, DObj, true},
            {"objpos", "world_objpos", 2, DObjPos, true},
            {"objmessage", "world_objmessage", 3, DObjMessage, true},
            {"changeskybox", "world_changeskybox", 3, DChangeSkybox, true},
            {"setskyboxrotation", "world_setskyboxrotation", 3, DSetSkyboxRotation, true},
            {"setskyboxrotationrate", "world_setskyboxrotationrate", 3, DSetSkyboxRotationRate, true},
            {"setalternatestart", "world_setalternatestart", 2, DSetAlternateStart, true},
            {"worldstart", "world_worldstart", 2, DWorldStart, true},
            {"getselworldcount", "world_getselworldcount", 1, DGetSelWorldCount, true},
            {"getselmission", "world_getselmission", 2, DGetSelMission, true},
            {"getselmissiontxt", "world_getselmissiontxt", 2, DGetSelMissionTxt, true},
            {"getselmissionthumb", "world_getselmissionthumb", 2, DGetSelMissionThumb, true},
            {"getselmissionimage", "world_getselmissionimage", 2, DGetSelMissionImage, true},
            {"havokatrest", "world_havokatrest", 1, DHavokAtRest, true},
            {"dotransition", "dotransition", 3, DDoTransition, true},
            {"doresumegame", "world_resumegame", 1, DResumeGame, true},
            {"missionsucceeded", "world_missionsucceeded", 1, DMissionSucceeded, true},
            {"donewgame", "donewgame", -1, DNewGame, true},
            {"doabandongame", "doabandongame", 1, DAbandonGame, true},
            {"doquittitle", "doquittitle", -1, DQuitTitle, true},
            {"docredits", "docredits", 1, DDoCredits, true},
            {"setwidescreen", "world_setwidescreen", -1, DSetWideScreen, false},
            {"endcredits", "endcredits", 1, DEndCredits, true},
            {"setrichpresence", "statmgr_setrichpresence", 2, DSetRichPresence, false},
            {"getrichpresence", "statmgr_getrichpresence", 1, DGetRichPresence, false},
        };
        for (const Row& r : kRows) {
            DScriptMgr::AddClassFunction(spClassTable, r.name, r.longName, r.params, r.fn, r.game ? this : nullptr);
            // and under the long name as a plain function
            if (VM::VarType* f = VM::GetTableVar(spClassTable, Cinder::Crc32(r.name)))
                VM::SetVarFunction(Cinder::Crc32(r.longName), f->Object());
        }
    }
    // Runs on each call, even when the table was kept, so the global "world" is set again to a
    // fresh object of the class.
    if (VM::VMObject* object = VM::NewTable(spClassTable)) VM::SetVarTable(Cinder::Crc32("world"), object);
}

// The pointer must be cleared along with the lock: otherwise the next RegisterKestrel for the same
// game would go on using a table that nothing holds.
void UTGame::DestroyKestrelClass() {
    if (spClassTable) VM::UnlockObject(spClassTable);
    spClassTable = nullptr;
    spClassOwner = nullptr;
}
