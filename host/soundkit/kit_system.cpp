// Sound kit: the event system's life, its update, handles and the host hooks.
#include <sys/mman.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/soundkit/kit_internal.h"

namespace soundkit {

// Creates, updates and tears down the single event system, and turns its events and channels into
// opaque handles and back. Handles are addresses inside one reserved range that encode an index
// and, for instances and channels, a generation, so a stale one is recognised without being
// dereferenced. EventSystem::update takes in finished disc reads, then runs groups, events and
// channels in that order. The host hooks set plain static switches that other parts of the kit ask
// about through small functions. Create must come before init, and init before update.
Kit* gKit = nullptr;

namespace {
// Handle space: never mapped readable, reserved below 4 GB (scripts keep event handles in 32 bits).
constexpr uintptr_t kHandleStep = 16;
// Generations are kept modulo this number, so an old handle would match again only after its slot
// had been reused a multiple of 1024 times. Each slot takes 1024 * 16 = 16384 bytes of address
// space.
constexpr unsigned kInstanceGens = 1024;
constexpr unsigned kChannelGens = 4096;
constexpr uintptr_t kInstanceSpan = uintptr_t(kMaxInstances) * kInstanceGens * kHandleStep;
constexpr uintptr_t kChannelSpan = uintptr_t(kMaxChannels) * kChannelGens * kHandleStep;
// Infos need no generation: an index is never given to a second event, and its entry turns null
// when the project goes.
constexpr uintptr_t kInfoSpan = uintptr_t(kMaxInfo) * kHandleStep;
uintptr_t sHandleBase = 0;

// Reserves the range once and keeps it for the life of the process, so a later event system uses
// the same addresses. PROT_NONE makes reading through a handle fault, and MAP_NORESERVE keeps the
// large range from counting as committed memory.
uintptr_t HandleBase() {
    if (!sHandleBase) {
        const size_t total = kInstanceSpan + kChannelSpan + kInfoSpan;
        void* p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
        if (p == MAP_FAILED) {
            OSReport("sound kit: no address space for handles\n");
            std::abort();
        }
        sHandleBase = reinterpret_cast<uintptr_t>(p);
    }
    return sHandleBase;
}

bool sLogCalls = false;
bool sStarving = false;
bool sLoadingWhileDecoding = false;
bool sRenderedEachPass = false;
int sFailLoads = 0;
// A negative value means no override, so FMOD_Wii_GetDriveStatus asks the drive itself.
int sDriveStatus = -1;
Str sReports;
} // namespace

// Slot 2 at generation 5 lies (2 * 1024 + 5) * 16 = 32848 bytes past the base. InstanceOf undoes
// it: 32848 / 16 = 2053, which splits into slot 2 and remainder 5.
FMOD::Event* InstanceHandle(int slot) {
    const unsigned gen = gKit->instances[slot].gen % kInstanceGens;
    return reinterpret_cast<FMOD::Event*>(HandleBase() + (uintptr_t(slot) * kInstanceGens + gen) * kHandleStep);
}
FMOD::Event* InfoHandle(int index) {
    return reinterpret_cast<FMOD::Event*>(HandleBase() + kInstanceSpan + kChannelSpan + uintptr_t(index) * kHandleStep);
}
// Channels follow the instances' span. Channel 1 at generation 4097 wraps to generation 1 and lies
// (4096 + 1) * 16 = 65552 bytes into it.
FMOD::Channel* ChannelHandle(int index) {
    const unsigned gen = gKit->channels[index].gen % kChannelGens;
    return reinterpret_cast<FMOD::Channel*>(HandleBase() + kInstanceSpan +
                                            (uintptr_t(index) * kChannelGens + gen) * kHandleStep);
}

// Returns the slot, or -1 for null, a foreign or misaligned address, a free slot or an outdated
// generation.
int InstanceOf(const FMOD::Event* e) {
    if (!gKit || !gKit->instances) return -1;
    const uintptr_t a = reinterpret_cast<uintptr_t>(e) - HandleBase();
    // The subtraction above wraps for addresses below the base, so those are rejected by comparing
    // the address itself.
    if (reinterpret_cast<uintptr_t>(e) < HandleBase() || a >= kInstanceSpan || a % kHandleStep) return -1;
    const uintptr_t n = a / kHandleStep;
    const int slot = int(n / kInstanceGens);
    const InstanceSlot& s = gKit->instances[slot];
    if (!s.def || s.gen % kInstanceGens != n % kInstanceGens) return -1;
    return slot;
}
int InfoOf(const FMOD::Event* e) {
    if (!gKit) return -1;
    const uintptr_t start = HandleBase() + kInstanceSpan + kChannelSpan;
    const uintptr_t a = reinterpret_cast<uintptr_t>(e);
    if (a < start || a >= start + kInfoSpan || (a - start) % kHandleStep) return -1;
    const size_t index = (a - start) / kHandleStep;
    // The range covers kMaxInfo entries, but only those filled so far may be read; a null one
    // belonged to a project since released.
    if (index >= gKit->infos.size() || !gKit->infos[index]) return -1;
    return int(index);
}
int ChannelOf(const FMOD::Channel* c) {
    if (!gKit) return -1;
    const uintptr_t start = HandleBase() + kInstanceSpan;
    const uintptr_t a = reinterpret_cast<uintptr_t>(c);
    if (a < start || a >= start + kChannelSpan || (a - start) % kHandleStep) return -1;
    const uintptr_t n = (a - start) / kHandleStep;
    const int index = int(n / kChannelGens);
    // Handles are laid out for kMaxChannels, while init may have opened fewer.
    if (index >= gKit->channelCount) return -1;
    const ChannelSlot& s = gKit->channels[index];
    // A channel that has ended is refused even if its generation still matches.
    if (!s.active || s.gen % kChannelGens != n % kChannelGens) return -1;
    return index;
}

bool LogOn() { return sLogCalls && HostCallLog_Enabled(); }
bool StreamStarving() { return sStarving; }
bool RenderedEachPass() { return sRenderedEachPass && SoundKitHost_Output() != SOUNDKIT_OUTPUT_DEVICE; }
// On a real device this is false whatever the switch says; on other outputs it is true unless the
// host turns it off.
bool WaitForDecoding() { return !sLoadingWhileDecoding && SoundKitHost_Output() != SOUNDKIT_OUTPUT_DEVICE; }
// Each call uses up one requested failure: after a count of 2, two loads fail and the third goes
// through.
bool TakeProjectFailure() {
    if (sFailLoads <= 0) return false;
    --sFailLoads;
    return true;
}

// Writes to the system log and also keeps the text until the host takes it. Messages are cut at
// 511 characters, and callers leave out the newline, which is added here.
void Report(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    OSReport("sound kit: %s\n", text);
    sReports += text;
    sReports += '\n';
}

bool Finite(float v) { return std::isfinite(v); }

} // namespace soundkit

using namespace soundkit;

namespace {
Kit* K(FMOD::EventSystem* e) { return static_cast<Kit*>(e); }
Kit* K(FMOD::System* s) { return static_cast<Kit*>(s); }
} // namespace

FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventSystem) {
    if (!eventSystem) return FMOD_ERR_INVALID_PARAM;
    *eventSystem = nullptr;
    if (gKit) return FMOD_ERR_INVALID_PARAM; // one event system at a time
    Kit* kit = New<Kit>();
    if (!kit) return FMOD_ERR_MEMORY;
    // Raw memory with the slots constructed in place, so EventSystem::release must run the
    // destructors by hand before freeing it.
    kit->instances = static_cast<InstanceSlot*>(std::malloc(sizeof(InstanceSlot) * kMaxInstances));
    if (!kit->instances) {
        Delete(kit);
        return FMOD_ERR_MEMORY;
    }
    for (int i = 0; i < kMaxInstances; ++i) new (&kit->instances[i]) InstanceSlot();
    kit->master.name = "master";
    // Reserves the handle range now, so that a lack of address space shows at creation and not at
    // the first event.
    HandleBase();
    gKit = kit;
    *eventSystem = kit;
    return FMOD_OK;
}

// The memory block is not used; only its length is checked.
FMOD_RESULT FMOD_Memory_Initialize(void*, int length, void*, void*, void*, int) {
    return length > 0 ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

namespace FMOD {

FMOD_RESULT EventSystem::init(int maxChannels, FMOD_INITFLAGS, void*, FMOD_EVENT_INITFLAGS) {
    Kit* kit = K(this);
    if (kit->initialised) return FMOD_ERR_INVALID_PARAM;
    if (maxChannels < 1 || maxChannels > kMaxChannels) return FMOD_ERR_INVALID_PARAM;
    kit->channelCount = maxChannels;
    Output_Open(kit);
    // Read after the output is opened, so the first update measures its time from here.
    kit->lastUpdate = Output_Time();
    kit->initialised = true;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getSystemObject(System** system) {
    if (!system) return FMOD_ERR_INVALID_PARAM;
    *system = K(this);
    return FMOD_OK;
}

// The order lets one update carry a bank all the way: a finished read is parsed, UpdateGroups
// marks the group loaded and begins its waiting instances, and only then are events and channels
// advanced.
FMOD_RESULT EventSystem::update() {
    Kit* kit = K(this);
    if (!kit->initialised) return FMOD_ERR_UNINITIALIZED;
    Output_CheckDevice(kit);
    const double now = Output_Time();
    // If the clock has stepped back, no time passes in this update, which keeps fades and
    // positions from running backwards.
    const double dt = now > kit->lastUpdate ? now - kit->lastUpdate : 0;
    kit->lastUpdate = now;
    for (SoundImpl* s : kit->sounds) {
        if (s->read && Disc_Done(s->read)) {
            // Both results are copied out because Disc_Free below ends the use of the read object.
            const bool failed = s->read->state < 0;
            const bool tooLarge = s->read->tooLarge; // said already
            // Takes over the read's buffer by swapping, so a large bank isn't copied. It must
            // happen before the read is freed.
            s->owned.swap(s->read->data);
            Disc_Free(s->read);
            s->read = nullptr;
            if (failed) {
                if (!tooLarge) Report("%s: the disc read could not be queued", s->label.c_str());
                s->owned.clear();
            }
            // Set after the swap, since the view has to point into the buffer the sound now owns.
            s->bytes = s->owned.data();
            s->size = unsigned(s->owned.size());
            if (!tooLarge && s->ParseBank()) {
                s->openState = FMOD_OPENSTATE_READY;
                s->openResult = FMOD_OK;
            } else {
                s->openState = FMOD_OPENSTATE_ERROR;
                s->openResult = FMOD_ERR_FILE_BAD;
            }
        }
    }
    kit->UpdateGroups();
    kit->UpdateEvents(dt);
    for (int i = 0; i < kit->channelCount; ++i) {
        ChannelSlot& c = kit->channels[i];
        if (!c.active) continue;
        // Only channels with no event instance are ended here; those of an instance are left to
        // the event side.
        if (c.instance < 0 && kit->ChannelEnded(i)) {
            kit->EndChannel(i);
            continue;
        }
        // With no live output nothing really plays, so the position is counted by hand, except
        // while the channel or its group is paused. With dt 0.02, a frequency of 44100 and a rate
        // of 22050, it moves on by 0.04. If either is unknown, the factor is 1.
        if (!Output_Live() && !c.paused && !(c.group && c.group->Paused()))
            c.simPlayed += dt * (c.frequency > 0 && c.sound && c.sound->pcm.rate ? c.frequency / c.sound->pcm.rate : 1);
        kit->ApplyChannel(i);
    }
    return FMOD_OK;
}

FMOD_RESULT EventSystem::release() {
    Kit* kit = K(this);
    // Walks a copy because each project erases itself from the kit's list. Projects go first:
    // their release still needs gKit, the instance slots and the banks.
    for (ProjectImpl* p : Vec<ProjectImpl*>(kit->projects)) p->release();
    for (int i = 0; i < kit->channelCount; ++i)
        if (kit->channels[i].active) kit->EndChannel(i);
    for (SoundImpl* s : Vec<SoundImpl*>(kit->sounds)) s->release();
    Decoder_Stop();
    DecodeBytes_Forget();
    // Groups are detached before they are deleted, so the group above doesn't keep a pointer to
    // them.
    for (ChannelGroupImpl* g : kit->userGroups) {
        g->Detach();
        Delete(g);
    }
    for (CategoryImpl* c : kit->categories) {
        c->group.Detach();
        Delete(c);
    }
    Output_Close(kit);
    for (int i = 0; i < kMaxInstances; ++i) kit->instances[i].~InstanceSlot();
    std::free(kit->instances);
    // Cleared so that FMOD_EventSystem_Create accepts a new system and the handle lookups return
    // -1 from here on.
    gKit = nullptr;
    Delete(kit);
    return FMOD_OK;
}

FMOD_RESULT EventSystem::setMediaPath(const char* path) {
    if (!path) return FMOD_ERR_INVALID_PARAM;
    K(this)->mediaPath = path;
    return FMOD_OK;
}

// The index counts categories across all loaded projects in the order they first appeared, not in
// one project's own order.
FMOD_RESULT EventSystem::getCategoryByIndex(int index, EventCategory** category) {
    if (!category) return FMOD_ERR_INVALID_PARAM;
    *category = nullptr;
    Kit* kit = K(this);
    if (index < 0 || size_t(index) >= kit->categories.size()) return FMOD_ERR_EVENT_NOTFOUND;
    *category = kit->categories[index];
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getNumCategories(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    *count = int(K(this)->categories.size());
    return FMOD_OK;
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE mode) {
    Kit* kit = K(this);
    // The mode can be chosen only before init.
    if (kit->initialised) return FMOD_ERR_INVALID_PARAM;
    kit->speakerMode = mode;
    return FMOD_OK;
}
FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE* mode) {
    if (!mode) return FMOD_ERR_INVALID_PARAM;
    *mode = K(this)->speakerMode;
    return FMOD_OK;
}

FMOD_RESULT System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) {
    // All three are checked before one is stored, so a refused call leaves the old settings whole.
    if (!Finite(dopplerScale) || !Finite(distanceFactor) || !Finite(rolloffScale) || dopplerScale < 0 ||
        distanceFactor <= 0 || rolloffScale < 0)
        return FMOD_ERR_INVALID_PARAM;
    Kit* kit = K(this);
    kit->doppler = dopplerScale;
    kit->distanceFactor = distanceFactor;
    kit->rolloff = rolloffScale;
    return FMOD_OK;
}

// The size is checked but not stored, so it has no effect on streaming.
FMOD_RESULT System::setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT) {
    return size ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT System::set3DNumListeners(int count) {
    if (count < 1 || count > kMaxListeners) return FMOD_ERR_INVALID_PARAM;
    K(this)->listenerCount = count;
    if (LogOn()) HostCallLog_Add("System.set3DNumListeners(%d)", count);
    return FMOD_OK;
}
FMOD_RESULT System::get3DNumListeners(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    *count = K(this)->listenerCount;
    return FMOD_OK;
}

namespace {
// Null passes, as it stands for a vector the caller left out.
bool FiniteV(const FMOD_VECTOR* v) { return !v || (Finite(v->x) && Finite(v->y) && Finite(v->z)); }
} // namespace

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up) {
    // Checked against the maximum and not the current count, so a listener can be placed before
    // set3DNumListeners brings it in.
    if (listener < 0 || listener >= kMaxListeners) return FMOD_ERR_INVALID_PARAM;
    if (!FiniteV(pos) || !FiniteV(vel) || !FiniteV(forward) || !FiniteV(up)) return FMOD_ERR_INVALID_PARAM;
    Listener& l = K(this)->listeners[listener];
    if (pos) l.pos = *pos;
    // Null position, forward or up keeps the last value, but null velocity means standing still,
    // so an old speed doesn't linger.
    l.vel = vel ? *vel : FMOD_VECTOR{0, 0, 0};
    if (forward) l.forward = *forward;
    if (up) l.up = *up;
    if (LogOn()) {
        if (vel)
            HostCallLog_Add("System.set3DListenerAttributes(%d, pos(%.2f %.2f %.2f), vel(%.2f %.2f %.2f))", listener,
                            l.pos.x, l.pos.y, l.pos.z, vel->x, vel->y, vel->z);
        else
            HostCallLog_Add("System.set3DListenerAttributes(%d, pos(%.2f %.2f %.2f), vel null)", listener, l.pos.x,
                            l.pos.y, l.pos.z);
    }
    return FMOD_OK;
}

} // namespace FMOD

int FMOD_Wii_GetDriveStatus() {
    if (sDriveStatus >= 0) return sDriveStatus;
    const s32 status = DVDGetDriveStatus();
    // Negative results from the drive are folded into the fatal error state, so callers see no
    // negative status from it.
    return status < 0 ? DVD_STATE_FATAL_ERROR : status;
}

FMOD_RESULT FMOD_Wii_Controller_Command(int remote, int command) {
    if (remote < 0 || remote > 3 || (command != FMOD_WII_CONTROLLER_SPEAKER_ON && command != FMOD_WII_CONTROLLER_SPEAKER_OFF))
        return FMOD_ERR_INVALID_PARAM;
    if (LogOn()) HostCallLog_Add("FMOD_Wii_Controller_Command(%d, %d)", remote, command);
    // The command is accepted even when no event system exists; it then has nothing to record.
    if (gKit) gKit->remoteOn[remote] = command == FMOD_WII_CONTROLLER_SPEAKER_ON;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Channel* channel, int mask) {
    const int index = ChannelOf(channel);
    if (index < 0) return FMOD_ERR_INVALID_HANDLE;
    if (mask < 0 || mask > 15) return FMOD_ERR_INVALID_PARAM;
    if (LogOn()) HostCallLog_Add("FMOD_Channel_SetControllerSpeaker(%d, %d)", index, mask);
    gKit->channels[index].remoteMask = mask;
    // Applied right away, so the change doesn't wait for the next update.
    gKit->ApplyChannel(index);
    return FMOD_OK;
}

// ---- host hooks ----------------------------------------------------------------------------------

void SoundKitHost_SetDriveStatus(int status) { sDriveStatus = status; }
void SoundKitHost_LogCalls(bool on) { sLogCalls = on; }
// Hands over the text gathered since the last call and empties it, so each report is given out
// once.
std::string SoundKitHost_TakeReports() {
    std::string out(sReports.c_str());
    sReports.clear();
    return out;
}
void SoundKitHost_SetStreamStarving(bool on) { sStarving = on; }
void SoundKitHost_SetLoadingWhileDecoding(bool on) { sLoadingWhileDecoding = on; }
void SoundKitHost_SetRenderedEachPass(bool on) { sRenderedEachPass = on; }
void SoundKitHost_FailProjectLoads(int count) { sFailLoads = count; }

// Puts the switches back to the values they start with, discards untaken reports and returns the
// output to loopback.
void SoundKitHost_ResetHooks() {
    sDriveStatus = -1;
    sStarving = false;
    sLoadingWhileDecoding = false;
    sRenderedEachPass = false;
    sFailLoads = 0;
    sLogCalls = false;
    sReports.clear();
    SoundKitHost_SetDiscEjected(false);
    SoundKitHost_Capture(false);
    SoundKitHost_SetOutput(SOUNDKIT_OUTPUT_LOOPBACK);
    SoundKitHost_SetDeviceName(nullptr);
    Output_DropPrepared();
}
