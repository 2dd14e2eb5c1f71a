// The overlay over a script machine and a descriptor manager with the overlay's types, and a small
// element and effect whose updates run what a test hands them (a script, a removal, ...).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "tests/support/sound_mgr_scope.h"
#include "tools/lib/desc_writer.h"
#include "ui/gl_text_mgr.h"
#include "ui/element_effects.h"
#include "ui/overlay.h"
#include "ui/overlay_element.h"

// Counts of live test elements and effects: what the overlay deleted shows here.
inline int gLiveElements = 0;
inline int gLiveEffects = 0;

class TestElement : public OverlayElement {
  public:
    static inline VM::VMObject* spClass = nullptr;

    TestElement(float x, float y, float w, float h, int layer, int anchor = ANCHOR_NOHD)
        : OverlayElement(nullptr, x, y, h, w, layer, 1.0f, 1, anchor) {
        ++gLiveElements;
    }
    explicit TestElement(int layer) : TestElement(0, 0, 10, 10, layer) {}
    ~TestElement() override { --gLiveElements; }

    VM::VMObject* GetKestrelClass() override {
        if (!spClass && VM::IsCreated()) {
            spClass = VM::NewTable(nullptr);
            VM::LockObject(spClass);
            AddBaseKestrelFunctions(spClass, "testelement");
        }
        return spClass;
    }
    void RenderElement() override {
        ++renders;
        if (onRender) onRender(this);
    }
    void Update(Input* in, float dt, int paused) override {
        ++updates;
        lastDt = dt;
        OverlayElement::Update(in, dt, paused);
        if (onUpdate) onUpdate(this);
    }
    bool IsReady() override { return ready; }

    int updates = 0, renders = 0;
    float lastDt = -1;
    bool ready = true;
    std::function<void(TestElement*)> onUpdate, onRender;
};

class TestEffect : public ElementEffects {
  public:
    TestEffect() { ++gLiveEffects; }
    ~TestEffect() override { --gLiveEffects; }
    void Update(float dt) override { time += dt; }
    float time = 0;
};

// The overlay over its base fixture: a plain test, or a drawn scene (OverlayOver<SceneTest>).
template <class Base> class OverlayOver : public Base {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    void SetUp() override {
        mHadTextMgr = glTextMgr::mpMgr != nullptr;
        Base::SetUp();
        ASSERT_TRUE(DScriptMgr::Create(2048, 512, 2048));
        DescMgr::Create(0x40000);
        OverlayDesc_Register();
        EffectDesc_Register();
        Overlay::Create(nullptr);
        ASSERT_NE(Overlay::mpOverlay, nullptr);
        gLiveElements = gLiveEffects = 0;
    }

    void TearDown() override {
        Overlay::Destroy();
        EXPECT_EQ(gLiveElements, 0) << "the overlay deletes every element it holds";
        EXPECT_EQ(gLiveEffects, 0);
        TestElement::spClass = nullptr;
        if (!mHadTextMgr) glTextMgr::Destroy(); // made by a text the overlay drew
        DescMgr::Destroy();
        DScriptMgr::Destroy();
        Bravado_isWideScreen = 0;
        ORTHO_W = 640, ORTHO_H = 480, ORTHO_SD_W = 640, ORTHO_SD_H = 480;
        Base::TearDown();
    }

    static Overlay* O() { return Overlay::mpOverlay; }
    bool mHadTextMgr = false;

    // Loads descriptors written by the toolkit and runs the fix-ups.
    static void LoadDescriptors(const std::string& xml) {
        ASSERT_GT(DescMgr::AddXML(xml.c_str(), int(xml.size()), 1), 0);
        DescMgr::Fixup();
    }
    // The overlay as the game runs it: its descriptor and an "effect" descriptor found, the normal state
    // reached (its script movie steps only once the effects are found).
    static void StartWithEffects() {
        Overlay::Destroy();
        DescMgr::FlushAll();
        LoadDescriptors(SampleDescriptors(true));
        Overlay::Create(nullptr);
        Overlay::Update(0.016f);
        Overlay::Update(0.016f);
    }
    // An "overlay" descriptor and, when asked, one "effect" descriptor ("bloom").
    static std::string SampleDescriptors(bool effect) {
        DescXmlWriter w;
        w.Begin("overlay", "overlay");
        w.Row("fading", {{"inrate", "2"}, {"outrate", "-2"}});
        w.End();
        if (effect) {
            w.Begin("effect", "bloom");
            w.Row("type", {{"type", "bloom"}});
            w.Row("strength", {{"strength", "1"}, {"strengthdest", "3"}, {"strengthdelta", "1"}});
            w.End();
        }
        return w.Finish();
    }

    // Adds an element to the overlay (the test keeps a pointer; the overlay owns it).
    static TestElement* Add(TestElement* e) {
        EXPECT_NE(Overlay::AddElement(e), nullptr);
        return e;
    }

    static std::vector<OverlayElement*> Layer(int l) {
        return {O()->maLayers[l], O()->maLayers[l] + O()->manLayerCount[l]};
    }

    // The element of the type a creator returned (its table); null for anything else.
    template <class T> static T* Made(const VM::VarType& v) {
        if (!VM::IsTable(&v)) return nullptr;
        KestrelObject* k = KestrelObject::GetThis(&v, int(T::kTypeId));
        return k && k->IsKestrelType(int(T::kTypeId)) ? static_cast<T*>(k) : nullptr;
    }

    // Calls the element's script function with number arguments; the result value.
    static VM::VarType Call(OverlayElement* e, const char* fn, std::initializer_list<float> args = {}) {
        VM::VMObject* table = e->GetKestrelTable();
        VM::VarType* f = VM::GetTableVar(e->GetKestrelClass(), Cinder::Crc32(fn));
        EXPECT_TRUE(f && VM::IsFunction(f)) << fn;
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, table);
        int n = 1;
        for (float a : args)
            VM::SetNumber(safe + n++, a);
        VM::SetNil(safe + n);
        VM::Call(f->Object(), safe, n, safe + n);
        return *VM::GetStack(safe + n);
    }
};

using OverlayTest = OverlayOver<::testing::Test>;
