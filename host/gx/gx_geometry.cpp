// GX vertex input: descriptors, attribute formats, arrays, GXBegin/GXEnd with immediate writes,
// and the vertex decoder shared with display lists. The command stream (immediate writes and
// display lists) is big-endian, as the console's FIFO; arrays in memory hold the host's own
// byte order (the engine writes them with the CPU, loaders convert them once), except colours,
// which are bytes R, G, B, A in memory order.
#include <cstring>
#include <vector>

#include "host/gx/gx_internal.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// One attribute of a vertex as MakePlan works it out from the descriptor and the format, once per
// draw, so the vertex loop looks up no state. An NBT normal appears here under GX_VA_NRM.
struct AttrPlan {
    u8 attr;
    u8 type; // GXAttrType
    u8 cnt;
    u8 comp;
    u8 frac;
    // For an indexed attribute this is the size of the index; ElementBytes gives the size of what
    // the index points at.
    u8 size; // bytes in the stream
    f32 scale; // of whole-number components
};

// The primitive being written between GXBegin and GXEnd, as the same big-endian bytes a display
// list would hold.
struct Immediate {
    bool open = false;
    u32 prim = 0, fmt = 0, count = 0;
    HostBuffer<u8> bytes; // sized for the vertices GXBegin announced; grows past them
    // The end of the written data. bytes may be longer, as it is sized ahead and its old contents
    // are not cleared.
    size_t used = 0;
    bool warnedOutside = false;
};
Immediate sImm;
HostBuffer<GXHostVertex> sVerts;
bool sWarnedNoContext = false;

u32 CompBytes(u32 type) {
    return type == GX_F32 ? 4 : (type == GX_U16 || type == GX_S16) ? 2 : 1;
}

u32 ColorBytes(u32 type) {
    switch (type) {
    case GX_RGB565:
    case GX_RGBA4:
        return 2;
    case GX_RGB8:
    case GX_RGBA6:
        return 3;
    default:
        return 4;
    }
}

// Bytes of one attribute held in the stream itself: a position of three GX_S16 takes 3 * 2 = 6, a
// normal with binormal and tangent in GX_S8 takes 9 * 1 = 9.
u32 DirectBytes(u32 attr, const GXAttrFmt& f) {
    if (attr <= GX_VA_TEX7MTXIDX) return 1;
    if (attr == GX_VA_POS) return (f.cnt == GX_POS_XY ? 2 : 3) * CompBytes(f.type);
    if (attr == GX_VA_NRM || attr == GX_VA_NBT) return (f.cnt == GX_NRM_XYZ ? 3 : 9) * CompBytes(f.type);
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return ColorBytes(f.type);
    return (f.cnt == GX_TEX_S ? 1 : 2) * CompBytes(f.type);
}

// The attributes a vertex carries, in the order the stream holds them.
int MakePlan(u32 fmt, AttrPlan* plan) {
    const GXState& s = GXState_Get();
    int n = 0;
    // The loop runs in the order of the attribute numbers, which is the stream's order. Decode
    // walks the data by adding up the sizes, so a changed order would misread what follows.
    for (u32 a = GX_VA_PNMTXIDX; a <= GX_VA_TEX7; ++a) {
        u32 type = s.vtxDesc[a];
        u32 src = a;
        // The NBT descriptor counts only while the plain normal is off. The plan entry still goes
        // in the normal's place in the stream.
        if (a == GX_VA_NRM && type == GX_NONE && s.vtxDesc[GX_VA_NBT] != GX_NONE) {
            type = s.vtxDesc[GX_VA_NBT];
            src = GX_VA_NBT;
        }
        if (type == GX_NONE) continue;
        // Read from the normal's entry even for NBT, which works because GXSetVtxAttrFmt copies an
        // NBT format there.
        const GXAttrFmt& f = s.vtxFmt[fmt][a];
        AttrPlan& p = plan[n++];
        p.attr = (u8)a;
        // Matrix indices stand in the stream themselves, whatever kind of descriptor switched them
        // on.
        p.type = (u8)(a <= GX_VA_TEX7MTXIDX ? GX_DIRECT : type);
        // An NBT descriptor carries nine components even when the format names only a plain
        // normal, so the count is raised to keep the size right.
        p.cnt = src == GX_VA_NBT && f.cnt == GX_NRM_XYZ ? (u8)GX_NRM_NBT : f.cnt;
        p.comp = f.type;
        p.frac = f.frac;
        // Normals have a fixed scale and ignore frac: 64 in GX_S8 and 16384 in GX_S16 both give
        // 1.0. The others divide by 2 to the power frac: 384 with frac 8 gives 1.5.
        p.scale = a == GX_VA_NRM ? (p.comp == GX_S8 || p.comp == GX_U8 ? 1.0f / 64 : 1.0f / 16384)
                                 : 1.0f / (f32)(1u << (p.frac & 31));
        u32 idxBytes = p.type == GX_INDEX8 ? 1 : 2;
        // With GX_NRM_NBT3 the normal, binormal and tangent have an index each, so 16-bit indices
        // take 6 bytes. Decode uses the first and steps over the rest.
        if (p.type == GX_DIRECT)
            p.size = (u8)DirectBytes(a, {p.cnt, p.comp, p.frac});
        else
            p.size = (u8)(a == GX_VA_NRM && p.cnt == GX_NRM_NBT3 ? 3 * idxBytes : idxBytes);
    }
    return n;
}

// BE is for the command stream, the other way for arrays in host order. The bytes are copied with
// memcpy because neither source has to be aligned.
template <bool BE> u16 Load16(const u8* p) {
    if (BE) return (u16)(p[0] << 8 | p[1]);
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
u16 Load16(const u8* p, bool be) {
    return be ? Load16<true>(p) : Load16<false>(p);
}

template <bool BE> u32 Load32(const u8* p) {
    if (BE) return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// n components of one type; whole numbers are scaled, floats are not.
template <bool BE> void LoadComps(const u8* p, u32 type, u32 n, f32 scale, f32* out) {
    switch (type) {
    case GX_U8:
        for (u32 i = 0; i < n; ++i)
            out[i] = (f32)p[i] * scale;
        break;
    case GX_S8:
        for (u32 i = 0; i < n; ++i)
            out[i] = (f32)(s8)p[i] * scale;
        break;
    case GX_U16:
        for (u32 i = 0; i < n; ++i)
            out[i] = (f32)Load16<BE>(p + i * 2) * scale;
        break;
    case GX_S16:
        for (u32 i = 0; i < n; ++i)
            out[i] = (f32)(s16)Load16<BE>(p + i * 2) * scale;
        break;
    // A float is put into host order as an integer first and only then copied into an f32, so that
    // swapped bytes are never handled as a float.
    default: {
        const u32 step = CompBytes(type);
        const f32 mul = type == GX_F32 ? 1.0f : scale;
        for (u32 i = 0; i < n; ++i) {
            const u32 bits = Load32<BE>(p + i * step);
            f32 f;
            std::memcpy(&f, &bits, 4);
            out[i] = f * mul;
        }
    }
    }
}

void LoadColor(const u8* p, u32 type, bool be, u8* out) {
    // The top bits are repeated below so that the full value reaches 255: 31 gives 248 | 7 = 255,
    // and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
    auto x5 = [](u32 v) { return (u8)(v << 3 | v >> 2); };
    auto x6 = [](u32 v) { return (u8)(v << 2 | v >> 4); };
    switch (type) {
    case GX_RGB565: {
        u32 v = Load16(p, be);
        out[0] = x5(v >> 11 & 31), out[1] = x6(v >> 5 & 63), out[2] = x5(v & 31), out[3] = 255;
        break;
    }
    // The two differ only in the stream, where GX_RGBX8 takes a fourth byte that is not used;
    // alpha is opaque for both.
    case GX_RGB8:
    case GX_RGBX8:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        break;
    case GX_RGBA4: {
        u32 v = Load16(p, be);
        // Times 17 repeats the four bits in both halves of the byte: 10 gives 170 (0xAA), 15 gives
        // 255.
        out[0] = (u8)((v >> 12 & 15) * 17), out[1] = (u8)((v >> 8 & 15) * 17);
        out[2] = (u8)((v >> 4 & 15) * 17), out[3] = (u8)((v & 15) * 17);
        break;
    }
    case GX_RGBA6: {
        // Four 6-bit values packed across three bytes, red highest. The bytes are joined in memory
        // order for the stream and arrays alike, so be plays no part.
        u32 v = (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
        out[0] = x6(v >> 18 & 63), out[1] = x6(v >> 12 & 63), out[2] = x6(v >> 6 & 63), out[3] = x6(v & 63);
        break;
    }
    default:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        break;
    }
}

// Reads one attribute's values from p (the stream when direct, an array when indexed).
template <bool BE> void LoadAttr(const AttrPlan& a, const u8* p, GXHostVertex* v) {
    if (a.attr == GX_VA_POS) {
        // A two-component position leaves z at 0.
        f32 t[3] = {0, 0, 0};
        LoadComps<BE>(p, a.comp, a.cnt == GX_POS_XY ? 2 : 3, a.scale, t);
        std::memcpy(v->pos, t, sizeof t);
    } else if (a.attr == GX_VA_NRM) {
        // Only the first three components are kept; a binormal and tangent that follow are passed
        // over by the attribute's size in Decode.
        LoadComps<BE>(p, a.comp, 3, a.scale, v->nrm);
    } else if (a.attr == GX_VA_CLR0 || a.attr == GX_VA_CLR1) {
        LoadColor(p, a.comp, BE, v->clr[a.attr - GX_VA_CLR0]);
    } else if (a.attr >= GX_VA_TEX0) {
        f32 t[2] = {0, 0};
        LoadComps<BE>(p, a.comp, a.cnt == GX_TEX_S ? 1 : 2, a.scale, t);
        std::memcpy(v->tex[a.attr - GX_VA_TEX0], t, sizeof t);
    }
}

// Bytes Decode reads from an array for one index, used to record the range read. A normal counts
// three components even when the array holds nine.
u32 ElementBytes(const AttrPlan& a) {
    if (a.attr == GX_VA_POS) return (a.cnt == GX_POS_XY ? 2 : 3) * CompBytes(a.comp);
    if (a.attr == GX_VA_NRM) return 3 * CompBytes(a.comp);
    if (a.attr == GX_VA_CLR0 || a.attr == GX_VA_CLR1) return ColorBytes(a.comp);
    return (a.cnt == GX_TEX_S ? 1 : 2) * CompBytes(a.comp);
}

// How an attribute is read: the common array layouts copied as they are, the rest by LoadAttr.
enum class Read : u8 { kMatrix, kSkip, kDirect, kIndexed, kPosXYZ, kTexST, kRGBA8 };

// The choice ReadOf makes for one attribute, taken once before the vertex loop so that the loop
// only switches on it.
struct AttrRead {
    Read how;
    u8 size;                     // bytes in the stream
    u8 slot;                     // texture coordinate or colour number
    const GXArrayBinding* array; // indexed: its binding (base null: nothing read)
};

Read ReadOf(const GXState& s, const AttrPlan& a, const GXArrayBinding** array) {
    *array = nullptr;
    if (a.attr == GX_VA_PNMTXIDX) return Read::kMatrix;
    if (a.attr <= GX_VA_TEX7MTXIDX)
        return Read::kSkip; // texture matrix indices: used by texture-coordinate generation
    if (a.type == GX_DIRECT) return Read::kDirect;
    // A normal switched on through the NBT descriptor looks for its array under GX_VA_NBT first
    // and falls back to the one bound as the plain normal when that has no base.
    const u32 arrayAttr =
        a.attr == GX_VA_NRM && s.vtxDesc[GX_VA_NRM] == GX_NONE ? (u32)GX_VA_NBT : (u32)a.attr;
    *array = s.arrays[arrayAttr].base ? &s.arrays[arrayAttr] : &s.arrays[a.attr];
    // Plain copies are possible only from here on, where the attribute is indexed: arrays are in
    // host order, while direct floats in the stream need their bytes swapped.
    if (a.attr == GX_VA_POS && a.comp == GX_F32 && a.cnt == GX_POS_XYZ) return Read::kPosXYZ;
    if (a.attr >= GX_VA_TEX0 && a.comp == GX_F32 && a.cnt == GX_TEX_ST) return Read::kTexST;
    if ((a.attr == GX_VA_CLR0 || a.attr == GX_VA_CLR1) && a.comp == GX_RGBA8) return Read::kRGBA8;
    return Read::kIndexed;
}

// Turns count stream vertices into host vertices. It does no bounds check on data, so callers
// first let PlanFor confirm that the bytes are there. With reads given, it also notes which part
// of each array was used.
void Decode(const AttrPlan* plan, int n, u32 count, const u8* data, GXHostVertex* out, GXArrayRead* reads) {
    const GXState& s = GXState_Get();
    // What a vertex holds for attributes it does not carry: normal (0, 0, 1), white opaque
    // colours, zero texture coordinates and the current matrix.
    GXHostVertex blank;
    std::memset(&blank, 0, sizeof blank);
    blank.nrm[2] = 1;
    std::memset(blank.clr, 255, sizeof blank.clr);
    blank.pnmtx = (f32)s.currentMtx;
    AttrRead how[GX_VA_MAX_ATTR];
    for (int k = 0; k < n; ++k) {
        const AttrPlan& a = plan[k];
        how[k].how = ReadOf(s, a, &how[k].array);
        how[k].size = a.size;
        how[k].slot = (u8)(a.attr >= GX_VA_TEX0 ? a.attr - GX_VA_TEX0 : a.attr == GX_VA_CLR1 ? 1 : 0);
    }
    for (u32 i = 0; i < count; ++i) {
        GXHostVertex v = blank;
        for (int k = 0; k < n; ++k) {
            const AttrPlan& a = plan[k];
            const AttrRead& r = how[k];
            switch (r.how) {
            case Read::kMatrix:
                // An index above 61 is replaced by 0, so 61 stays 61 and 62 becomes 0.
                v.pnmtx = (f32)(data[0] <= 61 ? data[0] : 0);
                break;
            case Read::kSkip:
                break;
            case Read::kDirect:
                LoadAttr<true>(a, data, &v);
                break;
            default: {
                // Indices are big-endian like the rest of the stream, though the array they point
                // into is in host order.
                const u32 idx = a.type == GX_INDEX8 ? data[0] : Load16<true>(data);
                const GXArrayBinding& b = *r.array;
                // Without an array the attribute keeps its default. The break leaves only the
                // switch, so the index is still stepped over below.
                if (!b.base) break;
                const u8* at = b.base + (size_t)idx * b.stride;
                if (r.how == Read::kPosXYZ)
                    std::memcpy(v.pos, at, sizeof v.pos);
                else if (r.how == Read::kTexST)
                    std::memcpy(v.tex[r.slot], at, sizeof v.tex[0]);
                else if (r.how == Read::kRGBA8)
                    std::memcpy(v.clr[r.slot], at, sizeof v.clr[0]);
                else
                    LoadAttr<false>(a, at, &v);
                if (reads) {
                    GXArrayRead& w = reads[a.attr];
                    u32 bytes = ElementBytes(a);
                    // A null base marks an entry not used yet, so entries have to start out
                    // cleared. Indices 7, 3, 9 give lo and hi 7 at first, then lo 3, then hi 9.
                    if (!w.base) w = {b.base, b.stride, idx, idx, bytes};
                    w.lo = idx < w.lo ? idx : w.lo;
                    w.hi = idx > w.hi ? idx : w.hi;
                    w.bytes = bytes > w.bytes ? bytes : w.bytes;
                }
            }
            }
            // Done for skipped attributes too, or the next one would be read from the wrong place.
            data += r.size;
        }
        // The vertex is built in a local and stored once, so out, which may be mapped GL memory,
        // is written and never read back.
        std::memcpy(&out[i], &v, sizeof v);
    }
}

GXVertexInfo InfoOf(const AttrPlan* plan, int n) {
    GXVertexInfo info{};
    for (int k = 0; k < n; ++k) {
        u32 a = plan[k].attr;
        if (a == GX_VA_NRM) info.hasNrm = true;
        if (a == GX_VA_CLR0 || a == GX_VA_CLR1) info.hasClr[a - GX_VA_CLR0] = true;
        // One bit per coordinate set: GX_VA_TEX0 and GX_VA_TEX2 together give 1 | 4 = 5.
        if (a >= GX_VA_TEX0 && a <= GX_VA_TEX7) info.texMask |= (u8)(1u << (a - GX_VA_TEX0));
    }
    return info;
}

void WarnOutside() {
    // Reported once per run: GXBegin does not reset the flag.
    if (!sImm.warnedOutside) OSReport("GX: vertex data written outside GXBegin/GXEnd is ignored\n");
    sImm.warnedOutside = true;
}

template <u32 N> void Append(const u8 (&bytes)[N]) {
    if (!sImm.open) {
        WarnOutside();
        return;
    }
    const size_t at = sImm.used;
    // Grows only when more is written than GXBegin announced. The extra bytes are kept so that
    // GXEnd can report the true amount and drop the primitive.
    if (at + N > sImm.bytes.size()) sImm.bytes.resize(at + N);
    std::memcpy(sImm.bytes.data() + at, bytes, N);
    sImm.used = at + N;
}

void Put8(u8 v) {
    const u8 b[1] = {v};
    Append(b);
}
void Put16(u16 v) {
    // High byte first, because Decode reads immediate data with the same big-endian loaders as
    // display lists.
    const u8 b[2] = {(u8)(v >> 8), (u8)v};
    Append(b);
}
void Put32(u32 v) {
    const u8 b[4] = {(u8)(v >> 24), (u8)(v >> 16), (u8)(v >> 8), (u8)v};
    Append(b);
}
void PutF(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(v);
}
} // namespace

bool GXGeometry_IsDrawOpcode(u8 op) {
    // The low three bits of a draw opcode hold the vertex format, so the upper bound takes in
    // points with each of the eight formats.
    return op >= GX_QUADS && op <= (GX_POINTS | 7);
}

namespace {
// The plan of a format and the bytes of one of its vertices.
u32 PlanOf(u32 fmt, AttrPlan* plan, int* n) {
    *n = MakePlan(fmt & 7, plan);
    // A one-byte matrix index, a 16-bit position index and a direct GX_RGBA8 colour make 1 + 2 + 4
    // = 7.
    u32 size = 0;
    for (int k = 0; k < *n; ++k)
        size += plan[k].size;
    return size;
}

// The plan of count vertices of a format, when size bytes hold them all: else 0 attributes.
int PlanFor(u32 fmt, u32 count, size_t size, AttrPlan* plan) {
    int n;
    const u32 vsize = PlanOf(fmt, plan, &n);
    // A vertex of no bytes, with all descriptors off, also counts as nothing to draw. Spare bytes
    // after the last vertex are accepted.
    return vsize == 0 || (size_t)count * vsize > size ? 0 : n;
}
} // namespace

u32 GXGeometry_VertexSize(u32 fmt) {
    AttrPlan plan[GX_VA_MAX_ATTR];
    int n;
    return PlanOf(fmt, plan, &n);
}

namespace {
// The GL mode of a primitive and how many of its count vertices it draws (quads: as two triangles
// each).
u32 DrawnVertices(u32 prim, u32 count, GLenum* mode) {
    *mode = GL_TRIANGLES;
    // The mask drops the vertex format from the low bits of the opcode.
    switch (prim & 0xF8) {
    case GX_QUADS:
    case GX_QUADS2:
        // Incomplete quads are dropped: 10 vertices hold 2 quads, drawn as 12 vertices.
        return count / 4 * 6;
    case GX_TRIANGLES:
        // Leftover vertices are dropped: 8 give 6.
        return count - count % 3;
    case GX_TRIANGLESTRIP:
        *mode = GL_TRIANGLE_STRIP;
        return count;
    case GX_TRIANGLEFAN:
        *mode = GL_TRIANGLE_FAN;
        return count;
    case GX_LINES:
        *mode = GL_LINES;
        return count & ~1u;
    case GX_LINESTRIP:
        *mode = GL_LINE_STRIP;
        return count;
    default:
        *mode = GL_POINTS;
        return count;
    }
}

bool IsQuads(u32 prim) {
    return (prim & 0xF8) == GX_QUADS || (prim & 0xF8) == GX_QUADS2;
}
} // namespace

// Decodes a primitive and appends it to out, so several can be gathered in one buffer. Returns how
// many vertices were added, or 0 with out unchanged when there is nothing to draw or data is too
// short.
u32 GXGeometry_Assemble(u32 prim, u32 fmt, u32 count, const u8* data, size_t size,
                        HostBuffer<GXHostVertex>* out, GLenum* mode, GXVertexInfo* info, GXArrayRead* reads,
                        bool quadCorners) {
    if (count == 0) return 0;
    AttrPlan plan[GX_VA_MAX_ATTR];
    const int n = PlanFor(fmt, count, size, plan);
    if (n == 0) return 0;
    *info = InfoOf(plan, n);
    const u32 nv = DrawnVertices(prim, count, mode);
    if (nv == 0) return 0;
    // Kept as an index, not a pointer, because the resize calls below may move the buffer.
    size_t at = out->size();
    if (IsQuads(prim) && quadCorners) {
        // Four corners per quad instead of six vertices; mode still says GL_TRIANGLES. Room for
        // the whole count is needed while decoding, and the incomplete quad is cut off after: 10
        // become 8.
        out->resize(at + count);
        Decode(plan, n, count, data, out->data() + at, reads);
        out->resize(at + count / 4 * 4);
        return count / 4 * 4;
    }
    if (IsQuads(prim)) {
        // The corners are decoded once into the shared scratch buffer and then copied out, as two
        // of each four are used twice.
        sVerts.resize(count);
        Decode(plan, n, count, data, sVerts.data(), reads);
        out->resize(at + nv);
        // Corners 0 1 2 3 become the triangles 0 1 2 and 0 2 3, which share the diagonal and keep
        // the winding.
        static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
        for (u32 q = 0; q < nv / 6; ++q)
            for (int k = 0; k < 6; ++k)
                (*out)[at + q * 6 + k] = sVerts[q * 4 + kOrder[k]];
    } else {
        // vertices past a whole primitive are not drawn but are read, as before
        out->resize(at + count);
        Decode(plan, n, count, data, out->data() + at, reads);
        out->resize(at + nv);
    }
    return nv;
}

// The vertices are decoded straight into the buffer the GL draws them from.
void GXGeometry_Draw(u32 prim, u32 fmt, u32 count, const u8* data, size_t size) {
    // Counted before the checks, so the write position moves on even when the draw is dropped, and
    // a breakpoint after it can still be reached.
    GXFifo_Write(3 + (u32)size);
    if (count == 0) return;
    if (!GXGL_Ready()) {
        if (!sWarnedNoContext) OSReport("GX: no graphics context on this thread; draws are dropped\n");
        sWarnedNoContext = true;
        return;
    }
    AttrPlan plan[GX_VA_MAX_ATTR];
    const int n = PlanFor(fmt, count, size, plan);
    if (n == 0) return;
    GLenum mode;
    const bool quads = IsQuads(prim);
    const u32 drawn = DrawnVertices(prim, count, &mode);
    if (drawn == 0) return;
    const GXVertexInfo info = InfoOf(plan, n);
    GXState& s = GXState_Get();
    GXStats_CountDraw();
    // Decided before state is applied or vertices are mapped, so a draw turned away here costs no
    // GL work in this function.
    if (GXShader_DrawsNothing(s) || !GXWarmUp_Take(s, info, 1u << mode)) return;
    GXGL_ApplyState(&s);
    GXShader_Use(GXShader_Get(s, info), s);
    // Quads are stored as corners, 8 for a count of 10, and not as 12 triangle vertices. Vertices
    // past the last whole primitive are not decoded here, unlike in GXGeometry_Assemble.
    const u32 nv = quads ? count / 4 * 4 : drawn;
    long first;
    GXHostVertex* v = GXGL_MapVertices(nv, &first);
    if (!v) return;
    Decode(plan, n, nv, data, v, nullptr);
    // Has to come before the draw: GL does not allow drawing from a buffer that is mapped in the
    // ordinary way.
    GXGL_UnmapVertices();
    if (quads)
        GXGL_DrawQuadsAt(first, nv / 4);
    else
        GXGL_DrawVerticesAt(mode, first, nv);
}

// ---- descriptors and formats ----------------------------------------------------------------
void GXClearVtxDesc() {
    GX_LOG("GXClearVtxDesc()");
    // Zero stands for GX_NONE, so afterwards a vertex has no attributes and draws nothing until
    // descriptors are set.
    std::memset(GXState_Get().vtxDesc, 0, sizeof GXState_Get().vtxDesc);
    GXFifo_Write(12);
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
    GX_LOG("GXSetVtxDesc(%u,%u)", (u32)attr, (u32)type);
    if (attr >= GX_VA_MAX_ATTR) {
        OSReport("GXSetVtxDesc: unknown attribute %u\n", (u32)attr);
        return;
    }
    GXState_Get().vtxDesc[attr] = (u8)(type & 3);
    GXFifo_Write(12);
}

void GXSetVtxDescv(const GXVtxDescList* list) {
    for (; list->attr != GX_VA_NULL; ++list)
        GXSetVtxDesc(list->attr, list->type);
}

void GXGetVtxDesc(GXAttr attr, GXAttrType* type) {
    *type = attr < GX_VA_MAX_ATTR ? (GXAttrType)GXState_Get().vtxDesc[attr] : GX_NONE;
}

// The list needs room for GX_VA_MAX_ATTR + 1 entries. The closing GX_VA_NULL lets it go straight
// back into GXSetVtxDescv.
void GXGetVtxDescv(GXVtxDescList* list) {
    const GXState& s = GXState_Get();
    for (u32 a = 0; a < GX_VA_MAX_ATTR; ++a)
        list[a] = {(GXAttr)a, (GXAttrType)s.vtxDesc[a]};
    list[GX_VA_MAX_ATTR] = {GX_VA_NULL, GX_NONE};
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac) {
    GX_LOG("GXSetVtxAttrFmt(%u,%u,%u,%u,%u)", (u32)fmt, (u32)attr, (u32)cnt, (u32)type, frac);
    if (fmt >= GX_MAX_VTXFMT || attr >= GX_VA_MAX_ATTR) {
        OSReport("GXSetVtxAttrFmt: bad format %u or attribute %u\n", (u32)fmt, (u32)attr);
        return;
    }
    GXState& s = GXState_Get();
    // frac is kept within 0 to 31, the range MakePlan can shift by.
    GXAttrFmt f = {(u8)cnt, (u8)type, (u8)(frac & 31)};
    s.vtxFmt[fmt][attr] = f;
    // MakePlan reads the normal's entry for both kinds, so whichever of the two was set last
    // applies.
    if (attr == GX_VA_NBT) s.vtxFmt[fmt][GX_VA_NRM] = f;
    GXFifo_Write(10);
}

void GXSetVtxAttrFmtv(GXVtxFmt fmt, const GXVtxAttrFmtList* list) {
    for (; list->attr != GX_VA_NULL; ++list)
        GXSetVtxAttrFmt(fmt, list->attr, list->cnt, list->compType, list->frac);
}

void GXGetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt* cnt, GXCompType* type, u8* frac) {
    // The format number wraps to 0 to 7, and an unknown attribute reads entry 0 instead of running
    // past the table.
    const GXAttrFmt& f = GXState_Get().vtxFmt[fmt & 7][attr < GX_VA_MAX_ATTR ? (u32)attr : 0u];
    *cnt = (GXCompCnt)f.cnt;
    *type = (GXCompType)f.type;
    *frac = f.frac;
}

void GXSetArray(GXAttr attr, const void* base, u8 stride) {
    GX_LOG("GXSetArray(%u,%u)", (u32)attr, stride);
    if (attr >= GX_VA_MAX_ATTR) {
        OSReport("GXSetArray: unknown attribute %u\n", (u32)attr);
        return;
    }
    // Only the address and stride are kept. The elements are read when a primitive is decoded, so
    // the memory must stay valid until then.
    GXState_Get().arrays[attr] = {static_cast<const u8*>(base), stride};
    GXFifo_Write(10);
}

void GXInvalidateVtxCache() {
    GX_LOG("GXInvalidateVtxCache()");
    GXFifo_Write(1);
}

// ---- immediate mode -------------------------------------------------------------------------
void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 nverts) {
    // The new primitive still replaces the old one, whose bytes are lost without being drawn.
    if (sImm.open) OSReport("GXBegin: the previous GXBegin was not ended\n");
    sImm.open = true;
    sImm.prim = type;
    sImm.fmt = fmt & 7;
    sImm.count = nverts;
    sImm.used = 0;
    // Sized from the descriptors as they are now. GXEnd works the size out again, so they should
    // stay the same in between.
    sImm.bytes.resize((size_t)GXGeometry_VertexSize(sImm.fmt) * nverts);
}

void GXEnd() {
    if (!sImm.open) return;
    // Closed before the checks, so a dropped primitive does not leave the next GXBegin
    // complaining.
    sImm.open = false;
    u32 vsize = GXGeometry_VertexSize(sImm.fmt);
    size_t want = (size_t)vsize * sImm.count;
    if (!GXGeometry_IsDrawOpcode((u8)sImm.prim)) {
        OSReport("GXEnd: unknown primitive 0x%02X\n", sImm.prim);
        return;
    }
    // The amount must match exactly: 3 vertices of three floats and a GX_RGBA8 colour need 3 * 16
    // = 48 bytes. One missing value would shift all that follow it.
    if (sImm.used != want) {
        OSReport("GXEnd: %zu bytes of vertex data for %u vertices of %u bytes; the primitive is dropped\n",
                 sImm.used, sImm.count, vsize);
        return;
    }
    GXGeometry_Draw(sImm.prim, sImm.fmt, sImm.count, sImm.bytes.data(), sImm.used);
}

// This and the writers below append raw values without looking at the descriptors. The caller has
// to pick those that fit the types and formats set, in the stream's order.
void GXPosition3f32(f32 x, f32 y, f32 z) {
    PutF(x), PutF(y), PutF(z);
}
void GXPosition2f32(f32 x, f32 y) {
    PutF(x), PutF(y);
}
void GXPosition3s16(s16 x, s16 y, s16 z) {
    // The cast keeps the bits, so -1 goes out as FF FF and is read back as signed by LoadComps.
    Put16((u16)x), Put16((u16)y), Put16((u16)z);
}
void GXPosition2s16(s16 x, s16 y) {
    Put16((u16)x), Put16((u16)y);
}
void GXPosition3u16(u16 x, u16 y, u16 z) {
    Put16(x), Put16(y), Put16(z);
}
void GXPosition3s8(s8 x, s8 y, s8 z) {
    Put8((u8)x), Put8((u8)y), Put8((u8)z);
}
void GXPosition3u8(u8 x, u8 y, u8 z) {
    Put8(x), Put8(y), Put8(z);
}
// An index is written like any other value; only the descriptor makes Decode treat it as one.
void GXPosition1x16(u16 index) {
    Put16(index);
}
void GXPosition1x8(u8 index) {
    Put8(index);
}
void GXNormal3f32(f32 x, f32 y, f32 z) {
    PutF(x), PutF(y), PutF(z);
}
void GXNormal3s16(s16 x, s16 y, s16 z) {
    Put16((u16)x), Put16((u16)y), Put16((u16)z);
}
void GXNormal3s8(s8 x, s8 y, s8 z) {
    Put8((u8)x), Put8((u8)y), Put8((u8)z);
}
void GXNormal1x16(u16 index) {
    Put16(index);
}
void GXNormal1x8(u8 index) {
    Put8(index);
}
void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
    Put8(r), Put8(g), Put8(b), Put8(a);
}
void GXColor3u8(u8 r, u8 g, u8 b) {
    Put8(r), Put8(g), Put8(b);
}
// Red is in the top byte, so 0x11223344 writes the same bytes as GXColor4u8(0x11, 0x22, 0x33,
// 0x44).
void GXColor1u32(u32 rgba) {
    Put32(rgba);
}
// The bits go out unchanged; the colour format decides whether LoadColor splits them as GX_RGB565
// or GX_RGBA4.
void GXColor1u16(u16 packed) {
    Put16(packed);
}
void GXColor1x16(u16 index) {
    Put16(index);
}
void GXColor1x8(u8 index) {
    Put8(index);
}
void GXTexCoord2f32(f32 s, f32 t) {
    PutF(s), PutF(t);
}
void GXTexCoord1f32(f32 s) {
    PutF(s);
}
void GXTexCoord2s16(s16 s, s16 t) {
    Put16((u16)s), Put16((u16)t);
}
void GXTexCoord2u16(u16 s, u16 t) {
    Put16(s), Put16(t);
}
void GXTexCoord2s8(s8 s, s8 t) {
    Put8((u8)s), Put8((u8)t);
}
void GXTexCoord2u8(u8 s, u8 t) {
    Put8(s), Put8(t);
}
void GXTexCoord1x16(u16 index) {
    Put16(index);
}
void GXTexCoord1x8(u8 index) {
    Put8(index);
}
// Matrix indices come first in a vertex, so this is called before the position.
void GXMatrixIndex1u8(u8 index) {
    Put8(index);
}
