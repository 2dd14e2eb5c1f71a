// The particle attack component: its effect and phantom containers, the grouping of the particles and
// the placement of the phantoms, and its factory.
#include "combat/particle_attack_component.h"

#include <cmath>
#include <cstring>

#include "combat/attack_phantom_component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "render/components/particles_component.h"

namespace {

#define PA_ROW(field, type) LEVEL_ROW(ParticleAttackParams, field, type)
// Maps each parameter field to its word or float type for the loader. The row count 11 is repeated
// in LoadParams and in the factory at the end, so a new field has to change all three together
// with the size assert in the header.
const ComponentStructDescEntry kParticleAttackRows[11] = {
    PA_ROW(startOn, CFT_WORD),      PA_ROW(turnOnMessage, CFT_WORD), PA_ROW(turnOffMessage, CFT_WORD),
    PA_ROW(particleExtra, CFT_WORD), PA_ROW(damage, CFT_FLOAT),      PA_ROW(radiusScale, CFT_FLOAT),
    PA_ROW(phantomCount, CFT_WORD), PA_ROW(startTime, CFT_FLOAT),    PA_ROW(endTime, CFT_FLOAT),
    PA_ROW(effect, CFT_WORD),       PA_ROW(phantomArchetype, CFT_WORD),
};
#undef PA_ROW

constexpr u32 kStart = Cinder::Crc32("start");
constexpr u32 kStop = Cinder::Crc32("stop");
// Phantoms without a group stay alive and are moved to this point, 100 units below the origin.
const V_t kParked{{0, -100, 0}};

// A message to a container the component made; the message may delete it.
void SendTo(ComponentContainer* c, u32 msg) {
    // The hold keeps the container in existence until SendMsg has returned, even if a receiver
    // deletes it. Null and already gone containers are skipped, so callers pass mpEffect
    // unchecked.
    if (!c || LevelSend::Gone(c)) return;
    ComponentContainer::Hold hold(c);
    c->SendMsg(int(msg), 0);
}

} // namespace

ParticleAttackComponent::ParticleAttackComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// The members are cleared before the stop message goes out, so code that runs because of it finds
// no effect here. mpParticles is cleared too, because it points into the effect container. The
// release comes last, since the message still needs the container.
ParticleAttackComponent::~ParticleAttackComponent() {
    if (ComponentContainer* e = mpEffect) {
        mpEffect = nullptr;
        mpParticles = nullptr;
        SendTo(e, kStop);
        e->Release();
    }
    for (Phantom& p : mPhantoms)
        if (ComponentContainer* c = p.container) {
            p.container = nullptr;
            p.phantom = nullptr;
            c->Release();
        }
}

void ParticleAttackComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 11, kParticleAttackRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// Cleans the numbers, makes the effect, then derives the phantom radii from its particles, so the
// effect has to come before the phantoms. A repeated Init keeps the containers it already has.
void ParticleAttackComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    CheckFinite(&mParams.radiusScale, 1, "ParticleAttackComponent", "radiusScale", owner);
    CheckFinite(&mParams.startTime, 0, "ParticleAttackComponent", "startTime", owner);
    CheckFinite(&mParams.endTime, 0, "ParticleAttackComponent", "endTime", owner);
    // An owner given through SetOwner before Init is kept; otherwise the own container is the
    // owner.
    if (!mpOwner) mpOwner = mpContainer;
    // The count indexes mPhantoms, which has ten entries, so it is forced into 0 to 10: 14 becomes
    // 10 and -3 becomes 0.
    if (mParams.phantomCount > kMaxPhantoms || mParams.phantomCount < 0) {
        OSReport("ParticleAttackComponent: %08x asks for %d phantoms; %d are made\n", unsigned(owner),
                 int(mParams.phantomCount), mParams.phantomCount < 0 ? 0 : kMaxPhantoms);
        mParams.phantomCount = mParams.phantomCount < 0 ? 0 : kMaxPhantoms;
    }
    mnNumPhantoms = mParams.phantomCount;
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    if (mParams.effect && !mpEffect) {
        mpEffect = ComponentContainerMgr::CreateContainer(mpContainer->GetLocalMtx(), int(mParams.effect), 0, 0, 0,
                                                          nullptr);
        mpParticles = mpEffect ? static_cast<ParamParticlesComponent*>(
                                     mpEffect->GetComponentByType(int(ParamParticlesComponent::kTypeId)))
                               : nullptr;
        if (mpEffect && !mpParticles)
            OSReport("ParticleAttackComponent: the effect %08x of %08x has no particles\n", unsigned(mParams.effect),
                     unsigned(owner));
    }
    float life = 0, size = 0, growth = 0;
    if (mpParticles) {
        life = mpParticles->Life();
        size = mpParticles->Params().size_w;
        growth = mpParticles->Params().growth_w;
    }
    Mtx_t identity;
    PSMTX44Identity(&identity);
    for (int i = 0; i < mnNumPhantoms; ++i) {
        Phantom& p = mPhantoms[i];
        // Phantom i gets the particle size at age i/count of the life. With size 0.5, life 2,
        // growth 1, scale 1 and four phantoms the radii are 0.5, 1.0, 1.5 and 2.0. Without
        // particles they are all 0. The division is sound because the loop does not run for a
        // count of 0.
        p.radius = (size + float(i) * life * growth / float(mnNumPhantoms)) * mParams.radiusScale;
        p.position = V_t{};
        p.active = 0;
        if (p.container || !mParams.phantomArchetype) continue;
        p.container = ComponentContainerMgr::CreateContainer(&identity, int(mParams.phantomArchetype), 0, 0, 0, nullptr);
        p.phantom = p.container ? static_cast<AttackPhantomComponent*>(
                                      p.container->GetComponentByType(int(AttackPhantomComponent::kTypeId)))
                                : nullptr;
        if (p.phantom) p.phantom->SetRadius(p.radius);
    }
}

// Stores the owner without telling the phantoms; they receive it with the next turn-on message.
void ParticleAttackComponent::SetOwner(void* owner, int ownerType) {
    mpOwner = owner;
    if (ownerType)
        mnFlags |= PERSON_OWNER;
    else
        mnFlags &= ~PERSON_OWNER;
}

// Reaches just the phantoms that exist, so it has to be called after Init, which sets the count
// and makes them.
void ParticleAttackComponent::SetupAttackPhantom(float dmgMultiplier, const AttackDefinition::AttackDefinitionDesc* def,
                                                 int factions) {
    for (int i = 0; i < mnNumPhantoms; ++i)
        if (AttackPhantomComponent* a = mPhantoms[i].phantom) {
            a->SetDmgMultiplier(dmgMultiplier);
            a->SetAttackDef(def);
            a->SetAffectedFactions(factions);
        }
}

void ParticleAttackComponent::Message(int msg) {
    // A message parameter left at 0 would match message 0, so that one is dropped first.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage) {
        mnFlags |= EMITTING;
        for (int i = 0; i < mnNumPhantoms; ++i)
            if (AttackPhantomComponent* a = mPhantoms[i].phantom) {
                // The owner and its kind are set before the on message, so the phantom already
                // knows whom it attacks for when it starts.
                a->SetOwner(mpOwner ? mpOwner : mpContainer, (mnFlags & PERSON_OWNER) ? 1 : 0);
                a->Message(int(kPhantomOnMessage));
            }
        SendTo(mpEffect, kStart);
    } else if (u32(msg) == mParams.turnOffMessage || u32(msg) == kStop) {
        // The phantoms get no message here. Without the flag, Group takes its other branch and
        // they follow the particles still alive; once no positions are left, they are parked.
        mnFlags &= ~EMITTING;
        SendTo(mpEffect, kStop);
    }
}

void* ParticleAttackComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        mnFlags |= EMITTING;
    else
        mnFlags &= ~EMITTING;
    return cursor;
}

// The emitting bit is the whole saved state, one word, which matches the 4 bytes of
// PersistenceSize.
void* ParticleAttackComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, (mnFlags & EMITTING) ? 1u : 0u);
}

// This is where startOn takes effect; Init does not read it.
void ParticleAttackComponent::PersistenceReset() {
    if (mParams.startOn)
        mnFlags |= EMITTING;
    else
        mnFlags &= ~EMITTING;
}

void ParticleAttackComponent::Update(float) {
    if (!mpContainer) return;
    // The component matrix is brought up to date before the effect copies it; otherwise the effect
    // would trail behind a moving container.
    mpContainer->UpdateCompMtx();
    if (mpEffect && !LevelSend::Gone(mpEffect)) {
        mpEffect->SetLocalMtx(mpContainer->GetCompMtx());
        mpEffect->EnableMovable();
    }
    UpdatePhantoms();
}

// Turns the age window into a range of list indexes, splits it into groups of k and averages each
// one. Index n * age / life treats the list as evenly spread in age, youngest first.
void ParticleAttackComponent::Group() {
    const int n = mnNumPositions;
    const int P = mnNumPhantoms;
    if (n <= 0 || P <= 0 || !mpParticles) {
        // Clears all ten entries, so UpdatePhantoms parks every phantom when there is nothing to
        // follow.
        for (Phantom& p : mPhantoms)
            p.active = 0;
        return;
    }
    const float L = mpParticles->Life();
    // The position at a particle age: times past either end of the life stop just beyond it.
    auto at = [n, L](float time) {
        const float i = float(n) * time / L;
        // The limits are tested before the conversion to int. With a life of 0 the quotient is
        // infinite or NaN, which would be undefined to convert; the tests turn it into n + 1 or
        // -1.
        return i >= float(n + 1) ? n + 1 : i > -1.0f ? int(i) : -1;
    };
    int first = at(mParams.startTime);
    // With start 0.5, end 0, life 2 and 40 particles, the end becomes 2 and the range runs from
    // index 10 to 40.
    const float e = mParams.endTime < mParams.startTime ? L : mParams.endTime;
    int last = at(e);
    // Groups never reach past the positions read this frame.
    if (last > n) last = n;
    if (first < 0) first = 0;
    // Rounds the group size to the nearest whole number. A range from 10 to 40 over four phantoms
    // gives 7.5, so k is 8: three groups start at 10, 18 and 26, and the fourth would need 34 to
    // 41, past the 40 positions, so its phantom stays inactive.
    const int k = int(float(last - first) / float(P) + 0.5f);
    // Serves as the averaging factor and, in the next line, gives the number of whole groups in
    // the list. It is 0 when k is not positive, which avoids a division by zero and leaves no
    // groups.
    mfGroupScale = k > 0 ? 1.0f / float(k) : 0.0f;
    const int m = int(float(n) * mfGroupScale);
    if (mnFlags & EMITTING) {
        for (int i = 0; i < P && first <= last; ++i) {
            Phantom& p = mPhantoms[i];
            // The last test keeps the sum below within the positions read this frame.
            if (i < m && k > 0 && first + k <= n) {
                V_t sum{};
                for (int j = first; j < first + k; ++j)
                    sum.x += mvPositions[j].x, sum.y += mvPositions[j].y, sum.z += mvPositions[j].z;
                p.position = V_t{{sum.x * mfGroupScale, sum.y * mfGroupScale, sum.z * mfGroupScale}};
                p.active = 1;
                first += k;
            } else
                p.active = 0;
        }
        return;
    }
    // Dying out: the groups come from the oldest end of the list.
    int j = n - 1;
    // Counts down so that high phantom numbers keep the old particles, as they do while emitting,
    // which fits their age-based radii. With 20 particles, five phantoms and k of 4, phantom 4
    // averages positions 19 to 16 and phantom 3 positions 15 to 12.
    for (int i = P - 1; i >= 0; --i) {
        Phantom& p = mPhantoms[i];
        if (i > P - m && k > 0) {
            V_t sum{};
            for (int q = j; q > j - k && q > 0; --q)
                sum.x += mvPositions[q].x, sum.y += mvPositions[q].y, sum.z += mvPositions[q].z;
            p.position = V_t{{sum.x * mfGroupScale, sum.y * mfGroupScale, sum.z * mfGroupScale}};
            p.active = 1;
            j -= k;
        } else
            p.active = 0;
    }
}

// Reads the positions, brings them into world space, groups them and then moves the containers.
// Each step uses the result of the one before, so the order matters.
void ParticleAttackComponent::UpdatePhantoms() {
    mnNumPositions = mpParticles ? mpParticles->GetParticlePositionList(mvPositions, kMaxPositions) : 0;
    // mvPositions has 40 slots; the clamp keeps the loops here and in Group inside it whatever
    // count was returned.
    if (mnNumPositions > kMaxPositions) mnNumPositions = kMaxPositions;
    // Positions of an emitter that is not in world space are relative to it.
    if (mpParticles && !(mpParticles->Params().flags & PARTICLES_WORLDSPACE)) {
        // Just the emitter's translation is added; no rotation is applied.
        const V_t& at = mpParticles->EmitterPos();
        for (int i = 0; i < mnNumPositions; ++i)
            mvPositions[i] = V_t{{mvPositions[i].x + at.x, mvPositions[i].y + at.y, mvPositions[i].z + at.z}};
    }
    Group();
    int active = 0;
    for (int i = 0; i < mnNumPhantoms; ++i)
        active += mPhantoms[i].active ? 1 : 0;
    // Traces when the number of active phantoms changes, not every frame.
    if (active != mnTracedActive) {
        mnTracedActive = active;
        const V_t& p = mPhantoms[0].position;
        OSHost_Trace("particle attack: %08x carries %d of %d phantoms on %d particles, the first at %.2f %.2f %.2f\n",
                     unsigned(mpContainer ? mpContainer->GetName() : 0), active, mnNumPhantoms, mnNumPositions,
                     double(p.x), double(p.y), double(p.z));
    }
    for (int i = 0; i < mnNumPhantoms; ++i) {
        Phantom& p = mPhantoms[i];
        ComponentContainer* c = p.container;
        if (!c || LevelSend::Gone(c)) continue;
        const V_t& at = p.active ? p.position : kParked;
        // Starts from the container's current matrix and replaces the translation row, so its
        // rotation and scale survive the move.
        Mtx_t m = *c->GetLocalMtx();
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z, m.m[3][3] = 1;
        c->SetLocalMtx(&m);
        c->EnableMovable();
    }
}

namespace {
LevelFactory<ParticleAttackComponent> gParticleAttackCompFact(ParticleAttackComponent::kTypeId,
                                                              sizeof(ParticleAttackParams), kParticleAttackRows, 11);
} // namespace

// A reference to this empty function from another file makes the linker take this object out of a
// static library, and with it the factory object above, which is built at start-up.
void ParticleAttackComponentFactoryForceLink() {}
