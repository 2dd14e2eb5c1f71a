#include "player/player_interact_text.h"

#include "core/boot_wii.h"
#include "core/files/db_strings.h"
#include "core/cutscene_query.h"
#include "player/player.h"
#include "player/player_mgr.h"
#include "ui/gl_text_mgr.h"

PlayerInteractText& PlayerInteractText::Instance() {
    static PlayerInteractText instance;
    return instance;
}

void PlayerInteractText::RenderMessage(float alpha) {
    PlayerMgr* m = PlayerMgr::mpPlayerMgr;
    if (!m) return;
    if (Cutscene_IsPlaying() && !Cutscene_IsOverlayOn()) return;
    if (m->slots[0].suppressInteractText) return;
    const Player* p1 = m->slots[0].player;
    const Player* p2 = m->slots[1].player;
    const int n1 = p1 ? p1->mnNumActivatedText : 0;
    const int n = n1 + (p2 ? p2->mnNumActivatedText : 0);
    const Overlay::InteractText& t = Overlay::GetInteractText();
    const float h = t.height * ORTHO_H;
    const float x = t.x * ORTHO_W;
    for (int i = n - 1; i >= 0; --i) {
        const int id = i < n1 ? p1->manActivatedText[i] : p2->manActivatedText[i - n1];
        const char* text = DB_GetString(u32(id));
        if (!text || !*text) continue;
        float inset = 0.025f * ORTHO_W;
        if (p1 && (p1->mnFlags & Player::PF_POI_PROMPT) && t.poitex) inset *= 0.5f;
        const float y = t.y * ORTHO_H - h * float(i) - Overlay::GetInteractTextYOffset();
        glTextMgr::print(x + inset, y - 0.5f * h, 1, 1, 1, alpha, 2, "%s", text);
    }
}
