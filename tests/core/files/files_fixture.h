// A disc folder with a few files, the content device and the file system over it.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "core/files/content_mgr.h"
#include "core/files/file.h"
#include "host/dvd/dvd.h"
#include "host/os/call_log.h"
#include "tests/support/sound_mgr_scope.h"
#include "tests/support/temp_disc.h"

class FilesTest : public ::testing::Test {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    void SetUp() override {
        DVDHost_ResetHooks();
        big = disc.WritePattern("data/big.bin", 1000, 1);
        odd = disc.WritePattern("data/odd.bin", 33, 2);
        disc.WritePattern("empty.bin", 0);
        disc.Mount();
        ContentMgr::Create();
        CFile::Create();
        ContentMgr::mErrorCode = 0;
        DVDContentMgr::mReadsInProgress = 0;
    }
    void TearDown() override {
        DVDHost_ResetHooks();
        HostCallLog_Enable(false);
        HostCallLog_Take();
        CFile::Destroy();
        ContentMgr::Destroy();
        ContentMgr::mErrorCode = 0;
    }

    static CFile* Files() { return CFile::GetInstance(); }

    TempDisc disc;
    std::vector<u8> big, odd;
};
