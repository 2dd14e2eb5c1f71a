// "window": a breakable glass pane in its container's local x-y plane (the placed instance's box).
// It breaks on its message, on an accepted attack hit or when a live explosion reaches it: it tells its
// container and turns into rings of textured shards, closing in on the impact point, that fly off,
// spin, fall and fade over `life` seconds. A broken pane stays broken in a saved game.
#pragma once
#include <cstdint>

#include "core/components/component.h"
#include "core/math_types.h"

class TextureObject;
class TexRomStr;
struct TriggerListener;
class TriggerComponent;

struct WindowParams {
    u32 shatterMessage;
    u32 breakMessage; // to the own container when the break begins
    u32 unused8;
    u32 explosionBreaks;
    s32 layers; // 28 shards a layer
    f32 unused20, unused24, unused28;
    f32 life; // seconds until the shards are gone
    f32 unused36;
    f32 delay; // base start delay of the outer shards
    u32 unused44;
    u32 color; // red in bits 0-7, green 8-15, blue 16-23
    u32 shardTexture;
};
static_assert(sizeof(WindowParams) == 56, "the window block is 56 bytes");

struct WindowShard {
    V_t pos; // from the pane centre, world orientation
    f32 delay;
    V_t vel;
    f32 age;
    struct Corner {
        V_t offset;
        f32 extra; // corner 0: brightness base, corner 1: brightness rate
    } corner[4];
};

class WindowComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("window");
    static constexpr int kShardsPerLayer = 28;
    static constexpr int kMaxLayers = 16;
    enum State : s32 { INTACT = 0, REQUESTED = 1, BREAKING = 2, BROKEN = 3 };

    WindowComponent(int name, ComponentContainer* container, const void* params);
    ~WindowComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return mnState == BROKEN; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mnState = INTACT; }

    // Breaks the pane at a world point (null: where the impact offset says). Nothing unless intact.
    void Shatter(const V_t* point);
    static void WindowListenerCBEnter(TriggerComponent* trigger, void* window);
    static void RenderCB(void* window);

    // The pane rectangle in the container's frame.
    void SetPane(float minX, float minY, float width, float height) {
        mfMinX = minX, mfMinY = minY, mfWidth = width, mfHeight = height;
    }
    V_t PaneCentre() const;
    s32 GetState() const { return mnState; }
    int NumShards() const { return mnShards; }
    const WindowShard* Shards() const { return mpShards; }
    float Strength() const { return mfStrength; }
    V_t Direction() const { return mvDirection; }
    const WindowParams& Params() const { return mParams; }
    // The alpha and brightness of a shard as it is drawn.
    float ShardAlpha(const WindowShard& s) const;
    float ShardBrightness(const WindowShard& s) const;
    // The shard's spin: 0 none, 1 to 3 about x, y, z.
    int ShardSpin(int i) const;

  private:
    void BeginBreak();
    void BuildParticleTable();
    void BuildOneLayer(V_t* points, float hw, float hh, float top, float right, float bottom, float left, float ix,
                       float iy, float lx, float ly);
    float Unit();   // -1 to 1 in steps of 0.02
    float Random(); // 0 to 1
    int Rand();     // 0 to 32767
    void FreeShards();
    void Draw();

    f32 mfWidth = 0, mfHeight = 0, mfMinX = 0, mfMinY = 0;
    s32 mnState = INTACT;
    TexRomStr* mpTexture = nullptr;
    f32 mfElapsed = 0;
    V_t mvDirection{};
    f32 mfStrength = 20;
    Mtx_t mBreakMtx{};
    V_t mvImpactOffset{};
    WindowShard* mpShards = nullptr;
    s32 mnShards = 0;
    Mtx_t mSpin[4]{};
    TriggerListener* mpListener = nullptr;
    u32 mvSeed = 12345;
    WindowParams mParams{};
};

void WindowComponentFactoryForceLink();
