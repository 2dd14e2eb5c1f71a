#include "core/components/kept_component.h"

#include "core/components/component.h"
#include "core/components/component_container_mgr.h"

KeptComponent* KeptComponent::spFirst = nullptr;

void KeptComponent::Set(Component* c) {
    mpComponent = c;
    mpContainer = c ? c->GetContainer() : nullptr;
    if (mpContainer)
        Link();
    else
        Unlink();
}

void KeptComponent::Link() {
    if (mbLinked) return;
    mbLinked = true;
    mpPrev = nullptr;
    mpNext = spFirst;
    if (spFirst) spFirst->mpPrev = this;
    spFirst = this;
    ComponentContainerMgr::AddGoingHook(ContainerGoing);
}

void KeptComponent::Unlink() {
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

void KeptComponent::ContainerGoing(ComponentContainer* c) {
    for (KeptComponent* k = spFirst; k;) {
        KeptComponent* next = k->mpNext;
        if (k->mpContainer == c) {
            k->mpComponent = nullptr;
            k->mpContainer = nullptr;
            k->Unlink();
        }
        k = next;
    }
}
