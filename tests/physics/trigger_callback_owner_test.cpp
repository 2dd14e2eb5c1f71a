// Every way the trigger manager calls a listener, with the callback ending its own listener, the
// trigger it hears of, the manager's next trigger, a neighbouring listener, or adding new ones. Records
// go back to the pool and triggers are freed, so a later read of one is a use after free (the
// sanitizer build shows it); every listener's log stays a clean run of enters and exits.
#include <map>
#include <string>

#include "tests/physics/trigger_fixture.h"

namespace {
// Moves are reported only by an update with a positive step, so this must stay above zero.
constexpr float kDt = 1.0f / 60;

enum class Event {
    Add,
    Remove,
    Destroy,
    MoveIn,
    MoveOut,
    CommitOff,
    CommitOn,
    TriggerOff,
    TriggerOn,
    TriggerGone
};
enum class Victim { OwnListener, HeardTrigger, NextTrigger, Neighbour, AddsNew };

const char* Name(Event e) {
    const char* n[] = {"add",        "remove",    "destroy",     "move in",    "move out",
                       "commit off", "commit on", "trigger off", "trigger on", "trigger deleted"};
    // The enum value is the index, so this table must keep the order of Event and gain a name with
    // each new one.
    return n[int(e)];
}
const char* Name(Victim v) {
    const char* n[] = {"own listener", "heard trigger", "next trigger", "neighbour", "adds new ones"};
    return n[int(v)];
}

// Enters and exits of each listener and trigger alternate, starting with an enter.
bool Alternates(const std::string& log) {
    // Last sign seen for each listener and trigger pair.
    std::map<std::string, char> last;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find(' ', at);
        if (end == std::string::npos) end = log.size();
        const std::string e = log.substr(at, end - at);
        const size_t sign = e.find_first_of("+-");
        // Cutting the sign out gives the key: "l+a" and "l-a" both become "la", with '+' or '-' as
        // the value.
        const std::string pair = e.substr(0, sign) + e.substr(sign + 1);
        // A pair's first entry passes with either sign, since the test empties the log after setup
        // and "l-a" may then come first. "l+a l+a" fails at the second entry.
        if (last.count(pair) && last[pair] == e[sign]) return false;
        last[pair] = e[sign];
        at = end + 1;
    }
    return true;
}
} // namespace

// Runs 10 events by 5 victims, 50 combinations on one manager. Each builds its scene, arms l's
// action, triggers the event, checks the log and tears down, so nothing may carry over to the
// next.
TEST_F(TriggerTest, EveryCallbackMayEndItsListenerTheTriggerTheNextOneOrANeighbour) {
    const u32 poolFree = TriggerMgr::sMemPoolListeners.FreeCount();
    for (Event event :
         {Event::Add, Event::Remove, Event::Destroy, Event::MoveIn, Event::MoveOut, Event::CommitOff,
          Event::CommitOn, Event::TriggerOff, Event::TriggerOn, Event::TriggerGone})
        for (Victim victim : {Victim::OwnListener, Victim::HeardTrigger, Victim::NextTrigger,
                              Victim::Neighbour, Victim::AddsNew}) {
            SCOPED_TRACE(std::string(Name(event)) + ", " + Name(victim));
            mTriggers.reserve(8); // callbacks add to these lists while the test walks them
            mProbes.reserve(8);
            TriggerComponent* a = Trigger("a", "person|player");
            TriggerComponent* b = Trigger("b", "person|player");
            Probe* m = Listener("m", {"person|player"}); // the neighbour, in before l
            m->listener->Add();
            // At 10 the boxes are far apart, so Add stays silent and the enter is left for the
            // move.
            Probe* l = Listener("l", {"person|player"}, event == Event::MoveIn ? 10.0f : 0.0f);
            if (event == Event::CommitOn) {
                // With an empty mask committed, Add enters nothing, and the later commit is what
                // brings the enters.
                l->listener->SetCollisionFilter(0, 0);
                l->listener->CommitCollisionFilter();
            }
            if (event != Event::Add) l->listener->Add();
            // Turned off only after l is in, so that TurnOn is what enters it again.
            if (event == Event::TriggerOn) a->TurnOff();
            Log();
            // The sign of the callback that the event itself causes; the action ignores the other
            // sign.
            const bool enter = event == Event::Add || event == Event::MoveIn || event == Event::CommitOn ||
                               event == Event::TriggerOn;
            int fired = 0;
            l->action = [&, l, m](TriggerComponent* t, bool isEnter) {
                // Counting before acting stops recursion: a callback nested inside the action,
                // such as an enter of the new trigger, only raises the count.
                if (isEnter != enter || fired++) return;
                switch (victim) {
                case Victim::OwnListener:
                    // During Event::Destroy the probe's listener pointer is already null, so this
                    // nested call does nothing.
                    DestroyListener(l);
                    break;
                case Victim::HeardTrigger:
                    // During Event::TriggerGone the unique_ptr was emptied before the destructor
                    // ran, so the trigger is not found and not deleted twice.
                    Delete(t);
                    break;
                case Victim::NextTrigger:
                    Delete(t == a ? b : a);
                    break;
                case Victim::Neighbour:
                    DestroyListener(m);
                    break;
                case Victim::AddsNew:
                    // It is on at the origin with a matching mask, so listeners there may hear of
                    // it while the outer walk is still running.
                    Trigger("c", "person|player");
                    if (Probe* n = Listener("n", {"person|player"})) n->listener->Add();
                    break;
                }
            };
            switch (event) {
            case Event::Add:
                l->listener->Add();
                break;
            case Event::Remove:
                l->listener->Remove();
                break;
            case Event::Destroy:
                DestroyListener(l);
                break;
            case Event::MoveIn:
                MoveTo(l, 0.0f);
                TriggerMgr::Update(kDt);
                break;
            case Event::MoveOut:
                MoveTo(l, 10.0f);
                TriggerMgr::Update(kDt);
                break;
            case Event::CommitOff:
                l->listener->SetCollisionFilter(0, 0);
                l->listener->CommitCollisionFilter();
                break;
            case Event::CommitOn:
                l->listener->SetCollisionFilter(Mask("person|player"), 0);
                l->listener->CommitCollisionFilter();
                break;
            case Event::TriggerOff:
                a->TurnOff();
                break;
            case Event::TriggerOn:
                a->TurnOn();
                break;
            case Event::TriggerGone:
                Delete(a);
                break;
            }
            // Without this, a combination whose callback never came would pass untested.
            EXPECT_GE(fired, 1) << "the callback ran";
            // One more pass over what the callback left behind; its entries join the log checked
            // below.
            TriggerMgr::Update(kDt);
            const std::string log = Log();
            EXPECT_TRUE(Alternates(log)) << log;
            // What is left hears the rest and goes cleanly.
            for (auto& p : mProbes)
                if (p->listener) p->action = nullptr;
            // Listeners go before the triggers, so none is left to hear the triggers' exits. Those
            // ended by the callback are null here and skipped.
            for (auto& p : mProbes)
                DestroyListener(p.get());
            mTriggers.clear();
            TriggerMgr::Update(kDt);
            Log();
            // Probes go last because each listener holds its probe as the callbacks' user pointer.
            mProbes.clear();
            EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 0);
            // Every record taken in this combination, n's included, must be back exactly once.
            EXPECT_EQ(TriggerMgr::sMemPoolListeners.FreeCount(), poolFree);
        }
}
