// Containers of level objects made from archetypes in XML, with "testcomp" components (the component
// tests' types) that log the messages their containers hear, and a "doom" component that deletes a
// container (its own, or a named one) when it hears its message.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "core/components/component_container_mgr.h"
#include "objects/level_component.h"
#include "tests/core/components/component_fixture.h"

namespace level_test {
// "doom": on `msg` it deletes the container named `target` (0: its own).
struct DoomParams {
    u32 msg;
    u32 target;
};
} // namespace level_test

class LevelTest : public ComponentTest {
  protected:
    // The messages heard by the testcomp named `ear`, in order.
    static std::vector<std::string> Heard(const char* ear) {
        std::vector<std::string> out;
        const std::string prefix = std::string("msg ") + ear + " ";
        for (const std::string& line : test_components::gLog)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    static int Count(const char* ear, const char* msg) {
        const std::vector<std::string> h = Heard(ear);
        return int(std::count(h.begin(), h.end(), std::string(msg)));
    }
    static u32 K(const char* name) { return test_components::Name(name); }
    static void Send(ComponentContainer* c, const char* msg, int toChildren = 0) {
        c->SendMsg(int(K(msg)), toChildren);
    }
    // Runs every factory's update for the frames.
    static void Frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i)
            ComponentFactoryMgr::Update(dt);
    }
    template <class C> static C* Get(ComponentContainer* c) {
        return static_cast<C*>(c->GetComponentByType(int(C::kTypeId)));
    }
    // An archetype of the components' XML, with a testcomp named `ear` that logs its messages.
    static void Arch(const char* name, const std::string& components, const char* ear = "ear") {
        test_components::Name(ear);
        Archetypes("<archetype name=\"" + std::string(name) + "\">" + components + "<component name=\"" + ear +
                   "\" type=\"testcomp\"/></archetype>");
    }
};
