/*
 * Gathers halos into groups by description and queues their draw passes for the current viewport.
 * AddHalo finds or makes the group and hands the halo on, while Update only advances a clock.
 * Render, called per viewport, samples the camera history against that clock, has the groups cull,
 * and queues callbacks that later call the groups' draw methods. Descriptions must be loaded
 * before Create, and Create must run before halos are added.
 */
#include "render/halo_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/crc32.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"
#include "render/camera_manager.h"
#include "render/render_mgr.h"

HaloMgr* HaloMgr::mpMgr = nullptr;

namespace {
const int kHaloDescType = int(Cinder::Crc32("halodesc").Value());

template <typename T> T* AllocTable(int rows) {
    void* p = _Mem_AllocAlign(u32(sizeof(T) * rows), ALIGN_32);
    if (p) std::memset(p, 0, sizeof(T) * rows);
    return static_cast<T*>(p);
}
} // namespace

HaloMgr::HaloMgr() {
    mpFan = AllocTable<f32[8]>(8);
    mpTrail = AllocTable<f32[4]>(kHistory);
    if (mpFan) {
        f32* c = mpFan[0];
        c[0] = c[1] = c[2] = 0, c[3] = 0.5f, c[4] = 0, c[5] = 0, c[6] = 1, c[7] = 0.5f;
        for (int k = 1; k < 8; ++k) {
            // Steps of 60 degrees: vertex 7 falls at 420 degrees, on top of vertex 1, and closes
            // the hexagon. Vertex 3, at 180 degrees, gets position (-1, 0) and texture coordinates
            // (0, 0.5).
            const float a = float(k) * 3.14159265f / 3.0f, co = std::cos(a), si = std::sin(a);
            f32* v = mpFan[k];
            v[0] = co, v[1] = si, v[2] = 0, v[3] = 0.5f + 0.5f * co;
            v[4] = co, v[5] = si, v[6] = 0, v[7] = 0.5f - 0.5f * si;
        }
    }
    // Weights fall from 0.21875 at entry 1 to 0.03125 at entry 7; entry 0 keeps the zero from
    // AllocTable. Render multiplies by them to fill the other three components.
    if (mpTrail)
        for (int k = 1; k < kHistory; ++k)
            mpTrail[k][3] = 0.25f * float(8 - k) / 8.0f;
    for (int v = 0; v < kViewports; ++v) {
        mapNearHistory[v] = AllocTable<f32[4]>(kHistory);
        mapNearOffset[v] = AllocTable<f32[4]>(kHistory);
        mapFarHistory[v] = AllocTable<f32[4]>(kHistory);
        mapFarOffset[v] = AllocTable<f32[4]>(kHistory);
    }
    if (DescMgr::mpMgr) {
        // The list is taken once, here. Without a DescMgr, or with no description of this type, it
        // stays empty and AddHalo refuses the halos.
        const int n = DescMgr::CountByType(kHaloDescType);
        if (n > 0) {
            mpDescs = static_cast<HaloDesc**>(_Mem_Alloc(u32(sizeof(HaloDesc*) * n)));
            if (mpDescs) mnDescs = DescMgr::FindAllByType(kHaloDescType, reinterpret_cast<void**>(mpDescs), n);
        }
    }
}

HaloMgr::~HaloMgr() {
    // A pass already queued checks the manager before it reads the tables.
    Mem_Free(mpFan);
    Mem_Free(mpTrail);
    for (int v = 0; v < kViewports; ++v) {
        Mem_Free(mapNearHistory[v]);
        Mem_Free(mapNearOffset[v]);
        Mem_Free(mapFarHistory[v]);
        Mem_Free(mapFarOffset[v]);
    }
    Mem_Free(mpDescs);
    for (int i = 0; i < mnGroups; ++i)
        delete mapGroups[i];
}

void HaloMgr::DescsGoing() {
    for (int i = 0; i < mnDescs; ++i) {
        HaloDesc* d = mpDescs[i];
        if (!d || !DescMgr::IsGoing(d)) continue;
        // The unique_ptr keeps each copy at a fixed address while the vector grows, so the
        // pointers given to mpDescs and the groups stay good. The copy carries nameKey too, so
        // AddHalo still finds it.
        mKeptDescs.push_back(std::make_unique<HaloDesc>(*d));
        mpDescs[i] = mKeptDescs.back().get();
        for (int g = 0; g < mnGroups; ++g)
            if (mapGroups[g]->Desc() == d) mapGroups[g]->SetDesc(mpDescs[i]);
    }
}

void HaloMgr::Create() {
    if (!mpMgr) mpMgr = new HaloMgr();
}

void HaloMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}

HaloGroup* HaloMgr::FindGroup(u32 descId) const {
    for (int i = 0; i < mnGroups; ++i)
        if (maGroupKeys[i] == descId) return mapGroups[i];
    return nullptr;
}

int HaloMgr::AddHalo(const RomHalo* halo, const Mtx_t* matrix, const float* reflectHeight) {
    if (!mpMgr || !halo) return 0;
    HaloMgr* m = mpMgr;
    HaloGroup* g = m->FindGroup(halo->descId);
    if (!g) {
        const HaloDesc* desc = nullptr;
        for (int i = 0; i < m->mnDescs && !desc; ++i)
            if (m->mpDescs[i] && m->mpDescs[i]->nameKey == halo->descId) desc = m->mpDescs[i];
        if (!desc) {
            OSReport("HaloMgr::AddHalo - no halo description %08x; the halo is not shown\n", halo->descId);
            return 0;
        }
        if (m->mnGroups >= kMaxGroups) {
            OSReport("HaloMgr::AddHalo - halos of %d descriptions are shown; %08x is not\n", kMaxGroups,
                     halo->descId);
            return 0;
        }
        g = new HaloGroup(desc);
        m->maGroupKeys[m->mnGroups] = halo->descId;
        m->mapGroups[m->mnGroups++] = g;
    }
    return g->AddHalo(halo, matrix, reflectHeight) ? 1 : 0;
}

int HaloMgr::RemoveHalo(const RomHalo* halo) {
    if (!mpMgr || !halo) return 1;
    if (HaloGroup* g = mpMgr->FindGroup(halo->descId)) g->RemoveHalo(halo);
    return 1;
}

void HaloMgr::Update(float dt) {
    if (mpMgr) mpMgr->mfClock += dt;
}

void HaloMgr::ResetHaloTrailHistory() {
    if (!mpMgr) return;
    // Clock and sample times go to zero together: with an old sample time left in place, Render
    // would take no sample until the clock had passed it again.
    for (int v = 0; v < kViewports; ++v) {
        mpMgr->manHistoryIndex[v] = 0;
        mpMgr->mafLastSample[v] = 0;
    }
    mpMgr->mfClock = 0;
}

bool HaloMgr::CurrentFrame(Frame* f) {
    const Viewport* vp = CameraManager::GetCurrentViewport();
    if (!vp) return false;
    // the camera-to-world matrix is the inverse of the rigid world-to-camera matrix
    const Mtx_t& w = vp->worldToCam;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            f->camToWorld[i][k] = w.m[k][i];
    const float* t = w.m[3];
    float e[3];
    // The translation is row 3, and the eye is its negative times the transposed rotation. With no
    // rotation and t = (0, 0, -10) the eye is (0, 0, 10). A scale in the matrix would break this.
    for (int k = 0; k < 3; ++k)
        e[k] = -(t[0] * f->camToWorld[0][k] + t[1] * f->camToWorld[1][k] + t[2] * f->camToWorld[2][k]);
    f->eye = V_t{{e[0], e[1], e[2]}};
    f->right = V_t{{f->camToWorld[0][0], f->camToWorld[0][1], f->camToWorld[0][2]}};
    f->back = V_t{{f->camToWorld[2][0], f->camToWorld[2][1], f->camToWorld[2][2]}};
    return true;
}

void HaloMgr::SampleHistory(int vp) {
    Frame f;
    if (!CurrentFrame(&f)) return;
    f32 nearP[3], farP[3];
    // Follows two points on the camera's back axis, 1 and 500 units from the eye. Moving the
    // camera shifts both alike; turning it by 0.01 radians shifts the far one by about 5 units,
    // the near one by about 0.01.
    for (int k = 0; k < 3; ++k) {
        nearP[k] = f.camToWorld[2][k] + (&f.eye.x)[k];
        farP[k] = 500.0f * f.camToWorld[2][k] + (&f.eye.x)[k];
    }
    f32(*nh)[4] = mapNearHistory[vp];
    f32(*fh)[4] = mapFarHistory[vp];
    if (!nh || !fh || !mapNearOffset[vp] || !mapFarOffset[vp]) return;
    // Zero stands for no sample yet. Filling the history with the present point makes the first
    // offsets zero instead of distances from the world origin. Entry 0 is written below, since
    // index is 0 then.
    if (mafLastSample[vp] == 0.0f)
        for (int s = 1; s < kHistory; ++s)
            for (int k = 0; k < 3; ++k)
                nh[s][k] = nearP[k], fh[s][k] = farP[k];
    mafLastSample[vp] = mfClock;
    int& index = manHistoryIndex[vp];
    for (int k = 0; k < 3; ++k)
        nh[index][k] = nearP[k], fh[index][k] = farP[k];
    index = (index + 1) % kHistory;
    // index now names the oldest entry, and 7 - i reverses the walk: row 0 gets the newest point,
    // with offset zero, and row 7 the oldest. After the first sample index is 1, so entry 1 goes
    // to row 7 and entry 0 to row 0.
    for (int i = 0; i < kHistory; ++i) {
        const int j = (index + i) % kHistory;
        for (int k = 0; k < 3; ++k) {
            mapNearOffset[vp][7 - i][k] = 0.35f * (nh[j][k] - nearP[k]);
            mapFarOffset[vp][7 - i][k] = 0.35f * (fh[j][k] - farP[k]);
        }
    }
}

void HaloMgr::Render() {
    if (!mpMgr) return;
    HaloMgr* m = mpMgr;
    const unsigned vp = CameraManager::GetCurrentIndex();
    if (vp >= unsigned(kViewports) || !CameraManager::GetCurrentViewport()) return;
    if (m->mnTrails && m->mfClock > m->mafLastSample[vp] + m->mfSampleInterval) m->SampleHistory(int(vp));
    for (int i = 0; i < m->mnGroups; ++i)
        m->mapGroups[i]->Cull();
    if (m->mpTrail) {
        const Mtx_t& w = CameraManager::GetCurrentViewport()->worldToCam;
        // The negative world y axis in camera space. It turns with the view, so each Render
        // rebuilds the entries from the weight in component 3, which stays untouched.
        const float g[3] = {-w.m[1][0], -w.m[1][1], -w.m[1][2]};
        for (int k = 0; k < kHistory; ++k)
            for (int c = 0; c < 3; ++c)
                m->mpTrail[k][c] = g[c] * m->mpTrail[k][3];
    }
    RenderObj_AddCB(10, 0, RenderCB_Halo, m, &m->mvRenderPos, 0.0f);
    RenderObj_AddCB(3, 0, RenderCB_Reflect, m, &m->mvRenderPos, 0.0f);
    if (m->mnTrails) RenderObj_AddCB(10, 0, RenderCB_Trail, m, &m->mvRenderPos, 0.0f);
}

void HaloMgr::RenderCB_Halo(void* arg) {
    if (!arg || arg != mpMgr) return;
    for (int i = 0; i < mpMgr->mnGroups; ++i)
        mpMgr->mapGroups[i]->Render_Halo();
}

void HaloMgr::RenderCB_Reflect(void* arg) {
    if (!arg || arg != mpMgr) return;
    for (int i = 0; i < mpMgr->mnGroups; ++i)
        mpMgr->mapGroups[i]->Render_Reflect();
}

void HaloMgr::RenderCB_Trail(void* arg) {
    if (!arg || arg != mpMgr) return;
    for (int i = 0; i < mpMgr->mnGroups; ++i)
        mpMgr->mapGroups[i]->Render_Trail();
}
