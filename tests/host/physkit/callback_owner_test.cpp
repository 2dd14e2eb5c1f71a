// Phantom and bounding-volume callbacks that remove and release their owner, the next object of the
// world's list, another body or the body they hear of. The world holds the only reference on each, so
// any later read of a removed object is a use after free (the sanitizer build shows it).
#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
enum class Owner { AabbPhantom, BvPhantom, BvBody };
enum class Event { Enter, Leave };
enum class Via { Step, RemoveBody };
enum class Victim { Self, Next, OtherBody, HeardBody };

// What a callback removes, once, on the first event of its kind.
struct Ender {
    hkpWorld* world = nullptr;
    Event on = Event::Enter;
    Victim victim = Victim::Self;
    hkpWorldObject* self = nullptr;
    hkpWorldObject* next = nullptr;
    hkpWorldObject* balls[2] = {};
    int fired = 0;
    void hear(Event e, const hkpCollidable* other) {
        if (e != on || fired++) return;
        hkpWorldObject* v = self;
        if (victim == Victim::Next) v = next;
        if (victim == Victim::HeardBody) v = other->getOwner();
        if (victim == Victim::OtherBody) v = other->getOwner() == balls[0] ? balls[1] : balls[0];
        if (v->getCollidable()->getType() == HK_BROADPHASE_HANDLE_PHANTOM)
            world->removePhantom(static_cast<hkpPhantom*>(v));
        else
            world->removeEntity(static_cast<hkpEntity*>(v));
    }
};

struct EndingListener : hkpPhantomOverlapListener {
    Ender* ender = nullptr;
    void collidableAddedCallback(const hkpCollidableAddedEvent& e) override {
        if (ender) ender->hear(Event::Enter, e.m_collidable);
    }
    void collidableRemovedCallback(const hkpCollidableRemovedEvent& e) override {
        if (ender) ender->hear(Event::Leave, e.m_collidable);
    }
};

struct EndingShape : hkpPhantomCallbackShape {
    Ender* ender = nullptr;
    void phantomEnterEvent(const hkpCollidable*, const hkpCollidable* other,
                           const hkpCollisionInput&) override {
        if (ender) ender->hear(Event::Enter, other);
    }
    void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable* other) override {
        if (ender) ender->hear(Event::Leave, other);
    }
};

// One watcher of the owner's kind around the origin; the world holds its only reference.
hkpWorldObject* AddWatcher(hkpWorld* world, Owner kind, EndingListener& listener, EndingShape*& shape) {
    if (kind == Owner::AabbPhantom) {
        auto* p = new hkpAabbPhantom(hkAabb(hkVector4(-2, -2, -2), hkVector4(2, 2, 2)));
        p->addPhantomOverlapListener(&listener);
        world->addPhantom(p);
        p->removeReference();
        return p;
    }
    shape = new EndingShape();
    auto* sphere = new hkpSphereShape(2);
    auto* bv = new hkpBvShape(sphere, shape);
    hkpWorldObject* o = nullptr;
    if (kind == Owner::BvPhantom) {
        auto* p = new hkpSimpleShapePhantom(bv, hkTransform());
        world->addPhantom(p);
        p->removeReference();
        o = p;
    } else {
        o = AddBody(world, bv, hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
    }
    bv->removeReference();
    sphere->removeReference();
    shape->removeReference(); // the bounding shape holds it
    return o;
}

int WorldObjects(const hkpWorld* w) {
    return int(w->getRigidBodies().size() + w->getPhantoms().size());
}
} // namespace

TEST(PhyskitCallbackOwner, EveryCallbackMayRemoveAndReleaseItsOwnerItsNeighboursOrTheBodyItHears) {
    for (Owner owner : {Owner::AabbPhantom, Owner::BvPhantom, Owner::BvBody})
        for (Event event : {Event::Enter, Event::Leave})
            for (Via via : {Via::Step, Via::RemoveBody})
                for (Victim victim : {Victim::Self, Victim::Next, Victim::OtherBody, Victim::HeardBody}) {
                    if (event == Event::Enter && via == Via::RemoveBody) continue;
                    SCOPED_TRACE(testing::Message() << "owner " << int(owner) << " event " << int(event)
                                                    << " via " << int(via) << " victim " << int(victim));
                    hkpWorld* world = NewWorld(0);
                    Ender ender;
                    ender.world = world;
                    ender.on = event;
                    ender.victim = victim;
                    EndingListener selfListener, nextListener;
                    EndingShape *selfShape = nullptr, *nextShape = nullptr;
                    ender.self = AddWatcher(world, owner, selfListener, selfShape);
                    ender.next = AddWatcher(world, owner, nextListener, nextShape);
                    selfListener.ender = &ender;
                    if (selfShape) selfShape->ender = &ender;
                    // Two balls far away; both enter in the same step.
                    for (int i = 0; i < 2; ++i)
                        ender.balls[i] = AddSphere(world, hkVector4(20, float(i), 0), 0.3f);
                    const auto place = [&](float x) {
                        for (int i = 0; i < 2; ++i)
                            if (ender.balls[i] && ender.balls[i]->getWorld() == world)
                                static_cast<hkpRigidBody*>(ender.balls[i])
                                    ->setPosition(hkVector4(x, 0.5f * i, 0));
                    };
                    Step(world, 1);
                    place(0);
                    Step(world, 1);
                    if (event == Event::Leave) {
                        ASSERT_EQ(ender.fired, 0);
                        if (via == Via::Step) {
                            place(20);
                            Step(world, 1);
                        } else {
                            world->removeEntity(static_cast<hkpEntity*>(ender.balls[0]));
                        }
                    }
                    EXPECT_GE(ender.fired, 1);
                    // One object fewer, or two when the test removed a ball the callback did not.
                    const bool testRemoved = via == Via::RemoveBody;
                    const bool same = testRemoved && victim == Victim::HeardBody;
                    EXPECT_EQ(WorldObjects(world), 4 - 1 - (testRemoved && !same ? 1 : 0));
                    // The world goes on: more steps, bodies moving through what is left.
                    for (int i = 0; i < 2; ++i)
                        ender.balls[i] = nullptr;
                    AddSphere(world, hkVector4(0, 0, 0), 0.3f)->setLinearVelocity(hkVector4(5, 0, 0));
                    Step(world, 30);
                    world->removeReference();
                }
}
