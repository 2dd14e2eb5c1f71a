#include "game/mission_mgr.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"

MissionMgr* MissionMgr::mpMgr = nullptr;

namespace {
unsigned sRunningMission;
u32 sGameRecordMission; // the game record's next mission

constexpr u32 kMissionType = Cinder::Crc32("mission").Value();

const DescriptorEntry aMissionRows[] = {
    Desc::Group("settings"),
    Desc::Text("citypath", offsetof(MissionDesc, cityPath), 64),
    Desc::Text("cityfile", offsetof(MissionDesc, cityFile), 64),
    Desc::Int(DESC_BOOL, "fadeatend", offsetof(MissionDesc, fadeAtEnd), 0),
    Desc::Group("ambient"),
    Desc::Float(DESC_FLOAT, "r", offsetof(MissionDesc, ambient), 95, 0, 255),
    Desc::Float(DESC_FLOAT, "g", offsetof(MissionDesc, ambient) + 4, 100, 0, 255),
    Desc::Float(DESC_FLOAT, "b", offsetof(MissionDesc, ambient) + 8, 110, 0, 255),
    Desc::Group("main"),
    Desc::Text("premovie", offsetof(MissionDesc, preMovie), 64),
    Desc::Int(DESC_KEY, "premoviesubtitle1", offsetof(MissionDesc, preMovieSubtitle), 0),
    Desc::Int(DESC_KEY, "premoviesubtitle2", offsetof(MissionDesc, preMovieSubtitle) + 4, 0),
    Desc::Text("premovieb", offsetof(MissionDesc, preMovie) + 64, 64),
    Desc::Int(DESC_KEY, "premoviebsubtitle1", offsetof(MissionDesc, preMovieSubtitle) + 8, 0),
    Desc::Int(DESC_KEY, "premoviebsubtitle2", offsetof(MissionDesc, preMovieSubtitle) + 12, 0),
    Desc::Text("postmovie", offsetof(MissionDesc, postMovie), 64),
    Desc::Int(DESC_KEY, "postmoviesubtitle1", offsetof(MissionDesc, postMovieSubtitle), 0),
    Desc::Int(DESC_KEY, "postmoviesubtitle2", offsetof(MissionDesc, postMovieSubtitle) + 4, 0),
    Desc::Text("postmovieb", offsetof(MissionDesc, postMovie) + 64, 64),
    Desc::Int(DESC_KEY, "postmoviesubtitleb1", offsetof(MissionDesc, postMovieSubtitle) + 8, 0),
    Desc::Int(DESC_KEY, "postmoviesubtitleb2", offsetof(MissionDesc, postMovieSubtitle) + 12, 0),
    Desc::Int(DESC_KEY, "PlayerDesc", offsetof(MissionDesc, playerDesc),
              int(Cinder::Crc32("player").Value())),
    Desc::Int(DESC_KEY, "Player2Desc", offsetof(MissionDesc, player2Desc),
              int(Cinder::Crc32("player").Value())),
    Desc::Array("checkpoint", offsetof(MissionDesc, checkpoints), 32, sizeof(MissionDesc::Checkpoint),
                offsetof(MissionDesc, checkpointCount)),
    Desc::Int(DESC_KEY, "marker", 0, 0),
    Desc::Int(DESC_KEY, "carmarker", 4, 0),
    Desc::Int(DESC_KEY, "spline", 8, 0),
    Desc::Int(DESC_KEY, "savename", 12, 0),
};

void MissionDescFixUp(void* record) {
    for (f32& c : static_cast<MissionDesc*>(record)->ambient)
        c /= 255.0f;
}

const MissionDesc* CurrentDesc() {
    const Mission* m = MissionMgr::GetCurrentMission();
    return m ? m->mpDesc : nullptr;
}

bool Take(s32* flag) {
    const bool was = *flag != 0;
    *flag = 0;
    return was;
}
} // namespace

void MissionDesc_Register() {
    DescMgr::RegisterType(int(kMissionType), "mission", nullptr, MissionDescFixUp, int(sizeof(MissionDesc)),
                          aMissionRows, int(sizeof aMissionRows / sizeof aMissionRows[0]), nullptr);
}

void MissionMgr::Create() {
    if (!mpMgr) mpMgr = new MissionMgr;
}

void MissionMgr::Destroy() {
    if (!mpMgr) return;
    delete mpMgr->mpMission;
    delete mpMgr;
    mpMgr = nullptr;
}

int MissionMgr::IsObjectActive(unsigned key) {
    if (key == 0) return 1;
    unsigned running = sRunningMission;
    if (!running && GetCurrentMission()) running = GetCurrentMission()->mNameKey;
    return key == (running ? running : kNoMissionKey) ? 1 : 0;
}

void MissionMgr::SetRunningMissionForTest(unsigned key) {
    sRunningMission = key;
}

Mission* MissionMgr::CreateMission(int nameKey) {
    if (!mpMgr) return nullptr;
    const u32 key = nameKey ? u32(nameKey) : sGameRecordMission;
    const auto* desc = static_cast<const MissionDesc*>(DescMgr::FindID(int(key), int(kMissionType)));
    if (!desc) {
        OSReport("MissionMgr::CreateMission - Error, there is no mission %08x\n", unsigned(key));
        return nullptr;
    }
    delete mpMgr->mpMission;
    mpMgr->mpMission = new Mission;
    mpMgr->mpMission->mNameKey = key;
    mpMgr->mpMission->mpDesc = desc;
    mpMgr->mbSucceeded = 0;
    return mpMgr->mpMission;
}

void MissionMgr::GetMissionCityData(char* path, char* file) {
    const MissionDesc* d = CurrentDesc();
    std::snprintf(path, 64, "%s", d ? d->cityPath : "");
    std::snprintf(file, 64, "%s", d ? d->cityFile : "");
}

const char* MissionMgr::GetMissionPreMovie(int i) {
    const MissionDesc* d = CurrentDesc();
    return d && i >= 0 && i < 2 ? d->preMovie[i] : nullptr;
}

const char* MissionMgr::GetMissionPostMovie(int i) {
    const MissionDesc* d = CurrentDesc();
    return d && i >= 0 && i < 2 ? d->postMovie[i] : nullptr;
}

void MissionMgr::LoadMission() {
    if (Mission* m = GetCurrentMission()) m->mnPhase = 2;
}

bool MissionMgr::IsMissionLoaded() {
    const Mission* m = GetCurrentMission();
    return m && m->mnPhase != 0 && m->mnPhase != 1 && m->mnPhase != 3;
}

void MissionMgr::MissionPreStartup() {
    if (Mission* m = GetCurrentMission()) m->mnPhase = 7;
}

bool MissionMgr::IsMissionPreStartupDone() {
    const Mission* m = GetCurrentMission();
    return !m || m->mnPhase != 8;
}

void MissionMgr::StartMission() {
    if (!mpMgr) return;
    mpMgr->mnState = 1;
    if (Mission* m = mpMgr->mpMission) m->mnPhase = 9;
}

void MissionMgr::Update(float) {}

bool MissionMgr::IsRestarting() {
    return mpMgr && Take(&mpMgr->mbRestarting);
}
bool MissionMgr::IsGameOver() {
    return mpMgr && Take(&mpMgr->mbGameOver);
}
bool MissionMgr::IsNextMission() {
    return mpMgr && Take(&mpMgr->mbNextMission);
}
bool MissionMgr::IsRestart() {
    Mission* m = GetCurrentMission();
    if (!m) return false;
    const bool was = m->mbRestartRequested != 0;
    m->mbRestartRequested = 0;
    return was;
}
bool MissionMgr::IsMissionSucceeded() {
    return mpMgr && mpMgr->mbSucceeded;
}
bool MissionMgr::IsMissionFadeAtEnd() {
    const MissionDesc* d = CurrentDesc();
    return d && d->fadeAtEnd;
}

void MissionMgr::GetMissionCheckpointMarker(int* marker, int* carMarker, int* spline) {
    const Mission* m = GetCurrentMission();
    const MissionDesc* d = CurrentDesc();
    const bool have =
        m && d && m->mnCheckpoint >= 0 && m->mnCheckpoint < d->checkpointCount && d->checkpointCount <= 32;
    const MissionDesc::Checkpoint c = have ? d->checkpoints[m->mnCheckpoint] : MissionDesc::Checkpoint{};
    if (carMarker) *carMarker = int(c.carMarker);
    if (spline) {
        *spline = int(c.spline);
        if (marker) *marker = int(c.marker);
    }
}

void MissionMgr::SetUnloading(char flag) {
    if (Mission* m = GetCurrentMission()) m->mbUnloading = u8(flag);
}

void MissionMgr::DestroyMission() {
    if (!mpMgr) return;
    delete mpMgr->mpMission;
    mpMgr->mpMission = nullptr;
    mpMgr->mnState = 0;
}

void MissionMgr::NewMissionGameState(int nameKey) {
    sGameRecordMission = u32(nameKey);
}

u32 MissionMgr::GameRecordMission() {
    return sGameRecordMission;
}
