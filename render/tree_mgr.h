// Trees and bushes drawn as clouds of tree particles: each particle is a pair of crossed, textured,
// alpha-tested quads with its own size and colour, and the whole tree sways, each particle displaced
// by the square of its height. The particles come with the placed instance (entry type 12); the tree
// component hands them to the tree manager while it is on and culls the tree each frame.
#pragma once
#include "core/math_types.h"
#include <vector>

#include "host/os/types.h"

// The payload of instance entry type 12 (big-endian on disc; the instance's fix-up turns it and
// checks its count, and it is used in place).
struct RomTreeParticle {
    s16 z, y, x;    // 1/16 units in the tree's space
    s16 halfWidth;  // 1/4096
    s16 blue, green, red; // 1/4096
    s16 halfHeight; // 1/4096
};
struct RomTreeParticles {
    u32 count;
    u32 texture; // name key
    u32 unused[2];
    RomTreeParticle particles[1]; // count of them
};
static_assert(sizeof(RomTreeParticle) == 16 && sizeof(RomTreeParticles) == 32);

class TreeBase {
  public:
    static constexpr u32 kVisible = 0x1;

    TreeBase(const Mtx_t* matrix, const RomTreeParticles* particles);
    void SetVisible(unsigned int on);
    bool IsVisible() const { return (mFlags & kVisible) != 0; }
    // The cull centre (relative to the tree's position) followed by the radius.
    const f32* GetCullSphere() const { return &mvCullCentre.x; }
    V_t GetPos() const { return V_t{{mMtx.m[3][0], mMtx.m[3][1], mMtx.m[3][2]}}; }
    const RomTreeParticles* GetParticles() const { return mpParticles; }
    void Render();

  private:
    Mtx_t mMtx;
    const RomTreeParticles* mpParticles;
    u32 mFlags;
    V_t mvCullCentre;
    f32 mfCullRadius;
};

class TreeMgr {
  public:
    static constexpr int kMaxTrees = 500;

    static void Create();
    static void Destroy();
    static TreeMgr* GetInstance() { return mpMgr; }

    // Makes a tree placed before the first tree of the same texture (else at the end); null with a
    // report when the list is full or there is no manager.
    static TreeBase* AddTree(const Mtx_t* matrix, const RomTreeParticles* particles);
    // A tree not in the list is ignored.
    static void RemoveTree(TreeBase* tree);
    static void Update(float dt);
    // Queues every tree, in list order, in bin 3.
    static void Render();
    static void Tree_RenderCB(void* tree);

    static f32 Clock() { return mpMgr ? mpMgr->mfClock : 0.0f; }
    int Count() const { return mnCount; }
    TreeBase* Tree(int i) const { return maTrees[i]; }

  private:
    TreeMgr() = default;
    ~TreeMgr();

    static TreeMgr* mpMgr;
    f32 mfClock = 0;
    s32 mnCount = 0;
    TreeBase* maTrees[kMaxTrees]{};
};
