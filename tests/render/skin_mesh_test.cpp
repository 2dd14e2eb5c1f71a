// Skinned meshes: skin blocks written by the toolkit load in host order and skin their groups into
// exactly their entries; one bone turned by 90 degrees moves exactly the vertices weighted to it on
// screen, blended vertices land between; bad blocks are refused naming their file.
#include <cmath>
#include <cstring>
#include <memory>

#include "core/files/database.h"
#include "core/matrix.h"
#include "render/gl/gl_light.h"
#include "render/mesh3d_render.h"
#include "render/skin4.h"
#include "render/skin_mesh.h"
#include "render/tex_rom.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/engine_bytes.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/skin_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace skin_mesh_test {

namespace {

using Block = EngineBytes;
// A strong blue that shares nothing with the yellow bar drawn later, so a pixel probe can tell
// covered from uncovered by colour alone.
constexpr GXColor kBg{0, 0, 200, 255};
constexpr u32 kWhiteTex = 0x5C1A;

// The influence count follows from w1: a zero second weight makes a one-bone vertex, whatever b1
// holds. Bone and weight slots 2 and 3 are not set here, so a four-bone vertex has to fill them
// and raise influences itself.
SkinVertexW Vtx(float x, float y, float z, u32 b0, float w0 = 1, u32 b1 = 0, float w1 = 0) {
    SkinVertexW v;
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
    v.nrm[0] = 0, v.nrm[1] = 0, v.nrm[2] = 1;
    v.bones[0] = b0, v.weights[0] = w0;
    v.bones[1] = b1, v.weights[1] = w1;
    v.influences = w1 != 0 ? 2 : 1;
    return v;
}

// The bytes are converted in place, so the returned block is the loaded skin and must outlive each
// Rom() pointer and Skin4 built on it. The result is checked with EXPECT, so a refused block is
// still handed back.
std::unique_ptr<Block> LoadSkin(const SkinW& s, bool expectOk = true) {
    auto b = std::make_unique<Block>(SkinWriter_Build(s));
    EXPECT_EQ(Skin4Rom_Fix(b->p, b->size, "test.wii"), expectOk);
    return b;
}
// A view into the block's own bytes, not a copy; it owns nothing.
Skin4Rom_Wii* Rom(const std::unique_ptr<Block>& b) {
    return reinterpret_cast<Skin4Rom_Wii*>(b->p);
}

Mtx_t Identity() {
    Mtx_t m;
    PSMTX44Identity(&m);
    return m;
}
// The move sits in row 3, the row-vector layout, so in a PSMTX44Concat the first matrix is the one
// applied first.
Mtx_t Translation(float x, float y, float z) {
    Mtx_t m = Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}
// A turn by 90 degrees about z around the point (x, y).
Mtx_t TurnAround(float x, float y) {
    // The centre is moved to the origin, turned there and moved back. With centre (300, 240), the
    // point (375, 240) becomes (75, 0), turns onto the y axis at distance 75, and returns to x =
    // 300, 75 away from the centre in y.
    Mtx_t to = Translation(-x, -y, 0), rot, back = Translation(x, y, 0), t, out;
    Mtx_EulerZ(&rot, 1.5707963f);
    PSMTX44Concat(&to, &rot, &t);
    PSMTX44Concat(&t, &back, &out);
    return out;
}

class SkinMeshTest : public SceneTest {};

TEST_F(SkinMeshTest, GroupsSkinIntoExactlyTheirEntries) {
    // The last four fields describe the four-bone group alone. Its per-block and last-block counts
    // are stored less one: 200 vertices split as 93, 93 and 14, which reads back as 3 blocks, 92
    // and 13. A case with no four-bone blocks skips those three checks.
    struct Case {
        const char* what;
        u32 ones, twos, fours;
        bool normals;
        u8 blocks4, perBlock4, lastCount4, lastUnits4;
    };
    const Case cases[] = {
        {"ten one-bone vertices", 10, 0, 0, false, 0, 0, 0, 0},
        {"200 four-bone vertices with normals: 93, 93, 14", 0, 0, 200, true, 3, 92, 13, 20},
        {"all three groups", 300, 200, 100, true, 2, 92, 6, 10},
    };
    // With identity binds, a skinned vertex depends on the bone matrices alone. Each bone gets its
    // own turn and its own move, so picking a wrong bone shows up in the result.
    std::vector<Mtx_t> bones(8), bind(8, Identity());
    for (int i = 0; i < 8; ++i) {
        Mtx_EulerY(&bones[i], 0.3f * float(i));
        bones[i].m[3][0] = float(i);
    }
    for (const Case& c : cases) {
        SkinW s;
        s.normals = c.normals;
        const u32 total = c.ones + c.twos + c.fours;
        for (u32 i = 0; i < total; ++i) {
            // Starts as a one-bone vertex; the lines below raise the influences of later vertices
            // and then overwrite the bones and weights to match.
            SkinVertexW v = Vtx(float(i % 7), float(i % 5) * 0.5f, 1, i % 8);
            // The bones turn about y, so this normal's y part stays fixed while x and z change.
            // Its length is not 1, which also makes the normalising of the output visible.
            v.nrm[0] = 1, v.nrm[1] = 1, v.nrm[2] = 0;
            if (i >= c.ones) v.influences = i < c.ones + c.twos ? 2 : 4;
            // Steps of 3 modulo 8 give four different bones: i = 5 uses 5, 0, 3 and 6. The equal
            // weights, 1, 0.5 or 0.25, add up to 1.
            for (u32 k = 0; k < v.influences; ++k)
                v.bones[k] = (i + k * 3) % 8, v.weights[k] = 1.0f / float(v.influences);
            s.vertices.push_back(v);
        }
        auto b = LoadSkin(s);
        const Skin4Rom_Wii* rom = Rom(b);
        EXPECT_EQ(rom->vertexCount, total) << c.what;
        EXPECT_EQ(rom->blocks[SKIN4_GROUP4], c.blocks4) << c.what;
        if (c.blocks4) {
            EXPECT_EQ(rom->perBlock[SKIN4_GROUP4], c.perBlock4) << c.what;
            EXPECT_EQ(rom->lastCount[SKIN4_GROUP4], c.lastCount4) << c.what;
            EXPECT_EQ(rom->lastUnits[SKIN4_GROUP4], c.lastUnits4) << c.what;
        }
        Skin4* skin = Skin4_New(rom, bind.data());
        ASSERT_NE(skin, nullptr);
        const V_t sentinel{{-777, -777, -777}};
        // One entry more than the skin has vertices, filled with a value no vertex here can reach,
        // so a write past the end is noticed. The normal array is passed even when the skin has no
        // normals.
        std::vector<V_t> pos(total + 1, sentinel), nrm(total + 1, sentinel);
        Skin4_Xform(skin, 8, bones.data(), nullptr, pos.data(), nrm.data());
        EXPECT_EQ(pos[total].x, -777.0f) << c.what << ": nothing past the entries";
        EXPECT_EQ(nrm[total].x, -777.0f) << c.what;
        // The reference: the weighted sum of each bone's image, in group order.
        const std::vector<u32> order = SkinWriter_Order(s);
        for (u32 k = 0; k < total; ++k) {
            // Output entry k belongs to source vertex order[k], because skinning writes group by
            // group and not in the order the vertices were added.
            const SkinVertexW& v = s.vertices[order[k]];
            V_t want{{0, 0, 0}}, wantN{{0, 0, 0}};
            for (u32 j = 0; j < v.influences; ++j) {
                V_t p{{v.pos[0], v.pos[1], v.pos[2]}}, n{{v.nrm[0], v.nrm[1], v.nrm[2]}}, o, on;
                Mtx_MulV(&bones[v.bones[j]], &p, &o);
                // The bones also move in x, and a move must not reach a direction, so the normal
                // takes a different multiply from the position.
                Mtx_MulV3(&bones[v.bones[j]], &n, &on);
                want.x += v.weights[j] * o.x, want.y += v.weights[j] * o.y, want.z += v.weights[j] * o.z;
                wantN.x += v.weights[j] * on.x, wantN.y += v.weights[j] * on.y,
                    wantN.z += v.weights[j] * on.z;
            }
            ASSERT_NEAR(pos[k].x, want.x, 1e-4f) << c.what << " vertex " << k;
            ASSERT_NEAR(pos[k].y, want.y, 1e-4f) << c.what << " vertex " << k;
            ASSERT_NEAR(pos[k].z, want.z, 1e-4f) << c.what << " vertex " << k;
            if (c.normals) {
                // The blended sum is not unit length, while the skinned normals are expected to
                // be, so the reference is divided by its length before comparing.
                const float len = std::sqrt(wantN.x * wantN.x + wantN.y * wantN.y + wantN.z * wantN.z);
                ASSERT_NEAR(nrm[k].x, wantN.x / len, 1e-4f) << c.what << " normal " << k;
                ASSERT_NEAR(nrm[k].z, wantN.z / len, 1e-4f) << c.what << " normal " << k;
            }
        }
        // Deleted while the block it was built on is still alive; the block goes at the end of
        // this pass.
        Skin4_Delete(skin);
    }
}

// The base matrix applies first, then the bind and bone matrices; a two-bone vertex halfway between
// the identity and a move by (2, 0, 0) moves by 1; mirroring negates x; a skeleton of 70 bones is
// skinned with its first 64, and before a mesh is set the arrays are only stored.
TEST_F(SkinMeshTest, SkinMeshMatricesMirrorAndBoneLimit) {
    SkinW s;
    s.normals = true;
    // Element 12 is row 3, column 0, the x move of the matrix.
    s.base[12] = 10; // base: a move by 10 in x, undone by the bind matrix of bone 0
    // Bone 63 is the last index a skin may use. As the vertices are already in group order, their
    // results start at pos[0], pos[3] and pos[6].
    s.vertices = {Vtx(1, 2, 3, 63), Vtx(1, 2, 3, 2), Vtx(0, 2, 3, 0, 0.5f, 1, 0.5f)}; // in group order
    auto b = LoadSkin(s);
    // More matrices than the limit, so that a count of 70 can be passed and seen to be cut to 64.
    std::vector<Mtx_t> bones(70, Identity()), bind(70, Identity());
    bind[0] = Translation(-10, 0, 0);
    bind[1] = Translation(-10, 0, 0);
    bind[2] = Translation(-10, 0, 0);
    // Half of the third vertex follows bone 0, which stays at x = 0, and half follows bone 1 to x
    // = 2: 0.5 * 0 + 0.5 * 2 = 1.
    bones[1] = Translation(2, 0, 0);
    bones[63] = Translation(0, 5, 0);
    bind[63] = Translation(-10, 0, 0);
    Skin4* skin = Skin4_New(Rom(b), bind.data());
    ASSERT_NE(skin, nullptr);

    // A single triangle, needed just to have a mesh to set; none of the checks below read its
    // geometry.
    MeshDataW layout;
    layout.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    layout.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    layout.texSets = {{0, 0, 1, 0, 0, 1}};
    MeshMaterialW m;
    m.maps = {MeshMapW{}};
    m.triangles = {0, 1, 2};
    layout.materials = {m};
    // Both buffers are converted in place and then joined by the attach, which comes after both
    // fixes. The mesh pointer refers into record, so the buffers have to stay alive as long as it
    // is used.
    Block data(MeshWriter_BuildData(layout)), record(MeshWriter_BuildRecord({}));
    ASSERT_TRUE(Mesh3dData_Fix(data.p, data.size, "t"));
    ASSERT_TRUE(Mesh3d_Fix(record.p, record.size, "t"));
    auto* mesh = reinterpret_cast<Mesh3d_Wii*>(record.p);
    ASSERT_TRUE(Mesh3d_AttachMeshData(mesh, record.size, reinterpret_cast<Mesh3dData_Wii*>(data.p), "t"));

    // The -1 fill makes it visible whether a call has written the arrays.
    std::vector<float> pos(9, -1), nrm(9, -1);
    SkinMesh sm;
    // The bone count is already clamped on this call, although no vertex is written yet.
    sm.SetBoneMatrix(70, bones.data(), skin, nullptr, pos.data(), nrm.data(), 0);
    EXPECT_EQ(sm.GetBoneCount(), 64u);
    EXPECT_EQ(pos[0], -1.0f) << "no mesh yet: nothing skinned";
    sm.SetRenderingGroupWithTexture(0, 1, mesh); // sets the mesh
    // The same call as before the mesh was set; this time it fills the arrays.
    sm.SetBoneMatrix(70, bones.data(), skin, nullptr, pos.data(), nrm.data(), 0);
    EXPECT_NEAR(pos[1], 7.0f, 1e-5f) << "bone 63 moves its vertex up by 5";
    EXPECT_NEAR(pos[3], 1.0f, 1e-5f);
    EXPECT_NEAR(pos[6], 1.0f, 1e-5f) << "halfway between no move and a move by 2";
    EXPECT_NEAR(pos[7], 2.0f, 1e-5f);
    EXPECT_NEAR(nrm[8], 1.0f, 1e-5f);
    // The last argument switches mirroring on. The vertex on bone 2 rests at (1, 2, 3), so x alone
    // changes sign, and a normal along z stays as it was.
    sm.SetBoneMatrix(70, bones.data(), skin, nullptr, pos.data(), nrm.data(), 1);
    EXPECT_NEAR(pos[3], -1.0f, 1e-5f) << "(1, 2, 3) mirrored";
    EXPECT_NEAR(pos[4], 2.0f, 1e-5f);
    EXPECT_NEAR(pos[5], 3.0f, 1e-5f);
    EXPECT_NEAR(nrm[8], 1.0f, 1e-5f);
    Skin4_Delete(skin);
}

TEST_F(SkinMeshTest, BadBlocksAreRefusedNamingTheFile) {
    SkinW s;
    s.normals = false;
    // One-bone vertices without normals fit 256 to a block, so 300 of them give one full block and
    // a partial last one that the cases below can damage.
    for (int i = 0; i < 300; ++i) // two blocks of 256 and 44
        s.vertices.push_back(Vtx(float(i), 0, 0, u32(i % 4)));
    const std::vector<u8> good = SkinWriter_Build(s);
    // Each case damages a good block in one way, by shortening it or by changing one header byte,
    // and names the text the refusal must report.
    struct Case {
        const char* what;
        size_t cut;    // bytes dropped from the end
        int at, value; // a header byte changed (at < 0: none)
        const char* report;
    };
    // Byte 92 is changed in both directions. A 60 claims more vertices than the last block's size
    // has room for; a 10 fits that size but leaves the group total short of 300. A 1 in byte 84
    // instead shrinks the stated size below what the 44 vertices need.
    const Case cases[] = {
        {"short header", good.size() - 40, -1, 0, "hold no skin header"},
        {"blocks past the record", 32, -1, 0, "run past the record"},
        {"more blocks than the data", 0, 80, 3, "run past the record"},
        {"a last block past its stated size", 0, 92, 60, "the last block overflows"},
        {"counts that disagree", 0, 92, 10, "the groups hold"},
        {"a last block that overflows", 0, 84, 1, "the last block overflows"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so damage does not carry over to the next.
        std::vector<u8> bytes(good.begin(), good.end() - long(c.cut));
        if (c.at >= 0) bytes[size_t(c.at)] = u8(c.value);
        Block b(bytes);
        // Cleared first so that the searches below cannot match a report left by an earlier case.
        Reports().clear();
        EXPECT_FALSE(Skin4Rom_Fix(b.p, b.size, "chars/bad.wii")) << c.what;
        EXPECT_NE(Reports().find("chars/bad.wii"), std::string::npos) << c.what << Reports();
        EXPECT_NE(Reports().find(c.report), std::string::npos) << c.what << Reports();
        // The first case keeps 40 bytes, too few to hold the header, so its fields must not be
        // read.
        if (b.size >= sizeof(Skin4Rom_Wii)) {
            const Skin4Rom_Wii* rom = reinterpret_cast<Skin4Rom_Wii*>(b.p);
            EXPECT_EQ(rom->vertexCount, 0u) << c.what;
            Mtx_t id = Identity();
            // Built directly from a matrix and the refused record, without Skin4_New, so there is
            // nothing to delete. Refusal sets the vertex count to zero, and that is why skinning
            // through it leaves the output untouched.
            Skin4 skin{&id, rom};
            V_t out{{-5, -5, -5}};
            Skin4_Xform(&skin, 1, &id, nullptr, &out, nullptr);
            EXPECT_EQ(out.x, -5.0f) << c.what << ": a refused block skins nothing";
        }
    }
    // A bone index past the 64 matrices of the locked cache.
    SkinW far;
    far.normals = false;
    // Index 64 is the first one out of range; 0 to 63 are accepted.
    far.vertices = {Vtx(0, 0, 0, 64)};
    Reports().clear();
    LoadSkin(far, false);
    EXPECT_NE(Reports().find("bone past 63"), std::string::npos) << Reports();
}

TEST_F(SkinMeshTest, DataSetsTurnSkinBlocksToHostOrder) {
    SkinW s;
    s.normals = true;
    s.base[13] = 0.5f;
    // One vertex in the one-bone group and one in the two-bone group, so the layout of both kinds
    // is read back, along with where the second group begins.
    s.vertices = {Vtx(1, 2, 3, 5), Vtx(4, 5, 6, 7, 0.25f, 44, 0.75f)};
    DatasetWriter w;
    w.Part(DATASET_SKIN).Add(SceneKey("skinny"), SkinWriter_Build(s));
    // Skin4Rom_Fix is not called here; loading the data set has to do the conversion before the
    // record is looked up.
    ASSERT_NE(LoadDataset("chars/skinny.wii", w.Build()), nullptr);
    const auto* rom = static_cast<const Skin4Rom_Wii*>(DB_GetSkin4Rom(SceneKey("skinny")));
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom->vertexCount, 2u);
    EXPECT_EQ(rom->flags, u32(SKIN4_NORMALS));
    EXPECT_EQ(rom->base.m[3][1], 0.5f);
    // The stored offset has become a pointer to the vertex data directly behind the 96-byte
    // header.
    EXPECT_EQ(rom->vertices.get(), reinterpret_cast<const u8*>(rom) + 96);
    const auto* one = reinterpret_cast<const SkinVtx1N_Wii*>(rom->vertices.get());
    EXPECT_EQ(one->pos.y, 2.0f);
    EXPECT_EQ(one->bone, 5u);
    // The one-bone group has no full 4096-byte block, just a short one that takes 32 bytes for its
    // single vertex, so the two-bone group starts at offset 32.
    const auto* two = reinterpret_cast<const SkinVtx2N_Wii*>(rom->vertices.get() + 4096 * 0 + 32);
    EXPECT_EQ(two->weight[1], 0.75f);
    EXPECT_EQ(two->bone[0], 7u);
    EXPECT_EQ(two->bone[1], 44u);
}

// A bar of two bones, joined at x = 300: the left half weighted to bone 0, the right to bone 1, the
// joint's vertices half to each. Bone 1 turned by 90 degrees about the joint moves exactly the right
// half on screen; the joint's vertices land halfway.
class SkinDraw : public SceneTest {
  protected:
    // The texture is registered under its id before a mesh binds to it, and the GL state is set so
    // that a pixel's colour depends on the bar and not on depth or fog.
    void SetUp() override {
        SceneTest::SetUp();
        // White leaves the colour to the mesh's map. The block is a member because the registered
        // texture points into it until TearDown.
        white = std::make_unique<Block>(TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
        ASSERT_TRUE(TexRom_Fix(white->p, white->size, "white"));
        TexRom_Resolve(reinterpret_cast<TexRom*>(white->p));
        GL_AddTexRom(reinterpret_cast<TexRom*>(white->p), kWhiteTex);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit per pixel with y upwards, so vertex coordinates can be used directly as probe
        // positions.
        glOrtho(0, 640, 0, 480, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
        const float ambient[4] = {1, 1, 1, 1};
        glLightModelfv(0, ambient);
    }
    void TearDown() override {
        // Unregistered while the block still exists and before the base fixture shuts down.
        GL_RemoveTex(reinterpret_cast<TexRom*>(white->p), kWhiteTex);
        SceneTest::TearDown();
    }
    // Takes y counted from the bottom, as the projection does, and flips it for a readback whose
    // row 0 is at the top: y = 240 reads row 239.
    Rgba At(int x, int y) { return Pixel(u32(x), u32(479 - y)); }
    std::unique_ptr<Block> white;
};

TEST_F(SkinDraw, ATurnedBoneMovesExactlyItsVertices) {
    // Columns of vertices at x = 200, 250, 300 (joint), 350, 400; rows at y = 220 and 260.
    const float xs[5] = {200, 250, 300, 350, 400};
    SkinW s;
    s.normals = true;
    MeshDataW layout;
    layout.texSets.resize(1);
    for (float x : xs)
        for (float y : {220.0f, 260.0f}) {
            // The columns left of the joint follow bone 0, those right of it bone 1, and the
            // joint's two vertices are shared equally.
            s.vertices.push_back(x < 300   ? Vtx(x, y, 0, 0)
                                 : x > 300 ? Vtx(x, y, 0, 1)
                                           : Vtx(x, y, 0, 0, 0.5f, 1, 0.5f));
        }
    const std::vector<u32> order = SkinWriter_Order(s);
    // The inverse of order: at[source] is the place of that vertex in the skinned arrays. The
    // joint's vertices, sources 4 and 5, land in the last two places because the two-bone group
    // follows the one-bone group.
    std::vector<u16> at(order.size());
    for (u32 k = 0; k < order.size(); ++k) {
        at[order[k]] = u16(k);
        const SkinVertexW& v = s.vertices[order[k]];
        // The mesh's vertices are laid out in skin order, so that index k in a triangle and entry
        // k of the skinned arrays mean the same vertex.
        layout.positions.insert(layout.positions.end(), {v.pos[0], v.pos[1], v.pos[2]});
        layout.normals.insert(layout.normals.end(), {0, 0, 1});
        layout.texSets[0].insert(layout.texSets[0].end(), {0, 0});
    }
    layout.extraFlags = MESHDATA_LIT | MESHDATA_HAS_NORMALS;
    MeshMaterialW m;
    MeshMapW map;
    map.texture = kWhiteTex;
    map.r = 250, map.g = 200, map.b = 40;
    m.maps = {map};
    m.flags = MTL_OPAQUE | MTL_TWO_SIDED;
    // Four quads between neighbouring columns: a and b are the lower and upper vertex of column c,
    // d and e those of the next column. Going through at[] turns source numbers into mesh indices.
    for (u16 c = 0; c < 4; ++c) {
        const u16 a = at[2 * c], b = at[2 * c + 1], d = at[2 * c + 2], e = at[2 * c + 3];
        m.triangles.insert(m.triangles.end(), {a, d, e, a, e, b});
    }
    layout.materials = {m};
    Block data(MeshWriter_BuildData(layout)), record(MeshWriter_BuildRecord({}));
    ASSERT_TRUE(Mesh3dData_Fix(data.p, data.size, "bar"));
    // Needs the converted data and the white texture already registered by SetUp.
    Mesh3dData_BindTextures(reinterpret_cast<Mesh3dData_Wii*>(data.p));
    ASSERT_TRUE(Mesh3d_Fix(record.p, record.size, "bar"));
    auto* mesh = reinterpret_cast<Mesh3d_Wii*>(record.p);
    ASSERT_TRUE(Mesh3d_AttachMeshData(mesh, record.size, reinterpret_cast<Mesh3dData_Wii*>(data.p), "bar"));
    auto skinBlock = LoadSkin(s);
    Mtx_t bind[2] = {Identity(), Identity()};
    Skin4* skin = Skin4_New(Rom(skinBlock), bind);
    std::vector<float> pos(3 * order.size()), nrm(3 * order.size());
    SkinMesh sm;
    // The mesh is set before the first SetBoneMatrix, which otherwise stores the arrays without
    // skinning.
    sm.SetRenderingGroupWithTexture(0, 1, mesh);

    const Mtx_t rest[2] = {Identity(), Identity()};
    const Mtx_t turned[2] = {Identity(), TurnAround(300, 240)};
    // Probes: the left half, the right half's end, where that end goes when turned, and a point
    // the bar never covers.
    V_t end{{375, 240, 0}}, image;
    // The expected place comes from the same matrix that turns the bone, so the probe does not
    // depend on which way a positive angle turns.
    Mtx_MulV(&turned[1], &end, &image);
    // The point (385, 240) lies inside the resting bar, but the turned half reaches just 20 to
    // either side of x = 300, so it must uncover that point. The image is 75 above or below the
    // joint, outside the resting bar's rows 220 to 260.
    const int probes[][2] = {{225, 240}, {260, 240}, {385, 240}, {int(image.x), int(image.y)}, {500, 100}};
    Rgba before[5], after[5];
    for (int pass = 0; pass < 2; ++pass) {
        ClearEfb(kBg);
        // Skinning comes before Render in each pass, as it refills the arrays the mesh is drawn
        // from: first at rest, then turned.
        sm.SetBoneMatrix(2, pass ? turned : rest, skin, nullptr, pos.data(), nrm.data(), 0);
        sm.Render(mesh, 1.0f, 0);
        for (int i = 0; i < 5; ++i)
            (pass ? after : before)[i] = At(probes[i][0], probes[i][1]);
    }
    // The lit bar: bright yellow, whatever the lighting's exact terms.
    const Rgba bar = before[0], bg{kBg.r, kBg.g, kBg.b, 255};
    // The reference colour is itself read from the screen, so it is checked first; an empty screen
    // would give the background's blue of 200 and fail here.
    EXPECT_TRUE(bar.r > 200 && bar.g > 120 && bar.b < 60) << bar.r << " " << bar.g << " " << bar.b;
    EXPECT_TRUE(Near(before[0], bar) && Near(after[0], bar)) << "the left half stays";
    EXPECT_TRUE(Near(before[1], bar) && Near(after[1], bar));
    EXPECT_TRUE(Near(before[2], bar) && Near(after[2], bg)) << "the right half's end leaves";
    EXPECT_TRUE(Near(before[3], bg) && Near(after[3], bar)) << "and stands across the joint";
    EXPECT_TRUE(Near(before[4], bg) && Near(after[4], bg));
    // The joint's vertices: halfway between their place and their turned place.
    for (u32 k = 0; k < order.size(); ++k) {
        const SkinVertexW& v = s.vertices[order[k]];
        V_t p{{v.pos[0], v.pos[1], v.pos[2]}}, t;
        Mtx_MulV(&turned[1], &p, &t);
        // The share of bone 1, worked out again from the column. For the joint vertex (300, 220),
        // the turned place is 20 to one side at y = 240, so half of each gives 10 to that side and
        // y = 230.
        const float w1 = v.pos[0] < 300 ? 0.0f : v.pos[0] > 300 ? 1.0f : 0.5f;
        EXPECT_NEAR(pos[3 * k], (1 - w1) * p.x + w1 * t.x, 1e-3f) << k;
        EXPECT_NEAR(pos[3 * k + 1], (1 - w1) * p.y + w1 * t.y, 1e-3f) << k;
    }
    Skin4_Delete(skin);
}

} // namespace

} // namespace skin_mesh_test
