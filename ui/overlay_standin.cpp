#include "ui/overlay.h"

namespace {
int sSystemConditions = 0;
}

void Overlay::Render() {}

void Overlay::SetSystemCondition(int on) {
    if (on)
        ++sSystemConditions;
    else if (sSystemConditions > 0)
        --sSystemConditions;
}

int Overlay::SystemConditionCount() {
    return sSystemConditions;
}
