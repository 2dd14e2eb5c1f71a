// City cell records as the engine streams them (the data of a cell entry), big-endian: the 108-byte
// header with its view table, then the planes, the neighbour keys, the six load lists, the six
// release lists, the extra objects and the view lists, each at the offset the header gives.
// List order: cells, instances, collision shapes, meshes, mesh data, textures.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct CityCellWriterPlane {
    float nx, ny, nz, d; // inside: dot(p, n) - d <= 0
};

struct CityCellWriterList {
    std::vector<uint32_t> keys;
    uint16_t first = 0; // the first part's count (the first `first` keys)
};

struct CityCellWriter {
    std::vector<CityCellWriterPlane> planes;
    std::vector<uint32_t> neighbours; // physical ones first
    uint8_t physicalNeighbours = 0;
    std::array<CityCellWriterList, 6> load;
    std::array<std::vector<uint32_t>, 6> release;
    uint8_t createBudget = 15, removeBudget = 20;
    uint8_t flags = 0;                        // 8 outdoor, 32 no first-part data
    std::vector<uint16_t> extra;              // grid rows
    std::vector<std::vector<uint16_t>> views; // grid rows per view, at most 8

    // Throws std::length_error on counts the record cannot hold.
    std::vector<uint8_t> Build() const;
};
