/*
 * Adds a lens flare to the picture when the container's position lies within a cone around the
 * view direction. Render tests the cone, projects the position with the current camera and queues
 * a callback; Draw later uses only the stored projection, since the camera may have changed by
 * then. Each element gives two squares, placed as mirror images about the screen centre. Init has
 * to run before drawing, because it counts the elements that Draw goes through.
 */
#include "render/components/lens_flare_component.h"

#include <cmath>
#include <cstring>

#include "core/boot_wii.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "render/camera_manager.h"
#include "core/components/block_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {

// The element flags and the size carry only row keys in the data; the named rows after the twelve
// let the XML archetypes of the toolkit set them.
const ComponentStructDescEntry aLensFlareDesc[17] = {
    BLOCK_ROW(LensFlareParams, isactive, CFT_WORD),
    BLOCK_ROW_KEY(LensFlareParams, 0xC2329090u, element[0], CFT_WORD),
    BLOCK_ROW_KEY(LensFlareParams, 0x2B5135A5u, element[1], CFT_WORD),
    BLOCK_ROW_KEY(LensFlareParams, 0xC55F5489u, element[2], CFT_WORD),
    BLOCK_ROW_KEY(LensFlareParams, 0x22E7798Eu, element[3], CFT_WORD),
    BLOCK_ROW_KEY(LensFlareParams, 0x6E74D0ECu, size, CFT_FLOAT),
    BLOCK_ROW_NAMED(LensFlareParams, "texture0", texture[0], CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "texture1", texture[1], CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "texture2", texture[2], CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "texture3", texture[3], CFT_WORD),
    BLOCK_ROW(LensFlareParams, startmessage, CFT_WORD),
    BLOCK_ROW(LensFlareParams, stopmessage, CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "element1", element[0], CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "element2", element[1], CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "element3", element[2], CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "element4", element[3], CFT_WORD),
    BLOCK_ROW_NAMED(LensFlareParams, "size", size, CFT_FLOAT),
};

// Draws a textured square centred on (x, y), with h as half its side: x = 100 and h = 20 cover 80
// to 120. The corners go in zigzag order, as a triangle strip needs; going round the edge would
// leave part of the square uncovered.
void Square(float x, float y, float h) {
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 0);
    glVertex3f(x - h, y - h, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x + h, y - h, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x - h, y + h, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x + h, y + h, 0);
    glEnd();
}

} // namespace

// The 17 rows fill only 12 words, as five fields can be reached by two keys. The names differ in
// their base: "element1" sets element[0], while "texture0" sets texture[0].
LensFlareComponent::LensFlareComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aLensFlareDesc, 17) {}

void LensFlareComponent::Init() {
    mvCount = 0;
    // The count is one past the last nonzero flag, so flags 1, 1, 0, 0 give 2 and flags 0, 0, 1, 0
    // give 3.
    for (u32 i = 0; i < 4; ++i)
        if (mParams.element[i]) mvCount = i + 1;
}

// The keys compared are the fixed hashes of "start" and "stop", not the message fields of the
// block. The switch is the isactive parameter itself, so no separate on flag exists.
void LensFlareComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (key == kMsgStart)
        mParams.isactive = 1;
    else if (key == kMsgStop)
        mParams.isactive = 0;
}

int LensFlareComponent::Render(int) {
    if (!mParams.isactive || !mpContainer || !CameraManager::GetCurrentViewport() ||
        !CameraManager::GetActiveCamera())
        return 0;
    const Mtx_t& world = *mpContainer->GetCompMtx();
    V_t toLight, view;
    V_Set(&toLight, world.m[3][0], world.m[3][1], world.m[3][2]);
    V_SubV(&toLight, &toLight, CameraManager::GetCamEye());
    V_Norm(&toLight);
    V_SubV(&view, CameraManager::GetCamLook(), CameraManager::GetCamEye());
    V_Norm(&view);
    const float a = V_Dot(&view, &toLight);
    constexpr float kHalfDeg = 0.5f * 0.017453292f;
    // A cosine falls as its angle grows, so passing either test means lying within the wider of
    // the two half angles. With fields of view of 60 and 45 degrees the limit is cos(30), about
    // 0.866.
    mvInView = a > std::cos(kHalfDeg * CameraManager::GetCamFovX()) || a > std::cos(kHalfDeg * CameraManager::GetCamFovY());
    if (!mvInView) return 0;
    // The light through this viewport's view and projection: the overlay bin is drawn after the
    // viewports, when their cameras are no longer current.
    V_t pos, eye;
    V_Set(&pos, world.m[3][0], world.m[3][1], world.m[3][2]);
    Mtx_MulV(CameraManager::GetWorldToCamMtx(), &pos, &eye);
    const Mtx_t& proj = *CameraManager::GetPerspectiveMtx();
    const float p4[4] = {eye.x, eye.y, eye.z, 1.0f};
    float clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = proj.m[r][0] * p4[0] + proj.m[r][1] * p4[1] + proj.m[r][2] * p4[2] + proj.m[r][3] * p4[3];
    // Dividing by a w near zero would throw the position far off. Written with a negation, the
    // test also turns away a NaN, for which every comparison is false.
    if (!(std::fabs(clip[3]) > 1e-6f)) return 0;
    mvProjected[0] = clip[0] / clip[3];
    mvProjected[1] = clip[1] / clip[3];
    RenderObj_AddCB(13, 0, RenderCB, this, nullptr, 0.0f);
    return 1;
}

void LensFlareComponent::RenderCB(void* self) {
    static_cast<LensFlareComponent*>(self)->Draw();
}

// Pushes element i away from the light, further for a higher i. With W = 640 and nx = 0.5, element
// 0 lies at x = 320 - 8 = 312 and element 3 at 320 - 32 = 288. The size grows too: the half side
// is 3 times H * size for element 0 and 6 times for element 3.
void LensFlareComponent::Element(int i, float nx, float ny, float size, float W, float H, float* x, float* y,
                                 float* h) {
    *x = 0.5f * W - 0.025f * float(i + 1) * nx * W;
    *y = 0.5f * H - 0.025f * float(i + 1) * ny * H;
    *h = H * size * float(i + 3);
}

void LensFlareComponent::Draw() {
    if (!mvCount) return;
    const float nx = mvProjected[0], ny = mvProjected[1];

    // These states and the colour are read before anything is changed, so that the end of the
    // method can put them back.
    const bool lighting = glIsEnabled(GL_LIGHTING), blend = glIsEnabled(GL_BLEND);
    float color[4];
    glGetFloatv(GL_CURRENT_COLOR_QUERY, color);
    GL_PushOrtho();
    const float W = ORTHO_W, H = ORTHO_H;
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // Source and target are simply added, so black texels leave the picture as it is and
    // overlapping squares get brighter.
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glColor4f(1, 1, 1, 1);
    for (u32 i = 0; i < mvCount; ++i) {
        glBindTexture(8, mParams.texture[i]);
        float x, y, h;
        Element(int(i), nx, ny, mParams.size, W, H, &x, &y, &h);
        Square(x, y, h);
        // Taking the centre from W and H mirrors it through the middle of the screen: 312 of 640
        // becomes 328, on the light's side.
        Square(W - x, H - y, h);
    }
    if (!blend) glDisable(GL_BLEND);
    // Texturing is not saved: it stays on if lighting was on before, and is switched off
    // otherwise.
    if (lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_TEXTURE_2D);
    glColor4f(color[0], color[1], color[2], color[3]);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    GL_PopOrtho();
}

namespace {
BlockFactory<LensFlareComponent> gLensFlareCompFact(LensFlareComponent::kTypeId, int(sizeof(LensFlareParams)),
                                                    aLensFlareDesc, 17);
} // namespace

void LensFlareComponentFactoryForceLink() {}
