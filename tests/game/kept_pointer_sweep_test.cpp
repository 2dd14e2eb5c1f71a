// The pointer sweep: every mission of the sample game is played for some seconds while, at moments
// drawn from a seed, what others keep pointers to goes: containers of the world (level objects, zones,
// the car, the encounter zones and their waves' markers) are deleted as a data file's unload deletes
// them, non-player characters are removed as their scripts remove them, the descriptor file the
// persons, the characters' classes and the follow camera were switched to is unloaded and loaded again,
// and the sound banks, their event groups and a data set lending sample banks are unloaded (and loaded
// again) under the sounds that play; the mission's scripts load and unload boot files (the halos', the
// missions', the start-up's and the universe's) under those that keep their records, and a file of records of
// other types under the names of boot records (the overlay's, the sound settings', the font's, the lock-on
// manager's, a halo's). The HUD shows persons and containers of the world meanwhile. Nothing may read what
// went: the sanitized build reports any such read. Its frames are paced by the disc as the headless program's
// are (each ends once its reads are done), on a drive slowed as a loaded machine slows it: the frames a
// mission takes back to the title are the game's count, not how fast the disc threads ran.
//
// The seed and the seconds each mission plays come from the environment (default: seed 1, 3 seconds):
//   ZORIX_SWEEP_SEED=7 ZORIX_SWEEP_SECONDS=60 build/asan/zorix_tests --gtest_filter='KeptPointerSweep.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_npc.h"
#include "ai/ai_spatial_mgr.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/database.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "host/dvd/dvd.h"
#include "platform/movie.h"
#include "player/ballnchain_camera.h"
#include "player/player_mgr.h"
#include "sound/sound_mgr.h"
#include "tests/game/ut_game_fixture.h"
#include "ui/character_frame_element.h"
#include "ui/comp_container_element.h"
#include "tools/lib/dataset_writer.h"
#include "ui/overlay.h"

namespace kept_pointer_sweep_test {

constexpr const char* kMissions[] = {"citymission", "cityfight", "cityclimb", "citydrive", "cityfinale", "cityrun"};
constexpr const char* kDescPath = "worlds/city";
constexpr const char* kDescFile = "sweep.ddf";
constexpr const char* kDataFile = "sweepsnd";
constexpr const char* kShadowFile = "sweepshadow.ddf";
// Boot files a mission's scripts may load and unload (asked for again afterwards, as the game's start did).
constexpr const char* kBootFiles[] = {"halo.ddf", "wissions.ddf", "wii.ddf", "universe.ddf"};
// The persons' descriptors copied into the sweep's file under this prefix.
constexpr const char* kPrefix = "sweep_";

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return unsigned(std::strtoul(v, nullptr, 10));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The descriptors of the tag in the sample's descriptor text, each renamed with the prefix; the names
// found go to names.
std::string Renamed(const std::string& text, const std::string& tag, std::vector<std::string>* names) {
    std::string out;
    const std::regex block("<" + tag + R"re( name="([a-z_0-9]+)">[\s\S]*?</)re" + tag + ">");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        std::string copy = (*it)[0];
        copy.replace(copy.find(name), name.size(), kPrefix + name);
        out += copy + "\n";
        names->push_back(name);
    }
    return out;
}

class KeptPointerSweep : public UTGameTest {
  protected:
    void SetUp() override {
        UTGameTest::SetUp();
        // the persons, the characters' classes and the follow camera, copied
        const std::string text =
            "<descriptors>\n" +
            Renamed(ReadText(mDisc.Root() + "/global/scripts/universe.ddf"), "person", &mPersonDescs) +
            Renamed(ReadText(mDisc.Root() + "/global/scripts/ai_globl.ddf"), "aiclass", &mClassDescs) +
            Renamed(ReadText(mDisc.Root() + "/global/scripts/wii.ddf"), "ballnchaincamera", &mCameraDescs) +
            "</descriptors>\n";
        ASSERT_FALSE(mPersonDescs.empty()) << "set-up: the universe file's persons";
        ASSERT_FALSE(mClassDescs.empty()) << "set-up: the characters' classes";
        ASSERT_FALSE(mCameraDescs.empty()) << "set-up: the follow camera";
        mDisc.Write(std::string(kDescPath) + "/" + kDescFile, std::vector<u8>(text.begin(), text.end()));
        // records of another type under the names of records the boot files hold
        std::string shadow = "<descriptors>\n";
        for (const char* name : {"overlay", "soundsettings", "ingame", "lockonmgr", "citylamp"})
            shadow += std::string("<gammaramp name=\"") + name + "\"><params gamma=\"1.5\"/></gammaramp>\n";
        shadow += "</descriptors>\n";
        mDisc.Write(std::string(kDescPath) + "/" + kShadowFile,
                    std::vector<u8>(shadow.begin(), shadow.end()));
        // a data set lending the sample data of two event groups of "sfx" (the ambience and the music)
        DatasetWriter data;
        const u32 sfx = Cinder::Crc32("sfx").Value();
        for (const auto& [group, fsb] : {std::pair{1u, "amb"}, std::pair{2u, "music"}}) {
            const std::string bytes = ReadText(mDisc.Root() + "/global/sound/" + fsb + ".fsb");
            ASSERT_FALSE(bytes.empty()) << "set-up: " << fsb;
            data.Part(DATASET_SOUNDBANK)
                .Add(Cinder::Crc32(fsb).Value(),
                     SoundBankElement(sfx, std::vector<uint8_t>(bytes.begin(), bytes.end()), true, group));
        }
        mDisc.Write(std::string(kDescPath) + "/" + kDataFile + ".wii", data.Build());
        mDisc.Mount();
    }
    void TearDown() override {
        DropFrames();
        mGame.mWorldCount = 0;
        UTGameTest::TearDown();
    }

    void StartMission(const char* name) {
        StartNewGame(mWorld, name);
        if (HasFatalFailure()) return;
        Mission* mission = MissionMgr::GetCurrentMission();
        ASSERT_NE(mission, nullptr);
        mDescLoaded = mDataAsked = mDataLoaded = mShadowAsked = false;
        mBoxes = 0;
        mission->LoadDesc(kDescPath, kDescFile, nullptr, DescLoaded, this);
    }

    void DropFrames() {
        for (CharacterFrameElement* f : mFrames)
            if (Overlay::HoldsElement(f)) Overlay::RemoveElement(f);
        mFrames.clear();
    }

    // The remote: the stick turned now and then, a button pressed now and then (strikes, jumps, grabs).
    void Steer() {
        Input* in = ControllerMgr::mpInstance->GetInput(0);
        if (mRng() % 60 == 0) {
            std::uniform_real_distribution<float> axis(-1, 1);
            mStick[0] = axis(mRng), mStick[1] = axis(mRng);
        }
        static constexpr u32 kButtons[] = {INPUT_BTN_A, INPUT_BTN_B, INPUT_BTN_B, INPUT_BTN_C, INPUT_BTN_Z, 0, 0};
        const u32 buttons = mRng() % 12 == 0 ? kButtons[mRng() % std::size(kButtons)] : 0;
        const float axes[4] = {mStick[0], mStick[1], 0, 0};
        Input_Update(in, in->connected, 1.0f / 60, axes, nullptr, buttons, nullptr, 0, 0, 0, 0);
        if (InputMgr::mpInstance) InputMgr::UpdateScriptInput(0);
    }

    template <class T> T* Pick(const std::vector<T*>& v) { return v.empty() ? nullptr : v[mRng() % v.size()]; }

    // Containers of the world: placed by the level or the city, or made from a data file.
    static std::vector<ComponentContainer*> WorldContainers() {
        std::vector<ComponentContainer*> out;
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext()) {
            if (c->GetFlags() & ComponentContainer::PREDELETED) continue;
            if (c->GetWorldInstance() || c->GetCityInstance() || (c->GetFlags() & ComponentContainer::LOCKED_FILE))
                out.push_back(c);
        }
        return out;
    }

    static std::vector<AiNpc*> Npcs() {
        std::vector<AiNpc*> out;
        if (AiSpatialMgr* ai = AiSpatialMgr::GetInstance())
            for (int i = 0; i < ai->NumActive(); ++i)
                if (AiNpc* n = ai->GetActive(i)) out.push_back(n);
        return out;
    }

    std::vector<PersonSim*> Persons() {
        std::vector<PersonSim*> out;
        if (PersonSim* hero = PlayerMgr::GetPersonSim(0)) out.push_back(hero);
        for (AiNpc* n : Npcs())
            if (PersonSim* p = n->GetPersonSim()) out.push_back(p);
        return out;
    }

    // A person switched to the sweep's copy of the descriptor it uses now.
    void SwitchToSweepDesc(PersonSim* p) {
        for (const std::string& name : mPersonDescs) {
            const PersonSimDesc* d = PersonSimDesc_Find(Cinder::Crc32(name.c_str()).Value());
            if (!d || !p->mpDesc || std::memcmp(d, p->mpDesc, sizeof *d) != 0) continue;
            if (const PersonSimDesc* copy = PersonSimDesc_Find(Cinder::Crc32((kPrefix + name).c_str()).Value()))
                p->ChangeDesc(copy);
            return;
        }
    }

    // A character switched to the sweep's copy of a class, as its script's "changeclass" does.
    void SwitchToSweepClass(AiNpc* npc) {
        VM::VMObject* self = npc->GetKestrelTable();
        VM::VarType* fn = self ? VM::GetTableVar(self, Cinder::Crc32("changeclass").Value()) : nullptr;
        if (!fn || fn->type != VM::TYPE_FUNCTION) return;
        VM::VMObject* args = VM::NewTable(nullptr);
        if (!args) return;
        VM::VarType cls{};
        cls.Set(VM::TYPE_USERDATA, Cinder::Crc32((kPrefix + mClassDescs[mRng() % mClassDescs.size()]).c_str()).Value());
        VM::SetTableVar(args, Cinder::Crc32("aiclass").Value(), &cls);
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(VM::GetStack(safe), self);
        VM::SetTable(VM::GetStack(safe + 1), args);
        VM::Call(fn->Object(), safe, 2, -1);
    }

    static void DataLoaded(int result, void* user) {
        static_cast<KeptPointerSweep*>(user)->mDataLoaded = result == DB_LOADED;
    }
    static void DescLoaded(int result, void* user) {
        static_cast<KeptPointerSweep*>(user)->mDescLoaded = result == DB_LOADED;
    }

    // One of the sweep's moves, drawn from the seed.
    void Move() {
        Mission* mission = MissionMgr::GetCurrentMission();
        auto* sound = Cinder::Sound::SoundMgr_Get();
        // every kind of move once in each round, in an order drawn from the seed
        if (mOrder.empty()) {
            for (int k = 0; k < kMoves; ++k)
                mOrder.push_back(k);
            std::shuffle(mOrder.begin(), mOrder.end(), mRng);
        }
        const int move = mOrder.back();
        mOrder.pop_back();
        switch (move) {
        case 0:
        case 1:
            // a container of the world deleted regardless of its locks, as a data file's unload deletes it
            if (ComponentContainer* c = Pick(WorldContainers())) {
                ++mCounts.containers;
                ComponentContainerMgr::DestroyContainer(c);
            }
            break;
        case 2:
            // a non-player character removed, as its script's "destroy" or "remove" does
            if (AiNpc* n = Pick(Npcs())) {
                ++mCounts.npcs;
                if (mRng() % 2)
                    AiSpatialMgr::AiRemove(n);
                else
                    AiSpatialMgr::AiRemoveRequest(n);
            }
            break;
        case 3:
            // persons, characters and the follow camera switched to the records of the sweep's descriptor file
            if (!mDescLoaded) break;
            ++mCounts.descSwitches;
            switch (mRng() % 3) {
            case 0:
                if (PersonSim* p = Pick(Persons())) SwitchToSweepDesc(p);
                break;
            case 1:
                if (AiNpc* n = Pick(Npcs())) SwitchToSweepClass(n);
                break;
            default:
                // the follow camera, as its script's "changedesc" does
                if (PlayerMgr::mpPlayerMgr)
                    if (BallNChainCamera* c = PlayerMgr::mpPlayerMgr->slots[0].followCamera)
                        c->ChangeDescriptor(int(
                            Cinder::Crc32((kPrefix + mCameraDescs[mRng() % mCameraDescs.size()]).c_str()).Value()));
                break;
            }
            break;
        case 4:
            // the descriptor file unloaded under those that use it, and asked for again
            if (mission) {
                ++mCounts.descUnloads;
                mission->UnloadDesc(kDescPath, kDescFile, 1);
                mDescLoaded = false;
                mission->LoadDesc(kDescPath, kDescFile, nullptr, DescLoaded, this);
            }
            break;
        case 5:
            // a sound bank, or one of its event groups, unloaded and loaded again under the sounds playing
            if (sound && sound->IsInitialised()) {
                ++mCounts.banks;
                const Cinder::Crc32 sfx("sfx");
                if (mRng() % 2) {
                    sound->UnloadBank(sfx);
                    Frame();
                    sound->LoadBank(sfx);
                } else {
                    const int group = int(mRng() % 3);
                    sound->HandleEventGroup(group, int(sfx.Value()), 0, nullptr, nullptr, nullptr);
                    Frame();
                    sound->HandleEventGroup(group, int(sfx.Value()), 1, nullptr, nullptr, nullptr);
                }
            }
            break;
        case 6:
            // a sound played at a person
            if (sound && sound->IsInitialised())
                if (PersonSim* p = Pick(Persons())) {
                    static constexpr const char* kSounds[] = {"footstep", "hero_jump", "landing", "crate_slide",
                                                              "hum", "click"};
                    const V_t at = {p->mMtx.m[3][0], p->mMtx.m[3][1], p->mMtx.m[3][2]};
                    sound->Play(Cinder::Crc32(kSounds[mRng() % std::size(kSounds)]), &at);
                }
            break;
        case 7:
            // a person of the world shown in the HUD's character frame
            if (mFrames.size() < 4)
                if (PersonSim* p = Pick(Persons())) {
                    auto* f = new CharacterFrameElement(0, 0, 0.6f, 0.1f, 0.3f, 0.5f, 0, 0.01f, 0.01f, 0.28f,
                                                        0.48f, p, 2);
                    if (Overlay::AddElement(f)) {
                        ++mCounts.frames;
                        mFrames.push_back(f);
                    } else {
                        delete f;
                    }
                }
            break;
        case 9:
            // the data set of sample banks loaded, or unloaded under the sounds that play from it
            if (!mission) break;
            if (!mDataAsked) {
                mDataAsked = true;
                mission->LoadData(kDescPath, kDataFile, nullptr, DataLoaded, this);
            } else if (mDataLoaded) {
                ++mCounts.datasets;
                mission->UnloadData(kDescPath, kDataFile, nullptr, 1);
                mDataAsked = mDataLoaded = false;
            }
            break;
        case 8:
            // a container of the world shown in the HUD (the element lets go of it, and leaves, when it goes)
            if (mBoxes < 4)
                if (ComponentContainer* c = Pick(WorldContainers())) {
                    auto* e = new CompContainerElement(c, 400, 40, 120, 90, 1, 1, 2, 1, 1);
                    if (Overlay::AddElement(e)) {
                        ++mBoxes;
                        ++mCounts.boxes;
                    } else {
                        delete e;
                    }
                }
            break;
        case 11:
            if (!mission) break;
            ++mCounts.bootUnloads;
            if (mRng() % 3) {
                // a boot file loaded and unloaded by the mission's scripts, its records freed under those
                // that keep them; the game asks for it again
                const char* file = kBootFiles[mRng() % std::size(kBootFiles)];
                mission->LoadDesc("global/scripts", file, nullptr);
                mission->UnloadDesc("global/scripts", file, 1);
                DB_QFile(10, (std::string("global/scripts/") + file).c_str(), nullptr, nullptr);
            } else if (!mShadowAsked) {
                // the records of other types displace the boot ones of their names
                mShadowAsked = true;
                mission->LoadDesc(kDescPath, kShadowFile, nullptr);
            } else {
                mShadowAsked = false;
                mission->UnloadDesc(kDescPath, kShadowFile, 1);
            }
            break;
        default:
            // a frame dropped from the HUD
            if (!mFrames.empty()) {
                const size_t i = mRng() % mFrames.size();
                if (Overlay::HoldsElement(mFrames[i])) Overlay::RemoveElement(mFrames[i]);
                mFrames.erase(mFrames.begin() + long(i));
            }
            break;
        }
    }

    // The mission played for the seconds, a move about every quarter second while it runs (a restart
    // after the hero's death, or the mission's end, plays on).
    void Play(float seconds) {
        const int frames = int(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            Steer();
            if (mGame.mState == UTGame::STATE_RUN && mRng() % 15 == 0) Move();
            Frame();
        }
        mStick[0] = mStick[1] = 0;
        Input* in = ControllerMgr::mpInstance->GetInput(0);
        const float still[4] = {};
        Input_Update(in, in->connected, 1.0f / 60, still, nullptr, 0, nullptr, 0, 0, 0, 0);
    }

    struct Counts {
        int containers = 0, npcs = 0, descSwitches = 0, descUnloads = 0, banks = 0, frames = 0, boxes = 0,
            datasets = 0, bootUnloads = 0;
    } mCounts;
    static constexpr int kMoves = 12;
    std::mt19937 mRng;
    std::vector<int> mOrder;
    float mStick[2] = {};
    WorldDesc mWorld{};
    std::vector<std::string> mPersonDescs, mClassDescs, mCameraDescs;
    std::vector<CharacterFrameElement*> mFrames;
    bool mDescLoaded = false, mDataAsked = false, mDataLoaded = false, mShadowAsked = false;
    int mBoxes = 0; // the mission's container elements, left to the HUD
};

TEST_F(KeptPointerSweep, EveryMissionPlaysOnWhileWhatItsHoldersPointAtGoes) {
    const unsigned seed = EnvNumber("ZORIX_SWEEP_SEED", 1);
    const float seconds = float(EnvNumber("ZORIX_SWEEP_SECONDS", 3));
    std::printf("pointer sweep: seed %u, %g seconds a mission\n", seed, double(seconds));
    Boot();
    if (HasFatalFailure()) return;
    PaceFramesByDisc(true);
    DVDHost_SetReadDelay(2);
    LoadTitle(true);
    if (HasFatalFailure()) return;
    for (size_t m = 0; m < std::size(kMissions); ++m) {
        SCOPED_TRACE(kMissions[m]);
        mRng.seed(seed * 7919u + unsigned(m));
        mOrder.clear();
        StartMission(kMissions[m]);
        if (HasFatalFailure()) return;
        Play(seconds);
        DropFrames();
        // back to the title: a mission restarting, or ended by itself, is let run to its next attempt, a
        // menu or the title; a prompt that holds the game (the retry prompt of a mission lost) is answered
        int frames = 0;
        for (; frames < 12000 && mGame.mState != UTGame::STATE_TITLE_RUN_MISSION; ++frames) {
            const bool paused = mGame.mState == UTGame::STATE_PAUSE;
            if (paused && Overlay::IsGameLock()) {
                if (frames % 30 == 0) Press(INPUT_BTN_A);
            } else if (paused || mGame.mState == UTGame::STATE_RUN) {
                mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
            }
            Frame();
        }
        ASSERT_EQ(mGame.mState, UTGame::STATE_TITLE_RUN_MISSION)
            << "not back to the title after " << frames << " frames: " << Where();
    }
    std::printf(
        "pointer sweep: %d containers deleted, %d characters removed, %d persons switched to the "
        "descriptor file and %d unloads of it, %d sound bank reloads, %d unloads of the data set of sample "
        "banks, %d HUD frames of persons and %d of containers, %d boot files and shadowing files loaded or "
        "unloaded by the mission\n",
        mCounts.containers, mCounts.npcs, mCounts.descSwitches, mCounts.descUnloads, mCounts.banks,
        mCounts.datasets, mCounts.frames, mCounts.boxes, mCounts.bootUnloads);
}

} // namespace kept_pointer_sweep_test
