/*
 * Gives the decal, halo and tree managers a lifetime only: Create keeps an existing instance,
 * Destroy clears the pointer so that a later Create starts afresh, and the update and draw calls
 * have empty bodies.
 */
#include "render/world_effects.h"

DecalMgr* DecalMgr::mpMgr = nullptr;
HaloMgr* HaloMgr::mpMgr = nullptr;
TreeMgr* TreeMgr::mpMgr = nullptr;

void DecalMgr::Create() {
    if (!mpMgr) mpMgr = new DecalMgr;
}
void DecalMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void DecalMgr::Update(float) {}
void DecalMgr::Render() {}
void DecalMgr::Flush() {}

void HaloMgr::Create() {
    if (!mpMgr) mpMgr = new HaloMgr;
}
void HaloMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void HaloMgr::Update(float) {}
void HaloMgr::Render() {}
void HaloMgr::ResetHaloTrailHistory() {}

void TreeMgr::Create() {
    if (!mpMgr) mpMgr = new TreeMgr;
}
void TreeMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void TreeMgr::Update(float) {}
void TreeMgr::Render() {}
