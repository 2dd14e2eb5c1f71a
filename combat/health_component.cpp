// The health component: hit points, their bar and their script functions, and its factory.
#include "combat/health_component.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "combat/explosion_component.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/factory_mgr.h"
#include "core/geometry.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "host/os/os_frame_trace.h"
#include "objects/level_component.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {

#define HEALTH_ROW(field, type) LEVEL_ROW(HealthParams, field, type)
const ComponentStructDescEntry kHealthRows[14] = {
    HEALTH_ROW(startOn, CFT_WORD),         HEALTH_ROW(turnOnMessage, CFT_WORD),   HEALTH_ROW(turnOffMessage, CFT_WORD),
    HEALTH_ROW(resetMessage, CFT_WORD),    HEALTH_ROW(deathMessage, CFT_WORD),    HEALTH_ROW(maxHP, CFT_FLOAT),
    HEALTH_ROW(damagefactor, CFT_FLOAT),   HEALTH_ROW(regenRate, CFT_FLOAT),      HEALTH_ROW(hpCallback, CFT_WORD),
    HEALTH_ROW(barWidth, CFT_FLOAT),       HEALTH_ROW(barHeight, CFT_FLOAT),      HEALTH_ROW(barTexture, CFT_WORD),
    HEALTH_ROW(barEmptyTexture, CFT_WORD), HEALTH_ROW(barOffset, CFT_VECTOR),
};
#undef HEALTH_ROW

VM::VMObject* gpHealthClass = nullptr;
unsigned gnHealthClassGeneration = 0;

HealthComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(HealthComponent::kTypeId));
    return o && o->IsKestrelType(int(HealthComponent::kTypeId)) ? static_cast<HealthComponent*>(o) : nullptr;
}

V_t Add(const V_t& a, const V_t& b) {
    return V_t{{a.x + b.x, a.y + b.y, a.z + b.z}};
}
V_t Sub(const V_t& a, const V_t& b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}
V_t Scale(const V_t& a, float s) {
    return V_t{{a.x * s, a.y * s, a.z * s}};
}
V_t Cross(const V_t& a, const V_t& b) {
    return V_t{{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}};
}
// A zero vector comes back unchanged instead of dividing by zero. With the camera straight above
// the bar, the cross product in RenderCallBack is zero and the bar shrinks to nothing.
V_t Unit(const V_t& a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? Scale(a, 1.0f / l) : a;
}
void Vertex(const V_t& p, float u, float v) {
    glTexCoord2f(u, v);
    glVertex3f(p.x, p.y, p.z);
}

} // namespace

HealthComponent::HealthComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

bool HealthComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || u32(typeId) == Cinder::Crc32("healthcomponent").Value() ||
           Component::IsKestrelType(typeId);
}

// Builds the class table on first use and again when VM::Generation has moved on, since a pointer
// from an earlier machine is dead. With neither a table nor a machine it returns null. The lock
// taken here is given back in DestroyKestrelClass.
VM::VMObject* HealthComponent::GetKestrelClass() {
    if (gpHealthClass && gnHealthClassGeneration != VM::Generation()) gpHealthClass = nullptr; // its machine went
    if (gpHealthClass || !VM::IsCreated()) return gpHealthClass;
    gpHealthClass = VM::NewTable(nullptr);
    if (!gpHealthClass) return nullptr;
    gnHealthClassGeneration = VM::Generation();
    VM::LockObject(gpHealthClass);
    DScriptMgr::AddClassFunction(gpHealthClass, "sethp", "health_sethp", 2, DSetHP, nullptr);
    DScriptMgr::AddClassFunction(gpHealthClass, "gethp", "health_gethp", 1, DGetHP, nullptr);
    DScriptMgr::AddClassFunction(gpHealthClass, "getmaxhp", "health_getmaxhp", 1, DGetMaxHP, nullptr);
    return gpHealthClass;
}

void HealthComponent::DestroyKestrelClass() {
    if (!gpHealthClass) return;
    if (VM::IsCreated() && gnHealthClassGeneration == VM::Generation()) VM::UnlockObject(gpHealthClass);
    gpHealthClass = nullptr;
}

void HealthComponent::DSetHP(int, int result) {
    VM::ReturnNil(result);
    HealthComponent* h = Self();
    if (!h || !VM::IsNumber(1)) return;
    const float hp = VM::GetNumber(1);
    // A NaN in mfHP would fail both mfHP > 0 in HitByAttack and mfHP <= 0 in Update: the object
    // could neither be hurt nor die.
    if (!std::isfinite(hp)) {
        VM::Error("HealthComponent::DSetHP - Error, the hit points are not a number!");
        return;
    }
    h->SetHP(hp);
}

void HealthComponent::DGetHP(int, int result) {
    if (HealthComponent* h = Self()) VM::ReturnNumber(result, h->mfHP);
}

void HealthComponent::DGetMaxHP(int, int result) {
    if (HealthComponent* h = Self()) VM::ReturnNumber(result, h->mfMaxHP);
}

void HealthComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 14, kHealthRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

// The numbers are checked before mfHP and mfMaxHP copy them. mbOn is not set here;
// PersistenceReset takes it from startOn.
void HealthComponent::Init() {
    const int owner = mpContainer ? mpContainer->GetName() : 0;
    CheckFinite(&mParams.maxHP, 0, "HealthComponent", "maxHP", owner);
    CheckFinite(&mParams.damagefactor, 1, "HealthComponent", "damagefactor", owner);
    CheckFinite(&mParams.regenRate, 0, "HealthComponent", "regenRate", owner);
    mfHP = mfMaxHP = mParams.maxHP;
    mfBarAlpha = mfBarHold = 0;
    mbFading = 0;
    if (mpContainer) mpContainer->EnableRendering(1);
    mnCallback = mParams.hpCallback;
}

void HealthComponent::HitByAttack(float damage) {
    if (!mbOn || !(mfHP > 0) || !std::isfinite(damage)) return;
    mfHP -= damage * mParams.damagefactor;
    mfBarHold = kBarHold;
    mfBarAlpha = 1.0f;
    mbFading = 0;
    OSHost_FrameTrace("health: %08x takes %.2f, %.2f left\n", unsigned(mpContainer ? mpContainer->GetName() : 0),
                 double(damage * mParams.damagefactor), double(mfHP));
}

// Distance is taken between the two containers' origins. CalcExplosionDamage returns 0 once the
// explosion is off, so a late call takes no hit points.
void HealthComponent::HitByExplosion(ExplosionComponent* explosion) {
    if (!mbOn || !explosion || !mpContainer || !explosion->GetContainer()) return;
    const Mtx_t* a = explosion->GetContainer()->GetCompMtx();
    const Mtx_t* b = mpContainer->GetCompMtx();
    const float dx = a->m[3][0] - b->m[3][0], dy = a->m[3][1] - b->m[3][1], dz = a->m[3][2] - b->m[3][2];
    HitByAttack(explosion->CalcExplosionDamage(dx * dx + dy * dy + dz * dz));
}

// The tests are independent, so one message can do several things, such as turn on and reset. If
// it is both the on and the off message, off wins. Unset fields are 0, hence the early return.
void HealthComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage) mbOn = 1;
    if (u32(msg) == mParams.turnOffMessage) mbOn = 0;
    if (u32(msg) == mParams.resetMessage) mfHP = mParams.maxHP;
}

void HealthComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbOn) return;
    // Regeneration stops at the object's own maximum.
    if (mParams.regenRate != 0) mfHP = std::min(mfHP + mParams.regenRate * dt, mfMaxHP);
    if (mfHP <= 0) {
        OSHost_Trace("health: %08x has none left\n", unsigned(mpContainer ? mpContainer->GetName() : 0));
        if (mParams.deathMessage && mpContainer) {
            ComponentContainer::Hold hold(mpContainer);
            mpContainer->SendMsg(int(mParams.deathMessage), 0);
            if (LevelSend::Gone(mpContainer)) return; // the message ended the object
        }
        // Off after the message, whatever its handlers did: a death message that also turns the component
        // on must not leave it on with no hit points, dying again every frame. A handler that sets new hit
        // points inside the death message is undone by this; a revival comes after the death.
        mbOn = 0;
    }
    // Also reached in the update in which the object dies, unless the death message ended it, so
    // the script can be given 0 or a negative value.
    if (mnCallback && VM::IsCreated()) {
        const int at = VM::GetSafeStackIndex();
        VM::SetNumber(at, mfHP);
        ComponentContainer::Hold hold(mpContainer);
        VM::Call(mnCallback, at, 1, -1);
        if (LevelSend::Gone(mpContainer)) return;
    }
    // The bar stays for kBarHold seconds after the last hit, then loses 1 alpha per second, so a
    // full one fades in a second. While the component is off, the return above freezes the bar's
    // state.
    mfBarHold -= dt;
    if (mfBarHold < 0) {
        mfBarHold = 0;
        mbFading = 1;
    }
    if (mbFading) mfBarAlpha = std::max(mfBarAlpha - dt, 0.0f);
}

// Pass 0 draws at once. Other passes test a sphere at the bar's centre against the view and queue
// the drawing; results 1 and 2 count as seen and are returned, others give 0.
int HealthComponent::Render(int pass) {
    if (!pass) {
        RenderCallBack(this);
        return 1;
    }
    if (!mbOn || !mParams.barTexture || !mpContainer || !CameraManager::GetCurrentViewport()) return 0;
    const Mtx_t* m = mpContainer->GetCompMtx();
    Sphere s;
    s.centre = Add(V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}}, mParams.barOffset);
    s.radius = 0.5f * std::max(mParams.barWidth, mParams.barHeight);
    const int r = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s);
    if (r == 1 || r == 2) RenderObj_AddCB(9, 0, RenderCallBack, this, nullptr, 0.0f);
    return r == 1 || r == 2 ? r : 0;
}

// Draws the bar as a rectangle facing the camera, in two strips that meet where the hit points
// end. It can run from the queue, after Render has returned, so it makes its own checks and needs
// the component to be still alive.
void HealthComponent::RenderCallBack(void* self) {
    auto* h = static_cast<HealthComponent*>(self);
    if (!h || !h->mpContainer || !CameraManager::GetCurrentViewport() || h->mfBarAlpha <= 0) return;
    const HealthParams& p = h->mParams;
    const Mtx_t* m = h->mpContainer->GetCompMtx();
    const V_t c = Add(V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}}, p.barOffset);
    // v points to the eye. For an eye along +z, v is (0, 0, 1), r becomes (1, 0, 0) and u (0, 1,
    // 0), so the bar stands upright with its left end on the viewer's left.
    const V_t v = Unit(Sub(*CameraManager::GetCamEye(), c));
    const V_t r = Unit(Cross(V_t{{0, 1, 0}}, v));
    const V_t u = Unit(Cross(v, r));
    const V_t hh = Scale(u, 0.5f * p.barHeight), hw = Scale(r, 0.5f * p.barWidth);
    const V_t tl = Add(Sub(c, hw), hh), tr = Add(Add(c, hw), hh), bl = Sub(Sub(c, hw), hh),
              br = Sub(Add(c, hw), hh);
    // With no maximum the bar shows empty.
    float f = h->mfMaxHP > 0 ? h->mfHP / h->mfMaxHP : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    // 25 of 100 points on a bar 4 wide give f = 0.25, so the split lies 1 from the left edge.
    // Negative points, possible after a hit, were clamped to 0 above and keep it on the bar.
    const V_t trf = Add(tl, Scale(Sub(tr, tl), f)), brf = Add(bl, Scale(Sub(br, bl), f));

    // Only these two states are remembered and restored; texturing and blending are left off
    // whatever they were before.
    const bool lighting = glIsEnabled(GL_LIGHTING), culling = glIsEnabled(GL_CULL_FACE);
    if (lighting) glDisable(GL_LIGHTING);
    if (culling) glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glPushMatrix();
    glColor4f(1, 1, 1, h->mfBarAlpha);
    // f is also the texture coordinate at the split, so both textures keep their scale and are
    // uncovered, not squeezed, as the hit points change.
    if (p.barEmptyTexture && f < 1.0f) {
        glBindTexture(8, p.barEmptyTexture);
        glBegin(GX_TRIANGLESTRIP);
        Vertex(trf, f, 1);
        Vertex(tr, 1, 1);
        Vertex(brf, f, 0);
        Vertex(br, 1, 0);
        glEnd();
    }
    glBindTexture(8, p.barTexture);
    glBegin(GX_TRIANGLESTRIP);
    Vertex(tl, 0, 1);
    Vertex(trf, f, 1);
    Vertex(bl, 0, 0);
    Vertex(brf, f, 0);
    glEnd();
    glPopMatrix();
    if (lighting) glEnable(GL_LIGHTING);
    if (culling) glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// Reads back in the order PersistenceSave writes: the on word, then the hit points. mfMaxHP and
// the bar's state are not stored.
void* HealthComponent::PersistenceLoad(void* cursor) {
    mbOn = LoadWord(cursor) != 0;
    mfHP = LoadFloat(cursor, mParams.maxHP, "HealthComponent");
    return cursor;
}

void* HealthComponent::PersistenceSave(void* cursor) {
    cursor = SaveWord(cursor, u32(mbOn));
    return SaveFloat(cursor, mfHP);
}

// Goes back to the parameters' maxHP, not to mfMaxHP, which is left as it is along with the bar.
void HealthComponent::PersistenceReset() {
    mfHP = mParams.maxHP;
    mbOn = mParams.startOn != 0;
}

namespace {
LevelFactory<HealthComponent> gHealthCompFact(HealthComponent::kTypeId, sizeof(HealthParams), kHealthRows, 14);
} // namespace

void HealthComponentFactoryForceLink() {}
