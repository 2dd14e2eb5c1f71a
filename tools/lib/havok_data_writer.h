// Collision-shape blocks: a 64-byte header {4 tool bytes, vector, 3x3 matrix, shape count, 8 tool
// bytes}, then the shapes: convex hulls (type 1) with their four-vertex blocks, box and planes, and
// triangle soups (type 2) with vertices, 16-bit triangles and MOPP code padded to 16 bytes.
// Big-endian.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/lib/be_writer.h"

class HavokDataWriter {
  public:
    using V3 = std::array<float, 3>;
    std::array<float, 3> vector{};
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};

    // The box is computed from the vertices. Any type word but 2 reads as a hull; 1 marks the last shape of
    // a list that is followed by the list's tree code.
    void Hull(const std::vector<V3>& vertices, const std::vector<std::array<float, 4>>& planes,
              uint32_t typeWord = 1);
    void Soup(const std::vector<V3>& vertices, const std::vector<std::array<uint16_t, 3>>& triangles,
              const std::vector<uint8_t>& mopp, std::array<float, 4> moppOffset = {0, 0, 0, 1});
    // An axis-aligned box as a hull of 8 vertices and 6 planes (a x + b y + c z + d = 0, normals out).
    void Box(V3 min, V3 max, uint32_t typeWord = 1);

    // The tree code of the whole list, written after the last shape (for a block of several shapes
    // whose last is a hull): size, 12 spare bytes, the code's offset and scale, the code.
    void ListMopp(const std::vector<uint8_t>& code, std::array<float, 4> offset = {0, 0, 0, 1});

    std::vector<uint8_t> Take();

  private:
    BeWriter mShapes;
    BeWriter mListMopp;
    uint32_t mCount = 0;
};
