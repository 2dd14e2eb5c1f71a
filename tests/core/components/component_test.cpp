// Component factories: registration and priority order, linking into level lists, and the per-frame
// update level by level, factory by factory, newest first.
#include <gtest/gtest.h>

#include <vector>

#include "tests/core/components/component_fixture.h"

namespace {

using namespace test_components;

// Position in the manager's current order, or -1 for a factory it does not list. A missing factory
// would compare as first, so the test checks its lookups for null before comparing positions.
int IndexOf(ComponentFactory* f) {
    for (int i = 0; i < ComponentFactoryMgr::NumFactories(); ++i)
        if (ComponentFactoryMgr::GetFactory(i) == f) return i;
    return -1;
}

using ComponentFactories = ComponentTest;

TEST_F(ComponentFactories, RegisterAndSortByPriority) {
    ComponentFactory* test = ComponentFactoryMgr::GetFactoryFromType(int(kTestType));
    ComponentFactory* high = ComponentFactoryMgr::GetFactoryFromType(int(kHighType));
    ComponentFactory* low = ComponentFactoryMgr::GetFactoryFromType(int(kLowType));
    ASSERT_TRUE(test && high && low);
    EXPECT_LT(IndexOf(high), IndexOf(test));
    EXPECT_LT(IndexOf(test), IndexOf(low));
    // Compares neighbouring pairs, so equal priorities pass while a rise anywhere in the list
    // fails.
    for (int i = 1; i < ComponentFactoryMgr::NumFactories(); ++i)
        EXPECT_GE(ComponentFactoryMgr::GetFactory(i - 1)->GetPriority(),
                  ComponentFactoryMgr::GetFactory(i)->GetPriority());
    ASSERT_NE(ArchetypeMgr::GetRegistration(int(kTestType)), nullptr);
    EXPECT_EQ(ArchetypeMgr::GetRegistration(int(kTestType))->size, int(sizeof(test_params::Params)));

    // No factory for the type: nothing made, nothing linked.
    EXPECT_EQ(ComponentFactoryMgr::CreateComponent(1, int(Cinder::Crc32("nosuchtype")), nullptr, nullptr),
              nullptr);
    // GetHead gives a node that stands in front of the list, so an empty list is one whose head
    // has no next. The refused creation above must leave this factory's lists in that state on
    // each level.
    for (int level = 0; level < ComponentFactory::kLevels; ++level)
        EXPECT_EQ(test->GetHead(level)->GetNext(), nullptr);
    // A second manager keeps the factories' lists.
    Component* head = test->GetHead(0);
    ComponentFactoryMgr::Destroy();
    ComponentFactoryMgr::Create();
    EXPECT_EQ(test->GetHead(0), head);
}

TEST_F(ComponentFactories, UpdateRunsByLevelThenPriorityNewestFirst) {
    Archetypes("<archetype name=\"empty\"/>");
    ComponentContainer* root = Make("empty");
    ComponentContainer* mid = Make("empty", 0, 0, root);
    ComponentContainer* leaf = Make("empty", 0, 0, mid);
    ASSERT_TRUE(root && mid && leaf);
    // Level is depth below the root: root 0, mid 1, leaf 2. The order expected below rests on it.
    ASSERT_EQ(leaf->GetLevel(), 2);
    // The level-2 component is made first, and still updated after every level-0 and level-1 one.
    std::vector<Component*> made;
    // Stores in order of creation, so made[0] is leafT and made[3] is rootT2; the deletions below
    // pick by that index.
    auto make = [&](const char* name, u32 type, ComponentContainer* c) {
        made.push_back(ComponentFactoryMgr::CreateComponent(int(Name(name)), int(type), c, nullptr));
        ASSERT_NE(made.back(), nullptr);
    };
    make("leafT", kTestType, leaf);
    make("rootT1", kTestType, root);
    make("rootL", kLowType, root);
    make("rootT2", kTestType, root);
    make("rootH", kHighType, root);
    make("midL", kLowType, mid);
    make("midH", kHighType, mid);

    ComponentFactoryMgr::Update(1.0f / 60);
    // Level 0 runs priority 30, then 0, then -1, and within priority 0 rootT2 precedes the older
    // rootT1. Level 1 follows with midH and midL, and leafT closes although it was made first.
    EXPECT_EQ(gLog, (std::vector<std::string>{"update rootH", "update rootT2", "update rootT1",
                                              "update rootL", "update midH", "update midL", "update leafT"}));

    // Destroying a component unlinks it; the list stays walkable.
    delete made[3]; // rootT2
    delete made[4]; // rootH, the only one of its list
    EXPECT_EQ(ComponentFactoryMgr::GetFactoryFromType(int(kHighType))->GetHead(0)->GetNext(), nullptr);
    // The log still holds the seven lines of the first update, which would otherwise precede the
    // five expected now.
    gLog.clear();
    ComponentFactoryMgr::Update(1.0f / 60);
    EXPECT_EQ(gLog, (std::vector<std::string>{"update rootT1", "update rootL", "update midH", "update midL",
                                              "update leafT"}));
    // Indexes 3 and 4 are left out because those components were deleted above.
    for (Component* c : {made[0], made[1], made[2], made[5], made[6]})
        delete c;
}

TEST_F(ComponentFactories, ComponentsAreKestrelComponents) {
    TestComp* c = new TestComp(1, nullptr, nullptr, kTestType);
    EXPECT_TRUE(c->IsKestrelType(int(Component::kTypeId)));
    EXPECT_TRUE(c->IsKestrelType(int(KestrelObject::kTypeId)));
    EXPECT_FALSE(c->IsKestrelType(int(ComponentContainer::kTypeId)));
    Component base(5);
    EXPECT_EQ(base.GetName(), 5);
    EXPECT_EQ(base.GetType(), 0);
    EXPECT_TRUE(base.IsDead());
    EXPECT_TRUE(base.IsChildrenCreatedAtStartup());
    EXPECT_FALSE(base.IsKestrelObject());
    // The base class saves nothing: its size is 0 and the cursor comes back unmoved. A class that
    // saves state has to keep its size and the distance its cursor moves in agreement.
    int cursor = 0;
    EXPECT_EQ(base.PersistenceSave(&cursor), &cursor);
    EXPECT_EQ(base.PersistenceSize(), 0);
    delete c;
}

} // namespace
