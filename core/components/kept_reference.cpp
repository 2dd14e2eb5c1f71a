/*
 * Links references that have an owner into one list and clears them when ContainerGoing reports
 * that owner. The going hook is removed when the list empties.
 */
#include "core/components/kept_reference.h"

#include "core/components/component_container_mgr.h"

KeptReference* KeptReference::spFirst = nullptr;

void KeptReference::Keep(void* held, ComponentContainer* owner) {
    mpHeld = held;
    // Without an owner the pointer is kept but not linked, so nothing clears it later.
    mpOwner = held ? owner : nullptr;
    if (mpOwner)
        Link();
    else
        Unlink();
}

void KeptReference::Link() {
    if (mbLinked) return;
    mbLinked = true;
    mpPrev = nullptr;
    mpNext = spFirst;
    if (spFirst) spFirst->mpPrev = this;
    spFirst = this;
    ComponentContainerMgr::AddGoingHook(ContainerGoing);
}

void KeptReference::Unlink() {
    if (!mbLinked) return;
    mbLinked = false;
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else
        spFirst = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    mpPrev = mpNext = nullptr;
    if (!spFirst) ComponentContainerMgr::RemoveGoingHook(ContainerGoing);
}

void KeptReference::ContainerGoing(ComponentContainer* c) {
    for (KeptReference* k = spFirst; k;) {
        // Read before Unlink, which sets k's links to null.
        KeptReference* next = k->mpNext;
        if (k->mpOwner == c) {
            k->mpHeld = nullptr;
            k->mpOwner = nullptr;
            k->Unlink();
        }
        k = next;
    }
}
