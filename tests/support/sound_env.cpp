/*
 * Puts the sound manager in a state where a test can see which sounds the game started. The
 * constructor builds an event project and a sample bank in memory, ties each name to the event id
 * that is its index plus one, and loads both into the manager. From then on the host call log
 * carries the result: TakeStarted empties it and turns the ids of started events back into names.
 * The destructor undoes the setup, and drops the manager only if the constructor had not found
 * one.
 */
#include "tests/support/sound_env.h"

#include <cstdio>

#include "host/os/call_log.h"
#include "host/soundkit/soundkit.h"
#include "host/soundkit/soundkit_host.h"
#include "sound/sound_mgr.h"
#include "tests/support/sound_mgr_scope.h"
#include "tools/lib/sample_sound.h"
#include "tools/lib/sound_writer.h"

namespace {
const Cinder::Crc32 kBank("soundenv");
}

SoundTestEnv::SoundTestEnv(const std::vector<std::string>& sounds, float seconds) : mSounds(sounds) {
    // Asked before SoundMgr_Get below, which makes the manager on first use.
    mHadMgr = SoundMgr_IsMade();
    mWasLogging = HostCallLog_Enabled();
    HostCallLog_Enable(true);
    SoundKitHost_LogCalls(true);
    using namespace Cinder::Sound;
    SoundMgr* mgr = SoundMgr_Get();
    mgr->Flush();
    mgr->RegisterGroup(Cinder::Crc32("sfx"));
    EventProjectWriter p("soundenv");
    for (const char* c : kSampleSoundCategories)
        p.Category(c);
    p.Group("sounds", p.Bank("none.fsb"));
    for (size_t i = 0; i < sounds.size(); ++i) {
        EventProjectWriter::Event e;
        e.id = u32(i + 1);
        e.name = sounds[i];
        e.category = 1;
        e.duration = seconds; // silent: it only takes its time
        p.Add(e);
        mgr->AddSoundInfo(Cinder::Crc32(sounds[i].c_str()), int(i + 1), -1, Cinder::Crc32("sfx"), Cinder::Crc32(),
                          kBank);
    }
    std::vector<u8> image = p.Build();
    // The group's sample bank is given from memory all the same.
    SoundPcm tick;
    tick.samples.assign(220, 0.1f);
    SampleBankWriter bank;
    bank.Add("tick", SoundWriter_Encode(tick, SoundCodec::Wav));
    mBank = bank.Build();
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof info;
    info.length = unsigned(mBank.size());
    // FMOD_OPENMEMORY_POINT makes the kit read the bytes where they lie, so mBank is a member and
    // must stay unchanged until the sound is released.
    if (mgr->GetSystem() && mgr->GetSystem()->createSound(reinterpret_cast<const char*>(mBank.data()),
                                      FMOD_OPENMEMORY_POINT | FMOD_CREATECOMPRESSEDSAMPLE, &info, &mpBankSound) == FMOD_OK)
        mgr->GetEventSystem()->preloadFSB("test/none.fsb", 0, mpBankSound);
    mgr->AddBank("soundenv", "test", 1, kBank);
    mgr->LoadBank(kBank, image.data(), unsigned(image.size()));
    // Throws away the calls logged by the setup itself, so the first TakeStarted reports only the
    // test's own.
    HostCallLog_Take();
}

SoundTestEnv::~SoundTestEnv() {
    Cinder::Sound::SoundMgr* mgr = Cinder::Sound::SoundMgr_Get();
    mgr->Flush();
    if (mpBankSound) {
        mgr->GetEventSystem()->unloadFSB("test/none.fsb", 0);
        mpBankSound->release();
    }
    SoundKitHost_LogCalls(false);
    HostCallLog_Take();
    HostCallLog_Enable(mWasLogging);
    if (!mHadMgr) SoundMgr_Drop();
}

std::vector<std::string> SoundTestEnv::TakeStarted() {
    std::vector<std::string> started;
    for (const std::string& call : HostCallLog_Take()) {
        unsigned id = 0;
        // sscanf returns 1 once the number is read, whatever follows it, so the search for
        // ".start()" is what rejects other calls on an event. With two sounds, id 2 gives
        // mSounds[1] and id 3 is passed over.
        if (std::sscanf(call.c_str(), "Event(%u).start()", &id) == 1 && id >= 1 && id <= mSounds.size() &&
            call.find(".start()") != std::string::npos)
            started.push_back(mSounds[id - 1]);
    }
    return started;
}
