// The sound kit over the loopback output: events and channels play, end and are heard as asked.
#include "tests/host/soundkit_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace soundkit_test;

namespace {

// Three events end in three ways: by the length of their sound, by a set duration with no
// sub-sound, and by being stopped. The Run calls add up on one clock, so a changed length here
// moves every later check.
TEST_F(SoundKitTest, EventsEndAfterTheirSoundOrTheirDurationAndKeepTheirHandles) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);

    FMOD::Event* shortOne = Instance(kShort3D);
    FMOD::Event* timed = Instance(kTimed);
    FMOD::Event* loop = Instance(kLoop);
    ASSERT_EQ(shortOne->start(), FMOD_OK); // its group's bank is read from the disc first
    ASSERT_EQ(timed->start(), FMOD_OK);
    ASSERT_EQ(loop->start(), FMOD_OK);
    EXPECT_TRUE(Playing(shortOne));
    // Run turns seconds into whole frames at 60 a second: 0.2 s is 12 frames, which leaves 0.05 s
    // of the short sound still to play.
    Run(0.2);
    EXPECT_TRUE(Playing(shortOne));
    EXPECT_TRUE(Playing(timed));
    Run(0.1); // 0.25 s of sound: over
    EXPECT_FALSE(Playing(shortOne));
    FMOD_EVENT_STATE state;
    EXPECT_EQ(shortOne->getState(&state), FMOD_OK) << "an ended event keeps its handle until it is reused";
    // 0.2 + 0.1 + 0.25 makes 0.55 s since the start, three frames past the timed event's duration.
    Run(0.25); // 0.5 s
    EXPECT_FALSE(Playing(timed));

    // A loop plays on until stopped; stopped without "immediate" it fades out over its 0.5 s.
    Run(1.0);
    EXPECT_TRUE(Playing(loop));
    ASSERT_EQ(loop->stop(), FMOD_OK);
    // The fade takes 0.5 s: 0.3 s is inside it, so the event still counts as playing, and the next
    // 0.3 s brings it to 0.6 s, past the end.
    Run(0.3);
    EXPECT_TRUE(Playing(loop));
    Run(0.3);
    EXPECT_FALSE(Playing(loop));
    // The stopped event starts again on the same handle. No update runs between the immediate stop
    // and the check, so the stop must show at once.
    ASSERT_EQ(loop->start(), FMOD_OK);
    ASSERT_EQ(loop->stop(true), FMOD_OK);
    EXPECT_FALSE(Playing(loop));

    // Properties: mode (3D or 2D) and one-shot.
    int value = 0;
    ASSERT_EQ(shortOne->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &value), FMOD_OK);
    EXPECT_EQ(value, 16);
    ASSERT_EQ(loop->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &value), FMOD_OK);
    EXPECT_EQ(value, int(FMOD_2D));
    ASSERT_EQ(shortOne->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &value), FMOD_OK);
    EXPECT_EQ(value, 1);
    // The loop's answer is compared with 1 alone, so whatever other value the kit gives for an
    // event that repeats is accepted.
    ASSERT_EQ(loop->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &value), FMOD_OK);
    EXPECT_NE(value, 1);
}

// The short event allows one instance, so a second request fails while it plays and takes the same
// instance over once it has ended. From then on the older handle must be refused, though both were
// asked for by the same id.
TEST_F(SoundKitTest, ReusedInstancesAndEndedChannelsGiveInvalidHandle) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD::Event* first = Instance(kShort3D);
    ASSERT_EQ(first->start(), FMOD_OK);
    FMOD::Event* busy = nullptr;
    EXPECT_EQ(mProject->getEventByProjectID(kShort3D, FMOD_EVENT_NONBLOCKING, &busy), FMOD_ERR_EVENT_FAILED)
        << "its only instance plays";
    // 0.5 s is twice the sound's length, so the single instance is free again by the next request.
    Run(0.5);
    FMOD::Event* second = Instance(kShort3D);
    ASSERT_NE(second, nullptr);
    FMOD_EVENT_STATE state;
    EXPECT_EQ(first->getState(&state), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(first->start(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(second->getState(&state), FMOD_OK);
    // No event of the project has the id 999. The error differs from that of a busy event, so a
    // caller can tell an unknown id from a full one.
    EXPECT_EQ(mProject->getEventByProjectID(999, FMOD_EVENT_NONBLOCKING, &busy), FMOD_ERR_EVENT_NOTFOUND);

    // A raw channel: a sub-sound of a bank played directly.
    FMOD::Sound* bank = nullptr;
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ASSERT_EQ(mSystem->createSound("snd/tones.fsb", FMOD_LOOP_OFF | FMOD_2D | FMOD_NONBLOCKING, &ex, &bank), FMOD_OK);
    // 0.02 s rounds to one frame, and Run pumps the disc and updates once more after its frames.
    // That is enough for the non-blocking open to finish, and the sub-sound is asked for only
    // after it.
    Run(0.02);
    FMOD::Sound* sub = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sub), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    // Starting paused (the third argument) leaves the channel at its beginning until
    // setPaused(false).
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sub, true, &channel), FMOD_OK);
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    Run(0.5); // paused: it waits
    // The result code is the check here: a channel that had run out would answer
    // FMOD_ERR_INVALID_HANDLE, as it does below. 0.5 s of waiting is twice the length of the
    // sound, so time spent paused can't have counted.
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    Run(0.3);
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->setPaused(false), FMOD_ERR_INVALID_HANDLE);
}

// One event of 1 s serves all the windows, so its length is a budget. It spends 9 frames at pitch
// 1 and 28 at pitch 1.5, about 0.85 s of sound in all, while the paused windows spend none. One
// more pair of unpaused windows before the last check would run it out.
TEST_F(SoundKitTest, TheMixCarriesEventsAtTheirVolumePitchAndPause) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    SoundKitHost_Capture(true);
    FMOD::Event* tone = Instance(kLong);
    ASSERT_EQ(tone->start(), FMOD_OK);
    Run(0.05);
    // 0.1 s is six frames, 4800 samples a side at the mix rate. Window drops what was captured
    // before it, so the start of the tone isn't measured.
    const Loudness full = Window(0.1);
    EXPECT_GT(full.left, 0.1);
    EXPECT_NEAR(full.left, full.right, 0.01) << "a 2D event sits in the middle";
    // Its "rate" parameter starts at 0.5 (pitch 1.0): 1000 Hz.
    EXPECT_NEAR(Frequency(mCaptured, mCapturedCount, kSoundKitMixRate), 1000, 15);

    FMOD::EventParameter* rate = nullptr;
    ASSERT_EQ(tone->getParameter("rate", &rate), FMOD_OK);
    // The parameter's 0..1 is spread over pitch 0.5..1.5, so its starting 0.5 gives 1.0 and its
    // top gives 1.5, which turns 1000 Hz into 1500 Hz.
    ASSERT_EQ(rate->setValue(1.0f), FMOD_OK); // pitch 1.5
    // One frame is run and its mix left unmeasured, so that the window after it holds nothing but
    // sound made with the new setting. The same pair follows each change below.
    Window(0.02);
    Window(0.1);
    EXPECT_NEAR(Frequency(mCaptured, mCapturedCount, kSoundKitMixRate), 1500, 25);
    float lo = 0, hi = 0, v = 0;
    ASSERT_EQ(rate->getRange(&lo, &hi), FMOD_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    // NaN is refused with an error, whereas 7 is accepted and brought down to 1. The pitch
    // therefore stays at 1.5 for the rest of the test.
    EXPECT_EQ(rate->setValue(NAN), FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(rate->setValue(7), FMOD_OK);
    ASSERT_EQ(rate->getValue(&v), FMOD_OK);
    EXPECT_EQ(v, 1) << "values are kept within the range";

    ASSERT_EQ(tone->setVolume(0.5f), FMOD_OK);
    Window(0.02);
    // Compared with the first window, not with a fixed level: half the volume is half the RMS,
    // give or take a twentieth of the full level.
    EXPECT_NEAR(Window(0.1).left, full.left * 0.5, full.left * 0.05);

    FMOD::EventCategory* sfx = nullptr;
    // Index 1 is "sfx", the category the long event was put in.
    ASSERT_EQ(mEvents->getCategoryByIndex(1, &sfx), FMOD_OK);
    ASSERT_EQ(sfx->setPaused(true), FMOD_OK);
    Window(0.02);
    EXPECT_LT(Window(0.1).left, 0.001) << "a paused category is silent";
    ASSERT_EQ(sfx->setPaused(false), FMOD_OK);
    // Volume 0 silences the mix but doesn't hold the sound back as a pause does: the event plays
    // on unheard.
    ASSERT_EQ(sfx->setVolume(0), FMOD_OK);
    Window(0.02);
    EXPECT_LT(Window(0.1).left, 0.001);
    ASSERT_EQ(sfx->setVolume(1), FMOD_OK);
    Window(0.02);
    // The bound is half that of the first window because the event's own volume is still 0.5; the
    // category's volume multiplies it.
    EXPECT_GT(Window(0.1).left, 0.05);
    ASSERT_EQ(tone->setPaused(true), FMOD_OK);
    Window(0.02);
    EXPECT_LT(Window(0.1).left, 0.001);
    EXPECT_TRUE(Playing(tone)) << "paused is still playing";
}

// Placement is judged in three ways: by the loudness of the two sides, by the frequency of the
// captured tone, and by the position the kit stores for the channel. The tone loops, so its length
// sets no limit on the windows.
TEST_F(SoundKitTest, PositionsAreHeardFromTheNearestListenerWithDistanceAndDoppler) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    SoundKitHost_Capture(true);
    // Listener at the origin looking down -z, up +y: +x is its right.
    const FMOD_VECTOR origin{0, 0, 0}, forward{0, 0, -1}, up{0, 1, 0};
    ASSERT_EQ(mSystem->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), FMOD_OK);
    FMOD::Event* tone = Instance(kTone3D);
    const FMOD_VECTOR right{3, 0, 0}, farRight{30, 0, 0}, zero{0, 0, 0};
    // The position is set before the start, so the first mixed frames are already heard from the
    // right.
    ASSERT_EQ(tone->set3DAttributes(&right, &zero), FMOD_OK);
    ASSERT_EQ(tone->start(), FMOD_OK);
    Run(0.05);
    const Loudness nearMix = Window(0.1);
    EXPECT_GT(nearMix.right, nearMix.left * 1.5) << "a sound to the right is louder on the right";
    // From x = 3 to x = 30, still inside the event's maximum distance of 50, so the tone is
    // attenuated by distance and not beyond its range.
    ASSERT_EQ(tone->set3DAttributes(&farRight, nullptr), FMOD_OK);
    Window(0.02);
    const Loudness farMix = Window(0.1);
    EXPECT_LT(farMix.right, nearMix.right * 0.5) << "ten times further is quieter";

    // Coming straight at the listener at 100 units a second: the pitch rises (speed of sound 343).
    const FMOD_VECTOR ahead{0, 0, -20}, toward{0, 0, 100};
    // The velocity alone makes the shift, since the test leaves the position at z = -20. 1000 *
    // 343.3 / 243.3 is about 1411 Hz, far enough from 1000 that an unshifted tone fails the 40 Hz
    // tolerance.
    ASSERT_EQ(tone->set3DAttributes(&ahead, &toward), FMOD_OK);
    Window(0.02);
    Window(0.1);
    EXPECT_NEAR(Frequency(mCaptured, mCapturedCount, kSoundKitMixRate), 1000 * 343.3 / (343.3 - 100), 40);

    // Two listeners: the sound is placed for the nearer one (the second, 1 unit to its left).
    const FMOD_VECTOR second{0, 0, -19};
    ASSERT_EQ(mSystem->set3DNumListeners(2), FMOD_OK);
    ASSERT_EQ(mSystem->set3DListenerAttributes(1, &second, nullptr, &forward, &up), FMOD_OK);
    // The sound is 20 units from the first listener and 1 from the second. Its velocity goes back
    // to zero, which ends the pitch shift.
    ASSERT_EQ(tone->set3DAttributes(&ahead, &zero), FMOD_OK);
    // The update works out the placement from the new listeners; no frame has to be rendered
    // before the channel's mix is read.
    mEvents->update();
    FMOD::ChannelGroup* group = nullptr;
    // An event has no channel index of its own, so the way to its mix leads through its channel
    // group to the first channel and that channel's index.
    ASSERT_EQ(tone->getChannelGroup(&group), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(group->getChannel(0, &channel), FMOD_OK);
    int index = -1;
    ASSERT_EQ(channel->getIndex(&index), FMOD_OK);
    SoundKitChannelMix mix;
    ASSERT_TRUE(SoundKitHost_ChannelMix(index, &mix));
    EXPECT_TRUE(mix.positional);
    // The position is relative to the listener chosen: -20 - (-19) = -1. Had the first listener
    // been used, it would be -20.
    EXPECT_NEAR(mix.relative[2], -1, 1e-4) << "1 unit ahead of the second listener";
}

TEST_F(SoundKitTest, CategoriesEnumerateTheirEventsChannelsAndFrequencies) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    int categories = 0;
    ASSERT_EQ(mEvents->getNumCategories(&categories), FMOD_OK);
    // Categories keep the order in which the project added them: music, sfx, sfxui. Index 3 is
    // therefore the first one past the end.
    EXPECT_EQ(categories, 3);
    FMOD::EventCategory* sfx = nullptr;
    ASSERT_EQ(mEvents->getCategoryByIndex(1, &sfx), FMOD_OK);
    char name[32];
    sfx->getName(name, sizeof name);
    EXPECT_STREQ(name, "sfx");
    EXPECT_EQ(mEvents->getCategoryByIndex(3, &sfx), FMOD_ERR_EVENT_NOTFOUND);
    // The failed lookup was given the same pointer, so the category is fetched again before it is
    // used.
    ASSERT_EQ(mEvents->getCategoryByIndex(1, &sfx), FMOD_OK);

    // Both events belong to category 1 and both play sub-sound 1, which is why the loop below can
    // expect the same file rate of 48000 from each.
    FMOD::Event* a = Instance(kLong);
    FMOD::Event* b = Instance(kTone3D);
    ASSERT_EQ(a->start(), FMOD_OK);
    ASSERT_EQ(b->start(), FMOD_OK);
    Run(0.05);
    FMOD::ChannelGroup* cg = nullptr;
    ASSERT_EQ(sfx->getChannelGroup(&cg), FMOD_OK);
    int groups = 0, channels = -1;
    ASSERT_EQ(cg->getNumGroups(&groups), FMOD_OK);
    // The channels sit in the events' sub-groups, not directly in the category's group, so this
    // count must include what lies below it.
    ASSERT_EQ(cg->getNumChannels(&channels), FMOD_OK);
    EXPECT_EQ(groups, 2) << "one sub-group per playing event";
    EXPECT_EQ(channels, 2) << "a category counts the channels of its events: it plays";
    for (int g = 0; g < groups; ++g) {
        FMOD::ChannelGroup* sub = nullptr;
        ASSERT_EQ(cg->getGroup(g, &sub), FMOD_OK);
        int n = 0;
        ASSERT_EQ(sub->getNumChannels(&n), FMOD_OK);
        ASSERT_EQ(n, 1);
        FMOD::Channel* ch = nullptr;
        ASSERT_EQ(sub->getChannel(0, &ch), FMOD_OK);
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(ch->getCurrentSound(&sound), FMOD_OK);
        float frequency = 0;
        ASSERT_EQ(sound->getDefaults(&frequency, nullptr, nullptr, nullptr), FMOD_OK);
        EXPECT_EQ(frequency, 48000) << "the file's own rate";
        // 24000 Hz over the file's 48000 is a pitch of 0.5. Both events are otherwise at pitch 1,
        // so nothing else enters the value, and it is read back without an update in between.
        ASSERT_EQ(ch->setFrequency(frequency * 0.5f), FMOD_OK);
        int index = -1;
        ch->getIndex(&index);
        SoundKitChannelMix mix;
        ASSERT_TRUE(SoundKitHost_ChannelMix(index, &mix));
        EXPECT_NEAR(mix.pitch, 0.5f, 1e-5);
    }
    // The category's group pointer stays in use; after a frame it no longer lists the stopped
    // event's sub-group, while the looping event keeps its own.
    a->stop(true);
    Run(0.02);
    ASSERT_EQ(cg->getNumGroups(&groups), FMOD_OK);
    EXPECT_EQ(groups, 1);
}

TEST_F(SoundKitTest, GroupDataComesFromAPreloadedBankOrTheDisc) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD::EventGroup* group = nullptr;
    ASSERT_EQ(mProject->getGroupByIndex(0, false, &group), FMOD_OK);
    // With this flag the kit must fail rather than start a disc read. Neither the group nor an
    // event that needs its bank can be had yet, because nothing has been loaded.
    EXPECT_EQ(group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_ERROR_ON_DISKACCESS), FMOD_ERR_FILE_UNWANTED);
    FMOD::Event* e = nullptr;
    EXPECT_EQ(mProject->getEventByProjectID(kLong, FMOD_EVENT_ERROR_ON_DISKACCESS, &e), FMOD_ERR_FILE_UNWANTED);

    // From memory, as the game hands it in.
    const std::vector<uint8_t> image = content.bank.Build();
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    // Data in memory has no file size to ask for, so the length must be given. The bank is opened
    // to point at these bytes, not to copy them, so the image has to live until the bank is
    // released below.
    ex.length = unsigned(image.size());
    FMOD::Sound* bank = nullptr;
    ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char*>(image.data()),
                                   FMOD_OPENMEMORY_POINT | FMOD_LOWMEM | FMOD_CREATECOMPRESSEDSAMPLE, &ex, &bank),
              FMOD_OK);
    // The name must be the one the project would read from the disc: the media path "snd/"
    // followed by the bank's "tones.fsb". The load refused above then succeeds with the same flag.
    ASSERT_EQ(mEvents->preloadFSB("snd/tones.fsb", 0, bank), FMOD_OK);
    ASSERT_EQ(group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_ERROR_ON_DISKACCESS), FMOD_OK);
    FMOD_EVENT_STATE state = 0;
    group->getState(&state);
    EXPECT_EQ(state, FMOD_EVENT_STATE_READY);
    e = Instance(kLong);
    ASSERT_EQ(e->start(), FMOD_OK);
    Run(0.02);
    EXPECT_TRUE(Playing(e));
    // Unloading the bank stops what plays from it and frees the group's data.
    ASSERT_EQ(mEvents->unloadFSB("snd/tones.fsb", 0), FMOD_OK);
    // Checked with no update in between: the event has stopped by the time unloadFSB returns.
    EXPECT_FALSE(Playing(e));
    group->getState(&state);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(mEvents->unloadFSB("snd/tones.fsb", 0), FMOD_ERR_FILE_NOTFOUND);
    // Unloading takes the bank away from the project but doesn't release it. The sound still
    // belongs to whoever created it.
    ASSERT_EQ(bank->release(), FMOD_OK);

    // From the disc: loading, then ready once read.
    ASSERT_EQ(group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    group->getState(&state);
    // In pump mode a read can't complete before the next DVDHost_Pump, so LOADING is certain to be
    // seen here and doesn't depend on the speed of the machine.
    EXPECT_EQ(state, FMOD_EVENT_STATE_LOADING);
    Run(0.02);
    group->getState(&state);
    EXPECT_EQ(state, FMOD_EVENT_STATE_READY);
}

// Things are released from under what uses them: a channel group under its channel, a bank under
// the same channel, and the project under a playing event. Each time the handle must either go on
// working or answer with an error.
TEST_F(SoundKitTest, ReleasingWhatPlaysStopsItWithoutTouchingFreedMemory) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD::Event* e = Instance(kLoop);
    ASSERT_EQ(e->start(), FMOD_OK);
    Run(0.05);
    FMOD::Sound* bank = nullptr;
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ASSERT_EQ(mSystem->createStream("snd/tones.fsb", FMOD_LOOP_OFF | FMOD_2D | FMOD_NONBLOCKING, &ex, &bank), FMOD_OK);
    Run(0.02);
    FMOD::Sound* sub = nullptr;
    // This sub-sound lasts 1 s and no frame is rendered between playSound and the bank's release,
    // so the invalid handle below can come from the release alone.
    ASSERT_EQ(bank->getSubSound(1, &sub), FMOD_OK);
    FMOD::Channel* ch = nullptr;
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sub, false, &ch), FMOD_OK);
    FMOD::ChannelGroup* dialog = nullptr;
    ASSERT_EQ(mSystem->createChannelGroup("dialog", &dialog), FMOD_OK);
    ASSERT_EQ(ch->setChannelGroup(dialog), FMOD_OK);
    ASSERT_EQ(dialog->release(), FMOD_OK);
    bool playing = false;
    ASSERT_EQ(ch->isPlaying(&playing), FMOD_OK) << "its group released, the channel goes on in the master group";
    ASSERT_EQ(bank->release(), FMOD_OK);
    EXPECT_EQ(ch->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    ASSERT_EQ(mProject->release(), FMOD_OK);
    FMOD_EVENT_STATE state;
    EXPECT_EQ(e->getState(&state), FMOD_ERR_INVALID_HANDLE);
    // The project is gone, so the pointer is cleared for the fixture. The frames after it check no
    // value: they update and mix once more with the bank, the project and their sounds released.
    mProject = nullptr;
    Run(0.05);
}

TEST_F(SoundKitTest, VolumePause3DAndSpeakerCallsAreRecorded) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    HostCallLog_Enable(true);
    SoundKitHost_LogCalls(true);
    // Throws away what has been logged so far, so that the list compared below begins with the
    // calls of this test.
    HostCallLog_Take();
    FMOD::EventCategory* music = nullptr;
    mEvents->getCategoryByIndex(0, &music);
    music->setVolume(0.25f);
    music->setPaused(true);
    FMOD::Event* e = Instance(kTone3D);
    const FMOD_VECTOR p{1, 2, 3};
    e->set3DAttributes(&p, nullptr);
    e->start();
    e->setVolume(0.5f);
    const FMOD_VECTOR f{0, 0, -1}, u{0, 1, 0};
    mSystem->set3DListenerAttributes(0, &p, nullptr, &f, &u);
    FMOD_Wii_Controller_Command(2, FMOD_WII_CONTROLLER_SPEAKER_OFF);
    const std::vector<std::string> calls = HostCallLog_Take();
    // The text is compared exactly, in call order. Volumes have three decimals and vectors two. A
    // null velocity is written as zeros for an event but as "vel null" for a listener, and the
    // lookups of the category and the event leave no entry.
    const std::vector<std::string> want = {
        "EventCategory(music).setVolume(0.250)",
        "EventCategory(music).setPaused(1)",
        "Event(5).set3DAttributes(pos(1.00 2.00 3.00), vel(0.00 0.00 0.00))",
        "Event(5).start()",
        "Event(5).setVolume(0.500)",
        "System.set3DListenerAttributes(0, pos(1.00 2.00 3.00), vel null)",
        "FMOD_Wii_Controller_Command(2, 1)",
    };
    std::vector<std::string> kit;
    // Disc entries share the log, and starting an event can read its bank. rfind with position 0
    // matches only at the beginning of the text, so just the entries that start with "DVD" are
    // dropped.
    for (const std::string& c : calls)
        if (c.rfind("DVD", 0) != 0) kit.push_back(c);
    EXPECT_EQ(kit, want);
}

TEST_F(SoundKitTest, ARemoteSpeakerIsHeardOnlyWhileEnabled) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD::Sound* bank = nullptr;
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ASSERT_EQ(mSystem->createSound("snd/tones.fsb", FMOD_LOOP_OFF | FMOD_NONBLOCKING, &ex, &bank), FMOD_OK);
    Run(0.02);
    FMOD::Sound* sub = nullptr;
    ASSERT_EQ(bank->getSubSound(1, &sub), FMOD_OK);
    FMOD::Channel* ch = nullptr;
    // Started paused, so that the channel is sent to the controller's speaker before any of it is
    // heard.
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sub, true, &ch), FMOD_OK);
    // The argument is a bit mask of controllers: 1 << 1 selects controller 1, the one switched off
    // and on below.
    ASSERT_EQ(FMOD_Channel_SetControllerSpeaker(ch, 1 << 1), FMOD_OK);
    ASSERT_EQ(ch->setPaused(false), FMOD_OK);
    int index = -1;
    ch->getIndex(&index);
    SoundKitChannelMix mix;
    ASSERT_TRUE(SoundKitHost_ChannelMix(index, &mix));
    EXPECT_GT(mix.gain, 0);
    FMOD_Wii_Controller_Command(1, FMOD_WII_CONTROLLER_SPEAKER_OFF);
    // The command reaches the channel's gain with an update. No frames are rendered here, so the
    // one-second sound can't end while the gains are compared.
    mEvents->update();
    ASSERT_TRUE(SoundKitHost_ChannelMix(index, &mix));
    EXPECT_EQ(mix.gain, 0);
    FMOD_Wii_Controller_Command(1, FMOD_WII_CONTROLLER_SPEAKER_ON);
    mEvents->update();
    ASSERT_TRUE(SoundKitHost_ChannelMix(index, &mix));
    EXPECT_GT(mix.gain, 0);
    EXPECT_EQ(FMOD_Wii_Controller_Command(4, 0), FMOD_ERR_INVALID_PARAM);
}

TEST_F(SoundKitTest, SilentOutputStillTimesSounds) {
    // The output has to be chosen before StartKit, whose init opens it; this replaces the loopback
    // output set by SetUp.
    SoundKitHost_SetOutput(SOUNDKIT_OUTPUT_NONE);
    ASSERT_NO_FATAL_FAILURE(StartKit());
    EXPECT_EQ(SoundKitHost_Output(), SOUNDKIT_OUTPUT_NONE);
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD::Event* e = Instance(kShort3D);
    ASSERT_EQ(e->start(), FMOD_OK);
    // The same two steps as with the loopback output: still playing at 0.2 s, over at 0.3 s, for a
    // sound of 0.25 s. Time must advance though nothing is mixed for anyone.
    Run(0.2);
    EXPECT_TRUE(Playing(e));
    Run(0.1);
    EXPECT_FALSE(Playing(e));
}

TEST_F(SoundKitTest, AMissingDeviceIsReportedAndTheKitGoesOnSilent) {
    SoundKitHost_SetOutput(SOUNDKIT_OUTPUT_DEVICE);
    SoundKitHost_SetDeviceName("zorix-test: no such device");
    ASSERT_NO_FATAL_FAILURE(StartKit());
    // A missing device doesn't make init fail, as StartKit has just passed. The report is the one
    // sign of it, and the output falls back to loopback, so sounds still end in time.
    EXPECT_NE(SoundKitHost_TakeReports().find("no audio device"), std::string::npos);
    EXPECT_EQ(SoundKitHost_Output(), SOUNDKIT_OUTPUT_LOOPBACK) << "rendered in step with the frames, heard by no one";
    TestContent content;
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD::Event* e = Instance(kShort3D);
    ASSERT_EQ(e->start(), FMOD_OK);
    Run(0.4);
    EXPECT_FALSE(Playing(e));
}

TEST_F(SoundKitTest, LoopbackRenderKeepsWholeSamplesAcrossFrames) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    const long long before = SoundKitHost_RenderedFrames();
    for (int i = 0; i < 60; ++i) SoundKitHost_Render(1.0 / 60);
    EXPECT_EQ(SoundKitHost_RenderedFrames() - before, kSoundKitMixRate);
    // A seventh of a second is 6857.14 samples at 48000. Cutting each frame down to 6857 would
    // give 47999 after seven, one short, so the fraction has to be carried over to the next frame.
    for (int i = 0; i < 7; ++i) SoundKitHost_Render(1.0 / 7);
    EXPECT_EQ(SoundKitHost_RenderedFrames() - before, 2 * kSoundKitMixRate);
    // A length that is NaN or negative must add nothing, and must not spoil the carried fraction
    // or the count.
    SoundKitHost_Render(NAN);
    SoundKitHost_Render(-1);
    EXPECT_EQ(SoundKitHost_RenderedFrames() - before, 2 * kSoundKitMixRate);
}

// An output opened ahead of the kit is taken by init when it fits and replaced when it does not (a
// mono mix prepared for a stereo kit): either way the kit mixes what it plays.
TEST_F(SoundKitTest, AnOutputOpenedAheadCarriesTheMixWhetherItFitsOrNot) {
    for (int prepared : {2, 1}) {
        // Prepare comes before StartKit in each round, so that init finds an output already open:
        // first one with the two channels it needs, then one with a single channel.
        SoundKitHost_Prepare(prepared);
        ASSERT_NO_FATAL_FAILURE(StartKit());
        EXPECT_EQ(SoundKitHost_Output(), SOUNDKIT_OUTPUT_LOOPBACK) << prepared;
        TestContent content;
        ASSERT_EQ(Load(content), FMOD_OK);
        SoundKitHost_Capture(true);
        ASSERT_EQ(Instance(kLong)->start(), FMOD_OK);
        Run(0.05);
        const Loudness l = Window(0.1);
        EXPECT_GT(l.left, 0.1) << prepared;
        EXPECT_NEAR(l.left, l.right, 0.01) << prepared << ": a stereo mix";
        EXPECT_NEAR(Frequency(mCaptured, mCapturedCount, kSoundKitMixRate), 1000, 15) << prepared;
        SoundKitHost_Capture(false);
        mEvents->release();
        // Each round makes its own kit. Clearing the pointer after the last round keeps TearDown
        // from releasing it a second time.
        mEvents = nullptr;
    }
}

} // namespace

// A group's sounds are decoded away from the kit's update once its bank arrives: an event started
// as the bank arrives, before its sound can be done, is heard at its own pitch all the same, and a
// bank released while its sounds are being decoded leaves nothing behind that the kit touches.
TEST_F(SoundKitTest, SoundsDecodedAheadAreHeardTheSameHoweverSoonTheyStart) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    // The bank is built anew with the same four places in the same order, because the project's
    // events refer to sub-sounds by number. Just the second one changes, to 10 s of Ogg.
    content.bank = SampleBankWriter();
    content.bank.Add("a440", SoundWriter_Encode(Tone(22050, 440, 0.25), SoundCodec::Wav));
    content.bank.Add("b1000", SoundWriter_Encode(Tone(48000, 1000, 10.0), SoundCodec::Ogg)); // long to decode
    content.bank.Add("loop660", SoundWriter_Encode(Tone(22050, 660, 0.5), SoundCodec::Ogg));
    content.bank.Add("spare", SoundWriter_Encode(Tone(22050, 220, 0.25), SoundCodec::Wav));
    ASSERT_EQ(Load(content), FMOD_OK);
    SoundKitHost_Capture(true);
    FMOD::EventGroup* group = nullptr;
    ASSERT_EQ(mProject->getGroupByIndex(0, false, &group), FMOD_OK);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
        DVDHost_Pump();
        // A length of 0 ends the frame without mixing any time, so the capture doesn't move on
        // before the event starts.
        SoundKitHost_Render(0); // the frame's end
        mEvents->update();      // the bank arrives in the next frame: its sounds go to the decoder
        FMOD_EVENT_STATE state = 0;
        group->getState(&state);
        // READY speaks for the bank's data having arrived; the decoding of its sounds may still be
        // going on.
        ASSERT_EQ(state, FMOD_EVENT_STATE_READY);
        if (round == 0) { // released at once, its sounds' decoding under way
            ASSERT_EQ(group->freeEventData(nullptr, true), FMOD_OK);
            // These frames give the decoder's late results a chance to come in after their bank
            // has gone. The next round then loads the same group again.
            Run(0.05);
            continue;
        }
        FMOD::Event* e = Instance(kLong);
        ASSERT_EQ(e->start(), FMOD_OK);
        EXPECT_TRUE(Playing(e));
        const Loudness l = Window(0.5);
        EXPECT_GT(l.left, 0.1);
        EXPECT_NEAR(Frequency(mCaptured, mCapturedCount, kSoundKitMixRate), 1000, 15);
    }
}

// A rendered mix takes a disc read at the frame's end, when the program has waited for the frame's
// reads: an event whose sample bank it reads starts in the same frame, sample for sample the same,
// whether the drive finishes before the frame's update or only after it.
TEST_F(SoundKitTest, AnEventWaitingForItsBankStartsInTheSameFrameHoweverQuickTheDrive) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    SoundKitHost_SetRenderedEachPass(true); // as the program renders it
    // The content may be a temporary: Load keeps the project's bytes in the fixture and writes the
    // bank to the disc before it returns.
    ASSERT_EQ(Load(TestContent{}), FMOD_OK);
    FMOD::EventGroup* group = nullptr;
    ASSERT_EQ(mProject->getGroupByIndex(0, false, &group), FMOD_OK);
    std::vector<float> mixes[2];
    for (bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick drive" : "slow drive");
        SoundKitHost_Capture(true);
        FMOD::Event* e = Instance(kLong);
        ASSERT_EQ(e->start(), FMOD_OK); // its bank is read from the disc
        for (int frame = 0; frame < 6; ++frame) {
            // The two rounds differ in this alone: the read completes before the update or after
            // it, but in both cases before the frame is rendered.
            if (quick) DVDHost_Pump();
            mEvents->update();
            if (!quick) DVDHost_Pump();
            SoundKitHost_Render(1.0 / 60);
        }
        float* frames = nullptr;
        long long count = 0;
        SoundKitHost_TakeCapture(&frames, &count);
        // Copied out with two floats a frame, left and right, because the second round captures
        // again before the two mixes are compared.
        mixes[quick ? 0 : 1].assign(frames, frames + count * 2);
        SoundKitHost_Capture(false);
        EXPECT_TRUE(Playing(e));
        ASSERT_EQ(group->freeEventData(nullptr, true), FMOD_OK); // read again in the next round
        Run(0.05);
    }
    // Six frames of 800 samples (48000 / 60) on two sides make 9600 floats. The peak check after
    // it is needed because two silent mixes would also be equal.
    ASSERT_EQ(mixes[0].size(), size_t(6 * 800 * 2));
    EXPECT_GT(*std::max_element(mixes[0].begin(), mixes[0].end()), 0.1f) << "the tone plays";
    EXPECT_TRUE(mixes[0] == mixes[1]) << "the quick drive's mix differs from the slow one's";
}

// A sub-sound played on its own is decoded on the worker from when it is first taken. On a
// real-time output it answers LOADING until an update takes the samples; a rendered mix waits for
// them where it asks. Either way the line is heard sample for sample the same, a line the decoder
// refuses is reported once, and a bank released while its lines are being decoded leaves nothing.
TEST_F(SoundKitTest, LinesOfAStreamBankAreHeardTheSameWhetherTheyStartAtOnceOrFramesLater) {
    ASSERT_NO_FATAL_FAILURE(StartKit());
    TestContent content;
    content.bank = SampleBankWriter();
    content.bank.Add("line", SoundWriter_Encode(Tone(22050, 440, 0.5), SoundCodec::Ogg));
    content.bank.Add("long", SoundWriter_Encode(Tone(48000, 1000, 10.0), SoundCodec::Ogg));
    // Bytes that no encoder made, so that this sub-sound exists in the bank but can't be decoded.
    content.bank.Add("broken", TempDisc::Pattern(4000, 9));
    ASSERT_EQ(Load(content), FMOD_OK);
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    auto openBank = [&] {
        FMOD::Sound* bank = nullptr;
        EXPECT_EQ(mSystem->createStream("snd/tones.fsb", FMOD_LOOP_OFF | FMOD_2D | FMOD_NONBLOCKING, &ex, &bank),
                  FMOD_OK);
        Run(0.02);
        return bank;
    };
    auto openState = [](FMOD::Sound* s) {
        // Starts as ERROR, so that a call which fills nothing in can't pass for READY or LOADING.
        FMOD_OPENSTATE st = FMOD_OPENSTATE_ERROR;
        unsigned pct = 0;
        EXPECT_EQ(s->getOpenState(&st, &pct, nullptr), FMOD_OK);
        return st;
    };
    // Frames until the sub-sound answers READY; -1 if it never does.
    auto framesUntilReady = [&](FMOD::Sound* s) {
        for (int frames = 0; frames < 5000; ++frames) {
            if (openState(s) == FMOD_OPENSTATE_READY) return frames;
            // The frames are simulated, but the decoder works in real time: the sleep gives it
            // time, and the update inside Run takes its samples. 5000 rounds of at least 1 ms
            // allow it five seconds or more before giving up.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Run(1.0 / 60);
        }
        return -1;
    };
    SoundKitHost_Capture(true);
    std::vector<float> heard[2];
    for (int later = 0; later < 2; ++later) {
        SCOPED_TRACE(later ? "real-time output" : "rendered mix");
        SoundKitHost_SetLoadingWhileDecoding(later);
        SoundKitHost_TakeReports();
        FMOD::Sound* bank = openBank();
        FMOD::Sound *line = nullptr, *broken = nullptr;
        ASSERT_EQ(bank->getSubSound(0, &line), FMOD_OK);
        ASSERT_EQ(bank->getSubSound(2, &broken), FMOD_OK);
        if (later) {
            EXPECT_EQ(openState(line), FMOD_OPENSTATE_LOADING);
            EXPECT_EQ(openState(broken), FMOD_OPENSTATE_LOADING);
            // The line has just answered LOADING, so at least one frame must pass. The broken one
            // may have finished during that wait, hence 0 is allowed for it.
            EXPECT_GT(framesUntilReady(line), 0);
            EXPECT_GE(framesUntilReady(broken), 0);
        } else {
            EXPECT_EQ(openState(line), FMOD_OPENSTATE_READY) << "waited for where it is asked";
            // A refused sub-sound becomes READY as well, since its decoding is over; the refusal
            // shows when it is played.
            EXPECT_EQ(openState(broken), FMOD_OPENSTATE_READY);
        }
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, line, false, &channel), FMOD_OK);
        // The window opens right after playSound and drops the frames captured while waiting, so
        // both rounds record from the line's first sample. 0.4 s stays inside its 0.5 s.
        const Loudness l = Window(0.4);
        EXPECT_GT(l.left, 0.1);
        EXPECT_NEAR(Frequency(mCaptured, mCapturedCount, kSoundKitMixRate), 440, 10);
        heard[later].assign(mCaptured, mCaptured + 2 * mCapturedCount);
        FMOD::Channel* none = nullptr;
        EXPECT_NE(mSystem->playSound(FMOD_CHANNEL_FREE, broken, false, &none), FMOD_OK);
        const std::string reports = SoundKitHost_TakeReports();
        const std::string refused = "sub-sound 2 (broken): the decoder refuses it";
        const size_t at = reports.find(refused);
        if (later) // the same bytes opened again: said once in the kit's life
            EXPECT_EQ(at, std::string::npos) << reports;
        else
            EXPECT_NE(at, std::string::npos) << reports;
        // When nothing was found, at is npos and at + 1 wraps round to 0, so the whole text is
        // searched again and must still hold no match. When one was found, the search goes on just
        // behind its start.
        EXPECT_EQ(reports.find(refused, at + 1), std::string::npos) << "reported once: " << reports;
        ASSERT_EQ(bank->release(), FMOD_OK);
        Run(0.5); // the mix falls silent again

        // Released with its long line queued or under way, then with it answered LOADING.
        for (int asked = 0; asked < 2; ++asked) {
            bank = openBank();
            FMOD::Sound* longLine = nullptr;
            ASSERT_EQ(bank->getSubSound(1, &longLine), FMOD_OK);
            // In the rendered round this question waits for the decoding, so the release comes
            // after it; in the real-time round it returns at once and the release comes while the
            // long line is still being decoded.
            if (asked) openState(longLine);
            ASSERT_EQ(bank->release(), FMOD_OK);
            Run(0.05);
        }
    }
    // Both rounds ran 24 frames, so the sizes must agree. The samples are then compared without
    // tolerance, as decoding early or late must not change a single one.
    ASSERT_EQ(heard[0].size(), heard[1].size());
    EXPECT_TRUE(heard[0] == heard[1]) << "the same samples however soon the line starts";
}
