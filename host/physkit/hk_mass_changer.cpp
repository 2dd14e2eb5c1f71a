// Physics kit: the pairwise mass changer.
//
// Bullet solves each body with one mass, so the pair's share is set after the step: the change of the
// two bodies' relative velocity along the pair's contact normal is kept, and split between them in
// the ratio of the changed inverse masses (their common change stays as it was), positions moved by
// the same velocity over the step.
#include "host/physkit/hk_mass_changer.h"

#include <algorithm>
#include <vector>

#include "host/os/host_alloc.h"
#include "host/physkit/world_bullet.h"

namespace {
HostVector<hkpCollisionMassChangerUtil*>& Live() {
    static HostVector<hkpCollisionMassChangerUtil*> live; // plain memory: it outlives kit memory set-ups
    return live;
}
hkReal Dot3(const hkVector4& a, const hkVector4& b) {
    return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}
} // namespace

hkpCollisionMassChangerUtil::hkpCollisionMassChangerUtil(hkpRigidBody* bodyA, hkpRigidBody* bodyB,
                                                         hkReal inverseMassA, hkReal inverseMassB)
    : m_bodyA(bodyA), m_bodyB(bodyB), m_inverseMassA(inverseMassA), m_inverseMassB(inverseMassB) {
    if (m_bodyA) m_bodyA->addReference();
    if (m_bodyB) m_bodyB->addReference();
    hkpWorld* world = bodyA ? bodyA->getWorld() : nullptr;
    if (!world || !bodyB || bodyB->getWorld() != world || bodyA == bodyB) return;
    for (hkpCollisionMassChangerUtil* u : Live())
        if (u->getWorld() == world &&
            ((u->m_bodyA == bodyA && u->m_bodyB == bodyB) || (u->m_bodyA == bodyB && u->m_bodyB == bodyA)))
            return;
    Live().push_back(this);
    world->addAction(this);
}

hkpCollisionMassChangerUtil::~hkpCollisionMassChangerUtil() {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (m_bodyA) m_bodyA->removeReference();
    if (m_bodyB) m_bodyB->removeReference();
}

void hkpCollisionMassChangerUtil::getEntities(hkArray<hkpEntity*>& out) {
    out.push_back(m_bodyA);
    out.push_back(m_bodyB);
}

void hkpCollisionMassChangerUtil::applyAction(const hkStepInfo&) {
    m_velocityA = m_bodyA->getLinearVelocity();
    m_velocityB = m_bodyB->getLinearVelocity();
}

void hkpCollisionMassChangerUtil::applyAfterStep(const hkStepInfo& stepInfo) {
    hkpWorld* world = getWorld();
    const btCollisionObject* a = m_bodyA->getBulletObject();
    const btCollisionObject* b = m_bodyB->getBulletObject();
    btCollisionDispatcher& d = world->bullet()->dispatcher;
    btVector3 normal(0, 0, 0); // from B to A
    for (int i = 0; i < d.getNumManifolds(); ++i) {
        const btPersistentManifold* m = d.getManifoldByIndexInternal(i);
        const bool ab = m->getBody0() == a && m->getBody1() == b;
        const bool ba = m->getBody0() == b && m->getBody1() == a;
        if (!ab && !ba) continue;
        for (int c = 0; c < m->getNumContacts(); ++c) {
            const btManifoldPoint& p = m->getContactPoint(c);
            if (p.getDistance() > world->getCollisionTolerance()) continue;
            normal += ab ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
        }
    }
    if (normal.length2() < 1e-12f) return;
    const hkVector4 n = toHk(normal.normalized());
    const hkReal sum = m_inverseMassA + m_inverseMassB;
    const hkReal trueSum = m_bodyA->getMassInv() + m_bodyB->getMassInv();
    if (!(sum > 0) || !(trueSum > 0)) return;
    hkVector4 va = m_bodyA->getLinearVelocity(), vb = m_bodyB->getLinearVelocity();
    const hkReal dA = Dot3(va, n) - Dot3(m_velocityA, n);
    const hkReal dB = Dot3(vb, n) - Dot3(m_velocityB, n);
    // dA = c + J iA, dB = c - J iB with the true inverse masses; the change c both took alike (gravity)
    // stays, the parting dA - dB is kept and shared by the changed ones.
    const hkReal apart = dA - dB;
    const hkReal common = dA - apart * m_bodyA->getMassInv() / trueSum;
    const hkReal wantA = common + apart * m_inverseMassA / sum;
    const hkReal wantB = common - apart * m_inverseMassB / sum;
    const hkReal dt = stepInfo.m_deltaTime;
    const auto move = [&](hkpRigidBody* body, hkVector4 v, hkReal by) {
        if (body->isFixedOrKeyframed() || by == 0) return;
        hkVector4 dv;
        dv.setMul4(by, n);
        v.setAdd4(v, dv);
        body->setLinearVelocity(v);
        hkVector4 p = body->getPosition();
        dv.setMul4(by * dt, n);
        p.setAdd4(p, dv);
        body->setPosition(p);
    };
    move(m_bodyA, va, wantA - dA);
    move(m_bodyB, vb, wantB - dB);
}
