/*
 * Draws a column of heat haze above the container as three quads that loop upward, a third of a
 * cycle apart. Update advances one clock, and Quad works out the corners from that clock, the
 * container's matrix and the current camera, so no state is kept per quad. Render either queues
 * RenderCB or draws at once, and both ways end in Draw. The on flag starts at zero and is changed
 * by messages, a persistence load or a persistence reset.
 */
#include "render/components/heat_vent_component.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "render/camera_manager.h"
#include "render/gl/gl_heat.h"
#include "render/gl/wiigl.h"
#include "render/render_mgr.h"

#define VENT_ROW(key, type, field)                                                                           \
    { Cinder::Crc32(key), type, offsetof(HeatVentComponentParams, field), 0, nullptr, 0 }
// The row count 5 is repeated in the header, in LoadParams and in Create, so a new parameter has
// to change them all.
const ComponentStructDescEntry aHeatVentComponentStructDesc[5] = {
    VENT_ROW("isactive", CFT_WORD, isactive),   VENT_ROW("startmessage", CFT_WORD, startmessage),
    VENT_ROW("stopmessage", CFT_WORD, stopmessage), VENT_ROW("width", CFT_FLOAT, width),
    VENT_ROW("height", CFT_FLOAT, height),
};
#undef VENT_ROW

HeatVentComponent::HeatVentComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // Without a block the parameters stay zero, and Message ignores a zero key, so such a vent
    // cannot be switched by message.
    if (params) std::memcpy(&mvParams, params, sizeof mvParams);
}

void HeatVentComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 5, aHeatVentComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void HeatVentComponent::Update(float dt) {
    Component::Update(dt);
    // The clock also runs while the vent is off, so switching on picks the motion up mid-cycle.
    mfTime += dt;
}

// A cycle takes 1 / 0.6, about 1.67 seconds. At one second the phases of quads 0, 1 and 2 are 0.6,
// 0.93 and 0.27.
void HeatVentComponent::Quad(int i, float* c) const {
    const Viewport* vp = CameraManager::GetCurrentViewport();
    if (!vp || !mpContainer) return;
    // the camera's right axis: the first column of the world-to-camera rotation
    const Mtx_t& w = vp->worldToCam;
    // The axis loses its y part so the quads stay upright when the camera rolls. The length test
    // avoids dividing by almost zero when little of the axis is horizontal.
    float rx = w.m[0][0], rz = w.m[2][0];
    const float len = std::sqrt(rx * rx + rz * rz);
    if (len > 1e-4f) rx /= len, rz /= len;
    const Mtx_t* m = mpContainer->GetCompMtx();
    // each quad rises and widens through its part of a cycle
    const float phase = std::fmod(mfTime * 0.6f + float(i) / kQuads, 1.0f);
    // With height 3, width 2 and phase 0.5, h is 1, the bottom edge lies 1.0 and the top edge 2.6
    // above the container, and half is 1.0.
    const float h = mvParams.height / kQuads, y0 = m->m[3][1] + 0.1f + phase * mvParams.height * 0.6f;
    const float half = 0.5f * mvParams.width * (0.8f + 0.4f * phase);
    const float x = m->m[3][0], z = m->m[3][2];
    const float corners[4][3] = {{x - rx * half, y0, z - rz * half},
                                 {x + rx * half, y0, z + rz * half},
                                 {x + rx * half, y0 + h * 1.6f, z + rz * half},
                                 {x - rx * half, y0 + h * 1.6f, z - rz * half}};
    std::memcpy(c, corners, sizeof corners);
}

int HeatVentComponent::Render(int queue) {
    if (!mnOn) return 0;
    if (queue) {
        const Mtx_t* m = mpContainer ? mpContainer->GetCompMtx() : nullptr;
        const V_t pos = m ? V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}} : V_t{{0, 0, 0}};
        // The queue gets a bare pointer, so the vent must still exist when the callback runs.
        RenderObj_AddCB(10, 0, RenderCB, this, &pos, 0.0f);
    } else {
        Draw();
    }
    return 0;
}

void HeatVentComponent::RenderCB(void* vent) {
    if (vent) static_cast<HeatVentComponent*>(vent)->Draw();
}

void HeatVentComponent::Draw() {
    // Quad leaves its output unwritten under these same two conditions, so they are tested before
    // c is used.
    if (!mpContainer || !CameraManager::GetCurrentViewport()) return;
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(GL_CULL_FACE);
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    wglSetupIndirectTexturing();
    for (int i = 0; i < kQuads; ++i) {
        float c[12];
        Quad(i, c);
        glEffectRenderHeatQuadEXT(c, 0);
    }
    wglResetIndirectTexturing();
    // Culling and blending are set to fixed values here, not to what they were before the call.
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
}

void HeatVentComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mvParams.startmessage)
        mnOn = 1;
    else if (key == mvParams.stopmessage)
        mnOn = 0;
}

void* HeatVentComponent::PersistenceSave(void* cursor) {
    const u32 word = u32(mnOn);
    return SaveWord(cursor, word);
}

void* HeatVentComponent::PersistenceLoad(void* cursor) {
    const u32 word = LoadWord(cursor);
    mnOn = word ? 1 : 0;
    return cursor;
}

void HeatVentComponent::PersistenceReset() {
    // isactive takes effect only here: a new vent stays off until a reset, a load or its start
    // message.
    mnOn = mvParams.isactive ? 1 : 0;
}

namespace {

class HeatVentComponentFactory : public ComponentFactory {
  public:
    HeatVentComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(HeatVentComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(HeatVentComponent::kTypeId), int(sizeof(HeatVentComponentParams)),
                                        aHeatVentComponentStructDesc, 5);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new HeatVentComponent(name, container, params);
    }
};

HeatVentComponentFactory gHeatVentCompFact;

} // namespace

// Empty on purpose: a reference to it makes the linker take this object file from a library, and
// the factory global with it.
void HeatVentComponentFactoryForceLink() {}
