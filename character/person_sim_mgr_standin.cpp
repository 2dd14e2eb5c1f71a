#include "character/person_sim_mgr.h"

namespace {
int sPreloadingDone = 1;
} // namespace

int PersonSimMgr::IsPreloadingDone() {
    return sPreloadingDone;
}

void PersonSimMgr::SetPreloadingDoneForTest(int done) {
    sPreloadingDone = done;
}
