// Persons over the physics world: the "person" descriptors of the tests, a physics world with a flat
// floor (top at y = 0), and persons made live on it; the motion is driven as a person's update drives
// it, with the acceleration the test chooses standing in for the state's handler.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "character/havok_loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/havok_data.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "physics/havok_physics.h"
#include "tests/host/physkit/physkit_fixture.h"
#include "tools/lib/city_gen.h"

class LocoTest : public ::testing::Test {
  protected:
    static constexpr float kDt = 1.0f / 60;

    void SetUp() override {
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        const std::string doc = R"(<descriptors>
            <person name="npc"><object proxylength="1.0" proxyradius="0.4"/></person>
            <person name="ball"><object proxylength="0" proxyradius="0.4"/></person>
            <person name="thin"><object proxylength="0.0001" proxyradius="0.4"/></person>
            <person name="loner"><object proxylength="1.0" collideswithplayer="off"/></person>
            <person name="pushy"><object proxylength="1.0"/><ground ispushable="on"/></person>
        </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 5);
        HavokPhysics::Create(5000, -9.8f);
    }
    void TearDown() override {
        for (PersonSim* p : mPersons) {
            if (p->mbCreated) p->Destroy();
            delete p;
        }
        HavokPhysics::Destroy();
        for (hkpShape* shape : mShapes)
            shape->removeReference();
        for (u8* block : mBlocks)
            Mem_Free(block);
        DescMgr::Destroy();
    }
    // The collision of the sample disc's city (its grounds and boxes) as fixed bodies, each built from
    // its collision block as a streamed block is.
    void AddSampleCityGround() {
        CityGenOptions o;
        o.groundInView = true;
        const CityGen gen(o);
        for (const CityGenInstance& inst : gen.Instances()) {
            const std::vector<uint8_t> bytes = gen.Item(6, inst.ics);
            auto* block = static_cast<u8*>(_Mem_AllocAlign(u32(bytes.size()), ALIGN_32));
            std::memcpy(block, bytes.data(), bytes.size());
            mBlocks.push_back(block);
            ASSERT_TRUE(HavokData_Fix(block, u32(bytes.size()), "city"));
            hkpShape* shape = HavokPhysics::CreateShapeFromStream(block, nullptr, nullptr);
            ASSERT_NE(shape, nullptr);
            mShapes.push_back(shape);
            const V_t at = {{inst.position[0], inst.position[1], inst.position[2]}};
            hkpRigidBody* body = HavokPhysics::CreateRigidBody(
                shape, &at, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
            HavokPhysics::GetWorld()->addEntity(body);
            body->removeReference();
        }
    }
    static const PersonSimDesc* Desc(const char* name) {
        return PersonSimDesc_Find(Cinder::Crc32(name).Value());
    }
    hkpRigidBody* Floor() { return physkit_test::AddGround(HavokPhysics::GetWorld()); }
    // A person of the descriptor with its feet at pos.
    PersonSim* Make(const char* desc, V_t pos, int physical = 1, int player = 0) {
        auto* p = new PersonSim; // script-visible objects live in engine memory
        mPersons.push_back(p);
        p->Create(&pos, 0, Desc(desc), nullptr, 0, 0, 1, physical, 0, player, nullptr, nullptr, 0);
        return p;
    }
    static HavokLocoMotion* Motion(PersonSim* p) { return static_cast<HavokLocoMotion*>(p->mpLocoMotion); }
    // One frame of the person: support, read back, the acceleration, the hand-over; then the world steps.
    void Frame(PersonSim* p, const std::function<void(LocoMotion*)>& accelerate) {
        LocoMotion* m = p->mpLocoMotion;
        p->mfFrameTime = kDt;
        m->CheckSupport(kDt);
        m->UpdateMotion(kDt);
        accelerate(m);
        m->CalcNewPosition(kDt);
        HavokPhysics::Update(kDt);
    }

    std::vector<PersonSim*> mPersons;
    std::vector<u8*> mBlocks;
    std::vector<hkpShape*> mShapes;
};
