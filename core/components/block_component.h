// Components made from a parameter block: a base holding the block, which fills it from the
// archetype's and the instance's records, and the factory that registers a type with its block
// and rows and makes its components. One global factory per type, pre-registered during static
// initialisation.
#pragma once
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/factory_mgr.h"

// A component with a parameter block P filled from the archetype and the instance's records.
template <class P> class BlockComponent : public Component {
  public:
    BlockComponent(int name, ComponentContainer* container, const void* params,
                   const ComponentStructDescEntry* rows, int rowCount)
        : Component(name, container), mpRows(rows), mnRows(rowCount) {
        if (params) std::memcpy(static_cast<void*>(&mParams), params, sizeof mParams);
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

// Registers the type with its block and rows (rows that archetype files may set; none: only the
// instance's records fill the block) and makes its components.
template <class C> class BlockFactory : public ComponentFactory {
  public:
    BlockFactory(u32 type, int blockSize, const ComponentStructDescEntry* rows, int rowCount,
                 int priority = 0)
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

// Rows of a block: named as the field, by another name, by a ready key, or one flag bit.
#define BLOCK_ROW(Params, field, type)                                                                       \
    { Cinder::Crc32(#field), type, offsetof(Params, field), 0, nullptr, 0 }
#define BLOCK_ROW_NAMED(Params, name, field, type)                                                           \
    { Cinder::Crc32(name), type, offsetof(Params, field), 0, nullptr, 0 }
#define BLOCK_ROW_KEY(Params, key, field, type)                                                              \
    { key, type, offsetof(Params, field), 0, nullptr, 0 }
#define BLOCK_FLAG_ROW(Params, name, field, bit)                                                             \
    { Cinder::Crc32(name), CFT_FLAG, offsetof(Params, field), bit, nullptr, 0 }
