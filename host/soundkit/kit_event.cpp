// Sound kit: event instances and their parameters.
#include <strings.h>

#include <cstring>

#include "host/os/call_log.h"
#include "host/soundkit/kit_internal.h"

namespace soundkit {

namespace {
// Multiplies together the factors of the event's parameters that have this effect kind (1 volume,
// 2 pitch); with none the result is 1. Each factor runs linearly from atMin to atMax: range 0 to
// 10, value 5, atMin 1 and atMax 0.5 give t = 0.5 and a factor of 0.75.
float Effect(const InstanceSlot& s, int kind) {
    float f = 1;
    for (size_t k = 0; k < s.def->params.size(); ++k) {
        const ParamDef& p = s.def->params[k];
        if (p.effect != kind) continue;
        const float span = p.maximum - p.minimum;
        // A parameter whose minimum and maximum are equal counts as atMin, which also avoids
        // dividing by zero.
        const float t = span > 0 ? (s.values[k] - p.minimum) / span : 0;
        f *= p.atMin + (p.atMax - p.atMin) * t;
    }
    return f;
}

// The drive is asked only for groups whose bank comes from the disc; other events go on when the
// disc is out.
bool Starved(const InstanceSlot& s) { return s.def->group->fromDisc && Disc_Ejected(); }

// Only stores the rate in the channel slot, so callers follow it with ApplyInstance. A 32000 Hz
// sound with event pitch 1.5 and a parameter factor of 0.5 gets 24000.
void SetFrequency(Kit* kit, const InstanceSlot& s) {
    if (s.channel < 0) return;
    ChannelSlot& c = kit->channels[s.channel];
    if (c.sound) c.frequency = float(c.sound->pcm.rate) * s.def->pitch * Effect(s, 2);
}
} // namespace

// Starts the slot's event from the beginning. The instance's group is attached to its category
// first, because the channel is started inside that group; each failure after that detaches it
// again and leaves the state as it was.
FMOD_RESULT Kit::BeginInstance(int slot) {
    InstanceSlot& s = instances[slot];
    EventDef* def = s.def;
    CategoryImpl* cat = categories[def->project->categoryMap[def->category]];
    s.group.Attach(&cat->group);
    s.played = 0;
    s.fade = 1;
    if (def->subsound < 0) { // a silent event: it only takes its time
        // Without a channel, UpdateEvents ends the event by its duration, or at the next update
        // that isn't skipped when it has none.
        s.state = INST_PLAYING;
        s.channel = -1;
        return FMOD_OK;
    }
    // This answer stands when the group has no bank sound; otherwise Sub is handed r for its own
    // reason.
    FMOD_RESULT r = FMOD_ERR_FILE_BAD;
    SoundImpl* sub = def->group->bankSound ? def->group->bankSound->Sub(def->subsound, &r) : nullptr;
    if (!sub || !sub->Decode()) {
        if (!def->reportedStart)
            Report("%s: event %u (%s) has no sound to play", def->project->label.c_str(), def->id, def->name);
        // Kept on the definition, so an event that is started over and over is reported once for
        // all its instances.
        def->reportedStart = true;
        s.group.Detach();
        return sub ? FMOD_ERR_FORMAT : r;
    }
    const int ch = AllocChannel();
    if (ch < 0) {
        s.group.Detach();
        return FMOD_ERR_CHANNEL_ALLOC;
    }
    const FMOD_MODE mode = (def->flags & 1 ? FMOD_3D : FMOD_2D) | (def->flags & 2 ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
    r = StartChannel(ch, sub, &s.group, false, slot, mode);
    if (r != FMOD_OK) {
        s.group.Detach();
        return r;
    }
    ChannelSlot& c = channels[ch];
    c.minDistance = def->minDistance;
    c.maxDistance = def->maxDistance;
    s.channel = ch;
    s.state = INST_PLAYING;
    // Needs s.channel, set just above: with -1 it would return without storing a rate.
    SetFrequency(this, s);
    ApplyInstance(slot);
    return FMOD_OK;
}

// Pushes the instance's settings down to its group and channel. The group's volume is a product:
// event 0.8, instance 0.5, fade 0.5 and no volume parameter give 0.2. Starving pauses the group
// but leaves s.paused alone, so the sound resumes by itself once the disc can be read and the
// game's own pause is kept.
void Kit::ApplyInstance(int slot) {
    InstanceSlot& s = instances[slot];
    s.group.volume = s.def->volume * s.volume * s.fade * Effect(s, 1);
    s.group.paused = s.paused || Starved(s);
    if (s.channel < 0) return;
    ChannelSlot& c = channels[s.channel];
    c.pos = s.pos;
    c.vel = s.vel;
    ApplyChannel(s.channel);
}

// Ends the sound but keeps the definition, volume, position and parameter values, so the same
// handle can be started again. Harmless on an idle slot.
void Kit::EndInstance(int slot) {
    InstanceSlot& s = instances[slot];
    if (s.channel >= 0) {
        const int ch = s.channel;
        // Both links between instance and channel are cut before EndChannel runs, so neither still
        // points at the other while the channel ends.
        s.channel = -1;
        channels[ch].instance = -1;
        EndChannel(ch);
    }
    s.group.Detach();
    // An instance that is already idle keeps the time at which it really ended.
    if (s.state != INST_IDLE) s.endedAt = Output_Time();
    s.state = INST_IDLE;
}

void Kit::StopInstancesOf(GroupImpl* group) {
    for (int i = 0; i < kMaxInstances; ++i)
        if (instances[i].def && instances[i].def->group == group) EndInstance(i);
}

// Advances live instances by dt seconds. Pending ones are skipped, as they have no sound yet and
// their time must not run.
void Kit::UpdateEvents(double dt) {
    for (int i = 0; i < kMaxInstances; ++i) {
        InstanceSlot& s = instances[i];
        if (!s.def || s.state == INST_IDLE || s.state == INST_PENDING) continue;
        // Also true when only the category above is paused, or when the disc starves the event.
        const bool held = s.group.Paused();
        if (!held) s.played += dt;
        if (s.state == INST_STOPPING) {
            // With a fadeOut of 0.5 s and a dt of 0.1 s the fade drops by 0.2 per update, about
            // five updates to silence. Without a fadeOut it drops by 1 and ends at once.
            s.fade -= s.def->fadeOut > 0 ? float(dt / s.def->fadeOut) : 1.0f;
            if (s.fade <= 0) {
                EndInstance(i);
                continue;
            }
        } else if (s.def->duration > 0 && s.played >= s.def->duration) {
            // The fade begins when the duration is over, so the sound is heard for up to fadeOut
            // seconds beyond it.
            if (s.def->fadeOut > 0) {
                s.state = INST_STOPPING;
            } else {
                EndInstance(i);
                continue;
            }
        } else if (s.channel >= 0 ? ChannelEnded(s.channel) : s.def->duration <= 0) {
            EndInstance(i);
            continue;
        }
        // Repeated at every update, since the fade and the state of the disc change without any
        // call from the game.
        ApplyInstance(i);
    }
}

} // namespace soundkit

using namespace soundkit;

namespace {
// A null vector passes, because set3DAttributes takes null as "leave this one unchanged".
bool FiniteV(const FMOD_VECTOR* v) { return !v || (Finite(v->x) && Finite(v->y) && Finite(v->z)); }
// Accepts instance and information handles alike; slot is -1 for the latter. Null means the handle
// is stale or its project has been released.
EventDef* DefOf(const FMOD::Event* e, int* slot) {
    *slot = InstanceOf(e);
    if (*slot >= 0) return gKit->instances[*slot].def;
    const int info = InfoOf(e);
    return info >= 0 ? gKit->infos[info] : nullptr;
}
} // namespace

namespace FMOD {

// Declares slot and s in the calling method and may return from it, so it must stand at the
// method's top level, not under an if. Information handles are refused as a wrong parameter, since
// they have nothing to play; anything else that isn't a live instance is an invalid handle.
#define INSTANCE_OR_FAIL                                                                                           \
    const int slot = InstanceOf(this);                                                                             \
    if (slot < 0) return InfoOf(this) >= 0 ? FMOD_ERR_INVALID_PARAM : FMOD_ERR_INVALID_HANDLE;                     \
    InstanceSlot& s = gKit->instances[slot];

FMOD_RESULT Event::start() {
    INSTANCE_OR_FAIL
    Kit* kit = gKit;
    // Starting an event that is still playing, fading or pending restarts it from the beginning.
    if (s.state != INST_IDLE) kit->EndInstance(slot);
    if (LogOn()) HostCallLog_Add("Event(%u).start()", s.def->id);
    GroupImpl* g = s.def->group;
    if (!g->loaded && !g->loading) {
        const FMOD_RESULT r = kit->LoadGroup(g, FMOD_EVENT_DEFAULT);
        if (r != FMOD_OK) return r;
    }
    // Tested again after LoadGroup, which may have only begun the reading.
    if (g->loading) { // starts once its sample bank has been read
        s.state = INST_PENDING;
        s.played = 0;
        return FMOD_OK;
    }
    return kit->BeginInstance(slot);
}

FMOD_RESULT Event::stop(bool immediate) {
    INSTANCE_OR_FAIL
    if (LogOn()) HostCallLog_Add("Event(%u).stop(%d)", s.def->id, int(immediate));
    if (s.state == INST_IDLE) return FMOD_OK;
    // A pending instance has nothing to fade, so it ends at once, as does one without a fadeOut.
    // An immediate stop also cuts short a fade under way.
    if (immediate || s.def->fadeOut <= 0 || s.state == INST_PENDING)
        gKit->EndInstance(slot);
    else
        s.state = INST_STOPPING;
    return FMOD_OK;
}

FMOD_RESULT Event::getState(FMOD_EVENT_STATE* state) {
    if (!state) return FMOD_ERR_INVALID_PARAM;
    *state = 0;
    // Comes before the macro, which would refuse an information handle.
    if (InfoOf(this) >= 0) {
        *state = FMOD_EVENT_STATE_READY | FMOD_EVENT_STATE_INFOONLY;
        return FMOD_OK;
    }
    INSTANCE_OR_FAIL
    if (s.state != INST_IDLE && Starved(s)) {
        *state = FMOD_EVENT_STATE_ERROR;
        return FMOD_ERR_FILE_DISKEJECTED;
    }
    *state = FMOD_EVENT_STATE_READY;
    // A fading instance still counts as playing; a pending one reports ready, playing and loading
    // together.
    if (s.state != INST_IDLE) *state |= FMOD_EVENT_STATE_PLAYING;
    if (s.state == INST_PENDING) *state |= FMOD_EVENT_STATE_LOADING;
    if (s.channel >= 0) *state |= FMOD_EVENT_STATE_CHANNELSACTIVE;
    return FMOD_OK;
}

FMOD_RESULT Event::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel, const FMOD_VECTOR* orientation) {
    // All three vectors are checked before one is stored, so a bad value leaves the old placement
    // whole.
    if (!FiniteV(pos) || !FiniteV(vel) || !FiniteV(orientation)) return FMOD_ERR_INVALID_PARAM;
    const int info = InfoOf(this);
    if (info >= 0) {
        EventDef* d = gKit->infos[info];
        if (pos) d->infoPos = *pos;
        if (vel) d->infoVel = *vel;
        if (orientation) d->infoOrient = *orientation;
        return FMOD_OK;
    }
    INSTANCE_OR_FAIL
    if (pos) s.pos = *pos;
    if (vel) s.vel = *vel;
    if (orientation) s.orient = *orientation;
    if (LogOn())
        HostCallLog_Add("Event(%u).set3DAttributes(pos(%.2f %.2f %.2f), vel(%.2f %.2f %.2f))", s.def->id, s.pos.x,
                        s.pos.y, s.pos.z, s.vel.x, s.vel.y, s.vel.z);
    // An idle instance only keeps the values; BeginInstance applies them when it starts.
    if (s.state != INST_IDLE) gKit->ApplyInstance(slot);
    return FMOD_OK;
}

FMOD_RESULT Event::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* orientation) {
    const int info = InfoOf(this);
    if (info >= 0) {
        EventDef* d = gKit->infos[info];
        if (pos) *pos = d->infoPos;
        if (vel) *vel = d->infoVel;
        if (orientation) *orientation = d->infoOrient;
        return FMOD_OK;
    }
    INSTANCE_OR_FAIL
    if (pos) *pos = s.pos;
    if (vel) *vel = s.vel;
    if (orientation) *orientation = s.orient;
    return FMOD_OK;
}

FMOD_RESULT Event::getPropertyByIndex(int index, void* value, bool) {
    if (!value) return FMOD_ERR_INVALID_PARAM;
    int slot;
    EventDef* d = DefOf(this, &slot);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    int v;
    if (index == FMOD_EVENTPROPERTY_MODE)
        v = d->flags & 1 ? int(FMOD_3D) : int(FMOD_2D);
    else if (index == FMOD_EVENTPROPERTY_ONESHOT)
        v = d->flags & 2 ? 0 : 1;
    else
        return FMOD_ERR_INVALID_PARAM;
    // The caller's pointer has no type, so the int is copied as bytes, without relying on its
    // alignment. Flags of 3 (3D and looping) answer FMOD_3D for the mode and 0 for one-shot.
    std::memcpy(value, &v, sizeof v);
    return FMOD_OK;
}

// Names match without regard to case. The handle returned is the slot's own ParamImpl, and its
// index is shared by def->params, values and params; the last two hold 8 entries, so a definition
// must not have more.
FMOD_RESULT Event::getParameter(const char* name, EventParameter** parameter) {
    if (!name || !parameter) return FMOD_ERR_INVALID_PARAM;
    *parameter = nullptr;
    INSTANCE_OR_FAIL
    for (size_t k = 0; k < s.def->params.size(); ++k)
        if (strcasecmp(s.def->params[k].name, name) == 0) {
            *parameter = &s.params[k];
            return FMOD_OK;
        }
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT Event::setPaused(bool paused) {
    INSTANCE_OR_FAIL
    s.paused = paused;
    if (LogOn()) HostCallLog_Add("Event(%u).setPaused(%d)", s.def->id, int(paused));
    // On an idle instance the pause is remembered, and the next start begins held.
    gKit->ApplyInstance(slot);
    return FMOD_OK;
}

// Gives the instance's own flag; a paused category or a starving disc doesn't show here.
FMOD_RESULT Event::getPaused(bool* paused) {
    if (!paused) return FMOD_ERR_INVALID_PARAM;
    INSTANCE_OR_FAIL
    *paused = s.paused;
    return FMOD_OK;
}

FMOD_RESULT Event::setVolume(float volume) {
    INSTANCE_OR_FAIL
    if (!Finite(volume)) return FMOD_ERR_INVALID_PARAM;
    // Out-of-range volumes are clamped, not refused: 1.5 becomes 1 and -0.2 becomes 0.
    s.volume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    if (LogOn()) HostCallLog_Add("Event(%u).setVolume(%.3f)", s.def->id, s.volume);
    gKit->ApplyInstance(slot);
    return FMOD_OK;
}

FMOD_RESULT Event::getVolume(float* volume) {
    if (!volume) return FMOD_ERR_INVALID_PARAM;
    INSTANCE_OR_FAIL
    *volume = s.volume;
    return FMOD_OK;
}

// The group belongs to the slot, and ApplyInstance rewrites its volume and paused fields, so
// values put there directly don't last.
FMOD_RESULT Event::getChannelGroup(ChannelGroup** group) {
    if (!group) return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    INSTANCE_OR_FAIL
    *group = &s.group;
    return FMOD_OK;
}

FMOD_RESULT Event::getInfo(int* index, char** name) {
    int slot;
    EventDef* d = DefOf(this, &slot);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    if (index) *index = int(d->id);
    if (name) *name = d->name;
    return FMOD_OK;
}

#undef INSTANCE_OR_FAIL

namespace {
// Finds the instance a parameter belongs to, or null once the slot is free or its generation has
// moved on. The cast to size_t turns a negative index into a huge one, which the same comparison
// refuses.
InstanceSlot* Owner(EventParameter* p) {
    ParamImpl* pi = static_cast<ParamImpl*>(p);
    if (!gKit || pi->slot < 0 || pi->slot >= kMaxInstances) return nullptr;
    InstanceSlot& s = gKit->instances[pi->slot];
    return s.def && s.gen == pi->gen && size_t(pi->index) < s.def->params.size() ? &s : nullptr;
}
} // namespace

FMOD_RESULT EventParameter::setValue(float value) {
    InstanceSlot* s = Owner(this);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (!Finite(value)) return FMOD_ERR_INVALID_PARAM;
    const int k = static_cast<ParamImpl*>(this)->index;
    const ParamDef& d = s->def->params[k];
    s->values[k] = value < d.minimum ? d.minimum : value > d.maximum ? d.maximum : value;
    if (LogOn()) HostCallLog_Add("EventParameter(%u, %s).setValue(%.3f)", s->def->id, d.name, s->values[k]);
    const int slot = static_cast<ParamImpl*>(this)->slot;
    // A pitch parameter changes the channel's stored rate, which must be renewed before
    // ApplyInstance hands it on. Volume parameters need no such step, as ApplyInstance works out
    // their factor itself.
    if (d.effect == 2) SetFrequency(gKit, *s);
    if (s->state != INST_IDLE) gKit->ApplyInstance(slot);
    return FMOD_OK;
}

FMOD_RESULT EventParameter::getValue(float* value) {
    if (!value) return FMOD_ERR_INVALID_PARAM;
    InstanceSlot* s = Owner(this);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    *value = s->values[static_cast<ParamImpl*>(this)->index];
    return FMOD_OK;
}

FMOD_RESULT EventParameter::getRange(float* minimum, float* maximum) {
    InstanceSlot* s = Owner(this);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    const ParamDef& d = s->def->params[static_cast<ParamImpl*>(this)->index];
    if (minimum) *minimum = d.minimum;
    if (maximum) *maximum = d.maximum;
    return FMOD_OK;
}

} // namespace FMOD

// Pending events count, fading ones don't. Without a kit the loop never runs and the answer is 0.
int SoundKitHost_EventsPlaying() {
    using namespace soundkit;
    int n = 0;
    for (int i = 0; gKit && i < kMaxInstances; ++i)
        n += gKit->instances[i].def &&
             (gKit->instances[i].state == INST_PENDING || gKit->instances[i].state == INST_PLAYING);
    return n;
}
