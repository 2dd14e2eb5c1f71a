// The container manager's list walks. Anything a container does while the list is walked (its
// update, a script, a deletion) may delete other containers: pre-deletion moves the cursors of
// every walk under way past the container it takes out, and clears `current` when it is the one.
#pragma once
#include "core/components/component_container_mgr.h"

struct ComponentContainerMgr::Walk {
    Walk() : up(mpWalks) { mpWalks = this; }
    ~Walk() { mpWalks = up; }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The first container, with `next` read before anything acts on it.
    ComponentContainer* Start() { return Step(mpFirst); }
    ComponentContainer* Next() { return Step(next); }

    ComponentContainer* current = nullptr;
    ComponentContainer* next = nullptr;
    Walk* up;

  private:
    ComponentContainer* Step(ComponentContainer* c);
};
