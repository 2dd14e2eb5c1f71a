// The trigger manager: which listener and trigger pairs fire, when the callbacks run, the packed
// handles, the limits of handles, listeners and out lists, the type-name helpers, and callbacks that
// take listeners and triggers away while the manager walks its pairs.
#include <cstring>
#include <limits>
#include <string>

#include "core/crc32.h"
#include "tests/physics/trigger_fixture.h"
#include "tests/support/report_capture.h"

namespace trigger_mgr_test {

namespace {
constexpr float kDt = 1.0f / 60;
}

TEST_F(TriggerTest, PairsFireOnlyWhenMasksShareAGroupAndATripBit) {
    struct Case {
        std::vector<const char*> slots; // of the listener
        const char* trigger;
        int enters;
    };
    const Case cases[] = {
        {{"player"}, "person|player", 0},                            // no trip bit
        {{"player|person"}, "person|player", 1},                     //
        {{"player|pointofinterest"}, "pointofinterest|player", 0},   // bit 16 trips nothing
        {{"enemies|person"}, "person|player", 0},                    // no common group
        {{"player|person", "ally|heat"}, "person|player", 1},        // one slot of two matches
        {{"player|person", "data|person"}, "person|player|data", 2}, // entered (and left) twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + " / " + c.slots[0]);
        TriggerComponent* t = Trigger("t", c.trigger);
        Probe* l = Listener("l", c.slots);
        l->listener->Add();
        const std::string in = Log();
        EXPECT_EQ(l->count, c.enters);
        l->listener->Remove();
        const std::string out = Log();
        EXPECT_EQ(l->count, 0);
        std::string wantIn, wantOut;
        for (int i = 0; i < c.enters; ++i) {
            wantIn += (i ? " " : "") + std::string("l+t");
            wantOut += (i ? " " : "") + std::string("l-t");
        }
        EXPECT_EQ(in, wantIn);
        EXPECT_EQ(out, wantOut);
        DestroyListener(l);
        Delete(t);
    }

    // Listeners overlapping listeners and triggers overlapping triggers are no pairs of the rule.
    Trigger("a", "person|player");
    Trigger("b", "person|player");
    Listener("x", {"person|player"})->listener->Add();
    Listener("y", {"person|player"})->listener->Add();
    EXPECT_EQ(Log(), "x+a x+b y+a y+b");
}

TEST_F(TriggerTest, CallbacksRunDuringAddRemoveAndCommitAndMovesAtThePositiveUpdate) {
    Trigger("t", "person|player", 1.0f);
    Probe* l = Listener("l", {"person|player"}, 5.0f);
    l->listener->Add();
    EXPECT_EQ(Log(), ""); // outside
    MoveTo(l, 0.0f);
    TriggerMgr::Update(0.0f);
    EXPECT_EQ(Log(), ""); // a step of nothing reports nothing
    TriggerMgr::Update(kDt);
    EXPECT_EQ(Log(), "l+t");
    l->listener->Remove();
    EXPECT_EQ(Log(), "l-t"); // during Remove
    l->listener->Add();
    EXPECT_EQ(Log(), "l+t"); // during Add
    // A commit reports exits under the old masks, then enters under the new ones.
    l->listener->SetCollisionFilter(Mask("person|ally"), 0);
    l->listener->CommitCollisionFilter();
    EXPECT_EQ(Log(), "l-t");
    l->listener->AddCollisionFilter(Mask("player"), 0);
    l->listener->CommitCollisionFilter();
    EXPECT_EQ(Log(), "l+t");
    MoveTo(l, 1.5f); // boxes touching still overlap
    TriggerMgr::Update(kDt);
    EXPECT_EQ(Log(), "");
    MoveTo(l, 1.6f);
    TriggerMgr::Update(kDt);
    EXPECT_EQ(Log(), "l-t");
}

TEST_F(TriggerTest, AGivenBackHandlePositionTakesTheLastHandleWithItsBox) {
    Probe* a = Listener("a", {"person|player"}, 0.0f);
    Probe* b = Listener("b", {"person|player"}, 10.0f);
    Probe* c = Listener("c", {"person|player"}, 20.0f);
    for (Probe* p : {a, b, c})
        p->listener->Add();
    ASSERT_EQ(TriggerMgr::scBroadPhaseObjects, 3);
    TriggerMgrHkBroadPhaseHandle* last = c->listener->mpHandle;
    const hkAabb box = TriggerMgr::saAABBs[2];
    a->listener->Remove();
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 2);
    EXPECT_EQ(TriggerMgr::sapBroadPhaseObjects[0], last);
    EXPECT_EQ(last->mvIndex, 0);
    EXPECT_EQ(std::memcmp(&TriggerMgr::saAABBs[0], &box, sizeof box), 0);
    EXPECT_FLOAT_EQ(TriggerMgr::saAABBs[0].m_min(0), 19.5f);
    EXPECT_EQ(TriggerMgr::sapBroadPhaseObjects[1], b->listener->mpHandle);
    // The moved handle still moves its own box.
    Trigger("t", "person|player", 1.0f);
    MoveTo(c, 0.0f);
    TriggerMgr::Update(kDt);
    EXPECT_EQ(Log(), "c+t");
}

TEST_F(TriggerTest, FullHandlesPoolAndOutListsAreRefusedNotOverrun) {
    ReportCapture reports;
    // 200 listener records, then none.
    std::vector<Probe*> probes;
    for (int i = 0; i < TriggerMgr::kMaxListeners; ++i)
        probes.push_back(Listener("l" + std::to_string(i), {"person|player"}, 100.0f + 3.0f * float(i)));
    EXPECT_EQ(Listener("extra", {"person|player"}), nullptr);
    EXPECT_NE(gReports.find("listener records are in use"), std::string::npos);
    // 400 handles, then none: a trigger stays off, a listener out.
    for (Probe* p : probes)
        p->listener->Add();
    for (int i = 0; i < 200; ++i)
        Trigger("t" + std::to_string(i), "person|player", 0.1f);
    ASSERT_EQ(TriggerMgr::scBroadPhaseObjects, TriggerMgr::kMaxHandles);
    TriggerComponent* late = Trigger("late", "person|player");
    EXPECT_FALSE(late->IsOn());
    EXPECT_EQ(late->GetHandle(), nullptr);
    EXPECT_NE(gReports.find("trigger handles are in use"), std::string::npos);
    DestroyListener(probes[0]);
    late->TurnOn();
    EXPECT_TRUE(late->IsOn());
    Log();

    // An out list of two with three triggers: three callbacks, two entries; exits remove only what is there.
    for (Probe* p : probes)
        DestroyListener(p);
    Probe* l = Listener("l", {"person|player"}, 0.0f, 0.5f, 2);
    l->listener->Add();
    EXPECT_EQ(l->count, 2);
    EXPECT_EQ(l->list[2], nullptr);
    EXPECT_NE(gReports.find("out list holds 2"), std::string::npos);
    l->listener->Remove();
    EXPECT_EQ(l->count, 0);
}

// A trigger or listener whose first box is not finite is refused with a report and holds no handle;
// once given a finite place it can be turned on or added again, and the broadphase never hears of a
// handle it does not track.
TEST_F(TriggerTest, WithoutAFiniteFirstBoxTriggersStayOffAndListenersOut) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::string kitReports;
    hkSetErrorReport([](const char* text, void* to) { *static_cast<std::string*>(to) += text; }, &kitReports);
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(testing::Message() << "value " << bad);
        ReportCapture reports;
        kitReports.clear();
        TriggerComponent* t = Trigger("t", "person|player");
        TriggerComponent* wide = Trigger("wide", "person|player", bad);
        EXPECT_FALSE(wide->IsOn());
        EXPECT_EQ(wide->GetHandle(), nullptr);
        EXPECT_NE(gReports.find("has no finite box"), std::string::npos);
        Probe* p = Listener("p", {"person|player"}, bad);
        p->listener->Add();
        EXPECT_EQ(p->listener->mpHandle, nullptr);
        EXPECT_NE(gReports.find("a listener has no finite box"), std::string::npos);
        EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 1);
        for (int frame = 0; frame < 3; ++frame) {
            MoveTo(p, 0.0f);
            TriggerMgr::Update(1.0f / 60);
        }
        EXPECT_EQ(Log(), "");
        p->listener->Add();
        EXPECT_EQ(Log(), "p+t");
        wide->SetRadius(2.0f);
        wide->TurnOn();
        EXPECT_TRUE(wide->IsOn());
        EXPECT_EQ(Log(), "p+wide");
        TriggerMgr::Update(1.0f / 60);
        EXPECT_EQ(kitReports.find("not in the tracker"), std::string::npos) << kitReports;
        DestroyListener(p);
        Log();
        Delete(t);
        Delete(wide);
    }
    hkSetErrorReport(nullptr, nullptr);
}

TEST_F(TriggerTest, TypeNamesToMasksAndBack) {
    const int want = (1 << 30) | 1;
    for (const char* text : {"player|person", "player, person", "PLAYER PERSON", "player|nosuchtype|person"})
        EXPECT_EQ(TriggerMgr::ParseCollisionFilterStr(text), want) << text;
    const int keys[] = {int(Cinder::Crc32("player").Value()), int(Cinder::Crc32("person").Value()), 12345};
    EXPECT_EQ(TriggerMgr::ParseCollisionFilterCrc32(keys, 3), want);
    char out[512];
    TriggerMgr::ParseCollisionFilterToStr(want, out);
    EXPECT_STREQ(out, "person|player");
    EXPECT_EQ(TriggerMgr::ParseCollisionFilterStr("pointofinterest|camerapointofinterest|data"),
              (1 << 16) | (1 << 17) | int(1u << 31));
    // The key table follows the name table.
    for (int i = 0; i < TriggerMgr::kNumTypes; ++i)
        EXPECT_EQ(TriggerMgr_apiParse[i],
                  TriggerMgr_apzParse[i][0] ? int(Cinder::Crc32(TriggerMgr_apzParse[i]).Value()) : 0)
            << i;
}

// Callbacks that take away their own listener, their own trigger, a trigger still to come or one whose
// exit is owed: every pair is entered and left at most once, the rest run on, nothing dangles.
TEST_F(TriggerTest, CallbacksMayTakeAwayListenersAndTriggersMidWalk) {
    struct Case {
        const char* what;
        std::function<void(TriggerTest*, Probe*, TriggerComponent* b)> act; // on "l+a"
        const char* log;
        int count; // entries left in l's out list
    };
    const Case cases[] = {
        {"own listener destroyed", [](TriggerTest*, Probe* l, TriggerComponent*) { DestroyListener(l); },
         "l+a l-a", 0},
        {"own trigger turned off",
         [](TriggerTest* t, Probe*, TriggerComponent*) { t->mTriggers[0]->TurnOff(); }, "l+a l-a l+b l+c", 2},
        {"next trigger deleted", [](TriggerTest* t, Probe*, TriggerComponent* b) { t->Delete(b); }, "l+a l+c",
         2},
        {"listener removed and added again",
         [](TriggerTest*, Probe* l, TriggerComponent*) {
             l->listener->Remove();
             l->listener->Add();
         },
         "l+a l-a l+a l+b l+c", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trigger("a", "person|player");
        TriggerComponent* b = Trigger("b", "person|player");
        Trigger("c", "person|player");
        Probe* l = Listener("l", {"person|player"});
        bool acted = false;
        l->action = [this, l, b, &c, &acted](TriggerComponent* t, bool enter) {
            if (!enter || mNames[t] != "a" || acted) return;
            acted = true;
            c.act(this, l, b);
        };
        l->listener->Add();
        EXPECT_EQ(Log(), c.log);
        if (l->listener) {
            EXPECT_EQ(l->count, c.count);
        }
        l->action = nullptr;
        DestroyListener(l);
        Log();
        mTriggers.clear();
        EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 0);
    }

    // During an update's exits: the exit of the next trigger is owed and is reported as it goes.
    Trigger("a", "person|player");
    TriggerComponent* b = Trigger("b", "person|player");
    Probe* l = Listener("l", {"person|player"});
    l->listener->Add();
    Log();
    l->action = [this, b](TriggerComponent* t, bool enter) {
        if (!enter && mNames[t] == "a") Delete(b);
    };
    MoveTo(l, 10.0f);
    TriggerMgr::Update(kDt);
    EXPECT_EQ(Log(), "l-a l-b");
    EXPECT_EQ(l->count, 0);
    // A listener destroyed in its own first exit while it is removed: its other exit is not reported,
    // and a Destroy from within its own Destroy returns the record once.
    TriggerListener* raw = l->listener;
    l->action = [raw](TriggerComponent*, bool enter) {
        if (!enter) raw->Destroy();
    };
    MoveTo(l, 0.0f);
    TriggerComponent* c = Trigger("c", "person|player");
    TriggerMgr::Update(kDt);
    EXPECT_EQ(Log(), "l+a l+c");
    l->listener = nullptr;
    raw->Remove();
    EXPECT_EQ(Log(), "l-a");
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 2);
    const u32 freeBefore = TriggerMgr::sMemPoolListeners.FreeCount();
    Probe* m = Listener("m", {"person|player"});
    TriggerListener* rawM = m->listener;
    m->listener = nullptr;
    m->action = [rawM](TriggerComponent*, bool enter) {
        if (!enter) rawM->Destroy();
    };
    rawM->Add();
    rawM->Destroy();
    EXPECT_EQ(Log(), "m+a m+c m-a m-c");
    EXPECT_EQ(TriggerMgr::sMemPoolListeners.FreeCount(), freeBefore);
    // A trigger deleted in a listener's exit while it is turned off.
    Probe* n = Listener("n", {"person|player"});
    n->listener->Add();
    Log();
    n->action = [this, c](TriggerComponent* t, bool enter) {
        if (!enter && t == c) Delete(c);
    };
    c->TurnOff();
    EXPECT_EQ(Log(), "n-c");
    EXPECT_EQ(n->count, 1);
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 2);
}

// Between missions the manager is made again: triggers still standing are left off, without callbacks,
// and can be turned on in the new manager.
TEST_F(TriggerTest, TriggersOutliveTheManagerOff) {
    TriggerComponent* t = Trigger("t", "person|player");
    Probe* l = Listener("l", {"person|player"});
    l->listener->Add();
    Log();
    l->listener = nullptr; // its record goes with the manager
    TriggerMgr::Destroy();
    EXPECT_FALSE(t->IsOn());
    EXPECT_EQ(t->GetHandle(), nullptr);
    EXPECT_EQ(Log(), "");
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                       TriggerMgr_GetParseArrayCrc32());
    t->TurnOn();
    EXPECT_TRUE(t->IsOn());
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 1);
}

} // namespace trigger_mgr_test
