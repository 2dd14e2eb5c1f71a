// What the in-game cutscene playing now allows, asked by the players, persons, weapons and AI, which
// sit below the game flow that runs cutscenes: the cutscene manager's answers are registered at
// start-up. Until they are, no cutscene plays.
#pragma once

struct CutsceneQueries {
    int (*isPlaying)();
    int (*isPlayerControl)();
    int (*isOverlayOn)();
    int (*isWeaponsDisabled)();
};

void Cutscene_SetQueries(const CutsceneQueries& queries);

int Cutscene_IsPlaying();
// 1 when the player steers during the scene (and when none plays).
int Cutscene_IsPlayerControl();
// 1 when the heads-up display stays on during the scene (and when none plays).
int Cutscene_IsOverlayOn();
int Cutscene_IsWeaponsDisabled();
