/*
 * Holds the state of four remotes and turns it into the samples the game reads. A source, either a
 * parsed input script or the live devices, writes the channel states; PadHost_Poll advances it
 * once a frame, and KPADRead builds a short run of samples from what it finds there. Connection
 * changes are queued as they happen and reach the game's callbacks at the end of a poll.
 * PadHost_Start or PadHost_StartLive has to choose the source first: without one, a poll just
 * counts the frame and delivers what is queued.
 */
#include "host/pad/kpad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>

#include "host/app/surface.h"
#include "host/os/host_alloc.h"
#include "host/os/printable.h"
#include "host/pad/pad_bindings.h"
#include "host/pad/pad_live.h"
#include "host/pad/pad_script.h"
#include "host/sc/sc.h"

namespace {
enum class Source { None, Script, Live };

Source sSource = Source::None;
PadChannelState sChannels[KPAD_MAX_CHANNELS];
// Kept through PadHost_Reset, unlike the channel states and tuning, so a callback set before a
// restart still hears of later connections.
KPADConnectCallback sCallbacks[KPAD_MAX_CHANNELS];
PadTuning sTuning[KPAD_MAX_CHANNELS];
f32 sObjInterval = 0.05f;
HostVector<std::pair<int, s32>> sPendingConnects;
HostVector<HostString> sLog;
bool sLogging = false; // tests only: nothing empties the log in a run
std::vector<PadEvent> sScript;
// Index in sScript of the first event not yet applied.
size_t sNext = 0;
int sFrame = 0;
bool sMotor[KPAD_MAX_CHANNELS];
// The longest input script read, as the settings file's limit: two hundred times the whole sample
// walkthrough (5 KB for 11,000 frames). A longer file is refused, read no further than the limit: its
// text and events come from the engine's heap, which a file of any length would overrun.
constexpr size_t kMaxScriptBytes = 1u << 20;

bool ValidChannel(s32 ch) {
    return ch >= 0 && ch < KPAD_MAX_CHANNELS;
}

void Note(const std::string& line) {
    sLog.emplace_back(line.data(), line.size());
}

// Stops at the first event that lies ahead, so sScript has to be in frame order.
void RunScriptTo(int frame) {
    while (sNext < sScript.size() && sScript[sNext].frame <= frame)
        PadScript_Apply(sScript[sNext++]);
}

f32 Length(const KPADVec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
KPADVec3 Lerp(const KPADVec3& a, const KPADVec3& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The accelerations of the previous read, where the next read's motion starts. PadHost_Reset sets
// them to rest, (0, -1, 0), so that the first read does not begin in free fall.
KPADVec3 sLastAcc[KPAD_MAX_CHANNELS], sLastNunAcc[KPAD_MAX_CHANNELS];
u32 sReads[KPAD_MAX_CHANNELS];
} // namespace

void KPADInit() {}
void KPADReset() {}

// Reading moves state on: the sample count, the shake counters and the last motion. A second read
// in the same frame therefore gives further samples, not the same ones. Bad arguments or a
// disconnected channel return before any of that changes.
s32 KPADRead(s32 channel, KPADStatus* samples, u32 max) {
    if (!ValidChannel(channel) || !samples || max == 0) return 0;
    PadChannelState& c = sChannels[channel];
    if (!c.connected) return KPAD_ERR_NO_CONTROLLER;
    KPADStatus s{};
    s.hold = c.hold;
    if (c.devType != KPAD_DEV_NUNCHUK) s.hold &= ~(KPAD_BUTTON_C | KPAD_BUTTON_Z);
    s.acc = c.acc;
    // a shake: the remote swung hard left and right, frame by frame
    if (c.remoteShake > 0) s.acc = {(c.remoteShake-- & 1) ? 2.5f : -2.5f, -1, 0};
    s.pos = c.pointer;
    // The pointer counts as valid when the source shows it and the game has called KPADEnableDPD;
    // the position is filled in either way.
    s.dpdValid = c.pointerOn && sTuning[channel].dpd ? 1 : 0;
    s.horizon = c.horizon;
    s.dist = 1.5f;
    s.devType = c.devType;
    s.wpadErr = 0;
    s.nunAcc = {0, -1, 0};
    if (c.devType == KPAD_DEV_NUNCHUK) {
        s.stick = c.stick;
        s.nunAcc = c.nunAcc;
        // The counter drops by one a read and its parity picks the side: 8 gives -2.5, 7 gives
        // 2.5, and so on until 0 brings back the channel's own acceleration.
        if (c.nunchukShake > 0) s.nunAcc = {(c.nunchukShake-- & 1) ? 2.5f : -2.5f, -1, 0};
    }
    // the remote reports at 200 Hz: 3 or 4 samples a frame, the motion running evenly from the last
    // read's to this one's
    const u32 n = std::min<u32>(max, sReads[channel]++ % 3 == 2 ? 4 : 3);
    for (u32 k = 0; k < n; ++k) {
        // Newest first: with n = 3, t is 1, 2/3, 1/3, so sample 0 is exactly this read's state.
        // Only the accelerations are blended; buttons, stick and pointer are alike in the whole
        // run.
        const f32 t = (f32)(n - k) / n;
        KPADStatus& o = samples[k];
        o = s;
        o.acc = Lerp(sLastAcc[channel], s.acc, t);
        o.nunAcc = Lerp(sLastNunAcc[channel], s.nunAcc, t);
        o.accValue = Length(o.acc);
        // At rest y is -1, which gives 0; y = -2.5 gives 1.5.
        o.accVertical = -o.acc.y - 1;
    }
    sLastAcc[channel] = s.acc;
    sLastNunAcc[channel] = s.nunAcc;
    return (s32)n;
}

void KPADSetConnectCallback(s32 channel, KPADConnectCallback cb) {
    if (ValidChannel(channel)) sCallbacks[channel] = cb;
}
void KPADEnableDPD(s32 channel) {
    if (ValidChannel(channel)) sTuning[channel].dpd = true;
}
void KPADDisableDPD(s32 channel) {
    if (ValidChannel(channel)) sTuning[channel].dpd = false;
}
// This and the next three setters record values for PadHost_Tuning; KPADRead does not scale its
// samples by them.
void KPADSetPosParam(s32 channel, f32 playRadius, f32 sensitivity) {
    if (ValidChannel(channel)) sTuning[channel].pos = {playRadius, sensitivity};
}
void KPADSetHoriParam(s32 channel, f32 playRadius, f32 sensitivity) {
    if (ValidChannel(channel)) sTuning[channel].hori = {playRadius, sensitivity};
}
void KPADSetDistParam(s32 channel, f32 playRadius, f32 sensitivity) {
    if (ValidChannel(channel)) sTuning[channel].dist = {playRadius, sensitivity};
}
void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity) {
    if (ValidChannel(channel)) sTuning[channel].acc = {playRadius, sensitivity};
}
void KPADSetObjInterval(f32 metres) {
    sObjInterval = metres;
}

void WPADRegisterAllocator(void* (*)(unsigned long), int (*)(void*)) {}

void WPADDisconnect(s32 channel) {
    if (!ValidChannel(channel)) return;
    if (sLogging) Note("WPADDisconnect(" + std::to_string(channel) + ")");
    PadHost_SetConnected(channel, false);
}

void WPADControlMotor(s32 channel, u32 on) {
    if (!ValidChannel(channel)) return;
    // Logged before the test for a change, so a repeated call shows in the log though it is not
    // sent to the controller again.
    if (sLogging)
        Note("WPADControlMotor(" + std::to_string(channel) + ", " + std::to_string(on ? 1 : 0) + ")");
    if (sMotor[channel] == (on != 0)) return;
    sMotor[channel] = on != 0;
    if (sSource == Source::Live) PadLive_Motor(channel, on != 0);
}

int WPADIsMotorEnabled() {
    return 1;
}
u8 WPADGetSpeakerVolume() {
    return 127;
}

// The bytes go no further than the log, as hex pairs: 0x0A, 0xFF reads "0A FF". The result tells
// whether the remote is connected.
s32 WPADSendStreamData(s32 channel, const void* data, u16 length) {
    if (!ValidChannel(channel) || !data) return KPAD_ERR_NO_CONTROLLER;
    if (sLogging) {
        std::string bytes;
        char hex[4];
        for (u16 i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", static_cast<const u8*>(data)[i]);
            bytes += hex;
        }
        Note("WPADSendStreamData(" + std::to_string(channel) + ", " + bytes + ")");
    }
    return sChannels[channel].connected ? KPAD_ERR_NONE : KPAD_ERR_NO_CONTROLLER;
}

PadChannelState& PadHost_Channel(int channel) {
    return sChannels[ValidChannel(channel) ? channel : 0];
}

void PadHost_SetConnected(int channel, bool connected) {
    if (!ValidChannel(channel) || sChannels[channel].connected == connected) return;
    PadChannelState& c = sChannels[channel];
    c.connected = connected;
    // Lets go of everything held, so a remote that comes back does not start with old presses or
    // half a shake.
    if (!connected) {
        c.hold = 0;
        c.stick = {};
        c.remoteShake = c.nunchukShake = 0;
    }
    sPendingConnects.push_back({channel, connected ? KPAD_ERR_NONE : KPAD_ERR_NO_CONTROLLER});
}

// Resets before anything can fail, so a false result leaves no source and the channels
// disconnected.
bool PadHost_Start(const std::string& script, std::string* error) {
    PadHost_Reset();
    if (!script.empty()) {
        const std::string shown = "'" + Host_Printable(script) + "'";
        struct stat st;
        if (stat(script.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (error) *error = "the input script " + shown + " is a folder";
            return false;
        }
        std::ifstream in(script, std::ios::binary);
        if (!in) {
            if (error) *error = "cannot read the input script " + shown;
            return false;
        }
        std::string text;
        char chunk[65536];
        // The last read is usually short and sets the stream's fail state, so the count of bytes
        // got decides, not the stream. A file of exactly 1,048,576 bytes fills 16 chunks and
        // passes; a longer one is caught by the 17th.
        while (text.size() <= kMaxScriptBytes && in.read(chunk, sizeof chunk).gcount() > 0)
            text.append(chunk, size_t(in.gcount()));
        if (text.size() > kMaxScriptBytes) {
            if (error)
                *error = "the input script " + shown + " is longer than an input script may be (" +
                         std::to_string(kMaxScriptBytes) + " bytes)";
            return false;
        }
        std::vector<PadEvent> events;
        if (!PadScript_Parse(text, script, &events, error)) return false;
        sScript = std::move(events);
        sSource = Source::Script;
        // Connected before the events of frame 0 are applied, so they act on a connected remote.
        // Its callback waits for the first poll.
        PadHost_SetConnected(0, true);
        RunScriptTo(0);
        return true;
    }
    PadHost_StartLive(Surface_IsWindow());
    return true;
}

void PadHost_StartLive(bool keyboardAndMouse) {
    PadHost_Reset();
    std::string file;
    const std::vector<SCHostLine>* lines = nullptr;
    // The bindings must be in before PadLive_Start, which opens controllers at once and asks
    // PadBindings_ControllerChannel where to put them.
    if (SCHost_SettingsLines(&file, &lines)) PadBindings_Apply(*lines, file);
    sSource = Source::Live;
    PadLive_Start(keyboardAndMouse);
}

void PadHost_Poll() {
    ++sFrame;
    if (sSource == Source::Script)
        RunScriptTo(sFrame);
    else if (sSource == Source::Live)
        PadLive_Poll();
    // The queue is swapped out before the calls: a callback that disconnects a remote adds to the
    // fresh queue, not to the one being walked, and that change is delivered a poll later.
    HostVector<std::pair<int, s32>> pending;
    pending.swap(sPendingConnects);
    for (auto [ch, status] : pending)
        if (sCallbacks[ch]) sCallbacks[ch](ch, status);
}

void PadHost_Reset() {
    // Has to come while sSource still says the live devices run. The channels are then overwritten
    // directly, so no disconnect callbacks are queued.
    if (sSource == Source::Live) PadLive_Stop();
    sSource = Source::None;
    PadBindings_Reset();
    for (int i = 0; i < KPAD_MAX_CHANNELS; ++i) {
        sChannels[i] = PadChannelState{};
        sTuning[i] = PadTuning{};
        sMotor[i] = false;
        sLastAcc[i] = sLastNunAcc[i] = {0, -1, 0};
        sReads[i] = 0;
    }
    sObjInterval = 0.05f;
    sPendingConnects.clear();
    sLog.clear();
    sScript.clear();
    sNext = 0;
    sFrame = 0;
}

int PadHost_Frame() {
    return sFrame;
}
// Moves the counter alone. With a script, setting 500 makes the next poll frame 501, and it
// applies the waiting events up to there in one go.
void PadHost_SetFrame(int frame) {
    sFrame = frame;
}
const PadTuning& PadHost_Tuning(int channel) {
    return sTuning[ValidChannel(channel) ? channel : 0];
}
f32 PadHost_ObjInterval() {
    return sObjInterval;
}

void PadHost_SetLogging(bool on) {
    sLogging = on;
}

std::vector<std::string> PadHost_TakeLog() {
    std::vector<std::string> out;
    for (const HostString& line : sLog)
        out.emplace_back(line.data(), line.size());
    sLog.clear();
    return out;
}
