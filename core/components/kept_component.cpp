/*
 * Keeps a component with its container as owner; null clears it.
 */
#include "core/components/kept_component.h"

#include "core/components/component.h"

void KeptComponent::Set(Component* c) { Keep(c, c ? c->GetContainer() : nullptr); }
