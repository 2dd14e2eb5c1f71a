// Sound kit: the low-level system, sounds (sample banks and their sub-sounds), channels and
// channel groups (docs/sound-kit.md). Call from the main thread only.
//
// Objects are made by the kit and never by the caller. Sound, ChannelGroup and System pointers
// stay valid until released. Channel pointers are handles: once the channel's sound has ended or
// been stopped, every call on the handle gives FMOD_ERR_INVALID_HANDLE (never a crash).
#pragma once
#include "host/soundkit/fmod_types.h"

namespace FMOD {

class System {
  public:
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE mode); // before EventSystem::init
    FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* mode);
    // Doppler scale, units per metre and roll-off scale of every 3D sound.
    FMOD_RESULT set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    FMOD_RESULT setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit);
    // Each 3D sound is heard from the nearest listener.
    FMOD_RESULT set3DNumListeners(int count); // 1 to 4
    FMOD_RESULT get3DNumListeners(int* count);
    // Velocity may be null (no Doppler shift from the listener's motion).
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
    // The handle of what plays on channel index (0 to the channel count given to init - 1).
    FMOD_RESULT getChannel(int index, Channel** channel);
    FMOD_RESULT getChannelsPlaying(int* count);
    // Opens a sample bank (docs/sound-kit.md) from the disc, as a stream (read a sub-sound at a
    // time) or whole into memory; with FMOD_NONBLOCKING it opens over the next updates
    // (Sound::getOpenState). With FMOD_OPENMEMORY_POINT, name is the bank's bytes themselves
    // (exinfo->length of them), which the caller keeps until the sound is released.
    FMOD_RESULT createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
    FMOD_RESULT createSound(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
    // Plays a sub-sound (or a one-sound bank) on a free channel (FMOD_CHANNEL_FREE) or on the
    // given one, which is stopped first. Paused, it waits for Channel::setPaused(false).
    FMOD_RESULT playSound(FMOD_CHANNELINDEX index, Sound* sound, bool paused, Channel** channel);
    // A group of the caller's: its own volume and pause, under the master group.
    FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** group);
    FMOD_RESULT getMasterChannelGroup(ChannelGroup** group);

  protected:
    System() = default;
    ~System() = default;
};

class Sound {
  public:
    // A stream's or a non-blocking sound's progress. percentBuffered and starving may be null.
    // FMOD_ERR_FILE_DISKEJECTED (with FMOD_OPENSTATE_ERROR) while the disc cannot be read.
    FMOD_RESULT getOpenState(FMOD_OPENSTATE* state, unsigned int* percentBuffered, bool* starving);
    // FMOD_ERR_NOTREADY while the bank is still opening; the sub-sound is owned by the bank.
    FMOD_RESULT getSubSound(int index, Sound** subsound);
    FMOD_RESULT getNumSubSounds(int* count);
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    // The default frequency (Hz) of the decoded data; any argument may be null.
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT unit);
    FMOD_RESULT getName(char* name, int size);
    // Releases a bank with its sub-sounds (their channels stop). A sub-sound cannot be released
    // on its own: that gives FMOD_ERR_INVALID_PARAM.
    FMOD_RESULT release();

  protected:
    Sound() = default;
    ~Sound() = default;
};

class Channel {
  public:
    FMOD_RESULT stop();
    // FMOD_ERR_INVALID_HANDLE once the channel has ended.
    FMOD_RESULT isPlaying(bool* playing);
    FMOD_RESULT getMode(FMOD_MODE* mode); // FMOD_2D or FMOD_3D with the loop bits
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel); // null: unchanged
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume); // 0 to 1
    FMOD_RESULT getVolume(float* volume);
    // Playback rate in Hz (the sound's default frequency plays it as recorded).
    FMOD_RESULT setFrequency(float frequency);
    FMOD_RESULT getFrequency(float* frequency);
    // Null: the master group.
    FMOD_RESULT setChannelGroup(ChannelGroup* group);
    FMOD_RESULT getChannelGroup(ChannelGroup** group);
    FMOD_RESULT getCurrentSound(Sound** sound);
    FMOD_RESULT getIndex(int* index);

  protected:
    Channel() = default;
    ~Channel() = default;
};

class ChannelGroup {
  public:
    // Pause and volume apply to every channel below, through the sub-groups.
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    // The channels playing in this group and its sub-groups (so a category's group counts the
    // channels of its events), in channel index order.
    FMOD_RESULT getNumChannels(int* count);
    FMOD_RESULT getChannel(int index, Channel** channel);
    FMOD_RESULT getNumGroups(int* count);
    FMOD_RESULT getGroup(int index, ChannelGroup** group);
    FMOD_RESULT getName(char* name, int size);
    // Groups made by createChannelGroup only; their channels move to the master group.
    FMOD_RESULT release();

  protected:
    ChannelGroup() = default;
    ~ChannelGroup() = default;
};

} // namespace FMOD

// The sound kit's memory: accepted and kept for the figures; the host kit takes its memory from
// the C library and the decoded samples live in the output library's buffers.
FMOD_RESULT FMOD_Memory_Initialize(void* pool, int length, void* alloc, void* realloc, void* free, int flags);

// The disc drive's status as the disc layer reports it (0 well, 1 busy, 4 no disc, 6 wrong disc,
// 11 retry), or the one a test set (SoundKitHost_SetDriveStatus).
int FMOD_Wii_GetDriveStatus();
// Remote speakers: command 0 enables remote's speaker (0 to 3), 1 disables it.
enum { FMOD_WII_CONTROLLER_SPEAKER_ON = 0, FMOD_WII_CONTROLLER_SPEAKER_OFF = 1 };
FMOD_RESULT FMOD_Wii_Controller_Command(int remote, int command);
// Routes a channel to the speakers of the remotes in mask (bit n: remote n); 0 back to the TV.
// On the host a remote's speaker is a small mono speaker in the main mix, silent while disabled.
FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Channel* channel, int mask);
