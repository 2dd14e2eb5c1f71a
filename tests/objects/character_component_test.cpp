// The character component: script animations with their loop counts and end callbacks, the start,
// stop, create and destroy messages, and objects hung on the character's markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/anim_dataset.h"
#include "anim/anim_descs.h"
#include "anim/anim_track.h"
#include "anim/bone_array.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "anim/skel_anim_cache.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "objects/character_component.h"
#include "tests/objects/level_fixture.h"
#include "tools/lib/anim_writer.h"
#include "render/mesh3d.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace character_component_test {
namespace {
using Cinder::Crc32;

constexpr float kDt = 1.0f / 60;
constexpr u32 kHand = 0x13CD95FD; // the marker key of marker id 0x21

// The end callbacks heard: the object's table and the loop count.
struct EndCall {
    VM::VMObject* table;
    float count;
};
std::vector<EndCall> gEnds;
void Ended(int nargs, int result) {
    gEnds.push_back({nargs > 0 && VM::IsTable(0) ? VM::GetTable(0) : nullptr, nargs > 1 ? VM::GetNumber(1) : -1});
    VM::ReturnNil(result);
}

class CharacterComponentTest : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        DescMgr::Create(0x40000);
        CharacterDesc_Register();
        AnimTableDesc_Register();
        const std::string doc = R"(<descriptors><character name="stick" mesh="stickbox" skeleton="stick" limbs="sticklimbs"/></descriptors>)";
        ASSERT_GT(DescMgr::AddXML(doc.data(), int(doc.size()), int(K("stick.ddf"))), 0);
        DescMgr::Fixup();
        // A root, a pelvis a unit above it with the hand marker half a unit above that.
        std::vector<BoneW> bones(2);
        bones[0].type = 30;
        bones[1].type = 31;
        bones[1].parent = 0;
        bones[1].pos = {{0, 1, 0}};
        std::vector<MarkerW> markers(1);
        markers[0].parent = 1;
        markers[0].id = 0x21;
        markers[0].pos = {{0, 0.5f, 0}};
        DatasetWriter w;
        w.Part(DATASET_BONES).Add(K("stick_lod0"), AnimW_BoneArray(bones, markers));
        AddAnim(w, "wave", 1.0f);
        w.Part(DATASET_MESH3DDATA).Add(K("stickbox_lod0_data"), MeshWriter_BuildData(MeshGen_Box(0.2f, 2, 0.2f, {})));
        MeshRecordW mesh;
        mesh.meshData = K("stickbox_lod0_data");
        w.Part(DATASET_MESH3D).Add(K("stickbox_lod0"), MeshWriter_BuildRecord(mesh));
        // The box drawn as a limb on the pelvis: the pose is worked out for it.
        LimbW limb;
        PSMTX44Identity(&limb.mtx);
        limb.meshKey = K("stickbox_lod0");
        limb.bone = 1;
        const uint32_t limbKeys[3] = {K("sticklimbs_lod0"), 0, 0};
        w.Part(DATASET_LIMBS).Add(K("stick_lod0"), AnimW_Limbs({limb}, limbKeys));
        // A hat of its own, created as a placed instance.
        Anim_RegisterDatasetFixups();
        Render_RegisterDatasetFixups();
        ASSERT_NE(Streams()->LoadDataset("stick.wii", w.Build()), nullptr);
        RomInstanceWriter r;
        r.key = K("hat01");
        r.archetype = K("hat");
        DatasetWriter ds;
        ds.Part(DATASET_INSTANCE).Add(r.key, r.Take());
        ASSERT_NE(Streams()->LoadDataset("hats", ds.Build()), nullptr);
        SkelAnimCache::Create();
        for (const char* n : {"ear", "hatear", "show", "hide", "make", "unmake", "start", "stop"})
            K(n);
        Archetypes(R"(<archetype name="actor"><component name="body" type="character"><int name="isactive" value="1"/>
            <crc32 name="characterdesc" value="stick"/><crc32 name="startmessage" value="show"/>
            <crc32 name="stopmessage" value="hide"/><crc32 name="createmessage" value="make"/>
            <crc32 name="destroymessage" value="unmake"/></component>
            <component name="ear" type="testcomp"/></archetype>
            <archetype name="hat"><component name="hatear" type="testcomp"/></archetype>)");
        gEnds.clear();
        DScriptMgr::AddFunction("ended", -1, Ended, nullptr);
    }
    void TearDown() override {
        ComponentContainerMgr::Flush();
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
        CharacterComponent::DestroyKestrelClass(); // the class table goes with this test's script machine
        SkelAnimCache::Destroy();
        DescMgr::Destroy();
        gEnds.clear();
        LevelTest::TearDown();
    }
    static void AddAnim(DatasetWriter& w, const char* name, float seconds) {
        const u32 first = u32(w.Part(DATASET_ANIMTRACK).Count());
        w.Part(DATASET_ANIMTRACK)
            .Add(K(name) ^ 1u, AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(seconds * 4800, {0, 0, 0, 1}).Bytes());
        SkelAnimW a;
        a.end = seconds * 4800;
        a.slots = {{-1, int(first), -1, 31}};
        w.Part(DATASET_SKELANIM).Add(K(name), AnimW_SkelAnimDataset(a));
    }
    // The actor's object at the place, its character loaded and set up.
    CharacterComponent* Actor(Mtx_t at = At(0, 0, 0)) {
        ComponentContainer* c = Make("actor", int(K("actor1")), 0, nullptr, at);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        auto* cc = Get<CharacterComponent>(c);
        Run(3);
        EXPECT_TRUE(cc->GetFlags() & CharacterComponent::F_SETUP);
        return cc;
    }
    // Frames of the components' updates and the script's delayed calls.
    static void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            Streams()->Frame();
            ComponentContainerMgr::Update(kDt);
            Frames(1, kDt);
            DScriptMgr::ExecuteDelayedCalls();
        }
    }
    // The start and stop messages the hat heard.
    static std::vector<std::string> Told() {
        std::vector<std::string> out;
        for (const std::string& m : Heard("hatear"))
            if (m == "start" || m == "stop") out.push_back(m);
        return out;
    }
    // "playanim" as a script calls it: the animation's key, then the numbers given (loops, ...),
    // with the end callback third when asked.
    static void PlayAnim(CharacterComponent* cc, const char* anim, float loops, bool callback) {
        VM::VarType* f = VM::GetTableVar(cc->GetKestrelClass(), Crc32("playanim"));
        ASSERT_TRUE(f && VM::IsFunction(f));
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, cc->GetKestrelTable());
        VM::GetStack(safe + 1)->Set(VM::TYPE_USERDATA, K(anim));
        VM::SetNumber(safe + 2, loops);
        int n = 3;
        if (callback) VM::SetFunction(VM::GetStack(safe + n++), VM::GetVar(Crc32("ended"))->Object());
        VM::SetNil(safe + n);
        VM::Call(f->Object(), safe, n, safe + n);
    }
};

} // namespace

TEST_F(CharacterComponentTest, AScriptAnimationPlaysItsLoopsCallingBackAfterEachAndLoopsForEverForZeroOrAboveAHundred) {
    const struct {
        float loops;
        int plays; // 0: for ever
    } cases[] = {{1, 1}, {2, 2}, {258, 2}, {0, 0}, {101, 0}, {255, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loops);
        gEnds.clear();
        CharacterComponent* cc = Actor();
        ASSERT_NE(cc, nullptr);
        PlayAnim(cc, "wave", c.loops, true);
        Run(30); // half a second in: nothing has ended
        EXPECT_TRUE(gEnds.empty());
        EXPECT_TRUE(cc->IsAnimPlaying());
        Run(60 * 4); // four seconds on: four passes of the one-second animation had time to end
        const size_t ends = c.plays ? size_t(c.plays) : 4;
        ASSERT_EQ(gEnds.size(), ends);
        for (size_t i = 0; i < ends; ++i) {
            EXPECT_EQ(gEnds[i].table, cc->GetContainer()->GetKestrelTable());
            EXPECT_EQ(gEnds[i].count, float(i + 1));
        }
        EXPECT_EQ(cc->IsAnimPlaying(), c.plays == 0) << "a counted animation is over, a looping one goes on";
        if (c.plays) {
            EXPECT_EQ(cc->GetAnimKey(), 0);
        }
        ComponentContainerMgr::DestroyContainer(cc->GetContainer());
    }
}

TEST_F(CharacterComponentTest, MessagesStartStopCreateAndDestroyAndTheAttachmentsHearStartAndStop) {
    CharacterComponent* cc = Actor();
    ASSERT_NE(cc, nullptr);
    ComponentContainer* actor = cc->GetContainer();
    ASSERT_TRUE(cc->AttachObject(int(kHand), int(K("hat01")), 0, nullptr));
    Run(3);
    ASSERT_EQ(cc->GetAttachCount(), 1);
    EXPECT_FALSE(cc->GetFlags() & CharacterComponent::F_STARTED);
    Send(actor, "show");
    EXPECT_TRUE(cc->GetFlags() & CharacterComponent::F_STARTED);
    EXPECT_EQ(Told(), std::vector<std::string>{"start"});
    Send(actor, "hide");
    EXPECT_FALSE(cc->GetFlags() & CharacterComponent::F_STARTED);
    EXPECT_TRUE(cc->GetFlags() & CharacterComponent::F_ACTIVE) << "hidden, still updated";
    EXPECT_EQ(Told(), (std::vector<std::string>{"start", "stop"}));
    Send(actor, "unmake");
    EXPECT_EQ(cc->GetCharacter(), nullptr);
    EXPECT_FALSE(cc->GetFlags() & CharacterComponent::F_ACTIVE);
    EXPECT_EQ(cc->GetAttachCount(), 0) << "the attachments go with the character";
    // Stopped as the character goes, and again as it is detached.
    EXPECT_EQ(Told(), (std::vector<std::string>{"start", "stop", "stop", "stop"}));
    Send(actor, "make");
    EXPECT_NE(cc->GetCharacter(), nullptr);
}

TEST_F(CharacterComponentTest, AnAttachmentFollowsItsMarkerOrThePelvisAndDetachingByMarkerLetsOnlyThoseGo) {
    Mtx_t at = At(5, 0, 2);
    CharacterComponent* cc = Actor(at);
    ASSERT_NE(cc, nullptr);
    cc->GetContainer()->SetFlags(0x80); // drawn: its pose is evaluated every frame
    PlayAnim(cc, "wave", 0, false);
    ASSERT_TRUE(cc->AttachObject(int(kHand), int(K("hat01")), 0, nullptr));
    ASSERT_TRUE(cc->AttachObject(int(CharacterComponent::kPelvisMarker), int(K("hat01")), 0, nullptr));
    Run(3);
    ASSERT_EQ(cc->GetAttachCount(), 2);
    std::vector<ComponentContainer*> hats;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
        if (c != cc->GetContainer()) hats.push_back(c);
    ASSERT_EQ(hats.size(), 2u);
    // The hand: half a unit above the pelvis, a unit above the object's place; the pelvis hat at the
    // pelvis. Which hat came first is the stream's business: sort them by height.
    if (hats[0]->GetCompMtx()->m[3][1] < hats[1]->GetCompMtx()->m[3][1]) std::swap(hats[0], hats[1]);
    const Mtx_t* hand = hats[0]->GetCompMtx();
    const Mtx_t* pelvis = hats[1]->GetCompMtx();
    EXPECT_NEAR(hand->m[3][0], 5, 1e-4f);
    EXPECT_NEAR(hand->m[3][1], 1.5f, 1e-4f);
    EXPECT_NEAR(hand->m[3][2], 2, 1e-4f);
    EXPECT_NEAR(pelvis->m[3][0], 5, 1e-4f);
    EXPECT_NEAR(pelvis->m[3][1], 1, 1e-4f);
    // The object moves: the hats follow.
    Mtx_t moved = At(-3, 0, 0);
    cc->GetContainer()->SetLocalMtx(&moved);
    cc->GetContainer()->SetCompMtx(&moved);
    Run(2);
    EXPECT_NEAR(hats[0]->GetCompMtx()->m[3][0], -3, 1e-4f);
    EXPECT_NEAR(hats[1]->GetCompMtx()->m[3][0], -3, 1e-4f);
    // Detaching at the hand lets the hand's hat go and keeps the pelvis's.
    cc->DettachObject(int(kHand), 0);
    EXPECT_EQ(cc->GetAttachCount(), 1);
    Run(2);
    EXPECT_NEAR(hats[1]->GetCompMtx()->m[3][1], 1, 1e-4f);
    // The pelvis hat deleted under the character (the world goes newest first): the character lets
    // go of it and touches it no more, neither updating nor going itself.
    ComponentContainerMgr::DestroyContainer(hats[1]);
    EXPECT_EQ(cc->GetAttachCount(), 0);
    Run(2);
    ComponentContainerMgr::DestroyContainer(cc->GetContainer());
}

} // namespace character_component_test
