// GXCallDisplayList: runs a list of GX commands (see docs/gx-display-lists.md). The whole list is
// checked against the current vertex descriptor before anything is drawn; a list that does not
// fit (unknown opcode, a draw running past the end) is refused with a report.
//
// A list is decoded once: its host vertices stay in a GL buffer of their own, kept while the
// list's bytes, the vertex descriptor and formats, the current matrix and every array element the
// list reads are as they were at the decode (the game may rewrite any of them in place, so each
// call compares them with a copy taken then). Lists not called for a while are dropped.
#include <cstring>
#include <unordered_map>

#include "host/gx/gx_internal.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// Walks the list; with draw set, draws each primitive. Answers false (after a report) when the
// bytes do not form a valid list under the current descriptor.
bool Walk(const u8* list, u32 nbytes, bool draw) {
    u32 pos = 0;
    while (pos < nbytes) {
        u8 op = list[pos];
        if (op == GX_NOP || op == GX_CMD_INVL_VC) {
            ++pos;
            continue;
        }
        if (!GXGeometry_IsDrawOpcode(op)) {
            OSReport("GXCallDisplayList: unknown command 0x%02X at byte %u of %u; the list is refused\n", op,
                     pos, nbytes);
            return false;
        }
        if (nbytes - pos < 3) {
            OSReport("GXCallDisplayList: draw at byte %u has no vertex count; the list is refused\n", pos);
            return false;
        }
        u32 count = (u32)list[pos + 1] << 8 | list[pos + 2];
        u32 fmt = op & 7;
        u32 vsize = GXGeometry_VertexSize(fmt);
        u64 need = (u64)count * vsize;
        if (count > 0 && vsize == 0) {
            OSReport(
                "GXCallDisplayList: draw at byte %u with no attributes in the vertex descriptor; the list is "
                "refused\n",
                pos);
            return false;
        }
        if (need > nbytes - pos - 3) {
            OSReport(
                "GXCallDisplayList: draw at byte %u needs %llu bytes for %u vertices of %u bytes, %u remain; "
                "the list is refused\n",
                pos, (unsigned long long)need, count, vsize, nbytes - pos - 3);
            return false;
        }
        if (draw) GXGeometry_Draw(op & 0xF8, fmt, count, list + pos + 3, (size_t)need);
        pos += 3 + (u32)need;
    }
    return true;
}

// Array bytes a kept list may compare; a list reading more is decoded at every call.
constexpr size_t kMaxArrayCopy = (size_t)4 << 20;
// Display copies (frames) a kept list survives without being called.
constexpr u32 kKeepFrames = 120;

struct ArrayCopy {
    u32 attr;
    GXArrayRead read;
    HostVector<u8> bytes; // elements lo..hi as they were
};

struct Run {
    GLenum mode;
    u32 first, count;
};

struct Entry {
    HostVector<u8> list;
    u8 vtxDesc[GX_VA_MAX_ATTR];
    GXAttrFmt vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    u32 currentMtx;
    HostVector<ArrayCopy> arrays;
    HostVector<Run> runs;
    GXVertexInfo info;
    u32 draws;     // primitives drawn (statistics)
    u32 fifoBytes; // command bytes of the draws
    GLuint vao = 0, vbo = 0;
    u32 lastUsed;
};

using Cache = std::unordered_map<const void*, Entry*, std::hash<const void*>, std::equal_to<const void*>,
                                 HostAlloc<std::pair<const void* const, Entry*>>>;
Cache* sCache;
u32 sLastSweep;
HostBuffer<GXHostVertex> sVerts;

size_t CopyBytes(const GXArrayRead& r) {
    return (size_t)(r.hi - r.lo) * r.stride + r.bytes;
}

// The array an indexed attribute reads now (base null: none), as the decoder resolves it.
GXArrayBinding ArrayOf(const GXState& s, u32 attr) {
    u32 arrayAttr = attr == GX_VA_NRM && s.vtxDesc[GX_VA_NRM] == GX_NONE ? (u32)GX_VA_NBT : attr;
    return s.arrays[arrayAttr].base ? s.arrays[arrayAttr] : s.arrays[attr];
}

bool Indexed(const GXState& s, u32 attr) {
    u32 type = s.vtxDesc[attr];
    if (attr == GX_VA_NRM && type == GX_NONE) type = s.vtxDesc[GX_VA_NBT];
    return type == GX_INDEX8 || type == GX_INDEX16;
}

bool Valid(const Entry& e, const u8* list, u32 nbytes) {
    const GXState& s = GXState_Get();
    if (e.list.size() != nbytes || std::memcmp(e.list.data(), list, nbytes) != 0) return false;
    if (std::memcmp(e.vtxDesc, s.vtxDesc, sizeof e.vtxDesc) != 0) return false;
    if (std::memcmp(e.vtxFmt, s.vtxFmt, sizeof e.vtxFmt) != 0) return false;
    if (e.currentMtx != s.currentMtx) return false;
    // the same descriptor: the same indexed attributes, each kept with its array
    for (const ArrayCopy& a : e.arrays) {
        GXArrayBinding b = ArrayOf(s, a.attr);
        if (b.base != a.read.base || b.stride != a.read.stride) return false;
        if (!a.bytes.empty() &&
            std::memcmp(a.bytes.data(), a.read.base + (size_t)a.read.lo * a.read.stride, a.bytes.size()) != 0)
            return false;
    }
    return true;
}

// Decodes the (checked) list into e; answers false when it cannot be kept (it reads too much of
// an array to copy).
bool Build(Entry* e, const u8* list, u32 nbytes) {
    const GXState& s = GXState_Get();
    GXArrayRead reads[GX_VA_MAX_ATTR] = {};
    sVerts.clear();
    e->runs.clear();
    e->draws = 0;
    e->fifoBytes = 0;
    e->info = {};
    u32 pos = 0;
    while (pos < nbytes) {
        u8 op = list[pos];
        if (op == GX_NOP || op == GX_CMD_INVL_VC) {
            ++pos;
            continue;
        }
        u32 count = (u32)list[pos + 1] << 8 | list[pos + 2];
        u32 fmt = op & 7;
        u32 need = count * GXGeometry_VertexSize(fmt);
        e->fifoBytes += 3 + need;
        GLenum mode;
        GXVertexInfo info;
        size_t first = sVerts.size();
        u32 nv =
            GXGeometry_Assemble(op & 0xF8, fmt, count, list + pos + 3, need, &sVerts, &mode, &info, reads);
        pos += 3 + need;
        if (nv == 0) continue;
        e->info = info;
        ++e->draws;
        // lists of separate primitives run on in one draw
        bool separate = mode == GL_TRIANGLES || mode == GL_LINES || mode == GL_POINTS;
        if (separate && !e->runs.empty() && e->runs.back().mode == mode)
            e->runs.back().count += nv;
        else
            e->runs.push_back({mode, (u32)first, nv});
    }
    e->arrays.clear();
    for (u32 a = GX_VA_POS; a <= GX_VA_TEX7; ++a) {
        if (!Indexed(s, a)) continue;
        GXArrayBinding b = ArrayOf(s, a);
        ArrayCopy c{a, {b.base, b.stride, 0, 0, 0}, {}};
        if (b.base && reads[a].base) {
            if (CopyBytes(reads[a]) > kMaxArrayCopy) return false;
            c.read = reads[a];
            const u8* at = b.base + (size_t)reads[a].lo * b.stride;
            c.bytes.assign(at, at + CopyBytes(reads[a]));
        }
        e->arrays.push_back(std::move(c));
    }
    e->list.assign(list, list + nbytes);
    std::memcpy(e->vtxDesc, s.vtxDesc, sizeof e->vtxDesc);
    std::memcpy(e->vtxFmt, s.vtxFmt, sizeof e->vtxFmt);
    e->currentMtx = s.currentMtx;
    if (!e->vao) GXGL_MakeVertexArray(&e->vao, &e->vbo);
    GXGL_UseVertexArray(e->vao, e->vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sVerts.size() * sizeof(GXHostVertex)), sVerts.data(),
                 GL_STATIC_DRAW);
    GXStats_CountListDecode();
    return true;
}

void Drop(Entry* e) {
    if (e->vao) {
        glDeleteVertexArrays(1, &e->vao);
        glDeleteBuffers(1, &e->vbo);
        GXGL_BindEfb();
    }
    e->~Entry();
    std::free(e);
}

// Drops the lists not called for kKeepFrames display copies.
void Sweep() {
    u32 frame = GXStats_DisplayCopies();
    if (frame - sLastSweep < kKeepFrames) return;
    sLastSweep = frame;
    for (auto it = sCache->begin(); it != sCache->end();) {
        if (frame - it->second->lastUsed > kKeepFrames) {
            Drop(it->second);
            it = sCache->erase(it);
        } else {
            ++it;
        }
    }
}

void Draw(const Entry& e) {
    GXFifo_Write(e.fifoBytes);
    if (e.runs.empty()) return;
    for (u32 i = 0; i < e.draws; ++i)
        GXStats_CountDraw();
    GXState& s = GXState_Get();
    if (GXShader_DrawsNothing(s)) return;
    u32 modes = 0;
    for (const Run& r : e.runs)
        modes |= 1u << r.mode;
    if (!GXWarmUp_Take(s, e.info, modes)) return;
    GXGL_ApplyState(&s);
    GXShader_Use(GXShader_Get(s, e.info), s);
    GXGL_UseVertexArray(e.vao, e.vbo);
    if (GXGL_Drawing())
        for (const Run& r : e.runs)
            glDrawArrays(r.mode, (GLint)r.first, (GLsizei)r.count);
}
} // namespace

void GXDisplayList_Forget() {
    if (!sCache) return;
    // the GL objects went with the old context
    for (auto& kv : *sCache) {
        kv.second->vao = kv.second->vbo = 0;
        Drop(kv.second);
    }
    sCache->clear();
}

void GXCallDisplayList(const void* list, u32 nbytes) {
    GX_LOG("GXCallDisplayList(%u)", nbytes);
    if (!list || nbytes == 0) return;
    const u8* bytes = static_cast<const u8*>(list);
    if (!sCache) sCache = new (std::malloc(sizeof(Cache))) Cache();
    auto it = sCache->find(list);
    Entry* e = it != sCache->end() ? it->second : nullptr;
    if (e && GXGL_Ready() && Valid(*e, bytes, nbytes)) {
        GXFifo_Write(8);
        e->lastUsed = GXStats_DisplayCopies();
        GXStats_CountListHit();
        Draw(*e);
        return;
    }
    if (!Walk(bytes, nbytes, false)) {
        GXStats_CountRefusedList();
        return;
    }
    GXFifo_Write(8);
    if (!GXGL_Ready()) {
        Walk(bytes, nbytes, true); // reports that nothing can be drawn
        return;
    }
    if (!e) {
        e = new (std::malloc(sizeof(Entry))) Entry();
        sCache->emplace(list, e);
    }
    e->lastUsed = GXStats_DisplayCopies();
    if (!Build(e, bytes, nbytes)) {
        Drop(e);
        sCache->erase(list);
        Walk(bytes, nbytes, true);
        Sweep();
        return;
    }
    Draw(*e);
    Sweep();
}
