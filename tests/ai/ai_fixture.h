// A world for the AI's tests: the script machine, descriptors (persons "npc" and "hero", a character,
// classes "grunt" and "blind"), the physics world, triggers, the person pools and the AI services.
// NPCs are spawned through the queue, as the game does, without physics bodies unless asked.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "ai/ai_desc.h"
#include "ai/ai_manager.h"
#include "ai/ai_spatial_mgr.h"
#include "anim/anim_descs.h"
#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"

// Builds a small world around each test and takes it down again, so a derived fixture calls
// AiTest::SetUp before its own setup and AiTest::TearDown after its own cleanup. Queue reserves an
// NPC and files its spawn request; nothing more happens to it until AiManager::Update runs. Spawn
// does both steps, running frames through Settle. IsActive and IsFrozen then look the NPC up in
// the lists of the spatial manager that SetUp stored in mgr.
class AiTest : public ::testing::Test {
  protected:
    // One frame in seconds; a delay of 0.5 takes about 30 updates.
    static constexpr float kDt = 1.0f / 60;

    static u32 Key(const char* name) { return Cinder::Crc32(name).Value(); }

    void SetUp() override {
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        DescMgr::Create(0x100000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        AiDesc_Register();
        const std::string doc = R"(<descriptors>
            <person name="npc"><object proxylength="1.0" proxyradius="0.5"/><triggers group="enemies"/></person>
            <person name="hero"><object proxylength="1.0" proxyradius="0.5"/><triggers group="player"/></person>
            <character name="c0"/>
            <aiclass name="grunt"><worlddb range="80"/><enemies faction="player" objects="worlddbentrycomponent"/>
              <vision hfov="120"/></aiclass>
            <aiclass name="plain"/>
            </descriptors>)";
        // The five are two persons, one character and two classes. The last argument is the file
        // number that DescMgr::FlushFile takes, so a test adding its own descriptors uses another
        // one, from 2 up.
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 5);
        HavokPhysics::Create(5000, -9.8f);
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
        PersonSimMgr::Create();
        ASSERT_NE(AiManager::Create(), nullptr);
        mgr = AiSpatialMgr::GetInstance();
        ASSERT_NE(mgr, nullptr);
        mgr->SetLodCentreForTest(V_t{});
    }
    // Runs SetUp's order backwards, so each service goes while those created before it still
    // exist.
    void TearDown() override {
        AiManager::Destroy();
        PersonSimMgr::Destroy();
        TriggerMgr::Destroy();
        HavokPhysics::Destroy();
        DescMgr::Destroy();
        DScriptMgr::Destroy();
    }

    // The cast is unchecked and relies on the type passed to FindID.
    static const AiClassDesc* Class(const char* name) {
        return static_cast<const AiClassDesc*>(DescMgr::FindID(int(Key(name)), int(kAiClassType)));
    }
    // Queues an NPC at pos (kind 4, without physics unless flags say otherwise); null when the pool is
    // empty.
    AiNpc* Queue(const char* name, V_t pos, int priority = 2, const char* cls = "grunt",
                 int flags = AiSpatialMgr::kSpawnNonPhysical | AiSpatialMgr::kSpawnByPosition,
                 AiResultCallback result = nullptr, void* user = nullptr, int usePhantom = 0) {
        AiNpc* npc = AiSpatialMgr::AiAlloc(int(Key(name)), priority);
        if (!npc) return nullptr;
        // pos is this function's own copy, so the address given here is good only until Queue
        // returns.
        AiSpatialMgr::AiCreateRequestNormal(npc, Class(cls), int(Key("npc")), int(Key("c0")), 0, 0, -1, nullptr,
                                            nullptr, nullptr, nullptr, priority, 4, flags, 0, &pos, 0, usePhantom,
                                            nullptr, nullptr, result, user, 0);
        return npc;
    }
    // Frames until the queue is empty (at most 200).
    void Settle() {
        // Reaching the cap, about 3.3 seconds of game time, is no test failure: requests may still
        // be queued afterwards.
        for (int i = 0; i < 200 && mgr->NumRequests() > 0; ++i)
            AiManager::Update(kDt);
    }
    // Settle drains requests queued earlier too, not just this one. A non-null result proves only
    // that an NPC was reserved; IsActive tells whether it is in the active list.
    AiNpc* Spawn(const char* name, V_t pos, int priority = 2, const char* cls = "grunt",
                 int flags = AiSpatialMgr::kSpawnNonPhysical | AiSpatialMgr::kSpawnByPosition) {
        AiNpc* npc = Queue(name, pos, priority, cls, int(flags));
        Settle();
        return npc;
    }
    // Compares addresses without reading the NPC.
    static bool Listed(AiNpc* const* list, int count, const AiNpc* npc) {
        for (int i = 0; i < count; ++i)
            if (list[i] == npc) return true;
        return false;
    }
    bool IsActive(const AiNpc* npc) const { return Listed(mgr->mapActive, mgr->mnActive, npc); }
    bool IsFrozen(const AiNpc* npc) const { return Listed(mgr->mapFrozen, mgr->mnFrozen, npc); }

    AiSpatialMgr* mgr = nullptr;
};
