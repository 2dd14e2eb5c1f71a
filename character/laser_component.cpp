// The laser component: the beam's casts, its reflections, decals and impact effect, its drawing and
// its factory.
#include "character/laser_component.h"

#include <cmath>
#include <cstring>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "combat/attack_attributes_component.h"
#include "combat/attack_definition.h"
#include "combat/attack_listener.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/files/database.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"
#include "physics/material_properties_component.h"
#include "render/camera_manager.h"
#include "render/decal_mgr.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/mesh3d_render.h"
#include "render/render_mgr.h"

namespace {

#define LASER_ROW(field, type) LEVEL_ROW(LaserParams, field, type)
// The row count 16 is repeated in LoadParams and in the factory at the end, and all three must
// agree.
const ComponentStructDescEntry kLaserRows[16] = {
    LASER_ROW(startOn, CFT_WORD),        LASER_ROW(turnOnMessage, CFT_WORD), LASER_ROW(turnOffMessage, CFT_WORD),
    LASER_ROW(beamMesh, CFT_WORD),       LASER_ROW(decalType, CFT_WORD),     LASER_ROW(decalSize, CFT_FLOAT),
    LASER_ROW(decalSpacing, CFT_FLOAT),  LASER_ROW(particles, CFT_WORD),     LASER_ROW(glowTexture, CFT_WORD),
    LASER_ROW(glowMinSize, CFT_FLOAT),   LASER_ROW(glowMaxSize, CFT_FLOAT),  LASER_ROW(glowSizeLength, CFT_FLOAT),
    LASER_ROW(range, CFT_FLOAT),         LASER_ROW(damage, CFT_FLOAT),       LASER_ROW(hitMessage, CFT_WORD),
    LASER_ROW(attackTypeName, CFT_WORD),
};
#undef LASER_ROW

constexpr u32 kPersonProperty = Cinder::Crc32("person");
constexpr u32 kDefaultHitType = 0xe60ad673u;
constexpr u32 kReflectMaterial = 0xf46769ceu;
constexpr u32 kReflectProperty = 0x8e84ce49u;
// One cast looks at no more than five candidates. If ProcessCollisions skips them all, the beam
// counts as free.
constexpr int kMaxHits = 5;
constexpr u32 kStart = Cinder::Crc32("start");
constexpr u32 kStop = Cinder::Crc32("stop");

// Matrices here keep their axes in rows 0 to 2 and the position in row 3. The beam starts at row 3
// and runs along row 2.
V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}
V_t Add(const V_t& a, const V_t& b, float s = 1) {
    return V_t{{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}};
}
V_t Cross(const V_t& a, const V_t& b) {
    V_t r;
    V_Cross(&r, &a, &b);
    return r;
}
float Len(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
V_t Unit(V_t v) {
    const float l = Len(v);
    // A zero vector comes back unchanged instead of being divided by zero.
    return l > 0 ? V_t{{v.x / l, v.y / l, v.z / l}} : v;
}
// A unit vector across the normal: along dir × n, else the fallbacks of a normal along an axis.
V_t Across(const V_t& dir, const V_t& n) {
    // A head-on beam is parallel to the normal and this product vanishes. (n.z, 0, -n.x) is at
    // right angles to n but vanishes for a normal along y; the last fallback then gives (0, 0, -1)
    // for (0, 1, 0).
    V_t a = Cross(dir, n);
    if (Len(a) > 0.01f) return Unit(a);
    a = V_t{{n.z, 0, -n.x}};
    if (Len(a) > 0.01f) return Unit(a);
    return V_t{{0, n.z, -n.y}};
}

void SendTo(ComponentContainer* c, u32 msg) {
    if (c) c->SendMsg(int(msg), 0);
}

} // namespace

LaserComponent::LaserComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    PSMTX44Identity(&mOwnMtx);
    // With a container the beam reads that matrix in place and so follows the object. Without one
    // it has its own, which the parent beam fills in for a reflection; Update writes through mpMtx
    // only for such children, hence the const_cast.
    mpMtx = container ? const_cast<Mtx_t*>(container->GetCompMtx()) : &mOwnMtx;
    mnRayFilter = HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(Cinder::Crc32("layer_bullet")), 0);
}

LaserComponent::~LaserComponent() {
    // The child deletes its own child in turn, so the whole chain of reflections goes.
    delete mpChild;
    mpChild = nullptr;
    if (ComponentContainer* e = mpEffect) {
        // Cleared before the release, so whatever the release sets off finds no effect to use.
        mpEffect = nullptr;
        e->Release();
    }
}

void LaserComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 16, kLaserRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// Runs for reflected beams too, so each segment looks up its own mesh and makes its own effect.
void LaserComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    CheckFinite(&mParams.decalSize, 0, "LaserComponent", "decalSize", owner);
    CheckFinite(&mParams.decalSpacing, 0, "LaserComponent", "decalSpacing", owner);
    CheckFinite(&mParams.glowMinSize, 0, "LaserComponent", "glowMinSize", owner);
    CheckFinite(&mParams.glowMaxSize, 0, "LaserComponent", "glowMaxSize", owner);
    CheckFinite(&mParams.glowSizeLength, 0, "LaserComponent", "glowSizeLength", owner);
    CheckFinite(&mParams.range, 0, "LaserComponent", "range", owner);
    CheckFinite(&mParams.damage, 0, "LaserComponent", "damage", owner);
    if (mpContainer) mpContainer->UpdateCompMtx();
    mpMesh = mParams.beamMesh ? DB_GetMesh3d(mParams.beamMesh) : nullptr;
    // The test on mpEffect keeps a second Init from making a second effect. The new effect is
    // stopped at once; PlaceEffect starts it when the beam hits something.
    if (mParams.particles && !mpEffect) {
        mpEffect = ComponentContainerMgr::CreateContainer(mpMtx, int(mParams.particles), 0, 0, 0, nullptr);
        SendTo(mpEffect, kStop);
    }
    auto* a = mpContainer ? static_cast<AttackAttributesComponent*>(
                                mpContainer->GetComponentByType(int(AttackAttributesComponent::kTypeId)))
                          : nullptr;
    mpAttributes = a ? a->GetAttackAttributesTable() : nullptr;
    // A person is hurt only if its triggerGroup shares a bit with this mask, which holds the top
    // five bits.
    mnAffectedFactions = s32(0xF8000000u);
}

void LaserComponent::Message(int msg) {
    // An unset turnOnMessage is 0 as well, so a zero message would otherwise switch such a beam
    // on.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage)
        mnFlags |= ON;
    else if (u32(msg) == mParams.turnOffMessage)
        mnFlags &= ~ON;
}

void* LaserComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        mnFlags |= ON;
    else
        mnFlags &= ~ON;
    return cursor;
}

void* LaserComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, (mnFlags & ON) ? 1u : 0u);
}

void LaserComponent::PersistenceReset() {
    if (mParams.startOn)
        mnFlags |= ON;
    else
        mnFlags &= ~ON;
}

bool LaserComponent::MetThisFrame(const PersonSim* p) const {
    for (int i = 0; i < mnMet; ++i)
        if (mapMet[i] == p) return true;
    // This also protects the append in ProcessCollisions: once the list is full, nobody counts as
    // new and nothing is written past its end.
    return mnMet == kMaxMet; // full: as good as met
}

bool LaserComponent::MetLastFrame(const PersonSim* p) const {
    for (int i = 0; i < mnMetBefore; ++i)
        if (mapMetBefore[i] == p) return true;
    return false;
}

// Carries last frame's persons over when this frame met none. Otherwise a beam that was off or
// stopped short for a while would forget them and send hitMessage again on its return.
void LaserComponent::KeepMetBefore() {
    if (mnMet) return;
    std::memcpy(mapMet, mapMetBefore, sizeof mapMet);
    mnMet = mnMetBefore;
}

// Casts from start along dir, shortens length to the hit and returns non-zero when the beam
// reflects there. On entry lastHit is a body or person to pass over; after a deflection it names
// what deflected the beam. With length 10 and a hit at fraction 0.4, length becomes 4; if the
// person there blocks, a second cast covers the other 6, and a stop halfway along it gives 7 in
// all.
int LaserComponent::ProcessCollisions(const V_t* start, const V_t* dir, float& length, float dt, void*& lastHit) {
    // Cleared first so that each early return means no hit. The recursive call clears them again,
    // so a beam that passes a blocking person and meets nothing more ends as free.
    mnFlags &= ~(HIT | HIT_PERSON);
    // An invisible beam does not hit; the persons it met before are still the ones it met last.
    if (!(mnFlags & ON) || (!mpMesh && !mParams.glowTexture)) {
        KeepMetBefore();
        return 0;
    }
    PersonSimMgr* persons = PersonSimMgr::GetInstance();
    if (!persons) return 0;
    const V_t to = Add(*start, *dir, length);
    PersonSimMgr::PersonRayCastHitObject hits[kMaxHits];
    const int n = persons->DoRayCastList(start, &to, mnRayFilter, hits, kMaxHits, 1);
    const PersonSimMgr::PersonRayCastHitObject* hit = nullptr;
    void* key = nullptr;
    // The first candidate that passes is taken, so the loop relies on the hits coming nearest
    // first.
    for (int i = 0; i < n && !hit; ++i) {
        // The body stands for the object where there is one, else the person. The same pointer
        // later serves as lastHit and mpIgnore, so the choice must stay the same in every cast.
        void* k = hits[i].mpRigidBody ? static_cast<void*>(hits[i].mpRigidBody) : static_cast<void*>(hits[i].mpPerson);
        // A person the beam went through already (persons may overlap) does not stop it again.
        if (k && k != mpIgnore && k != lastHit && !(hits[i].mpPerson && MetThisFrame(hits[i].mpPerson)))
            hit = &hits[i], key = k;
    }
    if (!hit) return 0;
    const float full = length;
    length *= hit->mfFraction;
    mvHitNormal = hit->mvNormal;
    mnFlags |= HIT;
    PersonSim* person = hit->mpPerson;
    // A person can also be hit through a rigid body alone; the body's property leads back to it.
    if (!person && hit->mpRigidBody)
        person = static_cast<PersonSim*>(HavokPhysics::GetObjectPropertyPtr(hit->mpRigidBody, kPersonProperty));
    if (person) {
        // A person without a description has group 0, which matches no mask, so the beam ends
        // there without harm.
        const s32 group = person->mpDesc ? person->mpDesc->triggerGroup : 0;
        if (person == mpPersonOwner || !(group & mnAffectedFactions)) { // ends there, harmless
            KeepMetBefore();
            return 0;
        }
        mnFlags |= HIT_PERSON;
        // Also catches a person reached through its body alone, whom the candidate test could not
        // recognise. Past this line the list has a free slot.
        if (MetThisFrame(person)) return 0; // no room left to tell persons apart: the beam ends here
        const bool newcomer = !MetLastFrame(person);
        mapMet[mnMet++] = person;
        // The message goes out when contact begins; the damage below is dealt in every frame of
        // contact.
        if (newcomer) {
            if (mParams.hitMessage && mpContainer) {
                // The handler may release the container that owns this beam. The hold keeps it in
                // memory until the check, after which no member may be touched if it is gone.
                ComponentContainer::Hold hold(mpContainer);
                mpContainer->SendMsg(int(mParams.hitMessage), 0);
                if (LevelSend::Gone(mpContainer)) return 0; // its handler released the beam
            }
        }
        // Damage is given per second: 20 with a multiplier of 1.5 and a dt of 0.02 takes 0.6 this
        // frame.
        const float damage = mParams.damage * (mpAttackDef ? mpAttackDef->dmgmultiplier : 1.0f) * dt;
        const int hitType = mpAttackDef ? int(mpAttackDef->hitType) : int(kDefaultHitType);
        // The hit may end the person, so its health is read afterwards only while it is alive.
        PersonSim::LiveFrame life(person);
        const float before = person->mfHealth;
        const int result = person->HitByAttack(dir, damage, mpAttributes, int(mParams.attackTypeName), hitType, 0,
                                               nullptr, mpPersonOwner, 0);
        if (life.Alive())
            OSHost_Trace("laser: %08x hits person %08x for %.4f: result %d, health %.3f -> %.3f\n",
                         unsigned(mpContainer ? mpContainer->GetName() : 0), unsigned(person->mnName),
                         double(damage), result, double(before), double(person->mfHealth));
        if (result == PersonSim::AR_BLOCKED) {
            // Absorbed: the beam goes on from the hit point with the length left.
            const float reached = length;
            const V_t from = Add(*start, *dir, reached);
            float rest = full - reached;
            // Passing the key on keeps the next cast, which starts inside this person, from
            // stopping on it again.
            void* last = key;
            const int r = ProcessCollisions(&from, dir, rest, dt, last);
            // The call has cut rest down to what it covered. If it met nothing, rest is unchanged
            // and the beam is back at its full length.
            length = reached + rest;
            lastHit = last;
            return r;
        }
        if (result == PersonSim::AR_DEFLECTED) {
            // Handed back so that Update can make the reflected beam ignore this person.
            lastHit = key;
            return 1;
        }
        return 0;
    }
    PhysicalBaseComponent* physical = hit->mpRigidBody ? HavokPhysics::GetObjectComponent(hit->mpRigidBody) : nullptr;
    ComponentContainer* touched = physical ? physical->GetContainer() : nullptr;
    if (!touched) return 0;
    int reflect = 0;
    if (auto* m = static_cast<MaterialPropertiesComponent*>(
            touched->GetComponentByType(int(MaterialPropertiesComponent::kTypeId))))
        reflect = int(m->GetMaterialAttribute(int(kReflectMaterial), int(kReflectProperty), 1.0f));
    if (auto* l = static_cast<AttackListenerComponent*>(
            touched->GetComponentByType(int(AttackListenerComponent::kTypeId)))) {
        ComponentContainer::Hold hold(touched);
        // Listeners get the damage scaled by time alone; the attack definition's multiplier
        // applies to persons.
        l->Hit(AttackListenerComponent::ConvertCRCtoAttackType(int(mParams.attackTypeName)),
               mpPersonOwner ? int(mpPersonOwner->mnType) : 0, mParams.damage * dt);
    }
    return reflect;
}

void LaserComponent::Update(float dt) {
    if (mpContainer) mpContainer->UpdateCompMtx();
    // Has to be read before ProcessCollisions clears the flag; the trace and the decals both need
    // to know whether contact is new.
    const bool hitBefore = (mnFlags & HIT) != 0;
    const V_t start = Row(*mpMtx, 3), dir = Row(*mpMtx, 2);
    mfLength = mParams.range;
    void* lastHit = nullptr;
    // Done once per Update and not in ProcessCollisions, whose recursive calls must all add to the
    // same list.
    std::memcpy(mapMetBefore, mapMet, sizeof mapMet);
    mnMetBefore = mnMet;
    mnMet = 0;
    ComponentContainer::Hold hold(mpContainer);
    const int reflect = ProcessCollisions(&start, &dir, mfLength, dt, lastHit);
    if (mpContainer && LevelSend::Gone(mpContainer)) return;
    const V_t end = Add(start, dir, mfLength);
    // Only the first beam of a chain traces, and only when contact begins or ends or the length
    // has changed by more than 0.25 since the last trace.
    if (mnDepth == 0 && (mnFlags & ON) && (((mnFlags & HIT) != 0) != hitBefore || std::fabs(mfLength - mfTracedLength) > 0.25f)) {
        mfTracedLength = mfLength;
        OSHost_Trace("laser: %08x beam %.2f long, %s at %.2f %.2f %.2f\n",
                     unsigned(mpContainer ? mpContainer->GetName() : 0), double(mfLength),
                     (mnFlags & HIT) ? "ends on a hit" : "free", double(end.x), double(end.y), double(end.z));
    }

    if ((mnFlags & HIT) && reflect) {
        // The child is kept from frame to frame, so its list of met persons and its last decal
        // position survive. The depth limit ends the chain between two surfaces that face each
        // other.
        if (!mpChild && mnDepth < kMaxDepth) {
            // Made without a container, so it uses its own matrix, filled in below.
            mpChild = new LaserComponent(mvName, nullptr, &mParams);
            mpChild->Init();
            mpChild->mnFlags |= ON;
            mpChild->mnDepth = u8(mnDepth + 1);
        }
        if (mpChild) {
            // Renewed every frame, because the beam may have moved to another surface while the
            // child stayed.
            mpChild->mpIgnore = lastHit;
            const V_t& nrm = mvHitNormal;
            const float dn = dir.x * nrm.x + dir.y * nrm.y + dir.z * nrm.z;
            // Mirrors the direction at the surface: d - 2(d·n)n. For d = (0.6, -0.8, 0) and n =
            // (0, 1, 0) the product is -0.8 and the result (0.6, 0.8, 0).
            const V_t z = Unit(Add(dir, nrm, -2 * dn));
            V_t x = Cross(V_t{{0, 1, 0}}, z);
            x = Len(x) > 1e-6f ? Unit(x) : V_t{{1, 0, 0}}; // straight up or down: any side will do
            const V_t y = Unit(Cross(z, x));
            Mtx_t& m = *mpChild->mpMtx;
            PSMTX44Identity(&m);
            const V_t rows[4] = {x, y, z, end};
            for (int r = 0; r < 4; ++r)
                m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
        }
    } else if (mpChild) {
        // As soon as the beam stops reflecting, the rest of the chain goes, effects included.
        delete mpChild;
        mpChild = nullptr;
    }

    if ((mnFlags & ON) && mParams.decalType && (mnFlags & HIT) && !(mnFlags & HIT_PERSON)) {
        const float dx = end.x - mvLastDecalPos.x, dy = end.y - mvLastDecalPos.y, dz = end.z - mvLastDecalPos.z;
        // New contact always leaves a decal; after that the end must have moved further than the
        // spacing. With 0.5, a move of 0.3 gives 0.09 against 0.25 and adds none, while 0.6 gives
        // 0.36 and does. The position is stored only with a decal, so slow drift adds up.
        if (!hitBefore || dx * dx + dy * dy + dz * dz > mParams.decalSpacing * mParams.decalSpacing) {
            DecalMgr::AddDecal(&end, &mvHitNormal, nullptr, mParams.decalSize, unsigned(mParams.decalType), 0, 0, 0, 0);
            mvLastDecalPos = end;
        }
    }
    PlaceEffect(end, dir);
    // the effect's start or stop may have run a script that released the beam's container
    if (mpContainer && LevelSend::Gone(mpContainer)) return;
    // Runs after the child's matrix is set, so the whole chain follows the first beam within the
    // same frame.
    if (mpChild) mpChild->Update(dt);
}

void LaserComponent::PlaceEffect(const V_t& end, const V_t& dir) {
    ComponentContainer* e = mpEffect;
    if (!e) return;
    // The start message can release the effect; the hold keeps it in memory until the check that
    // follows.
    ComponentContainer::Hold hold(e);
    if ((mnFlags & ON) && (mnFlags & HIT)) {
        e->SendMsg(int(kStart), 0);
        if (LevelSend::Gone(e)) return;
        // The effect's Z axis is the surface normal, with a and b spanning the surface.
        const V_t n = mvHitNormal, a = Across(dir, n), b = Cross(n, a);
        Mtx_t m;
        PSMTX44Identity(&m);
        const V_t rows[4] = {a, b, n, end};
        for (int r = 0; r < 4; ++r)
            m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
        e->SetLocalMtx(&m);
        e->EnableMovable();
    } else
        e->SendMsg(int(kStop), 0);
}

float LaserComponent::GlowSize(float length) const {
    const float lo = mParams.glowMinSize, hi = mParams.glowMaxSize;
    // A length of zero would divide by zero below, so any positive distance gets the full size.
    // Written as a negation, the test catches NaN too.
    if (!(mParams.glowSizeLength > 0)) return length > 0 ? hi : lo;
    // Grows in a line and is then clamped: with sizes 1 to 3 over a length of 10, distance 5 gives
    // 2, and distance 20 gives 5, cut to 3.
    float s = lo + length * (hi - lo) / mParams.glowSizeLength;
    if (s < lo) s = lo;
    if (s > hi) s = hi;
    return s;
}

int LaserComponent::Render(int pass) {
    // The child goes first in either kind of pass, but the return value tells only about this
    // beam.
    if (mpChild) mpChild->Render(pass);
    if (!pass) {
        Draw();
        return 1;
    }
    if (!(mnFlags & ON)) return 0;
    const V_t start = Row(*mpMtx, 3), dir = Row(*mpMtx, 2);
    // Centred halfway along with half the length as radius, the sphere just holds both ends: a
    // beam of 10 gives a centre at 5 and a radius of 5.
    Sphere s{Add(start, dir, mfLength * 0.5f), mfLength * 0.5f};
    const int seen = CameraManager::GetCurrentViewport() ? Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s) : 1;
    // The queue holds a bare pointer to this beam, which must still exist when the callback runs.
    if (seen) RenderObj_AddCB(9, 0, RenderCallBack, this, &start, 0.0f);
    return seen;
}

void LaserComponent::RenderCallBack(void* laser) {
    static_cast<LaserComponent*>(laser)->Draw();
}

void LaserComponent::Draw() {
    // Tested again because a queued callback runs later than Render, and pass 0 comes here without
    // any test.
    if (!(mnFlags & ON) || !CameraManager::GetCurrentViewport()) return;
    // Fog is switched off for the beam and the glow, and back on at the end only if it was on
    // before.
    const bool fog = glIsEnabled(GL_FOG);
    if (fog) glDisable(GL_FOG);
    const V_t start = Row(*mpMtx, 3), d = Row(*mpMtx, 2);
    if (mpMesh) {
        // A horizontal side at right angles to the beam; it vanishes for a vertical beam, where
        // the x axis serves instead.
        V_t x = V_t{{d.z, 0, -d.x}};
        x = Len(x) > 1e-6f ? Unit(x) : V_t{{1, 0, 0}};
        const V_t y = Unit(Cross(d, x));
        Mtx_t beam;
        PSMTX44Identity(&beam);
        // The third axis is scaled by the length and the others are not, so the mesh stretches
        // along the beam only: its point at z = 1 lands on the beam's end.
        const V_t rows[4] = {x, y, V_t{{d.x * mfLength, d.y * mfLength, d.z * mfLength}}, start};
        for (int r = 0; r < 4; ++r)
            beam.m[r][0] = rows[r].x, beam.m[r][1] = rows[r].y, beam.m[r][2] = rows[r].z;
        glPushMultMatrixf(&beam.m[0][0]);
        Mesh3d_Render(static_cast<Mesh3d_Wii*>(mpMesh));
        glPopMatrix();
    }
    if ((mnFlags & HIT) && mParams.glowTexture) {
        const float s = GlowSize(mfLength);
        const V_t& n = mvHitNormal;
        // Picked by the largest component so that it cannot vanish: (1, 0, 0) gives (0, 0, 1),
        // where the other form would give zero.
        V_t t = std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z) ? V_t{{-n.z, 0, n.x}}
                                                                                  : V_t{{0, n.z, -n.y}};
        t = Unit(t);
        V_t b = Cross(n, t);
        t = V_t{{t.x * s, t.y * s, t.z * s}};
        b = V_t{{b.x * s, b.y * s, b.z * s}};
        // Lifted 0.02 off the surface, or the glow would lie in its plane and flicker against it.
        const V_t m = Add(Add(start, d, mfLength), n, 0.02f);
        glPushMatrix();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        // The glow leaves no depth behind, so it cannot hide what is drawn after it.
        glDepthMask(0);
        glBindTexture(8, mParams.glowTexture);
        glBlendFunc(1, 1);
        glColor4f(1, 1, 1, 1);
        glBegin(GX_TRIANGLESTRIP);
        // Strip order: the two triangles share the middle pair of corners. The offsets run from -1
        // to 1, so s is half the width of the glow.
        const float corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (const auto& c : corner) {
            glTexCoord2f(c[0] > 0 ? 1.0f : 0.0f, c[1] > 0 ? 1.0f : 0.0f);
            const V_t p = Add(Add(m, t, c[0]), b, c[1]);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        // Popping the matrix restores neither the blend function nor depth writes, so both are put
        // back by hand.
        glBlendFunc(4, 5);
        glDepthMask(1);
        glPopMatrix();
    }
    if (fog) glEnable(GL_FOG);
}

namespace {
LevelFactory<LaserComponent> gLaserCompFact(LaserComponent::kTypeId, sizeof(LaserParams), kLaserRows, 16);
} // namespace

// Like its counterpart for the interaction point, it gives other code a name to refer to, so that
// the linker keeps this object file and its factory object.
void LaserComponentFactoryForceLink() {}
