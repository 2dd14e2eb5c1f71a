// The "player" descriptor at the edges of its rows: a player record with each numeric row in turn at 0, at
// its least and at its greatest value runs forward, lets go and turns round; the move it gives its person,
// its momentum and its facing stay numbers, and nothing crashes. The "attackbuttonmapping", whose number
// is its count of rows, plays B pressed for a combo with the count at 0, at its array's size and past it.
#include <climits>
#include <cmath>
#include <string>

#include "character/person_sim_mgr.h"
#include "tests/player/player_scene.h"
#include "tests/support/desc_edges.h"

namespace player_desc_edges {

constexpr float kPi = 3.14159265f;
constexpr float kForward = -kPi / 2; // the stick angle that runs along the camera's forward axis

class PlayerDescEdges : public PlayerTest {
  protected:
    void Step(const std::string& what, u32 buttons, float angle, float magnitude) {
        Frame(buttons, angle, magnitude);
        const Player* p = mpPlayer;
        ASSERT_TRUE(desc_edges::Finite(Person()->mvMoveDir) && desc_edges::Finite(p->mvLastMove) &&
                    std::isfinite(p->mfMomentum) && std::isfinite(p->mfAngle))
            << what << ": the person moved by " << Person()->mvMoveDir.x << " " << Person()->mvMoveDir.y
            << " " << Person()->mvMoveDir.z << ", facing " << p->mfAngle;
    }
};

TEST_F(PlayerDescEdges, EveryRowAtItsEdgesKeepsThePlayersPersonWhereNumbersAre) {
    const int type = int(Key("player"));
    void* record = DescMgr::FindID(int(Key("hero")), type);
    ASSERT_NE(record, nullptr);
    Player* hero = Make("hero");
    hero->mnAbilities |= Player::AB_RUN;
    mpCamera->Face(0);
    Frame();
    for (int i = 0; i < 10; ++i)
        Frame(0, kForward, 1);
    ASSERT_GT(Person()->mvMoveDir.z, 0.0f) << "set-up: the hero is moved forward";
    int played = 0;
    desc_edges::ForEachEdge(record, DescMgr::FindType(type), [&](const std::string& what) {
        Player* p = Make("hero");
        ASSERT_NE(Person(), nullptr) << what;
        p->mnAbilities |= Player::AB_RUN;
        mpCamera->Face(0);
        for (int i = 0; i < 60; ++i)
            Step(what, 0, kForward, 1);
        for (int i = 0; i < 30; ++i)
            Step(what, 0, 0, 0);
        for (int i = 0; i < 60; ++i)
            Step(what, 0, kForward + kPi, 1);
        ++played;
    });
    EXPECT_GT(played, 20) << "set-up: the rows swept";
}

TEST_F(PlayerDescEdges, TheButtonMappingsCountAtItsEdgesTriggersOnlyItsRowsAttacks) {
    auto* map = static_cast<AttackButtonMappingDesc*>(
        DescMgr::FindID(int(Key("attackbuttonmapping")), int(AttackDefinition::kButtonMappingType)));
    ASSERT_NE(map, nullptr);
    const AttackButtonMappingDesc kept = *map;
    for (const int count : {0, 1, 3, AttackButtonMappingDesc::kMax, AttackButtonMappingDesc::kMax + 1, INT_MAX, -1}) {
        SCOPED_TRACE(count);
        map->count = count;
        for (int i = 3; i < AttackButtonMappingDesc::kMax; ++i)
            map->rows[i] = {Key("b"), 0, INPUT_BTN_B}; // the rows past the sample's map B again
        Player* p = Make("bare");
        p->AddAttack(int(Key("punch"))); // on the row "b", the first
        p->mnAbilities = Player::AB_ATTACK;
        Frame();
        const bool mapped = count >= 1;
        EXPECT_EQ(p->maAttacks[0].mnTriggerButtons, mapped ? u32(INPUT_BTN_B) : 0u);
        // B pressed three times for a combo, the persons run meanwhile
        int attacking = 0;
        for (int i = 0; i < 90; ++i) {
            Frame(i % 20 == 0 ? u32(INPUT_BTN_B) : 0u);
            PersonSimMgr::Update(1.0f / 60);
            attacking += p->mpLastAttack != nullptr;
            ASSERT_TRUE(desc_edges::Finite(Person()->mvPos)) << "frame " << i;
        }
        EXPECT_EQ(attacking > 0, mapped);
    }
    *map = kept;
}

} // namespace player_desc_edges
