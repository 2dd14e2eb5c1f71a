// The pointer spring.
#include "physics/spring_action.h"

#include <cmath>

#include "core/boot_wii.h"
#include "core/hud_query.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "render/camera_manager.h"
#include "render/viewport.h"

namespace {
// The point `distance` along the camera ray through the pointer of `channel`; false without a camera.
bool PointerTarget(int channel, float distance, hkVector4* out) {
    Viewport* vp = CameraManager::GetViewPort(0);
    // The negated comparisons also reject a NaN screen size, and they protect the divisions by it
    // below.
    if (!vp || !vp->GetCamera() || !(ORTHO_W > 0) || !(ORTHO_H > 0)) return false;
    float x = 0, y = 0;
    Hud_GetCursorPos(&x, &y, channel);
    const float u = x / ORTHO_W, v = y / ORTHO_H;
    // The pointer's point 128 deep: back through the projection (its clip w is the depth) into
    // camera space, then through the camera to the world.
    const Mtx_t& proj = vp->proj;
    if (proj.m[0][0] == 0.0f || proj.m[1][1] == 0.0f || proj.m[3][2] == 0.0f) return false;
    // 256 * (u - 0.5) is 128 times the -1 to 1 screen coordinate. For u = 0.75 it is 64, half of
    // the depth 128; for u = 0.5 it is 0, on the camera's axis.
    const V_t p{{256.0f * (u - 0.5f) / proj.m[0][0], 256.0f * (v - 0.5f) / proj.m[1][1], 128.0f / proj.m[3][2]}};
    const Mtx_t& cam = vp->GetCamera()->mtx;
    V_t w;
    Mtx_MulV(&cam, &p, &w);
    const hkVector4 eye(cam.m[3][0], cam.m[3][1], cam.m[3][2]);
    hkVector4 dir(w.x - eye(0), w.y - eye(1), w.z - eye(2));
    // Dividing by this length leaves a pure direction, so the depth of 128 has no effect on how
    // far away the target lies.
    const float len = dir.length3();
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    const float k = -distance / len;
    out->set(eye(0) + dir(0) * k, eye(1) + dir(1) * k, eye(2) + dir(2) * k, 0.0f);
    return out->isOk3();
}
} // namespace

HavokPhysics::SpringAction::SpringAction(hkpRigidBody* body, const hkVector4& localPoint, float restLength,
                                         float stiffness, float damping, float distance, int cursorChannel)
    : hkpUnaryAction(body), mvLocalPoint(localPoint), mfRestLength(restLength), mfStiffness(stiffness),
      mfDamping(damping), mfDistance(distance), mnCursorChannel(cursorChannel) {
    mvForce.setZero4();
}

HavokPhysics::SpringAction::~SpringAction() {
    // The slot is cleared only while it still holds this spring, so a newer spring stored there is
    // not lost.
    if (mppHolder && *mppHolder == this) *mppHolder = nullptr;
}

// Finds the target and the anchor, then applies one force along the line between them: stiffness
// times stretch, less damping times the anchor's speed toward the target.
void HavokPhysics::SpringAction::applyAction(const hkStepInfo& stepInfo) {
    auto* body = static_cast<hkpRigidBody*>(m_entity);
    hkVector4 target;
    if (!body || !PointerTarget(mnCursorChannel, mfDistance, &target)) return;
    // The anchor: the body's point in world space.
    const hkTransform t = body->getTransform();
    const hkRotation& r = t.getRotation();
    hkVector4 anchor = t.getTranslation();
    for (int row = 0; row < 3; ++row)
        anchor(row) +=
            r(row, 0) * mvLocalPoint(0) + r(row, 1) * mvLocalPoint(1) + r(row, 2) * mvLocalPoint(2);
    hkVector4 d(target(0) - anchor(0), target(1) - anchor(1), target(2) - anchor(2));
    const float len = d.length3();
    // Too short to give a direction; going on would divide by a length near zero.
    if (len < 0.001f) return;
    // With both flags set the spring pushes when shorter than its rest length and pulls when
    // longer. Clearing one makes it act one way only.
    if (!mbActWhenCompressed && len < mfRestLength) return;
    if (!mbActWhenStretched && len > mfRestLength) return;
    const hkVector4 n(d(0) / len, d(1) / len, d(2) / len);
    // Velocity of the anchor: linear plus angular x (anchor - centre of mass).
    const hkVector4 com = body->getCenterOfMassInWorld();
    const hkVector4 arm(anchor(0) - com(0), anchor(1) - com(1), anchor(2) - com(2));
    hkVector4 spin;
    spin.setCross(body->getAngularVelocity(), arm);
    const hkVector4 lin = body->getLinearVelocity();
    const hkVector4 vel(lin(0) + spin(0), lin(1) + spin(1), lin(2) + spin(2));
    // With stiffness 10, rest length 1, length 3, damping 1.5 and a closing speed of 2, f is 10 *
    // 2 - 1.5 * 2 = 17. A negative f pushes the anchor away from the target.
    const float f = mfStiffness * (len - mfRestLength) - mfDamping * vel.dot3(n);
    mvForce.set(n(0) * f, n(1) * f, n(2) * f, 0.0f);
    if (!mvForce.isOk3()) {
        mvForce.setZero4();
        return;
    }
    body->activate();
    // Applied at the anchor and not at the centre of mass, so an off-centre pull also turns the
    // body.
    body->applyForce(stepInfo.m_deltaTime, mvForce, anchor);
}

// Returns null unless the body is in this world. The pointer returned carries no reference for the
// caller, who can set mppHolder to have its slot cleared when the spring is freed.
HavokPhysics::SpringAction* HavokPhysics::AddSpringAction(hkpRigidBody* body, const hkVector4& localPoint,
                                                          float restLength, float stiffness, float damping,
                                                          float distance, int cursorChannel) {
    if (!mpWorld || !body || body->getWorld() != mpWorld) return nullptr;
    auto* spring =
        new SpringAction(body, localPoint, restLength, stiffness, damping, distance, cursorChannel);
    // The world must take its reference before the creator's is dropped, or the spring would be
    // freed at once.
    mpWorld->addAction(spring);
    spring->removeReference(); // the world holds the only one
    return spring;
}
