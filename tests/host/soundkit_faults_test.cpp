// The sound kit with damaged files and a troubled disc: reports that name the file, the game's
// frames go on, and what is sound still plays.
#include "tests/host/soundkit_fixture.h"

#include <unistd.h>

#include <functional>

using namespace soundkit_test;

namespace {

TEST_F(SoundKitTest, DamagedProjectsAreReportedByNameAndRefused) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    struct Case {
        const char* what;
        std::function<void(TestContent&)> damage;
        const char* report;
    };
    const Case cases[] = {
        {"event count past its records", [](TestContent& c) { c.project.ForceCount(3, 1000); }, "need"},
        {"parameter count past its records", [](TestContent& c) { c.project.ForceCount(4, 70000); }, "need"},
        {"groups pointing past the events", [](TestContent& c) { c.project.ForceCount(3, 2); }, "group 0 lists events past"},
        {"a category index past the categories", [](TestContent& c) {
             EventProjectWriter::Event e;
             e.id = 50, e.name = "bad", e.category = 9;
             c.project.Add(e);
         }, "names category 9"},
        {"a volume that is not a number", [](TestContent& c) {
             EventProjectWriter::Event e;
             e.id = 51, e.name = "nan", e.volume = NAN;
             c.project.Add(e);
         }, "not a finite number"},
        {"a parameter range upside down", [](TestContent& c) {
             EventProjectWriter::Event e;
             e.id = 52, e.name = "range";
             e.params = {{"p", 1, 0, 0, 1, 1, 1}};
             c.project.Add(e);
         }, "out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestContent content;
        c.damage(content);
        SoundKitHost_TakeReports();
        EXPECT_EQ(Load(content), FMOD_ERR_FILE_BAD);
        EXPECT_EQ(mProject, nullptr);
        const std::string reports = SoundKitHost_TakeReports();
        EXPECT_NE(reports.find("event project \"test\""), std::string::npos) << reports;
        EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
    }
    // Not a project at all.
    std::vector<uint8_t> junk = TempDisc::Pattern(300, 5);
    FMOD_EVENT_LOADINFO info{};
    info.size = sizeof info;
    info.loadfrommemory_length = unsigned(junk.size());
    EXPECT_EQ(mEvents->load(junk.data(), &info, &mProject), FMOD_ERR_FILE_BAD);
    EXPECT_NE(SoundKitHost_TakeReports().find("not an event project"), std::string::npos);
    // A whole project still loads and plays afterwards.
    ASSERT_EQ(Load(TestContent()), FMOD_OK);
    FMOD::Event* e = Instance(kLong);
    ASSERT_EQ(e->start(), FMOD_OK);
    Run(0.05);
    EXPECT_TRUE(Playing(e));
}

TEST_F(SoundKitTest, DamagedBanksLoseOnlyTheSoundsTheyCannotGive) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    // Sub-sound 1 lies outside the file; sub-sound 3 holds bytes no decoder takes.
    content.bank.Entries()[1].forced = true;
    content.bank.Entries()[1].offset = 0x40000000;
    content.bank.Entries()[1].length = 100;
    content.bank.Entries()[3].data = TempDisc::Pattern(4000, 9);
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD::Event* outside = Instance(kLong);
    FMOD::Event* refused = Instance(kBroken);
    FMOD::Event* good = Instance(kLoop);
    ASSERT_EQ(outside->start(), FMOD_OK); // the bank is still being read
    ASSERT_EQ(refused->start(), FMOD_OK);
    ASSERT_EQ(good->start(), FMOD_OK);
    Run(0.1);
    EXPECT_FALSE(Playing(outside));
    EXPECT_FALSE(Playing(refused));
    EXPECT_TRUE(Playing(good));
    const std::string reports = SoundKitHost_TakeReports();
    EXPECT_NE(reports.find("snd/tones.fsb: sub-sound 1 (b1000) lies outside the file"), std::string::npos) << reports;
    EXPECT_NE(reports.find("snd/tones.fsb: sub-sound 3 (spare): the decoder refuses it"), std::string::npos) << reports;

    // A count past the bank's table refuses the whole bank.
    SampleBankWriter tooMany = TestContent().bank;
    tooMany.ForceCount(100000);
    mDisc.Write("snd/many.fsb", tooMany.Build());
    mDisc.Mount();
    FMOD::Sound* bank = nullptr;
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ASSERT_EQ(mSystem->createStream("snd/many.fsb", FMOD_NONBLOCKING, &ex, &bank), FMOD_OK);
    Run(0.02);
    FMOD_OPENSTATE state;
    EXPECT_EQ(bank->getOpenState(&state, nullptr, nullptr), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(state, FMOD_OPENSTATE_ERROR);
    FMOD::Sound* sub = nullptr;
    EXPECT_EQ(bank->getSubSound(0, &sub), FMOD_ERR_FILE_BAD);
    EXPECT_NE(SoundKitHost_TakeReports().find("snd/many.fsb: 100000 sub-sounds listed"), std::string::npos);
    EXPECT_EQ(mSystem->createStream("snd/none.fsb", FMOD_NONBLOCKING, &ex, &bank), FMOD_ERR_FILE_NOTFOUND);

    // A bank opened from memory that is damaged: refused, and the name the project asks for is
    // reported when the game tries to preload nothing under it.
    const std::vector<uint8_t> image = tooMany.Build();
    ex.length = unsigned(image.size());
    EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char*>(image.data()), FMOD_OPENMEMORY_POINT, &ex, &bank),
              FMOD_ERR_FILE_BAD);
    EXPECT_EQ(mEvents->preloadFSB("snd/many.fsb", 0, nullptr), FMOD_ERR_FILE_BAD);
    EXPECT_NE(SoundKitHost_TakeReports().find("snd/many.fsb: no sample bank to preload"), std::string::npos);
}

// A bank longer than a bank can be (a 2 GB sparse file) is named and left out before its memory is
// taken: the disc is never asked for it.
TEST_F(SoundKitTest, ABankTooLargeForItsKindIsNamedAndSkippedUnread) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    mDisc.Write("snd/huge.fsb", {});
    ASSERT_EQ(truncate((mDisc.Root() + "/snd/huge.fsb").c_str(), off_t(2) << 30), 0);
    mDisc.Mount();
    SoundKitHost_TakeReports();
    HostCallLog_Take();
    HostCallLog_Enable(true);
    FMOD::Sound* bank = nullptr;
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ASSERT_EQ(mSystem->createStream("snd/huge.fsb", FMOD_NONBLOCKING, &ex, &bank), FMOD_OK);
    Run(0.02);
    FMOD_OPENSTATE state;
    EXPECT_EQ(bank->getOpenState(&state, nullptr, nullptr), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(state, FMOD_OPENSTATE_ERROR);
    const std::string reports = SoundKitHost_TakeReports();
    EXPECT_NE(reports.find("snd/huge.fsb: 2147483648 bytes, more than a file of its kind can be"), std::string::npos)
        << reports;
    EXPECT_EQ(reports.find("could not be queued"), std::string::npos) << reports;
    for (const std::string& call : HostCallLog_Take()) EXPECT_EQ(call.find("DVDReadAsyncPrio"), std::string::npos) << call;
    HostCallLog_Enable(false);
    bank->release();
}

// A damaged Ogg stream (flipped bytes) is refused before the decoder opens it (the decoder leaks what it
// had set up when it gives up on one), and said once however often its bank is loaded again.
TEST_F(SoundKitTest, ADamagedOggSoundIsRefusedOnceBeforeTheDecoder) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    std::vector<uint8_t>& ogg = content.bank.Entries()[3].data;
    ogg = SoundWriter_Encode(Tone(22050, 330, 0.5), SoundCodec::Ogg);
    for (size_t at : {size_t(60), ogg.size() / 2, ogg.size() - 20}) ogg[at] ^= 0xFF;
    SoundKitHost_TakeReports();
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        ASSERT_EQ(Load(content), FMOD_OK);
        FMOD::Event* refused = Instance(kBroken);
        ASSERT_EQ(refused->start(), FMOD_OK);
        Run(0.05);
        EXPECT_FALSE(Playing(refused));
        const std::string reports = SoundKitHost_TakeReports();
        const std::string said = "snd/tones.fsb: sub-sound 3 (spare): the decoder refuses it: an Ogg stream ";
        if (load == 0)
            EXPECT_NE(reports.find(said), std::string::npos) << reports;
        else
            EXPECT_EQ(reports.find("sub-sound 3"), std::string::npos) << "said once\n" << reports;
        mProject->release();
        mProject = nullptr;
    }
}

TEST_F(SoundKitTest, StreamsFollowTheDriveAndNeverHoldTheFrames) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ex.initialsubsound = 1;
    FMOD::Sound* stream = nullptr;
    FMOD::Sound* sub = nullptr;
    FMOD_OPENSTATE state;

    // A stalled drive: the stream stays loading while the frames go on.
    DVDHost_StallReads(true);
    ASSERT_EQ(mSystem->createStream("snd/tones.fsb", 0x02010029, &ex, &stream), FMOD_OK);
    Run(0.5);
    EXPECT_EQ(stream->getOpenState(&state, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(state, FMOD_OPENSTATE_LOADING);
    EXPECT_EQ(stream->getSubSound(1, &sub), FMOD_ERR_NOTREADY);
    DVDHost_StallReads(false);
    Run(0.02);
    EXPECT_EQ(stream->getOpenState(&state, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(state, FMOD_OPENSTATE_READY);
    ASSERT_EQ(stream->getSubSound(1, &sub), FMOD_OK);

    // The disc taken out: the drive says so, and the stream reports the ejection.
    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
    EXPECT_EQ(FMOD_Wii_GetDriveStatus(), DVD_STATE_NO_DISK);
    unsigned percent = 99;
    bool starving = true;
    EXPECT_EQ(sub->getOpenState(&state, &percent, &starving), FMOD_ERR_FILE_DISKEJECTED);
    EXPECT_EQ(state, FMOD_OPENSTATE_ERROR);
    DVDHost_ForceDriveStatus(DVD_STATE_END);
    EXPECT_EQ(sub->getOpenState(&state, &percent, &starving), FMOD_OK);
    EXPECT_EQ(state, FMOD_OPENSTATE_READY);
    EXPECT_EQ(percent, 100u);
    EXPECT_FALSE(starving);
    SoundKitHost_SetDriveStatus(DVD_STATE_RETRY);
    EXPECT_EQ(FMOD_Wii_GetDriveStatus(), DVD_STATE_RETRY);
    SoundKitHost_SetDriveStatus(-1);

    // A starving stream.
    SoundKitHost_SetStreamStarving(true);
    EXPECT_EQ(sub->getOpenState(&state, &percent, &starving), FMOD_OK);
    EXPECT_EQ(state, FMOD_OPENSTATE_STREAMING);
    EXPECT_TRUE(starving);
    EXPECT_LT(percent, 26u);
    SoundKitHost_SetStreamStarving(false);

    // An event whose group plays from the disc: the ejection shows in its state and it falls silent.
    FMOD::EventGroup* group = nullptr;
    ASSERT_EQ(mProject->getGroupByIndex(0, false, &group), FMOD_OK);
    ASSERT_EQ(group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    Run(0.02);
    FMOD::Event* music = Instance(kLoop);
    ASSERT_EQ(music->start(), FMOD_OK);
    Run(0.05);
    SoundKitHost_Capture(true);
    SoundKitHost_SetDiscEjected(true);
    FMOD_EVENT_STATE es;
    EXPECT_EQ(music->getState(&es), FMOD_ERR_FILE_DISKEJECTED);
    Run(0.1);
    float* frames;
    long long count;
    SoundKitHost_TakeCapture(&frames, &count);
    SoundKitHost_TakeCapture(&frames, &count);
    Run(0.1);
    SoundKitHost_TakeCapture(&frames, &count);
    EXPECT_LT(Measure(frames, count).left, 0.001);
    SoundKitHost_SetDiscEjected(false);
    EXPECT_EQ(music->getState(&es), FMOD_OK);
    EXPECT_TRUE(es & FMOD_EVENT_STATE_PLAYING);
}

TEST_F(SoundKitTest, AnInjectedProjectFailureIsRetriedByTheCaller) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    SoundKitHost_FailProjectLoads(1);
    EXPECT_EQ(Load(TestContent()), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(SoundKitHost_TakeReports(), "");
    EXPECT_EQ(Load(TestContent()), FMOD_OK);
}

} // namespace
