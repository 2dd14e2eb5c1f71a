/*
 * Serialises shapes into a growing buffer and puts the header in front only at the end. Hull and
 * Soup append to mShapes and raise mCount, and Box goes through Hull, so the order of calls is the
 * order in the block. ListMopp fills a separate buffer that Take places after the shapes, whenever
 * it was called. Take empties both buffers and the count, but vector and matrix keep their values
 * for the next block.
 */
#include "tools/lib/havok_data_writer.h"

#include <algorithm>

void HavokDataWriter::Hull(const std::vector<V3>& vertices, const std::vector<std::array<float, 4>>& planes,
                           uint32_t typeWord) {
    const size_t blocks = (vertices.size() + 3) / 4;
    V3 lo{}, hi{};
    for (size_t i = 0; i < vertices.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            // The first vertex seeds the box; with no vertices it stays all zero.
            lo[k] = i ? std::min(lo[k], vertices[i][k]) : vertices[i][k];
            hi[k] = i ? std::max(hi[k], vertices[i][k]) : vertices[i][k];
        }
    mShapes.U32(typeWord);
    mShapes.U32(uint32_t(blocks));
    mShapes.U32(uint32_t(vertices.size()));
    mShapes.U32(uint32_t(planes.size()));
    for (float f : lo)
        mShapes.F32(f);
    mShapes.F32(0);
    for (float f : hi)
        mShapes.F32(f);
    mShapes.F32(0);
    for (size_t b = 0; b < blocks; ++b)
        for (int axis = 0; axis < 3; ++axis)
            for (size_t j = 0; j < 4; ++j) {
                // A short last block repeats its last vertex.
                const size_t i = std::min(b * 4 + j, vertices.size() - 1);
                // Coordinates are grouped by axis: four x, four y, four z. With 5 vertices the
                // second block holds vertex 4 four times.
                mShapes.F32(vertices[i][axis]);
            }
    for (const auto& p : planes)
        for (float f : p)
            mShapes.F32(f);
    ++mCount;
}

void HavokDataWriter::Soup(const std::vector<V3>& vertices,
                           const std::vector<std::array<uint16_t, 3>>& triangles,
                           const std::vector<uint8_t>& mopp, std::array<float, 4> moppOffset) {
    mShapes.U32(2);
    mShapes.U32(uint32_t(vertices.size()));
    mShapes.U32(uint32_t(triangles.size()));
    mShapes.U32(uint32_t(mopp.size()));
    for (float f : moppOffset)
        mShapes.F32(f);
    for (const V3& v : vertices)
        for (float f : v)
            mShapes.F32(f);
    for (const auto& t : triangles)
        for (uint16_t i : t)
            mShapes.U16(i);
    // A triangle takes 6 bytes, so an odd count needs 2 more to end on a multiple of 4.
    if (triangles.size() & 1) mShapes.U16(0);
    mShapes.Bytes(mopp.data(), mopp.size());
    // The size stored above excludes this padding: 20 bytes of code get 12 zeros.
    mShapes.Zeros(((mopp.size() + 15) & ~size_t(15)) - mopp.size());
    ++mCount;
}

void HavokDataWriter::Box(V3 min, V3 max, uint32_t typeWord) {
    std::vector<V3> v;
    // The bits of i choose max over min for x, y and z: i = 5 is max x, min y, max z.
    for (int i = 0; i < 8; ++i)
        v.push_back({i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]});
    Hull(v,
         {{1, 0, 0, -max[0]},
          {-1, 0, 0, min[0]},
          {0, 1, 0, -max[1]},
          {0, -1, 0, min[1]},
          {0, 0, 1, -max[2]},
          {0, 0, -1, min[2]}},
         typeWord);
}

void HavokDataWriter::ListMopp(const std::vector<uint8_t>& code, std::array<float, 4> offset) {
    // Starting afresh makes a second call replace the first.
    mListMopp = BeWriter();
    mListMopp.U32(uint32_t(code.size()));
    mListMopp.Zeros(12);
    for (float f : offset)
        mListMopp.F32(f);
    mListMopp.Bytes(code.data(), code.size());
    mListMopp.Zeros(((code.size() + 15) & ~size_t(15)) - code.size());
}

std::vector<uint8_t> HavokDataWriter::Take() {
    BeWriter out;
    out.U32(0);
    for (float f : vector)
        out.F32(f);
    for (float f : matrix)
        out.F32(f);
    out.U32(mCount);
    out.Zeros(8);
    out.Bytes(mShapes.Data(), mShapes.Size());
    out.Bytes(mListMopp.Data(), mListMopp.Size());
    mShapes = BeWriter();
    mListMopp = BeWriter();
    mCount = 0;
    return out.Take();
}
