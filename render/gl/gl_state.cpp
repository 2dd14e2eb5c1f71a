/*
 * Defers render-state changes so that several between two draws cost at most one call per switch.
 * Enabling, disabling or dirtying a switch appends its node once to a linked list behind a dummy
 * head; glState_Commit walks that list, runs the on or off function of each node that needs it,
 * and empties the list. The functions read their parameters from the shared gls state when they
 * run, so the last values set win. glState_Create must come first; until then requests are
 * reported and dropped.
 */
#include "render/gl/gl_state.h"

#include <cstring>

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"

glStateNode_t g_glStateNodes[kGLStateCount];
glStateNode_t* pDummyHeadNode = nullptr;
// The tail of the list between commits, but the node being visited during one.
glStateNode_t* pCurrentNode = nullptr;
glStateNode_t* pNextNode = nullptr;

namespace {
glStateNode_t* Node(unsigned int n, const char* fn) {
    if (n >= kGLStateCount) {
        OSReport("%s: no state switch %u\n", fn, n);
        return nullptr;
    }
    if (!pDummyHeadNode) {
        OSReport("%s: the graphics layer is not started\n", fn);
        return nullptr;
    }
    return &g_glStateNodes[n];
}

void List(glStateNode_t* node) {
    // Linking a node twice would break the chain: with A, B, C listed, adding B again and then D
    // would point B at D and lose C.
    if (node->listed) return;
    pCurrentNode->next = node;
    pCurrentNode = node;
    node->listed = 1;
}
} // namespace

void glState_Create() {
    pDummyHeadNode = static_cast<glStateNode_t*>(_Mem_AllocAlign(sizeof(glStateNode_t), ALIGN_8));
    std::memset(pDummyHeadNode, 0, sizeof *pDummyHeadNode);
    pCurrentNode = pDummyHeadNode;
    pNextNode = nullptr;
    // Every switch starts with wanted and applied both 0, so a commit calls nothing for it until
    // it is enabled or its parameters are dirtied.
    std::memset(g_glStateNodes, 0, sizeof g_glStateNodes);
    // The row is the switch number and the column the wanted state, 0 off and 1 on, so the rows
    // must keep the order of the numbers.
    static void (*const kFns[kGLStateCount][2])() = {
        {glState_AlphaTestDisable, glState_AlphaTestEnable},
        {glState_BlendDisable, glState_BlendEnable},
        {glState_CullFaceDisable, glState_CullFaceEnable},
        {glState_DepthTestDisable, glState_DepthTestEnable},
        {glState_FogDisable, glState_FogEnable},
        {glState_LightingDisable, glState_LightingEnable},
        {glState_PolygonOffsetFillDisable, glState_PolygonOffsetFillEnable},
        {glState_ScissorTestDisable, glState_ScissorTestEnable},
        {glState_Texture2DDisable, glState_Texture2DEnable},
    };
    for (u32 i = 0; i < kGLStateCount; ++i) {
        g_glStateNodes[i].number = i;
        g_glStateNodes[i].fn[0] = kFns[i][0];
        g_glStateNodes[i].fn[1] = kFns[i][1];
    }
}

void glState_Enable(unsigned int n) {
    glStateNode_t* node = Node(n, "glState_Enable");
    if (!node) return;
    List(node);
    node->wanted = 1;
}

void glState_Disable(unsigned int n) {
    glStateNode_t* node = Node(n, "glState_Disable");
    if (!node) return;
    List(node);
    node->wanted = 0;
}

void glState_DirtyStateParams(unsigned int n) {
    glStateNode_t* node = Node(n, "glState_DirtyStateParams");
    if (!node) return;
    List(node);
    node->paramsDirty = 1;
}

// Answers what was last asked for, even if no commit has applied it yet.
bool glState_IsEnabled(unsigned int n) {
    return n < kGLStateCount && g_glStateNodes[n].wanted != 0;
}

void glState_Commit() {
    if (!pDummyHeadNode) return;
    pCurrentNode = pDummyHeadNode->next;
    while (pCurrentNode) {
        glStateNode_t* node = pCurrentNode;
        // Saved first because the node's own link is cleared below. A switch function must not
        // enable, disable or dirty a switch: the node would be linked at the walk's position, not
        // at the tail, and be lost.
        pNextNode = node->next;
        // Enabling and then disabling a switch that was off leaves applied equal to wanted, so
        // nothing is sent. Dirty parameters run the function even for a switch that is off.
        if (node->paramsDirty || node->applied != node->wanted) {
            node->applied = node->wanted;
            node->fn[node->wanted ? 1 : 0]();
            node->paramsDirty = 0;
        }
        node->listed = 0;
        node->next = nullptr;
        pCurrentNode = pNextNode;
    }
    pDummyHeadNode->next = nullptr;
    pCurrentNode = pDummyHeadNode;
    pNextNode = nullptr;
}

// Sends the applied state again, not the wanted one; pending changes stay listed for the next
// commit. Before glState_Create the function pointers are null and nothing is called.
void glState_FlushAll() {
    for (glStateNode_t& node : g_glStateNodes)
        if (node.fn[0]) node.fn[node.applied ? 1 : 0]();
}

// ---- the switch functions ---------------------------------------------------------------------

void glState_AlphaTestEnable() {
    // GX joins two comparisons; giving it the same one twice under AND amounts to a single test.
    GXSetAlphaCompare((GXCompare)glsAlphaFunc, glsAlphaRef, GX_AOP_AND, (GXCompare)glsAlphaFunc, glsAlphaRef);
    // Depth must be compared after texturing here, or a pixel the alpha test rejects would already
    // have written its depth. Switching the test off moves the comparison back before texturing.
    GXSetZCompLoc(0);
}
void glState_AlphaTestDisable() {
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(1);
}

void glState_BlendEnable() {
    GXSetBlendMode(GX_BM_BLEND, (GXBlendFactor)glsSrcBlendFunc, (GXBlendFactor)glsDstBlendFunc, GX_LO_NOOP);
}
void glState_BlendDisable() {
    GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
}

void glState_CullFaceEnable() {
    GXSetCullMode((GXCullMode)glsCullMode);
}
void glState_CullFaceDisable() {
    GXSetCullMode(GX_CULL_NONE);
}

void glState_DepthTestEnable() {
    GXSetZMode(1, (GXCompare)glsDepthFunc, glsDepthMask);
}
void glState_DepthTestDisable() {
    // With comparison off GX does not write depth either, whatever glsDepthMask holds.
    GXSetZMode(0, (GXCompare)glsDepthFunc, glsDepthMask);
}

void glState_FogEnable() {
    GXSetFog((GXFogType)glsFogMode, glsFogStart, glsFogEnd, glsFogNear, glsFogFar, glsFogColor);
}
void glState_FogDisable() {
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, GXColor{0, 0, 0, 0});
}

void glState_LightingEnable() {
    // Lit colour takes material and ambient from registers; with lighting off, the vertex colour
    // passes through. The light mask is read only here, so a change to it needs the lighting
    // switch dirtied.
    GXSetChanCtrl(GX_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, __gl.lightMask, GX_DF_CLAMP, GX_AF_SPOT);
}
void glState_LightingDisable() {
    GXSetChanCtrl(GX_COLOR0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
}

void glState_PolygonOffsetFillEnable() {
    GXSetZScaleOffset(1.0f, glsCurrentPolygonOffset);
}
void glState_PolygonOffsetFillDisable() {
    GXSetZScaleOffset(1.0f, 0.0f);
}

void glState_ScissorTestEnable() {
    GXSetScissor((u32)glsScissor[0], (u32)glsScissor[1], (u32)glsScissor[2], (u32)glsScissor[3]);
}
void glState_ScissorTestDisable() {
    // GX has no way to turn the scissor off, so the box is opened to the current viewport instead.
    // Negative values become 0, since converting a negative float to unsigned is undefined.
    f32 vp[6];
    GXGetViewportv(vp);
    auto u = [](f32 v) { return v > 0 ? (u32)v : 0u; };
    GXSetScissor(u(vp[0]), u(vp[1]), u(vp[2]), u(vp[3]));
}

void glState_Texture2DEnable() {
    // Only a flag in the context; no GX call is made here.
    __gl.texture2D = 1;
}
void glState_Texture2DDisable() {
    __gl.texture2D = 0;
}
