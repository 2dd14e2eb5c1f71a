// The banks' disc reads through the disc streamer: a read left to its completion when its manager
// went is lost when the streamer goes first; the managers after it still get back the bytes of the
// reads they leave.
#include "core/heap.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "tests/sound/sound_fixture.h"

namespace sound_bank_streamer_test {

class SoundBankStreamer : public SoundFixture {
  protected:
    // The disc streamer, its threads run by the test.
    static void StartStreamer() {
        if (streamIsCreated()) streamDestroy();
        streamHost_SetManualThreads(true);
        streamCreateEx(400, 16, 1, 0);
        StreamMgr::Create(4096, 1024, aDataInfo);
    }
    static void StopStreamer() {
        StreamMgr::Destroy();
        if (streamIsCreated()) streamDestroy();
        streamHost_SetManualThreads(false);
    }
    // The disc threads read what was asked; the stream manager's update that hands it back is not run.
    static void ReadWithoutHandingBack() {
        streamHost_RunRequestThread();
        while (streamHost_RunDiscThread())
            streamHost_RunRequestThread();
    }
    void TearDown() override {
        if (StreamMgr::Exists()) StopStreamer();
        SoundFixture::TearDown();
    }
};

TEST_F(SoundBankStreamer, AReadLostWithItsStreamerLeavesTheNextManagersReadsTheirBytes) {
    WriteProject();
    disc.Mount();
    StartStreamer();
    // the manager goes while its project's read is in the streamer's hands, then the streamer goes
    mgr->AddBank("proj", "snd", 1, Crc32("proj"));
    mgr->LoadBank(Crc32("proj"));
    ReadWithoutHandingBack();
    SoundMgr_Drop();
    StopStreamer();
    StartStreamer();
    mgr = Cinder::Sound::SoundMgr_Get();
    mgr->AddBank("proj", "snd", 1, Crc32("proj"));
    Heap* samples = mgr->GetSampleBankHeap();
    ASSERT_NE(samples, nullptr);
    const u32 available = Heap_Avail(samples, 0);
    mgr->LoadBank(Crc32("proj"));
    ASSERT_LT(Heap_Avail(samples, 0), available) << "the project's read holds its bytes";
    ReadWithoutHandingBack();
    // the bank goes while its read is in the streamer's hands: the read's completion frees the bytes
    mgr->UnloadBank(Crc32("proj"));
    for (int i = 0; i < 5; ++i)
        StreamMgr::Update(1.0f / 60);
    EXPECT_EQ(Heap_Avail(samples, 0), available);
    EXPECT_EQ(SoundBank::OrphanedReads(), 0);
}

} // namespace sound_bank_streamer_test
