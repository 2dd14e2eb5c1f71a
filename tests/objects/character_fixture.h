// Objects with a character: the "stick" figure (a root, a pelvis a unit above it, a hand marker
// half a unit above that, a box drawn on the pelvis), its one-second animation "wave" and half-second
// "bow", the archetype "actor" (a character component "body" with start, stop, create and destroy
// messages) and "hat", a placed instance of its own to hang on the figure.
#pragma once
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
#include "render/mesh3d.h"
#include "tests/objects/level_fixture.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace character_fixture {
using Cinder::Crc32;

constexpr float kDt = 1.0f / 60;
constexpr u32 kHand = 0x13CD95FD; // the marker key of marker id 0x21

// The end callbacks heard: the object's table and the loop count.
struct EndCall {
    VM::VMObject* table;
    float count;
};
inline std::vector<EndCall> gEnds;
inline void Ended(int nargs, int result) {
    gEnds.push_back({nargs > 0 && VM::IsTable(0) ? VM::GetTable(0) : nullptr, nargs > 1 ? VM::GetNumber(1) : -1});
    VM::ReturnNil(result);
}

class CharacterObjectTest : public LevelTest {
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
        AddAnim(w, "bow", 0.5f);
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
    // A function of the component's script class with number arguments.
    static void Script(CharacterComponent* cc, const char* fn, std::initializer_list<float> args) {
        VM::VarType* f = VM::GetTableVar(cc->GetKestrelClass(), Crc32(fn));
        ASSERT_TRUE(f && VM::IsFunction(f)) << fn;
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, cc->GetKestrelTable());
        int n = 1;
        for (float a : args)
            VM::SetNumber(safe + n++, a);
        VM::SetNil(safe + n);
        VM::Call(f->Object(), safe, n, safe + n);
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

} // namespace character_fixture
