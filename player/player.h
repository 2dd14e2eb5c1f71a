// The player: drives one person with one controller. Stand-in until the player lands: what the player
// manager reads of it.
#pragma once
#include "core/math_types.h"
#include "core/script/kestrel_object.h"
#include "host/os/types.h"

class PersonSim;
class PlayerInput;
struct Input;

class Player : public KestrelObject {
  public:
    // Player flags the manager reads or writes.
    enum : u32 {
        PF_NO_CAMERA_INPUT = 0x10,
        PF_MOVEMENT_LOCKED = 0x20,
        PF_CAMERA_INPUT_WHILE_LOCKED = 0x40,
        PF_HALT = 0x200,
        PF_POI_PROMPT = 0x800,
    };
    static constexpr u8 kDeadState = 1;

    Player(const Mtx_t* start, int descId, int playerNumber, int optionA, int optionB);
    ~Player() override;

    void Update(Input* input, float dt);
    float GetHealth();
    V_t* GetPos();
    Mtx_t* GetMtx();
    V_t* GetVel();
    float GetAngle() { return 0; }
    void Beam(const V_t* pos, float angle);
    void Render();
    void EnterCutsceneMode(const V_t* pos, float angle, int doBeam);
    void ExitCutsceneMode(const V_t* pos, float angle, int doBeam);
    void UpdateGameState();

    PersonSim* mpPersonSim = nullptr;
    PlayerInput* mpPlayerInput = nullptr;
    s16 mnHoldMoveBasis = 0;
    u32 mnFlags = 0;
    s32 manActivatedText[4] = {};
    s32 mnNumActivatedText = 0;
    V_t mvLastVelocity{};
    u8 mnState = 0;
};
