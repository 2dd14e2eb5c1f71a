// Breakable objects made from placed instances with pieces as child instances (each piece's body a
// kit body of a test component that answers to "physicaldynamic"), and flocks stepped by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/endian.h"
#include "core/eng_math.h"
#include "core/hash_tab.h"
#include "core/files/database.h"
#include "host/physkit/physkit.h"
#include "objects/level_component.h"
#include "physics/breakable_component.h"
#include "physics/physical_base_component.h"
#include "physics/flock_component.h"
#include "render/camera_manager.h"
#include "tests/core/components/component_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace {
// A piece's body: a 2 kg sphere made `delay` frames after the piece, out of any world.
struct PieceParams {
    u32 delay;
};
class PieceBody : public PhysicalBaseComponent {
  public:
    // With no parameter block the zero-initialised mParams stay, so the delay is 0 and the body
    // comes in the first Update.
    PieceBody(int name, ComponentContainer* c, const void* params) : PhysicalBaseComponent(name, c) {
        if (params) std::memcpy(&mParams, params, sizeof mParams);
    }
    ~PieceBody() override {
        // Drops the reference that came with new in Update; a piece destroyed while still waiting
        // has no body to release.
        if (mpBody) mpBody->removeReference();
    }
    // Answers with the hash of "physicaldynamic", not of the registered name "testpiecebody", so
    // that a lookup by that type finds this component. Bodies() relies on it for its cast.
    int GetType() override { return int(Cinder::Crc32("physicaldynamic").Value()); }
    void Update(float dt) override {
        Component::Update(dt);
        // The count is compared before it goes up: a delay of 0 makes the body in the first
        // Update, a delay of 2 in the third. Once the body exists the count stops, because the
        // second test is no longer reached.
        if (!mpBody && mvFrames++ >= int(mParams.delay)) {
            auto* shape = new hkpSphereShape(0.2f);
            hkpRigidBodyCinfo ci;
            ci.m_shape = shape;
            ci.m_mass = 2;
            // Without gravity, and with no world joined here, the velocities the tests read are
            // those the pushes gave.
            ci.m_gravityFactor = 0;
            mpBody = new hkpRigidBody(ci);
            // The body holds its own reference to the shape, so the one from new is given back
            // here.
            shape->removeReference();
        }
    }
    // Null until the delay has run out; this is the state in which a broken object has to wait for
    // a late piece.
    hkpRigidBody* GetRigidBody() const override { return mpBody; }
    PieceParams mParams{};
    hkpRigidBody* mpBody = nullptr;
    int mvFrames = 0;
};
// Lets an archetype set the delay by name: the int "delay" that Crate writes ends up in
// PieceParams::delay.
const ComponentStructDescEntry kPieceRows[1] = {LEVEL_ROW(PieceParams, delay, CFT_WORD)};
// Constructed during static initialisation, so the type name is known before a test parses an
// archetype that uses it.
LevelFactory<PieceBody> gPieceFact(Cinder::Crc32("testpiecebody"), sizeof(PieceParams), kPieceRows, 1);

struct Instance {
    // The key is copied before the body takes the writer's contents. It also names the dataset, so
    // two instances need different keys to get different dataset names.
    explicit Instance(RomInstanceWriter& w) : key(w.key) {
        DatasetWriter ds;
        ds.Part(DATASET_INSTANCE).Add(key, w.Take());
        // A non-fatal check, since googletest's fatal assertions cannot be used in a constructor.
        // A failed load is reported and the test goes on.
        EXPECT_NE(ComponentTest::Streams()->LoadDataset("inst" + std::to_string(key), ds.Build()), nullptr);
    }
    u32 key;
};

V_t gPlayer{};
// Read before a SetUp puts PlayerAt in its place, so that TearDown can restore the original
// function.
const V_t* (*const kDefaultPlayerPos)(int) = BreakableComponent::spPlayerPos;
// Ignores its argument and returns the address of gPlayer, so a test moves the player simply by
// assigning to that variable.
const V_t* PlayerAt(int) {
    return &gPlayer;
}

class Breakables : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        BreakableComponent::spPlayerPos = PlayerAt;
        gPlayer = V_t{};
        // Each test starts from the same point of the engine's random sequence, whatever ran
        // before it.
        eng::srand(7);
    }
    void TearDown() override {
        BreakableComponent::spPlayerPos = kDefaultPlayerPos;
        ComponentTest::TearDown();
    }

    static u32 K(const char* n) { return Cinder::Crc32(n).Value(); }
    // A breakable at (10, 0, 0) whose pieces stand at the given offsets, the i-th made `delays[i]`
    // frames late (-1: a piece without a body component).
    ComponentContainer* Crate(const std::vector<std::array<float, 3>>& at, const std::vector<int>& delays,
                              const std::string& breakable) {
        // Counts across all tests of the process, so archetype names, instance keys and dataset
        // names do not repeat when a test builds several crates. The third crate is "crate3" and
        // its first piece "piece3_0".
        static int n = 0;
        const std::string tag = std::to_string(++n);
        Archetypes("<archetype name=\"crate" + tag + "\" factory=\"breakable_collision\"><component name=\"b\" type=\"breakable\">" +
                   breakable + "</component></archetype>");
        std::vector<u32> keys;
        for (size_t i = 0; i < at.size(); ++i) {
            const std::string arch = "piece" + tag + "_" + std::to_string(i);
            Archetypes("<archetype name=\"" + arch + "\">" +
                       (delays[i] >= 0 ? "<component name=\"p\" type=\"testpiecebody\"><int name=\"delay\" value=\"" +
                                             std::to_string(delays[i]) + "\"/></component>"
                                       : std::string("<component name=\"t\" type=\"testcomp\"/>")) +
                       "</archetype>");
            RomInstanceWriter w;
            w.key = K(("piece_" + tag + "_" + std::to_string(i)).c_str());
            w.archetype = K(arch.c_str());
            w.position = at[i];
            // The pieces' datasets are loaded here, ahead of the crate that refers to them by key.
            pieces.emplace_back(new Instance(w));
            keys.push_back(w.key);
        }
        RomInstanceWriter w;
        w.key = K(("crate_" + tag).c_str());
        w.archetype = K(("crate" + tag).c_str());
        w.position = {10, 0, 0};
        // The crate knows its pieces by key, in the order of `at`. The children it later makes are
        // linked in reverse, which matters to whoever indexes the result of Bodies().
        w.Children(keys);
        crate.reset(new Instance(w));
        RomInstanceStr* e = RomInstanceStr::Create(crate->key, 0, 0);
        ComponentContainer* c = ComponentContainerMgr::CreateContainer(e, nullptr, 0, 1, nullptr, 0, 0);
        // The entry serves only to create the container and is given up here; the container stays
        // with the caller.
        e->Delete(0);
        return c;
    }
    static BreakableComponent* B(ComponentContainer* c) {
        // The cast is unchecked and rests on the type id alone.
        return static_cast<BreakableComponent*>(c->GetComponentByType(int(BreakableComponent::kTypeId)));
    }
    // Each frame is a sixtieth of a second, so 30 frames are half a second and 90 are one and a
    // half.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i)
            ComponentFactoryMgr::Update(1.0f / 60);
    }
    // Gives one entry per piece with a body component, in sibling order, so of n such pieces the
    // i-th placed is at n - 1 - i. An entry is null while its body is awaited. A piece without the
    // component is left out, which shifts the later indexes.
    static std::vector<hkpRigidBody*> Bodies(ComponentContainer* c) {
        std::vector<hkpRigidBody*> out;
        for (ComponentContainer* k = c->GetFirstChild(); k; k = k->GetNextSibling())
            if (auto* p = static_cast<PieceBody*>(k->GetComponentByType(int(Cinder::Crc32("physicaldynamic").Value()))))
                out.push_back(p->mpBody);
        return out;
    }
    std::vector<std::unique_ptr<Instance>> pieces;
    std::unique_ptr<Instance> crate;
};

// The expected numbers in the tests below come from these values: a hit of 10 along x at a hit
// factor of 0.5 adds 5, pieces go beyond 20 units, and the hidden timer runs for 1 second.
const char* kOut = "<crc32 name=\"breakmessage\" value=\"smash\"/><float name=\"outimpulse\" value=\"2\"/>"
                   "<float name=\"upimpulse\" value=\"3\"/><float name=\"hitfactor\" value=\"0.5\"/>"
                   "<float name=\"removedistance\" value=\"20\"/><float name=\"hiddendistance\" value=\"5\"/>"
                   "<float name=\"hiddentime\" value=\"1\"/>";
} // namespace

TEST_F(Breakables, PiecesAppearOnlyWhenItBreaksAndBreakingTwiceChangesNothing) {
    ComponentContainer* c = Crate({{1, 0, 0}, {0, 1, 0}}, {0, 0}, kOut);
    ASSERT_NE(c, nullptr);
    BreakableComponent* b = B(c);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c->GetFirstChild(), nullptr) << "no pieces while intact";
    // The x of 4 is what the last check looks for; the second hit has x = 0, so a hit vector
    // stored twice would show.
    const V_t hit{{4, 0, 0}};
    b->Break(&hit);
    int n = 0;
    for (ComponentContainer* k = c->GetFirstChild(); k; k = k->GetNextSibling())
        ++n;
    EXPECT_EQ(n, 2);
    EXPECT_NE(b->Flags() & BreakableComponent::BROKEN, 0u);
    // Breaking makes the pieces at once but leaves the pushes to later updates, and no frame has
    // run yet.
    EXPECT_EQ(b->Flags() & BreakableComponent::IMPULSES_DONE, 0u);
    const V_t other{{0, 0, 9}};
    b->Break(&other);
    // The configured break message is the other way to break the object, and it must be just as
    // harmless on one already broken.
    b->Message(int(K("smash")));
    n = 0;
    for (ComponentContainer* k = c->GetFirstChild(); k; k = k->GetNextSibling())
        ++n;
    EXPECT_EQ(n, 2) << "no new pieces";
    EXPECT_EQ(b->HitVector().x, 4.0f) << "hit vector unchanged";
}

TEST_F(Breakables, EachPieceIsPushedOnceOutwardUpAndWithTheHitAndALatePieceWhenItsBodyComes) {
    // piece 0 beside the origin along +z, piece 1 straight above it (no horizontal direction: +x),
    // piece 2 two frames late
    ComponentContainer* c = Crate({{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {0, 0, 2}, kOut);
    BreakableComponent* b = B(c);
    // A zero hit adds nothing, which leaves the outward and upward parts of the push to be seen
    // alone.
    const V_t hit{{0, 0, 0}};
    b->Break(&hit);
    Frames(2); // the bodies come in the first frame, their pushes in the next
    std::vector<hkpRigidBody*> bodies = Bodies(c);
    ASSERT_EQ(bodies.size(), 3u);
    int waiting = 0;
    for (hkpRigidBody* body : bodies) {
        if (!body) {
            ++waiting;
            continue;
        }
        const hkVector4 v = body->getLinearVelocity();
        EXPECT_GT(v(1), 0.0f) << "upward";
    }
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(b->Flags() & BreakableComponent::IMPULSES_DONE, 0u) << "still waiting for the late piece";
    // the sibling order is the newest first: piece 2, piece 1, piece 0
    const hkVector4 above = bodies[1]->getLinearVelocity();
    EXPECT_GT(above(0), 0.5f) << "the piece above is pushed along +x";
    EXPECT_NEAR(above(2), 0.0f, 1e-4f);
    const hkVector4 beside = bodies[2]->getLinearVelocity();
    EXPECT_GT(beside(2), 0.5f) << "away from the origin";
    // Takes away the first push, so that a second one would show as a velocity other than zero.
    bodies[1]->setLinearVelocity(hkVector4(0, 0, 0));
    // The late piece has had two updates. The first of these three makes its body, and the
    // remaining two leave room for the push.
    Frames(3);
    bodies = Bodies(c);
    ASSERT_NE(bodies[0], nullptr);
    // Piece 2 stands at -x of the crate, so its outward push is negative in x.
    EXPECT_LT(bodies[0]->getLinearVelocity()(0), -0.5f) << "the late piece gets its push then";
    EXPECT_EQ(bodies[1]->getLinearVelocity()(0), 0.0f) << "the others are not pushed again";
    EXPECT_NE(b->Flags() & BreakableComponent::IMPULSES_DONE, 0u);
}

TEST_F(Breakables, ByMessageThePiecesHaveNoHitPartAndAHitAddsItsShare) {
    for (const bool byHit : {false, true}) {
        // Seeding again inside the loop gives both runs the same random numbers, so they differ
        // only in how the crate was broken.
        eng::srand(11);
        // The piece stands along z, so its outward push has no x part and the x velocity shows the
        // share of the hit alone.
        ComponentContainer* c = Crate({{0, 0, 1}}, {0}, kOut);
        if (byHit) {
            const V_t hit{{10, 0, 0}};
            B(c)->Break(&hit);
        } else
            c->SendMsg(int(K("smash")), 0);
        Frames(2);
        const hkVector4 v = Bodies(c)[0]->getLinearVelocity();
        if (byHit)
            EXPECT_NEAR(v(0), 5.0f, 0.05f) << "half the hit vector";
        else
            EXPECT_NEAR(v(0), 0.0f, 1e-4f);
        // The container goes first, then the list of its piece instances, so the next round's
        // crate starts with an empty list.
        ComponentContainerMgr::DestroyContainer(c);
        pieces.clear();
    }
}

TEST_F(Breakables, PiecesGoWhenThePlayerIsFarOrAfterTimeOutOfSight) {
    struct Case {
        float player; // distance along x from the crate
        bool visible;
        int frames;
        bool removed;
    } cases[] = {
        {20.0f, false, 4, false},  // exactly at the removal distance: kept
        {20.5f, true, 4, true},    // beyond it (checked once the pushes are done, from the third frame)
        {10.0f, true, 120, false}, // seen: the hidden timer restarts
        {10.0f, false, 30, false}, // out of sight, not yet a second
        {10.0f, false, 90, true},  // out of sight for over a second
        {3.0f, false, 120, false}, // within the hidden distance
    };
    for (const Case& k : cases) {
        ComponentContainer* c = Crate({{0, 0, 1}}, {0}, kOut);
        B(c)->Break(nullptr);
        // The crate stands at x = 10, so a distance of 20 puts the player at x = 30. This is set
        // before the first frame after the break, so no update sees the previous case's position.
        gPlayer = V_t{{10 + k.player, 0, 0}};
        for (int i = 0; i < k.frames; ++i) {
            // Nothing is drawn in this test, so the flag that a draw would leave is set or cleared
            // by hand before each frame.
            if (k.visible)
                c->SetFlags(ComponentContainer::RENDERED);
            else
                c->ClearFlags(ComponentContainer::RENDERED);
            Frames(1);
        }
        // Worked through for the timer cases: 30 hidden frames are 0.5 s, short of the 1 s hidden
        // time, while 90 are 1.5 s and remove the pieces. At distance 3, inside the hidden
        // distance of 5, even 2 s out of sight keep them.
        EXPECT_EQ((B(c)->Flags() & BreakableComponent::PIECES_REMOVED) != 0, k.removed) << k.player << " " << k.frames;
        EXPECT_EQ(c->GetFirstChild() == nullptr, k.removed);
        ComponentContainerMgr::DestroyContainer(c);
        pieces.clear();
    }
}

TEST_F(Breakables, SavedBrokenLoadsWithoutPiecesAndIntactLoadsUnchanged) {
    ComponentContainer* c = Crate({{0, 0, 1}}, {0}, kOut);
    BreakableComponent* b = B(c);
    b->Break(nullptr);
    u8 word[4] = {};
    b->PersistenceSave(word);
    // The buffer was zeroed, so the 4 in the last byte was put there by the save.
    EXPECT_EQ(word[3], 4);
    // The reset takes away both the pieces and the broken state, so what is seen after the load
    // comes from the saved word.
    b->PersistenceReset();
    EXPECT_EQ(b->Flags() & BreakableComponent::BROKEN, 0u);
    EXPECT_EQ(c->GetFirstChild(), nullptr);
    b->PersistenceLoad(word);
    EXPECT_NE(b->Flags() & BreakableComponent::BROKEN, 0u);
    EXPECT_NE(b->Flags() & BreakableComponent::PIECES_REMOVED, 0u);
    EXPECT_EQ(c->GetFirstChild(), nullptr) << "no pieces, no impulse";
    const u8 zero[4] = {};
    b->PersistenceLoad(const_cast<u8*>(zero));
    // Compares the whole flag word: loading an intact state must also clear the BROKEN and
    // PIECES_REMOVED flags left by the load before it.
    EXPECT_EQ(b->Flags(), u32(BreakableComponent::IMPULSES_DONE));
    b->PersistenceLoad(const_cast<u8*>(zero));
    EXPECT_EQ(b->Flags(), u32(BreakableComponent::IMPULSES_DONE)) << "intact stays intact";
}

// Pieces past the 32nd (in sibling order) have no bit of the impulse mask: they get no push at all,
// however long another piece waits for its body, and do not keep the others waiting.
TEST_F(Breakables, PiecesPastTheThirtySecondAreNeverPushedWhileALatePieceWaits) {
    std::vector<std::array<float, 3>> at;
    std::vector<int> delays;
    for (int i = 0; i < 34; ++i) {
        // Steps of 0.18 rad take the last piece to 5.94 rad, just under a full circle, so no two
        // pieces share a place or a direction.
        const float a = float(i) * 0.18f;
        at.push_back({std::cos(a), 0, std::sin(a)});
        // Piece 20 gets its body in the fifth update. Siblings run newest first, so it is entry 33
        // - 20 = 13 in Bodies().
        delays.push_back(i == 20 ? 4 : 0);
    }
    ComponentContainer* c = Crate(at, delays, kOut);
    BreakableComponent* b = B(c);
    b->Break(nullptr);
    Frames(2);
    std::vector<hkpRigidBody*> bodies = Bodies(c);
    ASSERT_EQ(bodies.size(), 34u);
    for (size_t i = 0; i < 34; ++i) {
        // The late piece has no body yet and is skipped.
        if (!bodies[i]) continue;
        // Entries 32 and 33, which are pieces 1 and 0, lie past the mask and must still have no
        // upward speed.
        EXPECT_EQ(bodies[i]->getLinearVelocity()(1) > 0, i < 32) << i;
        // Cleared so that the second round of checks sees only pushes given from here on.
        bodies[i]->setLinearVelocity(hkVector4(0, 0, 0));
    }
    // With the two frames before, this makes seven: the late body comes in the fifth and two more
    // are left for its push.
    Frames(5);
    bodies = Bodies(c);
    EXPECT_NE(b->Flags() & BreakableComponent::IMPULSES_DONE, 0u);
    for (size_t i = 0; i < 34; ++i) {
        ASSERT_NE(bodies[i], nullptr);
        EXPECT_EQ(bodies[i]->getLinearVelocity()(1) > 0, i == 13) << i << ": only the late piece is pushed now";
    }
}

// ---- flocks ---------------------------------------------------------------------------------------

namespace {
struct Flock {
    // Must stay declared before f: members are initialised in order of declaration, and f is
    // constructed from the address of p.
    FlockParams p{};
    FlockComponent f;
    explicit Flock(int n, const char* mode = "flocking") : p(Make(n, mode)), f(0, nullptr, &p) {
        f.Init();
        f.SetBox(V_t{{0, 0, 0}}, V_t{{10, 10, 10}});
    }
    static FlockParams Make(int n, const char* mode) {
        // Fields not set below stay 0, among them attract, align, random and avoidplayer unless a
        // test changes them.
        FlockParams p{};
        p.isactive = 1;
        // The numbers 1, 2 and 3 are what the tests pass to Message() to start, stop and pause the
        // flock.
        p.startmessage = 1, p.stopmessage = 2, p.pausemessage = 3;
        p.number = u32(n);
        p.frametime = 0.1f;
        p.mindist = 2, p.repel = 0.5f, p.maxvel = 4, p.maxvertvel = 1, p.boxreturn = 0.25f;
        // The mode is kept as a hash, so any word can be given; "hover" makes a flock whose mode
        // is unknown.
        p.type = Cinder::Crc32(mode).Value();
        return p;
    }
};
} // namespace

TEST(FlockComponent, AFlockNotDrawnDoesNotMoveAndTheFrameStepsOncePerMovingUpdate) {
    Flock k(3);
    k.f.ResetBirdPositions();
    const V_t before = k.f.Members()[0].pos;
    const u32 frame = k.f.Members()[0].frame;
    k.f.Update(0.05f); // requested by Init: moves once
    EXPECT_FALSE(k.f.UpdateRequested());
    const V_t moved = k.f.Members()[0].pos;
    // Positions are compared byte for byte, here and below, so that "still" means exactly
    // unchanged rather than nearly so.
    EXPECT_NE(std::memcmp(&before, &moved, sizeof before), 0);
    // No draw asks for an update in between, so these ten calls may add to the timer but must not
    // move a member or advance its frame.
    for (int i = 0; i < 10; ++i)
        k.f.Update(0.1f);
    EXPECT_EQ(std::memcmp(&moved, &k.f.Members()[0].pos, sizeof moved), 0) << "not drawn: still";
    EXPECT_GT(k.f.FrameTimer(), 1.0f) << "its timer still grows";
    EXPECT_EQ(k.f.Members()[0].frame, frame);
    k.f.RequestUpdate(); // as a draw does
    // A time step of 0 adds nothing itself: the frame advances because of the time gathered
    // before, which is over ten times the frame time of 0.1 and still gives one step.
    k.f.Update(0.0f);
    EXPECT_EQ(k.f.Members()[0].frame, frame + 1) << "one step however long the timer grew";
}

TEST(FlockComponent, BoxReturnIsStrictAndVerticalSpeedIsClampedWithItsSign) {
    Flock k(1, "random");
    // With one member and these three at 0, what is left to change the velocity is the return into
    // the box and the speed limits.
    k.f.MutableParams().attract = 0, k.f.MutableParams().align = 0, k.f.MutableParams().random = 0;
    FlockComponent::Member& m = k.f.Members()[0];
    struct Case {
        V_t pos, vel, expect;
    } cases[] = {
        {{{0, 5, 5}}, {{0, 0, 0}}, {{0, 0, 0}}},       // exactly at the minimum: no push
        {{{-0.1f, 5, 5}}, {{0, 0, 0}}, {{0.25f, 0, 0}}}, // outside: pushed in
        {{{5, 11, 5}}, {{0, 0, 0}}, {{0, -0.25f, 0}}},
        {{{5, 5, 5}}, {{0, 1, 0}}, {{0, 1, 0}}},   // at the maximum vertical speed: kept
        {{{5, 5, 5}}, {{0, -1.5f, 0}}, {{0, -1, 0}}}, // beyond: the maximum with its sign
    };
    for (const Case& c : cases) {
        m.pos = c.pos;
        m.vel = c.vel;
        // The zero time step keeps the member at the place the case gave it, and the player is put
        // far outside the box. The expected 0.25 and 1 are the boxreturn and maxvertvel set in
        // Make.
        k.f.Step(0.0f, V_t{{100, 100, 100}});
        EXPECT_NEAR(m.vel.x, c.expect.x, 1e-5f);
        EXPECT_NEAR(m.vel.y, c.expect.y, 1e-5f);
        EXPECT_NEAR(m.vel.z, c.expect.z, 1e-5f);
    }
}

TEST(FlockComponent, MembersFleeThePlayerAndAStillMemberFacesX) {
    Flock k(1);
    k.f.MutableParams().avoidplayer = 1;
    k.f.MutableParams().attract = 0, k.f.MutableParams().align = 0;
    FlockComponent::Member& m = k.f.Members()[0];
    m.pos = V_t{{5, 5, 5}};
    m.vel = V_t{};
    k.f.Step(0.0f, V_t{{4, 5, 5}}); // the player a unit to its -x side
    EXPECT_GT(m.vel.x, 0.0f) << "away from the player";
    // Step has just given the member a velocity; it is cleared again because a member at rest has
    // no direction of flight to build a matrix from.
    m.vel = V_t{};
    k.f.BuildMatrices();
    EXPECT_EQ(k.f.MemberMatrices()[0].m[0][0], 1.0f);
    // Row 3 of the matrix holds the position: x is still 5, as the step above had a time of 0.
    EXPECT_EQ(k.f.MemberMatrices()[0].m[3][0], 5.0f);
}

TEST(FlockComponent, StopScattersPauseKeepsAndLoadingStoppedScatters) {
    Flock k(4);
    const V_t at = k.f.Members()[2].pos;
    k.f.Message(3);
    EXPECT_EQ(k.f.State(), FlockComponent::kPaused);
    // Without this request the flock would stay still for not being drawn, and the check would say
    // nothing about the pause.
    k.f.RequestUpdate();
    k.f.Update(0.1f);
    EXPECT_EQ(std::memcmp(&at, &k.f.Members()[2].pos, sizeof at), 0) << "paused: still";
    k.f.Message(2);
    EXPECT_EQ(k.f.State(), FlockComponent::kStopped);
    // Stopping moves the members at once, with no Update in between.
    EXPECT_NE(std::memcmp(&at, &k.f.Members()[2].pos, sizeof at), 0) << "stopped: scattered";
    k.f.Message(1);
    u8 word[4];
    k.f.PersistenceSave(word);
    EXPECT_EQ(word[0], 0xC1);
    // Taken after the restart, since the stop has scattered the members and the earlier place no
    // longer serves for comparison.
    const V_t flying = k.f.Members()[2].pos;
    k.f.PersistenceLoad(word);
    EXPECT_EQ(std::memcmp(&flying, &k.f.Members()[2].pos, sizeof flying), 0) << "loading flying keeps them";
    const u8 stopped[4] = {0x14, 0x50, 0x60, 0xFF};
    // The load takes a non-const pointer, hence the cast of the constant word.
    k.f.PersistenceLoad(const_cast<u8*>(stopped));
    EXPECT_NE(std::memcmp(&flying, &k.f.Members()[2].pos, sizeof flying), 0);
}

TEST(FlockComponent, AnUnknownModeKeepsMembersStillAndNoMeshDrawsNothing) {
    Flock k(2, "hover");
    const V_t at = k.f.Members()[0].pos;
    // The update requested by Init is still pending, so members of a known mode would move here.
    // The 0.5 s exceed the frame time of 0.1 and advance the frame by one.
    k.f.Update(0.5f);
    EXPECT_EQ(std::memcmp(&at, &k.f.Members()[0].pos, sizeof at), 0);
    EXPECT_EQ(k.f.MeshCount(), 0u);
    EXPECT_EQ(k.f.Members()[0].frame, 1u) << "frames still advance";
    FlockComponent::RenderCallback(&k.f); // no mesh: nothing drawn, no division by zero
    // A flock of no members must get through Init and Update as well.
    Flock none(0);
    none.f.Update(0.1f);
    EXPECT_EQ(none.f.Count(), 0);
}

// Numbers of a block that are not finite are refused with a report naming them and taken as 0: the
// flock's members then stay at finite places, and a breakable's pieces get finite pushes.
TEST(FlockComponent, NumbersThatAreNotFiniteAreRefusedWithAReport) {
    // Has to exist before the components are made, so that reports from their construction or Init
    // are captured in gReports.
    ReportCapture capture;
    FlockParams p = Flock::Make(3, "flocking");
    p.maxvel = std::nanf("");
    p.attract = INFINITY;
    FlockComponent f(0, nullptr, &p);
    f.Init();
    f.SetBox(V_t{{0, 0, 0}}, V_t{{10, 10, 10}});
    EXPECT_NE(gReports.find("maxvel"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("attract"), std::string::npos);
    EXPECT_EQ(f.MutableParams().maxvel, 0.0f);
    EXPECT_EQ(f.MutableParams().attract, 0.0f);
    f.ResetBirdPositions();
    for (int i = 0; i < 5; ++i) {
        // Asked for before every update; otherwise the members would not move and their finite
        // places would prove little.
        f.RequestUpdate();
        f.Update(0.1f);
    }
    for (int i = 0; i < 3; ++i) {
        const V_t& at = f.Members()[i].pos;
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) << i;
    }

    // Emptied so that the names found below can only come from the breakable's reports.
    gReports.clear();
    BreakableParams b{};
    b.outimpulse = std::nanf("");
    b.hitfactor = -INFINITY;
    // A finite number beside the two bad ones shows that each number is judged by itself and the
    // block is not refused whole.
    b.upimpulse = 3;
    BreakableComponent breakable(0, nullptr, &b);
    breakable.Init();
    EXPECT_NE(gReports.find("outimpulse"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("hitfactor"), std::string::npos);
    EXPECT_EQ(breakable.Params().outimpulse, 0.0f);
    EXPECT_EQ(breakable.Params().hitfactor, 0.0f);
    EXPECT_EQ(breakable.Params().upimpulse, 3.0f) << "finite numbers stay";
}

// A recorded run replays: the game's random numbers come from its own seeded generator, so a host
// library drawing from the C library's rand() on another thread moves no bird.
TEST(FlockComponent, ASeededFlockFliesTheSameWhateverElseDrawsFromTheCLibrary) {
    std::vector<V_t> paths[2];
    for (int run = 0; run < 2; ++run) {
        // Seeded before the flock is built, so that anything drawn while making it is the same in
        // both runs too.
        eng::srand(7);
        // The C library's generator is made to differ on purpose, by its seed (1, then 2) and by
        // the extra draws of the second run.
        std::srand(unsigned(run + 1));
        Flock k(4, "random");
        k.f.MutableParams().random = 1;
        for (int i = 0; i < 20; ++i) {
            if (run == 1) (void)std::rand();
            k.f.RequestUpdate();
            k.f.Update(0.1f);
        }
        for (int i = 0; i < k.f.Count(); ++i) paths[run].push_back(k.f.Members()[i].pos);
    }
    // Checked first because the loop below indexes both lists by the size of the first.
    ASSERT_EQ(paths[0].size(), paths[1].size());
    for (size_t i = 0; i < paths[0].size(); ++i)
        EXPECT_EQ(std::memcmp(&paths[0][i], &paths[1][i], sizeof(V_t)), 0) << "bird " << i;
}

// Only a flying or a paused flock is classified against the view and queued; a stopped one, or one
// whose saved state word is none of the three (a damaged save), is not.
namespace {
class FlockDraw : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        // Keeps a copy of a camera manager that already exists, as the Init below sets up the
        // shared one.
        if (CameraManager::mpMgr) mSaved = std::make_unique<CameraManager>(*CameraManager::mpMgr);
        CameraManager::Init(0, 0, 640, 480); // the default camera looks at the origin
        CameraManager::SetupActiveCamera();
    }
    void TearDown() override {
        // A manager that was there before gets its old contents back in place, so its address does
        // not change.
        if (mSaved) {
            *CameraManager::mpMgr = *mSaved;
        } else {
            // No manager existed before this test, so the one Init made is taken down: its table
            // first, as it is reached through the manager, and then the pointer is cleared so that
            // the next SetUp finds none.
            HashTab_Delete(CameraManager::mpMgr->mpTable);
            delete CameraManager::mpMgr;
            CameraManager::mpMgr = nullptr;
        }
        ComponentTest::TearDown();
    }
    std::unique_ptr<CameraManager> mSaved;
};
} // namespace

TEST_F(FlockDraw, OnlyAFlyingOrPausedFlockIsTestedAgainstTheView) {
    // The flock is built by hand below; this archetype only provides a container to hand to it.
    Archetypes("<archetype name=\"perch\"><component name=\"t\" type=\"testcomp\"/></archetype>");
    ComponentContainer* c = Make("perch");
    ASSERT_NE(c, nullptr);
    FlockParams p = Flock::Make(2, "flocking");
    FlockComponent f(0, c, &p);
    f.Init();
    // The box surrounds the origin, which the default camera looks at, so a flock that is tested
    // against the view is found in it.
    f.SetBox(V_t{{-1, -1, -1}}, V_t{{1, 1, 1}});
    const struct {
        u32 state;
        bool drawn;
    } cases[] = {{FlockComponent::kFlying, true},
                 {FlockComponent::kPaused, true},
                 {FlockComponent::kStopped, false},
                 {0x12345678u, false}};
    for (const auto& k : cases) {
        u8 word[4];
        WriteBE32(word, k.state);
        // The state is set through a load because that can also bring in a value that is none of
        // the three states.
        f.PersistenceLoad(word);
        // Both 1 and 2 count as queued for drawing; 0 means the flock was passed over.
        const int r = f.Render(1);
        if (k.drawn)
            EXPECT_TRUE(r == 1 || r == 2) << std::hex << k.state << ": " << r;
        else
            EXPECT_EQ(r, 0) << std::hex << k.state;
    }
}
