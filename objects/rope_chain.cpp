// A rope over the physics world: one small sphere body per point, neighbours joined by stiff springs
// of one segment's length, held ends pinned to the world by ball-and-socket constraints. Persons and
// objects push the bodies, so the rope swings; the rope reads the points back each frame.
#include <vector>

#include "core/components/component_container.h"
#include "host/physkit/physkit.h"
#include "objects/rope_component.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"

namespace {

constexpr float kPointRadius = 0.1f;

hkVector4 Hk(const V_t& v) {
    return hkVector4(v.x, v.y, v.z);
}

class RopeChain : public RopeLinks {
  public:
    RopeChain(hkpWorld* world, PhysicalPropertyComponent* properties) : mpWorld(world), mpProps(properties) {}
    ~RopeChain() override {
        Unpin(mpStartPin);
        Unpin(mpEndPin);
        for (hkpConstraintInstance* c : mLinks)
            Drop(c);
        for (hkpRigidBody* b : mBodies) {
            if (b->getWorld()) mpWorld->removeEntity(b);
            b->removeReference();
        }
        if (mpShape) mpShape->removeReference();
    }

    bool Build(const RopePoint* points, int count, float segment, const V_t* holdStart,
               const V_t* holdEnd) override {
        if (count < 2 || !mpWorld) return false;
        mpShape = new hkpSphereShape(kPointRadius);
        const u32 filter = u32(HavokPhysics::GetNewCollisionGroup()) << 16 | LAYER_DYNAMIC_CHAIN;
        const Q_t none{0, 0, 0, 1};
        for (int i = 0; i < count; ++i) {
            // a held end's body starts where it is held
            const V_t* at = i == 0 && holdStart ? holdStart : i == count - 1 && holdEnd ? holdEnd : &points[i].pos;
            hkpRigidBody* b = HavokPhysics::CreateRigidBody(mpShape, at, &none, filter,
                                                            hkpMotion::MOTION_SPHERE_INERTIA, mpProps, nullptr,
                                                            nullptr);
            if (!b) return false;
            mBodies.push_back(b);
            mpWorld->addEntity(b);
        }
        for (int i = 0; i + 1 < count; ++i) {
            auto* data = new hkpStiffSpringConstraintData;
            data->setInBodySpace(hkVector4(0, 0, 0), hkVector4(0, 0, 0), segment);
            mLinks.push_back(Add(mBodies[size_t(i)], mBodies[size_t(i) + 1], data));
        }
        if (holdStart) mpStartPin = Pin(mBodies.front(), *holdStart);
        if (holdEnd) mpEndPin = Pin(mBodies.back(), *holdEnd);
        return true;
    }

    void Hold(const V_t&, const V_t&) override {}

    void Read(RopePoint* points, int count) override {
        for (int i = 0; i < count && size_t(i) < mBodies.size(); ++i) {
            const hkVector4 p = mBodies[size_t(i)]->getPosition();
            points[i].prev = points[i].pos;
            points[i].pos = V_t{{p(0), p(1), p(2)}};
        }
    }

    void FreeStart() override { Unpin(mpStartPin); }
    void FreeEnd() override { Unpin(mpEndPin); }

    void SetActive(bool on) override {
        // an inactive rope neither moves nor is in anyone's way
        for (hkpRigidBody* b : mBodies) {
            if (on && !b->getWorld()) mpWorld->addEntity(b);
            if (!on && b->getWorld()) mpWorld->removeEntity(b);
        }
        if (on) {
            for (hkpConstraintInstance* c : mLinks)
                if (c && !c->getWorld()) mpWorld->addConstraint(c);
            for (hkpConstraintInstance* c : {mpStartPin, mpEndPin})
                if (c && !c->getWorld()) mpWorld->addConstraint(c);
        }
    }

  private:
    hkpConstraintInstance* Add(hkpRigidBody* a, hkpRigidBody* b, hkpConstraintData* data) {
        auto* c = new hkpConstraintInstance(a, b, data);
        data->removeReference();
        mpWorld->addConstraint(c);
        return c;
    }
    hkpConstraintInstance* Pin(hkpRigidBody* body, const V_t& at) {
        auto* data = new hkpBallAndSocketConstraintData;
        data->setInBodySpace(hkVector4(0, 0, 0), Hk(at));
        return Add(body, nullptr, data);
    }
    void Drop(hkpConstraintInstance* c) {
        if (!c) return;
        if (c->getWorld()) mpWorld->removeConstraint(c);
        c->removeReference();
    }
    void Unpin(hkpConstraintInstance*& c) {
        Drop(c);
        c = nullptr;
    }

    hkpWorld* mpWorld;
    PhysicalPropertyComponent* mpProps;
    hkpShape* mpShape = nullptr;
    std::vector<hkpRigidBody*> mBodies;
    std::vector<hkpConstraintInstance*> mLinks;
    hkpConstraintInstance* mpStartPin = nullptr;
    hkpConstraintInstance* mpEndPin = nullptr;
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
