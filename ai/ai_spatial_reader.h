// What the AI files by position and steers around: NPCs, players and avoidance obstacles. A reader
// gives a uniform view of its object (position, heading, velocity, radius, an optional hull outline)
// and keeps what the grid and the queries need: its cell, type, flags, level of detail and the walls
// of its navigation sector that lie close to it.
#pragma once
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

class AiSpatialReader : public KestrelObject {
  public:
    enum SPATIALREADER_TYPES { SPATIALREADER_PLAYER = 0, SPATIALREADER_NPC = 1, SPATIALREADER_AVOID = 2 };

    // Bits of mnFlags.
    static constexpr u8 kFlagRegistered = 0x01; // an avoidance obstacle of a switched-on component
    static constexpr u8 kFlagDynamic = 0x02;    // refiled every frame
    static constexpr u8 kFlagInGrid = 0x04;
    static constexpr u8 kFlagMarked = 0x10;     // an obstacle of the NPC whose flocking runs now
    static constexpr u8 kFlagNoClearance = 0x20; // not seen by the spawn clearance test

    static constexpr int kMaxEdges = 3;

    // A polar offset from the reader's position, measured from its heading.
    struct HullPoint {
        f32 distance;
        f32 angle;
    };

    explicit AiSpatialReader(int type);
    // Does not leave the grid: the owner takes the reader out first.
    ~AiSpatialReader() override = default;

    virtual const V_t* GetPosition() const = 0;
    virtual float GetAngle() const { return 0; }
    virtual const V_t* GetVelocity() const = 0;
    virtual float GetRadius() const = 0;
    virtual const HullPoint* GetHullPoints() const { return nullptr; }
    virtual int GetNumOfHullPoints() const { return 0; }

    void SetFlags(u8 bits) { mnFlags |= bits; }
    void ClrFlags(u8 bits) { mnFlags &= u8(~bits); }
    bool TstFlags(u8 bits) const { return (mnFlags & bits) != 0; }
    int GetType() const { return mnType; }

    // Collects the inward normals of the sector's walls within reach of the reader (the walls in front
    // of an open portal wide enough for it do not count). 1 when the reader is inside the sector; 0
    // without a sector, without its cell's area data, or when the reader stands outside it.
    int UpdateMapAreaEdges(int sectorId);

    s16 mnCellX = -1, mnCellZ = -1;
    u8 mnType;
    u8 mnFlags = kFlagDynamic;
    s8 mnLod = -1;
    s8 mnEdges = 0;
    V_t maEdges[kMaxEdges] = {};
};

// A navigation sector as the edge search reads it: its planes (normals out of the sector; plane 0 is
// the floor, planes 0 and 1 are skipped) and its portals.
struct AiSectorView {
    struct Plane {
        V_t normal;
        f32 distance;
    };
    struct Portal {
        V_t p0, p1;
        s32 closed;
    };
    const Plane* planes = nullptr;
    int planeCount = 0;
    const Portal* portals = nullptr;
    int portalCount = 0;
};

// The edge search over a sector given directly (UpdateMapAreaEdges looks the sector up first).
int AiSpatialReader_CollectEdges(AiSpatialReader* reader, const AiSectorView& sector);
