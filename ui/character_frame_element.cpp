// The character frame element, its two previews (a character made from a descriptor, a person of the
// world), its script class "characterframeelement" and the overlay's "addcharacterframe".
#include "ui/character_frame_element.h"

#include <cmath>

#include "anim/character.h"
#include "anim/character_desc.h"
#include "anim/skel_anim.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "core/input/input.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/light_state.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"

// Shows a live 3D character inside a framed picture of the 2D overlay and lets scripts steer it.
// The native functions near the end store targets and rates in the element; Update turns these
// into a model matrix and a projection and then advances the preview; RenderElement draws
// background, character and border in that order. The preview keeps a pointer to the element's
// mModel, so it follows the element without being told and has to go before it does. The frames
// share one script table, spClass, built on first request and held locked until
// DestroyKestrelClass.
KeptClassTable CharacterFrameElement::spClass;

// ---- the character preview ----

CharacterPreview::CharacterPreview(const CharacterDesc* desc, const Mtx_t* model) : mpModel(model) {
    // Without a descriptor mpCharacter stays null, and Play, Update and Render test for that.
    if (desc) mpCharacter = new Character(desc, int(desc->defaultAnimTable), nullptr, nullptr, -1);
}

CharacterPreview::~CharacterPreview() {
    delete mpCharacter;
}

// Receives the animation that Play asked for and turns its length into seconds at 4800 ticks each:
// 9600 ticks give 2.0. A missing animation, or a length that is not finite and positive, gives 0,
// so the next Update treats the play as finished.
void CharacterPreview::AnimCB(Character*, void* user, const SkelAnim* anim) {
    auto* p = static_cast<CharacterPreview*>(user);
    const float ticks = anim ? SkelAnim_Duration(anim) : 0.0f;
    p->mfTimeLeft = std::isfinite(ticks) && ticks > 0 ? ticks / 4800.0f : 0.0f;
}

void CharacterPreview::Play() {
    if (mpCharacter) mpCharacter->PlayAnim(mnAnim, 0, 0.0f, AnimCB, this, nullptr, nullptr);
}

// A count of 0 loops; a positive count includes the play started here, so 3 leaves mnPlaysLeft at
// 2. A negative count plays once, as 1 does.
void CharacterPreview::PlayAnim(int anim, int count) {
    mnAnim = anim;
    mbLoop = count == 0 ? 1 : 0;
    mnPlaysLeft = count > 0 ? count - 1 : 0;
    // Cleared before Play, not after it, so that a length written by AnimCB during the call is
    // kept.
    mfTimeLeft = 0;
    Play();
}

void CharacterPreview::Update(float dt) {
    if (!mpCharacter) return;
    if (mnAnim) {
        // The time is tested before it is reduced, so a play that runs out in this call is
        // followed up in the next one. With count 2, the first expiry takes mnPlaysLeft from 1 to
        // 0 and plays again; the second clears mnAnim, and the idle move is requested from the
        // Update after that.
        if (mfTimeLeft > 0) {
            mfTimeLeft -= dt;
        } else if (mbLoop) {
            Play();
        } else if (mnPlaysLeft > 0) {
            --mnPlaysLeft;
            Play();
        } else {
            mnAnim = 0;
        }
    } else {
        // The idle move is requested on every Update while nothing else is wanted. It passes no
        // callback, so mfTimeLeft is left alone.
        mpCharacter->PlayAnim(1, 0, 0.0f, nullptr, nullptr, nullptr, nullptr);
    }
    mpCharacter->Loaded();
    mpCharacter->Update(mpModel, dt, 0.0f, 0);
}

void CharacterPreview::Render() {
    if (mpCharacter && mpCharacter->IsLoaded()) mpCharacter->Render(mpModel, mpCharacter->mnLod);
}

// ---- a person of the world ----

PersonPreview::PersonPreview(PersonSim* person, const Mtx_t* model) {
    // Position, angle and life are read before the person is attached to the frame, since the
    // destructor needs the values from the world.
    mSavedPos = person->mvPos;
    mfSavedAngle = person->mfAngle;
    mnLife = person->mnLife;
    // The lock keeps the script table for as long as the preview may look it up. Without a VM or a
    // table mpTable stays null, Person() then finds nobody and the preview does nothing.
    if (VM::IsCreated() && (mpTable = person->GetKestrelTable())) VM::LockObject(mpTable);
    person->SetEvents(0);
    // Asked again because SetEvents may already have ended this life of the person.
    if (person->IsSameLife(mnLife)) person->DoAttach(model, 1, 0, 1, nullptr, 1);
}

// Goes from the locked table back to the object instead of keeping a pointer to the person, which
// could outlive it. The type test comes before the cast, and the life number rejects an object
// that has since begun another life.
PersonSim* PersonPreview::Person() const {
    if (!mpTable || !VM::IsCreated()) return nullptr;
    VM::VarType v{};
    VM::SetTable(&v, mpTable);
    KestrelObject* k = KestrelObject::GetThis(&v, int(PersonSim::kTypeId));
    if (!k || !k->IsKestrelType(int(PersonSim::kTypeId))) return nullptr;
    auto* p = static_cast<PersonSim*>(k);
    return p->IsSameLife(mnLife) ? p : nullptr;
}

// Person() narrowed to one that has a character, for the calls that animate or draw. The
// destructor uses Person() instead, so a person without a character is still put back.
PersonSim* PersonPreview::Shown() const {
    PersonSim* p = Person();
    return p && p->mpCharacter ? p : nullptr;
}

PersonPreview::~PersonPreview() {
    // back where it stood; each step may end the person
    if (PersonSim* p = Person()) p->Beam(&mSavedPos, mfSavedAngle, 1);
    // The person is looked up afresh for this step and the next ones; a pointer kept from the step
    // before could be stale.
    if (PersonSim* p = Person()) p->DoDetach();
    if (PersonSim* p = Person()) p->SetDontRender(0);
    if (PersonSim* p = Person()) p->SetEvents(1);
    // The table is unlocked last, because the lookups above go through it. With the VM gone there
    // is nothing to unlock.
    if (mpTable && VM::IsCreated()) VM::UnlockObject(mpTable);
    mpTable = nullptr;
}

void PersonPreview::Update(float dt) {
    PersonSim* p = Shown();
    if (!p) return;
    // A person with a player gets a zero move direction before its update, so that no earlier
    // direction is carried into the frame.
    if (p->mpPlayer) {
        const V_t still{};
        p->SetMoveDirection(&still);
    }
    // Shown() is asked again between the steps, since an update may end the person or take its
    // character away.
    if ((p = Shown())) p->Update(dt);
    if ((p = Shown())) p->Loaded();
    if ((p = Shown())) p->UpdateAccessories(dt);
}

void PersonPreview::Render() {
    PersonSim* p = Shown();
    if (!p) return;
    PersonSim::RenderCBForCustomizationUI(p);
    // The second bound keeps the index inside maAccessories whatever mnNumAccessories holds.
    for (int i = 0; i < p->mnNumAccessories && i < PersonSim::kMaxAccessories; ++i)
        if (ComponentContainer* c = p->maAccessories[i].container) c->Render(0);
}

void PersonPreview::PlayAnim(int anim, int count) {
    if (PersonSim* p = Shown()) p->PlayUserAnim(anim, 0, 0, count, 0, 5.0f);
}

// ---- the element ----

void CharacterFrameElement::SetPerspFOV(Mtx_t* m, float halfAngle, float aspect, float nearZ, float farZ) {
    // This is the cotangent of half the opening angle, in radians. For kQuarterPi, a full angle of
    // 90 degrees, t is 1, and an aspect of 0.6 makes m[0][0] about 1.67. The angle must not be 0,
    // as its sine divides.
    const float t = std::cos(halfAngle) / std::sin(halfAngle);
    for (auto& row : m->m)
        for (float& v : row)
            v = 0;
    m->m[0][0] = t / aspect;
    m->m[1][1] = t;
    // With w = -z from the last row, a point at z = -nearZ comes out at depth -1 and one at z =
    // -farZ at depth 0. farZ has to differ from nearZ.
    m->m[2][2] = -nearZ / (farZ - nearZ);
    m->m[2][3] = -(farZ * nearZ) / (farZ - nearZ);
    m->m[3][2] = -1;
}

// Sets up what both public constructors share. The base element gets half of the border's height
// and width and starts with alpha 0 and not visible; the full border size stays in mfBorderW and
// mfBorderH for drawing.
CharacterFrameElement::CharacterFrameElement(int lowerBorder, int upperBorder, float x, float y, float e, float f,
                                             int background, float h, float i, float j, float k, int layer)
    : OverlayElement(nullptr, x, y, f * 0.5f, e * 0.5f, layer, 0.0f, 0, ANCHOR_NOHD), mBackground(background),
      mLowerBorder(lowerBorder), mUpperBorder(upperBorder), mfBorderW(e), mfBorderH(f) {
    mafWindow[0] = h, mafWindow[1] = i, mafWindow[2] = j, mafWindow[3] = k;
    // The viewport is the background window drawn in by 0.15 h at the left and right and 0.15 i at
    // the top and bottom. With h = 0.1 and j = 0.8 the window spans 0.1 to 0.9 and the viewport
    // 0.115 to 0.885.
    mafViewport[0] = 1.15f * h, mafViewport[1] = 1.15f * i, mafViewport[2] = j - 0.3f * h, mafViewport[3] = k - 0.3f * i;
    PSMTX44Identity(&mModel);
    // A starting projection; each Update rebuilds it from mfAspect and the zoom.
    SetPerspFOV(&mProjection, kQuarterPi, 0.6f, 1.0f, 1000.0f);
}

CharacterFrameElement::CharacterFrameElement(int lowerBorder, int upperBorder, float x, float y, float e, float f,
                                             int background, float h, float i, float j, float k, PersonSim* person,
                                             int layer)
    : CharacterFrameElement(lowerBorder, upperBorder, x, y, e, f, background, h, i, j, k, layer) {
    // The preview gets the address of mModel, a member that stays in place as long as the element
    // lives, so later changes to the matrix reach it. A null person leaves the frame with
    // background and border.
    if (person) mpPreview = new PersonPreview(person, &mModel);
}

CharacterFrameElement::CharacterFrameElement(int lowerBorder, int upperBorder, float x, float y, float e, float f,
                                             int background, float h, float i, float j, float k, int descriptorKey,
                                             int layer)
    : CharacterFrameElement(lowerBorder, upperBorder, x, y, e, f, background, h, i, j, k, layer) {
    // The key is looked up among the descriptors of type "character". An unknown key is reported
    // and leaves mpPreview null, which Update and RenderElement accept.
    const auto* desc = static_cast<const CharacterDesc*>(
        DescMgr::FindID(descriptorKey, int(Cinder::Crc32("character").Value())));
    if (!desc) OSReport("CharacterFrameElement: no \"character\" descriptor %08x; the frame shows none\n",
                        unsigned(descriptorKey));
    else mpPreview = new CharacterPreview(desc, &mModel);
}

CharacterFrameElement::~CharacterFrameElement() {
    // Deleted while mModel still exists, because the preview points at it. For a person this also
    // runs the return to the world.
    delete mpPreview;
    mpPreview = nullptr;
}

void CharacterFrameElement::ReleaseWorldCharacters() {
    // A menu left open while the game goes back to the title still holds its frames: their characters
    // animate from the world's animation cache, freed with the world.
    Overlay* o = Overlay::mpOverlay;
    for (int l = 0; o && l < Overlay::kLayers; ++l)
        for (int i = 0; i < o->manLayerCount[l]; ++i) {
            OverlayElement* e = o->maLayers[l][i];
            // The layers hold elements of other types as well, so the type is tested before the
            // static_cast below.
            if (!e || !e->IsKestrelType(int(kTypeId))) continue;
            // The dynamic_cast gives null for a missing preview and for a PersonPreview, so
            // persons of the world are left to their own preview.
            if (auto* preview = dynamic_cast<CharacterPreview*>(static_cast<CharacterFrameElement*>(e)->mpPreview)) {
                delete preview->mpCharacter;
                // The preview itself stays and is still owned by the element; the null pointer
                // makes its later Play, Update and Render calls do nothing.
                preview->mpCharacter = nullptr;
            }
        }
}

bool CharacterFrameElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

// Only records the move; Update carries it out. Clearing mfZoomTime is what starts it. With
// seconds at 0 the time is not below the duration, so Update goes straight to the target without
// dividing by zero.
void CharacterFrameElement::SetZoom(const V_t& target, float factor, float seconds) {
    mStart = mPosition;
    mTarget = target;
    mfPrevZoomFactor = mfZoomFactor;
    mfZoomFactor = factor;
    mfZoomDuration = seconds;
    mfZoomTime = 0;
    mbZooming = 1;
}

void CharacterFrameElement::Update(Input* input, float dt, int paused) {
    OverlayElement::Update(input, dt, paused);
    // A zero step freezes turning, zoom and preview together while the matrices are still rebuilt.
    if (paused && mbPausable) dt = 0;
    if (mbUserRotation) {
        // The stick scales the turning rate, and its angle is kept apart in mfUserRotation, which
        // scripts can also set. Without an input the angle holds still.
        mfUserRotation += (input ? input->Analog(0) : 0.0f) * mfRotationRate * dt;
        mfRotation = mfUserRotation;
    } else {
        mfRotation += mfRotationRate * dt;
    }
    if (mfZoomTime < mfZoomDuration) {
        // s runs linearly from 0 towards 1 and e eases the end of the move: at s = 0.5 the
        // position has covered about 0.71 of the way. The zoom factor uses s itself, so going from
        // 1 to 2 it stands at 1.5 there, and the half angle is 45 / 1.5 = 30 degrees.
        const float s = mfZoomTime / mfZoomDuration, e = std::sin(1.5707963267948966f * s);
        const float fov = kQuarterPi / (mfZoomFactor * s + mfPrevZoomFactor * (1 - s));
        mPosition.x = mStart.x + e * (mTarget.x - mStart.x);
        mPosition.y = mStart.y + e * (mTarget.y - mStart.y);
        mPosition.z = mStart.z + e * (mTarget.z - mStart.z);
        SetPerspFOV(&mProjection, fov, mfAspect, 0.1f, 1000.0f);
        mfZoomTime += dt;
    } else {
        // Once the time is up the exact target and factor are used, so no rounding from the last
        // step remains. This branch also runs while no zoom is under way, which is how a new
        // mTarget or mfAspect takes effect.
        SetPerspFOV(&mProjection, kQuarterPi / mfZoomFactor, mfAspect, 0.1f, 1000.0f);
        mPosition = mTarget;
        mbZooming = 0;
    }
    // The rotation is written first and the position then goes into row 3. Both must be done
    // before the preview's Update, which reads this matrix through its pointer.
    Mtx_EulerY(&mModel, mfRotation);
    mModel.m[3][0] = mPosition.x, mModel.m[3][1] = mPosition.y, mModel.m[3][2] = mPosition.z, mModel.m[3][3] = 1;
    if (mpPreview) mpPreview->Update(dt);
}

namespace {
// Corners go in strip order: left and right at y0, then left and right at y0 + h. The uv table has
// to use the same order.
void Quad(float x0, float y0, float w, float h, const float (*uv)[2]) {
    glBegin(GX_TRIANGLESTRIP);
    const float xs[4] = {x0, x0 + w, x0, x0 + w}, ys[4] = {y0, y0, y0 + h, y0 + h};
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(uv[i][0], uv[i][1]);
        glVertex3f(xs[i], ys[i], 0);
    }
    glEnd();
}
constexpr float kPlain[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
// The u values are swapped against kPlain, so one border texture serves both the left and the
// right side.
constexpr float kMirrored[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
} // namespace

void CharacterFrameElement::RenderElement() {
    // The frame's numbers are fractions of a 4:3 picture: on a wide screen that picture is the
    // screen's middle, as the menus' elements are placed.
    const bool wide = IsWide() && ORTHO_W > 0;
    // If the 4:3 width were 0.75 of the wide one, sx would be 0.75 and ox 0.125, leaving an eighth
    // free on either side. The ORTHO_W test above guards this division.
    const float sx = wide ? ORTHO_SD_W / ORTHO_W : 1.0f, ox = wide ? 0.5f * (1.0f - sx) : 0.0f;
    const float X = ORTHO_W * sx, Y = ORTHO_H, a = GetAlpha();
    const float left = ORTHO_W * ox;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glColor4f(1, 1, 1, a);
    glBindTexture(GL_TEXTURE_2D, (unsigned long)(unsigned)mBackground);
    Quad(left + X * (mfX + mafWindow[0]), Y * (mfY + mafWindow[1]), X * mafWindow[2], Y * mafWindow[3], kPlain);
    if (mpPreview) {
        // The 2D projection is left for the 3D part and entered again by GL_PushOrtho below.
        // Viewport and both matrices are saved and restored in between, so the border is drawn
        // with the same 2D setup as the background.
        GL_PopOrtho();
        int view[4];
        glViewport4i_Get(view);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadMatrixf(&mProjection.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // The modelview is identity because the preview passes its model matrix along itself.
        glLoadIdentity();
        // in the frame buffer's pixels: a wide picture is the same buffer shown wider
        const float ex = mfX, ey = mfY, FW = float(_glFrameBufferWidth()), FH = Bravado_vScreenH, SW = FW * sx;
        // With a buffer 640 wide and sx = 0.75, SW is 480 and the offset 80, so a fraction of 0.5
        // lands on 320, the middle. Negative sizes become 0 first, since they would turn into huge
        // values as unsigned numbers.
        glViewport(int(FW * ox + SW * (ex + mafViewport[0])), int(FH * (ey + mafViewport[1])),
                   (unsigned long)(int(SW * mafViewport[2]) > 0 ? int(SW * mafViewport[2]) : 0),
                   (unsigned long)(int(FH * mafViewport[3]) > 0 ? int(FH * mafViewport[3]) : 0));
        LightState::RenderFixedLighting(1, mafLightPos, mafLightColour);
        // the world's depths are of another camera: the character is drawn over them
        glDisable(GL_DEPTH_TEST);
        mpPreview->Render();
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glViewport(view[0], view[1], (unsigned long)view[2], (unsigned long)view[3]);
        GL_PushOrtho();
    }
    // the border: four quarters, the right ones mirrored
    glEnable(GL_TEXTURE_2D);
    // Remembered so that blending can be put back below as it was at this point.
    const bool blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glEnable(GL_DEPTH_TEST);
    // The border passes the depth test whatever is in the depth buffer, so it covers the
    // character's edges.
    glDepthFunc(GX_ALWAYS);
    glColor4f(1, 1, 1, a);
    // A quarter is half the border in both directions: mfBorderW = 0.4 on a picture 640 wide gives
    // w = 128, and the right quarters start at x0 + 128.
    const float w = X * (mfBorderW / 2), h = Y * (mfBorderH / 2), x0 = left + X * mfX, y0 = Y * mfY;
    struct {
        int tex;
        float x, y;
        const float (*uv)[2];
    } quarters[4] = {{mUpperBorder, x0, y0, kPlain},
                     {mLowerBorder, x0, y0 + h, kPlain},
                     {mUpperBorder, x0 + w, y0, kMirrored},
                     {mLowerBorder, x0 + w, y0 + h, kMirrored}};
    for (const auto& q : quarters) {
        glBindTexture(GL_TEXTURE_2D, (unsigned long)(unsigned)q.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0);
        Quad(q.x, q.y, w, h, q.uv);
    }
    glDisable(GL_DEPTH_TEST);
    if (!blend) glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// ---- the script class ----

namespace {
// Radians per degree: scripts give angles in degrees, the element keeps radians, so 90 becomes
// about 1.571.
constexpr float kDegree = 0.017453292f;

// Null when self is not a character frame; the functions below then change nothing and return nil.
CharacterFrameElement* This() {
    KestrelObject* k = KestrelObject::GetThis(int(CharacterFrameElement::kTypeId));
    return k && k->IsKestrelType(int(CharacterFrameElement::kTypeId)) ? static_cast<CharacterFrameElement*>(k)
                                                                      : nullptr;
}
using ElementArgs::Int;
using ElementArgs::Num;
// Keys and booleans pass as raw bits, nil as 0. Numbers are truncated, and those outside the
// signed 32-bit range, or NaN, become 0 because converting them would be undefined.
u32 Word(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsNumber(v)) return std::fabs(Num(slot)) < 2.1e9f ? u32(s32(Num(slot))) : 0;
    return v->type == VM::TYPE_NIL ? 0 : v->value;
}

// Slot 0 holds self, so arguments start at 1. The animation is read with Word because it may come
// as a key as well as a number.
void DPlayAnim(int, int result) {
    CharacterFrameElement* e = This();
    if (e && e->mpPreview) e->mpPreview->PlayAnim(int(Word(1)), Int(2));
    VM::ReturnNil(result);
}
void DSetCharacterPos(int, int result) {
    // mHome is where unzoom returns to. Update takes mTarget over at once when no zoom runs;
    // during a zoom the move bends towards the new point.
    if (CharacterFrameElement* e = This()) e->mTarget = e->mHome = {Num(1), Num(2), Num(3)};
    VM::ReturnNil(result);
}
void DSetCharacterRotation(int, int result) {
    if (CharacterFrameElement* e = This()) e->mfUserRotation = Num(1) * kDegree;
    VM::ReturnNil(result);
}
void DSetCharacterRotationRate(int, int result) {
    if (CharacterFrameElement* e = This()) e->mfRotationRate = Num(1) * kDegree;
    VM::ReturnNil(result);
}
void DEnableUserRotation(int, int result) {
    if (CharacterFrameElement* e = This()) e->mbUserRotation = int(Word(1));
    VM::ReturnNil(result);
}
void DSetZoom(int, int result) {
    if (CharacterFrameElement* e = This()) {
        e->SetZoom({Num(1), Num(2), Num(3)}, Num(4), Num(5));
        // Has to follow SetZoom, which sets mStart itself: the move starts from the place in the
        // model matrix.
        e->mStart = {e->mModel.m[3][0], e->mModel.m[3][1], e->mModel.m[3][2]};
    }
    VM::ReturnNil(result);
}
void DUnzoom(int, int result) {
    if (CharacterFrameElement* e = This()) {
        // Goes back to the home position at factor 1 in the time the last zoom was given.
        e->SetZoom(e->mHome, 1.0f, e->mfZoomDuration);
        e->mStart = {e->mModel.m[3][0], e->mModel.m[3][1], e->mModel.m[3][2]};
    }
    VM::ReturnNil(result);
}
void DSetAspect(int, int result) {
    // Takes effect in the next Update, which rebuilds the projection. It is a divisor there, so 0
    // is not a usable value.
    if (CharacterFrameElement* e = This()) e->mfAspect = Num(1);
    VM::ReturnNil(result);
}
void DSetLight(int, int result) {
    if (CharacterFrameElement* e = This()) {
        e->mafLightPos[0] = Num(1), e->mafLightPos[1] = Num(2), e->mafLightPos[2] = Num(3);
        // Colours come as 0 to 255 and are stored as fractions, 128 as about 0.5. The fourth
        // values of position and colour keep their defaults.
        for (int i = 0; i < 3; ++i)
            e->mafLightColour[i] = Num(4 + i) / 255.0f;
    }
    VM::ReturnNil(result);
}
} // namespace

VM::VMObject* CharacterFrameElement::GetKestrelClass() {
    // Without a VM nothing is built and null is returned, so a later call can still create the
    // table.
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        const struct {
            const char* name;
            const char* longName;
            // Counts self too: setcharacterpos has 4, for self and three coordinates.
            int count;
            VM::NativeFn fn;
        } rows[] = {
            {"playanim", "characterframeelement_playanim", 3, DPlayAnim},
            {"setcharacterpos", "characterframeelement_setcharacterpos", 4, DSetCharacterPos},
            {"setcharacterrotation", "characterframeelement_setcharacterrotation", 2, DSetCharacterRotation},
            {"setcharacterrotationrate", "characterframeelement_setcharacterrotationrate", 2,
             DSetCharacterRotationRate},
            {"enableuserrotation", "characterframeelement_enableuserrotation", 2, DEnableUserRotation},
            {"setzoom", "characterframeelement_setzoom", 6, DSetZoom},
            {"unzoom", "characterframeelement_unzoom", 1, DUnzoom},
            {"setaspect", "characterframeelement_setaspect", 2, DSetAspect},
            {"setlight", "characterframeelement_setlight", 7, DSetLight},
        };
        for (const auto& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, r.longName, r.count, r.fn, nullptr);
        AddBaseKestrelFunctions(spClass, "characterframeelement");
    }
    return spClass;
}

void CharacterFrameElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    // Cleared so that the next GetKestrelClass builds a new table instead of returning a released
    // one.
    spClass = nullptr;
}

// ---- "addcharacterframe" ----

CharFrameReg* CharFrameReg::Instance() {
    // The initialiser of a static local runs once, so repeated calls do not register the function
    // again.
    static CharFrameReg* instance = [] {
        DeferredOverlayRegisterDFun::RegisterDFun("addcharacterframe", "overlay_addcharacterframe", 14,
                                                  DAddCharacterFrame, nullptr);
        return new CharFrameReg;
    }();
    return instance;
}

// addcharacterframe(lower border, upper border, x, y, e, f, background, h, i, j, k, who, layer): who is
// the name key of a character descriptor or a person's table; a table that names no live person is
// refused (nil).
void CharFrameReg::DAddCharacterFrame(int nargs, int result) {
    // Called as a method, the overlay's table sits in slot 0 and the arguments move up by one; a
    // is that shift.
    const int a = nargs > 0 && VM::IsTable(0) ? 1 : 0;
    if (!Overlay::mpOverlay || nargs - a < 13) {
        VM::ReturnNil(result);
        return;
    }
    PersonSim* person = nullptr;
    // Userdata is taken as a descriptor key. Anything else must resolve to a person that is
    // created, otherwise no frame is made.
    if (!VM::IsUserdata(a + 11)) {
        KestrelObject* k = KestrelObject::GetThis(VM::GetStack(a + 11), int(PersonSim::kTypeId));
        if (k && k->IsKestrelType(int(PersonSim::kTypeId))) person = static_cast<PersonSim*>(k);
        if (!person || !person->mbCreated) {
            VM::Error("overlay:addcharacterframe - who is neither a character descriptor's key nor a person\n");
            VM::ReturnNil(result);
            return;
        }
    }
    const float layer = Num(a + 12);
    // A layer that is NaN or huge becomes -1, which is no layer index, instead of going through an
    // undefined conversion.
    const int l = std::fabs(layer) < 1e6f ? int(layer) : -1;
    auto* e = person ? new CharacterFrameElement(int(Word(a)), int(Word(a + 1)), Num(a + 2), Num(a + 3), Num(a + 4),
                                                 Num(a + 5), int(Word(a + 6)), Num(a + 7), Num(a + 8), Num(a + 9),
                                                 Num(a + 10), person, l)
                     : new CharacterFrameElement(int(Word(a)), int(Word(a + 1)), Num(a + 2), Num(a + 3), Num(a + 4),
                                                 Num(a + 5), int(Word(a + 6)), Num(a + 7), Num(a + 8), Num(a + 9),
                                                 Num(a + 10), int(VM::GetStack(a + 11)->value), l);
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    // A refused element still belongs to this function. Deleting it also undoes what its
    // constructor did, such as taking a person out of the world.
    delete e;
    VM::ReturnNil(result);
}
