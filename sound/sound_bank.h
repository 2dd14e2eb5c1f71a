// A sound bank: an event project with the sample banks of its event groups (rows of the bank's
// "sfxeventgroups" record, with a reference count per row), or a raw sample bank whose sub-sounds
// play on channels (the voice-over and remote-speaker banks). Project and sample-bank files are
// read whole by the disc streamer into the sample-bank heap and handed to the sound kit from there;
// raw banks open without blocking in the kit. Each bank's Update advances its own loading; only one
// event group of a bank loads at a time. A raw stream lost to a disc ejection is opened again once
// the disc is back.
#pragma once
#include "core/crc32.h"
#include "core/script/vm.h"
#include "host/os/types.h"
#include "sound/held_function.h"

namespace FMOD {
class Sound;
class EventProject;
} // namespace FMOD

namespace Cinder::Sound {

struct SfxEventGroupRow;

class SoundBank {
  public:
    enum LoadState : s8 { NOT_LOADED = 0, LOADING = 1, RELOAD = 2, LOADED = 3, PROJECT_READ = 4 };
    enum SampleBankStep : s8 { FSB_START = 0, FSB_READING = 1, FSB_READ = 2, FSB_DONE = 3 };
    struct DiscRead;
    static constexpr int kMaxRows = 48;

    SoundBank(const char* name, const char* folder, int isEventProject, Cinder::Crc32 key);
    ~SoundBank();

    void Load();
    void Load(void* data, unsigned int size);
    void LoadWiimoteFsb();
    void Unload();
    void Update(float dt);
    // Loads or unloads the event group whose row has that name key: 0 when this bank has no such
    // row, else 1.
    int LoadSwapGroupData(int group, int load, VM::VMObject* function, void (*callback)(void*), void* user,
                          void* data, unsigned int size);
    void UnloadSwapGroups();
    // The group being loaded no longer calls back that user when it is ready.
    void ForgetCallbackUser(const void* user) {
        if (mpReadyCallback && mpReadyUser == user) mpReadyCallback = nullptr, mpReadyUser = nullptr;
    }
    // A data set that lent the group its sample bank's bytes is going: its request is undone, and a
    // sample bank still open over those bytes (others ask for the group too) is read again by the bank.
    void ReleaseSwapGroupData(int group, const void* data);
    void FlushMusic();
    void GotoDvdErrorStateAndReload();
    // Disc-read completions (the user is the read's record).
    static void FevLoadedCB(void* read);
    static void FsbLoadedCB(void* read);

    Cinder::Crc32 GetKey() const { return mKey; }
    Cinder::Crc32 Key() const { return mKey; }
    LoadState GetLoadState() const { return LoadState(mLoadState); }
    FMOD::EventProject* GetProject() const { return mpProject; }
    FMOD::Sound* GetSound() const { return mpSound; }
    int GetGroupReference(int row) const { return row >= 0 && row < kMaxRows ? maGroupRefs[row] : 0; }
    // The row of the bank's "sfxeventgroups" record, or null.
    const SfxEventGroupRow* GetRow(int row) const;
    bool HasSwapGroup(int group) const { return FindRow(group) >= 0; }
    int GetSwapGroupReference(int group) const { return GetGroupReference(FindRow(group)); }
    bool IsLoadingSwapGroup() const { return mGroupLoadState == kGroupLoading; }
    int IsSwapGroupLoaded(int group) const;
    int GetRefCount() const { return mRefCount; }
    int GetLoadingRow() const { return mLoadingRow; }
    SampleBankStep GetSampleBankStep() const { return SampleBankStep(mFsbStep); }
    bool IsInMemory() const { return mInMemory != 0; }
    const void* GetGroupData(int row) const { return row >= 0 && row < kMaxRows ? maGroupData[row] : nullptr; }
    // Reads still in flight when their bank went away (their completion frees them).
    static int OrphanedReads();
    // The sound manager's heaps are gone (or back): reads completing later keep their bytes.
    static void HeapsGone(bool gone);
    // The disc streamer went, and the orphaned reads with it: none is counted any longer, and the bytes
    // of those whose heaps remain are freed (the later managers' orphans free theirs again).
    static void StreamerGone();

  private:
    static constexpr u8 kGroupIdle = 11;
    static constexpr u8 kGroupLoading = 10;

    int FindRow(int group) const;
    void ReadProject();
    bool SetupFev();
    void LoadAllGroup();
    void StartFsbRead();
    void SetupFsb();
    void FinishGroupLoad(bool loaded);
    void NextStaticRow();
    void UnloadFsb(int row);
    void Notify();
    int OpenRaw(bool stream);
    int Reload();
    void FsbPath(int row, char* path, size_t size) const;
    DiscRead* StartRead(const char* path, void (*done)(void*), int priority, void** data, u32* size);
    // Ends a read that may still be in flight; true when there was one: its bytes are then freed or
    // left to the read, never the caller's to free.
    bool DropRead(DiscRead*& read);

    char mFolder[20] = {};
    char mFileName[16] = {};
    FMOD::Sound* mpSound = nullptr;
    FMOD::EventProject* mpProject = nullptr;
    void* mpProjectData = nullptr;
    u32 mProjectSize = 0;
    DiscRead* mpProjectRead = nullptr;
    void* mpFsbData = nullptr;
    u32 mFsbSize = 0;
    DiscRead* mpFsbRead = nullptr;
    FMOD::Sound* maGroupSounds[kMaxRows] = {};
    void* maGroupData[kMaxRows] = {};
    const void* maLentData[kMaxRows] = {}; // per row, the bytes a data set lent its sample bank
    s8 mFsbStep = FSB_DONE;
    u8 mFsbOwned = 0;        // the loading row's bytes were read by the bank (not a data set's)
    u64 mStaticTried = 0;    // static rows whose load was started since the project loaded
    s8 mLoadState = NOT_LOADED;
    u8 mGroupLoadState = kGroupIdle;
    s8 mReloadStep = 0;
    s8 mIsEventProject = 0;
    static constexpr s8 kGroupRefsSaturated = 0x7F; // a group requested this often stays loaded
    s8 maGroupRefs[kMaxRows] = {};
    u8 mInMemory = 0;
    s8 mRefCount = 0;
    int mLoadingRow = -1;
    HeldFunction mReadyFunction;
    void (*mpReadyCallback)(void*) = nullptr;
    void* mpReadyUser = nullptr;
    Cinder::Crc32 mKey;
};

} // namespace Cinder::Sound
