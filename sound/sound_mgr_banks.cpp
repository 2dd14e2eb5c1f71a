// The sound manager's banks: the list of event-project banks, the voice-over and remote-speaker
// banks, and the queue of event-group requests.
#include <cstdio>

#include "core/files/cdvd.h"
#include "core/heap.h"
#include "core/script/script_mgr.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

namespace {
// The voice-over languages in text-language order. The voice-over is recorded in English only: both
// loaders take the first entry whatever the game's language.
const char* const kVoLanguages[] = {"eng", "ger", "spa", "fre", "ita", "dut",
                                    "dan", "nor", "fin", "swe", "jap", "rus"};
} // namespace

const char* SoundMgr_VoLanguageCode() {
    return kVoLanguages[0];
}

// The manager owns the banks listed here. An entry stays in the list when UnloadBank empties it,
// so a later LoadBank with the same key finds it again.
void SoundMgr::AddBank(const char* name, const char* folder, int isEventProject, Cinder::Crc32 key) {
    // mBankCount is also the index of the next free slot, so 47 still leaves room for one bank and
    // 48 is turned away before mpBanks is read past its end.
    if (mBankCount >= u32(kMaxBanks)) {
        OSReport("SoundMgr::AddBank: bank \"%s\" is past the %d banks of the list; left out\n", name, kMaxBanks);
        return;
    }
    if (mpBanks[mBankCount]) return;
    HeapScope scope(mpSoundHeap);
    mpBanks[mBankCount++] = new SoundBank(name, folder, isEventProject, key);
}

// The three named keys answer from their own members, null when that bank is not there, and never
// reach the list. A zero key finds nothing; among the listed banks the first with the key wins.
SoundBank* SoundMgr::GetBank(Cinder::Crc32 key) const {
    if (key == Cinder::Crc32("globaldialog")) return mpGlobalVoBank;
    if (key == Cinder::Crc32("dialog")) return mpDialogBank;
    if (key == Cinder::Crc32("wiimote")) return mpWiimoteBank;
    if (!key) return nullptr;
    for (u32 i = 0; i < mBankCount; ++i)
        if (mpBanks[i] && mpBanks[i]->GetKey() == key) return mpBanks[i];
    return nullptr;
}

// Starts a listed bank or one of the two voice-over banks; an unknown key does nothing. The
// remote-speaker bank is not reached from here, since it loads through LoadWiimoteFsb.
void SoundMgr::LoadBank(Cinder::Crc32 key) {
    HostCallLog_Add("SoundMgr::LoadBank(%08x)", key.Value());
    if (key) {
        for (u32 i = 0; i < mBankCount; ++i)
            if (mpBanks[i] && mpBanks[i]->GetKey() == key) {
                mpBanks[i]->Load();
                break;
            }
    }
    if (key == Cinder::Crc32("globaldialog") && mpGlobalVoBank) mpGlobalVoBank->Load();
    if (key == Cinder::Crc32("dialog") && mpDialogBank) mpDialogBank->Load();
}

// Loads a bank from data the caller already has in memory. Only the list is searched, so the
// voice-over and remote-speaker banks can't be loaded this way.
void SoundMgr::LoadBank(Cinder::Crc32 key, void* data, unsigned int size) {
    HostCallLog_Add("SoundMgr::LoadBank(%08x, %u bytes, data %08x)", key.Value(), size,
                    data ? Cinder::Crc32(data, size, false).Value() : 0);
    for (u32 i = 0; i < mBankCount; ++i)
        if (mpBanks[i] && mpBanks[i]->GetKey() == key) {
            mpBanks[i]->Load(data, size);
            return;
        }
}

// Takes the member itself by reference, so that the manager's pointer is cleared along with the
// bank.
void SoundMgr::DeleteVoBank(SoundBank*& bank) {
    if (!bank) return;
    SoundBank* b = bank;
    // Cleared before the teardown, so that a GetBank made from inside ForgetBank or Unload finds
    // null and not a bank that is half gone.
    bank = nullptr;
    // The emitter has to let go of the bank while the object still exists; after the delete its
    // pointer would dangle.
    if (SoundEmitter::mpSoundEmitter) SoundEmitter::mpSoundEmitter->ForgetBank(b);
    b->Unload();
    delete b;
}

// Listed banks are only emptied and keep their slot, while the voice-over and remote-speaker banks
// are deleted and must be built anew. Pointers from GetBank to those three are dead after this
// call.
void SoundMgr::UnloadBank(Cinder::Crc32 key) {
    HostCallLog_Add("SoundMgr::UnloadBank(%08x)", key.Value());
    if (!key) return;
    // The waiting event-group requests get one more pass while this bank still has its data. That
    // pass can run callbacks, which may queue new requests.
    ProcessSwapGroupLoads();
    for (u32 i = 0; i < mBankCount; ++i)
        if (mpBanks[i] && mpBanks[i]->GetKey() == key) {
            mpBanks[i]->Unload();
            break;
        }
    if (key == Cinder::Crc32("globaldialog")) DeleteVoBank(mpGlobalVoBank);
    if (key == Cinder::Crc32("dialog")) DeleteVoBank(mpDialogBank);
    if (key == Cinder::Crc32("wiimote")) DeleteVoBank(mpWiimoteBank);
}

// Swaps the dialog bank for that of the current world. With mpCurrentWorldPath at "worlds/one" the
// file is "worlds/one/vo/vo_eng.wii".
void SoundMgr::LoadCurrentVO() {
    char folder[160], file[32], path[200];
    std::snprintf(folder, sizeof folder, "%s/vo", mpCurrentWorldPath ? mpCurrentWorldPath : "");
    std::snprintf(file, sizeof file, "vo_%s.wii", SoundMgr_VoLanguageCode());
    // Done before the disc check, so a world without a voice file ends up with no dialog bank and
    // not with the previous world's lines.
    if (mpDialogBank) UnloadBank(Cinder::Crc32("dialog"));
    std::snprintf(path, sizeof path, "%s/%s", folder, file);
    if (!CDVD_OnDisc(path)) {
        // a world whose sounds name no voice line needs no file; one whose lines have none plays them silent
        if (NamesLinesOf(Cinder::Crc32("dialog")))
            OSReport("SoundMgr: the voice-over file '%s' is not on the disc; this world's voices are off\n",
                     path);
        return;
    }
    if (!mpDialogBank) {
        HeapScope scope(mpSoundHeap);
        mpDialogBank = new SoundBank(file, folder, 0, Cinder::Crc32("dialog"));
    }
    LoadBank(Cinder::Crc32("dialog"));
}

bool SoundMgr::NamesLinesOf(Cinder::Crc32 bank) const {
    for (const auto& [name, info] : mSoundInfos)
        if (info->mBankKey == bank) return true;
    return false;
}

// A missing bank counts as loaded, because LoadCurrentVO leaves none for a world without a voice
// file and a caller waiting on this would never go on. With either bank missing the answer is 1,
// even if the other is still loading.
int SoundMgr::IsVOLoaded() const {
    if (!mpGlobalVoBank || !mpDialogBank) return 1;
    return mpGlobalVoBank->GetLoadState() == SoundBank::LOADED && mpDialogBank->GetLoadState() == SoundBank::LOADED;
}

// The old bank goes first, so a missing file leaves no remote-speaker bank at all. GetBank and
// UnloadBank reach the new one as "wiimote", whatever key is passed here.
void SoundMgr::LoadWiimoteBank(const char* name, const char* folder, Cinder::Crc32 key) {
    if (mpWiimoteBank) UnloadBank(Cinder::Crc32("wiimote"));
    char file[32], path[200];
    std::snprintf(file, sizeof file, "%s.wii", name);
    std::snprintf(path, sizeof path, "%s/%s", folder, file);
    if (!CDVD_OnDisc(path)) {
        // a script asked for it: its sounds would be silent without a word
        OSReport("SoundMgr: the remote-speaker bank '%s' is not on the disc; the remote's sounds are off\n",
                 path);
        return;
    }
    {
        HeapScope scope(mpSoundHeap);
        mpWiimoteBank = new SoundBank(file, folder, 0, key);
    }
    mpWiimoteBank->LoadWiimoteFsb();
}

// Remote sounds are flushed while their bank still exists; UnloadBank then deletes it.
void SoundMgr::UnloadWiimoteBank() {
    if (!mpWiimoteBank) return;
    if (SoundEmitter::mpSoundEmitter) SoundEmitter::mpSoundEmitter->FlushWiiRemoteSounds();
    UnloadBank(Cinder::Crc32("wiimote"));
}

// Only queues the request; ProcessSwapGroupLoads hands it to a bank later. A bank key of 0 lets
// any bank of the list take it.
void SoundMgr::HandleEventGroup(int group, int bank, int load, VM::VMObject* function,
                                void (*callback)(void*), void* user, bool front) {
    HeapScope scope(mpSoundHeap);
    Request* r = new Request(group, Cinder::Crc32::FromKey(u32(bank)), load, function, callback, user);
    if (front)
        mRequests.insert(mRequests.begin(), r);
    else
        mRequests.push_back(r);
}

// Offers the front request to each idle bank in turn, so requests are served in order and a
// blocked one holds back those behind it. Once a bank accepts, the next request is offered only to
// the banks after it until the next turn.
void SoundMgr::ProcessSwapGroupLoads() {
    // The number of turns is fixed at the start, so callbacks that keep queueing requests can't
    // keep this loop running for ever.
    const size_t turns = mRequests.size();
    for (size_t turn = 0; turn < turns && !mRequests.empty(); ++turn) {
        bool accepted = false;
        bool listed = false;
        for (u32 i = 0; i < mBankCount && !mRequests.empty(); ++i) {
            SoundBank* bank = mpBanks[i];
            Request* r = mRequests.front();
            if (!bank || (r->bank && r->bank != bank->GetKey())) continue;
            // Noted before the busy check: a request whose bank is still loading another group
            // must stay in the queue and not be dropped as unknown.
            if (bank->HasSwapGroup(r->group)) listed = true;
            if (bank->IsLoadingSwapGroup()) continue;
            // Taken off the queue before the bank runs it: its ready function may queue more requests.
            mRequests.erase(mRequests.begin());
            // An accepting bank holds the function itself before the request lets it go.
            if (bank->LoadSwapGroupData(r->group, r->load, r->function.Get(), r->callback, r->user, nullptr, 0)) {
                delete r;
                accepted = true;
                continue;
            }
            // A refused request returns to the front, keeping its place for the next bank or the
            // next pass.
            mRequests.insert(mRequests.begin(), r);
        }
        // Example: bank A lists the group but is busy, so listed is true and the request waits. If
        // no matching bank lists it and none took it, control falls through to the drop below.
        if (accepted || mRequests.empty() || listed) continue;
        // No bank lists the group: it would hold back every request behind it for ever.
        Request* r = mRequests.front();
        mRequests.erase(mRequests.begin());
        OSReport("SoundMgr: event group %08x of bank %08x is listed by no bank; request dropped\n",
                 unsigned(r->group), unsigned(r->bank.Value()));
        // The requester is told it is done all the same: nothing of that group will play.
        r->function.CallLater();
        if (r->callback) r->callback(r->user);
        delete r;
    }
}

// Clears the callback both in the queue and in the banks, since a request already accepted lives
// on in its bank. The script function of a queued request is kept and still gets called.
void SoundMgr::ForgetCallbackUser(const void* user) {
    for (Request* r : mRequests)
        if (r->callback && r->user == user) r->callback = nullptr, r->user = nullptr;
    for (u32 i = 0; i < mBankCount; ++i)
        if (mpBanks[i]) mpBanks[i]->ForgetCallbackUser(user);
}

// The queue is checked as well as the banks, because a waiting request has not made any bank busy
// yet. Without banks the answer is 1 whatever is queued.
int SoundMgr::IsAllSwapGroupLoaded() const {
    if (!mBankCount) return 1;
    if (!mRequests.empty()) return 0;
    for (u32 i = 0; i < mBankCount; ++i)
        if (mpBanks[i] && mpBanks[i]->IsLoadingSwapGroup()) return 0;
    return 1;
}

// Skips banks that aren't loaded. Waiting requests stay in the queue and may load groups again on
// the next pass.
void SoundMgr::UnloadAllSwapGroups() {
    for (u32 i = 0; i < mBankCount; ++i)
        if (mpBanks[i] && mpBanks[i]->GetLoadState() != SoundBank::NOT_LOADED) mpBanks[i]->UnloadSwapGroups();
}

} // namespace Cinder::Sound
