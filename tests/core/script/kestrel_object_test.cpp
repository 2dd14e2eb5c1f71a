// Native objects seen by scripts: object tables, class tables, type ids.
#include "core/script/kestrel_object.h"

#include <functional>
#include <string>

#include "tests/core/script/script_fixture.h"

namespace {

// A component-like base and a class under it, with one class function.
class TestComponent : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("component");
    // Checks its own id, then asks the base class. Each class has to pass the question up, or the
    // ids of its ancestors stop matching.
    bool IsKestrelType(int typeId) const override {
        return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
    }
};

// Shared by all gauges and built when first asked for. It outlives single objects, so the fixture
// must clear it after each test.
VM::VMObject* Gauge_pClassTable;

class Gauge : public TestComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("gauge");
    bool IsKestrelType(int typeId) const override {
        return u32(typeId) == kTypeId || TestComponent::IsKestrelType(typeId);
    }
    // Locks the table for as long as the static pointer refers to it; DestroyKestrelClass is the
    // matching unlock. The 2 parameters of the function are the object and the level.
    VM::VMObject* GetKestrelClass() override {
        if (!Gauge_pClassTable) {
            Gauge_pClassTable = VM::NewTable(nullptr);
            VM::LockObject(Gauge_pClassTable);
            DScriptMgr::AddClassFunction(Gauge_pClassTable, "setlevel", "gauge_setlevel", 2, DSetLevel,
                                         nullptr);
        }
        return Gauge_pClassTable;
    }
    // Also runs after tests that make no gauge, so UnlockObject has to accept null here. Clearing
    // the pointer makes the next gauge build a new table.
    static void DestroyKestrelClass() {
        VM::UnlockObject(Gauge_pClassTable);
        Gauge_pClassTable = nullptr;
    }
    // Argument 0 is the object and argument 1 the level. When the object is gone it returns
    // without writing a result, which leaves the caller's result register as it was.
    static void DSetLevel(int, int result) {
        Gauge* g = static_cast<Gauge*>(GetThis(kTypeId));
        if (!g) return;
        g->level = VM::GetNumber(1);
        VM::ReturnNumber(result, g->level);
    }
    float level = 0;
};

class KestrelTest : public ScriptTest {
  protected:
    // The class table goes first, since unlocking it needs the VM that the base fixture may take
    // down.
    void TearDown() override {
        Gauge::DestroyKestrelClass();
        ScriptTest::TearDown();
    }
    // The value it returns adds no reference to the table, as the reference counts below show.
    static VM::VarType TableOf(KestrelObject* o) {
        VM::VarType v{};
        VM::SetTable(&v, o->GetKestrelTable());
        return v;
    }
};

// In both functions r0 serves as the argument and as the result register of the inner call. If the
// native function writes nothing, the script returns the table it was given.
const char* kScript = R"(
.function set 2
    getf r2, r0, setlevel
    move r3, r0
    move r4, r1
    call r2, 3, 2, r0
    retv r0
.end
.function alive 1
    getg r1, iscreated
    move r2, r0
    call r1, 2, 1, r0
    retv r0
.end
)";

TEST_F(KestrelTest, ScriptsCallClassFunctionsOnTheObject) {
    Load(kScript);
    Gauge* g = new Gauge;
    EXPECT_EQ(Call("set", {TableOf(g), Num(7)}).Number(), 7.0f);
    EXPECT_EQ(g->level, 7.0f);
    EXPECT_EQ(Call("alive", {TableOf(g)}).value, 1u);
    delete g;
}

TEST_F(KestrelTest, TableOutlivesItsObjectWhichThenDoesNothing) {
    Load(kScript);
    Gauge* g = new Gauge;
    VM::VarType t = TableOf(g);
    VM::SetVar(Cinder::Crc32("kept"), &t);
    VM::VMObject* table = g->GetKestrelTable();
    // One reference is the object's own and one belongs to the global "kept"; the local value t
    // does not count.
    EXPECT_EQ(table->refCount, 2);
    delete g;
    EXPECT_EQ(table->refCount, 1);
    // The global still refers to the table, so the collection must leave it alone.
    VM::CollectGarbage();
    VM::VarType kept = *VM::GetVar(Cinder::Crc32("kept"));
    EXPECT_EQ(Call("alive", {kept}).value, 0u);
    // The unwritten result register still holds the table passed in, which is why the type is a
    // table and not a number.
    EXPECT_EQ(Call("set", {kept, Num(3)}).type, VM::TYPE_TABLE) << "the class function writes no result";
    EXPECT_EQ(NewErrors(), 0u);
}

// The object exists all the while; only what "iscreated" reports changes.
TEST_F(KestrelTest, DeactivateAndActivateToggleCreated) {
    Load(kScript);
    Gauge* g = new Gauge;
    g->KestrelDeactivate();
    EXPECT_EQ(Call("alive", {TableOf(g)}).value, 0u);
    g->KestrelActivate();
    EXPECT_EQ(Call("alive", {TableOf(g)}).value, 1u);
    delete g;
}

TEST_F(KestrelTest, ObjectsOfAClassShareItsClassTable) {
    Gauge* a = new Gauge;
    Gauge* b = new Gauge;
    EXPECT_EQ(a->GetKestrelTable()->ClassTable(), b->GetKestrelTable()->ClassTable());
    const u32 verb = Cinder::Crc32("setlevel");
    // The verb was added to the class table, yet a lookup through the object's table finds it.
    VM::VarType* fn = VM::GetTableVar(a->GetKestrelTable(), verb);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->Object()->Function()->key, u32(Cinder::Crc32("gauge_setlevel")));
    EXPECT_EQ(fn->Object()->Function()->params, 2);
    VM::VarType other = Num(1);
    // Written through one object but seen through the other, so the value replaced the function in
    // the shared class table.
    VM::SetTableVar(a->GetKestrelTable(), verb, &other);
    EXPECT_EQ(VM::GetTableVar(b->GetKestrelTable(), verb)->type, VM::TYPE_NUMBER);
    delete a;
    delete b;
}

TEST_F(KestrelTest, TypeIdsFollowTheClassPath) {
    Gauge* g = new Gauge;
    EXPECT_TRUE(g->IsKestrelType(int(Cinder::Crc32("gauge"))));
    EXPECT_TRUE(g->IsKestrelType(int(Cinder::Crc32("component"))));
    // Neither class here declares this id; it is answered by KestrelObject at the end of the
    // chain.
    EXPECT_TRUE(g->IsKestrelType(int(Cinder::Crc32("default"))));
    EXPECT_FALSE(g->IsKestrelType(int(Cinder::Crc32("mission"))));
    delete g;
}

// The first function stores a chosen value under the object key, the second copies the value found
// in another table. Both write from script code, as a forger would.
const char* kForgeScript = R"(
.function forge 2
    setf r0, _kestrelobject, r1
    ret
.end
.function copyobject 2
    getf r2, r1, _kestrelobject
    setf r0, _kestrelobject, r2
    ret
.end
)";

// A table of the class whose "_kestrelobject" a script wrote names no object: class functions called
// on it do nothing and the value is reported, whatever it holds.
TEST_F(KestrelTest, AValueAScriptWroteUnderTheObjectKeyNamesNothing) {
    Load(std::string(kScript) + kForgeScript);
    Gauge* g = new Gauge;
    const VM::VarType real = TableOf(g);
    Gauge* gone = new Gauge;
    VM::VarType goneAddress{};
    // Taken before the delete, so the value has the right type but names an object that no longer
    // exists.
    VM::SetUserdata(&goneAddress, gone);
    delete gone;
    VM::VarType walk{};
    // Also of the userdata type, but holding a name's hash instead of an address.
    walk.Set(VM::TYPE_USERDATA, Cinder::Crc32("walk"));
    struct Case {
        const char* what;
        std::function<void(const VM::VarType& forged)> write;
    };
    const Case cases[] = {
        {"a name key",
         [&](const VM::VarType& t) {
             Call("forge", {t, walk});
         }},
        {"the address of an object gone",
         [&](const VM::VarType& t) {
             Call("forge", {t, goneAddress});
         }},
        {"a live object's value copied",
         [&](const VM::VarType& t) {
             Call("copyobject", {t, real});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VM::VarType forged{};
        // Shares the gauge class table, so "setlevel" is found and called. What has to fail is
        // finding the object, not the function.
        VM::SetTable(&forged, VM::NewTable(real.Object()->ClassTable()));
        k.write(forged);
        // Read after the forged value is written, so the increase checked below comes from the
        // calls alone.
        const unsigned errors = NewErrors();
        EXPECT_NE(Call("set", {forged, Num(3)}).type, VM::TYPE_NUMBER);
        // Matters most for the copied value, which names a live gauge: its level must not change
        // through a table that is not its own.
        EXPECT_EQ(g->level, 0.0f);
        EXPECT_EQ(Call("alive", {forged}).value, 0u);
        EXPECT_GT(NewErrors(), errors);
    }
    EXPECT_EQ(Call("set", {real, Num(5)}).Number(), 5.0f) << "the object's own table still names it";
    delete g;
}

TEST_F(KestrelTest, GetThisOfAnythingElseIsNull) {
    VM::VarType n = Num(1), t;
    VM::SetTable(&t, VM::NewTable(nullptr));
    EXPECT_EQ(KestrelObject::GetThis(&n, 0), nullptr);
    // A table without a class or an object, so it gives null just as the plain number does.
    EXPECT_EQ(KestrelObject::GetThis(&t, 0), nullptr);
    EXPECT_FALSE(KestrelObject::IsCreated(&n));
    VM::CollectGarbage();
}

} // namespace
