/*
 * Counts light manager updates in one static counter that a test can read and reset.
 */
#include "render/light_mgr.h"

namespace {
int sUpdates = 0;
}

void LightMgr::Update(float) { ++sUpdates; }
int LightMgr::UpdateCountForTest() { return sUpdates; }
void LightMgr::ResetForTest() { sUpdates = 0; }
