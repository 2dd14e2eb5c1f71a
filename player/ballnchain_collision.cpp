// The follow camera's collision: sweeps of its sphere through the physics world that keep the chain
// end out of walls, wrap the chain around edges between camera and person, and keep the list of the
// objects faded out between them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/vector.h"
#include "host/physkit/physkit.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/physical_base_component.h"
#include "player/ballnchain_camera.h"
#include "player/camera_descs.h"
#include "player/camera_target.h"
#include "player/player_mgr.h"

namespace {
constexpr int kMaxFronts = 8; // front hits recorded by the line-of-sight sweep

V_t Sub(const V_t& a, const V_t& b) {
    return {{a.x - b.x, a.y - b.y, a.z - b.z}};
}
float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V_t Cross(const V_t& a, const V_t& b) {
    V_t r;
    V_Cross(&r, &a, &b);
    return r;
}
V_t Unit(V_t v) {
    V_Norm(&v);
    return v;
}
V_t Along(const V_t& p, const V_t& d, float k) {
    V_t r;
    V_AddVK(&r, &p, &d, k);
    return r;
}
float Length(const V_t& v) {
    return std::sqrt(Dot(v, v));
}

struct FrontHit {
    hkpWorldObject* object;
    u32 shapeKey;
    V_t point, normal;
};
struct Edge {
    V_t q, n, e;
    hkpWorldObject* object;
};
} // namespace

const std::vector<BallNChainCamera::Hit>& BallNChainCamera::Sweep(const V_t& from, const V_t& to) {
    mvHits.clear();
    if (!mpPhantom || !mpPhantom->getWorld()) return mvHits;
    hkpAllCdPointCollector collector;
    hkpLinearCastInput input;
    input.m_to.set(to.x, to.y, to.z);
    mpPhantom->setPositionAndLinearCast(hkVector4(from.x, from.y, from.z), input, collector, nullptr);
    // Nearest first: the kit reports hits in its broadphase's order, and a sweep that stops at the
    // first blocking hit must stop at the one it meets first.
    collector.sortHits();
    for (const hkpRootCdPoint& h : collector.getHits()) {
        Hit hit;
        hit.object = h.m_rootCollidableB ? h.m_rootCollidableB->getOwner() : nullptr;
        hit.shapeKey = u32(h.m_shapeKeyB);
        V_HavokV(&hit.point, h.m_position);
        V_HavokV(&hit.normal, h.m_separatingNormal);
        mvHits.push_back(hit);
    }
    return mvHits;
}

BallNChainCamera::Kind BallNChainCamera::Classify(hkpWorldObject* object, PhysicalBaseComponent** comp) {
    *comp = object ? HavokPhysics::GetObjectComponent(object) : nullptr;
    if (!*comp) return IGNORED;
    ComponentContainer* c = (*comp)->GetContainer();
    auto* mat = c ? static_cast<MaterialPropertiesComponent*>(
                        c->GetComponentByType(int(MaterialPropertiesComponent::kTypeId)))
                  : nullptr;
    if (mat && mat->GetMaterialAttribute(int(Cinder::Crc32("camera").Value()),
                                         int(Cinder::Crc32("ignore_collision").Value()), 1.0f))
        return TRANSPARENT;
    return BLOCKING;
}

// Listed objects get their fade-out message after the sweeps (SendFadeOuts), so that no script runs
// while hits are being examined.
void BallNChainCamera::Touch(PhysicalBaseComponent* comp) {
    for (int k = 0; k < mnFadeCount; ++k)
        if (mapFadeList[k] == comp) {
            mabFadeSeen[k] = 1;
            return;
        }
    if (mnFadeCount + 1 >= kMaxFade) return;
    const int k = mnFadeCount++;
    mapFadeList[k] = comp;
    mabFadeSeen[k] = 1;
    mabFadeNew[k] = 1;
    comp->SetDestroyCallback(this, RemoveFromCollisionList);
}

void BallNChainCamera::DirectSweep(const V_t& L) {
    std::fill(mabFadeSeen, mabFadeSeen + kMaxFade, 0);
    const std::vector<Hit>& hits = mvHits; // what each Sweep below found
    const int n = int(Sweep(L, mvChainEnd).size());
    for (int i = 0; i < n; ++i) {
        PhysicalBaseComponent* comp;
        const Kind kind = Classify(hits[i].object, &comp);
        if (kind == IGNORED) continue;
        if (kind == TRANSPARENT) {
            Touch(comp);
            continue;
        }
        mvChainEnd = Along(hits[i].point, hits[i].normal, mpDesc->cameraradius);
        break;
    }
}

void BallNChainCamera::FullResolution(const V_t& L, const V_t& p0, float y0, float dt) {
    std::fill(mabFadeSeen, mabFadeSeen + kMaxFade, 0);
    const float r = mpDesc->cameraradius;
    const std::vector<Hit>& hits = mvHits; // what each Sweep below found
    // 1. the chain end out of what it ran into since the last frame
    const V_t arm = Sub(mvChainEnd, L);
    const float reach = std::sqrt(arm.x * arm.x + arm.z * arm.z);
    const float slope = reach > 0 ? arm.y / reach : 0.0f; // the chain's pitch, as rise over run
    bool pushed = false;
    int n = int(Sweep(p0, mvChainEnd).size());
    for (int i = 0; i < n; ++i) {
        PhysicalBaseComponent* comp;
        if (Classify(hits[i].object, &comp) != BLOCKING) continue;
        const V_t& nrm = hits[i].normal;
        mvChainEnd = Along(mvChainEnd, nrm, r + Dot(Sub(hits[i].point, mvChainEnd), nrm));
        mvChainEnd.y = y0;
        pushed = true;
    }
    // Squeezed toward the person by a wall (a car reversing into it), a chain end kept at its height
    // would end straight over the person looking down: it comes down the wall at the chain's pitch.
    if (pushed && slope > 0) {
        const float run = std::sqrt((mvChainEnd.x - L.x) * (mvChainEnd.x - L.x) + (mvChainEnd.z - L.z) * (mvChainEnd.z - L.z));
        mvChainEnd.y = std::min(mvChainEnd.y, L.y + run * slope);
    }
    // 2. line of sight, from the camera toward the person
    FrontHit front[kMaxFronts];
    int fronts = 0;
    n = int(Sweep(mvChainEnd, L).size());
    for (int i = 0; i < n; ++i) {
        PhysicalBaseComponent* comp;
        const Kind kind = Classify(hits[i].object, &comp);
        if (kind == IGNORED) continue;
        if (kind == BLOCKING) {
            if (fronts == kMaxFronts) break;
            front[fronts++] = {hits[i].object, hits[i].shapeKey, hits[i].point, hits[i].normal};
        }
        Touch(comp);
    }
    // 3. back faces: an edge where a front face and a back face of one shape meet
    u8 edgeSeen[kMaxEdges] = {};
    Edge edges[kMaxEdges];
    int edgeCount = 0;
    if (fronts > 0) {
        n = int(Sweep(L, mvChainEnd).size());
        for (int i = 0; i < n; ++i) {
            const V_t& B = hits[i].point;
            const V_t& nB = hits[i].normal;
            for (int f = 0; f < fronts && edgeCount < kMaxEdges; ++f) {
                if (front[f].object != hits[i].object || front[f].shapeKey != hits[i].shapeKey) continue;
                const V_t& F = front[f].point;
                const V_t& nF = front[f].normal;
                const V_t e = Unit(Cross(nF, nB));
                Edge edge;
                const V_t BF = Sub(B, F);
                if (Dot(BF, BF) <= 0.0001f) {
                    edge = {F, nB, e, hits[i].object};
                } else if (std::fabs(Dot(nF, nB)) > 0.99f) {
                    // a thin slab: over to the person's side
                    mvChainEnd = Along(mvChainEnd, nB, r + Dot(Sub(B, mvChainEnd), nB));
                    break;
                } else {
                    const V_t a = Unit(Cross(e, nF));
                    const V_t b = Unit(Cross(nB, e));
                    const V_t M = Along(B, b, Dot(b, Sub(F, B)));
                    const V_t MF = Sub(M, F);
                    const V_t g = Along(MF, e, -Dot(MF, e));
                    const float s = std::sin(std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f)));
                    edge = {s > 0 ? Along(F, a, Length(g) / s) : F, Unit(Along(nF, nB, 1)), e,
                            hits[i].object};
                }
                RememberEdge(edge.object, &edge.n, dt, edgeSeen);
                edges[edgeCount++] = edge;
            }
        }
        // 5. an edge behind a nearer edge's plane goes
        for (int i = 0; i < edgeCount; ++i)
            for (int j = i + 1; j < edgeCount;) {
                const float di = Length(Sub(edges[i].q, L)), dj = Length(Sub(edges[j].q, L));
                const bool iNearer = di < dj;
                const Edge& nearE = iNearer ? edges[i] : edges[j];
                const Edge& farE = iNearer ? edges[j] : edges[i];
                if (Dot(Sub(farE.q, nearE.q), nearE.n) < 0) {
                    const int gone = iNearer ? j : i;
                    edges[gone] = edges[--edgeCount];
                    if (gone == i) j = i + 1;
                    continue;
                }
                ++j;
            }
        // 6. of two opposed edges the farther goes
        for (int i = 0; i < edgeCount; ++i)
            for (int j = i + 1; j < edgeCount; ++j) {
                if (Dot(edges[i].n, edges[j].n) >= -0.75f) continue;
                const float di = Length(Sub(edges[i].q, L)), dj = Length(Sub(edges[j].q, L));
                const int gone = di > dj ? i : j;
                edges[gone] = edges[--edgeCount];
            }
        // 7. wrap the chain around each edge
        const CameraTarget* person = PlayerMgr::GetCameraTarget(0);
        for (int k = 0; k < edgeCount; ++k) {
            const Edge& E = edges[k];
            const V_t W = Along(E.q, E.n, r);
            const V_t WL = Sub(W, L);
            const V_t u = Unit(Along(WL, E.e, -Dot(WL, E.e)));
            const V_t S = Sub(mvChainEnd, L);
            V_t s;
            V_MulK(&s, &E.e, Dot(S, E.e));
            mvChainEnd = Along(L, u, Length(Sub(S, s)));
            V_AddV(&mvChainEnd, &mvChainEnd, &s);
            const int c = int(Sweep(L, mvChainEnd).size());
            for (int i = 0; i < c; ++i) {
                PhysicalBaseComponent* comp;
                if (Classify(hits[i].object, &comp) != BLOCKING) continue;
                bool ownEdge = false;
                for (int x = 0; x < edgeCount; ++x)
                    ownEdge |= edges[x].object == hits[i].object;
                if (ownEdge) continue;
                mvChainEnd = Along(hits[i].point, hits[i].normal, r);
                break;
            }
            const V_t* vel = person ? person->GetVel() : nullptr;
            if (vel && Dot(*vel, *vel) < 0.00001f) {
                // a person at rest is not orbited sideways
                const V_t D = Sub(mvChainEnd, p0);
                V_t f = Sub(L, p0);
                f.y = 0;
                f = Unit(f);
                mvChainEnd = Along(Along(p0, V_t{{0, 1, 0}}, D.y), f, Dot(D, f));
            }
        }
    }
    // 8. forget the edges not met this frame
    if (mnEdgeCount != edgeCount)
        for (int m = 0; m < mnEdgeCount;) {
            if (edgeSeen[m]) {
                ++m;
                continue;
            }
            --mnEdgeCount;
            mavEdgeNormal[m] = mavEdgeNormal[mnEdgeCount];
            mapEdgeOwner[m] = mapEdgeOwner[mnEdgeCount];
            edgeSeen[m] = edgeSeen[mnEdgeCount];
        }
}

// The eye trails the chain end in a straight line, which can cut through an object the chain end went
// round or stopped in front of; where its step meets a solid object it goes to the chain end at once.
void BallNChainCamera::KeepEyeOut(const V_t& from) {
    const V_t step = Sub(mvEye, from);
    if (Dot(step, step) < 1e-8f) return;
    const std::vector<Hit>& hits = mvHits; // what each Sweep below found
    const int n = int(Sweep(from, mvEye).size());
    for (int i = 0; i < n; ++i) {
        PhysicalBaseComponent* comp;
        if (Classify(hits[i].object, &comp) != BLOCKING) continue;
        mvEye = mvChainEnd;
        return;
    }
}

void BallNChainCamera::ResetSweep(const V_t& L) {
    const std::vector<Hit>& hits = Sweep(L, mvChainEnd);
    if (hits.empty()) return;
    const Hit& hit = hits[0];
    PhysicalBaseComponent* comp;
    if (Classify(hit.object, &comp) == BLOCKING)
        mvChainEnd = Along(hit.point, hit.normal, mpDesc->cameraradius);
}

// Slot k leaves the list (the last entry, with its marks, moves in) and its destroy callback goes;
// with fadeIn its container is told to fade back in, after the list is consistent again.
void BallNChainCamera::DropFade(int k, bool fadeIn) {
    PhysicalBaseComponent* comp = mapFadeList[k];
    const bool wasNew = mabFadeNew[k];
    --mnFadeCount;
    mapFadeList[k] = mapFadeList[mnFadeCount];
    mabFadeSeen[k] = mabFadeSeen[mnFadeCount];
    mabFadeNew[k] = mabFadeNew[mnFadeCount];
    mapFadeList[mnFadeCount] = nullptr;
    mabFadeSeen[mnFadeCount] = mabFadeNew[mnFadeCount] = 0;
    comp->SetDestroyCallback(nullptr, nullptr);
    // one that never heard of its fade-out needs no fade-in
    if (fadeIn && !wasNew)
        if (ComponentContainer* c = comp->GetContainer()) c->SendMsg(int(kFadeInMsg), 0);
}

bool BallNChainCamera::MaintainFadeList() {
    bool gone = false;
    mpGone = &gone;
    // A message may destroy listed objects (their callbacks shrink the list) or the camera.
    for (int k = mnFadeCount - 1; k >= 0; --k) {
        if (k >= mnFadeCount || mabFadeSeen[k]) continue;
        DropFade(k, true);
        if (gone) return false;
    }
    mpGone = nullptr;
    return true;
}

bool BallNChainCamera::SendFadeOuts() {
    bool gone = false;
    mpGone = &gone;
    for (int k = 0; k < mnFadeCount; ++k) {
        if (!mabFadeNew[k]) continue;
        mabFadeNew[k] = 0;
        PhysicalBaseComponent* comp = mapFadeList[k];
        if (ComponentContainer* c = comp->GetContainer()) c->SendMsg(int(kFadeOutMsg), 0);
        if (gone) return false;
        k = -1; // the list may have changed: look again from the start
    }
    mpGone = nullptr;
    return true;
}

void BallNChainCamera::ClearCollisionMemory() {
    bool gone = false;
    bool* outer = mpGone;
    mpGone = &gone;
    while (mnFadeCount > 0) {
        DropFade(mnFadeCount - 1, true);
        if (gone) return;
    }
    mpGone = outer;
    mnEdgeCount = 0;
    std::fill(mapEdgeOwner, mapEdgeOwner + kMaxEdges, nullptr);
}

void BallNChainCamera::RemoveFromCollisionList(void* camera, PhysicalBaseComponent* comp) {
    if (!mIsCreated || !camera) return;
    auto* cam = static_cast<BallNChainCamera*>(camera);
    for (int k = cam->mnFadeCount - 1; k >= 0; --k) {
        if (k >= cam->mnFadeCount || cam->mapFadeList[k] != comp) continue;
        --cam->mnFadeCount;
        cam->mapFadeList[k] = cam->mapFadeList[cam->mnFadeCount];
        cam->mabFadeSeen[k] = cam->mabFadeSeen[cam->mnFadeCount];
        cam->mabFadeNew[k] = cam->mabFadeNew[cam->mnFadeCount];
        cam->mapFadeList[cam->mnFadeCount] = nullptr;
    }
}

void BallNChainCamera::RememberEdge(hkpWorldObject* object, V_t* n, float dt, u8* seen) {
    int m = 0;
    while (m < mnEdgeCount && mapEdgeOwner[m] != object)
        ++m;
    if (m < mnEdgeCount) {
        V_t& nr = mavEdgeNormal[m];
        nr = Unit(Along(nr, Sub(*n, nr), 0.1f * dt));
        *n = nr;
        seen[m] = 1;
    } else if (mnEdgeCount < kMaxEdges) {
        // a full memory takes no further object: its edge goes unsmoothed this frame
        mavEdgeNormal[mnEdgeCount] = *n;
        mapEdgeOwner[mnEdgeCount] = object;
        seen[mnEdgeCount++] = 1;
    }
}
