// The script class "person": its 86 functions under both names, the bindings as tables of calls and
// what they change, the callback setters with their messages, and the bindings whose calls reach
// the person's states.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "character/person_hits_keys.h"
#include "core/script/kestrel_object.h"
#include "sound/sound_group.h"
#include "sound/sound_mgr.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace PersonHitKeys;

VM::VarType Num(float f) {
    VM::VarType v{};
    v.SetNumber(f);
    return v;
}
// A name as a script passes it: userdata whose value is the key of the name, not its text.
VM::VarType Udata(const char* name) {
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, PersonKey(name));
    return v;
}
VM::VarType Bool(bool b) {
    VM::VarType v{};
    v.Set(VM::TYPE_BOOLEAN, b ? 1u : 0u);
    return v;
}
// A value-initialised VarType is nil, so nothing needs to be set.
VM::VarType Nil() {
    return VM::VarType{};
}
// Wraps the function without locking it. The reference counts checked below therefore show only
// what the person holds.
VM::VarType Fn(VM::VMObject* f) {
    VM::VarType v{};
    VM::SetFunction(&v, f);
    return v;
}

// Makes one person from the scripted descriptor and calls its bindings as the VM would, through
// the table the person shows to scripts. The tests then read the person's fields directly.
class PersonScript : public PersonFixture {
  protected:
    // The descriptor must be added before Make looks it up. Its values come back later: 0.25 as
    // the default regeneration rate, 0.6 as the capsule radius and 3 as the delay before health
    // regenerates. Energy is then set by hand to 5 of 10, which leaves room to move it both ways.
    void SetUp() override {
        PersonFixture::SetUp();
        DescXmlWriter w;
        w.Begin("person", "scripted");
        w.Row("energy", {{"regenrate", "0.25"}});
        w.Row("object", {{"proxyradius", "0.6"}});
        w.Row("health", {{"timetoregen", "3"}});
        w.End();
        AddDescriptors(w, 1);
        Make("scripted");
        mpPerson->mfMaxEnergy = 10;
        mpPerson->mfEnergy = 5;
    }
    // Calls the function of the person's class table with the arguments; the result (Nil when the
    // binding wrote none) in slot 40.
    const VM::VarType* Call(const char* name, std::initializer_list<VM::VarType> args) {
        // The binding is found by the key of its short name. A missing entry, or one that is not a
        // function, gives null, which the callers that read the result have to check or rule out.
        VM::VarType* fn = VM::GetTableVar(mpPerson->GetKestrelTable(), Cinder::Crc32(name));
        if (!fn || fn->type != VM::TYPE_FUNCTION) return nullptr;
        // Slot 0 holds the person's table as self and the arguments follow from slot 1. After the
        // loop i counts self as well, so two arguments make a call with 3 values.
        VM::SetTable(VM::GetStack(0), mpPerson->GetKestrelTable());
        int i = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(i++) = a;
        // The marker tells a result that was written, even nil, from a slot the binding left
        // alone.
        VM::GetStack(40)->Set(VM::TYPE_USERDATA, 0xDEADu);
        VM::Call(fn->Object(), 0, i, 40);
        // This points into the VM stack, so the next Call overwrites it; read the result before
        // calling again.
        return VM::GetStack(40);
    }
    // A function that does nothing, for tests that look only at who holds it and how often it is
    // locked.
    static VM::VMObject* Function(const char* key) {
        return VM::NewFunction(PersonKey(key), 1, [](int, int) {}, nullptr);
    }
};

TEST_F(PersonScript, EightySixFunctionsUnderTheirShortAndLongNames) {
    const char* names[] = {
        "slot", "name", "position", "angle", "gethealth", "sethealth", "getmaxhealth", "addmaxhealth", "addhealth",
        "getmaxenergy", "setmaxenergy", "addmaxenergy", "getenergy", "setenergy", "addenergy",
        "getenergyregenrate", "setenergyregenrate", "addenergyregenrate", "setenergyregenoverride",
        "enablehealthregen", "kill", "faction", "playanim", "blendanim", "setdeathcallback", "setnodie", "inzone",
        "dontrender", "freeze", "freezepose", "jumptodest", "isdead", "sethand", "setweapon", "getweapon",
        "sethintcomponent", "cancelhintcomponent", "attachobject", "attachobjecttobone", "detachobject",
        "setchartexture", "setalpha", "sethealthchangedcallback", "setenergychangedcallback", "changeanimtable",
        "setinvulnerable", "isinvulnerable", "setallowturninganims", "switchcharacter", "getmovespeed",
        "setheadturning", "setrenderindeathscene", "setscale", "setanimationspeed", "container", "changedesc",
        "setmeshgrouprender", "setshadowselectionset", "gettype", "settype", "isincapacitated", "getaisectorid",
        "setdamagemultiplier", "setdamagefactor", "setbreath", "setphysical", "isstruggling", "getcapsuleradius",
        "setattackspeed", "isattacking", "isattackunblockable", "isblocking", "cancelblock", "hasshield",
        "setshieldbreakcallback", "setxpcallbacks", "dostunned", "forcetoidle", "setvolookup", "enablecheat",
        "isinteracting", "dontcull", "setgravity", "iscountering", "ishitstate", "setspeedfactor"};
    // Ties the list to the number in the test's name, so a name added or dropped here cannot go
    // unnoticed.
    ASSERT_EQ(sizeof names / sizeof names[0], 86u);
    VM::VMObject* cls = mpPerson->GetKestrelClass();
    ASSERT_NE(cls, nullptr);
    for (const char* n : names) {
        // Each binding is reached in two ways: by its short name in the class table and by its
        // long name as a global. Both must lead to the same function object, not to two alike.
        const VM::VarType* m = VM::GetTableVar(cls, Cinder::Crc32(n));
        ASSERT_TRUE(m && m->type == VM::TYPE_FUNCTION) << n;
        // the long name is the function's own key, except the two health rows that swap theirs
        std::string longName = std::string("person_") + n;
        if (longName == "person_sethealth") longName = "person_gethealth";
        else if (longName == "person_gethealth") longName = "person_health";
        EXPECT_EQ(m->Object()->Function()->key, PersonKey(longName.c_str())) << n;
        const VM::VarType* g = VM::GetVar(PersonKey(longName.c_str()));
        EXPECT_TRUE(g && g->Object() == m->Object()) << longName;
    }
    // "person_gethealth" sets the health.
    VM::VarType* g = VM::GetVar(PersonKey("person_gethealth"));
    VM::SetTable(VM::GetStack(0), mpPerson->GetKestrelTable());
    *VM::GetStack(1) = Num(0.5f);
    // The count 2 is self and the number. No result is read here, so -1 is passed in place of a
    // result slot.
    VM::Call(g->Object(), 0, 2, -1);
    EXPECT_FLOAT_EQ(mpPerson->mfHealth, 0.5f);
}

// One call each, and the value it leaves.
TEST_F(PersonScript, SettersAndQueriesAsTheTableGivesThem) {
    struct Case {
        const char* name;
        std::vector<VM::VarType> args;
        // Gets the person and the result slot, so a row can check the value returned, the fields
        // changed, or both.
        std::function<void(PersonSim*, const VM::VarType*)> check;
    };
    // These three helpers build the check for a row. An ASSERT that fails inside one leaves only
    // that check, and the loop goes on with the next row.
    auto number = [](float want) {
        return [want](PersonSim*, const VM::VarType* r) {
            ASSERT_EQ(r->type, VM::TYPE_NUMBER);
            EXPECT_FLOAT_EQ(r->Number(), want);
        };
    };
    auto boolean = [](bool want) {
        return [want](PersonSim*, const VM::VarType* r) {
            ASSERT_EQ(r->type, VM::TYPE_BOOLEAN);
            EXPECT_EQ(r->value != 0, want);
        };
    };
    // For setters: the binding must have written nil over the marker, and only then is its effect
    // on the person looked at.
    auto nil = [](std::function<void(PersonSim*)> then) {
        return [then](PersonSim* p, const VM::VarType* r) {
            EXPECT_EQ(r->type, VM::TYPE_NIL);
            then(p);
        };
    };
    // The rows run in order on one person, and each starts from what the last one left. Health
    // goes from 1 of 1 to 1 of 3, then 1 + 5 is held at 3. Energy goes from 5 of 10 to 4 of 4, to
    // 3 of 3, and 3 - 5 is held at 0. Moving or inserting a row changes the numbers expected after
    // it.
    const Case cases[] = {
        {"addmaxhealth", {Num(2)}, nil([](PersonSim* p) {
             EXPECT_FLOAT_EQ(p->mfMaxHealth, 3);
             EXPECT_FLOAT_EQ(p->mfHealth, 1) << "health unchanged";
         })},
        {"addhealth", {Num(5)}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfHealth, 3) << "up to the maximum"; })},
        {"setmaxenergy", {Num(4)}, nil([](PersonSim* p) {
             EXPECT_FLOAT_EQ(p->mfMaxEnergy, 4);
             EXPECT_FLOAT_EQ(p->mfEnergy, 4) << "lowered to the new maximum";
         })},
        {"addmaxenergy", {Num(-1)}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfEnergy, 3); })},
        {"addenergy", {Num(-5)}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfEnergy, 0) << "clamped at 0"; })},
        {"setenergyregenrate", {Num(2)}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfEnergyRegenRate, 2); })},
        {"setenergyregenrate", {}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfEnergyRegenRate, 0.25f); })},
        {"setenergyregenrate", {Num(2), Num(3)}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfEnergyRegenRate, 0); })},
        {"setnodie", {Bool(true)}, nil([](PersonSim* p) { EXPECT_TRUE(p->TstFlag(PSF_NO_DIE)); })},
        {"setinvulnerable", {Bool(true)}, nil([](PersonSim* p) { EXPECT_TRUE(p->TstFlag(PSF_INVULNERABLE)); })},
        {"isinvulnerable", {}, boolean(true)},
        {"setinvulnerable", {Bool(false)}, nil([](PersonSim* p) { EXPECT_FALSE(p->TstFlag(PSF_INVULNERABLE)); })},
        {"setgravity", {Bool(false)}, nil([](PersonSim* p) { EXPECT_TRUE(p->TstFlag(PSF_NO_GRAVITY)); })},
        {"setgravity", {Bool(true)}, nil([](PersonSim* p) { EXPECT_FALSE(p->TstFlag(PSF_NO_GRAVITY)); })},
        {"dontcull", {Bool(true)}, nil([](PersonSim* p) { EXPECT_TRUE(p->TstFlag(PSF_DONT_CULL)); })},
        {"setspeedfactor", {Num(0.5f)}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfSpeedFactor, 0.5f); })},
        {"setdamagefactor", {Num(0.25f)}, nil([](PersonSim* p) { EXPECT_FLOAT_EQ(p->mfDamageFactor, 0.25f); })},
        {"settype", {Udata("guard")}, nil([](PersonSim* p) { EXPECT_EQ(u32(p->mnType), PersonKey("guard")); })},
        {"gettype", {}, [](PersonSim*, const VM::VarType* r) {
             EXPECT_EQ(r->type, VM::TYPE_USERDATA);
             // The type was set by the row before, so this reads the same key back.
             EXPECT_EQ(r->value, PersonKey("guard"));
         }},
        {"getcapsuleradius", {}, number(0.6f)},
        {"setphysical", {Bool(false)}, nil([](PersonSim* p) {
             // One call clears both flags, the person's own and the one for its state.
             EXPECT_FALSE(p->TstFlag(PSF_PHYSICAL));
             EXPECT_FALSE(p->TstFlag(PSF_STATE_PHYSICAL));
         })},
        {"isdead", {}, boolean(false)},
        {"isincapacitated", {}, boolean(false)},
        {"enablecheat", {Udata("energy_regen"), Bool(true)}, nil([](PersonSim* p) { EXPECT_EQ(p->mnCheatFlags, 1); })},
        {"enablecheat", {Udata("health_regen"), Bool(true)}, nil([](PersonSim* p) {
             // The first cheat set bit 1 and this one adds bit 2, giving 3. Switching it on also
             // starts the regeneration at once, with the delay of 3 from the descriptor. The
             // unknown name in the next row leaves the bits alone.
             EXPECT_EQ(p->mnCheatFlags, 3);
             EXPECT_TRUE(p->TstFlag(PSF_REGENERATING));
             EXPECT_FLOAT_EQ(p->mfRegenDelay, 3);
         })},
        {"enablecheat", {Udata("other"), Bool(false)}, nil([](PersonSim* p) { EXPECT_EQ(p->mnCheatFlags, 3); })},
        {"getaisectorid", {}, [](PersonSim* p, const VM::VarType* r) {
             EXPECT_EQ(r->type, VM::TYPE_USERDATA);
             EXPECT_EQ(r->value, 0u) << "no sector without map cells";
             EXPECT_EQ(p->mnAISectorID, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::initializer_list<VM::VarType> none{};
        const VM::VarType* r = nullptr;
        // An initializer_list cannot be made from a vector at run time, so the calls are written
        // out by number of arguments. The default takes exactly two: a row with three would lose
        // its last one.
        switch (c.args.size()) {
        case 0: r = Call(c.name, none); break;
        case 1: r = Call(c.name, {c.args[0]}); break;
        default: r = Call(c.name, {c.args[0], c.args[1]}); break;
        }
        ASSERT_NE(r, nullptr);
        c.check(mpPerson, r);
    }
    mpPerson->mfAngle = 1.0f;
    // One radian is 180 / pi = 57.29578 degrees.
    EXPECT_NEAR(Call("angle", {})->Number(), 57.2957763671875f, 1e-4f) << "degrees";
}

TEST_F(PersonScript, KillWithoutArgumentIsAMeleeDeathUnlessProtectedAndANumberDoesNothing) {
    Call("kill", {Num(3)});
    EXPECT_FLOAT_EQ(mpPerson->mfHealth, 1) << "a number argument does nothing";
    EXPECT_EQ(mpPerson->mnDeathType, 0);

    mpPerson->SetFlag(PSF_NO_DIE);
    Call("kill", {});
    // The protection does not keep the health up: it still falls to 0 or below. What stays away is
    // the death itself, seen in the death type that remains 0.
    EXPECT_LE(mpPerson->mfHealth, 0);
    EXPECT_EQ(mpPerson->mnDeathType, 0) << "protected";

    mpPerson->ClrFlag(PSF_NO_DIE);
    // The protected kill used up the health, so it is restored for this one to start from a living
    // person.
    mpPerson->mfHealth = 1;
    Call("kill", {});
    EXPECT_EQ(mpPerson->mnDeathType, kAttackMelee);
    EXPECT_EQ(mpPerson->mnLastDamageType, kAttackMelee);

    mpPerson->mfHealth = 1;
    mpPerson->mnDeathType = 0;
    // A name given as the argument becomes the damage type in place of melee.
    Call("kill", {Udata("attack_fire")});
    EXPECT_EQ(u32(mpPerson->mnLastDamageType), PersonKey("attack_fire"));
}

// A function replaces the held one (locked), nil clears it, anything else reports the binding's own
// message and keeps what was held.
TEST_F(PersonScript, CallbackSettersHoldFunctionsAndReportAnythingElse) {
    struct Case {
        const char* name;
        // A pointer to the member that holds the function, so one loop can serve all four setters.
        VM::VMObject* PersonSim::*held;
        const char* message;
    };
    const Case cases[] = {
        {"setdeathcallback", &PersonSim::mpDeathCB, "Error, syntax is person:setdeathcallback(function)\n"},
        {"sethealthchangedcallback", &PersonSim::mpHealthChangedCB,
         "Error, syntax is person:sethealthchangedcallback(function)\n"},
        {"setenergychangedcallback", &PersonSim::mpEnergyChangedCB,
         "Error, syntax is person:setenergychangedcallback(function)\n"},
        {"setshieldbreakcallback", &PersonSim::mpShieldBreakCB,
         "Error, syntax is person:setshieldbreakcallback(function)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VM::VMObject* f = Function("cb1");
        Call(c.name, {Fn(f)});
        EXPECT_EQ(mpPerson->*c.held, f);
        // The count goes from 0 to 1 with the setter and back to 0 with nil. A count that stayed
        // up would keep the function from being collected, and one that was not raised would leave
        // the person with a dangling pointer.
        EXPECT_EQ(f->refCount, 1) << "locked while held";
        const unsigned errors = VM::ErrorCount();
        // The number is refused with one error, and the refusal must not drop the function already
        // held.
        Call(c.name, {Num(1)});
        EXPECT_EQ(VM::ErrorCount(), errors + 1);
        EXPECT_STREQ(VM::LastError(), c.message);
        EXPECT_EQ(mpPerson->*c.held, f) << "kept";
        Call(c.name, {Nil()});
        EXPECT_EQ(mpPerson->*c.held, nullptr);
        EXPECT_EQ(f->refCount, 0) << "unlocked";
    }
    // Both of "setxpcallbacks": a bad one is reported, the other still taken.
    VM::VMObject* hit = Function("xphit");
    const unsigned errors = VM::ErrorCount();
    // The number is in the attack callback's place and the function in the hit callback's. One
    // error is raised, and the two arguments are treated separately.
    Call("setxpcallbacks", {Num(2), Fn(hit)});
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_STREQ(VM::LastError(), "Error, syntax is person:setxpcallback(function, function)\n");
    EXPECT_EQ(mpPerson->mpXPAttackCB, nullptr);
    EXPECT_EQ(mpPerson->mpXPHitCB, hit);
    // The person's end lets go of what it holds.
    mpPerson->Destroy();
    EXPECT_EQ(hit->refCount, 0);
}

// The lookup table a script hands over is held while the person keeps it.
TEST_F(PersonScript, TheVoiceOverTableIsHeldUntilReplacedOrThePersonEnds) {
    VM::VMObject* a = VM::NewTable(nullptr);
    VM::VMObject* b = VM::NewTable(nullptr);
    VM::VarType ta{}, tb{};
    VM::SetTable(&ta, a);
    VM::SetTable(&tb, b);
    EXPECT_EQ(Call("setvolookup", {ta})->value, 0xDEADu) << "no result written";
    EXPECT_EQ(mpPerson->mpVOLookupTable, a);
    EXPECT_EQ(a->refCount, 1);
    Call("setvolookup", {tb});
    // Replacing the table has to unlock the old one as well as lock the new; the count of a falls
    // to 0 while that of b rises to 1.
    EXPECT_EQ(a->refCount, 0);
    EXPECT_EQ(b->refCount, 1);
    VM::CollectGarbage();
    EXPECT_EQ(b->kind, VM::KIND_TABLE) << "not collected while held";
    mpPerson->Destroy();
    EXPECT_EQ(b->refCount, 0);
}

TEST_F(PersonScript, PlayAnimAndBlendAnimEnterTheUserAnimationOrNot) {
    // playanim(anim, 2): the user animation with its loops, blend 5
    Call("playanim", {Udata("wave"), Num(2)});
    ASSERT_EQ(mpPerson->mnState, PS_USERANIM);
    EXPECT_EQ(u32(mpPerson->mnUserAnim), PersonKey("wave"));
    EXPECT_EQ(mpPerson->mnUserAnimLoops, 2);
    EXPECT_FLOAT_EQ(mpPerson->mfUserAnimBlend, 5.0f);
    // again without overwrite: nothing changes
    Call("playanim", {Udata("bow"), Num(1), Bool(false)});
    EXPECT_EQ(u32(mpPerson->mnUserAnim), PersonKey("wave"));
    // with overwrite it replaces it
    Call("playanim", {Udata("bow"), Num(1), Bool(true)});
    EXPECT_EQ(u32(mpPerson->mnUserAnim), PersonKey("bow"));
    // without arguments the animation is asked to stop
    mpPerson->mbUserAnimStop = 0;
    Call("playanim", {});
    EXPECT_EQ(mpPerson->mbUserAnimStop, 1);
    // a number is not an animation: reported, nothing happens
    const unsigned errors = VM::ErrorCount();
    Call("playanim", {Num(3)});
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_STREQ(VM::LastError(),
                 "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n");

    // blendanim(anim, 2): 30 / 2 a second; a blend time of 0 takes the default 5 (no infinite rate)
    Call("blendanim", {Udata("lean"), Num(2)});
    EXPECT_EQ(u32(mpPerson->mnUserAnim), PersonKey("lean"));
    EXPECT_FLOAT_EQ(mpPerson->mfUserAnimBlend, 15.0f);
    EXPECT_TRUE(mpPerson->TstFlag(PSF_BLEND_ANIM));
    Call("blendanim", {Udata("lean"), Num(0)});
    // The time 0 is replaced by 5 before the division, so the rate is 30 / 5 = 6.
    EXPECT_FLOAT_EQ(mpPerson->mfUserAnimBlend, 6.0f);
    // the stop request is refused for a blended animation
    mpPerson->mbUserAnimStop = 0;
    Call("playanim", {});
    EXPECT_EQ(mpPerson->mbUserAnimStop, 0);

    // in a refusing state nothing starts, but "blendanim" still sets its flag
    mpPerson->ExitState();
    // The state number is written directly and EnterState is not called, so nothing of the ledge
    // itself is set up. Only the bindings' test of the current state matters here.
    mpPerson->mnState = PS_LEDGE;
    // The earlier blendanim calls had set this flag; cleared, it shows that the refused call sets
    // it again.
    mpPerson->ClrFlag(PSF_BLEND_ANIM);
    Call("blendanim", {Udata("lean2"), Num(2)});
    EXPECT_EQ(mpPerson->mnState, PS_LEDGE);
    EXPECT_TRUE(mpPerson->TstFlag(PSF_BLEND_ANIM));
    Call("playanim", {Udata("wave")});
    EXPECT_EQ(mpPerson->mnState, PS_LEDGE);
}

// The end callback of "playanim" belongs to its animation: an animation that replaces it reports the
// replaced one's end with the replaced one's callback, a refused one leaves the callback in place, and
// each is called once, not again when a later user animation (another's) ends.
TEST_F(PersonScript, EachPlayAnimEndCallbackIsItsAnimationsOwnAndCalledOnce) {
    // The recorders are plain function pointers and cannot capture, so they need a static to write
    // to. It outlives the test, hence the clear before use.
    static std::string sEnded;
    sEnded.clear();
    const auto recorder = [](const char* key, VM::NativeFn fn) {
        return VM::NewFunction(PersonKey(key), 1, fn, nullptr);
    };
    VM::VMObject* wave = recorder("waveend", [](int, int) { sEnded += "wave "; });
    VM::VMObject* bow = recorder("bowend", [](int, int) { sEnded += "bow "; });
    VM::VMObject* nod = recorder("nodend", [](int, int) { sEnded += "nod "; });
    // End callbacks are queued and not run on the spot, so the queue is run before the record is
    // read. Reading also empties the record: each check sees only the callbacks since the last
    // one.
    const auto ended = [] {
        DScriptMgr::ExecuteDelayedCalls();
        const std::string s = sEnded;
        sEnded.clear();
        return s;
    };
    // Leaving the state is what ends the running user animation and queues its callback; idle then
    // gives the person a proper state for the next call.
    const auto toIdle = [&] {
        mpPerson->ExitState();
        mpPerson->EnterState(PS_IDLE);
    };

    Call("playanim", {Udata("wave"), Num(1), Bool(false), Fn(wave)});
    ASSERT_EQ(mpPerson->mnState, PS_USERANIM);
    Call("playanim", {Udata("nod"), Num(1), Bool(false), Fn(nod)}); // refused: wave plays on
    EXPECT_EQ(ended(), "");
    Call("playanim", {Udata("bow"), Num(1), Bool(true), Fn(bow)}); // replaces wave
    EXPECT_EQ(ended(), "wave ");
    toIdle();
    EXPECT_EQ(ended(), "bow ");
    // Started from code and not through the binding, so it has no callback of its own. If the
    // person still held the one for bow, it would be called a second time when this animation
    // ends.
    mpPerson->PlayUserAnim(int(PersonKey("idle2")), 0, 0, 1, 0, 5.0f); // not the script's
    toIdle();
    EXPECT_EQ(ended(), "");
    EXPECT_EQ(nod->refCount, 0) << "a refused animation's callback is not held";
    EXPECT_EQ(bow->refCount, 0) << "let go once called";
}

TEST_F(PersonScript, FreezeByScriptIsThawedOnlyByTheScript) {
    Call("freeze", {Bool(true)});
    EXPECT_TRUE(mpPerson->TstFlag(PSF_FROZEN));
    EXPECT_TRUE(mpPerson->TstFlag(PSF_SCRIPT_FROZEN));
    EXPECT_EQ(loco->freezes, 1);
    // Called directly on the person and not through the script. The second flag set by the binding
    // is what makes this thaw have no effect.
    mpPerson->Unfreeze(); // as a hit thaws
    EXPECT_TRUE(mpPerson->TstFlag(PSF_FROZEN)) << "a hit never thaws a script freeze";
    Call("freeze", {Bool(false)});
    EXPECT_FALSE(mpPerson->TstFlag(PSF_FROZEN));
    EXPECT_FALSE(mpPerson->TstFlag(PSF_SCRIPT_FROZEN));
}

// A table that holds no person: the bindings do nothing and answer nil.
// A value that is not a finite number (NaN, an infinity, a table, a name key, a string) changes
// nothing and is reported with the class's name; a person whose health was so refused still dies.
TEST_F(PersonScript, NumberSettersRefuseWhatIsNotAFiniteNumber) {
    const char* setters[] = {"sethealth",         "addhealth",          "addmaxhealth",        "setmaxenergy",
                             "addmaxenergy",      "setenergy",          "addenergy",           "setenergyregenrate",
                             "addenergyregenrate", "setdamagefactor",   "setdamagemultiplier", "setspeedfactor",
                             "setattackspeed",    "setscale"};
    VM::VarType table{}, text{};
    VM::SetTable(&table, VM::NewTable(nullptr));
    // A string of digits is refused too; the setters do not convert it to 2.
    VM::SetString(&text, VM::NewString("2"));
    const VM::VarType bad[] = {Num(std::numeric_limits<float>::quiet_NaN()),
                               Num(std::numeric_limits<float>::infinity()),
                               Num(-std::numeric_limits<float>::infinity()), table, Udata("health"), text};
    PersonSim* p = mpPerson;
    // Collects the fields these setters write, so one comparison shows that none of them moved. A
    // NaN that got through would fail it as well, since NaN is not equal even to itself.
    auto fields = [p] {
        return std::vector<float>{p->mfHealth,         p->mfMaxHealth,        p->mfEnergy,     p->mfMaxEnergy,
                                  p->mfEnergyRegenRate, p->mfDamageFactor,    p->mfDamageMultiplier,
                                  p->mfSpeedFactor,    p->mfAttackAnimSpeed, p->mfScale};
    };
    const std::vector<float> before = fields();
    // Fourteen setters with six bad values make 84 calls. Each must raise exactly one error, write
    // nil and leave all the fields as they were before the first.
    for (const char* name : setters)
        for (const VM::VarType& v : bad) {
            SCOPED_TRACE(std::string(name) + " " + VM::apzTypes[v.type]);
            const unsigned errors = VM::ErrorCount();
            const VM::VarType* r = Call(name, {v});
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->type, VM::TYPE_NIL);
            EXPECT_EQ(fields(), before);
            EXPECT_EQ(VM::ErrorCount(), errors + 1);
            EXPECT_NE(std::string(VM::LastError()).find("person_"), std::string::npos) << VM::LastError();
        }
    // Damage of 5 against a health of 1 ends at 0 or below. With a NaN in the health that
    // comparison could not come true, and the person could not die.
    p->Damage(5, 0, 0, 0);
    EXPECT_LE(p->mfHealth, 0.0f) << "the person can still die";
    // A key given as a number: one past an int's range is held within it, one that is no number reported.
    const unsigned errors = VM::ErrorCount();
    // 3e9 is above 2147483647, the largest int, but still a finite number, so it is limited
    // without an error. NaN has no nearest int and is reported.
    Call("setbreath", {Num(3e9f)});
    EXPECT_EQ(VM::ErrorCount(), errors);
    Call("setbreath", {Num(std::numeric_limits<float>::quiet_NaN())});
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
}

TEST_F(PersonScript, ASelfThatIsNoPersonDoesNothing) {
    VM::VMObject* fn = VM::GetTableVar(mpPerson->GetKestrelTable(), Cinder::Crc32("sethealth"))->Object();
    // The function comes from the real person's table, but self is a new, empty table, so the
    // binding finds no person behind it.
    VM::SetTable(VM::GetStack(0), VM::NewTable(nullptr));
    *VM::GetStack(1) = Num(0.25f);
    // Preset to a number so that the nil below must have been written by the call.
    VM::GetStack(40)->SetNumber(7);
    VM::Call(fn, 0, 2, 40);
    EXPECT_EQ(VM::GetStack(40)->type, VM::TYPE_NIL);
    EXPECT_FLOAT_EQ(mpPerson->mfHealth, 1);
}

// The attack's animation speed and its sounds' pace: the "sfxattack" group plays at the same speed.
TEST_F(PersonScript, SetAttackSpeedAlsoSetsTheAttackSoundsTimeScale) {
    SoundMgrScope scope;
    Cinder::Sound::SoundMgr* mgr = Cinder::Sound::SoundMgr_Get();
    ASSERT_NE(mgr, nullptr);
    // The group is registered here so that the binding has one to find by that name.
    mgr->RegisterGroup(Cinder::Crc32("sfxattack"));
    Cinder::Sound::SoundGroup* g = mgr->GetGroupByName(Cinder::Crc32("sfxattack"));
    ASSERT_NE(g, nullptr);
    // Faster, slower and back to 1: both values must follow each call, so neither one that sticks
    // nor one that multiplies up would pass.
    for (float speed : {2.0f, 0.5f, 1.0f}) {
        Call("setattackspeed", {Num(speed)});
        EXPECT_FLOAT_EQ(mpPerson->mfAttackAnimSpeed, speed);
        EXPECT_FLOAT_EQ(g->mvTimeScale, speed);
    }
}

} // namespace
