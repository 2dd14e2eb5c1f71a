/*
 * Draws a level, textured blob beneath its container, smaller and fainter the farther down the
 * ground lies. While switched on, Update casts a ray straight down and stores alpha, size and
 * position; Render then draws from these, at once or through a queued callback. Messages, a loaded
 * record or a reset set the switch, and both Update and Render do nothing while it is off.
 */
#include "render/components/shadow_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "render/gl/wiigl.h"
#include "render/render_mgr.h"
#include "render/world_ray.h"

#define SHADOW_ROW(key, type, field)                                                                         \
    { Cinder::Crc32(key), type, offsetof(ShadowComponentParams, field), 0, nullptr, 0 }
// The count of 5 is repeated in LoadParams and in the factory's registration; keep them equal.
const ComponentStructDescEntry aShadowComponentStructDesc[5] = {
    SHADOW_ROW("isactive", CFT_WORD, isactive),
    SHADOW_ROW("startmessage", CFT_WORD, startmessage),
    SHADOW_ROW("stopmessage", CFT_WORD, stopmessage),
    SHADOW_ROW("blobsize", CFT_FLOAT, blobsize),
    SHADOW_ROW("blobtexture", CFT_WORD, blobtexture),
};
#undef SHADOW_ROW

ShadowComponent::ShadowComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // The block must be laid out as ShadowComponentParams; a null one leaves the members at their
    // initial values.
    if (params) std::memcpy(&mvParams, params, sizeof mvParams);
}

void ShadowComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 5, aShadowComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void ShadowComponent::Update(float dt) {
    Component::Update(dt);
    if (!mnOn || !mpContainer) return;
    const Mtx_t* m = mpContainer->GetCompMtx();
    const V_t from{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    const V_t to{{from.x, from.y - kReach, from.z}};
    float f = 1.0f;
    // without a hit the blob keeps its last values
    if (!Render_WorldRayCast(&from, &to, 5, &f, nullptr)) return;
    // A hit a quarter of the way down with blobsize 2 gives alpha 0.75 and size 1.5; at full reach
    // both are 0.
    mfAlpha = 1.0f - f;
    mfSize = mvParams.blobsize * (1.0f - f);
    mvPos = V_t{{from.x, from.y - (kReach * f + 0.05f), from.z}};
}

int ShadowComponent::Render(int queue) {
    if (!mnOn) return 0;
    if (queue)
        RenderObj_AddCB(3, 0, RenderCB, this, &mvPos, 0.0f);
    else
        Draw();
    return 2;
}

void ShadowComponent::RenderCB(void* shadow) {
    if (shadow) static_cast<ShadowComponent*>(shadow)->Draw();
}

void ShadowComponent::Draw() {
    glColor4f(1, 1, 1, mfAlpha);
    // No blend function is set here, so the blob depends on the one in force.
    glEnable(GL_BLEND);
    glDepthMask(0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mvParams.blobtexture);
    // mfSize is the full edge length, hence the half.
    const float h = 0.5f * mfSize, x = mvPos.x, y = mvPos.y, z = mvPos.z;
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 0), glVertex3f(x - h, y, z - h);
    glTexCoord2f(0, 1), glVertex3f(x - h, y, z + h);
    glTexCoord2f(1, 0), glVertex3f(x + h, y, z - h);
    glTexCoord2f(1, 1), glVertex3f(x + h, y, z + h);
    glEnd();
    glDepthMask(1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void ShadowComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    // If one key serves as both start and stop, the start wins and the blob never switches off by
    // message.
    if (key == mvParams.startmessage)
        mnOn = 1;
    else if (key == mvParams.stopmessage)
        mnOn = 0;
}

void* ShadowComponent::PersistenceSave(void* cursor) {
    const u32 word = u32(mnOn);
    return SaveWord(cursor, word);
}

void* ShadowComponent::PersistenceLoad(void* cursor) {
    const u32 word = LoadWord(cursor);
    mnOn = word ? 1 : 0;
    return cursor;
}

void ShadowComponent::PersistenceReset() {
    // The isactive parameter takes effect here; neither the constructor nor LoadParams copies it
    // to the switch.
    mnOn = mvParams.isactive ? 1 : 0;
}

namespace {

class ShadowComponentFactory : public ComponentFactory {
  public:
    // Runs during static initialisation and only announces the factory; the type and its parameter
    // table are registered later, in Create.
    ShadowComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(ShadowComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(ShadowComponent::kTypeId), int(sizeof(ShadowComponentParams)),
                                        aShadowComponentStructDesc, 5);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        // Allocated with plain new and not kept here, so releasing it falls to the caller.
        return new ShadowComponent(name, container, params);
    }
};

ShadowComponentFactory gShadowCompFact;

} // namespace

void ShadowComponentFactoryForceLink() {}
