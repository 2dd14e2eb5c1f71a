// "City walk": a top-level object that loads the sample disc's city ("worlds/city/city") and walks a
// camera, once the first neighbourhood is in, at a steady pace along a fixed path through its cells, as a
// mission would: the city streams the neighbourhood in around the camera and draws the current cell's
// objects; when it reports bad streaming the walk pauses until it catches up. When the path ends the city is
// shut down and the object reports done. Player 1's Nunchuk stick steers the walker across its way (up to
// kSide either side) and hurries it (up) or holds it back (down). Run it with `zorix --start "City walk"` or
// from the test menu.
#pragma once
#include "core/math_types.h"
#include "game/unittest_root.h"

class CityMgrPub;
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

  private:
    static void OnDataset(struct Database*, void* data, unsigned size, void* user, int code);
    static void OnBadStreaming(int raised, void* user);
    void StartCity();
    void Walk(float dt);
    void AimCamera();

    State mState = IDLE;
    Dataset* mpDataset = nullptr;
    int mDatasetCode = 0;
    CityMgrPub* mpCity = nullptr;
    bool mStreamFilesMissing = false;
    bool mArrived = false; // the first neighbourhood is in
    float mDistance = 0;   // along the path
    float mSide = 0;       // across it
    V_t mPos{}, mDir{};
    int mRaised = 0, mLowered = 0;
};

// Registers the object (once).
void CityWalk_Register();
// The registered object, or null before CityWalk_Register.
CityWalk* CityWalk_Get();
