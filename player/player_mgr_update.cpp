// The player manager's frame: the camera input rule and camera switch, one- and two-player play,
// view keeping, safe positions, the interaction prompt and the join sequence of player 2.
#include <cmath>
#include <utility>

#include "anim/character.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/vector.h"
#include "core/cutscene_query.h"
#include "host/physkit/physkit.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "player/ballnchain_camera.h"
#include "player/camera_aim.h"
#include "player/camera_fixed.h"
#include "player/camera_rail.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "player/player.h"
#include "player/player_mgr.h"
#include "player/player_interact_text.h"
#include "player/player_mgr_internal.h"
#include "player/player_phantom_listener.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "ui/overlay.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr u32 kBtnA = 0x80000;
// One bone index serves both the aim camera and the character, so leaving aim in ApplyCameraChange
// resets the same bone that aiming bent.
constexpr int kAimBone = 33;
constexpr u32 kBtnZ = 0x100000;
// Step 1 of the join sets joinTimer to 0.5 and step 2 waits until it exceeds 0.5 + 0.2 = 0.7,
// which at 60 frames per second gives the probe about a dozen frames to report an overlap.
constexpr float kProbeTime = 0.2f;

// Null means no controller manager or no such controller, so callers test the result before
// reading buttons from it.
Input* ControllerRecord(int i) {
    return ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPlayerInput(i) : nullptr;
}

float Length(const V_t& v) {
    return std::sqrt(V_Dot(&v, &v));
}

// The test is per axis, not a distance: with d = 0.5 a move of 0.4 on all three axes does not
// count, though it is about 0.69 long, while 0.5 on a single axis does.
bool DiffersByAtLeast(const V_t& a, const V_t& b, float d) {
    return std::fabs(a.x - b.x) >= d || std::fabs(a.y - b.y) >= d || std::fabs(a.z - b.z) >= d;
}

// The distance per axis of a new safe position and of a raise of the spawn spot: at least the least of its
// row's range. Below it (0) every frame makes player 1's own spot the spawn spot, and the join would probe
// that spot for good.
constexpr float kMinCreatePlayerDis = 0.5f;
// A descriptor value of 0.2 gives 0.5 here, while 2 stays 2.
float CreatePlayerDis(const PlayerMgrDesc* d) {
    return std::fmax(d->createplayerdis, kMinCreatePlayerDis);
}
} // namespace

void PlayerMgr::Update(float dt) {
    if (mpPlayerMgr) mpPlayerMgr->UpdateInternal(dt);
}

// Makes the camera of cameraMode current for player 1. The outgoing camera is read first because
// each blend starts from it. If the wanted camera does not exist, the old one stays current, and
// UpdateInternal still clears the request in that frame.
void PlayerMgr::ApplyCameraChange() {
    PlayerSlot& s = slots[0];
    BaseCamera* from = s.currentCamera;
    switch (cameraMode) {
    case CAM_RAIL:
        if (!s.railCamera) return;
        s.railCamera->Blend(from);
        if (from && from == s.followCamera) s.railCamera->mnFlags |= CameraRail::FLAG_FROM_FOLLOW;
        s.currentCamera = s.railCamera;
        break;
    case CAM_FIXED:
        if (!s.fixedCamera) return;
        s.fixedCamera->Blend(from);
        s.currentCamera = s.fixedCamera;
        break;
    case CAM_FOLLOW:
        if (!s.followCamera) return;
        s.followCamera->Blend(from);
        s.currentCamera = s.followCamera;
        break;
    case CAM_AIM:
        // Current at once, without a blend; the aim bone bends with the pitch.
        if (!s.aimCamera) return;
        s.currentCamera = s.aimCamera;
        s.aimCamera->SetBoneIndex(kAimBone);
        return;
    default:
        return;
    }
    // Reached by the rail, fixed and follow modes alone, since aim returns above. It takes the
    // bend out of the aim bone, which would otherwise stay after the view is handed back.
    if (s.aimCamera) s.aimCamera->SetBoneIndex(0);
    PersonSim* p1 = GetPersonSim(0);
    if (p1 && p1->mpCharacter) {
        V_t axis{{1, 0, 0}};
        p1->mpCharacter->SetBoneRotation(kAimBone, 0, &axis, 0, 0);
    }
}

// Z held looks over the hero's shoulder through the aim camera; letting go hands the view back to the
// camera that had it.
void PlayerMgr::UpdateAimRequest() {
    // A player who goes away, or a cutscene that takes control, counts as letting go of Z, so the
    // aim view also ends then.
    const Input* in = ControllerRecord(0);
    const bool held = in && (Input_WorldHeld(in) & kBtnZ) && slots[0].player && slots[0].aimCamera &&
                      !(Cutscene_IsPlaying() && !Cutscene_IsPlayerControl());
    if (held && cameraMode != CAM_AIM) {
        // Saved on entering aim and not while it lasts, so the return mode cannot become CAM_AIM
        // itself, which would leave no way back.
        aimReturnMode = cameraMode;
        cameraMode = CAM_AIM;
        cameraChangeRequested = 1;
    } else if (!held && cameraMode == CAM_AIM) {
        cameraMode = aimReturnMode;
        cameraChangeRequested = 1;
    }
}

// Both slots must hold a player. Halts and beams are decided before the two player updates so that
// they act in the same frame, and the centre is computed afterwards from the new positions.
void PlayerMgr::UpdateTwoPlayers() {
    Player* p1 = slots[0].player;
    Player* p2 = slots[1].player;
    CamGame* cam = CameraManager::mpMgr ? CameraManager::GetActiveCamera() : nullptr;
    const V_t eye = cam ? cam->cam.eye : V_t{};
    V_t C, P1, P2, A, B;
    V_SubV(&C, &centre, &eye);
    // The view test uses the position a tenth of the last velocity ahead, so a player running
    // outwards is halted before the edge is reached.
    V_AddVK(&P1, p1->GetPos(), &p1->mvLastVelocity, 0.1f);
    V_AddVK(&P2, p2->GetPos(), &p2->mvLastVelocity, 0.1f);
    V_SubV(&A, &P1, &eye);
    V_SubV(&B, &P2, &eye);
    const float dC = Length(C), d1 = Length(A), d2 = Length(B);
    // The length checks protect the divisions below. Without a camera the eye is the origin and
    // the view tests are skipped, but the distance limit further down still applies.
    if (cam && dC > 0 && d1 > 0 && d2 > 0) {
        const float fov = cam->cam.fov, aspect = cam->cam.aspect;
        // h is the cosine of half the narrower view angle: fov 60 with aspect 1.5 takes min(60,
        // 90) = 60, so h = cos 30 = 0.866. c1 and c2 are cosines against the line from eye to
        // centre, so larger means nearer the middle.
        const float h = std::cos(0.5f * std::fmin(fov, fov * aspect) * kPi / 180.0f);
        const float c1 = V_Dot(&A, &C) / (d1 * dC), c2 = V_Dot(&B, &C) / (d2 * dC);
        switch (PlayerMgr_ViewAction(c1, h)) {
        case VIEW_BEAM:
            p1->Beam(&spawnPos, p2->GetAngle());
            break;
        case VIEW_HALT:
            p1->mnFlags |= Player::PF_HALT;
            break;
        default:
            break;
        }
        switch (PlayerMgr_ViewAction(c2, h)) {
        case VIEW_BEAM:
            p2->Beam(&spawnPos, p1->GetAngle());
            break;
        case VIEW_HALT:
            p2->mnFlags |= Player::PF_HALT;
            break;
        default:
            break;
        }
    }
    V_t AB;
    V_SubV(&AB, &A, &B);
    // The eye cancels out of A - B, leaving the gap between the two predicted positions. It is
    // compared squared, so maxdissq is a squared distance.
    if (V_Dot(&AB, &AB) > desc->maxdissq) {
        p1->mnFlags |= Player::PF_HALT;
        p2->mnFlags |= Player::PF_HALT;
    }
    p1->Update(ControllerRecord(0), mfFrameDt);
    // The update may end the mission's players; read the slots again.
    p1 = slots[0].player;
    p2 = slots[1].player;
    if (p2) p2->Update(ControllerRecord(1), mfFrameDt);
    p1 = slots[0].player;
    p2 = slots[1].player;
    // d1 and d2 were measured before the updates. Their sum must be above zero because it is the
    // divisor of the weighting.
    if (p1 && p2 && d1 + d2 > 0) centre = PlayerMgr_WeightedCentre(*p1->GetPos(), *p2->GetPos(), d1, d2);
}

void PlayerMgr::UpdateInternal(float dt) {
    mfFrameDt = dt;
    PlayerSlot& s = slots[0];
    Player* p1 = s.player;

    // 1. Whether the camera gets player 1's input.
    bool noInput = (s.currentCamera && s.currentCamera->IsLocked()) ||
                   (Cutscene_IsPlaying() && !Cutscene_IsPlayerControl());
    if (p1) {
        const u32 f = p1->mnFlags;
        const bool onlyInputWhileLocked =
            (f & (Player::PF_MOVEMENT_LOCKED | Player::PF_CAMERA_INPUT_WHILE_LOCKED)) ==
            Player::PF_CAMERA_INPUT_WHILE_LOCKED;
        if ((f & (Player::PF_NO_CAMERA_INPUT | Player::PF_MOVEMENT_LOCKED)) && !onlyInputWhileLocked)
            noInput = true;
    }

    // 2. A requested camera takes over at once.
    UpdateAimRequest();
    if (cameraChangeRequested) ApplyCameraChange();

    // 3, 4. The players.
    if (ControllerRecord(1) && slots[1].player && player2Active == 1 && player2Pending == 0 && p1) {
        // Player 2 is updated nowhere else in this frame, so while the join is pending only player
        // 1 moves.
        UpdateTwoPlayers();
    } else {
        if (p1) {
            p1->Update(ControllerRecord(0), dt);
            // The update may have removed the player, so p1 is dereferenced only if the slot still
            // holds it.
            if (slots[0].player == p1) centre = *p1->GetPos();
        }
        if ((ControllerRecord(1) || player2Active == 1) && isInLevel == 1 && slots[0].player) {
            UpdateJoin(dt);
            if (mpPlayerMgr != this) return; // a mission function it called ended the manager
        }
    }
    p1 = slots[0].player;

    // 5. The camera follows the centre.
    if (bUpdatePlayerMtx && s.currentCamera && p1 && p1->mpPersonSim) {
        // A copy of player 1's matrix with its position replaced by the centre: the camera keeps
        // player 1's orientation but follows the point between the two players. With one player
        // the centre is that player's own position.
        Mtx_t m = p1->mpPersonSim->mMtx;
        m.m[3][0] = centre.x, m.m[3][1] = centre.y, m.m[3][2] = centre.z;
        s.currentCamera->SetPlayerMtx(&m);
    }

    // 6, 7. The camera's frame.
    cameraChangeRequested = 0;
    if (BaseCamera* cam = s.currentCamera) {
        // A null input withholds the stick from the camera, but it is still updated with dt, so
        // following and blending go on.
        cam->Update(noInput || !p1 ? nullptr : p1->mpPlayerInput, dt);
        float speed = 0;
        // Height is left out so that a jump or fall does not count as speed: a velocity of (3, 5,
        // 4) gives 5.
        if (const V_t* v = p1 ? p1->GetVel() : nullptr) speed = std::sqrt(v->x * v->x + v->z * v->z);
        cam->SetSpeed(speed);
    }

    // 8. Safe positions.
    if (p1 && p1->mpPersonSim && DiffersByAtLeast(*p1->GetPos(), lastSafePos, CreatePlayerDis(desc)) &&
        !p1->mpPersonSim->IsInAir()) {
        // The spawn spot trails the last safe spot by one step. With a distance of 0.5, a player
        // walking from x = 0 has spawn 0 and safe 0.5 at x = 0.5, then spawn 0.5 and safe 1 at x =
        // 1, so player 2 does not appear on top of player 1. Spots in the air are not taken.
        spawnPos = lastSafePos;
        lastSafePos = *p1->GetPos();
    }

    // 9. The interaction prompt.
    if (Overlay::mpOverlay) {
        int texts = 0;
        for (const PlayerSlot& slot : slots)
            if (slot.player) texts += slot.player->mnNumActivatedText;
        if (texts > 0) {
            Overlay::SetMessageDisplay(&PlayerInteractText::Instance());
            Overlay::ChangeMessageCount(1);
        } else {
            Overlay::ChangeMessageCount(-1);
        }
    }
}

// A state machine that runs one step per frame: 0 waits for a request, 1 places the probe, 2 reads
// it and creates player 2, 3 to 5 wait for loading and the overlay, and 6 reveals the player. Slot
// 0 must hold a player, which the caller checks.
void PlayerMgr::UpdateJoin(float dt) {
    joinTimer += dt;
    // Lets a join already marked pending and active start without the button press.
    if (player2Pending && player2Active && joinStep == 0) joinStep = 1;
    Player* p1 = slots[0].player;
    PersonSim* person1 = p1->mpPersonSim;
    switch (joinStep) {
    case 0: {
        const Input* in = ControllerRecord(1);
        if (in && (Input_WorldPressed(in) & kBtnA) && !Cutscene_IsPlaying() && Overlay::IsPausingEnabled() &&
            Overlay::GetFadeAmount() < 1 && Overlay::GetFadeRate() == 0)
            joinStep = 1;
        break;
    }
    case 1: {
        joinTimer = 0.5f;
        // The probe starts out as clear and the listener can only turn it to 0, so this must be
        // set before the phantom enters the world.
        spawnClear = 1;
        const float r = person1 ? person1->GetBallRadius() : 0.4f;
        hkAabb box;
        // With a radius of 0.4 the box is 0.8 wide and 1.9 high, beginning 0.1 above the spot.
        box.m_min.set(spawnPos.x - r, spawnPos.y + 0.1f, spawnPos.z - r);
        box.m_max.set(spawnPos.x + r, spawnPos.y + 2.0f, spawnPos.z + r);
        joinPhantom = new hkpAabbPhantom(box, hkUint32(LAYER_PLAYER) /* group 0 */);
        joinListener = new PlayerPhantomListener;
        joinPhantom->addPhantomOverlapListener(joinListener);
        if (hkpWorld* w = HavokPhysics::GetWorld()) w->addPhantom(joinPhantom);
        joinStep = 2;
        break;
    }
    case 2: {
        if (joinTimer <= 0.5f + kProbeTime) break;
        if (spawnClear) {
            // Player 2 takes over player 1's orientation, and only the position is replaced by the
            // spawn spot.
            Mtx_t m = person1 ? person1->mMtx : *p1->GetMtx();
            m.m[3][0] = spawnPos.x, m.m[3][1] = spawnPos.y, m.m[3][2] = spawnPos.z;
            Player* p2 = new Player(&m, int(player2DescKey), 2, isInLevel ? 0 : 1, 0);
            if (!p2->IsValid()) {
                delete p2; // reported by the player; no second player this time
                joinStep = 0;
                player2Pending = 0;
                spawnClear = 1;
                PlayerMgr_EndJoinProbe(this);
                break;
            }
            // Slot, count, step and probe are all settled before the mission script is called, so
            // the script finds player 2 in place and nothing here is touched after it.
            slots[1].player = p2;
            ++playerCount;
            if (p2->mpPersonSim) PlayerMgr_SetPersonHidden(p2->mpPersonSim, 1);
            joinStep = 3;
            spawnClear = 1;
            PlayerMgr_EndJoinProbe(this);
            PlayerMgr_CallMissionCreate(1, 1); // last: the script may do anything
            break;
        }
        // The spot was occupied: choose another and go back to step 1, which builds a new probe
        // there.
        PlayerMgr_NextSpawnTry(&lastSafePos, &spawnPos, CreatePlayerDis(desc));
        joinStep = 1;
        spawnClear = 1;
        PlayerMgr_EndJoinProbe(this);
        break;
    }
    case 3: {
        PersonSim* p2 = GetPersonSim(1);
        if (!p2) break;
        // Hidden again on each frame of steps 3 and 4, so the half-loaded player does not show if
        // something clears the flag meanwhile.
        PlayerMgr_SetPersonHidden(p2, 1);
        if (p2->mpCharacter && p2->mpCharacter->IsLoaded()) {
            joinTimer = 0;
            joinStep = 4;
            PlayerMgr_CallMissionCreate(1, 2);
        }
        break;
    }
    case 4: {
        if (PersonSim* p2 = GetPersonSim(1)) PlayerMgr_SetPersonHidden(p2, 1);
        if (Overlay::IsPreloadFinished()) {
            joinStep = 5;
            PlayerMgr_CallMissionCreate(1, 3);
            if (mpPlayerMgr != this) break; // the script ended the manager
            for (int i = 0; i < 2; ++i)
                if (PersonSim* p = GetPersonSim(i)) p->SetShadowType(1); // the blob: frees a player's map
        }
        break;
    }
    case 5:
        if (Overlay::IsDynArrayCleared()) joinStep = 6;
        break;
    case 6:
        if (PersonSim* p2 = GetPersonSim(1)) {
            if (p2->mpCharacter) p2->mpCharacter->SetAlpha(1.0f);
            PlayerMgr_SetPersonHidden(p2, 0);
        }
        // With these two values and a second controller, UpdateInternal takes the two-player path
        // from the next frame on.
        player2Pending = 0;
        player2Active = 1;
        break;
    default:
        break;
    }
}

// With h = 0.866 and a margin of pi/64, about 0.049, a c of 0.9 keeps the player, 0.84 halts
// (short by 0.026) and 0.80 beams (short by 0.066). The margin is applied to cosines, not to
// angles.
int PlayerMgr_ViewAction(float c, float h) {
    if (c >= h) return VIEW_KEEP;
    return h - c > kPi / 64 ? VIEW_BEAM : VIEW_HALT;
}

// Each position is weighted by the other player's distance, which pulls the centre towards the
// player nearer the eye: x = 0 and 8 with d1 = 10 and d2 = 30 gives (0 * 30 + 8 * 10) / 40 = 2.
V_t PlayerMgr_WeightedCentre(const V_t& p1, const V_t& p2, float d1, float d2) {
    V_t c;
    for (int i = 0; i < 3; ++i)
        (&c.x)[i] = ((&p1.x)[i] * d2 + (&p2.x)[i] * d1) / (d1 + d2);
    return c;
}

// Two spots that nearly coincide would swap to no effect, so the spawn is raised first. With dis
// 0.5 and both at height 0 the spawn goes to 0.51; if that is blocked too, the spots now differ
// and further tries swap them. The extra 0.01 keeps rounding from failing the comparison.
void PlayerMgr_NextSpawnTry(V_t* lastSafe, V_t* spawn, float dis) {
    if (!DiffersByAtLeast(*lastSafe, *spawn, dis))
        spawn->y += dis + 0.01f;
    else
        std::swap(*lastSafe, *spawn);
}

// May be called with no probe in place. The phantom leaves the world and drops its listener before
// the listener is deleted, so it cannot call into freed memory.
void PlayerMgr_EndJoinProbe(PlayerMgr* m) {
    if (!m->joinPhantom) return;
    if (m->joinPhantom->getWorld()) m->joinPhantom->getWorld()->removePhantom(m->joinPhantom);
    m->joinPhantom->removePhantomOverlapListener(m->joinListener);
    m->joinPhantom->removeReference();
    m->joinPhantom = nullptr;
    delete m->joinListener;
    m->joinListener = nullptr;
}

void PlayerMgr_SetPersonHidden(PersonSim* person, int hide) {
    if (hide)
        person->SetFlag(PSF_DONT_RENDER);
    else
        person->ClrFlag(PSF_DONT_RENDER);
}

void PlayerPhantomListener::collidableAddedCallback(const hkpCollidableAddedEvent& event) {
    // Climbs to the root collidable, because a child shape's owner is not the world object that
    // carries the "person" property. Anything without that property leaves the spot clear.
    const hkpCollidable* c = event.m_collidable;
    while (c && c->getParent()) c = static_cast<const hkpCollidable*>(c->getParent());
    const hkpWorldObject* owner = c ? c->getOwner() : nullptr;
    if (owner && HavokPhysics::GetObjectProperty(owner, Cinder::Crc32("person").Value()) && PlayerMgr::mpPlayerMgr)
        PlayerMgr::mpPlayerMgr->spawnClear = 0;
}
