// A person's containers and head turning, with a small skeleton of markers and a head: the person
// container and listeners as creation wires them, effect containers on markers of a scaled body,
// teardown releasing what the person holds, a container message ending the person in the middle of
// its update, and the choice of the point of interest the head turns to.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim/anim_dataset.h"
#include "anim/anim_descs.h"
#include "anim/anim_tree.h"
#include "anim/bone_array.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "combat/attack_phantom_component.h"
#include "core/components/factory_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/matrix.h"
#include "objects/heat_component.h"
#include "objects/point_of_interest_component.h"
#include "physics/trigger_component.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"
#include "anim/anim_key.h"
#include "physics/trigger_mgr.h"
#include "tests/core/components/component_fixture.h"
#include "tests/support/sound_env.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/dataset_writer.h"

namespace person_containers_test {

namespace {
constexpr float kFacingZ = 1.5707963f;

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// "ender": a component that runs the test's action on every message; it answers to the type of
// "objectlock" so that an attached object carrying it can report itself dead.
std::function<void(int)> gEnderAction;
bool gEnderDead = false;

class EnderComp : public Component {
  public:
    using Component::Component;
    int GetType() override { return int(Key("objectlock")); }
    void Update(float) override {}
    void Message(int msg) override {
        if (gEnderAction) gEnderAction(msg);
    }
    bool IsDead() override { return gEnderDead; }
};

class EnderFactory : public ComponentFactory {
  public:
    EnderFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(Key("ender")), this);
        ArchetypeMgr::RegisterComponent(int(Key("ender")), 0, nullptr, 0);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void*) override {
        return new EnderComp(name, container);
    }
    void Update(float, int) override {}
};
EnderFactory gEnderFact;

constexpr float kHeadY = 1.6f;
const V_t kBodyMarker{{0, 1, 0.3f}};
const Q_t kQuarterTurn{0, 0.70710678f, 0, 0.70710678f}; // about y

class PersonContainersTest : public ComponentTest {
  protected:
    void SetUp() override {
        TriggerComponentFactoryForceLink();
        PointOfInterestComponentFactoryForceLink();
        HeatComponentFactoryForceLink();
        AttackPhantomComponentFactoryForceLink();
        TriggerMgr::Destroy();
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                           TriggerMgr_GetParseArrayCrc32());
        ComponentTest::SetUp();
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        const std::string doc = R"(<descriptors>
            <character name="mini" skeleton="mini" limbs="minilimbs"/>
            <person name="carrier"><Properties archetype="personbox"/>
                <triggers group="enemies" attract="on" heatfactor="2.5"/>
                <object proxylength="1" proxyradius="0.4"/>
                <specialeffects body="glow" eyeleft="glow"/></person>
            <person name="noted"><Properties archetype="enderbox"/></person>
            <person name="flat"><Properties archetype="personbox"/>
                <object proxylength="1" proxyradius="0.4" HorizontalProxy="on"/></person>
            <person name="looker"><Properties archetype="personbox"/>
                <bone_manipulator bonename="head" forward_axis="z" max_horiz_angle="60" max_vert_angle="45"
                    turnspeed="5" interest_list_name="looks"/>
                <interest_list name="looks" interest_type="shiny"/></person>
        </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 5);
        DescMgr::Fixup();

        ArchetypeXmlWriter x;
        x.Begin("personbox");
        x.Component("trig", "trigger");
        x.Field("int", "isactive", "1");
        x.Field("float", "range", "0.5");
        x.EndComponent();
        x.Component("warm", "heat");
        x.EndComponent();
        for (const char* hand : {"punch", "kick"}) {
            x.Component(hand, "attackphantom");
            x.EndComponent();
        }
        x.End();
        x.Begin("glow");
        x.Component("t", "testcomp");
        x.EndComponent();
        x.End();
        x.Begin("poi");
        x.Component("trig", "trigger");
        x.List("objectlist", {"pointofinterest"});
        x.EndComponent();
        x.Component("look", "pointofinterest");
        x.Field("crc32", "type", "shiny");
        x.Field("int", "priority", "1");
        x.Field("float", "lookRange", "10");
        x.Field("float", "lookTime", "100");
        x.Field("float", "lookAgainTime", "1");
        x.EndComponent();
        x.End();
        x.Begin("enderbox");
        x.Component("trig", "trigger");
        x.EndComponent();
        x.Component("e", "ender");
        x.EndComponent();
        x.End();
        x.Begin("ender");
        x.Component("e", "ender");
        x.EndComponent();
        x.End();
        Archetypes(x.Finish());

        // A root, and a head above it; markers on the root.
        Anim_RegisterDatasetFixups();
        std::vector<BoneW> bones(2);
        bones[0].type = 30;
        bones[1].type = u16(SkelBone_StringToType("head"));
        bones[1].parent = 0;
        bones[1].pos = V_t{{0, kHeadY, 0}};
        std::vector<MarkerW> markers(3);
        markers[0].id = 0x23; // body
        markers[0].pos = kBodyMarker;
        markers[0].rot = kQuarterTurn;
        markers[1].id = 0x81; // left eye
        markers[1].parent = 1;
        markers[2].id = 0x41; // breath
        markers[2].pos = V_t{{0, 1.5f, 0.1f}};
        DatasetWriter w;
        w.Part(DATASET_BONES).Add(Key("mini_lod0"), AnimW_BoneArray(bones, markers));
        // A limb on the head, so that the pose is worked out each frame.
        LimbW hat;
        PSMTX44Identity(&hat.mtx);
        hat.meshKey = Key("minihat");
        hat.bone = 1;
        const uint32_t limbKeys[3] = {Key("minilimbs_lod0"), 0, 0};
        w.Part(DATASET_LIMBS).Add(Key("mini_lod0"), AnimW_Limbs({hat}, limbKeys));
        ASSERT_NE(Streams()->LoadDataset("mini", w.Build()), nullptr);
    }
    void TearDown() override {
        if (mPerson.mbCreated) mPerson.Destroy();
        delete mpPerson;
        for (ComponentContainer* c : mMade)
            c->Release();
        DescMgr::Destroy();
        ComponentTest::TearDown();
        TriggerMgr::Destroy();
    }

    static const PersonSimDesc* Desc(const char* name) { return PersonSimDesc_Find(Key(name)); }
    // Facing +z (the angle whose person matrix has no rotation), unless another angle is given.
    void MakePerson(const char* desc, V_t pos = {}, int noAttachments = 0, float angle = kFacingZ) {
        const auto* cdesc =
            static_cast<const CharacterDesc*>(DescMgr::FindID(int(Key("mini")), int(Key("character"))));
        ASSERT_NE(cdesc, nullptr);
        mPerson.Create(&pos, angle, Desc(desc), cdesc, 0, 0, noAttachments, 1, 0, 0, nullptr, nullptr, 0);
        ASSERT_NE(mPerson.mpCharacter, nullptr);
        mPerson.mpCharacter->Loaded();
        mPerson.SetFlag(PSF_NO_GRAVITY); // no ground here: it stays where it was made
    }
    static int CountContainers() {
        int n = 0;
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
            ++n;
        return n;
    }
    static TriggerComponent* Trig(ComponentContainer* c) {
        return static_cast<TriggerComponent*>(c->GetComponentByType(int(TriggerComponent::kTypeId)));
    }
    static V_t At(const Mtx_t& m) { return V_t{{m.m[3][0], m.m[3][1], m.m[3][2]}}; }

    // A point of interest at (x, y, z) in the world, reported by the person's listener.
    PointOfInterestComponent* Poi(float x, float y, float z, s32 priority = 1) {
        ComponentContainer* c = Make("poi", 0, 0, nullptr, ComponentTest::At(x, y, z));
        mMade.push_back(c);
        auto* p = static_cast<PointOfInterestComponent*>(
            c->GetComponentByType(int(PointOfInterestComponent::kTypeId)));
        p->mParams.priority = priority;
        Move(p, x, y, z);
        return p;
    }
    static void Move(PointOfInterestComponent* p, float x, float y, float z) {
        const Mtx_t m = ComponentTest::At(x, y, z);
        p->GetContainer()->SetLocalMtx(&m);
        p->GetContainer()->SetCompMtx(&m);
    }
    // The listener's out list as the trigger manager keeps it.
    void Report(const std::vector<PointOfInterestComponent*>& points) {
        mPerson.mnNumPoiTriggers = 0;
        for (PointOfInterestComponent* p : points)
            mPerson.mapPoiTriggers[mPerson.mnNumPoiTriggers++] = Trig(p->GetContainer());
    }
    const PointOfInterestComponent* Current() const {
        return mPerson.mpCurrentInterest ? mPerson.mpCurrentInterest->mpPoi : nullptr;
    }
    // A point at the horizontal angle deg from the head's forward (+z), 3 m away at head height.
    void PlaceAtAngle(PointOfInterestComponent* p, float deg) {
        const float a = deg * 3.14159265f / 180;
        Move(p, 3 * std::sin(a), kHeadY, 3 * std::cos(a));
    }

    std::vector<ComponentContainer*> mMade;
    PersonSim* mpPerson = new PersonSim;
    PersonSim& mPerson = *mpPerson;
};

} // namespace

TEST_F(PersonContainersTest, CreationWiresThePersonContainerAndTheListeners) {
    const int before = CountContainers();
    MakePerson("carrier");
    ComponentContainer* box = mPerson.mpPersonContainer;
    ASSERT_NE(box, nullptr);
    TriggerComponent* t = Trig(box);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetUserdata(), &mPerson);
    EXPECT_EQ(t->mvUserWord, Key("person"));
    // its group, "person", "attract" and the "heat" of its heat component
    EXPECT_EQ(t->CommittedMask(), u32(TriggerMgr::ParseCollisionFilterStr("enemies")) | 1u | (1u << 8) | (1u << 2));
    EXPECT_FLOAT_EQ(
        static_cast<HeatComponent*>(box->GetComponentByType(int(HeatComponent::kTypeId)))->GetFactor(), 2.5f);
    Component* phantoms[4] = {};
    ASSERT_EQ(box->GetAllComponentsByType(int(AttackPhantomComponent::kTypeId), phantoms, 4), 2);
    for (Component* p : phantoms)
        if (p) { EXPECT_EQ(static_cast<AttackPhantomComponent*>(p)->GetOwner(), &mPerson); }

    ASSERT_NE(mPerson.mpDamageListener, nullptr);
    ASSERT_NE(mPerson.mpPoiListener, nullptr);
    EXPECT_EQ(mPerson.mpDamageListener->maMasks[0].committed, 0xF800000Au);
    EXPECT_NE(mPerson.mpDamageListener->mpHandle, nullptr);
    EXPECT_EQ(mPerson.mpPoiListener->maMasks[0].committed, 0xF8010000u);
    EXPECT_EQ(mPerson.mpPoiListener->mpOutList, mPerson.mapPoiTriggers);
    EXPECT_EQ(mPerson.mpPoiListener->mvOutCapacity, 8);
    EXPECT_FLOAT_EQ(mPerson.mpPoiListener->mfRadius, Desc("carrier")->poiListenerRadius);
    EXPECT_NE(mPerson.mpBodyContainer, nullptr);
    EXPECT_NE(mPerson.mpEyeLeftContainer, nullptr);
    EXPECT_EQ(mPerson.mpEyeRightContainer, nullptr);

    // A new descriptor gives a new person container; the old one's trigger leaves at once.
    mPerson.ChangeDesc(Desc("flat"));
    ASSERT_NE(mPerson.mpPersonContainer, nullptr);
    EXPECT_EQ(Trig(mPerson.mpPersonContainer)->GetUserdata(), &mPerson);
    EXPECT_TRUE(Trig(mPerson.mpPersonContainer)->IsOn());

    mPerson.Destroy();
    ComponentContainerMgr::Flush();
    EXPECT_EQ(CountContainers(), before);
    EXPECT_EQ(mPerson.mpPersonContainer, nullptr);
    EXPECT_EQ(mPerson.mpDamageListener, nullptr);

    // Without attachments no effect container is made.
    MakePerson("carrier", V_t{}, 1);
    EXPECT_EQ(mPerson.mpBodyContainer, nullptr);
    EXPECT_EQ(mPerson.mpEyeLeftContainer, nullptr);
    for (ComponentContainer* w : mPerson.mapWeapons)
        EXPECT_EQ(w, nullptr);
}

TEST_F(PersonContainersTest, ContainersFollowTheirMarkersOnAScaledBody) {
    struct Case {
        const char* desc;
        float scale;
        float personRaise; // the person container above the feet
    };
    const Case cases[] = {
        {"carrier", 1, 0.5f * 1 + 0.4f},
        {"carrier", 2, 0.5f * 1 * 2 + 0.4f},
        {"flat", 2, 0.4f * 2},
    };
    const V_t pos{{2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desc << " scale " << c.scale);
        MakePerson(c.desc, pos);
        mPerson.mfScale = c.scale;
        mPerson.mfHintHeight = 1.5f;
        mPerson.mpHintContainer = Make("glow", 0, 1);
        mPerson.Update(1.0f / 30);
        const Mtx_t* marker = mPerson.GetMarkerMtx(0x23);
        ASSERT_NE(marker, nullptr);
        EXPECT_NEAR(marker->m[3][2], kBodyMarker.z, 1e-5);

        const V_t person = At(*mPerson.mpPersonContainer->GetLocalMtx());
        EXPECT_NEAR(person.y, c.personRaise, 1e-5);
        EXPECT_NEAR(person.x, pos.x, 1e-5);
        const V_t hint = At(*mPerson.mpHintContainer->GetLocalMtx());
        EXPECT_NEAR(hint.y, 1.5f * c.scale, 1e-5);
        if (!mPerson.mpBodyContainer) {
            mPerson.Destroy();
            continue;
        }
        const Mtx_t& body = *mPerson.mpBodyContainer->GetLocalMtx();
        EXPECT_NEAR(body.m[3][0], pos.x + kBodyMarker.x * c.scale, 1e-5);
        EXPECT_NEAR(body.m[3][1], pos.y + kBodyMarker.y * c.scale, 1e-5);
        EXPECT_NEAR(body.m[3][2], pos.z + kBodyMarker.z * c.scale, 1e-5);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(body.m[r][k], marker->m[r][k], 1e-5) << r << k; // orientation unchanged
        EXPECT_TRUE(mPerson.mpBodyContainer->GetFlags() & ComponentContainer::MOVABLE);
        mPerson.Destroy();
    }
}

TEST_F(PersonContainersTest, AContainerMessageMayEndThePersonMidUpdate) {
    // A message heard while the person moves its containers ends the person (it goes back to its
    // pool): the attribute effect's "destroy" and an attached object's "stop" as its object lock dies.
    struct Case {
        const char* name;
        bool accessory;
    };
    for (const Case& c : {Case{"attribute effect", false}, Case{"attached object", true}}) {
        SCOPED_TRACE(c.name);
        MakePerson("carrier");
        mPerson.Update(1.0f / 30);
        ComponentContainer* doomed = Make("ender", 0, 1);
        if (c.accessory) {
            mPerson.maAccessories[0] = PersonSim::AccessoryRecord{doomed, 0, 0x23, 0};
            mPerson.maAccessories[1] = PersonSim::AccessoryRecord{Make("glow", 0, 1), 0, 0x23, 0};
            mPerson.mnNumAccessories = 2;
        } else {
            mPerson.mpAttributeEffect = doomed;
            mPerson.mfAttributeEffectValue = 0.01f;
        }
        int heard = 0;
        gEnderAction = [&](int msg) {
            ++heard;
            if (u32(msg) == Key(c.accessory ? "stop" : "destroy")) mPerson.Destroy();
        };
        gEnderDead = c.accessory; // an object lock that reports itself dead
        mPerson.Update(1.0f / 30);
        gEnderAction = nullptr;
        EXPECT_EQ(heard, 1);
        EXPECT_EQ(mPerson.mbCreated, 0);
        EXPECT_EQ(mPerson.mpCharacter, nullptr);
        EXPECT_EQ(mPerson.mnNumAccessories, 0);
        ComponentContainerMgr::Flush();
    }
}

TEST_F(PersonContainersTest, TheHeadChoosesThePointOfInterestByPriorityDistanceAndAngle) {
    MakePerson("looker");
    ASSERT_EQ(mPerson.maManipulatedBones[0].mnBone, 1);
    ASSERT_EQ(mPerson.maManipulatedBones[0].mnParentBone, 0);
    const float dt = 1.0f / 30;

    // Equal priorities: the nearer; a higher priority beats a nearer point; beyond its radius a
    // point is not seen.
    PointOfInterestComponent* near = Poi(0, kHeadY, 2);
    PointOfInterestComponent* far = Poi(0.2f, kHeadY, 3);
    Report({far, near});
    mPerson.Update(dt);
    EXPECT_EQ(Current(), near);
    EXPECT_EQ(mPerson.mnNumInterests, 2);
    PointOfInterestComponent* high = Poi(-0.2f, kHeadY, 4, 5);
    Report({far, near, high});
    mPerson.Update(dt);
    EXPECT_EQ(Current(), high);
    high->mParams.lookRange = 3.9f;
    mPerson.Update(dt);
    EXPECT_EQ(Current(), near);
    // The bone is driven while a point is looked at.
    AnimTreeBoneManipulator* node = mPerson.mpCharacter->mpBoneManipulator;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mpCB, &PersonSim::ManipulateBone);
    EXPECT_TRUE(mPerson.TstFlag(PSF_BONES_MANIPULATED));

    // A point 2 degrees outside the 60-degree limit: kept while looked at, never picked up anew. A
    // point that leaves the listener's range is forgotten.
    Report({near});
    mPerson.Update(dt);
    EXPECT_EQ(mPerson.mnNumInterests, 1);
    PlaceAtAngle(near, 50);
    mPerson.Update(dt);
    EXPECT_EQ(Current(), near);
    PlaceAtAngle(near, 62);
    mPerson.Update(dt);
    EXPECT_EQ(Current(), near);
    PlaceAtAngle(near, 64);
    mPerson.Update(dt);
    EXPECT_EQ(Current(), nullptr);
    PlaceAtAngle(near, 62);
    mPerson.Update(dt);
    EXPECT_EQ(Current(), nullptr);
    PlaceAtAngle(near, 56);
    mPerson.Update(dt);
    EXPECT_EQ(Current(), near);

    // Without head turning nothing is chosen; at a lower level of detail the callback goes.
    mPerson.ClrFlag(PSF_HEAD_TURNING);
    mPerson.Update(dt);
    EXPECT_EQ(Current(), nullptr);
    mPerson.SetFlag(PSF_HEAD_TURNING);
    mPerson.Update(dt);
    EXPECT_EQ(Current(), near);
    mPerson.SetFlag(PSF_CULLED);
    mPerson.Update(dt);
    EXPECT_EQ(node->mpCB, nullptr);
    EXPECT_FALSE(mPerson.TstFlag(PSF_BONES_MANIPULATED));
    mPerson.ClrFlag(PSF_CULLED);
}

TEST_F(PersonContainersTest, APointWithANegativeRestTimeIsLookedAtOnce) {
    struct Case {
        float rest;
        std::vector<int> looking; // after each update of 0.1 s
    };
    const Case cases[] = {
        {-1, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.35f, {1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        MakePerson("looker");
        PointOfInterestComponent* p = Poi(0, kHeadY, 2);
        p->mParams.lookTime = 0.25f;
        p->mParams.lookAgainTime = c.rest;
        Report({p});
        std::vector<int> seen;
        for (size_t i = 0; i < c.looking.size(); ++i) {
            mPerson.Update(0.1f);
            seen.push_back(Current() == p ? 1 : 0);
        }
        EXPECT_EQ(seen, c.looking);
        mPerson.Destroy();
    }
}

TEST_F(PersonContainersTest, TheHeadTurnsTowardThePointByItsTurnSpeedAndBack) {
    MakePerson("looker");
    const float dt = 1.0f / 30;
    PointOfInterestComponent* p = Poi(3 * std::sin(0.6f), kHeadY, 3 * std::cos(0.6f));
    p->mParams.offset = V_t{};
    Report({p});
    mPerson.Update(dt);
    ASSERT_EQ(Current(), p);

    // The tree hands the callback the animated orientation (identity here) and the one it kept from
    // the last turn; each frame the bone covers turnspeed * dt of the remaining rotation.
    const Q_t still{0, 0, 0, 1};
    Q_t kept = still;
    auto turn = [&] {
        SkelBone bone{};
        bone.rot = still;
        PersonSim::ManipulateBone(1, &mPerson, &still, &kept, &bone);
        kept = bone.rot;
        Mtx_t m;
        Mtx_Q(&m, &bone.rot);
        return std::atan2(m.m[2][0], m.m[2][2]); // the head's facing about y
    };
    const float t = dt * 5;
    EXPECT_NEAR(turn(), 0.6f * t, 1e-3);
    EXPECT_NEAR(turn(), 0.6f * (1 - (1 - t) * (1 - t)), 1e-3);
    for (int i = 0; i < 60; ++i)
        turn();
    EXPECT_NEAR(turn(), 0.6f, 1e-3);

    // Another bone is left alone.
    SkelBone other{};
    other.rot = still;
    PersonSim::ManipulateBone(0, &mPerson, &still, &kept, &other);
    EXPECT_FLOAT_EQ(other.rot.w, 1);

    // Out of range: back toward the animation.
    Report({});
    mPerson.Update(dt);
    ASSERT_EQ(Current(), nullptr);
    EXPECT_NEAR(turn(), 0.6f * (1 - t), 1e-3);
    for (int i = 0; i < 90; ++i)
        turn();
    EXPECT_NEAR(turn(), 0, 1e-3);
}

TEST_F(PersonContainersTest, NotesPlayTheirSoundAndMessageThePersonContainer) {
    SoundTestEnv sounds({"clap"});
    MakePerson("noted");
    std::vector<u32> heard;
    gEnderAction = [&](int msg) { heard.push_back(u32(msg)); };
    KeyNote note{};
    note.sound = Key("clap");
    PersonSim::NoteTrackCB(&note, &mPerson);
    EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"clap"});
    EXPECT_TRUE(heard.empty());
    note = KeyNote{};
    note.message = Key("footfall");
    PersonSim::NoteTrackCB(&note, &mPerson);
    EXPECT_EQ(heard, std::vector<u32>{Key("footfall")});
    EXPECT_EQ(mPerson.mnState, PS_IDLE); // notes leave the state alone

    // A message that ends the person: the callback returns without touching it further.
    gEnderAction = [&](int) { mPerson.Destroy(); };
    note.rumbleA = note.rumbleB = 1;
    PersonSim::NoteTrackCB(&note, &mPerson);
    gEnderAction = nullptr;
    EXPECT_EQ(mPerson.mbCreated, 0);
}

TEST_F(PersonContainersTest, TheAmbientSoundStartsOnceAndLoopsUntilSilenced) {
    using Cinder::Sound::SoundEmitter;
    SoundTestEnv sounds({"hum"}, 100.0f);
    MakePerson("carrier");
    mPerson.SetAmbientSound(Key("hum"));
    FMOD::Event* first = mPerson.mpAmbientSound;
    mPerson.SetAmbientSound(Key("hum"));
    EXPECT_EQ(mPerson.mpAmbientSound, first);
    EXPECT_TRUE(SoundEmitter::IsPlaying(&mPerson.mpAmbientSound));
    EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"hum"});
    // The event ends by itself: the update starts it again.
    Cinder::Sound::SoundEmitter::Stop(&mPerson.mpAmbientSound, 0);
    mPerson.Update(1.0f / 30);
    EXPECT_TRUE(SoundEmitter::IsPlaying(&mPerson.mpAmbientSound));
    EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"hum"});
    first = mPerson.mpAmbientSound;
    // Silenced: the event stops and is not started again.
    mPerson.SetAmbientSound(0);
    EXPECT_EQ(mPerson.mpAmbientSound, nullptr);
    EXPECT_FALSE(SoundEmitter::IsPlaying(&first));
    mPerson.Update(1.0f / 30);
    EXPECT_TRUE(sounds.TakeStarted().empty());
    // Its record gone (the sound manager flushed): the playing event is stopped by the update.
    mPerson.SetAmbientSound(Key("hum"));
    FMOD::Event* again = mPerson.mpAmbientSound;
    ASSERT_TRUE(SoundEmitter::IsPlaying(&again));
    Cinder::Sound::SoundMgr_Get()->Flush();
    mPerson.Update(1.0f / 30);
    EXPECT_EQ(mPerson.mpAmbientSound, nullptr);
    mPerson.Destroy();
}

TEST_F(PersonContainersTest, TheHeadWeaponFacesTheAttackAndTheIconRidesAbove) {
    MakePerson("carrier", V_t{{1, 0, 2}});
    ComponentContainer* head = Make("glow", 0, 1);
    ComponentContainer* icon = Make("glow", 0, 1);
    mPerson.SetWeapon(4, head, 0);
    mPerson.mpTechBlockIcon = icon;
    mPerson.mfAngle = 0.3f;
    mPerson.Update(1.0f / 30);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(head->GetLocalMtx()->m[r][k], mPerson.mMtx.m[r][k], 1e-6);
    const float iconBefore = icon->GetLocalMtx()->m[3][1];

    mPerson.mnSubState = PSS_ATTACK;
    mPerson.mvAttackDir = V_t{{0, 0, 3}};
    mPerson.mnAttackFlags = PersonSim::kAttackTechBlock;
    mPerson.Update(1.0f / 30);
    const Mtx_t& m = *head->GetLocalMtx();
    EXPECT_NEAR(m.m[0][0], 1, 1e-6); // x = up x d
    EXPECT_NEAR(m.m[1][1], 1, 1e-6);
    EXPECT_NEAR(m.m[2][2], 1, 1e-6); // z along the attack
    EXPECT_NEAR(m.m[3][0], 1, 1e-6);
    EXPECT_NEAR(m.m[3][2], 2, 1e-6);
    EXPECT_NEAR(icon->GetLocalMtx()->m[3][1], 2 * 0.4f + 1, 1e-6);
    EXPECT_NE(iconBefore, icon->GetLocalMtx()->m[3][1]);
}

TEST_F(PersonContainersTest, BreathStartsAfterTwoIdleSecondsAndStopsWhenHidden) {
    MakePerson("carrier");
    mPerson.mpBreathContainer = Make("ender", 0, 1);
    mPerson.mnBreathParticles = int(Key("mist"));
    std::vector<u32> heard;
    gEnderAction = [&](int msg) { heard.push_back(u32(msg)); };
    for (int i = 0; i < 7; ++i)
        mPerson.Update(0.25f);
    EXPECT_TRUE(heard.empty());
    mPerson.Update(0.25f);
    EXPECT_EQ(heard, std::vector<u32>{Key("start")});
    EXPECT_EQ(mPerson.mbBreathRunning, 1);
    EXPECT_NEAR(mPerson.mpBreathContainer->GetLocalMtx()->m[3][1], 1.5f, 1e-5);
    mPerson.SetFlag(PSF_DONT_RENDER);
    mPerson.Update(0.25f);
    mPerson.Update(0.25f);
    gEnderAction = nullptr;
    EXPECT_EQ(heard, (std::vector<u32>{Key("start"), Key("stop")}));
    EXPECT_EQ(mPerson.mbBreathRunning, 0);
}

} // namespace person_containers_test
