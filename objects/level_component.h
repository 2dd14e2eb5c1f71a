// What the level-object components share: the parameter-block base and factory, message sends that
// survive what the message does to the containers, and the persistence words.
#pragma once
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/factory_mgr.h"
#include "core/components/persistence_words.h"
#include "core/endian.h"

// The level objects' factory is the block factory.
template <class C> using LevelFactory = BlockFactory<C>;

#define LEVEL_ROW BLOCK_ROW
#define LEVEL_ROW_NAMED BLOCK_ROW_NAMED
#define LEVEL_FLAG_ROW BLOCK_FLAG_ROW

// Sends that level wiring makes to other containers. A message may delete any container (the
// sender's own among them): each target is held while it hears the message, the next one of a walk
// before the current one, and a target already being deleted is skipped.
namespace LevelSend {
// The container itself when it has no parent, else its topmost ancestor.
ComponentContainer* TopAncestor(ComponentContainer* c);
void To(ComponentContainer* target, int msg, int toChildren);
void Children(ComponentContainer* parent, int msg, int toChildren);
// Each listed container name that is found; names that match nothing are skipped.
void Listeners(const ComponentListHeader* list, int msg, int toChildren);
// True when the container's components are gone (it is being deleted).
bool Gone(const ComponentContainer* c);

// A relay chain deeper than this stops with a report: level data wired into a cycle would otherwise
// recurse without end. A cycle that fans out would still take fan-out^16 sends within that depth, so
// the relayed sends of one message (from the outermost relay down) are bounded too.
constexpr int kMaxRelayDepth = 32;
constexpr int kMaxRelaySends = 16384;
class RelayDepth {
  public:
    RelayDepth();
    ~RelayDepth();
    bool Refused() const { return mbRefused; }

  private:
    bool mbRefused;
};
} // namespace LevelSend

// A saved float that is not finite reads as `fallback` (reported): damaged save data is never used.
float LoadFloat(void*& cursor, float fallback, const char* what);

// Keeps every level-object factory in programs that reach the types only through archetypes.
void LevelObjectFactoriesForceLink();
