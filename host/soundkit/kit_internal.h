// Sound kit internals: the one kit state behind the public classes.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/dvd/dvd.h"
#include "host/os/host_alloc.h"
#include "host/soundkit/soundkit.h"
#include "host/soundkit/soundkit_host.h"

namespace soundkit {

// The kit's memory comes from the C library, never from the engine heap that happens to be current.
template <class T> using Vec = HostVector<T>;
using Str = HostString;

template <class T, class... A> T* New(A&&... args) {
    return HostNew<T>(static_cast<A&&>(args)...);
}
template <class T> void Delete(T* p) {
    HostDelete(p);
}

struct SoundImpl;
struct ProjectImpl;
struct GroupImpl;

// A file read from the disc without blocking: DVDReadAsyncPrio, polled by the kit's update.
struct DiscRead {
    DVDFileInfo file{};
    Vec<unsigned char> data;
    std::atomic<int> state{0}; // 0 reading, 1 done, -1 failed to open or queue (set by the disc's thread)
    bool opened = false;
    bool tooLarge = false; // refused before a byte was read or held (said by Disc_Start)
    long long pass = 0;    // gRenderPasses when it began
};
// Null when the file is not on the disc. A file longer than maxLength is said and fails at once.
DiscRead* Disc_Start(const char* path, u32 maxLength);
// Read complete (data holds the file). A mix rendered each pass takes a read no sooner than after the
// next render: the pass's end waits for its reads, so it comes in the same frame however quick the drive.
bool Disc_Done(const DiscRead* read);
void Disc_Free(DiscRead* read);            // cancels a read under way
bool Disc_Ejected();                       // the disc cannot be read now (hook or drive status)

struct ChannelGroupImpl : FMOD::ChannelGroup {
    Str name;
    ChannelGroupImpl* parent = nullptr;
    Vec<ChannelGroupImpl*> children;
    float volume = 1;
    bool paused = false;
    bool userMade = false;
    void Attach(ChannelGroupImpl* to);
    void Detach();
    float Gain() const;  // volume times the parents'
    bool Paused() const; // paused or a parent paused
};

// A decoded sub-sound (or a one-sound bank).
struct Pcm {
    unsigned buffer = 0; // output library buffer, 0 without output
    int frames = 0;
    int channels = 0;
    int rate = 0;
    bool tried = false; // decoding was attempted (failed when rate is 0)
};

// A sub-sound's samples as the decoder made them (16-bit, interleaved, from malloc), or why not.
struct Decoded {
    short* samples = nullptr;
    int frames = 0, channels = 0, rate = 0;
    char error[200] = {}; // after "sub-sound N (name): " when samples is null
    bool saidBefore = false; // the same bytes were refused before in this kit's life: not said again
};
// Decodes a whole WAV, FLAC or Ogg Vorbis file; safe on any thread.
// Decodes one sub-sound's file; any thread. Bytes refused once are refused again at once, without
// the decoder (saidBefore), until the kit is released (DecodeBytes_Forget).
Decoded DecodeBytes(const unsigned char* data, unsigned size);
void DecodeBytes_Forget();
// Null when data is no Ogg stream or every one of its pages is whole (tiling the bytes, each page's
// checksum right); else what is wrong with it.
const char* OggDamage(const unsigned char* data, unsigned size);

struct SoundImpl : FMOD::Sound {
    Str label;  // the path, or the name a project asks for (preloadFSB)
    FMOD_MODE mode = 0;
    bool stream = false;
    bool fromDisc = false;
    SoundImpl* parent = nullptr; // sub-sound: its bank
    int index = -1;              // sub-sound index
    FMOD_OPENSTATE openState = FMOD_OPENSTATE_LOADING;
    FMOD_RESULT openResult = FMOD_OK;
    DiscRead* read = nullptr;
    Vec<unsigned char> owned; // the file's bytes, when read from the disc
    const unsigned char* bytes = nullptr;
    unsigned size = 0;
    struct Entry {
        unsigned offset, length;
        char name[25];
    };
    Vec<Entry> entries;
    Vec<SoundImpl*> subs; // made on first getSubSound or use
    Pcm pcm;              // sub-sound
    bool ParseBank();     // from bytes/size; reports and fails on a damaged bank
    SoundImpl* Sub(int i, FMOD_RESULT* result);
    bool Decode();           // sub-sound: decode once (or take the worker's decoding); reports a refusal
    bool Finish(Decoded& d); // sub-sound: the decoding's samples to the mixer, or its refusal reported
    bool queued = false;     // sub-sound: handed to the decoding worker, not taken back yet
};

// kit_decode.cpp: sub-sounds decoded ahead on a worker thread, taken back in the kit's updates.
bool Decoder_Queue(SoundImpl* sub);  // false: no worker (the sound is decoded when it is used)
void Decoder_Collect();              // finishes the sounds the worker has decoded
void Decoder_Wait(SoundImpl* sub);   // takes back sub's decoding (decoded here if not begun)
void Decoder_Forget(SoundImpl* sub); // the sound goes: its decoding is dropped
void Decoder_Stop();                 // the worker ends (the kit is released)

struct ChannelSlot {
    unsigned gen = 1;
    bool active = false;
    unsigned source = 0;
    SoundImpl* sound = nullptr;
    ChannelGroupImpl* group = nullptr;
    int instance = -1; // event instance slot, -1 for a raw channel
    float volume = 1;
    float frequency = 0;
    bool paused = false;
    bool playIssued = false;
    FMOD_MODE mode = FMOD_2D | FMOD_LOOP_OFF;
    FMOD_VECTOR pos{}, vel{};
    int remoteMask = 0;
    float minDistance = 1, maxDistance = 10000;
    double simPlayed = 0; // seconds of the sound played, without an output library
    // What ApplyChannel last gave the mixer.
    float mixGain = 0, mixPitch = 1;
    float mixRel[3] = {};
    // What the output's source was last given; only changes are sent again.
    struct Sent {
        bool valid = false;
        float gain, pitch, pos[3], vel[3], minDistance, maxDistance, rolloff;
        bool paused = false; // a pause was handled and no play has followed
    } sent;
};

struct ParamDef {
    char name[17];
    float minimum, maximum, initial;
    int effect; // 0 none, 1 volume, 2 pitch
    float atMin, atMax;
};

struct EventDef {
    ProjectImpl* project = nullptr;
    GroupImpl* group = nullptr;
    unsigned id = 0;
    char name[17] = {};
    int category = 0;
    int subsound = -1;
    unsigned flags = 0; // 1 3D, 2 looping
    float volume = 1, pitch = 1, minDistance = 1, maxDistance = 10000, fadeOut = 0, duration = 0;
    int maxInstances = 4;
    Vec<ParamDef> params;
    int infoIndex = -1;      // its information handle
    FMOD_VECTOR infoPos{}, infoVel{}, infoOrient{};
    bool reportedStart = false;
};

struct ParamImpl : FMOD::EventParameter {
    int slot = -1;
    unsigned gen = 0;
    int index = 0;
};

enum InstanceState { INST_IDLE, INST_PENDING, INST_PLAYING, INST_STOPPING };
struct InstanceSlot {
    unsigned gen = 1;
    EventDef* def = nullptr; // null: free
    InstanceState state = INST_IDLE;
    int channel = -1;
    float volume = 1;
    float fade = 1;
    bool paused = false;
    double played = 0; // seconds played, pauses left out
    double endedAt = 0;
    FMOD_VECTOR pos{}, vel{}, orient{};
    float values[8] = {};
    ParamImpl params[8];
    ChannelGroupImpl group;
};

struct GroupImpl : FMOD::EventGroup {
    ProjectImpl* project = nullptr;
    char name[17] = {};
    int bank = 0;
    int first = 0, count = 0;
    bool loaded = false;
    bool loading = false; // reading its bank from the disc
    bool fromDisc = false;
    SoundImpl* bankSound = nullptr; // preloaded (not owned) or read from the disc (owned)
    bool ownsBank = false;
    int decodeNext = -1; // the next event whose sound the updates decode, once loaded
};

struct CategoryImpl : FMOD::EventCategory {
    char name[17] = {};
    ChannelGroupImpl group;
    bool volumeSet = false; // by the first project that lists it
};

struct ProjectImpl : FMOD::EventProject {
    Str label;
    Str mediaPath;
    Vec<Str> banks;
    Vec<GroupImpl*> groups;
    Vec<EventDef*> events;
    Vec<int> categoryMap; // project category -> kit category
};

struct Kit;
extern Kit* gKit;

// Handles of events and channels: addresses in a reserved range that is never touched, so a
// stale handle is recognised by its generation, never dereferenced.
FMOD::Event* InstanceHandle(int slot);
FMOD::Event* InfoHandle(int index);
FMOD::Channel* ChannelHandle(int index);
// Decodes a handle: the slot or -1 (not one, or stale).
int InstanceOf(const FMOD::Event* e);
int InfoOf(const FMOD::Event* e);
int ChannelOf(const FMOD::Channel* c);

constexpr int kMaxInstances = 1024;
constexpr int kMaxChannels = 64;
constexpr int kMaxInfo = 65536;
constexpr int kMaxListeners = 4;

struct Listener {
    FMOD_VECTOR pos{}, vel{}, forward{0, 0, -1}, up{0, 1, 0};
};

struct Kit : FMOD::EventSystem, FMOD::System {
    bool initialised = false;
    SoundKitOutput output = SOUNDKIT_OUTPUT_NONE;
    void* device = nullptr;  // ALCdevice
    void* context = nullptr; // ALCcontext
    bool loopback = false;
    bool disconnectedReported = false;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    float doppler = 1, distanceFactor = 1, rolloff = 1;
    int channelCount = 0;
    Str mediaPath;
    double lastUpdate = 0;
    int listenerCount = 1;
    Listener listeners[kMaxListeners];
    bool remoteOn[4] = {true, true, true, true};

    ChannelGroupImpl master;
    Vec<ChannelGroupImpl*> userGroups;
    Vec<CategoryImpl*> categories;
    Vec<ProjectImpl*> projects;
    Vec<SoundImpl*> sounds; // banks made by the caller (not sub-sounds)
    struct Preload {
        Str name;
        SoundImpl* sound;
    };
    Vec<Preload> preloads;
    ChannelSlot channels[kMaxChannels];
    InstanceSlot* instances = nullptr; // kMaxInstances
    Vec<EventDef*> infos;             // by information index; null once its project is released

    // kit_channel.cpp
    int AllocChannel();
    FMOD_RESULT StartChannel(int index, SoundImpl* sound, ChannelGroupImpl* group, bool paused, int instance,
                             FMOD_MODE mode);
    void EndChannel(int index);
    void ApplyChannel(int index); // gain, pitch, pause, 3D placement
    void ApplyAll();
    bool ChannelEnded(int index);
    // kit_event.cpp
    void UpdateEvents(double dt);
    FMOD_RESULT BeginInstance(int slot); // its group's data is loaded
    void ApplyInstance(int slot);
    void EndInstance(int slot);
    void StopInstancesOf(GroupImpl* group);
    // kit_project.cpp
    FMOD_RESULT LoadGroup(GroupImpl* group, FMOD_EVENT_MODE mode);
    void FreeGroup(GroupImpl* group);
    void UpdateGroups();
    SoundImpl* FindPreload(const char* name);
    void ForgetSound(SoundImpl* sound);
};

// kit_output.cpp
bool Output_Open(Kit* kit);
void Output_Close(Kit* kit);
void Output_DropPrepared();        // closes an output opened ahead (SoundKitHost_Prepare) and not taken
double Output_Time();              // the kit's clock
// Calls of SoundKitHost_Render so far: the program makes one at the end of each pass, once the
// pass's disc reads are done.
extern long long gRenderPasses;
bool Output_Live();                // sources can be made
void Output_CheckDevice(Kit* kit); // reports a lost device once

// kit_system.cpp
bool LogOn();
bool StreamStarving();
bool RenderedEachPass(); // SoundKitHost_SetRenderedEachPass, on a rendered output
bool WaitForDecoding(); // false on a real-time output: a sound being decoded answers LOADING
bool TakeProjectFailure();
void Report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool Finite(float v);

} // namespace soundkit
