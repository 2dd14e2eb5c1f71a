// Streamed instances, cells, collision shapes, AI maps and skeletal animations: instance trees and
// their readiness, suspension of a tree, shapes built on arrival or at once from a data set, cell
// records resolved in place, animation tracks resolved from their offsets, and the entry pools.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/skel_anim.h"
#include "core/havok_data.h"
#include "core/stream/ai_map_str.h"
#include "core/stream/cell_str.h"
#include "core/stream/city_grid_cell.h"
#include "physics/ics_str.h"
#include "core/stream/rom_instance_str.h"
#include "anim/skel_anim_str.h"
#include "physics/havok_physics.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/havok_data_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace {

// The bytes of one instance record. Children are stored as keys only, so a record may name a child
// that exists nowhere, or itself.
std::vector<u8> Instance(const char* name, const std::vector<const char*>& children = {}) {
    RomInstanceWriter w;
    w.key = ItemKey(name);
    w.archetype = ItemKey("crate");
    if (!children.empty()) {
        std::vector<u32> keys;
        for (const char* c : children)
            keys.push_back(ItemKey(c));
        w.Children(keys);
    }
    return w.Take();
}

// Looks an entry up without creating it or adding a reference, so it can be used between reference
// count checks. The cast holds because the lookup is limited to the instance type. Null means
// there is no live entry.
RomInstanceStr* Live(const char* name) {
    return static_cast<RomInstanceStr*>(StreamMgr::FindEntry(ItemKey(name), STREAM_TYPE_INSTANCE));
}

using WorldItems = StreamItemsTest;

// The tree is parent over local and late, with leaf below late, so readiness has to pass up
// through two levels. Being resolved concerns an entry's own record; being ready also needs
// everything below it.
TEST_F(WorldItems, InstanceIsReadyOnlyWithItsWholeTree) {
    // "local" comes from a data set (at once); the others are streamed.
    DatasetWriter ds;
    ds.Part(DATASET_INSTANCE).Add(ItemKey("local"), Instance("local"));
    env->Write("sets/local", ds.Build());
    StreamFiles({{STREAM_TYPE_INSTANCE,
                  "city_r",
                  {{"parent", Instance("parent", {"local", "late"})},
                   {"late", Instance("late", {"leaf"})},
                   {"leaf", Instance("leaf")},
                   {"orphan", Instance("orphan", {"ghost"})}}}});
    // The data set must be in memory before parent resolves, since that is when its children are
    // looked up and local is expected to be found at once.
    ASSERT_NE(env->LoadDataset("sets/local", ds.Build()), nullptr);

    RomInstanceStr* parent = RomInstanceStr::Create(ItemKey("parent"), 0, 0);
    RomInstanceStr* orphan = RomInstanceStr::Create(ItemKey("orphan"), 0, 0);
    ASSERT_TRUE(parent && orphan);
    EXPECT_EQ(parent->RomInstance(), nullptr);
    ASSERT_TRUE(env->RunUntil([&] { return parent->isResolved(); }));
    ASSERT_NE(parent->RomInstance(), nullptr);
    EXPECT_EQ(parent->RomInstance()->key, ItemKey("parent"));
    ASSERT_NE(Live("local"), nullptr);
    EXPECT_TRUE(Live("local")->isReady()) << "from the data set at once";
    ASSERT_NE(Live("late"), nullptr);
    EXPECT_FALSE(parent->isReady()) << "its second child has not arrived";
    env->Frame(); // "late" arrives and takes "leaf"
    EXPECT_TRUE(Live("late")->isResolved());
    EXPECT_FALSE(parent->isReady()) << "a grandchild is still on its way";
    env->Frame();
    EXPECT_TRUE(parent->isReady());
    // A child found nowhere keeps its parent waiting.
    EXPECT_TRUE(orphan->isResolved());
    // A child found nowhere gets no entry at all, yet the parent still counts it as missing.
    EXPECT_EQ(Live("ghost"), nullptr);
    EXPECT_FALSE(orphan->isReady());

    // Only the two roots are deleted; the count of 0 shows that each entry gives up its children
    // in turn, down to leaf.
    parent->Delete(0);
    orphan->Delete(0);
    EXPECT_EQ(StreamMgr::GetNumEntries(STREAM_TYPE_INSTANCE), 0) << "releasing a tree releases it whole";
}

// A record listing itself among its children, or a child listing its parent, would hold itself
// for ever: the loop is not taken, it is said, and releasing the tree releases all of it.
TEST_F(WorldItems, AnInstanceListedBelowItselfIsNotHeldByItself) {
    // Two kinds of loop: mirror names itself directly, while ping comes back to itself through
    // pong. The stone beside the loop is a proper child and must still be released.
    StreamFiles({{STREAM_TYPE_INSTANCE,
                  "city_r",
                  {{"mirror", Instance("mirror", {"mirror", "stone"})},
                   {"stone", Instance("stone")},
                   {"ping", Instance("ping", {"pong"})},
                   {"pong", Instance("pong", {"ping"})}}}});
    ReportCapture reports;
    for (const char* root : {"mirror", "ping"}) {
        SCOPED_TRACE(root);
        RomInstanceStr* e = RomInstanceStr::Create(ItemKey(root), 0, 0);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(env->RunUntil([&] { return e->isResolved(); }));
        // The root resolves before its children have arrived, so more frames are run to let pong
        // come in and have its own list looked at.
        for (int i = 0; i < 4; ++i)
            env->Frame();
        // A loop that had been taken would add a second reference, and the Delete below would then
        // leave the entry alive.
        EXPECT_EQ(e->GetRefCount(), 1) << "only its caller holds it";
        e->Delete(0);
        EXPECT_EQ(StreamMgr::GetNumEntries(STREAM_TYPE_INSTANCE), 0) << "released whole";
    }
    EXPECT_NE(gReports.find("below itself"), std::string::npos) << gReports;
}

// The second argument of Create and the argument of Delete choose the kind of hold: 1 for
// prestream, 0 for an ordinary reference. An entry left with its prestream hold alone is
// suspended, not freed.
TEST_F(WorldItems, SuspendedInstanceReleasesItsChildrenAndResumingTakesThemAgain) {
    StreamFiles({{STREAM_TYPE_INSTANCE,
                  "city_r",
                  {{"tower", Instance("tower", {"door", "flag"})},
                   {"door", Instance("door")},
                   {"flag", Instance("flag")}}}});
    RomInstanceStr* tower = RomInstanceStr::Create(ItemKey("tower"), 1, 0); // the cell's prestream hold
    ASSERT_EQ(RomInstanceStr::Create(ItemKey("tower"), 0, 0), tower);
    ASSERT_TRUE(env->RunUntil([&] { return tower->isReady(); }));
    // The door now has two holders, the tower and this test, while the flag has the tower alone.
    // That difference decides which of them outlives the suspension.
    RomInstanceStr* door = RomInstanceStr::Create(ItemKey("door"), 0, 0); // another holder of the door
    EXPECT_EQ(door->GetRefCount(), 2);
    EXPECT_EQ(Live("flag")->GetRefCount(), 1);

    // Gives back the ordinary reference and leaves the prestream hold. The tower lets go of its
    // children: the door falls from 2 to 1 and the flag from 1 to 0, which removes it.
    tower->Delete(0);
    EXPECT_TRUE(tower->HasFlag(SDE_SUSPENDED));
    EXPECT_EQ(door->GetRefCount(), 1);
    EXPECT_EQ(Live("flag"), nullptr) << "nobody else held it";

    // Taking the tower again returns the same entry and takes its children anew. The door is still
    // live and goes back to 2, but the flag needs a new entry and has to be read from the disc.
    ASSERT_EQ(RomInstanceStr::Create(ItemKey("tower"), 0, 0), tower);
    EXPECT_EQ(door->GetRefCount(), 2);
    ASSERT_NE(Live("flag"), nullptr);
    EXPECT_FALSE(tower->isReady()) << "the flag is streamed again";
    ASSERT_TRUE(env->RunUntil([&] { return tower->isReady(); }));
    EXPECT_EQ(Live("flag")->GetRefCount(), 1);

    // The door drops to the tower's reference, the tower's ordinary release then frees it by
    // suspending, and the last call ends the prestream hold.
    door->Delete(0);
    tower->Delete(0);
    tower->Delete(1);
    EXPECT_EQ(StreamMgr::GetNumEntries(STREAM_TYPE_INSTANCE), 0);
}

TEST_F(WorldItems, CollisionShapesAreBuiltOnArrivalOrAtOnceFromADataSet) {
    // The vector comes back as the centre of mass and the matrix diagonal 4, 5, 6 as the inertia's
    // x, y and z. One block serves both the data set and the streamed file, so both routes should
    // give the same values.
    HavokDataWriter box;
    box.vector = {1, 2, 3};
    box.matrix = {4, 0, 0, 0, 5, 0, 0, 0, 6};
    box.Box({-1, -1, -1}, {1, 1, 1});
    const std::vector<u8> block = box.Take();
    DatasetWriter ds;
    ds.Part(DATASET_COLLISION).Add(ItemKey("local_shape"), block);
    env->Write("sets/shapes", ds.Build());
    StreamFiles(
        {{STREAM_TYPE_ICS, "city_i", {{"far_shape", block}, {"bad_shape", std::vector<u8>(40, 0xEE)}}}});
    ASSERT_NE(env->LoadDataset("sets/shapes", ds.Build()), nullptr);

    IcsStr* local = IcsStr::Create(ItemKey("local_shape"), 0, 0);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(local->GetShape(), nullptr) << "built when Create returns";
    EXPECT_EQ(local->GetShape()->getType(), HK_SHAPE_CONVEX_VERTICES);
    EXPECT_EQ(local->GetCenterOfMass()->y, 2.0f);
    EXPECT_EQ(local->GetInertia()->z, 6.0f);

    IcsStr* far = IcsStr::Create(ItemKey("far_shape"), 0, 0);
    IcsStr* bad = IcsStr::Create(ItemKey("bad_shape"), 0, 0);
    ASSERT_TRUE(far && bad);
    EXPECT_EQ(far->GetShape(), nullptr);
    // The bad block is only waited on until resolved, since it holds no shape data that could be
    // built.
    ASSERT_TRUE(env->RunUntil([&] { return far->isReady() && bad->isResolved(); }));
    ASSERT_NE(far->GetShape(), nullptr);
    EXPECT_EQ(far->GetCenterOfMass()->x, 1.0f);
    EXPECT_EQ(far->GetInertia()->y, 5.0f);
    // A shape key found nowhere gives null, unlike an AI map, whose entry is kept without data.
    EXPECT_EQ(IcsStr::Create(ItemKey("nowhere"), 0, 0), nullptr);

    // An extra reference keeps each shape alive past the deletion of its entry, so its count can
    // still be read. A count of 1 afterwards is this test's own, and removeReference gives it
    // back.
    const hkpShape* shapes[] = {local->GetShape(), far->GetShape()};
    for (const hkpShape* s : shapes)
        s->addReference();
    local->Delete(0);
    far->Delete(0);
    bad->Delete(0);
    for (const hkpShape* s : shapes) {
        EXPECT_EQ(s->getReferenceCount(), 1) << "every entry's reference released";
        s->removeReference();
    }
}

TEST_F(WorldItems, ACollisionShapeReadAgainReadsItsGroundInPlaceAgain) {
    HavokDataWriter ground;
    // A square of four corners in two triangles. Corner 2 is (5, 0, 5) and the second triangle is
    // 0, 3, 2, which gives the 5.0 and the 3 looked for below.
    ground.Soup({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {{0, 2, 1}, {0, 3, 2}}, std::vector<u8>(20, 0x5A));
    const std::vector<u8> block = ground.Take();
    StreamFiles({{STREAM_TYPE_ICS, "city_i", {{"ground", block}}}});
    IcsStr* ics = IcsStr::Create(ItemKey("ground"), 0, 0);
    ASSERT_NE(ics, nullptr);
    ASSERT_TRUE(env->RunUntil([&] { return ics->isReady(); }));
    const hkpShape* shape = ics->GetShape();
    ASSERT_NE(shape, nullptr);
    // The soup's vertices and triangles are read by the shape where they lie.
    HavokDataSoupHeader* soup = HavokData_Soup(HavokData_GetFirstMesh(HavokData_GetHeader(ics->Data())));
    // These pointers go straight into the entry's data and are kept across the reload, so the
    // later checks read the same memory as the shape does.
    const f32* corner = HavokDataSoup_GetVert(soup, 2);
    const u16* triangle = HavokDataSoup_GetTri(soup, 1);
    ASSERT_EQ(corner[0], 5.0f);
    ASSERT_EQ(triangle[1], 3);

    // The bytes are read again (as after lent city memory), in disc order.
    std::memcpy(ics->Data(), block.data(), block.size());
    // Has to run after the copy, which put the disc's big-endian values over the converted ones.
    // It converts them again in place and keeps the existing shape, so holders of the shape
    // pointer are not left with an old one.
    StreamDataEntry_ReloadedCB(ics);
    EXPECT_EQ(ics->GetShape(), shape);
    EXPECT_EQ(corner[0], 5.0f) << "the ground the shape reads is the ground again";
    EXPECT_EQ(corner[2], 5.0f);
    EXPECT_EQ(triangle[1], 3);
    ics->Delete(0);
}

// A skeletal animation block: two slots, tracks at the given offsets (-1 none), padded to `size`.
std::vector<u8> Anim(u32 notetrack, const std::vector<std::array<u32, 3>>& slots, u32 size) {
    // The fixed part takes 216 bytes: 64 of zeros, six four-byte values and 64 two-byte ones. Each
    // slot adds 12, so two slots end at 240, where the first track of walk begins.
    BeWriter w;
    w.Zeros(64);
    w.F32(0);
    w.F32(4800);
    w.U32(u32(slots.size()));
    w.U32(0);
    w.U32(notetrack);
    w.U32(0x1234);
    for (int i = 0; i < 64; ++i)
        w.U16(u16(i));
    // Each slot holds its offsets in the order position, rotation, scale.
    for (auto& s : slots)
        for (u32 t : s)
            w.U32(t);
    // The size must be no less than what is already written, as the unsigned subtraction would
    // wrap. With two slots and a size of 320 this adds 80 bytes.
    w.Zeros(size - w.Buffer().size());
    return w.Take();
}

// Empty tracks at 240 and 256 (positions), 272 (rotations) and 288 (notes).
std::vector<u8> Tracks(std::vector<u8> block) {
    const std::pair<u32, u8> tracks[] = {{240, 1}, {256, 12}, {272, 2}, {288, 10}};
    // Writes up to byte 289, so the block must be at least 290 bytes long; the blocks passed in
    // have 320.
    for (auto [at, type] : tracks) {
        block[at] = type;
        block[at + 1] = 9;
    }
    return block;
}

TEST_F(WorldItems, SkeletalAnimationTracksBecomeAddressesAndMinusOneNone) {
    const u32 none = 0xFFFFFFFFu;
    // Slot 0 of walk has no rotation and slot 1 no position. The scale offset of slot 1, 100000,
    // lies far past the 320-byte block and must come out as none, just like the explicit marker.
    StreamFiles({{STREAM_TYPE_SKELANIM,
                  "mission_anims",
                  {{"walk", Tracks(Anim(none, {{240, none, 256}, {none, 272, 100000}}, 320))},
                   {"talk", Tracks(Anim(288, {}, 320))}},
                  200}});
    SkelAnimStr* walk = SkelAnimStr::Create(ItemKey("walk"), 0, 0);
    SkelAnimStr* talk = SkelAnimStr::Create(ItemKey("talk"), 0, 0);
    ASSERT_TRUE(walk && talk);
    EXPECT_EQ(walk->SkelAnim(), nullptr);
    int called = 0;
    // Added while the animation is still on its way; the counter shows that the callback runs
    // once, not on every frame.
    walk->AddResolveCallback([](StreamDataEntry*, void* n) { ++*static_cast<int*>(n); }, &called, 1);
    ASSERT_TRUE(env->RunUntil([&] { return walk->isReady() && talk->isReady(); }));
    EXPECT_EQ(called, 1) << "the animation cache waits on the resolve callbacks";
    SkelAnim* a = walk->SkelAnim();
    ASSERT_NE(a, nullptr);
    const u8* base = reinterpret_cast<const u8*>(a);
    ASSERT_EQ(SkelAnim_NumAnims(a), 2);
    EXPECT_EQ(SkelAnim_Notetrack(a), nullptr);
    EXPECT_EQ(reinterpret_cast<const u8*>(SkelAnim_PosAnim(a, 0)), base + 240);
    EXPECT_EQ(SkelAnim_RotAnim(a, 0), nullptr);
    EXPECT_EQ(reinterpret_cast<const u8*>(SkelAnim_ScaleAnim(a, 0)), base + 256);
    EXPECT_EQ(SkelAnim_PosAnim(a, 1), nullptr);
    EXPECT_EQ(reinterpret_cast<const u8*>(SkelAnim_RotAnim(a, 1)), base + 272);
    EXPECT_EQ(SkelAnim_ScaleAnim(a, 1), nullptr) << "a track past the block is none";
    EXPECT_EQ(a->endTime, 4800.0f);
    SkelAnim* t = talk->SkelAnim();
    // An animation without slots still gets its note track resolved, so the two do not depend on
    // each other.
    EXPECT_EQ(reinterpret_cast<const u8*>(SkelAnim_Notetrack(t)), reinterpret_cast<const u8*>(t) + 288);
    EXPECT_EQ(SkelAnimStr::Create(ItemKey("run"), 0, 0), nullptr) << "found nowhere";
    walk->Delete(0);
    talk->Delete(0);
}

// A cell record: one plane, two neighbours (the first physical), a load list of instances (first part
// one of two), a release list of meshes, two extra objects and one view of three rows.
std::vector<u8> Cell(u32 instancesAt = 176) {
    // The fixed part is 112 bytes long and the offsets in it count from the start of the record.
    // The tables follow without gaps: plane at 112, neighbours at 128, release list at 136, extra
    // objects at 140 and view at 144.
    BeWriter w;
    w.U8(1);
    w.U8(2);
    w.U8(1);
    w.U8(1);
    w.U32(112); // planes
    w.U32(128); // neighbours
    for (int l = 0; l < 6; ++l)
        w.U32(l == CELLLIST_INSTANCES ? instancesAt : 0);
    // Each load list has two counts, the length of its first part and then the whole length, so 1
    // and 2 mean that bench is in the first part and tree after it.
    for (int l = 0; l < 6; ++l) {
        w.U16(l == CELLLIST_INSTANCES ? 1 : 0);
        w.U16(l == CELLLIST_INSTANCES ? 2 : 0);
    }
    for (int l = 0; l < 6; ++l)
        w.U32(l == CELLLIST_MESHES ? 136 : 0);
    w.U8(7); // creation budget
    w.U8(9); // removal budget
    w.U16(0);
    w.U8(CELL_OUTDOOR);
    w.U8(0);
    for (int l = 0; l < 6; ++l)
        w.U16(l == CELLLIST_MESHES ? 1 : 0);
    w.U16(2);   // extra objects
    w.U32(140); // their rows
    w.U32(144); // view 0
    // 112: the plane
    w.F32(0), w.F32(1), w.F32(0), w.F32(5);
    w.U32(ItemKey("north")), w.U32(ItemKey("south")); // 128
    w.U32(ItemKey("lamp"));                           // 136
    w.U16(3), w.U16(4);                               // 140
    // The row count comes first, then the three rows.
    w.U16(3), w.U16(10), w.U16(11), w.U16(12);        // 144
    // The view ends at 152, so 24 zeros bring the load list to 176. The parameter changes only the
    // stored offset, not where the keys are written: with 1000 the record is still 184 bytes long
    // and its list points outside it.
    w.Zeros(176 - w.Buffer().size());
    w.U32(ItemKey("bench")), w.U32(ItemKey("tree")); // 176
    return w.Take();
}

TEST_F(WorldItems, CellRecordsAreResolvedInPlace) {
    StreamFiles({{STREAM_TYPE_CELL, "city_c", {{"plaza", Cell()}, {"broken", Cell(1000)}}}});
    // The second argument asks for a prestream and the third is the physical flag.
    CellStr* plaza = CellStr::Create(ItemKey("plaza"), 1, 1);
    ASSERT_NE(plaza, nullptr);
    EXPECT_EQ(plaza->Priority(), 1);
    EXPECT_EQ(plaza->CityGridCell(), nullptr);
    // Waits for the arrival flag, as the entry has a prestream hold but no ordinary reference yet.
    ASSERT_TRUE(env->RunUntil([&] { return plaza->HasFlag(SDE_ARRIVED); }));
    // Prestreamed and unreferenced: kept suspended until taken.
    EXPECT_TRUE(plaza->HasFlag(SDE_SUSPENDED));
    ASSERT_EQ(CellStr::Create(ItemKey("plaza"), 0, 0), plaza);
    EXPECT_EQ(plaza->mvPhysical, 0u) << "taken without prestream: the new physical flag";
    // The physical flag of 1 passed here is ignored because the call is a prestream; the 0 set by
    // the ordinary taker stays.
    EXPECT_EQ(CellStr::Create(ItemKey("plaza"), 1, 1), plaza);
    EXPECT_EQ(plaza->mvPhysical, 0u) << "a prestream keeps it";
    const CityGridCell* c = plaza->CityGridCell();
    ASSERT_NE(c, nullptr);
    const u8* base = reinterpret_cast<const u8*>(c);
    EXPECT_EQ(reinterpret_cast<const u8*>(c->planes.get()), base + 112);
    // The distance is the plane's fourth number, after its three direction values.
    EXPECT_EQ(c->planes.get()->dist, 5.0f);
    EXPECT_EQ(c->neighbours.get()[1], ItemKey("south"));
    EXPECT_EQ(c->loadCounts[CELLLIST_INSTANCES][0], 1);
    EXPECT_EQ(c->loadCounts[CELLLIST_INSTANCES][1], 2);
    EXPECT_EQ(c->loadLists[CELLLIST_INSTANCES].get()[1], ItemKey("tree"));
    EXPECT_EQ(c->releaseLists[CELLLIST_MESHES].get()[0], ItemKey("lamp"));
    EXPECT_EQ(c->releaseCounts[CELLLIST_MESHES], 1);
    EXPECT_EQ(c->createBudget, 7);
    EXPECT_EQ(c->flags, CELL_OUTDOOR);
    EXPECT_EQ(c->extraObjects.get()[1], 4);
    u32 rows = 0;
    // The returned pointer is already past the count, so view[0] is 10 and view[2] is 12.
    const u16* view = CityGridCell_ViewRows(c, 0, &rows);
    ASSERT_EQ(rows, 3u);
    EXPECT_EQ(view[2], 12);

    CellStr* broken = CellStr::Create(ItemKey("broken"), 0, 0);
    ASSERT_TRUE(env->RunUntil([&] { return broken->isResolved(); }));
    ASSERT_NE(broken->CityGridCell(), nullptr);
    // The record itself states one view, so 0 shows that the whole record was replaced, not merely
    // its bad list dropped.
    EXPECT_EQ(broken->CityGridCell()->numViews, 0) << "a bad record is an empty cell";
    EXPECT_NE(Reports().find("a load list lies outside it"), std::string::npos) << Reports();
    EXPECT_EQ(CellStr::Create(ItemKey("nowhere"), 0, 0), nullptr);
    // The cell has both kinds of hold, and each needs its own release.
    plaza->Delete(0);
    plaza->Delete(1);
    broken->Delete(0);
}

// No stream file is set up here, so every key is unknown. Each Create still uses up a record of
// the pool, without data.
TEST_F(WorldItems, AiMapsFoundNowhereAreKeptUntilThePoolIsExhausted) {
    std::vector<AiMapStr*> maps;
    for (int i = 0; i < 50; ++i) {
        // Adding the index gives 50 different keys, so each call needs a new record and does not
        // find an earlier one.
        AiMapStr* m = AiMapStr::Create(ItemKey("map") + u32(i), 0);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(m->Data(), nullptr);
        maps.push_back(m);
    }
    EXPECT_EQ(AiMapStr::Create(ItemKey("one_more"), 0), nullptr) << "the pool of 50 is used up";
    maps.back()->Delete(0);
    maps.pop_back();
    // The key refused above is accepted once a record is free, so it was the full pool that
    // refused it and not the key.
    maps.push_back(AiMapStr::Create(ItemKey("one_more"), 0));
    EXPECT_NE(maps.back(), nullptr) << "its record is free again";
    for (AiMapStr* m : maps)
        m->Delete(0);
}

} // namespace
