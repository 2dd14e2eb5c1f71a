/*
 * Draws the interaction prompts of both players as one stack of lines. RenderMessage joins the two
 * players' text lists under a single index, looks up each string, and draws a box, an optional
 * icon and the text at a place worked out from the overlay's layout. The text scale is shared
 * state, so it is set before the loop and put back after it.
 */
#include "player/player_interact_text.h"

#include "core/boot_wii.h"
#include "core/files/db_strings.h"
#include "core/cutscene_query.h"
#include "host/gx/gx_enum.h"
#include "player/player.h"
#include "player/player_mgr.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay_element.h"

namespace {
// A textured quad from (x0, y0) to (x1, y1), the whole texture across it, upright: the overlay's y runs
// up, so the image's first row (t 0) goes to the upper edge y1.
void Quad(u32 texture, float x0, float y0, float x1, float y1) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GX_TRIANGLESTRIP);
    // The strip goes lower left, lower right, upper left, upper right; this order makes its two
    // triangles fill the rectangle.
    glTexCoord2f(0, 1), glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 1), glVertex3f(x1, y0, 0);
    glTexCoord2f(0, 0), glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 0), glVertex3f(x1, y1, 0);
    glEnd();
}
} // namespace

PlayerInteractText& PlayerInteractText::Instance() {
    static PlayerInteractText instance;
    return instance;
}

void PlayerInteractText::RenderMessage(float alpha) {
    PlayerMgr* m = PlayerMgr::mpPlayerMgr;
    if (!m) return;
    if (Cutscene_IsPlaying() && !Cutscene_IsOverlayOn()) return;
    // The flag of the first slot hides the prompts of both players.
    if (m->slots[0].suppressInteractText) return;
    const Player* p1 = m->slots[0].player;
    const Player* p2 = m->slots[1].player;
    const Overlay::InteractText& t = Overlay::GetInteractText();
    glTextMgr::SetScale(t.size, t.size);
    const int n1 = p1 ? p1->mnNumActivatedText : 0;
    const int n = n1 + (p2 ? p2->mnNumActivatedText : 0);
    const float w = OverlayElement::GetHDPosW(0, t.width * ORTHO_W);
    const float h = OverlayElement::GetHDPosH(0, t.height * ORTHO_H);
    const float x = OverlayElement::GetHDPosX(0, t.x * ORTHO_W);
    // With two texts for player 1 and one for player 2, indices 0 and 1 are player 1's and index 2
    // is player 2's first. A missing player 1 makes n1 zero, so its pointer is not touched.
    // Counting down draws the first line last, over any overlap.
    for (int i = n - 1; i >= 0; --i) {
        const int id = i < n1 ? p1->manActivatedText[i] : p2->manActivatedText[i - n1];
        const char* text = DB_GetString(u32(id));
        // A skipped text keeps its place: y depends on i, so the other lines do not close the gap.
        if (!text || !*text) continue;
        const float y =
            OverlayElement::GetHDPosY(0, t.y * ORTHO_H - h * float(i) - Overlay::GetInteractTextYOffset());
        // Set afresh for each line, because the icon branch halves it.
        float inset = 0.025f * ORTHO_W;
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(4, 5); // source alpha, one minus source alpha
        glColor4f(1, 1, 1, alpha);
        if (t.tex) Quad(t.tex, x, y - h, x + w, y); // a descriptor without a box draws the text alone
        // Player 1's flag decides for all lines, player 2's included. The icon spans 60 to 90
        // percent of the box width and the upper 90 percent of its height.
        if (p1 && (p1->mnFlags & Player::PF_POI_PROMPT) && t.poitex) {
            Quad(t.poitex, x + 0.6f * w, y - 0.9f * h, x + 0.9f * w, y);
            inset *= 0.5f;
        }
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glTextMgr::printNow(x + inset, y - 0.5f * h, 1, 1, 1, alpha, 2, Cinder::Crc32("small"), "%s", text);
    }
    glTextMgr::SetScale(1, 1);
}
