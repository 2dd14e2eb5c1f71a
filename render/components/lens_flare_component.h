// The lens flare ("lensflare") of a bright light its container marks, usually the sun: while the
// point lies within the camera's field of view, up to four flare textures are added onto the picture
// as screen squares along the line through the screen centre, each on the far side of the centre and
// mirrored on the light's side. Drawn in the heads-up display's bin, after the 3D world.
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

struct LensFlareParams {
    u32 isactive;
    u32 element[4]; // nonzero: the element is used
    f32 size;       // size factor S
    u32 texture[4];
    u32 startmessage; // carried by the block, not read
    u32 stopmessage;
};
static_assert(sizeof(LensFlareParams) == 48);

class LensFlareComponent : public BlockComponent<LensFlareParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("lensflare");
    static constexpr u32 kMsgStart = Cinder::Crc32("start");
    static constexpr u32 kMsgStop = Cinder::Crc32("stop");

    LensFlareComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    int Render(int pass) override;
    void Message(int msg) override;

    int ElementCount() const { return int(mvCount); }
    bool InView() const { return mvInView != 0; }
    float ProjectedX() const { return mvProjected[0]; }
    float ProjectedY() const { return mvProjected[1]; }
    bool IsActive() const { return mParams.isactive != 0; }
    // The centre and half size of element i's first square, in overlay units, for a light projected
    // to (nx, ny) in normalised device coordinates.
    static void Element(int i, float nx, float ny, float size, float W, float H, float* x, float* y,
                        float* h);
    static void RenderCB(void* self);

  private:
    void Draw();

    u32 mvInView = 0;
    u32 mvCount = 0;
    f32 mvProjected[2] = {}; // the light in normalised device coordinates, at the last Render
};

void LensFlareComponentFactoryForceLink();
