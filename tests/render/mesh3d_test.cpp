// Mesh records and mesh data: section layout, the resolve, external-light colour sets, texture
// names and glow colours, the load checks, and the data-set fix-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/dataset.h"
#include "core/heap.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/mesh3d_render.h"
#include "render/tex_rom.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/report_capture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

// Holds the bytes of one element and views them through a cast either as mesh data or as a mesh
// record. The cast converts nothing, so the typed fields mean something only once the matching fix
// function has run over the buffer in place.
struct Element : EngineBytes {
    using EngineBytes::EngineBytes;
    Mesh3dData_Wii* data() const { return reinterpret_cast<Mesh3dData_Wii*>(p); }
    Mesh3d_Wii* mesh() const { return reinterpret_cast<Mesh3d_Wii*>(p); }
};

// The texture ids start again at 0x100 for each material, so map i has id 0x100 + i whichever
// material it belongs to. The default list is one triangle over vertices 0 to 2, which needs a
// mesh of at least three vertices.
MeshMaterialW Material(u32 type, size_t maps, std::vector<u16> tris = {0, 1, 2}) {
    MeshMaterialW m;
    m.type = type;
    for (size_t i = 0; i < maps; ++i) {
        MeshMapW map;
        map.texture = 0x100 + u32(i);
        m.maps.push_back(map);
    }
    m.triangles = std::move(tris);
    return m;
}

// Despite the name the vertex count is free: a larger count only lengthens the arrays, while the
// one material still draws vertices 0 to 2. Vertex i stands at (i, 2i, -1.5), so a position read
// back identifies its vertex.
MeshDataW Triangle(size_t vertices = 3, bool tex = true, bool normals = false) {
    MeshDataW s;
    for (size_t i = 0; i < vertices; ++i)
        s.positions.insert(s.positions.end(), {float(i), float(i * 2), -1.5f});
    if (tex) s.texSets.push_back(std::vector<float>(vertices * 2, 0.5f));
    if (normals) s.normals.assign(vertices * 3, 0.0f);
    s.materials.push_back(Material(2, 1));
    return s;
}

// A writer error fails the test but does not stop it, so the bytes are returned either way.
std::vector<u8> Build(const MeshDataW& s) {
    std::string err;
    std::vector<u8> b = MeshWriter_BuildData(s, &err);
    EXPECT_TRUE(err.empty()) << err;
    return b;
}

std::vector<u8> Record(const MeshRecordW& s) {
    std::string err;
    std::vector<u8> b = MeshWriter_BuildRecord(s, &err);
    EXPECT_TRUE(err.empty()) << err;
    return b;
}

// Elements and textures are looked up by the CRC-32 of their name, so both sides of a reference
// must go through the same hash.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

TEST(Mesh3dData, SectionsFollowTheCountsPaddedTo32) {
    MeshDataW s = Triangle(5, true, true);
    // One map plus three gives the four maps expected below. Materials and maps together take 104
    // bytes after the 128-byte header, ending at 232, which pads to 256, where the positions
    // begin.
    s.materials = {Material(2, 1), Material(34, 3)};
    Element e(Build(s));
    ASSERT_TRUE(Mesh3dData_Fix(e.p, e.size, "m"));
    Mesh3dData_Wii* d = e.data();
    EXPECT_EQ(Mesh3dData_Sizeof_MtlAndMaps(2, 4), 104u);
    EXPECT_EQ(Mesh3dMaterial_NumMaps(d->materials, 2), 4u);
    EXPECT_EQ(reinterpret_cast<u8*>(d->materials.get()), e.p + 128);
    EXPECT_EQ(reinterpret_cast<u8*>(d->positions.get()), e.p + 256);
    EXPECT_EQ(reinterpret_cast<u8*>(d->texCoords.get()), e.p + 256 + 64); // 60 bytes of positions, padded
    EXPECT_EQ(reinterpret_cast<u8*>(d->normals.get()),
              e.p + 256 + 64 + 64); // 40 bytes of coordinates, padded
    // The normals take 60 bytes padded to 64, like the positions, so the lists start at 256 + 64 +
    // 64 + 64 = 448.
    EXPECT_EQ(d->displayLists.get(), e.p + 256 + 128 + 64);
    // Arrays in host order.
    EXPECT_FLOAT_EQ(d->positions[3 * 4 + 1], 8.0f);
    // Index 9 is the last of the 5 x 2 coordinates, so the byte order conversion has to reach the
    // end of the array.
    EXPECT_FLOAT_EQ(d->texCoords[9], 0.5f);
    // A second resolve gives the same pointers.
    f32* positions = d->positions;
    Mesh3dData_Resolve(d);
    EXPECT_EQ(d->positions.get(), positions);

    MeshDataW bare = Triangle(3, false, true);
    Element b(Build(bare));
    ASSERT_TRUE(Mesh3dData_Fix(b.p, b.size, "b"));
    EXPECT_EQ(b.data()->texCoords.get(), nullptr);
    // An absent section takes no room: the normals directly follow the positions, which start at
    // 192 and pad from 36 bytes to 64.
    EXPECT_EQ(reinterpret_cast<u8*>(b.data()->normals.get()), b.p + 192 + 64);
}

TEST(Mesh3d, ExternalLightsMoveTheColourSet) {
    // With 100 vertices at four bytes of colour each, one colour set is 400 bytes, the stride
    // behind all the offsets below.
    MeshDataW s = Triangle(100, true, false);
    Element d(Build(s));
    ASSERT_TRUE(Mesh3dData_Fix(d.p, d.size, "d"));
    MeshRecordW r;
    r.extLightNames = {1, 2, 3};
    // Three lights can be on or off in 2 x 2 x 2 = 8 ways, and the record carries a colour set for
    // each. The sets have equal contents because only the pointer to them is compared.
    r.colorSets.assign(8, std::vector<u8>(400, 7));
    std::vector<u8> bytes = Record(r);
    bytes[3] = 6; // a state stored as on: the record starts with its lights off, at set 0
    Element m(bytes);
    ASSERT_TRUE(Mesh3d_Fix(m.p, m.size, "m"));
    Mesh3d_Wii* mesh = m.mesh();
    EXPECT_EQ(mesh->extLightNames.get(), reinterpret_cast<u32*>(m.p + 24));
    EXPECT_EQ(mesh->extLightNames[2], 3u);
    // The three names end at 24 + 12 = 36, and the colour block starts at the next multiple of 32.
    EXPECT_EQ(mesh->colors.get(), m.p + 64);
    EXPECT_EQ(mesh->extLightState, 0);
    // The record does not hold the vertex count; it comes from the attached mesh data. Attaching
    // must therefore come before switching lights, as the step from one colour set to the next
    // depends on that count.
    ASSERT_TRUE(Mesh3d_AttachMeshData(mesh, m.size, d.data(), "m"));
    EXPECT_EQ(Mesh3d_NumElements(mesh), 100);

    u8* block = m.p + 64;
    // The state is a bit mask with one bit per light, and its value is the index of the colour
    // set: light 0 gives state 1, hence set 1.
    Mesh3d_SetExtLightState(mesh, 0, 1);
    EXPECT_EQ(mesh->colors.get(), block + 400);
    // Cleared by hand so that the checks below can tell a call that changed something from one
    // that was ignored.
    mesh->flags &= u16(~MESH3D_CHANGED);
    Mesh3d_SetExtLightState(mesh, 9, 1);
    Mesh3d_SetExtLightState(mesh, 5, 1); // the record has three lights: no colour set for it
    EXPECT_EQ(mesh->extLightState, 1);
    EXPECT_FALSE(mesh->flags & MESH3D_CHANGED);
    Mesh3d_SetExtLightState(mesh, 0, 1); // no change
    EXPECT_FALSE(mesh->flags & MESH3D_CHANGED);
    // Light 2 adds 4 to the state, giving 1 + 4 = 5 and an offset of 5 x 400 = 2000. Turning light
    // 0 off afterwards leaves state 4, at 1600.
    Mesh3d_SetExtLightState(mesh, 2, 1);
    EXPECT_EQ(mesh->colors.get(), block + 2000);
    EXPECT_TRUE(mesh->flags & MESH3D_CHANGED);
    Mesh3d_SetExtLightState(mesh, 0, 0);
    EXPECT_EQ(mesh->colors.get(), block + 1600);

    // Without external lights the record has neither array.
    MeshRecordW plain;
    Element p(Record(plain));
    ASSERT_TRUE(Mesh3d_Fix(p.p, p.size, "p"));
    EXPECT_EQ(p.mesh()->extLightNames.get(), nullptr);
    EXPECT_EQ(p.mesh()->colors.get(), nullptr);
}

TEST(Mesh3dData, TextureNamesAndGlowColours) {
    MeshDataW s = Triangle();
    s.materials.clear();
    for (int k = 0; k < 5; ++k)
        s.materials.push_back(Material(2, 4, {}));
    Element d(Build(s));
    ASSERT_TRUE(Mesh3dData_Fix(d.p, d.size, "d"));
    unsigned int names[32] = {};
    // The third argument caps the names written, and the return value is the number written: 16 of
    // the 20 maps here, all 20 when the limit is 32.
    EXPECT_EQ(Mesh3dData_GetTexNames(d.data(), 16, names), 16);
    EXPECT_EQ(names[0], 0x100u);
    // Each material has four maps, so entry 5 is map 1 of the second material. Ids that repeat
    // between materials are listed again, not merged.
    EXPECT_EQ(names[5], 0x101u);
    EXPECT_EQ(Mesh3dData_GetTexNames(d.data(), 32, names), 20);

    GLTextureMgr::Create();
    GLTexture* tex = GLTextureMgr::AddTexture(0x5151, nullptr);
    Mesh3dData_SetTexID(d.data(), 0x5151, 5); // past the last material
    Mesh3dData_SetTexID(d.data(), 0x5151, 1);
    EXPECT_EQ(Mesh3dMaterial_Map(Mesh3dData_Material(d.data(), 0), 0)->texture.raw(), 0x100u);
    EXPECT_EQ(Mesh3dMaterial_Map(Mesh3dData_Material(d.data(), 1), 0)->texture.get(), tex);
    // An index of -1 binds the texture to the first map of every material, where an index from 0
    // up picks a single one.
    Mesh3dData_SetTexID(d.data(), 0x5151, -1);
    EXPECT_EQ(Mesh3dMaterial_Map(Mesh3dData_Material(d.data(), 4), 0)->texture.get(), tex);
    GLTextureMgr::DeleteTexture(0x5151, nullptr);

    MeshRecordW r;
    Element m(Record(r));
    ASSERT_TRUE(Mesh3d_Fix(m.p, m.size, "m"));
    ASSERT_TRUE(Mesh3d_AttachMeshData(m.mesh(), m.size, d.data(), "m"));
    RGBA_t saved{1, 2, 3, 4};
    GetGlowColorForMaterialReset(m.mesh(), 2, saved);
    EXPECT_EQ(saved.r, 255); // the last map's bytes as they lie: alpha first
    // The colour goes into the last map as alpha, blue, green, red. Each part is scaled by 255 and
    // truncated: 0.25 gives 63.75, stored as 63, and 0.5 gives 127.5, stored as 127.
    FlushGlowColor(m.mesh(), 2, 1.0f, 0.5f, 0.25f);
    EXPECT_TRUE(m.mesh()->flags & MESH3D_CHANGED);
    const u8* glow = Mesh3dMaterial_Map(Mesh3dData_Material(d.data(), 2), 3)->color;
    EXPECT_EQ(glow[0], 255);
    EXPECT_EQ(glow[1], 63);
    EXPECT_EQ(glow[2], 127);
    EXPECT_EQ(glow[3], 255);
    RGBA_t untouched{9, 9, 9, 9};
    // There are five materials, so index 7 names none and the caller's colour must stay as it was.
    GetGlowColorForMaterialReset(m.mesh(), 7, untouched);
    EXPECT_EQ(untouched.r, 9);
    m.mesh()->flags = 0;
    // The changed flag is raised even when the material does not exist.
    FlushGlowColor(m.mesh(), 7, 0, 0, 0);
    EXPECT_TRUE(m.mesh()->flags & MESH3D_CHANGED);
}

// Mesh data whose counts, offsets or lists leave the element, or whose lists index past the
// vertex arrays, are refused with a report and left empty.
TEST(Mesh3dDataFix, RefusesDataThatLeavesItsElement) {
    auto cut = [](std::vector<u8> b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    // The patches work on the bytes before the fix, which are big-endian, so the high byte goes
    // first.
    auto patch16 = [](std::vector<u8> b, size_t at, u16 v) {
        b[at] = u8(v >> 8), b[at + 1] = u8(v);
        return b;
    };
    auto patch32 = [](std::vector<u8> b, size_t at, u32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = u8(v >> (24 - 8 * i));
        return b;
    };
    const std::vector<u8> good = Build(Triangle());
    MeshDataW pastIndex = Triangle();
    // One draw of one vertex, whose 16-bit indices follow the count. Its position index is 3,
    // while three vertices allow only 0 to 2.
    pastIndex.materials[0].rawList = {0x90, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
    MeshDataW badOp = Triangle();
    badOp.materials[0].rawList = {0x61, 0x00, 0x00, 0x00};
    MeshDataW runs = Triangle();
    // The draw announces three vertices but only a single index follows, so reading it would run
    // past the end of the list.
    runs.materials[0].rawList = {0x90, 0x00, 0x03, 0x00, 0x00};
    MeshDataW fewMaps = Triangle();
    // The count of maps must cover what the material type reads: this type reads four and gets
    // two.
    fewMaps.materials = {Material(674, 2)};
    MeshDataW noPositions = Triangle(0, false);
    noPositions.materials[0].triangles.clear();
    // Without texture coordinates a vertex has two indices instead of three. With no vertices at
    // all, even index 0 is out of range.
    noPositions.materials[0].rawList = {0x90, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

    // A null report marks bytes that must be accepted; otherwise it is a piece of text the refusal
    // has to contain.
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* report;
    };
    // Offsets below 128 patch the header and those from 128 the first material. Shrinking a
    // material's list size to 0 is accepted, because the lists then need less than the element
    // holds.
    const Case cases[] = {
        {"header cut", std::vector<u8>(good.begin(), good.begin() + 120), "no mesh data header"},
        {"display lists cut", cut(good, 1), "need"},
        {"more vertices", patch16(good, 8, 400), "need"},
        {"more sets", patch16(good, 34, 1000), "need"},
        {"a shorter material list", patch32(good, 128 + 16, 0), nullptr},
        {"many materials",
         [&] {
             auto b = good;
             b[33] = 200;
             return b;
         }(),
         "past the"},
        {"many maps",
         [&] {
             auto b = good;
             b[128 + 11] = 250;
             return b;
         }(),
         "maps of material"},
        {"material lists larger", patch32(good, 128 + 16, 0x10000), "display lists take"},
        {"index past the vertices", Build(pastIndex), "vertex index past"},
        {"unknown command", Build(badOp), "other than a draw"},
        {"draw past the list", Build(runs), "running past"},
        {"maps the type reads", Build(fewMaps), "reads 4"},
        {"no positions", Build(noPositions), "vertex index past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps the reports of one from satisfying the next.
        ReportCapture capture;
        Element e(c.bytes);
        const bool ok = Mesh3dData_Fix(e.p, e.size, "sets/meshes");
        if (!c.report) {
            EXPECT_TRUE(ok) << gReports;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(gReports.find("sets/meshes"), std::string::npos) << gReports;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        // The element cut to 120 bytes has no complete header to look at. In the others a refusal
        // zeroes the counts, so code that walks the mesh finds nothing to visit.
        if (e.size >= 128) {
            EXPECT_EQ(e.data()->materialCount, 0);
            EXPECT_EQ(e.data()->vertexCount, 0);
        }
    }
}

TEST(Mesh3dFix, RefusesRecordsWhoseNamesOrColoursLeaveThem) {
    Element d(Build(Triangle(100)));
    ASSERT_TRUE(Mesh3dData_Fix(d.p, d.size, "d"));
    MeshRecordW r;
    r.extLightNames = {1, 2};
    r.colorSets.assign(4, std::vector<u8>(400, 1));
    const std::vector<u8> good = Record(r);

    ReportCapture capture;
    {
        // The header takes 24 bytes, after which the light names begin, so 20 bytes cannot hold
        // it.
        Element m(std::vector<u8>(good.begin(), good.begin() + 20));
        EXPECT_FALSE(Mesh3d_Fix(m.p, m.size, "short"));
        EXPECT_NE(gReports.find("no mesh header"), std::string::npos);
    }
    {
        std::vector<u8> b = good;
        b[2] = 9; // nine lights
        Element m(b);
        EXPECT_FALSE(Mesh3d_Fix(m.p, m.size, "lights"));
        EXPECT_EQ(m.mesh()->colors.get(), nullptr);
        EXPECT_EQ(m.mesh()->meshData.get(), nullptr);
    }
    {
        std::vector<u8> b = good;
        // Two names end the header part at 32, and four sets of 400 bytes bring the record to
        // 1632, already a multiple of 32. The byte removed is therefore colour data and not
        // padding.
        b.resize(b.size() - 1); // the last colour set cut
        Element m(b);
        // The fix passes because the record alone cannot tell how long a colour set is. Only the
        // attach, knowing the 100 vertices, can find the block too short.
        ASSERT_TRUE(Mesh3d_Fix(m.p, m.size, "colours"));
        EXPECT_FALSE(Mesh3d_AttachMeshData(m.mesh(), m.size, d.data(), "colours"));
        EXPECT_EQ(m.mesh()->meshData.get(), nullptr);
        EXPECT_NE(gReports.find("colour sets"), std::string::npos);
    }
    {
        // More vertices than the white colour array covers, without normals or colours.
        Element big(Build(Triangle(kMesh3dDummyColors + 1)));
        ASSERT_TRUE(Mesh3dData_Fix(big.p, big.size, "big"));
        Element m(Record(MeshRecordW{}));
        ASSERT_TRUE(Mesh3d_Fix(m.p, m.size, "plain"));
        EXPECT_FALSE(Mesh3d_AttachMeshData(m.mesh(), m.size, big.data(), "plain"));
        // The same vertex count is accepted once the mesh has normals, since it then does not
        // depend on the white array. The record refused just above can be attached again.
        Element lit(Build(Triangle(kMesh3dDummyColors + 1, true, true)));
        ASSERT_TRUE(Mesh3dData_Fix(lit.p, lit.size, "lit"));
        EXPECT_TRUE(Mesh3d_AttachMeshData(m.mesh(), m.size, lit.data(), "plain"));
    }
}

// A data set of a texture, a mesh data naming it and a mesh record naming the mesh data: the
// fix-ups register the texture, bind it into the map and attach the mesh data; the fix-down
// unregisters the texture.
TEST(Mesh3dDataset, FixupsBindTexturesAndMeshData) {
    GLTextureMgr::Create();
    Render_RegisterDatasetFixups();
    MeshGenOptions o;
    o.texture = Key("crate_tex");
    MeshDataW box = MeshGen_Box(2, 2, 2, o);
    MeshRecordW rec;
    rec.meshData = Key("crate_data");
    MeshRecordW orphan;
    orphan.meshData = Key("missing");
    DatasetWriter w;
    w.Part(DATASET_TEXTURE)
        .Add(Key("crate_tex"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 200, 0, 0), {}));
    w.Part(DATASET_MESH3DDATA).Add(Key("crate_data"), Build(box));
    w.Part(DATASET_MESH3D).Add(Key("crate"), Record(rec));
    w.Part(DATASET_MESH3D).Add(Key("orphan"), Record(orphan));
    const std::vector<u8> bytes = w.Build();
    // The engine works on the block in place, so the file bytes are copied into aligned memory
    // from its own heap first.
    void* block = _Mem_AllocAlign((u32)bytes.size(), ALIGN_128);
    std::memcpy(block, bytes.data(), bytes.size());
    Dataset* ds = Dataset_New();
    ASSERT_TRUE(Dataset_NewROM(ds, block, (u32)bytes.size(), "sets/crate.wii"));
    Dataset_Fixup(ds, nullptr);

    GLTexture* tex = GLTextureMgr::FindTexture(Key("crate_tex"));
    ASSERT_NE(tex, nullptr);
    auto* mesh = Dataset_GetMesh3d(ds, Key("crate"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->meshData.get(), nullptr);
    // The attach stores a pointer to the element inside the data set, not a copy, so the mesh data
    // must live as long as the mesh uses it.
    EXPECT_EQ(mesh->meshData.get(), Dataset_Find(ds, DATASET_MESH3DDATA, Key("crate_data")));
    // A box has 6 faces with 4 vertices each, as corners are not shared between faces.
    EXPECT_EQ(Mesh3d_NumElements(mesh), 24);
    EXPECT_EQ(Mesh3dMaterial_Map(mesh->meshData->materials, 0)->texture.get(), tex);
    // A record whose mesh data cannot be found stays in the set with a null pointer, so users have
    // to check it before drawing.
    EXPECT_EQ(Dataset_GetMesh3d(ds, Key("orphan"))->meshData.get(), nullptr);

    // The fix-down comes before the delete, while the elements it walks still exist.
    Dataset_Fixdown(ds, nullptr);
    EXPECT_EQ(GLTextureMgr::FindTexture(Key("crate_tex")), nullptr);
    Dataset_Delete(ds);
    Dataset_ResetFixTables();
}

TEST(Mesh3dDraw, TevFlagsCountProjectedTextures) {
    EXPECT_EQ(Mesh3d_ProjectedTevFlags(0), 0u);
    EXPECT_EQ(Mesh3d_ProjectedTevFlags(1), 0x2000u);
    // The 0x2000 bit stays set for any of the counts tried here, and the larger count adds higher
    // bits to it.
    EXPECT_EQ(Mesh3d_ProjectedTevFlags(3), 0x2000u | 0x8000u);
    for (int n = 1; n <= 19; ++n)
        EXPECT_EQ(Mesh3d_ProjectedCount(Mesh3d_ProjectedTevFlags(n) | 0x80), u32(n));
    // Other flags share the word, so the count must ignore bits such as 0x80, both alone and mixed
    // in as in the loop above.
    EXPECT_EQ(Mesh3d_ProjectedCount(0x80), 0u);
    EXPECT_FLOAT_EQ(Mesh3d_GlowFactor(30), 0.7f);
    // The factor has a floor: it is 0.15 at 90 and still 0.15 at 150, so the glow never fades out
    // entirely over these values.
    EXPECT_FLOAT_EQ(Mesh3d_GlowFactor(90), 0.15f);
    EXPECT_FLOAT_EQ(Mesh3d_GlowFactor(150), 0.15f);
}

} // namespace
