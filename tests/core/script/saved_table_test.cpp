// Script tables written to save buffers and read back.
#include <cstring>
#include <vector>

#include "core/heap.h"

#include "core/endian.h"
#include "tests/core/script/script_fixture.h"

namespace {

// These tests write script tables into byte buffers with SaveTable, read them back with LoadTable,
// and check the values, lengths, error counts and read position. Sample builds the mixed table
// that most of them start from. A stream is a run of entries closed by a four-byte end word, with
// numbers stored big-endian. LoadTable leaves its stopping place in the shared mvLoadPos, so each
// check of it must come before the next load. No test locks its tables, so garbage is collected
// only after the last read through a table pointer.
class SavedTableTest : public ScriptTest {
  protected:
    void Put(VM::VMObject* t, const char* name, VM::VarType v) {
        VM::SetTableVar(t, Cinder::Crc32(name), &v);
    }
    // Takes the key as it stands, with no hashing, so a test can store under a chosen number such
    // as 6.
    void Put(VM::VMObject* t, u32 key, VM::VarType v) { VM::SetTableVar(t, key, &v); }
    static VM::VarType Tab(VM::VMObject* t) {
        VM::VarType v{};
        VM::SetTable(&v, t);
        return v;
    }
    // A table of every saved kind, with a nested table and members that are not saved.
    VM::VMObject* Sample() {
        VM::VMObject* t = VM::NewTable(nullptr);
        Put(t, "alive", Bool(true));
        Put(t, "score", Num(1250.5f));
        Put(t, "name", Str("Kestrel"));
        Put(t, "nothing", Nil());
        VM::VarType fn{};
        // The function object has no native code behind it, which is enough here because nothing
        // calls it.
        VM::SetFunction(&fn, VM::NewFunction(1, 0, VM::NativeFn(nullptr), nullptr));
        Put(t, "fn", fn);
        VM::VMObject* inner = VM::NewTable(nullptr);
        Put(inner, "x", Num(-3));
        Put(inner, "label", Str("abc"));
        // With its closing zero "abc" fills four bytes and "abcd" needs five, so the two strings
        // fall on either side of a word edge.
        Put(inner, "four", Str("abcd"));
        Put(t, "pos", Tab(inner));
        return t;
    }
};

TEST_F(SavedTableTest, RoundTripsByteForByte) {
    VM::VMObject* t = Sample();
    std::vector<char> first(1024, 0x55), second(1024, 0x55);
    int n = DScriptMgr::SaveTable(t, first.data(), int(first.size()), 0);
    ASSERT_GT(n, 0);
    // The outermost table closes with a zero word, the last four of the n bytes.
    EXPECT_EQ(ReadBE32(&first[n - 4]), 0u);
    VM::VMObject* back = DScriptMgr::LoadTable(first.data(), 0, n);
    EXPECT_EQ(DScriptMgr::mvLoadPos, n);
    // Saving the loaded table again must give the same bytes, so loading has to keep the order in
    // which entries are written as well as their values.
    EXPECT_EQ(DScriptMgr::SaveTable(back, second.data(), int(second.size()), 0), n);
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), size_t(n)));

    EXPECT_EQ(VM::GetTableVar(back, Cinder::Crc32("alive"))->value, 1u);
    EXPECT_EQ(VM::GetTableVar(back, Cinder::Crc32("score"))->Number(), 1250.5f);
    EXPECT_EQ(Text(*VM::GetTableVar(back, Cinder::Crc32("name"))), "Kestrel");
    EXPECT_EQ(VM::GetTableVar(back, Cinder::Crc32("fn")), nullptr) << "functions are not saved";
    EXPECT_EQ(VM::GetTableVar(back, Cinder::Crc32("nothing")), nullptr);
    VM::VMObject* pos = VM::GetTableVar(back, Cinder::Crc32("pos"))->Object();
    EXPECT_EQ(VM::GetTableVar(pos, Cinder::Crc32("x"))->Number(), -3.0f);
    EXPECT_EQ(Text(*VM::GetTableVar(pos, Cinder::Crc32("four"))), "abcd");
    VM::CollectGarbage();
}

TEST_F(SavedTableTest, UserdataCopiesItsBytes) {
    VM::VMObject* t = VM::NewTable(nullptr);
    static char block[6] = {1, 2, 3, 4, 5, 6};
    VM::VarType ud{};
    VM::SetUserdata(&ud, block);
    Put(t, "blob", ud);
    Put(t, "after", Num(2));
    std::vector<char> buf(128);
    // The last argument is the number of bytes saved for a Userdata value, here the whole block.
    int n = DScriptMgr::SaveTable(t, buf.data(), int(buf.size()), 6);
    // The Userdata entry takes 12 bytes of key, tag and size plus 6 of data, the number entry 12
    // and the end word 4, giving 34. The data is not padded, so whatever follows it starts off a
    // four-byte boundary.
    ASSERT_EQ(n, 12 + 6 + 12 + 4);
    VM::VMObject* back = DScriptMgr::LoadTable(buf.data(), 0, n);
    const VM::VarType* v = VM::GetTableVar(back, Cinder::Crc32("blob"));
    ASSERT_EQ(v->type, VM::TYPE_USERDATA);
    EXPECT_EQ(0, std::memcmp(Ptr32_Unpack<char>(v->value), block, 6));
    EXPECT_EQ(VM::GetTableVar(back, Cinder::Crc32("after"))->Number(), 2.0f);
    VM::CollectGarbage();
}

TEST_F(SavedTableTest, KeysThatReadAsAnEndAreLeftOutWithAReport) {
    VM::VMObject* t = Sample();
    VM::VMObject* inner = VM::GetTableVar(t, Cinder::Crc32("pos"))->Object();
    // The cast is needed: a plain 0 would convert equally well to a null name or to u32, and the
    // call would be ambiguous.
    Put(inner, u32(0), Num(5)); // the Number key 0
    Put(inner, u32(6), Num(6));
    std::vector<char> buf(1024);
    unsigned before = VM::ErrorCount();
    int n = DScriptMgr::SaveTable(t, buf.data(), int(buf.size()), 0);
    ASSERT_GT(n, 0);
    // One report for each key left out: 0 reads as the end of the outermost table and 6 as the end
    // of a nested one.
    EXPECT_EQ(VM::ErrorCount(), before + 2);
    VM::VMObject* back = DScriptMgr::LoadTable(buf.data(), 0, n);
    EXPECT_EQ(Text(*VM::GetTableVar(back, Cinder::Crc32("name"))), "Kestrel") << "the rest loads";
    VM::VMObject* pos = VM::GetTableVar(back, Cinder::Crc32("pos"))->Object();
    EXPECT_EQ(Text(*VM::GetTableVar(pos, Cinder::Crc32("label"))), "abc");
    VM::CollectGarbage();
}

TEST_F(SavedTableTest, SmallBufferGetsNothingPastItsEndAndStaysReadable) {
    VM::VMObject* t = Sample();
    for (int size : {4, 16, 40, 64, 90}) {
        SCOPED_TRACE(size);
        // The 64 extra bytes catch writes past size. The fill is not zero, so a reader that ran
        // beyond what was written would not meet an end word by luck.
        std::vector<char> buf(size + 64, 0x55);
        EXPECT_EQ(DScriptMgr::SaveTable(t, buf.data(), size, 0), -1);
        for (size_t i = size_t(size); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0x55) << "written past the end at " << i;
        // Counted after the save, so that only reports from the load matter.
        unsigned before = VM::ErrorCount();
        DScriptMgr::LoadTable(buf.data(), 0, size);
        EXPECT_EQ(VM::ErrorCount(), before) << "the stream closes within the buffer: " << VM::LastError();
        EXPECT_LE(DScriptMgr::mvLoadPos, size);
    }
    // Three bytes cannot hold even the end word, so there is no stream to read back.
    char tiny[3];
    EXPECT_EQ(DScriptMgr::SaveTable(t, tiny, 3, 0), -1);
    VM::CollectGarbage();
}

TEST_F(SavedTableTest, DamagedStreamsStopAtTheirEnd) {
    VM::VMObject* t = Sample();
    std::vector<char> buf(1024);
    int n = DScriptMgr::SaveTable(t, buf.data(), int(buf.size()), 0);
    // Each cut loses at least part of the last end word. Even a cut of 0 must give a table and
    // exactly one report.
    for (int cut = 0; cut < n; ++cut) {
        unsigned before = VM::ErrorCount();
        VM::VMObject* back = DScriptMgr::LoadTable(buf.data(), 0, cut);
        EXPECT_NE(back, nullptr);
        EXPECT_EQ(VM::ErrorCount(), before + 1) << cut;
        EXPECT_LE(DScriptMgr::mvLoadPos, cut);
        VM::CollectGarbage();
    }
    // Nested tables deeper than the reader follows.
    std::vector<char> deep;
    for (int i = 0; i < 1000; ++i) {
        // Key 9 with tag 2 opens a nested table, and no value follows the header. A thousand of
        // these in a row make 8000 bytes of tables that are never closed.
        char entry[8] = {0, 0, 0, 9, 2, 0, 0, 0};
        deep.insert(deep.end(), entry, entry + 8);
    }
    DScriptMgr::LoadTable(deep.data(), 0, int(deep.size()));
    EXPECT_NE(std::string(VM::LastError()).find("nested deeper"), std::string::npos);
    VM::CollectGarbage();
}

// A stream the writer made into a zeroed buffer is one; every cut of it, and each thing the writer never
// writes, is named.
TEST_F(SavedTableTest, OnlyWhatTheWriterWritesIsAWrittenTable) {
    VM::VMObject* t = Sample();
    std::vector<u8> buf(1024, 0);
    const int n = DScriptMgr::SaveTable(t, reinterpret_cast<char*>(buf.data()), int(buf.size()), 0);
    ASSERT_GT(n, 0);
    // The whole 1024 bytes are passed, not just n: zeros after the end are accepted.
    EXPECT_EQ(DScriptMgr::SavedTableFault(buf.data(), u32(buf.size())), nullptr);
    for (int cut = 0; cut < n; ++cut)
        EXPECT_NE(DScriptMgr::SavedTableFault(buf.data(), u32(cut)), nullptr) << cut;
    // the first entry: key, tag, padding, value
    auto changed = [&](int at, u8 byte) {
        // Each change is made to a fresh copy, so one damaged byte never affects the next check.
        std::vector<u8> b = buf;
        b[size_t(at)] = byte;
        const char* why = DScriptMgr::SavedTableFault(b.data(), u32(b.size()));
        return std::string(why ? why : "");
    };
    auto entryOf = [&](u8 tag) {
        // Looks at word boundaries for a header with this tag and three zero padding bytes, and
        // returns the offset of its key. The tag is then at +4, the padding at +5 to +7 and the
        // value from +8.
        for (int at = 0; at + 8 <= n; at += 4)
            if (buf[size_t(at) + 4] == tag && !buf[size_t(at) + 5] && !buf[size_t(at) + 6] && !buf[size_t(at) + 7])
                return at;
        return -1;
    };
    const int number = entryOf(DScriptMgr::SAVE_NUMBER), truth = entryOf(DScriptMgr::SAVE_BOOLEAN);
    ASSERT_GE(number, 0);
    ASSERT_GE(truth, 0);
    EXPECT_EQ(changed(number + 4, 9), "holds an entry of a kind the game never writes");
    EXPECT_EQ(changed(number + 5, 1), "holds an entry whose padding is not zero");
    for (u32 word : {0x7FC00000u, 0xFF800000u}) { // NaN, minus infinity
        std::vector<u8> b = buf;
        WriteBE32(&b[size_t(number) + 8], word);
        EXPECT_STREQ(DScriptMgr::SavedTableFault(b.data(), u32(b.size())), "holds a number that is not finite");
    }
    // Offset 11 is the low byte of the big-endian truth value, so the word becomes 2.
    EXPECT_EQ(changed(truth + 11, 2), "holds a truth value other than true or false");
    // Turns the final zero word into 6, which closes a nested table where none is open.
    EXPECT_EQ(changed(n - 4 + 3, 6), "has its tables closed out of turn");
    EXPECT_EQ(changed(n + 20, 1), "holds bytes after its end");
    VM::CollectGarbage();
}

// A Userdata may be a name key ("crc32" answers keys as Userdata): its bytes are copied only from
// engine memory with room for them, else zeros are saved and the entry is reported.
TEST_F(SavedTableTest, UserdataBytesComeOnlyFromEngineMemory) {
    char* block = static_cast<char*>(_Mem_AllocAlign(8, ALIGN_16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "ABCDEFGH", 8);
    struct Case {
        const char* what;
        u32 value;
        const char* bytes; // what is saved
        bool reported;
    };
    const Case cases[] = {
        {"the key of \"walk\"", Cinder::Crc32("walk"), "\0\0\0\0\0\0\0\0", true},
        {"an engine block", Ptr32_Pack(block), "ABCDEFGH", false},
        {"null", 0, "\0\0\0\0\0\0\0\0", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VM::VMObject* t = VM::NewTable(nullptr);
        VM::VarType v{};
        // Set stores the raw 32-bit value, so a name key can stand where a packed pointer would.
        v.Set(VM::TYPE_USERDATA, k.value);
        Put(t, "data", v);
        std::vector<char> out(64, 0x55);
        const unsigned errors = NewErrors();
        // All three cases take 12 + 8 + 4 bytes: when zeros replace the data, the size word still
        // says 8.
        ASSERT_EQ(DScriptMgr::SaveTable(t, out.data(), int(out.size()), 8), 24);
        EXPECT_EQ(ReadBE32(&out[8]), 8u);
        EXPECT_EQ(std::memcmp(&out[12], k.bytes, 8), 0);
        EXPECT_EQ(NewErrors(), errors + (k.reported ? 1 : 0));
    }
    // The block must outlive the loop, since the second case holds its packed address and the save
    // reads from it.
    Mem_Free(block);
    VM::CollectGarbage();
}

} // namespace
