// The water stream component: its particle ring, the link casts and their hits, the splash and end
// effects, the tube drawing, its script function and its factory.
#include "character/water_stream_component.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "character/person_sim.h"
#include "combat/attack_attributes_component.h"
#include "combat/attack_listener.h"
#include "combat/target_component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/eng_math.h"
#include "core/matrix.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {

#define WATER_ROW(field, type) LEVEL_ROW(WaterStreamParams, field, type)
// The count 17 is repeated in LoadParams and in the factory at the end; a new row needs all three
// to agree.
const ComponentStructDescEntry kWaterRows[17] = {
    WATER_ROW(startActive, CFT_WORD),   WATER_ROW(turnOnMessage, CFT_WORD), WATER_ROW(turnOffMessage, CFT_WORD),
    WATER_ROW(collisionLayer, CFT_WORD), WATER_ROW(targetHitKey, CFT_WORD), WATER_ROW(tubeTexture, CFT_WORD),
    WATER_ROW(ribbonTexture, CFT_WORD), WATER_ROW(particleCount, CFT_WORD), WATER_ROW(width, CFT_FLOAT),
    WATER_ROW(widthIncrease, CFT_FLOAT), WATER_ROW(lifeTime, CFT_FLOAT),    WATER_ROW(speed, CFT_FLOAT),
    WATER_ROW(drag, CFT_FLOAT),         WATER_ROW(spread, CFT_FLOAT),       WATER_ROW(damage, CFT_FLOAT),
    WATER_ROW(endEffect, CFT_WORD),     WATER_ROW(particles, CFT_WORD),
};
#undef WATER_ROW

constexpr u32 kPersonProperty = Cinder::Crc32("person");
constexpr u32 kAttackRange = Cinder::Crc32("attack_range");
constexpr u32 kStart = Cinder::Crc32("start");
constexpr u32 kStop = Cinder::Crc32("stop");
constexpr int kMaxListeners = 5;
KeptClassTable gpWaterStreamClass;

V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}
V_t Add(const V_t& a, const V_t& b, float s = 1) {
    return V_t{{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}};
}
V_t Sub(const V_t& a, const V_t& b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}
V_t Scale(const V_t& a, float s) {
    return V_t{{a.x * s, a.y * s, a.z * s}};
}
V_t Cross(const V_t& a, const V_t& b) {
    V_t r;
    V_Cross(&r, &a, &b);
    return r;
}
float Len(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
V_t Unit(const V_t& v) {
    const float l = Len(v);
    return l > 0 ? Scale(v, 1 / l) : v;
}
V_t WithLength(const V_t& v, float w) {
    const float l = Len(v);
    return l > 0 ? Scale(v, w / l) : v;
}
// Finds a direction at right angles to n, by preference also to axis. When the two are nearly
// parallel their cross product shrinks to nothing, so a vector square to n is built from its own x
// and z. That one fails too for n = (0, 1, 0), where it is zero, and the last line then gives (0,
// 0, -1).
V_t Across(const V_t& axis, const V_t& n) {
    V_t a = Cross(axis, n);
    if (Len(a) > 0.01f) return Unit(a);
    a = V_t{{n.z, 0, -n.x}};
    if (Len(a) > 0.01f) return Unit(a);
    return V_t{{0, n.z, -n.y}};
}
void Place(ComponentContainer* c, const V_t& a, const V_t& b, const V_t& n, const V_t& at) {
    Mtx_t m;
    PSMTX44Identity(&m);
    const V_t rows[4] = {a, b, n, at};
    for (int r = 0; r < 4; ++r)
        m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
    c->SetLocalMtx(&m);
    c->EnableMovable();
}
// A rand() value in [0, 1] on the 15-bit scale the launch spread is made for.
float Random01() {
    return float(eng::rand() & 0x7fff) / 32767.0f;
}
// Sends a start or stop to an effect container; the message may delete it (then the pointer is cleared).
void Send(ComponentContainer*& c, u32 msg) {
    ComponentContainer* e = c;
    if (!e) return;
    ComponentContainer::Hold hold(e);
    e->SendMsg(int(msg), 0);
}

} // namespace

WaterStreamComponent::WaterStreamComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// Each pointer is cleared before its container is released, so nothing that runs during the
// release can reach it through this stream.
WaterStreamComponent::~WaterStreamComponent() {
    for (ComponentContainer** e : {&mpSplash, &mpEnd})
        if (ComponentContainer* c = *e) {
            *e = nullptr;
            c->Release();
        }
    delete[] mpParticles;
}

bool WaterStreamComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || u32(typeId) == Cinder::Crc32("waterstreamcomponent").Value() ||
           Component::IsKestrelType(typeId);
}

VM::VMObject* WaterStreamComponent::GetKestrelClass() {
    if (gpWaterStreamClass || !VM::IsCreated()) return gpWaterStreamClass;
    gpWaterStreamClass = VM::NewTable(nullptr);
    if (!gpWaterStreamClass) return nullptr;
    VM::LockObject(gpWaterStreamClass);
    DScriptMgr::AddClassFunction(gpWaterStreamClass, "setwidthincrease", "WaterStreaminput_setwidthincrease", 2,
                                 DSetWidthIncrease, nullptr);
    return gpWaterStreamClass;
}

void WaterStreamComponent::DestroyKestrelClass() {
    if (!gpWaterStreamClass) return;
    VM::UnlockObject(gpWaterStreamClass);
    gpWaterStreamClass = nullptr;
}

// The nil result is set first, so the early returns below leave one too. The parameter isn't
// changed, and Init brings its value back.
void WaterStreamComponent::DSetWidthIncrease(int, int result) {
    VM::ReturnNil(result);
    KestrelObject* o = KestrelObject::GetThis(int(kTypeId));
    auto* w = o && o->IsKestrelType(int(kTypeId)) ? static_cast<WaterStreamComponent*>(o) : nullptr;
    if (!w || !VM::IsNumber(1)) return;
    const float v = VM::GetNumber(1);
    // TubePieces adds this value to the width link after link, so one infinity or NaN would spoil
    // every ring after the first.
    if (!std::isfinite(v)) {
        VM::Error("WaterStreamComponent::DSetWidthIncrease - Error, the width is not a number!");
        return;
    }
    w->mfWidthIncrease = v;
}

void WaterStreamComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 17, kWaterRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void WaterStreamComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    for (auto [v, what] : {std::pair{&mParams.width, "width"}, {&mParams.widthIncrease, "widthIncrease"},
                           {&mParams.lifeTime, "lifeTime"}, {&mParams.speed, "speed"}, {&mParams.drag, "drag"},
                           {&mParams.spread, "spread"}, {&mParams.damage, "damage"}})
        CheckFinite(v, 0, "WaterStreamComponent", what, owner);
    if (mParams.particleCount <= 0 || mParams.particleCount > kMaxParticles) {
        // A stream without particles stays empty; an oversized ring is cut to size.
        if (mParams.particleCount != 0)
            OSReport("WaterStreamComponent: %08x asks for %d particles; %d are kept\n", unsigned(owner),
                     int(mParams.particleCount), mParams.particleCount > 0 ? kMaxParticles : 0);
        mParams.particleCount = mParams.particleCount > 0 ? kMaxParticles : 0;
    }
    mnRayFilter = HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(mParams.collisionLayer), 0);
    if (hkpWorld* world = HavokPhysics::GetWorld()) mfGravity = std::fabs(world->getGravity()(1));
    // A second Init would otherwise leak the old ring.
    delete[] mpParticles;
    mnCount = mParams.particleCount;
    mpParticles = mnCount ? new WaterStreamParticle[size_t(mnCount)] : nullptr;
    // Far above any sensible interval, so the first particle leaves in the first step after
    // turning on.
    mfEmitTime = 1e11f;
    mnHead = 0, mnGroup = 0, mbOn = 0;
    mfWidthIncrease = mParams.widthIncrease;
    if (mpContainer) mpContainer->UpdateCompMtx();
    const Mtx_t* at = mpContainer ? mpContainer->GetCompMtx() : nullptr;
    // Made once and stopped straight away; PlaceEffects starts it when the stream hits something.
    if (at && mParams.particles && !mpSplash) {
        mpSplash = ComponentContainerMgr::CreateContainer(at, int(mParams.particles), 0, 0, 0, nullptr);
        Send(mpSplash, kStop);
    }
    if (at && mParams.endEffect && !mpEnd) {
        mpEnd = ComponentContainerMgr::CreateContainer(at, int(mParams.endEffect), 0, 0, 0, nullptr);
        Send(mpEnd, kStop);
    }
    auto* a = mpContainer ? static_cast<AttackAttributesComponent*>(
                                mpContainer->GetComponentByType(int(AttackAttributesComponent::kTypeId)))
                          : nullptr;
    mpAttributes = a ? a->GetAttackAttributesTable() : nullptr;
}

// Each turn-on begins a new group, even if the stream is already on. Particles carry their group,
// and IsLink refuses a pair from different groups, so water still falling from an earlier burst
// isn't joined to the new one. Message 0 is dropped because unset parameters are 0 too.
void WaterStreamComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage) {
        mbOn = 1;
        ++mnGroup;
    } else if (u32(msg) == mParams.turnOffMessage)
        mbOn = 0;
}

// A link is a pair of neighbours in the ring, i and the older one after it; both must be live and
// of the same burst.
bool WaterStreamComponent::IsLink(int i) const {
    if (mnCount < 2) return false;
    const WaterStreamParticle &a = mpParticles[i], &b = mpParticles[Next(i)];
    return a.alive && b.alive && a.group == b.group;
}

// Walks from the newest particle to the oldest and stops before the pair that would close the
// ring. With 4 slots and the head at 2 it tests 2-3, 3-0 and 0-1, but not 1-2, which would join
// the oldest to the newest.
template <class Fn> void WaterStreamComponent::ForLinks(Fn fn) const {
    if (mnCount < 2) return;
    for (int i = mnHead; Next(i) != mnHead; i = Next(i))
        if (IsLink(i)) fn(i);
}

// Ages and moves the particles, launches at most one, then casts along the links, so the casts use
// the positions of this step. A particle whose life runs out here still counts as alive until the
// next step clears it.
void WaterStreamComponent::UpdateParticles(float dt) {
    for (int i = 0; i < mnCount; ++i) {
        WaterStreamParticle& p = mpParticles[i];
        if (p.alive && p.life > 0) {
            p.life -= dt;
            p.velocity.y -= mfGravity * dt;
            // Drag takes its share once per step: 0.1 leaves 90 percent of the velocity.
            p.velocity = Scale(p.velocity, 1 - mParams.drag);
            p.position = Add(p.position, p.velocity, dt);
        } else {
            p.alive = 0;
            p.life = 0;
        }
    }
    mfEmitTime += dt;
    // Launches are spread over the lifetime: 20 particles living 2 s leave more than 0.1 s apart,
    // so by the time the ring comes round to a slot its particle has had its 2 s.
    if (mnCount && mbOn && mpContainer && mfEmitTime > mParams.lifeTime / float(mnCount)) {
        mfEmitTime = 0;
        // The head steps backwards, from 0 to the last slot, so Next leads from a particle to the
        // one launched before it.
        mnHead = mnHead ? mnHead - 1 : mnCount - 1;
        WaterStreamParticle& p = mpParticles[mnHead];
        const Mtx_t& m = *mpContainer->GetCompMtx();
        p.alive = 1;
        p.group = u16(mnGroup);
        p.life = mParams.lifeTime;
        p.position = Row(m, 3);
        const float r1 = Random01(), r2 = Random01(), r3 = Random01();
        // Each part lies between -1 and 0: a draw of 0.25 gives -0.75, which a spread of 0.2 turns
        // into -0.15 added to the forward axis, before the whole is scaled by speed.
        const V_t dev{{r1 - 1, r2 - 1, r3 - 1}};
        p.velocity = Scale(Add(Row(m, 2), dev, mParams.spread), mParams.speed);
    }
    DoRayCasts(dt);
}

// Starts a fresh round: the last result moves to mbWasHit, and the closest hit is set far off so
// that a real one replaces it. This happens before the test for too few particles, so a stream
// that can't link reports no hit.
void WaterStreamComponent::DoRayCasts(float dt) {
    mbWasHit = mbHit;
    mbHit = 0;
    mvClosestHit = V_t{{10000, 10000, 10000}};
    if (mnCount < 2) return;
    // A hit may release what was hit, or this stream's own container: the walk stops with it.
    ComponentContainer::Hold hold(mpContainer);
    for (int i = mnHead; Next(i) != mnHead; i = Next(i)) {
        if (!IsLink(i)) continue;
        const V_t a = mpParticles[i].position, b = mpParticles[Next(i)].position;
        DoRayCast(&a, &b, dt);
        if (mpContainer && LevelSend::Gone(mpContainer)) return;
    }
}

int WaterStreamComponent::DoRayCast(const V_t* a, const V_t* b, float dt) {
    float fraction = 0;
    V_t normal{};
    hkpRigidBody* body = nullptr;
    if (!HavokPhysics::DoRayCast(a, b, mnRayFilter, &fraction, &normal, &body) || !body) return 0;
    mvHitNormal = normal;
    PhysicalBaseComponent* physical = HavokPhysics::GetObjectComponent(body);
    ComponentContainer* touched = physical ? physical->GetContainer() : nullptr;
    ComponentContainer::Hold hold(touched);
    if (touched && mParams.targetHitKey)
        if (auto* t = static_cast<TargetComponent*>(touched->GetComponentByType(int(TargetComponent::kTypeId))))
            t->Hit(nullptr, Cinder::Crc32::FromKey(mParams.targetHitKey), 0);
    // The parameter is damage per second: 30 over a step of 1/60 s gives 0.5. Each link that hits
    // deals it, so two links in one body count twice.
    const float damage = mParams.damage * dt;
    if (auto* person = static_cast<PersonSim*>(HavokPhysics::GetObjectPropertyPtr(body, kPersonProperty))) {
        const V_t from = mpContainer ? Row(*mpContainer->GetCompMtx(), 3) : *a;
        V_t dir{{person->mvPos.x - from.x, 0, person->mvPos.z - from.z}};
        dir = Unit(dir);
        // The attack can end the person's life, so its fields are read afterwards only if this
        // frame still reports it alive.
        PersonSim::LiveFrame life(person);
        const float before = person->mfHealth;
        const int result =
            person->HitByAttack(&dir, damage, mpAttributes, int(kAttackRange), 0, 1, nullptr, nullptr, 0);
        if (life.Alive())
            OSHost_Trace("water: %08x hits person %08x for %.4f: result %d, health %.3f -> %.3f\n",
                         unsigned(mpContainer ? mpContainer->GetName() : 0), unsigned(person->mnName), double(damage),
                         result, double(before), double(person->mfHealth));
    } else if (touched && !LevelSend::Gone(touched)) {
        Component* found[kMaxListeners];
        const int n = touched->GetAllComponentsByType(int(AttackListenerComponent::kTypeId), found, kMaxListeners);
        const int bit = AttackListenerComponent::ConvertCRCtoAttackType(int(kAttackRange));
        // The listeners found belong to touched, so each round first checks that the last Hit
        // hasn't taken it away. At most 5 are told.
        for (int i = n - 1; i >= 0 && !LevelSend::Gone(touched); --i)
            static_cast<AttackListenerComponent*>(found[i])->Hit(bit, mpOwner ? int(mpOwner->mnType) : 0, damage);
    }
    // Traced when contact begins: neither an earlier link of this step nor the step before may
    // have hit. mbHit is therefore set after this test.
    if (!mbHit && !mbWasHit)
        OSHost_Trace("water: %08x reaches %08x\n", unsigned(mpContainer ? mpContainer->GetName() : 0),
                     unsigned(touched && !LevelSend::Gone(touched) ? touched->GetName() : 0));
    mbHit = 1;
    const V_t hit = Add(*a, Sub(*b, *a), fraction);
    // The splash stands at the hit nearest the nozzle.
    const V_t nozzle = mpContainer ? Row(*mpContainer->GetCompMtx(), 3) : V_t{};
    if (Len(Sub(hit, nozzle)) < Len(Sub(mvClosestHit, nozzle))) mvClosestHit = hit;
    return 1;
}

// The matrix is refreshed first because launching, casting and placing all read it. The container
// is held, as a hit can remove it, and then nothing is placed.
void WaterStreamComponent::Update(float dt) {
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    ComponentContainer::Hold hold(mpContainer);
    UpdateParticles(dt);
    if (LevelSend::Gone(mpContainer)) return;
    PlaceEffects();
}

// On a hit the splash runs and the end effect stops; when off or empty both stop; otherwise the
// end effect runs at the far end. Start and stop are sent on each call, not just on a change.
void WaterStreamComponent::PlaceEffects() {
    const V_t axis = Row(*mpContainer->GetCompMtx(), 2);
    if (mbHit) {
        Send(mpSplash, kStart);
        if (mpSplash) {
            const V_t n = mvHitNormal, a = Across(axis, n);
            Place(mpSplash, a, Cross(n, a), n, mvClosestHit);
        }
        Send(mpEnd, kStop);
        return;
    }
    Send(mpSplash, kStop);
    if (!mbOn || !mnCount) {
        Send(mpEnd, kStop);
        return;
    }
    // The far end: the last live particle met from the newest, and the live one met before it.
    const WaterStreamParticle *p = nullptr, *q = nullptr;
    // With slots 5, 6 and 7 alive and the head at 5, p ends at 7 and q at 6.
    for (int k = 0, i = mnHead; k < mnCount; ++k, i = Next(i))
        if (mpParticles[i].alive) q = p, p = &mpParticles[i];
    Send(mpEnd, kStart);
    // One live particle gives no direction, so the effect keeps its old place.
    if (mpEnd && p && q) {
        const V_t d = Sub(p->position, q->position), a = Across(axis, d);
        Place(mpEnd, a, Cross(d, a), d, p->position);
    }
}

// Draws nothing itself, it just queues RenderCallback. The callback gets a bare pointer to this
// stream, which has to exist until then.
int WaterStreamComponent::Render(int pass) {
    if (!pass || !mpContainer) return pass ? 0 : 1;
    const V_t at = Row(*mpContainer->GetCompMtx(), 3);
    RenderObj_AddCB(10, 1, RenderCallback, this, &at, 0.0f);
    return 0;
}

void WaterStreamComponent::RenderCallback(void* stream) {
    auto* w = static_cast<WaterStreamComponent*>(stream);
    if (!w->mpContainer || w->mnCount < 2 || !CameraManager::GetCurrentViewport()) return;
    const bool cull = glIsEnabled(GL_CULL_FACE), blend = glIsEnabled(GL_BLEND);
    glPushMatrix();
    if (cull) glDisable(GL_CULL_FACE);
    if (!blend) glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBlendFunc(1, 1);
    // The tube: depth first, then colour.
    glEnable(GL_CULL_FACE);
    glCullFace(2);
    glDepthMask(1);
    glBindTexture(8, w->mParams.tubeTexture);
    // In the first round the mask blocks all colour and just depth is laid down; the second draws
    // the same shape in colour. Ending on 1 leaves colour writes on for what follows.
    for (int colour = 0; colour < 2; ++colour) {
        glColorMask(colour, colour, colour, colour);
        w->DrawTube(w->mParams.width, false);
    }
    // The crossed ribbons.
    glCullFace(1);
    glDisable(GL_CULL_FACE);
    glBindTexture(8, w->mParams.ribbonTexture);
    for (int colour = 0; colour < 2; ++colour) {
        glColorMask(colour, colour, colour, colour);
        w->DrawTube(1.4f * w->mParams.width, true);
    }
    glBlendFunc(4, 5);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(1);
    if (!blend) glDisable(GL_BLEND);
    if (cull) glEnable(GL_CULL_FACE);
    glPopMatrix();
}

// For each link s1 and s2 are two vectors of length w, square to its direction and to each other;
// they span the ring at the older end B, while p1 and p2, kept from the link before, span the ring
// at A. out is emptied first, so without a container nothing is drawn.
void WaterStreamComponent::TubePieces(float width, bool cross, std::vector<Piece>* out) const {
    out->clear();
    if (!mpContainer) return;
    const V_t side = Row(*mpContainer->GetCompMtx(), 0);
    V_t p1{}, p2{}; // the previous link's ring: none before the first, so the stream starts from a point
    float w = width;
    ForLinks([&](int i) {
        const int j = Next(i);
        const V_t A = mpParticles[i].position, B = mpParticles[j].position;
        const V_t dir = Unit(Sub(B, A)), r = Sub(A, side);
        const V_t s1 = WithLength(Cross(dir, r), w), s2 = WithLength(Cross(dir, s1), w);
        // the burst goes on past B (its next particle may have died, it keeps its burst): a tube section;
        // only the burst's own end gets the cap
        const bool more = mpParticles[Next(j)].group == mpParticles[j].group;
        auto piece = [out](unsigned long prim) -> Piece& {
            out->push_back(Piece{});
            out->back().prim = prim;
            return out->back();
        };
        auto v = [](Piece& pc, const V_t& at, float u, float t) {
            pc.vertex[pc.count] = at;
            pc.uv[pc.count][0] = u, pc.uv[pc.count][1] = t;
            ++pc.count;
        };
        if (!cross) {
            if (more) {
                // Six corners round the tube, each as a pair of B then A, and the first pair again
                // to close it: 7 x 2 = 14.
                const V_t ring[14] = {Add(Add(B, s2), s1, -0.5f), Add(Add(A, p2), p1, -0.5f), Sub(B, s1), Sub(A, p1),
                                      Add(Sub(B, s2), s1, -0.5f), Add(Sub(A, p2), p1, -0.5f), Add(Sub(B, s2), s1, 0.5f),
                                      Add(Sub(A, p2), p1, 0.5f),  Add(B, s1),                 Add(A, p1),
                                      Add(Add(B, s2), s1, 0.5f),  Add(Add(A, p2), p1, 0.5f),  Add(Add(B, s2), s1, -0.5f),
                                      Add(Add(A, p2), p1, -0.5f)};
                // The pattern repeats every four vertices: u is 0 at B and 1 at A, and t flips
                // between 0 and 1 from one pair to the next, so each face shows the full height of
                // the texture.
                const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
                Piece& pc = piece(GX_TRIANGLESTRIP);
                for (int k = 0; k < 14; ++k)
                    v(pc, ring[k], uv[k % 4][0], uv[k % 4][1]);
            } else {
                // The tube narrows from the ring at A to the point B: one tip, six corners and the
                // first corner again make 8 vertices.
                Piece& pc = piece(GX_TRIANGLEFAN);
                v(pc, B, 1, 0.5f);
                v(pc, Add(Add(A, p1, 0.5f), p2), 0, 1);
                v(pc, Add(Add(A, p1, -0.5f), p2), 0, 0);
                v(pc, Sub(A, p1), 0, 1);
                v(pc, Sub(Add(A, p1, -0.5f), p2), 0, 0);
                v(pc, Sub(Add(A, p1, 0.5f), p2), 0, 1);
                v(pc, Add(A, p1), 0, 0);
                v(pc, Add(Add(A, p1, 0.5f), p2), 0, 1);
            }
        } else if (more && mpParticles[i ? i - 1 : mnCount - 1].alive) {
            // Two flat strips cross along the diagonals of the rings, p1 + p2 and p1 - p2. They
            // need a live particle in the slot before i, which for slot 0 is the last slot; a link
            // that gets the cap in the tube gets no ribbon.
            const V_t quads[2][4] = {{Add(Add(A, p1), p2), Sub(Sub(A, p1), p2), Add(Add(B, s1), s2), Sub(Sub(B, s1), s2)},
                                     {Sub(Add(A, p1), p2), Add(Sub(A, p1), p2), Sub(Add(B, s1), s2), Add(Sub(B, s1), s2)}};
            const float uv[4][2] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
            for (const auto& q : quads) {
                Piece& pc = piece(GX_TRIANGLESTRIP);
                for (int k = 0; k < 4; ++k)
                    v(pc, q[k], uv[k][0], uv[k][1]);
            }
        }
        // This link's ring becomes the next one's start, so neighbouring sections share their
        // edge. The width grows per link: 0.2 with an increase of 0.05 gives 0.2, 0.25, 0.3.
        p1 = s1, p2 = s2;
        w += mfWidthIncrease;
    });
}

void WaterStreamComponent::DrawTube(float width, bool cross) {
    TubePieces(width, cross, &mPieces);
    for (const Piece& pc : mPieces) {
        glBegin(pc.prim);
        for (int k = 0; k < pc.count; ++k) {
            glTexCoord2f(pc.uv[k][0], pc.uv[k][1]);
            glVertex3f(pc.vertex[k].x, pc.vertex[k].y, pc.vertex[k].z);
        }
        glEnd();
    }
}

namespace {
LevelFactory<WaterStreamComponent> gWaterStreamCompFact(WaterStreamComponent::kTypeId, sizeof(WaterStreamParams),
                                                        kWaterRows, 17, 10);
} // namespace

// Does nothing itself; a call from elsewhere makes the linker keep this object file and the static
// factory in it.
void WaterStreamComponentFactoryForceLink() {}
