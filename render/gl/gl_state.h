// The nine tracked state switches. A setter records the wanted state (or marks the switch's
// parameters dirty) and lists the switch once in the dirty list; glState_Commit programs GX for
// the listed switches just before a draw, a copy or a swap.
#pragma once
#include "host/os/types.h"

enum : u32 {
    GL_ALPHA_TEST = 0,
    GL_BLEND = 1,
    GL_CULL_FACE = 2,
    GL_DEPTH_TEST = 3,
    GL_FOG = 4,
    GL_LIGHTING = 5,
    GL_POLYGON_OFFSET_FILL = 6,
    GL_SCISSOR_TEST = 7,
    GL_TEXTURE_2D = 8,
    kGLStateCount = 9,
};

struct glStateNode_t {
    u32 number;
    u8 applied;      // state GX was last programmed with
    u8 listed;       // in the dirty list
    u8 wanted;       // state asked for
    u8 paramsDirty;  // parameters changed since the last commit
    void (*fn[2])(); // [0] disable, [1] enable
    glStateNode_t* next;
};

extern glStateNode_t g_glStateNodes[kGLStateCount];
extern glStateNode_t* pDummyHeadNode;
extern glStateNode_t* pCurrentNode;
extern glStateNode_t* pNextNode;

void glState_Create();
// Switch numbers above 8 are refused with a report.
void glState_Enable(unsigned int n);
void glState_Disable(unsigned int n);
void glState_DirtyStateParams(unsigned int n);
bool glState_IsEnabled(unsigned int n); // the wanted state
void glState_Commit();
void glState_FlushAll();

void glState_AlphaTestEnable();
void glState_AlphaTestDisable();
void glState_BlendEnable();
void glState_BlendDisable();
void glState_CullFaceEnable();
void glState_CullFaceDisable();
void glState_DepthTestEnable();
void glState_DepthTestDisable();
void glState_FogEnable();
void glState_FogDisable();
void glState_LightingEnable();
void glState_LightingDisable();
void glState_PolygonOffsetFillEnable();
void glState_PolygonOffsetFillDisable();
void glState_ScissorTestEnable();
void glState_ScissorTestDisable();
void glState_Texture2DEnable();
void glState_Texture2DDisable();
