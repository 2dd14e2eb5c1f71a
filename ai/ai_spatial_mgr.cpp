/*
 * Owns a fixed pool of NPCs and decides frame by frame which of them run, stand frozen, fade out
 * or return to the pool. It goes by their distance in grid cells from a centre that runs ahead of
 * the player. An NPC moves between the active, frozen and dying lists until ReleaseNpc puts it
 * back on the free list. NPCs, players and other readers are also filed in a hash grid by cell.
 * Update stores the frame time and calls UpdateInt, which settles the lists before it updates the
 * NPCs.
 */
#include "ai/ai_spatial_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "ai/ai_world_db.h"
#include "character/person_sim.h"
#include "core/hash_fixed.h"
#include "core/heap.h"
#include "core/cutscene_query.h"
#include "host/os/os.h"
#include "player/player.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/render_mgr.h"

namespace {

// Distances in cells of 8 units, so 12 means 96 units; the order must follow the CD_ indices.
// mCellDist holds the values in use, derived from these.
constexpr s8 kCellDistBase[AiSpatialMgr::CD_COUNT] = {12, 16, 20, 6, 10, 14, 0, 2, 5, 10, 15};
constexpr u32 kPriorityKeys[4] = {0xEA96B56B, 0xE9089828, 0xDBC8634B, 0x78BB8FB2};

float HLen2(const V_t& v) {
    return v.x * v.x + v.z * v.z;
}

} // namespace

AiSpatialMgr* AiSpatialMgr::spAiSpatialMgr = nullptr;
HashFixed* AiSpatialMgr::mpHashGrid = nullptr;
VM::VMObject* AiSpatialMgr::AiSpatialMgr_pClassTable = nullptr;
unsigned AiSpatialMgr::snClassGeneration = 0;

// ---- life cycle ----------------------------------------------------------------------------------

AiSpatialMgr::AiSpatialMgr() {
    // The NPCs are constructed once in one block and reused until Destroy, so their addresses stay
    // valid. Without memory the free list stays empty and AiAlloc returns null.
    mpNpcBlock = static_cast<AiNpc*>(_Mem_AllocAlign(u32(sizeof(AiNpc) * kMaxNpcs), ALIGN_16));
    if (mpNpcBlock) {
        for (int i = 0; i < kMaxNpcs; ++i) {
            AiNpc* npc = ::new (&mpNpcBlock[i]) AiNpc(char(i));
            mapFree[mnFree++] = npc;
        }
    } else {
        OSReport("AiSpatialMgr - no memory for the %d NPCs: the pool is empty\n", kMaxNpcs);
    }
    mpHashGrid = HashFixed_New(251, 300);
    // Readers standing in the same cell share its key, so the grid must accept a key more than
    // once.
    if (mpHashGrid) HashFixed_DuplicatesEnable(mpHashGrid);
    for (int i = 0; i < CD_COUNT; ++i)
        mCellDist[i] = kCellDistBase[i];
    mpCamera = nullptr;
}

// The manager outlives script machines: its table and the priority globals go with the machine they
// were set in, and are set again in the next one.
void AiSpatialMgr::SetupScriptClass() {
    if (!VM::IsCreated()) return;
    if (AiSpatialMgr_pClassTable && snClassGeneration == VM::Generation()) return;
    AiSpatialMgr_pClassTable = VM::NewTable(nullptr);
    if (!AiSpatialMgr_pClassTable) return;
    snClassGeneration = VM::Generation();
    VM::LockObject(AiSpatialMgr_pClassTable);
    for (int i = 0; i < 4; ++i) {
        VM::VarType v{};
        v.SetNumber(float(4 - i));
        VM::SetVar(kPriorityKeys[i], &v);
    }
    VM::SetVarTable(Cinder::Crc32("aispatialmgr"), AiSpatialMgr_pClassTable);
}

AiSpatialMgr::~AiSpatialMgr() = default;

// Makes the manager on the first call. SetupScriptClass runs on later calls too, so that a new
// script machine gets its table and globals.
AiSpatialMgr* AiSpatialMgr::Create() {
    if (!spAiSpatialMgr) {
        void* block = _Mem_AllocAlign(u32(sizeof(AiSpatialMgr)), ALIGN_16);
        if (!block) return nullptr;
        spAiSpatialMgr = new (block) AiSpatialMgr;
        AiWorldDbEntryShared::InitRingPoints();
    }
    SetupScriptClass();
    return spAiSpatialMgr;
}

void AiSpatialMgr::Destroy() {
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m) return;
    // The flush brings the listed NPCs back to the free list, so the loop below destroys them too.
    // The block may be freed only after that.
    m->FlushInt();
    while (m->mnFree > 0)
        m->mapFree[--m->mnFree]->~AiNpc();
    if (m->mpNpcBlock) Mem_Free(m->mpNpcBlock);
    m->mpNpcBlock = nullptr;
    if (mpHashGrid) HashFixed_Delete(mpHashGrid);
    mpHashGrid = nullptr;
    if (AiSpatialMgr_pClassTable) {
        if (VM::IsCreated() && snClassGeneration == VM::Generation()) VM::UnlockObject(AiSpatialMgr_pClassTable);
        AiSpatialMgr_pClassTable = nullptr;
    }
    m->~AiSpatialMgr();
    Mem_Free(m);
    spAiSpatialMgr = nullptr;
}

void AiSpatialMgr::Flush() {
    if (spAiSpatialMgr) spAiSpatialMgr->FlushInt();
}

void AiSpatialMgr::Update(float dt) {
    if (!Create()) return;
    if (dt == 0) return;
    spAiSpatialMgr->mfFrameTime = dt;
    spAiSpatialMgr->UpdateInt();
}

void AiSpatialMgr::Render() {
    if (!Create()) return;
    RenderObj_AddCB(3, 1, RenderCB, nullptr, nullptr, 0);
}

void AiSpatialMgr::RenderCB(void*) {
    // Looked up again, as the manager may be gone by the time the callback runs. Frozen NPCs are
    // not drawn.
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m) return;
    for (int i = 0; i < m->mnActive; ++i)
        m->mapActive[i]->Render();
    for (int i = 0; i < m->mnDying; ++i)
        m->mapDying[i]->Render();
}

void AiSpatialMgr::InitCamera() {
    AiSpatialMgr* m = Create();
    if (!m) return;
    if (const V_t* p = PlayerMgr::GetPos(-1)) m->mRefPos = m->mRefPosPrev = m->mLodCentre = *p;
    m->mfForwardSpeed = m->mfSideSpeed = 0;
}

// ---- lists ---------------------------------------------------------------------------------------

bool AiSpatialMgr::Find(AiNpc* const* list, int count, const AiNpc* npc, int* at) {
    for (int i = 0; i < count; ++i)
        if (list[i] == npc) {
            *at = i;
            return true;
        }
    return false;
}

// Fills the gap with the last entry, so the order is not kept: with 5 entries, taking index 1
// moves entry 4 there and leaves 4. A walk that takes entries must go backwards or stay on the
// same index.
void AiSpatialMgr::Take(AiNpc** list, u8* count, int i) {
    list[i] = list[*count - 1];
    list[--*count] = nullptr;
}

void AiSpatialMgr::TakeRemoveRequest(AiNpc* npc) {
    int at;
    if (Find(mapRemoveRequests, mnRemoveRequests, npc, &at)) Take(mapRemoveRequests, &mnRemoveRequests, at);
}

// The order matters. The grid key comes from the stored cell, so the NPC leaves the grid before
// the cell is reset. A pending remove request is dropped, or it would hit the next user of this
// NPC. The free list comes last, so a callback run by Remove cannot be handed an NPC that is half
// reset.
void AiSpatialMgr::ReleaseNpc(AiNpc* npc) {
    if (npc->TstFlags(AiSpatialReader::kFlagInGrid) && mpHashGrid) {
        if (HashFixed_RemoveSpecific(mpHashGrid, CellKey(npc->mnCellX, npc->mnCellZ), npc))
            npc->ClrFlags(AiSpatialReader::kFlagInGrid);
    }
    TakeRemoveRequest(npc);
    npc->Remove();
    npc->mnCellX = npc->mnCellZ = -1;
    npc->mnLod = -1;
    npc->mnFlags = AiSpatialReader::kFlagDynamic;
    mapFree[mnFree++] = npc;
}

void AiSpatialMgr::Release(AiNpc** list, u8* count, int i) {
    AiNpc* npc = list[i];
    // out of its list first: a delete callback that calls back into the pool finds it gone
    Take(list, count, i);
    ReleaseNpc(npc);
}

// ---- the pool ------------------------------------------------------------------------------------

AiNpc* AiSpatialMgr::AiAlloc(int name, int priority) {
    AiSpatialMgr* m = Create();
    if (!m) return nullptr;
    if (m->mnFree == 0) TryToReclaimAi(1, unsigned(priority));
    if (m->mnFree == 0) return nullptr;
    AiNpc* npc = m->mapFree[--m->mnFree];
    m->mapFree[m->mnFree] = nullptr;
    npc->SetName(name);
    if (PersonSim* p = npc->GetPersonSim()) p->SetName(name);
    return npc;
}

// Goes from priority 1 up to the limit, so priority 0 is not reclaimed. The first pass takes
// frozen and unseen NPCs, the second visible ones as well: with a limit of 2, an unseen NPC of
// priority 2 goes before a visible one of priority 1. Returns the number freed.
int AiSpatialMgr::TryToReclaimAi(int wanted, unsigned maxPriority) {
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m) return 0;
    int freed = 0;
    const unsigned top = maxPriority > 255 ? 255 : maxPriority;
    auto offscreen = [](AiNpc* n) { return !n->GetPersonSim() || n->GetPersonSim()->TstFlag(PSF_CULLED); };
    for (int pass = 0; pass < 2 && freed < wanted; ++pass) {
        for (unsigned p = 1; p <= top && freed < wanted; ++p) {
            // i stays after a release, as another NPC may now be in that slot. The first pass has
            // been through the frozen ones, so the second leaves them out.
            for (int i = 0; pass == 0 && i < m->mnFrozen && freed < wanted;) {
                if (m->mapFrozen[i]->mnPriority == p) {
                    m->Release(m->mapFrozen, &m->mnFrozen, i);
                    ++freed;
                } else {
                    ++i;
                }
            }
            for (int i = 0; i < m->mnDying && freed < wanted;)
                if (m->mapDying[i]->mnPriority == p && (pass == 1 || offscreen(m->mapDying[i]))) {
                    m->Release(m->mapDying, &m->mnDying, i);
                    ++freed;
                } else {
                    ++i;
                }
            for (int walk = 0; walk < 12 && freed < wanted; ++walk)
                for (int i = 0; i < m->mnActive && freed < wanted;)
                    if (m->mapActive[i]->mnPriority == p && (pass == 1 || offscreen(m->mapActive[i]))) {
                        AiRemove(m->mapActive[i]);
                        ++freed;
                    } else {
                        ++i;
                    }
        }
    }
    return freed;
}

// Whichever list or create request holds the NPC lets it go. The result is 1 in every case, so it
// does not tell whether the NPC was found.
int AiSpatialMgr::AiRemove(AiNpc* npc) {
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m || !npc) return 1;
    int at;
    if (Find(m->mapActive, m->mnActive, npc, &at))
        m->Release(m->mapActive, &m->mnActive, at);
    else if (Find(m->mapFrozen, m->mnFrozen, npc, &at))
        m->Release(m->mapFrozen, &m->mnFrozen, at);
    else if (Find(m->mapDying, m->mnDying, npc, &at))
        m->Release(m->mapDying, &m->mnDying, at);
    else {
        for (int i = 0; i < m->mnRequests; ++i)
            if (m->maRequests[i].mpNpc == npc) {
                m->AiCreateRequestRemove(unsigned(i), 1);
                break;
            }
    }
    return 1;
}

// Only notes the wish; UpdateInt carries it out later. An NPC is noted once, so a single
// TakeRemoveRequest clears it.
void AiSpatialMgr::AiRemoveRequest(AiNpc* npc) {
    AiSpatialMgr* m = spAiSpatialMgr;
    int at;
    if (!m || !npc || Find(m->mapRemoveRequests, m->mnRemoveRequests, npc, &at)) return;
    if (m->mnRemoveRequests < kMaxNpcs) m->mapRemoveRequests[m->mnRemoveRequests++] = npc;
}

AiNpc* AiSpatialMgr::FindAi(int name) {
    AiSpatialMgr* m = spAiSpatialMgr;
    if (!m) return nullptr;
    for (int i = 0; i < m->mnActive; ++i)
        if (m->mapActive[i]->GetName() == u32(name)) return m->mapActive[i];
    for (int i = 0; i < m->mnFrozen; ++i)
        if (m->mapFrozen[i]->GetName() == u32(name)) return m->mapFrozen[i];
    return nullptr;
}

void AiSpatialMgr::FlushInt() {
    // each walk re-reads its count: a delete callback may take more NPCs out meanwhile
    while (mnActive > 0)
        Release(mapActive, &mnActive, mnActive - 1);
    while (mnFrozen > 0)
        Release(mapFrozen, &mnFrozen, mnFrozen - 1);
    while (mnDying > 0)
        Release(mapDying, &mnDying, mnDying - 1);
    while (mnRequests > 0)
        AiCreateRequestRemove(unsigned(mnRequests - 1), 1);
    mnRequests = 0;
    mnRemoveRequests = 0;
    if (mpHashGrid) HashFixed_Flush(mpHashGrid);
    // The readers that stay are out of the grid now: their next refile files them again.
    for (int i = 0; i < mnReaders; ++i)
        mapReaders[i]->ClrFlags(AiSpatialReader::kFlagInGrid);
    for (int i = 0; i < 2; ++i)
        if (Player* pl = PlayerMgr::GetPlayer(i)) pl->ClrFlags(AiSpatialReader::kFlagInGrid);
    mnFrame = 0;
}

// ---- cells ---------------------------------------------------------------------------------------

short AiSpatialMgr::Cell(float c) {
    if (!std::isfinite(c)) return 0;
    const float s = c * 0.125f;
    if (s >= 32767.0f) return 32767;
    if (s <= -32767.0f) return -32768;
    const int t = int(s);
    return short(c < 0 ? t - 1 : t);
}

// The old entry is removed under the old key, hence before the stored cell changes. If the insert
// then fails, the flag stays clear and the next call tries again, even in the same cell.
void AiSpatialMgr::Refile(AiSpatialReader* r, const V_t* p) {
    if (!r || !p || !mpHashGrid) return;
    const short cx = Cell(p->x), cz = Cell(p->z);
    // The cell a reader is made with, (-1, -1), is also a real one: a reader not yet filed is filed there.
    if (cx == r->mnCellX && cz == r->mnCellZ && r->TstFlags(AiSpatialReader::kFlagInGrid)) return;
    if (r->TstFlags(AiSpatialReader::kFlagInGrid)) {
        if (HashFixed_RemoveSpecific(mpHashGrid, CellKey(r->mnCellX, r->mnCellZ), r))
            r->ClrFlags(AiSpatialReader::kFlagInGrid);
    }
    if (HashFixed_Insert(mpHashGrid, CellKey(cx, cz), r)) r->SetFlags(AiSpatialReader::kFlagInGrid);
    r->mnCellX = cx;
    r->mnCellZ = cz;
}

// One axis beyond the limit is enough. For kind 4, priorities 1 to 3 have their own remove and
// freeze distances, and priority 4 returns before the general limit of 25 cells, so distance does
// not remove it. Any other priority survives only in the centre's own cell. Other kinds go by the
// 25 alone.
char AiSpatialMgr::EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char kind) {
    AiSpatialMgr* m = spAiSpatialMgr;
    const s8* cd = m ? m->mCellDist : kCellDistBase;
    auto beyond = [&](int n) { return dx > n || dz > n; };
    char r = kUpdate;
    if (kind == 4) {
        if (priority >= 1 && priority <= 3) {
            if (beyond(cd[CD_REMOVE1 + priority - 1]))
                r = kRemove;
            else if (beyond(cd[CD_FREEZE1 + priority - 1]))
                r = kFreeze;
        } else if (priority == 4) {
            return kUpdate;
        } else {
            r = beyond(0) ? kRemove : kUpdate;
        }
    }
    if (beyond(25)) r = kRemove;
    return r;
}

// Gives the first level whose distance covers both axes, so the distances must rise with the
// level; -1 means beyond all four.
char AiSpatialMgr::EvalCellDeltas2LOD(unsigned short dx, unsigned short dz) {
    AiSpatialMgr* m = spAiSpatialMgr;
    const s8* cd = m ? m->mCellDist : kCellDistBase;
    for (int l = 0; l < 4; ++l)
        if (dx <= cd[CD_LOD0 + l] && dz <= cd[CD_LOD0 + l]) return char(l);
    return -1;
}

void AiSpatialMgr::DeltaPos2Cam(const V_t* pos, short* dx, short* dz) {
    AiSpatialMgr* m = Create();
    const V_t c = m ? m->mLodCentre : V_t{};
    // Cells at opposite ends of their range lie up to 65535 apart: the distance stops at what a short holds.
    *dx = short(std::min(std::abs(int(Cell(pos->x)) - int(Cell(c.x))), 0x7FFF));
    *dz = short(std::min(std::abs(int(Cell(pos->z)) - int(Cell(c.z))), 0x7FFF));
}

int AiSpatialMgr::GetCellDistFreezScriptLow() {
    return spAiSpatialMgr ? spAiSpatialMgr->mCellDist[CD_FREEZE1] : kCellDistBase[CD_FREEZE1];
}
int AiSpatialMgr::GetCellDistFreezScriptNormal() {
    return spAiSpatialMgr ? spAiSpatialMgr->mCellDist[CD_FREEZE2] : kCellDistBase[CD_FREEZE2];
}
int AiSpatialMgr::GetCellDistFreezScriptHigh() {
    return spAiSpatialMgr ? spAiSpatialMgr->mCellDist[CD_FREEZE3] : kCellDistBase[CD_FREEZE3];
}

// ---- the frame -----------------------------------------------------------------------------------

void AiSpatialMgr::UpdateLodCentre(float dt) {
    const bool cutscene = Cutscene_IsPlaying() != 0;
    CamGame* cam = CameraManager::GetActiveCamera();
    V_t ref = mRefPos;
    if (cutscene && cam)
        ref = V_t{{cam->mtx.m[3][0], cam->mtx.m[3][1], cam->mtx.m[3][2]}};
    else if (const V_t* p = PlayerMgr::GetPos(-1))
        ref = *p;
    // A camera change can move the reference far in one frame. Setting both stored points to the
    // new place makes the measured movement zero.
    if (cam != mpCamera) mRefPos = mRefPosPrev = ref;
    mpCamera = cam;
    V_t d1{{mRefPos.x - ref.x, 0, mRefPos.z - ref.z}};
    V_t d2{{mRefPosPrev.x - mRefPos.x, 0, mRefPosPrev.z - mRefPos.z}};
    // The shorter of the last two movements counts, so a jump lasting one frame does not show up
    // as speed. The newer one, d1, is kept unless d2 is clearly shorter.
    V_t mv = HLen2(d2) < HLen2(d1) - 0.001f ? d2 : d1;
    const float mlen = std::sqrt(HLen2(mv));
    const float refSpeed = dt > 0 ? mlen / dt : 0;
    if (mlen > 0) mv = V_t{{mv.x / mlen, 0, mv.z / mlen}};
    float s = 0;
    V_t v{};
    if (cutscene) {
        s = refSpeed;
        v = mv;
    } else {
        auto velocityOf = [](int i, V_t* out) {
            Player* pl = PlayerMgr::GetPlayer(i);
            const V_t* vel = pl ? pl->GetVelocity() : nullptr;
            if (!vel) return false;
            *out = V_t{{vel->x, 0, vel->z}};
            return true;
        };
        if (velocityOf(0, &v)) {
            const float l2 = HLen2(v);
            if (l2 < 0.001f) {
                s = 0;
            } else {
                s = std::sqrt(l2);
                v = V_t{{v.x / s, 0, v.z / s}};
            }
        }
        V_t v2;
        if (velocityOf(1, &v2)) {
            const float l2 = HLen2(v2);
            if (l2 < 0.001f) {
                s = 0;
            } else {
                const float l = std::sqrt(l2);
                s = std::fmax(s, l);
                v = V_t{{v2.x / l, 0, v2.z / l}};
            }
        }
    }
    V_t f{};
    V_t xaxis{{1, 0, 0}};
    if (cam) {
        f = V_t{{-cam->mtx.m[2][0], 0, -cam->mtx.m[2][2]}};
        const float l2 = HLen2(f);
        // A view almost straight up or down has hardly any horizontal part. f then stays that
        // short, so the forward speed comes out near zero.
        if (l2 > 0.00001f) {
            const float l = std::sqrt(l2);
            f.x /= l, f.z /= l;
        }
        xaxis = V_t{{cam->mtx.m[0][0], cam->mtx.m[0][1], cam->mtx.m[0][2]}};
    }
    mfForwardSpeed = std::fmax(0.0f, f.x * v.x + f.z * v.z) * s;
    mfSideSpeed = std::fabs(xaxis.x * mv.x + xaxis.z * mv.z) * refSpeed;
    V_t target = ref;
    int bias = 0;
    if (s > 0.1f) {
        // The full lead of 40 units, or 5 cells, is reached at a forward speed of 20. At 10, a is
        // 0.5: the target lies 20 units ahead and bias is 2, cut from 2.5.
        const float a = std::fmin(1.0f, mfForwardSpeed / 20);
        target = V_t{{ref.x + f.x * 40 * a, ref.y, ref.z + f.z * 40 * a}};
        bias = int(5 * a);
    } else {
        mfForwardSpeed = mfSideSpeed = 0;
    }
    // Closes part of the gap, more of it at speed: with dt at 1/30, a tenth when standing and 0.4
    // at speed 12. The cap of 1 keeps a long frame from overshooting.
    const float k = std::fmin(1.0f, dt * std::fmax(3.0f, s));
    mLodCentre.x += (target.x - mLodCentre.x) * k;
    mLodCentre.y += (target.y - mLodCentre.y) * k;
    mLodCentre.z += (target.z - mLodCentre.z) * k;
    // Starts from the base values each time, so the bias does not add up. The largest base, 20,
    // reaches at most 25, the general limit in EvalCellDeltas.
    for (int i = 0; i < CD_COUNT; ++i)
        mCellDist[i] = s8(kCellDistBase[i] + bias);
    mRefPosPrev = mRefPos;
    mRefPos = ref;
}

// An NPC thawed here is updated in the same call, while one that dies during its update moves to
// the dying list in a later call. The list walks run backwards because Take fills a slot from the
// end.
void AiSpatialMgr::UpdateInt() {
    const float dt = mfFrameTime;
    if (!RenderMgr::IsFinishMove()) UpdateLodCentre(dt);

    // The extra 1 moves the clocks on even for a step below a millisecond; 0.0166 gives 17.
    const u32 tick = u32(dt * 1000) + 1;
    for (int i = 0; mpNpcBlock && i < kMaxNpcs; ++i)
        mpNpcBlock[i].mnClockMs += tick;

    for (int i = 0; i < 2; ++i)
        if (Player* pl = PlayerMgr::GetPlayer(i))
            if (const V_t* at = pl->GetPosition()) Refile(pl, at);
    for (int i = 0; i < mnReaders; ++i)
        if (mapReaders[i]->TstFlags(AiSpatialReader::kFlagDynamic))
            if (const V_t* at = mapReaders[i]->GetPosition()) Refile(mapReaders[i], at);

    const bool cutscene = Cutscene_IsPlaying() != 0;
    for (int i = mnActive - 1; i >= 0; --i) {
        if (i >= mnActive) continue; // a callback took NPCs out meanwhile
        AiNpc* npc = mapActive[i];
        const V_t* at = npc->GetPosition();
        // An NPC without a position counts as standing at the centre, so distance neither freezes
        // nor removes it.
        short dx = 0, dz = 0;
        if (at) {
            Refile(npc, at);
            DeltaPos2Cam(at, &dx, &dz);
        }
        npc->mnLod = EvalCellDeltas2LOD(u16(dx), u16(dz));
        PersonSim* p = npc->GetPersonSim();
        if (p && p->IsDead()) {
            Take(mapActive, &mnActive, i);
            mapDying[mnDying++] = npc;
            continue;
        }
        char r = EvalCellDeltas(u16(dx), u16(dz), char(npc->mnPriority), char(npc->mnKind));
        if (r == kUpdate && cutscene && (npc->mnAiFlags & (AiNpc::kCutscene | AiNpc::kHeldInCutscenes))) r = kFreeze;
        if (r == kRemove) {
            Release(mapActive, &mnActive, i);
        } else if (r == kFreeze) {
            Take(mapActive, &mnActive, i);
            npc->Freeze();
            // Physics goes on only at LOD 0 where IsPositionClear accepts the spot, and off again
            // from LOD 1 on.
            mapFrozen[mnFrozen++] = npc;
        } else if (p && npc->CanBePhysical() && npc->ReadyToCheckPhysical()) {
            const bool physical = p->TstFlag(PSF_PHYSICS_ACTIVE);
            if (!physical && npc->mnLod == 0 && at && IsPositionClear(at, 0.6f, 0, 0, nullptr))
                p->SetPhysical(1);
            else if (physical && npc->mnLod >= 1)
                p->SetPhysical(0);
        }
    }

    for (int i = mnFrozen - 1; i >= 0; --i) {
        if (i >= mnFrozen) continue;
        AiNpc* npc = mapFrozen[i];
        // Measured from the cell stored at the last filing, not from the current position.
        const V_t c = mLodCentre;
        const u16 dx = u16(std::abs(int(npc->mnCellX) - int(Cell(c.x))));
        const u16 dz = u16(std::abs(int(npc->mnCellZ) - int(Cell(c.z))));
        char r = EvalCellDeltas(dx, dz, char(npc->mnPriority), char(npc->mnKind));
        // Without this, an NPC frozen for the cutscene in the walk above could count as near
        // enough and be thawed in the same call. With -1 neither branch below is meant to run.
        if (cutscene && (npc->mnAiFlags & (AiNpc::kCutscene | AiNpc::kHeldInCutscenes))) r = -1;
        if (r == kUpdate) {
            if (const V_t* at = npc->GetPosition()) Refile(npc, at);
            Take(mapFrozen, &mnFrozen, i);
            npc->UnFreeze();
            mapActive[mnActive++] = npc;
        } else if (r == kRemove) {
            Release(mapFrozen, &mnFrozen, i);
        }
    }

    CalculateFlockAdjustVel();

    // A script run by an update may remove an NPC: the last one takes its slot, and one walked
    // already may come round again; it is not updated twice.
    const u32 walk = ++mnWalk;
    for (int i = mnActive - 1; i >= 0; --i) {
        if (i >= mnActive) continue;
        AiNpc* npc = mapActive[i];
        if (npc->mnWalkedAt == walk) continue;
        npc->mnWalkedAt = walk;
        const V_t* at = npc->GetPosition();
        if (at && at->y < -1000)
            Release(mapActive, &mnActive, i);
        else
            npc->Update(0, dt);
    }
    // The same for the dying: a death callback may take another dying NPC out.
    const u32 dyingWalk = ++mnWalk;
    for (int i = mnDying - 1; i >= 0; --i) {
        if (i >= mnDying) continue;
        AiNpc* npc = mapDying[i];
        if (npc->mnWalkedAt == dyingWalk) continue;
        npc->mnWalkedAt = dyingWalk;
        PersonSim* p = npc->GetPersonSim();
        // A dying NPC stays until its body has faded out; one without a body goes at once.
        if (!p || p->GetAlpha() <= 0)
            Release(mapDying, &mnDying, i);
        else
            npc->Update(10000, dt);
    }

    // Removals and creations take turns by frame. On odd frames the first request whose NPC is
    // bodiless or culled, with an offscreen time above 2, is carried out and the others wait, so
    // at most one goes per frame.
    if (mnFrame & 1) {
        for (int i = 0; i < mnRemoveRequests; ++i) {
            AiNpc* npc = mapRemoveRequests[i];
            PersonSim* p = npc->GetPersonSim();
            if ((!p || p->TstFlag(PSF_CULLED)) && npc->mfOffscreenTime > 2.0f) {
                Take(mapRemoveRequests, &mnRemoveRequests, i);
                AiRemove(npc);
                break;
            }
        }
    } else if (mnRequests > 0) {
        AiCreateRequestProcess();
    }
    if (mnFrame % 120 == 0 && OSHost_Verbose())
        for (int i = 0; i < mnActive; ++i)
            if (const V_t* at = mapActive[i]->GetPosition())
                OSHost_Trace("AI: NPC at %.2f %.2f %.2f: 0x%08x\n", at->x, at->y, at->z, mapActive[i]->GetName());
    ++mnFrame;
}
