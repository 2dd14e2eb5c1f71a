// The particle emitter ("paramparticles"): up to `max` textured quads emitted from a point of the
// container, each flying on a parabola (start velocity plus constant acceleration) for a fixed life
// while its size and colour follow its age. Positions are never integrated: each is worked out from
// the particle's start values and its age whenever it is drawn or asked for. A burst fires its slots
// once; a continuous emitter re-emits them in a ring until it is stopped.
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

struct ParamParticlesParams {
    V_t position; // placement in the container: translation, then rotation
    Q_t rotation;
    u32 startmessage;
    u32 stopmessage;
    u32 donemessage; // sent to the container when the emitter dies; 0 sends nothing
    s32 max;
    f32 emitrate; // particles per second
    f32 lifetime; // a continuous emitter uses max / emitrate instead
    f32 speed;    // along the emitter's z axis
    f32 rotation_speed;
    V_t spread;
    V_t area;
    V_t acceleration;
    f32 size_w, size_h;
    f32 growth_w, growth_h;
    u32 color1, color2, color3, color4; // 0xAABBGGRR
    u32 texture;
    u32 blendmode; // key of normal, additive or subtractive; anything else draws opaque
    u32 flags;
    f32 zoffset;
};
static_assert(sizeof(ParamParticlesParams) == 144);

enum : u32 {
    PARTICLES_CONTINUOUS = 0x2,
    PARTICLES_BILLBOARD = 0x4,
    PARTICLES_AREASURFACE = 0x8,
    PARTICLES_WORLDSPACE = 0x10,
    PARTICLES_HEATHAZE = 0x20,
    PARTICLES_FINISHMOVEONLY = 0x80,
    PARTICLES_EXCLUSIVEVISIBLE = 0x100,
    PARTICLES_ISACTIVE = 0x200,
};

extern const ComponentStructDescEntry aParamParticlesComponentStructDesc[31];

class ParamParticlesComponent : public BlockComponent<ParamParticlesParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("paramparticles");

    // Dead bit of a particle's state word.
    static constexpr u32 kDead = 0x80000000u;
    struct Particle16 {
        V_t velocity;
        u32 state;
    };
    struct Particle32 {
        V_t velocity;
        u32 state;
        V_t position;
        u32 spare;
    };
    static_assert(sizeof(Particle16) == 16 && sizeof(Particle32) == 32);

    // State flags.
    enum : u16 {
        ST_PARTICLE32 = 0x1,
        ST_ROTATE = 0x2,
        ST_SPREAD = 0x4,
        ST_AREA = 0x8,
        ST_STARTED = 0x10,
        ST_STOP_REQUESTED = 0x20,
        ST_STOPPED = 0x40,
        ST_FIRST_CYCLE = 0x80,
    };

    ParamParticlesComponent(int name, ComponentContainer* container, const void* params);
    ~ParamParticlesComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    bool IsKestrelObject() override { return true; }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void Start();
    void Stop();
    bool IsOn() const;
    void SetLocalMtx(const Mtx_t* m);
    void UpdateMtx();
    void EstimateRadius();
    // Writes at most n positions, one per age band of the stream; returns how many it wrote.
    int GetParticlePositionList(V_t* out, int n) const;
    static void RenderCB(void* self);
    void RenderInternal();
    // Fills the vertex arrays with the shown particles' quads, as the camera sees them; answers the
    // number of corners written (four a particle).
    int MakeCorners();
    // Draws the corners MakeCorners wrote.
    void DrawCorners(int corners);

    static void RegisterKestrelFunctions();
    static void DStart(int nargs, int result);
    static void DStop(int nargs, int result);
    static void DSetLocalPosNormal(int nargs, int result);
    static void DSetTexture(int nargs, int result);

    // For the drawing and for tests.
    u16 StateFlags() const { return mvState; }
    float Time() const { return mvTime; }
    float Life() const { return mvLife; }
    float Angle() const { return mvAngle; }
    float Radius() const { return mvRadius; }
    u32 TextureKey() const { return mvTexture; }
    const V_t& EmitterPos() const { return mvEmitterPos; }
    bool HasBuffer() const { return mpBuffer != nullptr; }
    // Slot i's age at the current time, and whether it is shown (live, age within the life).
    float Age(int i) const;
    bool Shown(int i, float* age) const;
    // Slot i's position (relative to the emitter unless the emitter is in world space).
    V_t Position(int i, float age) const;
    bool IsSlotLive(int i) const;
    V_t StartVelocity(int i) const;
    V_t StartPosition(int i) const;

  private:
    // The prepared quads' corners: heat distortion, or textured and coloured by the blend mode.
    void DrawHeatQuads(int corners);
    void DrawQuads(int corners);

    void WorldFrame();
    // The time past which a stopped emitter is dead: its life plus the emission of every slot.
    float DeadTime() const;
    void Emit(int slot);
    void CalcInitialVel(Particle16* p);
    void CalcInitialVelPos(Particle32* p);
    u32& SlotState(int i) const;

    void* mpBuffer = nullptr;
    // The quads of one draw: four corners per particle (positions, colours, texture coordinates).
    f32* mpVtxPos = nullptr;
    u8* mpVtxColor = nullptr;
    f32* mpVtxTex = nullptr;
    Mtx_t mvLocal;
    V_t mvEmitterPos{};
    f32 mvTime = 0;
    V_t mvEmitterVel{};
    u16 mvState;
    u32 mvTexture = 0;
    f32 mvAngle = 0;
    f32 mvRadius = 0;
    f32 mvMotion = 0;
    f32 mvLife = 1.0f;
    bool mbInert = false; // data that cannot emit (no slots, no rate, no life): never started
};

void ParamParticlesComponentFactoryForceLink();
