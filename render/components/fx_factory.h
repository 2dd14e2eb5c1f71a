// The factory of an effect component type: registers the type with its parameter block and rows, and
// makes its components. One global instance per type, pre-registered during static initialisation.
#pragma once
#include <cstddef>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"

template <class C> class FxFactory : public ComponentFactory {
  public:
    FxFactory(u32 type, int blockSize, const ComponentStructDescEntry* rows, int rowCount, int priority = 0)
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

#define FX_ROW(Params, field, type) {Cinder::Crc32(#field), type, offsetof(Params, field), 0, nullptr, 0}
#define FX_ROW_NAMED(Params, name, field, type) {Cinder::Crc32(name), type, offsetof(Params, field), 0, nullptr, 0}
#define FX_ROW_KEY(Params, key, field, type) {key, type, offsetof(Params, field), 0, nullptr, 0}
#define FX_FLAG_ROW(Params, name, field, bit) {Cinder::Crc32(name), CFT_FLAG, offsetof(Params, field), bit, nullptr, 0}
