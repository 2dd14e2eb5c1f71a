// The game state's stores, images and records.
#include <gtest/gtest.h>

#include <cstring>

#include "core/endian.h"
#include "tests/platform/save_fixture.h"
#include "tools/lib/save_writer.h"

namespace {

class GameStateTest : public SaveTest {
  protected:
    // A game save started and waiting for its first answer.
    void HoldASave() {
        answers[K("start")] = -1;
        sg->RequestGame();
        ASSERT_EQ(sg->SaveDelayedData(1, 0, DoneFn(), 0), 1);
        Frames(2);
        ASSERT_FALSE(sg->isIdle());
    }
    // The held save let go on to its end.
    void EndTheHeldSave() {
        sg->DoAction(2);
        Finish();
        ASSERT_TRUE(sg->isIdle());
        answers.clear();
    }
};

TEST_F(GameStateTest, RestoreRightAfterCreateGivesEmptyStores) {
    Put(GameState::GetMissionPersistence(), 1, 5);
    GameState::RestoreMission(0);
    EXPECT_EQ(GameState::GetMissionPersistence()->NumRecords(), 0);
}

TEST_F(GameStateTest, AnOversizeStoreKeepsThePreviousImage) {
    PersistenceMgr* game = GameState::GetGamePersistence();
    Put(game, 1, 111);
    ASSERT_EQ(GameState::StoreGame(0), 1);
    // 8 + 4 + 8 + 2025 + 4 = 2049 bytes
    game->Save(2, 2025);
    EXPECT_EQ(game->SavegameSizeof(), 2049);
    EXPECT_EQ(GameState::StoreGame(0), 0);
    GameState::RestoreGame(0);
    EXPECT_EQ(Get(game, 1), 111u);
    EXPECT_EQ(game->Load(2), nullptr);
}

TEST_F(GameStateTest, BackupImagesAreApartFromTheImages) {
    PersistenceMgr* m = GameState::GetMissionPersistence();
    Put(m, 1, 10);
    GameState::StoreMission(1);
    Put(m, 1, 20);
    Put(m, 2, 30);
    GameState::RestoreMission(1);
    GameState::StoreMission(0);
    GameState::FlushMission();
    GameState::RestoreMission(0);
    EXPECT_EQ(Get(m, 1), 10u);
    EXPECT_EQ(m->Load(2), nullptr);
}

TEST_F(GameStateTest, AStoreDuringASaveIsMadeWhenTheSaveEnds) {
    PersistenceMgr* game = GameState::GetGamePersistence();
    Put(game, 1, 1);
    GameState::StoreGame(0);
    ASSERT_NO_FATAL_FAILURE(HoldASave());
    Put(game, 1, 2);
    EXPECT_EQ(GameState::StoreGame(0), 0) << "not while the save runs";
    GameState::RestoreGame(0);
    EXPECT_EQ(Get(game, 1), 2u) << "a restore waits for the save too";
    sg->DoAction(2);
    Frames(3);
    ASSERT_TRUE(sg->isIdle());
    GameState::FlushGame();
    GameState::RestoreGame(0);
    EXPECT_EQ(Get(game, 1), 2u) << "the store made once the save ended";
}

// Abandoning a mission restores both stores from their backup images and stores them into the images: during a
// save, the restores wait with the stores and are made before them, so the next start of the mission finds the
// state from before the abandoned attempt, as it does with no save running.
TEST_F(GameStateTest, AnAttemptAbandonedDuringASaveIsNotKept) {
    PersistenceMgr* m = GameState::GetMissionPersistence();
    PersistenceMgr* g = GameState::GetGamePersistence();
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "a save running" : "no save running");
        Put(m, 1, 10); // when the mission started: images and backup images
        Put(g, 1, 10);
        for (int backup : {1, 0}) {
            GameState::StoreMission(backup);
            GameState::StoreGame(backup);
        }
        Put(m, 1, 20); // the attempt the player abandons
        Put(g, 1, 20);
        if (saving) {
            ASSERT_NO_FATAL_FAILURE(HoldASave());
        }
        GameState::RestoreMission(1);
        GameState::RestoreGame(1);
        GameState::StoreMission(0);
        GameState::StoreGame(0);
        if (saving) {
            ASSERT_NO_FATAL_FAILURE(EndTheHeldSave());
        }
        Frames(2);
        GameState::FlushMission(); // the next start
        GameState::FlushGame();
        GameState::RestoreMission(0);
        GameState::RestoreGame(0);
        EXPECT_EQ(Get(m, 1), 10u);
        EXPECT_EQ(Get(g, 1), 10u);
    }
}

// A hub mission's end keeps its state in the backup image, empties the mission store and stores it into the
// image: during a save the emptying waits in line with the stores, so the backup image still gets the hub's state.
TEST_F(GameStateTest, AStoreWaitingForASaveIsMadeBeforeALaterFlush) {
    PersistenceMgr* m = GameState::GetMissionPersistence();
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "a save running" : "no save running");
        Put(m, 1, 10); // the hub's state
        if (saving) {
            ASSERT_NO_FATAL_FAILURE(HoldASave());
        }
        GameState::StoreMission(1);
        GameState::FlushMission();
        GameState::StoreMission(0);
        if (saving) {
            ASSERT_NO_FATAL_FAILURE(EndTheHeldSave());
        }
        Frames(2);
        GameState::RestoreMission(0);
        EXPECT_EQ(m->NumRecords(), 0) << "the image holds the emptied store";
        GameState::RestoreMission(1);
        EXPECT_EQ(Get(m, 1), 10u) << "the backup image holds the hub's state";
        GameState::FlushMission();
    }
}

TEST_F(GameStateTest, RecordsAreCheckedBeforeTheirImageIsTaken) {
    PersistenceMgr* game = GameState::GetGamePersistence();
    Put(game, 7, 77);
    GameState::StoreGame(0);
    std::vector<u8> rec(static_cast<u8*>(GameState::SaveGameData()),
                        static_cast<u8*>(GameState::SaveGameData()) + kGameRecordSize);
    EXPECT_TRUE(SaveRecord_Check(rec.data(), kGameRecordSize));

    const std::vector<u8> other = SaveWriter_Record(SaveWriter_Image({{7, {0, 0, 0, 99}}}), kGameRecordSize);
    std::vector<u8> altered = other;
    altered[100] ^= 0x40;
    std::vector<u8> forged = SaveWriter_Record(SaveWriter_Image({{7, {0, 0, 0, 99}}}), kGameRecordSize);
    WriteBE32(&forged[36], 1000); // a count past the area, with a checksum that holds
    SaveWriter_Reseal(forged);
    for (const std::vector<u8>* bad : {&altered, &forged}) {
        EXPECT_EQ(GameState::LoadGameData(bad->data()), 0);
        GameState::RestoreGame(0);
        EXPECT_EQ(Get(game, 7), 77u) << "the image is unchanged";
    }
    EXPECT_EQ(GameState::LoadGameData(other.data()), 1);
    GameState::RestoreGame(0);
    EXPECT_EQ(Get(game, 7), 99u);
}

TEST(GameStateNone, SafeBeforeCreateAndAfterDestroy) {
    ASSERT_EQ(GameState::pGS, nullptr);
    EXPECT_FALSE(GameState::isSaving());
    GameState::SetAllowUpdateSaveGame(0);
    EXPECT_EQ(GameState::StoreGame(0), 0);
    GameState::RestoreMission(0);
    EXPECT_NE(GameState::GetGamePersistence(), nullptr);
}

} // namespace
