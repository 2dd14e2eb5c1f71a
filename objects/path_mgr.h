// Traversal paths (ledges, ladders, tightropes) placed as components shaped by an animation track:
// PathISectInterface is their common base (bounding box, links to neighbouring paths, registration);
// PathMgr keeps the registered paths of a mission and answers closest-path queries.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/geometry.h"

struct AnimTrack;
struct DynArray;

class PathISectInterface : public Component {
  public:
    static constexpr u32 kLedge = Cinder::Crc32("ledge");
    static constexpr u32 kLadder = Cinder::Crc32("ladder");
    static constexpr u32 kTightrope = Cinder::Crc32("tightrope");
    static constexpr u32 kFlagRequested = 0x4;

    PathISectInterface(int type, ComponentContainer* container, void* params);
    // Leaves the manager and unlinks its neighbours.
    ~PathISectInterface() override;

    // Virtual slots after those of Component, in order.
    virtual int GetPathType() = 0;
    // True when the point is accepted, with its distance and three results of the derived class.
    virtual bool TestPoint(const V_t* point, float* a, float* distance, float* b, float* c) = 0;
    virtual const AnimTrack* GetPath() { return nullptr; }

    // Bounds the track's keys (values and control points), grown by the manager's margin; flags the
    // path when `flag` is not 0; registers the path.
    void InitPath(int flag, const AnimTrack* track);

    u32 mvFlags = 0;
    AABB mvBox{};
    PathISectInterface* mpPrev = nullptr;
    PathISectInterface* mpNext = nullptr;
};

class PathMgr {
  public:
    static constexpr int kInitialPaths = 300;
    static constexpr float kMargin = 0.02f;

    static void Create();
    static void Destroy();
    static PathMgr* GetInstance() { return mpMgr; }

    // Lists the path; one already listed (initialised again) is not listed twice.
    static void AddPath(PathISectInterface* iface, const AnimTrack* track, PathISectInterface* next,
                        PathISectInterface* previous);
    // The first entry that is the interface goes; the last takes its place.
    static void RemoveInterface(PathISectInterface* iface);
    // The accepted interface of the type (-1: any) with the smallest distance, the earlier of equals;
    // null for none or a type that is none of the three.
    static PathISectInterface* ISect(const V_t* point, float* distance, float* a, float* b, float* c,
                                     int type);
    // The track's world direction at t: its first derivative turned by the matrix.
    static void Calc(const AnimTrack* track, const Mtx_t* mtx, float t, unsigned short* cursor, V_t* out);
    static int NumPaths();
    static void Update(float) {}
    static void Render() {}

  private:
    static PathMgr* mpMgr;
    DynArray* mpPaths = nullptr; // PathISectInterface*
};
