// Every effect started, stopped or ended, and started again: the second run shows frame by frame what
// the first showed (live particles, trail samples and ribbon, bolts and their points, the wave's radius)
// and sends its done or hit message again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/components/block_component.h"
#include "render/components/lightning_component.h"
#include "render/components/mesh_shockwave_component.h"
#include "render/components/particles_component.h"
#include "render/components/trail_component.h"
#include "tests/render/components/component_scene_fixture.h"

namespace effects_again_test {

namespace {

// "fxtally": counts the message it is given.
struct TallyParams {
    u32 msg;
};
const ComponentStructDescEntry kTallyRows[1] = {BLOCK_ROW(TallyParams, msg, CFT_WORD)};
class TallyComp : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("fxtally");
    TallyComp(int name, ComponentContainer* c, const void* params) : Component(name, c) {
        if (params) mParams = *static_cast<const TallyParams*>(params);
    }
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override {
        Component_InitStruct(&mParams, first, 1, kTallyRows, mvName, 0, fromArchetype);
    }
    void Message(int msg) override {
        if (msg && u32(msg) == mParams.msg) ++heard;
    }
    TallyParams mParams{};
    int heard = 0;
};
BlockFactory<TallyComp> gTallyFact(TallyComp::kTypeId, sizeof(TallyParams), kTallyRows, 1);

using Fields = std::vector<std::pair<std::string, std::pair<std::string, std::string>>>; // (type, value)
using Frame = std::vector<float>;

// One kind of effect: its component and rows, what a frame shows of it, and when a run is over.
struct Kind {
    const char* name;
    const char* type;
    Fields fields;
    const char* done;                       // the message it sends each run
    int stopAt;                             // shown frames after which "halt" is sent; -1 never
    std::function<Frame(Component*)> shows; // what a frame shows
    std::function<bool(Component*)> over;   // the run has ended
};

int ShownParticles(Component* c) {
    auto* p = static_cast<ParamParticlesComponent*>(c);
    int n = 0;
    float age;
    for (int i = 0; i < p->Params().max; ++i)
        n += p->Shown(i, &age) ? 1 : 0;
    return n;
}

Frame Particles(Component* c) {
    auto* p = static_cast<ParamParticlesComponent*>(c);
    return {float(ShownParticles(c)), p->IsDead() ? 1.0f : 0.0f, float(p->Time())};
}

Frame Trail(Component* c) {
    auto* t = static_cast<TrailComponent*>(c);
    TrailComponent::Pair pairs[64];
    return {float(t->Mode()), float(t->Committed()), float(t->BuildRibbon(pairs, 64)), t->Alpha()};
}

Frame Bolts(Component* c) {
    auto* l = static_cast<LightningComponent*>(c);
    int fired = 0, points = 0;
    for (int i = 0; i < l->BoltCount(); ++i) {
        if (!l->Bolt(i)->IsFired()) continue;
        ++fired;
        points += l->Bolt(i)->GetSegmentLastNum();
    }
    return {float(fired), float(points), l->TstFlags(LightningComponent::ST_ACTIVE) ? 1.0f : 0.0f};
}

Frame Wave(Component* c) {
    auto* w = static_cast<MeshShockwaveComponent*>(c);
    return {w->IsAlive() ? 1.0f : 0.0f, w->GetRadius(), w->GetHeight()};
}

bool BoltsGone(Component* c) {
    auto* l = static_cast<LightningComponent*>(c);
    return l->TstFlags(LightningComponent::ST_ALL_FIRED) && !l->TstFlags(LightningComponent::ST_ACTIVE);
}

const Fields kBurst = {{"max", {"int", "6"}},
                       {"emitrate", {"float", "12"}},
                       {"lifetime", {"float", "0.4"}},
                       {"speed", {"float", "2"}},
                       {"texture", {"texture", "white"}},
                       {"donemessage", {"crc32", "done"}},
                       {"startmessage", {"crc32", "go"}},
                       {"stopmessage", {"crc32", "halt"}}};

Fields With(Fields f, const Fields& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

Fields BoltRows(const char* duration, const char* features) {
    Fields f = {
        {"start", {"crc32", "go"}},     {"stop", {"crc32", "halt"}},       {"hit", {"crc32", "done"}},
        {"wmin", {"float", "0.1"}},     {"wmax", {"float", "0.3"}},        {"gspd", {"float", "20"}},
        {"sspd", {"float", "20"}},      {"duration", {"float", duration}}, {"fadespan", {"float", "0.2"}},
        {"boltlength", {"float", "4"}}, {"segcount", {"int", "4"}},        {"boltcount", {"int", "3"}},
        {"firerate", {"float", "10"}},  {"radius", {"float", "1"}},        {"cylinder", {"int", "1"}}};
    if (*features) f.push_back({features, {"int", "1"}});
    return f;
}

const Fields kTrail = {{"startmessage", {"crc32", "go"}}, {"stopmessage", {"crc32", "halt"}},
                       {"samplecount", {"int", "8"}},     {"subdivisions", {"int", "2"}},
                       {"samplerate", {"int", "2"}},      {"widthstart", {"float", "1"}},
                       {"decaytime", {"float", "0.3"}}};

const Fields kWave = {{"startrange", {"float", "1"}},    {"wavespeed", {"float", "10"}},
                      {"endrange", {"float", "5"}},      {"faderange", {"float", "3"}},
                      {"height", {"float", "2"}},        {"startmessage", {"crc32", "go"}},
                      {"stopmessage", {"crc32", "halt"}}};

std::vector<Kind> Kinds() {
    auto particlesOver = [](Component* c) { return static_cast<ParamParticlesComponent*>(c)->IsDead(); };
    auto trailOver = [](Component* c) {
        return static_cast<TrailComponent*>(c)->Mode() == TrailComponent::MODE_OFF;
    };
    auto waveOver = [](Component* c) { return !static_cast<MeshShockwaveComponent*>(c)->IsAlive(); };
    return {
        {"burst", "paramparticles", kBurst, "done", -1, Particles, particlesOver},
        {"burst in world space", "paramparticles", With(kBurst, {{"worldspace", {"int", "1"}}}), "done", -1,
         Particles, particlesOver},
        {"continuous, stopped", "paramparticles", With(kBurst, {{"continuous", {"int", "1"}}}), "done", 9,
         Particles, particlesOver},
        {"trail, faded out", "trail", kTrail, nullptr, 12, Trail, trailOver},
        {"bolts that fade", "lightning", BoltRows("0.3", "fade"), "done", -1, Bolts, BoltsGone},
        {"bolts held until stopped", "lightning", BoltRows("0", ""), "done", 10, Bolts,
         [](Component* c) {
             return !static_cast<LightningComponent*>(c)->TstFlags(LightningComponent::ST_ACTIVE);
         }},
        {"wave", "meshshockwave", kWave, nullptr, -1, Wave, waveOver},
        {"wave, stopped", "meshshockwave", kWave, nullptr, 2, Wave, waveOver},
    };
}

class EffectsAgain : public ComponentScene {
  protected:
    void SetUp() override {
        ComponentScene::SetUp();
        ParamParticlesComponentFactoryForceLink();
        TrailComponentFactoryForceLink();
        LightningComponentFactoryForceLink();
        MeshShockwaveComponentFactoryForceLink();
        DatasetWriter ds;
        AddWhiteBox(ds);
        ASSERT_NE(env->LoadDataset("sets/fx", ds.Build()), nullptr);
    }
    void TearDown() override {
        TrailComponent::DestroyKestrelClass();
        ComponentScene::TearDown();
    }
};

constexpr float kDt = 1.0f / 30;
constexpr int kMaxFrames = 600;

// One run from its start: the frames it shows until it is over (the frames before anything shows
// are left out: a run may wait for its first particle or bolt), and the messages it sent.
struct Shown {
    std::vector<Frame> frames;
    int sent = 0;
};

// The most a run showed at once, column by column.
Frame Peak(const Shown& r) {
    Frame peak = r.frames.empty() ? Frame{} : r.frames[0];
    for (const Frame& f : r.frames)
        for (size_t i = 0; i < f.size() && i < peak.size(); ++i)
            peak[i] = std::max(peak[i], f[i]);
    return peak;
}

Shown Play(const Kind& k, ComponentContainer* c, Component* fx, TallyComp* tally) {
    Shown r;
    const int heard = tally->heard;
    const Frame idle = k.shows(fx);
    c->SendMsg(int(ItemKey("go")), 0);
    for (int f = 0; f < kMaxFrames; ++f) {
        if (int(r.frames.size()) == k.stopAt) c->SendMsg(int(ItemKey("halt")), 0);
        ComponentFactoryMgr::Update(kDt);
        const Frame shown = k.shows(fx);
        if (!r.frames.empty() || shown != idle) r.frames.push_back(shown);
        if (k.over(fx) && int(r.frames.size()) > k.stopAt) break;
    }
    // A held effect is stopped here, and anything still shown runs out.
    c->SendMsg(int(ItemKey("halt")), 0);
    for (int f = 0; f < kMaxFrames && !k.over(fx); ++f)
        ComponentFactoryMgr::Update(kDt);
    r.sent = tally->heard - heard;
    return r;
}

} // namespace

TEST_F(EffectsAgain, EveryEffectStartedAgainShowsWhatItsFirstRunShowed) {
    int n = 0;
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        const std::string arch = "fx" + std::to_string(n++);
        Archetype(arch.c_str(), {{"fx", k.type, k.fields},
                                 {"ear", "fxtally", {{"msg", {"crc32", k.done ? k.done : "nothing"}}}}});
        ComponentContainer* c = Place((arch + "_01").c_str(), arch.c_str(), "box");
        ASSERT_NE(c, nullptr);
        Component* fx = c->GetComponentByType(int(Cinder::Crc32(k.type).Value()));
        auto* tally = static_cast<TallyComp*>(c->GetComponentByType(int(TallyComp::kTypeId)));
        ASSERT_NE(fx, nullptr);
        ASSERT_NE(tally, nullptr);
        const Shown first = Play(k, c, fx, tally);
        ASSERT_GT(first.frames.size(), 2u) << "the first run shows something";
        EXPECT_TRUE(k.over(fx)) << "the first run ends";
        if (k.done) {
            EXPECT_EQ(first.sent, 1) << "its message comes";
        }
        // Bolts fire on an accumulator that a finished sequence leaves at -1 and a turn on keeps: from
        // the second run on the rhythm of firing is its own, the same every time after.
        const bool ownRhythm = std::string(k.type) == "lightning";
        const Shown second = Play(k, c, fx, tally);
        const Shown third = Play(k, c, fx, tally);
        EXPECT_EQ(second.frames, ownRhythm ? third.frames : first.frames);
        EXPECT_EQ(third.frames, second.frames);
        EXPECT_EQ(Peak(second)[0], Peak(first)[0]) << "as many shown at once";
        EXPECT_EQ(second.sent, first.sent);
        EXPECT_EQ(third.sent, first.sent);
    }
}

} // namespace effects_again_test
