// The character frame showing a person of the world: the person leaves its place for the frame's
// window and comes back to it, facing as it did, when the frame goes; a person that ends (or lives
// again as another) while shown is left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim/anim_descs.h"
#include "anim/character_desc.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "tests/ui/overlay_fixture.h"
#include "ui/character_frame_element.h"

namespace character_frame_test {
namespace {

// Sets up an overlay with one live person standing at kStand, and the script function that puts a
// person in a frame. The tests go through the VM as a script would: PersonTable gives the value a
// script holds for the person, AddFrame passes it to the registered function, and Frames lets time
// pass so that the frame can move the person or notice that it has ended.
class PersonFrame : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        PersonSimDesc_Register();
        CharacterDesc_Register();
        // The descriptor classes have to be registered before this text is loaded, and Make looks
        // both descriptors up, so the person comes last.
        LoadDescriptors(R"(<descriptors><person name="walker"/><character name="blank" uselod="yes"/></descriptors>)");
        Overlay::RegisterDFun("addcharacterframe", "overlay_addcharacterframe", 14, CharFrameReg::DAddCharacterFrame,
                              nullptr);
        mpPerson = new PersonSim;
        Make();
    }
    void TearDown() override {
        // The overlay goes first, while the person still exists, so a frame left up by a failed
        // test does not outlive the person it shows. A test may already have destroyed the person
        // (mbCreated is false then) or deleted it (mpPerson is null).
        Overlay::Destroy();
        if (mpPerson) {
            if (mpPerson->mbCreated) mpPerson->Destroy();
            delete mpPerson;
        }
        CharacterFrameElement::DestroyKestrelClass();
        OverlayTest::TearDown();
    }
    // Starts a life in the existing object, so a second call after Destroy gives a new person at
    // the same address. A failed assertion here leaves only this helper; the calling test goes on.
    void Make() {
        const auto* cdesc = static_cast<const CharacterDesc*>(
            DescMgr::FindID(int(Cinder::Crc32("blank").Value()), int(Cinder::Crc32("character").Value())));
        mpPerson->Create(&kStand, kFacing, PersonSimDesc_Find(Cinder::Crc32("walker").Value()), cdesc, 0, 0, 1, 1, 0,
                         0, nullptr, nullptr, 0);
        ASSERT_NE(mpPerson->mpCharacter, nullptr);
    }
    // "addcharacterframe" with `who` in layer 2; the frame made, or null.
    static CharacterFrameElement* AddFrame(const VM::VarType& who) {
        const VM::VarType* overlay = VM::GetVar(Cinder::Crc32("overlay"));
        const VM::VarType* f = overlay ? VM::GetTableVar(overlay->Object(), Cinder::Crc32("addcharacterframe")) : nullptr;
        EXPECT_TRUE(f && VM::IsFunction(f)) << "addcharacterframe is registered";
        if (!f) return nullptr;
        // The call's 14 arguments lie in a row from the first free stack slot: the overlay table
        // as the object, 11 numbers, who at 12 and the layer at 13. Slot 14 takes the result and
        // starts as nil.
        const int safe = VM::GetSafeStackIndex();
        *VM::GetStack(safe) = *overlay;
        const float args[11] = {0, 0, 0.6f, 0.1f, 0.3f, 0.5f, 0, 0.01f, 0.01f, 0.28f, 0.48f};
        for (int i = 0; i < 11; ++i)
            VM::SetNumber(safe + 1 + i, args[i]);
        *VM::GetStack(safe + 12) = who;
        VM::SetNumber(safe + 13, 2);
        VM::SetNil(safe + 14);
        VM::Call(f->Object(), safe, 14, safe + 14);
        return Made<CharacterFrameElement>(*VM::GetStack(safe + 14));
    }
    VM::VarType PersonTable() const {
        VM::VarType v{};
        VM::SetTable(&v, mpPerson->GetKestrelTable());
        return v;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Overlay::Update(1.0f / 30);
    }

    static constexpr V_t kStand{{4, 0, 9}};
    static constexpr float kFacing = 1.2f;
    // Owned by the fixture; null once a test has deleted it, which TearDown allows for.
    PersonSim* mpPerson = nullptr; // script-visible objects live in engine memory
};

TEST_F(PersonFrame, APersonRidesTheFramesWindowAndGoesBackWhereItStoodWhenTheFrameGoes) {
    CharacterFrameElement* frame = AddFrame(PersonTable());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(dynamic_cast<PersonPreview*>(frame->mpPreview), nullptr);
    EXPECT_TRUE(mpPerson->TstFlag(PSF_ATTACHED));
    Call(frame, "setcharacterrotationrate", {90});
    Frames(4);
    // in the frame's own space, turning with it
    EXPECT_NEAR(mpPerson->mvPos.x, frame->mModel.m[3][0], 1e-4f);
    EXPECT_NEAR(mpPerson->mvPos.y, -0.8f, 1e-4f);
    EXPECT_NEAR(mpPerson->mvPos.z, -1.2f, 1e-4f);
    // Four frames at 90 degrees a second turn the frame by 12 degrees, and the person's own angle
    // has to follow.
    EXPECT_NE(mpPerson->mfAngle, kFacing);
    mpPerson->SetDontRender(1); // a script hid the person's place in the world
    Overlay::RemoveElement(frame);
    Frames(1);
    EXPECT_FALSE(mpPerson->TstFlag(PSF_ATTACHED));
    // Leaving the frame clears the hidden flag too, even though it was set while the person was
    // shown.
    EXPECT_FALSE(mpPerson->TstFlag(PSF_DONT_RENDER));
    EXPECT_NEAR(mpPerson->mvPos.x, kStand.x, 1e-4f);
    EXPECT_NEAR(mpPerson->mvPos.z, kStand.z, 1e-4f);
    EXPECT_NEAR(mpPerson->mfAngle, kFacing, 1e-4f);
}

TEST_F(PersonFrame, APersonThatEndsWhileShownIsLeftAlone) {
    const struct {
        const char* what;
        int end; // 0 destroyed, 1 destroyed and made again, 2 deleted
    } cases[] = {{"destroyed", 0}, {"made again as another", 1}, {"deleted", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one person, so each first restores what the one before took away: after
        // "destroyed" the object is still there and only needs a new life, while "made again"
        // leaves a live person for "deleted" to use.
        if (!mpPerson) mpPerson = new PersonSim;
        if (!mpPerson->mbCreated) Make();
        CharacterFrameElement* frame = AddFrame(PersonTable());
        ASSERT_NE(frame, nullptr);
        Frames(2);
        if (c.end == 2) {
            mpPerson->Destroy();
            delete mpPerson;
            mpPerson = nullptr;
        } else {
            mpPerson->Destroy();
            if (c.end == 1) {
                Make();
                // The new life has the same address as the old one, so a frame that compared only
                // pointers would take it for its own. It is put far from kStand: a frame that
                // wrongly sent it back would leave x at 4 instead of -7.
                const V_t there{{-7, 1, 2}};
                mpPerson->Beam(&there, 0.3f, 1);
            }
        }
        Frames(2);
        // A script may still call the frame after its person is gone; the call and the removal
        // have to cope with that.
        Call(frame, "playanim", {1, 0});
        Overlay::RemoveElement(frame);
        Frames(1);
        if (c.end == 1) {
            EXPECT_NEAR(mpPerson->mvPos.x, -7, 1e-4f) << "the new life stays where it was put";
            EXPECT_FALSE(mpPerson->TstFlag(PSF_ATTACHED));
        }
    }
}

// The rotation functions take degrees and degrees a second: the frame's model turns by that much.
TEST_F(PersonFrame, TheRotationFunctionsTakeDegrees) {
    CharacterFrameElement* frame = AddFrame(PersonTable());
    ASSERT_NE(frame, nullptr);
    constexpr float kRad = 3.14159265f / 180;
    const struct {
        const char* function;
        float value;
        int user, frames; // user rotation on; frames of 1/30 s after the call
        float turned;     // the model's heading then, in degrees
    } cases[] = {{"setcharacterrotation", 90, 1, 1, 90},       {"setcharacterrotation", -45, 1, 1, -45},
                 {"setcharacterrotation", 0, 1, 1, 0},         {"setcharacterrotationrate", 90, 0, 30, 90},
                 {"setcharacterrotationrate", -180, 0, 15, 0}, {"setcharacterrotationrate", 45, 0, 60, 90}};
    // The cases run in order on one frame and the rate cases build on the heading before them:
    // from 0, 90 degrees a second for 30 frames (1 s) gives 90, then -180 for 15 frames (0.5 s)
    // gives 0, then 45 for 60 frames (2 s) gives 90. The plain rotations set the heading outright,
    // so -45 after 90 is -45.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.function + std::string(" ") + std::to_string(k.value));
        Call(frame, "enableuserrotation", {float(k.user)});
        Call(frame, k.function, {k.value});
        Frames(k.frames);
        // Row 2 of the model is its forward axis, (sin, 0, cos) of the heading for a turn about y;
        // checking both parts tells 90 from -90 and 0 from 180.
        EXPECT_NEAR(frame->mModel.m[2][0], std::sin(k.turned * kRad), 1e-4f);
        EXPECT_NEAR(frame->mModel.m[2][2], std::cos(k.turned * kRad), 1e-4f);
    }
    Overlay::RemoveElement(frame);
    Frames(1);
}

TEST_F(PersonFrame, WhoMustBeADescriptorsKeyOrALivePerson) {
    const unsigned errors = VM::ErrorCount();
    VM::VarType number{};
    number.SetNumber(3);
    EXPECT_EQ(AddFrame(number), nullptr);
    // Destroy ends the life but keeps the object, so its table can still be handed over.
    mpPerson->Destroy();
    EXPECT_EQ(AddFrame(PersonTable()), nullptr) << "a person that is not live";
    // Each refusal raises one script error, and neither may leave an element behind in layer 2.
    EXPECT_EQ(VM::ErrorCount(), errors + 2);
    EXPECT_EQ(O()->manLayerCount[2], 0);
}

} // namespace
} // namespace character_frame_test
