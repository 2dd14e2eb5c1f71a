// Actor branches played by a character of the scene's own object: the steps in turn, each entry's
// finish function, the script's choice of the next entry, the end that waits for the stop, and the hide
// note that hides the actor (a branch's or a cutscene's) until the next.
#include "game/actor_branch_component.h"
#include "game/actor_component.h"
#include "tests/objects/character_fixture.h"

namespace actor_branch_test {
namespace {
using namespace character_fixture;

int gFinished = 0;
void Finished(int, int result) {
    ++gFinished;
    VM::ReturnNil(result);
}

struct Entry {
    const char* anim;
    float step;
    const char* function; // a name or a key
};

class ActorBranchTest : public CharacterObjectTest {
  protected:
    void SetUp() override {
        CharacterObjectTest::SetUp();
        gFinished = 0;
        DScriptMgr::AddFunction("finished", -1, Finished, nullptr);
        // A function under the key that means "none" too: an entry naming it must still call nothing.
        VM::SetVar(Crc32::FromKey(ActorBranchComponent::kNoFunction), VM::GetVar(Crc32("finished")));
    }
    void TearDown() override {
        ActorBranchComponent::DestroyKestrelClass();
        CharacterObjectTest::TearDown();
    }
    // The scene's object: the character "body" and a branch acting it with the table.
    ActorBranchComponent* Scene(std::initializer_list<Entry> entries) {
        std::string ids = "<mllist type=\"crc32\">", steps = "<mllist type=\"float\">", tags = "<mllist type=\"int\">",
                    fns = "<mllist type=\"crc32\">";
        for (const Entry& e : entries) {
            ids += std::string("<mlitem value=\"") + e.anim + "\"/>";
            steps += "<mlitem value=\"" + std::to_string(e.step) + "\"/>";
            tags += "<mlitem value=\"0\"/>";
            fns += std::string("<mlitem value=\"") + e.function + "\"/>";
        }
        Archetypes(R"(<archetype name="scene"><component name="body" type="character"><int name="isactive" value="1"/>
            <crc32 name="characterdesc" value="stick"/></component>
            <component name="branch" type="actorbranch"><crc32 name="actorname" value="body"/>
            <multilist name="animlist" numlists="4" numitems=")" +
                   std::to_string(entries.size()) + "\">" + ids + "</mllist>" + steps + "</mllist>" + tags +
                   "</mllist>" + fns + "</mllist></multilist></component></archetype>");
        ComponentContainer* c = Make("scene", int(K("scene1")));
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        mpBody = Get<CharacterComponent>(c);
        Run(3);
        return Get<ActorBranchComponent>(c);
    }
    // Gets it ready and starts it as the cutscene manager does.
    void Begin(ActorBranchComponent* b) {
        b->GetReady();
        for (int i = 0; i < 30 && !b->IsReady(); ++i)
            Run(1);
        ASSERT_TRUE(b->IsReady());
        b->Start();
        Run(1);
    }
    // "blink": one second, the hide note (0x100) at a quarter and at half of it.
    static void LoadBlink() {
        DatasetWriter w;
        const u32 first = u32(w.Part(DATASET_ANIMTRACK).Count());
        w.Part(DATASET_ANIMTRACK)
            .Add(K("blink") ^ 1u, AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(4800, {0, 0, 0, 1}).Bytes());
        w.Part(DATASET_ANIMTRACK)
            .Add(K("blink") ^ 2u, AnimTrackWriter(KEY_NOTE).Note(0.25f * 4800, 0x100).Note(0.5f * 4800, 0x100).Bytes());
        SkelAnimW a;
        a.end = 4800;
        a.slots = {{-1, int(first), -1, 31}};
        a.notes = int(first) + 1;
        w.Part(DATASET_SKELANIM).Add(K("blink"), AnimW_SkelAnimDataset(a));
        SkelAnimCache::Destroy(); // the cache takes the data sets' animations when it is made
        ASSERT_NE(Streams()->LoadDataset("blink.wii", w.Build()), nullptr);
        SkelAnimCache::Create();
    }
    // "tick": shorter than a frame.
    static void LoadTick() {
        DatasetWriter w;
        const u32 first = u32(w.Part(DATASET_ANIMTRACK).Count());
        w.Part(DATASET_ANIMTRACK)
            .Add(K("tick") ^ 1u,
                 AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(48, {0, 0, 0, 1}).Bytes());
        SkelAnimW a;
        a.end = 48;
        a.slots = {{-1, int(first), -1, 31}};
        w.Part(DATASET_SKELANIM).Add(K("tick"), AnimW_SkelAnimDataset(a));
        SkelAnimCache::Destroy();
        ASSERT_NE(Streams()->LoadDataset("tick.wii", w.Build()), nullptr);
        SkelAnimCache::Create();
    }
    CharacterComponent* mpBody = nullptr;
};

} // namespace

TEST_F(ActorBranchTest, TheStepsPlayInTurnEachCallingItsFunctionAndTheEndWaitsForTheStop) {
    ActorBranchComponent* b = Scene({{"wave", 1, "finished"}, {"bow", 2, "0x25CBFC4F"}});
    ASSERT_NE(b, nullptr);
    Begin(b);
    EXPECT_EQ(b->GetState(), ActorBranchComponent::STATE_PLAYING);
    EXPECT_EQ(u32(mpBody->GetAnimKey()), K("wave"));
    Run(50);
    EXPECT_EQ(gFinished, 0) << "the wave lasts a second";
    Run(20);
    EXPECT_EQ(gFinished, 1) << "the wave's function once it finished";
    EXPECT_EQ(u32(mpBody->GetAnimKey()), K("bow"));
    Run(60);
    EXPECT_EQ(b->GetState(), ActorBranchComponent::STATE_FINISHED);
    EXPECT_EQ(gFinished, 1) << "the bow names no function";
    EXPECT_FALSE(b->IsDone()) << "it still holds its actor";
    b->Stop();
    EXPECT_TRUE(b->IsDone());
}

TEST_F(ActorBranchTest, OneStepOfTwoEntriesPlaysTheFirstAndAScriptsChoicePlaysAnEntryOfAnyStep) {
    {
        ActorBranchComponent* b = Scene({{"wave", 1, "finished"}, {"bow", 1, "finished"}});
        ASSERT_NE(b, nullptr);
        Begin(b);
        EXPECT_EQ(u32(mpBody->GetAnimKey()), K("wave"));
        Run(70);
        EXPECT_EQ(b->GetState(), ActorBranchComponent::STATE_FINISHED);
        EXPECT_EQ(gFinished, 1);
        b->Stop();
        ComponentContainerMgr::DestroyContainer(b->GetContainer());
    }
    {
        ActorBranchComponent* b = Scene({{"wave", 1, "finished"}, {"wave", 1, "finished"}, {"bow", 4, "finished"}});
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->SetNextAnim(3));
        Begin(b);
        EXPECT_EQ(u32(mpBody->GetAnimKey()), K("bow")) << "the third entry, of step 4, plays first";
        b->Stop();
    }
}

} // namespace actor_branch_test

namespace actor_branch_test {

// A step of 255 or more is no step: the branch ends after its last step below it, and the step it plays
// next is never counted past 255 round to the table's start, playing it for ever.
TEST_F(ActorBranchTest, AStepPastWhatTheStepCountHoldsIsNotPlayedAndTheBranchEnds) {
    LoadTick();
    ActorBranchComponent* b = Scene({{"tick", 254, "finished"}, {"tick", 255, "finished"}});
    ASSERT_NE(b, nullptr);
    Begin(b);
    for (int f = 0; f < 2000 && b->GetState() != ActorBranchComponent::STATE_FINISHED; ++f)
        Run(1);
    EXPECT_EQ(b->GetState(), ActorBranchComponent::STATE_FINISHED);
    b->Stop();
}

TEST_F(ActorBranchTest, AHideNoteHidesTheActorUntilTheNextWhileItsAnimationGoesOn) {
    LoadBlink();
    ActorBranchComponent* b = Scene({{"blink", 1, "finished"}});
    ASSERT_NE(b, nullptr);
    Begin(b);
    int hiddenAt = -1, shownAt = -1, finishedAt = -1;
    for (int f = 0; f < 90; ++f) {
        Run(1);
        EXPECT_TRUE(mpBody->GetFlags() & CharacterComponent::F_ACTIVE) << "updated all along, frame " << f;
        if (mpBody->IsHidden() && hiddenAt < 0) hiddenAt = f;
        if (!mpBody->IsHidden() && hiddenAt >= 0 && shownAt < 0) shownAt = f;
        if (b->GetState() == ActorBranchComponent::STATE_FINISHED && finishedAt < 0) finishedAt = f;
    }
    EXPECT_NEAR(hiddenAt, 15, 3) << "hidden at the first note, a quarter second in";
    EXPECT_NEAR(shownAt, 30, 3) << "shown again at the second, half a second in";
    EXPECT_NEAR(finishedAt, 60, 5) << "the animation played on to its end";
    EXPECT_EQ(gFinished, 1);
    EXPECT_FALSE(mpBody->IsHidden());
    b->Stop();
}

// The cutscene actor on a character of its own object: the same hide note hides it until the next.
TEST_F(ActorBranchTest, AHideNoteHidesACutsceneActorUntilTheNextWhileItsAnimationGoesOn) {
    LoadBlink();
    Archetypes(R"(<archetype name="take"><component name="body" type="character"><int name="isactive" value="1"/>
        <crc32 name="characterdesc" value="stick"/></component>
        <component name="act" type="actor"><crc32 name="ainame" value="body"/>
        <list name="animations"><item value="blink"/></list></component></archetype>)");
    ComponentContainer* c = Make("take", int(K("take1")));
    ASSERT_NE(c, nullptr);
    auto* body = Get<CharacterComponent>(c);
    auto* a = Get<ActorComponent>(c);
    ASSERT_TRUE(body && a);
    Run(3);
    a->GetReady();
    for (int i = 0; i < 30 && !a->IsReady(); ++i)
        Run(1);
    ASSERT_TRUE(a->IsReady());
    a->Start();
    int hiddenAt = -1, shownAt = -1;
    for (int f = 0; f < 90; ++f) {
        Run(1);
        EXPECT_TRUE(body->GetFlags() & CharacterComponent::F_ACTIVE) << "updated all along, frame " << f;
        if (body->IsHidden() && hiddenAt < 0) hiddenAt = f;
        if (!body->IsHidden() && hiddenAt >= 0 && shownAt < 0) shownAt = f;
    }
    EXPECT_NEAR(hiddenAt, 15, 3) << "hidden at the first note, a quarter second in";
    EXPECT_NEAR(shownAt, 30, 3) << "shown again at the second, half a second in";
    a->Stop();
}

} // namespace actor_branch_test
