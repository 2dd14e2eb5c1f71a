// Streamed textures, mesh data and meshes: the readiness chain through resolve callbacks, meshes
// served from a data set, culling, render bins, suspension and resumption.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/files/database.h"
#include "core/heap.h"
#include "core/ptr32.h"
#include "core/stream/stream_mgr_memory.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "render/mesh3d_data_str.h"
#include "render/mesh3d_str.h"
#include "render/shadow_map.h"
#include "render/tex_rom_str.h"
#include "render/gl/gl_texture.h"
#include "render/gl_texture_mgr.h"
#include "render/viewport.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tests/support/city_memory_grid.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

std::vector<u8> Texture(u8 r, u8 g, u8 b) {
    return TexRomWriter_Build(TexRomWriter_Solid(8, 8, r, g, b), TexRomWriterOptions{});
}

// A box whose two materials use the two textures.
std::vector<u8> TwoTextureBox(const char* t1, const char* t2, bool translucent = false) {
    MeshGenOptions o;
    o.texture = ItemKey(t1);
    MeshDataW layout = MeshGen_Box(2, 2, 2, o);
    MeshMaterialW second = layout.materials[0];
    second.maps[0].texture = ItemKey(t2);
    second.triangles.resize(6); // one face
    layout.materials.push_back(second);
    if (translucent) layout.extraFlags |= MESHDATA_TRANSLUCENT;
    return MeshWriter_BuildData(layout);
}

std::vector<u8> Record(const char* meshData) {
    MeshRecordW r;
    r.meshData = ItemKey(meshData);
    return MeshWriter_BuildRecord(r);
}

// The texture names the stages of a mesh data point at, in order (0 for none).
std::vector<u32> StageTextures(Mesh3dDataStr* d) {
    std::vector<u32> out;
    Mesh3dData_Wii* data = d->MeshData();
    Mesh3dMaterial* m = data->materials;
    for (u32 k = 0; k < data->materialCount; ++k, m = Mesh3dMaterial_Next(m))
        for (u32 i = 0; i < m->mapCount; ++i) {
            auto* t = static_cast<TextureObject_t*>(Mesh3dMaterial_Map(m, i)->texture.get());
            out.push_back(t ? t->id : 0);
        }
    return out;
}

class StreamedMeshes : public StreamItemsTest {
  protected:
    // The mesh "box" over the mesh data "box_data" with the textures "red" and "blue", in three
    // stream files.
    void StreamBox(bool translucent = false) {
        StreamFiles(
            {{STREAM_TYPE_TEXTURE, "city_t", {{"red", Texture(255, 0, 0)}, {"blue", Texture(0, 0, 255)}}},
             {STREAM_TYPE_MESHDATA, "city_d", {{"box_data", TwoTextureBox("red", "blue", translucent)}}},
             {STREAM_TYPE_MESH, "city_m", {{"box", Record("box_data")}}}});
    }
};

struct ArrivalLog {
    Mesh3dStr* mesh;
    std::vector<std::pair<u32, bool>> seen; // texture, mesh ready at its arrival
};

TEST_F(StreamedMeshes, MeshBecomesReadyInTheCompletionOfItsLastTexture) {
    StreamBox();
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->HasFlag(SDE_REQUESTED));
    // A mesh component's callback on the mesh runs when the mesh is resolved.
    int resolvedCalls = 0;
    mesh->AddResolveCallback([](StreamDataEntry*, void* n) { ++*static_cast<int*>(n); }, &resolvedCalls, 1);

    // Frame by frame until the mesh data has taken its textures.
    ASSERT_TRUE(env->RunUntil([&] { return mesh->MeshDataStr() && mesh->MeshDataStr()->isResolved(); }));
    EXPECT_EQ(resolvedCalls, 1);
    EXPECT_TRUE(mesh->isResolved());
    EXPECT_FALSE(mesh->isReady()) << "resolved before its mesh data is ready";
    Mesh3dDataStr* data = mesh->MeshDataStr();
    ASSERT_EQ(data->NumTextures(), 2);
    EXPECT_FALSE(data->isReady());
    ArrivalLog log{mesh, {}};
    for (int i = 0; i < 2; ++i) {
        TexRomStr* t = data->Texture(i);
        ASSERT_NE(t, nullptr);
        ASSERT_FALSE(t->isReady());
        t->AddResolveCallback(
            [](StreamDataEntry* e, void* u) {
                auto* l = static_cast<ArrivalLog*>(u);
                l->seen.push_back({e->Key(), l->mesh->isReady()});
            },
            &log, 2);
    }
    EXPECT_EQ(mesh->Cull(&CameraManager::GetCurrentViewport()->worldToCam), 0) << "not ready: not drawn";
    env->Frame(); // both textures arrive in this frame's completions
    ASSERT_EQ(log.seen.size(), 2u);
    EXPECT_FALSE(log.seen[0].second);
    EXPECT_FALSE(log.seen[1].second) << "the last texture's own callbacks run before the mesh data's";
    EXPECT_TRUE(data->isReady());
    EXPECT_TRUE(mesh->isReady()) << "ready within the frame its last texture arrived";
    EXPECT_EQ(mesh->Mesh()->meshData.get(), data->MeshData());
    EXPECT_EQ(StageTextures(data), (std::vector<u32>{ItemKey("red"), ItemKey("blue")})) << Reports();
    mesh->Delete(0);
}

TEST_F(StreamedMeshes, MeshOfADataSetIsReadyAtCreateWithoutADiscRead) {
    DatasetWriter w;
    w.Part(DATASET_TEXTURE).Add(ItemKey("red"), Texture(255, 0, 0));
    w.Part(DATASET_TEXTURE).Add(ItemKey("blue"), Texture(0, 0, 255));
    w.Part(DATASET_MESH3DDATA).Add(ItemKey("box_data"), TwoTextureBox("red", "blue"));
    w.Part(DATASET_MESH3D).Add(ItemKey("box"), Record("box_data"));
    ASSERT_NE(env->LoadDataset("sets/box", w.Build()), nullptr);
    ASSERT_TRUE(env->Settle());

    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->HasFlag(SDE_DATABASE));
    EXPECT_FALSE(mesh->HasFlag(SDE_REQUESTED));
    EXPECT_TRUE(mesh->isReady());
    EXPECT_EQ(mesh->Mesh(), DB_GetMesh3d(ItemKey("box")));
    EXPECT_TRUE(StreamMgr::isIdle());
    TexRomStr* tex = TexRomStr::Create(ItemKey("red"), 0, 0);
    ASSERT_NE(tex, nullptr);
    EXPECT_TRUE(tex->isReady() && tex->HasFlag(SDE_DATABASE | SDE_ARRIVED));
    tex->Delete(0);
    mesh->Delete(0);
    // A data-set entry goes at once and leaves the data set's record registered.
    EXPECT_EQ(StreamMgr::FindEntry(ItemKey("box"), STREAM_TYPE_MESH), nullptr);
    EXPECT_NE(GLTextureMgr::FindTexture(ItemKey("red")), nullptr);
    // Found nowhere: no entry.
    EXPECT_EQ(Mesh3dStr::Create(ItemKey("nothing"), 0, 0), nullptr);
    EXPECT_EQ(StreamMgr::FindEntry(ItemKey("nothing"), STREAM_TYPE_MESH), nullptr);
}

// A data set's mesh draws its mesh data in place, for every user of it: forced textures, of the
// data set or streamed, go when none are forced, and a released one is no longer shown.
TEST_F(StreamedMeshes, ADataSetsMeshShowsItsOwnTexturesAgainWhenNoneAreForced) {
    StreamFiles({{STREAM_TYPE_TEXTURE, "city_t", {{"yellow", Texture(255, 255, 0)}}}});
    DatasetWriter w;
    w.Part(DATASET_TEXTURE).Add(ItemKey("red"), Texture(255, 0, 0));
    w.Part(DATASET_TEXTURE).Add(ItemKey("blue"), Texture(0, 0, 255));
    w.Part(DATASET_TEXTURE).Add(ItemKey("green"), Texture(0, 255, 0));
    w.Part(DATASET_MESH3DDATA).Add(ItemKey("box_data"), TwoTextureBox("red", "blue"));
    w.Part(DATASET_MESH3D).Add(ItemKey("box"), Record("box_data"));
    ASSERT_NE(env->LoadDataset("sets/box", w.Build()), nullptr);
    ASSERT_TRUE(env->Settle());
    // The texture of each material's first map.
    const auto shown = [](Mesh3dStr* mesh) {
        std::vector<GLTexture*> out;
        Mesh3dData_Wii* data = mesh->Mesh()->meshData;
        Mesh3dMaterial* m = data->materials;
        for (u32 k = 0; k < data->materialCount; ++k, m = Mesh3dMaterial_Next(m))
            out.push_back(Mesh3dMaterial_Map(m, 0)->texture.get());
        return out;
    };
    const std::vector<GLTexture*> own = {GLTextureMgr::FindTexture(ItemKey("red")),
                                         GLTextureMgr::FindTexture(ItemKey("blue"))};
    const struct {
        std::vector<const char*> forced; // in turn, each on the group
        int group;
    } cases[] = {
        {{"green"}, 0}, {{"green"}, 1}, {{"green"}, -1}, {{"yellow"}, 0}, {{"green", "yellow"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forced.back() << " on group " << c.group);
        Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
        ASSERT_TRUE(mesh && mesh->isReady());
        ASSERT_EQ(shown(mesh), own);
        std::vector<TexRomStr*> textures;
        for (const char* name : c.forced) {
            TexRomStr* t = TexRomStr::Create(ItemKey(name), 0, 0);
            ASSERT_TRUE(env->RunUntil([&] { return t->isResolved(); }));
            textures.push_back(t);
            ASSERT_EQ(mesh->ForceResolveTextures(t, nullptr, c.group), 1);
            EXPECT_NE(shown(mesh), own);
        }
        EXPECT_EQ(mesh->ForceResolveTextures(nullptr, nullptr, 0), 1);
        EXPECT_EQ(shown(mesh), own);
        for (TexRomStr* t : textures)
            t->Delete(0);
        mesh->Delete(0);
        Frames(2);
        EXPECT_EQ(GLTextureMgr::FindTexture(ItemKey("yellow")), nullptr) << "the streamed one is gone";
        Mesh3dStr* again = Mesh3dStr::Create(ItemKey("box"), 0, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(shown(again), own) << "the next user";
        again->Delete(0);
    }
}

TEST_F(StreamedMeshes, RenderDelayedMovesOnlyBinThreeOfATranslucentMeshToNine) {
    DatasetWriter w;
    w.Part(DATASET_MESH3DDATA).Add(ItemKey("solid_data"), TwoTextureBox("red", "blue"));
    w.Part(DATASET_MESH3DDATA).Add(ItemKey("glass_data"), TwoTextureBox("red", "blue", true));
    w.Part(DATASET_MESH3D).Add(ItemKey("solid"), Record("solid_data"));
    w.Part(DATASET_MESH3D).Add(ItemKey("glass"), Record("glass_data"));
    ASSERT_NE(env->LoadDataset("sets/bins", w.Build()), nullptr);
    Mesh3dStr* solid = Mesh3dStr::Create(ItemKey("solid"), 0, 0);
    Mesh3dStr* glass = Mesh3dStr::Create(ItemKey("glass"), 0, 0);
    ASSERT_TRUE(solid && glass && solid->isReady() && glass->isReady());
    EXPECT_FALSE(solid->isTranslucent());
    EXPECT_TRUE(glass->isTranslucent());
    Mtx_t m;
    PSMTX44Identity(&m);
    struct Case {
        Mesh3dStr* mesh;
        unsigned bin, expected;
    } cases[] = {{solid, 3, 3}, {glass, 3, 9}, {glass, 4, 4}, {glass, 7, 7}, {solid, 9, 9}};
    for (const Case& c : cases) {
        int before[kRenderBins];
        for (u32 b = 0; b < kRenderBins; ++b)
            before[b] = RenderMgr::Bin(int(b))->count;
        c.mesh->RenderDelayed(&m, c.bin, 0);
        for (u32 b = 0; b < kRenderBins; ++b)
            EXPECT_EQ(RenderMgr::Bin(int(b))->count - before[b], b == c.expected ? 1 : 0)
                << "bin " << c.bin << " queued in " << b;
    }
    solid->Delete(0);
    glass->Delete(0);
}

TEST_F(StreamedMeshes, CullScalesTheSphereByTheMatrixAndFrustum6DoesNot) {
    MeshDataW ball = MeshGen_Sphere(1, 8, 8, MeshGenOptions{});
    MeshWriter_Bounds(&ball);
    DatasetWriter w;
    w.Part(DATASET_MESH3DDATA).Add(ItemKey("ball_data"), MeshWriter_BuildData(ball));
    w.Part(DATASET_MESH3D).Add(ItemKey("ball"), Record("ball_data"));
    ASSERT_NE(env->LoadDataset("sets/ball", w.Build()), nullptr);
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("ball"), 0, 0);
    ASSERT_TRUE(mesh && mesh->isReady());
    ASSERT_NEAR(mesh->Mesh()->meshData->sphere.radius, 1.0f, 0.01f);

    // A camera at the origin looking down -z, 90 degrees wide; the current viewport culls with it.
    Mtx_t cam;
    PSMTX44Identity(&cam);
    Viewport* vp = CameraManager::GetCurrentViewport();
    ASSERT_NE(vp, nullptr);
    Frustum_Init(&vp->frustum, &cam, 100, 100, 100);
    Frustum6 f6;
    Frustum6_Init(&f6, &cam, 0.1f, 100, 100, 100);
    const FrustumPlane& side = vp->frustum.p[1]; // +x
    const V_t onSide{{50, 0, -50}};
    ASSERT_NEAR(side.normal.x * 50 - side.normal.z * 50 - side.dist, 0.0f, 1e-3f);
    // The ball's centre at distance d outside the side plane (negative: inside), unscaled or scaled by 2.
    struct Case {
        float d;
        float scale;
        int cull, cull6;
    } cases[] = {{-5, 1, 1, 1},   {-5, 2, 1, 1},   {0.5f, 1, 2, 2}, {0.5f, 2, 2, 2},
                 {1.5f, 1, 0, 0}, {1.5f, 2, 2, 0}, {2.5f, 2, 0, 0}};
    for (const Case& c : cases) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[0][0] = m.m[1][1] = m.m[2][2] = c.scale;
        m.m[3][0] = onSide.x + side.normal.x * c.d;
        m.m[3][1] = onSide.y + side.normal.y * c.d;
        m.m[3][2] = onSide.z + side.normal.z * c.d;
        EXPECT_EQ(mesh->Cull(&m), c.cull) << "d " << c.d << " scale " << c.scale;
        EXPECT_EQ(mesh->CullAgainstFrustum6(&m, &f6), c.cull6) << "d " << c.d << " scale " << c.scale;
    }
    mesh->Delete(0);
}

TEST_F(StreamedMeshes, SuspendedMeshDataKeepsItsStagesOnResume) {
    StreamBox();
    // Prestreamed textures stay (suspended) while unreferenced; streamed ones go and come back.
    for (bool prestreamedTextures : {true, false}) {
        SCOPED_TRACE(prestreamedTextures ? "prestreamed textures" : "textures streamed again");
        TexRomStr* held[2] = {};
        if (prestreamedTextures) {
            held[0] = TexRomStr::Create(ItemKey("red"), 1, 0);
            held[1] = TexRomStr::Create(ItemKey("blue"), 1, 0);
        }
        Mesh3dDataStr* d = Mesh3dDataStr::Create(ItemKey("box_data"), 1, 0); // the cell's hold
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(Mesh3dDataStr::Create(ItemKey("box_data"), 0, 0), d);
        ASSERT_TRUE(env->RunUntil([&] { return d->isReady(); }));
        const std::vector<u32> stages = StageTextures(d);
        EXPECT_EQ(stages, (std::vector<u32>{ItemKey("red"), ItemKey("blue")}));

        d->Delete(0); // unreferenced: suspended, its stages unbound and textures released
        EXPECT_TRUE(d->HasFlag(SDE_SUSPENDED));
        EXPECT_FALSE(d->isReady());
        Mesh3dData_Wii* data = d->MeshData();
        EXPECT_EQ(Mesh3dMaterial_Map(data->materials, 0)->texture.raw(), ItemKey("red"));
        Frames(2); // released textures that nobody holds are deleted
        EXPECT_EQ(StreamMgr::FindEntry(ItemKey("red"), STREAM_TYPE_TEXTURE) != nullptr, prestreamedTextures);

        ASSERT_EQ(Mesh3dDataStr::Create(ItemKey("box_data"), 0, 0), d); // resumed
        EXPECT_FALSE(d->HasFlag(SDE_SUSPENDED));
        EXPECT_EQ(d->isReady(), prestreamedTextures);
        ASSERT_TRUE(env->RunUntil([&] { return d->isReady(); }));
        EXPECT_EQ(StageTextures(d), stages);

        d->Delete(0);
        d->Delete(1);
        for (TexRomStr* t : held)
            if (t) t->Delete(1);
        Frames(2);
        EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFFu), 0);
    }
}

TEST_F(StreamedMeshes, SuspendedMeshWaitsForItsMeshDataAgainWhenItWentMeanwhile) {
    StreamBox();
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 1, 0);
    ASSERT_EQ(Mesh3dStr::Create(ItemKey("box"), 0, 0), mesh);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    mesh->Delete(0); // suspended: its mesh data (not prestreamed) goes
    EXPECT_TRUE(mesh->HasFlag(SDE_SUSPENDED));
    Frames(2);
    EXPECT_EQ(StreamMgr::FindEntry(ItemKey("box_data"), STREAM_TYPE_MESHDATA), nullptr);
    ASSERT_EQ(Mesh3dStr::Create(ItemKey("box"), 0, 0), mesh);
    EXPECT_FALSE(mesh->isReady()) << "ready only once its mesh data is back";
    ASSERT_NE(mesh->MeshDataStr(), nullptr);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    EXPECT_EQ(mesh->Mesh()->meshData.get(), mesh->MeshDataStr()->MeshData());
    mesh->Delete(0);
    mesh->Delete(1);
    Frames(2);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFFu), 0);
}

TEST_F(StreamedMeshes, ReleasedTexturesLeaveTheGraphicsLayer) {
    StreamBox();
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    EXPECT_NE(GLTextureMgr::FindTexture(ItemKey("red")), nullptr);
    mesh->Delete(0);
    // Meshes, mesh data and textures wait for the next flush: the renderer may still draw them.
    EXPECT_NE(StreamMgr::FindEntry(ItemKey("red"), STREAM_TYPE_TEXTURE), nullptr);
    Frames(3);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFFu), 0);
    EXPECT_EQ(GLTextureMgr::FindTexture(ItemKey("red")), nullptr);
}

// A texture whose memory is lent and read again: the mesh data that draws with it (lying elsewhere, so
// not read again) goes on drawing with the texture as the graphics layer knows it.
TEST_F(StreamedMeshes, ATextureReadAgainAfterLentMemoryIsStillTheOneItsMeshDataDraws) {
    StreamBox();
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    Mesh3dDataStr* data = mesh->MeshDataStr();
    TexRomStr* red = data->Texture(0);
    ASSERT_EQ(red->Key(), ItemKey("red"));
    auto firstStage = [&] {
        Mesh3dMaterial* m = data->MeshData()->materials;
        return Mesh3dMaterial_Map(m, 0)->texture.get();
    };
    ASSERT_EQ(firstStage(), GLTextureMgr::FindTexture(ItemKey("red")));
    const std::vector<u8> raw = Texture(255, 0, 0);
    red->OnFlushData(); // its memory is lent
    std::memset(red->Data(), 0xAB, raw.size());
    GLTextureMgr::AddTexture(ItemKey("meanwhile"), nullptr); // another texture is set up meanwhile
    std::memcpy(red->Data(), raw.data(), raw.size()); // and read again
    StreamDataEntry_ReloadedCB(red);
    ASSERT_NE(GLTextureMgr::FindTexture(ItemKey("red")), nullptr);
    EXPECT_EQ(firstStage(), GLTextureMgr::FindTexture(ItemKey("red")));
    GLTextureMgr::DeleteTexture(ItemKey("meanwhile"), nullptr);
    mesh->Delete(0);
}

// Both a mesh data and its texture lie in the lent memory: the texture read again first leaves the
// mesh data's bytes (the borrower's until they are read again) alone, and the mesh data read again
// after it draws the texture as the graphics layer has it.
TEST_F(StreamedMeshes, AMeshDataReadAgainAfterItsTextureDrawsTheTextureReadAgain) {
    StreamBox();
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    Mesh3dDataStr* data = mesh->MeshDataStr();
    TexRomStr* red = data->Texture(0);
    const std::vector<u8> tex = Texture(255, 0, 0), bytes = TwoTextureBox("red", "blue");
    ASSERT_EQ(data->Size() >= bytes.size(), true);
    data->OnFlushData();
    red->OnFlushData();
    std::memset(data->Data(), 0xAB, bytes.size()); // the borrower writes over both
    std::memset(red->Data(), 0xAB, tex.size());
    GLTextureMgr::AddTexture(ItemKey("meanwhile"), nullptr);
    std::memcpy(red->Data(), tex.data(), tex.size()); // the texture is read again first
    StreamDataEntry_ReloadedCB(red);
    std::memcpy(data->Data(), bytes.data(), bytes.size());
    StreamDataEntry_ReloadedCB(data);
    ASSERT_TRUE(data->isReady());
    Mesh3dMaterial* m = data->MeshData()->materials;
    EXPECT_EQ(Mesh3dMaterial_Map(m, 0)->texture.get(), GLTextureMgr::FindTexture(ItemKey("red")));
    GLTextureMgr::DeleteTexture(ItemKey("meanwhile"), nullptr);
    mesh->Delete(0);
}

TEST_F(StreamedMeshes, MeshReadAgainWhileWaitingForItsMeshDataIsNotReadyBeforeIt) {
    StreamBox();
    const std::vector<u8> raw = Record("box_data");
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->MeshDataStr() && mesh->MeshDataStr()->isResolved(); }));
    ASSERT_FALSE(mesh->isReady());
    // The record's bytes are read again (as after lent city memory), in disc order.
    std::memcpy(mesh->Data(), raw.data(), raw.size());
    StreamDataEntry_ReloadedCB(mesh);
    EXPECT_FALSE(mesh->isReady()) << "its textures have not arrived";
    Mtx_t m;
    PSMTX44Identity(&m);
    EXPECT_EQ(mesh->Cull(&m), 0);
    env->Frame();
    ASSERT_TRUE(mesh->isReady()) << "its mesh data's callback completes it";
    EXPECT_EQ(mesh->Mesh()->meshData.get(), mesh->MeshDataStr()->MeshData());
    // Read again once ready: ready at once, linked to the same mesh data.
    std::memcpy(mesh->Data(), raw.data(), raw.size());
    StreamDataEntry_ReloadedCB(mesh);
    EXPECT_TRUE(mesh->isReady());
    EXPECT_EQ(mesh->Mesh()->meshData.get(), mesh->MeshDataStr()->MeshData());
    mesh->Delete(0);
}

// A texture lies in city memory that is lent and given back: read again, it is a new object of the
// graphics layer, and its mesh data shows that one, whether it lay elsewhere or was lent and read
// again too.
TEST_F(StreamedMeshes, AMeshWhoseTextureIsReadAgainShowsItAgain) {
    const std::vector<u8> red = Texture(255, 0, 0), data = TwoTextureBox("red", "blue");
    StreamFiles({{STREAM_TYPE_TEXTURE, "city_t", {{"red", red}, {"blue", Texture(0, 0, 255)}}},
                 {STREAM_TYPE_MESHDATA, "city_d", {{"box_data", data}}},
                 {STREAM_TYPE_MESH, "city_m", {{"box", Record("box_data")}}}});
    const auto block = [](const std::vector<u8>& bytes) { return u32((bytes.size() + 127) & ~size_t(127)); };
    CityMemoryGrid grid({{block(red), 1, 0}, {block(data), 1, 0}}, true);
    for (const bool dataLent : {false, true}) {
        SCOPED_TRACE(dataLent ? "the mesh data lent too" : "the mesh data elsewhere");
        StreamMgr::InitCityMemory(grid.grid);
        StreamMgrMemory* memory = StreamMgr::GetMemory();
        TexRomStr* held = TexRomStr::Create(ItemKey("red"), 1, 0); // prestreamed: in the city's pools
        if (dataLent) Mesh3dDataStr::Create(ItemKey("box_data"), 1, 0);
        Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0); // the block heap
        ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
        ASSERT_TRUE(memory->IsInCityMemory(held->Data()));
        ASSERT_EQ(memory->IsInCityMemory(mesh->MeshDataStr()->Data()), dataLent);

        u8* lent = static_cast<u8*>(StreamMgr::LockCityMemory(memory->CitySize(), 0, 0));
        ASSERT_NE(lent, nullptr);
        std::memset(lent, 0xAB, memory->CitySize());
        GLTextureMgr::AddTexture(0xB0B0, nullptr); // the borrower's own texture object
        ASSERT_TRUE(env->RunUntil([] { return StreamMgr::UnlockCityMemory() == 1; }));
        ASSERT_TRUE(mesh->isReady());
        GLTexture* object = GLTextureMgr::FindTexture(ItemKey("red"));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Mesh3dMaterial_Map(mesh->Mesh()->meshData->materials, 0)->texture.get(), object);
        EXPECT_EQ(StageTextures(mesh->MeshDataStr()), (std::vector<u32>{ItemKey("red"), ItemKey("blue")}));

        GLTextureMgr::DeleteTexture(0xB0B0, nullptr);
        mesh->Delete(0);
        StreamMgr::DeletePrestreamedData(0); // and the prestream holds
        Frames(3);
        StreamMgr::ReleaseCityMemory();
    }
}

TEST_F(StreamedMeshes, ShadowStateOfItsUsersSurvivesTheRecordReadAgainAfterLentCityMemory) {
    StreamBox();
    const std::vector<u8> record = Record("box_data");
    // A city pool of the record's size class, so that the prestreamed record lies in city memory.
    CityMemoryGrid grid({{u32((record.size() + 127) & ~size_t(127)), 2, 0}}, true);
    StreamMgr::InitCityMemory(grid.grid);
    StreamMgrMemory* memory = StreamMgr::GetMemory();

    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 1, 0);
    ASSERT_TRUE(env->Settle());
    ASSERT_EQ(Mesh3dStr::Create(ItemKey("box"), 0, 0), mesh);
    mesh->AddResolveCallback(Mesh3dStr::MeshDoNotReceiveShadowsCallback, mesh, 1);
    mesh->AddResolveCallback(Mesh3dStr::MeshDoNotCastShadowsCallback, mesh, 2);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    ASSERT_TRUE(memory->IsInCityMemory(mesh->Data()));
    ShadowMapList* shadows = new ShadowMapList; // as a mesh component gives its mesh one
    mesh->Mesh()->shadowList = shadows;
    const u16 marks = MESH3D_NO_SHADOWS | MESH3D_NO_DEPTH_SHADOW;
    ASSERT_EQ(mesh->Mesh()->flags & marks, marks);

    // The city memory is lent, written over by its borrower, given back and read again.
    u8* lent = static_cast<u8*>(StreamMgr::LockCityMemory(memory->CitySize(), 0, 0));
    ASSERT_NE(lent, nullptr);
    std::memset(lent, 0xAB, memory->CitySize());
    ASSERT_TRUE(env->RunUntil([&] { return StreamMgr::UnlockCityMemory() == 1; }));
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    EXPECT_EQ(mesh->Mesh()->flags & marks, marks) << "a mesh told to take no shadows keeps it";
    EXPECT_EQ(mesh->Mesh()->shadowList.get(), shadows) << "its shadow list is its own still";

    mesh->Delete(0);
    mesh->Delete(0);
    StreamMgr::DeletePrestreamedData(0);
    Frames(3);
    StreamMgr::ReleaseCityMemory();
}

// A prestreamed record in lent city memory that its last user lets go and a user takes again before
// the bytes are read again writes nothing into them; read again, it is ready.
TEST_F(StreamedMeshes, ARecordSuspendedAndResumedWhileItsMemoryIsLentLeavesTheBytesAlone) {
    StreamBox();
    const std::vector<u8> record = Record("box_data");
    CityMemoryGrid grid({{u32((record.size() + 127) & ~size_t(127)), 2, 0}}, true);
    StreamMgr::InitCityMemory(grid.grid);
    StreamMgrMemory* memory = StreamMgr::GetMemory();
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 1, 0);
    ASSERT_TRUE(env->Settle());
    ASSERT_EQ(Mesh3dStr::Create(ItemKey("box"), 0, 0), mesh);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    ASSERT_TRUE(memory->IsInCityMemory(mesh->Data()));

    const u32 size = memory->CitySize();
    u8* lent = static_cast<u8*>(StreamMgr::LockCityMemory(size, 0, 0));
    ASSERT_NE(lent, nullptr);
    std::memset(lent, 0xAB, size);
    const auto untouched = [&] {
        for (u32 i = 0; i < size; ++i)
            if (lent[i] != 0xAB) return false;
        return true;
    };
    mesh->Delete(0); // suspended: the prestream hold keeps it
    EXPECT_TRUE(untouched()) << "suspended";
    ASSERT_EQ(Mesh3dStr::Create(ItemKey("box"), 0, 0), mesh); // resumed
    env->Frame();
    EXPECT_TRUE(untouched()) << "resumed";
    EXPECT_FALSE(mesh->isReady());

    ASSERT_TRUE(env->RunUntil([&] { return StreamMgr::UnlockCityMemory() == 1; }));
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    EXPECT_NE(mesh->Mesh()->meshData.get(), nullptr);

    mesh->Delete(0);
    StreamMgr::DeletePrestreamedData(0);
    Frames(3);
    StreamMgr::ReleaseCityMemory();
}

TEST_F(StreamedMeshes, MeshDataOutsideLentCityMemoryTakesItsTexturesAgainWhenTheyAreReadAgain) {
    StreamBox();
    // A city pool of the textures' size class: the prestreamed textures lie in city memory, the mesh
    // and its mesh data outside it.
    const std::vector<u8> tex = Texture(255, 0, 0);
    CityMemoryGrid grid({{u32((tex.size() + 127) & ~size_t(127)), 4, 0}}, true);
    StreamMgr::InitCityMemory(grid.grid);
    StreamMgrMemory* memory = StreamMgr::GetMemory();
    TexRomStr* red = TexRomStr::Create(ItemKey("red"), 1, 0);
    TexRomStr* blue = TexRomStr::Create(ItemKey("blue"), 1, 0);
    ASSERT_TRUE(env->Settle());
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    ASSERT_TRUE(memory->IsInCityMemory(red->Data()));
    ASSERT_FALSE(memory->IsInCityMemory(mesh->MeshDataStr()->Data()));

    u8* lent = static_cast<u8*>(StreamMgr::LockCityMemory(memory->CitySize(), 0, 0));
    ASSERT_NE(lent, nullptr);
    std::memset(lent, 0xAB, memory->CitySize());
    ASSERT_TRUE(env->RunUntil([&] { return StreamMgr::UnlockCityMemory() == 1; }));
    env->Frame();
    Mesh3dData_Wii* data = mesh->MeshDataStr()->MeshData();
    EXPECT_EQ(Mesh3dMaterial_Map(data->materials, 0)->texture.get(), GLTextureMgr::FindTexture(ItemKey("red")))
        << "the stage holds the texture object registered now, not the one let go during the lending";
    EXPECT_EQ(Mesh3dMaterial_Map(Mesh3dMaterial_Next(data->materials), 0)->texture.get(),
              GLTextureMgr::FindTexture(ItemKey("blue")));

    mesh->Delete(0);
    red->Delete(1);
    blue->Delete(1);
    StreamMgr::DeletePrestreamedData(0);
    Frames(3);
    StreamMgr::ReleaseCityMemory();
}

TEST_F(StreamedMeshes, ForcedTexturesReplaceAStageOrFallBack) {
    StreamFiles({{STREAM_TYPE_TEXTURE,
                  "city_t",
                  {{"red", Texture(255, 0, 0)}, {"blue", Texture(0, 0, 255)}, {"green", Texture(0, 255, 0)}}},
                 {STREAM_TYPE_MESHDATA, "city_d", {{"box_data", TwoTextureBox("red", "blue")}}},
                 {STREAM_TYPE_MESH, "city_m", {{"box", Record("box_data")}}}});
    Mesh3dStr* mesh = Mesh3dStr::Create(ItemKey("box"), 0, 0);
    EXPECT_EQ(mesh->ForceResolveTextures(nullptr, nullptr, 0), 0) << "not ready";
    ASSERT_TRUE(env->RunUntil([&] { return mesh->isReady(); }));
    Mesh3dDataStr* data = mesh->MeshDataStr();
    TexRomStr* green = TexRomStr::Create(ItemKey("green"), 0, 0);
    TexRomStr* blue = TexRomStr::Create(ItemKey("blue"), 0, 0);
    ASSERT_FALSE(green->isResolved());
    // Not yet resolved: the fallback on the stage meanwhile, and 0 to try again.
    EXPECT_EQ(mesh->ForceResolveTextures(green, blue, 0), 0);
    EXPECT_EQ(StageTextures(data), (std::vector<u32>{ItemKey("blue"), ItemKey("blue")}));
    ASSERT_TRUE(env->RunUntil([&] { return green->isResolved(); }));
    EXPECT_EQ(mesh->ForceResolveTextures(green, nullptr, 1), 1);
    EXPECT_EQ(StageTextures(data), (std::vector<u32>{ItemKey("blue"), ItemKey("green")}));
    // No replacement: every stage shows its own texture again.
    EXPECT_EQ(mesh->ForceResolveTextures(nullptr, nullptr, -1), 1);
    EXPECT_EQ(StageTextures(data), (std::vector<u32>{ItemKey("red"), ItemKey("blue")}));
    EXPECT_EQ(mesh->ForceResolveTextures(green, nullptr, 1), 1);
    // The replacement goes while the mesh still shows it: releasing the mesh reads nothing of it.
    green->Delete(0);
    Frames(2);
    ASSERT_EQ(GLTextureMgr::FindTexture(ItemKey("green")), nullptr);
    blue->Delete(0);
    mesh->Delete(0);
}

} // namespace
