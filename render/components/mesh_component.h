// The mesh component ("mesh"): shows its container's mesh. It streams the mesh in, gives a lit mesh
// a light state, culls it against the camera, queues it in a render bin, hands it the shadows and
// projected textures that fall on it, and shows, hides and fades it on messages.
#pragma once
#include "core/components/component.h"

class LightState;
class Mesh3dStr;

struct MeshComponentParams {
    u32 isactive;         // visible after a persistence reset
    u32 createmessage;    // shows the mesh
    u32 destroymessage;   // hides the mesh
    u32 meshname;         // 0: the mesh of the container's world instance
    u32 fadestartmessage; // starts a fade-out
    u32 fadedonemessage;  // sent to the container when a fade-out ends
    f32 fadetimer;        // fade-out seconds
    f32 fadealpha;        // alpha at the faded end (0: the fade-out ends hidden)
    u32 fadeoncreate;     // showing starts a fade-out
    u32 fadeinstartmessage;
    u32 fadeindonemessage;
    f32 fadeintimer;
    u32 fadeinoncreate; // showing starts a fade-in (when fadeoncreate is 0)
    u32 renderbin;      // name key of the render bin; 0: automatic
    u32 receivesnoshadow;
    u32 castsnoshadow;
};
static_assert(sizeof(MeshComponentParams) == 64, "the mesh component's block is 64 bytes");

extern const ComponentStructDescEntry aMeshComponentStructDesc[16];

class MeshComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("mesh");

    enum : u8 { FADE_STEADY = 0, FADE_IN = 1, FADE_OUT = 2, FADE_FADED = 3 };
    enum : u8 { OWNS_PARAMS = 1, SET_UP = 2, VISIBLE = 4 };

    MeshComponent(int name, ComponentContainer* container, void* params);
    ~MeshComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !(mvFlags & VISIBLE); }
    int PersistenceSize() override;
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    // The stream entry exists and its mesh is ready.
    bool IsLoaded() const;
    static void RenderIntFade(MeshComponent* c);
    static void RenderInt(MeshComponent* c);

    // The alpha of the current fade state (1 when steady).
    float FadeAlpha() const;

    const MeshComponentParams* Params() const { return mpParams; }
    Mesh3dStr* MeshStr() const { return mpMesh; }
    Mesh3dStr* GetMesh3dStr() const { return mpMesh; }
    // The field that holds the drawn mesh (a script mesh component swaps in a private copy).
    Mesh3dStr** MeshField() { return &mpMesh; }
    u8 FadeState() const { return mvFadeState; }
    u8 RenderBin() const { return mvRenderBin; }
    u8 Flags() const { return mvFlags; }
    u8 SubFlags() const { return mvSubFlags; }
    float FadeTimeLeft() const { return mvFadeTime; }
    LightState* GetLightState() const { return mpLightState; }

    // Whether the overlay holds the game lock (the game installs it; null: never): meshes are then
    // drawn without their light states.
    static int (*mpIsGameLock)();

  private:
    bool HasState() const;
    // Visible, then the fade that showing starts.
    void StartShown();
    void DrawNow(bool lights);

    MeshComponentParams* mpParams;
    Mesh3dStr* mpMesh = nullptr;
    u8 mvFadeState = FADE_STEADY;
    u8 mvRenderBin = 0;
    u8 mvFlags = VISIBLE;
    u8 mvSubFlags = 0;
    f32 mvFadeTime = 0.0f;
    LightState* mpLightState = nullptr;
};

// Fills the mesh's shadow-map list with the active maps that the mesh meets where it stands: projected
// textures where their texture can reach it, the other maps as shadows.
void MeshCollectShadows(Mesh3dStr* mesh, const Mtx_t* world);

// Keeps the mesh component's factory linked into programs that reach it only through the factory
// registry.
void MeshComponentFactoryForceLink();
