/*
 * Builds a live camera from a placed instance's record and drives it from animation tracks.
 * Turning it on creates the camera and sorts the tracks into slots; each Update advances the
 * clock, samples the filled slots in the parent's space, fires notes, then converts to world space
 * and hands the matrix to the container. The record is kept unconverted as the source for eye,
 * target and orientation without a track. The clock starts stopped, and the animator component in
 * the same container sets it going through the camera's Anim calls.
 */
#include "game/camera_component.h"
#include "game/cutscene_in_game_mgr.h"

#include <cstddef>
#include <cstring>

#include "anim/anim_track.h"
#include "core/boot_wii.h"
#include "core/files/database.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "character/time_scale.h"
#include "render/world_effects.h"

namespace {

const ComponentStructDescEntry kCameraRows[5] = {
    LEVEL_ROW_NAMED(CameraParams, "IsActive", isActive, CFT_WORD),
    {0x750F694Au, CFT_WORD, offsetof(CameraParams, turnOnMessage), 0, nullptr, 0},
    {0xA3911CA7u, CFT_WORD, offsetof(CameraParams, turnOffMessage), 0, nullptr, 0},
    LEVEL_ROW_NAMED(CameraParams, "activatemessage", activateMessage, CFT_WORD),
    LEVEL_ROW_NAMED(CameraParams, "deactivatemessage", deactivateMessage, CFT_WORD),
};
// At each container level cameras update before the components that follow them.
LevelFactory<CameraComponent> gCameraCompFact(CameraComponent::kTypeId, sizeof(CameraParams), kCameraRows, 5, 20);

// The three flag rows share the one mode field, so several can be set together; TurnOn decides
// which wins.
const ComponentStructDescEntry kAnimatorRows[10] = {
    LEVEL_ROW_NAMED(CameraAnimatorParams, "IsActive", isActive, CFT_WORD),
    LEVEL_ROW_NAMED(CameraAnimatorParams, "startmessage", startMessage, CFT_WORD),
    LEVEL_ROW_NAMED(CameraAnimatorParams, "stopmessage", stopMessage, CFT_WORD),
    LEVEL_ROW_NAMED(CameraAnimatorParams, "donemessage", doneMessage, CFT_WORD),
    LEVEL_FLAG_ROW(CameraAnimatorParams, "isloop", mode, CameraAnimatorComponent::MODE_LOOP),
    LEVEL_FLAG_ROW(CameraAnimatorParams, "isplayto", mode, CameraAnimatorComponent::MODE_PLAYTO),
    LEVEL_FLAG_ROW(CameraAnimatorParams, "issetat", mode, CameraAnimatorComponent::MODE_SETAT),
    {0xD14D703Eu, CFT_WORD, offsetof(CameraAnimatorParams, setStartFirst), 0, nullptr, 0},
    LEVEL_ROW_NAMED(CameraAnimatorParams, "Time", time, CFT_FLOAT),
    LEVEL_ROW_NAMED(CameraAnimatorParams, "startpos", startPos, CFT_FLOAT),
};
LevelFactory<CameraAnimatorComponent> gCameraAnimatorCompFact(CameraAnimatorComponent::kTypeId,
                                                              sizeof(CameraAnimatorParams), kAnimatorRows, 10);

constexpr float kRadToDeg = 57.2957795f;

// One key can give tracks of several kinds, and only these types are accepted for the target slot.
// Null gives false.
bool IsPositionType(const AnimTrack* t) {
    return t && (t->type == 1 || t->type == 5 || t->type == 7 || t->type == 17);
}

// Key times of a track (a packed-rotation track counts in steps of 160 ticks: AnimTrack_KeyTime
// gives them so).
void Range(const AnimTrack* t, float* first, float* last, bool* cycles) {
    // Only widens the range it is given, so calls add up: tracks over 0 to 100 and 50 to 300 give
    // 0 to 300. A missing or empty track changes nothing.
    if (!t || !t->numKeys) return;
    const float a = AnimTrack_KeyTime(t, 0), b = AnimTrack_KeyTime(t, t->numKeys - 1u);
    if (a < *first) *first = a;
    if (b > *last) *last = b;
    // One track with mode 1 before or after its keys is enough, and no later track clears the
    // mark.
    if ((t->flags & ANIMTRACK_BEFORE_MASK) == 1 || ((t->flags & ANIMTRACK_AFTER_MASK) >> 2) == 1) *cycles = true;
}

} // namespace

CameraComponent::CameraComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kCameraRows, 5) {}

CameraComponent::~CameraComponent() {
    // a scene's camera may be deleted whatever the scene's lock (a data unload): the scene lets go
    CutSceneInGameMgr::Forget(this);
    CameraDelete();
}

// The active flag alone does not make IsActive true; F_ON is also needed and comes from TurnOn.
void CameraComponent::Init() {
    if (mpContainer) mpContainer->EnableMovable();
    if (mParams.isActive) mnFlags |= F_ACTIVE;
}

void CameraComponent::Message(int msg) {
    const u32 m = u32(msg);
    // Zero is refused first, or it would match any message field that holds 0. Below, the first
    // match wins: a message used for both turning on and activating only turns on.
    if (!m) return;
    if (m == mParams.turnOnMessage)
        TurnOn();
    else if (m == mParams.turnOffMessage)
        TurnOff();
    else if (m == mParams.activateMessage)
        mnFlags |= F_ACTIVE;
    else if (m == mParams.deactivateMessage)
        mnFlags &= ~u32(F_ACTIVE);
}

// Turning on a camera that exists keeps its tracks and clock, as CameraCreate returns at once.
// After TurnOff the camera is made anew, with its clock reset and stopped.
void CameraComponent::TurnOn() {
    mnFlags |= F_ON;
    CameraCreate();
}

void CameraComponent::TurnOff() {
    mnFlags &= ~u32(F_ON);
    CameraDelete();
}

void CameraComponent::CameraDelete() {
    if (mpCamera) CamGame_Delete(mpCamera);
    mpCamera = nullptr;
}

void CameraComponent::ApplyLens(float fovRadians) {
    // The record holds the angle across the 4:3 picture's width, in radians.
    if (Bravado_isWideScreen) {
        mpCamera->cam.aspect = 16.0f / 9.0f;
        mpCamera->cam.fov = fovRadians * kRadToDeg * (4.0f / 3.0f) / mpCamera->cam.aspect;
    } else {
        mpCamera->cam.fov = fovRadians * kRadToDeg / Cam_SaneAspect(mpCamera->cam.aspect);
    }
}

void CameraComponent::CameraCreate() {
    if (mpCamera) return;
    mpCamera = CamGame_New(0, 0, 0);
    if (!mpCamera) return;
    const RomInstance* inst = mpContainer ? mpContainer->GetRomInstance() : nullptr;
    const void* record = inst ? RomInstance_Camera(inst) : nullptr;
    if (record) {
        std::memcpy(&mRecord, record, sizeof mRecord);
        // Kept across the copy so that the new camera's aspect stays in force; ApplyLens divides
        // by it when the picture is not widescreen.
        const float aspect = mpCamera->cam.aspect;
        CamGame_Copy(mpCamera, &mRecord);
        mpCamera->cam.aspect = aspect;
        ApplyLens(mRecord.fov);
    } else {
        // Without a record: a camera looking from its eye at its target.
        mpCamera->cam.mode = CAM_LOOKAT;
        // The new camera's own values become the record, so TransformLocalToWorld has a source in
        // this case too.
        mRecord = mpCamera->cam;
    }
    // An all-zero quaternion is no rotation, so it means the record gives none. This comes before
    // the tracks because a channel 4 track may still change the mode.
    if (mRecord.orientation.x != 0 || mRecord.orientation.y != 0 || mRecord.orientation.z != 0 ||
        mRecord.orientation.w != 0)
        mpCamera->cam.mode = CAM_ORIENTATION;
    // A cursor belongs to the track it was sampling, so both are cleared together before the slots
    // are filled again.
    for (int i = 0; i < kSlots; ++i) {
        manCursor[i] = 0;
        mapTracks[i] = nullptr;
    }
    mpNoteTrack = nullptr;
    // The instance's own tracks by channel (the fourth header byte).
    void* found[4] = {};
    const int n = mpContainer ? DB_GetAnimTrackAll(u32(mpContainer->GetName()), 4, found) : 0;
    for (int i = 0; i < n; ++i) {
        const auto* t = static_cast<const AnimTrack*>(found[i]);
        if (!t) continue;
        // Notes are taken out before the channel is looked at, so a note track never lands in a
        // slot.
        if (t->type == KEY_NOTE) {
            mpNoteTrack = t;
            continue;
        }
        switch (t->unused3) {
        case 1:
            mapTracks[SLOT_EYE] = t;
            break;
        case 2:
            mapTracks[SLOT_ORIENT] = t;
            break;
        case 4:
            // Shares the slot with channel 2, but the mode set here makes Update sample one value
            // into roll instead of four into orientation.
            mapTracks[SLOT_ORIENT] = t;
            mpCamera->cam.mode = CAM_LOOKAT_COPY;
            break;
        default:
            break;
        }
    }
    // The record's named tracks.
    if (const u32 key = mRecord.reserved[SLOT_TARGET]) {
        void* targets[5] = {};
        const int m = DB_GetAnimTrackAll(key, 5, targets);
        for (int i = 0; i < m; ++i)
            if (IsPositionType(static_cast<const AnimTrack*>(targets[i]))) {
                mapTracks[SLOT_TARGET] = static_cast<const AnimTrack*>(targets[i]);
                break;
            }
    }
    for (int slot : {SLOT_NEAR, SLOT_FAR, SLOT_FOV, SLOT_VISIBLE})
        if (const u32 key = mRecord.reserved[slot]) mapTracks[slot] = static_cast<const AnimTrack*>(DB_GetAnimTrack(key));
    // The bounds start inverted so that the first track with keys replaces both. If none has keys
    // they stay inverted, and the next check makes the range 0 to 0.
    float first = 1e30f, last = -1e30f;
    bool cycles = false;
    for (const AnimTrack* t : mapTracks)
        Range(t, &first, &last, &cycles);
    Range(mpNoteTrack, &first, &last, &cycles);
    if (first > last) first = last = 0;
    TimeCtrl_Init(&mTime, first, last);
    mTime.flags |= TIMECTRL_STOPPED;
    mTime.plays = cycles ? 0.0f : 1.0f;
    // Done here as well as in Update, because Update may return early while the clock is stopped,
    // and the camera must already stand in its place.
    TransformLocalToWorld();
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
}

void CameraComponent::TransformLocalToWorld() {
    ComponentContainer* parent = mpContainer ? mpContainer->GetParent() : nullptr;
    if (!parent || !mpCamera) return;
    const Mtx_t* pm = parent->GetCompMtx();
    // With a track, the camera's field holds a fresh local sample; without one, the record is read
    // again. Starting from last frame's world value would apply the parent each time: with a
    // parent at x 10 and a record eye at x 2, the result stays 12 instead of growing to 22.
    const V_t eye = mapTracks[SLOT_EYE] ? mpCamera->cam.eye : mRecord.eye;
    const V_t target = mapTracks[SLOT_TARGET] ? mpCamera->cam.target : mRecord.target;
    Mtx_MulV(pm, &eye, &mpCamera->cam.eye);
    Mtx_MulV(pm, &target, &mpCamera->cam.target);
    if (mpCamera->cam.mode == CAM_ORIENTATION) {
        const Q_t local = mapTracks[SLOT_ORIENT] ? mpCamera->cam.orientation : mRecord.orientation;
        Q_t parentRot;
        Q_Mtx(&parentRot, pm);
        Q_MulQ(&mpCamera->cam.orientation, &local, &parentRot);
    }
}

void CameraComponent::Sample(int slot, float t, float* out, int n) {
    float v[8]; // the most any key type gives: a rotation and a position
    // Loading the present values first means that anything the interpolation does not write keeps
    // its value. n may be at most 8.
    std::memcpy(v, out, sizeof(float) * size_t(n));
    AnimTrack_Interp(mapTracks[slot], &manCursor[slot], &t, v);
    std::memcpy(out, v, sizeof(float) * size_t(n));
}

void CameraComponent::Update(float dt) {
    if (!mpCamera) return;
    // In frozen time the camera runs on the unscaled step, so it does not stop with the world.
    const float step = TimeScale::IsTimeFrozen() ? TimeScale::GetUnscaledDelta() : dt;
    // With the clock stopped, work is needed only if the container can move or a loaded save has
    // set F_MOVED.
    if ((mTime.flags & TIMECTRL_STOPPED) && !(mnFlags & F_MOVED) && !(mpContainer && mpContainer->IsMovable()))
        return;
    // The clock counts from its start, while tracks use key times: start 100 and time 20 sample at
    // 120. The old time is read before the clock advances, because the note track needs both ends
    // of the step.
    const float t0 = mTime.time + mTime.start;
    TimeCtrl_Update(&mTime, step);
    const float t1 = mTime.time + mTime.start;
    Cam& c = mpCamera->cam;
    if (mapTracks[SLOT_EYE]) Sample(SLOT_EYE, t1, &c.eye.x, 3);
    if (mapTracks[SLOT_ORIENT]) {
        // A look-at camera (type 4) has no orientation: its track turns the view about its axis.
        if (c.mode == CAM_LOOKAT_COPY)
            Sample(SLOT_ORIENT, t1, &c.roll, 1);
        else
            Sample(SLOT_ORIENT, t1, &c.orientation.x, 4);
    }
    if (mapTracks[SLOT_TARGET]) Sample(SLOT_TARGET, t1, &c.target.x, 3);
    if (mapTracks[SLOT_NEAR]) Sample(SLOT_NEAR, t1, &c.znear, 1);
    if (mapTracks[SLOT_FAR]) Sample(SLOT_FAR, t1, &c.zfar, 1);
    if (mapTracks[SLOT_FOV]) {
        float fov = 0;
        Sample(SLOT_FOV, t1, &fov, 1);
        ApplyLens(fov);
    }
    if (mapTracks[SLOT_VISIBLE]) {
        float v = 0;
        Sample(SLOT_VISIBLE, t1, &v, 1);
        // The visibility track writes the same flag as the activate messages, so it overrides them
        // on each frame it is sampled. It runs before IsActive is read below.
        if (v != 0)
            mnFlags |= F_ACTIVE;
        else
            mnFlags &= ~u32(F_ACTIVE);
    }
    const bool onActive = IsActive();
    // Only the frame on which the camera becomes active resets the halo trails, whose history
    // belongs to the earlier view.
    if (onActive && !(mnFlags & F_WAS_ACTIVE)) HaloMgr::ResetHaloTrailHistory();
    if (onActive)
        mnFlags |= F_WAS_ACTIVE;
    else
        mnFlags &= ~u32(F_WAS_ACTIVE);
    if (mpNoteTrack) {
        // A note's message may turn the camera off or delete its container: the camera is looked at
        // again afterwards.
        Notetrack_Interp(mpNoteTrack, t1, t0, mTime.length, nullptr, NotetrackCB, this,
                         (mTime.flags & TIMECTRL_BACKWARDS) ? 1 : 0);
        if (!mpCamera) return;
    }
    TransformLocalToWorld();
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
    if (mpContainer) mpContainer->SetCompMtx(&mpCamera->mtx);
    mnFlags &= ~u32(F_MOVED);
}

void CameraComponent::NotetrackCB(KeyNote* note, void* self) {
    auto* c = static_cast<CameraComponent*>(self);
    // The script call of a flag-4 note is queued by the note track itself, once.
    if (note->timeScale > 0 || note->timeScale == -1.0f) TimeScale::SetDeltaMultiplier(note->timeScale);
    if (note->message && c->mpContainer) c->mpContainer->SendMsg(int(note->message), 0);
}

// The order must match PersistenceLoad, and the four values fill the 16 bytes of PersistenceSize.
// The active flag is not among them.
void* CameraComponent::PersistenceSave(void* cursor) {
    cursor = SaveWord(cursor, mnFlags & F_ON);
    TimeCtrlSave s;
    TimeCtrl_Save(&mTime, &s);
    cursor = SaveWord(cursor, s.flags);
    cursor = SaveFloat(cursor, s.time);
    return SaveFloat(cursor, s.value);
}

void* CameraComponent::PersistenceLoad(void* cursor) {
    // The on state is restored before the clock because creating the camera initialises mTime,
    // which would wipe out loaded values. F_MOVED then makes Update run once even with the clock
    // stopped.
    if (LoadWord(cursor))
        TurnOn();
    else
        TurnOff();
    TimeCtrlSave s;
    s.flags = LoadWord(cursor);
    s.time = LoadFloat(cursor, 0.0f, "CameraComponent time");
    s.value = LoadFloat(cursor, 1.0f, "CameraComponent play value");
    TimeCtrl_Load(&mTime, &s);
    mnFlags |= F_MOVED;
    return cursor;
}

void CameraComponent::PersistenceReset() {
    mnFlags = mParams.isActive ? u32(F_ACTIVE) : 0u;
    TimeCtrl_Cmd(&mTime, TIMECTRL_SET, 0.0f);
}

// ---- camera animator ----

CameraAnimatorComponent::CameraAnimatorComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kAnimatorRows, 10) {}

void CameraAnimatorComponent::Init() {
    mpCamera = mpContainer
                   ? static_cast<CameraComponent*>(mpContainer->GetComponentByType(int(CameraComponent::kTypeId)))
                   : nullptr;
}

// The time parameter is a speed when looping, a fraction when playing to a point, and otherwise
// the time to set. Loop wins over play-to if both are set, and MODE_SETAT is never tested, being
// what remains. A start position is applied first so that playing begins from it.
void CameraAnimatorComponent::TurnOn() {
    mbDoneReported = 0;
    if (!mpCamera) return;
    if (mParams.setStartFirst) mpCamera->AnimSet(mParams.startPos);
    if (mParams.mode & MODE_LOOP)
        mpCamera->AnimPlay(mParams.time);
    else if (mParams.mode & MODE_PLAYTO)
        mpCamera->AnimPlayTo(mParams.time);
    else
        mpCamera->AnimSet(mParams.time);
}

void CameraAnimatorComponent::TurnOff() {
    if (mpCamera) mpCamera->AnimStop();
}

void CameraAnimatorComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.startMessage)
        TurnOn();
    else if (u32(msg) == mParams.stopMessage)
        TurnOff();
}

void CameraAnimatorComponent::Update(float) {
    WorldMtx();
    if (!mpCamera || mbDoneReported || !mParams.doneMessage || !mpCamera->AnimIsDone()) return;
    // Marked before sending, since the message may lead back to TurnOn, which clears the mark for
    // a new run; marking afterwards would swallow that run's report. The mark starts at 1, so
    // nothing is sent before the first TurnOn.
    mbDoneReported = 1;
    Send(mParams.doneMessage);
}

// Only the report mark is saved here; the camera component saves the clock itself.
void* CameraAnimatorComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, u32(mbDoneReported));
}

void* CameraAnimatorComponent::PersistenceLoad(void* cursor) {
    mbDoneReported = LoadWord(cursor) ? 1 : 0;
    return cursor;
}

// This is where isActive takes effect, as Init does not look at it. The stop branch leaves the
// report mark as it is.
void CameraAnimatorComponent::PersistenceReset() {
    if (mParams.isActive)
        TurnOn();
    else
        TurnOff();
}
