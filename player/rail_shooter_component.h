// "railshooter": an on-rails run. A frame travels along the path track of the component's placed
// instance at a speed the stick raises or lowers and a boost overrides; the stick also moves an offset
// sideways and up and down inside a bounded plane of the frame, where the first player's person (when
// attached), a vehicle object and a follower object ride. The vehicle hears every frame whether the use
// button is held ("fire"); the player camera follows the frame. Scripts read and set the speed, pause
// and resume the rail and register a boost callback.
#pragma once
#include "core/components/kept_container.h"
#include "objects/level_component.h"

struct AnimTrack;
class PersonSim;

struct RailShooterParams {
    s32 startOn;
    s32 attachplayer;
    s32 attachflag;
    u32 onMessage;
    u32 stopMessage;
    u32 endmessage;
    u32 vehicleobject;
    f32 basespeed, minspeed, maxspeed, boostspeed, boosttime, boostcost;
    f32 planespeed, planewidth, planeheight;
    u32 followerobject;
    f32 cursordepth;
    f32 startroll, endroll; // degrees
};
static_assert(sizeof(RailShooterParams) == 80, "the rail shooter's block is 80 bytes");

// One frame of the first player's input as the rail reads it.
struct RailShooterInput {
    f32 moveVel;   // stick magnitude squared
    f32 moveAngle; // stick angle, radians (up is pi/2)
    bool use;      // use button held
    bool boost;    // boost input held
};

class RailShooterComponent : public BlockComponent<RailShooterParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("railshooter");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("railshootercomponent");
    static constexpr u32 kFireMsg = Cinder::Crc32("fire");
    static constexpr u32 kNoFireMsg = 0x263036B1u;

    RailShooterComponent(int name, ComponentContainer* container, const void* params);
    ~RailShooterComponent() override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;

    void TurnOn();
    void TurnOff();
    // One frame with the given input and rider (either may be null); Update reads the first player's.
    void UpdateWith(float dt, const RailShooterInput* input, PersonSim* person);
    bool CalcPosition(float* time, unsigned short* cursor, V_t* out);
    float GetRailSpeed() const { return mRailSpeed; }
    void SetRailSpeed(float s) { mRailSpeed = s; }
    void Pause(float seconds);
    void UnPause();
    static void SetVehicleAngle(float dt, float& angle, float target);

    bool IsActive() const { return mActive != 0; }
    bool IsPaused() const { return mPaused != 0; }
    bool AtEnd() const { return mProgress >= mPathLength && mPathLength > 0; }
    float GetTime() const { return mTime; }
    const V_t& GetHeading() const { return mHeading; }
    void SetHeading(const V_t& h) { mHeading = h; }
    const Mtx_t& GetFrameMtx() const { return mFrameMtx; }
    const Mtx_t& GetPlayerMtx() const { return mPlayerMtx; }
    void SetTrack(const AnimTrack* t) { mpTrack = t; }

    static V_t mLocalPlayerPos, mLocalCursorPos;
    static float mfBoostTimer;
    // Drops the boost callback (its lock) and the shared offsets; the mission's end calls it.
    static void ResetShared();

  private:
    static void DGetRailSpeed(int, int result);
    static void DSetRailSpeed(int, int result);
    static void DPause(int, int result);
    static void DUnPause(int, int result);
    static void DSetBoostCB(int, int result);

    float mBaseSpeed = 0, mMinSpeed = 0, mMaxSpeed = 0, mBoostSpeed = 0, mBoostTime = 0, mBoostCost = 0;
    float mPlaneSpeed = 0, mPlaneWidth = 0, mPlaneHeight = 0, mCursorDepth = 0, mStartRoll = 0, mEndRoll = 0;
    s32 mActive = 0;
    const AnimTrack* mpTrack = nullptr;
    u16 mCursor = 0;
    float mTime = 0;
    V_t mPos{}, mHeading{}, mTangent{};
    Mtx_t mFrameMtx{}, mPlayerMtx{};
    // Locked, but a data unload deletes an object whatever its locks: one that goes is let go of without
    // its lock.
    KeptContainer mpVehicle;
    KeptContainer mpFollower;
    float mRoll = 0, mRollRate = 0, mProgress = 0, mPathLength = 0, mRailSpeed = 0;
    float mPauseTime = 0, mPaused = 0, mVehiclePitch = 0, mVehicleRoll = 0;
};

void RailShooterComponentFactoryForceLink();
