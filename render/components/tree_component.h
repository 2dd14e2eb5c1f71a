// The tree component ("tree"): switches its placed instance's tree (the instance's tree particles)
// on and off in the tree manager, holding the tree's streamed texture while on, and culls the tree
// against the current viewport each frame.
#pragma once
#include "core/components/component.h"

class TreeBase;
class TexRomStr;

struct TreeComponentParams {
    u32 isactive;       // on after a persistence reset
    u32 createmessage;  // switches the tree on
    u32 destroymessage; // switches it off
};
static_assert(sizeof(TreeComponentParams) == 12, "the tree component's block is 12 bytes");

extern const ComponentStructDescEntry aTreeComponentStructDesc[3];

class TreeComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("tree");
    static_assert(kTypeId == 0xB73E5EDCu);

    TreeComponent(int name, ComponentContainer* container, const void* params);
    ~TreeComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    // Switching on without a tree particle entry does nothing.
    void TurnOn();
    void TurnOff();

    TreeBase* Tree() const { return mpTree; }
    TexRomStr* TextureRef() const { return mpTexture; }

  private:
    TreeBase* mpTree = nullptr;
    TexRomStr* mpTexture = nullptr;
    TreeComponentParams mvParams{};
};

void TreeComponentFactoryForceLink();
