// What the overlay keeps of things others free: a parent element removed in the walk that takes it
// up, and the pointer spring that the physics world frees with its body.
#include "tests/ui/overlay_fixture.h"

#include "host/physkit/physkit.h"
#include "physics/havok_physics.h"
#include "physics/spring_action.h"

namespace overlay_lifetime_test {

// Calls the function of the element's class with the element and one element (or nil) as arguments.
void CallWithElement(OverlayElement* e, const char* fn, OverlayElement* arg) {
    VM::VarType* f = VM::GetTableVar(e->GetKestrelClass(), Cinder::Crc32(fn));
    ASSERT_TRUE(f && VM::IsFunction(f)) << fn;
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, e->GetKestrelTable());
    if (arg)
        VM::SetTable(safe + 1, arg->GetKestrelTable());
    else
        VM::SetNil(safe + 1);
    VM::SetNil(safe + 2);
    VM::Call(f->Object(), safe, 2, safe + 2);
}

// Calls the overlay's function with the overlay and a number.
void CallOverlay(const char* fn, float n) {
    VM::VarType* f = VM::GetVar(Cinder::Crc32((std::string("overlay_") + fn).c_str()));
    ASSERT_TRUE(f && VM::IsFunction(f)) << fn;
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, VM::GetVar(Cinder::Crc32("overlay"))->Object());
    VM::SetNumber(safe + 1, n);
    VM::SetNil(safe + 2);
    VM::Call(f->Object(), safe, 2, safe + 2);
}

// Each case: what the middle element's update does with the first, in one walk of the overlay.
TEST_F(OverlayTest, AParentRemovedInTheWalkIsNeverKeptByAChild) {
    enum Act { REMOVE_THEN_SETPARENT, REMOVE_ALL_THEN_SETPARENT_OF_A_NEW_ONE, SETPARENT_THEN_REMOVE };
    for (Act act : {REMOVE_THEN_SETPARENT, REMOVE_ALL_THEN_SETPARENT_OF_A_NEW_ONE, SETPARENT_THEN_REMOVE}) {
        SCOPED_TRACE(act);
        TestElement* a = Add(new TestElement(6));
        TestElement* b = Add(new TestElement(6));
        a->mfAlpha = 0.5f;
        TestElement* child = b;
        b->onUpdate = [&, once = true](TestElement* self) mutable {
            if (!once) return;
            once = false;
            switch (act) {
            case REMOVE_THEN_SETPARENT:
                Overlay::RemoveElement(a);
                CallWithElement(self, "setparent", a);
                break;
            case REMOVE_ALL_THEN_SETPARENT_OF_A_NEW_ONE:
                Overlay::RemoveAllElements();
                child = Add(new TestElement(5));
                CallWithElement(child, "setparent", self);
                break;
            case SETPARENT_THEN_REMOVE:
                CallWithElement(self, "setparent", a);
                EXPECT_EQ(self->mpParent, a);
                Overlay::RemoveElement(a);
                break;
            }
        };
        Overlay::Update(0.1f);
        EXPECT_EQ(child->mpParent, nullptr) << "the removed parent is deleted after the walk";
        EXPECT_FLOAT_EQ(child->GetAlpha(), 1.0f);
        Overlay::Update(0.1f); // draws and walks the child again
        Overlay::Destroy();
        EXPECT_EQ(gLiveElements, 0);
        Overlay::Create(nullptr);
    }
}

class OverlaySpringTest : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        HavokPhysics::Create(500, -9.8f);
        hkpSphereShape* ball = new hkpSphereShape(0.3f);
        const V_t at{{0, 5, 0}};
        const Q_t none{0, 0, 0, 1};
        body = HavokPhysics::CreateRigidBody(ball, &at, &none, 1, hkpMotion::MOTION_SPHERE_INERTIA, nullptr, nullptr,
                                             nullptr);
        ball->removeReference();
        HavokPhysics::GetWorld()->addEntity(body);
        body->removeReference();
    }
    void TearDown() override {
        HavokPhysics::Destroy();
        OverlayTest::TearDown();
    }
    // The spring on the body for player 1, kept by the overlay as "attachspring" keeps it.
    void*& Attach() {
        HavokPhysics::SpringAction* s =
            HavokPhysics::AddSpringAction(body, hkVector4(0, 0, 0, 0), 1.0f, 10.0f, 1.0f, 5.0f, 1);
        EXPECT_NE(s, nullptr);
        void*& slot = O()->maCursorLook[0].spring;
        slot = s;
        s->mppHolder = &slot;
        return slot;
    }
    hkpRigidBody* body = nullptr;
};

TEST_F(OverlaySpringTest, ASpringFreedWithItsBodyLeavesThePlayersSlotFreeAndDetachingAfterDoesNothing) {
    void*& slot = Attach();
    body->addReference(); // the test's, past the world's
    HavokPhysics::GetWorld()->removeEntity(body); // streamed out: the world frees the spring
    EXPECT_EQ(slot, nullptr) << "the player may attach again";
    EXPECT_EQ(body->getReferenceCount(), 1) << "the spring let go of its body";
    CallOverlay("dettachspring", 1);
    body->removeReference();
}

TEST_F(OverlaySpringTest, DetachingRemovesTheSpringAndAnOverlayGoneFirstIsNotTouchedWhenTheWorldFreesIt) {
    const int alone = body->getReferenceCount();
    void*& slot = Attach();
    EXPECT_EQ(body->getReferenceCount(), alone + 1) << "the spring holds its body";
    CallOverlay("dettachspring", 1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(body->getReferenceCount(), alone) << "the world freed the spring";
    Attach();
    Overlay::Destroy();
    HavokPhysics::GetWorld()->removeEntity(body); // frees the spring after the overlay
    Overlay::Create(nullptr);
}

} // namespace overlay_lifetime_test
