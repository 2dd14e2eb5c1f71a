/*
 * Render only queues RenderCB with the dome as its user pointer, so the dome must outlive the
 * queued draw. The callback takes the current camera's matrix, drops its translation, adds the
 * turn and draws the mesh at once. Without a mesh or a current viewport it draws nothing.
 */
#include "game/skydome.h"

#include "core/matrix.h"
#include "render/mesh3d_str.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/render_mgr.h"

Skydome::Skydome(unsigned name) : mpMesh(Mesh3dStr::Create(name, 0, 0)) {
    if (mpMesh) {
        mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotCastShadowsCallback, mpMesh, 0);
        mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotReceiveShadowsCallback, mpMesh, 0);
    }
}

Skydome::~Skydome() {
    if (mpMesh) mpMesh->Delete(0);
}

void Skydome::Init() {
    mvRotationRate = 0.0f;
    mvRotation = 0.0f;
}

void Skydome::Update(float t) {
    mvRotation += mvRotationRate * t;
}

void Skydome::Render() {
    const V_t origin{0, 0, 0};
    RenderObj_AddCB(2, 0, RenderCB, this, &origin, 0.0f);
}

void Skydome::RenderCB(void* user) {
    auto* dome = static_cast<Skydome*>(user);
    if (!dome->mpMesh || !CameraManager::GetCurrentViewport()) return;
    const bool fog = glIsEnabled(GL_FOG);
    if (fog) glDisable(GL_FOG);
    Mtx_t view = *CameraManager::GetWorldToCamMtx();
    // Row 3 holds the translation; clearing it keeps the dome around the eye however far the
    // camera moves.
    view.m[3][0] = view.m[3][1] = view.m[3][2] = 0.0f;
    view.m[3][3] = 1.0f;
    Mtx_t turn, modelView;
    Mtx_EulerY(&turn, dome->mvRotation);
    // The turn stands on the left, so it acts on the mesh before the view does.
    PSMTX44Concat(&turn, &view, &modelView);
    glPushMatrix();
    glLoadMatrixf(&modelView.m[0][0]);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(0);
    dome->mpMesh->RenderNow(nullptr);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(1);
    glPopMatrix();
    // Fog comes back only if it was on at entry.
    if (fog) glEnable(GL_FOG);
}
