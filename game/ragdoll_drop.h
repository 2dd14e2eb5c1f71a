// "Ragdoll drop": a top-level object that drops the sample figure (global/global.wii) as a ragdoll,
// built from its "ragdoll" descriptor "figure_ragdoll" (the built-in tables when there is none), from a metre
// above the ground with a push forward, onto a ground body in a physics world of its own. Each frame the
// bodies pose the skeleton; the figure is drawn side-on as one box per bone and as its skinned body,
// with "falling" or "at rest" above it. After four seconds the object reports done. Run it with
// `zorix --start "Ragdoll drop"` or from the test menu.
#pragma once
#include <memory>
#include <vector>

#include "core/math_types.h"
#include "game/figure_skin.h"
#include "game/unittest_root.h"

struct BoneArray;
class RagDoll;
class hkpWorld;
class hkpRigidBody;

class RagdollDrop : public UnittestRoot {
  public:
    static constexpr float kLength = 4.0f; // seconds shown

    RagdollDrop();
    ~RagdollDrop() override;
    UnittestRoot* Create() override;
    void Destroy() override;
    void Update(float dt) override;
    void Render() override;
    int IsDone() override;

  private:
    bool Build();

    bool mFailed = false;
    float mTime = 0;
    bool mReportedRest = false;
    BoneArray* mpPose = nullptr;
    std::vector<short> mBoneTable;
    std::vector<Mtx_t> mMtx;
    Mtx_t mWorld;
    hkpWorld* mpWorld = nullptr;
    hkpRigidBody* mpGround = nullptr;
    std::unique_ptr<RagDoll> mpRagDoll;
    std::unique_ptr<FigureSkin> mpSkin;
};

// Registers the object (once).
void RagdollDrop_Register();
