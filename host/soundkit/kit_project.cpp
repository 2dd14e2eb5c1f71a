// Sound kit: event projects, their groups and the categories.
#include <strings.h>

#include <chrono>
#include <cstring>

#include "host/os/call_log.h"
#include "host/soundkit/kit_format.h"
#include "host/soundkit/kit_internal.h"

namespace soundkit {

namespace {
// Turns an in-memory event project image into linked projects, groups and events, and serves the
// project, group and category calls on them. EventSystem::load runs Parse, which checks the image
// and then merges its categories into the kit by name. A group's bank comes from the preload list
// or from a disc read; Kit::UpdateGroups completes the read, begins waiting instances and spreads
// the decoding over updates. getEventByProjectID draws instances from the kit's fixed slots and
// starts the group's load when needed. Slots, preloads, categories and infos are shared through
// gKit, so releasing a project must clear its traces there first.
u32 BE32(const unsigned char* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }
// The shift is done in int, where two bytes always fit, then narrowed: bytes 01 02 give 1 * 256 +
// 2 = 258.
u16 BE16(const unsigned char* p) { return u16(p[0] << 8 | p[1]); }
// The bytes are put in order as an integer and the bits copied with memcpy, as a pointer cast
// would break aliasing rules; 3F 80 00 00 gives 1.0. NaN and infinity come through, so callers
// test with Finite.
float BEF(const unsigned char* p) {
    const u32 v = BE32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// The name fields have a fixed width and may fill it with no terminator, so out must have room for
// size + 1 bytes.
void Name(char* out, const unsigned char* in, size_t size) {
    std::memcpy(out, in, size);
    out[size] = 0;
}

// Parses and checks a whole project image; every count, index and number is checked before use.
ProjectImpl* Parse(const unsigned char* d, unsigned size, const char* where) {
    // The size test comes first: the header fields read below, up to offset 43, rely on it.
    if (size < kProjectHeaderSize || std::memcmp(d, kProjectMagic, 4) != 0) {
        Report("%s: not an event project", where);
        return nullptr;
    }
    if (BE32(d + 4) != kProjectVersion) {
        Report("%s: event project version %u, the kit reads %u", where, BE32(d + 4), kProjectVersion);
        return nullptr;
    }
    char pname[kProjectNameSize + 1];
    Name(pname, d + 8, kProjectNameSize);
    char label[256];
    snprintf(label, sizeof label, "event project \"%s\" (%s)", pname, where);
    const u32 nCat = BE32(d + 24), nBank = BE32(d + 28), nGroup = BE32(d + 32), nEvent = BE32(d + 36),
              nParam = BE32(d + 40);
    // The sum is made in 64 bits because a count near 2^32 times a record size would wrap in 32
    // and slip past the test. Once it passes, the table walks and the 32-bit offsets computed
    // further down stay inside the image.
    const unsigned long long need = kProjectHeaderSize + (unsigned long long)nCat * kCategorySize +
                                    (unsigned long long)nBank * kBankNameRecordSize +
                                    (unsigned long long)nGroup * kGroupSize + (unsigned long long)nEvent * kEventSize +
                                    (unsigned long long)nParam * kParameterSize;
    if (need > size) {
        Report("%s: %u categories, %u banks, %u groups, %u events and %u parameters need %llu bytes; it has %u", label,
               nCat, nBank, nGroup, nEvent, nParam, need, size);
        return nullptr;
    }
    ProjectImpl* p = New<ProjectImpl>();
    if (!p) return nullptr;
    p->label = label;
    // Reports the reason, frees what has been built so far and yields null, so a check can simply
    // return it. Formats that use one number are passed 0 for the other. Groups and events are
    // freed here one by one through the project's lists.
    auto fail = [&](const char* fmt, unsigned a, unsigned b) {
        char text[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
        snprintf(text, sizeof text, fmt, a, b);
#pragma GCC diagnostic pop
        Report("%s: %s", label, text);
        for (GroupImpl* g : p->groups) Delete(g);
        for (EventDef* e : p->events) Delete(e);
        Delete(p);
        return nullptr;
    };
    // The tables lie end to end: categories, banks, groups, events, parameters. Each loop leaves
    // this pointer at the start of the next table, so the loops must keep this order and step by
    // the full record size.
    const unsigned char* at = d + kProjectHeaderSize;
    // Names are only gathered here. The kit's shared category list is changed after the last
    // check, so a refused image leaves no categories behind.
    Vec<Str> categories;
    for (u32 i = 0; i < nCat; ++i, at += kCategorySize) {
        char n[17];
        Name(n, at, 16);
        const float v = BEF(at + 16);
        if (!Finite(v) || v < 0) return fail("category %u: volume is not a number from 0 up", i, 0);
        categories.push_back(n);
    }
    for (u32 i = 0; i < nBank; ++i, at += kBankNameRecordSize) {
        char n[33];
        Name(n, at, 32);
        if (!n[0]) return fail("bank %u has no file name", i, 0);
        p->banks.push_back(n);
    }
    for (u32 i = 0; i < nGroup; ++i, at += kGroupSize) {
        GroupImpl* g = New<GroupImpl>();
        // Listed before its fields are checked, so that fail finds it and frees it.
        p->groups.push_back(g);
        g->project = p;
        Name(g->name, at, 16);
        const u32 bank = BE32(at + 16), first = BE32(at + 20), count = BE32(at + 24);
        if (bank >= nBank) return fail("group %u names bank %u", i, bank);
        // Written as a subtraction so that first + count can't wrap. With 10 events, first 8 and
        // count 3 fail since 3 > 2, while first 10 and count 0 pass as an empty group.
        if (first > nEvent || count > nEvent - first) return fail("group %u lists events past the %u there are", i, nEvent);
        g->bank = int(bank);
        g->first = int(first);
        g->count = int(count);
    }
    for (u32 i = 0; i < nEvent; ++i, at += kEventSize) {
        EventDef* e = New<EventDef>();
        p->events.push_back(e);
        e->project = p;
        e->id = BE32(at);
        Name(e->name, at + 4, 16);
        const u32 group = BE32(at + 20), category = BE32(at + 24);
        // Read as signed: -1 is accepted and means there is no sub-sound to decode, while anything
        // lower is refused below.
        e->subsound = int(s32(BE32(at + 28)));
        e->flags = BE32(at + 32);
        e->volume = BEF(at + 36);
        e->pitch = BEF(at + 40);
        e->minDistance = BEF(at + 44);
        e->maxDistance = BEF(at + 48);
        e->fadeOut = BEF(at + 52);
        e->duration = BEF(at + 56);
        e->maxInstances = BE16(at + 60);
        const u32 firstParam = BE16(at + 62), paramCount = BE16(at + 64);
        if (group >= nGroup) return fail("event %u names group %u", i, group);
        GroupImpl* g = p->groups[group];
        // The event's own group field and the group's range must agree, because decoding walks the
        // range and instances follow the field. A group with first 8 and count 2 takes only events
        // 8 and 9.
        if (int(i) < g->first || int(i) >= g->first + g->count) return fail("event %u lies outside its group %u", i, group);
        if (category >= nCat) return fail("event %u names category %u", i, category);
        if (e->subsound < -1) return fail("event %u names sub-sound %u", i, unsigned(e->subsound));
        const float nums[] = {e->volume, e->pitch, e->minDistance, e->maxDistance, e->fadeOut, e->duration};
        for (float v : nums)
            if (!Finite(v)) return fail("event %u holds a value that is not a finite number", i, 0);
        // Zero is allowed for volume, fade and duration but not for pitch or the minimum distance,
        // and the two distances may be equal. The finite test has to come first, as NaN would pass
        // all of these comparisons.
        if (e->volume < 0 || e->pitch <= 0 || e->minDistance <= 0 || e->maxDistance < e->minDistance || e->fadeOut < 0 ||
            e->duration < 0)
            return fail("event %u: volume, pitch, distances or times out of range", i, 0);
        if (e->maxInstances < 1 || e->maxInstances > 64) return fail("event %u allows %u instances (1 to 64)", i, unsigned(e->maxInstances));
        // An event takes a run of records from the table shared by the project. The limit of 8
        // also bounds the index with which getEventByProjectID fills an instance's values and
        // parameters.
        if (paramCount > 8 || firstParam > nParam || paramCount > nParam - firstParam)
            return fail("event %u lists parameters past the %u there are (at most 8 an event)", i, nParam);
        e->group = g;
        e->category = int(category);
        // Found from the start of the image, since the running pointer is still walking the event
        // table.
        const unsigned char* pa = d + kProjectHeaderSize + nCat * kCategorySize + nBank * kBankNameRecordSize +
                                  nGroup * kGroupSize + nEvent * kEventSize + firstParam * kParameterSize;
        for (u32 k = 0; k < paramCount; ++k, pa += kParameterSize) {
            ParamDef pd;
            Name(pd.name, pa, 16);
            pd.minimum = BEF(pa + 16);
            pd.maximum = BEF(pa + 20);
            pd.initial = BEF(pa + 24);
            // A stored value above the int range turns negative here, which is why the check below
            // tests both ends.
            pd.effect = int(BE32(pa + 28));
            pd.atMin = BEF(pa + 32);
            pd.atMax = BEF(pa + 36);
            if (!Finite(pd.minimum) || !Finite(pd.maximum) || !Finite(pd.initial) || !Finite(pd.atMin) ||
                !Finite(pd.atMax) || pd.minimum > pd.maximum || pd.effect < 0 || pd.effect > 2 || pd.atMin < 0 ||
                pd.atMax < 0)
                return fail("parameter %u of event %u is out of range", firstParam + k, i);
            // A starting value outside its range is pulled in and not refused: with a range of 0
            // to 1, 1.5 becomes 1.
            pd.initial = pd.initial < pd.minimum ? pd.minimum : pd.initial > pd.maximum ? pd.maximum : pd.initial;
            e->params.push_back(pd);
        }
    }
    // Categories are shared by name, ignoring case, across projects. The map built here turns a
    // project's own category index into the kit's index; a name listed twice maps both entries to
    // one category.
    for (const Str& c : categories) {
        int found = -1;
        for (size_t k = 0; k < gKit->categories.size(); ++k)
            if (strcasecmp(gKit->categories[k]->name, c.c_str()) == 0) found = int(k);
        if (found < 0) {
            CategoryImpl* cat = New<CategoryImpl>();
            snprintf(cat->name, sizeof cat->name, "%s", c.c_str());
            cat->group.name = c;
            cat->group.Attach(&gKit->master);
            gKit->categories.push_back(cat);
            found = int(gKit->categories.size() - 1);
        }
        p->categoryMap.push_back(found);
    }
    // The categories' volumes of the first project that names them.
    at = d + kProjectHeaderSize;
    // Walks the table again now that the map exists. The flag keeps a later project from
    // overwriting a volume that is already in use, including one changed through
    // EventCategory::setVolume.
    for (u32 i = 0; i < nCat; ++i, at += kCategorySize) {
        CategoryImpl* cat = gKit->categories[p->categoryMap[i]];
        if (!cat->volumeSet) {
            cat->group.volume = BEF(at + 16);
            cat->volumeSet = true;
        }
    }
    return p;
}
} // namespace

// LoadGroup looks up the full path from BankPath, so a bank has to be preloaded under media path
// plus file name to be found; only case may differ.
SoundImpl* Kit::FindPreload(const char* name) {
    for (Preload& p : preloads)
        if (strcasecmp(p.name.c_str(), name) == 0) return p.sound;
    return nullptr;
}

// Drops the kit's references to a sound, both in the preload list and in the groups that play from
// it.
void Kit::ForgetSound(SoundImpl* sound) {
    // The index moves on only when an entry is kept, because erasing shifts the next entry into
    // the current place.
    for (size_t i = 0; i < preloads.size();)
        if (preloads[i].sound == sound)
            preloads.erase(preloads.begin() + long(i));
        else
            ++i;
    for (ProjectImpl* p : projects)
        for (GroupImpl* g : p->groups)
            if (g->bankSound == sound) {
                // Instances are stopped while the group still has its bank. Clearing ownsBank as
                // well keeps a later FreeGroup from releasing the sound.
                StopInstancesOf(g);
                g->bankSound = nullptr;
                g->ownsBank = false;
                g->loaded = g->loading = false;
            }
}

namespace {
// Plain joining with no separator added: "sound/" and "a.fsb" give "sound/a.fsb", so the media
// path must bring its own slash. Parse has already checked the bank index.
Str BankPath(GroupImpl* g) { return g->project->mediaPath + g->project->banks[g->bank]; }

// A group's sounds are handed to the decoding worker as its bank arrives (without a worker, decoded a
// few at a time in the kit's updates: a whole bank of samples at once took a frame of its own); an
// event that starts before its sound is decoded waits for it, or decodes it as it starts.
constexpr double kDecodeSecondsPerUpdate = 0.002;

// Takes an index into the project's events, not into the group's. A sub-sound the bank doesn't
// have is reported and skipped, so the group's other events still get decoded.
void DecodeEvent(GroupImpl* g, int i) {
    EventDef* e = g->project->events[i];
    if (e->subsound < 0) return;
    FMOD_RESULT r;
    SoundImpl* sub = g->bankSound->Sub(e->subsound, &r);
    if (!sub) {
        Report("%s: event %u (%s) plays sub-sound %d; %s has %u", g->project->label.c_str(), e->id, e->name,
               e->subsound, g->bankSound->label.c_str(), unsigned(g->bankSound->entries.size()));
        return;
    }
    if (!Decoder_Queue(sub)) sub->Decode();
}

// Only sets the cursor; UpdateGroups does the work. With first 8 and count 2 the cursor takes 8
// and 9 and rests at 10.
void DecodeEvents(GroupImpl* g) { g->decodeNext = g->first; }
} // namespace

// Returns at once in each case: a preloaded bank makes the group loaded, a disc bank only makes it
// loading. FMOD_OK therefore doesn't mean the data is there; loaded does. A second call while
// either flag is set changes nothing.
FMOD_RESULT Kit::LoadGroup(GroupImpl* g, FMOD_EVENT_MODE mode) {
    if (g->loaded || g->loading) return FMOD_OK;
    const Str path = BankPath(g);
    if (SoundImpl* bank = FindPreload(path.c_str())) {
        g->bankSound = bank;
        // The bank belongs to whoever preloaded it and may serve several groups, so freeing this
        // group must not release it.
        g->ownsBank = false;
        g->fromDisc = false;
        DecodeEvents(g);
        g->loaded = true;
        return FMOD_OK;
    }
    // Tested after the preload lookup, so a caller that forbids disc access can still get a
    // preloaded bank.
    if (mode & FMOD_EVENT_ERROR_ON_DISKACCESS) return FMOD_ERR_FILE_UNWANTED;
    SoundImpl* s = New<SoundImpl>();
    if (!s) return FMOD_ERR_MEMORY;
    s->label = path;
    s->fromDisc = true;
    s->stream = true; // plays while it reads from the disc
    s->read = Disc_Start(path.c_str(), kBankMaxBytes);
    if (!s->read) {
        Report("%s: group %s: its sample bank %s is not on the disc", g->project->label.c_str(), g->name, path.c_str());
        // The sound isn't in the kit's list or held by the group yet, so deleting it is all the
        // undoing needed.
        Delete(s);
        return FMOD_ERR_FILE_NOTFOUND;
    }
    // Being in this list is what gets the read finished: EventSystem::update looks through it for
    // completed reads, parses the bank and clears the read pointer that UpdateGroups waits on.
    sounds.push_back(s);
    g->bankSound = s;
    g->ownsBank = true;
    g->fromDisc = true;
    g->loading = true;
    return FMOD_OK;
}

// Stops the instances first, then clears the group before releasing the bank, so nothing run
// during the release sees the group still pointing at it. A preloaded bank is left alone.
void Kit::FreeGroup(GroupImpl* g) {
    StopInstancesOf(g);
    SoundImpl* bank = g->bankSound;
    const bool owns = g->ownsBank;
    g->bankSound = nullptr;
    g->ownsBank = false;
    g->loaded = g->loading = false;
    if (owns && bank) bank->release();
}

void Kit::UpdateGroups() {
    for (ProjectImpl* p : projects)
        for (GroupImpl* g : p->groups) {
            // A read pointer that is still set means the bank has not been taken in yet.
            // EventSystem::update clears it just before calling here, so a bank that arrives is
            // handled in the same update.
            if (!g->loading || !g->bankSound || g->bankSound->read) continue;
            g->loading = false;
            if (g->bankSound->openState != FMOD_OPENSTATE_READY) {
                // The bank was reported when it was read; its events stay silent.
                StopInstancesOf(g);
                continue;
            }
            DecodeEvents(g);
            g->loaded = true;
            // Instances of this group left pending until the bank came are begun now, after loaded
            // is set. One that cannot begin is ended, so it doesn't stay pending for good.
            for (int i = 0; i < kMaxInstances; ++i)
                if (instances[i].def && instances[i].def->group == g && instances[i].state == INST_PENDING)
                    if (BeginInstance(i) != FMOD_OK) EndInstance(i);
        }
    Decoder_Collect();
    // At least one sound per update, then as many as the time allows.
    const auto start = std::chrono::steady_clock::now();
    bool some = false;
    // The cursor is kept in each group, so returning on the time limit loses nothing and the next
    // update goes on from there. If the first sound takes 5 ms, over the 2 ms limit, the update
    // stops after that one.
    for (ProjectImpl* p : projects)
        for (GroupImpl* g : p->groups)
            while (g->loaded && g->bankSound && g->decodeNext >= g->first && g->decodeNext < g->first + g->count) {
                if (some && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                                kDecodeSecondsPerUpdate)
                    return;
                DecodeEvent(g, g->decodeNext++);
                some = true;
            }
}

} // namespace soundkit

using namespace soundkit;

namespace FMOD {

// The data is always taken as an image in memory, never as a file name. The output pointer is
// cleared before the other checks, so a failed load leaves it null.
FMOD_RESULT EventSystem::load(const void* nameOrData, FMOD_EVENT_LOADINFO* info, EventProject** project) {
    if (!project) return FMOD_ERR_INVALID_PARAM;
    *project = nullptr;
    Kit* kit = static_cast<Kit*>(this);
    if (!kit->initialised) return FMOD_ERR_UNINITIALIZED;
    if (!nameOrData || !info || info->size != sizeof(FMOD_EVENT_LOADINFO) || !info->loadfrommemory_length)
        return FMOD_ERR_INVALID_PARAM;
    // Comes after the argument checks, so a malformed call doesn't use up one of the failures the
    // host asked for.
    if (TakeProjectFailure()) return FMOD_ERR_FILE_BAD;
    char where[200];
    snprintf(where, sizeof where, "from memory, %u bytes, media path \"%s\"", info->loadfrommemory_length,
             kit->mediaPath.c_str());
    ProjectImpl* p = Parse(static_cast<const unsigned char*>(nameOrData), info->loadfrommemory_length, where);
    if (!p) return FMOD_ERR_FILE_BAD;
    // BankPath uses this path and not the kit's, so it must be set before a group is loaded.
    p->mediaPath = kit->mediaPath;
    for (EventDef* e : p->events) {
        e->infoIndex = int(kit->infos.size());
        // Info handles have one address per index below kMaxInfo. An event past that gets -1: it
        // can still be instanced, but a request for its info handle finds nothing.
        if (e->infoIndex >= kMaxInfo) {
            Report("%s: more events than the kit can name", p->label.c_str());
            e->infoIndex = -1;
            continue;
        }
        kit->infos.push_back(e);
    }
    kit->projects.push_back(p);
    *project = p;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::preloadFSB(const char* filename, int, Sound* sound) {
    if (!filename) return FMOD_ERR_INVALID_PARAM;
    Kit* kit = static_cast<Kit*>(this);
    if (!sound) {
        Report("%s: no sample bank to preload (it could not be opened)", filename);
        return FMOD_ERR_FILE_BAD;
    }
    SoundImpl* s = static_cast<SoundImpl*>(sound);
    // Only a whole bank that has finished opening is accepted, not a sub-sound taken from one.
    if (s->parent || s->openState != FMOD_OPENSTATE_READY) return FMOD_ERR_INVALID_PARAM;
    s->label = filename;
    // Preloading a name again, in whatever case, swaps the sound in its entry instead of adding a
    // second one that FindPreload would never reach.
    for (Kit::Preload& p : kit->preloads)
        if (strcasecmp(p.name.c_str(), filename) == 0) {
            p.sound = s;
            return FMOD_OK;
        }
    kit->preloads.push_back({filename, s});
    return FMOD_OK;
}

FMOD_RESULT EventSystem::unloadFSB(const char* filename, int) {
    if (!filename) return FMOD_ERR_INVALID_PARAM;
    Kit* kit = static_cast<Kit*>(this);
    SoundImpl* s = kit->FindPreload(filename);
    if (!s) return FMOD_ERR_FILE_NOTFOUND;
    // Groups that took the bank from the preload list don't own it, so FreeGroup stops and clears
    // them but leaves the sound to its owner.
    for (ProjectImpl* p : kit->projects)
        for (GroupImpl* g : p->groups)
            if (g->bankSound == s) kit->FreeGroup(g);
    for (size_t i = 0; i < kit->preloads.size(); ++i)
        if (kit->preloads[i].sound == s) {
            kit->preloads.erase(kit->preloads.begin() + long(i));
            break;
        }
    return FMOD_OK;
}

FMOD_RESULT EventProject::getGroupByIndex(int index, bool, EventGroup** group) {
    if (!group) return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    ProjectImpl* p = static_cast<ProjectImpl*>(this);
    if (index < 0 || size_t(index) >= p->groups.size()) return FMOD_ERR_EVENT_NOTFOUND;
    *group = p->groups[index];
    return FMOD_OK;
}

FMOD_RESULT EventProject::getNumGroups(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    *count = int(static_cast<ProjectImpl*>(this)->groups.size());
    return FMOD_OK;
}

// Gives either an info handle, which names the definition and takes no slot, or an instance
// handle, which takes a slot and starts loading the group if that hasn't been done. The instance
// is handed out idle.
FMOD_RESULT EventProject::getEventByProjectID(unsigned int id, FMOD_EVENT_MODE mode, Event** event) {
    if (!event) return FMOD_ERR_INVALID_PARAM;
    *event = nullptr;
    ProjectImpl* p = static_cast<ProjectImpl*>(this);
    Kit* kit = gKit;
    EventDef* def = nullptr;
    // With a repeated id, the first event in the project's order is the one found.
    for (EventDef* e : p->events)
        if (e->id == id) {
            def = e;
            break;
        }
    if (!def) return FMOD_ERR_EVENT_NOTFOUND;
    if (mode & FMOD_EVENT_INFOONLY) {
        if (def->infoIndex < 0) return FMOD_ERR_EVENT_NOTFOUND;
        *event = InfoHandle(def->infoIndex);
        return FMOD_OK;
    }
    // A group still loading is refused here as well, since only loaded means the data is at hand.
    if ((mode & FMOD_EVENT_ERROR_ON_DISKACCESS) && !def->group->loaded) return FMOD_ERR_FILE_UNWANTED;
    // A free instance: a new one while the event has fewer than its limit, else the one that
    // ended longest ago.
    int count = 0, idle = -1, fresh = -1;
    // One pass counts the slots this event holds, finds its idle slot with the earliest end time
    // and notes the first slot no event holds.
    for (int i = 0; i < kMaxInstances; ++i) {
        const InstanceSlot& s = kit->instances[i];
        if (s.def == def) {
            ++count;
            if (s.state == INST_IDLE && (idle < 0 || s.endedAt < kit->instances[idle].endedAt)) idle = i;
        } else if (!s.def && fresh < 0) {
            fresh = i;
        }
    }
    // With a limit of 2 and one slot held, a free slot is taken; with two held, the idle one is
    // reused. If no free slot is left, an idle one is tried even below the limit. Busy instances
    // are never taken, so the call fails when all are in use.
    const int slot = count < def->maxInstances && fresh >= 0 ? fresh : idle;
    if (slot < 0) return FMOD_ERR_EVENT_FAILED;
    // Without its sample data (no preloaded bank, none on the disc) no instance can be had.
    if (!def->group->loaded && !def->group->loading && kit->LoadGroup(def->group, mode) != FMOD_OK)
        return FMOD_ERR_EVENT_FAILED;
    InstanceSlot& s = kit->instances[slot];
    // Outdates handles from the slot's earlier use, since InstanceOf compares generations. It must
    // come before the parameters copy the value and before InstanceHandle builds the new handle.
    s.gen++;
    s.def = def;
    s.state = INST_IDLE;
    s.channel = -1;
    s.volume = 1;
    s.fade = 1;
    s.paused = false;
    s.played = 0;
    // An instance handed out but never started keeps 0 and so ranks ahead of one with a later end
    // time when a slot is reused.
    s.endedAt = 0;
    s.pos = def->infoPos;
    s.vel = def->infoVel;
    s.orient = def->infoOrient;
    // Each parameter records the slot and its new generation, which ties it to this use of the
    // slot and not to an earlier one.
    for (size_t k = 0; k < def->params.size(); ++k) {
        s.values[k] = def->params[k].initial;
        s.params[k].slot = slot;
        s.params[k].gen = s.gen;
        s.params[k].index = int(k);
    }
    // The slot's group may still be attached from its last use, so it is taken out before being
    // set up again.
    s.group.Detach();
    s.group.name = def->name;
    s.group.volume = 1;
    s.group.paused = false;
    *event = InstanceHandle(slot);
    return FMOD_OK;
}

FMOD_RESULT EventProject::getName(char* name, int size) {
    if (!name || size < 1) return FMOD_ERR_INVALID_PARAM;
    snprintf(name, size_t(size), "%s", static_cast<ProjectImpl*>(this)->label.c_str());
    return FMOD_OK;
}

// The order matters: groups let go of their banks, slots let go of the definitions, and only then
// are events, groups and the project deleted.
FMOD_RESULT EventProject::release() {
    ProjectImpl* p = static_cast<ProjectImpl*>(this);
    Kit* kit = gKit;
    for (GroupImpl* g : p->groups) kit->FreeGroup(g);
    for (int i = 0; i < kMaxInstances; ++i) {
        InstanceSlot& s = kit->instances[i];
        // Idle slots keep pointing at their definition too, so all slots are searched. Clearing
        // def and raising the generation makes handles the caller still holds resolve to -1.
        if (s.def && s.def->project == p) {
            kit->EndInstance(i);
            s.def = nullptr;
            s.gen++;
        }
    }
    for (EventDef* e : p->events) {
        // The entry is nulled, not erased, because erasing would shift the indexes built into
        // other projects' info handles.
        if (e->infoIndex >= 0) kit->infos[e->infoIndex] = nullptr;
        Delete(e);
    }
    for (GroupImpl* g : p->groups) Delete(g);
    for (size_t i = 0; i < kit->projects.size(); ++i)
        if (kit->projects[i] == p) {
            kit->projects.erase(kit->projects.begin() + long(i));
            break;
        }
    Delete(p);
    return FMOD_OK;
}

// May return FMOD_OK while the bank is still being read; getState tells when it is ready.
FMOD_RESULT EventGroup::loadEventData(FMOD_EVENT_RESOURCE, FMOD_EVENT_MODE mode) {
    return gKit->LoadGroup(static_cast<GroupImpl*>(this), mode);
}

// A null event frees the whole group's data; otherwise just that instance is ended and the bank
// stays. An info handle is refused, as it lies outside the range InstanceOf accepts.
FMOD_RESULT EventGroup::freeEventData(Event* event, bool) {
    GroupImpl* g = static_cast<GroupImpl*>(this);
    if (!event) {
        gKit->FreeGroup(g);
        return FMOD_OK;
    }
    const int slot = InstanceOf(event);
    if (slot < 0) return FMOD_ERR_INVALID_HANDLE;
    if (gKit->instances[slot].def->group != g) return FMOD_ERR_INVALID_PARAM;
    gKit->EndInstance(slot);
    return FMOD_OK;
}

// A group whose bank failed has neither flag set and reports 0, the same as one that was never
// loaded.
FMOD_RESULT EventGroup::getState(FMOD_EVENT_STATE* state) {
    if (!state) return FMOD_ERR_INVALID_PARAM;
    GroupImpl* g = static_cast<GroupImpl*>(this);
    *state = g->loaded ? FMOD_EVENT_STATE_READY : g->loading ? FMOD_EVENT_STATE_LOADING : 0u;
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getNumEvents(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    *count = static_cast<GroupImpl*>(this)->count;
    return FMOD_OK;
}

FMOD_RESULT EventGroup::getName(char* name, int size) {
    if (!name || size < 1) return FMOD_ERR_INVALID_PARAM;
    // Longer names are cut to fit and still terminated; a size of 1 yields an empty string.
    snprintf(name, size_t(size), "%s", static_cast<GroupImpl*>(this)->name);
    return FMOD_OK;
}

FMOD_RESULT EventCategory::setPaused(bool paused) {
    CategoryImpl* c = static_cast<CategoryImpl*>(this);
    if (LogOn()) HostCallLog_Add("EventCategory(%s).setPaused(%d)", c->name, int(paused));
    c->group.paused = paused;
    // Pushes the new state out at once instead of leaving it to the next update.
    gKit->ApplyAll();
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getPaused(bool* paused) { return static_cast<CategoryImpl*>(this)->group.getPaused(paused); }

FMOD_RESULT EventCategory::setVolume(float volume) {
    CategoryImpl* c = static_cast<CategoryImpl*>(this);
    if (!Finite(volume)) return FMOD_ERR_INVALID_PARAM;
    if (LogOn()) HostCallLog_Add("EventCategory(%s).setVolume(%.3f)", c->name, volume);
    // Negative volumes become 0; there is no upper limit here, so values above 1 are kept.
    c->group.volume = volume < 0 ? 0 : volume;
    gKit->ApplyAll();
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getVolume(float* volume) { return static_cast<CategoryImpl*>(this)->group.getVolume(volume); }

// Hands out the group stored inside the category, so the pointer lasts only as long as the
// category, which EventSystem::release deletes.
FMOD_RESULT EventCategory::getChannelGroup(ChannelGroup** group) {
    if (!group) return FMOD_ERR_INVALID_PARAM;
    *group = &static_cast<CategoryImpl*>(this)->group;
    return FMOD_OK;
}

FMOD_RESULT EventCategory::getName(char* name, int size) {
    if (!name || size < 1) return FMOD_ERR_INVALID_PARAM;
    snprintf(name, size_t(size), "%s", static_cast<CategoryImpl*>(this)->name);
    return FMOD_OK;
}

} // namespace FMOD
