/*
 * Draws bins in ascending order for two passes; the depth-shadow textures are set up once bin 0
 * has drawn.
 */
#include "render/render_pass.h"

#include "render/gl/gl_object_tev.h"
#include "render/render_mgr.h"

void RenderPassOpaqueAlpha::Render() {
    RenderMgr::RenderObjBin(0);
    SetupDepthShadowMapTextures();
    for (int bin = 2; bin <= 11; ++bin)
        RenderMgr::RenderObjBin(bin);
}

void RenderPassOverlay::Render() {
    for (int bin = 12; bin <= 16; ++bin)
        RenderMgr::RenderObjBin(bin);
}
