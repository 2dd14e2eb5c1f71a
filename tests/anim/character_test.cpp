// The sample figure as a character: requests and their arrival, callbacks that delete the
// character, levels of detail and culling, markers, look, capsule queries and the pose lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "anim/anim_dataset.h"
#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/skel_anim.h"
#include "anim/skel_anim_cache.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "anim/rag_doll.h"
#include "core/files/database.h"
#include "host/os/call_log.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "render/mesh3d_str.h"
#include "render/tex_rom_str.h"
#include "physics/havok_physics.h"
#include "render/cam.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/gl_texture.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/skin_mesh.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/skin_figure_gen.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace character_test {

namespace {

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Move numbers for the short form of PlayAnim, looked up in the character's animation table: move
// 1 plays "figure_idle". The long form takes animation keys instead.
enum { kIdle = 1, kWalk = 5, kRun = 9, kHit = 39 };
// More markers than bones, so that marker numbers 2 to 4 lie past the bone count.
constexpr int kTinyBones = 2, kTinyMarkers = 5;

// Sets up the scene, descriptors, datasets and animation cache that a character needs. The fixture
// owns c and deletes it in TearDown, so a test that deletes it must clear the pointer or call Make
// again. The order in SetUp matters: datasets are loaded after their fix-ups are registered, and
// the cache and table managers come after the data.
class CharacterTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        Anim_RegisterDatasetFixups();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        DescMgr::Create(0x80000);
        CharacterDesc_Register();
        AnimTableDesc_Register();
        RagdollDesc_Register();
        PersonSimDesc_Register();
        // The shipped descriptors supply "samplefigure", the "figure" table and its mask. The XML
        // below adds only the variants that the tests need.
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 0);
        AddXml(R"(<character name="tiny" skeleton="tiny" limbs="tinylimbs"/>
                  <character name="nocull" mesh="skinfigure" skeleton="figure" disablecull="yes"/>
                  <character name="hurtfigure" mesh="skinfigure" skeleton="figure">
                    <damage character="samplefigure"/></character>
                  <character name="lostdamage" skeleton="figure"><damage character="nobody"/></character>
                  <character name="lodfigure" mesh="skinfigure" skeleton="figure" limbs="lodlimbs"
                             uselod="yes"/>)");
        ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
        // A skeleton with more markers than bones.
        std::vector<BoneW> bones(kTinyBones);
        bones[0].type = 30;
        bones[1].type = 31;
        bones[1].parent = 0;
        bones[1].pos = {{0, 1, 0}};
        std::vector<MarkerW> markers(kTinyMarkers);
        // The markers have ids 0x30 to 0x34 and stand on bone 1, at height 1, each 0.1 above the
        // one before: 1.0 up to 1.4.
        for (int i = 0; i < kTinyMarkers; ++i) {
            markers[size_t(i)].parent = 1;
            markers[size_t(i)].id = u8(0x30 + i);
            markers[size_t(i)].pos = {{0, 0.1f * float(i), 0}};
        }
        DatasetWriter w;
        w.Part(DATASET_BONES).Add(Key("tiny_lod0"), AnimW_BoneArray(bones, markers));
        LimbW hat;
        PSMTX44Identity(&hat.mtx);
        // No dataset of this fixture holds a mesh of this name, so the limbs stay incomplete until
        // a test supplies it.
        hat.meshKey = Key("tinyhat");
        hat.bone = 1;
        // A key's place in this array is its selection set: the first place gives set 1, the
        // second set 2. The "tiny" limbs use the first and the "figure" limbs below the second.
        const uint32_t limbKeys[3] = {Key("tinylimbs_lod0"), 0, 0};
        w.Part(DATASET_LIMBS).Add(Key("tiny_lod0"), AnimW_Limbs({hat}, limbKeys));
        // The figure's level of detail 2: its skeleton again, with a limb set instead of a skin.
        w.Part(DATASET_BONES)
            .Add(Key("figure_lod2"), AnimW_BoneArray(FigureGen_Bones(), FigureGen_Markers()));
        const uint32_t lodLimbKeys[3] = {0, Key("lodlimbs_lod2"), 0};
        w.Part(DATASET_LIMBS).Add(Key("figure_lod2"), AnimW_Limbs({hat}, lodLimbKeys));
        ASSERT_NE(LoadDataset("tiny.wii", w.Build()), nullptr);
        SkelAnimCache::Create();
        AnimTableMgr::Create();
        PSMTX44Identity(&world);
    }
    void TearDown() override {
        // The character goes before the managers, since it gives its animations back to the cache.
        // Deleting null is harmless when a test has already cleared c.
        delete c;
        AnimTableMgr::Destroy();
        SkelAnimCache::Destroy();
        DescMgr::Destroy();
        DScriptMgr::Destroy();
        SceneTest::TearDown();
    }
    static void AddXml(const std::string& text) {
        const std::string doc = "<descriptors>" + text + "</descriptors>";
        DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("test.ddf")));
        DescMgr::Fixup();
    }
    static const CharacterDesc* Desc(const char* name) {
        return static_cast<const CharacterDesc*>(DescMgr::FindID(int(Key(name)), int(Key("character"))));
    }
    // Overwrites c without deleting what it held, so the caller must delete an earlier character
    // first. Loaded() is called at once because the data is already in memory.
    Character* Make(const char* name = "samplefigure") {
        const CharacterDesc* d = Desc(name);
        EXPECT_NE(d, nullptr) << name;
        c = new Character(d, int(Key("figure")), nullptr, nullptr, 0);
        c->Loaded();
        return c;
    }
    // Does nothing once a callback has deleted the character and cleared c, so tests can step on
    // without checking.
    void Step(int culled = 0, float dt = 1.0f / 30) {
        if (c) c->Update(&world, dt, 0, culled);
    }
    static const SkelAnim* Anim(const char* name) {
        return static_cast<const SkelAnim*>(DB_GetSkelAnim(Key(name)));
    }
    // Mounts a stream file of one-second animations (the pelvis held still) under these names.
    void StreamAnims(const std::vector<std::string>& names) {
        SkelAnimW a;
        a.end = 4800;
        a.slots = {{-1, 0, -1, 31}};
        const std::vector<std::vector<u8>> tracks = {
            AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(4800, {0, 0, 0, 1}).Bytes()};
        StreamFileWriter sw{STREAM_TYPE_SKELANIM};
        for (const std::string& n : names)
            sw.Add(Key(n.c_str()), AnimW_SkelAnimStreamed(a, tracks));
        env->Write("mission_anims", sw.Build());
        ASSERT_EQ(env->AddStreamFile(STREAM_TYPE_SKELANIM, "mission_anims", 200), 1);
        ASSERT_TRUE(env->Settle());
    }

    Character* c = nullptr;
    Mtx_t world;
};

// Counts the calls of an end callback and notes the animation it was given. With toDelete set, it
// also deletes that character and clears the owner's pointer, which keeps Step and TearDown away
// from the freed object.
struct EndLog {
    int calls = 0;
    const SkelAnim* anim = nullptr;
    Character** toDelete = nullptr;
    static void Ended(Character*, void* user, const SkelAnim* anim) {
        auto* log = static_cast<EndLog*>(user);
        ++log->calls;
        log->anim = anim;
        if (log->toDelete) {
            delete *log->toDelete;
            *log->toDelete = nullptr;
        }
    }
};

} // namespace

TEST_F(CharacterTest, SampleFigureLoadsAsACharacter) {
    Make();
    EXPECT_TRUE(c->IsLoaded());
    EXPECT_NE(c->mpAnimTable, nullptr);
    EXPECT_EQ(c->mbPoseLocked, 0);
    ASSERT_NE(c->GetBones(0), nullptr);
    EXPECT_EQ(BoneArray_NumBones(c->GetBones(0)), 23);
    // The descriptor does not set "uselod", so set 0 is the only one with a skeleton.
    EXPECT_EQ(c->GetBones(1), nullptr) << "no levels of detail";
    EXPECT_NE(c->mpCollision, nullptr);
    EXPECT_NE(c->mapSkin[0], nullptr);
    EXPECT_EQ(c->mpDesc->defaultAnimTable, Key("figure"));
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    EXPECT_EQ(c->mpMainAnim->mpAnim, Anim("figure_idle"));
    EXPECT_EQ(c->mnEvaluatedLod, 0);
    EXPECT_NE(c->GetBoneByType(1), nullptr) << "head";
    EXPECT_EQ(c->GetBoneByType(7), nullptr) << "a bone the figure lacks";
}

TEST_F(CharacterTest, RingHoldsNineBehindTheTakenRequest) {
    Make();
    // Before anything is taken the ring never fills.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(c->PlayAnim(i % 2 ? kWalk : kRun, 0, 0, nullptr, nullptr, nullptr, nullptr), 1) << i;
    delete c;
    Make();
    // On the new character one request is taken by the update, which puts the head at 0. From here
    // the ring has a place that must not be overwritten.
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 0) << "same move as the tail";
    Step();
    ASSERT_EQ(c->mnQueueHead, 0);
    // With the head at 0, nine requests fill places 1 to 9. A tenth would put the tail back on 0,
    // the playing request, and is refused.
    for (int i = 1; i <= 9; ++i) {
        ASSERT_EQ(c->PlayAnim(i % 2 ? kWalk : kRun, 0, 0, nullptr, nullptr, nullptr, nullptr), 1) << i;
        EXPECT_EQ(c->mnQueueTail, i);
    }
    EXPECT_EQ(c->PlayAnim(kRun, 0, 0, nullptr, nullptr, nullptr, nullptr), 0) << "full";
    // The update takes one request. The head moves to 1, place 0 becomes free, and the next
    // request wraps round to it.
    Step();
    EXPECT_EQ(c->mnQueueHead, 1);
    EXPECT_EQ(c->PlayAnim(kRun, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(c->mnQueueTail, 0) << "wraps";
    // A request by key replaces every waiting one (once there is room).
    const auto byKey = [&] {
        return c->PlayAnim(int(Key("figure_hit")), 0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0,
                           0, 0, 1);
    };
    EXPECT_EQ(byKey(), 0) << "full";
    Step();
    ASSERT_EQ(byKey(), 1);
    // The head stands at 2 after the second update. The waiting requests are dropped, so the new
    // one goes to place 3, right behind the playing one.
    EXPECT_EQ(c->mnQueueTail, 3);
    Step();
    EXPECT_EQ(c->mnPlaying, 3);
    EXPECT_EQ(c->mpMainAnim->mpAnim, Anim("figure_hit"));
}

TEST_F(CharacterTest, RequestStartsOnlyOnceMainAndMaskHaveArrivedInEitherOrder) {
    const SkelAnim* hit = Anim("figure_hit");
    const SkelAnim* idle = Anim("figure_idle");
    for (bool maskFirst : {false, true}) {
        // Null in the first round; in the second it ends the character of the round before.
        delete c;
        Make();
        ASSERT_EQ(c->PlayAnim(int(Key("figure_hit")), int(Key("figure_idle")), nullptr, 0, nullptr, nullptr,
                              0, 1, nullptr, nullptr, 0, 0, 0, 1),
                  1);
        // Taken, as the update takes it, with the arrivals still to come.
        c->mnQueueHead = c->mnQueueTail;
        // The two pending keys say which arrivals are still awaited. Each arrival clears its own,
        // and the request starts when both are 0.
        c->mPendingAnim = int(Key("figure_hit"));
        c->mPendingMaskAnim = int(Key("figure_idle"));
        if (maskFirst)
            Character::MaskArrivedCB(c, const_cast<SkelAnim*>(idle));
        else
            Character::MainArrivedCB(c, const_cast<SkelAnim*>(hit));
        // After one arrival nothing may start, or the body would play for a time without its mask
        // animation.
        EXPECT_EQ(c->mnPlaying, -1) << maskFirst;
        EXPECT_EQ(c->mpMainAnim->mpAnim, nullptr) << maskFirst;
        if (maskFirst)
            Character::MainArrivedCB(c, const_cast<SkelAnim*>(hit));
        else
            Character::MaskArrivedCB(c, const_cast<SkelAnim*>(idle));
        EXPECT_EQ(c->mnPlaying, c->mnQueueHead) << maskFirst;
        EXPECT_EQ(c->mpMainAnim->mpAnim, hit) << maskFirst;
        EXPECT_EQ(c->mpMaskAnim->mpAnim, idle) << maskFirst;
        EXPECT_EQ(c->mCurAnim, int(Key("figure_hit")));
        // The OR is 0 only if both keys are 0.
        EXPECT_EQ(c->mPendingAnim | c->mPendingMaskAnim, 0);
    }
}

TEST_F(CharacterTest, DurationGivesTheMainSpeedAndTheEndCallbackSeesTheAnimation) {
    Make();
    const SkelAnim* walk = Anim("figure_walk");
    // The asked duration is twice the animation's length, so it must play at half speed: length /
    // (2 * length) = 0.5.
    const float seconds = SkelAnim_Duration(walk) / 4800.0f;
    EndLog log;
    ASSERT_EQ(c->PlayAnim(int(Key("figure_walk")), 0, nullptr, 2 * seconds, EndLog::Ended, &log, 0, 1,
                          nullptr, nullptr, 0, 0, 0, 1),
              1);
    Step();
    // The callback has already run after one update. It is called when the request is taken, not
    // when the animation has played to its end.
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.anim, walk);
    EXPECT_FLOAT_EQ(c->mpMainAnim->mfSpeed, 0.5f);
    // Without a duration the character's speed.
    c->SetAnimSpeed(1.5f);
    ASSERT_EQ(c->PlayAnim(int(Key("figure_run")), 0, nullptr, 0, nullptr, nullptr, 0, 1, nullptr, nullptr, 0,
                          0, 0, 1),
              1);
    Step();
    EXPECT_FLOAT_EQ(c->mpMainAnim->mfSpeed, 1.5f);
    // A request whose speed follows the owner's movement.
    ASSERT_EQ(c->PlayAnim(kWalk, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // The third argument is the owner's speed. The playback speed is that speed divided by the
    // velocity stored in the request, so the feet keep pace with the ground.
    c->Update(&world, 1.0f / 30, 3.0f, 0);
    ASSERT_TRUE(c->maRequests[c->mnPlaying].mbSyncSpeed);
    // The expected value is read from the request itself, so the test holds when the table's
    // velocities change.
    EXPECT_FLOAT_EQ(c->mpMainAnim->mfSpeed, 3.0f / c->maRequests[c->mnPlaying].mfVelocity);
}

// A request none of whose animations the cache can give ends at once: its end callback is told of no
// animation and what played keeps playing; one whose mask alone comes starts as before.
TEST_F(CharacterTest, ARequestWhoseAnimationIsFoundNowhereEndsAtOnceWithoutOne) {
    Make();
    ASSERT_EQ(c->PlayAnim(int(Key("figure_walk")), 0, nullptr, 0, nullptr, nullptr, 0, 1, nullptr, nullptr, 0, 0,
                          0, 1),
              1);
    Step();
    const SkelAnim* walk = Anim("figure_walk");
    ASSERT_EQ(c->mpMainAnim->mpAnim, walk);
    struct Case {
        const char* main;
        const char* mask;
        int calls;
        const SkelAnim* playing;
    };
    // A null name becomes key 0, meaning that nothing was asked for. In the first three cases no
    // animation at all can be had, so the walk goes on. In the last the mask arrives, so the
    // request starts and the main leaf becomes empty.
    const Case cases[] = {{"no_such_anim", nullptr, 1, walk},
                          {"no_such_anim", "no_such_mask", 1, walk},
                          {nullptr, "no_such_mask", 1, walk},
                          {"no_such_anim", "figure_idle", 1, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.main ? k.main : "-") << " " << (k.mask ? k.mask : "-"));
        EndLog log;
        // Set to the walk beforehand, so that null afterwards proves that the callback was given
        // null.
        log.anim = walk;
        ASSERT_EQ(c->PlayAnim(k.main ? int(Key(k.main)) : 0, k.mask ? int(Key(k.mask)) : 0, nullptr, 0,
                              EndLog::Ended, &log, 0, 0, nullptr, nullptr, 0, 0, 0, 1),
                  1);
        Step();
        EXPECT_EQ(log.calls, k.calls);
        EXPECT_EQ(log.anim, nullptr);
        EXPECT_EQ(c->mpMainAnim->mpAnim, k.playing);
        // One more update shows that the failed request has left the ring and is not reported
        // again.
        Step();
        EXPECT_EQ(log.calls, k.calls) << "told once";
    }
}

TEST_F(CharacterTest, CallbacksMayDeleteTheCharacter) {
    // The request's end callback, run inside the update that takes the request.
    Make();
    EndLog log;
    // The callback deletes through the fixture's own pointer, so c is null when Step returns. The
    // update must not touch the character after such a call.
    log.toDelete = &c;
    ASSERT_EQ(c->PlayAnim(kWalk, 0, 0, EndLog::Ended, &log, nullptr, nullptr), 1);
    Step();
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(log.calls, 1);

    // The mask override's callback.
    Make();
    EndLog over;
    over.toDelete = &c;
    // The animation is already in memory, so the callback runs inside this call and c is gone
    // without an update.
    c->PlayMaskOverrideAnim(int(Key("figure_hit")), nullptr, 10, EndLog::Ended, &over, 0, 1, 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(over.calls, 1);

    // A note callback of the main animation (the walk's footsteps), run from the tree's update.
    struct Owner {
        Character* c = nullptr;
        int notes = 0;
        // Notes come from deep inside the update, while the animation tree is being walked. The
        // count must stay at 1: a second note would have been sent from a tree that no longer
        // exists.
        static void Note(KeyNote*, void* user) {
            auto* o = static_cast<Owner*>(user);
            ++o->notes;
            delete o->c;
            o->c = nullptr;
        }
    } owner;
    owner.c = new Character(Desc("samplefigure"), int(Key("figure")), Owner::Note, &owner, 0);
    owner.c->Loaded();
    ASSERT_EQ(owner.c->PlayAnim(kWalk, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // At most 120 updates, or 4 seconds, in which the walk must reach a footstep. The pointer is
    // tested before each update because any of them can end the character.
    for (int i = 0; i < 120 && owner.c; ++i)
        owner.c->Update(&world, 1.0f / 30, 1.5f, 0);
    EXPECT_EQ(owner.c, nullptr);
    EXPECT_EQ(owner.notes, 1);
}

TEST_F(CharacterTest, CullingLevelsOfDetailAndScale) {
    Make();
    c->SetLod(2);
    EXPECT_EQ(c->mnRequestedLod, 0) << "the descriptor uses no levels of detail";
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // A culled character is still updated, but no set is evaluated, which mnEvaluatedLod shows
    // with -1.
    Step(1);
    EXPECT_EQ(c->mnEvaluatedLod, -1) << "culled";
    // Skinning switches between two vertex buffers, so a changed number proves that the visible
    // update skinned.
    const int buffer = c->mnVertexBuffer;
    Step(0);
    EXPECT_EQ(c->mnEvaluatedLod, 0);
    EXPECT_NE(c->mnVertexBuffer, buffer) << "skinned into the other buffer";
    delete c;

    // Culling disabled: bones built, no skinning.
    Make("nocull");
    ASSERT_EQ(c->PlayAnim(kWalk, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    // The update is told that the character is culled, but the descriptor forbids culling. The
    // bones are therefore built, and only the skinning is left out.
    Step(1, 0.3f);
    EXPECT_EQ(c->mnEvaluatedLod, 0);
    const Mtx_t* head = c->GetBoneByType(1);
    ASSERT_NE(head, nullptr);
    EXPECT_GT(head->m[3][1], 1.0f) << "built from the pose";
    EXPECT_EQ(c->mnVertexBuffer, 0);

    // The scale ramp: its last step is not cut back.
    c->mfTargetScale = 2.0f;
    c->mfScaleRate = 0.7f;
    // At 0.7 a second from 1, the first step gives 1.7, below the target of 2, and the second
    // gives 2.4. That passes the target, so the rate becomes 0 and the scale stays at 2.4.
    const float expected[] = {1.7f, 2.4f, 2.4f};
    for (float e : expected) {
        Step(0, 1.0f);
        EXPECT_NEAR(c->mfScale, e, 1e-5f);
    }
    EXPECT_EQ(c->mfScaleRate, 0.0f);
}

TEST_F(CharacterTest, MarkerMatricesCoverMoreMarkersThanBonesAndRotationSlotsStayInRange) {
    Make("tiny");
    ASSERT_NE(c->GetBones(0), nullptr);
    ASSERT_EQ(BoneArray_NumMarkers(c->GetBones(0)), kTinyMarkers);
    EXPECT_EQ(c->SetMarkerOffset(0x34, 0, 0, 0), 0);
    // An id that the skeleton lacks still takes a slot and gets marker -1, so slot numbers keep
    // following the order of the calls.
    EXPECT_EQ(c->SetMarkerOffset(0x99, 0, 0, 0), 1);
    EXPECT_EQ(c->maMarkerOffsets[1].marker, u32(-1)) << "a marker the skeleton lacks";
    EXPECT_EQ(c->SetMarkerOffset(0x30, 0, 0, 0), 2);
    EXPECT_EQ(c->SetMarkerOffset(0x30, 0, 0, 0), 3);
    // All four slots are taken by now, also by the unknown marker and by the repeated one.
    EXPECT_EQ(c->SetMarkerOffset(0x30, 0, 0, 0), -1) << "four slots";

    // Slots run from 0 to 3. Slot 7, the largest unsigned number and the unknown marker must
    // neither write to the array nor raise the change count.
    c->SetMarkerRotation(0x31, 7);
    c->SetMarkerRotation(0x31, 0xFFFFFFFFu);
    c->SetMarkerRotation(0x99, 1);
    EXPECT_EQ(c->mnMarkerRotationChanges, 0);
    c->SetMarkerRotation(0x31, 3);
    EXPECT_EQ(c->mnMarkerRotationChanges, 1);
    // The slot stores the marker's index in the skeleton, not its id: id 0x31 is the second
    // marker, index 1.
    EXPECT_EQ(c->maMarkerRotations[3].marker, 1u);
    // One rotation for each slot. Only slot 3 has a marker, so the quarter turn about y must land
    // there and slot 0 must stay zero.
    const Q_t q[4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0.7071068f, 0, 0.7071068f}};
    c->UpdateMarkerRotation(q);
    EXPECT_EQ(c->maMarkerRotations[3].rot.y, q[3].y);
    EXPECT_EQ(c->maMarkerRotations[0].rot.y, 0.0f) << "unassigned slot";

    // Every marker's matrix is built, the fifth one (past the bone count) too: by the update with
    // marker adjustments and by the plain build of the pose lock.
    EXPECT_EQ(c->maLimbsSelection[0], 1);
    c->Update(&world, 0, 0, 0);
    EXPECT_EQ(c->mnEvaluatedLod, 0);
    const Mtx_t* markers = c->GetMarkerMtx(0);
    ASSERT_NE(markers, nullptr);
    for (int i = 0; i < kTinyMarkers; ++i)
        EXPECT_NEAR(markers[i].m[3][1], 1.0f + 0.1f * float(i), 1e-4f) << i;
    // Locking the pose rebuilds the matrices in the same memory, so the pointer taken above is
    // read again.
    c->ReleaseAllAnimsAndLockPose();
    EXPECT_NEAR(markers[kTinyMarkers - 1].m[3][1], 1.4f, 1e-4f);
}

TEST_F(CharacterTest, CapsuleQueriesFollowTheBones) {
    Make();
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    const Mtx_t* head = c->GetBoneByType(1);
    ASSERT_NE(head, nullptr);
    V_t p;
    // Zones go by number: 2 is the head's and 0 means none. The position is in the character's own
    // space.
    c->GetCapsulePosition(&p, 2);
    EXPECT_FLOAT_EQ(p.x, head->m[3][0]);
    EXPECT_FLOAT_EQ(p.y, head->m[3][1]);
    c->GetCapsulePosition(&p, 0);
    EXPECT_EQ(p.x + p.y + p.z, 0.0f) << "no capsule of zone none";

    // In world space, the figure moved 5 m along x; the first capsule in record order wins.
    Mtx_Translate(&world, 5, 0, 0);
    // The bone matrices leave out the world matrix, so the 5 units are added by hand to aim at the
    // head.
    const float hx = head->m[3][0] + 5, hz = head->m[3][2];
    // In the second case the segment comes from below and enters the body first, yet zone 2 is
    // reported. Capsules are tried in record order, not by distance.
    const struct {
        V_t a, b;
        int hit, zone;
    } cases[] = {
        {{{hx, 3, hz}}, {{hx, -1, hz}}, 1, 2},         // down through head and body
        {{{hx, -1, hz}}, {{hx, 3, hz}}, 1, 2},         // up: the body is entered first, the head reported
        {{{hx + 2, 3, hz}}, {{hx + 2, -1, hz}}, 0, 0}, // beside the figure
    };
    for (const auto& k : cases) {
        float t = -1;
        int zone = -1;
        V_t n{};
        EXPECT_EQ(c->IntersectSegmentCapsules(&world, &k.a, &k.b, &t, &zone, &n), k.hit) << k.a.y;
        if (!k.hit) continue;
        EXPECT_EQ(zone, k.zone);
        // Turns the fraction t along the segment back into a height. It must lie one head radius,
        // 0.14, from the bone, above or below it depending on the direction.
        const float y = k.a.y + t * (k.b.y - k.a.y);
        EXPECT_NEAR(std::fabs(y - head->m[3][1]), 0.14f, 1e-3f) << "enters the head's sphere";
        EXPECT_NEAR(std::fabs(n.y), 1.0f, 1e-3f);
    }
    // A segment that starts inside the head meets it at its start.
    const V_t inside{{hx, head->m[3][1] + 0.05f, hz}}, above{{hx, 3, hz}};
    float t = -1;
    int zone = -1;
    V_t n{};
    ASSERT_EQ(c->IntersectSegmentCapsules(&world, &inside, &above, &t, &zone, &n), 1);
    // No surface is crossed at the start of this segment, so t is 0 rather than the point where it
    // leaves the head.
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(zone, 2);

    // A capsule whose bone the skeleton lacks (types 5 and 6 here) is passed over for the zone's next
    // one; only a zone none of whose capsules has its bone gives (0, 0, 0).
    CharacterCollisionDesc caps{};
    caps.numCapsules = 2;
    // The first two values are bone type and zone. The figure has no bone of type 5, so the second
    // capsule of zone 2, on the head, must answer.
    caps.capsules[0] = {5, 2, 1.0f, 0.1f, 0.0f};
    caps.capsules[1] = {1, 2, 0.4f, 0.1f, 0.1f};
    const CharacterCollisionDesc* own = c->mpCollision;
    // The character now points at a local variable. The pointer is put back at the end, because c
    // lives on until TearDown.
    c->mpCollision = &caps;
    c->GetCapsulePosition(&p, 2);
    // The capsule's point lies 0.3 along the head's third axis, row 2 of its matrix, from the
    // bone's position in row 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR((&p.x)[i], head->m[3][i] + 0.3f * head->m[2][i], 1e-5f)
            << "the head's capsule, axis " << i;
    caps.capsules[1].boneType = 6;
    c->GetCapsulePosition(&p, 2);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    c->mpCollision = own;
}

TEST_F(CharacterTest, LockedPoseRefusesRequestsAndKeepsItsMatrices) {
    Make();
    ASSERT_EQ(c->PlayAnim(kWalk, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    // Goes on into the walk, so that the locked pose is not simply the first frame.
    Step(0, 0.2f);
    c->ReleaseAllAnimsAndLockPose();
    // Copied by value, since the pointer would show any later change on both sides of the
    // comparison.
    const Mtx_t before = *c->GetBoneByType(1);
    EXPECT_EQ(c->PlayAnim(kRun, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    c->PlayAddAnim(int(Key("figure_hit")));
    // The sum covers both keys: no additive animation is awaited and none is held.
    EXPECT_EQ(c->mPendingAddAnim + c->mCurAddAnim, 0);
    Step(0, 0.3f);
    EXPECT_EQ(std::memcmp(&before, c->GetBoneByType(1), sizeof before), 0);
    EXPECT_EQ(c->mCurAnim, 0);
}

TEST_F(CharacterTest, AdditiveAnimationEndsAndIsReleased) {
    Make();
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    c->PlayAddAnim(int(Key("figure_hit")));
    // Active at once, without an update, because the animation is already in memory.
    EXPECT_EQ(c->mbAddAnimActive, 1);
    EXPECT_EQ(c->mpAddAnim->mpAnim, Anim("figure_hit"));
    // The bound of 200 updates, over 6 seconds, keeps the test from hanging if the animation never
    // ends.
    for (int i = 0; i < 200 && c->mbAddAnimActive; ++i)
        Step();
    EXPECT_EQ(c->mbAddAnimActive, 0);
    EXPECT_EQ(c->mpAddAnim->mpAnim, nullptr);
}

// A skin number past the skins (an object's texture id) falls back to the first skin however large:
// never wrapped into another skin, nor to a negative number (a random skin).
TEST_F(CharacterTest, ASkinPastTheSkinsIsTheFirstHoweverLarge) {
    // A changed copy of the descriptor with three equal skins. It must outlive the characters made
    // from it, so these are deleted inside the loop.
    CharacterDesc d = *Desc("samplefigure");
    d.numSkins = 3;
    for (int k = 1; k < 3; ++k) {
        d.skinTex[k] = d.skinTex[0];
        d.skinGroup[k] = d.skinGroup[0];
        d.skinBillboard[k] = d.skinBillboard[0];
    }
    // 3 is the first number past the skins. Kept in eight bits, 257 and 258 would turn into the
    // valid skins 1 and 2, while 128 and 200 would turn negative if signed.
    for (int skin : {3, 128, 200, 257, 258}) {
        SCOPED_TRACE(skin);
        auto* ch = new Character(&d, int(Key("figure")), nullptr, nullptr, skin);
        ch->Loaded();
        EXPECT_EQ(ch->mnSkin, 0);
        delete ch;
    }
}

TEST_F(CharacterTest, SkinsGlowPaletteAndDamageCharacters) {
    Make();
    ASSERT_NE(c->mapSkinTex[0], nullptr);
    EXPECT_EQ(c->mapSkinTex[0]->Key(), Key("skinfigure")) << "skin 0 from loading";
    // Skins are numbered from 1 in this call and from 0 in mnSkin, so 1 selects skin 0 and 2 is
    // past the end.
    EXPECT_EQ(c->ChangeTextureIndex(1), 1);
    EXPECT_EQ(c->mnSkin, 0);
    EXPECT_EQ(c->ChangeTextureIndex(2), 0) << "the figure has one skin";
    // Intensities are kept within 0 to 1.
    const struct { float in, stored; } glow[] = {{1.5f, 1.0f}, {-0.5f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& g : glow) {
        c->SetGlowIntensity(unsigned(-1), g.in);
        EXPECT_EQ(c->mfGlowIntensity, g.stored) << g.in;
    }
    // The unsigned -1 passed above means every glowing material rather than one.
    EXPECT_EQ(c->mnGlowMaterial, -1);
    c->SetModulateColorByMaterial(2, 1.0f, 0.5f, 0.0f);
    EXPECT_EQ(c->mnModulateMaterial, 2);
    // The colour is stored from the last byte down: red in 3, green in 2, blue in 1. Half of 255
    // is cut, not rounded, to 127.
    EXPECT_EQ(c->mModulateColor[3], 255);
    EXPECT_EQ(c->mModulateColor[2], 127);
    EXPECT_EQ(c->mModulateColor[1], 0);
    // No palette section is called "hat" here, so the blend is refused and its size stays 0. The
    // "shirt" section covers 16 entries of 2 bytes, which makes 32.
    EXPECT_EQ(c->BlendTexture(1, 2, Key("hat")), 0);
    EXPECT_EQ(c->mnPaletteBytes, 0);
    EXPECT_EQ(c->BlendTexture(1, 2, Key("shirt")), 1);
    EXPECT_EQ(c->mnPaletteBytes, 32);
    EXPECT_EQ(c->CreateDamageCharacter(), nullptr) << "none named";
    delete c;

    Make("hurtfigure");
    // The damage character belongs to the caller, who deletes it apart from the one that made it.
    Character* damage = c->CreateDamageCharacter();
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(damage->mpDesc, Desc("samplefigure"));
    EXPECT_TRUE(damage->IsLoaded());
    delete damage;
    delete c;
    Make("lostdamage");
    EXPECT_EQ(c->CreateDamageCharacter(), nullptr) << "its descriptor is missing";
}

TEST_F(CharacterTest, DrawnSkinnedWhereItsWorldMatrixPutsIt) {
    CamGame* camera = CamGame_New(0, 0, 0);
    camera->cam.distance = 20;
    camera->cam.pitch = 0.2f;
    camera->cam.yaw = 0;
    // The view matrix is worked out from distance, pitch and yaw, so it is built after they are
    // set and before the camera is bound.
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetNumActiveViewports(1);
    CameraManager::BindCamera(camera, 0);
    CameraManager::SetCurrentViewport(0, 0);
    Make();
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Mtx_Translate(&world, 1, 0, 0);
    Step();
    ASSERT_NE(c->mpSkinMesh->GetSkin(), nullptr) << "skinned once";
    const GXColor bg{90, 90, 90, 255};
    // Drawn by the owner from the render bins, as a skinned mesh component draws.
    static struct Draw {
        Character* c;
        Mtx_t* world;
        int set;
    } draw;
    draw = {c, &world, 0};
    const auto frame = [&](int set) {
        draw.set = set;
        ClearEfb(bg);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        // The callback is only queued here; the drawing happens inside RenderMgr::Render, so draw
        // must stay as it is until then.
        RenderObj_AddCB(
            3, 1, [](void*) { draw.c->Render(draw.world, draw.set); }, nullptr,
            reinterpret_cast<const V_t*>(world.m[3]), 0.0f);
        RenderMgr::Render();
    };
    frame(0);
    // Three points at chest height. The body must be at x 1 and must not be at x 0, where it would
    // stand if the world matrix were ignored.
    const Rgba torso = PixelAt(1, 1.3f, 0), origin = PixelAt(0, 1.3f, 0), beside = PixelAt(2.5f, 1.3f, 0);
    const auto isBg = [&](const Rgba& p) { return p.r == bg.r && p.g == bg.g && p.b == bg.b; };
    EXPECT_FALSE(isBg(torso)) << "the body at x 1";
    EXPECT_TRUE(isBg(origin));
    EXPECT_TRUE(isBg(beside));
    // Nothing is drawn for a set without a skin.
    frame(2);
    EXPECT_TRUE(isBg(PixelAt(1, 1.3f, 0)));
    CamGame_Delete(camera);
}

TEST_F(CharacterTest, ATintedMaterialDrawsTintedAndTheLookIsTakenBackAfterTheDraw) {
    CamGame* camera = CamGame_New(0, 0, 0);
    camera->cam.distance = 20;
    camera->cam.pitch = 0.2f;
    camera->cam.yaw = 0;
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetNumActiveViewports(1);
    CameraManager::BindCamera(camera, 0);
    CameraManager::SetCurrentViewport(0, 0);
    Make();
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    static Character* drawn;
    static Mtx_t drawnWorld;
    drawn = c;
    drawnWorld = world;
    const auto frame = [&] {
        ClearEfb(GXColor{90, 90, 90, 255});
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        RenderObj_AddCB(
            3, 1,
            [](void*) {
                // Full white ambient light is set inside the callback, so that it holds for this
                // draw.
                const float ambient[4] = {1, 1, 1, 1};
                glLightModelfv(0, ambient);
                drawn->Render(&drawnWorld, 0);
            },
            nullptr, reinterpret_cast<const V_t*>(world.m[3]), 0.0f);
        RenderMgr::Render();
        return PixelAt(0, 1.3f, 0);
    };
    const Rgba plain = frame();
    ASSERT_GT(plain.g, 100) << "the torso (material 2) is drawn";
    // The mesh data belongs to the mesh, not to the character. Its colour is noted first to show
    // that a tint lasts only for the draw.
    Mesh3dData_Wii* data = c->GetMesh(0)->meshData;
    u8 before[4];
    std::memcpy(before, Mesh3dMaterial_Map(Mesh3dData_Material(data, 2), 0)->color, 4);
    // The torso is material 2, so a tint on material 3 must leave this pixel exactly as it was.
    c->SetModulateColorByMaterial(3, 1.0f, 0.0f, 0.0f);
    const Rgba elsewhere = frame();
    EXPECT_EQ(elsewhere.g, plain.g) << "another material's tint leaves the torso";
    c->SetModulateColorByMaterial(2, 1.0f, 0.0f, 0.0f);
    const Rgba tinted = frame();
    EXPECT_GT(tinted.r, 40);
    EXPECT_LT(tinted.g, plain.g / 4) << "green taken out by the tint";
    EXPECT_LT(tinted.b, plain.b / 4 + 1);
    EXPECT_EQ(std::memcmp(before, Mesh3dMaterial_Map(Mesh3dData_Material(data, 2), 0)->color, 4), 0)
        << "the material's own colour is back after the draw";
    // Glow scaled on the torso's material alone (its one map carries the glow colour), then on
    // every glowing material, which the torso is not.
    c->SetModulateColorByMaterial(99, 1.0f, 0.0f, 0.0f);
    c->SetGlowIntensity(2, 0.5f);
    const Rgba dimmed = frame();
    EXPECT_GT(dimmed.g, 10);
    EXPECT_LT(dimmed.g, plain.g * 3 / 4) << "the torso dimmed";
    EXPECT_EQ(std::memcmp(before, Mesh3dMaterial_Map(Mesh3dData_Material(data, 2), 0)->color, 4), 0);
    // With -1 only glowing materials are scaled. The torso is not one of them, so it shows its
    // plain colour even at intensity 0.
    c->SetGlowIntensity(unsigned(-1), 0.0f);
    EXPECT_EQ(frame().g, plain.g);
    c->SetModulateColorByMaterial(2, 1.0f, 0.0f, 0.0f);
    RGBA_t reset{};
    c->GetModulateColorForMaterialReset(reset);
    // The reset colour is the material's own, not the tint. The material stores its bytes the
    // other way round, so red is byte 3 and alpha byte 0.
    EXPECT_EQ(reset.r, before[3]);
    EXPECT_EQ(reset.a, before[0]);
    // Flushed at once: the material keeps the colour.
    c->FlushModulateColorByMaterial(7, 0.0f, 0.0f, 1.0f);
    c->GetModulateColorForMaterialReset(reset);
    EXPECT_EQ(reset.b, 255);
    EXPECT_EQ(reset.r, 0);
    EXPECT_EQ(reset.a, 255);
    CamGame_Delete(camera);
}

TEST_F(CharacterTest, PaletteSwapShowsTheSectionOfTheSecondTextureAndIsTakenBack) {
    // Two colour-index textures: every entry of the first red, of the second blue.
    std::vector<u8> red, blue;
    for (int i = 0; i < 256; ++i) {
        red.insert(red.end(), {255, 0, 0, 255});
        blue.insert(blue.end(), {0, 0, 255, 255});
    }
    TexRomWriterOptions c8;
    c8.pixelType = TexRomPixel::kC8;
    // 64 indices make an 8 by 8 texture. Their values play no part, since the test compares the
    // palettes and not the picture.
    const std::vector<u16> indices(64, 3);
    DatasetWriter w;
    w.Part(DATASET_TEXTURE).Add(Key("pal_a"), TexRomWriter_BuildIndexed(indices, 8, 8, red, c8));
    w.Part(DATASET_TEXTURE).Add(Key("pal_b"), TexRomWriter_BuildIndexed(indices, 8, 8, blue, c8));
    ASSERT_NE(LoadDataset("palettes.wii", w.Build()), nullptr);
    auto* a = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(Key("pal_a")));
    auto* b = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(Key("pal_b")));
    ASSERT_TRUE(a && b && a->palette && b->palette);
    // A palette is 256 entries of 2 bytes, 512 in all. A texture with more than one is compared
    // over two of them, 1024 bytes.
    const u32 bytes = a->numPalettes > 1 ? 1024 : 512;
    // Both the contents and the address are kept: the address shows whether the palette was
    // swapped, the contents whether the texture's own was written to.
    const std::vector<u8> own(static_cast<u8*>(a->palette), static_cast<u8*>(a->palette) + bytes);
    void* const ownPalette = a->palette;
    Make();
    c->UpdateTexturePalette(1);
    EXPECT_EQ(a->palette, ownPalette) << "no blend set up";
    ASSERT_EQ(c->BlendTexture(Key("pal_a"), Key("pal_b"), Key("shirt")), 1); // entries 0-15
    // Cleared so that the 1 read after the swap can only come from the swap, which must have the
    // changed palette loaded again.
    a->reload = 0;
    c->UpdateTexturePalette(1);
    ASSERT_NE(a->palette, ownPalette);
    EXPECT_EQ(a->reload, 1);
    const u8* shown = static_cast<const u8*>(a->palette);
    // In each palette the first 32 bytes, entries 0 to 15, come from the second texture and the
    // other 480 from the texture's own.
    for (u32 p = 0; p < bytes; p += 512) {
        EXPECT_EQ(std::memcmp(shown + p, static_cast<const u8*>(b->palette) + p, 32), 0) << "the section";
        EXPECT_EQ(std::memcmp(shown + p + 32, own.data() + p + 32, 480), 0) << "the rest stays";
    }
    c->UpdateTexturePalette(0);
    EXPECT_EQ(a->palette, ownPalette);
    EXPECT_EQ(c->mpSavedPalette, nullptr);
    EXPECT_EQ(std::memcmp(a->palette, own.data(), bytes), 0) << "the texture's own palette untouched";

    // Sections outside the palette's 256 entries: refused, or cut at its end.
    delete c;
    c = nullptr;
    // The shipped palette descriptor has the same name as the one added below and must go first.
    // The character is deleted before that, because its own descriptor goes with the file.
    DescMgr::FlushFile(int(Key("universe.ddf")));
    AddXml(R"(<characterpalette name="defaultpalettesection">
                <palsection name="far" first="300" num="4"/><palsection name="before" first="-2" num="4"/>
                <palsection name="empty" first="0" num="0"/><palsection name="huge" first="0" num="300"/>
                <palsection name="tail" first="250" num="100"/></characterpalette>
              <character name="plain" mesh="skinfigure" skeleton="figure"/>)");
    Make("plain");
    // "far" starts past the last entry, "before" starts ahead of the first, "empty" holds no
    // entries, and "huge" asks for 300 where there are 256.
    for (const char* refused : {"far", "before", "empty", "huge"}) {
        ReportCapture capture;
        EXPECT_EQ(c->BlendTexture(Key("pal_a"), Key("pal_b"), Key(refused)), 0) << refused;
        EXPECT_NE(gReports.find("refused"), std::string::npos) << refused << gReports;
    }
    ASSERT_EQ(c->BlendTexture(Key("pal_a"), Key("pal_b"), Key("tail")), 1);
    c->UpdateTexturePalette(1);
    shown = static_cast<const u8*>(a->palette);
    for (u32 p = 0; p < bytes; p += 512) {
        // Section "tail" starts at entry 250, byte 500. Of its 100 entries only 6 fit before the
        // end at 256, so 12 bytes are taken from the second texture.
        EXPECT_EQ(std::memcmp(shown + p, own.data() + p, 500), 0) << "before the section";
        EXPECT_EQ(std::memcmp(shown + p + 500, static_cast<const u8*>(b->palette) + p + 500, 12), 0)
            << "the section, to the palette's end";
    }
    c->UpdateTexturePalette(0);
    EXPECT_EQ(a->palette, ownPalette);
}

TEST_F(CharacterTest, ASkinChangeShowsItsTextureAndReleasesTheOneItReplaced) {
    DatasetWriter w;
    w.Part(DATASET_TEXTURE).Add(Key("skin_red"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 0, 0), {}));
    w.Part(DATASET_TEXTURE)
        .Add(Key("skin_blue"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 0, 0, 255), {}));
    ASSERT_NE(LoadDataset("skins.wii", w.Build()), nullptr);
    AddXml(R"(<character name="twoskins" mesh="skinfigure" skeleton="figure">
                <skin name="skin_red" group="2"/><skin name="skin_blue" group="2"/></character>)");
    Make("twoskins");
    // Skin textures are filed by the group of their row, which is the material they replace; both
    // rows use group 2.
    ASSERT_NE(c->mapSkinTex[2], nullptr);
    EXPECT_EQ(c->mapSkinTex[2]->Key(), Key("skin_red")) << "skin 0 from loading";
    const auto shown = [&] {
        const Mesh3dMaterial* m = Mesh3dData_Material(c->GetMesh(0)->meshData, 2);
        return Mesh3dMaterial_Map(m, 0)->texture.get();
    };
    // Taken before any change of skin, to be compared at the end with what the mesh shows after
    // the character has gone.
    GLTexture* const own = shown();
    EXPECT_EQ(c->ChangeTextureIndex(2), 1) << "arrived: shown at once";
    EXPECT_EQ(shown(), GLTextureMgr::FindTexture(Key("skin_blue")));
    EXPECT_TRUE(c->IsSavedTexResolved());
    // A second change before the first was taken up: the first new texture becomes the old one.
    EXPECT_EQ(c->ChangeTextureIndex(1), 1);
    // Blue was the new texture a moment ago and is now the one being replaced. It must be held
    // until red is shown.
    EXPECT_EQ(c->mapOldSkinTex[2]->Key(), Key("skin_blue"));
    EXPECT_EQ(shown(), GLTextureMgr::FindTexture(Key("skin_red")));
    c->ForceSavedTexResolved(0);
    EXPECT_EQ(c->mapOldSkinTex[2], nullptr) << "released once shown";
    EXPECT_EQ(c->ChangeTextureIndex(3), 0) << "no third skin";
    // The mesh is shared: the character gives it back its own textures when it goes.
    Mesh3dStr* mesh = Mesh3dStr::Create(Key("skinfigure"), 0, 0);
    delete c;
    c = nullptr;
    EXPECT_EQ(Mesh3dMaterial_Map(Mesh3dData_Material(mesh->Mesh()->meshData, 2), 0)->texture.get(), own);
    mesh->Delete(0);
}

// A character that never changed its skin still draws its skin texture on its skinned mesh and its
// billboard texture on its billboard: when it goes, both shared meshes show their own textures.
TEST_F(CharacterTest, ACharacterGivesItsMeshesTheirOwnTexturesBackWhenItGoes) {
    // One box serves as both the body and the billboard, and both name "bb_own", so a texture that
    // is not given back shows up as another id.
    MeshGenOptions o;
    o.normals = true;
    o.texture = Key("bb_own");
    const MeshDataW box = MeshGen_Box(0.2f, 0.2f, 0.2f, o);
    SkinW skin;
    // Positions and normals are flat lists of floats, three to a vertex, so the index moves on by
    // 3.
    for (size_t i = 0; i + 2 < box.positions.size(); i += 3) {
        SkinVertexW v;
        std::memcpy(v.pos, &box.positions[i], sizeof v.pos);
        std::memcpy(v.nrm, &box.normals[i], sizeof v.nrm);
        skin.vertices.push_back(v);
    }
    DatasetWriter w;
    for (const char* t : {"bb_own", "bb_skin", "bb_board"})
        w.Part(DATASET_TEXTURE).Add(Key(t), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 9, 9, 9), {}));
    MeshRecordW body, board;
    body.meshData = Key("bbbody_data");
    board.meshData = Key("bbboard_data");
    w.Part(DATASET_MESH3DDATA).Add(body.meshData, MeshWriter_BuildData(box));
    w.Part(DATASET_MESH3DDATA).Add(board.meshData, MeshWriter_BuildData(box));
    w.Part(DATASET_MESH3D).Add(Key("bbbody_lod0"), MeshWriter_BuildRecord(body));
    // Level 3 gets a mesh but no skin record, and this is what makes it the billboard set.
    w.Part(DATASET_MESH3D).Add(Key("bbbody_lod3"), MeshWriter_BuildRecord(board));
    w.Part(DATASET_SKIN).Add(Key("bbbody_lod0"), SkinWriter_Build(skin));
    ASSERT_NE(LoadDataset("bbbody.wii", w.Build()), nullptr);
    AddXml(R"(<character name="bbbody" mesh="bbbody" skeleton="figure" uselod="yes">
                <skin name="bb_skin" group="0" billboard="bb_board"/></character>)");
    // Reads the id from the shared mesh in the database rather than through the character, so it
    // also works after the character has gone.
    const auto shown = [](const char* mesh) {
        const Mesh3dMaterial* m = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(Key(mesh)))->meshData->materials;
        return static_cast<TextureObject_t*>(Mesh3dMaterial_Map(m, 0)->texture.get())->id;
    };
    Make("bbbody");
    ASSERT_NE(c->GetMesh(3), nullptr);
    ASSERT_EQ(c->mapSkin[3], nullptr) << "the billboard set";
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    c->ForceSavedTexResolved(0); // as each draw of the skinned set does
    // Drawing set 3 is what puts the billboard's texture on its mesh.
    c->Render(&world, 3);
    EXPECT_EQ(shown("bbbody_lod0"), Key("bb_skin"));
    EXPECT_EQ(shown("bbbody_lod3"), Key("bb_board"));
    // Another user holds both meshes on.
    Mesh3dStr* others[2] = {Mesh3dStr::Create(Key("bbbody_lod0"), 0, 0),
                            Mesh3dStr::Create(Key("bbbody_lod3"), 0, 0)};
    delete c;
    c = nullptr;
    EXPECT_EQ(shown("bbbody_lod0"), Key("bb_own"));
    EXPECT_EQ(shown("bbbody_lod3"), Key("bb_own"));
    // The second hold is given up only after the checks, because these read the meshes.
    for (Mesh3dStr* m : others)
        m->Delete(0);
}

TEST_F(CharacterTest, LimbsAreDrawnAtTheirBonesOnceAllHaveArrivedAndOnlyThoseSelected) {
    Make("lodfigure");
    // The limb record is there, but a set counts as loaded only when the meshes of its limbs have
    // arrived.
    EXPECT_EQ(c->AreLimbsLoaded(2), 0) << "the hat's mesh is on no disc";
    delete c;
    c = nullptr;
    DatasetWriter w;
    w.Part(DATASET_TEXTURE).Add(Key("hat_tex"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 0, 0), {}));
    MeshGenOptions red;
    red.texture = Key("hat_tex");
    w.Part(DATASET_MESH3DDATA).Add(Key("hat_data"), MeshWriter_BuildData(MeshGen_Box(3, 3, 3, red)));
    MeshRecordW hat;
    hat.meshData = Key("hat_data");
    w.Part(DATASET_MESH3D).Add(Key("tinyhat"), MeshWriter_BuildRecord(hat));
    ASSERT_NE(LoadDataset("hat.wii", w.Build()), nullptr);
    CamGame* camera = CamGame_New(0, 0, 0);
    camera->cam.distance = 20;
    camera->cam.pitch = 0.2f;
    camera->cam.yaw = 0;
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetNumActiveViewports(1);
    CameraManager::BindCamera(camera, 0);
    CameraManager::SetCurrentViewport(0, 0);
    // A new character is made now that the hat's mesh can be found.
    Make("lodfigure");
    EXPECT_EQ(c->AreLimbsLoaded(2), 1);
    EXPECT_EQ(c->AreLimbsLoaded(0), 0) << "no limbs in set 0";
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    // The first update was made with set 0. The next one changes to set 2 and builds the bones
    // that the limbs hang on.
    c->SetLod(2);
    Step();
    static Character* drawn;
    static Mtx_t drawnWorld;
    drawn = c;
    drawnWorld = world;
    // The hat is attached to bone 1, so its centre is expected at row 3 of that bone's matrix.
    const V_t bone = {c->GetBoneMtx(2)[1].m[3][0], c->GetBoneMtx(2)[1].m[3][1], c->GetBoneMtx(2)[1].m[3][2]};
    const auto frame = [&] {
        ClearEfb(GXColor{90, 90, 90, 255});
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        RenderObj_AddCB(
            3, 1, [](void*) { drawn->Render(&drawnWorld, 2); }, nullptr,
            reinterpret_cast<const V_t*>(world.m[3]), 0.0f);
        RenderMgr::Render();
        return PixelAt(bone.x, bone.y, bone.z);
    };
    EXPECT_EQ(frame().r, 90) << "the hat is in the first selection set, the limbs use the second";
    // The limb record's keys are 0, "lodlimbs_lod2" and 0. Key 0 matches the first place, so it
    // picks the first set, to which the hat belongs.
    c->SetLimbsSelectionSet(0, 2); // the first selection set
    const Rgba p = frame();
    EXPECT_GT(p.r, 150) << "the red hat at its bone";
    EXPECT_LT(p.g, 60);
    // The box measures 3, so a point 4 units to the side lies outside it.
    EXPECT_EQ(PixelAt(bone.x + 4, bone.y, bone.z).r, 90) << "and only there";
    CamGame_Delete(camera);
}

// Works like EndLog, for the callback that can change a bone while the pose is evaluated.
struct BoneCall {
    int calls = 0, bone = -1;
    Character** toDelete = nullptr;
    static void Turn(int bone, void* user, const Q_t*, const Q_t*, SkelBone*) {
        auto* log = static_cast<BoneCall*>(user);
        ++log->calls;
        log->bone = bone;
        if (log->toDelete) {
            delete *log->toDelete;
            *log->toDelete = nullptr;
        }
    }
};

TEST_F(CharacterTest, ABoneCallbackRunsWhileThePoseIsEvaluatedAndMayDeleteTheCharacter) {
    Make();
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    BoneCall log;
    c->SetBoneManipulatorCB(3, BoneCall::Turn, &log);
    Step();
    // At least one call, because the test does not fix how often an update evaluates the bone.
    EXPECT_GE(log.calls, 1);
    EXPECT_EQ(log.bone, 3);
    c->SetBoneManipulatorCB(3, nullptr, nullptr);
    log.calls = 0;
    Step();
    EXPECT_EQ(log.calls, 0) << "switched off";
    // Deleted from inside the evaluation, in the update and in the pose lock.
    for (int lock = 0; lock < 2; ++lock) {
        // The first round uses the character that is still there. It is deleted in that round, so
        // the second makes a new one.
        if (!c) {
            Make();
            ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
            Step();
        }
        BoneCall killer;
        killer.toDelete = &c;
        c->SetBoneManipulatorCB(3, BoneCall::Turn, &killer);
        if (lock)
            c->ReleaseAllAnimsAndLockPose();
        else
            Step();
        EXPECT_EQ(c, nullptr) << lock;
        // One call and no more: the evaluation must stop as soon as the character has been
        // deleted.
        EXPECT_EQ(killer.calls, 1) << lock;
    }
}

TEST_F(CharacterTest, LevelOfDetailSwitchesTheEvaluatedSetAndWaitingRequestsWaitForTheEnd) {
    Make("lodfigure");
    ASSERT_NE(c->GetBones(2), nullptr);
    EXPECT_EQ(c->GetBones(1), nullptr) << "no skeleton of level 1 on the disc";
    EXPECT_EQ(c->maLimbsSelection[2], 2) << "the second selection set of the limbs";
    // Gives the place of the key among the limb record's keys, counted from 1, and 0 if the level
    // has no limbs.
    EXPECT_EQ(c->GetSelectionSetFlag(int(Key("lodlimbs_lod2")), 2), 2);
    EXPECT_EQ(c->GetSelectionSetFlag(int(Key("lodlimbs_lod2")), 0), 0) << "no limbs in set 0";
    // A key that the record does not have sets the selection to 0; the known key then restores 2.
    c->SetLimbsSelectionSet(int(Key("other")), 2);
    EXPECT_EQ(c->maLimbsSelection[2], 0);
    c->SetLimbsSelectionSet(int(Key("lodlimbs_lod2")), 2);
    EXPECT_EQ(c->maLimbsSelection[2], 2);
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    EXPECT_EQ(c->mnEvaluatedLod, 0);
    c->SetLod(2);
    Step(0, 0.5f);
    EXPECT_EQ(c->mnLod, 2);
    EXPECT_EQ(c->mnEvaluatedLod, 2);
    const Mtx_t* head = c->GetBoneByType(1);
    ASSERT_NE(head, nullptr);
    // The head is bone 6 of the figure. The address shows that the lookup by type now answers from
    // set 2 and not from the stale matrices of set 0.
    EXPECT_EQ(head, &c->GetBoneMtx(2)[6]) << "the head of set 2";
    EXPECT_GT(head->m[3][1], 1.0f);

    // A request that waits for the playing animation's end is taken in the first update after it.
    AnimTable::AnimData wait{};
    wait.mAnim = Key("figure_jump");
    // Transition 1 makes a request wait until the playing animation has ended; 0 lets it start at
    // the next update.
    wait.mnTransition = 1;
    c->SetLod(0);
    Step();
    AnimTable::AnimData now = wait;
    now.mnTransition = 0;
    ASSERT_EQ(c->SyncAnim(int(Key("figure_hit")), 0, &now, nullptr, nullptr), 1);
    Step();
    ASSERT_EQ(c->mpMainAnim->mpAnim, Anim("figure_hit"));
    ASSERT_EQ(c->SyncAnim(int(Key("figure_jump")), 0, &wait, nullptr, nullptr), 1);
    int steps = 0;
    while (c->mpMainAnim->mpAnim == Anim("figure_hit") && steps < 600) {
        // Read before the update, because the update that follows may already replace the
        // animation. As long as the flag was clear, the hit must still be playing afterwards.
        const bool ended = c->mpMainAnim->mvFlags & ANIMTREE_ENDED;
        Step();
        ++steps;
        if (!ended) {
            EXPECT_EQ(c->mpMainAnim->mpAnim, Anim("figure_hit")) << steps;
        }
    }
    EXPECT_EQ(c->mpMainAnim->mpAnim, Anim("figure_jump"));
    EXPECT_GT(steps, 10) << "it waited";
}

TEST_F(CharacterTest, MaskOverrideReplacesTheRequestsMaskUntilStoppedAndBonesReset) {
    Make();
    const auto* upper = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(Key("figure_upper")), int(Key("characterblendmask"))));
    ASSERT_NE(upper, nullptr);
    ASSERT_EQ(c->PlayAnim(kHit, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    ASSERT_EQ(c->mpMaskAnim->mpAnim, Anim("figure_hit")) << "the request's mask animation";
    EXPECT_EQ(c->mpMasker->mpMask, upper);
    EndLog log;
    c->PlayMaskOverrideAnim(int(Key("figure_jump")), nullptr, 0, EndLog::Ended, &log, 1, 0, 1);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(c->mbOverrideActive, 1);
    EXPECT_EQ(c->mpMaskAnim->mpAnim, Anim("figure_jump"));
    // The override was given no mask, so it also covers the request's mask with null.
    EXPECT_EQ(c->mpMasker->mpMask, nullptr);
    // This override does not run by time. Its animation is held at the aim position, so the leaf's
    // time must be exactly 0.5 after an update.
    c->mfMaskAimPos = 0.5f;
    Step();
    EXPECT_EQ(c->mpMaskAnim->mfTime, 0.5f) << "held";
    c->StopMaskOverrideAnim();
    EXPECT_EQ(c->mbOverrideActive, 0);
    // Stopping gives the leaf and the masker back what the request had, without a new request.
    EXPECT_EQ(c->mpMaskAnim->mpAnim, Anim("figure_hit")) << "the request's mask back";
    EXPECT_EQ(c->mpMasker->mpMask, upper);
    EXPECT_EQ(c->mCurOverrideAnim, 0);

    // Fresh poses of the skeleton, the tree pointed at them, the mask released.
    const BoneArray* old = c->mapPose[0];
    c->ResetAllBones();
    EXPECT_NE(c->mapPose[0], old);
    EXPECT_EQ(c->mpMaskAnim->mpAnim, nullptr);
    Step(0, 0.1f);
    EXPECT_EQ(c->mnEvaluatedLod, 0);
    // The tree must write into the new pose, since the old one no longer belongs to the character.
    EXPECT_EQ(c->mpMainAnim->mpDest, c->mapPose[0]);
}

// The sample figure goes limp through its own ragdoll descriptor: the bodies take over set 0's bones
// and the figure falls to the ground; a second activation changes nothing.
TEST_F(CharacterTest, RagdollTakesOverTheBonesAndTheFigureFalls) {
    HavokPhysics::Create(200, -9.8f);
    // The box is given by its half extents. Centred at y -0.5 and half a unit thick each way, it
    // has its top at y 0, the height of the figure's feet.
    hkpShape* groundShape = new hkpBoxShape(hkVector4(20, 0.5f, 20));
    hkpRigidBodyCinfo g;
    g.m_shape = groundShape;
    g.m_position.set(0, -0.5f, 0);
    g.m_motionType = hkpMotion::MOTION_FIXED;
    g.m_collisionFilterInfo = HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0);
    hkpRigidBody* ground = new hkpRigidBody(g);
    HavokPhysics::GetWorld()->addEntity(ground);
    Make();
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    Step();
    const float headBefore = c->GetBoneByType(1)->m[3][1];
    EXPECT_GT(headBefore, 1.2f);
    const V_t still{};
    c->ActivateRagDoll(&world, &still, 0, 0, nullptr);
    RagDoll* r = c->GetRagDoll();
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->GetBody(0), nullptr);
    c->ActivateRagDoll(&world, &still, 0, 0, nullptr);
    EXPECT_EQ(c->GetRagDoll(), r);
    // Three seconds of falling. The physics moves first in each round, so that the character's
    // update reads the new positions of the bodies.
    for (int i = 0; i < 180; ++i) {
        HavokPhysics::Update(1.0f / 60);
        c->Update(&world, 1.0f / 60, 0, 0);
    }
    EXPECT_LT(c->GetBoneByType(1)->m[3][1], 0.6f) << "the head lies near the ground";
    EXPECT_EQ(c->mnLod, 0);
    // The character must go before the physics world is destroyed, and its bodies with it: only
    // the ground is left to count.
    delete c; // the ragdoll's bodies leave the world with it
    c = nullptr;
    EXPECT_EQ(int(HavokPhysics::GetWorld()->getRigidBodies().size()), 1);
    // Gives up the test's own references to the ground and its shape.
    ground->removeReference();
    groundShape->removeReference();
    HavokPhysics::Destroy();
}

TEST_F(CharacterTest, APersonMakesItsCharacterAndEndsIt) {
    const PersonSimDesc* desc = PersonSimDesc_Find(Key("figure_person"));
    ASSERT_NE(desc, nullptr);
    PersonSim* person = new PersonSim; // script-visible objects live in engine memory
    ASSERT_NE(person, nullptr);
    const V_t pos{{0, 1, 0}};
    for (int cycle = 0; cycle < 2; ++cycle) { // pooled: made live again after its end
        SCOPED_TRACE(cycle);
        person->Create(&pos, 0, desc, Desc("samplefigure"), int(Key("figure")), 0, 1, 1, 0, 0, nullptr,
                       nullptr, 0);
        Character* made = person->mpCharacter;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->mpDesc, Desc("samplefigure"));
        // Notes from the character's animations must reach the person that made it, so both the
        // function and its user pointer are checked.
        EXPECT_EQ(made->mpNoteCB, &PersonSim::NoteTrackCB);
        EXPECT_EQ(made->mpNoteCBData, person);
        EXPECT_NE(person->mpLocoMotion, nullptr);
        person->Loaded();
        person->ChangeAnimTable(int(Key("figure")));
        person->Update(1.0f / 30);
        // Destroy ends the character and the movement object but not the person itself, which the
        // second round uses again.
        person->Destroy();
        EXPECT_EQ(person->mpCharacter, nullptr);
        EXPECT_EQ(person->mpLocoMotion, nullptr);
    }
    delete person;
}

TEST_F(CharacterTest, ARefusedMaskOverrideHoldsNothingToGiveBack) {
    // The cache full of streamed animations in use; the override asks for one more.
    std::vector<std::string> names;
    // One name more than the cache has entries; the last is kept back for the request that must
    // fail.
    for (int i = 0; i <= SkelAnimCache::kNumEntries; ++i)
        names.push_back("stream" + std::to_string(i));
    StreamAnims(names);
    const auto key = [&](int i) { return int(Key(names[size_t(i)].c_str())); };
    for (int i = 0; i < SkelAnimCache::kNumEntries; ++i)
        ASSERT_TRUE(SkelAnimCache::GetAnim(key(i), nullptr, nullptr));
    Make();
    const int last = key(SkelAnimCache::kNumEntries);
    const int refused = SkelAnimCache::mnRefused;
    c->PlayMaskOverrideAnim(last, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(SkelAnimCache::mnRefused, refused + 1);
    // The refused request must leave no pending key. Stopping the override would otherwise release
    // an animation that the character never got.
    EXPECT_EQ(c->mPendingOverrideAnim, 0);
    // Room is made and another user gets that animation; the override is then stopped.
    SkelAnimCache::ReleaseAnim(key(0), nullptr, nullptr, 1);
    struct Other {
        SkelAnim* anim = nullptr;
        static void Ready(void* user, SkelAnim* anim) { static_cast<Other*>(user)->anim = anim; }
    } other;
    ASSERT_TRUE(SkelAnimCache::GetAnim(last, Other::Ready, &other));
    ASSERT_TRUE(env->RunUntil([&] { return other.anim != nullptr; }));
    c->StopMaskOverrideAnim();
    // Called before the two counters are read, so that they describe the cache as it is now.
    SkelAnimCache::DPrintStats(0, -1);
    // Had the stop released an animation it did not hold, the other user's entry would now be
    // counted as idle.
    EXPECT_EQ(SkelAnimCache::mnIdle, 0) << "the other user's animation stays in use";
    EXPECT_EQ(SkelAnimCache::mnInUse, SkelAnimCache::kNumEntries);
    delete c;
    c = nullptr;
    // Entry 0 was released earlier, so the loop below starts at 1.
    SkelAnimCache::ReleaseAnim(last, nullptr, nullptr, 1);
    for (int i = 1; i < SkelAnimCache::kNumEntries; ++i)
        SkelAnimCache::ReleaseAnim(key(i), nullptr, nullptr, 1);
}

// A mask override stopped after a reset leaves the mask leaf empty: the request's streamed mask animation
// went with the reset, and the cache has since streamed others into its memory.
TEST_F(CharacterTest, AnOverrideStoppedAfterAResetDoesNotPutBackTheReleasedMaskAnimation) {
    // The name at 0 is the mask animation; names 1 to kNumEntries fill the cache later on.
    std::vector<std::string> names = {"m_mask"};
    for (int i = 0; i < SkelAnimCache::kNumEntries; ++i)
        names.push_back("fill" + std::to_string(i));
    StreamAnims(names);
    Make();
    const auto* upper = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(Key("figure_upper")), int(Key("characterblendmask"))));
    ASSERT_NE(upper, nullptr);
    // The main animation is in a dataset but the mask is streamed, so the request starts some
    // updates later, when the mask arrives.
    ASSERT_EQ(c->PlayAnim(int(Key("figure_hit")), int(Key("m_mask")), upper, 0, nullptr, nullptr, 0, 1,
                          nullptr, nullptr, 0, 0, 0, 1),
              1);
    ASSERT_TRUE(env->RunUntil([&] {
        Step();
        return c->mnPlaying >= 0;
    }));
    ASSERT_NE(c->mpMaskAnim->mpAnim, nullptr) << "the streamed mask animation plays";
    // The reset releases the streamed mask animation, and mCurMaskAnim becomes 0 to show that it
    // is no longer held.
    c->ResetAllBones();
    ASSERT_EQ(c->mCurMaskAnim, 0);
    // Every cache entry taken by another animation: the released one is evicted.
    struct Count {
        int n = 0;
        static void Ready(void* user, SkelAnim*) { ++static_cast<Count*>(user)->n; }
    } count;
    const int refused = SkelAnimCache::mnRefused;
    for (int i = 1; i <= SkelAnimCache::kNumEntries; ++i)
        ASSERT_TRUE(SkelAnimCache::GetAnim(int(Key(names[size_t(i)].c_str())), Count::Ready, &count));
    ASSERT_TRUE(env->RunUntil([&] { return count.n == SkelAnimCache::kNumEntries; }));
    // No request was refused, so the cache found room for as many new animations as it has
    // entries. The old mask's entry must have been reused.
    ASSERT_EQ(SkelAnimCache::mnRefused, refused);
    for (int i = 1; i <= SkelAnimCache::kNumEntries; ++i)
        SkelAnimCache::ReleaseAnim(int(Key(names[size_t(i)].c_str())), Count::Ready, &count, 1);

    // The override covers an empty mask leaf. Stopping it must bring back the empty leaf, not the
    // address remembered from before the reset.
    c->PlayMaskOverrideAnim(int(Key("figure_jump")), nullptr, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(c->mbOverrideActive, 1);
    c->StopMaskOverrideAnim();
    EXPECT_EQ(c->mpMaskAnim->mpAnim, nullptr) << "nothing to give back until the next request";
    ASSERT_EQ(c->PlayAnim(kHit, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    EXPECT_EQ(c->mpMaskAnim->mpAnim, Anim("figure_hit")) << "the next request's mask animation";
}

TEST_F(CharacterTest, ARagdollKeyNamingAnotherKindOfDescriptorIsReportedAndNotBuiltFrom) {
    AddXml(R"(<character name="selfragdoll" mesh="skinfigure" skeleton="figure" ragdoll="selfragdoll"/>
              <character name="maskragdoll" mesh="skinfigure" skeleton="figure" ragdoll="figure"/>)");
    HavokPhysics::Create(200, -9.8f);
    // Without a ragdoll descriptor the ragdoll is built from its own tables, as for no key at all.
    float masses[3] = {};
    const char* names[] = {"nocull", "selfragdoll", "maskragdoll"};
    // Round 0 has no ragdoll key and gives the mass to compare with. The others name a character
    // and some other descriptor called "figure", so they must be reported and give the same body.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        Make(names[i]);
        ReportCapture capture;
        const V_t still{};
        c->ActivateRagDoll(&world, &still, 0, 0, nullptr);
        ASSERT_NE(c->GetRagDoll(), nullptr);
        ASSERT_NE(c->GetRagDoll()->GetBody(0), nullptr);
        masses[i] = c->GetRagDoll()->GetBody(0)->getMass();
        if (i) { EXPECT_NE(gReports.find(names[i]), std::string::npos) << gReports; }
        // Deleted in every round, because the physics world is destroyed before TearDown runs.
        delete c;
        c = nullptr;
    }
    EXPECT_GT(masses[0], 0.0f);
    EXPECT_LT(masses[0], 1000.0f);
    EXPECT_EQ(masses[1], masses[0]);
    EXPECT_EQ(masses[2], masses[0]);
    HavokPhysics::Destroy();
}

TEST_F(CharacterTest, ALevelOfDetailLargerThanSetZeroIsSkinnedAndDrawnWithinTheBuffers) {
    // Set 0 a small box on the root bone, set 1 the figure's whole body.
    MeshGenOptions o;
    o.normals = true;
    MeshDataW box = MeshGen_Box(0.2f, 0.2f, 0.2f, o);
    SkinW boxSkin;
    for (size_t i = 0; i + 2 < box.positions.size(); i += 3) {
        SkinVertexW v;
        std::memcpy(v.pos, &box.positions[i], sizeof v.pos);
        std::memcpy(v.nrm, &box.normals[i], sizeof v.nrm);
        boxSkin.vertices.push_back(v);
    }
    const SkinFigure body = SkinFigureGen_Build(Key(kSkinFigureName));
    DatasetWriter w;
    MeshRecordW r0, r1;
    r0.meshData = Key("lodbody0");
    r1.meshData = Key("lodbody1");
    w.Part(DATASET_MESH3DDATA).Add(r0.meshData, MeshWriter_BuildData(box));
    w.Part(DATASET_MESH3DDATA).Add(r1.meshData, MeshWriter_BuildData(body.data));
    w.Part(DATASET_MESH3D).Add(Key("lodbody_lod0"), MeshWriter_BuildRecord(r0));
    w.Part(DATASET_MESH3D).Add(Key("lodbody_lod1"), MeshWriter_BuildRecord(r1));
    w.Part(DATASET_SKIN).Add(Key("lodbody_lod0"), SkinWriter_Build(boxSkin));
    w.Part(DATASET_SKIN).Add(Key("lodbody_lod1"), SkinWriter_Build(body.skin));
    w.Part(DATASET_BONES).Add(Key("figure_lod1"), AnimW_BoneArray(FigureGen_Bones(), FigureGen_Markers()));
    ASSERT_NE(LoadDataset("lodbody.wii", w.Build()), nullptr);
    AddXml(R"(<character name="lodbody" mesh="lodbody" skeleton="figure" uselod="yes"/>)");
    const int bodyVertices = int(body.skin.vertices.size());
    // The test rests on set 1 having more vertices than set 0: buffers sized from set 0 alone
    // would be too small.
    ASSERT_GT(bodyVertices, int(boxSkin.vertices.size()));

    ReportCapture capture;
    Make("lodbody");
    ASSERT_NE(c->mapSkin[1], nullptr);
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Step();
    c->Render(&world, 0);
    c->SetLod(1);
    // Skinning alternates between two buffers, so three rounds write the large body into both of
    // them.
    for (int i = 0; i < 3; ++i) {
        Step();
        c->Render(&world, 1);
    }
    EXPECT_GE(c->mnVertices, bodyVertices);
    // A set that does not fit is reported and left out, so the test looks for these words as well
    // as at the vertices.
    EXPECT_EQ(gReports.find("not skinned"), std::string::npos) << gReports;
    EXPECT_EQ(gReports.find("not drawn"), std::string::npos) << gReports;
    // The body's last vertex is skinned: its foot or hand lies away from the origin.
    const V_t& last = c->mapPositions[c->mnVertexBuffer][bodyVertices - 1];
    EXPECT_GT(std::fabs(last.x) + std::fabs(last.y) + std::fabs(last.z), 0.05f);
}

TEST_F(CharacterTest, AMirroredCharacterShowsItsOutsideAndTheDrawLeavesNoObjectMatrix) {
    CamGame* camera = CamGame_New(0, 0, 0);
    camera->cam.distance = 20;
    camera->cam.pitch = 0.2f;
    camera->cam.yaw = 0;
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetNumActiveViewports(1);
    CameraManager::BindCamera(camera, 0);
    CameraManager::SetCurrentViewport(0, 0);
    Make();
    ASSERT_EQ(c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
    Mtx_Translate(&world, 1, 0, 0);
    const GXColor bg{90, 90, 90, 255};
    Rgba seen[2];
    for (int mirror : {0, 1}) {
        SCOPED_TRACE(mirror);
        // Mirroring reverses the winding of the triangles, so the draw must cull the other side or
        // the inside of the body would show.
        c->mbMirror = s8(mirror);
        Step();
        ClearEfb(bg);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        // A matrix left by some earlier draw. The character's draw must end with no object matrix
        // set, whatever was there before.
        Mtx_t stale;
        PSMTX44Identity(&stale);
        wiiglSetCurrentObjectMatrix(&stale);
        HostCallLog_Enable(true);
        // The first Take throws away what was logged before, so the second returns the calls of
        // this draw alone.
        HostCallLog_Take();
        c->Render(&world, 0);
        const std::vector<std::string> log = HostCallLog_Take();
        HostCallLog_Enable(false);
        EXPECT_EQ(wiiglGetCurrentObjectMatrixTransposed(), nullptr);
        // In GX, cull mode 2 is back-face culling. It must appear for the mirrored character only.
        const bool culledBack = std::find(log.begin(), log.end(), "GXSetCullMode(2)") != log.end();
        EXPECT_EQ(culledBack, mirror == 1);
        seen[mirror] = PixelAt(1, 1.3f, 0);
        EXPECT_FALSE(seen[mirror].r == bg.r && seen[mirror].g == bg.g && seen[mirror].b == bg.b);
    }
    // The chest's front, lit alike either way.
    EXPECT_NEAR(seen[1].r, seen[0].r, 8);
    EXPECT_NEAR(seen[1].g, seen[0].g, 8);
    EXPECT_NEAR(seen[1].b, seen[0].b, 8);
    CamGame_Delete(camera);
}

// Every callback a character runs ends, in turn, the character itself, a neighbour and the
// character whose callback the same walk runs next (the animation cache calls the requests
// waiting for one streamed animation one after the other); the rest go on drawing.
TEST_F(CharacterTest, EveryCallbackMayEndItsOwnerANeighbourOrTheNextInItsWalk) {
    StreamAnims({"shared"});
    enum Kind { kEnd, kOverride, kNote, kBone, kStreamedEnd };
    // The values are also indices into slots: the owner is 0, the neighbour 1 and the next in the
    // walk 2.
    enum Victim { kSelf, kNeighbour, kNext };
    // Static, because the callbacks below are plain function pointers and cannot capture.
    static Character* slots[3]; // the owner, a neighbour, the next one
    static int victim, calls;
    const auto end = [](Character*, void*, const SkelAnim*) {
        ++calls;
        delete slots[victim];
        slots[victim] = nullptr;
    };
    const auto note = [](KeyNote*, void*) {
        // Later notes or bone calls must not delete again, so only the first call acts. The count
        // still grows.
        if (calls++) return; // the first note ends its victim
        delete slots[victim];
        slots[victim] = nullptr;
    };
    const auto bone = [](int, void*, const Q_t*, const Q_t*, SkelBone*) {
        if (calls++) return;
        delete slots[victim];
        slots[victim] = nullptr;
    };
    const char* kinds[] = {"end", "override", "note", "bone", "streamed end"};
    const char* victims[] = {"self", "neighbour", "next"};
    for (int k = kEnd; k <= kStreamedEnd; ++k)
        for (int v = kSelf; v <= kNext; ++v) {
            SCOPED_TRACE(testing::Message() << kinds[k] << " ends " << victims[v]);
            victim = v;
            calls = 0;
            for (int i = 0; i < 3; ++i) {
                // The plus sign turns the lambda into a function pointer, so that it can stand
                // opposite nullptr in the choice. Only the owner gets the note callback.
                slots[i] = new Character(Desc("samplefigure"), int(Key("figure")), i == 0 ? +note : nullptr,
                                         nullptr, 0);
                slots[i]->Loaded();
                // In these two cases the characters start without an animation: the streamed one
                // is to be their first, and the walk is started further down.
                if (k == kStreamedEnd || k == kNote) continue;
                slots[i]->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr);
                slots[i]->Update(&world, 1.0f / 30, 0, 0);
            }
            // Kept apart from the array, because the callback may clear slots[0] while a call on
            // the owner is still running.
            Character* owner = slots[0];
            switch (k) {
            case kEnd:
                owner->PlayAnim(kRun, 0, 0, +end, nullptr, nullptr, nullptr);
                owner->Update(&world, 1.0f / 30, 0, 0);
                break;
            case kOverride:
                owner->PlayMaskOverrideAnim(int(Key("figure_hit")), nullptr, 10, +end, nullptr, 0, 1, 0);
                break;
            case kNote:
                owner->PlayAnim(kWalk, 0, 0, nullptr, nullptr, nullptr, nullptr);
                for (int i = 0; i < 120 && !calls; ++i)
                    for (Character*& s : slots) // an owner's update loop, read again after each
                        if (s) s->Update(&world, 1.0f / 30, 1.5f, 0);
                break;
            case kBone:
                owner->SetBoneManipulatorCB(3, +bone, nullptr);
                for (Character*& s : slots)
                    if (s) s->Update(&world, 1.0f / 30, 0, 0);
                break;
            case kStreamedEnd:
                // The next one asks first: the cache calls the newest request first.
                for (int i : {2, 0}) {
                    slots[i]->PlayAnim(int(Key("shared")), 0, nullptr, 0, i == 0 ? +end : nullptr, nullptr, 0, 1,
                                       nullptr, nullptr, 0, 0, 0, 1);
                    slots[i]->Update(&world, 1.0f / 30, 0, 0);
                }
                // The arrival is what starts the walk over the waiting requests. The owner is
                // called first and may delete slot 2 while its request is still in the list.
                ASSERT_TRUE(env->RunUntil([&] { return calls > 0; }));
                break;
            }
            EXPECT_GT(calls, 0);
            EXPECT_EQ(slots[v], nullptr);
            // Three more updates and draws for those still alive would bring out any link to the
            // deleted one.
            for (int f = 0; f < 3; ++f)
                for (Character* s : slots)
                    if (s) {
                        s->Update(&world, 1.0f / 30, 0, 0);
                        s->Render(&world, 0);
                    }
            if (k == kStreamedEnd && v != kNext) {
                ASSERT_NE(slots[kNext], nullptr);
                EXPECT_EQ(slots[kNext]->mCurAnim, int(Key("shared"))) << "the next request still arrives";
            }
            for (Character*& s : slots) {
                delete s;
                s = nullptr;
            }
            SkelAnimCache::DPrintStats(0, -1);
            // With the three characters gone, none of their requests may still count as in use.
            EXPECT_EQ(SkelAnimCache::mnInUse, 0) << "every request given back";
        }
}

} // namespace character_test

namespace character_test {
namespace {

// The animation each leaf of the tree plays is one the character holds: the request's, the override's
// or the additive one; nothing released is played.
void ExpectOnlyHeldAnimations(const Character* c) {
    // Key 0 means that the character holds nothing, which gives null. The key is looked up in the
    // loaded datasets, so this check does not suit streamed animations.
    auto held = [](int key) {
        return key ? static_cast<const SkelAnim*>(DB_GetSkelAnim(u32(key))) : nullptr;
    };
    // While an override is active the mask leaf belongs to it; otherwise it belongs to the
    // request.
    const SkelAnim* mask = c->mbOverrideActive ? held(c->mCurOverrideAnim) : held(c->mCurMaskAnim);
    EXPECT_TRUE(!c->mpMainAnim->mpAnim || c->mpMainAnim->mpAnim == held(c->mCurAnim));
    EXPECT_TRUE(!c->mpMaskAnim->mpAnim || c->mpMaskAnim->mpAnim == mask);
    EXPECT_TRUE(!c->mbAddAnimActive || c->mpAddAnim->mpAnim == held(c->mCurAddAnim));
    EXPECT_TRUE(c->mCurMaskAnim || !c->mpReqMaskAnim) << "no released mask animation to put back";
}

// Copies set 0's bone matrices as one flat list, 16 floats to a bone. Set 0 must have been
// evaluated before.
std::vector<float> Pose(const Character* c) {
    const int n = BoneArray_NumBones(c->GetBones(0));
    const float* m = &c->GetBoneMtx(0)[0].m[0][0];
    return std::vector<float>(m, m + 16 * n);
}

} // namespace

// Every kind of animation a character plays (table and direct requests, synced requests, mask overrides
// by animation and by move, the additive animation), played, stopped each way it can be, and played
// again: the second play poses as the first, and only animations the character holds are played.
TEST_F(CharacterTest, EveryAnimationKindPlayedStoppedAndPlayedAgainPosesAsTheFirstTime) {
    const auto* upper = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(Key("figure_upper")), int(Key("characterblendmask"))));
    ASSERT_NE(upper, nullptr);
    const int jump = int(Key("figure_jump")), kick = int(Key("figure_kick")), hit = int(Key("figure_hit"));
    AnimTable::AnimData synced{};
    synced.mMoveMood = -1;
    // A way to play something and a way to stop it. The character is passed in because a new one
    // is made for each kind.
    struct Kind {
        const char* name;
        std::function<void(Character*)> play, stop;
    };
    const std::vector<Kind> kinds = {
        {"table request, replaced",
         [](Character* c) { c->PlayAnim(kRun, 0, 0, nullptr, nullptr, nullptr, nullptr); },
         [](Character* c) { c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"direct request with a mask, replaced",
         [&](Character* c) {
             c->PlayAnim(kick, hit, upper, 0, nullptr, nullptr, 0, 1, nullptr, nullptr, 0, 0, 0, 1);
         },
         [&](Character* c) {
             c->PlayAnim(jump, 0, nullptr, 0, nullptr, nullptr, 0, 1, nullptr, nullptr, 0, 0, 0, 1);
         }},
        {"direct request, bones reset",
         [&](Character* c) {
             c->PlayAnim(kick, hit, upper, 0, nullptr, nullptr, 0, 1, nullptr, nullptr, 0, 0, 0, 1);
         },
         [](Character* c) {
             c->ResetAllBones();
             c->PlayAnim(kIdle, 0, 0, nullptr, nullptr, nullptr, nullptr);
         }},
        {"synced request, replaced", [&](Character* c) { c->SyncAnim(kick, 0, &synced, nullptr, nullptr); },
         [&](Character* c) { c->SyncAnim(jump, 0, &synced, nullptr, nullptr); }},
        {"override, stopped",
         [&](Character* c) { c->PlayMaskOverrideAnim(jump, upper, 0, nullptr, nullptr, 1, 0, 0); },
         [](Character* c) { c->StopMaskOverrideAnim(); }},
        {"override by move, stopped",
         [&](Character* c) { c->PlayMaskOverrideAnim(kHit, 0, upper, nullptr, nullptr); },
         [](Character* c) { c->StopMaskOverrideAnim(); }},
        {"override, bones reset",
         [&](Character* c) { c->PlayMaskOverrideAnim(jump, upper, 0, nullptr, nullptr, 1, 0, 0); },
         [](Character* c) { c->ResetAllBones(); }},
        {"override, bones reset, then stopped",
         [&](Character* c) { c->PlayMaskOverrideAnim(jump, upper, 0, nullptr, nullptr, 1, 0, 0); },
         [](Character* c) {
             c->ResetAllBones();
             c->StopMaskOverrideAnim();
         }},
        {"override, mask released",
         [&](Character* c) { c->PlayMaskOverrideAnim(jump, upper, 0, nullptr, nullptr, 1, 0, 0); },
         [](Character* c) { c->ReleaseMaskAnim(); }},
        {"additive, run out", [&](Character* c) { c->PlayAddAnim(hit); }, [](Character*) {}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Make();
        c->SetAnimSpeed(0); // requests and overrides hold their first frame: the poses compare
        c->mpMaskAnim->mfSpeed = 0;
        // A request with a mask animation of its own, for the overrides to cover and give back.
        ASSERT_EQ(c->PlayAnim(kHit, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
        Step();
        std::vector<float> poses[2];
        // The play and stop are done twice on the same character. Anything left over from the
        // first stop would change the second pose.
        for (std::vector<float>& pose : poses) {
            k.play(c);
            // 40 updates, or 1.3 seconds, lie between the request and the pose that is compared.
            for (int i = 0; i < 40; ++i)
                Step();
            ExpectOnlyHeldAnimations(c);
            pose = Pose(c);
            k.stop(c);
            // 200 updates are over 6 seconds, long enough for the additive animation to run out by
            // itself, since its stop does nothing.
            for (int i = 0; i < 200; ++i)
                Step();
            ExpectOnlyHeldAnimations(c);
            EXPECT_EQ(c->mPendingOverrideAnim, 0);
            // Some of the ways to stop may leave the override running, so its key and callback are
            // checked only when it is no longer active.
            if (!c->mbOverrideActive) {
                EXPECT_EQ(c->mCurOverrideAnim, 0) << "a stopped override holds nothing";
                EXPECT_EQ(c->mpOverrideCB, nullptr);
            }
        }
        // Compared exactly: with the animations held still, both rounds go through the same
        // arithmetic.
        EXPECT_EQ(poses[1], poses[0]);
        delete c;
        c = nullptr;
    }
}

} // namespace character_test
