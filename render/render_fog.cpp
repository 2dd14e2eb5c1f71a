// The render manager's two fog sets and their fading.
#include <cmath>

#include "host/os/os.h"
#include "render/render_mgr.h"
#include "render/render_pass.h"

namespace {
// Target and current values are equal, so a freshly reset set has nothing to fade.
constexpr FogSet kFogStart = {
    {0.094f, 0.078f, 0.086f, 1.0f}, {0.094f, 0.078f, 0.086f, 1.0f}, 10, 10, 400, 400};

// Moves at a constant rate and stops at the target. With a step of 5, a distance of 10 going to
// 400 becomes 15, and 398 becomes 400, not 403.
void FadeDistance(f32* current, f32 target, f32 step) {
    if (target > *current) {
        *current += step;
        if (*current > target) *current = target;
    } else if (target < *current) {
        *current -= step;
        if (*current < target) *current = target;
    }
}

// Covers a share of the remaining gap, so the change slows as it nears the target: with dt 0.1 and
// a fade time of 0.5, a gap of 1 shrinks to 0.8, then 0.64.
void FadeChannel(f32* current, f32 target, f32 dt, f32 fadeTime) {
    const f32 d = target - *current;
    if (d == 0.0f) return;
    // A fade time of 0 (or less) closes the gap at once.
    f32 step = fadeTime > 0.0f ? dt * d / fadeTime : d;
    // A dt longer than the fade time would overshoot the target; the step is cut to the gap.
    if (std::fabs(step) > std::fabs(d)) step = d;
    *current += step;
}
} // namespace

FogSet gFogSets[kFogSets] = {kFogStart, kFogStart};

void RenderMgr_ResetFogSets() {
    gFogSets[0] = gFogSets[1] = kFogStart;
}

// Sets targets only; Update moves the current values there. The target alpha is left as it was.
void RenderMgr::SetFog(unsigned int set, float start, float end, const V_t* color) {
    if (set >= kFogSets) {
        OSReport("RenderMgr::SetFog: no fog set %u\n", set);
        return;
    }
    FogSet& f = gFogSets[set];
    f.targetStart = start;
    f.targetEnd = end;
    f.targetColor[0] = color->x;
    f.targetColor[1] = color->y;
    f.targetColor[2] = color->z;
}

void RenderMgr::ChooseFogSet(unsigned int set, int carry) {
    if (!mpInstance) return;
    if (set >= kFogSets) {
        OSReport("RenderMgr::ChooseFogSet: no fog set %u\n", set);
        return;
    }
    if (set == mpInstance->mFogSet) return;
    // Carrying starts the new set from the values now shown, so it fades to its own targets
    // without a jump. Alpha is not carried.
    if (carry) {
        const FogSet& from = gFogSets[mpInstance->mFogSet];
        FogSet& to = gFogSets[set];
        for (int c = 0; c < 3; ++c)
            to.color[c] = from.color[c];
        to.start = from.start;
        to.end = from.end;
    }
    mpInstance->mFogSet = set;
}

void RenderMgr::SetFogFadeSpeed(float seconds) {
    if (mpInstance) mpInstance->mFogColorFadeTime = seconds;
}

void RenderMgr::Update(float dt) {
    RenderMgr* m = mpInstance;
    if (!m) return;
    const f32 step = m->mFogDistanceSpeed * dt;
    // Both sets fade, not just the chosen one, so a set may already have reached its targets when
    // it is chosen.
    for (FogSet& f : gFogSets) {
        FadeDistance(&f.start, f.targetStart, step);
        FadeDistance(&f.end, f.targetEnd, step);
        for (int c = 0; c < 4; ++c)
            FadeChannel(&f.color[c], f.targetColor[c], dt, m->mFogColorFadeTime);
    }
    for (RenderPassBase* p : m->mPasses)
        if (p) p->Update(dt);
}
