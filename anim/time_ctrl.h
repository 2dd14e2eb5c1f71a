// The playback clock that animated instances and cameras run their tracks with, its commands and
// its saved form. Times in ticks of 1/4800 s.
#pragma once
#include "host/os/types.h"

enum : u32 {
    TIMECTRL_STOPPED = 1,
    TIMECTRL_BACKWARDS = 2,
    TIMECTRL_PLAYCOUNT = 4, // saved form only: the value is a play count
    TIMECTRL_FINISHED = 8,
    TIMECTRL_SEAM = 16, // a shortest-way move through the loop seam
};

enum TimeCtrlCmd {
    TIMECTRL_PLAY = 0,
    TIMECTRL_PLAYTO = 1,
    TIMECTRL_PLAYTO_SHORTEST = 2,
    TIMECTRL_PLAYFORWARD = 3,
    TIMECTRL_PLAYBACKWARD = 4,
    TIMECTRL_SET = 5,
    TIMECTRL_STOP = 6,
    TIMECTRL_DIRECTION = 7,
};

struct TimeCtrl {
    u32 flags;
    f32 time;
    f32 prevTime;
    f32 start;
    f32 end;
    f32 length;
    f32 target;
    f32 plays; // 0 loops for ever
};

struct TimeCtrlSave {
    u32 flags;
    f32 time;
    f32 value; // play count (flag 4) or target
};
static_assert(sizeof(TimeCtrl) == 32 && sizeof(TimeCtrlSave) == 12);

void TimeCtrl_Init(TimeCtrl* tc, float start, float end);
float TimeCtrl_Cmd(TimeCtrl* tc, int command, float value);
// dt in seconds; 1 when the target or an end was reached this step.
int TimeCtrl_Update(TimeCtrl* tc, float dt);
void TimeCtrl_Save(const TimeCtrl* tc, TimeCtrlSave* save);
void TimeCtrl_Load(TimeCtrl* tc, const TimeCtrlSave* save);
