// "flock": an ambient flock, birds for instance, inside the bounding box of its container's placed
// instance. Each member is a point with a velocity steered by one of three motion modes (avoid:
// cohesion, separation and alignment; random: cohesion, alignment and jitter; smooth random: jitter
// in proportion to the velocity), kept in the box, optionally fleeing the player, and drawn as one
// of a list of meshes that cycle as animation frames, facing its flight. Members move only in frames
// after the flock was drawn. Messages fly, pause and stop it; the saved game keeps which.
#pragma once
#include "core/components/component.h"
#include "core/geometry.h"
#include "core/math_types.h"

struct Mesh3d_Wii;
class LightState;

struct FlockParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    u32 pausemessage;
    u32 levelstart;  // members start at half the box's height
    u32 avoidplayer; // members flee the player
    u32 spare[3];
    u32 number;
    f32 frametime;   // seconds per animation frame
    f32 attract;     // cohesion
    f32 align;       // alignment
    f32 mindist;     // separation distance, also from the player
    f32 repel;
    f32 maxvel;
    f32 maxvertvel;
    f32 boxreturn;   // speed added per frame toward the inside of the box
    f32 random;      // jitter
    u32 type;        // motion mode
    u32 meshlist;    // address of the list of mesh keys (the frames)
};
static_assert(sizeof(FlockParams) == 84, "the flock block is 84 bytes");

class FlockComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("flock");
    static constexpr u32 kFlying = 0xC10FCF22u, kPaused = 0x5A639644u, kStopped = 0x145060FFu;
    static constexpr u32 kModeAvoid = Cinder::Crc32("flocking");
    static constexpr u32 kModeRandom = Cinder::Crc32("random");
    static constexpr u32 kModeRandom2 = Cinder::Crc32("wander");
    static constexpr u32 kModeSmooth = Cinder::Crc32("random_smooth");

    struct Member {
        V_t pos;
        u32 zero;
        V_t vel;
        u32 frame;
    };

    FlockComponent(int name, ComponentContainer* container, const void* params);
    ~FlockComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void ResetBirdPositions();
    static void RenderCallback(void* flock);

    // For tests and the box given without a placed instance.
    void SetBox(const V_t& min, const V_t& max);
    u32 State() const { return mvState; }
    int Count() const { return mvCount; }
    Member* Members() { return mpMembers; }
    const Mtx_t* MemberMatrices() const { return mpMatrices; }
    u32 MeshCount() const { return mvMeshCount; }
    bool UpdateRequested() const { return mbUpdateRequested; }
    void RequestUpdate() { mbUpdateRequested = 1; }
    float FrameTimer() const { return mfFrameTimer; }
    const FlockParams& Params() const { return mParams; }
    FlockParams& MutableParams() { return mParams; }
    // One motion step of the mode over every member, the player offset given.
    void Step(float dt, const V_t& playerOffset);
    // The members' draw matrices (facing their flight).
    void BuildMatrices();

    // Where player i stands (Players_GetPos; tests put their own here).
    static const V_t* (*spPlayerPos)(int i);

  private:
    FlockParams mParams{};
    Member* mpMembers = nullptr;
    Mtx_t* mpMatrices = nullptr;
    int mvCount = 0;
    V_t mvMin{}, mvMax{};
    u32 mvMeshCount = 0;
    Mesh3d_Wii** mapMeshes = nullptr;
    f32 mfFrameTimer = 0;
    OBB mBox{};
    s32 mbUpdateRequested = 0;
    LightState* mpLightState = nullptr;
    V_t mvPlayerOffset{};
    u32 mvState = kStopped;
};

void FlockComponentFactoryForceLink();
