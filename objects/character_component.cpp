/*
 * Drives one animated character model for its container: it creates the model from a descriptor,
 * steps its animation, draws it and keeps attached objects on its markers. Loading may take
 * several frames, so Update polls it and runs SetUp once the model is ready; animation and drawing
 * wait for that flag. Each active Update then goes through pelvis matrix, marker rotation, light,
 * animation state, glow, the model's own update and finally the attachments' matrices, in that
 * order. Painting is done just before drawing, on a linear copy of the texture. A static list of
 * live components lets a vanishing container be removed from their attachment arrays, and two
 * components can share one model through lender and borrower pointers.
 */
#include "objects/character_component.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "anim/skel_anim.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "render/mesh3d_str.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_pipeline.h"
#include "core/boot_wii.h"
#include "render/gl_texture_mgr.h"
#include "render/light_mgr.h"
#include "render/light_state.h"
#include "render/render_mgr.h"
#include "render/tex_rom.h"
#include "render/tex_swizzle.h"
#include "sound/sound_mgr.h"
#include "core/hud_query.h"
#include "physics/vehicle_component.h"

namespace {

// The row count is repeated in the factory below and in the constructor, so a new row means
// changing the array size and both of those arguments.
const ComponentStructDescEntry kCharacterRows[9] = {
    LEVEL_ROW_NAMED(CharacterComponentParams, "isactive", isActive, CFT_WORD),
    LEVEL_ROW_NAMED(CharacterComponentParams, "createmessage", createMessage, CFT_WORD),
    LEVEL_ROW_NAMED(CharacterComponentParams, "destroymessage", destroyMessage, CFT_WORD),
    LEVEL_ROW_NAMED(CharacterComponentParams, "startmessage", startMessage, CFT_WORD),
    LEVEL_ROW_NAMED(CharacterComponentParams, "stopmessage", stopMessage, CFT_WORD),
    LEVEL_ROW_NAMED(CharacterComponentParams, "characterdesc", characterDesc, CFT_WORD),
    {0xEFBDD86Bu, CFT_WORD, offsetof(CharacterComponentParams, startAnim), 0, nullptr, 0},
    {0x7A7A8814u, CFT_WORD, offsetof(CharacterComponentParams, scriptFunction), 0, nullptr, 0},
    LEVEL_ROW_NAMED(CharacterComponentParams, "textureid", textureId, CFT_WORD),
};
LevelFactory<CharacterComponent> gCharacterCompFact(CharacterComponent::kTypeId, sizeof(CharacterComponentParams),
                                                    kCharacterRows, 9, 5);

constexpr u32 kCharacterDescType = Cinder::Crc32("character");
constexpr u32 kMsgStart = Cinder::Crc32("start");
constexpr u32 kMsgStop = Cinder::Crc32("stop");
constexpr int kPelvisBoneType = 31;
constexpr float kPi = 3.14159265f;

void Identity(Mtx_t* m) {
    *m = Mtx_t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// Translation sits in row 3, so the product applies a first and b second: a bone or marker matrix
// goes in as a, its base matrix as b.
void MtxMul(Mtx_t* out, const Mtx_t* a, const Mtx_t* b) {
    // The result is built in a local, so out may be the same matrix as a or b.
    Mtx_t r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a->m[i][k] * b->m[k][j];
    *out = r;
}

} // namespace

// Head of a list threaded through mpNextLive. Constructors push at the front and destructors
// unlink, so its order is newest first.
CharacterComponent* CharacterComponent::spFirstLive = nullptr;

CharacterComponent::CharacterComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kCharacterRows, 9) {
    // an attached object may go before its character (the world goes newest first): it is let go
    mpNextLive = spFirstLive;
    spFirstLive = this;
    // Each constructor asks for the hook, but it is removed only when the last live component
    // leaves the list.
    ComponentContainerMgr::AddGoingHook(ContainerGoing);
}

// The entry is dropped with no stop message and no Release, as the container is already on its way
// out. The last entry fills the gap and the index stays put so that it is tested too: with three
// attached and a match at 0, entry 2 moves to 0, the count becomes 2 and index 0 is looked at
// again.
void CharacterComponent::ContainerGoing(ComponentContainer* c) {
    for (CharacterComponent* cc = spFirstLive; cc; cc = cc->mpNextLive)
        for (int i = 0; i < cc->mnAttached;)
            if (cc->maAttached[i].container == c)
                cc->maAttached[i] = cc->maAttached[--cc->mnAttached];
            else
                ++i;
}

bool CharacterComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

// A non-null slot holds one lock on its function, and this keeps the pair balanced when the slot
// changes. A null fn just empties the slot.
void CharacterComponent::SetCallback(VM::VMObject** slot, VM::VMObject* fn) {
    // Without this test, setting the same function again would unlock it before locking it, and
    // could give up the last lock on it.
    if (*slot == fn) return;
    // The machine may be gone before the component is, and then there is nothing left to unlock.
    if (*slot && VM::IsCreated()) VM::UnlockObject(*slot);
    *slot = fn;
    if (fn) VM::LockObject(fn);
}

void CharacterComponent::Init() {
    // The flags are replaced, not merged, so started and setup are lost on a second Init. A
    // character that already exists is kept, and Update runs SetUp on it again.
    mnFlags = mParams.isActive ? u32(F_ACTIVE) : 0u;
    if (mParams.startAnim) {
        mnAnimState = ANIM_REQUEST;
        mvAnimKey = mParams.startAnim;
    } else {
        mnAnimState = ANIM_IDLE;
        mvAnimKey = 0;
    }
    // Any negative texture id becomes -1.
    mnSkin = mParams.textureId < 0 ? -1 : mParams.textureId;
    mvDescKey = mParams.characterDesc;
    mnVisibility = 1;
    mnLoopCount = mnLoopLimit = 0;
    mfAnimTimer = 0;
    mfAnimSpeed = mfScale = 1.0f;
    mfBlendRate = 5.0f;
    mnPelvis = -1;
    for (VM::VMObject** s : {&mpEndCB, &mpRenderReadyCB, &mpPaletteReadyCB, &mpTextureReadyCB, &mpKeptFunction})
        SetCallback(s, nullptr);
    if (mParams.scriptFunction && VM::IsCreated()) {
        VM::VarType* v = VM::GetVar(mParams.scriptFunction);
        // A global that does not hold a function is ignored, which leaves the slot empty.
        if (v && VM::IsFunction(v)) SetCallback(&mpKeptFunction, v->Object());
    }
    // Gives the pelvis matrix a usable value before the first Update, because AttachObject passes
    // it as the starting place of new containers.
    if (mpContainer) mPelvisMtx = *mpContainer->GetCompMtx();
    Identity(&mOverrideMtx);
    mnAttached = 0; // requests on their way keep their slots
    // An inactive component gets no character here; it waits for the create message or a direct
    // call.
    if (mvDescKey && (mnFlags & F_ACTIVE)) CharacterCreate();
    // The light state survives a second Init and is made only once. It starts at the container's
    // position, and Update moves it to the pelvis.
    if (!mpLightState && mpContainer) {
        const Mtx_t* m = mpContainer->GetCompMtx();
        const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        mpLightState = LightMgr::NewLightState(1, &at, 2.0f, nullptr);
        if (mpLightState) mpLightState->SetMoving(1);
    }
    mnFlags &= ~u32(F_NO_CULL);
    mnGlowMaterial = -2;
    mfGlowFrom = mfGlowTo = mfGlowElapsed = mfGlowDuration = 0;
    mfWheelAngle = 0;
    mfWheelRadius = 0.5f;
    mbHidden = 0;
    mnPaintMask = 1;
    mvPaintTexture = 0;
    maPendingBlend[0] = maPendingBlend[1] = maPendingBlend[2] = 0;
    for (int i = 0; i < kPaintPlayers; ++i) {
        maBrush[i].size = 24;
        // The size has to be set first, since the pattern's dimensions and radius come from it.
        SetBrushPattern(i);
        maBrush[i].colour = 0;
        maBrush[i].pending = 0;
    }
}

CharacterComponent::~CharacterComponent() {
    // each pending creation names its own request slot
    for (AttachRequest& r : maRequests)
        if (r.owner) {
            // Creations still on their way hold a pointer to a slot inside this object, so they
            // are cancelled before anything else is taken down.
            ComponentContainerMgr::CancelStreamingContainer(&r, AttachObjectCB);
            if (r.callback && VM::IsCreated()) VM::UnlockObject(r.callback);
            r = AttachRequest{};
        }
    mnRequests = 0;
    // Two zeros match every attachment, so each one is sent "stop" and released.
    DettachObject(0, 0);
    // Walks the addresses of the links rather than the nodes, so the head and a middle entry are
    // unlinked by the same assignment.
    for (CharacterComponent** at = &spFirstLive; *at; at = &(*at)->mpNextLive)
        if (*at == this) {
            *at = mpNextLive;
            break;
        }
    if (!spFirstLive) ComponentContainerMgr::RemoveGoingHook(ContainerGoing);
    DropCharacter();
    if (mpLightState) LightMgr::DeleteLightState(mpLightState);
    mpLightState = nullptr;
    // Puts the unpainted picture back into the texture, which may outlive this component.
    Flush();
    delete[] mpPaintWork;
    for (Brush& b : maBrush)
        delete[] b.pattern;
    for (VM::VMObject** s : {&mpEndCB, &mpRenderReadyCB, &mpPaletteReadyCB, &mpTextureReadyCB, &mpKeptFunction})
        SetCallback(s, nullptr);
}

// ---- the character ----

void CharacterComponent::SetUp() {
    mpCharacter->SetUp();
    // Stays -1 when no bone has the pelvis type, and Update then uses the container's matrix. If
    // several bones match, the last one wins.
    mnPelvis = -1;
    if (const BoneArray* pose = mpCharacter->GetBones(0))
        for (int i = 0; i < BoneArray_NumBones(pose); ++i)
            if (BoneArray_Bone(pose, i)->type == kPelvisBoneType) mnPelvis = i;
    // Animation and drawing both wait for this flag.
    mnFlags |= F_SETUP;
}

// Does nothing while a character exists, so a change of descriptor has to go through
// CharacterDestroy first. An unknown descriptor key leaves mpCharacter null, which the other
// methods accept.
void CharacterComponent::CharacterCreate() {
    if (mpCharacter) return;
    const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindID(int(mvDescKey), int(kCharacterDescType)));
    if (!desc) return;
    mpCharacter = new Character(desc, int(desc->defaultAnimTable), NoteTrackCB, this, mnSkin);
    if (!mpCharacter) return;
    mpCharacter->Loaded();
    // When the model or its textures are not ready yet, SetUp is left to a later Update.
    if (mpCharacter->IsLoaded() && mpCharacter->IsSavedTexResolved()) SetUp();
}

// Lets go of the character. A borrowed one goes back to its owner, whose notes it hears again; an
// own one that another component borrows stays with that borrower, which owns it from now on (a
// character deleted under it would leave it a dangling pointer).
void CharacterComponent::DropCharacter() {
    if (CharacterComponent* lender = mpLender) {
        if (mpCharacter) mpCharacter->UpdateNoteTrackCBUserdata(lender);
        lender->mpBorrower = nullptr;
        mpLender = nullptr;
    } else if (CharacterComponent* borrower = mpBorrower) {
        borrower->mpLender = nullptr;
        // With its lender pointer and borrowed flag gone, the other component counts as the owner,
        // and its own later drop deletes the model.
        borrower->mnFlags &= ~u32(F_BORROWED);
        mpBorrower = nullptr;
    } else if (mpCharacter && !(mnFlags & F_BORROWED)) {
        delete mpCharacter;
    }
    mpCharacter = nullptr;
}

// F_ACTIVE and the attachments are left alone, so after SwitchChar the new character goes on
// updating and carries the same objects. The end callback is dropped without being called.
void CharacterComponent::CharacterDestroy() {
    DropCharacter();
    mnFlags &= ~u32(F_SETUP | F_BORROWED);
    mnAnimState = ANIM_IDLE;
    mnLoopCount = mnLoopLimit = 0;
    mvAnimKey = 0;
    mfAnimTimer = 0;
    mfScale = 1.0f;
    SetCallback(&mpEndCB, nullptr);
}

// Having no character counts as ready, so a caller that waits on this is not held up by a missing
// descriptor.
bool CharacterComponent::IsCharacterReady() const {
    return !mpCharacter || mpCharacter->IsLoaded();
}

void CharacterComponent::SwitchChar(int descKey) {
    // Stored before the create call, which reads its key from this field; a later create message
    // uses the new key as well.
    mvDescKey = u32(descKey);
    CharacterDestroy();
    CharacterCreate();
}

void CharacterComponent::SendToAttachments(u32 msg) {
    // A message may detach or delete attachments: the list is copied and each one held.
    ComponentContainer* list[kMaxAttach];
    // The count is fixed here and every container is locked before the first message goes out, so
    // a handler that detaches one cannot free a container still waiting in the copy.
    const int n = mnAttached;
    for (int i = 0; i < n; ++i) {
        list[i] = maAttached[i].container;
        if (list[i]) list[i]->Lock();
    }
    for (int i = 0; i < n; ++i)
        if (list[i]) list[i]->SendMsg(int(msg), 0);
    for (int i = 0; i < n; ++i)
        if (list[i]) list[i]->Release();
}

// Sets only F_ACTIVE, which lets Update animate. Drawing also depends on F_STARTED, which this
// leaves as it is.
void CharacterComponent::TurnOn() {
    SendToAttachments(kMsgStart);
    mnFlags |= F_ACTIVE;
}

void CharacterComponent::TurnOff() {
    SendToAttachments(kMsgStop);
    mnFlags &= ~u32(F_ACTIVE);
}

void CharacterComponent::SetHidden(int hidden) {
    mbHidden = hidden ? 1 : 0;
    SendToAttachments(hidden ? kMsgStop : kMsgStart);
}

void CharacterComponent::Message(int msg) {
    const u32 m = u32(msg);
    // Message parameters may be zero when unused, and a zero message would match them.
    if (!m) return;
    if (m == mParams.startMessage) {
        SendToAttachments(kMsgStart);
        mnFlags |= F_ACTIVE | F_STARTED;
    } else if (m == mParams.stopMessage) {
        // F_ACTIVE stays set, so the character goes on animating while it is no longer drawn.
        mnFlags &= ~u32(F_STARTED);
        SendToAttachments(kMsgStop);
    }
    // Tested apart from start and stop, so one message can, for example, both create the character
    // and start it.
    if (m == mParams.createMessage) {
        if (!mpCharacter) CharacterCreate();
    } else if (m == mParams.destroyMessage) {
        SendToAttachments(kMsgStop);
        mnFlags &= ~u32(F_ACTIVE);
        CharacterDestroy();
        DettachObject(0, 0);
    }
}

// Only records the request; the next active Update starts the animation, and a request made before
// then replaces this one. A key of 0 falls back to idle.
void CharacterComponent::PlayAnim(int anim, float blendRate, VM::VMObject* endCallback, int loops) {
    mvAnimKey = u32(anim);
    mfBlendRate = blendRate;
    SetCallback(&mpEndCB, endCallback);
    // 0 means loop without end. The limit is kept in a byte, so 256 also turns into 0.
    mnLoopLimit = u8(loops);
    mnLoopCount = 0;
    mnAnimState = ANIM_REQUEST;
}

void CharacterComponent::CharacterComponentAnimCB(Character*, void* component, const SkelAnim* anim) {
    auto* c = static_cast<CharacterComponent*>(component);
    // Only a waiting component moves on to timing; a newer request or a return to idle is not
    // overwritten by a late call.
    if (c->mnAnimState == ANIM_WAIT) c->mnAnimState = ANIM_TIMING;
    // Animation times run at 4800 units a second, so a span of 9600 gives 2 seconds. A null
    // animation gives 0, which ends the pass at the next timing step.
    c->mfAnimTimer = anim ? (anim->endTime - anim->startTime) / 4800.0f : 0.0f;
}

// The component pointer is the one registered with the character. Clone and DropCharacter redirect
// it, so notes reach whoever is using the model.
void CharacterComponent::NoteTrackCB(KeyNote* note, void* component) {
    auto* c = static_cast<CharacterComponent*>(component);
    if (!c->mpContainer) return;
    if (note->sound) {
        const Mtx_t* m = c->mpContainer->GetCompMtx();
        // The sound is placed at the container's origin, not at the bone that is moving.
        const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        if (Cinder::Sound::SoundMgr* s = Cinder::Sound::SoundMgr_Get())
            s->Play(Cinder::Crc32::FromKey(note->sound), &at);
    }
    if (note->message) c->mpContainer->SendMsg(int(note->message), 0);
}

void CharacterComponent::Update(float dt) {
    // Runs before the early returns, so it also happens with no character or one still loading.
    WorldMtx();
    if (!mpCharacter) return;
    if (!mpCharacter->IsLoaded()) {
        mpCharacter->Loaded();
        return;
    }
    if (!(mnFlags & F_SETUP) && mpCharacter->IsSavedTexResolved()) {
        SetUp();
        if (mpContainer) {
            const Mtx_t* m = mpContainer->GetCompMtx();
            // The distance rolled is measured from this position, so it starts at the place where
            // the character became ready.
            mvLastPos = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        }
    }
    if ((mnFlags & F_ACTIVE) && (mnFlags & F_SETUP)) {
        const Mtx_t* base = (mnFlags & F_OVERRIDE) ? &mOverrideMtx : mpContainer ? mpContainer->GetCompMtx() : nullptr;
        // Read before the character's own update further down, so the pelvis follows the pose left
        // by the previous update.
        const Mtx_t* bones = mpCharacter->GetBoneMtx(mpCharacter->mnLod);
        if (mnPelvis < 0 || !bones || !base) {
            if (mpContainer) mPelvisMtx = *mpContainer->GetCompMtx();
        } else {
            // The bone matrix is relative to the character; multiplying by the base takes it into
            // the world.
            MtxMul(&mPelvisMtx, &bones[mnPelvis], base);
        }
        int turn = 2;
        VehicleComponent* vehicle = mbMarkerRotation && mpContainer
                                        ? static_cast<VehicleComponent*>(
                                              mpContainer->GetComponentByType(int(VehicleComponent::kTypeId)))
                                        : nullptr;
        if (vehicle) {
            // On a vehicle: steer with its front wheels, the markers take its wheels' rotations.
            const float angle = vehicle->GetFrontWheelTurningAngle();
            // Angles within 0.1 of zero count as straight. An angle of 0.3 gives turn 1 and idle
            // move 4, while -0.3 gives turn 0 and move 3.
            turn = angle > 0.1f ? 1 : angle < -0.1f ? 0 : 2;
            mpCharacter->UpdateMarkerRotation(vehicle->GetWheelRotation());
        } else if (mbMarkerRotation && mpContainer) {
            // Without a vehicle: the wheels turn with the distance rolled.
            const Mtx_t* m = mpContainer->GetCompMtx();
            const V_t now{{m->m[3][0], m->m[3][1], m->m[3][2]}};
            const float dx = now.x - mvLastPos.x, dy = now.y - mvLastPos.y, dz = now.z - mvLastPos.z;
            const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Distance over radius is the angle in radians: rolling 1 unit on a radius of 0.5 adds
            // 2. A radius of 0 is skipped to avoid dividing by it.
            if (mfWheelRadius > 0) mfWheelAngle += dist / mfWheelRadius;
            // Keeps the angle near the range from -pi to pi so that it does not lose precision as
            // it grows: 4.0 becomes about -2.28. At most one turn comes off per frame.
            if (mfWheelAngle > kPi) mfWheelAngle -= 2 * kPi;
            if (mfWheelAngle < -kPi) mfWheelAngle += 2 * kPi;
            mvLastPos = now;
            Q_t q[4];
            for (Q_t& r : q)
                Q_YAxis(&r, mfWheelAngle);
            mpCharacter->UpdateMarkerRotation(q);
        }
        if (mpLightState) {
            const V_t at{{mPelvisMtx.m[3][0], mPelvisMtx.m[3][1], mPelvisMtx.m[3][2]}};
            mpLightState->Update(&at, dt);
        }
        // A request goes from REQUEST to WAIT here, from WAIT to TIMING in the animation callback,
        // and from TIMING back to REQUEST for another loop or to IDLE at the end.
        switch (mnAnimState) {
        case ANIM_IDLE:
            mnIdleMove = turn == 0 ? 3 : turn == 1 ? 4 : 1;
            mpCharacter->PlayAnim(mnIdleMove, 0, 0.0f, nullptr, nullptr, nullptr, nullptr);
            break;
        case ANIM_REQUEST:
            if (!mvAnimKey) {
                mnAnimState = ANIM_IDLE;
                break;
            }
            // Set before the call, so that a callback arriving during PlayAnim finds WAIT and can
            // move on to TIMING.
            mnAnimState = ANIM_WAIT;
            mpCharacter->PlayAnim(int(mvAnimKey), 0, nullptr, 0.0f, CharacterComponentAnimCB, this, mfBlendRate, 0,
                                  nullptr, nullptr, 0, 3, 0, 1.0f);
            break;
        case ANIM_TIMING:
            mfAnimTimer -= dt * mfAnimSpeed;
            if (mfAnimTimer <= 0) {
                // The counter stops at 255; wrapping to 0 would give the script a wrong count in
                // an endless loop.
                if (mnLoopCount < 255) ++mnLoopCount;
                if (mpEndCB && VM::IsCreated()) {
                    const int safe = VM::GetSafeStackIndex();
                    VM::VMObject* table = mpContainer ? mpContainer->GetKestrelTable() : nullptr;
                    // The script gets two arguments: this object's table, or nil without one, and
                    // the number of passes finished.
                    if (table)
                        VM::SetTable(safe, table);
                    else
                        VM::SetNil(safe);
                    VM::SetNumber(safe + 1, float(mnLoopCount));
                    DScriptMgr::DelayedCall(mpEndCB, 2, safe);
                }
                // With a limit of 2 the first pass ends at count 1 and is requested again, and the
                // second ends at count 2 and goes idle. The callback is queued on each pass, and
                // its slot is cleared only after the last.
                if (mnLoopLimit == 0 || mnLoopCount < mnLoopLimit) {
                    mnAnimState = ANIM_REQUEST;
                } else {
                    mnAnimState = ANIM_IDLE;
                    mnLoopLimit = mnLoopCount = 0;
                    mvAnimKey = 0;
                    mfAnimTimer = 0;
                    SetCallback(&mpEndCB, nullptr);
                }
            }
            break;
        default:
            break;
        }
        if (mfGlowDuration > 0.0001f) {
            mfGlowElapsed += dt;
            // Held at 1 so the last step lands exactly on the target. Fading from 0 to 1 over 2
            // seconds, 0.5 seconds in gives 0.25.
            const float k = mfGlowElapsed >= mfGlowDuration ? 1.0f : mfGlowElapsed / mfGlowDuration;
            mpCharacter->SetGlowIntensity(GlowMaterial(), mfGlowFrom + (mfGlowTo - mfGlowFrom) * k);
            if (mfGlowElapsed >= mfGlowDuration) {
                // A zero duration marks the fade as over, so later frames skip this block.
                mfGlowDuration = mfGlowElapsed = 0;
                mfGlowFrom = mfGlowTo;
            }
        }
        // The first update always passes 0, because F_UPDATED is set only after it. Later ones
        // pass 1 unless the container carries flag 0x80.
        const int culled = (mnFlags & F_UPDATED) && !(mpContainer && (mpContainer->GetFlags() & 0x80)) ? 1 : 0;
        mpCharacter->Update(base ? base : &mPelvisMtx, dt, 0, culled);
        mnFlags |= F_UPDATED;
        // Has to follow the character's update, so that attachments take this frame's marker
        // matrices.
        UpdateContainers();
    }
    if (mpTextureReadyCB && mpCharacter) {
        mpCharacter->ForceSavedTexResolved(0);
        if (mpCharacter->IsSavedTexResolved()) {
            VM::VMObject* fn = mpTextureReadyCB;
            // The slot is emptied before the call, so a callback that installs a new function does
            // not have it wiped afterwards. The lock is given back only once the call has
            // returned.
            mpTextureReadyCB = nullptr;
            DScriptMgr::Call(fn, 0, -1);
            if (VM::IsCreated()) VM::UnlockObject(fn);
        }
    }
    // The first word doubles as the "something is pending" mark. The character is tested again
    // because the script call above may have destroyed it.
    if (maPendingBlend[0] && mpCharacter) {
        mpCharacter->BlendTexture(maPendingBlend[0], maPendingBlend[1], maPendingBlend[2]);
        maPendingBlend[0] = maPendingBlend[1] = maPendingBlend[2] = 0;
        if (VM::VMObject* fn = mpPaletteReadyCB) {
            mpPaletteReadyCB = nullptr;
            DScriptMgr::Call(fn, 0, -1);
            if (VM::IsCreated()) VM::UnlockObject(fn);
        }
    }
}

// The material as the character takes it: 255 (the whole mesh) is its -1, every glowing material.
unsigned CharacterComponent::GlowMaterial() const {
    return unsigned(int(mnGlowMaterial));
}

void CharacterComponent::SetGlow(int material, float intensity, float time) {
    mnGlowMaterial = s8(material);
    // The same limit that Update uses, so a time too short to be faded is applied at once instead
    // of being stored and never run.
    if (time <= 0.0001f) {
        mfGlowFrom = mfGlowTo = intensity;
        mfGlowDuration = mfGlowElapsed = 0;
        if (mpCharacter) mpCharacter->SetGlowIntensity(GlowMaterial(), intensity);
        return;
    }
    mfGlowFrom = mfGlowTo; // from the last target, also when a fade to it is still running
    mfGlowTo = intensity;
    mfGlowDuration = time;
    mfGlowElapsed = 0;
}

// ---- attachments ----

u32 CharacterComponent::MarkerId(int markerKey) const {
    // The pelvis key skips the marker lookup because GetMarkerMtx answers it from mPelvisMtx. A
    // key of 0 stays 0, which means any marker when detaching.
    if (u32(markerKey) == kPelvisMarker) return kPelvisMarker;
    return markerKey ? u32(SkelMarker_GetSkelMarker(u32(markerKey))) : 0;
}

// Returning true means the creation was accepted; the object is attached only when AttachObjectCB
// receives it.
bool CharacterComponent::AttachObject(int markerKey, int archetypeKey, int flag, VM::VMObject* callback) {
    // Pending requests count towards the limit: with 5 attached and 3 on their way, another one is
    // refused.
    if (mnRequests >= kMaxAttach || mnRequests + mnAttached >= kMaxAttach) {
        VM::Error("CharacterComponent::AttachObject - Error, %d objects are attached or on their way already\n",
                  kMaxAttach);
        return false;
    }
    // a request keeps its slot until its creation arrives: the pending creation names the slot
    AttachRequest* free = nullptr;
    for (AttachRequest& r : maRequests)
        if (!r.owner) {
            free = &r;
            break;
        }
    if (!free) return false;
    AttachRequest& r = *free;
    r = AttachRequest{this, u32(archetypeKey), MarkerId(markerKey), callback};
    // The function has to outlive the wait for the container, so it stays locked until the
    // creation arrives, fails or is cancelled.
    if (callback) VM::LockObject(callback);
    ++mnRequests;
    // The slot and the count are filled in before this call, so a creation that completes inside
    // it finds them valid. A refusal undoes both and the lock.
    if (!ComponentContainerMgr::CreateContainer(archetypeKey, &mPelvisMtx, flag, AttachObjectCB, &r, 0, nullptr)) {
        r = AttachRequest{};
        --mnRequests;
        if (callback && VM::IsCreated()) VM::UnlockObject(callback);
        return false;
    }
    return true;
}

void CharacterComponent::AttachObjectCB(void* request, ComponentContainer* container) {
    auto* r = static_cast<AttachRequest*>(request);
    CharacterComponent* self = r->owner;
    if (!self) return;
    // The slot is copied and freed first, so that scripts or messages triggered below can already
    // use it for another request.
    const AttachRequest req = *r;
    *r = AttachRequest{};
    --self->mnRequests;
    // A failed creation unlocks the callback without calling it. A container that no longer fits
    // is released.
    if (!container || self->mnAttached >= kMaxAttach) {
        if (container) container->Release();
        if (req.callback && VM::IsCreated()) VM::UnlockObject(req.callback);
        return;
    }
    self->maAttached[self->mnAttached++] = Attachment{container, req.archetype, req.marker};
    container->EnableRendering(1);
    // An object arriving before the character is started gets no message here; it is told when the
    // start message comes.
    if (self->mnFlags & F_STARTED) container->SendMsg(int(kMsgStart), 0);
    if (req.callback) {
        if (VM::IsCreated()) {
            const int safe = VM::GetSafeStackIndex();
            VM::SetTable(safe, container->GetKestrelTable());
            DScriptMgr::DelayedCall(req.callback, 1, safe);
            VM::UnlockObject(req.callback);
        }
    }
}

void CharacterComponent::DetachAt(int i) {
    ComponentContainer* c = maAttached[i].container;
    // The entry leaves the array before "stop" is sent, since the message may lead back into the
    // attachment code and must not find it there. The last entry fills the hole, so the order is
    // not kept.
    maAttached[i] = maAttached[mnAttached - 1];
    --mnAttached;
    if (c) {
        c->SendMsg(int(kMsgStop), 0);
        c->Release();
    }
}

// With an archetype key only the first match goes; without one, everything on the marker goes, and
// with both zero the whole list. No character is needed for this.
void CharacterComponent::DettachObject(int markerKey, int archetypeKey) {
    const u32 marker = MarkerId(markerKey);
    for (int i = 0; i < mnAttached;) {
        const Attachment& a = maAttached[i];
        const bool markerOk = marker == 0 || a.marker == marker;
        if (archetypeKey) {
            if (markerOk && a.archetype == u32(archetypeKey)) {
                DetachAt(i);
                return;
            }
            ++i;
        } else if (markerOk) {
            DetachAt(i); // the last one took its place: tested in turn
        } else {
            ++i;
        }
    }
}

// The pelvis matrix comes back in world space, while the other markers are relative to the
// character, so a caller has to treat them differently. Null means no character, no pose or an
// unknown marker.
const Mtx_t* CharacterComponent::GetMarkerMtx(int markerId) const {
    if (!mpCharacter) return nullptr;
    if (u32(markerId) == kPelvisMarker) return &mPelvisMtx;
    int set = mpCharacter->mnLod;
    // Detail level 3 takes its markers from set 2.
    if (set == 3) set = 2;
    const BoneArray* pose = mpCharacter->GetBones(set);
    const Mtx_t* markers = mpCharacter->GetMarkerMtx(set);
    if (!pose || !markers) return nullptr;
    for (int i = 0; i < BoneArray_NumMarkers(pose); ++i)
        if (BoneArray_Marker(pose, i)->id == u32(markerId)) return &markers[i];
    return nullptr;
}

void CharacterComponent::UpdateContainers() {
    const Mtx_t* base = (mnFlags & F_OVERRIDE) ? &mOverrideMtx : mpContainer ? mpContainer->GetCompMtx() : nullptr;
    if (!base) return;
    for (int i = 0; i < mnAttached; ++i) {
        const Attachment& a = maAttached[i];
        // An object attached without a marker is not moved by this component.
        if (!a.marker || !a.container) continue;
        const Mtx_t* mm = GetMarkerMtx(int(a.marker));
        // A marker the pose does not have leaves the object where it was last put.
        if (!mm) continue;
        Mtx_t m = *mm;
        // Already in world space: multiplying by the base again would apply it twice.
        if (a.marker == kPelvisMarker) {
            a.container->SetLocalMtx(&m);
            a.container->SetCompMtx(&m);
        } else {
            // Only the offset is scaled, not the object's own size: a scale of 2 turns an offset
            // of (1, 0, 3) into (2, 0, 6).
            if (mfScale != 1.0f)
                for (int k = 0; k < 3; ++k)
                    m.m[3][k] *= mfScale;
            Mtx_t w;
            MtxMul(&w, &m, base);
            a.container->SetLocalMtx(&w);
            a.container->SetCompMtx(&w);
        }
        a.container->SetFlags(0x100);
    }
}

// ---- drawing ----

int CharacterComponent::Render(int delayed) {
    // Comes before the visibility tests, so the script hears that the character is loaded even
    // when it is not drawn. It fires once, with the number of attachments.
    if (mpRenderReadyCB && mpCharacter && mpCharacter->IsLoaded()) {
        VM::VMObject* fn = mpRenderReadyCB;
        mpRenderReadyCB = nullptr;
        if (VM::IsCreated()) {
            const int safe = VM::GetSafeStackIndex();
            VM::SetNumber(safe, float(mnAttached));
            DScriptMgr::DelayedCall(fn, 1, safe);
            VM::UnlockObject(fn);
        }
    }
    if (!(mnFlags & F_STARTED) || mbHidden || !mpCharacter || !mpCharacter->IsLoaded() || !(mnFlags & F_SETUP))
        return 0;
    const Mtx_t* m = (mnFlags & F_OVERRIDE) ? &mOverrideMtx : mpContainer ? mpContainer->GetCompMtx() : nullptr;
    if (!m) return 0;
    if (mnFlags & F_NO_CULL)
        mnVisibility = 1;
    else
        mnVisibility = s8(mpCharacter->mapMesh[0] ? mpCharacter->mapMesh[0]->Cull(m) : 1);
    // A cull result other than 1 or 2 means nothing is drawn. A character without a first mesh was
    // given 1 above and is drawn.
    if (mnVisibility != 1 && mnVisibility != 2) return 0;
    if (delayed) {
        const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        // The queued call runs later with only the component pointer, so RenderCallback looks up
        // the character and the matrix again.
        RenderObj_AddCB(3, 5, RenderCallback, this, &at, 0);
    } else {
        RenderCallback(this);
    }
    return mnVisibility;
}

void CharacterComponent::RenderCallback(void* component) {
    auto* c = static_cast<CharacterComponent*>(component);
    if (!c->mpCharacter) return;
    // Painting comes before the draw, so a new stroke shows in the same frame.
    if (c->mnPaintMask && c->mvPaintTexture) c->Paint();
    const Mtx_t* m = (c->mnFlags & F_OVERRIDE) ? &c->mOverrideMtx : c->mpContainer ? c->mpContainer->GetCompMtx() : nullptr;
    if (!m) return;
    if (c->mpLightState) c->mpLightState->EnableLightsForRendering();
    c->mpCharacter->Render(m, 0);
    // Lighting was turned on for this character only and must not carry over to whatever is drawn
    // next.
    if (c->mpLightState) glDisable(GL_LIGHTING);
}

// ---- the paint game ----

namespace {
TexRom* PaintRecord(u32 key) {
    GLTexture* t = GLTextureMgr::FindTexture(key);
    // Only the first record is used. The result is null when the texture is not loaded, and
    // callers test for that.
    if (!t || !t->mTracker.count || !t->mTracker.records) return nullptr;
    return const_cast<TexRom*>(t->mTracker.records[0]);
}

// Bytes of a paint texture's picture: whole tiles, sides that are not padded to them.
u32 PaintBytes(const TexRom* t) {
    return PixType_SizeofTiles(int(t->pixelType), t->width, t->height);
}
} // namespace

bool CharacterComponent::SetBrushColor(int player, int r, int g, int b) {
    if (unsigned(player) >= kPaintPlayers) return false;
    // Packs 8-bit channels as 5, 6 and 5 bits. For 255, 128, 64 the parts are 0xF800, 0x0400 and
    // 0x0008, together 0xFC08. Channels are expected within 0 to 255, as larger ones would spill
    // over.
    maBrush[player].colour = u16(((r << 8) & 0xF800) + ((g * 8) & 0xFFE0) + ((b >> 3) & 0x1FFF));
    // The palette is not touched here; Paint writes the colour when this player next paints.
    maBrush[player].pending = 1;
    return true;
}

bool CharacterComponent::SetBrushPattern(int player) {
    if (unsigned(player) >= kPaintPlayers) return false;
    Brush& b = maBrush[player];
    const int s = b.size;
    delete[] b.pattern;
    b.pattern = new u8[size_t(s) * size_t(s)];
    if (!b.pattern) return false;
    // Centre and radius make a round stamp: at size 4 they are 1.5 and 2, so a corner at squared
    // distance 4.5 exceeds 4 and stays 0, while its neighbour at 2.5 becomes 255.
    const float radius = 0.5f * float(s), centre = 0.5f * float(s - 1);
    for (int row = 0; row < s; ++row)
        for (int col = 0; col < s; ++col) {
            const float dr = centre - float(row), dc = centre - float(col);
            b.pattern[row * s + col] = dr * dr + dc * dc <= radius * radius ? 255 : 0;
        }
    return true;
}

bool CharacterComponent::SetBrushSize(int player, int size) {
    if (unsigned(player) >= kPaintPlayers) return false;
    // Sizes end up even and between 2 and 256: 0 gives 2, 7 gives 8 and 300 gives 256. Rounding
    // comes before the cap, so 257 also ends at 256.
    if (size < 1) size = 2;
    if (size & 1) ++size;
    if (size > 256) size = 256;
    maBrush[player].size = size;
    return SetBrushPattern(player);
}

int CharacterComponent::CountPixel(int player) const {
    if (unsigned(player) >= kPaintPlayers || !mvPaintTexture) return 0;
    const TexRom* t = PaintRecord(mvPaintTexture);
    const u8* img = t ? TexRom_Image(t) : nullptr;
    if (!img) return 0;
    // The texels, not the tiles' padding
    const u32 w = t->width, h = t->height;
    std::vector<u8> texels(size_t(w) * h);
    SwizzlePalettizedRGB565(w, h, reinterpret_cast<char*>(const_cast<u8*>(img)),
                            reinterpret_cast<char*>(texels.data()), 0);
    int count = 0;
    // Player p paints with palette index p + 2, the value Paint stores, so player 0 is counted by
    // index 2.
    for (u8 v : texels)
        count += v == u8(player + 2);
    return count;
}

void CharacterComponent::Paint() {
    TexRom* t = PaintRecord(mvPaintTexture);
    u8* img = t ? TexRom_Image(t) : nullptr;
    if (!img || !t->width || !t->height) return;
    const u32 w = t->width, h = t->height, n = w * h;
    // The work buffer follows the texture painted: one painted before may be smaller.
    if (mpPaintWork && mnPaintWorkSize != n) {
        delete[] mpPaintWork;
        mpPaintWork = nullptr;
    }
    if (!mpPaintWork) mpPaintWork = new u8[n];
    if (!mpPaintWork) return;
    mnPaintWorkSize = n;
    // Taken once, before the first stroke, so it holds the unpainted picture. It stays until
    // Flush, even if another texture is painted meanwhile.
    if (!mpPaintSaved) {
        // The saved copy keeps the tiled layout with its padding, so its size can differ from the
        // width times height of the work buffer.
        const u32 bytes = PaintBytes(t);
        mpPaintSaved = new u8[bytes];
        if (mpPaintSaved) std::memcpy(mpPaintSaved, img, bytes);
        mnPaintSavedSize = bytes;
        mvPaintSavedTexture = mvPaintTexture;
    }
    // Unpacks the tiles into plain rows, where a texel can be addressed as row times width plus
    // column. The last argument gives the direction: 0 here, 1 to pack them again below.
    SwizzlePalettizedRGB565(w, h, reinterpret_cast<char*>(img), reinterpret_cast<char*>(mpPaintWork), 0);
    for (int p = 0; p < kPaintPlayers; ++p) {
        // Each player has one bit, so a mask of 5 paints for players 0 and 2.
        if (!(mnPaintMask & (1u << p))) continue;
        float x = 0, y = 0;
        Hud_GetCursorPos(&x, &y, p + 1); // the pointer of player p + 1
        if (x < 0) x = 0;
        if (x > ORTHO_W) x = ORTHO_W;
        if (y < 0) y = 0;
        if (y > ORTHO_H) y = ORTHO_H;
        x /= ORTHO_W;
        y /= ORTHO_H;
        // With the default map of 1, 1, 0, 0 a pointer halfway across a texture 256 wide gives
        // column 128. Column and row are where the first texel of the stamp lands.
        const int col = int(float(w) * x * mafPaintMap[0] + mafPaintMap[2] * ORTHO_W);
        // The pointer's y is flipped, so its largest value falls on row 0.
        const int row = int(float(h) * (1 - y) * mafPaintMap[1] + mafPaintMap[3] * ORTHO_H);
        Brush& b = maBrush[p];
        if (b.pending && t->palette.get()) {
            u8* pal = t->palette.get();
            // Palette entries are two bytes, high byte first: player 0 owns entry 2, bytes 4 and
            // 5. Changing an entry also recolours what that player painted earlier.
            pal[(p + 2) * 2] = u8(b.colour >> 8);
            pal[(p + 2) * 2 + 1] = u8(b.colour);
            b.pending = 0;
        }
        // The stamp stays inside the picture: rows and columns outside it are left out.
        if (!b.pattern) continue;
        for (int r = 0; r < b.size; ++r) {
            const int yy = row + r;
            if (yy < 0 || yy >= int(h)) continue;
            for (int cc = 0; cc < b.size; ++cc) {
                const int xx = col + cc;
                if (xx < 0 || xx >= int(w) || !b.pattern[r * b.size + cc]) continue;
                u8& px = mpPaintWork[size_t(yy) * w + size_t(xx)];
                // Index 0 is left alone, so those parts of the picture cannot be painted over.
                if (px) px = u8(p + 2);
            }
        }
    }
    SwizzlePalettizedRGB565(w, h, reinterpret_cast<char*>(mpPaintWork), reinterpret_cast<char*>(img), 1);
    // One request paints one stamp per chosen player; the mask has to be set again for the next.
    mnPaintMask = 0;
}

void CharacterComponent::Flush() {
    if (mpPaintSaved) {
        // back into the texture the copy came from, which need not be the one painted last
        TexRom* t = mvPaintSavedTexture ? PaintRecord(mvPaintSavedTexture) : nullptr;
        u8* img = t ? TexRom_Image(t) : nullptr;
        // The texture may have been unloaded or replaced since the copy was made. The copy is
        // written back only when the sizes still agree, so it cannot run past the picture.
        if (img && PaintBytes(t) == mnPaintSavedSize) std::memcpy(img, mpPaintSaved, mnPaintSavedSize);
    }
    delete[] mpPaintSaved;
    delete[] mpPaintWork;
    // Cleared so that the next Paint takes a new copy and makes a new work buffer.
    mpPaintSaved = nullptr;
    mpPaintWork = nullptr;
    mnPaintSavedSize = mnPaintWorkSize = 0;
    mvPaintSavedTexture = 0;
}

// ---- borrowing another component's character ----

void CharacterComponent::Clone(CharacterComponent* other) {
    if (!other || other == this || !other->mpCharacter) return;
    // Two components must not both step the same model, so the one being cloned stops updating it.
    other->mnFlags &= ~u32(F_ACTIVE);
    other->mpCharacter->ResetAllBones();
    // The owner keeps one borrower: a component that borrows it already loses it to this one.
    CharacterComponent* lender = other->mpLender ? other->mpLender : other;
    if (lender == this) return; // its own character, lent to the other
    // If A owns the model, B borrows it and this component clones B, then the lender is A and B is
    // cut off here. B's pointer is only cleared, not deleted, because the model belongs to A.
    if (CharacterComponent* previous = lender->mpBorrower) {
        previous->mpCharacter = nullptr;
        previous->mpLender = nullptr;
        previous->mnFlags &= ~u32(F_SETUP | F_BORROWED);
        lender->mpBorrower = nullptr;
    }
    // What hung on its own character goes with it ("stop", let go); what it holds of the other's
    // attachments (taken over before) is only let go of here and taken again below.
    while (mnAttached > 0) {
        ComponentContainer* c = maAttached[mnAttached - 1].container;
        bool shared = false;
        for (int j = 0; j < other->mnAttached; ++j)
            shared = shared || other->maAttached[j].container == c;
        if (!shared) {
            DetachAt(mnAttached - 1);
            continue;
        }
        --mnAttached;
        if (c) c->Release();
    }
    // If this component was itself the previous borrower, its pointers were cleared above, so the
    // shared model is not deleted here.
    DropCharacter();
    mpCharacter = lender->mpCharacter;
    mpLender = lender;
    lender->mpBorrower = this;
    // Sounds and messages from note tracks now come from this component's container until
    // DropCharacter hands them back.
    mpCharacter->UpdateNoteTrackCBUserdata(this);
    mnPelvis = other->mnPelvis;
    mnAttached = other->mnAttached;
    for (int i = 0; i < mnAttached; ++i) {
        maAttached[i] = other->maAttached[i];
        // Both components list the same containers, and each needs a reference of its own because
        // each releases its list separately.
        if (maAttached[i].container) maAttached[i].container->Lock();
    }
    // The model was already set up by its owner, so SetUp is not run again, and the pelvis index
    // is copied instead.
    mnFlags |= F_SETUP | F_BORROWED;
}

// ---- persistence ----

void* CharacterComponent::PersistenceSave(void* cursor) {
    // Only the active bit is stored, as 1 or 0; the started state, animation and attachments are
    // not saved.
    return SaveWord(cursor, mnFlags & F_ACTIVE);
}

void* CharacterComponent::PersistenceLoad(void* cursor) {
    // Goes through TurnOn and TurnOff rather than setting the flag, so the attachments are told as
    // well.
    if (LoadWord(cursor))
        TurnOn();
    else
        TurnOff();
    return cursor;
}

void CharacterComponent::PersistenceReset() {
    // Returns to the level's initial setting. The started flag and any running animation stay as
    // they are.
    if (mParams.isActive)
        TurnOn();
    else
        TurnOff();
}
