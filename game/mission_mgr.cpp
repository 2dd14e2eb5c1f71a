#include "game/mission_mgr.h"

namespace {
unsigned sRunningMission;
} // namespace

int MissionMgr::IsObjectActive(unsigned key) {
    if (key == 0) return 1;
    return key == (sRunningMission ? sRunningMission : kNoMissionKey) ? 1 : 0;
}

void MissionMgr::SetRunningMissionForTest(unsigned key) {
    sRunningMission = key;
}
