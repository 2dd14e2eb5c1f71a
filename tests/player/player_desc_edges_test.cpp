// The "player" descriptor at the edges of its rows: a player record with each numeric row in turn at 0, at
// its least and at its greatest value runs forward, lets go and turns round; the move it gives its person,
// its momentum and its facing stay numbers, and nothing crashes.
#include <cmath>
#include <string>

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

} // namespace player_desc_edges
