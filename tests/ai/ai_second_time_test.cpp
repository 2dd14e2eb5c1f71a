// The second time is as the first, for the actions of an NPC's plan: a plan that restarts switches to
// the same actions again, so each action is switched to, run until it ends, switched from and run
// again. What the NPC's person does in each frame, and what the action answers, must be the same.
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "ai/map_cell_mgr.h"
#include "tests/ai/ai_fixture.h"
#include "tests/ai/ai_hero.h"
#include "tools/lib/nav_cell_writer.h"

namespace ai_second_time_test {

class AiSecondTime : public AiTest {
  protected:
    static constexpr int kFrames = 90; // at most, of each time an action runs

    void SetUp() override {
        AiTest::SetUp();
        MapCellMgr::Create();
        NavCellW cell; // one square of navigation around the NPC
        cell.key = 0x00050000;
        cell.min = {-8, -5, -8};
        cell.max = {8, 5, 8};
        cell.AddBox(-8, -8, 8, 8);
        const std::vector<uint8_t> blob = cell.Build();
        MapCellData* d = MapCellData_Read(blob.data(), u32(blob.size()), "test");
        ASSERT_NE(d, nullptr);
        MapCellMgr::AddResolvedCellForTest(d);
        hero.Make(V_t{{2, 0, 0}});
        hero.entry->mnType = AiWorldDbEntryComponent::TYPE_PERSON;
        hero.entry->mpObject = hero.person; // as perceived
        npc = Spawn("n1", V_t{}, 2, "plain");
        ASSERT_NE(npc, nullptr);
        npc->mVars.deltaTime = kDt;
        entry = AiWorldDbEntry::Create(int(Key("hero")), hero.entry, 2.0f);
        ASSERT_NE(entry, nullptr);
        entry->Lock();
    }
    void TearDown() override {
        if (entry) entry->UnLock();
        MapCellMgr::Destroy();
        AiTest::TearDown();
    }
    // What the action answers and its person does in a frame, as one line.
    std::string Shown(int result) const {
        const PersonSim* p = npc->GetPersonSim();
        const AiNpcVariables& v = npc->mVars;
        std::ostringstream s;
        s.precision(4);
        s << "result " << result << " state " << p->mnState << "/" << p->mnSubState << " flags 0x" << std::hex
          << p->mnFlags << " ai 0x" << v.flags << std::dec << " at " << p->mvPos.x << "," << p->mvPos.z
          << " facing " << p->mfAngle << " move " << p->mvMoveDir.x << "," << p->mvMoveDir.z << " heading "
          << v.targetDir.x << "," << v.targetDir.z << " side " << v.circleSide << " yaw " << v.faceYaw
          << " user " << p->mnUserAnim << " throw " << p->mnThrowObject;
        return s.str();
    }
    // Where the NPC stood before the first time, standing still.
    void Reset() {
        PersonSim* p = npc->GetPersonSim();
        p->ForceToIdle(nullptr, nullptr);
        p->mvPos = V_t{};
        p->mfAngle = 0;
        const V_t still{};
        p->SetMoveDirection(&still);
        p->CalcPlayerMtx();
        npc->mVars.sectorId = u32(MapArea_SectorFind(&p->mvPos, 1));
        npc->mVars.targetDir = V_t{};
        npc->mVars.faceYaw = 0;
    }
    // Switched to with what the action before it handed on, run until it ends, switched from: what
    // each frame showed.
    std::vector<std::string> Run(ActionBase* a, AiPlanSharedData shared) {
        Reset();
        a->SwitchTo(&shared);
        std::vector<std::string> frames;
        int result = ActionBase::RUNNING;
        for (int i = 0; i < kFrames && result == ActionBase::RUNNING; ++i) {
            MapCellMgr::Update(kDt);
            result = a->Update();
            PersonSim* p = npc->GetPersonSim();
            // a user animation of the figure without animations plays to its end at once
            if (p->mnState == PS_USERANIM) p->CancelUserAnim(), p->ForceToIdle(nullptr, nullptr);
            PersonSimMgr::Update(kDt);
            frames.push_back(Shown(result));
        }
        a->SwitchFrom(&shared);
        frames.push_back(Shown(result));
        return frames;
    }

    AiHero hero;
    AiNpc* npc = nullptr;
    AiWorldDbEntry* entry = nullptr;
};

TEST_F(AiSecondTime, EveryActionRunAgainAfterARestartActsAsTheFirstTime) {
    AiNpcVariables* v = nullptr;
    const V_t ahead{{6, 0, 1}};
    struct Row {
        const char* name;
        std::function<ActionBase*()> make;
        bool toHero = false; // handed the hero as its move target
    };
    const Row rows[] = {
        {"circling a person", [&] { return new MovAround(v, entry, 0, 1.5f, 1.0f, 0); }},
        {"blocking a person", [&] { return new ActBlock(v, entry, 0); }},
        {"blocking to counter", [&] { return new ActBlock(v, entry, 1); }},
        {"playing an animation", [&] { return new ActionPlayAnimation(v, 11, 0, 0, 1, 0); }},
        {"playing an animation twice",
         [&] {
             auto* a = new ActionPlayAnimation(v, 11, 0, 0, 1, 0);
             a->mnCount = 2;
             a->mnRepeats = 2;
             a->maEntries[1] = {12, 0, 0, 1};
             return a;
         }},
        {"facing a person", [&] { return new GenFace(v, entry, 1.0f, 0); }},
        {"facing an angle", [&] { return new GenFace(v, 2.0f, 1.0f, 0); }},
        {"looking around", [&] { return new ActionLookAround(v, 60, -60, 4.0f); }},
        {"waiting", [&] { return new ActionWait(v, 0.5f); }},
        {"jumping to a point", [&] { return new MovJumpTo(v, &ahead, 0, 1.0f, 0.2f); }},
        {"moving to a person", [&] { return new MovMoveTo(v, 0.5f, 0.05f, 0.1f, 0, 0); }, true},
        {"moving flexibly to a person", [&] { return new MovMoveToFlexible(v, 2.0f, 0.05f, 0.1f, 0); }, true},
        {"throwing at a person", [&] { return new ActThrowAt(v, entry, 40.0f, 1.0f, 0.2f, 0, 0, 0, 7); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        v = &npc->mVars;
        std::unique_ptr<ActionBase> a(r.make());
        AiPlanSharedData shared;
        if (r.toHero) shared.kind = 1, shared.entry = entry, shared.position = hero.person->mvPos;
        const std::vector<std::string> first = Run(a.get(), shared);
        const std::vector<std::string> second = Run(a.get(), shared);
        EXPECT_EQ(second.size(), first.size()) << "frames run";
        for (size_t i = 0; i < first.size() && i < second.size(); ++i)
            if (second[i] != first[i]) {
                EXPECT_EQ(second[i], first[i]) << "frame " << i;
                break;
            }
        a.reset();
        Reset();
    }
}

} // namespace ai_second_time_test
