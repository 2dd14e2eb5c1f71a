// Placed instance records with every entry type, collision blocks with hulls and soups, the grid
// search and the halo fade.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/heap.h"
#include "core/grid_definition.h"
#include "core/havok_data.h"
#include "core/rom_halo.h"
#include "core/rom_instance.h"
#include "core/rom_instance_fix.h"
#include "render/light_mgr.h"
#include "tests/core/core_entry_fixes.h"
#include "tests/core/heap_test_support.h"
#include "tools/lib/component_chain_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/havok_data_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace rom_instance_test {

// Keys in these records are CRC-32 values of names, so a test can write a name and compare it with
// the stored word.
u32 K(const char* n) {
    return Cinder::Crc32(n).Value();
}

struct Block {
    u32 value;
};
// This row describes Block's single word under the key of "value". Component_InitStruct fills the
// struct from it, so the row and the struct must change together.
const ComponentStructDescEntry kRows[] = {{K("value"), CFT_WORD, 0, 0, nullptr, 0}};

// A record in engine memory, fixed up.
struct Loaded {
    // The fix works on the buffer in place and Get() points into it, so the bytes must not be
    // resized or replaced while the result is in use.
    explicit Loaded(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    bool Fix() { return RomInstance_Fix(bytes.data(), u32(bytes.size()), "test.wii"); }
    RomInstance* Get() { return reinterpret_cast<RomInstance*>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

TEST(RomInstance, EveryEntryTypeIsFoundAfterTheFix) {
    const CoreEntryFixes words;
    ArchetypeMgr::Create();
    // The component type is registered before the record that uses it is built and fixed.
    ArchetypeMgr::RegisterComponent(int(K("blocktype")), sizeof(Block), kRows, 1);
    RomInstanceWriter w;
    w.key = K("crate01");
    w.kind = 5;
    w.subkind = K("crate");
    w.mission = K("m01");
    w.archetype = K("crate");
    w.position = {1, 2, 3};
    // A turn of 60 degrees about y, as x, y, z, w: sin 30 is 0.5 and cos 30 is 0.8660254.
    w.rotation = {0, 0.5f, 0, 0.8660254f};
    w.Mesh(K("crate_mesh"), K("crate_mesh_name"));
    // The last argument files this mesh under entry type 1, while the mesh above goes under type
    // 0, so the two can be looked up separately.
    w.Mesh(K("alt_mesh"), K("alt_name"), 1);
    w.Collision(K("crate_ics"), K("crate_ics_name"));
    LightEntryW spot;
    spot.flags = 0x80;
    spot.position = {1, 0, 0, 1};
    spot.outerRadius = 12.5f;
    w.Light(spot); // the first of two
    // The second light has other flags, so the check for 0x80 below shows that the lookup returns
    // the first entry of a type.
    LightEntryW other;
    other.flags = 0x99;
    w.Light(other);
    w.Words(5, {0x40490FDB, 7});                               // camera
    w.Tree(K("leaves"), {{16, 32, -48, 4096, 1, 2, 3, 2048}}); // tree particles
    ComponentChainWriter chain;
    chain.Component(K("b"), K("blocktype"));
    chain.Word(K("value"), 42);
    w.Components(chain.Take());
    w.CellInfo(K("cell_a"), K("ai_a"));
    w.Children({K("child1"), K("child2")});
    // Types 21 to 25 carry one word each, 2100 to 2500, so an entry resolved into the wrong anim
    // slot shows up by its value.
    for (u32 t = 21; t <= 25; ++t)
        w.Words(t, {t * 100});
    Loaded rec(w.Take());
    ASSERT_TRUE(rec.Fix());
    const RomInstance* r = rec.Get();

    EXPECT_EQ(r->key, K("crate01"));
    EXPECT_EQ(r->kind, 5u);
    EXPECT_EQ(r->subkind, K("crate"));
    EXPECT_EQ(r->mission, K("m01"));
    EXPECT_EQ(r->archetype, K("crate"));
    EXPECT_EQ(r->position.y, 2.0f);
    EXPECT_FLOAT_EQ(r->rotation.w, 0.8660254f);
    EXPECT_EQ(RomInstance_MeshName(r), K("crate_mesh_name"));
    EXPECT_EQ(static_cast<RomInstanceItemRef*>(RomInstance_FindStreamEntry(r, 0))->item.raw(),
              K("crate_mesh"));
    EXPECT_EQ(static_cast<RomInstanceItemRef*>(RomInstance_FindStreamEntry(r, 1))->name, K("alt_name"));
    EXPECT_EQ(RomInstance_IcsName(r), K("crate_ics_name"));
    const u32* light = static_cast<const u32*>(RomInstance_Light(r));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light[0], 0x80u);
    EXPECT_EQ(static_cast<const Light*>(RomInstance_Light(r))->outerRadius, 12.5f);
    const u32* camera = static_cast<const u32*>(RomInstance_Camera(r));
    EXPECT_EQ(camera[1], 7u);
    const u8* tree = static_cast<const u8*>(RomInstance_FindStreamEntry(r, ROMINST_TREE));
    u32 count;
    // The particle count stands at the start of the entry and the first particle at byte 16.
    // Copying them out avoids reading the raw bytes through a pointer of another type.
    std::memcpy(&count, tree, 4);
    EXPECT_EQ(count, 1u);
    s16 particle[8];
    std::memcpy(particle, tree + 16, sizeof particle);
    // The particle is eight signed 16-bit values. Swapping its bytes as 32-bit words would
    // exchange neighbours and put 4096 here instead of -48.
    EXPECT_EQ(particle[2], -48);
    EXPECT_EQ(particle[7], 2048);
    const ComponentHeader* c = RomInstance_Components(r);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->key, K("b"));
    Block b{};
    // The values follow the component's header, so the struct is filled from the position that
    // ComponentHeader_Next returns.
    Component_InitStruct(&b, ComponentHeader_Next(c), 1, kRows, 0, 0, 0);
    EXPECT_EQ(b.value, 42u);
    EXPECT_EQ(RomInstance_CellInfo(r)->cityCell, K("cell_a"));
    EXPECT_EQ(RomInstance_CellInfo(r)->aiCell, K("ai_a"));
    ASSERT_EQ(RomInstance_Children(r)->count, 2u);
    EXPECT_EQ(RomInstance_Children(r)->keys[1], K("child2"));
    // No entry of type 3 was written, and a missing type gives null.
    EXPECT_EQ(RomInstance_FindStreamEntry(r, 3), nullptr);

    // Filling the anim slots is a separate step that needs a fixed record. Entry type t goes to
    // slot t - 21.
    RomInstance_ResolveAnim(rec.Get());
    for (u32 t = 21; t <= 25; ++t) {
        ASSERT_TRUE(r->anim[t - 21]);
        EXPECT_EQ(*static_cast<u32*>(r->anim[t - 21].get()), t * 100);
    }
    ArchetypeMgr::Destroy();
}

TEST(RomInstance, MissingEntriesAndAnEmptyComponentsEntry) {
    RomInstanceWriter w;
    w.key = 1;
    // Type 14 is the components entry. Written without words, it must read as null, just like an
    // entry that is absent.
    w.Entry(14, {});
    Loaded rec(w.Take());
    ASSERT_TRUE(rec.Fix());
    EXPECT_EQ(RomInstance_Components(rec.Get()), nullptr);
    EXPECT_EQ(RomInstance_Light(rec.Get()), nullptr);
    // The name lookups return a key, not a pointer, so a missing entry gives 0.
    EXPECT_EQ(RomInstance_MeshName(rec.Get()), 0u);
    EXPECT_EQ(RomInstance_IcsName(rec.Get()), 0u);
    RomInstance_ResolveAnim(rec.Get());
    EXPECT_FALSE(rec.Get()->anim[0]);
}

TEST(RomInstance, BadRecordsAreRefused) {
    auto base = [] {
        RomInstanceWriter w;
        w.key = K("bad");
        w.CellInfo(1, 2);
        w.Children({3});
        return w.Take();
    };
    // The word at byte 104 gives the length of the entry stream in words, and the stream starts at
    // byte 108. An entry opens with its type and its length, and that length counts these two
    // words as well.
    const size_t lengthAt = 104;
    const size_t firstEntry = 108;
    struct Case {
        const char* what;
        size_t at;
        u32 word;
        size_t cut;
        const char* report;
    };
    // The base record is 140 bytes: 108 up to the entries, then cell information and children of 4
    // words each. The header case cuts 36 bytes and leaves 104, too few for the length word. The
    // children's count is the third word of the second entry, at firstEntry + 16 + 8.
    const Case cases[] = {
        {"header cut", 0, 0, 108 + 4 * 7 - 100, "no room for its header"},
        {"stream past the record", lengthAt, 100, 0, "words of entries"},
        {"entry length 1", firstEntry + 4, 1, 0, "an entry of type 19 and 1 words"},
        {"entry past the stream", firstEntry + 4, 9, 0, "an entry of type 19 and 9 words"},
        {"too many children", firstEntry + 16 + 8, 5, 0, "lists 5 keys in 1 words"},
        {"cell information of one word", firstEntry + 4, 3, 0, "an entry of 1 words where two are read"},
        {"stream ends inside a header", lengthAt, 9, 0, "ends inside an entry header"},
        {"light of two words", firstEntry, 4, 0, "a light entry of 2 words where a light needs 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = base();
        // Offset 0 means that no word is patched and the case only cuts bytes.
        if (c.at) {
            // The record is still in file order here, most significant byte first.
            for (int i = 0; i < 4; ++i)
                bytes[c.at + i] = u8(c.word >> (24 - 8 * i));
        }
        if (c.cut) bytes.resize(bytes.size() - c.cut);
        // The claimed 9 words must really be there, or the record would be refused for its length
        // instead. The extra word is half of an entry header.
        if (std::string(c.what) == "stream ends inside a header") bytes.resize(bytes.size() + 4);
        Loaded rec(bytes);
        HeapReportCapture capture;
        EXPECT_FALSE(rec.Fix());
        // One line per record: the check gives up at the first fault it meets.
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_NE(capture.Lines()[0].find(c.report), std::string::npos) << capture.Lines()[0];
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(capture.Lines()[0].rfind("test.wii: ", 0), 0u);
    }
}

TEST(HavokData, HullPlanesAndSoupTrianglesWithTheirPadding) {
    HavokDataWriter w;
    w.vector = {1, 2, 3};
    w.matrix = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    w.Box({-1, -2, -3}, {1, 2, 3});
    // Seventeen bytes, one more than 16, make the rounding of the code size visible, and the
    // values 1 to 17 show whether it is read from its first to its last byte.
    std::vector<uint8_t> mopp17(17);
    for (size_t i = 0; i < mopp17.size(); ++i)
        mopp17[i] = u8(i + 1);
    w.Soup({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}, mopp17, {0.5f, 0, 0, 2}); // odd count
    w.Soup({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}, {1, 3, 2}}, {0xAB});
    w.Hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {{1, 1, 1, -3}});
    std::vector<uint8_t> block = w.Take();
    ASSERT_TRUE(HavokData_Fix(block.data(), u32(block.size()), "test.wii"));

    HavokDataHeader* h = HavokData_GetHeader(block.data());
    EXPECT_EQ(h->shapeCount, 4u);
    EXPECT_EQ(h->vector.z, 3.0f);
    EXPECT_EQ(h->matrix.m[1][1], 3.0f);
    u32* shape = HavokData_GetFirstMesh(h);
    EXPECT_EQ(shape, reinterpret_cast<u32*>(block.data() + 64));
    // The first word of a shape tells a soup from a hull, and the matching header follows it.
    ASSERT_NE(*shape, kHavokShapeSoup);
    HavokDataHullHeader* box = HavokData_Hull(shape);
    // Vertices are stored in blocks of four with the x, y and z values grouped. Eight corners fill
    // two blocks, and vertex 5 is block 1, lane 1.
    EXPECT_EQ(box->fourVertCount, 2u);
    EXPECT_EQ(box->vertexCount, 8u);
    EXPECT_EQ(box->planeCount, 6u);
    EXPECT_EQ(box->boxMin[1], -2.0f);
    EXPECT_EQ(box->boxMax[2], 3.0f);
    EXPECT_EQ(HavokDataHull_GetFourVert(box, 1)->x[1], 1.0f); // vertex 5
    EXPECT_EQ(HavokDataHull_GetFourVert(box, 1)->z[0], 3.0f); // vertex 4
    // The box's lower y side: normal (0, -1, 0) and offset -2, so a point with y = -2 gives 2 - 2
    // = 0.
    const f32* plane = HavokDataHull_GetPlane(box, 3);
    EXPECT_EQ(plane[1], -1.0f);
    EXPECT_EQ(plane[3], -2.0f);

    shape = HavokData_GetNextMesh(box);
    ASSERT_EQ(*shape, kHavokShapeSoup);
    HavokDataSoupHeader* soup = HavokData_Soup(shape);
    EXPECT_EQ(soup->triangleCount, 1u);
    EXPECT_EQ(soup->moppOffset[3], 2.0f);
    EXPECT_EQ(HavokDataSoup_GetVert(soup, 2)[2], 1.0f);
    EXPECT_EQ(HavokDataSoup_GetTri(soup, 0)[2], 2);
    // An odd count: the code starts 2 bytes after the last triangle.
    u8* code = HavokDataSoup_GetMOPPCode(soup);
    // Triangle 1 does not exist; its address is just the end of the triangle list. One triangle is
    // three 16-bit indices, 6 bytes, so 2 more reach a 4-byte boundary.
    EXPECT_EQ(code, reinterpret_cast<u8*>(HavokDataSoup_GetTri(soup, 1)) + 2);
    EXPECT_EQ(code[0], 1);
    EXPECT_EQ(code[16], 17);
    u32* next = HavokData_GetNextMesh(soup);
    EXPECT_EQ(reinterpret_cast<u8*>(next), code + 32); // 17 bytes of code take 32

    soup = HavokData_Soup(next);
    ASSERT_EQ(*next, kHavokShapeSoup);
    EXPECT_EQ(HavokDataSoup_GetTri(soup, 1)[1], 3);
    code = HavokDataSoup_GetMOPPCode(soup);
    EXPECT_EQ(code, reinterpret_cast<u8*>(HavokDataSoup_GetTri(soup, 2))); // an even count: no padding
    EXPECT_EQ(code[0], 0xAB);

    HavokDataHullHeader* hull = HavokData_Hull(HavokData_GetNextMesh(soup));
    EXPECT_EQ(hull->vertexCount, 5u);
    EXPECT_EQ(HavokDataHull_GetPlane(hull, 0)[3], -3.0f);
    // Stepping past the last shape must land exactly on the end of the block, which checks the
    // computed sizes of the whole chain at once.
    EXPECT_EQ(reinterpret_cast<u8*>(HavokData_GetNextMesh(hull)), block.data() + block.size());
}

TEST(HavokData, BadBlocksAreRefused) {
    auto build = [](auto fill) {
        HavokDataWriter w;
        fill(w);
        return w.Take();
    };
    std::vector<uint8_t> soup = build([](HavokDataWriter& w) {
        w.Soup({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 1}}, {});
    });
    std::vector<uint8_t> badIndex = soup;
    // The offset adds up the 64-byte block header, the type word, the 28-byte soup header and two
    // vertices of 12 bytes. Byte 5 of the triangle is the low byte of its third index.
    badIndex[64 + 4 + 28 + 24 + 5] = 2; // third index of the triangle: vertex 2 of 2
    std::vector<uint8_t> hull = build([](HavokDataWriter& w) { w.Box({0, 0, 0}, {1, 1, 1}); });
    std::vector<uint8_t> moreVerts = hull;
    // This is the low byte of the second word in the hull header, the vertex count. Two blocks
    // hold at most 8.
    moreVerts[64 + 4 + 7] = 9; // 9 vertices in 2 blocks
    std::vector<uint8_t> countPast = hull;
    // The shape count is the word at byte 52, and its low byte comes last.
    countPast[52 + 3] = 2; // two shapes, one present
    std::vector<uint8_t> hullCut = hull;
    hullCut.resize(hullCut.size() - 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* report;
    };
    const Case cases[] = {
        {"header cut", std::vector<uint8_t>(soup.begin(), soup.begin() + 60), "no room for its header"},
        {"index past the vertices", badIndex, "names vertex 2 of 2"},
        {"vertices past their blocks", moreVerts, "9 vertices in 2 blocks"},
        {"shape count past the block", countPast, "shape 1 of 2"},
        {"hull cut", hullCut, "does not fit the block"},
        {"soup cut", std::vector<uint8_t>(soup.begin(), soup.end() - 4), "runs past the end of the block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fix takes a writable buffer, so it gets a copy of the constant case.
        std::vector<uint8_t> b = c.bytes;
        HeapReportCapture capture;
        EXPECT_FALSE(HavokData_Fix(b.data(), u32(b.size()), "test.wii"));
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_NE(capture.Lines()[0].find(c.report), std::string::npos) << capture.Lines()[0];
    }
}

TEST(RomInstance, DataSetsResolveMeshesAndCollisionBlocksOfTheirOwn) {
    const CoreEntryFixes words;
    RomInstanceWriter w;
    w.key = K("tree01");
    w.Mesh(K("treemesh"), K("treemesh_name"));
    // The data set holds no such mesh. The reference must end up empty, and this must not be
    // reported as an error.
    w.Mesh(K("nosuchmesh"), K("x"), 1);
    w.Collision(K("treeics"), K("treeics_name"));
    w.Words(23, {77});
    HavokDataWriter h;
    h.Box({0, 0, 0}, {1, 2, 3});
    DatasetWriter d;
    d.Part(14).Add(K("tree01"), w.Take());
    // Forty bytes cannot hold a record header, so this item fails its fix while the others in the
    // data set must still be resolved.
    d.Part(14).Add(K("broken"), std::vector<uint8_t>(40, 0xFF));
    d.Part(3).Add(K("treemesh"), std::vector<uint8_t>(64, 1));
    d.Part(6).Add(K("treeics"), h.Take());
    const std::vector<uint8_t> bytes = d.Build();
    void* block = _Mem_AllocAlign(u32(bytes.size()), ALIGN_128);
    std::memcpy(block, bytes.data(), bytes.size());
    Dataset* ds = Dataset_New();
    ASSERT_TRUE(Dataset_NewROM(ds, block, u32(bytes.size()), "trees.wii"));
    // The fixups have to be registered before Dataset_Fixup runs. The tables are reset afterwards
    // so that the registration does not reach other tests.
    RomInstance_RegisterDatasetFixups();
    HeapReportCapture capture;
    Dataset_Fixup(ds, nullptr);
    Dataset_ResetFixTables();
    ASSERT_EQ(capture.Lines().size(), 1u); // the broken record
    EXPECT_EQ(capture.Lines()[0].rfind("trees.wii: ", 0), 0u) << capture.Lines()[0];

    const RomInstance* r = static_cast<const RomInstance*>(Dataset_Find(ds, DATASET_INSTANCE, K("tree01")));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key, K("tree01"));
    const auto* mesh = static_cast<const RomInstanceItemRef*>(RomInstance_FindStreamEntry(r, 0));
    EXPECT_EQ(mesh->item.get(), Dataset_Find(ds, DATASET_MESH3D, K("treemesh")));
    EXPECT_EQ(RomInstance_MeshName(r), K("treemesh_name"));
    EXPECT_FALSE(static_cast<const RomInstanceItemRef*>(RomInstance_FindStreamEntry(r, 1))->item);
    const auto* ics = static_cast<const RomInstanceItemRef*>(RomInstance_FindStreamEntry(r, 2));
    ASSERT_EQ(ics->item.get(), Dataset_GetICS(ds, K("treeics")));
    HavokDataHeader* hh = HavokData_GetHeader(ics->item.get());
    EXPECT_EQ(hh->shapeCount, 1u);
    EXPECT_EQ(HavokData_Hull(HavokData_GetFirstMesh(hh))->boxMax[1], 2.0f);
    // Type 23 lands in slot 2. The test never calls RomInstance_ResolveAnim, so the data set's
    // fixup has to fill the slots.
    ASSERT_TRUE(r->anim[2]);
    EXPECT_EQ(*static_cast<u32*>(r->anim[2].get()), 77u);
    // The refused record can still be found, but its key now reads 0 although it was filled with
    // 0xFF bytes.
    EXPECT_EQ(static_cast<const RomInstance*>(Dataset_Find(ds, DATASET_INSTANCE, K("broken")))->key, 0u);
    Dataset_Delete(ds);
}

TEST(GridDefinition, FindsTheFirstRowOfAKey) {
    // In engine memory: the grid holds a 32-bit address.
    std::vector<GridInstanceRow> rows = {{5, 1, 0, 0, nullptr}, {7, 2, 0, 0, nullptr}, {7, 3, 0, 0, nullptr}};
    GridDefinition grid{3, rows.data(), 0, 0, 0, nullptr};
    // Rows 1 and 2 share key 7, and the address tells which of them was returned.
    EXPECT_EQ(GridDefinition_FindInstanceIndex(&grid, 7), &rows[1]);
    EXPECT_EQ(GridDefinition_FindInstanceIndex(&grid, 9), nullptr);
    // With a count of 0 the null row pointer must not be read.
    GridDefinition empty{0, nullptr, 0, 0, 0, nullptr};
    EXPECT_EQ(GridDefinition_FindInstanceIndex(&empty, 5), nullptr);
}

TEST(RomHalo, FadeMovesTowardTheTargetAndStopsThere) {
    struct Case {
        float start, from, to, time, dt, expected;
    };
    // A step is (to - from) * dt / time: 1 * 0.5 / 2 = 0.25 in the first case, -1 * 0.1 / 0.5 =
    // -0.2 in the fourth. A step past the target, or a start already beyond it, ends on the
    // target. So do equal ends and a time of 0, where the formula gives no step or would divide by
    // zero.
    const Case cases[] = {
        {0, 0, 1, 2, 0.5f, 0.25f},   {0.9f, 0, 1, 2, 1, 1},       {1.2f, 0, 1, 2, 0.1f, 1},
        {1, 1, 0, 0.5f, 0.1f, 0.8f}, {0.1f, 1, 0, 0.5f, 0.1f, 0}, {-1, 1, 0, 0.5f, 0.1f, 0},
        {0.3f, 1, 1, 2, 0.1f, 1},    {0.3f, 0, 1, 0, 0.1f, 1},
    };
    for (const Case& c : cases) {
        RomHalo h{};
        h.intensity = c.start;
        RomHalo_FadeOn(&h, c.from, c.to, c.time, c.dt);
        EXPECT_FLOAT_EQ(h.intensity, c.expected) << c.start << " " << c.from << "->" << c.to;
    }
}

} // namespace rom_instance_test
