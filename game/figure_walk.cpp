#include "game/figure_walk.h"

#include <vector>

#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "game/figure_boxes.h"
#include "host/os/os.h"
#include "ui/gl_text_mgr.h"

namespace {
constexpr const char* kDataset = "global/global.wii";
constexpr const char* kFigure = "figure";
constexpr u32 kFigureKey = Cinder::Crc32("figure").Value();
constexpr const char* kMoves[] = {"idle", "walkfwd",  "runfwd",    "jump",     "fall",
                                  "land", "turnleft", "turnright", "hitmelee", "deathtemptation"};
constexpr int kNumMoves = sizeof kMoves / sizeof kMoves[0];
// The figure's animations, for their names on screen.
constexpr const char* kAnims[] = {"figure_idle", "figure_walk", "figure_run",      "figure_jump",
                                  "figure_fall", "figure_land", "figure_turnleft", "figure_turnright",
                                  "figure_hit",  "figure_death"};
constexpr float kEndHold = 1.5f; // seconds a move that does not loop holds its last pose

const char* AnimName(u32 key) {
    for (const char* name : kAnims)
        if (Cinder::Crc32(name).Value() == key) return name;
    return "?";
}
} // namespace

FigureWalk::FigureWalk() : UnittestRoot("Figure walk") {}
FigureWalk::~FigureWalk() = default;

void FigureWalk_Register() {
    static FigureWalk walk;
}

UnittestRoot* FigureWalk::Create() {
    AnimTableMgr::Create();
    mCategory = 0;
    mPosed = false;
    mState = Build() ? PLAYING : FAILED;
    if (mState == PLAYING) StartMove(0);
    return this;
}

bool FigureWalk::Build() {
    const auto* skel = static_cast<const BoneArray*>(DB_GetBones(kFigureKey));
    if (!skel || BoneArray_NumBones(skel) == 0) {
        OSReport("Figure walk: %s has no figure \"%s\", the walk gives up\n", kDataset, kFigure);
        return false;
    }
    mpTable = AnimTableMgr::GetAnimTable(int(kFigureKey));
    if (!mpTable) {
        OSReport("Figure walk: no animation table \"%s\", the walk gives up\n", kFigure);
        return false;
    }
    for (BoneArray*& p : mPoses)
        if (!(p = BoneArray_Clone(skel))) {
            OSReport("Figure walk: no memory for the figure's poses, the walk gives up\n");
            return false;
        }
    // The character's tree: Transition(Adder(BoneManipulator(Masker(main, mask)), additive)).
    mpMain = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
    mpMask = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
    mpAdditive = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
    mpMasker = std::make_unique<AnimTreeMasker>(mpMain.get(), mpMask.get());
    mpManip = std::make_unique<AnimTreeBoneManipulator>(mpMasker.get());
    mpAdder = std::make_unique<AnimTreeAdder>(mpManip.get(), mpAdditive.get());
    mpRoot = std::make_unique<AnimTreeTransition>(mpAdder.get());
    mpRoot->SetDestBones(mPoses[0], mPoses + 1, 3, nullptr);
    mpSkin = std::make_unique<FigureSkin>();
    if (!mpSkin->Load(skel, "skinfigure")) mpSkin.reset(); // the boxes alone
    OSReport("Figure walk: playing the figure's moves\n");
    return true;
}

void FigureWalk::StartMove(int i) {
    mMove = i;
    AnimTable::AnimData d{};
    mpTable->GetAnimData(&d, AnimTable::ParseMoveFromCrc32(Cinder::Crc32(kMoves[i]).Value()), 0, mCategory);
    mCategory = d.mnMoveType;
    mAnim = d.mAnim;
    const auto* anim = static_cast<const SkelAnim*>(DB_GetSkelAnim(d.mAnim));
    if (!anim) {
        OSReport("Figure walk: %s has no animation %s for \"%s\", skipped\n", kDataset, AnimName(d.mAnim),
                 kMoves[i]);
        mLeft = 0;
        return;
    }
    if (mPosed && d.mfBlendRate > 0) mpRoot->StartTransition(1.0f / d.mfBlendRate);
    mpMain->SetAnim(anim);
    // the last move, if it did not loop, paused the leaf at its end
    mpMain->mvFlags &= ~u32(ANIMTREE_PAUSED | ANIMTREE_LOOP);
    if (d.mbLoop) mpMain->mvFlags |= ANIMTREE_LOOP;
    mLeft = d.mbLoop ? kHold : mpMain->GetDuration() + kEndHold;
    if (mLeft < kEndHold) mLeft = kEndHold;
    OSReport("Figure walk: %s (%s)\n", kMoves[i], AnimName(d.mAnim));
}

void FigureWalk::Update(float dt) {
    if (mState != PLAYING) return;
    mLeft -= dt;
    while (mLeft <= 0) {
        if (mMove + 1 >= kNumMoves) {
            mState = DONE;
            OSReport("Figure walk: done\n");
            return;
        }
        StartMove(mMove + 1);
    }
    mpRoot->Update(dt);
    mPosed = mpRoot->CalcBones(nullptr, 0) == 1;
}

void FigureWalk::Render() {
    if (mState != PLAYING || !mPosed) return;
    mMtx.resize(size_t(BoneArray_NumBones(mPoses[0]))); // allocates once
    BoneArray_MakeMtx(mPoses[0], 0, mMtx.data(), nullptr, 0);
    if (mpSkin) mpSkin->Draw(mMtx.data(), BoneArray_NumBones(mPoses[0]));
    FigureBoxes_Draw(mPoses[0], mMtx.data()); // over the body where it lies across them
    glTextMgr::print(0.5f * ORTHO_W, 0.95f * ORTHO_H, 0.9f, 0.9f, 0.9f, 1.0f, 8, "%s: %s", kMoves[mMove],
                     AnimName(mAnim));
}

int FigureWalk::IsDone() {
    return mState == DONE || mState == FAILED;
}

void FigureWalk::Destroy() {
    mpSkin.reset();
    mpRoot.reset();
    mpAdder.reset();
    mpManip.reset();
    mpMasker.reset();
    mpMain.reset();
    mpMask.reset();
    mpAdditive.reset();
    for (BoneArray*& p : mPoses) {
        if (p) BoneArray_Delete(p);
        p = nullptr;
    }
    if (mpTable) AnimTableMgr::ReleaseAnimTable(int(kFigureKey));
    mpTable = nullptr;
    AnimTableMgr::Destroy();
    mState = IDLE;
}
