// The shockwave component: its growing trigger, its damaging band, its walls and its factory.
#include "combat/shockwave_component.h"

#include <cmath>
#include <cstring>

#include "core/components/component_container.h"
#include "core/matrix.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {
#define WAVE_ROW(field, type) LEVEL_ROW(ShockwaveParams, field, type)
// The count 13 is repeated in LoadParams and in the factory and has to change with the rows.
const ComponentStructDescEntry kShockwaveRows[13] = {
    WAVE_ROW(startOn, CFT_WORD),      WAVE_ROW(turnOnMessage, CFT_WORD), WAVE_ROW(turnOffMessage, CFT_WORD),
    WAVE_ROW(unused, CFT_WORD),       WAVE_ROW(rings, CFT_WORD),         WAVE_ROW(segments, CFT_WORD),
    WAVE_ROW(wallHeight, CFT_FLOAT),  WAVE_ROW(growthSpeed, CFT_FLOAT),  WAVE_ROW(sharpness, CFT_FLOAT),
    WAVE_ROW(damage, CFT_FLOAT),      WAVE_ROW(minRadius, CFT_FLOAT),    WAVE_ROW(maxRadius, CFT_FLOAT),
    WAVE_ROW(waveTexture, CFT_WORD),
};
#undef WAVE_ROW

constexpr float kPi = 3.14159265f;
// Wall height follows the cosine of the phase: full at 0, nothing from a quarter turn on, and the
// cosine is back at 0 here.
constexpr float kTop = 1.5f * kPi; // a ring stops rising and falling at this phase
constexpr u32 kStart = Cinder::Crc32("start"), kStop = Cinder::Crc32("stop");

// Forces a count into 0 to most and reports the change, so loops and array sizes built on it stay
// in bounds.
int Count(s32 v, int most, const char* what, int container) {
    if (v >= 0 && v <= most) return v;
    OSReport("ShockwaveComponent: %d %s of %08x is out of range (0 to %d); %d are used\n", int(v), what,
             unsigned(container), most, v < 0 ? 0 : most);
    return v < 0 ? 0 : most;
}
} // namespace

ShockwaveComponent::ShockwaveComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    PSMTX44Identity(&mMtx);
}

ShockwaveComponent::~ShockwaveComponent() {
    delete[] mpRingPhase;
    delete[] mpCircle;
}

void ShockwaveComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 13, kShockwaveRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// Finds the trigger in the same container and derives the wave's timing and tables. Without a
// trigger, firing, cancelling and updating all return early.
void ShockwaveComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    for (f32* v : {&mParams.wallHeight, &mParams.growthSpeed, &mParams.sharpness, &mParams.damage,
                   &mParams.minRadius, &mParams.maxRadius})
        CheckFinite(v, 0, "ShockwaveComponent", "a number", owner);
    mpTrigger = mpContainer ? static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId)))
                            : nullptr;
    if (!mpTrigger)
        OSReport("ShockwaveComponent: %08x has no trigger; the wave cannot be fired\n", unsigned(owner));
    else {
        // Adding the filter comes first and the commit after it.
        mpTrigger->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("shockwave"));
        mpTrigger->CommitCollisionFilter();
    }
    mnRings = Count(mParams.rings, kMaxRings, "rings", owner);
    mnSegments = Count(mParams.segments, kMaxSegments, "segments", owner);
    // With radii 2 to 12, five rings and growth 5, the range is 10, the rings are 2 apart, the
    // wave lasts 2 seconds and the phase step is about 0.94.
    mfRange = mParams.maxRadius - mParams.minRadius;
    mfRingSpacing = mnRings ? mfRange / float(mnRings) : 0.0f;
    // A wave that does not grow runs until it is cancelled.
    mfDuration = mParams.growthSpeed != 0 ? mfRange / mParams.growthSpeed : INFINITY;
    mfPhaseStep = mnRings ? kTop / float(mnRings) : 0.0f;
    // Frees the tables of an earlier Init before new ones are made.
    delete[] mpCircle;
    delete[] mpRingPhase;
    // The extra element keeps the array from being empty when there are no segments. The entries
    // are points on a unit circle in the XZ plane, which Draw scales by each ring's radius.
    mpCircle = new V_t[size_t(mnSegments) + 1];
    for (int j = 0; j < mnSegments; ++j) {
        const float a = float(j) * 2 * kPi / float(mnSegments);
        mpCircle[j] = V_t{{std::cos(a), 0, std::sin(a)}};
    }
    mpRingPhase = new f32[size_t(mnRings) + 1]();
    mbOn = 0;
}

void ShockwaveComponent::FireShockwave() {
    if (!mpTrigger || !mpContainer) return;
    mpTrigger->Message(int(kStart));
    // Each ring starts one step behind the one inside it, so the crest runs outward. With five
    // rings the last starts near -3.77 and peaks after about 0.6 seconds.
    for (int i = 0; i < mnRings; ++i)
        mpRingPhase[i] = -float(i) * mfPhaseStep;
    // The walls are drawn with this copy, so they stay where the wave was fired even if the
    // container moves on.
    mMtx = *mpContainer->GetLocalMtx();
    mfElapsed = 0;
    mfRadius = mParams.minRadius;
    mbOn = 1;
    mpTrigger->SetRadius(mfRadius);
    OSHost_Trace("shockwave: %08x fires at %.2f %.2f %.2f\n", unsigned(mpContainer->GetName()), double(mMtx.m[3][0]),
                 double(mMtx.m[3][1]), double(mMtx.m[3][2]));
    // A listener may delete the container in answer to TurnOn, so it is held, and all wave state
    // is set before the call.
    ComponentContainer::Hold hold(mpContainer);
    mpTrigger->TurnOn(); // listeners hear it at once
}

// Clears the wave state before TurnOff, so anything that reacts to it already finds the wave off.
void ShockwaveComponent::CancelShockwave() {
    if (!mpTrigger) return;
    mpTrigger->Message(int(kStop));
    mfRadius = 0;
    mbOn = 0;
    mpTrigger->SetRadius(0);
    mpTrigger->TurnOff();
}

void ShockwaveComponent::Message(int msg) {
    if (!msg) return;
    // If both parameters hold the same message, it fires the wave and does not cancel it.
    if (u32(msg) == mParams.turnOnMessage)
        FireShockwave();
    else if (u32(msg) == mParams.turnOffMessage)
        CancelShockwave();
}

// Grows the trigger by elapsed time. While the wave lasts, the rings advance one full turn per
// second until they reach kTop; after that, radius and trigger are reset.
void ShockwaveComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbOn || !mpTrigger) return;
    mfElapsed += dt;
    mfRadius += dt * mParams.growthSpeed;
    mpTrigger->SetRadius(mfRadius);
    if (mfElapsed < mfDuration) {
        for (int i = 0; i < mnRings; ++i)
            if (mpRingPhase[i] < kTop) mpRingPhase[i] += 2 * kPi * dt;
        return;
    }
    OSHost_Trace("shockwave: %08x ends at radius %.2f after %.2f s\n", unsigned(mpContainer ? mpContainer->GetName() : 0),
                 double(mfRadius), double(mfElapsed));
    mbOn = 0;
    mfRadius = 0;
    mpTrigger->SetRadius(0);
    mpTrigger->TurnOff();
}

// Tests a point against the band between the minimum and the current radius, measured
// horizontally, and against a wall height taken from the wave's radius, not the point's distance.
// Points below the container's origin pass the height test too.
bool ShockwaveComponent::InDamageRegion(const V_t* point) const {
    if (!mbOn || !mpContainer || !point || mfRange <= 0) return false;
    const Mtx_t* m = mpContainer->GetLocalMtx();
    const float dx = point->x - m->m[3][0], dy = point->y - m->m[3][1], dz = point->z - m->m[3][2];
    const float h = std::sqrt(dx * dx + dz * dz);
    if (!(h > mParams.minRadius && h < mfRadius)) return false;
    // With range 10 and radius 2 the cosine is about 0.59, so a wall height of 3 and sharpness 1
    // hit points lower than about 1.75. Between a third of the range and its end the cosine is
    // negative and nothing is hit.
    const float k = std::cos(kTop * mfRadius / mfRange);
    // Rejects NaN as well, and keeps a negative base away from pow, which gives NaN for fractional
    // exponents.
    if (!(k > 0)) return false;
    return dy < mParams.wallHeight * std::pow(k, mParams.sharpness) - 0.01f;
}

int ShockwaveComponent::Render(int pass) {
    if (!mbOn) return 0;
    // Pass 0 draws at once; other passes queue a callback holding this pointer, so the component
    // has to outlive the queued call.
    if (!pass)
        Draw();
    else
        RenderObj_AddCB(9, 0, RenderCB, this, nullptr, 0.0f);
    return 1;
}

void ShockwaveComponent::RenderCB(void* self) {
    static_cast<ShockwaveComponent*>(self)->Draw();
}

void ShockwaveComponent::Draw() {
    // The segment check also prevents a remainder by zero in the vertex loop.
    if (!CameraManager::GetCurrentViewport() || !mnSegments) return;
    glPushMultMatrixf(&mMtx.m[0][0]);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // With depth writes off, the see-through walls do not hide what is drawn after them.
    glDepthMask(0);
    glBindTexture(8, mParams.waveTexture);
    glBlendFunc(3, 1); // the walls lighten what is behind them
    // The walls have to be visible from inside the ring as well as outside.
    glDisable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    for (int i = 0; i < mnRings; ++i) {
        const float c = std::cos(mpRingPhase[i]);
        // The threshold keeps pow away from zero and negative bases; such rings are drawn flat.
        const float h = c > 0.01f ? mParams.wallHeight * std::pow(c, mParams.sharpness) : 0.0f;
        // Ring radii are fixed; the wave seems to travel because the rings rise one after another.
        const float r = float(i) * mfRingSpacing;
        glBegin(GX_TRIANGLESTRIP);
        // Runs one step past the last segment and wraps to point 0, which closes the ring: 8
        // segments give 9 vertex pairs. The texture coordinate uses the unwrapped j, so it keeps
        // alternating across the seam.
        for (int j = 0; j <= mnSegments; ++j) {
            const V_t& p = mpCircle[j % mnSegments];
            const float u = float(j % 2);
            glTexCoord2f(u, 0);
            glVertex3f(r * p.x, h, r * p.z);
            glTexCoord2f(u, 1);
            glVertex3f(r * p.x, 0, r * p.z);
        }
        glEnd();
    }
    // Sets culling, depth writes and blending to fixed values, not to those found on entry.
    glEnable(GL_CULL_FACE);
    glDepthMask(1);
    glDisable(GL_BLEND);
    glBlendFunc(4, 5);
    glPopMatrix();
}

namespace {
LevelFactory<ShockwaveComponent> gShockwaveCompFact(ShockwaveComponent::kTypeId, sizeof(ShockwaveParams),
                                                    kShockwaveRows, 13);
} // namespace

// A call from elsewhere links this object file in, and so registers the factory above.
void ShockwaveComponentFactoryForceLink() {}
