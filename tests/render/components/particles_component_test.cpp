// The particle emitter: burst and continuous timing, the stop request, spawn volumes, the position
// list of the particle attacks, the script functions, data that cannot emit, and the drawing of its
// quads (colour keys, sizes, blend modes, culling) read back from the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/eng_math.h"
#include "core/script/vm.h"
#include "core/vector.h"
#include "host/os/call_log.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "core/components/block_component.h"
#include "render/components/particles_component.h"
#include "render/components/trail_component.h"
#include "tests/render/components/component_scene_fixture.h"
#include "tools/lib/tex_rom_writer.h"

namespace particles_component_test {

namespace {

constexpr GXColor kBackground{0, 0, 64, 255};

// "fxdoom": releases its own container (its last lock) when it hears its message.
struct DoomParams {
    u32 msg;
};
const ComponentStructDescEntry kDoomRows[1] = {BLOCK_ROW(DoomParams, msg, CFT_WORD)};
class DoomComp : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("fxdoom");
    DoomComp(int name, ComponentContainer* c, const void* params) : Component(name, c) {
        if (params) mParams = *static_cast<const DoomParams*>(params);
    }
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override {
        Component_InitStruct(&mParams, first, 1, kDoomRows, mvName, 0, fromArchetype);
    }
    void Message(int msg) override {
        if (msg && u32(msg) == mParams.msg && mpContainer) mpContainer->Release();
    }
    DoomParams mParams{};
};
BlockFactory<DoomComp> gFxDoomFact(DoomComp::kTypeId, sizeof(DoomParams), kDoomRows, 1);

class Particles : public ComponentScene {
  protected:
    void SetUp() override {
        ComponentScene::SetUp();
        ParamParticlesComponentFactoryForceLink();
        TrailComponentFactoryForceLink();
        DatasetWriter ds;
        ds.Part(DATASET_TEXTURE).Add(ItemKey("white"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
        ds.Part(DATASET_TEXTURE).Add(ItemKey("grey"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 128, 128, 128), {}));
        ASSERT_NE(env->LoadDataset("sets/fx", ds.Build()), nullptr);
        FarFog();
    }
    void TearDown() override {
        TrailComponent::DestroyKestrelClass();
        ComponentScene::TearDown();
    }
    // An emitter archetype with the given fields, and a trail that hears its done message ("done"
    // turns the trail on) so that tests see when it is sent.
    static void Emitter(const char* name, Fields f) {
        f.push_back({"donemessage", {"crc32", "done"}});
        f.push_back({"texture", {"texture", "white"}});
        Archetype(name, {{"p", "paramparticles", f},
                         {"ear", "trail", {{"startmessage", {"crc32", "done"}}, {"samplecount", {"int", "4"}},
                                           {"subdivisions", {"int", "1"}}}}});
    }
    static ParamParticlesComponent* Get(ComponentContainer* c) {
        return static_cast<ParamParticlesComponent*>(c->GetComponentByType(int(ParamParticlesComponent::kTypeId)));
    }
    static bool DoneSent(ComponentContainer* c) {
        auto* t = static_cast<TrailComponent*>(c->GetComponentByType(int(TrailComponent::kTypeId)));
        return t && t->Mode() == TrailComponent::MODE_ON;
    }
    static int Shown(const ParamParticlesComponent* p) {
        int n = 0;
        float age;
        for (int i = 0; i < p->Params().max; ++i)
            n += p->Shown(i, &age) ? 1 : 0;
        return n;
    }
    static Fields Burst() {
        return {{"max", {"int", "10"}}, {"emitrate", {"float", "5"}}, {"lifetime", {"float", "1"}},
                {"speed", {"float", "2"}}, {"startmessage", {"crc32", "go"}}, {"stopmessage", {"crc32", "halt"}}};
    }
    static void Step(float dt, int n = 1) {
        for (int i = 0; i < n; ++i)
            ComponentFactoryMgr::Update(dt);
    }
};

TEST_F(Particles, ABurstPlaysEachSlotForItsLifeAndDiesAfterTheLastOne) {
    Emitter("burst", Burst());
    ComponentContainer* c = Place("burst01", "burst", "none");
    ParamParticlesComponent* p = Get(c);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsDead()) << "idle until started";
    EXPECT_EQ(c->Render(1), 0);
    c->SendMsg(int(ItemKey("go")), 0);
    EXPECT_FALSE(p->IsDead());
    EXPECT_EQ(Shown(p), 1) << "slot 0 at once";
    // Slot 9 shows from 1.8 s; slot 0 has gone by then.
    Step(0.25f, 7); // 1.75 s
    float age;
    EXPECT_FALSE(p->Shown(9, &age));
    EXPECT_FALSE(p->IsDead());
    c->SendMsg(int(ItemKey("go")), 0);   // a playing burst is not restarted
    c->SendMsg(int(ItemKey("halt")), 0); // nor stopped
    EXPECT_FLOAT_EQ(p->Time(), 1.75f);
    Step(0.0625f); // 1.8125 s
    EXPECT_TRUE(p->Shown(9, &age));
    EXPECT_NEAR(age, 0.0125f, 1e-4f);
    EXPECT_FALSE(p->Shown(0, &age));
    // Dead, with the done message sent, once the time passes 3 s.
    Step(0.25f, 4);
    Step(0.125f); // 2.9375 s
    EXPECT_FALSE(p->IsDead());
    EXPECT_FALSE(DoneSent(c));
    Step(0.125f);
    EXPECT_TRUE(p->IsDead());
    EXPECT_TRUE(DoneSent(c));
    EXPECT_EQ(c->Render(1), 0) << "no longer drawn";
}

TEST_F(Particles, AContinuousEmitterRunsOutItsRingAfterAStop) {
    Fields f = {{"max", {"int", "20"}}, {"emitrate", {"float", "10"}}, {"lifetime", {"float", "7"}},
                {"continuous", {"int", "1"}}, {"isactive", {"int", "1"}}, {"stopmessage", {"crc32", "halt"}},
                {"startmessage", {"crc32", "go"}}};
    Emitter("fountain", f);
    ComponentContainer* c = Place("fountain01", "fountain", "none");
    ParamParticlesComponent* p = Get(c);
    EXPECT_FLOAT_EQ(p->Life(), 2.0f) << "max / emitrate, whatever the lifetime";
    c->PersistenceReset(); // isactive starts it
    EXPECT_TRUE(p->IsOn());
    Step(0.25f, 14); // 3.5 s: the ring has wrapped
    EXPECT_FALSE(p->IsDead());
    EXPECT_NEAR(p->Time(), 1.5f, 1e-4f);
    EXPECT_EQ(Shown(p), 20) << "every slot of the ring is in the air";
    c->SendMsg(int(ItemKey("halt")), 0);
    EXPECT_FALSE(p->IsOn());
    Step(0.25f, 2); // time reaches 2: stopped
    EXPECT_TRUE(p->StateFlags() & ParamParticlesComponent::ST_STOPPED);
    EXPECT_FALSE(p->IsDead());
    EXPECT_LT(Shown(p), 20) << "particles emitted after the request are dead at birth";
    // A start now resumes without going back to time 0.
    c->SendMsg(int(ItemKey("go")), 0);
    EXPECT_TRUE(p->IsOn());
    EXPECT_NEAR(p->Time(), 2.0f, 1e-4f);
    c->SendMsg(int(ItemKey("halt")), 0);
    Step(0.25f); // the ring's end has passed: stopped at once
    EXPECT_TRUE(p->StateFlags() & ParamParticlesComponent::ST_STOPPED);
    Step(0.25f, 7); // 4 s
    EXPECT_TRUE(p->StateFlags() & ParamParticlesComponent::ST_STOPPED);
    EXPECT_FALSE(DoneSent(c));
    Step(0.25f, 8);
    EXPECT_TRUE(p->IsDead()) << "dead one life after stopping";
    EXPECT_TRUE(DoneSent(c));
}

TEST_F(Particles, SpawnVolumesAndTheHeatHazeTurn) {
    Emitter("shell", {{"max", {"int", "40"}}, {"emitrate", {"float", "100"}}, {"lifetime", {"float", "1"}},
                      {"area", {"vector", "2 1 3"}}, {"areasurface", {"int", "1"}}, {"startmessage", {"crc32", "go"}}});
    Emitter("box", {{"max", {"int", "40"}}, {"emitrate", {"float", "100"}}, {"lifetime", {"float", "1"}},
                    {"area", {"vector", "2 1 3"}}, {"startmessage", {"crc32", "go"}}});
    Emitter("haze", {{"max", {"int", "4"}}, {"emitrate", {"float", "4"}}, {"lifetime", {"float", "1"}},
                     {"heathaze", {"int", "1"}}, {"startmessage", {"crc32", "go"}}});
    ComponentContainer* shell = Place("shell01", "shell", "none");
    ComponentContainer* box = Place("box01", "box", "none");
    ComponentContainer* haze = Place("haze01", "haze", "none");
    for (ComponentContainer* c : {shell, box, haze})
        c->SendMsg(int(ItemKey("go")), 0);
    Step(0.5f);
    for (int i = 0; i < 40; ++i) {
        const V_t s = Get(shell)->StartPosition(i);
        EXPECT_NEAR(s.x * s.x / 4 + s.y * s.y + s.z * s.z / 9, 1.0f, 1e-4f) << "on the ellipsoid, slot " << i;
        const V_t b = Get(box)->StartPosition(i);
        EXPECT_TRUE(std::fabs(b.x) <= 2 && std::fabs(b.y) <= 1 && std::fabs(b.z) <= 3) << "in the box, slot " << i;
    }
    ParamParticlesComponent* h = Get(haze);
    EXPECT_TRUE(h->StateFlags() & ParamParticlesComponent::ST_ROTATE) << "heat haze turns its quads";
    const float angle = h->Angle();
    EXPECT_GE(angle, -3.1416f);
    EXPECT_LE(angle, 3.1416f);
    Step(0.1f, 3);
    EXPECT_EQ(h->Angle(), angle) << "rotation 0 keeps the angle chosen at construction";
}

// Heat-haze quads draw no colour of their own: they lay the frame's copy back over itself through
// the shimmer's offsets, so what lies behind them still shows there.
TEST_F(Particles, HeatHazeQuadsShowTheFrameBehindThemNotTheirColour) {
    Fields wall = {{"max", {"int", "1"}}, {"emitrate", {"float", "1"}}, {"lifetime", {"float", "30"}},
                   {"billboard", {"int", "1"}}, {"size_w", {"float", "1"}}, {"size_h", {"float", "1"}},
                   {"color1", {"color", "200 40 40 255"}}, {"color2", {"color", "200 40 40 255"}},
                   {"color3", {"color", "200 40 40 255"}}, {"color4", {"color", "200 40 40 255"}},
                   {"blendmode", {"int", "0"}}, {"startmessage", {"crc32", "go"}}};
    Fields haze = wall;
    for (int i = 6; i < 10; ++i)
        haze[size_t(i)].second.second = "40 200 40 255";
    haze.push_back({"heathaze", {"int", "1"}});
    Emitter("wall", wall);
    Emitter("haze", haze);
    CameraManager::SetupActiveCamera();
    // the haze a little nearer the eye than the red square, its middle over the square's right edge
    V_t toEye = *CameraManager::GetCamEye();
    V_Norm(&toEye);
    ComponentContainer* red = Place("wall01", "wall", "none");
    ComponentContainer* hot = Place("haze01", "haze", "none", 1 + toEye.x, toEye.y, toEye.z);
    red->SendMsg(int(ItemKey("go")), 0);
    hot->SendMsg(int(ItemKey("go")), 0);
    HostCallLog_Enable(true);
    HostCallLog_Take();
    DrawFrame({red, hot}, 0.0f, kBackground);
    int copies = 0;
    for (const std::string& c : HostCallLog_Take())
        copies += c.rfind("GXCopyTex(", 0) == 0;
    HostCallLog_Enable(false);
    EXPECT_EQ(copies, 1) << "the frame is copied for the haze";
    EXPECT_TRUE(Near(PixelAt(0.6f, 0, 0), {200, 40, 40, 255}, 12)) << "the red square behind shows";
    EXPECT_TRUE(Near(PixelAt(1.4f, 0, 0), {0, 0, 64, 255}, 12)) << "the background behind shows";
    EXPECT_TRUE(Near(PixelAt(-0.5f, 0, 0), {200, 40, 40, 255}, 3)) << "outside the haze";
}

// Heat-haze quads lay the frame's copy over the frame by the emitter's blend mode like any quad: over
// a plain background, adding doubles it, subtracting takes its own share away, blending leaves it.
TEST_F(Particles, HeatHazeQuadsBlendByTheBlendMode) {
    struct Case {
        const char* mode;
        Rgba centre;
    } cases[] = {
        {"normal", {0, 0, 64, 255}},
        {"additive", {0, 0, 128, 255}},
        {"subtractive", {0, 0, 48, 255}},
    };
    CameraManager::SetupActiveCamera();
    int n = 0;
    for (const Case& k : cases) {
        const std::string name = "hazeblend" + std::to_string(n++);
        Emitter(name.c_str(), {{"max", {"int", "1"}}, {"emitrate", {"float", "1"}}, {"lifetime", {"float", "30"}},
                               {"billboard", {"int", "1"}}, {"size_w", {"float", "1"}}, {"size_h", {"float", "1"}},
                               {"heathaze", {"int", "1"}}, {"blendmode", {"crc32", k.mode}},
                               {"startmessage", {"crc32", "go"}}});
        ComponentContainer* hot = Place((name + "_i").c_str(), name.c_str(), "none");
        hot->SendMsg(int(ItemKey("go")), 0);
        DrawFrame({hot}, 0.0f, kBackground);
        EXPECT_TRUE(Near(PixelAt(0, 0, 0), k.centre, 6)) << k.mode;
        EXPECT_TRUE(Near(PixelAt(-2.5f, 0, 0), {0, 0, 64, 255}, 2)) << k.mode << ": outside the haze";
    }
}

TEST_F(Particles, ThePositionListTakesTheFirstSlotOfEachAgeBand) {
    Emitter("burst", Burst());
    ComponentContainer* c = Place("burst01", "burst", "none");
    ParamParticlesComponent* p = Get(c);
    c->SendMsg(int(ItemKey("go")), 0);
    Step(0.56f, 2); // 1.12 s
    V_t out[4];
    ASSERT_EQ(p->GetParticlePositionList(out, 4), 4);
    // Straight up the emitter's z axis at speed 2: each position is 2 x the slot's age along z.
    const float ages[4] = {0.12f, 0.32f, 0.72f, 0.92f}; // slots 5, 4, 2 and 1 (slot 3 loses to slot 2)
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(out[k].z, 2 * ages[k], 1e-4f) << k;
        EXPECT_NEAR(out[k].x, 0, 1e-5f);
    }
    EXPECT_EQ(p->GetParticlePositionList(out, 0), 0);
}

TEST_F(Particles, DataThatCannotEmitLeavesTheEmitterInert) {
    struct Case {
        const char* what;
        Fields f;
    } cases[] = {
        {"no rate", {{"max", {"int", "5"}}, {"emitrate", {"float", "0"}}, {"lifetime", {"float", "1"}}}},
        {"no slots", {{"max", {"int", "0"}}, {"emitrate", {"float", "5"}}, {"lifetime", {"float", "1"}}}},
        {"negative slots", {{"max", {"int", "-3"}}, {"emitrate", {"float", "5"}}, {"lifetime", {"float", "1"}}}},
        {"no life", {{"max", {"int", "5"}}, {"emitrate", {"float", "5"}}, {"lifetime", {"float", "0"}}}},
    };
    int n = 0;
    for (Case& k : cases) {
        k.f.push_back({"startmessage", {"crc32", "go"}});
        const std::string name = "inert" + std::to_string(n++);
        Emitter(name.c_str(), k.f);
        ComponentContainer* c = Place((name + "_i").c_str(), name.c_str(), "none");
        ParamParticlesComponent* p = Get(c);
        c->SendMsg(int(ItemKey("go")), 0);
        Step(0.1f);
        EXPECT_TRUE(p->IsDead()) << k.what;
        EXPECT_FALSE(p->HasBuffer()) << k.what;
        EXPECT_EQ(c->Render(0), 0) << k.what;
        V_t out[2];
        EXPECT_EQ(p->GetParticlePositionList(out, 2), 0) << k.what;
    }
}

// A burst whose emission time or life is so long that a second more is lost to rounding (or is past every
// number) is still idle after placing: its start message begins it, and it ends with its done message
// once its time has run out.
TEST_F(Particles, ABurstOfAnyLengthIsIdleUntilStartedAndThenPlays) {
    const struct {
        const char *rate, *life;
        bool ends; // the dead time is a number that an update can pass
    } cases[] = {{"1", "1", true},
                 {"1e-7", "1", true},
                 {"1e-38", "1", false},
                 {"5", "1e30", true},
                 {"5", "3.4028235e38", false}};
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string("emitrate ") + k.rate + ", lifetime " + k.life);
        const std::string name = "long" + std::to_string(n++);
        Emitter(name.c_str(), {{"max", {"int", "10"}},
                               {"emitrate", {"float", k.rate}},
                               {"lifetime", {"float", k.life}},
                               {"startmessage", {"crc32", "go"}}});
        ComponentContainer* c = Place((name + "_i").c_str(), name.c_str(), "none");
        ParamParticlesComponent* p = Get(c);
        EXPECT_TRUE(p->IsDead()) << "idle until started";
        c->SendMsg(int(ItemKey("go")), 0);
        EXPECT_EQ(p->Time(), 0.0f);
        EXPECT_TRUE(p->StateFlags() & ParamParticlesComponent::ST_FIRST_CYCLE);
        p->Update(0.5f);
        float age;
        EXPECT_TRUE(p->Shown(0, &age));
        EXPECT_FALSE(p->IsDead());
        EXPECT_FALSE(DoneSent(c));
        if (!k.ends) continue;
        p->Update(2 * (std::strtof(k.life, nullptr) + 10 / std::strtof(k.rate, nullptr)));
        EXPECT_TRUE(p->IsDead());
        EXPECT_TRUE(DoneSent(c));
    }
}

// A rate far beyond a frame's worth (data out of range) emits at most a ring of slots per update.
TEST_F(Particles, AnAbsurdRateStillEndsEachUpdate) {
    Emitter("gush", {{"max", {"int", "50"}}, {"emitrate", {"float", "1e30"}}, {"continuous", {"int", "1"}},
                     {"area", {"vector", "1 1 1"}}, {"startmessage", {"crc32", "go"}}});
    ComponentContainer* c = Place("gush01", "gush", "none");
    c->SendMsg(int(ItemKey("go")), 0);
    Step(0.25f, 2);
    EXPECT_TRUE(Get(c)->IsOn());
}

// An update longer than a cycle emits each k of it: past the ring, slot k - max again (the slots of
// the first pass emitted twice), as the same time in shorter updates does; the random numbers drawn
// after it are then the same too.
TEST_F(Particles, AnUpdateLongerThanACycleEmitsAsShorterUpdatesDo) {
    // 4 slots at 8 a second: a half-second cycle; 0.875 s is slots 1 to 7, i.e. 1, 2, 3, 0, 1, 2, 3
    const Fields f = {{"max", {"int", "4"}}, {"emitrate", {"float", "8"}}, {"continuous", {"int", "1"}},
                      {"spread", {"vector", "1 2 3"}}, {"startmessage", {"crc32", "go"}}};
    Emitter("spray", f);
    struct Run {
        V_t velocity[4];
        int nextDraw;
        float time;
    };
    auto play = [](ComponentContainer* c, std::initializer_list<float> steps) {
        ParamParticlesComponent* p = Get(c);
        eng::srand(99);
        c->SendMsg(int(ItemKey("go")), 0);
        for (float dt : steps)
            p->Update(dt);
        Run r;
        for (int i = 0; i < 4; ++i)
            r.velocity[i] = p->StartVelocity(i);
        r.nextDraw = eng::rand();
        r.time = p->Time();
        return r;
    };
    const Run once = play(Place("spray01", "spray", "none"), {0.875f});
    const Run split = play(Place("spray02", "spray", "none"), {0.375f, 0.5f});
    EXPECT_FLOAT_EQ(once.time, 0.375f);
    EXPECT_FLOAT_EQ(split.time, 0.375f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(once.velocity[i].x, split.velocity[i].x) << "slot " << i;
        EXPECT_EQ(once.velocity[i].y, split.velocity[i].y) << "slot " << i;
        EXPECT_EQ(once.velocity[i].z, split.velocity[i].z) << "slot " << i;
    }
    EXPECT_EQ(once.nextDraw, split.nextDraw) << "the same number of random draws";
}

// A particle's random numbers are drawn x, then y, then z: the spawn point's, then the velocity's, so
// one seed gives one spray with any compiler.
TEST_F(Particles, TheRandomNumbersAreDrawnXThenYThenZ) {
    Emitter("puff", {{"max", {"int", "3"}}, {"emitrate", {"float", "10"}}, {"lifetime", {"float", "1"}},
                     {"area", {"vector", "1 10 100"}}, {"spread", {"vector", "1 10 100"}},
                     {"startmessage", {"crc32", "go"}}});
    ComponentContainer* c = Place("puff01", "puff", "none");
    eng::srand(1234);
    float r[6];
    for (float& v : r)
        v = 0.02f * float(eng::rand() % 101 - 50);
    eng::srand(1234);
    c->SendMsg(int(ItemKey("go")), 0); // slot 0 at once
    const V_t pos = Get(c)->StartPosition(0), vel = Get(c)->StartVelocity(0);
    EXPECT_FLOAT_EQ(pos.x, r[0]);
    EXPECT_FLOAT_EQ(pos.y, 10 * r[1]);
    EXPECT_FLOAT_EQ(pos.z, 100 * r[2]);
    EXPECT_FLOAT_EQ(vel.x, r[3]);
    EXPECT_FLOAT_EQ(vel.y, 10 * r[4]);
    EXPECT_FLOAT_EQ(vel.z, 100 * r[5]);
}

TEST_F(Particles, ScriptFunctionsStartStopPlaceAndRetexture) {
    ParamParticlesComponent::RegisterKestrelFunctions();
    Emitter("fountain", {{"max", {"int", "20"}}, {"emitrate", {"float", "10"}}, {"continuous", {"int", "1"}},
                         {"speed", {"float", "1"}}});
    ComponentContainer* c = Place("fountain01", "fountain", "none");
    ParamParticlesComponent* p = Get(c);
    VM::VarType container{};
    VM::SetTable(&container, c->GetKestrelTable());
    const VM::VarType* self = VM::GetTableVar(container.Object(), ItemKey("p"));
    ASSERT_NE(self, nullptr) << "listed under its name";
    const VM::VarType me = *self;
    auto call = [&](const char* fn, int nargs) {
        *VM::GetStack(0) = me;
        VM::GetStack(20)->SetNumber(7);
        DScriptMgr::Call(Cinder::Crc32(fn).Value(), nargs, 20);
        return VM::IsNil(20);
    };
    EXPECT_TRUE(call("particles_start", 1));
    EXPECT_TRUE(p->IsOn());
    EXPECT_TRUE(call("particles_stop", 1));
    EXPECT_FALSE(p->IsOn());
    // A texture must be a name key (userdata); a number is refused and the texture kept.
    const unsigned errors = VM::ErrorCount();
    VM::GetStack(1)->SetNumber(3);
    call("particles_settexture", 2);
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_STREQ(VM::LastError(),
                 "ParamParticlesComponent::DSetTexture - Error, syntax is 'particles_settexture('texture')'\n");
    EXPECT_EQ(p->TextureKey(), ItemKey("white"));
    VM::GetStack(1)->Set(VM::TYPE_USERDATA, ItemKey("grey"));
    call("particles_settexture", 2);
    EXPECT_EQ(p->TextureKey(), ItemKey("grey"));
    // Placed at a position with its z axis along a normal.
    VM::VMObject* pos = VM::NewTable(nullptr);
    VM::VMObject* normal = VM::NewTable(nullptr);
    auto put = [](VM::VMObject* t, float x, float y, float z) {
        VM::VarType v;
        v.SetNumber(x);
        VM::SetTableVar(t, Cinder::Crc32("x").Value(), &v);
        v.SetNumber(y);
        VM::SetTableVar(t, Cinder::Crc32("y").Value(), &v);
        v.SetNumber(z);
        VM::SetTableVar(t, Cinder::Crc32("z").Value(), &v);
    };
    put(pos, 1, 2, 3);
    put(normal, 1, 0, 0);
    VM::SetTable(VM::GetStack(1), pos);
    VM::SetTable(VM::GetStack(2), normal);
    call("particles_setlocalposnormal", 3);
    EXPECT_NEAR(p->EmitterPos().x, 1, 1e-5f);
    EXPECT_NEAR(p->EmitterPos().y, 2, 1e-5f);
    EXPECT_NEAR(p->EmitterPos().z, 3, 1e-5f);
    VM::GetStack(2)->SetNumber(1);
    const unsigned before = VM::ErrorCount();
    call("particles_setlocalposnormal", 3);
    EXPECT_EQ(VM::ErrorCount(), before + 1) << VM::LastError();
    EXPECT_NEAR(p->EmitterPos().x, 1, 1e-5f) << "unchanged";
}

// The drawn quads: an age-0 particle in exactly its first colour at its birth size, its second colour a
// third of its life later; a translucent colour blended or, with no blend mode, drawn opaque.
TEST_F(Particles, QuadsAreDrawnInTheirColourKeysSizesAndBlendModes) {
    Fields f = {{"max", {"int", "1"}}, {"emitrate", {"float", "1"}}, {"lifetime", {"float", "3"}},
                {"billboard", {"int", "1"}}, {"size_w", {"float", "1"}}, {"size_h", {"float", "1"}},
                {"growth_w", {"float", "1.5"}}, {"growth_h", {"float", "1.5"}},
                {"color1", {"color", "200 40 40 255"}}, {"color2", {"color", "40 200 40 255"}},
                {"color3", {"color", "40 40 200 255"}}, {"color4", {"color", "40 40 200 255"}},
                {"blendmode", {"crc32", "normal"}}, {"startmessage", {"crc32", "go"}}};
    Emitter("puff", f);
    ComponentContainer* c = Place("puff01", "puff", "none");
    c->SendMsg(int(ItemKey("go")), 0);
    DrawFrame({c}, 0.0f, kBackground);
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {200, 40, 40, 255}, 6));
    EXPECT_TRUE(Near(PixelAt(0.8f, 0, 0), {200, 40, 40, 255}, 6)) << "half width 1";
    EXPECT_TRUE(Near(PixelAt(1.3f, 0, 0), {0, 0, 64, 255}, 6));
    DrawFrame({c}, 1.0f, kBackground); // a third of its life: the second colour, half width 1.5
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {40, 200, 40, 255}, 6));
    EXPECT_TRUE(Near(PixelAt(1.3f, 0, 0), {40, 200, 40, 255}, 6));
    DrawFrame({c}, 0.5f, kBackground); // half way to the third colour
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {40, 120, 120, 255}, 6));

    // Half transparent: blended over the background with "normal", opaque without a blend mode.
    f[8] = {"color1", {"color", "200 40 40 128"}};
    Emitter("glass", f);
    f[12] = {"blendmode", {"int", "0"}};
    Emitter("solid", f);
    ComponentContainer* glass = Place("glass01", "glass", "none", -3, 0, 0);
    ComponentContainer* solid = Place("solid01", "solid", "none", 3, 0, 0);
    glass->SendMsg(int(ItemKey("go")), 0);
    solid->SendMsg(int(ItemKey("go")), 0);
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    ComponentFactoryMgr::Update(0.0f);
    EXPECT_EQ(glass->Render(1), 1);
    EXPECT_EQ(solid->Render(1), 1);
    RenderMgr::Render();
    EXPECT_TRUE(Near(PixelAt(-3, 0, 0), {100, 20, 52, 255}, 6));
    EXPECT_TRUE(Near(PixelAt(3, 0, 0), {200, 40, 40, 255}, 6));
}

TEST_F(Particles, AnEmitterOutsideTheViewIsNotQueuedButDrawsWhenAskedDirectly) {
    Emitter("far", {{"max", {"int", "1"}}, {"emitrate", {"float", "1"}}, {"lifetime", {"float", "3"}},
                    {"billboard", {"int", "1"}}, {"size_w", {"float", "1"}}, {"size_h", {"float", "1"}},
                    {"color1", {"color", "255 255 255 255"}}, {"blendmode", {"crc32", "normal"}},
                    {"startmessage", {"crc32", "go"}}});
    ComponentContainer* c = Place("far01", "far", "none", 500, 0, 0); // far to the side
    c->SendMsg(int(ItemKey("go")), 0);
    CameraManager::SetupActiveCamera();
    ComponentFactoryMgr::Update(0.0f);
    EXPECT_EQ(c->Render(1), 0);
    EXPECT_EQ(RenderMgr::Bin(9)->count, 0);
    EXPECT_EQ(Get(c)->Render(0), 1);
}

// Drawn at once (as a HUD box draws its object), the particles lie where the current model-view puts
// them, as the object's mesh does.
TEST_F(Particles, AnEmitterDrawnAtOnceFollowsTheCurrentModelView) {
    Emitter("puff", {{"max", {"int", "1"}}, {"emitrate", {"float", "1"}}, {"lifetime", {"float", "3"}},
                     {"billboard", {"int", "1"}}, {"size_w", {"float", "1"}}, {"size_h", {"float", "1"}},
                     {"color1", {"color", "200 40 40 255"}}, {"blendmode", {"crc32", "normal"}},
                     {"startmessage", {"crc32", "go"}}});
    ComponentContainer* c = Place("puff01", "puff", "none");
    c->SendMsg(int(ItemKey("go")), 0);
    DrawFrame({c}, 0.0f, kBackground);
    ASSERT_TRUE(Near(PixelAt(0, 0, 0), {200, 40, 40, 255}, 6)) << "drawn at its emitter through the bin";
    EXPECT_EQ(DrawAtOnceMoved(kBackground, 3, 0, 0, [&] { return Get(c)->Render(0); }), 1);
    EXPECT_TRUE(Near(PixelAt(3, 0, 0), {200, 40, 40, 255}, 6)) << "moved with the model-view";
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {0, 0, 64, 255}, 6)) << "not left at the camera's own place";
}

// The done message may let the emitter's container go: the update that sends it touches nothing of
// the emitter afterwards, and the container is gone at the container manager's next update.
TEST_F(Particles, ADoneMessageThatReleasesTheContainerEndsItCleanly) {
    Archetype("flash", {{"p", "paramparticles",
                         {{"max", {"int", "2"}}, {"emitrate", {"float", "4"}}, {"lifetime", {"float", "0.25"}},
                          {"startmessage", {"crc32", "go"}}, {"donemessage", {"crc32", "done"}}}},
                        {"d", "fxdoom", {{"msg", {"crc32", "done"}}}}});
    ComponentContainer* c = Place("flash01", "flash", "none");
    const int name = c->GetName();
    c->SendMsg(int(ItemKey("go")), 0);
    Step(0.25f, 4); // dead past 0.75 s
    ComponentContainerMgr::Update(0.0f);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(name), nullptr);
    Step(0.25f); // the factories' lists no longer hold it
}

} // namespace

} // namespace particles_component_test
