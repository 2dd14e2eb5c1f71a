// A player's person the AI can perceive: a pooled person without physics (player byte 1) and a placed
// body with a "player" trigger and an "aiworlddbentrycomp" of a person pointing at it.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "ai/ai_world_db_entry_component.h"
#include "character/person_sim_mgr.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "physics/trigger_mgr.h"
#include "tests/player/player_scene.h"

struct AiHero {
    PersonSim* person = nullptr;
    std::unique_ptr<PlacedObject> body;
    AiWorldDbEntryComponent* entry = nullptr;

    // The person of the "hero" record on the character "c0" of the AI fixture.
    void Make(V_t at, u32 type = 0x170BBA4E) {
        PersonSimMgr::PersonSimCreateParams params;
        params.Init(1, Cinder::Crc32("hero").Value(), Cinder::Crc32("c0").Value());
        person = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&at, 0, params);
        ASSERT_NE(person, nullptr);
        person->mnPlayer = 1;
        body = PlaceAt(at.x, at.z);
        TriggerComponent* t = body->AddTrigger("player", 0.8f);
        AiWorldDbEntryParams p{1, 0, 0, type, 100, 1, 0.5f, 1};
        entry = new AiWorldDbEntryComponent(0, body.get(), &p);
        body->mComponents.push_back(entry);
        entry->Init();
        entry->PersistenceReset();
        t->SetUserdata(person);
        TriggerMgr::Update(1.0f / 60);
    }
    void MoveTo(V_t at) {
        person->mvPos = at;
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        body->SetLocalMtx(&m);
        body->SetCompMtx(&m);
        if (auto* t = static_cast<TriggerComponent*>(body->GetComponentByType(int(TriggerComponent::kTypeId))))
            t->UpdateAABB();
    }
};
