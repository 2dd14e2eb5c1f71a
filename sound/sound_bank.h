// A sound bank: an event project with the sample banks of its event groups (rows of the bank's
// "sfxeventgroups" record, with a reference count per row), or a raw sample bank whose sub-sounds
// play on channels (the voice-over and remote-speaker banks). Stand-in until the banks land: the
// final interface; the project is read whole when the bank is loaded, and the groups' sample data
// is read by the sound kit itself through its media path.
#pragma once
#include "core/crc32.h"
#include "core/script/vm.h"
#include "host/os/types.h"

namespace FMOD {
class Sound;
class EventProject;
} // namespace FMOD

namespace Cinder::Sound {

struct SfxEventGroupRow;

class SoundBank {
  public:
    enum LoadState : s8 { NOT_LOADED = 0, LOADING = 1, RELOAD = 2, LOADED = 3, PROJECT_READ = 4 };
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
    void FlushMusic();
    void GotoDvdErrorStateAndReload();

    Cinder::Crc32 GetKey() const { return mKey; }
    Cinder::Crc32 Key() const { return mKey; }
    LoadState GetLoadState() const { return LoadState(mLoadState); }
    FMOD::EventProject* GetProject() const { return mpProject; }
    FMOD::Sound* GetSound() const { return mpSound; }
    int GetGroupReference(int row) const { return row >= 0 && row < kMaxRows ? maGroupRefs[row] : 0; }
    // The row of the bank's "sfxeventgroups" record, or null.
    const SfxEventGroupRow* GetRow(int row) const;
    bool HasSwapGroup(int group) const { return FindRow(group) >= 0; }
    bool IsLoadingSwapGroup() const { return mGroupLoadState == kGroupLoading; }
    int IsSwapGroupLoaded(int group) const;

  private:
    static constexpr u8 kGroupIdle = 11;
    static constexpr u8 kGroupLoading = 10;

    int FindRow(int group) const;
    void ReadProject();
    bool SetupFev();
    void LoadAllGroup();
    bool LoadRow(int row, void* data, unsigned int size);
    void UnloadFsb(int row);
    void Notify();
    void OpenRaw(bool stream);

    char mFolder[20] = {};
    char mFileName[16] = {};
    FMOD::Sound* mpSound = nullptr;
    FMOD::EventProject* mpProject = nullptr;
    void* mpProjectData = nullptr;
    u32 mProjectSize = 0;
    FMOD::Sound* maGroupSounds[kMaxRows] = {};
    s8 mLoadState = NOT_LOADED;
    u8 mGroupLoadState = kGroupIdle;
    s8 mReloadStep = 0;
    s8 mIsEventProject = 0;
    s8 maGroupRefs[kMaxRows] = {};
    u8 mInMemory = 0;
    s8 mRefCount = 0;
    int mLoadingRow = -1;
    VM::VMObject* mpReadyFunction = nullptr;
    void (*mpReadyCallback)(void*) = nullptr;
    void* mpReadyUser = nullptr;
    Cinder::Crc32 mKey;
};

} // namespace Cinder::Sound
