/*
 * Keeps one manager object: repeated Create calls reuse it, Destroy allows a new one, and the
 * frame calls do nothing.
 */
#include "character/person_sim_mgr.h"

PersonSimMgr* PersonSimMgr::mpMgr = nullptr;

void PersonSimMgr::Create() {
    if (!mpMgr) mpMgr = new PersonSimMgr;
}
void PersonSimMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}
void PersonSimMgr::Update(float) {}
void PersonSimMgr::Render() {}
void PersonSimMgr::Restart() {}
