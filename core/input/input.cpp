/*
 * Turns one update's controller readings into a channel's input record. The short form of
 * Input_Update builds the button words, edges, repeats and stick values; the long form calls it
 * first, then folds the motion samples into accelerations, filters and histories and has the
 * gestures measured from those histories. An update derives its edges from the raw word the one
 * before left, so the order of the steps matters. Both forms leave a suspended record untouched. A
 * new record is zeroed memory that Input_Clear gives its working defaults.
 */
#include "core/input/input.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/boot_wii.h"
#include "host/pad/kpad.h"

namespace {
constexpr u32 kComboMask = INPUT_BTN_A | INPUT_BTN_B | INPUT_BTN_PLUS | INPUT_BTN_MINUS;

f32 Length(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
V_t Add(const V_t& a, const V_t& b) {
    return {{a.x + b.x, a.y + b.y, a.z + b.z}};
}
V_t Sub(const V_t& a, const V_t& b) {
    return {{a.x - b.x, a.y - b.y, a.z - b.z}};
}
V_t Scale(const V_t& a, f32 s) {
    return {{a.x * s, a.y * s, a.z * s}};
}
V_t FromKpad(const KPADVec3& v) {
    return {{v.x, v.y, v.z}};
}
} // namespace

Input* Input_New(InputType_t type, int channel) {
    auto* in = static_cast<Input*>(::operator new(sizeof(Input), std::nothrow));
    if (!in) return nullptr;
    std::memset(in, 0, sizeof(Input));
    // The unsigned compare sends a negative type to 0 as well as one above 2. Input_Clear touches
    // neither this field nor the request flags, so they can be set before it.
    in->connected = (u32)type > INPUT_TYPE_CLASSIC ? 0 : type;
    in->flags = INPUT_RUMBLE_ALLOWED | INPUT_ATOD_X | INPUT_ATOD_Y;
    in->channel = (s16)channel;
    Input_Clear(in);
    return in;
}

void Input_Delete(Input* in) {
    ::operator delete(in);
}

void Input_Update(Input* in, int connected, float dt, const float* axes4, const char* bytes4,
                  unsigned buttons, const float* extra12, float angle0, float magnitude0, float angle1,
                  float magnitude1) {
    if (in->flags & INPUT_SUSPENDED) return;
    in->connected = connected;
    if (axes4) {
        for (int i = 0; i < 4; ++i) {
            InputAxis& a = in->axes[i];
            a.previous = a.current;
            a.current = axes4[i];
            a.delta = a.current - a.previous;
        }
    }
    if (bytes4) std::memcpy(in->analogBytes, bytes4, 4);
    std::memcpy(in->prevPolar, in->polar, sizeof in->polar);
    in->polar[0] = angle0, in->polar[1] = magnitude0, in->polar[2] = angle1, in->polar[3] = magnitude1;

    const u32 pad = buttons;
    u32 stick = 0;
    // The limits are strict: a stick at exactly 0.5 gives no direction, one at 0.51 does.
    if (in->flags & INPUT_ATOD_X) {
        if (in->axes[0].current > 0.5f) stick |= INPUT_DIR_RIGHT;
        if (in->axes[0].current < -0.5f) stick |= INPUT_DIR_LEFT;
    }
    if (in->flags & INPUT_ATOD_Y) {
        if (in->axes[1].current < -0.5f) stick |= INPUT_DIR_UP;
        if (in->axes[1].current > 0.5f) stick |= INPUT_DIR_DOWN;
    }
    // A direction the stick already held when its conversion was first asked for (a menu opened while
    // the hero runs) is held from before, not a new press.
    u32 heldBefore = 0;
    const s16 asked = s16(in->flags & (INPUT_ATOD_X | INPUT_ATOD_Y));
    if ((asked & INPUT_ATOD_X) && !(in->atodLast & INPUT_ATOD_X)) heldBefore |= INPUT_DIR_RIGHT | INPUT_DIR_LEFT;
    if ((asked & INPUT_ATOD_Y) && !(in->atodLast & INPUT_ATOD_Y)) heldBefore |= INPUT_DIR_UP | INPUT_DIR_DOWN;
    // A direction that the pad buttons give themselves is left out, so a real press of it still
    // counts. With x at 0.8 on the first request, right enters held and prevRaw but not pressed.
    heldBefore &= stick & ~pad;
    in->atodLast = asked;
    // A request lasts for one update. Whoever wants stick directions must set the flags again
    // before the next one, or the directions drop out of the button word.
    in->flags = s16(in->flags & ~(INPUT_ATOD_X | INPUT_ATOD_Y));
    buttons |= stick;

    in->prevRaw = in->raw | heldBefore;
    in->raw = buttons;
    in->taken &= buttons; // a button let go is the world's again
    // With A, B, plus and minus all down, the four vanish from held but stay in raw. Edges compare
    // against raw, so completing the combination presses and releases none of them, and letting
    // one go does not make the other three look newly pressed.
    in->held = (buttons & kComboMask) == kComboMask ? buttons & ~kComboMask : buttons;
    in->released = in->prevRaw & ~in->raw;
    in->pressed = in->held & ~in->prevRaw;
    in->repeat = in->pressed;
    in->pressHistory[in->historyIndex] = in->pressed;
    in->recent = 0;
    for (u32 h : in->pressHistory)
        in->recent |= h;
    // The history is a ring of six updates, so a press stays in recent for the update it came in
    // and the five after it.
    in->historyIndex = (in->historyIndex + 1) % 6;
    if (extra12) std::memcpy(in->extra, extra12, sizeof in->extra);

    // A changed word waits two periods for its first repeat, then one period for each further one:
    // 0.267 s and 0.133 s with the defaults. While the four-button combination is held, prevRaw
    // and held differ, so the timer keeps restarting and nothing repeats.
    if (in->prevRaw != in->held) {
        in->repeatTimer = 2 * in->repeatPeriod;
    } else {
        in->repeatTimer -= dt;
        if (in->repeatTimer < 0) {
            in->repeat = in->held;
            in->repeatTimer = in->repeatPeriod;
        }
    }
    in->rumbleTime = std::fmax(in->rumbleTime - dt, 0.0f);
}

void Input_Update(Input* in, int connected, float dt, const float* axes4, const char* bytes4,
                  unsigned buttons, const float* extra12, float angle0, float magnitude0, float angle1,
                  float magnitude1, int pointerValid, float pointerX, float pointerY,
                  unsigned short deviceType, float pointerDistance, unsigned, const KPADStatus* samples,
                  int sampleCount) {
    // Tested here as well, because the return inside the base update would not stop the motion and
    // pointer steps below.
    if (in->flags & INPUT_SUSPENDED) return;
    Input_Update(in, connected, dt, axes4, bytes4, buttons, extra12, angle0, magnitude0, angle1, magnitude1);
    // The per-sample arrays hold kInputSamples entries. The divisions below use the limited count
    // too.
    if (sampleCount > kInputSamples) sampleCount = kInputSamples;
    in->sampleCount = (u16)(sampleCount > 0 ? sampleCount : 0);
    if (sampleCount > 0 && samples) {
        in->remoteShake[2] = in->remoteShake[1];
        in->remoteAccel[2] = in->remoteAccel[1];
        in->nunchukShake[2] = in->nunchukShake[1];
        in->nunchukAccel[2] = in->nunchukAccel[1];
        // the sums start from the previous update's averages, not from 0
        for (int i = 0; i < sampleCount; ++i) {
            const V_t acc = FromKpad(samples[i].acc), nun = FromKpad(samples[i].nunAcc);
            in->sampleAccel[i] = acc;
            // Shake is the distance of the vector's length from 1, whatever its direction: a
            // sample of length 1 adds 0, one of length 1.5 adds 0.5.
            in->remoteShake[1] += std::fabs(Length(acc) - 1);
            in->remoteAccel[1] = Add(in->remoteAccel[1], acc);
            in->nunchukShake[1] += std::fabs(Length(nun) - 1);
            in->nunchukAccel[1] = Add(in->nunchukAccel[1], nun);
            in->sampleVertical[i] = samples[i].accVertical;
        }
        in->remoteShake[1] /= sampleCount;
        in->nunchukShake[1] /= sampleCount;
        in->remoteAccel[1] = Scale(in->remoteAccel[1], 1.0f / sampleCount);
        in->nunchukAccel[1] = Scale(in->nunchukAccel[1], 1.0f / sampleCount);
        in->remoteShake[0] = 0.5f * (in->remoteShake[1] + in->remoteShake[2]);
        in->nunchukShake[0] = 0.5f * (in->nunchukShake[1] + in->nunchukShake[2]);
        in->remoteAccel[0] = Scale(Add(in->remoteAccel[1], in->remoteAccel[2]), 0.5f);
        in->nunchukAccel[0] = Scale(Add(in->nunchukAccel[1], in->nunchukAccel[2]), 0.5f);

        V_t* f = in->remoteAccelFilter;
        // The older entries must move up before the newest overwrites f[1]. f[0] is then a fifth
        // of its own old value plus the last four inputs, so a steady input is approached without
        // a change of scale.
        std::memmove(&f[2], &f[1], 3 * sizeof(V_t));
        f[1] = in->remoteAccel[1];
        f[0] = Scale(Add(Add(f[0], f[1]), Add(Add(f[2], f[3]), f[4])), 0.2f);

        auto shift = [](V_t* h, const V_t& newest) {
            std::memmove(&h[1], &h[0], (kInputHistory - 1) * sizeof(V_t));
            h[0] = newest;
            // An entry is smoothed once, when it reaches index 1 and has a neighbour on both
            // sides. The weights add up to 1: after zeros, a newest 1 gives h[1] = 0.2, and if 0
            // follows, that 1 becomes 0.6 + 0.2 * 0.2 = 0.64.
            h[1] = Add(Scale(h[1], 0.6f), Add(Scale(h[0], 0.2f), Scale(h[2], 0.2f)));
        };
        shift(in->remoteHistory, in->remoteAccel[1]);
        shift(in->nunchukHistory, in->nunchukAccel[1]);

        // History indices start at 0, so -1 marks an unused entry. Both gesture calls share this
        // array, so it is reset once, before the first.
        for (auto& list : in->waves)
            for (waveData& w : list)
                w = {0, 0, -1, -1};
        // The rate comes from the global frame time, not from dt; 60 stands in when that time is
        // not positive.
        const float fps = Bravado_vDelta > 0 ? 1.0f / Bravado_vDelta : 60.0f;
        Input_ProcessGestureInput(in, in->remoteHistory, in->remoteGesture, fps);
        f32 mx = 0, my = 0;
        // Only the newer half of the 128 entries counts towards the means.
        for (int i = 0; i < 64; ++i)
            mx += in->remoteHistory[i].x, my += in->remoteHistory[i].y;
        in->historyMeanX = mx / 64, in->historyMeanY = my / 64;
        Input_ProcessGestureInput(in, in->nunchukHistory, in->nunchukGesture, fps);
    }
    // Without samples neither operand moves, so the changes keep their last values instead of
    // falling to 0.
    in->remoteAccelChange = Sub(in->remoteAccel[1], in->remoteAccel[2]);
    in->nunchukAccelChange = Sub(in->nunchukAccel[1], in->nunchukAccel[2]);
    in->deviceType = deviceType;
    // An invalid pointer leaves the last position and distance in place; the flag tells whether
    // they are current.
    if (pointerValid) {
        in->pointerX = pointerX, in->pointerY = pointerY, in->pointerDistance = pointerDistance;
        in->flags |= INPUT_POINTER_VALID;
    } else {
        in->flags &= ~INPUT_POINTER_VALID;
    }
}

void Input_UpdateEdgeOnly(Input* in) {
    in->pressed = 0;
}

void Input_Take(Input* in, u32 buttons) {
    // Only buttons that are down can be taken. Otherwise one pressed just afterwards would be kept
    // from the world too.
    in->taken |= buttons & in->raw;
}

void Input_ClearEdge(Input* in) {
    // pressHistory stays, so the next update can bring earlier presses back into recent.
    in->pressed = in->repeat = in->recent = in->released = 0;
}

// Leaves raw and taken alone: a button held across the clear is not a new press afterwards, and a
// taken one stays taken until it is let go.
void Input_Clear(Input* in) {
    in->repeatPeriod = 0.13333334f;
    in->repeatTimer = 0.26666668f;
    in->prevRaw = in->held = in->pressed = in->repeat = in->recent = 0;
    in->deadZone = 0.16f;
    std::memset(in->pressHistory, 0, sizeof in->pressHistory);
    in->historyIndex = 0;
    std::memset(in->extra, 0, sizeof in->extra);
    std::memset(in->axes, 0, sizeof in->axes);
    std::memset(in->polar, 0, sizeof in->polar);
    std::memset(in->prevPolar, 0, sizeof in->prevPolar);
    in->rumbleTime = in->rumbleStrength = in->motorTimer = 0;
    in->sampleCount = 0;
    std::memset(in->remoteAccel, 0, sizeof in->remoteAccel);
    std::memset(in->remoteAccelFilter, 0, sizeof in->remoteAccelFilter);
    std::memset(in->remoteShake, 0, sizeof in->remoteShake);
    std::memset(in->nunchukAccel, 0, sizeof in->nunchukAccel);
    std::memset(in->nunchukShake, 0, sizeof in->nunchukShake);
    std::memset(in->remoteHistory, 0, sizeof in->remoteHistory);
    std::memset(in->nunchukHistory, 0, sizeof in->nunchukHistory);
    in->flags &= ~INPUT_MOTOR_RUNNING;
    for (auto& list : in->waves)
        for (waveData& w : list)
            w = {0, 0, -1, -1};
}

void Input_Rumble(Input* in, float duration, float strength) {
    // A new request replaces the running one, even a longer or stronger one. Strength 1 is stored
    // as 0.6.
    in->rumbleTime = duration;
    in->rumbleStrength = 0.6f * strength;
}

Keyboard* Keyboard_New() {
    auto* k = static_cast<Keyboard*>(::operator new(sizeof(Keyboard), std::nothrow));
    if (!k) return nullptr;
    std::memset(k, 0, sizeof(Keyboard));
    k->repeatPeriod = 0.13333334f;
    return k;
}
void Keyboard_Delete(Keyboard* k) {
    ::operator delete(k);
}
