// The particle emitter's stand-in: start and stop, the stream's ages and positions, its factory.
#include "render/components/particles_component.h"

#include <cmath>
#include <cstring>

#include "core/components/component_container.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "objects/level_component.h"

namespace {
#define PP_ROW(field, type) LEVEL_ROW(ParamParticlesParams, field, type)
const ComponentStructDescEntry kRows[12] = {
    PP_ROW(startmessage, CFT_WORD), PP_ROW(stopmessage, CFT_WORD), PP_ROW(donemessage, CFT_WORD),
    PP_ROW(max, CFT_WORD),          PP_ROW(emitrate, CFT_FLOAT),   PP_ROW(lifetime, CFT_FLOAT),
    PP_ROW(speed, CFT_FLOAT),       PP_ROW(acceleration, CFT_VECTOR), PP_ROW(size_w, CFT_FLOAT),
    PP_ROW(growth_w, CFT_FLOAT),    PP_ROW(texture, CFT_WORD),
    LEVEL_FLAG_ROW(ParamParticlesParams, "continuous", flags, PARTICLES_CONTINUOUS),
};
#undef PP_ROW
LevelFactory<ParamParticlesComponent> gParamParticlesCompFact(ParamParticlesComponent::kTypeId,
                                                              sizeof(ParamParticlesParams), kRows, 12);
} // namespace

ParamParticlesComponent::ParamParticlesComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    PSMTX44Identity(&mvLocal);
}

void ParamParticlesComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 12, kRows, mvName, mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void ParamParticlesComponent::Init() {
    const bool continuous = mParams.flags & PARTICLES_CONTINUOUS;
    const float life = continuous && mParams.emitrate > 0 ? float(mParams.max) / mParams.emitrate : mParams.lifetime;
    if (!(mParams.max > 0) || !(mParams.emitrate > 0) || !std::isfinite(mParams.emitrate) || !(life > 0) ||
        !std::isfinite(life) || !std::isfinite(mParams.speed)) {
        OSReport("ParamParticlesComponent %08x: max %d, emitrate %g and life %g make no particles\n", u32(mvName),
                 int(mParams.max), double(mParams.emitrate), double(life));
        mParams.max = 0;
        mvLife = 1;
        return;
    }
    mvLife = life;
    WorldFrame();
}

void ParamParticlesComponent::WorldFrame() {
    if (mpContainer) mpContainer->UpdateCompMtx();
    const Mtx_t* m = mpContainer ? mpContainer->GetCompMtx() : &mvLocal;
    mvEmitterPos = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    mvEmitterVel = V_t{{m->m[2][0] * mParams.speed, m->m[2][1] * mParams.speed, m->m[2][2] * mParams.speed}};
}

void ParamParticlesComponent::Start() {
    if (mParams.max <= 0) return;
    mbOn = true;
    mvTime = 0;
    mvStopTime = -1;
}

void ParamParticlesComponent::Stop() {
    if (mbOn && mvStopTime < 0) mvStopTime = mvTime;
}

void ParamParticlesComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.startmessage || u32(msg) == Cinder::Crc32("start").Value())
        Start();
    else if (u32(msg) == mParams.stopmessage || u32(msg) == Cinder::Crc32("stop").Value())
        Stop();
}

void ParamParticlesComponent::Update(float dt) {
    WorldFrame();
    if (!mbOn) return;
    mvTime += dt;
    // Stopped: on when the last particle emitted has lived its life.
    if (mvStopTime >= 0 && mvTime - mvStopTime > mvLife) {
        mbOn = false;
        if (mParams.donemessage && mpContainer) mpContainer->SendMsg(int(mParams.donemessage), 0);
    }
}

int ParamParticlesComponent::GetParticlePositionList(V_t* out, int n) const {
    if (!out || n <= 0 || !mbOn || mParams.max <= 0) return 0;
    // Particles leave every 1 / emitrate seconds; one of each age band, youngest first.
    const float step = 1.0f / mParams.emitrate;
    const float band = mvLife / float(n);
    int written = 0;
    for (int j = 0; j < n; ++j) {
        const float lo = float(j) * band, hi = float(j + 1) * band;
        // the youngest particle of the band: emitted at a multiple of step, not after the stop
        const float first = std::ceil((mvTime - hi) / step) * step;
        for (float at = first < 0 ? 0 : first; at <= mvTime - lo; at += step) {
            const float age = mvTime - at;
            if (age <= lo || age > hi || (mvStopTime >= 0 && at > mvStopTime)) continue;
            const V_t& a = mParams.acceleration;
            out[written++] = V_t{{mvEmitterVel.x * age + 0.5f * a.x * age * age,
                                  mvEmitterVel.y * age + 0.5f * a.y * age * age,
                                  mvEmitterVel.z * age + 0.5f * a.z * age * age}};
            break;
        }
    }
    return written;
}

void ParamParticlesComponentFactoryForceLink() {}
