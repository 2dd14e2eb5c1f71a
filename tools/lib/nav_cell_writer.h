// Navigation cells for the AI (stream type 5, "%s_a"): the blob of one cell, big-endian, and a
// builder that covers the walkable ground of a grid of square cells round box obstacles with
// rectangular sectors joined by portals (also across cell borders).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct NavPlaneW {
    float nx, ny, nz, w; // normal out of the sector, distance
};

struct NavSectorW {
    std::array<float, 3> centre{};
    float radius = 0;
    uint8_t kind = 0;                // 0 area, 1 jump link, 2 area left out of point tests
    std::vector<NavPlaneW> planes;   // kinds 0 and 2: floor (normal down), top, then the sides
    std::vector<uint32_t> linked;    // kind 1: the sectors it leads to
    std::vector<uint16_t> portals;   // one per exit, into the cell's portals
    std::vector<uint32_t> neighbours; // the sector beyond each exit
};

struct NavPortalW {
    std::array<float, 3> p0{}, p1{};
    uint32_t closed = 0;
};

struct NavCellW {
    uint32_t key = 0; // bits 16-30: the high half of its sector ids (and its stream key)
    std::array<float, 3> min{}, max{};
    std::vector<uint32_t> neighbourKeys;
    std::vector<NavSectorW> sectors;
    std::vector<uint32_t> externals;
    std::vector<NavPortalW> portals;
    std::vector<std::pair<uint32_t, uint32_t>> refs; // {persistence key, portal index}
    // Switchable records (the flags byte of each; 0x0e switched off) and their persistent references
    // {persistence key, record index}.
    std::vector<uint8_t> switchFlags;
    std::vector<std::pair<uint32_t, uint32_t>> switchRefs;
    bool noArea = false; // a cell without navigation data

    // An axis-aligned box sector (floor at y0, top at y1); its index.
    uint16_t AddBox(float x0, float z0, float x1, float z1, float y0 = 0, float y1 = 4);
    // A portal between two sectors of this cell (an exit in each): its index.
    uint16_t Connect(uint16_t a, uint16_t b, std::array<float, 3> p0, std::array<float, 3> p1);
    // An exit of sector a through a portal of this cell into a sector of another cell.
    uint16_t ConnectOut(uint16_t a, uint32_t otherId, std::array<float, 3> p0, std::array<float, 3> p1);
    uint32_t Id(uint16_t sector) const { return key | sector; }

    std::vector<uint8_t> Build() const;
};

struct NavObstacleW {
    float x0, z0, x1, z1; // its footprint
};

struct NavGridOptions {
    int cellsX = 3, cellsZ = 3;
    float cellSize = 40;
    float margin = 0.6f; // kept clear round each obstacle
    std::vector<NavObstacleW> obstacles;
    // key of cell (x, z)
    std::function<uint32_t(int x, int z)> cellKey;
};

// Navigation key of a city cell: the high half of the name's key, in bits 16-30.
uint32_t NavCellKey(const char* name);

// The walkable ground of the grid: per cell, rectangles that cover it outside the (grown) obstacles,
// joined by portals where they share an edge.
std::vector<NavCellW> NavGrid_Build(const NavGridOptions& options);
