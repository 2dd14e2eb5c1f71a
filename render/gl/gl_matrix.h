// Matrix stacks (model-view, projection, texture and normal), projection, viewport and the 2D
// overlay mode. Callers give row-vector matrices (Mtx_t layout); a stack keeps the hardware's
// layout, their transpose, so that the first three rows are GX's 3x4 matrix. The projection
// stack keeps GX 4x4 projection matrices as given. Tops are loaded into GX lazily, right before
// a draw, when they changed.
#pragma once
#include "host/os/types.h"

enum : u32 { GL_MODELVIEW = 0, GL_PROJECTION = 1, GL_TEXTURE = 2 };

constexpr u32 kMatrixStackDepth = 32;

struct MatrixStack {
    f32 (*entries)[4][4];
    s8 top;
    u8 capacity;
    u8 dirty;     // the top changed since it was loaded into GX
    u8 typeKnown; // projection stack: the projection type of the top is known

    void LoadMatrix(const float* m); // top = transpose(m)
    void LoadMatrix44(const float* m);
    void LoadIdentity44();
    // The stack keeps one entry above the top free: a push onto entry 31 of 32, and a Mult,
    // Scale or Translate on entry 31 (which compose through the entry above the top), are refused
    // with a report and answer false, as is a pop of entry 0.
    bool PushMatrix();
    bool PopMatrix();
    bool Mult(const float* m); // top = top x transpose(m), 3x4
    bool Scale(float x, float y, float z);
    bool Translate(float x, float y, float z);
    // Push and top = (entry below) x transpose(m), 3x4, in one step.
    bool PushMult(const float* m);
    f32 (*Top())[4] { return entries[top]; }
};

MatrixStack* MatrixStack_New(int depth);

void glMatrixMode(unsigned long mode);
void glLoadIdentity();
void glLoadMatrixf(const float* m);
void glLoadInverseMatrixf(const float* m);
void glMultMatrixf(const float* m);
void glPushMultMatrixf(const float* m);
void glPushMatrix();
void glPopMatrix();
void glScalef(float x, float y, float z);
void glTranslatef(float x, float y, float z);
void glOrtho(float left, float right, float bottom, float top, float near, float far);

// Window coordinates of a point: m = model x proj (caller-layout matrices), then
// wx = view[0] + (ndc.x + 1) (view[2] / 2), wy likewise, wz = (ndc.z + 1) / 2.
void gluProject(float x, float y, float z, const float* model, const float* proj, const int* view, float* wx,
                float* wy, float* wz);

// GL convention: origin bottom-left.
void glViewport(int x, int y, unsigned long w, unsigned long h);
void glViewport4i_Get(int* v);
void glViewport4f_Get(float* v);

// The 2D overlay mode: projection 0..ORTHO_W x 0..ORTHO_H (or the given box), identity
// model-view, depth test and fog off. Sections do not nest.
void GL_PushOrtho();
void GL_PushOrtho(float x0, float y0, float x1, float y1, float near, float far);
void GL_PopOrtho();

void _glMatrix_UpdateProjection();
void _glMatrix_UpdateModelViewMtx();
void _glMatrix_UpdateModelViewInv();
void _glMatrix_UpdateNormalMtx();
void _glMatrix_UpdateTextureMatrix();

void _glMatrix_Init();
void _glMatrix_InitProjection();
void _glMatrix_InitModelview();
void _glMatrix_InitNormal();
void _glMatrix_InitTexture();
void _glViewport_Init();
void _glViewport_Flush();
// Height of the active render mode's embedded frame buffer (480 before start-up).
u32 _glFrameBufferHeight();
u32 _glFrameBufferWidth();
