// The "attackdefinition" descriptor at the edges of its rows: a forward attack with its travel, strike and
// way out (the table's defaults with the sample figure's animations), with each numeric row in turn at 0,
// at its least and at its greatest value, played at a person 3 m ahead and at nothing, in the plain and
// the looping travel; the attack state is left within its bound, no position or velocity becomes NaN or
// infinite, and nothing crashes. The lists ("attacklist", "attackDescriptorList"), whose numbers are their
// counts, play the sample enemy's combo through its melee action with each count at 0, at its array's
// size and past it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "ai/ai_actions.h"
#include "ai/ai_npc_variables.h"
#include "combat/attack_definition.h"
#include "combat/attack_desc.h"
#include "tests/character/person_state_fixture.h"
#include "tests/support/desc_edges.h"

namespace attack_desc_edges {

using namespace person_states;
using AF = AttackDefinition;

class AttackDescEdges : public PersonStateTest {
  protected:
    void SetUp() override {
        PersonStateTest::SetUp();
        AttackDefinitionDesc_Register();
    }

    // The attack at `target` (a person, or nothing), played until its state ends.
    void Play(const std::string& what, bool atPerson) {
        PersonSim* p = Make();
        PersonSim* t = atPerson ? Make("walker", V_t{{3, 0, 0}}) : nullptr;
        AttackDefinition def;
        def.mpDesc = &desc;
        Attack attack{&def, nullptr};
        AttackListNode node{&attack, nullptr};
        void* target = t;
        int kind = t ? int(Key("person")) : -1;
        if (p->DoAttack(&node, &target, kind, nullptr, nullptr)) {
            // Four phases of the sample figure's animations (a few seconds each; 30 s allowed for each) and
            // a looping travel of `maxdist` at its speed.
            const float bound = 4 * 10 * 3.0f + (desc.travelSpeed > 0 ? desc.maxdist / desc.travelSpeed : 0);
            int n = 0;
            while (p->mbCreated && p->mnState == PS_ATTACK && n < int(bound * 30)) {
                Frame(p);
                ++n;
                ASSERT_TRUE(desc_edges::Finite(p->mvPos) && desc_edges::Finite(p->mvVelocity))
                    << what << ": frame " << n << ", sub-state " << p->mnAttackSubState;
            }
            EXPECT_NE(p->mnState, PS_ATTACK)
                << what << ": still attacking after " << bound << " s, sub-state " << p->mnAttackSubState;
        }
        if (p->mbCreated) p->Destroy();
        if (t && t->mbCreated) t->Destroy();
    }

    AF::AttackDefinitionDesc desc{};
};

TEST_F(AttackDescEdges, EveryRowAtItsEdgesEndsTheAttackWithFiniteNumbers) {
    const DescMgr::DescType* type = DescMgr::FindType(int(AttackDefinition::kDescType));
    ASSERT_NE(type, nullptr);
    for (u32 loop : {0u, u32(AF::AF_LOOP_TRAVEL_ANIM)}) {
        SCOPED_TRACE(loop ? "looping travel" : "travel");
        DescMgr::SetDefaults(&desc, type->entries, type->entryCount, 0);
        desc.flags = AF::AF_FWD_ATTACK | loop;
        desc.inanim = Key("figure_land");
        desc.travelanim = Key("figure_run");
        desc.attackanim = Key("figure_hit");
        desc.outanim = Key("figure_land");
        desc.maxdist = 2;
        desc.attackdist = 0.5f;
        int played = 0;
        desc_edges::ForEachEdge(&desc, type, [&](const std::string& what) {
            Play(what, true);
            Play(what + ", at nothing", false);
            ++played;
        });
        EXPECT_GT(played, 20) << "set-up: the rows swept";
    }
}

// The sample game's attack records (universe.ddf) alone: the other types' records of the file are loaded
// by the fixture already.
std::string SampleAttacks() {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out = "<descriptors>";
    for (const std::string tag : {"attackbuttonmapping", "attackdefinition", "attacklist", "attackDescriptorList"})
        for (size_t at = text.find("<" + tag + " "); at != std::string::npos; at = text.find("<" + tag + " ", at)) {
            const size_t end = text.find("</" + tag + ">", at) + tag.size() + 3;
            out += text.substr(at, end - at);
            at = end;
        }
    return out + "</descriptors>";
}

TEST_F(AttackDescEdges, TheListsCountsAtTheirEdgesPlayTheEnemysComboToItsEnd) {
    const std::string doc = SampleAttacks();
    ASSERT_GT(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("attacks.ddf"))), 3);
    auto* steps = static_cast<AttackDescriptorListDesc*>(
        DescMgr::FindID(int(Key("cityenemy_strikes")), int(AttackDefinition::kDescListType)));
    auto* strikes =
        static_cast<AttackListDesc*>(DescMgr::FindID(int(Key("enemy_strikes")), int(AttackDefinition::kListType)));
    ASSERT_TRUE(steps && strikes) << "set-up: the sample enemy's lists";
    const auto play = [&](const std::string& what) {
        PersonSim* p = Make();
        PersonSim* foe = Make("walker", V_t{{1.5f, 0, 0}});
        AiNpcVariables vars;
        vars.Init();
        vars.personSim = p;
        vars.deltaTime = 1.0f / 30;
        {
            ActAttackMelee melee(&vars, nullptr, 0.1f, int(Key("cityenemy_strikes")));
            melee.mpTarget = foe;
            melee.mnTargetKind = int(Key("person"));
            int result = melee.Update();
            // each step's punch (a second or two) at most three times over, and the wait after
            for (int i = 0; i < 3 * 3 * 2 * 30 && result == ActionBase::RUNNING; ++i) {
                Frame(p);
                result = melee.Update();
                ASSERT_TRUE(desc_edges::Finite(p->mvPos) && desc_edges::Finite(p->mvVelocity)) << what;
            }
            EXPECT_NE(result, ActionBase::RUNNING) << what << ": the combo never ends";
        }
        p->Destroy();
        foe->Destroy();
    };
    play("the sample's lists");
    for (const int count : {0, 1, AttackDescriptorListDesc::kMax, AttackDescriptorListDesc::kMax + 1, INT_MAX, -1}) {
        const AttackDescriptorListDesc kept = *steps;
        steps->count = count;
        for (int i = 1; i < AttackDescriptorListDesc::kMax; ++i)
            steps->list[i] = steps->list[0]; // the steps repeat the first
        play("steps " + std::to_string(count));
        *steps = kept;
    }
    for (const int count : {0, 1, AttackListDesc::kMax, AttackListDesc::kMax + 1, INT_MAX, -1}) {
        const AttackListDesc kept = *strikes;
        strikes->count = count;
        play("alternatives " + std::to_string(count) + ", past the first naming nothing");
        for (int i = 1; i < AttackListDesc::kMax; ++i)
            strikes->attackDef[i] = strikes->attackDef[0];
        play("alternatives " + std::to_string(count));
        *strikes = kept;
    }
}

} // namespace attack_desc_edges
