// The water component ("water"): a rectangle of water in its container's x-z plane. Its surface is a
// grid of heights run by the two-dimensional wave equation at 60 steps a second and kept moving by
// random drops; it is drawn in a flat colour and again with a reflection texture whose coordinates
// follow the view reflected about each normal, more opaque at grazing angles.
#pragma once
#include <vector>

#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

class TexRomStr;

struct WaterParams {
    u32 isactive;
    u32 createmessage;  // carried by the block, not read
    u32 destroymessage; // carried by the block, not read
    f32 sizex, sizez;
    f32 cellsize;
    f32 wavespeed;
    f32 damping; // applied to every new height
    u32 leftfixed, rightfixed, topfixed, bottomfixed;
    f32 dropinterval; // seconds
    f32 dropheight;
    f32 reserved56;
    u32 reflecttexture; // name key; 0: no reflection pass
    f32 refractstrength;
    f32 watercolor[4]; // alpha 0: no colour pass
};
static_assert(sizeof(WaterParams) == 84);

class WaterComponent : public BlockComponent<WaterParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("water");
    static_assert(kTypeId == 0xFB3314DAu);
    static constexpr float kStep = 1.0f / 60.0f;

    WaterComponent(int name, ComponentContainer* container, const void* params);
    ~WaterComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void CalcSurfaceNormals();
    // Reflection coordinates and alphas for an eye in the water's frame.
    void CalcReflectionMap(const V_t* eye);
    static void RenderColorCB(void* self);
    static void RenderReflectionCB(void* self);

    int Columns() const { return mnX; }
    int Rows() const { return mnZ; }
    int CellsDrawn() const { return int(mIndices.size() / 6); }
    bool Inert() const { return mbInert; }
    float Height(int row, int col) const { return mpH[row * mnX + col]; }
    float Accumulator() const { return mfAccum; }
    int Steps() const { return mnSteps; }
    const u8* VertexColour(int k) const { return &mColours[k * 4]; }
    const V_t& Normal(int k) const { return mNormals[k]; }
    const TexRomStr* Reflection() const { return mpReflection; }
    // Adds a height at an interior point (a drop), as the random drops do.
    void Drop(int row, int col, float height);

  private:
    void Step();
    void RenderColor();
    void RenderReflection();
    void Draw(int pass);

    // Whether the reflection texture's stream entry is there to draw with.
    bool ReflectionReady() const;

    u32 mvSaved = 0;
    TexRomStr* mpReflection = nullptr; // the reflection texture's stream entry, one reference held
    f32 mfAccum = 0, mfDropTimer = 0;
    int mnX = 0, mnZ = 0;
    f32 mfDx = 1, mfDz = 1;
    bool mbInert = true;
    bool mbNormalsStale = false; // the waves moved since the normals were worked out
    int mnSteps = 0;
    std::vector<f32> mHeights[2];
    f32* mpH = nullptr; // current heights
    f32* mpP = nullptr; // previous heights
    std::vector<V_t> mNormals, mPositions;
    std::vector<u8> mColours;
    std::vector<f32> mTexCoords;
    std::vector<u16> mIndices;
};

void WaterComponentFactoryForceLink();
