/*
 * Runs a particle emitter that stores only how each particle starts, in a buffer of reusable
 * slots, and lets a clock decide when a slot is written again. Init checks the parameters, picks
 * the slot format and allocates the buffers; Start sets the clock and emits the first slots;
 * Update emits those that fall due, wraps or ends the cycle and sends the done message. Messages,
 * script functions and persistence all act through Start and Stop. The state bits and mvTime are
 * shared by all of these, and Init must run before any of them.
 */
#include "render/components/particles_component.h"

#include <cmath>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/component_container.h"
#include "core/eng_math.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/matrix.h"
#include "core/script/kestrel_object.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "core/components/block_component.h"

#define PP_ROW(field, type) BLOCK_ROW(ParamParticlesParams, field, type)
// Flag rows all point at the one flags word and differ only in their bit.
#define PP_FLAG(name, bit) BLOCK_FLAG_ROW(ParamParticlesParams, name, flags, bit)
// The data name "rotation" fills rotation_speed, the spin used in Update. The emitter's own
// orientation is mParams.rotation, which Init reads together with the position.
const ComponentStructDescEntry aParamParticlesComponentStructDesc[31] = {
    BLOCK_ROW_NAMED(ParamParticlesParams, "position", position, CFT_TRANSFORM),
    PP_ROW(startmessage, CFT_WORD),
    PP_ROW(stopmessage, CFT_WORD),
    PP_ROW(donemessage, CFT_WORD),
    PP_ROW(max, CFT_WORD),
    PP_ROW(emitrate, CFT_FLOAT),
    PP_ROW(lifetime, CFT_FLOAT),
    PP_ROW(speed, CFT_FLOAT),
    BLOCK_ROW_NAMED(ParamParticlesParams, "rotation", rotation_speed, CFT_ANGLE),
    PP_ROW(spread, CFT_VECTOR),
    PP_ROW(area, CFT_VECTOR),
    PP_ROW(acceleration, CFT_VECTOR),
    PP_ROW(size_w, CFT_FLOAT),
    PP_ROW(size_h, CFT_FLOAT),
    PP_ROW(growth_w, CFT_FLOAT),
    PP_ROW(growth_h, CFT_FLOAT),
    PP_ROW(color1, CFT_WORD),
    PP_ROW(color2, CFT_WORD),
    PP_ROW(color3, CFT_WORD),
    PP_ROW(color4, CFT_WORD),
    PP_ROW(texture, CFT_WORD),
    PP_ROW(blendmode, CFT_WORD),
    PP_FLAG("continuous", PARTICLES_CONTINUOUS),
    PP_FLAG("billboard", PARTICLES_BILLBOARD),
    PP_FLAG("areasurface", PARTICLES_AREASURFACE),
    PP_FLAG("worldspace", PARTICLES_WORLDSPACE),
    PP_FLAG("heathaze", PARTICLES_HEATHAZE),
    PP_FLAG("finishmoveonly", PARTICLES_FINISHMOVEONLY),
    PP_FLAG("exclusivevisible", PARTICLES_EXCLUSIVEVISIBLE),
    PP_FLAG("isactive", PARTICLES_ISACTIVE),
    PP_ROW(zoffset, CFT_FLOAT),
};
#undef PP_ROW
#undef PP_FLAG

namespace {

// One of the 101 values -1.00, -0.98, ..., 1.00.
float RandomFactor() {
    return 0.02f * float(eng::rand() % 101 - 50);
}

bool Finite(const V_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Matrices here keep their axes in rows 0 to 2 and the translation in row 3.
V_t Row(const Mtx_t& m, int r) {
    V_t v;
    V_Set(&v, m.m[r][0], m.m[r][1], m.m[r][2]);
    return v;
}

} // namespace

ParamParticlesComponent::ParamParticlesComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aParamParticlesComponentStructDesc, 31),
      mvState(ST_FIRST_CYCLE) {
    PSMTX44Identity(&mvLocal);
    // A random starting angle between -pi and pi keeps emitters with the same data from turning in
    // step.
    mvAngle = 3.14159265f * RandomFactor();
}

ParamParticlesComponent::~ParamParticlesComponent() {
    // A draw queued this frame may still read the buffer.
    MemDelay_Free(mpBuffer);
    MemDelay_Free(mpVtxPos);
    MemDelay_Free(mpVtxColor);
    MemDelay_Free(mpVtxTex);
    mpBuffer = nullptr;
}

bool ParamParticlesComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || Component::IsKestrelType(typeId);
}

// Derives the emitter's world position and its mean particle velocity, which is the matrix's z
// axis times speed. The axis is not normalised, so scale in either matrix changes the particle
// speed too.
void ParamParticlesComponent::WorldFrame() {
    Mtx_t world = mvLocal;
    if (mpContainer) PSMTX44Concat(&mvLocal, mpContainer->GetCompMtx(), &world);
    mvEmitterPos = Row(world, 3);
    mvEmitterVel = Row(world, 2);
    V_Scale(&mvEmitterVel, mParams.speed);
}

// Takes how far a particle gets in one life as (velocity + spread) * life + acceleration * life² /
// 2. Along one axis, velocity 2, spread 1, acceleration -1 and life 2 give 6 - 2 = 4. It needs
// mvLife and the result of WorldFrame, so Init calls it after both.
void ParamParticlesComponent::EstimateRadius() {
    const float life = mvLife;
    V_t reach;
    V_AddV(&reach, &mvEmitterVel, &mParams.spread);
    V_Scale(&reach, life);
    V_AddVK(&reach, &reach, &mParams.acceleration, 0.5f * life * life);
    mvRadius = PSVECMag(&reach);
}

// Slots of one emitter: four corners each stay within 16-bit indices, and the buffers' sizes
// within 32 bits.
constexpr int kMaxParticles = 16383;

void ParamParticlesComponent::Init() {
    Mtx_QV(&mvLocal, &mParams.rotation, &mParams.position);
    WorldFrame();
    const bool continuous = mParams.flags & PARTICLES_CONTINUOUS;
    // Data that cannot make a particle stream (no slots, no rate, no life, values that are not numbers)
    // leaves the emitter inert: it never starts, draws nothing and is dead.
    const float life = continuous ? float(mParams.max) / mParams.emitrate : mParams.lifetime;
    // The comparisons are written as !(x > 0) so that a NaN fails them as well. Bursts need a
    // positive rate too, because DeadTime divides by it. For a continuous emitter life is max /
    // emitrate, the time one pass over the slots takes: 50 slots at 25 a second live 2 seconds,
    // whatever the lifetime field says.
    mbInert = !(mParams.max > 0) || mParams.max > kMaxParticles || !(mParams.emitrate > 0) ||
              !std::isfinite(mParams.emitrate) || !(life > 0) || !std::isfinite(life) ||
              !Finite(mParams.spread) || !Finite(mParams.area) ||
              !Finite(mParams.acceleration) || !std::isfinite(mParams.speed);
    if (mbInert) {
        OSReport("ParamParticlesComponent %08x: max %d, emitrate %g and life %g make no particles; the "
                 "emitter stays off\n",
                 u32(mvName), int(mParams.max), double(mParams.emitrate), double(life));
        // The idle clock and the radius below still need a finite, positive life.
        mvLife = 1.0f;
    } else {
        mvLife = life;
    }
    // These bits are worked out afresh from the parameters, so a repeated Init does not keep old
    // ones.
    mvState &= ~u16(ST_SPREAD | ST_AREA | ST_PARTICLE32 | ST_ROTATE);
    if (!V_isZero(&mParams.spread)) mvState |= ST_SPREAD;
    const bool area = !V_isZero(&mParams.area);
    if (area) mvState |= ST_AREA;
    // Particles that start away from the emitter's origin, or stay in the world while it moves,
    // need a stored start position and so the 32-byte slot. The others make do with velocity and
    // state in 16 bytes.
    if (area || (mParams.flags & PARTICLES_WORLDSPACE)) mvState |= ST_PARTICLE32;
    if ((mParams.flags & PARTICLES_HEATHAZE) || mParams.rotation_speed != 0.0f) mvState |= ST_ROTATE;
    if (!mbInert && !mpBuffer) {
        const u32 size = u32(mParams.max) * ((mvState & ST_PARTICLE32) ? 32u : 16u);
        mpBuffer = _Mem_AllocAlign(size, ALIGN_32);
        // Each particle has four corners, and each corner three position floats, four colour bytes
        // and two texture floats. Ten particles thus take 480, 160 and 320 bytes.
        const u32 corners = 4u * u32(mParams.max);
        mpVtxPos = static_cast<f32*>(_Mem_AllocAlign(corners * 12u, ALIGN_32));
        mpVtxColor = static_cast<u8*>(_Mem_AllocAlign(corners * 4u, ALIGN_32));
        mpVtxTex = static_cast<f32*>(_Mem_AllocAlign(corners * 8u, ALIGN_32));
        if (mpBuffer && mpVtxPos && mpVtxColor && mpVtxTex) {
            std::memset(mpBuffer, 0, size);
        } else {
            OSReport("ParamParticlesComponent %08x: no room for %d particles; the emitter stays off\n",
                     u32(mvName), int(mParams.max));
            mbInert = true;
        }
    }
    EstimateRadius();
    mvMotion = 0;
    mvTexture = mParams.texture;
    // The emitter comes out of Init stopped, and Start clears both bits.
    mvState |= ST_STOPPED | ST_STOP_REQUESTED;
    mvState &= ~u16(ST_FIRST_CYCLE);
    // Idle: a second past the dead time, or past every time where that second is lost to rounding.
    const float dead = mbInert ? mvLife : DeadTime();
    // A dead time of 3 gives 4. At 16777216 a float can no longer hold the extra second, so
    // infinity is used to keep IsDead true.
    mvTime = 1.0f + dead > dead ? 1.0f + dead : INFINITY;
    mParams.zoffset *= 0.02f;
}

// The time at which the last slot, emitted after max / emitrate, has lived its life. A burst of 50
// slots at 25 a second with a life of 3 ends at 2 + 3 = 5; for a continuous emitter the sum is
// twice its life. It must not be asked of an inert emitter, whose rate may be zero.
float ParamParticlesComponent::DeadTime() const {
    return mvLife + float(mParams.max) / mParams.emitrate;
}

bool ParamParticlesComponent::IsDead() {
    if (mbInert) return true;
    // A continuous emitter cannot die of age until a stop has taken effect.
    if ((mParams.flags & PARTICLES_CONTINUOUS) && !(mvState & ST_STOPPED)) return false;
    // The second test matters when the dead time itself overflows to infinity, since infinity is
    // not greater than infinity.
    return mvTime > DeadTime() || mvTime == INFINITY;
}

// Does no checks: the caller must have made sure of the buffer and the index. ST_PARTICLE32 must
// still be what it was when the buffer was allocated, because it selects the slot size.
u32& ParamParticlesComponent::SlotState(int i) const {
    if (mvState & ST_PARTICLE32) return static_cast<Particle32*>(mpBuffer)[i].state;
    return static_cast<Particle16*>(mpBuffer)[i].state;
}

bool ParamParticlesComponent::IsSlotLive(int i) const {
    return mpBuffer && i >= 0 && i < mParams.max && !(SlotState(i) & kDead);
}

V_t ParamParticlesComponent::StartVelocity(int i) const {
    if (mvState & ST_PARTICLE32) return static_cast<Particle32*>(mpBuffer)[i].velocity;
    return static_cast<Particle16*>(mpBuffer)[i].velocity;
}

// Small slots store no position; their particles start at the emitter's origin, hence zero.
V_t ParamParticlesComponent::StartPosition(int i) const {
    if (mvState & ST_PARTICLE32) return static_cast<Particle32*>(mpBuffer)[i].position;
    V_t z;
    V_Set(&z, 0, 0, 0);
    return z;
}

// Gives the particle the emitter's velocity plus a random offset of up to plus or minus the spread
// on each axis: spread 2 and factor -0.5 add -1. Only the dead bit of the state is cleared; the
// rest of the word stays.
void ParamParticlesComponent::CalcInitialVel(Particle16* p) {
    if (mvState & ST_SPREAD) {
        // x, y, z drawn in that order (the arguments of one call have no order)
        const float x = RandomFactor() * mParams.spread.x;
        const float y = RandomFactor() * mParams.spread.y;
        const float z = RandomFactor() * mParams.spread.z;
        V_Set(&p->velocity, x, y, z);
        V_AddV(&p->velocity, &p->velocity, &mvEmitterVel);
    } else {
        p->velocity = mvEmitterVel;
    }
    p->state &= ~kDead;
}

void ParamParticlesComponent::CalcInitialVelPos(Particle32* p) {
    V_t pos;
    V_Set(&pos, 0, 0, 0);
    if (mvState & ST_AREA) {
        const float x = RandomFactor() * mParams.area.x;
        const float y = RandomFactor() * mParams.area.y;
        const float z = RandomFactor() * mParams.area.z;
        V_Set(&pos, x, y, z);
        // Normalising and then scaling by the area moves the point from inside the box onto an
        // ellipsoid with the area as its half-axes. With area (2, 2, 1), the point (1, 0, 0) ends
        // at (2, 0, 0).
        if (mParams.flags & PARTICLES_AREASURFACE) {
            V_Norm(&pos);
            V_MulV(&pos, &pos, &mParams.area);
        }
    }
    // The emitter's position at birth is baked in, so the particle does not follow when the
    // emitter moves on.
    if (mParams.flags & PARTICLES_WORLDSPACE) V_AddV(&pos, &pos, &mvEmitterPos);
    p->position = pos;
    // This cast needs Particle32 to begin with the same velocity and state layout as Particle16.
    CalcInitialVel(reinterpret_cast<Particle16*>(p));
}

// Writing a slot replaces whatever particle it held. Indices outside the buffer are ignored.
void ParamParticlesComponent::Emit(int slot) {
    if (!mpBuffer || slot < 0 || slot >= mParams.max) return;
    if (mvState & ST_PARTICLE32)
        CalcInitialVelPos(&static_cast<Particle32*>(mpBuffer)[slot]);
    else
        CalcInitialVel(&static_cast<Particle16*>(mpBuffer)[slot]);
}

void ParamParticlesComponent::Start() {
    if (mbInert) return;
    mvState |= ST_STARTED;
    if (!(mParams.flags & PARTICLES_CONTINUOUS)) {
        if (!IsDead()) return; // a burst still playing is not restarted
        mvState &= ~u16(ST_STOPPED | ST_STOP_REQUESTED);
        mvState |= ST_FIRST_CYCLE;
        mvTime = 0;
        WorldFrame();
        // Large slots are emitted over time: only slot 0 now, the rest by Update at the emit rate.
        // Small slots are all filled here.
        if (mvState & ST_PARTICLE32) {
            Emit(0);
        } else {
            for (int i = 0; i < mParams.max; ++i)
                Emit(i);
        }
        return;
    }
    // Only a dead emitter gets a fresh clock. Restarting while particles are still in flight keeps
    // the time, so the remaining slots come round when they are due, and it cancels a stop that is
    // pending.
    if (IsDead()) {
        mvState |= ST_FIRST_CYCLE;
        mvTime = 0;
    }
    mvState &= ~u16(ST_STOPPED | ST_STOP_REQUESTED);
    WorldFrame();
    Emit(0);
}

// Only asks for the stop; Update carries it out at the end of the cycle. Bursts ignore it and play
// to their end.
void ParamParticlesComponent::Stop() {
    if (mParams.flags & PARTICLES_CONTINUOUS) mvState |= ST_STOP_REQUESTED;
}

bool ParamParticlesComponent::IsOn() const {
    return (mParams.flags & PARTICLES_CONTINUOUS) && !(mvState & (ST_STOPPED | ST_STOP_REQUESTED));
}

// The world frame is refreshed at once because Update does so only for movable containers.
// Particles already emitted keep their starting values.
void ParamParticlesComponent::SetLocalMtx(const Mtx_t* m) {
    mvLocal = *m;
    WorldFrame();
}

void ParamParticlesComponent::UpdateMtx() {
    WorldFrame();
}

void ParamParticlesComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.startmessage)
        Start();
    else if (key == mParams.stopmessage)
        Stop();
}

// Advances the emitter in a fixed order: the world frame first, so new particles start from the
// current place, then the emissions due between the old and the new time, then the clock, and the
// end test last.
void ParamParticlesComponent::Update(float dt) {
    Component::Update(dt);
    if (!(mvState & ST_STARTED) || mbInert) return;
    const bool continuous = mParams.flags & PARTICLES_CONTINUOUS;
    if (mpContainer && mpContainer->IsMovable()) {
        const V_t old = mvEmitterPos;
        WorldFrame();
        if (dt != 0.0f) {
            V_t d;
            V_SubV(&d, &mvEmitterPos, &old);
            // The distance the emitter would cover in one particle life at its present pace: 0.5
            // moved in 0.1 seconds with a life of 2 gives 10.
            mvMotion = PSVECMag(&d) * mvLife / dt;
        }
    }
    if ((mvState & ST_FIRST_CYCLE) && mvTime + dt >= mvLife) mvState &= ~u16(ST_FIRST_CYCLE);
    if (continuous || (mvState & ST_PARTICLE32)) {
        // Emission k falls due when time * emitrate reaches k. At 10 a second, going from 0.45 to
        // 0.65 spans 4.5 to 6.5 and emits slots 5 and 6. Number 0 never comes up here because
        // Start emits it, and after a wrap it returns as k = max.
        const double from = double(mvTime) * mParams.emitrate, to = double(mvTime + dt) * mParams.emitrate;
        // A continuous emitter's k past the ring is slot k - max (once); no slot lies past that, so
        // the loop ends there whatever the update's length.
        const int a = int(from > 1e9 ? 1e9 : from);
        // With 20 slots, k = 20 is slot 0 of the next pass and 39 is the last one allowed. The
        // limits also keep the conversions to int in range.
        const int last = continuous ? 2 * mParams.max - 1 : mParams.max - 1;
        const int b = to > double(last) ? last : int(to);
        for (int k = a + 1; k <= b; ++k) {
            int slot = k;
            if (continuous && k >= mParams.max) slot -= mParams.max;
            if (slot < 0 || slot >= mParams.max) continue;
            Emit(slot);
            // When a slot comes due, its old particle has lived its full life. During a stop the
            // slot is therefore marked dead instead of carrying a new one, and the emitter empties
            // slot by slot.
            if (continuous && (mvState & ST_STOP_REQUESTED)) SlotState(slot) |= kDead;
        }
    }
    mvTime += dt;
    // A running emitter takes one life off the clock: with a life of 2, time 2.1 becomes 0.1. A
    // stopping one does not wrap, so the clock runs on to the dead time while the remaining slots
    // expire.
    if (continuous && !(mvState & ST_STOPPED) && mvTime >= mvLife) {
        if (mvState & ST_STOP_REQUESTED)
            mvState |= ST_STOPPED;
        else
            mvTime -= mvLife;
    }
    if (mvState & ST_ROTATE) mvAngle += mParams.rotation_speed * dt;
    if (IsDead()) {
        // Cleared before the message goes out, so a handler that calls Start again keeps its new
        // run. It also means the message is sent once for each run.
        mvState &= ~u16(ST_STARTED);
        // The message may release the container: nothing of this component is touched after it.
        if (mParams.donemessage && mpContainer) mpContainer->SendMsg(int(mParams.donemessage), 0);
    }
}

// A continuous emitter with a stop pending is saved as off, and so is a burst, even one still
// playing.
void* ParamParticlesComponent::PersistenceSave(void* p) {
    return SaveWord(p, IsOn() ? 1u : 0u);
}

void* ParamParticlesComponent::PersistenceLoad(void* p) {
    if (LoadWord(p) == 1)
        Start();
    else
        Stop();
    return p;
}

void ParamParticlesComponent::PersistenceReset() {
    if (mParams.flags & PARTICLES_ISACTIVE)
        Start();
    else
        Stop();
}

// ---- script functions ---------------------------------------------------------------------------------

namespace {

// The type is checked before the cast because static_cast does not check it. On null the script
// functions return without doing anything.
ParamParticlesComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(ParamParticlesComponent::kTypeId));
    return o && o->IsKestrelType(int(ParamParticlesComponent::kTypeId)) ? static_cast<ParamParticlesComponent*>(o)
                                                                        : nullptr;
}

} // namespace

// The argument counts include the object itself at index 0, so the script's own arguments begin at
// index 1.
void ParamParticlesComponent::RegisterKestrelFunctions() {
    DScriptMgr::AddFunction("particles_start", 1, DStart, nullptr);
    DScriptMgr::AddFunction("particles_stop", 1, DStop, nullptr);
    DScriptMgr::AddFunction("particles_setlocalposnormal", 3, DSetLocalPosNormal, nullptr);
    DScriptMgr::AddFunction("particles_settexture", 2, DSetTexture, nullptr);
}

void ParamParticlesComponent::DStart(int, int result) {
    ParamParticlesComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    c->Start();
}

void ParamParticlesComponent::DStop(int, int result) {
    ParamParticlesComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    c->Stop();
}

// Places the emitter at a point and aims it along a normal, by building a local matrix whose z row
// is that normal. The normal is not normalised, so its length multiplies the particle speed.
void ParamParticlesComponent::DSetLocalPosNormal(int nargs, int result) {
    ParamParticlesComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    if (nargs < 3 || !VM::IsTable(1) || !VM::IsTable(2)) {
        VM::Error("ParamParticlesComponent::DSetLocalPosNormal - Error, syntax is "
                  "'particles_setlocalposnormal(pos, normal)'\n");
        return;
    }
    V_t pos, n;
    float angle = 0;
    DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, &angle);
    DScriptMgr::Table2PosAngle(VM::GetTable(2), &n, &angle);
    // A NaN or infinity in the matrix would carry over into every particle emitted afterwards.
    if (!Finite(pos) || !Finite(n)) {
        VM::Error("ParamParticlesComponent::DSetLocalPosNormal - Error, the position and normal must be numbers\n");
        return;
    }
    V_t x;
    // This x axis is at right angles to the normal and level: (0, 0, 1) gives (1, 0, 0). For a
    // normal that points almost straight up or down it has hardly any length, so the next line
    // takes another perpendicular: (0, 1, 0) gives (0, 0, -1).
    V_Set(&x, n.z, 0, -n.x);
    if (V_Norm(&x) <= 0.01f) V_Set(&x, 0, n.z, -n.y);
    V_t y;
    V_Cross(&y, &n, &x);
    Mtx_t m;
    PSMTX44Identity(&m);
    const V_t rows[4] = {x, y, n, pos};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
        m.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    c->SetLocalMtx(&m);
}

void ParamParticlesComponent::DSetTexture(int nargs, int result) {
    ParamParticlesComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    if (nargs < 2 || !VM::IsUserdata(1)) {
        VM::Error("ParamParticlesComponent::DSetTexture - Error, syntax is 'particles_settexture('texture')'\n");
        return;
    }
    // Changes only the texture in use; mParams.texture stays, and another Init goes back to it.
    c->mvTexture = VM::GetStack(1)->value;
}

namespace {
BlockFactory<ParamParticlesComponent> gParticlesCompFact(ParamParticlesComponent::kTypeId,
                                                         int(sizeof(ParamParticlesParams)),
                                                         aParamParticlesComponentStructDesc, 31);
} // namespace

// Gives other code a symbol to call, so the linker keeps this object file and its static factory.
void ParamParticlesComponentFactoryForceLink() {}
