/*
 * Runs a group of simulated persons in circles and draws each as a block. Start takes them from
 * the person manager, creating it if there is none; Update steers each one through its motion
 * object, and Clear hands them back. Update has to run before the physics step of the same frame,
 * and Clear while the world still exists.
 */
#include "game/city_runners.h"

#include <cmath>

#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "core/crc32.h"
#include "game/shaded_cube.h"
#include "physics/havok_physics.h"
#include "render/render_mgr.h"

namespace {
constexpr float kTurnRate = 1.2f; // rad/s: circles of about max speed / rate across
}

bool CityRunners::Start(float x, float z) {
    if (!HavokPhysics::GetWorld() || mvCount) return mvCount > 0;
    if (!PersonSimMgr::GetInstance()) {
        PersonSimMgr::Create();
        mbOwnPools = true;
    }
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(0, Cinder::Crc32("figure_person").Value(), Cinder::Crc32("samplefigure").Value());
    for (int i = 0; i < kCount; ++i) {
        const V_t at = {{x + 4.0f * float(i % 3), 1, z + 4.0f * float(i / 3)}};
        PersonSim* p = PersonSimMgr::GetInstance()->GetPersonSim(&at, 1.1f * float(i), params);
        // Update uses mpLocoMotion without a check, so a person lacking one is given back here and
        // never stored.
        if (!p || !p->mpLocoMotion) {
            if (p) PersonSimMgr::GetInstance()->ReleasePersonSim(p);
            continue;
        }
        p->mfGroundY = 0;
        mapPersons[mvCount++] = p;
    }
    // With nobody stored, Clear still ends the pools if this call made them.
    if (!mvCount) Clear();
    return mvCount > 0;
}

void CityRunners::Update(float dt) {
    for (int i = 0; i < mvCount; ++i) {
        PersonSim* p = mapPersons[i];
        LocoMotion* m = p->mpLocoMotion;
        p->mfFrameTime = dt;
        m->CheckSupport(dt);
        m->UpdateMotion(dt);
        // Odd and even runners turn opposite ways; at dt = 1/60 the heading changes by 0.02 rad.
        p->mfAngle += (i % 2 ? kTurnRate : -kTurnRate) * dt;
        const float speed = p->mpDesc->speedMax;
        const V_t run = {{std::cos(p->mfAngle) * speed, 0, std::sin(p->mfAngle) * speed}};
        // The support state found by CheckSupport above picks ground or air acceleration, which
        // must be set before CalcNewPosition.
        if (m->GetSupportedState() == 2)
            m->CalcMoveAcc(&run);
        else
            m->CalcAirAcc(&run);
        m->CalcNewPosition(dt);
    }
}

void CityRunners::Clear() {
    for (int i = 0; i < mvCount; ++i) {
        if (PersonSimMgr::GetInstance()) PersonSimMgr::GetInstance()->ReleasePersonSim(mapPersons[i]);
        mapPersons[i] = nullptr;
    }
    mvCount = 0;
    // Pools go only after every person is released; resetting the flag makes a second Clear
    // harmless.
    if (mbOwnPools) PersonSimMgr::Destroy();
    mbOwnPools = false;
}

void CityRunners::Render() {
    if (mvCount) RenderObj_AddCB(3, 0, Draw, this, nullptr, 0.0f);
}

void CityRunners::Draw(void* self) {
    auto* runners = static_cast<CityRunners*>(self);
    for (int i = 0; i < runners->mvCount; ++i) {
        const PersonSim* p = runners->mapPersons[i];
        // h is half the full height, caps included: length 1 and radius 0.3 give 0.8, and the
        // centre is lifted by that much above mvPos.
        const float r = p->mpDesc->proxyradius, h = (p->mpDesc->proxylength + 2 * r) / 2;
        const float c = std::cos(p->mfAngle), s = std::sin(p->mfAngle);
        Mtx_t m{}; // rows: the images of the axes, then the centre
        m.m[0][0] = c * r, m.m[0][2] = s * r;
        m.m[1][1] = h;
        m.m[2][0] = -s * r, m.m[2][2] = c * r;
        m.m[3][0] = p->mvPos.x, m.m[3][1] = p->mvPos.y + h, m.m[3][2] = p->mvPos.z, m.m[3][3] = 1;
        ShadedCube_Draw(&m, 190, 70, 200);
    }
}
