// The player's attacks: the table and its reach, which attacks the buttons pick, the queued combo
// step, the combo callback, and the table's bound.
#include <algorithm>

#include "core/script/script_mgr.h"
#include "tests/player/player_fixture.h"
#include "tests/support/report_capture.h"

namespace {

class PlayerAttacksTest : public PlayerTest {
  protected:
    // A player without start attacks, given these.
    Player* Armed(std::initializer_list<const char*> attacks) {
        Player* p = Make("bare");
        for (const char* a : attacks)
            p->AddAttack(int(Key(a)));
        p->mnAbilities = Player::AB_ATTACK;
        return p;
    }
    // The descriptor ids of a list, first candidate first.
    static std::vector<u32> Ids(const AttackListNode& root) {
        std::vector<u32> ids;
        for (const ::Attack* a = root.first; a && ids.size() < 40; a = a->next)
            ids.push_back(u32(a->definition->mnDescId));
        return ids;
    }
};

TEST_F(PlayerAttacksTest, AddingReturnsTheCountOnceAndRangedAttacksWidenOnlyTheTargetReach) {
    Player* p = Armed({});
    EXPECT_EQ(p->AddAttack(int(Key("punch"))), 1);
    EXPECT_EQ(p->AddAttack(int(Key("kick"))), 2);
    EXPECT_EQ(p->AddAttack(int(Key("punch"))), 0); // its index
    EXPECT_EQ(p->mnNumAttacks, 2);
    EXPECT_FLOAT_EQ(p->mfMeleeReach, 3);
    EXPECT_FLOAT_EQ(p->mfTargetReach, 3);
    EXPECT_FLOAT_EQ(p->mpTargetListener->mfRadius, 3);

    p->AddAttack(int(Key("shot"))); // ranged: maxdist 4 + attackRange 6
    EXPECT_FLOAT_EQ(p->mfMeleeReach, 3);
    EXPECT_FLOAT_EQ(p->mfTargetReach, 10);
    EXPECT_FLOAT_EQ(p->mpTargetListener->mfRadius, 10);
}

TEST_F(PlayerAttacksTest, TheTableRefusesAttacksPastFortyFiveAndAttacksWithoutDescriptor) {
    Player* p = Armed({});
    for (int i = 0; i < Player::kMaxAttacks; ++i) {
        const std::string name = "more" + std::to_string(i);
        DescXmlWriter w;
        Attack(w, name.c_str(), "b", "unlocked", 1, 1);
        ASSERT_EQ(AddDescriptors(w.Finish()), 1);
        ASSERT_EQ(p->AddAttack(int(Key(name.c_str()))), i + 1);
    }
    ReportCapture reports;
    EXPECT_EQ(p->AddAttack(int(Key("punch"))), Player::kMaxAttacks);
    EXPECT_EQ(p->mnNumAttacks, Player::kMaxAttacks);
    EXPECT_NE(gReports.find("table holds 45"), std::string::npos) << gReports;

    // Forty-five attacks on one button: the list takes the first thirty, the last of them first.
    Frame();
    Frame(INPUT_BTN_B);
    EXPECT_EQ(Ids(p->maAttackLists[0]).size(), size_t(Player::kMaxAttackNodes));
    EXPECT_EQ(u32(p->maAttackLists[0].first->definition->mnDescId), Key("more29"));

    Player* q = Armed({"nosuchattack", "punch"});
    EXPECT_EQ(q->mnNumAttacks, 1);
    EXPECT_EQ(u32(q->maAttacks[0].mnDescId), Key("punch"));
}

TEST_F(PlayerAttacksTest, ButtonsPickTheAttacksWhoseShiftMatchesAndWhoseCombinationIsHeldWithOneNew) {
    const struct {
        const char* what;
        u32 before, now;
        std::vector<u32> list; // the candidates handed over, one of them started
    } cases[] = {
        {"b", 0, INPUT_BTN_B, {Key("punch")}},
        {"z then b", INPUT_BTN_Z, INPUT_BTN_Z | INPUT_BTN_B, {Key("heavy")}},
        {"a held, b new", INPUT_BTN_A, INPUT_BTN_A | INPUT_BTN_B, {Key("combo"), Key("punch")}},
        {"a and b new", 0, INPUT_BTN_A | INPUT_BTN_B, {Key("combo"), Key("punch")}},
        {"a alone", 0, INPUT_BTN_A, {}},
        {"b held", INPUT_BTN_B, INPUT_BTN_B, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player* p = Armed({"punch", "kick", "heavy", "combo"}); // kick is not unlocked
        p->mnAbilities = 0;
        Frame();
        Frame(c.before);
        p->mnAbilities = Player::AB_ATTACK;
        Frame(c.now);
        if (c.list.empty()) {
            EXPECT_EQ(p->mpLastAttack, nullptr);
            EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
            continue;
        }
        EXPECT_EQ(Ids(p->maAttackLists[0]), c.list);
        ASSERT_NE(p->mpLastAttack, nullptr);
        EXPECT_NE(std::find(c.list.begin(), c.list.end(), u32(p->mpLastAttack->mnDescId)), c.list.end());
        EXPECT_EQ(p->GetState(), Player::STATE_ATTACK);
        EXPECT_EQ(p->mnAttackList, 1);
    }
}

TEST_F(PlayerAttacksTest, APressDuringAnAttackQueuesTheNextStepUnlessTheAttackForbidsIt) {
    for (const char* first : {"punch", "final"}) {
        SCOPED_TRACE(first);
        Player* p = Armed({first});
        Frame();
        Frame(INPUT_BTN_B);
        ASSERT_EQ(Person()->mnState, PS_ATTACK);
        Frame();
        Frame(INPUT_BTN_B);
        const bool queued = std::string(first) == "punch";
        EXPECT_EQ(p->maAttackLists[0].next, queued ? &p->maAttackLists[1] : nullptr);
        EXPECT_EQ(Ids(p->maAttackLists[1]), std::vector<u32>{Key(first)});
        EXPECT_EQ(p->mnAttackList, 1); // nothing new started
    }
}

// A mission's descriptor file holds an attack it gives the player; the script unloads the file again
// (its records freed), then another file is read, often into that memory: the attack in the table goes
// on as it was given, its reach and button unchanged, never the next file's.
TEST_F(PlayerAttacksTest, AFileUnloadedUnderAnAttackInTheTableLeavesTheAttackAsItWas) {
    Player* p = Armed({});
    DescXmlWriter section;
    Attack(section, "uppercut", "b", "unlocked|fwd_attack", 2.5f, 0);
    const std::string sectionText = section.Finish();
    ASSERT_EQ(DescMgr::AddXML(sectionText.data(), int(sectionText.size()), 2), 1);
    ASSERT_EQ(p->AddAttack(int(Key("uppercut"))), 1);
    DescMgr::FlushFile(2); // as mission:unloaddesc does
    ASSERT_EQ(DescMgr::FindID(int(Key("uppercut")), -1), nullptr);
    DescXmlWriter next;
    Attack(next, "nudge", "zb", "counter", 0.25f, 0);
    const std::string nextText = next.Finish();
    ASSERT_EQ(DescMgr::AddXML(nextText.data(), int(nextText.size()), 3), 1);

    const PlayerAttackDefinition& a = p->maAttacks[0];
    ASSERT_NE(a.mpDesc, nullptr);
    EXPECT_FLOAT_EQ(a.mpDesc->maxdist, 2.5f);
    EXPECT_EQ(a.mpDesc->type, Key("t_uppercut"));
    EXPECT_NE(static_cast<const void*>(a.mpDesc), DescMgr::FindID(int(Key("nudge")), -1));
    Frame();
    Frame(INPUT_BTN_B);
    ASSERT_NE(p->mpLastAttack, nullptr);
    EXPECT_EQ(u32(p->mpLastAttack->mnDescId), Key("uppercut"));
    EXPECT_EQ(p->GetState(), Player::STATE_ATTACK);
    for (int i = 0; i < 30; ++i)
        Frame(); // the attack plays out by its record
}

// In counter mode the list holds the counter attacks alone, whatever the buttons; with no countered
// target about none of them starts (a counter is never a default attack).
TEST_F(PlayerAttacksTest, CounterAttacksAreTakenWithoutButtons) {
    Player* p = Armed({"punch", "riposte"});
    void* targets[1] = {};
    int kind = -1;
    EXPECT_EQ(p->AttemptAttack(mpInput, targets, kind, 1), 0);
    EXPECT_EQ(Ids(p->maAttackLists[0]), std::vector<u32>{Key("riposte")});
}

std::vector<std::string> gCombo;
void ComboCB(int, int) {
    gCombo.push_back(std::string(VM::GetStack(0)->value ? "start " : "end ") +
                     std::to_string(VM::GetStack(1)->value == Key("punch")) +
                     std::to_string(VM::GetStack(2)->value == Key("t_punch")) +
                     std::to_string(VM::GetStack(3)->value));
}

TEST_F(PlayerAttacksTest, TheComboCallbackHearsEveryStartAndEnd) {
    DScriptMgr::AddFunction("combocb", 4, ComboCB, nullptr);
    Player* p = Armed({"punch"});
    p->SetComboCallback(VM::GetVar(Key("combocb"))->Object());
    gCombo.clear();
    Frame(INPUT_BTN_B);
    p->mpNextTarget = &gCombo; // the target acquired meanwhile
    p->mnNextTargetIndex = 3;
    Player::AttackFinishedCB(p, p->mpLastAttack);
    Player::AttackFinishedCB(p, nullptr);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gCombo, (std::vector<std::string>{"start 110", "end 110", "end 001"}));
    EXPECT_EQ(p->mpTarget, &gCombo);
    EXPECT_EQ(p->mnTargetIndex, 3);
    EXPECT_EQ(p->mnAttackList, 1); // started (to 1), ended twice (to 0, back to 1)
    p->SetComboCallback(nullptr);
}

} // namespace
