// Sound banks. Stand-in until the banks land: an event project is loaded by the sound kit from the
// disc through its media path (the bank's folder), and an event group's samples are read by the kit
// when the group is loaded; a sample bank handed in from a data set is opened from memory. Raw banks
// open as streams (the remote bank whole) and are ready once the kit has opened them.
#include <cstdio>
#include <cstring>

#include "core/files/file.h"
#include "core/heap.h"
#include "core/script/script_mgr.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/soundkit/soundkit.h"
#include "sound/sound_bank.h"
#include "sound/sound_desc.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

namespace {
// FMOD_NONBLOCKING makes the open calls return before the file is open, so a sound handle from
// OpenRaw is not usable yet; Update polls its open state and only then sets LOADED.
constexpr FMOD_MODE kRawMode = FMOD_LOOP_OFF | FMOD_2D | FMOD_HARDWARE | FMOD_NONBLOCKING | FMOD_IGNORETAGS;

// Banks under these keys keep their groups' event data when Unload counts a group down to zero.
// AddSound in sound_desc.cpp tests the same three names, so the two lists must stay in step.
bool IsVoiceKey(Cinder::Crc32 key) {
    return key == Cinder::Crc32("dialog") || key == Cinder::Crc32("globaldialog") ||
           key == Cinder::Crc32("wiimote");
}
} // namespace

// An event project gets its extension here: "zone" becomes "zone.fev", while a raw bank's name is
// used as given. Null names become empty strings, and a name longer than its field is cut, not
// refused.
SoundBank::SoundBank(const char* name, const char* folder, int isEventProject, Cinder::Crc32 key)
    : mIsEventProject(isEventProject ? 1 : 0), mKey(key) {
    std::snprintf(mFolder, sizeof mFolder, "%s", folder ? folder : "");
    if (isEventProject)
        std::snprintf(mFileName, sizeof mFileName, "%s.fev", name ? name : "");
    else
        std::snprintf(mFileName, sizeof mFileName, "%s", name ? name : "");
}

// Each Unload takes one reference, so the loop ends at zero and the last pass releases the project
// and the sound, however many loads are outstanding.
SoundBank::~SoundBank() {
    while (mRefCount > 0)
        Unload();
}

// Null for a negative row, so a sound whose event group is -1 can be passed straight in. The
// kMaxRows test matters apart from the record's count, because the same row number indexes
// maGroupRefs and maGroupSounds.
const SfxEventGroupRow* SoundBank::GetRow(int row) const {
    const SfxEventGroupsDesc* desc = SfxEventGroups_Find(mKey);
    if (!desc || row < 0 || u32(row) >= desc->count || row >= kMaxRows) return nullptr;
    return &desc->rows[row];
}

// Turns a group's name key into its row number, the index used by the per-group arrays. The count
// comes from loaded data, so it is capped at the size of the row array before the search.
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

// Only a load that finds the bank NOT_LOADED starts any work; others just add a reference. A
// project that could not be read goes back to NOT_LOADED with its reference kept, so the next Load
// tries again and each Load still needs its own Unload.
void SoundBank::Load() {
    ++mRefCount;
    if (mLoadState != NOT_LOADED) return;
    mLoadState = LOADING;
    if (mIsEventProject)
        ReadProject();
    else
        OpenRaw(true);
}

// Brings the whole project file into memory but does not give it to the kit. That is left to
// Update, which sees PROJECT_READ and calls SetupFev.
void SoundBank::ReadProject() {
    char path[64];
    std::snprintf(path, sizeof path, "%s/%s", mFolder, mFileName);
    CFile* files = CFile::GetInstance();
    WiiFile* file = files ? files->OpenFile(path, 0) : nullptr;
    if (!file) {
        OSReport("SoundBank: event project %s is not on the disc\n", path);
        mLoadState = NOT_LOADED; // its sounds do not play; a project from a data set may still come
        return;
    }
    const u32 length = files->Length(file);
    // Rounds up to the 32-byte unit of Wii disc reads: 100 bytes give 131 & ~31 = 128, and 128
    // stays 128. Only the buffer grows; mProjectSize keeps the true length. An empty file
    // allocates nothing and ends in the failure branch.
    const u32 rounded = (length + 31) & ~31u;
    void* data = length ? Heap_AllocAlign(SoundMgr_Get()->GetSampleBankHeap(), rounded, ALIGN_32) : nullptr;
    if (data && files->Read(file, static_cast<char*>(data), length) == length) {
        mpProjectData = data;
        mProjectSize = length;
        mLoadState = PROJECT_READ; // set up at the next update
    } else {
        OSReport("SoundBank: cannot read event project %s (%u bytes)\n", path, length);
        if (data) Mem_Free(data);
        mLoadState = NOT_LOADED;
    }
    files->CloseFile(file);
}

void SoundBank::LoadWiimoteFsb() {
    ++mRefCount;
    if (mLoadState != NOT_LOADED) return;
    mLoadState = LOADING;
    OpenRaw(false);
}

// Both kinds of open share the mode and the path; the flag only chooses between streaming and
// loading whole. If the open fails, mpSound is null and Update has nothing to poll.
void SoundBank::OpenRaw(bool stream) {
    FMOD::System* system = SoundMgr_Get()->GetSystem();
    char path[64];
    std::snprintf(path, sizeof path, "%s/%s", mFolder, mFileName);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof info;
    info.initialsubsound = 1;
    FMOD_RESULT r = FMOD_ERR_UNINITIALIZED;
    if (system)
        r = stream ? system->createStream(path, kRawMode, &info, &mpSound)
                   : system->createSound(path, kRawMode, &info, &mpSound);
    if (r != FMOD_OK) {
        OSReport("SoundBank: cannot open %s (%d)\n", path, int(r));
        mpSound = nullptr;
    }
}

// The caller keeps ownership of the memory: mInMemory stops SetupFev and Unload from freeing it.
// Setup happens at once here, not at the next Update, and if the bank is already loaded or loading
// the data is ignored.
void SoundBank::Load(void* data, unsigned int size) {
    ++mRefCount;
    if (mLoadState != NOT_LOADED) return;
    mInMemory = 1;
    mpProjectData = data;
    mProjectSize = size;
    SetupFev();
}

// Hands the project to the event system, then loads its standing groups. On false the state is
// left alone, so a project in PROJECT_READ is tried again at each Update.
bool SoundBank::SetupFev() {
    FMOD::EventSystem* events = SoundMgr_Get()->GetEventSystem();
    if (!events) return false;
    char media[32];
    std::snprintf(media, sizeof media, "%s/", mFolder);
    // The media path belongs to the event system, not to one project, so it has to be set again
    // before every load.
    events->setMediaPath(media);
    FMOD_EVENT_LOADINFO info = {};
    info.size = sizeof info;
    // A non-zero length tells the kit that the source is a memory image; with zero it takes the
    // source as a file name under the media path.
    info.loadfrommemory_length = mpProjectData ? mProjectSize : 0;
    const void* source = mpProjectData ? mpProjectData : static_cast<const void*>(mFileName);
    if (events->load(source, &info, &mpProject) != FMOD_OK) {
        mpProject = nullptr;
        return false;
    }
    // Frees only the buffer that ReadProject allocated. The pointer is cleared in either case, so
    // Unload cannot free it a second time.
    if (!mInMemory && mpProjectData) Mem_Free(mpProjectData);
    mpProjectData = nullptr;
    LoadAllGroup();
    mLoadState = LOADED;
    return true;
}

// Starts all group counts from zero, then loads the music and static rows, which LoadRow leaves at
// 1. The other rows wait for LoadSwapGroupData.
void SoundBank::LoadAllGroup() {
    for (s8& ref : maGroupRefs)
        ref = 0;
    const SfxEventGroupsDesc* desc = SfxEventGroups_Find(mKey);
    if (!desc) return;
    const u32 n = desc->count < SfxEventGroupsDesc::kMaxRows ? desc->count : SfxEventGroupsDesc::kMaxRows;
    for (u32 i = 0; i < n; ++i)
        if (desc->rows[i].music || desc->rows[i].isStatic) LoadRow(int(i), nullptr, 0);
}

// Loads one group's samples, from the given memory or, when data is null, from the disc by the
// kit. The count becomes 1 only on success, which is how callers tell a loaded group from a failed
// one. It is set, not raised, so call this only for a row at zero.
bool SoundBank::LoadRow(int row, void* data, unsigned int size) {
    const SfxEventGroupRow* r = GetRow(row);
    FMOD::EventGroup* group = nullptr;
    if (!r || !mpProject || mpProject->getGroupByIndex(r->index, false, &group) != FMOD_OK || !group) return false;
    FMOD_EVENT_MODE mode = FMOD_EVENT_DEFAULT;
    if (data) {
        // A sample bank already in memory (a data set's): opened in place and handed to the kit.
        FMOD::System* system = SoundMgr_Get()->GetSystem();
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof info;
        info.length = size;
        char path[48];
        // preloadFSB ties the opened bank to a file name, so this must be the path the kit would
        // build itself: media folder, slash, bank name. UnloadFsb builds the same string to undo
        // it.
        std::snprintf(path, sizeof path, "%s/%s.fsb", mFolder, r->fsb);
        // FMOD_OPENMEMORY_POINT uses the caller's bytes in place without a copy, so the data must
        // stay put until UnloadFsb releases the sound.
        if (!system ||
            system->createSound(static_cast<const char*>(data),
                                FMOD_OPENMEMORY_POINT | FMOD_LOWMEM | FMOD_CREATECOMPRESSEDSAMPLE, &info,
                                &maGroupSounds[row]) != FMOD_OK ||
            SoundMgr_Get()->GetEventSystem()->preloadFSB(path, 0, maGroupSounds[row]) != FMOD_OK) {
            if (maGroupSounds[row]) maGroupSounds[row]->release();
            maGroupSounds[row] = nullptr;
            return false;
        }
        // With the samples preloaded there should be nothing to read, so a load that would still
        // go to the disc reports an error instead of stalling.
        mode = FMOD_EVENT_ERROR_ON_DISKACCESS;
    }
    if (group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, mode) != FMOD_OK) {
        group->freeEventData(nullptr, true);
        return false;
    }
    maGroupRefs[row] = 1;
    return true;
}

// The stored request is copied and cleared before anything is called. A callback may start another
// swap load that fills these members, and clearing afterwards would wipe it out.
void SoundBank::Notify() {
    VM::VMObject* function = mpReadyFunction;
    void (*callback)(void*) = mpReadyCallback;
    void* user = mpReadyUser;
    mpReadyFunction = nullptr;
    mpReadyCallback = nullptr;
    mpReadyUser = nullptr;
    if (function) DScriptMgr::DelayedCall(function, 0, 0);
    if (callback) callback(user);
}

// Takes or gives back one reference to a group. The result only says whether the bank has such a
// group: 1 also comes back when the samples failed to load, and the ready notice is sent then too.
// Check the group's count for the outcome.
int SoundBank::LoadSwapGroupData(int group, int load, VM::VMObject* function, void (*callback)(void*), void* user,
                                 void* data, unsigned int size) {
    HostCallLog_Add("SoundBank::LoadSwapGroupData(%08x, %d, %d, %u bytes, data %08x)", mKey.Value(), group, load,
                    size, data ? Cinder::Crc32(data, size, false).Value() : 0);
    const int row = FindRow(group);
    if (row < 0) return 0;
    const SfxEventGroupRow* r = GetRow(row);
    if (!load) {
        // The last reference unloads the samples, but a music row stays at 1 and so still counts
        // as loaded. A row already at 0 is left as it is, so counts never go negative here.
        if (maGroupRefs[row] == 1) {
            UnloadFsb(row);
            if (!r->music) maGroupRefs[row] = 0;
        } else if (maGroupRefs[row] > 1) {
            --maGroupRefs[row];
        }
        return 1;
    }
    // Already loaded: the new data is ignored, and the notice goes out directly without touching
    // the stored request.
    if (maGroupRefs[row] != 0) {
        ++maGroupRefs[row];
        if (function) DScriptMgr::DelayedCall(function, 0, 0);
        if (callback) callback(user);
        return 1;
    }
    mpReadyFunction = function;
    mpReadyCallback = callback;
    mpReadyUser = user;
    LoadRow(row, data, size);
    Notify();
    return 1;
}

// Order matters: the event data lets go of the samples first, then the kit forgets the preloaded
// bank, and only then is its sound released. Counts are left to the caller.
void SoundBank::UnloadFsb(int row) {
    const SfxEventGroupRow* r = GetRow(row);
    FMOD::EventGroup* group = nullptr;
    if (r && mpProject && mpProject->getGroupByIndex(r->index, false, &group) == FMOD_OK && group)
        group->freeEventData(nullptr, true);
    if (maGroupSounds[row]) {
        char path[48];
        std::snprintf(path, sizeof path, "%s/%s.fsb", mFolder, r ? r->fsb : "");
        if (FMOD::EventSystem* events = SoundMgr_Get()->GetEventSystem()) events->unloadFSB(path, 0);
        maGroupSounds[row]->release();
        maGroupSounds[row] = nullptr;
    }
}

// Takes one reference from every group that is not static. A music row at 1 loses its event data
// but keeps its count.
void SoundBank::UnloadSwapGroups() {
    for (int row = 0; row < kMaxRows; ++row) {
        const SfxEventGroupRow* r = GetRow(row);
        if (!r || r->isStatic) continue;
        if (maGroupRefs[row] == 1) {
            if (!r->music) {
                maGroupRefs[row] = 0;
                UnloadFsb(row);
            } else if (mpProject) {
                FMOD::EventGroup* group = nullptr;
                if (mpProject->getGroupByIndex(r->index, false, &group) == FMOD_OK && group)
                    group->freeEventData(nullptr, true);
            }
        } else if (maGroupRefs[row] > 1) {
            --maGroupRefs[row];
        }
    }
}

// Frees the music rows' event data and leaves their counts alone, so the groups still read as
// loaded.
void SoundBank::FlushMusic() {
    if (!mpProject) return;
    for (int row = 0; row < kMaxRows; ++row) {
        const SfxEventGroupRow* r = GetRow(row);
        FMOD::EventGroup* group = nullptr;
        if (r && r->music && mpProject->getGroupByIndex(r->index, false, &group) == FMOD_OK && group)
            group->freeEventData(nullptr, true);
    }
}

// Only marks the bank; Update does the reopening, and only while the manager reports a disc error.
void SoundBank::GotoDvdErrorStateAndReload() {
    if (mIsEventProject) return;
    mReloadStep = 1;
    mLoadState = RELOAD;
}

void SoundBank::Unload() {
    if (mRefCount < 1) return;
    --mRefCount;
    for (int row = 0; row < kMaxRows; ++row) {
        if (maGroupRefs[row] <= 0) continue;
        --maGroupRefs[row];
        const SfxEventGroupRow* r = GetRow(row);
        // Music rows and voice banks drop their count here without unloading their samples.
        if (maGroupRefs[row] == 0 && !(r && r->music) && !IsVoiceKey(mKey)) UnloadFsb(row);
    }
    if (mRefCount > 0) return;
    mLoadState = NOT_LOADED;
    // Covers a project that was read but unloaded before Update could set it up.
    if (!mInMemory && mpProjectData) Mem_Free(mpProjectData);
    mpProjectData = nullptr;
    if (mpProject) {
        mpProject->release();
        mpProject = nullptr;
    }
    if (mpSound) {
        mpSound->release();
        mpSound = nullptr;
    }
}

void SoundBank::Update(float) {
    SoundMgr* mgr = SoundMgr_Get();
    if (mgr->IsInDVDError()) {
        // Step 1 drops the old handle and reopens, again at each update until a handle is had.
        // Step 2 waits for the polling below to reach LOADED, and the error is cancelled on a
        // later update.
        if (mReloadStep == 1) {
            if (mpSound) mpSound->release();
            mpSound = nullptr;
            mLoadState = LOADING;
            OpenRaw(true);
            if (mpSound) mReloadStep = 2;
        } else if (mReloadStep == 2 && mLoadState == LOADED) {
            mgr->CancelDVDError(2);
            mReloadStep = 0;
        }
    }
    if (mLoadState == PROJECT_READ) {
        SetupFev();
    } else if (mLoadState == LOADING && !mIsEventProject && mpSound) {
        // Starts as loading, so a failed query cannot pass for ready. An ejected disc raises the
        // error and arms step 1 above.
        FMOD_OPENSTATE open = FMOD_OPENSTATE_LOADING;
        if (mpSound->getOpenState(&open, nullptr, nullptr) == FMOD_ERR_FILE_DISKEJECTED) {
            mgr->CallDVDError(2);
            mReloadStep = 1;
        } else if (open == FMOD_OPENSTATE_READY) {
            mLoadState = LOADED;
        }
    }
}

} // namespace Cinder::Sound
