// The shadow component ("shadow"): a blob shadow, a textured square on the ground below its
// container (found by a ray cast) that shrinks and fades as the container rises.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

struct ShadowComponentParams {
    u32 isactive;     // on after a persistence reset
    u32 startmessage; // switches it on
    u32 stopmessage;  // switches it off
    f32 blobsize;     // side of the blob on the ground
    u32 blobtexture;  // name key
};
static_assert(sizeof(ShadowComponentParams) == 20, "the shadow component's block is 20 bytes");

extern const ComponentStructDescEntry aShadowComponentStructDesc[5];

class ShadowComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("shadow");
    static_assert(kTypeId == 0x7576822Du);
    static constexpr float kReach = 5.0f; // how far below the container the ground is looked for

    ShadowComponent(int name, ComponentContainer* container, const void* params);
    ~ShadowComponent() override = default;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override;
    int Render(int queue) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;
    static void RenderCB(void* shadow);

    bool IsOn() const { return mnOn != 0; }
    float Size() const { return mfSize; }
    float Alpha() const { return mfAlpha; }
    const V_t& Position() const { return mvPos; }

  private:
    void Draw();

    s32 mnOn = 0;
    f32 mfSize = 0;
    f32 mfAlpha = 0;
    V_t mvPos{};
    ShadowComponentParams mvParams{};
};

void ShadowComponentFactoryForceLink();
