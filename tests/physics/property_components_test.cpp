// The data components of physical objects: material tables, surfaces found through references and the
// default surface, the property block read from archetypes, and the destroy callback of the physical
// base.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/heap.h"
#include "physics/ics_str.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/physical_base_component.h"
#include "physics/physical_component.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/havok_data_writer.h"

namespace {

// A material table in engine memory, as loaded data holds it.
struct Table {
    // Owned by this struct: the constructor allocates it and the destructor frees it. Components
    // get only its packed address, so a Table has to be declared before the component that reads
    // it.
    MaterialTable* t;
    explicit Table(const std::vector<MaterialRecord>& records) {
        // A 4-byte count followed by 16 bytes for each record, so the six records used below take
        // 4 + 96 = 100 bytes. The copy is raw, which holds only while MaterialRecord is 16 plain
        // bytes.
        t = static_cast<MaterialTable*>(_Mem_AllocAlign(u32(4 + 16 * records.size()), ALIGN_8));
        t->count = u32(records.size());
        std::memcpy(t->records, records.data(), 16 * records.size());
    }
    ~Table() { Mem_Free(t); }
};

TEST(MaterialProperties, TheGreatestLevelNotAboveTheAskedOne) {
    const u32 A = 0xA, B = 0xB, T = 0x77, U = 0x78;
    // The levels of A with T stand in the order 0, 10, 5, 5 with a U row between them, so a lookup
    // that relied on sorted or adjacent rows would fail. Each row has its own value, which lets
    // the attribute tell which row was chosen, even between the two at level 5.
    Table table(
        {{A, T, 0, 100}, {A, T, 10, 110}, {A, U, 1, 200}, {A, T, 5, 105}, {B, T, 3, 300}, {A, T, 5, 106}});
    MaterialPropertiesParams params = {Ptr32_Pack(table.t)};
    MaterialPropertiesComponent m(0, nullptr, &params);
    struct Case {
        u32 material, type;
        float level;
        int index;
        u32 value;
    };
    // Asked for level 7, the A and T rows at 0, 5 and 5 qualify and the one at 10 does not; 5 is
    // the greatest, and index 3 wins over index 5 by coming first. Where nothing qualifies the
    // index is -1 and the attribute 0, so a 0 attribute alone does not say whether a row was
    // found.
    const Case cases[] = {
        {A, T, 7, 3, 105},                      // level 5, the first of two
        {A, T, 10, 1, 110},                     // exactly a level
        {A, T, 100, 1, 110}, {A, T, -1, -1, 0}, // below every level
        {A, U, 1, 2, 200},   {B, U, 9, -1, 0},  // no such type for the material
        {0xC, T, 9, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.GetMaterialIndex(c.material, c.type, c.level), c.index) << c.material << " " << c.level;
        EXPECT_EQ(m.GetMaterialAttribute(int(c.material), int(c.type), c.level), c.value);
    }
    int types[8] = {};
    // The result is the number of entries written, capped by the last argument. Types are not made
    // unique: A has two distinct types but five rows, so a maximum of 8 gives 5.
    EXPECT_EQ(m.GetPropertyTypes(int(A), types, 2), 2);
    EXPECT_EQ(types[0], int(T));
    EXPECT_EQ(types[1], int(T));
    EXPECT_EQ(types[2], 0) << "nothing beyond the maximum";
    EXPECT_EQ(m.GetPropertyTypes(int(A), types, 8), 5);
    EXPECT_EQ(types[2], int(U));

    // No table, or a block never written.
    for (u32 word : {0u, 0xCDCDCDCDu}) {
        // Neither word may be followed as an address; every lookup has to answer as it does when
        // nothing matches.
        MaterialPropertiesParams none = {word};
        MaterialPropertiesComponent empty(0, nullptr, &none);
        EXPECT_EQ(empty.GetMaterialIndex(A, T, 7), -1);
        EXPECT_EQ(empty.GetMaterialAttribute(int(A), int(T), 7), 0u);
        EXPECT_EQ(empty.GetPropertyTypes(int(A), types, 8), 0);
    }
}

class PhysicalData : public ComponentTest {};

TEST_F(PhysicalData, SurfacesComeFromTheObjectItsReferenceOrTheDefault) {
    // Three ways to a surface: "stone" carries one, "wall" only names stone's archetype through a
    // surfaceref, and "plain" has neither.
    Archetypes("<archetype name=\"stone\"><component name=\"s\" type=\"surfaceproperties\">"
               "<crc32 name=\"materialname\" value=\"stone\"/><int name=\"iswalljump\" value=\"1\"/>"
               "<markmtx name=\"grapplemtx\" pos=\"1 2 3\" quat=\"0 0 0 1\"/></component></archetype>"
               "<archetype name=\"wall\"><component name=\"r\" type=\"surfaceref\">"
               "<crc32 name=\"archetypename\" value=\"stone\"/></component></archetype>"
               "<archetype name=\"plain\"><component name=\"p\" type=\"physicalproperty\">"
               "<float name=\"mass\" value=\"4\"/><float name=\"gravityFactor\" value=\"0.5\"/>"
               "<int name=\"neverdeactivate\" value=\"1\"/></component></archetype>");
    // Placed away from the origin so that the grapple matrix below shows the container's
    // transform: x is 1 + 10 = 11, z is 3 + 0 = 3.
    ComponentContainer* stone = Make("stone", 0, 0, nullptr, At(10, 0, 0));
    ComponentContainer* wall = Make("wall");
    ComponentContainer* plain = Make("plain");
    ASSERT_TRUE(stone && wall && plain);
    SurfacePropertiesComponent* own = SurfacePropertiesComponent::FromComponentContainer(stone);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Params()->materialname, Cinder::Crc32("stone").Value());
    EXPECT_EQ(own->Params()->iswalljump, 1u);
    // The archetype gives no value for this field, so it reads as zero; friction further down is
    // the same case.
    EXPECT_EQ(own->Params()->iswalkonly, 0u);
    Mtx_t g;
    own->GetGrappleMtx(&g);
    EXPECT_EQ(g.m[3][0], 11.0f); // local, then the container's world matrix
    EXPECT_EQ(g.m[3][2], 3.0f);

    // What the wall gets is a separate component filled with stone's parameters, not the one
    // inside the stone object. Asking again gives the same pointer.
    SurfacePropertiesComponent* borrowed = SurfacePropertiesComponent::FromComponentContainer(wall);
    ASSERT_NE(borrowed, nullptr);
    EXPECT_NE(borrowed, own) << "the single instance's";
    EXPECT_EQ(borrowed->Params()->materialname, Cinder::Crc32("stone").Value());
    EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(wall), borrowed);

    // Nothing of its own, and no default surface archetype yet: none.
    EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(plain), nullptr);
    EXPECT_EQ(MaterialPropertiesComponent::FromComponentContainer(plain), nullptr);

    // The property block is read from the archetype.
    auto* p = static_cast<PhysicalPropertyComponent*>(
        plain->GetComponentByType(int(PhysicalPropertyComponent::kTypeId)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Params()->mass, 4.0f);
    EXPECT_EQ(p->Params()->gravityFactor, 0.5f);
    EXPECT_EQ(p->Params()->neverdeactivate, 1u);
    EXPECT_EQ(p->Params()->friction, 0.0f);
}

TEST_F(PhysicalData, BodiesWithoutASurfaceGetTheDefaultOne) {
    // The physics world has to exist before any body is made, and it is destroyed only after the
    // body and shape have been released.
    HavokPhysics::Create(5000, -9.8f);
    auto* sphere = new hkpSphereShape(1);
    const V_t at = {{0, 0, 0}};
    hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_FIXED, nullptr,
                                                    nullptr, nullptr);
    // Asked before the archetype is loaded and again after it on the same body: the first null
    // result must not be remembered.
    EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(b), nullptr) << "no default archetype";
    // The game data's default surface, under its own key.
    SurfacePropertiesParams dirt{};
    // The rest of the block stays zero, so the material name is what identifies this surface
    // later.
    dirt.materialname = Cinder::Crc32("dirt").Value();
    ArchetypeComponentImage surface;
    surface.name = Cinder::Crc32("s").Value();
    surface.type = SurfacePropertiesComponent::kTypeId;
    surface.block.resize(sizeof dirt);
    std::memcpy(surface.block.data(), &dirt, sizeof dirt);
    surface.rows = aSurfacePropertiesComponentStructDesc;
    surface.rowCount = 16;
    ArchetypeImage ground;
    // The fallback is found by this key alone; under another name the archetype would load and the
    // lookup would still give null.
    ground.name = HavokPhysics::kDefaultSurfaceArchetype;
    ground.components = {surface};
    ArchetypeBinaryWriter file;
    file.Section({ground});
    // LoadFile receives a pointer into this buffer, so the storage must outlive the test's scope,
    // hence static.
    static std::vector<uint8_t> bytes; // loaded data stays
    bytes = file.Take();
    ASSERT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), 1);
    SurfacePropertiesComponent* def = HavokPhysics::GetObjectSurfaceComponent(b);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Params()->materialname, Cinder::Crc32("dirt").Value());
    HavokPhysics::SetObjectSurfaceComponent(b, nullptr); // a null surface is no surface
    EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(b), def);
    // The body goes first, then the reference to the sphere that this function has held since new.
    b->removeReference();
    sphere->removeReference();
    HavokPhysics::Destroy();
}

// The physical component: a fixed body of its named collision shape, in the world while wanted, taken
// out and released with its object; a message of a script or another component switches it.
TEST_F(PhysicalData, APhysicalObjectsBodyFollowsItsMessagesAndGoesWithIt) {
    // The shape is stored in the collision part under the hash of "crateshape", the same key the
    // archetype's collisionshape gives. That shared key is how the component finds it.
    HavokDataWriter h;
    h.Box({-1, -1, -1}, {1, 1, 1});
    DatasetWriter ds;
    ds.Part(DATASET_COLLISION).Add(Cinder::Crc32("crateshape").Value(), h.Take());
    ASSERT_NE(Streams()->LoadDataset("shapes", ds.Build()), nullptr);
    Archetypes(
        "<archetype name=\"crate\"><component name=\"c\" type=\"physical\">"
        "<crc32 name=\"createmessage\" value=\"appear\"/><crc32 name=\"destroymessage\" value=\"vanish\"/>"
        "<crc32 name=\"collisionshape\" value=\"crateshape\"/>"
        "<crc32 name=\"collisionlayer\" value=\"layer_dynamic_pushbox\"/></component></archetype>");
    HavokPhysics::Create(5000, -9.8f);
    hkpWorld* world = HavokPhysics::GetWorld();
    ComponentContainer* crate = Make("crate", int(Cinder::Crc32("crate1").Value()), 0, nullptr, At(5, 1, 0));
    ASSERT_NE(crate, nullptr);
    auto* c = static_cast<PhysicalComponent*>(crate->GetComponentByType(int(PhysicalComponent::kTypeId)));
    ASSERT_NE(c, nullptr);
    // The body is looked for only after an update. The archetype sets no isactive, so the body is
    // made but stays out of the world until the create message.
    ComponentFactoryMgr::Update(1.0f / 60);
    hkpRigidBody* body = c->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getWorld(), nullptr) << "not active at start";
    EXPECT_TRUE(body->isFixed());
    EXPECT_EQ(body->getCollidable()->getCollisionFilterInfo(), u32(LAYER_DYNAMIC_PUSHBOX));
    EXPECT_EQ(body->getPosition()(0), 5.0f);
    // The links from a body back to its object: the container's name, the component, and the
    // container itself under "owner". Code that starts from a body, such as a hit, can reach the
    // object through them.
    EXPECT_EQ(u32(HavokPhysics::GetObjectName(body)), Cinder::Crc32("crate1").Value());
    EXPECT_EQ(HavokPhysics::GetObjectComponent(body), c);
    EXPECT_EQ(HavokPhysics::GetObjectPropertyPtr(body, Cinder::Crc32("owner").Value()), crate);

    crate->SendMsg(int(Cinder::Crc32("appear").Value()), 0);
    ComponentFactoryMgr::Update(1.0f / 60);
    EXPECT_EQ(body->getWorld(), world);
    EXPECT_TRUE(c->IsLoaded());
    // Vanishing takes the body out of the world without destroying it: the pointer fetched once
    // above serves through every switch.
    crate->SendMsg(int(Cinder::Crc32("vanish").Value()), 0);
    ComponentFactoryMgr::Update(1.0f / 60);
    EXPECT_EQ(body->getWorld(), nullptr);
    // Put back in so that the container is destroyed while its body is in the world, which makes
    // the destruction both remove and release it.
    crate->SendMsg(int(Cinder::Crc32("appear").Value()), 0);
    ComponentFactoryMgr::Update(1.0f / 60);
    ASSERT_EQ(world->getRigidBodies().size(), 1u);

    // Takes a reference of its own to the shared shape, which keeps the count readable after the
    // crate is gone. The count must then fall by exactly one, the component's share; Delete gives
    // this one back.
    IcsStr* shape = IcsStr::Create(Cinder::Crc32("crateshape").Value(), 0, 0);
    const int refs = shape->GetRefCount();
    // From here on neither body nor c may be used, as both go with the container.
    ComponentContainerMgr::DestroyContainer(crate);
    EXPECT_EQ(world->getRigidBodies().size(), 0u);
    EXPECT_EQ(shape->GetRefCount(), refs - 1);
    shape->Delete(0);
    HavokPhysics::Destroy();
}

// A physical component that owns nothing: the base's behaviour.
class Bare : public PhysicalBaseComponent {
  public:
    using PhysicalBaseComponent::PhysicalBaseComponent;
    hkpRigidBody* GetRigidBody() const override { return nullptr; }
};

TEST(PhysicalBase, TheDestroyCallbackRunsOnceAndMayReachTheComponent) {
    // Filled in by the callback through its user pointer, since the lambdas capture nothing.
    // phantom starts at -1 so that a 0 proves IsPhantom was really called.
    struct Seen {
        int calls = 0;
        PhysicalBaseComponent* component = nullptr;
        int phantom = -1;
    } seen;
    auto* c = new Bare(7, nullptr);
    EXPECT_EQ(c->GetPhantom(), nullptr);
    EXPECT_EQ(c->IsPhantom(), 0);
    c->SetDynamic(1);
    // Only one callback is kept: the second call replaces this one, which fails the test if it
    // ever runs.
    c->SetDestroyCallback(&seen, [](void*, PhysicalBaseComponent*) { FAIL() << "replaced"; });
    // Runs during the delete while the component can still be called, as IsPhantom shows. A
    // callback set from inside it must not run, or destruction could call back a second time.
    c->SetDestroyCallback(&seen, [](void* user, PhysicalBaseComponent* comp) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->component = comp;
        s->phantom = comp->IsPhantom();
        comp->SetDestroyCallback(user, [](void*, PhysicalBaseComponent*) { FAIL() << "set while going"; });
    });
    const uintptr_t address = reinterpret_cast<uintptr_t>(c); // compared once it is gone
    delete c;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.component), address);
    EXPECT_EQ(seen.phantom, 0);

    auto* quiet = new Bare(8, nullptr);
    // A null function means no callback, so the count stays at the 1 left by the first component.
    quiet->SetDestroyCallback(&seen, nullptr);
    delete quiet;
    EXPECT_EQ(seen.calls, 1);
}

} // namespace
