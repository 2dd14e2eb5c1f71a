/*
 * Keeps four matrix stacks in the shared __gl state and hands their tops to GX. The gl calls
 * mostly work on __gl.current, which glMatrixMode points at one stack; in model-view mode
 * multiplies, pushes and pops reach the normal stack too. A change only marks the top dirty, and
 * the _glMatrix_Update functions load it later. The model-view update must come before the inverse
 * one, which waits for its flag. _glMatrix_Init has to run first, since the gl calls refuse while
 * __gl.current is null.
 */
#include "render/gl/gl_matrix.h"

#include <cstring>
#include <initializer_list>

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/mtx/mtx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"

namespace {
void Identity44(f32 m[4][4]) {
    std::memset(m, 0, sizeof(f32) * 16);
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

// Rows 0..2 of the transpose of a caller's row-vector matrix: GX's 3x4 form.
void Transpose34(const float* m, f32 out[3][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = m[c * 4 + r];
}

// Forgetting the type makes _glMatrix_UpdateProjection examine the new top again. The constant
// true lets an operation end with this call as its success answer.
bool Changed(MatrixStack* s) {
    s->dirty = 1;
    s->typeKnown = 0;
    return true;
}

bool HasScratch(const MatrixStack* s, const char* fn) {
    if (s->top + 1 < s->capacity) return true;
    OSReport("%s: matrix stack full (%u entries); refused\n", fn, s->capacity);
    return false;
}
} // namespace

// A depth of 0 or less gives kMatrixStackDepth entries, and the cap of 127 keeps indices within
// the signed 8-bit top. Only entry 0 is set; a higher one is written by the push that makes it the
// top.
MatrixStack* MatrixStack_New(int depth) {
    u32 n = depth > 0 ? (u32)depth : kMatrixStackDepth;
    if (n > 127) n = 127;
    MatrixStack* s = static_cast<MatrixStack*>(Heap_AllocAlign(__gl.heap, sizeof(MatrixStack), ALIGN_32));
    s->entries = static_cast<f32(*)[4][4]>(Heap_AllocAlign(__gl.heap, n * sizeof(f32[4][4]), ALIGN_32));
    s->top = 0;
    s->capacity = (u8)n;
    Identity44(s->entries[0]);
    s->dirty = 1;
    s->typeKnown = 0;
    return s;
}

// Element m[12], the x translation of a row-vector matrix, lands in t[0][3]. m must not point into
// the top entry, which is overwritten while m is still being read.
void MatrixStack::LoadMatrix(const float* m) {
    f32(*t)[4] = Top();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[r][c] = m[c * 4 + r];
    Changed(this);
}

void MatrixStack::LoadMatrix44(const float* m) {
    std::memcpy(Top(), m, sizeof(f32) * 16);
    Changed(this);
}

void MatrixStack::LoadIdentity44() {
    Identity44(Top());
    Changed(this);
}

bool MatrixStack::PushMatrix() {
    if (!HasScratch(this, "PushMatrix")) return false;
    // The new top equals the old one, so the dirty flag can stay as it was.
    std::memcpy(entries[top + 1], entries[top], sizeof(f32) * 16);
    ++top;
    return true;
}

bool MatrixStack::PopMatrix() {
    if (top <= 0) {
        OSReport("PopMatrix: matrix stack empty; refused\n");
        return false;
    }
    --top;
    return Changed(this);
}

bool MatrixStack::Mult(const float* m) {
    if (!HasScratch(this, "Mult")) return false;
    f32(*scratch)[4] = entries[top + 1];
    // The entry above the top is working space. The 3x4 product leaves the top's fourth row as it
    // was.
    std::memcpy(scratch, Top(), sizeof(f32) * 16);
    f32 t[3][4];
    Transpose34(m, t);
    PSMTXConcat(scratch, t, Top());
    return Changed(this);
}

bool MatrixStack::Scale(float x, float y, float z) {
    if (!HasScratch(this, "Scale")) return false;
    f32(*scratch)[4] = entries[top + 1];
    std::memcpy(scratch, Top(), sizeof(f32) * 16);
    f32 d[4][4];
    Identity44(d);
    d[0][0] = x, d[1][1] = y, d[2][2] = z;
    PSMTX44Concat(scratch, d, Top());
    return Changed(this);
}

bool MatrixStack::Translate(float x, float y, float z) {
    if (!HasScratch(this, "Translate")) return false;
    f32(*scratch)[4] = entries[top + 1];
    std::memcpy(scratch, Top(), sizeof(f32) * 16);
    // The offset applies before the transform already in the top: with a scale of 2 there, an x of
    // 5 moves the result by 10.
    f32 t[3][4] = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}};
    PSMTXConcat(scratch, t, Top());
    return Changed(this);
}

bool MatrixStack::PushMult(const float* m) {
    if (!HasScratch(this, "PushMult")) return false;
    f32(*below)[4] = entries[top];
    f32(*next)[4] = entries[top + 1];
    f32 t[3][4];
    Transpose34(m, t);
    // The product writes three rows, so without this copy the new top would keep a stale fourth
    // one.
    std::memcpy(next[3], below[3], sizeof(f32) * 4);
    PSMTXConcat(below, t, next);
    ++top;
    return Changed(this);
}

// ---- GL operations ------------------------------------------------------------------------------

namespace {
bool Ready(const char* fn) {
    if (__gl.current) return true;
    OSReport("%s: the graphics layer is not started\n", fn);
    return false;
}
bool ModelView() {
    return __gl.matrixMode == GL_MODELVIEW;
}
// Both the model-view and the normal stack have room above their tops.
bool BothHaveScratch(const char* fn) {
    // In model-view mode both stacks are tested before either changes, so a refusal cannot leave
    // them at different depths.
    if (!ModelView()) return HasScratch(__gl.current, fn);
    return HasScratch(__gl.modelView, fn) && HasScratch(__gl.normal, fn);
}
} // namespace

void glMatrixMode(unsigned long mode) {
    if (!Ready("glMatrixMode")) return;
    switch (mode) {
    case GL_MODELVIEW:
        __gl.current = __gl.modelView;
        break;
    case GL_PROJECTION:
        __gl.current = __gl.projection;
        break;
    case GL_TEXTURE:
        __gl.current = __gl.texture;
        break;
    // An unknown mode changes nothing. current and matrixMode must agree, since ModelView()
    // decides by the mode whether the normal stack follows.
    default:
        OSReport("glMatrixMode: no matrix mode %lu\n", mode);
        return;
    }
    __gl.matrixMode = (u32)mode;
}

void glLoadIdentity() {
    if (Ready("glLoadIdentity")) __gl.current->LoadIdentity44();
}

void glLoadMatrixf(const float* m) {
    if (!Ready("glLoadMatrixf")) return;
    if (__gl.matrixMode == GL_PROJECTION)
        __gl.current->LoadMatrix44(m);
    else
        __gl.current->LoadMatrix(m);
}

void glLoadInverseMatrixf(const float* m) {
    // Goes to the normal stack in any matrix mode; glLoadMatrixf does not touch that stack.
    if (Ready("glLoadInverseMatrixf")) __gl.normal->LoadMatrix(m);
}

void glMultMatrixf(const float* m) {
    if (!Ready("glMultMatrixf") || !BothHaveScratch("glMultMatrixf")) return;
    __gl.current->Mult(m);
    if (ModelView()) __gl.normal->Mult(m);
}

void glPushMultMatrixf(const float* m) {
    if (!Ready("glPushMultMatrixf") || !BothHaveScratch("glPushMultMatrixf")) return;
    __gl.current->PushMult(m);
    if (ModelView()) __gl.normal->PushMult(m);
}

void glPushMatrix() {
    if (!Ready("glPushMatrix") || !BothHaveScratch("glPushMatrix")) return;
    __gl.current->PushMatrix();
    if (ModelView()) __gl.normal->PushMatrix();
}

void glPopMatrix() {
    if (!Ready("glPopMatrix")) return;
    if (__gl.current->top <= 0 || (ModelView() && __gl.normal->top <= 0)) {
        OSReport("glPopMatrix: matrix stack empty; refused\n");
        return;
    }
    __gl.current->PopMatrix();
    if (ModelView()) __gl.normal->PopMatrix();
}

void glScalef(float x, float y, float z) {
    if (Ready("glScalef")) __gl.current->Scale(x, y, z);
}

// The normal stack is left alone: GX takes just the 3x3 part of a normal matrix, which a
// translation does not change.
void glTranslatef(float x, float y, float z) {
    if (Ready("glTranslatef")) __gl.current->Translate(x, y, z);
}

void glOrtho(float left, float right, float bottom, float top, float near, float far) {
    if (!Ready("glOrtho")) return;
    MatrixStack* p = __gl.projection;
    C_MTXOrtho(p->Top(), top, bottom, left, right, near, far);
    p->dirty = 1;
    // Without this, the update would see 1 in m[3][3] and put its own box of -1 to 1 in place of
    // this one.
    p->typeKnown = 1;
    __gl.projectionType = GX_ORTHOGRAPHIC;
}

// ---- loading into GX ----------------------------------------------------------------------------

void _glMatrix_UpdateModelViewMtx() {
    MatrixStack* s = __gl.modelView;
    if (!s || !s->dirty) return;
    GXLoadPosMtxImm(s->Top(), GX_PNMTX0);
    s->dirty = 0;
    __gl.modelViewChanged = 1;
}

void _glMatrix_UpdateModelViewInv() {
    if (!__gl.modelViewChanged) return;
    if (!PSMTXInvXpose(__gl.modelView->Top(), __gl.modelViewInvXpose))
        std::memset(__gl.modelViewInvXpose, 0, sizeof(Mtx)); // a singular view turns nothing
    __gl.normalMtxPending = 1;
    __gl.modelViewChanged = 0;
}

// Loads the normal stack's own top, not modelViewInvXpose, and does so on each call without
// looking at a flag.
void _glMatrix_UpdateNormalMtx() {
    if (!__gl.normal) return;
    GXLoadNrmMtxImm(__gl.normal->Top(), GX_PNMTX0);
    __gl.normalMtxPending = 0;
}

void _glMatrix_UpdateTextureMatrix() {
    MatrixStack* s = __gl.texture;
    if (!s || !s->dirty) return;
    GXLoadTexMtxImm(s->Top(), GX_TEXMTX0, GX_MTX3x4);
    s->dirty = 0;
}

void _glMatrix_UpdateProjection() {
    MatrixStack* s = __gl.projection;
    if (!s) return;
    f32(*m)[4] = s->Top();
    if (!s->typeKnown) {
        // A perspective matrix has 0 here. An unclassified top with 1, such as the identity, is
        // replaced by a unit box.
        if (m[3][3] == 1.0f) {
            C_MTXOrtho(m, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
            __gl.projectionType = GX_ORTHOGRAPHIC;
        } else {
            __gl.projectionType = GX_PERSPECTIVE;
        }
        s->typeKnown = 1;
        s->dirty = 1;
    }
    if (!s->dirty) return;
    GXSetProjection(m, (GXProjectionType)__gl.projectionType);
    s->dirty = 0;
    if (__gl.projectionType != GX_PERSPECTIVE) return;
    // Recovers the fog range from the perspective terms a = -n / (f - n) and b = -fn / (f - n).
    // For near 1 and far 101, a = -0.01 and b = -1.01, so b / a gives 101 and 101 x -0.01 / -1.01
    // gives 1.
    f32 a = m[2][2], b = m[2][3];
    if (a == 0.0f) return;
    f32 far = b / a;
    if (far < 0.0f) return;
    glsFogFar = far;
    glsFogNear = far * a / (a - 1.0f);
}

// ---- start-up -----------------------------------------------------------------------------------

void _glMatrix_InitProjection() {
    __gl.projection = MatrixStack_New(0);
    __gl.projectionType = GX_PERSPECTIVE;
}
void _glMatrix_InitModelview() {
    __gl.modelView = MatrixStack_New(0);
}
void _glMatrix_InitNormal() {
    __gl.normal = MatrixStack_New(0);
}
void _glMatrix_InitTexture() {
    __gl.texture = MatrixStack_New(0);
}

// The stacks are made once and live for the process; a later reset empties them.
void _glMatrix_Init() {
    __gl.matrixMode = GL_MODELVIEW;
    if (!__gl.projection) {
        _glMatrix_InitProjection();
        _glMatrix_InitModelview();
        _glMatrix_InitNormal();
        _glMatrix_InitTexture();
    } else {
        // Only entry 0 needs resetting; older contents above it are overwritten by the next
        // pushes.
        for (MatrixStack* s : {__gl.projection, __gl.modelView, __gl.normal, __gl.texture}) {
            s->top = 0;
            Identity44(s->entries[0]);
            s->dirty = 1;
            s->typeKnown = 0;
        }
        __gl.projectionType = GX_PERSPECTIVE;
    }
    __gl.matrixMode = GL_MODELVIEW;
    __gl.current = __gl.modelView;
}
