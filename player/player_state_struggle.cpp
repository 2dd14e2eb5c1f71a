// The struggle state: the button sequence turns shakes of the remote (or presses of A) into the
// person's struggle progress, shows the struggle's release prompt and plays its sound while the player
// shakes; C cancels a struggle that is not automatic. The struggle's button is drawn on screen while
// it runs ("strugglegraphic").
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "character/person_sim.h"
#include "character/struggle_component.h"
#include "core/eng_math.h"
#include "core/script/desc_mgr.h"
#include "core/singleton.h"
#include "player/player.h"
#include "character/player_input.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"

namespace {

// The type id is computed from the type's name. Registration and lookup both use this constant, so
// they must keep sharing it.
constexpr u32 kGraphicType = Cinder::Crc32("strugglegraphic").Value();
constexpr float kPressHold = 0.3f; // a shake counts as pressing for this long
constexpr unsigned long kTriangleStrip = 0x98;

// Rows after the "array" row give offsets from the texture field, not from the start of the
// record: height at 16 is byte 36 of the 40-byte record. Changing the order of the fields in
// StruggleGraphicDesc means changing these literal offsets too.
const DescriptorEntry aStruggleGraphicDescriptor[] = {
    Desc::Group("data"),
    Desc::Float(DESC_FLOAT, "hitint", offsetof(StruggleGraphicDesc, hitint), 1, 0, 1, 0.01f),
    Desc::Float(DESC_FLOAT, "hialpha", offsetof(StruggleGraphicDesc, hialpha), 1, 0, 1, 0.01f),
    Desc::Float(DESC_FLOAT, "tint", offsetof(StruggleGraphicDesc, tint), 0.6f, 0, 1, 0.01f),
    Desc::Float(DESC_FLOAT, "alpha", offsetof(StruggleGraphicDesc, alpha), 0.6f, 0, 1, 0.01f),
    Desc::Array("array", offsetof(StruggleGraphicDesc, texture), 1, 20, offsetof(StruggleGraphicDesc, count)),
    Desc::Int(DESC_KEY, "texture", 0, 0),
    Desc::Float(DESC_FLOAT, "xpos", 4, 0, 0, 1000, 1),
    Desc::Float(DESC_FLOAT, "ypos", 8, 0, 0, 1000, 1),
    Desc::Float(DESC_FLOAT, "width", 12, 0, 0, 512, 1),
    Desc::Float(DESC_FLOAT, "height", 16, 0, 0, 512, 1),
};
constexpr int kGraphicRows = int(sizeof aStruggleGraphicDescriptor / sizeof aStruggleGraphicDescriptor[0]);
static_assert(kGraphicRows == 11, "the strugglegraphic descriptor has 11 rows");

void StruggleGraphic_FlipEndian(void* record) {
    StruggleGraphicDesc image;
    // The bytes are copied aside first, so the swap has the untouched source and the record as two
    // separate buffers.
    std::memcpy(&image, record, sizeof image);
    DescMgr::SwapByEntries(record, &image, aStruggleGraphicDescriptor, kGraphicRows, 0);
}

// Takes the pointer by reference and clears it, so a second call does nothing and the null test in
// Update can start a new event.
void StopSound(FMOD::Event*& e) {
    if (e) Cinder::Sound::SoundEmitter::Stop(&e, 0);
    e = nullptr;
}

} // namespace

// A shake of the remote, or A pressed.
bool PlayerStateStruggle::CheckStruggle1(PlayerInput* input) {
    return input && (input->mvRemoteShake || input->mvAPressed);
}

// The values in manButtons are indices into this table. It has one entry now, so kNumMoveButtons
// is 1 and both draws in Reset give 0.
const PlayerStateStruggle::MoveButtonFn PlayerStateStruggle::gStruggleMoveButtons[] = {
    PlayerStateStruggle::CheckStruggle1};
const int PlayerStateStruggle::kNumMoveButtons =
    int(sizeof PlayerStateStruggle::gStruggleMoveButtons / sizeof PlayerStateStruggle::gStruggleMoveButtons[0]);

void PlayerStateStruggle::StruggleDesc_Register() {
    DescMgr::RegisterType(int(kGraphicType), "strugglegraphic", nullptr, nullptr, int(sizeof(StruggleGraphicDesc)),
                          aStruggleGraphicDescriptor, kGraphicRows, StruggleGraphic_FlipEndian);
}

// Construction already looks up the graphic, which may not be loaded yet; EnterState resets again,
// so each struggle gets a fresh lookup.
PlayerStateStruggle::StruggleSequence::StruggleSequence() {
    Reset();
}

void PlayerStateStruggle::StruggleSequence::Reset() {
    mfCycleTimer = mfSincePress = 0;
    mbPressed = 0;
    mnStep = 0;
    mnResult = -1;
    manButtons[0] = eng::rand() % kNumMoveButtons;
    manButtons[1] = eng::rand() % kNumMoveButtons;
    if (manButtons[1] == manButtons[0]) manButtons[1] = 0;
    const auto* found =
        static_cast<const StruggleGraphicDesc*>(DescMgr::FindName("strugglegraphic", int(kGraphicType)));
    // When the record is missing, mGraphic keeps its old contents and mbGraphic alone stops Render
    // from using them.
    if (found) mGraphic = *found;
    mbGraphic = found != nullptr;
}

// Turns single presses into a steady result. With frames of 0.125 s, a press gives 1, the next two
// frames (0.125 and 0.25 s since) still give 1, and the third (0.375 s, over kPressHold) gives 0.
// With no press since Reset, the result stays -1 for two frames and then becomes 0.
void PlayerStateStruggle::StruggleSequence::Update(PlayerInput* input, float dt) {
    mfCycleTimer += dt;
    if (mfCycleTimer > 1) mfCycleTimer = 0;
    if (mbPressed) mnResult = 0;
    const int b = manButtons[mnStep & 1];
    if (b >= 0 && b < kNumMoveButtons && gStruggleMoveButtons[b](input)) {
        mbPressed = 1;
        mnResult = 1;
        // Switches between the two entries of manButtons, so the next press is tested against the
        // other one.
        mnStep = mnStep ? 0 : 1;
        mfSincePress = 0;
        return;
    }
    mfSincePress += dt;
    if (mfSincePress > kPressHold)
        mnResult = 0;
    else if (mbPressed)
        mnResult = 1;
}

void PlayerStateStruggle::StruggleSequence::Render() const {
    const StruggleGraphicDesc* g = &mGraphic;
    if (!mbGraphic || g->count == 0) return;
    // The overlay's y runs up: the image's first row (t 0) at the top. Drawn from both sides.
    const bool cull = glIsEnabled(GL_CULL_FACE);
    // Culling is restored at the end only if it was on here. Blending and texturing are left off
    // whatever they were before, so a caller that needs them must enable them again.
    if (cull) glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    GL_PushOrtho();
    glBindTexture(GL_TEXTURE_2D, g->texture);
    glColor4f(g->tint, g->tint, g->tint, g->alpha);
    // xpos and ypos are the centre of the rectangle: an xpos of 100 with a width of 40 spans 80 to
    // 120.
    const float x0 = g->xpos - g->width / 2, x1 = g->xpos + g->width / 2;
    const float y0 = g->ypos - g->height / 2, y1 = g->ypos + g->height / 2;
    // The corners go lower left, lower right, upper left, upper right; a strip needs this zigzag
    // order to fill the rectangle with two triangles.
    glBegin(kTriangleStrip);
    glTexCoord2f(0, 1); // lower left
    glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(0, 0); // upper left
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y1, 0);
    glEnd();
    GL_PopOrtho();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (cull) glEnable(GL_CULL_FACE);
}

void PlayerStateStruggle::Register(Player* player) {
    mpPlayer = player;
    mpPersonSim = player->mpPersonSim;
    player->mpStruggle = nullptr;
    mpSound = nullptr;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

void PlayerStateStruggle::EnterState(void* user) {
    auto* s = static_cast<PlayerStateStruggle*>(user);
    s->mSequence.Reset();
    // Only forgets the pointer; a sound still playing has to be stopped before this, which
    // ExitState does.
    s->mpSound = nullptr;
}

// Stops the sound so that it does not outlive the struggle, and drops the player's struggle so
// that no later state sees a stale one.
void PlayerStateStruggle::ExitState(void* user) {
    auto* s = static_cast<PlayerStateStruggle*>(user);
    StopSound(s->mpSound);
    s->mpPlayer->mpStruggle = nullptr;
}

void PlayerStateStruggle::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStateStruggle*>(user)->Update(input, dt);
}

void PlayerStateStruggle::Update(Input*, float dt) {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    if (!p) {
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        return;
    }
    Player::AliveGuard alive(pl);
    pl->mfAngle = p->mfAngle;
    if (p->IsStruggling()) {
        // This may be null: the struggle still advances, but without a prompt or sound.
        StruggleComponent* offer = pl->mpStruggle;
        if (offer && !offer->IsAuto()) {
            pl->AddActivatedText(offer->GetReleaseText());
            pl->mnFlags |= Player::PF_INTERACTION_OFFERED;
        }
        mSequence.Update(pl->mpPlayerInput, dt);
        if (mSequence.mnResult == 1 && offer && offer->GetSound()) {
            // One event at a time: a shake while the sound plays keeps it.
            if (!mpSound)
                Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance()->Play(
                    Cinder::Crc32::FromKey(offer->GetSound()), pl->GetPos(), &mpSound);
        } else {
            // Reached once the result is no longer 1, so the sound ends shortly after kPressHold
            // has passed since the last shake.
            StopSound(mpSound);
        }
        // The result is passed on as it is, including the -1 that stands before the first press or
        // timeout.
        p->SetStruggleProgress(mSequence.mnResult, dt);
        if (pl->mpPlayerInput && pl->mpPlayerInput->mvWebShot) p->CancelStruggle();
    } else {
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        // The switch does not end this update: the steering below still runs for the person, so
        // the player must be known to exist before it is used again.
        if (alive.Gone()) return;
    }
    V_t move, out;
    pl->AdjustMovementToCameraView(move);
    pl->UpdateAngle(move, out);
    // The person is read again instead of using p, because the calls above may have changed it.
    if (pl->mpPersonSim) pl->mpPersonSim->SetMoveDirection(&out);
}

void PlayerStateStruggle::Render() {
    Player* pl = mpPlayer;
    // The sequence is kept between struggles, so the test of the current state keeps an old button
    // from being drawn after the player has left.
    if (pl->mnState != mnIndex || !pl->mpPersonSim || !pl->mpPersonSim->ShouldDisplayStruggleButton()) return;
    mSequence.Render();
}
