#include "physics/physical_base_component.h"

PhysicalBaseComponent::~PhysicalBaseComponent() {
    // Cleared first: the callback may set another one or reach this component again.
    DestroyCallback callback = mpDestroyCallback;
    void* user = mpDestroyUserData;
    mpDestroyCallback = nullptr;
    mpDestroyUserData = nullptr;
    if (callback) callback(user, this);
}
