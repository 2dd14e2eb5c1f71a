// A rope over the physics world: one small sphere body per point, neighbours joined by the kit's
// chain of ball-socket links (each link at the middle of its segment), held ends pinned to the world
// by ball-and-socket joints. Persons and objects push the bodies, so the rope swings; the rope reads
// the points back each frame.
#include <vector>

#include "core/components/component_container.h"
#include "host/physkit/physkit.h"
#include "objects/rope_component.h"
#include "physics/collision_layers.h"
#include "physics/constraints.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"

namespace {

constexpr float kPointRadius = 0.1f;
constexpr float kLinkTau = 0.6f; // the kit's default stiffness

class RopeChain : public RopeLinks {
  public:
    RopeChain(hkpWorld* world, PhysicalPropertyComponent* properties) : mpWorld(world), mpProps(properties) {}
    ~RopeChain() override {
        PhysicsConstraints::Remove(mpStartPin);
        PhysicsConstraints::Remove(mpEndPin);
        PhysicsConstraints::Remove(mpLinks);
        for (hkpRigidBody* b : mBodies) {
            if (b->getWorld()) mpWorld->removeEntity(b);
            b->removeReference();
        }
        if (mpShape) mpShape->removeReference();
    }

    bool Build(const RopePoint* points, int count, float, const V_t* holdStart, const V_t* holdEnd) override {
        if (count < 2 || !mpWorld) return false;
        mpShape = new hkpSphereShape(kPointRadius);
        const u32 filter = u32(HavokPhysics::GetNewCollisionGroup()) << 16 | LAYER_DYNAMIC_CHAIN;
        const Q_t none{0, 0, 0, 1};
        std::vector<V_t> at(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // a held end's body starts where it is held
            at[size_t(i)] = i == 0 && holdStart ? *holdStart : i == count - 1 && holdEnd ? *holdEnd : points[i].pos;
            hkpRigidBody* b = HavokPhysics::CreateRigidBody(mpShape, &at[size_t(i)], &none, filter,
                                                            hkpMotion::MOTION_SPHERE_INERTIA, mpProps, nullptr,
                                                            nullptr);
            if (!b) return false;
            mBodies.push_back(b);
            mpWorld->addEntity(b);
        }
        // The bodies start unturned: each link's pivot is half its segment from either body.
        std::vector<V_t> prev(static_cast<size_t>(count - 1)), next(static_cast<size_t>(count - 1));
        for (size_t i = 0; i + 1 < size_t(count); ++i) {
            const V_t half{{0.5f * (at[i + 1].x - at[i].x), 0.5f * (at[i + 1].y - at[i].y),
                            0.5f * (at[i + 1].z - at[i].z)}};
            prev[i] = half;
            next[i] = V_t{{-half.x, -half.y, -half.z}};
        }
        mpLinks = PhysicsConstraints::AddChain(mBodies.data(), count, prev.data(), next.data(), kLinkTau);
        if (!mpLinks) return false;
        if (holdStart) mpStartPin = PhysicsConstraints::AddBallSocket(mBodies.front(), nullptr, mvStartAt = *holdStart);
        if (holdEnd) mpEndPin = PhysicsConstraints::AddBallSocket(mBodies.back(), nullptr, mvEndAt = *holdEnd);
        return true;
    }

    // A holder that moved takes its end along: the pin is made again where it now holds (the rope
    // calls this only while it is active, its bodies in the world).
    void Hold(const V_t& start, const V_t& end) override {
        if (mpStartPin && Moved(mvStartAt, start)) Repin(mpStartPin, mBodies.front(), start, &mvStartAt);
        if (mpEndPin && Moved(mvEndAt, end)) Repin(mpEndPin, mBodies.back(), end, &mvEndAt);
    }

    void Read(RopePoint* points, int count) override {
        for (int i = 0; i < count && size_t(i) < mBodies.size(); ++i) {
            const hkVector4 p = mBodies[size_t(i)]->getPosition();
            points[i].prev = points[i].pos;
            points[i].pos = V_t{{p(0), p(1), p(2)}};
        }
    }

    void FreeStart() override { PhysicsConstraints::Remove(mpStartPin); }
    void FreeEnd() override { PhysicsConstraints::Remove(mpEndPin); }

    void SetActive(bool on) override {
        // an inactive rope neither moves nor is in anyone's way (its joints leave with its bodies)
        for (hkpRigidBody* b : mBodies) {
            if (on && !b->getWorld()) mpWorld->addEntity(b);
            if (!on && b->getWorld()) mpWorld->removeEntity(b);
        }
        if (on)
            for (hkpConstraintInstance* c : {static_cast<hkpConstraintInstance*>(mpLinks), mpStartPin, mpEndPin})
                if (c && !c->getWorld()) mpWorld->addConstraint(c);
    }

  private:
    static bool Moved(const V_t& a, const V_t& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz > 1e-6f;
    }
    static void Repin(hkpConstraintInstance*& c, hkpRigidBody* body, const V_t& at, V_t* pinnedAt) {
        PhysicsConstraints::Remove(c);
        c = PhysicsConstraints::AddBallSocket(body, nullptr, at);
        *pinnedAt = at;
        body->activate();
    }

    hkpWorld* mpWorld;
    PhysicalPropertyComponent* mpProps;
    hkpShape* mpShape = nullptr;
    std::vector<hkpRigidBody*> mBodies;
    hkpConstraintChainInstance* mpLinks = nullptr;
    hkpConstraintInstance* mpStartPin = nullptr;
    hkpConstraintInstance* mpEndPin = nullptr;
    V_t mvStartAt{}, mvEndAt{};
};

} // namespace

RopeLinks* RopeChain_Make(RopeComponent* rope) {
    hkpWorld* world = HavokPhysics::GetWorld();
    ComponentContainer* c = rope->GetContainer();
    if (!world || !c) return nullptr;
    auto* props = static_cast<PhysicalPropertyComponent*>(c->GetComponentByType(int(PhysicalPropertyComponent::kTypeId)));
    if (!props) return nullptr;
    return new RopeChain(world, props);
}
