// The component-container element, its script class "compcontainerelement" and the overlay's
// creator "addcompcontainer".
#include "ui/comp_container_element.h"

#include <cmath>

#include "core/boot_wii.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "render/camera_manager.h"
#include "render/components/billboard_components.h"
#include "render/gl/gl_matrix.h"
#include "render/viewport.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"

// Shows a 3D component container among the 2D overlay elements. Scripts create the element through
// the overlay, which takes it over, and the element holds a lock on its container until its
// destructor. Each draw leaves the overlay's 2D projection, sets up a small orthographic box,
// points the container's billboards and the current viewport at a view of the object's own,
// renders it and puts everything back. If the container goes away, drawing stops and the next
// update removes the element.
KeptClassTable CompContainerElement::spClass;

namespace {
float Clamp01(float v) {
    // Written as a negated test so that NaN also becomes 0.
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The billboards (at most 5 a container) of the container and of its direct children face `view`, or
// the world's camera again when view is null. Looked up each time: the containers own them.
void TurnBillboards(ComponentContainer* c, const Mtx_t* view) {
    auto turn = [view](ComponentContainer* k) {
        Component* found[5];
        const int n = k->GetAllComponentsByType(int(BillboardComponent::kTypeId), found, 5);
        for (int i = 0; i < n; ++i)
            static_cast<BillboardComponent*>(found[i])->SetUserCamera(view ? 1 : 0, view);
    };
    // Only the container and its direct children are turned; deeper descendants keep their camera.
    turn(c);
    for (ComponentContainer* k = c->GetFirstChild(); k; k = k->GetNextSibling())
        turn(k);
}
} // namespace

// The base class takes height before width, the reverse of this parameter list. A null container
// is accepted: the element then draws nothing and removes itself at its first update.
CompContainerElement::CompContainerElement(ComponentContainer* container, float x, float y, float width,
                                           float height, float scaleX, float scaleY, int layer, float alpha,
                                           int shown)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, shown, ANCHOR_STRETCH),
      mfScaleX(Clamp01(scaleX)), mfScaleY(Clamp01(scaleY)) {
    Hold(container);
}

CompContainerElement::CompContainerElement(int archetype, float x, float y, float width, float height, float scaleX,
                                           float scaleY, int layer, float alpha, int shown)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, shown, ANCHOR_NONE),
      mfScaleX(Clamp01(scaleX)), mfScaleY(Clamp01(scaleY)) {
    Mtx_t m;
    PSMTX44Identity(&m);
    // The container starts at the identity matrix, so BoxMatrix places it by the element's screen
    // position alone until something moves it.
    Hold(ComponentContainerMgr::CreateContainer(&m, archetype, 1, 0, 0, nullptr));
}

void CompContainerElement::Hold(ComponentContainer* c) {
    // a lock keeps the container alive while the element shows it: the world may let it go meanwhile
    mpContainer = c;
    // This lock is paired with the Release in the destructor; each element takes exactly one.
    if (c) c->Lock();
}

CompContainerElement::~CompContainerElement() {
    if (ComponentContainer* c = mpContainer) {
        mpContainer = nullptr;
        // Billboards and rendering are restored while the lock still holds the container. Release
        // comes last, since the container may not outlive it.
        TurnBillboards(c, nullptr);
        c->EnableRendering(1); // a borrowed world object shows in the world again
        c->Release();
    }
}

bool CompContainerElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

void CompContainerElement::Update(Input* input, float dt, int paused) {
    if (!mpContainer) {
        // Nothing of the element may be touched after this call, hence the return before the base
        // update.
        Remove(); // deletes this element
        return;
    }
    OverlayElement::Update(input, dt, paused);
}

void CompContainerElement::BoxMatrix(Mtx_t* out) const {
    *out = *mpContainer->GetCompMtx();
    // The screen position becomes an offset in the box: x = 0 adds -4.8, half of ORTHO_W adds 0
    // and the full width adds 4.8. The offset is added to the world translation, not put in its
    // place. The container must not be null here; RenderElement checks that first.
    out->m[3][0] += -kHalfW + mfX / ORTHO_W * (2 * kHalfW);
    out->m[3][1] += -kHalfH + mfY / ORTHO_H * (2 * kHalfH);
}

void CompContainerElement::RenderElement() {
    ComponentContainer* c = mpContainer;
    if (!c) return;
    // From here each push needs its pop, and the closing GL_PushOrtho gives the following elements
    // their 2D space back. The null check stands above so that an early return leaves this balance
    // alone.
    GL_PopOrtho();
    int view[4];
    glViewport4i_Get(view);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-kHalfW, kHalfW, -kHalfH, kHalfH, -kDepth, kDepth);
    Mtx_t m;
    BoxMatrix(&m);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(&m.m[0][0]);
    // Multiplied in after the load, so the scale acts in the object's own space and leaves its
    // place in the box unchanged.
    glScalef(mfScaleX, mfScaleY, 1);
    // the object's own view, which its billboards face while it draws here
    Mtx_t v;
    // Taken from the container's own matrix, not from the shifted one in m.
    Mtx_FastInverse(&v, c->GetCompMtx());
    TurnBillboards(c, &v);
    Viewport* vp = CameraManager::GetCurrentViewport();
    Mtx_t saved;
    // The world's camera is replaced only for this render and restored below; without that,
    // whatever draws next through this viewport would use the object's view.
    if (vp) saved = vp->worldToCam, vp->worldToCam = v;
    c->SetFlags(0x80);
    // Rendering is on only around this call, which keeps a borrowed object from also being drawn
    // in the world.
    c->EnableRendering(1);
    c->Render(0);
    c->EnableRendering(0);
    if (vp) vp->worldToCam = saved;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(view[0], view[1], (unsigned long)view[2], (unsigned long)view[3]);
    GL_PushOrtho();
}

namespace {
CompContainerElement* This() {
    KestrelObject* k = KestrelObject::GetThis(int(CompContainerElement::kTypeId));
    // The type is asked again before the static_cast, so a table of another class gives null.
    return k && k->IsKestrelType(int(CompContainerElement::kTypeId)) ? static_cast<CompContainerElement*>(k)
                                                                     : nullptr;
}
using ElementArgs::Num;

void DSetObjectScale(int, int result) {
    if (CompContainerElement* e = This()) e->mfScaleX = Num(1), e->mfScaleY = Num(2);
    VM::ReturnNil(result);
}
void DGetObjectScaleX(int, int result) {
    if (CompContainerElement* e = This()) VM::ReturnNumber(result, e->mfScaleX);
    else VM::ReturnNil(result);
}
void DGetObjectScaleY(int, int result) {
    if (CompContainerElement* e = This()) VM::ReturnNumber(result, e->mfScaleY);
    else VM::ReturnNil(result);
}

// addcompcontainer(object, x, y, width, height, scale x, scale y, layer, alpha, shown): the object is an
// archetype key or a container's table.
void DAddCompContainer(int nargs, int result) {
    // A table in slot 0 is taken as the one the function was called on, and the arguments start
    // one slot later. With it, 11 slots are needed: the object is in slot 1 and x in slot 2.
    const int a = nargs > 0 && VM::IsTable(0) ? 1 : 0;
    if (!Overlay::mpOverlay || nargs - a < 10) {
        VM::ReturnNil(result);
        return;
    }
    // Position and size arrive as fractions of the screen: 0.5 for x becomes half of ORTHO_W.
    const float x = Num(a + 1) * ORTHO_W, y = Num(a + 2) * ORTHO_H, w = Num(a + 3) * ORTHO_W,
                h = Num(a + 4) * ORTHO_H;
    const float sx = Num(a + 5), sy = Num(a + 6), alpha = Num(a + 8);
    // Converting a float too large for int is undefined, so such a layer, or NaN, becomes -1.
    const int layer = std::fabs(Num(a + 7)) < 1e6f ? int(Num(a + 7)) : -1;
    const int shown = VM::GetStack(a + 9)->value ? 1 : 0;
    CompContainerElement* e = nullptr;
    if (VM::IsUserdata(a)) {
        e = new CompContainerElement(int(VM::GetStack(a)->value), x, y, w, h, sx, sy, layer, alpha, shown);
    } else if (VM::IsTable(a)) {
        KestrelObject* k = KestrelObject::GetThis(VM::GetStack(a), int(ComponentContainer::kTypeId));
        // A table that is no container leaves c null; the element is still made and goes at its
        // first update.
        auto* c = k && k->IsKestrelType(int(ComponentContainer::kTypeId)) ? static_cast<ComponentContainer*>(k)
                                                                           : nullptr;
        e = new CompContainerElement(c, x, y, w, h, sx, sy, layer, alpha, shown);
    } else {
        VM::ReturnNil(result); // neither an archetype nor a container: nothing is made
        return;
    }
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    // The overlay did not take the element, so it is still owned here. Its destructor also lets
    // the container go.
    delete e;
    VM::ReturnNil(result);
}
} // namespace

VM::VMObject* CompContainerElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        AddBaseKestrelFunctions(spClass, "compcontainerelement");
        DScriptMgr::AddClassFunction(spClass, "setobjectscale", "compcontainerelement_setobjectscale", 3,
                                     DSetObjectScale, nullptr);
        DScriptMgr::AddClassFunction(spClass, "getobjectscalex", "compcontainerelement_getobjectscalex", 1,
                                     DGetObjectScaleX, nullptr);
        DScriptMgr::AddClassFunction(spClass, "getobjectscaley", "compcontainerelement_getobjectscaley", 1,
                                     DGetObjectScaleY, nullptr);
    }
    return spClass;
}

void CompContainerElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}

// The creator joins the overlay's functions and not the element's class, as it is called before
// there is an element.
void OverlayScript_AddCompContainerFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"addcompcontainer", DAddCompContainer});
}
