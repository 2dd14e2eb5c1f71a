/*
 * Moves a group of meshes by flocking rules inside a box in the container's space, and draws them.
 * Init takes the box from the placed instance, allocates the members and scatters them; messages
 * then switch between flying, paused and stopped. Drawing and moving take turns: RenderCallback
 * sets mbUpdateRequested and the next flying Update clears it and takes one step, so a flock that
 * is not drawn stands still. The factory at the end registers the component and its parameter
 * table.
 */
#include "physics/flock_component.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/eng_math.h"
#include "core/player_query.h"
#include "core/files/database.h"
#include "core/ptr32.h"
#include "core/rom_instance.h"
#include "core/vector.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/light_mgr.h"
#include "render/light_state.h"
#include "render/mesh3d_render.h"
#include "render/render_mgr.h"
#include "host/os/os.h"

namespace {
// Key and offset both come from the field's name, so renaming a field in FlockParams also changes
// the key that is looked up in the data.
#define FROW(f, t) {Cinder::Crc32(#f), t, offsetof(FlockParams, f), 0, nullptr, 0}
// The row count, 21, is repeated in LoadParams and in the factory's Create; a row added or removed
// here must change both.
const ComponentStructDescEntry kFlockRows[21] = {
    FROW(isactive, CFT_WORD),   FROW(startmessage, CFT_WORD), FROW(stopmessage, CFT_WORD),
    FROW(pausemessage, CFT_WORD), FROW(levelstart, CFT_WORD), FROW(avoidplayer, CFT_WORD),
    {Cinder::Crc32("spare0"), CFT_WORD, offsetof(FlockParams, spare), 0, nullptr, 0},
    {Cinder::Crc32("spare1"), CFT_WORD, offsetof(FlockParams, spare) + 4, 0, nullptr, 0},
    {Cinder::Crc32("spare2"), CFT_WORD, offsetof(FlockParams, spare) + 8, 0, nullptr, 0},
    FROW(number, CFT_WORD),     FROW(frametime, CFT_FLOAT),   FROW(attract, CFT_FLOAT),
    FROW(align, CFT_FLOAT),     FROW(mindist, CFT_FLOAT),     FROW(repel, CFT_FLOAT),
    FROW(maxvel, CFT_FLOAT),    FROW(maxvertvel, CFT_FLOAT),  FROW(boxreturn, CFT_FLOAT),
    FROW(random, CFT_FLOAT),    FROW(type, CFT_WORD),         FROW(meshlist, CFT_LIST),
};
#undef FROW

// A flock bigger than this is refused (its update compares every member with every other).
constexpr u32 kMaxMembers = 1024;

float U() { // 0 to 1
    // The remainder runs from 0 to 10000, so both ends can occur: 2500 gives 0.25.
    return 0.0001f * float(eng::rand() % 10001);
}
float W() { // -1 to 1
    // The remainder 0 to 100 is shifted to -50 to 50, giving steps of 0.02: 75 becomes 25, then
    // 0.5.
    return 0.02f * float((eng::rand() % 101) - 50);
}

// The header word holds a float's bits, so they are copied as they are, not converted from a
// number.
float HeaderFloat(const RomInstance* r, int word) {
    float f;
    std::memcpy(&f, &r->tools76[word], 4);
    return f;
}

} // namespace

// A replaceable lookup of the player's position; Update calls it with 0 and accepts null as no
// player.
const V_t* (*FlockComponent::spPlayerPos)(int) = Players_GetPos;

FlockComponent::FlockComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // Copies the whole block, so params must point to at least sizeof(FlockParams) bytes.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

FlockComponent::~FlockComponent() {
    if (mpLightState) LightMgr::DeleteLightState(mpLightState);
    delete[] mpMembers;
    // Only the array of pointers is freed; the meshes came from the database and are not deleted
    // here.
    delete[] mapMeshes;
    delete[] mpMatrices;
}

void FlockComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 21, kFlockRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// The corners serve the movement and the oriented box the view test in Render, so both are set
// together.
void FlockComponent::SetBox(const V_t& min, const V_t& max) {
    mvMin = min;
    mvMax = max;
    AABB box{min, max};
    OBB_AABB(&mBox, &box);
}

void FlockComponent::Init() {
    // The box of the placed instance (its header's corners); none without one.
    V_t min{}, max{};
    if (const RomInstance* r = mpContainer ? mpContainer->GetRomInstance() : nullptr) {
        min = V_t{{HeaderFloat(r, 1), HeaderFloat(r, 2), HeaderFloat(r, 3)}};
        max = V_t{{HeaderFloat(r, 4), HeaderFloat(r, 5), HeaderFloat(r, 6)}};
    }
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    // One test covers six values: an infinity or NaN in any of them makes the sum infinite or NaN.
    if (!std::isfinite(min.x + min.y + min.z + max.x + max.y + max.z)) {
        OSReport("FlockComponent: the box of %08x is not finite; the flock stays at its origin\n", unsigned(owner));
        min = max = V_t{};
    }
    // A value that is not finite would spread from one member to the others through the shared
    // centre and mean velocity, so these are checked before the first step.
    for (auto [v, what] : {std::pair{&mParams.frametime, "frametime"}, {&mParams.attract, "attract"},
                           {&mParams.align, "align"}, {&mParams.mindist, "mindist"}, {&mParams.repel, "repel"},
                           {&mParams.maxvel, "maxvel"}, {&mParams.maxvertvel, "maxvertvel"},
                           {&mParams.boxreturn, "boxreturn"}, {&mParams.random, "random"}})
        CheckFinite(v, 0, "FlockComponent", what, owner);
    // Set at the start so that the first flying Update can step before anything has been drawn.
    mbUpdateRequested = 1;
    mfFrameTimer = 0;
    mvMeshCount = 0;
    mvCount = 0;
    // Too large a number leaves mvCount at 0: the flock is empty, not cut down to the limit.
    if (mParams.number > kMaxMembers) {
        OSReport("FlockComponent::Init - Error, %u members is more than %u\n", unsigned(mParams.number),
                 unsigned(kMaxMembers));
    } else if (mParams.number) {
        mvCount = int(mParams.number);
        mpMembers = new Member[size_t(mvCount)]();
        mpMatrices = new Mtx_t[size_t(mvCount)]();
    }
    const auto* list = Ptr32_Unpack<const ComponentListHeader>(mParams.meshlist);
    if (list && list->count) {
        // Sized for the whole list but filled from the front, skipping meshes that are not found:
        // three keys with the middle one missing give mvMeshCount 2 and no gap, so an index below
        // the count always finds a mesh.
        mapMeshes = new Mesh3d_Wii*[list->count]();
        for (u32 i = 0; i < list->count; ++i)
            if (auto* m = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(list->keys[i]))) mapMeshes[mvMeshCount++] = m;
    }
    SetBox(min, max);
    // Needs the box, the member array and the mesh count, so it comes after all three are set.
    ResetBirdPositions();
    const V_t centre{{(max.x + min.x) / 2, (max.y + min.y) / 2, (max.z + min.z) / 2}};
    V_t half{{(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2}};
    // The radius is half the box's diagonal, which encloses the box: sides of 6, 8 and 0 give
    // halves 3, 4 and 0, and a radius of 5.
    mpLightState = LightMgr::NewLightState(0, &centre, std::sqrt(V_Dot(&half, &half)), nullptr);
    mvState = mParams.isactive ? kFlying : kStopped;
}

void FlockComponent::ResetBirdPositions() {
    const V_t size{{mvMax.x - mvMin.x, mvMax.y - mvMin.y, mvMax.z - mvMin.z}};
    for (int i = 0; i < mvCount; ++i) {
        Member& m = mpMembers[i];
        V_t o;
        // With levelstart the members all begin at mid-height, so a box from y 10 to 30 puts them
        // at 20. Their vertical speeds still differ, so they can spread out later.
        if (mParams.levelstart) {
            o.z = U() * size.z;
            o.x = U() * size.x;
            o.y = 0.5f * size.y;
        } else {
            o.z = U() * size.z;
            o.y = U() * size.y;
            o.x = U() * size.x;
        }
        m.pos = V_t{{mvMin.x + o.x, mvMin.y + o.y, mvMin.z + o.z}};
        // Each axis is drawn on its own, so the total speed may exceed maxvel until the first step
        // limits it.
        m.vel.z = mParams.maxvel * W();
        m.vel.y = mParams.maxvertvel * W();
        m.vel.x = mParams.maxvel * W();
        // No mesh known: frame 0 (nothing is drawn).
        m.frame = mvMeshCount ? u32(eng::rand()) % mvMeshCount : 0;
        m.zero = 0;
    }
}

void FlockComponent::Message(int msg) {
    const u32 key = u32(msg);
    // A message field left at zero must not match, so message 0 is dropped.
    if (!key) return;
    if (key == mParams.startmessage)
        mvState = kFlying;
    else if (key == mParams.pausemessage)
        mvState = kPaused;
    else if (key == mParams.stopmessage) {
        // Stopping scatters the members anew, while pausing leaves them in place for a later start
        // to carry on from there.
        mvState = kStopped;
        ResetBirdPositions();
    }
}

// Moves each member once: the pulls and pushes of the mode change its velocity, then the limits
// are applied, then the position advances. A type that is none of the known modes leaves the flock
// where it is.
void FlockComponent::Step(float dt, const V_t& player) {
    if (mvCount <= 0) return;
    const u32 mode = mParams.type;
    const bool avoid = mode == kModeAvoid;
    const bool random = mode == kModeRandom || mode == kModeRandom2;
    const bool smooth = mode == kModeSmooth;
    if (!avoid && !random && !smooth) return;
    // Both means are taken before anyone moves and stay fixed for the step. Positions are updated
    // in place, however, so the neighbour test sees earlier members already moved.
    V_t centre{}, meanVel{};
    for (int i = 0; i < mvCount; ++i) {
        V_AddV(&centre, &centre, &mpMembers[i].pos);
        V_AddV(&meanVel, &meanVel, &mpMembers[i].vel);
    }
    V_MulK(&centre, &centre, 1.0f / float(mvCount));
    V_MulK(&meanVel, &meanVel, 1.0f / float(mvCount));
    const float min2 = mParams.mindist * mParams.mindist;
    for (int i = 0; i < mvCount; ++i) {
        V_t& p = mpMembers[i].pos;
        V_t& v = mpMembers[i].vel;
        if (avoid) {
            V_t s{};
            for (int k = 0; k < mvCount; ++k) {
                V_t d;
                // Sums the offsets away from close neighbours. With mindist 2, one at d = (1, 0,
                // 0) has a squared distance of 1, below 4, and adds (-1, 0, 0). The member itself
                // gives d = 0 and adds nothing, so it needs no exception.
                V_SubV(&d, &mpMembers[k].pos, &p);
                if (V_Dot(&d, &d) < min2) V_SubV(&s, &s, &d);
            }
            V_t c;
            V_SubV(&c, &centre, &p);
            V_AddVK(&v, &v, &c, mParams.attract);
            V_AddVK(&v, &v, &s, mParams.repel);
        } else {
            V_t c;
            V_SubV(&c, &centre, &p);
            V_AddVK(&v, &v, &c, mParams.attract);
        }
        // Applies in every mode, and shares mindist and repel with the spacing between members.
        if (mParams.avoidplayer) {
            V_t a;
            V_SubV(&a, &p, &player);
            if (V_Dot(&a, &a) < min2) V_AddVK(&v, &v, &a, mParams.repel);
        }
        if (random) {
            const float w1 = W(), w2 = W(), w3 = W();
            // The parameter is squared: 0.5 allows a push of at most 0.25 on each axis.
            const float r2 = mParams.random * mParams.random;
            v.x += r2 * w3, v.y += r2 * w2, v.z += r2 * w1;
        } else if (smooth) {
            // Each factor lies between 0.1 and 1.1, so with a positive random value each axis
            // speeds up along its present direction: random 0.1 and factor 0.6 multiply it by
            // 1.06. The speed limit below keeps this from growing without end.
            const float k1 = 0.1f + U(), k2 = 0.1f + U(), k3 = 0.1f + U();
            const V_t before = v;
            v.x += mParams.random * before.x * k3;
            v.y += mParams.random * before.y * k2;
            v.z += mParams.random * before.z * k1;
        }
        V_t d;
        // Closes the fraction align of the gap to the mean: with align 0.1, a speed of 2 against a
        // mean of 4 becomes 2.2.
        V_SubV(&d, &meanVel, &v);
        V_AddVK(&v, &v, &d, mParams.align);
        // The box is not a wall: a member outside is only nudged back by boxreturn on each axis it
        // has passed, and may stay outside for several steps. The indexing relies on x, y and z
        // lying next to each other.
        for (int a = 0; a < 3; ++a) {
            const float pa = (&p.x)[a];
            if (pa < (&mvMin.x)[a])
                (&v.x)[a] += mParams.boxreturn;
            else if (pa > (&mvMax.x)[a])
                (&v.x)[a] -= mParams.boxreturn;
        }
        const float max2 = mParams.maxvel * mParams.maxvel;
        // Limits come after all the changes to velocity. The vertical one goes last and can only
        // shorten the vector, so the total stays within maxvel: with limits 5 and 1, (3, 4, 0)
        // passes the first and becomes (3, 1, 0).
        if (V_Dot(&v, &v) > max2) V_SetLength(&v, &v, mParams.maxvel);
        if (std::fabs(v.y) > mParams.maxvertvel) v.y = v.y < 0 ? -mParams.maxvertvel : mParams.maxvertvel;
        V_AddVK(&p, &p, &v, dt);
    }
}

void FlockComponent::Update(float dt) {
    Component::Update(dt);
    if (mvState != kFlying) return;
    // The timer runs on while the flock waits to be drawn, though the members do not move.
    mfFrameTimer += dt;
    if (mbUpdateRequested != 1) return;
    mbUpdateRequested = 0;
    mvPlayerOffset = V_t{};
    if (mParams.avoidplayer && mpContainer)
        if (const V_t* pp = spPlayerPos(0)) {
            const Mtx_t* w = mpContainer->GetCompMtx();
            mvPlayerOffset = V_t{{pp->x - w->m[3][0], pp->y - w->m[3][1], pp->z - w->m[3][2]}};
        }
    Step(dt, mvPlayerOffset);
    // At most one frame per step, with the rest carried over: a timer of 0.6 against a frametime
    // of 0.5 advances once and keeps 0.1.
    if (mfFrameTimer >= mParams.frametime) {
        for (int i = 0; i < mvCount; ++i)
            ++mpMembers[i].frame;
        mfFrameTimer -= mParams.frametime;
    }
}

// Points each member along its velocity. The first row is the unit direction, the third is
// horizontal and at right angles to it, and the second is their cross product: (1, 0, 0) gives (0,
// 0, -1) and (0, 1, 0). The second row's y is x * x + z * z, never negative, so a member does not
// turn upside down. The fourth row is the position.
void FlockComponent::BuildMatrices() {
    for (int i = 0; i < mvCount; ++i) {
        Mtx_t& m = mpMatrices[i];
        std::memset(&m, 0, sizeof m);
        V_t r0;
        V_SetLength(&r0, &mpMembers[i].vel, 1.0f);
        const V_t r2{{r0.z, 0.0f, -r0.x}};
        V_t r1;
        V_Cross(&r1, &r0, &r2);
        const V_t& p = mpMembers[i].pos;
        const V_t rows[4] = {r0, r1, r2, p};
        for (int r = 0; r < 4; ++r)
            m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
        m.m[3][3] = 1;
    }
}

int FlockComponent::Render(int pass) {
    // Pass 0 draws at once, with no test of state or view; other passes only queue the callback.
    if (pass == 0) {
        RenderCallback(this);
        return 1;
    }
    // Only a flying or paused flock is looked at: a stopped one, or one whose loaded state word is
    // none of the three, queues nothing.
    if ((mvState != kFlying && mvState != kPaused) || !mpContainer || !CameraManager::mpMgr) return 0;
    OBB b;
    // The box is kept in container space, so it is transformed on each call to follow a moving
    // container.
    OBB_Transform(&b, &mBox, mpContainer->GetCompMtx());
    const int r = Frustum_x_OBB(CameraManager::GetScreenFrustum(), &b);
    if (r == 1 || r == 2) {
        const Mtx_t* w = mpContainer->GetCompMtx();
        const V_t at{{w->m[3][0], w->m[3][1], w->m[3][2]}};
        RenderObj_AddCB(9, 1, RenderCallback, this, &at, 0.0f);
    }
    return r;
}

void FlockComponent::RenderCallback(void* arg) {
    auto* self = static_cast<FlockComponent*>(arg);
    if (!self) return;
    if (self->mpLightState) self->mpLightState->EnableLightsForRendering();
    // Lets the next Update take a step; set even when there are no meshes to draw.
    self->mbUpdateRequested = 1;
    self->BuildMatrices();
    if (self->mvMeshCount && self->mpContainer) {
        // The container's matrix stays pushed for the whole loop, with each member's multiplied on
        // top, so members need only local positions.
        glPushMultMatrixf(&self->mpContainer->GetCompMtx()->m[0][0]);
        for (int i = 0; i < self->mvCount; ++i) {
            glPushMultMatrixf(&self->mpMatrices[i].m[0][0]);
            // The frame counter is never wrapped when advanced, only here: with 3 meshes, frame 7
            // shows mesh 1. The test above keeps the divisor from being zero.
            Mesh3d_Render(self->mapMeshes[self->mpMembers[i].frame % self->mvMeshCount]);
            glPopMatrix();
        }
        glPopMatrix();
    }
    if (self->mpLightState) glDisable(5);
}

void* FlockComponent::PersistenceSave(void* cursor) {
    // Only the state is saved, so positions and velocities are not restored by a load.
    return SaveWord(cursor, mvState);
}

void* FlockComponent::PersistenceLoad(void* cursor) {
    mvState = LoadWord(cursor);
    // A flock loaded as flying or paused keeps its members where they are now; a stopped one is
    // scattered, as the stop message does.
    if (mvState == kStopped) ResetBirdPositions();
    return cursor;
}

void FlockComponent::PersistenceReset() {
    // An active flock only resumes flying; its members are not put back to new starting places.
    if (mParams.isactive)
        mvState = kFlying;
    else {
        mvState = kStopped;
        ResetBirdPositions();
    }
}

namespace {
class FlockComponentFactory : public ComponentFactory {
  public:
    // Runs while static objects are constructed, so it only announces the factory; the type and
    // its parameter table are registered later, in Create.
    FlockComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(FlockComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(FlockComponent::kTypeId), int(sizeof(FlockParams)), kFlockRows, 21);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new FlockComponent(name, container, params);
    }
};
FlockComponentFactory gFlockCompFact;
} // namespace

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// static factory that nothing else names.
void FlockComponentFactoryForceLink() {}
