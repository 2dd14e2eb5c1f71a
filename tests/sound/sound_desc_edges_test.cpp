// The sound descriptors at the edges of their numbers: the sample game's "soundsettings" and
// "sfxeventgroups" records (global/scripts/sndbnk.ddf) with each numeric row in turn at 0, at its least
// and at its greatest value, and its "sounds" file (sounds.ddf) with each number the reader takes
// rewritten in the text, play a scene of the sample disc's sound as the game starts it: the mission's
// music, the rain, a hum carried past the listener, footsteps, the mission's spoken line ducking music
// and effects, and a slow-motion moment forcing the attack ducker. Every mixed sample, gain and place
// stays where numbers are, every duck comes and goes within its attack and release time, every event
// stopped ends, every voice is freed and every group load asked for is done.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "render/cam.h"
#include "render/camera_manager.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/desc_edges.h"
#include "tests/support/report_capture.h"
#include "tools/lib/sample_sound.h"

namespace sound_desc_edges {

constexpr int kBanksFile = 0x5D01, kSoundsFile = 0x5D02, kBankListFile = 0x5D03;
constexpr float kDt = 1.0f / 30;

std::string Content(const char* name) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/" + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample disc's sound files, synthesised once.
const std::vector<std::pair<std::string, std::vector<u8>>>& SampleFiles() {
    static const auto files = SampleSound_Files();
    return files;
}

class SoundDescEdges : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        for (const auto& [name, bytes] : SampleFiles())
            disc.Write(name, bytes);
        disc.Mount();
        banks = Content("sndbnk.ddf");
        sounds = Content("sounds.ddf");
        ASSERT_FALSE(banks.empty() || sounds.empty());
        ASSERT_GT(DescMgr::AddXML(banks.data(), int(banks.size()), kBanksFile), 0);
        // the bank list again for each play: the manager's flush empties it
        const size_t from = banks.find("<sfxbanks"), to = banks.find("</sfxbanks>");
        ASSERT_NE(to, std::string::npos);
        bankList = "<descriptors>" + banks.substr(from, to + 11 - from) + "</descriptors>";
        // the listener: a camera at the origin looking down -z
        CameraManager::Init(0, 0, 640, 480);
        CameraManager::SetNumActiveViewports(1);
        std::memset(&cam, 0, sizeof cam);
        for (int r = 0; r < 4; ++r)
            cam.mtx.m[r][r] = 1.0f;
        CameraManager::BindCamera(&cam, 0);
    }
    void TearDown() override {
        CameraManager::BindCamera(nullptr, 0);
        mgr->mpCurrentWorldPath = nullptr;
        SoundKitHost_Capture(false);
        SoundFixture::TearDown();
    }

    static int Key(const char* name) { return int(Crc32(name).Value()); }
    static bool Playing(FMOD::Event* e) { return SoundEmitter::IsPlaying(&e) != 0; }

    // What a ducker does this frame: ducks (a source plays, or it is forced) or not.
    static bool Ducks(const SoundDucker* d) {
        if (d->mForced) return true;
        if (d->mDisabled) return false;
        for (const SoundGroup* g : d->mSources)
            if (g->IsPlaying()) return true;
        return false;
    }

    // The mix rendered this frame, every group's volume and every channel's gain, pitch and place.
    static void CheckFinite(const std::string& what, float t) {
        float* frames = nullptr;
        long long count = 0;
        SoundKitHost_TakeCapture(&frames, &count);
        for (long long i = 0; i < 2 * count; ++i)
            ASSERT_TRUE(std::isfinite(frames[i])) << what << " at " << t << " s: sample " << i;
        SoundMgr* m = Cinder::Sound::SoundMgr_Get();
        for (u32 bit = 1; bit < 128; bit <<= 1)
            if (const SoundGroup* g = m->GetGroupByBit(bit)) {
                ASSERT_TRUE(std::isfinite(g->GetEffectiveVolume())) << what << " at " << t << " s: group " << bit;
            }
        for (int c = 0; c < 48; ++c) {
            SoundKitChannelMix mix;
            if (!SoundKitHost_ChannelMix(c, &mix)) continue;
            ASSERT_TRUE(std::isfinite(mix.gain) && std::isfinite(mix.pitch) && std::isfinite(mix.relative[0]) &&
                        std::isfinite(mix.relative[1]) && std::isfinite(mix.relative[2]))
                << what << " at " << t << " s: channel " << c;
        }
    }

    // What a scene played: the music, the hum, the line, and a duck down to its floor.
    struct Heard {
        bool music = false, hum = false, line = false, ducked = false;
    };
    // The boot's part (the bank list and the sounds from their files, the manager's Init, the project
    // and its static groups loaded, the mission's voice-over bank) and then the scene.
    void Play(const std::string& soundsText, const std::string& what, Heard* heard = nullptr) {
        Heard h;
        mgr->Flush();
        DescMgr::AddXML(bankList.data(), int(bankList.size()), kBankListFile);
        DescMgr::AddXML(soundsText.data(), int(soundsText.size()), kSoundsFile);
        mgr->Init();
        SoundBank* bank = mgr->GetBank(Crc32("sfx"));
        ASSERT_NE(bank, nullptr) << what;
        // a load that never ends would hold the mission back for good
        ASSERT_TRUE(RunUntil([&] { return bank->GetLoadState() == SoundBank::LOADED && mgr->IsAllSwapGroupLoaded(); },
                             300))
            << what << ": the project's groups";
        mgr->mpCurrentWorldPath = "worlds/city";
        mgr->LoadCurrentVO();
        ASSERT_TRUE(RunUntil([&] { return mgr->IsVOLoaded() != 0; }, 300)) << what << ": the voice-over bank";
        // a group asked for by a zone as the hero walks in, and let go as it walks out
        bool told = false;
        mgr->HandleEventGroup(Key("ambience"), 0, 1, nullptr, [](void* b) { *static_cast<bool*>(b) = true; }, &told);

        SoundKitHost_Capture(true);
        SoundKitHost_TakeCapture(nullptr, nullptr);
        FMOD::Event *music = nullptr, *rain = nullptr, *hum = nullptr;
        FMOD::Channel* line = nullptr;
        const std::vector<SoundDucker*>& duckers = mgr->GetDuckers();
        // a new ducker starts at its floor: as if it had ducked until the scene began
        std::vector<float> causeSince(duckers.size(), -1), causeLast(duckers.size(), 0);
        SoundDucker* attack = mgr->GetDuckerBySource(64);
        float stopped = -1, lineEnd = -1;
        for (int frame = 0;; ++frame) {
            const float t = float(frame) * kDt;
            // the hum carried along x past the listener, through its place at 2 s
            const V_t at{{-60 + 30 * t, 0, 0}};
            if (frame == 0) {
                mgr->Play(Crc32("music_citymission"), nullptr, &music);
                mgr->Play(Crc32("rain"), nullptr, &rain);
                mgr->Play(Crc32("hum"), &at, &hum);
            }
            SoundEmitter::SetPosition(&at, &hum);
            if (frame % 8 == 0 && t < 4) mgr->Play(Crc32(frame % 16 ? "footstep" : "footstep_b"), &at);
            if (frame == 6) SoundEmitter::Start(Key("vo_citymission_start"), &line, -1);
            if (frame == 10) mgr->Play(Crc32("click"));
            // a killing blow's slow motion from 1 s to 2 s
            if (attack) attack->mForced = t >= 1 && t < 2;
            if (frame == 90) {
                SoundEmitter::Stop(&music, 1);
                SoundEmitter::Stop(&rain, 1);
                SoundEmitter::Stop(&hum, 1);
                mgr->HandleEventGroup(Key("ambience"), 0, 0, nullptr, nullptr, nullptr);
                stopped = t;
            }
            Frame(kDt);
            ASSERT_NO_FATAL_FAILURE(CheckFinite(what, t));
            h.music |= Playing(music);
            h.hum |= Playing(hum);
            h.line |= SoundEmitter::IsPlaying(&line) != 0;
            // each duck within its times: down to its floor once it has ducked for its attack time, back
            // at 1 once it has not for its release time (two frames of grace: the order of the update)
            bool ducking = false;
            for (size_t i = 0; i < duckers.size(); ++i) {
                const SoundDucker* d = duckers[i];
                ASSERT_TRUE(d->mvLevel >= std::fmin(d->mvFactor, 1.0f) && d->mvLevel <= 1.0f)
                    << what << " at " << t << " s: ducker " << i << " at " << d->mvLevel;
                if (Ducks(d)) {
                    if (causeSince[i] < 0) causeSince[i] = t;
                    causeLast[i] = t;
                    ducking = true;
                    h.ducked |= d->mvLevel == d->mvFactor && d->mvFactor < 1;
                    if (t - causeSince[i] > d->mvAttack + 2 * kDt) {
                        ASSERT_FLOAT_EQ(d->mvLevel, d->mvFactor) << what << " at " << t << " s: ducker " << i;
                    }
                } else {
                    causeSince[i] = -1;
                    if (t - causeLast[i] > d->mvRelease + 2 * kDt) {
                        ASSERT_FLOAT_EQ(d->mvLevel, 1.0f) << what << " at " << t << " s: ducker " << i;
                    } else {
                        ducking |= d->mvLevel < 1.0f;
                    }
                }
            }
            if (lineEnd < 0 && frame > 6 && !SoundEmitter::IsPending(&line) && !SoundEmitter::IsPlaying(&line))
                lineEnd = t;
            bool slots = false;
            for (int s = 0; s < SoundEmitter::kRawSlots; ++s)
                slots |= SoundEmitter::mpSoundEmitter->GetRawSlot(s).record != nullptr;
            const bool sounding = Playing(music) || Playing(rain) || Playing(hum);
            if (stopped >= 0 && lineEnd >= 0 && !sounding && !ducking && !slots) break;
            // the sample's longest fade out is 2 s, its line 2.6 s long
            ASSERT_FALSE(stopped >= 0 && t > stopped + 2 + 2 * kDt && sounding) << what << ": a stopped event plays on";
            ASSERT_FALSE(t > 6 && (lineEnd < 0 || slots)) << what << ": the spoken line holds its voice";
            ASSERT_LT(t, 30) << what << ": the scene does not end";
        }
        EXPECT_TRUE(told) << what << ": the zone's group request is answered";
        if (heard) *heard = h;
        EXPECT_EQ(mgr->GetPendingRequestCount(), 0) << what;
        SoundKitHost_Capture(false);
        mgr->Flush();
        DescMgr::FlushFile(kSoundsFile);
        DescMgr::FlushFile(kBankListFile);
    }

    std::string banks, sounds, bankList;
    CamGame cam;
};

TEST_F(SoundDescEdges, TheSettingsAndEventGroupRowsAtTheirEdgesPlayAndEnd) {
    ReportCapture reports; // groups that cannot be found or read are reported
    Heard heard;
    ASSERT_NO_FATAL_FAILURE(Play(sounds, "the sample", &heard));
    ASSERT_TRUE(heard.music && heard.hum && heard.line && heard.ducked) << "set-up: the sample's scene is heard";
    int played = 0;
    for (const char* type : {"soundsettings", "sfxeventgroups"}) {
        const int id = int(Crc32(type).Value());
        void* record = DescMgr::FindID(int(Crc32(std::strcmp(type, "soundsettings") ? "sfx" : type).Value()), id);
        ASSERT_NE(record, nullptr) << "set-up: the sample's " << type;
        desc_edges::ForEachEdge(record, DescMgr::FindType(id), [&](const std::string& what) {
            ++played;
            if (!HasFatalFailure()) Play(sounds, std::string(type) + " " + what);
        });
    }
    EXPECT_GE(played, 12) << "set-up: the rows swept";
}

TEST_F(SoundDescEdges, TheSoundsNumbersAtTheEdgesOfTheirReaderPlayAndEnd) {
    ReportCapture reports; // numbers the reader does not take are reported, their sounds left out
    // "id": an event of the project (a line of the voice-over bank) from 0 to 32767; "swpgroupid": a row
    // of the bank's event groups, -1 for none
    const struct {
        const char* name;
        std::vector<const char*> values;
    } numbers[] = {{"id", {"0", "-1", "32767", "32768", "2147483647", "-2147483648"}},
                   {"swpgroupid", {"-2", "-1", "0", "2", "47", "48", "2147483647", "-2147483648"}}};
    for (const auto& n : numbers)
        for (const char* value : n.values) {
            Play(desc_edges::WithAttribute(sounds, n.name, [&](const std::string&) { return value; }),
                 std::string(n.name) + " = " + value);
            if (HasFatalFailure()) return;
        }
}

} // namespace sound_desc_edges
