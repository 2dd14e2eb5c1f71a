/*
 * Keeps bounded lists of pointers to render objects, orders them by key and draws them. A bin is
 * filled by ObjBin_Add, ordered in place by ObjBin_Sort, drawn by ObjBin_Render and emptied by
 * ObjBin_Flush. Drawing leaves the list as it was, so a bin can be drawn several times before its
 * flush. The bin owns its pointer array but not the objects, which must stay valid until then.
 */
#include "render/obj_bin.h"

#include <algorithm>
#include <cmath>

#include "core/heap.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/wiigl.h"
#include "render/mesh3d_render.h"

ObjBin ObjBin_nullObject = {0, 0, 0, 0, nullptr, nullptr, nullptr};

namespace {
// A key in hundredths as a whole number; keys past the range saturate, a key that is not a
// number counts as 0.
s64 Hundredths(f32 key) {
    // The later cast truncates toward zero, so keys 1.231 and 1.239 both become 123 and tie.
    const double v = 100.0 * (double)key;
    // NaN is the one value unequal to itself; it has no defined integer conversion.
    if (!(v == v)) return 0;
    if (v >= 9.0e18) return (s64)9.0e18;
    if (v <= -9.0e18) return -(s64)9.0e18;
    return (s64)v;
}

const RenderObj* Obj(const void* p) {
    return *static_cast<RenderObj* const*>(p);
}

bool FogOffIn(int index) {
    return index == 4 || index == 7 || index == 13 || index == 14 || index == 15;
}
} // namespace

int RenderHdr_Cmp1(const void* a, const void* b) {
    const s64 ka = Hundredths(Obj(a)->key), kb = Hundredths(Obj(b)->key);
    return ka > kb ? -1 : ka < kb ? 1 : 0;
}

int RenderHdr_Cmp1_Opa(const void* a, const void* b) {
    const s64 ka = Hundredths(Obj(a)->key), kb = Hundredths(Obj(b)->key);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

ObjBin* ObjBin_New(int index, int capacity, int flags, void (*pre)(ObjBin*), void (*post)(ObjBin*)) {
    auto* bin = static_cast<ObjBin*>(_Mem_Alloc(sizeof(ObjBin)));
    if (!bin) return nullptr;
    // At least one entry is allocated, but the capacity is stored as passed, so a bin of capacity
    // 0 refuses every object.
    auto* objs = static_cast<RenderObj**>(_Mem_Alloc(u32(capacity > 0 ? capacity : 1) * sizeof(RenderObj*)));
    if (!objs) {
        Mem_Free(bin);
        return nullptr;
    }
    *bin = ObjBin{index, u32(flags) | OBJBIN_ENABLED, capacity, 0, objs, pre, post};
    return bin;
}

void ObjBin_Delete(ObjBin* bin) {
    // The null bin is static storage, never from the heap, and must not reach Mem_Free.
    if (!bin || bin == &ObjBin_nullObject) return;
    Mem_Free(bin->objs);
    Mem_Free(bin);
}

void ObjBin_Add(ObjBin* bin, RenderObj* obj) {
    if (bin->count >= bin->capacity) return;
    bin->objs[bin->count++] = obj;
}

void ObjBin_Sort(ObjBin* bin) {
    if (bin->count < 2) return;
    int (*cmp)(const void*, const void*);
    // Far to near wins when both sort flags are set; with neither, the queue order stays. Objects
    // with equal keys may end up in any order.
    if (bin->flags & OBJBIN_SORT_FAR_TO_NEAR)
        cmp = RenderHdr_Cmp1;
    else if (bin->flags & OBJBIN_SORT_NEAR_TO_FAR)
        cmp = RenderHdr_Cmp1_Opa;
    else
        return;
    // The comparison is a strict order on whole hundredths: an in-place sort that allocates nothing.
    std::sort(bin->objs, bin->objs + bin->count,
              [cmp](RenderObj* a, RenderObj* b) { return cmp(&a, &b) < 0; });
}

void ObjBin_Render(ObjBin* bin, int finishMove, int deathSequence) {
    if (!(bin->flags & OBJBIN_ENABLED)) return;
    if (bin->count == 0 && !(bin->flags & OBJBIN_ALWAYS_CALLBACKS)) return;
    const bool fogOff = FogOffIn(bin->index) && glIsEnabled(GL_FOG);
    if (fogOff) glDisable(GL_FOG);
    if (bin->index == 3) glForceDepthWriteEXT(1);
    if (bin->pre) bin->pre(bin);
    for (int i = 0; i < bin->count; ++i) {
        RenderObj* o = bin->objs[i];
        if (!finishMove && (o->subFlags & RENDEROBJ_FINISH_MOVE)) continue;
        // Both tests apply: with both modes on, an object with sub-flags 2 passes the first and is
        // skipped here, while one with 6 is drawn.
        if (deathSequence && !(o->subFlags & RENDEROBJ_DEATH_SEQ)) continue;
        if (o->kind == RENDEROBJ_MESH) {
            glPushMultMatrixf(&o->mtx.m[0][0]);
            wiiglSetCurrentObjectMatrix(&o->mtx);
            Mesh3d_Render(o->mesh);
            wiiglSetCurrentObjectMatrix(nullptr);
            glPopMatrix();
        } else {
            o->callback(o->cb.arg);
        }
    }
    if (bin->post) bin->post(bin);
    if (bin->index == 3) glForceDepthWriteEXT(0);
    if (fogOff) glEnable(GL_FOG);
}

void ObjBin_Flush(ObjBin* bin) {
    bin->count = 0;
}
