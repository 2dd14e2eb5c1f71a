// The skinned mesh component ("meshskin"): shows its container's mesh skinned by one skeletal
// animation. It owns an animation tree playing the animation over a pose of the skeleton, the bone
// matrices, and two banks of skinned positions and normals written in turn, one per update; the
// draw uses the bank written last.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

struct BoneArray;
struct SkelAnim;
struct Skin4;
struct Skin4Rom_Wii;
class AnimTreeSkelAnim;
class Mesh3dStr;
class SkinMesh;
class TexRomStr;

struct MeshSkinComponentParams {
    u32 meshisactive;   // visible after a persistence reset
    u32 createmessage;  // shows the mesh
    u32 destroymessage; // hides it
    u32 skeletonname;   // the bone set in the data sets
    u32 animationname;
    u32 animisactive; // plays after a persistence reset
    u32 looping;
    u32 playanim;
    u32 stopanim;
    u32 resetanim; // sets the animation time back to 0
};
static_assert(sizeof(MeshSkinComponentParams) == 40);

extern const ComponentStructDescEntry aMeshSkinComponentStructDesc[10];

class MeshSkinComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("meshskin");

    MeshSkinComponent(int name, ComponentContainer* container, void* params);
    ~MeshSkinComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 0; }
    void* PersistenceLoad(void* cursor) override { return cursor; }
    void* PersistenceSave(void* cursor) override { return cursor; }
    void PersistenceReset() override;

    static void AnimCB(void* component, SkelAnim* anim);
    static void RenderInt(MeshSkinComponent* c);
    void AllocVertexBuffer();
    void RenderNow();

    const MeshSkinComponentParams* Params() const { return mpParams; }
    bool IsVisible() const { return mvVisible != 0; }
    bool IsPlaying() const { return mvPlaying != 0; }
    int Bank() const { return mvBank; }
    const float* Positions(int bank) const { return mpPositions[bank]; }
    const float* Normals(int bank) const { return mpNormals[bank]; }
    AnimTreeSkelAnim* Tree() const { return mpTree; }
    const SkelAnim* Anim() const { return mpAnim; }
    Mesh3dStr* GetMesh3dStr() const { return mpMesh; }
    SkinMesh* GetSkinMesh() const { return mpSkinMesh; }
    const Mtx_t* BoneMatrices() const { return mpBoneMtx; }

  private:
    bool MeshReady() const;
    void Skin();

    MeshSkinComponentParams* mpParams;
    Mesh3dStr* mpMesh = nullptr;
    AnimTreeSkelAnim* mpTree = nullptr;
    TexRomStr* mpTex = nullptr;
    const SkelAnim* mpAnim = nullptr;
    int mvAnimKey = 0; // the animation Init's request holds (0: refused, nothing to release)
    u8 mvVisible = 1;
    u8 mvPlaying = 0;
    bool mbOwnsParams = false;
    Mtx_t* mpBoneMtx = nullptr;
    Mtx_t* mpInvBind = nullptr;
    const Skin4Rom_Wii* mpSkinRom = nullptr;
    Skin4* mpSkin = nullptr;
    SkinMesh* mpSkinMesh = nullptr;
    const BoneArray* mpSkeleton = nullptr;
    BoneArray* mpPose = nullptr;
    BoneArray* mpClones[2] = {};
    int mvBank = 0;
    float* mpPositions[2] = {};
    float* mpNormals[2] = {};
};

void MeshSkinComponentFactoryForceLink();
