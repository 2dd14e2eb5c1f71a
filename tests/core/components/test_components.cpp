/*
 * Builds three component types from one factory class and one component class, differing in type
 * key and priority, whose components write their callbacks into a shared log. The factories are
 * file-scope objects, so they pre-register during static initialisation; their Create then
 * registers the type and its parameter layout. Keys that went through Name() come back from
 * NameOf() as text, which makes the log readable. Nothing here empties the log, so a test clears
 * it before the calls it wants to check.
 */
#include "tests/core/components/test_components.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/script/kestrel_object.h"

namespace test_components {

std::vector<std::string> gLog;

namespace {

// A local static is built on first use, so Name() also works from another file's static
// initialiser.
std::map<u32, std::string>& Names() {
    static std::map<u32, std::string> names;
    return names;
}

class TestFactory : public ComponentFactory {
  public:
    TestFactory(const char* type, int priority) : mvType(Cinder::Crc32(type)), mvPriority(priority) {
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(mvType), this);
        // The three types share these rows and this size, so one TestComp::LoadParams fits them.
        ArchetypeMgr::RegisterComponent(int(mvType), sizeof(test_params::Params), test_params::kRows,
                                        test_params::kRowCount);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new TestComp(name, container, params, mvType);
    }
    int GetPriority() override { return mvPriority; }

  private:
    u32 mvType;
    int mvPriority;
};

TestFactory gTestCompFact("testcomp", 0);
TestFactory gHighCompFact("highcomp", 30);
TestFactory gLowCompFact("lowcomp", -1);

} // namespace

const u32 kTestType = Cinder::Crc32("testcomp");
const u32 kHighType = Cinder::Crc32("highcomp");
const u32 kLowType = Cinder::Crc32("lowcomp");

u32 Name(const std::string& name) {
    const u32 key = Cinder::Crc32(name.c_str()).Value();
    Names()[key] = name;
    return key;
}

std::string NameOf(u32 key) {
    auto it = Names().find(key);
    if (it != Names().end()) return it->second;
    // An unregistered key shows as eight hex digits: key 1 gives 00000001.
    char b[16];
    std::snprintf(b, sizeof b, "%08x", key);
    return b;
}

TestComp::TestComp(int name, ComponentContainer* container, const void* params, u32 type)
    : Component(name, container), mvType(type) {
    // A given block must hold a whole Params, since its full size is copied.
    if (params)
        std::memcpy(&mParams, params, sizeof mParams);
    else
        std::memset(static_cast<void*>(&mParams), 0, sizeof mParams);
}

void TestComp::LoadParams(const ComponentHeader* first, int fromArchetype) {
    // Fields without a record keep their value, so a later load changes just what its records
    // name. The two names identify the component in reports, with 0 for no container.
    Component_InitStruct(&mParams, first, test_params::kRowCount, test_params::kRows, GetName(),
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
    mvLoadedFrom = fromArchetype;
}

void TestComp::Init() {
    gLog.push_back("init " + NameOf(u32(mvName)));
}

void TestComp::Update(float dt) {
    Component::Update(dt);
    gLog.push_back("update " + NameOf(u32(mvName)));
    // Sent after the log line, so whatever the message causes to be logged comes behind this
    // update.
    if (mvUpdateMsg && mpContainer) mpContainer->SendMsg(int(mvUpdateMsg), 0);
}

void TestComp::Message(int msg) {
    gLog.push_back("msg " + NameOf(u32(mvName)) + " " + NameOf(u32(msg)));
}

void TestComp::Beam(const Mtx_t*) {
    gLog.push_back("beam " + NameOf(u32(mvName)));
}

void TestComp::OnMoveableChanged(bool) {
    gLog.push_back("movable " + NameOf(u32(mvName)));
}

void* TestComp::PersistenceLoad(void* cursor) {
    // Host byte order, matching the save below.
    std::memcpy(&mvState, cursor, 4);
    return static_cast<char*>(cursor) + 4;
}

void* TestComp::PersistenceSave(void* cursor) {
    std::memcpy(cursor, &mvState, 4);
    return static_cast<char*>(cursor) + 4;
}

ComponentContainer* ContainerOf(const VM::VarType* v) {
    KestrelObject* o = KestrelObject::GetThis(v, int(ComponentContainer::kTypeId));
    // The cast is valid only once the type is confirmed; a null object or another type gives null.
    return o && o->IsKestrelType(int(ComponentContainer::kTypeId)) ? static_cast<ComponentContainer*>(o)
                                                                   : nullptr;
}

} // namespace test_components

// Keeps the test types linked.
void TestComponentFactoryForceLink() {}
