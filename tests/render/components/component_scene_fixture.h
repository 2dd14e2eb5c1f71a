// A drawn scene for the render components: scripts, archetypes and component factories over the
// stream environment, a camera looking at the origin, and helpers that write archetypes, place
// world instances (whose mesh names the components use) and run frames.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "render/cam.h"
#include "render/gl/gl_matrix.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "tools/lib/tex_rom_writer.h"

class ComponentScene : public StreamItemsTest {
  protected:
    using Fields = std::vector<std::pair<std::string, std::pair<std::string, std::string>>>; // (type, value)
    struct Comp {
        const char* name;
        const char* type;
        Fields fields;
    };

    void SetUp() override {
        StreamItemsTest::SetUp();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        camera = CamGame_New(0, 0, 0);
        camera->cam.distance = 20;
        camera->cam.pitch = 0.3f;
        camera->cam.yaw = 0;
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
    }
    void TearDown() override {
        while (ComponentContainer* c = ComponentContainerMgr::GetFirst()) {
            while (c->GetParent())
                c = c->GetParent();
            ComponentContainerMgr::DestroyContainer(c);
        }
        for (RomInstanceStr* e : instances)
            e->Delete(0);
        // the states its containers saved as they went, kept under names other tests place again
        GameState::GetGamePersistence()->Clear();
        GameState::GetMissionPersistence()->Clear();
        ComponentContainer::ReleaseClassTable();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        DScriptMgr::Destroy();
        CamGame_Delete(camera);
        StreamItemsTest::TearDown();
    }

    static void Archetype(const char* name, const std::vector<Comp>& comps,
                          const std::vector<std::pair<std::string, std::string>>& attrs = {}) {
        ArchetypeXmlWriter x;
        x.Begin(name, attrs);
        for (const Comp& c : comps) {
            x.Component(c.name, c.type);
            for (auto& [field, kv] : c.fields)
                x.Field(kv.first, field, kv.second);
            x.EndComponent();
        }
        x.End();
        const std::string xml = x.Finish();
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    }

    // A white texture ("white") and a unit box ("box", its data "box_data") drawn with it, into `ds`.
    static void AddWhiteBox(DatasetWriter& ds) {
        ds.Part(DATASET_TEXTURE)
            .Add(ItemKey("white"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
        MeshGenOptions o;
        o.texture = ItemKey("white");
        o.materialFlags = 0x0020 | 0x0002;
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("box_data"), MeshWriter_BuildData(MeshGen_Box(1, 1, 1, o)));
        MeshRecordW r;
        r.meshData = ItemKey("box_data");
        ds.Part(DATASET_MESH3D).Add(ItemKey("box"), MeshWriter_BuildRecord(r));
    }

    // Places an instance of the archetype whose world record names `mesh`, at (x, y, z).
    ComponentContainer* Place(const char* instance, const char* archetype, const char* mesh, float x = 0,
                              float y = 0, float z = 0) {
        RomInstanceWriter w;
        w.key = ItemKey(instance);
        w.archetype = ItemKey(archetype);
        w.Mesh(ItemKey(mesh), ItemKey(mesh));
        DatasetWriter ds;
        ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
        EXPECT_NE(env->LoadDataset(std::string("inst/") + instance, ds.Build()), nullptr);
        RomInstanceStr* e = RomInstanceStr::Create(ItemKey(instance), 0, 0);
        EXPECT_NE(e, nullptr);
        if (!e) return nullptr;
        instances.push_back(e);
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
        return ComponentContainerMgr::CreateContainer(&m, e, 0, 1, nullptr);
    }

    // One frame: the components updated, the containers queue their meshes, the bins drawn.
    void DrawFrame(std::initializer_list<ComponentContainer*> containers, float dt, GXColor clear) {
        ClearEfb(clear);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        ComponentFactoryMgr::Update(dt);
        for (ComponentContainer* c : containers)
            c->Render(1);
        RenderMgr::Render();
    }

    // A fresh picture under the camera, then `draw` (a component drawn at once, as a HUD box draws its
    // object) under the camera's model-view moved by (x, y, z); returns what `draw` returns.
    template <class Draw> auto DrawAtOnceMoved(GXColor clear, float x, float y, float z, Draw draw) {
        ClearEfb(clear);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslatef(x, y, z);
        const auto drawn = draw();
        glPopMatrix();
        return drawn;
    }

    CamGame* camera = nullptr;
    std::vector<RomInstanceStr*> instances;
};
