/*
 * Holds the one time multiplier and keeps the sound manager's time factor in step with it, both
 * changed through a script function that takes a single number.
 */
#include "character/time_scale.h"

#include <algorithm>

#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "core/script/script_args.h"
#include "sound/sound_mgr.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

void TimeScale::SetDeltaMultiplier(float m) {
    if (m == -1.0f)
        mvMultiplier = 0.0f;
    else if (m > 0.0f)
        mvMultiplier = m;
    else
        mvMultiplier = 1.0f;
    auto* sound = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
    // Saved before the next line overwrites it.
    sound->mvPrevTimeFactor = sound->mvTimeFactor;
    // Capped at 1: a multiplier of 2 leaves sound at normal speed, 0.5 halves it.
    sound->mvTimeFactor = std::min(mvMultiplier, 1.0f);
}

void TimeScale::RegisterKestrelFunctions() {
    DScriptMgr::AddFunction("timescale_set", 1, DSetTimeScale, nullptr);
}

void TimeScale::DSetTimeScale(int, int result) {
    float scale;
    if (VM::IsNumber(0)) {
        if (ScriptArg::Number(0, &scale)) SetDeltaMultiplier(scale);
    } else {
        VM::Error("*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
    }
    VM::ReturnNil(result);
}
