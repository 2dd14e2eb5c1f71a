// Sound kit: channels (one mixer source each) and channel groups; gain, pitch, pause and 3D
// placement are worked out here and handed to the mixer.
#include <AL/al.h>

#include <cmath>

#include "host/os/call_log.h"
#include "host/soundkit/kit_internal.h"

namespace soundkit {

// Leaves the old parent first, so a group stands in one children list at most. A null target makes
// it a root. Gain and Paused follow the parent links until they meet null, so callers must not
// attach a group beneath itself.
void ChannelGroupImpl::Attach(ChannelGroupImpl* to) {
    Detach();
    parent = to;
    if (to) to->children.push_back(this);
}

// Undoes both sides of the link, the parent's list entry and the pointer back to it; a group
// without a parent is left as it is. The other children keep their order, which getGroup's indices
// follow.
void ChannelGroupImpl::Detach() {
    if (!parent) return;
    Vec<ChannelGroupImpl*>& list = parent->children;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this) {
            list.erase(list.begin() + long(i));
            break;
        }
    parent = nullptr;
}

// Multiplies the volumes from this group up to the root: 0.5 under a group at 0.8 under a master
// at 1 gives 0.4. Nothing is cached, so a volume change needs only ApplyAll to reach the mixer.
float ChannelGroupImpl::Gain() const {
    float g = 1;
    for (const ChannelGroupImpl* p = this; p; p = p->parent) g *= p->volume;
    return g;
}

// One paused group silences everything beneath it without touching the lower groups' own flags, so
// they have their own state back once it resumes.
bool ChannelGroupImpl::Paused() const {
    for (const ChannelGroupImpl* p = this; p; p = p->parent)
        if (p->paused) return true;
    return false;
}

namespace {
float Dot(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
FMOD_VECTOR Sub(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
FMOD_VECTOR Scale(const FMOD_VECTOR& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
FMOD_VECTOR Cross(const FMOD_VECTOR& a, const FMOD_VECTOR& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector too short to have a direction gives the fallback, which avoids dividing by almost zero.
FMOD_VECTOR Norm(const FMOD_VECTOR& a, const FMOD_VECTOR& fallback) {
    const float l = std::sqrt(Dot(a, a));
    return l > 1e-6f ? Scale(a, 1 / l) : fallback;
}

// Into the listener's frame: x right, y up, -z ahead.
void ToListener(const Listener& l, const FMOD_VECTOR& pos, const FMOD_VECTOR& vel, float* rel, float* relVel) {
    const FMOD_VECTOR f = Norm(l.forward, {0, 0, -1});
    // The part of up that lies along f is taken away, so the axes are square even when the
    // caller's are not: f (0,0,-1) with up (0,1,-1) gives (0,1,0).
    FMOD_VECTOR u = Norm(Sub(l.up, Scale(f, Dot(l.up, f))), {0, 1, 0});
    // The order of the operands matters: f (0,0,-1) and u (0,1,0) give (1,0,0), the right-hand
    // side. Swapped, left and right would change places.
    const FMOD_VECTOR r = Norm(Cross(f, u), {1, 0, 0});
    const FMOD_VECTOR d = Sub(pos, l.pos);
    // The velocity is taken relative to the listener's, so a source that moves along with the
    // listener comes out at zero.
    const FMOD_VECTOR v = Sub(vel, l.vel);
    rel[0] = Dot(d, r);
    rel[1] = Dot(d, u);
    // Negated because ahead is -z: a source 5 units in front has a dot product of 5 and is placed
    // at -5.
    rel[2] = -Dot(d, f);
    relVel[0] = Dot(v, r);
    relVel[1] = Dot(v, u);
    relVel[2] = -Dot(v, f);
}
} // namespace

void Kit::ApplyAll() {
    for (int i = 0; i < channelCount; ++i)
        if (channels[i].active) ApplyChannel(i);
}

// Takes the lowest free slot and never steals one in use. A sound that has run out still holds its
// slot while the active flag stands.
int Kit::AllocChannel() {
    for (int i = 0; i < channelCount; ++i)
        if (!channels[i].active) return i;
    return -1;
}

// Binds a sound to a slot and sets the defaults, but issues no play: the caller follows with
// ApplyChannel, which does. A failed decode returns before the slot is touched, so whatever plays
// there goes on. The index must be in range and the sound not null.
FMOD_RESULT Kit::StartChannel(int index, SoundImpl* sound, ChannelGroupImpl* group, bool paused, int instance,
                              FMOD_MODE mode) {
    if (!sound->Decode()) return FMOD_ERR_FORMAT;
    ChannelSlot& c = channels[index];
    if (c.active) {
        // A slot that carries an instance is ended through EndInstance, as in stop and isPlaying;
        // a plain one is ended directly.
        if (c.instance >= 0)
            EndInstance(c.instance);
        else
            EndChannel(index);
    }
    c.active = true;
    c.sound = sound;
    c.group = group ? group : &master;
    c.instance = instance;
    c.volume = 1;
    // Beginning at the sound's own rate makes the pitch 1.
    c.frequency = float(sound->pcm.rate);
    c.paused = paused;
    c.playIssued = false;
    // Forgets what was sent for the slot's last sound, so ApplyChannel does not compare against
    // stale values.
    c.sent = ChannelSlot::Sent{};
    // Only two choices are kept, 3D or 2D and looping or not; the caller's other mode bits are
    // dropped.
    c.mode = (mode & FMOD_3D ? FMOD_3D : FMOD_2D) | (mode & FMOD_LOOP_NORMAL ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
    c.pos = c.vel = FMOD_VECTOR{0, 0, 0};
    c.remoteMask = 0;
    c.minDistance = 1;
    c.maxDistance = 10000;
    c.simPlayed = 0;
    if (Output_Live()) {
        // The stop has to come first, since OpenAL refuses a new buffer on a source that is
        // playing or paused.
        alSourceStop(c.source);
        alSourcei(c.source, AL_BUFFER, ALint(sound->pcm.buffer));
        alSourcei(c.source, AL_LOOPING, (c.mode & FMOD_LOOP_NORMAL) ? AL_TRUE : AL_FALSE);
        alSourceRewind(c.source);
    }
    return FMOD_OK;
}

// Frees the slot. A second call does nothing, so gen goes up once for each use of the slot.
void Kit::EndChannel(int index) {
    ChannelSlot& c = channels[index];
    if (!c.active) return;
    if (Output_Live()) {
        alSourceStop(c.source);
        // The source must let go of the buffer, because OpenAL will not delete one that is still
        // attached.
        alSourcei(c.source, AL_BUFFER, 0);
    }
    c.active = false;
    c.gen++;
    c.sound = nullptr;
    c.group = nullptr;
    c.instance = -1;
}

// Only reports; ending the channel is left to the caller. A free slot counts as ended and a
// looping one never does.
bool Kit::ChannelEnded(int index) {
    const ChannelSlot& c = channels[index];
    if (!c.active) return true;
    if (c.mode & FMOD_LOOP_NORMAL) return false;
    if (Output_Live()) {
        // A channel started paused may not have been played yet, and that is not an end.
        if (!c.playIssued) return false;
        ALint state = AL_STOPPED;
        alGetSourcei(c.source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }
    // With no output there is no source to ask, so the time played is turned into frames: 2
    // seconds at 44100 is 88200, which ends a sound of 88200 frames or fewer.
    return c.sound && c.sound->pcm.rate > 0 && c.simPlayed * c.sound->pcm.rate >= c.sound->pcm.frames;
}

// Works out the whole state of a channel afresh from its slot, its groups and the listeners, then
// sends the mixer what differs from last time. Setters change the slot and call this. Properties
// go out before any play, so the first moment is already heard at the right gain and place.
void Kit::ApplyChannel(int index) {
    ChannelSlot& c = channels[index];
    if (!c.active) return;
    float gain = c.volume * (c.group ? c.group->Gain() : master.Gain());
    // Each of the low four bits picks a remote, and one that is on is enough. Mask 5 picks remotes
    // 0 and 2: if only 2 is on the gain is halved, if neither is on it is zero.
    if (c.remoteMask) {
        bool on = false;
        for (int r = 0; r < 4; ++r)
            if ((c.remoteMask & (1 << r)) && remoteOn[r]) on = true;
        gain *= on ? 0.5f : 0.0f; // the remote's small speaker, heard quieter in the room
    }
    const int rate = c.sound ? c.sound->pcm.rate : 0;
    // The pitch is the wanted rate over the sound's own: 22050 on a 44100 sound gives 0.5. Without
    // two usable rates it is 1.
    float pitch = rate > 0 && c.frequency > 0 ? c.frequency / float(rate) : 1;
    // Held between 1/16 and 8. The slot keeps the frequency as it was set, so getFrequency does
    // not show the limit.
    pitch = pitch < 1.0f / 16 ? 1.0f / 16 : pitch > 8 ? 8 : pitch;
    const bool paused = c.paused || (c.group && c.group->Paused());
    float rel[3] = {0, 0, 0}, relVel[3] = {0, 0, 0};
    const bool positional = (c.mode & FMOD_3D) != 0;
    // The nearest listener alone decides the placement. Squared distances are enough to compare,
    // and on a tie the lower index wins. A 2D channel keeps the zeros, which puts it at the
    // listener.
    if (positional) {
        int nearest = 0;
        float best = INFINITY;
        for (int l = 0; l < listenerCount; ++l) {
            const FMOD_VECTOR d = Sub(c.pos, listeners[l].pos);
            const float d2 = Dot(d, d);
            if (d2 < best) {
                best = d2;
                nearest = l;
            }
        }
        ToListener(listeners[nearest], c.pos, c.vel, rel, relVel);
    }
    // Stored before the output test, so the results are there even when no mixer is live.
    c.mixGain = gain;
    c.mixPitch = pitch;
    for (int i = 0; i < 3; ++i) c.mixRel[i] = rel[i];
    if (!Output_Live()) return;
    const ALuint s = c.source;
    ChannelSlot::Sent& was = c.sent;
    // Zero rolloff keeps distance from changing the gain of a 2D channel.
    const float rolloffNow = positional ? rolloff : 0.0f;
    // Skips the mixer call when the value is the one last sent. Until the record is valid,
    // everything is sent.
    const auto send = [&](ALenum what, float& last, float now) {
        if (!was.valid || last != now) alSourcef(s, what, now);
        last = now;
    };
    const auto send3 = [&](ALenum what, float* last, const float* now) {
        if (!was.valid || last[0] != now[0] || last[1] != now[1] || last[2] != now[2])
            alSource3f(s, what, now[0], now[1], now[2]);
        for (int i = 0; i < 3; ++i) last[i] = now[i];
    };
    // Positions are already in the listener's frame, so OpenAL must read them as offsets from its
    // listener. Once per use of the slot is enough.
    if (!was.valid) alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    send(AL_GAIN, was.gain, gain);
    send(AL_PITCH, was.pitch, pitch);
    send3(AL_POSITION, was.pos, rel);
    send3(AL_VELOCITY, was.vel, relVel);
    send(AL_REFERENCE_DISTANCE, was.minDistance, c.minDistance);
    send(AL_MAX_DISTANCE, was.maxDistance, c.maxDistance);
    send(AL_ROLLOFF_FACTOR, was.rolloff, rolloffNow);
    was.valid = true;
    // The source's state is asked only where a pause begins or ends.
    if (paused) {
        // The flag is set even if the source was not playing, so a channel that stays paused is
        // not asked about again.
        if (!was.paused) {
            ALint state = AL_INITIAL;
            alGetSourcei(s, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) alSourcePause(s);
            was.paused = true;
        }
    } else if (!c.playIssued) {
        // First play, which for a channel started paused comes when it is resumed. playIssued
        // guards it, because playing a source that already plays starts it over.
        alSourcePlay(s);
        c.playIssued = true;
        was.paused = false;
    } else if (was.paused) {
        ALint state = AL_INITIAL;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        // Only a source that is really paused is resumed. Playing one that had run out would start
        // it again from the beginning.
        if (state == AL_PAUSED) alSourcePlay(s);
        was.paused = false;
    }
}

} // namespace soundkit

using namespace soundkit;

namespace {
ChannelGroupImpl* G(FMOD::ChannelGroup* g) { return static_cast<ChannelGroupImpl*>(g); }
void ApplyAll() { gKit->ApplyAll(); }
// A null vector passes, since set3DAttributes takes it to mean no change.
bool FiniteV(const FMOD_VECTOR* v) { return !v || (Finite(v->x) && Finite(v->y) && Finite(v->z)); }
// The group or one of its sub-groups, at any depth.
bool Below(const ChannelGroupImpl* g, const ChannelGroupImpl* top) {
    // Starts with the group itself, so a group counts as below itself; a null group is below
    // nothing.
    for (; g; g = g->parent)
        if (g == top) return true;
    return false;
}
} // namespace

namespace FMOD {

FMOD_RESULT System::getChannel(int index, Channel** channel) {
    if (!channel) return FMOD_ERR_INVALID_PARAM;
    *channel = nullptr;
    Kit* kit = static_cast<Kit*>(this);
    if (index < 0 || index >= kit->channelCount) return FMOD_ERR_INVALID_PARAM;
    *channel = ChannelHandle(index);
    return FMOD_OK;
}

// Counts slots in use, which includes paused channels and those that have run out but have not
// been ended.
FMOD_RESULT System::getChannelsPlaying(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    Kit* kit = static_cast<Kit*>(this);
    *count = 0;
    for (int i = 0; i < kit->channelCount; ++i) *count += kit->channels[i].active;
    return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX index, Sound* sound, bool paused, Channel** channel) {
    if (channel) *channel = nullptr;
    Kit* kit = static_cast<Kit*>(this);
    if (!kit->initialised) return FMOD_ERR_UNINITIALIZED;
    if (!sound) return FMOD_ERR_INVALID_PARAM;
    SoundImpl* s = static_cast<SoundImpl*>(sound);
    if (!s->parent) { // a bank plays as its only sub-sound
        FMOD_RESULT r;
        // With a ready bank, having other than one entry is the caller's mistake; otherwise the
        // answer is that the bank is not ready.
        if (s->entries.size() != 1) return s->openState == FMOD_OPENSTATE_READY ? FMOD_ERR_INVALID_PARAM : FMOD_ERR_NOTREADY;
        s = s->Sub(0, &r);
        if (!s) return r;
    }
    if (index != FMOD_CHANNEL_FREE && (index < 0 || index >= kit->channelCount)) return FMOD_ERR_INVALID_PARAM;
    const int at = index == FMOD_CHANNEL_FREE ? kit->AllocChannel() : index;
    if (at < 0) return FMOD_ERR_CHANNEL_ALLOC;
    // The -1 marks a channel that belongs to no instance, so it is later ended through EndChannel.
    const FMOD_RESULT r = kit->StartChannel(at, s, &kit->master, paused, -1, s->mode);
    if (r != FMOD_OK) return r;
    // StartChannel has only prepared the source; this call sends its properties and, unless
    // paused, plays it.
    kit->ApplyChannel(at);
    if (channel) *channel = ChannelHandle(at);
    return FMOD_OK;
}

FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** group) {
    if (!group) return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    Kit* kit = static_cast<Kit*>(this);
    ChannelGroupImpl* g = New<ChannelGroupImpl>();
    if (!g) return FMOD_ERR_MEMORY;
    g->name = name ? name : "";
    // release accepts only groups that carry this mark.
    g->userMade = true;
    g->Attach(&kit->master);
    kit->userGroups.push_back(g);
    *group = g;
    return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** group) {
    if (!group) return FMOD_ERR_INVALID_PARAM;
    *group = &static_cast<Kit*>(this)->master;
    return FMOD_OK;
}

// Turns the handle into a slot index, or leaves the calling method with an error. It declares
// index and c there, so it can stand only once in a method and before any use of them.
#define CHANNEL_OR_FAIL                                                                                            \
    const int index = ChannelOf(this);                                                                             \
    if (index < 0) return FMOD_ERR_INVALID_HANDLE;                                                                 \
    ChannelSlot& c = gKit->channels[index];

FMOD_RESULT Channel::stop() {
    CHANNEL_OR_FAIL
    if (c.instance >= 0)
        gKit->EndInstance(c.instance);
    else
        gKit->EndChannel(index);
    return FMOD_OK;
}

// Asking has an effect: a sound found to have run out is ended here and its slot freed, and the
// caller gets an invalid handle error with playing set to false. A paused channel still counts as
// playing.
FMOD_RESULT Channel::isPlaying(bool* playing) {
    if (playing) *playing = false;
    CHANNEL_OR_FAIL
    if (gKit->ChannelEnded(index)) {
        if (c.instance >= 0)
            gKit->EndInstance(c.instance);
        else
            gKit->EndChannel(index);
        return FMOD_ERR_INVALID_HANDLE;
    }
    if (playing) *playing = true;
    return FMOD_OK;
}

FMOD_RESULT Channel::getMode(FMOD_MODE* mode) {
    if (!mode) return FMOD_ERR_INVALID_PARAM;
    CHANNEL_OR_FAIL
    *mode = c.mode & FMOD_3D ? FMOD_3D : FMOD_2D;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel) {
    CHANNEL_OR_FAIL
    if (!FiniteV(pos) || !FiniteV(vel)) return FMOD_ERR_INVALID_PARAM;
    // Both vectors were checked before either is stored, so a bad one leaves the channel
    // unchanged. A null one keeps its old value.
    if (pos) c.pos = *pos;
    if (vel) c.vel = *vel;
    if (LogOn()) HostCallLog_Add("Channel(%d).set3DAttributes(pos(%.2f %.2f %.2f))", index, c.pos.x, c.pos.y, c.pos.z);
    gKit->ApplyChannel(index);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel) {
    CHANNEL_OR_FAIL
    if (pos) *pos = c.pos;
    if (vel) *vel = c.vel;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused) {
    CHANNEL_OR_FAIL
    c.paused = paused;
    if (LogOn()) HostCallLog_Add("Channel(%d).setPaused(%d)", index, int(paused));
    gKit->ApplyChannel(index);
    return FMOD_OK;
}

// Gives the channel's own flag; a channel silenced only by its group reads as not paused.
FMOD_RESULT Channel::getPaused(bool* paused) {
    if (!paused) return FMOD_ERR_INVALID_PARAM;
    CHANNEL_OR_FAIL
    *paused = c.paused;
    return FMOD_OK;
}

FMOD_RESULT Channel::setVolume(float volume) {
    CHANNEL_OR_FAIL
    if (!Finite(volume)) return FMOD_ERR_INVALID_PARAM;
    // Held between 0 and 1, so 1.5 is stored as 1. Group volumes have no upper limit.
    c.volume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    if (LogOn()) HostCallLog_Add("Channel(%d).setVolume(%.3f)", index, c.volume);
    gKit->ApplyChannel(index);
    return FMOD_OK;
}

FMOD_RESULT Channel::getVolume(float* volume) {
    if (!volume) return FMOD_ERR_INVALID_PARAM;
    CHANNEL_OR_FAIL
    *volume = c.volume;
    return FMOD_OK;
}

FMOD_RESULT Channel::setFrequency(float frequency) {
    CHANNEL_OR_FAIL
    if (!Finite(frequency) || frequency < 0) return FMOD_ERR_INVALID_PARAM;
    c.frequency = frequency;
    if (LogOn()) HostCallLog_Add("Channel(%d).setFrequency(%.1f)", index, frequency);
    gKit->ApplyChannel(index);
    return FMOD_OK;
}

FMOD_RESULT Channel::getFrequency(float* frequency) {
    if (!frequency) return FMOD_ERR_INVALID_PARAM;
    CHANNEL_OR_FAIL
    *frequency = c.frequency;
    return FMOD_OK;
}

FMOD_RESULT Channel::setChannelGroup(ChannelGroup* group) {
    CHANNEL_OR_FAIL
    c.group = group ? G(group) : &gKit->master;
    if (LogOn()) HostCallLog_Add("Channel(%d).setChannelGroup(%s)", index, c.group->name.c_str());
    gKit->ApplyChannel(index);
    return FMOD_OK;
}

FMOD_RESULT Channel::getChannelGroup(ChannelGroup** group) {
    if (!group) return FMOD_ERR_INVALID_PARAM;
    CHANNEL_OR_FAIL
    *group = c.group;
    return FMOD_OK;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound) {
    if (!sound) return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    CHANNEL_OR_FAIL
    *sound = c.sound;
    return FMOD_OK;
}

FMOD_RESULT Channel::getIndex(int* out) {
    if (!out) return FMOD_ERR_INVALID_PARAM;
    CHANNEL_OR_FAIL
    (void)c;
    *out = index;
    return FMOD_OK;
}

#undef CHANNEL_OR_FAIL

FMOD_RESULT ChannelGroup::setPaused(bool paused) {
    G(this)->paused = paused;
    if (LogOn()) HostCallLog_Add("ChannelGroup(%s).setPaused(%d)", G(this)->name.c_str(), int(paused));
    // The group keeps its setting even without a kit. With one, every active channel is worked out
    // again, which reaches those in sub-groups too.
    if (gKit) ApplyAll();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getPaused(bool* paused) {
    if (!paused) return FMOD_ERR_INVALID_PARAM;
    *paused = G(this)->paused;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setVolume(float volume) {
    if (!Finite(volume)) return FMOD_ERR_INVALID_PARAM;
    // Only negatives are cut off, so a group can amplify: a channel at 0.5 in a group at 2 comes
    // out at 1 under a master at 1.
    G(this)->volume = volume < 0 ? 0 : volume;
    if (LogOn()) HostCallLog_Add("ChannelGroup(%s).setVolume(%.3f)", G(this)->name.c_str(), G(this)->volume);
    if (gKit) ApplyAll();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getVolume(float* volume) {
    if (!volume) return FMOD_ERR_INVALID_PARAM;
    *volume = G(this)->volume;
    return FMOD_OK;
}

// Channels in sub-groups count too, by the same test as in getChannel, so indices from 0 to count
// - 1 are valid there while no channel starts, ends or moves.
FMOD_RESULT ChannelGroup::getNumChannels(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    *count = 0;
    for (int i = 0; gKit && i < gKit->channelCount; ++i)
        if (gKit->channels[i].active && Below(gKit->channels[i].group, G(this))) ++*count;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getChannel(int index, Channel** channel) {
    if (!channel) return FMOD_ERR_INVALID_PARAM;
    *channel = nullptr;
    int n = 0;
    // n goes up only for channels that pass the earlier tests. With slots 2, 5 and 7 in the group,
    // index 1 gives slot 5. A negative or too large index matches none and ends in the error.
    for (int i = 0; gKit && i < gKit->channelCount; ++i)
        if (gKit->channels[i].active && Below(gKit->channels[i].group, G(this)) && n++ == index) {
            *channel = ChannelHandle(i);
            return FMOD_OK;
        }
    return FMOD_ERR_INVALID_PARAM;
}

// Counts direct children only, unlike getNumChannels, which goes to any depth.
FMOD_RESULT ChannelGroup::getNumGroups(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    *count = int(G(this)->children.size());
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getGroup(int index, ChannelGroup** group) {
    if (!group) return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    ChannelGroupImpl* g = G(this);
    if (index < 0 || size_t(index) >= g->children.size()) return FMOD_ERR_INVALID_PARAM;
    *group = g->children[index];
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getName(char* name, int size) {
    if (!name || size < 1) return FMOD_ERR_INVALID_PARAM;
    // A long name is cut to fit and still ends in a zero: "Music" with size 4 gives "Mus".
    snprintf(name, size_t(size), "%s", G(this)->name.c_str());
    return FMOD_OK;
}

// Everything that points at the group is moved away before it is deleted. Its channels and
// sub-groups go to the master, not to the group's own parent, and each Attach takes one child off
// the list, which ends the loop.
FMOD_RESULT ChannelGroup::release() {
    ChannelGroupImpl* g = G(this);
    if (!g->userMade || !gKit) return FMOD_ERR_INVALID_PARAM;
    for (int i = 0; i < gKit->channelCount; ++i)
        if (gKit->channels[i].group == g) gKit->channels[i].group = &gKit->master;
    while (!g->children.empty()) g->children.front()->Attach(&gKit->master);
    g->Detach();
    Vec<ChannelGroupImpl*>& list = gKit->userGroups;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == g) {
            list.erase(list.begin() + long(i));
            break;
        }
    Delete(g);
    // Channels that changed groups may now have another gain or pause state, which the mixer has
    // to be told.
    ApplyAll();
    return FMOD_OK;
}

} // namespace FMOD
