// The overlay's fixed screens and decorations: the loading icon, the start-mission prompt, the title
// screen's background and centre with its press-to-continue prompt, the cutscene bars with their
// texts, the lines between split-screen viewports, the picture-in-picture border and the HOME-menu
// ban icon.
#include <cmath>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/db_strings.h"
#include "render/tex_rom_str.h"
#include "host/gx/gx_enum.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "ui/cutscene_bars.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"
#include "ui/overlay_element.h"

namespace {
// Draws the overlay's fixed parts from descriptor values, mostly given as fractions of the ortho
// size. The queued callbacks check that their overlay is still current, then draw between
// GL_PushOrtho and GL_PopOrtho with a Flat holding the render state. The title, continue and ban
// icon textures are polled with isReady and skipped until loaded; their release functions delete
// them and clear the pointer. RenderTitle stores the prompt request and queues callbacks that read
// it when they run. One timer, mfIconTimer, drives the blinking as well as the turning of the
// loading icon.
const char* Text(u32 key) {
    const char* text = key ? DB_GetString(key) : nullptr;
    return text ? text : "";
}

// Texturing and blending (source alpha, one minus source alpha) around a drawing, culling off.
struct Flat {
    // Member initialisers run before the constructor's body, so these hold the state from before
    // the disables below.
    bool cull = glIsEnabled(GL_CULL_FACE), depth = glIsEnabled(GL_DEPTH_TEST);
    Flat() {
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(4, 5);
        glEnable(GL_TEXTURE_2D);
    }
    // Culling and depth testing return to what they were, but texturing and blending end up off
    // whatever they were before. Code drawing after a Flat must enable them itself.
    ~Flat() {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        if (cull) glEnable(GL_CULL_FACE);
        if (depth) glEnable(GL_DEPTH_TEST);
    }
};

void Vert(float u, float v, float x, float y) {
    glTexCoord2f(u, v);
    glVertex3f(x, y, 0);
}

// Fills the rectangle between two opposite corners. It turns texturing on again at the end, as a
// Flat expects, so use it inside one.
void Untextured(float x0, float y0, float x1, float y1, float r, float g, float b, float a) {
    glDisable(GL_TEXTURE_2D);
    glColor4f(r, g, b, a);
    glBegin(GX_TRIANGLESTRIP);
    glVertex3f(x0, y0, 0), glVertex3f(x1, y0, 0), glVertex3f(x0, y1, 0), glVertex3f(x1, y1, 0);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}
} // namespace

float Overlay_Blink(float alpha, float stay, float fade) {
    Overlay* o = Overlay::mpOverlay;
    if (!o) return alpha;
    const float t = o->mfIconTimer;
    if (t > stay + fade) o->mfIconTimer = 0; // the cycle starts again; this frame keeps its alpha
    else if (t > stay && fade > 0.0f) alpha *= 2.0f * std::fabs((t - stay - fade * 0.5f) / fade);
    return alpha;
}

// The rectangle itself stays still, with (x, y) as its lower left corner; turning is done by
// moving the texture coordinates.
void Overlay::RenderPiece(float x, float y, float w, float h, float angle) {
    float st[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    if (angle != 0.0f) {
        // k is the distance from the texture's middle to a corner, half the square root of 2. At
        // angle 0 both k*s and k*c are 0.5, which gives the plain corners above; a quarter turn
        // makes c negative and moves (0,1) to (1,1). At 45 degrees coordinates reach about 1.207,
        // outside the texture.
        const float s = std::sin(0.7853982f + angle), c = std::cos(0.7853982f + angle), k = 0.70710647f;
        const float turned[4][2] = {
            {0.5f - k * c, 0.5f + k * s}, {0.5f + k * s, 0.5f + k * c}, {0.5f - k * s, 0.5f - k * c}, {0.5f + k * c, 0.5f - k * s}};
        for (int i = 0; i < 4; ++i)
            st[i][0] = turned[i][0], st[i][1] = turned[i][1];
    }
    glBegin(GX_TRIANGLESTRIP);
    Vert(st[0][0], st[0][1], x, y);
    Vert(st[1][0], st[1][1], x + w, y);
    Vert(st[2][0], st[2][1], x, y + h);
    Vert(st[3][0], st[3][1], x + w, y + h);
    glEnd();
}

// ---- the loading icon and the start-mission prompt ----

void Overlay::RenderLoadingIcon(float t) {
    const OverlayDesc* d = SafeDesc();
    GL_PushOrtho();
    Flat flat;
    if (!d || !d->loadIconTexture) {
        // no icon of the descriptor's: a small square turning in the lower right corner
        glDisable(GL_TEXTURE_2D);
        const float cx = ORTHO_W - 48, cy = 48, r = 12, a = t * 3.0f;
        glColor4f(1, 1, 1, 1);
        glBegin(GX_TRIANGLESTRIP);
        // The corners are numbered around the circle, while a strip needs the last two swapped;
        // 0,1,2,3 would fold the square.
        for (int i : {0, 1, 3, 2}) {
            const float ang = a + float(i) * 1.5707964f;
            glVertex3f(cx + r * std::cos(ang), cy + r * std::sin(ang), 0);
        }
        glEnd();
        glEnable(GL_TEXTURE_2D);
        GL_PopOrtho();
        return;
    }
    const float x = d->loadIconX * ORTHO_W, y = d->loadIconY * ORTHO_H;
    float w = d->loadIconWidth * ORTHO_W, h = d->loadIconHeight * ORTHO_H;
    // Dividing by the ortho size gives the fraction back, so a width of 0.1 becomes 0.1 *
    // ORTHO_SD_W. The position stays a fraction of the full screen.
    if (Bravado_isWideScreen) w = ORTHO_SD_W * (w / ORTHO_W), h = ORTHO_SD_H * (h / ORTHO_H); // keeps its 4:3 size
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, d->loadIconTexture);
    RenderPiece(x, y, w, h, t * d->loadIconRotationRate);
    // The highlight is drawn over the icon at angle 0, so it stays still while the icon turns.
    if (d->loadIconHighlight) {
        glBlendFunc(1, 1);
        glBindTexture(GL_TEXTURE_2D, d->loadIconHighlight);
        RenderPiece(x, y, w, h, 0);
        // The blend function goes back by hand because the Flat does not restore it.
        glBlendFunc(4, 5);
    }
    GL_PopOrtho();
}

// Uses the same test as RenderLoadingIcon to tell the texture from the square, so the two must
// change together.
float Overlay::LoadingIconLeft() {
    const OverlayDesc* d = SafeDesc();
    // The square's corners reach 12 units from its centre at ORTHO_W - 48, so this edge leaves 5
    // to spare.
    if (!d || !d->loadIconTexture) return ORTHO_W - 48 - 17; // the turning square's corners
    return d->loadIconX * ORTHO_W; // the texture turns inside its square
}

// Lays a black band of 55 percent across the full width. It pushes its own projection, so callers
// need none.
void Overlay::DrawTextBand(float y0, float y1) {
    GL_PushOrtho();
    Flat flat;
    Untextured(0, y0, ORTHO_W, y1, 0, 0, 0, 0.55f);
    GL_PopOrtho();
}

void Overlay_LoadingIconCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    if (o == Overlay::mpOverlay) Overlay::RenderLoadingIcon(o->mfIconTimer);
}

void Overlay_PromptCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    // The descriptor is fetched just for the current overlay, so one test covers both a stale
    // overlay and a missing descriptor.
    const OverlayDesc* d = o == Overlay::mpOverlay ? Overlay::SafeDesc() : nullptr;
    if (!d || !d->promptTexture) return;
    const float a = Overlay_Blink(1.0f, d->promptStayTime, d->promptFadeTime);
    GL_PushOrtho();
    Flat flat;
    glColor4f(1, 1, 1, a);
    glBindTexture(GL_TEXTURE_2D, d->promptTexture);
    Overlay::RenderPiece(d->promptX * ORTHO_W, d->promptY * ORTHO_H, d->promptWidth * ORTHO_W,
                         d->promptHeight * ORTHO_H, 0);
    GL_PopOrtho();
}

// ---- the title screen ----

TexRomStr* Overlay::GetTitleTexture(int slot) {
    return mpOverlay && slot >= 0 && slot < 3 ? mpOverlay->mapTitle[slot] : nullptr;
}

// The old pointer is overwritten without being deleted, so release the slot first if it holds a
// texture. The new one is deleted by ReleaseTitleTextures; with no overlay or a bad slot nothing
// is stored and it stays with the caller.
void Overlay::SetTitleTexture(int slot, TexRomStr* texture) {
    if (mpOverlay && slot >= 0 && slot < 3) mpOverlay->mapTitle[slot] = texture;
}

void Overlay::ReleaseTitleTextures() {
    if (!mpOverlay) return;
    // The loop takes each pointer by reference so that clearing it empties the slot itself, and a
    // second call finds nothing to delete.
    for (TexRomStr*& t : mpOverlay->mapTitle)
        if (t) {
            t->Delete(0);
            t = nullptr;
        }
}

// Gives the hash for a slot, or 0 when there is none. The language matters for the centre slot
// alone.
unsigned Overlay::TitleTextureKey(int slot, unsigned language) {
    const OverlayDesc* d = SafeDesc();
    if (!d) return 0;
    switch (slot) {
    case TITLE_TOP: return d->titleTop;
    case TITLE_BOTTOM: return d->titleBottom;
    case TITLE_CENTRE: {
        // The count is held to the array's size, so a larger one in the descriptor cannot index
        // past titleCentre.
        const int n = d->titleCentreCount < OverlayDesc::kTitleCentreTextures ? d->titleCentreCount
                                                                               : OverlayDesc::kTitleCentreTextures;
        // This must come before the cast below, where a negative count would turn into a huge
        // unsigned one.
        if (n <= 0) return 0;
        // A language without its own texture takes the first: with n 3, language 5 gives entry 0.
        return d->titleCentre[language < unsigned(n) ? language : 0];
    }
    default: return 0;
    }
}

namespace {
bool Ready(const TexRomStr* t) {
    return t && t->isReady() && t->Texture();
}
bool CentreEnabled(const Overlay* o) {
    const OverlayDesc* d = o->mpDesc;
    // Without a descriptor the centre counts as enabled; with one, either its flag or the
    // overlay's is enough.
    return !d || d->enableTitleCentre || o->mbTitleCentre;
}
} // namespace

void Overlay_TitleBackgroundCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    if (o != Overlay::mpOverlay) return;
    const OverlayDesc* d = o->mpDesc;
    if (d && !d->enableTitleBackground && !o->mbTitleBackground) return;
    TexRomStr* top = o->mapTitle[Overlay::TITLE_TOP];
    TexRomStr* bottom = o->mapTitle[Overlay::TITLE_BOTTOM];
    // The top texture is required and the bottom one optional. Leaving here, before the push,
    // keeps the matrix stack balanced.
    if (!Ready(top)) return;
    const float W = ORTHO_W, H = ORTHO_H;
    GL_PushOrtho();
    Flat flat;
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, top->Key());
    glBegin(GX_TRIANGLESTRIP);
    if (Ready(bottom)) {
        // The top texture fills the upper half and the bottom one the lower half, meeting at H / 2
        // where v is 1 in one and 0 in the other. A sixteenth is cut from each at the screen's
        // outer edge: v stops at 0.0625 above and at 0.9375 below.
        Vert(0, 1, 0, H / 2), Vert(1, 1, W, H / 2), Vert(0, 0.0625f, 0, H), Vert(1, 0.0625f, W, H);
        glEnd();
        // The texture changes between two strips, so the first is ended before the bind; the glEnd
        // after the branches closes the second.
        glBindTexture(GL_TEXTURE_2D, bottom->Key());
        glBegin(GX_TRIANGLESTRIP);
        Vert(0, 0.9375f, 0, 0), Vert(1, 0.9375f, W, 0), Vert(0, 0, 0, H / 2), Vert(1, 0, W, H / 2);
    } else {
        // With one texture alone, the whole of it is stretched over the screen.
        Vert(0, 1, 0, 0), Vert(1, 1, W, 0), Vert(0, 0, 0, H), Vert(1, 0, W, H);
    }
    glEnd();
    GL_PopOrtho();
}

void Overlay_TitleCentreCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    // Pause and state are tested here, when the callback runs, because RenderTitle queues it
    // without looking at either.
    if (o != Overlay::mpOverlay || Overlay::IsPaused() || o->mnState != Overlay::STATE_NORMAL) return;
    if (!CentreEnabled(o)) return;
    const OverlayDesc* d = o->mpDesc;
    TexRomStr* centre = o->mapTitle[Overlay::TITLE_CENTRE];
    if (Ready(centre)) {
        const bool wide = Bravado_isWideScreen != 0;
        // On a wide screen the size comes from the SD dimensions while the centre uses the full
        // ones, so the picture stays in the middle and is not stretched.
        const float W = ORTHO_W, H = ORTHO_H, Wp = wide ? ORTHO_SD_W : W, Hp = wide ? ORTHO_SD_H : H;
        const float cx = 0.5f * W, cy = (0.5f + (d ? d->centreYOffset : 0.0f)) * H;
        // These are half sizes: at scale 1 the picture is Wp wide and 0.5714 of Hp high. A
        // centreYOffset of 0.1 puts its middle at 0.6 of the height.
        const float hw = 0.5f * Wp * (d ? d->centreScaleWidth : 1.0f), hh = 0.2857f * Hp * (d ? d->centreScaleHeight : 1.0f);
        GL_PushOrtho();
        Flat flat;
        glColor4f(1, 1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, centre->Key());
        glBegin(GX_TRIANGLESTRIP);
        Vert(0, 1, cx - hw, cy - hh), Vert(1, 1, cx + hw, cy - hh), Vert(0, 0, cx - hw, cy + hh),
            Vert(1, 0, cx + hw, cy + hh);
        glEnd();
        GL_PopOrtho();
    }
    // Stands outside the texture test, so a centre that is still loading does not hold back the
    // prompt. The projection is popped by now, and RenderPressToContinue pushes its own.
    if (o->mnContinueRequest) Overlay::RenderPressToContinue();
}

// The title's name and its prompts stand on dark bands: the pavement under them is light.
void Overlay_TitleBandsCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    if (o != Overlay::mpOverlay) return;
    // The bands follow the heights RenderTitle prints at: 0.8 lies within 0.765 to 0.835, and 0.14
    // within 0.115 to 0.228. Move text and band together.
    Overlay::DrawTextBand(0.765f * ORTHO_H, 0.835f * ORTHO_H);
    Overlay::DrawTextBand(0.115f * ORTHO_H, 0.228f * ORTHO_H);
}

void Overlay::RenderTitle(int prompt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    // Stored on every call, zero included, because the centre callback reads it later to decide on
    // the prompt.
    o->mnContinueRequest = unsigned(prompt);
    if (prompt && !IsPaused()) {
        RenderObj_AddCB(13, 0, Overlay_TitleBandsCB, o, nullptr, 0.0f);
        // the title's name over the running world; its prompt takes a press in this frame
        o->mbTitlePrompt = 1;
        // The same state and centre tests as in Overlay_TitleCentreCB, so the prompt's text and
        // its texture follow the same rule.
        if (o->mnState == STATE_NORMAL && CentreEnabled(o)) QueuePressToContinueText();
        glTextMgr::print(0.5f * ORTHO_W, 0.8f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text(Cinder::Crc32("txt_title")));
        glTextMgr::print(0.5f * ORTHO_W, 0.14f * ORTHO_H, 0.8f, 0.8f, 0.8f, 1, 1, "%s",
                         Text(Cinder::Crc32("txt_title_credits")));
    }
    const TexRomStr* top = o->mapTitle[TITLE_TOP];
    const TexRomStr* bottom = o->mapTitle[TITLE_BOTTOM];
    // Waits for the bottom texture if there is one; otherwise the background callback would
    // stretch the top over the whole screen until the bottom had loaded.
    if (top && top->isReady() && (!bottom || bottom->isReady()))
        RenderObj_AddCB(13, 0, Overlay_TitleBackgroundCB, o, nullptr, 0.0f);
    RenderObj_AddCB(15, 0, Overlay_TitleCentreCB, o, nullptr, 0.0f);
}

void Overlay::RenderPressToContinue() {
    Overlay* o = mpOverlay;
    const OverlayDesc* d = SafeDesc();
    if (!o || !d) return;
    const float W = ORTHO_W, H = ORTHO_H;
    if (d->continueTextureWii || d->continueTexturePs2) {
        // The first call requests the texture and draws nothing; later calls draw it once it is
        // ready. FreeContinuePrompt clears the pointer, so the next call requests it again.
        if (!o->mpContinuePrompt) {
            o->mpContinuePrompt = d->continueTextureWii ? TexRomStr::Create(d->continueTextureWii, 0, 0) : nullptr;
        } else if (o->mpContinuePrompt->isReady()) {
            GL_PushOrtho();
            Flat flat;
            glColor4f(1, 1, 1, 1);
            glBindTexture(GL_TEXTURE_2D, d->continueTextureWii);
            RenderPiece(d->continueX * W, d->continueY * H, d->continueWidth * W, d->continueHeight * H, 0);
            GL_PopOrtho();
        }
    }
}

void Overlay::QueuePressToContinueText() {
    const OverlayDesc* d = SafeDesc();
    if (!mpOverlay || !d || !d->continueText) return;
    const float W = ORTHO_W, H = ORTHO_H;
    const float a = Overlay_Blink(d->continueAlpha, d->continueStayTime, d->continueFadeTime);
    float sx = 1, sy = 1;
    glTextMgr::GetScale(sx, sy);
    // Here continueWidth and continueHeight are text scales, while RenderPressToContinue takes
    // them as fractions of the screen.
    glTextMgr::SetScale(d->continueWidth, d->continueHeight);
    // the language's text is shown as it stands, never used as a print format
    glTextMgr::printWrap(d->continueX * W, d->continueY * H, 20.0f, 0.8f * W, d->continueColor[0], d->continueColor[1],
                         d->continueColor[2], a, 1, Cinder::Crc32("normal"), "%s", Text(d->continueText));
    // The scale outlasts the print, so it is set to 1 before RenderTitle prints the title and the
    // credits.
    glTextMgr::SetScale(1, 1);
}

void Overlay::FreeContinuePrompt() {
    if (!mpOverlay || !mpOverlay->mpContinuePrompt) return;
    mpOverlay->mpContinuePrompt->Delete(0);
    mpOverlay->mpContinuePrompt = nullptr;
}

// ---- cutscene bars ----

namespace {
// A fade or the game lock takes the bars and their texts away.
bool CutsceneBarsAllowed(Overlay* o) {
    // More than a test: a refusal also clears the bar height and the flags, so the texts do not
    // come back when the lock or fade ends unless they are set again.
    if (o->mnState == Overlay::STATE_GAME_LOCK || !Overlay::CanPause()) {
        o->mfCutsceneBar = 0;
        o->mnCutsceneFlags = 0;
        return false;
    }
    return true;
}
} // namespace

// The bars go under the HUD and the menus: closing after a scene, or held by a pause, they cover
// neither the health bar nor the objective.
void Overlay_CutsceneBarsCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    if (o != Overlay::mpOverlay || !CutsceneBarsAllowed(o)) return;
    const float W = ORTHO_W, H = ORTHO_H;
    // At a full mfCutsceneBar of 1 each bar takes 0.15 of the height and leaves 0.7 between them;
    // at 0.5 each takes 0.075.
    const float b = 0.15f * H * o->mfCutsceneBar;
    if (b <= 0.0f) return;
    GL_PushOrtho();
    Flat flat;
    Untextured(0, 0, W, b, 0, 0, 0, 1);
    Untextured(0, H - b, W, H, 0, 0, 0, 1);
    GL_PopOrtho();
}

void Overlay_CutsceneCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    if (o != Overlay::mpOverlay || !CutsceneBarsAllowed(o)) return;
    const float W = ORTHO_W, H = ORTHO_H;
    GL_PushOrtho();
    Flat flat;
    // Render leaves out the ordinary elements when the overlay is disabled or the HUD hidden, and
    // frame 0's darkening with them, so it is applied here to the whole screen. A negative layer
    // means there is none.
    if ((!o->mbEnabled || !o->mbHudVisible) && o->manDarkenLayer[0] >= 0)
        Untextured(0, 0, W, H, 0, 0, 0, o->mafDarkenAmount[0]);
    const OverlayDesc* d = o->mpDesc;
    if (o->mnCutsceneFlags & CutsceneBars::kSkipPrompt) {
        // Sizes are fractions of the screen, with 0.2 by 0.1 standing in when there is no
        // descriptor.
        const float iw = (d ? d->interactWidth : 0.2f) * W, ih = (d ? d->interactHeight : 0.1f) * H;
        const float x0 = 0.1f * W, yc = 0.85f * H;
        if (d && d->interactTex) {
            glColor4f(1, 1, 1, 1);
            glBindTexture(GL_TEXTURE_2D, d->interactTex);
            glBegin(GX_TRIANGLESTRIP);
            Vert(0, 1, x0, yc - ih / 2), Vert(1, 1, x0 + iw, yc - ih / 2), Vert(0, 0, x0, yc + ih / 2),
                Vert(1, 0, x0 + iw, yc + ih / 2);
            glEnd();
        }
        // The text starts at 0.175 of the width whether or not the button texture was drawn.
        glTextMgr::printNow(x0 + 0.075f * W, yc, 1, 1, 1, 1, 2, Cinder::Crc32("normal"), "%s",
                            Text(CutsceneBars::kSkipText));
    }
    if (o->mnCutsceneFlags & CutsceneBars::kCentreMessage)
        glTextMgr::printNow(0.5f * W, 0.5f * H, 0.9411765f, 0.7490196f, 0, 1, 1, Cinder::Crc32("normal"), "%s",
                            Text(CutsceneBars::kCentreText));
    // Stands at the same point as the centre message, so the two flags are meant for different
    // moments.
    if ((o->mnCutsceneFlags & CutsceneBars::kPausedText) && d && d->pauseMenuCsText)
        glTextMgr::printNow(0.5f * W, 0.5f * H, 0.9411765f, 0.7490196f, 0, 1, 1, Cinder::Crc32("normal"), "%s",
                            Text(d->pauseMenuCsText));
    GL_PopOrtho();
}

// ---- split-screen dividers ----

int Overlay_DividerPieces(vec2f out[5][5], unsigned keys[5]) {
    // Fills out and keys and returns how many entries are used, 1 or 5. Each entry has four
    // corners in strip order, then the repeat counts DrawTiles reads from index 4. Units are
    // screen pixels, not ortho units.
    const float vW = float(Bravado_vScreenW), vH = float(Bravado_vScreenH);
    auto piece = [&](int i, u32 key, float x, float y, float w, float h, float tu, float tv) {
        keys[i] = key;
        out[i][0] = {x, y}, out[i][1] = {x + w, y}, out[i][2] = {x, y + h}, out[i][3] = {x + w, y + h};
        out[i][4] = {tu, tv};
    };
    if (CameraManager::GetNumActiveViewports() == 2) {
        piece(0, 0x57472288, 0, vH / 2 - 2, vW, 4, 10, 1);
        return 1;
    }
    // The lines stop 4 short of the centre to make room for the 8 by 8 square: with vW 640 the
    // left one ends at 316, the square covers 316 to 324 and the right one starts at 324.
    piece(0, 0x57472288, 0, vH / 2 - 2, vW / 2 - 4, 4, 10, 1);
    piece(1, 0x57472288, vW / 2 + 4, vH / 2 - 2, vW / 2 - 2, 4, 10, 1);
    piece(2, 0x6A270B38, vW / 2 - 2, vH / 2 + 4, 4, vH / 2 - 2, 1, 10);
    piece(3, 0x6A270B38, vW / 2 - 2, 0, 4, vH / 2 - 4, 1, 10);
    piece(4, 0x2D8771E8, vW / 2 - 4, vH / 2 - 4, 8, 8, 1, 1);
    return 5;
}

void Overlay_ViewportDividerCB(void* arg) {
    if (static_cast<Overlay*>(arg) != Overlay::mpOverlay) return;
    vec2f pieces[5][5];
    unsigned keys[5];
    const int n = Overlay_DividerPieces(pieces, keys);
    const float white[4] = {1, 1, 1, 1};
    // The projection is in screen pixels to match the units of the pieces.
    GL_PushOrtho(0, 0, float(Bravado_vScreenW), float(Bravado_vScreenH), -1000, 1000);
    Flat flat;
    for (int i = 0; i < n; ++i) {
        // Piece 4 is the centre square, drawn once; the others are lines that repeat their
        // texture. With two viewports the loop ends before reaching it.
        if (i == 4) DrawQuad(int(keys[i]), pieces[i], white);
        else DrawTiles(int(keys[i]), pieces[i], white);
    }
    GL_PopOrtho();
}

// ---- the picture-in-picture border ----

int Overlay_PipBorderPieces(vec2f out[4][4]) {
    const Viewport* pip = CameraManager::GetInsetViewport();
    // Without an inset viewport there are no pieces, and the callback's loop draws nothing.
    if (!pip) return 0;
    const float x = pip->rect[0], y = pip->rect[1], w = pip->rect[2], h = pip->rect[3], b = kPipBorder;
    // each edge: its inner side on the rectangle, its outer side b out and b longer at each end; the
    // corners of each in the quads' order (lower left, lower right, upper left, upper right)
    auto edge = [&](int i, vec2f ll, vec2f lr, vec2f ul, vec2f ur) {
        out[i][0] = ll, out[i][1] = lr, out[i][2] = ul, out[i][3] = ur;
    };
    // Neighbouring edges meet along a diagonal, so the corners neither overlap nor leave holes.
    // With x 100, y 50, w 200, h 100 and b 4, this one runs from 100..300 at height 150 to 96..304
    // at height 154.
    edge(0, {x, y + h}, {x + w, y + h}, {x - b, y + h + b}, {x + w + b, y + h + b});
    edge(1, {x - b, y - b}, {x + w + b, y - b}, {x, y}, {x + w, y});
    edge(2, {x - b, y - b}, {x, y}, {x - b, y + h + b}, {x, y + h});
    edge(3, {x + w, y}, {x + w + b, y - b}, {x + w, y + h}, {x + w + b, y + h + b});
    return 4;
}

void Overlay_PipBorderCB(void* arg) {
    if (static_cast<Overlay*>(arg) != Overlay::mpOverlay) return;
    vec2f pieces[4][4];
    const int n = Overlay_PipBorderPieces(pieces);
    const float white[4] = {1, 1, 1, 1};
    // The viewport's rectangle is used unscaled, so it has to be in ORTHO_SD_W by ORTHO_SD_H
    // units.
    GL_PushOrtho(0, 0, ORTHO_SD_W, ORTHO_SD_H, -1000, 1000);
    Flat flat;
    for (int i = 0; i < n; ++i)
        DrawQuad(int(kPipBorderTexture), pieces[i], white);
    GL_PopOrtho();
}

// ---- the HOME-menu ban icon ----

int Overlay::LoadHBMBanIcon(int key) {
    Overlay* o = mpOverlay;
    if (!o) return 0;
    // Meant to be called repeatedly: the first call starts the load and returns 0, later ones
    // return 1 once it is ready. While an icon is held another key is ignored, so call
    // FreeHBMBanIcon before changing it.
    if (!o->mpHbmBanIcon) {
        o->mpHbmBanIcon = TexRomStr::Create(u32(key), 0, 0);
        // Kept because Overlay_HbmBanCB binds the texture by its key, not through the object.
        o->mnHbmBanKey = u32(key);
        return 0;
    }
    return o->mpHbmBanIcon->isReady() ? 1 : 0;
}

void Overlay::FreeHBMBanIcon() {
    if (!mpOverlay || !mpOverlay->mpHbmBanIcon) return;
    mpOverlay->mpHbmBanIcon->Delete(0);
    mpOverlay->mpHbmBanIcon = nullptr;
}

void Overlay::SetHBMBanIconAlpha(float alpha) {
    if (!mpOverlay) return;
    mpOverlay->mfHbmBanAlpha = alpha;
    // Render queues the icon while this timer is above 0, so an alpha of 0.6 also starts it at
    // 0.6, and zero or less hides the icon at once.
    mpOverlay->mfHbmBanTimer = alpha > 0 ? alpha : 0;
}

void Overlay_HbmBanCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    // The timer may be running before the texture has loaded, so readiness is checked again here.
    if (o != Overlay::mpOverlay || !o->mpHbmBanIcon || !o->mpHbmBanIcon->isReady()) return;
    GL_PushOrtho();
    Flat flat;
    glColor4f(1, 1, 1, o->mfHbmBanAlpha);
    glBindTexture(GL_TEXTURE_2D, o->mnHbmBanKey);
    // Position comes from the SD size in both screen shapes; the width alone changes, from 48 to
    // 53 on a wide screen.
    Overlay::RenderPiece(0.1f * ORTHO_SD_W, 0.8f * ORTHO_SD_H, Bravado_isWideScreen ? 53.0f : 48.0f, 48, 0);
    GL_PopOrtho();
}
