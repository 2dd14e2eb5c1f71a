// Stand-in player until the player lands: a person-less figure at its start matrix that the manager
// can place, move and query.
#include "player/player.h"

#include "core/matrix.h"

namespace {
struct Body {
    Mtx_t mtx;
    V_t pos, vel;
    float health = 1;
};
// A player's body lives outside the Player object, in one of two function-local statics picked by
// the top bit of mnFlags. Two players with the same bit therefore share a body, and flipping the
// bit on a live player would switch it to the other one.
Body& BodyOf(const Player* p) {
    static Body bodies[2];
    return bodies[p->mnFlags & 0x80000000u ? 1 : 0];
}
} // namespace

Player::Player(const Mtx_t* start, int, int playerNumber, int, int) {
    // This has to come before BodyOf, which reads the bit: player number 2 gets bodies[1], other
    // numbers get bodies[0].
    if (playerNumber == 2) mnFlags |= 0x80000000u;
    Body& b = BodyOf(this);
    b.mtx = *start;
    b.pos = V_t{{start->m[3][0], start->m[3][1], start->m[3][2]}};
    b.vel = V_t{};
}
Player::~Player() = default;
void Player::Update(Input*, float) {
    mnFlags &= ~u32(PF_HALT);
}
float Player::GetHealth() {
    return BodyOf(this).health;
}
V_t* Player::GetPos() {
    return &BodyOf(this).pos;
}
Mtx_t* Player::GetMtx() {
    return &BodyOf(this).mtx;
}
V_t* Player::GetVel() {
    return &BodyOf(this).vel;
}
void Player::Beam(const V_t* pos, float) {
    Body& b = BodyOf(this);
    b.pos = *pos;
    // Row 3 of the matrix holds the translation, so it is written together with pos to keep GetMtx
    // and GetPos in agreement; the rotation rows stay as they were.
    b.mtx.m[3][0] = pos->x, b.mtx.m[3][1] = pos->y, b.mtx.m[3][2] = pos->z;
}
void Player::Render() {}
void Player::EnterCutsceneMode(const V_t*, float, int) {}
void Player::ExitCutsceneMode(const V_t*, float, int) {}
void Player::UpdateGameState() {}
