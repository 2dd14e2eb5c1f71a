// Attribute effects. Attached ones: each request keeps its record in a free slot until its container
// arrives, whatever the order of arrival, and no more are taken than the attached objects can hold. The
// person's own effect: it lives, following the person, until it is sent "destroy".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim/anim_descs.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/ptr32.h"
#include "core/script/desc_mgr.h"
#include "physics/material_properties_component.h"
#include "physics/surface_properties_component.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/desc_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "tools/lib/stream_file_writer.h"
#include "tests/core/components/test_components.h"

namespace {

u32 Key(const std::string& name) {
    return Cinder::Crc32(name.c_str()).Value();
}

class PersonAttachRequests : public ComponentTest {
  protected:
    static constexpr int kEffects = 9;

    void SetUp() override {
        ComponentTest::SetUp();
        DescMgr::Create(0x40000);
        PersonSimDesc_Register();
        DescXmlWriter w;
        w.Begin("person", "wearer");
        w.End();
        const std::string doc = w.Finish();
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 1);
        Archetypes("<archetype name=\"fx\"><component name=\"t\" type=\"testcomp\"/></archetype>");

        // Attribute "attrN" shows the effect object "fxN".
        mTable.resize(sizeof(u32) + kEffects * sizeof(MaterialRecord));
        auto* table = reinterpret_cast<MaterialTable*>(mTable.data());
        table->count = kEffects;
        for (int i = 0; i < kEffects; ++i)
            table->records[i] = MaterialRecord{Key("attr" + std::to_string(i)), Key("attribute"), 0,
                                               Key("fx" + std::to_string(i))};
        mParams.materialproperties = Ptr32_Pack(table);
        mMaterial = new MaterialPropertiesComponent(0, nullptr, &mParams);

        const V_t pos{};
        mPerson->Create(&pos, 0, PersonSimDesc_Find(Key("wearer")), nullptr, 0, 0, 1, 1, 0, 0, nullptr,
                        nullptr, 0);
        mPerson->mpMaterialProperties = mMaterial;
    }
    void TearDown() override {
        mPerson->Destroy();
        delete mPerson;
        delete mMaterial;
        DescMgr::Destroy();
        ComponentTest::TearDown();
    }
    // Effect objects placed in the file database: ready at the container manager's next update.
    static void Ready(std::initializer_list<int> effects) {
        DatasetWriter ds;
        for (int i : effects) {
            RomInstanceWriter w;
            w.key = Key("fx" + std::to_string(i));
            w.archetype = Key("fx");
            ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
        }
        static int sets = 0;
        ASSERT_NE(Streams()->LoadDataset("fx" + std::to_string(++sets), ds.Build()), nullptr);
    }
    // Effect objects in a stream file: they arrive once streamed in.
    static void Streamed(std::initializer_list<int> effects) {
        StreamFileWriter f(STREAM_TYPE_INSTANCE);
        for (int i : effects) {
            RomInstanceWriter w;
            w.key = Key("fx" + std::to_string(i));
            w.archetype = Key("fx");
            f.Add(w.key, w.Take());
        }
        Streams()->Write("fxstream", f.Build());
        ASSERT_EQ(Streams()->AddStreamFile(STREAM_TYPE_INSTANCE, "fxstream"), 1);
        ASSERT_TRUE(Streams()->Settle());
    }
    void Request(int effect) {
        mPerson->CreateAttributeEffect(int(Key("attr" + std::to_string(effect))), 1, 1.0f);
    }
    std::vector<u32> Worn() const {
        std::vector<u32> out;
        for (int i = 0; i < mPerson->mnNumAccessories; ++i)
            out.push_back(u32(mPerson->maAccessories[i].archetype));
        return out;
    }
    int Pending() const {
        int n = 0;
        for (const PersonSim::AttachObjectRequest& r : mPerson->maAttachRequests)
            n += r.owner != nullptr;
        EXPECT_EQ(n, mPerson->mnNumAttachRequests);
        return n;
    }

    std::vector<u8> mTable;
    MaterialPropertiesParams mParams{};
    MaterialPropertiesComponent* mMaterial = nullptr;
    PersonSim* mPerson = new PersonSim;
};

TEST_F(PersonAttachRequests, ALateRequestKeepsItsRecordWhileOthersArriveAndTakeFreedSlots) {
    Ready({0, 2});
    Streamed({1});
    Request(0);
    Request(1); // still streaming when the others arrive
    EXPECT_EQ(Pending(), 2);
    Request(0); // one request per effect
    EXPECT_EQ(Pending(), 2);

    ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(Worn(), (std::vector<u32>{Key("fx0")}));
    EXPECT_EQ(Pending(), 1);

    Request(2); // takes the freed slot; the pending record of fx1 stays as it was
    EXPECT_EQ(Pending(), 2);
    ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(Worn(), (std::vector<u32>{Key("fx0"), Key("fx2")}));
    Request(2); // already worn
    EXPECT_EQ(Pending(), 1);

    ASSERT_TRUE(Streams()->RunUntil([this] {
        ComponentContainerMgr::Update(0.1f);
        return Pending() == 0;
    }));
    EXPECT_EQ(Worn(), (std::vector<u32>{Key("fx0"), Key("fx2"), Key("fx1")}));
    for (int i = 0; i < mPerson->mnNumAccessories; ++i)
        EXPECT_EQ(mPerson->maAccessories[i].container->GetName(), int(Worn()[size_t(i)]));
}

TEST_F(PersonAttachRequests, RequestsBeyondWhatCanBeWornAreRefused) {
    Ready({0, 1, 2, 3, 4, 5, 6, 7, 8});
    for (int i = 0; i < 7; ++i)
        Request(i);
    EXPECT_EQ(Pending(), 6);
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 6);
    for (int frame = 0; frame < 6 && Pending() > 0; ++frame)
        ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(mPerson->mnNumAccessories, 6);
    EXPECT_EQ(Pending(), 0);
    Request(7);
    Request(8);
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 0);
    EXPECT_EQ(mPerson->mnNumAccessories, 6);
}

// The effect of the person's own (not attached) is made at once, kept while its time runs, moved with
// the person each frame, and sent "destroy" and let go when the time is up or the person ends.
TEST_F(PersonAttachRequests, TheOwnEffectFollowsThePersonUntilItsTimeIsUp) {
    Ready({0, 1});
    struct Case {
        const char* name;
        std::function<void(PersonSim*)> end;
    };
    const Case cases[] = {
        {"its time runs out", [](PersonSim* p) { p->mfFrameTime = 1.0f, p->UpdateContainers(&p->mRenderMtx); }},
        {"a thaw drops it", [](PersonSim* p) { p->Unfreeze(); }},
        {"the person ends", [](PersonSim* p) { p->Destroy(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!mPerson->mbCreated) {
            const V_t pos{};
            mPerson->Create(&pos, 0, PersonSimDesc_Find(Key("wearer")), nullptr, 0, 0, 1, 1, 0, 0, nullptr,
                            nullptr, 0);
            mPerson->mpMaterialProperties = mMaterial;
        }
        mPerson->CreateAttributeEffect(int(Key("attr0")), 0, 1.0f);
        ComponentContainer* fx = ComponentContainerMgr::FindContainer(int(Key("fx0")));
        ASSERT_NE(fx, nullptr) << "the effect exists";
        EXPECT_EQ(mPerson->mpAttributeEffect, fx);
        mPerson->CreateAttributeEffect(int(Key("attr1")), 0, 1.0f);
        EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Key("fx1"))), nullptr) << "one at a time";

        mPerson->mfAttributeEffectValue = 0.5f;
        mPerson->mfFrameTime = 0.1f;
        for (int frame = 1; frame <= 3; ++frame) {
            PSMTX44Identity(&mPerson->mRenderMtx);
            mPerson->mRenderMtx.m[3][0] = float(frame);
            mPerson->UpdateContainers(&mPerson->mRenderMtx);
            ComponentContainerMgr::Update(0.1f);
            ASSERT_EQ(ComponentContainerMgr::FindContainer(int(Key("fx0"))), fx);
            EXPECT_FLOAT_EQ(fx->GetLocalMtx()->m[3][0], float(frame)) << "it follows the person";
        }

        test_components::gLog.clear();
        c.end(mPerson);
        EXPECT_EQ(mPerson->mpAttributeEffect, nullptr);
        EXPECT_EQ(test_components::gLog,
                  (std::vector<std::string>{"msg t " + test_components::NameOf(Key("destroy"))}));
        ComponentContainerMgr::Update(0.1f);
        EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Key("fx0"))), nullptr) << "let go";
    }
}

} // namespace

namespace {

constexpr u32 kLeftHandKey = 0xFAFC5FC6; // marker 0x61

class PersonAttached : public PersonAttachRequests {
  protected:
    // Carried objects (marker, archetype), each with a tagging mark of 10 + its index.
    void Carry(std::initializer_list<std::pair<int, int>> objects) {
        Archetypes("<archetype name=\"held\"><component name=\"t\" type=\"testcomp\"/></archetype>");
        for (const auto& [marker, archetype] : objects) {
            const int i = mPerson->mnNumAccessories++;
            ComponentContainer* c =
                ComponentContainerMgr::CreateContainer(&mPerson->mRenderMtx, int(Key("held")), 1, 0, 0, nullptr);
            ASSERT_NE(c, nullptr);
            mPerson->maAccessories[i] = PersonSim::AccessoryRecord{c, archetype, marker, 0};
            mPerson->mabAccessoryTagged[i] = 10 + i;
        }
    }
    std::vector<std::pair<int, int>> Carried() const {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < mPerson->mnNumAccessories; ++i)
            out.push_back({mPerson->maAccessories[i].marker, mPerson->maAccessories[i].archetype});
        return out;
    }
};

TEST_F(PersonAttached, RemovingAttachedObjectsByMarkerAndArchetype) {
    const int player = int(Key("player_matrix"));
    struct Case {
        const char* name;
        int markerKey, archetype;
        std::vector<std::pair<int, int>> left;
    };
    const Case cases[] = {
        {"(0, 0) removes all", 0, 0, {}},
        {"a key that names no marker removes all", int(Key("nomarker")), 0, {}},
        {"a marker's objects", int(kLeftHandKey), 0, {{player, 1}, {0, 3}, {0x62, 2}}},
        {"the first match only", int(kLeftHandKey), 1, {{0x61, 1}, {0x61, 2}, {0x62, 2}, {0, 3}, {player, 1}}},
        {"(0, archetype): only a bone-attached one", 0, 3, {{0x61, 1}, {0x61, 2}, {0x62, 2}, {0x61, 1}, {player, 1}}},
        {"(0, archetype) of no bone-attached one", 0, 1,
         {{0x61, 1}, {0x61, 2}, {0x62, 2}, {0, 3}, {player, 1}, {0x61, 1}}},
        {"the player matrix key itself", player, 0, {{0x61, 1}, {0x61, 2}, {0x62, 2}, {0, 3}, {0x61, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPerson->RemoveAttachedObject(0, 0);
        Carry({{0x61, 1}, {0x61, 2}, {0x62, 2}, {0, 3}, {player, 1}, {0x61, 1}});
        mPerson->RemoveAttachedObject(c.markerKey, c.archetype);
        EXPECT_EQ(Carried(), c.left);
    }
    // Removing the first of three moves the third into its place, whole.
    mPerson->RemoveAttachedObject(0, 0);
    Carry({{0x61, 1}, {0x62, 2}, {0, 3}});
    ComponentContainer* third = mPerson->maAccessories[2].container;
    mPerson->RemoveAttachedObject(int(kLeftHandKey), 1);
    ASSERT_EQ(mPerson->mnNumAccessories, 2);
    EXPECT_EQ(mPerson->maAccessories[0].container, third);
    EXPECT_EQ(mPerson->maAccessories[0].archetype, 3);
    EXPECT_EQ(mPerson->mabAccessoryTagged[0], 12) << "its tagging mark moves with it";
}

// Riding: physicsOff 0 keeps the person physical, the detach makes it physical all the same; with
// keepPos the first riding frame moves it only by the matrix's motion since the attach.
TEST_F(PersonAttached, AttachKeepsOrDropsPhysicsAndKeepPosStartsFromTheMatrix) {
    Mtx_t carrier;
    PSMTX44Identity(&carrier);
    carrier.m[3][0] = 4;
    mPerson->ClrFlag(PSF_PHYSICAL | PSF_PHYSICS_ACTIVE);
    mPerson->DoAttach(&carrier, 0, 1, 0, nullptr, 1);
    EXPECT_TRUE(mPerson->TstFlag(PSF_ATTACHED));
    EXPECT_FALSE(mPerson->TstFlag(PSF_PHYSICAL)) << "physicsOff 0 leaves it as it was";
    EXPECT_FLOAT_EQ(mPerson->mvPrevAttachedPos.x, 4);
    carrier.m[3][0] = 5; // the carrier moves 1 in half a second
    mPerson->UpdateAttached(0.5f);
    EXPECT_FLOAT_EQ(mPerson->mvVelocity.x, 2);
    mPerson->DoDetach();
    EXPECT_FALSE(mPerson->TstFlag(PSF_ATTACHED | PSF_ATTACH_MOVE));
    EXPECT_TRUE(mPerson->TstFlag(PSF_PHYSICAL));
    EXPECT_EQ(mPerson->mpAttachMtx, nullptr);
    mPerson->DoDetach(); // not attached: nothing changes
    EXPECT_TRUE(mPerson->TstFlag(PSF_PHYSICAL));
    // physicsOff 1 drops the physics
    mPerson->DoAttach(&carrier, 1, 0, 1, nullptr, 1);
    EXPECT_FALSE(mPerson->TstFlag(PSF_PHYSICAL));
    EXPECT_TRUE(mPerson->TstFlag(PSF_ATTACH_ROTATE));
    mPerson->DoDetach();
}

// A container ridden (a car driven) is held while the ride lasts, so it stays wherever it takes the
// person, even when what placed it lets it go; the ride's end, another ride or the person's end give it
// back, once each.
TEST_F(PersonAttached, ARiddenContainerIsHeldUntilTheRideEnds) {
    Archetypes("<archetype name=\"car\"><component name=\"t\" type=\"testcomp\"/></archetype>");
    Mtx_t m;
    PSMTX44Identity(&m);
    ComponentContainer* car = ComponentContainerMgr::CreateContainer(&m, int(Key("car")), 1, 0, 0, nullptr);
    ComponentContainer* other = ComponentContainerMgr::CreateContainer(&m, int(Key("car")), 1, 0, 0, nullptr);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(other, nullptr);
    const int placed = car->GetLockCount();
    mPerson->DoAttach(car, 1, 1, 1, nullptr, 1);
    EXPECT_EQ(car->GetLockCount(), placed + 1) << "held while ridden";
    mPerson->DoAttach(car, 1, 1, 1, nullptr, 1);
    EXPECT_EQ(car->GetLockCount(), placed + 1) << "the same ride again holds it once";
    mPerson->DoDetach();
    EXPECT_EQ(car->GetLockCount(), placed) << "given back at the ride's end";
    mPerson->DoAttach(car, 1, 1, 1, nullptr, 1);
    mPerson->DoAttach(other, 1, 1, 1, nullptr, 1);
    EXPECT_EQ(car->GetLockCount(), placed) << "another ride lets the first go";
    EXPECT_EQ(other->GetLockCount(), placed + 1);
    Mtx_t frame;
    PSMTX44Identity(&frame);
    mPerson->DoAttach(&frame, 1, 1, 1, nullptr, 1);
    EXPECT_EQ(other->GetLockCount(), placed) << "so does riding a bare matrix";
    mPerson->DoAttach(car, 1, 1, 1, nullptr, 1);
    mPerson->Destroy();
    EXPECT_EQ(car->GetLockCount(), placed) << "and the person's end";
    EXPECT_EQ(mPerson->mpAttachMtx, nullptr);
    ComponentContainerMgr::DestroyContainer(car);
    ComponentContainerMgr::DestroyContainer(other);
}

// The ground a person last found under its feet may go before the next ray finds another: the person
// forgets it rather than read it again.
TEST_F(PersonAttached, APooledPersonForgetsTheGroundThatGoes) {
    CharacterDesc_Register();
    const std::string doc = "<descriptors><character name=\"walker\"/></descriptors>";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 2), 1);
    Archetypes("<archetype name=\"floor\"><component name=\"s\" type=\"surfaceproperties\"/></archetype>");
    struct Pools { // made for this test only, gone even when it stops early
        Pools() { PersonSimMgr::Create(); }
        ~Pools() { PersonSimMgr::Destroy(); }
    } pools;
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(0, Key("wearer"), Key("walker"));
    const V_t pos{};
    PersonSim* p = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&pos, 0, params);
    ASSERT_NE(p, nullptr);
    ComponentContainer* floor = Make("floor");
    ComponentContainer* other = Make("floor");
    ASSERT_TRUE(floor && other);
    auto* surface = static_cast<SurfacePropertiesComponent*>(
        floor->GetComponentByType(int(SurfacePropertiesComponent::kTypeId)));
    ASSERT_NE(surface, nullptr);
    p->SetGroundSurface(surface); // as the ground ray leaves it
    ComponentContainerMgr::DestroyContainer(other);
    EXPECT_EQ(p->mpGroundSurface, surface) << "another object going changes nothing";
    ComponentContainerMgr::DestroyContainer(floor);
    EXPECT_EQ(p->mpGroundSurface, nullptr);
}

// An object asked for by a script arrives as a carried object: hidden when the person is, and its
// callback (held until then) is queued with the object's table.
TEST_F(PersonAttached, AnAttachRequestArrivesHiddenWithAHiddenPersonAndCallsBack) {
    Ready({0});
    VM::VMObject* cb = VM::NewFunction(Key("arrived"), 1, [](int, int) {}, nullptr);
    mPerson->SetFlag(PSF_DONT_RENDER);
    ASSERT_TRUE(mPerson->AddAttachRequest(int(Key("fx0")), int(Key("player_matrix")), 0, 0.5f, cb, 1));
    EXPECT_EQ(cb->refCount, 1) << "held while pending";
    ComponentContainerMgr::Update(0.1f);
    ASSERT_EQ(mPerson->mnNumAccessories, 1);
    EXPECT_EQ(mPerson->mnNumAttachRequests, 0);
    EXPECT_EQ(cb->refCount, 1) << "now held by the queued call only";
    // a person ending with a request pending lets go of its callback
    VM::VMObject* cb2 = VM::NewFunction(Key("never"), 1, [](int, int) {}, nullptr);
    Streamed({1});
    ASSERT_TRUE(mPerson->AddAttachRequest(int(Key("fx1")), 0, 0, 1.0f, cb2, 1));
    mPerson->Destroy();
    EXPECT_EQ(cb2->refCount, 0);
    EXPECT_EQ(mPerson->mnNumAccessories, 0);
}

} // namespace
