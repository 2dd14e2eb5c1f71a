// The overlay manager: its first frames and states, the layers and the element pass, the streamed
// elements, walks that survive elements, callbacks and scripts removing what they walk, and the
// screen effects and fades the scripts set.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/endian.h"
#include "core/singleton.h"
#include "host/dvd/dvd.h"
#include "host/os/call_log.h"
#include "platform/game_state.h"
#include "platform/movie.h"
#include "platform/persistence_mgr.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "render/underwater_effect.h"
#include "sound/sound_mgr.h"
#include "tests/support/report_capture.h"
#include "tests/support/temp_disc.h"
#include "tests/ui/overlay_fixture.h"
#include "tools/lib/movie_writer.h"
#include "ui/subtitle_mgr.h"

namespace {
int gCalls = 0;
float gLastArg = 0;
void CountCall(int nargs, int result) {
    ++gCalls;
    gLastArg = nargs > 0 && VM::IsNumber(0) ? VM::GetNumber(0) : -1;
    VM::ReturnNil(result);
}

// A script global function that runs `fn` when called.
std::function<void()> gScriptBody;
void RunBody(int, int result) {
    if (gScriptBody) gScriptBody();
    VM::ReturnNil(result);
}
VM::VMObject* ScriptFunction(const char* name, VM::NativeFn fn) {
    DScriptMgr::AddFunction(name, -1, fn, nullptr);
    return VM::GetVar(Cinder::Crc32(name))->Object();
}

// A script argument: a number, or a function object when fn is set.
struct Arg {
    float n = 0;
    VM::VMObject* fn = nullptr;
    Arg(float v) : n(v) {}
    Arg(int v) : n(float(v)) {}
    Arg(double v) : n(float(v)) {}
    Arg(VM::VMObject* f) : fn(f) {}
};
// Calls the overlay's script method name with the arguments after the overlay object.
void OverlayCall(const char* name, std::initializer_list<Arg> args) {
    const VM::VarType* self = VM::GetVar(Cinder::Crc32("overlay"));
    const VM::VarType* f = VM::GetVar(Cinder::Crc32((std::string("overlay_") + name).c_str()));
    ASSERT_TRUE(self && f && VM::IsFunction(f)) << name;
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, self->Object());
    int n = 1;
    for (const Arg& a : args) {
        if (a.fn) VM::SetFunction(VM::GetStack(safe + n), a.fn);
        else VM::SetNumber(safe + n, a.n);
        ++n;
    }
    VM::SetNil(safe + n);
    VM::Call(f->Object(), safe, n, safe + n);
}

// The sample overlay descriptor with the effects this test names, each at strength 0.
std::string EffectDescriptors(std::initializer_list<const char*> effects) {
    DescXmlWriter w;
    w.Begin("overlay", "overlay");
    w.Row("fading", {{"inrate", "2"}, {"outrate", "-2"}});
    w.End();
    for (const char* e : effects) {
        w.Begin("effect", e);
        w.Row("type", {{"type", e}});
        w.End();
    }
    return w.Finish();
}

// Runs the overlay into its normal state with the descriptors found.
void StartOverlay(const std::string& xml) {
    Overlay::Destroy();
    DescMgr::FlushAll();
    ASSERT_GT(DescMgr::AddXML(xml.c_str(), int(xml.size()), 1), 0);
    DescMgr::Fixup();
    Overlay::Create(nullptr);
    Overlay::Update(0);
    Overlay::Update(0);
    ASSERT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
}

TEST_F(OverlayTest, TheFirstFramesFindTheDescriptorsThenTheStateStartsAndTheHudRuns) {
    for (bool effect : {true, false}) {
        SCOPED_TRACE(effect ? "with an effect descriptor" : "without one");
        Overlay::Destroy();
        DescMgr::FlushAll();
        LoadDescriptors(SampleDescriptors(effect));
        Overlay::Create(nullptr);
        Overlay::ChangeMessageCount(1); // the message fades in while the HUD runs
        Overlay::Update(0.1f);
        EXPECT_NE(O()->mpDesc, nullptr);
        EXPECT_EQ(O()->mnEffectDescs, effect ? 1 : 0);
        EXPECT_EQ(Overlay::GetState(), Overlay::STATE_START);
        Overlay::Update(0.1f);
        EXPECT_EQ(Overlay::GetState(), effect ? Overlay::STATE_NORMAL : Overlay::STATE_START);
        EXPECT_EQ(Overlay::GetMessageLevel(), 0.0f) << "the HUD has not run yet";
        Overlay::Update(0.1f);
        EXPECT_NEAR(Overlay::GetMessageLevel(), effect ? 0.2f : 0.0f, 1e-6f);
        if (effect) {
            const auto* bloom = static_cast<const EffectDesc*>(DescMgr::FindName("bloom", -1));
            EXPECT_NEAR(bloom->strength, 1.1f, 1e-5f) << "the effect ramps with the HUD";
        }
        Overlay::ChangeMessageCount(-1);
    }
}

TEST_F(OverlayTest, AScriptMenuRunsEvenBeforeTheDescriptorsAreFound) {
    gCalls = 0; // what the tests before counted
    ScriptFunction("menu_fn", CountCall);
    EXPECT_EQ(Overlay::RunUser(Cinder::Crc32("menu_fn").Value(), 1, 0, 1, 0), 1);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_MENU);
    EXPECT_TRUE(Overlay::IsPaused());
    EXPECT_EQ(Overlay::RunUser(Cinder::Crc32("menu_fn").Value(), 1, 0, 1, 0), 0) << "one menu at a time";
    // the menu closes itself after two updates: the state machine of the first frames ran it
    Overlay::Update(0.1f);
    Overlay::Update(0.1f);
    EXPECT_FALSE(Overlay::IsPaused());
    Overlay::Update(0.1f);
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
    gCalls = 0;
}

TEST_F(OverlayTest, BadStreamingEndsInTheNormalStateWhateverRanBefore) {
    Overlay::Update(0.016f);
    Overlay::StartBadStreaming();
    EXPECT_EQ(Overlay::IsBadStreaming(), 1);
    Overlay::EndBadStreaming();
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
    EXPECT_FALSE(Overlay::IsPaused());
}

TEST_F(OverlayTest, CursorOffsetsComeWithTheDescriptorAndAScriptsOwnOutlastTheFirstFrame) {
    Overlay::Destroy();
    DescMgr::FlushAll();
    DescXmlWriter w;
    w.Begin("overlay", "overlay");
    w.Row("cursor", {{"size", "0.1"}, {"xoffset", "4"}, {"yoffset", "-6"}});
    w.Row("cursortexture", {{"texture", "arrow"}, {"clickedtexture", "arrowdown"}});
    w.End();
    LoadDescriptors(w.Finish());
    Overlay::Create(nullptr);
    // finding the descriptor brings its cursor offsets
    ASSERT_NE(Overlay::SafeDesc(), nullptr);
    EXPECT_EQ(O()->mfCursorOffsetX, 4.0f);
    EXPECT_EQ(O()->mfCursorOffsetY, -6.0f);
    // a script sets a cursor of its own before the overlay's first frame: the first frame takes the
    // descriptor's textures and leaves the script's offsets
    OverlayCall("setcursortexture", {11, 12, 1, 7, 9, 13});
    EXPECT_EQ(O()->maCursorLook[0].inner, 13u);
    Overlay::Update(0);
    EXPECT_EQ(O()->mfCursorSize, 0.1f);
    EXPECT_EQ(O()->mfCursorOffsetX, 7.0f);
    EXPECT_EQ(O()->mfCursorOffsetY, 9.0f);
    EXPECT_EQ(O()->maCursorLook[0].texture, Cinder::Crc32("arrow").Value());
    EXPECT_EQ(O()->maCursorLook[0].clicked, Cinder::Crc32("arrowdown").Value());
    EXPECT_EQ(O()->maCursorLook[0].inner, 0u);
    EXPECT_EQ(O()->maCursorLook[1].texture, 0u) << "one pair in the descriptor";
    // "setcursortexture" with nothing goes back to the descriptor's offsets too
    OverlayCall("setcursortexture", {});
    EXPECT_EQ(O()->mfCursorOffsetX, 4.0f);
    EXPECT_EQ(O()->mfCursorOffsetY, -6.0f);
}

TEST_F(OverlayTest, SmallSettersClampAndSetHudCallsTheScriptsOncePerChange) {
    gCalls = 0; // what the tests before counted
    const struct { float in, stored; } bars[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}};
    for (const auto& b : bars) {
        Overlay::SetCutsceneRenderBar(b.in);
        EXPECT_FLOAT_EQ(O()->mfCutsceneBar, b.stored) << b.in;
    }
    ScriptFunction("hud_show", CountCall);
    int hides = 0;
    gScriptBody = [&] { ++hides; };
    ScriptFunction("hud_hide", RunBody);
    Overlay::SetHUD(1, 7);
    Overlay::SetHUD(1, 8);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gLastArg, 7.0f);
    Overlay::SetHUD(0, 0);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(hides, 1);
    // the cutscene flags keep the paused bit apart
    Overlay::SetCutscenePaused(1);
    Overlay::SetCutsceneRenderFlag(0x10);
    EXPECT_TRUE(Overlay::IsPaused());
    EXPECT_EQ(O()->mnCutsceneFlags, 0x12);
    gCalls = 0;
    gScriptBody = nullptr;
}

TEST_F(OverlayTest, AFullLayerRefusesMoreWhileTheNextAccepts) {
    for (int i = 0; i < Overlay::kLayerSize; ++i)
        Add(new TestElement(3));
    auto* extra = new TestElement(3);
    EXPECT_EQ(Overlay::AddElement(extra), nullptr);
    delete extra; // refused: still the caller's
    auto* other = new TestElement(4);
    EXPECT_NE(Overlay::AddElement(other), nullptr);
    EXPECT_EQ(Layer(4).size(), 1u);
}

TEST_F(OverlayTest, RemovingMovesTheLastElementIntoTheFreedSlot) {
    TestElement* a = Add(new TestElement(2));
    TestElement* b = Add(new TestElement(2));
    TestElement* c = Add(new TestElement(2));
    Overlay::RemoveElement(a);
    EXPECT_EQ(Layer(2), (std::vector<OverlayElement*>{c, b}));
    EXPECT_EQ(gLiveElements, 2);
    TestElement stranger(2); // in no layer: nothing happens
    Overlay::RemoveElement(&stranger);
    EXPECT_EQ(Layer(2).size(), 2u);
    EXPECT_EQ(gLiveElements, 3);
    // a move to a full layer would leave the element nowhere: it goes
    for (int i = 0; i < Overlay::kLayerSize; ++i)
        Add(new TestElement(5));
    Overlay::ChangeLayer(c, 5);
    EXPECT_EQ(Layer(2), (std::vector<OverlayElement*>{b}));
    EXPECT_EQ(gLiveElements, 2 + Overlay::kLayerSize);
}

TEST_F(OverlayTest, AnElementReadyToDieGoesInTheSameFrameAndTheOneMovedInIsStillUpdated) {
    TestElement* a = Add(new TestElement(1));
    TestElement* b = Add(new TestElement(1));
    TestElement* c = Add(new TestElement(1));
    b->mbRemoveWhenDone = 1; // no effects: ready to die at once
    Overlay::Update(0.1f);
    EXPECT_EQ(Layer(1), (std::vector<OverlayElement*>{a, c}));
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(c->updates, 1);
    // with two effects it waits until both are done
    auto* e1 = new TestEffect;
    auto* e2 = new TestEffect;
    ASSERT_TRUE(a->AddEffect(e1) && a->AddEffect(e2));
    a->mbRemoveWhenDone = 1;
    e1->mbDone = 1;
    Overlay::Update(0.1f);
    EXPECT_EQ(Layer(1).size(), 2u);
    e2->mbDone = 1;
    Overlay::Update(0.1f);
    EXPECT_EQ(Layer(1), (std::vector<OverlayElement*>{c}));
}

TEST_F(OverlayTest, ElementUpdatesMayRemoveThemselvesOthersOrTheOverlay) {
    // Each case: what the second of three elements does in its update.
    enum Act { REMOVE_SELF, REMOVE_NEXT, REMOVE_PREVIOUS, MOVE_LAYER, DESTROY_OVERLAY };
    for (Act act : {REMOVE_SELF, REMOVE_NEXT, REMOVE_PREVIOUS, MOVE_LAYER, DESTROY_OVERLAY}) {
        SCOPED_TRACE(act);
        if (!O()) Overlay::Create(nullptr);
        TestElement* a = Add(new TestElement(6));
        TestElement* b = Add(new TestElement(6));
        TestElement* c = Add(new TestElement(6));
        b->onUpdate = [&, once = true](TestElement* self) mutable {
            if (!once) return;
            once = false;
            switch (act) {
            case REMOVE_SELF:
                Call(self, "remove");
                break;
            case REMOVE_NEXT:
                Overlay::RemoveElement(c);
                break;
            case REMOVE_PREVIOUS:
                Overlay::RemoveElement(a);
                break;
            case MOVE_LAYER:
                Call(self, "setlayer", {7});
                break;
            case DESTROY_OVERLAY:
                Overlay::Destroy();
                break;
            }
            self->mfAlpha = 0.5f; // the element is still there while its own update runs
        };
        Overlay::Update(0.1f);
        switch (act) {
        case DESTROY_OVERLAY:
            EXPECT_EQ(O(), nullptr);
            EXPECT_EQ(gLiveElements, 0) << "deleted with the overlay once its update returned";
            continue;
        case MOVE_LAYER:
            EXPECT_EQ(Layer(7), (std::vector<OverlayElement*>{b}));
            EXPECT_EQ(gLiveElements, 3);
            break;
        default:
            EXPECT_EQ(gLiveElements, 2) << "the removed element is deleted after the walk";
            break;
        }
        Overlay::Update(0.1f);
        Overlay::Destroy();
        EXPECT_EQ(gLiveElements, 0);
    }
}

TEST_F(OverlayTest, StreamedElementsEnterTheirLayerOnceReady) {
    auto* late = new TestElement(2);
    auto* early = new TestElement(2);
    late->ready = false;
    ASSERT_TRUE(Overlay::AddStreamedElement(late));
    ASSERT_TRUE(Overlay::AddStreamedElement(early));
    std::vector<OverlayElement*> told;
    gScriptBody = [&] {
        told.push_back(static_cast<OverlayElement*>(KestrelObject::GetThis(VM::GetStack(0), 0)));
    };
    O()->mpTextureReadyCB = ScriptFunction("texready", RunBody);
    VM::LockObject(O()->mpTextureReadyCB);
    EXPECT_FALSE(Overlay::IsPreloadFinished());
    EXPECT_EQ(Layer(2), (std::vector<OverlayElement*>{early}));
    EXPECT_EQ(told, (std::vector<OverlayElement*>{early}));
    EXPECT_FALSE(Overlay::IsDynArrayCleared()) << "one element on the ready list";
    Overlay::UnloadedStreamCB(early);
    EXPECT_TRUE(Overlay::IsDynArrayCleared());
    late->ready = true;
    EXPECT_TRUE(Overlay::IsPreloadFinished());
    EXPECT_EQ(Layer(2).size(), 2u);
    gScriptBody = nullptr;
}

// "removeallelement" takes everything: the elements of the layers and those still waiting for their
// streams, which would otherwise turn up in their layers later, held by no script.
TEST_F(OverlayTest, RemoveAllElementTakesTheStreamedElementsStillWaitingToo) {
    Add(new TestElement(2));
    auto* waiting = new TestElement(2);
    waiting->ready = false;
    ASSERT_TRUE(waiting->AddEffect(new TestEffect));
    ASSERT_TRUE(Overlay::AddStreamedElement(waiting));
    ASSERT_TRUE(Overlay::AddStreamedElement(new TestElement(3)));
    OverlayCall("removeallelement", {});
    EXPECT_EQ(gLiveElements, 0);
    EXPECT_EQ(gLiveEffects, 0);
    EXPECT_TRUE(Overlay::IsPreloadFinished()) << "nothing waits any more";
    for (int l : {2, 3})
        EXPECT_TRUE(Layer(l).empty()) << l;
}

TEST_F(OverlayTest, AStreamedElementReadyForAFullLayerGoesInsteadOfHoldingTheLoading) {
    for (int i = 0; i < Overlay::kLayerSize; ++i)
        Add(new TestElement(2));
    ASSERT_TRUE(Overlay::AddStreamedElement(new TestElement(2)));
    EXPECT_TRUE(Overlay::IsPreloadFinished());
    EXPECT_TRUE(Overlay::IsDynArrayCleared()) << "nothing left on the ready list";
    EXPECT_EQ(gLiveElements, Overlay::kLayerSize);
}

TEST_F(OverlayTest, TheTextureReadyCallbackMayRemoveElementsOrDestroyTheOverlay) {
    for (int act = 0; act < 3; ++act) {
        SCOPED_TRACE(act);
        if (!O()) Overlay::Create(nullptr);
        auto* a = new TestElement(1);
        auto* b = new TestElement(1);
        Overlay::AddStreamedElement(a);
        Overlay::AddStreamedElement(b);
        gScriptBody = [&] {
            if (act == 0) Overlay::RemoveElement(a); // the one still waiting: not in a layer, stays
            if (act == 1) Overlay::RemoveElement(b); // the one just placed
            if (act == 2) Overlay::Destroy();
        };
        O()->mpTextureReadyCB = ScriptFunction("texready", RunBody);
        VM::LockObject(O()->mpTextureReadyCB);
        Overlay::IsPreloadFinished();
        if (act == 2) {
            EXPECT_EQ(O(), nullptr);
            EXPECT_EQ(gLiveElements, 0);
            continue;
        }
        Overlay::Destroy();
        EXPECT_EQ(gLiveElements, 0);
    }
    gScriptBody = nullptr;
}

TEST_F(OverlayTest, ElementsCreatedDuringAPauseKeepAnimatingThoseBeforeStandStill) {
    TestElement* before = Add(new TestElement(0));
    Overlay::SetPausedForTest(true);
    TestElement* during = Add(new TestElement(0));
    auto* fxBefore = new TestEffect;
    auto* fxDuring = new TestEffect;
    before->AddEffect(fxBefore);
    during->AddEffect(fxDuring);
    Overlay::Update(0.25f);
    EXPECT_EQ(fxBefore->time, 0.0f);
    EXPECT_EQ(fxDuring->time, 0.25f);
    Overlay::SetPausedForTest(false);
    Overlay::SetSystemCondition(1);
    Overlay::Update(0.25f);
    EXPECT_EQ(fxBefore->time, 0.0f) << "a system condition pauses as well";
    Overlay::SetSystemCondition(0);
    Overlay::Update(0.25f);
    EXPECT_EQ(fxBefore->time, 0.25f);
}

TEST_F(OverlayTest, RemovingAParentLeavesNoChildPointingAtIt) {
    TestElement* parent = Add(new TestElement(100, 50, 40, 20, 1));
    TestElement* child = Add(new TestElement(130, 70, 10, 10, 2));
    parent->mfAlpha = 0.5f;
    // setparent with the parent's table: the child's position becomes relative to its centre
    {
        VM::VMObject* table = child->GetKestrelTable();
        VM::VarType* f = VM::GetTableVar(child->GetKestrelClass(), Cinder::Crc32("setparent"));
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, table);
        VM::SetTable(safe + 1, parent->GetKestrelTable());
        VM::Call(f->Object(), safe, 2, -1);
    }
    EXPECT_EQ(child->mpParent, parent);
    EXPECT_FLOAT_EQ(child->mfX, 130 - (100 + 20));
    EXPECT_FLOAT_EQ(child->mfY, 70 - (50 + 10));
    EXPECT_FLOAT_EQ(child->GetAlpha(), 0.5f);
    // the parent as the child's child would make a loop: refused
    {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, parent->GetKestrelTable());
        VM::SetTable(safe + 1, child->GetKestrelTable());
        VM::Call(VM::GetTableVar(parent->GetKestrelClass(), Cinder::Crc32("setparent"))->Object(), safe, 2,
                 -1);
    }
    EXPECT_EQ(parent->mpParent, nullptr);
    Overlay::RemoveElement(parent);
    EXPECT_EQ(child->mpParent, nullptr);
    EXPECT_FLOAT_EQ(child->GetAlpha(), 1.0f);
}

TEST_F(OverlayTest, EffectStrengthsRampToTheirTargetAndStay) {
    StartOverlay(EffectDescriptors({"bloom", "mono", "glow"}));
    const auto* bloom = static_cast<const EffectDesc*>(DescMgr::FindName("bloom", -1));
    const auto* mono = static_cast<const EffectDesc*>(DescMgr::FindName("mono", -1));
    ASSERT_TRUE(bloom && mono);
    OverlayCall("setbloomeffect", {10, 2});
    Overlay::Update(0.5f);
    EXPECT_NEAR(bloom->strength, 2.5f, 1e-5f);
    Overlay::Update(2.5f);
    EXPECT_FLOAT_EQ(bloom->strength, 10.0f);
    Overlay::Update(1.0f);
    EXPECT_FLOAT_EQ(bloom->strength, 10.0f) << "it stays at its target";
    OverlayCall("setbloomeffect", {4, 1}); // down again
    Overlay::Update(0.5f);
    EXPECT_NEAR(bloom->strength, 7.0f, 1e-5f);
    Overlay::Update(2.0f);
    EXPECT_FLOAT_EQ(bloom->strength, 4.0f);
    OverlayCall("setmonoeffect", {3, 0});
    EXPECT_FLOAT_EQ(mono->strength, 3.0f) << "a time of 0 sets it at once";
    OverlayCall("setmonoeffectcolor", {255, 51, 0});
    EXPECT_FLOAT_EQ(mono->color[0], 1.0f);
    EXPECT_FLOAT_EQ(mono->color[1], 0.2f);
    OverlayCall("setgeleffect", {5, 1}); // no "gel" descriptor: nothing happens
    OverlayCall("setgeleffectcolor", {1, 2, 3, 4, 5, 6});
    Overlay::ClearFrameBufferEffects();
    EXPECT_EQ(bloom->strength, 0.0f);
    EXPECT_EQ(mono->color[0], 0.0f);
}

TEST_F(OverlayTest, FadesCoverTheScreenHoldAndUncoverItCallingTheirCallbacks) {
    StartOverlay(EffectDescriptors({"bloom"}));
    int outs = 0, ins = 0;
    gScriptBody = [&] { ++outs; };
    VM::VMObject* outCB = ScriptFunction("fade_out_done", RunBody);

    // fade out in one second with a callback: covered, the callback once, and it stays covered
    OverlayCall("fadeout", {1, outCB});
    Overlay::Update(0.5f);
    EXPECT_NEAR(Overlay::GetFadeAmount(), 0.5f, 1e-5f);
    EXPECT_EQ(outs, 0);
    Overlay::Update(0.6f);
    EXPECT_EQ(Overlay::GetFadeAmount(), 1.0f);
    EXPECT_EQ(outs, 1);
    Overlay::Update(1.0f);
    EXPECT_EQ(Overlay::GetFadeAmount(), 1.0f) << "the screen stays covered until a fade-in";
    EXPECT_EQ(outs, 1);

    // a fade-in starts covered; a fade-out meanwhile changes nothing; it ends one frame after 0
    gScriptBody = [&] { ++ins; };
    VM::VMObject* inCB = ScriptFunction("fade_in_done", RunBody);
    OverlayCall("fadein", {1, inCB});
    Overlay::Update(0.5f);
    OverlayCall("fadeout", {1});
    EXPECT_LT(Overlay::GetFadeRate(), 0.0f) << "a fade-out during a fade-in is ignored";
    Overlay::Update(0.5f);
    EXPECT_EQ(Overlay::GetFadeAmount(), 0.0f);
    EXPECT_EQ(ins, 0) << "landing exactly on 0 ends the fade in the next frame";
    Overlay::Update(0.1f);
    EXPECT_EQ(ins, 1);
    OverlayCall("fadeout", {1});
    Overlay::Update(1.0f);
    EXPECT_EQ(Overlay::GetFadeAmount(), 1.0f) << "after the fade-in the same call fades to black";
    EXPECT_EQ(O()->mfFadeRed + O()->mfFadeGreen + O()->mfFadeBlue, 0.0f);

    // a number as the second argument is a hold time: covered after 0.5 s, stopped 2 s later
    Overlay::Flush();
    OverlayCall("fadeout", {0.5f, 2});
    EXPECT_EQ(O()->mpFadeOutCB, nullptr);
    Overlay::Update(0.6f);
    EXPECT_EQ(Overlay::GetFadeAmount(), 1.0f);
    Overlay::Update(1.0f);
    EXPECT_GT(Overlay::GetFadeRate(), 0.0f) << "still holding";
    Overlay::Update(1.1f);
    EXPECT_EQ(Overlay::GetFadeRate(), 0.0f);

    // the colour forms, and a syntax error that still starts the fade
    const struct {
        std::initializer_list<Arg> args;
        float red, green, blue;
        bool error;
    } forms[] = {
        {{1, 0.25f, 0.5f, 0.75f}, 0.25f, 0.5f, 0.75f, false},
        {{1, 0.5f, 0.25f, 0.125f, 3}, 0.5f, 0.25f, 0.125f, false},
        {{1, 1, 1, 1, 1, 1}, 0, 0, 0, true},
    };
    for (const auto& f : forms) {
        Overlay::Flush();
        const unsigned errors = VM::ErrorCount();
        OverlayCall("fadeout", f.args);
        EXPECT_EQ(O()->mfFadeRed, f.red);
        EXPECT_EQ(O()->mfFadeGreen, f.green);
        EXPECT_EQ(O()->mfFadeBlue, f.blue);
        EXPECT_EQ(VM::ErrorCount() > errors, f.error);
        EXPECT_EQ(Overlay::GetFadeRate(), 1.0f);
    }
    OverlayCall("fadeout", {1}); // ignored: still fading
    Overlay::Flush();
    // a fade of no time covers at once rather than stalling
    OverlayCall("fadeout", {0});
    Overlay::Update(0);
    Overlay::Update(1.0f / 60);
    EXPECT_EQ(Overlay::GetFadeAmount(), 1.0f);
    EXPECT_FALSE(std::isnan(Overlay::GetFadeAmount()));
    gScriptBody = nullptr;
}

TEST_F(OverlayTest, FadeCallbacksMayStartFadesFlushOrTakeTheOverlayDown) {
    for (int act = 0; act < 3; ++act) {
        SCOPED_TRACE(act);
        StartOverlay(EffectDescriptors({"bloom"}));
        int calls = 0;
        VM::VMObject* again = ScriptFunction("fade_again", CountCall);
        gScriptBody = [&] {
            ++calls;
            if (act == 0) OverlayCall("fadein", {1, again}); // fade back in from inside the callback
            if (act == 1) Overlay::Flush();
            if (act == 2) Overlay::Destroy();
        };
        OverlayCall("fadeout", {0.5f, ScriptFunction("fade_done", RunBody)});
        for (int i = 0; i < 4 && O(); ++i)
            Overlay::Update(0.25f);
        EXPECT_EQ(calls, 1);
        if (act == 0) {
            EXPECT_EQ(O()->mpFadeInCB, again);
            EXPECT_LT(Overlay::GetFadeAmount(), 1.0f) << "the fade-in it started runs";
        }
        if (act == 2) {
            EXPECT_EQ(O(), nullptr);
            Overlay::Create(nullptr);
        }
    }
    // a fade-in started over lets its earlier callback go without calling it
    gCalls = 0;
    OverlayCall("fadein", {1, ScriptFunction("first_in", CountCall)});
    OverlayCall("fadein", {1, ScriptFunction("second_in", CountCall)});
    Overlay::Update(1.5f);
    Overlay::Update(0.1f);
    EXPECT_EQ(gCalls, 1);
    gCalls = 0;
    gScriptBody = nullptr;
}

TEST_F(OverlayTest, DarkenFrameScriptPicksItsFrameLayerAndAmount) {
    const struct {
        std::initializer_list<Arg> args;
        bool system;
        int frame, layer;
        float amount;
    } cases[] = {
        {{1}, false, 0, 8, 0.5f},
        {{1, 99, 3}, false, 0, 3, 0.5f},
        {{1, 99, 2.7f, 0.8f}, false, 0, 2, 0.8f},
        {{0, 99, 3}, false, 0, -1, 0.5f},
        {{1, 0, 0, 0, 0}, false, 0, 8, 0.5f},
        {{1, 99, 9, 0.25f}, true, 1, 9, 0.25f},
    };
    for (const auto& c : cases) {
        O()->manDarkenLayer[0] = O()->manDarkenLayer[1] = -1;
        Overlay::SetSystemCondition(c.system);
        OverlayCall("enabledarkenframe", c.args);
        EXPECT_EQ(O()->manDarkenLayer[c.frame], c.layer);
        EXPECT_FLOAT_EQ(O()->mafDarkenAmount[c.frame], c.amount);
        EXPECT_EQ(O()->manDarkenLayer[1 - c.frame], -1);
        Overlay::SetSystemCondition(0);
    }
    // A layer the overlay does not have is refused with a report, not wrapped into one it has.
    for (float layer : {264.0f, 3e10f, 11.0f, -2.0f}) {
        O()->manDarkenLayer[0] = -1;
        const unsigned errors = VM::ErrorCount();
        OverlayCall("enabledarkenframe", {1, 99, layer});
        EXPECT_EQ(O()->manDarkenLayer[0], -1) << layer;
        EXPECT_EQ(VM::ErrorCount() - errors, 1u) << layer;
    }
    O()->mnCutsceneFlags = Overlay::kCutsceneNoDarken;
    OverlayCall("enabledarkenframe", {1, 0, 4});
    EXPECT_EQ(O()->manDarkenLayer[0], -1) << "no darkening during such a cutscene";
    O()->mnCutsceneFlags = 0;
}
} // namespace

namespace {
// The overlay's script asks for the underwater effect; the overlay's frames update and queue it, and
// it goes with the overlay.
TEST_F(OverlayTest, TheUnderwaterEffectComesAndGoesWithTheScriptAndTheOverlay) {
    auto underwater = [](float on) {
        VM::VarType* f = VM::GetVar(Cinder::Crc32("overlay_underwatereffect"));
        ASSERT_TRUE(f && VM::IsFunction(f));
        const int safe = VM::GetSafeStackIndex();
        VM::SetNumber(safe, on);
        VM::SetNil(safe + 1);
        VM::Call(f->Object(), safe, 1, safe + 1);
    };
    underwater(1);
    UnderwaterEffect* e = UnderwaterEffect::GetInstance();
    ASSERT_NE(e, nullptr);
    underwater(2);
    EXPECT_EQ(UnderwaterEffect::GetInstance(), e) << "asked again: the same effect";
    Overlay::Update(0.25f);
    EXPECT_NEAR(e->Time(), 0.25f, 1e-6f);
    underwater(0);
    EXPECT_EQ(UnderwaterEffect::GetInstance(), nullptr);
    underwater(1);
    Overlay::Destroy();
    EXPECT_EQ(UnderwaterEffect::GetInstance(), nullptr) << "gone with the overlay";
}
} // namespace

// ---- script movies ----
namespace {
// Calls the overlay's method with a string first (the movie name), then numbers or functions; the
// result slot's value.
VM::VarType MovieCall(const char* name, const std::string& movie, std::initializer_list<Arg> args) {
    const VM::VarType* self = VM::GetVar(Cinder::Crc32("overlay"));
    const VM::VarType* f = VM::GetVar(Cinder::Crc32((std::string("overlay_") + name).c_str()));
    EXPECT_TRUE(self && f && VM::IsFunction(f)) << name;
    if (!self || !f) return {};
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, self->Object());
    int n = 1;
    if (!movie.empty()) VM::SetString(safe + n++, VM::NewString(movie.c_str()));
    for (const Arg& a : args) {
        if (a.fn) VM::SetFunction(VM::GetStack(safe + n), a.fn);
        else VM::SetNumber(safe + n, a.n);
        ++n;
    }
    VM::SetNil(safe + n);
    VM::Call(f->Object(), safe, n, safe + n);
    return *VM::GetStack(safe + n);
}
bool ScriptMoviePlaying() {
    const VM::VarType v = MovieCall("ismovieplaying", "", {});
    return VM::GetAsBool(&v);
}
int gEnds = 0;
std::function<void()> gOnEnd;
void MovieEnded(int, int result) {
    ++gEnds;
    if (gOnEnd) gOnEnd();
    VM::ReturnNil(result);
}
} // namespace

TEST_F(OverlayTest, AHudMovieIsSkippableFromItsSecondShowingAndEndsWithItsFunction) {
    StartWithEffects();
    ASSERT_NE(O()->mnState, int(Overlay::STATE_MENU));
    gEnds = 0;
    gOnEnd = nullptr;
    VM::VMObject* end = ScriptFunction("movie_ended", MovieEnded);
    // a rectangle of the heads-up display (13 arguments): the disc holds no such movie
    auto hud = [&] {
        MovieCall("playmovie", "fmv/hud_first.bik", {end, 0, 0.1, 0.2, 0, 0.3, 0.25, 3, 0, 1, 0, 1});
    };
    hud();
    ASSERT_NE(O()->mpMoviePlayer, nullptr);
    EXPECT_EQ(O()->mbMovieSeen, 0) << "the first showing cannot be skipped";
    unsigned size = 0;
    const void* seen = GameState::GetGamePersistence()->Load(Cinder::Crc32(O()->maMovieName).Value(), &size);
    ASSERT_NE(seen, nullptr) << "the showing is recorded in the game's record";
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(ReadBE32(seen), 1u) << "the big-endian word 1";
    EXPECT_EQ(O()->mbHudMovie, 1);
    EXPECT_NEAR(O()->mfMovieW, 0.3f * ORTHO_W, 1e-3);
    EXPECT_TRUE(ScriptMoviePlaying()) << "the script sees its HUD movie";
    EXPECT_FALSE(Overlay::IsMoviePlaying()) << "the game flow does not";
    // it could not be opened: done at once, removed by the next update, its function called once
    Overlay::Update(0.016f);
    EXPECT_EQ(O()->mpMoviePlayer, nullptr);
    EXPECT_EQ(gEnds, 1);
    EXPECT_FALSE(ScriptMoviePlaying());
    Overlay::Update(0.016f);
    EXPECT_EQ(gEnds, 1);
    hud();
    EXPECT_EQ(O()->mbMovieSeen, 1) << "seen before: the second showing may be skipped";
    // the end function starts the next movie: it plays on after the update that removed the first
    gOnEnd = [] { MovieCall("playmovie", "fmv/hud_next.bik", {0, 0}); };
    Overlay::Update(0.016f);
    EXPECT_EQ(gEnds, 2);
    ASSERT_NE(O()->mpMoviePlayer, nullptr);
    EXPECT_STREQ(O()->maMovieName, "fmv/hud_next.bik");
    EXPECT_EQ(O()->mpMovieEndCB, nullptr) << "the next movie has no end function of its own";
    gOnEnd = nullptr;
    Overlay::Update(0.016f);
    EXPECT_EQ(O()->mpMoviePlayer, nullptr);
    EXPECT_EQ(gEnds, 2);
    gOnEnd = nullptr;
}

// A menu open when the disc stalls is there again after the stall, still pausing the game; once it
// has closed, the next menu opens and a HUD movie no longer holds the game.
TEST_F(OverlayTest, AMenuAStallInterruptedCarriesOnAndGivesBackItsPauseWhenItCloses) {
    ScriptFunction("menu_fn", CountCall);
    ASSERT_EQ(Overlay::RunUser(Cinder::Crc32("menu_fn").Value(), 1, 0, 1, 0), 1);
    Overlay::StartBadStreaming();
    Overlay::EndBadStreaming();
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_MENU);
    EXPECT_TRUE(Overlay::IsPaused());
    Overlay::ExitRunUser(nullptr);
    Overlay::Update(0.016f);
    EXPECT_EQ(Overlay::GetState(), Overlay::STATE_NORMAL);
    MovieCall("playmovie", "fmv/hud_after_stall.bik", {0, 0, 0.1, 0.2, 0, 0.3, 0.25, 3, 0, 1, 0, 1});
    ASSERT_NE(O()->mpMoviePlayer, nullptr);
    EXPECT_FALSE(Overlay::IsPaused()) << "a HUD movie after the menu holds nothing";
    Overlay::Update(0.016f);
    EXPECT_EQ(Overlay::RunUser(Cinder::Crc32("menu_fn").Value(), 1, 0, 1, 0), 1) << "the next menu opens";
    Overlay::ExitRunUser(nullptr);
    gCalls = 0;
}

// A pause-able cutscene held while a HUD movie plays holds the game, as it does without the movie;
// a menu that pauses the game holds it under the movie too.
TEST_F(OverlayTest, UnderAHudMovieAHeldCutsceneOrAPausingMenuHoldsTheGame) {
    Overlay::Update(0.016f);
    const struct {
        int cutsceneHeld, menuPauses;
        bool paused;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {1, 1, true}};
    for (const auto& c : cases) {
        MovieCall("playmovie", "fmv/hud_over_cutscene.bik", {0, 0, 0.1, 0.2, 0, 0.3, 0.25, 3, 0, 1, 0, 1});
        ASSERT_NE(O()->mpMoviePlayer, nullptr);
        ASSERT_EQ(O()->mbHudMovie, 1);
        Overlay::SetCutscenePaused(c.cutsceneHeld);
        O()->mbMenuPausesGame = u8(c.menuPauses);
        EXPECT_EQ(Overlay::IsPaused(), c.paused) << c.cutsceneHeld << " " << c.menuPauses;
        EXPECT_EQ(Overlay::IsAnimTexPaused(), c.paused) << c.cutsceneHeld << " " << c.menuPauses;
        Overlay::SetCutscenePaused(0);
        O()->mbMenuPausesGame = 0;
        Overlay::Update(0.016f);
    }
}

TEST_F(OverlayTest, PlayMovieTakesItsArgumentCountsAndRefusesOverlongNames) {
    StartWithEffects();
    // the counts with the overlay: 2 and 7 play nothing, 4 does
    MovieCall("playmovie", "fmv/count.bik", {});
    EXPECT_EQ(O()->mpMoviePlayer, nullptr);
    MovieCall("playmovie", "fmv/count.bik", {0, 0, 0.1, 0.1, 0});
    EXPECT_EQ(O()->mpMoviePlayer, nullptr);
    MovieCall("playmovie", "fmv/count.bik", {0, 0});
    ASSERT_NE(O()->mpMoviePlayer, nullptr);
    EXPECT_STREQ(O()->maMovieName, "fmv/count.bik");
    // a name longer than the 255 characters kept is refused, the one before stays as it was
    MovieCall("stopmovie", "", {});
    Overlay::Update(0.016f);
    MovieCall("playmovie", "fmv/" + std::string(300, 'x') + ".bik", {0, 0});
    EXPECT_EQ(O()->mpMoviePlayer, nullptr);
    EXPECT_STREQ(O()->maMovieName, "fmv/count.bik");
}

// A rectangle whose width or height is no size in pixels (negative, or past what a size can hold) is
// refused with a report and plays nothing; the rectangle before stays. A subtitle id past the range of
// an id is refused too: the movie plays without subtitles.
TEST_F(OverlayTest, PlayMovieRefusesASizeThatIsNoSizeOnTheScreenAndASubtitleIdPastItsRange) {
    StartWithEffects();
    ASSERT_NE(O()->mnState, int(Overlay::STATE_MENU));
    MovieCall("playmovie", "fmv/size.bik", {0, 0, 0.1, 0.2, 0, 0.3, 0.25, 3, 0, 1, 0, 1});
    ASSERT_NE(O()->mpMoviePlayer, nullptr);
    const float w = O()->mfMovieW, h = O()->mfMovieH;
    struct Case {
        double w, h;
        const char* what;
    };
    for (const Case& c : {Case{5e6, 0.25, "width"}, Case{0.3, 1e7, "height"}, Case{-0.5, 0.25, "width"},
                          Case{0.3, -1e9, "height"}}) {
        SCOPED_TRACE(c.what);
        MovieCall("stopmovie", "", {});
        Overlay::Update(0.016f);
        ASSERT_EQ(O()->mpMoviePlayer, nullptr);
        ReportCapture reports;
        MovieCall("playmovie", "fmv/size.bik", {0, 0, 0.1, 0.2, 0, c.w, c.h, 3, 0, 1, 0, 1});
        EXPECT_EQ(O()->mpMoviePlayer, nullptr) << "nothing plays";
        EXPECT_NE(gReports.find(std::string("the ") + c.what), std::string::npos) << gReports;
        EXPECT_EQ(O()->mfMovieW, w);
        EXPECT_EQ(O()->mfMovieH, h);
    }
    ReportCapture reports;
    MovieCall("playmovie", "fmv/size.bik", {0, 3e9});
    EXPECT_NE(O()->mpMoviePlayer, nullptr);
    EXPECT_EQ(O()->mnMovieSubtitle, 0);
    EXPECT_NE(gReports.find("subtitle id"), std::string::npos) << gReports;
    MovieCall("stopmovie", "", {});
    Overlay::Update(0.016f);
}

TEST_F(OverlayTest, AnEndFunctionThatTakesTheOverlayDownEndsTheUpdate) {
    StartWithEffects();
    gEnds = 0;
    VM::VMObject* end = ScriptFunction("movie_ended_down", MovieEnded);
    gOnEnd = [] { Overlay::Destroy(); };
    MovieCall("playmovie", "fmv/down.bik", {end, 0});
    ASSERT_NE(O(), nullptr);
    ASSERT_NE(O()->mpMoviePlayer, nullptr);
    Overlay::Update(0.016f);
    EXPECT_EQ(gEnds, 1);
    EXPECT_EQ(Overlay::mpOverlay, nullptr);
    gOnEnd = nullptr;
    Overlay::Create(nullptr); // for the fixture's tear-down
}

TEST_F(OverlayTest, AMovieThatCannotOpenDuringASystemConditionIsStartedAgainEachFrame) {
    StartWithEffects();
    gEnds = 0;
    VM::VMObject* end = ScriptFunction("movie_ended_retry", MovieEnded);
    Overlay::SetSystemCondition(1);
    HostCallLog_Enable(true);
    HostCallLog_Take();
    MovieCall("playmovie", "fmv/disc_out.bik", {end, 0});
    for (int i = 0; i < 3; ++i) Overlay::Update(0.016f);
    int starts = 0;
    for (const std::string& c : HostCallLog_Take()) starts += c == "Overlay::PlayMovie(fmv/disc_out.bik)";
    EXPECT_EQ(starts, 4) << "the first start and one each frame of the condition";
    EXPECT_EQ(gEnds, 0) << "not ended while it is retried";
    ASSERT_NE(O()->mpMoviePlayer, nullptr);
    // the condition over, the movie that still cannot open ends and its function runs
    Overlay::SetSystemCondition(0);
    Overlay::Update(0.016f);
    Overlay::Update(0.016f);
    HostCallLog_Enable(false);
    HostCallLog_Take();
    EXPECT_EQ(O()->mpMoviePlayer, nullptr);
    EXPECT_EQ(gEnds, 1);
}

TEST_F(OverlayTest, AHudMovieKeepsWhatTheGameRecordedSinceItsLastStore) {
    Overlay::Update(0.016f);
    const bool made = GameState::GetSaveGame() == nullptr; // one left by another test stays
    GameState::Create(nullptr, 96, "Zorix", 10);
    PersistenceMgr* store = GameState::GetGamePersistence();
    const unsigned cutscene = Cinder::Crc32("city_intro seen").Value();
    // a cutscene seen to its end records it; the record is not stored yet
    if (void* e = store->Save(cutscene, 4)) std::memset(e, 1, 4);
    MovieCall("playmovie", "fmv/hud_record.bik", {0, 0, 0.1, 0.2, 0, 0.3, 0.25, 3, 0, 1, 0, 1});
    EXPECT_NE(store->Load(cutscene), nullptr) << "the cutscene is still known as seen: it can be skipped";
    EXPECT_NE(store->Load(Cinder::Crc32("fmv/hud_record.bik").Value()), nullptr) << "and so is the movie";
    // both are in the stored game as well
    GameState::RestoreGame(0);
    EXPECT_NE(store->Load(cutscene), nullptr);
    Overlay::DestroyMovie();
    if (made) GameState::Destroy();
}

TEST_F(OverlayTest, AMovieInAScriptMenuPausesTheSoundsFirstAndResumesThemBeforeItsEndFunction) {
    Cinder::Sound::SoundMgr* sounds = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
    SubtitleMgr::Create();
    StartWithEffects();
    ScriptFunction("movie_menu_fn", CountCall);
    ASSERT_EQ(Overlay::RunUser(Cinder::Crc32("movie_menu_fn").Value(), 1, 0, 1, 0), 1);
    ASSERT_EQ(Overlay::GetState(), Overlay::STATE_MENU);
    gEnds = 0;
    int pausesAtEnd = -1;
    gOnEnd = [&] {
        HostCallLog_Add("end function");
        pausesAtEnd = sounds->GetPauseCount();
    };
    VM::VMObject* end = ScriptFunction("movie_menu_ended", MovieEnded);
    HostCallLog_Enable(true);
    HostCallLog_Take();
    // full screen (the whole rectangle), with subtitles: the disc holds no such movie, so it ends at once
    MovieCall("playmovie", "fmv/menu_movie.bik", {end, 7, 0, 0, 0, 1, 1, 3, 0});
    EXPECT_TRUE(Overlay::IsMoviePlaying());
    EXPECT_EQ(sounds->GetFullPauseCount(), 1) << "every sound is paused";
    Overlay::Update(0.016f);
    const std::vector<std::string> calls = HostCallLog_Take();
    HostCallLog_Enable(false);
    auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
    const long pause = at("SoundMgr::PauseAllSounds(1)"), made = at("Movie_New(fmv/menu_movie.bik)"),
               resume = at("SoundMgr::ResumeAllSounds()"), ended = at("end function");
    ASSERT_LT(ended, long(calls.size())) << "the end function ran";
    EXPECT_LT(pause, made) << "the sounds are paused before the movie is made";
    EXPECT_LT(resume, ended) << "and resumed before its end function, which may start the next movie";
    EXPECT_EQ(pausesAtEnd, 0);
    EXPECT_EQ(SubtitleMgr::CurrentLine(), -1) << "its subtitles are over";
    gOnEnd = nullptr;
    SubtitleMgr::Destroy();
}

TEST_F(OverlayTest, APressCancelsOnlyAMovieThatMayBeSkippedAndWasSeenBefore) {
    TempDisc disc;
    MovieSource m;
    m.width = m.height = 32;
    for (int f = 0; f < 6; ++f) m.frames.push_back(std::vector<uint8_t>(32 * 32 * 3, uint8_t(40 * f)));
    std::string error;
    const std::vector<uint8_t> bytes = MovieWriter_Encode(m, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    disc.Write("fmv/skip_aWii.bik", bytes);
    disc.Write("fmv/skip_bWii.bik", bytes);
    disc.Mount();
    DVDInit();
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->CreateInternal(reinterpret_cast<void*>(1), nullptr);
    Input* in = ControllerMgr::mpInstance->GetInput(0);
    in->connected = 1;
    StartWithEffects();
    struct Case {
        const char* what;
        const char* movie;
        int skippable;
        bool cancelled;
    };
    const Case cases[] = {
        {"its first showing", "fmv/skip_a", 1, false},
        {"its second showing", "fmv/skip_a", 1, true},
        {"seen before, but not skippable", "fmv/skip_a", 0, false},
        {"another movie's first showing", "fmv/skip_b", 1, false},
    };
    for (const Case& c : cases) {
        MovieCall("playmovie", c.movie, {0, 0, 0.1, 0.2, 0, 0.3, 0.25, 3, 0, c.skippable, 0, 1});
        auto* movie = static_cast<MovieWII*>(O()->mpMoviePlayer);
        ASSERT_NE(movie, nullptr) << c.what;
        for (int i = 0; i < 500 && !movie->Handle(); ++i) { // read in, then opened
            Overlay::Update(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(movie->Handle(), nullptr) << c.what;
        for (int i = 0; i < 25; ++i) Overlay::Update(0.1f); // past the first two seconds
        in->pressed = INPUT_BTN_B;
        Overlay::Update(0.1f);
        in->pressed = 0;
        for (int i = 0; i < 12; ++i) Overlay::Update(0.1f); // a cancel fades out over a second
        EXPECT_EQ(O()->mpMoviePlayer == nullptr, c.cancelled) << c.what;
        MovieCall("stopmovie", "", {});
        for (int i = 0; i < 12 && O()->mpMoviePlayer; ++i) Overlay::Update(0.1f);
        ASSERT_EQ(O()->mpMoviePlayer, nullptr) << c.what;
    }
    ControllerMgr::mpInstance->DestroyInternal();
    ControllerMgr::DestroyInstance();
}

// The overlay's movie steps only once the "effect" descriptors are found: in the first frames a movie
// that cannot open stays, its end function not called. Once they are found it steps before the state's
// update: its end function runs before the page of the menu that shows in the same frame.
TEST_F(OverlayTest, TheMovieStepsOnlyOnceTheEffectsAreFoundAndBeforeTheState) {
    for (bool effects : {false, true}) {
        SCOPED_TRACE(effects ? "the effects found" : "no effect descriptor");
        Overlay::Destroy();
        DescMgr::FlushAll();
        LoadDescriptors(SampleDescriptors(effects));
        Overlay::Create(nullptr);
        Overlay::Update(0.016f);
        Overlay::Update(0.016f);
        ASSERT_EQ(O()->mnEffectDescs, effects ? 1 : 0);
        std::vector<std::string> order;
        gEnds = 0;
        gOnEnd = [&] { order.push_back("movie ended"); };
        gScriptBody = [&] { order.push_back("menu page"); };
        ScriptFunction("order_menu", CountCall);
        ASSERT_EQ(Overlay::RunUser(Cinder::Crc32("order_menu").Value(), 1, 0, 1, 0), 1);
        OverlayCall("pushfunction", {ScriptFunction("order_page", RunBody)});
        // the disc holds no such movie: it is done at its first step
        MovieCall("playmovie", "fmv/order.bik", {ScriptFunction("order_movie_ended", MovieEnded), 0});
        ASSERT_NE(O()->mpMoviePlayer, nullptr);
        Overlay::Update(0.016f);
        if (effects) {
            EXPECT_EQ(order, (std::vector<std::string>{"movie ended", "menu page"}));
            EXPECT_EQ(O()->mpMoviePlayer, nullptr);
        } else {
            EXPECT_EQ(order, (std::vector<std::string>{"menu page"}));
            EXPECT_NE(O()->mpMoviePlayer, nullptr) << "no movie step in the first frames";
        }
        OverlayCall("clearfunctions", {});
        Overlay::ExitRunUser(nullptr);
        gOnEnd = nullptr;
        gScriptBody = nullptr;
    }
    gCalls = 0;
}
