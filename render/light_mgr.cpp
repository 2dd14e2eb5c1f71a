// Stand-in of the light manager: light states are plain records counted while in use.
#include "render/light_mgr.h"

#include "render/gl/gl_state.h"

namespace {
int gInUse;
int sUpdates = 0;
} // namespace

void LightState::Update(const Mtx_t* matrix, float) {
    mvPosition = {{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]}};
    ++mvUpdates;
}

void LightState::Update(const V_t* position, float) {
    mvPosition = *position;
    ++mvUpdates;
}

void LightState::EnableLightsForRendering() {
    ++mvEnables;
}

void LightState::DisableLightsForRendering() {
    glState_Disable(GL_LIGHTING);
}

LightState* LightMgr::NewLightState(int moving, const V_t* position, float radius,
                                    const Mesh3dData_Wii* meshData) {
    auto* s = new LightState;
    s->mvMoving = moving ? 2 : 0;
    s->mvPosition = *position;
    s->mvRadius = radius;
    s->mpMeshData = meshData;
    ++gInUse;
    return s;
}

void LightMgr::DeleteLightState(LightState* state) {
    if (!state) return;
    --gInUse;
    delete state;
}

int LightMgr::NumLightStates() {
    return gInUse;
}

void LightMgr::Update(float) {
    ++sUpdates;
}
int LightMgr::UpdateCountForTest() {
    return sUpdates;
}
void LightMgr::ResetForTest() {
    sUpdates = 0;
}
