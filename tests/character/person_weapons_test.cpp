// What a person carries and what it is asked to play: weapons at the hand, foot and head markers,
// containers that let themselves go while they are equipped or updated, the character swap with its
// foot and pelvis bones, animation, user animation, interaction and cutscene requests, voice-over,
// and the pelvis ray of a user animation by level of detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "anim/anim_dataset.h"
#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/skel_anim_cache.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "character/interact_component.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "sound/ai_vo_manager.h"
#include "tests/core/components/test_components.h"
#include "tests/host/physkit/physkit_fixture.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/script_asm.h"

namespace person_weapons_test {

namespace {

// Descriptors, datasets, containers and script globals are looked up by this hash, so the tests
// write plain names and compare keys.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Animation numbers handed to the play calls. They must stay below 1 << 24, because a request
// packs the mood into the bits above the number.
enum { kWalk = 5, kRun = 9 };

// Event and update scripts of containers that give back their own last lock.
const char* kSelfRelease = R"(
.function release_on_event 2
    getf r2, r0, release
    move r3, r0
    call r2, 3, 1, -1
    ret
.end
.function vo_lookup 2
    setg vo_asked, r0
    nil r2
    retv r2
.end
)";

// The fixture owns the managers and one person, p, which is allocated but not created until a test
// calls Make. Tests that need physics or a PersonSimMgr create and destroy those themselves.
class PersonWeaponsTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The fixups are registered before the two LoadDataset calls below, and the four
        // descriptor types before the first AddXML, since loading depends on both.
        Anim_RegisterDatasetFixups();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
        GameState::GetGamePersistence()->Clear();
        GameState::GetMissionPersistence()->Clear();
        DescMgr::Create(0x80000);
        CharacterDesc_Register();
        AnimTableDesc_Register();
        RagdollDesc_Register();
        PersonSimDesc_Register();
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 0);
        // "armed" ties the descriptor to the data that ArmedSkeleton builds: the skeleton and
        // limbs names gain "_lod0" there. "slim" switches the big capsule off, so that a ray has
        // to test the character's own capsules.
        const std::string doc = R"(<descriptors><character name="armed" skeleton="armed" limbs="armedlimbs"/>
            <person name="carrier"/><person name="slim"><object raytestbigcapsule="off"/></person>
            </descriptors>)";
        ASSERT_GT(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("test.ddf"))), 0);
        // Runs once, after both texts are in and before a test looks up a character or person.
        DescMgr::Fixup();
        ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
        ASSERT_NE(LoadDataset("armed.wii", ArmedSkeleton()), nullptr);
        SkelAnimCache::Create();
        AnimTableMgr::Create();

        // The script goes in before the archetypes are parsed, because "cursed" names
        // release_on_event as its event script.
        const std::vector<uint8_t> image = ScriptAsm_Build(kSelfRelease);
        ASSERT_EQ(
            DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), "w.ds"),
            1);
        const std::string xml =
            "<archetype name=\"blade\"><component name=\"t\" type=\"testcomp\"/></archetype>"
            "<archetype name=\"cursed\" eventscript=\"release_on_event\">"
            "<component name=\"t\" type=\"testcomp\"/></archetype>";
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
        // The log is global to the process, so entries from an earlier test would spoil the update
        // count in the accessory test.
        test_components::gLog.clear();
        AiVoManager::Create();
    }
    void TearDown() override {
        AiVoManager::Destroy();
        // The person goes first, while the containers, descriptors and animation tables it refers
        // to still exist. The guard covers tests that never call Make and the one that destroys p
        // itself.
        if (p.mbCreated) p.Destroy();
        delete mpPerson;
        ComponentContainerMgr::Destroy();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        AnimTableMgr::Destroy();
        SkelAnimCache::Destroy();
        DescMgr::Destroy();
        DScriptMgr::Destroy();
        SceneTest::TearDown();
    }

    // A skeleton with weapon markers at both hands and feet, and the bones the person looks for.
    static std::vector<u8> ArmedSkeleton() {
        // Bone 0 is the root (parent 0xFF), bone 1 hangs from it and bones 2 to 5 hang from bone
        // 1. The person finds its bones by type but stores their indices: types 77 and 95 give the
        // foot bones 4 and 5 that the swap test expects, so changing the order here changes those
        // numbers.
        std::vector<BoneW> bones(6);
        const struct {
            u16 type;
            V_t pos;
        } defs[6] = {{30, {{0, 0, 0}}},        {31, {{0, 1, 0}}},        {40, {{0.5f, 0.4f, 0}}},
                     {59, {{-0.5f, 0.4f, 0}}}, {77, {{0.1f, -0.9f, 0}}}, {95, {{-0.1f, -0.9f, 0}}}};
        for (int i = 0; i < 6; ++i) {
            bones[size_t(i)].type = defs[i].type;
            bones[size_t(i)].pos = defs[i].pos;
            bones[size_t(i)].parent = i == 0 ? 0xFF : i == 1 ? 0 : 1;
        }
        std::vector<MarkerW> markers(4);
        // Marker i sits on bone 2 + i: 97 on bone 2, 98 on bone 3, 65 on bone 4 and 66 on bone 5.
        // Each is moved a little off its bone, so a weapon placed at the bare bone would miss the
        // expected spot.
        const u8 ids[4] = {97, 98, 65, 66};
        for (int i = 0; i < 4; ++i) {
            markers[size_t(i)].parent = u8(2 + i);
            markers[size_t(i)].id = ids[i];
            markers[size_t(i)].pos = {{0, -0.1f, 0.05f}};
        }
        DatasetWriter w;
        w.Part(DATASET_BONES).Add(Key("armed_lod0"), AnimW_BoneArray(bones, markers));
        // One limb, so that the set has something to draw and its pose is evaluated.
        LimbW hat;
        PSMTX44Identity(&hat.mtx);
        hat.meshKey = Key("armedhat");
        hat.bone = 1;
        // The first key has to match the limbs name "armedlimbs" of the descriptor plus "_lod0".
        // The other two entries stay zero, which leaves detail 0 as the one with limbs.
        const uint32_t limbKeys[3] = {Key("armedlimbs_lod0"), 0, 0};
        w.Part(DATASET_LIMBS).Add(Key("armed_lod0"), AnimW_Limbs({hat}, limbKeys));
        return w.Build();
    }
    static const CharacterDesc* CDesc(const char* name) {
        return static_cast<const CharacterDesc*>(DescMgr::FindID(int(Key(name)), int(Key("character"))));
    }
    // Creates p at a spot away from the origin and turned, so a result left in the model frame
    // differs from one placed in the world. The character is updated once by hand, because markers
    // and capsules are read from its evaluated pose.
    void Make(const char* character, V_t pos = {{2, 0, 3}}, float angle = 0.4f) {
        p.Create(&pos, angle, PersonSimDesc_Find(Key("carrier")), CDesc(character), int(Key("figure")), 0, 1,
                 1, 0, 0, nullptr, nullptr, 0);
        p.Loaded();
        if (p.mpCharacter) p.mpCharacter->Update(&p.mRenderMtx, 0, 0, 0);
    }
    // Makes a container at the identity matrix with one lock, which belongs to the caller.
    // SetWeapon either adds a lock of its own (last argument 1) or takes this one over (0), and
    // that decides whether the test must call Release later.
    static ComponentContainer* Weapon(const char* archetype, const char* name) {
        Mtx_t m;
        PSMTX44Identity(&m);
        return ComponentContainerMgr::CreateContainer(&m, int(Key(archetype)), 1, int(Key(name)), 0, nullptr);
    }
    // Changes state directly, without the checks a normal request goes through. A negative mnState
    // means there is no state to leave yet.
    void Into(int state) {
        if (p.mnState >= 0) p.ExitState();
        p.EnterState(state);
    }

    // Must be declared before p: members are initialised in declaration order and the reference
    // binds to this object. TearDown deletes it, after which p may not be used.
    PersonSim* mpPerson = new PersonSim;
    PersonSim& p = *mpPerson;
};

// Row 3 holds the translation, as these matrices multiply row vectors.
V_t Translation(const Mtx_t* m) {
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}

} // namespace

TEST_F(PersonWeaponsTest, WeaponsSitAtTheirMarkersAndAReplacedOneIsLetGo) {
    Make("armed");
    ASSERT_NE(p.mpCharacter, nullptr);
    EXPECT_EQ(p.mpCharacter->mnEvaluatedLod, 0);
    struct Slot {
        int slot, marker;
    };
    // Slot 4 is the head. Its marker 0 means that no marker is looked up and the weapon is
    // expected at the person's own position.
    const Slot slots[] = {{0, 97}, {1, 98}, {2, 65}, {3, 66}, {4, 0}};
    for (const Slot& s : slots) {
        SCOPED_TRACE(s.slot);
        ComponentContainer* w = Weapon("blade", "blade");
        ASSERT_NE(w, nullptr);
        p.SetWeapon(s.slot, w, 1);
        EXPECT_EQ(p.mapWeapons[s.slot], w);
        EXPECT_EQ(w->GetLockCount(), 2) << "the creation lock and the person's";
        EXPECT_TRUE(w->IsMovable());
        // Marker (in the model frame) placed by the person's frame; the head at the frame itself.
        V_t want = p.mvPos;
        if (s.marker) {
            const Mtx_t* marker = p.GetMarkerMtx(s.marker);
            ASSERT_NE(marker, nullptr);
            const V_t local = Translation(marker);
            // The marker is in the model frame, so the person's frame turns and moves it into the
            // world before it is compared with the weapon.
            Mtx_MulV(&p.mMtx, &local, &want);
            const float dx = want.x - p.mvPos.x, dy = want.y - p.mvPos.y, dz = want.z - p.mvPos.z;
            // Guards the comparison below: with an unevaluated pose the marker could fall on the
            // person's origin, and a weapon that ignored its marker would then pass.
            EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.1f) << "off the frame";
        }
        const V_t at = Translation(w->GetLocalMtx());
        EXPECT_NEAR(at.x, want.x, 1e-5f);
        EXPECT_NEAR(at.y, want.y, 1e-5f);
        EXPECT_NEAR(at.z, want.z, 1e-5f);
    }
    EXPECT_EQ(p.GetMarkerMtx(12), nullptr) << "a marker the skeleton lacks";
    // This key is answered before any skeleton marker: the result is the address of the person's
    // drawn matrix, not a copy.
    EXPECT_EQ(p.GetMarkerMtx(int(Key("player_matrix"))), &p.mRenderMtx);

    // A new weapon in an occupied slot lets the old one go; without lock the creation lock is the person's.
    ComponentContainer* old = p.mapWeapons[0];
    ComponentContainer* axe = Weapon("blade", "axe");
    p.SetWeapon(0, axe, 0);
    // The old weapon had two locks and loses the person's, 2 - 1 = 1. The axe came in without an
    // extra lock, so its single lock now belongs to the person and the test must not release it.
    EXPECT_EQ(old->GetLockCount(), 1);
    EXPECT_EQ(axe->GetLockCount(), 1);
    // The same weapon again keeps it.
    p.SetWeapon(0, axe, 0);
    EXPECT_EQ(p.mapWeapons[0], axe);
    // The axe has one lock only. Letting the slot's weapon go before noticing that it is the same
    // one would bring the count to 0 and free it.
    EXPECT_EQ(axe->GetLockCount(), 1);
    EXPECT_NE(ComponentContainerMgr::FindContainer(int(Key("axe"))), nullptr);
    // Slots outside the five are refused (a script may ask for any).
    for (int bad : {-1, 5}) {
        // A refused call must not take a lock either, although the last argument asks for one; the
        // count stays at 1.
        p.SetWeapon(bad, old, 1);
        EXPECT_EQ(old->GetLockCount(), 1) << bad;
    }
    // Starts at slot 1, because slot 0 holds the axe, whose only lock is the person's.
    for (int s = 1; s < 5; ++s)
        p.mapWeapons[s]->Release(); // the creation locks the test kept
    old->Release();
}

// A weapon whose material says "shield" raises the person's shield; the shield goes down when its
// weapon leaves the slot, emptied or replaced, and another weapon elsewhere leaves it up.
TEST_F(PersonWeaponsTest, AShieldIsUpWhileItsWeaponIsInItsSlot) {
    MaterialPropertiesComponentFactoryForceLink();
    // The four lists are read side by side, one item from each making a single property: group
    // "weapon", name "weapon_type", the number 1 and the value "shield".
    const std::string xml = "<archetype name=\"buckler\"><component name=\"m\" type=\"materialproperties\">"
                            "<multilist name=\"materialproperties\" numlists=\"4\" numitems=\"1\">"
                            "<mllist type=\"crc32\"><mlitem value=\"weapon\"/></mllist>"
                            "<mllist type=\"crc32\"><mlitem value=\"weapon_type\"/></mllist>"
                            "<mllist type=\"float\"><mlitem value=\"1\"/></mllist>"
                            "<mllist type=\"crc32\"><mlitem value=\"shield\"/></mllist>"
                            "</multilist></component></archetype>";
    ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    Make("armed");
    ComponentContainer* buckler = Weapon("buckler", "buckler");
    ComponentContainer* blade = Weapon("blade", "blade");
    ComponentContainer* axe = Weapon("blade", "axe");
    // Bit value 2 of the flags is the raised shield; the other bits are ignored here.
    const auto up = [&] { return (p.mnShieldFlags & 2) != 0; };
    p.SetWeapon(0, buckler, 1);
    EXPECT_TRUE(up());
    p.SetWeapon(1, blade, 1);
    // Setting the same shield again passes through the replacement path, where lowering the old
    // weapon's shield must not leave the new one down.
    p.SetWeapon(0, buckler, 1);
    EXPECT_TRUE(up()) << "a weapon in the other hand, the same shield again";
    p.SetWeapon(0, nullptr, 0);
    EXPECT_FALSE(up()) << "the hand emptied";
    p.SetWeapon(0, buckler, 1);
    EXPECT_TRUE(up());
    p.SetWeapon(0, axe, 1);
    EXPECT_FALSE(up()) << "another weapon in its place";
    for (ComponentContainer* c : {buckler, blade, axe})
        c->Release(); // the creation locks the test kept
}

// The script bindings handed the table of the weapon the hand already holds (made from an archetype,
// the person's lock its only one) keep it in the hand with that one lock; emptying the hand then lets it go.
ComponentContainer* gWatched = nullptr;
// Reset by the test for each binding; the watch itself only adds to it.
int gWatchedGone = 0;
// Counts the deletions of the watched container while it lives.
struct GoingWatch {
    // The hook is tied to this object's lifetime, so it is also removed when a failed ASSERT
    // leaves the test early.
    GoingWatch() { ComponentContainerMgr::AddGoingHook(Going); }
    ~GoingWatch() {
        ComponentContainerMgr::RemoveGoingHook(Going);
        gWatched = nullptr;
    }
    // Compares addresses without reading the container, and adds 1 only for the watched one. The
    // hook is a plain function, which is why the watched pointer is a global.
    static void Going(ComponentContainer* c) { gWatchedGone += c == gWatched; }
};

TEST_F(PersonWeaponsTest, TheHandsOwnWeaponHandedBackByScriptStaysWithItsOneLock) {
    Make("armed");
    // Calls a method of the person's script table as a script would: the table itself in stack
    // slot 0, the arguments from slot 1 and the result in slot 40. With two arguments i ends at 3,
    // the count including the table. A failed ASSERT in here leaves only the lambda, not the test.
    auto call = [this](const char* name, std::initializer_list<VM::VarType> args) {
        VM::VarType* fn = VM::GetTableVar(p.GetKestrelTable(), Cinder::Crc32(name));
        ASSERT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << name;
        VM::SetTable(VM::GetStack(0), p.GetKestrelTable());
        int i = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(i++) = a;
        // Clears the result slot, so a binding that returns nothing cannot appear to return the
        // previous call's value.
        VM::SetNil(40);
        VM::Call(fn->Object(), 0, i, 40);
    };
    // Names reach the bindings as userdata holding the hash, not as strings.
    auto udata = [](const char* name) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, Key(name));
        return v;
    };
    GoingWatch watch;
    // The two bindings spell the hand differently, but both mean slot 1.
    for (const auto& [binding, hand] :
         {std::pair{"setweapon", "right_hand"}, std::pair{"sethand", "right"}}) {
        SCOPED_TRACE(binding);
        // Given an archetype name, the binding creates the weapon itself, so no test lock exists
        // and the person's lock is the only one.
        call(binding, {udata(hand), udata("blade")});
        ComponentContainer* w = p.mapWeapons[1];
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->GetLockCount(), 1);
        call("getweapon", {});
        // Copied out of the stack, because the next call sets slot 40 to nil.
        const VM::VarType table = *VM::GetStack(40);
        ASSERT_EQ(table.type, VM::TYPE_TABLE);
        gWatched = w;
        gWatchedGone = 0;
        call(binding, {udata(hand), table});
        // An ASSERT, since w would be a dangling pointer in the checks below if the container had
        // been freed.
        ASSERT_EQ(gWatchedGone, 0) << "freed by the call that hands it back";
        EXPECT_EQ(p.mapWeapons[1], w);
        EXPECT_EQ(w->GetLockCount(), 1);
        // A nil value empties the hand. The manager is updated before the count is read, so a
        // deletion it has put off is counted as well.
        call(binding, {udata(hand), VM::VarType{}});
        ComponentContainerMgr::Update(0);
        EXPECT_EQ(p.mapWeapons[1], nullptr);
        EXPECT_EQ(gWatchedGone, 1) << "let go with the hand";
    }
}

TEST_F(PersonWeaponsTest, AWeaponThatLetsItselfGoWhenReadiedIsDropped) {
    Make("armed");
    // The counter runs on across tests, so only the difference matters.
    const unsigned errors = VM::ErrorCount();
    ComponentContainer* cursed = Weapon("cursed", "cursed");
    // The weapon's event script gives back its last lock on the ready message.
    p.SetWeapon(1, cursed, 0);
    // The person held the only lock and the script gave it back during the call. SetWeapon
    // therefore has to notice that the weapon is gone and leave neither the container nor its mesh
    // in the slot.
    EXPECT_EQ(p.mapWeapons[1], nullptr);
    EXPECT_EQ(p.mapHandWeaponMesh[1], nullptr);
    ComponentContainerMgr::Update(0);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Key("cursed"))), nullptr);
    EXPECT_EQ(VM::ErrorCount(), errors) << VM::LastError();
}

TEST_F(PersonWeaponsTest, AccessoryTreesUpdateWhileTheirContainersLetThemselvesGo) {
    Make("armed");
    ComponentContainer* root = Weapon("blade", "root");
    Mtx_t m;
    PSMTX44Identity(&m);
    m.m[3][1] = 2;
    // A new child goes to the front of its parent's list, so "second" is created before "first" to
    // end up behind it.
    ComponentContainer* second = ComponentContainerMgr::CreateContainer(
        &m, int(Key("blade")), 1, int(test_components::Name("second")), 0, root);
    ComponentContainer* first = ComponentContainerMgr::CreateContainer(
        &m, int(Key("cursed")), 1, int(test_components::Name("first")), 0, root);
    ASSERT_EQ(root->GetFirstChild(), first);
    ASSERT_EQ(first->GetNextSibling(), second);
    // The first child's component asks its container's script to let it go during the walk.
    auto* comp =
        static_cast<test_components::TestComp*>(first->GetComponentByName(int(test_components::Name("t"))));
    ASSERT_NE(comp, nullptr);
    // Makes the component send this message when it updates. The container's event script answers
    // by releasing the container, which happens while the tree walk stands on it.
    comp->mvUpdateMsg = test_components::Name("bye");
    // Marks the world matrix as out of date, so the check after the walk shows that this update
    // reached the sibling. The root is the identity and the child sits at y 2, hence 2.
    second->ClearMtxSetFlag();
    p.maAccessories[0].container = root;
    p.mnNumAccessories = 1;
    test_components::gLog.clear();
    p.UpdateAccessories(0.1f);
    // The first child still counts although it lets itself go, and the walk must get from it to
    // its sibling: 1 + 1 + 1 = 3.
    EXPECT_EQ(std::count(test_components::gLog.begin(), test_components::gLog.end(), "update t"), 3)
        << "root, both children";
    EXPECT_NEAR(second->GetCompMtx()->m[3][1], 2, 1e-6f) << "the child's world matrix is current";
    // Takes the root away from the person before the test releases it below, so p no longer refers
    // to it at teardown.
    p.mnNumAccessories = 0;
    ComponentContainerMgr::Update(0);
    // The released child leaves the list by the time the manager has been updated, and its sibling
    // moves up.
    EXPECT_EQ(root->GetFirstChild(), second);
    second->Release();
    root->Release();
}

TEST_F(PersonWeaponsTest, ASwappedCharacterGoesAtTheNextSwapAndItsBonesAreFound) {
    Make("samplefigure");
    ASSERT_NE(p.mpCharacter, nullptr);
    EXPECT_EQ(p.mnLeftFootBone, 17);
    EXPECT_EQ(p.mnRightFootBone, 21);
    EXPECT_EQ(p.mnPelvisBone, 1);
    Character* first = p.mpCharacter;
    // A running state and a scale of 3 are set first, so that the reset to idle and to scale 1 is
    // visible after the swap.
    Into(PS_RUN);
    p.mfScale = 3;
    p.SetCharacter(CDesc("armed"), 0);
    // The replaced character is kept for a while instead of being deleted at once. There is one
    // place for it, so the next swap has to delete it before storing the character it replaces.
    EXPECT_EQ(p.mpOldCharacter, first);
    EXPECT_EQ(p.mnState, PS_IDLE) << "forced to idle";
    EXPECT_EQ(p.mfScale, 1);
    EXPECT_EQ(p.mnLeftFootBone, 4);
    EXPECT_EQ(p.mnRightFootBone, 5);
    EXPECT_EQ(p.mnPelvisBone, 1);
    Character* second = p.mpCharacter;
    p.SetCharacter(CDesc("samplefigure"), 0);
    EXPECT_EQ(p.mpOldCharacter, second) << "the first went now";
    p.SetCharacter(nullptr, 0);
    EXPECT_EQ(p.mpCharacter, nullptr);
    // Without a character there is no skeleton to index, and -1 marks the bone as absent.
    EXPECT_EQ(p.mnPelvisBone, -1);
}

TEST_F(PersonWeaponsTest, AnimationRequestsCarryTheMoodAndUserAnimationsFollowTheState) {
    Make("samplefigure");
    p.mnMood = 2;
    EXPECT_EQ(p.PlayAnim(kWalk, 0, nullptr, nullptr), 1);
    EXPECT_EQ(p.mnCurrentAnim, kWalk);
    Character* c = p.mpCharacter;
    // The mood fills the bits from 24 up and the animation number those below: 5 | 2 << 24 =
    // 0x02000005.
    EXPECT_EQ(c->maRequests[c->mnQueueTail].mMoveMood, kWalk | 2 << 24);
    EXPECT_EQ(p.PlayMaskOverrideAnim(kRun, nullptr, nullptr, nullptr), 1);

    struct Case {
        int state, overwrite, result;
    };
    // Idle and run accept a user animation without the overwrite argument, and a running user
    // animation gives way only with it. The other eight states refuse even when overwrite is 1.
    const Case cases[] = {
        {PS_IDLE, 0, 1},    {PS_RUN, 0, 1},      {PS_USERANIM, 0, 0},  {PS_USERANIM, 1, 1},
        {PS_AIR, 1, 0},     {PS_INTERACT, 1, 0}, {PS_KNOCKBACK, 1, 0}, {PS_DEAD, 1, 0},
        {PS_PUSHBOX, 1, 0}, {PS_LEDGE, 1, 0},    {PS_STUNNED, 1, 0},   {PS_CUTSCENE, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        Into(k.state);
        // Cleared after the state change, so a refused request shows 0 and not the 77 of an
        // earlier case.
        p.mnUserAnim = 0;
        EXPECT_EQ(p.PlayUserAnim(77, 1, 2, 3, k.overwrite, 4.5f), k.result);
        EXPECT_EQ(p.mnState, k.result ? PS_USERANIM : k.state);
        EXPECT_EQ(p.mnUserAnim, k.result ? 77 : 0);
        if (k.result) { EXPECT_EQ(p.mfUserAnimBlend, 4.5f); }
    }
    // Cancelling: only a user animation, and not a blended one.
    Into(PS_IDLE);
    EXPECT_EQ(p.CancelUserAnim(), 0);
    // A random idle animation is played as a user animation with one loop and a blend of 5, so it
    // can be cancelled like any other.
    p.PlayRandomIdleAnim();
    EXPECT_EQ(p.mnState, PS_USERANIM);
    EXPECT_EQ(p.mnUserAnimLoops, 1);
    EXPECT_EQ(p.mfUserAnimBlend, 5.0f);
    p.mbUserAnimStop = 0;
    p.SetFlag(PSF_BLEND_ANIM);
    // With the blend flag set, the call still reports success but leaves the stop request unset.
    // Only after the flag is cleared does the same call ask for the stop.
    EXPECT_EQ(p.CancelUserAnim(), 1);
    EXPECT_EQ(p.mbUserAnimStop, 0);
    p.ClrFlag(PSF_BLEND_ANIM);
    EXPECT_EQ(p.CancelUserAnim(), 1);
    EXPECT_EQ(p.mbUserAnimStop, 1);

    // Without a character nothing plays.
    p.SetCharacter(nullptr, 0);
    EXPECT_EQ(p.PlayAnim(kWalk, 0, nullptr, nullptr), 0);
    EXPECT_EQ(p.PlayMaskOverrideAnim(kRun, nullptr, nullptr, nullptr), 0);
}

TEST_F(PersonWeaponsTest, InteractionsCutscenesVoiceAndDeath) {
    Make("armed", V_t{{0, 0, 0}});
    ComponentContainer* place = Weapon("blade", "bench");
    // Built directly and not by a factory, so the test deletes it, and does so before releasing
    // the container it was given.
    auto* bench = new InteractComponent(0, place);
    bench->Params().mode = u32(Key("sit"));
    // The person stands at the origin, so the vector to the place equals its position (0, 0, 4),
    // at a right angle to the animation direction (-1, 0, 0). The two ways of choosing the angle
    // cannot be confused.
    bench->SetPlacement(V_t{{0, 0, 4}}, V_t{{-1, 0, 0}});
    bench->TurnOn();

    // No loop animation: activated, the state stays.
    EXPECT_EQ(p.UseInteractComponent(bench, int(Key("sit"))), 1);
    EXPECT_EQ(p.mnState, PS_IDLE);
    EXPECT_EQ(p.UseInteractComponent(bench, int(Key("stand"))), 0);
    bench->Params().inanim = 11, bench->Params().anim = 12, bench->Params().outanim = 13, bench->Params().loopCount = 2;
    EXPECT_EQ(p.UseInteractComponent(bench, int(Key("sit"))), 1);
    EXPECT_EQ(p.mnState, PS_INTERACT);
    EXPECT_EQ(p.mpInteract, bench);
    EXPECT_EQ(p.mnInteractLoopAnim, 12);
    EXPECT_EQ(p.mbInteractHeld, 1);
    // The angle is atan2(z, x). For the direction (-1, 0, 0) that is atan2(0, -1), about 3.14.
    EXPECT_NEAR(p.mfInteractAngle, std::atan2(0.0f, -1.0f), 1e-6f) << "along the animation direction";
    EXPECT_EQ(p.UseInteractComponent(bench, int(Key("stand"))), 0);
    EXPECT_EQ(p.mbInteractHeld, 0) << "a failed activation ends the interaction";
    Into(PS_IDLE);
    // With this flag the person turns towards the place instead: atan2(4, 0), about 1.57.
    bench->Params().flags = InteractComponent::kFlagNoWalk;
    EXPECT_EQ(p.UseInteractComponent(bench, int(Key("sit"))), 1);
    EXPECT_NEAR(p.mfInteractAngle, std::atan2(4.0f, 0.0f), 1e-6f) << "facing the place";
    p.EndInteractComponent();
    EXPECT_EQ(p.mbInteractHeld, 0);
    // The mode matches and the component is on, so the refusal comes from the state alone.
    Into(PS_STUNNED);
    EXPECT_EQ(p.UseInteractComponent(bench, int(Key("sit"))), 0);
    EXPECT_EQ(p.UseInteractComponent(nullptr, int(Key("sit"))), 0);
    delete bench;
    place->Release();

    p.SetCutsceneMode(1);
    EXPECT_EQ(p.mnState, PS_CUTSCENE);
    EXPECT_TRUE(p.TstFlag(PSF_DONT_CULL));
    p.SetCutsceneMode(0);
    EXPECT_EQ(p.mnState, PS_IDLE);
    EXPECT_FALSE(p.TstFlag(PSF_DONT_CULL));

    // The person is the speaker at its centre; its lookup turns the line into a sound (here none).
    p.ChangeVOLookupTable(VM::GetVar(Key("vo_lookup"))->Object());
    p.PlayVO(int(Key("vo_hello")));
    // The script function stores its first argument in the global vo_asked, which shows that the
    // lookup ran and with which line.
    EXPECT_EQ(VM::GetVar(Key("vo_asked"))->value, Key("vo_hello"));
    ASSERT_NE(AiVoManager::GetInfo(&p.mvCenterPos), nullptr);
    // Set back to nil, so that a lookup made in spite of SetDontPlayVO would show up.
    VM::SetNil(VM::GetVar(Key("vo_asked")));
    p.SetDontPlayVO(1);
    p.PlayVO(int(Key("vo_hello")));
    EXPECT_TRUE(VM::IsNil(VM::GetVar(Key("vo_asked"))));
    p.StopVO();
    EXPECT_EQ(AiVoManager::GetInfo(&p.mvCenterPos)->stopRequested, 1) << "stops the line as it starts";

    struct Death {
        int state, phase, dead;
    };
    // Being dead takes both the state and the phase: phases 2, 10 and 11 count, phase 1 does not
    // yet, and phase 2 in another state means nothing.
    const Death deaths[] = {
        {PS_DEAD, 2, 1}, {PS_DEAD, 10, 1}, {PS_DEAD, 11, 1}, {PS_DEAD, 1, 0}, {PS_HIT, 2, 0}};
    for (const Death& d : deaths) {
        Into(d.state);
        // Written after the state change, so whatever entering the state does to the phase is
        // overridden.
        p.mnDeadPhase = d.phase;
        EXPECT_EQ(p.IsDead(), d.dead) << d.state << " " << d.phase;
    }
    p.Lock();
    p.Lock();
    p.Unlock();
    EXPECT_EQ(p.mnLockCount, 1);
}

TEST_F(PersonWeaponsTest, ThePelvisRayOfAUserAnimationRunsBelowTheLowestDetail) {
    HavokPhysics::Create(5000, -9.8f);
    // Centre y -1 and half height 1 put the ground's top at y 0. The step has centre and half
    // height 0.25, so its top is at 0.5 and it spans x 4 to 6, under the person at x 5.
    hkpRigidBody* ground =
        physkit_test::AddBox(HavokPhysics::GetWorld(), hkVector4(0, -1, 0), hkVector4(20, 1, 20),
                             hkpMotion::MOTION_FIXED, 1, HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0));
    hkpRigidBody* step =
        physkit_test::AddBox(HavokPhysics::GetWorld(), hkVector4(5, 0.25f, 0), hkVector4(1, 0.25f, 1),
                             hkpMotion::MOTION_FIXED, 1, HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0));
    Make("samplefigure", V_t{{5, 0.6f, 0}});
    struct Case {
        int state, lod, pelvis;
        bool second;
    };
    // The second ray needs all three: the user animation state, a detail level above the lowest (0
    // and 2 pass, 3 does not) and a pelvis bone. The last three cases each break one of them.
    const Case cases[] = {
        {PS_USERANIM, 0, 1, true},   {PS_USERANIM, 2, 1, true}, {PS_USERANIM, 3, 1, false},
        {PS_USERANIM, 0, -1, false}, {PS_IDLE, 0, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.state << " lod " << k.lod << " pelvis " << k.pelvis);
        Into(k.state);
        p.mpCharacter->mnLod = s8(k.lod);
        p.mnPelvisBone = k.pelvis;
        // A height no ray can return here. It stays 9 when the pelvis ray is not cast and becomes
        // 0.5 when it is.
        p.mfPelvisGroundY = 9;
        // Feet 0.1 above the step's top: the raised ray and the one from the feet both find it.
        EXPECT_EQ(p.DoRayCast(1), step);
        EXPECT_NEAR(p.mfGroundY, 0.5f, 0.02f);
        EXPECT_NEAR(p.mfPelvisGroundY, k.second ? 0.5f : 9, 0.02f);
    }
    // Destroyed here and not in TearDown, because the physics world ends below.
    p.Destroy();
    HavokPhysics::GetWorld()->removeEntity(ground);
    HavokPhysics::GetWorld()->removeEntity(step);
    HavokPhysics::Destroy();
}

TEST_F(PersonWeaponsTest, HeadBodyAndCapsuleHitsArePlacedByTheDrawnMatrix) {
    Make("samplefigure", V_t{{4, 1, -2}}, 0.7f);
    V_t head, body;
    p.GetHeadPosition(&head);
    p.GetBodyPosition(&body);
    V_t local;
    // Capsule 2 is the head. Its position is in the model frame, so the drawn matrix has to place
    // it.
    p.mpCharacter->GetCapsulePosition(&local, 2);
    V_t want;
    Mtx_MulV(&p.mRenderMtx, &local, &want);
    EXPECT_NEAR(head.x, want.x, 1e-5f);
    EXPECT_NEAR(head.y, want.y, 1e-5f);
    EXPECT_NEAR(head.z, want.z, 1e-5f);
    EXPECT_GT(head.y, body.y);
    EXPECT_GT(head.y, 2.0f) << "above the feet at y 1";

    // A segment straight down through the head hits it; one beside the person nothing.
    const V_t a{{head.x, head.y + 2, head.z}}, b{{head.x, head.y - 3, head.z}};
    float t = -1;
    int zone = -1;
    V_t n{};
    EXPECT_EQ(p.IntersectSegmentCapsules(&a, &b, &t, &zone, &n), 1);
    // The zone is the index of the capsule that was hit, the same 2 that was used for the head
    // above.
    EXPECT_EQ(zone, 2);
    const V_t a2{{head.x + 3, head.y + 2, head.z}}, b2{{head.x + 3, head.y - 3, head.z}};
    EXPECT_EQ(p.IntersectSegmentCapsules(&a2, &b2, &t, &zone, &n), 0);

    p.SetCharacter(nullptr, 0);
    p.GetHeadPosition(&head);
    // Without a character the head position falls back to the person's own height, y 1, and the
    // segment that hit before finds no capsules.
    EXPECT_EQ(head.y, 1);
    EXPECT_EQ(p.IntersectSegmentCapsules(&a, &b, &t, &zone, &n), 0);
}

// A person without the big capsule is found by rays through its character's own capsules.
TEST_F(PersonWeaponsTest, RaysFindAPersonWithoutTheBigCapsuleByItsOwnCapsules) {
    PersonSimMgr::Create();
    PersonSimMgr* mgr = PersonSimMgr::GetInstance();
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(0, Key("slim"), Key("samplefigure"));
    const V_t at{{4, 1, -2}};
    PersonSim* slim = mgr->GetPersonSimNonPhysical(&at, 0.7f, params);
    ASSERT_NE(slim, nullptr);
    ASSERT_NE(slim->mpCharacter, nullptr);
    // Evaluates the pose once, as Make does for p, since the capsules are read from it.
    slim->mpCharacter->Update(&slim->mRenderMtx, 0, 0, 0);
    V_t head;
    slim->GetHeadPosition(&head);
    const V_t from{{head.x, head.y + 2, head.z}}, to{{head.x, head.y - 3, head.z}};
    PersonSimMgr::PersonRayCastHitObject hits[4];
    ASSERT_EQ(mgr->DoRayCastList(&from, &to, 0, hits, 4, 0), 1);
    EXPECT_EQ(hits[0].mpPerson, slim);
    EXPECT_EQ(hits[0].mnCapsule, 2) << "the head";
    EXPECT_GT(hits[0].mfFraction, 0);
    // The ray starts 2 above the head's centre and is 5 long, so the centre lies at 2 / 5 = 0.4.
    // The capsule's surface is met before that.
    EXPECT_LT(hits[0].mfFraction, 2.0f / 5);
    const V_t besideFrom{{head.x + 3, head.y + 2, head.z}}, besideTo{{head.x + 3, head.y - 3, head.z}};
    EXPECT_EQ(mgr->DoRayCastList(&besideFrom, &besideTo, 0, hits, 4, 0), 0);
    // The manager handed this person out, so it goes back before the manager is destroyed.
    mgr->ReleasePersonSim(slim);
    PersonSimMgr::Destroy();
}

} // namespace person_weapons_test

namespace person_weapons_test {

// An object attached on "player_matrix" sits on the drawn matrix itself, turned and placed as the
// person is, once.
TEST_F(PersonWeaponsTest, AnObjectOnThePlayerMatrixSitsOnTheDrawnMatrixItself) {
    Make("armed");
    ASSERT_NE(p.mpCharacter, nullptr);
    ComponentContainer* c = Weapon("blade", "held");
    ASSERT_NE(c, nullptr);
    // as the object's arrival records it (the request's archetype and marker)
    p.maAccessories[0] = PersonSim::AccessoryRecord{c, int(Key("blade")), int(Key("player_matrix")), 0};
    // Filled in by hand together with the record and the count, since no attach request is made
    // here.
    p.mabAccessoryTagged[0] = 1;
    p.mnNumAccessories = 1;
    p.UpdateContainers(&p.mRenderMtx);
    // Rows 0 to 2 are the turn and row 3 the place; the fourth column is not compared.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c->GetLocalMtx()->m[r][k], p.mRenderMtx.m[r][k], 1e-5f) << r << " " << k;
    // Make's default position is (2, 0, 3). Applying the drawn matrix twice would turn that
    // position and add it again, giving other numbers.
    EXPECT_NEAR(Translation(c->GetLocalMtx()).x, 2, 1e-5f);
    EXPECT_NEAR(Translation(c->GetLocalMtx()).z, 3, 1e-5f);
}

} // namespace person_weapons_test
