// "City walk": a top-level object that loads the sample disc's city ("worlds/city/city") and walks a
// camera, once the first neighbourhood is in, at a steady pace along a fixed path through its cells, as a
// mission would: the city streams the neighbourhood in around the camera and draws the current cell's
// objects; when it reports bad streaming the walk pauses until it catches up. When the path ends the city is
// shut down and the object reports done. On the way the walker passes a trigger volume placed by the
// city's archetypes ("citygate"); its listener tells the trigger, which sends its enter and leave
// messages, and the walk shows on screen whether it is inside. The box nearest the walker casts a depth
// shadow from the sun onto the ground and its neighbours. The city's ground and boxes are solid in the
// physics world: once the walker sets off, a few balls and crates drop ahead of it and come to rest on
// them, and a few persons run in circles to the left of the first leg. Player 1's Nunchuk stick steers the walker across its way (up to kSide either side) and
// hurries it (up) or holds it back (down). The follow camera trails the walker on its chain, kept out of
// the boxes, fading those that come between. Run it with `zorix --start "City walk"` or from the test menu.
#pragma once
#include "core/math_types.h"
#include "game/city_bodies.h"
#include "game/city_runners.h"
#include "game/unittest_root.h"
#include "player/camera_target.h"

class BallNChainCamera;
class CityMgrPub;
class ComponentContainer;
class TriggerComponent;
struct TriggerListener;
class Component;
class ShadowMap;
struct GridDefinition;
struct Dataset;

class CityWalk : public UnittestRoot {
  public:
    static constexpr float kSpeed = 20.0f; // units per second
    static constexpr float kSide = 8.0f;   // units either side of the way

    CityWalk();
    UnittestRoot* Create() override;
    void Destroy() override;
    void Update(float dt) override;
    void Render() override;
    int IsDone() override;

    enum State { IDLE, LOADING, STREAM_FILES, WALKING, SHUTTING_DOWN, DONE, FAILED };
    State GetState() const { return mState; }
    CityMgrPub* City() const { return mpCity; }
    const V_t& Position() const { return mPos; }
    // Across the way, to the walker's right.
    float Side() const { return mSide; }
    // Bad streaming raised and lowered so far.
    int BadStreamingRaised() const { return mRaised; }
    int BadStreamingLowered() const { return mLowered; }
    // Times the walker entered and left the gate's trigger volume.
    int GateEntered() const { return mGateEntered; }
    int GateLeft() const { return mGateLeft; }
    // The sun's depth shadow and the mesh component that casts it this frame (null for none).
    ShadowMap* Shadow() const { return mpShadow; }
    Component* ShadowCaster() const { return mpCaster; }
    const CityBodies& Bodies() const { return mBodies; }
    const CityRunners& Runners() const { return mRunners; }
    // The follow camera (null outside the walk).
    BallNChainCamera* Camera() const { return mpCamera; }
    // Where the props drop: by the corner of the path, over the centre cell's first box.
    static constexpr float kDropX = 66.0f, kDropZ = 61.2f;
    // Where the runners start: ahead on the left of the first leg, clear of the way and the props.
    static constexpr float kRunnersX = 42.0f, kRunnersZ = 48.0f;

  private:
    static void OnDataset(struct Database*, void* data, unsigned size, void* user, int code);
    static void OnBadStreaming(int raised, void* user);
    void StartCity();
    void Walk(float dt);
    void AimCamera(float dt);
    void PlaceGate();
    static void OnGateEnter(TriggerComponent* trigger, void* user);
    static void OnGateLeave(TriggerComponent* trigger, void* user);
    void AimShadow();
    static void DrawCaster(void* walk);
    static void DrawWalker(void* walk);

    State mState = IDLE;
    Dataset* mpDataset = nullptr;
    int mDatasetCode = 0;
    CityMgrPub* mpCity = nullptr;
    bool mStreamFilesMissing = false;
    bool mOwnSound = false; // the walk set the sound manager up (no game did) and flushes it
    bool mArrived = false; // the first neighbourhood is in
    float mDistance = 0;   // along the path
    float mSide = 0;       // across it
    V_t mPos{}, mDir{};
    int mRaised = 0, mLowered = 0;
    ComponentContainer* mpGate = nullptr;
    TriggerListener* mpWalker = nullptr; // the walker's trigger listener
    int mGateEntered = 0, mGateLeft = 0;
    ShadowMap* mpShadow = nullptr;
    Component* mpCaster = nullptr;
    CityBodies mBodies;
    CityRunners mRunners;

    // The walker as the camera sees it: facing its way, standing at its position.
    struct Walker : CameraTarget {
        Mtx_t mtx{};
        V_t vel{};
        const Mtx_t* GetVisualMtx() const override { return &mtx; }
        const V_t* GetVel() const override { return &vel; }
        float GetBallRadius() const override { return 0.5f; }
        float GetProxyLength() const override { return 1.0f; }
        void Place(const V_t& pos, const V_t& dir, float dt);
    };
    Walker mWalker;
    BallNChainCamera* mpCamera = nullptr;
};

// Registers the object (once).
void CityWalk_Register();
// The registered object, or null before CityWalk_Register.
CityWalk* CityWalk_Get();
