// Stand-in: the fade, the title textures and the loading icon are drawn plainly; the rest records.
#include <cmath>

#include "core/boot_wii.h"
#include "core/files/db_strings.h"
#include "core/crc32.h"
#include "core/stream/tex_rom_str.h"
#include "host/os/call_log.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"

#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "platform/movie.h"
#include "player/controller_mgr.h"
#include "player/input.h"

// Null before Create and after Destroy, so the static methods that touch the instance test it
// first; without an overlay they do nothing or return a default.
Overlay* Overlay::mpOverlay = nullptr;

namespace {
// The text of a key of the language's string file (the empty text when it holds none).
const char* Text(const char* key) {
    // The string file is searched by the CRC32 of the key, not by its spelling. A null is replaced
    // because callers hand the result straight to a "%s" format.
    const char* text = DB_GetString(Cinder::Crc32(key).Value());
    return text ? text : "";
}
// Draws in the current colour, blending and texture, which the caller sets up first. Y grows
// upward and v downward, so texture corner (0, 0) lands at (x0, y1), the top left. Culling and the
// depth test are put back only if they were on.
void Quad(float x0, float y0, float x1, float y1) {
    const bool cull = glIsEnabled(GL_CULL_FACE), depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y0, 0);
    glEnd();
    if (cull) glEnable(GL_CULL_FACE);
    if (depth) glEnable(GL_DEPTH_TEST);
}

void MessageCB(void*) {
    // Fetches the overlay again rather than receiving it as an argument, so a callback still
    // queued after Destroy finds null and draws nothing.
    Overlay* o = Overlay::mpOverlay;
    if (o && o->mnMessageCount > 0 && o->mpMessageDisplay) o->mpMessageDisplay->RenderMessage(1.0f);
}

void DRequestContinue(int, int result) {
    Overlay::SetContinueRequest(1);
    VM::ReturnNil(result);
}

void DEnablePause(int nargs, int result) {
    // A call without arguments enables pausing; the count is tested first so that argument 0 is
    // not read when there is none.
    Overlay::EnablePause(nargs < 1 || VM::GetAsBool(0) ? 1 : 0);
    VM::ReturnNil(result);
}

// True when at least one button of the mask is newly pressed on the primary input; false when
// there is no controller manager or no primary input.
bool NewPress(unsigned buttons) {
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    const Input* in = cm ? cm->GetPrimaryInput() : nullptr;
    return in && (in->pressed & buttons) != 0;
}

// The user screen: closed on schedule, or by 1 or B when its function keeps it; A on the title's
// prompt opens the title menu.
void UpdateUser() {
    Overlay* o = Overlay::mpOverlay;
    if (o->mnUserKey) {
        // RunUser starts this count at 0. A kept screen ignores buttons at count 1, so the press
        // that opened it cannot also close it, and listens from count 2 on. A screen that is not
        // kept closes at count 2.
        ++o->mnUserUpdates;
        const bool close = o->mbUserKeep ? o->mnUserUpdates > 1 && NewPress(INPUT_BTN_ONE | INPUT_BTN_B)
                                         : o->mnUserUpdates >= 2;
        if (close) Overlay::ExitRunUser(nullptr);
    } else if (o->mbTitlePrompt && !o->mbPaused && NewPress(INPUT_BTN_A | INPUT_BTN_TWO | INPUT_BTN_PLUS)) {
        // the menu's choice: 1 play (A: continue a saved game, else a new one), 2 the credits (2),
        // 3 a new game (+)
        o->mnTitleChoice = NewPress(INPUT_BTN_A) ? 1 : NewPress(INPUT_BTN_TWO) ? 2 : 3;
        Overlay::RunUser(Overlay::kTitleMenu, 1, 1, 1, 0);
        o->mnTitleChoice = 1;
    }
    o->mbTitlePrompt = 0;
}

void FadeCB(void*) {
    Overlay* o = Overlay::mpOverlay;
    // The amount serves as the alpha, so at 0 the quad would be invisible and the whole state
    // change is skipped.
    if (!o || o->mvFadeAmount <= 0.0f) return;
    GL_PushOrtho();
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glColor4f(o->mvFadeColour[0], o->mvFadeColour[1], o->mvFadeColour[2], o->mvFadeAmount);
    Quad(0, 0, ORTHO_W, ORTHO_H);
    glDisable(GL_BLEND);
    GL_PopOrtho();
}
} // namespace

// Calling it again keeps the existing overlay and only replaces the pause callback. The script
// functions are added only if the VM already exists, so the VM has to be created first for scripts
// to reach them.
void Overlay::Create(bool (*isGamePaused)()) {
    HostCallLog_Add("Overlay::Create()");
    if (!mpOverlay) mpOverlay = new Overlay;
    mpOverlay->mpfIsGamePaused = isGamePaused;
    if (VM::IsCreated()) {
        DScriptMgr::AddFunction("overlay_requestcontinue", -1, DRequestContinue, nullptr);
        DScriptMgr::AddFunction("overlay_enablepause", -1, DEnablePause, nullptr);
    }
}

void Overlay::Destroy() {
    HostCallLog_Add("Overlay::Destroy()");
    if (!mpOverlay) return;
    // Must come before the delete: it finds the textures through mpOverlay.
    ReleaseTitleTextures();
    delete mpOverlay;
    mpOverlay = nullptr;
}

void Overlay::Update(float t) {
    Overlay* o = mpOverlay;
    if (!o) return;
    UpdateUser();
    // The rate is a change per unit of t. From 0.9 at rate 0.5, a step of 0.25 gives 1.025, which
    // is then held at 1 and the rate cleared. Only a rate pushing past the end is cleared, so a
    // fade leading back inward keeps running.
    o->mvFadeAmount += o->mvFadeRate * t;
    // a fade stops at its end
    if (o->mvFadeAmount <= 0.0f) {
        o->mvFadeAmount = 0.0f;
        if (o->mvFadeRate < 0.0f) o->mvFadeRate = 0.0f;
    }
    if (o->mvFadeAmount >= 1.0f) {
        o->mvFadeAmount = 1.0f;
        if (o->mvFadeRate > 0.0f) o->mvFadeRate = 0.0f;
    }
}

// Both callbacks are queued on each call and decide for themselves whether there is something to
// draw. At most one notice is printed: bad streaming comes before a system condition, and that
// before a kept user screen.
void Overlay::Render() {
    if (!mpOverlay) return;
    RenderObj_AddCB(16, 0, MessageCB, nullptr, nullptr, 0);
    RenderObj_AddCB(16, 0, FadeCB, nullptr, nullptr, 0);
    // plain notices until the scripts' condition screens come with the user interface
    if (mpOverlay->mbBadStreaming)
        glTextMgr::print(0.5f * ORTHO_W, 0.1f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_loading"));
    else if (mpOverlay->mnSystemCondition > 0)
        glTextMgr::print(0.5f * ORTHO_W, 0.5f * ORTHO_H, 1, 1, 1, 1, 1,
                         "%s", Text("txt_paused_check"));
    else if (mpOverlay->mnUserKey && mpOverlay->mbUserKeep)
        glTextMgr::print(0.5f * ORTHO_W, 0.5f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_paused"));
}

void Overlay::ChangeMessageCount(int delta) {
    if (!mpOverlay) return;
    mpOverlay->mnMessageCount += delta;
    // Surplus decrements are forgotten: a count of 1 changed by -3 becomes 0, and the next +1
    // gives 1 again.
    if (mpOverlay->mnMessageCount < 0) mpOverlay->mnMessageCount = 0;
}

const Overlay::InteractText& Overlay::GetInteractText() {
    static const InteractText kDefaults;
    return kDefaults;
}

// Leaves the fade rate alone, so a fade in progress goes on from the new amount at the next
// Update, which is also where an amount outside 0 to 1 is brought back into range.
void Overlay::SetFadeAmount(float amount, float r, float g, float b) {
    if (!mpOverlay) return;
    mpOverlay->mvFadeAmount = amount;
    mpOverlay->mvFadeColour[0] = r, mpOverlay->mvFadeColour[1] = g, mpOverlay->mvFadeColour[2] = b;
}

// Conditions nest by counting: after two calls with on set, one call with 0 leaves the condition
// active and the second ends it. Further calls with 0 are ignored.
void Overlay::SetSystemCondition(int on) {
    HostCallLog_Add("Overlay::SetSystemCondition(%d)", on);
    if (!mpOverlay) return;
    if (on)
        ++mpOverlay->mnSystemCondition;
    else if (mpOverlay->mnSystemCondition > 0)
        --mpOverlay->mnSystemCondition;
}

// A flag, not a count: one EndBadStreaming undoes however many starts came before it.
void Overlay::StartBadStreaming() {
    HostCallLog_Add("Overlay::StartBadStreaming()");
    if (mpOverlay) mpOverlay->mbBadStreaming = 1;
}

void Overlay::EndBadStreaming() {
    HostCallLog_Add("Overlay::EndBadStreaming()");
    if (mpOverlay) mpOverlay->mbBadStreaming = 0;
}

void Overlay::PauseMovie(int pause) {
    HostCallLog_Add("Overlay::PauseMovie(%d)", pause);
    if (mpOverlay) mpOverlay->mbMoviePaused = pause;
}

TexRomStr* Overlay::GetTitleTexture(int slot) {
    return mpOverlay && slot >= 0 && slot < 3 ? mpOverlay->mapTitle[slot] : nullptr;
}

// The pointer is stored without deleting the one it replaces, while ReleaseTitleTextures calls
// Delete on whatever the slots hold at that time.
void Overlay::SetTitleTexture(int slot, TexRomStr* texture) {
    if (mpOverlay && slot >= 0 && slot < 3) mpOverlay->mapTitle[slot] = texture;
}

void Overlay::ReleaseTitleTextures() {
    if (!mpOverlay) return;
    // Iterates by reference so that the null is written into the slot itself; GetTitleTexture then
    // returns null and RenderTitle skips the picture.
    for (TexRomStr*& t : mpOverlay->mapTitle)
        if (t) {
            t->Delete(0);
            t = nullptr;
        }
}

void Overlay::RunUser(unsigned key, int, int, int player, int) {
    HostCallLog_Add("Overlay::RunUser(%08x, %d)", key, player);
    Overlay* o = mpOverlay;
    if (!o || !VM::IsCreated()) return;
    const VM::VarType* fn = VM::GetVar(key);
    // A key that names no script function leaves the current screen and the pause state as they
    // were.
    if (!fn || !VM::IsFunction(fn)) return;
    // The screen's state is set before the call, so a function that closes its own screen through
    // ExitRunUser has the last word.
    o->mnUserKey = key;
    o->mnUserUpdates = 0;
    o->mbUserKeep = 0;
    o->mbPaused = 1;
    // Both arguments go to free stack slots from this index up, and the result comes back in the
    // first of them. It must be read there before another call reuses the slot.
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->SetNumber(float(player));
    VM::GetStack(safe + 1)->SetNumber(float(o->mnTitleChoice));
    VM::Call(key, safe, 2, safe);
    // the function may have closed its screen or taken the overlay down
    if (mpOverlay == o && o->mnUserKey == key) o->mbUserKeep = VM::GetAsBool(safe) ? 1 : 0;
}

void Overlay::ExitRunUser(void*) {
    if (!mpOverlay) return;
    mpOverlay->mnUserKey = 0;
    mpOverlay->mbPaused = 0;
}

void Overlay::SetHUD(int on, int) {
    if (mpOverlay) mpOverlay->mbHud = on;
}

bool Overlay::IsMoviePlaying() {
    return mpOverlay && mpOverlay->mpMovie && mpOverlay->mpMovie->isPlaying();
}

unsigned Overlay::TitleTextureKey(int, unsigned) {
    return 0; // the overlay's record comes with the user interface
}

// The prompt flag raised here lasts only until the next Update, where UpdateUser clears it;
// buttons therefore open the menu only while the title keeps being drawn. The top picture is drawn
// independently of the prompt.
void Overlay::RenderTitle(int running) {
    if (running && mpOverlay && !mpOverlay->mbPaused) {
        // the title and its prompt over the running world
        mpOverlay->mbTitlePrompt = 1;
        glTextMgr::print(0.5f * ORTHO_W, 0.8f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_title"));
        glTextMgr::print(0.5f * ORTHO_W, 0.2f * ORTHO_H, 1, 1, 0.6f, 1, 1, "%s", Text("txt_press_start"));
        glTextMgr::print(0.5f * ORTHO_W, 0.14f * ORTHO_H, 0.8f, 0.8f, 0.8f, 1, 1, "%s", Text("txt_title_credits"));
    }
    TexRomStr* top = GetTitleTexture(TITLE_TOP);
    // A texture still loading is skipped and tried again at the next call.
    if (!top || !top->isReady()) return;
    GL_PushOrtho();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, top->Key());
    glColor4f(1, 1, 1, 1);
    Quad(0, 0, ORTHO_W, ORTHO_H);
    glDisable(GL_TEXTURE_2D);
    GL_PopOrtho();
}

void Overlay::RenderLoadingIcon(float clock) {
    // a small square turning in the lower right corner
    GL_PushOrtho();
    const float cx = ORTHO_W - 48, cy = 48, r = 12;
    const float a = clock * 3.0f;
    glColor4f(1, 1, 1, 1);
    glDisable(GL_CULL_FACE);
    glBegin(GX_TRIANGLESTRIP);
    // The strip needs the corners in this order: triangles 0-1-3 and 1-3-2 fill the square, while
    // 0, 1, 2, 3 would overlap and leave part of it open. Corners lie a quarter turn apart, so at
    // clock 0 corner 0 is 12 units right of the centre.
    for (int i : {0, 1, 3, 2}) {
        const float ang = a + float(i) * 1.5707964f;
        glVertex3f(cx + r * std::cos(ang), cy + r * std::sin(ang), 0);
    }
    glEnd();
    GL_PopOrtho();
}

void Overlay::SetPausedForTest(bool paused) {
    if (mpOverlay) mpOverlay->mbPaused = paused;
}

void Overlay::SetGameLockForTest(int mode, int lockCount) {
    if (mpOverlay) mpOverlay->mnMode = mode, mpOverlay->mnLockCount = lockCount;
}

// Gives the centre of the screen whatever the channel; either pointer may be null.
void Overlay::GetCursorPos(float* x, float* y, int) {
    if (x) *x = ORTHO_W * 0.5f;
    if (y) *y = ORTHO_H * 0.5f;
}
