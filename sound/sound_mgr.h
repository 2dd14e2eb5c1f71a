// The sound manager: the sound heaps, the sound kit's event system, the banks (event projects and the
// voice-over and remote-speaker banks), the seven sound groups with their duckers, the sound records
// built from the "sounds" descriptors, the queue of event-group requests, the 3D listeners, the
// nesting of pauses and the disc-error state of everything that streams sound. One instance, reached
// through Cinder::Singleton<SoundMgr, 12>; main thread only.
#pragma once
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "host/os/types.h"
#include "sound/held_function.h"
#include "sound/sound_bank.h"
#include "sound/sound_info.h"

struct Heap;

namespace FMOD {
class System;
class EventSystem;
class Event;
} // namespace FMOD

namespace Cinder::Sound {

class SoundGroup;
class SoundDucker;
struct SoundSettingsDesc;

class SoundMgr : private DescMgr::Holder {
  public:
    typedef void (*DVDErrorCB)(int status, void* user);

    // Group bits; the argument of GetVolume.
    enum SoundGroups : u32 {
        GROUP_MUSIC = 1,
        GROUP_SFX = 2,
        GROUP_SFXUI = 4,
        GROUP_DIALOG = 8,
        GROUP_GLOBALDIALOG = 16,
        GROUP_WIIMOTE = 32,
        GROUP_SFXATTACK = 64,
    };
    enum ReverbType : int { REVERB_NONE = 0 };

    static constexpr int kMaxBanks = 48;
    static constexpr u32 kFixedGroups = 7;

    SoundMgr();
    ~SoundMgr();

    void Init();
    void Update(float dt);

    void RegisterGroup(Cinder::Crc32 name);
    u32 GetGroupBit(const char* names) const;
    SoundGroup* GetGroupByBit(unsigned int bit) const;
    SoundGroup* GetGroupByName(Cinder::Crc32 name) const;
    float GetVolume(SoundGroups group) const;
    void SetGroupVolume(unsigned int mask, float volume);
    void SetGlobalVolumeFactor(float factor);
    float GetGlobalVolumeFactor() const { return mvGlobalVolumeFactor; }
    void PauseAllSounds(int all);
    void ResumeAllSounds();
    void ResumeGroup(unsigned int mask);
    SoundDucker* GetDuckerBySource(unsigned int mask) const;
    void EnableDucking(int on);

    void AddBank(const char* name, const char* folder, int isEventProject, Cinder::Crc32 key);
    void LoadBank(Cinder::Crc32 key);
    void LoadBank(Cinder::Crc32 key, void* data, unsigned int size);
    void UnloadBank(Cinder::Crc32 key);
    SoundBank* GetBank(Cinder::Crc32 key) const;
    void LoadCurrentVO();
    int IsVOLoaded() const;
    // Whether a sound record names a line of the bank (the voice-over banks are found only by their files).
    bool NamesLinesOf(Cinder::Crc32 bank) const;
    void LoadWiimoteBank(const char* name, const char* folder, Cinder::Crc32 key);
    void UnloadWiimoteBank();

    void AddSoundInfo(Cinder::Crc32 name, int event, int swapGroup, Cinder::Crc32 group, Cinder::Crc32 subtitle,
                      Cinder::Crc32 bank);
    SoundInfo* GetSoundInfo(Cinder::Crc32 name) const;

    // One-shots; the third form hands the event to the caller.
    int Play(Cinder::Crc32 sound);
    int Play(Cinder::Crc32 sound, const V_t* position);
    int Play(Cinder::Crc32 sound, const V_t* position, FMOD::Event** event);

    // `front`: a request made again goes back ahead of those that came after it.
    void HandleEventGroup(int group, int bank, int load, VM::VMObject* function, void (*callback)(void*),
                          void* user, bool front = false);
    void ProcessSwapGroupLoads();
    // The user of event-group callbacks is going: its requests and the loads under way for it still run,
    // without calling it back.
    void ForgetCallbackUser(const void* user);
    int IsAllSwapGroupLoaded() const;
    void UnloadAllSwapGroups();

    void StopAll();
    void Flush();

    void SetDVDErrorCB(DVDErrorCB callback, void* user);
    int CallDVDError(int code);
    void CancelDVDError(int code);
    int IsInDVDError() const { return mDVDErrorCode; }

    void SetReverbEffect(ReverbType, float) {}
    // The script global "soundmgr" (its class table made once); DestroyKestrelClass forgets the table
    // (the script machine is going away).
    void InitKestrelClass();
    static void DestroyKestrelClass();

    // State for the groups, the emitter and tests.
    Heap* GetSoundHeap() const { return mpSoundHeap; }
    Heap* GetSampleBankHeap() const { return mpFsbHeap; }
    FMOD::System* GetSystem() const { return mpSystem; }
    FMOD::EventSystem* GetEventSystem() const { return mpEventSystem; }
    const SoundSettingsDesc* GetSettings() const { return mpSettings; }
    u32 GetGroupCount() const { return mGroupCount; }
    u32 GetGroupMask() const { return mGroupMask; }
    u32 GetBankCount() const { return mBankCount; }
    int GetPauseCount() const { return mPauseCount; }
    int GetFullPauseCount() const { return mFullPauseCount; }
    u32 GetListenerCount() const { return mListenerCount; }
    int GetPendingRequestCount() const { return int(mRequests.size()); }
    const std::vector<SoundDucker*>& GetDuckers() const { return mDuckers; }
    bool IsInitialised() const { return mInitialised != 0; }

    // The game's time scale clamped to at most 1, and the one before the last change (game flow).
    float mvTimeFactor = 1.0f;
    float mvPrevTimeFactor = 1.0f;
    // The running mission's directory; its voice-over bank is under "<dir>/vo".
    const char* mpCurrentWorldPath = nullptr;

  private:
    // A waiting event-group request; it holds its script function until it is handed on or dropped.
    struct Request {
        Request(int g, Cinder::Crc32 b, int l, VM::VMObject* f, void (*cb)(void*), void* u)
            : group(g), bank(b), load(l), function(f), callback(cb), user(u) {}
        int group;
        Cinder::Crc32 bank;
        int load;
        HeldFunction function;
        void (*callback)(void*);
        void* user;
    };

    void DeleteVoBank(SoundBank*& bank);
    void UpdateListeners(float dt);
    SoundGroup* GroupOfBit(u32 bit) const;

    Heap* mpSoundHeap = nullptr;
    Heap* mpFsbHeap = nullptr;
    void* mpKitPool = nullptr;
    const SoundSettingsDesc* mpSettings = nullptr;
    std::unique_ptr<SoundSettingsDesc> mpKeptSettings; // a copy of the record when its file went
    void DescsGoing() override;
    u32 mNextGroupIndex = kFixedGroups;
    u32 mGroupMask = 0;
    s16 mInitialised = 0;
    u16 mListenerCount = 0;
    V_t mvLastListenerPos = {};
    std::unordered_map<u32, SoundInfo*> mSoundInfos;
    SoundBank* mpGlobalVoBank = nullptr;
    SoundBank* mpDialogBank = nullptr;
    SoundBank* mpWiimoteBank = nullptr;
    SoundBank* mpBanks[kMaxBanks] = {};
    u32 mBankCount = 0;
    std::vector<Request*> mRequests;
    u32 mGroupCount = 0;
    SoundGroup* mpGroups[kFixedGroups] = {};
    std::vector<SoundDucker*> mDuckers;
    s8 mPauseCount = 0;
    s8 mFullPauseCount = 0;
    FMOD::System* mpSystem = nullptr;
    FMOD::EventSystem* mpEventSystem = nullptr;
    DVDErrorCB mpDVDErrorCB = nullptr;
    void* mpDVDErrorUser = nullptr;
    int mDVDErrorCode = 0;
    float mvGlobalVolumeFactor = 1.0f;
};

// The manager, built on first use.
SoundMgr* SoundMgr_Get();
// The language code of the voice-over files ("vo_<code>.wii").
const char* SoundMgr_VoLanguageCode();

} // namespace Cinder::Sound
