// The texture projection component ("textureprojection"): a slide projector. It owns a projected-
// texture map, aims it every frame from a point of its container toward a point 3 units along the
// projector's own -y axis, tints it, and switches it on and off by messages; the meshes inside the
// map's frustum receive the texture when they are drawn.
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

class ShadowMap;

struct TextureProjectionParams {
    V_t position; // the projector in its container
    Q_t rotation;
    u32 isactive;
    u32 textureid;
    f32 modulatecolor[3];
    f32 fov; // degrees
    f32 widthratio;
    f32 heightratio;
    u32 useortho;
    u32 startmessage;
    u32 stopmessage;
};
static_assert(sizeof(TextureProjectionParams) == 72);

// The shortest-arc rotation from a to b (unit vectors when `normalised`).
void Quaterion_From_V1_To_V2(const V_t& a, const V_t& b, Q_t& q, unsigned int normalised);

class TextureProjectionComponent : public BlockComponent<TextureProjectionParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("textureprojection");
    static_assert(kTypeId == 0x8AFA2833u);
    static constexpr int kStopUpdates = 10;

    TextureProjectionComponent(int name, ComponentContainer* container, const void* params);
    ~TextureProjectionComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;

    void CreateMap();
    void DestroyMap();

    ShadowMap* Map() const { return mpMap; }
    bool Active() const { return mbActive; }
    bool Stopping() const { return mbStopping; }
    float Roll() const { return mfRoll; }

  private:
    bool mbActive = false, mbStopping = false;
    s16 mnCountdown = 0;
    V_t mvTarget{};
    f32 mfRoll = 0;
    ShadowMap* mpMap = nullptr;
};

void TextureProjectionComponentFactoryForceLink();
