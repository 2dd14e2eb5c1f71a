// Values, objects, tables, globals and collection, through the machine's own interface.
#include "core/script/vm.h"

#include "core/mem_pool.h"

#include "tests/core/script/script_fixture.h"

namespace {

class VMTest : public ScriptTest {
  protected:
    // Taking a const reference lets a test pass a temporary straight in, while MakeTableKey still
    // gets an address that stays valid for the whole call.
    static u32 Key(const VM::VarType& v) { return VM::MakeTableKey(&v); }
    // Builds a userdata value from raw bits, so that a name's hash can be offered as a table index
    // without going through a string.
    static VM::VarType Ud(u32 bits) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, bits);
        return v;
    }
};

// One entry is written under the text "Name" and read back under "name" and under userdata holding
// the hash of "name". All three must give the same key, so letter case plays no part in it.
TEST_F(VMTest, KeysOfNamesNumbersAndUserdataMeet) {
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType one = Num(7);
    VM::SetTableVar(t, Key(Str("Name")), &one);
    EXPECT_EQ(VM::GetTableVar(t, Key(Str("name"))), VM::GetTableVar(t, Key(Str("Name"))));
    EXPECT_EQ(VM::GetTableVar(t, Key(Ud(Cinder::Crc32("name"))))->Number(), 7.0f);

    EXPECT_EQ(Key(Num(1)), Key(Num(1.0f)));
    // The number 1 and the text "1" must stay apart, or a numeric entry and a named one would
    // overwrite each other.
    EXPECT_NE(Key(Num(1)), Key(Str("1")));

    VM::VarType fn{};
    VM::SetFunction(&fn, VM::NewFunction(1, 0, VM::NativeFn(nullptr), nullptr));
    VM::VarType tab{};
    VM::SetTable(&tab, t);
    // None of these four types can serve as an index. Each gives key 0 and adds exactly one error.
    for (const VM::VarType& bad : {Bool(true), Nil(), fn, tab}) {
        unsigned before = VM::ErrorCount();
        EXPECT_EQ(Key(bad), 0u);
        EXPECT_EQ(VM::ErrorCount(), before + 1);
        // Searching backwards from position 0 makes rfind a prefix test, so the type name that
        // follows the quote is left open.
        EXPECT_EQ(std::string(VM::LastError()).rfind("Don't know how to index a table using a type '", 0),
                  0u);
    }
    VM::CollectGarbage();
}

TEST_F(VMTest, TemporariesGoAtCollectionAndOverwrittenGlobalsAtTheNext) {
    // Counts are compared with this starting value, so the test doesn't depend on how many objects
    // the fixture has already taken.
    int freeAtStart = VM::mnFreeObjects;
    VM::NewTable(nullptr);
    EXPECT_EQ(VM::mnFreeObjects, freeAtStart - 1);
    VM::CollectGarbage();
    EXPECT_EQ(VM::mnFreeObjects, freeAtStart);

    const u32 g = Cinder::Crc32("g");
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::SetVarTable(g, t);
    VM::CollectGarbage();
    EXPECT_EQ(t->kind, VM::KIND_TABLE) << "a table held by a global survives";

    // A register still holds the table when the global lets go: it lives to the end of the frame.
    VM::SetTable(0, t);
    VM::VarType three = Num(3);
    // Overwriting the global drops the last counted reference. The table then joins the end of the
    // temporaries list, hence tempIndex equal to mnTempObjects - 1, and is freed only by the next
    // collection.
    VM::SetVar(g, &three);
    EXPECT_EQ(t->kind, VM::KIND_TABLE);
    EXPECT_EQ(t->tempIndex, VM::mnTempObjects - 1);
    VM::CollectGarbage();
    EXPECT_EQ(t->kind, VM::KIND_FREE);
    EXPECT_TRUE(VM::IsNil(0)) << "collection clears the idle machine's slots";
    EXPECT_EQ(VM::mnFreeObjects, freeAtStart);
}

TEST_F(VMTest, StoringATableIntoItsOwnFieldKeepsItAndMembersGoWithTheirTable) {
    VM::VMObject* outer = VM::NewTable(nullptr);
    VM::SetVarTable(Cinder::Crc32("outer"), outer);
    VM::VMObject* inner = VM::NewTable(nullptr);
    VM::VarType v{};
    VM::SetTable(&v, inner);
    VM::SetTableVar(outer, 5, &v);
    // Storing the value over itself must leave the count at 1. A count left at 2 would keep inner
    // alive after outer goes, and one left at 0 would let the collection below free it while outer
    // still points to it.
    VM::SetTableVar(outer, 5, &v); // the same value again
    EXPECT_EQ(inner->refCount, 1);
    VM::CollectGarbage();
    EXPECT_EQ(inner->kind, VM::KIND_TABLE);

    // The assignment yields v itself, so its address can be passed on. Writing nil over the global
    // releases outer.
    VM::SetVar(Cinder::Crc32("outer"), &(v = Nil()));
    VM::CollectGarbage();
    EXPECT_EQ(outer->kind, VM::KIND_FREE);
    EXPECT_EQ(inner->kind, VM::KIND_FREE) << "a member whose count falls to 0 goes in the same collection";
}

TEST_F(VMTest, ClassTableIsSearchedFirstAndTakesWritesToItsKeys) {
    VM::VMObject* cls = VM::NewTable(nullptr);
    VM::VMObject* obj = VM::NewTable(cls);
    VM::VarType a = Num(1), b = Num(2), c = Num(3);
    // The class has no key 9 yet, so the 1 lands in obj. Once cls holds 2 under that key, reading
    // through obj gives 2, and the later write of 3 through obj changes the class entry.
    VM::SetTableVar(obj, 9, &a); // own entry first, then the class entry shadows it
    VM::SetTableVar(cls, 9, &b);
    EXPECT_EQ(VM::GetTableVar(obj, 9)->Number(), 2.0f);
    VM::SetTableVar(obj, 9, &c);
    EXPECT_EQ(VM::GetTableVar(cls, 9)->Number(), 3.0f);
    VM::CollectGarbage();
}

TEST_F(VMTest, IterationVisitsNilEntriesAndEndsWithNil) {
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType nil = Nil(), one = Num(1);
    VM::SetTableVar(t, 1, &one);
    VM::SetTableVar(t, 2, &one);
    // Writing nil doesn't remove the entry: the loop below still counts two values, one of them
    // nil.
    VM::SetTableVar(t, 2, &nil);
    VM::VMObject* it = VM::NewIterator();
    it->Iterator()->table = t;
    VM::GetStack(0)->SetObject(VM::TYPE_ITERATOR, it);
    int values = 0, nils = 0;
    // The limit of 10 stops the test from hanging should the iterator never report its end.
    for (int guard = 0; guard < 10; ++guard) {
        // Slot 0 holds the iterator and slot 1 receives the value. Only a nil in slot 0 marks the
        // end, since a nil in slot 1 may be a real entry.
        VM::TableGetNext(0, 1);
        if (VM::IsNil(0)) break;
        ++values;
        nils += VM::IsNil(1);
    }
    EXPECT_EQ(values, 2);
    EXPECT_EQ(nils, 1);
    EXPECT_TRUE(VM::IsNil(1));

    VM::VMObject* empty = VM::NewIterator();
    empty->Iterator()->table = VM::NewTable(nullptr);
    VM::GetStack(0)->SetObject(VM::TYPE_ITERATOR, empty);
    // The 5 is there to be overwritten: an empty table must still clear the value slot on its
    // first step.
    VM::SetNumber(1, 5);
    VM::TableGetNext(0, 1);
    EXPECT_TRUE(VM::IsNil(0));
    EXPECT_TRUE(VM::IsNil(1));
    VM::CollectGarbage();
}

TEST_F(VMTest, AnIteratorKeptPastItsFrameIsRefused) {
    VM::VMObject* it = VM::NewIterator();
    it->Iterator()->table = VM::NewTable(nullptr);
    VM::VarType stale{};
    stale.SetObject(VM::TYPE_ITERATOR, it);
    VM::SetVar(Cinder::Crc32("kept"), &stale); // iterators are not counted
    VM::CollectGarbage();
    VM::NewString("takes the slot"); // the slot may now hold something else
    *VM::GetStack(0) = *VM::GetVar(Cinder::Crc32("kept"));
    unsigned before = VM::ErrorCount();
    VM::TableGetNext(0, 1);
    // A refused iterator counts one error and leaves both slots nil, so a loop that tests slot 0
    // ends as it would after the last entry.
    EXPECT_EQ(VM::ErrorCount(), before + 1);
    EXPECT_TRUE(VM::IsNil(0));
    EXPECT_TRUE(VM::IsNil(1));
    VM::CollectGarbage();
}

TEST_F(VMTest, FlushKeepsConstantsStringsAndTables) {
    // The value is taken by copy, which gives SetVar an address even when the argument is a
    // temporary.
    auto set = [](const char* name, VM::VarType v) { VM::SetVar(Cinder::Crc32(name), &v); };
    set("t", Bool(true));
    set("three", Num(3));
    set("kept3", Num(3));
    // kept3 holds the same number as three, so the flag alone accounts for its surviving the
    // flush.
    VM::GetVar(Cinder::Crc32("kept3"))->flag = 1;
    set("s", Str("text"));
    VM::VarType tab{};
    VM::SetTable(&tab, VM::NewTable(nullptr));
    set("tab", tab);
    VM::FlushVars(int(Cinder::Crc32("other.ds")), 0);
    EXPECT_EQ(VM::GetVar(Cinder::Crc32("t")), nullptr);
    EXPECT_EQ(VM::GetVar(Cinder::Crc32("three")), nullptr);
    EXPECT_NE(VM::GetVar(Cinder::Crc32("kept3")), nullptr);
    EXPECT_NE(VM::GetVar(Cinder::Crc32("s")), nullptr);
    EXPECT_NE(VM::GetVar(Cinder::Crc32("tab")), nullptr);
    VM::CollectGarbage();
}

// A number just past a whole one prints without decimals: 2.004 gives "2" and -0.001 gives "0"
// with no sign. 2.999 is not rounded up to 3 but printed in full, and 3e9 is held to the largest
// 32-bit int.
TEST_F(VMTest, NumberText) {
    struct Case {
        float x;
        const char* text;
    } cases[] = {{2.004f, "2"},        {2.5f, "2.500000"}, {-0.001f, "0"},
                 {2.999f, "2.999000"}, {-3.005f, "-3"},    {3e9f, "2147483647"}};
    for (const Case& c : cases) {
        char buf[64];
        VM::VarType v = Num(c.x);
        EXPECT_STREQ(VM::Var2String(&v, buf), c.text) << c.x;
    }
    VM::VarType b = Bool(true);
    char buf[64];
    EXPECT_EQ(VM::Var2String(&b, buf), nullptr);
}

TEST_F(VMTest, EmptyPoolsReportAndGiveNull) {
    DScriptMgr::Destroy();
    // Four objects, one table block and one table entry, so each pool can be run dry in a few
    // calls.
    ASSERT_TRUE(VM::Create(4, 1, 1));
    VM::VMObject* t = VM::NewTable(nullptr);
    ASSERT_NE(t, nullptr);
    unsigned before = VM::ErrorCount();
    EXPECT_EQ(VM::NewTable(nullptr), nullptr) << "the one table block is taken";
    EXPECT_EQ(VM::mnFreeObjects, 3) << "the slot of the refused table is given back";
    VM::VarType one = Num(1);
    VM::SetTableVar(t, 1, &one);
    VM::SetTableVar(t, 2, &one);
    EXPECT_STREQ(VM::LastError(), "Couldn't allocate memory for table key");
    EXPECT_EQ(VM::GetTableVar(t, 2), nullptr);
    VM::NewString("a");
    VM::NewString("b");
    VM::NewString("c");
    // The table took one of the four slots and the strings "a", "b" and "c" the other three, so
    // "d" finds none.
    EXPECT_EQ(VM::NewString("d"), nullptr);
    // The three errors are the refused table, the refused second key and the refused string.
    EXPECT_EQ(VM::ErrorCount(), before + 3);
    VM::CollectGarbage();
    EXPECT_EQ(VM::mnFreeObjects, 4);
    EXPECT_EQ(VM::mpTableEntryPool->FreeCount(), 1u);
    VM::Destroy();
    // Puts back a manager with large pools in place of the tiny ones, so that what runs next
    // doesn't start with four objects.
    ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
}

} // namespace
