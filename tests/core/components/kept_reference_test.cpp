// Kept references: a container or a component of one, kept by what does not own it, is let go when its
// container goes (deleted, destroyed with its data, or with the world), and only then.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/components/kept_component.h"
#include "core/components/kept_container.h"
#include "tests/core/components/component_fixture.h"

namespace {

class KeptReferenceTest : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Archetypes("<archetype name=\"kept\"><component name=\"t\" type=\"testcomp\"/></archetype>");
    }
};

TEST_F(KeptReferenceTest, ContainersAndComponentsAreLetGoWhenTheirContainerGoes) {
    ComponentContainer* a = Make("kept");
    ComponentContainer* b = Make("kept");
    ASSERT_TRUE(a && b);
    KeptContainer keptA = a, keptB = b;
    KeptComponent compA;
    compA.Set(Comp(a, "t"));
    ASSERT_NE(compA.Get(), nullptr);
    EXPECT_EQ(compA.GetContainer(), a);
    auto copies = std::make_unique<std::vector<KeptContainer>>(3, keptA); // kept on their own
    {
        KeptContainer gone = a; // destroyed first: its container going later does not reach it
    }
    ComponentContainerMgr::DestroyContainer(a);
    EXPECT_EQ(keptA.Get(), nullptr);
    EXPECT_EQ(compA.Get(), nullptr);
    EXPECT_EQ(compA.GetContainer(), nullptr);
    for (const KeptContainer& k : *copies) EXPECT_EQ(k.Get(), nullptr);
    EXPECT_EQ(keptB.Get(), b); // another container's going leaves it
    copies.reset();

    // Kept again, then let go by the world's teardown.
    ComponentContainer* c = Make("kept");
    keptA = c;
    compA.Set(Comp(b, "t"));
    KeptContainer moved = keptA;
    keptA = nullptr; // kept no more: the copy stays
    EXPECT_EQ(moved.Get(), c);
    ComponentContainerMgr::Destroy();
    EXPECT_EQ(moved.Get(), nullptr);
    EXPECT_EQ(keptB.Get(), nullptr);
    EXPECT_EQ(compA.Get(), nullptr);
    ComponentContainerMgr::Create();
}

} // namespace
