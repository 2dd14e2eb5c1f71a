/*
 * Delivers wiring messages to a container, its children or a list of names, while the messages
 * themselves may delete the containers involved. Targets are held during their send and skipped
 * once deletion has begun. Relaying code puts a RelayDepth on the stack around its sends; the
 * nested guards share file-level counters that stop cycles by depth and by total number. A loader
 * for saved floats and the link anchors of the level factories are here too.
 */
#include "objects/level_component.h"

#include <cmath>
#include <optional>

#include "core/components/component_container_mgr.h"
#include "host/os/os.h"

namespace LevelSend {

namespace {
int gnRelayDepth = 0;
bool gbDepthReported = false;
int gnRelaySends = 0; // relays of the message being sent
} // namespace

ComponentContainer* TopAncestor(ComponentContainer* c) {
    while (c && c->GetParent())
        c = c->GetParent();
    return c;
}

bool Gone(const ComponentContainer* c) {
    return !c || (c->GetFlags() & ComponentContainer::PREDELETED) != 0;
}

void To(ComponentContainer* target, int msg, int toChildren) {
    if (!msg || Gone(target)) return;
    ComponentContainer::Hold hold(target);
    target->SendMsg(msg, toChildren);
}

void Children(ComponentContainer* parent, int msg, int toChildren) {
    if (!msg || Gone(parent)) return;
    ComponentContainer::Hold parentHold(parent);
    std::optional<ComponentContainer::Hold> held[2];
    // Two holds take turns: held[cur] keeps the current child, and the other slot takes the next
    // sibling before the send. After the send the current slot is released and the roles swap, so
    // the walk always stands on a held container.
    int cur = 0;
    ComponentContainer* child = parent->GetFirstChild();
    if (child) held[cur].emplace(child);
    while (child) {
        ComponentContainer* next = child->GetNextSibling();
        if (next) held[cur ^ 1].emplace(next);
        if (!Gone(child)) child->SendMsg(msg, toChildren);
        held[cur].reset();
        cur ^= 1;
        child = next;
    }
}

void Listeners(const ComponentListHeader* list, int msg, int toChildren) {
    if (!list || !msg) return;
    for (u32 i = 0; i < list->count; ++i)
        To(ComponentContainerMgr::FindContainer(int(list->keys[i])), msg, toChildren);
}

RelayDepth::RelayDepth() {
    // Only the outermost relay restarts the count, so the limit covers everything one message sets
    // off.
    if (gnRelayDepth == 0) gnRelaySends = 0;
    const bool deep = gnRelayDepth >= kMaxRelayDepth;
    // Depths 0 to 31 pass and the next is refused. A relay refused for depth does not add to the
    // send count.
    mbRefused = deep || ++gnRelaySends > kMaxRelaySends;
    if (mbRefused && !gbDepthReported) {
        gbDepthReported = true;
        if (deep)
            OSReport("Message relays: the relay chain is %d deep; the level's wiring runs in a cycle, the message "
                     "stops here\n",
                     gnRelayDepth);
        else
            OSReport("Message relays: one message was relayed %d times; the level's wiring runs in a cycle, the "
                     "message stops here\n",
                     kMaxRelaySends);
    }
    // Counted even when refused, because the destructor always takes one off.
    ++gnRelayDepth;
}

RelayDepth::~RelayDepth() {
    if (--gnRelayDepth == 0) gbDepthReported = false;
}

} // namespace LevelSend

float LoadFloat(void*& cursor, float fallback, const char* what) {
    const float f = ReadBEF32(cursor);
    // Advanced before the check, so a rejected value still uses up its word and the next load
    // reads the right one.
    cursor = static_cast<u8*>(cursor) + 4;
    if (std::isfinite(f)) return f;
    OSReport("%s: the saved time is not a number; %g is used\n", what, double(fallback));
    return fallback;
}

void MessageRelaysForceLink();
void LogicComponentsForceLink();
void ZoneComponentForceLink();
void HotspotComponentForceLink();
void AnimatorComponentFactoryForceLink();
void PathComponentsForceLink();
void RopeComponentFactoryForceLink();
void TriggerTagFactoriesForceLink();

void LevelObjectFactoriesForceLink() {
    MessageRelaysForceLink();
    LogicComponentsForceLink();
    ZoneComponentForceLink();
    HotspotComponentForceLink();
    AnimatorComponentFactoryForceLink();
    PathComponentsForceLink();
    RopeComponentFactoryForceLink();
    TriggerTagFactoriesForceLink();
}
