/*
 * Runs a textured square through a short life: absent, whole, fading, gone. Messages, a
 * persistence load or a reset set mnAlive, mnFading and mfTimer; Update counts the timer down and
 * ends the life. Render draws at once or queues the callback, and both ways lead to Draw, which
 * reads the container's matrix at that moment. Init unpacks the vertex colour but does not make
 * the decal alive. While mnFading is 0 the timer is 0 as well, and code that changes one must keep
 * the other in step.
 */
#include "render/components/decal_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "render/gl/wiigl.h"
#include "render/render_mgr.h"

#define DECAL_ROW(key, type, field)                                                                          \
    { Cinder::Crc32(key), type, offsetof(DecalComponentParams, field), 0, nullptr, 0 }
// Rows carry their own offsets, so their order is free, but the count 9 is repeated in LoadParams
// and in the factory.
const ComponentStructDescEntry aDecalComponentStructDesc[9] = {
    DECAL_ROW("isfadeoncreate", CFT_WORD, isfadeoncreate),
    DECAL_ROW("texture", CFT_WORD, texture),
    DECAL_ROW("vertcolor", CFT_WORD, vertcolor),
    DECAL_ROW("createmessage", CFT_WORD, createmessage),
    DECAL_ROW("destroymessage", CFT_WORD, destroymessage),
    DECAL_ROW("fadeoutmessage", CFT_WORD, fadeoutmessage),
    DECAL_ROW("fadetime", CFT_FLOAT, fadetime),
    DECAL_ROW("decalsize", CFT_FLOAT, decalsize),
    DECAL_ROW("isactivestartup", CFT_WORD, isactivestartup),
};
#undef DECAL_ROW

DecalComponent::DecalComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mvParams, params, sizeof mvParams);
}

void DecalComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 9, aDecalComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void DecalComponent::Init() {
    // The lowest byte is red: 0x80FF0040 gives red 64/255, green 0, blue 1 and alpha 128/255.
    // Parameters loaded later do not reach these floats until Init runs again.
    for (int i = 0; i < 4; ++i)
        mafColour[i] = float((mvParams.vertcolor >> (8 * i)) & 0xFF) / 255.0f;
    mfTimer = 0;
    mnFading = 0;
}

void DecalComponent::ResetFading() {
    mnFading = 0;
    mfTimer = 0;
}

float DecalComponent::GetFadeAlphaValue() const {
    if (!mnFading) return 1.0f;
    // a fade of no length is over at once
    return mvParams.fadetime > 0 ? mfTimer / mvParams.fadetime : 0.0f;
}

void DecalComponent::OnCreateMessage() {
    // Shown whole: a fade under way stops, and a fade that follows (at once with isfadeoncreate) runs
    // its whole length.
    mnAlive = 1;
    // Has to come before the fade-out call, which returns at once while mnFading is set.
    ResetFading();
    if (mvParams.isfadeoncreate) OnFadeOutMessage();
}

void DecalComponent::OnDestroyMessage() {
    mnAlive = 0;
    mnFading = 0;
    mfTimer = 0;
}

void DecalComponent::OnFadeOutMessage() {
    // a second fade-out while one runs would make the alpha jump: it is ignored
    if (mnFading) return;
    mnFading = 1;
    mfTimer = mfTimer == 0 ? mvParams.fadetime : mvParams.fadetime - mfTimer;
}

void DecalComponent::Update(float dt) {
    Component::Update(dt);
    if (!mnAlive || !mnFading) return;
    mfTimer -= dt;
    // The test is strict: with fadetime 1 and steps of 0.5 the timer passes through 0.5 and 0, and
    // the decal goes on the third step. A fadetime of 0 ends on the first update with a positive
    // step.
    if (mfTimer < 0) {
        mnAlive = 0;
        mnFading = 0;
        mfTimer = 0;
    }
}

int DecalComponent::Render(int queue) {
    if (!mnAlive) return 0;
    if (queue) {
        const Mtx_t* m = mpContainer ? mpContainer->GetCompMtx() : nullptr;
        // Without a container the origin serves as the queue position, and Draw then returns
        // without drawing.
        const V_t pos = m ? V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}} : V_t{{0, 0, 0}};
        RenderObj_AddCB(9, 0, RenderCallBack, this, &pos, 0.0f);
    } else {
        Draw();
    }
    return 0;
}

void DecalComponent::RenderCallBack(void* decal) {
    if (decal) static_cast<DecalComponent*>(decal)->Draw();
}

void DecalComponent::Draw() {
    if (!mpContainer) return;
    glMatrixMode(GL_MODELVIEW);
    glPushMultMatrixf(&mpContainer->GetCompMtx()->m[0][0]);
    glDepthMask(0);
    const bool blend = glIsEnabled(GL_BLEND), texture = glIsEnabled(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mvParams.texture);
    // The fade scales the colour's own alpha: 0.5 from vertcolor, halfway through a fade, gives
    // 0.25.
    const float a = mafColour[3] * GetFadeAlphaValue();
    const float h = 0.5f * mvParams.decalsize;
    glColor4f(mafColour[0], mafColour[1], mafColour[2], a);
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 1), glVertex3f(-h, -h, 0);
    glTexCoord2f(1, 1), glVertex3f(h, -h, 0);
    glTexCoord2f(0, 0), glVertex3f(-h, h, 0);
    glTexCoord2f(1, 0), glVertex3f(h, h, 0);
    glEnd();
    if (!blend) glDisable(GL_BLEND);
    if (!texture) glDisable(GL_TEXTURE_2D);
    glDepthMask(1);
    glPopMatrix();
}

// One message has one effect here: a key used for both create and fade-out only creates. A
// fade-out is ignored unless the decal is alive.
void DecalComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mvParams.createmessage)
        OnCreateMessage();
    else if (key == mvParams.destroymessage)
        OnDestroyMessage();
    else if (key == mvParams.fadeoutmessage && mnAlive)
        OnFadeOutMessage();
}

void* DecalComponent::PersistenceSave(void* cursor) {
    // A fading decal is saved as gone, since the single word has no place for its timer.
    const u32 word = mnAlive && !mnFading ? 1 : 0;
    return SaveWord(cursor, word);
}

// A record holds a decal standing whole or none: a fade under way before the load or the reset is
// dropped with its timer, so a later fade runs its whole length.
void* DecalComponent::PersistenceLoad(void* cursor) {
    const u32 word = LoadWord(cursor);
    ResetFading();
    mnAlive = word ? 1 : 0;
    return cursor;
}

void DecalComponent::PersistenceReset() {
    ResetFading();
    // If the decal does not exist at start-up this fade stays armed without running: Update skips
    // it, and OnCreateMessage clears it before starting afresh.
    mnFading = mvParams.isfadeoncreate ? 1 : 0;
    mnAlive = mvParams.isactivestartup ? 1 : 0;
    if (mvParams.isfadeoncreate) mfTimer = mvParams.fadetime;
}

namespace {

class DecalComponentFactory : public ComponentFactory {
  public:
    DecalComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(DecalComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(DecalComponent::kTypeId), int(sizeof(DecalComponentParams)),
                                        aDecalComponentStructDesc, 9);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new DecalComponent(name, container, params);
    }
};

DecalComponentFactory gDecalCompFact;

} // namespace

// Gives other files a symbol to refer to, so that the linker keeps the static factory above.
void DecalComponentFactoryForceLink() {}
