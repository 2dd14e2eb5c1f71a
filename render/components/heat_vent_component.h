// The heat vent component ("heatvent"): hot air rising from its container, drawn as a few camera-
// facing heat-haze quads that sample the frame copy through the heat texture, so what lies behind
// them shimmers. (The particle emitter's heat particles draw the same way.)
#pragma once
#include "core/components/component.h"

struct HeatVentComponentParams {
    u32 isactive;     // on after a persistence reset
    u32 startmessage; // switches it on
    u32 stopmessage;  // switches it off
    f32 width;        // of the rising column
    f32 height;       // of the rising column
};
static_assert(sizeof(HeatVentComponentParams) == 20, "the heat vent component's block is 20 bytes");

extern const ComponentStructDescEntry aHeatVentComponentStructDesc[5];

class HeatVentComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("heatvent");
    static constexpr int kQuads = 3;

    HeatVentComponent(int name, ComponentContainer* container, const void* params);
    ~HeatVentComponent() override = default;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override;
    int Render(int queue) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;
    static void RenderCB(void* vent);

    bool IsOn() const { return mnOn != 0; }
    // The corners of quad i (four of three floats, 0 and 2 opposite) for the current camera.
    void Quad(int i, float* corners) const;

  private:
    void Draw();

    s32 mnOn = 0;
    f32 mfTime = 0;
    HeatVentComponentParams mvParams{};
};

void HeatVentComponentFactoryForceLink();
