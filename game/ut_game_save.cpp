// What the player sees of saving: the auto-save icon after a mission, the title's offer to continue
// a saved game, a continued game's progress (missions done, lives) as it starts, and the notices the
// scripts leave when saving or loading failed.
#include <algorithm>
#include <cstdio>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/db_strings.h"
#include "core/script/vm.h"
#include "game/mission_mgr.h"
#include "game/ut_game.h"
#include "platform/game_state.h"
#include "player/player_mgr.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/render_mgr.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"

namespace {
const char* Text(const char* key) {
    const char* text = DB_GetString(Cinder::Crc32(key).Value());
    return text ? text : "";
}
// The title script sets "savedgame" once a saved game has been read.
bool SavedGameOffered() {
    if (!VM::IsCreated()) return false;
    const VM::VarType* v = VM::GetVar(Cinder::Crc32("savedgame").Value());
    return v && VM::GetAsBool(v);
}
// The title's own screen, with no menu, keyboard or movie over it: where its prompts belong.
bool TitleScreenShown() {
    return Overlay::GetState() == Overlay::STATE_NORMAL && !Overlay::IsPaused() && !Overlay::GetUserKey();
}
// The save scripts tell of a failure the player can act on by setting "savenotice" to the key of its
// text; it is taken once.
u32 TakeNotice() {
    if (!VM::IsCreated()) return 0;
    const u32 name = Cinder::Crc32("savenotice").Value();
    const VM::VarType* v = VM::GetVar(name);
    if (!v || v->type != VM::TYPE_USERDATA || !v->value) return 0;
    const u32 key = v->value;
    VM::VarType nil;
    nil.SetNil();
    VM::SetVar(name, &nil);
    return key;
}
constexpr float kContinuedTime = 6.0f;
constexpr float kNoticeTime = 8.0f;
// A continued game's progress line: below the mission's lines, clear of the HUD's clock and of the
// subtitles; on a band of its own, as the mission's lines are, so the street behind it never mixes in.
constexpr float kContinuedY = 0.72f;
// The notice's line: clear of the title menu's last line above it and of the title's prompts below.
constexpr float kNoticeY = 0.27f;
// Its band's reach below and above the line (screen heights).
constexpr float kNoticeBelow = 0.025f, kNoticeAbove = 0.03f;
// The line's height: above a picture-in-picture view and its border when one is shown (the fight's).
float NoticeY() {
    float y = kNoticeY * ORTHO_H;
    const Viewport* pip = CameraManager::IsPipActive() ? CameraManager::GetInsetViewport() : nullptr;
    if (pip) {
        const float top = (float(pip->rect[1]) + float(pip->rect[3]) + kPipBorder) * ORTHO_H / ORTHO_SD_H;
        y = std::max(y, top + kNoticeBelow * ORTHO_H + 4.0f);
    }
    return y;
}
} // namespace

// A continued game's progress is shown over the running mission only: not over the pause menu (its
// heading stands where the line is) nor another menu, nor while loading.
bool UTGame::ContinuedShown() const {
    return mState == STATE_RUN && Overlay::GetState() != Overlay::STATE_MENU;
}

void UTGame::UpdateSaveStatus(float t) {
    // the icon stands while the save runs and goes once its files are whole
    mSaveIconTimer = GameState::isSaving() || GameState::isAutoSaving() ? 1.0f : 0.0f;
    // a continued game shows its progress for a while once its mission runs
    if (mState == STATE_TITLE_END_TO_LOAD_GAME) mContinuedState = 1;
    if (mContinuedState == 1 && mState == STATE_RUN) {
        mContinuedState = 2;
        mContinuedTimer = kContinuedTime;
    }
    // its time runs while it is shown
    if (mContinuedState == 2 && ContinuedShown() && (mContinuedTimer -= t) <= 0) mContinuedState = 0;
    if (mState == STATE_TITLE_END_TO_NEW_GAME) mContinuedState = 0;
    if (const u32 key = TakeNotice()) {
        mNoticeKey = key;
        mNoticeTimer = kNoticeTime;
    } else if (mNoticeTimer > 0 && (mState == STATE_RUN || mState == STATE_TITLE_RUN_MISSION)) {
        // its time runs while the player can read it: on the title or in play, not while loading
        mNoticeTimer -= t;
    }
}

void UTGame::RenderSaveStatusCB(void* user) {
    auto* game = static_cast<UTGame*>(user);
    GL_PushOrtho();
    if (game->mSaveIconTimer > 0) {
        Overlay::RenderLoadingIcon(game->mGameClock);
        glTextMgr::print(Overlay::LoadingIconLeft() - 12, 44, 1, 1, 1, 1, 4, "%s", Text("txt_saving"));
    }
    if (game->mState == STATE_TITLE_RUN_MISSION && !game->mbCreditsMode && SavedGameOffered() &&
        TitleScreenShown()) {
        char line[160];
        std::snprintf(line, sizeof line, Text("txt_continue_fmt")[0] ? "%s %u" : "%s%u",
                      Text("txt_continue_fmt"), unsigned(MissionMgr::MissionsDone()));
        glTextMgr::print(0.5f * ORTHO_W, 0.30f * ORTHO_H, 0.6f, 1, 0.6f, 1, 1, "%s", line);
        glTextMgr::print(0.5f * ORTHO_W, 0.25f * ORTHO_H, 0.8f, 0.8f, 0.8f, 1, 1, "%s", Text("txt_new_game"));
    }
    if (game->mContinuedState == 2 && game->ContinuedShown()) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %u   %s %d", Text("txt_missions_done"),
                      unsigned(MissionMgr::MissionsDone()), Text("txt_lives"),
                      PlayerMgr::mpPlayerMgr ? int(PlayerMgr::mpPlayerMgr->lives) : 0);
        glTextMgr::print(0.5f * ORTHO_W, kContinuedY * ORTHO_H, 0.6f, 1, 0.6f, 1, 1, "%s", line);
    }
    if (game->mNoticeTimer > 0) {
        const char* text = DB_GetString(game->mNoticeKey);
        if (text && *text) glTextMgr::print(0.5f * ORTHO_W, NoticeY(), 1, 0.45f, 0.3f, 1, 1, "%s", text);
    }
    GL_PopOrtho();
}

namespace {
// The band under the title's two lines of a saved game, joining the one under its prompts.
void RenderTitleSaveBandCB(void*) {
    Overlay::DrawTextBand(0.228f * ORTHO_H, 0.335f * ORTHO_H);
}
void RenderContinuedBandCB(void*) {
    Overlay::DrawTextBand((kContinuedY - kNoticeBelow) * ORTHO_H, (kContinuedY + kNoticeAbove) * ORTHO_H);
}
void RenderNoticeBandCB(void*) {
    const float y = NoticeY();
    Overlay::DrawTextBand(y - kNoticeBelow * ORTHO_H, y + kNoticeAbove * ORTHO_H);
}
} // namespace

void UTGame::RenderSaveStatus() {
    const bool title =
        mState == STATE_TITLE_RUN_MISSION && !mbCreditsMode && SavedGameOffered() && TitleScreenShown();
    if (title) RenderObj_AddCB(13, 0, RenderTitleSaveBandCB, this, nullptr, 0.0f);
    if (mNoticeTimer > 0) RenderObj_AddCB(13, 0, RenderNoticeBandCB, this, nullptr, 0.0f);
    const bool continued = mContinuedState == 2 && ContinuedShown();
    if (continued) RenderObj_AddCB(13, 0, RenderContinuedBandCB, this, nullptr, 0.0f);
    if (mSaveIconTimer > 0 || continued || title || mNoticeTimer > 0)
        RenderObj_AddCB(16, 0, RenderSaveStatusCB, this, nullptr, 0.0f);
}
