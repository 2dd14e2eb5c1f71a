// "waterstream": a hose or water cannon. While on it emits particles from its container along the
// container's forward axis at a fixed rate; they fly under gravity and drag, and the particles of one
// burst form a chain. Each frame a ray is cast along every link of the chain: what a link touches is hit
// with water (damage per second to persons, hits on attack listeners and targets) and a splash effect
// stands at the hit nearest the nozzle. Drawn as a widening hexagonal tube and two crossed ribbons.
#pragma once
#include <vector>

#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

struct AttackAttributesTable;
class PersonSim;

struct WaterStreamParams {
    u32 startActive; // accepted; not read
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 collisionLayer; // of the link casts
    u32 targetHitKey;   // handed to a touched target; 0: targets are not hit
    u32 tubeTexture;
    u32 ribbonTexture;
    s32 particleCount; // ring size
    f32 width;         // tube half width at the nozzle
    f32 widthIncrease; // per link
    f32 lifeTime;      // particle life; one is emitted every lifeTime / particleCount seconds
    f32 speed;
    f32 drag;   // fraction of velocity lost per frame
    f32 spread; // random launch deviation
    f32 damage; // per second
    u32 endEffect;
    u32 particles; // splash effect
};
static_assert(sizeof(WaterStreamParams) == 68, "the water stream's block is 68 bytes");

struct WaterStreamParticle {
    V_t position{};
    V_t velocity{};
    f32 life = -1;
    u16 alive = 0;
    u16 group = 0xFFFF; // the burst it belongs to
};

class WaterStreamComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("waterstream");
    static constexpr int kMaxParticles = 256;

    WaterStreamComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~WaterStreamComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;

    void SetOwner(PersonSim* owner) { mpOwner = owner; }
    PersonSim* GetOwner() const { return mpOwner; }
    void UpdateParticles(float dt);
    void DoRayCasts(float dt);
    // One link's cast; 1 when it hit something.
    int DoRayCast(const V_t* a, const V_t* b, float dt);
    static void RenderCallback(void* stream);

    bool IsOn() const { return mbOn != 0; }
    bool IsHit() const { return mbHit != 0; }
    const V_t& GetClosestHit() const { return mvClosestHit; }
    int GetCount() const { return mnCount; }
    int GetHead() const { return mnHead; }
    int GetGroup() const { return mnGroup; }
    const WaterStreamParticle& Particle(int i) const { return mpParticles[i]; }
    // Whether p[i] and p[i + 1] form a link (both alive, one burst).
    bool IsLink(int i) const;
    // One strip or fan of the stream's drawing: its vertices with their texture coordinates.
    struct Piece {
        unsigned long prim = 0;
        int count = 0;
        V_t vertex[14];
        f32 uv[14][2];
    };
    // The strips and fans of the tube (or of the crossed ribbons) at the half width, newest link first.
    void TubePieces(float width, bool cross, std::vector<Piece>* out) const;
    float GetWidthIncrease() const { return mfWidthIncrease; }
    const WaterStreamParams& Params() const { return mParams; }
    WaterStreamParams& Params() { return mParams; }

  private:
    static void DSetWidthIncrease(int nargs, int result);
    int Next(int i) const { return (i + 1) % mnCount; }
    // Calls fn(i) for every link p[i] -> p[i + 1] from the newest particle toward older ones.
    template <class Fn> void ForLinks(Fn fn) const;
    void PlaceEffects();
    void DrawTube(float width, bool cross);

    f32 mfGravity = 9.81f;
    WaterStreamParticle* mpParticles = nullptr;
    ComponentContainer* mpSplash = nullptr;
    ComponentContainer* mpEnd = nullptr;
    s32 mnCount = 0;
    s32 mnHead = 0;
    s32 mnGroup = 0;
    f32 mfEmitTime = 1e11f;
    s32 mbOn = 0;
    f32 mfWidthIncrease = 0;
    AttackAttributesTable* mpAttributes = nullptr;
    PersonSim* mpOwner = nullptr;
    V_t mvClosestHit{};
    V_t mvHitNormal{};
    s32 mbHit = 0;
    s32 mbWasHit = 0;
    u32 mnRayFilter = 0; // the link casts: collisionLayer
    WaterStreamParams mParams{};
    std::vector<Piece> mPieces; // the drawing's, kept from frame to frame
};

void WaterStreamComponentFactoryForceLink();
