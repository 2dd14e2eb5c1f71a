/*
 * Owns the sound heaps, the kit's event system, and the tables of banks, groups, duckers and sound
 * records. The constructor brings up the kit and the emitter, Init builds groups and then duckers
 * from the settings descriptor, and Update does nothing before Init. Each Update runs the kit,
 * duckers, groups, banks, emitter and listeners in that order, as later steps use what earlier
 * ones worked out. Flush takes down the tables, and the destructor runs it before the kit and the
 * heaps go. One disc error at a time is held and reported through a callback.
 */
#include "sound/sound_mgr.h"

#include <cstring>

#include <cstdio>

#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/singleton.h"
#include "host/ax/ax.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/sc/sc.h"
#include "core/input/controller_mgr.h"
#include "render/camera_manager.h"
#include "sound/sound_desc.h"
#include "sound/sound_emitter.h"
#include "sound/sound_group.h"
#include "host/soundkit/soundkit.h"

namespace Cinder::Sound {

namespace {
// The sample-bank heap and the kit's pool are both cut from the sound heap: 0x280000 + 0x300000 =
// 0x580000, which leaves 0x40000 (256 KB) for everything else, before HostHeapSize, alignment and
// heap headers are counted. Raising either of the two calls for raising this one.
constexpr u32 kSoundHeapSize = 0x5C0000;
constexpr u32 kFsbHeapSize = 0x280000;
constexpr u32 kKitPoolSize = 0x300000;

// The fixed groups: name and index; the index is also the kit's event category.
struct FixedGroup {
    Cinder::Crc32 name;
    u32 index;
};
constexpr FixedGroup kFixedGroupTable[] = {
    {Cinder::Crc32("music"), 0},  {Cinder::Crc32("sfx"), 1},     {Cinder::Crc32("sfxui"), 2},
    {Cinder::Crc32("dialog"), 3}, {Cinder::Crc32("globaldialog"), 4}, {Cinder::Crc32("wiimote"), 5},
    {Cinder::Crc32("sfxattack"), 6},
};

// The value 8 gives 3. A value of 0 gives 32, which GetGroupByBit turns into null.
int TrailingZeros(u32 bit) {
    int n = 0;
    while (n < 32 && !(bit & (1u << n)))
        ++n;
    return n;
}
} // namespace

SoundMgr* SoundMgr_Get() {
    return Cinder::Singleton<SoundMgr, 12>::Instance();
}

SoundMgr::SoundMgr() {
    // reads of an earlier manager's banks still out there keep their bytes (they lie in its heaps)
    if (SoundBank::OrphanedReads() == 0) SoundBank::HeapsGone(false);
    // Lets the table hold two records per bucket on average before it grows.
    mSoundInfos.max_load_factor(2.0f);
    mpSoundHeap = Heap_NewInMem2(HostHeapSize(kSoundHeapSize), "FMOD Sound - Heap", ALIGN_8);
    {
        HeapScope scope(mpSoundHeap);
        const u32 fsbBytes = HostHeapSize(kFsbHeapSize);
        if (void* block = Heap_AllocAlign(mpSoundHeap, fsbBytes, ALIGN_32))
            mpFsbHeap = Heap_NewInPlace(block, fsbBytes, "FMOD FSB Heap");
        mpKitPool = Heap_AllocAlign(mpSoundHeap, kKitPoolSize, ALIGN_32);
        // The kit must be given its pool before the first of its objects is created, or it would
        // already have taken memory elsewhere.
        if (mpKitPool) FMOD_Memory_Initialize(mpKitPool, int(kKitPoolSize), nullptr, nullptr, nullptr, -1);
        if (FMOD_EventSystem_Create(&mpEventSystem) != FMOD_OK) mpEventSystem = nullptr;
        // The system belongs to the event system, so the destructor only drops this pointer.
        if (mpEventSystem) mpEventSystem->getSystemObject(&mpSystem);
        AXSetCompressor(0);
        if (mpSystem) {
            // The kit takes the speaker mode only before init, so this comes first.
            switch (SCGetSoundMode()) {
            case 0:
                mpSystem->setSpeakerMode(FMOD_SPEAKERMODE_MONO);
                break;
            case 2:
                mpSystem->setSpeakerMode(FMOD_SPEAKERMODE_PROLOGIC);
                break;
            default:
                mpSystem->setSpeakerMode(FMOD_SPEAKERMODE_STEREO);
                break;
            }
        }
        if (mpEventSystem) {
            u32 driverData[3] = {1, 1, 0};
            mpEventSystem->init(48, 4, driverData, 6);
        }
        if (mpSystem) {
            mpSystem->set3DSettings(1.0f, 1.0f, 1.0f);
            mpSystem->setStreamBufferSize(65536, 8);
        }
        SoundEmitter::Create();
    }
    // The script machine's objects are its own: they outlive the manager and its heaps.
    InitKestrelClass();
}

SoundMgr::~SoundMgr() {
    // Flush comes first: groups release their channel groups in it, and that needs a living event
    // system.
    Flush();
    {
        HeapScope scope(mpSoundHeap);
        if (mpEventSystem) mpEventSystem->release();
        mpEventSystem = nullptr;
        mpSystem = nullptr;
        SoundEmitter::Destroy();
        // Swapping with an empty container gives the storage back now. A clear() could keep it,
        // and the members' own destructors run only after this body, when the heaps are deleted.
        std::unordered_map<u32, SoundInfo*>().swap(mSoundInfos);
        std::vector<Request*>().swap(mRequests);
        std::vector<SoundDucker*>().swap(mDuckers);
    }
    // The sample-bank heap lies inside the sound heap: it goes first. A bank's read still in the disc
    // streamer's hands keeps its bytes when it completes.
    if (SoundBank::OrphanedReads() > 0) SoundBank::HeapsGone(true);
    if (mpFsbHeap) Heap_Delete(mpFsbHeap);
    if (mpSoundHeap) Heap_Delete(mpSoundHeap);
    mpSoundHeap = mpFsbHeap = nullptr;
}

void SoundMgr::DescsGoing() {
    if (!mpSettings || mpSettings == mpKeptSettings.get() || !DescMgr::IsGoing(mpSettings)) return;
    // The settings live in a descriptor that is about to go, so a copy takes its place. A second
    // call finds the copy in use and returns.
    mpKeptSettings = std::make_unique<SoundSettingsDesc>(*mpSettings);
    mpSettings = mpKeptSettings.get();
}

void SoundMgr::Init() {
    HostCallLog_Add("SoundMgr::Init()");
    mInitialised = 1;
    mpSettings = static_cast<const SoundSettingsDesc*>(DescMgr::FindID(
        int(Cinder::Crc32("soundsettings").Value()), int(Cinder::Crc32("soundsettings").Value())));
    if (mpBanks[0]) LoadBank(mpBanks[0]->GetKey());
    // The global voice-over bank: a raw bank, made only when its file is on the disc.
    char file[32], path[64];
    std::snprintf(file, sizeof file, "vo_%s.wii", SoundMgr_VoLanguageCode());
    std::snprintf(path, sizeof path, "%s/%s", "global/vo", file);
    if (CDVD_OnDisc(path)) {
        // A repeated Init keeps the bank it already has.
        if (!mpGlobalVoBank) {
            {
                HeapScope scope(mpSoundHeap);
                mpGlobalVoBank = new SoundBank(file, "global/vo", 0, Cinder::Crc32("globaldialog"));
            }
            LoadBank(Cinder::Crc32("globaldialog"));
        }
    } else if (NamesLinesOf(Cinder::Crc32("globaldialog"))) {
        OSReport("SoundMgr: the voice-over file '%s' is not on the disc; the global voices are off\n", path);
    }
    if (!mpSettings) {
        OSReport("SoundMgr::Init: no \"soundsettings\" descriptor; no sound groups\n");
        return;
    }
    // The count comes from data, so it is capped at the size of the array.
    const u32 groups = mpSettings->groupCount < SoundSettingsDesc::kMaxGroups ? mpSettings->groupCount
                                                                                : SoundSettingsDesc::kMaxGroups;
    for (u32 i = 0; i < groups; ++i)
        RegisterGroup(Cinder::Crc32::FromKey(mpSettings->groups[i]));
    const u32 duckers = mpSettings->duckerCount < SoundSettingsDesc::kMaxDuckers ? mpSettings->duckerCount
                                                                                   : SoundSettingsDesc::kMaxDuckers;
    // The groups must be registered by now: a ducker finds them by bit, and a name without a group
    // gives no bit.
    HeapScope scope(mpSoundHeap);
    for (u32 i = 0; i < duckers; ++i) {
        const SoundSettingsDucker& row = mpSettings->duckers[i];
        mDuckers.push_back(new SoundDucker(GetGroupBit(row.source), GetGroupBit(row.dest), row.factor, row.attack,
                                           row.release));
    }
}

void SoundMgr::Update(float dt) {
    if (!mInitialised) return;
    if (mpEventSystem) mpEventSystem->update();
    for (size_t i = 0; i < mDuckers.size(); ++i)
        mDuckers[i]->Update(dt);
    for (u32 i = 0; i < mGroupCount; ++i)
        if (mpGroups[i]) mpGroups[i]->Update(dt);
    if (mpGlobalVoBank) mpGlobalVoBank->Update(dt);
    if (mpDialogBank) mpDialogBank->Update(dt);
    if (mpWiimoteBank) mpWiimoteBank->Update(dt);
    ProcessSwapGroupLoads();
    for (u32 i = 0; i < mBankCount; ++i)
        if (mpBanks[i]) mpBanks[i]->Update(dt);
    // Comes after the banks, so that the slots see the load state the banks have reached in this
    // frame.
    if (SoundEmitter* emitter = SoundEmitter::mpSoundEmitter) emitter->Update(dt);
    UpdateListeners(dt);
}

void SoundMgr::UpdateListeners(float dt) {
    if (!mpSystem) return;
    const u32 n = CameraManager::mpMgr ? CameraManager::GetNumActiveViewports() : 0;
    // No camera manager means no listeners. The kit is told the number only when it changes.
    if (n != mListenerCount) {
        mListenerCount = u16(n);
        mpSystem->set3DNumListeners(int(n));
    }
    for (u32 i = 0; i < n; ++i) {
        const Viewport* vp = CameraManager::GetViewPort(i);
        const CamGame* cam = vp ? vp->GetCamera() : nullptr;
        if (!cam) continue;
        const Mtx_t& m = cam->mtx;
        FMOD_VECTOR pos = {m.m[3][0], m.m[3][1], m.m[3][2]};
        // The camera looks along minus its back row; the kit's coordinates are the engine's.
        FMOD_VECTOR forward = {-m.m[2][0], -m.m[2][1], -m.m[2][2]};
        FMOD_VECTOR up = {m.m[1][0], m.m[1][1], m.m[1][2]};
        FMOD_VECTOR velocity = {0, 0, 0};
        const bool single = mListenerCount == 1;
        if (single) {
            // The velocity is the way moved since the last frame over the time: from 10 to 10.5 in
            // 0.02 gives 25. A dt of 0 gives no speed instead of a division by zero.
            const float inv = dt > 0.0f ? 1.0f / dt : 0.0f;
            velocity = {(pos.x - mvLastListenerPos.x) * inv, (pos.y - mvLastListenerPos.y) * inv,
                        (pos.z - mvLastListenerPos.z) * inv};
            mvLastListenerPos.x = pos.x;
            mvLastListenerPos.y = pos.y;
            mvLastListenerPos.z = pos.z;
        }
        mpSystem->set3DListenerAttributes(int(i), &pos, single ? &velocity : nullptr, &forward, &up);
    }
}

void SoundMgr::RegisterGroup(Cinder::Crc32 name) {
    for (u32 i = 0; i < mGroupCount; ++i)
        if (mpGroups[i] && mpGroups[i]->mName == name) return;
    u32 index = ~0u;
    for (const FixedGroup& g : kFixedGroupTable)
        if (g.name == name) index = g.index;
    if (index == ~0u) {
        // The table holds the fixed groups only; the kit's categories are laid out for them.
        OSReport("SoundMgr::RegisterGroup: group %08x is not one of the %u sound groups; left out\n",
                 unsigned(name.Value()), unsigned(kFixedGroups));
        return;
    }
    if (mpGroups[index]) return;
    HeapScope scope(mpSoundHeap);
    // The index is both the place in the table and the bit: "sfxui" has index 2, so its mask value
    // is 4.
    mpGroups[index] = new SoundGroup(name, index);
    ++mGroupCount;
    mGroupMask |= 1u << index;
}

u32 SoundMgr::GetGroupBit(const char* names) const {
    u32 bits = 0;
    if (!names) return 0;
    const char* p = names;
    // Splits at spaces and bars: "music | sfxui" gives 1 | 4 = 5 when both are registered. Unknown
    // names add nothing, and separators at the end leave an empty name, which is skipped.
    while (*p) {
        while (*p == ' ' || *p == '|')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '|')
            ++p;
        if (p == start) continue;
        const Cinder::Crc32 key(start, unsigned(p - start), true);
        if (SoundGroup* g = GetGroupByName(key)) bits |= g->GetBit();
    }
    return bits;
}

SoundGroup* SoundMgr::GetGroupByBit(unsigned int bit) const {
    const int index = TrailingZeros(bit);
    return index < int(kFixedGroups) ? mpGroups[index] : nullptr;
}

SoundGroup* SoundMgr::GroupOfBit(u32 bit) const {
    return (mGroupMask & bit) ? GetGroupByBit(bit) : nullptr;
}

SoundGroup* SoundMgr::GetGroupByName(Cinder::Crc32 name) const {
    for (SoundGroup* g : mpGroups)
        if (g && g->mName == name) return g;
    return nullptr;
}

float SoundMgr::GetVolume(SoundGroups group) const {
    const SoundGroup* g = GroupOfBit(group);
    return g ? g->mvVolume : 0.0f;
}

void SoundMgr::SetGroupVolume(unsigned int mask, float volume) {
    for (u32 i = 0; i < kFixedGroups; ++i)
        if ((mask & (1u << i)) && mpGroups[i]) mpGroups[i]->SetVolume(volume);
}

void SoundMgr::SetGlobalVolumeFactor(float factor) {
    HostCallLog_Add("SoundMgr::SetGlobalVolumeFactor(%g)", factor);
    mvGlobalVolumeFactor = factor;
    for (SoundGroup* g : mpGroups)
        if (g) g->SetGlobalVolumeFactor(factor);
}

void SoundMgr::PauseAllSounds(int all) {
    HostCallLog_Add("SoundMgr::PauseAllSounds(%d)", all);
    SoundEmitter::RemoteSpeakerEnable(0);
    if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
    // Group 2, "sfxui", plays on unless everything is to pause.
    for (SoundGroup* g : mpGroups)
        if (g && (all || g->mIndex != 2)) g->Pause();
    ++mPauseCount;
    if (all) ++mFullPauseCount;
}

void SoundMgr::ResumeAllSounds() {
    HostCallLog_Add("SoundMgr::ResumeAllSounds()");
    // Both counts go down whichever kind of pause is ended, and a count that drops below 0 is put
    // back to 0. After a full pause and then a plain one the counts are 2 and 1: the first resume
    // brings back only "sfxui", the second all groups and the remote speakers.
    --mPauseCount;
    --mFullPauseCount;
    if (mFullPauseCount == 0) {
        if (SoundGroup* ui = mpGroups[2]) ui->Resume();
    } else if (mFullPauseCount < 0) {
        mFullPauseCount = 0;
    }
    if (mPauseCount == 0) {
        for (SoundGroup* g : mpGroups)
            if (g) g->Resume();
        SoundEmitter::RemoteSpeakerEnable(1);
    } else if (mPauseCount < 0) {
        mPauseCount = 0;
    }
}

void SoundMgr::ResumeGroup(unsigned int mask) {
    HostCallLog_Add("SoundMgr::ResumeGroup(%u)", mask);
    for (u32 i = 0; i < kFixedGroups; ++i)
        if ((mask & (1u << i)) && mpGroups[i]) mpGroups[i]->Resume();
}

SoundDucker* SoundMgr::GetDuckerBySource(unsigned int mask) const {
    // The mask must match exactly, and a ducker's mask is rebuilt from the source groups that
    // existed when it was made.
    for (SoundDucker* d : mDuckers)
        if (d->GetSourceGroupsMask() == mask) return d;
    return nullptr;
}

void SoundMgr::EnableDucking(int on) {
    // A disabled ducker is not frozen: it ignores its sources and eases back to 1, unless mForced
    // is set. Turning ducking on also enables a ducker made with source mask 64, which starts
    // disabled.
    for (SoundDucker* d : mDuckers)
        d->mDisabled = on ? 0 : 1;
}

void SoundMgr::AddSoundInfo(Cinder::Crc32 name, int event, int swapGroup, Cinder::Crc32 group,
                            Cinder::Crc32 subtitle, Cinder::Crc32 bank) {
    HeapScope scope(mpSoundHeap);
    auto it = mSoundInfos.find(name.Value());
    // A name registered twice keeps its first record; the later bank only becomes the fallback
    // that MakeReady turns to when the first bank is not loaded. A third bank replaces the second.
    if (it != mSoundInfos.end()) {
        it->second->mFallbackBankKey = bank;
        return;
    }
    mSoundInfos.emplace(name.Value(), new SoundInfo(name, event, swapGroup, group, subtitle, bank));
}

SoundInfo* SoundMgr::GetSoundInfo(Cinder::Crc32 name) const {
    auto it = mSoundInfos.find(name.Value());
    return it == mSoundInfos.end() ? nullptr : it->second;
}

int SoundMgr::Play(Cinder::Crc32 sound) {
    // The handle is lost when this returns, so the sound cannot be stopped or moved through it
    // later.
    FMOD::Event* event = nullptr;
    return SoundEmitter::Start(int(sound.Value()), nullptr, nullptr, &event);
}

int SoundMgr::Play(Cinder::Crc32 sound, const V_t* position) {
    FMOD::Event* event = nullptr;
    return SoundEmitter::Start(int(sound.Value()), position, nullptr, &event);
}

int SoundMgr::Play(Cinder::Crc32 sound, const V_t* position, FMOD::Event** event) {
    return SoundEmitter::Start(int(sound.Value()), position, nullptr, event);
}

void SoundMgr::StopAll() {
    // 48 is the number of channels the event system was initialised with.
    if (mpSystem)
        for (int i = 0; i < 48; ++i) {
            FMOD::Channel* channel = nullptr;
            if (mpSystem->getChannel(i, &channel) == FMOD_OK && channel) channel->stop();
        }
    // While a disc error is up, the banks' music is not flushed.
    if (!mDVDErrorCode)
        for (u32 i = 0; i < mBankCount; ++i)
            if (mpBanks[i]) mpBanks[i]->FlushMusic();
}

void SoundMgr::Flush() {
    HostCallLog_Add("SoundMgr::Flush()");
    mInitialised = 0;
    StopAll();
    DeleteVoBank(mpGlobalVoBank);
    DeleteVoBank(mpDialogBank);
    // Taken out of the queue first: a request's function may not run into a queue being torn down.
    std::vector<Request*> requests;
    requests.swap(mRequests);
    for (Request* r : requests)
        delete r;
    for (SoundBank*& bank : mpBanks) {
        if (!bank) continue;
        SoundBank* b = bank;
        // Emptied before Unload, so the table does not lead to a bank half taken down.
        bank = nullptr;
        b->Unload();
        delete b;
    }
    mBankCount = 0;
    for (SoundGroup*& g : mpGroups) {
        // Groups and duckers hold bare pointers to each other. Neither destructor follows them, so
        // their order is free, but both must be gone before the next Update.
        delete g;
        g = nullptr;
    }
    mGroupCount = 0;
    mNextGroupIndex = kFixedGroups;
    mGroupMask = 0;
    for (SoundDucker* d : mDuckers)
        delete d;
    mDuckers.clear();
    // The emitter's slots point at records: they go with them.
    if (SoundEmitter::mpSoundEmitter) SoundEmitter::mpSoundEmitter->ForgetRecords();
    for (auto& entry : mSoundInfos)
        delete entry.second;
    mSoundInfos.clear();
    mpSettings = nullptr;
    mpKeptSettings.reset();
}

void SoundMgr::SetDVDErrorCB(DVDErrorCB callback, void* user) {
    mpDVDErrorCB = callback;
    mpDVDErrorUser = user;
}

int SoundMgr::CallDVDError(int code) {
    const int status = FMOD_Wii_GetDriveStatus();
    ContentMgr::mErrorCode = status;
    // The first error holds until it is cancelled with its own code: music uses 1, raw sounds use
    // 2. A later call still stores and returns the drive status.
    if (mDVDErrorCode) return status;
    OSReport("SoundMgr::CallDVDError error[%i], dvdstatus=[%i]\n", code, status);
    // Status 1 is held as an error without telling the callback.
    if (status != 1 && mpDVDErrorCB) mpDVDErrorCB(status, mpDVDErrorUser);
    mDVDErrorCode = code;
    return status;
}

void SoundMgr::CancelDVDError(int code) {
    // A raw sound that recovers cannot take back an error raised by the music.
    if (mDVDErrorCode != code) return;
    ContentMgr::mErrorCode = 0;
    // Cleared before the call: the handler may report a new error at once.
    mDVDErrorCode = 0;
    if (mpDVDErrorCB) mpDVDErrorCB(0, mpDVDErrorUser);
}

} // namespace Cinder::Sound
