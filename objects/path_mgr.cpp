/*
 * Keeps one shared list of paths and picks from it the nearest one that accepts a point. A path
 * enters the list through InitPath and leaves it in its base destructor; the list holds plain
 * pointers and owns none of the paths. Create has to run before paths are initialised, because
 * without a manager AddPath does nothing and ISect finds no path.
 */
#include "objects/path_mgr.h"

#include <cstring>

#include "anim/anim_track.h"
#include "core/dyn_array.h"
#include "core/matrix.h"
#include "core/vector.h"

PathMgr* PathMgr::mpMgr = nullptr;

PathISectInterface::PathISectInterface(int type, ComponentContainer* container, void*)
    : Component(type, container) {}

// Also works for a path that outlives the manager, as RemoveInterface then returns at once. A
// neighbour's link is cleared if it still points here, so a neighbour joined elsewhere since keeps
// its new link. The two neighbours are not joined to each other.
PathISectInterface::~PathISectInterface() {
    PathMgr::RemoveInterface(this);
    if (mpNext && mpNext->mpPrev == this) mpNext->mpPrev = nullptr;
    if (mpPrev && mpPrev->mpNext == this) mpPrev->mpNext = nullptr;
}

void PathISectInterface::InitPath(int flag, const AnimTrack* track) {
    if (track) {
        // The box starts inside out, so that the first point sets both corners.
        V_Set(&mvBox.min, 1000000, 1000000, 1000000);
        V_Set(&mvBox.max, -1000000, -1000000, -1000000);
        // value and both control points of keys that carry them, else the value
        const int vectors = track->keySize >= 10 ? 3 : track->keySize >= 4 ? 1 : 0;
        for (unsigned i = 0; i < track->numKeys; ++i) {
            const u8* key = AnimTrack_Key(track, i);
            for (int v = 0; v < vectors; ++v) {
                V_t p;
                // Float 0 of a key is skipped, so v = 0, 1, 2 read at bytes 4, 16 and 28. The
                // third vector ends at byte 40, hence the keySize of 10 floats for three vectors.
                std::memcpy(&p, key + 4 * (1 + 3 * v), sizeof p);
                AABB_Update(&mvBox, &p);
            }
        }
        AABB_Grow(&mvBox, PathMgr::kMargin);
    }
    if (flag) mvFlags |= kFlagRequested;
    PathMgr::AddPath(this, track, mpNext, mpPrev);
}

void PathMgr::Create() {
    if (mpMgr) return;
    mpMgr = new PathMgr;
    mpMgr->mpPaths = DynArray_New(sizeof(PathISectInterface*));
    if (mpMgr->mpPaths) DynArray_Grow(mpMgr->mpPaths, kInitialPaths);
}

void PathMgr::Destroy() {
    if (!mpMgr) return;
    if (mpMgr->mpPaths) DynArray_Delete(mpMgr->mpPaths);
    delete mpMgr;
    mpMgr = nullptr;
}

void PathMgr::AddPath(PathISectInterface* iface, const AnimTrack*, PathISectInterface*, PathISectInterface*) {
    if (!mpMgr || !mpMgr->mpPaths) return;
    // Listed once: a path initialised again would otherwise leave an entry behind when it goes.
    for (int i = 0; i < NumPaths(); ++i)
        if (*static_cast<PathISectInterface**>(DynArray_Element(mpMgr->mpPaths, i)) == iface) return;
    DynArray_Add(mpMgr->mpPaths, &iface);
}

void PathMgr::RemoveInterface(PathISectInterface* iface) {
    if (!mpMgr || !mpMgr->mpPaths) return;
    const int n = DynArray_NumElements(mpMgr->mpPaths);
    for (int i = 0; i < n; ++i)
        if (*static_cast<PathISectInterface**>(DynArray_Element(mpMgr->mpPaths, i)) == iface) {
            DynArray_Remove(mpMgr->mpPaths, i);
            return;
        }
}

int PathMgr::NumPaths() {
    return mpMgr && mpMgr->mpPaths ? DynArray_NumElements(mpMgr->mpPaths) : 0;
}

PathISectInterface* PathMgr::ISect(const V_t* point, float* distance, float* a, float* b, float* c,
                                   int type) {
    if (type != -1 && u32(type) != PathISectInterface::kLedge && u32(type) != PathISectInterface::kLadder &&
        u32(type) != PathISectInterface::kTightrope)
        return nullptr;
    PathISectInterface* best = nullptr;
    float bd = 0, ba = 0, bb = 0, bc = 0;
    // A test may not change the list, but the count is read again each pass all the same.
    for (int i = 0; i < NumPaths(); ++i) {
        auto* p = *static_cast<PathISectInterface**>(DynArray_Element(mpMgr->mpPaths, i));
        if (type != -1 && p->GetPathType() != type) continue;
        if (!p->TestPoint(point, a, distance, b, c)) continue;
        // Each test writes into the caller's outputs, so the best results are kept aside and put
        // back after the loop. With distances 2, 1, 1 the second path wins.
        if (!best || *distance < bd) best = p, bd = *distance, ba = *a, bb = *b, bc = *c;
    }
    if (best) *distance = bd, *a = ba, *b = bb, *c = bc;
    return best;
}

void PathMgr::Calc(const AnimTrack* track, const Mtx_t* mtx, float t, unsigned short* cursor, V_t* out) {
    V_t d{};
    AnimTrack_InterpD(track, cursor, t, &d.x);
    Mtx_MulV3(mtx, &d, out);
}
