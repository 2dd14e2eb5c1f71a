/*
 * Answers each question through a function pointer in one static table copied at registration; a
 * null entry gives 0 for playing and weapons disabled, 1 for control and overlay.
 */
#include "core/cutscene_query.h"

namespace {
CutsceneQueries sCutscene{};
}

void Cutscene_SetQueries(const CutsceneQueries& queries) {
    sCutscene = queries;
}

int Cutscene_IsPlaying() {
    return sCutscene.isPlaying ? sCutscene.isPlaying() : 0;
}

int Cutscene_IsPlayerControl() {
    return sCutscene.isPlayerControl ? sCutscene.isPlayerControl() : 1;
}

int Cutscene_IsOverlayOn() {
    return sCutscene.isOverlayOn ? sCutscene.isOverlayOn() : 1;
}

int Cutscene_IsWeaponsDisabled() {
    return sCutscene.isWeaponsDisabled ? sCutscene.isWeaponsDisabled() : 0;
}
