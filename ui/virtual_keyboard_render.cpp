// The drawing of the on-screen keyboard: background, prompt, the special and ordinary keys with the
// highlighted key growing and fading out over 0.3 seconds, the input box and the entry.
#include <cstring>
#include <string>

#include "core/boot_wii.h"
#include "core/files/db_strings.h"
#include "render/tex_rom_str.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/gl_text_mgr.h"
#include "ui/virtual_keyboard.h"

namespace {
// Localised labels of the special keys.
constexpr u32 kLabelShift = 0x1E969EBE, kLabelBackspace = 0xA9681211, kLabelCancel = 0x7CC27343,
              kLabelDone = 0x02ED6595, kLabelSpace = 0x92EF64C1;

// Draws one textured rectangle as a four-point triangle strip from opposite corners. The texture's
// v runs against y: it is 1 along y0 and 0 along y1, so swapping y0 and y1 turns the picture over.
// Texture, colour and blending are the caller's to set beforehand.
void Strip(float x0, float y0, float x1, float y1) {
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y1, 0);
    glEnd();
}

// Key 0 skips the lookup, and a lookup that finds nothing gives an empty string, so the result can
// go straight to a "%s".
const char* Text(u32 key) {
    const char* t = key ? DB_GetString(key) : nullptr;
    return t ? t : "";
}
} // namespace

// A texture pointer that is null counts as ready; only one that is set and still loading holds the
// drawing back.
bool VirtualKeyboardElement::TexturesReady() const {
    for (const TexRomStr* t : {mapBackground[0], mapBackground[1], mapSpecialTex[0], mapSpecialTex[1],
                               mapSpecialTex[2], mapSpecialTex[3], mapSpecialTex[4], mpSideBarTex, mpKeyTex})
        if (t && !t->isReady()) return false;
    return true;
}

// Draws one key and its label. The slot picks the fade timer and the disabled state, while the
// code decides the highlight and whether the label is a special key's.
void VirtualKeyboardElement::RenderKey(int slot, float x, float y, float w, float h, u16 code,
                                       const char* label, u32 texture, u32 align) {
    const VirtualKeyboardElementDesc* d = mpDesc;
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (unsigned long)texture);
    float gx = 0, gy = 0, value = d->keyValue, alpha = d->keyAlpha;
    // the key's own slot, never that of its label: a capital under shift fades and greys as its letter
    const bool lit = IsKeyHighlighted(short(code));
    if (lit) {
        value = d->keyValueHighlight;
        alpha = d->keyAlphaHighlight;
        if (d->keyHighlightScaled) gx = d->keyHighlightSize * ORTHO_SD_W, gy = d->keyHighlightSize * ORTHO_SD_H;
        // The timer is rewound on each frame the key is lit, so the fade starts when the highlight
        // leaves. Nothing in this method counts it down.
        mafTimers[slot] = kTimer;
    } else if (d->keyHighlightScaled) {
        const float t = mafTimers[slot];
        float f = 0, g = 0;
        // The fade goes in three steps, not smoothly. At t = 0.2 the second band applies: f = 0.5
        // puts the alpha halfway between plain and highlighted, and g = 0.005 grows the key by
        // half a percent of ORTHO_SD_W and ORTHO_SD_H on each side. Below 0.075 the key is plain
        // again.
        if (t >= 0.225f && t < 0.3f) f = 0.75f, g = 0.0075f;
        else if (t >= 0.15f && t < 0.225f) f = 0.5f, g = 0.005f;
        else if (t >= 0.075f && t < 0.15f) f = 0.25f, g = 0.0025f;
        if (f > 0) {
            alpha = d->keyAlpha + f * (d->keyAlphaHighlight - d->keyAlpha);
            gx = g * ORTHO_SD_W, gy = g * ORTHO_SD_H;
        }
    }
    // Grey replaces the colour and alpha worked out above, but a disabled key still keeps any
    // growth in gx and gy.
    if (maKeys[slot].IsDisabled()) glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    else glColor4f(value, value, value, alpha);
    // The growth goes on all four sides, so the key swells about its centre. The label below uses
    // the ungrown x, y, w and h and stays in place.
    Strip(x - gx, y - gy, x + w + gx, y + h + gy);
    if (!label || (!d->specialKeysTextEnabled && code >= 1 && code <= 6)) return;
    const float s = lit ? d->textScaleHighlight : d->textScale;
    glTextMgr::SetScale(s, s);
    const float tx = align == 2 ? x + 0.1f * w : x + 0.5f * w;
    // The label goes through "%s" because a key may itself be a percent sign, which would be read
    // as a format.
    glTextMgr::printNow(tx, y + 0.5f * h, mafTextColor[0], mafTextColor[1], mafTextColor[2], mfAlpha, align,
                        Cinder::Crc32::FromKey(d->textSize), "%s", label);
}

void VirtualKeyboardElement::RenderElement() {
    const VirtualKeyboardElementDesc* d = mpDesc;
    // Nothing is drawn until every texture is ready, so the keyboard appears whole. Leaving here
    // is before any GL state changes, so there is nothing to restore.
    if (!mbPrompting || !d || !TexturesReady()) return;
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    float rgba[4] = {1, 1, 1, GetAlpha()};
    int tex = int(maBackgroundKey[0]);
    // Both arguments go in by address, so the effect may swap the texture and change the colour
    // used by all modes below.
    GetPostEffectTex(&tex, rgba);
    ApplyMatrices();
    // the background, in the element's texture mode; every mode is placed at the element
    const float w = mfWidth * ORTHO_W, h = mfHeight * ORTHO_H;
    vec2f c[4] = {{mfX, mfY}, {mfX + w, mfY}, {mfX, mfY + h}, {mfX + w, mfY + h}};
    // The corners are moved before any midpoint is taken, so the extra points of the mirrored and
    // split modes follow the moved corners.
    for (int i = 0; i < 4; ++i)
        GetPostEffectPos(i, &c[i].x, &c[i].y);
    auto mid = [](vec2f a, vec2f b) { return vec2f{0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}; };
    switch (mnTextureMode) {
    case 0: DrawQuad(tex, c, rgba); break;
    case 4:
        // Without a second texture this mode draws no background, but the prompt, keys and entry
        // still follow.
        if (maBackgroundKey[1]) {
            const vec2f v[6] = {c[0], c[1], mid(c[0], c[2]), mid(c[1], c[3]), c[2], c[3]};
            DrawTopBottomSeparate(tex, int(maBackgroundKey[1]), v, rgba);
        }
        break;
    case 1: {
        // A three by three grid, row by row. The centre is the middle of the diagonal c[0] to
        // c[3]: corners (0, 0) and (100, 40) give (50, 20).
        const vec2f v[9] = {c[0], mid(c[0], c[1]), c[1], mid(c[0], c[2]), mid(c[0], c[3]),
                            mid(c[1], c[3]), c[2], mid(c[2], c[3]), c[3]};
        DrawQuadMirror(tex, v, rgba);
        break;
    }
    case 2: {
        // Three rows of two points, with the middle row halfway down the left and right edges.
        const vec2f v[6] = {c[0], c[1], mid(c[0], c[2]), mid(c[1], c[3]), c[2], c[3]};
        DrawVertMirror(tex, v, rgba);
        break;
    }
    case 3: {
        const vec2f v[6] = {c[0], mid(c[0], c[1]), c[1], c[2], mid(c[2], c[3]), c[3]};
        DrawHorzMirror(tex, v, rgba);
        break;
    }
    case 5:
        if (maBackgroundKey[1]) {
            const vec2f v[6] = {c[0], mid(c[0], c[1]), c[1], c[2], mid(c[2], c[3]), c[3]};
            DrawLeftRightSeparate(tex, int(maBackgroundKey[1]), v, rgba);
        }
        break;
    default: break;
    }
    // the prompt
    if (mPromptKey) {
        glTextMgr::SetScale(d->promptTextScale, d->promptTextScale);
        glTextMgr::printNow(mfX + d->promptX * ORTHO_SD_W, d->promptY * ORTHO_SD_H, mafPromptColor[0],
                            mafPromptColor[1], mafPromptColor[2], mfAlpha, 1,
                            Cinder::Crc32::FromKey(d->promptTextSize), "%s", Text(mPromptKey));
    }
    // the special keys: shift, backspace, cancel, done, space
    const u16 codes[5] = {KEY_SHIFT, KEY_BACKSPACE, KEY_CANCEL, KEY_DONE, KEY_SPACE};
    // This order must match codes and the descriptor's specialX, specialY, specialW, specialH and
    // specialTex, as one index reads them all.
    const u32 labels[5] = {kLabelShift, kLabelBackspace, kLabelCancel, kLabelDone, kLabelSpace};
    for (int i = 0; i < 5; ++i)
        RenderKey(GetKeyArray(short(codes[i])), mfX + d->specialX[i] * ORTHO_SD_W,
                  d->specialY[i] * ORTHO_SD_H, d->specialW[i] * ORTHO_SD_W, d->specialH[i] * ORTHO_SD_H,
                  codes[i], Text(labels[i]), d->specialTex[i], 1);
    // the ordinary keys
    for (int slot = 0; slot < kKeys; ++slot) {
        // Slots up to SLOT_SPACE belong to the special keys drawn above; drawing them again would
        // double their blending.
        if (slot <= SLOT_SPACE) continue;
        const VirtualKeyboardElementKey& k = maKeys[slot];
        const u16 ch = k.GetChar();
        u16 shown = 0;
        // Disabled keys and codes 1 to 4 stay 0 and get an empty label. Code 5 becomes a space
        // character, whose code 32 is outside the special range tested in RenderKey.
        if (!k.IsDisabled() && !(ch >= 1 && ch <= 4)) shown = ch == 5 ? u16(' ') : IsShifted(ch) ? VirtualKeyboardElementKey::ConvertToUpperCase(mLayout, ch) : ch;
        const char label[2] = {char(shown & 0xFF), 0};
        RenderKey(slot, mfX + k.GetX() * ORTHO_SD_W, k.GetY() * ORTHO_SD_H, k.GetW() * ORTHO_SD_W,
                  k.GetH() * ORTHO_SD_H, shown, label, d->keyTex, 1);
    }
    // the input box
    glTextMgr::SetScale(d->textScale, d->textScale);
    const float bx = mfX + d->inputX * ORTHO_SD_W, by = d->inputY * ORTHO_SD_H;
    const float bw = d->inputWidth * ORTHO_SD_W, bh = d->inputHeight * ORTHO_SD_H;
    if (d->inputTex) {
        // The last key left its own colour set, which would otherwise tint the box.
        glColor4f(1, 1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, (unsigned long)d->inputTex);
        Strip(bx, by, bx + bw, by + bh);
    }
    // the entry: masked, plain or padded with underscores to the maximum length
    const size_t n = EntryLength();
    if (n || d->showLength) {
        std::string shown;
        const float* colour = mafTextColor;
        if (mbMasked) {
            // Clearing first leaves a zero byte after the n stars to end the string, so n must
            // stay below the buffer's size. A masked entry gets no underscores.
            std::memset(maMasked.data(), 0, maMasked.size());
            std::memset(maMasked.data(), '*', n);
            shown = maMasked.data();
        } else {
            shown = Entry();
            // With a maximum of 8 and 3 characters typed, 5 underscores follow. The n <
            // mnMaxLength test also keeps the unsigned subtraction from wrapping round.
            if (d->showLength && n < mnMaxLength) shown.append(mnMaxLength - n, '_');
            if (mbRejected) colour = mafRejectedColor;
        }
        glTextMgr::printNow(bx + 0.5f * bw, by + 0.5f * bh, colour[0], colour[1], colour[2], mfAlpha, 1,
                            Cinder::Crc32::FromKey(d->inputTextSize), "%s", shown.c_str());
    }
    ClearMatrices();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // The text scale outlives each print, so it is put back to 1 for whatever text is drawn next.
    glTextMgr::SetScale(1, 1);
}
