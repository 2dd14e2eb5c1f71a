// The emitter's raw sounds and its per-frame work: the music ring and the raw slots.
#include "sound/sound_bank.h"
#include "sound/sound_desc.h"
#include "sound/sound_emitter.h"
#include "sound/sound_group.h"
#include "sound/sound_info.h"
#include "host/soundkit/soundkit.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

namespace {
// A status listed here raises the disc error and 0 takes it back; with any other value both
// callers leave the error as it is.
bool DriveInTrouble(int status) {
    return status == 4 || status == 6 || status == 11;
}

// Goes from the record's bank to its group row and from there to the kit's event group. Null when
// a link is missing, and the callers then skip the freeing.
FMOD::EventGroup* MusicGroup(const SoundInfo* record) {
    if (!record || !record->mpBank) return nullptr;
    FMOD::EventProject* project = record->mpBank->GetProject();
    const SfxEventGroupRow* row = record->mpBank->GetRow(record->mSwapGroup);
    FMOD::EventGroup* group = nullptr;
    if (!project || !row || project->getGroupByIndex(row->index, false, &group) != FMOD_OK) return nullptr;
    return group;
}
} // namespace

void SoundEmitter::Start(int sound, FMOD::Channel** channel, int remote) {
    if (mpSoundEmitter && channel) mpSoundEmitter->StartRaw(sound, channel, remote);
}

void SoundEmitter::StartRaw(int sound, FMOD::Channel** channel, int remote) {
    if (*channel) return;
    if (remote >= 0 && remote < kRemotes) {
        // A sound still queued for that remote gives way to the newer one.
        for (RawSlot& slot : maRawSlots)
            if (slot.record && !slot.started && slot.remoteMask == s8(1 << remote)) ClearRaw(slot);
    }
    // The search begins at mRawIndex and wraps: with 14 and 15 busy and 0 free, a search from 14
    // takes 0, and a successful request leaves the index at 1.
    const int begin = mRawIndex;
    int i = begin;
    while (maRawSlots[i].record) {
        i = (i + 1) % kRawSlots;
        if (i == begin) return; // all 16 busy
    }
    mRawIndex = s8(i);
    RawSlot& slot = maRawSlots[i];
    SoundInfo* record = SoundMgr_Get()->GetSoundInfo(Cinder::Crc32::FromKey(u32(sound)));
    if (!record || !record->MakeReady()) {
        ClearRaw(slot);
        return;
    }
    FMOD::Sound* bankSound = record->mpBank ? record->mpBank->GetSound() : nullptr;
    if (!bankSound) return;
    FMOD::Sound* sub = nullptr;
    const FMOD_RESULT subResult = bankSound->getSubSound(record->mEvent, &sub);
    FMOD_OPENSTATE open = FMOD_OPENSTATE_READY;
    unsigned percent = 0;
    bool starving = false;
    const FMOD_RESULT openResult = bankSound->getOpenState(&open, &percent, &starving);
    if (subResult == FMOD_ERR_NOTREADY || subResult != FMOD_OK || !sub) {
        ClearRaw(slot); // the stream cannot give the sub-sound yet; the caller may ask again
        return;
    }
    // A record marks the slot as taken, so it is set only once the sub-sound is in hand.
    slot.record = record;
    slot.sound = sub;
    // With the disc out the request stays queued: UpdateRaw waits until the bank is loaded again
    // and then fetches the sub-sound anew.
    if (openResult == FMOD_ERR_FILE_DISKEJECTED && open == FMOD_OPENSTATE_ERROR) {
        slot.discError = 1;
        record->mpBank->GotoDvdErrorStateAndReload();
        SoundMgr_Get()->CallDVDError(2);
    } else {
        slot.discError = 0;
    }
    slot.owner = channel;
    slot.channel = nullptr;
    slot.started = 0;
    // One bit per remote: 0 gives 1, 2 gives 4, and a value outside 0..3 gives 0, which
    // StartRawChannel leaves unrouted.
    slot.remoteMask = s8(remote >= 0 && remote < kRemotes ? 1 << remote : 0);
    mRawIndex = s8((mRawIndex + 1) % kRawSlots);
}

void SoundEmitter::Stop(FMOD::Channel** channel) {
    if (!channel || !*channel) return;
    FMOD::Channel* stopped = *channel;
    stopped->stop();
    if (!mpSoundEmitter) return;
    for (RawSlot& slot : mpSoundEmitter->maRawSlots)
        if (slot.record && (slot.channel == stopped || (slot.owner && *slot.owner == stopped))) ClearRaw(slot);
}

void SoundEmitter::Cancel(FMOD::Channel** channel) {
    if (!channel) return;
    // Stop only acts on a channel already written into the variable. A queued sound has written
    // nothing yet, so the pass below finds it by the variable's address; otherwise a later Update
    // would write a channel into memory the owner has given up.
    Stop(channel);
    *channel = nullptr;
    if (!mpSoundEmitter) return;
    for (RawSlot& slot : mpSoundEmitter->maRawSlots)
        if (slot.record && slot.owner == channel) ClearRaw(slot);
}

int SoundEmitter::IsPending(FMOD::Channel** channel) {
    if (!channel || !mpSoundEmitter) return 0;
    for (const RawSlot& slot : mpSoundEmitter->maRawSlots)
        if (slot.record && slot.owner == channel && !slot.started) return 1;
    return 0;
}

void SoundEmitter::FlushWiiRemoteSounds() {
    for (RawSlot& slot : maRawSlots)
        if (slot.record && slot.record->mBankKey == Cinder::Crc32("wiimote")) ClearRaw(slot);
}

void SoundEmitter::Update(float) {
    // Read once, so that both passes judge by the same drive status.
    const int drive = FMOD_Wii_GetDriveStatus();
    UpdateMusic(drive);
    UpdateRaw(drive);
}

void SoundEmitter::UpdateMusic(int drive) {
    SoundMgr* mgr = SoundMgr_Get();
    for (MusicSlot& slot : maMusicSlots) {
        // A slot marked for reload waits here until its bank is loaded again, then frees its
        // group's data and asks for the event anew. The mark goes only when the event could be
        // started; until then each Update tries again.
        if (slot.reload) {
            SoundBank* bank = slot.record ? slot.record->mpBank : nullptr;
            if (!bank || bank->GetLoadState() != SoundBank::LOADED || !bank->GetProject()) continue;
            if (FMOD::EventGroup* group = MusicGroup(slot.record)) group->freeEventData(nullptr, false);
            slot.event = nullptr;
            bank->GetProject()->getEventByProjectID(unsigned(slot.record->mEvent), FMOD_EVENT_NONBLOCKING,
                                                    &slot.event);
            if (slot.event && slot.event->start() != FMOD_ERR_INVALID_HANDLE) slot.reload = 0;
            continue;
        }
        if (!slot.event) continue;
        FMOD_EVENT_STATE state = 0;
        const FMOD_RESULT result = slot.event->getState(&state);
        if (result != FMOD_ERR_INVALID_HANDLE && result == FMOD_OK && (state & FMOD_EVENT_STATE_PLAYING)) {
            // playing: only the drive check
        } else if (result == FMOD_ERR_FILE_DISKEJECTED) {
            // The record stays in the slot, because the reload needs it to find the bank and the
            // event.
            if (FMOD::EventGroup* group = MusicGroup(slot.record)) group->freeEventData(slot.event, false);
            slot.event = nullptr;
            slot.reload = 1;
            mgr->CallDVDError(1);
            continue;
        } else {
            // Ended, or its handle is dead: the data is freed, and the null event makes later
            // Updates pass the slot by.
            if (FMOD::EventGroup* group = MusicGroup(slot.record)) group->freeEventData(slot.event, false);
            slot.event = nullptr;
        }
        if (DriveInTrouble(drive))
            mgr->CallDVDError(1);
        else if (drive == 0)
            mgr->CancelDVDError(1);
    }
}

void SoundEmitter::UpdateRaw(int drive) {
    SoundMgr* mgr = SoundMgr_Get();
    for (RawSlot& slot : maRawSlots) {
        if (!slot.record) continue;
        SoundBank* bank = slot.record->mpBank;
        if (!bank) {
            ClearRaw(slot);
            continue;
        }
        if (slot.discError) {
            // Nothing happens until the reloaded bank can deliver the sub-sound; the pointer from
            // before the ejection is not used again.
            if (bank->GetLoadState() != SoundBank::LOADED || !bank->GetSound()) continue;
            FMOD::Sound* sub = nullptr;
            if (bank->GetSound()->getSubSound(slot.record->mEvent, &sub) != FMOD_OK || !sub) continue;
            slot.sound = sub;
            mgr->CancelDVDError(2);
            slot.discError = 0;
        }
        if (!slot.sound) {
            ClearRaw(slot);
            continue;
        }
        FMOD_OPENSTATE open = FMOD_OPENSTATE_READY;
        unsigned percent = 0;
        bool starving = false;
        const FMOD_RESULT result = slot.sound->getOpenState(&open, &percent, &starving);
        if (open == FMOD_OPENSTATE_READY && result == FMOD_OK) {
            // A stream that is not starving counts as recovered from 26 percent buffered; at 20
            // percent a standing error stays up.
            if (!starving && percent >= 26 && percent <= 100) mgr->CancelDVDError(2);
            if (slot.started) {
                bool playing = false;
                // The slot goes by the handle alone: once the kit calls it invalid, the sound is
                // over. The playing flag is not read.
                if (slot.channel->isPlaying(&playing) == FMOD_ERR_INVALID_HANDLE) ClearRaw(slot);
            } else {
                StartRawChannel(slot);
            }
        } else if (open == FMOD_OPENSTATE_SEEKING || open == FMOD_OPENSTATE_STREAMING) {
            // A stream busy seeking or reading is no error in itself; the drive status decides.
            if (DriveInTrouble(drive))
                mgr->CallDVDError(2);
            else if (drive == 0)
                mgr->CancelDVDError(2);
        } else if (result == FMOD_ERR_FILE_DISKEJECTED) {
            bank->GotoDvdErrorStateAndReload();
            mgr->CallDVDError(2);
            slot.discError = 1;
        }
    }
}

void SoundEmitter::StartRawChannel(RawSlot& slot) {
    FMOD::System* system = SoundMgr_Get()->GetSystem();
    // The slot stays queued, so the next Update tries again.
    if (!system) return;
    slot.sound->setMode(FMOD_LOOP_OFF);
    FMOD::Channel* channel = nullptr;
    // Started paused, so that the remote's speaker is set before anything is heard.
    if (system->playSound(FMOD_CHANNEL_FREE, slot.sound, true, &channel) != FMOD_OK || !channel) {
        ClearRaw(slot);
        return;
    }
    slot.channel = channel;
    *slot.owner = channel;
    if (slot.remoteMask > 0) {
        if (FMOD_Channel_SetControllerSpeaker(channel, slot.remoteMask) == FMOD_ERR_INVALID_HANDLE) {
            ClearRaw(slot);
            return;
        }
        slot.remoteMask = -1;
    }
    if (channel->setPaused(false) == FMOD_ERR_INVALID_HANDLE) {
        ClearRaw(slot);
        return;
    }
    SoundGroup* group = slot.record->mpGroup;
    if (channel->setChannelGroup(group ? group->mpChannelGroup : nullptr) == FMOD_ERR_INVALID_HANDLE) {
        ClearRaw(slot);
        return;
    }
    // Set last: until here IsPending still reports the sound as waiting.
    slot.started = 1;
}

} // namespace Cinder::Sound
