// The player's frame: movement relative to the camera across cuts, the walking cap, momentum and
// turning, the prompt list, cutscenes without control, the trigger scan's choices, and a player
// deleted by its own state or by a script its scan calls.
#include <cmath>

#include "core/components/component_container_mgr.h"
#include "core/script/script_mgr.h"
#include "ai/ai_desc.h"
#include "ai/ai_spatial_mgr.h"
#include "game/cutscene_in_game_mgr.h"
#include "objects/camera_poi_component.h"
#include "objects/hotspot_component.h"
#include "character/interact_component.h"
#include "physics/havok_physics.h"
#include "player/ballnchain_camera.h"
#include "objects/rumble_component.h"
#include "character/grapple_target_component.h"
#include "character/push_box_component.h"
#include "character/struggle_component.h"
#include "player/animation_control_component.h"
#include "tests/player/player_scene.h"

namespace player_update_test {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kForward = -kPi / 2; // the stick angle that runs along the camera's forward axis

class PlayerUpdateTest : public PlayerTest {
  public:
    void TearDown() override {
        CutSceneInGameMgr::SetPlayingForTest(-1, 1); // the manager's own answers again
        mObjects.clear();
        PlayerTest::TearDown();
    }
    const V_t& Move() { return Person()->mvMoveDir; }
    // The direction the person was given (the person scales the move by its own speeds).
    V_t Dir() {
        V_t d = Move();
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        return l > 0 ? V_t{{d.x / l, d.y / l, d.z / l}} : V_t{};
    }
    std::vector<std::unique_ptr<PlacedObject>> mObjects;
};

TEST_F(PlayerUpdateTest, ACameraCutKeepsTheWorldDirectionUntilTheStickTurnsOrIsReleased) {
    Player* p = Make("hero");
    p->mnAbilities |= Player::AB_RUN;
    mpCamera->Face(0);
    Frame();
    for (int i = 0; i < 3; ++i)
        Frame(0, kForward, 1);
    EXPECT_NEAR(Dir().z, 1, 1e-4);
    EXPECT_NEAR(Dir().x, 0, 1e-4);
    EXPECT_NEAR(p->mvLastMove.z, 1, 1e-4); // the stick's full length

    // A small turn of the camera moves the basis with it.
    mpCamera->Face(0.3f);
    Frame(0, kForward, 1);
    EXPECT_EQ(p->mnHoldMoveBasis, 0);
    mpCamera->Face(0);
    Frame(0, kForward, 1);

    // A cut of 90 degrees: still along +z while the stick stays, and after a turn of 30 degrees.
    mpCamera->Face(kPi / 2);
    Frame(0, kForward, 1);
    EXPECT_EQ(p->mnHoldMoveBasis, 1);
    EXPECT_NEAR(Dir().z, 1, 1e-3);
    Frame(0, kForward + 0.5f, 1);
    EXPECT_EQ(p->mnHoldMoveBasis, 1);
    EXPECT_GT(Dir().z, 0.8f);

    // More than 45 degrees from the stick at the cut: the new camera's axes.
    Frame(0, kForward + 0.9f, 1);
    EXPECT_EQ(p->mnHoldMoveBasis, 0);
    Frame(0, kForward, 1);
    EXPECT_NEAR(Dir().x, 1, 1e-2);

    // A released stick ends the hold too.
    mpCamera->Face(0);
    Frame(0, kForward, 1);
    EXPECT_EQ(p->mnHoldMoveBasis, 1);
    Frame(0, kForward, 0.2f);
    EXPECT_EQ(p->mnHoldMoveBasis, 0);
}

TEST_F(PlayerUpdateTest, WithoutRunTheSpeedStaysJustUnderTheRunThreshold) {
    const struct {
        bool run;
        float magnitude, speed;
    } cases[] = {{true, 1.0f, 1.0f}, {false, 1.0f, 0.49f}, {false, 0.6f, 0.36f}, {true, 0.6f, 0.36f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.run << " " << c.magnitude);
        Player* p = Make("hero");
        p->mnAbilities = c.run ? u32(Player::AB_RUN) : 0u;
        mpCamera->Face(0);
        Frame();
        Frame(0, kForward, c.magnitude);
        V_t out;
        p->AdjustMovementToCameraView(out);
        EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z), c.speed, 1e-4);
        EXPECT_NEAR(out.y, 0, 1e-6);
    }
}

TEST_F(PlayerUpdateTest, TheHeroTurnsOnTheSpotFirstUnlessStrafingAndMomentumIsImmediateAtTheDefaults) {
    const struct {
        float stick; // stick angle: ahead or behind
        bool strafe;
        int turnFrames; // frames with zero movement before it moves
    } cases[] = {{kForward, false, 1}, {-kForward, false, 2}, {-kForward, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stick << " " << c.strafe);
        Player* p = Make("hero");
        p->mnAbilities |= Player::AB_RUN;
        p->mbStrafe = c.strafe;
        mpCamera->Face(0);
        Frame();
        int still = 0;
        for (int i = 0; i < 200 && !(p->mnFlags & Player::PF_MOVING); ++i) {
            Frame(0, c.stick, 1, 0.1f);
            ++still;
            EXPECT_FLOAT_EQ(Move().x * Move().x + Move().z * Move().z, 0);
        }
        if (c.turnFrames == 1) {
            EXPECT_EQ(still, 1);
        } else {
            EXPECT_GT(still, 1);
        }
        Frame(0, c.stick, 1, 0.1f);
        EXPECT_FLOAT_EQ(p->mfMomentum, 1);
        EXPECT_NEAR(std::fabs(Dir().z), 1, 0.05f);
        EXPECT_NEAR(std::fabs(p->mvLastMove.z), 1, 0.05f);
        Frame(0, 0, 0, 0.1f); // released: the momentum is gone in one frame
        EXPECT_FLOAT_EQ(p->mfMomentum, 0);
        EXPECT_FALSE(p->mnFlags & Player::PF_MOVING);
        EXPECT_FLOAT_EQ(Move().z, 0);
    }
}

TEST_F(PlayerUpdateTest, ThePromptListHoldsFourAndHidesOneTextInACutsceneWithoutControl) {
    Player* p = Make("hero");
    const struct {
        int playing, control;
        std::vector<int> offered, kept;
    } cases[] = {
        {0, 0, {1, 0, 2, 3, 4, 5}, {1, 2, 3, 4}},
        {0, 0, {0x0688A1E8, 7}, {0x0688A1E8, 7}},
        {1, 1, {0x0688A1E8}, {0x0688A1E8}},
        {1, 0, {0x0688A1E8, 7}, {7}},
    };
    for (const auto& c : cases) {
        CutSceneInGameMgr::SetPlayingForTest(c.playing, c.control);
        p->mnNumActivatedText = 0;
        for (int t : c.offered)
            p->AddActivatedText(t);
        EXPECT_EQ(std::vector<int>(p->manActivatedText, p->manActivatedText + p->mnNumActivatedText), c.kept);
    }
}

// Records the default state's updates.
int gStateUpdates = 0;
void CountUpdate(void*, Input*, float) {
    ++gStateUpdates;
}

TEST_F(PlayerUpdateTest, ACutsceneWithoutControlStopsTheStateAndTheHeroButContactInteractionsFire) {
    Player* p = Make("hero");
    auto o = PlaceAt(1);
    auto* touch = o->Add<InteractComponent>();
    touch->Params().mode = Key("normal");
    touch->Params().flags = InteractComponent::kActivateOnContact;
    touch->TurnOn();
    o->AddTrigger("player|interact", 2);
    mObjects.push_back(std::move(o));
    p->maStates[Player::STATE_PERSON].UpdateState = CountUpdate;
    gStateUpdates = 0;
    Person()->mfAngle = 1.25f;
    Person()->mvMoveDir = V_t{{1, 0, 0}};

    CutSceneInGameMgr::SetPlayingForTest(1, 0);
    Frame(INPUT_BTN_A, kForward, 1);
    EXPECT_EQ(gStateUpdates, 0);
    EXPECT_FLOAT_EQ(Move().x, 0);
    EXPECT_FLOAT_EQ(p->mfAngle, 1.25f);
    EXPECT_TRUE(p->mnFlags & Player::PF_NO_CONTROL);
    EXPECT_TRUE(Person()->TstFlag(PSF_INPUT_BLOCKED | PSF_NO_PLAYER_CONTROL));
    EXPECT_EQ(touch->IsActive(), 1);

    CutSceneInGameMgr::SetPlayingForTest(1, 1);
    Frame();
    EXPECT_EQ(gStateUpdates, 1);
    EXPECT_FALSE(p->mnFlags & Player::PF_NO_CONTROL);
    EXPECT_FALSE(Person()->TstFlag(PSF_INPUT_BLOCKED));
}

TEST_F(PlayerUpdateTest, TheScanChoosesTheLastInteractionNoFartherThanTheBestAndOffersItsPrompt) {
    Player* p = Make("hero");
    InteractComponent* ics[3];
    const float xs[] = {1, -1, 1.5f}; // two at the same distance, one farther
    for (int i = 0; i < 3; ++i) {
        auto o = PlaceAt(xs[i]);
        ics[i] = o->Add<InteractComponent>();
        ics[i]->Params().mode = Key("normal");
        ics[i]->TurnOn();
        ics[i]->Params().activatetext = u32(10 + i);
        o->AddTrigger("player|interact", 2);
        mObjects.push_back(std::move(o));
    }
    ASSERT_EQ(p->mnNumTriggers, 3);
    auto order = [&](int k) {
        for (int i = 0; i < 3; ++i)
            if (p->mapTriggers[k]->GetContainer() == mObjects[size_t(i)].get()) return i;
        return -1;
    };
    Frame();
    EXPECT_EQ(p->mpInteract, nullptr);
    EXPECT_TRUE(p->mnFlags & Player::PF_INTERACTION_OFFERED);
    ASSERT_EQ(p->mnNumActivatedText, 1);
    EXPECT_EQ(p->manActivatedText[0], 10 + order(2)); // a later prompt replaces an earlier one

    Frame(INPUT_BTN_C);
    // In list order, each one no farther than the best so far becomes the choice.
    int nearLast = -1;
    float best = 1e9f;
    for (int k = 0; k < 3; ++k) {
        const int i = order(k);
        if (xs[i] * xs[i] <= best) nearLast = i, best = xs[i] * xs[i];
    }
    ASSERT_NE(nearLast, 2);
    EXPECT_EQ(p->mpInteract, ics[nearLast]);
    EXPECT_EQ(ics[nearLast]->IsActive(), 1);
    EXPECT_EQ(ics[nearLast]->GetLastInteracter(), Person());
    EXPECT_EQ(ics[2]->IsActive(), 0);

    // A condition that refuses takes it out of the choice.
    Load(".function refuse\n num r0, 0\n retv r0\n.end\n");
    ics[nearLast]->Params().condition = Key("refuse");
    ics[nearLast]->Deactivate();
    Frame(INPUT_BTN_C);
    EXPECT_NE(p->mpInteract, ics[nearLast]);
    EXPECT_EQ(ics[nearLast]->IsActive(), 0);
}

TEST_F(PlayerUpdateTest, ARumbleTriggerRumblesEachFrameWithDistance) {
    Player* p = Make("hero");
    auto o = PlaceAt(2);
    auto* r = o->Add<RumbleComponent>();
    r->Params() = {1, 3, 0.8f};
    o->AddTrigger("player|rumble", 3);
    mObjects.push_back(std::move(o));
    for (int i = 0; i < 3; ++i) {
        mpInput->rumbleTime = 0;
        Frame();
        EXPECT_FLOAT_EQ(mpInput->rumbleTime, 0.2f) << i;
        EXPECT_NEAR(mpInput->rumbleStrength, 0.6f * 0.4f, 1e-5) << i; // the record keeps 0.6 of it
    }
    (void)p;
}

// Logs the messages its container receives.
class MessageLog : public Component {
  public:
    MessageLog(int name, ComponentContainer* c) : Component(name, c) {}
    void Message(int msg) override { log.push_back(u32(msg)); }
    std::vector<u32> log;
};

TEST_F(PlayerUpdateTest, HoldingTheLookButtonAtAPointOfInterestFocusesTheFollowCameraUntilReleased) {
    BallNChainCamDesc_Register();
    HavokPhysics::Create(1000, -9.8f);
    auto follow = std::make_unique<BallNChainCamera>();
    PlayerMgr::SetCameraForTest(4, follow.get());
    Player* p = Make("hero");
    auto o = PlaceAt(2);
    auto* poi = o->Add<CameraPOIComponent>();
    poi->Params().activatetext = 31, poi->Params().activeText = 32;
    poi->Params().cameraReleaseMessage = Key("let_go");
    auto* log = o->Add<MessageLog>();
    o->AddTrigger("player|camerapointofinterest", 3);
    mObjects.push_back(std::move(o));
    auto texts = [&] {
        return std::vector<int>(p->manActivatedText, p->manActivatedText + p->mnNumActivatedText);
    };

    Frame();
    EXPECT_EQ(p->mpCameraPOI, poi);
    EXPECT_TRUE(p->mnFlags & Player::PF_POI_PROMPT);
    EXPECT_EQ(texts(), std::vector<int>{31});
    EXPECT_FALSE(follow->GetFlags() & BallNChainCamera::FLAG_POI);
    EXPECT_TRUE(log->log.empty()) << "offered, not held: nothing to let go";

    for (int i = 0; i < 20; ++i) // held past the long press: still no look mode beside the point
        Frame(INPUT_BTN_MINUS);
    EXPECT_TRUE(p->mnFlags & Player::PF_POI_FOCUSED);
    EXPECT_FALSE(p->mnFlags & Player::PF_LOOK_MODE);
    EXPECT_TRUE(follow->GetFlags() & BallNChainCamera::FLAG_POI);
    EXPECT_EQ(texts(), std::vector<int>{32});

    Frame(); // released: the focus ends, its text shown once more
    EXPECT_FALSE(p->mnFlags & Player::PF_POI_FOCUSED);
    EXPECT_FALSE(follow->GetFlags() & BallNChainCamera::FLAG_POI);
    EXPECT_EQ(texts(), std::vector<int>{32});
    EXPECT_EQ(p->mpCameraPOI, nullptr);
    EXPECT_EQ(log->log, std::vector<u32>{Key("let_go")}) << "the camera let go of the point";
    Frame();
    EXPECT_EQ(log->log, std::vector<u32>{Key("let_go")}) << "once";

    PlayerMgr::SetCameraForTest(4, nullptr);
    follow.reset();
    mObjects.clear();
    delete mpPlayer;
    mpPlayer = nullptr;
    HavokPhysics::Destroy();
}

// An interaction and a point of interest in reach together: the point's text is listed first, the
// interaction's prompt after it (the list is drawn in that order, the fifth text dropped).
TEST_F(PlayerUpdateTest, ThePointOfInterestsTextIsListedBeforeTheInteractionsPrompt) {
    BallNChainCamDesc_Register();
    HavokPhysics::Create(1000, -9.8f);
    auto follow = std::make_unique<BallNChainCamera>();
    PlayerMgr::SetCameraForTest(4, follow.get());
    Player* p = Make("hero");
    auto door = PlaceAt(1);
    auto* ic = door->Add<InteractComponent>();
    ic->Params().mode = Key("normal");
    ic->Params().activatetext = 10;
    ic->TurnOn();
    door->AddTrigger("player|interact", 2);
    mObjects.push_back(std::move(door));
    auto view = PlaceAt(2);
    auto* poi = view->Add<CameraPOIComponent>();
    poi->Params().activatetext = 31, poi->Params().activeText = 32;
    view->AddTrigger("player|camerapointofinterest", 3);
    mObjects.push_back(std::move(view));

    Frame();
    EXPECT_EQ(std::vector<int>(p->manActivatedText, p->manActivatedText + p->mnNumActivatedText),
              (std::vector<int>{31, 10}));

    PlayerMgr::SetCameraForTest(4, nullptr);
    follow.reset();
    mObjects.clear();
    delete mpPlayer;
    mpPlayer = nullptr;
    HavokPhysics::Destroy();
}

TEST_F(PlayerUpdateTest, TheFrameEndsWithTheEnemiesNoticeTheWallJumpRequestAndTheImposedMove) {
    Player* p = Make("hero");
    auto own = PlaceAt(0);
    auto* log = own->Add<MessageLog>();
    Person()->mpPersonContainer = own.get();
    // An NPC whose class takes the player's faction for its enemies, 3 units away, then 30.
    AiClassDesc hostile{};
    hostile.enemiesFaction = 0x40000000u;
    PersonSim body;
    body.mpDesc = Person()->mpDesc;
    body.mvPos = V_t{{3, 0, 0}};
    AiNpc enemy(0);
    enemy.mVars.personSim = &body;
    enemy.mVars.classDesc = &hostile;
    AiSpatialMgr::ReaderAdd(&enemy);
    Frame();
    Frame();
    AiSpatialMgr::ReaderRemove(&enemy);
    body.mvPos = V_t{{30, 0, 0}};
    AiSpatialMgr::ReaderAdd(&enemy);
    Frame();
    AiSpatialMgr::ReaderRemove(&enemy);
    enemy.mVars.personSim = nullptr;
    AiSpatialMgr::Destroy();
    EXPECT_EQ(log->log, (std::vector<u32>{Key("on_enemies"), Key("off_enemies")}));
    Person()->mpPersonContainer = nullptr;

    // The imposed move replaces the state's for one frame.
    p->mvForcedMove = V_t{{0.5f, 0, -0.5f}};
    p->mnFlags |= Player::PF_FORCED_MOVE;
    Person()->mvVelocity = V_t{{1, 2, 3}};
    Frame();
    EXPECT_NEAR(Dir().x, 0.7071068f, 1e-5);
    EXPECT_NEAR(Dir().z, -0.7071068f, 1e-5);
    EXPECT_EQ(Person()->mbForcedDirection, 1);
    EXPECT_FALSE(p->mnFlags & Player::PF_FORCED_MOVE);
    EXPECT_FLOAT_EQ(p->mvForcedMove.x, 0);
    EXPECT_FLOAT_EQ(p->mvLastVelocity.y, 2);

    // The listeners follow the person, a metre up.
    Person()->mvPos = V_t{{4, 0, 1}};
    Frame();
    EXPECT_FLOAT_EQ(p->mpTriggerListener->mPos.x, 4);
    EXPECT_FLOAT_EQ(p->mpTriggerListener->mPos.y, 1);
    EXPECT_FLOAT_EQ(p->mpTargetListener->mPos.z, 1);
}

TEST_F(PlayerUpdateTest, PushBoxesInFrontStrugglesAndGrappleTargetsOfferTheirPrompts) {
    const struct {
        const char* what;
        float x, z;    // where the object stands; the hero faces +z
        u32 abilities; // the player's, and the person's copy
        int prompt;    // offered this frame (0: none)
        bool box, struggling;
    } cases[] = {
        {"box ahead", 0, 1, Player::AB_PUSHBOXFREEFORM, 41, true, false},
        {"box ahead, no ability", 0, 1, 0, 0, true, false},
        {"box behind", 0, -1, Player::AB_PUSHBOXFREEFORM, 0, false, false},
        {"struggle", 0, 1, 0, 42, false, false},
        {"struggle starting itself", 0, 1, 0, 0, false, true},
        {"grapple target", 1, 0, Player::AB_WEBSHOT, 43, false, false},
        {"grapple target, no web shot", 1, 0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player* p = Make("hero");
        p->mnAbilities = c.abilities;
        Person()->mnAbilityFlags = c.abilities;
        Person()->mfAngle = 1.5707964f; // facing +z
        Person()->CalcPlayerMtx();
        p->mfAngle = Person()->mfAngle;
        auto o = PlaceAt(c.x, c.z);
        const std::string what = c.what;
        if (what.rfind("box", 0) == 0) {
            auto* box = o->Add<PushBoxFreeFormComponent>();
            box->mParams.interactdist = 2, box->mParams.activatetext = 41;
            box->TurnOn();
        } else if (what.rfind("struggle", 0) == 0) {
            auto* st = o->Add<StruggleComponent>();
            st->mParams.activatetext = 42, st->mParams.isauto = u32(c.struggling);
            st->mbEnabled = 1;
        } else {
            auto* g = o->Add<GrappleTargetComponent>();
            g->mParams.grappletext = 43;
            g->TurnOn();
        }
        o->AddTrigger("player|interact", 2);
        mObjects.push_back(std::move(o));
        Frame();
        EXPECT_EQ(p->mnNumActivatedText, c.prompt ? 1 : 0);
        if (c.prompt && p->mnNumActivatedText) {
            EXPECT_EQ(p->manActivatedText[0], c.prompt);
        }
        EXPECT_EQ(p->mpPushBox != nullptr, c.box);
        EXPECT_EQ(Person()->mnState == PS_STRUGGLE, c.struggling);
        mObjects.clear();
    }
}

TEST_F(PlayerUpdateTest, ALongLookPressSteersTheCameraAndTakesControlUntilReleased) {
    Player* p = Make("hero");
    Frame();
    for (int i = 0; i < 20; ++i)
        Frame(INPUT_BTN_MINUS);
    EXPECT_TRUE(p->mnFlags & Player::PF_LOOK_MODE);
    EXPECT_TRUE(p->mnFlags & Player::PF_CAMERA_STEERED);
    EXPECT_TRUE(p->mnFlags & Player::PF_NO_CONTROL);
    EXPECT_EQ(Person()->mbSteeringFrozen, 1);
    Frame();
    EXPECT_FALSE(p->mnFlags & (Player::PF_LOOK_MODE | Player::PF_CAMERA_STEERED));
    EXPECT_EQ(Person()->mbSteeringFrozen, 0);
    Frame();
    EXPECT_FALSE(p->mnFlags & Player::PF_NO_CONTROL);
}

// The player deleted from inside its own frame.
PlayerUpdateTest* gTest = nullptr;
void DeletePlayer() {
    delete gTest->mpPlayer;
    gTest->mpPlayer = nullptr;
}
void DeleteInState(void*, Input*, float) {
    DeletePlayer();
}
void DeleteInScript(int, int) {
    DeletePlayer();
}

TEST_F(PlayerUpdateTest, APlayerDeletedByItsStateOrByAConditionScriptIsNotTouchedAgain) {
    gTest = this;
    // By the state's update.
    Player* p = Make("hero");
    p->maStates[Player::STATE_PERSON].UpdateState = DeleteInState;
    Frame(INPUT_BTN_A, kForward, 1);
    EXPECT_EQ(mpPlayer, nullptr);

    // By an interaction's condition script, with a second trigger still in the list.
    DScriptMgr::AddFunction("deleteplayer", 0, DeleteInScript, nullptr);
    Make("hero");
    for (float x : {1.0f, -1.0f}) {
        auto o = PlaceAt(x);
        o->Add<InteractComponent>()->Params().condition = Key("deleteplayer");
        o->AddTrigger("player|interact", 2);
        mObjects.push_back(std::move(o));
    }
    Frame(INPUT_BTN_C);
    EXPECT_EQ(mpPlayer, nullptr);

    // The objects outlive it and a new player finds them again.
    Make("hero");
    EXPECT_EQ(mpPlayer->mnNumTriggers, 2);
}

void DeleteNeighbour(int, int result) {
    auto& objects = static_cast<PlayerUpdateTest*>(gTest)->mObjects;
    for (auto& o : objects)
        if (o && o->GetComponent(0) != VM::GetCurrentFunctionUserdata()) o.reset();
    if (result >= 0) VM::maFullStack[result].Set(VM::TYPE_BOOLEAN, 1); // allowed
}

TEST_F(PlayerUpdateTest, AConditionScriptThatDeletesTheNextObjectEndsItsTriggerInTheScan) {
    gTest = this;
    Player* p = Make("hero");
    InteractComponent* ics[2];
    for (int i = 0; i < 2; ++i) {
        auto o = PlaceAt(i ? -1.0f : 1.0f);
        ics[i] = o->Add<InteractComponent>();
        ics[i]->Params().mode = Key("normal");
        ics[i]->TurnOn();
        o->AddTrigger("player|interact", 2);
        mObjects.push_back(std::move(o));
    }
    // The first in the list deletes the other object from its condition.
    const int first = p->mapTriggers[0]->GetContainer() == mObjects[0].get() ? 0 : 1;
    DScriptMgr::AddFunction("deleteneighbour", 0, DeleteNeighbour, ics[first]);
    ics[first]->Params().condition = Key("deleteneighbour");
    Frame(INPUT_BTN_C);
    ASSERT_NE(mpPlayer, nullptr);
    EXPECT_EQ(p->mnNumTriggers, 1);
    EXPECT_EQ(p->mpInteract, ics[first]);
    EXPECT_EQ(mObjects[size_t(1 - first)], nullptr);
}

// A condition that deletes an object scanned before it and refuses its own interaction.
ComponentContainer* gDoomedObject = nullptr;
void DeleteDoomedObject(int, int result) {
    for (auto& o : gTest->mObjects)
        if (o && o.get() == gDoomedObject) {
            ComponentContainerMgr::PreDeleteContainer(o.get()); // the way a release deletes it
            o.reset();
        }
    if (result >= 0) VM::maFullStack[result].Set(VM::TYPE_BOOLEAN, 0);
}

// An interaction at (x, z) listed after the priority-3 triggers; a test gives it the condition above.
InteractComponent* AddDoorScannedAfter(float x, float z = 0) {
    auto door = PlaceAt(x, z);
    auto* ic = door->Add<InteractComponent>();
    ic->Params().mode = Key("normal");
    ic->TurnOn();
    door->AddTrigger("player|interact", 2);
    gTest->mObjects.push_back(std::move(door));
    return ic;
}

// The camera turned to a point of interest whose object an interaction's condition, scanned after the
// point, deletes: neither the player nor the camera keeps the point.
TEST_F(PlayerUpdateTest, APointOfInterestDeletedLaterInTheScanIsNotHandedToTheCamera) {
    gTest = this;
    BallNChainCamDesc_Register();
    HavokPhysics::Create(1000, -9.8f);
    auto follow = std::make_unique<BallNChainCamera>();
    PlayerMgr::SetCameraForTest(4, follow.get());
    Player* p = Make("hero");
    auto view = PlaceAt(2);
    view->Add<CameraPOIComponent>();
    view->AddTrigger("player|camerapointofinterest", 3);
    gDoomedObject = view.get();
    mObjects.push_back(std::move(view));
    InteractComponent* ic = AddDoorScannedAfter(1);
    ASSERT_EQ(p->mnNumTriggers, 2);
    ASSERT_EQ(p->mapTriggers[0]->GetContainer(), gDoomedObject) << "the point is scanned first";
    for (int i = 0; i < 20; ++i)
        Frame(INPUT_BTN_MINUS);
    ASSERT_TRUE(follow->GetFlags() & BallNChainCamera::FLAG_POI);

    DScriptMgr::AddFunction("deletedoomed", 0, DeleteDoomedObject, nullptr);
    ic->Params().condition = Key("deletedoomed");
    Frame(INPUT_BTN_MINUS);
    ASSERT_NE(mpPlayer, nullptr);
    EXPECT_EQ(mObjects[0], nullptr);
    EXPECT_EQ(p->mpCameraPOI, nullptr);
    EXPECT_FALSE(follow->GetFlags() & BallNChainCamera::FLAG_POI);
    EXPECT_EQ(follow->GetPointOfInterest(), nullptr);

    PlayerMgr::SetCameraForTest(4, nullptr);
    follow.reset();
    mObjects.clear();
    delete mpPlayer;
    mpPlayer = nullptr;
    HavokPhysics::Destroy();
}

// The hotspot and the interaction the scan chose, their objects deleted by a nearer interaction's
// condition scanned after them: the player keeps neither.
TEST_F(PlayerUpdateTest, AHotspotOrInteractionDeletedLaterInTheScanIsNotKept) {
    gTest = this;
    DScriptMgr::AddFunction("deletedoomed", 0, DeleteDoomedObject, nullptr);
    for (const bool hotspot : {true, false}) {
        SCOPED_TRACE(hotspot ? "hotspot" : "interaction");
        Player* p = Make("hero");
        auto chosen = PlaceAt(-2);
        if (hotspot) {
            HotspotParams hp{};
            hp.maxDistance = 10, hp.maxHeight = 10, hp.minHeight = -10;
            hp.rightCosine = hp.leftCosine = -1;
            auto* hs = new HotspotComponent(0, chosen.get(), &hp);
            chosen->mComponents.push_back(hs);
            chosen->AddTrigger("player|interact|hotspot", 3);
            hs->TurnOn(); // its area round the origin
        } else {
            auto* ic = chosen->Add<InteractComponent>();
            ic->Params().mode = Key("normal");
            ic->TurnOn();
            chosen->AddTrigger("player|interact", 3);
        }
        gDoomedObject = chosen.get();
        mObjects.push_back(std::move(chosen));
        InteractComponent* ic = AddDoorScannedAfter(1);
        ASSERT_EQ(p->mnNumTriggers, 2);
        ASSERT_EQ(p->mapTriggers[0]->GetContainer(), gDoomedObject) << "the chosen one is scanned first";
        Frame(INPUT_BTN_C);
        ASSERT_TRUE(hotspot ? p->mpHotspot != nullptr : p->mpInteract != nullptr);

        ic->Params().condition = Key("deletedoomed");
        Frame(INPUT_BTN_C);
        ASSERT_NE(mpPlayer, nullptr);
        EXPECT_EQ(mObjects[0], nullptr);
        EXPECT_EQ(p->mpHotspot, nullptr);
        EXPECT_EQ(p->mpInteract, nullptr);
        mObjects.clear();
    }
}

// The push box, the struggle and the animation-control object the scan took, their objects deleted by
// a nearer interaction's condition scanned after them: the player keeps none of them.
TEST_F(PlayerUpdateTest, APushBoxStruggleOrAnimationControlDeletedLaterInTheScanIsNotKept) {
    gTest = this;
    DScriptMgr::AddFunction("deletedoomed", 0, DeleteDoomedObject, nullptr);
    enum Kind { BOX, STRUGGLE, ANIMATION_CONTROL };
    for (const Kind kind : {BOX, STRUGGLE, ANIMATION_CONTROL}) {
        SCOPED_TRACE(kind);
        Player* p = Make("hero");
        p->mnAbilities = Person()->mnAbilityFlags = Player::AB_PUSHBOXFREEFORM;
        Person()->mfAngle = 1.5707964f; // facing +z
        Person()->CalcPlayerMtx();
        p->mfAngle = Person()->mfAngle;
        auto taken = PlaceAt(0, 1.5f);
        if (kind == BOX) {
            auto* box = taken->Add<PushBoxFreeFormComponent>();
            box->mParams.interactdist = 2;
            box->TurnOn();
        } else if (kind == STRUGGLE) {
            auto* st = taken->Add<StruggleComponent>();
            st->mParams.isauto = 1; // taken at once, though a hero in the air cannot struggle
            st->mbEnabled = 1;
        } else {
            taken->Add<AnimationControlComponent>()->mnEnabled = 1;
        }
        taken->AddTrigger("player|interact", 3);
        gDoomedObject = taken.get();
        mObjects.push_back(std::move(taken));
        InteractComponent* ic = AddDoorScannedAfter(0, 0.5f);
        ASSERT_EQ(p->mnNumTriggers, 2);
        ASSERT_EQ(p->mapTriggers[0]->GetContainer(), gDoomedObject) << "the one taken is scanned first";
        const auto frame = [&](u32 buttons) {
            if (kind == STRUGGLE) Person()->EnterState(PS_AIR);
            Frame(buttons);
        };
        frame(0);
        ASSERT_NE(kind == BOX        ? static_cast<void*>(p->mpPushBox)
                  : kind == STRUGGLE ? static_cast<void*>(p->mpStruggle)
                                     : static_cast<void*>(p->mpAnimationControl),
                  nullptr);

        ic->Params().condition = Key("deletedoomed");
        frame(INPUT_BTN_Z); // Z at an animation-control object takes it up: none is left to take
        ASSERT_NE(mpPlayer, nullptr);
        EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
        EXPECT_EQ(mObjects[0], nullptr);
        EXPECT_EQ(p->mpPushBox, nullptr);
        EXPECT_EQ(p->mpStruggle, nullptr);
        EXPECT_EQ(p->mpAnimationControl, nullptr);
        mObjects.clear();
    }
}

} // namespace

} // namespace player_update_test
