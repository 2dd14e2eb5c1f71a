// The script class "soundmgr": scripts start, stop and place sounds, load event groups and set the
// groups' volumes through the global of that name. Events are handed to scripts as userdata holding
// the event handle (the sound kit's handles fit in 32 bits and are checked on every call).
#include <cmath>
#include <cstdio>

#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "host/soundkit/soundkit.h"
#include "sound/sound_emitter.h"
#include "sound/sound_group.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

// Null means there is no class table, which is what makes InitKestrelClass build one. While set,
// it is held by a lock on the script object.
KeptClassTable SoundMgr_pClassTable; // the sound manager outlives script machines

namespace {
// One channel variable per remote: the emitter writes the channel into it when the sound starts
// and reads it until the sound ends, so it lives as long as the class.
FMOD::Channel* gaRemoteChannels[SoundEmitter::kRemotes] = {};

// Slot 1 is the first argument a script writes, as the object itself is counted before it.
// Anything but userdata gives null, which the callers here check or pass on to the emitter.
FMOD::Event* EventArg(int slot) {
    return VM::IsUserdata(slot) ? static_cast<FMOD::Event*>(VM::GetUserdata(slot)) : nullptr;
}
// The slot's bits without any type check, used for hashed names and for flags, where any value but
// 0 is true. Numbers go through NumberArg.
u32 Raw(int slot) {
    return VM::GetStack(slot)->value;
}
float NumberArg(int slot) {
    return ScriptArg::NumberOr(slot, 0.0f);
}
// Null when the slot holds no string, so each caller tests the result before using it.
const char* StringArg(int slot) {
    VM::VMObject* s = VM::IsString(slot) ? VM::GetString(slot) : nullptr;
    return s ? s->Text() : nullptr;
}
// A volume clamped to 0..1; a value that is no number counts as 0.
float Volume01(int slot) {
    const float v = NumberArg(slot);
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The argument count picks the form: 2 is the sound alone, 3 adds a position table, 5 adds x, y
// and z. The object is included, hence nargs - 1 in the error.
void DPlay(int nargs, int result) {
    // Starts as null, so if Play hands back no event the script gets a null handle, which stop,
    // pause, setvolume and isplaying ignore.
    FMOD::Event* event = nullptr;
    const Cinder::Crc32 sound = Cinder::Crc32::FromKey(Raw(1));
    if (nargs == 2) {
        SoundMgr_Get()->Play(sound, nullptr, &event);
    } else if (nargs == 3) {
        V_t position = {};
        // A third argument that is no table still plays the sound with a position, at the origin.
        if (VM::IsTable(2)) DScriptMgr::Table2PosAngle(VM::GetTable(2), &position, nullptr);
        SoundMgr_Get()->Play(sound, &position, &event);
    } else if (nargs == 5) {
        V_t position = {};
        position.x = NumberArg(2);
        position.y = NumberArg(3);
        position.z = NumberArg(4);
        SoundMgr_Get()->Play(sound, &position, &event);
    } else {
        VM::Error("soundmgr:play() : no overloaded function takes %i parameters", nargs - 1);
        return;
    }
    VM::ReturnUserdata(result, event);
}

// Without a flag the event may fade out; a flag other than 0 ends it at once.
void DStop(int nargs, int) {
    FMOD::Event* event = EventArg(1);
    if (nargs == 2) {
        if (event) event->stop(false);
    } else if (nargs == 3) {
        if (event) event->stop(Raw(2) != 0);
    } else {
        VM::Error("soundmgr:stop() : no overloaded function takes %i parameters", nargs - 1);
    }
}

void DPause(int, int) {
    if (FMOD::Event* event = EventArg(1)) event->setPaused(Raw(2) != 0);
}

void DStopAll(int, int) {
    SoundMgr_Get()->StopAll();
}

void DSetVolume(int, int result) {
    // The number is passed on as it is, unlike the group volumes, which Volume01 clamps to 0..1.
    if (FMOD::Event* event = EventArg(1)) event->setVolume(NumberArg(2));
    VM::ReturnNil(result);
}

void DIsPlaying(int, int result) {
    FMOD_EVENT_STATE state = 0;
    FMOD::Event* event = EventArg(1);
    // A handle whose event has gone makes getState fail; the state is then reset, so the script
    // sees false and not leftover bits.
    if (!event || event->getState(&state) != FMOD_OK) state = 0;
    VM::ReturnBool(result, (state & FMOD_EVENT_STATE_PLAYING) ? 1 : 0);
}

void DEnableDucking(int, int) {
    SoundMgr_Get()->EnableDucking(Raw(1) != 0);
}

// The script function and the bank are optional. With no bank given the key stays 0 and any bank
// of the list may take the request. Nothing is loaded here: the function is held by the queued
// request.
void DHandleEventGroup(int nargs, int result) {
    VM::ReturnNil(result);
    const int group = int(Raw(1));
    const int load = int(Raw(2));
    VM::VMObject* function = nullptr;
    int bank = 0;
    if (nargs >= 4 && VM::IsFunction(3)) function = VM::GetFunction(3);
    if (nargs >= 5) bank = int(Raw(4));
    SoundMgr_Get()->HandleEventGroup(group, bank, load, function, nullptr, nullptr);
}

void DPlayOnRemote(int, int result) {
    VM::ReturnNil(result);
    const float n = NumberArg(2);
    // Scripts count remotes from 1. The test is negated so that NaN is refused too, before the
    // number is turned into an array index.
    if (!(n >= 1.0f && n < float(SoundEmitter::kRemotes + 1))) {
        VM::Error("soundmgr:playonremote() : remote %g is not 1 to %d", double(n), SoundEmitter::kRemotes);
        return;
    }
    // The fraction is cut off: 1 gives index 0, and 2.5 gives 1.5 and so index 1. The upper bound
    // above keeps the result below kRemotes.
    const int remote = int(n - 1.0f);
    // The remote's previous sound gives way to the new one.
    SoundEmitter::Cancel(&gaRemoteChannels[remote]);
    SoundEmitter::Start(int(Raw(1)), &gaRemoteChannels[remote], remote);
}

void DLoadWiimoteFsb(int, int result) {
    VM::ReturnNil(result);
    const char* name = StringArg(1);
    const char* folder = StringArg(2);
    if (!name || !folder) {
        VM::Error("soundmgr:loadwiimotefsb() : give the bank's name and folder");
        return;
    }
    // Reached only with both strings present, so a bad call leaves the speakers as they were.
    SoundEmitter::RemoteSpeakerEnable(1);
    SoundMgr_Get()->LoadWiimoteBank(name, folder, Cinder::Crc32("wiimote"));
}

// The sounds are cancelled before the bank is deleted, so that no channel still plays from data
// that is gone.
void DUnloadWiimoteFsb(int, int result) {
    SoundEmitter::RemoteSpeakerEnable(0);
    for (FMOD::Channel*& channel : gaRemoteChannels)
        SoundEmitter::Cancel(&channel);
    SoundMgr_Get()->UnloadWiimoteBank();
    VM::ReturnNil(result);
}

void DSetVolumeBg(int, int result) {
    SoundMgr_Get()->SetGroupVolume(SoundMgr::GROUP_MUSIC, Volume01(1));
    VM::ReturnNil(result);
}

// Scripts have one effects volume for three groups, so all three must be set together or interface
// and attack sounds would drift from the rest.
void DSetVolumeSfx(int, int result) {
    const float v = Volume01(1);
    SoundMgr* mgr = SoundMgr_Get();
    mgr->SetGroupVolume(SoundMgr::GROUP_SFX, v);
    mgr->SetGroupVolume(SoundMgr::GROUP_SFXUI, v);
    mgr->SetGroupVolume(SoundMgr::GROUP_SFXATTACK, v);
    VM::ReturnNil(result);
}

// Sets both dialog groups, that of the current world and the global one, to the same value.
void DSetVolumeVoice(int, int result) {
    const float v = Volume01(1);
    SoundMgr* mgr = SoundMgr_Get();
    mgr->SetGroupVolume(SoundMgr::GROUP_DIALOG, v);
    mgr->SetGroupVolume(SoundMgr::GROUP_GLOBALDIALOG, v);
    VM::ReturnNil(result);
}

// Returns 0 when the name is no string or the lookup writes no value.
void DGetEventParameter(int, int result) {
    float value = 0.0f;
    const char* name = StringArg(2);
    if (name) SoundEmitter::GetParameter(EventArg(1), name, &value, nullptr, nullptr);
    VM::ReturnNumber(result, value);
}

void DSetEventParameter(int, int result) {
    const char* name = StringArg(2);
    if (name) SoundEmitter::SetParameter(EventArg(1), name, NumberArg(3));
    VM::ReturnNil(result);
}

void DSetPosition(int, int result) {
    FMOD::Event* event = EventArg(1);
    V_t position = {};
    position.x = NumberArg(2);
    position.y = NumberArg(3);
    position.z = NumberArg(4);
    // The emitter gets the address of a local copy of the handle; a change it makes there does not
    // reach the script's userdata.
    SoundEmitter::SetPosition(&position, &event);
    VM::ReturnNil(result);
}

void DSetDuckerFactor(int, int result) {
    const float mask = NumberArg(1);
    // Converting a float outside the range of unsigned is undefined in C++, so negative numbers,
    // NaN and anything from 2^32 up are dropped first. A mask without a ducker is ignored.
    if (mask >= 0.0f && mask < 4294967296.0f)
        if (SoundDucker* d = SoundMgr_Get()->GetDuckerBySource(unsigned(mask))) d->mvFactor = NumberArg(2);
    VM::ReturnNil(result);
}
} // namespace

// Does nothing until the script machine exists. The class table is built once, but each call makes
// a new "soundmgr" global from it.
void SoundMgr::InitKestrelClass() {
    if (!VM::IsCreated()) return;
    if (!SoundMgr_pClassTable) {
        struct Fn {
            const char* name;
            int params;
            VM::NativeFn fn;
        };
        // The counts include the object: pause has 3 for object, event and flag. The entries with
        // -1 take a varying number, and play and stop check theirs themselves.
        static const Fn fns[] = {
            {"play", -1, DPlay},
            {"stop", -1, DStop},
            {"pause", 3, DPause},
            {"stopall", 1, DStopAll},
            {"setvolume", 3, DSetVolume},
            {"isplaying", -1, DIsPlaying},
            {"enableducking", 2, DEnableDucking},
            {"handleeventgroup", -1, DHandleEventGroup},
            {"playonremote", 3, DPlayOnRemote},
            {"loadwiimotefsb", 3, DLoadWiimoteFsb},
            {"unloadwiimotefsb", 1, DUnloadWiimoteFsb},
            {"setvolumebg", 2, DSetVolumeBg},
            {"setvolumesfx", 2, DSetVolumeSfx},
            {"setvolumevoice", 2, DSetVolumeVoice},
            {"geteventparameter", 3, DGetEventParameter},
            {"seteventparameter", 4, DSetEventParameter},
            {"setposition", 5, DSetPosition},
            {"setduckerfactor", -1, DSetDuckerFactor},
        };
        SoundMgr_pClassTable = VM::NewTable(nullptr);
        if (!SoundMgr_pClassTable) return;
        // Locked before the functions are added, so the table can't be collected while only this
        // C++ pointer refers to it.
        VM::LockObject(SoundMgr_pClassTable);
        for (const Fn& f : fns) {
            // The longest name, "soundmgr_geteventparameter", has 26 characters and fits; a much
            // longer one would be cut short by snprintf.
            char longName[48];
            std::snprintf(longName, sizeof longName, "soundmgr_%s", f.name);
            DScriptMgr::AddClassFunction(SoundMgr_pClassTable, f.name, longName, f.params, f.fn, nullptr);
        }
    }
    if (VM::VMObject* global = VM::NewTable(SoundMgr_pClassTable))
        VM::SetVarTable(Cinder::Crc32("soundmgr").Value(), global);
}

// Must run while the script machine still exists, because it unlocks an object of that machine.
// Clearing the pointer lets InitKestrelClass build a fresh table for the next machine.
void SoundMgr::DestroyKestrelClass() {
    if (SoundMgr_pClassTable) VM::UnlockObject(SoundMgr_pClassTable);
    SoundMgr_pClassTable = nullptr;
}

} // namespace Cinder::Sound
