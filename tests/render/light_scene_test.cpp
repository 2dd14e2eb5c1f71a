// A point light of known colour, position and range lights a white box drawn through the render
// manager: the face towards the light shows the light's colour by its fall-off over the ambient, the
// face turned away shows the ambient alone, and once the light has moved out of range the whole box
// shows the ambient alone.
#include <algorithm>
#include <cmath>

#include "core/files/database.h"
#include "core/matrix.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_object_tev.h"
#include "render/mesh3d_render.h"
#include "render/light_mgr.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

constexpr float kAmbient[3] = {0.2f, 0.2f, 0.25f};
constexpr float kColour[3] = {1.0f, 0.4f, 0.1f};
constexpr float kLightAt[3] = {8, 1, 0};
constexpr float kInner = 2, kOuter = 20;

std::vector<u8> BoxSet() {
    DatasetWriter w;
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("white"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
    MeshGenOptions o;
    o.texture = SceneKey("white");
    o.normals = o.lit = true;
    w.Part(DATASET_MESH3DDATA).Add(SceneKey("box_data"), MeshWriter_BuildData(MeshGen_Box(4, 4, 4, o)));
    MeshRecordW r;
    r.meshData = SceneKey("box_data");
    w.Part(DATASET_MESH3D).Add(SceneKey("box"), MeshWriter_BuildRecord(r));
    return w.Build();
}

class LitBox : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_NE(LoadDataset("sets/litbox", BoxSet()), nullptr);
        box = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("box")));
        ASSERT_TRUE(box && box->meshData);
        camera = CamGame_New(0, 2, 0);
        camera->cam.distance = 20;
        camera->cam.pitch = 0.5f;
        camera->cam.yaw = 0.8f;
        CamGame_Mtx(camera, &camera->mtx);
        PSMTX44Identity(&at);
        at.m[3][1] = 2;
        FarFog();
        LightMgr::Create();
        LightMgr::SetAmbientColor(kAmbient);
        light.pos[0] = kLightAt[0], light.pos[1] = kLightAt[1], light.pos[2] = kLightAt[2];
        light.color[0] = kColour[0], light.color[1] = kColour[1], light.color[2] = kColour[2],
        light.color[3] = 1;
        light.innerRadius = kInner;
        light.outerRadius = kOuter;
        LightMgr::AddLight(&light);
        const V_t centre{{0, 2, 0}};
        state = LightMgr::NewLightState(0, &centre, box->meshData->sphere.radius, box->meshData);
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override {
        LightMgr::DeleteLightState(state);
        LightMgr::RemoveLight(&light);
        LightMgr::Destroy();
        const float black[3] = {0, 0, 0};
        LightMgr::SetAmbientColor(black);
        CamGame_Delete(camera);
        SceneTest::TearDown();
    }

    static void Draw(void* arg) {
        auto* t = static_cast<LitBox*>(arg);
        t->state->EnableLightsForRendering();
        glPushMultMatrixf(&t->at.m[0][0]);
        wiiglSetCurrentObjectMatrix(&t->at);
        Mesh3d_Render(t->box);
        wiiglSetCurrentObjectMatrix(nullptr);
        glPopMatrix();
        t->state->DisableLightsForRendering();
    }

    // A frame as the root job runs it: the lights updated per viewport, the box queued and drawn.
    void Frame() {
        ClearEfb({0, 0, 0, 255});
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        LightMgr::Update(1.0f / 60);
        const V_t centre{{0, 2, 0}};
        state->Update(&centre, 1.0f / 60);
        RenderObj_AddCB(3, 0, Draw, this, nullptr, 0.0f);
        RenderMgr::Render();
        glViewport(0, 0, 640, 480);
        glScissor(0, 0, 640, 480);
        RenderMgr::RenderOverlay();
    }

    // The lighting formula at a vertex of the +x face: ambient + colour x (N.L) x numerator / distance,
    // with the numerator dist x f of the box's distance from the light.
    static float FaceX(float y, float z, int ch, float radius) {
        const float dx = kLightAt[0] - 2, dy = kLightAt[1] - y, dz = kLightAt[2] - z;
        const float dv = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float cx = kLightAt[0], cy = kLightAt[1] - 2, cz = kLightAt[2];
        const float dist = std::max(std::sqrt(cx * cx + cy * cy + cz * cz) - radius, kInner);
        const float f = std::clamp((kOuter - dist) / (kOuter - kInner), 0.0f, 1.0f);
        const float v = kAmbient[ch] + kColour[ch] * (dx / dv) * dist * f / dv;
        return std::clamp(v, 0.0f, 1.0f) * 255.0f;
    }

    Mesh3d_Wii* box = nullptr;
    CamGame* camera = nullptr;
    Mtx_t at;
    Light light{};
    LightState* state = nullptr;
};

TEST_F(LitBox, FacesTowardsThePointLightAreTintedAndTheOthersShowTheAmbient) {
    Frame();
    EXPECT_TRUE(Reports().empty()) << Reports();
    ASSERT_EQ(state->NumApplied(), 1);
    const float radius = box->meshData->sphere.radius;
    // The middle of the +x face lies on the diagonal between its corners at y 0 and y 4.
    const Rgba lit = PixelAt(2, 2, 0);
    const Rgba want{int(std::lround((FaceX(0, 2, 0, radius) + FaceX(4, -2, 0, radius)) / 2)),
                    int(std::lround((FaceX(0, 2, 1, radius) + FaceX(4, -2, 1, radius)) / 2)),
                    int(std::lround((FaceX(0, 2, 2, radius) + FaceX(4, -2, 2, radius)) / 2)), 255};
    EXPECT_TRUE(Near(lit, want, 6)) << "the face towards the light";
    EXPECT_GT(lit.r, lit.g + 40) << "tinted by the light's colour";
    EXPECT_GT(lit.g, lit.b);
    const Rgba ambient{int(kAmbient[0] * 255), int(kAmbient[1] * 255), int(kAmbient[2] * 255), 255};
    EXPECT_TRUE(Near(PixelAt(0, 4, 0), ambient, 3)) << "the top, turned away from the light below it";
    EXPECT_TRUE(Near(PixelAt(0, 2, 2), ambient, 3)) << "the +z face, edge-on to the light";

    // The light moves out of range: at the next update the box is lit by the ambient alone.
    const V_t away{{60, 1, 0}};
    LightMgr::UpdateLight(&light, &away);
    Frame();
    EXPECT_EQ(state->NumApplied(), 0);
    EXPECT_TRUE(Near(PixelAt(2, 2, 0), ambient, 3));
    EXPECT_TRUE(Near(PixelAt(0, 4, 0), ambient, 3));
}

} // namespace
