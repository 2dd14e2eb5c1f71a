// The "attackdefinition" descriptor at the edges of its rows: a forward attack with its travel, strike and
// way out (the table's defaults with the sample figure's animations), with each numeric row in turn at 0,
// at its least and at its greatest value, played at a person 3 m ahead and at nothing, in the plain and
// the looping travel; the attack state is left within its bound, no position or velocity becomes NaN or
// infinite, and nothing crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

} // namespace attack_desc_edges
