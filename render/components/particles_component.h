// The particle emitter ("paramparticles"), as far as a particle attack reads it: an emitter at a point
// of its container sending particles along its z axis at a rate for a life, their positions worked
// out from their start and age. Stand-in until the particle system lands: the final interface, no
// drawing.
#pragma once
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
    u32 blendmode;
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

class ParamParticlesComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("paramparticles");

    ParamParticlesComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsDead() override { return !IsOn(); }

    void Start();
    void Stop();
    bool IsOn() const { return mbOn; }
    // Writes at most n positions, one per age band of the stream (youngest first), relative to the
    // emitter; returns how many it wrote.
    int GetParticlePositionList(V_t* out, int n) const;

    const ParamParticlesParams& Params() const { return mParams; }
    float Life() const { return mvLife; }
    float Time() const { return mvTime; }
    const V_t& EmitterPos() const { return mvEmitterPos; }

  private:
    void WorldFrame();

    ParamParticlesParams mParams{};
    Mtx_t mvLocal;
    V_t mvEmitterPos{}, mvEmitterVel{};
    f32 mvLife = 1;
    f32 mvTime = 0;     // since the start
    f32 mvStopTime = -1; // emitting stopped at this time; -1 while emitting
    bool mbOn = false;
};

void ParamParticlesComponentFactoryForceLink();
