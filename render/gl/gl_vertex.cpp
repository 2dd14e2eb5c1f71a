/*
 * Draws GL primitives through GX in two ways. glVertex3f collects vertices in one of two buffer
 * sets and glEnd draws them, while glDrawArrays and glDrawElements read the caller's own arrays.
 * Both ways set up matrices, vertex format and texture material, commit the state switches, send
 * indices, and finish with ResetGXStates. Immediate primitives lie one behind another in the set
 * until MakeRoom or _glVertexArray_Reset goes back to its start. _glVertexArray_Init must run
 * first, since it allocates the sets.
 */
#include "render/gl/gl_vertex.h"

#include <cstring>

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_material.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_shadow_map.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"

// Vertices of the open primitive still waiting to be drawn, not all that were passed: MakeRoom
// lowers it after drawing a part.
u32 numVertsThisBeginEnd = 0;

namespace {
u16 sPrimitiveStart = 0; // write position at glBegin
bool sOverflow = false;  // the open primitive ran past the buffer
bool sInBeginEnd = false;

void DrawImmediate(u32 start, u32 n);
u32 MakeRoom();

GLVertexBufferSet& Set() {
    return __gl.vertexSets[__gl.vertexSet];
}

// The position counts vertices while the strides are bytes: at 10 the arrays begin at float 30,
// colour byte 40 and coordinate float 20. Indices sent afterwards count from that vertex.
void PointArrays(u32 at) {
    GLVertexBufferSet& s = Set();
    GXSetArray(GX_VA_POS, s.positions + at * 3, 12);
    GXSetArray(GX_VA_CLR0, s.colors + at * 4, 4);
    GXSetArray(GX_VA_TEX0, s.texCoords + at * 2, 8);
}

// One index serves position, colour and texture coordinate, so the three arrays must run in step.
// GX expects them in this order for each vertex.
void Indices(u32 count, const u16* indices) {
    for (u32 k = 0; k < count; ++k) {
        u16 i = indices ? indices[k] : (u16)k;
        GXPosition1x16(i);
        GXColor1x16(i);
        GXTexCoord1x16(i);
    }
}

// Flushes the current texture and sets up material 1 or 2 when the type changed.
void TextureMaterial() {
    TextureObject_t* t = GL_CurrentTexture();
    // the materials sample map 0: a texture another path put on another map comes back
    if (t && t->mapSlot != 0) {
        t->mapSlot = 0;
        t->reload = 1;
    }
    // The flush has to come first, because its result picks the material: 2 for a two-palette
    // texture, otherwise 1, also when there is no texture.
    u32 type = (t && t->Flush() == 2) ? 2 : 1;
    if (type != gCurrentMaterialType) {
        gCurrentMaterialType = type;
        SetupMaterial(type);
    }
}

// A single TEV stage passes the rasterised colour and alpha on, with no texture. Setting the
// material type to 0 makes the next TextureMaterial call set its material up again, since it
// compares against 1 or 2.
void ColourPass() {
    gCurrentMaterialType = 0;
    GXSetNumTevStages(1);
    GXSetNumTexGens(0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
}

// The count also goes to GXBegin as 16 bits: 70000 would turn into 4464. A count of 65535 still
// passes.
bool ArraysUsable(const char* fn, unsigned long count) {
    if (count > 0xFFFF) {
        OSReport("%s: %lu vertices exceed 16-bit indices; nothing drawn\n", fn, count);
        return false;
    }
    if (!__gl.vertexPointer) {
        OSReport("%s: no vertex array; nothing drawn\n", fn);
        return false;
    }
    return true;
}
} // namespace

void glBegin(unsigned long prim) {
    numVertsThisBeginEnd = 0;
    sPrimitiveStart = __gl.writePosition;
    sOverflow = false;
    sInBeginEnd = true;
    if (Set().positions) PointArrays(__gl.writePosition);
    __gl.primitive = (u32)prim;
}

// The vertex takes the colour and texture coordinate current at this moment, so both must be set
// before the call, not after it.
void glVertex3f(float x, float y, float z) {
    GLVertexBufferSet& s = Set();
    u32 at = __gl.writePosition;
    if (!s.positions) {
        // Only noted here, so that glEnd reports the dropped primitive once instead of once per
        // vertex.
        sOverflow = true;
        return;
    }
    // MakeRoom can move the open primitive, so its return value replaces the old position before
    // the pointers are worked out.
    if (at >= kImmediateVertices) at = MakeRoom();
    f32* p = s.positions + at * 3;
    p[0] = x, p[1] = y, p[2] = z;
    u8* c = s.colors + at * 4;
    c[0] = __gl.vertexColor.r, c[1] = __gl.vertexColor.g, c[2] = __gl.vertexColor.b,
    c[3] = __gl.vertexColor.a;
    f32* t = s.texCoords + at * 2;
    t[0] = __gl.currentTexCoord[0], t[1] = __gl.currentTexCoord[1];
    __gl.writePosition = (u16)(at + 1);
    ++numVertsThisBeginEnd;
}

void glVertex3fv(const float* v) {
    glVertex3f(v[0], v[1], v[2]);
}

void glColor4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    __gl.vertexColor = GXColor{r, g, b, a};
}

void glColor4f(float r, float g, float b, float a) {
    __gl.vertexColor =
        GXColor{GL_ByteOf(255.0f * r), GL_ByteOf(255.0f * g), GL_ByteOf(255.0f * b), GL_ByteOf(255.0f * a)};
}

void glColor4fv(const float* c) {
    glColor4f(c[0], c[1], c[2], c[3]);
}

// Alpha becomes 255, so an alpha given by an earlier glColor4f does not carry over.
void glColor3f(float r, float g, float b) {
    __gl.vertexColor = GXColor{GL_ByteOf(255.0f * r), GL_ByteOf(255.0f * g), GL_ByteOf(255.0f * b), 255};
}

void glTexCoord2f(float s, float t) {
    __gl.currentTexCoord[0] = s;
    __gl.currentTexCoord[1] = t;
}

void glTexCoord2fv(const float* st) {
    glTexCoord2f(st[0], st[1]);
}

void glEnd() {
    sInBeginEnd = false;
    u32 n = numVertsThisBeginEnd;
    // The write position goes back to where the primitive began, so a dropped primitive takes no
    // room in the set.
    if (sOverflow) {
        OSReport("glEnd: no immediate vertex buffer; primitive dropped\n");
        __gl.writePosition = sPrimitiveStart;
        numVertsThisBeginEnd = 0;
        sOverflow = false;
        return;
    }
    if (n == 0) return;
    // The start is counted back from the write position: at 120 with 4 vertices it is 116. This
    // also holds after MakeRoom, which changes both numbers together.
    DrawImmediate(__gl.writePosition - n, n);
}

namespace {
// Draws n vertices of the set in use from start as the open primitive.
void DrawImmediate(u32 start, u32 n) {
    // The buffers are written again and again at the same addresses, so vertices GX cached from an
    // earlier use must not be taken for the new ones.
    GXInvalidateVtxCache();
    _glMatrix_UpdateProjection();
    _glMatrix_UpdateModelViewMtx();
    _glMatrix_UpdateTextureMatrix();
    SetupGeometryFormat(GL_GEOM_TEXCOORD0 | 1);

    // Switched-off texturing comes before the movie mode, so an untextured primitive gets the
    // plain colour stage in either mode.
    if (!glState_IsEnabled(GL_TEXTURE_2D)) {
        ColourPass();
    } else if (__gl.texEnvMode == GL_TEXENV_MOVIE) {
        gCurrentMaterialType = kMaterialMovie;
        SetupMaterial(kMaterialMovie);
    } else {
        TextureMaterial();
    }

    GLVertexBufferSet& s = Set();
    if (_glShadowMap_IsOpen()) _glShadowMap_AddCasterPoints(s.positions + start * 3, n);
    // The three ranges are stored without waiting, and the one PPCSync waits for all of them; GX
    // reads main memory and would otherwise see old vertices.
    DCStoreRangeNoSync(s.positions + start * 3, n * 12);
    DCStoreRangeNoSync(s.colors + start * 4, n * 4);
    DCStoreRangeNoSync(s.texCoords + start * 2, n * 8);
    PPCSync();

    // Has to come before GXBegin, as GX state may not change between GXBegin and GXEnd.
    glState_Commit();

    PointArrays(start);
    GXBegin((GXPrimitive)__gl.primitive, GX_VTXFMT0, (u16)n);
    Indices(n, nullptr);
    GXEnd();

    ResetGXStates(false);
    if (__gl.texEnvMode == GL_TEXENV_MOVIE) {
        GXSetNumChans(1);
        SetupPalettizedSwapTables();
    }
}

// Source and destination can overlap when both are the same set, such as 300 vertices moved from
// 100 to 0, hence memmove.
void CopyVertices(const GLVertexBufferSet& src, u32 from, GLVertexBufferSet& dst, u32 to, u32 n) {
    std::memmove(dst.positions + to * 3, src.positions + from * 3, n * 12);
    std::memmove(dst.colors + to * 4, src.colors + from * 4, n * 4);
    std::memmove(dst.texCoords + to * 2, src.texCoords + from * 2, n * 8);
}

void MoveVertices(u32 from, u32 to, u32 n) {
    CopyVertices(Set(), from, Set(), to, n);
}

// The set is full with a primitive open. What was drawn before it has been read already, so the open
// primitive moves to the set's start; one that fills the set alone is drawn as far as it is whole and
// goes on from the vertices the rest of it shares. Returns the write position.
u32 MakeRoom() {
    u32 open = __gl.writePosition - sPrimitiveStart;
    if (sPrimitiveStart > 0) {
        MoveVertices(sPrimitiveStart, 0, open);
    } else {
        // Drops the low three bits, where a GX draw command holds its vertex format, so that only
        // the primitive kind is compared.
        const u32 p = __gl.primitive & 0xF8;
        u32 whole = open, keepFirst = 0, keepLast = 0;
        if (p == GX_QUADS || p == GX_QUADS2) whole = open / 4 * 4;
        else if (p == GX_TRIANGLES) whole = open / 3 * 3;
        else if (p == GX_LINES) whole = open & ~1u;
        else if (p == GX_TRIANGLESTRIP) whole = open & ~1u, keepLast = 2; // an even cut keeps the winding
        else if (p == GX_TRIANGLEFAN) keepFirst = 1, keepLast = 1;
        else if (p == GX_LINESTRIP) keepLast = 1;
        DrawImmediate(0, whole);
        const u32 rest = open - whole;
        // A strip with 1001 vertices draws 1000, then moves 3 from 998 to the front: two shared
        // and one not yet drawn. A fan with 1000 leaves its centre at 0 and moves vertex 999 to 1.
        // Triangles with 1001 draw 999 and move 2.
        MoveVertices(whole - keepLast, keepFirst, keepLast + rest);
        open = keepFirst + keepLast + rest;
    }
    // Start, count and write position change together; glEnd subtracts the count from the write
    // position and must arrive at 0 here.
    sPrimitiveStart = 0;
    numVertsThisBeginEnd = open;
    __gl.writePosition = (u16)open;
    return open;
}
} // namespace

void glBeginEx(unsigned long prim, unsigned long, int) {
    glBegin(prim);
}

void glEndEx() {
    glEnd();
}

void glVertex_V3f_C3f_T2f(float x, float y, float z, float r, float g, float b, float s, float t) {
    glColor3f(r, g, b);
    glTexCoord2f(s, t);
    glVertex3f(x, y, z);
}

// The three pointer calls keep the address and ignore size, type and stride. The draws assume
// packed data: three floats per position, four bytes per colour, two floats per coordinate. The
// arrays must stay valid until drawn.
void glVertexPointer(int, unsigned long, unsigned long, void* p) {
    __gl.vertexPointer = static_cast<const f32*>(p);
}
void glColorPointer(int, unsigned long, unsigned long, void* p) {
    __gl.colorPointer = static_cast<const u8*>(p);
}
void glTexCoordPointer(int, unsigned long, unsigned long, void* p) {
    __gl.texCoordPointer = static_cast<const f32*>(p);
}

// The argument is a bit mask, so one call can switch several arrays on. The draws accept only two
// combinations: colours with coordinates, or coordinates alone.
void glEnableClientState(unsigned long bits) {
    __gl.clientBits |= (u8)bits;
}
void glDisableClientState(unsigned long bits) {
    __gl.clientBits &= (u8)~bits;
}

namespace {
// The common path of glDrawArrays (indices null: 0..count-1 from first) and glDrawElements
// (arrays from their starts, the given indices).
void DrawClientArrays(const char* fn, unsigned long prim, u32 first, u32 count, const u16* indices) {
    if (!ArraysUsable(fn, count)) return;
    GXInvalidateVtxCache();
    SetupGeometryFormat(GL_GEOM_TEXCOORD0 | 1);
    _glMatrix_UpdateProjection();
    _glMatrix_UpdateModelViewMtx();
    _glMatrix_UpdateTextureMatrix();
    if (indices)
        if (TextureObject_t* t = GL_CurrentTexture()) t->reload = 1;
    TextureMaterial();

    // The arrays are based at the first vertex, so indices count from 0: first = 10 begins at
    // float 30.
    const f32* pos = __gl.vertexPointer + first * 3;
    if (_glShadowMap_IsOpen()) {
        // How far an index list reaches is not known without reading it, so an indexed draw counts
        // as an unbounded caster.
        if (indices)
            _glShadowMap_AddCasterUnbounded();
        else
            _glShadowMap_AddCasterPoints(pos, count);
    }
    DCStoreRange(const_cast<f32*>(pos), count * 12);
    GXSetArray(GX_VA_POS, pos, 12);
    glState_Commit();

    u8 bits = __gl.clientBits;
    bool colours = bits == (GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
    if ((colours || bits == GL_TEXTURE_COORD_ARRAY) && !__gl.texCoordPointer) {
        OSReport("%s: no texture-coordinate array; nothing drawn\n", fn);
        // Clearing the bits skips both drawing branches but still reaches ResetGXStates, which
        // must follow the setup already done.
        bits = 0;
    }
    if (colours && !__gl.colorPointer) {
        OSReport("%s: no colour array; nothing drawn\n", fn);
        bits = 0;
    }
    if (bits == (GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY)) {
        const u8* clr = __gl.colorPointer + first * 4;
        const f32* tex = __gl.texCoordPointer + first * 2;
        DCStoreRange(const_cast<u8*>(clr), count * 4);
        DCStoreRange(const_cast<f32*>(tex), count * 8);
        PPCSync();
        GXSetArray(GX_VA_CLR0, clr, 4);
        GXSetArray(GX_VA_TEX0, tex, 8);
        GXBegin((GXPrimitive)prim, GX_VTXFMT0, (u16)count);
        Indices(count, indices);
        GXEnd();
    } else if (bits == GL_TEXTURE_COORD_ARRAY) {
        const f32* tex = __gl.texCoordPointer + first * 2;
        DCStoreRange(const_cast<f32*>(tex), count * 8);
        PPCSync();
        GXSetArray(GX_VA_TEX0, tex, 8);
        // Without a colour array each vertex carries the current colour itself. The descriptor
        // must return to GX_INDEX16 after GXEnd, because Indices sends colour as an index.
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        const GXColor c = __gl.vertexColor;
        GXBegin((GXPrimitive)prim, GX_VTXFMT0, (u16)count);
        for (u32 k = 0; k < count; ++k) {
            u16 i = indices ? indices[k] : (u16)k;
            GXPosition1x16(i);
            GXColor4u8(c.r, c.g, c.b, c.a);
            GXTexCoord1x16(i);
        }
        GXEnd();
        GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    }
    ResetGXStates(false);
}
} // namespace

// A negative first is taken as 0.
void glDrawArrays(unsigned long prim, int first, unsigned long count) {
    DrawClientArrays("glDrawArrays", prim, first > 0 ? (u32)first : 0u, (u32)count, nullptr);
}

// Indices are read as 16-bit values whatever type is passed.
void glDrawElements(unsigned long prim, unsigned long count, unsigned long, const void* indices) {
    if (!indices) {
        OSReport("glDrawElements: no indices; nothing drawn\n");
        return;
    }
    DrawClientArrays("glDrawElements", prim, 0, (u32)count, static_cast<const u16*>(indices));
}

void wiiglSetDummyColorArray() {
    GXSetArray(GX_VA_CLR0, __gl.whiteColors, 4);
}

void _glVertexArray_Init() {
    __gl.vertexColor = GXColor{0xFF, 0xFF, 0xFF, 0xFF};
    __gl.currentNormal[0] = 0, __gl.currentNormal[1] = 0, __gl.currentNormal[2] = 1;
    __gl.clientBits = 0;
    __gl.vertexPointer = nullptr;
    __gl.colorPointer = nullptr;
    __gl.texCoordPointer = nullptr;
    for (GLVertexBufferSet& s : __gl.vertexSets) {
        if (s.positions) continue; // the buffers live for the process
        s.positions = static_cast<f32*>(_Mem2_AllocAlign(kImmediateVertices * 12, ALIGN_32));
        s.colors = static_cast<u8*>(_Mem2_AllocAlign(kImmediateVertices * 4, ALIGN_32));
        s.texCoords = static_cast<f32*>(_Mem2_AllocAlign(kImmediateVertices * 8, ALIGN_32));
        // If one buffer is missing the whole set is cleared, so testing positions alone tells the
        // other functions whether all three exist.
        if (!s.positions || !s.colors || !s.texCoords) s = GLVertexBufferSet{};
    }
    __gl.vertexSet = 0;
    __gl.writePosition = 0;
    __gl.primitive = GX_POINTS;
    _glVertexFormat_Flush();
}

void _glVertexArray_Reset() {
    // Taken before the switch, because Set() follows __gl.vertexSet and would name the new set
    // afterwards.
    const GLVertexBufferSet& old = Set();
    __gl.vertexSet ^= 1;
    __gl.writePosition = 0;
    if (!sInBeginEnd) return;
    // A primitive left open across the swap goes on at the start of the other set, its vertices with it.
    OSReport("_glVertexArray_Reset: a glBegin is open across the buffer swap\n");
    // An open primitive of 6 vertices at 200 is copied to 0 to 5 of the other set, and the next
    // vertex goes to 6. After an overflow there is nothing to carry over.
    const u32 start = sPrimitiveStart, open = sOverflow ? 0 : numVertsThisBeginEnd;
    sPrimitiveStart = 0;
    if (!Set().positions) {
        // Without buffers in the new set the primitive cannot go on; glEnd will report and drop
        // it.
        sOverflow = true;
        return;
    }
    if (open) CopyVertices(old, start, Set(), 0, open);
    __gl.writePosition = (u16)open;
}

// Points GX's position, colour and texture-coordinate arrays back at the immediate buffers
// after a foreign renderer used GX.
void _glVertexBuffer_Reset() {
    if (Set().positions) PointArrays(__gl.writePosition);
}

// Clearing switches every attribute off, so only position is described until a draw calls
// SetupGeometryFormat.
void _glVertexFormat_Flush() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
}
