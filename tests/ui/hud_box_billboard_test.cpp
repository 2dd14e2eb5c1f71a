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

} // namespace
} // namespace hud_box_billboard_test
