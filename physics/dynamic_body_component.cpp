/*
 * Keeps one rigid body's state in step with messages, calls and saved games. Requests change bits
 * in mvFlags and hand the component back to its factory through Relink; bodies are taken out of
 * the world here, but not put in. WANTED and DYNAMIC record what is asked for, IN_WORLD and
 * ACTION_IN_WORLD what is currently so. Loading and resetting set those requests first, then stop
 * the body and take it out.
 */
#include "physics/dynamic_body_component.h"

#include <cstring>

#include "core/components/component_container.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"

using namespace DynamicBody;

// ---- the saved record -------------------------------------------------------------------------------

void DynamicBody_Save(void* cursor, const hkpRigidBody* body, u32 flags, bool withPose) {
    auto* out = static_cast<u8*>(cursor);
    withPose = withPose && body;
    std::memset(out, 0, DynamicBody::kRecordSize);
    out[28] = (flags & WANTED) ? 1 : 0;
    out[29] = (flags & DYNAMIC) ? 1 : 0;
    out[30] = withPose ? 1 : 0;
    if (!withPose) return;
    V_t p;
    Q_t q;
    RigidBodyPose::OfBody(body, &p, &q);
    // Float i goes to byte 4 * i, so the rotation fills bytes 0-15 and p.x, the fifth float,
    // starts at byte 16.
    const float f[7] = {q.x, q.y, q.z, q.w, p.x, p.y, p.z};
    for (int i = 0; i < 7; ++i)
        WriteBEF32(out + 4 * i, f[i]);
}

void DynamicBody_Read(const void* cursor, bool* wanted, int* dynamic, bool* posed, Mtx_t* pose) {
    const auto* in = static_cast<const u8*>(cursor);
    float f[7];
    for (int i = 0; i < 7; ++i)
        f[i] = ReadBEF32(in + 4 * i);
    *wanted = in[28] != 0;
    *dynamic = int(s8(in[29]));
    bool finite = true;
    // NaN fails v == v; an infinity passes that but fails v - v == 0, which gives NaN.
    for (float v : f)
        finite = finite && v == v && v - v == 0;
    *posed = in[30] != 0 && finite;
    if (in[30] && !finite) OSReport("physicaldynamic: the saved pose is not a pose; the object starts where it stands\n");
    Q_t q{f[0], f[1], f[2], f[3]};
    const V_t p{{f[4], f[5], f[6]}};
    // Without a usable pose the caller's matrix is left unwritten and must not be read; the wanted
    // and dynamic values still count.
    if (*posed) {
        Q_Norm(&q);
        Mtx_QV(pose, &q, &p);
    }
}

// ---- the component ----------------------------------------------------------------------------------

void DynamicBodyComponent::DetachBody() {
    if (mpContainer) mpContainer->EnableOcclusion(1);
    // The body holds a bare pointer to this listener, so it must be unhooked before the component
    // goes.
    if (mpBody) mpBody->removeEntityActivationListener(this);
    if (hkpWorld* world = HavokPhysics::GetWorld(); world && (mvFlags & ACTION_IN_WORLD) && mpAction)
        world->removeAction(mpAction);
    if (mpAction) mpAction->removeReference();
    mpAction = nullptr;
}

// A keyframed body is never at rest here, however still it lies, and so keeps getting updates.
bool DynamicBodyComponent::IsAtRest() const {
    return mpBody && (mvFlags & IN_WORLD) && (mvFlags & DYNAMIC) && (mvFlags & WANTED) &&
           !(mvFlags & KEEP_CONTAINER_MTX) && !mpBody->isActive();
}

void DynamicBodyComponent::Hold(float dt) {
    if (!mpBody || !mpContainer) return;
    // Called by its qualified name, so the derived class's own update is passed over and only the
    // write-back follows.
    Component::Update(dt);
    WriteBack();
}

void DynamicBodyComponent::Relink() { OwnFactory()->Relink(this, RigidBodyFactory::PENDING); }

void DynamicBodyComponent::entityActivatedCallback(hkpEntity*) { OwnFactory()->Wake(this); }

void DynamicBodyComponent::TakeOut() {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world || !mpBody || !(mvFlags & IN_WORLD)) return;
    // Unlike RemoveAction, this keeps the reference in mpAction, so the same action can be added
    // again with the body.
    if ((mvFlags & ACTION_IN_WORLD) && mpAction) world->removeAction(mpAction);
    mvFlags &= ~u32(ACTION_IN_WORLD);
    world->removeEntity(mpBody);
    mvFlags &= ~u32(IN_WORLD);
}

void DynamicBodyComponent::Message(int msg) {
    const u32 key = u32(msg);
    // Zero is no message; without this test it would match any message field left at zero.
    if (!key) return;
    const Messages m = GetMessages();
    if (key == m.create)
        CreatePhysical();
    else if (key == m.destroy)
        DestroyPhysical();
    // A separate test, not a further else: one message may serve as both create and dynamic, and
    // then does both.
    if (key == m.dynamic)
        ActivateDynamic();
    else if (key == m.nondynamic)
        SetDynamic(0);
}

void DynamicBodyComponent::CreatePhysical() {
    mvFlags |= WANTED;
    Relink();
}

void DynamicBodyComponent::DestroyPhysical() {
    mvFlags &= ~u32(WANTED);
    Relink();
}

void DynamicBodyComponent::ActivateDynamic() {
    SetDynamic(1);
    // SetDynamic returns early for a body that is already dynamic, so a sleeping one is woken
    // here.
    if (mpBody) mpBody->activate();
    Relink();
}

void DynamicBodyComponent::SetDynamic(int on) {
    Relink();
    // Compared as truth values, so a loaded -1 counts as on.
    if ((on != 0) == ((mvFlags & DYNAMIC) != 0)) return;
    if (on)
        mvFlags |= DYNAMIC;
    else
        mvFlags &= ~u32(DYNAMIC);
    if (mpContainer) mpContainer->EnableOcclusion(on ? 0 : 1);
    if (!mpBody) return;
    mpBody->setMotionType(on ? hkpMotion::MOTION_DYNAMIC : hkpMotion::MOTION_KEYFRAMED,
                          HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    // Going keyframed takes the body out at once. OnLeaveSimulation runs first, while the body is
    // still in the world; TakeOut then clears IN_WORLD, so the test below marks the body for
    // reposing.
    if ((mvFlags & IN_WORLD) && !on) {
        OnLeaveSimulation();
        TakeOut();
    }
    if (!(mvFlags & IN_WORLD)) mvFlags |= REPOSE_ON_ADD; // one in the world keeps its pose
}

void DynamicBodyComponent::RemoveAction() {
    if (!(mvFlags & ACTION_IN_WORLD)) return;
    if (hkpWorld* world = HavokPhysics::GetWorld(); world && mpAction) world->removeAction(mpAction);
    mvFlags &= ~u32(ACTION_IN_WORLD);
    if (mpAction) mpAction->removeReference();
    mpAction = nullptr;
}

void DynamicBodyComponent::HandlePersistanceFlags(int hasPose, const Mtx_t* pose) {
    Relink();
    if (mpBody) RigidBodyPose::StopBody(mpBody);
    TakeOut();
    if (mpBody && hasPose && pose) {
        V_t p;
        Q_t q;
        RigidBodyPose::OfMtx(pose, &p, &q);
        RigidBodyPose::Place(mpBody, p, q);
        return;
    }
    mvFlags |= REPOSE_ON_ADD;
    // With no body to place, the container's matrix carries the loaded pose, and the flag marks
    // that it must be kept.
    if (hasPose && pose && mpContainer) {
        mvFlags |= KEEP_CONTAINER_MTX;
        mpContainer->SetCompMtx(pose);
    }
}

void* DynamicBodyComponent::PersistenceSave(void* cursor) {
    // No pose is stored for a keyframed body or one still waiting to be reposed.
    DynamicBody_Save(cursor, mpBody, mvFlags, mpBody && (mvFlags & DYNAMIC) && !(mvFlags & REPOSE_ON_ADD));
    return static_cast<u8*>(cursor) + kRecordSize;
}

void* DynamicBodyComponent::PersistenceLoad(void* cursor) {
    bool wanted, posed;
    int dynamic;
    Mtx_t pose;
    DynamicBody_Read(cursor, &wanted, &dynamic, &posed, &pose);
    if (wanted)
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
    // Must come before the next line, which reads the DYNAMIC flag set here: a pose saved with a
    // nondynamic state is not applied.
    SetDynamic(dynamic);
    HandlePersistanceFlags(posed && (mvFlags & DYNAMIC), posed ? &pose : nullptr);
    return static_cast<u8*>(cursor) + kRecordSize;
}

void DynamicBodyComponent::PersistenceReset() {
    if (WantedAtStart())
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
    SetDynamic(DynamicAtStart() ? 1 : 0);
    if (mpBody) RigidBodyPose::StopBody(mpBody);
    TakeOut();
    // back to where it is placed: a pose loaded before the body existed is let go
    mvFlags &= ~u32(KEEP_CONTAINER_MTX);
    mvFlags |= REPOSE_ON_ADD;
    Relink();
}
