// What the level-object components share: a factory for a component type with a parameter block,
// a base holding the block, message sends that survive what the message does to the containers, and
// the persistence words.
#pragma once
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/factory_mgr.h"
#include "core/components/persistence_words.h"
#include "core/endian.h"

// A component with a parameter block P filled from the archetype and the instance's records.
template <class P> class BlockComponent : public Component {
  public:
    BlockComponent(int name, ComponentContainer* container, const void* params,
                   const ComponentStructDescEntry* rows, int rowCount)
        : Component(name, container), mpRows(rows), mnRows(rowCount) {
        if (params) std::memcpy(&mParams, params, sizeof mParams);
    }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override {
        Component_InitStruct(&mParams, first, unsigned(mnRows), mpRows, mvName,
                             mpContainer ? mpContainer->GetName() : 0, fromArchetype);
    }
    const P& Params() const { return mParams; }
    P& Params() { return mParams; }

  protected:
    // To the own container; a key of 0 sends nothing.
    void Send(u32 msg, int toChildren = 0) {
        if (msg && mpContainer) mpContainer->SendMsg(int(msg), toChildren);
    }
    void WorldMtx() {
        if (mpContainer) mpContainer->UpdateCompMtx();
    }

    P mParams{};

  private:
    const ComponentStructDescEntry* mpRows;
    int mnRows;
};

// The factory of a level-object type: registers the type and its block, makes its components.
template <class C> class LevelFactory : public ComponentFactory {
  public:
    LevelFactory(u32 type, int blockSize, const ComponentStructDescEntry* rows, int rowCount, int priority = 0)
        : mvType(type), mnBlock(blockSize), mpRows(rows), mnRows(rowCount), mnPriority(priority) {
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(mvType), this);
        ArchetypeMgr::RegisterComponent(int(mvType), mnBlock, mpRows, mnRows);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new C(name, container, params);
    }
    int GetPriority() override { return mnPriority; }

  private:
    u32 mvType;
    int mnBlock;
    const ComponentStructDescEntry* mpRows;
    int mnRows;
    int mnPriority;
};

#define LEVEL_ROW(Params, field, type)                                                                       \
    { Cinder::Crc32(#field), type, offsetof(Params, field), 0, nullptr, 0 }
#define LEVEL_ROW_NAMED(Params, name, field, type)                                                           \
    { Cinder::Crc32(name), type, offsetof(Params, field), 0, nullptr, 0 }
#define LEVEL_FLAG_ROW(Params, name, field, bit)                                                             \
    { Cinder::Crc32(name), CFT_FLAG, offsetof(Params, field), bit, nullptr, 0 }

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
// recurse without end.
constexpr int kMaxRelayDepth = 32;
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
