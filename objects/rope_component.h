// The rope: a simulated cord placed in a level, a chain of points held at one or both ends by its
// container (its position; the end `length` along its z axis), drawn as a thin black ribbon through
// a Catmull-Rom curve. Its own simulation is damped Verlet steps under gravity with one distance pass
// a frame. A rope whose container carries a "physicalproperty" hands its points to the physics world
// instead (RopeLinks): bodies joined by the kit's constraints, which persons push and swing. Messages
// switch it and free either end; a freed end falls onto the ground found below it.
#pragma once
#include <memory>

#include "objects/level_component.h"

struct RopeParams {
    s32 startOn;
    s32 mnStartCoiled;
    u32 turnOnMessage;
    u32 turnOffMessage;
    s32 mnSegments;
    f32 length;
    s32 mnStartFree;
    u32 mnFreeStartMsg;
    s32 mnEndFree;
    u32 mnFreeEndMsg;
};
static_assert(sizeof(RopeParams) == 40, "the rope's block is 40 bytes");

struct RopePoint {
    V_t pos;
    V_t prev;
};

class RopeComponent;

// What carries a rope's points instead of its own steps. Built once from the rope's points; each
// frame it is told where the held ends are and gives the points back.
class RopeLinks {
  public:
    virtual ~RopeLinks() = default;
    // False: nothing was built, the rope keeps its own steps. A held end is pinned where its holder
    // holds it (null: that end is free).
    virtual bool Build(const RopePoint* points, int count, float segment, const V_t* holdStart,
                       const V_t* holdEnd) = 0;
    virtual void Hold(const V_t& start, const V_t& end) = 0;
    virtual void Read(RopePoint* points, int count) = 0;
    virtual void FreeStart() = 0;
    virtual void FreeEnd() = 0;
    virtual void SetActive(bool on) = 0;
};

class RopeComponent : public BlockComponent<RopeParams> {
  public:
    static constexpr u32 kTypeId = 0xB11ED737u; // "rope"

    // Makes the links of a rope, or null for its own steps. The default: bodies of the physics world
    // when the world exists and the container carries a "physicalproperty".
    typedef RopeLinks* (*LinksMaker)(RopeComponent* rope);
    static LinksMaker spMakeLinks;

    RopeComponent(int name, ComponentContainer* container, const void* params);
    ~RopeComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 20; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void FreeStart(int findGround);
    void FreeEnd(int findGround);
    float GetPositionOnRope(V_t* out, float dist) const;
    void AddMass(float mass, float dist);
    void Lock();
    void Unlock();
    static void RenderCallBack(void* rope);

    bool IsActive() const { return mbActive; }
    bool IsStartFree() const { return mbStartFree; }
    bool IsEndFree() const { return mbEndFree; }
    bool IsGroundOn() const { return mbGroundOn; }
    int NumPoints() const { return mnPoints; }
    const RopePoint* Points() const { return mpPoints.get(); }
    float SegmentLength() const { return mfSegment; }
    const V_t& StartAnchor() const { return mvStartAnchor; }
    const V_t& EndAnchor() const { return mvEndAnchor; }
    const V_t& EndPosition() const { return mvEndPos; }
    // Rays cast to find the ground below a freed end (tests count them).
    int RaysCast() const { return mnRays; }
    RopeLinks* Links() const { return mpLinks.get(); }

  private:
    void FindGround(const V_t& from);
    void Anchors();

    int mnLocks = 0;
    bool mbActive = false, mbStartFree = false, mbEndFree = false, mbGroundOn = false;
    float mfSegment = 0;
    int mnPoints = 0;
    std::unique_ptr<RopePoint[]> mpPoints;
    V_t mvStartAnchor{}, mvEndAnchor{}, mvEndPos{};
    V_t mvGroundN{};
    float mfGroundD = 0;
    float mfHeavyWeight = 1;
    int mnHeavy = -1;
    int mnRays = 0;
    V_t mvTraced{}; // where the verbose log last saw the last point
    std::unique_ptr<RopeLinks> mpLinks;
};

void RopeComponentFactoryForceLink();
