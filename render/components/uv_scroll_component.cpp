/*
 * Moves a texture across a mesh by adding speed times frame time to a pair of offsets, wrapping
 * them and storing them in the mesh data. Parameters arrive through the constructor or LoadParams
 * and must be in place before Init, which copies the starting speeds out of them. Messages and
 * script calls change flags, speeds or offsets, and Update then turns that state into motion once
 * the mesh entry is ready. The two components share the wrap and the offset write but no state.
 * Factories built during static initialisation make both types known by their type ids.
 */
#include "render/components/uv_scroll_component.h"

#include <cstddef>
#include <cmath>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "render/mesh3d_str.h"
#include "core/script/script_args.h"
#include "render/components/mesh_component.h"
#include "render/components/mesh_shockwave_component.h"
#include "render/mesh3d.h"

// The member's name is both hashed into the row's key and used for its offset, so renaming a
// struct member also changes the key of its row.
#define UV_ROW(field, type)                                                                                  \
    { Cinder::Crc32(#field), type, offsetof(UVScrollComponentParams, field), 0, nullptr, 0 }
// The row count 6 is repeated in LoadParams and in the factory alias, so a new field has to change
// all three together.
const ComponentStructDescEntry aUVScrollComponentStructDesc[6] = {
    UV_ROW(isactive, CFT_WORD), UV_ROW(startmessage, CFT_WORD), UV_ROW(stopmessage, CFT_WORD),
    UV_ROW(uspeed, CFT_FLOAT),  UV_ROW(vspeed, CFT_FLOAT),      UV_ROW(resetuvmessage, CFT_WORD),
};
#undef UV_ROW
#define UVA_ROW(field, type)                                                                                 \
    { Cinder::Crc32(#field), type, offsetof(UVAccelerateScrollComponentParams, field), 0, nullptr, 0 }
// Thirteen rows of four bytes each cover the 52-byte block. LoadParams and the factory alias
// repeat the 13.
const ComponentStructDescEntry aUVAccelerateScrollComponentStructDesc[13] = {
    UVA_ROW(isactive, CFT_WORD),          UVA_ROW(startmessage, CFT_WORD), UVA_ROW(stopmessage, CFT_WORD),
    UVA_ROW(deceleratemessage, CFT_WORD), UVA_ROW(donemessage, CFT_WORD),  UVA_ROW(acceleratetime, CFT_FLOAT),
    UVA_ROW(deceleratetime, CFT_FLOAT),   UVA_ROW(startspeedu, CFT_FLOAT), UVA_ROW(startspeedv, CFT_FLOAT),
    UVA_ROW(basespeedu, CFT_FLOAT),       UVA_ROW(basespeedv, CFT_FLOAT),  UVA_ROW(endspeedu, CFT_FLOAT),
    UVA_ROW(endspeedv, CFT_FLOAT),
};
#undef UVA_ROW

namespace {

// Null until GetKestrelClass first builds the table, and null again after DestroyKestrelClass, so
// a later request builds a new one.
KeptClassTable gpUVScrollClass;

int ContainerName(ComponentContainer* c) {
    return c ? c->GetName() : 0;
}

// The mesh data's offsets of a ready entry.
void WriteOffsets(Mesh3dStr* mesh, float u, float v) {
    // Each link from the entry to its data may be null. The write is then dropped, and callers
    // need no checks of their own beyond readiness.
    Mesh3d_Wii* m = mesh ? mesh->Mesh() : nullptr;
    Mesh3dData_Wii* d = m ? m->meshData.get() : nullptr;
    if (!d) return;
    d->texOffsetU = u;
    d->texOffsetV = v;
}

// The script object is asked for its type before the cast, because static_cast checks nothing at
// run time. Null means that the function was called without a uvscroll component as its object.
UVScrollComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(UVScrollComponent::kScriptTypeId));
    return o && o->IsKestrelType(int(UVScrollComponent::kScriptTypeId)) ? static_cast<UVScrollComponent*>(o)
                                                                        : nullptr;
}

// A speed argument: a number, else nothing is changed.
template <class Fn> void WithNumber(int result, Fn fn) {
    // Nil is set first, so the result is defined on each path, including a missing component or an
    // argument that is not a number.
    VM::ReturnNil(result);
    UVScrollComponent* c = Self();
    float f;
    // Index 1 is the speed. The functions that come through here are registered with 2 parameters,
    // the getters with 1.
    if (c && ScriptArg::Number(1, &f)) fn(c, f);
}

} // namespace

// 1.25 becomes 0.25 and -0.25 becomes 0.75, while exactly 1 stays 1. One call shifts by a single
// unit, so an offset already in range stays in range only if it moved by at most one texture
// width.
float UVScroll_Wrap(float o) {
    if (o > 1.0f) o -= 1.0f;
    if (o < 0.0f) o += 1.0f;
    return o;
}

// ---- uvscroll ---------------------------------------------------------------------------------------

UVScrollComponent::UVScrollComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // The block is copied, so the component does not depend on the caller's memory afterwards.
    // Without a block all fields are zero: no message keys, no speed, not active.
    if (params)
        std::memcpy(&mParams, params, sizeof mParams);
    else
        std::memset(&mParams, 0, sizeof mParams);
}

void UVScrollComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 6, aUVScrollComponentStructDesc, mvName, ContainerName(mpContainer),
                         fromArchetype);
}

// Scripts change these copies and leave the parameters alone, so another Init brings back the
// configured speeds. The running flag is not set here: isactive takes effect in PersistenceReset.
void UVScrollComponent::Init() {
    mvSpeedU = mParams.uspeed;
    mvSpeedV = mParams.vspeed;
}

void UVScrollComponent::Update(float dt) {
    Component::Update(dt);
    // The mesh is looked up on the first update and again after a stop message has cleared the
    // pointer. A plain mesh component is preferred to a shockwave one, and the search repeats each
    // update until one is found.
    if (!mppMesh && mpContainer) {
        if (auto* m =
                static_cast<MeshComponent*>(mpContainer->GetComponentByType(int(MeshComponent::kTypeId))))
            mppMesh = m->MeshField();
        else if (auto* w = static_cast<MeshShockwaveComponent*>(
                     mpContainer->GetComponentByType(int(MeshShockwaveComponent::kTypeId))))
            mppMesh = w->MeshField();
    }
    Mesh3dStr* mesh = MeshStr();
    // Offsets stand still while the mesh is not ready, so scrolling begins from the kept offset
    // rather than somewhere further on.
    if (!mesh || !mesh->isReady()) return;
    if (mvRunning) {
        // With an offset of 0.9, a speed of 0.5 and a step of 0.25 seconds, the sum 1.025 wraps to
        // 0.025.
        mvOffsetU = UVScroll_Wrap(mvOffsetU + mvSpeedU * dt);
        mvOffsetV = UVScroll_Wrap(mvOffsetV + mvSpeedV * dt);
    }
    // Written even when stopped, so the mesh data keeps showing this component's offset.
    WriteOffsets(mesh, mvOffsetU, mvOffsetV);
}

void UVScrollComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return; // unset message fields are 0
    // Tested apart from start and stop, so one key can both reset the offsets and start or stop
    // the scroll.
    if (key == mParams.resetuvmessage) {
        mvOffsetU = mvOffsetV = 0;
        Mesh3dStr* mesh = MeshStr();
        // Writing now shows the reset without waiting for an update. If the entry is not ready,
        // the zeroed members reach the mesh data in a later Update.
        if (mesh && mesh->isReady()) WriteOffsets(mesh, 0, 0);
    }
    // If start and stop carry the same key, start wins.
    if (key == mParams.startmessage) {
        mvRunning = 1;
    } else if (key == mParams.stopmessage) {
        mvRunning = 0;
        // Makes the next Update look the mesh up again. This has to come after the reset above,
        // which still needs the pointer when both use one key.
        mppMesh = nullptr;
    }
}

int UVScrollComponent::PersistenceSize() {
    // Without a start or stop message the running flag cannot change by message, so nothing is
    // saved. Save and load both ask this function, which keeps their layouts in step.
    return mParams.startmessage || mParams.stopmessage ? 4 : 0;
}

void* UVScrollComponent::PersistenceSave(void* p) {
    // With nothing to write the cursor goes back unmoved, matching the size of 0.
    if (PersistenceSize() != 4) return p;
    // Only the running flag is kept; offsets and speeds changed by scripts are not.
    return SaveWord(p, mvRunning);
}

void* UVScrollComponent::PersistenceLoad(void* p) {
    if (PersistenceSize() != 4) {
        // No word was saved for this component, so its state comes from isactive.
        PersistenceReset();
        return p;
    }
    // LoadWord also moves the cursor past the word, so the value returned below is the next
    // component's position.
    mvRunning = LoadWord(p);
    return p;
}

void UVScrollComponent::PersistenceReset() {
    mvRunning = mParams.isactive ? 1 : 0;
}

bool UVScrollComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

// Builds the script class on the first call and hands out the same table afterwards. If no table
// can be made the kept pointer stays null, and the next call tries again.
VM::VMObject* UVScrollComponent::GetKestrelClass() {
    if (gpUVScrollClass) return gpUVScrollClass;
    struct Fn {
        const char* name;
        const char* longName;
        int params;
        VM::NativeFn fn;
    };
    static const Fn fns[] = {
        {"modifyu", "uvscroll_modifyu", 2, DModifyU}, {"modifyv", "uvscroll_modifyv", 2, DModifyV},
        {"setu", "uvscroll_setu", 2, DSetU},          {"setv", "uvscroll_setv", 2, DSetV},
        {"getu", "uvscroll_getu", 1, DGetU},          {"getv", "uvscroll_getv", 1, DGetV},
    };
    gpUVScrollClass = VM::NewTable(nullptr);
    if (!gpUVScrollClass) return nullptr;
    // The lock is paired with the unlock in DestroyKestrelClass and holds the table for as long as
    // the global points to it.
    VM::LockObject(gpUVScrollClass);
    for (const Fn& f : fns)
        DScriptMgr::AddClassFunction(gpUVScrollClass, f.name, f.longName, f.params, f.fn, nullptr);
    return gpUVScrollClass;
}

void UVScrollComponent::DestroyKestrelClass() {
    if (!gpUVScrollClass) return;
    VM::UnlockObject(gpUVScrollClass);
    gpUVScrollClass = nullptr;
}

// Adds to the current speed: 0.5 modified by -0.2 gives 0.3. The set functions replace it instead.
void UVScrollComponent::DModifyU(int, int result) {
    WithNumber(result, [](UVScrollComponent* c, float f) { c->ModifyU(f); });
}
void UVScrollComponent::DModifyV(int, int result) {
    WithNumber(result, [](UVScrollComponent* c, float f) { c->ModifyV(f); });
}
void UVScrollComponent::DSetU(int, int result) {
    WithNumber(result, [](UVScrollComponent* c, float f) { c->SetU(f); });
}
void UVScrollComponent::DSetV(int, int result) {
    WithNumber(result, [](UVScrollComponent* c, float f) { c->SetV(f); });
}
// Gives the live speed, which can be nonzero while the scroll is stopped, or nil without a
// component.
void UVScrollComponent::DGetU(int, int result) {
    UVScrollComponent* c = Self();
    if (c)
        VM::ReturnNumber(result, c->mvSpeedU);
    else
        VM::ReturnNil(result);
}
void UVScrollComponent::DGetV(int, int result) {
    UVScrollComponent* c = Self();
    if (c)
        VM::ReturnNumber(result, c->mvSpeedV);
    else
        VM::ReturnNil(result);
}

// ---- uvacceleratescroll -----------------------------------------------------------------------------

UVAccelerateScrollComponent::UVAccelerateScrollComponent(int name, ComponentContainer* container,
                                                         const void* params)
    : Component(name, container) {
    if (params)
        std::memcpy(&mParams, params, sizeof mParams);
    else
        std::memset(&mParams, 0, sizeof mParams);
}

void UVAccelerateScrollComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 13, aUVAccelerateScrollComponentStructDesc, mvName,
                         ContainerName(mpContainer), fromArchetype);
}

void UVAccelerateScrollComponent::Init() {
    // Cleared first so that a repeated Init cannot keep a pointer from an earlier lookup. Unlike
    // uvscroll, the mesh is looked up only here, so the mesh component must already be in the
    // container.
    mppMesh = nullptr;
    if (mpContainer)
        if (auto* m =
                static_cast<MeshComponent*>(mpContainer->GetComponentByType(int(MeshComponent::kTypeId))))
            mppMesh = m->MeshField();
    mvAccelU = mvAccelV = 0;
    mvSpeedU = mParams.startspeedu;
    mvSpeedV = mParams.startspeedv;
    // Has to follow the zeroing of the rates above, since Accelerate sets them.
    if (mParams.isactive) Accelerate();
}

// A ramp over a time of 0 or less has no rate: the update then takes the target speeds at once.
void UVAccelerateScrollComponent::Accelerate() {
    // The two ramp flags exclude each other, so a start message during a slow-down turns it round.
    // The current speeds are left as they are.
    mvFlags = (mvFlags & ~u32(DECELERATING)) | SCROLLING | ACCELERATING;
    const float t = mParams.acceleratetime;
    // From 0 to 2 in 4 seconds gives a rate of 0.5 per second. The rate uses the configured
    // speeds, not the current one.
    mvAccelU = t > 0 ? (mParams.basespeedu - mParams.startspeedu) / t : 0.0f;
    mvAccelV = t > 0 ? (mParams.basespeedv - mParams.startspeedv) / t : 0.0f;
}

void UVAccelerateScrollComponent::Decelerate() {
    // SCROLLING is set here too, so a decelerate message also sets a stopped texture moving.
    mvFlags = (mvFlags & ~u32(ACCELERATING)) | SCROLLING | DECELERATING;
    const float t = mParams.deceleratetime;
    mvAccelU = t > 0 ? (mParams.endspeedu - mParams.basespeedu) / t : 0.0f;
    mvAccelV = t > 0 ? (mParams.endspeedv - mParams.basespeedv) / t : 0.0f;
}

namespace {
// Speeds step toward their targets; true once either axis has passed its target in the direction of
// its rate (reaching it counts).
bool Ramp(float& su, float& sv, float au, float av, float tu, float tv, float dt) {
    // At speed 1.9, rate 0.5 and target 2, a step of 0.25 seconds gives 2.025, which ends the
    // ramp. An axis with rate 0 has no say in the result.
    su += au * dt;
    sv += av * dt;
    return (au > 0 && su >= tu) || (au < 0 && su <= tu) || (av > 0 && sv >= tv) || (av < 0 && sv <= tv);
}
} // namespace

void UVAccelerateScrollComponent::Update(float dt) {
    Component::Update(dt);
    Mesh3dStr* mesh = MeshStr();
    // A ramp does not advance either while the mesh is not ready, so none of it is lost to
    // loading.
    if (!(mvFlags & SCROLLING) || !mesh || !mesh->isReady()) return;
    bool done = false;
    if (mvFlags & ACCELERATING) {
        if (mParams.acceleratetime <= 0 ||
            Ramp(mvSpeedU, mvSpeedV, mvAccelU, mvAccelV, mParams.basespeedu, mParams.basespeedv, dt)) {
            // Setting both speeds removes the overshoot and brings the other axis to its target
            // too.
            mvSpeedU = mParams.basespeedu;
            mvSpeedV = mParams.basespeedv;
            // SCROLLING stays set, so the texture goes on at the base speeds.
            mvFlags &= ~u32(ACCELERATING);
        }
    } else if (mvFlags & DECELERATING) {
        if (mParams.deceleratetime <= 0 ||
            Ramp(mvSpeedU, mvSpeedV, mvAccelU, mvAccelV, mParams.endspeedu, mParams.endspeedv, dt)) {
            mvSpeedU = mParams.endspeedu;
            mvSpeedV = mParams.endspeedv;
            mvFlags &= ~u32(DECELERATING);
            // Only the end of the slow-down is reported. The texture keeps scrolling at the end
            // speeds until a stop message comes.
            done = true;
        }
    }
    // Uses the speeds after the ramp step, so the frame that ends a ramp already moves at the
    // target speed.
    mvOffsetU = UVScroll_Wrap(mvOffsetU + mvSpeedU * dt);
    mvOffsetV = UVScroll_Wrap(mvOffsetV + mvSpeedV * dt);
    WriteOffsets(mesh, mvOffsetU, mvOffsetV);
    // Last: the message's handlers may release the container.
    if (done && mParams.donemessage && mpContainer) mpContainer->SendMsg(int(mParams.donemessage), 0);
}

void UVAccelerateScrollComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return; // unset message fields are 0
    // A key shared by several fields triggers one action only, with start before stop before
    // decelerate.
    if (key == mParams.startmessage)
        Accelerate();
    else if (key == mParams.stopmessage)
        mvFlags &= ~u32(SCROLLING | ACCELERATING | DECELERATING);
    else if (key == mParams.deceleratemessage)
        Decelerate();
}

// Three words in the order flags, U speed, V speed make up the 12 bytes that PersistenceSize
// reports, and the load reads them in the same order.
void* UVAccelerateScrollComponent::PersistenceSave(void* p) {
    p = SaveWord(p, mvFlags);
    p = SaveFloat(p, mvSpeedU);
    return SaveFloat(p, mvSpeedV);
}

void* UVAccelerateScrollComponent::PersistenceLoad(void* p) {
    mvFlags = LoadWord(p);
    // A saved speed that is not finite is damaged: the start speed stands in for it.
    const float u = ReadBEF32(p), v = ReadBEF32(static_cast<u8*>(p) + 4);
    mvSpeedU = std::isfinite(u) ? u : mParams.startspeedu;
    mvSpeedV = std::isfinite(v) ? v : mParams.startspeedv;
    // The rates are not saved but worked out again from the parameters, while the loaded speeds
    // let the ramp continue from where it was.
    if (mvFlags & ACCELERATING)
        Accelerate();
    else if (mvFlags & DECELERATING)
        Decelerate();
    else
        mvAccelU = mvAccelV = 0;
    // LoadWord has already passed the flags, so only the two speeds' 8 bytes remain.
    return static_cast<u8*>(p) + 8;
}

void UVAccelerateScrollComponent::PersistenceReset() {
    // The flags are cleared before the isactive test, as Accelerate sets its own again.
    mvFlags &= ~u32(SCROLLING | ACCELERATING | DECELERATING);
    mvAccelU = mvAccelV = mvOffsetU = mvOffsetV = 0;
    mvSpeedU = mParams.startspeedu;
    mvSpeedV = mParams.startspeedv;
    if (mParams.isactive) Accelerate();
}

// ---- the factories ----------------------------------------------------------------------------------

namespace {

// One factory for both components: C is the class to build, P its parameter block and Rows the
// length of its description table.
template <class C, class P, u32 Rows> class UVFactory : public ComponentFactory {
  public:
    explicit UVFactory(const ComponentStructDescEntry* rows) : mpRows(rows) {
        // Runs while static objects are being built, so only the factory itself is announced here.
        // Registration by type id waits for Create.
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(C::kTypeId), this);
        // The size of P and the row table must describe the same struct, or fields would be placed
        // at wrong offsets.
        ArchetypeMgr::RegisterComponent(int(C::kTypeId), int(sizeof(P)), mpRows, int(Rows));
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new C(name, container, params);
    }

  private:
    const ComponentStructDescEntry* mpRows;
};

using UVScrollComponentFactory = UVFactory<UVScrollComponent, UVScrollComponentParams, 6>;
using UVAccelerateScrollComponentFactory =
    UVFactory<UVAccelerateScrollComponent, UVAccelerateScrollComponentParams, 13>;
UVScrollComponentFactory gUVScrollCompFact(aUVScrollComponentStructDesc);
UVAccelerateScrollComponentFactory gUVAccelerateScrollCompFact(aUVAccelerateScrollComponentStructDesc);

} // namespace

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// static factories that nothing else refers to.
void UVScrollComponentFactoryForceLink() {}
