/*
 * Shatters an object into its child containers, pushes the pieces apart and later deletes them.
 * Three flag bits drive it: Break creates the children and clears IMPULSES_DONE if there is a
 * piece to push, Update calls GiveImpulses until no piece waits for its body, and only then may
 * the distance check delete the pieces. Unbreak undoes all this for a reset or for loading an
 * unbroken state.
 */
#include "physics/breakable_component.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/eng_math.h"
#include "core/player_query.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "host/physkit/physkit.h"
#include "physics/physical_base_component.h"

namespace {
constexpr u32 kPhysicalDynamic = Cinder::Crc32("physicaldynamic");

// The field name doubles as the data key and the offset: BROW(upspread) gives the key of
// "upspread" and offset 8. Renaming a field therefore cuts it off from its data.
#define BROW(f) {Cinder::Crc32(#f), CFT_FLOAT, offsetof(BreakableParams, f), 0, nullptr, 0}
// Each row carries its own offset, so the order here need not follow the struct. The count 10 is
// repeated in LoadParams and in the factory's Create and must change with the table.
const ComponentStructDescEntry kBreakableRows[10] = {
    {Cinder::Crc32("breakmessage"), CFT_WORD, offsetof(BreakableParams, breakmessage), 0, nullptr, 0},
    BROW(upimpulse),  BROW(upspread),    BROW(outimpulse),     BROW(outspread),      BROW(pointspread),
    BROW(hitfactor),  BROW(removedistance), BROW(hiddendistance), BROW(hiddentime),
};
#undef BROW

// -1.0 to 1.0 in steps of 0.02.
float Unit() {
    // The remainder runs from 0 to 100: 75 gives 0.5, 50 gives 0.
    return 0.02f * float((eng::rand() % 101) - 50);
}

V_t Pos(const ComponentContainer* c) {
    const Mtx_t* m = c->GetCompMtx();
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}

} // namespace

const V_t* (*BreakableComponent::spPlayerPos)(int) = Players_GetPos;

BreakableComponent::BreakableComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // Copies a whole block, so params must point at a full BreakableParams; with null the fields
    // keep their zeros.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

BreakableComponent::~BreakableComponent() = default; // the pieces are the container's

void BreakableComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 10, kBreakableRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void BreakableComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    // The first entry spells out std::pair, which fixes the element type for the bare braces after
    // it. The break message is an integer key and needs no such check.
    for (auto [v, what] : {std::pair{&mParams.upimpulse, "upimpulse"}, {&mParams.upspread, "upspread"},
                           {&mParams.outimpulse, "outimpulse"}, {&mParams.outspread, "outspread"},
                           {&mParams.pointspread, "pointspread"}, {&mParams.hitfactor, "hitfactor"},
                           {&mParams.removedistance, "removedistance"}, {&mParams.hiddentime, "hiddentime"},
                           {&mParams.hiddendistance, "hiddendistance"}})
        CheckFinite(v, 0, "BreakableComponent", what, owner);
}

void BreakableComponent::Message(int msg) {
    // Message 0 is ignored, so an object with no break message set does not break on it.
    if (msg && u32(msg) == mParams.breakmessage) Break(nullptr);
}

void BreakableComponent::Break(const V_t* hit) {
    // A broken object ignores further breaks until Unbreak, so a hit reported over many frames
    // creates the pieces once.
    if ((mvFlags & BROKEN) || !mpContainer) return;
    mpContainer->CreateChildren();
    // Starts as done and is cleared below for a piece that needs a push; with no such piece the
    // removal check can start at once.
    mvFlags |= IMPULSES_DONE;
    int i = 0;
    for (ComponentContainer* c = mpContainer->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!c->GetComponentByType(int(kPhysicalDynamic))) continue;
        if (i < kMaskBits) {
            mvFlags &= ~u32(IMPULSES_DONE);
            // Bits may be left over from an earlier break; three pieces clear bits 0 to 2.
            mvImpulseMask &= ~(1u << i);
        }
        ++i;
    }
    mvFlags |= BROKEN;
    mvFlags &= ~u32(PIECES_REMOVED);
    mfHiddenTimer = 0;
    // Without a hit the vector is zero, so hitfactor adds nothing to the pieces' speed.
    mvHit = hit ? *hit : V_t{};
    OSHost_Trace("breakable: %08x breaks, %d pieces, hit %.2f %.2f %.2f\n", unsigned(mpContainer->GetName()), i,
                 double(mvHit.x), double(mvHit.y), double(mvHit.z));
}

void BreakableComponent::Unbreak() {
    if (!(mvFlags & BROKEN)) return;
    if (mpContainer) mpContainer->DeleteChildren();
    mvFlags &= ~u32(BROKEN | PIECES_REMOVED);
    // Keeps Update from pushing children of an unbroken object. The impulse mask can stay as it
    // is, since Break clears the bits it needs.
    mvFlags |= IMPULSES_DONE;
}

void BreakableComponent::Update(float dt) {
    Component::Update(dt);
    if (!mpContainer) return;
    const u32 f = mvFlags;
    // A piece still waiting for its body holds back the removal of all of them.
    if ((f & BROKEN) && (f & IMPULSES_DONE) && !(f & PIECES_REMOVED))
        if (const V_t* player = spPlayerPos(0)) {
            const V_t at = Pos(mpContainer);
            const float dx = player->x - at.x, dy = player->y - at.y, dz = player->z - at.z;
            // Squares are compared to save a root. With removedistance 50 and the player off by
            // (30, 0, 40), d2 is 2500, not above 2500, so the pieces stay.
            const float d2 = dx * dx + dy * dy + dz * dz;
            bool remove = false;
            if (d2 > mParams.removedistance * mParams.removedistance)
                remove = true;
            else if (d2 > mParams.hiddendistance * mParams.hiddendistance &&
                     !(mpContainer->GetFlags() & ComponentContainer::RENDERED)) {
                // Coming nearer or being rendered for one frame starts the count again. With
                // hiddentime 5 and dt 0.5 the tenth frame reaches 5.0 and the eleventh removes the
                // pieces.
                mfHiddenTimer += dt;
                remove = mfHiddenTimer > mParams.hiddentime;
            } else
                mfHiddenTimer = 0;
            if (remove) {
                OSHost_Trace("breakable: %08x clears its pieces\n", unsigned(mpContainer->GetName()));
                mpContainer->DeleteChildren();
                mvFlags |= PIECES_REMOVED;
            }
        }
    if (!(mvFlags & IMPULSES_DONE)) GiveImpulses();
}

void BreakableComponent::GiveImpulses() {
    // Set first, then taken back below if a piece has no body yet.
    mvFlags |= IMPULSES_DONE;
    const V_t origin = Pos(mpContainer);
    int i = 0;
    for (ComponentContainer* c = mpContainer->GetFirstChild(); c; c = c->GetNextSibling()) {
        auto* body = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(kPhysicalDynamic)));
        if (!body) continue;
        // Counts children with a dynamic body component, not all children, in the same order as
        // Break. The mask bits mean the same piece in both loops only while the two count alike.
        const int bit = i++;
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
        if (bit >= kMaskBits || (mvImpulseMask & (1u << bit))) continue;
        hkpRigidBody* rb = body->GetRigidBody();
        if (!rb) {
            mvFlags &= ~u32(IMPULSES_DONE); // tried again next frame
            continue;
        }
        c->UpdateCompMtx();
        const V_t at = Pos(c);
        // Height is left out, so the outward push is level. A piece at (3, 2, 4) from an origin at
        // zero, with a length of 4.5, gets (2.7, 0, 3.6) before the upward part is set.
        V_t out{{at.x - origin.x, 0.0f, at.z - origin.z}};
        V_SetLength(&out, &out, mParams.outimpulse + mParams.outspread * Unit());
        out.y = mParams.upimpulse + mParams.upspread * Unit();
        const V_t speed{{out.x + mParams.hitfactor * mvHit.x, out.y + mParams.hitfactor * mvHit.y,
                         out.z + mParams.hitfactor * mvHit.z}};
        // An impulse is mass times change of speed, so multiplying by the mass sends heavy and
        // light pieces off equally fast.
        const float mass = rb->getMass();
        V_t offset;
        offset.z = Unit();
        offset.y = Unit();
        offset.x = Unit();
        // Pushing off the centre of mass also makes the piece spin; a pointspread of 0 applies the
        // impulse at the piece's own position.
        const float s = mParams.pointspread;
        rb->applyPointImpulse(hkVector4(speed.x * mass, speed.y * mass, speed.z * mass),
                              hkVector4(at.x + offset.x * s, at.y + offset.y * s, at.z + offset.z * s));
        // Marks the piece as served, so a later pass for a slower body does not push it twice.
        mvImpulseMask |= 1u << bit;
    }
}

void* BreakableComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, mvFlags & BROKEN);
}

void* BreakableComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor)) {
        // A loaded break skips the scattering: the pieces count as pushed and removed, and Break
        // does nothing while BROKEN is set.
        mvFlags |= BROKEN | PIECES_REMOVED | IMPULSES_DONE;
        if (mpContainer) mpContainer->DeleteChildren();
    } else
        Unbreak();
    return cursor;
}

void BreakableComponent::PersistenceReset() {
    Unbreak();
}

namespace {
class BreakableComponentFactory : public ComponentFactory {
  public:
    BreakableComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(BreakableComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(BreakableComponent::kTypeId), int(sizeof(BreakableParams)), kBreakableRows, 10);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        // The constructor copies the block, so params need not outlive this call.
        return new BreakableComponent(name, container, params);
    }
};
BreakableComponentFactory gBreakableCompFact;
} // namespace

void BreakableComponentFactoryForceLink() {}
