/*
 * Brings the AI services up and down together and passes the frame's update, render and flush on
 * to them. Create must come first and does its work once; Destroy clears the pointer, so Create
 * can run again afterwards.
 */
#include "ai/ai_manager.h"

#include <new>

#include "ai/ai_actions.h"
#include "ai/ai_encounter_zone_component.h"
#include "ai/ai_npc.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "ai/ai_world_db_script.h"
#include "core/script/vm.h"
#include "core/heap.h"
#include "sound/ai_vo_manager.h"

AiManager* AiManager::spAiManager = nullptr;

AiManager* AiManager::Create() {
    if (spAiManager) return spAiManager;
    // Allocated before the services start, so a failed allocation returns null with none of them
    // up.
    void* block = _Mem_AllocAlign(1, ALIGN_8);
    if (!block) return nullptr;
    AiSpatialMgr::Create();
    AiVoManager::Create();
    AiWorldDb::MemPoolCreate();
    ActionMemPool::Initialize();
    // Script functions are registered only if the VM exists by now; a later Create returns early
    // and does not make up for it.
    if (VM::IsCreated()) {
        AiWorldDbScript::SetupScriptFunctions();
        AiWorldDbEntryScript::SetupScriptFunctions();
        AiScriptActions::SetupScriptFunctions();
    }
    spAiManager = new (block) AiManager;
    return spAiManager;
}

void AiManager::Destroy() {
    if (!spAiManager) return;
    AiVoManager::Destroy();
    AiSpatialMgr::Destroy();
    AiWorldDb::MemPoolDestroy();
    ActionMemPool::Destroy();
    AiNpc::DestroyKestrelClass();
    AiWorldDbEntry::DestroyKestrelClass();
    AiWorldDbEntryComponent::DestroyKestrelClass();
    AiEncounterZoneComponent::DestroyKestrelClass();
    Mem_Free(spAiManager);
    spAiManager = nullptr;
}

void AiManager::Flush() {
    if (!spAiManager) return;
    AiSpatialMgr::Flush();
    AiVoManager::Flush();
}

void AiManager::Update(float dt) {
    AiSpatialMgr::Update(dt);
    AiVoManager::Update(dt);
}

void AiManager::Render() {
    AiSpatialMgr::Render();
}
