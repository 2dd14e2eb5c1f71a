/*
 * Turns what the KPAD and WPAD libraries report for each remote into one Input record per channel,
 * and keeps the bindings between players and channels. CreateInstance comes first, then
 * CreateInternal, which starts the libraries and registers ConnectCallback; DestroyInternal undoes
 * its part before DestroyInstance. ConnectCallback stores connection states that the next Update
 * combines with fresh samples, shaped by CalcSwingDir and MapSlots before Input_Update gets the
 * result. The bindings are held by player and by channel, with a bit mask beside them, so a change
 * to one must be matched in the others.
 */
#include "core/input/controller_mgr.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/heap.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

ControllerMgr* ControllerMgr::mpInstance = nullptr;

namespace {
constexpr f32 kPi = 3.14159265f;
constexpr f32 kTwoPi = 6.28318531f;
constexpr f32 kFactorUp = 2.0f, kFactorDown = 5.0f;
constexpr int kEmptyReadGrace = 10;
// Counted in passes of Update, not in seconds, so the real length of each grace follows the frame
// rate.
constexpr u32 kInvalidGrace = 10, kCorruptGrace = 2, kAttachGrace = 30;

void* MemoryAllocator(unsigned long size) {
    return _Mem2_Alloc((u32)size);
}
int MemoryDeallocator(void* p) {
    Mem_Free(p);
    return 1;
}

f32 WrapAngle(f32 a) {
    // fmod keeps the sign of its argument: -1 stays -1 and needs a whole turn added, giving about
    // 5.283.
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// asin of a ratio as a fraction of a quarter turn; a ratio at the ends gives 0.
f32 AsinSource(f32 ratio) {
    // The finite test catches 0/0, which arises when the acceleration parts used by the caller are
    // all zero. A ratio of 0.5 gives a sixth of pi, so one third of a quarter turn.
    if (!std::isfinite(ratio) || std::fabs(ratio) >= 0.999999f) return 0;
    return std::asin(ratio) / (kPi / 2);
}

// The button of a button source value, or 0.
u32 SourceButton(u32 v) {
    switch (v) {
    case 0x8:
        return INPUT_BTN_ONE;
    case 0x10:
        return INPUT_BTN_TWO;
    case 0x20:
        return INPUT_BTN_A;
    case 0x40:
        return INPUT_BTN_B;
    case 0x80:
        return INPUT_BTN_C;
    case 0x100:
        return INPUT_BTN_Z;
    case 0x200:
        return INPUT_DIR_UP;
    case 0x400:
        return INPUT_DIR_DOWN;
    case 0x800:
        return INPUT_DIR_LEFT;
    case 0x1000:
        return INPUT_DIR_RIGHT;
    default:
        return 0;
    }
}

// Translates the KPAD button bits to the engine's own. C and Z sit on the Nunchuk, so they are
// dropped when the caller has it switched off.
u32 ButtonsOf(u32 hold, bool nunchuk) {
    u32 b = 0;
    if (hold & KPAD_BUTTON_LEFT) b |= INPUT_DIR_LEFT;
    if (hold & KPAD_BUTTON_RIGHT) b |= INPUT_DIR_RIGHT;
    if (hold & KPAD_BUTTON_UP) b |= INPUT_DIR_UP;
    if (hold & KPAD_BUTTON_DOWN) b |= INPUT_DIR_DOWN;
    if (hold & KPAD_BUTTON_A) b |= INPUT_BTN_A;
    if (hold & KPAD_BUTTON_B) b |= INPUT_BTN_B;
    if (nunchuk && (hold & KPAD_BUTTON_C)) b |= INPUT_BTN_C;
    if (nunchuk && (hold & KPAD_BUTTON_Z)) b |= INPUT_BTN_Z;
    if (hold & KPAD_BUTTON_PLUS) b |= INPUT_BTN_PLUS;
    if (hold & KPAD_BUTTON_MINUS) b |= INPUT_BTN_MINUS;
    if (hold & KPAD_BUTTON_1) b |= INPUT_BTN_ONE;
    if (hold & KPAD_BUTTON_2) b |= INPUT_BTN_TWO;
    if (hold & KPAD_BUTTON_HOME) b |= INPUT_HOME;
    return b;
}
} // namespace

ControllerMgr::ControllerMgr() {
    for (int c = 0; c < kControllerChannels; ++c)
        maInput[c] = Input_New(INPUT_TYPE_NUNCHUK, c);
}

// Frees the channel inputs only. The spare input and the keyboard belong to DestroyInternal, which
// also needs the channel inputs alive to stop their motors.
ControllerMgr::~ControllerMgr() {
    for (Input*& in : maInput) {
        if (in) Input_Delete(in);
        in = nullptr;
    }
}

void ControllerMgr::CreateInstance() {
    if (mpInstance) return;
    // The object is built by placement in 64-byte aligned storage, so DestroyInstance has to run
    // the destructor by hand and free with the same alignment.
    void* p = ::operator new(sizeof(ControllerMgr), std::align_val_t(64), std::nothrow);
    if (!p) OSPanic(__FILE__, __LINE__, "ControllerMgr: no memory");
    mpInstance = new (p) ControllerMgr();
}

void ControllerMgr::DestroyInstance() {
    if (!mpInstance) return;
    mpInstance->~ControllerMgr();
    ::operator delete(mpInstance, std::align_val_t(64));
    mpInstance = nullptr;
}

void ControllerMgr::CreateInternal(void* nunchukFlag, void*) {
    // The pointer serves as a yes or no and is not read through. Bit 0 of mOptions switches
    // Nunchuk support as a whole, while mNunchukChannels holds a bit per channel; here only
    // channel 0's bit changes.
    if (nunchukFlag)
        mOptions |= 1, mNunchukChannels |= 1;
    else
        mOptions &= ~1u, mNunchukChannels &= ~1u;
    // Registered before KPADInit, so that the library has its allocator when it starts.
    WPADRegisterAllocator(MemoryAllocator, MemoryDeallocator);
    KPADInit();
    // (the console starts its NAND library here; the host's needs no start-up)
    KPADReset();
    for (int c = 0; c < kControllerChannels; ++c) {
        maConnectStatus[c] = 0;
        maConnected[c] = 0;
        // The two numbers are play radius and sensitivity: no dead play and full response until
        // WiiControllerDescriptorReady supplies the tuned values.
        KPADSetPosParam(c, 0.0f, 1.0f);
        KPADSetHoriParam(c, 0.0f, 1.0f);
        KPADSetDistParam(c, 0.0f, 1.0f);
        KPADSetAccParam(c, 0.0f, 1.0f);
        KPADSetConnectCallback(c, ConnectCallback);
        maTransferCount[c] = maInvalidCount[c] = maEmptyReadCount[c] = maCorruptCount[c] = 0;
        maWasConnected[c] = 0;
        maSinceConnect[c] = 0;
    }
    // The null tests here and for the keyboard let a repeated call keep the existing objects
    // instead of leaking them.
    if (!mpSpareInput) {
        mpSpareInput = Input_New(INPUT_TYPE_CLASSIC, 4);
        if (mpSpareInput) mpSpareInput->flags &= ~(INPUT_ATOD_X | INPUT_ATOD_Y);
    }
    if (!mpKeyboard) mpKeyboard = Keyboard_New();
    EnableAllChannels();
    AssignPlayerToChannel(1, 0);
    for (int c = 0; c < kControllerChannels; ++c) {
        maSwingDelta[c] = maSwingPrev[c] = maSwingAccum[c] = {};
        // The direction starts as a unit vector, so a reader has a valid one before the first
        // swing.
        maSwingDir[c] = {{1, 0, 0}};
        maSwingPeak[c] = 0;
        maSwingStart[c] = 0;
    }
}

void ControllerMgr::DestroyInternal() {
    for (int c = 0; c < kControllerChannels; ++c) {
        // A motor keeps turning until told to stop, and no Update will come to end the pulse.
        if (maInput[c] && (maInput[c]->flags & INPUT_MOTOR_RUNNING)) {
            WPADControlMotor(c, 0);
            maInput[c]->flags &= ~INPUT_MOTOR_RUNNING;
        }
    }
    if (mpSpareInput) Input_Delete(mpSpareInput);
    if (mpKeyboard) Keyboard_Delete(mpKeyboard);
    mpSpareInput = nullptr;
    mpKeyboard = nullptr;
}

// The library may report a channel when no instance exists or with a number outside the arrays;
// both are ignored. The raw status is kept as well, because Update chooses its handling by it.
void ControllerMgr::ConnectCallback(s32 channel, s32 status) {
    ControllerMgr* m = mpInstance;
    if (!m || channel < 0 || channel >= kControllerChannels) return;
    m->maConnectStatus[channel] = status;
    // A remote that connects on a disabled channel is sent away at once and is never marked as
    // connected.
    if (!(m->mEnabledChannels & (1u << channel))) {
        m->maConnected[channel] = 0;
        WPADDisconnect(channel);
    } else {
        m->maConnected[channel] = status == 0;
    }
}

// For each enabled channel: read the samples, settle the connection and device type, build
// buttons, sticks and pointer, hand them to the Input, then drive the motor. The locals start at
// zero for each channel, so a path that reads nothing passes on released buttons and centred
// sticks.
void ControllerMgr::Update(float dt) {
    for (int c = 0; c < kControllerChannels; ++c) {
        if (!(mEnabledChannels & (1u << c))) continue;
        Input* in = maInput[c];
        if (!in) continue;
        u32 buttons = 0;
        f32 sticks[4] = {};
        f32 polar[4] = {};
        f32 px = 0, py = 0, dist = 0, hx = 0, hy = 0;
        int pointerValid = 0, connected = 0, doUpdate = 1;
        u16 deviceType = KPAD_DEV_UNKNOWN;
        // The starting point is what the callback last said; the status and the samples below may
        // overrule it.
        if (maConnected[c]) connected = 1, deviceType = in->deviceType;

        const s32 n = KPADRead(c, maSamples[c], KPAD_MAX_SAMPLES);
        // Runs ahead of the status checks, so the swing filter sees every sample that was read,
        // even on a pass whose buttons are not used.
        CalcSwingDir(c, n);
        if (n <= 0) {
            // The first nine empty reads in a row only refresh the edges, leaving held buttons
            // alone. From the tenth on the full update runs with everything zero, so no button
            // stays stuck.
            if (++maEmptyReadCount[c] < kEmptyReadGrace) doUpdate = 0;
        } else {
            maEmptyReadCount[c] = 0;
            bool read = false;
            // This is the status ConnectCallback stored, not the sample's own wpadErr, which is
            // tested after the switch.
            switch (maConnectStatus[c]) {
            case KPAD_ERR_NONE:
                maInvalidCount[c] = maCorruptCount[c] = 0;
                read = true;
                break;
            case KPAD_ERR_CORRUPTED:
                read = true;
                break;
            case KPAD_ERR_BUSY:
                // Busy is taken as passing: the remote still counts as connected and its last full
                // state is kept.
                doUpdate = 0;
                connected = 1;
                deviceType = in->deviceType;
                break;
            case KPAD_ERR_TRANSFER:
                // Unlike the busy case, doUpdate stays set, so the input is updated with no
                // buttons and centred sticks while still counting as connected.
                connected = 1;
                ++maTransferCount[c];
                deviceType = in->deviceType;
                break;
            case KPAD_ERR_INVALID:
                // Ten invalid passes are borne and the eleventh reports the remote as gone. Within
                // Update only KPAD_ERR_NONE sets the count back to 0.
                if (++maInvalidCount[c] <= kInvalidGrace)
                    connected = 1, deviceType = in->deviceType;
                else
                    connected = 0;
                break;
            case KPAD_ERR_NO_CONTROLLER:
                connected = 0;
                break;
            default:
                break;
            }
            if (read) {
                KPADStatus& s = maSamples[c][0];
                // A Classic Controller is treated as a bare remote. The change is made in the
                // sample itself, so Input_Update gets the altered type there too.
                if (s.devType == KPAD_DEV_CLASSIC) s.devType = KPAD_DEV_CORE;
                deviceType = s.devType;
                connected = 1;
                const bool nunchuk = (mOptions & 1) && (mNunchukChannels & (1u << c));
                const u8 t = s.devType;
                if (t == KPAD_DEV_NUNCHUK || t == 0 || t == 251 || t == 252 || t == 255) {
                    if (t == KPAD_DEV_NUNCHUK && nunchuk) {
                        const u32 slot0 = maAnalogMap[c][0], slot2 = maAnalogMap[c][2];
                        // Decides which stick pair the Nunchuk feeds: the first when slot 0's
                        // source is 0 or 4, otherwise the second when slot 2's source is 4,
                        // otherwise neither. A map of zeros therefore feeds the first pair.
                        int stick = slot0 == 0 || slot0 == 4 ? 0 : slot2 == 4 ? 1 : -1;
                        if (stick >= 0) {
                            const f32 x = s.stick.x, y = s.stick.y, d = in->deadZone;
                            const f32 r = std::sqrt(x * x + y * y);
                            // Rescales the travel beyond the dead zone to 0 to 1, so there is no
                            // jump at its edge. With a dead zone of 0.2, a push of 0.6 gives 0.5,
                            // and one of 0.1 falls below zero and is clamped to 0.
                            const f32 mag = std::clamp((r - d) / (1 - d), 0.0f, 1.0f);
                            // Pushing the stick up, x = 0 and y = 1, gives a quarter turn here,
                            // while the stick value below has y negated and becomes -1.
                            polar[2 * stick] = WrapAngle(kTwoPi - std::atan2(-y, x));
                            polar[2 * stick + 1] = mag;
                            // A centred stick has no direction and would divide by zero; its two
                            // values stay 0.
                            if (r > 0) {
                                sticks[2 * stick] = std::clamp(mag * x / r, -1.0f, 1.0f);
                                sticks[2 * stick + 1] = std::clamp(mag * -y / r, -1.0f, 1.0f);
                            }
                        }
                    }
                    buttons = ButtonsOf(s.hold, nunchuk);
                    // Comes after the stick and the buttons, since it starts from the stick values
                    // and may replace them with buttons or tilt.
                    MapSlots(c, s, buttons, sticks, polar);
                    int valid = 0;
                    for (int i = 0; i < n; ++i) {
                        const KPADStatus& p = maSamples[c][i];
                        // Only samples that saw the sensor bar enter the average, and the divisor
                        // is their number: with three valid out of four, the sums are divided by
                        // 3.
                        if (p.dpdValid <= 0) continue;
                        ++valid;
                        px += p.pos.x, py += p.pos.y, dist += p.dist;
                        if (maAnalogMap[c][2] == 0) hx += p.horizon.x;
                        if (maAnalogMap[c][3] == 0) hy += p.horizon.y;
                    }
                    if (valid) {
                        pointerValid = 1;
                        px /= valid, py /= valid, dist /= valid, hx /= valid, hy /= valid;
                    }
                } else {
                    connected = 0;
                }
            }
            // A corrupted newest sample still proves that a remote is there, so this overrides a
            // connected of 0 from above. For the first two counted, the old device type is kept,
            // as the one just read may be wrong.
            if (maSamples[c][0].wpadErr == KPAD_ERR_CORRUPTED) {
                ++maCorruptCount[c];
                connected = 1;
                if (maCorruptCount[c] <= kCorruptGrace) deviceType = in->deviceType;
            }
        }

        // a remote that has just come reads as having its Nunchuk for a while
        if (!maWasConnected[c]) {
            if (connected) deviceType = KPAD_DEV_NUNCHUK;
            // The pass that first sees the remote sets the count to 0 and the next thirty raise
            // it, so the Nunchuk type is reported all that time and CheckAllPlayerControllers does
            // not complain of a wrong attachment too early.
            maSinceConnect[c] = 0;
        } else if (maSinceConnect[c] < kAttachGrace) {
            ++maSinceConnect[c];
            deviceType = KPAD_DEV_NUNCHUK;
        }
        maWasConnected[c] = connected;

        if (doUpdate) {
            const int count = n == KPAD_MAX_SAMPLES ? 0 : n;
            // With source 0 on slot 2, the second pair's angle is the remote's roll, and replaces
            // what MapSlots left there. A horizon of (1, 0) gives 0, as does a pass without a
            // valid pointer.
            if (maAnalogMap[c][2] == 0)
                polar[2] = pointerValid ? WrapAngle(kTwoPi - std::atan2(hy, hx)) : 0.0f;
            Input_Update(in, connected, dt, sticks, nullptr, buttons, nullptr, polar[0], polar[1], polar[2],
                         polar[3], pointerValid, px, py, deviceType, dist, 0, maSamples[c], count);
        } else {
            Input_UpdateEdgeOnly(in);
        }

        // rumble: a pulse of 0.5 s with the strength as its duty
        if (in->flags & INPUT_RUMBLE_ALLOWED) {
            in->motorTimer = std::fmax(in->motorTimer - dt, 0.0f);
            if (!(in->flags & INPUT_MOTOR_RUNNING)) {
                if (in->rumbleTime > 0 && in->motorTimer <= 0) {
                    WPADControlMotor(c, 1);
                    in->flags |= INPUT_MOTOR_RUNNING;
                    in->motorTimer = in->rumbleStrength * 0.5f;
                }
            } else if (in->rumbleTime <= 0 || in->motorTimer <= 0) {
                WPADControlMotor(c, 0);
                in->flags &= ~INPUT_MOTOR_RUNNING;
                in->motorTimer = (1 - in->rumbleStrength) * 0.5f;
            }
        }
    }
}

// Replaces stick values by the sources MapAnalogControl chose. The low 16 bits of a map entry name
// the source for the positive side, the high 16 bits the button for the negative side.
void ControllerMgr::MapSlots(int c, const KPADStatus& s, u32 buttons, f32* sticks, f32* polar) {
    const f32 x = s.acc.x, y = s.acc.y, z = s.acc.z;
    int k = 0;
    while (k < 4) {
        const int slot = k;
        f32 v = sticks[slot];
        const u32 pos = maAnalogMap[c][slot] & 0xFFFF, neg = maAnalogMap[c][slot] >> 16;
        if (u32 b = SourceButton(pos)) {
            if (buttons & b) v = 1.0f;
        } else if (pos == 1 || pos == 0x4000) {
            const f32 rx = pos == 1 ? x : -x;
            // Sideways tilt, doubled so that 45 degrees is already full deflection: equal x and y
            // give 0.5 from AsinSource and 1.0 here. Source 0x4000 is the same tilt with its sign
            // turned.
            v = 2 * AsinSource(rx / std::sqrt(rx * rx + y * y));
        } else if (pos == 2) {
            v = AsinSource(z / std::sqrt(z * z + y * y));
            // Slot 1 answers more strongly one way: a ratio of 0.5 gives one third and then 0.5,
            // whereas -0.5 gives about -1.67, which is clamped to -1 below.
            if (slot == 1) v *= v > 0 ? 1.5f : 5.0f;
        } else if (pos == 0x2000) {
            // A positive y or a negative x is cut to a trace of 0.01. With both cut and z = 1 the
            // ratio is about -0.9999, just inside the limit at which AsinSource would return 0.
            const f32 ty = y > 0 ? -0.01f : y, tx = x < 0 ? 0.01f : x;
            v = AsinSource(-z / std::sqrt(tx * tx + ty * ty + z * z));
            if (slot == 1) v *= v > 0 ? kFactorUp : kFactorDown;
        } else {
            k += 2;
        }
        if (neg) {
            if (u32 b = SourceButton(neg)) {
                // Tested after the positive source, so with both buttons held the negative one
                // wins.
                if (buttons & b) v = -1.0f;
            } else {
                v = 0.0f;
            }
        }
        sticks[slot] = std::clamp(v, -1.0f, 1.0f);
        if ((k & 1) && k < 4 && (sticks[k - 1] != 0 || sticks[k] != 0)) {
            f32* p = &polar[slot < 2 ? 0 : 2];
            const f32 sx = sticks[k - 1], sy = sticks[k];
            const f32 mag = std::clamp(std::sqrt(sx * sx + sy * sy), 0.0f, 1.0f);
            f32 angle = std::acos(-std::clamp(sx / mag, -1.0f, 1.0f));
            // acos covers only half a turn, so the sign of sy picks the side: the pair (0, 1)
            // gives pi/2 and (0, -1) gives -pi/2. This angle is not wrapped to a positive one.
            p[0] = sy < 0 ? -angle : angle;
            p[1] = mag;
        }
        ++k;
    }
}

void ControllerMgr::CalcSwingDir(int c, int n) {
    // KPADRead puts the newest sample first, so the loop counts down to filter them in the order
    // they were measured. With no samples, nothing changes.
    for (int i = n - 1; i >= 0; --i) {
        const KPADVec3& raw = maSamples[c][i].acc;
        f32 a[3] = {raw.x, raw.y, raw.z};
        f32* delta = &maSwingDelta[c].x;
        f32* prev = &maSwingPrev[c].x;
        for (int k = 0; k < 3; ++k) {
            // Past this limit the reading is replaced by a guess that carries on the last change,
            // shrinking each time. From 3.0 with a change of 1.0, the next value is 3.6 and the
            // one after 3.96.
            if (a[k] < -3.3999f || a[k] > 3.3999f) {
                delta[k] *= 0.6f;
                a[k] = delta[k] + prev[k];
            } else {
                delta[k] = a[k] - prev[k];
            }
        }
        maSwingPrev[c] = {{a[0], a[1], a[2]}};
        V_t& acc = maSwingAccum[c];
        acc = {{acc.x * 0.9f, acc.y * 0.9f, acc.z * 0.9f}};
        // Changes along z weigh against a swing: at a z change of 0.5 the sideways change counts
        // for 0.75, and from 1 upwards it is not added at all, leaving the sum to decay.
        const f32 w = 1 - delta[2] * delta[2];
        if (w > 0) acc.x += w * delta[0], acc.y += w * delta[1];
        acc.z = 0;
        maSwingPeak[c] *= 0.98f;
        const f32 m = std::sqrt(acc.x * acc.x + acc.y * acc.y);
        // A swing starts only above both the fixed threshold and the decaying peak, so one long
        // motion is not reported on each sample. After a peak of 3.0 the next sample must exceed
        // 2.94. The threshold also keeps the division by m away from zero.
        if (m >= 1.9f && m > maSwingPeak[c]) {
            maSwingPeak[c] = m;
            maSwingDir[c] = {{acc.x / m, acc.y / m, 0}};
            maSwingStart[c] = 1;
        } else {
            maSwingStart[c] = 0;
        }
    }
}

Input* ControllerMgr::GetInput(int channel) {
    return channel >= 0 && channel < kControllerChannels ? maInput[channel] : nullptr;
}

// Only permits the channel; maConnected is raised when ConnectCallback next reports the remote.
void ControllerMgr::EnableChannel(int channel) {
    if (channel >= 0 && channel < kControllerChannels) mEnabledChannels |= 1u << channel;
}
void ControllerMgr::EnableAllChannels() {
    mEnabledChannels |= 0xF;
}
void ControllerMgr::DisableChannel(int channel) {
    if (channel < 0 || channel >= kControllerChannels) return;
    mEnabledChannels &= ~(1u << channel);
    // Cleared here rather than left to the callback, so the channel reads as disconnected at once.
    maConnected[channel] = 0;
    WPADDisconnect(channel);
}
void ControllerMgr::DisableDisabledChannels() {
    for (int c = 0; c < kControllerChannels; ++c) {
        if (mEnabledChannels & (1u << c)) continue;
        maConnected[c] = 0;
        WPADDisconnect(c);
    }
}
void ControllerMgr::DisableUnusedChannels() {
    for (int c = 0; c < kControllerChannels; ++c)
        if ((mEnabledChannels & (1u << c)) && !(mAssignedChannels & (1u << c))) DisableChannel(c);
}
int ControllerMgr::IsChannelConnected(int channel) {
    Input* in = GetInput(channel);
    // Answers from the Input record that Update feeds, not from maConnected, so a change seen by
    // the callback does not show here by itself.
    return in && in->connected ? 1 : 0;
}
int ControllerMgr::GetNumConnectedControllers() {
    int n = 0;
    for (Input* in : maInput)
        n += in && in->connected;
    return n;
}

// Players count from 1 and channels from 0. Bad numbers leave the bindings as they are.
void ControllerMgr::AssignPlayerToChannel(int player, int channel) {
    if (player < 1 || player > 4 || channel < 0 || channel >= kControllerChannels) return;
    // The first binding since UnassignPlayerInputs also names the primary input. The count is of
    // bindings made, not of players: moving a player raises it again.
    if (mNumAssigned == 0) {
        mpPrimaryInput = maInput[channel];
        mPrimaryPlayer = (u8)player;
    }
    // A player holds one channel, so moving from channel 0 to 2 releases 0 first; -1 means there
    // was none. Binding to the same channel again works, because the lines below restore what is
    // cleared here.
    if (const int left = maPlayerChannel[player - 1]; left >= 0) {
        mAssignedChannels &= ~(1u << left);
        // the remote the player leaves is no player's any more
        if (maChannelPlayer[left] == player) maChannelPlayer[left] = 0;
    }
    maChannelPlayer[channel] = player;
    maPlayerChannel[player - 1] = channel;
    maPlayerInput[player - 1] = maInput[channel];
    mAssignedChannels |= 1u << channel;
    // The count stops at its bound: wrapped to 0 it would hand the primary record to the next binding.
    if (mNumAssigned < kMaxAssigned) ++mNumAssigned;
}

// Drops all bindings, then gives players 1 upwards to the connected channels in rising order. With
// channels 0 and 2 connected and a count of 2, player 1 gets 0 and player 2 gets 2. If too few are
// connected the result is false, but the bindings made stay.
bool ControllerMgr::AutoAssignPlayersToChannels(int count) {
    UnassignPlayerInputs();
    for (int c = 0; c < kControllerChannels && mNumAssigned < count; ++c) {
        if (!maInput[c] || !maInput[c]->connected) continue;
        maPlayerChannel[mNumAssigned] = c;
        maPlayerInput[mNumAssigned] = maInput[c];
        ++mNumAssigned;
        // The count was raised just before, so it is now the player's number, one more than the
        // index used above.
        maChannelPlayer[c] = mNumAssigned;
        mAssignedChannels |= 1u << c;
    }
    if (!mpPrimaryInput) {
        // Null when no channel was connected, although the primary player is then still 1.
        mpPrimaryInput = maPlayerInput[0];
        mPrimaryPlayer = 1;
    }
    return mNumAssigned == count;
}

void ControllerMgr::UnassignPlayerInputs() {
    for (int i = 0; i < 4; ++i) {
        // The channel's owner has to be cleared while the player's entry still says which channel
        // it is.
        if (maPlayerChannel[i] >= 0) maChannelPlayer[maPlayerChannel[i]] = 0;
        maPlayerChannel[i] = -1;
        maPlayerInput[i] = nullptr;
    }
    mAssignedChannels &= ~0xFu;
    mpPrimaryInput = nullptr;
    mPrimaryPlayer = 0;
    mNumAssigned = 0;
}

// Takes an index from 0, unlike the player number of AssignPlayerToChannel. The primary input and
// the count of bindings are left alone.
void ControllerMgr::UnassignPlayerInput(int index) {
    if (index < 0 || index >= 4) return;
    if (maPlayerChannel[index] >= 0) {
        maChannelPlayer[maPlayerChannel[index]] = 0;
        mAssignedChannels &= ~(1u << maPlayerChannel[index]);
    }
    maPlayerChannel[index] = -1;
    maPlayerInput[index] = nullptr;
}

void ControllerMgr::SetNunchukEnable(int index, int on) {
    if (index < 0 || index >= 4) return;
    if (on)
        mNunchukChannels |= 1u << index;
    else
        mNunchukChannels &= ~(1u << index);
}

// Stops at the first player with a problem and returns 0 with status filled in; on success status
// is not written. Players without an input are passed over. The player number reported counts from
// 1.
int ControllerMgr::CheckAllPlayerControllers(ControllerStatus& status) {
    for (int k = 0; k < 4; ++k) {
        Input* in = maPlayerInput[k];
        if (!in) continue;
        if (!in->connected) {
            status = {k + 1, maPlayerChannel[k], kNotConnected};
            return 0;
        }
        if ((mOptions & 1) && (mNunchukChannels & (1u << k))) {
            if (in->deviceType == KPAD_DEV_UNSUPPORTED) {
                status = {k + 1, maPlayerChannel[k], kUnsupported};
                return 0;
            }
            // An unknown type is let through, since it does not yet show that the wrong attachment
            // is plugged in.
            if (in->deviceType != KPAD_DEV_NUNCHUK && in->deviceType != KPAD_DEV_UNKNOWN) {
                status = {k + 1, maPlayerChannel[k], kWrongAttachment};
                return 0;
            }
        }
    }
    return 1;
}

void ControllerMgr::MapAnalogControl(int channel, int slot, int source, int negative) {
    if (slot < 0 || slot >= 4 || channel < -1 || channel >= kControllerChannels) return;
    u32 v = (u32)source & 0xFFFF;
    // Values up to 4 are not stored as a negative source. A source of 0x400 with a negative of
    // 0x200 packs to 0x02000400: down then gives 1 and up gives -1. A channel of -1 sets all
    // channels.
    if (negative > 4) v |= (u32)negative << 16;
    for (int c = 0; c < kControllerChannels; ++c)
        if (channel == -1 || channel == c) maAnalogMap[c][slot] = v;
}

void ControllerMgr::ResetAnalogControls(int channel) {
    for (int c = 0; c < kControllerChannels; ++c)
        if (channel == -1 || channel == c)
            for (u32& v : maAnalogMap[c])
                v = 0;
}

void ControllerMgr::TurnWiiPointerOn(Input* in) {
    for (int c = 0; c < kControllerChannels; ++c)
        if (in && maInput[c] == in) KPADEnableDPD(c);
}
void ControllerMgr::TurnWiiPointerOff(Input* in) {
    for (int c = 0; c < kControllerChannels; ++c)
        if (in && maInput[c] == in) KPADDisableDPD(c);
}
void ControllerMgr::TurnAllWiiPointersOff() {
    for (int c = 0; c < kControllerChannels; ++c)
        KPADDisableDPD(c);
}

void ControllerMgr::StopRumbling() {
    HostCallLog_Add("ControllerMgr::StopRumbling()");
    for (int c = 0; c < kControllerChannels; ++c) {
        if (!maInput[c]) continue;
        // Without this, the next Update would see rumble time left and start the motor again. The
        // stop command goes out whatever the running flag says.
        maInput[c]->rumbleTime = 0;
        WPADControlMotor(c, 0);
        maInput[c]->flags &= ~INPUT_MOTOR_RUNNING;
    }
}

void ControllerMgr::VibrationSet(unsigned on, unsigned buzz) {
    if (on)
        mOptions |= 8;
    else
        mOptions &= ~8u;
    for (int c = 0; c < kControllerChannels; ++c) {
        Input* in = maInput[c];
        if (!in || !in->connected) continue;
        if (!on) {
            in->flags &= ~INPUT_RUMBLE_ALLOWED;
            continue;
        }
        in->flags |= INPUT_RUMBLE_ALLOWED;
        // Only remotes bound to a player get the confirming buzz, and the permission flag is set
        // before it.
        if (buzz && maChannelPlayer[c]) Input_Rumble(in, 0.15f, 1.0f);
    }
}

int ControllerMgr::GetRumbleStatus() {
    return WPADIsMotorEnabled();
}
int ControllerMgr::GetSpeakerStatus() {
    return WPADGetSpeakerVolume() != 0;
}

// Call it after CreateInternal, which would put radius 0 and sensitivity 1 back. The same tuning
// goes to every channel, and KPADReset comes last, once all of it is set.
void ControllerMgr::WiiControllerDescriptorReady(WiiInputDesc* desc) {
    if (!desc) {
        OSReport("ControllerMgr: no \"wiiinput\" descriptor; the remotes keep their default tuning\n");
        return;
    }
    for (int c = 0; c < kControllerChannels; ++c) {
        KPADSetAccParam(c, desc->accel.playRadius, desc->accel.sensitivity);
        KPADSetPosParam(c, desc->cursor.playRadius, desc->cursor.sensitivity);
        KPADSetHoriParam(c, desc->horizon.playRadius, desc->horizon.sensitivity);
        KPADSetDistParam(c, desc->distance.playRadius, desc->distance.sensitivity);
    }
    KPADSetObjInterval(desc->emitterDistance);
    KPADReset();
}
