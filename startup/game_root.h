// The root job: the first job of the program. It builds the file layer, the database and every
// descriptor type (Game_New), loads the start-up files and the game services step by step
// (Game_Load) and then drives every frame (Game_Run): the top-level object per viewport, or a test
// menu of the registered top-level objects. Until the top-level object runs, it shows the console's
// disc-error messages itself with the ROM font.
#pragma once
#include <string>

#include "core/files/system_cnf.h"
#include "game/world_desc.h"
#include "host/os/types.h"

struct Job;
struct CamCtrl;
struct Database;
class UnittestRoot;

struct GameRoot {
    Job* job;
    CamCtrl* camCtrl;
    SystemCnf cnf;
    void (*savedRun)(Job*, void*); // the run function while the disc-error screen replaces it
    s32 state;                     // 0-2 loading, 3 the wait / test menu, 4-7 the top-level object
    s32 countdown;
    s32 menuIndex;
    UnittestRoot* running;
};

// The root job's group of start-up files.
constexpr s32 kGameFileGroup = 10000;
// The build shown on the test menu.
constexpr int kGameBuildNumber = 626;

void Game_New(Job* job, void* user);
void Game_Load(Job* job, GameRoot* root);
void Game_Run(Job* job, GameRoot* root);
void Game_Clean(Job* job, GameRoot* root);
void Game_LoadSystemCnfCB(Database* db, void* data, unsigned size, void* user, int status);
void Game_OnDvdError(int code, void* root);
void Game_DvdError(Job* job, GameRoot* root);
// A disc file found damaged or missing stops the game at the console's disc error page ("The disc
// could not be read ...", drawn with the ROM font): the root job draws only that page from then on.
// True when it switched.
bool Game_StopOnDamagedDisc(Job* job);
void Game_DamagedDiscJob(Job* job, void* root);
// Whether the root job shows that page: the game has stopped for good.
bool Game_AtDamagedDiscPage();
void Game_RegisterDesc();
// Keeps the factories of the weapons, damage objects and person-bound level objects that only
// archetypes name.
void Startup_ForceLinkObjectFactories();
// Host: whether a --start name matches a registered top-level object; else known lists the names.
bool Game_HasStartObject(const char* name, std::string* known);
// Whether the mounted disc folder holds the files the boot needs; else which it lacks, in *missing.
bool Game_IsGameDisc(std::string* missing);
// The job functions the root job runs: Game_Load, Game_Run, Game_DvdError and Game_Clean.
void Game_LoadJob(Job* job, void* root);
void Game_RunJob(Job* job, void* root);
void Game_DvdErrorJob(Job* job, void* root);
void Game_CleanJob(Job* job, void* root);
void Game_InitFonts();
// Creates a top-level object and runs it (state 4); one whose Create gives nothing is reported and
// the test menu stays (state 3).
void Game_StartObject(GameRoot* root, UnittestRoot* entry);
// Draws the test menu of the registered top-level objects (without skip) and starts the chosen one.
void Game_TestMenu(GameRoot* root, UnittestRoot* skip);
// Host: the --start name that shows the test menu instead of the game.
constexpr const char* kTestMenuStart = "menu";
void TitleScreenWorldDescriptorFixUp(void* record);

// The disc-error texts of a console language (SCGetLanguage): German, Spanish, French and Italian
// have their own, every other language the English ones.
const char* Game_NoDiscText(unsigned consoleLanguage);
const char* Game_RetryText(unsigned consoleLanguage);

// The root job's data, or null before Game_New has run.
GameRoot* Game_GetRoot();
