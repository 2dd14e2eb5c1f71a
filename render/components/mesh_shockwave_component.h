// The shockwave component ("meshshockwave"): when fired, its container's mesh grows from a start
// radius to an end radius at a constant speed, fading out over the last stretch; the attack code
// reads the wave's state for its hit volume.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

class Mesh3dStr;

struct MeshShockwaveComponentParams {
    u32 isactive;     // alive from creation, and fired by a persistence reset
    u32 startmessage; // fires the wave
    u32 stopmessage;
    f32 height; // at the end range
    f32 wavespeed;
    f32 damage;
    f32 startrange;
    f32 faderange;
    f32 endrange;
    u32 reserved;
    f32 innerradius;
    u32 scaley;   // the wave grows in height too
    u32 meshname; // no row fills it: the world instance's mesh
    f32 wavescale;
};
static_assert(sizeof(MeshShockwaveComponentParams) == 56);

extern const ComponentStructDescEntry aMeshShockwaveComponentDesc[12];

class MeshShockwaveComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("meshshockwave");

    MeshShockwaveComponent(int name, ComponentContainer* container, const void* params);
    ~MeshShockwaveComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !mvAlive; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    bool IsAlive() const { return mvAlive != 0; }
    // The field that holds the drawn mesh (a script mesh component swaps in a private copy).
    Mesh3dStr** MeshField() { return &mpMesh; }
    const float& GetRadius() const { return mvRadius; }
    const float& GetHeight() const { return mvHeight; }
    float GetEndRange() const { return mParams.endrange; }
    Mesh3dStr* GetMesh3dStr() const { return mpMesh; }
    const MeshShockwaveComponentParams& Params() const { return mParams; }
    const Mtx_t& DisplayMtx() const { return mvDisplay; }
    // The alpha the wave is drawn with at its current radius.
    float Alpha() const;

    static void RenderInternal(MeshShockwaveComponent* c);

  private:
    void Fire();
    void Draw();

    MeshShockwaveComponentParams mParams;
    Mesh3dStr* mpMesh = nullptr;
    u32 mvAlive = 0;
    f32 mvRadius = 0;
    f32 mvHeight = 0;
    Mtx_t mvDisplay;
};

void MeshShockwaveComponentFactoryForceLink();
