// The decal component ("decal"): a coloured, textured square in its container's x-y plane that
// appears on a message and can fade out and die.
#pragma once
#include "core/components/component.h"

struct DecalComponentParams {
    u32 isfadeoncreate;  // starts fading out the moment it is created or reset
    u32 texture;         // name key
    u32 vertcolor;       // 0xAABBGGRR
    u32 createmessage;   // makes it appear
    u32 destroymessage;  // removes it at once
    u32 fadeoutmessage;  // starts the fade out
    f32 fadetime;        // seconds
    f32 decalsize;       // side of the square
    u32 isactivestartup; // exists after a persistence reset
};
static_assert(sizeof(DecalComponentParams) == 36, "the decal component's block is 36 bytes");

extern const ComponentStructDescEntry aDecalComponentStructDesc[9];

class DecalComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("decal");
    static_assert(kTypeId == 0xD41B234Du);

    DecalComponent(int name, ComponentContainer* container, const void* params);
    ~DecalComponent() override = default;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int queue) override;
    void Message(int msg) override;
    bool IsDead() override { return !mnAlive; }
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void ResetFading();
    // timer / fade time while fading out, else 1.
    float GetFadeAlphaValue() const;
    void OnCreateMessage();
    void OnDestroyMessage();
    void OnFadeOutMessage();
    static void RenderCallBack(void* decal);

    bool IsAlive() const { return mnAlive != 0; }
    bool IsFading() const { return mnFading != 0; }
    float Timer() const { return mfTimer; }
    const f32* Colour() const { return mafColour; }

  private:
    void Draw();

    f32 mafColour[4]{};
    s32 mnAlive = 0;
    s32 mnFading = 0;
    f32 mfTimer = 0;
    DecalComponentParams mvParams{};
};

void DecalComponentFactoryForceLink();
