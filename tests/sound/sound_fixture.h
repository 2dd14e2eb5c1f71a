// The sound manager over the sound kit's loopback output, with descriptors from XML and a disc for
// the kit's sample banks. The sample sounds of the sample disc are at hand as a project image.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crc32.h"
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
#include "tests/support/temp_disc.h"
#include "tools/lib/sound_kit_writer.h"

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
    void SetUp() override {
        DescMgr::Create(0x40000);
        Cinder::Sound::SoundDesc_Register();
        SoundKitHost_ResetHooks();
        DVDHost_ResetHooks();
        DVDInit();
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
    bool RunUntil(const std::function<bool()>& pred, int frames = 600) {
        for (int i = 0; i < frames; ++i) {
            if (pred()) return true;
            Frame();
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

    // A project "proj" on the disc folder "snd": group 0 "tunes" (music row 0, bank tunes.fsb: a
    // looping tone), group 1 "fx" (row 1, static: bank fx.fsb with a one-shot tone), group 2 "late"
    // (row 2, loaded on request: bank late.fsb). Events: 1 "tune" (music), 2 "blip" (3D, 0.2 s),
    // 3 "late" (2D). Sound records "tune", "blip", "late" in their groups.
    void WriteProject() {
        SoundKitProjectDef p;
        p.name = "proj";
        p.categories = SoundKitWriter_GroupCategories();
        p.banks = {"tunes.fsb", "fx.fsb", "late.fsb"};
        p.groups = {{"tunes", 0}, {"fx", 1}, {"late", 2}};
        SoundKitEventDef tune{1, "tune", 0, 0, 0};
        tune.loop = true;
        tune.maxInstances = 8;
        SoundKitEventDef blip{2, "blip", 1, 1, 0};
        blip.is3D = true;
        blip.minDistance = 1.0f;
        blip.maxDistance = 50.0f;
        SoundKitEventDef late{3, "late", 2, 1, 0};
        p.events = {tune, blip, late};
        mProject = SoundKitWriter_Project(p);
        disc.Write("snd/tunes.fsb", SoundKitWriter_Bank({{"tune", SoundKitWriter_ToneWav(1.0f, 220, 0.5f)}}));
        disc.Write("snd/fx.fsb", SoundKitWriter_Bank({{"blip", SoundKitWriter_ToneWav(0.2f, 880, 0.8f)}}));
        disc.Write("snd/late.fsb", SoundKitWriter_Bank({{"late", SoundKitWriter_ToneWav(0.2f, 440, 0.8f)}}));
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
    // The project loaded from memory, its static and music groups read by the kit.
    void LoadProject() {
        WriteProject();
        disc.Mount();
        AddProjectDescriptors();
        mgr->Init();
        mgr->LoadBank(Crc32("proj"), mProject.data(), unsigned(mProject.size()));
        SoundBank* bank = mgr->GetBank(Crc32("proj"));
        ASSERT_NE(bank, nullptr);
        ASSERT_EQ(bank->GetLoadState(), SoundBank::LOADED);
    }

    SoundMgr* mgr = nullptr;
    TempDisc disc;
    std::vector<u8> mProject;
};
