// Component types for the component and container tests: "testcomp" (priority 0), "highcomp" (30)
// and "lowcomp" (-1), all with the parameter block of test_params.h. Their components write what
// happens to them into a log, by the names registered with Name().
#pragma once
#include <string>
#include <vector>

#include "core/components/component.h"
#include "core/script/vm.h"
#include "tests/core/components/test_params.h"

namespace test_components {

extern std::vector<std::string> gLog;

// The key of a name, remembered so that logs can show it.
u32 Name(const std::string& name);
std::string NameOf(u32 key);

class TestComp : public Component {
  public:
    TestComp(int name, ComponentContainer* container, const void* params, u32 type);
    int GetType() override { return int(mvType); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override { return mvRender; }
    void Message(int msg) override;
    bool IsDead() override { return mvDead; }
    bool IsChildrenCreatedAtStartup() override { return mvChildrenAtStartup; }
    void Beam(const Mtx_t* m) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mvState = 7; }
    void OnMoveableChanged(bool movable) override;
    bool IsKestrelObject() override { return mvScriptVisible; }

    test_params::Params mParams;
    u32 mvType;
    int mvLoadedFrom = -1; // fromArchetype of the last LoadParams
    int mvRender = 0;
    bool mvDead = true;
    bool mvChildrenAtStartup = true;
    bool mvScriptVisible = false;
    s32 mvState = 0;
    u32 mvUpdateMsg = 0; // sent to the container from each update, as a mesh's fade-done message
};

extern const u32 kTestType, kHighType, kLowType;

// The container of a script table value, as the script class finds it (null for any other value).
ComponentContainer* ContainerOf(const VM::VarType* v);

} // namespace test_components
