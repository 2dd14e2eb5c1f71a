// Hits and damage on a person: outcome factors, the results of a hit, damage by the descriptor's
// factors, killing hits, protection, knockdowns and sub-state reactions, freezes, regeneration, the
// hit animation choice, health and energy, and callbacks that end the person they are told about.
#include <cmath>

#include "combat/attack_attributes.h"
#include "character/person_hits_keys.h"
#include "combat/attack_definition.h"
#include "combat/attack_phantom_component.h"
#include "core/components/component_container.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"
#include "tests/character/person_fixture.h"
#include "tests/support/sound_env.h"

namespace person_hits_test {

namespace {

using namespace PersonHitKeys;

// Builds an attribute table from names, storing each name's CRC as the key and keeping the order
// of the list. Nothing checks the table's capacity here, so lists must stay short. The order
// matters to a test that looks at entries[0].
AttackAttributesTable Attrs(std::initializer_list<std::pair<const char*, float>> entries) {
    AttackAttributesTable t;
    for (auto& [name, factor] : entries)
        t.entries[t.count++] = {s32(PersonKey(name)), factor};
    return t;
}

// Each test starts with the six descriptors below loaded and picks one by name through Make. The
// expected numbers in the tests follow from these rows, so a changed factor, distance or time here
// has to be carried into their tables.
class PersonHits : public PersonFixture {
  protected:
    void SetUp() override {
        // The base class creates the descriptor manager and registers the "person" type, both of
        // which must exist before AddDescriptors is called at the end.
        PersonFixture::SetUp();
        DescXmlWriter w;
        w.Begin("person", "target");
        // The 0.5 here halves every direct damage done to "target", and the regeneration time of 3
        // is used only when a cheat flag allows regeneration.
        w.Row("health", {{"damagefactor", "0.5"}, {"hitSound", "ouch"}, {"timetoregen", "3"}});
        w.Row("stun", {{"stundamagefactor", "2"}});
        w.Row("knockdown", {{"knockdownTime", "1.5"}});
        // "target" has no plain hit entry for "behind", only one of type knockback. A plain blow
        // from behind therefore has to fall back on another direction, which the animation choice
        // test relies on.
        w.Row("hitAnimData", {{"hitDirection", "front"}, {"hitAnim", "h_front"}});
        w.Row("hitAnimData", {{"hitDirection", "left"}, {"hitAnim", "h_left"}});
        w.Row("hitAnimData", {{"hitDirection", "behind"},
                              {"hitType", "knockback"},
                              {"hitDist", "2"},
                              {"hitAnim", "h_kb_behind"}});
        w.Row("hitAnimData", {{"hitDirection", "right"}, {"hitDist", "1"}, {"hitAnim", "h_right"}});
        w.Row("hitAnimData", {{"hitDirection", "front"},
                              {"animMask", "lying"},
                              {"hitType", "ground"},
                              {"hitAnim", "h_ground"}});
        w.Row("hitAnimData", {{"animType", "death"}, {"hitDirection", "front"}, {"hitAnim", "d_front"}});
        w.Row("hitAnimData", {{"animType", "knockdown"}, {"hitDirection", "front"}, {"hitAnim", "kd_front"}});
        w.Row("hitAnimData", {{"animType", "block"},
                              {"hitDirection", "behind"},
                              {"hitType", "ground"},
                              {"hitDist", "1"},
                              {"hitAnim", "b_ground_behind"}});
        // The empty attribute makes this the melee type's own factor. It applies to every melee
        // hit, and the "strong" row multiplies on top of it: 2 x 3 = 6 for a strong melee hit.
        w.Row("attackoutcome", {{"type", "attack_melee"}, {"attribute", ""}, {"damagefactor", "2"}});
        w.Row("attackoutcome", {{"type", "attack_melee"}, {"attribute", "strong"}, {"damagefactor", "3"}});
        // An attribute factor of 0 makes the person immune: a hit carrying "fire" is answered as
        // if the person were protected.
        w.Row("attackoutcome", {{"type", "all"}, {"attribute", "fire"}, {"attributefactor", "0"}});
        w.End();
        // "plain" has no outcome rows, so its factors are 1. It also serves as the attacker and as
        // the next life of a pooled person.
        w.Begin("person", "plain");
        w.Row("hitAnimData", {{"hitDirection", "front"}, {"hitAnim", "p_front"}});
        w.End();
        w.Begin("person", "regen");
        w.Row("health", {{"enableregenerate", "on"}, {"timetoregen", "4"}, {"adjustment", "0.01"}});
        w.End();
        w.Begin("person", "substate");
        w.Row("health", {{"ishitsubstate", "on"}});
        w.End();
        w.Begin("person", "outcomes");
        w.Row("attackoutcome",
              {{"type", "attack_melee"}, {"attribute", ""}, {"damagefactor", "2"}, {"attributefactor", "3"}});
        w.Row("attackoutcome",
              {{"type", "all"}, {"attribute", "fire"}, {"damagefactor", "0.5"}, {"attributefactor", "0"}});
        w.Row("attackoutcome", {{"attribute", "stun"}, {"damagefactor", "4"}});
        w.End();
        w.Begin("person", "scripted");
        // Names a script function to be called for a hit. The tests that use this descriptor
        // register "on_attribute" themselves before hitting.
        w.Row("attackoutcomes", {{"attackcallback", "on_attribute"}});
        w.End();
        // The count must equal the number of Begin blocks above, because AddDescriptors asserts
        // how many were read.
        AddDescriptors(w, 6);
    }
    // A blow with the usual defaults: melee, no attributes, travelling toward -z. The person faces
    // +z, so it lands on the front. The return value is HitByAttack's result, 1 for a hit that was
    // taken.
    int Hit(float damage, const AttackAttributesTable* attrs = nullptr, s32 type = kAttackMelee,
            V_t dir = V_t{{0, 0, -1}}) {
        return mpPerson->HitByAttack(&dir, damage, attrs, type, 0, 0, nullptr, nullptr, 0);
    }
};

TEST_F(PersonHits, OutcomeFactorsMultiplyTheMatchingEntries) {
    Make("outcomes");
    struct Case {
        const char* type;
        const char* attribute;
        float damage, attribute_;
        int found;
    };
    constexpr s32 none = -1;
    const auto key = [](const char* n) { return n ? s32(PersonKey(n)) : none; };
    // The unset pair shows the multiplication. The melee row gives 2 and 3, the "all" row 0.5 and
    // 0, and the stun row is left out, so the damage factor is 2 x 0.5 = 1 and the attribute
    // factor 3 x 0 = 0. A damage factor of 1 there does not mean that nothing matched, which is
    // why found is checked separately.
    const Case cases[] = {
        {"attack_melee", "", 2, 3, 1},        // the attack type's own entry (attribute 0)
        {"attack_range", "fire", 0.5f, 0, 1}, // "all" matches every attack type
        {"attack_melee", "fire", 0.5f, 0, 1},
        {nullptr, "stun", 4, 1, 1}, // an unset type matches only an asked type of -1
        {"attack_melee", "stun", 1, 1, 0},
        {nullptr, nullptr, 1, 0, 1}, // -1, -1: the unset entry is skipped, the others match
        {"attack_range", "", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type ? c.type : "-1") + "/" + (c.attribute ? c.attribute : "-1"));
        // Neither 0 nor 1, so a call that leaves found unwritten fails.
        int found = -7;
        EXPECT_FLOAT_EQ(mpPerson->GetDamageFactor(key(c.type), key(c.attribute)), c.damage);
        EXPECT_FLOAT_EQ(mpPerson->GetAttributeFactor(key(c.type), key(c.attribute), &found), c.attribute_);
        EXPECT_EQ(found, c.found);
    }
    // Make creates the life on the same object, so the old life has to be ended first.
    mpPerson->Destroy();
    Make("plain");
    // Starts at 1 to show that a person without outcome rows writes 0 into it.
    int found = 1;
    EXPECT_EQ(mpPerson->GetDamageFactor(kAttackMelee, 0), 1.0f);
    EXPECT_EQ(mpPerson->GetAttributeFactor(-1, -1, &found), 1.0f);
    EXPECT_EQ(found, 0);
}

TEST_F(PersonHits, ResultsOfHitsThatDoNoDamage) {
    struct Case {
        const char* what;
        u64 flags;
        s32 state;
        float damage;
        AttackAttributesTable attrs;
        s32 type;
        int deflectable, result;
    };
    // The results told apart here are 0 blocked, 1 taken or ignored, 2 deflected, 3 protected and
    // 4 intangible. A dead person gives 1 although nothing happens, so 1 alone does not prove
    // damage. Protection is answered before blocking: a protected person who blocks gets 3, or 2
    // when the attack can be deflected, and not 0.
    const Case cases[] = {
        {"damage -1 exactly", 0, PS_IDLE, -1.0f, {}, kAttackMelee, 0, 1},
        {"intangible", PSF_INTANGIBLE, PS_IDLE, 1, Attrs({{"unblockable", 1}}), kAttackMelee, 0, 4},
        {"super armour", PSF_SUPER_ARMOUR, PS_IDLE, 1, {}, kAttackMelee, 0, 3},
        {"damage immune", PSF_DAMAGE_IMMUNE, PS_IDLE, 1, {}, kAttackMelee, 0, 3},
        {"hit invulnerable", PSF_HIT_INVULNERABLE, PS_IDLE, 1, {}, kAttackMelee, 0, 3},
        {"invulnerable", PSF_INVULNERABLE, PS_IDLE, 1, {}, kAttackMelee, 0, 3},
        {"protected, blocking, deflected", PSF_INVULNERABLE, PS_BLOCK, 1, {}, kAttackRange, 1, 2},
        {"protected, blocking, not deflectable", PSF_INVULNERABLE, PS_BLOCK, 1, {}, kAttackRange, 0, 3},
        {"immune to fire", 0, PS_IDLE, 1, Attrs({{"fire", 1}}), kAttackRange, 0, 3},
        {"blocked", 0, PS_BLOCK, 1, {}, kAttackMelee, 0, 0},
        {"dead", 0, PS_DEAD, 1, {}, kAttackMelee, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make("target");
        mpPerson->SetFlag(c.flags);
        mpPerson->mnState = c.state;
        // Set for each blocking row, so the two protected ones differ only in whether the attack
        // itself can be deflected.
        mpPerson->mbCanDeflect = c.state == PS_BLOCK; // the first moments of a block
        V_t dir{{0, 0, -1}};
        EXPECT_EQ(
            mpPerson->HitByAttack(&dir, c.damage, &c.attrs, c.type, 0, 0, nullptr, nullptr, c.deflectable),
            c.result);
        // Whatever the result, neither health nor state may move; Make starts each life at health
        // 1.
        EXPECT_FLOAT_EQ(mpPerson->mfHealth, 1);
        EXPECT_EQ(mpPerson->mnState, c.state);
        mpPerson->Destroy();
    }
}

TEST_F(PersonHits, DamageTakesTheDescriptorsFactors) {
    struct Case {
        const char* what;
        s32 state;
        AttackAttributesTable attrs;
        s32 type;
        float health;
    };
    // In numbers the rows expect 0.9, 0.95, 0.8, 0.7 and 1. The stunned row gains a further 2 from
    // "stundamagefactor", and the strong row a further 3 from its attribute.
    const Case cases[] = {
        // 1 - damage x health "damagefactor" 0.5 x the attack type's outcome factor
        {"melee", PS_IDLE, {}, kAttackMelee, 1 - 0.1f * 0.5f * 2},
        {"range has no outcome entry", PS_IDLE, {}, kAttackRange, 1 - 0.1f * 0.5f},
        {"stunned", PS_STUNNED, {}, kAttackMelee, 1 - 0.1f * 0.5f * 2 * 2},
        {"strong", PS_IDLE, Attrs({{"strong", 1}}), kAttackMelee, 1 - 0.1f * 0.5f * 2 * 3},
        // a burning hit carries its damage in the effect's phantoms: no direct damage
        {"burning", PS_IDLE, Attrs({{"acid", 2}, {"strong", 1}}), kAttackMelee, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make("target");
        mpPerson->mnState = c.state;
        EXPECT_EQ(Hit(0.1f, &c.attrs, c.type), 1);
        EXPECT_NEAR(mpPerson->mfHealth, c.health, 1e-6);
        EXPECT_EQ(mpPerson->mnLastDamageType, c.type);
        // Only the burning row has acid as its first entry. Its factor is not multiplied into the
        // damage but kept as the strength of the effect.
        if (c.attrs.count && c.attrs.entries[0].key == kAcid) {
            EXPECT_FLOAT_EQ(mpPerson->mfAttributeEffectValue, 2);
        }
        mpPerson->Destroy();
    }
}

// A container of the test's own components, placed under a parent.
class Holder : public ComponentContainer {
  public:
    // Handing the parent to the base class is what links the holder into the tree that the
    // multiplier is passed down.
    explicit Holder(ComponentContainer* parent)
        : ComponentContainer(&kIdentity, nullptr, nullptr, nullptr, 0, parent, 0, 0, 0, 0) {}
    // The holder owns its components: whatever is pushed into comps must come from new and must
    // not be deleted elsewhere.
    ~Holder() override {
        for (Component* c : comps)
            delete c;
    }
    u32 GetNumComponents() override { return u32(comps.size()); }
    // An index past the end gives null and not an error.
    Component* GetComponent(unsigned i) override { return i < comps.size() ? comps[i] : nullptr; }
    AttackPhantomComponent* Phantom() {
        auto* p = new AttackPhantomComponent(0, this);
        comps.push_back(p);
        return p;
    }
    std::vector<Component*> comps;
    // Static because its address goes to the base constructor, which runs before this class's own
    // members are initialised.
    static const Mtx_t kIdentity;
};
const Mtx_t Holder::kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

TEST(PersonAttributeEffects, TheDamageMultiplierReachesTheFirstTenPhantomsOfEachContainerInTheTree) {
    auto* root = new Holder(nullptr);
    auto* child = new Holder(root);
    auto* grandchild = new Holder(child);
    std::vector<AttackPhantomComponent*> rootPhantoms;
    // A component that is no phantom comes first. The phantoms then sit at indexes 1 to 12, and
    // since the first ten of them are still reached, the limit counts phantoms, not components.
    root->comps.push_back(new Component(0, root));
    for (int i = 0; i < 12; ++i)
        rootPhantoms.push_back(root->Phantom());
    AttackPhantomComponent* c1 = child->Phantom();
    AttackPhantomComponent* g1 = grandchild->Phantom();
    PersonSim::SetAttackPhantomDmgMult(root, 0.5f);
    // Phantoms 0 to 9 take 0.5 and the last two keep 1. The root using up its ten does not stop
    // the child and grandchild from being reached, so each container has a count of its own.
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(rootPhantoms[size_t(i)]->mfDmgMultiplier, i < 10 ? 0.5f : 1.0f) << i;
    EXPECT_FLOAT_EQ(c1->mfDmgMultiplier, 0.5f);
    EXPECT_FLOAT_EQ(g1->mfDmgMultiplier, 0.5f);
    // Deleted from the leaf upward, so that each parent outlives the containers placed under it.
    delete grandchild;
    delete child;
    delete root;
}

TEST_F(PersonHits, AKillingHitSetsTheDeathCauseUnlessItHasNone) {
    struct Case {
        const char* what;
        s32 type;
        u64 flags;
        s32 deathType, state, deathAnim;
    };
    // Only a known death type on a person who may die gives a cause, and with it PS_DEAD and the
    // death animation. The other rows also bring health to 0 but leave the person alive in its
    // state.
    const Case cases[] = {
        {"melee", kAttackMelee, 0, kAttackMelee, PS_DEAD, s32(PersonKey("d_front"))},
        {"no type", 0, 0, 0, PS_HIT, 0},
        {"not a death type", s32(PersonKey("attack_tickle")), 0, 0, PS_HIT, 0},
        {"cannot die", kAttackMelee, PSF_NO_DIE, 0, PS_HIT, 0},
    };
    SoundTestEnv sounds({"ouch"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make("target");
        mpPerson->SetFlag(c.flags);
        // Low enough for every row to kill: a damage of 1 becomes 0.5 without an outcome factor
        // and 1 with melee's factor of 2. Health stops at 0 and does not go below.
        mpPerson->mfHealth = 0.05f;
        // Empties the list first, so that the later check sees only the sounds of this hit.
        sounds.TakeStarted();
        EXPECT_EQ(Hit(1, nullptr, c.type), 1);
        EXPECT_EQ(mpPerson->mnDeathType, c.deathType);
        // The table's state only separates dead from not dead: a row saying PS_HIT expects the
        // person to have stayed idle.
        EXPECT_EQ(mpPerson->mnState,
                  c.state == PS_DEAD ? PS_DEAD : PS_IDLE); // no reaction after a killing hit
        EXPECT_EQ(mpPerson->mnDeathAnim, c.deathAnim);
        EXPECT_FLOAT_EQ(mpPerson->mfHealth, 0);
        EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"ouch"}); // "hitSound" plays all the same
        mpPerson->Destroy();
    }
    // A pending death type is cleared by a killing hit without a type.
    Make("target");
    // The person is already being thrown back with a cause waiting. The untyped hit has to take
    // that cause away, not leave the old one standing.
    mpPerson->mfHealth = 0.05f;
    mpPerson->mnDeathType = kAttackRange;
    mpPerson->mnState = PS_KNOCKBACK;
    Hit(1, nullptr, 0);
    EXPECT_EQ(mpPerson->mnDeathType, 0);
}

TEST_F(PersonHits, ProtectionFlagsKeepHealthAndDeath) {
    for (u64 flag : {PSF_DAMAGE_IMMUNE, PSF_HIT_INVULNERABLE, PSF_INVULNERABLE}) {
        SCOPED_TRACE(flag);
        Make("target");
        mpPerson->SetFlag(flag);
        // Damage is called directly, past HitByAttack, so the flags have to be honoured here as
        // well. A refused call leaves no trace: no damage type and no start of regeneration.
        mpPerson->Damage(0.5f, kAttackMelee, 0.075f, 0.12f);
        EXPECT_FLOAT_EQ(mpPerson->mfHealth, 1);
        EXPECT_EQ(mpPerson->mnLastDamageType, 0);
        EXPECT_FALSE(mpPerson->TstFlag(PSF_REGENERATING));
        // Kill is held off by the same flags. With no cause recorded, CheckForDeath finds nothing
        // to do and returns 0.
        mpPerson->Kill(kAttackMelee);
        EXPECT_EQ(mpPerson->mnDeathType, 0);
        EXPECT_EQ(mpPerson->CheckForDeath(), 0);
        mpPerson->Destroy();
    }
    Make("target");
    // Without protection Kill records the cause, and after CheckForDeath has returned 1 the person
    // is in PS_DEAD.
    mpPerson->Kill(kAttackBottomlessPit);
    EXPECT_EQ(mpPerson->mnDeathType, kAttackBottomlessPit);
    EXPECT_EQ(mpPerson->CheckForDeath(), 1);
    EXPECT_EQ(mpPerson->mnState, PS_DEAD);
}

TEST_F(PersonHits, KnockdownsEnterTheHitStateWhereOtherReactionsPlayAsSubStates) {
    struct Case {
        const char* what;
        const char* desc;
        s32 state, subState;
        u64 flags;
        int animMask, knockdown;
        int entered, wantState, wantSubState;
    };
    // The reactions that play as sub-states stay in their state; a person without a Character to play
    // the masked animation is refused the sub-state itself.
    const Case cases[] = {
        {"idle", "target", PS_IDLE, 0, 0, 0, 0, 1, PS_HIT, 0},
        {"hit sub-state running", "target", PS_IDLE, PSS_HIT, 0, 0, 0, 0, PS_IDLE, PSS_HIT},
        {"hit sub-state, knockdown", "target", PS_IDLE, PSS_HIT, 0, 0, 1, 1, PS_HIT, PSS_HIT},
        {"prone with a mask", "target", PS_PRONE, 0, PSF_PRONE, 5, 0, 0, PS_PRONE, 0},
        {"sub-state person", "substate", PS_IDLE, 0, 0, 0, 1, 0, PS_IDLE, 0},
        {"stunned", "target", PS_STUNNED, 0, 0, 0, 0, 0, PS_STUNNED, 0},
        {"dead", "target", PS_DEAD, 0, 0, 0, 1, 0, PS_DEAD, 0},
        {"being hit, no flash", "target", PS_HIT, 0, 0, 0, 0, 0, PS_HIT, 0},
        {"blocking", "target", PS_BLOCK, 0, 0, 0, 0, 0, PS_BLOCK, 0},
        {"blocking, knockdown", "target", PS_BLOCK, 0, 0, 0, 1, 1, PS_HIT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.desc);
        mpPerson->mnState = c.state;
        mpPerson->mnSubState = c.subState;
        // Cleared before the row's own flags are set, because the row for a person already being
        // hit depends on the flash being off.
        mpPerson->ClrFlag(PSF_HIT_FLASH);
        mpPerson->SetFlag(c.flags);
        const V_t dir{{1, 0, 0}};
        // The 7 is no real animation key; it only has to come back in mnHitAnim, as the 0.5 does
        // in mfHitDist.
        EXPECT_EQ(mpPerson->DoHit(7, c.animMask, 0.5f, &dir, 0, 1, c.knockdown, 1, 0), c.entered);
        EXPECT_EQ(mpPerson->mnState, c.wantState);
        EXPECT_EQ(mpPerson->mnSubState, c.wantSubState);
        if (c.entered && c.wantState == PS_HIT) {
            EXPECT_EQ(mpPerson->mnHitAnim, 7);
            EXPECT_EQ(mpPerson->mbHitKnockdown, c.knockdown);
            EXPECT_FLOAT_EQ(mpPerson->mfHitDist, 0.5f);
            // The blow travels toward +x, and angle 0 faces +x, so facing against it means half a
            // turn.
            EXPECT_NEAR(mpPerson->mfAngle, float(M_PI), 1e-6); // faces against the hit
        }
        mpPerson->mnState = PS_IDLE;
        mpPerson->Destroy();
    }

    // Through a hit: the "knockdown" attribute asks for the knockdown animation and time.
    Make("target");
    // The attribute's value is the lying time: 2.5 s replaces the descriptor's 1.5. The animation
    // comes from the row of type "knockdown", not from the plain front entry.
    const AttackAttributesTable kd = Attrs({{"knockdown", 2.5f}});
    Hit(0.1f, &kd);
    EXPECT_EQ(mpPerson->mnState, PS_HIT);
    EXPECT_EQ(mpPerson->mbHitKnockdown, 1);
    EXPECT_FLOAT_EQ(mpPerson->mfKnockdownTime, 2.5f);
    EXPECT_EQ(mpPerson->mnHitAnim, s32(PersonKey("kd_front")));
    mpPerson->Destroy();

    // Stability running out knocks down for the descriptor's time; the stun that came with it is skipped.
    Make("target");
    // Losing 10 is more than the person has. Afterwards mfStability reads 1 again, so the next
    // blow does not knock down at once.
    const AttackAttributesTable st = Attrs({{"stability", 10}, {"stun", 3}});
    Hit(0.1f, &st);
    EXPECT_EQ(mpPerson->mnState, PS_HIT);
    EXPECT_EQ(mpPerson->mbHitKnockdown, 1);
    EXPECT_FLOAT_EQ(mpPerson->mfKnockdownTime, 1.5f);
    EXPECT_FLOAT_EQ(mpPerson->mfStability, 1);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_STUN_REQUESTED));
    mpPerson->Destroy();

    // A stun asks the frame update for the stunned state and plays no hit reaction.
    Make("target");
    // The hit only leaves a flag and a time behind. No frame runs in this test, so mnState is
    // still idle.
    const AttackAttributesTable stun = Attrs({{"dizzy", 1}, {"stun", 3}});
    Hit(0.1f, &stun);
    EXPECT_TRUE(mpPerson->TstFlag(PSF_STUN_REQUESTED));
    EXPECT_FLOAT_EQ(mpPerson->mfStunTime, 3);
    EXPECT_FLOAT_EQ(mpPerson->mfStunAnimParam, 5);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
}

TEST_F(PersonHits, ALaserReactionHoldsOffFurtherReactionsAndAMagnetPullsByKind) {
    Make("target");
    Hit(0.1f, nullptr, kAttackLaser);
    EXPECT_EQ(mpPerson->mnState, PS_HIT);
    EXPECT_TRUE(mpPerson->TstFlag(PSF_HIT_REACTING | PSF_LASER_HIT));
    // Taken out of PS_HIT by hand while the flags stay set. The missing second reaction is then
    // due to the flags and not to a hit state still in progress.
    mpPerson->mnState = PS_IDLE;
    const float health = mpPerson->mfHealth;
    Hit(0.1f); // still damages, but no reaction follows
    EXPECT_LT(mpPerson->mfHealth, health);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
    mpPerson->Destroy();

    // A magnet stuns a non-player for one frame toward the hit point; a player is only pushed there.
    const AttackAttributesTable magnet = Attrs({{"magnet", 3}});
    for (int player : {0, 1}) {
        SCOPED_TRACE(player);
        Make("target", player);
        // No update has run, so the frame time is supplied here; the stun below takes it as its
        // whole length.
        mpPerson->mfFrameTime = 1.0f / 30;
        // The blow travels toward -z but the hit point lies at +z, so the sign of the pull shows
        // that the point counts and not the blow's direction.
        V_t dir{{0, 0, -1}}, at{{0, 0, 2}};
        mpPerson->HitByAttack(&dir, 0, &magnet, kAttackMelee, 0, 0, &at, nullptr, 0);
        EXPECT_EQ(mpPerson->TstFlag(PSF_STUN_REQUESTED), player == 0);
        if (player == 0) {
            EXPECT_FLOAT_EQ(mpPerson->mfStunTime, 1.0f / 30);
            EXPECT_FLOAT_EQ(mpPerson->mfStunPull, 3);
            EXPECT_FLOAT_EQ(mpPerson->mvStunPullPos.z, 2);
            EXPECT_FLOAT_EQ(loco->change.z, 0);
        } else {
            // The unit direction to the point times the magnet's 3. For a non-player the same 3
            // goes into mfStunPull, and the motion model is left alone.
            EXPECT_FLOAT_EQ(loco->change.z, 3);
        }
        mpPerson->Destroy();
    }
}

TEST_F(PersonHits, AnAttackInTheAirOrACounterTakesNoDamageUnlessTheHitIsUnblockable) {
    AttackDefinition::AttackDefinitionDesc desc{};
    auto* attack = new AttackDefinition;
    // The definition points at the local desc, so rewriting desc.flags for each row changes the
    // attack without building a new one.
    attack->mpDesc = &desc;
    struct Case {
        const char* what;
        u32 flags;
        s32 phase;
        bool unblockable, damaged;
    };
    // Each air flag protects only in its own phase: 1 for in, 3 for travel, 5 for attack and 8 for
    // out. An in-phase flag seen during phase 3 therefore does not help. The second row shows that
    // "unblockable" gets through a counter.
    const Case cases[] = {
        {"a counter", AttackDefinition::AF_COUNTER, 5, false, false},
        {"a counter, unblockable hit", AttackDefinition::AF_COUNTER, 5, true, true},
        {"in phase in the air", AttackDefinition::AF_IN_IS_AIR, 1, false, false},
        {"travel phase in the air", AttackDefinition::AF_TRAVEL_IS_AIR, 3, false, false},
        {"attack phase in the air", AttackDefinition::AF_ATTACK_IS_AIR, 5, false, false},
        {"out phase in the air", AttackDefinition::AF_OUT_IS_AIR, 8, false, false},
        {"in the air in another phase", AttackDefinition::AF_IN_IS_AIR, 3, false, true},
        {"on the ground", 0, 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make("target");
        desc.flags = c.flags;
        mpPerson->mnSubState = PSS_ATTACK;
        mpPerson->mpAttackDef = attack;
        mpPerson->mnAttackSubState = c.phase;
        const AttackAttributesTable attrs =
            c.unblockable ? Attrs({{"unblockable", 1}}) : AttackAttributesTable{};
        // A ranged hit has no outcome factor on "target", so where damage is done, health falls to
        // 1 - 0.1 x 0.5 = 0.95.
        Hit(0.1f, &attrs, kAttackRange);
        EXPECT_EQ(mpPerson->mfHealth < 1, c.damaged);
        // All rows share one definition, which the test deletes at the end. It is taken back
        // before Destroy so that the ending person no longer refers to it.
        mpPerson->mpAttackDef = nullptr;
        mpPerson->mnSubState = 0;
        mpPerson->Destroy();
    }
    delete attack;
}

TEST_F(PersonHits, HittingAFrozenPersonDoublesTheDamageUnlessTheFreezeIsBriefOrNew) {
    struct Case {
        const char* what;
        u64 flags;
        AttackAttributesTable attrs;
        float health;
        bool frozenAfter;
        float freezeTime;
    };
    // Health after the blow at its plain strength, 0.9, and with the damage doubled, 0.8.
    const float once = 1 - 0.1f * 0.5f * 2;
    const float twice = 1 - 0.2f * 0.5f * 2;
    // A hit ends an ordinary freeze, while one set by script or a brief one goes on. A freeze that
    // comes with the hit does not double that same hit. A "freeze" of 0 does not mean no freeze
    // but the brief one of 0.25 s.
    const Case cases[] = {
        {"frozen", PSF_FROZEN, {}, twice, false, 0},
        {"frozen by script", PSF_FROZEN | PSF_SCRIPT_FROZEN, {}, twice, true, 0},
        {"briefly frozen", PSF_FROZEN | PSF_BRIEF_FREEZE, {}, once, true, 0},
        {"frozen by this hit", 0, Attrs({{"freeze", 2}}), once, true, 2},
        {"briefly frozen by this hit", 0, Attrs({{"freeze", 0}}), once, true, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make("target");
        mpPerson->SetFlag(c.flags);
        Hit(0.1f, &c.attrs);
        EXPECT_NEAR(mpPerson->mfHealth, c.health, 1e-6);
        EXPECT_EQ(mpPerson->TstFlag(PSF_FROZEN), c.frozenAfter);
        // A time of 0 in the table marks the rows where no new freeze begins. The motion model is
        // new for each life, so its count of 1 belongs to this hit alone.
        if (c.freezeTime > 0) {
            EXPECT_FLOAT_EQ(mpPerson->mfFreezeTime, c.freezeTime);
            EXPECT_EQ(loco->freezes, 1);
            EXPECT_EQ(mpPerson->TstFlag(PSF_BRIEF_FREEZE), c.freezeTime == 0.25f);
        }
        mpPerson->Destroy();
    }
}

TEST_F(PersonHits, DamageStartsRegenerationWhenAllowed) {
    struct Case {
        const char* desc;
        s32 cheats;
        bool regenerates;
        float delay;
    };
    // "regen" allows regeneration by itself and waits its 4 s. "target" does not, but with cheat
    // flags of 2 it regenerates after its own 3 s, and with 1 it does not.
    const Case cases[] = {{"regen", 0, true, 4}, {"target", 2, true, 3}, {"target", 1, false, 0}};
    using Cinder::Sound::SoundEmitter;
    SoundTestEnv sounds({"regen"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        Make(c.desc);
        mpPerson->mnCheatFlags = c.cheats;
        // Set partway so that the return to 100 can be seen; without regeneration the 103 has to
        // stay.
        mpPerson->mnRegenStep = 103;
        SoundEmitter::Start(int(Cinder::Crc32("regen").Value()), nullptr, nullptr, &mpPerson->mpRegenSound);
        // A copy of the event, because Damage clears the person's own pointer and the test must
        // still be able to ask whether the sound has stopped.
        FMOD::Event* regen = mpPerson->mpRegenSound;
        ASSERT_TRUE(SoundEmitter::IsPlaying(&regen));
        mpPerson->Damage(0.1f, kAttackRange, 0, 0);
        EXPECT_EQ(mpPerson->TstFlag(PSF_REGENERATING), c.regenerates);
        if (c.regenerates) {
            EXPECT_FLOAT_EQ(mpPerson->mfRegenDelay, c.delay);
            EXPECT_EQ(mpPerson->mnRegenStep, 100);
            EXPECT_EQ(mpPerson->mpRegenSound, nullptr);
            EXPECT_FALSE(SoundEmitter::IsPlaying(&regen));
        } else {
            EXPECT_EQ(mpPerson->mnRegenStep, 103);
            // Without regeneration the sound plays on, so the test stops it and clears the pointer
            // before the person ends.
            SoundEmitter::Stop(&mpPerson->mpRegenSound, 0);
            mpPerson->mpRegenSound = nullptr;
        }
        mpPerson->Destroy();
    }
}

TEST_F(PersonHits, TheHitAnimationIsChosenByDirectionTypeAndRank) {
    Make("target");
    const float r = std::sqrt(0.5f);
    struct Case {
        const char* what;
        V_t dir;
        const char* hitType;
        const char* animType;
        const char* anim;
        int ret;
        V_t out;
        float dist;
    };
    // The direction is that of the blow's travel, so -z meets the front. The return value is 1 for
    // an entry of the blow's own direction and 2 for a substitute. Direction and distance belong
    // together: the knockback row gives (0, 0, -1) and -2, whose product is +2 along z, away from
    // a blow that came from behind. In the last row (0, 0, 1) times -1 likewise points along the
    // blow.
    const Case cases[] = {
        {"from the front, its own direction", {{0, 0, -1}}, nullptr, "hit", "h_front", 1, {{0, 0, -1}}, 0},
        {"from behind: the side entry beats the opposite one",
         {{0, 0, 1}},
         nullptr,
         "hit",
         "h_left",
         2,
         {{0, 0, 1}},
         0},
        {"behind, knockback type", {{0, 0, 1}}, "knockback", "hit", "h_kb_behind", 1, {{0, 0, -1}}, -2},
        {"diagonal: fore-aft dominates on a tie", {{r, 0, r}}, nullptr, "hit", "h_right", 2, {{0, 0, 1}}, 1},
        {"forward part within 0.001 counts as front",
         {{0, 0, 0.0005f}},
         nullptr,
         "hit",
         "h_front",
         1,
         {{0, 0, -1}},
         0},
        {"only the opposite entry of the type",
         {{0, 0, -1}},
         "ground",
         "block",
         "b_ground_behind",
         2,
         {{0, 0, 1}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting values that no row expects, so an output left unwritten is noticed.
        int mask = -1, anim = -1;
        float dist = -9;
        V_t out{{9, 9, 9}};
        const s32 type = c.hitType ? s32(PersonKey(c.hitType)) : 0;
        EXPECT_EQ(mpPerson->GetHitAnim(&c.dir, type, mask, anim, dist, out, s32(PersonKey(c.animType))),
                  c.ret);
        EXPECT_EQ(anim, s32(PersonKey(c.anim)));
        EXPECT_FLOAT_EQ(dist, c.dist);
        EXPECT_NEAR(out.x, c.out.x, 1e-6);
        EXPECT_NEAR(out.z, c.out.z, 1e-6);
    }
    int mask, anim;
    float dist;
    V_t out;
    const V_t dir{{0, 0, -1}};
    // An unknown animation type finds nothing and returns 0. The outputs are uninitialised here
    // and must not be read after that.
    EXPECT_EQ(mpPerson->GetHitAnim(&dir, 0, mask, anim, dist, out, s32(PersonKey("nothing"))), 0);
}

TEST_F(PersonHits, HealthAndEnergyMoveByTheirRulesAndTellTheirCallbacks) {
    Make("regen"); // "adjustment" 0.01
    // Static so that the lambda needs no capture and can be turned into the plain function pointer
    // NewFunction takes. It keeps its contents between runs, so it is cleared first.
    static std::vector<float> told;
    told.clear();
    const auto record = [](int, int) { told.push_back(VM::GetNumber(0)); };
    VM::VMObject* fn = VM::NewFunction(PersonKey("told"), 1, +record, nullptr);
    VM::LockObject(fn);
    mpPerson->mpHealthChangedCB = fn;
    mpPerson->mpEnergyChangedCB = fn;
    mpPerson->mfMaxEnergy = 1;
    mpPerson->mfEnergy = 0.5f;
    struct Step {
        const char* what;
        int kind; // 0 health, 1 energy
        float value, want;
        bool tells;
    };
    // The steps build on each other. Health starts at 1, falls to 0.5 and on by 0.01 to 0.49;
    // setting 0.49 again is no change, so nothing is added and no one is told. Rising to 0.8 then
    // gives 0.81. Energy has no such adjustment and is only held between 0 and its maximum of 1.
    const Step steps[] = {
        {"a fall falls further", 0, 0.5f, 0.49f, true}, {"the same value again", 0, 0.49f, 0.49f, false},
        {"a rise rises further", 0, 0.8f, 0.81f, true}, {"energy above the maximum", 1, 3, 1, true},
        {"energy unchanged", 1, 1, 1, false},           {"energy below 0", 1, -2, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.kind == 0)
            mpPerson->SetHealth(s.value, 0.075f, 0.12f);
        else
            mpPerson->SetEnergy(s.value);
        EXPECT_NEAR(s.kind == 0 ? mpPerson->mfHealth : mpPerson->mfEnergy, s.want, 1e-6);
        told.clear();
        // The callbacks are queued, not run by the setters. Clearing the list just before this
        // point means that only the queued calls are counted.
        DScriptMgr::ExecuteDelayedCalls();
        ASSERT_EQ(told.size(), s.tells ? 1u : 0u);
        if (s.tells) { EXPECT_NEAR(told[0], s.want, 1e-6); }
    }
    // Health at 0 below zero is a rise: 0 + "adjustment".
    mpPerson->mfHealth = -0.5f;
    mpPerson->SetHealth(0, 0.075f, 0.12f);
    EXPECT_FLOAT_EQ(mpPerson->mfHealth, 0.01f);
    EXPECT_EQ(mpPerson->mnLastDamageType, 0);
    // A negative value records melee as the last damage type, where the rise before it left the
    // type at 0.
    mpPerson->SetHealth(-1, 0, 0);
    EXPECT_EQ(mpPerson->mnLastDamageType, kAttackMelee);
    // The last two changes were not followed by ExecuteDelayedCalls. The queue is flushed and the
    // person's pointers cleared before the function object is unlocked.
    DScriptMgr::Flush();
    mpPerson->mpHealthChangedCB = mpPerson->mpEnergyChangedCB = nullptr;
    VM::UnlockObject(fn);
}

TEST_F(PersonHits, DamageZonesHurtOnlyPersonsTheDescriptorLets) {
    DescXmlWriter w;
    w.Begin("person", "zoned");
    w.Row("health", {{"hurtbyzones", "on"}});
    w.End();
    AddDescriptors(w, 1);
    struct Step {
        float damage, period, timerBefore, timerAfter;
    };
    // Each step is compared with the damage the step before it left, so the order matters: the
    // second keeps its timer only because the first also set 0.2. A new period alone does not
    // restart the timer, and neither does a damage of 0.
    const Step steps[] = {
        {0.2f, 1, 0.7f, 0},    // a new damage: the first tick comes at the next update
        {0.2f, 2, 0.7f, 0.7f}, // the same damage again keeps the timer running
        {0.3f, 2, 0.4f, 0},
        {0, 0, 0.4f, 0.4f}, // leaving the zone
    };
    Make("zoned");
    for (const Step& s : steps) {
        // The timer is set by hand, as no update runs to advance it.
        mpPerson->mfDamageZoneTimer = s.timerBefore;
        mpPerson->SetDamageZone(s.damage, s.period);
        EXPECT_FLOAT_EQ(mpPerson->mfDamageZoneTimer, s.timerAfter);
        EXPECT_FLOAT_EQ(mpPerson->mfDamageZoneDamage, s.damage);
        EXPECT_FLOAT_EQ(mpPerson->mfDamageZonePeriod, s.period);
    }
    mpPerson->Destroy();
    Make("target");
    // "target" has no "hurtbyzones", so the request is dropped and the zone damage stays 0.
    mpPerson->SetDamageZone(0.5f, 1);
    EXPECT_FLOAT_EQ(mpPerson->mfDamageZoneDamage, 0);
}

TEST_F(PersonHits, ForceToIdleCallsBackOnceThePersonIsIdle) {
    Make("target");
    // Both are static because a lambda that becomes a plain function pointer cannot capture. The
    // state is noted inside the callback to prove that the person was already idle when called,
    // not just afterwards.
    static int calls;
    static s32 stateSeen;
    calls = 0;
    const auto cb = [](void* p) {
        ++calls;
        stateSeen = static_cast<PersonSim*>(p)->mnState;
    };
    struct Case {
        s32 state, subState;
        int calls;
        bool deferred;
    };
    // Idle and hit persons are called back at once, the latter also losing its attack sub-state. A
    // push box defers the call, yet the sub-state is cleared there too.
    const Case cases[] = {{PS_IDLE, 0, 1, false}, {PS_HIT, PSS_ATTACK, 1, false}, {PS_PUSHBOX, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        calls = 0;
        stateSeen = -2;
        mpPerson->mnState = c.state;
        mpPerson->mnSubState = c.subState;
        mpPerson->ForceToIdle(+cb, mpPerson);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(mpPerson->mnSubState, 0);
        if (c.deferred) {
            EXPECT_EQ(mpPerson->mnState, PS_PUSHBOX); // the push box lets go first
            // The unary plus turns the lambda into a function pointer, which is the form that can
            // be compared with the stored one.
            EXPECT_EQ(mpPerson->mpDeferredIdleCB, +cb);
            EXPECT_EQ(mpPerson->mpDeferredIdleData, mpPerson);
        } else {
            EXPECT_EQ(stateSeen, PS_IDLE);
            EXPECT_EQ(mpPerson->mnState, PS_IDLE);
        }
    }
    mpPerson->mnState = PS_RUN;
    // A null callback is allowed: the person still goes idle, and mnPrevState tells which state it
    // came from.
    mpPerson->ForceToIdle(nullptr, nullptr);
    EXPECT_EQ(mpPerson->mnState, PS_IDLE);
    EXPECT_EQ(mpPerson->mnPrevState, PS_RUN);
}

TEST_F(PersonHits, ANewLifeHoldsNoIdleCallbackTheLastOneLeftWaiting) {
    Make("target");
    mpPerson->mnState = PS_PUSHBOX;
    mpPerson->ForceToIdle([](void*) {}, mpPerson);
    ASSERT_NE(mpPerson->mpDeferredIdleCB, nullptr); // waiting for the push box to let go
    mpPerson->Destroy();
    Make("target");
    // The next life begins on the same object, so a pointer left over would later call back for a
    // person that no longer exists in that form.
    EXPECT_EQ(mpPerson->mpDeferredIdleCB, nullptr);
    EXPECT_EQ(mpPerson->mpDeferredIdleData, nullptr);
}

// Callbacks that end the person: the road stops at once and nothing reads the freed person.
PersonSim* gVictim = nullptr;
void EndVictim(int, int) {
    // The callback may come more than once for a single hit, as with two attributes. After the
    // first call the pointer is null and the later ones do nothing.
    if (!gVictim) return;
    if (gVictim->mpHealthChangedCB) VM::UnlockObject(gVictim->mpHealthChangedCB);
    if (gVictim->mpXPHitCB) VM::UnlockObject(gVictim->mpXPHitCB);
    if (gVictim->mpXPAttackCB) VM::UnlockObject(gVictim->mpXPAttackCB);
    // The function objects were unlocked just above, so the pointers are cleared before Destroy
    // could come across them.
    gVictim->mpHealthChangedCB = gVictim->mpXPHitCB = gVictim->mpXPAttackCB = nullptr;
    gVictim->Destroy();
    delete gVictim;
    gVictim = nullptr;
}

TEST_F(PersonHits, CallbacksThatEndTheHitPersonLeaveItAlone) {
    DScriptMgr::AddFunction("on_attribute", 5, EndVictim, nullptr);
    VM::VMObject* end = VM::NewFunction(PersonKey("end_victim"), 0, EndVictim, nullptr);
    enum { kAttributeCallback, kXPHit, kHealthChanged };
    for (int how : {kAttributeCallback, kXPHit, kHealthChanged}) {
        SCOPED_TRACE(how);
        Make(how == kAttributeCallback ? "scripted" : "target");
        gVictim = mpPerson;
        // Without this TearDown would destroy and delete a person that the callback has already
        // freed.
        mpPerson = nullptr; // the callback owns it now
        if (how == kXPHit) {
            // EndVictim unlocks the function for each callback slot it finds filled, so every use
            // has to lock it anew.
            VM::LockObject(end);
            gVictim->mpXPHitCB = end;
        }
        if (how == kHealthChanged) {
            VM::LockObject(end);
            gVictim->mpHealthChangedCB = end;
        }
        // Two attributes leave the hit with work still to do after the callback, which is where a
        // freed person would be read.
        const AttackAttributesTable attrs = Attrs({{"knockback", 1}, {"stun", 2}});
        V_t dir{{0, 0, -1}};
        EXPECT_EQ(gVictim->HitByAttack(&dir, 0.1f, &attrs, kAttackMelee, 0, 0, nullptr, nullptr, 0), 1);
        // The attribute and experience callbacks run inside HitByAttack, so the person is gone
        // when it returns. The health callback is queued and needs the extra call.
        if (how == kHealthChanged) {
            ASSERT_NE(gVictim, nullptr); // queued, not yet run
            DScriptMgr::ExecuteDelayedCalls();
        }
        EXPECT_EQ(gVictim, nullptr);
        // Gives the fixture a person again, for the next round or for TearDown.
        mpPerson = new PersonSim;
    }

    // The attacker's experience callback ends the attacker; the knockback that follows does not read it.
    Make("target");
    gVictim = new PersonSim;
    const V_t pos{};
    gVictim->Create(&pos, 0, PersonSimDesc_Find(PersonKey("plain")), nullptr, 0, 0, 1, 1, 0, 0, nullptr,
                    nullptr, 0);
    VM::LockObject(end);
    gVictim->mpXPAttackCB = end;
    const AttackAttributesTable kb = Attrs({{"knockback", 1}});
    V_t dir{{0, 0, -1}};
    // The attacker is freed during the call, yet the blow must still count: the result is 1 and
    // the target is thrown back.
    EXPECT_EQ(mpPerson->HitByAttack(&dir, 0.1f, &kb, kAttackMelee, 0, 0, nullptr, gVictim, 0), 1);
    EXPECT_EQ(gVictim, nullptr);
    EXPECT_EQ(mpPerson->mnState, PS_KNOCKBACK) << "thrown back by the blow";
}

// A pooled person is not deleted when it ends: the pool hands the same object out again.
PersonSim* gPooled = nullptr;
bool gPoolRemakes = false;
float gMadeHealth = -1;
int gXPCalls = 0;
void EndPooled(int, int) {
    PersonSim* p = gPooled;
    // A person already ended is left alone, so a further call from the same hit does not end it
    // twice when it is not made again.
    if (!p || !p->mbCreated) return;
    p->Destroy();
    if (!gPoolRemakes) return;
    const V_t pos{};
    p->Create(&pos, 0, PersonSimDesc_Find(PersonKey("plain")), nullptr, 0, 0, 1, 1, 0, 0, nullptr, nullptr, 0);
    // Keeps the health the new life was given, so the test can tell it from a new life that then
    // took the old one's damage.
    gMadeHealth = p->mfHealth;
}
void CountXP(int, int) {
    ++gXPCalls;
}

TEST_F(PersonHits, ACallbackThatEndsAPooledPersonLeavesItsNextLifeAndItsAttackerAlone) {
    DScriptMgr::AddFunction("on_attribute", 5, EndPooled, nullptr);
    VM::VMObject* xp = VM::NewFunction(PersonKey("count_xp"), 0, CountXP, nullptr);
    const AttackAttributesTable attrs = Attrs({{"stun", 2}});
    V_t dir{{0, 0, -1}};

    // The hit person ends and is made again: the rest of the hit is not the new life's.
    Make("scripted");
    gPooled = mpPerson;
    gPoolRemakes = true;
    mpPerson->HitByAttack(&dir, 0.3f, &attrs, kAttackMelee, 0, 0, nullptr, nullptr, 0);
    // The pointer is still valid and the person is live again, so a check for null or for
    // mbCreated alone could not tell the two lives apart. The unchanged health and the absent stun
    // show that the rest of the hit was dropped.
    EXPECT_EQ(mpPerson->mbCreated, 1);
    EXPECT_FLOAT_EQ(mpPerson->mfHealth, gMadeHealth) << "no damage on the new life";
    EXPECT_FALSE(mpPerson->TstFlag(PSF_STUN_REQUESTED)) << "nor the old life's stun";
    EXPECT_NE(mpPerson->mnState, PS_HIT);
    mpPerson->Destroy();

    // The attacker ends (and is made again) in the hit's callback: it earns no experience for it.
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "made again" : "ended");
        Make("scripted");
        auto* attacker = new PersonSim;
        const V_t pos{{1, 0, 0}};
        attacker->Create(&pos, 0, PersonSimDesc_Find(PersonKey("plain")), nullptr, 0, 0, 1, 1, 0, 0, nullptr,
                         nullptr, 0);
        VM::LockObject(xp);
        attacker->mpXPAttackCB = xp;
        // This time the callback ends the attacker and not the person being hit, so the hit itself
        // has to run to its end.
        gPooled = attacker;
        gPoolRemakes = again;
        gXPCalls = 0;
        mpPerson->HitByAttack(&dir, 0.3f, &attrs, kAttackMelee, 0, 0, nullptr, attacker, 0);
        // No experience is counted in either round. The second is the harder one, since a live
        // person stands at the attacker's address again.
        EXPECT_EQ(gXPCalls, 0);
        EXPECT_TRUE(mpPerson->TstFlag(PSF_STUN_REQUESTED)) << "the hit person takes its hit";
        // Only the round that makes the attacker again leaves a life to end; in the other the
        // callback has already done it.
        if (attacker->mbCreated) attacker->Destroy();
        delete attacker;
        mpPerson->Destroy();
    }
    // The attacker it pointed to has been deleted, so a later call of EndPooled must find null.
    gPooled = nullptr;
}

} // namespace

} // namespace person_hits_test
