// Render passes: the render manager's seven slots, each drawing its bins in a fixed order.
#pragma once

class RenderPassBase {
  public:
    virtual ~RenderPassBase() = default;
    virtual void PreRender() {}
    virtual void Render() {}
    virtual void PostRender() {}
    virtual void Update(float) {}
};

// Slot 0.
class RenderPassSpotShadow : public RenderPassBase {};
// Slot 3.
class RenderPass3D : public RenderPassBase {};
// Slot 4: bin 0 (shadow-map creation), the depth-shadow textures, then bins 2 to 11.
class RenderPassOpaqueAlpha : public RenderPassBase {
  public:
    void Render() override;
};
// Slot 6: bins 12 to 16.
class RenderPassOverlay : public RenderPassBase {
  public:
    void Render() override;
};
