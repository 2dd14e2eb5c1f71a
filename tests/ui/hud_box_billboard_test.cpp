// A HUD box (the component-container element) turns the billboards of its object and of the object's
// direct children to the box's own view while it draws them, and gives them back to the world's camera
// when it goes.
#include <cmath>

#include "core/boot_wii.h"
#include "core/components/component.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "render/camera_manager.h"
#include "render/components/billboard_components.h"
#include "render/gl/gl_matrix.h"
#include "tests/render/components/component_scene_fixture.h"
#include "render/components/mesh_component.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"
#include "ui/comp_container_element.h"

void BillboardComponentsFactoryForceLink();

namespace hud_box_billboard_test {
namespace {

class HudBoxBillboards : public ComponentScene {
  protected:
    void SetUp() override {
        ComponentScene::SetUp();
        BillboardComponentsFactoryForceLink();
        ORTHO_W = 640, ORTHO_H = 480;
    }
    static BillboardComponent* Billboard(ComponentContainer* c) {
        return static_cast<BillboardComponent*>(c->GetComponentByType(int(BillboardComponent::kTypeId)));
    }
    // Where the billboard faces from its place (the facing matrix's third row) with the world's eye.
    static V_t FacesTo(ComponentContainer* c) {
        Mtx_t f;
        Billboard(c)->Facing(*CameraManager::GetCamEye(), &f);
        V_t d;
        V_Set(&d, f.m[2][0], f.m[2][1], f.m[2][2]);
        return d;
    }
    static V_t Towards(const V_t& to, const Mtx_t& from) {
        V_t d, p;
        V_Set(&p, from.m[3][0], from.m[3][1], from.m[3][2]);
        V_SubV(&d, &to, &p);
        V_Norm(&d);
        return d;
    }
    static void ExpectNear(const V_t& a, const V_t& b, const char* what) {
        EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
    }
};

TEST_F(HudBoxBillboards, TheBoxTurnsItsObjectsAndChildrensBillboardsToItsViewAndGivesThemBack) {
    Archetype("free", {{"b", "billboard", {}}});
    ComponentContainer* object = Place("free01", "free", "none", 5, 0, 0);
    ComponentContainer* child = Place("free02", "free", "none", 5, 3, 0);
    ASSERT_TRUE(object && child);
    ASSERT_TRUE(object->AddChild(child, false, false));
    ComponentFactoryMgr::Update(0.0f);
    CameraManager::SetupActiveCamera();
    ASSERT_NE(Billboard(object), nullptr);
    ASSERT_NE(Billboard(child), nullptr);
    const V_t eye = *CameraManager::GetCamEye();
    ExpectNear(FacesTo(object), Towards(eye, *object->GetCompMtx()), "the world's camera before the box");

    // the box's view: the inverse of the object's world matrix
    Mtx_t v;
    Mtx_FastInverse(&v, object->GetCompMtx());
    V_t boxEye;
    V_Set(&boxEye, v.m[3][0], v.m[3][1], v.m[3][2]);
    auto* box = new CompContainerElement(object, 320, 240, 100, 100, 1, 1, 2, 1, 1);
    GL_PushOrtho(); // the overlay's 2D mode, which the element leaves and enters again
    box->RenderElement();
    GL_PopOrtho();
    ExpectNear(FacesTo(object), Towards(boxEye, *object->GetCompMtx()),
               "the object's billboard faces the box's view");
    ExpectNear(FacesTo(child), Towards(boxEye, *child->GetCompMtx()), "and its child's");

    delete box;
    ExpectNear(FacesTo(object), Towards(eye, *object->GetCompMtx()), "the world's camera again");
    ExpectNear(FacesTo(child), Towards(eye, *child->GetCompMtx()), "for the child too");
    object->Release();
}

// The object's hint icon, drawn at once by the box, stands over the object in the box: the icon's
// matrix goes onto the box's model-view as the object's mesh does.
TEST_F(HudBoxBillboards, TheBoxDrawsItsObjectsHintIconOverTheObject) {
    MeshComponentFactoryForceLink();
    DatasetWriter ds;
    AddWhiteBox(ds);
    ds.Part(DATASET_TEXTURE).Add(ItemKey("red"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 0, 0), {}));
    ASSERT_NE(env->LoadDataset("sets/hudbox", ds.Build()), nullptr);
    FarFog();
    Archetype("shown", {{"look", "mesh", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "box"}}}},
                        {"h", "hinticon",
                         {{"yoffset", {"float", "1.5"}}, {"iconsize", {"float", "1"}}, {"fadetime", {"float", "2"}},
                          {"texture", {"texture", "red"}}, {"isactivestartup", {"int", "1"}}}}});
    ComponentContainer* c = Place("shown01", "shown", "none");
    ASSERT_NE(c, nullptr);
    constexpr GXColor kBg{0, 0, 64, 255};
    DrawFrame({c}, 0.0f, kBg); // the mesh resolved
    // a box right of the screen's centre
    ClearEfb(kBg);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    auto* box = new CompContainerElement(c, 480, 240, 100, 100, 1, 1, 2, 1, 1);
    GL_PushOrtho();
    box->RenderElement();
    GL_PopOrtho();
    // mean column and row of each colour's pixels
    auto centre = [&](int r, int g, int b, float* col, float* row) {
        double sc = 0, sr = 0;
        int n = 0;
        for (u32 y = 0; y < 480; y += 2)
            for (u32 x = 0; x < 640; x += 2) {
                const Rgba p = Pixel(x, y);
                if (std::abs(p.r - r) < 20 && std::abs(p.g - g) < 20 && std::abs(p.b - b) < 20)
                    sc += x, sr += y, ++n;
            }
        *col = n ? float(sc / n) : -1, *row = n ? float(sr / n) : -1;
        return n;
    };
    float meshCol, meshRow, iconCol, iconRow;
    ASSERT_GT(centre(255, 255, 255, &meshCol, &meshRow), 0) << "the object's mesh drawn in the box";
    ASSERT_GT(centre(255, 0, 0, &iconCol, &iconRow), 0) << "the icon drawn";
    EXPECT_NEAR(meshCol, 480, 20) << "the mesh in the box";
    EXPECT_NEAR(iconCol, meshCol, 20) << "the icon over its object, in the same box";
    EXPECT_LT(iconRow, meshRow) << "above it";
    delete box;
}

} // namespace
} // namespace hud_box_billboard_test
