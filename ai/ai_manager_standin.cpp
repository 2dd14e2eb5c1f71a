// The AI manager. Stand-in until the AI lands: it runs no characters, only the voice-over manager it
// brings up, updates, flushes and takes down in the AI manager's order (after the spatial manager,
// which the stand-in does not have).
#include "ai/ai_manager.h"
#include "sound/ai_vo_manager.h"

AiManager* AiManager::mpMgr = nullptr;

void AiManager::Create() {
    if (mpMgr) return;
    mpMgr = new AiManager;
    AiVoManager::Create();
}
void AiManager::Destroy() {
    if (!mpMgr) return;
    AiVoManager::Destroy();
    delete mpMgr;
    mpMgr = nullptr;
}
void AiManager::Update(float t) {
    AiVoManager::Update(t);
}
void AiManager::Render() {}
void AiManager::Flush() {
    if (mpMgr) AiVoManager::Flush();
}
