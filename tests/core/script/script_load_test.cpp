// Compiled script files: loading, ownership, unloading, and files that lie.
#include <cstring>

#include "core/dataset.h"
#include "core/endian.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "tests/core/script/script_fixture.h"

namespace {

// Loads compiled script images and checks which global functions appear, which ones an unload
// takes away, and which broken images are turned down with a message. Images come from the
// assembler or from Image, which lets a test choose the raw code words and claim a false length.
// LoadBytes hands back the manager's result instead of asserting it, so refusals can be tested.
// Defined then looks in the global table, and VM::LastError is read straight after the load that
// set it.
class ScriptLoadTest : public ScriptTest {
  protected:
    int LoadBytes(const std::vector<uint8_t>& image, const char* name = "bad.ds") {
        return DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), name);
    }
    bool Defined(const char* name) {
        VM::VarType* v = VM::GetVar(Cinder::Crc32(name));
        // A global can outlive its function and hold Nil, so finding the variable is not enough;
        // its type decides.
        return v && v->type == VM::TYPE_FUNCTION;
    }
    // A one-function image whose code is the given big-endian words.
    static std::vector<uint8_t> Image(std::initializer_list<uint32_t> code, uint32_t claimedWords = ~0u) {
        // Five header words come before the code, 20 bytes in all: one code word gives an image of
        // 24 bytes.
        std::vector<uint8_t> out(20 + 4 * code.size());
        WriteBE32(&out[0], 0x1BADBABE);
        WriteBE32(&out[4], 1);
        WriteBE32(&out[8], Cinder::Crc32("broken"));
        WriteBE32(&out[12], 0);
        // The length is counted in words, not bytes. Claiming 1000 for one word of code promises
        // 4000 bytes where 4 follow.
        WriteBE32(&out[16], claimedWords == ~0u ? uint32_t(code.size()) : claimedWords);
        size_t i = 20;
        for (uint32_t w : code) {
            WriteBE32(&out[i], w);
            i += 4;
        }
        return out;
    }
};

TEST_F(ScriptLoadTest, LastFileLoadedOwnsAFunctionAndUnloadTakesOnlyItsOwn) {
    Load(".function f\n num r0, 1\n retv r0\n.end\n.function g\n ret\n.end\n", "a.ds");
    Load(".function f\n num r0, 2\n retv r0\n.end\n.function h\n ret\n.end\n", "b.ds");
    EXPECT_EQ(Call("f").Number(), 2.0f);
    DScriptMgr::UnloadScript("a.ds", 0);
    EXPECT_TRUE(Defined("f")) << "f belongs to b.ds now";
    EXPECT_FALSE(Defined("g"));
    EXPECT_NE(VM::GetVar(Cinder::Crc32("g")), nullptr)
        << "the global stays, holding Nil, until a later flush";
    DScriptMgr::UnloadScript("b.ds", 1);
    EXPECT_FALSE(Defined("f"));
    EXPECT_FALSE(Defined("h"));
    DScriptMgr::UnloadScript("a.ds", 0);
    // Defined could not tell a global holding Nil from one that is gone, so the variable itself is
    // looked up.
    EXPECT_EQ(VM::GetVar(Cinder::Crc32("g")), nullptr);
    EXPECT_TRUE(Defined("print")) << "native functions belong to no file";
}

TEST_F(ScriptLoadTest, BadFilesAreRefusedWholeNamingFileAndFunction) {
    std::vector<uint8_t> good = ScriptAsm_Build(".function fine\n ret\n.end\n");
    // The sound function comes first and the broken one second, so a loader that registered each
    // function as it checked it would leave "fine" behind.
    std::vector<uint8_t> twoFunctions =
        ScriptAsm_Build(".function fine\n ret\n.end\n.function broken\n jmp 5\n.end\n");
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 0;
    ASSERT_GT(good.size(), 8u);
    // Only the last byte goes: the headers stay whole, and the code is one byte shorter than its
    // record says.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> extraCount = good;
    // Record 0 is really there, so the complaint must be about record 1, the first one without
    // bytes.
    WriteBE32(&extraCount[4], 0xFFFFFFFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        const char* message;
    } cases[] = {
        {"wrong magic", wrongMagic, "not a compiled script"},
        {"too short", {0x1B, 0xAD}, "not a compiled script"},
        {"code cut short", cut, "its code runs past the end of the file"},
        {"more records than bytes", extraCount, "function record 1 runs past the end"},
        {"jump past the end", twoFunctions, "jump at word 0 to word 5 leaves the code"},
        {"jump before the start", Image({0xFFFFFF1D}), "to word -1 leaves the code"},
        {"jump into a literal", Image({0x00000003, 0x3F800000, 0x0001001E}), "jump at word 2 to word 1"},
        {"literal past the end", Image({0x00000003}), "instruction at word 0 runs past the end"},
        {"text without end", Image({0x00000004, 0x41424344}), "text at word 0 has no end"},
        {"code longer than the file", Image({0x00000021}, 1000), "its code runs past the end of the file"},
        {"register past the stack", Image({0x35FC0505, 0x5A1AC9A2, 0x00000021}), "fit in no frame of 384"},
        {"registers wider than the stack", Image({0x00017F01, 0xFFFFFF01}), "registers -1 to 383 fit in no frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadBytes(c.image, "bad.ds"), 0);
        std::string msg = VM::LastError();
        EXPECT_NE(msg.find("\"bad.ds\""), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
        EXPECT_FALSE(Defined("fine")) << "nothing registered from a refused file";
        EXPECT_FALSE(Defined("broken"));
    }
    EXPECT_EQ(LoadBytes(good, "good.ds"), 1);
    EXPECT_TRUE(Defined("fine"));
}

// A file whose functions do not all find a script object is reported as failed, not as loaded.
TEST_F(ScriptLoadTest, AFileWhoseFunctionsFindNoRoomFails) {
    const std::vector<uint8_t> image = ScriptAsm_Build(".function one 0\n    ret\n.end\n"
                                                       ".function two 0\n    ret\n.end\n");
    ASSERT_FALSE(image.empty());
    for (int left : {0, 1}) {
        SCOPED_TRACE(left);
        // With 0 objects left neither function fits; with 1 left the first fits and the second
        // does not, and that load must fail too. Nothing counts a hold on the filler strings, so
        // the collection below frees them for the next round.
        while (VM::mnFreeObjects > left)
            ASSERT_NE(VM::NewString("x"), nullptr);
        EXPECT_EQ(LoadBytes(image, "full.ds"), 0);
        VM::CollectGarbage();
    }
    EXPECT_EQ(LoadBytes(image, "full.ds"), 1);
    EXPECT_TRUE(Defined("one") && Defined("two"));
}

TEST_F(ScriptLoadTest, FileMayBeFreedAfterLoading) {
    std::vector<uint8_t> image = ScriptAsm_Build(".function f\n str r0, \"kept\"\n retv r0\n.end\n");
    ASSERT_EQ(LoadBytes(image, "f.ds"), 1);
    // The text of str lies inside the code, so a loader that kept pointers into the image would
    // now read 0xEE bytes instead of "kept".
    std::fill(image.begin(), image.end(), 0xEE);
    image.clear();
    image.shrink_to_fit();
    EXPECT_EQ(Text(Call("f")), "kept");
    VM::CollectGarbage();
}

} // namespace

TEST_F(ScriptLoadTest, DatabaseHandsCompiledScriptsToTheManager) {
    std::vector<uint8_t> image = ScriptAsm_Build(".function fromdisc\n num r0, 7\n retv r0\n.end\n");
    ASSERT_FALSE(image.empty());
    DBFileQEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", "global/scripts/globals.ds");
    entry.size = u32(image.size());
    // The handler frees this block itself, so it has to come from the game heap and not from the
    // vector.
    entry.data = _Mem_AllocAlign(entry.size, ALIGN_128);
    std::memcpy(entry.data, image.data(), image.size());
    Dataset_ExtensionCB_ds(&entry, ".ds", nullptr); // frees the data
    EXPECT_EQ(Call("fromdisc").Number(), 7.0f);
}
