// Containers: components from archetypes (XML and binary) and instance records, messages to
// components, the event script and children, locks, persistence, children and matrices, and the
// script class.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/files/database.h"
#include "core/grid_definition.h"
#include "core/heap.h"
#include "core/stream/city_grid_cell_iterator.h"
#include "core/rom_instance.h"
#include "core/stream/stream_mgr.h"
#include "host/os/call_log.h"
#include "tests/core/components/component_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/component_chain_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace component_container_test {

namespace {

using namespace test_components;
using test_params::K;
using test_params::Params;

// testlog(container table, message): the event script's report.
void DTestLog(int, int result) {
    // The called script passes its container's table first and the message second. A table that
    // leads to no container is logged as "?" rather than followed, and the message's hash goes
    // through NameOf, so an entry reads like "script parent ping".
    ComponentContainer* c = ContainerOf(VM::GetStack(0));
    gLog.push_back("script " + (c ? NameOf(u32(c->GetName())) : std::string("?")) + " " +
                   NameOf(VM::GetStack(1)->value));
    // Leaves a defined nil result, although both scripts that call testlog give -1 instead of a
    // result register.
    VM::ReturnNil(result);
}

// A call names the register of the function, the first argument register, the argument count and
// the result register, so r0 and r1 are copied to r3 and r4 before the call through r2. An event
// script is given the container and the message. An update script is given just the container, so
// on_update supplies the constant "update" as the message to log.
const char* kEventScript = R"(
.function on_event 2
    getg r2, testlog
    move r3, r0
    move r4, r1
    call r2, 3, 2, -1
    ret
.end
.function on_update 1
    getg r2, testlog
    move r3, r0
    udata r4, update
    call r2, 3, 2, -1
    ret
.end
)";

// An instance record in a data set of the file database, where the streamed instances find it.
struct Instance {
    // The data set is named after the key, so records with different keys load side by side within
    // one test. The load is checked with EXPECT because gtest's fatal ASSERT macros return from
    // the function and cannot be used in a constructor.
    explicit Instance(RomInstanceWriter& w) : key(w.key) {
        DatasetWriter ds;
        ds.Part(DATASET_INSTANCE).Add(key, w.Take());
        EXPECT_NE(ComponentTest::Streams()->LoadDataset("inst" + std::to_string(key), ds.Build()), nullptr);
    }
    // Looked up by key on each call rather than kept, so the answer is what the database holds at
    // that moment.
    RomInstance* Record() const { return static_cast<RomInstance*>(DB_GetInstance(key)); }
    // The live entry of the instance, or null.
    RomInstanceStr* Entry() const {
        return static_cast<RomInstanceStr*>(StreamMgr::FindEntry(key, STREAM_TYPE_INSTANCE));
    }
    // The hash of the instance's name. It finds the record in the database and the live stream
    // entry, and it is also the name the container made from the record gets.
    u32 key;
};

// Makes the stream entry, builds the container on it and then gives back the reference this
// function got from Create. What remains is the container's own reference, so the entry goes when
// the container does. With the default autoDelete of 0 the caller has to destroy the container.
ComponentContainer* FromInstance(Instance& inst, int autoDelete = 0) {
    RomInstanceStr* e = RomInstanceStr::Create(inst.key, 0, 0);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(e, nullptr, autoDelete, 1, nullptr, 0, 0);
    e->Delete(0);
    return c;
}

using Containers = ComponentTest;

// Builds one door twice, as XML that inherits over three levels and as a binary image that already
// holds the merged values, then compares the parameter blocks of the two containers. Resolving the
// XML must give speed 3 from the door, word 22 from the middle archetype, and the vector, angle,
// color and list from the base.
TEST_F(Containers, ComponentsFromXmlAndBinaryArchetypesHaveTheSameBlocks) {
    ArchetypeXmlWriter x;
    x.Begin("base", {{"eventscript", "on_event"}});
    x.Component("body", "testcomp");
    x.Field("float", "speed", "1.5");
    x.Field("int", "word", "11");
    x.Field("vector", "vec", "1 2 3");
    x.Field("float", "angle", "90");
    x.Field("color", "rgba", "255 0 0 255");
    x.List("list", {"a", "b"});
    x.EndComponent();
    x.Component("top", "highcomp");
    x.Field("bool", "flaga", "yes");
    x.EndComponent();
    x.End();
    x.Begin("mid", {{"parent", "base"}});
    x.Component("body", "testcomp");
    x.Field("int", "word", "22");
    x.EndComponent();
    x.End();
    // The parent is given as a path from the root archetype, with a bar between the levels. The
    // container below is made from the same path with this archetype's name added.
    x.Begin("door", {{"parent", "base|mid"}});
    x.Component("body", "testcomp");
    x.Field("float", "speed", "3");
    x.EndComponent();
    x.End();
    Archetypes(x.Finish());

    // The same door in binary.
    Params body{};
    // The binary image names no parent, so the fields the XML inherits have to be written out here
    // by hand.
    body.speed = 3;
    body.word = 22;
    body.vec.x = 1, body.vec.y = 2, body.vec.z = 3;
    // The XML gives the angle in degrees and the block holds radians: 90 * 0.017453292 is about
    // 1.5708. The blocks are compared byte by byte later, so this product must match the loader's
    // result to the last bit.
    body.angle = 90 * 0.017453292f;
    // The XML color 255 0 0 255 becomes 1, 0, 0, 1 in the block; the two middle channels are
    // already zero from the initialization.
    body.rgba[0] = 1, body.rgba[3] = 1;
    Params top{};
    // Stands for the XML's flaga set to "yes": a boolean field is one bit of the flags word, here
    // the lowest.
    top.flags = 1;
    // Packs a parameter block as raw bytes together with the rows that describe its fields. The
    // list pointers in the block are still null at this point, so the contents of the lists travel
    // beside it as separate references.
    auto image = [](u32 name, u32 type, const Params& p, std::vector<ArchetypeBlockRef> lists) {
        ArchetypeComponentImage c;
        c.name = name;
        c.type = type;
        c.block.resize(sizeof p);
        std::memcpy(c.block.data(), &p, sizeof p);
        c.rows = test_params::kRows;
        c.rowCount = test_params::kRowCount;
        c.lists = std::move(lists);
        return c;
    };
    // Each component passes three list references, one for each pointer field of Params. Fields
    // without entries still need an empty list so that the ones after them keep their places.
    const ArchetypeBlockRef none = ArchetypeBlockRef::List({});
    ArchetypeImage door;
    door.name = K("bindoor");
    door.eventScript = K("on_event");
    door.components = {
        image(Name("body"), kTestType, body, {ArchetypeBlockRef::List({K("a"), K("b")}), none, none}),
        image(Name("top"), kHighType, top, {none, none, none})};
    ArchetypeBinaryWriter b;
    b.Section({door});
    const std::vector<uint8_t> bin = b.Take();
    ASSERT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), int(bin.size())), 1);

    ComponentContainer* fromXml = Make("base|mid|door");
    ComponentContainer* fromBin = Make("bindoor");
    ASSERT_TRUE(fromXml && fromBin);
    // Components of the same name merge along the parent chain: body is declared in all three XML
    // archetypes and still counts once, which leaves body and top.
    ASSERT_EQ(fromXml->GetNumComponents(), 2u);
    ASSERT_EQ(fromBin->GetNumComponents(), 2u);
    // Sorted by factory priority: the high component first, though the archetype lists it second.
    EXPECT_EQ(fromXml->GetComponent(0)->GetName(), int(Name("top")));
    EXPECT_EQ(fromBin->GetComponent(0)->GetName(), int(Name("top")));
    TestComp* a = Comp(fromXml, "body");
    TestComp* c = Comp(fromBin, "body");
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a->mParams.speed, 3.0f); // the door's
    EXPECT_EQ(a->mParams.word, 22u);   // the middle parent's
    EXPECT_EQ(a->mParams.vec.y, 2.0f); // the base's
    ASSERT_TRUE(a->mParams.list && c->mParams.list);
    EXPECT_EQ(a->mParams.list->count, c->mParams.list->count);
    EXPECT_EQ(a->mParams.list->keys[1], c->mParams.list->keys[1]);
    // Apart from where their lists lie, the blocks are equal.
    Params pa = a->mParams, pc = c->mParams;
    // The pointers differ between the two containers even when the lists hold the same keys, so
    // they are cleared in the copies. The list contents were compared above.
    pa.list = pc.list = nullptr;
    pa.list2 = pc.list2 = nullptr;
    pa.multi = pc.multi = nullptr;
    EXPECT_EQ(std::memcmp(&pa, &pc, sizeof pa), 0);
    EXPECT_EQ(Comp(fromXml, "top")->mParams.flags, Comp(fromBin, "top")->mParams.flags);
    EXPECT_EQ(a->mvLoadedFrom, -1); // no instance records
    // Each container initializes its own components in priority order, and the XML one was made
    // first, so the same pair appears twice.
    EXPECT_EQ(gLog, (std::vector<std::string>{"init top", "init body", "init top", "init body"}));
}

// The record's component chain is laid over the archetype by name and type. A match overrides just
// the fields it names, a new name adds a component, and an entry whose type differs from the
// archetype's or has no factory changes nothing. The archetype's two components and "extra"
// therefore make three.
TEST_F(Containers, InstanceRecordsOverrideOrAddComponents) {
    Archetypes("<archetype name=\"crate\"><component name=\"body\" type=\"testcomp\">"
               "<float name=\"speed\" value=\"2\"/><int name=\"word\" value=\"4\"/></component>"
               "<component name=\"latch\" type=\"testcomp\"><int name=\"word\" value=\"8\"/></component>"
               "</archetype>");
    ComponentChainWriter chain;
    chain.Component(Name("body"), kTestType);
    chain.Word(K("word"), 40); // overrides one field
    chain.Component(Name("extra"), kLowType);
    chain.Float(K("speed"), 5);
    chain.Component(Name("latch"), kHighType); // another type than the archetype's latch: untouched
    chain.Word(K("word"), 80);
    chain.Component(Name("ghost"), Cinder::Crc32("nosuchtype")); // no factory: not made
    chain.Word(K("word"), 1);
    RomInstanceWriter w;
    w.key = Name("crate01");
    w.archetype = K("crate");
    w.position = {5, 6, 7};
    w.Components(chain.Take());
    Instance inst(w);
    ComponentContainer* c = FromInstance(inst);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetName(), int(Name("crate01")));
    EXPECT_EQ(c->GetRomInstance(), inst.Record());
    ASSERT_NE(inst.Entry(), nullptr);
    EXPECT_EQ(inst.Entry()->GetRefCount(), 1); // the container's own
    // Row 3 of a matrix is the translation, so the record's position {5, 6, 7} shows its y of 6 at
    // m[3][1].
    EXPECT_EQ(c->GetCompMtx()->m[3][1], 6.0f);
    ASSERT_EQ(c->GetNumComponents(), 3u);
    TestComp* body = Comp(c, "body");
    EXPECT_EQ(body->mParams.word, 40u);
    EXPECT_EQ(body->mParams.speed, 2.0f);
    // The three values seen in this test are 1 for an archetype component with a record laid over
    // it, 0 for a component the record alone brought in, and -1 for one without a matching record.
    EXPECT_EQ(body->mvLoadedFrom, 1);
    TestComp* extra = Comp(c, "extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->mParams.speed, 5.0f);
    // The chain gave this component just a speed, and there is no archetype block beneath it, so
    // word stays at zero.
    EXPECT_EQ(extra->mParams.word, 0u);
    EXPECT_EQ(extra->mvLoadedFrom, 0);
    EXPECT_EQ(Comp(c, "latch")->mParams.word, 8u);
    EXPECT_EQ(Comp(c, "latch")->mvLoadedFrom, -1);
    EXPECT_EQ(c->GetComponent(2), extra); // the low-priority one last
    Component* all[4];
    // Body and latch match. Extra has the low type, and the record's high-typed latch was not
    // made, so two of the four slots are filled.
    EXPECT_EQ(c->GetAllComponentsByType(int(kTestType), all, 4), 2);
    EXPECT_EQ(c->GetComponentByType(int(kLowType)), extra);
    ComponentContainerMgr::DestroyContainer(c);
    EXPECT_EQ(inst.Entry(), nullptr); // released: a database-owned entry goes at once
}

// Sends messages through a tree of four containers and checks the whole walk: a container's
// components by factory priority, then its event script, then each child with its own subtree
// before the next sibling. The second argument of SendMsg decides whether the children are reached
// at all.
TEST_F(Containers, MessagesReachComponentsTheEventScriptAndChildrenInOrder) {
    Load(kEventScript);
    DScriptMgr::AddFunction("testlog", -1, DTestLog, nullptr);
    Archetypes("<archetype name=\"obj\" eventscript=\"on_event\">"
               "<component name=\"low\" type=\"lowcomp\"/><component name=\"high\" type=\"highcomp\"/>"
               "</archetype><archetype name=\"quiet\"><component name=\"q\" type=\"testcomp\"/></archetype>");
    RomInstanceWriter g;
    g.key = Name("grandchild");
    g.archetype = K("quiet");
    Instance grandchild(g);
    RomInstanceWriter c1;
    c1.key = Name("child1");
    c1.archetype = K("obj");
    // A record names its children by key alone, so the children's records must be in the database
    // by the time the root is built. All four are loaded before FromInstance runs.
    c1.Children({Name("grandchild")});
    Instance child1(c1);
    RomInstanceWriter c2;
    c2.key = Name("child2");
    c2.archetype = K("quiet");
    Instance child2(c2);
    RomInstanceWriter p;
    p.key = Name("parent");
    p.archetype = K("obj");
    p.Children({Name("child1"), Name("child2")});
    Instance parent(p);
    ComponentContainer* root = FromInstance(parent);
    ASSERT_NE(root, nullptr);
    // Pushed at the front as they are made: child2 first.
    ASSERT_NE(root->GetFirstChild(), nullptr);
    EXPECT_EQ(root->GetFirstChild()->GetName(), int(Name("child2")));
    EXPECT_NE(root->GetFirstChild()->GetFlags() & ComponentContainer::HELD_BY_PARENT, 0u);
    EXPECT_EQ(root->GetFirstChild()->GetLevel(), 1);
    // Building the tree has already logged the components' init entries; they are dropped so that
    // the lists below hold the messages alone.
    gLog.clear();

    // With children: three entries for the root, one for child2, three for child1 and one for its
    // grandchild, eight in all. The child2 entry comes first of the children because it heads the
    // list, and the grandchild's comes last because it hangs under child1.
    root->SendMsg(int(Name("ping")), 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"msg high ping", "msg low ping", "script parent ping",
                                              "msg q ping", "msg high ping", "msg low ping",
                                              "script child1 ping", "msg q ping"}));
    gLog.clear();
    root->SendMsg(int(Name("solo")), 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"msg high solo", "msg low solo", "script parent solo"}));
    gLog.clear();
    // Message 0 counts as no message: neither the components nor the scripts hear it, even with
    // the children included.
    root->SendMsg(0, 1);
    EXPECT_TRUE(gLog.empty());
    root->EnableRendering(0);
    // Switching rendering off is announced down the whole tree, so it makes the same eight entries
    // as the ping.
    EXPECT_EQ(gLog.size(), 8u);
    EXPECT_EQ(root->GetFlags() & ComponentContainer::RENDERING, 0u);
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// One frame has two halves here. The factory manager updates the components of all containers and
// leaves the matrix flag set, then the container's own Update runs its update script and clears
// the flag for the next frame. That is why "script ticker update" follows both component entries.
TEST_F(Containers, UpdateScriptAndRenderResults) {
    Load(kEventScript);
    DScriptMgr::AddFunction("testlog", -1, DTestLog, nullptr);
    Archetypes(
        "<archetype name=\"ticker\" updatescript=\"on_update\"><component name=\"t\" type=\"testcomp\"/>"
        "</archetype><archetype name=\"plain\"><component name=\"p\" type=\"testcomp\"/></archetype>");
    ComponentContainer* c = Make("ticker", int(Name("ticker")));
    ComponentContainer* child = Make("plain", 0, 0, c);
    gLog.clear();
    ComponentFactoryMgr::Update(0.1f);
    EXPECT_NE(c->GetFlags() & ComponentContainer::MTX_SET, 0u);
    c->Update(0.1f);
    EXPECT_EQ(gLog, (std::vector<std::string>{"update t", "update p", "script ticker update"}));
    EXPECT_EQ(c->GetFlags() & ComponentContainer::MTX_SET, 0u);

    // Render folds the children's results into the parent's. A child that answers 3 (2 and 1
    // together) gives 2, one that answers 1 gives 1, and 4, which has neither of these bits, gives
    // 0. So 2 wins over 1 and other bits do not pass upward.
    Comp(child, "p")->mvRender = 2 | 1;
    EXPECT_EQ(c->Render(1), 2);
    EXPECT_NE(c->GetFlags() & ComponentContainer::RENDERED, 0u);
    Comp(child, "p")->mvRender = 1;
    EXPECT_EQ(c->Render(1), 1);
    Comp(child, "p")->mvRender = 4;
    EXPECT_EQ(c->Render(1), 0);
    // The rendered mark lasts until the next Update, which clears it even when the time step is
    // zero.
    c->Update(0);
    EXPECT_EQ(c->GetFlags() & ComponentContainer::RENDERED, 0u);
}

// Follows two counts. A container starts with one lock of its own, and each lock on it also counts
// as a city lock on its parent. Releasing the child twice takes the parent's city count from 3
// back to 1, and the parent's own release takes it to 0.
TEST_F(Containers, LocksCityLocksAndAutoDelete) {
    Archetypes("<archetype name=\"box\"><component name=\"b\" type=\"testcomp\"/></archetype>");
    HostCallLog_Enable(true);
    // Empties the host call log first, so the check further down that it is empty speaks of this
    // test's calls alone.
    HostCallLog_Take();
    ComponentContainer* keep = Make("box", int(Name("keep")));
    ComponentContainer* gone = Make("box", int(Name("gone")), 1, keep);
    EXPECT_EQ(keep->GetLockCount(), 1);
    EXPECT_EQ(keep->GetCityLockCount(), 2); // its own and its child's
    gone->Lock();
    EXPECT_EQ(gone->GetLockCount(), 2);
    EXPECT_EQ(keep->GetCityLockCount(), 3);
    // Release returns 1 when it deleted the container and 0 when it did not. The first call brings
    // the count from 2 to 1; the second brings it to 0 and deletes, so the pointer must not be
    // used after it.
    EXPECT_EQ(gone->Release(), 0);
    EXPECT_EQ(gone->Release(), 1); // auto-delete at 0
    EXPECT_EQ(keep->GetFirstChild(), nullptr);
    EXPECT_EQ(keep->GetCityLockCount(), 1);
    EXPECT_EQ(keep->Release(), 0); // not auto-delete: stays
    EXPECT_EQ(keep->GetLockCount(), 0);
    EXPECT_TRUE(HostCallLog_Take().empty()); // no city instances
    keep->LockCityInst(3);
    EXPECT_EQ(keep->GetCityLockCount(), 3);
    keep->UnlockCityInst(3);
    EXPECT_EQ(keep->GetCityLockCount(), 0);
    // The log switch is global and would otherwise stay on for the tests that follow.
    HostCallLog_Enable(false);
}

// The saved form has no names or headers, just each component's state one after the other in
// component order. It can therefore be loaded only into a container with the same components in
// the same order, such as a second one of the same archetype.
TEST_F(Containers, PersistenceIsTheComponentsStatesInOrder) {
    Archetypes("<archetype name=\"saver\"><component name=\"a\" type=\"testcomp\"/>"
               "<component name=\"b\" type=\"highcomp\"/></archetype>");
    ComponentContainer* c = Make("saver", int(Name("saver")));
    EXPECT_EQ(Comp(c, "a")->mvState, 7); // reset when made without a saved state
    Comp(c, "a")->mvState = 11;
    Comp(c, "b")->mvState = 22;
    // Two components with a four-byte state each.
    ASSERT_EQ(c->PersistenceSize(), 8);
    // The third element is a guard: saving must stop after two values, return the position right
    // behind them and leave the -1 alone.
    s32 buffer[3] = {0, 0, -1};
    EXPECT_EQ(c->PersistenceSave(buffer), buffer + 2);
    EXPECT_EQ(buffer[0], 22); // b first: its factory runs first
    EXPECT_EQ(buffer[1], 11);
    EXPECT_EQ(buffer[2], -1);
    ComponentContainer* again = Make("saver", int(Name("saver2")));
    EXPECT_EQ(again->PersistenceLoad(buffer), buffer + 2);
    EXPECT_EQ(Comp(again, "a")->mvState, 11);
    EXPECT_EQ(Comp(again, "b")->mvState, 22);
    again->PersistenceReset();
    EXPECT_EQ(Comp(again, "b")->mvState, 7);
}

// A container moved at once takes its subtree along: each child stays where its own matrix puts it
// under its parent, at every depth, and the components of each hear the move.
TEST_F(Containers, ABeamedContainersChildrenKeepTheirPlacesUnderIt) {
    // The three containers form a chain, each with its own offset, so the test covers a child of a
    // child as well as a direct child.
    Archetypes("<archetype name=\"node\"><component name=\"n\" type=\"testcomp\"/></archetype>");
    ComponentContainer* root = Make("node", int(Name("root")), 0, nullptr, At(10, 0, 0));
    ComponentContainer* child = Make("node", int(Name("child")), 0, root, At(1, 0, 0));
    ComponentContainer* grandchild = Make("node", int(Name("grandchild")), 0, child, At(0, 2, 0));
    Mtx_t there;
    // The target is turned as well as moved. With a pure translation a child that was shifted but
    // not swung around the root would pass unnoticed.
    Mtx_EulerY(&there, 1.0f);
    there.m[3][0] = 20, there.m[3][1] = 5, there.m[3][2] = -3;
    gLog.clear();
    root->Beam(&there);
    // One beam entry from the single component of each of the three containers.
    EXPECT_EQ(gLog.size(), 3u);
    const V_t local{{1, 0, 0}};
    V_t childPos;
    // The expected place of the child is its local offset (1, 0, 0) taken through the new root
    // matrix, worked out apart from the container code.
    Mtx_MulV(&there, &local, &childPos);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(root->GetCompMtx()->m[i][j], there.m[i][j], 1e-5) << i << j;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(child->GetCompMtx()->m[3][i], (&childPos.x)[i], 1e-5) << i;
        // The grandchild sits 2 up the y axis, which a turn about y leaves alone. With the child
        // at y = 5 it must be at y = 7, and x and z equal the child's.
        EXPECT_NEAR(grandchild->GetCompMtx()->m[3][i], (&childPos.x)[i] + (i == 1 ? 2.0f : 0.0f), 1e-5) << i;
        // The child's local matrix has no turn of its own, so its axes must be the root's new
        // axes.
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(child->GetCompMtx()->m[i][j], there.m[i][j], 1e-5) << i << j;
    }
}

// Takes one small tree through its changes in order: making parts movable, beaming the root,
// adopting and dropping a loose container, and deleting children. The later steps build on the
// matrices the earlier ones left, so their order matters.
TEST_F(Containers, ChildrenMovementAndMatrices) {
    Archetypes("<archetype name=\"node\"><component name=\"n\" type=\"testcomp\"/></archetype>");
    ComponentContainer* root = Make("node", int(Name("root")), 0, nullptr, At(10, 0, 0));
    ComponentContainer* a = Make("node", int(Name("a")), 0, root, At(1, 0, 0));
    ComponentContainer* b = Make("node", int(Name("b")), 0, root, At(0, 1, 0));
    // The parent's 10 plus the child's own 1, already worked out when the child is made.
    EXPECT_EQ(a->GetCompMtx()->m[3][0], 11.0f);
    EXPECT_EQ(a->GetLevel(), 1);

    gLog.clear();
    // Making one child movable tells that child's component and leaves the sibling fixed. Making
    // the root movable then reaches the sibling through its parent.
    a->EnableMovable();
    EXPECT_TRUE(a->IsMovable());
    EXPECT_FALSE(b->IsMovable());
    EXPECT_EQ(gLog, std::vector<std::string>{"movable n"});
    root->EnableMovable();
    EXPECT_TRUE(b->IsMovable());

    // Beam: the world matrices move at once, the components hear it.
    gLog.clear();
    Mtx_t there = At(20, 0, 0);
    root->Beam(&there);
    EXPECT_EQ(root->GetCompMtx()->m[3][0], 20.0f);
    EXPECT_EQ(gLog.front(), "beam n");
    EXPECT_EQ(gLog.size(), 3u);

    // addchild without keepLocal keeps the world placement after the next matrix update.
    ComponentContainer* loose = Make("node", int(Name("loose")), 1, nullptr, At(3, 4, 5));
    Mtx_t rot;
    Mtx_EulerY(&rot, 0.7f);
    rot.m[3][0] = 2;
    // Turns the root, so the holder below it is turned too. Keeping a world placement under such a
    // parent takes a real change of the child's local matrix and not just a subtraction of
    // positions.
    root->SetLocalMtx(&rot);
    // The flag marks a world matrix as already worked out for the frame. It is cleared before
    // every UpdateCompMtx here so that the matrix is made anew, and the root goes before the
    // holder because the holder's matrix is built from it.
    root->ClearMtxSetFlag();
    root->UpdateCompMtx();
    ComponentContainer* holder = a;
    holder->ClearMtxSetFlag();
    holder->UpdateCompMtx();
    // The second argument makes the parent hold the child with a lock of its own, hence the count
    // of 2 below. The third is keepLocal.
    holder->AddChild(loose, true, false);
    EXPECT_EQ(loose->GetLockCount(), 2);
    EXPECT_EQ(loose->Release(), 0); // the creation lock; the parent's hold keeps it
    EXPECT_EQ(loose->GetParent(), holder);
    // The placement has to survive a fresh computation from parent and local matrix, not just
    // remain as the old stored value. The wider tolerance covers the rounding of going into the
    // parent's space and back.
    loose->ClearMtxSetFlag();
    loose->UpdateCompMtx();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(loose->GetCompMtx()->m[3][i], (i == 0 ? 3.0f : i == 1 ? 4.0f : 5.0f), 1e-4);
    EXPECT_EQ(holder->GetFirstChild(), loose);

    // removechild of a child held only by its parent deletes it.
    holder->RemoveChild(loose);
    EXPECT_EQ(holder->GetFirstChild(), nullptr);

    // Deleting the parent's children: held auto-delete children go, others stay where they were.
    ComponentContainer* stay = Make("node", int(Name("stay")), 0, b, At(1, 1, 1));
    stay->ClearMtxSetFlag();
    stay->UpdateCompMtx();
    const Mtx_t before = *stay->GetCompMtx();
    b->DeleteChildren();
    EXPECT_EQ(stay->GetParent(), nullptr);
    // Without a parent, the world matrix comes from the local one alone. That it still matches
    // shows that detaching rewrote the local matrix to the old world placement.
    stay->ClearMtxSetFlag();
    stay->UpdateCompMtx();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(stay->GetCompMtx()->m[3][i], before.m[3][i], 1e-5);
    ComponentContainerMgr::DestroyContainer(stay);
}

// Thin wrappers through which the tests call the container's script methods. Each fetches the
// method from the object's table, passes the object itself as the first argument and then its own
// arguments in order. Where a result is wanted, the call puts it in r0 for retv.
const char* kClassScript = R"(
.function getname 2
    getf r2, r0, name
    move r3, r0
    move r4, r1
    call r2, 3, 2, r0
    retv r0
.end
.function msg 3
    getf r3, r0, message
    move r4, r0
    move r5, r1
    move r6, r2
    call r3, 4, 3, -1
    ret
.end
.function getpos 1
    getf r1, r0, getposition
    move r2, r0
    call r1, 2, 1, r0
    retv r0
.end
.function setpos 2
    getf r2, r0, setposition
    move r3, r0
    move r4, r1
    call r2, 3, 2, -1
    ret
.end
.function attached 1
    getf r1, r0, isattached
    move r2, r0
    call r1, 2, 1, r0
    retv r0
.end
.function adopt 4
    getf r4, r0, addchild
    move r5, r0
    move r6, r1
    move r7, r2
    move r8, r3
    call r4, 5, 4, -1
    ret
.end
.function release 1
    getf r1, r0, release
    move r2, r0
    call r1, 2, 1, -1
    ret
.end
)";

// Runs the container's script methods through one life: reading the name and position, sending a
// message, moving, being adopted, being released and finally being used after deletion. The lock
// counts follow from step to step, so the order of the calls matters.
TEST_F(Containers, TheScriptClassCallsIntoTheContainer) {
    Load(kClassScript);
    Archetypes("<archetype name=\"thing\"><component name=\"t\" type=\"testcomp\"/></archetype>");
    ComponentContainer* parent = Make("thing", int(Name("parent")));
    Mtx_t m;
    Mtx_EulerY(&m, 0.5f); // its z axis turned by 0.5 radians
    m.m[3][0] = 1, m.m[3][1] = 2, m.m[3][2] = 3;
    ComponentContainer* child = Make("thing", int(Name("child")), 1, nullptr, m);
    // Set before the container's table is first asked for, so that the component is already
    // visible to scripts when the table is looked at.
    Comp(child, "t")->mvScriptVisible = true;
    auto table = [](ComponentContainer* c) {
        VM::VarType v{};
        VM::SetTable(&v, c->GetKestrelTable());
        return v;
    };
    // This value is kept to the end of the test, past the deletion of the container, to show what
    // a script gets from a table whose object is gone.
    const VM::VarType tc = table(child);
    // The component that shows itself to scripts appears under its name.
    const VM::VarType* field = VM::GetTableVar(tc.Object(), Name("t"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->type, VM::TYPE_TABLE);

    VM::VarType name = Call("getname", {tc, Nil()});
    EXPECT_EQ(name.type, VM::TYPE_USERDATA);
    EXPECT_EQ(name.value, Name("child"));
    gLog.clear();
    VM::VarType key{};
    key.Set(VM::TYPE_USERDATA, Name("hello"));
    Call("msg", {tc, key, Num(0)});
    EXPECT_EQ(gLog, std::vector<std::string>{"msg t hello"});

    VM::VarType pos = Call("getpos", {tc});
    ASSERT_EQ(pos.type, VM::TYPE_TABLE);
    V_t p;
    float angle;
    DScriptMgr::Table2PosAngle(pos.Object(), &p, &angle);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_NEAR(angle, std::atan2(m.m[2][0], m.m[2][2]), 1e-4); // the table's degrees, read back in radians

    // The child has no parent yet, so local and world placement agree and the two checks may each
    // look at one of them. Being moved by script also sets its own movable flag.
    const VM::VarType target = PosTable(7, 8, 9);
    Call("setpos", {tc, target});
    EXPECT_EQ(child->GetCompMtx()->m[3][1], 8.0f);
    EXPECT_EQ(child->GetLocalMtx()->m[3][2], 9.0f);
    EXPECT_NE(child->GetFlags() & ComponentContainer::MOVABLE, 0u);

    EXPECT_EQ(Call("attached", {tc}).value, 0u);
    // The arguments are the new parent, the child, whether the parent holds it, and keepLocal. The
    // hold adds one lock to the creation lock, which makes 2.
    Call("adopt", {table(parent), tc, Bool(true), Bool(true)});
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(child->GetLockCount(), 2);
    // With true as its argument, getname answers with the name of the parent the child now hangs
    // under instead of the child's own.
    EXPECT_EQ(Call("getname", {tc, Bool(true)}).value, Name("parent"));
    EXPECT_EQ(Call("attached", {tc}).value, 1u);

    // The creation lock goes; the parent's hold keeps it.
    Call("release", {tc});
    EXPECT_EQ(child->GetLockCount(), 1);
    parent->RemoveChild(child); // its last lock: deleted
    // After the deletion the table still answers: isattached gives a boolean false and getname
    // gives nil, neither of them as a script error. From here on the child pointer is dead and the
    // script value alone may be used.
    EXPECT_EQ(Call("attached", {tc}).type, VM::TYPE_BOOLEAN);
    EXPECT_EQ(Call("attached", {tc}).value, 0u);
    EXPECT_EQ(Call("getname", {tc, Nil()}).type, VM::TYPE_NIL); // the object is gone
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// Wraps the container's object table in a script value, so it can be passed as an argument to
// Call.
VM::VarType TableOf(ComponentContainer* c) {
    VM::VarType v{};
    VM::SetTable(&v, c->GetKestrelTable());
    return v;
}

// Both functions release the container they were called for. As a container made by these tests
// starts with a single lock, one run brings the count to 0 while the container's own code is still
// on the call stack.
const char* kSelfRelease = R"(
.function release_on_event 2
    getf r2, r0, release
    move r3, r0
    call r2, 3, 1, -1
    ret
.end
.function release_on_update 1
    getf r1, r0, release
    move r2, r0
    call r1, 2, 1, -1
    ret
.end
)";

// "Fade out, then remove yourself": a container that gives back its last lock from its own update
// script, from its event script (a message to it or to its parent's children) or from a message
// its component sends while the factories update stays whole until the manager's next update.
TEST_F(Containers, AContainerReleasingItselfGoesAtTheManagersNextUpdate) {
    Load(kSelfRelease);
    Archetypes("<archetype name=\"byevent\" eventscript=\"release_on_event\">"
               "<component name=\"t\" type=\"testcomp\"/></archetype>"
               "<archetype name=\"byupdate\" updatescript=\"release_on_update\">"
               "<component name=\"t\" type=\"testcomp\"/></archetype>"
               "<archetype name=\"plain\"><component name=\"p\" type=\"testcomp\"/></archetype>"
               "<archetype name=\"quiet\"><component name=\"q\" type=\"testcomp\"/></archetype>");
    const u32 bye = Name("bye");
    // One way for a container to give back its last lock while it is being run. With toChildren
    // set, the message goes through the parent's child list, and the test also checks that the
    // sibling behind the released container got it.
    struct Case {
        const char* what;
        const char* archetype;
        bool toChildren;
        std::function<void(ComponentContainer* self, ComponentContainer* parent)> run;
    };
    const Case cases[] = {
        {"its update script", "byupdate", false,
         [](ComponentContainer* c, ComponentContainer*) { c->Update(0); }},
        {"its event script", "byevent", false,
         [&](ComponentContainer* c, ComponentContainer*) { c->SendMsg(int(bye), 0); }},
        {"a message to its parent's children", "byevent", true,
         [&](ComponentContainer*, ComponentContainer* parent) { parent->SendMsg(int(bye), 1); }},
        {"its component's message", "byevent", false,
         [&](ComponentContainer* c, ComponentContainer*) {
             // The component sends this message to its container during the factory update, so the
             // event script's release happens in the middle of the walk over the components.
             Comp(c, "t")->mvUpdateMsg = bye;
             ComponentFactoryMgr::Update(0);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ComponentContainer* parent = Make("plain", int(Name("parent")));
        ComponentContainer* sibling = Make("quiet", int(Name("sibling")), 1, parent);
        // Made after the sibling, so it comes first in the parent's list and the walk must still
        // find its next sibling after the release. Auto-delete is on and the creation lock is the
        // only lock, so one release is enough to end it.
        ComponentContainer* self = Make(k.archetype, int(Name("self")), 1, parent); // heads the child list
        gLog.clear();
        k.run(self, parent);
        // At this point the container has no locks but is still registered and still attached, so
        // the code that was running it can finish.
        ASSERT_EQ(ComponentContainerMgr::FindContainer(int(Name("self"))), self);
        EXPECT_EQ(self->GetLockCount(), 0);
        EXPECT_EQ(self->GetParent(), parent);
        if (k.toChildren) { EXPECT_EQ(gLog.back(), "msg q bye"); } // the walk went on to the next child
        // The manager's update is where the deletion happens. Afterwards self is a dead pointer,
        // so the container is looked up by name, and the parent's list must start with the
        // sibling.
        ComponentContainerMgr::Update(0);
        EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Name("self"))), nullptr);
        EXPECT_EQ(parent->GetFirstChild(), sibling);
        // Clears the tree so that the next case can use the same names again.
        ComponentContainerMgr::DestroyContainer(parent);
    }
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// Wrappers with the object first and one argument after it. For detach the object is the parent
// and the argument is the child to let go.
const char* kMoveScript = R"(
.function setpos 2
    getf r2, r0, setposition
    move r3, r0
    move r4, r1
    call r2, 3, 2, -1
    ret
.end
.function copymtx 2
    getf r2, r0, copymatrix
    move r3, r0
    move r4, r1
    call r2, 3, 2, -1
    ret
.end
.function detach 2
    getf r2, r0, removechild
    move r3, r0
    move r4, r1
    call r2, 3, 2, -1
    ret
.end
)";

// A container a script moves becomes movable with all it holds: its components and its children's
// hear it (a body that rested while fixed then follows the container).
TEST_F(Containers, AContainerMovedByScriptTellsItsComponentsItMoves) {
    Load(kMoveScript);
    Archetypes("<archetype name=\"node\"><component name=\"n\" type=\"testcomp\"/></archetype>"
               "<archetype name=\"leaf\"><component name=\"t\" type=\"testcomp\"/></archetype>");
    ComponentContainer* from = Make("node", int(Name("from")), 0, nullptr, At(4, 5, 6));
    // Each case leaves a different x behind, so the check shows where the placement came from: 7
    // from the position table for setposition, 4 from the other container at (4, 5, 6) for
    // copymatrix.
    const VM::VarType target = PosTable(7, 8, 9);
    const struct {
        const char* function;
        VM::VarType argument;
        float x;
    } cases[] = {{"setpos", target, 7}, {"copymtx", TableOf(from), 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.function);
        ComponentContainer* c = Make("node", int(Name("moved")));
        ComponentContainer* child = Make("leaf", int(Name("child")), 0, c);
        gLog.clear();
        Call(k.function, {TableOf(c), k.argument});
        EXPECT_EQ(c->GetCompMtx()->m[3][0], k.x);
        EXPECT_NE(c->GetFlags() & ComponentContainer::MOVABLE, 0u);
        EXPECT_NE(child->GetFlags() & ComponentContainer::MOVABLE, 0u);
        // The moved container's own component hears it before the child's, once each.
        EXPECT_EQ(gLog, (std::vector<std::string>{"movable n", "movable t"}));
        // Moved again, it is movable already: nothing more to hear.
        gLog.clear();
        Call(k.function, {TableOf(c), k.argument});
        EXPECT_TRUE(gLog.empty());
        // The child was made without auto-delete, so it is destroyed by its own call and not left
        // to the parent's.
        ComponentContainerMgr::DestroyContainer(child);
        ComponentContainerMgr::DestroyContainer(c);
    }
    ComponentContainerMgr::DestroyContainer(from);
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// Moved by script under a movable parent, a container takes the flag as its own: detached, it still moves.
TEST_F(Containers, AChildMovedByScriptStaysMovableOnceDetached) {
    Load(kMoveScript);
    Archetypes("<archetype name=\"node\"><component name=\"n\" type=\"testcomp\"/></archetype>");
    ComponentContainer* from = Make("node", int(Name("from")), 0, nullptr, At(4, 5, 6));
    const VM::VarType target = PosTable(7, 8, 9);
    const struct {
        const char* function;
        VM::VarType argument;
    } cases[] = {{"setpos", target}, {"copymtx", TableOf(from)}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.function);
        ComponentContainer* parent = Make("node", int(Name("parent")));
        // The parent is made movable before the child exists. The child is then movable through it
        // while its own flag stays clear, which is the starting point this test needs.
        parent->EnableMovable();
        ComponentContainer* child = Make("node", int(Name("child")), 0, parent);
        ASSERT_TRUE(child->IsMovable());
        ASSERT_EQ(child->GetFlags() & ComponentContainer::MOVABLE, 0u) << "movable through its parent only";
        Call(k.function, {TableOf(child), k.argument});
        EXPECT_NE(child->GetFlags() & ComponentContainer::MOVABLE, 0u);
        Call("detach", {TableOf(parent), TableOf(child)});
        ASSERT_EQ(child->GetParent(), nullptr);
        // With the parent gone there is nothing left to inherit from, so this holds only because
        // the script move set the child's own flag.
        EXPECT_TRUE(child->IsMovable());
        ComponentContainerMgr::DestroyContainer(child);
        ComponentContainerMgr::DestroyContainer(parent);
    }
    ComponentContainerMgr::DestroyContainer(from);
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// In a chain root, mid, leaf, each case would close a loop: a container under itself, under its
// child, or under its grandchild. Each must raise exactly one script error and leave the parents
// and lock counts as they were, so all cases can share one chain.
TEST_F(Containers, AddchildOfItselfOrAnAncestorIsAScriptError) {
    Load(kClassScript);
    Archetypes("<archetype name=\"node\"><component name=\"n\" type=\"testcomp\"/></archetype>");
    ComponentContainer* root = Make("node", int(Name("root")));
    ComponentContainer* mid = Make("node", int(Name("mid")), 0, root);
    ComponentContainer* leaf = Make("node", int(Name("leaf")), 0, mid);
    const struct {
        ComponentContainer* parent;
        ComponentContainer* child;
    } cases[] = {{leaf, leaf}, {leaf, mid}, {leaf, root}, {mid, root}};
    for (const auto& k : cases) {
        SCOPED_TRACE(NameOf(u32(k.parent->GetName())) + " adopts " + NameOf(u32(k.child->GetName())));
        // The error count adds up over the test, so each case compares with the count just before
        // its call.
        const unsigned errors = NewErrors();
        Call("adopt", {TableOf(k.parent), TableOf(k.child), Bool(true), Bool(false)});
        EXPECT_EQ(NewErrors(), errors + 1);
        EXPECT_EQ(root->GetParent(), nullptr);
        EXPECT_EQ(mid->GetParent(), root);
        EXPECT_EQ(leaf->GetParent(), mid);
        // The call asks the parent to hold the child, so a count still at 1 shows that the refusal
        // came without leaving a lock behind.
        EXPECT_EQ(k.child->GetLockCount(), 1);
    }
}

// The lock count stops at 255 and the city count stays within -128 to 127. Reaching a limit is
// reported, and the count stays there instead of wrapping around.
TEST_F(Containers, LockCountsStopAtTheirLimitsWithAReport) {
    Archetypes("<archetype name=\"box\"><component name=\"b\" type=\"testcomp\"/></archetype>");
    // The two numbers are the counts expected after run, starting from a new container that has 1
    // of each.
    struct Case {
        const char* what;
        std::function<void(ComponentContainer*)> run;
        int lock, city;
    };
    const Case cases[] = {
        {"300 locks",
         [](ComponentContainer* c) {
             // Each lock raises both counts. From 1, 300 more would give 301, so the lock count
             // stops at 255 and the city count at 127. In the later cases 1 + 200 stops at 127 and
             // 1 - 300 stops at -128, with the lock count left at 1.
             for (int i = 0; i < 300; ++i)
                 c->Lock();
         },
         255, 127},
        {"200 city locks", [](ComponentContainer* c) { c->LockCityInst(200); }, 1, 127},
        {"300 city unlocks", [](ComponentContainer* c) { c->UnlockCityInst(300); }, 1, -128},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ComponentContainer* c = Make("box", int(Name("box")));
        ReportCapture reports;
        k.run(c);
        EXPECT_EQ(c->GetLockCount(), k.lock);
        EXPECT_EQ(c->GetCityLockCount(), k.city);
        EXPECT_NE(gReports.find("Error"), std::string::npos);
        // A count at its limit is kept for good: no release deletes the container.
        EXPECT_EQ(c->Release(), 0);
        ComponentContainerMgr::DestroyContainer(c);
    }
}

// A container made by the city belongs to a grid row, and the two keep their counts in step. The
// test releases it from a script, locks and releases it again, and destroys it directly, checking
// after each step that row and container still agree.
TEST_F(Containers, ACityObjectKeepsItsRowRightWhateverReleasesIt) {
    Load(kClassScript);
    Archetypes("<archetype name=\"lamp\"><component name=\"l\" type=\"testcomp\"/></archetype>");
    RomInstanceWriter w;
    w.key = Name("lamp01");
    w.archetype = K("lamp");
    Instance inst(w);
    // Taken from the program's own heap with 16-byte alignment, so it must go back through
    // Mem_Free at the end of the test.
    auto* row = static_cast<CityGridInstance*>(_Mem_AllocAlign(sizeof(CityGridInstance), ALIGN_16));
    ASSERT_NE(row, nullptr);
    *row = CityGridInstance{};
    row->key = inst.key;
    // The row takes one lock on the container it makes: both the container's lock count and the
    // row's count are 1.
    ASSERT_EQ(CityGridInstance_CreateInstanceA(row), 1); // a cell takes the row: the city makes its object
    ComponentContainer* c = row->container;
    ASSERT_NE(c, nullptr);

    // A script that never locked it cannot give back the city's lock.
    {
        ReportCapture reports;
        // The only lock at this point is the city's, so the script's release is refused with a
        // report and changes neither count.
        Call("release", {TableOf(c)});
        EXPECT_NE(gReports.find("city's lock"), std::string::npos);
    }
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(inst.key)), c);
    EXPECT_EQ(c->GetLockCount(), 1);
    EXPECT_EQ(row->refCount, 1);
    // A lock of its own it can.
    c->Lock();
    // A lock on the container is passed on to its row, so both go to 2, and the script's release
    // can take both back to 1.
    EXPECT_EQ(row->refCount, 2);
    Call("release", {TableOf(c)});
    EXPECT_EQ(c->GetLockCount(), 1);
    EXPECT_EQ(row->refCount, 1);

    // Deleted another way than through its row: the row lets go of it and can make it again.
    ComponentContainerMgr::DestroyContainer(c);
    EXPECT_EQ(row->container.get(), nullptr);
    EXPECT_EQ(inst.Entry(), nullptr);
    // The row gives up its use of the instance even though the container is already gone. Making
    // it again must then succeed and give the row a new container.
    CityGridInstance_ReleaseInstanceA(row);
    ASSERT_EQ(CityGridInstance_CreateInstanceA(row), 1);
    EXPECT_NE(row->container.get(), nullptr);
    // Must come before the row is freed, because destroying the container clears the pointer the
    // row holds to it.
    ComponentContainerMgr::DestroyContainer(row->container);
    Mem_Free(row);
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// A script may keep an object's table after the manager that made the object is gone. The class
// table must live as long as such a table does and be collected after the last one goes.
TEST_F(Containers, AKeptObjectTableOutlivesTheContainerManager) {
    Archetypes("<archetype name=\"box\"><component name=\"b\" type=\"testcomp\"/></archetype>");
    ComponentContainer* c = Make("box", int(Name("kept")));
    VM::VarType t = TableOf(c);
    // The script variable is what keeps the table alive during collection; the local copy in t
    // does not count as a reference, as the last check shows.
    VM::SetVar(Name("keep"), &t); // a script keeps the table past the mission
    // A bare pointer that keeps nothing alive, so the kind read through it after each collection
    // tells whether the class table was taken.
    VM::VMObject* cls = t.Object()->ClassTable();
    ASSERT_NE(cls, nullptr);
    ComponentContainerMgr::Destroy();
    VM::CollectGarbage();
    EXPECT_EQ(cls->kind, VM::KIND_TABLE);
    // The table remains but its object does not, so it no longer counts as a created object.
    EXPECT_FALSE(KestrelObject::IsCreated(&t));
    // The class table goes with the last table of its class.
    VM::VarType nil{};
    nil.SetNil();
    VM::SetVar(Name("keep"), &nil);
    VM::CollectGarbage();
    EXPECT_EQ(cls->kind, VM::KIND_FREE);
    // Puts the manager back, so that whatever runs after this test body finds one.
    ComponentContainerMgr::Create();
}

// An instance listed among its own children, or among those of its children, is not made again
// below itself: the tree would never end.
TEST_F(Containers, AnInstanceListedBelowItselfIsNotMadeAgain) {
    Archetypes("<archetype name=\"quiet\"><component name=\"q\" type=\"testcomp\"/></archetype>");
    RomInstanceWriter a;
    a.key = Name("loop_a");
    a.archetype = K("quiet");
    // The first record lists itself and loop_b, and loop_b lists the first again. Building skips
    // loop_a under itself, makes loop_b, then skips loop_a beneath that, so the result is loop_a
    // with the single child loop_b and nothing below it.
    a.Children({Name("loop_a"), Name("loop_b")});
    Instance loopA(a);
    RomInstanceWriter b;
    b.key = Name("loop_b");
    b.archetype = K("quiet");
    b.Children({Name("loop_a")});
    Instance loopB(b);
    // In place before the tree is built, since the skipped entries are reported during the build.
    ReportCapture reports;
    ComponentContainer* root = FromInstance(loopA);
    ASSERT_NE(root, nullptr);
    ComponentContainer* child = root->GetFirstChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetName(), int(Name("loop_b")));
    EXPECT_EQ(child->GetNextSibling(), nullptr);
    EXPECT_EQ(child->GetFirstChild(), nullptr);
    EXPECT_NE(gReports.find("among its own ancestors"), std::string::npos);
    ComponentContainerMgr::DestroyContainer(root);
}

} // namespace

} // namespace component_container_test
