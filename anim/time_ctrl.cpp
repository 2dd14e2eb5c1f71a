/*
 * Moves a playback time towards a target and decides what happens there: stop, loop or carry on
 * through the seam. Commands set the target, play count and direction flags, and each update then
 * steps the time by them. The saved form holds only flags, time and one value, so a clock needs
 * its interval from TimeCtrl_Init before a load.
 */
#include "anim/time_ctrl.h"

#include <cmath>

namespace {
constexpr float kTicksPerSecond = 4800.0f;
}

void TimeCtrl_Init(TimeCtrl* tc, float start, float end) {
    *tc = {TIMECTRL_STOPPED, 0.0f, 0.0f, start, end, end - start, end, 0.0f};
}

float TimeCtrl_Cmd(TimeCtrl* tc, int command, float value) {
    // A positive direction command keeps the stopped and finished flags, so it turns a clock
    // forward without starting it.
    if (!(command == TIMECTRL_DIRECTION && value > 0.0f))
        tc->flags &= ~u32(TIMECTRL_STOPPED | TIMECTRL_BACKWARDS | TIMECTRL_FINISHED);
    switch (command) {
    case TIMECTRL_PLAY:
        tc->target = tc->length;
        tc->plays = value;
        break;
    case TIMECTRL_PLAYTO:
        tc->target = tc->length * value;
        tc->plays = 1.0f;
        break;
    // With start 0, length 4800, time 4320 and value 0.1 the target is 480. The direct way back is
    // 3840 ticks, more than half the length, so the clock runs forward to the end and on from the
    // start to 480.
    case TIMECTRL_PLAYTO_SHORTEST: {
        tc->target = tc->length * value;
        tc->plays = 1.0f;
        const double h = 0.5 * double(tc->length) + double(tc->start);
        if (tc->time > tc->target) {
            if (double(tc->time - tc->target) < h)
                tc->flags |= TIMECTRL_BACKWARDS;
            else
                tc->flags |= TIMECTRL_SEAM;
        } else if (double(tc->target - tc->time) > h) {
            tc->flags |= TIMECTRL_BACKWARDS | TIMECTRL_SEAM;
        }
        // Leaves before the comparison at the end, which would turn that forward move backwards.
        return tc->start;
    }
    case TIMECTRL_PLAYFORWARD:
        tc->target = tc->time + tc->length * value;
        tc->plays = 1.0f;
        break;
    case TIMECTRL_PLAYBACKWARD:
        tc->target = tc->time - tc->length * value;
        tc->plays = 1.0f;
        break;
    case TIMECTRL_SET:
        tc->time = tc->prevTime = tc->target = tc->length * value;
        tc->plays = 1.0f;
        break;
    case TIMECTRL_STOP:
        tc->flags |= TIMECTRL_STOPPED;
        break;
    case TIMECTRL_DIRECTION:
        if (value < 0.0f) {
            tc->target = 0.0f;
            tc->flags |= TIMECTRL_BACKWARDS;
        } else if (value > 0.0f) {
            tc->flags &= ~u32(TIMECTRL_BACKWARDS);
            tc->target = tc->length;
        }
        break;
    default:
        break;
    }
    if (tc->time > tc->target) tc->flags |= TIMECTRL_BACKWARDS;
    return tc->time;
}

int TimeCtrl_Update(TimeCtrl* tc, float dt) {
    tc->prevTime = tc->time;
    if (tc->flags & TIMECTRL_STOPPED) return 0;
    const bool back = (tc->flags & TIMECTRL_BACKWARDS) != 0;
    if (back)
        tc->time -= kTicksPerSecond * dt;
    else
        tc->time += kTicksPerSecond * dt;
    // Until the seam is crossed the target is not tested, as a forward move starts out already
    // past it.
    if (tc->flags & TIMECTRL_SEAM) {
        if (back && tc->time <= tc->start) {
            tc->flags &= ~u32(TIMECTRL_SEAM);
            tc->time = tc->end;
        } else if (!back && tc->time >= tc->end) {
            tc->flags &= ~u32(TIMECTRL_SEAM);
            tc->time = tc->start;
        }
        return 0;
    }
    const bool atGoal = back ? (tc->time <= tc->target || tc->time <= tc->start)
                             : (tc->time >= tc->target || tc->time >= tc->end);
    if (!atGoal) return 0;
    if (tc->plays > 0.0f) {
        tc->plays -= 1.0f;
        if (tc->plays <= 0.0f) {
            tc->plays = 0.0f;
            tc->flags |= TIMECTRL_STOPPED | TIMECTRL_FINISHED;
            tc->time = tc->target;
        }
    }
    // The last play rests on its target; wrapping would throw a time of 4800 on a length of 4800
    // back to 0.
    if (tc->flags & TIMECTRL_FINISHED) return 1;
    if (back) {
        tc->time = tc->end;
        tc->target = tc->start;
    } else {
        // A clock without length is a point: it stays at 0.
        tc->time = tc->length > 0.0f ? float(std::fmod(double(tc->time), double(tc->length))) : 0.0f;
        tc->target = tc->length;
    }
    return 1;
}

void TimeCtrl_Save(const TimeCtrl* tc, TimeCtrlSave* save) {
    save->flags = tc->flags;
    save->time = tc->time;
    // The record has room for one value. With three plays left the count is saved and the target
    // dropped, and loading takes the length instead; with one play left the target is saved.
    if (tc->plays > 1.0f || tc->plays == 0.0f) {
        save->flags |= TIMECTRL_PLAYCOUNT;
        save->value = tc->plays;
    } else {
        save->flags &= ~u32(TIMECTRL_PLAYCOUNT);
        save->value = tc->target;
    }
}

void TimeCtrl_Load(TimeCtrl* tc, const TimeCtrlSave* save) {
    tc->flags = save->flags;
    tc->time = tc->prevTime = save->time;
    if (save->flags & TIMECTRL_PLAYCOUNT) {
        tc->plays = save->value;
        tc->target = tc->length;
    } else {
        tc->plays = 1.0f;
        tc->target = save->value;
    }
}
