// Writes GX display lists (the command bytes GXCallDisplayList runs; see
// docs/gx-display-lists.md) for a vertex layout: which attributes a vertex carries, how each is
// sent (index or direct data) and, for direct data, its format.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "host/os/types.h"

struct GxDlAttrW {
    u32 attr;     // GX_VA_PNMTXIDX .. GX_VA_TEX7
    u32 type;     // GX_DIRECT, GX_INDEX8 or GX_INDEX16
    u32 cnt;      // component count code of direct data (GX_POS_XYZ, GX_CLR_RGBA, GX_TEX_ST, ...)
    u32 compType; // component type of direct data (GX_F32, GX_S16, ..., or a colour type)
    u32 frac;     // fraction bits of direct positions and texture coordinates
};

class GxDisplayListWriter {
  public:
    explicit GxDisplayListWriter(std::vector<GxDlAttrW> layout);

    // One draw: primitive (GX_QUADS ...), vertex format 0..7 and vertex count; then, per vertex,
    // one Index or Values call per attribute in GX attribute order; then End.
    void Begin(u32 primitive, u32 vtxFmt, u16 vertexCount);
    void Index(u32 index);
    // Direct data: positions, normals and texture coordinates as numbers (scaled by the fraction
    // bits for integer types), colours as 0..255 per channel, matrix indices as the row id.
    void Values(std::initializer_list<double> values);
    void End();
    void Nop(u32 count = 1);

    // The list, padded with NOPs to a multiple of 32 bytes.
    std::vector<u8> Finish() const;
    // Bytes of one vertex under the layout.
    u32 VertexSize() const;
    bool Ok() const { return mError.empty(); }
    const std::string& Error() const { return mError; }

  private:
    void Fail(const std::string& what);
    void NextAttr();
    void Put16(u32 v);

    std::vector<GxDlAttrW> mLayout;
    std::vector<u8> mBytes;
    std::string mError;
    bool mOpen = false;
    u32 mVertsLeft = 0;
    size_t mAttr = 0;
};
