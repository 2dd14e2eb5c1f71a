// "path" and "splinepath": the path track of a placed instance as a curve in the world (the
// container's frame). A path registers with the path manager under its path type and answers its
// point test; a spline path names the spline paths joined to its start and its end, can offer its
// ends as grab points and answers nearest-point, nearest-spline and grab queries (the AI's path
// following and the cameras use them). Both are switched by messages and saved state.
#pragma once
#include "objects/path_mgr.h"
#include "objects/level_component.h"

struct PathParams {
    s32 startOn;
    u32 onMessage;
    u32 offMessage;
    u32 type;        // the path type the path manager finds it under
    f32 testRadius; // radius of the sphere TestPoint tries
};
static_assert(sizeof(PathParams) == 20, "the path's block is 20 bytes");

class PathComponent : public PathISectInterface {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("path");
    static constexpr u32 kPrevValid = 0x1, kNextValid = 0x2;

    PathComponent(int name, ComponentContainer* container, const void* params);
    ~PathComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    int GetPathType() override { return int(mParams.type); }
    bool TestPoint(const V_t* point, float* time, float* distance, float* segStart, float* segEnd) override;
    const AnimTrack* GetPath() override { return mpPath; }

    bool IsEnabled() const { return (mvFlags & kFlagRequested) != 0; }
    void Calc(float* time, unsigned short* cursor, V_t* out);
    void CalcD(float time, unsigned short* cursor, V_t* out);
    void CalcD2(float time, unsigned short* cursor, V_t* out);
    void CalcN(float time, unsigned short* cursor, V_t* out);
    void GetPosVec(float time, V_t* out, unsigned short cursor);
    void GetPathTangent(V_t* out, float time, unsigned short* cursor);
    bool FindClosestPoint(const V_t* point, float* time, float* distance);
    float GetPosTime(const V_t* point);
    int RangeCheck(float time) const;
    PathComponent* GetPrevPath() const { return (mvLinks & kPrevValid) ? mpPrevPath : nullptr; }
    PathComponent* GetNextPath() const { return (mvLinks & kNextValid) ? mpNextPath : nullptr; }
    // For tests and paths made by code.
    void SetPath(const AnimTrack* track) { mpPath = track; }
    const PathParams& Params() const { return mParams; }

  private:
    const Mtx_t* World() const;

    PathParams mParams{};
    const AnimTrack* mpPath = nullptr;
    u32 mvLinks = 0;
    PathComponent* mpPrevPath = nullptr;
    PathComponent* mpNextPath = nullptr;
};

struct SplinePathParams {
    s32 startEnabled;
    u32 enableMessage;
    u32 disableMessage;
    Ptr32<ComponentListHeader> startLinks; // container names of the spline paths at the start
    Ptr32<ComponentListHeader> endLinks;
    s32 startGrab;
    s32 endGrab;
};
static_assert(sizeof(SplinePathParams) == 28, "the spline path's block is 28 bytes");

class SplinePathComponent : public BlockComponent<SplinePathParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("splinepath");
    static constexpr u16 kEnabled = 0x1;

    SplinePathComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    bool IsEnabled() const { return (mFlags & kEnabled) != 0; }
    float GetDistanceToSpline(const V_t& point);
    // Moves *point onto the curve's closest point and returns its time (the start when none).
    float GetSplinePosition(V_t* point, unsigned short& cursor);
    void GetSplineTangent(V_t* out, float time, unsigned short& cursor);
    void GetPosVec(float time, V_t* out, unsigned short cursor);
    float GetCurPercentage(int ticks) const;
    void GetLedgePosition(const V_t& point, V_t& outPos, V_t& outDir, float);
    SplinePathComponent* TestLedgeGrab(const V_t& point, V_t& outPos, V_t& outDir, float radius, int skipOwnTest);
    SplinePathComponent* FindNearestSpline(const V_t* point, unsigned short& cursor, float* time, V_t* outPos,
                                           int vertical);
    float FirstTime() const;
    float LastTime() const;
    // Debug drawing: each listed container's spline path as a line strip of 16 points, violet when enabled, red
    // when not.
    void PrintConnections(const ComponentListHeader* list);
    const AnimTrack* GetTrack() const { return mpTrack; }
    void SetTrack(const AnimTrack* t) { mpTrack = t; }

  private:
    const Mtx_t* World() const;
    bool LocalClosest(const V_t& worldPoint, u16* cursor, int window, float* time, float* distance);
    bool TestEnds(const V_t& point, V_t& outPos, V_t& outDir, float radius);
    void LocalDirAt(float time, V_t* out);
    static SplinePathComponent* Linked(u32 name);

    const AnimTrack* mpTrack = nullptr;
    u16 mFlags = 0;
};
