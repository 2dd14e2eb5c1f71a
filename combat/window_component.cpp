// The window component: the pane, its break, its shards and their drawing, and its factory.
#include "combat/window_component.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "combat/explosion_component.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "render/tex_rom_str.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "objects/level_component.h"
#include "core/player_query.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {
#define WINDOW_ROW(field, type) LEVEL_ROW(WindowParams, field, type)
const ComponentStructDescEntry kWindowRows[14] = {
    WINDOW_ROW(shatterMessage, CFT_WORD), WINDOW_ROW(breakMessage, CFT_WORD),    WINDOW_ROW(unused8, CFT_WORD),
    WINDOW_ROW(explosionBreaks, CFT_WORD), WINDOW_ROW(layers, CFT_WORD),         WINDOW_ROW(unused20, CFT_FLOAT),
    WINDOW_ROW(unused24, CFT_FLOAT),      WINDOW_ROW(unused28, CFT_FLOAT),       WINDOW_ROW(life, CFT_FLOAT),
    WINDOW_ROW(unused36, CFT_FLOAT),      WINDOW_ROW(delay, CFT_FLOAT),          WINDOW_ROW(unused44, CFT_WORD),
    WINDOW_ROW(color, CFT_WORD),          WINDOW_ROW(shardTexture, CFT_WORD),
};
#undef WINDOW_ROW

constexpr float kPi = 3.14159265f;
constexpr u32 kExplosionListenerMask = 0xF8000002u; // "explosion" and the five factions
// Each ring holds four edges of eight points, in the order top, right, bottom, left. Neighbouring
// edges repeat their shared corner, which leaves seven cells to an edge.
constexpr int kRingPoints = 32;

V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}
V_t Add(V_t a, V_t b) {
    return V_t{{a.x + b.x, a.y + b.y, a.z + b.z}};
}
V_t Sub(V_t a, V_t b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}
V_t Scale(V_t a, float s) {
    return V_t{{a.x * s, a.y * s, a.z * s}};
}
// p turned by the rotation rows of m (row vector times the 3x3 part).
V_t Turn(const Mtx_t& m, V_t p) {
    V_t out;
    Mtx_MulV3(&m, &p, &out);
    return out;
}
// The instance header words that hold its box: its size, then the two corners.
float HeaderFloat(const RomInstance* r, int word) {
    float f;
    std::memcpy(&f, &r->tools76[word], 4);
    return f;
}
} // namespace

WindowComponent::WindowComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    PSMTX44Identity(&mBreakMtx);
    for (Mtx_t& m : mSpin)
        PSMTX44Identity(&m);
}

WindowComponent::~WindowComponent() {
    if (mpTexture) mpTexture->Delete(0);
    FreeShards();
    if (TriggerListener* l = mpListener) {
        mpListener = nullptr;
        l->Destroy();
    }
}

void WindowComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 14, kWindowRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void WindowComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    if (mParams.layers < 0 || mParams.layers > kMaxLayers) {
        OSReport("WindowComponent: %d layers of %08x are out of range (0 to %d)\n", int(mParams.layers),
                 unsigned(owner), kMaxLayers);
        mParams.layers = std::clamp(mParams.layers, 0, kMaxLayers);
    }
    if (CheckFinite(&mParams.life, 1, "WindowComponent", "life", owner) && mParams.life < 0) mParams.life = 0;
    CheckFinite(&mParams.delay, 0, "WindowComponent", "delay", owner);
    if (const RomInstance* r = mpContainer ? mpContainer->GetRomInstance() : nullptr) {
        // Words 1 and 2 are the x and y of the low corner, 4 and 5 those of the high one. The pane
        // is flat in its own x-y plane, so z is not read. Corners (-2, 0) and (2, 3) give a pane 4
        // wide and 3 high.
        const float x0 = HeaderFloat(r, 1), y0 = HeaderFloat(r, 2), x1 = HeaderFloat(r, 4), y1 = HeaderFloat(r, 5);
        if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))
            SetPane(x0, y0, x1 - x0, y1 - y0);
    } else if (mfWidth == 0)
        OSReport("WindowComponent: %08x is not a placed instance; its pane has no size\n", unsigned(owner));
    if (mParams.shardTexture && !mpTexture) mpTexture = TexRomStr::Create(mParams.shardTexture, 0, 0);
    FreeShards();
    mvImpactOffset = mvDirection = V_t{};
    mfStrength = 20;
    // Made once only, so a second Init does not replace a listener still in use. The window itself
    // comes back as the callback's second argument.
    if (mParams.explosionBreaks && mpContainer && !mpListener) {
        const V_t at = Row(*mpContainer->GetCompMtx(), 3);
        mpListener = TriggerListener::Create(&at, 0, WindowListenerCBEnter, nullptr, this, nullptr, nullptr, 0);
        if (mpListener) {
            mpListener->SetCollisionFilter(int(kExplosionListenerMask), 0);
            mpListener->CommitCollisionFilter();
            mpListener->Add();
        }
    }
}

// The container's origin need not be in the middle of the pane, so half the size is added to the
// low corner along the container's x and y rows. With mfMinX -1 and mfWidth 4 the centre lies 1
// along x.
V_t WindowComponent::PaneCentre() const {
    if (!mpContainer) return V_t{};
    const Mtx_t& m = *mpContainer->GetCompMtx();
    return Add(Row(m, 3), Add(Scale(Row(m, 1), mfMinY + mfHeight / 2), Scale(Row(m, 0), mfMinX + mfWidth / 2)));
}

// A linear congruential step that returns bits 16 to 30, so 0 to 32767. The same seed and the same
// order of calls give the same numbers.
int WindowComponent::Rand() {
    mvSeed = mvSeed * 1103515245u + 12345u;
    return int((mvSeed >> 16) & 0x7FFF);
}
// From -1 to 1 in steps of 0.02: a Rand of 75 gives 25 * 0.02 = 0.5.
float WindowComponent::Unit() {
    return float(Rand() % 101 - 50) * 0.02f;
}
float WindowComponent::Random() {
    return float(Rand() % 10001) * 0.0001f;
}

// The offset runs from the impact point to the pane's centre, in world axes; BuildParticleTable
// depends on that sign. Without a point it stays as it was, zero after Init, which means the
// centre.
void WindowComponent::Shatter(const V_t* point) {
    if (mnState != INTACT) return;
    if (point) mvImpactOffset = Sub(PaneCentre(), *point);
    BeginBreak();
}

// With no direction set yet, row 2 of the first player's matrix is used. If there is no player
// matrix either it stays zero, and the shards get no push and simply fall. The shards themselves
// are built by the next Update.
void WindowComponent::BeginBreak() {
    if (mvDirection.x == 0 && mvDirection.y == 0 && mvDirection.z == 0)
        if (const Mtx_t* m = Players_GetMtx(0)) mvDirection = Row(*m, 2);
    // Breaking before the message goes: a handler that breaks the pane again, or removes the object, finds
    // the break already under way.
    mnState = REQUESTED;
    if (mParams.breakMessage && mpContainer) mpContainer->SendMsg(int(mParams.breakMessage), 0);
}

void WindowComponent::Message(int msg) {
    if (msg && u32(msg) == mParams.shatterMessage && mnState == INTACT) BeginBreak();
}

void WindowComponent::WindowListenerCBEnter(TriggerComponent* trigger, void* window) {
    auto* w = static_cast<WindowComponent*>(window);
    if (!w || !trigger || !w->mpContainer) return;
    // The listener's mask also lets the factions through, so the explosion bit is tested again
    // here.
    if (!(trigger->CommittedMask() & u32(TriggerMgr::ParseCollisionFilterStr("explosion")))) return;
    ComponentContainer* c = trigger->GetContainer();
    auto* e = c ? static_cast<ExplosionComponent*>(c->GetComponentByType(int(ExplosionComponent::kTypeId))) : nullptr;
    // An idle blast's trigger may stand on: only a live one breaks glass.
    if (!e || !e->IsOn()) return;
    const V_t d = Sub(Row(*w->mpContainer->GetCompMtx(), 3), Row(*c->GetCompMtx(), 3));
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    const float len = std::sqrt(len2);
    if (len > 0) w->mvDirection = Scale(d, 1 / len);
    const float R = e->GetTriggerRadius();
    // The push falls with the squared distance and has a floor of 20. With R 5, a blast 3 away
    // gives 2 * (25 - 9) = 32, and one 4 away gives 18, raised to 20.
    w->mfStrength = std::max(2 * (R * R - len2), 20.0f);
    // A blast that arrives between the request and the next Update still changes direction and
    // strength, because the shards are not built yet; later ones find the velocities already set.
    if (w->mnState != INTACT) return;
    const Mtx_t& m = *w->mpContainer->GetCompMtx();
    const float u1 = w->Unit(), u2 = w->Unit();
    const V_t centre = w->PaneCentre();
    const V_t impact =
        Add(centre, Add(Scale(Row(m, 1), u1 * w->mfHeight / 2), Scale(Row(m, 0), u2 * w->mfWidth / 2)));
    w->mvImpactOffset = Sub(centre, impact);
    w->BeginBreak();
}

void WindowComponent::FreeShards() {
    delete[] mpShards;
    mpShards = nullptr;
    mnShards = 0;
}

// Writes one ring of points round a rectangle of half size hw by hh. The corners are exact, so the
// four edges meet. Points between them slide along the edge by at most half a step, so neighbours
// cannot pass each other, and move across it by up to the given top, right, bottom or left.
void WindowComponent::BuildOneLayer(V_t* points, float hw, float hh, float top, float right, float bottom, float left,
                                    float ix, float iy, float lx, float ly) {
    const float sx = 2 * hw / 7, sy = 2 * hh / 7;
    for (int i = 0; i < 8; ++i) {
        const bool inner = i > 0 && i < 7;
        // top: (-hw, hh) to (hw, hh)
        points[i] = inner ? V_t{{-hw + i * sx + 0.5f * sx * Unit(), hh + top * Unit(), 0}}
                          : V_t{{i ? hw : -hw, hh, 0}};
    }
    for (int i = 0; i < 8; ++i) {
        const bool inner = i > 0 && i < 7;
        if (inner) {
            const float x = hw + right * Unit();
            points[8 + i] = V_t{{x, -hh + i * sy + 0.5f * sy * Unit(), 0}};
        } else
            points[8 + i] = V_t{{hw, i ? hh : -hh, 0}};
    }
    for (int i = 0; i < 8; ++i) {
        const bool inner = i > 0 && i < 7;
        if (inner) {
            const float x = -hw + i * sx + 0.5f * sx * Unit();
            points[16 + i] = V_t{{x, -hh + bottom * Unit(), 0}};
        } else
            points[16 + i] = V_t{{i ? hw : -hw, -hh, 0}};
    }
    for (int i = 0; i < 8; ++i) {
        const bool inner = i > 0 && i < 7;
        if (inner) {
            const float x = -hw + left * Unit();
            points[24 + i] = V_t{{x, -hh + i * sy + 0.5f * sy * Unit(), 0}};
        } else
            points[24 + i] = V_t{{-hw, i ? hh : -hh, 0}};
    }
    // Moves the ring toward the impact point as the rings shrink. With lx 1 and a scale of 2.25,
    // ix is 0.444 and the ring shifts by -0.556, toward the impact at -1. The outermost ring has
    // ix equal to lx and stays put.
    for (int k = 0; k < kRingPoints; ++k)
        points[k].x += ix - lx, points[k].y += iy - ly;
}

// Cuts the pane into nested rings and makes each cell between two neighbouring rings a shard.
// Positions and corners are kept in world axes relative to the pane's centre. With no layers the
// table stays null and the break runs with nothing to draw. mBreakMtx, the impact offset, the
// direction and the strength must be set before the call.
void WindowComponent::BuildParticleTable() {
    const int L = mParams.layers;
    mnShards = L * kShardsPerLayer;
    mpShards = mnShards ? new WindowShard[size_t(mnShards)]() : nullptr;
    if (!mnShards) return;
    auto* rings = new V_t[size_t(L + 1) * kRingPoints];
    Mtx_t M = mBreakMtx;
    M.m[3][0] = M.m[3][1] = M.m[3][2] = 0;
    Mtx_t inv;
    Mtx_Inverse(&inv, &M);
    V_t local = Turn(inv, mvImpactOffset);
    const float lx = local.x, ly = local.y;
    for (int j = 0; j <= L; ++j) {
        // Each ring is two thirds the size of the one outside it: a pane 9 wide has half widths
        // 4.5, 3 and 2.
        const float s = std::pow(1.5f, float(j));
        const float hw = mfWidth / 2 / s, hh = mfHeight / 2 / s, ix = lx / s, iy = ly / s;
        float top = 0, right = 0, bottom = 0, left = 0;
        // The outermost ring gets no jitter across its edges, so the shards together keep the
        // pane's exact outline.
        if (j > 0 && j < L) {
            top = (hh + ly - iy) / 4.5f, right = (hw + lx - ix) / 4.5f;
            bottom = (hh + iy - ly) / 4.5f, left = (hw + ix - lx) / 4.5f;
        } else if (j == L) {
            top = hh + ly - iy, right = hw + lx - ix;
            bottom = hh + iy - mvImpactOffset.y, left = hw + ix - mvImpactOffset.x;
        }
        BuildOneLayer(&rings[j * kRingPoints], hw, hh, top, right, bottom, left, ix, iy, lx, ly);
    }
    for (int j = 0; j < L; ++j) {
        // The layer's place from the outside in; one layer breaks out at once, as the innermost does.
        const float t = L > 1 ? float(j) / float(L - 1) : 1.0f;
        for (int e = 0; e < 4; ++e)
            for (int k = 0; k < 7; ++k) {
                const int n = 7 * e + k;
                WindowShard& sh = mpShards[j * kShardsPerLayer + n];
                // Two neighbours on the outer ring, then the two facing them on the inner one in
                // reverse, so that the corners run round the cell and q[0] and q[2] are opposite.
                const V_t q[4] = {rings[j * kRingPoints + 8 * e + k], rings[j * kRingPoints + 8 * e + k + 1],
                                  rings[(j + 1) * kRingPoints + 8 * e + k + 1],
                                  rings[(j + 1) * kRingPoints + 8 * e + k]};
                const V_t p = Scale(Add(q[0], q[2]), 0.5f);
                for (int c = 0; c < 4; ++c)
                    sh.corner[c].offset = Turn(M, Sub(q[c], p));
                sh.pos = Turn(M, p);
                // Both are terms for ShardBrightness: a fixed part from 0 to 0.8, and a part from
                // -0.3 to 0.3 that grows with age.
                sh.corner[0].extra = 2 * (0.2f + 0.2f * Unit());
                sh.corner[1].extra = 0.3f * Unit();
                // Each axis has its own random share from 0 to 1, which spreads the shards but
                // cannot turn one against the direction. At strength 20 the factor 0.05 gives at
                // most 1, and 0.9 at most 18.
                auto velocity = [&](float f) {
                    const float k = f * mfStrength;
                    const float rx = Random(), ry = Random(), rz = Random();
                    sh.vel = V_t{{k * rx * mvDirection.x, k * ry * mvDirection.y, k * rz * mvDirection.z}};
                };
                // The glass goes from the inside out. With four layers t is 0, 1/3, 2/3 and 1, so
                // the two middle ones take the mixed branch, where about one shard in three bursts
                // out at once and the rest wait. In the outer layer n reaches 27, so the random
                // part alone could be 2.7 without the cap of 1.5.
                if (t == 0) {
                    sh.delay = std::min(mParams.delay + 0.1f * float(n) * Random(), 1.5f);
                    velocity(0.05f);
                } else if (t < 0.67f) {
                    if (Rand() % 3 == 0) {
                        sh.delay = 0;
                        velocity(0.75f);
                        sh.vel.y = std::min(sh.vel.y, 2.0f);
                    } else {
                        sh.delay = std::min(0.6f * (1 - t) * mParams.delay + 0.015f * float(n) * Random(), 1.5f);
                        velocity(0.05f);
                    }
                } else {
                    sh.delay = 0;
                    velocity(0.9f);
                    sh.vel.y = std::min(sh.vel.y, 2.0f);
                }
                sh.age = 0;
            }
    }
    delete[] rings;
}

void WindowComponent::Update(float dt) {
    Component::Update(dt);
    if (mnState == REQUESTED) {
        mnState = BREAKING;
        mfElapsed = 0;
        // The matrix is copied once, so the shards do not follow the container if it moves
        // afterwards. Its origin is replaced by the pane's centre, from which shard positions are
        // measured.
        if (mpContainer) mBreakMtx = *mpContainer->GetCompMtx();
        const V_t c = PaneCentre();
        mBreakMtx.m[3][0] = c.x, mBreakMtx.m[3][1] = c.y, mBreakMtx.m[3][2] = c.z, mBreakMtx.m[3][3] = 1;
        FreeShards();
        BuildParticleTable();
        for (Mtx_t& m : mSpin)
            PSMTX44Identity(&m);
        return;
    }
    if (mnState == BREAKING) {
        for (int i = 0; i < mnShards; ++i) {
            WindowShard& s = mpShards[i];
            s.age += dt;
            // Age runs from the break, not from the release: a shard hangs in place until its
            // delay is over, then loses speed while sinking at a steady 3 per unit of time.
            if (s.age <= s.delay) continue;
            s.vel = Scale(s.vel, 1 - dt);
            s.pos = Add(s.pos, Scale(s.vel, dt));
            s.pos.y -= 3 * dt;
        }
        mfElapsed += dt;
        if (mfElapsed > mParams.life) mnState = BROKEN;
        const float rem = std::max(mParams.life - mfElapsed, 0.0f);
        const float base = mParams.life > 0 ? kPi / 2 * mfElapsed / mParams.life : 0.0f;
        // The angles are shared by the turning shards. The base climbs to a quarter turn over the
        // life and the wobble dies out as rem reaches 0, so all three end near pi / 2.
        const float wobble = std::sin(0.5f * rem * rem);
        PSMTX44Identity(&mSpin[0]);
        Mtx_EulerX(&mSpin[1], base + 1.65f * wobble);
        Mtx_EulerY(&mSpin[2], base + 1.25f * wobble);
        Mtx_EulerZ(&mSpin[3], base + 1.65f * wobble);
        return;
    }
    // Frees the table on the update after the break ends, and also one left behind when
    // PersistenceLoad changes the state in the middle of a break.
    if (mpShards) FreeShards();
}

// Opaque for the first four fifths of the life, then a linear fade: at 0.9 of it alpha is 0.5, at
// the end 0.
float WindowComponent::ShardAlpha(const WindowShard& s) const {
    const float f = mParams.life > 0 ? s.age / mParams.life : 1.0f;
    return 1 - 5 * std::max(f - 0.8f, 0.0f);
}

float WindowComponent::ShardBrightness(const WindowShard& s) const {
    if (s.age <= s.delay) return 0.7f;
    const float f = mParams.life > 0 ? s.age / mParams.life : 1.0f;
    return 0.4f + s.corner[0].extra + f * s.corner[1].extra;
}

// 0 means no turning. Shards with a delay of 0.5 or more only fall; the others take one of three
// matrices by index once released, so shard 4 uses mSpin[2].
int WindowComponent::ShardSpin(int i) const {
    const WindowShard& s = mpShards[i];
    return s.delay < 0.5f && s.age > s.delay ? 1 + i % 3 : 0;
}

int WindowComponent::Render(int) {
    if (mnState != BREAKING || !mpContainer || !CameraManager::GetCurrentViewport()) return 0;
    Sphere s;
    const V_t c{{mfMinX + mfWidth / 2, mfMinY + mfHeight / 2, 0}};
    Mtx_MulV(mpContainer->GetCompMtx(), &c, &s.centre);
    s.radius = std::sqrt(mfWidth * mfWidth / 4 + mfHeight * mfHeight / 4);
    const int r = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s);
    if (r == 1 || r == 2)
        RenderObj_AddCB(9, r == 1 ? 1u : 0u, RenderCB, this,
                        reinterpret_cast<const V_t*>(mpContainer->GetCompMtx()->m[3]), 0.0f);
    return r;
}

void WindowComponent::RenderCB(void* window) {
    static_cast<WindowComponent*>(window)->Draw();
}

void WindowComponent::Draw() {
    if (mnState != BREAKING || !mpShards) return;
    const bool fog = glIsEnabled(GL_FOG);
    if (fog) glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mParams.shardTexture);
    glDepthMask(0);
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glDisable(GL_CULL_FACE);
    glPushMatrix();
    // Only a translation is needed: the container's rotation is already in the shard positions and
    // corners, and applying it here would turn them twice.
    glTranslatef(mBreakMtx.m[3][0], mBreakMtx.m[3][1], mBreakMtx.m[3][2]);
    // The first entry is repeated at the end so that kT[k + 1] needs no wrap at k = 3.
    static const float kT[5][2] = {{0.22f, 0.78f}, {0.78f, 0.78f}, {0.78f, 0.22f}, {0.22f, 0.22f}, {0.22f, 0.78f}};
    const float red = float(mParams.color & 0xFF) / 255, green = float((mParams.color >> 8) & 0xFF) / 255,
                blue = float((mParams.color >> 16) & 0xFF) / 255;
    glBegin(GX_TRIANGLES);
    for (int i = 0; i < mnShards; ++i) {
        const WindowShard& s = mpShards[i];
        const float a = ShardAlpha(s), b = ShardBrightness(s) * a;
        glColor4f(red * b, green * b, blue * b, a);
        const int spin = ShardSpin(i);
        V_t corner[4];
        for (int k = 0; k < 4; ++k)
            corner[k] = spin ? Turn(mSpin[spin], s.corner[k].offset) : s.corner[k].offset;
        for (int k = 0; k < 4; ++k) {
            const V_t c0 = Add(s.pos, corner[k]), c1 = Add(s.pos, corner[(k + 1) % 4]);
            glTexCoord2f(0.5f, 0.5f);
            glVertex3f(s.pos.x, s.pos.y, s.pos.z);
            glTexCoord2f(kT[k][0], kT[k][1]);
            glVertex3f(c0.x, c0.y, c0.z);
            glTexCoord2f(kT[k + 1][0], kT[k + 1][1]);
            glVertex3f(c1.x, c1.y, c1.z);
        }
    }
    glEnd();
    glPopMatrix();
    glEnable(GL_CULL_FACE);
    glDepthMask(1);
    glDisable(GL_BLEND);
    glBlendFunc(4, 5);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    if (fog) glEnable(GL_FOG);
}

void* WindowComponent::PersistenceLoad(void* cursor) {
    mnState = LoadWord(cursor) ? BROKEN : INTACT;
    return cursor;
}

// A break already begun is saved as 1 and comes back as BROKEN, so after a load it is not played
// again and no break message is sent.
void* WindowComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, mnState != INTACT ? 1u : 0u);
}

namespace {
LevelFactory<WindowComponent> gWindowCompFact(WindowComponent::kTypeId, sizeof(WindowParams), kWindowRows, 14);
} // namespace

void WindowComponentFactoryForceLink() {}
