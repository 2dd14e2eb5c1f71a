// The sound manager over the sound kit's loopback output, with descriptors from XML and a disc for
// the kit's sample banks. The sample sounds of the sample disc are at hand as a project image.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/files/file.h"
#include "core/script/desc_mgr.h"
#include "host/dvd/dvd.h"
#include "host/os/call_log.h"
#include "host/soundkit/soundkit.h"
#include "host/soundkit/soundkit_host.h"
#include "sound/sound_bank.h"
#include "sound/sound_desc.h"
#include "sound/sound_emitter.h"
#include "sound/sound_group.h"
#include "sound/sound_info.h"
#include "sound/sound_mgr.h"
#include "tests/support/sound_mgr_scope.h"
#include "tests/support/temp_disc.h"
#include "tools/lib/sample_sound.h"
#include "tools/lib/sound_writer.h"

using Cinder::Crc32;
using Cinder::Sound::SoundBank;
using Cinder::Sound::SoundDucker;
using Cinder::Sound::SoundEmitter;
using Cinder::Sound::SoundGroup;
using Cinder::Sound::SoundInfo;
using Cinder::Sound::SoundMgr;

// The seven groups and a ducker of the voice-over over music and effects.
inline const char* kSoundSettingsXml = R"(
<soundsettings name="soundsettings">
  <group name="music"/><group name="sfx"/><group name="sfxui"/><group name="dialog"/>
  <group name="globaldialog"/><group name="wiimote"/><group name="sfxattack"/>
  <ducker source="dialog globaldialog" dest="music|sfx" factor="0.5" attack="0.2" release="1"/>
  <ducker source="sfxattack" dest="sfx" factor="0.25"/>
</soundsettings>)";

class SoundFixture : public ::testing::Test {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    void SetUp() override {
        DescMgr::Create(0x40000);
        Cinder::Sound::SoundDesc_Register();
        SoundKitHost_ResetHooks();
        DVDHost_ResetHooks();
        DVDInit();
        // The game's file layer: the banks read their project and sample-bank files through it
        // (at once, without a disc streamer).
        ContentMgr::Create();
        CFile::Create();
        CDVD_Create(1, 0);
        mgr = Cinder::Sound::SoundMgr_Get();
        mgr->Flush();
        mgr->mvTimeFactor = mgr->mvPrevTimeFactor = 1.0f;
        HostCallLog_Enable(true);
        SoundKitHost_LogCalls(true);
        HostCallLog_Take();
    }
    void TearDown() override {
        mgr->Flush();
        mgr->SetDVDErrorCB(nullptr, nullptr);
        while (mgr->IsInDVDError())
            mgr->CancelDVDError(mgr->IsInDVDError());
        SoundKitHost_ResetHooks();
        SoundKitHost_LogCalls(false);
        HostCallLog_Take();
        HostCallLog_Enable(false);
        DescMgr::Destroy();
        CFile::Destroy();
        ContentMgr::Destroy();
        DVDHost_ResetHooks();
    }

    static int AddXml(const std::string& text) {
        const std::string doc = "<descriptors>" + text + "</descriptors>";
        return DescMgr::AddXML(doc.data(), int(doc.size()), int(Crc32("sound.ddf").Value()));
    }
    // One frame of the game: the kit renders dt of sound, then the manager updates.
    void Frame(float dt = 1.0f / 60) {
        SoundKitHost_Render(dt);
        mgr->Update(dt);
    }
    // Frames until pred holds; the kit reads from the disc on threads of its own, so a busy machine
    // gets some time between frames too.
    bool RunUntil(const std::function<bool()>& pred, int frames = 3000) {
        for (int i = 0; i < frames; ++i) {
            if (pred()) return true;
            Frame();
            if (i > 60) usleep(1000);
        }
        return pred();
    }
    // The calls logged since the last take that begin with `prefix`.
    static std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : HostCallLog_Take())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    // A WAV of a sine tone of hz.
    static std::vector<u8> Tone(float seconds, float hz, float amplitude) {
        SoundPcm pcm;
        pcm.samples.resize(size_t(seconds * float(pcm.rate)));
        for (size_t i = 0; i < pcm.samples.size(); ++i)
            pcm.samples[i] = amplitude * std::sin(2.0f * float(M_PI) * hz * float(i) / float(pcm.rate));
        return SoundWriter_Encode(pcm, SoundCodec::Wav);
    }
    static std::vector<u8> Bank(const std::vector<std::pair<std::string, std::vector<u8>>>& subs) {
        SampleBankWriter w;
        for (const auto& s : subs)
            w.Add(s.first, s.second);
        return w.Build();
    }

    // A project "proj" on the disc folder "snd": group 0 "tunes" (music row 0, bank tunes.fsb: a
    // looping tone), group 1 "fx" (row 1, static: bank fx.fsb with a one-shot tone), group 2 "late"
    // (row 2, loaded on request: bank late.fsb). Events: 1 "tune" (music, fades out over 0.5 s),
    // 2 "blip" (3D, 0.2 s), 3 "late" (2D loop). Sound records "tune", "blip", "late" in their groups.
    void WriteProject() {
        using W = EventProjectWriter;
        W p("proj");
        for (const char* c : kSampleSoundCategories)
            p.Category(c);
        p.Group("tunes", p.Bank("tunes.fsb"));
        p.Group("fx", p.Bank("fx.fsb"));
        p.Group("late", p.Bank("late.fsb"));
        W::Event tune;
        tune.id = 1, tune.name = "tune", tune.group = 0, tune.category = 0, tune.subsound = 0;
        tune.flags = W::kLoop;
        tune.maxInstances = 8;
        tune.fadeOut = 0.5f;
        W::Event blip;
        blip.id = 2, blip.name = "blip", blip.group = 1, blip.category = 1, blip.subsound = 0;
        blip.flags = W::k3D;
        blip.maxDistance = 50;
        W::Event late;
        late.id = 3, late.name = "late", late.group = 2, late.category = 1, late.subsound = 0;
        late.flags = W::kLoop;
        p.Add(tune);
        p.Add(blip);
        p.Add(late);
        mProject = p.Build();
        disc.Write("snd/tunes.fsb", Bank({{"tune", Tone(1.0f, 220, 0.5f)}}));
        disc.Write("snd/fx.fsb", Bank({{"blip", Tone(0.2f, 880, 0.8f)}}));
        disc.Write("snd/late.fsb", Bank({{"late", Tone(0.2f, 440, 0.8f)}}));
        disc.Write("snd/proj.fev", mProject);
    }
    void AddProjectDescriptors() {
        AddXml(std::string(kSoundSettingsXml) + R"(
<sfxbanks name="sfxbanks"><sfxbank file="proj" folder_wii="snd"/></sfxbanks>
<sfxeventgroups name="proj">
  <sfxeventgroup name="tunes" fsb="tunes" index="0" music="1"/>
  <sfxeventgroup name="fx" fsb="fx" index="1" static="1"/>
  <sfxeventgroup name="late" fsb="late" index="2"/>
</sfxeventgroups>
<sounds name="sounds">
  <group name="music"><sound name="tune" id="1" swpgroupid="0" prjid="proj"/></group>
  <group name="sfx"><sound name="blip" id="2" swpgroupid="1" prjid="proj"/>
    <sound name="late" id="3" swpgroupid="2" prjid="proj"/></group>
</sounds>)");
    }
    // The project loaded (Init reads it from the disc; set up at the next update), its static group's
    // sample bank read by the bank and its music group's by the kit.
    void LoadProject() {
        WriteProject();
        disc.Mount();
        AddProjectDescriptors();
        mgr->Init();
        mgr->LoadBank(Crc32("proj"), mProject.data(), unsigned(mProject.size()));
        SoundBank* bank = mgr->GetBank(Crc32("proj"));
        ASSERT_NE(bank, nullptr);
        ASSERT_TRUE(RunUntil([&] { return bank->GetLoadState() == SoundBank::LOADED; }));
        ASSERT_TRUE(RunUntil([&] {
            for (int index : {0, 1}) {
                FMOD::EventGroup* group = nullptr;
                FMOD_EVENT_STATE state = 0;
                if (bank->GetProject()->getGroupByIndex(index, false, &group) != FMOD_OK || !group ||
                    group->getState(&state) != FMOD_OK || !(state & FMOD_EVENT_STATE_READY))
                    return false;
            }
            return true;
        }));
        HostCallLog_Take();
    }

    // A raw voice-over bank "global/vo/vo_eng.wii" with n lines ("line0", ... of `seconds` each,
    // sub-sound i, subtitle "sub<i>"); Init opens it beside the project.
    void VoiceOver(int lines, float seconds = 0.3f) {
        std::vector<std::pair<std::string, std::vector<u8>>> subs;
        for (int i = 0; i < lines; ++i)
            subs.push_back({"line" + std::to_string(i), Tone(seconds, 300.0f + 50 * i, 0.5f)});
        disc.Write("global/vo/vo_eng.wii", Bank(subs));
        WriteProject();
        disc.Mount();
        AddProjectDescriptors();
        std::string sounds = R"(<sounds name="vo"><group name="globaldialog">)";
        for (int i = 0; i < lines; ++i)
            sounds += "<sound name=\"line" + std::to_string(i) + "\" id=\"" + std::to_string(i) + "\" subtitle=\"sub" +
                      std::to_string(i) + "\"/>";
        AddXml(sounds + "</group></sounds>");
        mgr->Init();
        SoundBank* vo = mgr->GetBank(Crc32("globaldialog"));
        ASSERT_NE(vo, nullptr);
        ASSERT_TRUE(RunUntil([&] { return vo->GetLoadState() == SoundBank::LOADED; }));
    }
    static int Line(int i) { return int(Crc32(("line" + std::to_string(i)).c_str()).Value()); }

    SoundMgr* mgr = nullptr;
    TempDisc disc;
    std::vector<u8> mProject;
};
