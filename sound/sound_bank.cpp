// Sound banks: event projects with their event groups' sample banks, and raw sample banks.
#include "sound/sound_bank.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/files/file.h"
#include "core/heap.h"
#include "core/script/script_mgr.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/soundkit/soundkit.h"
#include "sound/sound_desc.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

// A whole-file read by the disc streamer. When its bank goes away first, the read is orphaned and
// its completion frees the bytes.
struct SoundBank::DiscRead {
    SoundBank* bank;
    WiiFile* file;
    void* data;
    bool orphaned;
};

namespace {
constexpr FMOD_MODE kRawMode = FMOD_LOOP_OFF | FMOD_2D | FMOD_HARDWARE | FMOD_NONBLOCKING | FMOD_IGNORETAGS;
int gOrphans = 0;
bool gHeapsGone = false; // the sound manager deleted its heaps: late completions keep their bytes
// The orphaned reads, for a streamer that goes before they complete (one beyond the list is only counted).
constexpr int kListedOrphans = 16;
SoundBank::DiscRead* gOrphanList[kListedOrphans] = {};

bool IsVoiceKey(Cinder::Crc32 key) {
    return key == Cinder::Crc32("dialog") || key == Cinder::Crc32("globaldialog") ||
           key == Cinder::Crc32("wiimote");
}

FMOD_CREATESOUNDEXINFO RawInfo() {
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof info;
    info.initialsubsound = 1;
    return info;
}

// The read's end, shared by both completions: false when it was orphaned (and is now gone).
bool EndRead(SoundBank::DiscRead* read) {
    if (CFile* files = CFile::GetInstance()) files->CloseFile(read->file);
    read->file = nullptr;
    if (!read->orphaned) return true;
    for (SoundBank::DiscRead*& o : gOrphanList)
        if (o == read) o = nullptr;
    if (read->data && !gHeapsGone) Mem_Free(read->data);
    delete read;
    --gOrphans;
    return false;
}
} // namespace

SoundBank::SoundBank(const char* name, const char* folder, int isEventProject, Cinder::Crc32 key)
    : mIsEventProject(isEventProject ? 1 : 0), mKey(key) {
    std::snprintf(mFolder, sizeof mFolder, "%s", folder ? folder : "");
    if (isEventProject)
        std::snprintf(mFileName, sizeof mFileName, "%s.fev", name ? name : "");
    else
        std::snprintf(mFileName, sizeof mFileName, "%s", name ? name : "");
}

SoundBank::~SoundBank() {
    // Every outstanding load, not only one: the project and the sample banks go with the bank.
    while (mRefCount > 0)
        Unload();
}

int SoundBank::OrphanedReads() {
    return gOrphans;
}

void SoundBank::HeapsGone(bool gone) {
    gHeapsGone = gone;
}

const SfxEventGroupRow* SoundBank::GetRow(int row) const {
    const SfxEventGroupsDesc* desc = SfxEventGroups_Find(mKey);
    if (!desc || row < 0 || u32(row) >= desc->count || row >= kMaxRows) return nullptr;
    return &desc->rows[row];
}

int SoundBank::FindRow(int group) const {
    const SfxEventGroupsDesc* desc = SfxEventGroups_Find(mKey);
    if (!desc) return -1;
    const u32 n = desc->count < SfxEventGroupsDesc::kMaxRows ? desc->count : SfxEventGroupsDesc::kMaxRows;
    for (u32 i = 0; i < n; ++i)
        if (desc->rows[i].name == u32(group)) return int(i);
    return -1;
}

int SoundBank::IsSwapGroupLoaded(int group) const {
    const int row = FindRow(group);
    return row >= 0 && maGroupRefs[row] > 0;
}

void SoundBank::FsbPath(int row, char* path, size_t size) const {
    const SfxEventGroupRow* r = GetRow(row);
    std::snprintf(path, size, "%s/%s.fsb", mFolder, r ? r->fsb : "");
}

SoundBank::DiscRead* SoundBank::StartRead(const char* path, void (*done)(void*), int priority, void** data,
                                          u32* size) {
    *data = nullptr;
    *size = 0;
    CFile* files = CFile::GetInstance();
    WiiFile* file = files ? files->OpenFile(path, 0) : nullptr;
    if (!file) {
        OSReport("SoundBank: %s is not on the disc\n", path);
        return nullptr;
    }
    const u32 length = files->Length(file);
    void* bytes = length ? Heap_AllocAlign(SoundMgr_Get()->GetSampleBankHeap(), (length + 31) & ~31u, ALIGN_32)
                         : nullptr;
    if (!bytes) {
        OSReport("SoundBank: %s (%u bytes) does not fit the sample-bank heap\n", path, length);
        files->CloseFile(file);
        return nullptr;
    }
    DiscRead* read;
    {
        HeapScope scope(SoundMgr_Get()->GetSoundHeap());
        read = new DiscRead{this, file, bytes, false};
    }
    *data = bytes;
    *size = length;
    IopStreamer* streamer = StreamMgr::Exists() ? StreamMgr::GetIopStreamer() : nullptr;
    if (streamer && streamer->AddRequest(file, Cinder::Crc32(path).Value(), 0, length, bytes, done, read, priority))
        return read;
    // no streamer (tools, tests): read at once
    if (files->Read(file, static_cast<char*>(bytes), length) != length)
        OSReport("SoundBank: %s: the read came short\n", path);
    done(read);
    return nullptr; // already complete
}

bool SoundBank::DropRead(DiscRead*& read) {
    if (!read) return false;
    DiscRead* r = read;
    read = nullptr;
    IopStreamer* streamer = StreamMgr::Exists() ? StreamMgr::GetIopStreamer() : nullptr;
    if (streamer && (streamer->RemoveRequestOf(FevLoadedCB, r) || streamer->RemoveRequestOf(FsbLoadedCB, r))) {
        if (CFile* files = CFile::GetInstance()) files->CloseFile(r->file);
        Mem_Free(r->data);
        delete r;
        return true;
    }
    // in the streamer's hands: its completion frees the bytes
    r->orphaned = true;
    r->bank = nullptr;
    ++gOrphans;
    for (DiscRead*& o : gOrphanList)
        if (!o) {
            o = r;
            break;
        }
    return true;
}

void SoundBank::StreamerGone() {
    // its requests went with it: no orphan completes now. What one holds goes, unless it went with the
    // heaps of the manager that left it.
    for (DiscRead*& r : gOrphanList) {
        if (r && !gHeapsGone) {
            if (CFile* files = CFile::GetInstance()) files->CloseFile(r->file);
            if (r->data) Mem_Free(r->data);
            delete r;
        }
        r = nullptr;
    }
    gOrphans = 0;
}

void SoundBank::FevLoadedCB(void* user) {
    auto* read = static_cast<DiscRead*>(user);
    if (!EndRead(read)) return;
    SoundBank* bank = read->bank;
    bank->mpProjectRead = nullptr;
    if (bank->mLoadState == LOADING) bank->mLoadState = PROJECT_READ;
    delete read;
}

void SoundBank::FsbLoadedCB(void* user) {
    auto* read = static_cast<DiscRead*>(user);
    if (!EndRead(read)) return;
    SoundBank* bank = read->bank;
    bank->mpFsbRead = nullptr;
    bank->mFsbStep = FSB_READ;
    bank->mGroupLoadState = kGroupLoading;
    delete read;
}

void SoundBank::Load() {
    ++mRefCount;
    if (mLoadState != NOT_LOADED) return;
    mLoadState = LOADING;
    // This project is read into the bank's own memory, whatever the last one came from.
    mInMemory = 0;
    if (mIsEventProject)
        ReadProject();
    else
        OpenRaw(true);
}

void SoundBank::ReadProject() {
    char path[64];
    std::snprintf(path, sizeof path, "%s/%s", mFolder, mFileName);
    void* data = nullptr;
    u32 size = 0;
    mpProjectRead = StartRead(path, FevLoadedCB, 1, &data, &size);
    if (!data) {
        mLoadState = NOT_LOADED; // its sounds do not play; a project from a data set may still come
        return;
    }
    mpProjectData = data;
    mProjectSize = size;
}

void SoundBank::LoadWiimoteFsb() {
    ++mRefCount;
    if (mLoadState != NOT_LOADED) return;
    mLoadState = LOADING;
    OpenRaw(false);
}

// The paths handed to the kit are not put through the name mapper: the disc finds a name in any case
// and with either slash, and the kit matches sample-bank names without case.
int SoundBank::OpenRaw(bool stream) {
    FMOD::System* system = SoundMgr_Get()->GetSystem();
    char path[64];
    std::snprintf(path, sizeof path, "%s/%s", mFolder, mFileName);
    FMOD_CREATESOUNDEXINFO info = RawInfo();
    FMOD_RESULT r = FMOD_ERR_UNINITIALIZED;
    if (system)
        r = stream ? system->createStream(path, kRawMode, &info, &mpSound)
                   : system->createSound(path, kRawMode, &info, &mpSound);
    if (r != FMOD_OK) {
        OSReport("SoundBank: cannot open %s (%d)\n", path, int(r));
        mpSound = nullptr;
    }
    return int(r);
}

int SoundBank::Reload() {
    if (mIsEventProject) return 0;
    if (mpSound) mpSound->release();
    mpSound = nullptr;
    FMOD::System* system = SoundMgr_Get()->GetSystem();
    if (!system) return int(FMOD_ERR_UNINITIALIZED);
    char path[64];
    std::snprintf(path, sizeof path, "%s/%s", mFolder, mFileName);
    FMOD_CREATESOUNDEXINFO info = RawInfo();
    FMOD_RESULT r = system->createStream(path, kRawMode, &info, &mpSound);
    if (r != FMOD_OK) {
        if (mpSound) mpSound->release();
        mpSound = nullptr;
        return int(r);
    }
    FMOD_OPENSTATE open = FMOD_OPENSTATE_LOADING;
    r = mpSound->getOpenState(&open, nullptr, nullptr);
    if (r != FMOD_OK) {
        mpSound->release();
        mpSound = nullptr;
    } else {
        mLoadState = LOADING;
    }
    return int(r);
}

void SoundBank::Load(void* data, unsigned int size) {
    ++mRefCount;
    if (mLoadState != NOT_LOADED) return;
    mInMemory = 1;
    mpProjectData = data;
    mProjectSize = size;
    if (SetupFev()) return;
    // The memory is the caller's again once this returns (a data set gives it back to the heap right
    // after its fix-up): a refused project is not kept to be tried again from it. The bank stays
    // unloaded, and the next load tries afresh.
    mpProjectData = nullptr;
    mProjectSize = 0;
    mLoadState = NOT_LOADED;
}

bool SoundBank::SetupFev() {
    FMOD::EventSystem* events = SoundMgr_Get()->GetEventSystem();
    if (!events || !mpProjectData) return false;
    char media[32];
    std::snprintf(media, sizeof media, "%s/", mFolder);
    events->setMediaPath(media);
    FMOD_EVENT_LOADINFO info = {};
    info.size = sizeof info;
    info.loadfrommemory_length = mProjectSize;
    const FMOD_RESULT r = events->load(mpProjectData, &info, &mpProject);
    if (r != FMOD_OK) {
        mpProject = nullptr;
        if (r != FMOD_ERR_FILE_BAD) return false; // tried again at the next update
        // A damaged project stays damaged: reported by the kit, given up instead of retried each frame.
        OSReport("SoundBank: event project %s/%s is damaged; its sounds do not play\n", mFolder, mFileName);
        if (!mInMemory) Mem_Free(mpProjectData);
        mpProjectData = nullptr;
        mLoadState = NOT_LOADED;
        return false;
    }
    if (!mInMemory) Mem_Free(mpProjectData);
    mpProjectData = nullptr;
    LoadAllGroup();
    mLoadState = LOADED;
    return true;
}

void SoundBank::LoadAllGroup() {
    for (s8& ref : maGroupRefs)
        ref = 0;
    const SfxEventGroupsDesc* desc = SfxEventGroups_Find(mKey);
    if (!desc) return;
    const u32 n = desc->count < SfxEventGroupsDesc::kMaxRows ? desc->count : SfxEventGroupsDesc::kMaxRows;
    for (u32 i = 0; i < n; ++i) {
        const SfxEventGroupRow& row = desc->rows[i];
        if (!row.music) continue;
        FMOD::EventGroup* group = nullptr;
        if (!mpProject || mpProject->getGroupByIndex(row.index, false, &group) != FMOD_OK || !group) continue;
        if (group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT) != FMOD_OK)
            group->freeEventData(nullptr, true);
        else
            maGroupRefs[i] = 1;
    }
    NextStaticRow();
}

// The static rows load one after the other, each once the one before is set up (every static row
// is loaded with the project, not only the last).
void SoundBank::NextStaticRow() {
    if (!mpProject || mGroupLoadState == kGroupLoading) return;
    const SfxEventGroupsDesc* desc = SfxEventGroups_Find(mKey);
    if (!desc) return;
    const u32 n = desc->count < SfxEventGroupsDesc::kMaxRows ? desc->count : SfxEventGroupsDesc::kMaxRows;
    for (u32 i = 0; i < n; ++i) {
        const SfxEventGroupRow& row = desc->rows[i];
        if (!row.isStatic || row.music || maGroupRefs[i] != 0 || maGroupSounds[i]) continue;
        if (mStaticTried & (u64(1) << i)) continue;
        mStaticTried |= u64(1) << i;
        mLoadingRow = int(i);
        mFsbStep = FSB_START;
        mGroupLoadState = kGroupLoading;
        return;
    }
}

void SoundBank::StartFsbRead() {
    const SfxEventGroupRow* r = GetRow(mLoadingRow);
    char path[64];
    FsbPath(mLoadingRow, path, sizeof path);
    mFsbStep = FSB_READING;
    mFsbOwned = 1; // a static row's bytes as much as a requested one's
    void* data = nullptr;
    u32 size = 0;
    mpFsbRead = StartRead(path, FsbLoadedCB, r && r->heap == 1 ? 2 : 1, &data, &size);
    if (!data) {
        // Not read (missing, or no room): the requester is told at once; the group is not loaded.
        FinishGroupLoad(false);
        return;
    }
    mpFsbData = data;
    mFsbSize = size;
}

void SoundBank::SetupFsb() {
    const int row = mLoadingRow;
    const SfxEventGroupRow* r = GetRow(row);
    FMOD::EventGroup* group = nullptr;
    if (r && mpProject) mpProject->getGroupByIndex(r->index, false, &group);
    SoundMgr* mgr = SoundMgr_Get();
    FMOD::System* system = mgr->GetSystem();
    FMOD::EventSystem* events = mgr->GetEventSystem();
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof info;
    info.length = mFsbSize;
    char path[64];
    FsbPath(row, path, sizeof path);
    FMOD::Sound* sound = nullptr;
    bool ok = r && group && system && events &&
              system->createSound(static_cast<const char*>(mpFsbData),
                                  FMOD_OPENMEMORY_POINT | FMOD_LOWMEM | FMOD_CREATECOMPRESSEDSAMPLE, &info,
                                  &sound) == FMOD_OK &&
              sound && events->preloadFSB(path, 0, sound) == FMOD_OK;
    if (ok && group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_ERROR_ON_DISKACCESS) != FMOD_OK) {
        events->unloadFSB(path, 0);
        ok = false;
    }
    if (!ok) {
        // A sample bank the kit refuses leaves its group unloaded, and its bytes go back.
        OSReport("SoundBank: sample bank %s could not be set up; its group's sounds do not play\n", path);
        if (sound) sound->release();
        if (mFsbOwned && mpFsbData) Mem_Free(mpFsbData);
        mpFsbData = nullptr;
        FinishGroupLoad(false);
        return;
    }
    maGroupSounds[row] = sound;
    // The bank owns the bytes it read itself, never a data set's or its caller's.
    if (mFsbOwned)
        maGroupData[row] = mpFsbData;
    else
        maLentData[row] = mpFsbData;
    mpFsbData = nullptr;
    maGroupRefs[row] = 1;
    FinishGroupLoad(true);
}

// Last in every path that calls it: the requester's callback may unload or delete the bank.
void SoundBank::FinishGroupLoad(bool) {
    mLoadingRow = -1;
    mFsbSize = 0;
    mFsbStep = FSB_DONE;
    mGroupLoadState = kGroupIdle;
    NextStaticRow();
    Notify();
}

void SoundBank::Notify() {
    HeldFunction function = std::move(mReadyFunction);
    void (*callback)(void*) = mpReadyCallback;
    void* user = mpReadyUser;
    mpReadyCallback = nullptr;
    mpReadyUser = nullptr;
    function.CallLater();
    if (callback) callback(user);
}

int SoundBank::LoadSwapGroupData(int group, int load, VM::VMObject* function, void (*callback)(void*), void* user,
                                 void* data, unsigned int size) {
    HostCallLog_Add("SoundBank::LoadSwapGroupData(%08x, %d, %d, %u bytes, data %08x)", mKey.Value(), group, load,
                    size, data ? Cinder::Crc32(data, size, false).Value() : 0);
    const int row = FindRow(group);
    if (row < 0) return 0;
    const SfxEventGroupRow* r = GetRow(row);
    if (!load) {
        if (maGroupRefs[row] == 1) {
            UnloadFsb(row);
            if (!r->music) maGroupRefs[row] = 0;
        } else if (maGroupRefs[row] > 1 && maGroupRefs[row] != kGroupRefsSaturated) {
            --maGroupRefs[row];
        }
        return 1;
    }
    if (maGroupRefs[row] != 0) {
        if (maGroupRefs[row] != kGroupRefsSaturated) ++maGroupRefs[row];
        if (function) DScriptMgr::DelayedCall(function, 0, 0);
        if (callback) callback(user);
        return 1;
    }
    // One group at a time: the manager offers requests only to idle banks; a data set's bytes wait
    // for nothing, so the row being read gives way to them and is read again after: a static row by the
    // bank itself, a requested one through the manager's queue, its requester told once it is loaded.
    HeldFunction lostFunction;
    void (*lostCallback)(void*) = nullptr;
    void* lostUser = nullptr;
    u32 requeueGroup = 0; // the name of a requested row that gave way
    if (mGroupLoadState == kGroupLoading) {
        if (!data) return 0;
        if (!DropRead(mpFsbRead) && mpFsbData && mFsbOwned) Mem_Free(mpFsbData);
        mpFsbData = nullptr;
        lostFunction = std::move(mReadyFunction);
        lostCallback = mpReadyCallback;
        lostUser = mpReadyUser;
        const SfxEventGroupRow* lost = GetRow(mLoadingRow);
        if (lost && mLoadingRow != row) {
            if (!lost->isStatic || lostFunction.Get() || lostCallback)
                requeueGroup = lost->name;
            else
                mStaticTried &= ~(u64(1) << mLoadingRow);
        }
        mGroupLoadState = kGroupIdle;
        mFsbStep = FSB_DONE;
    }
    mReadyFunction.Reset(function);
    mpReadyCallback = callback;
    mpReadyUser = user;
    mLoadingRow = row;
    if (!data) {
        mFsbStep = FSB_START;
        mGroupLoadState = kGroupLoading;
        return 1;
    }
    mFsbOwned = 0;
    mpFsbData = data;
    mFsbSize = size;
    const Cinder::Crc32 key = mKey;
    SetupFsb();
    if (requeueGroup) {
        // Back where it was: ahead of its requester's own unload that may be waiting behind it.
        SoundMgr_Get()->HandleEventGroup(int(requeueGroup), int(key.Value()), 1, lostFunction.Get(),
                                         lostCallback, lostUser, true);
        return 1;
    }
    lostFunction.CallLater();
    if (lostCallback) lostCallback(lostUser);
    return 1;
}

void SoundBank::UnloadFsb(int row) {
    const SfxEventGroupRow* r = GetRow(row);
    FMOD::EventGroup* group = nullptr;
    if (r && mpProject && mpProject->getGroupByIndex(r->index, false, &group) == FMOD_OK && group)
        group->freeEventData(nullptr, true);
    char path[64];
    FsbPath(row, path, sizeof path);
    if (FMOD::EventSystem* events = SoundMgr_Get()->GetEventSystem())
        if (events->unloadFSB(path, 0) != FMOD_OK) return;
    if (maGroupSounds[row]) maGroupSounds[row]->release();
    maGroupSounds[row] = nullptr;
    if (maGroupData[row]) Mem_Free(maGroupData[row]);
    maGroupData[row] = nullptr;
    maLentData[row] = nullptr;
}

void SoundBank::ReleaseSwapGroupData(int group, const void* data) {
    LoadSwapGroupData(group, 0, nullptr, nullptr, nullptr, nullptr, 0);
    const int row = FindRow(group);
    if (row < 0 || !data || maLentData[row] != data) return;
    // The others' requests are made again: the first reads the sample bank, the rest count.
    const int others = maGroupRefs[row];
    UnloadFsb(row);
    if (maLentData[row]) {
        OSReport("SoundBank: sample bank of group %08x could not be released\n", unsigned(group));
        return;
    }
    maGroupRefs[row] = 0;
    for (int i = 0; i < others; ++i)
        SoundMgr_Get()->HandleEventGroup(group, int(mKey.Value()), 1, nullptr, nullptr, nullptr, true);
}

void SoundBank::UnloadSwapGroups() {
    for (int row = 0; row < kMaxRows; ++row) {
        const SfxEventGroupRow* r = GetRow(row);
        if (!r || r->isStatic) continue;
        if (maGroupRefs[row] == 1) {
            FMOD::EventGroup* group = nullptr;
            if (mpProject && mpProject->getGroupByIndex(r->index, false, &group) == FMOD_OK && group)
                group->freeEventData(nullptr, true);
            if (!r->music) {
                maGroupRefs[row] = 0;
                UnloadFsb(row);
            }
        } else if (maGroupRefs[row] > 1 && maGroupRefs[row] != kGroupRefsSaturated) {
            --maGroupRefs[row];
        }
    }
}

void SoundBank::FlushMusic() {
    if (!mpProject) return;
    for (int row = 0; row < kMaxRows; ++row) {
        const SfxEventGroupRow* r = GetRow(row);
        FMOD::EventGroup* group = nullptr;
        if (r && r->music && mpProject->getGroupByIndex(r->index, false, &group) == FMOD_OK && group)
            group->freeEventData(nullptr, true);
    }
}

void SoundBank::GotoDvdErrorStateAndReload() {
    if (mIsEventProject) return;
    mReloadStep = 1;
    mLoadState = RELOAD;
}

void SoundBank::Unload() {
    if (mRefCount < 1) return;
    --mRefCount;
    if (SfxEventGroups_Find(mKey))
        for (int row = 0; row < kMaxRows; ++row) {
            if (maGroupRefs[row] <= 0 || maGroupRefs[row] == kGroupRefsSaturated) continue;
            --maGroupRefs[row];
            const SfxEventGroupRow* r = GetRow(row);
            if (maGroupRefs[row] == 0 && !(r && r->music) && !IsVoiceKey(mKey)) UnloadFsb(row);
        }
    if (mRefCount > 0) return;
    // The last unload: a group whose requests are still counted loses its sample bank with the
    // project (nothing could release it later, and the next load starts every count at 0).
    for (int row = 0; row < kMaxRows; ++row) {
        if (maGroupSounds[row]) UnloadFsb(row);
        maGroupRefs[row] = 0;
    }
    mLoadState = NOT_LOADED;
    mStaticTried = 0;
    // reads and a group load still under way end here; a requester still waiting is told
    if (!DropRead(mpProjectRead) && !mInMemory && mpProjectData) Mem_Free(mpProjectData);
    mpProjectData = nullptr;
    if (mpProject) {
        mpProject->release();
        mpProject = nullptr;
    }
    if (mpSound) {
        mpSound->release();
        mpSound = nullptr;
    }
    if (mGroupLoadState == kGroupLoading) {
        if (!DropRead(mpFsbRead) && mpFsbData && mFsbOwned) Mem_Free(mpFsbData);
        mpFsbData = nullptr;
        FinishGroupLoad(false);
    }
}

void SoundBank::Update(float) {
    SoundMgr* mgr = SoundMgr_Get();
    if (mgr->IsInDVDError()) {
        if (mReloadStep == 1) {
            if (Reload() == 0) mReloadStep = 2;
        } else if (mReloadStep == 2 && mLoadState == LOADED) {
            mReloadStep = 0;
            mgr->CancelDVDError(2);
        }
    }
    if (mLoadState == PROJECT_READ) {
        SetupFev();
    } else if (mLoadState == LOADING && !mIsEventProject && mpSound) {
        FMOD_OPENSTATE open = FMOD_OPENSTATE_LOADING;
        if (mpSound->getOpenState(&open, nullptr, nullptr) == FMOD_ERR_FILE_DISKEJECTED) {
            mgr->CallDVDError(2);
            mReloadStep = 1;
        } else if (open == FMOD_OPENSTATE_READY) {
            mLoadState = LOADED;
        }
    }
    if (mGroupLoadState != kGroupLoading || !mIsEventProject) return;
    if (mFsbStep == FSB_START) {
        StartFsbRead();
    } else if (mFsbStep == FSB_READ) {
        if (!mpProject) {
            // the bank was unloaded during the read: the bytes go back and the requester is told
            if (mFsbOwned && mpFsbData) Mem_Free(mpFsbData);
            mpFsbData = nullptr;
            FinishGroupLoad(false);
        } else {
            SetupFsb();
        }
    }
}

} // namespace Cinder::Sound
