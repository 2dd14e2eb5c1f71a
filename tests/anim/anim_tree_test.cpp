/*
 * Runs small trees of animation nodes and reads the resulting pose back from the bones. Leaves
 * play an animation, and the nodes above them mask, add, blend or turn what their children
 * produce. A tree is given its output and scratch poses with SetDestBones and its animations with
 * SetAnim; Update then moves time and delivers notes, and CalcBones writes the pose. Parents do
 * not own their children, so the tests delete each node themselves, except where a note callback
 * does it in the middle of an update. The last part of the setup is a script manager, through
 * which some tests steer the nodes as scripts would.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/report_capture.h"

namespace {

// A chain of three bones (root, pelvis, spine) and a one-second animation turning the pelvis about
// x from 0 to a quarter turn, with notes at 1200 and 3600 ticks.
std::vector<BoneW> Bones() {
    // Bones are found in two ways: the tests read them by index (0, 1, 2), while animations and
    // masks name them by type (30, 31, 32). The pelvis is index 1 and type 31.
    std::vector<BoneW> b(3);
    b[0].type = 30;
    b[1] = {{0, 0, 0, 1}, {{0, 1, 0}}, {{1, 1, 1}}, 0, 31};
    b[2] = {{0, 0, 0, 1}, {{0, 0.5f, 0}}, {{1, 1, 1}}, 1, 32};
    return b;
}

// Track 0 turns the bone and track 1 holds the notes. The note times stay at 1200 and 3600
// whatever the length, so an animation of 480 ticks ends before both.
struct Anim : LoadedAnim {
    explicit Anim(float angle, float ticks = 4800, uint16_t type = 31)
        : LoadedAnim(Def(ticks, type),
                     {AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(ticks, Rot(angle)),
                      AnimTrackWriter(KEY_NOTE).Note(1200, 1).Note(3600, 2)}) {}
    static SkelAnimW Def(float ticks, uint16_t type) {
        SkelAnimW a;
        a.end = ticks;
        // The second entry is the index of the rotation track, the last one the type of the bone
        // it turns.
        a.slots = {{-1, 0, -1, type}};
        a.notes = 1;
        return a;
    }
    // A quaternion holds the half angle, so reading the angle back takes twice the arcsine of x.
    // That is right for turns up to half a circle either way, which covers the angles used here.
    static Q_t Rot(float angle) { return {std::sin(angle / 2), 0, 0, std::cos(angle / 2)}; }
};

class AnimTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The script manager is created first and destroyed last, so the tables and script classes
        // of the nodes can be torn down while it still exists.
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        AnimTableMgr::Create();
    }
    void TearDown() override {
        AnimTableMgr::Destroy();
        AnimTreeMasker::DestroyKestrelClass();
        AnimTreeSkelAnim::DestroyKestrelClass();
        AnimTreeTransition::DestroyKestrelClass();
        DScriptMgr::Destroy();
    }
    LoadedBones dest{AnimW_BoneArray(Bones())}, pool0{AnimW_BoneArray(Bones())},
        pool1{AnimW_BoneArray(Bones())};
    // Points into the two loaded poses above. Members are initialised in the order they are
    // declared, so this has to stay below them.
    BoneArray* pool[2] = {pool0.get(), pool1.get()};
    float PelvisAngle(const BoneArray* p) const { return 2 * std::asin(BoneArray_Bone(p, 1)->rot.x); }
};

// A leaf that counts its CalcBones calls.
struct CountingLeaf : AnimTreeSkelAnim {
    CountingLeaf() : AnimTreeSkelAnim(nullptr, nullptr) {}
    int CalcBones(const float* w, int side) override {
        // Counting in the override, before the normal work, lets a test tell a child that was not
        // asked from one that had nothing to add.
        ++calls;
        return AnimTreeSkelAnim::CalcBones(w, side);
    }
    int calls = 0;
};

} // namespace

TEST_F(AnimTreeTest, LeafLoopsOrStopsAndFiresNotes) {
    Anim anim(1.0f);
    AnimTreeSkelAnim* leaf = new AnimTreeSkelAnim(nullptr, nullptr);
    leaf->SetDestBones(dest.get(), nullptr, 0, nullptr);
    leaf->SetAnim(anim.get());
    leaf->mvFlags |= ANIMTREE_LOOP;
    // A stale cursor, to show that wrapping round sets it back to 0.
    leaf->maCursors[0] = 7;
    EXPECT_EQ(leaf->Update(1.5f), 1); // 0 -> 7200 ticks: the note at 1200
    // mfTime is a fraction of the animation, not seconds or ticks: one and a half passes leave
    // 0.5, which is 2400 ticks. The note at 3600 is not in the result.
    EXPECT_FLOAT_EQ(leaf->mfTime, 0.5f);
    EXPECT_TRUE(leaf->mvFlags & ANIMTREE_ENDED);
    EXPECT_EQ(leaf->maCursors[0], 0);
    EXPECT_EQ(leaf->Update(0.8f), 2 | 1); // 2400 -> 1440 through the wrap: 3600, then 1200 again
    leaf->mfTime = 0.5f;
    ASSERT_EQ(leaf->CalcBones(nullptr, 0), 1);
    EXPECT_NEAR(PelvisAngle(dest.get()), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(leaf->GetDuration(), 1.0f);

    // Without the loop flag the same step stops at exactly 1 and pauses the leaf. Later updates
    // return no notes, but CalcBones still gives the final pose.
    leaf->mvFlags &= ~u32(ANIMTREE_LOOP);
    leaf->Update(1.5f);
    EXPECT_EQ(leaf->mfTime, 1.0f);
    EXPECT_TRUE(leaf->mvFlags & ANIMTREE_PAUSED);
    EXPECT_EQ(leaf->Update(1.0f), 0);
    leaf->CalcBones(nullptr, 0);
    EXPECT_NEAR(PelvisAngle(dest.get()), 1.0f, 1e-4f);
    delete leaf;
}

TEST_F(AnimTreeTest, LoopingLeafStepsOfMoreThanOnePassStayInsideTheAnimation) {
    Anim anim(1.0f, 480); // a tenth of a second
    AnimTreeSkelAnim* leaf = new AnimTreeSkelAnim(nullptr, nullptr);
    leaf->SetDestBones(dest.get(), nullptr, 0, nullptr);
    leaf->SetAnim(anim.get());
    leaf->mvFlags |= ANIMTREE_LOOP;
    // Each step adds 2.5 passes and drops all the whole ones: 0 to 2.5 leaves 0.5, then 3.0 leaves
    // 0, then 2.5 leaves 0.5 again. Taking off a single pass would leave the time past the end.
    for (float expected : {0.5f, 0.0f, 0.5f}) {
        leaf->Update(0.25f); // two and a half passes per frame
        EXPECT_FLOAT_EQ(leaf->mfTime, expected);
        EXPECT_TRUE(leaf->mvFlags & ANIMTREE_ENDED);
    }
    ASSERT_EQ(leaf->CalcBones(nullptr, 0), 1);
    EXPECT_NEAR(PelvisAngle(dest.get()), 0.5f, 1e-4f);
    delete leaf;
}

TEST_F(AnimTreeTest, MaskerWithoutMaskOutputsTheBaseAndNeverAsksTheOverlay) {
    Anim a(1.0f), b(-1.0f);
    auto* base = new AnimTreeSkelAnim(nullptr, nullptr);
    auto* over = new CountingLeaf;
    auto* masker = new AnimTreeMasker(base, over);
    masker->SetDestBones(dest.get(), pool, 2, nullptr);
    base->SetAnim(a.get());
    over->SetAnim(b.get());
    base->mfTime = over->mfTime = 0.5f;
    EXPECT_EQ(masker->CalcBones(nullptr, 0), 1);
    // The result alone would not show whether the overlay's work was skipped, hence the counter.
    EXPECT_EQ(over->calls, 0);
    EXPECT_NEAR(PelvisAngle(dest.get()), 0.5f, 1e-4f);

    // With a mask giving the pelvis weight 1 the overlay's pelvis wins; a base without an animation
    // gives the overlay's pose whole.
    CharacterBlendMaskDesc mask{};
    mask.numEntries = 1;
    // Mask entries go by bone type, so this is the pelvis, although its index is 1.
    mask.boneTypes[0] = 31;
    mask.weights[0] = 1.0f;
    masker->SetMask(&mask);
    EXPECT_EQ(masker->CalcBones(nullptr, 0), 1);
    EXPECT_EQ(over->calls, 1);
    EXPECT_NEAR(PelvisAngle(dest.get()), -0.5f, 1e-4f);
    base->SetAnim(nullptr);
    // Clears the -0.5 left by the pass before; otherwise a masker that wrote nothing would pass
    // the check below.
    BoneArray_Bone(dest.get(), 1)->rot = {0, 0, 0, 1};
    EXPECT_EQ(masker->CalcBones(nullptr, 0), 1);
    EXPECT_NEAR(PelvisAngle(dest.get()), -0.5f, 1e-4f);
    delete masker;
    delete base;
    delete over;
}

TEST_F(AnimTreeTest, AdderMultipliesRotationsAndTransitionBlendsFromTheSnapshot) {
    Anim a(0.6f), b(0.4f);
    auto* base = new AnimTreeSkelAnim(nullptr, nullptr);
    auto* add = new AnimTreeSkelAnim(nullptr, nullptr);
    auto* adder = new AnimTreeAdder(base, add);
    auto* trans = new AnimTreeTransition(adder);
    trans->SetDestBones(dest.get(), pool, 2, nullptr);
    // The pool is shared out from the top down: the transition keeps the first pose for its
    // snapshot and the adder below gets the next one for its second child.
    EXPECT_EQ(trans->mpSaved, pool[0]);
    EXPECT_EQ(adder->mpTemp, pool[1]);
    base->SetAnim(a.get());
    add->SetAnim(b.get());
    base->mfTime = add->mfTime = 1.0f;
    ASSERT_EQ(trans->CalcBones(nullptr, 0), 1);
    // Both turns are about x, so multiplying them adds the angles: 0.6 + 0.4 = 1.0.
    EXPECT_NEAR(PelvisAngle(dest.get()), 1.0f, 1e-4f);

    // The snapshot holds the pelvis at 1.0. With the added animation gone and the base at time 0,
    // the live pose is 0. A quarter second of a half-second transition gives blend 0.5, halfway
    // between them.
    trans->StartTransition(0.5f);
    add->SetAnim(nullptr);
    trans->Update(0.25f); // blend 0.5
    base->mfTime = 0.0f;
    ASSERT_EQ(trans->CalcBones(nullptr, 0), 1);
    EXPECT_NEAR(PelvisAngle(dest.get()), 0.5f, 1e-3f);
    trans->Update(0.5f);
    // Another half second takes the blend from 0.5 to 1.5. Using that as a weight would overshoot,
    // so past 1 the output must equal the live pose: half of 0.6 is 0.3.
    EXPECT_GT(trans->mfBlend, 1.0f); // not clamped; the child is output as it is
    base->mfTime = 0.5f;
    trans->CalcBones(nullptr, 0);
    EXPECT_NEAR(PelvisAngle(dest.get()), 0.3f, 1e-4f);
    delete trans;
    delete adder;
    delete base;
    delete add;
}

TEST_F(AnimTreeTest, BoneManipulatorTurnsItsBone) {
    auto* leaf = new AnimTreeSkelAnim(nullptr, nullptr);
    Anim a(0.0f);
    auto* manip = new AnimTreeBoneManipulator(leaf);
    manip->SetDestBones(dest.get(), pool, 2, nullptr);
    leaf->SetAnim(a.get());
    V_t axis = {{2, 0, 0}};
    // Out-of-range arguments are brought into range rather than refused: mode 5 becomes
    // MODE_RELATIVE and weight 2 becomes 1. The axis is changed in the caller's variable too.
    manip->SetBoneRotation(2, 5, &axis, 0.8f, 2.0f);
    EXPECT_EQ(axis.x, 1.0f); // normalised in place
    EXPECT_EQ(manip->mvMode, AnimTreeBoneManipulator::MODE_RELATIVE);
    EXPECT_EQ(manip->mfWeight, 1.0f);
    V_t zero = {};
    manip->SetBoneRotation(2, 1, &zero, 0.8f, 0.0f);
    EXPECT_EQ(manip->mvAxis.x, 1.0f); // the zero axis keeps the previous one
    ASSERT_EQ(manip->CalcBones(nullptr, 0), 1);
    // The second call passed mode 1 and weight 0, and the spine still gets the full 0.8.
    EXPECT_NEAR(2 * std::asin(BoneArray_Bone(dest.get(), 2)->rot.x), 0.8f, 1e-4f);
    // The matrix from before the turn is available for the manipulated bone only; asking for
    // another gives null.
    EXPECT_NE(manip->GetUnModifiedBoneMtx(2), nullptr);
    EXPECT_EQ(manip->GetUnModifiedBoneMtx(1), nullptr);

    int called = 0;
    manip->SetBoneManipulatorCB(
        2, [](int, void* u, const Q_t*, const Q_t*, SkelBone*) { ++*static_cast<int*>(u); }, &called);
    manip->CalcBones(nullptr, 0);
    EXPECT_EQ(called, 1);
    // Setting a null callback lets go of the bone as well, and the next pass leaves the count at
    // 1.
    manip->SetBoneManipulatorCB(2, nullptr, nullptr);
    EXPECT_EQ(manip->mvBone, 0);
    manip->CalcBones(nullptr, 0);
    EXPECT_EQ(called, 1);
    delete manip;
    delete leaf;
}

TEST_F(AnimTreeTest, ANoteCallbackMayDeleteTheTreeThatFiresIt) {
    Anim anim(1.0f);
    struct Owner {
        AnimTreeBase* nodes[3] = {};
        std::vector<int> notes;
    } owner;
    const auto cb = [](KeyNote* n, void* user) {
        auto* o = static_cast<Owner*>(user);
        o->notes.push_back(int(n->flags));
        // The masker is deleted before its children, and each pointer is cleared so that a further
        // note would delete nothing twice.
        for (AnimTreeBase*& node : o->nodes) { // the whole tree goes at the first note
            delete node;
            node = nullptr;
        }
    };
    auto* base = new AnimTreeSkelAnim(cb, &owner);
    auto* over = new AnimTreeSkelAnim(cb, &owner);
    auto* masker = new AnimTreeMasker(base, over);
    owner.nodes[0] = masker;
    owner.nodes[1] = base;
    owner.nodes[2] = over;
    // Lets the notes of both children through the masker.
    masker->mvFlags |= ANIMTREE_BASE_NOTES | ANIMTREE_SECOND_NOTES;
    masker->SetDestBones(dest.get(), pool, 2, nullptr);
    base->SetAnim(anim.get());
    over->SetAnim(anim.get());
    // 0.9 of a second is 4320 ticks and crosses both notes. The flags still come back whole,
    // although the masker itself is gone by the time Update returns.
    EXPECT_EQ(masker->Update(0.9f), 1 | 2);
    // Four notes were due, two from each leaf, and the first one deletes both leaves. This differs
    // from freeing only a note track, where the notes already gathered are still delivered: here
    // the receiver belongs to a dead leaf and must not be called.
    EXPECT_EQ(owner.notes, (std::vector<int>{1})); // the deleted leaves' other notes are dropped
    EXPECT_EQ(owner.nodes[0], nullptr);

    // A lone leaf deleted by its own note.
    struct Lone {
        AnimTreeSkelAnim* leaf = nullptr;
        int notes = 0;
    } lone;
    lone.leaf = new AnimTreeSkelAnim(
        [](KeyNote*, void* user) {
            auto* o = static_cast<Lone*>(user);
            ++o->notes;
            delete o->leaf;
            o->leaf = nullptr;
        },
        &lone);
    lone.leaf->SetDestBones(dest.get(), nullptr, 0, nullptr);
    lone.leaf->SetAnim(anim.get());
    // The same rule without a parent: both flags are returned, but the note at 3600 is not
    // delivered.
    EXPECT_EQ(lone.leaf->Update(0.9f), 1 | 2);
    EXPECT_EQ(lone.notes, 1);
}

TEST_F(AnimTreeTest, ANoteCallbackMayDeleteAnotherOwnerWhoseNotesAreQueued) {
    Anim anim(1.0f);
    // Two owners, each with the leaf it owns, under one masker: the first owner's note deletes the
    // second owner and its leaf while the second leaf's notes wait in the same flush.
    struct Owner {
        AnimTreeSkelAnim* leaf = nullptr;
        Owner* victim = nullptr;
        std::vector<int>* log = nullptr;
        int id = 0;
    };
    std::vector<int> log;
    const auto cb = [](KeyNote* n, void* user) {
        auto* o = static_cast<Owner*>(user);
        // The log tells owner and note apart: 11 and 12 come from the first owner, and 21 and 22
        // would come from the second.
        o->log->push_back(o->id * 10 + int(n->flags));
        // Taking the pointer out while testing it makes the deletion happen once; the first
        // owner's second note finds null.
        if (Owner* v = std::exchange(o->victim, nullptr)) {
            delete v->leaf;
            delete v;
        }
    };
    auto* first = new Owner{nullptr, nullptr, &log, 1};
    auto* second = new Owner{nullptr, nullptr, &log, 2};
    first->leaf = new AnimTreeSkelAnim(cb, first);
    second->leaf = new AnimTreeSkelAnim(cb, second);
    first->victim = second;
    auto* masker = new AnimTreeMasker(first->leaf, second->leaf);
    masker->mvFlags |= ANIMTREE_BASE_NOTES | ANIMTREE_SECOND_NOTES;
    masker->SetDestBones(dest.get(), pool, 2, nullptr);
    first->leaf->SetAnim(anim.get());
    second->leaf->SetAnim(anim.get());
    masker->Update(0.9f);
    // The base's notes are delivered ahead of the overlay's, so both of the second leaf's are
    // still waiting when note 11 deletes it. They have to be dropped, since their user pointer
    // leads to the freed Owner.
    EXPECT_EQ(log, (std::vector<int>{11, 12})); // the deleted owner is never called
    delete masker;
    // Only the first pair is left to delete; the second went in the callback.
    delete first->leaf;
    delete first;
}

TEST_F(AnimTreeTest, ScriptClassesSteerTheNodes) {
    Anim anim(1.0f);
    auto* leaf = new AnimTreeSkelAnim(nullptr, nullptr);
    leaf->SetDestBones(dest.get(), nullptr, 0, nullptr);
    leaf->SetAnim(anim.get());
    VM::VarType self;
    VM::SetTable(&self, leaf->GetKestrelTable());
    // Calls a method the way a script would: the object goes in stack slot 0, the arguments from
    // slot 1, and the result comes back in slot 50. The count passed on includes the object, so
    // one argument makes n = 2.
    const auto call = [&](const char* fn, std::initializer_list<VM::VarType> args) {
        VM::VarType* f = VM::GetTableVar(leaf->GetKestrelClass(), Cinder::Crc32(fn).Value());
        EXPECT_NE(f, nullptr) << fn;
        *VM::GetStack(0) = self;
        int n = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(n++) = a;
        // Cleared first, so a method that returns nothing gives nil instead of the result of an
        // earlier call.
        VM::GetStack(50)->SetNil();
        DScriptMgr::Call(f->Object(), n, 50);
        return *VM::GetStack(50);
    };
    const auto num = [](float f) {
        VM::VarType v{};
        v.SetNumber(f);
        return v;
    };
    call("setloop", {num(1)});
    EXPECT_TRUE(leaf->mvFlags & ANIMTREE_LOOP);
    call("setspeed", {num(2)});
    EXPECT_EQ(leaf->mfSpeed, 2.0f);
    call("settime", {num(0.25f)});
    EXPECT_EQ(call("gettime", {}).Number(), 0.25f);
    EXPECT_EQ(call("getduration", {}).Number(), 1.0f);
    call("setpause", {num(1)});
    EXPECT_EQ(leaf->Update(1.0f), 0);
    call("setanim", {num(3)}); // not a key: clears the animation
    EXPECT_EQ(leaf->mpAnim, nullptr);
    // Clearing the animation also rewinds the leaf, which stood at 0.25.
    EXPECT_EQ(leaf->mfTime, 0.0f);
    // A leaf answers to the name of the general node class too.
    EXPECT_TRUE(leaf->IsKestrelType(int(Cinder::Crc32("animtree").Value())));
    delete leaf;
    VM::CollectGarbage();
}

TEST_F(AnimTreeTest, MaskerSetMaskFromScripts) {
    // The descriptor type is registered before the XML that uses it is added.
    DescMgr::Create(0x40000);
    AnimTableDesc_Register();
    const std::string xml =
        "<descriptors><characterblendmask name=\"upper\"><mask bone=\"pelvis\" value=\"1\"/>"
        "</characterblendmask></descriptors>";
    ASSERT_EQ(DescMgr::AddXML(xml.data(), int(xml.size()), 1), 1);
    auto* base = new AnimTreeSkelAnim(nullptr, nullptr);
    auto* over = new AnimTreeSkelAnim(nullptr, nullptr);
    auto* masker = new AnimTreeMasker(base, over);
    masker->SetDestBones(dest.get(), pool, 2, nullptr);
    VM::VarType self, arg;
    VM::SetTable(&self, masker->GetKestrelTable());
    // A failed ASSERT_NE returns from this lambda only, not from the test, and needs it to return
    // void.
    const auto setmask = [&](const VM::VarType& a) {
        VM::VarType* f = VM::GetTableVar(masker->GetKestrelClass(), Cinder::Crc32("setmask").Value());
        ASSERT_NE(f, nullptr);
        *VM::GetStack(0) = self;
        *VM::GetStack(1) = a;
        DScriptMgr::Call(f->Object(), 2, 50);
    };
    ReportCapture capture;
    // Scripts pass a mask name as userdata holding its CRC, not as text.
    arg.Set(VM::TYPE_USERDATA, Cinder::Crc32("upper").Value());
    setmask(arg);
    ASSERT_NE(masker->mpMask, nullptr);
    ASSERT_NE(masker->mpWeights, nullptr);
    // The mask's bone names have been turned into weights by bone index, and the pelvis is index
    // 1.
    EXPECT_EQ(masker->mpWeights[1], 1.0f);
    arg.Set(VM::TYPE_USERDATA, Cinder::Crc32("lower").Value());
    setmask(arg);
    EXPECT_NE(masker->mpMask, nullptr) << "an unknown mask leaves it";
    EXPECT_NE(gReports.find("Error, couldn't find mask named"), std::string::npos);
    // A number is neither a name nor nil, so it brings the syntax message. Nil is the way to
    // remove a mask.
    arg.SetNumber(1);
    setmask(arg);
    EXPECT_NE(gReports.find("Error, syntax is masker:setmask('mask_name')"), std::string::npos);
    arg.SetNil();
    setmask(arg);
    EXPECT_EQ(masker->mpMask, nullptr);
    delete masker;
    delete base;
    delete over;
    VM::CollectGarbage();
    DescMgr::Destroy();
}

TEST_F(AnimTreeTest, BonesPastTheSixtyFourthAreAnimatedAndLeaveTheLeafWhole) {
    // 66 bones hung on the root; the animation turns the last two.
    std::vector<BoneW> bones(66);
    for (size_t i = 0; i < bones.size(); ++i) {
        // Types run from 30 to 95, so the slots below, with types 94 and 95, reach bones 64 and
        // 65.
        bones[i].type = uint16_t(30 + i);
        if (i) bones[i].parent = 0;
    }
    LoadedBones pose{AnimW_BoneArray(bones)};
    ASSERT_TRUE(pose.ok);
    SkelAnimW def;
    def.end = 4800;
    def.slots = {{-1, 0, -1, uint16_t(30 + 64)}, {-1, 1, -1, uint16_t(30 + 65)}};
    // Three keys each: the key search moves the cursors.
    const auto track = [](float angle) {
        return AnimTrackWriter(KEY_LINQ)
            .KeyQ(0, {0, 0, 0, 1})
            .KeyQ(2400, Anim::Rot(angle / 2))
            .KeyQ(4800, Anim::Rot(angle));
    };
    LoadedAnim anim(def, {track(1.0f), track(-1.0f)});
    ASSERT_TRUE(anim.ok);
    // A named function, unlike a lambda written in the call, can be compared with the stored
    // pointer at the end.
    struct Notes {
        static void Note(KeyNote*, void*) {}
    };
    int user = 0;
    AnimTreeSkelAnim leaf(Notes::Note, &user);
    leaf.SetDestBones(pose.get(), nullptr, 0, nullptr);
    leaf.SetAnim(anim.get());
    // The times go forward, back and between, so the key search has to move its cursors both ways.
    // The two bones turn in opposite directions, which would expose one being given the other's
    // track.
    for (float t : {0.75f, 0.25f, 0.5f}) {
        leaf.mfTime = t;
        ASSERT_EQ(leaf.CalcBones(nullptr, 0), 1);
        EXPECT_NEAR(2 * std::asin(BoneArray_Bone(pose.get(), 64)->rot.x), t, 1e-4f);
        EXPECT_NEAR(2 * std::asin(BoneArray_Bone(pose.get(), 65)->rot.x), -t, 1e-4f);
    }
    // Cursors for bones this far along must not be written over the leaf's other members; the
    // callback and its argument have to be what the constructor was given.
    EXPECT_EQ(leaf.mpNoteCB, &Notes::Note);
    EXPECT_EQ(leaf.mpNoteUser, &user);
}

// One update that crosses two hundred notes of a leaf calls back every one, in order.
TEST_F(AnimTreeTest, AnUpdateCrossingTwoHundredNotesCallsBackEveryOne) {
    AnimTrackWriter notes(KEY_NOTE);
    for (int i = 0; i < 200; ++i)
        notes.Note(float(i * 20), 1);
    LoadedAnim dense(Anim::Def(4800, 31),
                     {AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(4800, {0, 0, 0, 1}), notes});
    std::vector<float> heard;
    AnimTreeSkelAnim leaf(
        [](KeyNote* n, void* user) { static_cast<std::vector<float>*>(user)->push_back(n->time); }, &heard);
    leaf.SetDestBones(dest.get(), nullptr, 0, nullptr);
    leaf.SetAnim(dense.get());
    // 0.999 of a second is about 4795 ticks: past the last note at 199 * 20 = 3980, yet short of
    // the end, so no wrap or stop takes part.
    leaf.Update(0.999f);
    ASSERT_EQ(heard.size(), 200u);
    EXPECT_EQ(heard.front(), 0.0f);
    EXPECT_EQ(heard.back(), 3980.0f);
}

// A transition given no time ("start" with 0 or less from a script) shows the live pose at once and
// never runs past it, before or after its first update.
TEST_F(AnimTreeTest, ATransitionOfNoPositiveTimeShowsTheLivePoseAtOnce) {
    for (float time : {0.0f, -0.5f}) {
        SCOPED_TRACE(time);
        Anim a(1.0f);
        auto* leaf = new AnimTreeSkelAnim(nullptr, nullptr);
        auto* trans = new AnimTreeTransition(leaf);
        trans->SetDestBones(dest.get(), pool, 2, nullptr);
        leaf->SetAnim(a.get());
        leaf->mfTime = 1.0f;
        // Leaves a pose of 1.0 behind, so the snapshot differs from the live 0.5 and any share of
        // it in the output shows.
        ASSERT_EQ(trans->CalcBones(nullptr, 0), 1);
        trans->StartTransition(time);
        leaf->mfTime = 0.5f;
        ASSERT_EQ(trans->CalcBones(nullptr, 0), 1);
        EXPECT_NEAR(PelvisAngle(dest.get()), 0.5f, 1e-4f);
        // A step of 0 comes first because 0 / 0 would make the blend NaN; the longer steps would
        // push a blend without limit past the live pose.
        for (float dt : {0.0f, 0.5f, 1.0f}) {
            trans->Update(dt);
            // Set again since the transition's Update moves its child's time as well.
            leaf->mfTime = 0.5f;
            ASSERT_EQ(trans->CalcBones(nullptr, 0), 1);
            EXPECT_NEAR(PelvisAngle(dest.get()), 0.5f, 1e-4f) << dt;
        }
        delete trans;
        delete leaf;
    }
}
