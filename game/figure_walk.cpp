/*
 * Plays a fixed list of moves on one character and shows each for a set time. Create builds the
 * character and starts the first move; Update counts mLeft down, starts the next move when it runs
 * out and advances the pose; Render draws the pose last evaluated. StartMove carries the table
 * category from one move to the next. mState gates Update and Render, so a failed build only makes
 * IsDone answer true. Destroy must follow, as it deletes the character and takes down the two
 * managers that Create set up.
 */
#include "game/figure_walk.h"

#include <vector>

#include "anim/anim_table.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "anim/skel_anim_cache.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "game/figure_boxes.h"
#include "host/os/os.h"
#include "ui/gl_text_mgr.h"

namespace {
constexpr const char* kDataset = "global/global.wii";
constexpr const char* kFigure = "samplefigure";
constexpr const char* kMoves[] = {"idle", "walkfwd",  "runfwd",    "jump",     "fall",
                                  "land", "turnleft", "turnright", "hitmelee", "deathtemptation"};
constexpr int kNumMoves = sizeof kMoves / sizeof kMoves[0];
// The figure's animations, for their names on screen.
constexpr const char* kAnims[] = {"figure_idle", "figure_walk", "figure_run",      "figure_jump",
                                  "figure_fall", "figure_land", "figure_turnleft", "figure_turnright",
                                  "figure_hit",  "figure_death"};
constexpr float kEndHold = 1.5f; // seconds a move that does not loop holds its last pose

// Hashes each known name until one matches the key; an animation outside the list shows as "?".
const char* AnimName(u32 key) {
    for (const char* name : kAnims)
        if (Cinder::Crc32(name).Value() == key) return name;
    return "?";
}
} // namespace

FigureWalk::FigureWalk() : UnittestRoot("Figure walk") {}
FigureWalk::~FigureWalk() = default;

void FigureWalk_Register() {
    // A function static is built on the first call only, so calling again adds no second object.
    static FigureWalk walk;
}

UnittestRoot* FigureWalk::Create() {
    AnimTableMgr::Create();
    SkelAnimCache::Create();
    mCategory = 0;
    mState = Build() ? PLAYING : FAILED;
    if (mState == PLAYING) StartMove(0);
    return this;
}

// A false return may leave the character allocated; Destroy deletes it.
bool FigureWalk::Build() {
    const auto* desc = static_cast<const CharacterDesc*>(
        DescMgr::FindName(kFigure, int(Cinder::Crc32("character").Value())));
    if (!desc) {
        OSReport("Figure walk: no character \"%s\", the walk gives up\n", kFigure);
        return false;
    }
    mpCharacter = new Character(desc, int(desc->defaultAnimTable), nullptr, nullptr, 0);
    mpCharacter->Loaded();
    const BoneArray* skel = mpCharacter->GetBones(0);
    if (!skel || BoneArray_NumBones(skel) == 0 || !mpCharacter->mpAnimTable) {
        OSReport("Figure walk: %s has no figure for \"%s\" or it has no animation table, the walk gives up\n",
                 kDataset, kFigure);
        return false;
    }
    mpTable = mpCharacter->mpAnimTable;
    mpSkin = std::make_unique<FigureSkin>();
    // A missing skin is not a failure: Render checks mpSkin and draws without it.
    if (!mpSkin->Load(skel, "skinfigure")) mpSkin.reset(); // the boxes alone
    OSReport("Figure walk: playing the moves of character \"%s\"\n", kFigure);
    return true;
}

void FigureWalk::StartMove(int i) {
    mMove = i;
    const int move = AnimTable::ParseMoveFromCrc32(Cinder::Crc32(kMoves[i]).Value());
    AnimTable::AnimData d{};
    mpTable->GetAnimData(&d, move, 0, mCategory);
    // The lookup returns the category the move leads to, and the next move is looked up under it,
    // so the order of the moves matters.
    mCategory = d.mnMoveType;
    mAnim = d.mAnim;
    mSpeed = d.mfVelocity;
    const auto* anim = static_cast<const SkelAnim*>(DB_GetSkelAnim(d.mAnim));
    if (!anim) {
        OSReport("Figure walk: %s has no animation %s for \"%s\", skipped\n", kDataset, AnimName(d.mAnim),
                 kMoves[i]);
        // No time left makes the loop in Update pass over this move; the character keeps what it
        // was playing.
        mLeft = 0;
        return;
    }
    // By move, as a person asks; a move the ring refuses is asked for by its animation instead.
    if (!mpCharacter->PlayAnim(move, 0, 0, nullptr, nullptr, nullptr, nullptr))
        mpCharacter->PlayAnim(int(d.mAnim), int(d.mMaskAnim), d.mpMask, 0, nullptr, nullptr, d.mfBlendRate,
                              d.mbLoop, nullptr, nullptr, 0, 0, 0, 1);
    // Durations count 4800 to the second: a move of 9600 that does not loop lasts 2 s and is held
    // 1.5 s more, 3.5 s in all. A looping one gets kHold whatever its length.
    const float seconds = SkelAnim_Duration(anim) / 4800.0f;
    mLeft = d.mbLoop ? kHold : seconds + kEndHold;
    if (mLeft < kEndHold) mLeft = kEndHold;
    OSReport("Figure walk: %s (%s)\n", kMoves[i], AnimName(d.mAnim));
}

void FigureWalk::Update(float dt) {
    if (mState != PLAYING) return;
    mLeft -= dt;
    // A loop, because a move without an animation leaves mLeft at 0: several such moves are
    // skipped within one frame. Time overrun is dropped, as StartMove sets mLeft afresh.
    while (mLeft <= 0) {
        if (mMove + 1 >= kNumMoves) {
            mState = DONE;
            OSReport("Figure walk: done\n");
            return;
        }
        StartMove(mMove + 1);
    }
    // Standing in place, moving as fast as the move asks: moves that follow the ground speed play
    // at their own pace.
    Mtx_t world;
    PSMTX44Identity(&world);
    mpCharacter->Update(&world, dt, mSpeed, 0);
}

void FigureWalk::Render() {
    // The pose and matrices read below are those of level 0, so nothing is drawn unless that level
    // was the one evaluated.
    if (mState != PLAYING || mpCharacter->mnEvaluatedLod != 0) return;
    const BoneArray* pose = mpCharacter->mapPose[0];
    const Mtx_t* bones = mpCharacter->GetBoneMtx(0);
    if (mpSkin) mpSkin->Draw(bones, BoneArray_NumBones(pose));
    FigureBoxes_Draw(pose, bones); // over the body where it lies across them
    glTextMgr::print(0.5f * ORTHO_W, 0.95f * ORTHO_H, 0.9f, 0.9f, 0.9f, 1.0f, 8, "%s: %s", kMoves[mMove],
                     AnimName(mAnim));
}

int FigureWalk::IsDone() {
    return mState == DONE || mState == FAILED;
}

void FigureWalk::Destroy() {
    // The skin and the character go before the animation cache and the table manager, the reverse
    // of the order in which Create made them.
    mpSkin.reset();
    delete mpCharacter;
    mpCharacter = nullptr;
    mpTable = nullptr;
    SkelAnimCache::Destroy();
    AnimTableMgr::Destroy();
    mState = IDLE;
}
